#!/usr/bin/env python3
"""Writes the seed corpus of the glyph-mesh fuzz target: tiny TrueType
faces made here (glyph outlines with on- and off-curve points, holes, a
glyph of many contours), and a cut copy.

    gen_glyph_corpus.py OUTPUT_FOLDER
"""

import os
import struct
import sys


def glyph(contours):
    """A simple glyph from contours of (x, y, on) points."""
    if not contours:
        return b""
    pts = [p for c in contours for p in c]
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    out = struct.pack(">hhhhh", len(contours), min(xs), min(ys), max(xs), max(ys))
    end = -1
    for c in contours:
        end += len(c)
        out += struct.pack(">H", end)
    out += struct.pack(">H", 0)  # no instructions
    out += bytes(1 if p[2] else 0 for p in pts)
    px = py = 0
    dx, dy = b"", b""
    for x, y, _ in pts:
        dx += struct.pack(">h", x - px)
        dy += struct.pack(">h", y - py)
        px, py = x, y
    out += dx + dy
    if len(out) % 2:
        out += b"\0"
    return out


def square(x0, y0, x1, y1, clockwise=True):
    c = [(x0, y0, 1), (x0, y1, 1), (x1, y1, 1), (x1, y0, 1)]
    return c if clockwise else c[::-1]


def ring(cx, cy, r, clockwise=True):
    # Quadratic circle: on-curve points at the axes, off-curve at the
    # corners, and one run of two off points for the implicit midpoint.
    c = [(cx, cy + r, 1), (cx + r, cy + r, 0), (cx + r, cy, 1), (cx + r, cy - r, 0),
         (cx, cy - r, 0), (cx - r, cy - r, 0), (cx - r, cy, 1), (cx - r, cy + r, 0)]
    return c if clockwise else c[::-1]


def font(glyphs, cmap):
    """glyphs: list of (advance, contours); cmap: {code: glyph index}."""
    data = [glyph(c) for _, c in glyphs]
    loca, off = [], 0
    for d in data:
        loca.append(off)
        off += len(d)
    loca.append(off)
    n = len(glyphs)
    tables = {}
    tables[b"head"] = struct.pack(">IIIIHHqqhhhhHHhhh", 0x10000, 0x10000, 0, 0x5F0F3CF5, 3, 1000, 0, 0,
                                  -100, -200, 1100, 900, 0, 8, 2, 1, 0)
    tables[b"hhea"] = struct.pack(">IhhhHhhhhhhhhhhhhH", 0x10000, 900, -200, 0, 1200, 0, 0, 1100, 1, 0, 0,
                                  0, 0, 0, 0, 0, 0, n)
    maxpts = max([sum(len(c) for c in cs) for _, cs in glyphs] + [1])
    maxc = max([len(cs) for _, cs in glyphs] + [1])
    tables[b"maxp"] = struct.pack(">IHHHHHHHHHHHHHH", 0x10000, n, maxpts, maxc, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    tables[b"hmtx"] = b"".join(struct.pack(">Hh", a, 0) for a, _ in glyphs)
    tables[b"loca"] = b"".join(struct.pack(">I", o) for o in loca)
    tables[b"glyf"] = b"".join(data)
    codes = sorted(cmap) + [0xFFFF]
    seg = len(codes)
    sub = struct.pack(">HHHHHHH", 4, 0, 0, 2 * seg, 2, 0, 2 * seg - 4)
    sub += b"".join(struct.pack(">H", c) for c in codes) + b"\0\0"
    sub += b"".join(struct.pack(">H", c) for c in codes)
    sub += b"".join(struct.pack(">H", ((cmap.get(c, 0) - c) & 0xFFFF) if c != 0xFFFF else 1) for c in codes)
    sub += b"\0\0" * seg
    sub = sub[:2] + struct.pack(">H", len(sub)) + sub[4:]
    tables[b"cmap"] = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub
    tags = sorted(tables)
    out = struct.pack(">IHHHH", 0x10000, len(tags), 16 * 4, 4, 16 * len(tags) - 64)
    offset = 12 + 16 * len(tags)
    body = b""
    for t in tags:
        d = tables[t]
        out += struct.pack(">4sIII", t, 0, offset + len(body), len(d))
        body += d + b"\0" * ((4 - len(d) % 4) % 4)
    return out + body


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    glyphs = [
        (500, []),                                                   # .notdef
        (300, []),                                                   # space
        (700, [square(0, 0, 600, 700), square(150, 150, 450, 550, False)]),  # 'A': a hole
        (800, [ring(400, 350, 350), ring(400, 350, 200, False)]),    # 'O': round, a hole
        (600, [square(0, 0, 500, 700), square(100, 100, 400, 300, False),
               square(100, 400, 400, 600, False), square(200, 450, 300, 550)]),  # 'B': island in a hole
        (900, [square(20 * i, 0, 20 * i + 10, 100) for i in range(40)]),  # 'M': 40 contours
    ]
    cmap = {32: 1, 65: 2, 79: 3, 66: 4, 77: 5}
    data = font(glyphs, cmap)
    with open(os.path.join(folder, "tiny.ttf"), "wb") as f:
        f.write(data)
    with open(os.path.join(folder, "cut.ttf"), "wb") as f:
        f.write(data[: len(data) * 2 // 3])
    one = font([(500, []), (300, []), (700, [ring(300, 300, 250)])], {32: 1, 65: 2})
    with open(os.path.join(folder, "ring.ttf"), "wb") as f:
        f.write(one)


if __name__ == "__main__":
    main()
