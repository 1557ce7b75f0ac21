// Segment against face tests of the mesh: one face (exact, widened by a
// tolerance, or on placed positions under a matrix), the whole mesh in face
// order, and a point-over-face test. The hit is left in the mesh's Hit
// fields (HitFace, HitPoint, HitT, HitNormal).
//
// Side test: for corners A, B, C of a face, a point X and a normal n, the
// side value of the edge U -> V is ((X - U) x (V - U)) . n. Faces run
// clockwise about their own normal, so the three values are positive over
// the face. They are not normalised: a tolerance acts on twice the area of
// the triangle X makes with the edge.
#include "mesh/object3d.h"

namespace {

inline float SideValue(const CVector &X, const CVector &U, const CVector &V, const CVector &n) {
    return ((X - U) ^ (V - U)) | n;
}

inline bool Over(const CVector &X, const CVector &A, const CVector &B, const CVector &C, const CVector &n,
                 float bound) {
    return SideValue(X, A, B, n) >= bound && SideValue(X, B, C, n) >= bound && SideValue(X, C, A, n) >= bound;
}

// The common course: plane crossing, then the side test against bound.
bool Cross(CObject3D *o, const CVector &P1, const CVector &P2, const CVector &A, const CVector &B,
           const CVector &C, const CVector &n, float bound) {
    const float d = n | A;
    const float n1 = n | P1, n2 = n | P2;
    const float h1 = n1 - d, h2 = n2 - d;
    if (h1 * h2 >= 0.0f) return false;  // one side, or an end on the plane
    const float t = h1 / (n1 - n2);
    const CVector X = P1 + (P2 - P1) * t;
    if (!Over(X, A, B, C, n, bound)) return false;
    o->HitPoint = X;
    o->HitT = t;
    o->HitNormal = n;
    return true;
}

}  // namespace

bool CObject3D::IntersectFace(CVector P1, CVector P2, CFace *f) {
    if (!f || !f->p0 || !f->p1 || !f->p2) return false;
    return Cross(this, P1, P2, f->p0->Calc, f->p1->Calc, f->p2->Calc, f->NormCalc, 0.0f);
}

bool CObject3D::IntersectFaceApprox(CVector P1, CVector P2, CFace *f) {
    if (!f || !f->p0 || !f->p1 || !f->p2) return false;
    return Cross(this, P1, P2, f->p0->Calc, f->p1->Calc, f->p2->Calc, f->NormCalc, -SMALLF2);
}

bool CObject3D::IntersectFaceMatrix(CVector P1, CVector P2, CFace *f, CMatrix M) {
    if (!f || !f->p0 || !f->p1 || !f->p2) return false;
    CVector n;
    n.Init(f->Norm.x * M.m[0] + f->Norm.y * M.m[4] + f->Norm.z * M.m[8],
           f->Norm.x * M.m[1] + f->Norm.y * M.m[5] + f->Norm.z * M.m[9],
           f->Norm.x * M.m[2] + f->Norm.y * M.m[6] + f->Norm.z * M.m[10]);
    return Cross(this, P1, P2, f->p0->Placed, f->p1->Placed, f->p2->Placed, n, 0.0f);
}

bool CObject3D::FaceApprox(CVector P, CFace *f) {
    if (!f || !f->p0 || !f->p1 || !f->p2) return false;
    return Over(P, f->p0->Calc, f->p1->Calc, f->p2->Calc, f->NormCalc, -SMALLF2);
}

bool CObject3D::IntersectObjet(CVector A, CVector B, CVector C) {
    const float r = (C - A).Norme();
    for (int i = 0; i < nFaces; i++) {
        if (!IntersectFace(A, B, &Faces[i])) continue;
        HitFace = i;
        if ((HitPoint - A).Norme() > r) return true;
    }
    return false;
}

bool CObject3D::IntersectObjetApprox(CVector A, CVector B, CVector C) {
    const float r = (C - A).Norme();
    for (int i = 0; i < nFaces; i++) {
        if (!IntersectFaceApprox(A, B, &Faces[i])) continue;
        HitFace = i;
        if ((HitPoint - A).Norme() > r) return true;
    }
    return false;
}
