// Texture and bump slots filled outside the scene loader: a free slot for a
// new render texture, caller pixels uploaded into a slot, flat bump maps for
// textures without one, and the bump maps made again after a renderer reset.
#include "scene/wox.h"

#include "render/3d_api_base.h"

#include <cstdint>
#include <cstdlib>

int WOX::GetIndexTextureNotUsed() {
    for (int n = 0; n < WOX_TEXTURE_SLOTS; n++)
        if (!textures[n].used) return n;
    return -1;
}

bool WOX::UploadTexture(int n, char *pixels, int width, int height) {
    if (n < 0 || n >= WOX_TEXTURE_SLOTS || !pixels || width <= 0 || height <= 0) return false;
    const uint64_t count = (uint64_t)width * (uint64_t)height;
    if (count > (uint64_t)INT32_MAX / 4) return false;
    uint8_t *glow = (uint8_t *)malloc((size_t)count * 4);
    if (!glow) return false;
    TextureSlot &t = textures[n];
    // The slot owns its pixels: a previous image goes (unless it is the
    // same buffer or the caller keeps the raw pixels).
    if (t.pixels && t.pixels != (uint8_t *)pixels && KeepRawPixels == 0) free(t.pixels);
    t.used = 1;
    t.width = width;
    t.height = height;
    t.pixels = (uint8_t *)pixels;
    // The glow copy keeps only saturated colour channels.
    const uint8_t *src = (const uint8_t *)pixels;
    for (uint64_t i = 0; i < count; i++) {
        for (int c = 0; c < 3; c++) glow[4 * i + c] = src[4 * i + c] == 255 ? 255 : 0;
        glow[4 * i + 3] = src[4 * i + 3];
    }
    if (API) {
        API->CreateTexture(n, width, height, pixels, width, height, 1);
        // The glow copy without its alpha channel (flag 0).
        if (ShiftedTextures) API->CreateTexture(n + 448, width, height, (char *)glow, width, height, 0);
    }
    free(glow);
    return true;
}

void WOX::CompleteBumpMap() {
    for (int n = 0; n < WOX_TEXTURE_SLOTS; n++) {
        if (!textures[n].used || bumps[n].used) continue;
        uint8_t *block = (uint8_t *)calloc(256, 1);
        if (!block) continue;
        BumpSlot &b = bumps[n];
        if (b.pixels && KeepRawPixels == 0) free(b.pixels);
        b.used = 1;
        b.pixels = block;
        b.width = b.height = 16;
        CreateBumpMap(n, (char *)block, 16, 16);
    }
}

void WOX::ReloadBumpMaps() {
    for (int n = 0; n < WOX_TEXTURE_SLOTS; n++) {
        const BumpSlot &b = bumps[n];
        if (b.used) CreateBumpMap(n, (char *)b.pixels, b.width, b.height);
    }
}
