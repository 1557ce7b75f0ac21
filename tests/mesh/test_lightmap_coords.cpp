// Lightmap coordinates: coplanar groups, their rectangles, Map2 and the
// returned entries; the outline builder against the edge table.
#include "mesh/edge_tables.h"
#include "mesh/region_rect.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

CVector At(const float *e, int item) { return V(e[3 * item], e[3 * item + 1], e[3 * item + 2]); }

int Groups(const CObject3D &o) {
    int g = 0;
    for (int f = 0; f < o.nFaces; f++) g = std::max(g, o.Faces[f].Tag);
    return g;
}

// Every vertex of group l, with the Map2 its group gave it, lies at
// O + s (C1 - O) + t (C2 - O). lastOnly: a vertex shared by groups is
// checked against the highest group that uses it.
void ExpectTexelsOnVertices(const CObject3D &o, const float *R, int width, bool lastOnly) {
    std::vector<int> last((size_t)o.nVertices, 0);
    for (int f = 0; f < o.nFaces; f++)
        for (int v : {o.Faces[f].i0, o.Faces[f].i1, o.Faces[f].i2})
            last[(size_t)v] = std::max(last[(size_t)v], o.Faces[f].Tag);
    for (int f = 0; f < o.nFaces; f++) {
        const int l = o.Faces[f].Tag;
        const float *e = R + (size_t)l * width;
        const CVector O = At(e, 0), A = At(e, 1) - O, B = At(e, 2) - O;
        for (int v : {o.Faces[f].i0, o.Faces[f].i1, o.Faces[f].i2}) {
            if (lastOnly && last[(size_t)v] != l) continue;
            const CVector2 m = o.Vertices[v].Map2;
            const CVector p = O + A * m.x + B * m.y, q = o.Vertices[v].Stok;
            EXPECT_NEAR((p - q).Norme(), 0.0f, 1e-4f) << "group " << l << " vertex " << v;
        }
    }
}

TEST(LightmapCoords, TriangleRectangleAlongAnEdge) {
    CObject3D o;
    meshfix::Triangle(o, V(0, 0, 0), V(2, 0, 0), V(0.5f, 0, 1));
    float *R = o.CalculateLightmapCoordinates(1);
    ASSERT_EQ(Groups(o), 1);
    const float *e = R + 18;
    EXPECT_NEAR(At(e, 3).y, 1.0f, 1e-5f);  // the group normal
    std::vector<float> s, t;
    for (int i = 0; i < 3; i++) {
        s.push_back(o.Vertices[i].Map2.x);
        t.push_back(o.Vertices[i].Map2.y);
    }
    std::sort(t.begin(), t.end());
    EXPECT_NEAR(t[0], 0.0f, 1e-6f);
    EXPECT_NEAR(t[1], 0.0f, 1e-6f);
    EXPECT_NEAR(t[2], 1.0f, 1e-6f);
    EXPECT_NEAR(*std::min_element(s.begin(), s.end()), 0.0f, 1e-6f);
    EXPECT_NEAR(*std::max_element(s.begin(), s.end()), 1.0f, 1e-6f);
    // The sides are perpendicular and the rectangle holds the triangle.
    EXPECT_NEAR((At(e, 1) - At(e, 0)) | (At(e, 2) - At(e, 0)), 0.0f, 1e-5f);
    ExpectTexelsOnVertices(o, R, 18, false);
    // The Map differences of the corners that chose the rectangle.
    const CVector2 m0 = o.Vertices[0].Map, m1 = o.Vertices[1].Map, m2 = o.Vertices[2].Map;
    const float dm[2] = {e[12], e[15]};
    for (float d : dm) {
        bool matches = false;
        for (const CVector2 &a : {m0, m1, m2})
            for (const CVector2 &b : {m0, m1, m2})
                if (std::fabs((a.x - b.x) - d) < 1e-6f) matches = true;
        EXPECT_TRUE(matches);
    }
    EXPECT_EQ(e[14], 0.0f);
    EXPECT_EQ(e[17], 0.0f);
    delete[] R;
    o.Free();
}

TEST(LightmapCoords, SquareCornersAndUnusedEntries) {
    CObject3D o;
    meshfix::Grid(o, 1, 1);
    float *R = o.CalculateLightmapCoordinates(1);
    ASSERT_EQ(Groups(o), 1);
    std::set<std::pair<int, int>> corners;
    for (int i = 0; i < 4; i++) {
        const CVector2 m = o.Vertices[i].Map2;
        corners.insert({(int)std::lround(m.x), (int)std::lround(m.y)});
        EXPECT_NEAR(m.x, std::round(m.x), 1e-6f);
        EXPECT_NEAR(m.y, std::round(m.y), 1e-6f);
    }
    EXPECT_EQ(corners.size(), 4u);
    const float *e = R + 18;
    EXPECT_NEAR((At(e, 1) - At(e, 0)).Norme(), 1.0f, 1e-5f);
    EXPECT_NEAR((At(e, 2) - At(e, 0)).Norme(), 1.0f, 1e-5f);
    ExpectTexelsOnVertices(o, R, 18, false);
    for (int k = 0; k < 18; k++) {
        EXPECT_EQ(R[k], 0.0f);       // entry 0
        EXPECT_EQ(R[36 + k], 0.0f);  // entry G + 1
    }
    EXPECT_EQ(o.Vertices[0].Sel, 1);  // the last group's vertices stay marked
    delete[] R;
    o.Free();
}

TEST(LightmapCoords, SplitCubeSixUnitSquares) {
    CObject3D o;
    meshfix::SplitCube(o);
    float *R = o.CalculateLightmapCoordinates(1);
    ASSERT_EQ(Groups(o), 6);
    std::set<std::pair<int, int>> normals;
    for (int l = 1; l <= 6; l++) {
        const float *e = R + 18 * l;
        const CVector O = At(e, 0), A = At(e, 1) - O, B = At(e, 2) - O, N = At(e, 3);
        EXPECT_NEAR(A.Norme(), 1.0f, 1e-5f);
        EXPECT_NEAR(B.Norme(), 1.0f, 1e-5f);
        EXPECT_NEAR(A | B, 0.0f, 1e-5f);
        EXPECT_NEAR(A | N, 0.0f, 1e-5f);
        // The side's normal points out of the cube, through the side's centre.
        EXPECT_GT(N | (O + (A + B) * 0.5f), 0.4f);
    }
    for (int i = 0; i < o.nVertices; i++) {
        const CVector2 m = o.Vertices[i].Map2;
        EXPECT_NEAR(m.x, std::round(m.x), 1e-5f);
        EXPECT_NEAR(m.y, std::round(m.y), 1e-5f);
    }
    ExpectTexelsOnVertices(o, R, 18, false);
    delete[] R;
    o.Free();
}

TEST(LightmapCoords, SharedCubeCornersKeepTheLastGroup) {
    CObject3D o;
    meshfix::SharedCube(o);
    float *R = o.CalculateLightmapCoordinates(1);
    ASSERT_EQ(Groups(o), 6);
    ExpectTexelsOnVertices(o, R, 18, true);
    delete[] R;
    o.Free();
}

// The rectangle of an L follows the hull edge of largest edge length plus
// distance to the next outline point: the 2 x 2 square, notch inside.
TEST(LightmapCoords, LShapeNotchInsideTheRectangle) {
    CObject3D o;
    meshfix::LShape(o);
    float *R = o.CalculateLightmapCoordinates(1);
    ASSERT_EQ(Groups(o), 1);
    const float *e = R + 18;
    const CVector O = At(e, 0), A = At(e, 1) - O, B = At(e, 2) - O;
    EXPECT_NEAR(A.Norme(), 2.0f, 1e-5f);
    EXPECT_NEAR(B.Norme(), 2.0f, 1e-5f);
    EXPECT_NEAR(f_abs(A.x) + f_abs(A.z), 2.0f, 1e-5f);  // along x or z
    const CVector notch = V(1.5f, 0, 1.5f) - O;
    const float s = (notch | A) / (A | A), t = (notch | B) / (B | B);
    EXPECT_GT(s, 0.0f);
    EXPECT_LT(s, 1.0f);
    EXPECT_GT(t, 0.0f);
    EXPECT_LT(t, 1.0f);
    ExpectTexelsOnVertices(o, R, 18, false);
    delete[] R;
    o.Free();
}

TEST(LightmapCoords, FlagZeroInsetsToTexelCentres) {
    CObject3D o;
    meshfix::Grid(o, 2, 2);
    const int saved = SIZE_LIGHTMAPS;
    SetLightMapSize(16);
    float *R = o.CalculateLightmapCoordinates();
    float lo = 1.0f, hi = 0.0f;
    for (int i = 0; i < o.nVertices; i++) {
        lo = std::min({lo, o.Vertices[i].Map2.x, o.Vertices[i].Map2.y});
        hi = std::max({hi, o.Vertices[i].Map2.x, o.Vertices[i].Map2.y});
    }
    EXPECT_NEAR(lo, 0.03125f, 1e-6f);
    EXPECT_NEAR(hi, 0.96875f, 1e-6f);
    // 12-float entries: G + 2 of them, the last one zero.
    ASSERT_EQ(Groups(o), 1);
    EXPECT_NEAR(At(R + 12, 3).y, 1.0f, 1e-5f);
    for (int k = 0; k < 12; k++) EXPECT_EQ(R[24 + k], 0.0f);
    delete[] R;
    SetLightMapSize(saved);
    o.Free();
}

TEST(LightmapCoords, EmptyAndDegenerateGroups) {
    CObject3D empty;
    float *R = empty.CalculateLightmapCoordinates(1);
    for (int k = 0; k < 36; k++) EXPECT_EQ(R[k], 0.0f);
    delete[] R;

    // A triangle of collinear corners beside a good square: the collinear
    // group gets no rectangle (a zeroed entry) and keeps its Map2.
    CObject3D o;
    meshfix::Begin(o, 7, 3);
    meshfix::Vertex(o, 0, 0, 0, 0);
    meshfix::Vertex(o, 1, 1, 0, 0);
    meshfix::Vertex(o, 2, 1, 0, 1);
    meshfix::Vertex(o, 3, 0, 0, 1);
    meshfix::Vertex(o, 4, 5, 1, 0);
    meshfix::Vertex(o, 5, 6, 1, 0);
    meshfix::Vertex(o, 6, 7, 1, 0);
    meshfix::Quad(o, 0, 0, 1, 2, 3);
    o.Faces[2].Init(4, 5, 6);
    for (int i = 4; i < 7; i++) o.Vertices[i].Map2.Init(0.25f, 0.75f);
    meshfix::End(o);
    R = o.CalculateLightmapCoordinates(1);
    ASSERT_EQ(Groups(o), 2);
    for (int k = 0; k < 18; k++) EXPECT_EQ(R[36 + k], 0.0f);
    for (int i = 0; i < 7; i++) {
        EXPECT_TRUE(std::isfinite(o.Vertices[i].Map2.x) && std::isfinite(o.Vertices[i].Map2.y));
    }
    EXPECT_EQ(o.Vertices[5].Map2.x, 0.25f);
    delete[] R;
    o.Free();
}

// A square far from the origin: the coordinates are those of the same
// square at the origin.
TEST(LightmapCoords, FarSquareMapsLikeANearOne) {
    CObject3D near, far;
    meshfix::Grid(near, 3, 2);
    meshfix::Grid(far, 3, 2, 0.0f);
    for (int i = 0; i < far.nVertices; i++) far.Vertices[i].Stok += V(20000.0f, 3000.0f, -15000.0f);
    far.CalculateNormals(-1);
    float *a = near.CalculateLightmapCoordinates(1);
    float *b = far.CalculateLightmapCoordinates(1);
    for (int i = 0; i < near.nVertices; i++) {
        EXPECT_NEAR(near.Vertices[i].Map2.x, far.Vertices[i].Map2.x, 1e-3f) << i;
        EXPECT_NEAR(near.Vertices[i].Map2.y, far.Vertices[i].Map2.y, 1e-3f) << i;
    }
    delete[] a;
    delete[] b;
    near.Free();
    far.Free();
}

// The hull test takes SMALLF whatever the coordinates: turned grids moved
// far from the origin get the rectangle of the edge that the hull rule
// with SMALLF picks (the first of the largest |Pb - Pa| + |Pc - Pa|), its U
// along Pa - Pc.
TEST(LightmapCoords, HullEdgeByTheToleranceAnywhere) {
    int cases = 0;
    for (int n : {6, 40})
        for (float off : {0.0f, 10.0f, 517.3f, 3000.0f, 20000.0f})
            for (float step : {1.0f, 0.37f}) {
                SCOPED_TRACE(testing::Message() << n << " squares of " << step << " at " << off);
                CObject3D o;
                meshfix::Grid(o, n, n);
                CMatrix M;
                M.Id();
                M.RotationDegre(17.0f, 31.0f, 5.0f);
                M.Translation(off, off * 0.3f, off * 0.7f);
                for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Stok = (o.Vertices[i].Stok * step) * M;
                o.CalculateNormals(-1);
                float *R = o.CalculateLightmapCoordinates(1);
                ASSERT_EQ(Groups(o), 1);
                // The group's normal (the last face of length above 0.5) and
                // its outline by the edge table.
                CVector N = o.Faces[0].Norm;
                for (int f = 0; f < o.nFaces; f++)
                    if (o.Faces[f].Norm.Norme() > 0.5f) N = o.Faces[f].Norm;
                EdgeListD table;
                table.Init(3 * o.nFaces + 3);
                for (int f = 0; f < o.nFaces; f++) {
                    table.AddEdge(o.Faces[f].i0, o.Faces[f].i1);
                    table.AddEdge(o.Faces[f].i1, o.Faces[f].i2);
                    table.AddEdge(o.Faces[f].i2, o.Faces[f].i0);
                }
                auto P = [&](int v) { return o.Vertices[v].Stok; };
                float best = 0.0f;
                CVector U = V(0, 0, 0);
                for (int e = 0; e < table.nList; e++) {
                    const int a = table.List[e].a, c = table.List[e].b;
                    int b = -1;
                    for (int k = 0; k < table.nList && b < 0; k++)
                        if (k != e && table.List[k].a == c) b = table.List[k].b;
                    if (b < 0) continue;
                    CVector nrm = N ^ (P(c) - P(a));
                    nrm.Normalise();
                    bool hull = true;
                    for (int k = 0; k < table.nList && hull; k++)
                        for (int v : {table.List[k].a, table.List[k].b})
                            if (v != a && v != b && v != c && (nrm | (P(v) - P(a))) > SMALLF) hull = false;
                    if (!hull) continue;
                    const float S = (P(b) - P(a)).Norme() + (P(c) - P(a)).Norme();
                    if (S > best) {
                        best = S;
                        U = P(a) - P(c);
                        U.Normalise();
                    }
                }
                table.Free();
                ASSERT_GT(best, 0.0f);
                CVector got = At(R + 18, 1) - At(R + 18, 0);
                got.Normalise();
                EXPECT_GT(got | U, 0.999f);
                cases++;
                delete[] R;
                o.Free();
            }
    EXPECT_EQ(cases, 20);
}

// The linear outline builder gives the edge table's list, in order, also
// with repeated and non-manifold edges.
TEST(LightmapCoords, OutlineMatchesTheEdgeTable) {
    std::mt19937 rng(7);
    CObject3D o;
    meshfix::SquareWithHole(o);
    for (int round = 0; round < 20; round++) {
        std::vector<int> faces;
        for (int f = 0; f < o.nFaces; f++)
            if (round == 0 || rng() % 3 != 0) faces.push_back(f);
        if (round % 4 == 3 && !faces.empty()) faces.push_back(faces[0]);  // a face twice
        EdgeListD table;
        table.Init(3 * (int)faces.size() + 3);
        for (int f : faces) {
            table.AddEdge(o.Faces[f].i0, o.Faces[f].i1);
            table.AddEdge(o.Faces[f].i1, o.Faces[f].i2);
            table.AddEdge(o.Faces[f].i2, o.Faces[f].i0);
        }
        const std::vector<EdgeListDElement> mine = RegionOutline(&o, faces);
        ASSERT_EQ((int)mine.size(), table.nList) << "round " << round;
        for (int i = 0; i < table.nList; i++) {
            EXPECT_EQ(mine[(size_t)i].a, table.List[i].a);
            EXPECT_EQ(mine[(size_t)i].b, table.List[i].b);
        }
        table.Free();
    }
    o.Free();
}

}  // namespace
