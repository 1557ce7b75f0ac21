// Checks on the surface a mesh encloses, shared by the mesh tests: edge
// count, closedness, area, signed volume, and welding of coincident
// positions into a plain index mesh.
#pragma once

#include "mesh/object3d.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace meshcheck {

inline int CountEdges(const CObject3D &o) {
    std::set<std::pair<int, int>> e;
    for (int f = 0; f < o.nFaces; f++) {
        const int c[3] = {o.Faces[f].i0, o.Faces[f].i1, o.Faces[f].i2};
        for (int j = 0; j < 3; j++) e.insert(std::minmax(c[j], c[(j + 1) % 3]));
    }
    return (int)e.size();
}

// Every directed edge once, with its reverse once.
template <class Faces>
inline bool ClosedFaces(const Faces &faces) {
    std::map<std::pair<int, int>, int> d;
    for (const auto &c : faces)
        for (int j = 0; j < 3; j++) d[{c[j], c[(j + 1) % 3]}]++;
    for (const auto &e : d) {
        auto r = d.find({e.first.second, e.first.first});
        if (e.second != 1 || r == d.end() || r->second != 1) return false;
    }
    return true;
}

inline std::vector<std::array<int, 3>> FaceList(const CObject3D &o) {
    std::vector<std::array<int, 3>> f((size_t)o.nFaces);
    for (int i = 0; i < o.nFaces; i++) f[(size_t)i] = {o.Faces[i].i0, o.Faces[i].i1, o.Faces[i].i2};
    return f;
}

inline bool Closed(const CObject3D &o) { return ClosedFaces(FaceList(o)); }

// Area, and the sum of the area vectors (zero on a closed mesh, and the
// winding's fingerprint on an open one), with the face normal convention
// (P2 - P0) x (P1 - P0).
inline double Area(const CObject3D &o, CVector *sum = nullptr) {
    double a = 0;
    CVector s = MakeVector(0, 0, 0);
    for (int f = 0; f < o.nFaces; f++) {
        const CFace &F = o.Faces[f];
        const CVector n = (o.Vertices[F.i2].Stok - o.Vertices[F.i0].Stok) ^
                          (o.Vertices[F.i1].Stok - o.Vertices[F.i0].Stok);
        a += 0.5 * n.Norme();
        s += n * 0.5f;
    }
    if (sum) *sum = s;
    return a;
}

// Enclosed volume, positive when the face normals point out.
inline double SignedVolume(const CObject3D &o) {
    double v = 0;
    for (int f = 0; f < o.nFaces; f++) {
        const CFace &F = o.Faces[f];
        const CVector &a = o.Vertices[F.i0].Stok, &b = o.Vertices[F.i1].Stok, &c = o.Vertices[F.i2].Stok;
        v -= (double)a.x * ((double)b.y * c.z - (double)b.z * c.y) +
             (double)a.y * ((double)b.z * c.x - (double)b.x * c.z) +
             (double)a.z * ((double)b.x * c.y - (double)b.y * c.x);
    }
    return v / 6.0;
}

// The mesh with coincident positions (within tol) made one vertex and the
// faces that collapse dropped: vertex count used and the faces.
struct Welded {
    int vertices = 0;
    std::vector<std::array<int, 3>> faces;

    int Edges() const {
        std::set<std::pair<int, int>> e;
        for (const auto &c : faces)
            for (int j = 0; j < 3; j++) e.insert(std::minmax(c[j], c[(j + 1) % 3]));
        return (int)e.size();
    }
    int Euler() const { return vertices - Edges() + (int)faces.size(); }
    bool Closed() const { return ClosedFaces(faces); }
};

inline Welded Weld(const CObject3D &o, float tol) {
    std::vector<int> id((size_t)o.nVertices);
    std::vector<CVector> kept;
    for (int i = 0; i < o.nVertices; i++) {
        const CVector &p = o.Vertices[i].Stok;
        int found = -1;
        for (size_t k = 0; k < kept.size() && found < 0; k++)
            if ((kept[k] - p).Norme() < tol) found = (int)k;
        if (found < 0) {
            found = (int)kept.size();
            kept.push_back(p);
        }
        id[(size_t)i] = found;
    }
    Welded w;
    std::set<int> used;
    for (int f = 0; f < o.nFaces; f++) {
        const CFace &F = o.Faces[f];
        const std::array<int, 3> c = {id[(size_t)F.i0], id[(size_t)F.i1], id[(size_t)F.i2]};
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) continue;
        w.faces.push_back(c);
        used.insert(c.begin(), c.end());
    }
    w.vertices = (int)used.size();
    return w;
}

}  // namespace meshcheck
