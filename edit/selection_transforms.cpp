/*
 * Changes objects of the edit target in place and builds two kinds of image for the edit commands.
 * An object command first resolves its targets through the edit-object helpers, then edits the
 * position or rotation itself or hands the mesh work to the object transforms. SPOSNEGXYZ turns a
 * step code into an axis and an amount and picks one of three scaling paths; its group path steers
 * the single-object function through scene->firstSelectedWorldObject, which must be put back
 * afterwards. The image tools stand apart: the plasma fills a caller's buffer, and GetTextureScene
 * decodes a stored copy, gives the pixels to the slot and then feeds the renderer.
 */
#include "edit/selection_transforms.h"

#include "core/image.h"
#include "core/jpeg2000.h"
#include "core/png.h"
#include "core/random_table.h"
#include "edit/edit_objects.h"
#include "edit/object_transforms.h"
#include "mesh/object3d.h"
#include "mesh/object_transforms.h"
#include "mesh/vertex_tools.h"
#include "render/3d_api_base.h"
#include "render/texture.h"
#include "scene/wox.h"

#include <cstdlib>
#include <cstring>
#include <vector>

void script_MoveSelectedWO(WOX *scene, float dx, float dy, float dz) {
    CObject3D *o = EditCurrentObject(scene);
    if (!o) return;
    o->Modified = 1;
    o->Coo += MakeVector(dx, dy, dz);
}

void script_ScaleSelectedWOraw(WOX *scene, float sx, float sy, float sz) {
    const CVector f = MakeVector(sx, sy, sz);
    EditForAddressed(scene, EditTargetAdded(), [f](CObject3D *o, int) { ScaleMesh(o, f); });
}

void script_ScaleSelectedWO(WOX *scene, float gx, float gy, float gz) {
    CObject3D *o = EditCurrentObject(scene);
    if (!o) return;
    // The arguments are lengths, not factors: a reach of 2 grown by 0.1 needs the factor 1.05.
    ScaleMesh(o, GrowFactors(o, MakeVector(gx, gy, gz)));
}

void script_ScaleSelectedWOmulti(WOX *scene, float gx, float gy, float gz, CVector centre, int keep) {
    EditGrowObject(scene, scene->firstSelectedWorldObject, MakeVector(gx, gy, gz), &centre, keep != 0);
}

void SPOSNEGXYZ(WOX *scene, int code, int big, int keep) {
    CVector axis = MakeVector(0.0f, 0.0f, 0.0f);
    if (code <= 1) axis.z = 1.0f;
    else if (code <= 3) axis.y = 1.0f;
    else if (code <= 5) axis.x = 1.0f;
    // Odd codes grow and even ones shrink. Testing against 0 rather than 1 keeps this true for
    // negative codes, where -3 % 2 is -1.
    const float sign = (code % 2 != 0) ? 1.0f : -1.0f;
    if (scene->VertexSelectMode) {
        if (CObject3D *o = EditCurrentObject(scene)) script_ScaleVertices(o, axis, big == 0 ? sign * 0.1f : sign);
        return;
    }
    if (TOGGLE_SELECTION) {
        const bool added = EditTargetAdded();
        // Only 1 is a full step here, while the other two paths take any non-zero value: big = 2
        // gives 0.1 here and 1 there.
        const float s = big == 1 ? sign : sign * 0.1f;
        CVector centre = MakeVector(0.0f, 0.0f, 0.0f);
        int n = 0;
        EditForAddressed(scene, added, [&](CObject3D *o, int) {
            centre += o->Coo;
            n++;
        });
        if (n == 0) return;
        centre = centre * (1.0f / (float)n);
        // The centre is fixed and the indices are collected before anything grows, because growing
        // moves the objects and the loop below overwrites the current index that the callee reads.
        const int saved = scene->firstSelectedWorldObject;
        std::vector<int> chosen;
        EditForAddressed(scene, added, [&chosen](CObject3D *, int i) { chosen.push_back(i); });
        for (int i : chosen) {
            scene->firstSelectedWorldObject = i;
            script_ScaleSelectedWOmulti(scene, axis.x * s, axis.y * s, axis.z * s, centre, keep);
        }
        scene->firstSelectedWorldObject = saved;
        return;
    }
    const float s = big == 0 ? sign * 0.1f : sign;
    script_ScaleSelectedWO(scene, axis.x * s, axis.y * s, axis.z * s);
}

// Goes by the selection marks alone, whatever TOGGLE_SELECTION says, and collects the objects
// first because the turn needs the centre of the whole group.
void script_RotSelectedWOm(WOX *scene, float ax, float ay, float az) {
    const bool added = EditTargetAdded();
    std::vector<CObject3D *> group;
    const int n = *EditTableCount(scene, added);
    for (int i = 0; i < n && i < EDIT_MAX_OBJECTS; i++)
        if (WorldObjectSelected[i])
            if (CObject3D *o = EditObject(scene, added, i)) group.push_back(o);
    RotateGroupAboutCentre(group.data(), (int)group.size(), MakeVector(ax, ay, az));
}

void script_RotSelectedWO(WOX *scene, int ax, int ay, int az) {
    CObject3D *o = EditCurrentObject(scene);
    if (!o) return;
    o->Modified = 1;
    o->Rot += MakeVector((float)ax, (float)ay, (float)az);
}

void InvSelectedWOaa(WOX *scene) {
    if (CObject3D *o = EditCurrentObject(scene)) InvertSelectedFaces(o);
}

// --- Plasma -------------------------------------------------------------------

namespace {

struct Plasma {
    unsigned char *image;
    long long w, h;

    bool In(long long x, long long y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    int At(long long x, long long y) const { return In(x, y) ? image[x + w * y] : 0; }
    // One new value: draw offset plus half the parents' sum, clamped; set
    // only where the image holds 0. Returns the clamped value.
    int Put(long long x, long long y, long long b, int parents) {
        // b is at least 2 here, since Square stops at 1, so the modulo has a valid divisor. With b
        // = 8 a non-negative draw gives -4 to 3, an offset of -22 to 16.5 around the parents'
        // mean.
        const long long half = b / 2;
        const long long draw = staticrandom();
        float v = (float)(draw % b - half) * 5.5f + (float)(parents >> 1);
        if (v < 0.0f) v = 0.0f;
        if (v > 255.0f) v = 255.0f;
        const int value = (int)v;
        // A value of 0 leaves the pixel counting as unset, so a neighbouring square sharing this
        // edge may still fill it; otherwise the first value stays.
        if (In(x, y) && image[x + w * y] == 0) image[x + w * y] = (unsigned char)value;
        return value;
    }

    // Recurses into three quarters and loops on the fourth, which saves stack depth. Coordinates
    // are 64-bit so that sums and differences of extreme int corners do not overflow.
    void Square(long long x0, long long y0, long long x1, long long y1) {
        for (;;) {
            const long long b = x1 - x0;
            if (b <= 1) return;
            // A square with no pixel in the image has nothing to write.
            if (x1 < 0 || y1 < 0 || x0 >= w || y0 >= h || y1 < y0) return;
            const long long mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
            const int c00 = At(x0, y0), c10 = At(x1, y0), c01 = At(x0, y1), c11 = At(x1, y1);
            const int top = Put(mx, y0, b, c00 + c10);
            const int bottom = Put(mx, y1, b, c01 + c11);
            const int left = Put(x0, my, b, c00 + c01);
            const int right = Put(x1, my, b, c10 + c11);
            // Put halves its parents' sum, so the mean of the four is doubled first: 100 + 110 +
            // 120 + 131 = 461 gives 115, passed as 230. The edge values are the fresh ones, even
            // where the image kept an older pixel.
            Put(mx, my, b, (top + bottom + left + right) >> 2 << 1);
            Square(x0, y0, mx, my);
            Square(mx, y0, x1, my);
            Square(x0, my, mx, y1);
            x0 = mx;
            y0 = my;
        }
    }
};

}  // namespace

// The pixels already at the corners seed the pattern, as Square reads them before it writes
// anything.
void sc_genereclouds(unsigned char *image, int w, int h, int x0, int y0, int x1, int y1) {
    if (!image || w <= 0 || h <= 0) return;
    Plasma p{image, w, h};
    p.Square(x0, y0, x1, y1);
}

// --- Scene texture with its glow copy ---------------------------------------

namespace {

// The JPEG 2000 copy is tried only when there is no PNG, not when the PNG fails to decode. On true
// the caller owns img->data; on false the buffer is freed and img cleared.
bool DecodeStored(const TextureSlot &t, IMAGE_DATAS *img, int alpha) {
    *img = IMAGE_DATAS{};
    if (t.png && t.pngSize > 0) _READ_PNG_FROM_MEM(t.png, (size_t)t.pngSize, img, 6, alpha);
    else if (t.jpeg2000 && t.jpeg2000Size > 0)
        READ_JPEG2000((const unsigned char *)t.jpeg2000, (unsigned)t.jpeg2000Size, img, 6, alpha);
    else return false;
    if (!img->data || img->width == 0 || img->height == 0) {
        free(img->data);
        *img = IMAGE_DATAS{};
        return false;
    }
    // One byte per pixel widened to RGBA.
    if (!CNV_GREY_TO_RGBA(img, 255)) {
        free(img->data);
        *img = IMAGE_DATAS{};
        return false;
    }
    return true;
}

// Powers of a value in 0 to 1 darken mid tones and keep white: 128 becomes 64 for type 2 and 16
// for type 0. Type 3 with gain 3 takes 128 to 384, cut to 255.
unsigned char GlowChannel(unsigned char c, int type, int gain) {
    const float x = (float)c / 255.0f;
    float y;
    switch (type) {
    case 0: y = x * x * x * x; break;
    case 1: y = x * x * x; break;
    case 2: y = x * x; break;
    case 3: y = x * (float)gain; break;
    default: y = x; break;
    }
    float v = y * 255.0f;
    // A gain above 1 reaches past 255: the copy saturates.
    if (v > 255.0f) v = 255.0f;
    if (v < 0.0f) v = 0.0f;
    return (unsigned char)(int)v;
}

}  // namespace

void GetTextureScene(WOX *scene, int n, int mode, int type, int p5, int p6, int p7) {
    if (!scene || n < 0 || n >= WOX_TEXTURE_SLOTS) return;
    TextureSlot &t = scene->textures[n];
    // Integer percent to byte: 50 gives 127, 100 gives 255. The global keeps this value even when
    // the decode below fails.
    PNG_Opacity = mode * 255 / 100;
    // An alpha byte holds the opacity's low eight bits.
    const unsigned char opacity = (unsigned char)PNG_Opacity;
    IMAGE_DATAS img;
    if (!DecodeStored(t, &img, opacity)) return;
    const size_t count = (size_t)img.width * img.height;
    if (!img.alpha)
        for (size_t i = 0; i < count; i++) img.data[4 * i + 3] = opacity;
    // The slot is touched only after a successful decode, and from here it owns the decoded
    // buffer, so img.data must not be freed.
    free(t.pixels);
    t.pixels = img.data;
    t.width = (int32_t)img.width;
    t.height = (int32_t)img.height;
    t.alpha = img.alpha ? 1 : 0;
    t.opacity = (uint8_t)mode;
    t.glowMode = (uint8_t)type;
    // For example, gains 3, 2, 1 pack to 3 + 32 + 256 = 291.
    t.glowColour = (uint16_t)(p5 + 16 * p6 + 256 * p7);

    C3DAPIBASE *api = scene->API ? scene->API : TheClass3DAPI;
    if (!api) return;
    api->FreeTexture(n);
    // The last argument is 0 only for mode 100 without image alpha, when every alpha byte was set
    // to 255 above.
    api->CreateTexture(n, t.width, t.height, (char *)t.pixels, t.width, t.height, (mode != 100 || img.alpha) ? 1 : 0);
    unsigned char *glow = (unsigned char *)malloc(count * 4);
    if (!glow) return;
    for (size_t i = 0; i < count; i++) {
        glow[4 * i] = GlowChannel(t.pixels[4 * i], type, p5);
        glow[4 * i + 1] = GlowChannel(t.pixels[4 * i + 1], type, p6);
        glow[4 * i + 2] = GlowChannel(t.pixels[4 * i + 2], type, p7);
        glow[4 * i + 3] = t.pixels[4 * i + 3];
    }
    // The glow buffer is freed right after the upload, so the renderer must be done with it when
    // CreateTexture returns.
    api->FreeTexture(n + GLOW_COPY_TEXTURE_OFFSET);
    api->CreateTexture(n + GLOW_COPY_TEXTURE_OFFSET, t.width, t.height, (char *)glow, t.width, t.height, 1);
    free(glow);
}
