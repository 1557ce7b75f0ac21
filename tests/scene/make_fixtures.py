#!/usr/bin/env python3
"""Writes the older-form scene files that tests/scene/test_scene_fixtures.cpp reads.

Each file is a 360-byte header with only the fields under test set, then the
leading blocks and the animation chunk in the older forms. Run from anywhere:
the files land in tests/scene/data/.
"""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


def header(**bytes_at):
    h = bytearray(360)
    h[0:4] = b"WOX\0"
    for off, (fmt, value) in bytes_at.items():
        struct.pack_into(fmt, h, int(off[1:]), value)
    return bytes(h)


def block(content):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = c.compress(content) + c.flush()
    return struct.pack("<II", len(packed), len(content)) + packed


def anim_body(kind, cuts):
    """N = 1 (two keys), W = 1, A = 1; key k of the world slot at (10 + k, 0, 0)."""
    b = struct.pack("<5i", 1, 0, 0, 1, 10) + bytes(cuts)
    if kind <= 6:
        b += b"XXX\0"
    b += struct.pack("<2i", 1, 1)
    if kind >= 2:
        b += struct.pack("<10f", 1, 2, 3, 4, 5, 6, 7, 8, 9, 2.5)
        for k in range(2):
            b += struct.pack("<10f", *([float(k)] * 9), 3.0 + k)
    b += struct.pack("<6f", 0, 0, 0, 0, 0, 0)
    for k in range(2):
        b += struct.pack("<6f", 10 + k, 0, 0, 0, 90, 0)
        if kind >= 6:
            b += struct.pack("<f", 4.0 + k)
        elif kind >= 4:
            b += struct.pack("<i", 4 + k)
    b += struct.pack("<6f", 0, 0, 0, 0, 0, 0)
    for k in range(2):
        b += struct.pack("<6f", 20 + k, 0, 0, 0, 0, 0)
        if kind >= 3:
            b += struct.pack("<4f", 0.0, 1.0, 0.0, 0.0)
        if kind >= 6:
            b += struct.pack("<f", 7.0 + k)
        elif kind == 5:
            b += struct.pack("<i", 7 + k)
    if kind <= 6:
        b += b"END\0"
    return b


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(HERE, exist_ok=True)
    for kind in range(1, 8):
        body = anim_body(kind, [1, 0] + [0] * 2046)
        chunk = b"ANM\0" + (block(body) if kind == 7 else body)
        write("anim_kind%d.wox" % kind, header(o337=("<B", kind)) + chunk)
    # Script forms 1 to 3, smoothing form 1, link form 1 (two entries).
    for form, size in ((1, 8192), (2, 131072), (3, 131072)):
        text = ("script form %d" % form).encode().ljust(size, b"\0")
        words = struct.pack("<16i", *range(100, 116)) if form == 3 else b""
        smoothing = bytes([2]) * 2048
        links = struct.pack("<i", 2)
        links += struct.pack("<hhi", 5, 0, 0x7FFF0002) + struct.pack("<4h", 6, 7, 0, 0)
        links += struct.pack("<hhi", 8, 0, 1) + struct.pack("<2h", 9, 0)
        h = header(o338=("<B", form), o348=("<B", 1), o351=("<B", 1))
        write("leading_form%d.wox" % form, h + text + words + smoothing + links)


if __name__ == "__main__":
    main()
