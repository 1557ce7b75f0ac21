// Runner of the effect, drawing and pose built-in tests: a script of the
// globals below, the test's own functions and a LOOP body, loaded against
// the engine's built-in table and run once (interpreted or with native code).
//
// Globals: float r[64], int k[64], vector v, w, matrix m, char fx[1024].
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "builtins/translate.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_native.h"
#include "script/script_types.h"
#include "tests/script/builtins_scene_fixture.h"

struct FxRun {
    std::vector<float> r, v, w, m;
    std::vector<int> k;
};

// Loads the script, puts text into fx, calls setup, runs LOOP once, and
// calls ran before the program is released.
inline FxRun FxRunScript(const std::string &functions, const std::string &body, bool native,
                         const std::string &text = "", const std::function<void()> &setup = nullptr,
                         const std::function<void()> &ran = nullptr) {
    script_native_code_enabled = native;
    CleanDebug();
    FxRun out;
    Program *program = new Program();
    const std::string source = "{\nfloat r[64];\nint k[64];\nvector v;\nvector w;\nmatrix m;\nchar fx[1024];\n" +
                               functions + "void OPEN()\n{\n}\nvoid LOOP()\n{\n" + body +
                               "}\nvoid CLOSE()\n{\n}\n}\n";
    EXPECT_TRUE(ScriptLoadText(program, source.c_str(), Translate, Class));
    for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << DebugText(i);
    CleanDebug();
    Variable *fx = SceneGlobal(program, "fx");
    if (fx && fx->string_value && fx->bound > 0) snprintf(fx->string_value, (size_t)fx->bound, "%s", text.c_str());
    if (setup) setup();
    if (program->loop) program->loop->intExecute(nullptr, nullptr);
    for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << "run: " << DebugText(i);
    CleanDebug();
    if (ran) ran();
    out.r = Floats(SceneGlobal(program, "r"), 64);
    Variable *k = SceneGlobal(program, "k");
    if (k && k->int_storage) out.k.assign(k->int_storage, k->int_storage + 64);
    out.v = Floats(SceneGlobal(program, "v"), 3);
    out.w = Floats(SceneGlobal(program, "w"), 3);
    out.m = Floats(SceneGlobal(program, "m"), 16);
    program->Release();
    delete program;
    script_native_code_enabled = false;
    return out;
}

// Both ways, with setup before each run and check after it; the two runs
// must leave the same script values. Returns the interpreted run.
inline FxRun FxRunBoth(const std::string &functions, const std::string &body, const std::function<void()> &setup,
                       const std::function<void(const FxRun &)> &check, const std::string &text = "") {
    FxRun a = FxRunScript(functions, body, false, text, setup);
    if (check) check(a);
    FxRun b = FxRunScript(functions, body, true, text, setup);
    if (check) check(b);
    EXPECT_EQ(a.k, b.k);
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.v, b.v);
    EXPECT_EQ(a.w, b.w);
    EXPECT_EQ(a.m, b.m);
    return a;
}

// The window's view from (0, 0, -14) onto the origin, focal 40.
inline void FxCameraOnTheOrigin() {
    Render.focal = 40.0f;
    Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    Render.InitViewport();
    CMatrix view;
    view.Id();
    view.View(V3(0, 0, -14), V3(0, 0, 14), 0.0f);
    Render.LoadViewMatrix(view);
    Render.SetProjection();
}
