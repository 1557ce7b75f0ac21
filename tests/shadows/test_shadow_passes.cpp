// The whole-scene passes on a real OpenGL context (SDL's offscreen driver on
// Mesa): the pure tables (mirror grouping, distance sort, light marks),
// what the passes ask of the renderer (read from its trace), and pixels of
// a small scene built in code: a floor, boxes, point lights, the sun, a
// floor mirror and a secondary scene placed twice.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/draw_log.h"
#include "render/vertex_buffer.h"
#include "scene/effect_set.h"
#include "scene/secondary_scene.h"
#include "scene/shadow_passes.h"
#include "scene/wox.h"
#include "tests/render/gl_test_window.h"
#include "tests/scene/scene_fixtures.h"
#include "tests/scene/shadow_scene_fixtures.h"

namespace {

struct Shadows : ::testing::Test {
    static bool ready;
    static WOX *set;
    std::unique_ptr<WOX, ResetScene> scene;
    WOX *w = nullptr;
    std::vector<CVertexBuffer *> buffers;
    std::vector<std::pair<WOX *, int>> worldMade, addedMade;
    DrawLog log;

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
        Render.CreateTexture(0, 4, 4, (char *)white.data(), 4, 4, 1);
        Render.CreateTexture(224, 4, 4, (char *)flat.data(), 4, 4, 1);
    }
    static void TearDownTestSuite() { CloseShadowEffectWindow(set); }
    static void Share(WOX *s) {
        s->API = &Render;
        MOVWOXSHADERS(s, set);
        s->RegisterShaders();
    }
    void (*playerClones)(WOX *, WOX *) = nullptr;
    static void Unshare(WOX *s) {
#define EMPTY_SLOT(name) s->name = nullptr;
        WOX_BUILTIN_EFFECT_SLOTS(EMPTY_SLOT)
        WOX_ROLE_EFFECT_SLOTS(EMPTY_SLOT)
        WOX_SPOT_VARIANT_EFFECT_SLOTS(EMPTY_SLOT)
#undef EMPTY_SLOT
        for (auto &r : s->EffectRegistry) r = nullptr;
    }
    void SetUp() override {
        playerClones = SceneClonesDrawingHook;
        ASSERT_TRUE(ready);
        scene = OwnedScene();
        w = scene.get();
        w->ShadowsMethod = 0;
        Share(w);
        w->UseStoredLights = 1;
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        Render.textureTranslate = 0;
        Render.nLights = 0;
        Render.focal = 40.0f;
        CMatrix id;
        id.Id();
        Render.LoadWorldMatrix(id);
        Render.LoadReflectionMatrix(id);
        Camera(MakeVector(0, 10, -10), MakeVector(0, 0, 0));
    }
    void Release(WOX *s) {
        for (int i = 0; i < s->nbObjects; i++) {
            s->WorldBuffers[i] = s->WorldReflectionVB[i] = nullptr;
            if (s->objects[i]) s->objects[i]->Free();
            delete s->objects[i];
            s->objects[i] = nullptr;
        }
        for (int i = 0; i < s->nbAddedObjects; i++) {
            s->AddedVB[i] = nullptr;
            if (s->addedObjects[i]) s->addedObjects[i]->Free();
            delete s->addedObjects[i];
            s->addedObjects[i] = nullptr;
        }
        s->nbObjects = s->nbAddedObjects = 0;
    }
    void TearDown() override {
        RenderDrawLog = nullptr;
        SceneClonesDrawingHook = playerClones;
        Render.nLights = 0;
        Render.SetEffect(nullptr);
        Render.SetEffectContext(nullptr);
        w->RestoreShaders();
        Unshare(w);
        Release(w);
        for (CVertexBuffer *vb : buffers) FreeVB(vb);
        w->SecondaryScenes.Free();
        scene.reset();
    }
    void Camera(CVector eye, CVector target) {
        w->SetCamera(eye, target);
        Render.LoadViewMatrix(w->ViewMatrix);
        Render.SetProjection();
    }
    void Trace(bool drawToo = false) {
        log.Clear();
        log.recordOnly = !drawToo;
        RenderDrawLog = &log;
    }
    // Box mesh of the given size at c, its buffer, its world box; every
    // face in all three light parts.
    CObject3D *Box(CVector c, CVector size, CVertexBuffer **vb) {
        CObject3D *o = new CObject3D;
        o->Cube2(size.x, size.y, size.z);
        o->CalculateNormals(-1);
        for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag = 7;
        o->Coo = c;
        o->Rot = MakeVector(0, 0, 0);
        o->World.Id();
        o->World.Translation(c);
        float b[6] = {1e9f, -1e9f, 1e9f, -1e9f, 1e9f, -1e9f};
        for (int v = 0; v < o->nVertices; v++) {
            const CVector p = o->Vertices[v].Stok + c;
            b[0] = std::min(b[0], p.x), b[1] = std::max(b[1], p.x);
            b[2] = std::min(b[2], p.y), b[3] = std::max(b[3], p.y);
            b[4] = std::min(b[4], p.z), b[5] = std::max(b[5], p.z);
        }
        memcpy(o->Box, b, sizeof b);
        o->Radius = 0.5f * std::sqrt(size.x * size.x + size.y * size.y + size.z * size.z);
        o->OptimalRadius = MakeVector(0, 0, 0);
        o->OptimalRadiusValue = o->Radius;
        *vb = Render.CreateMultiGroupFrom(o, 0x8D);
        buffers.push_back(*vb);
        return o;
    }
    CObject3D *World(WOX *s, int n, CVector c, CVector size, int env, int l0, int l1, int l2, int smoothing = 1) {
        CObject3D *o = Box(c, size, &s->WorldBuffers[n]);
        o->Env = env;
        o->Lights[0] = l0, o->Lights[1] = l1, o->Lights[2] = l2;
        o->Visible = 1;
        s->WorldReflectionVB[n] = s->WorldBuffers[n];
        s->WorldSmoothing[n] = (uint8_t)smoothing;
        s->objects[n] = o;
        if (s->nbObjects <= n) s->nbObjects = n + 1;
        return o;
    }
    CObject3D *Added(WOX *s, int n, CVector c, float side) {
        CObject3D *o = Box(c, MakeVector(side, side, side), &s->AddedVB[n]);
        o->MatrixMode = 512;
        o->ContainingWorld = -1;
        o->Env = 1;
        o->Attribut = 1;
        for (int k = 0; k < 3; k++) o->AddedLights[k] = -1;
        s->addedObjects[n] = o;
        if (s->nbAddedObjects <= n) s->nbAddedObjects = n + 1;
        return o;
    }
    static void Light(int k, CVector p, float c) {
        Render.SetLightPoint(k, p, c, c, c, 0.0f, 1000.0f);
        if (Render.nLights <= k) Render.nLights = k + 1;
    }
    // One draw of the scene as the frame makes it.
    void Draw(bool shadows = false, bool reflections = true) {
        w->Draw(w->CameraEye, w->CameraTarget, (float)WX, (float)WY, 0, false, reflections, shadows, true, 0, false);
    }
    // The colours of one draw without shadows, with or without reflections,
    // on a black image.
    std::vector<unsigned char> Image(bool reflections) {
        Render.ClearVideoAndZBuffer(0, 0, 0);
        Draw(false, reflections);
        glFinish();
        std::vector<unsigned char> px(4 * WX * WY);
        glReadPixels(0, 0, WX, WY, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    std::vector<unsigned char> Frame(bool clear = true) {
        if (clear) Render.ClearVideoAndZBuffer(0, 0, 0);
        Draw();
        glFinish();
        std::vector<unsigned char> px(4 * WX * WY);
        glReadPixels(0, 0, WX, WY, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    static int Red(const std::vector<unsigned char> &px, int x, int y) { return px[4 * (y * WX + x)]; }
};
bool Shadows::ready = false;
WOX *Shadows::set = nullptr;

// Screen pixel (origin bottom left) of a world point as the effects place it.
CVector PixelOf(CVector p) {
    CMatrix vp = Render.viewMatrixGL * Render.effectProjection;
    const float *m = vp.m;
    const float x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    const float y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    const float ww = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    return MakeVector((x / ww + 1) * 0.5f * WX, (y / ww + 1) * 0.5f * WY, ww);
}

// ---------------------------------------------------------------------------
// Pure tables.

using ShadowTables = Shadows;

TEST_F(ShadowTables, MirrorGroupsByPlane) {
    struct { CPlane plane; int env, reflect, visible; } rows[] = {
        {{0, 1, 0, 0}, 0, 1, 1},        // opens group 0
        {{0, -1, 0, 0}, 0, 1, 1},       // facing down, same plane: group 0
        {{0, 1, 0, -0.0005f}, 0, 1, 1}, // within 0.001: group 0
        {{0, 1, 0, -0.002f}, 0, 1, 1},  // opens group 1
        {{1, 0, 0, 0}, 1, 1, 1},        // not an interior object
        {{1, 0, 0, 0}, 0, 0, 1},        // not reflecting
        {{1, 0, 0, 0}, 0, 1, 0},        // not visible
        {{0, 1, 0, -0.0012f}, 0, 1, 1}, // matches groups 0 and 1: the later one
    };
    int n = 0;
    for (auto &r : rows) {
        CObject3D *o = World(w, n++, MakeVector(0, 0, 0), MakeVector(1, 1, 1), r.env, -1, -1, -1);
        o->Planes[0] = r.plane;
        o->Reflect = r.reflect;
        o->Visible = r.visible;
    }
    std::unique_ptr<MirrorGroup[]> g(new MirrorGroup[SHADOW_MIRROR_GROUPS]);
    ASSERT_EQ(GroupMirrors(w, g.get(), SHADOW_MIRROR_GROUPS), 2);
    auto list = [](MirrorGroup &m) {
        std::vector<int> v;
        for (CElement<int> *e = m.objects.First; e; e = e->next) v.push_back(e->data);
        return v;
    };
    EXPECT_EQ(list(g[0]), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(list(g[1]), (std::vector<int>{3, 7}));
    EXPECT_FLOAT_EQ(g[1].plane.d, -0.002f);

    // Planes past the last group are left out of the draw.
    Release(w);
    for (int i = 0; i < 130; i++) {
        CObject3D *o = World(w, i, MakeVector(0, 0, 0), MakeVector(1, 1, 1), 0, -1, -1, -1);
        o->Planes[0] = CPlane{0, 1, 0, -0.01f * i};
        o->Reflect = 1;
    }
    std::unique_ptr<MirrorGroup[]> h(new MirrorGroup[SHADOW_MIRROR_GROUPS]);
    EXPECT_EQ(GroupMirrors(w, h.get(), SHADOW_MIRROR_GROUPS), SHADOW_MIRROR_GROUPS);
    EXPECT_FLOAT_EQ(h[127].plane.d, -1.27f);
}

TEST_F(ShadowTables, DistanceSortFarthestFirstTiesKeptNaNNeverSwaps) {
    // Added objects at 5, 9, 9 and 2 from the eye.
    Camera(MakeVector(0, 0, 0), MakeVector(0, 0, 1));
    const float d[] = {5, 9, 9, 2};
    for (int i = 0; i < 4; i++) Added(w, i, MakeVector(0, 0, d[i]), 0.5f);
    Trace();
    Draw();
    RenderDrawLog = nullptr;
    ASSERT_EQ(w->nbAddedSorted, 4);
    const int order[] = {1, 2, 0, 3};
    for (int r = 0; r < 4; r++) {
        EXPECT_EQ(w->AddedSortList[r].index, order[r]);
        EXPECT_NEAR(w->AddedSortList[r].value, d[order[r]], 1e-4);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    sort_value s[] = {{nan, 0}, {3, 1}, {7, 2}, {7, 3}};
    w->QuickSort(s, 0, 3);
    EXPECT_TRUE(std::isnan(s[0].value));
    EXPECT_EQ(s[1].index, 2);
    EXPECT_EQ(s[2].index, 3);
    EXPECT_EQ(s[3].index, 1);
    CMatrix at;
    at.Id();
    at.Translation(1, 2, 3);
    EXPECT_EQ(SortDistance(MakeVector(1, 2, 3), at), 0.0f);
    EXPECT_NEAR(SortDistance(MakeVector(4, 6, 3), at), 5.0f, 1e-5);
}

TEST_F(ShadowTables, LightMarksOfTheBasePass) {
    // World: exterior, exterior water, plain; added: free, in the exterior,
    // in the plain one, environment-mapped in a sunlit container.
    World(w, 0, MakeVector(-4, 0, 0), MakeVector(2, 2, 2), 2, -666, 0, -1);
    World(w, 1, MakeVector(0, 0, 0), MakeVector(2, 2, 2), 2, -666, -1, -1)->Reflect = 1;
    World(w, 2, MakeVector(4, 0, 0), MakeVector(2, 2, 2), 1, 0, -1, -1);
    CObject3D *a[4];
    const CVector at[4] = {MakeVector(0, 0, 8), MakeVector(-4, 0, 0), MakeVector(4, 0, 0), MakeVector(0, 0, 0)};
    for (int j = 0; j < 4; j++) a[j] = Added(w, j, at[j], 0.5f);
    a[3]->EnvMapping = 1;
    a[1]->Radius = 32.0f;  // exactly 32: no sun path from its size
    a[2]->Radius = 40.0f;
    struct { bool shadows; int world0, world1, world2; int added[4]; } rows[] = {
        {false, 1, 0, 0, {1, 1, 0, 1}},  // daylight drawn by the base pass
        {true, 0, 0, 0, {0, 0, 0, 1}},   // daylight left to the light passes
    };
    for (auto &r : rows) {
        Trace();
        Draw(r.shadows);
        RenderDrawLog = nullptr;
        EXPECT_EQ(w->objects[0]->SlotLit[0], r.world0);
        EXPECT_EQ(w->objects[1]->SlotLit[0], r.world1);
        EXPECT_EQ(w->objects[2]->SlotLit[0], r.world2);
        for (int j = 0; j < 4; j++) {
            EXPECT_EQ(a[j]->SlotLit[0], r.added[j]) << j << " shadows " << r.shadows;
            EXPECT_EQ(a[j]->SlotLit[1] + a[j]->SlotLit[2], 0);
        }
        EXPECT_EQ(w->HasExterior, 1);
        EXPECT_EQ(a[1]->ShadowDrawn, 0);
        EXPECT_EQ(a[2]->ShadowDrawn, 1);
    }
    // An instance takes the sun path for being one, whatever its source
    // number names (the field alone decides).
    a[0]->Shared = 5000;
    Draw();
    EXPECT_EQ(a[0]->ShadowDrawn, 1);
    a[0]->Shared = 3;
    Draw();
    EXPECT_EQ(a[0]->ShadowDrawn, 1);
    a[0]->Shared = -1;
    // No exterior object, no large added object: the sun cannot reach.
    w->objects[0]->Env = w->objects[1]->Env = 1;
    a[2]->Radius = 1.0f;
    Draw();
    EXPECT_EQ(w->HasExterior, 0);
    // Outside every world object slot 0 is the sun's once the base pass
    // adds the daylight, whatever the object's own first light is; and the
    // frame state leaves every world object at visibility depth 0.
    Light(0, MakeVector(0, 3, 8), 0.5f);
    a[0]->AddedLights[0] = 0;
    for (int i = 0; i < 3; i++) w->objects[i]->Layer = 3;
    Draw(false);
    EXPECT_EQ(a[0]->SlotLit[0], 1);
    for (int i = 0; i < 3; i++) EXPECT_EQ(w->objects[i]->Layer, 0) << i;
}

// ---------------------------------------------------------------------------
// The trace.

using ShadowTrace = Shadows;

// Light number of a light draw (lights sit at x = slot + 1); 0 for the sun.
int LightOf(const DrawLogEvent *e) {
    if (const DrawLogParameter *p = e->Find("Light")) return (int)std::lround(p->v[0]) - 1;
    return -666;
}

TEST_F(ShadowTrace, WhichLightsTheLastStageAdds) {
    Light(0, MakeVector(1, 3, 0), 0.2f);
    Light(1, MakeVector(2, 3, 0), 0.2f);
    World(w, 0, MakeVector(-3, 0, 0), MakeVector(2, 2, 2), 1, 0, 1, 7);  // 7: no such light
    World(w, 1, MakeVector(3, 0, 0), MakeVector(2, 2, 2), 2, -666, 1, -1);
    // With both light classes off the pass ends after its base stages: the
    // last stage neither lights nor restores (the texture translate stays
    // the scene's, the light slot the base stage's last).
    w->TextureShift = 2;
    struct { int day, lights; bool shadows; const char *expect; bool restored; } rows[] = {
        {1, 1, false, "P0 P1 X1", true},   // the exterior's daylight came with its base pass
        {1, 1, true, "S P0 P1 X1", true},  // the sun first, then the lights in slot order
        {0, 1, true, "P0 P1 X1", true},
        {1, 0, true, "S", true},
        {0, 0, true, "", false},
        {0, 0, false, "", false},
    };
    for (auto &r : rows) {
        w->RenderDaylight = (uint8_t)r.day, w->RenderLights = (uint8_t)r.lights;
        Trace();
        Draw(r.shadows);
        RenderDrawLog = nullptr;
        std::string s;
        for (const DrawLogEvent *e : log.Draws()) {
            const char *k = nullptr;
            if (e->effect == w->EFFECT_SCRIPT_BUMPWO_D_BASIC) k = "S";
            else if (e->effect == w->EFFECT_SCRIPT_BUMPWO_BASIC)
                k = e->buffer == w->WorldBuffers[0] ? "P" : "X";
            if (!k) continue;
            if (!s.empty()) s += " ";
            s += k;
            if (*k != 'S') s += std::to_string(LightOf(e));
        }
        EXPECT_EQ(s, r.expect) << r.day << r.lights << r.shadows;
        EXPECT_EQ(w->SunBySeparatePass, 1);
        EXPECT_EQ(Render.textureTranslate, r.restored ? 0 : 2) << r.day << r.lights << r.shadows;
        EXPECT_EQ(w->LightPass, r.restored ? -1 : 0) << r.day << r.lights << r.shadows;
    }
    w->TextureShift = 0;
}

TEST_F(ShadowTrace, AliasesAndCameraMatricesByMethod) {
    std::unique_ptr<WOX, ResetScene> second = OwnedScene();
    Share(second.get());
    second->IsSecondaryScene = 1;
    SecondaryScene record;
    record.scene = second.get();
    w->SecondaryScenes.Add(&record);
    Added(w, 0, MakeVector(0, 0, 0), 1.0f);
    struct Mid { CVertexBuffer *mix, *secondMix, *bump; float reflecOne; } mid;
    static Mid *seen;
    seen = &mid;
    static WOX *main, *other;
    main = w, other = second.get();
    SceneClonesDrawingHook = [](WOX *owner, WOX *) {
        if (owner != main) return;
        seen->mix = main->EFFECT_SCRIPT_BUMPWO_D_MIX;
        seen->secondMix = other->EFFECT_SCRIPT_BUMPWO_D_MIX;
        seen->bump = main->EFFECT_SCRIPT_BUMPWO;
        CNamedParameter *p = main->EFFECT_SCRIPT_AMBIENT_ONE->findParameter("VIEWPROJ");
        seen->reflecOne = p ? p->matrix[0] : -1;
    };
    CMatrix sentinel;
    sentinel.Id();
    sentinel.m[0] = 7;
    for (int m = 0; m < 4; m++) {
        SCOPED_TRACE(m);
        w->ShadowsMethod = m;
        w->EFFECT_SCRIPT_BUMPWO_D_MIX = second->EFFECT_SCRIPT_BUMPWO_D_MIX = nullptr;
        w->EFFECT_SCRIPT_AMBIENT_ONE->setMatrix("VIEWPROJ", sentinel);
        mid = Mid{};
        Trace();
        Draw(true);
        RenderDrawLog = nullptr;
        CVertexBuffer *mix = m == 2 ? w->EFFECT_SCRIPT_BUMPWO_D_MIX_ONE
                             : m == 3 ? w->EFFECT_SCRIPT_BUMPWO_D_MIX_ONE_SOFT
                                      : nullptr;
        EXPECT_EQ(mid.mix, mix);
        EXPECT_EQ(mid.secondMix, mix);
        EXPECT_EQ(mid.bump, w->EFFECT_SCRIPT_BUMPWO_BASIC);
        // The one-map ambient effects take the camera only in methods 2, 3.
        EXPECT_NE(mid.reflecOne, -1.0f);
        if (m < 2) EXPECT_FLOAT_EQ(mid.reflecOne, 7.0f);
        else EXPECT_NE(mid.reflecOne, 7.0f);
        // After the pass, methods 2 and 3 are back on the BASIC effects.
        EXPECT_EQ(w->EFFECT_SCRIPT_BUMPWO_D_MIX, m >= 2 ? w->EFFECT_SCRIPT_BUMPWO_D_BASIC : nullptr);
        EXPECT_EQ(second->EFFECT_SCRIPT_BUMPWO_D_MIX, m >= 2 ? w->EFFECT_SCRIPT_BUMPWO_D_BASIC : nullptr);
    }
    Unshare(second.get());
}

TEST_F(ShadowTrace, DoubleWalkOfNamedStateAndGlassLast) {
    Light(0, MakeVector(1, 3, 0), 0.2f);
    CObject3D *plain = Added(w, 0, MakeVector(-2, 0, 0), 1.0f);
    plain->AddedLights[1] = 0;  // slot 0 of a free object is the sun's in this draw
    CObject3D *glass = Added(w, 1, MakeVector(2, 0, 0), 1.0f);
    glass->Env = 4;
    w->EnviroPrecalc = 3;
    for (bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored);
        w->InverseCulling = mirrored;
        Trace();
        Draw();
        RenderDrawLog = nullptr;
        // Draws of the plain object between the settings of "d".
        int d = -1, byD[3] = {0, 0, 0}, lastLight = -1, firstGlass = -1, glassDraws = 0, k = 0;
        for (const DrawLogEvent &e : log.events) {
            if (e.kind == DrawLogEvent::PARAMS && e.type == 18) d = e.value - 65;
            if (e.kind != DrawLogEvent::DRAW) continue;
            if (e.buffer == w->AddedVB[0] && e.effect == w->EFFECT_SCRIPT_AMBIENT && d >= 0) byD[d]++;
            if (e.buffer == w->AddedVB[0] && e.effect == w->EFFECT_SCRIPT_BUMPWO_A_BASIC) lastLight = k;
            if (e.buffer == w->AddedVB[1]) {
                glassDraws++;
                if (firstGlass < 0) firstGlass = k;
            }
            k++;
        }
        if (!mirrored) {
            EXPECT_EQ(byD[1], 1);  // "d" = 0, then "d" = 2: one ambient draw each
            EXPECT_EQ(byD[2], 1);
            EXPECT_EQ(glassDraws, 2);  // its two halves, once, after every light
            EXPECT_GT(firstGlass, lastLight);
            EXPECT_GE(lastLight, 0);
        } else {
            EXPECT_EQ(byD[0], 1);  // one all-lights walk with "d" = 1
            EXPECT_EQ(glassDraws, 0);
        }
    }
    w->InverseCulling = 0;
}

// ---------------------------------------------------------------------------
// Pixels.

using ShadowPixels = Shadows;

TEST_F(ShadowPixels, TwoPointLightsAddUp) {
    Light(0, MakeVector(-5, 3, 0), 0.3f);
    Light(1, MakeVector(5, 3, 0), 0.3f);
    CObject3D *floor = World(w, 0, MakeVector(0, -0.1f, 0), MakeVector(20, 0.2f, 20), 1, -1, -1, -1);
    w->AmbientSecond.Init(0.1f, 0.1f, 0.1f);
    auto image = [&](int a, int b) {
        floor->Lights[0] = a, floor->Lights[1] = b;
        floor->Visible = 1;
        return Frame();
    };
    const std::vector<unsigned char> none = image(-1, -1), one = image(0, -1), two = image(-1, 1),
                                     both = image(0, 1);
    int lit = 0, worst = 0;
    for (size_t i = 0; i < both.size(); i++) {
        if (i % 4 == 3) continue;
        const int expect = one[i] + two[i] - none[i];
        worst = std::max(worst, std::abs(both[i] - expect));
        if (both[i] > none[i] + 20) lit++;
    }
    EXPECT_LE(worst, 2);
    EXPECT_GT(lit, 300);
    const CVector c = PixelOf(MakeVector(0, 0, 0));
    EXPECT_GE(Red(none, (int)c.x, (int)c.y), 20);
}

// A mirrored draw lands only where the stencil holds 1 (the marked mirror),
// unless it is drawn for the water effect, which takes the whole surface.
// The stencil is cleared to 0 here: the mirrored draw without the water
// effect draws nothing.
TEST_F(ShadowPixels, MirroredDrawKeptToTheMarkedMirrorUnlessForTheWater) {
    ASSERT_TRUE(Render.hasStencil);
    Light(0, MakeVector(0, 3, 0), 0.3f);
    World(w, 0, MakeVector(0, -0.1f, 0), MakeVector(20, 0.2f, 20), 1, 0, -1, -1);
    w->AmbientSecond.Init(0.1f, 0.1f, 0.1f);
    const CVector c = PixelOf(MakeVector(0, 0, 0));
    struct {
        int mirrored, water;
        bool drawn;
    } rows[] = {{0, 0, true}, {0, 1, true}, {1, 0, false}, {1, 1, true}};
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "mirrored " << r.mirrored << " water " << r.water);
        w->InverseCulling = r.mirrored;
        w->WaterEffect = (uint8_t)r.water;
        w->objects[0]->Visible = 1;
        const std::vector<unsigned char> px = Frame();
        int shown = 0;
        for (size_t i = 0; i < px.size(); i += 4) shown += px[i] > 10;
        if (r.drawn) {
            EXPECT_GE(Red(px, (int)c.x, (int)c.y), 20);
            EXPECT_GT(shown, WX * WY / 4);
        } else {
            EXPECT_EQ(shown, 0);
        }
    }
    w->InverseCulling = 0;
    w->WaterEffect = 0;
}

TEST_F(ShadowPixels, DaylightOnExteriorObjectsOnly) {
    // The sun vector is the direction sunlight travels and the passes give
    // its negation as "LightDir": sunlight travelling down (the camera looks
    // from +y) lights the top faces.
    w->DayLightVector = MakeVector(0, -1, 0);
    w->DaylightColor[0] = w->DaylightColor[1] = w->DaylightColor[2] = 0.7f;
    w->Ambient.Init(0.1f, 0.1f, 0.1f);
    w->AmbientSecond.Init(0.1f, 0.1f, 0.1f);
    CObject3D *ext = World(w, 0, MakeVector(-3, 0, 0), MakeVector(3, 1, 3), 2, -666, -1, -1);
    CObject3D *plain = World(w, 1, MakeVector(3, 0, 0), MakeVector(3, 1, 3), 1, -666, -1, -1);
    Camera(MakeVector(0, 10, -4), MakeVector(0, 0, 0));
    for (bool shadows : {false, true}) {
        SCOPED_TRACE(shadows);
        ext->Visible = plain->Visible = 1;
        Render.ClearVideoAndZBuffer(0, 0, 0);
        w->Draw(w->CameraEye, w->CameraTarget, (float)WX, (float)WY, 0, false, true, shadows, true, 0, false);
        glFinish();
        std::vector<unsigned char> px(4 * WX * WY);
        glReadPixels(0, 0, WX, WY, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        const CVector e = PixelOf(MakeVector(-3, 0.5f, 0)), p = PixelOf(MakeVector(3, 0.5f, 0));
        const int sunlit = Red(px, (int)e.x, (int)e.y), shaded = Red(px, (int)p.x, (int)p.y);
        EXPECT_GE(shaded, 20);
        EXPECT_LE(shaded, 40);
        EXPECT_GT(sunlit, shaded + 100) << sunlit << " " << shaded;
    }
}

// A scene's own light effect: the object's matrix, then the mirror of the
// view, then the camera; half the light's colour added over the object.
const char *const kOwnMirroredLight =
    "[VERTEXFORMAT]\n"
    "\tXYZ NORMAL TEX0\n"
    "[DEFINES]\n"
    "\tMATRIX WORLD;\n"
    "\tMATRIX REFLEC;\n"
    "\tMATRIX VIEWPROJ;\n"
    "\tVECTOR Light;\n"
    "\tVECTOR Color;\n"
    "\tVECTOR Attenuation;\n"
    "\tVECTOR Range;\n"
    "\tCONST zero;\n"
    "\tCONST one=1.0,1.0,1.0,1.0;\n"
    "[TECHNIQUE]\tModel3\n"
    "[PASS0]\n"
    "\t[POSITION]\n"
    "\t\twPos = iPos *4 WORLD;\n"
    "\t\ttPos = wPos *4 REFLEC;\n"
    "\t\toPos = tPos *4 VIEWPROJ;\n"
    "\t[DIFFUSE]\n"
    "\t\tc = Color * 0.5;\n"
    "\t\toDiffuse = c;\n"
    "\t\toDiffuse.w = 1.0;\n"
    "\t[SHADER]\n"
    "\t\tOut = Diffuse;\n"
    "\t[RENDER_STATE]\n"
    "\t\tBlend\t\t\t\t\tTrue\n"
    "\t\tSrcBlend\t\t\t\tOne\n"
    "\t\tDstBlend\t\t\t\tOne\n"
    "\t\tZBuffer\t\t\t\t\tTrue\n"
    "\t\tZBufferWrite\t\t\tFalse\n"
    "\t\tZFunc\t\t\t\t\tLEqual\n"
    "\t\tShadeMode\t\t\t\tSmooth\n"
    "[END]\n";

TEST_F(ShadowPixels, FloorMirrorMarksItsQuadAndShowsTheReflectionThere) {
    ASSERT_TRUE(Render.hasStencil);
    Camera(MakeVector(0, 6, -9), MakeVector(0, 0, 2));
    w->AmbientSecond.Init(0.6f, 0.6f, 0.6f);
    // The mirror: an interior object drawn by no world loop, only marked.
    CObject3D *mirror = World(w, 0, MakeVector(0, -0.001f, 1), MakeVector(6, 0.002f, 6), 0, -1, -1, -1, 2);
    mirror->Reflect = 1;
    mirror->Planes[0] = CPlane{0, 2, 0, 0};  // not of unit length: the pass normalises it
    CObject3D *cube = World(w, 1, MakeVector(0, 1.5f, 3), MakeVector(2, 2, 2), 1, -1, -1, -1);
    auto draw = [&](bool reflections) {
        mirror->Visible = cube->Visible = 1;
        return Image(reflections);
    };
    const std::vector<unsigned char> plainView = draw(false), mirrored = draw(true);
    std::vector<unsigned char> stencil(WX * WY);
    glReadPixels(0, 0, WX, WY, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());

    // The mirror's top face projected on the CPU.
    CVector q[4] = {PixelOf(MakeVector(-3, 0, -2)), PixelOf(MakeVector(3, 0, -2)), PixelOf(MakeVector(3, 0, 4)),
                    PixelOf(MakeVector(-3, 0, 4))};
    float area = 0;
    for (int k = 0; k < 4; k++) area += q[k].x * q[(k + 1) % 4].y - q[(k + 1) % 4].x * q[k].y;
    const float side = area > 0 ? 1.0f : -1.0f;
    int inside = 0, outside = 0, wrong = 0, reflected = 0, changedOutside = 0;
    for (int y = 0; y < WY; y++)
        for (int x = 0; x < WX; x++) {
            const float px = x + 0.5f, py = y + 0.5f;
            float least = 1e9f;
            for (int k = 0; k < 4; k++) {
                const CVector a = q[k], b = q[(k + 1) % 4];
                const float ex = b.x - a.x, ey = b.y - a.y;
                const float dist = side * (ex * (py - a.y) - ey * (px - a.x)) / std::sqrt(ex * ex + ey * ey);
                least = std::min(least, dist);
            }
            // least: the distance inside the quad to its nearest edge.
            const int s = stencil[y * WX + x];
            const size_t i = 4 * (size_t)(y * WX + x);
            const bool differs = std::abs(plainView[i] - mirrored[i]) > 1;
            if (least > 1.0f) {
                inside++;
                wrong += s != 1;
                reflected += differs;
            } else if (least < -1.0f) {
                outside++;
                wrong += s != 0;
            }
            if (s == 0) changedOutside += differs;
        }
    EXPECT_GT(inside, 100);
    EXPECT_GT(outside, 200);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(changedOutside, 0);
    EXPECT_GT(reflected, 30);
    // The reflected cube lies where its mirror image projects.
    const CVector image = PixelOf(MakeVector(0, -1.5f, 3));
    EXPECT_GT(mirrored[4 * ((int)image.y * WX + (int)image.x)], 60);
    EXPECT_EQ(stencil[(int)image.y * WX + (int)image.x], 1);
    // The mirror's plane is left normalised.
    EXPECT_FLOAT_EQ(mirror->Planes[0].b, 1.0f);

    // A light in front of the mirror gets a glow sprite at its mirror image,
    // sized by the renderer's glow scale of the video's start: a window
    // height changed since (as a probe's surface changes it) leaves the
    // sprite as it is.
    std::vector<unsigned char> glow(4 * 16, 255);
    Render.CreateTexture(1022, 4, 4, (char *)glow.data(), 4, 4, 1);
    const float scale = Render.glowScale;
    const int height = Render.windowHeight;
    Render.glowScale = 3000.0f;
    Light(0, MakeVector(1.5f, 2, 2), 0.0f);
    const std::vector<unsigned char> sprite = draw(true);
    Render.windowHeight = 5 * height;
    const std::vector<unsigned char> sprite2 = draw(true);
    Render.windowHeight = height;
    Render.glowScale = scale;
    int glowing = 0, resized = 0;
    for (size_t i = 0; i < sprite.size(); i += 4) {
        glowing += std::abs(sprite[i] - mirrored[i]) > 1;
        resized += sprite[i] != sprite2[i];
    }
    EXPECT_GT(glowing, 4) << "the glow in the mirror";
    EXPECT_EQ(resized, 0) << "the window height does not size it";

    // A reflected object is lit through any slot of the light table,
    // whatever the renderer counts in use; and one of a negative type is
    // reflected as a plain one.
    Render.nLights = 0;
    Render.SetLightPoint(5, MakeVector(0, 0.5f, 0.5f), 1, 1, 1, 0.0f, 1000.0f);
    cube->Lights[0] = 5;
    cube->Env = -1;
    const std::vector<unsigned char> lit = draw(true);
    const size_t i = 4 * ((size_t)image.y * WX + (size_t)image.x);
    EXPECT_GT(lit[i], mirrored[i] + 30) << "the reflection lit by slot 5";

    // The scene's own light effect of the cube, which places its vertices
    // through "WORLD" and then "REFLEC", shows the reflection once: its
    // light lands on the cube's mirror image as the built-in light's does,
    // and nowhere else.
    CVertexBuffer *own = new CVertexBuffer;
    buffers.push_back(own);
    own->BasicEffect();
    char *report = own->SetVertexProgram(kOwnMirroredLight);
    ASSERT_EQ(report, nullptr) << report;
    ASSERT_TRUE(own->HasGLSLEffect());
    own->setMatrixViewProj("VIEWPROJ");
    cube->Effects[SHADER_CONTEXT_LIGHT] = own;
    const std::vector<unsigned char> ownLit = draw(true);
    cube->Effects[SHADER_CONTEXT_LIGHT] = nullptr;
    cube->Lights[0] = -1;
    cube->Env = 1;
    // The reflection: where the mirrored image differs from the plain one.
    int reflection = 0, ownLight = 0, ownElsewhere = 0, builtinElsewhere = 0;
    for (size_t k = 0; k < lit.size(); k += 4) {
        const bool in = std::abs(plainView[k] - mirrored[k]) > 1;
        const bool byOwn = ownLit[k] > mirrored[k] + 30, byBuiltin = lit[k] > mirrored[k] + 30;
        reflection += in, ownLight += byOwn && in;
        ownElsewhere += byOwn && !in, builtinElsewhere += byBuiltin && !in;
    }
    EXPECT_GT(ownLit[i], mirrored[i] + 30) << "the own effect lights the mirror image";
    EXPECT_GT(ownLight, reflection / 2) << ownLight << " of " << reflection;
    EXPECT_LE(ownElsewhere, 4) << "the own effect's light off the mirror image";
    EXPECT_LE(builtinElsewhere, 4) << "the built-in light off the mirror image";
}

// A light-mapped mirror hung on a light-mapped wall, as a room's walls and
// mirror come from baked lighting. A mirror whose faces are added over what
// it reflects (as the demo's wall mirror): the reflection of a red cube
// standing in the room reaches the mirror's area of the image, not covered
// by the wall behind the mirror nor by the mirror's own surface. A pane
// drawn by its alpha is one sees through: the wall behind it shows there.
// The wall around the mirror keeps its colour.
TEST_F(ShadowPixels, LightmappedMirrorOnALightmappedWallShowsTheReflection) {
    ASSERT_TRUE(Render.hasStencil);
    auto texture = [](int n, unsigned char r, unsigned char g, unsigned char b, unsigned char a = 255) {
        std::vector<unsigned char> px(4 * 16, 255);
        for (int i = 0; i < 16; i++) px[4 * i] = r, px[4 * i + 1] = g, px[4 * i + 2] = b, px[4 * i + 3] = a;
        Render.CreateTexture(n, 4, 4, (char *)px.data(), 4, 4, 1);
    };
    texture(5, 40, 200, 40);   // the wall
    texture(7, 230, 20, 20);   // the cube
    // One white lightmap page: the baked light leaves the textures as they are.
    Render.BeginLightmapsCache3(0.2f, 0.2f, 0.2f, 0.1f, 0.1f, 0.3f, 0.4f, 0.4f, 0.4f);
    const int page = Render.CreateNewLightmap(4);
    std::vector<uint8_t> white(16 * 16 * 4, 255);
    Render.PatchLightmap(page, white.data());
    struct Release {
        ~Release() { Render.ReleaseLightmaps(); }
    } release;
    auto paint = [&](int n, int tex) {
        CObject3D *o = w->objects[n];
        for (int f = 0; f < o->nFaces; f++) o->Faces[f].nT = (int16_t)tex, o->Faces[f].nL = page;
        for (int v = 0; v < o->nVertices; v++) o->Vertices[v].Diffuse.Init(1, 1, 1, 1);
        w->WorldBuffers[n] = w->WorldReflectionVB[n] = Render.CreateMultiGroupFrom(o, w->LightmappedWord());
        buffers.push_back(w->WorldBuffers[n]);
    };
    CObject3D *wall = World(w, 0, MakeVector(0, 1.5f, -5), MakeVector(12, 6, 0.2f), 0, -1, -1, -1, 0);
    CObject3D *mirror = World(w, 1, MakeVector(0, 1.5f, -4.85f), MakeVector(4, 3, 0.1f), 0, -1, -1, -1, 0);
    CObject3D *cube = World(w, 2, MakeVector(-1.5f, 1.5f, -1), MakeVector(1.5f, 1.5f, 1.5f), 1, -1, -1, -1, 0);
    paint(0, 5), paint(1, 6), paint(2, 7);
    mirror->Reflect = 1;
    mirror->Planes[0] = CPlane{0, 0, 1, 4.8f};  // its front face, facing the room
    mirror->nPlanes = 1;
    w->nWorldNeighbours[1] = 2;
    w->WorldNeighbours[1][0] = 0, w->WorldNeighbours[1][1] = 2;
    // A near plane as close as the player's: the mirror's depth then lies
    // above 0.999, behind the quad depth of the renderer's 2D batch.
    struct NearPlane {
        float kept = Render.nearPlane;
        ~NearPlane() { Render.nearPlane = kept; }
    } nearPlane;
    Render.nearPlane = 0.005f;
    Camera(MakeVector(3, 1.5f, 6), MakeVector(0, 1.5f, -4.8f));
    auto draw = [&](bool reflections) {
        wall->Visible = mirror->Visible = cube->Visible = 1;
        return Image(reflections);
    };
    auto at = [&](const std::vector<unsigned char> &px, CVector p) {
        const int x = (int)p.x, y = (int)p.y;
        const size_t i = 4 * (size_t)(y * WX + x);
        return std::vector<int>{px[i], px[i + 1], px[i + 2]};
    };
    struct Row {
        const char *what;
        uint8_t drawClass;
        unsigned char glass[4];
        bool reflectionShows;
    };
    const Row rows[] = {
        {"added over what it reflects", 2, {5, 5, 8, 255}, true},
        {"drawn by its alpha, mostly see-through", 1, {70, 70, 110, 40}, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        texture(6, r.glass[0], r.glass[1], r.glass[2], r.glass[3]);
        for (int f = 0; f < mirror->nFaces; f++) mirror->Faces[f].Ref = r.drawClass;
        paint(1, 6);
        const std::vector<unsigned char> plainView = draw(false), mirrored = draw(true);
        // The cube's mirror image, seen through the mirror.
        const CVector image = PixelOf(MakeVector(-1.5f, 1.5f, -8.6f));
        ASSERT_TRUE(image.x >= 0 && image.x < WX && image.y >= 0 && image.y < WY);
        const std::vector<int> seen = at(mirrored, image), without = at(plainView, image);
        if (r.reflectionShows) {
            EXPECT_GT(seen[0], 150) << seen[0] << " " << seen[1] << " " << seen[2];
            EXPECT_LT(seen[1], 60) << seen[0] << " " << seen[1] << " " << seen[2];
        } else {
            EXPECT_GT(seen[1], 150) << seen[0] << " " << seen[1] << " " << seen[2];
            EXPECT_LT(seen[0], 100) << seen[0] << " " << seen[1] << " " << seen[2];
        }
        // Without reflections the same pixel is the mirror's own surface.
        EXPECT_LT(without[0], 100);
        // The wall beside the mirror is the wall in both images.
        const CVector beside = PixelOf(MakeVector(4.5f, 1.5f, -4.9f));
        for (const auto *px : {&plainView, &mirrored}) {
            const std::vector<int> c = at(*px, beside);
            EXPECT_GT(c[1], 150) << c[0] << " " << c[1] << " " << c[2];
            EXPECT_LT(c[0], 80);
        }
    }
}

TEST_F(ShadowPixels, SecondarySceneShownAtBothPlacements) {
    std::unique_ptr<WOX, ResetScene> second = OwnedScene();
    WOX *W = second.get();
    Share(W);
    W->IsSecondaryScene = 1;
    CObject3D *o = Added(W, 0, MakeVector(0, 0, 0), 1.5f);
    o->MatrixMode = 0;
    SecondaryScene left, right;
    left.scene = right.scene = W;
    left.position = MakeVector(-4, 0, 0);
    right.position = MakeVector(4, 0, 0);
    right.rotation = MakeVector(0, 45, 0);
    w->SecondaryScenes.Add(&left);
    w->SecondaryScenes.Add(&right);
    w->AmbientSecond.Init(0.8f, 0.8f, 0.8f);
    Camera(MakeVector(0, 3, -12), MakeVector(0, 0, 0));
    const std::vector<unsigned char> px = Frame();
    const CVector a = PixelOf(MakeVector(-4, 0, 0)), b = PixelOf(MakeVector(4, 0, 0)), m = PixelOf(MakeVector(0, 0, 0));
    EXPECT_GT(Red(px, (int)a.x, (int)a.y), 150);
    EXPECT_GT(Red(px, (int)b.x, (int)b.y), 150);
    EXPECT_EQ(Red(px, (int)m.x, (int)m.y), 0);
    // Each record kept its own placed matrix for the later stages.
    ASSERT_NE(left.AddedMatrices[0], nullptr);
    EXPECT_FLOAT_EQ(left.AddedMatrices[0]->m[12], -4.0f);
    EXPECT_FLOAT_EQ(right.AddedMatrices[0]->m[12], 4.0f);
    EXPECT_EQ(left.AddedContainer[0], -1);
    EXPECT_EQ(W->addedObjects[0]->Lights[0], -666);
    Release(W);
    Unshare(W);
}

}  // namespace
