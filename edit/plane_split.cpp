#include "edit/plane_split.h"

#include "mesh/cut_cleanup.h"
#include "mesh/merge_objects.h"
#include "mesh/object3d.h"
#include "spatial/bsp_volumic.h"

#include <cmath>
#include <cstring>

namespace {

float SafeLength(const CVector &v) {
    const float l2 = v | v;
    return l2 > 0.0f ? sqrtf(l2) : 0.0f;
}

CVector Unit(CVector v) {
    const float l = SafeLength(v);
    if (l > 0.0f && std::isfinite(l)) return v * (1.0f / l);
    return MakeVector(0.0f, 0.0f, 0.0f);
}

// What every cap face takes from the mesh being cut.
struct CapAttributes {
    int16_t nT = 0, nT2 = 0;
    uint8_t Ref = 0;
    int32_t nL = 1;
};

// Face tags cleared while the attributes are gathered: the texture and
// reference byte of the last face, the last second texture in 0 .. 223
// (0 when there is none), and a lightmap number above every face's.
CapAttributes GatherCap(CObject3D *d) {
    CapAttributes a;
    int32_t largest = 0;
    for (int f = 0; f < d->nFaces; f++) {
        CFace &F = d->Faces[f];
        F.Tag = 0;
        a.nT = F.nT;
        a.Ref = F.Ref;
        if (F.nT2 >= 0 && F.nT2 <= 223) a.nT2 = F.nT2;
        if (F.nL > largest) largest = F.nL;
    }
    a.nL = largest + 1;
    return a;
}

// The cutting triangle in the plane through `at` with normal n: corners
// 1.732 from its centre, so its inscribed circle covers the unit cube.
CObject3D *Cutter(const CVector &at, const CVector &n, const CapAttributes &cap) {
    CObject3D *t = new CObject3D;
    t->EquiTriangle(1.732f);
    CMatrix M, N;
    M.Id();
    M.Orientation_y(at, n);
    const CVector zero = MakeVector(0.0f, 0.0f, 0.0f);
    N.Id();
    N.Orientation_y(zero, n);
    t->Apply(M, N);
    for (int f = 0; f < t->nFaces; f++) {
        CFace &F = t->Faces[f];
        F.nT = cap.nT;
        F.nT2 = cap.nT2;
        F.Ref = cap.Ref;
        F.nL = cap.nL;
        F.Tag = 0;
    }
    t->Coo.Init(0.0f, 0.0f, 0.0f);
    t->Rot.Init(0.0f, 0.0f, 0.0f);
    return t;
}

// Cap and half joined, cleaned, mapped back out of the box and centred.
CObject3D *FinishPiece(CObject3D *cap, CObject3D *half, bool reversedCap, const UnitBox &box, CObject3D *source,
                       bool takeName) {
    CObject3D *P = half ? (reversedCap ? AddObjsI(cap, half) : AddObjs(cap, half)) : nullptr;
    if (!P) {
        P = cap->Duplicate2();
        if (reversedCap) P->InverseOrientation();
    }
    CObject3D *F = OptimizeCP(P);
    FreeMesh(P);
    if (!F || F->nFaces <= 0) {
        FreeMesh(F);
        return nullptr;
    }
    ApplyPlacement(F);
    box.MapReverse(F);
    for (int v = 0; v < F->nVertices; v++) F->Vertices[v].Sel = 0;
    F->Coo = F->Centered();
    F->Rot = source->Rot;
    F->EnvMapping = source->EnvMapping;
    if (takeName) memcpy(F->Name, source->Name, sizeof(F->Name));
    // The normals stay those of the source's unit box: the next round of a
    // shattering picks its face by them.
    return F;
}

// The common body of both splits. byFace: the plane through the box centre
// from face `face` (SplitObject); otherwise through point with normal.
void Split(CObject3D *source, bool byFace, int face, float sign, float ax, float ay, float az, CVector point,
           CVector normal, CObject3D **front, CObject3D **back) {
    if (!source) return;
    CObject3D *D = source->Duplicate2();
    ApplyPlacement(D);
    UnitBox box;
    box.Find(D);
    box.MapForward(D);
    CMatrix Q;
    Q.Id();
    Q.RotationDegre(ax, ay, az);
    const CapAttributes attributes = GatherCap(D);
    if (D->nVertices <= 0 || D->nFaces <= 0) {
        FreeMesh(D);
        return;
    }

    CVector at = MakeVector(0.0f, 0.0f, 0.0f), n;
    if (byFace) {
        if (face < 0 || face >= D->nFaces) face = 0;
        const CFace &F = D->Faces[face];
        const CVector c = (D->Vertices[F.i0].Stok + D->Vertices[F.i1].Stok + D->Vertices[F.i2].Stok) * (1.0f / 3.0f);
        n = Unit((Unit(c) * Q) * -sign);
    } else {
        // The caller's plane, given in the space of the mapped copy.
        at = point;
        n = Unit(normal * sign);
    }
    // A plane with no direction (a sign of 0, a face centred on the box
    // centre) cuts across y.
    if (SafeLength(n) < 0.5f) n.Init(0.0f, sign < 0.0f ? -1.0f : 1.0f, 0.0f);

    CObject3D *cutter = Cutter(at, n, attributes);
    CBSPVolumic tree;
    tree.Coplanar = 0;
    tree.Tolerance = byFace ? 1.0f : 0.0f;
    CObject3D *cap = tree.Boolean(cutter, D, 1, 1.0f, -0.1f);
    tree.Free();
    if (!cap) {
        // The plane misses the solid: the source goes on whole.
        *front = source->Duplicate2();
        FreeMesh(D);
        FreeMesh(cutter);
        return;
    }
    CObject3D *A = nullptr, *B = nullptr;
    tree.Tolerance = byFace ? 0.0f : 1.0f;
    tree.Boolean2Parts(D, cutter, 1, 1.0f, 0.0f, &A, &B);
    tree.Tolerance = byFace ? 1.0f : 0.0f;
    tree.Free();
    FreeMesh(D);
    if (A && A->nFaces <= 0) FreeMesh(A);
    if (B && B->nFaces <= 0) FreeMesh(B);

    if (CObject3D *F = FinishPiece(cap, A, false, box, source, !byFace)) *front = F;
    if (CObject3D *F = FinishPiece(cap, B, true, box, source, !byFace)) *back = F;
    FreeMesh(A);
    FreeMesh(B);
    FreeMesh(cap);
    FreeMesh(cutter);
}

}  // namespace

void ApplyPlacement(CObject3D *m) {
    CMatrix R, M;
    R.Id();
    R.RotationDegre(m->Rot);
    M = R;
    M.Translation(m->Coo);
    m->Apply(M, R);
    m->Coo.Init(0.0f, 0.0f, 0.0f);
    m->Rot.Init(0.0f, 0.0f, 0.0f);
}

void UnitBox::Find(const CObject3D *mesh) {
    maxi.Init(-10000.0f, -10000.0f, -10000.0f);
    mini.Init(10000.0f, 10000.0f, 10000.0f);
    WidenToVertices(mesh, false, mini, maxi);
    centre = (mini + maxi) * 0.5f;
    extent = maxi - mini;
    // An empty mesh keeps the box it searched from; a flat axis maps with 1.
    for (float *e : {&extent.x, &extent.y, &extent.z})
        if (!(*e > 0.0f) || !std::isfinite(*e)) *e = 1.0f;
}

CVector UnitBox::Forward(const CVector &p) const {
    return MakeVector((p.x - centre.x) / extent.x, (p.y - centre.y) / extent.y, (p.z - centre.z) / extent.z);
}

CVector UnitBox::Reverse(const CVector &p) const {
    return MakeVector(p.x * extent.x + centre.x, p.y * extent.y + centre.y, p.z * extent.z + centre.z);
}

void UnitBox::MapForward(CObject3D *mesh) const {
    for (int v = 0; v < mesh->nVertices; v++) mesh->Vertices[v].Stok = Forward(mesh->Vertices[v].Stok);
}

void UnitBox::MapReverse(CObject3D *mesh) const {
    for (int v = 0; v < mesh->nVertices; v++) mesh->Vertices[v].Stok = Reverse(mesh->Vertices[v].Stok);
}

int GetLargerFace(CObject3D *mesh, float angleX, float angleY, float angleZ, float sign) {
    if (!mesh || mesh->nFaces <= 0 || !mesh->Faces || !mesh->Vertices) return 0;
    CMatrix Q;
    Q.Id();
    Q.RotationDegre(angleX, angleY, angleZ);
    float best = 0.0f;
    int result = 0;
    for (int f = 0; f < mesh->nFaces; f++) {
        const CFace &F = mesh->Faces[f];
        if (F.i0 < 0 || F.i0 >= mesh->nVertices || F.i1 < 0 || F.i1 >= mesh->nVertices || F.i2 < 0 ||
            F.i2 >= mesh->nVertices)
            continue;
        const CVector &a = mesh->Vertices[F.i0].Stok, &b = mesh->Vertices[F.i1].Stok, &c = mesh->Vertices[F.i2].Stok;
        CVector v = (((a + b + c) * (1.0f / 3.0f)) * Q) * -sign;
        v.Normalise();
        const float L = fminf(fminf(SafeLength(a - c), SafeLength(b - c)), SafeLength(b - a));
        const float dot = fabsf(F.Norm | v);
        if (!(dot >= 0.9f) && L > best) {
            best = L;
            result = f;
        }
    }
    return result;
}

void SplitObject(CObject3D *source, int face, float sign, float angleX, float angleY, float angleZ,
                 CObject3D **front, CObject3D **back) {
    const CVector zero = MakeVector(0.0f, 0.0f, 0.0f);
    Split(source, true, face, sign, angleX, angleY, angleZ, zero, zero, front, back);
}

void SplitObjectPN(CObject3D *source, CVector point, CVector normal, float sign, CObject3D **front,
                   CObject3D **back) {
    Split(source, false, 0, sign, 0.0f, 0.0f, 0.0f, point, normal, front, back);
}
