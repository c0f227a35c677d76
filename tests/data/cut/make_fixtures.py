#!/usr/bin/env python3
"""Writes the Dr. Halo CUT fixtures here, byte by byte: no tool at hand writes CUT or PAL.

A CUT file: width, height and a reserved word (16-bit little-endian), then each row as a
16-bit byte count and run-length packets (c & 0x80: repeat the next byte c & 0x7F times;
else c literal bytes), closed by a 0. A PAL file: a 40-byte header ("AH", version, size, file
type, subtype, board, mode, highest index, largest red, green, blue, "Dr. Halo") and 16-bit
(red, green, blue) triples in 512-byte blocks that no triple straddles.

Beside each picture x.cut, x.ppm is what it must look like: ImageMagick's decode where
ImageMagick reads the file as it should, else (palette16, literal_past_row_end, short_rows)
the pixels this script meant, written here.

Run from anywhere: python3 tests/data/cut/make_fixtures.py   (needs imagemagick)
"""
import os
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"


def packets(row, max_run=127):
    """Runs of three or more equal pixels as repeat packets, the rest as literals."""
    out = bytearray()
    i = 0
    while i < len(row):
        j = i
        while j < len(row) and row[j] == row[i] and j - i < max_run:
            j += 1
        if j - i >= 3:
            out += bytes([0x80 | (j - i), row[i]])
            i = j
            continue
        k = i + 1
        while k < len(row) and k - i < 127 and not (k + 2 < len(row) and row[k] == row[k + 1] == row[k + 2]):
            k += 1
        out += bytes([k - i]) + bytes(row[i:k])
        i = k
    return bytes(out)


def encoded_row(data):
    """A row's packets closed by 0, after its byte count."""
    data = data + b"\0"
    return struct.pack("<H", len(data)) + data


def cut(width, rows_data):
    return struct.pack("<HHH", width, len(rows_data), 0) + b"".join(encoded_row(d) for d in rows_data)


def pal(colours, max_values, max_index=None):
    if max_index is None:
        max_index = len(colours) - 1
    out = bytearray(b"AH" + struct.pack("<hh", 0xA, 0) + b"AL" + struct.pack("<HH", 0, 0))
    out += struct.pack("<hhhh", max_index, *max_values) + b"Dr. Halo" + bytes(12)
    assert len(out) == 40
    for colour in colours:
        if len(out) % 512 > 512 - 6:
            out += bytes(512 - len(out) % 512)
        out += struct.pack("<hhh", *colour)
    out += bytes(-len(out) % 512)
    return bytes(out)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def write_ppm(name, width, pixels):
    height = len(pixels) // width
    write(name, b"P6\n%d %d\n255\n" % (width, height) + b"".join(bytes(p) for p in pixels))


def peer_ppm(name):
    subprocess.run([CONVERT, "cut:" + os.path.join(HERE, name), "-depth", "8",
                    "ppm:" + os.path.join(HERE, name.rsplit(".", 1)[0] + ".ppm")], check=True)


def main():
    os.makedirs(os.path.join(HERE, "crashers"), exist_ok=True)

    # Grey levels without a palette: an odd width, long runs (more than one packet), literals.
    width = 300
    rows = [[(x * 255 // (width - 1)) if y % 3 else (x // 50) * 40 for x in range(width)] for y in range(7)]
    write("grey_300x7.cut", cut(width, [packets(r) for r in rows]))
    peer_ppm("grey_300x7.cut")

    # Only colours 0 and 1: black lines on white. (ImageMagick takes a CUT file 40 pixels wide
    # for a headerless DIB unless told.)
    width = 44
    rows = [[1 if (x + y) % 9 < 2 or y == 5 else 0 for x in range(width)] for y in range(12)]
    write("lines_44x12.cut", cut(width, [packets(r) for r in rows]))
    peer_ppm("lines_44x12.cut")

    # All 256 colours from a palette of VGA values (0 to 63), four blocks long.
    width = 32
    rows = [[(y * 32 + x) % 256 for x in range(width)] for y in range(9)]
    colours = [((i * 5) % 64, 63 - i // 4, (i * 7) % 64) for i in range(256)]
    write("palette_32x9.cut", cut(width, [packets(r) for r in rows]))
    write("palette_32x9.pal", pal(colours, (63, 63, 63)))
    peer_ppm("palette_32x9.cut")

    # Sixteen 8-bit colours; the picture also uses colours the palette does not have (black).
    width = 20
    rows = [[(x + 2 * y) % 20 for x in range(width)] for y in range(6)]
    colours = [(i * 17, 255 - i * 16, (i * 40) % 256) for i in range(16)]
    write("palette16_20x6.cut", cut(width, [packets(r) for r in rows]))
    write("palette16_20x6.pal", pal(colours, (255, 255, 255)))
    # ImageMagick draws colours past the palette in colour 0, so the expectation is written here.
    write_ppm("palette16_20x6.ppm", width, [colours[v] if v < 16 else (0, 0, 0) for r in rows for v in r])

    # A careless writer: runs that go past the end of the row, or cross it. (ImageMagick reads
    # a file only when its first row is exact.)
    width = 10
    rows_data = [
        bytes([0x8A, 11]),
        bytes([0x8C, 70]),  # 12 of 70 in a row of 10
        bytes([0x84, 40, 0x84, 50, 0x84, 60]),  # the last run crosses the end
    ]
    write("sloppy_runs_10x3.cut", cut(width, rows_data))
    peer_ppm("sloppy_runs_10x3.cut")

    # Thirteen literal pixels in a row of ten. ImageMagick reads only the ten and takes the
    # other three for packets, losing the rows below, so the expectation is written here.
    rows_data = [bytes([0x8A, 11]), bytes([5, 1, 2, 3, 4, 5, 8, 6, 7, 8, 9, 10, 11, 12, 13]), bytes([0x8A, 20])]
    write("literal_past_row_end_10x3.cut", cut(width, rows_data))
    write_ppm("literal_past_row_end_10x3.ppm", width, [(v, v, v) for v in [11] * 10 + list(range(1, 11)) + [20] * 10])

    # Rows that end before the picture's width; the rest of such a row is colour 0.
    width = 8
    rows_data = [bytes([0x88, 200]), bytes([0x83, 120]), bytes([2, 30, 31]), b"", bytes([0x88, 90])]
    write("short_rows_8x5.cut", cut(width, rows_data))
    meant = [200] * 8 + [120] * 3 + [0] * 5 + [30, 31] + [0] * 6 + [0] * 8 + [90] * 8
    write_ppm("short_rows_8x5.ppm", width, [(v, v, v) for v in meant])

    whole = cut(16, [packets([x * 16 for x in range(16)]) for _ in range(4)])
    write("crashers/truncated-header.cut", whole[:4])
    write("crashers/truncated-in_a_row.cut", whole[:len(whole) - 9])
    write("crashers/truncated-no_rows.cut", whole[:6])
    # 60000 rows claimed by a file of a few bytes.
    write("crashers/truncated-lying_height.cut", struct.pack("<HHH", 16, 60000, 0) + whole[6:])
    write("crashers/corrupt-zero_width.cut", struct.pack("<HHH", 0, 4, 0) + whole[6:])
    write("crashers/corrupt-zero_height.cut", struct.pack("<HHH", 16, 0, 0) + whole[6:])


if __name__ == "__main__":
    main()
