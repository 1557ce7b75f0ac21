#!/usr/bin/env python3
"""The gallery's halving tool: a picture of gradients, flat runs and noise
(so that every row filter is chosen somewhere) comes back as the rounded
mean of each 2 x 2 block, read with a decoder of its own.
Usage: test_shrink_png.py SHRINK_PNG_SCRIPT"""
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib


def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)


def write_rgb(path, w, h, px):
    raw = b''.join(b'\x00' + bytes(px[y * w * 3:(y + 1) * w * 3]) for y in range(h))
    open(path, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
                           chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def read_rgb(path):
    data = open(path, 'rb').read()
    pos, idat = 8, b''
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            w, h, depth, colour = struct.unpack('>IIBB', body[:10])
            assert (depth, colour) == (8, 2), 'RGB, 8 bits'
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    raw, stride, out, prev, filters = zlib.decompress(idat), w * 3, [], [0] * (w * 3), []
    for y in range(h):
        f, row = raw[y * (stride + 1)], list(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        filters.append(f)
        for i in range(stride):
            a = row[i - 3] if i >= 3 else 0
            b, c = prev[i], prev[i - 3] if i >= 3 else 0
            p = a + b - c
            pred = [0, a, b, (a + b) // 2,
                    a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c][f]
            row[i] = (row[i] + pred) & 255
        out += row
        prev = row
    return w, h, out, filters


def main():
    rng = random.Random(7)
    w, h = 64, 48
    px = []
    for y in range(h):
        for x in range(w):
            if y < 16:
                px += [x * 4 % 256, y * 5, 128]           # gradients
            elif y < 32:
                px += [200, 30, 30] if x < 40 else [0, 0, 0]  # flat runs
            else:
                px += [rng.randrange(256) for _ in range(3)]  # noise
    with tempfile.TemporaryDirectory() as d:
        src, dst = os.path.join(d, 'in.png'), os.path.join(d, 'out.png')
        write_rgb(src, w, h, px)
        subprocess.run([sys.executable, sys.argv[1], src, dst], check=True)
        ow, oh, got, filters = read_rgb(dst)
    assert (ow, oh) == (w // 2, h // 2), (ow, oh)
    for y in range(oh):
        for x in range(ow):
            for k in range(3):
                s = sum(px[((2 * y + dy) * w + 2 * x + dx) * 3 + k] for dy in (0, 1) for dx in (0, 1))
                want = (s + 2) // 4
                assert got[(y * ow + x) * 3 + k] == want, (x, y, k, got[(y * ow + x) * 3 + k], want)
    assert len(set(filters)) > 1, 'one row filter for every kind of row: %s' % sorted(set(filters))
    # A row equal to the one above is all zeros under the Up filter (2), which
    # only that filter gives: the flat runs after their first row take it.
    for y in range(9, 16):
        assert filters[y] == 2, ('row', y, 'filter', filters[y])
    print('ok: %d x %d, row filters %s' % (ow, oh, sorted(set(filters))))


if __name__ == '__main__':
    main()
