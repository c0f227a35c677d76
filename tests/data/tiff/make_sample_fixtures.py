#!/usr/bin/env python3
"""Writes the TIFF fixtures of samples/: every integer depth from 1 to 32 bits a sample, IEEE
floating point samples, signed samples, alpha (associated and unassociated) with grey, RGB
and palette pictures, separate planes, tiles, both byte orders and flipped orientations.

Most files are written byte by byte here (write_tiff below), so that each holds exactly the
variant it is named after; a few come from ImageMagick's convert and libtiff's tiffcp, as those
tools write them. Beside each x.tif is x.ppm, ImageMagick's decoding of it composed over white,
which the tests compare with the prepared bitmap (tests/codecs/library_decoders_test.cpp, and
scripts/compare-with-imagemagick on the whole folder).

The files named uniform_* hold one value in every pixel; the tests state the colour each must
give, worked out by hand. Where ImageMagick misreads a variant (see EQUIVALENT below, and
KNOWN_DIFFERENCES in scripts/compare-with-imagemagick), x.ppm is its decoding of an equivalent
file; it reads 8-bit signed samples as unsigned, which only the hand-worked test checks.

Run from anywhere: python3 tests/data/tiff/make_sample_fixtures.py
Needs: imagemagick, libtiff-tools.
"""
import math
import os
import struct
import subprocess
import tempfile

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "samples")
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
W, H = 19, 11  # odd sizes: rows of odd depths end inside a byte

MINISWHITE, MINISBLACK, RGB, PALETTE, SEPARATED = 0, 1, 2, 3, 5
UINT, INT, IEEEFP = 1, 2, 3
UNSPECIFIED, ASSOCIATED, UNASSOCIATED = 0, 1, 2


# ---- sample packing -------------------------------------------------------------------------

def float24(value):
    """The 24-bit floating point form: sign, 7 exponent bits (bias 63), 16 mantissa bits."""
    if value == 0:
        return 0
    sign = 0x800000 if value < 0 else 0
    mantissa, exponent = math.frexp(abs(value))  # abs(value) = mantissa * 2**exponent, 0.5 <= mantissa < 1
    biased = exponent - 1 + 63
    fraction = round((mantissa * 2 - 1) * 65536)
    if fraction == 65536:
        fraction, biased = 0, biased + 1
    assert 0 < biased < 127
    return sign | biased << 16 | fraction


def sample_bytes(value, bits, fmt, order):
    """One sample of 16, 24, 32 or 64 bits in the file's byte order."""
    if fmt == IEEEFP:
        if bits == 24:
            return float24(value).to_bytes(3, "big" if order == ">" else "little")
        return struct.pack(order + {16: "e", 32: "f", 64: "d"}[bits], value)
    if fmt == INT:
        value &= (1 << bits) - 1
    return value.to_bytes(bits // 8, "big" if order == ">" else "little")


def pack_row(samples, bits, fmt, order):
    """Samples of one row: whole bytes for 8, 16, 24, 32 and 64 bits, otherwise a bit stream,
    most significant bit first, filled up to a whole byte at the row's end."""
    if bits in (8, 16, 24, 32, 64):
        if bits == 8:
            return bytes(s & 0xFF for s in samples)
        return b"".join(sample_bytes(s, bits, fmt, order) for s in samples)
    stream, length = 0, 0
    for s in samples:
        stream = stream << bits | (s & ((1 << bits) - 1))
        length += bits
    padding = -length % 8
    return (stream << padding).to_bytes((length + padding) // 8, "big")


# ---- the TIFF file ----------------------------------------------------------------------------

def write_tiff(pixels, bits, photometric, fmt=UINT, extra=(), planar=1, tile=None, rows_per_strip=None,
               colormap=None, order="<", orientation=1, codec=None):
    """pixels[y][x] is a tuple of samples (colour samples, then extra samples). codec is
    (compression tag value, function from a strip's pixel rows to its bytes), or None for
    uncompressed strips."""
    height, width, spp = len(pixels), len(pixels[0]), len(pixels[0][0])
    planes = [list(range(spp))] if planar == 1 else [[s] for s in range(spp)]

    def rows_of(plane, x0, x1, y0, y1):
        """Packed rows of the rectangle, pixels beyond the picture as zeros (tiles)."""
        out = []
        for y in range(y0, y1):
            samples = []
            for x in range(x0, x1):
                pixel = pixels[y][x] if y < height and x < width else (0,) * spp
                samples += [pixel[s] for s in plane]
            out.append(pack_row(samples, bits, fmt, order))
        return out

    chunks = []
    if tile:
        tw, tl = tile
        for plane in planes:
            for ty in range(0, height, tl):
                for tx in range(0, width, tw):
                    chunks.append(b"".join(rows_of(plane, tx, tx + tw, ty, ty + tl)))
    else:
        rps = rows_per_strip or height
        for plane in planes:
            for y in range(0, height, rps):
                if codec:
                    chunks.append(codec[1](pixels[y:y + rps]))
                else:
                    chunks.append(b"".join(rows_of(plane, 0, width, y, min(height, y + rps))))

    tags = {256: (4, [width]), 257: (4, [height]), 258: (3, [bits] * spp), 259: (3, [codec[0] if codec else 1]), 262: (3, [photometric]),
            274: (3, [orientation]), 277: (3, [spp]), 284: (3, [planar]), 339: (3, [fmt] * spp)}
    if tile:
        tags[322] = (4, [tile[0]])
        tags[323] = (4, [tile[1]])
    else:
        tags[278] = (4, [rows_per_strip or height])
    if photometric is None:
        del tags[262]
    if extra:
        tags[338] = (3, list(extra))
    if colormap:
        tags[320] = (3, [c[0] for c in colormap] + [c[1] for c in colormap] + [c[2] for c in colormap])
    offsets_tag, counts_tag = (324, 325) if tile else (273, 279)
    tags[offsets_tag] = (4, [0] * len(chunks))
    tags[counts_tag] = (4, [len(c) for c in chunks])

    # Header, the chunks, then the directory and the values that do not fit in an entry.
    data = bytearray(struct.pack(order + "2sHI", b"II" if order == "<" else b"MM", 42, 0))
    offsets = []
    for c in chunks:
        offsets.append(len(data))
        data += c + (b"\0" if len(c) % 2 else b"")
    tags[offsets_tag] = (4, offsets)
    ifd_at = len(data)
    struct.pack_into(order + "I", data, 4, ifd_at)
    values_at = ifd_at + 2 + 12 * len(tags) + 4
    entries, values = b"", b""
    for tag in sorted(tags):
        kind, items = tags[tag]
        body = b"".join(struct.pack(order + ("H" if kind == 3 else "I"), v) for v in items)
        if len(body) <= 4:
            entries += struct.pack(order + "HHI", tag, kind, len(items)) + body.ljust(4, b"\0")
        else:
            entries += struct.pack(order + "HHII", tag, kind, len(items), values_at + len(values))
            values += body + (b"\0" if len(body) % 2 else b"")
    data += struct.pack(order + "H", len(tags)) + entries + struct.pack(order + "I", 0) + values
    return bytes(data)


# ---- pictures ---------------------------------------------------------------------------------

def level(x, y, channel, top):
    """A sample between 0 and top: gradients across the picture, with 0 and top in the corners."""
    if (x, y) == (0, 0):
        return 0
    if (x, y) == (W - 1, H - 1):
        return top
    t = ((x * 5 + y * 11 + channel * 7) % 37) / 36
    return t * top if isinstance(top, float) else round(t * top)


def picture(channels, bits, alpha=None, fmt=UINT):
    """channels colour samples a pixel of `bits` bits; alpha ("straight" or "premultiplied")
    adds one more, with fully transparent, opaque and partly covered pixels."""
    top = (1 << bits) - 1 if fmt != IEEEFP else 1.0
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            colour = [level(x, y, c, top) for c in range(channels)]
            if fmt == IEEEFP:
                # Values beyond 0..1 in one column: they are clamped.
                if x == 3:
                    colour = [1.75 if (y + c) % 2 else -0.5 for c in range(channels)]
            if alpha:
                a = [0, top, top // 2 if fmt != IEEEFP else 0.5][x % 3] if y % 2 else level(y, x, 9, top)
                if alpha == "premultiplied":
                    colour = [c * a / top if fmt == IEEEFP else c * a // top for c in colour]
                colour.append(a)
            row.append(tuple(colour))
        rows.append(row)
    return rows


def palette_picture(bits, alpha=None):
    """Indices spread over the whole colour table, and an alpha sample of `bits` bits."""
    top = (1 << bits) - 1
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            index = level(x, y, 0, top)
            pixel = (index,)
            if alpha:
                pixel += ([0, top, top // 2][x % 3] if y % 2 else level(y, x, 9, top),)
            row.append(pixel)
        rows.append(row)
    return rows


def colormap(bits):
    """2**bits entries of 16-bit red, green and blue."""
    count = 1 << bits
    return [((i * 65535) // (count - 1), ((count - 1 - i) * 65535) // (count - 1), (i * 40503) % 65536)
            for i in range(count)]


def thunderscan(rows):
    """ThunderScan's 4-bit codes for rows of grey samples: a run of the previous value (code 0,
    a count up to 63) wherever a value repeats, the value itself (code 3) elsewhere."""
    out = bytearray()
    for row in rows:
        previous, x = None, 0
        while x < len(row):
            value = row[x][0]
            run = 0
            while previous == value and x + run < len(row) and row[x + run][0] == value and run < 63:
                run += 1
            if run:
                out.append(0x00 | run)
                x += run
                continue
            out.append(0xC0 | value)
            previous = value
            x += 1
    return bytes(out)


def uniform(samples, width=4, height=2):
    return [[tuple(samples)] * width for _ in range(height)]


# ---- the fixtures -----------------------------------------------------------------------------
# ImageMagick 6 misreads some of these variants: grey and alpha in separate planes (as a
# colour picture), grey with alpha at 10 and 12 bits, white-is-zero grey at depths other than
# 8 and 16, and 24-bit integer samples. For those the reference is its decoding of an
# equivalent file it reads right: the same samples in one plane, RGB with the grey repeated,
# black-is-zero with the samples inverted, 32-bit samples of the same levels.
EQUIVALENT = {}  # name -> the file whose decoding is the reference instead


def widened(pixels, bits, to):
    """The same levels at another depth."""
    most, wider = (1 << bits) - 1, (1 << to) - 1
    return [[tuple((v * wider + most // 2) // most for v in p) for p in row] for row in pixels]



def fixtures():
    f = {}
    # Grey at every depth from 1 to 32 bits, and white-is-zero at 12.
    for bits in range(1, 33):
        f["grey%d" % bits] = write_tiff(picture(1, bits), bits, MINISBLACK)
    f["grey12_miniswhite"] = write_tiff(picture(1, 12), 12, MINISWHITE)
    EQUIVALENT["grey12_miniswhite"] = write_tiff([[(4095 - p[0],) for p in row] for row in picture(1, 12)], 12,
                                                 MINISBLACK)
    EQUIVALENT["grey24"] = write_tiff(widened(picture(1, 24), 24, 32), 32, MINISBLACK)
    # RGB at the depths that are neither 8 nor 16, which the older fixtures cover.
    for bits in (1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 17, 20, 24, 31, 32):
        f["rgb%d" % bits] = write_tiff(picture(3, bits), bits, RGB)
    EQUIVALENT["rgb24"] = write_tiff(widened(picture(3, 24), 24, 32), 32, RGB)
    # Palette at every depth up to 12 bits (above 8 the picture becomes 24-bit); 16 bits comes
    # with alpha below (its colour table alone takes 384 KiB).
    for bits in range(1, 13):
        f["palette%d" % bits] = write_tiff(palette_picture(bits), bits, PALETTE, colormap=colormap(bits))
    # Alpha: straight (unassociated) and premultiplied (associated), grey, RGB and palette.
    for bits in (4, 8, 12, 16, 32):
        f["grey%d_unassoc" % bits] = write_tiff(picture(1, bits, "straight"), bits, MINISBLACK, extra=[UNASSOCIATED])
        f["rgb%d_unassoc" % bits] = write_tiff(picture(3, bits, "straight"), bits, RGB, extra=[UNASSOCIATED])
    EQUIVALENT["grey12_unassoc"] = write_tiff([[(p[0], p[0], p[0], p[1]) for p in row]
                                               for row in picture(1, 12, "straight")], 12, RGB, extra=[UNASSOCIATED])
    for bits in (8, 16):
        f["grey%d_assoc" % bits] = write_tiff(picture(1, bits, "premultiplied"), bits, MINISBLACK, extra=[ASSOCIATED])
        f["rgb%d_assoc" % bits] = write_tiff(picture(3, bits, "premultiplied"), bits, RGB, extra=[ASSOCIATED])
    for bits in (4, 8, 16):
        f["palette%d_unassoc" % bits] = write_tiff(palette_picture(bits, True), bits, PALETTE, extra=[UNASSOCIATED],
                                                   colormap=colormap(bits))
    # Separate planes: grey + alpha (the alpha plane must not be read as the grey one), RGB.
    f["grey8_unassoc_planar"] = write_tiff(picture(1, 8, "straight"), 8, MINISBLACK, extra=[UNASSOCIATED], planar=2)
    f["grey16_assoc_planar"] = write_tiff(picture(1, 16, "premultiplied"), 16, MINISBLACK, extra=[ASSOCIATED],
                                          planar=2, rows_per_strip=4)
    EQUIVALENT["grey8_unassoc_planar"] = write_tiff(picture(1, 8, "straight"), 8, MINISBLACK,
                                                                   extra=[UNASSOCIATED])
    EQUIVALENT["grey16_assoc_planar"] = write_tiff(picture(1, 16, "premultiplied"), 16, MINISBLACK,
                                                                  extra=[ASSOCIATED])
    f["rgb12_planar"] = write_tiff(picture(3, 12), 12, RGB, planar=2, rows_per_strip=3)
    f["rgb8_unassoc_planar"] = write_tiff(picture(3, 8, "straight"), 8, RGB, extra=[UNASSOCIATED], planar=2)
    # Tiles: contiguous and separate, odd depths.
    f["grey10_tiled"] = write_tiff(picture(1, 10), 10, MINISBLACK, tile=(16, 16))
    f["grey8_tiled"] = write_tiff(picture(1, 8), 8, MINISBLACK, tile=(16, 16))
    f["rgb16_unassoc_tiled_planar"] = write_tiff(picture(3, 16, "straight"), 16, RGB, extra=[UNASSOCIATED], planar=2,
                                                 tile=(16, 16))
    f["palette4_tiled"] = write_tiff(palette_picture(4), 4, PALETTE, colormap=colormap(4), tile=(16, 16))
    # Most significant byte first: 24 and 32-bit samples are whole numbers in that order.
    f["grey24_big_endian"] = write_tiff(picture(1, 24), 24, MINISBLACK, order=">")
    EQUIVALENT["grey24_big_endian"] = EQUIVALENT["grey24"]
    f["rgb32_big_endian"] = write_tiff(picture(3, 32), 32, RGB, order=">")
    f["grey12_big_endian"] = write_tiff(picture(1, 12), 12, MINISBLACK, order=">", rows_per_strip=5)
    # Floating point: clamped to 0..1.
    for bits in (16, 32, 64):
        f["grey_float%d" % bits] = write_tiff(picture(1, bits, fmt=IEEEFP), bits, MINISBLACK, fmt=IEEEFP)
        f["rgb_float%d" % bits] = write_tiff(picture(3, bits, fmt=IEEEFP), bits, RGB, fmt=IEEEFP)
    f["rgba_float32_unassoc"] = write_tiff(picture(3, 32, "straight", IEEEFP), 32, RGB, fmt=IEEEFP,
                                           extra=[UNASSOCIATED])
    f["grey_float32_big_endian"] = write_tiff(picture(1, 32, fmt=IEEEFP), 32, MINISBLACK, fmt=IEEEFP, order=">")
    # Orientations the rows are stored in: right to left, bottom to top.
    f["grey12_bottom_right"] = write_tiff(picture(1, 12), 12, MINISBLACK, orientation=3)
    f["rgb10_top_right"] = write_tiff(picture(3, 10), 10, RGB, orientation=2, rows_per_strip=2)
    # Rows along the side (orientations 5 to 8): the 19 x 11 stored picture stands upright as
    # 11 x 19, at every depth the bitmap can take and on libtiff's RGBA route (8-bit CMYK).
    f["grey12_left_top"] = write_tiff(picture(1, 12), 12, MINISBLACK, orientation=5)
    f["rgb8_right_top"] = write_tiff(picture(3, 8), 8, RGB, orientation=6, rows_per_strip=4)
    f["palette4_right_bottom"] = write_tiff(palette_picture(4), 4, PALETTE, colormap=colormap(4), orientation=7)
    f["grey1_left_bottom"] = write_tiff(picture(1, 1), 1, MINISBLACK, orientation=8)
    f["rgb8_unassoc_left_bottom"] = write_tiff(picture(3, 8, "straight"), 8, RGB, extra=[UNASSOCIATED], orientation=8)
    f["cmyk8_right_top"] = write_tiff(picture(4, 8), 8, SEPARATED, orientation=6)
    # CMYK deeper than libtiff's RGBA reader takes (8 bits), in one plane and in four.
    f["cmyk16"] = write_tiff(picture(4, 16), 16, SEPARATED)
    f["cmyk16_planar"] = write_tiff(picture(4, 16), 16, SEPARATED, planar=2)
    # Grey with extra samples of no stated meaning: they are not alpha.
    f["grey8_extra_unspecified"] = write_tiff(picture(4, 8), 8, MINISBLACK, extra=[UNSPECIFIED] * 3)
    EQUIVALENT["grey8_extra_unspecified"] = write_tiff([[p[:1] for p in row] for row in picture(4, 8)], 8,
                                                       MINISBLACK)
    # ThunderScan's 4-bit grey codes, which libtiff decodes.
    f["grey4_thunderscan"] = write_tiff(picture(1, 4), 4, MINISBLACK, codec=(32809, thunderscan))
    # No photometric interpretation: one colour sample is grey, black first, as libtiff's
    # reader takes it.
    f["grey4_thunderscan_no_photometric"] = write_tiff(picture(1, 4), 4, None, codec=(32809, thunderscan))
    f["grey8_no_photometric"] = write_tiff(picture(1, 8), 8, None, rows_per_strip=3)
    EQUIVALENT["grey4_thunderscan_no_photometric"] = f["grey4_thunderscan"]
    EQUIVALENT["grey8_no_photometric"] = write_tiff(picture(1, 8), 8, MINISBLACK)

    # One value in every pixel; the tests say which colour each must give.
    u = {}
    u["uniform_grey8_unassoc_69_189"] = write_tiff(uniform([69, 189]), 8, MINISBLACK, extra=[UNASSOCIATED])
    u["uniform_grey8_assoc_51_189"] = write_tiff(uniform([51, 189]), 8, MINISBLACK, extra=[ASSOCIATED])
    u["uniform_grey8_unassoc_planar_69_189"] = write_tiff(uniform([69, 189]), 8, MINISBLACK, extra=[UNASSOCIATED],
                                                          planar=2)
    EQUIVALENT["uniform_grey8_unassoc_planar_69_189"] = u["uniform_grey8_unassoc_69_189"]
    u["uniform_grey4_unassoc_9_12"] = write_tiff(uniform([9, 12]), 4, MINISBLACK, extra=[UNASSOCIATED])
    u["uniform_rgb8_unassoc_200_100_0_128"] = write_tiff(uniform([200, 100, 0, 128]), 8, RGB, extra=[UNASSOCIATED])
    u["uniform_rgb8_assoc_100_50_0_128"] = write_tiff(uniform([100, 50, 0, 128]), 8, RGB, extra=[ASSOCIATED])
    pal = [(0, 0, 0)] * 255 + [(200 * 257, 100 * 257, 0)]
    u["uniform_palette8_unassoc_200_100_0_128"] = write_tiff(uniform([255, 128]), 8, PALETTE, extra=[UNASSOCIATED],
                                                             colormap=pal)
    u["uniform_grey3_5"] = write_tiff(uniform([5]), 3, MINISBLACK)
    u["uniform_grey12_1234"] = write_tiff(uniform([1234]), 12, MINISBLACK)
    u["uniform_grey24_1193046"] = write_tiff(uniform([0x123456]), 24, MINISBLACK, order=">")
    EQUIVALENT["uniform_grey24_1193046"] = write_tiff(uniform([18]), 8, MINISBLACK)
    u["uniform_grey32_2147483648"] = write_tiff(uniform([2147483648]), 32, MINISBLACK)
    u["uniform_grey_float32_0_25"] = write_tiff(uniform([0.25]), 32, MINISBLACK, fmt=IEEEFP)
    u["uniform_grey_float16_0_5"] = write_tiff(uniform([0.5]), 16, MINISBLACK, fmt=IEEEFP)
    u["uniform_grey_float64_2_0"] = write_tiff(uniform([2.0]), 64, MINISBLACK, fmt=IEEEFP)
    u["uniform_grey_float24_0_75"] = write_tiff(uniform([0.75]), 24, MINISBLACK, fmt=IEEEFP)
    u["uniform_grey_signed16_0"] = write_tiff(uniform([0]), 16, MINISBLACK, fmt=INT)
    u["uniform_grey_signed8_minus_128"] = write_tiff(uniform([-128]), 8, MINISBLACK, fmt=INT)
    return f, u


def crashers():
    """Files that must fail cleanly, in ../crashers beside the other TIFF crashers."""
    c = {}
    grey12 = picture(1, 12)
    c["samples_bits_33.tif"] = write_tiff(picture(1, 12), 12, MINISBLACK).replace(
        struct.pack("<HHI", 258, 3, 1) + struct.pack("<H", 12), struct.pack("<HHI", 258, 3, 1) + struct.pack("<H", 33))
    c["samples_float_8bit.tif"] = write_tiff(uniform([1]), 8, MINISBLACK, fmt=IEEEFP)
    # Strips of 12-bit samples, the last one starting a few bytes before the file's end.
    whole = write_tiff(grey12, 12, MINISBLACK, rows_per_strip=4)
    strip = len(pack_row([0] * W, 12, UINT, "<")) * 4
    offsets = struct.pack("<III", 8, 8 + strip, 8 + 2 * strip)
    assert whole.count(offsets) == 1
    c["samples_strip_past_end_12bit.tif"] = whole.replace(offsets, offsets[:8] + struct.pack("<I", len(whole) - 6))
    c["samples_tile_width_3.tif"] = write_tiff(grey12, 12, MINISBLACK, tile=(3, 16))
    c["samples_palette_without_colormap.tif"] = write_tiff(palette_picture(5), 5, PALETTE)
    return c


def from_tools(tmp):
    """What ImageMagick and tiffcp write for the same kinds of pictures."""
    src = os.path.join(tmp, "source.png")
    subprocess.run([CONVERT, "-size", "%dx%d" % (W, H), "gradient:red-blue", "(", "-size", "%dx%d" % (H, W),
                    "gradient:white-black", "-rotate", "90", ")", "-compose", "copy_opacity", "-composite", src],
                   check=True)
    made = {}

    def convert(name, *options):
        path = os.path.join(tmp, name + ".tif")
        subprocess.run([CONVERT, src, *options, path], check=True, stderr=subprocess.DEVNULL)
        made[name] = path
        return path

    convert("magick_rgb12", "-alpha", "off", "-depth", "12", "-compress", "none")
    convert("magick_grey10_zip", "-alpha", "off", "-colorspace", "gray", "-depth", "10", "-compress", "zip")
    convert("magick_rgb_float32", "-alpha", "off", "-define", "quantum:format=floating-point", "-depth", "32",
            "-compress", "zip")
    convert("magick_rgba8_unassoc", "-depth", "8", "-define", "tiff:alpha=unassociated", "-compress", "lzw")
    convert("magick_rgba8_assoc", "-depth", "8", "-define", "tiff:alpha=associated", "-compress", "none")
    convert("magick_rgba16_unassoc_planar", "-depth", "16", "-define", "tiff:alpha=unassociated", "-interlace",
            "plane", "-compress", "none")
    convert("magick_grey_alpha8_unassoc", "-colorspace", "gray", "-depth", "8", "-define", "tiff:alpha=unassociated",
            "-compress", "none")
    tiled = os.path.join(tmp, "tiffcp_rgb12_tiled_lzw.tif")
    subprocess.run(["tiffcp", "-c", "lzw", "-t", "-w", "16", "-l", "16", made["magick_rgb12"], tiled], check=True)
    made["tiffcp_rgb12_tiled_lzw"] = tiled
    # LZW strips of grey without a photometric interpretation.
    plain = os.path.join(tmp, "grey8_no_photometric.tif")
    with open(plain, "wb") as out:
        out.write(write_tiff(picture(1, 8), 8, None, rows_per_strip=3))
    lzw = os.path.join(tmp, "tiffcp_grey8_lzw_no_photometric.tif")
    subprocess.run(["tiffcp", "-c", "lzw", plain, lzw], check=True)
    made["tiffcp_grey8_lzw_no_photometric"] = lzw
    EQUIVALENT["tiffcp_grey8_lzw_no_photometric"] = write_tiff(picture(1, 8), 8, MINISBLACK)
    return made


def reference(path, decoded=None):
    """x.ppm beside x.tif: the picture as ImageMagick decodes it (or the file decoded),
    composed over white."""
    subprocess.run([CONVERT, decoded or path, "-background", "white", "-alpha", "remove", "-alpha", "off", "-auto-orient",
                    "-depth", "8", "-type", "TrueColor", "ppm:" + os.path.splitext(path)[0] + ".ppm"], check=True,
                   stderr=subprocess.DEVNULL)


def write_reference(name, path):
    if name not in EQUIVALENT:
        reference(path)
        return
    with tempfile.TemporaryDirectory() as tmp:
        equivalent = os.path.join(tmp, "equivalent.tif")
        with open(equivalent, "wb") as out:
            out.write(EQUIVALENT[name])
        reference(path, equivalent)


def main():
    os.makedirs(HERE, exist_ok=True)
    built, uniforms = fixtures()
    for name, data in list(built.items()) + list(uniforms.items()):
        path = os.path.join(HERE, name + ".tif")
        with open(path, "wb") as out:
            out.write(data)
        write_reference(name, path)
    for name, data in crashers().items():
        with open(os.path.join(HERE, "..", "crashers", name), "wb") as out:
            out.write(data)
    with tempfile.TemporaryDirectory() as tmp:
        for name, made in from_tools(tmp).items():
            path = os.path.join(HERE, name + ".tif")
            with open(made, "rb") as source, open(path, "wb") as out:
                out.write(source.read())
            write_reference(name, path)


if __name__ == "__main__":
    main()
