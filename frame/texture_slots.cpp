/*
 * Turns the packed image of a scene texture slot into pixels in memory and two renderer textures,
 * the plain one at n and one with its colours reshaped at n + 512. The packed copy is the master:
 * GetTexture decodes it afresh and replaces the slot's pixels, so changes made only to the pixels
 * are lost at the next call. InitTextureZero therefore packs its white image into the slot first
 * and then goes through GetTexture like any other image. The used flag, which GetNumTexture
 * searches, tells free slots from taken ones.
 */
#include "frame/texture_slots.h"

#include "core/image.h"
#include "core/jpeg2000.h"
#include "core/png.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"

#include <cstdlib>
#include <cstring>

int texture_zero_init = 0;

uint8_t TextureEffectChannel(uint8_t c, int kind, int factor) {
    // The powers keep 0 and 255 and darken what lies between: 128 becomes 64, 32 and 16 for kinds
    // 2, 1 and 0. Kind 3 wraps instead of saturating: 255 with factor 2 gives 510, stored as 254.
    float f = (float)c / 255.0f;
    switch (kind) {
    case 0: return (uint8_t)(int)(f * f * f * f * 255.0f);
    case 1: return (uint8_t)(int)(f * f * f * 255.0f);
    case 2: return (uint8_t)(int)(f * f * 255.0f);
    case 3: return (uint8_t)((int)(f * (float)factor * 255.0f) & 0xFF);
    default: return c;
    }
}

namespace {

// A grey record becomes four bytes per pixel (grey in R, G and B, opaque),
// which the slot and the renderer expect.
void ExpandGrey(IMAGE_DATAS &img) {
    if (!img.grey || !img.data) return;
    uint64_t n = (uint64_t)img.width * img.height;
    // At least 4 bytes are requested so that null can only mean failure; the record is then
    // emptied and GetTexture sees no image.
    unsigned char *rgba = (unsigned char *)malloc(n > 0 ? n * 4 : 4);
    if (!rgba) {
        free(img.data);
        img.data = nullptr;
        img.width = img.height = 0;
        img.grey = 0;
        return;
    }
    for (uint64_t i = 0; i < n; i++) {
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = img.data[i];
        rgba[4 * i + 3] = 255;
    }
    free(img.data);
    img.data = rgba;
    img.grey = 0;
    // With alpha cleared, GetTexture overwrites the 255 above with the requested opacity.
    img.alpha = 0;
}

}  // namespace

void GetTexture(int n, int opacity, int kind, int c1, int c2, int c3) {
    if (n < 0 || n >= WOX_TEXTURE_SLOTS) return;
    TextureSlot &t = Scene.textures[n];
    PNG_Opacity = opacity * 255 / 100;
    IMAGE_DATAS img = {nullptr, 0, 0, 0, 0};
    // The PNG wins when the slot holds both copies. With neither, img stays empty and the slot
    // loses its pixels and both textures.
    if (t.png && t.pngSize > 0)
        READ_PNG_FROM_MEM(t.png, (size_t)t.pngSize, &img, 6);
    else if (t.jpeg2000 && t.jpeg2000Size > 0)
        READ_JPEG2000_FROM_MEM(t.jpeg2000, (size_t)t.jpeg2000Size, &img, 6);
    ExpandGrey(img);
    free(t.pixels);
    t.pixels = img.data;
    uint64_t count = (uint64_t)img.width * img.height;
    if (img.data && !img.alpha)
        for (uint64_t i = 0; i < count; i++) img.data[4 * i + 3] = (uint8_t)(PNG_Opacity & 0xFF);
    t.width = (int32_t)img.width;
    t.height = (int32_t)img.height;
    t.alpha = (uint8_t)img.alpha;
    t.opacity = (uint8_t)opacity;
    t.glowMode = (uint8_t)kind;
    // The factors share one number in steps of 16, so they stay apart only within 0..15: 1, 2, 3
    // gives 1 + 32 + 768 = 801.
    t.glowColour = (uint16_t)(c1 + 16 * c2 + 256 * c3);

    // Both are freed before the early return, so a failed decode does not leave the previous image
    // on the renderer.
    Render.FreeTexture(n);
    Render.FreeTexture(n + 512);
    if (!t.pixels || count == 0) return;
    int withAlpha = (opacity != 100 || img.alpha) ? 1 : 0;
    Render.CreateTexture(n, t.width, t.height, (char *)t.pixels, t.width, t.height, withAlpha);
    uint8_t *copy = (uint8_t *)malloc(count * 4);
    if (!copy) return;
    const int factors[3] = {c1, c2, c3};
    for (uint64_t i = 0; i < count; i++) {
        for (int c = 0; c < 3; c++) copy[4 * i + c] = TextureEffectChannel(t.pixels[4 * i + c], kind, factors[c]);
        copy[4 * i + 3] = t.pixels[4 * i + 3];
    }
    Render.CreateTexture(n + 512, t.width, t.height, (char *)copy, t.width, t.height, 1);
    free(copy);
}

void InitTextureZero(int n, int size) {
    if (n < 0 || n >= WOX_TEXTURE_SLOTS || size < 1) return;
    TextureSlot &t = Scene.textures[n];
    t.used = 1;
    IMAGE_DATAS white = {nullptr, (unsigned)size, (unsigned)size, 0, 0};
    size_t bytes = (size_t)size * size * 4;
    white.data = (unsigned char *)malloc(bytes);
    if (!white.data) return;
    memset(white.data, 255, bytes);
    // The packed image of the largest zero texture asked for is far below
    // the bound; PNG_BOUND keeps any size safe.
    size_t capacity = PNG_BOUND(&white);
    if (capacity < 2000000) capacity = 2000000;
    char *scratch = (char *)malloc(capacity);
    int packed = 0;
    // The slot's old PNG is replaced only once packing has succeeded.
    if (scratch && COMPRESS_PNG(&white, 2, scratch, capacity, &packed) && packed > 0) {
        t.width = t.height = size;
        free(t.png);
        t.png = (char *)malloc((size_t)packed);
        if (t.png) {
            memcpy(t.png, scratch, (size_t)packed);
            t.pngSize = packed;
        } else {
            t.pngSize = 0;
        }
        t.name = nullptr;
        t.spareFlag = 1;
        GetTexture(n, 100, 0, 0, 0, 0);
    }
    free(scratch);
    free(white.data);
    if (n == 0) texture_zero_init = 1;
}

int GetNumTexture() {
    // Finding a slot does not reserve it: two calls in a row return the same number unless used is
    // set in between.
    for (int i = 0; i < WOX_TEXTURE_SLOTS; i++)
        if (!Scene.textures[i].used) return i;
    return -1;
}

void BumpMapZero(int n) { Scene.BumpMapVoid(n); }

void GAMES_ACTIVATE_PROC(bool, bool) {}
