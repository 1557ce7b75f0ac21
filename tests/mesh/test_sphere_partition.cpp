// Physics preparation of meshes: per-face spheres, boxes and edge flags on
// the welded edge table, and sphere partitions of the rest box.
#include "mesh/sphere_partition.h"

#include "mesh/collision_mesh.h"
#include "mesh/edge_tables.h"
#include "mesh/object3d.h"
#include "tests/mesh/mesh_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

// A closed unit cube of twelve faces and 24 vertices: 8 representatives,
// 18 welded edges, every edge flagged on exactly one of its two faces.
TEST(SpherePartition, CubeEdgesAreFlaggedOnce) {
    CObject3D o;
    meshfix::SplitCube(o, 1.0f);
    o.Coo.Init(0, 0, 0);
    o.Rot.Init(0, 0, 0);
    o.CalculateSphereFaceOnCoef1();
    ASSERT_NE(o.Edges, nullptr);
    EXPECT_EQ(o.Edges->nList, 18);
    std::set<int> reps;
    for (int i = 0; i < o.Edges->nList; i++) {
        reps.insert(o.Edges->List[i].a);
        reps.insert(o.Edges->List[i].b);
    }
    EXPECT_EQ(reps.size(), 8u);
    // Count, per undirected welded edge (by positions), how many faces
    // answer for it.
    std::map<std::pair<int, int>, int> answered;
    auto key = [&](int a, int b) {
        // Positions name the welded corners.
        auto id = [&](int v) {
            const CVector &p = o.Vertices[v].Stok;
            return (int)((p.x + 1) * 100) * 10000 + (int)((p.y + 1) * 100) * 100 + (int)((p.z + 1) * 100) / 50;
        };
        const int u = id(a), w = id(b);
        return std::make_pair(std::min(u, w), std::max(u, w));
    };
    for (int f = 0; f < o.nFaces; f++) {
        const CFace &F = o.Faces[f];
        answered[key(F.i0, F.i1)] += F.f01;
        answered[key(F.i1, F.i2)] += F.f12;
        answered[key(F.i2, F.i0)] += F.f20;
        // Face sphere about the centroid, from rest positions.
        EXPECT_GT(F.Scratch, 0.4f);
    }
    // 12 cube edges and 6 side diagonals.
    EXPECT_EQ(answered.size(), 18u);
    for (const auto &e : answered) EXPECT_EQ(e.second, 1);
    o.Free();
}

// CreateSpherePartition(2) on a 4 x 2 x 1 box: counts 2, 1, 1, radius 4;
// only the vertices at x = max reach the second cell.
TEST(SpherePartition, BoxCountsRadiusAndCells) {
    CObject3D o;
    o.Cube(4, 2, 1);
    CSpherePartition *p = o.CreateSpherePartition(2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nx, 2);
    EXPECT_EQ(p->ny, 1);
    EXPECT_EQ(p->nz, 1);
    EXPECT_FLOAT_EQ(p->Cells[0].Radius, 4.0f);
    EXPECT_EQ(p->Cells[0].Used, 1);
    EXPECT_EQ(p->Cells[1].Used, 1);
    EXPECT_EQ(p->Cells[2].Used, 0);
    EXPECT_FLOAT_EQ(p->Cells[0].Centre.x, -1.0f);
    EXPECT_FLOAT_EQ(p->Cells[1].Centre.x, 1.0f);
    EXPECT_FLOAT_EQ(p->Cells[1].Centre.y, 0.0f);
    for (int v = 0; v < o.nVertices; v++)
        EXPECT_EQ(o.Vertices[v].Tag, o.Vertices[v].Stok.x == 2.0f ? 1 : 0) << v;
    for (int f = 0; f < o.nFaces; f++) {
        const CFace &F = o.Faces[f];
        const int a = o.Vertices[F.i0].Tag, b = o.Vertices[F.i1].Tag, c = o.Vertices[F.i2].Tag;
        EXPECT_EQ(F.Cell, (c == a || c == b) ? c : a);
    }
    free(p);
    o.Free();
}

TEST(SpherePartition, FlatDegenerateAndThreeCellFaces) {
    CObject3D flat;
    meshfix::Grid(flat, 4, 4);
    CSpherePartition *p = flat.CreateSpherePartition(4);
    EXPECT_EQ(p->nx, 4);
    EXPECT_EQ(p->ny, 1);
    EXPECT_EQ(p->nz, 4);
    for (int v = 0; v < flat.nVertices; v++) EXPECT_EQ((flat.Vertices[v].Tag / 4) % 4, 0);
    free(p);
    flat.Free();

    // All vertices at one point: one cell of radius 0.
    CObject3D dot;
    meshfix::Begin(dot, 3, 1);
    for (int i = 0; i < 3; i++) meshfix::Vertex(dot, i, 1, 1, 1);
    dot.Faces[0].Init(0, 1, 2);
    dot.SetFaces();
    p = dot.CreateSpherePartition(3);
    EXPECT_EQ(p->nx * p->ny * p->nz, 1);
    EXPECT_EQ(p->Cells[0].Radius, 0.0f);
    free(p);
    dot.Free();

    // A face whose corners lie in three different cells takes its first
    // corner's cell.
    CObject3D t;
    meshfix::Begin(t, 4, 1);
    meshfix::Vertex(t, 0, 0, 0, 0);
    meshfix::Vertex(t, 1, 4, 0, 0);
    meshfix::Vertex(t, 2, 0, 4, 0);
    meshfix::Vertex(t, 3, 4, 4, 0);  // spans the box
    t.Faces[0].Init(1, 2, 0);
    t.SetFaces();
    p = t.CreateSpherePartition(2);
    EXPECT_EQ(t.Vertices[1].Tag, 1);
    EXPECT_EQ(t.Vertices[2].Tag, 4);
    EXPECT_EQ(t.Vertices[0].Tag, 0);
    EXPECT_EQ(t.Faces[0].Cell, 1);
    free(p);
    t.Free();
}
