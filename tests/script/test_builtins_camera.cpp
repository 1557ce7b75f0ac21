// The camera, matrix, projection and point-transform built-ins, each group
// run as one script (interpreted and with native code, with the same
// results) on a scene built in code. GLM is the oracle of the view matrix,
// the derived matrices, the screen projection and the point transforms:
// the engine's matrices multiply row vectors, so each is GLM's transposed.
#include "tests/script/builtins_scene_fixture.h"

#include <cmath>
#include <random>

#include "anim/anim.h"
#include "app/frame.h"
#include "app/prog.h"
#include "app/shell.h"
#include "frame/view_interaction.h"
#include "platform/input.h"
#include "scene/edit_selection.h"
#include "builtins/builtins_hosts.h"

#if __has_include(<glm/glm.hpp>)
#define HAVE_GLM 1
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include "tests/script/script_test_values.h"
#else
#define HAVE_GLM 0
#endif

// A host of the projection built-ins that no prototype registers.
int script_get_vector_object_face_2d(Variable *params);

namespace {

void ExpectMatrix(const CMatrix &got, const CMatrix &want, float eps = 1e-4f) {
    for (int i = 0; i < 16; i++) EXPECT_NEAR(got.m[i], want.m[i], eps) << "element " << i;
}

#if HAVE_GLM
// Our row-vector matrix of a GLM column-vector matrix: its transpose.
CMatrix FromGlm(const glm::mat4 &g) {
    CMatrix m;
    const float *p = glm::value_ptr(g);  // column-major: p[4c + r] = g[c][r]
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) m.m[4 * c + r] = p[4 * c + r];
    // Element (row i, column j) of ours is element (row j, column i) of g:
    // m.m[4i + j] = g[i][j] (column i, row j) = p[4i + j].
    return m;
}

glm::vec3 G(const CVector &v) { return glm::vec3(v.x, v.y, v.z); }

// The view from eye towards target with the engine's up vector (0, -1, 0)
// and a roll in degrees: left-handed look-at with up (0, 1, 0), turned
// about the view axis.
glm::mat4 GlmView(const CVector &eye, const CVector &target, float roll) {
    glm::mat4 look = glm::lookAtLH(G(eye), G(target), glm::vec3(0, 1, 0));
    return glm::rotate(glm::mat4(1.0f), glm::radians(-roll), glm::vec3(0, 0, 1)) * look;
}
#endif

const CVector kClone0 = {4, 5, 6};
const CVector kAdded1 = {10, 0, 0}, kAdded2 = {0, 20, 0};

}  // namespace

class CameraBuiltins : public SceneBuiltins {};

// The camera-selection table: each row sets the mode, attachments and
// offsets and gives the eye and target the selection makes.
TEST_F(CameraBuiltins, CameraSelectionTable) {
    Build({}, {V3(1, 1, 1), kAdded1, kAdded2}, {kClone0});
    Scene.CameraEye = V3(7, 7, 7);
    Scene.CameraTarget = V3(8, 8, 8);
    struct Row {
        const char *name;
        int mode, camera, target, zobios;
        CVector offset, fixed;
        CVector eye, look;
    } rows[] = {
        {"free: unchanged", 0, -1, -1, 0, V3(1, 2, 3), V3(0, 0, 0), V3(-1, -2, -3), V3(-4, -5, -6)},
        {"eye on added 1", 0, 1, -1, 0, V3(0, 0, 0), V3(0, 0, 0), kAdded1, V3(-4, -5, -6)},
        {"target on added 2", 0, -1, 2, 0, V3(0, 0, 0), V3(0, 0, 0), V3(-1, -2, -3), kAdded2},
        {"clone 0 target, eye follows at zobie", 0, 1, -2, 0, V3(1, 2, 3), V3(0, 0, 0), V3(5, 7, 9), kClone0},
        {"tracking after the target", 1, 1, 2, 0, V3(0, 0, 5), V3(0, 0, 0), V3(0, 20, 5), kAdded2},
        {"stored camera wins", 666, 1, -2, 0, V3(1, 2, 3), V3(0, 0, 0), V3(7, 7, 7), V3(8, 8, 8)},
        {"fixed point stands for the clone", 0, -1, -2, 1, V3(1, 0, 0), V3(9, 9, 9), V3(10, 9, 9),
         V3(9, 9, 9)},
        {"added outside the table: nothing", 0, 99, 3, 0, V3(0, 0, 0), V3(0, 0, 0), V3(-1, -2, -3),
         V3(-4, -5, -6)},
        {"clone outside the table: nothing", 0, -1, -2 - 4096, 0, V3(0, 0, 0), V3(0, 0, 0), V3(-1, -2, -3),
         V3(-4, -5, -6)},
        {"most negative target: nothing", 0, -1, INT32_MIN, 0, V3(0, 0, 0), V3(0, 0, 0), V3(-1, -2, -3),
         V3(-4, -5, -6)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Camera = V3(-1, -2, -3);
        Target = V3(-4, -5, -6);
        TAG_CAMERA = row.mode;
        TAG_ATTACH_CAMERA = row.camera;
        TAG_ATTACH_TARGET = row.target;
        ZOBIOS = row.zobios;
        zobie = row.offset;
        zobie2 = row.fixed;
        CameraSelection(&Scene);
        std::vector<float> got;
        PushVector(got, Camera);
        PushVector(got, Target);
        ExpectVector(got, 0, row.eye);
        ExpectVector(got, 3, row.look);
    }
}

// The camera built-ins in one script.
TEST_F(CameraBuiltins, CameraScript) {
    const char *body =
        "  followClone(1.0, 2.0, 3.0);\n"
        "  k[0] = FocusClone(0);\n"
        "  resetCameraTargetVIEW();\n"
        "  getCameraBasic(v); r[0] = v.x; r[1] = v.y; r[2] = v.z;\n"
        "  getTargetBasic(v); r[3] = v.x; r[4] = v.y; r[5] = v.z;\n"
        "  cameraAdded(1); targetAdded(2);\n"
        "  resetCameraTargetVIEW();\n"
        "  getCameraBasic(v); r[6] = v.x; r[7] = v.y; r[8] = v.z;\n"
        "  getTargetBasic(v); r[9] = v.x; r[10] = v.y; r[11] = v.z;\n"
        "  CameraTrack(0.0, 0.0, 10.0);\n"
        "  resetCameraTargetVIEW();\n"
        "  getCameraBasic(v); r[12] = v.x; r[13] = v.y; r[14] = v.z;\n"
        "  noCameraTrack(); cameraAdded(-1); targetAdded(-1);\n"
        "  u.x = 5.0; u.y = 6.0; u.z = 7.0;\n"
        "  setCameraV(u);\n"
        "  resetCameraTargetVIEW();\n"
        "  getCameraBasic(v); r[15] = v.x; r[16] = v.y; r[17] = v.z;\n"
        "  retrieveCameraTarget2();\n"
        "  getCameraBasic(v); r[18] = v.x; r[19] = v.y; r[20] = v.z;\n"
        "  camera(10, 20, 3);\n"
        "  k[2] = getXCamera(); k[3] = getYCamera(); r[21] = getZoomCamera();\n"
        "  setXYDep(-5, 7); setZoom(2.5);\n"
        "  k[4] = getXCamera(); k[5] = getYCamera(); r[22] = getZoomCamera();\n"
        "  cameraPosition(90.0, 45.0, 100.0, 0.0);\n"
        "  setCamera(1.0, 2.0, 3.0); setTarget(4.0, 6.0, 3.0);\n"
        "  v.x = 0.0; v.y = 0.0; v.z = 50.0; w.x = 0.0; w.y = 0.0; w.z = 0.0;\n"
        "  setOwnView(v, w, 30.0);\n"
        "  getCameraBasic(u); r[23] = u.z;\n"
        "  retrieveCameraTarget();\n"
        "  getCameraBasic(v); r[24] = v.x; r[25] = v.y; r[26] = v.z;\n"
        "  getTargetBasic(v); r[27] = v.x; r[28] = v.y; r[29] = v.z;\n"
        "  setParam(2, 1); setParam(99, 5); setParam(7, 0);\n"
        "  Focus(2);\n"
        "  k[7] = focusAdded(1);\n"
        "  k[8] = FocusClone(-1);\n";
    auto setup = [] {
        Reset();
        Build({}, {V3(1, 1, 1), kAdded1, kAdded2}, {kClone0});
        Scene.CameraXDep = Scene.CameraYDep = 0;
        Scene.CameraZoom = 1.0f;
        TAG_ANIM_CAMERA = 0;
        TAG_ANIM_LIGHTS = 1;
        TOGGLE_ADDED = 0;
    };
    auto capture = [](SceneRun &run) {
        run.state.push_back((float)TAG_CAMERA);
        run.state.push_back((float)TAG_ATTACH_CAMERA);
        run.state.push_back((float)TAG_ATTACH_TARGET);
        run.state.push_back((float)ZOBIOS);
        run.state.push_back(XCameraPosition);
        run.state.push_back(YCameraPosition);
        run.state.push_back(ZoomCameraPosition);
        run.state.push_back((float)CameraPosition);
        run.state.push_back(ROLL);
        run.state.push_back((float)TAG_ANIM_CAMERA);
        run.state.push_back((float)TAG_ANIM_LIGHTS);
        run.state.push_back((float)TOGGLE_ADDED);
        run.state.push_back((float)Scene.firstSelectedWorldObject);
        PushMatrix(run.state, MVIEW);
        PushMatrix(run.state, Render.viewMatrix);
        PushVector(run.state, Scene.CameraEye);
        PushVector(run.state, Scene.CameraTarget);
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    EXPECT_EQ(run.k[0], 0);
    ExpectVector(run.r, 0, kClone0 + V3(1, 2, 3));  // the eye follows clone 0
    ExpectVector(run.r, 3, kClone0);
    // Attachments: eye on added 1, target on added 2.
    ExpectVector(run.r, 6, kAdded1);
    ExpectVector(run.r, 9, kAdded2);
    // Tracking puts the eye at the target plus the offset.
    ExpectVector(run.r, 12, kAdded2 + V3(0, 0, 10));
    // Mode 666: the stored camera wins; retrieveCameraTarget2 gives back the
    // eye from before setCameraV.
    ExpectVector(run.r, 15, V3(5, 6, 7));
    ExpectVector(run.r, 18, kAdded2 + V3(0, 0, 10));
    EXPECT_EQ(run.k[2], 10);
    EXPECT_EQ(run.k[3], 20);
    EXPECT_EQ(run.r[21], 3.0f);
    EXPECT_EQ(run.k[4], -5);
    EXPECT_EQ(run.k[5], 7);
    EXPECT_EQ(run.r[22], 2.5f);
    // setOwnView then retrieveCameraTarget: the eye and target from before.
    EXPECT_EQ(run.r[23], 50.0f);
    ExpectVector(run.r, 24, V3(1, 2, 3));
    ExpectVector(run.r, 27, V3(4, 6, 3));
    const std::vector<float> &st = run.state;
    EXPECT_EQ(st[0], 0.0f);                 // TAG_CAMERA after the retrieves
    EXPECT_EQ(st[4], 1024.0f);              // theta 90: a quarter turn
    EXPECT_NEAR(st[5], 512.0f, 1e-3f);      // phi 45
    EXPECT_EQ(st[6], 100.0f);
    EXPECT_EQ(st[7], 1.0f);
    EXPECT_EQ(st[8], 0.0f);                 // the roll of setOwnView is not kept
    EXPECT_EQ(st[9], 1.0f);                 // setParam(2, 1)
    EXPECT_EQ(st[10], 0.0f);                // setParam(7, 0)
    EXPECT_EQ(st[11], 1.0f);                // focusAdded: added objects
    EXPECT_EQ(st[12], 1.0f);                // ... and the focus index
    EXPECT_EQ(st[2], -1.0f);                // focusAdded detaches; FocusClone(-1) changes nothing
    EXPECT_EQ(run.k[8], 0);
    // MVIEW is the view from (1, 2, 3) to (4, 6, 3) with ROLL, loaded.
    CMatrix want;
    want.Id();
    want.View(V3(1, 2, 3), V3(3, 4, 0), 0.0f);
    CMatrix mview, loaded;
    memcpy(mview.m, &st[13], sizeof mview.m);
    memcpy(loaded.m, &st[29], sizeof loaded.m);
    ExpectMatrix(mview, want);
    ExpectMatrix(loaded, want);
    // The scene's stored camera: written by setOwnView and retrieveCameraTarget.
    ExpectVector(st, 45, V3(1, 2, 3));
    ExpectVector(st, 48, V3(4, 6, 3));
}

// The focus and tracking switches under their other names: each call and
// the switches it leaves.
TEST_F(CameraBuiltins, FocusAndTrackingSwitches) {
    const char *body =
        "  cameraPosition(0.0, 0.0, 10.0, 0.0); cameraAdded(1);\n"
        "  k[0] = FocusXYZ(1.5, 2.5, 3.5); k[1] = unSetCameraPosition();\n"
        "  k[2] = cameraTrack(0.0, 1.0, 2.0); k[3] = FollowClone(3.0, 4.0, 5.0);\n"
        "  k[4] = focusClone(7); k[5] = focus(2); k[6] = FocusAdded(1);\n"
        "  k[7] = focusXYZ(-1.0, -2.0, -3.0);\n";
    auto setup = [] {
        Reset();
        Build({}, {V3(1, 1, 1), kAdded1, kAdded2}, {kClone0});
        TOGGLE_ADDED = 0;
        CameraPosition = 0;
    };
    auto capture = [](SceneRun &run) {
        run.state = {(float)ZOBIOS, (float)TAG_ATTACH_TARGET, (float)TAG_ATTACH_CAMERA, (float)TAG_CAMERA,
                     (float)CameraPosition, (float)TOGGLE_ADDED, (float)Scene.firstSelectedWorldObject};
        PushVector(run.state, zobie);
        PushVector(run.state, zobie2);
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    for (int i = 0; i < 8; i++) EXPECT_EQ(run.k[i], 0) << i;
    const std::vector<float> &st = run.state;
    EXPECT_EQ(st[0], 1.0f) << "the last focusXYZ raises the switch";
    EXPECT_EQ(st[1], -1.0f) << "and detaches the target of focusClone(7)";
    EXPECT_EQ(st[2], -1.0f) << "FocusAdded detaches the eye";
    EXPECT_EQ(st[3], 1.0f) << "cameraTrack";
    EXPECT_EQ(st[4], 0.0f) << "unSetCameraPosition";
    EXPECT_EQ(st[5], 1.0f) << "FocusAdded: added objects";
    EXPECT_EQ(st[6], 1.0f);
    ExpectVector(st, 7, V3(3, 4, 5));  // FollowClone replaces the tracking offset
    ExpectVector(st, 10, V3(-1, -2, -3));
}

// Between the calls: focusClone(7) stores -9, and focus(2) picks world
// objects.
TEST_F(CameraBuiltins, FocusCloneAndWorldFocus) {
    const char *body = "  focusXYZ(1.0, 1.0, 1.0); focusClone(7); k[0] = 1; focus(2);\n";
    auto setup = [] {
        Reset();
        Build({}, {V3(1, 1, 1)}, {kClone0});
        TOGGLE_ADDED = 1;
    };
    auto capture = [](SceneRun &run) {
        run.state = {(float)ZOBIOS, (float)TAG_ATTACH_TARGET, (float)TOGGLE_ADDED,
                     (float)Scene.firstSelectedWorldObject};
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    EXPECT_EQ(run.state, (std::vector<float>{0.0f, -9.0f, 0.0f, 2.0f}));
}

// The mouse test: a unit cube at the origin seen head-on through an
// orthographic-like set of matrices covers a known pixel rectangle.
TEST_F(CameraBuiltins, MouseOverAddedObject) {
    Build({}, {V3(0, 0, 0), V3(0, 0, 0)}, {});
    FreeMesh(Scene.addedObjects[1]);
    Scene.addedObjects[1] = new CObject3D;  // no vertices
    // A projection that scales by 1/4 and a viewport centred at (400, 300)
    // with half sizes 400 and 400: the cube's corners at +-0.5 land on 350
    // to 450 and 250 to 350.
    Render.viewMatrix.Id();
    Render.projectionMatrix.Id();
    Render.projectionMatrix.m[0] = Render.projectionMatrix.m[5] = 1.0f / 4.0f;
    Render.screenMatrix.Id();
    Render.screenMatrix.m[0] = 400.0f;
    Render.screenMatrix.m[5] = 400.0f;
    Render.screenMatrix.m[12] = 400.0f;
    Render.screenMatrix.m[13] = 300.0f;
    Render.windowWidth = 800;
    Render.windowHeight = 600;
    Render.currentTarget = -1;
    struct Case {
        int x, y, object, inside;
    } cases[] = {
        {400, 300, 0, 1}, {351, 251, 0, 1}, {449, 349, 0, 1}, {350, 300, 0, 0}, {450, 300, 0, 0},
        {400, 250, 0, 0}, {400, 350, 0, 0}, {10, 10, 0, 0},   {400, 300, 1, 0}, {400, 300, 2, 0},
        {400, 300, -1, 0},
    };
    for (const Case &c : cases) {
        xMouse = c.x;
        yMouse = c.y;
        Variable p[16];
        p[0].int_value = c.object;
        EXPECT_EQ(script_mouse_on_added(p), c.inside) << c.x << ", " << c.y << " object " << c.object;
    }
    // Placement-matrix mode: the object's own matrix places it.
    CObject3D *o = Scene.addedObjects[0];
    o->MatrixMode = 512;
    o->World.Id();
    o->World.Translation(2.0f, 0.0f, 0.0f);  // 2 units right: 550 to 650
    o->WorldRotation.Id();
    xMouse = 600;
    yMouse = 300;
    Variable p[16];
    p[0].int_value = 0;
    EXPECT_EQ(script_mouse_on_added(p), 1);
    xMouse = 400;
    EXPECT_EQ(script_mouse_on_added(p), 0);
    // The same through a script, both ways.
    SceneRun run = RunSceneBothWays("  k[0] = isMouseOnAdded(0);\n  k[1] = isMouseOnAdded(5);\n", [] {
        xMouse = 600;
        yMouse = 300;
    });
    EXPECT_EQ(run.k[0], 1);
    EXPECT_EQ(run.k[1], 0);
}

// SetViewMatrix against GLM: the view, and the five products of the
// renderer's matrices.
TEST_F(CameraBuiltins, SetViewMatrixAgainstGlm) {
#if !HAVE_GLM
    GTEST_SKIP() << "GLM is not installed";
#else
    Build({V3(3, -2, 1)}, {V3(0, 0, 0)}, {});
    std::mt19937 rng(57);
    std::uniform_real_distribution<float> d(-50.0f, 50.0f);
    const glm::mat4 P = glm::perspectiveLH(glm::radians(60.0f), 4.0f / 3.0f, 0.5f, 500.0f);
    const glm::mat4 W = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)) *
                        glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0, 1, 0));
    glm::mat4 VP = glm::mat4(1.0f);
    VP[0][0] = 400;
    VP[1][1] = 300;
    VP[3][0] = 400;
    VP[3][1] = 300;
    for (int trial = 0; trial < 20; trial++) {
        SCOPED_TRACE(trial);
        Reset();
        Render.worldMatrix = FromGlm(W);
        Render.projectionMatrix = FromGlm(P);
        Render.screenMatrix = FromGlm(VP);
        // Orbit placement from the scene fields, then camera selection
        // (the target on added object 0, moved about).
        Scene.CameraXDep = (int)d(rng) * 20;
        Scene.CameraYDep = (int)d(rng) * 5;
        Scene.CameraZoom = 20.0f + d(rng) / 5.0f;
        Scene.addedObjects[0]->Coo = V3(d(rng), d(rng), d(rng));
        // The focus assistant turns the orbit about world object 0 moved by
        // the animation offset; the target then follows added object 0.
        TOGGLE_ADDED = 0;
        Scene.firstSelectedWorldObject = 0;
        Decalage = V3(d(rng), 0, 1);
        WHEEL = 0;
        velZoom = 0.0f;
        LEVELEDIT_TIME_DT = 1.0f;
        TAG_ATTACH_TARGET = 0;
        ROLL = trial % 3 == 0 ? 0.0f : d(rng);
        SetViewMatrix();
        const float k = 0.0015339808f;
        const float a = Scene.CameraXDep * k, b = Scene.CameraYDep * k, r = Scene.CameraZoom;
        const CVector eye =
            V3(sinf(a) * cosf(b) * r, sinf(b) * r, cosf(a) * cosf(b) * r) + V3(3, -2, 1) + Decalage;
        const CVector target = Scene.addedObjects[0]->Coo;
        ExpectVector({Camera.x, Camera.y, Camera.z}, 0, eye);
        ExpectVector({Target.x, Target.y, Target.z}, 0, target);
        ExpectVector({Scene.CameraEye.x, Scene.CameraEye.y, Scene.CameraEye.z}, 0, eye);
        ExpectVector({TMP_Target.x, TMP_Target.y, TMP_Target.z}, 0, target);
        const glm::mat4 Vg = GlmView(eye, target, ROLL);
        ExpectMatrix(MVIEW, FromGlm(Vg), 1e-3f);
        ExpectMatrix(Render.viewMatrix, MVIEW, 0.0f);
        ExpectMatrix(WORLD_VIEW, FromGlm(Vg * W), 1e-3f);
        ExpectMatrix(WORLD_VIEW_PROJ, FromGlm(P * Vg * W), 1e-3f);
        ExpectMatrix(WORLD_VIEW_PROJ_VIEWPORT, FromGlm(VP * P * Vg * W), 0.5f);
        ExpectMatrix(VIEW_PROJ, FromGlm(P * Vg), 1e-3f);
        ExpectMatrix(VIEW_PROJ_VIEWPORT, FromGlm(VP * P * Vg), 0.5f);
    }
#endif
}

// The matrix, camera-value and placement built-ins in one script. Matrices
// convert by name (a41, a42, a43 are the translation row) except
// "getMatrix", which copies by storage.
TEST_F(CameraBuiltins, MatrixAndCameraValueScript) {
    const char *body =
        "  getView(m);\n"
        "  getMatrix(m2);\n"
        "  r[0] = m.a41; r[1] = m.a42; r[2] = m.a43; r[3] = m.a12;\n"
        "  r[4] = m2.a12; r[5] = m2.a21;\n"
        "  getCamera(v); r[6] = v.x; r[7] = v.y; r[8] = v.z;\n"
        "  getTarget(v); r[9] = v.x; r[10] = v.y; r[11] = v.z;\n"
        "  v.x = 1.0; v.y = 1.0; v.z = 1.0; w.x = 1.0; w.y = 1.0; w.z = 9.0;\n"
        "  setViewForRendering(v, w, 45.0);\n"
        "  getCameraBasic(u); r[12] = u.x; r[13] = u.y; r[14] = u.z;\n"
        "  r[15] = 0.0;\n"
        "  restoreViewForRendering();\n"
        "  getCameraBasic(u); r[16] = u.x; r[17] = u.y; r[18] = u.z;\n"
        "  getTargetBasic(u); r[19] = u.x; r[20] = u.y; r[21] = u.z;\n"
        "  k[0] = getPositionAnimAdded(0, v);\n"
        "  r[22] = v.x; r[23] = v.y; r[24] = v.z;\n"
        "  getPositionAnimAdded(1, w); r[25] = w.x; r[26] = w.y; r[27] = w.z;\n"
        "  getRotationAnimAdded(0, w); r[28] = w.x; r[29] = w.y; r[30] = w.z;\n"
        "  u.x = 3.0; u.y = 3.0; u.z = 3.0;\n"
        "  getPositionAnimAdded(77, u); r[31] = u.x;\n"
        "  getPosition(u); r[32] = u.x; getRotation(u); r[33] = u.y;\n"
        "  r[34] = getDesktopScale(); r[35] = getScreenScale();\n"
        "  k[1] = getSurfaceSize(50054); k[2] = getSurfaceSize(50039);\n"
        "  tranposeMatrix(m2); tranposeMatrix(m2);\n"
        "  r[36] = m2.a12;\n"
        "  setCameraV(v);\n"
        "  k[3] = 1;\n"
        "  setTargetV(w);\n"
        "  setRoll(12.0);\n"
        "  m.a41 = 5.0;\n"
        "  setMatrixViewForRendering(m);\n";
    CMatrix view;
    view.Id();
    view.View(V3(0, 0, -10), V3(1, 2, 10), 0.0f);
    auto setup = [&] {
        Reset();
        Build({}, {V3(1, 2, 3), V3(4, 5, 6)}, {});
        CObject3D *o = Scene.addedObjects[0];
        o->MatrixMode = 512;
        o->World.Id();
        o->World.Translation(7.0f, 8.0f, 9.0f);
        o->Rot = V3(10, 20, 30);
        Scene.addedObjects[1]->MatrixMode = 0;
        Render.LoadViewMatrix(view);
        clone_M.Id();
        clone_M.m[1] = 2.0f;  // row 1, column 2: a12 by name, a21 by storage
        Scene.CameraEye = V3(11, 12, 13);
        Scene.CameraTarget = V3(14, 15, 16);
        Camera = V3(-1, -1, -1);
        Target = V3(-2, -2, -2);
        ROLL = 5.0f;
        Camera_old = Target_old = V3(0, 0, 0);
        Render.renderScale = 2.0f;
        DesktopScale = 1.5f;
        Inches = 15.0f;
        Inches_w = 3.0f;
        Inches_h = 4.0f;
        Render.surfaceSize[1] = 256;
    };
    auto capture = [](SceneRun &run) {
        PushMatrix(run.state, MVIEW);
        run.state.push_back((float)TAG_CAMERA);
        PushVector(run.state, TMP_Camera666);
        PushVector(run.state, TMP_Target666);
        PushVector(run.state, Scene.CameraEye);
        PushVector(run.state, Scene.CameraTarget);
        run.state.push_back(ROLL);
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    // getView by name: the translation row and a12 = element 1.
    EXPECT_EQ(run.r[0], view.m[12]);
    EXPECT_EQ(run.r[1], view.m[13]);
    EXPECT_EQ(run.r[2], view.m[14]);
    EXPECT_EQ(run.r[3], view.m[1]);
    // getMatrix by storage: element 1 is member 1, a21.
    EXPECT_EQ(run.r[4], 0.0f);
    EXPECT_EQ(run.r[5], 2.0f);
    EXPECT_EQ(run.r[36], 0.0f);  // two transposes give the matrix back
    ExpectVector(run.r, 6, V3(11, 12, 13));
    ExpectVector(run.r, 9, V3(14, 15, 16));
    ExpectVector(run.r, 12, V3(1, 1, 1));
    // restoreViewForRendering puts back the eye and target from before
    // setViewForRendering (saved by it), not zeros.
    ExpectVector(run.r, 16, V3(-1, -1, -1));
    ExpectVector(run.r, 19, V3(-2, -2, -2));
    EXPECT_EQ(run.k[0], 0);
    ExpectVector(run.r, 22, V3(7, 8, 9));  // the placement matrix's translation
    ExpectVector(run.r, 25, V3(4, 5, 6));
    ExpectVector(run.r, 28, V3(10, 20, 30));
    EXPECT_EQ(run.r[31], 3.0f);  // an object outside the table leaves v alone
    EXPECT_EQ(run.r[32], 0.0f);
    EXPECT_EQ(run.r[33], 0.0f);
    EXPECT_FLOAT_EQ(run.r[34], 3.0f);
    EXPECT_FLOAT_EQ(run.r[35], 15.0f * 0.00049407117f * 2.0f * 5.0f);
    EXPECT_EQ(run.k[1], 0);
    EXPECT_EQ(run.k[2], 256);
    // MVIEW by name from m, whose a41 became 5.
    CMatrix want = view;
    want.m[12] = 5.0f;
    CMatrix mview;
    memcpy(mview.m, run.state.data(), sizeof mview.m);
    ExpectMatrix(mview, want, 0.0f);
    const std::vector<float> &st = run.state;
    EXPECT_EQ(st[16], 666.0f);
    ExpectVector(st, 17, V3(-1, -1, -1));  // Camera when setCameraV ran
    ExpectVector(st, 20, V3(-2, -2, -2));
    ExpectVector(st, 23, V3(7, 8, 9));  // setCameraV(v)
    ExpectVector(st, 26, V3(10, 20, 30));
    EXPECT_EQ(st[29], 12.0f);
}

// The remaining matrix, vector and screen built-ins, each row checked on what
// it wrote: inverses (by their products), the renderer's projection and
// viewport matrices by name, the two perpendicular bases, and the surface
// size and screen values.
TEST_F(CameraBuiltins, InversesBasesRendererMatricesAndScreenValues) {
    std::string fill;
    for (int copy = 0; copy < 2; copy++)
        fill += std::string("  X.a11 = 2.0; X.a12 = 1.0; X.a22 = 4.0; X.a23 = 0.5; X.a31 = 0.25; X.a33 = 0.5;\n"
                            "  X.a44 = 1.0; X.a41 = 3.0; X.a42 = -2.0; X.a43 = 7.0; X.a14 = 0.0; X.a24 = 0.0;\n"
                            "  X.a34 = 0.0; X.a13 = 0.0; X.a21 = 0.0; X.a32 = 0.0;\n");
    for (size_t at = fill.find("X."), n = 0; at != std::string::npos; at = fill.find("X.", at), n++)
        fill.replace(at, 1, n < 16 ? "m" : "m2");
    const std::string body = fill +
        "  inverseMatrix(m);\n"
        "  r[0] = m.a11; r[1] = m.a12; r[2] = m.a13; r[3] = m.a14; r[4] = m.a21; r[5] = m.a22; r[6] = m.a23;\n"
        "  r[7] = m.a24; r[8] = m.a31; r[9] = m.a32; r[10] = m.a33; r[11] = m.a34; r[12] = m.a41;\n"
        "  r[13] = m.a42; r[14] = m.a43; r[15] = m.a44;\n"
        "  m2.a14 = 9.0; inverse3x3Matrix(m2);\n"
        "  r[16] = m2.a11; r[17] = m2.a12; r[18] = m2.a13; r[19] = m2.a21; r[20] = m2.a22; r[21] = m2.a23;\n"
        "  r[22] = m2.a31; r[23] = m2.a32; r[24] = m2.a33; r[25] = m2.a14; r[26] = m2.a24; r[27] = m2.a34;\n"
        "  r[28] = m2.a41; r[29] = m2.a42; r[30] = m2.a43; r[31] = m2.a44;\n"
        "  getProjection(m); r[32] = m.a12; r[33] = m.a21; r[34] = m.a43; r[35] = m.a34;\n"
        "  getViewport(m2);\n"
        "  v.x = 1.0; v.y = 2.0; v.z = 3.0; base1(v, w); base2(v, u);\n"
        "  k[0] = getScreenWidth(); k[1] = getScreenX(); k[2] = getScreenHeight(); k[3] = getScreenY();\n"
        "  r[36] = getScreenInches(); r[37] = getScreenDPI();\n";
    const float savedInches = Inches, savedDensity = Inches_w;
    const CMatrix savedProjection = Render.projectionMatrix, savedViewport = Render.screenMatrix;
    const int savedTarget = Render.currentTarget, savedW = Render.windowWidth, savedH = Render.windowHeight;
    auto setup = [] {
        for (int i = 0; i < 16; i++) Render.projectionMatrix.m[i] = (float)(i + 1);
        for (int i = 0; i < 16; i++) Render.screenMatrix.m[i] = (float)(100 + i);
        Render.currentTarget = -1;
        Render.windowWidth = 321;
        Render.windowHeight = 203;
        Inches = 13.3f;
        Inches_w = 5.5f;
    };
    SceneRun run = RunSceneBothWays(body, setup);
    Render.projectionMatrix = savedProjection;
    Render.screenMatrix = savedViewport;
    Render.currentTarget = savedTarget;
    Render.windowWidth = savedW;
    Render.windowHeight = savedH;
    Inches = savedInches;
    Inches_w = savedDensity;

    // The matrix as written by name (row i, column j), then A x A^-1 = I.
    const float A[4][4] = {{2, 1, 0, 0}, {0, 4, 0.5f, 0}, {0.25f, 0, 0.5f, 0}, {3, -2, 7, 1}};
    float inv[4][4];
    for (int i = 0; i < 16; i++) inv[i / 4][i % 4] = run.r[i];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float p = 0;
            for (int k = 0; k < 4; k++) p += A[i][k] * inv[k][j];
            EXPECT_NEAR(p, i == j ? 1.0f : 0.0f, 1e-5f) << i << j;
        }
    // 3 x 3: the block inverted, the fourth row and column 0, 0, 0, 1 (a14 = 9
    // and the translation dropped).
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            float p = 0;
            for (int k = 0; k < 3; k++) p += A[i][k] * run.r[16 + 3 * k + j];
            EXPECT_NEAR(p, i == j ? 1.0f : 0.0f, 1e-5f) << i << j;
        }
    for (int i = 25; i < 31; i++) EXPECT_EQ(run.r[i], 0.0f) << i;
    EXPECT_EQ(run.r[31], 1.0f);
    // By name: a<i><j> is element 4 (i - 1) + (j - 1).
    EXPECT_EQ(run.r[32], 2.0f);
    EXPECT_EQ(run.r[33], 5.0f);
    EXPECT_EQ(run.r[34], 15.0f);
    EXPECT_EQ(run.r[35], 12.0f);
    for (int s = 0; s < 16; s++) EXPECT_EQ(run.m2[s], (float)(100 + (s % 4) * 4 + s / 4)) << s;
    // Unit vectors perpendicular to v and to each other.
    const CVector v = V3(1, 2, 3), b1 = V3(run.w[0], run.w[1], run.w[2]), b2 = V3(run.u[0], run.u[1], run.u[2]);
    auto dot = [](CVector a, CVector b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    EXPECT_NEAR(dot(b1, b1), 1.0f, 1e-5f);
    EXPECT_NEAR(dot(b2, b2), 1.0f, 1e-5f);
    EXPECT_NEAR(dot(b1, v), 0.0f, 1e-5f);
    EXPECT_NEAR(dot(b2, v), 0.0f, 1e-5f);
    EXPECT_NEAR(dot(b1, b2), 0.0f, 1e-5f);
    const int sizes[4] = {321, 321, 203, 203};
    for (int i = 0; i < 4; i++) EXPECT_EQ(run.k[i], sizes[i]) << i;
    EXPECT_FLOAT_EQ(run.r[36], 13.3f);
    EXPECT_FLOAT_EQ(run.r[37], 5.5f);
}

// The four other matrix reads, by storage like "loadViewProj": the view,
// projection and viewport matrices of the renderer and VIEW_PROJ_VIEWPORT.
TEST_F(CameraBuiltins, MatrixReadsOfTheRendererByStorage) {
    const CMatrix saved[3] = {Render.viewMatrix, Render.projectionMatrix, Render.screenMatrix};
    const CMatrix savedVPV = VIEW_PROJ_VIEWPORT;
    auto setup = [] {
        for (int i = 0; i < 16; i++) {
            Render.viewMatrix.m[i] = (float)(i + 1);
            Render.projectionMatrix.m[i] = (float)(20 + i);
            Render.screenMatrix.m[i] = (float)(40 + i);
            VIEW_PROJ_VIEWPORT.m[i] = (float)(60 + i);
        }
    };
    const struct {
        const char *first, *second;
        float base1, base2;
    } rows[] = {{"loadView", "loadProj", 1, 20}, {"loadViewport", "loadViewProjViewport", 40, 60}};
    for (const auto &row : rows) {
        SceneRun run = RunSceneBothWays(std::string("  ") + row.first + "(m); " + row.second + "(m2);\n", setup);
        for (int i = 0; i < 16; i++) {
            EXPECT_EQ(run.m[i], row.base1 + (float)i) << row.first << " " << i;
            EXPECT_EQ(run.m2[i], row.base2 + (float)i) << row.second << " " << i;
        }
    }
    Render.viewMatrix = saved[0];
    Render.projectionMatrix = saved[1];
    Render.screenMatrix = saved[2];
    VIEW_PROJ_VIEWPORT = savedVPV;
}

// setViewForRendering keeps ROLL; restoreViewForRendering builds with ROLL.
TEST_F(CameraBuiltins, ViewForRenderingRolls) {
    ROLL = 20.0f;
    Camera = V3(0, 0, 0);
    Target = V3(0, 0, 1);
    Variable p[16];
    float eye[3] = {1, 2, 3}, look[3] = {1, 2, 10};
    p[0].float_storage = eye;
    p[1].float_storage = look;
    p[2].float_value = 70.0f;
    script_set_view_for_rendering(p);
    CMatrix want;
    want.Id();
    want.View(V3(1, 2, 3), V3(0, 0, 7), 70.0f);
    ExpectMatrix(MVIEW, want, 0.0f);
    EXPECT_EQ(ROLL, 20.0f);
    script_restore_rendering(p);
    want.Id();
    want.View(V3(0, 0, 0), V3(0, 0, 1), 20.0f);
    ExpectMatrix(MVIEW, want, 0.0f);
}

// Projection, view distances and surfaces in one script.
TEST_F(CameraBuiltins, ProjectionScript) {
    const char *body =
        "  r[0] = xProj(3.0, 4.0, 5.0); r[1] = yProj(3.0, 4.0, 5.0);\n"
        "  setFovBase(90.0); r[2] = getDistanceToScreen();\n"
        "  setFov(60.0); r[3] = getDistanceToScreen();\n"
        "  setFov(0.0); r[4] = getDistanceToScreen();\n"
        "  setDistanceToScreen(500.0); r[5] = getDistanceToScreen();\n"
        "  setNearFar(1.5, 300.0);\n"
        "  setFrontBackValues(0.25, 999.0);\n"
        "  k[0] = getSecondarySurfaceWidth(50041); k[1] = getSecondarySurfaceHeight(50041);\n"
        "  k[2] = getSecondarySurfaceWidth(50062); k[3] = getSecondarySurfaceHeight(50037);\n"
        "  k[4] = setupSecondarySurface(50062, 64, 64);\n"
        "  k[6] = setupSecondarySurface(50041, 64, 1000000);\n";
    auto setup = [] {
        Reset();
        RENDERY = 768;
        Render.currentTarget = -1;
        Render.screenRatio = 1.0f;
        Render.focal = 100.0f;
        Render.surfaceWidth[3] = 77;
        Render.surfaceHeight[3] = 55;
        FRONT = 0.01f;
        BACK = 6666.0f;
    };
    auto capture = [](SceneRun &run) {
        run.state = {Render.nearPlane, Render.farPlane, FRONT, BACK, Render.focal};
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    EXPECT_EQ(run.r[0], 3.0f);  // all matrices the identity
    EXPECT_EQ(run.r[1], 4.0f);
    EXPECT_NEAR(run.r[2], 384.0f, 1e-3f);
    EXPECT_NEAR(run.r[3], 768.0f / (2.0f * tanf(30.0f * 3.14159265f / 180.0f)), 1e-2f);
    EXPECT_EQ(run.r[4], run.r[3]);  // a zero tangent leaves the distance
    EXPECT_EQ(run.r[5], 500.0f);
    EXPECT_EQ(run.k[0], 77);
    EXPECT_EQ(run.k[1], 55);
    EXPECT_EQ(run.k[2], 0);  // 50062 is surface 24: none
    EXPECT_EQ(run.k[3], 0);
    EXPECT_EQ(run.k[4], -1);  // 50062 names no surface
    EXPECT_EQ(run.k[6], -1);  // past the largest texture
    EXPECT_EQ(run.state[0], 1.5f);
    EXPECT_EQ(run.state[1], 300.0f);
    EXPECT_EQ(run.state[2], 0.25f);
    EXPECT_EQ(run.state[3], 999.0f);
}

// The view built from a script's eye and target is loaded without touching
// the camera globals; setCameraTargetView loads MVIEW again; the projection
// built-ins leave the renderer's own projections of those sizes, and the
// two perspective ones rebuild the view (TMP_Camera follows the camera).
TEST_F(CameraBuiltins, ViewAndProjectionLoads) {
    const char *body =
        "  setCamera(0.0, 0.0, -5.0); setTarget(0.0, 0.0, 0.0);\n"
        "  v.x = 1.0; v.y = 2.0; v.z = 3.0; w.x = 1.0; w.y = 2.0; w.z = 10.0;\n"
        "  k[0] = setCameraTarget(v, w, 15.0);\n";
    auto setup = [] { Reset(); };
    auto capture = [](SceneRun &run) {
        PushMatrix(run.state, Render.viewMatrix);
        PushVector(run.state, Camera);
        PushMatrix(run.state, MVIEW);
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    EXPECT_EQ(run.k[0], 0);
    CMatrix want;
    want.Id();
    want.View(V3(1, 2, 3), V3(0, 0, 7), 15.0f);
    CMatrix loaded, mview;
    memcpy(loaded.m, &run.state[0], sizeof loaded.m);
    memcpy(mview.m, &run.state[19], sizeof mview.m);
    ExpectMatrix(loaded, want);
    ExpectVector(run.state, 16, V3(0, 0, -5));
    CMatrix kept;
    kept.Id();
    kept.View(V3(0, 0, -5), V3(0, 0, 5), 0.0f);
    ExpectMatrix(mview, kept);

    SceneRun back = RunSceneBothWays(std::string(body) + "  k[1] = setCameraTargetView();\n", setup, capture);
    EXPECT_EQ(back.k[1], 0);
    memcpy(loaded.m, &back.state[0], sizeof loaded.m);
    ExpectMatrix(loaded, kept);

    // The projections, against the renderer's own builders.
    struct Row {
        const char *call;
        std::function<void()> same;
        bool rebuildsView;
    } rows[] = {
        {"k[2] = setProjectionXY(320, 200);", [] { Render.SetProjection2(320, 200); }, true},
        {"k[2] = setProjection();", [] { Render.SetProjection2(); }, true},
        {"k[2] = setOrthoProjection(8.0, 6.0);", [] { Render.SetOrthoProjection(8.0f, 6.0f); }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.call);
        std::vector<float> want;
        SceneRun r = RunSceneBothWays(std::string("  setCamera(0.0, 0.0, -5.0);\n  ") + row.call + "\n",
                                      setup, [&](SceneRun &out) {
                                          PushMatrix(out.state, Render.projectionMatrix);
                                          PushVector(out.state, TMP_Camera);
                                      });
        EXPECT_EQ(r.k[2], 0);
        row.same();
        PushMatrix(want, Render.projectionMatrix);
        for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(r.state[i], want[i]) << i;
        if (row.rebuildsView) ExpectVector(r.state, 16, Camera);
    }
}

// In a secondary surface "setFov" uses a height of 1024 scaled by the window
// height over 1080, and "setFovBase" the surface's own height.
TEST_F(CameraBuiltins, FieldOfViewInASecondarySurface) {
    Render.currentTarget = 2;
    Render.surfaceHeight[2] = 512;
    Render.windowHeight = 1080;
    Render.screenRatio = 2.0f;
    Variable p[16];
    p[0].float_value = 90.0f;
    script_setfov(p);
    EXPECT_NEAR(Render.focal, 1024.0f / (2.0f * 2.0f), 1e-2f);
    script_setfovbase(p);
    EXPECT_NEAR(Render.focal, 256.0f, 1e-2f);
    Render.currentTarget = -1;
}

// The face-corner host without a prototype gives what "getVectorObjectFace"
// gives: the face's first corner in view space, and nothing for a face
// outside the object.
TEST_F(CameraBuiltins, FaceCornerHostWithoutAPrototype) {
    Reset();
    Build({V3(1, 2, 3)}, {}, {});
    Render.viewMatrix.Id();
    Render.viewMatrix.Translation(0.0f, 0.0f, 4.0f);
    CObject3D *o = Scene.objects[0];
    for (int face : {2, 0, -1, o->nFaces}) {
        SCOPED_TRACE(face);
        float viaRow[3] = {9, 9, 9}, viaHost[3] = {9, 9, 9};
        Variable p[3];
        p[0].int_value = 0;
        p[1].int_value = face;
        p[2].struct_type = -1;
        p[2].float_storage = viaRow;
        script_get_vector_object_face(p);
        p[2].float_storage = viaHost;
        script_get_vector_object_face_2d(p);
        for (int a = 0; a < 3; a++) EXPECT_EQ(viaHost[a], viaRow[a]) << a;
        if (face < 0 || face >= o->nFaces) {
            EXPECT_EQ(viaHost[0], 9.0f) << "nothing written";
        } else {
            const CVector rest = o->Vertices[o->Faces[face].i0].Stok;
            EXPECT_FLOAT_EQ(viaHost[2], rest.z + 4.0f);
        }
    }
}

// Matrix reads (by storage) and point transforms in one script.
TEST_F(CameraBuiltins, TransformScript) {
    const char *body =
        "  setCamera(3.0, -4.0, 5.0); setTarget(0.0, 0.0, 0.0);\n"
        "  v.x = 3.0; v.y = -4.0; v.z = 5.0;\n"
        "  mulView(v);\n"
        "  r[0] = v.x; r[1] = v.y; r[2] = v.z;\n"
        "  loadViewProj(m);\n"
        "  matricesLoad();\n"
        "  loadViewProj(m2);\n"
        "  w.x = 1.0; w.y = 2.0; w.z = 3.0;\n"
        "  r[3] = mulViewProjZ(w); r[4] = w.x;\n"
        "  r[5] = mulViewProjViewportZ(w); r[6] = w.x; r[7] = w.y;\n"
        "  r[8] = mulViewProjRHW(w);\n"
        "  r[9] = mulViewZ(w);\n"
        "  getVectorObject(0, 1, v); r[10] = v.x; r[11] = v.y; r[12] = v.z;\n"
        "  getObject(0, v); r[13] = v.x; r[14] = v.y; r[15] = v.z;\n"
        "  getObject2d(0, v); r[16] = v.x; r[17] = v.y; r[18] = v.z;\n"
        "  getVectorObject2d(0, 1, v); r[19] = v.x; r[20] = v.y;\n"
        "  getVectorObjectFace(0, 2, v); r[21] = v.x; r[22] = v.y; r[23] = v.z;\n"
        "  v.x = 9.0;\n"
        "  getVectorObject(5, 1, v); getVectorObject(0, 99999, v); getVectorObjectFace(0, -1, v);\n"
        "  getObject(-1, v); getObject2d(1, v);\n"
        "  r[24] = v.x;\n"
        "  w.x = 1.0; w.y = 2.0; w.z = 3.0;\n"
        "  mulWorld(w); r[25] = w.x;\n"
        "  mulWorldView(w); mulViewProj(w); mulViewProjViewport(w); mulWorldViewProjViewport(w);\n"
        "  r[26] = w.x; r[27] = w.y; r[28] = w.z;\n";
    const float P[16] = {1.5f, 0, 0, 0, 0, 2.0f, 0, 0, 0, 0, 1.01f, 1.0f, 0, 0, -0.5f, 0};
    auto setup = [&] {
        Reset();
        Build({V3(1, 2, 3)}, {}, {});
        memcpy(Render.projectionMatrix.m, P, sizeof P);
        Render.screenMatrix.m[0] = 320.0f;
        Render.screenMatrix.m[5] = 240.0f;
        Render.screenMatrix.m[12] = 320.0f;
        Render.screenMatrix.m[13] = 240.0f;
        Render.worldMatrix.Id();
        Render.worldMatrix.Translation(1.0f, 0.0f, 0.0f);
        VIEW_PROJ.Id();
    };
    auto capture = [](SceneRun &run) {
        PushMatrix(run.state, Render.viewMatrix);
        PushMatrix(run.state, VIEW_PROJ);
        PushMatrix(run.state, VIEW_PROJ_VIEWPORT);
        PushMatrix(run.state, WORLD_VIEW);
        PushMatrix(run.state, WORLD_VIEW_PROJ_VIEWPORT);
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    ExpectVector(run.r, 0, V3(0, 0, 0), 1e-5f);  // the eye in view space
    CMatrix view, vp, vpv, wv, wvpv;
    memcpy(view.m, &run.state[0], 64);
    memcpy(vp.m, &run.state[16], 64);
    memcpy(vpv.m, &run.state[32], 64);
    memcpy(wv.m, &run.state[48], 64);
    memcpy(wvpv.m, &run.state[64], 64);
    // loadViewProj before matricesLoad: the old product (identity); after:
    // the new one, by storage (member k = element k).
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(run.m[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
        EXPECT_EQ(run.m2[i], vp.m[i]) << i;
    }
    auto xf = [](const CVector &p, const CMatrix &m) {
        CVector4 q = MakeVector4(p.x, p.y, p.z, 1.0f) * m;
        return V3(q.x / q.w, q.y / q.w, q.z / q.w);
    };
    const CVector w0 = V3(1, 2, 3);
    EXPECT_FLOAT_EQ(run.r[3], xf(w0, vp).z);
    EXPECT_EQ(run.r[4], 1.0f);          // mulViewProjZ leaves v
    EXPECT_EQ(run.r[5], run.r[3]);      // the same depth ...
    EXPECT_FLOAT_EQ(run.r[6], xf(w0, vpv).x);  // ... and v to pixels
    EXPECT_FLOAT_EQ(run.r[7], xf(w0, vpv).y);
    EXPECT_EQ(run.r[8], 1.0f);
    const CVector w1 = xf(w0, vpv);
    EXPECT_FLOAT_EQ(run.r[9], (MakeVector4(w1.x, w1.y, w1.z, 1.0f) * view).z);
    // World object 0: a unit cube at (1, 2, 3); rest positions, not placed.
    CObject3D cube;
    cube.Cube(1.0f, 1.0f, 1.0f);
    ExpectVector(run.r, 10, xf(cube.Vertices[1].Stok, view));
    ExpectVector(run.r, 13, xf(V3(1, 2, 3), view));
    const CVector screen = xf(xf(xf(V3(1, 2, 3), view), Render.projectionMatrix), Render.screenMatrix);
    ExpectVector(run.r, 16, screen, 1e-2f);
    ExpectVector(run.r, 21, xf(cube.Vertices[cube.Faces[2].i0].Stok, view));
    cube.Free();
    EXPECT_EQ(run.r[24], 9.0f);  // numbers outside the tables leave v alone
    EXPECT_EQ(run.r[25], 2.0f);  // mulWorld: the world matrix moves x by 1
    CVector chain = V3(2, 2, 3);
    chain = xf(chain, wv);
    chain = xf(chain, vp);
    chain = xf(chain, vpv);
    chain = xf(chain, wvpv);
    ExpectVector(run.r, 26, chain, 1e-2f);
}

// The screen projection and the point transforms on random points against
// GLM's projection of the same matrices.
TEST_F(CameraBuiltins, ProjectionAgainstGlm) {
#if !HAVE_GLM
    GTEST_SKIP() << "GLM is not installed";
#else
    std::mt19937 rng(5757);
    std::uniform_real_distribution<float> d(-30.0f, 30.0f);
    const glm::mat4 P = glm::perspectiveLH(glm::radians(70.0f), 16.0f / 9.0f, 0.1f, 1000.0f);
    const glm::vec4 viewport(0.0f, 0.0f, 1280.0f, 720.0f);
    glm::mat4 S(1.0f);
    S[0][0] = 640.0f;
    S[1][1] = 360.0f;
    S[3][0] = 640.0f;
    S[3][1] = 360.0f;
    for (int trial = 0; trial < 200; trial++) {
        const CVector eye = V3(d(rng), d(rng), d(rng)), target = V3(d(rng), d(rng), d(rng));
        const glm::mat4 Vg = GlmView(eye, target, 0.0f);
        Render.LoadViewMatrix(FromGlm(Vg));
        Render.projectionMatrix = FromGlm(P);
        Render.screenMatrix = FromGlm(S);
        Render.worldMatrix.Id();
        UpdateViewProducts();
        // A point in front of the eye.
        const glm::vec3 dir = glm::normalize(G(target) - G(eye));
        const glm::vec3 p = G(eye) + dir * (5.0f + (d(rng) + 30.0f)) +
                            glm::vec3(d(rng), d(rng), d(rng)) * 0.1f;
        const glm::vec3 want = glm::project(p, Vg, P, viewport);
        Variable a[16];
        a[0].float_value = p.x;
        a[1].float_value = p.y;
        a[2].float_value = p.z;
        const float tol = 1e-3f * (1.0f + fabsf(want.x) + fabsf(want.y));
        EXPECT_NEAR(script_x_proj(a), want.x, tol) << trial;
        EXPECT_NEAR(script_y_proj(a), want.y, tol) << trial;
        // mulViewProjViewport: the same pixels; mulView: GLM's view space.
        float v[3] = {p.x, p.y, p.z};
        a[0].float_storage = v;
        script_mul_viewprojport(a);
        EXPECT_NEAR(v[0], want.x, tol) << trial;
        EXPECT_NEAR(v[1], want.y, tol) << trial;
        float e[3] = {p.x, p.y, p.z};
        a[0].float_storage = e;
        script_mul_view(a);
        const glm::vec4 ev = Vg * glm::vec4(p, 1.0f);
        EXPECT_NEAR(e[0], ev.x, 1e-3f) << trial;
        EXPECT_NEAR(e[1], ev.y, 1e-3f) << trial;
        EXPECT_NEAR(e[2], ev.z, 1e-3f) << trial;
        // mulViewProjZ: GLM's normalised depth before its 0.5 scale.
        float z[3] = {p.x, p.y, p.z};
        a[0].float_storage = z;
        const glm::vec4 c = P * Vg * glm::vec4(p, 1.0f);
        EXPECT_NEAR(script_mul_viewprojz(a), c.z / c.w, 1e-3f) << trial;
    }
#endif
}

// A structure argument too small for its value (a vector given for a
// matrix), or an array element past its array, is neither read nor
// written; a script call reports the first at compile time and still runs.
TEST_F(CameraBuiltins, ArgumentsTooSmallAreLeftAlone) {
    float *three = new float[3]{1, 2, 3};
    Variable p[16];
    p[0].kind = VAR_STRUCT;
    p[0].struct_type = 0;  // a vector
    p[0].bound = 1;
    p[0].float_storage = three;
    p[0].int_storage = (int32_t *)three;
    for (auto host : {script_getviewmatrix, script_getprojmatrix, script_getviewportmatrix, script_get_matrix,
                      script_load_view, script_load_proj, script_load_viewport, script_load_viewproj,
                      script_load_viewprojviewport, script_set_matrix_view_for_rendering, script_invmatrix,
                      script_transposematrix, script_inv3x3matrix})
        host(p);
    EXPECT_EQ(three[0], 1.0f);
    EXPECT_EQ(three[2], 3.0f);
    // An element past its array: storage beyond the array, no element left.
    p[0].bound = 0;
    script_get_camera(p);
    script_mul_view(p);
    EXPECT_EQ(script_mul_viewz(p), 0.0f);
    EXPECT_EQ(three[0], 1.0f);
    // The same vector with one element left is written.
    p[0].bound = 1;
    Scene.CameraEye = V3(7, 8, 9);
    script_get_camera(p);
    EXPECT_EQ(three[0], 7.0f);
    delete[] three;
}
