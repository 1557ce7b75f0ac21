// The scene's per-group draw callbacks (see draw_callbacks.h).
#include "scene/draw_callbacks.h"

#include "render/vertex_buffer.h"

// Callbacks run per group of a draw pass: the smoothing functions either return false to skip the
// group or bind its textures and return true, while the worldpart functions return a number worked
// out from the group's lightmap and light mask. Mask bits 1, 2 and 4 stand for lights 0, 1 and 2.
// The lightmap arithmetic rests on LightmapGroupOffset, so a change to its table moves the
// lightmaps that the worldpart_without_light functions choose.
int TAG_SMOOTH_DECALNT = 0;
int TAG_VERTEXBUFFER_SHADOWS_MERGED = 1;

int LightmapGroupOffset(int m) {
    // Masks 0 and 1 both give offset 0, so callers must catch mask 0 before they use the table;
    // offset 1 is not used.
    static const int offsets[8] = {0, 0, 2, 3, 4, 5, 6, 7};
    return offsets[m & 7];
}

namespace {

void BindTexBump(CVertexBuffer *vb, int t) {
    vb->setTexture("Tex", t + TAG_SMOOTH_DECALNT);
    vb->setTexture("Bump", t + 224);
}

// Lightmap L of a group lit by the lights of mask m, without light bit b.
int WithoutLight(int L, int m, int b) {
    if (L == 0) return 0;
    if (!(m & b)) return L;
    if ((m & 7) == b) return 0;
    // Steps back to the group's base and on to the smaller mask: L 13 with mask 3 has base 10, and
    // without bit 1 it becomes 13 + 2 - 3 = 12.
    return L + LightmapGroupOffset(m - b) - LightmapGroupOffset(m);
}

int WithoutLights01(int L, int m) {
    if (L == 0) return 0;
    if (m & 1) {
        if ((m & 7) == 1) return 0;
        L = L + LightmapGroupOffset(m - 1) - LightmapGroupOffset(m);
        if (L == 0) return 0;
        // The bit must leave the mask too, because L now sits at the smaller mask's offset: L 17
        // with mask 7 becomes 16 at mask 6, then 14 at mask 4.
        m &= ~1;
    }
    return WithoutLight(L, m, 2);
}

// The forms that fall back to lightmap 3 instead of lightmap 0.
int Ambient3(int L, int result) { return (L == 0 || L == 3 || result == 0) ? 3 : result; }

}  // namespace

bool smoothing_set00(CVertexBuffer *vb, int t, int, int) {
    BindTexBump(vb, t);
    return true;
}
bool smoothing_settex(CVertexBuffer *vb, int t, int, int) {
    vb->setTexture("Tex", t + TAG_SMOOTH_DECALNT);
    return true;
}
bool smoothing_set1(CVertexBuffer *vb, int t, int, int m) {
    if (!(m & 1)) return false;
    BindTexBump(vb, t);
    return true;
}
bool smoothing_set2(CVertexBuffer *vb, int t, int, int m) {
    if (!(m & 2)) return false;
    BindTexBump(vb, t);
    return true;
}
bool smoothing_set4(CVertexBuffer *vb, int t, int, int m) {
    if (!(m & 4)) return false;
    BindTexBump(vb, t);
    return true;
}
bool smoothing_set_ambient(CVertexBuffer *vb, int t, int, int) {
    BindTexBump(vb, t);
    return true;
}

int envmapping_shadow(int, int, int, int, int) { return 1024; }
int worldpart_without_light_0(int, int, int L, int, int m) { return WithoutLight(L, m, 1); }
int worldpart_without_light_1(int, int, int L, int, int m) { return WithoutLight(L, m, 2); }
int worldpart_without_light_2(int, int, int L, int, int m) { return WithoutLight(L, m, 4); }
int worldpart_without_light_01(int, int, int L, int, int m) { return WithoutLights01(L, m); }
int worldpart_without_light_0a(int, int, int L, int, int m) { return Ambient3(L, WithoutLight(L, m, 1)); }
int worldpart_without_light_1a(int, int, int L, int, int m) { return Ambient3(L, WithoutLight(L, m, 2)); }
int worldpart_without_light_2a(int, int, int L, int, int m) { return Ambient3(L, WithoutLight(L, m, 4)); }
int worldpart_without_light_01a(int, int, int L, int, int m) { return Ambient3(L, WithoutLights01(L, m)); }
int worldpart_test_draw0(int, int, int, int, int m) { return (m & 1) ? 1 : 0; }
int worldpart_test_draw1(int, int, int, int, int m) { return (m & 2) ? 1 : 0; }
int worldpart_test_draw2(int, int, int, int, int m) { return (m & 4) ? 1 : 0; }
