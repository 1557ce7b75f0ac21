// One box of a box tree against a single shape: a cube body, a sphere body
// or a ball, a face of a collision mesh, a plane of the world; the quick
// face-plane test, a sphere against a free box; and the descents of a whole
// box tree against those shapes.
#include "mesh/object3d.h"
#include "physics/collide_internal.h"

#include <cmath>
#include <cstring>

using namespace collide;

namespace {

bool ClosingOrChain(const CPOB &b) { return b.Type == POB_CLOSING || b.Type == POB_CHAIN; }

void Points(const BoxWorld &w, CVector P[14]) {
    for (int k = 0; k < 14; k++) P[k] = w.Point(kCubePoints[k]);
}

// Segments of points P crossing the faces of box q (unit axes, own half
// sizes, planes through q's points Q): a contact per crossing strictly
// inside a face, normal the face's outward normal times sign.
void FaceCrossings(CPhysic *w, const CVector P[14], const BoxWorld &q, const CVector Q[14], float sign, int other,
                   int t) {
    for (int i = 0; i < 6; i++) {
        const CubeFace &F = kCubeFaces[i];
        const CVector n = Unit(q.axis[F.axis]) * F.sign;
        const CVector &R = Q[F.corner];
        const CVector u = Unit(q.axis[F.u]), v = Unit(q.axis[F.v]);
        const float eu = q.h[F.u], ev = q.h[F.v];
        float d[14];
        for (int k = 0; k < 14; k++) d[k] = (P[k] - R) | n;
        for (int s = 0; s < 15; s++) {
            const int a = kCubeSegments[s][0], b = kCubeSegments[s][1];
            if (!(d[a] * d[b] < 0.0f)) continue;
            const CVector X = P[a] + (P[b] - P[a]) * (d[a] / (d[a] - d[b]));
            const CVector W = X - q.centre;
            if (f_abs(W | u) < eu && f_abs(W | v) < ev) w->AddContact(t, 0.0f, n * sign, X, 2, other);
        }
    }
}

// Box against a sphere (S, r) of reach R (r plus the envelope for a sphere
// body, r for a ball).
int BoxAgainstBall(CPhysic *w, const CPhysicObject &b1, const CPOB &box, const CVector &S, float r, float R,
                   int other, int add, int t) {
    BoxWorld bw;
    bw.FromBox(b1, box, COEF_ENVELOPPE);
    const CVector A[3] = {bw.Half(0), bw.Half(1), bw.Half(2)};
    const CVector L[7] = {Unit(A[0]),        Unit(A[1]),        Unit(A[2]),
                          Unit(A[0] + A[1]), Unit(A[0] + A[2]), Unit(A[1] + A[2]),
                          Unit(A[0] + A[1] + A[2])};
    const CVector D = S - bw.centre;
    float best = D.Norme();
    CVector bestAxis = MakeVector(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < 7; k++) {
        const float s = f_abs(L[k] | A[0]) + f_abs(L[k] | A[1]) + f_abs(L[k] | A[2]) + R - f_abs(L[k] | D);
        if (s < 0.0f) return 0;
        if (s < best) {
            best = s;
            bestAxis = L[k];
        }
    }
    if (ClosingOrChain(box)) {
        w->hitScratch[t].depth = best;
        w->hitScratch[t].normal = bestAxis;
    }
    if (add != 1) return 1;

    CVector P[14];
    Points(bw, P);
    int made = 0;
    for (int i = 0; i < 6; i++) {
        const CubeFace &F = kCubeFaces[i];
        const CVector n = Unit(bw.axis[F.axis]) * F.sign;
        const float d = (S - P[F.corner]) | n;
        if (!(d > 0.0f && d < R)) continue;
        const CVector Q = S - n * r;
        bool inside = true;
        for (int j = 0; j < 4 && inside; j++) {
            const CVector &Pc = P[F.corners[j]], &Pn = P[F.corners[(j + 1) & 3]];
            inside = (((Q - Pc) ^ (Pn - Pc)) | n) >= 0.0f;
        }
        if (!inside) continue;
        w->AddContact(t, 0.0f, -n, S - n * d, 2, other);
        made = 1;
    }
    if (made) return 1;

    for (int s = 0; s < 15; s++) {
        const CVector &E0 = P[kCubeSegments[s][0]];
        const CVector e = P[kCubeSegments[s][1]] - E0;
        const CVector g = E0 - S;
        const float ee = e | e, we = g | e;
        // A segment of no length (a box of zero size) crosses nothing.
        if (!(ee > 0.0f)) continue;
        const float c = (g | g) - R * R;
        const float delta = we * we - ee * c;
        if (delta < 0.0f) continue;
        const float q = delta > 0.0f ? std::sqrt(delta) : 0.0f;
        const float roots[2] = {(-we + q) / ee, (-we - q) / ee};
        for (float x : roots) {
            if (!(x >= 0.0f && x <= 1.0f)) continue;
            const CVector X = E0 + e * x;
            CVector n = Unit(X - S);
            // A crossing at the centre of a sphere of no reach has no
            // direction of its own: take the sphere's side of the box.
            if (n.Norme2() == 0.0f) n = Unit(bw.centre - S);
            if (n.Norme2() == 0.0f) n.Init(0.0f, -1.0f, 0.0f);
            w->AddContact(t, 0.0f, n, X, 2, other);
            made = 1;
        }
    }
    return made;
}

// The eight corners of a box in the cube order.
void Corners(const BoxWorld &w, CVector C[8]) {
    for (int k = 0; k < 8; k++) C[k] = w.Point(kCubePoints[k]);
}

template <class T> bool SameBytes(const T &a, const T &b) { return memcmp(&a, &b, sizeof(T)) == 0; }

// The corners of a body's box grown by E, as FromBox and Corners make them.
// A body meets one listed face after another while it holds still, so each
// thread keeps the last corners it made with every value they come from:
// the same values give the same corners, bit for bit.
void EnvelopedCorners(const CPhysicObject &b, const CPOB &box, float E, CVector C[8]) {
    struct Made {
        bool valid = false;
        CMatrix world, orientation;
        CVector centre, axes[3];
        float max[3], envelope;
        CVector corners[8];
    };
    thread_local Made made;
    const bool same = made.valid && SameBytes(made.world, b.worldMatrix) &&
                      SameBytes(made.orientation, b.orientationMatrix) && SameBytes(made.centre, box.Center) &&
                      SameBytes(made.axes[0], box.AxisX) && SameBytes(made.axes[1], box.AxisY) &&
                      SameBytes(made.axes[2], box.AxisZ) && SameBytes(made.max, box.Max) &&
                      SameBytes(made.envelope, E);
    if (!same) {
        BoxWorld bw;
        bw.FromBox(b, box, E);
        Corners(bw, made.corners);
        made.world = b.worldMatrix;
        made.orientation = b.orientationMatrix;
        made.centre = box.Center;
        made.axes[0] = box.AxisX;
        made.axes[1] = box.AxisY;
        made.axes[2] = box.AxisZ;
        memcpy(made.max, box.Max, sizeof made.max);
        made.envelope = E;
        made.valid = true;
    }
    memcpy(C, made.corners, sizeof made.corners);
}

const int kBoxEdges[12][2] = {
    {0, 1}, {1, 2}, {2, 3}, {3, 0}, {5, 6}, {6, 7}, {7, 4}, {4, 5}, {6, 2}, {5, 1}, {4, 0}, {7, 3},
};

// The single-shape descent of a box tree with the leaf test `test(box,
// add)`: multi heads and nodes as bounding tests, closing and chain boxes
// with the caller's add; every touching box adds its contacts.
template <class Test>
int Descend(CPOB *x, int add, Test &test) {
    while (x && x->Type == POB_MULTI) {
        if (test(x, 0) != 1) return 0;
        x = x->Child1;
    }
    if (!x) return 0;
    int r1, r2;
    if (x->Type == POB_CLOSING) return test(x, add);
    if (x->Type == POB_CHAIN) {
        r1 = test(x, add);
        r2 = Descend(x->Child1, add, test);
    } else {
        if (test(x, 0) != 1) return 0;
        r1 = Descend(x->Child1, add, test);
        r2 = Descend(x->Child2, add, test);
    }
    if (r1 != 0) return r1;
    return r2 == 1 ? 1 : 0;
}

// The contacts appended to list after `before` (its last element when the
// call began): normals reversed and `other` set, for the processed body.
void ReverseAppended(CList<PhysicContact> &list, CElement<PhysicContact> *before, int other) {
    for (CElement<PhysicContact> *e = before ? before->next : list.First; e; e = e->next) {
        e->data.normal = -e->data.normal;
        e->data.other = other;
    }
}

}  // namespace

// --- Box against cube ----------------------------------------------------

int CPhysic::IsPobClosing1CollidingCube2(int body1, int body2, CPOB *box, int add, int t) {
    if (!box) return 0;
    const CPhysicObject &b1 = *bodies[body1], &b2 = *bodies[body2];
    BoxWorld bw, cw;
    bw.FromBox(b1, *box, COEF_ENVELOPPE);
    cw.FromCube(b2, COEF_ENVELOPPE);
    const CVector A[3] = {bw.Half(0), bw.Half(1), bw.Half(2)};
    const CVector B[3] = {cw.Half(0), cw.Half(1), cw.Half(2)};
    const CVector L[6] = {Unit(A[0]), Unit(A[1]), Unit(A[2]), Unit(B[0]), Unit(B[1]), Unit(B[2])};
    const CVector D = b2.position - bw.centre;
    float best = D.Norme();
    CVector bestAxis = MakeVector(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < 6; k++) {
        const CVector &l = L[k];
        const float s = f_abs(l | A[0]) + f_abs(l | A[1]) + f_abs(l | A[2]) + f_abs(l | B[0]) + f_abs(l | B[1]) +
                        f_abs(l | B[2]) - f_abs(l | D);
        if (s < 0.0f) return 0;
        if (s < best) {
            best = s;
            bestAxis = l;
        }
    }
    if (ClosingOrChain(*box)) {
        hitScratch[t].depth = best;
        hitScratch[t].normal = bestAxis;
    }
    if (add != 1) return 1;
    CVector P[14], K[14];
    Points(bw, P);
    Points(cw, K);
    // The cube's faces take the cube's own centre (its position) for the
    // in-face test, the box's faces the box's world centre.
    BoxWorld cubeFaces = cw;
    cubeFaces.centre = b2.position;
    FaceCrossings(this, P, cubeFaces, K, 1.0f, body2, t);
    FaceCrossings(this, K, bw, P, -1.0f, body2, t);
    return 1;
}

// --- Box against sphere and ball -------------------------------------------

int CPhysic::IsPobClosing1CollidingSphere2(int body1, int body2, CPOB *box, int add, int t) {
    if (!box) return 0;
    const CPhysicObject &s = *bodies[body2];
    return BoxAgainstBall(this, *bodies[body1], *box, s.position, s.radius, s.radius + COEF_ENVELOPPE, body2, add, t);
}

int CPhysic::IsPobClosing1CollidingBall2(int body1, int body2, CPOB *box, const CVector &centre, float radius,
                                         int add, int t) {
    if (!box) return 0;
    return BoxAgainstBall(this, *bodies[body1], *box, centre, radius, radius, body2, add, t);
}

// --- Box against faces and planes ------------------------------------------

int CPhysic::IsPobClosingCollidingFace(int body, CPOB *box, CFace *face, int add, int t) {
    if (!box || !face) return 0;
    CVector C[8];
    EnvelopedCorners(*bodies[body], *box, COEF_ENVELOPPE, C);
    const CVector &f = face->NormCalc;
    const CVector &V0 = face->p0->Calc, &V1 = face->p1->Calc, &V2 = face->p2->Calc;
    float F[8];
    bool allFront = true;
    for (int i = 0; i < 8; i++) {
        F[i] = (C[i] - V0) | f;
        allFront = allFront && F[i] > 0.0f;
    }
    if (allFront) return 0;
    int answer = 0;
    for (int s = 0; s < 12; s++) {
        const int a = kBoxEdges[s][0], b = kBoxEdges[s][1];
        if (!(F[a] * F[b] < 0.0f)) continue;
        const CVector X = C[a] + (C[b] - C[a]) * (F[a] / (F[a] - F[b]));
        if (!InsideOrOnOutline(X, V0, V1, V2, f)) continue;
        answer = 1;
        if (add != 1) return 1;
        AddContact(t, -(F[a] < 0.0f ? F[a] : F[b]), f, X, 3, face->Tag);
    }
    return answer;
}

int CPhysic::IsPOBClosingCollidingPlane(int body, CPOB *box, int p, int add, int t) {
    if (!box) return 0;
    BoxWorld bw;
    bw.FromBox(*bodies[body], *box, 0.0f);
    const CPlane &pl = planes[p];
    const CVector n = MakeVector(pl.a, pl.b, pl.c);
    const float threshold = add == 1 ? COEF_ENVELOPPE : 0.0f;
    int answer = 0;
    for (int k = 0; k < 8; k++) {
        const CVector W = bw.Point(kCubePoints[k]);
        const float d = pl.Distance(W);
        if (!(d < threshold)) continue;
        answer = 1;
        if (add != 1) return 1;
        AddContact(t, -d, n, W - n * d, 1, p);
    }
    return answer;
}

bool CPhysic::TrivialTestPobFace(int body, CPOB *box, CFace *face) {
    if (!box || !face) return false;
    BoxWorld bw;
    bw.FromBox(*bodies[body], *box, COEF_ENVELOPPE);
    const CVector &f = face->NormCalc;
    const CVector &V0 = face->p0->Calc;
    bool allBehind = true, allFront = true;
    for (int k = 0; k < 8; k++) {
        const float F = (bw.Point(kCubePoints[k]) - V0) | f;
        allBehind = allBehind && F < 0.0f;
        allFront = allFront && F > 0.0f;
    }
    return !allBehind && !allFront;
}

int CPhysic::IsPobSphere(const CVector &centre, float radius, const CVector &half, const CMatrix &m,
                         float boundRadius) {
    const CVector D = centre - m.getTranslation();
    if (!(D.Norme() < radius + boundRadius)) return 0;
    const CVector A[3] = {MakeVector(m.m[0], m.m[1], m.m[2]) * half.x, MakeVector(m.m[4], m.m[5], m.m[6]) * half.y,
                          MakeVector(m.m[8], m.m[9], m.m[10]) * half.z};
    const CVector L[7] = {Unit(A[0]),        Unit(A[1]),        Unit(A[2]),
                          Unit(A[0] + A[1]), Unit(A[0] + A[2]), Unit(A[1] + A[2]),
                          Unit(A[0] + A[1] + A[2])};
    for (const CVector &l : L)
        if (f_abs(l | A[0]) + f_abs(l | A[1]) + f_abs(l | A[2]) + radius - f_abs(l | D) < 0.0f) return 0;
    return 1;
}

// --- Descents ------------------------------------------------------------------

int CPhysic::IsPob1CollidingCube2(int body1, int body2, CPOB *box, int add, int t) {
    auto test = [&](CPOB *x, int a) { return IsPobClosing1CollidingCube2(body1, body2, x, a, t); };
    return Descend(box, add, test);
}

int CPhysic::IsCube1CollidingPob2(int body1, int body2, CPOB *box, int add, int t) {
    CList<PhysicContact> &list = contacts[t];
    auto test = [&](CPOB *x, int a) {
        if (a != 1) return IsPobClosing1CollidingCube2(body2, body1, x, a, t);
        CElement<PhysicContact> *before = list.Last;
        const int r = IsPobClosing1CollidingCube2(body2, body1, x, a, t);
        ReverseAppended(list, before, body2);
        return r;
    };
    return Descend(box, add, test);
}

int CPhysic::IsPob1CollidingSphere2(int body1, int body2, CPOB *box, int add, int t) {
    auto test = [&](CPOB *x, int a) { return IsPobClosing1CollidingSphere2(body1, body2, x, a, t); };
    return Descend(box, add, test);
}

int CPhysic::IsSphere1CollidingPob2(int body1, int body2, CPOB *box, int add, int t) {
    CList<PhysicContact> &list = contacts[t];
    auto test = [&](CPOB *x, int a) {
        if (a != 1) return IsPobClosing1CollidingSphere2(body2, body1, x, a, t);
        CElement<PhysicContact> *before = list.Last;
        const int r = IsPobClosing1CollidingSphere2(body2, body1, x, a, t);
        ReverseAppended(list, before, body2);
        return r;
    };
    return Descend(box, add, test);
}

int CPhysic::IsPOBCollidingFace(int body, CPOB *box, CFace *face, int add, int t) {
    auto test = [&](CPOB *x, int a) { return IsPobClosingCollidingFace(body, x, face, a, t); };
    return Descend(box, add, test);
}

int CPhysic::IsPOBCollidingPlane(int body, CPOB *box, int p, int add, int t) {
    auto test = [&](CPOB *x, int a) { return IsPOBClosingCollidingPlane(body, x, p, a, t); };
    return Descend(box, add, test);
}
