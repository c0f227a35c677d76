#!/usr/bin/env python3
"""Writes the TGA fixtures in this folder, their expected pictures in expected/ and the files
in crashers/.

Each fixture x.tga has expected/x.ppm, the picture it shows (transparency composed over white):
- for files with 5-bit channels, netpbm's decoding (NETPBM below);
- for other files ImageMagick reads as we mean them, ImageMagick's own decoding
  (convert x.tga -auto-orient -background white -alpha remove -depth 8 expected/x.ppm; it
  keeps a TGA file's origin as a property until told to apply it), checked here against the
  picture the file was made from;
- for the rest (HAND below, with the reason), the picture the file was written from, computed
  here from the same drawing.
Files come from ImageMagick's convert and netpbm's pamtotga where those write the variant, and
are written byte by byte here where no tool does (15- and 16-bit pixels, 15-bit map entries
starting at an index other than 0, the four origins, packets that run across row ends, the
extension area's attribute type, 16-bit grey).

Run from anywhere: python3 tests/data/tga/make_fixtures.py
Needs: imagemagick, netpbm.
"""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
W, H = 37, 23  # odd sizes: rows need padding in the bitmap, packets cross row ends

# Fixtures whose expected picture is netpbm's (tgatoppm x.tga | pamdepth 255): ImageMagick
# truncates 5-bit channels to 8 bits (3 becomes 24), netpbm rounds them (25) as we do.
NETPBM = {"rgb15.tga", "map15_pamtotga.tga", "map15_first_index.tga"}

# Fixtures whose expected picture is computed here, with the reason no peer is used.
HAND = {
    "rgb16_rle.tga": "5-bit channels and the attribute bit: ImageMagick truncates, netpbm ignores the bit",
    "rgb16_no_attribute.tga": "every attribute bit 0 means no alpha; ImageMagick shows a white page",
    "rgba32_zero_alpha.tga": "alpha 0 everywhere means no alpha; ImageMagick shows a white page",
    "rgba32_premultiplied.tga": "the extension area says the alpha is premultiplied; ImageMagick takes it as straight",
    "grey16_alpha.tga": "ImageMagick misreads 16-bit grey",
    "map_index_outside.tga": "indexes outside the colour map are black; ImageMagick takes entry 0",
}


def pixel(x, y):
    """A picture with gradients, hard edges and flat areas (flat areas make long runs)."""
    r = (x * 255) // (W - 1)
    g = (y * 255) // (H - 1)
    b = 255 - (x + y) * 4 % 256
    if 10 <= x < 20 and 5 <= y < 15:
        r, g, b = 250, 30, 40
    if y >= 18:
        r, g, b = 20, 120, 200  # the last rows are flat: runs cross row ends
    return r, g, b


def alpha(x, y):
    return min(255, (x * 255) // (W - 1) + (0 if y < H // 2 else 60))


def index(x, y):
    """A 16-colour picture of stripes and blocks."""
    return (x // 3 + (y // 4) * 5) % 16


PALETTE = [(i * 16, 255 - i * 15, (i * 97) % 256) for i in range(16)]


def over_white(c, a):
    return (c * a + 255 * (255 - a) + 127) // 255


def five(v):
    return (v * 255 + 15) // 31


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def ppm(rows):
    return b"P6\n%d %d\n255\n" % (len(rows[0]) // 3, len(rows)) + b"".join(bytes(r) for r in rows)


def picture(colour):
    """Rows of R, G, B bytes, top first, from colour(x, y)."""
    return [[c for x in range(W) for c in colour(x, y)] for y in range(H)]


def header(image_type, depth, descriptor, width=W, height=H, id_field=b"", cmap=None):
    """cmap: (first index, entry bits, entry bytes)"""
    if cmap is None:
        spec = bytes([len(id_field), 0, image_type]) + bytes(5)
    else:
        first, bits, entries = cmap
        count = len(entries) // ((bits + 7) // 8)
        spec = bytes([len(id_field), 1, image_type]) + struct.pack("<HHB", first, count, bits)
    return spec + struct.pack("<HHHHBB", 0, 0, width, height, depth, descriptor) + id_field + (
        cmap[2] if cmap else b"")


def stored_rows(values, descriptor):
    """values[y][x] (top first) in the order the descriptor's origin bits store them."""
    rows = [list(r) for r in values]
    if descriptor & 0x10:
        rows = [r[::-1] for r in rows]
    if not descriptor & 0x20:
        rows = rows[::-1]
    return [p for r in rows for p in r]


def packets(pixels):
    """Run-length packets over the whole picture as one stream, so that packets run on from
    one row into the next."""
    out = bytearray()
    i = 0
    while i < len(pixels):
        j = i + 1
        while j < len(pixels) and j - i < 128 and pixels[j] == pixels[i]:
            j += 1
        if j - i >= 2:
            out.append(0x80 | (j - i - 1))
            out += pixels[i]
            i = j
            continue
        j = i + 1
        while j < len(pixels) and j - i < 128 and not (j + 1 < len(pixels) and pixels[j] == pixels[j + 1]):
            j += 1
        out.append(j - i - 1)
        out += b"".join(pixels[i:j])
        i = j
    return bytes(out)


def footer(data, attribute_type):
    """A TGA 2.0 extension area with the given attribute type, and the footer pointing at it."""
    area = bytearray(495)
    struct.pack_into("<H", area, 0, 495)
    area[494] = attribute_type
    return data + bytes(area) + struct.pack("<II", len(data), 0) + b"TRUEVISION-XFILE.\0"


def bgr(c):
    return bytes([c[2], c[1], c[0]])


def rgb16(c, attribute=1):
    r, g, b = (v >> 3 for v in c)
    return struct.pack("<H", attribute << 15 | r << 10 | g << 5 | b)


def quantised(c):
    """The colour a 5-bit channel shows, cut to 5 bits as rgb16 does."""
    return tuple(five(v >> 3) for v in c)


def rounded_to_five_bits(c):
    """The colour a 5-bit channel shows, rounded to 5 bits as pamtotga does."""
    return tuple(five((v * 31 + 127) // 255) for v in c)


def peer(name, tmp):
    if name in NETPBM:
        decoded = subprocess.run(["tgatoppm", os.path.join(HERE, name)], capture_output=True, check=True).stdout
        data = subprocess.run(["pamdepth", "255"], input=decoded, capture_output=True, check=True).stdout
        fields = data.split(maxsplit=4)
        return b"P6\n%d %d\n255\n" % (int(fields[1]), int(fields[2])) + fields[4]
    out = os.path.join(tmp, name + ".ppm")
    subprocess.run([CONVERT, os.path.join(HERE, name), "-auto-orient", "-background", "white", "-alpha", "remove", "-strip",
                    "-depth", "8", out], check=True)
    with open(out, "rb") as f:
        return f.read()


def fixture(name, data, expected_rows, tmp):
    write(os.path.join(HERE, name), data)
    finish(name, expected_rows, tmp)


def finish(name, expected_rows, tmp):
    """expected/name.ppm: ImageMagick's decoding, which must agree with the drawing, or the
    drawing itself for the files in HAND."""
    want = ppm(expected_rows)
    if name not in HAND:
        got = peer(name, tmp)
        # Composing alpha over white may round one step apart.
        if len(got) != len(want) or max(abs(a - b) for a, b in zip(got, want)) > 1:
            raise SystemExit("ImageMagick reads %s differently from the drawing" % name)
        want = got
    write(os.path.join(HERE, "expected", os.path.splitext(name)[0] + ".ppm"), want)


def main():
    os.makedirs(os.path.join(HERE, "expected"), exist_ok=True)
    os.makedirs(os.path.join(HERE, "crashers"), exist_ok=True)
    rgb = picture(pixel)
    rgba_values = [[(pixel(x, y), alpha(x, y)) for x in range(W)] for y in range(H)]
    composed = picture(lambda x, y: tuple(over_white(c, alpha(x, y)) for c in pixel(x, y)))
    grey_rows = [[v for x in range(W) for v in [(x * 7 + y * 5) % 256] * 3] for y in range(H)]
    indexed = picture(lambda x, y: PALETTE[index(x, y)])

    with tempfile.TemporaryDirectory() as tmp:
        # ---- written by ImageMagick and netpbm -------------------------------------------
        source = os.path.join(tmp, "rgb.ppm")
        write(source, ppm(rgb))
        source_rgba = os.path.join(tmp, "rgba.pam")
        write(source_rgba, b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (W, H)
              + bytes(v for row in rgba_values for c, a in row for v in (*c, a)))
        source_grey = os.path.join(tmp, "grey.pgm")
        write(source_grey, b"P5\n%d %d\n255\n" % (W, H) + bytes(v for row in grey_rows for v in row[::3]))
        source_indexed = os.path.join(tmp, "indexed.ppm")
        write(source_indexed, ppm(indexed))

        # ImageMagick 6 writes its rows top first; only with -orient TopLeft does the
        # descriptor say so (without it the file claims the bottom row comes first).
        def convert(name, src, *options):
            subprocess.run([CONVERT, src, "-orient", "TopLeft", *options, os.path.join(HERE, name)], check=True)

        convert("rgb24.tga", source, "-compress", "None")
        finish("rgb24.tga", rgb, tmp)
        convert("rgb24_rle.tga", source, "-compress", "RLE")
        finish("rgb24_rle.tga", rgb, tmp)
        convert("rgba32.tga", source_rgba, "-compress", "None")
        finish("rgba32.tga", composed, tmp)
        convert("rgba32_rle.tga", source_rgba, "-compress", "RLE")
        finish("rgba32_rle.tga", composed, tmp)
        convert("grey8.tga", source_grey, "-compress", "None")
        finish("grey8.tga", grey_rows, tmp)
        convert("grey8_rle.tga", source_grey, "-compress", "RLE")
        finish("grey8_rle.tga", grey_rows, tmp)
        convert("map24.tga", source_indexed, "-type", "Palette", "-compress", "None")
        finish("map24.tga", indexed, tmp)
        convert("map24_rle.tga", source_indexed, "-type", "Palette", "-compress", "RLE")
        finish("map24_rle.tga", indexed, tmp)
        # netpbm: an image ID field, RLE, 15-bit map entries, and 32-bit pixels whose
        # descriptor counts no alpha bits although the fourth byte is alpha.
        for name, src, options in (("map15_pamtotga.tga", source_indexed, ["-cmap16"]),
                                   ("rgba32_pamtotga.tga", source_rgba, []),
                                   ("grey8_pamtotga.tga", source_grey, [])):
            with open(os.path.join(HERE, name), "wb") as f:
                subprocess.run(["pamtotga", "-name", "fixture", *options, src], stdout=f, stderr=subprocess.DEVNULL,
                               check=True)
        finish("map15_pamtotga.tga", picture(lambda x, y: rounded_to_five_bits(PALETTE[index(x, y)])), tmp)
        finish("rgba32_pamtotga.tga", composed, tmp)
        finish("grey8_pamtotga.tga", grey_rows, tmp)

        # ---- written here -------------------------------------------------------------
        rgb_values = [[pixel(x, y) for x in range(W)] for y in range(H)]
        for name, descriptor in (("rgb24_top_left.tga", 0x20), ("rgb24_top_right.tga", 0x30),
                                 ("rgb24_bottom_right.tga", 0x10)):
            body = packets([bgr(c) for c in stored_rows(rgb_values, descriptor)])
            fixture(name, header(10, 24, descriptor) + body, rgb, tmp)

        q = picture(lambda x, y: quantised(pixel(x, y)))
        fixture("rgb15.tga", header(2, 15, 0x20) + b"".join(rgb16(c, 0) for c in stored_rows(rgb_values, 0x20)),
                q, tmp)
        # 16-bit with one attribute bit: clear where alpha is below half.
        attribute = [[1 if alpha(x, y) >= 128 else 0 for x in range(W)] for y in range(H)]
        values16 = [[rgb16(pixel(x, y), attribute[y][x]) for x in range(W)] for y in range(H)]
        fixture("rgb16_rle.tga", header(10, 16, 0x01) + packets(stored_rows(values16, 0x00)),
                picture(lambda x, y: quantised(pixel(x, y)) if attribute[y][x] else (255, 255, 255)), tmp)
        fixture("rgb16_no_attribute.tga",
                header(2, 16, 0x21) + b"".join(rgb16(c, 0) for c in stored_rows(rgb_values, 0x20)), q, tmp)

        # 8-bit indexes into 15-bit map entries that start at index 100; 32-bit entries with alpha.
        map15 = b"".join(rgb16(c, 0) for c in PALETTE)
        indexes = [[100 + index(x, y) for x in range(W)] for y in range(H)]
        fixture("map15_first_index.tga",
                header(9, 8, 0x20, cmap=(100, 15, map15)) + packets([bytes([i]) for i in stored_rows(indexes, 0x20)]),
                picture(lambda x, y: quantised(PALETTE[index(x, y)])), tmp)
        entry_alpha = [255 if i % 4 else 90 for i in range(16)]
        map32 = b"".join(bgr(c) + bytes([a]) for c, a in zip(PALETTE, entry_alpha))
        fixture("map32_alpha.tga",
                header(1, 8, 0x08, id_field=b"map with alpha", cmap=(0, 32, map32))
                + bytes(stored_rows([[index(x, y) for x in range(W)] for y in range(H)], 0x00)),
                picture(lambda x, y: tuple(over_white(c, entry_alpha[index(x, y)]) for c in PALETTE[index(x, y)])), tmp)
        # Indexes 16 and up fall outside a 16-entry map.
        outside = [[index(x, y) + (16 if (x + y) % 7 == 0 else 0) for x in range(W)] for y in range(H)]
        fixture("map_index_outside.tga",
                header(1, 8, 0x20, cmap=(0, 24, b"".join(bgr(c) for c in PALETTE))) + bytes(
                    stored_rows(outside, 0x20)),
                picture(lambda x, y: (0, 0, 0) if outside[y][x] >= 16 else PALETTE[outside[y][x]]), tmp)

        rgba_pixels = [[bgr(c) + bytes([a]) for c, a in row] for row in rgba_values]
        opaque_pixels = [[bgr(c) + b"\0" for c, a in row] for row in rgba_values]
        fixture("rgba32_zero_alpha.tga", header(10, 32, 0x28) + packets(stored_rows(opaque_pixels, 0x20)), rgb, tmp)
        # Attribute type 0 ("no alpha") is what many writers leave unfilled on pictures whose
        # alpha is real: the alpha is used, as ImageMagick does.
        fixture("rgba32_attribute_none.tga",
                footer(header(2, 32, 0x28) + b"".join(stored_rows(rgba_pixels, 0x20)), 0), composed, tmp)
        fixture("rgba32_attribute_alpha.tga",
                footer(header(2, 32, 0x28, id_field=b"id") + b"".join(stored_rows(rgba_pixels, 0x20)), 3), composed,
                tmp)
        premultiplied = [[bgr(tuple(v * a // 255 for v in c)) + bytes([a]) for c, a in row] for row in rgba_values]
        fixture("rgba32_premultiplied.tga",
                footer(header(2, 32, 0x28) + b"".join(stored_rows(premultiplied, 0x20)), 4),
                picture(lambda x, y: tuple(min(255, v * alpha(x, y) // 255 + 255 - alpha(x, y)) for v in pixel(x, y))),
                tmp)
        grey_alpha = [[bytes([(x * 7 + y * 5) % 256, alpha(x, y)]) for x in range(W)] for y in range(H)]
        fixture("grey16_alpha.tga", header(3, 16, 0x28) + b"".join(stored_rows(grey_alpha, 0x20)),
                [[over_white((x * 7 + y * 5) % 256, alpha(x, y)) for x in range(W) for _ in range(3)]
                 for y in range(H)], tmp)

    # ---- crashers: each must fail with the error its name begins with ---------------------
    small = header(2, 24, 0x20, width=4, height=2) + bytes(range(24))
    crashers = {
        "truncated-header.tga": small[:12],
        "truncated-raw.tga": small[:-1],
        "truncated-rle.tga": header(10, 24, 0x20, width=4, height=2) + bytes([0x83, 1, 2, 3, 0x02, 4, 5, 6]),
        "truncated-colour-map.tga": header(1, 8, 0x20, width=4, height=2, cmap=(0, 24, bytes(48)))[:40],
        "truncated-id-field.tga": bytes([200]) + small[1:18] + bytes(10),
        "corrupt-image-type.tga": header(5, 24, 0x20, width=4, height=2) + bytes(24),
        "corrupt-map-type.tga": bytes([0, 2]) + small[2:],
        "corrupt-depth.tga": header(2, 12, 0x20, width=4, height=2) + bytes(24),
        "corrupt-grey-depth.tga": header(3, 24, 0x20, width=4, height=2) + bytes(24),
        "corrupt-map-entry-bits.tga": header(1, 8, 0x20, width=4, height=2, cmap=(0, 8, bytes(2))) + bytes(8),
        "corrupt-mapped-without-map.tga": header(1, 8, 0x20, width=4, height=2) + bytes(8),
        "corrupt-zero-width.tga": header(2, 24, 0x20, width=0, height=2) + bytes(24),
        "unsupported-huffman.tga": header(32, 8, 0x20, width=4, height=2, cmap=(0, 24, bytes(6))) + bytes(8),
        "unsupported-interleaved.tga": header(2, 24, 0x60, width=4, height=2) + bytes(24),
        "unsupported-no-image.tga": header(0, 0, 0, width=4, height=2),
        "toolarge-65535x65535.tga": header(2, 24, 0x20, width=65535, height=65535) + bytes(64),
    }
    for name, data in crashers.items():
        write(os.path.join(HERE, "crashers", name), data)


if __name__ == "__main__":
    main()
