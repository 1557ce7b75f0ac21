#!/usr/bin/python3
"""Writes the media fixtures of tests/script/test_builtins_media.cpp with peer tools.

- video.vid: three JPEG 2000 frames (8 x 6 RGB) made by opj_compress (the
  first and third raw codestreams, the second a JP2 file) in the video
  container (5 header bytes, an int32 frame count, frames of an int32 length
  and the stream); frameK.ppm: each frame as opj_decompress decodes it;
  frame1_5x4.raw: frame 1 resampled to 5 x 4 by the bilinear formula
  (numpy), alpha 0.
- delays.gif (3 frames, delays 20, 30, 50) and nodelay.gif (4 frames, no
  delay) made by ImageMagick; *.rgba: each frame as Pillow composes it
  (RGBA); frames.txt: for each GIF the frame numframeGIF gives at a list of
  times, from Pillow's durations and the time formula.
- bump_heights.raw (tileable 8 x 6 heights), bump_normal.raw,
  bump_smooth1.raw (one 3 x 3 blur), bump_horizon.raw (the horizon map of
  the heights blurred four times; the -y walk looks for lower neighbours):
  numpy renderings of the formulas.
- sky1024.png: a 1024 x 1024 environment image of one grey (Pillow).
- probe_cross.raw, probe_map.raw: the 8 x 8 latitude-longitude map of a 4-pixel probe
  whose six face tiles have six colours (numpy).
Needs opj_compress and opj_decompress (libopenjp2-tools), ImageMagick
(imagemagick), Pillow (python3-pil) and numpy (python3-numpy). Run from
anywhere; the files land in tests/script/data/media/.
"""
import os
import struct
import subprocess
import tempfile

import numpy as np
from PIL import Image, ImageSequence

# Debian's ImageMagick (a tool of the same name may come first on PATH).
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "media")
F32 = np.float32


def ppm_write(path, rgb):
    h, w, _ = rgb.shape
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(rgb.astype(np.uint8).tobytes())


def video(tmp):
    rng = np.random.default_rng(60)
    streams = []
    for k in range(3):
        rgb = rng.integers(0, 256, size=(6, 8, 3), dtype=np.uint8)
        rgb[:, :, k] = np.linspace(0, 255, 8, dtype=np.uint8)[None, :]
        src = os.path.join(tmp, "f%d.ppm" % k)
        ppm_write(src, rgb)
        ext = "jp2" if k == 1 else "j2k"
        out = os.path.join(tmp, "f%d.%s" % (k, ext))
        subprocess.run(["opj_compress", "-i", src, "-o", out, "-n", "2"], check=True, capture_output=True)
        dec = os.path.join(tmp, "d%d.png" % k)
        subprocess.run(["opj_decompress", "-i", out, "-o", dec], check=True, capture_output=True)
        with Image.open(dec) as im:
            decoded = np.asarray(im.convert("RGB"), dtype=np.uint8)
        ppm_write(os.path.join(HERE, "frame%d.ppm" % k), decoded)
        with open(out, "rb") as f:
            streams.append(f.read())
        if k == 1:
            resampled = bilinear(np.dstack([decoded, np.full((6, 8), 255, np.uint8)]), 5, 4)
            resampled[:, :, 3] = 0
            resampled.astype(np.uint8).tofile(os.path.join(HERE, "frame1_5x4.raw"))
    with open(os.path.join(HERE, "video.vid"), "wb") as f:
        f.write(b"VIDEO" + struct.pack("<i", 3))
        for s in streams:
            f.write(struct.pack("<i", len(s)) + s)


def mul_table():
    f = np.arange(256)[:, None]
    v = np.arange(256)[None, :]
    return (f * v) >> 8


MULS = mul_table()


def lerp(p, q, f):
    return np.where(q >= p, p + MULS[f, np.abs(q - p)], p - MULS[f, np.abs(p - q)])


def bilinear(src, dw, dh):
    sh, sw, _ = src.shape
    step_x = F32(sw - 1) / F32(dw)
    step_y = F32(sh - 1) / F32(dh)
    out = np.zeros((dh, dw, 4), dtype=np.int64)
    sy = F32(0)
    for y in range(dh):
        iy = int(sy)
        fy = int(F32(sy - F32(iy)) * F32(255))
        iy1 = min(iy + 1, sh - 1)
        sx = F32(0)
        for x in range(dw):
            ix = int(sx)
            fx = int(F32(sx - F32(ix)) * F32(255))
            ix1 = min(ix + 1, sw - 1)
            a, b = src[iy, ix, :3].astype(np.int64), src[iy, ix1, :3].astype(np.int64)
            c, d = src[iy1, ix, :3].astype(np.int64), src[iy1, ix1, :3].astype(np.int64)
            left, right = lerp(a, c, fy), lerp(b, d, fy)
            out[y, x, :3] = lerp(left, right, fx)
            out[y, x, 3] = 255
            sx = F32(sx + step_x)
        sy = F32(sy + step_y)
    return out


def gifs(tmp):
    rng = np.random.default_rng(61)
    lines = []
    for name, delays in (("delays", [20, 30, 50]), ("nodelay", [0, 0, 0, 0])):
        args = [CONVERT]
        for k, d in enumerate(delays):
            img = rng.integers(0, 256, size=(5, 6, 3), dtype=np.uint8)
            img[k % 5, :, :] = 255 - 40 * k
            p = os.path.join(tmp, "%s%d.png" % (name, k))
            Image.fromarray(img, "RGB").save(p)
            args += ["-delay", str(d), p]
        out = os.path.join(HERE, name + ".gif")
        subprocess.run(args + ["-loop", "0", out], check=True)
        with Image.open(out) as im:
            durations = []
            for k, frame in enumerate(ImageSequence.Iterator(im)):
                np.asarray(frame.convert("RGBA"), dtype=np.uint8).tofile(
                    os.path.join(HERE, "%s_%d.rgba" % (name, k)))
                durations.append(frame.info.get("duration", 0) // 10)
        if not any(durations):
            durations = [10] * len(durations)
        total = sum(durations)
        for t in (0.0, 3.0, 9.0, 11.9, 12.1, 20.0, 35.0, 59.9, 61.0, 125.0):
            lines.append("%s %g %d" % (name, t, frame_at(durations, total, t)))
    with open(os.path.join(HERE, "frames.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def frame_at(delays, total, time):
    t = F32(F32(time) * F32(16.6666))
    p = F32(total * 10)
    t = F32(t - F32(int(t / p)) * p)
    s = 0
    for i, d in enumerate(delays):
        s = int(F32(s) + F32(d * 10))
        if t < s:
            return i
    return 0


def bump():
    rng = np.random.default_rng(62)
    h = rng.integers(0, 256, size=(6, 8)).astype(np.uint8)
    h[0, :3] = 20  # below 32: alpha 0
    h.tofile(os.path.join(HERE, "bump_heights.raw"))
    hv = (F32(50) * np.sqrt(np.arange(256, dtype=F32) / F32(255))).astype(F32)
    c = hv[h]
    gxp = hv[np.roll(h, -1, axis=1)] - c
    gxm = c - hv[np.roll(h, 1, axis=1)]
    gyp = hv[np.roll(h, -1, axis=0)] - c
    gym = c - hv[np.roll(h, 1, axis=0)]
    k64 = F32(0.64)
    w1 = F32(1) / np.sqrt(gxp * gxp + gym * gym + k64)
    w2 = F32(1) / np.sqrt(gxp * gxp + gyp * gyp + k64)
    w3 = F32(1) / np.sqrt(gyp * gyp + gxm * gxm + k64)
    w4 = F32(1) / np.sqrt(gym * gym + gxm * gxm + k64)
    nx = (w1 + w2) * gxp + (w3 + w4) * gxm
    ny = (w2 + w3) * gyp + (w1 + w4) * gym
    s = w1 + w2 + w3 + w4
    nz = F32(0.8) * s
    k = F32(1) / np.sqrt(nx * nx + ny * ny + nz * nz)
    out = np.zeros((6, 8, 4), dtype=np.uint8)
    out[:, :, 0] = np.clip(np.trunc(F32(127) * k * nx + F32(128)), 0, 255)
    out[:, :, 1] = np.clip(np.trunc(F32(127) * k * ny + F32(128)), 0, 255)
    out[:, :, 2] = np.clip(np.trunc(F32(101.6) * k * s + F32(128)), 0, 255)
    out[:, :, 3] = np.where(h < 32, 0, h.astype(np.int32) - 32)
    out.tofile(os.path.join(HERE, "bump_normal.raw"))
    smooth(h).astype(np.uint8).tofile(os.path.join(HERE, "bump_smooth1.raw"))
    s4 = h
    for _ in range(4):
        s4 = smooth(s4)
    horizon(s4).tofile(os.path.join(HERE, "bump_horizon.raw"))


def smooth(img):
    p = np.pad(img.astype(np.int64), 1)
    c = p[1:-1, 1:-1]
    edges = p[1:-1, :-2] + p[1:-1, 2:] + p[:-2, 1:-1] + p[2:, 1:-1]
    diag = p[:-2, :-2] + p[:-2, 2:] + p[2:, :-2] + p[2:, 2:]
    return ((4 * c + 2 * edges + diag) // 16).astype(np.uint8)


def horizon(hmap):
    h, w = hmap.shape
    out = np.zeros((h, w, 4), dtype=np.uint8)
    # Along -y the walk looks for lower neighbours (sign -1).
    for d, (dx, dy, sign) in enumerate(((1, 0, 1), (0, 1, 1), (-1, 0, 1), (0, -1, -1))):
        for y in range(h):
            for x in range(w):
                b = F32(1)
                for k in range(1, 8):
                    q = hmap[(y + k * dy) % h, (x + k * dx) % w]
                    e = F32(F32(sign * (int(q) - int(hmap[y, x]))) / F32(255))
                    if e > 0:
                        dd = F32(F32(k) / F32(255))
                        b = min(b, F32(dd / np.sqrt(F32(e * e + dd * dd))))
                out[y, x, d] = int(F32(255) * b)
    return out


def probe():
    s, n = 4, 8
    colours = {"+x": (255, 0, 0), "-x": (0, 255, 255), "+y": (0, 255, 0), "-y": (255, 0, 255),
               "+z": (0, 0, 255), "-z": (255, 255, 0)}
    tiles = {"+x": (1, 1), "-x": (1, 3), "+y": (0, 1), "-y": (2, 1), "+z": (1, 0), "-z": (1, 2)}
    img = np.zeros((4 * s, 3 * s, 4), dtype=np.uint8)
    for face, (cx, cy) in tiles.items():
        img[cy * s:(cy + 1) * s, cx * s:(cx + 1) * s, :3] = colours[face]
        img[cy * s:(cy + 1) * s, cx * s:(cx + 1) * s, 3] = 255
    img.tofile(os.path.join(HERE, "probe_cross.raw"))
    out = np.zeros((n, n, 4), dtype=np.uint8)
    t = F32(1.5707964)
    face, u, v = "+x", F32(0), F32(0)
    for i in range(n):
        for j in range(n):
            f = F32(F32(j) * F32(2) * F32(3.1415927) / F32(n - 1))
            x = F32(np.cos(f) * np.cos(t))
            y = F32(np.sin(t))
            z = F32(np.sin(f) * np.cos(t))
            ax, ay, az = abs(x), abs(y), abs(z)
            if ax > ay and ax > az:
                face = "+x" if x > 0 else "-x"
                u = (1 - y / ax) / 2
                v = (1 - z / ax) / 2 if x > 0 else (1 + z / ax) / 2
            elif ay > ax and ay > az:
                face = "+y" if y > 0 else "-y"
                u = (1 + x / ay) / 2 if y > 0 else (1 - x / ay) / 2
                v = (1 - z / ay) / 2
            elif az > ax and az > ay:
                face = "+z" if z > 0 else "-z"
                u = (1 - y / az) / 2
                v = (1 + x / az) / 2 if z > 0 else (1 - x / az) / 2
            cx, cy = tiles[face]
            px = min(max(int(u * s), 0), s - 1)
            py = min(max(int(v * s), 0), s - 1)
            X, Y = min(cx * s + px, 3 * s - 1), min(cy * s + py, 4 * s - 1)
            out[i, j, :3] = img[Y, X, :3]
            out[i, j, 3] = 255
        t = F32(t - F32(3.1415927) / F32(n))
    out.tofile(os.path.join(HERE, "probe_map.raw"))


def main():
    os.makedirs(HERE, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        video(tmp)
        gifs(tmp)
    bump()
    probe()
    Image.new("RGBA", (1024, 1024), (128, 128, 128, 255)).save(os.path.join(HERE, "sky1024.png"))


if __name__ == "__main__":
    main()
