// The dynamic lights on a real OpenGL context (SDL's offscreen driver on
// Mesa): the dispatcher's choices read back from what it leaves (light
// slots, its table, the effects' parameters, the counters), and the point,
// spot and shadowing passes by the pixels of a small floor under a light,
// with a cube whose stencil shadow lies where rays from the light predict.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "render/vertex_buffer.h"
#include "scene/effect_set.h"
#include "scene/light_passes.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "tests/render/gl_test_window.h"
#include "tests/scene/scene_fixtures.h"
#include "tests/scene/shadow_scene_fixtures.h"

namespace {

const int WHITE = 0, FLAT = 224, MAP = 5;

// The window and one full effect set (method 3: every variant exists),
// made once per suite; each test has a scene of its own sharing the set.
struct LightGL : ::testing::Test {
    static bool ready;
    static WOX *set;
    std::unique_ptr<WOX, ResetScene> scene;
    WOX *w = nullptr;

    static void SetUpTestSuite() {
        ready = OpenTestWindow(64, 64) && Render.InitVideoWindowed(WX, WY, 32) == 1;
        if (!ready) return;
        set = new WOX();
        set->API = &Render;
        set->ShadowsMethod = 3;
        set->shaders_init();
        Render.SetParams(RS_BUMP_OFFSET, 224);
        std::vector<unsigned char> white(4 * 16, 255), flat(4 * 16, 255);
        for (int i = 0; i < 16; i++) flat[4 * i] = flat[4 * i + 1] = 128;
        Render.CreateTexture(WHITE, 4, 4, (char *)white.data(), 4, 4, 1);
        Render.CreateTexture(MAP, 4, 4, (char *)white.data(), 4, 4, 1);
        Render.CreateTexture(FLAT, 4, 4, (char *)flat.data(), 4, 4, 1);
    }
    static void TearDownTestSuite() { CloseShadowEffectWindow(set); }
    void SetUp() override {
        ASSERT_TRUE(ready);
        scene = OwnedScene();
        w = scene.get();
        w->ShadowsMethod = 0;
        Share(w);
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        Render.nLights = 0;
        Render.focal = 40.0f;
        CMatrix id;
        id.Id();
        Render.LoadWorldMatrix(id);
        Render.LoadReflectionMatrix(id);
        for (CVertexBuffer *e : {w->EFFECT_SCRIPT_BUMPWO_BASIC, w->EFFECT_SCRIPT_BUMPWO_SPM, w->EFFECT_SCRIPT_AMBIENT}) {
            e->setTexture("Tex", WHITE);
            e->setTexture("Bump", FLAT);
        }
        Camera(MakeVector(0, -10, -8), MakeVector(0, 1, 0));
    }
    void TearDown() override {
        Render.nLights = 0;
        Render.SetEffect(nullptr);
        Render.SetEffectContext(nullptr);
        Render.SetParams(RS_TARGET, PASS_RENDER);
        Unshare(w);
        scene.reset();
    }
    // The suite's effect set given to scene s, and taken back before s is
    // released (the set outlives every scene).
    static void Share(WOX *s) {
        s->API = &Render;
        MOVWOXSHADERS(s, set);
        s->RegisterShaders();
        LightPassEffects(s, LIGHT_EFFECTS_BASIC);
    }
    static void Unshare(WOX *s) {
        s->RestoreShaders();
#define EMPTY_SLOT(name) s->name = nullptr;
        WOX_BUILTIN_EFFECT_SLOTS(EMPTY_SLOT)
        WOX_ROLE_EFFECT_SLOTS(EMPTY_SLOT)
        WOX_SPOT_VARIANT_EFFECT_SLOTS(EMPTY_SLOT)
#undef EMPTY_SLOT
        for (auto &r : s->EffectRegistry) r = nullptr;
    }
    void Camera(CVector eye, CVector target) {
        w->SetCamera(eye, target);
        Render.LoadViewMatrix(w->ViewMatrix);
        Render.SetProjection();
    }

    // Added object n of the test's scene, or of scene `into`.
    CObject3D *Add(int n, CObject3D *o, CVector p, WOX *into = nullptr) {
        WOX *s = into ? into : w;
        o->Coo = p;
        o->World.Id();
        o->World.Translation(p);
        o->MatrixMode = 512;
        o->Radius = o->nVertices ? o->CalculateRadius() : 0.2f;
        o->Visible = 1;
        o->Env = 1;
        o->Attribut = 1;
        s->addedObjects[n] = o;
        s->AddedVisible[n] = 1;
        s->AddedLightActive[n] = 1;
        if (o->nVertices) s->AddedVB[n] = Render.CreateMultiGroupFrom(o, 0x8D);
        if (s->nbAddedObjects <= n) s->nbAddedObjects = n + 1;
        return o;
    }
    // A floor of n x n cells, side `size`, its top at height y facing up
    // (toward smaller y).
    CObject3D *Floor(int n, CVector p, float size = 20.0f, WOX *into = nullptr, int slot = 2) {
        return Add(slot, FloorGridMesh(n, size), p, into);
    }
    // A cube of side s whose shadow volume buffer is made as the scene
    // makes it for stencil shadows.
    CObject3D *Caster(int n, CVector p, float s, WOX *into = nullptr) {
        CObject3D *o = new CObject3D;
        o->Cube(s, s, s);
        o->CalculateNormals(-1);
        Add(n, o, p, into);
        CVertexBuffer *edges = new CVertexBuffer();
        edges->SetAPI(&Render);
        o->InverseOrientation();
        edges->CreateDegeneratedEdgesDynamicMerged(o, 0x300d);
        o->InverseOrientation();
        (into ? into : w)->AddedEdgeVB[n] = edges;
        o->EdgeOwner = o;
        return o;
    }
    // An added object without geometry carrying its first light (the passes
    // light with 1 / (attenuation x distance): 0.1 saturates within 10).
    CObject3D *Carrier(int n, CVector p, int kind = 0, float range = 6.0f) {
        CObject3D *o = Add(n, new CObject3D, p);
        o->Light[0].position.Init(0, 0, 0);
        o->Light[0].color.Init(1, 1, 1, 1);
        o->Light[0].attenuation = 0.1f;
        o->Light[0].range = range;
        o->Light[0].kind = kind;
        o->SpotMap[0] = MAP;
        return o;
    }

    // The ambient base pass that fills the depth buffer.
    void BasePass(float ambient = 0.0f) {
        Render.SetParams(RS_TARGET, PASS_RENDER);
        Render.ClearVideoAndZBuffer(0, 0, 0);
        CVertexBuffer *A = w->EFFECT_SCRIPT_AMBIENT;
        A->setRGB("Ambient", ambient, ambient, ambient);
        A->setMatrixViewProj("VIEWPROJ");
        Render.SetParams(RS_DEPTH, DEPTH_ON);
        Render.SetParams(RS_CULL, CULL_ON);
        Render.SetParams(RS_CULL, CULL_FRONT_CW);
        for (int i = 0; i < w->nbAddedObjects; i++)
            if (w->AddedVB[i]) {
                A->setMatrix("WORLD", w->addedObjects[i]->World);
                Render.SetEffect(A);
                Render.SetVertexBuffer(w->AddedVB[i]);
                Render.DrawVertexBuffer();
            }
        Render.SetEffect(nullptr);
    }
    static std::vector<unsigned char> Frame() {
        glFinish();
        std::vector<unsigned char> px(4 * WX * WY);
        glReadPixels(0, 0, WX, WY, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // The red of the pixel showing world point p (origin bottom left, as the
    // effects place it); -1 off screen.
    static int RedAt(const std::vector<unsigned char> &px, CVector p) {
        CMatrix vp = Render.viewMatrixGL * Render.effectProjection;
        const float *m = vp.m;
        const float x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
        const float y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
        const float q = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
        const int X = (int)((x / q + 1) * 0.5f * WX), Y = (int)((y / q + 1) * 0.5f * WY);
        if (q <= 0 || X < 0 || Y < 0 || X >= WX || Y >= WY) return -1;
        return px[4 * (Y * WX + X)];
    }
};
bool LightGL::ready = false;
WOX *LightGL::set = nullptr;

// A point along a ray from L through the cube of half side h at c: whether
// the segment from L to q crosses the cube, and by how much it clears any
// face (the distance of the crossing from the cube's edges).
bool Shadowed(CVector L, CVector q, CVector c, float h, float *margin) {
    float t0 = 0, t1 = 1;
    const float o[3] = {L.x, L.y, L.z}, d[3] = {q.x - L.x, q.y - L.y, q.z - L.z}, k[3] = {c.x, c.y, c.z};
    for (int a = 0; a < 3; a++) {
        const float lo = k[a] - h, hi = k[a] + h;
        if (std::fabs(d[a]) < 1e-9f) {
            if (o[a] < lo || o[a] > hi) return false;
            continue;
        }
        float ta = (lo - o[a]) / d[a], tb = (hi - o[a]) / d[a];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta), t1 = std::min(t1, tb);
    }
    *margin = t1 - t0;
    return t0 < t1;
}

// The floor points (y = 1) under a light at L that rays through the cube
// of side 1 at c shade, read in the shadowed frame against the lit one: how
// many lie in the predicted shadow and in the light, and how many pixels
// disagree (dark in the shadow, as lit elsewhere).
struct ShadowTally {
    int inShadow = 0, inLight = 0, wrong = 0;
};
ShadowTally TallyShadow(CVector L, CVector c, CVector eye, const std::vector<unsigned char> &shadowed,
                        const std::vector<unsigned char> &lit) {
    ShadowTally t;
    for (float x = -2.5f; x <= 2.5f; x += 0.25f)
        for (float z = -2.5f; z <= 2.5f; z += 0.25f) {
            const CVector q = MakeVector(x, 1, z);
            float margin = 0;
            const bool predicted = Shadowed(L, q, c, 0.5f, &margin);
            // Rays that pass within a pixel or two of the cube's edges
            // decide nothing (a pixel covers about 0.3 units of floor).
            if (predicted && margin < 0.12f) continue;
            if (!predicted && Shadowed(L, q, c, 0.65f, &margin)) continue;
            // The cube itself hides the floor behind it from the camera.
            float hidden = 0;
            if (Shadowed(eye, q, c, 0.55f, &hidden)) continue;
            const int s = LightGL::RedAt(shadowed, q), l = LightGL::RedAt(lit, q);
            if (s < 0 || l < 40) continue;
            if (predicted) t.inShadow++;
            else t.inLight++;
            if (predicted ? s > 10 : std::abs(s - l) > 4) t.wrong++;
        }
    return t;
}

using DynamicLights = LightGL;

// The floor under a point light is lit within the light's range and black
// beyond it; the light adds to the drawn frame.
TEST_F(DynamicLights, FloorIsBrighterWithinReachThanBeyond) {
    CObject3D *floor = Floor(16, MakeVector(0, 1, 0));
    Render.SetLightPoint(0, MakeVector(0, 0, 0), 1, 1, 1, 0.1f, 6.0f);
    Render.nLights = 1;
    BasePass(0.1f);
    w->DrawDynamicLight(0, 0);
    std::vector<unsigned char> px = Frame();
    const int near = RedAt(px, MakeVector(1.5f, 1, 1.5f)), far = RedAt(px, MakeVector(6.5f, 1, 5.0f));
    ASSERT_GE(near, 0);
    ASSERT_GE(far, 0);
    EXPECT_GT(near, far + 40) << near;
    EXPECT_NEAR(far, 26, 6) << far;  // the ambient base only
    EXPECT_EQ(floor->InRange, 1);
    EXPECT_EQ(DRAWDYNAMICLIGHTS_NB, 1);
}

// The light pass hands the world effect the inverses of the slot's
// attenuation and range, negative ones too; 0 gives 0, no infinity.
TEST_F(DynamicLights, PassParametersAreTheInversesOfAttenuationAndRange) {
    Floor(16, MakeVector(0, 1, 0));
    struct Row {
        float attenuation, range;
        float inverse, rangeInverse;
    };
    const Row rows[] = {
        {0.5f, 10.0f, 2.0f, 0.33333333f},  {-2.0f, 10.0f, -0.5f, 0.33333333f},
        {-100.0f, 10.0f, -0.01f, 0.33333333f}, {0.5f, -5.0f, 2.0f, -0.66666666f},
        {0.0f, 10.0f, 0.0f, 0.33333333f},  {0.5f, 0.0f, 2.0f, 0.0f},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "attenuation " << r.attenuation << " range " << r.range);
        Render.SetLightPoint(0, MakeVector(0, 0, 0), 1, 1, 1, r.attenuation, r.range);
        Render.nLights = 1;
        BasePass(0.1f);
        w->DrawDynamicLight(0, 0);
        ASSERT_NE(w->EFFECT_SCRIPT_BUMPWO, nullptr);
        CNamedParameter *a = w->EFFECT_SCRIPT_BUMPWO->findParameter("Attenuation");
        CNamedParameter *k = w->EFFECT_SCRIPT_BUMPWO->findParameter("Range");
        ASSERT_TRUE(a && k);
        EXPECT_FLOAT_EQ(a->vector[0], r.inverse);
        EXPECT_FLOAT_EQ(k->vector[0], r.range);
        EXPECT_FLOAT_EQ(k->vector[1], 0.7f * r.range);
        EXPECT_FLOAT_EQ(k->vector[2], r.rangeInverse);
    }
}

// With stencil volumes the cube's shadow lies on the floor where the rays
// from the light through the cube meet it; without shadows the same pixels
// are lit.
TEST_F(DynamicLights, StencilShadowWhereRaysFromTheLightPredict) {
    if (!Render.hasStencil) GTEST_SKIP() << "no stencil buffer";
    Floor(16, MakeVector(0, 1, 0));
    const CVector L = MakeVector(0.3f, -3, 0.2f), c = MakeVector(0, -1, 0);
    Caster(0, c, 1.0f);
    Render.SetLightPoint(0, L, 1, 1, 1, 0.1f, 8.0f);
    Render.nLights = 1;
    BasePass();
    DRAWDYNAMICLIGHTSSHADOWS_NB = 0;
    w->DrawDynamicLight(0, 1);
    EXPECT_EQ(DRAWDYNAMICLIGHTSSHADOWS_NB, 1);
    std::vector<unsigned char> shadowed = Frame();
    BasePass();
    w->DrawDynamicLight(0, 0);
    std::vector<unsigned char> lit = Frame();
    const ShadowTally t = TallyShadow(L, c, w->CameraEye, shadowed, lit);
    EXPECT_GT(t.inShadow, 4);
    EXPECT_GT(t.inLight, 20);
    EXPECT_EQ(t.wrong, 0);
}

// A projected-map spot shines along its carrier's +Y (kind 666) or -Y
// (kind -666) axis: with the floor below the light only the first lights
// it; turned upside down, the carrier turns its spot.
TEST_F(DynamicLights, SpotKindsLightOppositeSidesAndTurnWithTheCarrier) {
    Floor(16, MakeVector(0, 1, 0));
    CObject3D *o = Carrier(0, MakeVector(0, -2, 0), 666);
    struct { int spot; float turn; bool lit; } table[] = {{1, 0, true}, {-1, 0, false}, {1, 180, false}, {-1, 180, true}};
    for (const auto &t : table) {
        o->World.Id();
        o->World.RotationDegre(t.turn, 0, 0);
        o->World.Translation(o->Coo);
        Render.SetLightPoint(0, o->Coo, 1, 1, 1, 0.1f, 8.0f);
        Render.nLights = 1;
        const CVector D = SpotDirection(w, t.spot);
        EXPECT_NEAR(D.y, t.lit ? 1.0f : -1.0f, 1e-4f) << t.spot << " " << t.turn;
        BasePass();
        w->DrawSpotLightMap(0, t.spot, 0, MAP);
        std::vector<unsigned char> px = Frame();
        const int r = RedAt(px, MakeVector(0.8f, 1, 0.8f));
        ASSERT_GE(r, 0);
        if (t.lit) EXPECT_GT(r, 100) << t.spot << " " << t.turn;
        else EXPECT_LT(r, 8) << t.spot << " " << t.turn;
    }
    // A carrier number past the added objects names no object: the axis
    // stays +Y.
    EXPECT_NEAR(SpotDirection(w, 4000).y, 1.0f, 1e-6f);
    // The pass leaves its own light effects in place (the dispatcher puts
    // the unshadowed set back before the next light), except under the
    // direct shadow maps, where it puts them back itself.
    struct { int method; CVertexBuffer *left; } after[] = {
        {0, w->EFFECT_SCRIPT_BUMPWO_SPM}, {1, w->EFFECT_SCRIPT_BUMPWO_SPM}, {2, w->EFFECT_SCRIPT_BUMPWO_BASIC}};
    for (const auto &a : after) {
        w->ShadowsMethod = a.method;
        LightPassEffects(w, LIGHT_EFFECTS_BASIC);
        w->DrawSpotLightMap(0, 1, 0, MAP);
        EXPECT_EQ(w->EFFECT_SCRIPT_BUMPWO, a.left) << "method " << a.method;
    }
    w->ShadowsMethod = 0;
    LightPassEffects(w, LIGHT_EFFECTS_BASIC);
}

// The shadowing pass of script draws: without shadows it draws nothing,
// returns 0 and leaves plain drawing; with a volume drawn it returns 1 and
// restricts the following draws to the unshadowed pixels. Rooms hold the
// light without their floor being tested.
TEST_F(DynamicLights, ShadowingLeavesTheStencilStateOfItsResult) {
    if (!Render.hasStencil) GTEST_SKIP() << "no stencil buffer";
    Floor(16, MakeVector(0, 1, 0));
    Caster(0, MakeVector(0, -1, 0), 1.0f);
    CObject3D *room = new CObject3D;
    const float box[6] = {-5, 5, 0, 4, -5, 5};  // y from 0 to 4: the light at -3 is below its minimum
    memcpy(room->Box, box, sizeof box);
    room->Visible = 1;
    w->objects[0] = room;
    w->WorldVisible[0] = 1;
    w->nbObjects = 1;
    Render.SetLightPoint(0, MakeVector(0, -3, 0), 1, 1, 1, 0.1f, 8.0f);
    Render.nLights = 1;
    BasePass();
    GLint func = 0, ref = -1;
    EXPECT_EQ(w->DrawDynamicLightShadowing(0, false, 1), 0);
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    EXPECT_EQ(room->InRange, 1);
    w->StencilCleared = 0;
    EXPECT_EQ(w->DrawDynamicLightShadowing(0, true, 1), 1);
    EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
    glGetIntegerv(GL_STENCIL_FUNC, &func);
    glGetIntegerv(GL_STENCIL_REF, &ref);
    EXPECT_EQ(func, GL_EQUAL);
    EXPECT_EQ(ref, 0);
    EXPECT_EQ(w->StencilCleared, 0);  // a second call clears the stencil again
    // The script light: a scratch slot at the current count, left unused.
    EXPECT_EQ(w->DrawDynamicLightShadowingOne(MakeVector(0, 1, 0), MakeVector(1, 1, 1), false, 1), 0);
    EXPECT_EQ(Render.nLights, 1);
    const CVector s = Render.lights[1].position;
    EXPECT_NEAR(s.y, w->CameraTarget.y - LIGHTDIST, 1e-3f);
    EXPECT_FLOAT_EQ(Render.lights[1].range, 150.0f);
    Render.SetParams(RS_TARGET, PASS_RENDER);
    // Under the shadow maps both forms draw their maps with every blending
    // sub-pass ("d" 1) and no alpha test, whatever the script left.
    static int subpasses, alphaTest;
    SceneShadowMaps.fourtyGeneric = [](WOX *, int, CMatrix &, int, CVector &, int, int) {
        subpasses = Render.states.getState("d"), alphaTest = Render.alphaTestOn;
        return 0;
    };
    SceneShadowMaps.generic = [](WOX *, CMatrix &, int, CVector &, int, int) {
        subpasses = Render.states.getState("d"), alphaTest = Render.alphaTestOn;
        return 0;
    };
    w->ShadowsMethod = 1;
    for (int one = 0; one < 2; one++) {
        SCOPED_TRACE(one ? "the one-map form" : "the four-map form");
        Render.SetParams(RS_SUBPASSES, SUBPASSES_FIRST);
        Render.SetParams(RS_ALPHA_TEST, STATE_ENABLE);
        subpasses = alphaTest = -1;
        if (one) w->DrawDynamicLightShadowingOne(MakeVector(0, 1, 0), MakeVector(1, 1, 1), true, 1);
        else w->DrawDynamicLightShadowing(0, true, 1);
        EXPECT_EQ(subpasses, 1);
        EXPECT_EQ(alphaTest, 0);
    }
    SceneShadowMaps = LightShadowMapHooks();
    w->ShadowsMethod = 0;
    Render.SetParams(RS_TARGET, PASS_RENDER);
    delete room;
    w->objects[0] = nullptr;
    w->nbObjects = 0;
}

// One table of light configurations through what the dispatcher leaves:
// the light slots above the static ones, its table, FALLOFF and Radius on
// the real effects, the pass counters, and the light count put back.
TEST_F(DynamicLights, ConfigurationsThroughWhatTheyLeave) {
    if (!Render.hasStencil) GTEST_SKIP() << "no stencil buffer";
    Floor(8, MakeVector(0, 1, 0));
    Caster(0, MakeVector(0, -1, 0), 1.0f);
    struct Row {
        const char *what;
        int kind, notSelf, attribut, shadowsField;
        bool shadows;
        float zfarShadows, attenuation;
        int method;
        int taken, own, spot, passesShadowed;
        const char *falloffEffect;
    } table[] = {
        {"point", 0, 1, 1, 1, true, 10000, 100.0f, 0, 1, -1, 0, 1, "FOURTY_SOFT"},
        {"spot", 1, 1, 1, 1, true, 10000, 100.0f, 0, 1, -1, 2, 1, "FOURTY_SOFT"},
        {"projected map", -666, 1, 1, 1, true, 10000, 100.0f, 0, 1, -1, -2, 1, "FOURTY_SOFT"},
        {"soft spot", 1, 1, 1, 1, true, 10000, 100.0f, 3, 1, -1, 2, 1, "SPOT_SOFT"},
        {"notSelf 0 point, field 0", 0, 0, 1, 0, true, 10000, 100.0f, 1, 1, 1, 0, 0, "FOURTY_SOFT"},
        {"notSelf 0 spot, field 0", 1, 0, 1, 0, true, 10000, 100.0f, 1, 1, 1, 2, 1, "FOURTY_SOFT"},
        {"no-shadow bit", 0, 1, 9, 1, true, 10000, 100.0f, 0, 1, -666, 0, 0, "FOURTY_SOFT"},
        {"shadows false", 0, 1, 1, 1, false, 10000, 100.0f, 0, 1, -1, 0, 0, "FOURTY_SOFT"},
        {"beyond the shadow far distance", 0, 1, 1, 1, true, 5, 100.0f, 0, 0, 0, 0, 0, ""},
        {"none", 0, 1, 1, 1, true, 10000, -1.0f, 0, 0, 0, 0, 0, ""},
    };
    Render.SetLightPoint(0, MakeVector(50, 0, 0), 1, 0, 0, 1, 1);  // a static light below
    // Shadow maps (methods 1 to 3) that report a map drawn for every call,
    // and the light count they were drawn under: the static lights alone,
    // the dynamic slots taken lie above it.
    static int countInPass;
    countInPass = -1;
    SceneShadowMaps.fourty = [](WOX *, int, CMatrix &, int, CVector &, int) {
        countInPass = Render.nLights;
        return 1;
    };
    SceneShadowMaps.spot = [](WOX *, CMatrix &, int, CVector &, int, int) {
        countInPass = Render.nLights;
        return 1;
    };
    for (const Row &r : table) {
        SCOPED_TRACE(r.what);
        // The light on added object 1 at (0, -3, 0); the caster 0 below it
        // casts the volumes; when notSelf is 0 its own object is the caster.
        CObject3D *o = Carrier(1, MakeVector(0, -3, 0), r.kind);
        CObject3D *caster = w->addedObjects[0];
        o->Light[0].attenuation = r.attenuation;
        o->Light[0].notSelf = (uint8_t)r.notSelf;
        o->Light[0].falloff = 0.17f;
        o->Light[0].mapScale = 2.0f;
        o->Attribut = r.attribut;
        o->Light[0].shadows = r.shadowsField;
        caster->Light[0].shadows = 1;
        w->ZFarShadows = r.zfarShadows;
        w->ShadowsMethod = r.method;
        for (CVertexBuffer *e : {w->EFFECT_SCRIPT_BUMPWO_FOURTY_SOFT, w->EFFECT_SCRIPT_BUMPWO_SPOT_SOFT})
            e->setVector("FALLOFF", MakeVector(0, 0, 0));
        w->EFFECT_SCRIPT_BUMPWO_SPM->setVector("Radius", MakeVector(0, 0, 0));
        Render.nLights = 1;
        BasePass();
        countInPass = -1;
        w->DrawDynamicLighting(r.shadows);
        EXPECT_EQ(Render.nLights, 1);
        if (countInPass >= 0) {
            EXPECT_EQ(countInPass, 1) << "the light count while the maps are drawn";
        }
        EXPECT_EQ(DRAWDYNAMICLIGHTS_NB, r.taken);
        if (!r.taken) {
            delete o;
            w->addedObjects[1] = nullptr;
            continue;
        }
        EXPECT_NEAR(Render.lights[1].position.y, -3.0f, 1e-5f);
        EXPECT_FLOAT_EQ(Render.lights[1].range, 6.0f);
        const DynamicLightEntry &e = DynamicLightTable()[1];
        EXPECT_EQ(e.ownObject, r.own);
        EXPECT_EQ(e.spot, r.spot);
        EXPECT_EQ(e.map, r.kind == -666 ? 1 : 0);
        EXPECT_EQ(DRAWDYNAMICLIGHTSSHADOWS_NB, r.passesShadowed);
        CVertexBuffer *F = std::string(r.falloffEffect) == "SPOT_SOFT" ? w->EFFECT_SCRIPT_BUMPWO_SPOT_SOFT
                                                                      : w->EFFECT_SCRIPT_BUMPWO_FOURTY_SOFT;
        ASSERT_NE(F->findParameter("FALLOFF"), nullptr);
        EXPECT_FLOAT_EQ(F->findParameter("FALLOFF")->vector[0], 0.17f);
        if (r.kind == -666) {
            EXPECT_FLOAT_EQ(w->EFFECT_SCRIPT_BUMPWO_SPM->findParameter("Radius")->vector[0], 0.5f);
            EXPECT_FLOAT_EQ(w->EFFECT_SCRIPT_BUMPWO_SPM->findParameter("Radius")->vector[1], -0.5f);
        }
        EXPECT_EQ(w->LightOwnerAdded, -1);
        delete o;
        w->addedObjects[1] = nullptr;
    }
    SceneShadowMaps = LightShadowMapHooks();
    w->ShadowsMethod = 0;
}

// A hidden object keeps its light-pass flag but its lights are still
// collected; the switch off draws nothing; lights past the last renderer
// slot are not collected.
TEST_F(DynamicLights, HiddenCarriersSwitchAndTheLastSlots) {
    CObject3D *o = Carrier(0, MakeVector(0, -3, 0));
    o->Light[1] = o->Light[0];
    o->Light[1].position.Init(1, 0, 0);
    w->AddedVisible[0] = 0;
    w->AddedLightActive[0] = 0;
    o->Visible = 0;
    o->InRange = 1;
    Render.nLights = 0;
    w->DrawDynamicLighting(false);
    EXPECT_EQ(DRAWDYNAMICLIGHTS_NB, 2);
    EXPECT_EQ(w->AddedLightActive[0], 0);
    EXPECT_EQ(o->InRange, 1) << "the passes measure only the visible added objects";
    EXPECT_NEAR(Render.lights[1].position.x, 1.0f, 1e-5f);
    EXPECT_EQ(Render.nLights, 0);

    w->SetParams(26);
    w->DrawDynamicLighting(false);
    EXPECT_EQ(DRAWDYNAMICLIGHTS_NB, 2);  // left as the last frame counted
    w->SetParams(16);

    Render.nLights = RENDER_MAX_LIGHTS - 1;
    w->DrawDynamicLighting(false);
    EXPECT_EQ(DRAWDYNAMICLIGHTS_NB, 1);
    EXPECT_EQ(Render.nLights, RENDER_MAX_LIGHTS - 1);
    Render.nLights = 0;
}

// The places a light can be seen from: the camera's room and what its walk
// reaches, then every room whose box overlaps a visible one strictly on all
// three axes, in one sweep by index, so that a room made visible behind the
// sweep passes its overlap on to no other. The full-draw flag takes every
// light whatever its room.
TEST_F(DynamicLights, RoomsSeenThroughOverlappingBoxes) {
    struct Room {
        float x0, x1, z0, z1;
        bool seen;
        const char *what;
    } rooms[] = {
        {-3, 3, -30, -6, true, "the camera's room"},
        {-3, 3, -6.5f, -1, true, "overlaps the camera's room"},
        {-3, 3, -1.5f, 4, true, "overlaps room 1, which the sweep has not reached"},
        {-3, 3, 8.5f, 14, true, "overlaps room 5 only, made visible behind the sweep"},
        {-3, 3, 30, 36, false, "overlaps no room"},
        {-3, 3, 3.5f, 9, true, "overlaps room 2"},
        {-3, 3, 13.5f, 20, false, "overlaps room 3 only, which the sweep had passed"},
        {3, 9, -14, -8, false, "touches the camera's room without overlapping it"},
    };
    const int n = (int)(sizeof rooms / sizeof rooms[0]);
    for (int i = 0; i < n; i++) {
        const Room &r = rooms[i];
        CObject3D *o = new CObject3D;
        const float box[6] = {r.x0, r.x1, -5, 5, r.z0, r.z1};
        memcpy(o->Box, box, sizeof box);
        o->Coo.Init(0.5f * (r.x0 + r.x1), 0, 0.5f * (r.z0 + r.z1));
        o->Env = 1;
        o->Visible = 1;
        w->objects[i] = o;
        w->WorldVisible[i] = 1;
        Carrier(i, o->Coo, 0, 8.0f)->ContainingWorld = i;
    }
    w->nbObjects = n;
    // A camera or a target outside every room sees every room.
    struct View {
        CVector eye, target;
        bool every;
        const char *what;
    } views[] = {
        {MakeVector(0, 0, -29), MakeVector(0, 0, -7), false, "camera and target in the first room"},
        {MakeVector(0, 0, -29), MakeVector(0, 0, 50), true, "the target outside every room"},
        {MakeVector(0, 0, -40), MakeVector(0, 0, -7), true, "the camera outside every room"},
    };
    for (const View &v : views)
        for (int full = 0; full < 2; full++) {
            SCOPED_TRACE(std::string(v.what) + (full ? ", full draw" : ", visible places"));
            Camera(v.eye, v.target);
            w->DynLightFullDraw = (uint8_t)full;
            Render.nLights = 0;
            w->DrawDynamicLighting(false);
            std::vector<bool> taken(n, false);
            for (int k = 0; k < DRAWDYNAMICLIGHTS_NB && k < n; k++)
                for (int i = 0; i < n; i++)
                    if ((Render.lights[k].position - w->objects[i]->Coo).Norme() < 1e-4f) taken[i] = true;
            for (int i = 0; i < n; i++)
                EXPECT_EQ(taken[i], full || v.every || rooms[i].seen) << i << ": " << rooms[i].what;
        }
    w->DynLightFullDraw = 0;
    for (int i = 0; i < n; i++) {
        delete w->objects[i];
        w->objects[i] = nullptr;
    }
    w->nbObjects = 0;
}

// What the shadow-map builders saw of the secondary scene's shadow-map
// effects (the four-map ones while the maps of a point light are drawn).
WOX *SecondUnderTest = nullptr;
bool SecondHadFourMapEffects = false;

// A secondary scene in the point-light pass: where its placement puts them,
// its added objects in the light's reach (judged by the stencil stage: 4
// units past their radius, or within 6) are lit, and its casters cast
// stencil volumes onto the main scene, unless the light belongs to one
// added object of the main scene. The per-draw shadows method reaches the
// secondary scene too and both get back the main scene's method; the
// shadow-map effects of a map pass are set in both.
TEST_F(DynamicLights, SecondarySceneLitAndCastingWhereItIsPlaced) {
    if (!Render.hasStencil) GTEST_SKIP() << "no stencil buffer";
    std::unique_ptr<WOX, ResetScene> second = OwnedScene();
    WOX *W = second.get();
    Share(W);
    W->IsSecondaryScene = 1;
    SecondaryScene R;
    R.scene = W;
    w->SecondaryScenes.Add(&R);
    const CVector L = MakeVector(0.3f, -3, 0.2f), c = MakeVector(0, -1, 0);
    Render.SetLightPoint(0, L, 1, 1, 1, 0.1f, 8.0f);
    Render.nLights = 1;
    auto place = [&](int b, CVector at) {
        if (!R.AddedMatrices[b]) R.AddedMatrices[b] = new CMatrix;
        R.AddedMatrices[b]->Id();
        R.AddedMatrices[b]->Translation(at);
        R.AddedShown[b] = 1;
        R.AddedContainer[b] = -1;
        W->addedObjects[b]->Light[0].shadows = 1;
    };

    // The secondary floor, its own position far away, placed under the
    // light or out of its reach; the main scene draws nothing.
    Floor(16, MakeVector(60, 60, 60), 20.0f, W, 1);
    const CVector q = MakeVector(1.5f, 1, 1.5f);
    for (float z : {0.0f, 40.0f}) {
        SCOPED_TRACE(z);
        place(1, MakeVector(0, 1, z));
        Render.SetParams(RS_TARGET, PASS_RENDER);
        Render.ClearVideoAndZBuffer(0, 0, 0);
        w->DrawDynamicLight(0, 1);
        EXPECT_EQ(R.AddedLitByLight[1], z == 0 ? 1 : 0);
        const int red = RedAt(Frame(), q);
        if (z == 0) EXPECT_GT(red, 100);
        else EXPECT_LT(red, 8);
    }
    R.AddedShown[1] = 0;

    // The secondary caster over the main floor.
    Floor(16, MakeVector(0, 1, 0));
    Caster(0, MakeVector(50, 50, 50), 1.0f, W);
    place(0, c);
    auto frames = [&]() {
        BasePass();
        w->DrawDynamicLight(0, 1);
        const std::vector<unsigned char> shadowed = Frame();
        BasePass();
        w->DrawDynamicLight(0, 0);
        return TallyShadow(L, c, w->CameraEye, shadowed, Frame());
    };
    {
        const ShadowTally t = frames();
        EXPECT_GT(t.inShadow, 4);
        EXPECT_GT(t.inLight, 20);
        EXPECT_EQ(t.wrong, 0);
        EXPECT_EQ(R.AddedLitByLight[0], 1);
    }
    {
        SCOPED_TRACE("the light of the main scene's floor");
        w->LightOwnerAdded = 2;
        const ShadowTally t = frames();
        w->LightOwnerAdded = -1;
        EXPECT_GT(t.inShadow, 4);
        EXPECT_EQ(t.wrong, t.inShadow);  // every shaded point lit
    }
    {
        SCOPED_TRACE("the per-draw method");
        w->ShadowsMethod = W->ShadowsMethod = 1;
        w->DynamicLightsMethod = 0;
        const ShadowTally t = frames();
        w->DynamicLightsMethod = -1;
        EXPECT_GT(t.inShadow, 4);
        EXPECT_EQ(t.wrong, 0);
        EXPECT_EQ(w->ShadowsMethod, 1);
        EXPECT_EQ(W->ShadowsMethod, 1);
    }
    {
        SCOPED_TRACE("a map pass");
        W->ShadowsMethod = 3;
        SecondUnderTest = W;
        SecondHadFourMapEffects = false;
        SceneShadowMaps.fourty = [](WOX *main, int, CMatrix &, int, CVector &, int) {
            SecondHadFourMapEffects = SecondUnderTest->SHADOWMAPPING == main->SHADOWMAPPING4 &&
                                      SecondUnderTest->SHADOWMAPPING_MORPH == main->SHADOWMAPPING4_MORPH;
            return 0;
        };
        BasePass();
        w->DrawDynamicLight(0, 1);
        SceneShadowMaps = LightShadowMapHooks();
        SecondUnderTest = nullptr;
        EXPECT_TRUE(SecondHadFourMapEffects);
        EXPECT_EQ(W->SHADOWMAPPING, w->SHADOWMAPPING1);
        EXPECT_EQ(W->ShadowsMethod, 1) << "the main scene's method";
        EXPECT_EQ(W->EFFECT_SCRIPT_BUMPWO, w->EFFECT_SCRIPT_BUMPWO_BASIC);
    }
    w->ShadowsMethod = 0;
    w->SecondaryScenes.Free();
    Unshare(W);
}

}  // namespace
