// Shorthands the mesh-level tests share: a vector from three floats, freeing
// a test object, comparing vectors, a mesh of separate triangles, and an
// object's vertices in world space.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/maths.h"
#include "mesh/object3d.h"

inline CVector V(float x, float y, float z) { return MakeVector(x, y, z); }

inline void Release(CObject3D *o) {
    if (!o) return;
    o->Free();
    delete o;
}

inline void ExpectNear(const CVector &a, const CVector &b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

inline void ExpectVec(const CVector &a, const CVector &b, float tol, const std::string &what = "") {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// One triangle per entry of `tri`, each with its own three vertices, all
// with texture coordinates (0, 0). The caller owns it.
inline CObject3D *SeparateTriangles(const std::vector<std::array<CVector, 3>> &tri) {
    CObject3D *o = new CObject3D;
    o->Init(3 * (int)tri.size(), (int)tri.size());
    for (size_t f = 0; f < tri.size(); f++) {
        o->Faces[f] = CFace();
        for (int k = 0; k < 3; k++) {
            o->Vertices[3 * f + k] = CVertex();
            o->Vertices[3 * f + k].Stok = tri[f][(size_t)k];
        }
        o->Faces[f].Init(3 * (int)f, 3 * (int)f + 1, 3 * (int)f + 2);
    }
    o->SetFaces();
    o->CalculateNormals(-1);
    return o;
}

// A regular tetrahedron of half-size h, turned by the angles (degrees) and
// moved to c, its faces looking out. Turned differently, two of them have
// no parallel faces. The caller owns it.
inline CObject3D *Tetrahedron(float h, CVector turn, CVector c) {
    CObject3D *o = new CObject3D;
    o->Init(4, 4);
    const float p[4][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    CMatrix M;
    M.Id();
    M.RotationDegre(turn.x, turn.y, turn.z);
    for (int i = 0; i < 4; i++) {
        o->Vertices[i] = CVertex{};
        o->Vertices[i].Stok = MakeVector(p[i][0] * h, p[i][1] * h, p[i][2] * h) * M + c;
    }
    const int f[4][3] = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
    for (int k = 0; k < 4; k++) {
        o->Faces[k] = CFace{};
        o->Faces[k].Init(f[k][0], f[k][1], f[k][2]);
    }
    o->SetFaces();
    o->CalculateNormals(-1);
    // The fourth corner lies behind the first face's plane when it looks out.
    const CVector &q = o->Vertices[o->Faces[0].i0].Stok;
    if ((o->Faces[0].Norm | (o->Vertices[3].Stok - q)) > 0.0f) o->InverseOrientation();
    return o;
}

inline std::vector<CVector> WorldOf(CObject3D *o) {
    o->Calculate();
    std::vector<CVector> w;
    for (int i = 0; i < o->nVertices; i++) w.push_back(o->Vertices[i].Calc);
    return w;
}

inline void ClearTags(CObject3D &o) {
    for (int f = 0; f < o.nFaces; f++) o.Faces[f].Tag = 0;
}
