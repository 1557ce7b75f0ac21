// Occluders made the way the scene makes them for its light trees: for one
// convex polygon, the side planes that join the light (or, for daylight, its
// direction) to each edge, then the polygon's own plane (the cap), each
// plane with its triangles and its front side towards the shadow. Also a
// brute-force shadow test in double precision.
#pragma once

#include "spatial/bsp_light.h"
#include "spatial/triangles.h"
#include "tests/mesh_test_helpers.h"

#include <cmath>
#include <vector>

namespace lightfix {

inline CTriangle Tri(CVector a, CVector b, CVector c) {
    CTriangle t;
    t.P0 = a;
    t.P1 = b;
    t.P2 = c;
    return t;
}

inline CTriangles *AddGroup(CList<CTriangles> &groups, CVector normal, CVector point, int flag) {
    CTriangles *g = groups.InsertLast();
    g->Normal = normal;
    g->Point = point;
    g->Flag = flag;
    return g;
}

// Groups of one polygon lit from point L (directional: L is the direction in
// which the light travels). The cap's triangles are a fan of the polygon
// unless given (a polygon that is not convex).
inline void OccluderGroups(CList<CTriangles> &groups, const std::vector<CVector> &poly, CVector L,
                           bool directional = false, const std::vector<CTriangle> *capTris = nullptr,
                           float reach = 40.0f) {
    const size_t n = poly.size();
    // Newell's normal: the polygon runs counter-clockwise around it.
    CVector wn = V(0, 0, 0);
    for (size_t i = 0; i < n; i++) {
        const CVector a = poly[i], b = poly[(i + 1) % n];
        wn.x += (a.y - b.y) * (a.z + b.z);
        wn.y += (a.z - b.z) * (a.x + b.x);
        wn.z += (a.x - b.x) * (a.y + b.y);
    }
    for (size_t i = 0; i < n; i++) {
        const CVector a = poly[i], b = poly[(i + 1) % n];
        CVector da = directional ? L : a - L, db = directional ? L : b - L;
        da.Normalise();
        db.Normalise();
        CVector normal = directional ? CrossProduct(b - a, L) : CrossProduct(a - L, b - L);
        if (DotProduct(normal, CrossProduct(wn, b - a)) < 0) normal = -normal;
        CTriangles *g = AddGroup(groups, normal, a, 1);
        const CVector fa = a + reach * da, fb = b + reach * db;
        g->Triangles.Add(Tri(a, b, fb));
        g->Triangles.Add(Tri(a, fb, fa));
    }
    CVector normal = wn;
    const CVector toward = directional ? L : poly[0] - L;
    if (DotProduct(normal, toward) < 0) normal = -normal;
    CTriangles *cap = AddGroup(groups, normal, poly[0], 0);
    if (capTris)
        for (const CTriangle &t : *capTris) cap->Triangles.Add(t);
    else
        for (size_t i = 1; i + 1 < n; i++) cap->Triangles.Add(Tri(poly[0], poly[i], poly[i + 1]));
}

inline void AddOccluder(CBSPLight &light, const std::vector<CVector> &poly, CVector L, bool directional = false) {
    CList<CTriangles> groups;
    OccluderGroups(groups, poly, L, directional);
    light.Add(&groups, L);
}

// A square of side s centred on c, spanned by the unit axes u and v.
inline std::vector<CVector> Square(CVector c, CVector u, CVector v, float s) {
    const float h = s * 0.5f;
    return {c - h * u - h * v, c + h * u - h * v, c + h * u + h * v, c - h * u + h * v};
}

// Double-precision segment / triangle crossing (Moller-Trumbore), ends
// excluded.
inline bool SegmentHitsTriangle(CVector P, CVector Q, CVector A, CVector B, CVector C) {
    const double o[3] = {P.x, P.y, P.z}, d[3] = {Q.x - P.x, Q.y - P.y, Q.z - P.z};
    const double e1[3] = {B.x - A.x, B.y - A.y, B.z - A.z}, e2[3] = {C.x - A.x, C.y - A.y, C.z - A.z};
    auto cross = [](const double *a, const double *b, double *r) {
        r[0] = a[1] * b[2] - a[2] * b[1];
        r[1] = a[2] * b[0] - a[0] * b[2];
        r[2] = a[0] * b[1] - a[1] * b[0];
    };
    auto dot = [](const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    double p[3], q[3], t[3];
    cross(d, e2, p);
    const double det = dot(e1, p);
    if (std::fabs(det) < 1e-12) return false;
    const double inv = 1.0 / det;
    t[0] = o[0] - A.x;
    t[1] = o[1] - A.y;
    t[2] = o[2] - A.z;
    const double u = dot(t, p) * inv;
    if (u < 0 || u > 1) return false;
    cross(t, e1, q);
    const double v = dot(d, q) * inv;
    if (v < 0 || u + v > 1) return false;
    const double s = dot(e2, q) * inv;
    return s > 0 && s < 1;
}

// Distance of P to the plane through a, b, c (double).
inline double PlaneGap(CVector P, CVector a, CVector b, CVector c) {
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    return std::fabs(nx * (P.x - a.x) + ny * (P.y - a.y) + nz * (P.z - a.z)) / len;
}

// True when P is within margin of one of the planes that bound the shadow
// of poly from L (its side planes and its own plane).
inline bool NearShadowBoundary(CVector P, const std::vector<CVector> &poly, CVector L, double margin) {
    const size_t n = poly.size();
    for (size_t i = 0; i < n; i++)
        if (PlaneGap(P, L, poly[i], poly[(i + 1) % n]) < margin) return true;
    return PlaneGap(P, poly[0], poly[1], poly[2]) < margin;
}

// The same for daylight travelling along D: side planes hold an edge and D.
inline bool NearDaylightBoundary(CVector P, const std::vector<CVector> &poly, CVector D, double margin) {
    const size_t n = poly.size();
    for (size_t i = 0; i < n; i++)
        if (PlaneGap(P, poly[i], poly[(i + 1) % n], poly[i] + D) < margin) return true;
    return PlaneGap(P, poly[0], poly[1], poly[2]) < margin;
}

inline bool PolygonHides(CVector P, CVector L, const std::vector<CVector> &poly) {
    for (size_t i = 1; i + 1 < poly.size(); i++)
        if (SegmentHitsTriangle(P, L, poly[0], poly[i], poly[i + 1])) return true;
    return false;
}

// Hand-made light tree nodes: a leaf of the given type and a split plane.
inline CBSPLightNode *Leaf(uint8_t type) {
    CBSPLightNode *n = new CBSPLightNode;
    n->Type = type;
    return n;
}

inline CBSPLightNode *Split(float a, float b, float c, float d, CBSPLightNode *front, CBSPLightNode *back,
                            uint8_t flag = 0) {
    CBSPLightNode *n = new CBSPLightNode;
    n->Type = 255;
    n->a = a;
    n->b = b;
    n->c = c;
    n->d = d;
    n->Front = front;
    n->Back = back;
    n->Flag = flag;
    return n;
}

}  // namespace lightfix
