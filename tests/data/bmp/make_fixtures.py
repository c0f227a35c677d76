#!/usr/bin/env python3
"""Writes the Windows bitmap and icon fixtures byte by byte, with the prepared file each one
must give, and the seed corpora of the bitmap, icon and preparation fuzz targets.

    python3 tests/data/bmp/make_fixtures.py      # from the repository root; rewrites everything

One fixture, rle8_imagemagick_70x5.bmp, is written by ImageMagick's convert (see
imagemagick_rle8() for the command), as that common tool writes run lengths.

Layout of the outputs:
    tests/data/bmp/NAME.bmp|dib|rle        pictures; tests/data/bmp/expected/NAME.bmp the prepared file
    tests/data/bmp/expected/NAME.pam       the pixels the prepared file shows (RGB_ALPHA; alpha 0
                                           where a run-length picture leaves the background)
    tests/data/ico/NAME.ico                icons;    tests/data/ico/expected/NAME.bmp the prepared file
    tests/data/{bmp,ico}/crashers/STATUS-NAME.EXT
        files that must fail; STATUS is the error the decoder gives (corrupt, truncated,
        unsupported, toolarge)

The expected files are written by the small, separate BMP writer below (canonical()), from
the same pixel values, so the tests compare the decoder against an independent statement of
the layout rules.
"""
import os
import struct
import subprocess
import tempfile
import zlib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
BMP_DIR = os.path.join(ROOT, "tests", "data", "bmp")
ICO_DIR = os.path.join(ROOT, "tests", "data", "ico")
FUZZ_DIR = os.path.join(ROOT, "fuzz", "corpus")

BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS, BI_JPEG, BI_PNG, BI_ALPHABITFIELDS = range(7)


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def i32(v):
    return struct.pack("<i", v)


def stride(width, bpp):
    return (width * bpp + 31) // 32 * 4


def pad(row, width, bpp):
    return row + bytes(stride(width, bpp) - len(row))


def pack_indices(indices, bpp):
    """One row of palette indices packed most significant bits first."""
    out = bytearray()
    per_byte = 8 // bpp
    for at in range(0, len(indices), per_byte):
        byte = 0
        for k in range(per_byte):
            value = indices[at + k] if at + k < len(indices) else 0
            byte |= value << (8 - bpp * (k + 1))
        out.append(byte)
    return bytes(out)


def stored_rows(rows, width, bpp, top_down=False):
    """Rows given top first, padded, in the order the file stores them."""
    ordered = rows if top_down else list(reversed(rows))
    return b"".join(pad(r, width, bpp) for r in ordered)


def palette_bytes(colours, entry_size=4):
    return b"".join(bytes([b, g, r]) + bytes(entry_size - 3) for (r, g, b) in colours)


def info_header(size, width, height, bpp, compression=BI_RGB, image_size=0, clr_used=0, masks=None):
    """An info header of the given size; masks (r, g, b, a) fill the V4/V5 and 52/56 fields."""
    head = u32(size) + i32(width) + i32(height) + u16(1) + u16(bpp) + u32(compression) + u32(image_size)
    head += u32(2835) + u32(2835) + u32(clr_used) + u32(0)
    if size > 40 and masks is not None:
        head += b"".join(u32(m) for m in masks[: (size - 40) // 4])
    head += bytes(size - len(head))
    return head


def core_header(width, height, bpp):
    return u32(12) + u16(width) + u16(height) + u16(1) + u16(bpp)


def bmp_file(dib_head, between=b"", pixels=b"", offbits=None):
    """A file header before the DIB header, then masks and palette (between), then pixels."""
    off = 14 + len(dib_head) + len(between) if offbits is None else offbits
    total = 14 + len(dib_head) + len(between) + len(pixels)
    return b"BM" + u32(total) + u32(0) + u32(off) + dib_head + between + pixels


def canonical(width, height, bpp, rows, palette=(), masks=None, core=False):
    """The prepared file: 40-byte header (or 12-byte core form), masks, table, rows bottom-up."""
    pixels = stored_rows(rows, width, bpp)
    if core:
        head = core_header(width, height, bpp)
        table = palette_bytes(palette, 3)
    else:
        head = u32(40) + i32(width) + i32(height) + u16(1) + u16(bpp)
        head += u32(BI_BITFIELDS if masks else BI_RGB) + u32(len(pixels)) + u32(0) + u32(0)
        head += u32(len(palette)) + u32(0)
        table = (b"".join(u32(m) for m in masks) if masks else b"") + palette_bytes(palette)
    return bmp_file(head, table, pixels)


def bgr_rows(pixels):
    """Rows of (r, g, b) tuples, top first, as 24-bit row bytes."""
    return [b"".join(bytes([b, g, r]) for (r, g, b) in row) for row in pixels]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


FIXTURES = {}  # name -> (source bytes, expected prepared bytes)
CRASHERS = {}  # name -> bytes
ICONS = {}
ICON_CRASHERS = {}

# ---- true colour -------------------------------------------------------------------------
PICTURE_3X2 = [[(255, 0, 0), (0, 255, 0), (0, 0, 255)], [(1, 2, 3), (250, 251, 252), (128, 64, 32)]]
rows24 = bgr_rows(PICTURE_3X2)
# Three pixels a row: nine bytes and three of padding.
FIXTURES["rgb24_3x2.bmp"] = (
    bmp_file(info_header(40, 3, 2, 24, image_size=24), b"", stored_rows(rows24, 3, 24)),
    canonical(3, 2, 24, rows24),
)
PICTURE_3X3 = PICTURE_3X2 + [[(9, 8, 7), (0, 0, 0), (255, 255, 255)]]
rows24_3 = bgr_rows(PICTURE_3X3)
FIXTURES["topdown24_3x3.bmp"] = (
    bmp_file(info_header(40, 3, -3, 24), b"", stored_rows(rows24_3, 3, 24, top_down=True)),
    canonical(3, 3, 24, rows24_3),
)
FIXTURES["os2v2_24_3x2.bmp"] = (
    bmp_file(info_header(64, 3, 2, 24), b"", stored_rows(rows24, 3, 24)),
    canonical(3, 2, 24, rows24),
)
FIXTURES["v4_24_3x2.bmp"] = (
    bmp_file(info_header(108, 3, 2, 24, masks=(0xFF0000, 0xFF00, 0xFF, 0)), b"", stored_rows(rows24, 3, 24)),
    canonical(3, 2, 24, rows24),
)
# A 24-bit picture may carry a colour table for palette displays; it is not written back.
FIXTURES["rgb24_with_table_3x2.bmp"] = (
    bmp_file(info_header(40, 3, 2, 24, clr_used=2), palette_bytes([(1, 1, 1), (2, 2, 2)]), stored_rows(rows24, 3, 24)),
    canonical(3, 2, 24, rows24),
)
# The last row without its padding, as some writers leave it.
FIXTURES["rgb24_short_last_row_3x2.bmp"] = (
    bmp_file(info_header(40, 3, 2, 24), b"", stored_rows(rows24, 3, 24)[:-3]),
    canonical(3, 2, 24, rows24),
)

# 16 bits: 5-5-5 without masks, 5-6-5 with masks.
def rgb555(r, g, b):
    return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)


def rgb565(r, g, b):
    return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)


PICTURE_4X2 = [[(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)], [(8, 16, 24), (0, 0, 0), (128, 128, 128), (248, 4, 8)]]
rows555 = [b"".join(u16(rgb555(*p)) for p in row) for row in PICTURE_4X2]
FIXTURES["rgb16_555_4x2.bmp"] = (
    bmp_file(info_header(40, 4, 2, 16), b"", stored_rows(rows555, 4, 16)),
    canonical(4, 2, 16, rows555),
)
rows565 = [b"".join(u16(rgb565(*p)) for p in row) for row in PICTURE_3X2]
MASKS_565 = (0xF800, 0x07E0, 0x001F)
FIXTURES["bf16_565_3x2.bmp"] = (
    bmp_file(info_header(40, 3, 2, 16, BI_BITFIELDS), b"".join(u32(m) for m in MASKS_565), stored_rows(rows565, 3, 16)),
    canonical(3, 2, 16, rows565, masks=MASKS_565),
)
# 32 bits with masks in an unusual order (red in the low byte), and plain 32-bit BGRX.
MASKS_32 = (0x000000FF, 0x0000FF00, 0x00FF0000)
rows32bf = [b"".join(bytes([r, g, b, 0]) for (r, g, b) in row) for row in PICTURE_3X2]
FIXTURES["bf32_3x2.bmp"] = (
    bmp_file(info_header(40, 3, 2, 32, BI_BITFIELDS), b"".join(u32(m) for m in MASKS_32), stored_rows(rows32bf, 3, 32)),
    canonical(3, 2, 32, rows32bf, masks=MASKS_32),
)
rows32 = [b"".join(bytes([b, g, r, 0]) for (r, g, b) in row) for row in PICTURE_3X2]
FIXTURES["rgb32_3x2.bmp"] = (
    bmp_file(info_header(40, 3, 2, 32), b"", stored_rows(rows32, 3, 32)),
    canonical(3, 2, 32, rows32),
)
# A V5 header with an alpha mask: written with a 40-byte header and the three colour masks.
MASKS_V5 = (0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
rows32a = [b"".join(bytes([b, g, r, 255]) for (r, g, b) in row) for row in PICTURE_3X2]
FIXTURES["v5_bf32_alpha_3x2.bmp"] = (
    bmp_file(info_header(124, 3, 2, 32, BI_BITFIELDS, masks=MASKS_V5), b"", stored_rows(rows32a, 3, 32)),
    canonical(3, 2, 32, rows32a, masks=MASKS_V5[:3]),
)
FIXTURES["alphabitfields32_3x2.bmp"] = (
    bmp_file(info_header(40, 3, 2, 32, BI_ALPHABITFIELDS), b"".join(u32(m) for m in MASKS_V5), stored_rows(rows32a, 3, 32)),
    canonical(3, 2, 32, rows32a, masks=MASKS_V5[:3]),
)

# ---- indexed -----------------------------------------------------------------------------
PAL2 = [(0, 0, 0), (255, 255, 255)]
idx1 = [[1, 0, 1, 0, 1, 0, 1, 0, 1], [0, 0, 0, 0, 1, 1, 1, 1, 0], [1, 1, 0, 0, 1, 1, 0, 0, 1]]
rows1 = [pack_indices(r, 1) for r in idx1]
FIXTURES["pal1_9x3.bmp"] = (
    bmp_file(info_header(40, 9, 3, 1, clr_used=2), palette_bytes(PAL2), stored_rows(rows1, 9, 1)),
    canonical(9, 3, 1, rows1, PAL2),
)
PAL6 = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (17, 34, 51)]
idx4 = [[0, 1, 2, 3, 4], [5, 4, 3, 2, 1], [1, 1, 5, 5, 0]]
rows4 = [pack_indices(r, 4) for r in idx4]
FIXTURES["pal4_5x3.bmp"] = (
    bmp_file(info_header(40, 5, 3, 4, clr_used=6), palette_bytes(PAL6), stored_rows(rows4, 5, 4)),
    canonical(5, 3, 4, rows4, PAL6),
)
PAL256 = [(i, 255 - i, (i * 7) & 255) for i in range(256)]
idx8 = [[0, 1, 2, 255], [128, 64, 32, 16], [200, 201, 202, 203]]
rows8 = [bytes(r) for r in idx8]
# biClrUsed 0 means the full table; the prepared file states 256.
FIXTURES["pal8_4x3.bmp"] = (
    bmp_file(info_header(40, 4, 3, 8, clr_used=0), palette_bytes(PAL256), stored_rows(rows8, 4, 8)),
    canonical(4, 3, 8, rows8, PAL256),
)
# A gap between the colour table and the pixels: bfOffBits decides where the rows start.
FIXTURES["pal8_gap_4x3.bmp"] = (
    bmp_file(info_header(40, 4, 3, 8, clr_used=256), palette_bytes(PAL256) + bytes(6), stored_rows(rows8, 4, 8)),
    canonical(4, 3, 8, rows8, PAL256),
)
PAL16 = [(i * 16, i * 8, 255 - i * 16) for i in range(16)]
FIXTURES["core4_5x3.bmp"] = (
    bmp_file(core_header(5, 3, 4), palette_bytes(PAL16, 3), stored_rows([pack_indices(r, 4) for r in idx4], 5, 4)),
    canonical(5, 3, 4, [pack_indices(r, 4) for r in idx4], PAL16, core=True),
)
FIXTURES["core24_3x2.bmp"] = (
    bmp_file(core_header(3, 2, 24), b"", stored_rows(rows24, 3, 24)),
    canonical(3, 2, 24, rows24, core=True),
)
# A bare DIB: the info header first, no file header.
FIXTURES["bare_pal8_4x3.dib"] = (
    info_header(40, 4, 3, 8, clr_used=3) + palette_bytes(PAL256[:3]) + stored_rows([bytes([0, 1, 2, 1])] * 3, 4, 8),
    canonical(4, 3, 8, [bytes([0, 1, 2, 1])] * 3, PAL256[:3]),
)

# What real writers leave slightly off, read as the system's bitmap reader reads it:
# a colour count beyond what the depth indexes, or a negative one, stands for the whole table;
FIXTURES["pal8_clr_used_300_4x3.bmp"] = (
    bmp_file(info_header(40, 4, 3, 8, clr_used=300), palette_bytes(PAL256 * 2)[:1200], stored_rows(rows8, 4, 8)),
    canonical(4, 3, 8, rows8, PAL256),
)
FIXTURES["pal1_clr_used_negative_9x3.bmp"] = (
    bmp_file(info_header(40, 9, 3, 1, clr_used=0xFFFFFFFF), palette_bytes(PAL2), stored_rows(rows1, 9, 1)),
    canonical(9, 3, 1, rows1, PAL2),
)
# pixels that start inside the room a full colour table would take: the entries before them
# are the table (a 4-bit file with its pixels at 86 has eight);
idx4_8 = [[0, 1, 2, 3, 4], [5, 6, 7, 2, 1], [7, 1, 5, 5, 0]]
rows4_8 = [pack_indices(r, 4) for r in idx4_8]
FIXTURES["pal4_offbits_86_5x3.bmp"] = (
    bmp_file(info_header(40, 5, 3, 4), palette_bytes(PAL16[:8]), stored_rows(rows4_8, 5, 4)),
    canonical(5, 3, 4, rows4_8, PAL16[:8]),
)
assert FIXTURES["pal4_offbits_86_5x3.bmp"][0][10] == 86
# BI_BITFIELDS with a 40-byte header but no masks, the pixels right after the header (as
# ImageMagick writes 16-bit BMP3 files): the depth's plain layout, 5-5-5 or 8-8-8.
FIXTURES["bf16_masks_left_out_4x2.bmp"] = (
    bmp_file(info_header(40, 4, 2, 16, BI_BITFIELDS), b"", stored_rows(rows555, 4, 16)),
    canonical(4, 2, 16, rows555),
)
rows32_1 = [r[:4] for r in rows32]
FIXTURES["bf32_masks_left_out_1x2.bmp"] = (
    bmp_file(info_header(40, 1, 2, 32, BI_BITFIELDS), b"", stored_rows(rows32_1, 1, 32)),
    canonical(1, 2, 32, rows32_1),
)

# ---- run lengths -------------------------------------------------------------------------
# Rows bottom-up: an encoded run, an absolute run (odd length, padded), a delta, end of line,
# end of bitmap; the prepared file is the source file itself.
RLE8 = bytes([
    3, 1, 0, 5, 2, 3, 4, 5, 6, 0, 0, 0,   # row 0: three 1s, absolute 2 3 4 5 6 (+pad)
    8, 7, 0, 0,                           # row 1: eight 7s
    0, 2, 2, 1,                           # delta: row 2 left to the background, to row 3 at x=2
    2, 9, 0, 0,                           # row 3: two 9s from x=2
    0, 1,                                 # end of bitmap
])
PAL8_16 = PAL256[:16]
rle8 = bmp_file(info_header(40, 8, 4, 8, BI_RLE8, len(RLE8), 16), palette_bytes(PAL8_16), RLE8)
FIXTURES["rle8_8x4.bmp"] = (rle8, rle8)
FIXTURES["rle8_8x4.rle"] = (rle8, rle8)
RLE4 = bytes([
    5, 0x12, 0, 3, 0x34, 0x50,            # row 0: 1 2 1 2 1, absolute 3 4 5 (two bytes, even)
    0, 0,
    8, 0xAB, 0, 0,                        # row 1: A B A B A B A B
    0, 5, 0xCD, 0xEF, 0x10, 0,            # row 2: absolute C D E F 1 (three bytes + pad)
    3, 0x77, 0, 0,                        # row 2 goes on: 7 7 7
    0, 1,                                 # end of bitmap: row 3 left to the background
])
rle4 = bmp_file(info_header(40, 8, 4, 4, BI_RLE4, len(RLE4), 16), palette_bytes(PAL16), RLE4)
FIXTURES["rle4_8x4.bmp"] = (rle4, rle4)
# A bare run-length DIB gains a file header and is otherwise written as read.
bare_rle = info_header(40, 8, 4, 8, BI_RLE8, len(RLE8), 16) + palette_bytes(PAL8_16) + RLE8
FIXTURES["bare_rle8_8x4.dib"] = (bare_rle, b"BM" + u32(14 + len(bare_rle)) + u32(0) + u32(14 + 40 + 64) + bare_rle)

# ---- crashers ----------------------------------------------------------------------------
good24 = FIXTURES["rgb24_3x2.bmp"][0]
CRASHERS["truncated-file_header.bmp"] = good24[:10]
CRASHERS["truncated-info_header.bmp"] = good24[:30]
CRASHERS["truncated-pixels.bmp"] = good24[:-7]
CRASHERS["truncated-palette.bmp"] = FIXTURES["pal8_4x3.bmp"][0][:54 + 500]
CRASHERS["truncated-empty.bmp"] = b""
CRASHERS["corrupt-zero_width.bmp"] = bmp_file(info_header(40, 0, 2, 24), b"", bytes(24))
CRASHERS["corrupt-zero_height.bmp"] = bmp_file(info_header(40, 3, 0, 24), b"", bytes(24))
CRASHERS["corrupt-negative_width.bmp"] = bmp_file(info_header(40, -3, 2, 24), b"", bytes(24))
CRASHERS["corrupt-int_min_height.bmp"] = bmp_file(info_header(40, 3, -(2 ** 31), 24), b"", bytes(24))
CRASHERS["corrupt-core_zero_width.bmp"] = bmp_file(core_header(0, 2, 24), b"", bytes(24))
# Dimensions of 2^31 - 1 with a few bytes of pixels: refused before anything is allocated.
CRASHERS["truncated-huge_dimensions.bmp"] = bmp_file(info_header(40, 2 ** 31 - 1, 2 ** 31 - 1, 24), b"", bytes(64))
CRASHERS["truncated-huge_topdown.bmp"] = bmp_file(info_header(40, 2 ** 31 - 1, -(2 ** 31 - 1), 32), b"", bytes(64))
CRASHERS["truncated-palette_lie_24bit.dib"] = info_header(40, 3, 2, 24, clr_used=0x40000000) + bytes(24)
CRASHERS["corrupt-depth_7.bmp"] = bmp_file(info_header(40, 3, 2, 7), b"", bytes(24))
CRASHERS["corrupt-bitfields_24bit.bmp"] = bmp_file(info_header(40, 3, 2, 24, BI_BITFIELDS), bytes(12), bytes(24))
CRASHERS["corrupt-bitfields_overlap.bmp"] = bmp_file(info_header(40, 3, 2, 16, BI_BITFIELDS), u32(0xF800) + u32(0x0FE0) + u32(0x1F), bytes(16))
CRASHERS["corrupt-bitfields_zero.bmp"] = bmp_file(info_header(40, 3, 2, 16, BI_BITFIELDS), u32(0) + u32(0x07E0) + u32(0x1F), bytes(16))
CRASHERS["corrupt-bitfields_gap.bmp"] = bmp_file(info_header(40, 3, 2, 32, BI_BITFIELDS), u32(0xF0F00000) + u32(0xFF00) + u32(0xFF), bytes(24))
CRASHERS["corrupt-bitfields_wider_than_pixel.bmp"] = bmp_file(info_header(40, 3, 2, 16, BI_BITFIELDS), u32(0xF8000) + u32(0x07E0) + u32(0x1F), bytes(16))
CRASHERS["truncated-bitfields_masks.bmp"] = bmp_file(info_header(40, 3, 2, 16, BI_BITFIELDS))[:60]
CRASHERS["truncated-offbits_past_end.bmp"] = bmp_file(info_header(40, 3, 2, 24), b"", bytes(24), offbits=100000)
CRASHERS["corrupt-offbits_inside_header.bmp"] = bmp_file(info_header(40, 3, 2, 24), b"", bytes(24), offbits=20)
CRASHERS["corrupt-offbits_inside_palette.bmp"] = bmp_file(info_header(40, 9, 3, 1, clr_used=2), palette_bytes(PAL2), bytes(12), offbits=56)
CRASHERS["unsupported-header_size_41.bmp"] = bmp_file(u32(41) + bytes(37), b"", bytes(24))
CRASHERS["corrupt-header_size_4.bmp"] = bmp_file(u32(4), b"", bytes(24))
CRASHERS["unsupported-jpeg_inside.bmp"] = bmp_file(info_header(40, 3, 2, 0, BI_JPEG), b"", b"\xff\xd8\xff\xd9")
CRASHERS["unsupported-png_inside.bmp"] = bmp_file(info_header(40, 3, 2, 0, BI_PNG), b"", b"\x89PNG\r\n\x1a\n")
CRASHERS["unsupported-os2_huffman.bmp"] = bmp_file(info_header(64, 3, 2, 1, 3), palette_bytes(PAL2), bytes(8))
CRASHERS["unsupported-os2_array.bmp"] = b"BA" + bytes(40)
CRASHERS["corrupt-not_a_bitmap.bmp"] = b"GIF89a" + bytes(40)
CRASHERS["corrupt-topdown_rle8.bmp"] = bmp_file(info_header(40, 8, -4, 8, BI_RLE8, 0, 16), palette_bytes(PAL8_16), RLE8)
CRASHERS["corrupt-rle8_at_4bit.bmp"] = bmp_file(info_header(40, 8, 4, 4, BI_RLE8, 0, 16), palette_bytes(PAL16), RLE8)


def rle8(stream, width=8, height=4):
    return bmp_file(info_header(40, width, height, 8, BI_RLE8, len(stream), 16), palette_bytes(PAL8_16), bytes(stream))


def rle4(stream, width=8, height=4):
    return bmp_file(info_header(40, width, height, 4, BI_RLE4, len(stream), 16), palette_bytes(PAL16), bytes(stream))


# Runs that go past the row's last pixel, deltas past the row or the picture, rows after the
# last one: what lies outside the picture is dropped, as the desktop draws such files, and the
# file is written back as read.
for name, data in {
    "rle8_run_past_row_8x4.bmp": rle8([5, 1, 4, 1, 0, 1]),
    "rle8_absolute_past_row_8x4.bmp": rle8([7, 1, 0, 3, 1, 2, 3, 0, 0, 1]),
    "rle8_run_past_picture_8x4.bmp": rle8([0, 0] * 4 + [1, 1, 0, 1]),
    "rle8_line_past_picture_8x4.bmp": rle8([0, 0] * 5 + [0, 1]),
    "rle8_delta_past_picture_8x4.bmp": rle8([2, 3, 0, 2, 0, 5, 0, 1]),
    "rle8_delta_past_row_8x4.bmp": rle8([4, 1, 0, 2, 5, 0, 2, 6, 0, 0, 3, 4, 0, 1]),
    "rle4_run_past_row_8x4.bmp": rle4([9, 0x12, 0, 1]),
    "rle4_absolute_past_row_8x4.bmp": rle4([6, 0x11, 0, 3, 0x12, 0x30, 0, 1]),
    # A writer that fills each row up to whole bytes: a 7-pixel row ends with a run reaching
    # pixel 8, or an absolute run of 8 pixels.
    "rle4_byte_padded_runs_7x3.bmp": rle4([4, 0x12, 4, 0x34, 0, 0, 8, 0x56, 0, 0, 3, 0x78, 5, 0x9A, 0, 1], 7, 3),
    "rle4_byte_padded_absolute_7x3.bmp": rle4([0, 8, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 8, 0xAB, 0xCD, 0xEF, 0x01,
                                              0, 0, 2, 0x22, 0, 6, 0x34, 0x56, 0x70, 0, 0, 1], 7, 3),
}.items():
    FIXTURES[name] = (data, data)
# The 64-byte OS/2 2.x header with run lengths: the same numbers as the 40-byte form.
os2_rle8 = bmp_file(info_header(64, 8, 4, 8, BI_RLE8, len(RLE8), 16), palette_bytes(PAL8_16), RLE8)
FIXTURES["os2v2_rle8_8x4.bmp"] = (os2_rle8, os2_rle8)
CRASHERS["truncated-rle8_absolute_cut.bmp"] = rle8([0, 6, 1, 2, 3])
CRASHERS["truncated-rle8_delta_cut.bmp"] = rle8([0, 2, 1])
CRASHERS["truncated-rle8_no_end.bmp"] = rle8([8, 1, 0, 0])
CRASHERS["truncated-rle4_absolute_cut.bmp"] = rle4([4, 0x11, 0, 0, 0, 7, 0x12, 0x34])
# A few bytes that claim a 65536 x 65536 picture: its bitmap would pass 4 GiB.
CRASHERS["toolarge-rle8_bomb.bmp"] = rle8([0, 1], 65536, 65536)
CRASHERS["toolarge-rle4_bomb.bmp"] = rle4([0, 1], 2 ** 31 - 1, 5)

# ---- icons -------------------------------------------------------------------------------


def icon_dib(width, height, bpp, colour_rows, mask_rows, palette=()):
    """An icon image: a 40-byte header with the doubled height, table, colour rows, AND mask."""
    head = info_header(40, width, height * 2, bpp, clr_used=len(palette))
    mask = b"".join(pad(pack_indices(r, 1), width, 1) for r in reversed(mask_rows))
    return head + palette_bytes(palette) + stored_rows(colour_rows, width, bpp) + mask


def png_rgba(width, height, pixels):
    """A PNG of 8-bit RGBA, rows unfiltered."""
    def chunk(kind, body):
        return u32be(len(body)) + kind + body + u32be(zlib.crc32(kind + body))
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in pixels)
    ihdr = u32be(width) + u32be(height) + bytes([8, 6, 0, 0, 0])
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def u32be(v):
    return struct.pack(">I", v)


def ico_file(images, kind=1):
    """images: list of (width, height, bpp, bytes)."""
    head = u16(0) + u16(kind) + u16(len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    body = b""
    for (w, h, bpp, data) in images:
        entries += bytes([w & 255, h & 255, 0, 0]) + u16(1) + u16(bpp) + u32(len(data)) + u32(offset + len(body))
        body += data
    return head + entries + body


def over_white(c, a):
    return (c * a + 255 * (255 - a) + 127) // 255


# 32 x 32 with an alpha channel: opaque, half transparent and fully transparent areas. Beside
# it, a smaller 16 x 16 image that must not be the one chosen.
W = 32
rgba = [[((x * 8) & 255, (y * 8) & 255, 128, 255 if x < 12 else 128 if x < 20 else 0) for x in range(W)] for y in range(W)]
colour32 = [b"".join(bytes([b, g, r, a]) for (r, g, b, a) in row) for row in rgba]
mask32 = [[0 if a else 1 for (_, _, _, a) in row] for row in rgba]
small = icon_dib(16, 16, 8, [bytes([1] * 16)] * 16, [[0] * 16] * 16, [(0, 0, 0), (255, 0, 0)])
expected32 = bgr_rows([[tuple(over_white(c, a) for c in (r, g, b)) for (r, g, b, a) in row] for row in rgba])
ICONS["alpha32_32x32.ico"] = (
    ico_file([(16, 16, 8, small), (32, 32, 32, icon_dib(W, W, 32, colour32, mask32))]),
    canonical(W, W, 24, expected32),
)
# 32 bits whose fourth bytes are all 0, as icons from before alpha channels store them: the
# AND mask decides what is transparent.
noalpha = [[(x * 60, y * 60, 200, 1 if (x + y) % 3 == 0 else 0) for x in range(4)] for y in range(4)]
noalpha = [[(0, 0, 0, 1) if m else (r, g, b, 0) for (r, g, b, m) in row] for row in noalpha]
ICONS["mask32_no_alpha_4x4.ico"] = (
    ico_file([(4, 4, 32, icon_dib(4, 4, 32, [b"".join(bytes([b, g, r, 0]) for (r, g, b, _) in row) for row in noalpha],
                                   [[m for (_, _, _, m) in row] for row in noalpha]))]),
    canonical(4, 4, 24, bgr_rows([[(255, 255, 255) if m else (r, g, b) for (r, g, b, m) in row] for row in noalpha])),
)
# 8 bits with an AND mask: masked pixels (black in the colour image) become white.
PAL4C = [(0, 0, 0), (200, 10, 10), (10, 200, 10), (10, 10, 200)]
idx_ico = [[(x + y) % 4 for x in range(6)] for y in range(5)]
mask_ico = [[1 if (x + y) % 4 == 0 else 0 for x in range(6)] for y in range(5)]
ICONS["mask8_6x5.ico"] = (
    ico_file([(6, 5, 8, icon_dib(6, 5, 8, [bytes(r) for r in idx_ico], mask_ico, PAL4C))]),
    canonical(6, 5, 24, bgr_rows([[(255, 255, 255) if m else PAL4C[i] for i, m in zip(ir, mr)] for ir, mr in zip(idx_ico, mask_ico)])),
)
# 1 bit, 4 bits: old icons; and two images of one size where the deeper one wins.
# Masked pixels are black in the colour image, as icon writers store transparent parts.
idx_1 = [[(x // 2 + y) % 2 if x < 8 else 0 for x in range(10)] for y in range(4)]
mask_1 = [[1 if x >= 8 else 0 for x in range(10)] for y in range(4)]
PAL1C = [(0, 0, 0), (0, 128, 255)]
ICONS["mono1_10x4.ico"] = (
    ico_file([(10, 4, 1, icon_dib(10, 4, 1, [pack_indices(r, 1) for r in idx_1], mask_1, PAL1C))]),
    canonical(10, 4, 24, bgr_rows([[(255, 255, 255) if m else PAL1C[i] for i, m in zip(ir, mr)] for ir, mr in zip(idx_1, mask_1)])),
)
pix24 = [[(x * 40, y * 60, 77) for x in range(5)] for y in range(4)]
four = icon_dib(5, 4, 4, [pack_indices([1] * 5, 4)] * 4, [[0] * 5] * 4, [(0, 0, 0), (9, 9, 9)])
ICONS["tie_deeper_wins_5x4.ico"] = (
    ico_file([(5, 4, 4, four), (5, 4, 24, icon_dib(5, 4, 24, bgr_rows(pix24), [[0] * 5] * 4))]),
    canonical(5, 4, 24, bgr_rows(pix24)),
)
# The largest image is a PNG (decoded by the PNG decoder).
tiny = icon_dib(2, 2, 8, [bytes([1, 1])] * 2, [[0, 0]] * 2, [(0, 0, 0), (255, 0, 0)])
png_pixels = [[(x * 30, 255 - y * 30, 60, 255 if (x + y) % 3 else 0) for x in range(8)] for y in range(6)]
ICONS["png_largest_8x6.ico"] = (
    ico_file([(2, 2, 8, tiny), (8, 6, 32, png_rgba(8, 6, png_pixels))]),
    canonical(8, 6, 24, bgr_rows([[tuple(over_white(c, a) for c in (r, g, b)) for (r, g, b, a) in row] for row in png_pixels])),
)

one = icon_dib(4, 4, 24, bgr_rows([[(1, 2, 3)] * 4] * 4), [[0] * 4] * 4)
ICON_CRASHERS["truncated-directory.ico"] = u16(0) + u16(1) + u16(3) + bytes(20)
ICON_CRASHERS["truncated-empty.ico"] = b""
ICON_CRASHERS["corrupt-no_images.ico"] = u16(0) + u16(1) + u16(0)
ICON_CRASHERS["corrupt-wrong_type.ico"] = u16(0) + u16(7) + u16(1) + bytes(16)
ICON_CRASHERS["corrupt-offset_past_end.ico"] = u16(0) + u16(1) + u16(1) + bytes([4, 4, 0, 0]) + u16(1) + u16(24) + u32(100) + u32(5000)
ICON_CRASHERS["truncated-colour_rows.ico"] = ico_file([(4, 4, 24, one[:80])])
ICON_CRASHERS["truncated-huge_image.ico"] = ico_file([(0, 0, 32, info_header(40, 2 ** 30, 2 ** 31 - 2, 32) + bytes(64))])
ICON_CRASHERS["corrupt-height_one.ico"] = ico_file([(4, 0, 24, info_header(40, 4, 1, 24) + bytes(64))])
# 16 x 16 at 4 bits whose directory counts the AND mask without its rows' padding (2 bytes a
# row instead of 4): the mask is read where the image's header lays it out.
idx_s = [[(x // 4 + y // 4) % 3 + 1 if (x - 8) ** 2 + (y - 8) ** 2 < 40 else 0 for x in range(16)] for y in range(16)]
mask_s = [[0 if i else 1 for i in row] for row in idx_s]
PAL16_ICON = [(0, 0, 0), (200, 10, 10), (10, 200, 10), (10, 10, 200)] + [(0, 0, 0)] * 12
dib_s = icon_dib(16, 16, 4, [pack_indices(r, 4) for r in idx_s], mask_s, PAL16_ICON)
short_ico = bytearray(ico_file([(16, 16, 4, dib_s)]))
short_ico[14:18] = u32(len(dib_s) - 16 * 2)
ICONS["mask4_size_without_padding_16x16.ico"] = (
    bytes(short_ico),
    canonical(16, 16, 24, bgr_rows([[(255, 255, 255) if m else PAL16_ICON[i] for i, m in zip(ir, mr)] for ir, mr in zip(idx_s, mask_s)])),
)
# A colour count beyond what 1 bit indexes: the table is the two entries the depth allows.
idx_c = [[(x + y) % 2 if x < 3 else 0 for x in range(4)] for y in range(4)]
mask_c = [[1 if x == 3 else 0 for x in range(4)] for y in range(4)]
dib_c = icon_dib(4, 4, 1, [pack_indices(r, 1) for r in idx_c], mask_c, PAL1C)
dib_c = dib_c[:32] + u32(3) + dib_c[36:]
ICONS["mono1_clr_used_3_4x4.ico"] = (
    ico_file([(4, 4, 1, dib_c)]),
    canonical(4, 4, 24, bgr_rows([[(255, 255, 255) if m else PAL1C[i] for i, m in zip(ir, mr)] for ir, mr in zip(idx_c, mask_c)])),
)
ICON_CRASHERS["unsupported-rle_image.ico"] = ico_file([(8, 4, 8, info_header(40, 8, 8, 8, BI_RLE8, clr_used=1) + bytes(4) + RLE8)])


# ---- written by ImageMagick ----------------------------------------------------------------
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"


def imagemagick_rle8():
    """ImageMagick's RLE8 writer encodes each row's padding as part of its last run: in a
    picture 70 pixels wide, every row ends with a run that reaches pixel 72."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "rle8.bmp")
        subprocess.run([CONVERT, "-size", "70x5", "pattern:hexagons", "-fill", "red", "-draw", "rectangle 10,1 30,3",
                        "-fill", "blue", "-draw", "point 69,0", "-type", "palette", "-compress", "RLE", "BMP3:" + path],
                       check=True)
        with open(path, "rb") as f:
            data = f.read()
        reference = subprocess.run([CONVERT, path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    width = struct.unpack_from("<i", data, 18)[0]
    stream = data[struct.unpack_from("<I", data, 10)[0]:]
    assert width == 70 and struct.unpack_from("<I", data, 30)[0] == BI_RLE8
    assert all(row_end > width for row_end in rle_row_ends(stream)), "convert no longer writes runs past the row"
    pixels = shown_pixels(data)
    assert [c for row in pixels for p in row for c in p] == list(reference), "ImageMagick reads it differently"
    return data


def rle_row_ends(stream):
    """Where each row's last run ends, for a stream of runs and line ends only."""
    ends, x, at = [], 0, 0
    while at + 1 < len(stream):
        count, value = stream[at], stream[at + 1]
        at += 2
        if count:
            x += count
        elif value == 0:
            ends.append(x)
            x = 0
        elif value == 1:
            break
        else:
            raise ValueError("only runs and line ends expected")
    return ends


# ---- the pixels a prepared file shows --------------------------------------------------------
# An independent reading of the expected files: the X11 shell must draw exactly these.

def expand(value, mask):
    """A masked channel as 8 bits: the top 8 bits of a wider channel, a narrower one scaled."""
    if mask == 0:
        return 0
    shift = (mask & -mask).bit_length() - 1
    bits = bin(mask).count("1")
    v = (value & mask) >> shift
    return v >> (bits - 8) if bits >= 8 else v * 255 // ((1 << bits) - 1)


def rle_pixels(width, height, bpp, stream, colours):
    """Rows top first; None where the stream leaves the background. Pixels past a row's end
    are dropped, and so is everything past the last row."""
    rows = [[None] * width for _ in range(height)]
    x = y = at = 0

    def put(index):
        if x < width and y < height:
            rows[height - 1 - y][x] = colours[index] if index < len(colours) else (0, 0, 0)

    while y < height:
        count, value = stream[at], stream[at + 1]
        at += 2
        if count:
            for k in range(count):
                put(value if bpp == 8 else (value >> 4 if k % 2 == 0 else value & 15))
                x += 1
        elif value == 0:
            x, y = 0, y + 1
        elif value == 1:
            break
        elif value == 2:
            x, y = x + stream[at], y + stream[at + 1]
            at += 2
        else:
            data = stream[at:at + (value if bpp == 8 else (value + 1) // 2)]
            for k in range(value):
                put(data[k] if bpp == 8 else (data[k // 2] >> 4 if k % 2 == 0 else data[k // 2] & 15))
                x += 1
            at += (len(data) + 1) & ~1
    return rows


def shown_pixels(bmp):
    """The pixels of a BMP file with a file header, as (r, g, b) rows top first."""
    offbits, size = struct.unpack_from("<II", bmp, 10)
    if size == 12:
        width, height, _, bpp = struct.unpack_from("<HHHH", bmp, 18)
        compression, used, entry, top_down = BI_RGB, 0, 3, False
    else:
        width, height, _, bpp, compression = struct.unpack_from("<iiHHI", bmp, 18)
        used, entry, top_down = struct.unpack_from("<I", bmp, 46)[0], 4, height < 0
        height = abs(height)
    masks_at = 14 + size
    masks = {16: (0x7C00, 0x3E0, 0x1F), 32: (0xFF0000, 0xFF00, 0xFF)}.get(bpp)
    if compression == BI_BITFIELDS:
        masks = struct.unpack_from("<III", bmp, 14 + 40)
        masks_at = 14 + 40 + 12 if size == 40 else masks_at
    count = (used or 1 << bpp) if bpp <= 8 else 0
    colours = [(bmp[at + 2], bmp[at + 1], bmp[at]) for at in range(masks_at, masks_at + entry * count, entry)]
    if compression in (BI_RLE8, BI_RLE4):
        return rle_pixels(width, height, bpp, bmp[offbits:], colours)
    rows = []
    for stored in range(height):
        start = offbits + stored * stride(width, bpp)
        row = []
        for x in range(width):
            if bpp <= 8:
                bit = x * bpp
                row.append(colours[(bmp[start + bit // 8] >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1)])
            elif bpp == 24:
                b, g, r = bmp[start + 3 * x:start + 3 * x + 3]
                row.append((r, g, b))
            else:
                value = int.from_bytes(bmp[start + x * bpp // 8:start + (x + 1) * bpp // 8], "little")
                row.append(tuple(expand(value, m) for m in masks))
        rows.append(row)
    return rows if top_down else rows[::-1]


def pam(rows):
    """RGB_ALPHA, alpha 0 where a pixel is None."""
    body = b"".join(bytes(p + (255,)) if p is not None else bytes(4) for row in rows for p in row)
    head = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (len(rows[0]), len(rows))
    return head.encode() + body


def main():
    FIXTURES["rle8_imagemagick_70x5.bmp"] = (imagemagick_rle8(),) * 2
    for name, (_, expected) in FIXTURES.items():
        write(os.path.join(BMP_DIR, "expected", os.path.splitext(name)[0] + ".pam"), pam(shown_pixels(expected)))
    for directory, fixtures, crashers in ((BMP_DIR, FIXTURES, CRASHERS), (ICO_DIR, ICONS, ICON_CRASHERS)):
        for name, (source, expected) in fixtures.items():
            write(os.path.join(directory, name), source)
            write(os.path.join(directory, "expected", os.path.splitext(name)[0] + ".bmp"), expected)
        for name, data in crashers.items():
            write(os.path.join(directory, "crashers", name), data)
    # Seeds: every source and crasher; the preparation target takes its extension from the
    # first byte (see fuzz/prepare_fuzzer.cpp), so its seeds carry it in front.
    for target, fixtures, crashers in (("bmp", FIXTURES, CRASHERS), ("ico", ICONS, ICON_CRASHERS)):
        for name, (source, _) in fixtures.items():
            write(os.path.join(FUZZ_DIR, target, name), source)
        for name, data in crashers.items():
            write(os.path.join(FUZZ_DIR, target, name), data)
    for name, (source, _) in list(FIXTURES.items())[:6] + list(ICONS.items())[:3]:
        first = {"bmp": 0, "dib": 9, "rle": 8, "ico": 1}[name.rsplit(".", 1)[1]]
        write(os.path.join(FUZZ_DIR, "prepare", name), bytes([first]) + source)


if __name__ == "__main__":
    main()
