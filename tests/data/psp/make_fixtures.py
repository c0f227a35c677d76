#!/usr/bin/env python3
"""Writes the Paint Shop Pro fixtures in tests/data/psp/ and the seed corpus fuzz/corpus/psp/.

    python3 tests/data/psp/make_fixtures.py      # from anywhere; rewrites everything

No program on this system writes Paint Shop Pro files (ImageMagick neither reads nor writes
them), so every file is written byte by byte here after the published descriptions of the
format (file format versions 3.0, Paint Shop Pro 5, to 8.0 and later): the 32-byte signature and
version, then blocks of "~BK\\0", a 16-bit id and lengths (version 3: the length of the first
chunk, then of the whole block; from version 4: only the block's length, each chunk starting
with its own length). Each fixture x.psp comes with x.ppm, the picture computed here from the
same pixels: the full-size composite image when the file holds one, else the visible raster
layers composed over white in order, each with its opacity and transparency mask.
crashers/STATUS-NAME.psp must fail with STATUS (corrupt, truncated, unsupported, toolarge).
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
FUZZ = os.path.join(ROOT, "fuzz", "corpus", "psp")
CRASHERS = os.path.join(HERE, "crashers")
W, H = 13, 9
SIGNATURE = b"Paint Shop Pro Image File\n\x1a".ljust(32, b"\0")

NONE, RLE, LZ77, JPEG = 0, 1, 2, 3
IMAGE_BLOCK, PALETTE_BLOCK, LAYER_BANK, LAYER_BLOCK, CHANNEL_BLOCK = 0, 2, 3, 4, 5
COMPOSITE_IMAGE, COMPOSITE_BANK, COMPOSITE_ATTRIBUTES, JPEG_BLOCK = 9, 16, 17, 18
LAYER_IMAGE, LAYER_TRANSPARENCY, COMPOSITE_BITMAP, COMPOSITE_TRANSPARENCY = 0, 1, 8, 9


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def i32(v):
    return struct.pack("<i", v)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def ppm(rows):
    return b"P6\n%d %d\n255\n" % (len(rows[0]) // 3, len(rows)) + b"".join(bytes(r) for r in rows)


# ---- the format --------------------------------------------------------------------------

def block(major, bid, body, initial=0):
    if major == 3:
        return b"~BK\0" + u16(bid) + u32(initial) + u32(len(body)) + body
    return b"~BK\0" + u16(bid) + u32(len(body)) + body


def chunk(data, expansion=b""):
    """A chunk from version 4 on: its length, counting the length itself, then its fields (and
    the fields of later versions a reader skips by the length)."""
    return u32(4 + len(data) + len(expansion)) + data + expansion


def rle(data):
    """Paint Shop Pro's run-length code: a count above 128 repeats the next byte count - 128
    times, otherwise count bytes follow literally. Runs go on across rows."""
    out = bytearray()
    i = 0
    while i < len(data):
        j = i
        while j < len(data) and j - i < 127 and data[j] == data[i]:
            j += 1
        if j - i >= 3:
            out += bytes([128 + j - i, data[i]])
            i = j
            continue
        start = i
        while i < len(data) and i - start < 128:
            if i + 2 < len(data) and data[i] == data[i + 1] == data[i + 2]:
                break
            i += 1
        out += bytes([i - start]) + data[start:i]
    return bytes(out)


def compress(data, compression):
    return {NONE: data, RLE: rle(data), LZ77: zlib.compress(data)}[compression]


def header(major, minor=0):
    return SIGNATURE + u16(major) + u16(minor)


def attributes(major, width, height, depth, compression, grey=False, layers=1, expansion=b""):
    colours = 1 << depth if depth <= 8 else 1 << 24
    fields = (i32(width) + i32(height) + struct.pack("<d", 72.0) + u8(1) + u16(compression) + u16(depth) + u16(1) +
              u32(colours) + u8(1 if grey else 0) + u32(width * height * max(1, depth // 8) & 0xFFFFFFFF) + i32(0) + u16(layers))
    if major == 3:
        return block(3, IMAGE_BLOCK, fields, initial=len(fields))
    return block(major, IMAGE_BLOCK, chunk(fields + u32(1), expansion))


def palette(major, colours):
    entries = b"".join(bytes([b, g, r, 0]) for r, g, b in colours)
    if major == 3:
        return block(3, PALETTE_BLOCK, u32(len(colours)) + entries, initial=4)
    return block(major, PALETTE_BLOCK, chunk(u32(len(colours))) + entries)


def rows_of(samples, width, bits, padded):
    """Rows of samples (1-, 4-, 8- or 16-bit little-endian) as bytes, padded to four bytes if asked."""
    out = b""
    for row in samples:
        if bits == 16:
            data = b"".join(u16(v) for v in row)
        elif bits == 8:
            data = bytes(row)
        else:
            per = 8 // bits
            data = bytes(sum(v << (8 - bits * (k + 1)) for k, v in enumerate(row[i:i + per]))
                         for i in range(0, width, per))
        if padded:
            data += b"\0" * (-len(data) % 4)
        out += data
    return out


def channel(major, samples, width, compression, bitmap_type, channel_type, bits=8, padded=False):
    data = rows_of(samples, width, bits, padded)
    packed = compress(data, compression)
    info = u32(len(packed)) + u32(len(data)) + u16(bitmap_type) + u16(channel_type)
    if major == 3:
        return block(3, CHANNEL_BLOCK, info + packed, initial=len(info))
    return block(major, CHANNEL_BLOCK, chunk(info) + packed)


def layer(major, saved, channels, bitmaps, opacity=255, visible=True, kind=1, name=b"Layer", before_bitmap=b""):
    """A layer block; saved is the rectangle (left, top, right, bottom) its pixels cover."""
    rects = b"".join(i32(v) for v in saved) * 2
    middle = (u8(opacity) + u8(0) + u8(1 if visible else 0) + u8(0) + u8(0) + b"\0" * 32 + u8(0) + u8(0) + u8(0) +
              u16(0) + b"\0" * 40)
    if major == 3:
        info = name.ljust(256, b"\0") + u8(0) + rects + middle + u16(bitmaps) + u16(len(channels))
        return block(3, LAYER_BLOCK, info + b"".join(channels), initial=len(info))
    info = u16(len(name)) + name + u8(kind) + rects + middle
    if major >= 6:
        info += u8(0) + u32(0)  # highlight colour
    bitmap_info = chunk(u16(bitmaps) + u16(len(channels))) if channels or bitmaps else b""
    return block(major, LAYER_BLOCK, chunk(info) + before_bitmap + bitmap_info + b"".join(channels))


def layer_bank(major, layers):
    return block(major, LAYER_BANK, b"".join(layers))


def composite_bank(major, images):
    """images: (width, height, depth, compression, type, image block) in order."""
    out = chunk(u32(len(images)))
    for width, height, depth, compression, kind, _ in images:
        fields = i32(width) + i32(height) + u16(depth) + u16(compression) + u16(1) + u32(1 << min(depth, 24)) + u16(kind)
        out += block(major, COMPOSITE_ATTRIBUTES, chunk(fields))
    for *_, image in images:
        out += image
    return block(major, COMPOSITE_BANK, out)


def composite_image(major, channels, bitmaps=1, own_palette=b""):
    return block(major, COMPOSITE_IMAGE, chunk(u16(bitmaps) + u16(len(channels))) + own_palette + b"".join(channels))


# ---- pictures ----------------------------------------------------------------------------

def background(x, y):
    r = (x * 255) // (W - 1)
    g = (y * 255) // (H - 1)
    b = (x * 37 + y * 91) % 256
    return r, g, b


def foreground(x, y):
    return (200, (x * 40) % 256, 255 - y * 20)


def planes(f, width, height, bits=8):
    scale = 257 if bits == 16 else 1
    return [[[f(x, y)[c] * scale for x in range(width)] for y in range(height)] for c in range(3)]


def rgb_channels(major, f, width, height, compression, bitmap_type=LAYER_IMAGE, bits=8, padded=False):
    return [channel(major, p, width, compression, bitmap_type, c + 1, bits, padded)
            for c, p in enumerate(planes(f, width, height, bits))]


def blend(source, target, a):
    return (source * a + target * (255 - a) + 127) // 255


class Canvas:
    """The expected picture: white, with layers drawn over it as the decoder draws them."""

    def __init__(self):
        self.pixels = [[[255, 255, 255] for _ in range(W)] for _ in range(H)]

    def draw(self, left, top, width, height, colour, opacity=255, mask=None):
        for y in range(height):
            for x in range(width):
                cx, cy = left + x, top + y
                if 0 <= cx < W and 0 <= cy < H:
                    a = opacity if mask is None else (mask(x, y) * opacity + 127) // 255
                    target = self.pixels[cy][cx]
                    for c in range(3):
                        target[c] = blend(colour(x, y)[c], target[c], a)

    def rows(self):
        return [[c for p in row for c in p] for row in self.pixels]


def whole(f):
    canvas = Canvas()
    canvas.draw(0, 0, W, H, f)
    return canvas.rows()


def mask_of(x, y):
    return min(255, x * 50 + y * 10)


GREYS = [(i, i, i) for i in range(256)]
COLOURS16 = [(i * 17, 255 - i * 17, (i * 90) % 256) for i in range(16)]
COLOURS_BW = [(10, 20, 30), (240, 230, 220)]


def index_of(x, y, count):
    return (x * 3 + y * 5) % count


def fixtures():
    cases = {}

    # Version 3 (Paint Shop Pro 5): one layer, uncompressed rows padded to four bytes.
    major = 3
    cases["v3_rgb_uncompressed_padded"] = (
        header(major) + attributes(major, W, H, 24, NONE) +
        layer_bank(major, [layer(major, (0, 0, W, H), rgb_channels(major, background, W, H, NONE, padded=True), 1)]),
        whole(background))

    # Version 3, run-length: a background and a half-opaque layer with a transparency mask,
    # partly off the right edge.
    canvas = Canvas()
    canvas.draw(0, 0, W, H, background)
    canvas.draw(9, 2, 6, 5, foreground, 128, mask_of)
    mask = [[mask_of(x, y) for x in range(6)] for y in range(5)]
    cases["v3_two_layers_rle"] = (
        header(major) + attributes(major, W, H, 24, RLE, layers=2) + layer_bank(major, [
            layer(major, (0, 0, W, H), rgb_channels(major, background, W, H, RLE), 1),
            layer(major, (9, 2, 15, 7), rgb_channels(major, foreground, 6, 5, RLE) +
                  [channel(major, mask, 6, RLE, LAYER_TRANSPARENCY, 0)], 2, opacity=128)]),
        canvas.rows())

    # Version 4 (Paint Shop Pro 6): LZ77, no composite image bank.
    major = 4
    cases["v4_rgb_lz77"] = (
        header(major) + attributes(major, W, H, 24, LZ77) +
        layer_bank(major, [layer(major, (0, 0, W, H), rgb_channels(major, background, W, H, LZ77), 1)]),
        whole(background))

    def indexed_case(major, depth, colours, compression, padded=False, grey=False, with_palette=True):
        count = len(colours)
        samples = [[index_of(x, y, count) for x in range(W)] for y in range(H)]
        data = (header(major) + attributes(major, W, H, depth, compression, grey=grey) +
                (palette(major, colours) if with_palette else b"") +
                layer_bank(major, [layer(major, (0, 0, W, H),
                                         [channel(major, samples, W, compression, LAYER_IMAGE, 0, depth, padded)], 1)]))
        return data, whole(lambda x, y: colours[index_of(x, y, count)])

    cases["v5_pal8_rle"] = indexed_case(5, 8, [(i, 255 - i, (i * 7) % 256) for i in range(200)], RLE)
    cases["v6_pal4_uncompressed"] = indexed_case(6, 4, COLOURS16, NONE)
    cases["v6_pal4_uncompressed_padded"] = indexed_case(6, 4, COLOURS16, NONE, padded=True)
    cases["v7_pal1_lz77"] = indexed_case(7, 1, COLOURS_BW, LZ77)
    cases["v8_grey8_lz77_no_palette"] = indexed_case(8, 8, GREYS, LZ77, grey=True, with_palette=False)

    # Version 8 (Paint Shop Pro 10): layers merged: a background, a layer reaching past the
    # top-left corner with its mask and opacity, a hidden layer and a vector layer left out.
    major = 8
    canvas = Canvas()
    canvas.draw(0, 0, W, H, background)
    canvas.draw(-2, -1, 7, 6, foreground, 200, mask_of)
    mask = [[mask_of(x, y) for x in range(7)] for y in range(6)]
    black = lambda x, y: (0, 0, 0)
    cases["v8_layers_lz77"] = (
        header(major) + attributes(major, W, H, 24, LZ77, layers=4) + layer_bank(major, [
            layer(major, (0, 0, W, H), rgb_channels(major, background, W, H, LZ77), 1),
            layer(major, (-2, -1, 5, 5), rgb_channels(major, foreground, 7, 6, LZ77) +
                  [channel(major, mask, 7, LZ77, LAYER_TRANSPARENCY, 0)], 2, opacity=200),
            layer(major, (0, 0, W, H), rgb_channels(major, black, W, H, LZ77), 1, visible=False),
            layer(major, (0, 0, W, H), [], 0, kind=3)]),
        canvas.rows())

    # 48-bit: 16-bit samples.
    cases["v8_rgb48_lz77"] = (
        header(major) + attributes(major, W, H, 48, LZ77) +
        layer_bank(major, [layer(major, (0, 0, W, H), rgb_channels(major, background, W, H, LZ77, bits=16), 1)]),
        whole(background))

    # Version 9: a thumbnail and the full-size composite, which is shown rather than the
    # (black) layers.
    major = 9
    thumbnail = composite_image(major, rgb_channels(major, black, 4, 3, RLE, COMPOSITE_BITMAP))
    full = composite_image(major, rgb_channels(major, background, W, H, RLE, COMPOSITE_BITMAP))
    cases["v9_composite_rle"] = (
        header(major) + attributes(major, W, H, 24, RLE, layers=2) +
        composite_bank(major, [(4, 3, 24, RLE, 1, thumbnail), (W, H, 24, RLE, 0, full)]) +
        layer_bank(major, [layer(major, (0, 0, W, H), rgb_channels(major, black, W, H, RLE), 1),
                           layer(major, (0, 0, W, H), rgb_channels(major, black, W, H, RLE), 1)]),
        whole(background))

    # A palette composite with its own colour table; the layers are ignored.
    count = len(COLOURS16)
    samples = [[index_of(x, y, count) for x in range(W)] for y in range(H)]
    own = palette(major, COLOURS16)
    composite = composite_image(major, [channel(major, samples, W, NONE, COMPOSITE_BITMAP, 0, 8)], own_palette=own)
    cases["v9_composite_pal8"] = (
        header(major) + attributes(major, W, H, 8, NONE) + palette(major, GREYS) +
        composite_bank(major, [(W, H, 8, NONE, 0, composite)]) +
        layer_bank(major, [layer(major, (0, 0, W, H), [channel(major, [[0] * W] * H, W, NONE, LAYER_IMAGE, 0)], 1)]),
        whole(lambda x, y: COLOURS16[index_of(x, y, count)]))

    # Version 10: the composite bank holds only a JPEG copy, so the layers are merged.
    major = 10
    jpeg = block(major, JPEG_BLOCK, chunk(u32(4) + u32(W * H * 3) + u16(COMPOSITE_BITMAP)) + b"\xff\xd8\xff\xd9")
    canvas = Canvas()
    canvas.draw(0, 0, W, H, background)
    canvas.draw(3, 2, 5, 4, foreground, 90)
    cases["v10_jpeg_composite_ignored"] = (
        header(major) + attributes(major, W, H, 24, LZ77, layers=2) +
        composite_bank(major, [(W, H, 24, JPEG, 0, jpeg)]) +
        layer_bank(major, [layer(major, (0, 0, W, H), rgb_channels(major, background, W, H, LZ77), 1),
                           layer(major, (3, 2, 8, 6), rgb_channels(major, foreground, 5, 4, LZ77), 1, opacity=90)]),
        canvas.rows())

    # A composite bank cut short: the layers are shown.
    black_composite = composite_image(major, rgb_channels(major, black, W, H, RLE, COMPOSITE_BITMAP))
    broken_bank = composite_bank(major, [(W, H, 24, RLE, 0, black_composite)])
    broken_bank = broken_bank[:-20]
    broken_bank = broken_bank[:6] + u32(len(broken_bank) - 10) + broken_bank[10:]
    cases["v10_broken_composite_bank"] = (
        header(major) + attributes(major, W, H, 24, RLE) + broken_bank +
        layer_bank(major, [layer(major, (0, 0, W, H), rgb_channels(major, background, W, H, RLE), 1)]),
        whole(background))

    # Version 12 (Paint Shop Pro X2 and later): chunks longer than the fields we know, and a
    # sub-block between a layer's info and its bitmap info.
    major = 12
    extension = block(major, 0x21, b"\x01\x02\x03\x04\x05\x06")
    cases["v12_rgb_rle_extensions"] = (
        header(major) + attributes(major, W, H, 24, RLE, expansion=b"\0" * 8) +
        layer_bank(major, [layer(major, (0, 0, W, H), rgb_channels(major, background, W, H, RLE), 1,
                                 before_bitmap=extension)]),
        whole(background))
    return cases


def crashers(valid_v3, valid_v8):
    out = {}
    out["truncated-header.psp"] = valid_v8[:20]
    out["corrupt-signature.psp"] = b"Paint Shop Pro Image Fil_" + valid_v8[25:]
    out["unsupported-version_2.psp"] = valid_v8[:32] + u16(2) + valid_v8[34:]
    out["truncated-layer_bank.psp"] = valid_v8[: len(valid_v8) - 50]
    out["truncated-v3_layer_bank.psp"] = valid_v3[: len(valid_v3) - 50]
    out["corrupt-first_block_not_attributes.psp"] = valid_v8[:36] + palette(8, GREYS) + valid_v8[36:]
    out["corrupt-block_magic.psp"] = valid_v8[:36] + b"~BX\0" + valid_v8[40:]
    major = 8
    samples = [[index_of(x, y, 16) for x in range(W)] for y in range(H)]
    out["corrupt-palette_missing.psp"] = (
        header(major) + attributes(major, W, H, 8, NONE) +
        layer_bank(major, [layer(major, (0, 0, W, H), [channel(major, samples, W, NONE, LAYER_IMAGE, 0)], 1)]))
    out["unsupported-depth_16.psp"] = header(major) + attributes(major, W, H, 16, NONE) + layer_bank(major, [])
    out["unsupported-compression_jpeg.psp"] = header(major) + attributes(major, W, H, 24, JPEG) + layer_bank(major, [])
    out["corrupt-zero_width.psp"] = header(major) + attributes(major, 0, H, 24, NONE) + layer_bank(major, [])
    out["toolarge-300000_square.psp"] = (header(major) + attributes(major, 300000, 300000, 24, NONE) +
                                         layer_bank(major, [layer(major, (0, 0, W, H),
                                                                  rgb_channels(major, background, W, H, NONE), 1)]))
    # A small file whose layer's mask would need gigabytes.
    huge_mask = [channel(major, [[0]], 1, LZ77, LAYER_TRANSPARENCY, 0)]
    out["toolarge-layer_mask.psp"] = (
        header(major) + attributes(major, W, H, 24, LZ77) +
        layer_bank(major, [layer(major, (0, 0, 100000, 100000), rgb_channels(major, background, 1, 1, LZ77) + huge_mask,
                                 2)]))
    # Run-length data that ends before the channel does.
    short = rgb_channels(major, background, W, H - 2, RLE)
    out["corrupt-rle_short.psp"] = (header(major) + attributes(major, W, H, 24, RLE) +
                                    layer_bank(major, [layer(major, (0, 0, W, H), short, 1)]))
    bad = [block(major, CHANNEL_BLOCK, chunk(u32(8) + u32(W * H) + u16(LAYER_IMAGE) + u16(c + 1)) +
                 b"\x78\x9c\xff\xff\xff\xff\xff\xff") for c in range(3)]
    out["corrupt-lz77_data.psp"] = (header(major) + attributes(major, W, H, 24, LZ77) +
                                    layer_bank(major, [layer(major, (0, 0, W, H), bad, 1)]))
    out["corrupt-uncompressed_short.psp"] = (
        header(major) + attributes(major, W, H, 24, NONE) +
        layer_bank(major, [layer(major, (0, 0, W, H), rgb_channels(major, background, W, H - 1, NONE), 1)]))
    out["corrupt-no_layer_bank.psp"] = header(major) + attributes(major, W, H, 24, NONE)
    out["unsupported-vector_layer_only.psp"] = (header(major) + attributes(major, W, H, 24, NONE) +
                                                layer_bank(major, [layer(major, (0, 0, W, H), [], 0, kind=3)]))
    return out


def main():
    for folder in (HERE, CRASHERS, FUZZ):
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(folder):
            if name.endswith((".psp", ".ppm")):
                os.remove(os.path.join(folder, name))
    cases = fixtures()
    for name, (data, rows) in cases.items():
        write(os.path.join(HERE, name + ".psp"), data)
        write(os.path.join(HERE, name + ".ppm"), ppm(rows))
    for name, data in crashers(cases["v3_two_layers_rle"][0], cases["v8_layers_lz77"][0]).items():
        write(os.path.join(CRASHERS, name), data)
    for folder in (HERE, CRASHERS):
        for name in sorted(os.listdir(folder)):
            if name.endswith(".psp"):
                with open(os.path.join(folder, name), "rb") as f:
                    write(os.path.join(FUZZ, name), f.read())


if __name__ == "__main__":
    main()
