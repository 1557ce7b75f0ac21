"""Writes the source images of the fixtures: PNM files for the tools and raw
reference pixels for the tests (RGBA, or one byte per pixel for grey)."""


def pixel(x, y, c):
    return (x * 37 + y * 91 + c * 53 + x * y * 7) % 256


def write(name, w, h, channels, magic):
    raw = bytearray()
    for y in range(h):
        for x in range(w):
            for c in range(channels):
                raw.append(pixel(x, y, c))
    if magic == "P7":
        tupl = {4: "RGB_ALPHA"}[channels]
        head = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n" % (w, h, channels, tupl)
    else:
        head = "%s\n%d %d\n255\n" % (magic, w, h)
    ext = {"P5": "pgm", "P6": "ppm", "P7": "pam"}[magic]
    open(name + "." + ext, "wb").write(head.encode() + bytes(raw))
    # Reference pixels as the engine's record holds them.
    if channels == 3:
        ref = bytearray()
        for i in range(0, len(raw), 3):
            ref += raw[i:i + 3] + b"\xff"
        raw = ref
    open(name + (".grey" if channels == 1 else ".rgba"), "wb").write(bytes(raw))


write("src_rgb", 13, 7, 3, "P6")
write("src_rgba", 13, 7, 4, "P7")
write("src_grey", 13, 7, 1, "P5")
# Enough pixels for a grid of more than 1,024 one-pixel tiles.
write("src_tiles", 40, 30, 1, "P5")

# Exactly 256 colours, for colour-mapped TGA files with a full colour map.
raw = bytearray()
for y in range(16):
    for x in range(16):
        i = y * 16 + x
        raw += bytes([i, (i * 7) % 256, 255 - i])
open("src_pal256.ppm", "wb").write(b"P6\n16 16\n255\n" + bytes(raw))
ref = bytearray()
for i in range(0, len(raw), 3):
    ref += raw[i:i + 3] + b"\xff"
open("src_pal256.rgba", "wb").write(bytes(ref))
