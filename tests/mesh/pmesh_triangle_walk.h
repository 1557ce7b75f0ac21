// The triangle of the relief walk rows: texture coordinates (0.1, 0.1),
// (0.9, 0.6), (0.3, 0.9), placed at four times them in the xz plane, one
// face (0, 2, 1), rebuilt with mapping kept, 25 grid lines (K = 4), and
// the check of the side crossings its walk gives.
#pragma once

#include "mesh/object3d.h"

#include <gtest/gtest.h>

#include <cmath>

const float PMESH_TRIANGLE_UV[3][2] = {{0.1f, 0.1f}, {0.9f, 0.6f}, {0.3f, 0.9f}};

// Side (0, 2) is walked first (the corner of lowest v leads): v lines 0.25,
// 0.5, 0.75 at 3/16, 1/2, 13/16 of it; then (2, 1): 0.75; then (0, 1), v
// 0.1 to 0.6: its n + 1 = 2 candidates from blob(0.4) = 0 give 0.25 only,
// and the line v = 0.5 next to corner 1 gives no point.
inline void ExpectPmeshTriangleCrossings(const CObject3D *r) {
    const float want[][2] = {{0.1f + 0.2f * 0.1875f, 0.25f}, {0.2f, 0.5f}, {0.1f + 0.2f * 0.8125f, 0.75f},
                             {0.9f - 0.6f * 0.5f, 0.75f}, {0.1f + 0.8f * 0.3f, 0.25f}};
    ASSERT_GE(r->nVertices, 3 + 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_NEAR(r->Vertices[3 + i].Map.x, want[i][0], 1e-5f) << i;
        EXPECT_NEAR(r->Vertices[3 + i].Map.y, want[i][1], 1e-5f) << i;
    }
    for (int i = 3; i < r->nVertices; i++)
        EXPECT_FALSE(std::fabs(r->Vertices[i].Map.x - (0.1f + 0.8f * 0.8f)) < 1e-4f &&
                     std::fabs(r->Vertices[i].Map.y - 0.5f) < 1e-4f)
            << i;
}
