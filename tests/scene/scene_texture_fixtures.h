// Stored images and texture-block scene images for the texture tests: PNG
// and JPEG 2000 files made by the engine's writers, libpng as the PNG
// oracle, and scene file images holding texture and bump-map blocks.
#pragma once

#include "scene_fixtures.h"

#include "core/image.h"
#include "core/jpeg2000.h"
#include "core/png.h"
#include "scene/scene_source.h"

#include <png.h>

#include <cstdlib>
#include <vector>

// A w x h RGBA pattern that differs by seed.
inline std::vector<uint8_t> Pattern(int w, int h, int seed) {
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &px[((size_t)y * w + x) * 4];
            p[0] = (uint8_t)(x * 7 + seed * 13);
            p[1] = (uint8_t)(y * 5 + seed);
            p[2] = (uint8_t)((x ^ y) + seed * 3);
            p[3] = (uint8_t)(255 - ((x + y + seed) & 63));
        }
    return px;
}

// A PNG file image of the pattern: RGBA, or RGB (alpha dropped).
inline std::vector<uint8_t> EncodePng(std::vector<uint8_t> px, int w, int h, bool alpha) {
    IMAGE_DATAS img{px.data(), (unsigned)w, (unsigned)h, alpha ? 1 : 0, 0};
    std::vector<uint8_t> out(PNG_BOUND(&img));
    int size = 0;
    const int ok = alpha ? COMPRESS_PNG_ALPHA(&img, 0, (char *)out.data(), out.size(), &size)
                         : COMPRESS_PNG(&img, 1, (char *)out.data(), out.size(), &size);
    out.resize(ok ? (size_t)size : 0);
    return out;
}

// A JP2 file of the pattern (RGB, or one grey component from R).
inline std::vector<uint8_t> EncodeJ2k(const std::vector<uint8_t> &px, int w, int h, bool grey) {
    std::vector<uint8_t> data;
    if (grey) {
        data.resize((size_t)w * h);
        for (size_t i = 0; i < data.size(); i++) data[i] = px[4 * i];
    } else {
        data = px;
    }
    IMAGE_DATAS img{data.data(), (unsigned)w, (unsigned)h, 0, grey ? 1 : 0};
    unsigned char *out = nullptr;
    const int n = SAVETOMEM_JPEG2000(&img, 1, &out);
    std::vector<uint8_t> v;
    if (n > 0) v.assign(out, out + n);
    free(out);
    return v;
}

// RGBA pixels of a PNG file image decoded by libpng; empty on failure.
inline std::vector<uint8_t> LibpngDecode(const std::vector<uint8_t> &file, int *w, int *h) {
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&im, file.data(), file.size())) return {};
    im.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(im));
    if (!png_image_finish_read(&im, nullptr, px.data(), 0, nullptr)) return {};
    *w = (int)im.width;
    *h = (int)im.height;
    return px;
}

// One entry of a version-2 texture block in stored-image form.
struct TextureEntry {
    int slot;
    int form;  // 1 PNG, 2 JPEG 2000
    int kind;
    uint8_t opacity, glowMode;
    uint16_t glowColour;
    std::vector<uint8_t> bytes;
};

inline Bytes &TextureBlock(Bytes &b, const std::vector<TextureEntry> &entries) {
    for (const TextureEntry &e : entries) {
        b.i32(e.slot).i32((int32_t)(((uint32_t)e.form << 16) | (uint32_t)e.kind));
        b.u8(e.opacity).u8(e.glowMode).i16((int16_t)e.glowColour);
        b.i32((int32_t)e.bytes.size()).raw(e.bytes.data(), e.bytes.size());
    }
    return b.i32(-1);
}

// A scene file image with nothing but a texture block (and what `more`
// appends after it): header fields set by `set`, load-time data kept.
template <class F>
inline Bytes TextureScene(const std::vector<TextureEntry> &entries, F set) {
    WOXHeader h = ZeroHeader();
    h.textureVersion = 2;
    h.compression = 2;
    set(h);
    Bytes b;
    b.raw(&h, sizeof(h));
    TextureBlock(b, entries);
    return b;
}

inline int LoadSceneImage(WOX *w, const Bytes &b, unsigned flags = 0) {
    SetWOXTemporaryFile((char *)b.b.data(), b.b.size());
    const int r = w->Load(nullptr, flags | 0x400);
    SetWOXTemporaryFile(nullptr);
    return r;
}
