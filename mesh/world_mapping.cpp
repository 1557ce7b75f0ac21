#include "mesh/world_mapping.h"

#include "core/maths.h"
#include "mesh/object3d.h"

#include <cmath>
#include <vector>

int PTTS_tex[PTTS_TEXTURES];
PTTS_Region texcoo[PTTS_TEXTURES];

namespace {

// One sampled direction: the view rotation that looks along it and the
// unit vector toward the viewer's back (the faces it meets squarely have
// normals along it).
struct MapDirection {
    CMatrix view;
    CVector n;
};

// i from -16 to 15 (latitudes -pi/2 .. 15 pi/32, straight up not sampled)
// and j from 0 to 63 (the full circle), in that order. The view matrices
// read the world up vector as it is now.
std::vector<MapDirection> Directions() {
    std::vector<MapDirection> t;
    t.reserve(2048);
    const float p = 0.049087387f;
    for (int i = -16; i < 16; i++)
        for (int j = 0; j < 64; j++) {
            const float a = (float)(2 * i) * p, b = (float)(2 * j) * p;
            const double ca = std::cos((double)a);
            const CVector d = MakeVector((float)(std::sin((double)b) * ca), sinf(a), (float)(std::cos((double)b) * ca));
            MapDirection m;
            m.view.Id();
            m.view.View(d, -d, 0.0f);
            m.view.m[12] = m.view.m[13] = m.view.m[14] = 0.0f;
            m.n = -d;
            m.n.Normalise();
            t.push_back(m);
        }
    return t;
}

bool Candidate(const CFace &f, int form) { return f.Tag == 0 && (form != WORLD_MAP_SINGLE || f.Tag2 != 0); }

void MapObject(CObject3D *o, float s, int form, const std::vector<MapDirection> &directions) {
    CMatrix R;
    R.Id();
    R.RotationDegre(o->Rot);
    for (int f = 0; f < o->nFaces; f++) o->Faces[f].NormCalc = TransformDirection(o->Faces[f].Norm, R);
    // The directions in order: a face keeps the first one that met it best
    // (its score must be strictly exceeded). The corners across a direction
    // are computed only for the faces that take it.
    for (const MapDirection &d : directions) {
        const CMatrix P = R * d.view;
        for (int f = 0; f < o->nFaces; f++) {
            CFace &F = o->Faces[f];
            if (!Candidate(F, form)) continue;
            const float t = f_abs(DotProduct(d.n, F.NormCalc));
            if (!(t > 0.7f && t > F.Scratch)) continue;
            F.Scratch = t;
            for (const int i : {F.i0, F.i1, F.i2}) {
                CVertex &v = o->Vertices[i];
                v.Calc = v.Stok * P;
                v.Map.Init(v.Calc.x * s, v.Calc.y * s);
            }
        }
    }
    // True world data again; floors and ceilings from above.
    CMatrix W = R;
    W.Translation(o->Coo);
    for (int i = 0; i < o->nVertices; i++) {
        o->Vertices[i].Calc = o->Vertices[i].Stok * W;
        o->Vertices[i].NormCalc = TransformDirection(o->Vertices[i].Norm, R);
    }
    const float threshold = form == WORLD_MAP_ALL ? 0.7f : 0.99f;
    for (int f = 0; f < o->nFaces; f++) {
        const CFace &F = o->Faces[f];
        if (form == WORLD_MAP_SINGLE && F.Tag2 == 0) continue;
        if (!(f_abs(F.NormCalc.y) > threshold)) continue;
        for (const int i : {F.i0, F.i1, F.i2}) {
            CVertex &v = o->Vertices[i];
            v.Map.Init(v.Calc.x * s, v.Calc.z * s);
        }
    }
    if (form == WORLD_MAP_SINGLE)
        for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag2 = 0;
}

}  // namespace

void WorldMapObjects(CObject3D *const *objects, int count, float s, int form) {
    if (form == WORLD_MAP_ALL) Init_WorldUp(0.0f, -1.0f, 0.0f);
    for (int k = 0; k < count; k++) {
        CObject3D *o = objects ? objects[k] : nullptr;
        if (!o || o->nFaces <= 0 || !o->Faces || !o->Vertices) continue;
        bool marked = false;
        for (int f = 0; f < o->nFaces; f++) {
            o->Faces[f].Tag = 0;
            o->Faces[f].Scratch = 0.0f;
            marked = marked || o->Faces[f].Tag2 != 0;
        }
        if (form == WORLD_MAP_SINGLE && !marked)
            for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag2 = 1;
    }
    const std::vector<MapDirection> directions = Directions();
    for (int k = 0; k < count; k++) {
        CObject3D *o = objects ? objects[k] : nullptr;
        if (o && o->nFaces > 0 && o->Faces && o->Vertices) MapObject(o, s, form, directions);
    }
    Init_WorldUp(0.0f, -1.0f, 0.0f);
}

float modulone(float x) {
    if (!std::isfinite(x)) return x;
    // Whole turns first (in double, where every float's whole part is
    // exact), so that a far coordinate wraps without a long loop; the loops
    // then give the exact ends (2.0 gives 1.0).
    double d = x;
    if (d > 1.0) {
        d -= std::floor(d) - 1.0;
        while (d > 1.0) d -= 1.0;
    } else if (d < -1.0) {
        d -= std::ceil(d) + 1.0;
        while (d < -1.0) d += 1.0;
    }
    return (float)d;
}

void PTTS_tagtex(CObject3D *obj) {
    if (!obj) return;
    for (int f = 0; f < obj->nFaces; f++) {
        const int t = obj->Faces[f].nT;
        if (t >= 0 && t < PTTS_TEXTURES) PTTS_tex[t] = 1;
    }
}

void PTTS_remap(CObject3D *obj, int n) {
    if (!obj) return;
    for (int i = 0; i < obj->nVertices; i++) obj->Vertices[i].Sel = 0;
    for (int f = 0; f < obj->nFaces; f++) {
        CFace &F = obj->Faces[f];
        const int t = F.nT;
        if (t >= 0 && t < PTTS_TEXTURES) {
            const PTTS_Region &r = texcoo[t];
            for (int k = 0; k < 3; k++) {
                const int i = k == 0 ? F.i0 : k == 1 ? F.i1 : F.i2;
                if (i < 0 || i >= obj->nVertices) continue;
                CVertex &v = obj->Vertices[i];
                if (v.Sel != 0) continue;
                v.Map.Init(modulone(v.Map.x) * r.uScale + r.uOffset, modulone(v.Map.y) * r.vScale + r.vOffset);
                v.Sel = 1;
            }
        }
        F.nT = (int16_t)n;
    }
    for (int i = 0; i < obj->nVertices; i++) obj->Vertices[i].Sel = 0;
    obj->Modified = 1;
}

void PTTS_PasteImage(const uint8_t *src, int W, int H, char *dst, int x, int y, int w, int h, int stride,
                     bool transposed) {
    if (!src || !dst || W <= 0 || H <= 0 || w <= 0 || h <= 0) return;
    uint8_t *out = (uint8_t *)dst + ((size_t)x + (size_t)y * stride) * 4;
    for (int i = 0; i < w; i++)
        for (int j = 0; j < h; j++) {
            const long long sx = transposed ? (long long)(W - 1) * j / h : (long long)(W - 1) * i / w;
            const long long sy = transposed ? (long long)(H - 1) * i / w : (long long)(H - 1) * j / h;
            const uint8_t *p = src + ((size_t)sx + (size_t)sy * W) * 4;
            uint8_t *q = out + 4 * (size_t)i + 4 * (size_t)stride * j;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
            q[3] = p[3];
        }
}
