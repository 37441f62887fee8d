#!/usr/bin/env python3
"""Draws the Tidewell icon set and writes the five files of the bundle icon list.

The artwork is a gold square with a blue emblem of two rolling waves under a
drop of water. It is drawn from shapes in unit coordinates, so every size is
rendered directly (no scaling of a bitmap) and edges are anti-aliased by
supersampling. Every pixel is opaque: the 32x32 image is also the program's
built-in window icon, which must have alpha 255 everywhere.

Only the Python standard library is used, so the files can be remade anywhere:

    python3 tools/icons/draw_icons.py            # writes into icons/
    python3 tools/icons/draw_icons.py --out DIR  # writes into DIR
"""

import argparse
import math
import pathlib
import struct
import sys
import zlib

GOLD_TOP = (0xF2, 0xC1, 0x4E)
GOLD_BOTTOM = (0xD9, 0x9A, 0x1E)
GOLD_RIM = (0xB9, 0x7E, 0x12)
BLUE = (0x16, 0x4F, 0x9C)
BLUE_LIGHT = (0x2A, 0x74, 0xC8)

# (centre line y, amplitude, thickness, x from, x to, colour)
WAVES = [
    (0.55, 0.045, 0.12, 0.17, 0.83, BLUE_LIGHT),
    (0.74, 0.045, 0.12, 0.17, 0.83, BLUE),
]
WAVE_START = 0.17
WAVE_PERIOD = 0.33  # in unit widths; the waves run two whole periods
DROP_CENTRE = (0.5, 0.27)
DROP_RADIUS = 0.085


def wave_phase(x):
    # Starts on a crest, so the flat ends meet their round caps without a kink.
    return 2.0 * math.pi * (x - WAVE_START) / WAVE_PERIOD + math.pi / 2.0


def wave_y(x, centre, amplitude):
    return centre - amplitude * math.sin(wave_phase(x))


def inside_wave(x, y, wave):
    centre, amplitude, thickness, x0, x1, _ = wave
    half = thickness / 2.0
    if x < x0 or x > x1:
        # Round caps at both ends.
        ex = x0 if x < x0 else x1
        ey = wave_y(ex, centre, amplitude)
        return (x - ex) ** 2 + (y - ey) ** 2 <= half * half
    slope = amplitude * 2.0 * math.pi / WAVE_PERIOD * math.cos(wave_phase(x))
    # Vertical distance scaled to the normal distance keeps the band's width even on the slopes.
    return abs(y - wave_y(x, centre, amplitude)) / math.sqrt(1.0 + slope * slope) <= half


def inside_drop(x, y):
    cx, cy = DROP_CENTRE
    r = DROP_RADIUS
    if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
        return True
    # The drop's point: a triangle above the circle, tangent to it.
    tip_y = cy - 2.1 * r
    if tip_y <= y <= cy:
        t = (y - tip_y) / (cy - tip_y)
        return abs(x - cx) <= t * r * 0.93
    return False


def colour_at(x, y, rim):
    if x < rim or x > 1.0 - rim or y < rim or y > 1.0 - rim:
        return GOLD_RIM
    for wave in WAVES:
        if inside_wave(x, y, wave):
            return wave[5]
    if inside_drop(x, y):
        return BLUE
    return tuple(round(a + (b - a) * y) for a, b in zip(GOLD_TOP, GOLD_BOTTOM))


def render(size):
    """Returns RGBA rows (top row first) of the icon at size x size pixels."""
    samples = 4 if size <= 64 else 3
    rim = max(1.0, size / 40.0) / size
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size, rim)
                    acc[0] += c[0]
                    acc[1] += c[1]
                    acc[2] += c[2]
            n = samples * samples
            row += bytes((round(acc[0] / n), round(acc[1] / n), round(acc[2] / n), 255))
        rows.append(bytes(row))
    return rows


def png_bytes(rows):
    size = len(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def icns_bytes(pngs):
    # Element types for PNG payloads, keyed by pixel size; 256 appears twice,
    # as 256x256 and as 128x128@2x.
    types = [(b"ic11", 32), (b"ic12", 64), (b"ic07", 128), (b"ic08", 256), (b"ic13", 256)]
    elements = b"".join(kind + struct.pack(">I", 8 + len(pngs[size])) + pngs[size] for kind, size in types)
    return b"icns" + struct.pack(">I", 8 + len(elements)) + elements


def bmp_icon_entry(rows):
    """An ICO image in BMP form: 32-bit BGRA bottom-up, then the 1-bit AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i : i + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # all zero: every pixel is shown
    return header + bytes(pixels) + mask


def ico_bytes(images):
    """images: list of (size, payload bytes)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory = b""
    payloads = b""
    for size, payload in images:
        dim = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(payload), offset)
        offset += len(payload)
        payloads += payload
    return header + directory + payloads


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    default_out = pathlib.Path(__file__).resolve().parents[2] / "icons"
    parser.add_argument("--out", type=pathlib.Path, default=default_out)
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)

    rows = {size: render(size) for size in (16, 32, 48, 64, 128, 256)}
    pngs = {size: png_bytes(r) for size, r in rows.items()}

    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.icns": icns_bytes(pngs),
        # Small sizes as BMP for older readers; 256 as PNG, as is usual.
        "icon.ico": ico_bytes(
            [(16, bmp_icon_entry(rows[16])), (32, bmp_icon_entry(rows[32])), (48, bmp_icon_entry(rows[48])),
             (256, pngs[256])]
        ),
    }
    for name, data in files.items():
        (args.out / name).write_bytes(data)
        print(f"{name}: {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
