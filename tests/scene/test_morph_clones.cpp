// Key-morph, skinned-tree and clone draws on a real OpenGL context (SDL's
// offscreen driver on Mesa): what each draw asks of the renderer, read from
// the renderer's trace, and pixels of a morphing box, a two-bone mesh and a
// clone read back from the window.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "mesh/object3d.h"
#include "physics/deformable.h"
#include "render/3d_api_base.h"
#include "render/draw_log.h"
#include "render/vertex_buffer.h"
#include "scene/effect_set.h"
#include "scene/morph_draw.h"
#include "scene/secondary_scene.h"
#include "scene/shadow_passes.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "tests/render/gl_test_window.h"
#include "tests/scene/scene_fixtures.h"
#include "tests/scene/shadow_scene_fixtures.h"

namespace {

// Calls of the volume hooks: the light position and extrusion length.
struct VolumeCall {
    int kind;  // 0 morph, 1 tree, 2 added
    CVector light;
    float length;
    int slot;
    int drawn;  // edge nIndicesToDraw during the call (morph)
};
std::vector<VolumeCall> volumes;
bool conicAnswer = true;

void MorphVolume(WOX *, CVertexBuffer *edge, CVector, CVector light, float length) {
    volumes.push_back({0, light, length, -1, edge ? edge->nIndicesToDraw : -1});
}
void TreeVolume(WOX *, int, CVector, CVector light, float length) { volumes.push_back({1, light, length, -1, -1}); }
void AddedVolume(WOX *, int, int k, CMatrix, WOX *) { volumes.push_back({2, CVector{}, 0, k, -1}); }
bool Conic(CVector &, CVector &, CVector &, float) { return conicAnswer; }

struct MorphGL : ::testing::Test {
    static bool ready;
    static WOX *set;
    std::unique_ptr<WOX, ResetScene> scene;
    WOX *w = nullptr;
    DrawLog log;
    std::vector<CVertexBuffer *> plain;  // buffers made with new, not by the renderer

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
    void SetUp() override {
        ASSERT_TRUE(ready);
        scene = OwnedScene();
        w = scene.get();
        w->API = &Render;
        w->ShadowsMethod = 0;
        MOVWOXSHADERS(w, set);
        w->RegisterShaders();
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        Render.nLights = 0;
        Render.focal = 40.0f;
        Render.LoadReflectionMatrix(Id());
        Render.LoadWorldMatrix(Id());
        SceneMorphShadowVolumeHook = MorphVolume;
        SceneTreeShadowVolumeHook = TreeVolume;
        SceneAddedShadowVolumeConicHook = AddedVolume;
        SceneConicHook = Conic;
        conicAnswer = true;
        volumes.clear();
        Camera(MakeVector(0, 0, -10), MakeVector(0, 0, 0));
    }
    void TearDown() override {
        RenderDrawLog = nullptr;
        SceneMorphShadowVolumeHook = nullptr;
        SceneTreeShadowVolumeHook = nullptr;
        SceneAddedShadowVolumeConicHook = nullptr;
        SceneConicHook = nullptr;
        Render.nLights = 0;
        Render.SetEffect(nullptr);
        Render.SetEffectContext(nullptr);
        w->RestoreShaders();
#define EMPTY_SLOT(name) w->name = nullptr;
        WOX_BUILTIN_EFFECT_SLOTS(EMPTY_SLOT)
        WOX_ROLE_EFFECT_SLOTS(EMPTY_SLOT)
        WOX_SPOT_VARIANT_EFFECT_SLOTS(EMPTY_SLOT)
#undef EMPTY_SLOT
        for (auto &r : w->EffectRegistry) r = nullptr;
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) {
            if (i < w->nbAddedObjects && w->addedObjects[i] && w->addedObjects[i]->Shared >= 0) w->AddedVB[i] = nullptr;
            for (CVertexBuffer **b : {&w->WorldBuffers[i], &w->WorldEdgeVB[i], &w->AddedVB[i], &w->AddedEdgeVB[i]}) {
                if (*b && !Plain(*b)) FreeVB(*b);
                *b = nullptr;
            }
            for (CObject3D **o : {&w->objects[i], &w->addedObjects[i]})
                if (*o) {
                    (*o)->Free();
                    delete *o;
                    *o = nullptr;
                }
            delete w->skeletons[i];
            w->skeletons[i] = nullptr;
        }
        for (CVertexBuffer *b : plain) delete b;
        w->nbObjects = w->nbAddedObjects = 0;
        scene.reset();
    }
    bool Plain(CVertexBuffer *b) const {
        for (CVertexBuffer *p : plain)
            if (p == b) return true;
        return false;
    }
    CVertexBuffer *PlainBuffer() {
        plain.push_back(new CVertexBuffer);
        return plain.back();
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
    static CMatrix Id() {
        CMatrix m;
        m.Id();
        return m;
    }
    // Light slot k at (k, 0, 0), colour (k / 10, 0, 0), range 10 k.
    static void Lights(std::initializer_list<int> slots) {
        for (int k : slots) {
            Render.SetLightPoint(k, MakeVector((float)k, 0, 0), k / 10.0f, 0, 0, 2.0f, 10.0f * k);
            if (Render.nLights <= k) Render.nLights = k + 1;
        }
    }
    // A box of side s whose keys move it by key-offset[k] along x; its
    // buffer streams the keys.
    static CObject3D *MorphBox(float s, std::initializer_list<float> offsets) {
        CObject3D *o = new CObject3D;
        o->Cube(s, s, s);
        o->CalculateNormals(-1);
        o->nKeys = (int)offsets.size();
        int k = 0;
        for (float dx : offsets) {
            o->VerticesKeys[k] = new CShortVertex[o->nVertices];
            for (int i = 0; i < o->nVertices; i++) {
                o->VerticesKeys[k][i].Stok = o->Vertices[i].Stok + MakeVector(dx, 0, 0);
                o->VerticesKeys[k][i].Norm = o->Vertices[i].Norm;
            }
            k++;
        }
        o->Radius = s;
        o->OptimalRadius = MakeVector(0, 0, 0);
        o->OptimalRadiusValue = s;
        return o;
    }
    CObject3D *WorldMorph(int n, int kind, std::initializer_list<float> offsets, bool buffers = true) {
        CObject3D *o = MorphBox(1.0f, offsets);
        o->Env = kind;
        w->objects[n] = o;
        if (w->nbObjects <= n) w->nbObjects = n + 1;
        if (buffers)
            w->WorldBuffers[n] =
                Render.CreateMultiGroupFrom(o, VB_POSITIONS | VB_NORMALS | VB_TEXCOO0 | VB_MORPH | VB_MORPH_POSITIONS);
        return o;
    }
    // World object n holding lights l0, l1, l2 (no mesh of use).
    CObject3D *Holder(int n, int kind, int l0, int l1, int l2) {
        CObject3D *o = new CObject3D;
        o->Env = kind;
        o->Lights[0] = l0, o->Lights[1] = l1, o->Lights[2] = l2;
        w->objects[n] = o;
        if (w->nbObjects <= n) w->nbObjects = n + 1;
        return o;
    }
    static std::vector<unsigned char> Frame() {
        glFinish();
        std::vector<unsigned char> px(4 * WX * WY);
        glReadPixels(0, 0, WX, WY, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // Mean x and y of the pixels whose red is above 100; (-1, -1) none.
    static CVector Centroid(const std::vector<unsigned char> &px) {
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = 0; y < WY; y++)
            for (int x = 0; x < WX; x++)
                if (px[4 * (y * WX + x)] > 100) sx += x + 0.5, sy += y + 0.5, n++;
        return n ? MakeVector((float)(sx / n), (float)(sy / n), (float)n) : MakeVector(-1, -1, 0);
    }
    // Screen pixel (origin bottom left) of a world point through "VIEWPROJ".
    static CVector PixelOf(CVector p) {
        CMatrix vp = Render.viewMatrixGL * Render.effectProjection;
        const float *m = vp.m;
        const float x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
        const float y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
        const float ww = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
        return MakeVector((x / ww + 1) * 0.5f * WX, (y / ww + 1) * 0.5f * WY, ww);
    }
    static void Samplers(CVertexBuffer *e) {
        if (!e) return;
        e->setTexture("Tex", 0);
        e->setTexture("Bump", 224);
    }
};
bool MorphGL::ready = false;
WOX *MorphGL::set = nullptr;

const DrawLogParameter *Param(const DrawLogEvent *e, const char *name) { return e ? e->Find(name) : nullptr; }

// ---------------------------------------------------------------------------
// Morph keys.

// One suite for the three draws: each suite process opens the window and
// builds the effect set once.
using MorphSkinnedCloneDraws = MorphGL;

TEST_F(MorphSkinnedCloneDraws, MorphSetMorphClampsKeysAndHasKeysFollowsTheInstance) {
    CObject3D *o = new CObject3D;
    o->nKeys = 10;
    o->KeyFrom = -3, o->KeyTo = 300, o->KeyBlend = 0.4f;
    w->addedObjects[0] = o;
    w->AddedVB[0] = PlainBuffer();
    w->AddedEdgeVB[0] = PlainBuffer();
    w->nbAddedObjects = 1;
    w->SetMorph(0);
    for (CVertexBuffer *b : {w->AddedVB[0], w->AddedEdgeVB[0]}) {
        EXPECT_EQ(b->morphKeyA, 0);
        EXPECT_EQ(b->morphKeyB, 9);
        EXPECT_FLOAT_EQ(b->morphFactor, 0.4f);
    }
    // An instance without keys of its own reports its owner's.
    CObject3D *i = new CObject3D;
    i->Shared = 0;
    w->addedObjects[1] = i;
    w->nbAddedObjects = 2;
    EXPECT_EQ(w->HasKeys(1), 10);
    i->Shared = -1;
    EXPECT_EQ(w->HasKeys(1), 0);
    EXPECT_EQ(w->HasKeys(-1), 0);
}

TEST_F(MorphSkinnedCloneDraws, MorphKeysOutsideTheObjectKeepTheBuffersKeysAndStillDraw) {
    CObject3D *o = WorldMorph(0, 1, {0, 1, 2});
    CVertexBuffer *vb = w->WorldBuffers[0], *edge = PlainBuffer();
    vb->morphKeyA = 1, vb->morphKeyB = 0, vb->morphFactor = 0.3f;
    edge->morphKeyA = 2, edge->morphKeyB = 2, edge->morphFactor = 0.9f;
    w->LightPass = 0;
    w->EFFECT_SCRIPT_MORPH = w->EFFECT_SCRIPT_MORPH_PLAIN_BASIC;
    Trace();
    EXPECT_EQ(w->DrawKeyMorph(-1, 0, -1, o->Coo, 0, 3, 0.5f, 0, vb, edge, o, w), 0);
    EXPECT_EQ(vb->morphKeyA, 1);
    EXPECT_EQ(vb->morphKeyB, 0);
    EXPECT_FLOAT_EQ(vb->morphFactor, 0.3f);
    EXPECT_EQ(edge->morphKeyA, 2);
    ASSERT_EQ(log.Draws().size(), 1u);
    EXPECT_FLOAT_EQ(Param(log.Draws()[0], "Interpolant")->v[0], 0.3f);
    // Keys of the object go to both buffers.
    EXPECT_EQ(w->DrawKeyMorph(-1, 0, -1, o->Coo, 2, 1, 0.25f, 0, vb, edge, o, w), 0);
    for (CVertexBuffer *b : {vb, edge}) {
        EXPECT_EQ(b->morphKeyA, 2);
        EXPECT_EQ(b->morphKeyB, 1);
        EXPECT_FLOAT_EQ(b->morphFactor, 0.25f);
    }
    // No buffer, no draw.
    Trace();
    EXPECT_EQ(w->DrawKeyMorph(-1, 0, -1, o->Coo, 0, 1, 0.5f, 0, nullptr, edge, o, w), 0);
    EXPECT_TRUE(log.Draws().empty());
}

// The light draws of each pass and their "value_coef".
TEST_F(MorphSkinnedCloneDraws, MorphLightsAndCoefficientsByPass) {
    Lights({2, 3, 4});
    w->DayLightVector = MakeVector(0, 2, 0);
    w->AmbientSecond.Init(0.25f, 0.5f, 0.75f);
    w->Ambient.Init(0.1f, 0.2f, 0.3f);
    CObject3D *o = WorldMorph(1, 1, {0, 1});
    Holder(0, 1, 3, 2, 4);  // sorted by distance from the origin: 2, 3, 4
    const CVector sunAt = MakeVector(0, -100, 0);
    struct Row {
        int pass, light, c, mode;
        const char *expect;  // A ambient, E + slot (S the sun slot)
    } rows[] = {
        {0, 2, 0, 0, "A"},
        {-1, 2, 0, 0, "A E2 E3 E4"},
        {-1, 2, -1, 0, "A ES"},   // first light the sun: slot S set up for it
        {1, 2, 0, 0, "E2"},
        {1, 3, 0, 0, ""},
        {1, -666, 0, 0, "ES"},
        {2, 3, 0, 0, "E3"},
        {2, 2, 0, 0, ""},        // not the second light: nothing
        {3, 4, 0, 0, "E4"},
        {3, 3, 0, 0, ""},
        {0, 3, 0, -1, "E3"},     // one light alone, whatever the pass
        {1, 2, 0, 1, "E2"},      // mode 1 without an edge buffer: a lit draw
    };
    const int S = Render.nLights;
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "pass " << r.pass << " light " << r.light << " c " << r.c << " mode "
                                        << r.mode);
        w->LightPass = r.pass;
        Trace();
        CMatrix W = Id();
        W.Translation(1, 2, 3);
        Render.LoadWorldMatrix(W);
        w->DrawKeyMorphObject(r.light, 1, r.c, o->Coo, -1, -1, 0, r.mode, w);
        RenderDrawLog = nullptr;
        EXPECT_EQ(Render.nLights, S);
        std::string s;
        for (const DrawLogEvent *e : log.Draws()) {
            if (!s.empty()) s += " ";
            ASSERT_EQ(e->buffer, w->WorldBuffers[1]);
            EXPECT_FLOAT_EQ(Param(e, "WORLD")->v[12], 1.0f);
            ASSERT_NE(Param(e, "Interpolant"), nullptr);
            if (e->effect == w->EFFECT_SCRIPT_MORPH_AMB) {
                s += "A";
                const CRGBA a = r.light == -666 ? w->Ambient : w->AmbientSecond;
                EXPECT_FLOAT_EQ(Param(e, "Ambient")->v[2], a.b);
                continue;
            }
            ASSERT_EQ(e->effect, w->EFFECT_SCRIPT_MORPH_PLAIN_BASIC);
            const DrawLogParameter *L = Param(e, "Light"), *k = Param(e, "value_coef");
            ASSERT_NE(L, nullptr);
            ASSERT_NE(k, nullptr);
            if (std::fabs(L->v[1] - sunAt.y) < 1e-3f) {
                s += "ES";
                EXPECT_FLOAT_EQ(k->v[0], 1000.0f);
                EXPECT_FLOAT_EQ(k->v[1], 992.4f);
                EXPECT_FLOAT_EQ(k->v[2], 0.277777f);
                EXPECT_FLOAT_EQ(Param(e, "Attenuation")->v[0], 10000.0f);
                continue;
            }
            const int slot = (int)std::lround(L->v[0]);
            s += "E" + std::to_string(slot);
            EXPECT_FLOAT_EQ(Param(e, "Color")->v[0], slot / 10.0f);
            EXPECT_FLOAT_EQ(Param(e, "Attenuation")->v[0], 0.5f);
            if (r.mode == -1) {
                EXPECT_FLOAT_EQ(k->v[0], 12.0f);
                EXPECT_FLOAT_EQ(k->v[1], 8.4f);
                EXPECT_FLOAT_EQ(k->v[2], 0.277777f);
            } else {
                const float range = 10.0f * slot;
                EXPECT_FLOAT_EQ(k->v[0], range);
                EXPECT_FLOAT_EQ(k->v[1], 0.7f * range);
                EXPECT_FLOAT_EQ(k->v[2], 3.3333333f / range);
            }
        }
        EXPECT_EQ(s, r.expect);
    }
}

TEST_F(MorphSkinnedCloneDraws, MorphFrontFacesAndEffectRoles) {
    CObject3D *o = WorldMorph(0, 0, {0, 1});
    struct { int kind, inverse, method, front; CVertexBuffer *WOX::*role; } rows[] = {
        {0, 0, 0, 5, &WOX::EFFECT_SCRIPT_MORPH_EMPTY_BASIC}, {1, 0, 0, 4, &WOX::EFFECT_SCRIPT_MORPH_PLAIN_BASIC},
        {0, 1, 0, 4, &WOX::EFFECT_SCRIPT_MORPH_EMPTY_BASIC}, {1, 1, 0, 5, &WOX::EFFECT_SCRIPT_MORPH_PLAIN_BASIC},
        {0, 0, 1, 5, &WOX::EFFECT_SCRIPT_MORPH_EMPTY},       {2, 0, 3, 4, &WOX::EFFECT_SCRIPT_MORPH_PLAIN},
    };
    w->EFFECT_SCRIPT_MORPH_EMPTY = w->EFFECT_SCRIPT_MORPH_EMPTY_ONE;
    w->EFFECT_SCRIPT_MORPH_PLAIN = w->EFFECT_SCRIPT_MORPH_PLAIN_FOURTY;
    w->LightPass = 0;
    for (auto &r : rows) {
        o->Env = r.kind;
        w->InverseCulling = r.inverse;
        w->ShadowsMethod = r.method;
        Render.SetParams(RS_CULL, CULL_ON);
        w->DrawKeyMorphObject(-1, 0, -1, o->Coo, -1, -1, 0, 0, w);
        EXPECT_EQ(Render.states.getState("P"), r.front == 5 ? 1 : 0) << r.kind << r.inverse;
        EXPECT_EQ(w->EFFECT_SCRIPT_MORPH, w->*(r.role));
    }
    // Script effects of the object replace the light and ambient effects.
    CVertexBuffer *one = w->EFFECT_SCRIPT_BUMPWO_A_BASIC, *amb = w->EFFECT_SCRIPT_AMBIENT;
    o->Env = 0;
    w->ShadowsMethod = 1;
    o->Effects[SHADER_CONTEXT_LIGHT_SHADOW_ONE] = one;
    o->Effects[SHADER_CONTEXT_AMBIENT] = amb;
    Lights({2});
    Holder(1, 1, 2, -1, -1);
    w->LightPass = -1;
    Trace();
    w->DrawKeyMorphObject(-1, 0, 1, o->Coo, -1, -1, 0, 0, w);
    ASSERT_EQ(log.Draws().size(), 2u);
    EXPECT_EQ(log.Draws()[0]->effect, amb);
    EXPECT_EQ(log.Draws()[1]->effect, one);
    for (auto &e : o->Effects) e = nullptr;
    // The added form: clockwise unless mirrored, the empty role.
    CObject3D *a = MorphBox(1, {0, 1});
    a->Env = 1;
    w->addedObjects[0] = a;
    w->nbAddedObjects = 1;
    w->AddedVB[0] = PlainBuffer();
    w->InverseCulling = 0;
    w->ShadowsMethod = 0;
    w->DrawKeyMorphObjectAdded(-1, 0, -1, a->Coo, -1, -1, 0, 0, w);
    EXPECT_EQ(Render.states.getState("P"), 1);
    EXPECT_EQ(w->EFFECT_SCRIPT_MORPH, w->EFFECT_SCRIPT_MORPH_EMPTY_BASIC);
    w->InverseCulling = 1;
    w->DrawKeyMorphObjectAdded(-1, 0, -1, a->Coo, -1, -1, 0, 0, w);
    EXPECT_EQ(Render.states.getState("P"), 0);
    // Objects outside the tables draw nothing.
    Trace();
    EXPECT_EQ(w->DrawKeyMorphObject(-1, 5, -1, a->Coo, -1, -1, 0, 0, w), 0);
    EXPECT_EQ(w->DrawKeyMorphObjectAdded(-1, 1, -1, a->Coo, -1, -1, 0, 0, w), 0);
    EXPECT_TRUE(log.Draws().empty());
}

// Mode 1 draws a volume only for a light of the place; mode 2 for any.
TEST_F(MorphSkinnedCloneDraws, MorphStencilVolumeForTheLightsOfThePlace) {
    Lights({2, 3, 5});
    w->DayLightVector = MakeVector(0, 0, 4);
    w->ShadowVolumeLength = 4.0f;
    CObject3D *o = WorldMorph(1, 1, {0, 1});
    CVertexBuffer *edge = PlainBuffer();
    edge->nIndices = 36;
    edge->nIndicesToDraw = 36;
    edge->nEdgeTriangles = 5;
    w->WorldEdgeVB[1] = edge;
    Holder(0, 1, 2, 3, -1);
    const int S = Render.nLights;
    struct { int mode, light, c, stored, result; float lightX; } rows[] = {
        {1, 2, 0, 0, 1, 2},     {1, 3, 0, 0, 0, 0},       {1, 3, 0, 1, 1, 3},  {1, 5, 0, 1, 0, 0},
        {1, -666, -1, 0, 1, 0}, {1, -666, 0, 1, 0, 0},    {2, 5, 0, 0, 1, 5},  {2, -666, 0, 0, 1, 0},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << " light " << r.light << " c " << r.c);
        w->UseStoredLights = r.stored;
        volumes.clear();
        Trace();
        EXPECT_EQ(w->DrawKeyMorphObject(r.light, 1, r.c, o->Coo, -1, -1, 0, r.mode, w), r.result);
        RenderDrawLog = nullptr;
        EXPECT_TRUE(log.Draws().empty());
        EXPECT_EQ(Render.nLights, S);
        ASSERT_EQ(volumes.size(), (size_t)r.result);
        if (!r.result) continue;
        EXPECT_FLOAT_EQ(volumes[0].length, o->Radius + 4.0f);
        if (r.light == -666) EXPECT_FLOAT_EQ(volumes[0].light.z, -100.0f);  // the sun, normalised vector
        else EXPECT_FLOAT_EQ(volumes[0].light.x, r.lightX);
        EXPECT_EQ(volumes[0].drawn, 36);
    }
    // Outside the cone only the side triangles are drawn; then all again.
    conicAnswer = false;
    volumes.clear();
    w->DrawKeyMorphObject(2, 1, 0, o->Coo, -1, -1, 0, 1, w);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].drawn, 15);
    EXPECT_EQ(edge->nIndicesToDraw, 36);
    w->ConeVolumes = 0;
    volumes.clear();
    w->DrawKeyMorphObject(2, 1, 0, o->Coo, -1, -1, 0, 1, w);
    EXPECT_EQ(volumes[0].drawn, 36);
    // Without the volume drawing no volume is reported.
    SceneMorphShadowVolumeHook = nullptr;
    EXPECT_EQ(w->DrawKeyMorphObject(2, 1, 0, o->Coo, -1, -1, 0, 1, w), 0);
}

// A morphing box halfway between keys 3 units left and right lands in the
// middle.
TEST_F(MorphSkinnedCloneDraws, MorphHalfwayBlendLandsBetweenTheKeys) {
    CObject3D *o = WorldMorph(0, 1, {-3, 3});
    w->AmbientSecond.Init(1, 1, 1);
    w->LightPass = 0;
    w->EFFECT_SCRIPT_MORPH = w->EFFECT_SCRIPT_MORPH_PLAIN_BASIC;
    Samplers(w->EFFECT_SCRIPT_MORPH_AMB);
    Render.SetParams(RS_CULL, CULL_FRONT_CCW);
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    for (float t : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(t);
        Render.ClearVideoAndZBuffer(0, 0, 0);
        Render.LoadWorldMatrix(Id());
        Render.SetParams(RS_STAGE0, STAGE_OFF);
        w->DrawKeyMorph(-1, 0, -1, o->Coo, 0, 1, t, 0, w->WorldBuffers[0], nullptr, o, w);
        const CVector c = Centroid(Frame());
        ASSERT_GT(c.z, 4.0f);
        const CVector want = PixelOf(MakeVector(-3 + 6 * t, 0, 0));
        EXPECT_NEAR(c.x, want.x, 1.5f);
        EXPECT_NEAR(c.y, want.y, 1.5f);
    }
}

// ---------------------------------------------------------------------------
// Skinned object trees.

struct TwoBones {
    CTree *tree;
    CNode *root, *arm;
};

// Two boxes in one mesh: the first (8 vertices, at x = -2) bound to bone
// 0, the second (at x = +3) to bone 1, whose pivot is at x = 1.
TwoBones SkinnedObject(WOX *w, int n, bool buffers) {
    CObject3D a, b;
    a.Cube(1, 1, 1);
    b.Cube(1, 1, 1);
    CObject3D *o = new CObject3D;
    o->Init(a.nVertices + b.nVertices, a.nFaces + b.nFaces);
    for (int i = 0; i < a.nVertices; i++) {
        o->Vertices[i] = a.Vertices[i];
        o->Vertices[i].Stok = a.Vertices[i].Stok + MakeVector(-2, 0, 0);
    }
    for (int i = 0; i < b.nVertices; i++) {
        o->Vertices[a.nVertices + i] = b.Vertices[i];
        o->Vertices[a.nVertices + i].Stok = b.Vertices[i].Stok + MakeVector(3, 0, 0);
    }
    for (int f = 0; f < a.nFaces; f++) o->Faces[f] = a.Faces[f];
    for (int f = 0; f < b.nFaces; f++) {
        o->Faces[a.nFaces + f] = b.Faces[f];
        o->Faces[a.nFaces + f].i0 += a.nVertices;
        o->Faces[a.nFaces + f].i1 += a.nVertices;
        o->Faces[a.nFaces + f].i2 += a.nVertices;
    }
    o->SetFaces();
    o->CalculateNormals(-1);
    for (int i = 0; i < o->nVertices; i++) {
        CVertex &v = o->Vertices[i];
        v.Bones[0] = v.Bones[1] = i < a.nVertices ? 0 : 1;
        v.Bones[2] = v.Bones[3] = 0;
        v.Weights[0] = 1, v.Weights[1] = v.Weights[2] = v.Weights[3] = 0;
    }
    o->Env = 1;
    o->Radius = 5;
    a.Free();
    b.Free();
    w->objects[n] = o;
    if (w->nbObjects <= n) w->nbObjects = n + 1;
    if (buffers)
        w->WorldBuffers[n] = Render.CreateMultiGroupFrom(o, VB_POSITIONS | VB_NORMALS | VB_TEXCOO0 | VB_SKINNING);
    CTree *t = new CTree;
    t->Root = new CNode(nullptr, 0);
    CNode *arm = new CNode(t->Root, 1);
    arm->SetPivot(1, 0, 0);
    t->Root->Add(arm);
    t->AllocMatrices(2);
    t->Active = 1;
    w->skeletons[n] = t;
    return {t, t->Root, arm};
}

// The shadow-map twins of a skinned object, caster and receiver, draw with
// their own front faces, then leave the scene's, by `InverseCulling`, for
// the receivers and casters drawn after them.
TEST_F(MorphSkinnedCloneDraws, SkinnedShadowTwinsLeaveTheScenesFrontFaces) {
    SkinnedObject(w, 0, true);
    struct Row {
        bool caster;
        int inverse;
    };
    const Row rows[] = {{true, 0}, {true, 1}, {false, 0}, {false, 1}};
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << (r.caster ? "caster" : "receiver") << " inverse " << r.inverse);
        w->InverseCulling = r.inverse;
        Render.SetParams(RS_CULL, CULL_ON);
        const int drawn = r.caster ? w->WorldObjectTreeDrawingShadowMapping(-1, 0, -1, MakeVector(0, 0, 0), 0, w)
                                   : w->WorldObjectTreeDrawingShadowMappingStencil(-1, 0, -1, MakeVector(0, 0, 0), 0, w);
        EXPECT_EQ(drawn, 1);
        EXPECT_EQ(Render.states.getState("P"), r.inverse ? 0 : 1) << "clockwise front faces unless inverted";
    }
    w->InverseCulling = 0;
}

TEST_F(MorphSkinnedCloneDraws, SkinnedFarInactiveAndMissingTreesDrawNothing) {
    TwoBones b = SkinnedObject(w, 0, true);
    Lights({2});
    w->LightPass = 0;
    w->EFFECT_SCRIPT_BUMP2 = w->EFFECT_SCRIPT_BUMP2_BASIC;
    w->ZFar = 100;
    Trace();
    // Beyond the far distance: neither drawn nor shadowed.
    // (The eye is at z = -10.)
    EXPECT_EQ(w->WorldObjectTreeDrawing(-1, 0, -1, MakeVector(0, 0, 91), 0, 0, w), 0);
    EXPECT_EQ(w->WorldObjectTreeDrawing(2, 0, -1, MakeVector(0, 0, 91), 2, 0, w), 0);
    EXPECT_TRUE(log.Draws().empty());
    EXPECT_TRUE(volumes.empty());
    // Within it: drawn, and a volume in mode 2.
    EXPECT_EQ(w->WorldObjectTreeDrawing(-1, 0, -1, MakeVector(0, 0, 89), 0, 0, w), 0);
    EXPECT_EQ(log.Draws().size(), 1u);
    EXPECT_EQ(w->WorldObjectTreeDrawing(2, 0, -1, MakeVector(0, 0, 89), 2, 0, w), 1);
    EXPECT_EQ(volumes.size(), 1u);
    // An inactive tree draws nothing whatever the mode.
    b.tree->Active = 0;
    Trace();
    volumes.clear();
    for (int mode : {-1, 0, 1, 2}) EXPECT_EQ(w->WorldObjectTreeDrawing(2, 0, -1, MakeVector(0, 0, 0), mode, 0, w), 0);
    EXPECT_TRUE(log.Draws().empty());
    EXPECT_TRUE(volumes.empty());
    // No buffer: "Camera" and "Factor" are set, nothing is drawn.
    b.tree->Active = 1;
    w->objects[0]->SkeletonFactor = 51;
    FreeVB(w->WorldBuffers[0]);
    w->WorldBuffers[0] = nullptr;
    EXPECT_EQ(w->WorldObjectTreeDrawing(-1, 0, -1, MakeVector(0, 0, 0), 0, 0, w), 0);
    EXPECT_TRUE(log.Draws().empty());
    EXPECT_NEAR(w->EFFECT_SCRIPT_BUMP2_BASIC->findParameter("Factor")->vector[0], 0.2f, 1e-6);
}

// One light alone (mode -1): one draw with the light's place, colour,
// inverse attenuation and the range coefficients (range, 0.7 range,
// 3.3333333 / range); a negative attenuation or range gives its inverse,
// and 0 gives 0.
TEST_F(MorphSkinnedCloneDraws, SkinnedOneLightAloneTakesItsRange) {
    struct Row {
        float attenuation, range, inverse, rangeInverse;
    };
    const Row rows[] = {
        {2.0f, 20.0f, 0.5f, 3.3333333f / 20.0f},
        {-4.0f, -10.0f, -0.25f, -3.3333333f / 10.0f},
        {0.0f, 0.0f, 0.0f, 0.0f},
    };
    SkinnedObject(w, 0, true);
    Lights({2});
    w->LightPass = 0;
    w->EFFECT_SCRIPT_BUMP2 = w->EFFECT_SCRIPT_BUMP2_BASIC;
    w->ZFar = 100;
    CVertexBuffer *E = w->EFFECT_SCRIPT_BUMP2_BASIC;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.attenuation);
        Render.SetLightPoint(2, MakeVector(2, 0, 0), 0.2f, 0, 0, r.attenuation, r.range);
        Trace();
        w->WorldObjectTreeDrawing(2, 0, -1, MakeVector(0, 0, 0), -1, 0, w);
        EXPECT_EQ(log.Draws().size(), 1u);
        ASSERT_NE(E->findParameter("value_coef"), nullptr);
        const float *coef = E->findParameter("value_coef")->vector;
        EXPECT_FLOAT_EQ(coef[0], r.range);
        EXPECT_FLOAT_EQ(coef[1], 0.7f * r.range);
        EXPECT_FLOAT_EQ(coef[2], r.rangeInverse);
        EXPECT_FLOAT_EQ(E->findParameter("Light")->vector[0], 2.0f);
        EXPECT_FLOAT_EQ(E->findParameter("Attenuation")->vector[0], r.inverse);
    }
    // No such light slot: nothing drawn.
    Trace();
    w->WorldObjectTreeDrawing(-5, 0, -1, MakeVector(0, 0, 0), -1, 0, w);
    EXPECT_TRUE(log.Draws().empty());
}

TEST_F(MorphSkinnedCloneDraws, SkinnedPaletteKeptOrRebuiltAndSunInTheFirstPass) {
    TwoBones b = SkinnedObject(w, 0, true);
    w->EFFECT_SCRIPT_BUMP2 = w->EFFECT_SCRIPT_BUMP2_BASIC;
    CMatrix W = Id();
    W.Translation(0, 0, 5);
    // keepPalette 1: the matrices go as stored.
    CMatrix stored = Id();
    stored.m[13] = 7;
    b.tree->Palette[1] = stored;
    Render.LoadWorldMatrix(W);
    w->LightPass = 0;
    Trace();
    w->WorldObjectTreeDrawing(-1, 0, -1, MakeVector(0, 0, 5), 0, 1, w);
    ASSERT_EQ(log.Draws().size(), 1u);
    EXPECT_EQ(log.Draws()[0]->effect, w->EFFECT_SCRIPT_BUMP2_AMB);
    EXPECT_FLOAT_EQ(w->EFFECT_SCRIPT_BUMP2_AMB->findParameter("PALETTE")->array[1][13], 7.0f);
    EXPECT_FLOAT_EQ(Param(log.Draws()[0], "WORLD")->v[14], 5.0f);
    // keepPalette 0: rebuilt from the bones and placed by the world matrix;
    // "WORLD" is the world matrix all the same.
    Trace();
    w->WorldObjectTreeDrawing(-1, 0, -1, MakeVector(0, 0, 5), 0, 0, w);
    EXPECT_FLOAT_EQ(w->EFFECT_SCRIPT_BUMP2_AMB->findParameter("PALETTE")->array[1][13], 0.0f);
    EXPECT_FLOAT_EQ(w->EFFECT_SCRIPT_BUMP2_AMB->findParameter("PALETTE")->array[1][14], 5.0f);
    EXPECT_FLOAT_EQ(Param(log.Draws()[0], "WORLD")->v[14], 5.0f);
    // A tree driven by a ragdoll (link 0 or more, or deleted): its palette,
    // which the bodies put in the world, is kept as stored, and "WORLD" is
    // the world matrix.
    for (int link : {0, 12, DEFORMABLE_DELETED_LINK}) {
        SCOPED_TRACE(link);
        b.tree->Link = link;
        b.tree->Palette[1] = stored;
        Trace();
        w->WorldObjectTreeDrawing(-1, 0, -1, MakeVector(0, 0, 5), 0, 0, w);
        ASSERT_EQ(log.Draws().size(), 1u);
        EXPECT_FLOAT_EQ(w->EFFECT_SCRIPT_BUMP2_AMB->findParameter("PALETTE")->array[1][13], 7.0f);
        EXPECT_FLOAT_EQ(w->EFFECT_SCRIPT_BUMP2_AMB->findParameter("PALETTE")->array[1][14], 0.0f);
        EXPECT_FLOAT_EQ(Param(log.Draws()[0], "WORLD")->v[14], 5.0f);
    }
    b.tree->Link = -1;
    // Pass 1 on an exterior place (no holder): the sun from slot S when
    // light and first light are the sun; light 3 as first light draws nothing.
    Lights({3});
    w->DayLightVector = MakeVector(0, 3, 0);
    const int S = Render.nLights;
    w->LightPass = 1;
    Trace();
    w->WorldObjectTreeDrawing(-666, 0, -1, MakeVector(0, 0, 0), 0, 0, w);
    ASSERT_EQ(log.Draws().size(), 1u);
    EXPECT_FLOAT_EQ(Param(log.Draws()[0], "Light")->v[1], -100.0f);
    EXPECT_FLOAT_EQ(Param(log.Draws()[0], "value_coef")->v[0], 1000.0f);
    EXPECT_EQ(Render.nLights, S);
    Holder(1, 2, 3, -1, -1);
    Trace();
    w->WorldObjectTreeDrawing(3, 0, 1, MakeVector(0, 0, 0), 0, 0, w);
    EXPECT_TRUE(log.Draws().empty());
    // An interior place lights light 3 with its range coefficients.
    w->objects[1]->Env = 1;
    Trace();
    w->WorldObjectTreeDrawing(3, 0, 1, MakeVector(0, 0, 0), 0, 0, w);
    ASSERT_EQ(log.Draws().size(), 1u);
    EXPECT_FLOAT_EQ(Param(log.Draws()[0], "value_coef")->v[0], 30.0f);
}

// Turning the second bone by 90 degrees about z moves only its box.
TEST_F(MorphSkinnedCloneDraws, SkinnedTurningTheSecondBoneMovesOnlyItsVertices) {
    TwoBones b = SkinnedObject(w, 0, true);
    w->EFFECT_SCRIPT_BUMP2 = w->EFFECT_SCRIPT_BUMP2_BASIC;
    w->LightPass = 0;
    w->Ambient.Init(1, 1, 1);
    Samplers(w->EFFECT_SCRIPT_BUMP2_AMB);
    auto draw = [&]() {
        Render.ClearVideoAndZBuffer(0, 0, 0);
        Render.LoadWorldMatrix(Id());
        Render.SetParams(RS_STAGE0, STAGE_OFF);
        w->WorldObjectTreeDrawing(-1, 0, -1, MakeVector(0, 0, 0), 0, 0, w);
        Render.SetParams(RS_CULL, CULL_FRONT_CW);
        return Frame();
    };
    auto lit = [&](const std::vector<unsigned char> &px, CVector p) {
        const CVector s = PixelOf(p);
        const int x = (int)s.x, y = (int)s.y;
        return x >= 0 && x < WX && y >= 0 && y < WY && px[4 * (y * WX + x)] > 100;
    };
    std::vector<unsigned char> rest = draw();
    EXPECT_TRUE(lit(rest, MakeVector(-2, 0, 0)));
    EXPECT_TRUE(lit(rest, MakeVector(3, 0, 0)));
    EXPECT_FALSE(lit(rest, MakeVector(1, 2, 0)));
    EXPECT_FALSE(lit(rest, MakeVector(1, -2, 0)));
    b.arm->Angles.Init(0, 0, 90);
    std::vector<unsigned char> turned = draw();
    EXPECT_TRUE(lit(turned, MakeVector(-2, 0, 0)));
    EXPECT_FALSE(lit(turned, MakeVector(3, 0, 0)));
    EXPECT_TRUE(lit(turned, MakeVector(1, 2, 0)) || lit(turned, MakeVector(1, -2, 0)));
}

// ---------------------------------------------------------------------------
// Clones.

TEST_F(MorphSkinnedCloneDraws, CloneResetGivesTheDefaults) {
    CloneRecord &c = w->Clones[17];
    c.Object = 3, c.Scale.Init(2, 2, 2), c.Shadow = 0, c.DrawEnviro = 0, c.OwnPalette = 1;
    c.Shader = 4, c.ShadowedShader = 5, c.Position.Init(1, 2, 3), c.Rotation.Init(4, 5, 6);
    c.Palette = new CMatrix[3];
    w->nClones = 18;
    w->resetClones();
    EXPECT_EQ(w->nClones, 0);
    for (const CloneRecord &r : w->Clones) {
        ASSERT_EQ(r.Object, -1);
        ASSERT_EQ(r.Scale.y, 1.0f);
        ASSERT_EQ(r.Shadow, 1);
        ASSERT_EQ(r.DrawEnviro, 1);
        ASSERT_EQ(r.OwnPalette, 0);
        ASSERT_EQ(r.Shader, -1);
        ASSERT_EQ(r.ShadowedShader, -1);
        ASSERT_EQ(r.Palette, nullptr);
        ASSERT_EQ(r.Position.x, 0.0f);
        ASSERT_EQ(r.Rotation.z, 0.0f);
    }
}

// An added box that clones draw.
CObject3D *AddedBox(WOX *w, int n, float s, bool buffer) {
    CObject3D *o = new CObject3D;
    o->Cube(s, s, s);
    o->CalculateNormals(-1);
    o->Radius = s;
    o->Env = 1;
    o->Attribut = 1;
    o->ContainingWorld = -1;
    for (int k = 0; k < 3; k++) o->AddedLights[k] = -1;
    w->addedObjects[n] = o;
    if (w->nbAddedObjects <= n) w->nbAddedObjects = n + 1;
    if (buffer) w->AddedVB[n] = Render.CreateMultiGroupFrom(o, 0x8D);
    return o;
}

TEST_F(MorphSkinnedCloneDraws, CloneMatrixChainAndVisibility) {
    AddedBox(w, 0, 1, true);
    CloneRecord &c = w->Clones[1];
    c.Object = 0, c.CloneKind = 2;
    c.Scale.Init(2, 1, 1);
    c.Rotation.Init(0, 90, 0);
    c.Position.Init(1, 0, 0);
    w->SceneRotation.Init(0, 0, 90);
    w->ScenePosition.Init(0, 0, 2);
    w->SceneMatrix.Id();
    w->SceneMatrix.Translation(0, 0, 3);
    w->nClones = 2;
    Trace();
    w->ClonesDrawing(w);
    RenderDrawLog = nullptr;
    // By hand, for the row vector (1, 0, 0, 1): scale (2, 0, 0); turn 90
    // about y (0, 0, -2); move (1, 0, -2); turn 90 about z (0, 1, -2); move
    // (0, 1, 0); times the scene matrix (0, 1, 3).
    auto apply = [](const CMatrix &m, CVector p) {
        return MakeVector(p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12],
                          p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
                          p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]);
    };
    CMatrix ry = Id(), rz = Id();
    ry.RotationDegre(0, 90, 0);
    rz.RotationDegre(0, 0, 90);
    const CVector y1 = apply(ry, MakeVector(2, 0, 0)), z1 = apply(rz, y1 + MakeVector(1, 0, 0));
    const CVector want = z1 + MakeVector(0, 0, 5);
    const CVector got = apply(c.Matrix, MakeVector(1, 0, 0));
    EXPECT_NEAR(got.x, want.x, 1e-5);
    EXPECT_NEAR(got.y, want.y, 1e-5);
    EXPECT_NEAR(got.z, want.z, 1e-5);
    EXPECT_NEAR(std::fabs(want.y) + std::fabs(want.x), 1.0f, 1e-5);  // the turns are real turns
    // The centre (0, 0, 5 after the chain of the origin) is in view.
    EXPECT_EQ(c.Visible, 1);
    EXPECT_FALSE(log.Draws().empty());
    EXPECT_EQ(log.Draws()[0]->buffer, w->AddedVB[0]);
    // Record 0 (Object -1) below nClones is skipped.
    EXPECT_EQ(w->Clones[0].Visible, 0);
    for (const DrawLogEvent *e : log.Draws()) EXPECT_EQ(e->buffer, w->AddedVB[0]);
}

TEST_F(MorphSkinnedCloneDraws, CloneOffScreenSkippedAndMissingSourcesDrawNothing) {
    AddedBox(w, 0, 1, true);
    Holder(0, 1, -1, -1, -1);  // a world object without tree
    Lights({1});
    w->UseStoredLights = 1;
    // Behind the camera (eye at z -10 looking at +z).
    for (int i = 0; i < 4; i++) {
        CloneRecord &c = w->Clones[i];
        c.Object = 0, c.CloneKind = 2;
        c.Position.Init((float)i, 0, -40);
        c.Visible = 1;
    }
    w->nClones = 4;
    Trace();
    w->ClonesDrawing(w);
    for (int i = 0; i < 4; i++) EXPECT_EQ(w->Clones[i].Visible, 0);
    w->ClonesDrawingSelfShadows(1, true, w);
    w->ClonesDrawingSingleLight(1, 1000, w);
    EXPECT_FALSE(w->ClonesStencilBufferShadowing(1, w));
    EXPECT_FALSE(w->ClonesStencilBufferShadowingSingleLight(1, 1000, w));
    EXPECT_TRUE(log.Draws().empty());
    EXPECT_TRUE(volumes.empty());
    // In view, but: a kind-0 clone of a world object without tree, clones
    // of objects past their tables, and a shader number past the 64 script
    // shader slots.
    for (int i = 0; i < 4; i++) w->Clones[i].Position.Init(0, 0, 0);
    w->Clones[0].CloneKind = 0, w->Clones[0].Object = 0;
    w->Clones[1].CloneKind = 2, w->Clones[1].Object = 5;
    w->Clones[2].CloneKind = 1, w->Clones[2].Object = 3;
    w->Clones[3].CloneKind = 2, w->Clones[3].Object = 0, w->Clones[3].Shader = 70;
    Trace();
    w->ClonesDrawing(w);
    EXPECT_EQ(w->Clones[0].Visible, 1);
    EXPECT_EQ(w->Clones[1].Visible, 0);
    w->ClonesDrawingSelfShadows(-666, false, w);
    w->ClonesDrawingSingleLight(1, 1000, w);
    w->ClonesStencilBufferShadowingSingleLight(1, 1000, w);
    EXPECT_TRUE(log.Draws().empty());
    // The kind-2 clone with Shadow 1 gives a volume in the dynamic-light
    // form; the others none.
    EXPECT_EQ(volumes.size(), 1u);
    // The stencil pass answers false when nothing was drawn.
    volumes.clear();
    w->Clones[3].Shadow = 0;
    EXPECT_FALSE(w->ClonesStencilBufferShadowing(1, w));
    w->Clones[3].Shadow = 1;
    EXPECT_FALSE(w->ClonesStencilBufferShadowing(1, w));  // not a light of its place
    w->addedObjects[0]->AddedLights[0] = 1;
    EXPECT_TRUE(w->ClonesStencilBufferShadowing(1, w));  // the first light of its place
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes.back().slot, 1);
    // Switched off, the passes do nothing.
    w->ClonesActive = 0;
    EXPECT_FALSE(w->ClonesStencilBufferShadowing(1, w));
}

// An added-object clone with a script shader number whose slot is empty
// draws its source's buffer with the buffer's own effect. The clone volumes
// of the scene lights leave DrawEachEnviro as the last visible clone set
// it; those of a dynamic light give it back.
TEST_F(MorphSkinnedCloneDraws, CloneShaderSlotAndEnviroFlagOfTheVolumes) {
    AddedBox(w, 0, 1, true);
    Lights({1});
    w->UseStoredLights = 1;
    w->addedObjects[0]->AddedLights[0] = 1;
    CloneRecord &c = w->Clones[0];
    c.Object = 0, c.CloneKind = 2, c.Shader = 7;
    c.DrawEnviro = 0;
    w->nClones = 1;
    ASSERT_EQ(w->ScriptShaders[7], nullptr);
    Trace();
    w->ClonesDrawing(w);
    ASSERT_EQ(c.Visible, 1);
    ASSERT_EQ(log.Draws().size(), 1u);
    EXPECT_EQ(log.Draws()[0]->buffer, w->AddedVB[0]);
    EXPECT_EQ(log.Draws()[0]->effect, nullptr);
    w->DrawEachEnviro = 1;
    EXPECT_TRUE(w->ClonesStencilBufferShadowing(1, w));
    EXPECT_EQ(w->DrawEachEnviro, 0);
    w->DrawEachEnviro = 1;
    EXPECT_TRUE(w->ClonesStencilBufferShadowingSingleLight(1, 1000, w));
    EXPECT_EQ(w->DrawEachEnviro, 1);
}

// The clone sun for added objects uses the daylight vector as stored.
TEST_F(MorphSkinnedCloneDraws, CloneExteriorTakesTheSunFromTheStoredVector) {
    CObject3D *o = AddedBox(w, 0, 1, true);
    o->Attribut = 2;  // exterior
    Holder(0, 1, -666, -666, -1);
    w->objects[0]->Box[0] = -100, w->objects[0]->Box[1] = 100;  // holds the clone
    w->DayLightVector = MakeVector(0, 0.5f, 0);
    CloneRecord &c = w->Clones[0];
    c.Object = 0, c.CloneKind = 2;
    w->nClones = 1;
    const int S = Render.nLights;
    Trace();
    w->ClonesDrawing(w);
    ASSERT_EQ(c.Visible, 1);
    if (c.ContainingWorldObject == 0) {
        // A plain holder whose first two lights are the sun: the sun is set
        // up, the clone not sunlit.
        EXPECT_FLOAT_EQ(Render.lights[S].position.y, -50.0f);
        EXPECT_FLOAT_EQ(Render.lights[S].range, 50.0f);
    }
    // Without a holder, an exterior clone is sunlit when the sun reaches it.
    delete w->objects[0];
    w->objects[0] = nullptr;
    w->nbObjects = 0;
    Render.lights[S].position = MakeVector(0, 0, 0);
    w->ClonesDrawing(w);
    EXPECT_EQ(c.ContainingWorldObject, -1);
    EXPECT_FLOAT_EQ(Render.lights[S].position.y, -50.0f);  // 100 x 0.5, not normalised
    EXPECT_FLOAT_EQ(Render.lights[S].attenuation, 0.1f);
    EXPECT_EQ(Render.nLights, S);
}

// A clone of an added box shows the box at the clone's own place.
TEST_F(MorphSkinnedCloneDraws, CloneShowsItsSourceAtItsOwnPlace) {
    AddedBox(w, 0, 1, true);
    w->AmbientSecond.Init(1, 1, 1);
    w->LightPass = 0;
    Samplers(w->EFFECT_SCRIPT_AMBIENT);
    // What the pass's effect set-up gives the ambient effect.
    w->EFFECT_SCRIPT_AMBIENT->setMatrixViewProj("VIEWPROJ");
    w->EFFECT_SCRIPT_AMBIENT->setMatrix("REFLEC", Id());
    CloneRecord &c = w->Clones[0];
    c.Object = 0, c.CloneKind = 2;
    w->nClones = 1;
    for (float x : {-3.0f, 2.5f}) {
        SCOPED_TRACE(x);
        c.Position.Init(x, 1, 0);
        w->resetContexts(-555);
        Render.ClearVideoAndZBuffer(0, 0, 0);
        Render.SetParams(RS_STAGE0, STAGE_OFF);
        w->ClonesDrawing(w);
        Render.SetParams(RS_CULL, CULL_FRONT_CW);
        const CVector got = Centroid(Frame());
        ASSERT_EQ(c.Visible, 1);
        ASSERT_GT(got.z, 4.0f);
        const CVector want = PixelOf(MakeVector(x, 1, 0));
        EXPECT_NEAR(got.x, want.x, 1.5f);
        EXPECT_NEAR(got.y, want.y, 1.5f);
    }
}

}  // namespace
