/* bare_jpeg_to_bmp IN OUT: the least a program can do to turn a JPEG into a 24-bit BMP with
 * libjpeg-turbo: read the file whole, decode into the rows of a buffer laid out as the BMP
 * file, write it with one call. No error recovery: a benchmark yardstick, not a decoder. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

#include "bare_bmp.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: bare_jpeg_to_bmp IN OUT\n");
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

    struct jpeg_decompress_struct info;
    struct jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, (unsigned long)size);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    size_t stride = bmp_stride(info.output_width);
    size_t total = 0;
    unsigned char* bmp = new_bmp(info.output_width, info.output_height, &total);
    for (JDIMENSION y = 0; y < info.output_height; ++y) {
        memset(bmp + 54 + stride * y + (size_t)info.output_width * 3, 0, stride - (size_t)info.output_width * 3);
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[16];
        JDIMENSION first = info.output_scanline;
        JDIMENSION count = info.output_height - first < 16 ? info.output_height - first : 16;
        for (JDIMENSION i = 0; i < count; ++i) {
            rows[i] = bmp + 54 + stride * (info.output_height - 1 - (first + i));
        }
        jpeg_read_scanlines(&info, rows, count);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    FILE* out = fopen(argv[2], "wb");
    if (!out || fwrite(bmp, 1, total, out) != total || fclose(out) != 0) {
        return 1;
    }
    free(bmp);
    free(data);
    return 0;
}
