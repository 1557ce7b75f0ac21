// Key-morph display of the clone preview: a morphing world or added object
// is blended between two of its keys on the CPU, shaded grey from its world
// normals and drawn from its editor display buffer.
#include "frame/editor_view.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"

#include <cstring>

namespace {

// 1 / sqrt(s) by the bit estimate refined by one Newton step; 0 for 0.
float RefinedInvSqrt(float s) {
    if (!(s > 0.0f)) return 0.0f;
    int32_t i;
    float r;
    memcpy(&i, &s, 4);
    i = 0x5F3759DF - (i >> 1);
    memcpy(&r, &i, 4);
    return -0.5f * r * (s * r * r - 3.0f);
}

void Draw(CObject3D *o, CVertexBuffer *b, int k1, int k2, float t, int culling) {
    if (!o || !b || !KeyMorphBlend(o, k1, k2, t)) return;
    // A buffer without its vertex map holds one vertex per mesh vertex in
    // mesh order; one that differs in count cannot be mapped and is left.
    if (!b->vertexMap && b->nVertices != o->nVertices) return;
    b->LockVertices();
    for (int i = 0; i < b->nVertices; i++) {
        const int j = b->vertexMap ? b->vertexMap[i] : i;
        if (j < 0 || j >= o->nVertices) continue;
        const CVertex &v = o->Vertices[j];
        const float a = b->colorsData ? b->colorsData[4 * i + 3] : 1.0f;
        b->SetColor(i, v.Diffuse.r, v.Diffuse.g, v.Diffuse.b, a);
        b->SetVertex(i, v.Stok);
    }
    b->UnlockVertices();
    Render.SetParams(RS_CULL, culling);
    Render.SetVertexBuffer(b);
    Render.DrawVertexBuffer();
}

}  // namespace

float KeyMorphGrey(CVector n) {
    float g = n.x + 0.3f * n.y + 0.5f * n.z;
    if (!(g >= 0.3f)) g = 0.3f;
    if (g > 0.8f) g = 0.8f;
    return g;
}

bool KeyMorphBlend(CObject3D *o, int k1, int k2, float t) {
    if (!o || k1 < 0 || k2 < 0 || k1 >= o->nKeys || k2 >= o->nKeys || k1 >= MAX_MORPH_KEYS || k2 >= MAX_MORPH_KEYS)
        return false;
    const CShortVertex *A = o->VerticesKeys[k1], *B = o->VerticesKeys[k2];
    if (!A || !B) return false;
    for (int i = 0; i < o->nVertices; i++) {
        CVertex &v = o->Vertices[i];
        v.Stok = A[i].Stok + t * (B[i].Stok - A[i].Stok);
        const CVector m = A[i].Norm + t * (B[i].Norm - A[i].Norm);
        v.Norm = m * RefinedInvSqrt(m.x * m.x + m.y * m.y + m.z * m.z);
    }
    for (int i = 0; i < o->nVertices; i++) {
        const float g = KeyMorphGrey(o->Vertices[i].NormCalc);
        o->Vertices[i].Diffuse.Init(g, g, g, 1.0f);
    }
    return true;
}

void DrawKeyMorphObject(int n, CVector, int k1, int k2, float t) {
    WOX &s = Scene;
    if (n < 0 || n >= WOX_MAX_OBJECTS || n >= s.nbObjects) return;
    CObject3D *o = s.objects[n];
    if (!o) return;
    Draw(o, WorldDisplayBuffer(s, n), k1, k2, t, o->Env != 0 ? CULL_FRONT_CCW : CULL_FRONT_CW);
}

void DrawKeyMorphObjectAdded(int n, CVector, int k1, int k2, float t) {
    WOX &s = Scene;
    if (n < 0 || n >= WOX_MAX_OBJECTS || n >= s.nbAddedObjects) return;
    Draw(s.addedObjects[n], AddedDisplayBuffer(s, n), k1, k2, t, CULL_FRONT_CW);
}
