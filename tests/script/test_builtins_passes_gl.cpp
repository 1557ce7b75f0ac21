// Render-pass, glow, light and quad built-ins on a real OpenGL context
// (64 x 64 window, small secondary surfaces), run by scripts interpreted and
// with native code: stage bindings, viewports and targets read back through
// the renderer and glGet, quads and scene renders through read-back pixels.
#include "tests/script/fx_script_runner.h"

#include <functional>
#include <vector>

#include "app/main_init.h"
#include "app/prog.h"
#include "app/scene_load.h"
#include "frame/frame_draw.h"
#include "render/3d_api_base.h"
#include "render/draw_log.h"
#include "scene/effect_set.h"
#include "scene/frame_state.h"
#include "scene/scene_release.h"
#include "scene/wox.h"
#include "builtins/builtins_hooks.h"
#include "builtins/builtins_quads.h"
#include "tests/render/gl_test_window.h"

namespace {

const int PGL_SURFACE_SIDE = 32;

// The buffers a relight or a draw made for the first objects of a scene.
void PglReleaseBuffers(WOX *w) {
    w->CleanRRD();
    w->LightMapsKill();
    w->ShadowMapsVegetalsKill();
}

// One unit cube at the origin as the scene's only added object, drawn in
// full.
CObject3D *PglOneCubeAdded() {
    FreeMesh(Scene.addedObjects[0]);
    CObject3D *o = new CObject3D;
    o->Cube(1.0f, 1.0f, 1.0f);
    o->Coo.Init(0, 0, 0);
    o->Rot.Init(0, 0, 0);
    Scene.addedObjects[0] = o;
    Scene.nbAddedObjects = 1;
    Scene.FullRendering = 1;
    return o;
}

struct PassesGL : ::testing::Test {
    static bool ready;

    static void SetUpTestSuite() {
        ready = OpenTestWindow(64, 64) && Render.InitVideoWindowed(WX, WY, 32) == 1;
        if (!ready) return;
        for (int k = 0; k < 4; k++) Render.setupRenderTexture(k, PGL_SURFACE_SIDE, PGL_SURFACE_SIDE);
        Render.setupRenderTexture(14, PGL_SURFACE_SIDE, PGL_SURFACE_SIDE);
        TheClass3DAPI = &Render;
        // Texture 1: white.
        std::vector<unsigned char> px(16 * 16 * 4, 255);
        Render.CreateTexture(1, 16, (char *)px.data(), 16, 1);
    }
    static void TearDownTestSuite() {
        Render.FreeVideo();
        CloseTestWindow();
    }
    void SetUp() override {
        ASSERT_TRUE(ready);
        ActualScene = &Scene;
        Scene.API = &Render;
        RENDERX = WX;
        RENDERY = WY;
        MACHINE_STATE = 1;
        QUADS_R = QUADS_G = QUADS_B = QUADS_A = 1.0f;
        Window();
    }
    void TearDown() override {
        PglReleaseBuffers(&Scene);
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) {
            FreeMesh(Scene.objects[i]);
            FreeMesh(Scene.addedObjects[i]);
        }
        Scene.nbObjects = Scene.nbAddedObjects = 0;
        Scene.FullRendering = 0;
        MACHINE_STATE = 1;
        QUADS_R = QUADS_G = QUADS_B = QUADS_A = 1.0f;
        FrameHooks.isExteriorReflection = nullptr;
        function_before_draw = function_after_draw = function_glow_draw = nullptr;
        Window();
    }
    static void Window() {
        Render.Flush();
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.SetViewport(0, 0, WX, WY);
        Render.SetParams(RS_BLEND, BLEND_OFF);
        Render.SetParams(RS_DEPTH, DEPTH_ON);
        Render.ClearVideoAndZBuffer();
    }
    static std::vector<unsigned char> Pixels(int w, int h) {
        glFinish();
        std::vector<unsigned char> px(4 * (size_t)w * h);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // Pixels of the window (or of the surface bound for drawing) whose
    // colour is near (r, g, b), in 0-255.
    static int Near(const std::vector<unsigned char> &px, int r, int g, int b) {
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            n += abs(px[i] - r) < 40 && abs(px[i + 1] - g) < 40 && abs(px[i + 2] - b) < 40;
        return n;
    }
    static GLint GlInt(GLenum e) {
        GLint v = 0;
        glGetIntegerv(e, &v);
        return v;
    }
};
bool PassesGL::ready = false;

}  // namespace

// Texture stages: render-target numbers of the 20 secondary surfaces become
// their colour textures, other numbers pass as they are, stages beyond 7
// are ignored, four-map surfaces past the 20 are the renderer's surfaces of
// those numbers; the environment texture on a stage, and every stage off.
TEST_F(PassesGL, TextureStagesAndFourMapSurfaces) {
    const char *body =
        "  setTexture(0, 50038); setTexture(1, 50057); setTexture(2, 50058); setTexture(8, 77);\n"
        "  setTextureFourty(3, 2, 1); setTextureFourty(4, 1, 2); setTextureFourty(5, 0, 0);\n"
        "  setTextureFourty(6, 4, 0);\n"
        "  setTextureShadowMap(7, 2);\n";
    auto setup = [] {
        for (int s = 0; s < RENDER_STAGES; s++) Render.stageTexture[s] = 900;
        Scene.ShadowMapTexture = -9;
    };
    auto check = [](const FxRun &) {
        EXPECT_EQ(Render.stageTexture[0], -1);
        EXPECT_EQ(Render.stageTexture[1], -20);
        EXPECT_EQ(Render.stageTexture[2], 50058);
        EXPECT_EQ(Render.stageTexture[3], -15);  // surface 14, target 50052
        EXPECT_EQ(Render.stageTexture[4], -10);
        EXPECT_EQ(Render.stageTexture[5], -17);
        EXPECT_EQ(Render.stageTexture[6], -21);  // surface 20
        EXPECT_EQ(Render.stageTexture[7], -11);
    };
    FxRunBoth("", body, setup, check);
    Scene.ShadowMapTexture = -1;
    // The environment texture on a stage; stages beyond 7 are ignored. The
    // stages off: units 0 and 1 stop texturing and no stage is in use.
    auto unitOn = [](int u) {
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture(GL_TEXTURE0 + u);
        const bool on = glIsEnabled(GL_TEXTURE_2D) == GL_TRUE;
        glActiveTexture((GLenum)active);
        return on;
    };
    FxRunBoth("", "  setTextureEnviro(2); setTextureEnviro(8); setTextureOff();\n",
              [] {
                  for (int s = 0; s < RENDER_STAGES; s++) Render.stageTexture[s] = 900;
                  Scene.EnviroTexture = 33;
                  Render.SetParams(RS_STAGE0, STAGE_ON);
                  Render.SetParams(RS_STAGE1, STAGE_ON);
                  Render.stagesInUse = 2;
              },
              [&](const FxRun &) {
                  EXPECT_EQ(Render.stageTexture[2], 33);
                  for (int s : {0, 1, 3, 7}) EXPECT_EQ(Render.stageTexture[s], 900) << s;
                  EXPECT_EQ(Render.stagesInUse, 0);
                  EXPECT_FALSE(unitOn(0));
                  EXPECT_FALSE(unitOn(1));
              });
    Scene.EnviroTexture = -1;
}

// Viewports, render targets and the four-map target, read back from OpenGL.
TEST_F(PassesGL, ViewportsAndRenderTargets) {
    auto viewport = [](std::vector<int> *out) {
        GLint v[4];
        glGetIntegerv(GL_VIEWPORT, v);
        out->insert(out->end(), v, v + 4);
    };
    std::vector<int> seen;
    auto check = [&](const FxRun &run) {
        EXPECT_EQ(run.k[0], 300);  // viewport width
        EXPECT_EQ(run.k[1], 400);  // projection of a 400 x 300 surface
        EXPECT_EQ(run.k[2], 300);
        EXPECT_EQ(run.k[3], (int)Render.surfaceFramebuffer[14]);
        EXPECT_EQ(run.k[4], PGL_SURFACE_SIDE);
        EXPECT_EQ(run.k[5], 0);  // back on the window
        EXPECT_EQ(run.k[6], WX);
        EXPECT_EQ(run.k[7], (int)Render.surfaceFramebuffer[3]);
        EXPECT_EQ(run.k[8], 13);
        EXPECT_EQ(run.k[9], 50052);
    };
    // The script asks the test for the values it records, through a
    // capture between its built-in calls: each step runs as its own LOOP.
    const char *steps[] = {
        "  setViewportRenderTarget(100, 0, 400, 300);\n",
        "  setSecondaryFourty(2, 1, 0);\n",
        "  restoreRenderTarget();\n",
        "  setRenderTarget(50041, 0);\n",
        "  setRenderTarget(13, 0);\n",
    };
    for (int way = 0; way < 2; way++) {
        FxRun run;
        run.k.assign(64, 0);
        std::vector<int> v;
        FxRunScript("", steps[0], way == 1);
        viewport(&v);
        run.k[0] = v[2];
        run.k[1] = Render.projectionSize[0];
        run.k[2] = Render.projectionSize[1];
        FxRunScript("", steps[1], way == 1);
        run.k[3] = GlInt(GL_DRAW_FRAMEBUFFER_BINDING);
        v.clear();
        viewport(&v);
        run.k[4] = v[2];
        run.k[9] = secondary_rendertarget;
        FxRunScript("", steps[2], way == 1);
        run.k[5] = GlInt(GL_DRAW_FRAMEBUFFER_BINDING);
        v.clear();
        viewport(&v);
        run.k[6] = v[2];
        FxRunScript("", steps[3], way == 1);
        run.k[7] = GlInt(GL_DRAW_FRAMEBUFFER_BINDING);
        FxRunScript("", steps[4], way == 1);
        run.k[8] = Render.states.getState("J");
        check(run);
    }
    (void)seen;
}

// "Quad" with target number 50040 draws secondary surface 2; the quad colour
// tints "Quad" but not "QuadBlendColor"; a scene render into a surface and a
// quad drawn there read back.
TEST_F(PassesGL, QuadsOfSurfacesAndColours) {
    const char *body =
        "  setRenderTarget(50040, 0);\n"
        "  setColorQuad(1.0, 0.0, 0.0);\n"
        "  Quad(1, 0, 0, 32, 32, 0.0, 0.0, 1.0, 1.0);\n"
        "  restoreRenderTarget();\n"
        "  setColorQuad(1.0, 1.0, 1.0);\n"
        "  Quad(50040, 0, 0, 32, 64, 0.0, 0.0, 1.0, 1.0);\n"
        "  setColorQuad(1.0, 0.0, 0.0);\n"
        "  QuadBlendColor(1, 32, 0, 32, 64, 0.0, 1.0, 0.0, 1.0);\n";
    std::vector<int> counts;
    auto check = [&](const FxRun &) {
        const std::vector<unsigned char> px = Pixels(WX, WY);
        counts.push_back(Near(px, 255, 0, 0));
        counts.push_back(Near(px, 0, 255, 0));
    };
    FxRunBoth("", body, [] { Window(); }, check);
    ASSERT_EQ(counts.size(), 4u);
    for (int way = 0; way < 2; way++) {
        EXPECT_GT(counts[2 * way], 32 * 64 * 9 / 10) << "the red surface 2, way " << way;
        EXPECT_GT(counts[2 * way + 1], 32 * 64 * 9 / 10) << "green, untinted, way " << way;
    }
}

// With MACHINE_STATE 0 three quads wait in the batch until the flush; the
// states after each of the sequences A to E: depth test on, alpha test off,
// blending off; "quadBase" flushes whatever MACHINE_STATE holds.
TEST_F(PassesGL, BatchingAndStateSequences) {
    std::vector<int> seen;
    auto record = [&] {
        seen.push_back(Near(Pixels(WX, WY), 255, 255, 255));
        seen.push_back(Render.pendingQuads);
    };
    for (int way = 0; way < 2; way++) {
        seen.clear();
        Window();
        FxRunScript("", "  setMachineState(0);\n  Quad(1, 0, 0, 8, 8, 0.0, 0.0, 1.0, 1.0);\n"
                    "  Quad(1, 8, 0, 8, 8, 0.0, 0.0, 1.0, 1.0);\n  Quad(1, 16, 0, 8, 8, 0.0, 0.0, 1.0, 1.0);\n",
                    way == 1);
        record();
        FxRunScript("", "  flush();\n", way == 1);
        record();
        FxRunScript("", "  setTexture(0, 1);\n  quadBase(0, 32, 8, 8, 0.0, 0.0, 1.0, 1.0);\n", way == 1);
        record();
        EXPECT_EQ(seen[0], 0) << way;
        EXPECT_EQ(seen[1], 3) << way;
        EXPECT_EQ(seen[2], 3 * 64) << way;
        EXPECT_EQ(seen[3], 0) << way;
        EXPECT_EQ(seen[4], 4 * 64) << way;
        EXPECT_EQ(seen[5], 0) << way;
        EXPECT_EQ(MACHINE_STATE, 0);
        MACHINE_STATE = 1;

        const char *quads[] = {
            "  Quad(1, 0, 0, 8, 8, 0.0, 0.0, 1.0, 1.0);\n",
            "  QuadNA(1, 0, 0, 8, 8, 0.0, 0.0, 1.0, 1.0);\n",
            "  QuadBlend(1, 0, 0, 8, 8, 0.0, 0.0, 1.0, 1.0);\n",
            "  QuadBlendColor(1, 0, 0, 8, 8, 1.0, 1.0, 1.0, 1.0);\n",
            "  QuadRotBlendColor(1, 8, 8, 4, 4, 30.0, 1.0, 1.0, 1.0, 1.0);\n",
            "  QuadZ(1, 0, 0, 0.5, 1.0, 8, 8, 0.0, 0.0, 1.0, 1.0);\n",
            "  QuadBlendZ(1, 0, 0, 0.5, 1.0, 8, 8, 0.0, 0.0, 1.0, 1.0);\n",
            "  QuadBlendColorZ(1, 0, 0, 0.5, 1.0, 8, 8, 1.0, 1.0, 1.0, 1.0);\n",
            "  QuadRotBlendColorMZ(1, 8, 8, 0.5, 1.0, 4, 4, 10.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0);\n",
            "  quadBase(0, 0, 8, 8, 0.0, 0.0, 1.0, 1.0);\n",
        };
        for (const char *q : quads) {
            Render.SetParams(RS_DEPTH, DEPTH_OFF);
            Render.SetParams(RS_ALPHA_TEST, STATE_ENABLE);
            Render.SetParams(RS_BLEND, BLEND_ON);
            FxRunScript("", q, way == 1);
            EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << q;
            EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST)) << q;
            EXPECT_EQ(Render.pendingQuads, 0) << q;
            Render.SetParams(RS_BLEND, BLEND_OFF);
        }
    }
}

// The render-state built-ins: each row's state pairs reach the renderer in
// order and nothing else; "flush" draws the pending quad; the clears and
// the hook reset do what they say.
TEST_F(PassesGL, RenderStateBuiltinsPassTheirCodes) {
    using Pairs = std::vector<std::pair<int, int>>;
    struct Row {
        const char *call;
        Pairs pairs;
    } rows[] = {
        {"both();", {{9, 21}, {12, 29}, {11, 4}}},
        {"render();", {{9, 20}, {11, 0}}},
        {"setZBias(3);", {{11, 3}}},
        {"setZBias(0);", {{11, 0}}},
        {"setCCW();", {{4, 1}, {4, 5}}},
        {"setCW();", {{4, 1}, {4, 4}}},
        {"clearStencil();", {}},
        {"clearZBuffer();", {}},
        {"flush();", {}},
        {"setAlphaBlending(0);", {{6, 0}}},
        {"setAlphaTest(264);", {{21, 264}}},
        {"setZBuffer(17);", {{1, 17}}},
        {"setRender(13);", {{9, 13}}},
        {"setStencil(26);", {{12, 26}}},
    };
    DrawLog log;
    for (const Row &row : rows)
        for (int way = 0; way < 2; way++) {
            Window();
            log.Clear();
            RenderDrawLog = &log;
            FxRunScript("", std::string("  ") + row.call + "\n", way == 1);
            RenderDrawLog = nullptr;
            Pairs got;
            for (const DrawLogEvent &e : log.events)
                if (e.kind == DrawLogEvent::PARAMS) got.push_back({e.type, e.value});
            EXPECT_EQ(got, row.pairs) << row.call << " " << way;
        }
    for (int way = 0; way < 2; way++) {
        Window();
        Render.Quad(0, 0, 8, 8, 0, 0, 1, 1, 1, 1, 1);
        ASSERT_EQ(Render.pendingQuads, 1);
        FxRunScript("", "  flush();\n", way == 1);
        EXPECT_EQ(Render.pendingQuads, 0) << way;
    }
    Window();
    Render.SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    Render.SetParams(RS_CULL, CULL_FRONT_CW);

    // clearRender: colour to black with alpha 0.
    for (int way = 0; way < 2; way++) {
        Render.ClearVideoAndZBuffer(255, 0, 0);
        ASSERT_EQ(Near(Pixels(WX, WY), 255, 0, 0), WX * WY);
        FxRunScript("", "  clearRender();\n", way == 1);
        EXPECT_EQ(Near(Pixels(WX, WY), 0, 0, 0), WX * WY) << way;
    }

    // resetDrawFunctions clears the three hooks; the program's release
    // clears them too.
    for (int way = 0; way < 4; way++) {
        const bool reset = way >= 2;
        FxRunScript("void H()\n{\n}\n",
                    std::string("  setPreRenderFunction(\"H\"); setPostRenderFunction(\"H\"); setGlowFunction(\"H\");\n") +
                        (reset ? "  resetDrawFunctions();\n" : ""),
                    way % 2 == 1, "", nullptr, [&] {
                        EXPECT_EQ(function_before_draw == nullptr, reset) << way;
                        EXPECT_EQ(function_after_draw == nullptr, reset) << way;
                        EXPECT_EQ(function_glow_draw == nullptr, reset) << way;
                    });
        EXPECT_EQ(function_before_draw, nullptr) << way;
        EXPECT_EQ(function_after_draw, nullptr) << way;
        EXPECT_EQ(function_glow_draw, nullptr) << way;
        function_before_draw = function_after_draw = function_glow_draw = nullptr;
    }
}

// The shadow settings that rebuild the effect set or switch the method: each
// stores its value and returns 0.
TEST_F(PassesGL, ShadowSettingsThatRebuildTheEffects) {
    const float savedLength = SHADOW_LENGTH_VALUE, savedPenumbra = VECTOR_MULTI.y;
    // The texture reload asks for mipmaps from then on.
    const int savedMipmaps = Render.states.getState("X");
    for (int way = 0; way < 2; way++) {
        FxRun run = FxRunScript("",
                                "  k[0] = setShadowsPenumbra(7.5); r[0] = 1.0;\n"
                                "  k[1] = renderDrawInitializeShaders(); k[2] = setShadowsLength(33.5);\n"
                                "  k[3] = setShadersMethod(2); k[4] = setGlowTextureShiftReload(1);\n",
                                way == 1);
        for (int i = 0; i < 5; i++) EXPECT_EQ(run.k[i], 0) << i << " " << way;
        EXPECT_EQ(VECTOR_MULTI.y, 7.5f);
        EXPECT_EQ(SHADOW_LENGTH_VALUE, 33.5f);
        EXPECT_EQ(Scene.ShadowsMethod, 2);
        EXPECT_EQ(TEXTURESHIFT, 448);
        FxRunScript("", "  setShadersMethod(0); setGlowTextureShiftReload(0);\n", way == 1);
        EXPECT_EQ(Scene.ShadowsMethod, 0);
        EXPECT_EQ(TEXTURESHIFT, 0);
    }
    SHADOW_LENGTH_VALUE = savedLength;
    VECTOR_MULTI.y = savedPenumbra;
    if (savedMipmaps != STATE_ABSENT) Render.states["X"] = savedMipmaps;
}

// "renderSettings": the projection and viewport of the render size, and
// MVIEW loaded as the view.
TEST_F(PassesGL, RenderSettingsTakeTheRenderSizeAndMVIEW) {
    const CMatrix keepView = MVIEW;
    for (int way = 0; way < 2; way++) {
        SCOPED_TRACE(way);
        RENDERX = 32;
        RENDERY = 16;
        MVIEW.Id();
        MVIEW.Translation(1.0f, 2.0f, (float)(3 + way));
        FxRun run = FxRunScript("", "  k[0] = renderSettings();\n", way == 1);
        EXPECT_EQ(run.k[0], 0);
        GLint vp[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, vp);
        // (0, 0) is the window's top left: GL counts from the bottom.
        EXPECT_EQ(std::vector<GLint>(vp, vp + 4), (std::vector<GLint>{0, WY - 16, 32, 16}));
        EXPECT_EQ(0, memcmp(Render.viewMatrix.m, MVIEW.m, sizeof MVIEW.m));
        CMatrix projection = Render.projectionMatrix;
        Render.SetProjection(32, 16);
        EXPECT_EQ(0, memcmp(projection.m, Render.projectionMatrix.m, sizeof projection.m));
    }
    MVIEW = keepView;
    RENDERX = WX;
    RENDERY = WY;
    // The screen tests of other suites read the projection's size.
    Render.SetProjection(WX, WY);
    Window();
}

// The shadow-edge buffers on the script's request: made for the added
// object of a lit scene (when the window has a stencil buffer), then freed.
TEST_F(PassesGL, EdgeBuffersMadeAndFreedOnRequest) {
    const bool stencil = Render.CheckDevice(1) != 0;
    for (int way = 0; way < 2; way++) {
        SCOPED_TRACE(way);
        CObject3D *o = PglOneCubeAdded();
        FxRun run = FxRunScript("", "  k[0] = renderDrawCreateEdgesBuffers();\n", way == 1);
        EXPECT_EQ(run.k[0], 0);
        EXPECT_EQ(Scene.AddedEdgeVB[0] != nullptr, stencil);
        if (stencil) {
            EXPECT_EQ(o->EdgeOwner, o);
        }
        run = FxRunScript("", "  k[0] = renderDrawDeleteEdgesBuffers();\n", way == 1);
        EXPECT_EQ(run.k[0], 0);
        EXPECT_EQ(Scene.AddedEdgeVB[0], nullptr);
        EXPECT_EQ(o->EdgeOwner, nullptr);
    }
}

// A secondary surface set to another size comes back to its base size;
// surfaces at their base size are not made again.
TEST_F(PassesGL, SecondarySurfaceBackToItsBaseSize) {
    int kept[RENDER_MAX_SURFACES];
    for (int k = 0; k < RENDER_MAX_SURFACES; k++) {
        kept[k] = Render.surfaceSize[k];
        Render.surfaceSize[k] = Render.surfaceWidth[k];
    }
    for (int way = 0; way < 2; way++) {
        SCOPED_TRACE(way);
        FxRun run = FxRunScript("", "  k[0] = setupSecondarySurface(50039, 16, 8);\n"
                                    "  k[1] = getSecondarySurfaceWidth(50039); k[2] = getSecondarySurfaceHeight(50039);\n",
                                way == 1);
        EXPECT_EQ(run.k[0], 0);
        EXPECT_EQ(run.k[1], 16);
        EXPECT_EQ(run.k[2], 8);
        const uint32_t other = Render.surfaceTexture[2];
        run = FxRunScript("", "  k[0] = restoreSecondarySurface();\n", way == 1);
        EXPECT_EQ(run.k[0], 0);
        EXPECT_EQ(Render.surfaceWidth[1], PGL_SURFACE_SIDE);
        EXPECT_EQ(Render.surfaceHeight[1], PGL_SURFACE_SIDE);
        EXPECT_EQ(Render.surfaceTexture[2], other) << "an unchanged surface is kept";
    }
    for (int k = 0; k < RENDER_MAX_SURFACES; k++) Render.surfaceSize[k] = kept[k];
}

// Target and four-map surface numbers go to the renderer unchecked: surface
// 20 (past the 20 that texture numbers name) becomes the target. A surface
// is made again at the sides given (one of 0 makes none); a side past the
// largest texture leaves it as it was.
TEST_F(PassesGL, RenderTargetNumbersGoUncheckedAndSurfacesToTheSidesGiven) {
    Render.setupRenderTexture(20, PGL_SURFACE_SIDE, PGL_SURFACE_SIDE);
    auto restore = [] {
        for (int k : {3, 20}) {
            Render.cleanRenderTexture(k);
            Render.setupRenderTexture(k, PGL_SURFACE_SIDE, PGL_SURFACE_SIDE);
        }
        Window();
    };
    for (int way = 0; way < 2; way++) {
        SCOPED_TRACE(way);
        FxRunScript("", "  setRenderTarget(50058, 0);\n", way == 1);
        EXPECT_EQ(Render.states.getState("J"), 50058);
        EXPECT_EQ(secondary_rendertarget, 50058);
        EXPECT_EQ(GlInt(GL_DRAW_FRAMEBUFFER_BINDING), (int)Render.surfaceFramebuffer[20]);
        Window();
        FxRunScript("", "  setSecondaryFourty(4, 0, 0);\n", way == 1);  // 16 + 4
        EXPECT_EQ(Render.states.getState("J"), 50058);
        EXPECT_EQ(GlInt(GL_DRAW_FRAMEBUFFER_BINDING), (int)Render.surfaceFramebuffer[20]);
        Window();
        FxRun run = FxRunScript("",
                                "  k[0] = setupSecondarySurface(50041, 16, 24);\n"
                                "  k[1] = getSecondarySurfaceWidth(50041); k[2] = getSecondarySurfaceHeight(50041);\n"
                                "  k[3] = setupSecondarySurface(50041, 16, 1000000);\n"
                                "  k[4] = getSecondarySurfaceHeight(50041);\n"
                                "  k[5] = setupSecondarySurface(50041, 0, 8);\n",
                                way == 1);
        EXPECT_EQ(run.k[0], 0);
        EXPECT_EQ(run.k[1], 16);
        EXPECT_EQ(run.k[2], 24);
        EXPECT_EQ(run.k[3], -1);
        EXPECT_EQ(run.k[4], 24);
        EXPECT_EQ(run.k[5], 0);
        EXPECT_EQ(Render.surfaceTexture[3], 0u) << "a side of 0 makes no surface";
        restore();
    }
    Render.cleanRenderTexture(20);
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Every quad built-in under both its names, with the machine state on: the
// states around the quad in the order of its sequence, and the quad drawn
// (flushed) before the call returns. The two no-op alpha codes 257 and 258
// are left out of the comparison.
TEST_F(PassesGL, QuadBuiltinsWrapTheirQuadInTheirSequence) {
    using Pairs = std::vector<std::pair<int, int>>;
    const Pairs A = {{21, 264}, {21, 16}, {1, 0}, {1, 1}, {21, 265}};
    const Pairs B = {{21, 265}, {1, 0}, {1, 1}, {21, 265}};
    const Pairs C = {{21, 264}, {21, 16}, {1, 0}, {6, 1}, {6, 0}, {1, 1}, {21, 265}};
    const Pairs D = {{1, 1}, {6, 1}, {21, 264}, {21, 16}, {6, 0}, {21, 265}};
    const Pairs E = {{21, 265}, {1, 0}, {1, 1}, {21, 265}};
    const Pairs Z = {{21, 264}, {21, 16}, {1, 1}, {21, 265}};  // D without blending
    struct Row {
        const char *names[2];
        const char *args;
        const Pairs *sequence;
    } rows[] = {
        {{"Quad", "quad"}, "(1, 0, 0, 8, 8, 0.0, 0.0, 1.0, 1.0)", &A},
        {{"QuadNA", "quadNA"}, "(1, 0, 0, 8, 8, 0.0, 0.0, 1.0, 1.0)", &B},
        {{"QuadBlend", "quadBlend"}, "(1, 0, 0, 8, 8, 0.0, 0.0, 1.0, 1.0)", &C},
        {{"QuadBlendColor", "quadBlendColor"}, "(1, 0, 0, 8, 8, 1.0, 1.0, 1.0, 1.0)", &C},
        {{"QuadRotBlendColor", "quadRotBlendColor"}, "(1, 8, 8, 4, 4, 30.0, 1.0, 1.0, 1.0, 1.0)", &C},
        {{"QuadRotBlendColorM", "quadRotBlendColorM"},
         "(1, 8, 8, 4, 4, 30.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0)", &C},
        {{"QuadZ", "quadZ"}, "(1, 0, 0, 0.5, 1.0, 8, 8, 0.0, 0.0, 1.0, 1.0)", &Z},
        {{"QuadBlendZ", "quadBlendZ"}, "(1, 0, 0, 0.5, 1.0, 8, 8, 0.0, 0.0, 1.0, 1.0)", &D},
        {{"QuadBlendColorZ", "quadBlendColorZ"}, "(1, 0, 0, 0.5, 1.0, 8, 8, 1.0, 1.0, 1.0, 1.0)", &D},
        {{"QuadRotBlendColorZ", "quadRotBlendColorZ"}, "(1, 8, 8, 0.5, 1.0, 4, 4, 10.0, 1.0, 1.0, 1.0, 1.0)", &D},
        {{"QuadRotBlendColorMZ", "quadRotBlendColorMZ"},
         "(1, 8, 8, 0.5, 1.0, 4, 4, 10.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0)", &D},
        {{"quadBase", "quadBase"}, "(0, 0, 8, 8, 0.0, 0.0, 1.0, 1.0)", &E},
    };
    DrawLog log;
    for (const Row &row : rows)
        for (const char *name : row.names)
            for (int way = 0; way < 2; way++) {
                Window();
                MACHINE_STATE = 1;
                log.Clear();
                RenderDrawLog = &log;
                FxRunScript("", std::string("  ") + name + row.args + ";\n", way == 1);
                RenderDrawLog = nullptr;
                Pairs got;
                int quads = 0;
                for (const DrawLogEvent &e : log.events) {
                    if (e.kind == DrawLogEvent::PARAMS && !(e.type == 21 && (e.value == 257 || e.value == 258)))
                        got.push_back({e.type, e.value});
                    if (e.kind == DrawLogEvent::DRAW && e.buffer == Render.quadBuffer) quads++;
                }
                // The renderer's own flush of the batch puts its states in
                // between: the sequence must appear in order among them.
                size_t at = 0;
                for (const auto &pair : got)
                    if (at < row.sequence->size() && pair == (*row.sequence)[at]) at++;
                EXPECT_EQ(at, row.sequence->size()) << name << " " << way;
                ASSERT_FALSE(got.empty()) << name;
                EXPECT_EQ(got.front(), row.sequence->front()) << name << " " << way;
                EXPECT_EQ(quads, 1) << name << " " << way;
                EXPECT_EQ(Render.pendingQuads, 0) << name << " " << way;
            }

    // The quad colour with its alpha, and a 3D line between two points.
    for (int way = 0; way < 2; way++) {
        log.Clear();
        RenderDrawLog = &log;
        FxRunScript("",
                    "  setColorQuadRGBA(0.25, 0.5, 0.75, 0.125);\n"
                    "  v.x = 1.0; v.y = 2.0; v.z = 3.0; w.x = -1.0; w.y = 0.5; w.z = 9.0;\n"
                    "  line3d(v, w, 0.0, 1.0, 0.5);\n",
                    way == 1);
        RenderDrawLog = nullptr;
        EXPECT_EQ(QUADS_R, 0.25f);
        EXPECT_EQ(QUADS_G, 0.5f);
        EXPECT_EQ(QUADS_B, 0.75f);
        EXPECT_EQ(QUADS_A, 0.125f);
        int lines = 0;
        for (const DrawLogEvent *e : log.Draws()) {
            if (!e->line) continue;
            lines++;
            const float want[2][3] = {{1, 2, 3}, {-1, 0.5f, 9}};
            for (int p = 0; p < 2; p++)
                for (int c = 0; c < 3; c++) EXPECT_EQ(e->ends[p][c], want[p][c]) << way;
            EXPECT_EQ(e->colours[0][1], 1.0f);
            EXPECT_EQ(e->colours[1][2], 0.5f);
        }
        EXPECT_EQ(lines, 1) << way;
    }
}

// The two forms of the untextured depth quad share a host and draw the same
// quad: w and h are the last two arguments of both.
TEST_F(PassesGL, BothFormsOfTheUntexturedDepthQuad) {
    std::vector<std::vector<unsigned char>> frames;
    const char *forms[] = {
        "  setMachineState(0); setTexture(0, 1); setZBuffer(0);\n"
        "  QuadBlendZNoMapNoTex(4, 6, 0.5, 20, 10); flush(); setMachineState(1);\n",
        "  setMachineState(0); setTexture(0, 1); setZBuffer(0);\n"
        "  quadBlendZNoMapNoTex(4, 6, 0.5, 3.0, 20, 10); flush(); setMachineState(1);\n",
    };
    for (int way = 0; way < 2; way++)
        for (const char *f : forms) {
            Window();
            FxRunScript("", f, way == 1);
            frames.push_back(Pixels(WX, WY));
        }
    EXPECT_EQ(Near(frames[0], 255, 255, 255), 200);
    for (size_t i = 1; i < frames.size(); i++) EXPECT_EQ(frames[i], frames[0]) << i;
}

// The script glow pass: a missing function or a glow of 0 draws nothing and
// leaves the target and states; a function's glow lands in surface 2.
TEST_F(PassesGL, GlowPassOfAScriptFunction) {
    const char *functions = "void GLOWDRAW()\n{\n  k[60] = k[60] + 1;\n  quad(1, 0, 0, 16, 16, 0.0, 0.0, 1.0, 1.0);\n}\n";
    const char *body =
        "  k[0] = renderDrawGlow(1, 1, \"NOPE\");\n"
        "  k[1] = renderDrawGlow(0, 1, \"GLOWDRAW\");\n"
        "  k[2] = renderDrawGlow(2, 1, \"GLOWDRAW\");\n";
    std::vector<int> states;
    auto setup = [] {
        Window();
        STENCILSHADOW_MANIA = 2;
        Render.SetTextureTranslate(0);
    };
    auto check = [&](const FxRun &run) {
        EXPECT_EQ(run.k[0], 0);
        EXPECT_EQ(run.k[1], 0);
        EXPECT_EQ(run.k[2], 50040);
        EXPECT_EQ(run.k[60], 1);  // only the third call ran it
        EXPECT_EQ(Render.states.getState("J"), 13);
        EXPECT_EQ(GlInt(GL_DRAW_FRAMEBUFFER_BINDING), 0);
        EXPECT_EQ(STENCILSHADOW_MANIA, 2);
        EXPECT_EQ(Render.textureTranslate, 0);
        EXPECT_EQ(Scene.TextureShift, 0);
        EXPECT_EQ(secondary_rendertarget, 13);
    };
    FxRunBoth(functions, body, setup, check);
    STENCILSHADOW_MANIA = 0;

    // The missing function alone: the surface drawn into stays current.
    FxRunBoth("", "  setRenderTarget(50041, 0);\n  k[0] = renderDrawGlow(1, 1, \"NOPE\");\n", [] { Window(); },
              [](const FxRun &run) {
                  EXPECT_EQ(run.k[0], 0);
                  EXPECT_EQ(Render.states.getState("J"), 50041);
                  EXPECT_EQ(GlInt(GL_DRAW_FRAMEBUFFER_BINDING), (int)Render.surfaceFramebuffer[3]);
              });
}

// A one-shot light pass leaves the light count as it was; the pre-render
// hook runs twice when an exterior reflection is drawn first, mirrored and
// then not.
TEST_F(PassesGL, LightPassAndHooksOfTheSceneRender) {
    const char *functions = "void PRE()\n{\n  k[10 + k[9]] = isReflection();\n  k[9] = k[9] + 1;\n}\n";
    const char *body =
        "  v.x = 0.0; v.y = 0.0; v.z = 0.0; w.x = 1.0; w.y = 1.0; w.z = 1.0;\n"
        "  drawLight(v, w, 0.5, 0); drawLightWithRange(v, w, 0.5, 30.0, 1);\n"
        "  k[0] = 1;\n"
        "  setPreRenderFunction(\"PRE\");\n"
        "  renderDrawScene(1);\n"
        "  renderDrawSceneShadows(1, 2);\n"
        "  setPreRenderFunction(\"none\");\n";
    auto setup = [] {
        Window();
        Render.nLights = 3;
        Render.lights[3].range = 0.0f;
        Render.lightUsed[3] = 0;
        STENCILSHADOW_MANIA = 1;
        FrameHooks.isExteriorReflection = [](WOX *) { return true; };
        PglOneCubeAdded();
    };
    auto check = [](const FxRun &run) {
        // Drawn from the first free slot, which is released again.
        EXPECT_EQ(Render.nLights, 3);
        EXPECT_EQ(Render.lights[3].range, 30.0f);
        EXPECT_EQ(Render.lights[3].attenuation, 0.5f);
        EXPECT_EQ(Render.lightUsed[3], 1);
        EXPECT_EQ(STENCILSHADOW_MANIA, 1);
        EXPECT_EQ(run.k[9], 4);
        EXPECT_EQ(run.k[10], 1);
        EXPECT_EQ(run.k[11], 0);
        EXPECT_EQ(run.k[12], 1);
        EXPECT_EQ(run.k[13], 0);
        EXPECT_EQ(function_before_draw, nullptr);
    };
    FxRunBoth(functions, body, setup, check);
    STENCILSHADOW_MANIA = 0;

    // A full light table: nothing is drawn or written.
    FxRunBoth("", "  v.x = 0.0; w.x = 1.0;\n  k[0] = drawLight(v, w, 0.5, 0) + 1;\n",
              [] { Render.nLights = RENDER_MAX_LIGHTS; },
              [](const FxRun &run) {
                  EXPECT_EQ(run.k[0], 1);
                  EXPECT_EQ(Render.nLights, RENDER_MAX_LIGHTS);
              });
    Render.nLights = 0;
}

// "ToggleSuperRendu": 1 on an unlit scene re-lights it (1), 1 again does
// nothing (-1), and 0 only records the mode (1).
TEST_F(PassesGL, RelightSequence) {
    const char *body = "  k[0] = ToggleSuperRendu(1);\n  k[1] = ToggleSuperRendu(1);\n  k[2] = ToggleSuperRendu(0);\n";
    auto setup = [] {
        PglReleaseBuffers(&Scene);
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) FreeMesh(Scene.objects[i]);
        CObject3D *o = new CObject3D;
        o->Cube(2.0f, 2.0f, 2.0f);
        o->Coo.Init(0, 0, 0);
        o->Rot.Init(0, 0, 0);
        o->CalculateNormals(-1);
        Scene.objects[0] = o;
        Scene.nbObjects = 1;
        Scene.FullRendering = 0;
        Scene.ShadowsMethod = 0;
        Scene.LightmapSize = 16;
        SCENE_CALCULATED = 0;
    };
    auto check = [](const FxRun &run) {
        EXPECT_EQ(run.k[0], 1);
        EXPECT_EQ(run.k[1], -1);
        EXPECT_EQ(run.k[2], 1);
        EXPECT_EQ(Scene.FullRendering, 0);
        EXPECT_EQ(SCENE_CALCULATED, 1);
        EXPECT_GE(Scene.LightmapCounter, 8);
    };
    FxRunBoth("", body, setup, check);
}

// The relight of a secondary scene in use runs that scene's property texts
// (each one resets its object's lights), not the main scene's.
TEST_F(PassesGL, RelightOfASecondarySceneRunsItsOwnPropertyTexts) {
    WOX *second = new WOX;
    second->API = &Render;
    auto cube = [] {
        CObject3D *o = new CObject3D;
        o->Cube(1.0f, 1.0f, 1.0f);
        o->Coo.Init(0, 0, 0);
        o->Rot.Init(0, 0, 0);
        return o;
    };
    auto setup = [&] {
        PglReleaseBuffers(&Scene);
        PglReleaseBuffers(second);
        FreeMesh(Scene.addedObjects[0]);
        FreeMesh(second->addedObjects[0]);
        Scene.addedObjects[0] = cube();
        Scene.nbAddedObjects = 1;
        Scene.addedObjects[0]->Light[0].attenuation = 7.0f;
        second->addedObjects[0] = cube();
        second->nbAddedObjects = 1;
        second->addedObjects[0]->Light[0].attenuation = 5.0f;
        second->FullRendering = 0;
        ActualScene = second;
    };
    auto check = [&](const FxRun &run) {
        EXPECT_EQ(run.k[0], 1);
        EXPECT_EQ(second->FullRendering, 1);
        EXPECT_EQ(second->addedObjects[0]->Light[0].attenuation, -1.0f);
        EXPECT_EQ(Scene.addedObjects[0]->Light[0].attenuation, 7.0f);
        EXPECT_EQ(Scene.FullRendering, 0);
        ActualScene = &Scene;
    };
    FxRunBoth("", "  k[0] = ToggleSuperRendu(1);\n", setup, check);
    ActualScene = &Scene;
    PglReleaseBuffers(second);
    FreeMesh(second->addedObjects[0]);
    second->nbAddedObjects = 0;
    second->API = nullptr;
    delete second;
}

// The sun's glow drawn over the frame: with the sun straight ahead of the
// camera, and at a point ahead, the middle of the window lights up; a point
// behind the camera draws nothing.
TEST_F(PassesGL, DayLightGlowAheadOfTheCamera) {
    std::vector<unsigned char> white(16 * 16 * 4, 255);
    Render.CreateTexture(1022, 16, (char *)white.data(), 16, 1);
    auto camera = [] {
        Window();
        FxCameraOnTheOrigin();
        Render.reflectionMatrix.Id();
        Scene.CameraEye = V3(0, 0, -14);
        Scene.CameraTarget = V3(0, 0, 0);
        Scene.DayLightVector = V3(0, 0, -1);  // travelling towards the camera
        Scene.DayLightScale = 1.0f;
        // The glow takes the sun's colour, which other suites may have set.
        Scene.DaylightColor[0] = Scene.DaylightColor[1] = Scene.DaylightColor[2] = 1.0f;
        Scene.InverseCulling = 0;
    };
    const struct {
        const char *call;
        bool lit;
    } rows[] = {{"  k[0] = renderDrawDayLightToScreen();\n", true},
                {"  v.x = 0.0; v.y = 0.0; v.z = 50.0; k[0] = renderDrawDayLightVector(v);\n", true},
                {"  v.x = 0.0; v.y = 0.0; v.z = -100.0; k[0] = renderDrawDayLightVector(v);\n", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.call);
        FxRunBoth("", row.call, camera, [&](const FxRun &run) {
            EXPECT_EQ(run.k[0], 0);
            const std::vector<unsigned char> px = Pixels(WX, WY);
            const unsigned char *mid = &px[4 * ((WY / 2) * WX + WX / 2)];
            if (row.lit) {
                EXPECT_GT(mid[0], 100);
            } else {
                EXPECT_LT(mid[0], 20);
            }
        });
    }
    Scene.DayLightVector = V3(0, 0, 0);
    Scene.CameraEye = Scene.CameraTarget = V3(0, 0, 0);
    Render.FreeTexture(1022);
}

// "drawEnviro" draws into the environment surface and returns to the target
// in use before with the window size it had; it returns the precomputed
// environment texture. "setRenderTarget" with the window does not clear it.
TEST_F(PassesGL, EnvironmentViewAndTheWindowTarget) {
    const char *body =
        "  setRenderTarget(50041, 0);\n"
        "  v.x = 0.0; v.y = 0.0; v.z = 10.0;\n"
        "  k[0] = drawEnviro(1, v);\n"
        "  k[1] = 1;\n";
    auto setup = [] {
        Window();
        Scene.EnviroPrecalc = 1104;
        Scene.EnviroTexture = 7;
        Scene.EnviroSurface = 50038;
    };
    auto check = [](const FxRun &run) {
        EXPECT_EQ(run.k[0], 1104);
        EXPECT_EQ(Scene.EnviroTexture, 1104);
        EXPECT_EQ(Render.states.getState("J"), 50041);
        EXPECT_EQ(GlInt(GL_DRAW_FRAMEBUFFER_BINDING), (int)Render.surfaceFramebuffer[3]);
        EXPECT_EQ(Render.windowWidth, WX);
        EXPECT_EQ(Render.windowHeight, WY);
    };
    FxRunBoth("", body, setup, check);

    std::vector<int> white;
    FxRunBoth("", "  restoreRenderTarget();\n  quadNA(1, 0, 0, 16, 16, 0.0, 0.0, 1.0, 1.0);\n  setRenderTarget(13, 0);\n",
              [] { Window(); }, [&](const FxRun &) { white.push_back(Near(Pixels(WX, WY), 255, 255, 255)); });
    EXPECT_EQ(white, std::vector<int>({256, 256}));
}

// "renderToTexture" ends the renderer's frame, which makes the window the
// target in the record but leaves the surface bound, so the clear and the
// frame land in the surface in use (filled red before); the frame is drawn
// under MVIEW. The scene is empty and has no lights: nothing is drawn over
// the cleared surface.
TEST_F(PassesGL, RenderToTextureClearsTheSurfaceInUseAndDrawsUnderMVIEW) {
    auto setup = [] {
        Window();
        Render.SetParams(RS_TARGET, 50041);
        Render.ClearVideoAndZBuffer(1.0f, 0.0f, 0.0f);
        MVIEW.Id();
        MVIEW.View(V3(1, 2, 3), V3(0, 0, 10), 0.0f);
        Render.nLights = 0;
    };
    FxRunBoth("", "  k[0] = renderToTexture();\n", setup, [](const FxRun &run) {
        EXPECT_EQ(run.k[0], 0);
        EXPECT_EQ(0, memcmp(Render.viewMatrix.m, MVIEW.m, sizeof MVIEW.m));
        EXPECT_EQ(Near(Pixels(PGL_SURFACE_SIDE, PGL_SURFACE_SIDE), 255, 0, 0), 0) << "the surface cleared";
        // Bound again through a surface: the window's framebuffer.
        Render.SetParams(RS_TARGET, 50041);
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    });
    MVIEW.Id();
}

// A scene render into a secondary surface reads back: the halo of a light
// in front of the camera lands in the surface, and the window stays black.
TEST_F(PassesGL, SceneRenderIntoASurfaceReadsBack) {
    std::vector<int> lit;
    auto setup = [] {
        Window();
        std::vector<unsigned char> white(4 * 16, 255);
        Render.CreateTexture(1022, 4, 4, (char *)white.data(), 4, 4, 1);
        MVIEW.Id();
        MVIEW.View(V3(0, 0, 0), V3(0, 0, 10), 0.0f);
        Render.SetLightPoint(0, V3(0, 0, 10), 1, 1, 1, 0.5f, 20.0f);
        Render.nLights = 1;
    };
    auto check = [&](const FxRun &) {
        lit.push_back(Near(Pixels(PGL_SURFACE_SIDE, PGL_SURFACE_SIDE), 255, 255, 255));
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        lit.push_back(Near(Pixels(WX, WY), 0, 0, 0));
    };
    FxRunBoth("", "  setRenderTarget(50041, 0);\n  renderDrawScene(1);\n  k[0] = 1;\n", setup, check);
    ASSERT_EQ(lit.size(), 4u);
    for (int way = 0; way < 2; way++) {
        EXPECT_GT(lit[2 * way], 4) << way;
        EXPECT_EQ(lit[2 * way + 1], WX * WY) << way;
    }
    Render.nLights = 0;
    MVIEW.Id();
}

// Shadow passes of a light out of view and out of reach draw nothing: -1
// from "drawRenderShadows", 0 from "drawRenderShadowsBuiltIn"; the light
// count stays, and a full light table refuses the script's light.
TEST_F(PassesGL, ShadowPassesOfLightsOutOfView) {
    const char *body =
        "  v.x = 0.0; v.y = 0.0; v.z = -500.0; w.x = 1.0; w.y = 1.0; w.z = 1.0;\n"
        "  k[0] = drawRenderShadows(v, w, 0.5, 2.0, 0, 1, 0);\n"
        "  k[1] = drawRenderShadowsBuiltIn(0, 0, 1);\n"
        "  k[2] = drawRenderShadowsBuiltIn(2000, 0, 1);\n";
    auto setup = [] {
        Window();
        Camera = V3(0, 0, 0);
        Target = V3(0, 0, 10);
        MVIEW.Id();
        MVIEW.View(Camera, Target - Camera, 0.0f);
        Render.SetLightPoint(0, V3(0, 0, -500), 1, 1, 1, 0.5f, 2.0f);
        Render.nLights = 1;
    };
    auto check = [](const FxRun &run) {
        EXPECT_EQ(run.k[0], -1);
        EXPECT_EQ(run.k[1], 0);
        EXPECT_EQ(run.k[2], 0);
        EXPECT_EQ(Render.nLights, 1);
    };
    FxRunBoth("", body, setup, check);
    FxRunBoth("", "  v.x = 0.0; w.x = 1.0;\n  k[0] = drawRenderShadows(v, w, 0.5, 2.0, 0, 1, 0);\n",
              [] { Render.nLights = RENDER_MAX_LIGHTS; },
              [](const FxRun &run) {
                  EXPECT_EQ(run.k[0], -1);
                  EXPECT_EQ(Render.nLights, RENDER_MAX_LIGHTS);
              });
    Render.nLights = 0;
    Camera = Target = V3(0, 0, 0);
    MVIEW.Id();
}

// The stroke drawing rows: a thick red line, a green one of two widths, and
// the last processed drawing in black over a white window (its unit square
// is half the window).
TEST_F(PassesGL, StrokeLinesAndTheLastDrawing) {
    // The lines are drawn with the plain white quad texture the player makes
    // at start-up.
    std::vector<unsigned char> white(16 * 16 * 4, 255);
    Render.CreateTexture(1023, 16, (char *)white.data(), 16, 1);
    const char *lines =
        "  k[0] = drawLineStrength(8.0, 16.0, 56.0, 16.0, 4.0, 1.0, 0.0, 0.0, 1.0);\n"
        "  k[1] = drawLineStrengthTwo(8.0, 48.0, 56.0, 48.0, 2.0, 6.0, 0.0, 1.0, 0.0, 1.0);\n";
    std::vector<int> counts;
    auto colours = [&](const FxRun &run) {
        EXPECT_EQ(run.k[0], 0);
        EXPECT_EQ(run.k[1], 0);
        const std::vector<unsigned char> px = Pixels(WX, WY);
        counts.push_back(Near(px, 255, 0, 0));
        counts.push_back(Near(px, 0, 255, 0));
    };
    FxRunBoth("", lines, [] { Window(); }, colours);
    ASSERT_EQ(counts.size(), 4u);
    for (int way = 0; way < 2; way++) {
        // Body 48 x 8 plus two half discs of radius 4; the green line widens
        // from 4 to 12 pixels.
        EXPECT_GT(counts[2 * way], 48 * 8 * 8 / 10) << way;
        EXPECT_LT(counts[2 * way], 64 * 12) << way;
        EXPECT_GT(counts[2 * way + 1], 48 * 4) << way;
        EXPECT_LT(counts[2 * way + 1], 64 * 16) << way;
    }

    // A thin line between two screen points in one colour: 48 pixels along
    // the middle row.
    std::vector<int> blue;
    FxRunBoth("", "  k[0] = line(8.0, 32.0, 56.0, 32.0, 0.0, 0.0, 1.0);\n", [] { Window(); }, [&](const FxRun &run) {
        EXPECT_EQ(run.k[0], 0);
        const std::vector<unsigned char> px = Pixels(WX, WY);
        int middle = 0;
        for (int y = 30; y < 34; y++) {
            const std::vector<unsigned char> row(px.begin() + 4 * WX * y, px.begin() + 4 * WX * (y + 1));
            middle += Near(row, 0, 0, 255);
        }
        blue.push_back(middle);
        blue.push_back(Near(px, 0, 0, 255));
    });
    ASSERT_EQ(blue.size(), 4u);
    for (int way = 0; way < 2; way++) {
        EXPECT_GE(blue[2 * way], 44) << way;
        EXPECT_EQ(blue[2 * way + 1], blue[2 * way]) << way;
        EXPECT_LE(blue[2 * way + 1], 2 * 50) << way;
    }

    const char *drawing =
        "  v.x = 0.0; v.y = 0.0; v.z = 0.0;\n"
        "  w.x = 1.0; w.y = 1.0; w.z = 0.0;\n"
        "  patternRegister(\"v\", \"w\");\n"
        "  patternCalculate(5, 1);\n"
        "  k[0] = patternDrawlines();\n";
    std::vector<int> black;
    auto dark = [&](const FxRun &run) {
        EXPECT_EQ(run.k[0], 0);
        black.push_back(Near(Pixels(WX, WY), 0, 0, 0));
    };
    FxRunBoth("", drawing, [] {
        Window();
        Render.ClearVideoAndZBuffer(1.0f, 1.0f, 1.0f);
    }, dark);
    ASSERT_EQ(black.size(), 2u);
    for (int n : black) {
        // A diagonal of 32 x 32 pixels, 10 wide: about 450 pixels.
        EXPECT_GT(n, 300);
        EXPECT_LT(n, 900);
    }
}
