/* bare_tiff_to_bmp IN OUT: the least a program can do to turn an 8-bit RGB TIFF in strips or
 * tiles into a 24-bit BMP with libtiff: decode each strip or tile whole (TIFFReadEncodedStrip,
 * TIFFReadEncodedTile), copy its rows into a buffer laid out as the BMP file with red and blue
 * swapped, write it with one call. JPEG strips are asked for as RGB. No error recovery: a
 * benchmark yardstick, not a decoder. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tiffio.h>

#include "bare_bmp.h"

/* Copies `rows` rows of `pixels` RGB pixels, `pitch` bytes apart, into the BMP as blue, green,
 * red, the first of them to picture row `top`, column `left`. */
static void place(unsigned char* bmp, uint32_t height, size_t stride, const unsigned char* from, size_t pitch,
                  uint32_t top, uint32_t left, uint32_t rows, uint32_t pixels)
{
    for (uint32_t r = 0; r < rows; ++r) {
        const unsigned char* in = from + (size_t)r * pitch;
        unsigned char* row = bmp + 54 + stride * (height - 1 - (top + r)) + (size_t)left * 3;
        for (uint32_t x = 0; x < pixels; ++x) {
            row[3 * x] = in[3 * x + 2];
            row[3 * x + 1] = in[3 * x + 1];
            row[3 * x + 2] = in[3 * x];
        }
    }
}

static int read_tiles(TIFF* tif, unsigned char* bmp, uint32_t width, uint32_t height)
{
    uint32_t tile_width = 0, tile_length = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_length);
    unsigned char* tile = malloc((size_t)TIFFTileSize(tif));
    if (!tile || tile_width == 0 || tile_length == 0) {
        return 0;
    }
    for (uint32_t y = 0; y < height; y += tile_length) {
        for (uint32_t x = 0; x < width; x += tile_width) {
            if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, 0), tile, TIFFTileSize(tif)) < 0) {
                return 0;
            }
            place(bmp, height, bmp_stride(width), tile, (size_t)tile_width * 3, y, x,
                  height - y < tile_length ? height - y : tile_length, width - x < tile_width ? width - x : tile_width);
        }
    }
    free(tile);
    return 1;
}

static int read_strips(TIFF* tif, unsigned char* bmp, uint32_t width, uint32_t height, uint32_t rows_per_strip,
                       size_t scanline)
{
    unsigned char* strip = malloc((size_t)TIFFStripSize(tif));
    if (!strip) {
        return 0;
    }
    for (uint32_t first = 0; first < height; first += rows_per_strip) {
        uint32_t rows = height - first < rows_per_strip ? height - first : rows_per_strip;
        tmsize_t wanted = (tmsize_t)(rows * scanline);
        if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, first, 0), strip, wanted) < wanted) {
            return 0;
        }
        place(bmp, height, bmp_stride(width), strip, scanline, first, 0, rows, width);
    }
    free(strip);
    return 1;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: bare_tiff_to_bmp IN OUT\n");
        return 2;
    }
    TIFF* tif = TIFFOpen(argv[1], "r");
    if (!tif) {
        return 1;
    }
    uint32_t width = 0, height = 0, rows_per_strip = 0;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (rows_per_strip == 0 || rows_per_strip > height) {
        rows_per_strip = height;
    }
    size_t scanline = (size_t)TIFFScanlineSize(tif);
    size_t stride = bmp_stride(width);
    size_t total = 0;
    unsigned char* bmp = new_bmp(width, height, &total);
    if (!bmp || scanline != (size_t)width * 3) {
        return 1;
    }
    for (uint32_t y = 0; y < height; ++y) {
        memset(bmp + 54 + stride * y + (size_t)width * 3, 0, stride - (size_t)width * 3);
    }
    if (TIFFIsTiled(tif) ? !read_tiles(tif, bmp, width, height)
                         : !read_strips(tif, bmp, width, height, rows_per_strip, scanline)) {
        return 1;
    }
    TIFFClose(tif);
    FILE* out = fopen(argv[2], "wb");
    if (!out || fwrite(bmp, 1, total, out) != total || fclose(out) != 0) {
        return 1;
    }
    free(bmp);
    return 0;
}
