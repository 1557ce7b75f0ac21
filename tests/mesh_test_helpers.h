// Shorthands the mesh-level tests share: a vector from three floats, freeing
// a test object, comparing vectors, and an object's vertices in world space.
#pragma once

#include <gtest/gtest.h>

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

inline std::vector<CVector> WorldOf(CObject3D *o) {
    o->Calculate();
    std::vector<CVector> w;
    for (int i = 0; i < o->nVertices; i++) w.push_back(o->Vertices[i].Calc);
    return w;
}

inline void ClearTags(CObject3D &o) {
    for (int f = 0; f < o.nFaces; f++) o.Faces[f].Tag = 0;
}
