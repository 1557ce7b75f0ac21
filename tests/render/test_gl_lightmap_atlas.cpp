// The lightmap atlas: cell grids, first-fit allocation in one or several page
// streams, the flat colour textures, patches read back from the page
// textures, pixel copies and page binding.
#include "gl_test_window.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/texture.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

TEST(LightmapGrid, MarkSeekAndClear) {
    const int n = 32;  // (128 x 4) / 16
    std::vector<unsigned char> g(n * n, 0);
    setLMG(g.data(), 0, 0, 4, 0);
    EXPECT_EQ(seekLMG(g.data(), 4, 4), 4);           // next full tile: (4, 0)
    EXPECT_EQ(seekLMG(g.data(), 2, 2), 4);           // (2, 0) is taken
    EXPECT_EQ(seekLMG(g.data(), 1, 1), 4);
    setLMG(g.data(), 4, 0, 2, 0);
    EXPECT_EQ(seekLMG(g.data(), 1, 1), 6);
    EXPECT_EQ(g[1 * n + 5], 1);
    EXPECT_EQ(g[2 * n + 5], 0);
    setLMG(g.data(), 6, 0, 3, 0);                    // other spans mark nothing
    EXPECT_EQ(g[6], 0);
    setLMG(g.data(), 6, 0, 1, 0);
    EXPECT_EQ(g[6], 1);
    EXPECT_EQ(g[7], 0);
    clearLMG(g.data(), 0, 0, 4, 0);
    EXPECT_EQ(seekLMG(g.data(), 4, 4), 0);
    std::fill(g.begin(), g.end(), 1);
    EXPECT_EQ(seekLMG(g.data(), 4, 4), -1);
    g[(n - 1) * n + 3] = 0;
    EXPECT_EQ(seekLMG(g.data(), 1, 1), ((n - 1) << 16) | 3);
    EXPECT_EQ(seekLMG(g.data(), 4, 4), -1);          // not a candidate cell
    EXPECT_EQ(seekLMG(nullptr, 4, 4), -1);
}

TEST(LightmapGrid, TexelRectangle) {
    CLightmap l;
    l.tileX = 3;
    l.tileY = 2;
    l.cellX = 2;
    l.cellY = 0;
    l.cellsW = l.cellsH = 2;
    int x, y, w, h;
    LightmapTexelRect(l, &x, &y, &w, &h);
    EXPECT_EQ(x, 56);
    EXPECT_EQ(y, 32);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
}

struct GLAtlas : ::testing::Test {
    std::unique_ptr<C3DAPIBASE> r;
    void SetUp() override {
        ASSERT_TRUE(OpenTestWindow());
        r.reset(new C3DAPIBASE);
        ASSERT_EQ(r->InitVideoWindowed(WX, WY, 32), 1);
        SIZE_LIGHTMAPS = 16;
        r->ReleaseLightmaps();
    }
    void TearDown() override {
        SIZE_LIGHTMAPS = 16;
        if (r) r->FreeVideo();
        r.reset();
        CloseTestWindow();
    }
    CLightmap &L(int n) { return (*r->lightmapList)[n]; }
    // Page, tile and cell of lightmap n.
    void Expect(int n, int page, int tx, int ty, int cx = 0, int cy = 0, int span = 4) {
        SCOPED_TRACE(n);
        CLightmap &l = L(n);
        EXPECT_EQ(l.page, page);
        EXPECT_EQ(l.tileX, tx);
        EXPECT_EQ(l.tileY, ty);
        EXPECT_EQ(l.cellX, cx);
        EXPECT_EQ(l.cellY, cy);
        EXPECT_EQ(l.cellsW, span);
        EXPECT_EQ(l.cellsH, span);
    }
    std::vector<unsigned char> ReadPage(int page) {
        CTextureAPI *t = r->lightmapContainer[0]->get(page);
        EXPECT_NE(t, nullptr);
        if (!t) return {};
        glBindTexture(GL_TEXTURE_2D, t->getApiID());
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        std::vector<unsigned char> px((size_t)w * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
};

TEST_F(GLAtlas, OneStreamFillsPagesInRowOrder) {
    r->BeginLightmaps();
    ASSERT_EQ(r->lightmapList->Length, 1);
    Expect(0, 0, 0, 0);
    EXPECT_EQ(r->CreateNewLightmap(), 1);
    Expect(1, 0, 1, 0);
    for (int i = 2; i < 64; i++) r->CreateNewLightmap();
    Expect(63, 0, 7, 7);
    EXPECT_EQ(r->CreateNewLightmap(), 64);  // the 65th full tile opens page 1
    Expect(64, 1, 0, 0);
    EXPECT_EQ(r->lightmapStream, 0);
    // Page 1 holds a full tile at (0, 0): a half tile tests (0, 0) and
    // (2, 0) and lands on cell (4, 0), then quarter tiles fill the next ones.
    EXPECT_EQ(r->CreateNewLightmap(2), 65);
    Expect(65, 1, 1, 0, 0, 0, 2);
    r->CreateNewLightmap(2);
    Expect(66, 1, 1, 0, 2, 0, 2);
    r->CreateNewLightmap(1);
    Expect(67, 1, 2, 0, 0, 0, 1);
    r->CreateNewLightmap(1);
    Expect(68, 1, 2, 0, 1, 0, 1);
    // Pages are RGB textures of TILE_LIGHTMAPS texels, cleared to black.
    std::vector<unsigned char> px = ReadPage(1);
    ASSERT_EQ(px.size(), 128u * 128u * 4u);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[3], 255);
}

TEST_F(GLAtlas, OneStreamWithoutAStartOpensPageOne) {
    // No page has a grid: the search of page 0 fails and page 1 is opened,
    // then filled as usual; page 0 stays unopened.
    EXPECT_EQ(r->CreateNewLightmap(), 0);
    Expect(0, 1, 0, 0);
    EXPECT_EQ(r->CreateNewLightmap(), 1);
    Expect(1, 1, 1, 0);
    EXPECT_EQ(r->LightmapGridOf(0), nullptr);
    EXPECT_NE(r->LightmapGridOf(1), nullptr);
    EXPECT_EQ(r->lightmapStream, 0);
}

TEST_F(GLAtlas, EightStreamsKeepObjectsInStep) {
    r->SetParams(RS_LIGHTMAP_STREAMS, 8);
    r->BeginLightmapsCache3(0.5f, 0.25f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.5f);
    Expect(0, 8, 0, 0);
    for (int i = 1; i < 8; i++) EXPECT_EQ(r->CreateNewLightmap(), i);
    for (int i = 1; i < 8; i++) Expect(i, 8 + i, 0, 0);
    for (int i = 8; i < 16; i++) r->CreateNewLightmap();
    for (int i = 8; i < 16; i++) Expect(i, i, 1, 0);
    EXPECT_EQ(r->lightmapStream, 0);
    // Flat textures 0 to 7: 16 x 16 of the given colours, 2 and 4-7 white.
    const unsigned char want[8][3] = {{127, 63, 255}, {0, 255, 0}, {255, 255, 255},
                                      {255, 0, 127}, {255, 255, 255}, {255, 255, 255},
                                      {255, 255, 255}, {255, 255, 255}};
    for (int t = 0; t < 8; t++) {
        SCOPED_TRACE(t);
        std::vector<unsigned char> px = ReadPage(t);
        ASSERT_EQ(px.size(), 16u * 16u * 4u);
        EXPECT_EQ(px[4 * 200], want[t][0]);
        EXPECT_EQ(px[4 * 200 + 1], want[t][1]);
        EXPECT_EQ(px[4 * 200 + 2], want[t][2]);
    }
    // Fill stream 3 (page 11): its next lightmap goes to page 19.
    int n = 16;
    while (L(r->lightmapList->Length - 1).page != 19 && n < 8 * 70) {
        r->CreateNewLightmap();
        n++;
    }
    EXPECT_EQ(n, 8 * 64 + 4);  // 64 tiles per page, then streams 0 to 3
    EXPECT_EQ(r->lightmapStreamPages[3], 19);
    EXPECT_EQ(r->lightmapStreamPages[4], 12);
    Expect(n - 1, 19, 0, 0);
    EXPECT_EQ(L(n - 2).page, 18);
}

TEST_F(GLAtlas, BeginCacheStartsAtPageOne) {
    r->BeginLightmapsCache(1.0f, 0.0f, 0.0f);
    Expect(0, 1, 0, 0);
    r->CreateNewLightmap();
    Expect(1, 1, 1, 0);
    std::vector<unsigned char> px = ReadPage(0);
    ASSERT_EQ(px.size(), 16u * 16u * 4u);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    // One stream after the three-colour start goes on from page 8.
    r->ReleaseLightmaps();
    r->BeginLightmapsCache3(0, 0, 0, 0, 0, 0, 0, 0, 0);
    Expect(0, 8, 0, 0);
    r->CreateNewLightmap();
    Expect(1, 8, 1, 0);
    EXPECT_EQ(ReadPage(1).size(), 16u * 16u * 4u);  // flat texture kept
}

TEST_F(GLAtlas, PatchUploadsTheRectangleAndKeepsACopy) {
    r->BeginLightmaps();
    r->CreateNewLightmap();   // 1: tile (1, 0)
    int n = r->CreateNewLightmap(2);  // 2: tile (2, 0), 8 x 8 texels at (32, 0)
    ASSERT_EQ(n, 2);
    std::vector<unsigned char> img(8 * 8 * 4);
    for (int i = 0; i < 64; i++) {
        img[4 * i] = (unsigned char)i;
        img[4 * i + 1] = 100;
        img[4 * i + 2] = 200;
        img[4 * i + 3] = 7;  // dropped by the RGB page
    }
    r->PatchLightmap(n, img.data());
    std::vector<unsigned char> px = ReadPage(0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            const unsigned char *p = &px[((size_t)y * 128 + 32 + x) * 4];
            ASSERT_EQ(p[0], y * 8 + x);
            ASSERT_EQ(p[1], 100);
            ASSERT_EQ(p[3], 255);
        }
    EXPECT_EQ(px[(0 * 128 + 40) * 4 + 1], 0);  // right of the rectangle
    EXPECT_EQ(px[(8 * 128 + 32) * 4 + 1], 0);  // below it
    ASSERT_NE(L(n).backup, nullptr);
    EXPECT_EQ(memcmp(L(n).backup, img.data(), img.size()), 0);
    unsigned char *kept = L(n).backup;
    img[0] = 99;
    r->PatchLightmap(n, img.data());
    EXPECT_EQ(L(n).backup, kept);  // allocated once, overwritten
    EXPECT_EQ(kept[0], 99);
    r->ReleaseLightmapBackups();
    EXPECT_EQ(L(n).backup, nullptr);
    EXPECT_EQ(L(0).page, 0);  // records stay

    // RGB input: the copy keeps 4 bytes a pixel; the upload is the input.
    std::vector<unsigned char> rgb(16 * 16 * 3, 50);
    r->PatchLightmapRGB(1, rgb.data());
    ASSERT_NE(L(1).backup, nullptr);
    EXPECT_EQ(L(1).backup[4], 50);
    px = ReadPage(0);
    EXPECT_EQ(px[(15 * 128 + 16) * 4 + 2], 50);
    EXPECT_EQ(px[(7 * 128 + 32) * 4 + 2], 200);  // lightmap 2 untouched

    // "V" 0 keeps no copy; a number past the end patches the last record.
    r->SetParams(RS_LIGHTMAP_BACKUP, LIGHTMAP_BACKUP_OFF);
    r->ReleaseLightmapBackups();
    r->PatchLightmap(50, img.data());
    EXPECT_EQ(L(2).backup, nullptr);
    r->SetParams(RS_LIGHTMAP_BACKUP, LIGHTMAP_BACKUP_ON);
}

TEST_F(GLAtlas, EmptyListPatchAndBindDoNothing) {
    unsigned char px[16 * 16 * 4] = {};
    r->PatchLightmap(0, px);
    r->PatchLightmapRGB(-3, px);
    r->SetLightmap(0);
    EXPECT_EQ(r->lightmap1, -666);
    EXPECT_EQ(r->lightmapList->Length, 0);
}

TEST_F(GLAtlas, BindingTakesTheFirstRecordForNegativeNumbers) {
    r->BeginLightmaps();
    r->CreateNewLightmap();
    r->SetLightmap(-1);
    EXPECT_EQ(r->lightmap1, 0);
    EXPECT_EQ(r->lightmapIndex[0], -1);
    GLint unit = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(unit, GL_TEXTURE0);
    EXPECT_EQ((GLuint)bound, r->lightmapContainer[0]->get(0)->getApiID());
    r->SetLightmap2(1);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE1);
    EXPECT_EQ(r->lightmap2, 0);
    EXPECT_EQ(r->lightmapIndex[1], 1);
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(GLAtlas, NoPageBeyondTheLastSlot) {
    // Every page slot holds a full grid: there is no page to open.
    r->BeginLightmaps();
    for (int p = 0; p < 2048; p++) {
        free(r->lightmapPixels[p]);
        r->lightmapPixels[p] = malloc(32 * 32);
        memset(r->lightmapPixels[p], 1, 32 * 32);
    }
    EXPECT_EQ(r->CreateNewLightmap(), -1);
    EXPECT_EQ(r->lightmapList->Length, 1);
    r->SetParams(RS_LIGHTMAP_STREAMS, 4);
    r->lightmapStreamPages[1] = 2046;
    r->lightmapStream = 1;
    EXPECT_EQ(r->CreateNewLightmap(), -1);
    EXPECT_EQ(r->lightmapStreamPages[1], 2046);
    EXPECT_EQ(r->lightmapStream, 2);
}

TEST_F(GLAtlas, TileLargerThanAPageStaysInsideTheGrid) {
    // 1024-texel tiles give a one-cell grid: the span-4 marks are clipped.
    SIZE_LIGHTMAPS = 1024;
    r->BeginLightmaps();
    Expect(0, 0, 0, 0);
    EXPECT_EQ(r->CreateNewLightmap(), 1);
    Expect(1, 1, 0, 0);
    // Spans of 0 or less still advance through the grid.
    SIZE_LIGHTMAPS = 16;
    r->ReleaseLightmaps();
    r->BeginLightmaps();
    EXPECT_EQ(r->CreateNewLightmap(0), 1);
    EXPECT_EQ(L(1).page, 0);
}

} // namespace
