/* bare_tiff_to_bmp IN OUT: the least a program can do to turn an 8-bit RGB TIFF in strips into
 * a 24-bit BMP with libtiff: decode each strip whole (TIFFReadEncodedStrip), copy its rows into
 * a buffer laid out as the BMP file with red and blue swapped, write it with one call. JPEG
 * strips are asked for as RGB. No error recovery: a benchmark yardstick, not a decoder. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tiffio.h>

#include "bare_bmp.h"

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
    unsigned char* strip = malloc((size_t)TIFFStripSize(tif));
    if (!bmp || !strip || scanline != (size_t)width * 3) {
        return 1;
    }
    for (uint32_t first = 0; first < height; first += rows_per_strip) {
        uint32_t rows = height - first < rows_per_strip ? height - first : rows_per_strip;
        tmsize_t wanted = (tmsize_t)(rows * scanline);
        if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, first, 0), strip, wanted) < wanted) {
            return 1;
        }
        for (uint32_t r = 0; r < rows; ++r) {
            const unsigned char* from = strip + (size_t)r * scanline;
            unsigned char* row = bmp + 54 + stride * (height - 1 - (first + r));
            memset(row + (size_t)width * 3, 0, stride - (size_t)width * 3);
            for (uint32_t x = 0; x < width; ++x) {
                row[3 * x] = from[3 * x + 2];
                row[3 * x + 1] = from[3 * x + 1];
                row[3 * x + 2] = from[3 * x];
            }
        }
    }
    TIFFClose(tif);
    FILE* out = fopen(argv[2], "wb");
    if (!out || fwrite(bmp, 1, total, out) != total || fclose(out) != 0) {
        return 1;
    }
    free(strip);
    free(bmp);
    return 0;
}
