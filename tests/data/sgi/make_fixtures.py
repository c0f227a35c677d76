#!/usr/bin/env python3
"""Writes the SGI fixtures, the picture each one must give, and the SGI fuzz seeds.

    python3 tests/data/sgi/make_fixtures.py      # from anywhere; rewrites everything

Needs ImageMagick's convert. The source pictures are made here from fixed patterns. The
common variants are written by ImageMagick from them:

    convert SOURCE -compress RLE  sgi:NAME      run-length encoded (8-bit)
    convert SOURCE -compress None sgi:NAME      verbatim
    convert SOURCE16 -depth 16 -compress None sgi:NAME

with SOURCE a PPM, PGM or PAM (RGB_ALPHA) file of the pattern; ImageMagick writes no 16-bit
run-length files, so those, and the rarer layouts, are written byte by byte by sgi_file()
below. expected/NAME.ppm is the picture each file must give, computed here from the source
pattern (alpha composed over white, 16-bit samples rounded to 8 bits) without any decoder.
crashers/STATUS-NAME.sgi must fail with STATUS (truncated, corrupt, unsupported).
"""
import os
import shutil
import struct
import subprocess
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
DATA = os.path.join(ROOT, "tests", "data", "sgi")
FUZZ = os.path.join(ROOT, "fuzz", "corpus", "sgi")
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
W, H = 13, 7


# --- the source patterns: rows top first, samples 0-255 (or 0-65535 for the 16-bit ones) ---

def pattern_rgba():
    """Colours with flat stretches (for runs) and varied ones (for literal spans); alpha from
    clear through partial to opaque."""
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            if x < 5:
                r, g, b = 40 * y, 200 - 20 * y, 90
            else:
                r, g, b = (x * 37 + y * 11) % 256, (x * 13 + y * 71) % 256, (x * y * 29 + 7) % 256
            a = [0, 255, 128, 1, 254, 64, 200][(x + y) % 7]
            row.append((r, g, b, a))
        rows.append(row)
    return rows


def pattern_grey():
    return [[40 * y if x < 6 else (x * 53 + y * 17) % 256 for x in range(W)] for y in range(H)]


def widen(value8, x, y, channel):
    """A 16-bit sample whose low byte varies, so that rounding to 8 bits is exercised."""
    return value8 << 8 | ((x * 67 + y * 31 + channel * 101) % 256)


def to8(value16):
    return (value16 * 255 + 32767) // 65535


def over_white(colour, alpha):
    return (colour * alpha + 255 * (255 - alpha) + 127) // 255


# --- writers ---

def ppm(rows):
    """rows of (r, g, b) 0-255, top first."""
    data = b"".join(bytes(v for px in row for v in px) for row in rows)
    return b"P6\n%d %d\n255\n" % (len(rows[0]), len(rows)) + data


def pnm_source(rows, channels, maxval):
    """A source file for convert: P5/P6 for grey/RGB, P7 with RGB_ALPHA for four channels."""
    wide = maxval > 255
    fmt = ">H" if wide else "B"
    flat = [px[:channels] if isinstance(px, tuple) else (px,) for row in rows for px in row]
    data = b"".join(struct.pack(fmt, v) for px in flat for v in px)
    width, height = len(rows[0]), len(rows)
    if channels == 4:
        head = b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL %d\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (width, height, maxval)
        return head + data
    return b"P%d\n%d %d\n%d\n" % (5 if channels == 1 else 6, width, height, maxval) + data


def rle_row(samples, wide):
    """One row run-length encoded: runs of 3 or more repeat, the rest go as literal spans."""
    fmt = ">H" if wide else "B"
    out = []
    i = 0
    while i < len(samples):
        j = i
        while j < len(samples) and samples[j] == samples[i] and j - i < 127:
            j += 1
        if j - i >= 3:
            out += [j - i, samples[i]]
            i = j
            continue
        j = i
        while j < len(samples) and j - i < 127 and not (j + 2 < len(samples) and samples[j] == samples[j + 1] == samples[j + 2]):
            j += 1
        out += [0x80 | (j - i)] + samples[i:j]
        i = j
    out.append(0)
    return b"".join(struct.pack(fmt, v) for v in out)


def sgi_header(width, ysize, zsize, bpc=1, storage=0, dimension=3, colormap=0, pixmax=None, magic=474):
    pixmax = (255 if bpc == 1 else 65535) if pixmax is None else pixmax
    head = struct.pack(">hBBHHHHii4s80si404s", magic, storage, bpc, dimension, width, ysize, zsize, 0, pixmax,
                       b"", b"fixture", colormap, b"")
    assert len(head) == 512
    return head


def sgi_file(planes, bpc=1, storage=0, dimension=3, colormap=0, pixmax=None, share_rows=False, ysize=None,
             zsize=None, reverse_data=False):
    """planes: one list of rows (top first) per channel. Rows are stored bottom first, channel
    after channel; run-length rows through the offset and length tables. share_rows points
    identical rows at one copy of their data; reverse_data stores the rows' data in reverse
    order of the tables."""
    height, width = len(planes[0]), len(planes[0][0])
    wide = bpc == 2
    fmt = ">H" if wide else "B"
    head = sgi_header(width, height if ysize is None else ysize, len(planes) if zsize is None else zsize, bpc,
                      storage, dimension, colormap, pixmax)
    stored = [list(reversed(p)) for p in planes]
    if storage == 0:
        return head + b"".join(struct.pack(fmt, v) for p in stored for row in p for v in row)
    rows = [rle_row(row, wide) for p in stored for row in p]
    table_end = 512 + 8 * len(rows)
    blobs = {}
    order = list(range(len(rows)))
    if reverse_data:
        order.reverse()
    data = b""
    starts = [0] * len(rows)
    for index in order:
        if share_rows and rows[index] in blobs:
            starts[index] = blobs[rows[index]]
            continue
        starts[index] = table_end + len(data)
        blobs[rows[index]] = starts[index]
        data += rows[index]
    return (head + b"".join(struct.pack(">I", s) for s in starts)
            + b"".join(struct.pack(">I", len(r)) for r in rows) + data)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def convert(source_bytes, suffix, options, out_path):
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "source" + suffix)
        write(source, source_bytes)
        subprocess.run([CONVERT, source] + options + ["sgi:" + out_path], check=True)


# --- the fixtures ---

def main():
    for folder in (DATA, FUZZ):
        for sub in ("", "expected", "crashers"):
            path = os.path.join(folder, sub)
            if os.path.isdir(path):
                for name in os.listdir(path):
                    if name.endswith((".sgi", ".rgb", ".rgba", ".bw", ".ppm")):
                        os.remove(os.path.join(path, name))

    rgba = pattern_rgba()
    grey = pattern_grey()
    rgb_rows = [[px[:3] for px in row] for row in rgba]
    rgb16 = [[tuple(widen(v, x, y, c) for c, v in enumerate(px)) for x, px in enumerate(row)] for y, row in enumerate(rgba)]
    grey16 = [[widen(v, x, y, 0) for x, v in enumerate(row)] for y, row in enumerate(grey)]

    expect_rgb = rgb_rows
    expect_rgba = [[tuple(over_white(c, px[3]) for c in px[:3]) for px in row] for row in rgba]
    expect_grey = [[(v, v, v) for v in row] for row in grey]
    expect_rgb16 = [[tuple(to8(v) for v in px[:3]) for px in row] for row in rgb16]
    expect_rgba16 = [[tuple(over_white(to8(v), to8(px[3])) for v in px[:3]) for px in row] for row in rgb16]
    expect_grey16 = [[(to8(v),) * 3 for v in row] for row in grey16]

    fixtures = {}  # name -> (bytes or None when written by convert, expected rows)

    # Written by ImageMagick.
    made_by_convert = [
        ("rgb8_rle_13x7.sgi", ppm(rgb_rows), ".ppm", ["-compress", "RLE"], expect_rgb),
        ("rgb8_verbatim_13x7.rgb", ppm(rgb_rows), ".ppm", ["-compress", "None"], expect_rgb),
        ("rgba8_rle_13x7.rgba", pnm_source(rgba, 4, 255), ".pam", ["-compress", "RLE"], expect_rgba),
        ("rgba8_verbatim_13x7.rgba", pnm_source(rgba, 4, 255), ".pam", ["-compress", "None"], expect_rgba),
        ("grey8_rle_13x7.bw", pnm_source(grey, 1, 255), ".pgm", ["-compress", "RLE"], expect_grey),
        ("grey8_verbatim_13x7.bw", pnm_source(grey, 1, 255), ".pgm", ["-compress", "None"], expect_grey),
        ("rgb16_verbatim_13x7.sgi", pnm_source(rgb16, 3, 65535), ".ppm", ["-depth", "16", "-compress", "None"],
         expect_rgb16),
        ("rgba16_verbatim_13x7.rgba",
         pnm_source(rgb16, 4, 65535), ".pam", ["-depth", "16", "-compress", "None"], expect_rgba16),
        ("grey16_verbatim_13x7.bw", pnm_source(grey16, 1, 65535), ".pgm", ["-depth", "16", "-compress", "None"],
         expect_grey16),
    ]
    for name, source, suffix, options, expected in made_by_convert:
        convert(source, suffix, options, os.path.join(DATA, name))
        fixtures[name] = (None, expected)

    # Written byte by byte.
    def plane(rows, c):
        return [[px[c] for px in row] for row in rows]

    r16, g16, b16, a16 = (plane(rgb16, c) for c in range(4))
    r8, g8, b8, a8 = (plane(rgba, c) for c in range(4))
    grey_alpha = [[over_white(v, a) for v, a in zip(row, arow)] for row, arow in zip(grey, a8)]
    one_row = [grey[3]]
    dithered = [[(x * 19 + y * 45) % 256 for x in range(W)] for y in range(H)]

    def dithered_colour(v):
        return ((v & 7) * 255 + 3) // 7, ((v >> 3 & 7) * 255 + 3) // 7, (v >> 6) * 85

    # A flat picture whose rows all share one run-length encoded row.
    flat = [[77] * W for _ in range(H)]
    fixtures.update({
        "rgb16_rle_13x7.sgi": (sgi_file([r16, g16, b16], bpc=2, storage=1), expect_rgb16),
        "rgba16_rle_13x7.rgba": (sgi_file([r16, g16, b16, a16], bpc=2, storage=1), expect_rgba16),
        "grey16_rle_13x7.bw": (sgi_file([grey16], bpc=2, storage=1, dimension=2), expect_grey16),
        # Two channels: grey and alpha.
        "grey_alpha_rle_13x7.sgi": (sgi_file([grey, a8], storage=1), [[(v,) * 3 for v in row] for row in grey_alpha]),
        # More than four channels: the fifth is left out.
        "five_channels_13x7.sgi": (sgi_file([r8, g8, b8, a8, grey]), expect_rgba),
        # Dimension 1: one row of one channel, whatever the other sizes say.
        "dimension1_13x1.bw": (sgi_file([one_row], dimension=1, ysize=1, zsize=1), [[(v,) * 3 for v in one_row[0]]]),
        # Dimension 2: one channel, whatever ZSIZE says.
        "dimension2_zsize_ignored_13x7.bw": (sgi_file([grey], dimension=2, zsize=3), expect_grey),
        # The maximum pixel value is a statistic, not a scale.
        "pixmax_4095_13x7.sgi": (sgi_file([r16, g16, b16], bpc=2, pixmax=4095), expect_rgb16),
        # The obsolete dithered colour map mode: 3-3-2 bits of red, green and blue.
        "dithered_13x7.sgi": (sgi_file([dithered], dimension=2, colormap=1),
                              [[dithered_colour(v) for v in row] for row in dithered]),
        # Run-length tables may point anywhere: rows shared, data in any order.
        "rle_shared_rows_13x7.bw": (sgi_file([flat], storage=1, dimension=2, share_rows=True),
                                    [[(77,) * 3] * W] * H),
        "rle_rows_reversed_13x7.sgi": (sgi_file([r8, g8, b8], storage=1, reverse_data=True), expect_rgb),
    })

    # A row whole before its end marker, and a last row whose length runs past the end of the
    # file: writers get the length table wrong at times, and the row itself is whole.
    short = bytearray(sgi_file([grey], storage=1, dimension=2))
    tables = 512
    last = tables + 4 * (H - 1)
    start = struct.unpack(">I", short[last:last + 4])[0]
    length_at = tables + 4 * H + 4 * (H - 1)
    struct.pack_into(">I", short, length_at, struct.unpack(">I", short[length_at:length_at + 4])[0] + 40)
    assert start + struct.unpack(">I", short[length_at:length_at + 4])[0] > len(short)
    short = bytes(short[:-1])  # the stored top row loses its end marker
    fixtures["rle_length_past_end_13x7.bw"] = (short, expect_grey)

    for name, (data, expected) in fixtures.items():
        if data is not None:
            write(os.path.join(DATA, name), data)
        write(os.path.join(DATA, "expected", os.path.splitext(name)[0] + ".ppm"), ppm(expected))

    # --- crashers ---
    good_rle = sgi_file([r8, g8, b8], storage=1)
    good_verbatim = sgi_file([r8, g8, b8])

    def patched(data, at, value, fmt=">I"):
        out = bytearray(data)
        struct.pack_into(fmt, out, at, value)
        return bytes(out)

    def with_row(data, replacement):
        """The bottom red row pointed at replacement data appended to the file."""
        out = patched(data, 512, len(data))
        return patched(out, 512 + 4 * 3 * H, len(replacement)) + replacement

    crashers = {
        "truncated-empty.sgi": b"",
        "truncated-header.sgi": good_verbatim[:300],
        "truncated-verbatim_pixels.sgi": good_verbatim[:-1],
        "truncated-rle_tables.sgi": good_rle[:512 + 8 * 3 * H - 2],
        "truncated-rle_row_cut.sgi": good_rle[:-3],
        "truncated-rle_start_past_end.sgi": patched(good_rle, 512, len(good_rle) + 10),
        "truncated-huge_verbatim.sgi": sgi_header(65535, 65535, 3),
        "corrupt-magic.sgi": patched(good_verbatim, 0, 0x1234, ">H"),
        "corrupt-storage_2.sgi": patched(good_verbatim, 2, 2, "B"),
        "corrupt-bpc_3.sgi": patched(good_verbatim, 3, 3, "B"),
        "corrupt-dimension_4.sgi": patched(good_verbatim, 4, 4, ">H"),
        "corrupt-zsize_0.sgi": patched(good_verbatim, 10, 0, ">H"),
        "corrupt-zero_width.sgi": patched(good_verbatim, 6, 0, ">H"),
        "corrupt-zero_height.sgi": patched(good_verbatim, 8, 0, ">H"),
        "corrupt-rle_run_past_row.sgi": with_row(good_rle, bytes([W + 1, 5, 0])),
        "corrupt-rle_literal_past_row.sgi": with_row(good_rle, bytes([0x80 | 10]) + bytes(10) + bytes([0x80 | 4]) + bytes(4)),
        "corrupt-rle_row_ends_early.sgi": with_row(good_rle, bytes([5, 9, 0])),
        "corrupt-rle_length_too_short.sgi": patched(good_rle, 512 + 4 * 3 * H, 2),
        "unsupported-colormap_screen.sgi": patched(good_verbatim, 104, 2),
        "unsupported-colormap_map.sgi": patched(good_verbatim, 104, 3),
        "unsupported-dithered_rgb.sgi": patched(good_verbatim, 104, 1),
    }
    for name, data in crashers.items():
        write(os.path.join(DATA, "crashers", name), data)

    # --- fuzz seeds: every fixture and crasher ---
    os.makedirs(FUZZ, exist_ok=True)
    for folder in (DATA, os.path.join(DATA, "crashers")):
        for name in sorted(os.listdir(folder)):
            if name.endswith((".sgi", ".rgb", ".rgba", ".bw")):
                shutil.copyfile(os.path.join(folder, name), os.path.join(FUZZ, name))


if __name__ == "__main__":
    main()
