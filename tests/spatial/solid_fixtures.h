// Closed meshes for the solid tree and boolean tests (boxes, spheres, tori,
// an L-shaped prism), their CGAL form, and volumes of face sets.
#pragma once

#include "cgal_oracle.h"
#include "mesh/object3d.h"

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace solid {

struct MeshDeleter {
    void operator()(CObject3D *m) const {
        if (!m) return;
        m->Free();
        delete m;
    }
};
using Mesh = std::unique_ptr<CObject3D, MeshDeleter>;

inline void Move(CObject3D *m, float x, float y, float z) {
    for (int i = 0; i < m->nVertices; i++) {
        m->Vertices[i].Stok.x += x;
        m->Vertices[i].Stok.y += y;
        m->Vertices[i].Stok.z += z;
    }
}

inline Mesh Box(float sx, float sy, float sz, float x = 0, float y = 0, float z = 0) {
    Mesh m(new CObject3D);
    m->Cube2(sx, sy, sz);
    Move(m.get(), x, y, z);
    m->CalculateNormals(-1);
    return m;
}

inline Mesh Ball(float r, int n, float x = 0, float y = 0, float z = 0) {
    Mesh m(new CObject3D);
    m->Sphere(r, n);
    Move(m.get(), x, y, z);
    m->CalculateNormals(-1);
    return m;
}

double Volume(const CObject3D *m);

// The torus builder's faces look inwards: turned so that they look out.
inline Mesh Torus(float R, float r, int n) {
    Mesh m(new CObject3D);
    m->Tore(R, r, n);
    m->CalculateNormals(-1);
    if (Volume(m.get()) < 0) m.reset(m->Inverse2());
    m->CalculateNormals(-1);
    return m;
}

// Prism over the L of the unit squares (0..2) x (0..1) and (0..1) x (1..2),
// z from 0 to 1; faces wound with the engine's convention (normal along
// (P2 - P0) x (P1 - P0), pointing out).
inline Mesh LShape() {
    const float L[6][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};  // counter-clockwise
    Mesh m(new CObject3D);
    m->Init(12, 20);
    for (int i = 0; i < 6; i++) {
        m->Vertices[i] = CVertex{};
        m->Vertices[i + 6] = CVertex{};
        m->Vertices[i].Stok.Init(L[i][0], L[i][1], 0);
        m->Vertices[i + 6].Stok.Init(L[i][0], L[i][1], 1);
    }
    // Counter-clockwise-outward triangles, stored reversed.
    std::vector<std::array<int, 3>> ccw;
    const int cap[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 5}, {3, 4, 5}};
    for (const auto &t : cap) {
        ccw.push_back({t[0] + 6, t[1] + 6, t[2] + 6});  // top, seen from +z
        ccw.push_back({t[0], t[2], t[1]});              // bottom
    }
    for (int i = 0; i < 6; i++) {
        const int j = (i + 1) % 6;
        ccw.push_back({i, j, j + 6});
        ccw.push_back({i, j + 6, i + 6});
    }
    for (int f = 0; f < 20; f++) {
        m->Faces[f] = CFace{};
        m->Faces[f].Init(ccw[(size_t)f][0], ccw[(size_t)f][2], ccw[(size_t)f][1]);
    }
    m->SetFaces();
    m->CalculateNormals(-1);
    return m;
}

// The mesh's faces with coincident rest positions made one point, wound
// counter-clockwise seen from outside.
inline cgal_oracle::Soup ToSoup(const CObject3D &m) {
    cgal_oracle::Soup s;
    std::map<std::tuple<long, long, long>, int> ids;
    std::vector<int> id((size_t)m.nVertices);
    for (int i = 0; i < m.nVertices; i++) {
        const CVector &p = m.Vertices[i].Stok;
        const auto key = std::make_tuple(std::lround(p.x * 1e5), std::lround(p.y * 1e5), std::lround(p.z * 1e5));
        auto it = ids.find(key);
        if (it == ids.end()) {
            it = ids.emplace(key, (int)s.points.size()).first;
            s.points.push_back({p.x, p.y, p.z});
        }
        id[(size_t)i] = it->second;
    }
    for (int f = 0; f < m.nFaces; f++) {
        const CFace &F = m.Faces[f];
        const int a = id[(size_t)F.i0], b = id[(size_t)F.i1], c = id[(size_t)F.i2];
        if (a == b || b == c || a == c) continue;
        s.faces.push_back({a, c, b});
    }
    return s;
}

// Signed volume enclosed by a face set (positive for outward normals):
// the sum over several face sets that together close a surface is the
// volume of that surface.
inline double Volume(const CObject3D *m) {
    if (!m) return 0.0;
    double v = 0;
    for (int f = 0; f < m->nFaces; f++) {
        const CFace &F = m->Faces[f];
        const CVector &a = m->Vertices[F.i0].Stok, &b = m->Vertices[F.i1].Stok, &c = m->Vertices[F.i2].Stok;
        v -= (double)a.x * ((double)b.y * c.z - (double)b.z * c.y) +
             (double)a.y * ((double)b.z * c.x - (double)b.x * c.z) +
             (double)a.z * ((double)b.x * c.y - (double)b.y * c.x);
    }
    return v / 6.0;
}

}  // namespace solid
