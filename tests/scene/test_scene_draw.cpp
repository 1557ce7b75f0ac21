// The scene draw entry, the added-object draws and the scene settings on a
// real OpenGL context (SDL's offscreen driver on Mesa): what each draw asks
// of the renderer, read back from the renderer's trace as tables, and
// pixels of lit objects and of random boxes read back from the window.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/draw_log.h"
#include "render/vertex_buffer.h"
#include "scene/effect_set.h"
#include "scene/scene_file.h"
#include "scene/scene_passes.h"
#include "scene/secondary_scene.h"
#include "scene/skeleton.h"
#include "scene/vegetal.h"
#include "scene/wox.h"
#include "tests/render/gl_test_window.h"
#include "tests/scene/scene_fixtures.h"
#include "tests/scene/shadow_scene_fixtures.h"

namespace {

// The window, the renderer and one full built-in effect set (method 3),
// made once for each suite; every test draws with a scene of its own whose
// slots share the set's effects.
struct DrawGL : ::testing::Test {
    static bool ready;
    static WOX *set;
    std::unique_ptr<WOX, ResetScene> scene;
    WOX *w = nullptr;
    DrawLog log;

    static void SetUpTestSuite() {
        ready = OpenTestWindow(64, 64) && Render.InitVideoWindowed(WX, WY, 32) == 1;
        if (!ready) return;
        set = new WOX();
        set->API = &Render;
        set->ShadowsMethod = 3;
        set->shaders_init();
        Render.SetParams(RS_BUMP_OFFSET, 224);  // bump maps at texture + 224, as the scene's start-up sets
        WhiteTextures();
    }
    static void TearDownTestSuite() { CloseShadowEffectWindow(set); }
    // Texture 0 white, its bump map (texture 224) flat.
    static void WhiteTextures() {
        std::vector<unsigned char> white(4 * 16, 255), flat(4 * 16, 255);
        for (int i = 0; i < 16; i++) flat[4 * i] = flat[4 * i + 1] = 128;
        Render.CreateTexture(0, 4, 4, (char *)white.data(), 4, 4, 1);
        Render.CreateTexture(224, 4, 4, (char *)flat.data(), 4, 4, 1);
    }
    void SetUp() override {
        ASSERT_TRUE(ready);
        scene = OwnedScene();
        w = scene.get();
        w->API = &Render;
        w->ShadowsMethod = 3;
        MOVWOXSHADERS(w, set);
        w->RegisterShaders();
        w->UseStoredLights = 1;
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        Render.textureTranslate = 0;
        Render.nLights = 0;
        Render.focal = 40.0f;  // a field of view of about 77 degrees
        CMatrix id;
        id.Id();
        Render.LoadWorldMatrix(id);
        Render.LoadReflectionMatrix(id);
    }
    void TearDown() override {
        RenderDrawLog = nullptr;
        SceneDrawEnviroHook = nullptr;
        Render.nLights = 0;
        Render.textureTranslate = 0;
        Render.SetEffect(nullptr);
        Render.SetEffectContext(nullptr);
        // The effects belong to the set's scene.
        w->RestoreShaders();
#define EMPTY_SLOT(name) w->name = nullptr;
        WOX_BUILTIN_EFFECT_SLOTS(EMPTY_SLOT)
        WOX_ROLE_EFFECT_SLOTS(EMPTY_SLOT)
        WOX_SPOT_VARIANT_EFFECT_SLOTS(EMPTY_SLOT)
#undef EMPTY_SLOT
        for (auto &r : w->EffectRegistry) r = nullptr;
        scene.reset();
    }
    // Records what the draws ask; with drawToo false nothing reaches
    // OpenGL (the tables read only the trace).
    void Trace(bool drawToo = false) {
        log.Clear();
        log.recordOnly = !drawToo;
        RenderDrawLog = &log;
    }
    // Frees the added objects and buffers a test made.
    void ClearAdded() {
        for (int i = 0; i < w->nbAddedObjects; i++) {
            if (w->addedObjects[i] && w->addedObjects[i]->Shared >= 0) w->AddedVB[i] = nullptr;  // the owner's
            FreeVB(w->AddedVB[i]);
            w->AddedVB[i] = nullptr;
            if (w->addedObjects[i]) {
                w->addedObjects[i]->Free();
                delete w->addedObjects[i];
                w->addedObjects[i] = nullptr;
            }
        }
        w->nbAddedObjects = 0;
    }

    // Added object n: a cube of side s at position p, its buffer with
    // positions, texture coordinates and normals.
    CObject3D *Added(int n, CVector p, float s = 2.0f) {
        CObject3D *o = new CObject3D;
        o->Cube(s, s, s);
        o->Coo = p;
        o->World.Id();
        o->World.Translation(p);
        o->MatrixMode = 512;
        o->OptimalRadius = MakeVector(0, 0, 0);
        o->OptimalRadiusValue = s;
        o->ContainingWorld = -1;
        o->Env = 1;
        o->Attribut = 1;
        for (int k = 0; k < 3; k++) o->AddedLights[k] = k + 1;
        w->addedObjects[n] = o;
        w->AddedVB[n] = Render.CreateMultiGroupFrom(o, 0x8D);
        if (w->nbAddedObjects <= n) w->nbAddedObjects = n + 1;
        return o;
    }
    // Makes added object o an instance of added object owner: it shows the
    // owner's mesh through the owner's buffer.
    void Instance(CObject3D *o, int owner) {
        for (int i = 0; i < w->nbAddedObjects; i++)
            if (w->addedObjects[i] == o) {
                FreeVB(w->AddedVB[i]);
                w->AddedVB[i] = w->AddedVB[owner];
            }
        o->Shared = owner;
    }
    CObject3D *World(int n, int kind, int l0, int l1, int l2) {
        CObject3D *o = new CObject3D;
        o->Env = kind;
        o->Lights[0] = l0, o->Lights[1] = l1, o->Lights[2] = l2;
        w->objects[n] = o;
        if (w->nbObjects <= n) w->nbObjects = n + 1;
        return o;
    }
    // Light slot k at (k, 0, 0) of colour (k / 10, 0, 0).
    static void Lights(std::initializer_list<int> slots) {
        for (int k : slots) {
            Render.SetLightPoint(k, MakeVector((float)k, 0, 0), k / 10.0f, 0, 0, 2.0f, 100.0f);
            if (Render.nLights <= k) Render.nLights = k + 1;
        }
    }
    // The white texture and the flat bump map on the samplers of the
    // ambient and light effects (the scene's draw-pass callbacks choose
    // them per texture group when they are in place).
    void PlainSamplers() {
        for (CVertexBuffer *e : {w->EFFECT_SCRIPT_AMBIENT, w->EFFECT_SCRIPT_BUMPWO_A_BASIC}) {
            e->setTexture("Tex", 0);
            e->setTexture("Bump", 224);
        }
    }
    static CMatrix Id() {
        CMatrix m;
        m.Id();
        return m;
    }
    // A short name of each draw of the trace: the effect's role, then the
    // light it drew ("Light" x, or "COLOR" red x 10 of the environment
    // effects); "G" for a draw with the buffer's own effect.
    std::string Signature() const {
        std::string s;
        for (const DrawLogEvent *e : log.Draws()) {
            if (!s.empty()) s += " ";
            s += Name(e->effect);
            if (const DrawLogParameter *p = e->Find("Light"))
                if (Name(e->effect)[0] == 'E') s += std::to_string((int)std::lround(p->v[0]));
            if (const DrawLogParameter *p = e->Find("COLOR"))
                if (Name(e->effect)[0] == 'V' && Name(e->effect) != std::string("VA"))
                    s += std::to_string((int)std::lround(p->v[0] * 10));
        }
        return s;
    }
    const char *Name(const CVertexBuffer *e) const {
        if (!e) return "G";
        struct { CVertexBuffer *WOX::*slot; const char *name; } names[] = {
            {&WOX::EFFECT_SCRIPT_AMBIENT, "A"},
            {&WOX::EFFECT_SCRIPT_AMBIENT_MORPH, "AM"},
            {&WOX::EFFECT_SCRIPT_BUMPWO_A_BASIC, "E"},
            {&WOX::EFFECT_SCRIPT_BUMPWO_A_MORPH_BASIC, "EM"},
            {&WOX::EFFECT_SCRIPT_BUMPWO_BASIC, "ES"},
            {&WOX::EFFECT_SCRIPT_BUMP_ENVMAP_AMB, "VA"},
            {&WOX::EFFECT_SCRIPT_BUMP_ENVMAP_BASIC, "VB"},
            {&WOX::EFFECT_SCRIPT_BUMP_ENVMAP_FOURTY, "VR"},
            {&WOX::EFFECT_SCRIPT_BUMPWO_D_AMB, "LA"},
            {&WOX::EFFECT_SCRIPT_BUMPWO_D_BASIC, "D"},
        };
        for (auto &n : names)
            if (w->*(n.slot) == e) return n.name;
        return "?";
    }
    // The SetParams (4, x) asked last before draw number k of the trace.
    int FrontBefore(int k) const {
        int front = -1, draws = 0;
        for (const DrawLogEvent &e : log.events) {
            if (e.kind == DrawLogEvent::DRAW && draws++ == k) return front;
            if (e.kind == DrawLogEvent::PARAMS && e.type == 4 && (e.value == 4 || e.value == 5)) front = e.value;
        }
        return front;
    }
    static std::vector<unsigned char> Frame() {
        glFinish();
        std::vector<unsigned char> px(4 * WX * WY);
        glReadPixels(0, 0, WX, WY, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    static int Red(const std::vector<unsigned char> &px, int x, int y) { return px[4 * (y * WX + x)]; }
};
bool DrawGL::ready = false;
WOX *DrawGL::set = nullptr;

// Screen pixel (origin bottom left) of a world point as the scene's effects
// place it ("VIEWPROJ" is the view and the effect projection).
CVector PixelOf(CVector p) {
    CMatrix vp = Render.viewMatrixGL * Render.effectProjection;
    const float *m = vp.m;
    const float x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    const float y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    const float ww = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    return MakeVector((x / ww + 1) * 0.5f * WX, (y / ww + 1) * 0.5f * WY, ww);
}

// ---------------------------------------------------------------------------
// Added-object drawing.

using AddedDraw = DrawGL;

enum Kind { PLAIN, EXTERIOR_IN_WO, PLAIN_IN_WO, GLASS, ENVMAP, MORPH_INSTANCE, NEGATIVE_SECOND };

struct AddedRow {
    Kind kind;
    int pass, state, skip;
    const char *expect;
};

TEST_F(AddedDraw, EffectsAndLightsByPassKindAndShadowState) {
    const AddedRow rows[] = {
        {PLAIN, -1, 0, -1, "A E1 E2 E3"},
        {PLAIN, -1, 0, 2, "A E1 E3"},
        {PLAIN, 0, 0, -1, "A"},
        {PLAIN, 1, 0, -1, "E1"},
        {PLAIN, 2, 1, -1, "E2"},
        {PLAIN, 3, 2, -1, "E3"},
        {PLAIN, 3, 2, 3, ""},
        {EXTERIOR_IN_WO, -1, 0, -1, "A E5 E6 E3"},
        {EXTERIOR_IN_WO, 2, 0, -1, "E5"},
        {PLAIN_IN_WO, -1, 0, -1, "A E1 E2 E3"},
        {NEGATIVE_SECOND, 2, 0, -1, ""},
        {NEGATIVE_SECOND, -1, 0, -1, "A E1 E3"},
        {GLASS, -1, 0, -1, "G G"},
        {GLASS, 2, 1, -1, "G G"},
        {ENVMAP, -1, 0, -1, "VA"},
        {ENVMAP, 0, 0, -1, "VA"},
        {ENVMAP, 1, 2, -1, "VB1"},
        {ENVMAP, 2, 2, -1, "VB2"},
        {ENVMAP, 1, 1, -1, "VR1"},
        {ENVMAP, 2, 1, -1, "VR2"},
        {ENVMAP, 1, 5, -1, ""},
        {ENVMAP, 3, 0, -1, "E3"},
        {MORPH_INSTANCE, -1, 0, -1, "AM EM1 EM2 EM3"},
        {MORPH_INSTANCE, 2, 0, -1, "EM2"},
    };
    Lights({1, 2, 3, 5, 6});
    w->EFFECT_SCRIPT_BUMP_ENVMAP = w->EFFECT_SCRIPT_BUMP_ENVMAP_FOURTY;  // the role, told apart
    w->AmbientSecond.Init(0.25f, 0.5f, 0.75f);
    World(0, 2, -666, 5, 6);
    for (const AddedRow &r : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << r.kind << " pass " << r.pass << " state " << r.state);
        CObject3D *o = Added(1, MakeVector(0, 0, 10));
        int n = 1;
        if (r.kind == EXTERIOR_IN_WO || r.kind == PLAIN_IN_WO) o->ContainingWorld = 0;
        if (r.kind == EXTERIOR_IN_WO) o->Attribut = 2;
        if (r.kind == NEGATIVE_SECOND) o->AddedLights[1] = -1;
        if (r.kind == GLASS) o->Env = 4, w->EnviroPrecalc = 3;
        if (r.kind == ENVMAP) o->EnvMapping = 1;
        if (r.kind == MORPH_INSTANCE) {
            CObject3D *owner = Added(2, MakeVector(0, 0, 10));
            owner->nKeys = 2;
            Instance(o, 2);
        }
        w->LightPass = r.pass;
        w->ShadowPassState = r.state;
        Trace();
        const int result = w->DrawAdded(n, o->Coo, o->World, Id(), r.skip, -1, 0, 0, w);
        RenderDrawLog = nullptr;
        EXPECT_EQ(Signature(), r.expect);
        EXPECT_EQ(result, (r.kind == GLASS || (r.kind == ENVMAP && r.pass <= 2)) ? 0 : 1);
        EXPECT_EQ(Render.alphaTestOn, 0);
        // The ambient draws carry the second ambient colour.
        for (const DrawLogEvent *e : log.Draws())
            if (e->effect == w->EFFECT_SCRIPT_AMBIENT) {
                const DrawLogParameter *a = e->Find("Ambient");
                ASSERT_NE(a, nullptr);
                EXPECT_FLOAT_EQ(a->v[2], 0.75f);
            }
        // The light draws carry the slot's colour and range.
        for (const DrawLogEvent *e : log.Draws())
            if (e->effect == w->EFFECT_SCRIPT_BUMPWO_A_BASIC) {
                const int L = (int)std::lround(e->Find("Light")->v[0]);
                EXPECT_NEAR(e->Find("Color")->v[0], L / 10.0f, 1e-6);
                EXPECT_FLOAT_EQ(e->Find("Range")->v[1], 70.0f);
            }
        ClearAdded();
        w->EnviroPrecalc = -1;
    }
}

TEST_F(AddedDraw, LightCacheAndTextureTranslation) {
    Lights({1, 2, 3});
    CObject3D *o = Added(0, MakeVector(0, 0, 10));
    CVertexBuffer *E = w->EFFECT_SCRIPT_BUMPWO_A_BASIC;
    w->LightPass = -1;
    w->DrawAdded(0, o->Coo, o->World, Id(), -1, -1, 0, 0, w);
    EXPECT_EQ(E->CachedLight, -333);
    // One light pass loads light 2 once; the next object of the run reuses it.
    w->LightPass = 2;
    Trace();
    w->DrawAdded(0, o->Coo, o->World, Id(), -1, -1, 0, 0, w);
    EXPECT_EQ(E->CachedLight, 2);
    E->setVector("Light", MakeVector(99, 0, 0));
    w->DrawAdded(0, o->Coo, o->World, Id(), -1, -1, 0, 0, w);
    EXPECT_EQ(Signature(), "E2 E99");
    // Kind 7 draws with texture translation 0; the end puts the argument.
    o->Env = 7;
    Render.textureTranslate = 5;
    w->LightPass = 0;
    Trace();
    EXPECT_EQ(w->DrawAdded(0, o->Coo, o->World, Id(), -1, -1, 0, 3, w), 1);
    ASSERT_EQ(log.Draws().size(), 1u);
    EXPECT_EQ(log.Draws()[0]->textureTranslate, 0);
    EXPECT_EQ(Render.textureTranslate, 3);
    // A morphing object gets polygon offset around its light draw.
    o->Env = 1;
    CObject3D *owner = Added(1, MakeVector(0, 0, 10));
    owner->nKeys = 3;
    Instance(o, 1);
    w->LightPass = 1;
    Trace();
    w->DrawAdded(0, o->Coo, o->World, Id(), -1, -1, 0, 0, w);
    EXPECT_TRUE(log.HasParams(11, 6));
    EXPECT_TRUE(log.HasParams(11, 0));
    EXPECT_EQ(w->HasKeys(0), 3);
    // Keys of an instance clamp into the owner's key range.
    o->KeyFrom = -3, o->KeyTo = 300, o->KeyBlend = 0.25f;
    w->SetMorph(0);
    EXPECT_EQ(w->AddedVB[0]->morphKeyA, 0);
    EXPECT_EQ(w->AddedVB[0]->morphKeyB, 2);
    EXPECT_FLOAT_EQ(w->AddedVB[0]->morphFactor, 0.25f);
}

TEST_F(AddedDraw, GlassIsDrawnTwiceBackFacesFirst) {
    CObject3D *o = Added(0, MakeVector(0, 0, 10));
    o->Env = 4;
    struct { int front; int enviroPrecalc; int first, second; } table[] = {
        {5, 3, 4, 5},   // simple form: reversed from "P", then restored
        {4, 3, 5, 4},
        {5, -1, 4, 5},  // live form: counter-clockwise, then clockwise
        {4, -1, 4, 5},
    };
    w->DrawEachEnviro = 0;
    for (auto &c : table) {
        Render.SetParams(RS_CULL, c.front);
        w->EnviroPrecalc = c.enviroPrecalc;
        Trace();
        EXPECT_EQ(w->DrawAdded(0, o->Coo, o->World, Id(), -1, -1, 0, 0, w), 0);
        RenderDrawLog = nullptr;
        ASSERT_EQ(Signature(), "G G");
        EXPECT_EQ(FrontBefore(0), c.first);
        EXPECT_EQ(FrontBefore(1), c.second);
        EXPECT_TRUE(log.HasParams(1, 17));
        EXPECT_EQ(log.Draws()[0]->buffer, w->AddedVB[0]);
    }
    // The exterior draw leaves the texture translation as it found it.
    Render.textureTranslate = 6;
    w->LightPass = -1;
    Trace();
    EXPECT_EQ(w->DrawAddedExt(0, 0, CVector{}, o->World, Id(), -1, 0, 0, w), 0);
    EXPECT_EQ(log.Draws().size(), 2u);
    EXPECT_EQ(log.Draws()[0]->textureTranslate, 0);
    EXPECT_EQ(Render.textureTranslate, 6);
}

TEST_F(AddedDraw, ExteriorDrawSunAndSceneLight) {
    Lights({1, 2, 3});
    CObject3D *o = Added(0, MakeVector(0, 0, 10));
    o->Attribut = 2;
    w->DayLightVector = MakeVector(0, 1, 0);
    w->Ambient.Init(0.3f, 0.3f, 0.3f);
    const int sun = Render.nLights;
    struct { int pass, sunSlot, skip, separate; const char *expect; } table[] = {
        {-1, sun, -1, 0, "LA E2"},
        {-1, sun, sun, 0, "A E2"},
        {-1, sun, sun, 1, "E2"},
        {-1, sun, -1, 1, "D E2"},
        {-1, sun, 2, 0, "LA"},
        {0, sun, -1, 0, "LA"},
        {0, sun, -1, 1, "A"},
        {1, sun, -1, 0, "D"},
        {1, -1, -1, 0, ""},
        {2, sun, -1, 0, "E2"},
    };
    for (auto &c : table) {
        SCOPED_TRACE(c.expect);
        w->LightPass = c.pass;
        w->SunBySeparatePass = (uint8_t)c.separate;
        Trace();
        EXPECT_EQ(w->DrawAddedExt(0, c.sunSlot, CVector{}, o->World, Id(), c.skip, 0, 0, w), 0);
        RenderDrawLog = nullptr;
        EXPECT_EQ(Signature(), c.expect);
        for (const DrawLogEvent *e : log.Draws())
            if (e->effect == w->EFFECT_SCRIPT_BUMPWO_D_BASIC || e->effect == w->EFFECT_SCRIPT_BUMPWO_D_AMB) {
                EXPECT_FLOAT_EQ(e->Find("LightDir")->v[1], -1.0f);
            }
    }
    // The world object's first light is the sun and it has no second: the
    // scene light -666 becomes -1 and draws nothing.
    World(0, 2, -666, -1, -1);
    o->ContainingWorld = 0;
    o->AddedLights[1] = -666;
    w->LightPass = -1;
    w->SunBySeparatePass = 0;
    Trace();
    w->DrawAddedExt(0, sun, CVector{}, o->World, Id(), -1, 0, 0, w);
    EXPECT_EQ(Signature(), "LA");
}

TEST_F(AddedDraw, NormalEntryChoosesTheShadowedDraw) {
    Lights({1, 2, 3});
    CObject3D *o = Added(0, MakeVector(0, 0, 10));
    w->LightPass = -1;
    // An instance (its source number 0 or more, whether or not that slot
    // holds an object) takes the shadowed draw as an exterior object does.
    struct { int attribut, hasExterior, method, envmap, instanceOf; const char *expect; int shadowDrawn; } table[] = {
        {2, 1, 0, 0, -1, "LA E2", 1},
        {2, 1, 1, 0, -1, "LA E2", 1},
        {2, 1, 2, 1, -1, "", 1},    // marked, left to the sun pass
        {2, 1, 3, 0, -1, "LA E2", 1},
        {2, 0, 0, 0, -1, "A E1 E2 E3", 0},
        {1, 1, 0, 0, -1, "A E1 E2 E3", 0},
        {1, 1, 0, 0, 7, "LA E2", 1},  // an empty source slot
        {1, 1, 0, 0, 0, "LA E2", 1},  // itself
    };
    for (auto &c : table) {
        SCOPED_TRACE(c.expect);
        o->Shared = c.instanceOf;
        o->Attribut = c.attribut;
        o->EnvMapping = (uint8_t)c.envmap;
        o->ShadowDrawn = 0;
        w->HasExterior = c.hasExterior;
        w->ShadowsMethod = c.method;
        w->ShadowPassState = 0;
        Trace();
        w->DrawAddedNormal(0, w);
        RenderDrawLog = nullptr;
        EXPECT_EQ(Signature(), c.expect);
        EXPECT_EQ(o->ShadowDrawn, c.shadowDrawn);
    }
    o->Shared = -1;
}

TEST_F(AddedDraw, SingleLightAndAmbientAlone) {
    Lights({1, 2});
    CObject3D *o = Added(0, MakeVector(0, 0, 10));
    struct { int env, envmap, light; const char *expect; } table[] = {
        {1, 0, 2, "ES2"}, {1, 1, 2, ""}, {4, 0, 2, ""}, {1, 0, -1, ""}, {1, 0, 5000, ""}};
    w->EFFECT_SCRIPT_BUMPWO = w->EFFECT_SCRIPT_BUMPWO_BASIC;
    for (auto &c : table) {
        o->Env = c.env;
        o->EnvMapping = (uint8_t)c.envmap;
        Trace();
        w->DrawAddedSingleLight(0, CVector{}, o->World, c.light);
        RenderDrawLog = nullptr;
        EXPECT_EQ(Signature(), c.expect);
        EXPECT_EQ(Render.depthWriteOn, 0);
        EXPECT_EQ(Render.alphaTestOn, 0);
    }
    o->Env = 1;
    o->EnvMapping = 0;
    w->Ambient.Init(0.5f, 0.5f, 0.5f);
    w->AmbientSecond.Init(0.2f, 0.2f, 0.2f);
    CVertexBuffer *A = w->EFFECT_SCRIPT_AMBIENT;
    struct { int light; float expect; } amb[] = {{-666, 0.5f}, {3, 0.2f}, {-1, 0.2f}};
    for (auto &c : amb) {
        A->CachedLight = 9;
        Trace();
        w->DrawAddedAmbient(0, CVector{}, o->World, c.light);
        RenderDrawLog = nullptr;
        ASSERT_EQ(Signature(), "A");
        EXPECT_FLOAT_EQ(log.Draws()[0]->Find("Ambient")->v[0], c.expect) << c.light;
        EXPECT_EQ(log.Draws()[0]->context, &w->SmoothingContextAmbient);
    }
    Render.SetEffectContext(nullptr);
    // The environment helpers.
    CVertexBuffer *V = w->EFFECT_SCRIPT_BUMP_ENVMAP_BASIC;
    V->CameraCopy = MakeVector(1, 2, 3);
    Render.SetAmbient(0.1f, 0.2f, 0.3f);
    BasicShaderEnv(V, &Render, MakeVector(0, 0, 5));
    EXPECT_FLOAT_EQ(V->findParameter("VECLIGHT")->vector[2], 1.0f);
    EXPECT_FLOAT_EQ(V->findParameter("CAMERA")->vector[1], 2.0f);
    EXPECT_FLOAT_EQ(V->findParameter("AMBIENT")->vector[2], 0.3f);
    BasicShaderEnvShd(V, &Render, MakeVector(0, 0, 5));
    EXPECT_FLOAT_EQ(V->findParameter("VECLIGHT")->vector[2], 0.0f);
}

// A cube lit by one point light through the real effects is brighter on the
// face toward the light.
TEST_F(AddedDraw, PointLightBrightensTheFacingSide) {
    CObject3D *o = Added(0, MakeVector(0, 0, 0), 4.0f);
    Render.SetLightPoint(1, MakeVector(-30, 0, 0), 1, 1, 1, 0.0f, 1000.0f);
    Render.nLights = 2;
    o->AddedLights[0] = 1, o->AddedLights[1] = o->AddedLights[2] = -1;
    w->AmbientSecond.Init(0.1f, 0.1f, 0.1f);
    PlainSamplers();
    const CVector eye = MakeVector(-10, 0, -10);
    w->SetCamera(eye, MakeVector(0, 0, 0));
    Render.LoadViewMatrix(w->ViewMatrix);
    Render.SetProjection();
    Render.ClearVideoAndZBuffer(0, 0, 0);
    // Shadows on: the daylight is left to the light passes, so slot 0 of
    // the object (outside every world object) is lit by its own light; the
    // stencil mode 2 has the shadow stage take the objects' stored lights.
    w->Draw(eye, MakeVector(0, 0, 0), (float)WX, (float)WY, 0, false, true, true, true, 2, false);
    std::vector<unsigned char> px = Frame();
    // Screen points of the middles of the -x face and the -z face.
    const CVector fx = PixelOf(MakeVector(-2, 0, 0)), fz = PixelOf(MakeVector(0, 0, -2));
    const int ax = (int)fx.x, ay = (int)fx.y, bx = (int)fz.x, by = (int)fz.y;
    ASSERT_TRUE(ax >= 0 && ax < WX && bx >= 0 && bx < WX && ay >= 0 && ay < WY && by >= 0 && by < WY)
        << ax << "," << ay << " " << bx << "," << by;
    const int facing = Red(px, ax, ay), away = Red(px, bx, by);
    EXPECT_GE(away, 20);               // the ambient colour, 0.1
    EXPECT_GT(facing, away + 60) << facing << " " << away;
}

// ---------------------------------------------------------------------------
// The draw entry.

using SceneDraw = DrawGL;

// What a glass object's environment hook sees in the middle of the pass.
struct MidPass {
    int precision = -9, method = -9, sceneDrawing = -9;
    std::vector<int> secondary;
};
MidPass mid;
WOX *secondaries[2];

TEST_F(SceneDraw, OverrideStandaloneAndLowResolution) {
    ASSERT_EQ(Render.setupRenderTexture(0, 16, 16), 1);
    CObject3D *g = Added(0, MakeVector(0, 0, 10));
    g->Env = 4;
    w->DrawEachEnviro = 1;
    w->SetCamera(MakeVector(0, 0, 0), MakeVector(0, 0, 10));
    Render.LoadViewMatrix(w->ViewMatrix);
    Render.SetProjection();
    std::unique_ptr<WOX> s1(new WOX), s2(new WOX);
    SecondaryScene r1, r2;
    r1.scene = s1.get(), r2.scene = s2.get();
    secondaries[0] = s1.get(), secondaries[1] = s2.get();
    w->SecondaryScenes.Add(&r1);
    w->SecondaryScenes.Add(&r2);
    SceneDrawEnviroHook = [](WOX *scene, CVector, int) {
        mid.precision = scene->ShadowMapPrecision;
        mid.method = scene->ShadowsMethod;
        mid.sceneDrawing = Render.sceneDraw;
        mid.secondary = {secondaries[0]->ShadowsMethod, secondaries[1]->ShadowsMethod};
    };
    struct {
        int method, override_, precision, standalone;
        bool lowRes;
        int midMethod, midPrecision, midSecondary, afterSecondary;
    } table[] = {
        {1, -1, 0, 0, false, 1, 0, 7, 1},
        {0, 3, 1, 0, false, 3, 1, 3, 0},
        {2, 0, 1, 0, true, 0, 2, 0, 2},
        {1, -1, 2, 0, true, 1, 2, 7, 1},
        {0, 3, 0, 1, false, 3, 0, 7, 7},
    };
    for (auto &c : table) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " override " << c.override_);
        w->ShadowsMethod = c.method;
        w->ShadowsMethodOverride = c.override_;
        w->ShadowMapPrecision = c.precision;
        w->IsSecondaryScene = (uint8_t)c.standalone;
        s1->ShadowsMethod = s2->ShadowsMethod = 7;
        mid = MidPass();
        Trace();
        w->Draw(w->CameraEye, w->CameraTarget, 64, 64, 0, false, true, false, true, 0, c.lowRes);
        RenderDrawLog = nullptr;
        EXPECT_EQ(mid.method, c.midMethod);
        EXPECT_EQ(mid.precision, c.midPrecision);
        EXPECT_EQ(mid.sceneDrawing, 1);
        EXPECT_EQ(mid.secondary, (std::vector<int>{c.midSecondary, c.midSecondary}));
        EXPECT_EQ(w->ShadowsMethod, c.method);
        EXPECT_EQ(w->ShadowMapPrecision, c.precision);
        EXPECT_EQ(s1->ShadowsMethod, c.afterSecondary);
        EXPECT_EQ(s2->ShadowsMethod, c.afterSecondary);
        EXPECT_EQ(Render.sceneDraw, 0);
        // Exactly one pass: the glass object drew its two halves once.
        EXPECT_EQ(log.CountDraws(nullptr), 2);
        EXPECT_EQ(w->DrawTextureContainer, Render.textureContainer[0]);
        EXPECT_EQ(w->DrawStateTable, &Render.states);
    }
    // A method outside 0 to 3 runs no pass.
    w->ShadowsMethod = 5;
    w->ShadowsMethodOverride = -1;
    w->IsSecondaryScene = 0;
    Trace();
    w->Draw(w->CameraEye, w->CameraTarget, 64, 64, 0, false, true, false, true, 0, false);
    RenderDrawLog = nullptr;
    EXPECT_EQ(log.Draws().size(), 0u);
    EXPECT_EQ(s1->ShadowsMethod, 5);
    w->SecondaryScenes.Free();
    Render.cleanRenderTexture(0);
}

TEST_F(SceneDraw, ExteriorTestLightCacheAndEnvironmentAmbient) {
    w->SetCamera(MakeVector(0, 0, 0), MakeVector(0, 0, 10));
    auto draw = [&] { w->Draw(w->CameraEye, w->CameraTarget, 64, 64, 0, false, true, false, true, 0, false); };
    CObject3D *o = Added(0, MakeVector(0, 0, -50));  // behind the camera: not drawn
    struct { int attribut; int worldKind; int expect; } table[] = {{8, -1, 1}, {10, -1, 0}, {1, 1, 1}, {1, 2, 0}};
    CObject3D *wo = World(0, 1, -1, -1, -1);
    for (auto &c : table) {
        o->Attribut = c.attribut;
        w->nbObjects = c.worldKind >= 0 ? 1 : 0;
        wo->Env = c.worldKind;
        draw();
        EXPECT_EQ(w->NoExteriorObject, c.expect) << c.attribut << " " << c.worldKind;
    }
    // Every registered effect starts the draw with nothing loaded.
    w->EFFECT_SCRIPT_BUMPWO_D_BASIC->CachedLight = 7;
    w->EFFECT_SCRIPT_WATER_BASIC->CachedLight = 7;
    draw();
    EXPECT_EQ(w->EFFECT_SCRIPT_BUMPWO_D_BASIC->CachedLight, -555);
    EXPECT_EQ(w->EFFECT_SCRIPT_WATER_BASIC->CachedLight, -555);
    w->resetContexts(4);
    EXPECT_EQ(w->EFFECT_SCRIPT_AMBIENT->CachedLight, 4);
    EXPECT_EQ(w->EFFECT_SCRIPT_BUMPWO_D_MIX_ONE_SOFT->CachedLight, 4);

    // The ambient of the one-light environment-mapped effects follows the
    // method as it is before any override.
    auto ambient = [](CVertexBuffer *e) {
        CNamedParameter *p = e->findParameter("AMBIENT");
        return p ? p->vector[0] : -1.0f;
    };
    w->Ambient.Init(0.4f, 0.4f, 0.4f);
    struct { int method, override_; float envmap, mix; } table2[] = {{1, -1, 0, 0.4f}, {2, -1, 0.4f, 0.4f},
                                                                      {3, 1, 0.4f, 0.4f}, {1, 3, 0, 0.4f}};
    for (auto &c : table2) {
        w->ShadowsMethod = c.method;
        w->ShadowsMethodOverride = c.override_;
        draw();
        for (CVertexBuffer *e : {w->EFFECT_SCRIPT_BUMP_ENVMAP_ONE, w->EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_ONE,
                                 w->EFFECT_SCRIPT_BUMP_ENVMAP_ONE_SOFT, w->EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_ONE_SOFT})
            EXPECT_FLOAT_EQ(ambient(e), c.envmap) << c.method;
        for (CVertexBuffer *e : {w->EFFECT_SCRIPT_BUMPWO_D_MIX_ONE, w->EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH_ONE_SOFT})
            EXPECT_FLOAT_EQ(ambient(e), c.mix) << c.method;
    }
    w->ShadowsMethodOverride = -1;
    // A scene without the soft group skips it as a whole.
    w->EFFECT_SCRIPT_BUMPWO_D_MIX_ONE_SOFT->setVector("AMBIENT", MakeVector(9, 9, 9));
    CVertexBuffer *soft = w->EFFECT_SCRIPT_BUMP_ENVMAP_ONE_SOFT;
    w->EFFECT_SCRIPT_BUMP_ENVMAP_ONE_SOFT = nullptr;
    w->Ambient.Init(0.6f, 0.6f, 0.6f);
    draw();
    EXPECT_FLOAT_EQ(ambient(w->EFFECT_SCRIPT_BUMPWO_D_MIX_ONE_SOFT), 9.0f);
    EXPECT_FLOAT_EQ(ambient(w->EFFECT_SCRIPT_BUMPWO_D_MIX_ONE), 0.6f);
    w->EFFECT_SCRIPT_BUMP_ENVMAP_ONE_SOFT = soft;
    // The mirror in use reaches the six environment-mapped effects.
    CMatrix mirror;
    mirror.Reflection(0, 1, 0, 0);
    Render.LoadReflectionMatrix(mirror);
    // Without the reflection stage, which would reset the mirror before the
    // base pass hands the camera to the effects again.
    w->Draw(w->CameraEye, w->CameraTarget, 64, 64, 0, false, false, false, true, 0, false);
    Render.LoadReflectionMatrix(Id());
    for (CVertexBuffer *e : {w->EFFECT_SCRIPT_BUMP_ENVMAP_AMB, w->EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_BASIC}) {
        CNamedParameter *p = e->findParameter("REFLEC");
        ASSERT_NE(p, nullptr);
        EXPECT_FLOAT_EQ(p->matrix[5], -1.0f);
    }
}

// The scene's settings: tolerances, the focal length of the start-up, the
// stored names and values.
TEST_F(SceneDraw, SettingsPrecisionFocalAndStoredValues) {
    struct { bool high; float a, b, c; int flag; } table[] = {
        {true, 0.000001f, 0.00001f, 0.001f, 1}, {false, 0.00001f, 0.001f, 0.01f, 0}, {true, 0.000001f, 0.00001f, 0.001f, 1},
        {false, 0.00001f, 0.001f, 0.01f, 0}};
    for (auto &c : table) {
        if (c.high) w->SetHighPrecision();
        else w->SetLowPrecision();
        EXPECT_EQ(SMALLF, c.a);
        EXPECT_EQ(SMALLF2, c.b);
        EXPECT_EQ(SMALLF3, c.c);
        EXPECT_EQ(w->HighPrecision, c.flag);
    }
    w->firstSelectedWorldObject = 3;
    w->InitVideoWindowed(WX, 768, 1.0f);
    EXPECT_EQ(Render.focal, 393.0f);
    EXPECT_EQ(w->VegetalShadowMode, 1332);
    EXPECT_EQ(w->VegetalShadowSize, 0);
    EXPECT_EQ(w->SunShadedBumps, 1);
    EXPECT_EQ(w->LightingMode, 1) << "the scene's lighting mode follows the video start";
    EXPECT_EQ(w->firstSelectedWorldObject, -1);
    EXPECT_EQ(Render.states.getState("R"), 1);
    ASSERT_EQ(Render.InitVideoWindowed(WX, WY, 32), 1);
    WhiteTextures();
    // Names: a dump name is cut at 1023 characters, the auto-save name is
    // the caller's own text (the caller keeps it alive).
    std::string longName(3000, 'x');
    w->SetDumpName(longName.c_str());
    EXPECT_EQ(strlen(w->DumpName), 1023u);
    char name[] = "first.wox";
    w->SetAutoSavingFileName(name);
    name[0] = 'X';
    EXPECT_EQ(w->AutoSavingFileName, name);
    EXPECT_STREQ(w->AutoSavingFileName, "Xirst.wox");
    w->SetAutoSavingFileName(nullptr);
    w->SetFog(7, 1, 2, 3);
    EXPECT_EQ(w->FogNumber, 7);
    EXPECT_EQ(w->FogValues[2], 3.0f);
    w->SetSurface(50040);
    EXPECT_EQ(w->Surface, 50040);
    w->SetThumb((char *)malloc(4), 4);
    w->SetThumb((char *)malloc(8), 8);  // the first is freed
    EXPECT_EQ(w->ThumbSize, 8);
    // The camera's view matrix holds the eye in its inverse.
    w->SetCamera(MakeVector(1, 2, 3), MakeVector(1, 2, 13));
    CMatrix inv;
    inv.Inverse4x4(w->ViewMatrix);
    EXPECT_NEAR(inv.m[12], 1, 1e-4);
    EXPECT_NEAR(inv.m[14], 3, 1e-4);
    EXPECT_NEAR(inv.m[10], 1, 1e-4);  // looking along +z
}

// A scene written with one added cube and one light, read back, and drawn:
// the side of the cube toward the light is lit in the frame.
TEST_F(SceneDraw, LoadedSceneDrawsItsAddedObjectsLit) {
    const std::string path = ::testing::TempDir() + "/draw_loaded.wox";
    {
        auto a = OwnedScene();
        a->API = &Render;
        CObject3D *o = new CObject3D;
        o->Cube(4, 4, 4);
        naming(o->Name, "box");
        o->Attribut = 1;  // plain: lit by its own lights
        a->addedObjects[0] = o;
        a->nbAddedObjects = 1;
        Render.SetLightPoint(0, MakeVector(-30, 0, 0), 1, 1, 1, 0.0f, 1000.0f);
        Render.nLights = 1;
        a->nLights = 1;
        ASSERT_EQ(a->Save((char *)path.c_str(), false, 0, false, 0), 1) << WOXFileMessage;
    }
    Render.nLights = 0;
    ASSERT_EQ(w->Load((char *)path.c_str(), WOX_LOAD_NO_EFFECTS), 0) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    ASSERT_EQ(w->nbAddedObjects, 1);
    ASSERT_EQ(Render.nLights, 1);
    CObject3D *o = w->addedObjects[0];
    ASSERT_EQ(o->Attribut & 3, 1);
    // What the load's later stages build (placement, bounds, lights of the
    // object, its buffer) is made here.
    o->World.Id();
    o->World.Translation(o->Coo);
    o->MatrixMode = 512;
    o->OptimalRadiusValue = o->CalculateOptimalRadius();
    o->AddedLights[0] = 0, o->AddedLights[1] = o->AddedLights[2] = -1;
    o->ContainingWorld = -1;
    o->CalculateNormals(-1);
    w->AddedVB[0] = Render.CreateMultiGroupFrom(o, 0x8D);
    MOVWOXSHADERS(w, set);
    w->RegisterShaders();
    PlainSamplers();
    w->ShadowsMethod = 0;
    w->AmbientSecond.Init(0.1f, 0.1f, 0.1f);
    PlainSamplers();
    const CVector eye = MakeVector(-10, 0, -10);
    w->SetCamera(eye, MakeVector(0, 0, 0));
    Render.LoadViewMatrix(w->ViewMatrix);
    Render.SetProjection();
    Render.ClearVideoAndZBuffer(0, 0, 0);
    // Shadows on: the daylight is left to the light passes, so slot 0 of
    // the object (outside every world object) is lit by its own light; the
    // stencil mode 2 has the shadow stage take the objects' stored lights.
    w->Draw(eye, MakeVector(0, 0, 0), (float)WX, (float)WY, 0, false, true, true, true, 2, false);
    std::vector<unsigned char> px = Frame();
    const CVector lit = PixelOf(MakeVector(-2, 0, 0)), dark = PixelOf(MakeVector(0, 0, -2));
    const int facing = Red(px, (int)lit.x, (int)lit.y), away = Red(px, (int)dark.x, (int)dark.y);
    EXPECT_GE(away, 20);
    EXPECT_GT(facing, away + 60) << facing << " " << away;
    remove(path.c_str());
}

// For random boxes and cameras, a box of which Mesa draws any pixel (far
// plane at ZFar) tests visible.
TEST_F(SceneDraw, VisibilityAgreesWithMesa) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> pos(-30, 30), half(0.2f, 6);
    CObject3D *cube = new CObject3D;
    cube->Cube(2, 2, 2);
    w->objects[0] = cube;
    w->nbObjects = 1;
    CVertexBuffer *vb = Render.CreateMultiGroupFrom(cube, 0x8D);
    CVertexBuffer *A = w->EFFECT_SCRIPT_AMBIENT;
    A->setRGB("Ambient", 1, 1, 1);
    w->ZFar = 60;
    const float far = Render.farPlane;
    Render.farPlane = 60;
    int drawn = 0, hidden = 0, bad = 0;
    for (int k = 0; k < 150; k++) {
        // Boxes anywhere, cameras looking roughly at them, so that every
        // outcome occurs: inside the view, across its edges, behind, far.
        CVector c = MakeVector(pos(rng), pos(rng), pos(rng)), h = MakeVector(half(rng), half(rng), half(rng));
        CVector eye = MakeVector(pos(rng), pos(rng), pos(rng));
        CVector target = c + MakeVector(pos(rng), pos(rng), pos(rng)) * 0.8f;
        if ((target - eye).Norme() < 1) continue;
        w->SetCamera(eye, target);
        Render.LoadViewMatrix(w->ViewMatrix);
        Render.SetProjection();
        CMatrix m;
        m.Id();
        m.Scaling(h);
        m.Translation(c);
        Render.LoadWorldMatrix(m);
        Render.ClearVideoAndZBuffer(0, 0, 0);
        Render.SetParams(RS_CULL, CULL_OFF);
        Render.SetParams(RS_DEPTH, DEPTH_OFF);
        A->setMatrix("WORLD", m);
        A->setMatrixViewProj("VIEWPROJ");
        Render.SetEffect(A);
        Render.SetVertexBuffer(vb);
        Render.DrawVertexBuffer();
        Render.SetEffect(nullptr);
        std::vector<unsigned char> px = Frame();
        bool any = false;
        for (size_t i = 0; i < px.size() && !any; i += 4) any = px[i] > 128;
        float *b = cube->Box;
        b[0] = c.x - h.x, b[1] = c.x + h.x, b[2] = c.y - h.y, b[3] = c.y + h.y, b[4] = c.z - h.z, b[5] = c.z + h.z;
        const bool visible = w->OcclusionWO(0, 0);
        if (any) drawn++;
        if (!visible) hidden++;
        if (any && !visible) bad++;
    }
    Render.farPlane = far;
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    FreeVB(vb);
    EXPECT_EQ(bad, 0);
    EXPECT_GT(drawn, 10);
    EXPECT_GT(hidden, 10);
}


// ---------------------------------------------------------------------------
// Sun glow and joint markers: screen-space drawing placed by the CPU
// projection, read back from Mesa and compared with where the scene's
// effects draw the same world point.

struct Blob {
    int count = 0;
    float x = 0, y = 0;
};
// Pixels passing keep(r, g, b), and their centre (origin bottom left, at
// pixel centres).
template <class Keep> Blob Pixels(const std::vector<unsigned char> &px, Keep keep) {
    Blob b;
    for (int y = 0; y < WY; y++)
        for (int x = 0; x < WX; x++) {
            const unsigned char *c = &px[4 * (y * WX + x)];
            if (!keep(c[0], c[1], c[2])) continue;
            b.count++;
            b.x += x + 0.5f;
            b.y += y + 0.5f;
        }
    if (b.count) b.x /= b.count, b.y /= b.count;
    return b;
}

struct SunGlow : SceneDraw {
    CVector s;      // toward the sun
    CVector view;   // the camera's axis
    void SetUp() override {
        SceneDraw::SetUp();
        std::vector<unsigned char> white(4 * 16, 255);
        Render.CreateTexture(1022, 4, 4, (char *)white.data(), 4, 4, 1);
        view = MakeVector(0, 0, 1);
        s = MakeVector(0.25f, 0.15f, 1.0f);
        s.Normalise();
        w->SetCamera(MakeVector(0, 0, 0), view * 10.0f);
        Render.LoadViewMatrix(w->ViewMatrix);
        Render.SetProjection();
        w->DayLightVector = -s;
    }
    std::vector<unsigned char> Draw() {
        Render.ClearVideoAndZBuffer(0, 0, 0);
        w->DrawDayLight();
        return Frame();
    }
};

TEST_F(SunGlow, SmallSunSizedByDepthOnTheSunPointFadedByTheViewAngle) {
    w->DayLightScale = 0.1f;
    std::vector<unsigned char> px = Draw();
    const CVector at = PixelOf(s * 100.0f);
    const Blob lit = Pixels(px, [](int r, int, int) { return r > 100; });
    EXPECT_NEAR(lit.x, at.x, 1.0f);
    EXPECT_NEAR(lit.y, at.y, 1.0f);
    // The small sun, 5 units away, covers 2 h: h = scale x 16 x focal / depth.
    const float h = 0.1f * 16.0f * Render.focal / (5.0f * DotProduct(s, view));
    EXPECT_NEAR(lit.count, 4 * h * h, 0.15f * 4 * h * h);
    // Outside the large glow only the small sun adds: the daylight colour at
    // alpha v.s.
    const float a = DotProduct(s, view);
    const int x = (int)(at.x + 0.8f * h), y = (int)at.y;
    const unsigned char *c = &px[4 * (y * WX + x)];
    EXPECT_NEAR(c[0], 255 * a, 3);
    EXPECT_NEAR(c[2], 255 * 0.9f * a, 3);

    // Doubling the scale doubles the side.
    w->DayLightScale = 0.2f;
    const Blob big = Pixels(Draw(), [](int r, int, int) { return r > 100; });
    EXPECT_GT(big.count, 3 * lit.count);
}

TEST_F(SunGlow, SunBehindTheCameraDrawsNothing) {
    w->DayLightVector = s;  // light travels toward the view: the sun is behind
    w->DayLightScale = 0.2f;
    EXPECT_EQ(Pixels(Draw(), [](int r, int g, int b) { return r + g + b > 0; }).count, 0);
}

TEST_F(SunGlow, MirroredPassDrawsTheWideGlowAndNoSmallSun) {
    w->DayLightScale = 0.2f;
    w->InverseCulling = 1;
    std::vector<unsigned char> px = Draw();
    w->InverseCulling = 0;
    const CVector at = PixelOf(s * 100.0f);
    const Blob lit = Pixels(px, [](int r, int, int) { return r > 100; });
    EXPECT_NEAR(lit.x, at.x, 1.0f);
    EXPECT_NEAR(lit.y, at.y, 1.0f);
    // The two white quads of 4 h, h = scale x 64 x focal / depth of the
    // point 100 units away.
    const float h = 0.2f * 64.0f * Render.focal / (100.0f * DotProduct(s, view));
    EXPECT_NEAR(lit.count, 16 * h * h, 0.15f * 16 * h * h);
}

// Joint markers of a skeleton: one yellow ring per segment start, of
// radius half the node display size, around each joint; the display and
// tip switches end off.
TEST_F(SceneDraw, JointMarkersRingEveryJoint) {
    w->SetCamera(MakeVector(0, 0, 0), MakeVector(0, 0, 10));
    Render.LoadViewMatrix(w->ViewMatrix);
    Render.SetProjection();
    auto yellow = [](int r, int g, int b) { return r > 128 && g > 128 && b < 64; };
    CTree tree;
    CNode *root = new CNode(nullptr, 0);
    root->SetPivot(-6, 0, 30);
    CNode *arm = new CNode(root, 1);
    arm->SetPivot(6, 2, 30);
    root->Add(arm);
    tree.Root = root;
    tree.AllocMatrices(2);
    w->NodeDisplay = 1;
    w->TipSwitch = 1;
    w->NodeDisplaySize = 8.0f;
    CMatrix id;
    id.Id();
    Render.ClearVideoAndZBuffer(0, 0, 0);
    EXPECT_EQ(w->AfficheTreeNodes(&tree, id), 0);
    EXPECT_EQ(w->NodeDisplay, 0);
    EXPECT_EQ(w->TipSwitch, 0);
    const std::vector<unsigned char> px = Frame();
    const CVector a = PixelOf(MakeVector(-6, 0, 30)), b = PixelOf(MakeVector(6, 2, 30));
    const float radius = 4.0f * Render.focal / 30.0f;
    int nearA = 0, nearB = 0, elsewhere = 0;
    for (int y = 0; y < WY; y++)
        for (int x = 0; x < WX; x++) {
            const unsigned char *c = &px[4 * (y * WX + x)];
            if (!yellow(c[0], c[1], c[2])) continue;
            const float da = std::hypot(x + 0.5f - a.x, y + 0.5f - a.y);
            const float db = std::hypot(x + 0.5f - b.x, y + 0.5f - b.y);
            if (std::fabs(da - radius) <= 1.5f) nearA++;
            else if (std::fabs(db - radius) <= 1.5f) nearB++;
            else elsewhere++;
        }
    EXPECT_GT(nearA, 0.8f * 2 * 3.14159f * radius);
    EXPECT_GT(nearB, 0.8f * 2 * 3.14159f * radius);
    EXPECT_EQ(elsewhere, 0);
    w->NodeDisplaySize = 0.3f;
}

TEST_F(SceneDraw, JointMarkerIsARingOfScreenRadiusSizeOverDepth) {
    w->SetCamera(MakeVector(0, 0, 0), MakeVector(0, 0, 10));
    Render.LoadViewMatrix(w->ViewMatrix);
    Render.SetProjection();
    auto yellow = [](int r, int g, int b) { return r > 128 && g > 128 && b < 64; };
    for (float depth : {20.0f, 40.0f}) {
        const CVector p = MakeVector(3, -2, depth);
        Render.ClearVideoAndZBuffer(0, 0, 0);
        w->DrawCircle(p, 5.0f, 1, 1, 0);
        std::vector<unsigned char> px = Frame();
        const CVector at = PixelOf(p);
        const float a = 5.0f * Render.focal / depth;
        const Blob ring = Pixels(px, yellow);
        EXPECT_NEAR(ring.x, at.x, 1.0f) << depth;
        EXPECT_NEAR(ring.y, at.y, 1.0f) << depth;
        EXPECT_GT(ring.count, 0.8f * 2 * 3.14159f * a) << depth;
        int off = 0;
        for (int y = 0; y < WY; y++)
            for (int x = 0; x < WX; x++) {
                const unsigned char *c = &px[4 * (y * WX + x)];
                if (!yellow(c[0], c[1], c[2])) continue;
                const float d = std::hypot(x + 0.5f - at.x, y + 0.5f - at.y);
                if (std::fabs(d - a) > 1.5f) off++;
            }
        EXPECT_EQ(off, 0) << depth;
    }
    Render.ClearVideoAndZBuffer(0, 0, 0);
    w->DrawCircle(MakeVector(0, 0, -20), 5.0f, 1, 1, 0);
    EXPECT_EQ(Pixels(Frame(), yellow).count, 0);
}

}  // namespace

namespace {

// Joint markers: a yellow ring at the start of every bone record, the
// root's and the leaf's.
TEST_F(SceneDraw, JointMarkersRingEveryBoneStart) {
    w->SetCamera(MakeVector(0, 0, 0), MakeVector(0, 0, 10));
    Render.LoadViewMatrix(w->ViewMatrix);
    Render.SetProjection();
    CTree tree;
    CNode *root = new CNode(nullptr, 0);
    root->SetPivot(-4, 0, 30);
    tree.Root = root;
    CNode *leaf = new CNode(root, 1);
    leaf->SetPivot(4, 0, 30);
    root->Add(leaf);
    tree.AllocMatrices(2);
    w->NodeDisplaySize = 2.0f;
    w->TipSwitch = 1;
    Render.ClearVideoAndZBuffer(0, 0, 0);
    CMatrix id;
    id.Id();
    EXPECT_EQ(w->AfficheTreeNodes(&tree, id), 0);
    EXPECT_EQ(w->TipSwitch, 0);
    ASSERT_EQ(w->nBoneSegments, 2);
    std::vector<unsigned char> px = Frame();
    auto yellow = [](int r, int g, int b) { return r > 128 && g > 128 && b < 64; };
    const float a = 1.0f * Render.focal / 30.0f;  // radius: half the display size
    for (const CVector &p : {MakeVector(-4, 0, 30), MakeVector(4, 0, 30)}) {
        const CVector at = PixelOf(p);
        int near = 0;
        for (int y = 0; y < WY; y++)
            for (int x = 0; x < WX; x++) {
                const unsigned char *c = &px[4 * (y * WX + x)];
                if (yellow(c[0], c[1], c[2]) && std::fabs(std::hypot(x + 0.5f - at.x, y + 0.5f - at.y) - a) <= 1.5f)
                    near++;
            }
        EXPECT_GT(near, 0.8f * 2 * 3.14159f * a) << p.x;
    }
}

}  // namespace

namespace {

// The vegetation: each entry's first plant places the world matrix; the
// viewer nearer than 25 units sees the first plant, at 25 or more the
// second; no vegetation draws nothing.
TEST_F(SceneDraw, GreenDrawsTheNearOrTheFarPlantOfEachEntry) {
    CObject3D cube;
    cube.Cube(1, 1, 1);
    CVertexBuffer *nearVB = Render.CreateMultiGroupFrom(&cube, 0xA00087);
    CVertexBuffer *farVB = Render.CreateMultiGroupFrom(&cube, 0xA00087);
    ASSERT_NE(nearVB, nullptr);
    ASSERT_NE(farVB, nullptr);
    CVegetalParams params;
    params.Levels = 0;
    CVegetal nearPlant, farPlant;
    for (CVegetal *p : {&nearPlant, &farPlant}) {
        p->Api = &Render;
        p->Params = &params;
        p->Position = MakeVector(3, 0, 40);
    }
    nearPlant.Buffers[0] = nearVB;
    farPlant.Buffers[0] = farVB;
    auto drew = [&](const CVertexBuffer *vb) {
        for (const DrawLogEvent *e : log.Draws())
            if (e->buffer == vb) return true;
        return false;
    };
    w->nVegetals = 0;
    Trace();
    w->DrawGreen(MakeVector(3, 0, 30));
    EXPECT_TRUE(log.Draws().empty());
    w->Vegetals[0][0] = &nearPlant;
    w->Vegetals[0][1] = &farPlant;
    w->nVegetals = 1;
    struct Case {
        float z;
        bool nearOne;
    } cases[] = {{30, true}, {15.0001f, true}, {15, false}, {0, false}};
    for (const Case &c : cases) {
        Trace();
        w->DrawGreen(MakeVector(3, 0, c.z));
        EXPECT_EQ(drew(nearVB), c.nearOne) << c.z;
        EXPECT_EQ(drew(farVB), !c.nearOne) << c.z;
        const CVector t = Render.worldMatrix.getTranslation();
        EXPECT_FLOAT_EQ(t.x, 3) << c.z;
        EXPECT_FLOAT_EQ(t.z, 40) << c.z;
    }
    RenderDrawLog = nullptr;
    w->nVegetals = 0;
    w->Vegetals[0][0] = w->Vegetals[0][1] = nullptr;
    for (CVegetal *p : {&nearPlant, &farPlant}) p->Buffers[0] = nullptr, p->Params = nullptr;
    nearVB->Release();
    farVB->Release();
    delete nearVB;
    delete farVB;
    cube.Free();
}

}  // namespace
