// The editor view of an unlit scene: the added-object preparation, the
// frame's visibility, the outline rows, the key blend, the path colours,
// and on a real OpenGL context (Mesa's llvmpipe without a display) the
// object, skeleton and outline draws read back as pixels or as the
// renderer's draw log.
#include "tests/app/player_fixture.h"
#include "tests/render/gl_test_window.h"
#include "tests/physics/rigid_fixtures.h"

#include "anim/anim.h"
#include "anim/animation_time.h"
#include "anim/path_editing.h"
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "app/main_init.h"
#include "app/prog.h"
#include "app/scene_load.h"
#include "edit/edit_state.h"
#include "edit/shaping_tool.h"
#include "frame/editor_view.h"
#include "frame/frame_draw.h"
#include "frame/frame_lines.h"
#include "frame/vertex_updates.h"
#include "mesh/object3d.h"
#include "physics/physics_env.h"
#include "platform/input.h"
#include "procedural/metaballs.h"
#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "render/draw_log.h"
#include "scene/edit_selection.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "builtins/builtins_camera.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

extern int32_t TagAdded[8192];

namespace {

CObject3D *NewCube(const char *name, CVector p, float side = 1.0f) {
    CObject3D *o = new CObject3D;
    o->Cube(side, side, side);
    snprintf(o->Name, sizeof o->Name, "%s", name);
    o->Coo = p;
    o->Env = 1;
    o->Radius = o->CalculateRadius();
    o->Calculate();
    return o;
}

void ClearScene() {
    WOX &s = Scene;
    for (int i = 0; i < s.nbObjects; i++) {
        FreeVB(s.WorldBuffers[i]);
        s.WorldBuffers[i] = nullptr;
        if (s.objects[i]) s.objects[i]->Free();
        delete s.objects[i];
        s.objects[i] = nullptr;
        delete s.skeletons[i];
        s.skeletons[i] = nullptr;
        s.WorldObjectKeyCount[i] = 0;
        s.WorldVisible[i] = 1;
    }
    for (int i = 0; i < s.nbAddedObjects; i++) {
        FreeVB(s.AddedVB[i]);
        s.AddedVB[i] = nullptr;
        if (s.addedObjects[i]) s.addedObjects[i]->Free();
        delete s.addedObjects[i];
        s.addedObjects[i] = nullptr;
        s.AddedVisible[i] = 1;
    }
    s.nbObjects = s.nbAddedObjects = 0;
    s.firstSelectedWorldObject = s.secondSelectedWorldObject = -1;
    s.ShowInstances = 1;
    s.FaceSelectMode = s.VertexSelectMode = 0;
}

int AddWorld(CObject3D *o) {
    Scene.objects[Scene.nbObjects] = o;
    Scene.WorldVisible[Scene.nbObjects] = 1;
    return Scene.nbObjects++;
}
int AddAdded(CObject3D *o) {
    Scene.addedObjects[Scene.nbAddedObjects] = o;
    Scene.AddedVisible[Scene.nbAddedObjects] = 1;
    return Scene.nbAddedObjects++;
}

// --- Without a window ------------------------------------------------------

struct EditorViewPrep : ::testing::Test {
    void SetUp() override {
        ClearScene();
        prevsceneadded = -1;
    }
    void TearDown() override {
        ClearScene();
        ANIM = 0;
    }
};

TEST_F(EditorViewPrep, AddedObjectsArePreparedOncePerCountChange) {
    const char *names[] = {"TAG", "MYNAVMESH", "NAVADD1", "NAVADD0", "NAVADD1", "TAGX"};
    for (const char *n : names) AddAdded(NewCube(n, MakeVector(0, 0, 0)));
    for (CObject3D *o : {Scene.addedObjects[0], Scene.addedObjects[5]}) o->Modified = 0;
    Scene.addedObjects[0]->MatrixMode = 512;
    TagAdded[17] = 4;
    Scene.AddedVisible[5] = 0;
    PrepareAddedObjects(Scene);
    EXPECT_EQ(prevsceneadded, 6);
    // "TAG" exactly, or "NAV" anywhere: every face takes 1023 twice.
    for (int i : {0, 1, 2, 3, 4}) {
        CObject3D *o = Scene.addedObjects[i];
        EXPECT_EQ(o->Faces[0].nT, 1023) << i;
        EXPECT_EQ(o->Faces[o->nFaces - 1].nT2, 1023) << i;
        EXPECT_EQ(o->Modified, 1) << i;
    }
    EXPECT_NE(Scene.addedObjects[5]->Faces[0].nT, 1023);  // "TAGX" is not "TAG"
    EXPECT_EQ(Scene.addedObjects[5]->Modified, 0);
    EXPECT_EQ(Scene.AddedVisible[5], 1);
    // Partners: "NAVADD0" for object 0, the lower of the two "NAVADD1" for 1.
    EXPECT_EQ(Scene.addedObjects[0]->NavPartner, 3);
    EXPECT_EQ(Scene.addedObjects[1]->NavPartner, 2);
    EXPECT_EQ(Scene.addedObjects[2]->NavPartner, -1);
    EXPECT_EQ(Scene.addedObjects[0]->MatrixMode, 0);
    EXPECT_EQ(TagAdded[17], -666);
    EXPECT_EQ(TagAdded[8191], -666);
    EXPECT_EQ(TagWOEnv[100], -1);
    // Same count: nothing is redone.
    TagAdded[17] = 4;
    Scene.addedObjects[0]->NavPartner = 9;
    PrepareAddedObjects(Scene);
    EXPECT_EQ(TagAdded[17], 4);
    EXPECT_EQ(Scene.addedObjects[0]->NavPartner, 9);
    // One more added object: prepared again.
    AddAdded(NewCube("BOX", MakeVector(0, 0, 0)));
    PrepareAddedObjects(Scene);
    EXPECT_EQ(TagAdded[17], -666);
    EXPECT_EQ(Scene.addedObjects[0]->NavPartner, 3);
    EXPECT_EQ(prevsceneadded, 7);
}

TEST_F(EditorViewPrep, VisibilityTableWithInstancesAndContainingObjects) {
    // World 0 holds added 0 and 1; world 1 has morph keys.
    CObject3D *room = NewCube("ROOM", MakeVector(0, 0, 0), 10.0f);
    const float box[6] = {-5, 5, -5, 5, -5, 5};
    memcpy(room->Box, box, sizeof box);
    AddWorld(room);
    CObject3D *keyed = NewCube("KEYED", MakeVector(50, 0, 0));
    keyed->nKeys = 1;
    AddWorld(keyed);
    CObject3D *inst = NewCube("INST", MakeVector(0, 0, 0));
    CObject3D *plain = NewCube("PLAIN", MakeVector(1, 0, 0));
    CObject3D *outside = NewCube("OUT", MakeVector(100, 0, 0));
    AddAdded(plain);
    AddAdded(inst);
    AddAdded(outside);
    inst->Shared = 0;
    outside->Shared = 0;
    struct Row {
        int anim, showInstances, worldVisible0;
        int w0, w1, plain, inst, outside;
    } rows[] = {
        {0, 1, 1, 1, 1, 1, 1, 1},
        {0, 0, 1, 1, 1, 1, 0, 0},  // instances hidden
        {1, 1, 1, 1, 0, 1, 1, 1},  // keyed world object left to its own pass
        // The containing object wins over the instance rule.
        {1, 0, 1, 1, 0, 1, 1, 0},
        {1, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Row &r : rows) {
        ANIM = r.anim;
        Scene.ShowInstances = (uint8_t)r.showInstances;
        Scene.WorldVisible[0] = (uint8_t)r.worldVisible0;
        EditorVisibility(Scene);
        EXPECT_EQ(room->Visible, r.w0) << r.anim << r.showInstances << r.worldVisible0;
        EXPECT_EQ(keyed->Visible, r.w1) << r.anim << r.showInstances << r.worldVisible0;
        EXPECT_EQ(plain->Visible, r.plain) << r.anim << r.showInstances << r.worldVisible0;
        EXPECT_EQ(inst->Visible, r.inst) << r.anim << r.showInstances << r.worldVisible0;
        EXPECT_EQ(outside->Visible, r.outside) << r.anim << r.showInstances << r.worldVisible0;
    }
    EXPECT_EQ(inst->ContainingWorld, 0);
    EXPECT_EQ(outside->ContainingWorld, -1);
}

TEST_F(EditorViewPrep, SortPutsTheFarthestFirstWithItsRadius) {
    Camera = MakeVector(0, 0, 0);
    AddWorld(NewCube("A", MakeVector(0, 0, 5)));
    AddWorld(NewCube("B", MakeVector(0, 0, 9)));
    AddWorld(NewCube("C", MakeVector(0, 0, 6), 8.0f));  // nearer, but large
    sort_value v[WOX_MAX_OBJECTS];
    ASSERT_EQ(EditorSortKeys(Scene, false, v), 3);
    EXPECT_EQ(v[0].index, 2);
    EXPECT_EQ(v[1].index, 1);
    EXPECT_EQ(v[2].index, 0);
    EXPECT_NEAR(v[1].value, 9.0f + Scene.objects[1]->Radius, 0.02f);
}

TEST(Outline, EdgeStepAndRowsOfASquare) {
    // A square from x 10 to 30 and rows 2 to 6, as its two triangles give it.
    std::vector<int> left(OUTLINE_ROWS, 100), right(OUTLINE_ROWS, 0);
    const float sq[4][2] = {{10, 2}, {30, 2}, {30, 6}, {10, 6}};
    const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto &t : tris)
        for (int e = 0; e < 3; e++) {
            const float *a = sq[t[e]], *b = sq[t[(e + 1) % 3]];
            OutlineEdgeStep(a[0], a[1], b[0], b[1], left.data(), right.data());
        }
    // An edge writes its first row, not its end row: rows 2 to 6 are
    // covered (row 6 by the edges that start there going up).
    const int wantLeft[8] = {100, 100, 10, 10, 10, 10, 10, 100};
    const int wantRight[8] = {0, 0, 30, 30, 30, 30, 30, 0};
    for (int j = 0; j < 8; j++) {
        EXPECT_EQ(left[j], wantLeft[j]) << j;
        EXPECT_EQ(right[j], wantRight[j]) << j;
    }
    // The lines: two per covered row, each side running to the next row's
    // values; then the closing lines of the first covered row and of the
    // row after the last one, each with that row's values.
    std::vector<OutlineLine> out(2 * OUTLINE_ROWS + 2);
    const int n = OutlineLines(left.data(), right.data(), 7, 4, 100, out.data());
    ASSERT_EQ(n, 2 * 4 + 2);
    EXPECT_FLOAT_EQ(out[0].x1, 10);
    EXPECT_FLOAT_EQ(out[0].y1, 8);
    EXPECT_FLOAT_EQ(out[0].y2, 12);
    EXPECT_FLOAT_EQ(out[7].x2, 30);  // right side of row 5 ends at row 6's x
    EXPECT_FLOAT_EQ(out[7].y2, 24);
    EXPECT_FLOAT_EQ(out[8].y1, 8);   // top closing line
    EXPECT_FLOAT_EQ(out[8].x1, 10);
    EXPECT_FLOAT_EQ(out[8].x2, 30);
    EXPECT_FLOAT_EQ(out[9].y1, 24);  // bottom one along row 6, with its values
    EXPECT_FLOAT_EQ(out[9].x1, 10);
    EXPECT_FLOAT_EQ(out[9].x2, 30);
    // With a vertex further down (c 9) row 6 is drawn too: its sides run to
    // row 7, which nothing covered and so holds its start values (left
    // RENDERX, right 0), and the closing line of row 7 goes with those
    // values, across the screen.
    const int m = OutlineLines(left.data(), right.data(), 9, 4, 100, out.data());
    ASSERT_EQ(m, 2 * 5 + 2);
    EXPECT_FLOAT_EQ(out[8].x1, 10);  // row 6's left side
    EXPECT_FLOAT_EQ(out[8].x2, 100);
    EXPECT_FLOAT_EQ(out[9].x2, 0);   // row 6's right side
    EXPECT_FLOAT_EQ(out[11].y1, 28);
    EXPECT_FLOAT_EQ(out[11].x1, 100);
    EXPECT_FLOAT_EQ(out[11].x2, 0);
    // Fewer than two bands: nothing.
    EXPECT_EQ(OutlineLines(left.data(), right.data(), 1, 4, 100, out.data()), 0);
    // Rows clamped to the screen; an edge far off the screen costs nothing.
    std::vector<int> l2(OUTLINE_ROWS, 100), r2(OUTLINE_ROWS, 0);
    OutlineEdgeStep(-50, 0, 500, 4, l2.data(), r2.data());
    OutlineEdgeStep(-50, 4, -50, 0, l2.data(), r2.data());
    OutlineEdgeStep(0, -4e9f, 0, 4e9f, l2.data(), r2.data());
    EXPECT_EQ(OutlineLines(l2.data(), r2.data(), 5, 1, 100, out.data()) > 0, true);
    EXPECT_EQ(l2[1], 0);
    EXPECT_EQ(r2[1], 87);  // -50 + 550 / 4, truncated
}

TEST(Outline, BandHeightIsAThreeHundredTwentiethOfTheWidth) {
    EXPECT_EQ(OutlineBandHeight(319), 0);
    EXPECT_EQ(OutlineBandHeight(320), 1);
    EXPECT_EQ(OutlineBandHeight(1280), 4);
}

TEST(KeyMorphDisplay, BlendEndsNormalsAndGrey) {
    CObject3D *o = NewCube("M", MakeVector(0, 0, 0));
    o->nKeys = 2;
    for (int k = 0; k < 2; k++) {
        o->VerticesKeys[k] = new CShortVertex[o->nVertices];
        for (int i = 0; i < o->nVertices; i++) {
            o->VerticesKeys[k][i].Stok = MakeVector((float)i + 10 * k, (float)k, 0);
            o->VerticesKeys[k][i].Norm = k == 0 ? MakeVector(0, 0, 1) : MakeVector(1, 0, 0);
        }
    }
    o->Vertices[0].NormCalc = MakeVector(1, 0, 0);
    o->Vertices[1].NormCalc = MakeVector(0, -1, 0);
    o->Vertices[2].NormCalc = MakeVector(0, 0, 1);
    ASSERT_TRUE(KeyMorphBlend(o, 0, 1, 0.0f));
    EXPECT_FLOAT_EQ(o->Vertices[3].Stok.x, 3.0f);
    EXPECT_NEAR(o->Vertices[3].Norm.z, 1.0f, 3e-3f);  // one Newton step
    EXPECT_FLOAT_EQ(o->Vertices[0].Diffuse.r, 0.8f);
    EXPECT_FLOAT_EQ(o->Vertices[1].Diffuse.g, 0.3f);
    EXPECT_FLOAT_EQ(o->Vertices[2].Diffuse.b, 0.5f);
    EXPECT_FLOAT_EQ(o->Vertices[2].Diffuse.a, 1.0f);
    ASSERT_TRUE(KeyMorphBlend(o, 0, 1, 1.0f));
    EXPECT_FLOAT_EQ(o->Vertices[3].Stok.x, 13.0f);
    EXPECT_FLOAT_EQ(o->Vertices[3].Stok.y, 1.0f);
    EXPECT_NEAR(o->Vertices[3].Norm.x, 1.0f, 3e-3f);
    ASSERT_TRUE(KeyMorphBlend(o, 0, 1, 0.5f));
    EXPECT_NEAR(o->Vertices[3].Norm.x, 0.70710678f, 3e-3f);  // renormalised
    EXPECT_NEAR(o->Vertices[3].Norm.z, 0.70710678f, 3e-3f);
    // Keys that the object does not have: nothing changes.
    const CVector before = o->Vertices[3].Stok;
    for (auto k : {std::pair<int, int>{0, 2}, {-1, 0}, {1, 256}}) EXPECT_FALSE(KeyMorphBlend(o, k.first, k.second, 0.3f));
    EXPECT_FLOAT_EQ(o->Vertices[3].Stok.x, before.x);
    for (CVector n : {MakeVector(-1, 0, 0), MakeVector(0, 1, 0), MakeVector(0, 0, -1)}) {
        EXPECT_GE(KeyMorphGrey(n), 0.3f);
        EXPECT_LE(KeyMorphGrey(n), 0.8f);
    }
    EXPECT_FLOAT_EQ(KeyMorphGrey(MakeVector(0.2f, 1, 0)), 0.5f);
    EXPECT_FLOAT_EQ(KeyMorphGrey(MakeVector(NAN, 0, 0)), 0.3f);
    o->Free();
    delete o;
}

TEST(Paths, CameraArrowColoursAndTheKeyRange) {
    memset(tag_anim_camera, 0, sizeof tag_anim_camera);
    memset(tag_anim_target, 0, sizeof tag_anim_target);
    memset(tag_anim_world, 0, sizeof tag_anim_world);
    tag_anim_camera[1] = 1;
    tag_anim_target[2] = 1;
    tag_anim_camera[3] = tag_anim_target[3] = 1;
    tag_anim_world[3] = 1;
    TOGGLE_SELECTPATHS = 0;
    for (int k : {0, 1, 2, 3}) EXPECT_EQ(PathCameraTexture(k), 1091) << k;
    EXPECT_EQ(PathObjectTexture(3, false), 1092);
    TOGGLE_SELECTPATHS = 1;
    EXPECT_EQ(PathCameraTexture(0), 1091);
    EXPECT_EQ(PathCameraTexture(1), 1094);
    EXPECT_EQ(PathCameraTexture(2), 1093);
    EXPECT_EQ(PathCameraTexture(3), 1095);
    EXPECT_EQ(PathObjectTexture(3, false), 1095);
    EXPECT_EQ(PathObjectTexture(3, true), 1092);
    // Keys without a flag count as untagged.
    EXPECT_EQ(PathCameraTexture(1000), 1091);
    EXPECT_EQ(PathCameraTexture(-1), 1091);
    EXPECT_EQ(PathObjectTexture(5000, false), 1092);
    TOGGLE_SELECTPATHS = 0;
    memset(tag_anim_camera, 0, sizeof tag_anim_camera);
    memset(tag_anim_target, 0, sizeof tag_anim_target);
    memset(tag_anim_world, 0, sizeof tag_anim_world);
}

TEST(EditorViewDraw, BoneColoursAndLabels) {
    EXPECT_EQ(BoneColourIndex(0, 1, 2), 1);
    EXPECT_EQ(BoneColourIndex(255, 255, 255), 23);  // clamped to the table
    EXPECT_EQ(BoneColourIndex(23, 23, 24), 23);
    EXPECT_FLOAT_EQ(nodescolors[23][0], 0.8f);
    char buf[8];
    VertexLabel(buf, sizeof buf, 123456, 255);  // cut to the buffer
    EXPECT_EQ(std::string(buf), "123456/");
    VertexLabel(buf, sizeof buf, 7, 3);
    EXPECT_EQ(std::string(buf), "7/3");
}

// --- On a window -------------------------------------------------------------

enum { kW = 64, kH = 64 };

struct EditorViewGL : ::testing::Test {
    static bool ready;
    static int W, H;
    static void SetUpTestSuite() {
        // A window of its own size whatever an earlier suite left open.
        ready = PlayerTestWindow(kW, kH) && Render.InitVideoWindowed(WX, WY, 32) == 1;
        if (!ready) return;
        W = WX, H = WY;
        TheClass3DAPI = &Render;
        std::vector<unsigned char> px(16 * 16 * 4, 255);
        Render.CreateTexture(1023, 16, 16, (char *)px.data(), 16, 16, 1);
        Render.CreateTexture(0, 16, 16, (char *)px.data(), 16, 16, 1);
    }
    static void TearDownTestSuite() {
        DropSkinnedBuffers();
        Scene.DayLightVector = MakeVector(0, 0, 0);
        Render.FreeVideo();
        CloseTestWindow();
    }
    DrawLog log;
    // The eye at the origin looking along +z.
    static void LookAlongZ() {
        Camera = MakeVector(0, 0, 0);
        Target = MakeVector(0, 0, 10);
        CMatrix view;
        view.Id();
        view.View(Camera, Target - Camera, 0.0f);
        MVIEW = view;
        CMatrix id;
        id.Id();
        Render.LoadWorldMatrix(id);
        Render.LoadViewMatrix(view);
        Render.LoadReflectionMatrix(id);
        Render.focal = 50.0f;
        Render.SetProjection();
    }
    void SetUp() override {
        ASSERT_TRUE(ready);
        ClearScene();
        prevsceneadded = -1;
        RENDERX = W, RENDERY = H;
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        Render.SetParams(RS_CULL, CULL_ON);  // culling on, as every frame starts
        LookAlongZ();
        Render.ClearVideoAndZBuffer(0.5f, 0.5f, 0.5f);
        Scene.API = &Render;
        Scene.FullRendering = 0;
        SUPERRENDU = 0;
        ANIM = 0;
        TOGGLE_ADDED = TOGGLE_SELECTION = TOGGLE_GREEN = 0;
        TMPSELWO = -1;
        FrameHooks = FramePhaseHooks{};
        FrameHooks.editorView = EditorView;
        FrameHooks.clonePreview = ClonePreview;
        FrameHooks.genereCercles = GenereCercles;
        FrameHooks.drawPaths = DrawPaths;
    }
    void TearDown() override {
        RenderDrawLog = nullptr;
        DropSkinnedBuffers();
        ClearScene();
        FrameHooks = PlayerFrameHooks();
        SELECTED_PIVOT = PREV_SELECTED_PIVOT = -1;
        ANIM = 0;
    }
    // A world object with its display buffer, coloured c.
    static int World(CVector p, float side, CRGBA c, int env = 1) {
        CObject3D *o = NewCube("W", p, side);
        o->Env = env;
        for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Diffuse = c;
        const int n = AddWorld(o);
        Scene.WorldBuffers[n] = Render.CreateMultiGroupFrom(o, 0xA00087);
        o->Modified = 0;
        return n;
    }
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
    // Loads a scene file as the player does, without the scene's effect set
    // (its making is the slow part of a load and the editor view does not
    // use it), and removes the file.
    static int LoadSceneFile(const std::string &path) {
        Scene.API = nullptr;
        const int percent = METABALLS_PERCENT, potential = METABALLS_POTENTIEL;
        const int loaded = LOAD_WOX(path.c_str(), 0);
        METABALLS_PERCENT = percent, METABALLS_POTENTIEL = potential;  // the load takes the scene's
        Scene.API = &Render;
        unlink(path.c_str());
        return loaded;
    }
    // One frame of the player into the window, read back.
    static std::vector<unsigned char> PlayerFrame() {
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.ClearVideoAndZBuffer(0.5f, 0.5f, 0.5f);
        Render.LoadViewMatrix(MVIEW);
        Render.SetProjection();
        UpdateFrame(true);
        return Window();
    }
    bool Drew(const CVertexBuffer *vb) const {
        for (const DrawLogEvent *e : log.Draws())
            if (e->buffer == vb) return true;
        return false;
    }
};
bool EditorViewGL::ready = false;
int EditorViewGL::W = kW, EditorViewGL::H = kH;

TEST_F(EditorViewGL, WorldObjectIsDrawnFromItsDisplayBuffer) {
    World(MakeVector(0, 0, 5), 1.0f, CRGBA{1, 0, 0, 1});
    EditorView();
    const auto px = Window();
    const unsigned char *c = At(px, W / 2, H / 2);
    EXPECT_GT(c[0], 200) << (int)c[0] << " " << (int)c[1] << " " << (int)c[2];
    EXPECT_LT(c[1], 60);
    const unsigned char *corner = At(px, 1, 1);
    EXPECT_NEAR(corner[0], 128, 3);
}

TEST_F(EditorViewGL, KindThreeIsNeverDrawnAndLeavesCulling) {
    const int hidden = World(MakeVector(0, 0, 5), 1.0f, CRGBA{1, 0, 0, 1}, 3);
    log.recordOnly = true;
    RenderDrawLog = &log;
    EditorView();
    RenderDrawLog = nullptr;
    EXPECT_FALSE(Drew(Scene.WorldBuffers[hidden]));
    EXPECT_FALSE(log.HasParams(4, 4));
    // A plain object next to it is drawn, counter-clockwise.
    const int plain = World(MakeVector(2, 0, 5), 1.0f, CRGBA{1, 0, 0, 1}, 1);
    log.Clear();
    RenderDrawLog = &log;
    EditorView();
    RenderDrawLog = nullptr;
    EXPECT_TRUE(Drew(Scene.WorldBuffers[plain]));
    EXPECT_FALSE(Drew(Scene.WorldBuffers[hidden]));
    EXPECT_TRUE(log.HasParams(4, 4));
}

// A world object of side 8 skinned on a two-bone tree, 12 units ahead.
struct SkinnedFixture {
    int n;
    CTree *t;
    explicit SkinnedFixture(int active) {
        n = EditorViewGL::World(MakeVector(0, 0, 12), 8.0f, CRGBA{1, 1, 1, 1}, 1);
        t = new CTree;
        t->Root = new CNode(nullptr, 0);
        CNode *child = new CNode(t->Root, 1);
        child->SetPivot(0, -3, 0);
        t->Root->Add(child);
        t->AllocMatrices(2);
        t->Active = active;
        Scene.skeletons[n] = t;
        CObject3D *o = Scene.objects[n];
        for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Bones[0] = 0;
        Scene.DayLightVector = MakeVector(0, 0, 1);
    }
};

int CountPixels(const std::vector<unsigned char> &px, bool (*test)(const unsigned char *)) {
    int n = 0;
    for (size_t i = 0; i + 3 < px.size(); i += 4) n += test(&px[i]) ? 1 : 0;
    return n;
}
bool Red(const unsigned char *c) { return c[0] > 200 && c[1] < 80 && c[2] < 80; }
bool Dark(const unsigned char *c) { return c[0] < 20 && c[1] < 20 && c[2] < 20; }
bool Orange(const unsigned char *c) { return c[0] > 200 && c[1] > 90 && c[1] < 170 && c[2] < 60; }

TEST_F(EditorViewGL, ActiveSkinnedObjectIsDrawnByItsSkeletonOnly) {
    SkinnedFixture f(1);
    log.recordOnly = false;
    RenderDrawLog = &log;
    EditorView();
    RenderDrawLog = nullptr;
    ASSERT_NE(SkinnedBuffer(f.n), nullptr);
    EXPECT_TRUE(Drew(SkinnedBuffer(f.n)));
    EXPECT_FALSE(Drew(Scene.WorldBuffers[f.n]));
    // A plain world object shows its far side (counter-clockwise front
    // faces), shaded from the daylight direction: lit, not the 0.2 floor.
    const auto px = Window();
    EXPECT_GT(At(px, W / 2, H / 2 + 5)[0], 90);
    // Not active: the plain draw, and the skinned buffer is not drawn.
    f.t->Active = 0;
    log.Clear();
    RenderDrawLog = &log;
    EditorView();
    RenderDrawLog = nullptr;
    EXPECT_TRUE(Drew(Scene.WorldBuffers[f.n]));
    EXPECT_FALSE(Drew(SkinnedBuffer(f.n)));
}

TEST_F(EditorViewGL, SkinnedBuffersAreDroppedWhenFullRenderingChanges) {
    SkinnedFixture f(1);
    EditorView();
    ASSERT_NE(SkinnedBuffer(f.n), nullptr);
    // A lit frame leaves SUPERRENDU at 1: the next skeleton draw drops the
    // buffers and draws nothing while the scene is lit.
    Scene.FullRendering = 1;
    do_aff_objtree(f.n);
    EXPECT_EQ(SkinnedBuffer(f.n), nullptr);
    EXPECT_EQ(SUPERRENDU, 1);
    Scene.FullRendering = 0;
    EditorView();
    EXPECT_NE(SkinnedBuffer(f.n), nullptr);
    EXPECT_EQ(SUPERRENDU, 0);
}

TEST_F(EditorViewGL, SelectedBoneShowsRedCirclesOverTheScene) {
    SkinnedFixture f(1);
    Scene.firstSelectedWorldObject = f.n;
    ANIM = 0;
    SELECTED_PIVOT = 0;
    Render.ClearVideoAndZBuffer(0.5f, 0.5f, 0.5f);
    EditorView();
    const int selected = CountPixels(Window(), Red);
    EXPECT_GT(selected, 10);
    // No bone selected: no red circle; with the object in multi-selection
    // mode no bone at all.
    SELECTED_PIVOT = -1;
    Render.ClearVideoAndZBuffer(0.5f, 0.5f, 0.5f);
    EditorView();
    EXPECT_EQ(CountPixels(Window(), Red), 0);
    SELECTED_PIVOT = 0;
    TOGGLE_SELECTION = 1;
    WorldObjectSelected[f.n] = 1;
    Render.ClearVideoAndZBuffer(0.5f, 0.5f, 0.5f);
    EditorView();
    const auto px = Window();
    EXPECT_EQ(CountPixels(px, Red), 0);
    const unsigned char *c = At(px, W / 2, H / 2 + 5);
    EXPECT_LT(c[0], c[2]);  // tinted blue
    WorldObjectSelected[f.n] = 0;
    TOGGLE_SELECTION = 0;
}

TEST_F(EditorViewGL, EdgesKeepTheColourOfTheirFirstBuild) {
    const int n = World(MakeVector(0, 0, 5), 1.0f, CRGBA{1, 1, 1, 1}, 1);
    CObject3D *o = Scene.objects[n];
    CMatrix M;
    M.Id();
    M.Translation(o->Coo);
    Render.LoadWorldMatrix(M);
    DrawEdgesObj(o, 1, 0, 0);
    ASSERT_NE(o->VB, nullptr);
    // Looking along +z at the cube: the two triangles of its far side.
    EXPECT_EQ(o->VB->nVerticesToDraw, 12);
    DrawEdgesObj(o, 0, 1, 0);
    EXPECT_FLOAT_EQ(o->VB->colorsData[0], 1.0f);
    EXPECT_FLOAT_EQ(o->VB->colorsData[1], 0.0f);
    int away = 0;
    for (int f = 0; f < o->nFaces; f++) away += o->Faces[f].Tag3;
    EXPECT_EQ(away, 2);
    // An empty object's faces point inward: its near side is the one away.
    o->Env = 0;
    EXPECT_EQ(MarkBackFaces(o, Target - Camera), 2);
    for (int f = 0; f < o->nFaces; f++)
        if (o->Faces[f].Tag3) {
            EXPECT_LT(o->Faces[f].NormCalc.z, 0.0f);
        }
}

// The focused world object's tagged vertices get small blue squares in
// vertex-selection mode (their side H / 180 of the renderer's window height
// H); an object of kind 55 gets a red 30-pixel sprite at its position plus
// the unit vector against the mean of its rest normals, turned by its
// rotation; the edges drawn without a colour are black.
TEST_F(EditorViewGL, TaggedVertexMarkersKind55SpriteAndBlackEdges) {
    std::vector<unsigned char> white(16 * 16 * 4, 255);
    Render.CreateTexture(1022, 16, 16, (char *)white.data(), 16, 16, 1);
    auto near = [&](const std::vector<unsigned char> &px, CVector p, bool (*is)(const unsigned char *)) {
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
                const int x = (int)p.x + dx, y = (int)p.y + dy;
                if (x >= 0 && y >= 0 && x < W && y < H && is(At(px, x, y))) return true;
            }
        return false;
    };
    auto blue = [](const unsigned char *c) { return c[2] > 200 && c[0] < 60 && c[1] < 60; };
    auto red = [](const unsigned char *c) { return c[0] > 200 && c[1] < 60 && c[2] < 60; };
    {
        SCOPED_TRACE("tagged vertices");
        const int n = World(MakeVector(0, 0, 5), 2.0f, CRGBA{0.2f, 0.6f, 0.2f, 1});
        CObject3D *o = Scene.objects[n];
        Scene.firstSelectedWorldObject = n;
        Scene.VertexSelectMode = 1;
        o->Calculate();
        std::vector<int> front;
        for (int i = 0; i < o->nVertices; i++)
            if (o->Vertices[i].Calc.z < 4.5f) front.push_back(i);
        ASSERT_GE(front.size(), 2u);
        o->Vertices[front[0]].Tag = 1;
        const int savedHeight = Render.windowHeight;
        Render.windowHeight = 720;  // squares of 4 pixels
        EditorView();
        Render.Flush();
        Render.windowHeight = savedHeight;
        const auto px = Window();
        CMatrix id;
        id.Id();
        Render.LoadWorldMatrix(id);
        EXPECT_TRUE(near(px, FrameProjectNoWorld(o->Vertices[front[0]].Calc), blue));
        for (size_t k = 1; k < front.size(); k++)
            EXPECT_FALSE(near(px, FrameProjectNoWorld(o->Vertices[front[k]].Calc), blue)) << front[k];
        Scene.VertexSelectMode = 0;
        Scene.firstSelectedWorldObject = -1;
        // Edges with no colour given: black.
        CObject3D *c = NewCube("E", MakeVector(0, 0, 5));
        DrawEdgesObj(c);
        ASSERT_NE(c->VB, nullptr);
        ASSERT_GT(c->VB->nVerticesToDraw, 0);
        for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(c->VB->colorsData[k], k == 3 ? 1.0f : 0.0f) << k;
        c->Free();
        delete c;
        ClearScene();
    }
    {
        SCOPED_TRACE("kind 55");
        Render.ClearVideoAndZBuffer(0.5f, 0.5f, 0.5f);
        const int n = World(MakeVector(0, 0, 3), 0.1f, CRGBA{0.2f, 0.6f, 0.2f, 1}, 55);
        CObject3D *o = Scene.objects[n];
        for (int f = 0; f < o->nFaces; f++) o->Faces[f].Norm = MakeVector(-1, 0, 0);
        o->Rot = MakeVector(0, 180, 0);  // (1, 0, 0) turns to (-1, 0, 0)
        EditorView();
        Render.Flush();
        const auto px = Window();
        CMatrix id;
        id.Id();
        Render.LoadWorldMatrix(id);
        const CVector at = FrameProjectNoWorld(MakeVector(-1, 0, 3)), unturned = FrameProjectNoWorld(MakeVector(1, 0, 3));
        ASSERT_GT(std::fabs(at.x - unturned.x), 32.0f) << "the two places a sprite apart";
        EXPECT_TRUE(red(At(px, (int)at.x, (int)at.y)));
        EXPECT_FALSE(near(px, unturned, red));
    }
}

TEST_F(EditorViewGL, LabelsOnlyNearTheMouseAndForFewVertices) {
    CMatrix id;
    id.Id();
    Render.LoadWorldMatrix(id);
    CObject3D *cube = NewCube("C", MakeVector(0, 0, 5));
    std::vector<int> near(1024);
    EXPECT_EQ(VerticesNearMouse(cube, W / 2.0f, H / 2.0f, near.data()), 8);
    EXPECT_EQ(VerticesNearMouse(cube, W / 2.0f + 200, H / 2.0f, near.data()), 0);
    CObject3D *ball = new CObject3D;
    ball->Sphere(1.0f, 12);
    ball->Coo = MakeVector(0, 0, 5);
    ball->Calculate();
    EXPECT_GT(VerticesNearMouse(ball, W / 2.0f, H / 2.0f, near.data()), 24);
    for (CObject3D *o : {cube, ball}) {
        o->Free();
        delete o;
    }
}

TEST_F(EditorViewGL, BackFaceEdgesOfTheFocusedObjectAndItsOutline) {
    const int n = World(MakeVector(0, 0, 5), 1.0f, CRGBA{1, 1, 1, 1}, 1);
    CObject3D *o = Scene.objects[n];
    Scene.firstSelectedWorldObject = n;
    log.recordOnly = true;
    RenderDrawLog = &log;
    EditorView();
    EXPECT_EQ(o->VB, nullptr);  // no selection mode: no edges
    Scene.FaceSelectMode = 1;
    EditorView();
    ASSERT_NE(o->VB, nullptr);
    EXPECT_TRUE(Drew(o->VB));
    // Not the focused object, or the added table edited: no edges.
    log.Clear();
    Scene.firstSelectedWorldObject = -1;
    EditorView();
    EXPECT_FALSE(Drew(o->VB));
    Scene.firstSelectedWorldObject = n;
    TOGGLE_ADDED = 1;
    log.Clear();
    EditorView();
    EXPECT_FALSE(Drew(o->VB));
    TOGGLE_ADDED = 0;
    // With bones the edges wait for a plant, painting or mapping tool.
    Scene.WorldObjectKeyCount[n] = 1;
    log.Clear();
    EditorView();
    EXPECT_FALSE(Drew(o->VB));
    SPRAY_MANIA = 1;
    log.Clear();
    EditorView();
    EXPECT_TRUE(Drew(o->VB));
    SPRAY_MANIA = 0;
    Scene.WorldObjectKeyCount[n] = 0;
    RenderDrawLog = nullptr;
    Scene.FaceSelectMode = 0;
    // The quick-pick outline: orange dashes round the object. The window is
    // narrower than 320 pixels, so the band height is taken from a wider
    // screen width for the call.
    const int savedWidth = Render.windowWidth;
    Render.windowWidth = 640;
    Scene.objects[n]->Env = 1;
    KT = 0.0f;
    Render.ClearVideoAndZBuffer(0.5f, 0.5f, 0.5f);
    TMPSELWO = n;
    STATE_TOGGLE_ADDED = 0;
    CMatrix M;
    M.Id();
    M.Translation(Scene.objects[n]->Coo);
    Render.LoadWorldMatrix(M);
    const CVertex before = Scene.objects[n]->Vertices[3];
    DrawCircle(Scene.objects[n]);
    const auto px = Window();
    EXPECT_GT(CountPixels(px, Orange), 5);
    EXPECT_FALSE(Orange(At(px, W / 2, H / 2)));
    EXPECT_EQ(memcmp(&before.Placed, &Scene.objects[n]->Vertices[3].Placed, sizeof(CVector)), 0);
    // Too narrow a screen: no band height, no outline; the object is ahead
    // of the viewer, so its world positions are still recalculated.
    Render.windowWidth = 319;
    Render.ClearVideoAndZBuffer(0.5f, 0.5f, 0.5f);
    const CVector calculated = Scene.objects[n]->Vertices[3].Calc;
    Scene.objects[n]->Vertices[3].Calc = MakeVector(-777, -777, -777);
    DrawCircle(Scene.objects[n]);
    EXPECT_EQ(CountPixels(Window(), Orange), 0);
    EXPECT_EQ(memcmp(&calculated, &Scene.objects[n]->Vertices[3].Calc, sizeof(CVector)), 0);
    Render.windowWidth = savedWidth;
    TMPSELWO = -1;
}

// The selection form of an added object's draw does nothing while the
// shaping path's selection (SELECTSHAPE) is above 0, whatever the shaping
// tool's switch says.
TEST_F(EditorViewGL, AddedSelectionDrawStopsOnlyForTheShapeSelection) {
    AddAdded(NewCube("BOX", MakeVector(0, 0, 0)));
    const int shape = SELECTSHAPE, toggle = TOGGLE_SELECTSHAPE;
    const struct {
        int selectShape, toggle;
        bool draws;
    } rows[] = {{1, 0, false}, {-1, 1, true}, {0, 0, true}};
    for (const auto &r : rows) {
        SELECTSHAPE = r.selectShape, TOGGLE_SELECTSHAPE = r.toggle;
        DrawLog trace;
        trace.recordOnly = true;
        RenderDrawLog = &trace;
        do_aff_sel_woadded2(0, 0, 0, 0, 0);
        RenderDrawLog = nullptr;
        EXPECT_EQ(!trace.events.empty(), r.draws) << r.selectShape << " " << r.toggle;
    }
    SELECTSHAPE = shape, TOGGLE_SELECTSHAPE = toggle;
}

// The band count of an outline takes the largest row of every vertex, also
// of one behind the viewer (whose faces add no row).
TEST_F(EditorViewGL, OutlineRowCountTakesEveryVertex) {
    LookAlongZ();
    CObject3D *o = new CObject3D;
    o->Init(4, 1);
    o->Vertices[0].Calc = MakeVector(-1, -1, 10);
    o->Vertices[1].Calc = MakeVector(1, -1, 10);
    o->Vertices[2].Calc = MakeVector(0, -0.5f, 10);
    o->Vertices[3].Calc = MakeVector(0, -2, -3);  // behind the eye
    o->Faces[0].Init(0, 1, 2);
    const int h = 2;
    std::vector<int> left(OUTLINE_ROWS), right(OUTLINE_ROWS);
    const int c = OutlineRasterise(o, h, left.data(), right.data());
    int ahead = 0;
    for (int i = 0; i < 3; i++) ahead = std::max(ahead, (int)(FrameProjectNoWorld(o->Vertices[i].Calc).y / h));
    const float behind = FrameProjectNoWorld(o->Vertices[3].Calc).y / h;
    ASSERT_GT(behind, (float)ahead + 2) << "the vertex behind the eye lies on a lower band";
    EXPECT_EQ(c, std::min((int)behind, (int)OUTLINE_ROWS));
    o->Free();
    delete o;
}

// The outline of a skinned object goes round its bones' pose: every vertex
// takes its rest position through its bone's palette matrix and keeps it,
// and the dashes stand where the posed mesh does, not where the object's
// own placement would put it. linic is the edge step on two vertices'
// screen columns and row bands as their scratch holds them.
TEST_F(EditorViewGL, SkinnedOutlineAndTheSingleEdgeStep) {
    SkinnedFixture f(1);
    CObject3D *o = Scene.objects[f.n];
    o->Coo = MakeVector(0, 0, 20);
    for (int b = 0; b < 2; b++) {
        f.t->Palette[b].Id();
        f.t->Palette[b].Translation(b == 0 ? 3.0f : -3.0f, 0, 20);
    }
    const int savedWidth = Render.windowWidth;
    Render.windowWidth = 640;  // a band height of 2 pixels
    CMatrix id;
    id.Id();
    Render.LoadWorldMatrix(id);
    auto meanOrangeX = [&](bool tree) {
        Render.ClearVideoAndZBuffer(0.5f, 0.5f, 0.5f);
        if (tree) DrawCircleTree(o, f.n);
        else DrawCircle(o);
        const auto px = Window();
        double sum = 0;
        int count = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (Orange(At(px, x, y))) sum += x, count++;
        EXPECT_GT(count, 5) << (tree ? "posed" : "placed");
        return count ? sum / count : 0.0;
    };
    const double placed = meanOrangeX(false), posed = meanOrangeX(true);
    EXPECT_GT(posed, placed + 3) << "the pose moved the object right";
    o->Vertices[1].Bones[0] = 1;
    DrawCircleTree(o, f.n);
    for (int i : {0, 1}) {
        const CVector want = o->Vertices[i].Stok + MakeVector(i == 0 ? 3.0f : -3.0f, 0, 20);
        EXPECT_NEAR(o->Vertices[i].Calc.x, want.x, 1e-4f) << i;
        EXPECT_NEAR(o->Vertices[i].Calc.z, want.z, 1e-4f) << i;
    }

    // linic: the edge step over the two vertices' scratch values (screen x
    // and row band as an outline stores them there), whatever their world
    // positions.
    o->Vertices[0].Calc = MakeVector(-2, -3, 20);
    o->Vertices[1].Calc = MakeVector(1, 2.5f, 20);
    o->Vertices[0].Placed = MakeVector(40, 3, 0);
    o->Vertices[1].Placed = MakeVector(52, 11, 0);
    const int ra = 3, rb = 11;
    std::vector<int> left(OUTLINE_ROWS, 1000), right(OUTLINE_ROWS, -1), wantL = left, wantR = right;
    linic(o, 0, 1, left.data(), right.data());
    OutlineEdgeStep(40, 3, 52, 11, wantL.data(), wantR.data());
    EXPECT_EQ(left, wantL);
    EXPECT_EQ(right, wantR);
    EXPECT_EQ(left[rb], 1000) << "the end row is not written";
    EXPECT_EQ(left[ra], 40);
    linic(o, 0, o->nVertices, left.data(), right.data());  // no such vertex: nothing
    EXPECT_EQ(left, wantL);
    Render.windowWidth = savedWidth;
}

TEST_F(EditorViewGL, CircleBuffersIndexLists) {
    GenereCercles();
    ASSERT_EQ(Cercle1.nVertices, 33);
    ASSERT_EQ(Cercle1.nIndices, 96);
    const uint32_t *i1 = Cercle1.indicesData;
    EXPECT_EQ(i1[0], 0u);
    EXPECT_EQ(i1[1], 2u);
    EXPECT_EQ(i1[2], 1u);
    EXPECT_EQ(i1[3 * 30 + 1], 32u);
    EXPECT_EQ(i1[3 * 31 + 1], 1u);
    EXPECT_EQ(i1[3 * 31 + 2], 32u);
    EXPECT_FLOAT_EQ(Cercle1.colorsData[3], 1.0f);    // opaque centre
    EXPECT_FLOAT_EQ(Cercle1.colorsData[4 + 3], 0.0f);  // transparent rim
    EXPECT_NEAR(Cercle1.positionsData[3 * 9 + 1], 1.0f, 1e-4f);  // k = 8: a quarter turn
    ASSERT_EQ(Cercle2.nVertices, 64);
    ASSERT_EQ(Cercle2.nIndices, 192);
    const uint32_t *i2 = Cercle2.indicesData;
    EXPECT_EQ(i2[0], 0u);
    EXPECT_EQ(i2[1], 1u);
    EXPECT_EQ(i2[2], 33u);
    EXPECT_EQ(i2[3], 0u);
    EXPECT_EQ(i2[4], 33u);
    EXPECT_EQ(i2[5], 32u);
    EXPECT_EQ(i2[3 * 62 + 1], 0u);  // the last segment closes the ring
    EXPECT_EQ(i2[3 * 62 + 2], 32u);
    EXPECT_NEAR(Cercle2.positionsData[3 * 32], 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(Cercle2.colorsData[4 * 32 + 3], 0.0f);
    PatchVB_cercle2(0.5f, 3, 1, 0, 0, 1, 0, 0, 1, 0.5f);
    EXPECT_NEAR(Cercle2.positionsData[0], 0.5f, 1e-6f);
    EXPECT_NEAR(Cercle2.positionsData[3 * 32], 3.0f, 1e-6f);
    EXPECT_FLOAT_EQ(Cercle2.colorsData[4 * 32 + 2], 1.0f);
    GenereCercles();  // built again: the earlier arrays are released first
    EXPECT_EQ(Cercle1.nVertices, 33);
}

TEST_F(EditorViewGL, PathsOfASingleKeyAndOfTheFocusedObject) {
    ASSERT_TRUE(AnimAllocKeys(&Anim, 1));
    Anim.present = 1;
    Anim.nFrames = 0;
    TOGGLE_GRID = 1;
    TOGGLE_SELECTPATHS = 0;
    Anim.CameraKeys[0] = MakeVector(0, 0, 3);
    Anim.TargetKeys[0] = MakeVector(0, 0, 8);
    auto arrows = [&] {
        int n = 0;
        for (const DrawLogEvent *e : log.Draws()) n += e->buffer == &vbArrow ? 1 : 0;
        return n;
    };
    auto lines = [&] { return (int)log.Draws().size() - arrows(); };
    log.recordOnly = true;
    RenderDrawLog = &log;
    DrawPaths();
    EXPECT_EQ(arrows(), 1);
    EXPECT_EQ(lines(), 0);  // one key: no polyline
    // Two keys and a focused world object with its own keys.
    Anim.nFrames = 1;
    Anim.CameraKeys[1] = MakeVector(1, 0, 3);
    Anim.TargetKeys[1] = MakeVector(1, 0, 8);
    const int n = AddWorld(NewCube("O", MakeVector(0, 0, 5)));
    Scene.firstSelectedWorldObject = n;
    ASSERT_TRUE(AnimEnsureWorldSlot(&Anim, n, Scene.objects[n]));
    log.Clear();
    DrawPaths();
    EXPECT_EQ(arrows(), 4);
    EXPECT_EQ(lines(), 3);
    // While the added table is edited, the world object has no path.
    TOGGLE_ADDED = 1;
    log.Clear();
    DrawPaths();
    EXPECT_EQ(arrows(), 2);
    TOGGLE_ADDED = 0;
    // Path selection: three crosses of three lines at each camera and target.
    TOGGLE_SELECTPATHS = 1;
    log.Clear();
    DrawPaths();
    EXPECT_EQ(lines(), 3 + 2 * 2 * 3);
    TOGGLE_SELECTPATHS = 0;
    TOGGLE_GRID = 0;
    log.Clear();
    DrawPaths();
    EXPECT_EQ(log.Draws().size(), 0u);
    RenderDrawLog = nullptr;
    TOGGLE_GRID = 1;
    AnimRelease(&Anim);
}

// The clone preview of a posed world object (kind 0): its skinned buffer is
// drawn under the clone's placement; a clone with bone matrices of its own
// puts them into the tree and draws with the identity world matrix; an
// inactive tree or a lit scene draws nothing.
TEST_F(EditorViewGL, ClonePreviewOfAPosedWorldObject) {
    SkinnedFixture f(1);
    CObject3D *o = Scene.objects[f.n];
    Scene.resetClones();
    CloneRecord &r = Scene.Clones[0];
    r.Object = (int16_t)f.n;
    r.CloneKind = 0;
    r.Key1 = r.Key2 = 0;
    r.Interpolant = 0.0f;
    r.Position = MakeVector(2, 0, 3);
    r.Rotation = MakeVector(0, 0, 0);
    ANIM = 1;
    log.recordOnly = true;
    RenderDrawLog = &log;
    ClonePreview();
    ASSERT_NE(SkinnedBuffer(f.n), nullptr);
    EXPECT_TRUE(Drew(SkinnedBuffer(f.n)));
    EXPECT_FLOAT_EQ(Render.worldMatrix.m[12], 2.0f);
    EXPECT_FLOAT_EQ(Render.worldMatrix.m[14], 3.0f);

    r.OwnPalette = 1;
    r.Palette = new CMatrix[2];
    for (int b = 0; b < 2; b++) {
        r.Palette[b].Id();
        r.Palette[b].Translation(0, 7.0f, 0);
    }
    log.Clear();
    ClonePreview();
    EXPECT_TRUE(Drew(SkinnedBuffer(f.n)));
    EXPECT_FLOAT_EQ(f.t->Palette[0].m[13], 7.0f);
    EXPECT_FLOAT_EQ(Render.worldMatrix.m[12], 0.0f) << "the identity world matrix";
    EXPECT_NEAR(o->Vertices[0].Calc.y, o->Vertices[0].Stok.y + 7.0f, 1e-5f) << "posed by the clone's matrices";

    for (int lit = 0; lit < 2; lit++) {
        f.t->Active = lit ? 1 : 0;
        Scene.FullRendering = lit;
        log.Clear();
        ClonePreview();
        EXPECT_FALSE(Drew(SkinnedBuffer(f.n))) << (lit ? "lit scene" : "inactive tree");
    }
    Scene.FullRendering = 0;
    RenderDrawLog = nullptr;
    Scene.resetClones();
}

TEST_F(EditorViewGL, ClonePreviewDrawsKeyMorphsAndAddedBuffers) {
    const int w = World(MakeVector(0, 0, 5), 1.0f, CRGBA{1, 1, 1, 1}, 1);
    CObject3D *o = Scene.objects[w];
    o->nKeys = 2;
    for (int k = 0; k < 2; k++) {
        o->VerticesKeys[k] = new CShortVertex[o->nVertices];
        for (int i = 0; i < o->nVertices; i++) {
            o->VerticesKeys[k][i].Stok = o->Vertices[i].Stok * (1.0f + k);
            o->VerticesKeys[k][i].Norm = o->Vertices[i].Norm;
        }
    }
    CObject3D *a = NewCube("A", MakeVector(1, 0, 5));
    const int added = AddAdded(a);
    Scene.AddedVB[added] = Render.CreateMultiGroupFrom(a, 0x2087);
    Scene.resetClones();
    auto clone = [](int c, int kind, int object, int k1, int k2) {
        CloneRecord &r = Scene.Clones[c];
        r.Object = (int16_t)object;
        r.CloneKind = (uint8_t)kind;
        r.Key1 = (int16_t)k1;
        r.Key2 = (int16_t)k2;
        r.Interpolant = 0.5f;
        r.Position = MakeVector(0, 0, 5);
    };
    clone(0, 1, w, 0, 1);
    clone(1, 2, added, -1, -1);
    clone(2, 3, added, 0, 1);      // the added object has no keys: nothing
    clone(3, 1, w, 0, 7);          // a key the object lacks: nothing
    clone(4, 2, Scene.nbAddedObjects, 0, 0);  // past the table: skipped
    log.recordOnly = true;
    RenderDrawLog = &log;
    ANIM = 0;
    ClonePreview();
    EXPECT_TRUE(log.Draws().empty());
    ANIM = 1;
    STENCILSHADOW_MANIA = 2;
    ClonePreview();
    RenderDrawLog = nullptr;
    EXPECT_EQ(STENCILSHADOW_MANIA, 2);
    ASSERT_EQ(log.Draws().size(), 2u);
    EXPECT_EQ(log.Draws()[0]->buffer, Scene.WorldBuffers[w]);
    EXPECT_EQ(log.Draws()[1]->buffer, Scene.AddedVB[added]);
    // The blend at 0.5 between the rest size and twice it.
    EXPECT_FLOAT_EQ(o->Vertices[0].Stok.x, o->VerticesKeys[0][0].Stok.x * 1.5f);
    EXPECT_FLOAT_EQ(Scene.WorldBuffers[w]->positionsData[0], o->Vertices[0].Stok.x);
    EXPECT_FLOAT_EQ(Scene.AddedVB[added]->CameraCopy.z, Camera.z);
    ANIM = 0;
    STENCILSHADOW_MANIA = 0;
    Scene.resetClones();
}

TEST_F(EditorViewGL, JointAnchorsOfEnvironmentsWithBodiesAreMarkedBlue) {
    // Environment 0: a chain of two records, on bodies at (0, 0, 5) and
    // (-1, 0, 5) (the second turned a quarter about z). Environment 1 holds a
    // chain too but no body: no marker.
    auto world = MakeWorld(), empty = MakeWorld();
    auto A = MakeSphereBody(0.2f, 1.0f, V3(0, 0, 5)), B = MakeSphereBody(0.2f, 1.0f, V3(-1, 0, 5));
    auto C = MakeSphereBody(0.2f, 1.0f, V3(1.5f, 0, 5));
    B->orientation = MakeQuaternion(std::sqrt(0.5f), 0, 0, std::sqrt(0.5f));
    ASSERT_TRUE(world->NewObject(A.get()));
    ASSERT_TRUE(world->NewObject(B.get()));
    CPhysicJoint *chain = world->AddBaseJointBall(A.get(), B.get(), V3(0.5f, 0, 0), V3(0, 0, 0));
    ASSERT_NE(chain, nullptr);
    ASSERT_NE(chain->AddJointBall(B.get(), A.get(), V3(0.8f, 0, 0), V3(0, 0, 0)), nullptr);
    ASSERT_NE(empty->AddBaseJointBall(C.get(), A.get(), V3(0, 0, 0), V3(0, 0, 0)), nullptr);
    EnvPhysic[0] = world.get();
    EnvPhysic[1] = empty.get();
    EditorView();
    Render.Flush();  // the markers are batched quads
    EnvPhysic[0] = EnvPhysic[1] = nullptr;
    const auto px = Window();
    auto blue = [&](CVector p) {
        const CVector s = FrameProjectNoWorld(p);
        const unsigned char *c = At(px, (int)s.x, (int)s.y);
        return c[2] > 200 && c[0] < 40 && c[1] < 40;
    };
    const CVector second = V3(0.8f, 0, 0) * B->ActualMatrix();
    EXPECT_TRUE(blue(V3(0.5f, 0, 5)));
    EXPECT_TRUE(blue(second));
    EXPECT_GT(std::fabs(second.y), 0.7f);  // the anchor turned with its body
    EXPECT_FALSE(blue(V3(1.5f, 0, 5)));
    EXPECT_FALSE(blue(V3(-0.2f, 0, 5)));  // the unturned place of the second anchor
}

// The refresh of one added object: a changed object gets its radius, its
// changed mark cleared, its face words cleared, the one-sided colours of
// threshold 0.5 from d = normal . light (v = min(-d, 1) when d <= -0.5, else
// 0.5; red times 0 when it is selected for editing, a navigation box's too;
// alpha 0.5 for a navigation box) and a new buffer; an empty slot loses its
// buffer.
TEST_F(EditorViewGL, RefreshOfOneAddedObject) {
    Scene.DayLightVector = MakeVector(0, 1, 0);
    struct Case {
        const char *name;
        float d;
        bool selected;
        float r, g, a;
    } cases[] = {
        {"BOX", -0.8f, false, 0.8f, 0.8f, 1},   {"BOX", -0.2f, false, 0.5f, 0.5f, 1},
        {"BOX", -0.8f, true, 0.0f, 0.8f, 1},    {"NAVBOX", -0.8f, false, 0.8f, 0.8f, 0.5f},
        {"NAVBOX", -0.8f, true, 0.0f, 0.8f, 0.5f}, {"BOX", -1.0f, false, 1.0f, 1.0f, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.d) + (c.selected ? " selected" : ""));
        CObject3D *o = NewCube(c.name, MakeVector(0, 0, 5));
        const CVector n = MakeVector(0, c.d, std::sqrt(1 - c.d * c.d));
        for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Norm = n;
        for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag = 3;
        o->Radius = -1;
        o->Modified = 1;
        const int j = AddAdded(o);
        TOGGLE_SELECTION = c.selected ? 1 : 0;
        TOGGLE_ADDED = 1;
        WorldObjectSelected[j] = c.selected ? 1 : 0;
        UpdateVertexBufferAdded(j);
        TOGGLE_SELECTION = 0;
        TOGGLE_ADDED = 0;
        WorldObjectSelected[j] = 0;
        EXPECT_EQ(o->Modified, 0);
        EXPECT_GT(o->Radius, 0.0f);
        EXPECT_NE(Scene.AddedVB[j], nullptr);
        EXPECT_EQ(o->Faces[0].Tag, 0);
        const CRGBA &k = o->Vertices[0].Diffuse;
        EXPECT_NEAR(k.r, c.r, 1e-5f);
        EXPECT_NEAR(k.g, c.g, 1e-5f);
        EXPECT_NEAR(k.b, c.g, 1e-5f);
        EXPECT_NEAR(k.a, c.a, 1e-5f);
        // The slot emptied: its buffer goes.
        Scene.addedObjects[j] = nullptr;
        UpdateVertexBufferAdded(j);
        EXPECT_EQ(Scene.AddedVB[j], nullptr);
        o->Free();
        delete o;
        Scene.nbAddedObjects = 0;
    }
}

TEST_F(EditorViewGL, UnlitSceneFileShowsItsObjectsAndTheFocusedEdges) {
    // A scene written by our writer: no lighting, so the frame takes the
    // editor view. One world box (kind 0, seen from outside) 6 units ahead
    // and one added box beside it.
    const std::string path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/editorview_" +
                             std::to_string(getpid()) + ".wox";
    const PlayerSceneBox boxes[] = {
        {false, "ROOM", 0, 0, 6, 2, 2, 2},
        {true, "BOX", 1.5f, 0, 4, 0.5f, 0.5f, 0.5f},
    };
    ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, 2, nullptr, nullptr, 0));
    ASSERT_GE(LoadSceneFile(path), 0);
    ASSERT_EQ(Scene.FullRendering, 0);
    ASSERT_EQ(Scene.nbObjects, 1);
    ASSERT_EQ(Scene.nbAddedObjects, 1);
    LookAlongZ();
    UpdateVertexBuffers();
    ASSERT_NE(Scene.WorldBuffers[0], nullptr);
    ASSERT_NE(Scene.AddedVB[0], nullptr);
    ANIM = 0;
    TOGGLE_ADDED = 0;
    Scene.firstSelectedWorldObject = 0;
    Scene.FaceSelectMode = 1;
    auto px = PlayerFrame();
    // The box's inside faces, shaded from the scene's light direction.
    auto lit = [](const unsigned char *c) { return std::abs((int)c[0] - 128) > 8 && c[0] == c[1]; };
    const CVector room = FrameProjectNoWorld(MakeVector(0, 0, 6));
    EXPECT_TRUE(lit(At(px, (int)room.x, (int)room.y))) << (int)At(px, (int)room.x, (int)room.y)[0];
    const CVector box = FrameProjectNoWorld(MakeVector(1.5f, 0, 4));
    EXPECT_FALSE(At(px, (int)box.x, (int)box.y)[0] == 128);
    // The focused box's edges facing the eye (its near side: faces point
    // inward) are black lines.
    const int edges = CountPixels(px, Dark);
    Scene.FaceSelectMode = 0;
    px = PlayerFrame();
    EXPECT_GT(edges, CountPixels(px, Dark) + 5);
    Scene.ResetWorldObjectsAnd(0);
    Scene.nbObjects = Scene.nbAddedObjects = 0;
}

// A link of world objects kept in a scene file: once the player has loaded
// the file, the frame of the unlit scene shows the link's red wire capsule
// between the two objects, and nothing red without the link.
TEST_F(EditorViewGL, LinkKeptInASceneFileShowsBetweenItsObjects) {
    const std::string dir = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    const std::string first = dir + "/editorlink_a_" + std::to_string(getpid()) + ".wox",
                      second = dir + "/editorlink_b_" + std::to_string(getpid()) + ".wox";
    const PlayerSceneBox boxes[] = {
        {false, "LEFT", -1.5f, 0, 6, 1, 1, 1},
        {false, "RIGHT", 1.5f, 0, 6, 1, 1, 1},
    };
    ASSERT_TRUE(WritePlayerScene(first.c_str(), boxes, 2, nullptr, nullptr, 0));
    ASSERT_GE(LoadSceneFile(first), 0);
    Scene.setlink(0, 1, MakeVector(0, 0, 0), 1.0f);
    ASSERT_EQ(Scene.nLinks, 1);
    Scene.API = nullptr;
    ASSERT_NE(Scene.Save((char *)second.c_str(), false, 0, false, 0), 0);
    Scene.API = &Render;
    ASSERT_GE(LoadSceneFile(second), 0);
    ASSERT_EQ(Scene.FullRendering, 0);
    ASSERT_EQ(Scene.nLinks, 1) << "the link came back with the file";
    EXPECT_EQ(Scene.LinkTable[0].parent, 0);
    EXPECT_EQ(Scene.LinkTable[0].children[0], 1);
    EXPECT_EQ(Scene.LinkTable[0].mode, 1);
    LookAlongZ();
    UpdateVertexBuffers();
    ANIM = 0;
    // Red pixels between the two objects' centres on the screen.
    auto between = [&](const std::vector<unsigned char> &px) {
        const CVector a = FrameProjectNoWorld(MakeVector(-1.5f, 0, 6)), b = FrameProjectNoWorld(MakeVector(1.5f, 0, 6));
        int n = 0;
        for (int y = 0; y < H; y++)
            for (int x = (int)a.x + 1; x < (int)b.x; x++) n += Red(At(px, x, y)) ? 1 : 0;
        return n;
    };
    EXPECT_GT(between(PlayerFrame()), 10);
    const int links = Scene.nLinks;
    Scene.nLinks = 0;
    EXPECT_EQ(between(PlayerFrame()), 0);
    Scene.nLinks = links;
    Scene.ResetWorldObjectsAnd(0);
    Scene.nbObjects = Scene.nbAddedObjects = 0;
}

}  // namespace
