#!/usr/bin/env python3
"""Writes the Autodesk Animator CEL and PIC fixtures byte by byte, the picture each one must
give, and the fuzz seeds of the autodesk decoder.

    python3 tests/data/autodesk/make_fixtures.py      # from anywhere; rewrites everything

No tool here writes these files, and ImageMagick does not read them. The layout: a 32-byte
little-endian header (0x9119, width, height, x, y, 8 bits a pixel, compression 0, the pixel
data's size, 16 reserved bytes), 256 palette entries of 6-bit red, green and blue, then one
byte a pixel, top row first; Animator's older full-screen pictures are the palette and
320 x 200 pixels alone. expected/NAME.ppm is the picture each file must give, computed here:
each 6-bit palette value v becomes round(v * 255 / 63). crashers/STATUS-NAME.EXT must fail
with STATUS (truncated, corrupt, unsupported).
"""
import os
import shutil
import struct

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
DATA = os.path.join(ROOT, "tests", "data", "autodesk")
FUZZ = os.path.join(ROOT, "fuzz", "corpus", "autodesk")


def palette6():
    """256 entries of 6-bit values, every value 0-63 present in each component."""
    return [((i * 5) % 64, (i * 7 + 3) % 64, (63 - i) % 64) for i in range(256)]


def level(v):
    return ((v & 63) * 255 + 31) // 63


def header(width, height, x=0, y=0, bits=8, compression=0, size=None):
    size = width * height if size is None else size
    return struct.pack("<HHHHHBBI16s", 0x9119, width, height, x, y, bits, compression, size, b"")


def cel(width, height, pixels, palette, **fields):
    return header(width, height, **fields) + bytes(v for entry in palette for v in entry) + bytes(pixels)


def ppm(width, height, pixels, palette):
    rgb = bytes(level(v) for p in pixels for v in palette[p])
    return b"P6\n%d %d\n255\n" % (width, height) + rgb


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    for folder in (DATA, os.path.join(DATA, "expected"), os.path.join(DATA, "crashers"), FUZZ):
        if os.path.isdir(folder):
            for name in os.listdir(folder):
                if name.endswith((".cel", ".pic", ".ppm")):
                    os.remove(os.path.join(folder, name))

    palette = palette6()
    small = [(x * 31 + y * 17) % 256 for y in range(5) for x in range(7)]
    screen = [(x // 2 + y) % 256 for y in range(200) for x in range(320)]
    # Bits above the sixth are dropped, as the VGA palette registers drop them.
    high_bits = [(r | 0x40, g | 0x80, b | 0xC0) for r, g, b in palette]

    fixtures = {
        "cel_7x5.cel": (cel(7, 5, small, palette, x=12, y=30), ppm(7, 5, small, palette)),
        "cel_one_pixel_1x1.cel": (cel(1, 1, [200], palette), ppm(1, 1, [200], palette)),
        "pic_320x200.pic": (cel(320, 200, screen, palette), ppm(320, 200, screen, palette)),
        "headerless_320x200.pic": (bytes(v for e in palette for v in e) + bytes(screen), ppm(320, 200, screen, palette)),
        "palette_high_bits_7x5.cel": (cel(7, 5, small, high_bits), ppm(7, 5, small, palette)),
        # Bytes past the pixels are ignored.
        "trailing_bytes_7x5.cel": (cel(7, 5, small, palette) + b"\0" * 9, ppm(7, 5, small, palette)),
    }
    for name, (data, expected) in fixtures.items():
        write(os.path.join(DATA, name), data)
        write(os.path.join(DATA, "expected", os.path.splitext(name)[0] + ".ppm"), expected)

    good = cel(7, 5, small, palette)
    headerless = bytes(v for e in palette for v in e) + bytes(screen)
    not_six_bit = bytearray(headerless)
    not_six_bit[700] = 64
    crashers = {
        "truncated-empty.cel": b"",
        "truncated-header.cel": good[:20],
        "truncated-palette.cel": good[:32 + 700],
        "truncated-pixels.cel": good[:-1],
        "corrupt-zero_width.cel": cel(0, 5, [], palette),
        "unsupported-depth_4.cel": cel(7, 5, small, palette, bits=4),
        "unsupported-compressed.cel": cel(7, 5, small, palette, compression=1),
        "unsupported-size_field_lies.cel": cel(7, 5, small, palette, size=7 * 5 + 1),
        # Other formats that use the extension.
        "unsupported-animator_pro.pic": struct.pack("<IHHHHHIB45s", 64 + 40, 0x9500, 7, 5, 0, 0, 0, 8, b"") + bytes(40),
        "unsupported-pc_paint.pic": struct.pack("<HHHHHBB", 0x1234, 7, 5, 0, 0, 0xFF, 0x02) + bytes(64),
        "unsupported-screen_size_not_six_bit.pic": bytes(not_six_bit),
        "unsupported-one_byte_short_of_a_screen.pic": headerless[:-1],
    }
    for name, data in crashers.items():
        write(os.path.join(DATA, "crashers", name), data)

    os.makedirs(FUZZ, exist_ok=True)
    for folder in (DATA, os.path.join(DATA, "crashers")):
        for name in sorted(os.listdir(folder)):
            if name.endswith((".cel", ".pic")) and os.path.getsize(os.path.join(folder, name)) < 4096:
                shutil.copyfile(os.path.join(folder, name), os.path.join(FUZZ, name))


if __name__ == "__main__":
    main()
