// The renderer's side of textures: creation options and size limits from the
// named states, normal maps from height maps, the texture of each stage for
// the next draw, pixel patches and lazily made materials. Everything acts on
// the texture container in use at the time of the call.
#include "render/3d_api_base.h"
#include "render/texture.h"

#include <epoxy/gl.h>

#include <cstdlib>

void C3DAPIBASE::CreateWithLimits(int n, int w, int h, char *data, int sw, int sh, int flags,
                                  bool add, int *result) {
    // An absent state (-666) is not 0, so it adds its option too.
    if (states.getState("X") != 0) flags += 16;
    if (states.getState("Y") != 0) flags += 4;
    // An absent largest side means no limit.
    int d = states.getState("D");
    if (d != STATE_ABSENT) {
        if (d < w) w = d;
        if (d < h) h = d;
    }
    if (add) *result = textureContainer[0]->add(w, h, data, sw, sh, flags);
    else textureContainer[0]->create(n, w, h, data, sw, sh, flags);
}

void C3DAPIBASE::CreateTexture(int n, int w, int h, char *data, int sw, int sh, int flags) {
    CreateWithLimits(n, w, h, data, sw, sh, flags, false, nullptr);
}

void C3DAPIBASE::CreateTexture(int n, int size, char *data, int ssize, int flags) {
    CreateWithLimits(n, size, size, data, ssize, ssize, flags, false, nullptr);
}

int C3DAPIBASE::AddTexture(int w, int h, char *data, int sw, int sh, int flags) {
    int r = -1;
    CreateWithLimits(0, w, h, data, sw, sh, flags, true, &r);
    return r;
}

int C3DAPIBASE::AddTexture(int size, char *data, int ssize, int flags) {
    return AddTexture(size, size, data, ssize, ssize, flags & 0xff);
}

// Normal map of a w x h height map: each texel's slope towards its right and
// lower neighbours (wrapping at the edges) as an RGBA normal.
static unsigned char *NormalMap(const char *heights, int w, int h, float scale) {
    if (!heights || w <= 0 || h <= 0) return nullptr;
    const unsigned char *H = (const unsigned char *)heights;
    unsigned char *out = (unsigned char *)malloc((size_t)w * h * 4);
    if (!out) return nullptr;
    float s = scale * 0.003921569f;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int c = H[(size_t)y * w + x];
            int r = H[(size_t)y * w + (x + 1) % w];
            int d = H[(size_t)((y + 1) % h) * w + x];
            CVector n;
            n.x = (r - c) * s;
            n.y = (d - c) * s;
            n.z = 1.0f;
            n.Normalise();
            unsigned char *o = out + ((size_t)y * w + x) * 4;
            o[0] = (unsigned char)(int)(n.x * 127 + 128);
            o[1] = (unsigned char)(int)(n.y * 127 + 128);
            o[2] = (unsigned char)(int)(n.z * 127 + 128);
            o[3] = 255;
        }
    return out;
}

void C3DAPIBASE::CreateBumpMap(int n, char *heights, int w, int h, float scale) {
    unsigned char *rgba = NormalMap(heights, w, h, scale);
    if (!rgba) return;
    CreateTexture(n, w, h, (char *)rgba, w, h, 0);
    free(rgba);
}

void C3DAPIBASE::CreateBumpMap(int n, char *heights, int size, float scale) {
    CreateBumpMap(n, heights, size, size, scale);
}

int C3DAPIBASE::AddBumpMap(char *heights, int w, int h, float scale) {
    unsigned char *rgba = NormalMap(heights, w, h, scale);
    if (!rgba) return -1;
    int r = AddTexture(w, h, (char *)rgba, w, h, 0);
    free(rgba);
    return r;
}

int C3DAPIBASE::AddBumpMap(char *heights, int size, float scale) {
    return AddBumpMap(heights, size, size, scale);
}

void C3DAPIBASE::DuplicateTexture(int n, int m) { textureContainer[0]->clone(n, m); }

int C3DAPIBASE::CloneTexture(int m) { return textureContainer[0]->addclone(m); }

void C3DAPIBASE::FreeTexture(int n) { textureContainer[0]->del(n); }

int C3DAPIBASE::IsActiveTexture(int n) {
    if (n < 0) return 0;
    return textureContainer[0]->is(n) ? 1 : 0;
}

int C3DAPIBASE::GetWidthTexture(int n) {
    CTextureAPI *t = textureContainer[0]->get(n);
    return t ? t->width : 0;
}

int C3DAPIBASE::GetHeightTexture(int n) {
    CTextureAPI *t = textureContainer[0]->get(n);
    return t ? t->height : 0;
}

void C3DAPIBASE::ModifyTextureFromMem_RGB(int n, int x, int y, int w, int h, char *data) {
    textureContainer[0]->modifyRGB(n, x, y, w, h, data);
}

void C3DAPIBASE::ModifyTextureFromMem4_RGB(int n, int x, int y, int w, int h, char *data) {
    textureContainer[0]->modifyRGBA(n, x, y, w, h, data);
}

CMaterial *C3DAPIBASE::Material(int n) {
    CTextureAPI *t = textureContainer[1]->get(n);
    if (!t) return nullptr;
    if (!t->material) {
        t->material = new CMaterial;
        // A clone whose source had no material yet, or lost it, keeps its own.
        if (t->isClone) t->materialOwned = 1;
    }
    return t->material;
}

int Exposantde2(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

void C3DAPIBASE::SetTexture(int n) {
    if (n != stageTexture[0]) Flush();
    lightmap1 = -666;
    stageTexture[0] = n;
}

void C3DAPIBASE::SetTexture2(int n) {
    if (hasMultitexture) {
        if (n != stageTexture[1]) Flush();
        if (n >= 0 || useFramebuffers) lightmap2 = -666;
    }
    stageTexture[1] = n;
}

void C3DAPIBASE::SetTexture(int stage, int n) {
    if (stage >= 0 && stage < RENDER_STAGES) stageTexture[stage] = n;
}
