#!/usr/bin/env python3
"""Writes the PCX fixtures in this folder, their expected pictures in expected/ and the files
in crashers/.

Each fixture x.pcx has expected/x.ppm, the picture it shows (transparency composed over white),
made by an independent decoder where one reads the file as the format means it, and checked
here against the drawing the file was made from:
- netpbm: pcxtoppm x.pcx | pamdepth 255 (the files netpbm writes, and the hand-written ones
  it reads);
- ImageMagick: convert x.pcx -background white -alpha remove -depth 8 (the files it writes:
  32-bit ones and odd bytes-per-line; netpbm does not read a fourth plane);
- HAND: the drawing itself, where neither reads the file as meant (reasons below).
Files come from netpbm's ppmtopcx and ImageMagick's convert, and are written byte by byte here
for what neither writes: no compression, version 3 without a palette, an empty palette,
runs across plane and line ends with padded lines, the 256-colour palette followed by other
bytes, no 256-colour palette, an empty alpha plane and monochrome with a leftover palette.

Run from anywhere: python3 tests/data/pcx/make_fixtures.py
Needs: netpbm, imagemagick.
"""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
W, H = 37, 23  # odd sizes: padded lines and bitmap rows

EGA = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0), (170, 170, 170),
       (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85),
       (255, 255, 255)]
COLOURS = [(0, 0, 0), (255, 255, 255), (200, 30, 40), (20, 200, 60), (30, 40, 220), (250, 250, 0), (0, 250, 250),
           (250, 0, 250), (128, 128, 128), (100, 50, 0), (0, 100, 50), (50, 0, 100), (220, 160, 120), (120, 220, 160),
           (160, 120, 220), (60, 60, 60)]

# The peer whose decoding is the expected picture; files not listed here are in HAND.
NETPBM = {"mono.pcx", "mono_two_colours.pcx", "planar2.pcx", "planar3.pcx", "planar4.pcx", "packed2.pcx",
          "packed4.pcx", "pal8.pcx", "rgb24.pcx", "runs_across_lines.pcx", "pal8_trailing.pcx"}
IMAGEMAGICK = {"pal8_im.pcx", "rgb24_im.pcx", "rgba32_im.pcx", "uncompressed8.pcx"}
HAND = {
    "ega_version3.pcx": "version 3 has no palette: the standard EGA colours; both peers use the header's leftovers",
    "planar4_zero_palette.pcx": "an empty palette means the standard EGA colours; netpbm's stand-in differs, "
    "ImageMagick shows black",
    "grey8_no_palette.pcx": "8-bit without a palette is grey; netpbm fails, ImageMagick shows black",
    "rgba32_zero_alpha.pcx": "an alpha plane of zeros means no alpha; ImageMagick shows a white page",
    "mono_leftover_palette.pcx": "a 16-colour default left in a monochrome header; netpbm shows black and blue",
    "planar4_bits_field_8.pcx": "1-bit planes whose header says 8 bits; netpbm keeps 6 pixels a line, ImageMagick "
    "reads 8-bit planes",
}


def indexed(n):
    """Index rows (top first) of an n-colour picture of stripes and blocks."""
    return [[(x // 3 + (y // 4) * 5) % n for x in range(W)] for y in range(H)]


def pixel(x, y):
    r = (x * 255) // (W - 1)
    g = (y * 255) // (H - 1)
    b = 255 - (x + y) * 4 % 256
    if 10 <= x < 20 and 5 <= y < 15:
        r, g, b = 250, 30, 40
    return r, g, b


def alpha(x, y):
    return min(255, (x * 255) // (W - 1) + (0 if y < H // 2 else 60))


def over_white(c, a):
    return (c * a + 255 * (255 - a) + 127) // 255


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def ppm(rows):
    return b"P6\n%d %d\n255\n" % (len(rows[0]) // 3, len(rows)) + b"".join(bytes(r) for r in rows)


def picture(colour):
    return [[c for x in range(W) for c in colour(x, y)] for y in range(H)]


def header(bits, planes, bytes_per_line, palette=b"", version=5, encoding=1, palette_info=1, width=W, height=H):
    return (struct.pack("<BBBBHHHHHH", 10, version, encoding, bits, 0, 0, width - 1, height - 1, 72, 72)
            + (palette + bytes(48))[:48] + bytes([0, planes]) + struct.pack("<HH", bytes_per_line, palette_info)
            + bytes(58))


def runs(stream):
    """Run-length encodes the whole picture as one stream: runs cross plane and line ends."""
    out = bytearray()
    i = 0
    while i < len(stream):
        j = i + 1
        while j < len(stream) and j - i < 63 and stream[j] == stream[i]:
            j += 1
        if j - i > 1 or stream[i] >= 0xC0:
            out += bytes([0xC0 | (j - i), stream[i]])
        else:
            out.append(stream[i])
        i = j
    return bytes(out)


def planar_lines(index_rows, planes, bytes_per_line):
    out = bytearray()
    for row in index_rows:
        for p in range(planes):
            line = bytearray(bytes_per_line)
            for x, i in enumerate(row):
                if i >> p & 1:
                    line[x // 8] |= 0x80 >> (x % 8)
            out += line
    return bytes(out)


def palette_bytes(colours):
    return b"".join(bytes(c) for c in colours)


def peer_netpbm(path):
    decoded = subprocess.run(["pcxtoppm", path], capture_output=True, check=True).stdout
    return subprocess.run(["pamdepth", "255"], input=decoded, capture_output=True, check=True).stdout


def peer_imagemagick(path):
    return subprocess.run([CONVERT, path, "-background", "white", "-alpha", "remove", "-strip", "-depth", "8",
                           "ppm:-"], capture_output=True, check=True).stdout


def normalised(data):
    """A P6 file in the form ppm() writes, whatever white space its header has."""
    fields = data.split(maxsplit=4)
    return b"P6\n%d %d\n255\n" % (int(fields[1]), int(fields[2])) + fields[4]


def finish(name, expected_rows):
    want = ppm(expected_rows)
    path = os.path.join(HERE, name)
    if name in NETPBM or name in IMAGEMAGICK:
        got = normalised(peer_netpbm(path) if name in NETPBM else peer_imagemagick(path))
        # Alpha composed over white may round one step apart.
        if len(got) != len(want) or max(abs(a - b) for a, b in zip(got, want)) > 1:
            raise SystemExit("the peer reads %s differently from the drawing" % name)
        want = got
    elif name not in HAND:
        raise SystemExit("no expectation named for " + name)
    write(os.path.join(HERE, "expected", os.path.splitext(name)[0] + ".ppm"), want)


def fixture(name, data, expected_rows):
    write(os.path.join(HERE, name), data)
    finish(name, expected_rows)


def main():
    os.makedirs(os.path.join(HERE, "expected"), exist_ok=True)
    os.makedirs(os.path.join(HERE, "crashers"), exist_ok=True)
    rgb = picture(pixel)
    rgba_composed = picture(lambda x, y: tuple(over_white(c, alpha(x, y)) for c in pixel(x, y)))
    with tempfile.TemporaryDirectory() as tmp:
        def source(name, rows):
            path = os.path.join(tmp, name)
            write(path, ppm(rows))
            return path

        def colour_rows(index_rows, colours):
            return [[c for i in row for c in colours[i]] for row in index_rows]

        def ppmtopcx(name, src, *options):
            with open(os.path.join(HERE, name), "wb") as f:
                subprocess.run(["ppmtopcx", *options, src], stdout=f, stderr=subprocess.DEVNULL, check=True)

        # ---- netpbm ---------------------------------------------------------------------
        for name, n, options in (("mono.pcx", 2, []), ("planar2.pcx", 4, []), ("planar3.pcx", 8, []),
                                 ("planar4.pcx", 16, []), ("packed2.pcx", 4, ["-packed"]),
                                 ("packed4.pcx", 16, ["-packed"])):
            rows = colour_rows(indexed(n), COLOURS)
            ppmtopcx(name, source(name + ".ppm", rows), *options)
            finish(name, rows)
        two = [(200, 30, 40), (30, 40, 220)]
        rows = colour_rows(indexed(2), two)
        ppmtopcx("mono_two_colours.pcx", source("two.ppm", rows))
        finish("mono_two_colours.pcx", rows)
        many = [((i * 37) % 256, (i * 91) % 256, (i * 53) % 256) for i in range(64)]
        rows = colour_rows(indexed(64), many)
        ppmtopcx("pal8.pcx", source("pal8.ppm", rows), "-8bit")
        finish("pal8.pcx", rows)
        ppmtopcx("rgb24.pcx", source("rgb.ppm", rgb), "-24bit")
        finish("rgb24.pcx", rgb)

        # ---- ImageMagick ----------------------------------------------------------------
        def convert(name, src, *options):
            subprocess.run([CONVERT, src, *options, os.path.join(HERE, name)], check=True)

        rows = colour_rows(indexed(64), many)
        convert("pal8_im.pcx", source("pal8.ppm", rows), "-type", "Palette")
        finish("pal8_im.pcx", rows)
        convert("rgb24_im.pcx", source("rgb.ppm", rgb))
        finish("rgb24_im.pcx", rgb)
        rgba = os.path.join(tmp, "rgba.pam")
        write(rgba, b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (W, H)
              + bytes(v for y in range(H) for x in range(W) for v in (*pixel(x, y), alpha(x, y))))
        convert("rgba32_im.pcx", rgba)
        finish("rgba32_im.pcx", rgba_composed)

    # ---- written here -------------------------------------------------------------------
    idx64 = indexed(64)
    many = [((i * 37) % 256, (i * 91) % 256, (i * 53) % 256) for i in range(64)]
    end_palette = b"\x0c" + palette_bytes(many + [(0, 0, 0)] * 192)
    lines8 = b"".join(bytes(row) + b"\x00" for row in idx64)  # 38 bytes a line
    fixture("uncompressed8.pcx", header(8, 1, 38, encoding=0) + lines8 + end_palette,
            [[c for i in row for c in many[i]] for row in idx64])
    fixture("pal8_trailing.pcx", header(8, 1, 38) + runs(lines8) + end_palette + b"saved by a tool that adds this",
            [[c for i in row for c in many[i]] for row in idx64])
    fixture("grey8_no_palette.pcx", header(8, 1, 38, palette_info=2) + runs(lines8),
            [[i for i in row for _ in range(3)] for row in idx64])

    idx16 = indexed(16)
    junk = palette_bytes(COLOURS[::-1])
    fixture("ega_version3.pcx", header(1, 4, 6, palette=junk, version=3) + runs(planar_lines(idx16, 4, 6)),
            [[c for i in row for c in EGA[i]] for row in idx16])
    fixture("planar4_zero_palette.pcx", header(1, 4, 6) + runs(planar_lines(idx16, 4, 6)),
            [[c for i in row for c in EGA[i]] for row in idx16])
    # 1-bit planes with 8 in the bits field, as some writers store them: the line length tells.
    fixture("planar4_bits_field_8.pcx", header(8, 4, 6, palette=palette_bytes(COLOURS)) + runs(planar_lines(idx16, 4, 6)),
            [[c for i in row for c in COLOURS[i]] for row in idx16])
    idx2 = indexed(2)
    fixture("mono_leftover_palette.pcx", header(1, 1, 6, palette=palette_bytes(EGA)) + runs(planar_lines(idx2, 1, 6)),
            [[c for i in row for c in ((0, 0, 0), (255, 255, 255))[i]] for row in idx2])

    # 24-bit with 40-byte lines: the last rows are flat grey, so runs go on from the red plane's
    # end through the padding into the green plane and on into the next line.
    def grey_bottom(x, y):
        return (90, 90, 90) if y >= 18 or (y >= 12 and (x < 3 or x >= 30)) else pixel(x, y)
    lines = bytearray()
    for y in range(H):
        for p in range(3):
            plane = bytes(grey_bottom(x, y)[p] for x in range(W))
            lines += plane + (b"\x33" * 3 if plane[-1] != 90 else bytes([90]) * 3)
    fixture("runs_across_lines.pcx", header(8, 3, 40) + runs(bytes(lines)), picture(grey_bottom))

    lines = bytearray()
    for y in range(H):
        for p in range(4):
            lines += bytes(pixel(x, y)[p] if p < 3 else 0 for x in range(W)) + b"\0"
    fixture("rgba32_zero_alpha.pcx", header(8, 4, 38) + runs(bytes(lines)), rgb)

    # ---- crashers: each must fail with the error its name begins with ---------------------
    small = header(8, 1, 4, width=4, height=2) + bytes([0xC4, 1, 0xC4, 2])
    crashers = {
        "truncated-header.pcx": small[:100],
        "truncated-runs.pcx": small[:-1],
        "truncated-run-value.pcx": header(8, 1, 4, width=4, height=2) + bytes([0xC4, 1, 0xC4]),
        "truncated-uncompressed.pcx": header(8, 1, 4, width=4, height=2, encoding=0) + bytes(7),
        "truncated-many-lines.pcx": header(8, 3, 4000, width=4000, height=3000) + bytes([0xFF, 0]) * 100,
        "corrupt-manufacturer.pcx": b"\x0b" + small[1:],
        "corrupt-version.pcx": small[:1] + b"\x09" + small[2:],
        "corrupt-encoding.pcx": small[:2] + b"\x02" + small[3:],
        "corrupt-window.pcx": small[:4] + struct.pack("<H", 9) + small[6:],  # left edge past the right
        "corrupt-bits.pcx": header(3, 1, 4, width=4, height=2) + bytes(8),
        "corrupt-planes.pcx": header(8, 5, 4, width=4, height=2) + bytes(40),
        "corrupt-bytes-per-line.pcx": header(8, 1, 3, width=4, height=2) + bytes(8),
        "unsupported-two-planes-of-8.pcx": header(8, 2, 4, width=4, height=2) + bytes(16),
        "unsupported-four-planes-of-4.pcx": header(4, 4, 2, width=4, height=2) + bytes(16),
        "toolarge-65535x65535.pcx": header(8, 3, 65535, width=65535, height=65535) + bytes(64),
    }
    for name, data in crashers.items():
        write(os.path.join(HERE, "crashers", name), data)


if __name__ == "__main__":
    main()
