// Cylinder bodies (shape 5) against balls, faces, planes, box trees and other
// cylinders. A cylinder is its centre P, unit world axis u, radius r and half
// length h; its caps are discs of radius r at P + h u (outward u) and P - h u
// (outward -u). The tests share four constructions: the side line nearest a
// direction, a segment against the side, a segment against a cap, and the
// reversed test that rewrites the contacts of the cylinder-first test for the
// other body.
#include "mesh/object3d.h"
#include "physics/collide_internal.h"

using namespace collide;

namespace {

struct Cylinder {
    CVector P, u;
    float r, h;

    // Axis turned by the body's orientation matrix (ball, face and box tests).
    void FromMatrix(const CPhysicObject &b) { Set(b, b.orientationMatrix); }
    // Axis turned by the rotation rebuilt from the orientation (plane and
    // cylinder-cylinder tests).
    void FromOrientation(const CPhysicObject &b) {
        CMatrix R;
        R.Id();
        R.OrientationQuaternion(b.orientation);
        Set(b, R);
    }
    void Set(const CPhysicObject &b, const CMatrix &R) {
        P = b.position;
        u = Unit(TransformDirection(b.cylinderAxis, R));
        r = b.radius;
        h = 0.5f * b.cylinderLength;
    }
    float Axial(const CVector &X) const { return (X - P) | u; }
    CVector Radial(const CVector &X) const {
        const CVector d = X - P;
        return d - u * (d | u);
    }
    CVector Top() const { return P + u * h; }
    CVector Bottom() const { return P - u * h; }
};

// The unit vector along d, or along the fallback when d has no direction
// (a centre on the axis, coincident centres): never a zero or NaN normal.
CVector UnitOr(const CVector &d, const CVector &fallback) {
    CVector n = Unit(d);
    if (n.Norme2() > 0.0f) return n;
    n = Unit(fallback);
    if (n.Norme2() > 0.0f) return n;
    return MakeVector(0.0f, -1.0f, 0.0f);
}

// The part of d perpendicular to u, of unit length; zero when |u . d^| > k.
CVector SideDirection(const Cylinder &c, const CVector &d, float k) {
    const CVector dn = Unit(d);
    if (f_abs(c.u | dn) > k) return MakeVector(0.0f, 0.0f, 0.0f);
    return Unit(d - c.u * (d | c.u));
}

// Segment E0 -> E1 against the side of c. Returns the crossings (at most
// two, the root s1 before s2) in X; sets inside when both ends lie within r
// of the axis (no crossing is then looked for).
int SegmentSide(const Cylinder &c, const CVector &E0, const CVector &E1, CVector X[2], bool &inside) {
    inside = false;
    const CVector q0 = c.Radial(E0), q1 = c.Radial(E1);
    if (q0.Norme() < c.r && q1.Norme() < c.r) {
        inside = true;
        return 0;
    }
    const CVector e = E1 - E0;
    const CVector b = e - c.u * (e | c.u);
    const float A = b | b, B = 2.0f * (q0 | b), C = (q0 | q0) - c.r * c.r;
    const float delta = B * B - 4.0f * A * C;
    if (delta < 0.0f || A == 0.0f) return 0;
    const float q = std::sqrt(delta);
    const float roots[2] = {(-B + q) / (2.0f * A), (-B - q) / (2.0f * A)};
    int n = 0;
    for (float s : roots) {
        if (!(s > -SMALLF && s < 1.0f + SMALLF)) continue;
        const CVector P = E0 + e * s;
        if (f_abs(c.Axial(P)) < c.h) X[n++] = P;
    }
    return n;
}

// Segment E0 -> E1 against the disc of radius r centred at C with normal n:
// true with the crossing in X. An end lying in the disc's plane does not count.
bool SegmentCap(const CVector &C, const CVector &n, float r, const CVector &E0, const CVector &E1, CVector &X) {
    const float e0 = n | (E0 - C), e1 = n | (E1 - C);
    if (e0 * e1 >= 0.0f) return false;
    const float t = e0 / (e0 - e1);
    if (!(t > -SMALLF && t < 1.0f + SMALLF)) return false;
    X = E0 + (E1 - E0) * t;
    return (X - C).Norme() < r;
}

float Clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

}  // namespace

// The contacts that a cylinder-first test appended after `before` (the old
// tail), rewritten for the other body: normals reversed, `other` the cylinder.
static void ForOtherBody(CList<PhysicContact> &list, CElement<PhysicContact> *before, int cylinder) {
    for (CElement<PhysicContact> *e = before ? before->next : list.First; e; e = e->next) {
        e->data.normal = -e->data.normal;
        e->data.other = cylinder;
    }
}

// --- Balls -------------------------------------------------------------------

int CPhysic::IsCylinder1CollidingBall2(int cylinder, int ball, const CVector &centre, float rb, int add, int t) {
    Cylinder c;
    c.FromMatrix(*bodies[cylinder]);
    // Grown by rb radially and along the axis, each bound on its own.
    if (c.Radial(centre).Norme() >= c.r + rb) return 0;
    if (f_abs(c.Axial(centre)) >= c.h + rb) return 0;
    if (add) {
        // A ball centred on the cylinder's centre pushes it along its axis.
        const CVector n = UnitOr(c.P - centre, c.u);
        AddContact(t, 0.0f, n, centre + n * rb, 2, ball);
    }
    return 1;
}

int CPhysic::IsBall1CollidingCylinder2(int ball, int cylinder, const CVector &centre, float rb, int add, int t) {
    CList<PhysicContact> &list = contacts[t];
    CElement<PhysicContact> *before = list.Last;
    const int answer = IsCylinder1CollidingBall2(cylinder, ball, centre, rb, add, t);
    if (add) ForOtherBody(list, before, cylinder);
    return answer;
}

// --- Planes ------------------------------------------------------------------

int CPhysic::IsCylinderCollidingPlane(int cylinder, int plane, int add, int t) {
    Cylinder c;
    c.FromOrientation(*bodies[cylinder]);
    const CPlane &pl = planes[plane];
    const CVector n = Unit(MakeVector(pl.a, pl.b, pl.c));
    // The side line deepest behind the plane.
    const CVector w = SideDirection(c, -n, 1.0f - SMALLF);
    const CVector Q1 = c.Top() + w * c.r, Q2 = c.Bottom() + w * c.r;
    const float d1 = pl.Distance(Q1), d2 = pl.Distance(Q2);
    if (d1 * d2 < 0.0f) {
        const float s = d1 / (d1 - d2);
        if (s <= -SMALLF || s >= 1.0f + SMALLF) return 0;
        if (add) AddContact(t, -(d1 < 0.0f ? d1 : d2), n, Q1 + (Q2 - Q1) * Clamp01(s), 1, plane);
        return 1;
    }
    if (d1 >= 0.0f) return 0;
    if (add) {
        AddContact(t, 0.0f, n, Q1, 1, plane);
        AddContact(t, 0.0f, n, Q2, 1, plane);
    }
    return 1;
}

// --- Faces -------------------------------------------------------------------

namespace {

const int kArrFace[3][2] = {{0, 1}, {1, 2}, {2, 0}};

bool InsideFace(const CVector &X, const CVector V[3], const CVector &f) {
    for (const auto &e : kArrFace) {
        const CVector &a = V[e[0]], &b = V[e[1]];
        if (!((((X - a) ^ (b - a)) | f) > -SMALLF)) return false;
    }
    return true;
}

}  // namespace

int CPhysic::IsCylinderCollidingFace(int cylinder, CFace *face, int add, int t) {
    if (!face) return 0;
    Cylinder c;
    c.FromMatrix(*bodies[cylinder]);
    const CVector V[3] = {face->p0->Calc, face->p1->Calc, face->p2->Calc};
    const CVector f = face->NormCalc;
    const CVector fu = Unit(f);
    const float f0 = f | V[0];
    auto F = [&](const CVector &X) { return (f | X) - f0; };
    const int tag = face->Tag;
    if (F(c.P) <= 0.0f) return 0;

    // 1. The side line deepest behind the face.
    const CVector w = SideDirection(c, -f, 1.0f - SMALLF);
    const CVector T = c.Top() + w * c.r, B = c.Bottom() + w * c.r;
    const float dT = F(T), dB = F(B);
    if (dT * dB < 0.0f) {
        const float s = dT / (dT - dB);
        if (s > -SMALLF && s < 1.0f + SMALLF) {
            const CVector X = T + (B - T) * Clamp01(s);
            if (InsideFace(X, V, f)) {
                if (add) AddContact(t, -2.0f * (dT < 0.0f ? dT : dB), f, X, 3, tag);
                return 1;
            }
        }
    } else if (dT < 0.0f) {
        const CVector M = (T + B) * 0.5f;
        const float dM = F(M);
        const CVector X = M - fu * dM;
        if (InsideFace(X, V, f)) {
            if (add) AddContact(t, -dM, f, X, 3, tag);
            return 1;
        }
    }

    // 2. The side line on the far side from the face's centroid.
    const CVector g = (V[0] + V[1] + V[2]) * (1.0f / 3.0f);
    const CVector v = Unit(g - c.P);
    const CVector T2 = c.Top() - v * c.r, B2 = c.Bottom() - v * c.r;
    const float dT2 = F(T2), dB2 = F(B2);
    if (dT2 * dB2 < 0.0f) {
        const float s = dT2 / (dT2 - dB2);
        if (s > -SMALLF && s < 1.0f + SMALLF) {
            const CVector X = T2 + (B2 - T2) * Clamp01(s);
            if (InsideFace(X, V, f)) {
                if (add) AddContact(t, -(dT2 < 0.0f ? dT2 : dB2), f, X, 3, tag);
                return 1;
            }
        }
    }

    // 3. The face's edges through the caps.
    int answer = 0;
    const CVector capC[2] = {c.Top(), c.Bottom()};
    const CVector capN[2] = {c.u, -c.u};
    for (int k = 0; k < 2; k++)
        for (const auto &e : kArrFace) {
            CVector X;
            if (!SegmentCap(capC[k], capN[k], c.r, V[e[0]], V[e[1]], X)) continue;
            answer = 1;
            if (add == 1) AddContact(t, 0.0f, f, X, 3, tag);
        }
    return answer;
}

// --- Box trees ---------------------------------------------------------------

int CPhysic::IsCylinder1CollidingPobClosing2(int cylinder, int boxBody, CPOB *node, int add, int t) {
    const CPhysicObject &cb = *bodies[cylinder], &bb = *bodies[boxBody];
    // A cylinder that owns a box tree meets boxes as that tree's root.
    if (cb.pob) return bb.pob ? IsPobClosing1CollidingPobClosing2(cylinder, boxBody, cb.pob, bb.pob, add, t) : 0;
    if (!node) return 0;
    Cylinder c;
    c.FromMatrix(cb);
    const float env = COEF_ENVELOPPE;
    BoxWorld bw;
    bw.FromBox(bb, *node, env);

    // Separating axes, the cylinder taken as a box.
    CVector b1, b2;
    b1.Base(cb.cylinderAxis, 0);
    b2.Base(cb.cylinderAxis, 1);
    const CVector e1 = TransformDirection(Unit(b1), cb.orientationMatrix);
    const CVector e2 = TransformDirection(Unit(b2), cb.orientationMatrix);
    const CVector E1 = e1 * (c.r + env), E2 = e2 * (c.r + env), A = c.u * (c.h + env);
    const CVector B0 = bw.Half(0), B1 = bw.Half(1), B2 = bw.Half(2);
    const CVector D = bw.centre - c.P;
    const CVector axes[13] = {E1, E2, A, B0, B1, B2, B0 + B1, B1 + B2, B0 + B2, B0 + B1 + B2, E1 + E2, E2 + A, E1 + A};
    for (const CVector &a : axes) {
        const CVector L = Unit(a);
        const float s = f_abs(L | E1) + f_abs(L | E2) + f_abs(L | A) + f_abs(L | B0) + f_abs(L | B1) +
                        f_abs(L | B2) - f_abs(L | D);
        if (s < 0.0f) return 0;
    }

    // The side line nearest the box. A box centred on the cylinder's centre
    // is taken to lie below it along the axis.
    const CVector dn = UnitOr(D, -c.u);
    const CVector w = SideDirection(c, dn, 0.9f);
    const CVector T = c.Top() + w * c.r, B = c.Bottom() + w * c.r;
    // Pushes away from the box along -w. When the line is the axis (the box
    // lies off a cap) w is zero and so is this normal: such a contact pushes
    // nothing, the box's segments through the cap carry the push.
    const CVector sideNormal = -w;
    int answer = 0;
    for (const CubeFace &face : kCubeFaces) {
        const CVector N = bw.axis[face.axis] * face.sign;
        const CVector Q = bw.Point(kCubePoints[face.corner]);
        const float nT = N | T, nB = N | B, nC = N | bw.centre;
        const float s = (nT - (N | Q)) / (nT - nB);
        if (s > 0.0f && s < 1.0f && nT > nC && nB > nC) {
            answer = 1;
            if (add) AddContact(t, 0.0f, sideNormal, (T + B) * 0.5f, 2, boxBody);
        }
    }

    // The box's edges and centre lines against the side and the caps.
    CVector pts[14];
    for (int k = 0; k < 14; k++) pts[k] = bw.Point(kCubePoints[k]);
    for (const auto &sg : kCubeSegments) {
        const CVector &S0 = pts[sg[0]], &S1 = pts[sg[1]];
        CVector X[2];
        bool inside;
        const int n = SegmentSide(c, S0, S1, X, inside);
        if (inside) {
            answer = 1;
            if (add) AddContact(t, 0.0f, -dn, (S0 + S1) * 0.5f, 2, boxBody);
        }
        for (int k = 0; k < n; k++) {
            answer = 1;
            if (add) AddContact(t, 0.0f, UnitOr(c.P - X[k], -dn), X[k], 2, boxBody);
        }
        CVector Y;
        if (SegmentCap(c.Top(), c.u, c.r, S0, S1, Y)) {
            answer = 1;
            if (add) AddContact(t, 0.0f, -c.u, Y, 2, boxBody);
        }
        if (SegmentCap(c.Bottom(), -c.u, c.r, S0, S1, Y)) {
            answer = 1;
            if (add) AddContact(t, 0.0f, c.u, Y, 2, boxBody);
        }
    }
    return answer;
}

int CPhysic::IsPobClosing1CollidingCylinder2(int boxBody, int cylinder, CPOB *node, int add, int t) {
    CList<PhysicContact> &list = contacts[t];
    CElement<PhysicContact> *before = list.Last;
    const int answer = IsCylinder1CollidingPobClosing2(cylinder, boxBody, node, add, t);
    if (add) ForOtherBody(list, before, cylinder);
    return answer;
}

namespace {

// The walk of a box tree: multi heads and nodes as bounding pre-tests,
// closing boxes by the full test, chain boxes by the full test and their
// chain.
template <class Pre, class Full>
int WalkBoxes(CPOB *x, Pre &pre, Full &full) {
    while (x && x->Type == POB_MULTI) {
        if (pre(x) != 1) return 0;
        x = x->Child1;
    }
    if (!x) return 0;
    if (x->Type == POB_CLOSING) return full(x);
    if (x->Type == POB_CHAIN) {
        const int a = full(x);
        const int b = WalkBoxes(x->Child1, pre, full);
        return a == 1 || b == 1 ? 1 : 0;
    }
    if (pre(x) != 1) return 0;
    const int a = WalkBoxes(x->Child1, pre, full);
    const int b = WalkBoxes(x->Child2, pre, full);
    return a == 1 || b == 1 ? 1 : 0;
}

}  // namespace

int CPhysic::IsCylinder1CollidingPob2(int cylinder, int boxBody, CPOB *node, int add, int t) {
    auto pre = [&](CPOB *x) { return IsCylinder1CollidingPobClosing2(cylinder, boxBody, x, 0, t); };
    auto full = [&](CPOB *x) { return IsCylinder1CollidingPobClosing2(cylinder, boxBody, x, add, t); };
    return WalkBoxes(node, pre, full);
}

int CPhysic::IsPob1CollidingCylinder2(int boxBody, int cylinder, CPOB *node, int add, int t) {
    auto pre = [&](CPOB *x) { return IsCylinder1CollidingPobClosing2(cylinder, boxBody, x, 0, t); };
    auto full = [&](CPOB *x) { return IsPobClosing1CollidingCylinder2(boxBody, cylinder, x, add, t); };
    return WalkBoxes(node, pre, full);
}

// --- Two cylinders -----------------------------------------------------------

int CPhysic::IsCylinder1CollidingCylinder2(int c1, int c2, int add, int t) {
    Cylinder a, b;
    a.FromOrientation(*bodies[c1]);
    b.FromOrientation(*bodies[c2]);
    int answer = 0;
    const CVector P12 = a.P - b.P;  // from the second towards the first
    // Coincident centres: the first is pushed along its own axis.
    const CVector towardsFirst = UnitOr(P12, a.u);

    if (f_abs(a.u | b.u) > 0.9f) {
        // Nearly parallel: the centres' distance and the second axis's points.
        const float d = P12.Norme();
        const CVector pts[3] = {b.Top(), b.P, b.Bottom()};
        for (const CVector &X : pts)
            if (f_abs(a.Axial(X)) < a.h && d < a.r + b.r) {
                answer = 1;
                if (add) AddContact(t, 0.0f, towardsFirst, b.P + towardsFirst * b.r, 2, c2);
            }
    } else {
        // The second's side line nearest the first, against the first's side.
        const CVector w2 = SideDirection(b, -P12, 1.0f - SMALLF);
        const CVector S0 = b.Top() - w2 * b.r, S1 = b.Bottom() - w2 * b.r;
        CVector X[2];
        bool inside;
        const int n = SegmentSide(a, S0, S1, X, inside);
        if (inside) {
            answer = 1;
            if (add) AddContact(t, 0.0f, towardsFirst, (S0 + S1) * 0.5f, 2, c2);
        }
        for (int k = 0; k < n; k++) {
            answer = 1;
            if (add) AddContact(t, 0.0f, UnitOr(a.P - X[k], towardsFirst), X[k], 2, c2);
        }
    }

    // The first's side line nearest the second against the second's caps.
    const CVector m = Unit(P12);
    const CVector w1 = Unit(m - a.u * (m | a.u));
    const CVector R0 = a.Top() - w1 * a.r, R1 = a.Bottom() - w1 * a.r;
    CVector X;
    if (SegmentCap(b.Top(), b.u, b.r, R0, R1, X)) {
        answer = 1;
        if (add) AddContact(t, 0.0f, b.u, X, 2, c2);
    }
    if (SegmentCap(b.Bottom(), -b.u, b.r, R0, R1, X)) {
        answer = 1;
        if (add) AddContact(t, 0.0f, -b.u, X, 2, c2);
    }
    // The second's side line nearest the first against the first's caps.
    const CVector n2 = -m;
    const CVector w2 = Unit(n2 - b.u * (n2 | b.u));
    const CVector S0 = b.Top() - w2 * b.r, S1 = b.Bottom() - w2 * b.r;
    if (SegmentCap(a.Top(), a.u, a.r, S0, S1, X)) {
        answer = 1;
        if (add) AddContact(t, 0.0f, -a.u, X, 2, c2);
    }
    if (SegmentCap(a.Bottom(), -a.u, a.r, S0, S1, X)) {
        answer = 1;
        if (add) AddContact(t, 0.0f, a.u, X, 2, c2);
    }
    return answer;
}
