// The check of closed surfaces (points within the weld taken as one, edges
// split at the points on them) and the closing of the loops left open: a
// hole, a knot of corners placed apart, a corner placed just off an edge.
#include "mesh/object3d.h"
#include "mesh/open_edges.h"
#include "tests/mesh_test_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace open_edges_test {

using Tri = std::array<CVector, 3>;

// The faces of a tetrahedron on the corners A B C D, facing out.
const CVector A = V(1, 1, 1), B = V(1, -1, -1), C = V(-1, 1, -1), D = V(-1, -1, 1);
std::vector<Tri> Tetra() { return {{A, B, C}, {A, D, B}, {A, C, D}, {B, D, C}}; }

double Volume(const CObject3D *o) {
    double v = 0;
    for (int f = 0; f < o->nFaces; f++) {
        const CVector &a = o->Vertices[o->Faces[f].i0].Stok, &b = o->Vertices[o->Faces[f].i1].Stok,
                      &c = o->Vertices[o->Faces[f].i2].Stok;
        v += (double)a.x * ((double)b.y * c.z - (double)b.z * c.y) - (double)a.y * ((double)b.x * c.z - (double)b.z * c.x) +
             (double)a.z * ((double)b.x * c.y - (double)b.y * c.x);
    }
    return v / 6.0;
}


TEST(OpenEdges, CountsTheEdgesThatOneSideOutnumbers) {
    const CVector M = (B + C) * 0.5f;  // the middle of edge B C
    struct Row {
        std::string what;
        std::vector<Tri> faces;
        bool open;
    };
    const std::vector<Row> rows = {
        {"a closed tetrahedron of separate faces", Tetra(), false},
        {"one face missing", {{A, B, C}, {A, D, B}, {A, C, D}}, true},
        {"a corner of one face 5e-5 off", {{A, B, C}, {A, D, B}, {A, C, D}, {B, D, C + V(5e-5f, 0, 0)}}, false},
        {"a corner of one face 5e-4 off", {{A, B, C}, {A, D, B}, {A, C, D}, {B, D, C + V(5e-4f, 0, 0)}}, true},
        // Face A B C split at the middle of B C, the face across it whole.
        {"a corner on the edge of the face across", {{A, B, M}, {A, M, C}, {A, D, B}, {A, C, D}, {B, D, C}}, false},
        {"a face turned over", {{A, C, B}, {A, D, B}, {A, C, D}, {B, D, C}}, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        CObject3D *o = SeparateTriangles(r.faces);
        o->Coo = V(3, -2, 7);
        o->Rot = V(30, 40, 50);
        const std::vector<CVertex> before(o->Vertices, o->Vertices + o->nVertices);
        EXPECT_EQ(OpenEdgeCount({o}) > 0, r.open);
        // The check leaves the mesh as it was.
        for (int v = 0; v < o->nVertices; v++) {
            const CVector &p = o->Vertices[v].Calc, &q = before[(size_t)v].Calc;
            EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z) << "vertex " << v;
        }
        Release(o);
    }
    // Two meshes that close one solid together, placed apart from each
    // other's origin: each alone is open.
    CObject3D *a = SeparateTriangles({{A, B, C}, {A, D, B}}), *b = SeparateTriangles({{A, C, D}, {B, D, C}});
    for (CObject3D *o : {a, b}) {
        for (int v = 0; v < o->nVertices; v++) o->Vertices[v].Stok -= V(0.5f, 0, 0);
        o->Coo = V(0.5f, 0, 0);
    }
    EXPECT_EQ(OpenEdgeCount({a, b}), 0);
    EXPECT_GT(OpenEdgeCount({a}), 0);
    Release(a);
    Release(b);
}

TEST(OpenEdges, ClosingClosesHolesKnotsAndCornersOffAnEdge) {
    const CVector N = A + (B - A) * 0.4f + V(0, 0, 3e-4f);  // just off edge A B
    struct Row {
        std::string what;
        std::vector<Tri> faces;
        double volume;
    };
    const double tetra = 8.0 / 3.0;
    const std::vector<Row> rows = {
        {"a face missing: filled", {{A, B, C}, {A, D, B}, {A, C, D}}, tetra},
        {"a corner of one face 1e-3 off: joined", {{A, B, C}, {A, D, B}, {A, C, D}, {B, D, C + V(1e-3f, 0, 0)}}, tetra},
        {"a corner 3e-4 off the edge across", {{A, N, C}, {N, B, C}, {A, D, B}, {A, C, D}, {B, D, C}}, tetra},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        CObject3D *o = SeparateTriangles(r.faces);
        o->Coo = V(-1, 2, 0.5f);
        o->Rot = V(10, 0, 80);
        ASSERT_GT(OpenEdgeCount({o}), 0);
        EXPECT_EQ(CloseOpenLoops(o, 3e-3f), 0);
        EXPECT_EQ(OpenEdgeCount({o}), 0);
        EXPECT_NEAR(Volume(o), r.volume, 1e-3);
        for (int f = 0; f < o->nFaces; f++) {
            const CVector &n = o->Faces[f].Norm;
            EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << "face " << f;
        }
        Release(o);
    }
    // A loop wider than the reach, between two meshes: the mesh that has
    // its corners takes the fill; the other stays as it was.
    CObject3D *a = SeparateTriangles({{A, B, C}, {A, D, B}}), *b = SeparateTriangles({{A, C, D}});
    const int facesB = b->nFaces;
    std::vector<CObject3D *> both = {a, b};
    EXPECT_EQ(CloseOpenLoops(both, 3e-3f), 0);
    EXPECT_EQ(both[1], b);
    EXPECT_EQ(b->nFaces, facesB);
    EXPECT_NEAR(Volume(both[0]) + Volume(both[1]), tetra, 1e-3);
    Release(both[0]);
    Release(both[1]);
}

}  // namespace open_edges_test
