// World mapping (directions, the from-above pass, the single forms and their
// selection marks), the coordinate wrap, the texture paste and remap tools,
// and the relaxed spherical mapping.
#include "mesh_fixtures.h"

#include "core/maths.h"
#include "mesh/mapping_paradize.h"
#include "mesh/world_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace world_mapping_test {

// The world positions of o's vertices (rotation then position).
std::vector<CVector> Placed(CObject3D &o) {
    CMatrix M;
    M.Id();
    M.RotationDegre(o.Rot);
    M.Translation(o.Coo);
    std::vector<CVector> w;
    for (int i = 0; i < o.nVertices; i++) w.push_back(o.Vertices[i].Stok * M);
    return w;
}

bool MappedFromAbove(CObject3D &o, float s, float tol = 1e-4f) {
    const std::vector<CVector> w = Placed(o);
    for (int i = 0; i < o.nVertices; i++)
        if (std::fabs(o.Vertices[i].Map.x - s * w[(size_t)i].x) > tol ||
            std::fabs(o.Vertices[i].Map.y - s * w[(size_t)i].z) > tol)
            return false;
    return true;
}

// A floor among other objects: whatever the directions chose, the floor
// ends mapped from above in world x and z, at its position.
TEST(WorldMapping, FloorMappedFromAboveInWorldXZ) {
    CObject3D floor, box;
    meshfix::Grid(floor, 3, 2);
    floor.Coo.Init(3.0f, -1.0f, 2.5f);
    box.Cube2(2.0f, 2.0f, 2.0f);
    box.Rot.Init(0.0f, 30.0f, 0.0f);
    for (int f = 0; f < floor.nFaces; f++) floor.Faces[f].Tag = 7;
    CObject3D *objs[] = {&box, nullptr, &floor};
    WorldMapObjects(objs, 3, 0.5f, WORLD_MAP_ALL);
    EXPECT_TRUE(MappedFromAbove(floor, 0.5f));
    for (int f = 0; f < floor.nFaces; f++) {
        EXPECT_EQ(floor.Faces[f].Tag, 0);
        EXPECT_GT(floor.Faces[f].Scratch, 0.99f) << "the best direction meets the floor squarely";
    }
    // The calculated positions are true world positions again.
    const std::vector<CVector> w = Placed(floor);
    for (int i = 0; i < floor.nVertices; i++) ExpectNear(floor.Vertices[i].Calc, w[(size_t)i], 1e-5f);
    floor.Free();
    box.Free();
}

// A face 20 degrees from level (|normal y| about 0.94): mapped from above
// past the 0.7 threshold of the whole-world form, not past the single
// forms' 0.99, which keep the projection along their best direction.
TEST(WorldMapping, TwentyDegreeSlopeByForm) {
    struct Case {
        int form;
        bool fromAbove;
    } cases[] = {{WORLD_MAP_ALL, true}, {WORLD_MAP_SINGLE, false}, {WORLD_MAP_ADDED, false}};
    for (const Case &c : cases) {
        CObject3D slope;
        meshfix::Grid(slope, 1, 1);
        slope.Rot.Init(20.0f, 0.0f, 0.0f);
        CObject3D *o = &slope;
        WorldMapObjects(&o, 1, 0.5f, c.form);
        EXPECT_EQ(MappedFromAbove(slope, 0.5f), c.fromAbove) << "form " << c.form;
        if (!c.fromAbove) {
            // A projection across the best direction keeps the side lengths
            // (scaled by 0.5) up to the sampling step.
            const CVector2 d = slope.Vertices[1].Map - slope.Vertices[0].Map;
            EXPECT_NEAR(d.Norme(), 0.5f, 0.01f) << "form " << c.form;
        }
        slope.Free();
    }
}

// The single form maps the marked faces only (every face when none is
// marked) and leaves no face marked.
TEST(WorldMapping, SingleFormFollowsTheMarks) {
    CObject3D o;
    meshfix::Begin(o, 6, 2);
    for (int k = 0; k < 2; k++) {
        meshfix::Vertex(o, 3 * k, 5.0f * k, 0, 0);
        meshfix::Vertex(o, 3 * k + 1, 5.0f * k + 1, 0, 0);
        meshfix::Vertex(o, 3 * k + 2, 5.0f * k, 0, 1);
        o.Faces[k].Init(3 * k + 2, 3 * k + 1, 3 * k);
    }
    meshfix::End(o);
    for (int i = 0; i < 6; i++) o.Vertices[i].Map.Init(-7.0f, -7.0f);
    o.Faces[1].Tag2 = 1;
    CObject3D *p = &o;
    WorldMapObjects(&p, 1, 0.5f, WORLD_MAP_SINGLE);
    for (int i = 0; i < 3; i++) EXPECT_EQ(o.Vertices[i].Map.x, -7.0f) << "unmarked face " << i;
    for (int i = 3; i < 6; i++) {
        EXPECT_NEAR(o.Vertices[i].Map.x, 0.5f * o.Vertices[i].Stok.x, 1e-5f);
        EXPECT_NEAR(o.Vertices[i].Map.y, 0.5f * o.Vertices[i].Stok.z, 1e-5f);
    }
    EXPECT_EQ(o.Faces[0].Tag2, 0);
    EXPECT_EQ(o.Faces[1].Tag2, 0);
    // No mark: every face.
    Init_WorldUp(1.0f, 0.0f, 0.0f);
    WorldMapObjects(&p, 1, 0.5f, WORLD_MAP_SINGLE);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(o.Vertices[i].Map.x, 0.5f * o.Vertices[i].Stok.x, 1e-5f);
    EXPECT_EQ(o.Faces[0].Tag2, 0);
    EXPECT_EQ(up.x, 0.0f);
    EXPECT_EQ(up.y, -1.0f) << "the world up vector ends (0, -1, 0)";
    o.Free();
}

TEST(WorldMapping, ModuloneWrapsIntoMinusOneOne) {
    const float cases[][2] = {{0.25f, 0.25f}, {3.5f, 0.5f}, {2.0f, 1.0f}, {-2.5f, -0.5f}, {-2.0f, -1.0f},
                              {1.0f, 1.0f},   {-1.0f, -1.0f}, {1.5f, 0.5f}, {-0.75f, -0.75f}, {1e9f, 1.0f}};
    for (const auto &c : cases) EXPECT_FLOAT_EQ(modulone(c[0]), c[1]) << c[0];
    EXPECT_TRUE(std::isinf(modulone(INFINITY))) << "returns rather than loops";
}

// A vertex shared by faces of two textures moves by the texture of the
// lower-numbered face, once; every face then takes the one texture number.
TEST(WorldMapping, RemapMovesEachVertexOnce) {
    CObject3D o;
    meshfix::Grid(o, 1, 1);  // faces (0, 1, 3) and (0, 3, 2): 0 and 3 shared
    o.Faces[0].nT = 4;
    o.Faces[1].nT = 9;
    for (int i = 0; i < 4; i++) o.Vertices[i].Map.Init(0.5f, 2.5f);
    texcoo[4] = {0.25f, 0.5f, 0.5f, 0.25f};
    texcoo[9] = {0.0f, 0.0f, 0.1f, 0.1f};
    PTTS_tagtex(&o);
    EXPECT_EQ(PTTS_tex[4], 1);
    EXPECT_EQ(PTTS_tex[9], 1);
    o.Modified = 0;
    PTTS_remap(&o, 3);
    // Vertex 2 is the second face's alone.
    for (int i : {0, 1, 3}) {
        EXPECT_FLOAT_EQ(o.Vertices[i].Map.x, 0.5f * 0.5f + 0.25f) << i;
        EXPECT_FLOAT_EQ(o.Vertices[i].Map.y, 0.5f * 0.25f + 0.5f) << i;
    }
    EXPECT_FLOAT_EQ(o.Vertices[2].Map.x, 0.05f);
    EXPECT_FLOAT_EQ(o.Vertices[2].Map.y, 0.05f);
    for (int f = 0; f < 2; f++) EXPECT_EQ(o.Faces[f].nT, 3);
    for (int i = 0; i < 4; i++) EXPECT_EQ(o.Vertices[i].Sel, 0);
    EXPECT_EQ(o.Modified, 1);
    texcoo[4] = texcoo[9] = {0, 0, 0, 0};
    PTTS_tex[4] = PTTS_tex[9] = 0;
    o.Free();
}

TEST(WorldMapping, PasteNearestPixel) {
    // A 3 x 2 source whose pixel (x, y) holds bytes (x, y, 7, 255).
    std::vector<uint8_t> src(3 * 2 * 4);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) {
            uint8_t *p = &src[(size_t)(x + 3 * y) * 4];
            p[0] = (uint8_t)x;
            p[1] = (uint8_t)y;
            p[2] = 7;
            p[3] = 255;
        }
    const int stride = 8;
    std::vector<char> dst((size_t)stride * 8 * 4, (char)99);
    PTTS_PasteImage(src.data(), 3, 2, dst.data(), 1, 1, 0, 4, stride, false);
    PTTS_PasteImage(src.data(), 3, 2, dst.data(), 1, 1, 4, -1, stride, false);
    for (char c : dst) ASSERT_EQ(c, 99) << "no width or no height writes nothing";
    PTTS_PasteImage(src.data(), 3, 2, dst.data(), 1, 2, 4, 4, stride, false);
    auto at = [&](int x, int y) { return (const uint8_t *)&dst[(size_t)(x + y * stride) * 4]; };
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            EXPECT_EQ(at(1 + i, 2 + j)[0], 2 * i / 4) << i << "," << j;
            EXPECT_EQ(at(1 + i, 2 + j)[1], 1 * j / 4) << i << "," << j;
        }
    EXPECT_EQ((char)at(0, 2)[0], 99);
    EXPECT_EQ((char)at(5, 2)[0], 99);
    // Transposed: destination columns run along source rows.
    PTTS_PasteImage(src.data(), 3, 2, dst.data(), 0, 0, 2, 3, stride, true);
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 3; j++) {
            EXPECT_EQ(at(i, j)[0], 2 * j / 3);
            EXPECT_EQ(at(i, j)[1], 1 * i / 2);
        }
    // One pixel fills the whole region.
    const uint8_t one[4] = {1, 2, 3, 4};
    PTTS_PasteImage(one, 1, 1, dst.data(), 2, 2, 3, 2, stride, false);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 2; j++) EXPECT_EQ(memcmp(at(2 + i, 2 + j), one, 4), 0);
}

// The relaxed mapping ends centred on (0, 0); a mesh without faces keeps
// its starting mapping, shifted.
TEST(WorldMapping, RelaxedMappingIsCentred) {
    CObject3D sphere;
    sphere.Sphere(1.0f, 8);
    MappingParadize(&sphere);
    double su = 0, sv = 0;
    for (int i = 0; i < sphere.nVertices; i++) {
        su += sphere.Vertices[i].Map.x;
        sv += sphere.Vertices[i].Map.y;
    }
    EXPECT_NEAR(su / sphere.nVertices, 0.0, 1e-5);
    EXPECT_NEAR(sv / sphere.nVertices, 0.0, 1e-5);
    sphere.Free();

    CObject3D bare;
    bare.Init(2, 0);
    for (int i = 0; i < 2; i++) bare.Vertices[i] = CVertex();
    bare.Vertices[0].Map.Init(1.0f, 3.0f);
    bare.Vertices[1].Map.Init(3.0f, 5.0f);
    MappingParadize(&bare);
    EXPECT_FLOAT_EQ(bare.Vertices[0].Map.x, -1.0f);
    EXPECT_FLOAT_EQ(bare.Vertices[0].Map.y, -1.0f);
    EXPECT_FLOAT_EQ(bare.Vertices[1].Map.x, 1.0f);
    EXPECT_FLOAT_EQ(bare.Vertices[1].Map.y, 1.0f);
    bare.Free();
}

// A stretching pass: the one edge shorter than the threshold shifts, in u
// and in v separately, every vertex at or past its lower end by
// (x - len) x 0.0005.
TEST(WorldMapping, StretchingPassShiftsPastTheShortEdge) {
    MP mp;
    mp.nVertices = 3;
    mp.nFaces = 1;
    mp.vertices = new MP::Vertex[3];
    mp.faces = new MP::Face[1];
    mp.vertices[0] = {0, 0, 0, 1.0f, 5.0f};
    mp.vertices[1] = {0, 0, 0, 0.0f, 5.0f};
    mp.vertices[2] = {0, 0, 0, -4.0f, 9.0f};
    mp.faces[0] = {0, 1, 2};
    mp.linear(3.0f);
    EXPECT_FLOAT_EQ(mp.vertices[0].u, 1.001f);
    EXPECT_FLOAT_EQ(mp.vertices[1].u, 0.001f);
    EXPECT_EQ(mp.vertices[2].u, -4.0f) << "below the short edge's lower u";
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(mp.vertices[i].v, i == 2 ? 9.001f : 5.001f) << i;
}

}  // namespace world_mapping_test
