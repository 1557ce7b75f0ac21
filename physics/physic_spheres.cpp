// Narrow-phase tests of spheres, balls (a centre and a radius standing for a
// body) and cubes (oriented boxes of any proportions).
#include "physics/physic.h"

#include <cmath>

namespace {

// Corners 0-7, then the six face centres, in half-size units.
const float kCube[14][3] = {
    {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1},
    {-1, -1, -1}, {0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0},
};
// The 12 edges, then the three centre lines (along z, x and y).
const int kArretes[15][2] = {
    {0, 1}, {1, 2}, {2, 3}, {3, 0}, {5, 6}, {6, 7}, {7, 4}, {4, 5},
    {6, 2}, {5, 1}, {4, 0}, {7, 3}, {8, 9}, {10, 11}, {12, 13},
};
// Corners of each face, clockwise seen from outside.
const int kFaces[6][4] = {
    {0, 1, 2, 3}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 0, 4, 5}, {2, 1, 5, 6}, {4, 7, 6, 5},
};

// A cube body in world space, built from its fields at the time of a test.
struct CubeFrame {
    CVector c;          // centre
    CVector A[3];       // half axes
    CVector X, Y, Z;    // unit face axes
    // The half sizes are copied unscaled, so comparing them with world distances along X, Y and Z
    // assumes the body's own axes have unit length.
    float h[3];
    // World positions of the kCube points, in the same order, so kFaces and kArretes index it
    // directly. It holds nothing usable until BuildPoints has run.
    CVector W[14];
    bool pointsBuilt = false;

    // Fills the centre, axes and half sizes, which is all the separating-axis tests read. The
    // corner points are left to BuildPoints, so a pair rejected early never pays for them.
    void Build(const CPhysicObject &b) {
        CMatrix R;
        R.Id();
        R.OrientationQuaternion(b.orientation);
        c = b.position;
        h[0] = b.halfX;
        h[1] = b.halfY;
        h[2] = b.halfZ;
        // The half axes keep their length, because SeparatedOn sums their projections to get the
        // reach of the box. X, Y and Z are the same directions with the length removed, for use as
        // normals.
        A[0] = TransformDirection(b.axisX * b.halfX, R);
        A[1] = TransformDirection(b.axisY * b.halfY, R);
        A[2] = TransformDirection(b.axisZ * b.halfZ, R);
        X = TransformDirection(b.axisX, R);
        Y = TransformDirection(b.axisY, R);
        Z = TransformDirection(b.axisZ, R);
        X.Normalise();
        Y.Normalise();
        Z.Normalise();
    }
    // Must be given the same body, in the same pose, as Build: the contact code mixes W with the
    // centre and axes made there. With half sizes 2, 1 and 3, corner 1 is axisX * 2 + axisY * 1 +
    // axisZ * 3, then rotated and moved to the body's position.
    void BuildPoints(const CPhysicObject &b) {
        CMatrix M;
        M.Id();
        M.OrientationQuaternion(b.orientation);
        M.Translation(b.position);
        for (int k = 0; k < 14; k++) {
            const CVector p = b.axisX * (kCube[k][0] * b.halfX) + b.axisY * (kCube[k][1] * b.halfY) +
                              b.axisZ * (kCube[k][2] * b.halfZ);
            W[k] = p * M;
        }
        pointsBuilt = true;
    }
    // Outward normal of face f, and its in-face directions with half extents.
    CVector Normal(int f) const {
        switch (f) {
        case 0: return Z;
        case 1: return -Y;
        case 2: return -X;
        case 3: return Y;
        case 4: return X;
        default: return -Z;
        }
    }
    // The directions carry no outward sense, as the caller compares absolute projections. Face 4,
    // for example, has normal X and so is spanned by Z and Y with h[2] and h[1].
    void InFace(int f, CVector &u, float &eu, CVector &v, float &ev) const {
        switch (f) {
        case 0: u = X; eu = h[0]; v = Y; ev = h[1]; break;
        case 1: u = X; eu = h[0]; v = Z; ev = h[2]; break;
        case 2: u = Y; eu = h[1]; v = Z; ev = h[2]; break;
        case 3: u = X; eu = h[0]; v = Z; ev = h[2]; break;
        case 4: u = Z; eu = h[2]; v = Y; ev = h[1]; break;
        default: u = X; eu = h[0]; v = Y; ev = h[1]; break;
        }
    }
    // F of face f's plane lies inside the face (the clockwise rule).
    bool InsideFace(int f, const CVector &F, const CVector &n) const {
        for (int e = 0; e < 4; e++) {
            const CVector &qa = W[kFaces[f][e]];
            const CVector &qb = W[kFaces[f][(e + 1) & 3]];
            // For a clockwise face the cross product points against n while F is on the inner side
            // of the edge. A point exactly on an edge gives zero and counts as inside. Any offset
            // of F along n drops out, so F need not lie in the plane.
            if ((((qb - qa) ^ (F - qa)) | n) > 0.0f) return false;
        }
        return true;
    }
};

float Length(const CVector &d) {
    const float s = d.Norme2();
    return s > 0.0f ? std::sqrt(s) : 0.0f;
}

// The unit vector along d; the zero vector for a zero d.
CVector Unit(const CVector &d) {
    const float l = Length(d);
    return l > 0.0f ? d / l : MakeVector(0.0f, 0.0f, 0.0f);
}

// Tells whether L separates two bodies whose centres are D apart. A and B are triples of half
// axes; a sphere passes a null B and its radius as extra. If the reaches along L are 1 and 1, a
// centre distance of 2.5 separates them, while exactly 2 does not.
bool SeparatedOn(CVector L, const CVector &D, const CVector *A, const CVector *B, float extra) {
    // L is a by-value copy, so the caller's axis keeps its length. Without unit length, extra
    // would not be on the same scale as the projections.
    L.Normalise();
    float s = f_abs(L | A[0]) + f_abs(L | A[1]) + f_abs(L | A[2]) + extra;
    if (B) s += f_abs(L | B[0]) + f_abs(L | B[1]) + f_abs(L | B[2]);
    return f_abs(L | D) > s;
}

}  // namespace

// In the tests here the normal points from the other body towards the processed body i; t picks
// the list that receives the contact.
void CPhysic::AddContact(int t, float depth, const CVector &normal, const CVector &point, int kind, int other) {
    PhysicContact *c = contacts[t].InsertLast();
    c->depth = depth;
    c->normal = normal;
    c->point = point;
    c->kind = kind;
    c->other = other;
}

// Dividing by u | u lets u have any non-zero length. With a at the origin, u = (2, 0, 0) and p =
// (3, 5, 0), the factor is 6 / 4 = 1.5 and the result is (3, 0, 0).
CVector ProjectionPointSurAxe(const CVector &p, const CVector &a, const CVector &u) {
    return a + u * ((u | (p - a)) / (u | u));
}

void ResoudAttBtC(float a, float b, float c, float *x1, float *x2, float *disc) {
    *disc = b * b - 4.0f * a * c;
    // With a negative discriminant x1 and x2 are left untouched, so callers must look at disc
    // first. For a = 1, b = -3, c = 2 it is 1, giving x1 = 2 and x2 = 1.
    if (*disc >= 0.0f) {
        const float r = std::sqrt(*disc);
        *x1 = (r - b) / (2.0f * a);
        *x2 = (-b - r) / (2.0f * a);
    }
}

// --- Spheres and balls -----------------------------------------------------

int CPhysic::IsSphere1CollidingSphere2(int i, int j, int add, int t) {
    const CPhysicObject &a = *bodies[i], &b = *bodies[j];
    const CVector d = b.position - a.position;
    const float s = d.Norme2();
    const float rr = a.radius + b.radius;
    // Comparing squares spares a square root for pairs that are apart. Spheres that just touch do
    // not collide.
    if (s >= rr * rr) return 0;
    if (add != 1) return 1;
    // Coincident centres give a zero normal at the common centre.
    const CVector u = s > 0.0f ? d * _M_invsqrtf(s) : MakeVector(0.0f, 0.0f, 0.0f);
    // The point lies on the surface of sphere i, facing j. With radius 1 at the origin and j at x
    // = 1.5, it is (1, 0, 0) and the normal is (-1, 0, 0).
    AddContact(t, 0.0f, -u, a.position + u * a.radius, 2, j);
    return 1;
}

// Body i is represented only by the ball c, r, so its own position and radius play no part;
// contacts still name j as the other body.
int CPhysic::IsBall1CollidingSphere2(int i, int j, const CVector &c, float r, int add, int t) {
    (void)i;
    const CPhysicObject &b = *bodies[j];
    const CVector d = b.position - c;
    if (Length(d) >= r + b.radius) return 0;
    if (add == 1) {
        const CVector u = Unit(d);
        AddContact(t, 0.0f, -u, c + u * r, 2, j);
    }
    return 1;
}

int CPhysic::IsSphere1CollidingBall2(int i, int j, const CVector &c, float r, int add, int t) {
    const CPhysicObject &a = *bodies[i];
    const CVector d = c - a.position;
    if (Length(d) >= a.radius + r) return 0;
    if (add == 1) {
        const CVector u = Unit(d);
        AddContact(t, 0.0f, -u, a.position + u * a.radius, 2, j);
    }
    return 1;
}

int CPhysic::IsBall1CollidingBall2(int i, int j, const CVector &c1, float r1, const CVector &c2, float r2, int add,
                                   int t) {
    (void)i;
    const CVector d = c2 - c1;
    const float s = d.Norme2();
    if (s >= 4.0f * r2 * r2) return 0;
    if (add == 1) {
        const CVector u = Unit(d);
        AddContact(t, 0.0f, -u, c1 + u * r1, 2, j);
    }
    return 1;
}

// --- Cubes -------------------------------------------------------------------

// Segments of cube p crossing the faces of cube q: one contact per crossing
// inside the face rectangle, with the face's normal times sign.
static int SegmentsThroughFaces(CPhysic *w, const CubeFrame &p, const CubeFrame &q, float sign, int j, int t) {
    int answer = 0;
    for (int f = 0; f < 6; f++) {
        const CVector n = q.Normal(f);
        const CVector &Q = q.W[kFaces[f][0]];
        float sm[14];
        // Signed distances of p's points from the face plane, worked out once because several
        // segments share each point.
        for (int m = 0; m < 14; m++) sm[m] = (p.W[m] - Q) | n;
        CVector u, v;
        float eu, ev;
        q.InFace(f, u, eu, v, ev);
        bool first = true;
        for (int s = 0; s < 15; s++) {
            const int a = kArretes[s][0], b = kArretes[s][1];
            const float sa = sm[a], sb = sm[b];
            // Only end points strictly on opposite sides count as a crossing. This also keeps sa -
            // sb from being zero in the next step.
            if (sa * sb >= 0.0f) continue;
            // Linear interpolation to the plane: distances of 1 and -3 put the crossing at 1 / 4
            // of the way from a to b.
            const CVector X = p.W[a] + (p.W[b] - p.W[a]) * (sa / (sa - sb));
            const CVector e = X - q.c;
            if (f_abs(e | u) < eu && f_abs(e | v) < ev) {
                // The first crossing of each face is stored with depth 1 and later ones of the
                // same face with -1.
                w->AddContact(t, first ? 1.0f : -1.0f, n * sign, X, 2, j);
                answer = 1;
                first = false;
            }
        }
    }
    return answer;
}

int CPhysic::IsCube1CollidingCube2(int i, int j, int add, int t) {
    const CPhysicObject &bi = *bodies[i], &bj = *bodies[j];
    const CVector D = bj.position - bi.position;
    // The body radii give a cheap first rejection before any matrix is built.
    if (Length(D) >= bi.radius + bj.radius) return 0;
    CubeFrame ci, cj;
    ci.Build(bi);
    cj.Build(bj);
    for (int k = 0; k < 3; k++)
        if (SeparatedOn(ci.A[k], D, ci.A, cj.A, 0.0f)) return 0;
    for (int k = 0; k < 3; k++)
        if (SeparatedOn(cj.A[k], D, ci.A, cj.A, 0.0f)) return 0;
    // Without contacts, the answer means only that none of the six face axes separates the cubes.
    if (add != 1) return 1;
    ci.BuildPoints(bi);
    cj.BuildPoints(bj);
    // Both passes are needed, since an edge of either cube may pierce a face of the other while
    // the reverse does not happen. The opposite signs make both sets of normals point from j
    // towards i.
    int answer = SegmentsThroughFaces(this, ci, cj, 1.0f, j, t);
    answer |= SegmentsThroughFaces(this, cj, ci, -1.0f, j, t);
    return answer;
}

// Contacts between cube q and sphere (cs, rs). towardsSphere: normals point
// from the cube to the sphere (the sphere is the processed body), else the
// reverse. Returns the answer of the contact phases.
static int CubeSphereContacts(CPhysic *w, const CubeFrame &q, const CVector &cs, float rs, bool towardsSphere, int j,
                              int t) {
    int answer = 0;
    for (int f = 0; f < 6; f++) {
        CVector n = q.Normal(f);
        n.Normalise();
        const CVector &Q = q.W[kFaces[f][0]];
        const float s = (cs - Q) | n;
        // The centre must be outside this face's plane but nearer than the radius. With rs = 1 and
        // s = 0.75, F is the sphere's lowest point, 0.25 beneath the plane.
        if (s > 0.0f && s < rs) {
            const CVector F = cs - n * rs;
            if (q.InsideFace(f, F, n)) {
                w->AddContact(t, 0.0f, towardsSphere ? n : -n, F, 2, j);
                answer = 1;
            } else {
                answer = 0;
            }
        }
    }
    const float rs2 = rs * rs;
    for (int s = 0; s < 15; s++) {
        const CVector &A = q.W[kArretes[s][0]];
        const CVector e = q.W[kArretes[s][1]] - A;
        const CVector g = A - cs;
        const float ee = e | e, eg = e | g;
        // A quarter of the discriminant of |A + e * x - cs|² = rs², which is why the roots below
        // have no factors 2 and 4.
        const float delta = eg * eg - ee * ((g | g) - rs2);
        // A zero ee is a segment without length, as in a box with a zero half size, and would
        // divide by zero below.
        if (delta < 0.0f || ee <= 0.0f) continue;
        const float r = std::sqrt(delta);
        const float roots[2] = {(r - eg) / ee, (-eg - r) / ee};
        for (float x : roots) {
            // Roots outside 0 to 1 lie beyond the segment's ends. For a segment from x = 0 to 4
            // and a sphere of radius 2 at x = 1, the roots are 0.75 and -0.25; only the first, at
            // x = 3, is kept.
            if (x < 0.0f || x > 1.0f) continue;
            const CVector X = A + e * x;
            const CVector n = Unit(towardsSphere ? cs - X : X - cs);
            w->AddContact(t, 0.0f, n, X, 2, j);
            answer = 1;
        }
    }
    return answer;
}

int CPhysic::IsCube1CollidingSphere2(int i, int j, int add, int t) {
    const CPhysicObject &bi = *bodies[i], &bj = *bodies[j];
    const CVector D = bj.position - bi.position;
    const float rs = bj.radius;
    if (Length(D) >= bi.radius + rs) return 0;
    CubeFrame q;
    q.Build(bi);
    // Face, edge and corner directions of the box. Any single axis that separates proves there is
    // no contact, so extra axes can only reject more pairs.
    const CVector axes[7] = {q.A[0], q.A[1], q.A[2], q.A[0] + q.A[1], q.A[0] + q.A[2], q.A[1] + q.A[2],
                             q.A[0] + q.A[1] + q.A[2]};
    for (const CVector &L : axes)
        if (SeparatedOn(L, D, q.A, nullptr, rs)) return 0;
    // An add of 0 stops at the overlap answer, 1 goes on to the contacts, and other values answer
    // 0.
    if (add == 0) return 1;
    if (add != 1) return 0;
    q.BuildPoints(bi);
    return CubeSphereContacts(this, q, bj.position, rs, false, j, t);
}

int CPhysic::IsSphere1CollidingCube2(int i, int j, int add, int t) {
    const CPhysicObject &bi = *bodies[i], &bj = *bodies[j];
    // D runs from the sphere to the cube here, which does not matter to SeparatedOn because it
    // takes absolute projections.
    const CVector D = bj.position - bi.position;
    const float rs = bi.radius;
    if (Length(D) >= rs + bj.radius) return 0;
    CubeFrame q;
    q.Build(bj);
    for (int k = 0; k < 3; k++)
        if (SeparatedOn(q.A[k], D, q.A, nullptr, rs)) return 0;
    if (add == 0) return 1;
    if (add != 1) return 0;
    q.BuildPoints(bj);
    return CubeSphereContacts(this, q, bi.position, rs, true, j, t);
}
