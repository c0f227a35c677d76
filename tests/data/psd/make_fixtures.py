#!/usr/bin/env python3
"""Writes the Photoshop fixtures in tests/data/psd/ and the seed corpus fuzz/corpus/psd/.

    python3 tests/data/psd/make_fixtures.py      # from anywhere; rewrites everything

Every fixture x.psd (or x.pdd) comes with x.ppm, the picture as an independent decoder sees
it, which the tests compare with the prepared bitmap:
  - files ImageMagick writes (convert ... psd:x.psd, psb: for the large document form) have
    ImageMagick's decoding of the file as reference, with transparency composed over white
    (for the straight-alpha file, of the layer: ImageMagick's own reading of the merged image
    assumes Photoshop's matting);
  - variants no tool here writes (ZIP compression, 32-bit floats, duotone, Lab, Photoshop's
    merged transparency) are written byte by byte below, with the reference computed here
    from the source pixels.
crashers/STATUS-NAME.psd must fail with STATUS (corrupt, truncated, unsupported, toolarge).

Needs: imagemagick (convert). Pictures are 13x9 so that rows need padding.
"""
import os
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
FUZZ = os.path.join(ROOT, "fuzz", "corpus", "psd")
CRASHERS = os.path.join(HERE, "crashers")
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
W, H = 13, 9


def pixel(x, y):
    """Gradients, a flat block and both extremes of every channel."""
    r = (x * 255) // (W - 1)
    g = (y * 255) // (H - 1)
    b = (x * 37 + y * 91) % 256
    if 3 <= x < 7 and 2 <= y < 5:
        r, g, b = 250, 30, 40
    return r, g, b


def alpha(x, y):
    return min(255, (x * 255) // (W - 1) + (0 if y < H // 2 else 60))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def ppm(rows):
    return b"P6\n%d %d\n255\n" % (len(rows[0]) // 3, len(rows)) + b"".join(bytes(r) for r in rows)


def run(*args):
    subprocess.run(args, check=True)


def reference(picture, out_ppm, layer=0):
    """ImageMagick's decoding of one image of a file (0: the merged image), over white."""
    run(CONVERT, "%s[%d]" % (picture, layer), "-background", "white", "-alpha", "remove", "-depth", "8",
        "ppm:" + out_ppm)


# ---- Photoshop files written byte by byte ------------------------------------------------

def packbits(row):
    """PackBits as Photoshop writes it: runs of 3 or more repeated, the rest literally."""
    out = bytearray()
    i = 0
    while i < len(row):
        run_end = i
        while run_end < len(row) and run_end - i < 128 and row[run_end] == row[i]:
            run_end += 1
        if run_end - i >= 3:
            out += bytes([257 - (run_end - i), row[i]])
            i = run_end
            continue
        start = i
        while i < len(row) and i - start < 128:
            if i + 2 < len(row) and row[i] == row[i + 1] == row[i + 2]:
                break
            i += 1
        out += bytes([i - start - 1]) + bytes(row[start:i])
    return bytes(out)


def predict(row, depth):
    """ZIP with prediction: differences along the row (32-bit: of the row split in byte planes)."""
    if depth == 16:
        values = [row[i] << 8 | row[i + 1] for i in range(0, len(row), 2)]
        deltas = [values[0]] + [(values[i] - values[i - 1]) & 0xFFFF for i in range(1, len(values))]
        return b"".join(struct.pack(">H", d) for d in deltas)
    if depth == 32:
        n = len(row) // 4
        row = bytes(row[4 * x + b] for b in range(4) for x in range(n))
    return bytes([row[0]] + [(row[i] - row[i - 1]) & 0xFF for i in range(1, len(row))])


def image_data(planes, width, depth, compression, large=False):
    """The merged image section: planes is a list of channels, each a list of row bytes."""
    rows = [row for plane in planes for row in plane]
    if compression == 0:
        return struct.pack(">H", 0) + b"".join(rows)
    if compression == 1:
        packed = [packbits(row) for row in rows]
        counts = b"".join(struct.pack(">I" if large else ">H", len(p)) for p in packed)
        return struct.pack(">H", 1) + counts + b"".join(packed)
    if compression == 2:
        return struct.pack(">H", 2) + zlib.compress(b"".join(rows))
    return struct.pack(">H", 3) + zlib.compress(b"".join(predict(row, depth) for row in rows))


def resource(rid, data):
    data = bytes(data)
    return b"8BIM" + struct.pack(">HBBI", rid, 0, 0, len(data)) + data + (b"\0" if len(data) % 2 else b"")


def version_info(real_merged):
    def unicode(text):
        return struct.pack(">I", len(text)) + text.encode("utf-16-be")
    return resource(1057, struct.pack(">IB", 1, 1 if real_merged else 0) + unicode("Adobe Photoshop") +
                    unicode("Adobe Photoshop CS6") + struct.pack(">I", 1))


def layer_section(count, channels=None):
    """A layer and mask section. With channels (a list of (id, rows), id -1 for transparency)
    it holds one layer of the picture's size with those raw channels, else only the count; a
    negative count says that the merged image's first extra channel is its transparency."""
    if count is None:
        return struct.pack(">I", 0)
    records = b""
    pixels = b""
    if channels:
        data = [struct.pack(">H", 0) + b"".join(rows) for _, rows in channels]
        name = b"\x05Layer\0\0"  # a Pascal string padded to four bytes
        extra = struct.pack(">II", 0, 0) + name
        records = struct.pack(">iiiiH", 0, 0, H, W, len(channels))
        records += b"".join(struct.pack(">hI", cid, len(d)) for (cid, _), d in zip(channels, data))
        records += b"8BIMnorm" + bytes([255, 0, 0, 0]) + struct.pack(">I", len(extra)) + extra
        pixels = b"".join(data)
    info = struct.pack(">h", count) + records + pixels
    if len(info) % 2:
        info += b"\0"
    body = struct.pack(">I", len(info)) + info + struct.pack(">I", 0)
    return struct.pack(">I", len(body)) + body


def psd(planes, width, height, depth, mode, compression, colour_data=b"", resources=b"", layers=None,
        version=1, layer_channels=None):
    large = version == 2
    header = b"8BPS" + struct.pack(">H", version) + b"\0" * 6 + struct.pack(">HIIHH", len(planes), height, width,
                                                                            depth, mode)
    layer_part = layer_section(layers, layer_channels)
    if large:
        length = struct.unpack(">I", layer_part[:4])[0]
        layer_part = struct.pack(">Q", length) + layer_part[4:]
    return (header + struct.pack(">I", len(colour_data)) + colour_data + struct.pack(">I", len(resources)) +
            resources + layer_part + image_data(planes, width, depth, compression, large))


def channel_bytes(rows, compression):
    """One layer channel: its compression, then its rows (PackBits with their own row counts)."""
    if compression == 0:
        return struct.pack(">H", 0) + b"".join(rows)
    if compression == 1:
        packed = [packbits(r) for r in rows]
        return struct.pack(">H", 1) + b"".join(struct.pack(">H", len(p)) for p in packed) + b"".join(packed)
    return struct.pack(">H", 2) + zlib.compress(b"".join(rows))


def layer_record(rect, channels, blend=b"norm", opacity=255, flags=0, mask=None, blocks=b""):
    """rect is (top, left, bottom, right); channels (id, channel bytes); mask (rect, default)."""
    record = struct.pack(">iiiiH", *rect, len(channels))
    record += b"".join(struct.pack(">hI", cid, len(data)) for cid, data in channels)
    mask_data = b"" if mask is None else struct.pack(">iiiiBBH", *mask[0], mask[1], 0, 0)
    extra = struct.pack(">I", len(mask_data)) + mask_data + struct.pack(">I", 0) + b"\x01L\0\0" + blocks
    record += b"8BIM" + blend + bytes([opacity, 0, flags, 0]) + struct.pack(">I", len(extra)) + extra
    return record, b"".join(data for _, data in channels)


def divider(kind):
    """A group's record (1: open, 2: closed) or the marker of its end (3)."""
    return b"8BIMlsct" + struct.pack(">II", 4, kind)


def layer_info(layers):
    records = [layer_record(*layer[:2], **layer[2]) for layer in layers]
    info = struct.pack(">h", len(layers)) + b"".join(r for r, _ in records) + b"".join(d for _, d in records)
    return info + (b"\0" if len(info) % 2 else b"")


def sample_bytes(value8, depth):
    """An 8-bit value at the given depth; 32-bit as a float of value / 255."""
    if depth == 8:
        return bytes([value8])
    if depth == 16:
        return struct.pack(">H", value8 * 257)
    return struct.pack(">f", value8 / 255.0)


def plane(values, depth):
    """values[y][x] as rows at the given depth."""
    return [b"".join(sample_bytes(v, depth) for v in row) for row in values]


def channel(index):
    return [[pixel(x, y)[index] for x in range(W)] for y in range(H)]


def grey_values():
    return [[(pixel(x, y)[0] * 3 + pixel(x, y)[1] * 5 + pixel(x, y)[2] * 2) // 10 for x in range(W)]
            for y in range(H)]


def rgb_rows(f):
    return [[c for x in range(W) for c in f(x, y)] for y in range(H)]


def lab_to_srgb(l8, a8, b8):
    def inverse_f(t):
        return t ** 3 if t > 6 / 29 else 3 * (6 / 29) ** 2 * (t - 4 / 29)

    def encode(v):
        v = min(1.0, max(0.0, v))
        return round(255 * (12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055))

    fy = (l8 * 100 / 255 + 16) / 116
    x = 0.96422 * inverse_f(fy + (a8 - 128) / 500)
    y = inverse_f(fy)
    z = 0.82521 * inverse_f(fy - (b8 - 128) / 200)
    return (encode(3.1338561 * x - 1.6168667 * y - 0.4906146 * z),
            encode(-0.9787684 * x + 1.9161415 * y + 0.0334540 * z),
            encode(0.0719453 * x - 0.2289914 * y + 1.4052427 * z))


def over_white(c, a):
    return (c * a + 255 * (255 - a) + 127) // 255


def handmade():
    red, green, blue = (channel(i) for i in range(3))
    source = rgb_rows(pixel)
    cases = {}
    for depth, compression, name in [(8, 2, "rgb8_zip"), (8, 3, "rgb8_zip_predicted"),
                                     (16, 3, "rgb16_zip_predicted"), (32, 0, "rgb32_raw"),
                                     (32, 1, "rgb32_packbits"), (32, 3, "rgb32_zip_predicted")]:
        planes = [plane(c, depth) for c in (red, green, blue)]
        cases[name] = (psd(planes, W, H, depth, 3, compression), source)

    # Indexed: the table is 256 reds, 256 greens, 256 blues; indexes past the colours used
    # are black.
    colours = sorted(set(pixel(x, y) for y in range(H) for x in range(W)))
    table = bytes(c[i] for i in range(3) for c in colours + [(0, 0, 0)] * (256 - len(colours)))
    indexes = [[colours.index(pixel(x, y)) for x in range(W)] for y in range(H)]
    cases["indexed_packbits"] = (psd([plane(indexes, 8)], W, H, 8, 2, 1, colour_data=table), source)
    # The transparency index resource: pixels of that index show the white behind them.
    hidden = colours.index(pixel(5, 3))
    cases["indexed_transparent_index"] = (
        psd([plane(indexes, 8)], W, H, 8, 2, 0, colour_data=table, resources=resource(1047, struct.pack(">H", hidden))),
        rgb_rows(lambda x, y: (255, 255, 255) if pixel(x, y) == colours[hidden] else pixel(x, y)))

    # One zlib stream per channel, one after another.
    per_channel = b"".join(zlib.compress(b"".join(plane(c, 8))) for c in (red, green, blue))
    zip_header = psd([plane(c, 8) for c in (red, green, blue)], W, H, 8, 3, 0)[:-3 * W * H - 2]
    cases["rgb8_zip_per_channel"] = (zip_header + struct.pack(">H", 2) + per_channel, source)

    # Lab: L from 0..255 to 0..100, a and b centred on 128, relative to D50 like the colour
    # profiles' connection space, so shown through the Bradford-adapted sRGB matrix.
    lab = [[[(x * 255) // (W - 1) for x in range(W)] for y in range(H)],
           [[64 + (y * 127) // (H - 1) for x in range(W)] for y in range(H)],
           [[200 - (x * 9 + y * 5) % 140 for x in range(W)] for y in range(H)]]
    lab_rgb = [[c for x in range(W) for c in lab_to_srgb(lab[0][y][x], lab[1][y][x], lab[2][y][x])]
               for y in range(H)]
    cases["lab8"] = (psd([plane(c, 8) for c in lab], W, H, 8, 9, 0), lab_rgb)

    grey = grey_values()
    grey_rgb = [[v for x in range(W) for v in (grey[y][x],) * 3] for y in range(H)]
    cases["grey32_raw"] = (psd([plane(grey, 32)], W, H, 32, 1, 0), grey_rgb)
    # Duotone: the first channel is the picture in grey; the mode data describes the inks.
    cases["duotone8"] = (psd([plane(grey, 8)], W, H, 8, 8, 1, colour_data=b"\0\x01" + b"\x55" * 30), grey_rgb)

    # Floats outside 0..1 are clamped.
    wide = [[(x - 3) / 6.0 for x in range(W)] for y in range(H)]
    wide_plane = [b"".join(struct.pack(">f", v) for v in row) for row in wide]
    clamped = [[int(min(1.0, max(0.0, v)) * 255 + 0.5) for v in row] for row in wide]
    cases["grey32_out_of_range"] = (psd([wide_plane], W, H, 32, 1, 0),
                                    [[v for x in range(W) for v in (clamped[y][x],) * 3] for y in range(H)])

    # Photoshop's merged transparency: colours already composed over white, the alpha after them.
    a = [[alpha(x, y) for x in range(W)] for y in range(H)]
    matted = [[[over_white(pixel(x, y)[i], a[y][x]) for x in range(W)] for y in range(H)] for i in range(3)]
    matted_rgb = [[matted[i][y][x] for x in range(W) for i in range(3)] for y in range(H)]
    straight_layer = [(0, plane(red, 8)), (1, plane(green, 8)), (2, plane(blue, 8)), (-1, plane(a, 8))]
    cases["rgb8_matted_alpha"] = (psd([plane(m, 8) for m in matted] + [plane(a, 8)], W, H, 8, 3, 1, layers=-1,
                                      layer_channels=straight_layer), matted_rgb)
    # A fourth channel without a negative layer count is a saved selection, not transparency.
    opaque_layer = [(0, plane(red, 8)), (1, plane(green, 8)), (2, plane(blue, 8))]
    cases["rgb8_saved_selection"] = (psd([plane(c, 8) for c in (red, green, blue)] + [plane(a, 8)], W, H, 8, 3, 1,
                                         layers=1, layer_channels=opaque_layer), source)
    # Large document (version 2): 32-bit PackBits counts.
    cases["psb_rgb8_packbits"] = (psd([plane(c, 8) for c in (red, green, blue)], W, H, 8, 3, 1, version=2), source)
    # An explicit statement that the merged image is real.
    cases["rgb8_version_info"] = (psd([plane(c, 8) for c in (red, green, blue)], W, H, 8, 3, 1,
                                      resources=version_info(True)), source)
    # Dozens of saved selections beside the colour, more than the 56 channels the format's
    # description allows: only the colour is shown.
    selections = [plane([[(x * k + y) % 256 for x in range(W)] for y in range(H)], 8) for k in range(60)]
    cases["rgb8_60_selections"] = (psd([plane(c, 8) for c in (red, green, blue)] + selections, W, H, 8, 3, 1),
                                   source)
    # One ink, as a grey document made multichannel: shown as grey (ImageMagick refuses
    # multichannel documents of fewer than three channels).
    cases["multichannel8_1_ink"] = (psd([plane(grey, 8)], W, H, 8, 7, 1), grey_rgb)
    cases.update(layered())
    return cases


def layered():
    """Documents saved without a real merged image: a background, a layer reaching past the
    edge with transparency and opacity, a layer in a hidden group, a masked layer in a
    half-opaque group, a hidden layer; as 8-bit layer info and as a 16-bit Lr16 block."""
    def fore(x, y):
        return (200, (x * 40) % 256, 255 - y * 20)

    def masked_colour(x, y):
        return ((x * 30) % 256, 255 - y * 20, 128)

    def layer_alpha(x, y):
        return min(255, x * 50 + y * 10)

    def mask_value(x, y):
        return (x * 60 + y * 20) % 256

    def rows(f, index, width, height, depth):
        return plane([[f(x, y)[index] for x in range(width)] for y in range(height)], depth)

    def grey_rows(f, width, height, depth):
        return plane([[f(x, y) for x in range(width)] for y in range(height)], depth)

    def layers(depth):
        empty = [(i, struct.pack(">H", 0)) for i in (-1, 0, 1, 2)]
        black = lambda x, y: (0, 0, 0)
        return [
            ((0, 0, H, W), [(i, channel_bytes(rows(pixel, i, W, H, depth), 0)) for i in range(3)], {}),
            ((2, 9, 7, 15), [(i, channel_bytes(rows(fore, i, 6, 5, depth), 1)) for i in range(3)] +
             [(-1, channel_bytes(grey_rows(layer_alpha, 6, 5, depth), 1))], {"opacity": 200}),
            ((0, 0, 0, 0), empty, {"blocks": divider(3)}),
            ((0, 0, H, W), [(i, channel_bytes(rows(black, i, W, H, depth), 1)) for i in range(3)], {}),
            ((0, 0, 0, 0), empty, {"blocks": divider(1), "flags": 2, "blend": b"pass"}),
            ((0, 0, 0, 0), empty, {"blocks": divider(3)}),
            ((1, 1, 8, 8), [(i, channel_bytes(rows(masked_colour, i, 7, 7, depth), 2)) for i in range(3)] +
             [(-2, channel_bytes(grey_rows(mask_value, 4, 4, depth), 2))], {"mask": ((2, 3, 6, 7), 255)}),
            ((0, 0, 0, 0), empty, {"blocks": divider(1), "opacity": 128, "blend": b"pass"}),
            ((0, 0, H, W), [(i, channel_bytes(rows(black, i, W, H, depth), 0)) for i in range(3)], {"flags": 2}),
        ]

    canvas = [[list(pixel(x, y)) for x in range(W)] for y in range(H)]

    def draw(left, top, width, height, colour, opacity, alpha=None, mask=None):
        for y in range(height):
            for x in range(width):
                cx, cy = left + x, top + y
                if 0 <= cx < W and 0 <= cy < H:
                    a = opacity
                    if alpha:
                        a = (a * alpha(x, y) + 127) // 255
                    if mask:
                        a = (a * mask(cx, cy) + 127) // 255
                    for i in range(3):
                        canvas[cy][cx][i] = (colour(x, y)[i] * a + canvas[cy][cx][i] * (255 - a) + 127) // 255

    def mask_at(cx, cy):
        return mask_value(cx - 3, cy - 2) if 3 <= cx < 7 and 2 <= cy < 6 else 255

    draw(9, 2, 6, 5, fore, 200, alpha=layer_alpha)
    draw(1, 1, 7, 7, masked_colour, (255 * 128 + 127) // 255, mask=mask_at)
    expected = [[c for p in row for c in p] for row in canvas]

    no_merged = version_info(False)
    blank8 = [plane([[255] * W] * H, 8)] * 3
    blank16 = [plane([[255] * W] * H, 16)] * 3
    lr16 = b"8BIMLr16" + struct.pack(">I", len(layer_info(layers(16)))) + layer_info(layers(16))
    section16 = struct.pack(">II", 0, 0) + lr16
    info8 = layer_info(layers(8))
    section8 = struct.pack(">I", len(info8)) + info8 + struct.pack(">I", 0)
    cases = {}
    for name, depth, section, blank in (("layers8_groups_masks", 8, section8, blank8),
                                        ("layers16_groups_masks", 16, section16, blank16)):
        data = psd(blank, W, H, depth, 3, 0, resources=no_merged)
        header_end = 26 + 4 + 4 + len(no_merged)
        image = data[header_end + 4:]  # past the empty layer section
        cases[name] = (data[:header_end] + struct.pack(">I", len(section)) + section + image, expected)
    return cases


# ---- files ImageMagick writes ------------------------------------------------------------

def imagemagick(work):
    source = os.path.join(work, "source.ppm")
    write(source, ppm(rgb_rows(pixel)))
    with_alpha = os.path.join(work, "alpha.png")
    alpha_pgm = os.path.join(work, "alpha.pgm")
    write(alpha_pgm, b"P5\n%d %d\n255\n" % (W, H) + bytes(alpha(x, y) for y in range(H) for x in range(W)))
    run(CONVERT, source, alpha_pgm, "-alpha", "off", "-compose", "CopyOpacity", "-composite", with_alpha)
    cases = [
        ("rgb8_raw.psd", source, ["-depth", "8", "-compress", "None"], "psd", 0),
        ("rgb8_packbits.psd", source, ["-depth", "8", "-compress", "RLE"], "psd", 0),
        ("rgb8_packbits.pdd", source, ["-depth", "8", "-compress", "RLE"], "psd", 0),
        ("rgb16_packbits.psd", source, ["-depth", "16", "-compress", "RLE"], "psd", 0),
        ("rgb16_raw.psd", source, ["-depth", "16", "-compress", "None"], "psd", 0),
        ("grey8.psd", source, ["-colorspace", "Gray", "-depth", "8"], "psd", 0),
        ("grey16.psd", source, ["-colorspace", "Gray", "-depth", "16"], "psd", 0),
        ("bitmap.psd", source, ["-colorspace", "Gray", "-threshold", "50%", "-type", "Bilevel", "-depth", "1"],
         "psd", 0),
        ("cmyk8.psd", source, ["-colorspace", "CMYK", "-depth", "8", "-compress", "None"], "psd", 0),
        ("cmyk16_packbits.psd", source, ["-colorspace", "CMYK", "-depth", "16", "-compress", "RLE"], "psd", 0),
        ("psb_rgb8_raw.psd", source, ["-depth", "8", "-compress", "None"], "psb", 0),
        # ImageMagick writes plain colours beside the merged alpha; its layer holds the same.
        ("rgba8_straight.psd", with_alpha, ["-depth", "8"], "psd", 1),
        ("grey_alpha8_straight.psd", with_alpha, ["-colorspace", "Gray", "-depth", "8"], "psd", 1),
    ]
    # ImageMagick 6 cannot read back its own indexed file: the reference is the palette picture
    # it wrote.
    indexed = os.path.join(HERE, "indexed.psd")
    run(CONVERT, source, "-type", "Palette", "-depth", "8", "psd:" + indexed)
    run(CONVERT, source, "-type", "Palette", "-depth", "8", "ppm:" + os.path.join(HERE, "indexed.ppm"))
    # Layers only: ImageMagick writes them with a merged image; we then mark that image as
    # not real (and blank it), as Photoshop does without "maximise compatibility", and
    # ImageMagick composes the layers itself.
    foreground = os.path.join(work, "foreground.png")
    run(CONVERT, "-size", "6x5", "xc:rgba(20,200,60,0.6)", foreground)
    layered_file = os.path.join(work, "layered.psd")
    run(CONVERT, source, "-page", "+0+0", source, "-page", "+9+2", foreground, "-depth", "8", "psd:" + layered_file)
    with open(layered_file, "rb") as f:
        write(os.path.join(HERE, "layers_no_merged_image.psd"), without_merged_image(f.read()))
    reference(os.path.join(HERE, "layers_no_merged_image.psd"), os.path.join(HERE, "layers_no_merged_image.ppm"))
    for name, src, options, coder, layer in cases:
        out = os.path.join(HERE, name)
        run(CONVERT, src, *options, "%s:%s" % (coder, out))
        reference(out, os.path.join(HERE, name.rsplit(".", 1)[0] + ".ppm"), layer)
    # Multichannel documents, which ImageMagick reads but does not write: its reading is the
    # reference (the first three inks as red, green and blue).
    for name, data in multichannel().items():
        out = os.path.join(HERE, name)
        write(out, data)
        reference(out, os.path.join(HERE, name.rsplit(".", 1)[0] + ".ppm"))


def multichannel():
    """The RGB PackBits file marked multichannel, as Photoshop leaves an RGB document made
    multichannel; and five 16-bit inks, raw."""
    with open(os.path.join(HERE, "rgb8_packbits.psd"), "rb") as f:
        rgb = f.read()
    inks = [plane(channel(i), 16) for i in range(3)] + [plane(grey_values(), 16), plane(channel(0), 16)]
    return {"multichannel8_packbits.psd": rgb[:24] + struct.pack(">H", 7) + rgb[26:],
            "multichannel16_5_inks.psd": psd(inks, W, H, 16, 7, 0)}


def without_merged_image(data):
    """An 8-bit RGB file with a version info resource saying its merged image is not real,
    and that image white."""
    at = 26 + 4 + struct.unpack(">I", data[26:30])[0]
    resources_length = struct.unpack(">I", data[at:at + 4])[0]
    resources = data[at + 4:at + 4 + resources_length] + version_info(False)
    rest = data[at + 4 + resources_length:]
    layers = rest[:4 + struct.unpack(">I", rest[:4])[0]]
    blank = struct.pack(">H", 0) + b"\xff" * (W * H * 3)
    return data[:at] + struct.pack(">I", len(resources)) + resources + layers + blank


def crashers(valid):
    """Broken and unsupported files, from one valid PackBits file."""
    out = {}
    out["truncated-header.psd"] = valid[:20]
    out["truncated-in_rows.psd"] = valid[: len(valid) - 30]
    out["corrupt-signature.psd"] = b"8BPX" + valid[4:]
    out["unsupported-version_3.psd"] = valid[:4] + struct.pack(">H", 3) + valid[6:]
    out["corrupt-no_channels.psd"] = valid[:12] + struct.pack(">H", 0) + valid[14:]
    out["corrupt-zero_width.psd"] = valid[:18] + struct.pack(">I", 0) + valid[22:]
    out["corrupt-depth_12.psd"] = valid[:22] + struct.pack(">H", 12) + valid[24:]
    out["unsupported-mode_5.psd"] = valid[:24] + struct.pack(">H", 5) + valid[26:]
    out["corrupt-multichannel_1_bit.psd"] = valid[:22] + struct.pack(">HH", 1, 7) + valid[26:]
    out["corrupt-bitmap_8_bit.psd"] = valid[:24] + struct.pack(">H", 0) + valid[26:]
    out["corrupt-indexed_without_table.psd"] = valid[:24] + struct.pack(">H", 2) + valid[26:]
    out["toolarge-300000_square.psd"] = valid[:14] + struct.pack(">II", 300000, 300000) + valid[22:]
    red = plane(channel(0), 8)
    planes = [red, red, red]
    # Rows that unpack short of the row's width.
    broken = bytearray(psd(planes, W, H, 8, 3, 1))
    counts_at = len(broken) - sum(len(packbits(r)) for p in planes for r in p) - 2 * 3 * H
    first = struct.unpack(">H", broken[counts_at:counts_at + 2])[0]
    broken[counts_at:counts_at + 2] = struct.pack(">H", first - 2)
    out["corrupt-packbits_short_row.psd"] = bytes(broken)
    out["unsupported-compression_4.psd"] = psd(planes, W, H, 8, 3, 0)[:-2 - 3 * W * H] + struct.pack(">H", 4) + \
        b"\0" * (3 * W * H)
    zipped = psd(planes, W, H, 8, 3, 2)
    out["truncated-zip.psd"] = zipped[:-10]
    # A zlib header, then a deflate block of the reserved type 3.
    stream_at = len(zipped) - len(zlib.compress(b"".join(row for p in planes for row in p)))
    out["corrupt-zip_data.psd"] = zipped[:stream_at] + b"\x78\x9c\xff\xff\xff\xff" + zipped[stream_at + 6:]
    out["unsupported-no_merged_data.psd"] = psd(planes, W, H, 8, 3, 1, resources=version_info(False))
    multiply = layer_info([((0, 0, H, W), [(i, channel_bytes(red, 0)) for i in range(3)], {"blend": b"mul "})])
    out["unsupported-layers_multiply.psd"] = without_merged_image(
        psd(planes, W, H, 8, 3, 0)[:34] + struct.pack(">I", len(multiply) + 8) + struct.pack(">I", len(multiply)) +
        multiply + struct.pack(">I", 0) + psd(planes, W, H, 8, 3, 0)[38:])
    out["truncated-layer_section.psd"] = psd(planes, W, H, 8, 3, 1)[:26 + 8] + struct.pack(">I", 1 << 30) + b"\0" * 8
    return out


def main():
    os.makedirs(CRASHERS, exist_ok=True)
    os.makedirs(FUZZ, exist_ok=True)
    for folder in (HERE, CRASHERS, FUZZ):
        for name in os.listdir(folder):
            if name.endswith((".psd", ".pdd", ".ppm")):
                os.remove(os.path.join(folder, name))
    with tempfile.TemporaryDirectory() as work:
        imagemagick(work)
    for name, (data, rows) in handmade().items():
        write(os.path.join(HERE, name + ".psd"), data)
        write(os.path.join(HERE, name + ".ppm"), ppm(rows))
    with open(os.path.join(HERE, "rgb8_packbits.psd"), "rb") as f:
        valid = f.read()
    for name, data in crashers(valid).items():
        write(os.path.join(CRASHERS, name), data)
    # The seed corpus: every fixture and crasher.
    for folder in (HERE, CRASHERS):
        for name in sorted(os.listdir(folder)):
            if name.endswith((".psd", ".pdd")):
                with open(os.path.join(folder, name), "rb") as f:
                    write(os.path.join(FUZZ, name), f.read())


if __name__ == "__main__":
    main()
