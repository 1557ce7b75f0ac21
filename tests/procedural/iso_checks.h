// Checks shared by the polygonizer, metaball and plant tests: welding of
// equal positions, closedness (every edge used twice, opposite ways), and
// the signed volume and area of a triangle set.
#pragma once

#include "core/maths.h"
#include "mesh/object3d.h"
#include "procedural/iso_surface.h"

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

struct IsoTriangles {
    std::vector<CVector> v;
    std::vector<CShortF2> f;
};

inline IsoTriangles FromState(const CIsoSurfaceState &s) {
    IsoTriangles t;
    t.v.assign(s.Vertices.begin(), s.Vertices.begin() + s.NbVertices);
    t.f.assign(s.Faces.begin(), s.Faces.begin() + s.NbFaces);
    return t;
}

inline IsoTriangles FromMesh(const CObject3D &o) {
    IsoTriangles t;
    for (int i = 0; i < o.nVertices; i++) t.v.push_back(o.Vertices[i].Stok);
    for (int i = 0; i < o.nFaces; i++) {
        CShortF2 f;
        f.Init(o.Faces[i].i0, o.Faces[i].i1, o.Faces[i].i2);
        t.f.push_back(f);
    }
    return t;
}

// Vertices closer than tol share one index afterwards (cells of tol, then
// the neighbouring cells): the default merges equal positions, such as the
// duplicates the stores keep along the seams of their sharing window.
inline IsoTriangles Welded(const IsoTriangles &in, float tol = 1e-5f) {
    std::map<std::tuple<long, long, long>, std::vector<int>> cells;
    std::vector<int> remap(in.v.size());
    IsoTriangles out;
    for (size_t i = 0; i < in.v.size(); i++) {
        const CVector &p = in.v[i];
        const long cx = std::lround(p.x / tol), cy = std::lround(p.y / tol), cz = std::lround(p.z / tol);
        int found = -1;
        for (long dx = -1; dx <= 1 && found < 0; dx++)
            for (long dy = -1; dy <= 1 && found < 0; dy++)
                for (long dz = -1; dz <= 1 && found < 0; dz++) {
                    auto it = cells.find({cx + dx, cy + dy, cz + dz});
                    if (it == cells.end()) continue;
                    for (int o : it->second) {
                        const CVector d = out.v[(size_t)o] - p;
                        if (DotProduct(d, d) <= tol * tol) {
                            found = o;
                            break;
                        }
                    }
                }
        if (found < 0) {
            found = (int)out.v.size();
            out.v.push_back(p);
            cells[{cx, cy, cz}].push_back(found);
        }
        remap[i] = found;
    }
    for (const CShortF2 &f : in.f) {
        CShortF2 g;
        g.Init(remap[(size_t)f.a], remap[(size_t)f.b], remap[(size_t)f.c]);
        if (g.a != g.b && g.b != g.c && g.a != g.c) out.f.push_back(g);
    }
    return out;
}

// Edges that do not pair with their reverse: with `once`, every directed
// edge of every face must come exactly once and its reverse once (a closed,
// consistently wound surface); without, faces with a repeated corner are
// left out and each edge must only come as often as its reverse.
inline int UnpairedEdges(const IsoTriangles &t, bool once) {
    std::map<std::pair<int, int>, int> e;
    for (const CShortF2 &f : t.f) {
        if (!once && (f.a == f.b || f.b == f.c || f.a == f.c)) continue;
        e[{f.a, f.b}]++;
        e[{f.b, f.c}]++;
        e[{f.c, f.a}]++;
    }
    int bad = 0;
    for (auto &kv : e) {
        auto r = e.find({kv.first.second, kv.first.first});
        if (r == e.end() || r->second != kv.second || (once && kv.second != 1)) bad++;
    }
    return bad;
}

// 0 for a closed, consistently wound surface.
inline int OpenEdges(const IsoTriangles &t) { return UnpairedEdges(t, true); }

// 0 also for one whose vertices shared within SMALLF pinch a few edges
// (used twice each way).
inline int UnbalancedEdges(const IsoTriangles &t) { return UnpairedEdges(t, false); }

// Signed volume with right-hand face normals ((b - a) x (c - a) outward
// gives a positive volume).
inline double SignedVolume(const IsoTriangles &t) {
    double s = 0;
    for (const CShortF2 &f : t.f) {
        const CVector &a = t.v[(size_t)f.a], &b = t.v[(size_t)f.b], &c = t.v[(size_t)f.c];
        s += (double)DotProduct(a, CrossProduct(b, c));
    }
    return s / 6.0;
}

inline double Area(const IsoTriangles &t) {
    double s = 0;
    for (const CShortF2 &f : t.f) {
        const CVector &a = t.v[(size_t)f.a], &b = t.v[(size_t)f.b], &c = t.v[(size_t)f.c];
        const CVector n = CrossProduct(b - a, c - a);
        s += 0.5 * std::sqrt((double)DotProduct(n, n));
    }
    return s;
}
