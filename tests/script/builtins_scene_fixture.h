// A main scene built in code for the scene built-in tests, and a runner that
// loads a LOOP body against the engine's built-in table and runs it once
// interpreted and once with native code on, so that a test can check the
// results of both and that they agree.
//
// The script's globals: float r[64], int k[64], vector v, w, u, matrix m,
// m2, char s[256]; the function HOOK() counts its runs in k[60].
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/view_interaction.h"
#include "mesh/object3d.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "scene/edit_selection.h"
#include "scene/frame_state.h"
#include "scene/scene_release.h"
#include "scene/wox.h"
#include "builtins/builtins_camera.h"
#include "builtins/translate.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_native.h"
#include "script/script_types.h"

inline CVector V3(float x, float y, float z) { return MakeVector(x, y, z); }

// What a run leaves: the script's globals and the engine state a test reads
// back (filled by the test's capture function).
struct SceneRun {
    std::vector<float> r;
    std::vector<int> k;
    std::vector<float> v, w, u, m, m2;
    std::string s;
    std::vector<uint8_t> sbytes;  // every byte of s's buffer
    std::vector<float> state;
};

inline std::string SceneScript(const std::string &body) {
    return "{\nfloat r[64];\nint k[64];\nvector v;\nvector w;\nvector u;\nmatrix m;\nmatrix m2;\n"
           "char s[256];\nvoid HOOK()\n{\n  k[60] = k[60] + 1;\n}\nvoid OPEN()\n{\n}\n"
           "void LOOP()\n{\n" +
           body + "}\nvoid CLOSE()\n{\n}\n}\n";
}

inline Variable *SceneGlobal(Program *p, const char *name) {
    for (int i = 0; i < p->nglobals; i++)
        if (p->globals[i].name && strcmp(p->globals[i].name, name) == 0) return &p->globals[i];
    return nullptr;
}

inline std::vector<float> Floats(Variable *v, int n) {
    if (!v || !v->float_storage) return {};
    return std::vector<float>(v->float_storage, v->float_storage + n);
}

// Loads the body, calls setup, runs LOOP once, calls capture.
inline SceneRun RunSceneScript(const std::string &body, bool native, const std::function<void()> &setup,
                               const std::function<void(SceneRun &)> &capture) {
    script_native_code_enabled = native;
    CleanDebug();
    SceneRun out;
    Program *program = new Program();
    const std::string text = SceneScript(body);
    EXPECT_TRUE(ScriptLoadText(program, text.c_str(), Translate, Class));
    for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << DebugText(i);
    CleanDebug();
    if (setup) setup();
    if (program->loop) program->loop->intExecute(nullptr, nullptr);
    for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << "run: " << DebugText(i);
    CleanDebug();
    out.r = Floats(SceneGlobal(program, "r"), 64);
    Variable *k = SceneGlobal(program, "k");
    if (k && k->int_storage) out.k.assign(k->int_storage, k->int_storage + 64);
    out.v = Floats(SceneGlobal(program, "v"), 3);
    out.w = Floats(SceneGlobal(program, "w"), 3);
    out.u = Floats(SceneGlobal(program, "u"), 3);
    out.m = Floats(SceneGlobal(program, "m"), 16);
    out.m2 = Floats(SceneGlobal(program, "m2"), 16);
    Variable *s = SceneGlobal(program, "s");
    // A script may fill the whole string with bytes and no terminator.
    if (s && s->string_value)
        out.s = s->bound > 0 ? std::string(s->string_value, strnlen(s->string_value, (size_t)s->bound))
                             : std::string(s->string_value);
    if (s && s->string_value && s->bound > 0) out.sbytes.assign(s->string_value, s->string_value + s->bound);
    if (capture) capture(out);
    program->Release();
    delete program;
    script_native_code_enabled = false;
    return out;
}

// Runs both ways; the two runs must leave the same values (NaN equal to
// NaN). Returns the interpreted run.
inline SceneRun RunSceneBothWays(const std::string &body, const std::function<void()> &setup,
                                 const std::function<void(SceneRun &)> &capture = nullptr) {
    SceneRun a = RunSceneScript(body, false, setup, capture);
    SceneRun b = RunSceneScript(body, true, setup, capture);
    auto same = [](const std::vector<float> &x, const std::vector<float> &y, const char *what) {
        EXPECT_EQ(x.size(), y.size()) << what;
        for (size_t i = 0; i < x.size() && i < y.size(); i++)
            if (!(x[i] == y[i] || (x[i] != x[i] && y[i] != y[i])))
                ADD_FAILURE() << what << "[" << i << "]: interpreted " << x[i] << ", native " << y[i];
    };
    same(a.r, b.r, "r");
    EXPECT_EQ(a.k, b.k);
    same(a.v, b.v, "v");
    same(a.w, b.w, "w");
    same(a.u, b.u, "u");
    same(a.m, b.m, "m");
    same(a.m2, b.m2, "m2");
    EXPECT_EQ(a.s, b.s);
    same(a.state, b.state, "state");
    return a;
}

inline void PushVector(std::vector<float> &out, const CVector &c) {
    out.push_back(c.x);
    out.push_back(c.y);
    out.push_back(c.z);
}

inline void PushMatrix(std::vector<float> &out, const CMatrix &m) {
    for (float f : m.m) out.push_back(f);
}

// The main scene emptied, then given world and added unit cubes at the
// positions given, and clones at theirs; the camera state at its start
// values.
class SceneBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = TakeCamera();
        Reset();
    }
    // The camera state goes back to what the test found: later tests of the
    // program draw through it (a camera left looking at the scene makes them
    // draw what they expect hidden).
    void TearDown() override {
        ClearObjects();
        ActualScene = &Scene;
        GiveCameraBack(saved_);
    }

    struct CameraState {
        CVector camera, target, tmpCamera, tmpTarget, tmpCamera666, tmpTarget666, zobie, zobie2, eye, eyeTarget,
                offset;
        int zobios, position, tag, attachCamera, attachTarget, toggleAdded, wheel, orbitX, orbitY, focused;
        float roll, x, y, zoom, zoomSpeed, editDt, orbitZoom;
        CMatrix world, view, projection, screen, mview;
    };

    static CameraState TakeCamera() {
        return {Camera,        Target,           TMP_Camera,          TMP_Target,        TMP_Camera666,
                TMP_Target666, zobie,            zobie2,              Scene.CameraEye,   Scene.CameraTarget,
                Decalage,      ZOBIOS,           CameraPosition,      TAG_CAMERA,        TAG_ATTACH_CAMERA,
                TAG_ATTACH_TARGET, TOGGLE_ADDED, WHEEL, Scene.CameraXDep, Scene.CameraYDep,
                Scene.firstSelectedWorldObject, ROLL, XCameraPosition, YCameraPosition, ZoomCameraPosition, velZoom,
                LEVELEDIT_TIME_DT, Scene.CameraZoom,
                Render.worldMatrix, Render.viewMatrix, Render.projectionMatrix, Render.screenMatrix, MVIEW};
    }

    static void GiveCameraBack(const CameraState &c) {
        Camera = c.camera;
        Target = c.target;
        TMP_Camera = c.tmpCamera;
        TMP_Target = c.tmpTarget;
        TMP_Camera666 = c.tmpCamera666;
        TMP_Target666 = c.tmpTarget666;
        zobie = c.zobie;
        zobie2 = c.zobie2;
        Scene.CameraEye = c.eye;
        Scene.CameraTarget = c.eyeTarget;
        Decalage = c.offset;
        ZOBIOS = c.zobios;
        TOGGLE_ADDED = c.toggleAdded;
        WHEEL = c.wheel;
        Scene.CameraXDep = c.orbitX;
        Scene.CameraYDep = c.orbitY;
        Scene.firstSelectedWorldObject = c.focused;
        velZoom = c.zoomSpeed;
        LEVELEDIT_TIME_DT = c.editDt;
        Scene.CameraZoom = c.orbitZoom;
        CameraPosition = c.position;
        TAG_CAMERA = c.tag;
        TAG_ATTACH_CAMERA = c.attachCamera;
        TAG_ATTACH_TARGET = c.attachTarget;
        ROLL = c.roll;
        XCameraPosition = c.x;
        YCameraPosition = c.y;
        ZoomCameraPosition = c.zoom;
        Render.worldMatrix = c.world;
        Render.viewMatrix = c.view;
        Render.projectionMatrix = c.projection;
        Render.screenMatrix = c.screen;
        MVIEW = c.mview;
    }

    CameraState saved_;

    static void ClearObjects() {
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) {
            FreeMesh(Scene.objects[i]);
            FreeMesh(Scene.addedObjects[i]);
        }
        Scene.nbObjects = Scene.nbAddedObjects = 0;
    }

    static CObject3D *Cube(const CVector &at) {
        CObject3D *o = new CObject3D;
        o->Cube(1.0f, 1.0f, 1.0f);
        o->Coo = at;
        o->Rot = V3(0, 0, 0);
        return o;
    }

    static void Build(const std::vector<CVector> &world, const std::vector<CVector> &added,
                      const std::vector<CVector> &clones) {
        ClearObjects();
        for (size_t i = 0; i < world.size(); i++) Scene.objects[i] = Cube(world[i]);
        for (size_t i = 0; i < added.size(); i++) Scene.addedObjects[i] = Cube(added[i]);
        Scene.nbObjects = (int)world.size();
        Scene.nbAddedObjects = (int)added.size();
        for (size_t i = 0; i < clones.size(); i++) Scene.Clones[i].Position = clones[i];
        Scene.nClones = (int)clones.size();
    }

    static void Reset() {
        ActualScene = &Scene;
        Camera = Target = V3(0, 0, 0);
        TMP_Camera = TMP_Target = TMP_Camera666 = TMP_Target666 = V3(0, 0, 0);
        zobie = zobie2 = V3(0, 0, 0);
        ZOBIOS = 0;
        CameraModeReset();
        CameraPosition = 0;
        Scene.CameraEye = Scene.CameraTarget = V3(0, 0, 0);
        Render.worldMatrix.Id();
        Render.viewMatrix.Id();
        Render.projectionMatrix.Id();
        Render.screenMatrix.Id();
        MVIEW.Id();
    }
};
