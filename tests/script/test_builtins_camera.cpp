// The camera, matrix, projection and point-transform built-ins, each group
// run as one script (interpreted and with native code, with the same
// results) on a scene built in code. GLM is the oracle of the view matrix,
// the derived matrices, the screen projection and the point transforms:
// the engine's matrices multiply row vectors, so each is GLM's transposed.
#include "tests/script/builtins_scene_fixture.h"

#include <cmath>
#include <random>

#include "anim/anim.h"
#include "app/input.h"
#include "app/prog.h"
#include "app/shell.h"
#include "scene/edit_selection.h"
#include "script/builtins_hosts.h"
#include "script/builtins_projection.h"

#if __has_include(<glm/glm.hpp>)
#define HAVE_GLM 1
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#else
#define HAVE_GLM 0
#endif

namespace {

void ExpectVector(const std::vector<float> &got, size_t at, const CVector &want, float eps = 1e-4f) {
    ASSERT_GE(got.size(), at + 3);
    EXPECT_NEAR(got[at], want.x, eps) << "at " << at;
    EXPECT_NEAR(got[at + 1], want.y, eps) << "at " << at + 1;
    EXPECT_NEAR(got[at + 2], want.z, eps) << "at " << at + 2;
}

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
    Build({}, {V3(0, 0, 0)}, {});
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
        TAG_ATTACH_TARGET = 0;
        ROLL = trial % 3 == 0 ? 0.0f : d(rng);
        SetViewMatrix();
        const float k = 0.0015339808f;
        const float a = Scene.CameraXDep * k, b = Scene.CameraYDep * k, r = Scene.CameraZoom;
        const CVector eye = V3(sinf(a) * cosf(b) * r, sinf(b) * r, cosf(a) * cosf(b) * r);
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
