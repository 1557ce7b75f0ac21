// The planar reflection pass and the environment drawing on a real OpenGL
// context (SDL's offscreen driver on Mesa): the mirror read back from the
// pixels and the stencil of a small window, and what the environment view
// draws, borrows and gives back.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <memory>
#include <vector>

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/draw_log.h"
#include "render/vertex_buffer.h"
#include "scene/effect_set.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "tests/render/gl_test_window.h"
#include "tests/scene/scene_fixtures.h"
#include "tests/scene/shadow_scene_fixtures.h"

namespace {

const int MIRROR_WHITE = 0, MIRROR_FLAT = 224;

// The window and the stencil group of the effect set, made once per suite;
// each test has a scene of its own sharing the set.
struct MirrorGL : ::testing::Test {
    static bool ready;
    static WOX *set;
    std::unique_ptr<WOX, ResetScene> scene;
    WOX *w = nullptr;

    static void SetUpTestSuite() {
        ready = OpenTestWindow(64, 64) && Render.InitVideoWindowed(WX, WY, 32) == 1;
        if (!ready) return;
        set = new WOX();
        set->API = &Render;
        set->ShadowsMethod = 0;
        set->shaders_init();
        std::vector<unsigned char> white(4 * 16, 255), flat(4 * 16, 255);
        for (int i = 0; i < 16; i++) flat[4 * i] = flat[4 * i + 1] = 128;
        Render.CreateTexture(MIRROR_WHITE, 4, 4, (char *)white.data(), 4, 4, 1);
        Render.CreateTexture(MIRROR_FLAT, 4, 4, (char *)flat.data(), 4, 4, 1);
    }
    static void TearDownTestSuite() { CloseShadowEffectWindow(set); }
    void SetUp() override {
        ASSERT_TRUE(ready);
        scene = OwnedScene();
        w = scene.get();
        w->API = &Render;
        w->FullEffectSetBuilt = 1;
        MOVWOXSHADERS(w, set);
        w->RegisterShaders();
        w->FullRendering = 1;
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        Render.nLights = 0;
        Render.focal = 40.0f;
        CMatrix id;
        id.Id();
        Render.LoadWorldMatrix(id);
        Render.LoadReflectionMatrix(id);
        CVertexBuffer *A = w->EFFECT_SCRIPT_AMBIENT;
        A->setTexture("Tex", MIRROR_WHITE);
        A->setTexture("Bump", MIRROR_FLAT);
    }
    void TearDown() override {
        RenderDrawLog = nullptr;
        Render.nLights = 0;
        Render.SetEffect(nullptr);
        Render.SetEffectContext(nullptr);
        Render.SetParams(RS_TARGET, PASS_RENDER);
        CMatrix id;
        id.Id();
        Render.LoadReflectionMatrix(id);
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) {
            FreeVB(w->AddedVB[i]);
            FreeVB(w->WorldBuffers[i]);
            w->AddedVB[i] = w->WorldBuffers[i] = nullptr;
        }
        w->RestoreShaders();
#define EMPTY_SLOT(name) w->name = nullptr;
        WOX_BUILTIN_EFFECT_SLOTS(EMPTY_SLOT)
        WOX_ROLE_EFFECT_SLOTS(EMPTY_SLOT)
        WOX_SPOT_VARIANT_EFFECT_SLOTS(EMPTY_SLOT)
#undef EMPTY_SLOT
        for (auto &r : w->EffectRegistry) r = nullptr;
        scene.reset();
    }
    void Camera(CVector eye, CVector target) {
        w->SetCamera(eye, target);
        Render.LoadViewMatrix(w->ViewMatrix);
        Render.SetProjection();
    }
    static void Box(CObject3D *o, float x0, float x1, float y0, float y1, float z0, float z1) {
        const float b[6] = {x0, x1, y0, y1, z0, z1};
        for (int i = 0; i < 6; i++) o->Box[i] = b[i];
    }
    // A horizontal square reflector of half side h at height y = 0 centred
    // on (cx, 0, cz), its plane y = 0.
    CObject3D *Mirror(int n, float cx, float cz, float h, bool visible) {
        CObject3D *o = new CObject3D;
        o->Init(4, 2);
        o->Vertices[0].Stok.Init(-h, 0, -h);
        o->Vertices[1].Stok.Init(h, 0, -h);
        o->Vertices[2].Stok.Init(h, 0, h);
        o->Vertices[3].Stok.Init(-h, 0, h);
        o->Faces[0].Init(0, 1, 2);
        o->Faces[1].Init(0, 2, 3);
        // A reflecting surface is drawn blended over the mirrored view: its
        // faces are of the alpha-blended draw class, the ranges the stencil
        // marking draws.
        o->Faces[0].Ref = o->Faces[1].Ref = 1;
        o->SetFaces();
        o->CalculateNormals(-1);
        o->Coo.Init(cx, 0, cz);
        o->Env = 2;
        o->Reflect = 1;
        o->Planes[0].Init(0, 1, 0, 0);
        o->Visible = visible ? 1 : 0;
        Box(o, cx - h, cx + h, -0.01f, 0.01f, cz - h, cz + h);
        w->objects[n] = o;
        if (w->nbObjects <= n) w->nbObjects = n + 1;
        // Positions and texture coordinates: the renderer's plain textured
        // effect draws it with no effect of its own (the marks need only its
        // pixels).
        w->WorldBuffers[n] = Render.CreateMultiGroupFrom(o, 0x85);
        return o;
    }
    CObject3D *Added(int n, CObject3D *o, CVector p) {
        o->Coo = p;
        o->World.Id();
        o->World.Translation(p);
        o->MatrixMode = 512;
        o->Visible = 1;
        o->Env = 1;
        o->Attribut = 1;
        w->addedObjects[n] = o;
        w->AddedVisible[n] = 1;
        if (o->nVertices) w->AddedVB[n] = Render.CreateMultiGroupFrom(o, 0x8D);
        if (w->nbAddedObjects <= n) w->nbAddedObjects = n + 1;
        return o;
    }
    static CObject3D *Cube(float side) {
        CObject3D *o = new CObject3D;
        o->Cube(side, side, side);
        o->CalculateNormals(-1);
        return o;
    }
    // Added object n drawn red through the ambient effect, under the
    // renderer's reflection matrix.
    void DrawRed(int n) {
        CVertexBuffer *A = w->EFFECT_SCRIPT_AMBIENT;
        Render.LoadWorldMatrix(w->addedObjects[n]->World);
        A->setRGB("Ambient", 1, 0, 0);
        A->setMatrixViewProj("VIEWPROJ");
        A->setMatrixWorld("WORLD");
        Render.SetParams(RS_CULL, CULL_OFF);
        Render.SetEffect(A);
        Render.SetVertexBuffer(w->AddedVB[n]);
        Render.DrawVertexBuffer();
        Render.SetEffect(nullptr);
    }
    static std::vector<unsigned char> Pixels(GLenum format, int size) {
        glFinish();
        std::vector<unsigned char> px(size * WX * WY);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, WX, WY, format, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // The point of the plane y = 0 that pixel (X, Y) (origin bottom left)
    // shows; false when its ray does not meet the plane ahead.
    static bool PlanePoint(float X, float Y, CVector *q) {
        const CMatrix ivp = (Render.viewMatrixGL * Render.effectProjection).Inverse4x4();
        const float nx = X / WX * 2 - 1, ny = Y / WY * 2 - 1;
        CVector4 a{nx, ny, -1, 1}, b{nx, ny, 1, 1};
        a = a * ivp, b = b * ivp;
        const CVector pa = MakeVector(a.x / a.w, a.y / a.w, a.z / a.w), pb = MakeVector(b.x / b.w, b.y / b.w, b.z / b.w);
        if (std::fabs(pb.y - pa.y) < 1e-6f) return false;
        const float t = -pa.y / (pb.y - pa.y);
        if (t <= 0) return false;
        *q = pa + (pb - pa) * t;
        return true;
    }
    // Per pixel: 1 inside one of the squares (centre x, half side), 0
    // outside, -1 along a border (a neighbour pixel differs).
    static std::vector<int> Areas(std::initializer_list<std::pair<float, float>> squares) {
        auto in = [&](float X, float Y) {
            CVector q;
            if (!PlanePoint(X, Y, &q)) return 0;
            for (auto &s : squares)
                if (std::fabs(q.x - s.first) < s.second && std::fabs(q.z) < s.second) return 1;
            return 0;
        };
        std::vector<int> a(WX * WY);
        for (int Y = 0; Y < WY; Y++)
            for (int X = 0; X < WX; X++) {
                const int c = in(X + 0.5f, Y + 0.5f);
                bool edge = false;
                for (int dy = -1; dy <= 1 && !edge; dy++)
                    for (int dx = -1; dx <= 1 && !edge; dx++) edge = in(X + 0.5f + dx, Y + 0.5f + dy) != c;
                a[Y * WX + X] = edge ? -1 : c;
            }
        return a;
    }
    static std::vector<float> Depths() {
        glFinish();
        std::vector<float> d(WX * WY);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, WX, WY, GL_DEPTH_COMPONENT, GL_FLOAT, d.data());
        return d;
    }
    static bool Same(const CMatrix &a, const CMatrix &b) {
        for (int i = 0; i < 16; i++)
            if (std::fabs(a.m[i] - b.m[i]) > 1e-5f) return false;
        return true;
    }
};
bool MirrorGL::ready = false;
WOX *MirrorGL::set = nullptr;

using Reflection = MirrorGL;

TEST_F(Reflection, MatrixMirrorsThePlaneYZero) {
    CMatrix m;
    m.Id();
    m.Reflection(0, 1, 0, 0);
    CVector4 p{1, 2, 3, 1};
    p = p * m;
    EXPECT_FLOAT_EQ(p.x, 1);
    EXPECT_FLOAT_EQ(p.y, -2);
    EXPECT_FLOAT_EQ(p.z, 3);
}

// A red cube above a small mirror, larger than the mirror's image of it,
// shows mirrored only inside the mirror's screen area; a hidden reflector
// of the same plane is marked in the stencil as well.
TEST_F(Reflection, MirroredViewOnlyInsideTheReflectors) {
    ASSERT_TRUE(Render.hasStencil);
    Mirror(0, 0, 0, 1.0f, true);
    Mirror(1, 2.9f, 0, 0.8f, false);
    Added(0, Cube(3.0f), MakeVector(0, -2, 0));
    Camera(MakeVector(0, -6, -6), MakeVector(0, 0, 0));
    Render.ClearVideoAndZBuffer(0, 0, 0);
    ASSERT_TRUE(w->IsExteriorReflection());
    EXPECT_EQ(w->ReflectionPlaneFound, 0);
    CMatrix mirror;
    mirror.Id();
    mirror.Reflection(0, 1, 0, 0);
    EXPECT_TRUE(Same(Render.reflectionMatrix, mirror));
    const std::vector<unsigned char> stencil = Pixels(GL_STENCIL_INDEX, 1);
    w->SetInverseCulling(true);
    DrawRed(0);
    w->SetInverseCulling(false);
    CMatrix id;
    id.Id();
    Render.LoadReflectionMatrix(id);
    w->CloseGrugeReflection();
    const std::vector<unsigned char> px = Pixels(GL_RGBA, 4);

    const std::vector<int> visible = Areas({{0.0f, 1.0f}}), both = Areas({{0.0f, 1.0f}, {2.9f, 0.8f}});
    int redInside = 0, redOutside = 0, marked = 0, wrongMarks = 0, hiddenMarked = 0;
    for (int i = 0; i < WX * WY; i++) {
        const bool red = px[4 * i] > 128 && px[4 * i + 1] < 60;
        if (visible[i] == 1) redInside += red;
        if (visible[i] == 0 && both[i] == 0) redOutside += red;
        if (both[i] >= 0) {
            const bool m = stencil[i] != 0;
            marked += m;
            if (m != (both[i] == 1)) wrongMarks++;
            if (m && visible[i] == 0) hiddenMarked++;
        }
    }
    EXPECT_GT(redInside, 20);
    EXPECT_EQ(redOutside, 0);
    EXPECT_GT(marked, 20);
    EXPECT_GT(hiddenMarked, 5);
    EXPECT_EQ(wrongMarks, 0);
    Render.SetParams(RS_TARGET, PASS_RENDER);
}

// The marked pixels are cleared to black at the quad batch's depth 0.999
// wherever something nearer was drawn: behind the mirror, a target drawn
// at depth 0.995 turns black there and takes depth 0.999, one at 0.9995
// keeps its colour and depth.
TEST_F(Reflection, MarksClearedToBlackAtTheQuadBatchDepth) {
    ASSERT_TRUE(Render.hasStencil);
    Mirror(0, 0, 0, 1.0f, true);
    Camera(MakeVector(0, -6, -6), MakeVector(0, 0, 0));
    const std::vector<int> area = Areas({{0.0f, 1.0f}});
    struct {
        float before;
        bool black;
        float after;
    } rows[] = {{0.995f, true, 0.999f}, {0.9995f, false, 0.9995f}};
    for (auto &r : rows) {
        SCOPED_TRACE(r.before);
        Render.SetParams(RS_TARGET, PASS_RENDER);
        glClearColor(0, 1, 0, 1);
        glClearDepth(r.before);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glClearDepth(1.0);
        glClearColor(0, 0, 0, 1);
        ASSERT_TRUE(w->IsExteriorReflection());
        const std::vector<unsigned char> px = Pixels(GL_RGBA, 4);
        const std::vector<float> depth = Depths();
        int inside = 0, wrong = 0;
        for (int i = 0; i < WX * WY; i++) {
            if (area[i] != 1) continue;
            inside++;
            const bool black = px[4 * i + 1] < 10;
            if (black != r.black || std::fabs(depth[i] - r.after) > 2e-4f) wrong++;
        }
        EXPECT_GT(inside, 20);
        EXPECT_EQ(wrong, 0);
        CMatrix id;
        id.Id();
        Render.LoadReflectionMatrix(id);
        w->CloseGrugeReflection();
    }
    Render.SetParams(RS_TARGET, PASS_RENDER);
}

// A camera on the plane gets the mirror; one on the positive side gets no
// mirror, an empty stencil and the flag; without a stencil buffer the
// mirror is loaded all the same (nothing marked: the mirrored view covers
// the whole target); a hidden reflector alone is never chosen.
TEST_F(Reflection, SidesOfThePlaneAndNoStencil) {
    Mirror(0, 0, 0, 1.0f, true);
    CMatrix id;
    id.Id();
    struct {
        CVector eye;
        bool answer;
        int flag;
    } table[] = {{MakeVector(0, 0, -6), true, 0}, {MakeVector(0, 6, -6), false, 1}, {MakeVector(0, -6, -6), true, 0}};
    for (auto &c : table) {
        SCOPED_TRACE(c.eye.y);
        Camera(c.eye, MakeVector(0, 0, 0));
        Render.SetParams(RS_TARGET, PASS_RENDER);
        Render.ClearVideoAndZBuffer(0, 0, 0);
        Render.LoadReflectionMatrix(id);
        EXPECT_EQ(w->IsExteriorReflection(), c.answer);
        EXPECT_EQ(w->ReflectionPlaneFound, c.flag);
        EXPECT_EQ(Same(Render.reflectionMatrix, id), !c.answer);
        if (c.flag) {
            const std::vector<unsigned char> stencil = Pixels(GL_STENCIL_INDEX, 1);
            int marks = 0;
            for (unsigned char s : stencil) marks += s != 0;
            EXPECT_EQ(marks, 0);
            EXPECT_EQ(Render.states.getState("h"), 20);
        }
        Render.LoadReflectionMatrix(id);
        w->CloseGrugeReflection();
    }
    Camera(MakeVector(0, -6, -6), MakeVector(0, 0, 0));
    CMatrix mirror;
    mirror.Id();
    mirror.Reflection(0, 1, 0, 0);
    const uint8_t had = Render.hasStencil;
    Render.ClearStencilBuffer();
    Render.hasStencil = 0;
    EXPECT_TRUE(w->IsExteriorReflection());
    Render.hasStencil = had;
    EXPECT_TRUE(Same(Render.reflectionMatrix, mirror));
    {
        int marks = 0;
        for (unsigned char s : Pixels(GL_STENCIL_INDEX, 1)) marks += s != 0;
        EXPECT_EQ(marks, 0);
    }
    Render.LoadReflectionMatrix(id);
    w->CloseGrugeReflection();
    // A plane stored with a longer normal mirrors as its unit form; one
    // with no normal (at distance d 0 from every eye) gets the mirror of
    // its zero normal, the identity.
    w->objects[0]->Planes[0].Init(0, 2, 0, 0);
    ASSERT_TRUE(w->IsExteriorReflection());
    EXPECT_TRUE(Same(Render.reflectionMatrix, mirror));
    Render.LoadReflectionMatrix(id);
    w->CloseGrugeReflection();
    Render.SetParams(RS_TARGET, PASS_RENDER);
    w->objects[0]->Planes[0].Init(0, 0, 0, 0);
    Render.LoadReflectionMatrix(mirror);
    EXPECT_TRUE(w->IsExteriorReflection());
    EXPECT_TRUE(Same(Render.reflectionMatrix, id));
    Render.LoadReflectionMatrix(id);
    w->CloseGrugeReflection();
    Render.SetParams(RS_TARGET, PASS_RENDER);
    w->objects[0]->Visible = 0;
    w->objects[0]->Planes[0].Init(0, 1, 0, 0);
    EXPECT_FALSE(w->IsExteriorReflection());
    Render.SetParams(RS_TARGET, PASS_RENDER);
}

// The water route draws the mirrored view into the water surface and
// CloseGrugeReflection comes back to the target in use before.
TEST_F(Reflection, WaterSurfaceAndBack) {
    Mirror(0, 0, 0, 1.0f, true);
    Camera(MakeVector(0, -6, -6), MakeVector(0, 0, 0));
    const int k = 3;
    if (!Render.surfaceFramebuffer[k]) Render.setupRenderTexture(k, 32, 32);
    w->WaterEffect = 1;
    w->WaterSurface[1] = 50038 + k;
    Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    ASSERT_TRUE(w->IsExteriorReflection());
    EXPECT_EQ(Render.states.getState("J"), 50038 + k);
    EXPECT_EQ(w->SavedRenderTarget, 13);
    CMatrix id;
    id.Id();
    Render.LoadReflectionMatrix(id);
    w->CloseGrugeReflection();
    EXPECT_EQ(Render.states.getState("J"), 13);
    EXPECT_EQ(Render.states.getState("h"), 20);
}

// ---------------------------------------------------------------------------
// Environment drawing.

using Enviro = MirrorGL;

// Three large rooms in a row, each a neighbour of the next; the glass
// object stands in the first with a lit object and another glass object, a
// second light stands in the third room.
TEST_F(Enviro, OnePositionFormSetDepthLightsAndWhatItGivesBack) {
    for (int i = 0; i < 3; i++) {
        CObject3D *o = new CObject3D;
        o->Coo.Init(10.0f * i + 5, 0, 5);
        o->Env = 0;
        Box(o, 10.0f * i, 10.0f * i + 10, -5, 5, 0, 10);
        w->objects[i] = o;
    }
    w->nbObjects = 3;
    w->WorldNeighbours[0][0] = 1;
    w->nWorldNeighbours[0] = 1;
    w->WorldNeighbours[1][0] = 0;
    w->WorldNeighbours[1][1] = 2;
    w->nWorldNeighbours[1] = 2;
    w->WorldNeighbours[2][0] = 1;
    w->nWorldNeighbours[2] = 1;
    w->objects[2]->PVSStep = 7;  // cleared by the draw
    CObject3D *glass = Added(0, Cube(1), MakeVector(5, 0, 5));
    glass->Env = 4;
    CObject3D *lit = Added(1, Cube(1), MakeVector(3, 0, 3));
    lit->Light[0].position.Init(0, -1, 0);
    lit->Light[0].color.Init(1, 0.5f, 0.25f, 1);
    lit->Light[0].attenuation = 10;
    lit->Light[0].range = 7;
    Added(2, Cube(1), MakeVector(7, 0, 7))->Env = 4;
    CObject3D *far = Added(3, Cube(1), MakeVector(25, 0, 5));
    far->Light[0].attenuation = 10;
    for (int j = 0; j < 4; j++) w->addedObjects[j]->ContainingWorld = j == 3 ? 2 : 0;

    Render.nLights = 1;
    Render.SetLightPoint(1, MakeVector(99, 99, 99), 0, 0, 0, 1, 1);
    Render.SetLightPoint(2, MakeVector(77, 77, 77), 0, 0, 0, 1, 1);
    Render.focal = 40.0f;
    const int width = Render.windowWidth, height = Render.windowHeight;
    CMatrix reflection;
    reflection.Id();
    reflection.Translation(0, 3, 0);
    Render.LoadReflectionMatrix(reflection);
    DrawLog log;
    log.recordOnly = true;
    RenderDrawLog = &log;
    w->DrawEnviro(MakeVector(5, 0, 20), 0);
    RenderDrawLog = nullptr;

    EXPECT_NE(w->objects[0]->PVSStep, 0);
    EXPECT_NE(w->objects[1]->PVSStep, 0);
    EXPECT_EQ(w->objects[2]->PVSStep, 0);
    EXPECT_EQ(Render.nLights, 1);
    const CVector L = Render.lights[1].position;
    EXPECT_NEAR(L.x, 3, 1e-5f);
    EXPECT_NEAR(L.y, -1, 1e-5f);
    EXPECT_NEAR(L.z, 3, 1e-5f);
    EXPECT_NEAR(Render.lights[1].colour.y, 0.5f, 1e-6f);
    EXPECT_NEAR(Render.lights[2].position.x, 77, 1e-5f);  // the far room's light is not taken
    EXPECT_FLOAT_EQ(Render.focal, 40.0f);
    EXPECT_EQ(Render.windowWidth, width);
    EXPECT_EQ(Render.windowHeight, height);
    EXPECT_TRUE(Same(Render.reflectionMatrix, reflection));
    int self = 0, other = 0, glass2 = 0;
    for (const DrawLogEvent *d : log.Draws()) {
        self += d->buffer == w->AddedVB[0];
        other += d->buffer == w->AddedVB[1];
        glass2 += d->buffer == w->AddedVB[2];
    }
    EXPECT_EQ(self, 0);
    EXPECT_GT(other, 0);
    EXPECT_EQ(glass2, 0);
    CMatrix id;
    id.Id();
    Render.LoadReflectionMatrix(id);
    Render.SetParams(RS_TARGET, PASS_RENDER);
}

// The two-position form without world objects draws the visible added
// objects (not those the script hides) and keeps the caller's reflection
// matrix.
TEST_F(Enviro, TwoPositionFormWithoutWorldObjects) {
    Added(0, Cube(1), MakeVector(0, 0, 5));
    Added(1, Cube(1), MakeVector(2, 0, 5));
    w->AddedVisible[1] = 0;
    CMatrix reflection;
    reflection.Id();
    reflection.Reflection(0, 1, 0, 0);
    Render.LoadReflectionMatrix(reflection);
    Render.nLights = 0;
    DrawLog log;
    log.recordOnly = true;
    RenderDrawLog = &log;
    w->DrawEnviro(MakeVector(0, 0, 10), MakeVector(0, 0, 0), 2);
    RenderDrawLog = nullptr;
    int shown = 0, hidden = 0;
    for (const DrawLogEvent *d : log.Draws()) {
        shown += d->buffer == w->AddedVB[0];
        hidden += d->buffer == w->AddedVB[1];
    }
    EXPECT_GT(shown, 0);
    EXPECT_EQ(hidden, 0);
    EXPECT_EQ(Render.nLights, 0);
    EXPECT_TRUE(Same(Render.reflectionMatrix, reflection));
    CMatrix id;
    id.Id();
    Render.LoadReflectionMatrix(id);
    Render.SetParams(RS_TARGET, PASS_RENDER);
}

// Every light slot gets its halo quad, also a light behind the eye; only a
// light in the eye's plane (whose size would divide by zero) gets none. The
// sun glow adds one more quad.
TEST_F(Enviro, HalosAlsoForALightBehindTheEye) {
    struct {
        CVector second;
        int quads;
        const char *what;
    } rows[] = {{MakeVector(0, 0, 6), 3, "both lights ahead"},
                {MakeVector(0, 0, -5), 3, "the second light behind the eye"},
                {MakeVector(3, 0, 0), 2, "the second light in the eye's plane"}};
    for (auto &r : rows) {
        SCOPED_TRACE(r.what);
        Render.nLights = 2;
        Render.SetLightPoint(0, MakeVector(0, 0, 5), 1, 1, 1, 1, 10);
        Render.SetLightPoint(1, r.second, 1, 1, 1, 1, 10);
        w->DayLightVector = MakeVector(0, 0, -1);
        DrawLog log;
        log.recordOnly = true;
        RenderDrawLog = &log;
        w->DrawEnviro(MakeVector(0, 0, 10), MakeVector(0, 0, 0), 1);
        RenderDrawLog = nullptr;
        int toggles = 0;
        for (auto &e : log.events)
            toggles += e.kind == DrawLogEvent::PARAMS && e.type == RS_BLEND && e.value == BLEND_TOGGLE_QUADS;
        EXPECT_EQ(toggles / 2, r.quads);
    }
    Render.nLights = 0;
    Render.SetParams(RS_TARGET, PASS_RENDER);
}

// The sun of the environment view is a light in the first slot above the
// added-object lights, 100 units from the lit point against the unit
// daylight vector, in the daylight colour: for a sun-lit exterior added
// object of a scene without world objects (attenuation 0.000025, range
// 5000), and for an exterior smoothing world object whose first light is
// the sun (attenuation 0.002, range 50, given to the daylight effect).
// Other added objects get no sun. The light count is given back.
TEST_F(Enviro, TheSunTakesTheSlotAboveTheAddedLights) {
    struct Case {
        bool world;
        int attribut;
        bool sun;
        float attenuation, range;
        const char *what;
    } cases[] = {
        {false, 2, true, 0.000025f, 5000.0f, "exterior added object"},
        {false, 1, false, 0, 0, "added object lit by the scene"},
        {true, 1, true, 0.002f, 50.0f, "exterior smoothing world object"},
    };
    const CVector sun = MakeVector(0.3f, 1.0f, 0.2f);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        w->DayLightVector = sun;
        w->DaylightColor[0] = 0.9f, w->DaylightColor[1] = 0.8f, w->DaylightColor[2] = 0.7f;
        Render.nLights = 1;
        Render.SetLightPoint(0, MakeVector(40, 40, 40), 1, 1, 1, 1, 1);
        Render.SetLightPoint(1, MakeVector(99, 99, 99), 0, 0, 0, 1, 1);
        CVector lit;
        if (c.world) {
            CObject3D *o = Cube(2);
            o->Coo.Init(0, 0, 5);
            o->Env = 2;
            o->Lights[0] = -666;
            Box(o, -10, 10, -5, 5, -10, 10);
            w->objects[0] = o;
            w->nbObjects = 1;
            w->WorldSmoothing[0] = 1;
            if (!w->EFFECT_SCRIPT_BUMPWO_D) w->EFFECT_SCRIPT_BUMPWO_D = w->EFFECT_SCRIPT_BUMPWO_D_BASIC;
            ASSERT_NE(w->EFFECT_SCRIPT_BUMPWO_D, nullptr);
            lit = o->Coo;
        } else {
            CObject3D *o = Added(0, Cube(1), MakeVector(0, 0, 5));
            o->Attribut = c.attribut;
            lit = o->Coo + o->OptimalRadius;
        }
        DrawLog log;
        log.recordOnly = true;
        RenderDrawLog = &log;
        w->DrawEnviro(MakeVector(0, 0, 10), MakeVector(0, 0, 0), 2);
        RenderDrawLog = nullptr;
        EXPECT_EQ(Render.nLights, 1);
        const CLightSlot &s = Render.lights[1];
        if (!c.sun) {
            EXPECT_NEAR(s.position.x, 99, 1e-5f);
            EXPECT_GT(log.Draws().size(), 0u);  // drawn all the same
        } else {
            CVector d = sun;
            d.Normalise();
            const CVector at = lit - d * 100.0f;
            EXPECT_NEAR(s.position.x, at.x, 1e-3f);
            EXPECT_NEAR(s.position.y, at.y, 1e-3f);
            EXPECT_NEAR(s.position.z, at.z, 1e-3f);
            EXPECT_FLOAT_EQ(s.colour.x, 0.9f);
            EXPECT_FLOAT_EQ(s.colour.y, 0.8f);
            EXPECT_FLOAT_EQ(s.colour.z, 0.7f);
            EXPECT_FLOAT_EQ(s.attenuation, c.attenuation);
            EXPECT_FLOAT_EQ(s.range, c.range);
            EXPECT_NEAR(Render.lights[0].position.x, 40, 1e-5f);  // the static light stays
            if (c.world) {
                const auto *L = w->EFFECT_SCRIPT_BUMPWO_D->findParameter("Light");
                ASSERT_NE(L, nullptr);
                EXPECT_NEAR(L->vector[1], at.y, 1e-3f);
            }
        }
        if (c.world) {
            w->objects[0]->Free();
            delete w->objects[0];
            w->objects[0] = nullptr;
            w->nbObjects = 0;
            w->WorldSmoothing[0] = 0;
        } else {
            FreeVB(w->AddedVB[0]);
            w->AddedVB[0] = nullptr;
            w->addedObjects[0]->Free();
            delete w->addedObjects[0];
            w->addedObjects[0] = nullptr;
            w->nbAddedObjects = 0;
        }
    }
    Render.SetParams(RS_TARGET, PASS_RENDER);
}

}  // namespace
