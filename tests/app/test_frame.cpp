// The frame drawing on a real OpenGL context (Mesa's llvmpipe when there is
// no display): the phases and script hooks of UpdateFrame, fog layers read
// back as pixels, the editor markers, and the view interaction; plus the
// pure parts (fog heading, dashes, range-circle segments) without a window.
#include "tests/render/gl_test_window.h"
#include "tests/app/metaball_preview_check.h"

#include "anim/anim.h"
#include "anim/animation_time.h"
#include "app/main_init.h"
#include "app/prog.h"
#include "frame/fog_layers.h"
#include "frame/frame_draw.h"
#include "frame/frame_lines.h"
#include "frame/frame_overlays.h"
#include "frame/frame_resources.h"
#include "frame/view_interaction.h"
#include "mesh/object3d.h"
#include "platform/input.h"
#include "procedural/metaballs.h"
#include "procedural/screen_point.h"
#include "render/3d_api_base.h"
#include "render/draw_log.h"
#include "scene/edit_selection.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_hooks.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "script/translation_vars.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const float kPi = 3.14159265358979f;

// --- Without a window ------------------------------------------------------

TEST(FogHeading, TextureCentreFollowsTheCameraHeading) {
    struct Row {
        CVector dir;
        float centre;
    } rows[] = {
        {{0, 0, 1}, 0.25f},    // along +z: a = pi / 2
        {{-1, 0, 0}, 0.0f},    // along -x: atan(0) + pi
        {{1, 0, 0}, 0.5f},     // along +x: a = 0
        {{0, -1, 0}, 0.25f},   // straight up: d.x = d.z = 0
        {{0, 1, 0}, 0.25f},    // straight down
        {{0, 0, -1}, 0.75f},   // along -z: a = -pi / 2
        {{-1, 0, -1}, 0.875f},  // a = pi / 4 + pi, brought back to -3 pi / 4
    };
    for (const Row &r : rows) {
        Camera = MakeVector(1, 2, 3);
        Target = MakeVector(1 + r.dir.x, 2 + r.dir.y, 3 + r.dir.z);
        EXPECT_NEAR(FogTextureCentre(), r.centre, 1e-5f) << r.dir.x << " " << r.dir.y << " " << r.dir.z;
        const float a = FogHeading();
        EXPECT_GE(a, -kPi);
        EXPECT_LE(a, kPi);
    }
    // A camera on its target: the zero vector counts as looking along +z.
    Camera = Target = MakeVector(0, 0, 0);
    EXPECT_NEAR(FogTextureCentre(), 0.25f, 1e-6f);
}

struct FrameLines : ::testing::Test {
    int savedWidth = 0;
    void SetUp() override {
        savedWidth = Render.windowWidth;
        Render.windowWidth = 640;  // one dash step per pixel
        RENDERX = 640;
        RENDERY = 480;
        KT = 0.0f;
    }
    void TearDown() override {
        Render.windowWidth = savedWidth;
        KT = 0.0f;
    }
};

TEST_F(FrameLines, DashesStepAlongTheLineAndMoveWithKT) {
    std::vector<CVector4> d = PLineDashes(10, 10, 20, 10);
    ASSERT_EQ(d.size(), 5u);  // n = 10: i = 0, 2, 4, 6, 8
    EXPECT_FLOAT_EQ(d[0].x, 10.0f);
    EXPECT_FLOAT_EQ(d[0].z, 11.0f);
    EXPECT_FLOAT_EQ(d[4].x, 18.0f);
    EXPECT_FLOAT_EQ(d[4].z, 19.0f);
    KT = 0.5f;
    d = PLineDashes(10, 10, 20, 10);
    ASSERT_EQ(d.size(), 5u);
    EXPECT_FLOAT_EQ(d[0].x, 10.5f);
    EXPECT_FLOAT_EQ(d[0].z, 11.5f);
    EXPECT_FLOAT_EQ(d[0].y, 10.0f);
    // n = 1: one dash from KT to 1 + KT of the line.
    KT = 1.5f;
    d = PLineDashes(100, 0, 100, 1.5f);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_FLOAT_EQ(d[0].y, 1.5f * 1.5f);
    EXPECT_FLOAT_EQ(d[0].w, 2.5f * 1.5f);
    // Unit 2 pixels on a 1280-pixel window: half as many steps.
    Render.windowWidth = 1280;
    KT = 0.0f;
    EXPECT_EQ(PLineDashes(10, 10, 30, 10).size(), 5u);
}

TEST_F(FrameLines, NothingIsDrawnOffScreenShortOrWithoutUnit) {
    struct Row {
        float x1, y1, x2, y2;
    } none[] = {
        {10, 10, 10.9f, 10},        // shorter than 1/640 of the width
        {-500, 10, -1, 300},        // both left of the screen, however long
        {10, -3, 400, -1},          // both above
        {641, 10, 900, 400},        // both right of RENDERX
        {10, 481, 300, 900},        // both below RENDERY
        {NAN, 10, -5, 300},         // a coordinate that is not a number counts as outside
    };
    for (const Row &r : none) EXPECT_TRUE(PLineDashes(r.x1, r.y1, r.x2, r.y2).empty()) << r.x1 << " " << r.y1;
    // A window of no width: no dash unit, nothing (rather than dividing by 0).
    Render.windowWidth = 0;
    EXPECT_TRUE(PLineDashes(10, 10, 300, 10).empty());
}

TEST(FrameOverlays, RangeCircleSegmentsAreCappedAt100) {
    EXPECT_EQ(LightRangeSegments(0.0f, 640.0f), 16);
    EXPECT_EQ(LightRangeSegments(640.0f / 64.0f, 640.0f), 16 + 8);  // 64 sqrt(1/64) = 8
    EXPECT_EQ(LightRangeSegments(640.0f, 640.0f), 80);
    const float r84 = 640.0f * (84.0f / 64.0f) * (84.0f / 64.0f);
    EXPECT_EQ(LightRangeSegments(r84 * 1.001f, 640.0f), 100);
    EXPECT_EQ(LightRangeSegments(1e30f, 640.0f), 100);
    EXPECT_EQ(LightRangeSegments(INFINITY, 640.0f), 100);
}

// The editor view's context callback for added objects names texture 1022
// whatever it is asked.
TEST(FrameCallbacks, EditorEnvironmentMappingTextureIsFixed) {
    const int asks[3][5] = {{0, 0, 0, 0, 0}, {3, -1, 7, 2, 1}, {1023, 5, 0, 9, 4}};
    for (const auto &a : asks) EXPECT_EQ(envmapping_shadow_misc(a[0], a[1], a[2], a[3], a[4]), 1022);
}

TEST(FrameInclusion, IsStrictInsideTheWidenedBox) {
    CObject3D a, b;
    const float inner[6] = {0, 1, 0, 1, 0, 1}, outer[6] = {0, 1, -1, 2, -1, 2};
    memcpy(a.Box, inner, sizeof inner);
    memcpy(b.Box, outer, sizeof outer);
    EXPECT_FALSE(Inclusion(&a, &a));
    EXPECT_TRUE(Inclusion(&a, &b));  // x: 0 - 0.1 < 0 and 1 < 1 + 0.1
    EXPECT_FALSE(Inclusion(&b, &a));
    b.Box[0] = 0.1f;  // b.xmin - 0.1 == a.xmin: touching is not inside
    EXPECT_FALSE(Inclusion(&a, &b));
}

TEST(FogBuiltins, ScriptSetsTheFogAndTheSkipSwitch) {
    const char *text =
        "{\n"
        "void OPEN()\n{\n"
        "  setVolumetricFogNoErase(5, 2.5, 40);\n  setColorFog(200, 50, 0);\n  setDetailFog(3);\n"
        "  renderSkipDraw(1);\n}\n"
        "void LOOP()\n{\n  setVolumetricFog(6, 1, 2);\n}\n"
        "void CLOSE()\n{\n  unsetFog();\n  renderSkipDraw(0);\n}\n"
        "}\n";
    Program *program = new Program();
    ASSERT_TRUE(ScriptLoadText(program, text, Translate, Class));
    program->open->intExecute(nullptr, nullptr);
    EXPECT_EQ(FOG_set, 2);
    EXPECT_EQ(FOG_nt, 5);
    EXPECT_FLOAT_EQ(FOG_zfar1, 2.5f);
    EXPECT_FLOAT_EQ(FOG_zfar2, 40.0f);
    EXPECT_EQ(R_FOG, 200);
    EXPECT_EQ(G_FOG, 50);
    EXPECT_EQ(B_FOG, 0);
    EXPECT_EQ(BROUILLARD_NB, 3);
    EXPECT_EQ(SKIP_RENDERSCENE, 1);
    program->loop->intExecute(nullptr, nullptr);
    EXPECT_EQ(FOG_set, 1);
    EXPECT_EQ(FOG_nt, 6);
    program->close->intExecute(nullptr, nullptr);
    EXPECT_EQ(FOG_set, 0);
    EXPECT_EQ(SKIP_RENDERSCENE, 0);
    program->Release();
    delete program;
    R_FOG = G_FOG = B_FOG = 100;
    BROUILLARD_NB = 20;
    FOG_zfar1 = 0.0f, FOG_zfar2 = 50.0f;
}

// --- On a window -------------------------------------------------------------

enum { kFrameW = 160, kFrameH = 120, WHITE_TEX = 5 };

struct FrameGL : ::testing::Test {
    static bool ready;
    // The window's size: kFrameW x kFrameH, or the size of the window an earlier suite
    // of the program left open.
    static int W, H;
    static void SetUpTestSuite() {
        ready = OpenTestWindow(kFrameW, kFrameH) && Render.InitVideoWindowed(WX, WY, 32) == 1;
        if (!ready) return;
        W = WX, H = WY;
        TheClass3DAPI = &Render;
        std::vector<unsigned char> px(16 * 16 * 4, 255);
        Render.CreateTexture(WHITE_TEX, 16, 16, (char *)px.data(), 16, 16, 1);
        Render.CreateTexture(1023, 16, 16, (char *)px.data(), 16, 16, 1);
    }
    static void TearDownTestSuite() {
        METABALLS.Free();
        Render.FreeVideo();
        CloseTestWindow();
    }
    void SetUp() override {
        ASSERT_TRUE(ready);
        RENDERX = WX, RENDERY = WY;
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        CMatrix id;
        id.Id();
        Render.LoadWorldMatrix(id);
        Render.LoadViewMatrix(id);
        Render.LoadReflectionMatrix(id);
        MVIEW = id;
        Render.focal = 100.0f;
        Render.SetProjection();
        Render.nLights = 0;
        Render.ClearVideoAndZBuffer(0, 0, 0);
        Camera = MakeVector(0, 0, 0);
        Target = MakeVector(0, 0, 10);
        Decalage = MakeVector(0, 0, 0);
        Scene.API = &Render;
        Scene.FullRendering = 1;
        ANIM = 1;
        LEVELEDIT_TIME_DT = 1.0f;
        FOG_set = 0;
        SKIP_RENDERSCENE = 0;
        BROUILLARD_NB = 20;
        FrameHooks = FramePhaseHooks{};
        // The player's metaball settings, whatever scene an earlier suite loaded.
        METABALLS_POTENTIEL = 100, METABALLS_PERCENT = 10;
    }
    void TearDown() override {
        RenderDrawLog = nullptr;
        for (int i = 0; i < Scene.nbObjects; i++) {
            if (Scene.objects[i]) Scene.objects[i]->Free();
            delete Scene.objects[i];
            Scene.objects[i] = nullptr;
            Scene.WorldObjectKeyCount[i] = 0;
            Scene.WorldVisible[i] = 1;
        }
        for (int i = 0; i < Scene.nbAddedObjects; i++) {
            if (Scene.addedObjects[i]) Scene.addedObjects[i]->Free();
            delete Scene.addedObjects[i];
            Scene.addedObjects[i] = nullptr;
        }
        Scene.nbObjects = Scene.nbAddedObjects = 0;
        Scene.nLinks = 0;
        Scene.FullRendering = 0;
        METABALLS_POTENTIEL = 100, METABALLS_PERCENT = 10;  // a loaded scene sets its own
        function_before_draw = function_after_draw = nullptr;
        FrameHooks = PlayerFrameHooks();
        FOG_set = 0;
        SKIP_RENDERSCENE = 0;
        ANIM = 0;
        BROUILLARD_NB = 20;
        CALC_METABALLS = 0;
    }
    static CObject3D *AddWorld(CVector p, int env = 1) {
        CObject3D *o = new CObject3D;
        o->Cube(1, 1, 1);
        o->Coo = p;
        o->Env = env;
        const float box[6] = {p.x - 1, p.x + 1, p.y - 1, p.y + 1, p.z - 1, p.z + 1};
        memcpy(o->Box, box, sizeof box);
        Scene.objects[Scene.nbObjects] = o;
        Scene.WorldVisible[Scene.nbObjects] = 1;
        Scene.nbObjects++;
        return o;
    }
    static CObject3D *AddAdded(CVector p) {
        CObject3D *o = new CObject3D;
        o->Cube(1, 1, 1);
        o->Coo = p;
        Scene.addedObjects[Scene.nbAddedObjects++] = o;
        return o;
    }
    // The window as RGBA rows from the top.
    static std::vector<unsigned char> Window() {
        std::vector<unsigned char> px((size_t)W * H * 4);
        glFinish();
        glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        std::vector<unsigned char> top(px.size());
        for (int y = 0; y < H; y++) memcpy(&top[(size_t)y * W * 4], &px[(size_t)(H - 1 - y) * W * 4], (size_t)W * 4);
        return top;
    }
    static const unsigned char *At(const std::vector<unsigned char> &px, int x, int y) {
        return &px[((size_t)y * W + x) * 4];
    }
};
bool FrameGL::ready = false;
int FrameGL::W = kFrameW, FrameGL::H = kFrameH;

// Counts the script hooks: two globals, raised by the two functions that
// OPEN installs as the before- and after-draw hooks.
struct HookScript {
    Program *program = new Program();
    bool loaded = false;
    HookScript() {
        const char *text =
            "{\n"
            "int nb_before;\n"
            "int nb_after;\n"
            "int nb_mirrored;\n"
            "void before()\n{\n  nb_before = nb_before + 1;\n  nb_mirrored = nb_mirrored + isReflection();\n}\n"
            "void after()\n{\n  nb_after = nb_after + 1;\n}\n"
            "void OPEN()\n{\n  setPreRenderFunction(\"before\");\n  setPostRenderFunction(\"after\");\n}\n"
            "void LOOP()\n{\n}\n"
            "void CLOSE()\n{\n}\n"
            "}\n";
        loaded = ScriptLoadText(program, text, Translate, Class);
        if (loaded) program->open->intExecute(nullptr, nullptr);
    }
    ~HookScript() {
        function_before_draw = function_after_draw = nullptr;
        program->Release();
        delete program;
    }
    Variable *Global(const char *name) {
        for (int i = 0; i < program->nglobals; i++)
            if (program->globals[i].name && strcmp(program->globals[i].name, name) == 0) return &program->globals[i];
        return nullptr;
    }
    void Zero() { Global("nb_before")->int_value = Global("nb_after")->int_value = Global("nb_mirrored")->int_value = 0; }
};

int mirror_calls = 0, mirror_closes = 0;
bool MirrorInView(WOX *) {
    mirror_calls++;
    return true;
}
void CloseMirror(WOX *) { mirror_closes++; }

TEST_F(FrameGL, HooksRunOnceADrawAndTwiceWithAMirror) {
    HookScript script;
    ASSERT_TRUE(script.loaded);
    ASSERT_NE(function_before_draw, nullptr);
    ASSERT_NE(function_after_draw, nullptr);
    AddWorld(MakeVector(0, 0, 5));
    struct Row {
        bool normal, mirror;
        int before, after, closes;
    } rows[] = {
        {true, false, 1, 1, 0},
        {true, true, 2, 2, 1},
        // The glow image: no hook of the lit frame, no mirror, but the
        // after-draw hook of the overlays still runs.
        {false, false, 0, 1, 0},
        {false, true, 0, 1, 0},
    };
    for (const Row &r : rows) {
        script.Zero();
        mirror_calls = mirror_closes = 0;
        FrameHooks.isExteriorReflection = r.mirror ? MirrorInView : nullptr;
        FrameHooks.closeReflection = CloseMirror;
        UpdateFrame(r.normal);
        EXPECT_EQ(script.Global("nb_before")->int_value, r.before) << r.normal << r.mirror;
        EXPECT_EQ(script.Global("nb_after")->int_value, r.after) << r.normal << r.mirror;
        EXPECT_EQ(mirror_closes, r.closes) << r.normal << r.mirror;
        // The first before-draw hook of a mirror runs inside the mirrored view.
        EXPECT_EQ(script.Global("nb_mirrored")->int_value, r.closes) << r.normal << r.mirror;
        EXPECT_FALSE(Scene.InverseCulling);
    }
    // An unlit scene runs no hook at all.
    Scene.FullRendering = 0;
    script.Zero();
    UpdateFrame(true);
    EXPECT_EQ(script.Global("nb_before")->int_value, 0);
    EXPECT_EQ(script.Global("nb_after")->int_value, 0);
}

TEST_F(FrameGL, GlowImageRestoresFarAndAmbient) {
    AddWorld(MakeVector(0, 0, 5));
    Scene.ZFar = 300.0f;
    Scene.Ambient.Init(0.4f, 0.6f, 0.8f, 0.5f);
    ZFARGLOW = 1234.0f;
    DrawLog log;
    log.recordOnly = true;
    RenderDrawLog = &log;
    UpdateFrame(false);
    RenderDrawLog = nullptr;
    EXPECT_FLOAT_EQ(Scene.ZFar, 300.0f);
    EXPECT_FLOAT_EQ(Scene.Ambient.r, 0.4f);
    EXPECT_FLOAT_EQ(Scene.Ambient.a, 0.5f);
    ZFARGLOW = 10000.0f;
}

TEST_F(FrameGL, EditorFrameSetsFarDistancesAndShowsEveryObject) {
    CObject3D *a = AddWorld(MakeVector(0, 0, 5));
    CObject3D *b = AddWorld(MakeVector(3, 0, 5));
    CObject3D *c = AddAdded(MakeVector(0, 0, 5));
    Scene.WorldObjectKeyCount[1] = 3;  // animated by keys: drawn by its own pass
    Scene.WorldVisible[0] = 0;         // switched off
    Scene.ZFar = Scene.ZFarShadows = 500.0f;
    ANIM = 1;
    UpdateFrame(true);
    EXPECT_FLOAT_EQ(Scene.ZFar, 500.0f);
    EXPECT_EQ(a->Visible, 0);
    EXPECT_EQ(b->Visible, 0);
    EXPECT_EQ(c->Visible, 0);  // inside world object 0, which is hidden
    EXPECT_EQ(c->ContainingWorld, Scene.WO_w_added(c->Coo));
    EXPECT_EQ(TMPSELWO, -1);
    ANIM = 0;
    TMPSELWO = 7;
    UpdateFrame(true);
    EXPECT_FLOAT_EQ(Scene.ZFar, 10000.0f);
    EXPECT_FLOAT_EQ(Scene.ZFarShadows, 10000.0f);
    EXPECT_EQ(a->Visible, 1);
    EXPECT_EQ(b->Visible, 1);
    EXPECT_EQ(c->Visible, 1);
    EXPECT_EQ(TMPSELWO, -1);
    EXPECT_EQ(SUPERRENDU, 1);
}

TEST_F(FrameGL, KTAdvancesAndStaysInItsRange) {
    KT = 0.0f;
    LEVELEDIT_TIME_DT = 10.0f;
    UpdateFrame(true);
    EXPECT_FLOAT_EQ(KT, 0.5f);
    for (int i = 0; i < 3; i++) UpdateFrame(true);
    EXPECT_FLOAT_EQ(KT, 2.0f);  // 2 stays: only values above 2 wrap
    UpdateFrame(true);
    EXPECT_NEAR(KT, 0.5f, 1e-5f);
    LEVELEDIT_TIME_DT = 1.0f;
}

TEST_F(FrameGL, SkippedSceneDrawsNothingButTheMetaballs) {
    HookScript script;
    ASSERT_TRUE(script.loaded);
    AddWorld(MakeVector(0, 0, 5), 666);
    CALC_METABALLS = 1;
    FOG_set = 1;
    FOG_nt = WHITE_TEX;
    SKIP_RENDERSCENE = 1;
    script.Zero();
    UpdateFrame(true);
    EXPECT_EQ(script.Global("nb_before")->int_value, 0);
    EXPECT_EQ(script.Global("nb_after")->int_value, 0);
    // No fog backdrop, no fog layer: the target stays black.
    std::vector<unsigned char> px = Window();
    EXPECT_LT(At(px, W / 4, H / 4)[0], 3);
    // The metaball preview was rebuilt all the same.
    EXPECT_EQ(CALC_METABALLS, 0);
    EXPECT_GT(METABALLS.Object.nFaces, 0);
}

// The fog over a black target: a backdrop and BROUILLARD_NB layers of a
// white image, each at alpha 0.15.
TEST_F(FrameGL, FogLayerCountsShowInTheFrame) {
    FOG_set = 1;
    FOG_nt = WHITE_TEX;
    FOG_zfar1 = 2.0f;
    FOG_zfar2 = 50.0f;
    R_FOG = G_FOG = B_FOG = 100;
    struct Row {
        int layers;
        float coverage;
    } rows[] = {
        {0, 0.15f},
        {-2, 0.15f},
        {1, 1.0f - 0.85f * 0.85f},
        {20, 1.0f - powf(0.85f, 21.0f)},
    };
    for (const Row &r : rows) {
        Render.ClearVideoAndZBuffer(0, 0, 0);
        BROUILLARD_NB = r.layers;
        UpdateFrame(true);
        std::vector<unsigned char> px = Window();
        EXPECT_NEAR(At(px, W / 2, H / 2)[1], 255.0f * r.coverage, 4.0f) << r.layers;
    }
    // The glow image and the editor have no fog layers; the editor not even
    // the backdrop.
    Render.ClearVideoAndZBuffer(0, 0, 0);
    BROUILLARD_NB = 1;
    UpdateFrame(false);
    EXPECT_NEAR(At(Window(), W / 2, H / 2)[1], 255.0f * 0.15f, 4.0f);
    Render.ClearVideoAndZBuffer(0, 0, 0);
    ANIM = 0;
    UpdateFrame(true);
    EXPECT_LT(At(Window(), W / 2, H / 2)[1], 3);
}

TEST_F(FrameGL, FogLayerBlendsOverTheTargetAndHidesBehindNearerGeometry) {
    FOG_nt = WHITE_TEX;
    R_FOG = 100, G_FOG = 50, B_FOG = 0;
    // The nearer geometry: an opaque grey plane 5 units ahead over the left
    // half, writing depth.
    C3DAPI &r = Render;
    // The base states of a frame: texturing of stage 0 on, alpha test off,
    // clockwise front faces, depth test and writes on, no blending.
    const std::vector<int> base = {5, 0, 5, 1, 11, 0, 21, 265, 4, 5, 1, 1, 6, 0};
    for (size_t i = 0; i < base.size(); i += 2) r.SetParams(base[i], base[i + 1]);
    ScreenPoint near5;
    ASSERT_TRUE(ProjectViewPoint(r, 0, 0, 5, &near5));
    r.SetTexture(WHITE_TEX);
    r.QuadZ(near5.depth, 1.0f, 0, 0, W / 2, H, 0, 0, 1, 1, 0.5f, 0.5f, 0.5f, 1.0f);
    r.Flush();
    // The layer states of the frame, one layer 10 units ahead.
    const std::vector<int> states = {1, 1, 1, 17, 5, 0, 14, 0, 5, 1, 6, 1, 4, 5};
    for (size_t i = 0; i < states.size(); i += 2) r.SetParams(states[i], states[i + 1]);
    const int before = r.pendingQuads;
    DrawBrouillard(W, H, 10.0f);
    EXPECT_EQ(r.pendingQuads, before + 1);
    r.Flush();
    std::vector<unsigned char> px = Window();
    const unsigned char *fog = At(px, 3 * W / 4, H / 2), *hidden = At(px, W / 4, H / 2);
    EXPECT_NEAR(fog[0], 38, 3);  // 255 x 0.15
    EXPECT_NEAR(fog[1], 19, 3);  // half of it
    EXPECT_LT(fog[2], 3);
    EXPECT_NEAR(hidden[0], 128, 3);
    EXPECT_NEAR(hidden[1], 128, 3);
    // A layer nearer than the plane covers it.
    DrawBrouillard(W, H, 3.0f);
    r.Flush();
    px = Window();
    EXPECT_NEAR(At(px, W / 4, H / 2)[0], 128 * 0.85 + 38, 4);
    R_FOG = G_FOG = B_FOG = 100;
}

TEST_F(FrameGL, FogLayerStackQueuesOneQuadPerLayer) {
    FOG_nt = WHITE_TEX;
    for (int n : {1, 0, -5, 7}) {
        BROUILLARD_NB = n;
        const int before = Render.pendingQuads;
        EXPECT_EQ(DrawFogLayers(W, H, false), n > 0 ? n : 0);
        EXPECT_EQ(Render.pendingQuads - before, n > 0 ? n : 0);
        Render.Flush();
    }
}

TEST_F(FrameGL, HalosOnlyForLightsAheadOfTheEye) {
    Scene.FullRendering = 0;
    ANIM = 0;
    Render.nLights = 4;
    Render.lights[0].position = MakeVector(0, 0, 10);   // ahead
    Render.lights[1].position = MakeVector(0, 0, -10);  // behind
    Render.lights[2].position = MakeVector(1, 0, 0);    // in the eye plane
    Render.lights[3].position = MakeVector(1, 1, 20);   // ahead, no range: no circle
    Render.lights[0].attenuation = 20.0f;
    Render.lights[3].attenuation = 0.0f;
    // Each halo is flushed by the states that follow it: one quad draw each.
    DrawLog log;
    log.recordOnly = true;
    RenderDrawLog = &log;
    DrawLightHalos(Scene);
    Render.Flush();
    RenderDrawLog = nullptr;
    int quads = 0;
    for (const DrawLogEvent *e : log.Draws()) quads += e->buffer == Render.quadBuffer;
    EXPECT_EQ(quads, 2);
    Render.nLights = 0;
}

TEST_F(FrameGL, MetaballsAreRebuiltOnlyOnRequest) {
    CObject3D *ball = AddWorld(MakeVector(0.3f, 0.1f, -0.2f), 666);
    METABALLS.Buffered = METABALLS.EnvMap = 1;  // as a new instance has them
    CALC_METABALLS = 1;
    DrawFrameMetaballs(Scene);
    EXPECT_EQ(CALC_METABALLS, 0);
    const int faces = METABALLS.Object.nFaces;
    ASSERT_GT(faces, 0);
    ASSERT_GT(METABALLS.NbBalls, 0);
    const CVector first = METABALLS.Object.Vertices[0].Stok;
    // The preview is unbuffered and without the environment form: its
    // vertices are those of an instance so set, with the same charge, level
    // and step, and its texture v lies within 0 .. 1.
    EXPECT_EQ(ExpectMetaballPreviewOfTheScene(Scene), 1);
    // Moved without a request: the same surface is drawn again.
    ball->Coo = MakeVector(30, 0, 0);
    DrawFrameMetaballs(Scene);
    EXPECT_EQ(METABALLS.Object.nFaces, faces);
    EXPECT_FLOAT_EQ(METABALLS.Object.Vertices[0].Stok.x, first.x);
    // A subtracting ball alone gives an empty surface.
    ball->Env = 667;
    CALC_METABALLS = 1;
    DrawFrameMetaballs(Scene);
    EXPECT_EQ(METABALLS.NbBalls, 1);
    EXPECT_EQ(METABALLS.Object.nFaces, 0);
    // Without metaball objects a request is dropped.
    ball->Env = 1;
    CALC_METABALLS = 1;
    DrawFrameMetaballs(Scene);
    EXPECT_EQ(CALC_METABALLS, 0);
    EXPECT_EQ(METABALLS.NbBalls, 1);
}

int outline_kind = -1, outline_index = -1;
void Outline(int kind, int index) { outline_kind = kind, outline_index = index; }

TEST_F(FrameGL, GizmoOfTheFocusedObjectOnly) {
    FrameHooks.outlineBox = Outline;
    AddWorld(MakeVector(0, 0, 5));
    ANIM = 0;
    for (int focus : {-1, 1, 5}) {
        outline_kind = outline_index = -1;
        Scene.firstSelectedWorldObject = focus;
        UpdateFrame(true);
        EXPECT_EQ(outline_index, -1) << focus;
    }
    Scene.firstSelectedWorldObject = 0;
    UpdateFrame(true);
    EXPECT_EQ(outline_kind, 0);
    EXPECT_EQ(outline_index, 0);
    // Not in the glow image, nor while animating with the gizmo switched off.
    outline_index = -1;
    UpdateFrame(false);
    EXPECT_EQ(outline_index, -1);
    ANIM = 1;
    TAG_ANIM_OBJINFOS = 0;
    UpdateFrame(true);
    EXPECT_EQ(outline_index, -1);
    TAG_ANIM_OBJINFOS = 1;
}

// The line helpers, read back from the draw log: each segment's ends as the
// line buffer got them (screen ones turned back into pixels) and its colour.
struct FrameSegment {
    float x1, y1, z1, x2, y2, z2, r, g, b;
};
static std::vector<FrameSegment> LoggedSegments(const DrawLog &log, bool screen) {
    const float *s = MatrixElements(Render.screenMatrix);
    const float ox = screen ? s[12] : 0.0f, oy = screen ? s[13] : 0.0f;
    std::vector<FrameSegment> out;
    for (const DrawLogEvent *e : log.Draws())
        if (e->line)
            out.push_back({e->ends[0][0] + ox, e->ends[0][1] + oy, e->ends[0][2], e->ends[1][0] + ox,
                           e->ends[1][1] + oy, e->ends[1][2], e->colours[0][0], e->colours[0][1],
                           e->colours[0][2]});
    return out;
}
static void ExpectSegment(const FrameSegment &got, const FrameSegment &want, int index) {
    const float *g = &got.x1, *w = &want.x1;
    for (int k = 0; k < 9; k++) EXPECT_NEAR(g[k], w[k], 1e-4f) << "segment " << index << " value " << k;
}

// The renderer's own line forms: a screen line with depths (0.5 - 0.5 z at
// each end), a screen line with a colour per end (depth 0.5), and a world
// line with a colour per end (its points as given).
TEST_F(FrameGL, RendererLineFormsGiveEndsDepthsAndColours) {
    DrawLog log;
    log.recordOnly = true;
    RenderDrawLog = &log;
    Render.Line(10, 20, 0.4f, 1.0f, 30, 40, -0.2f, 1.0f, 1, 0, 0);
    Render.Line(10, 20, 30, 40, 1, 0, 0, 0, 0, 1);
    Render.Line(MakeVector(1, 2, 3), MakeVector(4, 5, 6), 0, 1, 0, 1, 1, 0);
    RenderDrawLog = nullptr;
    std::vector<FrameSegment> screen = LoggedSegments(log, true);
    ASSERT_EQ(screen.size(), 3u);
    ExpectSegment(screen[0], {10, 20, 0.3f, 30, 40, 0.6f, 1, 0, 0}, 0);
    ExpectSegment(screen[1], {10, 20, 0.5f, 30, 40, 0.5f, 1, 0, 0}, 1);
    std::vector<FrameSegment> world = LoggedSegments(log, false);
    ExpectSegment(world[2], {1, 2, 3, 4, 5, 6, 0, 1, 0}, 2);
    std::vector<const DrawLogEvent *> lines;
    for (const DrawLogEvent *e : log.Draws())
        if (e->line) lines.push_back(e);
    ASSERT_EQ(lines.size(), 3u);
    const float second[2][4] = {{0, 0, 1, 1}, {1, 1, 0, 1}};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(lines[1]->colours[1][k], second[0][k]) << "second end of the screen line, " << k;
        EXPECT_EQ(lines[2]->colours[1][k], second[1][k]) << "second end of the world line, " << k;
    }
}

// The link display. A link of added objects: a yellow circle of 10 pixels
// in 32 segments about the attach point (the parent's position plus the
// offset turned by the parent's rotation) and a red line from there to the
// child. A link of world objects: a red circle of 10 x radius pixels in 16
// segments about each end, and a red wire capsule: 16 lines between the two
// end rings and the two rings (16 segments each), then at each end a half
// sphere on the side away from the other end, 8 half circles of 16 lines
// over its pole.
TEST_F(FrameGL, LinkDisplayOfAddedAndWorldLinks) {
    CObject3D *pa = AddAdded(MakeVector(-1, 0, 10));
    AddAdded(MakeVector(1, 1, 12));
    pa->Rot = MakeVector(0, 180, 0);
    CObject3D *pw = AddWorld(MakeVector(-1, 0, 10)), *cw = AddWorld(MakeVector(2, 0, 14));
    pw->Radius = 0.5f, cw->Radius = 0.75f;
    LinkEntry &L = Scene.LinkTable[0];
    L = LinkEntry{};
    L.parent = 0, L.children[0] = 1, L.offsets[0] = MakeVector(1, 0.5f, 0), L.count = 1;
    Scene.nLinks = 1;
    DrawLog log;
    log.recordOnly = true;
    RenderDrawLog = &log;
    struct Circle {
        CVector centre;
        float radius;
    };
    // The screen segments (depth 0.1) and the world ones, each screen end
    // matched to the circle it lies on.
    auto split = [&](const std::vector<Circle> &circles, float r, float g, float b, int *screen,
                     std::vector<FrameSegment> *world) {
        const std::vector<FrameSegment> px = LoggedSegments(log, true), raw = LoggedSegments(log, false);
        for (size_t i = 0; i < px.size(); i++) {
            if (std::fabs(px[i].z1 - 0.1f) > 1e-6f) {
                world->push_back(raw[i]);
                continue;
            }
            ++*screen;
            EXPECT_EQ(px[i].r, r);
            EXPECT_EQ(px[i].g, g);
            EXPECT_EQ(px[i].b, b);
            bool on = false;
            for (const Circle &c : circles) {
                const CVector s = FrameProjectNoWorld(c.centre);
                on = on || (std::fabs(std::hypot(px[i].x1 - s.x, px[i].y1 - s.y) - c.radius) < 1e-2f &&
                            std::fabs(std::hypot(px[i].x2 - s.x, px[i].y2 - s.y) - c.radius) < 1e-2f);
            }
            EXPECT_TRUE(on) << "screen segment " << i;
        }
    };
    {
        SCOPED_TRACE("added objects");
        DrawLinkDisplay(Scene);
        const CVector P = MakeVector(-1 - 1, 0.5f, 10);  // the offset turned half a turn about y
        int screen = 0;
        std::vector<FrameSegment> world;
        split({{P, 10.0f}}, 1, 1, 0, &screen, &world);
        EXPECT_EQ(screen, 32);
        ASSERT_EQ(world.size(), 1u);
        ExpectSegment(world[0], {P.x, P.y, P.z, 1, 1, 12, 1, 0, 0}, 0);
    }
    {
        SCOPED_TRACE("world objects");
        L.mode = 2;
        log.Clear();
        DrawLinkDisplay(Scene);
        int screen = 0;
        std::vector<FrameSegment> world;
        split({{pw->Coo, 5.0f}, {cw->Coo, 7.5f}}, 1, 0, 0, &screen, &world);
        EXPECT_EQ(screen, 32);
        ASSERT_EQ(world.size(), 16u * 3 + 8 * 16 * 2);
        CVector a = cw->Coo - pw->Coo;
        a.Normalise();
        const struct End {
            CVector S;
            float R;
            CVector n;
        } ends[2] = {{pw->Coo, 0.5f, a * -1.0f}, {cw->Coo, 0.75f, a}};
        // Distance from an end along the axis and across it.
        auto along = [&](const End &e, CVector p) { return DotProduct(p - e.S, a); };
        auto across = [&](const End &e, CVector p) {
            const CVector d = p - e.S;
            return (d - a * DotProduct(d, a)).Norme();
        };
        for (size_t i = 0; i < world.size(); i++) {
            const FrameSegment &s = world[i];
            EXPECT_EQ(s.r, 1.0f);
            EXPECT_EQ(s.g, 0.0f);
            EXPECT_EQ(s.b, 0.0f);
            const CVector p = MakeVector(s.x1, s.y1, s.z1), q = MakeVector(s.x2, s.y2, s.z2);
            if (i < 48) {
                // Axis line, parent ring, child ring, in turn.
                const End &e1 = ends[i % 3 == 2 ? 1 : 0], &e2 = ends[i % 3 == 0 ? 1 : i % 3 == 1 ? 0 : 1];
                EXPECT_NEAR(along(e1, p), 0.0f, 1e-4f) << i;
                EXPECT_NEAR(across(e1, p), e1.R, 1e-4f) << i;
                EXPECT_NEAR(along(e2, q), 0.0f, 1e-4f) << i;
                EXPECT_NEAR(across(e2, q), e2.R, 1e-4f) << i;
                continue;
            }
            // Caps: parent and child segments in turn, on the end's sphere
            // and on its far side.
            const End &e = ends[(i - 48) % 2];
            for (const CVector &x : {p, q}) {
                EXPECT_NEAR((x - e.S).Norme(), e.R, 1e-4f) << i;
                EXPECT_GE(DotProduct(x - e.S, e.n), -1e-4f) << i;
            }
        }
        // Each half circle passes over its end's pole: the end of its
        // eighth line.
        for (int k = 0; k < 2; k++) {
            const FrameSegment &s = world[48 + 2 * 7 + k];
            const CVector pole = ends[k].S + ends[k].n * ends[k].R;
            EXPECT_NEAR(s.x2, pole.x, 1e-4f);
            EXPECT_NEAR(s.y2, pole.y, 1e-4f);
            EXPECT_NEAR(s.z2, pole.z, 1e-4f);
        }
    }
    RenderDrawLog = nullptr;
    L = LinkEntry{};
    Scene.nLinks = 0;
}

TEST_F(FrameGL, GlowStrongBiasedLinesAndCrosses) {
    DrawLog log;
    log.recordOnly = true;
    RenderDrawLog = &log;
    // Glow line: blue, blue, cyan, cyan, then white in the middle.
    DrawLine(10, 20, 50, 60);
    std::vector<FrameSegment> seg = LoggedSegments(log, true);
    ASSERT_EQ(seg.size(), 5u);
    const FrameSegment glow[5] = {{12, 18, 0.1f, 48, 58, 0.1f, 0, 0, 1}, {12, 22, 0.1f, 48, 62, 0.1f, 0, 0, 1},
                                  {11, 19, 0.1f, 49, 59, 0.1f, 0, 1, 1}, {11, 21, 0.1f, 49, 61, 0.1f, 0, 1, 1},
                                  {10, 20, 0.1f, 50, 60, 0.1f, 1, 1, 1}};
    for (int i = 0; i < 5; i++) ExpectSegment(seg[i], glow[i], i);

    // Strong line: shifted by a pixel in x + 1, x - 1, y + 1, y - 1 at the
    // depths plus 1e-5 in half colour, then the line itself.
    const CVector a = MakeVector(-1, 0.5f, 10), b = MakeVector(2, -0.5f, 12);
    const CVector A = FrameProject(a), B = FrameProject(b);
    auto depth = [](float z) { return 0.5f - 0.5f * z; };
    log.Clear();
    DrawStrongLine(a, b, 1.0f, 0.5f, 0.25f);
    seg = LoggedSegments(log, true);
    ASSERT_EQ(seg.size(), 5u);
    const float za = depth(A.z + 1e-5f), zb = depth(B.z + 1e-5f);
    const float shift[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (int i = 0; i < 4; i++)
        ExpectSegment(seg[i], {A.x + shift[i][0], A.y + shift[i][1], za, B.x + shift[i][0], B.y + shift[i][1], zb,
                               0.5f, 0.25f, 0.125f}, i);
    ExpectSegment(seg[4], {A.x, A.y, depth(A.z), B.x, B.y, depth(B.z), 1.0f, 0.5f, 0.25f}, 4);

    // Biased line: drawn where the plain projection puts it, at the depths
    // of the ends moved toward the viewer.
    log.Clear();
    DrawLine2(a, b, 0.0f, 1.0f, 0.0f, 2.0f);
    seg = LoggedSegments(log, true);
    ASSERT_EQ(seg.size(), 1u);
    EXPECT_NEAR(seg[0].x1, A.x, 1e-3f);
    EXPECT_NEAR(seg[0].y1, A.y, 1e-3f);
    EXPECT_NEAR(seg[0].x2, B.x, 1e-3f);
    EXPECT_NEAR(seg[0].y2, B.y, 1e-3f);
    const CVector Ab = FrameProjectView(MakeVector(a.x, a.y, a.z - 2.0f));
    const CVector Bb = FrameProjectView(MakeVector(b.x, b.y, b.z - 2.0f));
    EXPECT_NEAR(seg[0].z1, depth(Ab.z), 1e-5f);
    EXPECT_NEAR(seg[0].z2, depth(Bb.z), 1e-5f);
    EXPECT_NE(depth(Ab.z), depth(A.z)) << "the bias moves the depth";
    EXPECT_FLOAT_EQ(seg[0].g, 1.0f);

    // Crosses: along x, y then z, half sizes 0.02, 0.1 and 0.2.
    const CVector p = MakeVector(1, 2, 3);
    void (*cross[3])(CVector, float, float, float) = {DrawPoint, DrawPoint2, DrawPoint3};
    const float half[3] = {0.02f, 0.1f, 0.2f};
    for (int c = 0; c < 3; c++) {
        log.Clear();
        cross[c](p, 1.0f, 0.0f, 1.0f);
        seg = LoggedSegments(log, false);
        ASSERT_EQ(seg.size(), 3u) << c;
        const float h = half[c];
        ExpectSegment(seg[0], {1 - h, 2, 3, 1 + h, 2, 3, 1, 0, 1}, 10 * c);
        ExpectSegment(seg[1], {1, 2 - h, 3, 1, 2 + h, 3, 1, 0, 1}, 10 * c + 1);
        ExpectSegment(seg[2], {1, 2, 3 - h, 1, 2, 3 + h, 1, 0, 1}, 10 * c + 2);
    }
}

// The arrows: the states they set and leave, nothing drawn for two points
// closer than 0.01, and their length on screen (0.75 x size with specular,
// 1.5 x size without).
TEST_F(FrameGL, ArrowsSetTheirStatesAndScaleWithSize) {
    // The arrow mesh as the player's start-up makes it, its buffer made
    // again for this window (an earlier start-up's may belong to a closed one).
    if (!objArrow) {
        objArrow = new CObject3D;
        objArrow->Arrow(1.5f, 0.025f, 8);
        for (int i = 0; i < objArrow->nVertices; i++) objArrow->Vertices[i].SetDiffuse(1, 1, 1, 1);
    }
    if (vbArrow.initialised) vbArrow.Release();
    vbArrow.CreateFrom2(objArrow, 141);
    DrawLog log;
    RenderDrawLog = &log;
    struct Row {
        void (*draw)(CVector, CVector, float, int);
        int specular;
    } rows[] = {{DrawArrow, 1}, {DrawArrow2, 0}};
    for (const Row &row : rows) {
        for (float gap : {1.0f, 0.005f}) {
            log.Clear();
            log.recordOnly = true;
            row.draw(MakeVector(0, 0, 5), MakeVector(gap, 0, 5), 1.0f, WHITE_TEX);
            std::vector<std::pair<int, int>> params;
            int arrows = 0;
            for (const DrawLogEvent &e : log.events) {
                if (e.kind == DrawLogEvent::PARAMS) params.push_back({e.type, e.value});
                else if (e.buffer == &vbArrow) arrows++;
            }
            const std::vector<std::pair<int, int>> want = {{4, 5}, {10, 1}, {15, row.specular}, {6, 0}, {10, 0}};
            EXPECT_EQ(params, want) << row.specular << " " << gap;
            EXPECT_EQ(arrows, gap > 0.01f ? 1 : 0) << row.specular << " " << gap;
            EXPECT_FALSE(Render.lights[666].enabled);
            EXPECT_FALSE(Render.lights[667].enabled);
        }
    }
    // On screen: from x = -0.4 toward +x at z = 1 with size 0.4, the arrow
    // ends at x = -0.1 (DrawArrow) or x = 0.2 (DrawArrow2).
    log.recordOnly = false;
    RenderDrawLog = nullptr;
    auto lit = [&](float x) {
        const CVector s = FrameProject(MakeVector(x, 0, 1));
        const std::vector<unsigned char> px = Window();
        const unsigned char *c = At(px, (int)s.x, (int)s.y);
        return c[0] + c[1] + c[2] > 60;
    };
    for (const Row &row : rows) {
        Render.ClearVideoAndZBuffer(0, 0, 0);
        row.draw(MakeVector(-0.4f, 0, 1), MakeVector(3, 0, 1), 0.4f, WHITE_TEX);
        EXPECT_TRUE(lit(-0.25f)) << row.specular;
        EXPECT_EQ(lit(0.05f), row.specular == 0) << row.specular;
        EXPECT_FALSE(lit(0.35f)) << row.specular;
    }
}

// --- View interaction ----------------------------------------------------------

struct ViewInteractionGL : FrameGL {
    void SetUp() override {
        FrameGL::SetUp();
        ANIM = 0;
        TAG_ANIM_CAMERA = 0;
        Bouton[0] = Bouton[1] = 0;
        oldleftbouton = ACTIVELEFTBUTTON = 0;
        DOUBLECLIC = 0;
        ENTERMOVING = 0;
        MAINSEL = 0;
        WHEEL = 0;
        velZoom = 0.0f;
        CameraPosition = 0;
        TOGGLE_ADDED = TOGGLE_GREEN = 0;
        Scene.CameraXDep = 0;
        Scene.CameraYDep = 0;
        Scene.CameraZoom = 10.0f;
        Scene.firstSelectedWorldObject = 0;
    }
    void TearDown() override {
        Scene.CameraYDep = -512;
        Scene.CameraZoom = 500000.0f;
        Scene.firstSelectedWorldObject = -1;
        Bouton[0] = Bouton[1] = 0;
        ENTERMOVING = 0;
        FrameGL::TearDown();
    }
    // One loop turn: the interaction, then the frame's countdown.
    static void Turn(int left) {
        Bouton[0] = left;
        onInteractions();
        if (DOUBLECLIC > 0) DOUBLECLIC--;
    }
};

TEST_F(ViewInteractionGL, DoubleClickNeedsTwoPressesWithin17Frames) {
    struct Row {
        std::vector<int> presses;  // Bouton[0] frame by frame
        bool doubleClick;
    } rows[] = {
        {{1, 1, 0, 0, 1}, true},                      // press, release, press
        {{1, 0, 1}, true},
        {std::vector<int>(20, 1), false},             // held: no click at all
        {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},  // second press too late
    };
    for (const Row &r : rows) {
        oldleftbouton = ACTIVELEFTBUTTON = DOUBLECLIC = 0;
        bool seen = false;
        for (int b : r.presses) {
            Turn(b);
            seen = seen || DOUBLECLIC > 0;
        }
        EXPECT_EQ(seen, r.doubleClick) << r.presses.size();
    }
    // The double click lasts 50 frames, counted down by the loop.
    oldleftbouton = ACTIVELEFTBUTTON = DOUBLECLIC = 0;
    for (int b : {1, 1, 0, 0, 1}) Turn(b);
    EXPECT_EQ(ACTIVELEFTBUTTON, 0);
    EXPECT_EQ(DOUBLECLIC, 49);
    for (int i = 0; i < 48; i++) Turn(1);
    EXPECT_EQ(DOUBLECLIC, 1);
    Turn(1);
    EXPECT_EQ(DOUBLECLIC, 0);
    // Held more than 17 frames, then released: 17, not -17, so the next
    // press is no double click.
    oldleftbouton = ACTIVELEFTBUTTON = DOUBLECLIC = 0;
    for (int i = 0; i < 25; i++) Turn(1);
    Turn(0);
    EXPECT_EQ(ACTIVELEFTBUTTON, 17);
    Turn(1);
    EXPECT_EQ(DOUBLECLIC, 0);
}

TEST_F(ViewInteractionGL, OrbitAboutTheFocusedObject) {
    AddWorld(MakeVector(1, 2, 3));
    Scene.CameraXDep = 1024;  // a quarter turn: the +x side
    Scene.CameraZoom = 10.0f;
    onInteractions();
    EXPECT_NEAR(Target.x, 1, 1e-5);
    EXPECT_NEAR(Camera.x, 11, 1e-4);
    EXPECT_NEAR(Camera.y, 2, 1e-4);
    EXPECT_NEAR(Camera.z, 3, 1e-4);
    // Too close: kept at 0.5.
    Scene.CameraXDep = 0;
    Scene.CameraZoom = 0.2f;
    onInteractions();
    EXPECT_FLOAT_EQ(Scene.CameraZoom, 0.5f);
    EXPECT_NEAR(Camera.z - Target.z, 0.5f, 1e-5);
    // The script's orbit override.
    CameraPosition = 1;
    XCameraPosition = 0, YCameraPosition = 1024, ZoomCameraPosition = 4;
    onInteractions();
    EXPECT_NEAR(Camera.y - Target.y, 4.0f, 1e-4);
    CameraPosition = 0;
    // With the camera on animation keys, neither moves.
    ANIM = TAG_ANIM_CAMERA = 1;
    Camera = MakeVector(7, 7, 7);
    Target = MakeVector(8, 8, 8);
    WHEEL = 1;
    const float zoom = Scene.CameraZoom;
    onInteractions();
    EXPECT_FLOAT_EQ(Camera.x, 7);
    EXPECT_FLOAT_EQ(Target.x, 8);
    EXPECT_NEAR(Scene.CameraZoom, zoom + 0.04f, 1e-6);
    TAG_ANIM_CAMERA = 0;
}

TEST_F(ViewInteractionGL, SecondButtonDragTurnsTheOrbit) {
    AddWorld(MakeVector(0, 0, 0));
    xMouse = 50, yMouse = 40;
    Bouton[1] = 1;
    onInteractions();  // the drag begins
    EXPECT_EQ(ENTERMOVING, 1);
    EXPECT_EQ(PREVIOUS_CLICK, 10);
    EXPECT_EQ(Scene.CameraXDep, 0);
    xMouse = 60;
    onInteractions();
    EXPECT_EQ(Scene.CameraXDep, 40);
    EXPECT_EQ(Scene.CameraYDep, 0);
    yMouse = 37;
    MAINSEL = 1;  // suspended
    onInteractions();
    EXPECT_EQ(Scene.CameraYDep, 0);
    MAINSEL = 0;
    onInteractions();
    EXPECT_EQ(Scene.CameraYDep, -12);
    Bouton[1] = 0;
    onInteractions();
    EXPECT_EQ(ENTERMOVING, 0);
    PREVIOUS_CLICK = 0;
}

TEST_F(ViewInteractionGL, WheelStepKeepsZoomingWithDecayingSpeed) {
    AddWorld(MakeVector(0, 0, 0));
    Scene.CameraZoom = 10.0f;
    WHEEL = 1;
    const float expected[] = {0.04f, 0.032f, 0.0256f, 0.02048f};
    float previous = Scene.CameraZoom;
    for (float step : expected) {
        SetFocus();
        EXPECT_NEAR(Scene.CameraZoom - previous, step, 1e-6);
        EXPECT_EQ(WHEEL, 0);
        previous = Scene.CameraZoom;
    }
    // Half a frame step: half the impulse and a decay of sqrt(0.8).
    velZoom = 0;
    WHEEL = 2;
    LEVELEDIT_TIME_DT = 0.5f;
    SetFocus();
    EXPECT_NEAR(velZoom, 0.04f * sqrtf(0.8f), 1e-6);
    LEVELEDIT_TIME_DT = 1.0f;
    velZoom = 0;
}

TEST_F(ViewInteractionGL, FocusIndexIsCorrectedByTable) {
    AddWorld(MakeVector(5, 0, 0));
    AddAdded(MakeVector(0, 6, 0));
    AddAdded(MakeVector(0, 0, 7));
    Decalage = MakeVector(0.5f, 0, 0);
    struct Row {
        int added, focus;
        CVector target;
        int focusAfter;
    } rows[] = {
        {0, 0, {5.5f, 0, 0}, 0},
        {0, 9, {5.5f, 0, 0}, 0},   // out of range: 0
        {1, 1, {0.5f, 0, 7}, 1},
        {1, 2, {0.5f, 0, 0}, 2},   // = nAddedObjects: the origin, index kept
        {1, 3, {5.5f, 0, 0}, 0},   // beyond: world object 0, index 0
        {1, -1, {5.5f, 0, 0}, 0},
    };
    for (const Row &r : rows) {
        TOGGLE_ADDED = r.added;
        Scene.firstSelectedWorldObject = r.focus;
        Camera = MakeVector(0, 0, 0);
        SetFocusAS();
        EXPECT_NEAR(Target.x, r.target.x, 1e-6) << r.added << " " << r.focus;
        EXPECT_NEAR(Target.y, r.target.y, 1e-6) << r.added << " " << r.focus;
        EXPECT_NEAR(Target.z, r.target.z, 1e-6) << r.added << " " << r.focus;
        EXPECT_EQ(Scene.firstSelectedWorldObject, r.focusAfter);
        EXPECT_NEAR(Camera.x, Target.x, 1e-6);  // the camera is placed about the target
    }
    TOGGLE_ADDED = 0;
}

}  // namespace

// DrawBlank draws nothing; what it leaves is the object's world positions
// and front faces counter-clockwise.
TEST_F(FrameGL, BlankUpdatesTheWorldPositionsAndTheWinding) {
    ASSERT_TRUE(ready);
    CObject3D o;
    o.Cube(2, 2, 2);
    o.Coo.Init(10, 0, 0);
    o.Rot.Init(0, 0, 0);
    Render.SetParams(RS_CULL, CULL_FRONT_CW);
    EXPECT_EQ(Render.states.getState("P"), 1);
    DrawBlank(&o);
    for (int v = 0; v < o.nVertices; v++)
        EXPECT_FLOAT_EQ(o.Vertices[v].Calc.x, o.Vertices[v].Stok.x + 10) << v;
    EXPECT_EQ(Render.states.getState("P"), 0);
    DrawBlank(nullptr);
    Render.SetParams(RS_CULL, CULL_FRONT_CW);
    o.Free();
}

