/*
 * Wraps angles, composes placements and edits meshes in place by rewriting rest positions or face
 * corners. MeshReach measures a mesh for the two growth functions, whose factors have the form
 * that ScaleMesh takes. The edits set the changed mark, but only face reversal and the group turn
 * recompute normals. The group turn needs two passes, because the common centre must be known
 * before any object moves.
 */
#include "mesh/object_transforms.h"

#include "mesh/object3d.h"

#include <cmath>
#include <cstring>

namespace {

const float kInvTurn = 0.15915494f;  // 1 / (2 pi)
const float kTurn = 6.2831855f;

}  // namespace

// truncf gives the value a cast to int gives inside the int range, and a
// defined result outside it.
float basemodulo(float x) { return truncf(x * kInvTurn) * kTurn; }

// modulo(7) is 7 - 6.2831855, about 0.717, and modulo(-7) about -0.717.
float modulo(float x) { return x - truncf(x * kInvTurn) * kTurn; }

float absf(float x) {
    uint32_t u;
    memcpy(&u, &x, sizeof(u));
    u &= 0x7fffffffu;
    memcpy(&x, &u, sizeof(u));
    return x;
}

CMatrix CalcMatricePivot(CVector p, CObject3D *obj, CMatrix m) {
    CMatrix r;
    r.Id();
    r.RotationDegre(obj->Rot.x, obj->Rot.y, obj->Rot.z);
    r.Translation(obj->Coo.x, obj->Coo.y, obj->Coo.z);
    // Puts the pivot at the origin while m acts. With p.x = 1, Coo.x = 3 and m a half turn about
    // y, the object's origin goes 3, 2, -2, -1.
    r.Translation(-p.x, -p.y, -p.z);
    r = r * m;
    r.Translation(p.x, p.y, p.z);
    return r;
}

CVector MeshReach(const CObject3D *o) {
    CVector e = MakeVector(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < o->nVertices; i++) {
        const CVector &p = o->Vertices[i].Stok;
        if (f_abs(p.x) > e.x) e.x = f_abs(p.x);
        if (f_abs(p.y) > e.y) e.y = f_abs(p.y);
        if (f_abs(p.z) > e.z) e.z = f_abs(p.z);
    }
    return e;
}

CVector GrowFactors(const CObject3D *o, CVector g) {
    const CVector e = MeshReach(o);
    CVector s;
    // A reach of 2 with g = 1 gives 1.5; g = -2 would flatten the axis to 0.
    s.x = e.x > SMALLF2 ? (g.x + e.x) / e.x : 1.0f;
    s.y = e.y > SMALLF2 ? (g.y + e.y) / e.y : 1.0f;
    s.z = e.z > SMALLF2 ? (g.z + e.z) / e.z : 1.0f;
    return s;
}

float GrowFactorUniform(const CObject3D *o, CVector g) {
    const CVector e = MeshReach(o);
    float s = 1.0f;
    // These tests are not exclusive: reaches (2, 0, 4) with g = 1 set 1.5, then 1.25, which is
    // returned.
    if (e.x > SMALLF2) s = (g.x + e.x) / e.x;
    if (e.y > SMALLF2) s = (g.y + e.y) / e.y;
    if (e.z > SMALLF2) s = (g.z + e.z) / e.z;
    return s;
}

void ScaleMesh(CObject3D *o, CVector s) {
    CMatrix m, id;
    m.Id();
    m.Scaling(s.x, s.y, s.z);
    id.Id();
    o->Apply(m, id);
    o->Modified = 1;
}

void InvertSelectedFaces(CObject3D *o) {
    o->Modified = 1;
    bool any = false;
    // Settled before any swap, since an empty selection means every face.
    for (int i = 0; i < o->nFaces && !any; i++) any = o->Faces[i].Tag2 != 0;
    for (int i = 0; i < o->nFaces; i++) {
        CFace &f = o->Faces[i];
        if (!any || f.Tag2 != 0) f.Init(f.i0, f.i2, f.i1);
    }
    o->SetFaces();
    o->CalculateNormals(-1);
}

void RadialScaleMesh(CObject3D *o) {
    o->Modified = 1;
    for (int i = 0; i < o->nVertices; i++) {
        CVector &p = o->Vertices[i].Stok;
        // (3, 1, 4) becomes (3, 6, 4).
        p.y += MakeVector(p.x, 0.0f, p.z).Norme();
    }
}

CVector RotateGroupAboutCentre(CObject3D *const *objects, int n, CVector r) {
    CVector lo = MakeVector(100000.0f, 100000.0f, 100000.0f);
    CVector hi = MakeVector(-100000.0f, -100000.0f, -100000.0f);
    bool any = false;
    for (int k = 0; k < n; k++) {
        CObject3D *o = objects[k];
        if (!o) continue;
        any = true;
        // Refreshes the world positions in Calc, which both the box and the second pass read.
        o->Calculate();
        WidenToVertices(o, true, lo, hi);
    }
    const CVector c = (lo + hi) * 0.5f;
    if (!any) return c;
    CMatrix M;
    M.Id();
    M.Translation(-c.x, -c.y, -c.z);
    M.RotationDegre(r.x, r.y, r.z);
    M.Translation(c.x, c.y, c.z);
    for (int k = 0; k < n; k++) {
        CObject3D *o = objects[k];
        if (!o) continue;
        o->Modified = 1;
        o->Rot.Init(0.0f, 0.0f, 0.0f);
        // Moved first, because the next line subtracts the new position. With the rotation now
        // zero, rest position plus Coo gives the turned world position.
        o->Coo = o->Coo * M;
        for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Stok = o->Vertices[i].Calc * M - o->Coo;
        o->CalculateNormals(-1);
    }
    return c;
}
