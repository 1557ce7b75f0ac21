// Relief from bump maps (levels, borders, wrapping, texture numbers without
// a map, the kind's sign), the neighbour search it uses, the image rescales,
// the fitted preview and the bump-map grey levels.
#include "mesh_fixtures.h"

#include "mesh/image_tools.h"
#include "mesh/texture_bump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace texture_bump_test {

void TagAll(CObject3D &o, int tag, int nT) {
    for (int f = 0; f < o.nFaces; f++) {
        o.Faces[f].Tag = tag;
        o.Faces[f].nT = (int16_t)nT;
    }
}

float Radius(const CObject3D &o) {
    float r = 0.0f;
    for (int i = 0; i < o.nVertices; i++) r = std::max(r, o.Vertices[i].Stok.Norme());
    return r;
}

// Bump maps of one grey level each, slot k of value grey[k].
struct Maps {
    std::vector<std::vector<uint8_t>> pixels;
    std::vector<BumpMapView> views;
    Maps(std::initializer_list<int> grey, int w = 4, int h = 4) {
        for (int g : grey) pixels.emplace_back((size_t)w * h, (uint8_t)g);
        for (auto &p : pixels) views.push_back({p.data(), w, h, 1});
    }
};

TEST(TextureBump, LevelsSplitTheTaggedFaces) {
    const int cases[][2] = {{-1, 8}, {0, 8}, {1, 32}, {2, 128}};
    Maps maps({0});
    for (const auto &c : cases) {
        CObject3D o;
        meshfix::Grid(o, 1, 1);
        TagAll(o, 1, 0);
        CObject3D *r = TextureBump(c[0], 1.0f, &o, 0, maps.views.data(), 1);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->nFaces, c[1]) << "levels " << c[0];
        EXPECT_EQ(o.nFaces, 2) << "the source is not changed";
        Release(r);
        o.Free();
    }
    // Untagged faces are neither split nor moved.
    CObject3D o;
    meshfix::Grid(o, 1, 1);
    TagAll(o, 0, 0);
    Maps white({255});
    CObject3D *r = TextureBump(0, 1.0f, &o, 0, white.views.data(), 1);
    EXPECT_EQ(r->nFaces, 2);
    for (int i = 0; i < r->nVertices; i++) EXPECT_EQ(r->Vertices[i].Stok.y, 0.0f);
    Release(r);
    o.Free();
    // No source, or one without faces.
    EXPECT_EQ(TextureBump(0, 1.0f, nullptr, 0, white.views.data(), 1), nullptr);
    CObject3D bare;
    bare.Init(0, 0);
    r = TextureBump(2, 1.0f, &bare, 1, nullptr, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nFaces, 0);
    Release(r);
    bare.Free();
}

// A white map moves a vertex by 0.2 radius amount along its normal (kind 0)
// or against it (kind above 0); with the border switch the vertices on open
// edges stay, so that pieces meeting there stay closed.
TEST(TextureBump, WhiteMapPushesAndBordersStay) {
    struct Case {
        int kind, keep;
    } cases[] = {{0, 0}, {1, 0}, {0, 1}, {2, 1}};
    Maps white({255});
    for (const Case &c : cases) {
        CObject3D o;
        meshfix::Grid(o, 2, 2);
        o.Env = c.kind;
        TagAll(o, 1, 0);
        const float push = Radius(o) * 0.2f * 0.5f * (c.kind > 0 ? -1.0f : 1.0f);
        CObject3D *r = TextureBump(0, 0.5f, &o, c.keep, white.views.data(), 1);
        int inner = 0;
        for (int i = 0; i < r->nVertices; i++) {
            const CVertex &v = r->Vertices[i];
            const bool border = v.Stok.x < 1e-4f || v.Stok.x > 2 - 1e-4f || v.Stok.z < 1e-4f || v.Stok.z > 2 - 1e-4f;
            const float want = border && c.keep ? 0.0f : push;
            EXPECT_NEAR(v.Stok.y, want, 1e-5f) << "kind " << c.kind << " keep " << c.keep << " vertex " << i;
            inner += !border;
        }
        EXPECT_EQ(inner, 9) << "a 4 x 4 grid of squares inside";
        Release(r);
        o.Free();
    }
}

// u = 1.0 reads column 0 (wrapping), never a column past the last; u =
// 0.75 reads column 1; -0.25 truncates to column 0, -0.75 wraps to column
// 1. Texture numbers without a map, such as 1023, and
// negative ones move nothing.
TEST(TextureBump, SamplingWrapsAndSkipsUnmappedTextures) {
    std::vector<uint8_t> px = {255, 0};
    const BumpMapView two[] = {{px.data(), 2, 1, 1}, {px.data(), 2, 1, 0}};
    struct Case {
        float u;
        int nT;
        bool moved;
    } cases[] = {{1.0f, 0, true}, {0.75f, 0, false}, {-0.25f, 0, true}, {-0.75f, 0, false}, {2.0f, 0, true},
                 {1.0f, 1, false}, {1.0f, 1023, false}, {1.0f, -3, false}};
    for (const Case &c : cases) {
        CObject3D o;
        meshfix::Triangle(o, V(1, 0, 0), V(1, 0, 1), V(2, 0, 1));
        for (int i = 0; i < 3; i++) o.Vertices[i].Map.Init(c.u, 0.0f);
        TagAll(o, 1, c.nT);
        CObject3D *r = TextureBump(0, 1.0f, &o, 0, two, 2);
        for (int i = 0; i < r->nVertices; i++)
            EXPECT_EQ(std::fabs(r->Vertices[i].Stok.y) > 1e-3f, c.moved) << "u " << c.u << " texture " << c.nT;
        Release(r);
        o.Free();
    }
}

TEST(TextureBump, NeighboursAcrossSharedEdges) {
    CObject3D o;
    meshfix::Grid(o, 1, 1);  // faces (0, 1, 3) and (0, 3, 2)
    TAG_FacesObject(&o);
    EXPECT_EQ(o.Faces[0].f01, -1);
    EXPECT_EQ(o.Faces[0].f12, -1);
    EXPECT_EQ(o.Faces[0].f20, 1);
    EXPECT_EQ(o.Faces[1].f01, 0);
    EXPECT_EQ(o.Faces[1].f12, -1);
    EXPECT_EQ(o.Faces[1].f20, -1);
    TAG_FacesObject(nullptr);
    o.Free();
}

IMAGE_DATAS Image(int w, int h, int bpp, std::vector<uint8_t> bytes = {}) {
    IMAGE_DATAS im = {};
    im.width = (unsigned)w;
    im.height = (unsigned)h;
    im.grey = bpp == 1;
    im.data = (unsigned char *)calloc((size_t)w * h, (size_t)bpp);
    for (size_t i = 0; i < bytes.size(); i++) im.data[i] = bytes[i];
    return im;
}

TEST(ImageTools, RescaleSizesAndAverages) {
    struct Case {
        int w, h, W, H, wantW, wantH;
    } sizes[] = {{100, 50, 200, 25, 100, 25}, {100, 50, 200, 60, 100, 50}, {8, 8, 3, 1, 3, 1},
                 {8, 8, 1, 1, 1, 1},         {8, 8, 0, 4, 8, 8},          {8, 8, 4, -1, 8, 8}};
    for (const Case &c : sizes) {
        IMAGE_DATAS im = Image(c.w, c.h, 4);
        RescaleImage(c.W, c.H, &im);
        EXPECT_EQ((int)im.width, c.wantW) << c.w << "x" << c.h << " to " << c.W << "x" << c.H;
        EXPECT_EQ((int)im.height, c.wantH) << c.w << "x" << c.h << " to " << c.W << "x" << c.H;
        free(im.data);
    }
    // Columns 0 and 3 of a row: (s(c) + s(c + 1)) / 2, the last column
    // standing for the one past it.
    IMAGE_DATAS row = Image(4, 1, 1, {0, 10, 20, 30});
    RescaleImageGrayscale(2, 1, &row);
    ASSERT_EQ(row.width, 2u);
    EXPECT_EQ(row.data[0], 5);
    EXPECT_EQ(row.data[1], 30);
    free(row.data);
    // One output row reads rows 0 and 1; each channel on its own, rounded down.
    IMAGE_DATAS rgba = Image(1, 3, 4, {10, 0, 255, 1, 21, 3, 255, 2, 99, 99, 99, 99});
    RescaleImage(1, 1, &rgba);
    EXPECT_EQ(rgba.data[0], 15);
    EXPECT_EQ(rgba.data[1], 1);
    EXPECT_EQ(rgba.data[2], 255);
    EXPECT_EQ(rgba.data[3], 1);
    free(rgba.data);
}

TEST(ImageTools, PreviewFitsInsideItsBorder) {
    const unsigned colour = 0x302010;  // R 0x10, G 0x20, B 0x30
    auto isBorder = [](const uint8_t *p) { return p[0] == 0x10 && p[1] == 0x20 && p[2] == 0x30 && p[3] == 255; };
    // Wide: border rows above and below.
    IMAGE_DATAS wide = Image(100, 50, 4);
    for (size_t i = 0; i < 100 * 50; i++) wide.data[4 * i + 3] = 255;
    uint8_t *out = DrawImageVisionnage(&wide, 64, 64, colour);
    ASSERT_NE(out, nullptr);
    for (int j = 0; j < 64; j++) {
        EXPECT_TRUE(isBorder(out + 4 * j)) << "top row, column " << j;
        EXPECT_TRUE(isBorder(out + 4 * (63 * 64 + j))) << "bottom row, column " << j;
        EXPECT_FALSE(isBorder(out + 4 * (32 * 64 + j))) << "middle row, column " << j;
    }
    free(out);
    free(wide.data);
    // Tall: border columns at the sides.
    IMAGE_DATAS tall = Image(20, 100, 1);
    out = DrawImageVisionnage(&tall, 64, 32, colour);
    for (int i = 0; i < 32; i++) {
        EXPECT_TRUE(isBorder(out + 4 * (i * 64))) << i;
        EXPECT_TRUE(isBorder(out + 4 * (i * 64 + 63))) << i;
        const uint8_t *mid = out + 4 * (i * 64 + 32);
        EXPECT_EQ(mid[0], 0);
        EXPECT_EQ(mid[3], 255) << "grey pixels are opaque";
    }
    free(out);
    free(tall.data);
    // Alpha over the checkerboard: a clear pixel shows the cell's level.
    IMAGE_DATAS clear = Image(16, 16, 4);
    clear.alpha = 1;
    for (size_t i = 0; i < 16 * 16; i++) clear.data[4 * i] = clear.data[4 * i + 1] = clear.data[4 * i + 2] = 200;
    out = DrawImageVisionnage(&clear, 16, 16, colour);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[4 * 8], 170);
    EXPECT_EQ(out[4 * (8 * 16 + 8)], 100);
    EXPECT_EQ(out[3], 0);
    free(out);
    free(clear.data);
    EXPECT_EQ(DrawImageVisionnage(nullptr, 0, 5, colour), nullptr);
    out = DrawImageVisionnage(nullptr, 2, 2, colour);
    for (int i = 0; i < 16; i++) EXPECT_EQ(out[i], 0) << "an empty image leaves the preview clear";
    free(out);
}

TEST(ImageTools, BumpGreyLevels) {
    const int cases[][5] = {
        // r, g, b, strength, grey
        {0, 0, 0, BUMP_FULL, 0},      {255, 255, 255, BUMP_FULL, 255},    {0, 0, 0, BUMP_LOW, 64},
        {255, 255, 255, BUMP_LOW, 127}, {0, 0, 0, BUMP_VERY_LOW, 64}, {255, 255, 255, BUMP_VERY_LOW, 89},
        {100, 50, 10, BUMP_FULL, 61},  {255, 0, 0, BUMP_FULL, 76},         {0, 0, 255, BUMP_LOW, 70},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BumpGrey((uint8_t)c[0], (uint8_t)c[1], (uint8_t)c[2], c[3]), c[4])
            << c[0] << " " << c[1] << " " << c[2] << " strength " << c[3];
}

}  // namespace texture_bump_test
