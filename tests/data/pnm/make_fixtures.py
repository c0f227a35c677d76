#!/usr/bin/env python3
"""Writes the netpbm fixtures in this folder, their expected pictures in expected/ and the files
in crashers/.

The source pictures (a bilevel pattern, a grey ramp, a colour picture and an alpha ramp) are
written here as raw P4, P5 and P6; netpbm's tools make every other form from them: pnmtoplainpnm
(plain P1, P2, P3), pamdepth (maxvals other than 255), pamtopam < x (P7) and pamstack (P7
with alpha). A few files are written by hand: a plain bitmap without spaces, comments in every
header gap, two pictures in one file and a P7 header without a tuple type.

Each fixture x has expected/x.ppm (the fixtures' own extension is .ppm too, hence the folder):
ImageMagick's decoding of its first picture (convert 'x[0]' -background white -alpha remove
-depth 8), or for maxvals other than 255 netpbm's (pamdepth 255 x), checked here against the
source picture within one step (maxvals other than 255 and alpha over white round).

Run from anywhere: python3 tests/data/pnm/make_fixtures.py
Needs: netpbm, imagemagick.
"""
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
W, H = 37, 23  # odd sizes: bitmap rows end inside a byte


def bit(x, y):
    """1 is black, as in a PBM file."""
    return 1 if (x // 4 + y // 3) % 2 == 0 or x == y else 0


def grey(x, y):
    return (x * 7 + y * 5) % 256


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


def run(args, out_path, stdin_path=None):
    with open(out_path, "wb") as f, open(stdin_path or os.devnull, "rb") as source:
        subprocess.run(args, stdin=source, stdout=f, stderr=subprocess.DEVNULL, check=True)


def pbm_raster():
    out = bytearray()
    for y in range(H):
        row = bytearray((W + 7) // 8)
        for x in range(W):
            row[x // 8] |= bit(x, y) << (7 - x % 8)
        out += row
    return bytes(out)


def picture(colour):
    return b"P6\n%d %d\n255\n" % (W, H) + bytes(c for y in range(H) for x in range(W) for c in colour(x, y))


# Maxvals other than 255: ImageMagick scales through 16 bits and may land one step off the
# rounded v * 255 / maxval; netpbm's pamdepth rounds it exactly, so it makes these expectations.
NETPBM = {"p2_maxval1000.pgm", "p5_maxval7.pgm", "p5_maxval65535.pgm", "p3_maxval15.ppm", "p6_maxval1023.ppm",
          "p6_maxval65535.ppm"}


def expect(name, drawing):
    """expected/<name>.ppm from ImageMagick or netpbm, after checking it against the drawing."""
    if name in NETPBM:
        got = subprocess.run(["pamdepth", "255", os.path.join(HERE, name)], capture_output=True, check=True).stdout
    else:
        got = subprocess.run([CONVERT, os.path.join(HERE, name) + "[0]", "-background", "white", "-alpha", "remove",
                              "-strip", "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    fields = got.split(maxsplit=4)
    raster = fields[4] if fields[0] == b"P6" else bytes(v for v in fields[4] for _ in range(3))
    got = b"P6\n%d %d\n255\n" % (int(fields[1]), int(fields[2])) + raster
    if len(got) != len(drawing) or max(abs(a - b) for a, b in zip(got, drawing)) > 1:
        raise SystemExit("ImageMagick reads %s differently from the drawing" % name)
    write(os.path.join(HERE, "expected", os.path.splitext(name)[0] + ".ppm"), got)


def main():
    os.makedirs(os.path.join(HERE, "expected"), exist_ok=True)
    os.makedirs(os.path.join(HERE, "crashers"), exist_ok=True)
    here = lambda name: os.path.join(HERE, name)
    bilevel = picture(lambda x, y: (0, 0, 0) if bit(x, y) else (255, 255, 255))
    grey_picture = picture(lambda x, y: (grey(x, y),) * 3)
    colour = picture(pixel)

    # ---- the sources, raw, and netpbm's other forms of them ------------------------------
    write(here("p4.pbm"), b"P4\n%d %d\n" % (W, H) + pbm_raster())
    write(here("p5.pgm"), b"P5\n%d %d\n255\n" % (W, H) + bytes(grey(x, y) for y in range(H) for x in range(W)))
    write(here("p6.ppm"), colour)
    run(["pnmtoplainpnm", here("p4.pbm")], here("p1.pbm"))
    run(["pnmtoplainpnm", here("p5.pgm")], here("p2.pgm"))
    run(["pnmtoplainpnm", here("p6.ppm")], here("p3.ppm"))
    for name, maxval in (("p5_maxval65535.pgm", 65535), ("p5_maxval7.pgm", 7)):
        run(["pamdepth", str(maxval), here("p5.pgm")], here(name))
    for name, maxval in (("p6_maxval65535.ppm", 65535), ("p6_maxval1023.ppm", 1023)):
        run(["pamdepth", str(maxval), here("p6.ppm")], here(name))
    with tempfile.TemporaryDirectory() as tmp:
        def scratch(name):
            return os.path.join(tmp, name)
        run(["pamdepth", "1000", here("p5.pgm")], scratch("grey1000.pgm"))
        run(["pnmtoplainpnm", scratch("grey1000.pgm")], here("p2_maxval1000.pgm"))
        run(["pamdepth", "15", here("p6.ppm")], scratch("colour15.ppm"))
        run(["pnmtoplainpnm", scratch("colour15.ppm")], here("p3_maxval15.ppm"))

        # P7: the same pictures as arbitrary maps, and with an alpha plane stacked on.
        run(["pamtopam"], here("p7_blackandwhite.pbm"), here("p4.pbm"))
        run(["pamtopam"], here("p7_grayscale.pgm"), here("p5.pgm"))
        run(["pamtopam"], here("p7_rgb.ppm"), here("p6.ppm"))
        write(scratch("alpha.pgm"), b"P5\n%d %d\n255\n" % (W, H) + bytes(alpha(x, y) for y in range(H) for x in range(W)))
        mask = bytearray()
        for y in range(H):
            row = bytearray((W + 7) // 8)
            for x in range(W):
                row[x // 8] |= (1 if alpha(x, y) < 128 else 0) << (7 - x % 8)  # black where clear
            mask += row
        write(scratch("mask.pbm"), b"P4\n%d %d\n" % (W, H) + bytes(mask))
        run(["pamtopam"], scratch("mask.pam"), scratch("mask.pbm"))
        for name, planes, tuple_type in (
                ("p7_rgb_alpha.ppm", [here("p6.ppm"), scratch("alpha.pgm")], "RGB_ALPHA"),
                ("p7_grayscale_alpha.pgm", [here("p5.pgm"), scratch("alpha.pgm")], "GRAYSCALE_ALPHA"),
                ("p7_blackandwhite_alpha.pbm", [here("p7_blackandwhite.pbm"), scratch("mask.pam")],
                 "BLACKANDWHITE_ALPHA")):
            run(["pamstack", "-tupletype", tuple_type, *planes], here(name))
        run(["pamdepth", "65535", here("p7_rgb_alpha.ppm")], here("p7_rgb_alpha_maxval65535.ppm"))

    # ---- written by hand ----------------------------------------------------------------
    digits = "".join(str(bit(x, y)) for y in range(H) for x in range(W))
    write(here("p1_no_spaces.pbm"), b"P1\n# digits need no spaces\n%d %d\n" % (W, H)
          + "\n".join(digits[i:i + 70] for i in range(0, len(digits), 70)).encode() + b"\n")
    with open(here("p6.ppm"), "rb") as f:
        raster = f.read().split(b"\n", 3)[3]
    write(here("comments.ppm"), b"P6 # a comment after the magic number\n# a whole line\n%d# right after a number\n"
          b"  %d\n#\n255\n" % (W, H) + raster)
    write(here("two_images.ppm"), colour + b"P6\n2 1\n255\n" + bytes(6))
    write(here("p7_no_tuple_type.ppm"), b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 3\nMAXVAL 255\nENDHDR\n" % (W, H) + raster)

    # ---- expectations -------------------------------------------------------------------
    composed = picture(lambda x, y: tuple(over_white(c, alpha(x, y)) for c in pixel(x, y)))
    grey_composed = picture(lambda x, y: (over_white(grey(x, y), alpha(x, y)),) * 3)
    bilevel_composed = picture(lambda x, y: (255,) * 3 if alpha(x, y) < 128 else
                               ((0, 0, 0) if bit(x, y) else (255, 255, 255)))
    for names, drawing in (
            (["p1.pbm", "p4.pbm", "p1_no_spaces.pbm", "p7_blackandwhite.pbm"], bilevel),
            (["p2.pgm", "p5.pgm", "p5_maxval65535.pgm", "p5_maxval7.pgm", "p2_maxval1000.pgm", "p7_grayscale.pgm"],
             grey_picture),
            (["p3.ppm", "p6.ppm", "p6_maxval65535.ppm", "p6_maxval1023.ppm", "p3_maxval15.ppm", "p7_rgb.ppm",
              "comments.ppm", "two_images.ppm", "p7_no_tuple_type.ppm"], colour),
            (["p7_rgb_alpha.ppm", "p7_rgb_alpha_maxval65535.ppm"], composed),
            (["p7_grayscale_alpha.pgm"], grey_composed),
            (["p7_blackandwhite_alpha.pbm"], bilevel_composed)):
        for name in names:
            if name in ("p5_maxval7.pgm", "p3_maxval15.ppm"):
                continue  # too few levels to match the drawing; ImageMagick's reading is the expectation
            expect(name, drawing)
    for name, maxval, drawing in (("p5_maxval7.pgm", 7, grey_picture), ("p3_maxval15.ppm", 15, colour)):
        header, body = drawing.split(b"\n", 3)[:3], drawing.split(b"\n", 3)[3]
        levels = bytes((((v * maxval + 127) // 255) * 255 + maxval // 2) // maxval for v in body)
        expect(name, b"\n".join(header) + b"\n" + levels)

    # ---- crashers: each must fail with the error its name begins with ---------------------
    crashers = {
        "truncated-raw.ppm": b"P6\n4 2\n255\n" + bytes(23),
        "truncated-raw16.pgm": b"P5\n4 2\n65535\n" + bytes(15),
        "truncated-bitmap.pbm": b"P4\n9 2\n" + bytes(3),
        "truncated-plain.pgm": b"P2\n4 2\n255\n100 200 100 200 100",  # enough characters, too few numbers
        "truncated-plain-bitmap.pbm": b"P1\n3 3\n1 0 1\n0 1 0\n1 1",
        "truncated-header.ppm": b"P6\n4 2\n25",
        "truncated-no-raster.ppm": b"P6\n4 2\n255",
        "truncated-pam-header.ppm": b"P7\nWIDTH 4\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\n",
        "corrupt-magic.ppm": b"P9\n4 2\n255\n" + bytes(24),
        "corrupt-not-netpbm.ppm": b"GIF89a" + bytes(40),
        "corrupt-maxval-zero.pgm": b"P5\n4 2\n0\n" + bytes(8),
        "corrupt-maxval-too-large.pgm": b"P5\n4 2\n65536\n" + bytes(16),
        "corrupt-zero-width.ppm": b"P6\n0 2\n255\n",
        "corrupt-letter-in-header.ppm": b"P6\n4 x2\n255\n" + bytes(24),
        "corrupt-letter-in-plain.ppm": b"P3\n1 2\n255\n1 2 3\n4 five 6\n",
        "corrupt-plain-bitmap-digit.pbm": b"P1\n3 1\n1 2 0\n",
        "corrupt-pam-depth.ppm": b"P7\nWIDTH 4\nHEIGHT 2\nDEPTH 2\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" + bytes(16),
        "corrupt-pam-keyword.ppm": b"P7\nWIDTH 4\nHEIGHT 2\nCOLOURS 3\nDEPTH 3\nMAXVAL 255\nENDHDR\n" + bytes(24),
        "corrupt-pam-no-maxval.ppm": b"P7\nWIDTH 4\nHEIGHT 2\nDEPTH 3\nENDHDR\n" + bytes(24),
        "unsupported-pam-cmyk.ppm": b"P7\nWIDTH 4\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n" + bytes(32),
        "unsupported-pam-depth5.ppm": b"P7\nWIDTH 4\nHEIGHT 2\nDEPTH 5\nMAXVAL 255\nENDHDR\n" + bytes(40),
        "unsupported-float.ppm": b"PF\n4 2\n-1.0\n" + bytes(96),
        "toolarge-width.ppm": b"P6\n99999999999 2\n255\n" + bytes(24),
        "toolarge-65535x65535.ppm": b"P6\n65535 65535\n255\n" + bytes(24),
    }
    for name, data in crashers.items():
        write(os.path.join(HERE, "crashers", name), data)


if __name__ == "__main__":
    main()
