#!/usr/bin/env python3
"""Writes the JPEG, PNG, TIFF and EPS fixtures in jpeg/, png/, tiff/ and eps/.

Every fixture x.ext comes with x.ppm, the picture as an independent tool decodes it (djpeg for
JPEG, ImageMagick for the rest, with transparency composed over white), which the tests
compare pixel for pixel against the prepared bitmap. PNG files are written byte by byte here,
so that their chunks are exactly what each case needs; the other formats are made by cjpeg,
djpeg, ImageMagick's convert and tiffcp from a source picture drawn here.

Run from anywhere: python3 tests/data/make_library_fixtures.py
Needs: libjpeg-turbo-progs, imagemagick, libtiff-tools.
"""
import os
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
W, H = 37, 23  # odd sizes, so rows need padding in every depth


def pixel(x, y):
    """A picture with gradients, hard edges and a few flat areas."""
    r = (x * 255) // (W - 1)
    g = (y * 255) // (H - 1)
    b = 255 - (x + y) * 4 % 256
    if 10 <= x < 20 and 5 <= y < 15:
        r, g, b = 250, 30, 40
    if (x - 28) ** 2 + (y - 8) ** 2 < 20:
        r, g, b = 20, 20, 200
    return r, g, b


def alpha(x, y):
    return min(255, (x * 255) // (W - 1) + (0 if y < H // 2 else 60))


def run(*args):
    subprocess.run(args, check=True)


def red_square_wmf():
    """A placeable metafile, 37 x 23 pixels at 96 units an inch, filled red by one rectangle
    drawn with a red brush and no pen."""
    def record(function, *words):
        return struct.pack("<IH", 3 + len(words), function) + struct.pack("<%dh" % len(words), *words)
    records = (record(0x02FC, 0, 0x00FF, 0x0000, 0)  # CreateBrushIndirect: solid, RGB(255, 0, 0)
               + record(0x012D, 0)                    # SelectObject 0
               + record(0x012D, -0x7FF8)              # SelectObject: the stock NULL_PEN
               + record(0x041B, 23, 37, 0, 0)         # Rectangle: bottom, right, top, left
               + record(0x0000))                      # end of file
    words = (18 + len(records)) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, words, 1, 7, 0)
    placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 37, 23, 96, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", placeable[:20]):
        checksum ^= word
    return placeable + struct.pack("<H", checksum) + header + records


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def ppm(w, h, rgb_rows):
    return b"P6\n%d %d\n255\n" % (w, h) + b"".join(bytes(row) for row in rgb_rows)


def source_ppm(path):
    rows = [[c for x in range(W) for c in pixel(x, y)] for y in range(H)]
    write(path, ppm(W, H, rows))


# ---- PNG, written by hand ----------------------------------------------------------------

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def pack_row(samples, bits):
    if bits >= 8:
        width = bits // 8
        return b"".join(s.to_bytes(width, "big") for s in samples)
    out = bytearray()
    per = 8 // bits
    for i in range(0, len(samples), per):
        byte = 0
        group = samples[i:i + per]
        for j, s in enumerate(group):
            byte |= s << (8 - bits * (j + 1))
        out.append(byte)
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png(w, h, bits, color_type, pixels, extra=b"", interlaced=False):
    """pixels[y][x] is a tuple of samples."""
    def raw_rows(xs, ys):
        data = b""
        for y in ys:
            samples = [s for x in xs for s in pixels[y][x]]
            data += b"\0" + pack_row(samples, bits)
        return data

    if interlaced:
        raw = b""
        for x0, y0, dx, dy in ADAM7:
            xs = list(range(x0, w, dx))
            ys = list(range(y0, h, dy))
            if xs and ys:
                raw += raw_rows(xs, ys)
    else:
        raw = raw_rows(range(w), range(h))
    ihdr = struct.pack(">IIBBBBB", w, h, bits, color_type, 0, 0, 1 if interlaced else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def make_png(out):
    rgb = [[pixel(x, y) for x in range(W)] for y in range(H)]
    rgba = [[pixel(x, y) + (alpha(x, y),) for x in range(W)] for y in range(H)]
    grey = [[((pixel(x, y)[0] * 3 + pixel(x, y)[1] * 6 + pixel(x, y)[2]) // 10,) for x in range(W)] for y in range(H)]
    cases = {}
    cases["rgb"] = png(W, H, 8, 2, rgb)
    cases["rgb_interlaced"] = png(W, H, 8, 2, rgb, interlaced=True)
    cases["rgba"] = png(W, H, 8, 6, rgba)
    cases["rgba_interlaced"] = png(W, H, 8, 6, rgba, interlaced=True)
    cases["rgb16"] = png(W, H, 16, 2, [[tuple(min(65535, c * 257 + (x * 7) % 200) for c in p) for x, p in enumerate(r)] for r in rgb])
    cases["rgba16"] = png(W, H, 16, 6, [[tuple(c * 257 for c in p) for p in r] for r in rgba])
    cases["rgb_trns"] = png(W, H, 8, 2, rgb, chunk(b"tRNS", struct.pack(">HHH", 250, 30, 40)))
    cases["grey8"] = png(W, H, 8, 0, grey)
    cases["grey16"] = png(W, H, 16, 0, [[(min(65535, g[0] * 257 + x % 128),) for x, g in enumerate(r)] for r in grey])
    cases["grey4"] = png(W, H, 4, 0, [[(g[0] >> 4,) for g in r] for r in grey])
    cases["grey2"] = png(W, H, 2, 0, [[(g[0] >> 6,) for g in r] for r in grey])
    cases["grey1"] = png(W, H, 1, 0, [[(g[0] >> 7,) for g in r] for r in grey])
    cases["grey1_interlaced"] = png(W, H, 1, 0, [[(g[0] >> 7,) for g in r] for r in grey], interlaced=True)
    cases["grey4_trns"] = png(W, H, 4, 0, [[(g[0] >> 4,) for g in r] for r in grey], chunk(b"tRNS", struct.pack(">H", 7)))
    cases["grey16_trns"] = png(W, H, 16, 0, [[(g[0] * 257,) for g in r] for r in grey],
                               chunk(b"tRNS", struct.pack(">H", grey[0][0][0] * 257)))
    cases["grey_alpha"] = png(W, H, 8, 4, [[(g[0], alpha(x, y)) for x, g in enumerate(r)] for y, r in enumerate(grey)])
    cases["grey_alpha16"] = png(W, H, 16, 4,
                                [[(g[0] * 257, alpha(x, y) * 257) for x, g in enumerate(r)] for y, r in enumerate(grey)])
    # Palettes: 5 colours with partial transparency at 8 bits, 2 at 1 bit, 4 at 2 bits, 12 at 4 bits.
    colours = [(255, 0, 0), (0, 128, 0), (0, 0, 255), (200, 200, 0), (10, 10, 10), (0, 200, 200), (128, 0, 128),
               (250, 128, 114), (70, 70, 70), (150, 75, 0), (255, 255, 255), (0, 0, 0)]

    def indexed(count):
        return [[((x // 3 + y // 2) % count,) for x in range(W)] for y in range(H)]

    def plte(count):
        return chunk(b"PLTE", b"".join(bytes(c) for c in colours[:count]))

    cases["palette8_trns"] = png(W, H, 8, 3, indexed(5), plte(5) + chunk(b"tRNS", bytes([255, 128, 0, 64])))
    # A gAMA chunk must not change how alpha is composed: over white in the stored values, as
    # other programs do, not in linear light.
    cases["rgba_gamma"] = png(W, H, 8, 6, rgba, chunk(b"gAMA", struct.pack(">I", 45455)))
    cases["palette8_trns_gamma"] = png(W, H, 8, 3, indexed(5), chunk(b"gAMA", struct.pack(">I", 45455)) + plte(5)
                                       + chunk(b"tRNS", bytes([255, 128, 0, 64])))
    cases["palette8_interlaced"] = png(W, H, 8, 3, indexed(5), plte(5), interlaced=True)
    cases["palette4"] = png(W, H, 4, 3, indexed(12), plte(12))
    cases["palette2"] = png(W, H, 2, 3, indexed(4), plte(4) + chunk(b"tRNS", bytes([0])))
    cases["palette1"] = png(W, H, 1, 3, indexed(2), plte(2))
    for name, data in cases.items():
        path = os.path.join(out, name + ".png")
        write(path, data)
        reference(path)


def reference(path):
    """x.ppm beside x: the picture as ImageMagick decodes it, composed over white."""
    run(CONVERT, path + "[0]", "-background", "white", "-alpha", "remove", "-alpha", "off", "-auto-orient",
        "-depth", "8", "-type", "TrueColor", "ppm:" + os.path.splitext(path)[0] + ".ppm")


# ---- JPEG -------------------------------------------------------------------------------

def make_jpeg(out, src):
    def jpeg(name, *options):
        path = os.path.join(out, name + ".jpg")
        run("cjpeg", "-quality", "90", *options, "-outfile", path, src)
        run("djpeg", "-rgb", "-pnm", "-outfile", os.path.join(out, name + ".ppm"), path)

    jpeg("baseline")
    jpeg("progressive", "-progressive")
    # The same cut off in the middle of its sixth scan's data: drawn from the scans that are
    # there, as djpeg draws it (it warns of the early end, and exits with 2 for that).
    with open(os.path.join(out, "progressive.jpg"), "rb") as f:
        progressive = f.read()
    scans = [at for at in range(len(progressive)) if progressive.startswith(b"\xff\xda", at)]
    cut = os.path.join(out, "progressive_cut_short.jpg")
    write(cut, progressive[:(scans[5] + scans[6]) // 2])
    done = subprocess.run(["djpeg", "-rgb", "-pnm", "-outfile", os.path.join(out, "progressive_cut_short.ppm"), cut],
                          stderr=subprocess.DEVNULL)
    assert done.returncode == 2, "djpeg should draw it with a warning"
    jpeg("grayscale", "-grayscale")
    jpeg("sampling444", "-sample", "1x1")
    jpeg("restart", "-restart", "1")
    jpeg("arithmetic", "-arithmetic")
    # Three pixels wide: rows of 9 bytes of pixels and 3 of padding.
    narrow = os.path.join(out, "narrow.ppm.src")
    run(CONVERT, src, "-crop", "3x%d+0+0" % H, "+repage", "ppm:" + narrow)
    run("cjpeg", "-quality", "90", "-outfile", os.path.join(out, "narrow3.jpg"), narrow)
    run("djpeg", "-rgb", "-pnm", "-outfile", os.path.join(out, "narrow3.ppm"), os.path.join(out, "narrow3.jpg"))
    os.remove(narrow)
    # CMYK as Adobe writes it (inverted, with the Adobe marker); djpeg cannot write it as RGB.
    cmyk = os.path.join(out, "cmyk.jpg")
    run(CONVERT, src, "-colorspace", "CMYK", "-quality", "95", cmyk)
    reference(cmyk)


# ---- TIFF -------------------------------------------------------------------------------

def make_tiff(out, src, rgba_png):
    def tif(name, *options, source=src):
        path = os.path.join(out, name + ".tif")
        run(CONVERT, source, *options, path)
        reference(path)
        return path

    rgb = tif("rgb", "-compress", "None")
    bilevel = tif("bilevel", "-monochrome", "-type", "Bilevel", "-depth", "1", "-compress", "None")
    tif("g3", "-monochrome", "-compress", "Fax")
    tif("g4", "-monochrome", "-compress", "Group4")
    tif("grey8", "-colorspace", "Gray", "-depth", "8", "-compress", "None")
    tif("grey16", "-colorspace", "Gray", "-depth", "16", "-compress", "None")
    tif("rgb16", "-depth", "16", "-compress", "None")
    tif("palette", "-colors", "12", "-type", "Palette", "-compress", "None")
    tif("palette8", "-colors", "40", "-type", "Palette", "-compress", "LZW")
    tif("packbits", "-compress", "RLE")
    tif("jpeg_rgb", "-compress", "JPEG", "-quality", "95")
    tif("cmyk", "-colorspace", "CMYK", "-compress", "None")
    tif("rgba", "-compress", "LZW", source=rgba_png)
    tif("bottom_left", "-orient", "BottomLeft", "-compress", "None")
    tif("big_endian", "-endian", "MSB", "-compress", "None")
    for name, options in {"lzw": ["-c", "lzw:2"], "deflate": ["-c", "zip"], "tiled": ["-t", "-w", "16", "-l", "16"],
                          "strips3": ["-r", "3", "-c", "lzw"], "separate": ["-p", "separate"],
                          "jpeg_ycbcr": ["-c", "jpeg:95", "-r", "16"], "g3_2d": ["-c", "g3:2d"]}.items():
        path = os.path.join(out, name + ".tif")
        run("tiffcp", *options, bilevel if name.startswith("g3") else rgb, path)
        reference(path)


# ---- EPS --------------------------------------------------------------------------------

def make_eps(out, preview_tiff):
    postscript = (b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 37 23\n"
                  b"newpath 0 0 moveto 37 23 lineto stroke\nshowpage\n%%EOF\n")
    with open(preview_tiff, "rb") as f:
        tiff = f.read()

    def dos_eps(ps, wmf, tif):
        ps_at = 30
        wmf_at = ps_at + len(ps) if wmf else 0
        tif_at = ps_at + len(ps) + len(wmf) if tif else 0
        header = struct.pack("<4sIIIIIIH", b"\xc5\xd0\xd3\xc6", ps_at, len(ps), wmf_at, len(wmf), tif_at, len(tif), 0xFFFF)
        return header + ps + wmf + tif

    write(os.path.join(out, "tiff_preview.eps"), dos_eps(postscript, b"", tiff))
    base = os.path.splitext(preview_tiff)[0]
    with open(base + ".ppm", "rb") as f:
        write(os.path.join(out, "tiff_preview.ppm"), f.read())
    write(os.path.join(out, "plain_text.eps"), postscript)
    write(os.path.join(out, "wmf_preview_only.eps"), dos_eps(postscript, b"\xd7\xcd\xc6\x9a" + bytes(40), b""))
    write(os.path.join(out, "wmf_preview.eps"), dos_eps(postscript, red_square_wmf(), b""))


# ---- Crashers: files that must fail cleanly --------------------------------------------

def sof_patched(jpeg, width, height):
    """The JPEG with the frame header's width and height replaced."""
    data = bytearray(jpeg)
    i = 2
    while i + 4 <= len(data):
        marker = data[i + 1]
        length = int.from_bytes(data[i + 2:i + 4], "big")
        if marker in (0xC0, 0xC1, 0xC2):
            data[i + 5:i + 7] = height.to_bytes(2, "big")
            data[i + 7:i + 9] = width.to_bytes(2, "big")
            return bytes(data)
        i += 2 + length
    raise ValueError("no frame header")


def many_scans(progressive):
    """The progressive JPEG with its last scan repeated until it has over 150 scans: libjpeg
    decodes each repeat (warning about the progression) as a full pass over the picture."""
    last = progressive.rindex(b"\xff\xda")
    end = progressive.rindex(b"\xff\xd9")
    return progressive[:end] + progressive[last:end] * 150 + b"\xff\xd9"


def tiff_file(width, height, bps, spp, photometric, strip, compression=1, strip_offset=None, strip_count=None,
              big_endian=False):
    """A minimal one-strip TIFF, every field given (and free to lie)."""
    e = ">" if big_endian else "<"
    tags = [(256, 4, width), (257, 4, height), (258, 3, bps), (259, 3, compression), (262, 3, photometric),
            (273, 4, None), (277, 3, spp), (278, 4, height), (279, 4, len(strip) if strip_count is None else strip_count)]
    ifd_at = 8
    data_at = ifd_at + 2 + 12 * len(tags) + 4
    out = (b"MM\0*" if big_endian else b"II*\0") + struct.pack(e + "I", ifd_at) + struct.pack(e + "H", len(tags))
    for tag, kind, value in tags:
        if value is None:
            value = data_at if strip_offset is None else strip_offset
        if kind == 3:
            out += struct.pack(e + "HHIHH", tag, kind, 1, value, 0)
        else:
            out += struct.pack(e + "HHII", tag, kind, 1, value)
    return out + struct.pack(e + "I", 0) + strip


def make_crashers(dirs):
    jpeg_dir = os.path.join(dirs["jpeg"], "crashers")
    png_dir = os.path.join(dirs["png"], "crashers")
    tiff_dir = os.path.join(dirs["tiff"], "crashers")
    eps_dir = os.path.join(dirs["eps"], "crashers")
    for d in (jpeg_dir, png_dir, tiff_dir, eps_dir):
        os.makedirs(d, exist_ok=True)

    def read(path):
        with open(path, "rb") as f:
            return f.read()

    baseline = read(os.path.join(dirs["jpeg"], "baseline.jpg"))
    progressive = read(os.path.join(dirs["jpeg"], "progressive.jpg"))
    write(os.path.join(jpeg_dir, "empty.jpg"), b"")
    write(os.path.join(jpeg_dir, "soi_only.jpg"), b"\xff\xd8")
    write(os.path.join(jpeg_dir, "truncated_baseline.jpg"), baseline[:len(baseline) * 2 // 3])
    # A progressive picture cut off inside its first scan: no scan to draw.
    scans = [at for at in range(len(progressive)) if progressive.startswith(b"\xff\xda", at)]
    write(os.path.join(jpeg_dir, "truncated_progressive_first_scan.jpg"), progressive[:(scans[0] + scans[1]) // 2])
    write(os.path.join(jpeg_dir, "tables_only.jpg"), baseline[:baseline.index(b"\xff\xda")] + b"\xff\xd9")
    write(os.path.join(jpeg_dir, "zero_height.jpg"), sof_patched(baseline, 37, 0))
    write(os.path.join(jpeg_dir, "zero_width.jpg"), sof_patched(baseline, 0, 23))
    # Bitmap over 4 GiB: refused before anything is allocated.
    write(os.path.join(jpeg_dir, "huge_65500.jpg"), sof_patched(baseline, 65500, 65500))
    # Bitmap under 4 GiB, but its data ends almost at once.
    write(os.path.join(jpeg_dir, "large_progressive_tiny_data.jpg"), sof_patched(progressive, 20000, 20000))
    write(os.path.join(jpeg_dir, "large_baseline_tiny_data.jpg"), sof_patched(baseline, 30000, 30000))
    write(os.path.join(jpeg_dir, "many_scans.jpg"), many_scans(progressive))
    write(os.path.join(jpeg_dir, "not_a_jpeg.jpg"), b"GIF89a" + bytes(40))

    rgb = read(os.path.join(dirs["png"], "rgb.png"))
    write(os.path.join(png_dir, "empty.png"), b"")
    write(os.path.join(png_dir, "signature_only.png"), rgb[:8])
    write(os.path.join(png_dir, "truncated.png"), rgb[:len(rgb) // 2])
    bad_crc = bytearray(rgb)
    bad_crc[29] ^= 0xFF  # IHDR's CRC
    write(os.path.join(png_dir, "bad_ihdr_crc.png"), bytes(bad_crc))

    def ihdr_png(width, height, bits, colour, body=b""):
        ihdr = struct.pack(">IIBBBBB", width, height, bits, colour, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + body + chunk(b"IEND", b"")

    tiny_idat = chunk(b"IDAT", zlib.compress(b"\0" * 64))
    write(os.path.join(png_dir, "zero_width.png"), ihdr_png(0, 10, 8, 2, tiny_idat))
    write(os.path.join(png_dir, "width_2_31.png"), ihdr_png(0x80000000, 1, 8, 2, tiny_idat))
    write(os.path.join(png_dir, "huge_tiny_data.png"), ihdr_png(30000, 30000, 8, 2, tiny_idat))
    write(os.path.join(png_dir, "no_idat.png"), ihdr_png(10, 10, 8, 2))
    write(os.path.join(png_dir, "palette_without_plte.png"), ihdr_png(10, 10, 8, 3, tiny_idat))
    write(os.path.join(png_dir, "bit_depth_3.png"), ihdr_png(10, 10, 3, 0, tiny_idat))
    write(os.path.join(png_dir, "short_idat.png"), ihdr_png(100, 100, 8, 2, tiny_idat))

    write(os.path.join(tiff_dir, "header_only.tif"), b"II*\0\x08\0\0\0")
    write(os.path.join(tiff_dir, "ifd_past_end.tif"), b"II*\0\xff\xff\0\0" + bytes(16))
    write(os.path.join(tiff_dir, "zero_width.tif"), tiff_file(0, 4, 8, 1, 1, bytes(16)))
    write(os.path.join(tiff_dir, "size_2_31.tif"), tiff_file(0x80000000, 0x80000000, 8, 1, 1, bytes(16)))
    write(os.path.join(tiff_dir, "strip_too_short.tif"), tiff_file(20000, 20000, 8, 3, 2, bytes(64)))
    write(os.path.join(tiff_dir, "over_bmp_limit.tif"), tiff_file(70000, 70000, 8, 3, 2, bytes(64)))
    write(os.path.join(tiff_dir, "strip_past_end.tif"), tiff_file(4, 4, 8, 3, 2, bytes(48), strip_offset=1 << 30))
    write(os.path.join(tiff_dir, "count_past_end.tif"), tiff_file(40, 40, 8, 3, 2, bytes(48), strip_count=1 << 30))
    write(os.path.join(tiff_dir, "lzw_garbage.tif"), tiff_file(64, 64, 8, 3, 2, bytes(range(256)) * 4, compression=5))
    write(os.path.join(tiff_dir, "raw_fax.fax"), b"\x00\x10\x01" * 40)
    lzw = read(os.path.join(dirs["tiff"], "lzw.tif"))
    write(os.path.join(tiff_dir, "truncated_lzw.tif"), lzw[:len(lzw) // 2])

    postscript = b"%!PS-Adobe-3.0 EPSF-3.0\n"
    def dos_eps(tif_at, tif_len, tail):
        return struct.pack("<4sIIIIIIH", b"\xc5\xd0\xd3\xc6", 30, len(postscript), 0, 0, tif_at, tif_len,
                           0xFFFF) + postscript + tail
    preview = read(os.path.join(dirs["tiff"], "lzw.tif"))
    at = 30 + len(postscript)
    write(os.path.join(eps_dir, "header_cut.eps"), b"\xc5\xd0\xd3\xc6" + bytes(10))
    write(os.path.join(eps_dir, "preview_past_end.eps"), dos_eps(at, len(preview) + 1, preview))
    write(os.path.join(eps_dir, "preview_offset_past_end.eps"), dos_eps(0xFFFFFF00, 0xFF, preview))
    write(os.path.join(eps_dir, "preview_inside_header.eps"), dos_eps(4, len(preview), preview))
    write(os.path.join(eps_dir, "preview_broken.eps"), dos_eps(at, len(preview) // 2, preview[:len(preview) // 2]))
    write(os.path.join(eps_dir, "plain_text.eps"), postscript + b"showpage\n")


def main():
    dirs = {name: os.path.join(HERE, name) for name in ("jpeg", "png", "tiff", "eps")}
    for d in dirs.values():
        os.makedirs(d, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "source.ppm")
        source_ppm(src)
        make_png(dirs["png"])
        make_jpeg(dirs["jpeg"], src)
        make_tiff(dirs["tiff"], src, os.path.join(dirs["png"], "rgba.png"))
        make_eps(dirs["eps"], os.path.join(dirs["tiff"], "lzw.tif"))
        make_crashers(dirs)


if __name__ == "__main__":
    main()
