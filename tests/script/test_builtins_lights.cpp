// Light, render-pass switch, glow, shadow and reset built-ins run by scripts
// on a scene built in code, interpreted and with native code: both runs
// must agree, and the light slots, dynamic lights, scene colours, settings
// and reset values must be the ones the built-ins promise.
#include "tests/script/builtins_scene_fixture.h"

#include <cmath>
#include <cstdlib>

#include "app/scene_load.h"
#include "frame/frame_draw.h"
#include "physics/physic.h"
#include "physics/physics_env.h"
#include "render/glow_settings.h"
#include "render/vertex_buffer.h"
#include "scene/frame_state.h"
#include "builtins/builtins_brush.h"
#include "builtins/builtins_hooks.h"
#include "builtins/builtins_module.h"
#include "builtins/builtins_quads.h"
#include "builtins/scene_script_state.h"
#include "tests/script/script_test_values.h"

#if __has_include(<glm/glm.hpp>)
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
// Chooses at compile time between the GLM comparison and a skip in the reflection test, so the
// rest of the file still builds on a machine without GLM.
#define LIGHTS_HAVE_GLM 1
#else
#define LIGHTS_HAVE_GLM 0
#endif

// Declared here by hand instead of through a header, so type and bound must stay those of the
// definition. The reset test writes and reads entry 8191, the last one of this bound.
extern int32_t TagAdded[8192];

namespace {

// Adds two light helpers to the scene fixture. They are static so that the captureless setup
// lambdas, which have no test object, can call them.
class LightBuiltins : public SceneBuiltins {
protected:
    // Empties the slot records, the used flags and the light count together, because they are
    // stored apart: a slot cleared without its flag could still count as in use.
    static void NoLights() {
        for (int i = 0; i < RENDER_MAX_LIGHTS; i++) {
            Render.lights[i] = CLightSlot{};
            Render.lightUsed[i] = 0;
        }
        Render.nLights = 0;
    }
    // Places a white point light and then raises the enabled flag by hand, so the slot is lit
    // whatever SetLightPoint leaves in that flag.
    static void EnabledLight(int n, const CVector &p) {
        Render.SetLightPoint(n, p, 1, 1, 1, 0.5f, 10.0f);
        Render.lights[n].enabled = 1;
    }
};

}  // namespace

// Script results come back by two roads: what the script stores in its arrays k and r is read from
// run.k and run.r, and engine state is pushed into run.state by the capture function after the
// script has run. The first script writes slot 3 and probes indices outside the table; the second
// asks for the nearest lights.
TEST_F(LightBuiltins, LightSlotsAndNearestLights) {
    const char *body =
        "  k[0] = getLightCloser(v);\n"
        "  v.x = 1.0; v.y = 2.0; v.z = 3.0; w.x = 0.25; w.y = 0.5; w.z = 0.75;\n"
        "  setLight(3, v, w, 0.5);\n"
        "  r[0] = getLightAttenuation(3); r[1] = getLightRange(3);\n"
        "  getLightPosition(3, u); r[2] = u.x; r[3] = u.y; r[4] = u.z;\n"
        "  getLightColor(3, u); r[5] = u.x; r[6] = u.y; r[7] = u.z;\n"
        "  setLightAttenuation(3, 2.0); setLightRange(3, 7.0);\n"
        "  r[8] = getLightAttenuation(3); r[9] = getLightRange(3);\n"
        "  u.x = 9.0; u.y = 8.0; u.z = 7.0; setLightPosition(3, u); setLightColor(3, u);\n"
        "  setLight(1024, v, w, 0.5); setLight(-1, v, w, 0.5);\n"
        "  r[10] = getLightRange(5000); r[11] = getLightAttenuation(-3);\n"
        "  u.x = -1.0; getLightPosition(5000, u); r[12] = u.x;\n"
        "  k[1] = getNumberLights();\n"
        "  k[2] = getBSPLight(2, v); k[3] = getBSPLight(-1, v); k[4] = getBSPLight(1, v);\n"
        "  k[5] = getBSPDayLight(v);\n";
    // The two counts differ on purpose. getNumberLights must give NUMBASICLIGHT_RENDER, 6, while
    // getBSPLight is bounded by Render.nLights, 2: index 2 gives -1 and index 1 is in range. With
    // the tree pointers null, an index in range and the daylight query both give 0 and not -1.
    auto setup = [] {
        NoLights();
        NUMBASICLIGHT_RENDER = 6;
        Render.nLights = 2;
        Scene.DayLightBSP = nullptr;
        for (CBSPLight *&t : Scene.LightBSP) t = nullptr;
    };
    // Layout of run.state: 0 to 2 the position of slot 3, 3 to 5 its colour, 6 its used flag.
    auto capture = [](SceneRun &run) {
        PushVector(run.state, Render.lights[3].position);
        PushVector(run.state, Render.lights[3].colour);
        run.state.push_back(Render.lightUsed[3]);
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    EXPECT_EQ(run.k[0], -1);  // no slot in use
    EXPECT_EQ(run.r[0], 0.5f);
    // The script passes setLight a position, a colour and an attenuation but no range, so the 100
    // comes from the engine's side.
    EXPECT_EQ(run.r[1], 100.0f);
    ExpectVector(run.r, 2, V3(1, 2, 3));
    ExpectVector(run.r, 5, V3(0.25f, 0.5f, 0.75f));
    EXPECT_EQ(run.r[8], 2.0f);
    EXPECT_EQ(run.r[9], 7.0f);
    // The script gives the same vector u to setLightPosition and setLightColor, hence equal
    // triples. The setLight calls on slots 1024 and -1 come after them with other values, so this
    // also shows that they did not land in slot 3.
    ExpectVector(run.state, 0, V3(9, 8, 7));
    ExpectVector(run.state, 3, V3(9, 8, 7));
    EXPECT_EQ(run.state[6], 1.0f);
    EXPECT_EQ(run.r[10], 0.0f);  // outside the slot table
    EXPECT_EQ(run.r[11], 0.0f);
    EXPECT_EQ(run.r[12], -1.0f);  // nothing written
    EXPECT_EQ(run.k[1], 6);
    EXPECT_EQ(run.k[2], -1);  // the light count itself
    EXPECT_EQ(run.k[3], -1);
    EXPECT_EQ(run.k[4], 0);  // no tree
    EXPECT_EQ(run.k[5], 0);

    // Asks twice with the same lights, from x = 0 and from x = 6, so that the nearest and the
    // second nearest have to change places.
    const char *nearest =
        "  v.x = 0.0; v.y = 0.0; v.z = 0.0;\n"
        "  k[0] = getLightCloser(v); k[1] = getSecondLightCloser(v);\n"
        "  v.x = 6.0; k[2] = getLightCloser(v); k[3] = getSecondLightCloser(v);\n";
    // From x = 0 slot 7 is 1 away and slot 2 is 5 away; from x = 6 the distances are 5 and 1. At
    // first the nearest light sits in the higher slot, so a search that stopped at the first lit
    // slot would fail.
    run = RunSceneBothWays(nearest, [] {
        NoLights();
        EnabledLight(2, V3(5, 0, 0));
        EnabledLight(7, V3(1, 0, 0));
    });
    EXPECT_EQ(run.k[0], 7);
    EXPECT_EQ(run.k[1], 2);
    EXPECT_EQ(run.k[2], 2);
    EXPECT_EQ(run.k[3], 7);
    run = RunSceneBothWays(nearest, [] {
        NoLights();
        EnabledLight(4, V3(1, 0, 0));
    });
    EXPECT_EQ(run.k[0], 4);
    EXPECT_EQ(run.k[1], -1);  // one slot only
    // The slots belong to the global renderer and outlive this test, so they are emptied again for
    // the tests that follow.
    NoLights();
}

// An added object has two lights, Light[0] behind the DynamicLight names and Light[1] behind the
// SecondDynamicLight names. Object 0 takes the first and object 1 the second, which also covers
// both ways of finding a world position: from the object's coordinates and from its stored matrix.
TEST_F(LightBuiltins, DynamicLightsOfAddedObjects) {
    const char *body =
        "  k[0] = isDynamicLight(0); k[1] = isSecondDynamicLight(0);\n"
        "  v.x = 0.0; v.y = 1.0; v.z = 0.0; w.x = 1.0; w.y = 0.5; w.z = 0.25;\n"
        "  setDynamicLight(0, v, w, 2.0);\n"
        "  k[2] = isDynamicLight(0); r[0] = getDynamicLightAttenuation(0);\n"
        "  getDynamicLightColor(0, u); r[1] = u.x; r[2] = u.y; r[3] = u.z;\n"
        "  getDynamicLightPosition(0, u); r[4] = u.y;\n"
        "  getDynamicLightWorldPosition(0, u); r[5] = u.x; r[6] = u.y; r[7] = u.z;\n"
        "  v.x = 2.0; v.y = 0.0; setSecondDynamicLight(1, v, w, 3.0);\n"
        "  k[3] = isSecondDynamicLight(1); r[8] = getSecondDynamicLightAttenuation(1);\n"
        "  getSecondDynamicLightWorldPosition(1, u); r[9] = u.x; r[10] = u.y; r[11] = u.z;\n"
        "  getSecondDynamicLightPosition(1, u); r[12] = u.x;\n"
        "  getSecondDynamicLightColor(1, u); r[13] = u.y;\n"
        "  setDynamicLight(7, v, w, 1.0); k[4] = isDynamicLight(7); r[14] = getDynamicLightAttenuation(-1);\n";
    auto setup = [] {
        Build({}, {V3(1, 2, 3), V3(0, 0, 0)}, {});
        // A negative attenuation stands for no light here: isDynamicLight gives 0 while it is -1
        // and 1 once the script has stored 2.0.
        Scene.addedObjects[0]->Light[0].attenuation = -1.0f;
        Scene.addedObjects[0]->Light[1].attenuation = -1.0f;
        CObject3D *placed = Scene.addedObjects[1];
        // This object stands at the origin but its matrix moves by (10, 20, 30). The two disagree
        // so that the result tells which was used: the light at (2, 0, 0) must come out at (12,
        // 20, 30), not at (2, 0, 0).
        placed->MatrixMode = 512;
        placed->World.Id();
        placed->World.Translation(10, 20, 30);
    };
    auto capture = [](SceneRun &run) {
        // Elements 12 to 14 hold the translation. They are read after the script to see that
        // asking for the light's world position also left the rebuilt matrix in the object: the
        // position (1, 2, 3) plus the light's (0, 1, 0) gives the (1, 3, 3) checked below.
        const CMatrix &m = Scene.addedObjects[0]->World;
        PushVector(run.state, MakeVector(m.m[12], m.m[13], m.m[14]));
        run.state.push_back(Scene.addedObjects[0]->Light[0].range);
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    EXPECT_EQ(run.k[0], 0);
    EXPECT_EQ(run.k[1], 0);
    EXPECT_EQ(run.k[2], 1);
    EXPECT_EQ(run.r[0], 2.0f);
    ExpectVector(run.r, 1, V3(1, 0.5f, 0.25f));
    EXPECT_EQ(run.r[4], 1.0f);
    // Not in placement mode: the placement is rebuilt from Coo and kept.
    ExpectVector(run.r, 5, V3(1, 3, 3));
    ExpectVector(run.state, 0, V3(1, 2, 3));
    EXPECT_EQ(run.state[3], 12.0f);  // the range is left alone
    EXPECT_EQ(run.k[3], 1);
    EXPECT_EQ(run.r[8], 3.0f);
    ExpectVector(run.r, 9, V3(12, 20, 30));  // placement matrix used as it is
    EXPECT_EQ(run.r[12], 2.0f);
    EXPECT_EQ(run.r[13], 0.5f);
    EXPECT_EQ(run.k[4], 0);  // no object 7
    EXPECT_EQ(run.r[14], 0.0f);
}

// Colours are written and read back through the script, then the lookup of world objects is tried
// by index and by point. The vector v is reused throughout, so a component not assigned again
// keeps its earlier value: r[6] still sees the 0.125 of the first line.
TEST_F(LightBuiltins, SceneColoursSunAndWorldObjects) {
    const char *body =
        "  v.x = 0.5; v.y = 0.25; v.z = 0.125;\n"
        "  setAmbient(v); getAmbient(u); r[0] = u.x; r[1] = u.y; r[2] = u.z;\n"
        "  v.x = 0.1; setAmbientSecond(v); getAmbientSecond(u); r[3] = u.x;\n"
        "  v.x = 0.2; setUnderwaterColor(v); getUnderwaterColor(u); r[4] = u.x;\n"
        "  v.x = 0.3; setDayLightColor(v); getDayLightColor(u); r[5] = u.x; r[6] = u.z;\n"
        "  v.x = 0.0; v.y = 3.0; v.z = 4.0; setDayLightVector(v); getDayLightVector(u); r[7] = u.y; r[8] = u.z;\n"
        "  v.x = 0.9; setPrimaryAmbient(v); setPrimaryAmbientSecond(v);\n"
        "  k[0] = getWOStatus(0); k[1] = getWOStatus(1); k[2] = getWOStatus(-1); k[3] = getWOStatus(2);\n"
        "  k[7] = calculateAll();\n"
        "  v.x = 5.0; v.y = 0.0; v.z = 0.0; k[4] = getWOInsider(v); v.x = 0.0; k[5] = getWOInsider(v);\n"
        "  v.x = 100.0; k[6] = getWOInsider(v);\n";
    // Two world objects, at x = 0 and x = 5. Giving the second an Env of 2 makes getWOStatus(1)
    // differ from the 0 of the first and from the -1 of an index outside the list, such as -1 or
    // 2.
    auto setup = [] {
        Build({V3(0, 0, 0), V3(5, 0, 0)}, {}, {});
        Scene.objects[1]->Env = 2;
    };
    // The script calls only the setters of the primary ambients, so the scene's fields are read
    // directly. Their 0.9 must have replaced the 0.5 and 0.1 that the script stored through
    // setAmbient and setAmbientSecond.
    auto capture = [](SceneRun &run) {
        run.state.push_back(Scene.Ambient.r);
        run.state.push_back(Scene.AmbientSecond.r);
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    ExpectVector(run.r, 0, V3(0.5f, 0.25f, 0.125f));
    // 0.1, 0.2, 0.3 and 0.9 have no exact binary form, so they are compared with a tolerance; 0.5,
    // 0.25 and 0.125 have one and are compared exactly.
    EXPECT_NEAR(run.r[3], 0.1f, 1e-6f);
    EXPECT_NEAR(run.r[4], 0.2f, 1e-6f);
    EXPECT_NEAR(run.r[5], 0.3f, 1e-6f);
    EXPECT_EQ(run.r[6], 0.125f);
    EXPECT_EQ(run.r[7], 3.0f);  // stored as given, not normalised
    EXPECT_EQ(run.r[8], 4.0f);
    EXPECT_NEAR(run.state[0], 0.9f, 1e-6f);
    EXPECT_NEAR(run.state[1], 0.9f, 1e-6f);
    EXPECT_EQ(run.k[0], 0);
    EXPECT_EQ(run.k[1], 2);
    EXPECT_EQ(run.k[2], -1);
    EXPECT_EQ(run.k[3], -1);
    EXPECT_EQ(run.k[4], 1) << "the world object holding the point";
    EXPECT_EQ(run.k[5], 0);
    EXPECT_EQ(run.k[6], -1) << "a point in no world object";
    EXPECT_EQ(run.k[7], 0);
}

// Glow and shadow settings, the shadow-map precision table and the switches
// of the scene render.
TEST_F(LightBuiltins, GlowShadowAndRenderSwitches) {
    // Many arguments are neither 0 nor 1, to show what a setter makes of them: 7 for
    // setShadowMappingDegrade and 5 for setFullDrawDynamicLight end as 1, 2 for renderDrawDaylight
    // and drawEachEnviro ends as 0, while setShadows keeps its 2 and setWaterEffectScaling its 4.
    const char *body =
        "  setGlow(0, 3); setGlowMisc(0.2, 30.5);\n"
        "  setGlowTextureShift(2); k[0] = 0;\n"
        "  setShadowMappingPrecision(-1); k[1] = 1;\n"
        "  setShadowMappingPrecision(5);\n"
        "  setShadowsInteriorPenumbra(3, 0.5); setShadowsInteriorPenumbra(5000, 0.5);\n"
        "  setShadowMappingDegrade(7); setShadows(2); setSoftShadowsInGlow(1); resetShaders(1);\n"
        "  renderDrawDaylight(2); renderDrawLights(1); renderDrawChooseMethodStatic(1);\n"
        "  renderDrawChooseMethodDynamic(-1); renderDrawShadowMapping(3); setWaterEffectScaling(4);\n"
        "  drawEachEnviro(2); renderScaleParticles(0.5); setEnviroPrecalc(-1);\n"
        "  setFullDrawDynamicLight(5); setNiterRecursDynamicLight(7);\n"
        "  forceTreeStencilShadows(2); setMachineState(3);\n"
        "  setColorQuad(0.5, 0.25, 1.0);\n";
    // Start values that the script has to move: TEXTURESHIFT falls from 448 to 0, a precision of 5
    // ends as 2, and setEnviroPrecalc(-1) brings the 1104 of EnviroPrecalc into EnviroTexture in
    // place of 5. QUADS_A must go from 0.5 to 1 although setColorQuad is given three components.
    auto setup = [] {
        TEXTURESHIFT = 448;
        Scene.ShadowMapPrecision = 0;
        Scene.EnviroPrecalc = 1104;
        Scene.EnviroTexture = 5;
        MACHINE_STATE = 1;
        QUADS_A = 0.5f;
    };
    // The order of this list is the order of the table of wanted values below; a setting added to
    // one needs its place in the other. A failure prints the index, counted from 0, so "setting
    // 18" is EnviroTexture.
    auto capture = [](SceneRun &run) {
        for (float f : {(float)MEGA_GLOW, (float)MEGA_GLOW_FOCUS, GLOW_PARAM_VALUE_MISC, GLOW_PARAM_VALUE_MISC_K,
                        (float)TEXTURESHIFT, (float)Scene.ShadowMapPrecision, Scene.SoftShadowFalloff[3],
                        (float)LOWRENDERBOOL, (float)STENCILSHADOW_MANIA, (float)SHADOWS_GLOW,
                        (float)Scene.RenderDaylight, (float)Scene.RenderLights, (float)Scene.ShadowsMethodOverride,
                        (float)Scene.DynamicLightsMethod, (float)Scene.ShadowsMethod, (float)Scene.WaterScaling,
                        (float)Scene.DrawEachEnviro, SCALING_PARTICLES_OFFSCREEN, (float)Scene.EnviroTexture,
                        (float)Scene.DynLightFullDraw, (float)Scene.DynLightRecursion, (float)NO_FULL_GPU_SHADOWS,
                        (float)MACHINE_STATE, QUADS_R, QUADS_G, QUADS_B, QUADS_A})
            run.state.push_back(f);
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    const std::vector<float> want = {0,  3, 0.2f, 30.5f, 0, 2, 0.5f, 1, 2,    1,     0,    1,   1, -1,
                                     3,  4, 0,    0.5f,  1104, 1, 7, 0, 0, 0.5f, 0.25f, 1.0f, 1.0f};
    ASSERT_EQ(run.state.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(run.state[i], want[i], 1e-6f) << "setting " << i;
    // These globals outlive the test, so the values below are put back by hand for whatever runs
    // next in the same process.
    Scene.ShadowsMethod = 0;
    Scene.ShadowsMethodOverride = Scene.DynamicLightsMethod = -1;
    STENCILSHADOW_MANIA = SHADOWS_GLOW = 0;
    LOWRENDERBOOL = 0;
    MACHINE_STATE = 1;
    QUADS_R = QUADS_G = QUADS_B = QUADS_A = 1.0f;
    MEGA_GLOW = MEGA_GLOW_FOCUS = -1;
    GLOW_PARAM_VALUE_MISC = 0.1f;
    GLOW_PARAM_VALUE_MISC_K = 48.0f;
    TEXTURESHIFT = 0;
}

// "resetSettings" twice: the hooks cleared, every setting at its start
// value, and the brush table freed once (a second free would be reported
// by the address sanitizer).
TEST_F(LightBuiltins, ResetSettingsTwice) {
    const char *body =
        "  setPreRenderFunction(\"HOOK\"); setPostRenderFunction(\"HOOK\"); setGlowFunction(\"HOOK\");\n"
        "  k[0] = 0; if (1 == 1) k[0] = 1;\n"
        "  resetSettings(); resetSettings();\n";
    // Moves the settings away from their reset values first, since a reset that did nothing would
    // otherwise pass. The brush table comes from malloc because the reset gives it to free. Entry
    // 8191 of TagAdded is the last one, so a loop that ended early would leave the 3 there.
    auto setup = [] {
        LengthBrushMania_sc = (float *)malloc(16 * sizeof(float));
        LengthBrushMania_count = 16;
        ScaleBrushMania = 3.0f;
        ForceBrushMania = 1.0f;
        RadiusBrushMania_sc = 2.0f;
        BRUSH_OBJECT_IN_PROCESS = 4;
        PHYSIC_ITERATIONS = 3;
        CONSTANT_STATIC_VELOCITY = CONSTANT_STATIC_TORQUE = 1.0f;
        PhysicMultithreadToggle = false;
        PHYSIC_TAG = 5;
        ANIM_DT_PHYSIC[8191] = 2.0f;
        MEGA_GLOW = MEGA_GLOW_FOCUS = 4;
        SETBACKGROUND = 12;
        FOG_set = 2;
        TagAdded[8191] = 3;
        textures_test[223] = 0;
    };
    // The null test of the brush table and the three hooks are folded into numbers: the first
    // value is 1 when the table pointer is null, and the last is 0 only if none of the three hook
    // pointers is set.
    auto capture = [](SceneRun &run) {
        for (float f : {(float)(LengthBrushMania_sc == nullptr), ScaleBrushMania, ForceBrushMania,
                        RadiusBrushMania_sc, (float)BRUSH_OBJECT_IN_PROCESS, (float)PHYSIC_ITERATIONS, CONSTANT_STATIC_VELOCITY,
                        CONSTANT_STATIC_TORQUE, (float)PhysicMultithreadToggle, (float)PHYSIC_TAG,
                        ANIM_DT_PHYSIC[8191], (float)MEGA_GLOW, (float)MEGA_GLOW_FOCUS, (float)SETBACKGROUND,
                        (float)FOG_set, (float)TagAdded[8191], (float)textures_test[223],
                        (float)(function_before_draw || function_after_draw || function_glow_draw)})
            run.state.push_back(f);
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    const std::vector<float> want = {1, 0.4f, 0.02f, -1, -1, 10, 0.03f, 0.03f, 1, 0, 0, -1, -1, -1, 0, -666, 1, 0};
    ASSERT_EQ(run.state.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(run.state[i], want[i], 1e-6f) << "value " << i;
}

// "SetFrame" prepares the scene in use for a frame: the list of script
// effect slots holding a numbered effect, objects not shown hidden (and out
// of the light passes), and the matrix of an added object that carries a
// light built from its rotation and position even while hidden.
TEST_F(LightBuiltins, SetFramePreparesTheSceneInUse) {
    // Static, so that the captureless setup can name them and so that the pointers put in the
    // scene's slots stay valid while the script runs.
    static CVertexBuffer numbered, unnumbered;
    auto setup = [] {
        Build({V3(0, 0, 0), V3(1, 2, 3)}, {V3(0, 0, 0), V3(10, 0, 0)}, {});
        // An effect kind of 0 already counts as a number and -1 does not, so the list must end
        // with one entry, slot 3, although two slots are filled.
        numbered.effectKind = 0;
        unnumbered.effectKind = -1;
        Scene.ScriptShaders[1] = &unnumbered;
        Scene.ScriptShaders[3] = &numbered;
        Scene.nScriptShaders = 0;
        // The objects start as shown while the flags for index 1 say hidden, so SetFrame has to
        // carry the flags over to the objects. The light flag of added object 1 starts at 1 and
        // must drop to 0 with it.
        for (int i = 0; i < 2; i++) Scene.objects[i]->Visible = Scene.addedObjects[i]->Visible = 1;
        Scene.WorldVisible[1] = 0;
        Scene.AddedVisible[1] = 0;
        Scene.AddedLightActive[1] = 1;
        CObject3D *carrier = Scene.addedObjects[1];
        // The matrix starts as the identity, whose m[0] is 1 and m[12] is 0. Built from a 90
        // degree turn about y and the position (10, 0, 0), it has m[0] = cos 90 = 0 and m[12] =
        // 10, so both numbers show whether it was rebuilt.
        carrier->MatrixMode = 0;
        carrier->Rot = V3(0, 90, 0);
        carrier->World.Id();
        carrier->Light[0].attenuation = 1.0f;
        carrier->Light[0].range = 0.0f;
    };
    auto capture = [](SceneRun &run) {
        const CObject3D *carrier = Scene.addedObjects[1];
        run.state = {(float)Scene.nScriptShaders,
                     (float)Scene.ScriptShaderList[0],
                     (float)Scene.objects[1]->Visible,
                     (float)carrier->Visible,
                     (float)Scene.AddedLightActive[1],
                     carrier->World.m[12],
                     carrier->World.m[13],
                     carrier->World.m[14],
                     carrier->World.m[0]};
        // Done after the values are copied: the scene must not keep pointers to this test's
        // buffers, and the visibility flags return to shown.
        Scene.ScriptShaders[1] = Scene.ScriptShaders[3] = nullptr;
        Scene.WorldVisible[1] = Scene.AddedVisible[1] = 1;
    };
    SceneRun run = RunSceneBothWays("  k[0] = SetFrame();\n", setup, capture);
    EXPECT_EQ(run.k[0], 0);
    ASSERT_EQ(run.state.size(), 9u);
    EXPECT_EQ(run.state[0], 1.0f) << "slot 1 holds an effect without a number";
    EXPECT_EQ(run.state[1], 3.0f);
    EXPECT_EQ(run.state[2], 0.0f);
    EXPECT_EQ(run.state[3], 0.0f);
    EXPECT_EQ(run.state[4], 0.0f);
    EXPECT_NEAR(run.state[5], 10.0f, 1e-5f);
    EXPECT_NEAR(run.state[6], 0.0f, 1e-5f);
    EXPECT_NEAR(run.state[7], 0.0f, 1e-5f);
    EXPECT_NEAR(run.state[8], 0.0f, 1e-5f) << "turned a quarter about y";
}

// The reflection built-ins against GLM's mirror of a plane: x - 2 (n.x + d) n.
TEST_F(LightBuiltins, ReflectionsAgainstGlm) {
#if !LIGHTS_HAVE_GLM
    GTEST_SKIP() << "GLM is not installed";
#else
    // The first plane passes through the origin with normal y, so d = 0. The second passes through
    // (0, 2, 0) with the unit normal (0.6, 0.8, 0), so d = -(0.8 x 2) = -1.6, the value given to
    // the GLM mirror below.
    const char *body =
        "  v.x = 0.0; v.y = 0.0; v.z = 0.0; w.x = 0.0; w.y = 1.0; w.z = 0.0;\n"
        "  renderSetReflection(v, w);\n"
        "  v.y = 2.0; w.x = 0.6; w.y = 0.8; renderSetReflectionBuiltIn(v, w);\n";
    // The first 16 values are the matrix of renderSetReflection, the next 16 that of
    // renderSetReflectionBuiltIn.
    auto capture = [](SceneRun &run) {
        PushMatrix(run.state, saREFLECTION);
        PushMatrix(run.state, Render.reflectionMatrix);
    };
    SceneRun run = RunSceneBothWays(body, nullptr, capture);
    auto mirror = [](glm::vec3 n, float d, glm::vec3 p) { return p - 2.0f * (glm::dot(n, p) + d) * n; };
    const glm::vec3 points[] = {{1, 2, 3}, {-4, 0.5f, 7}, {0, -3, 0}};
    CMatrix a, b;
    for (int i = 0; i < 16; i++) a.m[i] = run.state[i], b.m[i] = run.state[16 + i];
    // The vector stands on the left of the matrix, the engine's row-vector order. For (1, 2, 3)
    // the first mirror gives (1, -2, 3). For the second, n.p + d = 2.2 - 1.6 = 0.6, which gives
    // (0.28, 1.04, 3).
    for (const glm::vec3 &p : points) {
        const CVector q = V3(p.x, p.y, p.z);
        const glm::vec3 ga = mirror({0, 1, 0}, 0.0f, p);
        const glm::vec3 gb = mirror({0.6f, 0.8f, 0}, -1.6f, p);
        ExpectVector({(q * a).x, (q * a).y, (q * a).z}, 0, V3(ga.x, ga.y, ga.z));
        ExpectVector({(q * b).x, (q * b).y, (q * b).z}, 0, V3(gb.x, gb.y, gb.z));
    }
    // Run after the matrices were set, so the identity has to come from the two reset calls.
    run = RunSceneBothWays("  renderResetReflection(); renderResetReflectionBuiltIn();\n", nullptr, capture);
    CMatrix id;
    id.Id();
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(run.state[i], id.m[i]);
        EXPECT_EQ(run.state[16 + i], id.m[i]);
    }
#endif
}

// The four shadow-map directions: unit vectors from the centre of a regular
// tetrahedron to its corners, 109.47 degrees apart.
TEST_F(LightBuiltins, FourMapDirections) {
    // Index 4 is one past the last direction: u.x must keep the 7 stored just before the call.
    const char *body =
        "  getRenderTargetFourty(0, v); r[0] = v.x; r[1] = v.y; r[2] = v.z;\n"
        "  getRenderTargetFourty(1, v); r[3] = v.x; r[4] = v.y; r[5] = v.z;\n"
        "  getRenderTargetFourty(2, v); r[6] = v.x; r[7] = v.y; r[8] = v.z;\n"
        "  getRenderTargetFourty(3, v); r[9] = v.x; r[10] = v.y; r[11] = v.z;\n"
        "  u.x = 7.0; getRenderTargetFourty(4, u); r[12] = u.x;\n"
        "  getRenderTargetFourtyCenter(2, w); r[13] = w.y;\n";
    SceneRun run = RunSceneBothWays(body, nullptr);
    for (int i = 0; i < 4; i++) {
        const CVector a = V3(run.r[3 * i], run.r[3 * i + 1], run.r[3 * i + 2]);
        // The length is checked first because the dot product of two directions is the cosine of
        // their angle only when both have length 1; the cosine wanted is -1/3 for the six pairs.
        EXPECT_NEAR(a.Norme(), 1.0f, 1e-5f);
        for (int j = i + 1; j < 4; j++) {
            const CVector b = V3(run.r[3 * j], run.r[3 * j + 1], run.r[3 * j + 2]);
            EXPECT_NEAR(a.x * b.x + a.y * b.y + a.z * b.z, -1.0f / 3.0f, 1e-5f);
        }
    }
    EXPECT_NEAR(run.r[10], 1.0f, 1e-6f);
    EXPECT_EQ(run.r[12], 7.0f);
    EXPECT_NEAR(run.r[13], -0.204124153f, 1e-7f);
}
