/* The 24-bit BMP file the bare programs fill in: the 54 bytes of headers, then the rows
 * bottom-up, each padded to four bytes. */
#ifndef BARE_BMP_H
#define BARE_BMP_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static void put32(unsigned char* p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

static size_t bmp_stride(uint32_t width)
{
    return ((size_t)width * 3 + 3) & ~(size_t)3;
}

/* A buffer of the whole file with its headers written, or NULL; its size goes to total. */
static unsigned char* new_bmp(uint32_t width, uint32_t height, size_t* total)
{
    size_t stride = bmp_stride(width);
    *total = 54 + stride * height;
    unsigned char* bmp = malloc(*total);
    if (!bmp) {
        return NULL;
    }
    memset(bmp, 0, 54);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(bmp + 2, (uint32_t)*total);
    put32(bmp + 10, 54);
    put32(bmp + 14, 40);
    put32(bmp + 18, width);
    put32(bmp + 22, height);
    bmp[26] = 1;
    bmp[28] = 24;
    put32(bmp + 34, (uint32_t)(stride * height));
    return bmp;
}

#endif
