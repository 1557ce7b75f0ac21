// The keyboard edit of the selected bone, the world key-morph pass and the
// wireframe details of the frame drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/frame_details.h"
#include "frame/editor_view.h"
#include "frame/frame_draw.h"
#include "mesh/object3d.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "render/draw_log.h"
#include "render/vertex_buffer.h"
#include "scene/frame_state.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "tests/app/player_fixture.h"
#include "tests/render/gl_test_window.h"

namespace {

// World object 0 of the main scene with a skeleton: root 0, bone 1 at the
// origin (the pivot edited) whose one child, bone 2, is at (0, 1, 0).
struct KeyEdit : ::testing::Test {
    CTree *tree = nullptr;
    CNode *pivot = nullptr, *child = nullptr;
    void SetUp() override {
        tree = new CTree;
        tree->Root = new CNode(nullptr, 0);
        pivot = new CNode(tree->Root, 1);
        child = new CNode(pivot, 2);
        child->SetPivot(0, 1, 0);
        tree->Root->Add(pivot);
        pivot->Add(child);
        Scene.skeletons[0] = tree;
        Scene.firstSelectedWorldObject = 0;
        SELECTED_PIVOT = 1;
        memset(TabKeys, 0, sizeof(TabKeys));
    }
    void TearDown() override {
        Scene.skeletons[0] = nullptr;
        delete tree;
        Scene.firstSelectedWorldObject = -1;
        SELECTED_PIVOT = -1;
        memset(TabKeys, 0, sizeof(TabKeys));
    }
};

TEST_F(KeyEdit, UpWithAnAxisKeyTurnsOncePerPress) {
    struct { int axis, arrow; float x, y, z; } rows[] = {
        {'x', KEY_ARROW_UP, 8, 0, 0},   {'X', KEY_ARROW_DOWN, -8, 0, 0}, {'y', KEY_ARROW_DOWN, 0, -8, 0},
        {'Y', KEY_ARROW_UP, 0, 8, 0},   {'z', KEY_ARROW_UP, 0, 0, 8},    {'Z', KEY_ARROW_DOWN, 0, 0, -8},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.axis);
        pivot->Angles.Init(0, 0, 0);
        TabKeys[r.axis] = 1;
        TabKeys[r.arrow] = 1;
        do_check_key_wotree();
        EXPECT_EQ(TabKeys[r.arrow], 0);  // consumed
        EXPECT_EQ(TabKeys[r.axis], 1);   // still held
        do_check_key_wotree();           // the next frame: no new press
        EXPECT_FLOAT_EQ(pivot->Angles.x, r.x);
        EXPECT_FLOAT_EQ(pivot->Angles.y, r.y);
        EXPECT_FLOAT_EQ(pivot->Angles.z, r.z);
        TabKeys[r.axis] = 0;
    }
    // Up and Down in one frame cancel; both are consumed.
    pivot->Angles.Init(1, 2, 3);
    TabKeys['X'] = TabKeys[KEY_ARROW_UP] = TabKeys[KEY_ARROW_DOWN] = 1;
    do_check_key_wotree();
    EXPECT_FLOAT_EQ(pivot->Angles.x, 1.0f);
    EXPECT_EQ(TabKeys[KEY_ARROW_UP] + TabKeys[KEY_ARROW_DOWN], 0);
    // An arrow alone turns nothing and stays down.
    TabKeys['X'] = 0;
    TabKeys[KEY_ARROW_UP] = 1;
    do_check_key_wotree();
    EXPECT_FLOAT_EQ(pivot->Angles.x, 1.0f);
    EXPECT_EQ(TabKeys[KEY_ARROW_UP], 1);
}

TEST_F(KeyEdit, PageKeysChangeTheLengthEveryFrameTheyAreHeld) {
    TabKeys[KEY_PAGE_UP] = 1;
    for (int f = 0; f < 10; f++) do_check_key_wotree();
    EXPECT_NEAR(child->Pivot.y, 1.5f, 1e-5);
    EXPECT_EQ(TabKeys[KEY_PAGE_UP], 1);  // not consumed
    TabKeys[KEY_PAGE_UP] = 0;
    TabKeys[KEY_PAGE_DOWN] = 1;
    for (int f = 0; f < 4; f++) do_check_key_wotree();
    EXPECT_NEAR(child->Pivot.y, 1.3f, 1e-5);
}

TEST(SelectionPhase, GrowsByAFiftiethOfTheFrameStepEachCall) {
    const float keptTs = Ts, keptDt = LEVELEDIT_TIME_DT;
    Ts = 1.0f;
    struct { float dt, after; } rows[] = {{1.0f, 1.05f}, {2.0f, 1.15f}, {0.0f, 1.15f}, {0.5f, 1.175f}};
    for (auto &r : rows) {
        LEVELEDIT_TIME_DT = r.dt;
        ANIM_SELECTION();
        EXPECT_NEAR(Ts, r.after, 1e-5f) << r.dt;
    }
    Ts = keptTs;
    LEVELEDIT_TIME_DT = keptDt;
}

TEST_F(KeyEdit, NothingChangesWithoutPivotTreeOrObject) {
    struct { int pivotId, object; bool tree; } rows[] = {{-1, 0, true}, {9, 0, true}, {1, -1, true}, {1, 0, false}};
    for (auto &r : rows) {
        SELECTED_PIVOT = r.pivotId;
        Scene.firstSelectedWorldObject = r.object;
        Scene.skeletons[0] = r.tree ? tree : nullptr;
        TabKeys['x'] = TabKeys[KEY_ARROW_UP] = TabKeys[KEY_PAGE_UP] = 1;
        do_check_key_wotree();
        EXPECT_FLOAT_EQ(pivot->Angles.x, 0.0f);
        EXPECT_FLOAT_EQ(child->Pivot.y, 1.0f);
        EXPECT_EQ(TabKeys[KEY_ARROW_UP], 1);
    }
}

// The world key-morph pass and the wireframe details on the main scene,
// recorded (the effects stand for the scene's; nothing reaches OpenGL).
struct MorphWorldPass : ::testing::Test {
    static bool ready;
    DrawLog log;
    CVertexBuffer empty, plainFx, ambient, vb[3];
    // A window of its own size whatever an earlier suite left open.
    static void SetUpTestSuite() { ready = PlayerTestWindow(32, 32) && Render.InitVideoWindowed(WX, WY, 32) == 1; }
    static void TearDownTestSuite() {
        Render.FreeVideo();
        CloseTestWindow();
    }
    void SetUp() override {
        ASSERT_TRUE(ready);
        ActualScene = &Scene;
        Scene.API = &Render;
        Scene.EFFECT_SCRIPT_MORPH_EMPTY = &empty;
        Scene.EFFECT_SCRIPT_MORPH_PLAIN = &plainFx;
        Scene.EFFECT_SCRIPT_MORPH_AMB = &ambient;
        Render.nLights = 0;
        log.recordOnly = true;
    }
    void TearDown() override {
        RenderDrawLog = nullptr;
        for (int i = 0; i < 3; i++) {
            Scene.WorldBuffers[i] = nullptr;
            Scene.WorldMeshes2[i] = nullptr;
            if (Scene.objects[i]) Scene.objects[i]->Free();
            delete Scene.objects[i];
            Scene.objects[i] = nullptr;
        }
        Scene.nbObjects = 0;
        Scene.EFFECT_SCRIPT_MORPH = Scene.EFFECT_SCRIPT_MORPH_EMPTY = Scene.EFFECT_SCRIPT_MORPH_PLAIN = nullptr;
        Scene.EFFECT_SCRIPT_MORPH_AMB = nullptr;
        Scene.API = nullptr;
        Render.SetEffect(nullptr);
        Render.SetVertexBuffer(nullptr);
    }
    CObject3D *Object(int i, int kind, int keys) {
        CObject3D *o = new CObject3D;
        o->Cube(1, 1, 1);
        o->Env = kind;
        o->nKeys = keys;
        Scene.objects[i] = o;
        Scene.WorldBuffers[i] = &vb[i];
        if (Scene.nbObjects <= i) Scene.nbObjects = i + 1;
        return o;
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
};
bool MorphWorldPass::ready = false;

TEST_F(MorphWorldPass, ObjectsWithKeysDrawnWithTheirKindsRoleAndFront) {
    Object(0, 1, 0);  // no keys: skipped
    Object(1, 1, 2);
    Object(2, 0, 3);
    vb[1].morphKeyA = 1, vb[1].morphKeyB = 0, vb[1].morphFactor = 0.7f;
    const int S = Render.nLights;
    RenderDrawLog = &log;
    DrawUpdateFrameWorldKeyMorph();
    RenderDrawLog = nullptr;
    const std::vector<const DrawLogEvent *> d = log.Draws();
    ASSERT_EQ(d.size(), 4u);  // ambient, then the sun (the first light of a place outside every object)
    const struct { CVertexBuffer *effect, *buffer; int front; } want[] = {
        {&ambient, &vb[1], 4}, {&plainFx, &vb[1], 4}, {&ambient, &vb[2], 5}, {&empty, &vb[2], 5}};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(d[k]->effect, want[k].effect) << k;
        EXPECT_EQ(d[k]->buffer, want[k].buffer) << k;
        EXPECT_EQ(FrontBefore(k), want[k].front) << k;
    }
    EXPECT_EQ(Scene.LightPass, -1);
    EXPECT_EQ(Render.nLights, S);
    // The pass asks for keys 0 and 0 at blend 0: the buffer streams them.
    EXPECT_EQ(vb[1].morphKeyA, 0);
    EXPECT_EQ(vb[1].morphKeyB, 0);
    EXPECT_FLOAT_EQ(vb[1].morphFactor, 0.0f);
}

TEST_F(MorphWorldPass, DetailsDrawEveryFaceEdgeOfTheDrawingCopies) {
    CObject3D *a = Object(0, 1, 0), *b = Object(1, 1, 0);
    Scene.WorldMeshes2[0] = a;  // object 1 has no drawing copy: skipped
    (void)b;
    RenderDrawLog = &log;
    show_details();
    RenderDrawLog = nullptr;
    const std::vector<const DrawLogEvent *> d = log.Draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0]->effect, &effect_hll_diffuse_nomap);
    EXPECT_EQ(Render.linesMode, 0);
    EXPECT_EQ(Render.currentEffect, nullptr);  // the effect in use before is back
}

}  // namespace
