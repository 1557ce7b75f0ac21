// The shaping path, its length queries and the warp along it.
#include "mesh/shaping_path.h"

#include "mesh/object3d.h"

CList<CVector> SHAPING;

namespace {

// Walks the closed path's segments: calls fn(i, start, end, before, length)
// for segment i until fn returns true; returns the index it stopped at, -1
// when it never did.
template <class F>
int WalkSegments(F fn) {
    const int n = SHAPING.Length;
    float run = 0.0f;
    for (int i = 0; i < n; i++) {
        const CVector a = SHAPING[i];
        const CVector b = i + 1 < n ? SHAPING[i + 1] : SHAPING[0];
        const float len = (b - a).Norme();
        if (fn(i, a, b, run, run + len)) return i;
        run += len;
    }
    return -1;
}

struct Landing {
    CVector start, end;
    float before = 0.0f;
    bool found = false;
};

Landing SegmentAt(float t) {
    const float L = getShapinglen();
    Landing l;
    WalkSegments([&](int, const CVector &a, const CVector &b, float before, float after) {
        if (after > L * t) {
            l.start = a;
            l.end = b;
            l.before = before;
            l.found = true;
            return true;
        }
        return false;
    });
    return l;
}

float &Axis(CVector &v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

}  // namespace

float getShapinglen() {
    float L = 0.0f;
    WalkSegments([&L](int, const CVector &, const CVector &, float, float after) {
        L = after;
        return false;
    });
    return L;
}

CVector getMiddle(float t) {
    const Landing l = SegmentAt(t);
    return l.found ? l.start : MakeVector(0.0f, 0.0f, 0.0f);
}

CVector getMiddleNext(float t) {
    const Landing l = SegmentAt(t);
    return l.found ? l.end : MakeVector(0.0f, 0.0f, 0.0f);
}

float getMiddleWeight(float t) {
    const Landing l = SegmentAt(t);
    if (!l.found) return 0.0f;
    return l.before / getShapinglen();
}

void WarpAlongShaping(CObject3D *o, int axis) {
    const int n = SHAPING.Length;
    if (!o || n <= 0 || axis < 0 || axis > 2) return;
    float lo = 100000.0f, hi = -100000.0f;
    for (int i = 0; i < o->nVertices; i++) {
        const float a = Axis(o->Vertices[i].Stok, axis);
        if (a < lo) lo = a;
        if (a > hi) hi = a;
    }
    lo -= SMALLF3;
    hi += SMALLF3;
    const float E = hi - lo;
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Mass = (Axis(o->Vertices[i].Stok, axis) - lo) / E;
    CVector G = MakeVector(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < n; i++) G += SHAPING[i];
    G = G * (1.0f / (float)n);
    // The two coordinates across the axis follow it in cyclic order (y then
    // z after x, z then x after y, x then y after z): the first goes along
    // U0, the second along U1 = d x U0, so that the mesh keeps its
    // handedness. For the y axis this is x along U1 and z along U0.
    const int first = (axis + 1) % 3, second = (axis + 2) % 3;
    for (int i = 0; i < o->nVertices; i++) {
        CVertex &v = o->Vertices[i];
        const float t = v.Mass;
        const CVector A = getMiddle(t), B = getMiddleNext(t);
        CVector d = B - A;
        d.Normalise();
        CVector U0, U1;
        U0.Base(d, 0);
        U1.Base(d, 1);
        const float w = getMiddleWeight(t);
        const float along = Axis(v.Stok, axis) - lo - w * E;
        v.Stok = A - G + d * along + U0 * Axis(v.Stok, first) + U1 * Axis(v.Stok, second);
    }
    o->CalculateNormals(-1);
    o->UpdateVB = 1;
    o->Modified = 1;
}
