#!/usr/bin/env python3
"""Writes the older-form scene files that tests/scene/test_scene_fixtures.cpp reads.

Each file is a 360-byte header with only the fields under test set, then the
leading blocks and the animation chunk in the older forms, and small scenes
with the object blocks in the forms the writer never produces (quantised
packings 1 and 2, lightmap forms 1 and 2, vegetation versions 1 and 2, light
versions 1 to 3, skeleton data form 1). Run from anywhere:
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


def raw_deflate(content):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(content) + c.flush()


def delta(data, stride):
    out = bytearray(data)
    for i in range(len(data) - 1, stride - 1, -1):
        out[i] = (data[i] - data[i - stride]) & 255
    return bytes(out)


AMBIENT = bytes(76)  # colour form 2: two colours, daylight, light colour, vector


def tile(n, side):
    """RGBA pixels naming tile n (the fourth byte 0)."""
    return b"".join(bytes([n * 20, i & 255, (255 - i) & 255, 0]) for i in range(side * side))


def quantised_triangle(packing):
    """One packed pre-calculation record of packings 1 and 2: a triangle in the
    box (0, 0, 0) to (2, 4, 0) with lightmap numbers 3 and 0."""
    b = struct.pack("<HH", 3, 1) + struct.pack("<6f", 1, 2, 3, 0, 90, 0)
    b += struct.pack("<6f", 0, 0, 0, 2, 4, 0)
    for q, uv, lm in (((0, 0, 0), (0, 0), (0, 0)), ((65535, 0, 0), (1, 0), (65535, 0)),
                      ((0, 65535, 0), (0, 1), (0, 32768))):
        b += struct.pack("<3H", *q) + struct.pack("<2f", *uv)
        if packing == 1:
            b += struct.pack("<2H", *lm)
        else:
            b += struct.pack("<2f", lm[0] / 65535.0, lm[1] / 65535.0)
    b += struct.pack("<4H", 0, 1, 2, 6) + struct.pack("<2i", 3, 0) + struct.pack("<BB", 2, 5)
    b += struct.pack("<B", 4) if packing == 1 else struct.pack("<H", 300)
    return b


def packed_world_triangle(packing):
    """The world object of the same slot, packed form (16-bit counts and indices)."""
    b = b"tri".ljust(64, b"\0") + struct.pack("<HH", 3, 1)
    b += struct.pack("<6f", 1, 2, 3, 0, 90, 0) + struct.pack("<B", 0) + bytes(96)
    b += struct.pack("<HH", 0, 1)  # plane count, status (version 1: no depth)
    b += struct.pack("<6f", 0, 0, 0, 2, 4, 0)
    for q in ((0, 0, 0), (65535, 0, 0), (0, 65535, 0)):
        b += struct.pack("<3H", *q) + struct.pack("<2f", 0.5, 0.5)
    return b + struct.pack("<4HBBH", 0, 1, 2, 6, 0, 0, 0)


def object_block_fixtures():
    # Packing 1, world format 1 (single blocks), pre-calculation version 1
    # (+5 rule), lightmap form 1 (SIZE 8, two RGBA tiles), light block
    # version 1, skeleton data form 1 in one stream, vegetation version 1.
    veg = struct.pack("<i", 1) + struct.pack("<i", 3) + struct.pack("<9f", *[0.5 * k for k in range(1, 10)])
    veg += struct.pack("<10i", *range(18, 28)) + struct.pack("<3f", 1, 2, 3)
    pre = struct.pack("<H", 1) + quantised_triangle(1)
    lightmaps = struct.pack("<II", 8, 2) + tile(0, 8) + tile(1, 8)
    world = struct.pack("<H", 1) + packed_world_triangle(1)
    lights = struct.pack("<i", 1) + struct.pack("<8f", 1, 2, 3, 0.5, 0.5, 0.5, 0.7, 40)
    skin = struct.pack("<ii", 0, 3)
    for v in range(3):
        skin += struct.pack("<4i", 8, 4 * v, 0, 1020) + struct.pack("<4f", 0.5, 0.5, 0, 0)
    skin += struct.pack("<i", -1)
    h = header(o260=("<i", 1), o268=("<i", 1), o300=("<i", 1), o304=("<i", 1), o312=("<i", 1),
               o320=("<i", 2), o329=("<B", 1), o330=("<B", 2), o332=("<B", 1),
               o358=("<B", 1))
    write("objects_pack1.wox", h + AMBIENT + block(veg) + block(pre) + lightmaps + block(world)
          + lights + block(skin))

    # Packing 2, lightmap form 2 (SIZE 8, tiles packed with the stride-4
    # byte-delta filter of compression word 2), lights version 2,
    # vegetation version 2 (leaves-only flags), skeleton data form 1.
    veg = struct.pack("<i", 1) + struct.pack("<i", 3) + struct.pack("<9f", *[0.5 * k for k in range(1, 10)])
    veg += struct.pack("<10i", *range(18, 28)) + struct.pack("<3f", 1, 2, 3) + struct.pack("<i", 1)
    pre = struct.pack("<H", 1) + quantised_triangle(2)
    lightmaps = struct.pack("<II", 8, 2)
    for n in range(2):
        packed = raw_deflate(delta(tile(n, 8), 4))
        lightmaps += struct.pack("<I", len(packed)) + packed
    world = struct.pack("<H", 1) + packed_world_triangle(2)
    lights = struct.pack("<i", 1) + struct.pack("<8f", 1, 2, 3, 0.5, 0.5, 0.5, 0.7, 40)
    skin = struct.pack("<i", 3)
    for v in range(3):
        skin += struct.pack("<4i", 8, 4 * v, 0, 1020) + struct.pack("<4f", 0.5, 0.5, 0, 0)
    h = header(o260=("<i", 1), o268=("<i", 2), o300=("<i", 1), o304=("<i", 2), o312=("<i", 1),
               o320=("<i", 2), o329=("<B", 2), o330=("<B", 2), o332=("<B", 2),
               o358=("<B", 1))
    # The skin block follows the one-stream layout of world format 1.
    skin_stream = struct.pack("<i", 0) + skin + struct.pack("<i", -1)
    write("objects_pack2.wox", h + AMBIENT + block(veg) + block(pre) + lightmaps + block(world)
          + lights + block(skin_stream))

    # Light block version 3 (shadow flags, falloff 0.042) alone.
    lights = struct.pack("<i", 2)
    for i in range(2):
        lights += struct.pack("<8f", i, 2, 3, 0.5, 0.5, 0.5, 0.7, 40) + struct.pack("<i", i)
    write("lights_v3.wox", header(o268=("<i", 3), o330=("<B", 2)) + AMBIENT + lights)


def png_rgba(w, h):
    """A PNG file image (colour type 6, filter 0 rows) of a small pattern."""
    rows = b"".join(b"\0" + bytes(v for x in range(w) for v in (x * 40 & 255, y * 30 & 255, 90, 200))
                    for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def delta_packed(data):
    """Packed bytes of a type-2 record: byte differences at distance 1, then
    raw deflate."""
    diff = bytes([data[0]]) + bytes((data[i] - data[i - 1]) & 255 for i in range(1, len(data)))
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(diff) + c.flush()


def texture_fixtures():
    # Texture block version 1 (no kind word, PNG by the clear selector) with
    # a -2 marker before the second entry; bump-map block version 1 with a
    # compressed height map; a legacy packed block.
    png = png_rgba(4, 3)
    tex = struct.pack("<i", 3) + bytes([100, 0]) + struct.pack("<H", 0) + struct.pack("<i", len(png)) + png
    tex += struct.pack("<ii", -2, 8) + bytes([50, 2]) + struct.pack("<H", 0) + struct.pack("<i", len(png)) + png
    tex += struct.pack("<i", -1)
    height = bytes(i * 5 & 255 for i in range(6 * 4))
    packed = delta_packed(height)
    bump = struct.pack("<3i", 3, 6, 4) + struct.pack("<i", len(packed)) + packed + struct.pack("<i", -1)
    legacy = bytes(range(10))
    lp = delta_packed(legacy)
    leg = struct.pack("<ii", len(legacy), len(lp)) + lp
    h = header(o276=("<i", 1), o280=("<i", 1), o288=("<i", 1), o320=("<i", 2), o358=("<B", 1))
    write("textures_v1.wox", h + tex + bump + leg)


def main():
    os.makedirs(HERE, exist_ok=True)
    texture_fixtures()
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
    object_block_fixtures()


if __name__ == "__main__":
    main()
