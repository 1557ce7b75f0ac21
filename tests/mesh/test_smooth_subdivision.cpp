// Smooth subdivision and its edge list: the edge-list cases, the counts
// of one triangle, shared and duplicated edges, closed meshes, the volume
// of repeated subdivision of a cube, and every position against a literal
// transcription (edge list scans and the medium2 scan of all faces).
#include "closed_mesh.h"
#include "mesh/smooth_subdivision.h"
#include "mesh/subdivision_edgelist.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

using meshcheck::Closed;
using meshcheck::CountEdges;

// The edge list is one global list tied to the mesh given to EDGELIST_Init, and its entries are
// vertex numbers. The mesh therefore needs vertices but no faces here, and it must outlive the
// look-ups.
TEST(MeshEdgeList, AddAndLookUp) {
    CObject3D m;
    meshfix::Begin(m, 4, 0);
    meshfix::Vertex(m, 0, 0, 0, 0);
    meshfix::Vertex(m, 1, 1, 0, 0);
    meshfix::Vertex(m, 2, 1, 0, 0);  // a copy of vertex 1: same place, same Map
    meshfix::Vertex(m, 3, 0, 0, 1);
    EDGELIST_Init(&m, 1);
    EXPECT_EQ(EDGELIST_WitchEdgeE(0, 1), -1);  // empty list
    EXPECT_EQ(EDGELIST_AddEdge(0, 1), 1);      // the new count, not the number
    EXPECT_EQ(EDGELIST_AddEdge(1, 0), 0);      // present the other way
    EXPECT_EQ(EDGELIST_nList, 1);
    EXPECT_EQ(EDGELIST_AddEdge(1, 3), 2);      // grows past the room asked
    EXPECT_EQ(EDGELIST_AddEdge(3, 0), 3);
    EXPECT_EQ(EDGELIST_WitchEdgeE(3, 1), 1);   // stage 3: stored reversed
    EXPECT_EQ(EDGELIST_WitchEdge(0, 2), -1);
    EXPECT_EQ(EDGELIST_WitchEdgeE(0, 2), 0);   // 2 coincides with 1
    // Entry 0 is stored as (0, 1), so this query needs both the coincidence of 2 with 1 and the
    // reversed order to match.
    EXPECT_EQ(EDGELIST_WitchEdgeE(2, 0), 0);
    // The list is not rebuilt after this change, yet the next answer differs: coincidence is
    // judged from the mesh's current vertices at each look-up.
    m.Vertices[2].Map.x = 0.5f;  // texture coordinates apart: no longer coincident
    EXPECT_EQ(EDGELIST_WitchEdgeE(0, 2), -1);
    EDGELIST_Free();
    EXPECT_EQ(EDGELIST_List, nullptr);
    m.Free();
}

// --- Literal transcription --------------------------------------------------

CVector LiteralMedium2(CObject3D *R, int v) {
    // Sel serves as a set of neighbours: a vertex reached through several faces is marked once and
    // so weighs once in the mean. Coincident neighbours with different numbers each count.
    for (int i = 0; i < R->nVertices; i++) R->Vertices[i].Sel = 0;
    // Neighbours are found by Placed, which LiteralSmooth freezes before relaxing, but averaged by
    // Stok, which moves. Matching by place rather than by number also lets a vertex on a seam see
    // the faces of its copies.
    const CVector pv = R->Vertices[v].Placed;
    for (int f = 0; f < R->nFaces; f++) {
        const int c[3] = {R->Faces[f].i0, R->Faces[f].i1, R->Faces[f].i2};
        for (int j = 0; j < 3; j++)
            if ((R->Vertices[c[j]].Placed - pv).Norme() < SMALLF) {
                R->Vertices[c[(j + 1) % 3]].Sel = 1;
                R->Vertices[c[(j + 2) % 3]].Sel = 1;
            }
    }
    CVector s = V(0, 0, 0);
    int n = 0;
    for (int i = 0; i < R->nVertices; i++)
        if (R->Vertices[i].Sel) {
            s += R->Vertices[i].Stok;
            n++;
        }
    // With no face corner at this place nothing is marked, and the vertex keeps its position
    // instead of dividing by zero.
    return n ? s / (float)n : R->Vertices[v].Stok;
}

// Builds the subdivided mesh, relaxes it in two passes and joins coincident vertices again,
// returning the positions in vertex order. That order is the N old vertices, then the edge points,
// then for nine the face centroids; the caller compares index by index, so it must match the
// tested functions.
std::vector<CVector> LiteralSmooth(CObject3D *M, bool nine) {
    const int N = M->nVertices, F = M->nFaces;
    EDGELIST_Init(M, 3 * F);
    for (int f = 0; f < F; f++) {
        const int c[3] = {M->Faces[f].i0, M->Faces[f].i1, M->Faces[f].i2};
        for (int j = 0; j < 3; j++) EDGELIST_AddEdge(c[j], c[(j + 1) % 3]);
    }
    // The count is kept in a local because the list is freed before the relaxation order is built
    // from it.
    const int E = EDGELIST_nList;
    CObject3D R;
    // One triangle has N = 3, F = 1, E = 3: nine gives 3 + 1 + 6 = 10 vertices and 9 faces, four
    // gives 3 + 3 = 6 vertices and 4 faces.
    R.Init(nine ? N + F + 2 * E : N + E, nine ? 9 * F : 4 * F);
    for (int i = 0; i < N; i++) R.Vertices[i] = M->Vertices[i];
    for (int k = 0; k < E; k++) {
        const CVector a = M->Vertices[EDGELIST_List[k].a].Stok, b = M->Vertices[EDGELIST_List[k].b].Stok;
        if (nine) {
            // The two points follow the stored direction of the edge: the even one is a third of
            // the way from a, the odd one a third from b. The results are compared exactly, so
            // even the order of these float operations matters.
            R.Vertices[N + 2 * k].Stok = a + (b - a) / 3.0f;
            R.Vertices[N + 2 * k + 1].Stok = a + (b - a) * 2.0f / 3.0f;
        } else {
            R.Vertices[N + k].Stok = (a + b) * 0.5f;
        }
    }
    if (nine)
        for (int f = 0; f < F; f++) {
            const CFace &q = M->Faces[f];
            R.Vertices[N + 2 * E + f].Stok =
                (M->Vertices[q.i0].Stok + M->Vertices[q.i1].Stok + M->Vertices[q.i2].Stok) / 3.0f;
        }
    for (int f = 0; f < F; f++) {
        const CFace &q = M->Faces[f];
        const int P0 = q.i0, P1 = q.i1, P2 = q.i2;
        if (nine) {
            // All three sides were added above, so each look-up finds an entry; a -1 would index
            // before the start of the list.
            const int t = EDGELIST_WitchEdge(P0, P1), x = EDGELIST_WitchEdge(P1, P2), u = EDGELIST_WitchEdge(P2, P0);
            // A0 must be the point nearer P0, whichever way the edge is stored. With N = 3 and
            // entry 0 stored as (0, 1), a face walking 0 to 1 gets A0 = 3 and A1 = 4, while a
            // neighbour walking 1 to 0 gets A0 = 4 and A1 = 3. The other two sides work alike.
            const int A0 = EDGELIST_Close(M, EDGELIST_List[t].a, P0) ? N + 2 * t : N + 2 * t + 1;
            const int A1 = A0 == N + 2 * t ? N + 2 * t + 1 : N + 2 * t;
            const int B1 = EDGELIST_Close(M, EDGELIST_List[x].a, P1) ? N + 2 * x : N + 2 * x + 1;
            const int B2 = B1 == N + 2 * x ? N + 2 * x + 1 : N + 2 * x;
            const int C2 = EDGELIST_Close(M, EDGELIST_List[u].a, P2) ? N + 2 * u : N + 2 * u + 1;
            const int C0 = C2 == N + 2 * u ? N + 2 * u + 1 : N + 2 * u;
            const int D = N + 2 * E + f;
            // Three triangles sit at the corners and the other six fan around the centroid D. Each
            // is listed in the parent's winding.
            const int tri[9][3] = {{P0, A0, C0}, {C0, A0, D}, {D, A0, A1}, {D, A1, B1}, {B1, A1, P1},
                                   {C0, D, C2},  {C2, D, B2}, {B2, D, B1}, {B2, P2, C2}};
            for (int k = 0; k < 9; k++) R.Faces[9 * f + k].Init(tri[k][0], tri[k][1], tri[k][2]);
        } else {
            const int M01 = N + EDGELIST_WitchEdgeE(P0, P1), M12 = N + EDGELIST_WitchEdgeE(P1, P2),
                      M20 = N + EDGELIST_WitchEdgeE(P2, P0);
            const int tri[4][3] = {{P0, M01, M20}, {M01, P1, M12}, {M12, P2, M20}, {M01, M12, M20}};
            for (int k = 0; k < 4; k++) R.Faces[4 * f + k].Init(tri[k][0], tri[k][1], tri[k][2]);
        }
    }
    EDGELIST_Free();
    // Fixes the unrelaxed positions as the key for finding neighbours and copies, so both passes
    // and the final grouping see the same neighbourhoods while Stok moves.
    for (int i = 0; i < R.nVertices; i++) R.Vertices[i].Placed = R.Vertices[i].Stok;
    std::vector<int> order;
    const int edgeVerts = nine ? 2 * E : E;
    // The order is part of the result: edge points first, then old vertices, then centroids.
    for (int v = N; v < N + edgeVerts; v++) order.push_back(v);
    for (int v = 0; v < N; v++) order.push_back(v);
    if (nine)
        for (int v = N + 2 * E; v < N + 2 * E + F; v++) order.push_back(v);
    // Positions are overwritten in place, so a vertex later in the order already averages the new
    // positions of earlier ones.
    for (int pass = 0; pass < 2; pass++)
        for (int v : order) R.Vertices[v].Stok = LiteralMedium2(&R, v);
    // The neighbour marks left by LiteralMedium2 are cleared, as Sel now means that a vertex has
    // been joined with its copies.
    for (int i = 0; i < R.nVertices; i++) R.Vertices[i].Sel = 0;
    for (int i = 0; i < R.nVertices; i++) {
        if (R.Vertices[i].Sel) continue;
        std::vector<int> g;
        // The group includes vertex i itself, so its size is at least one and the division below
        // is sound. Grouping by Placed reunites copies even if relaxation moved them apart.
        for (int j = 0; j < R.nVertices; j++)
            if (R.Vertices[j].Sel == 0 && (R.Vertices[j].Placed - R.Vertices[i].Placed).Norme() < SMALLF) g.push_back(j);
        CVector s = V(0, 0, 0);
        for (int j : g) s += R.Vertices[j].Stok;
        s = s / (float)g.size();
        for (int j : g) {
            R.Vertices[j].Stok = s;
            R.Vertices[j].Sel = 1;
        }
    }
    std::vector<CVector> pos;
    for (int i = 0; i < R.nVertices; i++) pos.push_back(R.Vertices[i].Stok);
    R.Free();
    return pos;
}

TEST(MeshSmoothSubdivision, MatchesLiteralScans) {
    std::function<void(CObject3D &)> meshes[] = {
        [](CObject3D &o) { meshfix::SplitCube(o, 2.0f); },  // seams of split corners
        [](CObject3D &o) { o.Sphere(1.0f, 6); },
        [](CObject3D &o) { meshfix::Fold(o, 40, false); },   // open, split edge
    };
    for (int m = 0; m < 3; m++)
        for (bool nine : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mesh " << m << (nine ? " levelnurbs" : " levelnurbslow"));
            CObject3D src;
            meshes[m](src);
            // The transcription runs first and frees the global edge list before the tested
            // function is called on the same source.
            const std::vector<CVector> want = LiteralSmooth(&src, nine);
            CObject3D *r = nine ? levelnurbs(&src) : levelnurbslow(&src);
            ASSERT_EQ(r->nVertices, (int)want.size());
            for (int i = 0; i < r->nVertices; i++) {
                EXPECT_EQ(r->Vertices[i].Stok.x, want[(size_t)i].x) << i;
                EXPECT_EQ(r->Vertices[i].Stok.y, want[(size_t)i].y) << i;
                EXPECT_EQ(r->Vertices[i].Stok.z, want[(size_t)i].z) << i;
                EXPECT_EQ(r->Vertices[i].Sel, 1);
            }
            Release(r);
            src.Free();
        }
}

TEST(MeshSmoothSubdivision, OneTriangleCountsAndCoordinates) {
    CObject3D t;
    meshfix::Triangle(t, V(0, 0, 0), V(3, 0, 0), V(0, 3, 0));
    // Map is (0, 0), (1, 3), (2, 6), so the expected values can be worked by hand: two thirds
    // along edge (0, 1) gives y = 2, and the centroid has x = (0 + 1 + 2) / 3 = 1.
    for (int i = 0; i < 3; i++) t.Vertices[i].Map = MakeVector2((float)i, 3.0f * (float)i);
    t.Vertices[0].Diffuse.Init(0.25f, 0.5f, 0.75f, 1);
    t.Vertices[0].Index = 42;
    t.Vertices[1].Bones[0] = 7;
    // Nonzero values make it visible that Tag and Tag2 are reset in the new faces while nT is
    // carried over.
    t.Faces[0].Tag = 3;
    t.Faces[0].Tag2 = 4;
    t.Faces[0].nT = 9;
    CObject3D *n = levelnurbs(&t);
    ASSERT_EQ(n->nVertices, 10);
    ASSERT_EQ(n->nFaces, 9);
    // Edge (0, 1) is entry 0: points at one and two thirds of its Map.
    EXPECT_FLOAT_EQ(n->Vertices[3].Map.x, 1.0f / 3);
    EXPECT_FLOAT_EQ(n->Vertices[4].Map.y, 2.0f);
    EXPECT_EQ(n->Vertices[4].Bones[0], 7);           // the second point takes b's bones
    EXPECT_FLOAT_EQ(n->Vertices[9].Map.x, 1.0f);     // centroid
    EXPECT_EQ(n->Vertices[3].Diffuse.g, 0.5f);        // colour and key word of the first end
    EXPECT_EQ(n->Vertices[4].Index, 42);
    for (int f = 0; f < 9; f++) {
        EXPECT_EQ(n->Faces[f].Tag, 0);
        EXPECT_EQ(n->Faces[f].Tag2, 0);
        EXPECT_EQ(n->Faces[f].nT, 9);
    }
    // The nine faces tile the triangle with its winding (before relaxation
    // the area is the parent's; the relaxation of a lone triangle pulls it
    // in but keeps every face turned the same way).
    CVector want, got;
    meshcheck::Area(t, &want);
    meshcheck::Area(*n, &got);
    EXPECT_GT(DotProduct(got, want), 0.0f);
    Release(n);
    CObject3D *l = levelnurbslow(&t);
    ASSERT_EQ(l->nVertices, 6);
    ASSERT_EQ(l->nFaces, 4);
    EXPECT_FLOAT_EQ(l->Vertices[3].Map.x, 0.5f);
    EXPECT_EQ(l->Vertices[3].Index, 42);
    Release(l);
    t.Free();
}

TEST(MeshSmoothSubdivision, SharedAndDuplicatedEdges) {
    CObject3D shared;
    meshfix::Fold(shared, 30, true);
    CObject3D *a = levelnurbs(&shared);
    EXPECT_EQ(a->nVertices, shared.nVertices + shared.nFaces + 2 * CountEdges(shared));
    Release(a);
    shared.Free();
    // The fold with its own vertices per square: the seam's edge points are
    // separate vertices pulled to the same position.
    CObject3D split;
    meshfix::Fold(split, 30, false);
    CObject3D *b = levelnurbs(&split);
    EXPECT_EQ(b->nVertices, split.nVertices + split.nFaces + 2 * CountEdges(split));
    int together = 0;
    // Starting past the old vertices keeps the split corners, which coincide as well, out of the
    // count. Each pair is counted once because j starts after i.
    for (int i = split.nVertices; i < b->nVertices; i++)
        for (int j = i + 1; j < b->nVertices; j++)
            together += (b->Vertices[i].Stok - b->Vertices[j].Stok).Norme() < 1e-6f;
    EXPECT_EQ(together, 2);  // the two thirds-points of the seam edge, twice
    Release(b);
    split.Free();
}

TEST(MeshSmoothSubdivision, ClosedMeshesAndVolume) {
    std::function<void(CObject3D &)> meshes[] = {
        [](CObject3D &o) { meshfix::SharedCube(o, V(0, 0, 0), 2.0f); },
        [](CObject3D &o) { o.Sphere(1.0f, 8); },
    };
    for (int m = 0; m < 2; m++)
        for (auto op : {levelnurbs, levelnurbslow}) {
            CObject3D src;
            meshes[m](src);
            // Splitting faces must not change V - E + F. A cube of 8 corners, 18 edges and 12
            // triangles gives 2; in four it becomes 26 - 72 + 48 = 2, in nine 56 - 162 + 108 = 2.
            const int euler = src.nVertices - CountEdges(src) + src.nFaces;
            CObject3D *r = op(&src);
            EXPECT_TRUE(Closed(*r));
            EXPECT_EQ(r->nVertices - CountEdges(*r) + r->nFaces, euler);
            EXPECT_GT(meshcheck::SignedVolume(*r), 0.0);
            Release(r);
            src.Free();
        }
    // Repeated subdivision of a cube shrinks its volume by less each time.
    CObject3D *c = new CObject3D;
    meshfix::SharedCube(*c, V(0, 0, 0), 2.0f);
    // The huge first step lets the first level pass the shrinking-step check, as there is no
    // earlier step to compare with.
    double prev = meshcheck::SignedVolume(*c), prevStep = 1e9;
    for (int level = 0; level < 4; level++) {
        CObject3D *n = levelnurbslow(c);
        // The result is a separate mesh and the input stays the caller's, so each level is
        // released once the next has been made from it.
        Release(c);
        c = n;
        const double v = meshcheck::SignedVolume(*c);
        EXPECT_LT(v, prev) << level;
        EXPECT_GT(v, 0.1) << level;  // 8, 0.34, 0.155, 0.128, 0.122: converging
        EXPECT_LT(prev - v, prevStep) << level;
        prevStep = prev - v;
        prev = v;
    }
    Release(c);
}

TEST(MeshSmoothSubdivision, UnusedVertexStays) {
    CObject3D t;
    meshfix::Begin(t, 4, 1);
    meshfix::Vertex(t, 0, 0, 0, 0);
    meshfix::Vertex(t, 1, 1, 0, 0);
    meshfix::Vertex(t, 2, 0, 0, 1);
    meshfix::Vertex(t, 3, 5, 6, 7);  // no face uses it
    t.Faces[0].Init(0, 1, 2);
    meshfix::End(t);
    CObject3D *r = levelnurbslow(&t);
    // Vertex 3 has no neighbours to average and no copies to join, so its coordinates come through
    // unchanged and can be compared exactly.
    EXPECT_EQ(r->Vertices[3].Stok.x, 5.0f);
    EXPECT_EQ(r->Vertices[3].Stok.z, 7.0f);
    for (int i = 0; i < r->nVertices; i++) EXPECT_TRUE(std::isfinite(r->Vertices[i].Stok.y));
    Release(r);
    t.Free();
}

}  // namespace
