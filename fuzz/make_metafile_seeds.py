#!/usr/bin/env python3
"""Writes small seed metafiles into fuzz/corpus/emf and fuzz/corpus/wmf: one file per family of
records the players read, so that fuzzing starts from every branch.

    python3 fuzz/make_metafile_seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def emf(records, width=96, height=48):
    body = b"".join(struct.pack("<II", t, 8 + len(p)) + p for t, p in records + [(14, struct.pack("<3I", 0, 0, 20))])
    frame = (0, 0, width * 2540 // 96, height * 2540 // 96)
    header = struct.pack("<II4i4iIIIIHHIII2i2i", 1, 88, 0, 0, width, height, *frame, 0x464D4520, 0x10000,
                         88 + len(body), len(records) + 2, 8, 0, 0, 0, 0, 960, 960, 254, 254)
    return header + body


def i32(*v):
    return struct.pack("<%di" % len(v), *v)


def dib24(w, h, colour):
    row = bytes([colour & 255, (colour >> 8) & 255, colour >> 16]) * w
    row += b"\0" * ((4 - len(row) % 4) % 4)
    return struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, 0, 0, 0, 0, 0) + row * h


def dib8_rle(w, h):
    table = b"".join(bytes([i, 255 - i, i // 2, 0]) for i in range(256))
    runs = b""
    for y in range(h):
        runs += bytes([w, y * 40 % 256, 0, 0])
    runs += b"\0\1"
    return struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 1, len(runs), 0, 0, 256, 0) + table, runs


def text_w(x, y, s, options=0):
    chars = s.encode("utf-16-le")
    dx = i32(*([9] * len(s)))
    return (i32(0, 0, -1, -1) + struct.pack("<Iff", 1, 1, 1) + i32(x, y) +
            struct.pack("<IIIiiiiI", len(s), 76, options, 0, 0, 90, 40, 76 + len(chars)) + chars + dx)


def font(index, height, face, charset=1):
    return (struct.pack("<I5i8B", index, height, 0, 0, 0, 700, 1, 1, 0, charset, 0, 0, 0, 0) +
            face.encode("utf-16-le").ljust(64, b"\0"))


def emf_seeds():
    brush = [(39, struct.pack("<4I", 1, 0, 0x0000FF, 0)), (37, struct.pack("<I", 1)),
             (38, struct.pack("<IIiiI", 2, 1, 3, 0, 0xFF0000)), (37, struct.pack("<I", 2))]
    seeds = {}
    seeds["shapes.emf"] = emf(brush + [(43, i32(4, 4, 40, 30)), (42, i32(44, 4, 90, 44)),
                                       (44, i32(10, 32, 40, 46, 8, 8)), (47, i32(50, 10, 90, 40, 90, 25, 70, 10)),
                                       (46, i32(0, 0, 30, 30, 0, 15, 15, 0)), (45, i32(0, 0, 30, 30, 30, 15, 15, 30))])
    seeds["poly.emf"] = emf(brush + [(19, i32(2)),
                                     (8, i32(0, 0, 0, 0, 2, 8, 4, 4) + i32(1, 1, 90, 1, 90, 40, 1, 40, 20, 10, 70, 10, 70, 30, 20, 30)),
                                     (86, i32(0, 0, 0, 0, 3) + struct.pack("<6h", 5, 40, 50, 2, 90, 40)),
                                     (2, i32(0, 0, 0, 0, 4, 0, 0, 30, 40, 60, 0, 90, 40)),
                                     (56, i32(0, 0, 0, 0, 3, 10, 10, 20, 30, 40, 5) + bytes([6, 2, 3, 0]))])
    seeds["path_clip.emf"] = emf(brush + [(33, b""), (30, i32(10, 5, 80, 40)), (29, i32(20, 10, 30, 20)),
                                          (59, b""), (27, i32(10, 10)), (54, i32(80, 10)), (54, i32(45, 40)),
                                          (61, b""), (60, b""), (67, i32(1)), (43, i32(0, 0, 96, 48)), (34, i32(-1)),
                                          (75, struct.pack("<II", 48, 1) + struct.pack("<IIII4i4i", 32, 1, 1, 16, 0, 0, 48, 48, 0, 0, 48, 48)),
                                          (59, b""), (42, i32(0, 0, 50, 40)), (60, b""), (66, b""), (62, i32(0, 0, 0, 0))])
    seeds["transform.emf"] = emf(brush + [(17, i32(8)), (9, i32(100, 100)), (11, i32(96, 48)), (10, i32(-10, -10)),
                                          (35, struct.pack("<6f", 0.8, 0.3, -0.3, 0.8, 10, 2)),
                                          (36, struct.pack("<6fI", 1, 0, 0, 1, 5, 5, 2)), (43, i32(0, 0, 50, 50)),
                                          (17, i32(2)), (12, i32(0, 48)), (42, i32(0, 0, 100, 100))])
    seeds["text.emf"] = emf([(82, font(1, -16, "Arial")), (37, struct.pack("<I", 1)), (22, i32(6 | 24)),
                             (24, struct.pack("<I", 0x204080)), (84, text_w(48, 30, "Привет")),
                             (82, font(2, 20, "Symbol", 2)), (37, struct.pack("<I", 2)), (18, i32(1)),
                             (84, text_w(10, 10, "abc", 4))], 192, 48)
    info, bits = dib24(3, 2, 0x00FF00), b""
    bmi = info[:40]
    pixels = info[40:]
    stretch = i32(0, 0, 0, 0, 10, 10, 0, 0, 3, 2) + struct.pack("<IIIIIIii", 80, 40, 120, len(pixels), 0, 0xCC0020, 40, 20)
    seeds["bitmaps.emf"] = emf([(81, stretch + bmi + pixels),
                                (76, i32(0, 0, 0, 0, 0, 0, 20, 20) + struct.pack("<Iii6fIIIIII", 0x5A0049, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0))])
    rle_info, runs = dib8_rle(8, 4)
    seeds["rle_alpha.emf"] = emf([(81, i32(0, 0, 0, 0, 4, 4, 0, 0, 8, 4) + struct.pack("<IIIIIIii", 80, len(rle_info), 80 + len(rle_info), len(runs), 0, 0x660046, 40, 20) + rle_info + runs),
                                  (114, i32(0, 0, 0, 0, 50, 5, 20, 20) + struct.pack("<BBBBii6fIIIIIIii", 0, 0, 128, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 108, 40, 148, len(pixels), 3, 2) + bmi + pixels)])
    seeds["gradient.emf"] = emf([(118, i32(0, 0, 0, 0, 3, 1, 2) + i32(0, 0) + struct.pack("<4H", 0xFF00, 0, 0, 0) +
                                  i32(96, 0) + struct.pack("<4H", 0, 0xFF00, 0, 0) + i32(48, 48) + struct.pack("<4H", 0, 0, 0xFF00, 0) + struct.pack("<3I", 0, 1, 2))])
    plus = struct.pack("<II", 0, 0x2B464D45) + struct.pack("<HHIIIIII", 0x4001, 1, 28, 16, 0xDBC01002, 1, 96, 96)
    plus = struct.pack("<I", len(plus) - 4) + plus[4:]
    seeds["emfplus_dual.emf"] = emf([(70, plus)] + brush + [(43, i32(0, 0, 50, 40))])
    plus_only = struct.pack("<HHIIIIII", 0x4001, 0, 28, 16, 0xDBC01002, 1, 96, 96)
    plus_only += struct.pack("<HHII", 0x4008, 0x0100, 12 + 12, 12) + struct.pack("<III", 0xDBC01002, 0, 0xFF00FF00)
    plus_only += struct.pack("<HHIIII", 0x400A, 0x0000, 12 + 8 + 16, 8 + 16, 0, 1) + struct.pack("<4f", 5, 5, 40, 30)
    plus_only += struct.pack("<HHIIII", 0x400A, 0x8000, 12 + 8 + 16, 8 + 16, 0xFFFF0000, 1) + struct.pack("<4f", 50, 5, 20, 30)
    plus_only += struct.pack("<HHII", 0x4004, 0, 12, 0)
    seeds["emfplus_only.emf"] = emf([(70, struct.pack("<II", len(plus_only) + 4, 0x2B464D45) + plus_only)] + brush + [(42, i32(50, 5, 90, 40))])
    return seeds


def wmf(records, box=(0, 0, 960, 480), inch=960):
    body = b"".join(struct.pack("<IH", 3 + len(p) // 2, f) + p for f, p in records + [(0, b"")])
    placeable = struct.pack("<IH4hHI", 0x9AC6CDD7, 0, *box, inch, 0)
    checksum = 0
    for i in range(0, 20, 2):
        checksum ^= struct.unpack_from("<H", placeable, i)[0]
    header = struct.pack("<HHHIHIH", 1, 9, 0x300, (18 + len(body)) // 2, 8, 40, 0)
    return placeable + struct.pack("<H", checksum) + header + body


def h(*v):
    return struct.pack("<%dh" % len(v), *v)


def wmf_seeds():
    objects = [(0x02FC, struct.pack("<HIH", 0, 0x00FF00, 0)), (0x012D, h(0)),
               (0x02FA, struct.pack("<HhhI", 2, 3, 0, 0x0000FF)), (0x012D, h(1)),
               (0x020B, h(0, 0)), (0x020C, h(480, 960))]
    seeds = {}
    seeds["shapes.wmf"] = wmf(objects + [(0x041B, h(300, 400, 20, 20)), (0x0418, h(460, 940, 20, 500)),
                                         (0x061C, h(60, 60, 460, 400, 320, 40)), (0x081A, h(20, 900, 240, 900, 460, 940, 20, 500)),
                                         (0x0324, h(3, 10, 400, 200, 100, 400, 400)), (0x0325, h(3, 0, 0, 900, 0, 900, 400)),
                                         (0x0538, h(2, 4, 3, 100, 100, 300, 100, 300, 300, 100, 300, 150, 150, 250, 150, 200, 250))])
    seeds["text.wmf"] = wmf(objects + [(0x02FB, h(-80, 0, 0, 0, 400) + bytes([0, 1, 0, 204, 0, 0, 0, 0]) + b"Arial\0\0\0"),
                                       (0x012D, h(2)), (0x012E, h(24)), (0x0209, struct.pack("<I", 0x303030)),
                                       (0x0521, h(3) + bytes([0xCC, 0xE8, 0xF0, 0]) + h(200, 50)),
                                       (0x0A32, h(400, 50, 4, 6) + h(40, 300, 500, 420) + b"Test" + h(60, 60, 60, 60))])
    info = dib24(2, 2, 0xFF8000)
    seeds["bitmaps.wmf"] = wmf(objects + [(0x0F43, struct.pack("<IH", 0xCC0020, 0) + h(2, 2, 0, 0, 200, 300, 10, 10) + info),
                                          (0x0B41, struct.pack("<I", 0x8800C6) + h(2, 2, 0, 0, 200, 300, 250, 400) + info),
                                          (0x0940, struct.pack("<I", 0x660046) + h(0, 0, 2, 2, 300, 600) + info),
                                          (0x0142, struct.pack("<HH", 5, 0) + info), (0x012D, h(3)),
                                          (0x061D, struct.pack("<I", 0xF00021) + h(100, 100, 350, 800))])
    region = h(0, 6, 0, 0, 34, 1, 10, 0, 0, 400, 480, 2, 0, 480, 0, 400, 2)
    seeds["clip.wmf"] = wmf(objects + [(0x06FF, region), (0x001E, b""), (0x012C, h(2)), (0x0416, h(400, 900, 50, 50)),
                                       (0x0415, h(200, 300, 100, 100)), (0x041B, h(480, 960, 0, 0)), (0x0127, h(-1)),
                                       (0x0228, h(2, 0)), (0x0220, h(10, 10))])
    return seeds


def main():
    for folder, seeds in (("emf", emf_seeds()), ("wmf", wmf_seeds())):
        out = os.path.join(HERE, "corpus", folder)
        os.makedirs(out, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
