// Hash variables: a script's direct access to the pixels of a scene texture
// slot (its texture or its bump map). The language reads the methods and
// coded texts (script/script_hash.cpp) and hands the access here.
#include "builtins/script_hash.h"

#include "scene/wox.h"
#include "script/script_types.h"

namespace {

inline bool Inside(const WOXImageSlot &s, int x, int y) {
    return x >= 0 && y >= 0 && x < s.width && y < s.height;
}

// New value of a destination byte d combined with a source byte s.
inline int Combine(int d, int s, int mode, bool bump) {
    switch (mode) {
    case 0: return s;
    case 1: return (d + s) & 255;
    case 2: return d + s < 255 ? d + s : 255;
    case 3: return (d * s) >> 8;
    case 4: return d - s > 0 ? d - s : 0;
    case 5: return bump ? (d + s < 255 ? d + s : 255) : ((d - s) & 255);
    default: return d;
    }
}

// Combines the rectangle [x0, x1) x [y0, y1) of the source slot into the
// destination slot; pixels outside either image are left alone.
void Blt(WOXImageSlot &dst, const WOXImageSlot &src, int bytes, int x0, int y0, int x1, int y1, int mode) {
    if (mode < 0 || mode > 5 || !src.used || !src.pixels) return;
    bool bump = bytes == 1;
    for (int x = x0; x < x1; x++) {
        for (int y = y0; y < y1; y++) {
            if (!Inside(dst, x, y) || !Inside(src, x, y)) continue;
            uint8_t *d = dst.pixels + ((long)y * dst.width + x) * bytes;
            const uint8_t *s = src.pixels + ((long)y * src.width + x) * bytes;
            for (int c = 0; c < bytes; c++) d[c] = (uint8_t)Combine(d[c], s[c], mode, bump);
        }
    }
}

}  // namespace

int HashMap(Variable *var, int which, int p2, int p3, int p4, int p5, int p6, int p7, int kind) {
    WOX *scene = ActualScene;
    int n = var ? var->initial_int : -1;
    if (!scene || n < 0 || n >= WOX_TEXTURE_SLOTS || (which != 0 && which != 1)) return -1;
    bool bump = which == 1;
    WOXImageSlot &slot = bump ? (WOXImageSlot &)scene->bumps[n] : (WOXImageSlot &)scene->textures[n];
    if (!slot.used || !slot.pixels) return -1;
    if (ActualTextureScene) ActualTextureScene->changed[n][which] = 1;
    int bytes = bump ? 1 : 4;
    switch (kind) {
    case 1: {
        int c = bump ? 0 : p4;
        if (!Inside(slot, p2, p3) || c < 0 || c >= bytes) return -1;
        return slot.pixels[((long)p3 * slot.width + p2) * bytes + c];
    }
    case 2: {
        int c = bump ? 0 : p4;
        int value = bump ? p4 : p5;
        if (Inside(slot, p2, p3) && c >= 0 && c < bytes)
            slot.pixels[((long)p3 * slot.width + p2) * bytes + c] = (uint8_t)value;
        return -1;
    }
    case 3: {
        int c = bump ? 0 : p6;
        int value = bump ? p6 : p7;
        if (c < 0 || c >= bytes) return -1;
        for (int x = p2; x < p4; x++)
            for (int y = p3; y < p5; y++)
                if (Inside(slot, x, y)) slot.pixels[((long)y * slot.width + x) * bytes + c] = (uint8_t)value;
        return -1;
    }
    case 4:
        if (p6 < 0 || p6 >= WOX_TEXTURE_SLOTS || p2 >= p4 || p3 >= p5) return -1;
        Blt(slot, bump ? (WOXImageSlot &)scene->bumps[p6] : (WOXImageSlot &)scene->textures[p6], bytes, p2, p3, p4, p5, p7);
        return -1;
    default: return -1;
    }
}

