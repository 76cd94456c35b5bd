#!/usr/bin/env python3
"""Draws the application icon (a white "T" on the brand teal) at every size the
package needs and writes icons/: 32x32.png, 128x128.png, 128x128@2x.png,
icon.ico and icon.icns, and the brand logo of the page. Pure standard library, so it runs anywhere."""
import struct
import zlib
from pathlib import Path

TEAL = (15, 118, 110, 255)
WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


def pixels(size):
    rows = []
    r = size * 0.18  # corner radius
    for y in range(size):
        row = []
        for x in range(size):
            cx = min(max(x + 0.5, r), size - r)
            cy = min(max(y + 0.5, r), size - r)
            inside = (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r
            if not inside:
                row.append(CLEAR)
                continue
            u, v = x / size, y / size
            bar = 0.22 <= u <= 0.78 and 0.22 <= v <= 0.36
            stem = 0.42 <= u <= 0.58 and 0.22 <= v <= 0.80
            row.append(WHITE if bar or stem else TEAL)
        rows.append(row)
    return rows


def png(size):
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def logo():
    """The brand logo, 2172 x 724: the mark in the square (65, 75)-(620, 630),
    where the page's logo markup crops it; the rest is left clear."""
    width, height, x0, y0, size = 2172, 724, 65, 75, 555
    mark = pixels(size)
    clear_row = bytes(4 * width)
    rows = []
    for y in range(height):
        if y0 <= y < y0 + size:
            line = bytes(4 * x0) + bytes(c for px in mark[y - y0] for c in px) + bytes(4 * (width - x0 - size))
        else:
            line = clear_row
        rows.append(b"\0" + line)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    return header + entries + blobs


def icns(images):
    kinds = {32: b"ic11", 128: b"ic07", 256: b"ic08"}
    body = b"".join(kinds[s] + struct.pack(">I", len(d) + 8) + d for s, d in images if s in kinds)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    out = Path(__file__).resolve().parent.parent / "icons"
    out.mkdir(exist_ok=True)
    sizes = {s: png(s) for s in (32, 128, 256)}
    (out / "32x32.png").write_bytes(sizes[32])
    (out / "128x128.png").write_bytes(sizes[128])
    (out / "128x128@2x.png").write_bytes(sizes[256])
    (out / "icon.ico").write_bytes(ico([(s, sizes[s]) for s in (32, 128, 256)]))
    (out / "icon.icns").write_bytes(icns([(s, sizes[s]) for s in (32, 128, 256)]))
    assets = out.parent / "frontend" / "src" / "state" / "assets"
    assets.mkdir(exist_ok=True)
    (assets / "talvex-z-logo.png").write_bytes(logo())


if __name__ == "__main__":
    main()
