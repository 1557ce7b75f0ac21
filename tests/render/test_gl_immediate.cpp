// The quad batch, lines, two-texture and glow quads, immediate triangles,
// depth quads and presentation screens on a real OpenGL context, checked in
// the renderer's buffers and by reading the window back.
#include "core/image.h"
#include "core/png.h"
#include "gl_test_window.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "render/presentation.h"
#include "render/texture.h"
#include "render/vertex_buffer.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Draw calls of the renderer since construction of the counter, from the
// frame counters that every draw adds to.
struct DrawCounter {
    C3DAPIBASE *api;
    int start;
    explicit DrawCounter(C3DAPIBASE *a) : api(a), start(a->frameCounters[3]) {}
    int count() const { return api->frameCounters[3] - start; }
};

const int WHITE = 1, ORANGE = 2, CYAN = 3;

struct GLImmediate : ::testing::Test {
    std::unique_ptr<C3DAPI> r;
    void SetUp() override {
        ASSERT_TRUE(OpenTestWindow(320, 200));
        r.reset(new C3DAPI);
        TheClass3DAPI = r.get();
        ASSERT_EQ(r->InitVideoWindowed(WX, WY, 32), 1);
        ASSERT_TRUE(effect_hll_quads.HasGLSLEffect()) << "the built-in effects are not built";
        r->SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        r->InitViewport();
        ASSERT_NE(r->quadBuffer, nullptr);
        Solid(WHITE, 255, 255, 255);
        Solid(ORANGE, 255, 128, 0);
        Solid(CYAN, 128, 255, 255);
        r->SetTexture(WHITE);
        r->ClearVideoAndZBuffer(0, 0, 0);
    }
    void TearDown() override {
        if (r) r->FreeVideo();
        r.reset();
        TheClass3DAPI = nullptr;
        CloseTestWindow();
    }
    void Solid(int n, unsigned char cr, unsigned char cg, unsigned char cb) {
        std::vector<unsigned char> px(16 * 16 * 4);
        for (size_t i = 0; i < px.size(); i += 4) px[i] = cr, px[i + 1] = cg, px[i + 2] = cb, px[i + 3] = 255;
        r->CreateTexture(n, 16, (char *)px.data(), 16, 1);
    }
    // Pixel (x, y) from the top-left of the window, as 0xRRGGBB.
    unsigned Pixel(int x, int y) {
        unsigned char p[4] = {0, 0, 0, 0};
        glFinish();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, WY - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return (unsigned)p[0] << 16 | (unsigned)p[1] << 8 | p[2];
    }
    // Whether each channel of pixel (x, y) is within 2 of c.
    bool Near(int x, int y, unsigned c) {
        unsigned p = Pixel(x, y);
        for (int s = 0; s < 24; s += 8) {
            int a = (p >> s) & 255, b = (c >> s) & 255;
            if (a - b > 2 || b - a > 2) return false;
        }
        return true;
    }
};

TEST_F(GLImmediate, The129thQuadFlushesTheFirst128) {
    DrawCounter draws(r.get());
    // 129 squares of 8 pixels on a grid of 16.
    for (int q = 0; q < 129; q++) {
        r->Quad((float)(16 * (q % 20)), (float)(16 * (q / 20)), 8, 8, 0, 0, 1, 1, 1, 0.5f, 0, 1);
        if (q == 127) {
            EXPECT_EQ(r->pendingQuads, 128);
            EXPECT_EQ(draws.count(), 0);
        }
    }
    EXPECT_EQ(draws.count(), 1);
    EXPECT_EQ(r->pendingQuads, 1);
    // The 129th quad is quad 0 of the new batch.
    EXPECT_FLOAT_EQ(r->quadBuffer->positionsData[0], 16.0f * 8 - 160.0f);
    EXPECT_FLOAT_EQ(r->quadBuffer->positionsData[1], 16.0f * 6 - 100.0f);
    r->Flush();
    EXPECT_EQ(draws.count(), 2);
    EXPECT_EQ(r->pendingQuads, 0);
    r->Flush();  // nothing pending: nothing drawn
    EXPECT_EQ(draws.count(), 2);
    int wrong = 0;
    for (int q = 0; q < 129; q++) {
        int x = 16 * (q % 20), y = 16 * (q / 20);
        if (!Near(x + 4, y + 4, 0xff8000)) wrong++;
        if (Pixel(x + 12, y + 12) != 0) wrong++;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Pixel(16 * 9 + 4, 16 * 6 + 4), 0u);  // slot 129 was never drawn
    // Ordinary quads draw with the depth test off and put it back.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(r->states.getState("Q"), 1);
}

TEST_F(GLImmediate, QuadsOutsideTheViewportAreDropped) {
    DrawCounter draws(r.get());
    r->Quad(321, 10, 8, 8, 0, 0, 1, 1, 1, 1, 1);
    r->Quad(-9, 10, 8, 8, 0, 0, 1, 1, 1, 1, 1);
    r->QuadTaper(-12, 10, 4, 8, 8, 0, 0, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(r->pendingQuads, 0);
    r->Quad(320, 10, 8, 8, 0, 0, 1, 1, 1, 1, 1);  // touching the right edge
    r->QuadRot(-50, -50, 4, 4, 30, 0, 0, 1, 1, 1, 1, 1, 1);  // never culled
    EXPECT_EQ(r->pendingQuads, 2);
    r->Flush();
    EXPECT_EQ(draws.count(), 1);
}

TEST_F(GLImmediate, DepthQuadsFlushOrdinaryQuadsFirstAndQuad0TakesThemAlong) {
    DrawCounter draws(r.get());
    r->Quad(10, 10, 8, 8, 0, 0, 1, 1, 1, 1, 1);
    r->QuadZ(0.0f, 1.0f, 20, 10, 0, 8, 0, 0, 1, 1, 1, 1, 1);  // empty: nothing at all
    EXPECT_EQ(draws.count(), 0);
    EXPECT_EQ(r->quadFlag, 0);
    r->QuadZ(1.0f, 1.0f, 20, 10, 8, 8, 0, 0, 1, 1, 1, 1, 1);
    EXPECT_EQ(draws.count(), 1);  // the ordinary quad went first
    EXPECT_EQ(r->pendingQuads, 1);
    EXPECT_EQ(r->quadFlag, 1);
    EXPECT_FLOAT_EQ(r->quadBuffer->positionsData[2], 0.0f);  // z = 1 gives depth 0
    r->QuadZ(-1.0f, 1.0f, 30, 10, 0.5f, 8, 0, 0, 1, 1, 1, 1, 1, 1);  // whole pixels: empty
    r->QuadZ(-1.0f, 1.0f, 30, 10, 0.5f, 8, 0, 0, 1, 1, 1, 1, 1);     // half a pixel: kept
    EXPECT_EQ(r->pendingQuads, 2);
    EXPECT_FLOAT_EQ(r->quadBuffer->positionsData[12 + 2], 1.0f);
    r->QuadRotZ(0.0f, 1.0f, 100, 100, 10, 5, 90, 0, 0, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(r->pendingQuads, 3);
    r->Quad(10, 30, 8, 8, 0, 0, 1, 1, 1, 1, 1);  // back to ordinary quads
    EXPECT_EQ(draws.count(), 2);
    EXPECT_EQ(r->quadFlag, 0);
    // Quad0 draws at once, in one flush with the ordinary quad still waiting.
    r->Quad0(40, 40, 8, 8, 0, 0, 1, 1, 0, 1, 0);
    EXPECT_EQ(draws.count(), 3);
    EXPECT_EQ(r->pendingQuads, 0);
    EXPECT_TRUE(Near(44, 44, 0x00ff00));
}

TEST_F(GLImmediate, LinesDrawAtOnceUnderPendingQuads) {
    r->Quad(100, 40, 20, 20, 0, 0, 1, 1, 0, 0, 1);  // stays pending over the line
    r->Line(10, 50, 300, 50, 1, 0, 0);
    EXPECT_EQ(r->pendingQuads, 1);
    EXPECT_EQ(r->linesMode, 0);
    EXPECT_EQ(r->flushGuard, 0);
    EXPECT_TRUE(Near(50, 50, 0xff0000));
    r->Flush();
    EXPECT_TRUE(Near(110, 50, 0x0000ff));
    // A colour per end, and the form with depth.
    r->Line(10, 120, 310, 120, 1, 0, 0, 0, 0, 1);
    unsigned left = Pixel(15, 120), right = Pixel(305, 120);
    EXPECT_GT(left >> 16, 200u);
    EXPECT_LT(left & 255, 50u);
    EXPECT_GT(right & 255, 200u);
    EXPECT_LT(right >> 16, 50u);
    r->Line(10, 150, 0.0f, 1.0f, 300, 150, 0.0f, 1.0f, 0, 1, 1);
    EXPECT_TRUE(Near(150, 150, 0x00ffff));
    // A 3D segment through world x view x projection (all identity here):
    // clip coordinates, so the window's middle row.
    CVector a = {-0.5f, 0.0f, 0.0f}, b = {0.5f, 0.0f, 0.0f};
    r->Line(a, b, 0, 1, 0);
    bool found = Near(160, 99, 0x00ff00) || Near(160, 100, 0x00ff00);
    EXPECT_TRUE(found);
    // Line2 draws nothing.
    r->ClearVideoAndZBuffer(0, 0, 0);
    r->Line2(a, b, 1, 1, 1);
    EXPECT_EQ(Pixel(160, 99), 0u);
    EXPECT_EQ(Pixel(160, 100), 0u);
}

TEST_F(GLImmediate, TwoTextureAndGlowQuads) {
    r->SetTexture(ORANGE);
    r->SetTexture2(CYAN);
    r->Quad2(20, 20, 40, 40, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1);
    EXPECT_TRUE(Near(40, 40, 0x808000));
    EXPECT_EQ(r->flushGuard, 0);
    // One glow round of weight 0.25 over four equal samples gives the texture.
    r->SetTexture(CYAN);
    r->Glow(100, 20, 40, 40, 0.0f, 1, 0.25f, 0.0f);
    EXPECT_TRUE(Near(120, 40, 0x80ffff));
    EXPECT_EQ(r->quadEffect, nullptr);
    // Outside the viewport the glow draws nothing but still flushes.
    DrawCounter draws(r.get());
    r->SetTexture(WHITE);
    r->Quad(200, 20, 10, 10, 0, 0, 1, 1, 1, 1, 1);
    r->Glow(400, 20, 40, 40, 0.0f, 1, 0.25f, 0.0f);
    EXPECT_EQ(draws.count(), 1);
    EXPECT_EQ(r->pendingQuads, 0);
    EXPECT_TRUE(Near(205, 25, 0xffffff));
}

// Quads over a texture of white texels only are drawn with their colour
// alone: the same pixels to the bit as over a white texture the batch does
// not know to be plain, the same texture bound; a texture changed by any of
// its names is sampled again.
TEST_F(GLImmediate, QuadsOverPlainWhiteSkipTheTexelsWithTheSamePixels) {
    const int WRITTEN_WHITE = 10, CLONE = 12;
    std::vector<unsigned char> white(16 * 16 * 4, 255), orange(16 * 16 * 4, 255), cyan(16 * 16 * 4, 255);
    for (size_t i = 0; i < orange.size(); i += 4) orange[i + 1] = 128, orange[i + 2] = 0, cyan[i] = 128;
    // White texels written after creation: sampled as any texture.
    Solid(WRITTEN_WHITE, 0, 0, 0);
    r->ModifyTextureFromMem4_RGB(WRITTEN_WHITE, 0, 0, 16, 16, (char *)white.data());
    CVertexBuffer *flat = FlatQuadEffect(r.get());
    ASSERT_NE(flat, nullptr);
    auto frame = [&](int texture, float cr, float cg, float cb, float ca) {
        r->ClearVideoAndZBuffer(0, 0, 0);
        r->SetTexture(texture);
        r->Quad(0, 0, (float)WX, (float)WY, 0, 0, 1, 1, cr, cg, cb, ca);
        r->Quad(10, 10, 50, 30, 0.25f, 0.25f, 0.75f, 0.5f, cb, cr, cg, ca);
        r->Flush();
        glFinish();
        std::vector<unsigned char> px((size_t)WX * WY * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, WX, WY, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    };
    auto boundTexture = [] {
        GLint t = 0;
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &t);
        return (GLuint)t;
    };
    const float colours[][4] = {
        {0.2f, 0.2f, 0.25f, 1}, {1, 0.5f, 0.25f, 1}, {0.123f, 0.777f, 0.5f, 1}, {0.999f, 0.001f, 0.5f, 0.5f}};
    for (const float *c : colours) {
        std::vector<unsigned char> known = frame(WHITE, c[0], c[1], c[2], c[3]);
        EXPECT_EQ(r->boundEffect, flat) << c[0];
        EXPECT_EQ(boundTexture(), r->textureContainer[0]->get(WHITE)->getApiID());
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        std::vector<unsigned char> sampled = frame(WRITTEN_WHITE, c[0], c[1], c[2], c[3]);
        EXPECT_EQ(r->boundEffect, &effect_hll_quads) << c[0];
        EXPECT_EQ(boundTexture(), r->textureContainer[0]->get(WRITTEN_WHITE)->getApiID());
        EXPECT_TRUE(known == sampled) << "colour " << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
    }
    // Replaced by its own number, made white again, changed through a clone.
    r->ModifyTextureFromMem4_RGB(WHITE, 0, 0, 16, 16, (char *)orange.data());
    frame(WHITE, 1, 1, 1, 1);
    EXPECT_TRUE(Near(WX / 2, WY / 2, 0xff8000));
    Solid(WHITE, 255, 255, 255);
    frame(WHITE, 1, 1, 1, 1);
    EXPECT_EQ(r->boundEffect, flat);
    r->DuplicateTexture(CLONE, WHITE);
    r->ModifyTextureFromMem4_RGB(CLONE, 0, 0, 16, 16, (char *)cyan.data());
    frame(WHITE, 1, 1, 1, 1);
    EXPECT_TRUE(Near(WX / 2, WY / 2, 0x80ffff));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GLImmediate, TrianglesFromAFace) {
    CObject3D obj;
    obj.Init(3, 1);
    const float world[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    for (int i = 0; i < 3; i++) {
        obj.Vertices[i].Calc.Init(world[i][0], world[i][1], world[i][2]);
        obj.Vertices[i].Stok.Init(world[i][0] * 10, world[i][1] * 10, world[i][2] * 10);
        obj.Vertices[i].SetDiffuse(0.1f * i, 0.2f, 0.3f, 0.5f);
        obj.Vertices[i].Map.Init(0.5f, 0.25f * i);
    }
    obj.Faces[0].Init(0, 1, 2);
    obj.Faces[0].SetDiffuse(0.9f, 0.8f, 0.7f, 0.6f);
    for (int k = 0; k < 3; k++) obj.Faces[0].MapCorner[k].Init(0.1f * k, 0.9f);
    obj.SetFaces();
    CFace *f = &obj.Faces[0];
    CVertexBuffer *savedVB = r->currentVertexBuffer, *savedFx = r->currentEffect;

    r->Tri_Gouraud(f);
    const float *p = r->plainTriangles->positionsData, *c = r->plainTriangles->colorsData;
    EXPECT_FLOAT_EQ(p[0], 1);
    EXPECT_FLOAT_EQ(p[1], -2);
    EXPECT_FLOAT_EQ(p[2], 3);
    EXPECT_FLOAT_EQ(c[4 * 1 + 0], 0.1f);
    EXPECT_FLOAT_EQ(c[4 * 1 + 3], 1.0f);
    r->Tri_GouraudStok(f);
    EXPECT_FLOAT_EQ(p[1], 20);
    r->Tri_Flat(f);
    EXPECT_FLOAT_EQ(c[0], 0.9f);
    EXPECT_FLOAT_EQ(c[3], 1.0f);

    r->Tri_Mapping(f);  // face colour and corner coordinates
    const float *t = r->texturedTriangles->texCoo0Data;
    c = r->texturedTriangles->colorsData;
    EXPECT_FLOAT_EQ(c[0], 0.9f);
    EXPECT_FLOAT_EQ(t[2 * 2 + 0], 0.2f);
    EXPECT_FLOAT_EQ(t[2 * 2 + 1], 0.9f);
    r->Triv_GouraudMappingStok(f);  // vertex colour, rest position, vertex coordinates
    EXPECT_FLOAT_EQ(c[4 * 2], 0.2f);
    EXPECT_FLOAT_EQ(t[2 * 2 + 1], 0.5f);
    EXPECT_FLOAT_EQ(r->texturedTriangles->positionsData[0], 10.0f);

    EXPECT_EQ(r->plainTriangles->nIndicesToDraw, 6);
    EXPECT_EQ(r->texturedTriangles->nIndicesToDraw, 6);
    EXPECT_EQ(r->currentVertexBuffer, savedVB);
    EXPECT_EQ(r->currentEffect, savedFx);
    EXPECT_EQ(r->internalPass, 0);

    // The other textured forms: colour from the vertices or the face,
    // world or rest position, face corners or vertex coordinates.
    const struct {
        const char *what;
        void (C3DAPI::*draw)(CFace *);
        float red2, y0, u2, v2;
    } textured[] = {
        {"Tri_GouraudMapping", &C3DAPI::Tri_GouraudMapping, 0.2f, -2, 0.2f, 0.9f},
        {"Tri_MappingStokF", &C3DAPI::Tri_MappingStokF, 0.2f, 20, 0.2f, 0.9f},
        {"Triv_Mapping", &C3DAPI::Triv_Mapping, 0.9f, -2, 0.5f, 0.5f},
        {"Triv_GouraudMapping", &C3DAPI::Triv_GouraudMapping, 0.2f, -2, 0.5f, 0.5f},
    };
    for (const auto &row : textured) {
        SCOPED_TRACE(row.what);
        (r.get()->*row.draw)(f);
        EXPECT_FLOAT_EQ(r->texturedTriangles->colorsData[4 * 2], row.red2);
        EXPECT_FLOAT_EQ(r->texturedTriangles->positionsData[1], row.y0);
        EXPECT_FLOAT_EQ(r->texturedTriangles->texCoo0Data[2 * 2 + 0], row.u2);
        EXPECT_FLOAT_EQ(r->texturedTriangles->texCoo0Data[2 * 2 + 1], row.v2);
    }
    // A flat triangle from three points keeps the alpha it is given.
    r->Tri_Flat(CVector{1, 2, 3}, CVector{4, 5, 6}, CVector{7, 8, 9}, 0.25f, 0.5f, 0.75f, 0.3f);
    p = r->plainTriangles->positionsData;
    c = r->plainTriangles->colorsData;
    EXPECT_FLOAT_EQ(p[3 * 2 + 1], 8);
    EXPECT_FLOAT_EQ(c[4 * 1 + 2], 0.75f);
    EXPECT_FLOAT_EQ(c[4 * 2 + 3], 0.3f);
    EXPECT_EQ(r->currentVertexBuffer, savedVB);
    EXPECT_EQ(r->currentEffect, savedFx);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    obj.Free();
}

TEST_F(GLImmediate, ScreenTrianglesAreDrawn) {
    CRGBA red, green;
    red.Init(1, 0, 0);
    green.Init(0, 1, 0, 0.2f);
    r->Tri_Gouraud2D(10, 10, 110, 10, 10, 110, red, red, red);
    EXPECT_TRUE(Near(30, 30, 0xff0000));
    EXPECT_EQ(Pixel(100, 100), 0u);
    // TriMC with the alpha test of the quad effect: alpha 0.2 under a
    // threshold of 0.5 is discarded, alpha 1 is drawn.
    r->SetParams(RS_ALPHA_TEST, 128);
    r->TriMC(150, 10, 250, 10, 150, 110, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0.2f);
    EXPECT_EQ(Pixel(170, 30), 0u);
    r->TriMC(150, 10, 250, 10, 150, 110, 0, 0, 1, 0, 0, 1, 0, 1, 0, 1.0f);
    EXPECT_TRUE(Near(170, 30, 0x00ff00));
}

// Quad0 draws the ordinary quads that wait with its own in one flush, under
// the current depth state (its quad carries its own depth): with the depth
// test on and a depth buffer at 0 none of them shows.
TEST_F(GLImmediate, Quad0DrawsTheWaitingQuadsUnderTheDepthState) {
    r->SetParams(RS_DEPTH, DEPTH_ON);
    glClearDepth(0.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    r->Quad(10, 10, 20, 20, 0, 0, 1, 1, 1, 1, 1);
    EXPECT_EQ(r->quadFlag, 0);
    r->Quad0(100, 10, 20, 20, 0, 0, 1, 1, 0, 1, 0);
    EXPECT_EQ(r->pendingQuads, 0);
    EXPECT_EQ(Pixel(20, 20), 0u) << "the waiting ordinary quad was drawn with the depth test off";
    EXPECT_EQ(Pixel(110, 20), 0u);
    r->SetParams(RS_DEPTH, DEPTH_OFF);
    glClear(GL_DEPTH_BUFFER_BIT);
}

TEST_F(GLImmediate, VertexBufferShadedFromNormals) {
    CObject3D obj;
    obj.Init(4, 0);
    const float nz[4] = {0.2f, 0.7f, 1.5f, -3.0f};
    for (int i = 0; i < 4; i++) obj.Vertices[i].Norm.Init(0, 0, nz[i]);
    CVertexBuffer vb;
    vb.flags = VB_POSITIONS | VB_COLORS;
    vb.Init(3, 3);  // fewer vertices than the object
    CMatrix m;
    m.Id();
    MatrixElements(m)[12] = 2.0f;  // the normal is moved as a point
    r->currentVertexBuffer = &vb;
    r->SetVertexBufferAlpha(0.5f, &obj, m);
    const float grey[3] = {0.4f, 0.7f, 1.0f};
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(vb.colorsData[4 * i], grey[i]);
        EXPECT_FLOAT_EQ(vb.colorsData[4 * i + 3], 0.5f);
        EXPECT_FLOAT_EQ(obj.Vertices[i].NormCalc.x, 2.0f);
        EXPECT_FLOAT_EQ(obj.Vertices[i].NormCalc.z, nz[i]);
    }
    // A buffer without colours still gives the object its world normals.
    CVertexBuffer plain;
    plain.flags = VB_POSITIONS;
    plain.Init(2, 3);
    for (int i = 0; i < 2; i++) obj.Vertices[i].NormCalc.Init(0, 0, 0);
    r->currentVertexBuffer = &plain;
    r->SetVertexBufferAlpha(0.5f, &obj, m);
    for (int i = 0; i < 2; i++) {
        EXPECT_FLOAT_EQ(obj.Vertices[i].NormCalc.x, 2.0f) << i;
        EXPECT_FLOAT_EQ(obj.Vertices[i].NormCalc.z, nz[i]) << i;
    }
    plain.Release();
    r->currentVertexBuffer = nullptr;
    vb.Release();
    obj.Free();
}

TEST_F(GLImmediate, PresentationTilesNumberedAndDrawn) {
    // A 160 x 100 image shown in the 320 x 200 window: tiles base + 0 and
    // base + 1 (one row), each image pixel repeated twice each way.
    char dir[] = "/tmp/presentXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/title.png";
    std::vector<unsigned char> px(160 * 100 * 4);
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 160; x++) {
            unsigned char *q = &px[(y * 160 + x) * 4];
            q[0] = (unsigned char)(x < 80 ? 250 : 10), q[1] = (unsigned char)(y < 50 ? 200 : 30);
            q[2] = (unsigned char)(x + y), q[3] = 255;
        }
    IMAGE_DATAS img = {px.data(), 160, 100, 0, 0};
    ASSERT_EQ(SAVE_PNG(path.c_str(), &img, 0), 1);

    GESTION_PRESENTATION g;
    g.SetAPI(r.get());
    g.SetTextureBase(600);
    PRESENT p;
    g.PRESENT_Begin(&p, 2, 0.5f, path.c_str(), 0);
    EXPECT_FLOAT_EQ(p.value2, 1.9f);
    EXPECT_EQ(p.tilesReady, 0);
    ASSERT_NE(p.image, nullptr);
    g.PRESENT_Do(&p);
    EXPECT_EQ(p.tilesReady, 1);
    EXPECT_TRUE(r->IsActiveTexture(600));
    EXPECT_TRUE(r->IsActiveTexture(601));
    EXPECT_FALSE(r->IsActiveTexture(602));
    EXPECT_FALSE(r->IsActiveTexture(616));
    EXPECT_EQ(r->pendingQuads, 0);
    // Texture creation options are back to clamping off, mipmaps on.
    EXPECT_EQ(r->states.getState("Y"), 0);
    EXPECT_EQ(r->states.getState("X"), 1);
    int wrong = 0;
    const int xs[] = {0, 37, 159, 160, 255, 256, 301, 319}, ys[] = {0, 51, 99, 100, 150, 199};
    for (int x : xs)
        for (int y : ys) {
            const unsigned char *q = &px[((y / 2) * 160 + x / 2) * 4];
            unsigned want = (unsigned)q[0] << 16 | (unsigned)q[1] << 8 | q[2];
            if (!Near(x, y, want)) wrong++;
        }
    EXPECT_EQ(wrong, 0);
    g.PRESENT_End(&p);
    EXPECT_FALSE(r->IsActiveTexture(600));
    EXPECT_FALSE(r->IsActiveTexture(601));
    EXPECT_EQ(p.image, nullptr);
    EXPECT_EQ(p.tilesReady, 0);

    // Another source leaves the image black; the tiles are still made.
    g.PRESENT_Begin(&p, 1, 0.0f, path.c_str(), 1);
    EXPECT_FLOAT_EQ(p.value2, 0.0f);
    g.PRESENT_Do(&p);
    EXPECT_TRUE(r->IsActiveTexture(601));
    EXPECT_EQ(Pixel(40, 40), 0u);
    g.PRESENT_End(&p);
    unlink(path.c_str());
    rmdir(dir);
}

// A secondary surface that holds only its last full clear is not cleared the
// same way again; a draw through the renderer, a partial clear or another
// colour make the next clear reach the surface.
TEST_F(GLImmediate, RepeatedClearOfAnUntouchedSurfaceIsSkipped) {
    const int k = 9;
    ASSERT_TRUE(r->setupRenderTexture(k, 16, 16));
    r->SetParams(RS_TARGET, RENDER_TARGET_SURFACE0 + k);
    auto middle = [&]() {
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        r->GetDataSecondary(RENDER_TARGET_SURFACE0 + k, &px, &w, &h);
        if (!px) return 0xdeadu;
        const unsigned char *p = px + (8 * 16 + 8) * 4;
        const unsigned c = (unsigned)p[0] << 16 | (unsigned)p[1] << 8 | p[2];
        free(px);
        return c;
    };
    r->ClearVideoAndZBuffer(1, 1, 0);
    EXPECT_EQ(middle(), 0xffff00u);
    // Painted behind the renderer's back, the surface keeps the paint through
    // the same clear: it was skipped.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    r->ClearVideoAndZBuffer(1, 1, 0);
    EXPECT_EQ(middle(), 0x0000ffu);
    // Another colour clears.
    r->ClearVideoAndZBuffer(0, 1, 0);
    EXPECT_EQ(middle(), 0x00ff00u);
    // A quad drawn by the renderer, then the same clear again: cleared.
    r->Quad(0, 0, 16, 16, 0, 0, 1, 1, 1, 0.5f, 0, 1);
    r->Flush();
    EXPECT_NE(middle(), 0x00ff00u);
    r->ClearVideoAndZBuffer(0, 1, 0);
    EXPECT_EQ(middle(), 0x00ff00u);
    // A clear while the renderer writes no colour (the depth-only pass) or
    // no depth reaches some of the bits only: the next full clear of that
    // colour is not skipped.
    struct Partial {
        const char *name;
        std::function<void()> off, on;
        unsigned after;  // the middle after the partial clear
    } partial[] = {
        {"colour writes off", [&] { r->SetParams(RS_TARGET, PASS_DEPTH_ONLY); },
         [&] { r->SetParams(RS_TARGET, PASS_RENDER); },
         0x00ff00u},
        {"depth writes off", [&] { r->SetParams(RS_DEPTH, DEPTH_WRITEOFF); },
         [&] { r->SetParams(RS_DEPTH, DEPTH_ON); }, 0xff0000u},
    };
    for (const Partial &c : partial) {
        r->ClearVideoAndZBuffer(0, 1, 0);
        ASSERT_EQ(middle(), 0x00ff00u) << c.name;
        c.off();
        r->ClearVideoAndZBuffer(1, 0, 0);
        c.on();
        EXPECT_EQ(middle(), c.after) << c.name;
        // Painted behind the renderer's back: the full clear reaches it.
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        r->ClearVideoAndZBuffer(1, 0, 0);
        EXPECT_EQ(middle(), 0xff0000u) << c.name;
    }
    // A surface made again starts unknown.
    ASSERT_TRUE(r->setupRenderTexture(k, 16, 16));
    r->SetParams(RS_TARGET, RENDER_TARGET_SURFACE0 + k);
    r->ClearVideoAndZBuffer(1, 0, 0);
    EXPECT_EQ(middle(), 0xff0000u);
    r->SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    r->cleanRenderTexture(k);
}

}  // namespace
