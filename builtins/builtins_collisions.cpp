// Ball, height and collision tests. Each test probes faces with a short
// segment through a point along a direction, from A = C - TEST_UP N to
// B = C + TEST_DOWN N, and records the winning hit in the last-hit record
// (builtins/builtins_rays.h) that the getters read back.
//
// The mesh tested for an object: an added object's proxy (the added object
// named "NAVADD<n>", every face), else, for the tests that take them, an
// impostor's source mesh placed by the impostor's matrix, else the object's
// own faces whose texture is switched on in textures_test. A face whose
// texture number lies outside the switch table takes part.
#include "builtins/builtins_rays.h"

#include "mesh/object3d.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "script/named_values.h"
#include "script/script_types.h"

namespace {

int Count(int n) { return n < 0 ? 0 : (n > QUERY_TAG_COUNT ? QUERY_TAG_COUNT : n); }

CVector Point(const Variable *p, int k) { return MakeVector(p[k].float_value, p[k + 1].float_value, p[k + 2].float_value); }

bool TextureOn(const CFace &f) { return f.nT < 0 || f.nT >= QUERY_TEXTURE_COUNT || textures_test[f.nT] != 0; }

void Record(const CObject3D *mesh, int face, int world, int added) {
    script_vpointI = mesh->HitPoint;
    script_vnormalI = mesh->HitNormal;
    script_vfaceI = face;
    script_vworldI = world;
    script_vaddedI = added;
    script_vresultI = MakeVector(0.0f, 0.0f, 0.0f);
}

// The faces of one object as a test walks them: the mesh, whether the
// texture switches apply, and for a placed impostor the rotation that turns
// its rest normals (the source's work positions hold the placed corners).
struct Target {
    CObject3D *mesh = nullptr;
    bool filtered = true;
    bool placed = false;
    CMatrix rotation;

    bool Takes(const CFace &f) const { return !filtered || TextureOn(f); }
    CVector Normal(const CFace &f) const { return placed ? TransformDirection(f.Norm, rotation) : f.NormCalc; }
    bool Hit(const CVector &a, const CVector &b, CFace *f) const {
        return placed ? mesh->IntersectFaceMatrix(a, b, f, rotation) : mesh->IntersectFace(a, b, f);
    }
};

Target Own(CObject3D *o) {
    Target t;
    t.mesh = o;
    return t;
}

// Places mesh g by m into its work positions.
Target PlacedMesh(CObject3D *g, const CMatrix &m, bool filtered) {
    Target t;
    t.mesh = g;
    t.filtered = filtered;
    t.placed = true;
    t.rotation = m.Transform();
    for (int i = 0; i < g->nVertices; i++) g->Vertices[i].Placed = g->Vertices[i].Stok * m;
    return t;
}

// The mesh that stands for added object o: its proxy; else, when `impostors`
// is set and o shows another added object, that source placed by o's
// matrix (eulerPlacement: by o's rotation and position, with the source's
// proxy in place of the source when it has one); else o's own faces.
Target AddedTarget(CObject3D *o, int n, bool impostors, bool eulerPlacement) {
    if (CObject3D *proxy = o->NavPartner != n ? QueryAdded(o->NavPartner) : nullptr) {
        Target t;
        t.mesh = proxy;
        t.filtered = false;
        return t;
    }
    const int s = o->Shared;
    CObject3D *source = impostors && s != n ? QueryAdded(s) : nullptr;
    if (!source) return Own(o);
    CMatrix m;
    if (eulerPlacement) {
        m.Id();
        m.RotationDegre(o->Rot.x, o->Rot.y, o->Rot.z);
        m.Translation(o->Coo.x, o->Coo.y, o->Coo.z);
        if (CObject3D *sp = source->NavPartner != s ? QueryAdded(source->NavPartner) : nullptr)
            return PlacedMesh(sp, m, false);
    } else {
        m = o->World;
    }
    return PlacedMesh(source, m, true);
}

// Ball test of (c, r) against one target: every qualifying face is recorded
// at once, the last one stays. True when a face qualified.
bool Ball(const Target &t, const CVector &c, float r, int world) {
    CObject3D *g = t.mesh;
    if (!g || !g->Faces) return false;
    bool any = false;
    for (int j = 0; j < g->nFaces; j++) {
        CFace &f = g->Faces[j];
        if (!t.Takes(f)) continue;
        const CVector N = t.Normal(f);
        if (!t.Hit(c - INTERSECT_UP * N, c + INTERSECT_DOWN * N, &f)) continue;
        if (!(QueryDistance(g->HitPoint, c) < r) || !(g->HitT > 0.0f)) continue;
        Record(g, j, world, -1);
        any = true;
    }
    return any;
}

// Ray test along the unit direction d: a face is probed only when it faces
// against d (for world objects whose kind is not 0, along d). With lowest,
// a hit is recorded only below the lowest y so far; without, every hit is.
bool Ray(const Target &t, const CVector &v, const CVector &d, bool worldObject, int world, int added,
         float *lowest) {
    CObject3D *g = t.mesh;
    if (!g || !g->Faces) return false;
    const CVector a = v - INTERSECT_UP * d, b = v + INTERSECT_DOWN * d;
    const bool reversed = worldObject && t.mesh->Env != 0;
    bool any = false;
    for (int j = 0; j < g->nFaces; j++) {
        CFace &f = g->Faces[j];
        if (!t.Takes(f)) continue;
        const float s = t.Normal(f) | d;
        if (reversed ? !(s > 0.0f) : !(s < 0.0f)) continue;
        if (!t.Hit(a, b, &f)) continue;
        if (lowest) {
            if (!(g->HitPoint.y < *lowest)) continue;
            *lowest = g->HitPoint.y;
        }
        Record(g, j, world, added);
        any = true;
    }
    return any;
}

CVector Direction(Variable &arg) {
    CVector d;
    if (!ArgVector(arg, &d)) return MakeVector(0.0f, 0.0f, 0.0f);
    d.Normalise();
    return d;
}

}  // namespace

// Texture switches 0 .. 223; other numbers change nothing.
int script_settexturetest(Variable *params) {
    const int nt = params[0].int_value;
    if (nt >= 0 && nt < QUERY_TEXTURE_COUNT) textures_test[nt] = params[1].int_value;
    return 0;
}

int script_ball_world(Variable *params) {
    const int n = params[0].int_value;
    CObject3D *o = QueryWorld(n);
    return o && Ball(Own(o), Point(params, 1), params[4].float_value, n) ? 1 : 0;
}

int script_ball_added(Variable *params) {
    const int n = params[0].int_value;
    CObject3D *o = QueryAdded(n);
    return o && Ball(AddedTarget(o, n, false, false), Point(params, 1), params[4].float_value, n) ? 1 : 0;
}

int script_ball_tagged_world(Variable *params) {
    const CVector c = Point(params, 0);
    bool any = false;
    for (int i = 0; i < Count(SceneInUse()->nbObjects); i++) {
        CObject3D *o = QueryWorld(i);
        if (o && tagworld[i] != 0 && Ball(Own(o), c, params[3].float_value, i)) any = true;
    }
    return any ? 1 : 0;
}

int script_ball_tagged_added(Variable *params) {
    const CVector c = Point(params, 0);
    bool any = false;
    for (int i = 0; i < Count(SceneInUse()->nbAddedObjects); i++) {
        CObject3D *o = QueryAdded(i);
        if (o && tagadded[i] != 0 && Ball(AddedTarget(o, i, true, true), c, params[3].float_value, i)) any = true;
    }
    return any ? 1 : 0;
}

// The ground under v along +y: the world objects whose box holds v in x and
// z and reaches below it; the highest hit (smallest y) under 10,000.
int script_height_world(Variable *params) {
    CVector v;
    if (!ArgVector(params[0], &v)) return -1;
    const CVector d = MakeVector(0.0f, 1.0f, 0.0f);
    float lowest = 10000.0f;
    int result = -1;
    for (int i = 0; i < Count(SceneInUse()->nbObjects); i++) {
        CObject3D *o = QueryWorld(i);
        if (!o) continue;
        const float *b = o->Box;
        if (!(b[0] < v.x && v.x < b[1] && b[4] < v.z && v.z < b[5] && b[3] > v.y)) continue;
        if (Ray(Own(o), v, d, true, i, -1, &lowest)) result = i;
    }
    return result;
}

int script_collide_world(Variable *params) {
    const int n = params[0].int_value;
    CObject3D *o = QueryWorld(n);
    CVector v;
    if (!o || !ArgVector(params[1], &v)) return 0;
    return Ray(Own(o), v, Direction(params[2]), true, n, -1, nullptr) ? 1 : 0;
}

int script_collide_added(Variable *params) {
    const int n = params[0].int_value;
    CObject3D *o = QueryAdded(n);
    CVector v;
    if (!o || !ArgVector(params[1], &v)) return 0;
    return Ray(AddedTarget(o, n, true, false), v, Direction(params[2]), false, -1, n, nullptr) ? 1 : 0;
}

int script_collide_tagged(Variable *params) {
    CVector v;
    if (!ArgVector(params[0], &v)) return 0;
    const CVector d = Direction(params[1]);
    float lowest = 100000.0f;
    bool any = false;
    for (int i = 0; i < Count(SceneInUse()->nbObjects); i++) {
        CObject3D *o = QueryWorld(i);
        if (o && tagworld[i] != 0 && Ray(Own(o), v, d, true, i, -1, &lowest)) any = true;
    }
    for (int i = 0; i < Count(SceneInUse()->nbAddedObjects); i++) {
        CObject3D *o = QueryAdded(i);
        if (o && tagadded[i] != 0 && Ray(AddedTarget(o, i, true, false), v, d, false, i, -1, &lowest)) any = true;
    }
    return any ? 1 : 0;
}

// The bounce of v off the last surface hit: 2P - v + 2((P - v) . N) N with
// P the hit point and N the face normal. Scripts rely on this exact sign: a
// point one unit off the surface along N comes out three units behind P.
int script_reflexion(Variable *params) {
    CVector v;
    if (!ArgVector(params[0], &v)) return 0;
    const CVector P = script_vpointI, N = script_vnormalI;
    script_vresultI = 2.0f * P - v + (2.0f * ((P - v) | N)) * N;
    return 0;
}

int script_pointI(Variable *params) {
    SetArgVector(params[0], script_vpointI);
    return 0;
}

int script_normalI(Variable *params) {
    SetArgVector(params[0], script_vnormalI);
    return 0;
}

int script_resultI(Variable *params) {
    SetArgVector(params[0], script_vresultI);
    return 0;
}

int script_faceI(Variable *params) {
    (void)params;
    return script_vfaceI;
}

int script_worldI(Variable *params) {
    (void)params;
    return script_vworldI;
}

int script_addedI(Variable *params) {
    (void)params;
    return script_vaddedI;
}
