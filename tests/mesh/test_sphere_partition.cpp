// Physics preparation of meshes: per-face spheres, boxes and edge flags on
// the welded edge table, and sphere partitions of the rest box.
#include "mesh/sphere_partition.h"

#include "mesh/edge_tables.h"
#include "mesh/object3d.h"
#include "spatial/collision_mesh.h"
#include "tests/mesh/cgal_oracle.h"
#include "tests/mesh/mesh_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <vector>

// A closed unit cube of twelve faces and 24 vertices: 8 representatives,
// 18 welded edges, every edge flagged on exactly one of its two faces.
TEST(SpherePartition, CubeEdgesAreFlaggedOnce) {
    CObject3D o;
    meshfix::SplitCube(o, 1.0f);
    o.Coo.Init(0, 0, 0);
    o.Rot.Init(0, 0, 0);
    for (int f = 0; f < o.nFaces; f++) o.Faces[f].f01 = o.Faces[f].f12 = o.Faces[f].f20 = 7;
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
    const CFaceCollision *fc = FaceCollisionOf(&o);
    ASSERT_NE(fc, nullptr);
    for (int f = 0; f < o.nFaces; f++) {
        const CFace &F = o.Faces[f];
        answered[key(F.i0, F.i1)] += fc[f].Owned[0];
        answered[key(F.i1, F.i2)] += fc[f].Owned[1];
        answered[key(F.i2, F.i0)] += fc[f].Owned[2];
        // Face sphere about the centroid, from rest positions.
        EXPECT_GT(fc[f].Radius, 0.4f);
        // The neighbour fields are left alone.
        EXPECT_EQ(F.f01 + F.f12 + F.f20, 21);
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
    for (int v = 0; v < o.nVertices; v++) {
        EXPECT_EQ(o.Vertices[v].Tag, o.Vertices[v].Stok.x == 2.0f ? 1 : 0) << v;
        EXPECT_EQ(o.Vertices[v].Cell, o.Vertices[v].Tag) << v;
    }
    for (int f = 0; f < o.nFaces; f++) {
        const CFace &F = o.Faces[f];
        const int a = o.Vertices[F.i0].Cell, b = o.Vertices[F.i1].Cell, c = o.Vertices[F.i2].Cell;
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
    for (int v = 0; v < flat.nVertices; v++) EXPECT_EQ((flat.Vertices[v].Cell / 4) % 4, 0);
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
    EXPECT_EQ(t.Vertices[1].Cell, 1);
    EXPECT_EQ(t.Vertices[2].Cell, 4);
    EXPECT_EQ(t.Vertices[0].Cell, 0);
    EXPECT_EQ(t.Faces[0].Cell, 1);
    free(p);
    t.Free();
}

namespace {

// The centres of the leaf spheres of a sphere tree (level 1, or the leaves
// of a tree too small to group), as x, y, z triples.
std::vector<double> LeafCentres(const CSphereTree *tree) {
    std::vector<double> points;
    for (int i = 0; i < tree->count; i++)
        if (tree->nodes[i].childA == -1 && tree->nodes[i].childB == -1 && tree->nodes[i].childC == -1 &&
            tree->nodes[i].radius > 0.0f)
            points.insert(points.end(), {tree->nodes[i].centre[0], tree->nodes[i].centre[1], tree->nodes[i].centre[2]});
    return points;
}

// The welded mesh moved to its vertex mean as the tree is, as vertex and
// face index triples.
void WeldedTriples(CObject3D &mesh, std::vector<double> *v, std::vector<int> *f) {
    CObject3D *welded = mesh.Regroupe2(SMALLF2);
    const CVector mean = mesh.Center();
    for (int i = 0; i < welded->nVertices; i++) {
        const CVector p = welded->Vertices[i].Stok - mean;
        v->insert(v->end(), {p.x, p.y, p.z});
    }
    for (int i = 0; i < welded->nFaces; i++)
        f->insert(f->end(), {welded->Faces[i].i0, welded->Faces[i].i1, welded->Faces[i].i2});
    welded->Free();
    delete welded;
}

// Every leaf centre checked against CGAL's inside test, which holds only
// for a closed mesh: the welded mesh must be one.
void CheckLeavesInside(CObject3D &mesh, CSphereTree *tree, int *checked) {
    *checked = 0;
    std::vector<double> v;
    std::vector<int> f;
    WeldedTriples(mesh, &v, &f);
    ASSERT_TRUE(cgal_oracle::IsClosedMesh(v, f)) << "the welded mesh has a border";
    const std::vector<double> points = LeafCentres(tree);
    const std::vector<int> inside = cgal_oracle::InsideClosedMesh(v, f, points);
    ASSERT_EQ(inside.size(), points.size() / 3);
    for (size_t i = 0; i < inside.size(); i++)
        EXPECT_EQ(inside[i], 1) << points[3 * i] << " " << points[3 * i + 1] << " " << points[3 * i + 2];
    *checked = (int)inside.size();
}

}  // namespace

// A closed sphere of more than 100 vertices (coarse mode) and a closed box
// of 8 (refined until its vertices seed the spheres): every leaf centre lies
// inside the mesh, the mesh itself is left as it was, and the levels above
// the leaves end in one root.
TEST(SpherePartition, SphereTreeLeavesLieInsideTheMesh) {
    if (!cgal_oracle::Available()) GTEST_SKIP() << "built without CGAL";
    CObject3D ball;
    ball.Sphere(2.0f, 12);
    ball.Coo.Init(5, 0, 0);
    const CVector before = ball.Vertices[7].Stok;
    CSphereTree *t = ball.CalculateSphereTree();
    ASSERT_NE(t, nullptr);
    int checked = 0;
    CheckLeavesInside(ball, t, &checked);
    EXPECT_GT(checked, 3);
    EXPECT_GE(t->levels, 2);
    EXPECT_EQ(ball.Vertices[7].Stok.x, before.x);
    t->Free();
    delete t;
    ball.Free();

    CObject3D box;
    box.Cube(2.0f, 1.0f, 1.0f);
    box.CalculateNormals(-1);
    t = box.CalculateSphereTree();
    CheckLeavesInside(box, t, &checked);
    EXPECT_GT(checked, 0);
    t->Free();
    delete t;
    box.Free();

    // An open patch encloses nothing: no leaf, a tree over no leaves. The
    // inside test has no answer for it (it is not closed), so the leaves
    // are counted here.
    CObject3D flat;
    meshfix::Grid(flat, 2, 2);
    t = flat.CalculateSphereTree();
    ASSERT_NE(t, nullptr);
    std::vector<double> fv;
    std::vector<int> ff;
    WeldedTriples(flat, &fv, &ff);
    EXPECT_FALSE(cgal_oracle::IsClosedMesh(fv, ff));
    EXPECT_TRUE(cgal_oracle::InsideClosedMesh(fv, ff, {0, 0, 0}).empty());
    EXPECT_TRUE(LeafCentres(t).empty());
    t->Free();
    delete t;
    flat.Free();
}
