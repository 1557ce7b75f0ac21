// Midpoint and centroid splits: the golden one-triangle cases, what a split
// keeps of a closed mesh (Euler characteristic, closedness, area), the
// selected and edge-flag forms, the result record, the edge numbering
// against EdgeList, and EDGEN.
#include "closed_mesh.h"
#include "mesh/edge_index.h"
#include "mesh/edge_tables.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <utility>
#include "tests/mesh_test_helpers.h"

namespace {

using meshcheck::Area;
using meshcheck::Closed;
using meshcheck::CountEdges;

// Builds small source meshes with known corners, runs the splits on them and compares each result
// with counts, positions or tables worked out by hand. A source gets its tags, Sel marks and
// corner values before the call, because the splits choose faces by Tag and edges by the Sel of
// their ends. The results made on the heap go to Release, while meshes held by value end with
// Free. The later tests leave geometry aside and check the edge numberings against each other,
// feeding both sides the same edges in the same order, since they are compared number by number.
void Tetrahedron(CObject3D &o) {
    meshfix::Begin(o, 4, 4);
    meshfix::Vertex(o, 0, 0, 0, 0);
    meshfix::Vertex(o, 1, 1, 0, 0);
    meshfix::Vertex(o, 2, 0, 1, 0);
    meshfix::Vertex(o, 3, 0, 0, 1);
    // Each of the six edges is run once in each direction, as 0 to 1 in face 0 and 1 to 0 closing
    // face 1. Reversing one face would break that pairing. V - E + F is 4 - 6 + 4 = 2.
    o.Faces[0].Init(0, 1, 2);
    o.Faces[1].Init(0, 3, 1);
    o.Faces[2].Init(0, 2, 3);
    o.Faces[3].Init(1, 3, 2);
    meshfix::End(o);
}

TEST(MeshSubdivision, TesselateOneTriangle) {
    CObject3D t;
    meshfix::Triangle(t, V(0, 0, 0), V(2, 0, 0), V(0, 2, 0));
    t.Faces[0].MapCorner[0] = MakeVector2(0, 0);
    t.Faces[0].MapCorner[1] = MakeVector2(1, 0);
    t.Faces[0].MapCorner[2] = MakeVector2(0, 1);
    t.Faces[0].Tag = 3;
    t.Faces[0].nT = 7;
    // Only vertex 1 goes to zero, so the midpoint of edge 0-1 must show the mean of its two ends,
    // 0.5 in the red channel.
    t.Vertices[1].Diffuse.Init(0, 0, 0, 0);
    CObject3D *o = t.Tesselate2();
    ASSERT_EQ(o->nVertices, 6);
    ASSERT_EQ(o->nFaces, 4);
    ExpectNear(o->Vertices[3].Stok, V(1, 0, 0), 0.0f);
    ExpectNear(o->Vertices[4].Stok, V(1, 1, 0), 0.0f);
    ExpectNear(o->Vertices[5].Stok, V(0, 1, 0), 0.0f);
    EXPECT_FLOAT_EQ(o->Vertices[3].Diffuse.r, 0.5f);
    // Midpoints are numbered by edge: 3 on 0-1, 4 on 1-2, 5 on 2-0. The children come as corner 0,
    // the middle, corner 1, corner 2, all wound like the parent. The order within a row matters
    // too, because the corner coordinates below follow it.
    const int corners[4][3] = {{0, 3, 5}, {5, 3, 4}, {1, 4, 3}, {2, 5, 4}};
    const float maps[4][3][2] = {{{0, 0}, {0.5f, 0}, {0, 0.5f}},
                                 {{0, 0.5f}, {0.5f, 0}, {0.5f, 0.5f}},
                                 {{1, 0}, {0.5f, 0.5f}, {0.5f, 0}},
                                 {{0, 1}, {0, 0.5f}, {0.5f, 0.5f}}};
    for (int f = 0; f < 4; f++) {
        const CFace &F = o->Faces[f];
        EXPECT_EQ(F.i0, corners[f][0]);
        EXPECT_EQ(F.i1, corners[f][1]);
        EXPECT_EQ(F.i2, corners[f][2]);
        EXPECT_EQ(F.p1, &o->Vertices[F.i1]);
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(F.MapCorner[k].x, maps[f][k][0]) << f << k;
            EXPECT_FLOAT_EQ(F.MapCorner[k].y, maps[f][k][1]) << f << k;
        }
        // The parent's Tag of 3 is cleared while its nT of 7 goes to every child.
        EXPECT_EQ(F.Tag, 0);
        EXPECT_EQ(F.nT, 7);
    }

    CObject3D *c = t.Tesselate3();
    ASSERT_EQ(c->nVertices, 4);
    ASSERT_EQ(c->nFaces, 3);
    ExpectNear(c->Vertices[3].Stok, V(2.0f / 3, 2.0f / 3, 0), 1e-6f);
    // Each child keeps one parent edge in its direction and ends at the centroid, vertex 3. Corner
    // 2 therefore carries the mean of the parent's coordinates, (0 + 1 + 0) / 3 in x.
    const int thirds[3][3] = {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}};
    for (int f = 0; f < 3; f++) {
        EXPECT_EQ(c->Faces[f].i0, thirds[f][0]);
        EXPECT_EQ(c->Faces[f].i1, thirds[f][1]);
        EXPECT_EQ(c->Faces[f].i2, thirds[f][2]);
        EXPECT_NEAR(c->Faces[f].MapCorner[2].x, 1.0f / 3, 1e-6f);
        EXPECT_EQ(c->Faces[f].Tag, 0);
        EXPECT_EQ(c->Faces[f].nT, 7);
    }
    Release(o);
    Release(c);
    t.Free();
}

// Every split of a closed mesh keeps it closed, keeps its area and its
// Euler characteristic, and makes one vertex per split edge.
TEST(MeshSubdivision, ClosedMeshesStayClosed) {
    // The mesh is passed non-const because the flagged forms write Sel before they split. nv and
    // nf stay null where the counts depend on how the flagged vertices are joined; those rows are
    // checked only by the general rules in the loop.
    struct Op {
        const char *name;
        std::function<CObject3D *(CObject3D &)> run;
        // Expected counts from the source's V, E, F and selected S faces.
        std::function<int(int, int, int)> nv, nf;
    } ops[] = {
        {"Tesselate2", [](CObject3D &o) { return o.Tesselate2(); },
         [](int v, int e, int) { return v + e; }, [](int, int, int f) { return 4 * f; }},
        {"Tesselate3", [](CObject3D &o) { return o.Tesselate3(); },
         [](int v, int, int f) { return v + f; }, [](int, int, int f) { return 3 * f; }},
        {"TesselateSelected2 all", [](CObject3D &o) { return o.TesselateSelected2(0); },
         [](int v, int e, int) { return v + e; }, [](int, int, int f) { return 4 * f; }},
        {"TesselateSelected3 all", [](CObject3D &o) { return o.TesselateSelected3(0); },
         [](int v, int, int f) { return v + f; }, [](int, int, int f) { return 3 * f; }},
        {"SplitEdges2 all flagged",
         [](CObject3D &o) {
             for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Sel = 1;
             return o.SplitEdges2();
         },
         [](int v, int e, int) { return v + e; }, [](int, int, int f) { return 4 * f; }},
        {"SplitEdges2 two ends flagged",
         [](CObject3D &o) {
             for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Sel = i < 2 ? 7 : 0;
             return o.SplitEdges2();
         },
         nullptr, nullptr},
        {"SplitEdges2 three ends flagged",
         [](CObject3D &o) {
             // On the tetrahedron this flags all of face 0, which becomes four faces, while the
             // other three faces each have one split edge and become two. That gives 7 vertices,
             // 15 edges and 10 faces, again 2. Both sides of a split edge must use the same
             // midpoint or the mesh opens.
             for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Sel = i < 3 ? 1 : 0;
             return o.SplitEdges2();
         },
         nullptr, nullptr},
    };
    std::function<void(CObject3D &)> meshes[] = {
        [](CObject3D &o) { Tetrahedron(o); },
        [](CObject3D &o) { meshfix::SharedCube(o, V(1, 2, 3), 2.0f); },
        [](CObject3D &o) {
            CObject3D c;
            meshfix::SharedCube(c);
            CObject3D *t = c.Tesselate2();
            // t is deleted without a Free, since o goes on being used after this and gets its own
            // Free at the end of the loop.
            o = *t;
            delete t;
            c.Free();
        },
    };
    for (const Op &op : ops)
        for (int m = 0; m < 3; m++) {
            SCOPED_TRACE(testing::Message() << op.name << " on mesh " << m);
            CObject3D src;
            meshes[m](src);
            // The selected forms are called with tag 0, so every face must carry 0 for them to
            // split the whole mesh and match the full-split counts.
            for (int f = 0; f < src.nFaces; f++) src.Faces[f].Tag = 0;
            const int V0 = src.nVertices, E0 = CountEdges(src), F0 = src.nFaces;
            ASSERT_TRUE(Closed(src));
            CObject3D *r = op.run(src);
            if (op.nv) {
                // For the tetrahedron, V = 4, E = 6 and F = 4: the midpoint split gives 10
                // vertices and 16 faces, the centroid split 8 and 12.
                EXPECT_EQ(r->nVertices, op.nv(V0, E0, F0));
                EXPECT_EQ(r->nFaces, op.nf(V0, E0, F0));
            }
            EXPECT_TRUE(Closed(*r));
            EXPECT_EQ(r->nVertices - CountEdges(*r) + r->nFaces, V0 - E0 + F0);
            EXPECT_NEAR(Area(*r), Area(src), 1e-4 * Area(src));
            // No two vertices at one place: each edge was split once.
            for (int i = 0; i < r->nVertices; i++)
                for (int j = i + 1; j < r->nVertices; j++)
                    EXPECT_GT((r->Vertices[i].Stok - r->Vertices[j].Stok).Norme(), 1e-4f) << i << " " << j;
            // The corner pointers must lead into the result's own vertex array, not the source's,
            // which is freed separately.
            for (int f = 0; f < r->nFaces; f++) EXPECT_EQ(r->Faces[f].p2, &r->Vertices[r->Faces[f].i2]);
            Release(r);
            src.Free();
        }
}

// SplitEdges2 on each number of split edges of one triangle: the faces,
// their winding (the area vector) and the parent's corner coordinates.
TEST(MeshSubdivision, SplitEdgesCases) {
    // An edge splits when both its ends are flagged, so flags 1, 1, 0 split edge 0-1 alone: 4
    // vertices and 2 faces. Exactly two split edges cannot occur, because two edges of a triangle
    // already cover all three corners and so flag the third edge as well.
    struct Case {
        int flags[3];
        int nv, nf;
    } cases[] = {{{0, 0, 0}, 3, 1}, {{1, 1, 0}, 4, 2}, {{0, 1, 1}, 4, 2}, {{1, 0, 1}, 4, 2},
                 {{1, 1, 1}, 6, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags[0] << c.flags[1] << c.flags[2]);
        CObject3D t;
        meshfix::Triangle(t, V(0, 0, 0), V(2, 0, 0), V(0, 0, 2));
        for (int i = 0; i < 3; i++) t.Vertices[i].Sel = c.flags[i];
        t.Vertices[0].Bones[0] = 4;
        t.Faces[0].Tag = 9;
        t.Faces[0].Tag2 = 9;
        t.Faces[0].MapCorner[1] = MakeVector2(0.25f, 0.75f);
        CObject3D *r = t.SplitEdges2();
        EXPECT_EQ(r->nVertices, c.nv);
        ASSERT_EQ(r->nFaces, c.nf);
        CVector want, got;
        // The returned area alone would not notice a child wound backwards; the summed area vector
        // would, since that child's share would be subtracted.
        const double a0 = Area(t, &want), a1 = Area(*r, &got);
        EXPECT_NEAR(a1, a0, 1e-5);
        ExpectNear(got, want, 1e-5f);
        for (int f = 0; f < r->nFaces; f++) {
            EXPECT_EQ(r->Faces[f].Tag, 0);
            EXPECT_EQ(r->Faces[f].Tag2, 0);
            // Corner 1 of each child repeats the parent's corner 1 as it stands, where Tesselate2
            // averages the coordinates at midpoints.
            EXPECT_FLOAT_EQ(r->Faces[f].MapCorner[1].y, 0.75f);
        }
        if (c.flags[0] && c.flags[1]) {
            EXPECT_EQ(r->Vertices[3].Bones[0], 4);  // the first end's bones
        }
        Release(r);
        t.Free();
    }
}

// The selected form splits only its faces and keeps every face's tags; a
// tag no face carries gives the faces back with the carried fields only.
TEST(MeshSubdivision, TesselateSelected) {
    CObject3D g;
    meshfix::Grid(g, 2, 1);  // 6 vertices, 4 faces
    g.Faces[1].Tag = 2;
    g.Faces[1].Tag2 = 5;
    g.Faces[3].Tag2 = 6;
    g.Vertices[0].Sel = 44;
    CObject3D *r = g.TesselateSelected2(2);
    // Three midpoints are added for the single tagged face, and its neighbours stay whole even
    // along a split edge. The area still agrees because the new vertices lie on the neighbours'
    // straight edges.
    EXPECT_EQ(r->nVertices, 6 + 3);
    ASSERT_EQ(r->nFaces, 3 + 4);
    // Children take the place of their parent in the face order: source face 0 stays 0, face 1
    // becomes 1 to 4, and faces 2 and 3 move to 5 and 6.
    for (int f = 1; f < 5; f++) {
        EXPECT_EQ(r->Faces[f].Tag, 2);
        EXPECT_EQ(r->Faces[f].Tag2, 5);
    }
    EXPECT_EQ(r->Faces[0].i1, g.Faces[0].i1);
    EXPECT_EQ(r->Faces[6].Tag2, 6);
    EXPECT_EQ(r->Vertices[0].Sel, 0);
    EXPECT_NEAR(Area(*r), Area(g), 1e-5);
    Release(r);

    CObject3D *same = g.TesselateSelected2(99);
    ASSERT_EQ(same->nVertices, 6);
    ASSERT_EQ(same->nFaces, 4);
    for (int f = 0; f < 4; f++) EXPECT_EQ(same->Faces[f].i2, g.Faces[f].i2);
    ExpectNear(same->Vertices[4].Stok, g.Vertices[4].Stok, 0.0f);
    Release(same);

    CObject3D *three = g.TesselateSelected3(2);
    EXPECT_EQ(three->nVertices, 7);
    ASSERT_EQ(three->nFaces, 6);
    EXPECT_EQ(three->Faces[1].i2, 6);
    // Unlike TesselateSelected2, the centroid form clears the Tag on all faces, split or not.
    for (int f = 0; f < 6; f++) EXPECT_EQ(three->Faces[f].Tag, 0);
    EXPECT_NEAR(Area(*three), Area(g), 1e-5);
    Release(three);
    g.Free();
}

// The result record: name (or "OBJ"), settings, no keys; the by-value form
// owns whole arrays; the source is unchanged.
TEST(MeshSubdivision, ResultRecord) {
    CObject3D t;
    meshfix::Triangle(t, V(0, 0, 0), V(1, 0, 0), V(0, 0, 1));
    // Fills the whole array and leaves no terminating NUL, the case in which the result is named
    // "OBJ". Until the strcpy below, t.Name must not be read as a string.
    memset(t.Name, 'x', sizeof(t.Name));
    t.Coo = V(1, 2, 3);
    t.Rot = V(4, 5, 6);
    t.Env = 2;
    t.Attribut = 8;
    t.Lights[3] = 11;
    t.nPlanes = 1;
    t.Group = 3;
    t.nKeys = 1;
    t.VerticesKeys[0] = new CShortVertex[3]();
    CObject3D *r = t.Tesselate2();
    EXPECT_STREQ(r->Name, "OBJ");
    ExpectNear(r->Coo, V(1, 2, 3), 0.0f);
    ExpectNear(r->Rot, V(4, 5, 6), 0.0f);
    EXPECT_EQ(r->Env, 2);
    EXPECT_EQ(r->Attribut, 8);
    EXPECT_EQ(r->Lights[3], 11);
    EXPECT_EQ(r->nPlanes, 1);
    EXPECT_EQ(r->Group, 3);
    EXPECT_EQ(r->nKeys, 0);
    Release(r);

    strcpy(t.Name, "leaf");
    CObject3D byValue = t.Tesselate();
    EXPECT_STREQ(byValue.Name, "leaf");
    EXPECT_EQ(byValue.nFaces, 4);
    // The pointers must still match the array held by the returned record, and freeing that record
    // must leave t usable.
    EXPECT_EQ(byValue.Faces[3].p0, &byValue.Vertices[byValue.Faces[3].i0]);
    EXPECT_EQ(t.nFaces, 1);
    EXPECT_EQ(t.nVertices, 3);
    byValue.Free();

    CObject3D unnamed, empty;
    EXPECT_STREQ(unnamed.Name, "");
    // An empty mesh still yields a result object, with zero counts, that has to be released.
    CObject3D *e = empty.Tesselate2();
    EXPECT_EQ(e->nVertices, 0);
    EXPECT_EQ(e->nFaces, 0);
    Release(e);
    t.Free();
}

// The hashed edge numbering equals EdgeList's on random edge streams.
TEST(MeshSubdivision, EdgeIndexMatchesEdgeList) {
    std::mt19937 rng(5);
    for (int round = 0; round < 4; round++) {
        // Spans of 10, 50, 90 and 130 go from heavy repetition to mostly new edges: at span 10
        // there are only 100 ordered pairs for 600 additions.
        const int n = 600, span = 10 + 40 * round;
        EdgeList list;
        list.Init(n);
        EdgeIndex index(round == 0 ? 1 : n);  // round 0 grows from a small table
        for (int i = 0; i < n; i++) {
            const int a = (int)(rng() % span), b = (int)(rng() % span);
            list.AddEdge(a, b);
            index.Add(a, b);
        }
        ASSERT_EQ(index.Count(), list.nList);
        for (int e = 0; e < list.nList; e++) {
            EXPECT_EQ(index.First(e), list.List[e].a);
            EXPECT_EQ(index.Second(e), list.List[e].b);
        }
        // Looks up all ordered pairs, including equal ends and pairs that were not added, so the
        // answers for a missing edge and for a reversed one must agree as well.
        for (int a = 0; a < span; a++)
            for (int b = 0; b < span; b++) EXPECT_EQ(index.Find(a, b), list.WitchEdge(a, b));
        list.Free();
    }
}

// The bucketed numbering of a whole half-edge list equals the hashed one:
// random streams with repeats, a fan around one vertex large enough to take
// the sorted path, and ends outside the vertex range (hashed fallback).
TEST(MeshSubdivision, EdgeNumberingMatchesEdgeIndex) {
    std::mt19937 rng(9);
    for (int round = 0; round < 4; round++) {
        const int V = round == 3 ? 20 : 30 + 200 * round;
        // Flat list of ends: half-edge h runs from half[2h] to half[2h + 1], and Build takes the
        // number of pairs, 1500, not of ints.
        std::vector<int> half;
        for (int i = 0; i < 1500; i++) {
            int a = (int)(rng() % (unsigned)V), b = (int)(rng() % (unsigned)V);
            if (round == 2 && i % 2 == 0) a = 7;  // fan around vertex 7
            half.push_back(a);
            half.push_back(b);
        }
        // Entry 11 is the second end of half-edge 5; it becomes 24 where valid vertices are 0 to
        // 19.
        if (round == 3) half[11] = V + 4;  // one end past the vertex range
        EdgeNumbering numbering;
        numbering.Build(half.data(), (int)(half.size() / 2), V);
        EdgeIndex index(1);
        for (size_t h = 0; h < half.size() / 2; h++)
            ASSERT_EQ(numbering.edgeOf[h], index.Add(half[2 * h], half[2 * h + 1])) << round << " " << h;
        ASSERT_EQ(numbering.Count(), index.Count());
        for (int e = 0; e < index.Count(); e++) {
            EXPECT_EQ(numbering.First(e), index.First(e));
            EXPECT_EQ(numbering.Second(e), index.Second(e));
        }
    }
    EdgeNumbering none;
    none.Build(nullptr, 0, 0);
    EXPECT_EQ(none.Count(), 0);
}

// EDGEN(o, a, b) gives the face that runs from b to a, or -1 when none does. On the shared
// diagonal, swapping the ends picks the other face; on the border edge 0-1 one of the two orders
// finds nothing.
TEST(MeshSubdivision, Edgen) {
    CObject3D g;
    meshfix::Grid(g, 1, 1);  // faces (0, 1, 3) and (0, 3, 2)
    EXPECT_EQ(EDGEN(&g, 0, 3), 0);  // 3 -> 0 is in face 0
    EXPECT_EQ(EDGEN(&g, 3, 0), 1);
    EXPECT_EQ(EDGEN(&g, 1, 0), 0);
    EXPECT_EQ(EDGEN(&g, 0, 1), -1);
    g.Free();
}

}  // namespace
