#!/usr/bin/env python3
"""Checks the bundle icon files: sizes, container structure, and the opaque 32x32 image.

    check_icons.py ICONS_DIR

Exits non-zero and names every problem.
"""

import pathlib
import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG_FILES = {"32x32.png": 32, "128x128.png": 128, "128x128@2x.png": 256}
ICNS_PNG_TYPES = {b"ic07": 128, b"ic08": 256, b"ic11": 32, b"ic12": 64, b"ic13": 256, b"ic14": 512}
ICNS_REQUIRED = {b"ic07", b"ic08"}

problems = []


def png_chunks(data):
    if not data.startswith(PNG_SIGNATURE):
        raise ValueError("no PNG signature")
    offset = len(PNG_SIGNATURE)
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset : offset + 8])
        body = data[offset + 8 : offset + 8 + length]
        (crc,) = struct.unpack(">I", data[offset + 8 + length : offset + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError(f"bad CRC in {kind!r}")
        yield kind, body
        offset += 12 + length
        if kind == b"IEND":
            return
    raise ValueError("no IEND chunk")


def png_size(data):
    kind, body = next(png_chunks(data))
    if kind != b"IHDR":
        raise ValueError("IHDR is not the first chunk")
    return struct.unpack(">II", body[:8])


def png_min_alpha(data):
    """Lowest alpha of an 8-bit RGBA, non-interlaced PNG (opaque colour types give 255)."""
    chunks = list(png_chunks(data))
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if colour in (0, 2) and not any(kind == b"tRNS" for kind, _ in chunks):
        return 255
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError("expected 8-bit RGBA without interlacing")
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride, bpp = width * 4, 4
    previous = bytearray(stride)
    lowest = 255
    for y in range(height):
        line = raw[y * (stride + 1) : (y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for i in range(stride):
            a = row[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                row[i] = (row[i] + a) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + b) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            elif kind != 0:
                raise ValueError(f"unknown filter {kind}")
        lowest = min(lowest, min(row[3::4]))
        previous = row
    return lowest


def check(name, condition, message):
    if not condition:
        problems.append(f"{name}: {message}")


def check_pngs(folder):
    for name, size in PNG_FILES.items():
        data = (folder / name).read_bytes()
        check(name, png_size(data) == (size, size), f"expected {size}x{size}, got {png_size(data)}")
    # The 32x32 image is also the program's window icon, which must be opaque.
    alpha = png_min_alpha((folder / "32x32.png").read_bytes())
    check("32x32.png", alpha == 255, f"lowest alpha is {alpha}, expected 255 everywhere")


def check_icns(folder):
    data = (folder / "icon.icns").read_bytes()
    check("icon.icns", data[:4] == b"icns", "no icns magic")
    check("icon.icns", struct.unpack(">I", data[4:8])[0] == len(data), "header length is not the file length")
    offset, seen = 8, set()
    while offset + 8 <= len(data):
        kind, length = struct.unpack(">4sI", data[offset : offset + 8])
        if length < 8 or offset + length > len(data):
            check("icon.icns", False, f"element {kind!r} runs past the end")
            return
        payload = data[offset + 8 : offset + length]
        if kind in ICNS_PNG_TYPES:
            size = ICNS_PNG_TYPES[kind]
            check("icon.icns", png_size(payload) == (size, size), f"{kind!r} is not a {size}x{size} PNG")
            seen.add(kind)
        offset += length
    check("icon.icns", offset == len(data), "trailing bytes after the last element")
    check("icon.icns", ICNS_REQUIRED <= seen, f"missing {sorted(ICNS_REQUIRED - seen)}")


def check_ico(folder):
    data = (folder / "icon.ico").read_bytes()
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    check("icon.ico", (reserved, kind) == (0, 1) and count > 0, "not an icon resource")
    sizes = set()
    for i in range(count):
        w, h, _, _, planes, bits, length, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i : 22 + 16 * i])
        w, h = w or 256, h or 256
        payload = data[offset : offset + length]
        check("icon.ico", offset + length <= len(data), f"entry {i} runs past the end")
        if payload.startswith(PNG_SIGNATURE):
            check("icon.ico", png_size(payload) == (w, h), f"entry {i}: PNG size differs from the directory")
        else:
            header, bw, bh, _, bbits = struct.unpack("<IiiHH", payload[:16])
            check("icon.ico", (header, bw, bh) == (40, w, 2 * h), f"entry {i}: BMP header differs from the directory")
            mask = ((w + 31) // 32) * 4 * h
            check("icon.ico", length == 40 + w * h * bbits // 8 + mask, f"entry {i}: BMP length is wrong")
        sizes.add(w)
    check("icon.ico", {16, 32, 48, 256} <= sizes, f"sizes {sorted(sizes)} lack one of 16, 32, 48, 256")


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    folder = pathlib.Path(argv[1])
    for step in (check_pngs, check_icns, check_ico):
        try:
            step(folder)
        except (OSError, ValueError, struct.error, zlib.error) as e:
            problems.append(f"{step.__name__}: {e}")
    for problem in problems:
        print(problem, file=sys.stderr)
    if not problems:
        print("icons are well-formed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
