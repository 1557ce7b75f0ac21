// SetParams on a real OpenGL context: the states OpenGL reports after each
// call, and the calls that the mirrors skip.
#include "gl_test_window.h"
#include "render/3d_api_base.h"
#include "render/texture.h"

#include <memory>

namespace {

// Drives the renderer on a live OpenGL context and compares what OpenGL reports with the
// renderer's own records, many of them kept in r->states under short keys. GLCallCounter counts
// the OpenGL calls made in its scope, which shows that asking for a state already set costs none.
// Each test of the fixture gets a new window and renderer, but inside a test every call builds on
// the state left by the one before, so the order of the steps matters. The last test opens a
// low-resolution window of its own instead of using the fixture.
struct GLRenderer : ::testing::Test {
    std::unique_ptr<C3DAPIBASE> r;
    void SetUp() override {
        ASSERT_TRUE(OpenTestWindow());
        r.reset(new C3DAPIBASE);
        ASSERT_EQ(r->InitVideoWindowed(WX, WY, 32), 1);
    }
    void TearDown() override {
        // r is still null if the window failed to open, because SetUp stops there and TearDown
        // runs all the same.
        if (r) r->FreeVideo();
        r.reset();
        CloseTestWindow();
    }
    static GLint Int(GLenum e) {
        GLint v = 0;
        glGetIntegerv(e, &v);
        return v;
    }
};

TEST_F(GLRenderer, VideoStartUpValues) {
    EXPECT_EQ(r->videoInitialised, 1);
    EXPECT_EQ(r->hasStencil, Int(GL_STENCIL_BITS) > 0 ? 1 : 0);
    EXPECT_EQ(r->states.getState("D"), 8192);
    EXPECT_EQ(r->useFramebuffers, 1);
    EXPECT_EQ(r->openglReady, 1);
    EXPECT_EQ(r->currentTarget, -1);
    EXPECT_EQ(r->windowWidth, WX);
    EXPECT_EQ(Int(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_EQ(Int(GL_FRONT_FACE), GL_CW);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(r->states.getState("P"), 1);
    EXPECT_TRUE(glIsTexture(r->blackTexture));
    EXPECT_TRUE(glIsTexture(r->whiteTexture));
    EXPECT_EQ(r->surfaceSize[0], 128);

    // A restart keeps textures and disables every light.
    int n = r->AddTexture(8, 8, nullptr, 8, 8, 0);
    // Light 2 is switched on only so that the restart below has something to switch off.
    r->SetLightPoint(2, CVector{0, 0, 0}, 1, 1, 1, 1, 1);
    r->EnableLight(2);
    GLuint white = r->whiteTexture;
    // Started again without FreeVideo and in the same context, so the earlier texture names are
    // still valid and must not be replaced.
    ASSERT_EQ(r->InitVideoWindowed(WX, WY, 32), 1);
    EXPECT_TRUE(r->IsActiveTexture(n));
    EXPECT_EQ(r->whiteTexture, white);
    EXPECT_EQ(r->lights[2].enabled, 0);
}

TEST_F(GLRenderer, DepthStatesAndSkippedCalls) {
    // Depth is turned on first so that the switch to off is a real change and not a skipped call.
    r->SetParams(RS_DEPTH, DEPTH_ON);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    r->SetParams(RS_DEPTH, DEPTH_OFF);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(Int(GL_DEPTH_WRITEMASK), GL_FALSE);
    {
        GLCallCounter c;
        r->SetParams(RS_DEPTH, DEPTH_OFF);    // already off
        r->SetParams(RS_DEPTH, STATE_DISABLE);
        r->SetParams(RS_DEPTH, DEPTH_WRITEOFF);   // writes already off
        r->SetParams(RS_DEPTH, DEPTH_ALWAYS);  // ALWAYS changes nothing
        r->SetParams(RS_DEPTH, DEPTH_NEVER);
        EXPECT_EQ(c.count(), 0);
        EXPECT_EQ(r->states.getState("Q"), 263);
        // The counter is never reset, so the expected numbers are running totals: enabling costs 2
        // calls, DEPTH_ON then adds none, turning writes off adds 1 and the last DEPTH_ON adds 2,
        // which makes 5.
        r->SetParams(RS_DEPTH, STATE_ENABLE);
        EXPECT_EQ(c.count(), 2);
        r->SetParams(RS_DEPTH, DEPTH_ON);
        EXPECT_EQ(c.count(), 2);
        r->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
        EXPECT_EQ(c.count(), 3);
        r->SetParams(RS_DEPTH, DEPTH_ON);  // writes were off: both re-enabled
        EXPECT_EQ(c.count(), 5);
    }
    EXPECT_EQ(Int(GL_DEPTH_WRITEMASK), GL_TRUE);
    // Each row pairs a SetParams value with the comparison OpenGL must report. The last row
    // follows GL_NOTEQUAL, so its GL_LEQUAL is a real change, and it is also what DEPTH_ALWAYS
    // must leave in place after the loop.
    const struct {
        int v;
        GLint f;
    } funcs[] = {{256, GL_LESS}, {257, GL_GREATER}, {259, GL_LEQUAL}, {260, GL_GEQUAL},
                 {261, GL_EQUAL}, {262, GL_NOTEQUAL}, {266, GL_LEQUAL}};
    for (auto &f : funcs) {
        r->SetParams(RS_DEPTH, f.v);
        EXPECT_EQ(Int(GL_DEPTH_FUNC), f.f) << f.v;
    }
    r->SetParams(RS_DEPTH, DEPTH_ALWAYS);
    EXPECT_EQ(Int(GL_DEPTH_FUNC), GL_LEQUAL);
}

TEST_F(GLRenderer, BlendingCullingAndPolygonOffset) {
    // v is the value passed in, n the expected "N" record and quad the expected quadBlendMode; the
    // two differ for 71, with 3 and 8. The last row turns blending off, so its factors are not
    // checked.
    const struct {
        int v, n, quad;
        bool on;
        GLint src, dst;
    } modes[] = {{1, 1, 1, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                 {18, 2, 2, true, GL_SRC_ALPHA, GL_ONE},
                 {71, 3, 8, true, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA},
                 {62, 4, 4, true, GL_DST_COLOR, GL_ZERO},
                 {104, 5, 5, true, GL_ONE, GL_ONE},
                 {0, 0, 0, false, 0, 0}};
    for (auto &m : modes) {
        r->SetParams(RS_BLEND, m.v);
        EXPECT_EQ(r->states.getState("N"), m.n);
        EXPECT_EQ(r->quadBlendMode, m.quad);
        EXPECT_EQ((bool)glIsEnabled(GL_BLEND), m.on);
        if (m.on) {
            EXPECT_EQ(Int(GL_BLEND_SRC_RGB), m.src) << m.v;
            EXPECT_EQ(Int(GL_BLEND_DST_RGB), m.dst) << m.v;
        }
        GLCallCounter c;
        // A made-up count that a flush would change. It goes back to 0 afterwards so that no later
        // call tries to draw quads that were never queued.
        r->pendingQuads = 3;
        r->SetParams(RS_BLEND, m.v);  // already current: no flush, no call
        EXPECT_EQ(c.count(), 0);
        EXPECT_EQ(r->pendingQuads, 3);
        r->pendingQuads = 0;
    }
    r->SetParams(RS_BLEND, BLEND_TOGGLE_QUADS);
    EXPECT_EQ(r->states.getState("i"), 1);
    r->SetParams(RS_BLEND, BLEND_TOGGLE_QUADS);
    EXPECT_EQ(r->states.getState("i"), 0);

    r->SetParams(RS_CULL, CULL_FRONT_CCW);
    EXPECT_EQ(Int(GL_FRONT_FACE), GL_CCW);
    {
        GLCallCounter c;
        r->SetParams(RS_CULL, CULL_FRONT_CCW);
        EXPECT_EQ(c.count(), 0);
    }
    // Turning culling off also drops the recorded orientation: "P" becomes -1. That is why the
    // same CULL_FRONT_CCW that was skipped above is applied again after CULL_ON.
    r->SetParams(RS_CULL, CULL_OFF);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(r->states.getState("P"), -1);
    r->SetParams(RS_CULL, CULL_ON);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    r->SetParams(RS_CULL, CULL_FRONT_CCW);  // orientation unknown after an enable: applied
    EXPECT_EQ(r->states.getState("P"), 0);

    r->SetParams(RS_POLYGON_OFFSET, 5);
    EXPECT_TRUE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    GLfloat f = 0;
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &f);
    // A negative factor pulls filled polygons towards the viewer in the depth test.
    EXPECT_FLOAT_EQ(f, -1.0f);
    {
        GLCallCounter c;
        r->SetParams(RS_POLYGON_OFFSET, 5);
        EXPECT_EQ(c.count(), 0);
    }
    r->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
}

TEST_F(GLRenderer, TextureStageModes) {
    r->SetParams(RS_STAGE0, STAGE_ON);
    // The enable flag of GL_TEXTURE_2D belongs to the active texture unit, so the check after it
    // is only about stage 0 if the call left unit 0 active.
    EXPECT_EQ(Int(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    r->SetParams(RS_STAGE1, STAGE_ON);
    EXPECT_EQ(Int(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    r->SetParams(RS_STAGE1, STAGE_ADD);
    EXPECT_EQ(r->stageEnvMode[1], GL_ADD);
    GLint mode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_ADD);
    // Sets up four stages by hand, with unit 3 enabled behind the renderer's back. Turning stage 0
    // off must then disable units 0 to 3, not just its own, and reset the count.
    r->stagesInUse = 4;
    glActiveTexture(GL_TEXTURE3);
    glEnable(GL_TEXTURE_2D);
    r->SetParams(RS_STAGE0, STAGE_OFF);
    EXPECT_EQ(r->stagesInUse, 0);
    for (int u = 0; u < 4; u++) {
        glActiveTexture(GL_TEXTURE0 + u);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << u;
    }
    r->SetColorBlend(0.5f, 0.25f, 1, 1);
    // The loop above left unit 3 active. The texture environment queries read whichever unit is
    // active after this call.
    r->SetParams(RS_STAGE0, STAGE_BLEND_COLOR);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_BLEND);
    GLfloat col[4];
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, col);
    EXPECT_FLOAT_EQ(col[1], 0.25f);
    r->SetParams(RS_STAGE0, STAGE_MODULATE);
    // STAGE_BLEND_COLOR turned framebuffer blending on as well as changing the texture
    // environment; going to STAGE_MODULATE must undo both.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_MODULATE);
}

TEST_F(GLRenderer, StencilModesAndFunctions) {
    // Without a stencil buffer the passes below would be skipped, so the test stops here instead
    // of reporting a row of failures.
    ASSERT_EQ(r->hasStencil, 1);
    r->SetParams(RS_TARGET, PASS_STENCIL);
    EXPECT_EQ(r->states.getState("h"), 19);
    EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
    EXPECT_EQ(Int(GL_STENCIL_PASS_DEPTH_PASS), GL_REPLACE);
    EXPECT_EQ(Int(GL_SHADE_MODEL), GL_FLAT);
    GLboolean cm[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, cm);
    EXPECT_FALSE(cm[0]);
    r->SetParams(RS_STENCIL, STENCIL_INCREMENT);
    EXPECT_EQ(Int(GL_STENCIL_PASS_DEPTH_PASS), GL_INCR_WRAP);
    EXPECT_EQ(Int(GL_STENCIL_PASS_DEPTH_FAIL), GL_KEEP);  // "U" is 0
    // This pass sets "U" to 1, which changes what later stencil operations do on depth failure:
    // GL_REPLACE below, where the increment above kept the value.
    r->SetParams(RS_TARGET, PASS_STENCIL_ZFAIL);
    EXPECT_EQ(r->states.getState("U"), 1);
    r->SetParams(RS_STENCIL, STENCIL_DECREMENT);
    EXPECT_EQ(Int(GL_STENCIL_PASS_DEPTH_FAIL), GL_REPLACE);
    EXPECT_EQ(Int(GL_STENCIL_PASS_DEPTH_PASS), GL_DECR_WRAP);

    // Small values have a fixed function and reference. From 1001 to 2000 the value means
    // GL_ALWAYS with reference v - 1000, so 1077 gives 77; above 2000 it means GL_EQUAL with v -
    // 2000, so 2200 gives 200.
    const struct {
        int v;
        GLint func, ref;
    } funcs[] = {{25, GL_EQUAL, 0}, {26, GL_EQUAL, 1}, {28, GL_NOTEQUAL, 1},
                 {30, GL_LEQUAL, 1}, {31, GL_GEQUAL, 1}, {258, GL_ALWAYS, 1},
                 {1000, GL_ALWAYS, 0}, {2001, GL_EQUAL, 1}, {1077, GL_ALWAYS, 77},
                 {2200, GL_EQUAL, 200}};
    for (auto &f : funcs) {
        r->SetParams(RS_STENCIL, f.v);
        EXPECT_EQ(Int(GL_STENCIL_FUNC), f.func) << f.v;
        EXPECT_EQ(Int(GL_STENCIL_REF), f.ref) << f.v;
    }
    // 2000 is the last always-value (reference 1000, which OpenGL clamps to
    // the stencil's 8 bits when asked).
    r->SetParams(RS_STENCIL, StencilWrite(1000));
    EXPECT_EQ(Int(GL_STENCIL_FUNC), GL_ALWAYS);
    EXPECT_EQ(Int(GL_STENCIL_REF), 255);
    r->SetParams(RS_STENCIL, STENCIL_SET_ONE);
    // With a value mask of 1 only the lowest stencil bit takes part in comparisons.
    EXPECT_EQ(Int(GL_STENCIL_VALUE_MASK), 1);
    r->SetParams(RS_STENCIL, STENCIL_NOT_ZERO_REPLACE);
    EXPECT_EQ(Int(GL_STENCIL_FUNC), GL_NOTEQUAL);
    EXPECT_EQ(Int(GL_STENCIL_PASS_DEPTH_PASS), GL_REPLACE);
    {
        GLCallCounter c;
        r->SetParams(12, 500);  // not a value of the table
        // 27 falls in the gap between 26 and 28, so being inside the range of small values is not
        // enough.
        r->SetParams(12, 27);
        EXPECT_EQ(c.count(), 0);
    }
    // Going back to normal rendering must undo what the stencil passes changed: the stencil test,
    // flat shading and the depth mask.
    r->SetParams(RS_TARGET, PASS_RENDER);
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    EXPECT_EQ(Int(GL_SHADE_MODEL), GL_SMOOTH);
    EXPECT_EQ(Int(GL_DEPTH_WRITEMASK), GL_TRUE);
    EXPECT_EQ(r->states.getState("N"), 0);
    r->SetParams(RS_TARGET, PASS_BOTH_WRITE_Z);
    EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
    EXPECT_EQ(r->states.getState("h"), 70);
    r->SetParams(RS_TARGET, PASS_DEPTH_ONLY);
    glGetBooleanv(GL_COLOR_WRITEMASK, cm);
    EXPECT_FALSE(cm[1]);
    // The colour mask was just switched off by the depth-only pass, so this shows that PASS_BOTH
    // turns it on again while keeping depth writes off.
    r->SetParams(RS_TARGET, PASS_BOTH);
    glGetBooleanv(GL_COLOR_WRITEMASK, cm);
    EXPECT_TRUE(cm[1]);
    EXPECT_EQ(Int(GL_DEPTH_WRITEMASK), GL_FALSE);

    // Without a stencil buffer: modes 19, 34 and type 12 do nothing, 21
    // turns colour writes off.
    r->hasStencil = 0;
    r->SetParams(RS_TARGET, PASS_RENDER);
    {
        GLCallCounter c;
        r->SetParams(RS_TARGET, PASS_STENCIL);
        r->SetParams(RS_TARGET, PASS_STENCIL_ZFAIL);
        r->SetParams(RS_STENCIL, STENCIL_INCREMENT);
        EXPECT_EQ(c.count(), 0);
        // A skipped pass is not recorded either, so "h" keeps the 20 of PASS_RENDER. PASS_BOTH
        // further down is carried out in part and does record its 21.
        EXPECT_EQ(r->states.getState("h"), 20);
    }
    r->SetParams(RS_TARGET, PASS_BOTH);
    glGetBooleanv(GL_COLOR_WRITEMASK, cm);
    EXPECT_FALSE(cm[0]);
    EXPECT_EQ(r->states.getState("h"), 21);
}

TEST_F(GLRenderer, RenderTargetsBindSurfacesAndWindow) {
    r->SetTileSecondary(50041, 64, 32);
    ASSERT_TRUE(r->setupRenderTexture(3, 64, 32));
    r->SetParams(RS_TARGET, RENDER_TARGET_SURFACE0 + 3);
    EXPECT_EQ(r->currentTarget, 3);
    EXPECT_EQ(r->states.getState("J"), 50041);
    EXPECT_EQ(Int(GL_DRAW_FRAMEBUFFER_BINDING), (GLint)r->surfaceFramebuffer[3]);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 64);
    EXPECT_EQ(vp[3], 32);
    // Element 5 is the vertical scale: positive for a surface and negative for the window below,
    // so quads are flipped between the two. Element 12 of the screen matrix is half the width, 64
    // / 2 = 32.
    EXPECT_FLOAT_EQ(MatrixElements(r->quadProjection)[5], 2.0f / 32);
    EXPECT_FLOAT_EQ(MatrixElements(r->screenMatrix)[12], 32);
    EXPECT_EQ(r->GetSurfaceActive(), 50041);

    // A surface never created is still the target, with no framebuffer of
    // its own and a size of 0 x 0: nothing drawn or cleared reaches a pixel.
    // Values past the table do nothing but the flush.
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);  // surface 3's colour
    r->SetParams(RS_TARGET, RENDER_TARGET_SURFACE0 + 23);
    EXPECT_EQ(r->currentTarget, 23);
    EXPECT_EQ(r->states.getState("J"), 50061);
    EXPECT_EQ(r->GetSurfaceActive(), 50061);
    EXPECT_EQ(Int(GL_DRAW_FRAMEBUFFER_BINDING), (GLint)PlatformWindowFramebuffer());
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 0);
    EXPECT_EQ(vp[3], 0);
    // glClear ignores the viewport, so the 0 x 0 viewport alone would not hold these clears back.
    r->ClearVideoAndZBuffer(1, 0, 0);
    r->ClearZBuffer();
    // One past 50061, which is surface 23, the last slot; the target and its record must stay as
    // they were.
    r->SetParams(9, 50062);
    EXPECT_EQ(r->currentTarget, 23);
    EXPECT_EQ(r->states.getState("J"), 50061);
    // glReadPixels reads the bound framebuffer, so surface 3 has to be the target again before its
    // pixel can be checked.
    r->SetParams(RS_TARGET, RENDER_TARGET_SURFACE0 + 3);
    unsigned char px[4] = {0, 0, 0, 0};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_NEAR(px[0], 64, 1);  // the void target's clear reached no surface
    EXPECT_NEAR(px[2], 191, 1);

    r->SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    EXPECT_EQ(r->currentTarget, -1);
    EXPECT_EQ(Int(GL_DRAW_FRAMEBUFFER_BINDING), (GLint)PlatformWindowFramebuffer());
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], WX);
    EXPECT_FLOAT_EQ(MatrixElements(r->quadProjection)[5], -2.0f / WY);
    EXPECT_EQ(r->states.getState("J"), 13);

    r->SetParams(RS_TARGET, RENDER_TARGET_SURFACE0 + 3);
    r->END();  // the record goes back to the window, OpenGL does not
    EXPECT_EQ(r->currentTarget, -1);
    // END resets currentTarget and the screen matrix but not "J", so the two records disagree
    // until the next target is chosen.
    EXPECT_EQ(r->states.getState("J"), 50041);
    EXPECT_FLOAT_EQ(MatrixElements(r->screenMatrix)[12], WX * 0.5f);
    r->cleanRenderTexture(3);
    EXPECT_EQ(r->surfaceFramebuffer[3], 0u);
}

TEST_F(GLRenderer, ViewportsAndScreenMatrix) {
    // The arguments are left, top, right and bottom edges. The width is 110 - 10 = 100, the empty
    // height is raised to 1 for OpenGL, and y becomes WY - 20 because OpenGL counts from the
    // bottom.
    r->SetViewport(10, 20, 110, 20);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[0], 10);
    EXPECT_EQ(vp[1], WY - 20);
    EXPECT_EQ(vp[2], 100);
    EXPECT_EQ(vp[3], 1);
    // The pointer is used again after InitViewport without being fetched anew, so it must refer to
    // the matrix itself. Here x has scale 100 / 2 = 50 and centre 10 + 50 = 60, while the y scale
    // stays 0: the matrix uses the real height, not the raised one.
    const float *s = MatrixElements(r->screenMatrix);
    EXPECT_FLOAT_EQ(s[0], 50);
    EXPECT_FLOAT_EQ(s[12], 60);
    EXPECT_FLOAT_EQ(s[5], 0);
    r->InitViewport();
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], WX);
    EXPECT_EQ(vp[3], WY);
    EXPECT_EQ(r->viewportRect[2], WX);
    EXPECT_FLOAT_EQ(s[13], (float)(WY / 2));
}

TEST_F(GLRenderer, ClearsAndFrameRate) {
    r->ClearVideoAndZBuffer(1, 0, 0);
    EXPECT_EQ(r->frameCleared, 1);
    unsigned char px[4];
    glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    r->ClearStencilBuffer();
    EXPECT_EQ(r->frameCleared, 0);
    // Only the low 8 bits are compared, since the mask OpenGL reports may be wider than the
    // stencil buffer.
    EXPECT_EQ(Int(GL_STENCIL_WRITEMASK) & 0xff, 0xff);
    // A leftover value, so that the reset done by BEGIN can be seen.
    r->frameCounters[1] = 9;
    EXPECT_TRUE(r->BEGIN());
    EXPECT_EQ(r->frameCounters[1], 0);
    // The timer is started before the flip, which must then leave a positive rate.
    r->TimeInitFPS();
    r->FlipDoubleBuffer();
    EXPECT_GT(r->fps, 0.0f);
}

} // namespace

namespace {

// In the low-resolution mode the window is a backing framebuffer: the
// window target binds it, and its stencil is what the renderer reports.
TEST(GLRendererLowResolution, WindowTargetIsTheBackingSurface) {
    // Both globals are set before the window opens, as they choose its mode, and are put back at
    // the end because other tests in the same program share them.
    windowed = 0;
    LOWRESOLUTION = 1;
    int w = 0, h = 0;
    OpenWindowC(0, 0, &w, &h, 0);
    ASSERT_TRUE(PlatformWindowIsOpen());
    // A framebuffer other than 0 shows that the window is not OpenGL's default one, which gives
    // the binding check below its meaning.
    ASSERT_NE(PlatformWindowFramebuffer(), 0u);
    {
        // The inner scope destroys the renderer before the window and its context are closed.
        std::unique_ptr<C3DAPIBASE> r(new C3DAPIBASE);
        // The number of surfaces has to be known before the video starts, because the start-up
        // creates them.
        r->SetParams(RS_SURFACES, SurfacesCount(1));
        ASSERT_EQ(r->InitVideoWindowed(w, h, 32), 1);
        EXPECT_EQ(r->hasStencil, 1);
        r->SetParams(RS_TARGET, RENDER_TARGET_SURFACE0);
        GLint fb = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fb);
        EXPECT_EQ((GLuint)fb, r->surfaceFramebuffer[0]);
        r->SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fb);
        EXPECT_EQ((GLuint)fb, PlatformWindowFramebuffer());
        r->cleanRenderTexture(0);
        r->FreeVideo();
    }
    CloseTestWindow();
    windowed = 1;
    LOWRESOLUTION = 0;
}

} // namespace
