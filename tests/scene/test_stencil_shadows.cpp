// Stencil shadows and the dynamic lights' maps on a real OpenGL context
// (SDL's offscreen driver on Mesa): the stencil a whole-scene draw of method
// 0 (shadow volumes) or 1 (shadow-map receivers) leaves, read back with
// GL_STENCIL_INDEX and compared with a CPU ray from each floor point to the
// light; the volume step's choices by a trace; the dynamic point, spot and
// directional maps with their receiver passes; the guards on outside input
// (light table full, spot carriers naming no object, receivers above a
// point light).
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/png.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/draw_log.h"
#include "render/vertex_buffer.h"
#include "scene/effect_set.h"
#include "scene/light_passes.h"
#include "scene/secondary_scene.h"
#include "scene/shadow_passes.h"
#include "scene/wox.h"
#include "tests/render/gl_test_window.h"
#include "tests/scene/scene_fixtures.h"
#include "tests/scene/shadow_scene_fixtures.h"

namespace {

const int STEN_SIDE = 128;

struct StencilShadows : ::testing::Test {
    static bool ready;
    static WOX *set;
    std::unique_ptr<WOX, ResetScene> scene;
    WOX *w = nullptr;

    static void SetUpTestSuite() { ready = OpenShadowEffectWindow(STEN_SIDE, set); }
    static void TearDownTestSuite() { CloseShadowEffectWindow(set); }
    void SetUp() override {
        ASSERT_TRUE(ready);
        ASSERT_TRUE(Render.hasStencil);
        scene = OwnedScene();
        w = scene.get();
        w->API = &Render;
        w->FullRendering = 1;
        w->ShadowsMethod = 0;
        w->FullEffectSetBuilt = 1;
        MOVWOXSHADERS(w, set);
        w->RegisterShaders();
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        Render.nLights = 0;
        Render.focal = 40.0f;
        CMatrix id;
        id.Id();
        Render.LoadWorldMatrix(id);
        Render.LoadReflectionMatrix(id);
        w->Ambient.Init(0.1f, 0.1f, 0.1f, 1);
        w->AmbientSecond.Init(0.1f, 0.1f, 0.1f, 1);
        w->DaylightColor[0] = w->DaylightColor[1] = w->DaylightColor[2] = 1.0f;
        w->DayLightVector = MakeVector(-1.0f, 1.0f, -0.4f);
        w->DayLightVector.Normalise();
        w->SetShadowVolumeLength(15.0f);
        // The camera looks at the floor from the side the shadows do not
        // fall on, so that the cubes hide none of them.
        Camera(MakeVector(-6, -8, -4), MakeVector(-1.5f, 0, -0.5f));
    }
    void TearDown() override {
        RenderDrawLog = nullptr;
        // The light passes' counters start again for the next suites.
        DRAWDYNAMICLIGHTS_NB = DRAWDYNAMICLIGHTSSHADOWS_NB = 0;
        Render.nLights = 0;
        Render.SetEffect(nullptr);
        Render.SetEffectContext(nullptr);
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.SetParams(RS_TARGET, PASS_RENDER);
        w->FreeEdgesVertexBuffers(w);
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) {
            FreeVB(w->AddedVB[i]);
            FreeVB(w->WorldBuffers[i]);
        }
        w->RestoreShaders();
#define STEN_EMPTY_SLOT(name) w->name = nullptr;
        WOX_BUILTIN_EFFECT_SLOTS(STEN_EMPTY_SLOT)
        WOX_ROLE_EFFECT_SLOTS(STEN_EMPTY_SLOT)
        WOX_SPOT_VARIANT_EFFECT_SLOTS(STEN_EMPTY_SLOT)
#undef STEN_EMPTY_SLOT
        for (auto &r : w->EffectRegistry) r = nullptr;
        scene.reset();
    }
    static void FreeVB(CVertexBuffer *&vb) {
        if (!vb) return;
        vb->Release();
        delete vb;
        vb = nullptr;
    }
    void Camera(CVector eye, CVector target) {
        w->SetCamera(eye, target);
        Render.LoadViewMatrix(w->ViewMatrix);
        Render.SetProjection();
    }
    static void Faces(CObject3D *o) { ShadowLitFaces(o); }
    // The floor: world object 0, lit in real time, its top at y = 0 facing
    // up (toward smaller y), holding lights l0 and l1.
    CObject3D *Floor(int env, int l0, int l1) { return ShadowFloor(w, env, l0, l1); }
    // A box of sides (sx, sy, sz) centred at p: added object n.
    CObject3D *Box(int n, CVector p, float sx, float sy, float sz, int attribute, int l0) {
        CObject3D *o = new CObject3D;
        o->Cube(sx, sy, sz);
        Faces(o);
        o->CalculateNormals(-1);
        o->Coo = p;
        o->World.Id();
        o->World.Translation(p);
        o->MatrixMode = 512;
        o->Radius = o->CalculateRadius();
        o->CalculateOptimalRadius();
        o->Visible = 1;
        o->Env = 1;
        o->Attribut = attribute;
        o->AddedLights[0] = l0, o->AddedLights[1] = -1, o->AddedLights[2] = -1;
        w->addedObjects[n] = o;
        w->AddedVisible[n] = 1;
        w->AddedLightActive[n] = 1;
        w->AddedVB[n] = Render.CreateMultiGroupFrom(o, 0x8D);
        if (w->nbAddedObjects <= n) w->nbAddedObjects = n + 1;
        return o;
    }
    CObject3D *Cube(int n, CVector p, float s, int attribute, int l0) { return Box(n, p, s, s, s, attribute, l0); }
    void PointLight(int k, CVector p, float range) {
        Render.SetLightPoint(k, p, 1, 1, 1, 0.1f, range);
        Render.EnableShadowLight(k);
        if (Render.nLights <= k) Render.nLights = k + 1;
    }
    void DrawScene(int stencilMode) {
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        Render.ClearVideoAndZBuffer(0, 0, 0);
        Camera(w->CameraEye, w->CameraTarget);
        w->Draw(w->CameraEye, w->CameraTarget, (float)WX, (float)WY, 0, false, false, true, false, stencilMode, false);
    }
    // The window before a dynamic light: the scene drawn without shadows.
    void BasePass() {
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        Render.ClearVideoAndZBuffer(0, 0, 0);
        Camera(w->CameraEye, w->CameraTarget);
        w->Draw(w->CameraEye, w->CameraTarget, (float)WX, (float)WY, 0, false, false, false, false, 0, false);
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Camera(w->CameraEye, w->CameraTarget);
    }
    static std::vector<unsigned char> Stencil() {
        glFinish();
        std::vector<unsigned char> st(WX * WY);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, WX, WY, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, st.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        return st;
    }
    static std::vector<unsigned char> Frame() {
        glFinish();
        std::vector<unsigned char> px(4 * WX * WY);
        glReadPixels(0, 0, WX, WY, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    static CMatrix CameraViewProj() { return Render.viewMatrixGL * Render.effectProjection; }
};
bool StencilShadows::ready = false;
WOX *StencilShadows::set = nullptr;

// Whether the segment a-b meets the axis-aligned box of half sides h at c.
bool StenSegmentHitsBox(CVector a, CVector b, CVector c, CVector h) {
    float t0 = 0, t1 = 1;
    const float A[3] = {a.x, a.y, a.z}, B[3] = {b.x, b.y, b.z}, C[3] = {c.x, c.y, c.z}, H[3] = {h.x, h.y, h.z};
    for (int k = 0; k < 3; k++) {
        const float d = B[k] - A[k], lo = C[k] - H[k] - A[k], hi = C[k] + H[k] - A[k];
        if (std::fabs(d) < 1e-9f) {
            if (lo > 0 || hi < 0) return false;
            continue;
        }
        float u = lo / d, v = hi / d;
        if (u > v) std::swap(u, v);
        if (u > t0) t0 = u;
        if (v < t1) t1 = v;
        if (t0 > t1) return false;
    }
    return true;
}

// Per window pixel, for a floor at y = 0 under a cube: 1 when the CPU ray
// from the floor point its centre shows to the light meets the cube, 0 when
// it does not, -1 off the floor, out of `reach` of `centre`, near the cube
// seen from the camera, or within `ring` pixels of a change (the edges
// decide nothing).
struct StenShadowMap {
    std::vector<int> cls;
    int shadowed = 0, lit = 0;
};
template <class ToLight>
StenShadowMap StenClassify(CVector eye, CVector cube, float h, ToLight toLight, CVector centre, float reach,
                           int ring = 2) {
    const CMatrix ivp = StencilShadows::CameraViewProj().Inverse4x4();
    const CVector H = MakeVector(h, h, h), Hm = MakeVector(h + 0.15f, h + 0.15f, h + 0.15f);
    auto at = [&](float X, float Y) {
        const float nx = X / WX * 2 - 1, ny = Y / WY * 2 - 1;
        CVector4 a{nx, ny, -1, 1}, b{nx, ny, 1, 1};
        a = a * ivp, b = b * ivp;
        const CVector pa = MakeVector(a.x / a.w, a.y / a.w, a.z / a.w), pb = MakeVector(b.x / b.w, b.y / b.w, b.z / b.w);
        if (std::fabs(pb.y - pa.y) < 1e-6f) return -1;
        const float t = -pa.y / (pb.y - pa.y);
        if (t <= 0) return -1;
        const CVector q = pa + (pb - pa) * t;
        if (std::fabs(q.x) > 9 || std::fabs(q.z) > 9 || (q - centre).Norme() > reach) return -1;
        if (StenSegmentHitsBox(q, eye, cube, Hm)) return -1;
        return StenSegmentHitsBox(q, toLight(q), cube, H) ? 1 : 0;
    };
    StenShadowMap m;
    m.cls.assign(WX * WY, -1);
    for (int Y = 0; Y < WY; Y++)
        for (int X = 0; X < WX; X++) {
            const int c = at(X + 0.5f, Y + 0.5f);
            if (c < 0) continue;
            bool edge = false;
            for (int dy = -ring; dy <= ring && !edge; dy++)
                for (int dx = -ring; dx <= ring && !edge; dx++) edge = at(X + 0.5f + dx, Y + 0.5f + dy) != c;
            if (edge) continue;
            m.cls[Y * WX + X] = c;
            (c ? m.shadowed : m.lit)++;
        }
    return m;
}

// With STEN_DEBUG set, the stencil over the classes: '#' marked shadow,
// 'X' marked light, 'o' unmarked shadow, '.' unmarked light.
void StenDump(const StenShadowMap &m, const std::vector<unsigned char> &st) {
    if (!getenv("STEN_DEBUG")) return;
    for (int Y = WY - 1; Y >= 0; Y--) {
        std::string row;
        for (int X = 0; X < WX; X++) {
            const int k = m.cls[Y * WX + X];
            row += st[Y * WX + X] ? (k == 1 ? '#' : k == 0 ? 'X' : 's') : (k == 1 ? 'o' : k == 0 ? '.' : ' ');
        }
        printf("%s\n", row.c_str());
    }
}

// Pixels whose stencil disagrees with the CPU shadow: `inside` tells what
// a shadowed pixel must hold.
template <class Inside> int StenWrong(const StenShadowMap &m, const std::vector<unsigned char> &st, Inside inside) {
    int wrong = 0;
    for (size_t i = 0; i < m.cls.size(); i++) {
        if (m.cls[i] < 0) continue;
        if ((m.cls[i] == 1) != inside(st[i])) wrong++;
    }
    return wrong;
}

void StenSavePNG(const std::vector<unsigned char> &px, const char *name) {
    std::vector<unsigned char> top(px.size());
    for (int y = 0; y < WY; y++)
        for (int x = 0; x < 4 * WX; x++) top[4 * (WY - 1 - y) * WX + x] = px[4 * y * WX + x];
    IMAGE_DATAS img{top.data(), (unsigned)WX, (unsigned)WY, 1, 0};
    const std::string path = std::string(ENGINE_BINARY_DIR) + "/" + name;
    SAVE_PNG(path.c_str(), &img, 0);
}

// The draws of `buffer` in a trace.
std::vector<const DrawLogEvent *> StenDrawsOf(const DrawLog &log, const CVertexBuffer *buffer) {
    std::vector<const DrawLogEvent *> r;
    for (const DrawLogEvent *e : log.Draws())
        if (e->buffer == buffer) r.push_back(e);
    return r;
}

// The polygon offset in force at each draw of `buffer` with `effect`.
std::vector<int> StenOffsetsOf(const DrawLog &log, const CVertexBuffer *buffer, const CVertexBuffer *effect) {
    std::vector<int> r;
    int offset = 0;
    for (const DrawLogEvent &e : log.events) {
        if (e.kind == DrawLogEvent::PARAMS && e.type == 11) offset = e.value;
        if (e.kind == DrawLogEvent::DRAW && e.buffer == buffer && e.effect == effect) r.push_back(offset);
    }
    return r;
}

// Method 0, a point light over a cube: after the draw the stencil holds the
// light's volume counts, non-zero exactly where the CPU ray from the floor
// point to the light meets the cube, and the light lands only where it is
// 0. The frame goes to the build folder.
TEST_F(StencilShadows, MethodZeroVolumesMatchTheCpuShadowAndGateTheLight) {
    w->RenderDaylight = 0;
    const CVector L = MakeVector(4.0f, -6.0f, 1.0f), c = MakeVector(0, -1.5f, 0);
    PointLight(0, L, 40);
    Floor(1, 0, -1);
    Cube(0, c, 2.0f, 1, 0);
    w->InitEdgesVertexBuffers(w);
    ASSERT_NE(w->AddedEdgeVB[0], nullptr);
    w->ShadowsMethod = 0;
    DrawScene(2);
    Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    const std::vector<unsigned char> st = Stencil(), px = Frame();
    StenSavePNG(px, "stencil_shadows_method0.png");
    const StenShadowMap m = StenClassify(w->CameraEye, c, 1.0f, [&](CVector) { return L; }, MakeVector(0, 0, 0), 8.0f, 3);
    StenDump(m, st);
    ASSERT_GT(m.shadowed, 20);
    ASSERT_GT(m.lit, 40);
    EXPECT_EQ(StenWrong(m, st, [](unsigned char s) { return s != 0; }), 0);
    // The light adds only where the stencil is 0.
    int darkMax = -1, litMin = 256;
    for (size_t i = 0; i < m.cls.size(); i++) {
        if (m.cls[i] < 0) continue;
        const int red = px[4 * i];
        if (m.cls[i] == 1) darkMax = red > darkMax ? red : darkMax;
        else if (litMin > red) litMin = red;
    }
    EXPECT_LT(darkMax + 20, litMin) << darkMax << " " << litMin;
    // The light was handed over once with its shadow: no unshadowed draw of
    // the floor by the last stage.
    DrawLog log;
    RenderDrawLog = &log;
    DrawScene(2);
    RenderDrawLog = nullptr;
    int lit = 0;
    for (const DrawLogEvent *e : StenDrawsOf(log, w->WorldBuffers[0])) lit += e->effect == w->EFFECT_SCRIPT_BUMPWO_BASIC;
    EXPECT_EQ(lit, 1);
    EXPECT_EQ(w->objects[0]->SlotLit[0], 1);
}

// The volume step's choices, from a trace of one light's step: which
// objects cast, the extrusion length and light slot of each volume, and
// whether the caps are drawn.
TEST_F(StencilShadows, VolumeStepChoosesCastersLengthsAndSides) {
    PointLight(0, MakeVector(0, -6, 0), 40);
    Floor(1, 0, -1);
    CObject3D *o = Cube(0, MakeVector(0, -2, 0), 1.0f, 1, 0);
    w->InitEdgesVertexBuffers(w);
    CVertexBuffer *V = w->AddedEdgeVB[0];
    ASSERT_NE(V, nullptr);
    ASSERT_GT(V->nEdgeTriangles, 0);
    const int sides = 3 * V->nEdgeTriangles, all = V->nIndices;
    ASSERT_LT(sides, all);
    w->SetFrame();
    struct Row {
        const char *what;
        int light, attribute, shadows, cone, nLights, stored, slot;
        CVector eye;
        int draws, indices;
        float length;
        int volumeLight;
    } rows[] = {
        {"light, camera outside the cone: sides", 0, 1, 1, 1, 1, 0, 0, {0, -12, -7}, 1, sides, 1.0f, 0},
        {"light, camera in the cone: caps too", 0, 1, 1, 1, 1, 0, 0, {0.05f, 5, 0.05f}, 1, all, 1.0f, 0},
        {"cone test off: caps", 0, 1, 1, 0, 1, 0, 0, {0, -12, -7}, 1, all, 1.0f, 0},
        {"interior object: sides only", 0, 0, 1, 0, 1, 0, 0, {0.05f, 5, 0.05f}, 1, sides, 1.0f, 0},
        {"no-shadow bit", 0, 9, 1, 1, 1, 0, 0, {0, -12, -7}, 0, 0, 0, 0},
        {"shadow switch off", 0, 1, 0, 1, 1, 0, 0, {0, -12, -7}, 0, 0, 0, 0},
        {"sun, exterior object", -666, 2, 1, 0, 1, 0, 0, {0, -12, -7}, 1, all, 1.4f, 1},
        {"sun, interior object: none", -666, 1, 1, 0, 1, 0, 0, {0, -12, -7}, 0, 0, 0, 0},
        {"sun, 1,024 lights in use: none", -666, 2, 1, 0, RENDER_MAX_LIGHTS, 0, 0, {0, -12, -7}, 0, 0, 0, 0},
        {"stored lights, slot of the light", 0, 1, 1, 0, 1, 1, 1, {0, -12, -7}, 1, all, 1.0f, 0},
        {"stored lights, another slot", 0, 1, 1, 0, 1, 1, 0, {0, -12, -7}, 0, 0, 0, 0},
    };
    const CVector scratchKeep = Render.lights[RENDER_MAX_LIGHTS - 1].position;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        o->Attribut = r.attribute;
        o->ShadowCaster = r.shadows;
        o->ContainingWorld = -1;
        o->AddedLights[0] = -1, o->AddedLights[1] = r.stored ? 0 : -1;
        w->ConeVolumes = r.cone;
        w->UseStoredLights = r.stored;
        // The sun reaches the scene, so that it comes first for an exterior
        // object outside every room.
        w->HasExterior = 1;
        Render.nLights = r.nLights;
        Camera(r.eye, MakeVector(0, 0, 0));
        ShadowPass *p = new ShadowPass;
        p->method = 0;
        p->eye = r.eye;
        wolight G;
        G.light = r.light;
        DrawLog log;
        log.recordOnly = true;
        RenderDrawLog = &log;
        // Without stored lights the nearest light of an object without a
        // room is the sun: the light rows use stored slot 0.
        if (!r.stored && r.light >= 0) {
            w->UseStoredLights = 1;
            o->AddedLights[0] = 0;
        }
        const bool drawn = ShadowVolumeStep(w, *p, G, r.slot);
        RenderDrawLog = nullptr;
        delete p;
        const auto draws = StenDrawsOf(log, V);
        EXPECT_EQ(drawn, r.draws > 0);
        ASSERT_EQ((int)draws.size(), r.draws);
        if (r.draws) {
            EXPECT_EQ(draws[0]->indices, r.indices);
            EXPECT_FLOAT_EQ(V->extrusion, o->Radius * r.length + w->ShadowVolumeLength);
            EXPECT_EQ(V->shadowLight, r.volumeLight);
        }
        EXPECT_EQ(V->nIndicesToDraw, V->nIndices);
        if (r.light == -666 && r.draws) {
            const CVector s = Render.lights[1].position, e = o->World.getTranslation() - 100.0f * w->DayLightVector;
            EXPECT_NEAR((s - e).Norme(), 0.0f, 1e-3f);
            EXPECT_EQ(Render.nLights, 1);
        }
    }
    // No write past the light table.
    EXPECT_EQ(Render.lights[RENDER_MAX_LIGHTS - 1].position.x, scratchKeep.x);
    Render.nLights = 1;
}

// Method 1, a point light and the sun: after the draw the stencil holds 1
// inside the CPU shadow of the light drawn last and 0 outside; the sun's
// receivers draw added objects with polygon offset 4, a light's four-map
// receivers with none.
TEST_F(StencilShadows, MethodOneReceiversMarkTheCpuShadow) {
    struct Case {
        const char *what;
        bool sun;
    } cases[] = {{"point light", false}, {"sun", true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const CVector L = MakeVector(4.0f, -6.0f, 1.0f), c = MakeVector(0, -1.5f, 0);
        if (k.sun) {
            w->RenderDaylight = 1;
            w->RenderLights = 0;
            Floor(2, -666, -1);
            Cube(0, c, 2.0f, 2, -1);
        } else {
            w->RenderDaylight = 0;
            w->RenderLights = 1;
            PointLight(0, L, 40);
            Floor(1, 0, -1);
            Cube(0, c, 2.0f, 1, 0);
        }
        w->ShadowsMethod = 1;
        DrawLog log;
        RenderDrawLog = &log;
        DrawScene(2);
        RenderDrawLog = nullptr;
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        const std::vector<unsigned char> st = Stencil();
        const CVector sunDir = w->DayLightVector;
        const StenShadowMap m =
            k.sun ? StenClassify(w->CameraEye, c, 1.0f, [&](CVector q) { return q - 50.0f * sunDir; },
                                 MakeVector(0, 0, 0), 100.0f)
                  : StenClassify(w->CameraEye, c, 1.0f, [&](CVector) { return L; }, MakeVector(L.x, 0, L.z), 9.0f);
        StenDump(m, st);
        ASSERT_GT(m.shadowed, 10);
        ASSERT_GT(m.lit, 40);
        EXPECT_EQ(StenWrong(m, st, [](unsigned char s) { return s == 1; }), 0);
        const std::vector<int> offsets = StenOffsetsOf(log, w->AddedVB[0], k.sun ? w->SHADOWMAPPING1 : w->SHADOWMAPPING4);
        ASSERT_FALSE(offsets.empty());
        for (int o : offsets) EXPECT_EQ(o, k.sun ? 4 : 0);
        // The floor has no lightmap: drawn without offset.
        for (int o : StenOffsetsOf(log, w->WorldBuffers[0], k.sun ? w->SHADOWMAPPING1 : w->SHADOWMAPPING4))
            EXPECT_EQ(o, 0);
        TearDown();
        SetUp();
    }
}

// A dynamic point light, then a spot, shadowed by method 1's receivers: the
// stencil marks match the CPU shadow; in carrier mode only the carrier goes
// into the maps; a world object counts within half the distance.
TEST_F(StencilShadows, DynamicPointAndSpotLightsMarkTheirShadows) {
    w->RenderDaylight = 0;
    const CVector L = MakeVector(4.0f, -6.0f, 1.0f), c = MakeVector(0, -1.5f, 0);
    Floor(1, -1, -1);
    CObject3D *cube = Cube(0, c, 2.0f, 1, -1);
    // The spot's carrier, at the light, casting no shadow.
    CObject3D *carrier = Cube(1, L, 0.2f, 1 | 8, -1);
    w->ShadowsMethod = 1;
    w->SetFrame();
    BasePass();
    Render.SetLightPoint(0, L, 1, 1, 1, 0.1f, 40.0f);
    Render.nLights = 1;
    for (int spot : {0, 2}) {
        SCOPED_TRACE(spot ? "spot" : "point");
        w->StencilCleared = 0;
        w->ShadowMapPrecision = 2;
        if (spot) w->DrawSpotLight(0, spot, 1);
        else w->DrawDynamicLight(0, 1);
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        const std::vector<unsigned char> st = Stencil();
        const StenShadowMap m =
            StenClassify(w->CameraEye, c, 1.0f, [&](CVector) { return L; }, MakeVector(L.x, 0, L.z), 9.0f);
        StenDump(m, st);
        ASSERT_GT(m.shadowed, 10);
        ASSERT_GT(m.lit, 40);
        EXPECT_EQ(StenWrong(m, st, [](unsigned char s) { return s == 1; }), 0);
        EXPECT_EQ(w->DynamicMapsDrawn[spot ? 0 : 3], 1);
        EXPECT_EQ(w->StencilCleared, 0);  // the pass resets it after the light
    }

    // Carrier mode: only the carrier goes into the maps.
    CMatrix camera;
    camera.Id();
    camera.View(w->CameraEye, w->CameraTarget - w->CameraEye, 0);
    CVector down = MakeVector(0, 1, 0);
    carrier->Attribut = 1;
    w->AddedLightActive[1] = 1;
    w->LightOwnerAdded = 1;
    DrawLog log;
    log.recordOnly = true;
    RenderDrawLog = &log;
    w->SingleShadowMappingFourty(3, camera, 0, down, 13);
    RenderDrawLog = nullptr;
    EXPECT_EQ(StenDrawsOf(log, w->AddedVB[0]).size(), 0u);
    EXPECT_EQ(StenDrawsOf(log, w->AddedVB[1]).size(), 1u);
    w->LightOwnerAdded = -1;

    // Reach: the cube at distance d from a light of range 2 (d - r - 1 > 0)
    // is out of reach as an added object, while the floor as a world object
    // counts within half the distance.
    Render.SetLightPoint(0, L, 1, 1, 1, 0.1f, 2.0f);
    carrier->Attribut = 9;
    log.Clear();
    RenderDrawLog = &log;
    const int r = w->SingleShadowMappingFourty(3, camera, 0, down, 13);
    RenderDrawLog = nullptr;
    EXPECT_EQ(StenDrawsOf(log, w->AddedVB[0]).size(), 0u);
    EXPECT_GE(StenDrawsOf(log, w->WorldBuffers[0]).size(), 1u);
    EXPECT_EQ(r, 1);
    (void)cube;
    w->BackToDrawingSurface(13);
}

// The directional light's window is at least 32 and its receiver phase
// clears the stencil even when StencilCleared says it is clear; two
// receiver passes of point lights without a reset between them keep the
// marks of both.
TEST_F(StencilShadows, DirectionalWindowAndReceiverPassesAccumulate) {
    EXPECT_FLOAT_EQ(ShadowDirectionalWindow(w, MakeVector(0, 0, 0), 150.0f), 32.0f);
    w->RenderDaylight = 0;
    Floor(1, -1, -1);
    const CVector c = MakeVector(0, -1.5f, 0);
    Cube(0, c, 2.0f, 1, -1);
    w->ShadowsMethod = 1;
    w->SetFrame();
    BasePass();
    // Stale marks everywhere, and the flag saying the stencil is clear.
    glClearStencil(7);
    glClear(GL_STENCIL_BUFFER_BIT);
    glClearStencil(0);
    w->StencilCleared = 1;
    // The cube stands in the floor's room: the walk marks the room, which
    // then receives.
    w->addedObjects[0]->ContainingWorld = 0;
    CVector dir = MakeVector(-1.0f, 1.0f, -0.4f);
    Render.nLights = 0;
    DrawLog log;
    RenderDrawLog = &log;
    EXPECT_EQ(w->DrawDynamicLightShadowingOne(dir, MakeVector(1, 1, 1), true, 0), 1);
    RenderDrawLog = nullptr;
    // Every world receiver of the directional light takes polygon offset 2,
    // the floor shaded in real time too.
    const std::vector<int> offsets = StenOffsetsOf(log, w->WorldBuffers[0], w->SHADOWMAPPING1);
    ASSERT_FALSE(offsets.empty());
    for (int o : offsets) EXPECT_EQ(o, 2);

    Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    std::vector<unsigned char> st = Stencil();
    const StenShadowMap m = StenClassify(w->CameraEye, c, 1.0f, [&](CVector q) { return q - 50.0f * dir; },
                                         MakeVector(0, 0, 0), 100.0f);
    StenDump(m, st);
    ASSERT_GT(m.shadowed, 10);
    EXPECT_EQ(StenWrong(m, st, [](unsigned char s) { return s == 1; }), 0);

    // Two point lights on either side of the cube; the receiver passes run
    // with StencilCleared left at 1 after the first.
    const CVector A = MakeVector(4.0f, -6.0f, 1.0f), B = MakeVector(0.0f, -6.0f, 5.0f);
    Render.SetLightPoint(0, A, 1, 1, 1, 0.1f, 40.0f);
    Render.SetLightPoint(1, B, 1, 1, 1, 0.1f, 40.0f);
    Render.nLights = 2;
    CMatrix camera;
    camera.Id();
    camera.View(w->CameraEye, w->CameraTarget - w->CameraEye, 0);
    LightPassShadowMapEffects(w, 4);
    w->StencilCleared = 0;
    w->objects[0]->InRange = 1;  // the room a light pass finds the lights in
    auto pass = [&](int light) {
        CVector d[4];
        for (int i = 0; i < 4; i++) {
            d[i] = DYNAMIC_LIGHT_MAP_DIRECTIONS[i];
            d[i].Normalise();
            w->SingleShadowMappingFourty(i, camera, light, d[i], 13);
        }
        w->BackToDrawingSurface(13);
        Render.LoadViewMatrix(camera);
        w->SingleShadowMappingStencil(camera, light, d[3], 13);
    };
    pass(0);
    pass(1);
    LightPassShadowMapEffects(w, 1);
    Render.SetParams(RS_TARGET, PASS_RENDER);
    st = Stencil();
    const StenShadowMap a = StenClassify(w->CameraEye, c, 1.0f, [&](CVector) { return A; }, MakeVector(0, 0, 0), 7.0f);
    const StenShadowMap b = StenClassify(w->CameraEye, c, 1.0f, [&](CVector) { return B; }, MakeVector(0, 0, 0), 7.0f);
    // Lit floor is checked near the lights only: far from them the maps'
    // texels grow and the floor shadows itself.
    const StenShadowMap nearA =
        StenClassify(w->CameraEye, c, 1.0f, [&](CVector) { return A; }, MakeVector(A.x, 0, A.z), 6.0f);
    const StenShadowMap nearB =
        StenClassify(w->CameraEye, c, 1.0f, [&](CVector) { return B; }, MakeVector(B.x, 0, B.z), 6.0f);
    int inA = 0, inB = 0, wrong = 0;
    for (size_t i = 0; i < st.size(); i++) {
        if (a.cls[i] == 1 && b.cls[i] == 0) inA++, wrong += st[i] != 1;
        if (b.cls[i] == 1 && a.cls[i] == 0) inB++, wrong += st[i] != 1;
        if (a.cls[i] == 0 && b.cls[i] == 0 && (nearA.cls[i] >= 0 || nearB.cls[i] >= 0)) wrong += st[i] != 0;
    }
    if (getenv("STEN_DEBUG")) {
        for (int Y = WY - 1; Y >= 0; Y--) {
            std::string row;
            for (int X = 0; X < WX; X++) {
                const int i = Y * WX + X, ka = a.cls[i], kb = b.cls[i];
                const char c = ka < 0 || kb < 0 ? ' ' : ka == 1 ? 'a' : kb == 1 ? 'b' : '.';
                row += st[i] ? (char)toupper(c == ' ' ? 's' : c == '.' ? 'x' : c) : c;
            }
            printf("%s\n", row.c_str());
        }
    }
    EXPECT_GT(inA, 5);
    EXPECT_GT(inB, 5);
    EXPECT_EQ(wrong, 0);
}

// Outside input: a full light table gives the directional light no
// temporary slot (nothing written past the table, no shadow); a spot whose
// carrier number names no added object gets no map; a receiver above a
// point light (behind its last map) still gets its marks.
TEST_F(StencilShadows, GuardsOfTheDynamicMaps) {
    w->RenderDaylight = 0;
    Floor(1, -1, -1);
    Cube(0, MakeVector(0, -1.5f, 0), 2.0f, 1, -1);
    w->ShadowsMethod = 1;
    w->SetFrame();
    BasePass();
    const CVector last = Render.lights[RENDER_MAX_LIGHTS - 1].position;
    Render.nLights = RENDER_MAX_LIGHTS;
    EXPECT_EQ(w->DrawDynamicLightShadowingOne(MakeVector(0, 1, 0), MakeVector(1, 1, 1), true, 0), 0);
    EXPECT_EQ(Render.lights[RENDER_MAX_LIGHTS - 1].position.x, last.x);
    EXPECT_EQ(Render.lights[RENDER_MAX_LIGHTS - 1].position.y, last.y);
    Render.nLights = 1;

    const CVector L = MakeVector(-3.0f, -3.0f, -2.0f);
    Render.SetLightPoint(0, L, 1, 1, 1, 0.1f, 40.0f);
    for (int spot : {0, 5, -7}) {
        SCOPED_TRACE(spot);
        DrawLog log;
        log.recordOnly = true;
        RenderDrawLog = &log;
        w->DrawSpotLight(0, spot, 1);
        RenderDrawLog = nullptr;
        EXPECT_EQ(log.CountDraws(w->SHADOWZBUFFER), 0);
        EXPECT_EQ(log.CountDraws(w->SHADOWMAPPINGS), 0);
    }

    // A plate above the light, in the camera's view: behind map 3 (which
    // looks down) by more than its radius, it is a receiver all the same.
    Box(1, MakeVector(-4.6f, -5.5f, -2.9f), 3.0f, 0.2f, 3.0f, 1, -1);
    CMatrix camera;
    camera.Id();
    camera.View(w->CameraEye, w->CameraTarget - w->CameraEye, 0);
    Render.LoadViewMatrix(camera);
    Render.SetProjection();
    ASSERT_TRUE(w->OcclusionM(w->addedObjects[1], 0));
    LightPassShadowMapEffects(w, 4);
    CVector d3 = DYNAMIC_LIGHT_MAP_DIRECTIONS[3];
    d3.Normalise();
    w->ShadowOrigin = L;
    w->ShadowDirection = d3;
    DrawLog log;
    log.recordOnly = true;
    RenderDrawLog = &log;
    EXPECT_EQ(w->SingleShadowMappingStencil(camera, 0, d3, 13), 0);
    RenderDrawLog = nullptr;
    EXPECT_EQ(StenDrawsOf(log, w->AddedVB[1]).size(), 1u);
    LightPassShadowMapEffects(w, 1);
    Render.SetParams(RS_TARGET, PASS_RENDER);
}

}  // namespace
