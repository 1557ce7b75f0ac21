// Vertex welding: the cases of each weld, and the grid search against the
// reference form (every earlier representative tried) on random meshes
// whose vertices lie around the tolerances.
#include "mesh/welding.h"

#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

// Two triangles of the unit square stored with six vertices of their own.
void SplitSquare(CObject3D &o) {
    meshfix::Begin(o, 6, 2);
    // Entries 3 and 4 repeat 0 and 2, the ends of the shared diagonal, so a full weld leaves 6 - 2
    // = 4 vertices. The second number of each pair becomes z, so the square lies in the plane y =
    // 0.
    const float p[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 6; i++) meshfix::Vertex(o, i, p[i][0], 0, p[i][1]);
    o.Faces[0].Init(0, 1, 2);
    o.Faces[1].Init(3, 4, 5);
    meshfix::End(o);
}

// Unscoped, so failure messages stream it as a number: 0 for LINEAR up to 4 for CONNERIE.
enum Which { LINEAR, NTLV, SIMPLE, SIMPLE_M, CONNERIE };

// Runs one weld on o and hands back a new mesh that the caller must Release. o is not const
// because the welds write Sel and Index (and the linear one Tag) into its vertices. a is dropped
// for CONNERIE, which takes no tolerance, and b reaches only SIMPLE_M.
CObject3D *Weld(CObject3D &o, Which w, float a = 1.0f, float b = 0.01f) {
    switch (w) {
    case LINEAR: return o.ConvertLinear(a);
    case NTLV: return o.ConvertLinearNTLV(a);
    case SIMPLE: return o.ConvertLinearSimple(a);
    case SIMPLE_M: return o.ConvertLinearSimple_m(a, b);
    case CONNERIE: return ConvertConnerie(&o);
    }
    // Reached only by a value outside the enum, since each case above returns.
    return nullptr;
}

TEST(Welding, SharedEdgeOfTwoTrianglesWeldsToFourVertices) {
    for (Which w : {LINEAR, NTLV, SIMPLE, SIMPLE_M, CONNERIE}) {
        CObject3D o;
        SplitSquare(o);
        CObject3D *r = Weld(o, w);
        EXPECT_EQ(r->nVertices, 4) << w;
        // ASSERT rather than EXPECT, because the lines below index Faces[1] and would read past a
        // shorter array.
        ASSERT_EQ(r->nFaces, 2) << w;
        // Faces keep their corner order, pointing at the welded vertices.
        EXPECT_EQ(r->Faces[0].i0, 0);
        EXPECT_EQ(r->Faces[0].i1, 1);
        EXPECT_EQ(r->Faces[0].i2, 2);
        // Input face (3, 4, 5) becomes (0, 2, 3): vertex 3 is represented by 0, vertex 4 by 2, and
        // vertex 5 is the fourth one kept, so it gets index 3.
        EXPECT_EQ(r->Faces[1].i0, 0);
        EXPECT_EQ(r->Faces[1].i1, 2);
        EXPECT_EQ(r->Faces[1].i2, 3);
        for (int f = 0; f < 2; f++) {
            // A face holds its corners both as indices and as pointers. The pointers must lead
            // into the result's own vertex array, not the input's, which is freed separately.
            EXPECT_EQ(r->Faces[f].p1, &r->Vertices[r->Faces[f].i1]);
            EXPECT_EQ(r->Faces[f].f01, -2);
            EXPECT_NEAR(r->Faces[f].Norm.y, 1.0f, 1e-5f);
        }
        // The input keeps its geometry; its flags mark the representatives
        // and their Index the result index.
        EXPECT_EQ(o.nVertices, 6);
        // 1 marks the first vertex at each place (0, 1, 2 and 5); the repeats 3 and 4 get 0.
        const int sel[6] = {1, 1, 1, 0, 0, 1};
        for (int i = 0; i < 6; i++) EXPECT_EQ(o.Vertices[i].Sel, sel[i]) << w << " " << i;
        EXPECT_EQ(o.Vertices[5].Index, 3);
        Release(r);
        o.Free();
    }
}

TEST(Welding, TextureSeamStaysApartUnlessWeldedByPositionAlone) {
    const struct {
        Which w;
        // Count expected after the weld: 6 when the texture coordinates hold both pairs apart, 4
        // when position alone decides.
        int vertices;
    } cases[] = {{LINEAR, 6}, {NTLV, 6}, {SIMPLE, 4}, {SIMPLE_M, 6}, {CONNERIE, 6}};
    for (const auto &c : cases) {
        CObject3D o;
        SplitSquare(o);
        o.Vertices[3].Map.Init(0.5f, 0.0f);  // same place, other texture coordinates
        o.Vertices[4].Map.Init(0.5f, 0.5f);
        CObject3D *r = Weld(o, c.w);
        EXPECT_EQ(r->nVertices, c.vertices) << c.w;
        EXPECT_EQ(r->nFaces, 2) << c.w;
        Release(r);
        o.Free();
    }
    // Lightmap coordinates part the linear welds the same way.
    CObject3D o;
    SplitSquare(o);
    // Only vertex 3 is changed, so 4 still welds with 2 and the count falls by one, to 5.
    o.Vertices[3].Map2.Init(0.2f, 0.0f);
    CObject3D *r = o.ConvertLinear(1.0f);
    EXPECT_EQ(r->nVertices, 5);
    Release(r);
    o.Free();
}

TEST(Welding, LinearKeepsTagsAndCellsApart) {
    // Faces of different tags: their shared corners stay apart.
    CObject3D o;
    SplitSquare(o);
    o.Faces[1].Tag = 3;
    CObject3D *r = o.ConvertLinear(1.0f);
    // The weld gives each vertex the tag of its face, so 3 and 4 carry tag 3 while 0 and 2 carry
    // 0, and neither pair may join.
    EXPECT_EQ(r->nVertices, 6);
    EXPECT_EQ(o.Vertices[4].Tag, 3);
    EXPECT_EQ(o.Vertices[0].Tag, 0);
    Release(r);
    // Tags agreeing in their low 16 bits weld.
    o.Faces[0].Tag = 0x10003;
    // 0x10003 and 3 both leave 3 in the low 16 bits, so the pairs join again. The input still
    // holds the vertex tags of the run before, so this also needs the weld to set them afresh.
    r = o.ConvertLinear(1.0f);
    EXPECT_EQ(r->nVertices, 4);
    Release(r);
    o.Free();

    // Radius 4 gives cells of 1/64 = 0.015625: x = 0.0155 and 0.0157 are
    // 0.0002 apart (within the tolerance) but in cells 256 + 0 and 256 + 1.
    // Simple welds them; the linear weld keeps them.
    CObject3D c;
    meshfix::Begin(c, 7, 2);
    meshfix::Vertex(c, 0, 0.0155f, 0, 0);
    meshfix::Vertex(c, 1, 0.5f, 0, 0);
    meshfix::Vertex(c, 2, 0.5f, 0, 0.5f);
    meshfix::Vertex(c, 3, 0.0157f, 0, 0);
    meshfix::Vertex(c, 4, 0.5f, 0, -0.5f);
    meshfix::Vertex(c, 5, -0.5f, 0, -0.5f);
    // No face uses vertex 6. It is there to bring the radius to 4, and the counts expected below
    // include it.
    meshfix::Vertex(c, 6, 4.0f, 0, 0);
    // Equal texture coordinates everywhere, so that only the cell can keep vertices 0 and 3 apart.
    for (int i = 0; i < 7; i++) c.Vertices[i].Map.Init(0, 0);
    c.Faces[0].Init(0, 1, 2);
    c.Faces[1].Init(3, 4, 5);
    meshfix::End(c);
    // 0.0155 x 64 = 0.992 and 0.0157 x 64 = 1.005, so the pair falls on the two sides of a cell
    // border.
    r = c.ConvertLinear(1.0f);
    EXPECT_EQ(r->nVertices, 7);
    EXPECT_NE(c.Vertices[0].Index, c.Vertices[3].Index);
    Release(r);
    // Factor 100 makes the tolerance 1e-5 x 100 = 0.001, above the gap of 0.0002; factor 1 would
    // give 1e-5 and keep the pair apart here too.
    r = c.ConvertLinearSimple(100.0f);
    EXPECT_EQ(r->nVertices, 6);
    Release(r);
    // Moved into one cell, the pair welds.
    c.Vertices[3].Stok.x = 0.0153f;
    // 0.0153 and 0.0155 both lie below 0.015625, and the gap is still 0.0002, so only the cell has
    // changed since the linear weld above.
    r = c.ConvertLinear(1.0f);
    EXPECT_EQ(r->nVertices, 6);
    Release(r);
    c.Free();
}

TEST(Welding, TolerancesAreStrict) {
    // ConvertLinear compares squared distances with SMALLF x factor
    // (distances below sqrt(1e-5) = 0.00316); the others distances with
    // SMALLF x factor itself.
    const struct {
        Which w;
        float factor, offset;
        // Vertices 2 and 4 coincide in each row, so 4 means that the shifted pair welds too and 5
        // that it does not. For LINEAR, 0.0030 squared is 9e-6, under 1e-5, while 0.0033 squared
        // is 1.09e-5. The SIMPLE_M rows lie around 0.01, its a taken directly as a distance, and
        // the CONNERIE rows around a fixed 0.0001. With a factor of 0 even coincident vertices
        // stay apart, since 0 < 0 is false, hence 6.
        int vertices;
    } cases[] = {
        {LINEAR, 1.0f, 0.0030f, 4},   {LINEAR, 1.0f, 0.0033f, 5},    {SIMPLE, 1.0f, 0.9e-5f, 4},
        {SIMPLE, 1.0f, 1.2e-5f, 5},   {NTLV, 1.0f, 0.9e-5f, 4},      {NTLV, 1.0f, 1.2e-5f, 5},
        {SIMPLE_M, 0.01f, 0.009f, 4}, {SIMPLE_M, 0.01f, 0.011f, 5},  {CONNERIE, 0, 0.00009f, 4},
        {CONNERIE, 0, 0.00011f, 5},   {LINEAR, 0.0f, 0.0f, 6},       {SIMPLE, 0.0f, 0.0f, 6},
        {SIMPLE_M, 0.0f, 0.0f, 6},    {LINEAR, -1.0f, 0.0f, 6},
    };
    for (const auto &c : cases) {
        CObject3D o;
        SplitSquare(o);
        // The shift is at right angles to the square, so the distance between vertices 3 and 0 is
        // the offset itself.
        o.Vertices[3].Stok.y += c.offset;  // vertex 3 against vertex 0
        CObject3D *r = Weld(o, c.w, c.factor, 1.0f);
        EXPECT_EQ(r->nVertices, c.vertices) << c.w << " " << c.offset;
        Release(r);
        o.Free();
    }
}

TEST(Welding, CollapsedFacesDroppedExceptByFixedWeld) {
    // A sliver whose corners 0 and 1 coincide.
    CObject3D o;
    meshfix::Begin(o, 4, 2);
    meshfix::Vertex(o, 0, 0, 0, 0);
    meshfix::Vertex(o, 1, 0, 0, 0);
    meshfix::Vertex(o, 2, 1, 0, 1);
    meshfix::Vertex(o, 3, 1, 0, 0);
    o.Faces[0].Init(0, 1, 2);
    o.Faces[1].Init(0, 3, 2);
    // Vertices 0 and 2 belong to both faces; equal tags keep the linear weld from depending on
    // which face's tag they take.
    o.Faces[0].Tag = o.Faces[1].Tag = 0;
    meshfix::End(o);
    for (Which w : {LINEAR, NTLV, SIMPLE, SIMPLE_M}) {
        CObject3D *r = Weld(o, w);
        EXPECT_EQ(r->nVertices, 3) << w;
        ASSERT_EQ(r->nFaces, 1) << w;
        // The kept vertices 0, 2, 3 become 0, 1, 2, so input face (0, 3, 2) reads (0, 2, 1). A
        // corner i1 of 2 therefore shows that the sliver went and the good face moved into slot 0.
        EXPECT_EQ(r->Faces[0].i1, 2);
        Release(r);
    }
    // Values other than zero, so that the zeros expected below show the fixed weld does not carry
    // them over.
    o.Faces[0].nL = 7;
    o.Faces[0].Tag = 5;
    o.Faces[0].MapCorner[1].Init(0.5f, 0.5f);
    CObject3D *r = ConvertConnerie(&o);
    EXPECT_EQ(r->nVertices, 3);
    ASSERT_EQ(r->nFaces, 2);
    EXPECT_EQ(r->Faces[0].i0, r->Faces[0].i1);
    EXPECT_EQ(r->Faces[0].Tag, 0);
    EXPECT_EQ(r->Faces[0].nL, 0);
    EXPECT_EQ(r->Faces[0].MapCorner[1].x, 0.0f);
    Release(r);
    o.Free();
}

TEST(Welding, FactorZeroCopiesMinusDegenerateFaces) {
    CObject3D o;
    meshfix::Grid(o, 2, 2);
    // With factor 0 no vertices join, so this face must be dropped for its repeated index alone.
    o.Faces[3].Init(4, 4, 5);  // already degenerate
    o.Faces[2].MapCorner[0].Init(0.25f, 0.75f);
    CObject3D *r = o.ConvertLinear(0.0f);
    EXPECT_EQ(r->nVertices, o.nVertices);
    EXPECT_EQ(r->nFaces, o.nFaces - 1);
    for (int i = 0; i < o.nVertices; i++) EXPECT_EQ(r->Vertices[i].Stok.x, o.Vertices[i].Stok.x);
    // Dropping face 3 moves only the faces after it, so index 2 means the same face in input and
    // result.
    EXPECT_EQ(r->Faces[2].MapCorner[0].y, 0.75f);  // kept by the linear weld ...
    Release(r);
    r = o.ConvertLinearSimple(0.0f);
    EXPECT_EQ(r->nVertices, o.nVertices);
    EXPECT_EQ(r->nFaces, o.nFaces - 1);
    EXPECT_EQ(r->Faces[2].MapCorner[0].y, 0.0f);  // ... cleared by the others
    Release(r);
    o.Free();
}

TEST(Welding, SimpleKeepsMorphKeysWithKeyZeroAsRest) {
    CObject3D o;
    SplitSquare(o);
    o.nKeys = 3;
    const char names[] = "a\0bb\0ccc";
    // Three names packed end to end: sizeof gives 9 bytes with the inner and final zeros, where
    // strlen would stop after 1. The third name starts at offset 1 + 1 + 2 + 1 = 5, which is where
    // the result is read below.
    o.Text = (char *)malloc(sizeof names);
    memcpy(o.Text, names, sizeof names);
    o.TextSize = sizeof names;
    for (int k = 0; k < 3; k++) {
        o.VerticesKeys[k] = new CShortVertex[6];
        for (int i = 0; i < 6; i++) {
            o.VerticesKeys[k][i].Stok = o.Vertices[i].Stok;
            o.VerticesKeys[k][i].Stok.y = (float)k * o.Vertices[i].Stok.x;  // key k tilts about z
            // The upright normal is right only for key 0. Keys 1 and 2 are tilted, so a weld that
            // merely copied these normals would fail the check on key 2.
            o.VerticesKeys[k][i].Norm.Init(0, 1, 0);
        }
    }
    for (Which w : {SIMPLE, SIMPLE_M}) {
        CObject3D *r = Weld(o, w);
        ASSERT_EQ(r->nVertices, 4);
        ASSERT_EQ(r->nKeys, 3);
        for (int k = 0; k < 3; k++) ASSERT_NE(r->VerticesKeys[k], nullptr);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(r->Vertices[i].Stok.y, r->VerticesKeys[0][i].Stok.y);
            // Exact comparison is sound here: x is 0 or 1, so doubling it does not round.
            EXPECT_EQ(r->VerticesKeys[2][i].Stok.y, 2.0f * r->VerticesKeys[2][i].Stok.x);
        }
        // Key 2 leans: its normals follow its own positions.
        const CVector n2 = r->VerticesKeys[2][1].Norm;
        // The plane y = 2x has the normal (-2, 1, 0) / sqrt(5), about (-0.894, 0.447, 0).
        EXPECT_NEAR(n2.x, -2.0f / std::sqrt(5.0f), 1e-3f);
        EXPECT_NEAR(n2.y, 1.0f / std::sqrt(5.0f), 1e-3f);
        EXPECT_NEAR(r->VerticesKeys[0][1].Norm.y, 1.0f, 1e-4f);
        ASSERT_NE(r->Text, nullptr);
        EXPECT_EQ(std::string(r->Text + 5), "ccc");
        Release(r);
    }
    CObject3D *r = o.ConvertLinear(1.0f);  // the linear weld drops the keys
    EXPECT_EQ(r->nKeys, 0);
    EXPECT_EQ(r->VerticesKeys[0], nullptr);
    Release(r);
    o.Free();
}

TEST(Welding, SettingsCarriedAndNames) {
    CObject3D o;
    SplitSquare(o);
    o.Coo.Init(1, 2, 3);
    o.Rot.Init(10, 20, 30);
    o.Layer = 4;
    o.Env = 2;
    o.Reflect = 5;
    o.nRef = 6;
    o.nPlanes = 2;
    o.Planes[1].Init(0, 1, 0, -2);
    o.Lights[3] = 9;
    o.EnvMapping = 1;
    o.Group = 3;
    strcpy(o.Name, "door");
    for (Which w : {LINEAR, NTLV, SIMPLE, SIMPLE_M, CONNERIE}) {
        CObject3D *r = Weld(o, w);
        EXPECT_EQ(r->Coo.z, 3.0f);
        EXPECT_EQ(r->Rot.y, 20.0f);
        EXPECT_EQ(r->Layer, w == CONNERIE ? 0 : 4) << w;
        EXPECT_EQ(r->Env, 2);
        EXPECT_EQ(r->Reflect, 5);
        EXPECT_EQ(r->nRef, 6);
        EXPECT_EQ(r->nPlanes, 2);
        EXPECT_EQ(r->Planes[1].d, -2.0f);
        EXPECT_EQ(r->Lights[3], 9);
        EXPECT_EQ(r->Group, 0) << w;  // no weld carries the scene group
        // The name and EnvMapping go together: these three welds carry both, while NTLV and
        // CONNERIE leave an empty name and 0.
        const bool named = w == LINEAR || w == SIMPLE || w == SIMPLE_M;
        EXPECT_EQ(std::string(r->Name), named ? "door" : "") << w;
        EXPECT_EQ(r->EnvMapping, named ? 1 : 0) << w;
        Release(r);
    }
    memset(o.Name, 'n', sizeof o.Name);  // 128 characters, no end
    CObject3D *r = o.ConvertLinear(1.0f);
    // A name with no terminator inside its array is replaced as a whole, not cut short.
    EXPECT_EQ(std::string(r->Name), "OBJ");
    Release(r);
    o.Free();
}

TEST(Welding, EmptyAndDegenerateInputs) {
    CObject3D e;
    e.Init(0, 0);
    e.Layer = 7;
    for (Which w : {LINEAR, NTLV, SIMPLE, SIMPLE_M, CONNERIE}) {
        // An empty mesh still yields a result object, with its settings carried, and not a null
        // pointer.
        CObject3D *r = Weld(e, w);
        EXPECT_EQ(r->nVertices, 0);
        EXPECT_EQ(r->nFaces, 0);
        EXPECT_EQ(r->Layer, w == CONNERIE ? 0 : 7);
        Release(r);
    }
    e.Free();

    // Every vertex at the origin: radius 0, one cell code (0).
    CObject3D z;
    meshfix::Begin(z, 6, 2);
    z.Faces[0].Init(0, 1, 2);
    z.Faces[1].Init(3, 4, 5);
    z.SetFaces();
    CObject3D *r = z.ConvertLinear(1.0f);
    EXPECT_EQ(r->nVertices, 1);
    // All corners weld to vertex 0, so both faces collapse and are dropped.
    EXPECT_EQ(r->nFaces, 0);
    for (int i = 0; i < 6; i++) EXPECT_EQ(z.Vertices[i].Index, 0);
    Release(r);

    // Positions that are not numbers or infinite weld with nothing.
    z.Vertices[1].Stok.x = std::numeric_limits<float>::quiet_NaN();
    z.Vertices[2].Stok.y = std::numeric_limits<float>::infinity();
    z.Vertices[4].Stok.y = std::numeric_limits<float>::infinity();
    // Finite, but its square overflows a float to infinity, which is under no tolerance.
    z.Vertices[5].Stok.z = 3.0e38f;
    for (Which w : {LINEAR, NTLV, SIMPLE, SIMPLE_M, CONNERIE}) {
        r = Weld(z, w);
        // Only 0 and 3 are still at the origin, and they join: 6 - 1 = 5. Vertices 2 and 4 hold
        // the same infinity, yet their difference is not a number, and a comparison with that is
        // false.
        EXPECT_EQ(r->nVertices, 5) << w;
        Release(r);
    }
    z.Free();
}

TEST(Welding, FixedWeldSizedToItsInput) {
    // More than 50,000 vertices and faces: the result holds them all.
    const int n = 60000;
    CObject3D o;
    meshfix::Begin(o, 3 * n, n);
    for (int f = 0; f < n; f++) {
        // Cells fill rows of 300, and 60000 / 300 gives 200 rows, so x runs from 0 to 299 and z
        // from 0 to 199 before the + 1 of the corners.
        const float x = (float)(f % 300), z = (float)(f / 300);
        meshfix::Vertex(o, 3 * f, x, 0, z);
        meshfix::Vertex(o, 3 * f + 1, x + 1, 0, z);
        meshfix::Vertex(o, 3 * f + 2, x + 1, 0, z + 1);
        o.Faces[f].Init(3 * f, 3 * f + 1, 3 * f + 2);
    }
    o.SetFaces();
    CObject3D *r = ConvertConnerie(&o);
    EXPECT_EQ(r->nFaces, n);
    // 301 x 201 - 1 = 60500. The corner (0, 200) is missed because z + 1 is only ever paired with
    // x + 1, which is at least 1.
    EXPECT_EQ(r->nVertices, 301 * 201 - 1);  // the square corners, but (0, 200)
    Release(r);
    o.Free();
}

// A random mesh whose vertices gather in clusters, spread around the
// position tolerance; texture coordinates spread around theirs; a few tags
// and lightmap numbers.
void RandomMesh(CObject3D &o, std::mt19937 &rng, int nv, float reach, float mapReach) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), spread(0.0f, 2.0f);
    std::uniform_int_distribution<int> pick(0, nv - 1), few(0, 2);
    meshfix::Begin(o, nv, nv);
    // About four vertices to a cluster; the + 1 keeps the list from being empty for a small nv,
    // which the index range below relies on.
    std::vector<CVector> centres((size_t)(nv / 4 + 1));
    for (CVector &c : centres) c = V(unit(rng) * 3.0f, unit(rng) * 3.0f, unit(rng) * 3.0f);
    std::uniform_int_distribution<int> cluster(0, (int)centres.size() - 1);
    for (int i = 0; i < nv; i++) {
        CVector d = V(unit(rng), unit(rng), unit(rng));
        d.Normalise();
        CVertex &v = o.Vertices[i];
        // The distance from the centre runs from 0 to 1.4 x reach, so two vertices of a cluster
        // may be up to 2.8 x reach apart: some pairs fall inside the tolerance and some outside.
        v.Stok = centres[(size_t)cluster(rng)] + d * (reach * spread(rng) * 0.7f);
        if (few(rng) == 0) v.Stok.x = std::trunc(v.Stok.x * 8.0f) / 8.0f;  // on cell borders
        v.Map.Init(unit(rng) * mapReach, unit(rng) * mapReach);
        v.Map2.Init(few(rng) == 0 ? mapReach : 0.0f, 0.0f);
    }
    for (int f = 0; f < nv; f++) {
        // Corners are drawn independently, so a face may name a vertex twice and some vertices may
        // have no face; both welds must treat these cases alike.
        o.Faces[f].Init(pick(rng), pick(rng), pick(rng));
        o.Faces[f].Tag = few(rng);
        o.Faces[f].nL = few(rng);
    }
    o.SetFaces();
}

// Returns void because the ASSERT macros need it. A failed one leaves only this function, and the
// calling test goes on with its next line.
void ExpectSame(const CObject3D *a, const CObject3D *b, const char *what) {
    ASSERT_EQ(a->nVertices, b->nVertices) << what;
    ASSERT_EQ(a->nFaces, b->nFaces) << what;
    for (int i = 0; i < a->nVertices; i++) {
        const CVertex &p = a->Vertices[i], &q = b->Vertices[i];
        // Compares bits, not values, so the two forms must pick the same representative and not
        // just one close to it.
        ASSERT_EQ(memcmp(&p.Stok, &q.Stok, sizeof p.Stok), 0) << what << " vertex " << i;
        ASSERT_EQ(memcmp(&p.Map, &q.Map, sizeof p.Map), 0) << what << " vertex " << i;
        ASSERT_EQ(p.Index, q.Index) << what;
        ASSERT_EQ(p.Tag, q.Tag) << what;
    }
    for (int f = 0; f < a->nFaces; f++) {
        const CFace &p = a->Faces[f], &q = b->Faces[f];
        ASSERT_TRUE(p.i0 == q.i0 && p.i1 == q.i1 && p.i2 == q.i2) << what << " face " << f;
        ASSERT_EQ(p.Tag, q.Tag) << what;
    }
}

TEST(Welding, GridSearchMatchesReferenceOnRandomMeshes) {
    // One generator serves all cases in turn, so a new case or an extra draw changes the meshes of
    // those that follow.
    std::mt19937 rng(1234);
    const struct {
        Which w;
        WeldForm form;
        // reach equals the position tolerance of its row, which puts the clusters right around it:
        // LINEAR with 100 gives sqrt(1e-5 x 100) = 0.0316, NTLV with 1000 gives 1e-5 x 1000 =
        // 0.01, SIMPLE with 5000 gives 0.05.
        float a, b, reach, mapReach;
    } cases[] = {
        {LINEAR, WeldForm::Linear, 1.0f, 0, 0.00316f, 0.03f},
        {LINEAR, WeldForm::Linear, 100.0f, 0, 0.0316f, 0.03f},
        {NTLV, WeldForm::LinearNTLV, 1000.0f, 0, 0.01f, 0.03f},
        {SIMPLE, WeldForm::Simple, 1.0f, 0, 1e-5f, 1.0f},
        {SIMPLE, WeldForm::Simple, 5000.0f, 0, 0.05f, 1.0f},
        {SIMPLE_M, WeldForm::Simple_m, 0.02f, 0.5f, 0.02f, 0.5f},
        {CONNERIE, WeldForm::Connerie, 0, 0, 0.0001f, 0.01f},
    };
    for (const auto &c : cases)
        for (int round = 0; round < 4; round++) {
            const int nv = 50 + 400 * round;
            CObject3D o;
            RandomMesh(o, rng, nv, c.reach, c.mapReach);
            // Copied before the weld, which writes Sel and Index into its input. The reference
            // then starts from unmarked data, and the marks of both inputs can be compared at the
            // end.
            CObject3D *copy = o.Duplicate2();
            CObject3D *fast = Weld(o, c.w, c.a, c.b);
            CObject3D *ref = ConvertLinearReference(copy, c.form, c.a, c.b);
            ExpectSame(fast, ref, "weld");
            EXPECT_LT(fast->nVertices, nv);  // the case welds something
            // Guards against the other extreme, a mesh welded down to almost nothing, where
            // agreement would prove little.
            EXPECT_GT(fast->nVertices, nv / 8);
            for (int i = 0; i < nv; i++) {
                ASSERT_EQ(o.Vertices[i].Sel, copy->Vertices[i].Sel);
                ASSERT_EQ(o.Vertices[i].Index, copy->Vertices[i].Index);
            }
            Release(fast);
            Release(ref);
            Release(copy);
            o.Free();
        }
}

TEST(Welding, ExactDuplicatesWeldToTheUniqueCount) {
    // Vertices copied from a pool of well separated points: the weld keeps
    // one per distinct record, as a hash of the vertex bytes counts them.
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> pick(0, 499);
    CObject3D o;
    const int nf = 3000;
    meshfix::Begin(o, 3 * nf, nf);
    for (int f = 0; f < nf; f++) {
        const int base = pick(rng);
        for (int k = 0; k < 3; k++) {
            // Steps of 37 modulo 500 give three different points, so no face collapses and all nf
            // are expected back. The digits of p are the position: 473 lies at (3, 7, 4), at least
            // 1 away from any other point.
            const int p = (base + 37 * k) % 500;
            meshfix::Vertex(o, 3 * f + k, (float)(p % 10), (float)(p / 10 % 10), (float)(p / 100));
            // Depends on p alone, so equal positions bring equal texture coordinates, and SIMPLE,
            // which ignores them, must reach the same count as the others.
            o.Vertices[3 * f + k].Map.Init((float)(p % 7) * 0.5f, 0.0f);
        }
        o.Faces[f].Init(3 * f, 3 * f + 1, 3 * f + 2);
    }
    o.SetFaces();
    struct Bytes {
        size_t operator()(const std::string &s) const { return std::hash<std::string>()(s); }
    };
    std::unordered_set<std::string, Bytes> unique;
    for (int i = 0; i < o.nVertices; i++) {
        const CVertex &v = o.Vertices[i];
        std::string key((const char *)&v.Stok, sizeof v.Stok);
        key.append((const char *)&v.Map, sizeof v.Map);
        key.append((const char *)&v.Map2, sizeof v.Map2);
        unique.insert(key);
    }
    // The pool has 500 points, so more distinct keys would mean that copies of one point differ in
    // their bytes.
    ASSERT_LT(unique.size(), 500u + 1);
    for (Which w : {LINEAR, SIMPLE, NTLV}) {
        for (int f = 0; f < nf; f++) o.Faces[f].nL = 0;
        CObject3D *r = Weld(o, w);
        EXPECT_EQ((size_t)r->nVertices, unique.size()) << w;  // one lightmap: one signature
        EXPECT_EQ(r->nFaces, nf);
        Release(r);
    }
    o.Free();
}

}  // namespace
