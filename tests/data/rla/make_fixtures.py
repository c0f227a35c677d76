#!/usr/bin/env python3
"""Writes the Alias/Wavefront RLA and RPF fixtures byte by byte, the picture each one must
give, and the RLA fuzz seeds.

    python3 tests/data/rla/make_fixtures.py      # from anywhere; rewrites everything

No tool here writes RLA (ImageMagick only reads it, and the Debian 12 build reads no file of
more than one row), so rla_file() below writes the layout: the 740-byte header, the table of
row offsets (bottom row first), and per row each channel as a 16-bit length and run-length
bytes, the high bytes of a 16-bit channel first, then its low bytes.
expected/NAME.ppm is the picture each file must give, computed here from the source pattern:
matte composed over white as premultiplied colour (c + 255 - a) unless the file says
otherwise, samples of more than 8 bits scaled to 8 bits. crashers/STATUS-NAME.rla must fail
with STATUS (truncated, corrupt, unsupported).
"""
import os
import shutil
import struct

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
DATA = os.path.join(ROOT, "tests", "data", "rla")
FUZZ = os.path.join(ROOT, "fuzz", "corpus", "rla")
W, H = 11, 6


def rle(data):
    """Runs of 3 or more as a count c >= 0 (c + 1 copies), the rest as literal spans (-n)."""
    out = bytearray()
    i = 0
    while i < len(data):
        j = i
        while j < len(data) and data[j] == data[i] and j - i < 128:
            j += 1
        if j - i >= 3:
            out += bytes([j - i - 1, data[i]])
            i = j
            continue
        j = i
        while j < len(data) and j - i < 128 and not (j + 2 < len(data) and data[j] == data[j + 1] == data[j + 2]):
            j += 1
        out += struct.pack("b", -(j - i)) + bytes(data[i:j])
        i = j
    return bytes(out)


def channel_record(row, bits):
    if bits <= 8:
        data = rle(bytes(row))
    else:
        data = rle(bytes(v >> 8 for v in row)) + rle(bytes(v & 0xFF for v in row))
    return struct.pack(">H", len(data)) + data


def header(width, height, colour, matte, bits=8, matte_bits=None, window=None, active=None, program=b"",
           colour_type=0, matte_type=0, aux=0, revision=0xFFFE):
    matte_bits = bits if matte_bits is None else matte_bits
    active = active or (0, width - 1, 0, height - 1)
    window = window or active
    head = struct.pack(">8h", *window, *active)
    head += struct.pack(">hhhhhH", 1, colour_type, colour, matte, aux, revision)
    head += b"2.2".ljust(16, b"\0")                       # gamma
    head += b"\0" * 96                                    # chromaticities
    head += struct.pack(">i", 0)                          # job number
    head += b"fixture".ljust(128, b"\0") + b"\0" * 128    # name, description
    head += program.ljust(64, b"\0")
    head += b"\0" * (32 + 32 + 20 + 24 + 8)               # machine, user, date, aspect, ratio
    head += b"rgb".ljust(32, b"\0")
    head += struct.pack(">h", 0) + b"\0" * (12 + 32)      # field, time, filter
    head += struct.pack(">5h", bits, matte_type, matte_bits, 0, 8)
    head += b"\0" * (32 + 36) + struct.pack(">i", 0)      # aux description, reserved, next
    assert len(head) == 740
    return head


def rla_file(colour, matte=(), bits=8, matte_bits=None, window=None, active=None, program=b"", extra=b"",
             row_tail=b"", share_rows=False, reverse_rows=False, colour_type=0):
    """colour, matte: lists of planes, each rows top first. extra goes between the offset
    table and the rows (3ds max puts render information there); row_tail after each row's
    channels (auxiliary data)."""
    height, width = len(colour[0]), len(colour[0][0])
    matte_bits = bits if matte_bits is None else matte_bits
    head = header(width, height, len(colour), len(matte), bits, matte_bits, window, active, program, colour_type)
    rows = []
    for stored in range(height):
        y = height - 1 - stored
        record = b"".join(channel_record(p[y], bits) for p in colour)
        record += b"".join(channel_record(p[y], matte_bits) for p in matte)
        rows.append(record + row_tail)
    base = len(head) + 4 * height + len(extra)
    offsets = [0] * height
    body = b""
    seen = {}
    for stored in (reversed(range(height)) if reverse_rows else range(height)):
        if share_rows and rows[stored] in seen:
            offsets[stored] = seen[rows[stored]]
            continue
        offsets[stored] = base + len(body)
        seen[rows[stored]] = offsets[stored]
        body += rows[stored]
    return head + b"".join(struct.pack(">I", o) for o in offsets) + extra + body


def ppm(rows):
    return b"P6\n%d %d\n255\n" % (len(rows[0]), len(rows)) + b"".join(bytes(v for px in row for v in px) for row in rows)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def scale(value, bits):
    maximum = (1 << bits) - 1
    return min(255, (value * 255 + maximum // 2) // maximum)


def premultiplied_over_white(colour, alpha):
    return min(255, colour + 255 - alpha)


def straight_over_white(colour, alpha):
    return (colour * alpha + 255 * (255 - alpha) + 127) // 255


def main():
    for folder in (DATA, os.path.join(DATA, "expected"), os.path.join(DATA, "crashers"), FUZZ):
        if os.path.isdir(folder):
            for name in os.listdir(folder):
                if name.endswith((".rla", ".rpf", ".ppm")):
                    os.remove(os.path.join(folder, name))

    # Source planes, rows top first: flat stretches and varied ones.
    def plane(f):
        return [[f(x, y) for x in range(W)] for y in range(H)]

    red = plane(lambda x, y: 30 * y if x < 4 else (x * 37 + y * 11) % 256)
    green = plane(lambda x, y: 200 - 25 * y if x < 4 else (x * 13 + y * 71) % 256)
    blue = plane(lambda x, y: 90 if x < 4 else (x * y * 29 + 7) % 256)
    alpha = plane(lambda x, y: [0, 255, 128, 1, 254, 64, 200][(x + y) % 7])
    # Premultiplied colour never exceeds its alpha.
    pre = [plane(lambda x, y, p=p: p[y][x] * alpha[y][x] // 255) for p in (red, green, blue)]
    wide = [plane(lambda x, y, p=p, c=c: p[y][x] << 8 | (x * 67 + y * 31 + c * 101) % 256)
            for c, p in enumerate((red, green, blue))]
    wide_alpha = plane(lambda x, y: alpha[y][x] << 8 | (x * 41 + y * 7) % 256)
    pre_wide = [plane(lambda x, y, p=p: p[y][x] * wide_alpha[y][x] // 65535) for p in wide]
    ten = [plane(lambda x, y, p=p: p[y][x] * 4 + x % 4) for p in (red, green, blue)]

    def rgb(planes, f=lambda v: v):
        return [[tuple(f(p[y][x]) for p in planes) for x in range(W)] for y in range(H)]

    def composed(planes, matte, over, f=lambda v: v):
        return [[tuple(over(f(p[y][x]), f(matte[y][x])) for p in planes) for x in range(W)] for y in range(H)]

    fixtures = {
        "rgb8_11x6.rla": (rla_file([red, green, blue]), rgb([red, green, blue])),
        "rgb8_matte_11x6.rla": (rla_file(pre, [alpha]), composed(pre, alpha, premultiplied_over_white)),
        "rgb16_11x6.rla": (rla_file(wide, bits=16), rgb(wide, lambda v: scale(v, 16))),
        "rgb16_matte16_11x6.rla": (rla_file(pre_wide, [wide_alpha], bits=16),
                                   composed(pre_wide, wide_alpha, premultiplied_over_white, lambda v: scale(v, 16))),
        "rgb10_11x6.rla": (rla_file(ten, bits=10), rgb(ten, lambda v: scale(v, 10))),
        "grey8_11x6.rla": (rla_file([green]), rgb([green, green, green])),
        "grey8_matte_11x6.rla": (rla_file([pre[1]], [alpha]), composed([pre[1]] * 3, alpha, premultiplied_over_white)),
        # The picture is the active window, here away from the full frame's corner.
        "active_window_11x6.rla": (rla_file([red, green, blue], window=(-20, 99, -10, 79), active=(5, 15, 30, 35)),
                                   rgb([red, green, blue])),
        # Two matte channels: the first is alpha.
        "two_mattes_11x6.rla": (rla_file(pre, [alpha, red]), composed(pre, alpha, premultiplied_over_white)),
        # Rows may share their data, and be stored in any order.
        "shared_rows_11x6.rla": (rla_file([[[50] * W] * H] * 3, share_rows=True), [[(50, 50, 50)] * W] * H),
        "rows_reversed_11x6.rla": (rla_file([red, green, blue], reverse_rows=True), rgb([red, green, blue])),
        # 3ds max: render information after the offset table, depth data after each row's
        # channels, and "A" in its channel list for colour that is not premultiplied.
        "straight_alpha_11x6.rpf": (rla_file([red, green, blue], [alpha], program=b"3ds max : ( Z A )",
                                             extra=b"\x03\xe8" + bytes(60), row_tail=channel_record([7] * W, 8) * 4),
                                    composed([red, green, blue], alpha, straight_over_white)),
        "premultiplied_3dsmax_11x6.rpf": (rla_file(pre, [alpha], program=b"3ds max : ( Z )"),
                                          composed(pre, alpha, premultiplied_over_white)),
        # A program name with parentheses that is not a channel list.
        "program_not_a_channel_list_11x6.rla": (rla_file(pre, [alpha], program=b"Alias (Advanced Visualizer A)"),
                                                composed(pre, alpha, premultiplied_over_white)),
    }
    for name, (data, expected) in fixtures.items():
        write(os.path.join(DATA, name), data)
        write(os.path.join(DATA, "expected", os.path.splitext(name)[0] + ".ppm"), ppm(expected))

    good = rla_file([red, green, blue])
    first_row = struct.unpack(">I", good[740:744])[0]

    def patched(data, at, value, fmt=">h"):
        out = bytearray(data)
        struct.pack_into(fmt, out, at, value)
        return bytes(out)

    def with_bottom_red(record):
        """The bottom row's red channel replaced by record (a length and run-length bytes);
        the rows after it moved along."""
        length = struct.unpack(">H", good[first_row:first_row + 2])[0]
        out = bytearray(good[:first_row] + record + good[first_row + 2 + length:])
        moved = len(record) - (2 + length)
        for stored in range(1, H):
            at = 740 + 4 * stored
            struct.pack_into(">I", out, at, struct.unpack(">I", good[at:at + 4])[0] + moved)
        return bytes(out)

    def record(data):
        return struct.pack(">H", len(data)) + data

    crashers = {
        "truncated-empty.rla": b"",
        "truncated-header.rla": good[:500],
        "truncated-offset_table.rla": good[:740 + 4 * H - 1],
        "truncated-row_past_end.rla": patched(good, 740, len(good) + 100, ">I"),
        "truncated-record_cut.rla": good[:-2],
        "truncated-huge_table.rla": header(30000, 30000, 3, 0),
        "corrupt-right_before_left.rla": patched(good, 10, -1),
        "corrupt-top_before_bottom.rla": patched(good, 14, -1),
        "corrupt-run_past_row.rla": with_bottom_red(record(bytes([W, 9]))),
        "corrupt-literal_past_row.rla": with_bottom_red(record(struct.pack("b", -(W + 1)) + bytes(W + 1))),
        "corrupt-record_ends_early.rla": with_bottom_red(record(bytes([3, 9]))),
        "unsupported-float.rla": patched(good, 18, 4),
        "unsupported-32_bits.rla": patched(good, 658, 32),
        "unsupported-two_colour_channels.rla": patched(good, 20, 2),
        "unsupported-no_colour_channels.rla": patched(good, 20, 0),
    }
    for name, data in crashers.items():
        write(os.path.join(DATA, "crashers", name), data)

    os.makedirs(FUZZ, exist_ok=True)
    for folder in (DATA, os.path.join(DATA, "crashers")):
        for name in sorted(os.listdir(folder)):
            if name.endswith((".rla", ".rpf")):
                shutil.copyfile(os.path.join(folder, name), os.path.join(FUZZ, name))


if __name__ == "__main__":
    main()
