#!/usr/bin/env python3
"""Halves a PNG (8-bit RGB or RGBA, not interlaced) by averaging 2 x 2
pixels and writes it as RGB, each row with the PNG filter that suits it:
the README screenshot is made this way from the player's screenshot.
Usage: shrink_png.py IN.png OUT.png"""
import struct
import sys
import zlib


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def read_png(path):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        sys.exit('not a PNG file: ' + path)
    pos, idat, width = 8, b'', 0
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or colour not in (2, 6) or interlace:
                sys.exit('only 8-bit RGB or RGBA PNG files are read')
            bpp = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += body
        elif kind == b'IEND':
            break
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev, p = [], bytearray(stride), 0
    for _ in range(height):
        f = raw[p]
        line = bytearray(raw[p + 1:p + 1 + stride])
        p += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 255
        rows.append(line)
        prev = line
    return width, height, bpp, rows


def best_filter(line, prev, bpp=3):
    """The row filtered by each PNG filter; the one whose bytes, read as
    signed, sum smallest (the usual guess of what deflates best)."""
    n = len(line)
    left = bytes(bpp) + bytes(line[:n - bpp])
    upleft = bytes(bpp) + bytes(prev[:n - bpp])
    rows = [
        bytes(line),
        bytes((line[i] - left[i]) & 255 for i in range(n)),
        bytes((line[i] - prev[i]) & 255 for i in range(n)),
        bytes((line[i] - (left[i] + prev[i]) // 2) & 255 for i in range(n)),
        bytes((line[i] - paeth(left[i], prev[i], upleft[i])) & 255 for i in range(n)),
    ]
    costs = [sum(v if v < 128 else 256 - v for v in r) for r in rows]
    f = costs.index(min(costs))
    return f, rows[f]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    w, h, bpp, rows = read_png(sys.argv[1])
    ow, oh = w // 2, h // 2
    out = bytearray()
    prev = bytearray(ow * 3)
    for y in range(oh):
        line = bytearray()
        r0, r1 = rows[2 * y], rows[2 * y + 1]
        for x in range(ow):
            i, j = 2 * x * bpp, (2 * x + 1) * bpp
            for k in range(3):
                line.append((r0[i + k] + r0[j + k] + r1[i + k] + r1[j + k] + 2) // 4)
        f, filtered = best_filter(line, prev)
        out.append(f)
        out += filtered
        prev = line
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)

    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', ow, oh, 8, 2, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(bytes(out), 9)) + chunk(b'IEND', b'')
    open(sys.argv[2], 'wb').write(png)


if __name__ == '__main__':
    main()
