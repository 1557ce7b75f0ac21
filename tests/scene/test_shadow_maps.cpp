// The shadow maps of the scene's lights on a real OpenGL context (SDL's
// offscreen driver on Mesa): the sphere test and the sun window by value,
// the light grouping, the maps read back from their surfaces (empty colour,
// caster distance to the light), and whole scene draws of methods 2 and 3
// whose floor is darker exactly where a CPU ray from the floor point to the
// light meets the cube.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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

const int SMAP_SIDE = 128;

// The window, one full effect set (method 3 builds every variant) and the
// twelve map surfaces at 128 pixels, made once; each test has its own scene.
struct ShadowMaps : ::testing::Test {
    static bool ready;
    static WOX *set;
    std::unique_ptr<WOX, ResetScene> scene;
    WOX *w = nullptr;

    static void SetUpTestSuite() { ready = OpenShadowEffectWindow(SMAP_SIDE, set); }
    static void TearDownTestSuite() { CloseShadowEffectWindow(set); }
    void SetUp() override {
        ASSERT_TRUE(ready);
        scene = OwnedScene();
        w = scene.get();
        w->API = &Render;
        w->ShadowsMethod = 2;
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
        w->DayLightVector = MakeVector(0.5f, 1.0f, -0.6f);
        w->DayLightVector.Normalise();
        Camera(MakeVector(0, -12, -7), MakeVector(0, 0, 0));
    }
    void TearDown() override {
        RenderDrawLog = nullptr;
        Render.nLights = 0;
        Render.SetEffect(nullptr);
        Render.SetEffectContext(nullptr);
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.SetParams(RS_TARGET, PASS_RENDER);
        w->RestoreShaders();
#define SMAP_EMPTY_SLOT(name) w->name = nullptr;
        WOX_BUILTIN_EFFECT_SLOTS(SMAP_EMPTY_SLOT)
        WOX_ROLE_EFFECT_SLOTS(SMAP_EMPTY_SLOT)
        WOX_SPOT_VARIANT_EFFECT_SLOTS(SMAP_EMPTY_SLOT)
#undef SMAP_EMPTY_SLOT
        for (auto &r : w->EffectRegistry) r = nullptr;
        scene.reset();
    }
    void Camera(CVector eye, CVector target) {
        w->SetCamera(eye, target);
        Render.LoadViewMatrix(w->ViewMatrix);
        Render.SetProjection();
    }

    static void Faces(CObject3D *o) { ShadowLitFaces(o); }
    // The floor: world object 0, lit in real time, its top at y = 0 facing
    // up (toward smaller y).
    CObject3D *Floor(int env, int l0, int l1) { return ShadowFloor(w, env, l0, l1); }
    // A cube of side s centred at p: added object n.
    CObject3D *Cube(int n, CVector p, float s, int attribute, int l0) {
        CObject3D *o = new CObject3D;
        o->Cube(s, s, s);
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
    void PointLight(int k, CVector p, float range) {
        Render.SetLightPoint(k, p, 1, 1, 1, 0.1f, range);
        Render.EnableShadowLight(k);
        if (Render.nLights <= k) Render.nLights = k + 1;
    }
    void DrawScene(int stencilMode, bool shadows = true) {
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        Render.ClearVideoAndZBuffer(0, 0, 0);
        Camera(w->CameraEye, w->CameraTarget);
        w->Draw(w->CameraEye, w->CameraTarget, (float)WX, (float)WY, 0, false, false, shadows, false, stencilMode, false);
    }
    // The map of secondary surface k, bottom row first.
    static std::vector<unsigned char> Surface(int k) {
        glFinish();
        std::vector<unsigned char> px(4 * SMAP_SIDE * SMAP_SIDE);
        glBindTexture(GL_TEXTURE_2D, Render.surfaceTexture[k]);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    static std::vector<unsigned char> Frame() {
        glFinish();
        std::vector<unsigned char> px(4 * WX * WY);
        glReadPixels(0, 0, WX, WY, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // Pixel (x, y) of a frame or map showing p through the view x
    // projection vp (origin bottom left); false off the image.
    static bool Pixel(const CMatrix &vp, CVector p, int W, int H, int *X, int *Y) {
        const float *m = vp.m;
        const float x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
        const float y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
        const float q = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
        if (!(q > 0)) return false;
        *X = (int)((x / q + 1) * 0.5f * W), *Y = (int)((y / q + 1) * 0.5f * H);
        return *X >= 0 && *Y >= 0 && *X < W && *Y < H;
    }
    static CMatrix CameraViewProj() { return Render.viewMatrixGL * Render.effectProjection; }
};
bool ShadowMaps::ready = false;
WOX *ShadowMaps::set = nullptr;

// Whether the segment a-b meets the axis-aligned cube of half side h at c.
bool SmapSegmentHitsCube(CVector a, CVector b, CVector c, float h) {
    float t0 = 0, t1 = 1;
    const float A[3] = {a.x, a.y, a.z}, B[3] = {b.x, b.y, b.z}, C[3] = {c.x, c.y, c.z};
    for (int k = 0; k < 3; k++) {
        const float d = B[k] - A[k], lo = C[k] - h - A[k], hi = C[k] + h - A[k];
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

// Decoded map value: the caster's distance to the map's eye times
// "MULTI".x, packed as red = fraction, green = coarse part.
float SmapValue(const unsigned char *px) { return (256.0f * (px[1] / 255.0f) + px[0] / 255.0f) / 256.0f; }

// The floor pixels of a drawn frame in the cube's shadow and in the light:
// a floor point is shadowed when the segment to the light (`toLight`
// gives the far end) meets the cube; points within `margin` of the edge,
// or hidden from the camera by the cube, are left out.
// Only points within `reach` of `centre` count (a map's texels grow toward
// the edges of its 135-degree view, where the floor shadows itself).
template <class ToLight>
void SmapClassify(const std::vector<unsigned char> &px, CVector cube, float h, CVector eye, ToLight toLight,
                  CVector centre, float reach, std::vector<int> *shadowed, std::vector<int> *lit) {
    const CMatrix vp = ShadowMaps::CameraViewProj();
    const float margin = 0.3f;
    for (float z = -8; z <= 8; z += 0.25f)
        for (float x = -8; x <= 8; x += 0.25f) {
            const CVector q = MakeVector(x, 0, z);
            if ((q - centre).Norme() > reach) continue;
            int X, Y;
            if (!ShadowMaps::Pixel(vp, q, WX, WY, &X, &Y)) continue;
            if (SmapSegmentHitsCube(q, eye, cube, h + margin)) continue;
            const CVector L = toLight(q);
            const bool in = SmapSegmentHitsCube(q, L, cube, h - margin);
            const bool out = SmapSegmentHitsCube(q, L, cube, h + margin);
            if (in != out) continue;
            const int red = px[4 * (Y * WX + X)];
            (in ? shadowed : lit)->push_back(red);
        }
}

void SmapSavePNG(const std::vector<unsigned char> &px, const char *name) {
    std::vector<unsigned char> top(px.size());
    for (int y = 0; y < WY; y++)
        for (int x = 0; x < 4 * WX; x++) top[4 * (WY - 1 - y) * WX + x] = px[4 * y * WX + x];
    IMAGE_DATAS img{top.data(), (unsigned)WX, (unsigned)WY, 1, 0};
    const std::string path = std::string(ENGINE_BINARY_DIR) + "/" + name;
    SAVE_PNG(path.c_str(), &img, 0);
}

int SmapMax(const std::vector<int> &v) {
    int m = -1;
    for (int x : v) m = x > m ? x : m;
    return m;
}
int SmapMin(const std::vector<int> &v) {
    int m = 256;
    for (int x : v) m = x < m ? x : m;
    return m;
}

TEST_F(ShadowMaps, SphereTestIsANinetyDegreePyramidFromTheMapEye) {
    // Eye at the origin looking along +z (the view matrix is what the
    // renderer holds).
    CMatrix V;
    V.Id();
    V.View(MakeVector(0, 0, 0), MakeVector(0, 0, 1), 0);
    Render.LoadViewMatrix(V);
    w->ShadowOrigin.Init(0, 0, 0);
    w->ShadowDirection.Init(0, 0, 1);
    struct Row {
        CVector c;
        float r;
        bool seen;
    } rows[] = {
        {{0, 0, 5}, 1, true},          // straight ahead
        {{0, 0, -0.5f}, 1, true},      // behind the eye plane, within r of it
        {{0, 0, 0}, 0.5f, true},       // centred on the eye plane
        {{0, 0, -3}, 1, false},        // behind
        {{5.5f, 0, 5}, 1, true},       // beyond 45 degrees, touching it
        {{7, 0, 5}, 1, false},         // beyond 45 degrees
        {{-7, 0, 5}, 1, false},
        {{0, 7, 5}, 1, false},
        {{0, -7, 5}, 1, false},
        {{0, 0, std::nanf("")}, 1, false},
    };
    for (const Row &r : rows) {
        CVector c = r.c;
        EXPECT_EQ(w->OcclusionShadowMap(c, r.r), r.seen) << r.c.x << " " << r.c.y << " " << r.c.z;
    }
}

// The sphere test of a light's map is a 90-degree pyramid in both
// directions from the light, though the map itself sees 135 degrees.
TEST_F(ShadowMaps, SphereTestOfALightsMapIsANinetyDegreePyramid) {
    PointLight(0, MakeVector(0, 0, 0), 30);
    ShadowLightView(w, &Render, 0, MakeVector(0, 0, 1));
    Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    struct Row {
        CVector c;
        bool seen;
    } rows[] = {
        {{3, 0, 5}, true},     // within 45 degrees
        {{0, -3, 5}, true},
        {{5.5f, 0, 5}, true},  // its sphere reaches inside
        {{10, 0, 5}, false},   // beyond 45 degrees, within the map's 67.5
        {{-10, 0, 5}, false},
        {{0, 10, 5}, false},
        {{0, -10, 5}, false},
        {{0, 0, -3}, false},   // behind
    };
    for (const Row &r : rows) {
        CVector c = r.c;
        EXPECT_EQ(w->OcclusionShadowMap(c, 1.0f), r.seen) << r.c.x << " " << r.c.y << " " << r.c.z;
    }
}

// Every map stores its whole eye before its casters are tested (origin,
// unit direction, the slope of its field, the light's range), whatever the
// previous map left, and a secondary scene's sphere tests get its field.
TEST_F(ShadowMaps, EveryMapStoresItsWholeEyeAndSecondaryScenesTakeItsField) {
    const CVector L = MakeVector(1, -6, 2);
    PointLight(0, L, 30);
    Floor(1, 0, -1);
    w->SetFrame();
    std::unique_ptr<WOX, ResetScene> second = OwnedScene();
    WOX *W = second.get();
    W->API = &Render;
    W->IsSecondaryScene = 1;
    SecondaryScene R;
    R.scene = W;
    R.TextureContainer = Render.textureContainer[0];
    R.LightmapContainer = Render.lightmapContainer[0];
    w->SecondaryScenes.Add(&R);
    CMatrix view = Render.viewMatrix;
    const CVector d = MakeVector(0, 2, 0);  // length 2: stored as a unit vector
    const CVector sunEye = w->CameraTarget - LIGHTDIST * w->DayLightVector;
    const CVector directionalEye = w->CameraTarget - LIGHTDIST * d;
    CVector sunDirection = w->DayLightVector;
    sunDirection.Normalise();
    wolight G;
    G.light = 0;
    wolight S;
    S.light = -666;
    struct Row {
        const char *map;
        std::function<void(CVector &)> draw;
        CVector origin, direction;
        float slope, range;
    } rows[] = {
        {"sun", [&](CVector &v) { w->MainSingleShadowMapping(0, view, &S, -666, v, 13); },
         sunEye, sunDirection, 1.0f, 1000.0f},
        {"a scene light's four", [&](CVector &v) { w->MainSingleShadowMappingFourty(1, 0, view, &G, 0, v, 13); }, L,
         MakeVector(0, 1, 0), SHADOW_MAP_PYRAMID_SLOPE, 30.0f},
        {"a point light's four", [&](CVector &v) { w->SingleShadowMappingFourty(2, view, 0, v, 13); }, L,
         MakeVector(0, 1, 0), SHADOW_MAP_PYRAMID_SLOPE, 30.0f},
        {"spot", [&](CVector &v) { w->SingleShadowMappingSpot(view, 0, v, 13, 0); }, L, MakeVector(0, 1, 0),
         SHADOW_MAP_PYRAMID_SLOPE, 30.0f},
        {"directional", [&](CVector &v) { w->SingleShadowMappingGeneric(view, 0, v, 13, 0); }, directionalEye,
         MakeVector(0, 1, 0), 1.0f, 1000.0f},
    };
    auto near = [](const CVector &a, const CVector &b) { return (a - b).Norme() < 1e-4f; };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.map);
        // What another map could have left in both scenes.
        for (WOX *s : {w, W}) {
            s->ShadowOrigin.Init(50, 50, 50);
            s->ShadowDirection.Init(1, 0, 0);
            s->ShadowMapSlope = 7.0f;
            s->ShadowLightRange = 3.0f;
        }
        CVector v = d;
        r.draw(v);
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        EXPECT_TRUE(near(w->ShadowOrigin, r.origin)) << w->ShadowOrigin.x << " " << w->ShadowOrigin.y;
        EXPECT_TRUE(near(w->ShadowDirection, r.direction)) << w->ShadowDirection.y;
        EXPECT_FLOAT_EQ(w->ShadowMapSlope, r.slope);
        EXPECT_FLOAT_EQ(w->ShadowLightRange, r.range);
        // The secondary scene's sphere tests take the map's field, with the
        // eye and direction of its own scene record.
        EXPECT_TRUE(near(W->ShadowOrigin, MakeVector(50, 50, 50)));
        EXPECT_TRUE(near(W->ShadowDirection, MakeVector(1, 0, 0)));
        EXPECT_FLOAT_EQ(W->ShadowMapSlope, r.slope);
    }
    w->SecondaryScenes.Free();
}

// The surface set-up before drawing: normal mode, and in a mirrored draw
// the stencil test that keeps the drawing on the marked mirror. The stages
// of the scene's pass leave it out for the water effect's mirrored view;
// the scene's own service does not look at the water effect.
TEST_F(ShadowMaps, SurfaceSetUpKeepsAMirroredDrawOnTheMirror) {
    using Pairs = std::vector<std::pair<int, int>>;
    const Pairs normal = {{RS_TARGET, PASS_RENDER}};
    const Pairs mirror = {{RS_TARGET, PASS_RENDER}, {RS_TARGET, PASS_BOTH}, {RS_STENCIL, STENCIL_EQUAL_ONE}};
    struct Row {
        bool stage;
        int inverse, water;
        const Pairs *expect;
    } rows[] = {
        {false, 0, 0, &normal}, {false, 1, 0, &mirror}, {false, 0, 1, &normal}, {false, 1, 1, &mirror},
        {true, 0, 0, &normal},  {true, 1, 0, &mirror},  {true, 0, 1, &normal},  {true, 1, 1, &normal},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.stage << r.inverse << r.water);
        w->InverseCulling = r.inverse;
        w->WaterEffect = (uint8_t)r.water;
        DrawLog log;
        RenderDrawLog = &log;
        if (r.stage) ShadowSurfaceSetUp(w);
        else w->SetRenderTarget();
        RenderDrawLog = nullptr;
        Pairs seen;
        for (const DrawLogEvent &e : log.events)
            if (e.kind == DrawLogEvent::PARAMS) seen.emplace_back(e.type, e.value);
        EXPECT_EQ(seen, *r.expect);
    }
    w->InverseCulling = 0;
    w->WaterEffect = 0;
    Render.SetParams(RS_TARGET, PASS_RENDER);
}

TEST_F(ShadowMaps, SunWindowSurfacesAndDirections) {
    // Nothing shown: max(min(4 + ZFarShadows, 20), 8) = 20.
    EXPECT_FLOAT_EQ(ShadowSunWindow(w), 20.0f);
    // One shown added object 200 units away: the upper bound.
    CObject3D *o = Cube(0, MakeVector(0, 0, 200), 1, 1, -1);
    o->OptimalRadiusValue = 1;
    w->CameraEye.Init(0, 0, 0);
    EXPECT_FLOAT_EQ(ShadowSunWindow(w), 96.0f);
    // A short shadow distance bounds it from the other side.
    w->ZFarShadows = 1;
    EXPECT_FLOAT_EQ(ShadowSunWindow(w), 8.0f);
    w->AddedVisible[0] = 0;
    w->ZFarShadows = 10000;
    EXPECT_FLOAT_EQ(ShadowSunWindow(w), 20.0f);

    EXPECT_EQ(ShadowSunSurface(0), 8);
    EXPECT_EQ(ShadowSunSurface(2), 12);
    EXPECT_EQ(ShadowFourtySurface(0, 0), 8);
    EXPECT_EQ(ShadowFourtySurface(1, 2), 14);  // render target 50052, texture -15
    EXPECT_EQ(ShadowFourtySurface(2, 3), 19);
    EXPECT_EQ(ShadowFourtySurface(7, 1), 9);
    // The four directions point at the corners of a regular tetrahedron.
    CVector d[4];
    for (int i = 0; i < 4; i++) {
        d[i] = DYNAMIC_LIGHT_MAP_DIRECTIONS[i];
        d[i].Normalise();
    }
    EXPECT_NEAR(d[3].y, 1.0f, 1e-6f);
    EXPECT_NEAR(d[2].x, 0.9428090f, 1e-6f);
    for (int i = 0; i < 4; i++)
        for (int j = i + 1; j < 4; j++) EXPECT_NEAR(d[i] | d[j], -1.0f / 3.0f, 1e-5f) << i << " " << j;
}

TEST_F(ShadowMaps, GroupingByLightSlot) {
    PointLight(0, MakeVector(0, -5, 0), 20);
    PointLight(1, MakeVector(3, -5, 0), 20);
    Floor(1, 0, 1);
    // A second world object holding light 1 in slot 0 and light 0 twice.
    CObject3D *b = new CObject3D;
    b->Lights[0] = 1, b->Lights[1] = 0, b->Lights[2] = 0;
    b->Visible = 1;
    b->Radius = 1;
    w->objects[1] = b;
    w->nbObjects = 2;
    w->HasExterior = 0;
    LightGroupLists g;
    ShadowGroupLights(w, 0, g);
    EXPECT_EQ(w->UseStoredLights, 0);
    ASSERT_EQ(g.lists[0].Length, 2);
    ASSERT_EQ(g.lists[1].Length, 2);
    EXPECT_EQ(g.lists[2].Length, 1);
    // List 0: light 0 (floor first, then every holder of it), then light 1.
    wolight &a = g.lists[0].First->data;
    EXPECT_EQ(a.light, 0);
    ASSERT_EQ(a.objects.Length, 2);
    EXPECT_EQ(a.objects.First->data, 0);
    EXPECT_EQ(a.objects.First->next->data, 1);
    EXPECT_EQ(g.lists[0].First->next->data.light, 1);
    EXPECT_EQ(g.lists[2].First->data.light, 0);
    EXPECT_EQ(g.lists[2].First->data.objects.Length, 2);  // object 1 once, though it holds 0 twice
    // A light whose shadow switch is off gets no group; the scene mode
    // picks the stored lights.
    Render.DisableShadowLight(1);
    ShadowGroupLights(w, 2, g);
    EXPECT_EQ(w->UseStoredLights, 1);
    EXPECT_EQ(g.lists[0].Length, 1);
    EXPECT_EQ(g.lists[1].Length, 1);

    // The sun reaches the scene and nothing was accepted in slot 0: the
    // sun's group, and no sweep over slots 1 and 2.
    for (int k = 0; k < 2; k++) w->objects[k]->Lights[0] = -1;
    w->HasExterior = 1;
    ShadowGroupLights(w, 0, g);
    ASSERT_EQ(g.lists[0].Length, 1);
    EXPECT_EQ(g.lists[0].First->data.light, -666);
    EXPECT_EQ(g.lists[0].First->data.objects.Length, 0);
    EXPECT_EQ(g.lists[1].Length, 0);
    w->RenderDaylight = 0;
    ShadowGroupLights(w, 0, g);
    EXPECT_EQ(g.lists[0].Length + g.lists[1].Length + g.lists[2].Length, 0);
}

// A group takes every world object reaching its light through any slot,
// the third one included.
TEST_F(ShadowMaps, GroupTakesAHolderOfTheLightInItsThirdSlot) {
    PointLight(0, MakeVector(0, -5, 0), 20);
    PointLight(1, MakeVector(3, -5, 0), 20);
    Floor(1, 0, 1);
    CObject3D *c = new CObject3D;
    c->Lights[0] = 1, c->Lights[1] = 1, c->Lights[2] = 0;
    c->Visible = 1;
    c->Radius = 1;
    w->objects[1] = c;
    w->nbObjects = 2;
    w->HasExterior = 0;
    LightGroupLists g;
    ShadowGroupLights(w, 0, g);
    ASSERT_GE(g.lists[0].Length, 1);
    wolight &a = g.lists[0].First->data;
    EXPECT_EQ(a.light, 0);
    ASSERT_EQ(a.objects.Length, 2);
    EXPECT_EQ(a.objects.First->data, 0);
    EXPECT_EQ(a.objects.First->next->data, 1);
}

// The sun's group takes every world object holding the sun in any slot,
// in index order, like a light's; a scene of added objects alone groups
// their second lights in list 1 even where the renderer has no such
// light, each light once.
TEST_F(ShadowMaps, SunGroupAndSecondLightsOfAddedObjects) {
    PointLight(0, MakeVector(0, -5, 0), 20);
    w->RenderDaylight = 1;
    w->RenderLights = 1;
    w->HasExterior = 0;
    const int lights[4][3] = {{-666, -1, -1}, {0, -666, -1}, {-666, -666, -666}, {0, -1, -666}};
    for (int k = 0; k < 4; k++) {
        CObject3D *o = new CObject3D;
        for (int t = 0; t < 3; t++) o->Lights[t] = lights[k][t];
        o->Visible = 1;
        o->Radius = 1;
        w->objects[k] = o;
    }
    w->nbObjects = 4;
    LightGroupLists g;
    ShadowGroupLights(w, 0, g);
    ASSERT_EQ(g.lists[0].Length, 2);
    const wolight &sun = g.lists[0].First->data;
    EXPECT_EQ(sun.light, -666);
    std::vector<int> members;
    for (const CElement<int> *e = sun.objects.First; e; e = e->next) members.push_back(e->data);
    EXPECT_EQ(members, (std::vector<int>{0, 1, 2, 3}));
    const wolight &zero = g.lists[0].First->next->data;
    EXPECT_EQ(zero.light, 0);
    members.clear();
    for (const CElement<int> *e = zero.objects.First; e; e = e->next) members.push_back(e->data);
    EXPECT_EQ(members, (std::vector<int>{1, 3}));
    g.Free();

    for (int k = 0; k < 4; k++) {
        delete w->objects[k];
        w->objects[k] = nullptr;
    }
    w->nbObjects = 0;
    const int second[3] = {5000, 0, 5000};
    for (int j = 0; j < 3; j++) {
        CObject3D *o = Cube(j, MakeVector((float)j, 0, 0), 1.0f, 1, -1);
        o->AddedLights[1] = second[j];
    }
    ShadowGroupLights(w, 0, g);
    std::vector<int> seen;
    for (const CElement<wolight> *e = g.lists[1].First; e; e = e->next) seen.push_back(e->data.light);
    EXPECT_EQ(seen, (std::vector<int>{5000, 0}));
    g.Free();
}

// The view x projection a draw of the trace gave to `effect` as "VIEWPROJ".
bool SmapDrawViewProj(const DrawLog &log, const CVertexBuffer *effect, CMatrix *out) {
    for (const DrawLogEvent *e : log.Draws()) {
        if (e->effect != effect) continue;
        const DrawLogParameter *p = e->Find("VIEWPROJ");
        if (!p) continue;
        for (int i = 0; i < 16; i++) out->m[i] = p->v[i];
        return true;
    }
    return false;
}

// Texels of a map holding a caster nearer than `value` (and not empty).
int SmapNearer(const std::vector<unsigned char> &px, float value) {
    int n = 0;
    for (size_t i = 0; i < px.size(); i += 4)
        if (px[i + 2] == 0 && !(px[i] == 255 && px[i + 1] == 255) && SmapValue(&px[i]) < value) n++;
    return n;
}

bool SmapEmpty(const std::vector<unsigned char> &px) {
    for (size_t i = 0; i < px.size(); i += 4)
        if (px[i] != 255 || px[i + 1] != 255 || px[i + 2] != 0) return false;
    return true;
}

TEST_F(ShadowMaps, SunMapHoldsTheCasterDistanceAndStaysEmptyElsewhere) {
    Floor(2, -666, -1);
    const CVector c = MakeVector(0, -1.5f, 0);
    Cube(0, c, 1.0f, 2, -1);
    w->ShadowsMethod = 2;
    w->SetFrame();
    CMatrix view = Render.viewMatrix;
    wolight G;
    G.light = -666;
    CVector dir = w->DayLightVector;
    DrawLog log;
    RenderDrawLog = &log;
    const int r = w->MainSingleShadowMapping(0, view, &G, -666, dir, 13);
    RenderDrawLog = nullptr;
    EXPECT_EQ(r, 1);
    EXPECT_EQ(w->ShadowMapTexture, -9);
    EXPECT_EQ(w->ShadowMapTarget, 50046);
    EXPECT_EQ(Render.states.getState("J"), 13);  // back to the window
    CMatrix vp;
    ASSERT_TRUE(SmapDrawViewProj(log, w->SHADOWZBUFFER, &vp));
    EXPECT_EQ(log.CountDraws(w->SHADOWZBUFFER), 1);  // the cube alone (no world object in the group)
    const std::vector<unsigned char> px = Surface(8);
    // The centre of the cube's top face (facing the sun's eye) holds its
    // distance to the map's eye; a point far from the cube, off the floor,
    // is empty.
    const CVector E = w->CameraTarget - LIGHTDIST * w->DayLightVector;
    const CVector top = c - 0.5f * MakeVector(0, 1, 0);
    int X, Y;
    ASSERT_TRUE(Pixel(vp, top, SMAP_SIDE, SMAP_SIDE, &X, &Y));
    const unsigned char *p = &px[4 * (Y * SMAP_SIDE + X)];
    EXPECT_NEAR(SmapValue(p), (top - E).Norme() * VECTOR_MULTI.x, 2.0f / 255.0f) << (int)p[0] << " " << (int)p[1];
    ASSERT_TRUE(Pixel(vp, MakeVector(-5, -1.5f, -5), SMAP_SIDE, SMAP_SIDE, &X, &Y));
    p = &px[4 * (Y * SMAP_SIDE + X)];
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(w->ShadowSurfaceDirty[8], 1);

    // With the floor in the group it follows the caster; a caster that casts
    // no shadow draws nothing, not even the floor.
    G.objects.Add(0);
    log.Clear();
    RenderDrawLog = &log;
    EXPECT_EQ(w->MainSingleShadowMapping(0, view, &G, -666, dir, 13), 1);
    RenderDrawLog = nullptr;
    EXPECT_EQ(log.CountDraws(w->SHADOWZBUFFER), 2);
    w->addedObjects[0]->Attribut |= 8;
    log.Clear();
    RenderDrawLog = &log;
    EXPECT_EQ(w->MainSingleShadowMapping(0, view, &G, -666, dir, 13), 0);
    RenderDrawLog = nullptr;
    EXPECT_EQ(log.CountDraws(w->SHADOWZBUFFER), 0);
    EXPECT_TRUE(SmapEmpty(Surface(8)));
}

TEST_F(ShadowMaps, FourMapsOfALightCasterInItsMapOnlyAndNoStaleDepths) {
    Floor(1, 0, -1);
    PointLight(0, MakeVector(0, -6, 0), 30);
    PointLight(1, MakeVector(0, -6, 4), 30);
    CObject3D *cube = Cube(0, MakeVector(0, -2.5f, 0), 1.0f, 1, 0);
    w->ShadowsMethod = 2;
    w->SetFrame();
    w->UseStoredLights = 1;
    CMatrix view = Render.viewMatrix;
    // A group without visible world objects: only the caster is drawn.
    wolight G;
    G.light = 0;
    const float nearTop = 3.5f * VECTOR_MULTI.x;  // light 0 sees the cube's top 3 units away
    for (int i = 0; i < 4; i++) {
        CVector d = DYNAMIC_LIGHT_MAP_DIRECTIONS[i];
        d.Normalise();
        EXPECT_EQ(w->MainSingleShadowMappingFourty(i, 0, view, &G, 0, d, 13), i == 3 ? 1 : 0) << i;
        EXPECT_EQ(SmapNearer(Surface(8 + i), nearTop) > 10, i == 3) << i;
    }
    EXPECT_EQ(w->ShadowMapTexture, -9);
    EXPECT_EQ(Render.states.getState("J"), RENDER_TARGET_SURFACE0 + 11);  // the caller goes back
    CVector d3 = DYNAMIC_LIGHT_MAP_DIRECTIONS[3];
    d3.Normalise();
    // Light 1 casts the same cube from 5 units or more: the map holds no
    // depth of light 0's.
    cube->AddedLights[0] = 1;
    wolight H;
    H.light = 1;
    EXPECT_EQ(w->MainSingleShadowMappingFourty(3, 0, view, &H, 1, d3, 13), 1);
    EXPECT_EQ(SmapNearer(Surface(11), nearTop), 0);
    EXPECT_GT(SmapNearer(Surface(11), 1.0f), 10);
    // No dynamic caster: result 0, nothing drawn into the map.
    cube->Attribut |= 8;
    H.objects.Add(0);
    EXPECT_EQ(w->MainSingleShadowMappingFourty(3, 0, view, &H, 1, d3, 13), 0);
    EXPECT_TRUE(SmapEmpty(Surface(11)));
    w->BackToDrawingSurface(13);
}

// Method 2 (and 3), the sun: the floor is darker where the cube hides the
// sun. The frame is written to the build folder.
TEST_F(ShadowMaps, SunShadowOnTheFloorMethodsTwoAndThree) {
    Floor(2, -666, -1);
    const CVector c = MakeVector(0.5f, -1.5f, 0.5f);
    Cube(0, c, 2.0f, 2, -1);
    for (int method : {2, 3}) {
        SCOPED_TRACE(method);
        w->ShadowsMethod = method;
        DrawScene(0);
        const std::vector<unsigned char> px = Frame();
        if (method == 2) SmapSavePNG(px, "shadow_maps_method2_sun.png");
        std::vector<int> shadowed, lit;
        SmapClassify(px, c, 1.0f, w->CameraEye, [&](CVector q) { return q - 50.0f * w->DayLightVector; },
                     MakeVector(0, 0, 0), 100.0f, &shadowed, &lit);
        ASSERT_GT(shadowed.size(), 8u);
        ASSERT_GT(lit.size(), 40u);
        EXPECT_LT(SmapMax(shadowed) + 20, SmapMin(lit)) << SmapMax(shadowed) << " " << SmapMin(lit);
    }
}

// Method 2 (and 3), a point light above the cube.
TEST_F(ShadowMaps, PointLightShadowOnTheFloorMethodsTwoAndThree) {
    w->RenderDaylight = 0;
    const CVector L = MakeVector(1.0f, -6.0f, 0.5f);
    PointLight(0, L, 40);
    Floor(1, 0, -1);
    const CVector c = MakeVector(0, -2.0f, 0);
    Cube(0, c, 1.5f, 1, 0);
    for (int method : {2, 3}) {
        SCOPED_TRACE(method);
        w->ShadowsMethod = method;
        DrawScene(2);
        const std::vector<unsigned char> px = Frame();
        if (method == 2) SmapSavePNG(px, "shadow_maps_method2_light.png");
        std::vector<int> shadowed, lit;
        SmapClassify(px, c, 0.75f, w->CameraEye, [&](CVector) { return L; }, MakeVector(L.x, 0, L.z), 6.0f,
                     &shadowed, &lit);

        ASSERT_GT(shadowed.size(), 8u);
        ASSERT_GT(lit.size(), 40u);
        EXPECT_LT(SmapMax(shadowed) + 20, SmapMin(lit)) << SmapMax(shadowed) << " " << SmapMin(lit);
    }
}

// What the light loop switches and marks, from a trace of the draws.
TEST_F(ShadowMaps, TraceOfTheLightLoop) {
    w->ShadowsMethod = 3;
    w->SoftShadowFalloff[0] = 0.25f;
    PointLight(0, MakeVector(1.0f, -6.0f, 0.5f), 40);
    Floor(1, 0, -1);
    Cube(0, MakeVector(0, -2.0f, 0), 1.5f, 1, 0);
    DrawLog log;
    RenderDrawLog = &log;
    DrawScene(2);
    RenderDrawLog = nullptr;
    // The floor was lit once by the four-map soft effect, with the light's
    // "FALLOFF", and never by the unshadowed one.
    int soft = 0;
    for (const DrawLogEvent *e : log.Draws()) {
        if (e->buffer != w->WorldBuffers[0]) continue;
        if (e->effect == w->EFFECT_SCRIPT_BUMPWO_FOURTY_SOFT) {
            soft++;
            const DrawLogParameter *f = e->Find("FALLOFF");
            ASSERT_TRUE(f);
            EXPECT_FLOAT_EQ(f->v[0], 0.25f);
        }
        EXPECT_NE(e->effect, w->EFFECT_SCRIPT_BUMPWO_BASIC);
    }
    EXPECT_EQ(soft, 1);
    EXPECT_EQ(w->objects[0]->SlotLit[0], 1);
    // After the pass the current effects are the plain ones again.
    EXPECT_EQ(w->EFFECT_SCRIPT_BUMPWO, w->EFFECT_SCRIPT_BUMPWO_BASIC);
    EXPECT_EQ(w->SHADOWMAPPING, w->SHADOWMAPPING1);

    // The light's maps hold nothing (its caster casts no shadow): the light
    // is lit once, without shadow, by the last stage.
    w->addedObjects[0]->Attribut |= 8;
    log.Clear();
    RenderDrawLog = &log;
    DrawScene(2);
    RenderDrawLog = nullptr;
    int plain = 0, shadowedDraws = 0;
    for (const DrawLogEvent *e : log.Draws()) {
        if (e->buffer != w->WorldBuffers[0]) continue;
        plain += e->effect == w->EFFECT_SCRIPT_BUMPWO_BASIC;
        shadowedDraws += e->effect == w->EFFECT_SCRIPT_BUMPWO_FOURTY_SOFT;
    }
    EXPECT_EQ(plain, 1);
    EXPECT_EQ(shadowedDraws, 0);
}

}  // namespace
