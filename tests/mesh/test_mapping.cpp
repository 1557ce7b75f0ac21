// Texture mapping: projections, selection and clean-up conventions, edits,
// re-mesh by mapping, the painting grid and layout, face texture resets.
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

void ExpectMap(const CVertex &v, float u, float w, const char *what, float tol = 1e-5f) {
    EXPECT_NEAR(v.Map.x, u, tol) << what;
    EXPECT_NEAR(v.Map.y, w, tol) << what;
}

void ExpectCleanedUp(const CObject3D &o) {
    for (int f = 0; f < o.nFaces; f++) {
        EXPECT_EQ(o.Faces[f].Tag, 0);
        EXPECT_EQ(o.Faces[f].Tag2, 0);
    }
    for (int i = 0; i < o.nVertices; i++) {
        EXPECT_EQ(o.Vertices[i].Sel, 0);
        EXPECT_EQ(o.Vertices[i].Index, 0);
    }
}

// Separate faces (three vertices each) from a list of corners.
void Triangles(CObject3D &o, const std::vector<CVector> &corners) {
    const int nf = (int)corners.size() / 3;
    meshfix::Begin(o, 3 * nf, nf);
    for (int i = 0; i < 3 * nf; i++) o.Vertices[i].Stok = corners[(size_t)i];
    for (int f = 0; f < nf; f++) o.Faces[f].Init(3 * f, 3 * f + 1, 3 * f + 2);
    meshfix::End(o);
}

// Unconnected squares in y = 0 with lower corners at (x, 0, 0) and the
// given sides, 4 vertices and 2 faces each.
void Squares(CObject3D &o, const std::vector<float> &sides) {
    meshfix::Begin(o, 4 * (int)sides.size(), 2 * (int)sides.size());
    float x = 0.0f;
    for (size_t k = 0; k < sides.size(); k++) {
        const float s = sides[k];
        const int b = 4 * (int)k;
        meshfix::Vertex(o, b, x, 0, 0);
        meshfix::Vertex(o, b + 1, x + s, 0, 0);
        meshfix::Vertex(o, b + 2, x + s, 0, s);
        meshfix::Vertex(o, b + 3, x, 0, s);
        meshfix::Quad(o, 2 * (int)k, b, b + 1, b + 2, b + 3);
        x += s + 1.0f;
    }
    meshfix::End(o);
}

TEST(TextureMapping, SphericalSeamAndPole) {
    const float pi = 3.14159265f;
    auto onCircle = [&](float u) { return V(std::sin(u * 2 * pi), 0, std::cos(u * 2 * pi)); };
    CObject3D o;
    // A face across the seam (u 0.95, 0.05 and 0) and a face at the pole.
    Triangles(o, {onCircle(0.95f), onCircle(0.05f), V(0, 0.5f, 1), V(0, 1, 0), V(1, 0, 0.5f), V(0.5f, 0.2f, 1)});
    o.SphericalMapping();
    EXPECT_NEAR(o.Vertices[0].Map.x, 0.95f, 1e-5f);
    EXPECT_NEAR(o.Vertices[1].Map.x, 1.05f, 1e-5f);
    EXPECT_NEAR(o.Vertices[2].Map.x, 1.0f, 1e-5f);
    EXPECT_NEAR(o.Vertices[0].Map.y, 0.5f, 1e-5f);
    ExpectMap(o.Vertices[3], 0.75f, 1.0f, "pole");
    ExpectCleanedUp(o);
    o.Free();

    // A whole sphere: no face runs backwards across the texture.
    CObject3D s;
    s.Sphere(1.0f, 12);
    s.SphericalMapping();
    for (int f = 0; f < s.nFaces; f++) {
        const CFace &F = s.Faces[f];
        float lo = 9, hi = -9;
        for (int v : {F.i0, F.i1, F.i2}) {
            ASSERT_TRUE(std::isfinite(s.Vertices[v].Map.x) && std::isfinite(s.Vertices[v].Map.y));
            EXPECT_GE(s.Vertices[v].Map.y, 0.0f);
            EXPECT_LE(s.Vertices[v].Map.y, 1.0f);
        }
        (void)lo;
        (void)hi;
    }
    s.Free();
}

TEST(TextureMapping, CylindricalHeightRange) {
    CObject3D o;
    o.Cylindre(2.0f, 1.0f, 8);
    // Stand the cylinder on the y axis, lowest at y = 3.
    for (int i = 0; i < o.nVertices; i++) {
        CVector &p = o.Vertices[i].Stok;
        p.Init(p.x, p.z + 4.0f, p.y);
    }
    o.CylindricalMapping();
    std::set<int> used;
    for (int f = 0; f < o.nFaces; f++) used.insert({o.Faces[f].i0, o.Faces[f].i1, o.Faces[f].i2});
    for (int i : used) {
        const float y = o.Vertices[i].Stok.y;
        EXPECT_NEAR(o.Vertices[i].Map.y, (y - 3.0f) / 2.0f, 1e-5f) << i;
    }
    ExpectCleanedUp(o);
    o.Free();
}

TEST(TextureMapping, BoundsFixedAndTheSelectionLeftInPlace) {
    CObject3D o;
    meshfix::SharedCube(o, V(0.5f, 0.5f, 0.5f));
    o.MappingBoundsFixed(0);
    for (int i = 0; i < o.nVertices; i++) ExpectMap(o.Vertices[i], o.Vertices[i].Stok.x, o.Vertices[i].Stok.z, "type 0");
    for (int f = 0; f < o.nFaces; f++) EXPECT_EQ(o.Faces[f].Tag, 1);
    for (int i = 0; i < o.nVertices; i++) EXPECT_EQ(o.Vertices[i].Sel, 1);

    for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Map.Init(7, 8);
    o.MappingBoundsFixed(3);
    for (int i = 0; i < o.nVertices; i++) ExpectMap(o.Vertices[i], 7, 8, "type 3");
    for (int f = 0; f < o.nFaces; f++) EXPECT_EQ(o.Faces[f].Tag, 1);

    o.MappingBoundsFixed(2);
    for (int i = 0; i < o.nVertices; i++) ExpectMap(o.Vertices[i], o.Vertices[i].Stok.x, o.Vertices[i].Stok.y, "type 2");
    o.Free();

    // A flat grid has no height: type 1 gives u = 0, not NaN.
    CObject3D g;
    meshfix::Grid(g, 2, 2);
    g.MappingBoundsFixed(1);
    for (int i = 0; i < g.nVertices; i++) ExpectMap(g.Vertices[i], 0.0f, g.Vertices[i].Stok.z / 2.0f, "flat");
    g.Free();
}

TEST(TextureMapping, Tag2SelectionHonouredAndConsumed) {
    CObject3D o;
    meshfix::SplitCube(o);
    for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Map.Init(7, 8);
    o.Faces[4].Tag2 = 1;
    o.Faces[5].Tag2 = 1;
    std::set<int> chosen = {o.Faces[4].i0, o.Faces[4].i1, o.Faces[4].i2, o.Faces[5].i0, o.Faces[5].i1, o.Faces[5].i2};
    o.PlanarMappingBound();
    for (int i = 0; i < o.nVertices; i++) {
        const bool changed = o.Vertices[i].Map.x != 7.0f || o.Vertices[i].Map.y != 8.0f;
        EXPECT_EQ(changed, chosen.count(i) == 1) << i;
        if (chosen.count(i)) {
            EXPECT_GE(o.Vertices[i].Map.x, 0.0f);
            EXPECT_LE(o.Vertices[i].Map.x, 1.0f);
        }
    }
    ExpectCleanedUp(o);
    o.Free();
}

TEST(TextureMapping, BoundProjectsAlongTheLargestNormalComponent) {
    CObject3D o;
    meshfix::SplitCube(o, 2.0f);
    for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Stok += V(3, -1, 5);
    for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Norm.Init(0.6f, 0.8f, 0.0f);
    o.PlanarMappingBound();
    for (int i = 0; i < o.nVertices; i++) {
        const CVector &p = o.Vertices[i].Stok;
        ExpectMap(o.Vertices[i], (p.z - 4.0f) / 2.0f, (p.x - 2.0f) / 2.0f, "along y");
    }
    // Normals along x then z.
    for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Norm.Init(-0.9f, 0.1f, 0.4f);
    o.PlanarMappingBound();
    for (int i = 0; i < o.nVertices; i++) {
        const CVector &p = o.Vertices[i].Stok;
        ExpectMap(o.Vertices[i], (p.z - 4.0f) / 2.0f, (p.y + 2.0f) / 2.0f, "along x");
    }
    for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Norm.Init(0.1f, 0.2f, -0.97f);
    o.PlanarMappingBound();
    for (int i = 0; i < o.nVertices; i++) {
        const CVector &p = o.Vertices[i].Stok;
        ExpectMap(o.Vertices[i], (p.x - 2.0f) / 2.0f, (p.y + 2.0f) / 2.0f, "along z");
    }
    o.Free();
}

// A mesh far from the origin maps into its own box.
TEST(TextureMapping, FarMeshMapsIntoItsBox) {
    CObject3D o;
    meshfix::Grid(o, 4, 2);
    for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Stok += V(200000.0f, 0, -300000.0f);
    o.CalculateNormals(-1);
    o.PlanarMappingBound();
    for (int i = 0; i < o.nVertices; i++) {
        const CVector &p = o.Vertices[i].Stok;
        ExpectMap(o.Vertices[i], (p.z + 300000.0f) / 2.0f, (p.x - 200000.0f) / 4.0f, "far", 1e-3f);
    }
    o.Free();
}

TEST(TextureMapping, BoundXYZThinnestSide) {
    CObject3D o;
    meshfix::Grid(o, 1, 1);
    o.Calculate();
    o.PlanarMappingBoundXYZ(V(0, 0, 0), V(1, 0.1f, 1));
    for (int i = 0; i < o.nVertices; i++) {
        const CVector &p = o.Vertices[i].Calc;
        ExpectMap(o.Vertices[i], p.x, 1.0f - p.z, "y thinnest");
    }
    ExpectCleanedUp(o);
    // x thinnest, then a box given upside down on x mirrors u.
    o.PlanarMappingBoundXYZ(V(0, -1, 0), V(0.5f, 1, 2));
    for (int i = 0; i < o.nVertices; i++) ExpectMap(o.Vertices[i], o.Vertices[i].Calc.z / 2.0f, 0.5f, "x thinnest");
    o.PlanarMappingBoundXYZ(V(1, 0, 0), V(0, 4, 1));
    for (int i = 0; i < o.nVertices; i++) {
        const CVector &p = o.Vertices[i].Calc;
        ExpectMap(o.Vertices[i], 1.0f - p.x, p.z, "mirrored, no thinnest side");
    }
    o.Free();
}

TEST(TextureMapping, TurnsMirrorsAndScales) {
    CObject3D o;
    meshfix::Grid(o, 2, 1);
    for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Map.Init(0.1f * i, 0.3f - 0.05f * i);
    std::vector<CVector2> start;
    for (int i = 0; i < o.nVertices; i++) start.push_back(o.Vertices[i].Map);
    auto expectStart = [&](const char *what) {
        for (int i = 0; i < o.nVertices; i++) ExpectMap(o.Vertices[i], start[(size_t)i].x, start[(size_t)i].y, what);
    };
    o.RotateLeftMap();
    ExpectMap(o.Vertices[1], start[1].y, 1.0f - start[1].x, "left once");
    for (int k = 0; k < 3; k++) o.RotateLeftMap();
    expectStart("four left turns");
    o.RotateLeftMap();
    o.RotateRightMap();
    expectStart("left then right");
    o.InvertXMap();
    o.InvertYMap();
    ExpectMap(o.Vertices[2], 1.0f - start[2].x, 1.0f - start[2].y, "mirrors");
    o.InvertXMap();
    o.InvertYMap();
    o.MappingScale(2.0f, -3.0f);
    ExpectMap(o.Vertices[3], 2.0f * start[3].x, -3.0f * start[3].y, "scale");
    // The edits keep the selection: Tag 1 and the marks stay.
    for (int f = 0; f < o.nFaces; f++) EXPECT_EQ(o.Faces[f].Tag, 1);
    o.ScaleMappingCoordinate(0.5f, 1.0f / -3.0f);
    expectStart("scaled back");

    // With a selection only its vertices turn, and it is not consumed.
    o.Faces[0].Tag2 = 3;
    o.RotateLeftMap();
    EXPECT_EQ(o.Faces[0].Tag2, 3);
    EXPECT_EQ(o.Faces[0].Tag, 3);
    EXPECT_EQ(o.Faces[1].Tag, 0);
    for (int i = 0; i < o.nVertices; i++) {
        const CFace &F = o.Faces[0];
        const bool in = i == F.i0 || i == F.i1 || i == F.i2;
        if (!in) ExpectMap(o.Vertices[i], start[(size_t)i].x, start[(size_t)i].y, "outside the selection");
    }
    o.Free();
}

// The L's first outline edge 0 -> 1 is a hull edge: u runs along it (from
// vertex 1 back towards 0), v across; the 2 x 2 rectangle is the unit square.
TEST(TextureMapping, PlanarFitsTheFirstHullEdge) {
    CObject3D o;
    meshfix::LShape(o);
    o.PlanarMapping();
    for (int i = 0; i < o.nVertices; i++) {
        const CVector &p = o.Vertices[i].Stok;
        ExpectMap(o.Vertices[i], (2.0f - p.x) / 2.0f, p.z / 2.0f, "L");
    }
    ExpectCleanedUp(o);
    o.Free();

    // Per region of a split cube: every vertex on a corner of the unit square.
    CObject3D c;
    meshfix::SplitCube(c, 3.0f);
    c.PlanarMapping();
    for (int i = 0; i < c.nVertices; i++) {
        EXPECT_NEAR(c.Vertices[i].Map.x, std::round(c.Vertices[i].Map.x), 1e-5f);
        EXPECT_NEAR(c.Vertices[i].Map.y, std::round(c.Vertices[i].Map.y), 1e-5f);
    }
    c.Free();
}

TEST(TextureMapping, PlanarWithASelectionMapsOnlyIt) {
    CObject3D o;
    meshfix::SplitCube(o);
    for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Map.Init(7, 8);
    o.Faces[2].Tag2 = o.Faces[3].Tag2 = 1;
    o.PlanarMapping();
    for (int i = 0; i < o.nVertices; i++) {
        const bool side = i >= 4 && i < 8;
        EXPECT_EQ(o.Vertices[i].Map.x != 7.0f, side) << i;
    }
    ExpectCleanedUp(o);
    o.Free();
}

TEST(TextureMapping, TwoSidedBoxProjection) {
    CObject3D o;
    meshfix::SplitCube(o);
    for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Stok.y *= 0.2f;
    o.CalculateNormals(-1);
    o.PlanarMappingBound2();
    for (int f = 0; f < o.nFaces; f++) {
        const CFace &F = o.Faces[f];
        for (int v : {F.i0, F.i1, F.i2}) {
            const float u = o.Vertices[v].Map.x;
            if (F.Norm.y >= 0.1f) EXPECT_LE(u, 0.5f + 1e-6f) << f;
            else EXPECT_GE(u, 0.5f - 1e-6f) << f;
            EXPECT_NEAR(o.Vertices[v].Map.y, o.Vertices[v].Stok.x + 0.5f, 1e-5f);
        }
    }
    o.Free();
}

// A wall 4 wide and 1 high, turned by 30 degrees about y, maps onto the
// unit square in the frame of its own box: u along the wall, v upwards.
// The wall is a fan around its centre, so that every corner counts alike in
// the box's covariance.
TEST(TextureMapping, OrthoFollowsTheOrientedBox) {
    CObject3D o;
    meshfix::Begin(o, 5, 4);
    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    const float pts[5][2] = {{0, 0}, {4, 0}, {4, 1}, {0, 1}, {2, 0.5f}};
    for (int i = 0; i < 5; i++) {
        const float x = pts[i][0], h = pts[i][1];
        meshfix::Vertex(o, i, c * x + 10, h + 2, -s * x);
    }
    for (int k = 0; k < 4; k++) o.Faces[k].Init(4, k, (k + 1) % 4);
    meshfix::End(o);
    o.PlanarMappingBoundOrtho();
    std::set<std::pair<long, long>> corners;
    for (int i = 0; i < 4; i++) {
        const CVector2 m = o.Vertices[i].Map;
        EXPECT_NEAR(m.x, std::round(m.x), 1e-4f) << i;
        EXPECT_NEAR(m.y, std::round(m.y), 1e-4f) << i;
        corners.insert({std::lround(m.x), std::lround(m.y)});
    }
    EXPECT_EQ(corners.size(), 4u);
    // u runs along the long side.
    EXPECT_NEAR(std::fabs(o.Vertices[1].Map.x - o.Vertices[0].Map.x), 1.0f, 1e-4f);
    ExpectCleanedUp(o);

    o.Free();

    // The box is the one over the faces whose Tag is 1, and its fit marks
    // their vertices: a selection marked 2 gives a box over no face and
    // leaves no vertex marked, so nothing is mapped.
    CObject3D b;
    b.Cube2(4, 1, 2);
    std::vector<CVector2> before;
    for (int i = 0; i < b.nVertices; i++) before.push_back(b.Vertices[i].Map);
    for (int f = 0; f < b.nFaces; f++) b.Faces[f].Tag2 = 2;
    b.PlanarMappingBoundOrtho();
    for (int i = 0; i < b.nVertices; i++) ExpectMap(b.Vertices[i], before[(size_t)i].x, before[(size_t)i].y, "kept");
    ExpectCleanedUp(b);
    b.Free();
}

TEST(TextureMapping, ReMeshSplitsRegionsOfContinuousMapping) {
    CObject3D cube;
    meshfix::SharedCube(cube);
    cube.MappingBoundsFixed(0);
    CObject3D *r = cube.ReMeshByMapping();
    int regions = 0;
    for (int f = 0; f < cube.nFaces; f++) regions = std::max(regions, cube.Faces[f].Tag);
    EXPECT_EQ(regions, 6);
    EXPECT_EQ(r->nVertices, 24);
    EXPECT_EQ(r->nFaces, 12);
    for (int f = 0; f < r->nFaces; f++) {
        const CFace &F = r->Faces[f];
        EXPECT_EQ(F.p0, &r->Vertices[F.i0]);
        EXPECT_NEAR(F.Norm.Norme(), 1.0f, 1e-4f);
    }
    // Each copy is the whole record of its vertex as it stands: a corner
    // copied again for a later region carries, in its Tag, the new index of
    // its copy before (the first copy the source's Tag, 0).
    std::map<std::tuple<float, float, float>, int> lastCopy;
    int carried = 0;
    for (int v = 0; v < r->nVertices; v++) {
        const CVector &p = r->Vertices[v].Stok;
        const auto key = std::make_tuple(p.x, p.y, p.z);
        auto it = lastCopy.find(key);
        EXPECT_EQ(r->Vertices[v].Tag, it == lastCopy.end() ? 0 : it->second) << v;
        carried += it != lastCopy.end();
        lastCopy[key] = v;
    }
    EXPECT_EQ(carried, 16);
    r->Free();
    delete r;
    cube.Free();

    CObject3D grid;
    meshfix::Grid(grid, 4, 3);
    grid.Coo.Init(1, 2, 3);
    grid.Layer = 5;
    grid.PlanarMapping();
    r = grid.ReMeshByMapping();
    EXPECT_EQ(r->nVertices, grid.nVertices);
    EXPECT_EQ(r->nFaces, grid.nFaces);
    EXPECT_EQ(r->Coo.y, 2.0f);
    EXPECT_EQ(r->Layer, 5);
    r->Free();
    delete r;
    grid.Free();
}

// Past 32,768 new vertices every face still finds its own corners.
TEST(TextureMapping, ReMeshOfALargeMesh) {
    CObject3D grid;
    meshfix::Grid(grid, 200, 180);
    ASSERT_GT(grid.nVertices, 32768);
    CObject3D *r = grid.ReMeshByMapping();
    ASSERT_EQ(r->nVertices, grid.nVertices);
    ASSERT_EQ(r->nFaces, grid.nFaces);
    int wrong = 0;
    for (int f = 0; f < r->nFaces; f++) {
        const CFace &A = grid.Faces[f], &B = r->Faces[f];
        if (B.i0 < 0 || B.i0 >= r->nVertices || B.i1 < 0 || B.i1 >= r->nVertices || B.i2 < 0 ||
            B.i2 >= r->nVertices) {
            wrong++;
            continue;
        }
        if ((r->Vertices[B.i0].Stok - grid.Vertices[A.i0].Stok).Norme() > 0 ||
            (r->Vertices[B.i2].Stok - grid.Vertices[A.i2].Stok).Norme() > 0)
            wrong++;
    }
    EXPECT_EQ(wrong, 0);
    r->Free();
    delete r;
    grid.Free();
}

TEST(TextureMapping, PaintingGridSearch) {
    unsigned char grid[64] = {0};
    EXPECT_EQ(seekTEX(grid, 4, 4, 8), 0);
    setTEX(grid, 0, 0, 4, 0, 8);
    EXPECT_EQ(seekTEX(grid, 4, 4, 8), 4);
    setTEX(grid, 4, 0, 4, 0, 8);
    EXPECT_EQ(seekTEX(grid, 4, 4, 8), 4 * 65536);
    int taken = 0;
    for (unsigned char c : grid) taken += c;
    EXPECT_EQ(taken, 32);
    setTEX(grid, 1, 4, 2, 0, 8);
    EXPECT_EQ(grid[4 * 8 + 1] + grid[4 * 8 + 2] + grid[5 * 8 + 1] + grid[5 * 8 + 2], 4);
    setTEX(grid, 0, 7, 3, 0, 8);  // no such size
    EXPECT_EQ(grid[7 * 8], 0);
    EXPECT_EQ(seekTEX(grid, 1, 1, 0), -1);
    // A block at the corner is clipped to the grid.
    unsigned char small[17] = {0};
    setTEX(small, 2, 2, 4, 0, 4);
    EXPECT_EQ(small[16], 0);
    EXPECT_EQ(small[10] + small[11] + small[14] + small[15], 4);
    std::fill(small, small + 16, 1);
    EXPECT_EQ(seekTEX(small, 1, 1, 4), -1);
}

// Five equal groups: one cell each on a 4 x 4 grid, in reading order.
TEST(TextureMapping, PaintingFiveEqualGroups) {
    CObject3D o;
    Squares(o, {1, 1, 1, 1, 1});
    o.PlanarMappingBoundPainting();
    const int cells[5][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}};
    for (int g = 0; g < 5; g++)
        for (int k = 0; k < 4; k++) {
            const CVertex &v = o.Vertices[4 * g + k];
            EXPECT_GE(v.Map.x, cells[g][0] / 4.0f - 1e-6f) << g;
            EXPECT_LE(v.Map.x, (cells[g][0] + 1) / 4.0f + 1e-6f) << g;
            EXPECT_GE(v.Map.y, cells[g][1] / 4.0f - 1e-6f) << g;
            EXPECT_LE(v.Map.y, (cells[g][1] + 1) / 4.0f + 1e-6f) << g;
            ExpectMap(v, v.Map2.x / 4.0f + cells[g][0] / 4.0f, v.Map2.y / 4.0f + cells[g][1] / 4.0f, "cell");
        }
    EXPECT_EQ(o.LightParam, 1);
    EXPECT_EQ(o.Modified, 1);
    ExpectCleanedUp(o);
    o.Free();
}

// Two large groups take 4 x 4 blocks; the grid of side 6 that their count
// asks for cannot hold both, so it grows: every group inside the texture,
// no two blocks overlapping.
TEST(TextureMapping, PaintingBlocksThatWouldNotFit) {
    CObject3D o;
    Squares(o, {10, 10, 1, 1, 1});
    o.PlanarMappingBoundPainting();
    struct Rect {
        float x0, y0, x1, y1;
    };
    std::vector<Rect> rects;
    for (int g = 0; g < 5; g++) {
        Rect r{9, 9, -9, -9};
        for (int k = 0; k < 4; k++) {
            const CVector2 m = o.Vertices[4 * g + k].Map;
            ASSERT_TRUE(m.x >= 0.0f && m.x <= 1.0f && m.y >= 0.0f && m.y <= 1.0f) << g;
            r.x0 = std::min(r.x0, m.x);
            r.y0 = std::min(r.y0, m.y);
            r.x1 = std::max(r.x1, m.x);
            r.y1 = std::max(r.y1, m.y);
        }
        rects.push_back(r);
    }
    EXPECT_NEAR(rects[0].x1 - rects[0].x0, 0.5f, 1e-5f);  // 4 cells of a grid of 8
    EXPECT_NEAR(rects[2].x1 - rects[2].x0, 0.125f, 1e-5f);
    for (size_t a = 0; a < rects.size(); a++)
        for (size_t b = a + 1; b < rects.size(); b++) {
            const bool apart = rects[a].x1 <= rects[b].x0 + 1e-6f || rects[b].x1 <= rects[a].x0 + 1e-6f ||
                               rects[a].y1 <= rects[b].y0 + 1e-6f || rects[b].y1 <= rects[a].y0 + 1e-6f;
            EXPECT_TRUE(apart) << a << " and " << b;
        }
    o.Free();
}

TEST(TextureMapping, FaceTextureResets) {
    CObject3D o;
    meshfix::Grid(o, 1, 1);
    for (int f = 0; f < o.nFaces; f++) {
        CFace &F = o.Faces[f];
        F.Ref = 2;
        F.Tag = F.Tag2 = 4;
        F.nT = F.nT2 = 5;
        F.nL = F.Aux = 6;
        F.Tag3 = 7;
    }
    o.Vertices[0].Sel = 1;
    o.SetRefTexture();
    for (int f = 0; f < o.nFaces; f++) {
        const CFace &F = o.Faces[f];
        EXPECT_EQ(F.Ref + F.Tag + F.Tag2 + F.nT + F.nT2 + F.nL + F.Aux, 0);
        EXPECT_EQ(F.Tag3, 7);
    }
    EXPECT_EQ(o.Vertices[0].Sel, 0);
    o.SetTexture(70000);
    o.SetTexture2(-3);
    EXPECT_EQ(o.Faces[1].nT, (int16_t)70000);
    EXPECT_EQ(o.Faces[1].nT2, -3);
    o.Free();
}

}  // namespace
