/* bare_png_to_bmp IN OUT: the least a program can do to turn an 8-bit RGB PNG into a 24-bit
 * BMP with libpng: read the file whole, decode into the rows of a buffer laid out as the BMP
 * file, write it with one call. No error recovery: a benchmark yardstick, not a decoder. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <png.h>

#include "bare_bmp.h"

struct source {
    const unsigned char* data;
    size_t size;
    size_t offset;
};

static void read_bytes(png_structp png, png_bytep into, png_size_t length)
{
    struct source* s = png_get_io_ptr(png);
    if (length > s->size - s->offset) {
        png_error(png, "truncated");
    }
    memcpy(into, s->data + s->offset, length);
    s->offset += length;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: bare_png_to_bmp IN OUT\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        return 1;
    }
    fseek(in, 0, SEEK_END);
    long size = ftell(in);
    fseek(in, 0, SEEK_SET);
    unsigned char* data = malloc((size_t)size);
    if (!data || fread(data, 1, (size_t)size, in) != (size_t)size) {
        return 1;
    }
    fclose(in);

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        return 1;
    }
    struct source s = {data, (size_t)size, 0};
    png_set_read_fn(png, &s, read_bytes);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    png_set_bgr(png);
    png_read_update_info(png, info);
    size_t stride = bmp_stride(width);
    size_t total = 0;
    unsigned char* bmp = new_bmp(width, height, &total);
    for (png_uint_32 y = 0; y < height; ++y) {
        unsigned char* row = bmp + 54 + stride * (height - 1 - y);
        memset(row + (size_t)width * 3, 0, stride - (size_t)width * 3);
        png_read_row(png, row, NULL);
    }
    png_destroy_read_struct(&png, &info, NULL);
    FILE* out = fopen(argv[2], "wb");
    if (!out || fwrite(bmp, 1, total, out) != total || fclose(out) != 0) {
        return 1;
    }
    free(bmp);
    free(data);
    return 0;
}
