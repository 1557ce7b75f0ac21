// The built-in effect table, the effect a buffer without its own effect is
// drawn with, and the screen passes, on a real OpenGL context with pixels
// read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "gl_test_window.h"
#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "render/vertex_buffer.h"

namespace {

TEST(BuiltinTable, FortyOneRecordsThenZerosWithTheFirstTwelveCompiledAtSetUp) {
    int n = 0;
    while (BUILTIN[n].effect) n++;
    EXPECT_EQ(n, 41);
    EXPECT_EQ(BUILTIN[41].text, nullptr);
    EXPECT_EQ(BUILTIN[41].name, nullptr);
    EXPECT_EQ(BUILTIN[41].atSetup, 0);
    for (int i = 0; i < 41; i++) {
        EXPECT_EQ(BUILTIN[i].atSetup, i < 12 ? 1 : 0) << i;
        EXPECT_EQ(FindBuiltinEffect(BUILTIN[i].effect), &BUILTIN[i]) << i;
        ASSERT_NE(BUILTIN[i].text, nullptr);
    }
    // The two "QUADS" records are distinct effects with one text.
    EXPECT_STREQ(BUILTIN[3].name, "QUADS");
    EXPECT_STREQ(BUILTIN[5].name, "QUADS");
    EXPECT_NE(BUILTIN[3].effect, BUILTIN[5].effect);
    EXPECT_STREQ(BUILTIN[3].text, BUILTIN[5].text);
    EXPECT_EQ(BUILTIN[24].effect, &effect_hll_TNL);
    EXPECT_EQ(BUILTIN[40].effect, &effect_hll_bump_mapping_displacement_s);
    CVertexBuffer other;
    EXPECT_EQ(FindBuiltinEffect(&other), nullptr);
    EXPECT_EQ(SetBUILTINVertexBuffer(&other), 0);
    EXPECT_EQ(other.flags, 0u);
}

// A built-in text that fails to translate reaches the renderer log only
// when logging is on, and then as the translator's message alone.
TEST(BuiltinTable, AFailedTextIsLoggedOnlyWithLoggingOn) {
    ASSERT_TRUE(OpenTestWindow(64, 64));
    char dir[] = "/tmp/builtinlogXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/lib3d_log.txt";
    const char *savedPath = logfilelib3D;
    const int savedLogging = LOGING;
    logfilelib3D = path.c_str();
    BuiltinEffect keep = BUILTIN[30];
    for (int logging : {0, 1}) {
        CVertexBuffer failing;
        BUILTIN[30].effect = &failing;
        BUILTIN[30].text = "[TECHNIQUE]\n[POSITION]\noPos = ;\n";
        LOGING = logging;
        LIB3Dfirst = 1;
        unlink(path.c_str());
        EXPECT_EQ(SetBUILTINVertexBuffer(&failing), 0);
        FILE *f = fopen(path.c_str(), "r");
        if (!logging) {
            EXPECT_EQ(f, nullptr) << "logged with logging off";
        } else {
            ASSERT_NE(f, nullptr);
            char buf[512] = {0};
            size_t n = fread(buf, 1, sizeof buf - 1, f);
            std::string text(buf, n);
            EXPECT_EQ(text.find("built-in effect"), std::string::npos) << text;
            EXPECT_NE(text.find("Syntax error in line : 2 :"), std::string::npos) << text;
        }
        if (f) fclose(f);
        BUILTIN[30] = keep;
        failing.Release();
    }
    LOGING = savedLogging;
    logfilelib3D = savedPath;
    unlink(path.c_str());
    rmdir(dir);
    CloseTestWindow();
}

// A renderer on the test window with identity matrices (positions are clip
// coordinates) and no depth test; culling keeps the video-start default
// (clockwise faces are front faces).
struct BuiltinDraw : ::testing::Test {
    std::unique_ptr<C3DAPIBASE> r;
    std::vector<CVertexBuffer *> buffers;

    void SetUp() override {
        ASSERT_TRUE(OpenTestWindow(64, 64));
        r.reset(new C3DAPIBASE);
        ASSERT_EQ(r->InitVideoWindowed(WX, WY, 32), 1);
        r->worldMatrix.Id();
        r->viewMatrix.Id();
        r->viewMatrixGL.Id();
        r->projectionMatrixGL.Id();
        r->projectionMatrix.Id();
        r->SetParams(RS_DEPTH, DEPTH_OFF);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override {
        for (CVertexBuffer *vb : buffers) FreeVB(vb);
        if (r) r->FreeVideo();
        r.reset();
        CloseTestWindow();
    }

    // A square over clip x, y in [-s, s] at depth z, facing -z, wound
    // clockwise on the screen.
    CVertexBuffer *Square(unsigned flags, float s = 0.5f, float z = 0.5f) {
        CVertexBuffer *vb = new CVertexBuffer;
        buffers.push_back(vb);
        vb->flags = flags;
        vb->Init(4, 6);
        const float xs[4] = {-s, s, s, -s}, ys[4] = {-s, -s, s, s};
        const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
        vb->LockVertices();
        for (int i = 0; i < 4; i++) {
            vb->SetVertex(i, xs[i], ys[i], z);
            if (flags & VB_NORMALS) vb->SetNormal(i, 0, 0, -1);
            if (flags & VB_COLORS) vb->SetColor(i, 1, 1, 1, 1);
            if (flags & VB_TEXCOO0) vb->SetTexCoo(i, us[i], vs[i]);
            if (flags & VB_TEXCOO1) vb->SetTexCoo2(i, us[i], vs[i]);
        }
        vb->UnlockVertices();
        vb->LockIndices();
        vb->SetIndices(0, 0, 2, 1);
        vb->SetIndices(1, 0, 3, 2);
        vb->UnlockIndices();
        return vb;
    }

    // A w x h RGBA texture of one colour in slot n.
    void Solid(int n, int red, int green, int blue, int alpha = 255, int w = 4, int h = 4) {
        std::vector<char> px((size_t)w * h * 4);
        for (int i = 0; i < w * h; i++) {
            px[4 * i] = (char)red;
            px[4 * i + 1] = (char)green;
            px[4 * i + 2] = (char)blue;
            px[4 * i + 3] = (char)alpha;
        }
        r->CreateTexture(n, w, h, px.data(), w, h, 1);
    }

    // A white texture in slot 1, lighting on, materials on or off, a grey
    // ambient colour.
    void LitWhite(int materials, float ambient) {
        Solid(1, 255, 255, 255);
        r->SetTexture(1);
        r->materialsOn = materials;
        r->SetParams(RS_LIGHTING, LIGHTING_ON);
        r->SetAmbient(ambient, ambient, ambient);
    }

    void Draw(CVertexBuffer *vb) {
        r->SetEffect(nullptr);
        r->SetVertexBuffer(vb);
        r->DrawVertexBuffer();
        glFinish();
    }

    // Pixel (x, y) of the window, y from the bottom.
    static std::vector<int> Pixel(int x, int y) {
        unsigned char p[4] = {0, 0, 0, 0};
        glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }
    static void ExpectNear(const std::vector<int> &got, int red, int green, int blue, int tol = 3) {
        EXPECT_NEAR(got[0], red, tol);
        EXPECT_NEAR(got[1], green, tol);
        EXPECT_NEAR(got[2], blue, tol);
    }
};

TEST_F(BuiltinDraw, SetUpCompilesTheQuadAndScreenEffectsOnlyAndALitMeshCompilesItsOwn) {
    for (int i = 0; i < 41; i++) {
        EXPECT_EQ((BUILTIN[i].effect->flags & VB_OWN_EFFECT) != 0, i < 12) << BUILTIN[i].name;
        // Each carries a unit cube so that it can be drawn.
        EXPECT_EQ(BUILTIN[i].effect->nVertices, 8) << BUILTIN[i].name;
        EXPECT_EQ(BUILTIN[i].effect->nIndices, 36) << BUILTIN[i].name;
    }
    Solid(1, 255, 255, 255);
    r->SetTexture(1);
    r->materialsOn = 0;
    r->SetParams(RS_LIGHTING, LIGHTING_ON);
    CVertexBuffer *vb = Square(VB_POSITIONS | VB_NORMALS | VB_TEXCOO0);
    bool ranges = false, end = true;
    EXPECT_EQ(ChooseBuiltinEffectFor(r.get(), vb, &ranges, &end), &effect_hll_TNL);
    EXPECT_TRUE(ranges);
    EXPECT_FALSE(end);
    EXPECT_TRUE(effect_hll_TNL.HasGLSLEffect());
    EXPECT_FALSE(effect_hll_TNL_specular.flags & VB_OWN_EFFECT);
}

// A video start after FreeVideo, in a new window, makes again what FreeVideo
// released: the built-in effects and the blank textures.
TEST_F(BuiltinDraw, VideoStartAfterFreeVideoRemakesTheBuiltinEffects) {
    ASSERT_TRUE(BUILTIN[0].effect->HasGLSLEffect());
    r->FreeVideo();
    EXPECT_FALSE(BUILTIN[0].effect->HasGLSLEffect());
    CloseTestWindow();
    ASSERT_TRUE(OpenTestWindow(64, 64));
    ASSERT_EQ(r->InitVideoWindowed(WX, WY, 32), 1);
    for (int i = 0; i < 12; i++) EXPECT_TRUE(BUILTIN[i].effect->HasGLSLEffect()) << BUILTIN[i].name;
    EXPECT_NE(r->whiteTexture, 0u);
}

TEST_F(BuiltinDraw, UnusedLightSlotsAreBlackAtTheObjectAndADirectionalLightCountsAsNearest) {
    ASSERT_TRUE(SetBUILTINVertexBuffer(&effect_hll_TNL));
    CMatrix w;
    w.Id();
    w.m[12] = 5;
    r->worldMatrix = w;
    r->SetLightPoint(3, MakeVector(5, 0, 2), 1, 0, 0, 0, 1e6f);
    r->SetLightDirectionnal(7, MakeVector(0, 0, 1), 0, 1, 0);
    r->EnableLight(3);
    r->EnableLight(7);
    SetVertexLightingLights(r.get(), &effect_hll_TNL);
    CNamedParameter *l1 = effect_hll_TNL.findParameter("LIGHT1");
    CNamedParameter *c1 = effect_hll_TNL.findParameter("COUL1");
    CNamedParameter *l2 = effect_hll_TNL.findParameter("LIGHT2");
    CNamedParameter *l8 = effect_hll_TNL.findParameter("LIGHT8");
    CNamedParameter *c8 = effect_hll_TNL.findParameter("COUL8");
    ASSERT_TRUE(l1 && c1 && l2 && l8 && c8);
    // The directional light (distance 1) first, placed 100 units back.
    EXPECT_FLOAT_EQ(l1->vector[0], 5);
    EXPECT_FLOAT_EQ(l1->vector[2], -100);
    EXPECT_FLOAT_EQ(c1->vector[1], 1);
    EXPECT_FLOAT_EQ(c1->vector[3], 1);
    EXPECT_FLOAT_EQ(l2->vector[2], 2);
    EXPECT_FLOAT_EQ(l8->vector[0], 5);
    EXPECT_FLOAT_EQ(l8->vector[2], 0);
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(c8->vector[k], 0);
}

// The colour's w is the specular forms' weight of a light: 1 for each used
// slot, 0 for each unused one, whatever the number of lights.
TEST_F(BuiltinDraw, UnusedLightSlotsWeighNoSpecular) {
    ASSERT_TRUE(SetBUILTINVertexBuffer(&effect_hll_TNL));
    const int counts[] = {0, 1, 7, 8};
    for (int n : counts) {
        SCOPED_TRACE(n);
        CMatrix w;
        w.Id();
        r->worldMatrix = w;
        for (int i = 0; i < RENDER_MAX_LIGHTS; i++) r->DisableLight(i);
        for (int i = 0; i < n; i++) {
            r->SetLightPoint(i, MakeVector((float)i + 1, 0, 0), 1, 1, 1, 0, 1e6f);
            r->EnableLight(i);
        }
        SetVertexLightingLights(r.get(), &effect_hll_TNL);
        for (int k = 0; k < 8; k++) {
            const std::string name = "COUL" + std::to_string(k + 1);
            CNamedParameter *c = effect_hll_TNL.findParameter(name.c_str());
            ASSERT_TRUE(c) << name;
            EXPECT_FLOAT_EQ(c->vector[3], k < n ? 1.0f : 0.0f) << name;
        }
    }
    for (int i = 0; i < RENDER_MAX_LIGHTS; i++) r->DisableLight(i);
}

// Eleven point lights around the object: one nearest, nine at one equal
// distance, one far. The eight used are the nearest and the first seven of
// the equal ones in slot order.
TEST_F(BuiltinDraw, EqualLightDistancesKeepSlotOrder) {
    ASSERT_TRUE(SetBUILTINVertexBuffer(&effect_hll_TNL));
    CMatrix w;
    w.Id();
    r->worldMatrix = w;
    const CVector equal[9] = {MakeVector(10, 0, 0), MakeVector(0, 10, 0), MakeVector(0, 0, 10),
                              MakeVector(-10, 0, 0), MakeVector(0, -10, 0), MakeVector(0, 0, -10),
                              MakeVector(6, 8, 0), MakeVector(8, 6, 0), MakeVector(0, 6, 8)};
    r->SetLightPoint(0, MakeVector(0, 0, 20), 1, 1, 1, 0, 1e6f);
    for (int i = 0; i < 9; i++) r->SetLightPoint(1 + i, equal[i], 1, 1, 1, 0, 1e6f);
    r->SetLightPoint(10, MakeVector(0, 0, 5), 1, 1, 1, 0, 1e6f);
    for (int i = 0; i <= 10; i++) r->EnableLight(i);
    SetVertexLightingLights(r.get(), &effect_hll_TNL);
    const char *names[8] = {"LIGHT1", "LIGHT2", "LIGHT3", "LIGHT4", "LIGHT5", "LIGHT6", "LIGHT7", "LIGHT8"};
    for (int k = 0; k < 8; k++) {
        CNamedParameter *l = effect_hll_TNL.findParameter(names[k]);
        ASSERT_TRUE(l) << names[k];
        const CVector want = k == 0 ? MakeVector(0, 0, 5) : equal[k - 1];
        EXPECT_FLOAT_EQ(l->vector[0], want.x) << names[k];
        EXPECT_FLOAT_EQ(l->vector[1], want.y) << names[k];
        EXPECT_FLOAT_EQ(l->vector[2], want.z) << names[k];
    }
    for (int i = 0; i <= 10; i++) r->DisableLight(i);
}

TEST_F(BuiltinDraw, LitLayoutWithLightingOffDrawsNothing) {
    Solid(1, 255, 255, 255);
    r->SetTexture(1);
    r->SetParams(RS_LIGHTING, LIGHTING_OFF);
    CVertexBuffer *vb = Square(VB_POSITIONS | VB_NORMALS | VB_TEXCOO0);
    bool ranges = true, end = false;
    EXPECT_EQ(ChooseBuiltinEffectFor(r.get(), vb, &ranges, &end), nullptr);
    EXPECT_TRUE(end);
    Draw(vb);
    ExpectNear(Pixel(32, 32), 0, 0, 0);
}

// A texture whose left half is transparent, drawn with alpha test on: the

// left half is discarded, the right half is texture times vertex colour.

// Stage 0 modulates, stage 1 adds: c1 x D + c2.

TEST_F(BuiltinDraw, ShadowVolumeStencilOperationsFollowTheStates) {
    CVertexBuffer *vb = Square(VB_POSITIONS | VB_NORMALS | VB_TEXCOO0);
    vb->flags |= VB_SHADOW_VOLUME;
    vb->shadowLight = 0;
    struct Case {
        int f, u;
        GLenum frontFail, frontPass, backFail, backPass;
        CVertexBuffer *effect;
    } cases[] = {
        {1, 0, GL_INCR_WRAP, GL_KEEP, GL_DECR_WRAP, GL_KEEP, &effect_hll_stencil_simple},
        {2, 0, GL_KEEP, GL_INCR_WRAP, GL_KEEP, GL_DECR_WRAP, &effect_hll_stencil_simple},
        {0, 0, GL_KEEP, GL_INCR_WRAP, GL_KEEP, GL_DECR_WRAP, &effect_hll_stencil_alternative},
        // The stencil pass mode the volume sets first clears "U".
        {1, 1, GL_INCR_WRAP, GL_KEEP, GL_DECR_WRAP, GL_KEEP, &effect_hll_stencil_simple},
    };
    ASSERT_TRUE(r->hasStencil);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.f * 10 + c.u);
        r->states["F"] = c.f;
        r->states["U"] = c.u;
        bool ranges, end;
        EXPECT_EQ(ChooseBuiltinEffectFor(r.get(), vb, &ranges, &end), c.effect);
        GLint v[4];
        glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &v[0]);
        glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &v[1]);
        glGetIntegerv(GL_STENCIL_BACK_PASS_DEPTH_FAIL, &v[2]);
        glGetIntegerv(GL_STENCIL_BACK_PASS_DEPTH_PASS, &v[3]);
        EXPECT_EQ((GLenum)v[0], c.frontFail);
        EXPECT_EQ((GLenum)v[1], c.frontPass);
        EXPECT_EQ((GLenum)v[2], c.backFail);
        EXPECT_EQ((GLenum)v[3], c.backPass);
        GLboolean depthWrite = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
        EXPECT_EQ(depthWrite, GL_FALSE);
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    }
}

TEST_F(BuiltinDraw, BumpLayoutInTheStencilPassSetsNoLights) {
    CVertexBuffer *vb = new CVertexBuffer;
    buffers.push_back(vb);
    vb->flags = VB_POSITIONS | VB_COLORS | VB_TEXCOO0 | VB_TEXCOO1 | VB_LIGHTMAP2;
    vb->Init(3, 3);
    ASSERT_EQ(vb->format, 7);
    bool ranges, end;
    r->states["h"] = 19;
    EXPECT_EQ(ChooseBuiltinEffectFor(r.get(), vb, &ranges, &end), &effect_hll_bump_mapping_s);
    r->states["h"] = 0;
    r->states["b"] = 0;
    EXPECT_EQ(ChooseBuiltinEffectFor(r.get(), vb, &ranges, &end), &effect_hll_bump_mapping);
    r->states["b"] = 1;
    EXPECT_EQ(ChooseBuiltinEffectFor(r.get(), vb, &ranges, &end), &effect_hll_bump_mapping_anim);
    EXPECT_TRUE(effect_hll_bump_mapping_anim.HasGLSLEffect());
}

// Screen passes draw in window pixels through the 2D projection.
struct ScreenPass : BuiltinDraw {};

// Offset 0 and colour 0.25: four unshifted samples average to the source.

// Offsets of half the texture across: every tap reads one half, two the

// white one, so colour 0.25 gives half grey everywhere.

// Flat bump and vector maps: the light term is 1 and the pass gives

// 2 x tex x colors x vertex colour.

// A flat bump map does not shift the lookup: the vectors texture shows.

// With "I" = 1, a 1024 x 768 window and a 2048 x 2048 surface, the bump

// pass reads u from 0 to 0.5 and v from 0.375 at the top to 0.

TEST_F(ScreenPass, BumpPassReadsTheWindowPartOfASecondarySurface) {
    int savedW = r->windowWidth, savedH = r->windowHeight;
    int sw = r->surfaceWidth[3], sh = r->surfaceHeight[3];
    r->states["I"] = 1;
    r->windowWidth = 1024;
    r->windowHeight = 768;
    r->surfaceWidth[3] = r->surfaceHeight[3] = 2048;
    Solid(1, 255, 255, 255);
    r->DoBump(0, 0, 64, 64, 1, -4, 1, 1, 1, 1, 1, 1);
    r->windowWidth = savedW;
    r->windowHeight = savedH;
    r->surfaceWidth[3] = sw;
    r->surfaceHeight[3] = sh;
    const float *t0 = r->spareQuad->texCoo0Data;  // set of "Colors"
    EXPECT_FLOAT_EQ(t0[0], 0.0f);
    EXPECT_FLOAT_EQ(t0[1], 0.375f);
    EXPECT_FLOAT_EQ(t0[2], 0.5f);
    EXPECT_FLOAT_EQ(t0[5], 0.0f);
    const float *t1 = r->spareQuad->texCoo1Data;  // a plain texture: whole
    EXPECT_FLOAT_EQ(t1[1], 0.0f);
    EXPECT_FLOAT_EQ(t1[5], 1.0f);
    // "I" = 0: a surface is read whole with v from 1 at the top to 0.
    r->states["I"] = 0;
    r->DoBump(0, 0, 64, 64, 1, -4, 1, 1, 1, 1, 1, 1);
    EXPECT_FLOAT_EQ(t0[1], 1.0f);
    EXPECT_FLOAT_EQ(t0[2], 1.0f);
    EXPECT_FLOAT_EQ(t0[5], 0.0f);
}

// The zoom blur of the glow effect over a uniform texture: with no shrink

// (PARAM x = 0) each round adds four samples of weight PARAM z (1 - t).

// A step PARAM y of 0 still ends, after 64 rounds.

// Lights of colour (0.5, 0.25, 0) in front and (1, 1, 1) behind the square,
// ambient 0.1: the front light and the ambient floor of blue remain.
TEST_F(BuiltinDraw, VertexLitMeshSumsTheLightsItFacesAboveTheAmbientFloor) {
    LitWhite(0, 0.1f);
    r->SetLightPoint(0, MakeVector(0, 0, -100), 0.5f, 0.25f, 0.0f, 0.0f, 1e6f);
    r->SetLightPoint(1, MakeVector(0, 0, 100), 1.0f, 1.0f, 1.0f, 0.0f, 1e6f);
    r->EnableLight(0);
    r->EnableLight(1);
    r->nLights = 2;
    Draw(Square(VB_POSITIONS | VB_NORMALS | VB_TEXCOO0));
    ExpectNear(Pixel(32, 32), 128, 64, 26);
    ExpectNear(Pixel(2, 2), 0, 0, 0);
}

// With materials on the lit mesh takes a specular form: one dim light far
// in front lights it dimly, the seven unused slots add nothing.
TEST_F(BuiltinDraw, SpecularMeshLitByOneLightIsNotSaturated) {
    LitWhite(1, 0.0f);
    r->SetLightPoint(0, MakeVector(-100, 0, -5), 0.2f, 0.2f, 0.2f, 0.0f, 1e6f);
    r->EnableLight(0);
    r->nLights = 1;
    Draw(Square(VB_POSITIONS | VB_NORMALS | VB_TEXCOO0));
    for (int c : Pixel(32, 32)) EXPECT_LT(c, 64);
}

// Environment mapping with two lights ("K" = 1) hands the renderer's ambient
// colour to its effect, and a changed colour on the next choice; one light
// takes the effect without it.
TEST_F(BuiltinDraw, TwoLightEnvironmentMappingReceivesTheAmbientColour) {
    CVertexBuffer *vb = Square(VB_POSITIONS | VB_NORMALS | VB_TEXCOO0 | VB_ENVMAP);
    r->SetLightPoint(0, MakeVector(0, 0, -100), 1.0f, 1.0f, 1.0f, 0.0f, 1e6f);
    r->SetLightPoint(1, MakeVector(0, 100, 0), 1.0f, 1.0f, 1.0f, 0.0f, 1e6f);
    r->EnableLight(0);
    r->EnableLight(1);
    r->nLights = 2;
    r->states["K"] = 1;
    bool ranges, end;
    const float colours[2][3] = {{0.25f, 0.5f, 0.75f}, {0.125f, 0.0f, 1.0f}};
    for (const float *c : colours) {
        r->SetAmbient(c[0], c[1], c[2]);
        ASSERT_EQ(ChooseBuiltinEffectFor(r.get(), vb, &ranges, &end), &effect_hll_envmap2);
        CNamedParameter *p = effect_hll_envmap2.findParameter("AMBIENT");
        ASSERT_NE(p, nullptr);
        for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(p->vector[k], c[k]) << k;
        EXPECT_NE(p->changed, 0);
    }
    r->states["K"] = 0;
    EXPECT_EQ(ChooseBuiltinEffectFor(r.get(), vb, &ranges, &end), &effect_hll_envmap1);
    r->SetAmbient(0, 0, 0);
}

// Nine red lights of 0.1 in front: only the eight nearest add up.
TEST_F(BuiltinDraw, VertexLightingUsesTheEightNearestOfNineLights) {
    LitWhite(0, 0.0f);
    for (int i = 0; i < 9; i++) {
        r->SetLightPoint(i, MakeVector(0, 0, -100.0f - (float)i), 0.1f, 0.0f, 0.0f, 0.0f, 1e6f);
        r->EnableLight(i);
    }
    r->nLights = 9;
    Draw(Square(VB_POSITIONS | VB_NORMALS | VB_TEXCOO0));
    ExpectNear(Pixel(32, 32), 204, 0, 0);
}

// A texture whose left half is transparent, drawn with alpha test on: the
// left half is discarded, the right half is texture times vertex colour.
TEST_F(BuiltinDraw, TexturedDrawWithAlphaTestDiscardsTransparentTexels) {
    std::vector<char> px(8 * 4 * 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++) {
            char *p = &px[(size_t)(y * 8 + x) * 4];
            p[0] = (char)200;
            p[1] = (char)100;
            p[2] = (char)50;
            p[3] = (char)(x < 4 ? 0 : 255);
        }
    r->CreateTexture(2, 8, 4, px.data(), 8, 4, 1);
    r->SetTexture(2);
    r->SetParams(RS_ALPHA_TEST, STATE_ENABLE);
    CVertexBuffer *vb = Square(VB_POSITIONS | VB_COLORS | VB_TEXCOO0);
    bool ranges, end;
    EXPECT_EQ(ChooseBuiltinEffectFor(r.get(), vb, &ranges, &end), &effect_hll_diffuse_alphatest);
    Draw(vb);
    ExpectNear(Pixel(20, 32), 0, 0, 0);
    ExpectNear(Pixel(44, 32), 200, 100, 50);
    r->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    EXPECT_EQ(ChooseBuiltinEffectFor(r.get(), vb, &ranges, &end), &effect_hll_diffuse);
}

// Stage 0 modulates, stage 1 adds: c1 x D + c2.
TEST_F(BuiltinDraw, TwoTextureDrawCombinesByTheStageModes) {
    Solid(1, 128, 128, 128);
    Solid(2, 0, 64, 0);
    r->SetTexture(1);
    r->SetTexture2(2);
    r->SetParams(RS_STAGE0, STAGE_MODULATE);
    r->SetParams(RS_STAGE1, STAGE_ADD);
    CVertexBuffer *vb = Square(VB_POSITIONS | VB_COLORS | VB_TEXCOO0 | VB_TEXCOO1);
    vb->LockVertices();
    for (int i = 0; i < 4; i++) vb->SetColor(i, 1.0f, 0.0f, 0.5f, 1.0f);
    vb->UnlockVertices();
    bool ranges, end;
    EXPECT_EQ(ChooseBuiltinEffectFor(r.get(), vb, &ranges, &end), &effect_hll_multi01);
    Draw(vb);
    ExpectNear(Pixel(32, 32), 128, 64, 64);
    // Stage 0 adding, stage 1 multiplying, alpha test on: the "10" tested form.
    r->SetParams(RS_STAGE0, STAGE_ADD);
    r->SetParams(RS_STAGE1, STAGE_MODULATE);
    r->SetParams(RS_ALPHA_TEST, STATE_ENABLE);
    EXPECT_EQ(ChooseBuiltinEffectFor(r.get(), vb, &ranges, &end), &effect_hll_multi10_at);
}

// Offset 0 and colour 0.25: four unshifted samples average to the source.
TEST_F(ScreenPass, BlurWithoutOffsetReproducesItsSource) {
    std::vector<char> px(4 * 4 * 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            char *p = &px[(size_t)(y * 4 + x) * 4];
            p[0] = (char)(x < 2 ? 240 : 0);
            p[1] = (char)(y < 2 ? 0 : 160);
            p[2] = (char)80;
            p[3] = (char)255;
        }
    r->CreateTexture(3, 4, 4, px.data(), 4, 4, 5);
    r->SetTexture(3);
    CVertexBuffer *vb = r->currentVertexBuffer, *fx = r->currentEffect;
    r->Blur(0, 0, 64, 64, 0.0f, 0.25f, 0.25f, 0.25f, 1.0f);
    glFinish();
    EXPECT_EQ(r->currentVertexBuffer, vb);
    EXPECT_EQ(r->currentEffect, fx);
    // Texture row 0 is the top of the window.
    ExpectNear(Pixel(16, 48), 240, 0, 80);
    ExpectNear(Pixel(48, 48), 0, 0, 80);
    ExpectNear(Pixel(16, 16), 240, 160, 80);
    ExpectNear(Pixel(48, 16), 0, 160, 80);
}

// Offsets of half the texture across: every tap reads one half, two the
// white one, so colour 0.25 gives half grey everywhere.
TEST_F(ScreenPass, BlurTwoOffsetFormShiftsTheWindows) {
    std::vector<char> px(4 * 4 * 4);
    for (int i = 0; i < 16; i++) {
        int v = (i % 4) < 2 ? 0 : 255;
        px[4 * i] = px[4 * i + 1] = px[4 * i + 2] = (char)v;
        px[4 * i + 3] = (char)255;
    }
    r->CreateTexture(3, 4, 4, px.data(), 4, 4, 5);
    r->SetTexture(3);
    r->Blur(0, 0, 64, 64, 0.5f, 0.0f, 0.25f, 0.25f, 0.25f, 1.0f);
    glFinish();
    ExpectNear(Pixel(16, 32), 128, 128, 128, 6);
    ExpectNear(Pixel(48, 32), 128, 128, 128, 6);
}

// Flat bump and vector maps: the light term is 1 and the pass gives
// 2 x tex x colors x vertex colour.
TEST_F(ScreenPass, BumpPassCombinesFourTextures) {
    Solid(1, 255, 255, 255);      // colors
    Solid(2, 128, 128, 255);      // bump: straight up
    Solid(3, 128, 128, 255);      // vectors: straight up
    Solid(4, 128, 64, 32);        // tex
    CVertexBuffer *vb = r->currentVertexBuffer, *fx = r->currentEffect;
    r->DoBump(0, 0, 64, 64, 4, 1, 2, 3, 0.5f, 0.5f, 0.5f, 1.0f);
    glFinish();
    EXPECT_EQ(r->currentVertexBuffer, vb);
    EXPECT_EQ(r->currentEffect, fx);
    ExpectNear(Pixel(32, 32), 128, 64, 32, 4);
}

// A flat bump map does not shift the lookup: the vectors texture shows.
TEST_F(ScreenPass, SpecularPassShowsTheVectorsTextureShiftedByTheBump) {
    Solid(1, 128, 128, 255);
    Solid(2, 200, 100, 50);
    r->DoSpecular(0, 0, 64, 64, 1, 2, 1.0f, 1.0f, 1.0f, 1.0f);
    glFinish();
    ExpectNear(Pixel(32, 32), 200, 100, 50);
}

// The zoom blur of the glow effect over a uniform texture: with no shrink
// (PARAM x = 0) each round adds four samples of weight PARAM z (1 - t), one
// round per step PARAM y up to 1 (128 rounds for a step of 1/128). A step
// PARAM y of 0 still ends, after 64 rounds.
TEST_F(ScreenPass, GlowEffectSumsItsRoundsAndEndsWithAZeroStep) {
    Solid(1, 200, 100, 50);
    ASSERT_TRUE(SetBUILTINVertexBuffer(&effect_hll_quadglow));
    CVertexBuffer *q = r->spareQuad;
    const float xs[4] = {-32, 32, 32, -32}, ys[4] = {-32, -32, 32, 32};
    q->LockVertices();
    for (int i = 0; i < 4; i++) {
        q->SetVertex(i, xs[i], ys[i], 0.5f);
        q->SetColor(i, 1, 1, 1, 1);
        q->SetTexCoo(i, 0.5f, 0.5f);
    }
    q->UnlockVertices();
    effect_hll_quadglow.setTexture("Tex", 1);
    struct Case {
        float step, weight, factor;
    } cases[] = {{0.5f, 0.1f, 0.6f}, {0.0078125f, 0.001f, 0.258f}, {0.0f, 0.001f, 0.13f}};
    for (const Case &c : cases) {
        CVector4 param;
        param.Init(0.0f, c.step, c.weight, 1.0f);
        effect_hll_quadglow.setVector4("PARAM", param);
        glClear(GL_DEPTH_BUFFER_BIT);
        r->DrawScreenPass(&effect_hll_quadglow, q);
        glFinish();
        ExpectNear(Pixel(32, 32), (int)(200 * c.factor + 0.5f), (int)(100 * c.factor + 0.5f),
                   (int)(50 * c.factor + 0.5f), 3);
    }
}

}  // namespace
