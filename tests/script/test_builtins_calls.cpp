// Scripts calling built-ins of every parameter kind through the built-in
// table: ints, floats, texts returned through a plain variable, variables
// named by text and reached by handle, vectors written in place, and a
// function name given to a row still bound to the stand-in. The same
// script runs interpreted and with native code switched on, with the same
// results.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/random_table.h"
#include "builtins/builtins_hooks.h"
#include "builtins/translate.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_native.h"
#include "script/script_types.h"

namespace {

const char kScript[] =
    "{\n"
    "int n;\n"
    "int zero;\n"
    "float f;\n"
    "float g;\n"
    "float len;\n"
    "char s[64];\n"
    "int h;\n"
    "int t[4];\n"
    "vector v;\n"
    "int r;\n"
    "int hook;\n"
    "int light;\n"
    "float plane;\n"
    "void DRAW()\n"
    "{\n"
    "}\n"
    "void OPEN()\n"
    "{\n"
    "}\n"
    "void LOOP()\n"
    "{\n"
    "  zero = rand(0);\n"
    "  n = rand(100);\n"
    "  f = fact(5.0);\n"
    "  g = pow(2.0,3.0) + modf(5.5,1.5);\n"
    "  s = \"\";\n"
    "  sprintfd(s,-7);\n"
    "  stradd(s,65);\n"
    "  sprintff(s,1.5);\n"
    "  h = getPtr(\"t\");\n"
    "  setMemoryi(h,1,9,2);\n"
    "  v.x = 3.0;\n"
    "  v.y = 4.0;\n"
    "  v.z = 0.0;\n"
    "  len = norme(v);\n"
    "  normalise(v);\n"
    "  r = scanInt(\"42\") + t[1] + t[2] + isMacOSX();\n"
    "  hook = setPreRenderFunction(\"DRAW\") + setGlowFunction(\"nothing\");\n"
    "  light = getLightWorld(0,0);\n"
    "  plane = getAPlane(0,0) + 0.5;\n"
    "}\n"
    "void CLOSE()\n"
    "{\n"
    "}\n"
    "}\n";

Variable *Global(Program *p, const char *name) {
    for (int i = 0; i < p->nglobals; i++)
        if (p->globals[i].name && strcmp(p->globals[i].name, name) == 0) return &p->globals[i];
    return nullptr;
}

struct Results {
    int n, zero, h, r, hook, light, t1, t2;
    bool hooks_set;
    float f, g, len, vx, vy, plane;
    std::string s;
    int diagnostics;
};

Results RunScript(bool native) {
    script_native_code_enabled = native;
    CleanDebug();
    initrandom();
    Program *program = new Program();
    Results out = {};
    EXPECT_TRUE(ScriptLoadText(program, kScript, Translate, Class));
    for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << DebugText(i);
    CleanDebug();
    if (program->loop) program->loop->intExecute(nullptr, nullptr);
    out.diagnostics = DebugCount();
    out.hooks_set = function_before_draw && function_before_draw->name &&
                    strcmp(function_before_draw->name, "DRAW") == 0 && function_glow_draw == nullptr;
    function_before_draw = nullptr;
    CleanDebug();
    out.n = Global(program, "n")->int_value;
    out.zero = Global(program, "zero")->int_value;
    out.f = Global(program, "f")->float_value;
    out.g = Global(program, "g")->float_value;
    out.len = Global(program, "len")->float_value;
    const char *s = Global(program, "s")->string_value;
    out.s = s ? s : "(null)";
    out.h = Global(program, "h")->int_value;
    out.t1 = Global(program, "t")->int_storage[1];
    out.t2 = Global(program, "t")->int_storage[2];
    out.vx = Global(program, "v")->float_storage[0];
    out.vy = Global(program, "v")->float_storage[1];
    out.r = Global(program, "r")->int_value;
    out.hook = Global(program, "hook")->int_value;
    out.light = Global(program, "light")->int_value;
    out.plane = Global(program, "plane")->float_value;
    program->Release();
    delete program;
    script_native_code_enabled = false;
    return out;
}

}  // namespace

TEST(BuiltinCalls, EveryParameterKindThroughTheTable) {
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "native code on" : "interpreted");
        Results r = RunScript(native);
        EXPECT_EQ(r.zero, 0);
        EXPECT_EQ(r.n, 41);  // the first table entry: rand(0) read nothing
        EXPECT_EQ(r.f, 24.0f);
        EXPECT_FLOAT_EQ(r.g, 9.5f);
        EXPECT_EQ(r.s, "-7A1.500");
        EXPECT_GE(r.h, 32768);  // a global's handle
        EXPECT_EQ(r.t1, 9);
        EXPECT_EQ(r.t2, 9);
        EXPECT_EQ(r.len, 5.0f);
        EXPECT_FLOAT_EQ(r.vx, 0.6f);
        EXPECT_FLOAT_EQ(r.vy, 0.8f);
        EXPECT_EQ(r.r, 42 + 9 + 9 + 1);
        // A function named by text becomes the hook; an unknown name clears.
        EXPECT_EQ(r.hook, 0);
        EXPECT_TRUE(r.hooks_set);
        // The light query of a world object the scene does not hold.
        EXPECT_EQ(r.light, -666);
        EXPECT_EQ(r.diagnostics, 0);
        EXPECT_EQ(r.plane, 0.5f);
    }
    Results a = RunScript(false), b = RunScript(true);
    EXPECT_EQ(a.s, b.s);
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.g, b.g);
}

namespace {

const char kBindingScript[] =
    "{\n"
    "int a;\n"
    "float x;\n"
    "int mine;\n"
    "int rand(int range)\n"
    "{\n"
    "  return 7;\n"
    "}\n"
    "void OPEN()\n"
    "{\n"
    "}\n"
    "void LOOP()\n"
    "{\n"
    "  a = ALWAYS;\n"
    "  PARAMETER1 = 2.9;\n"
    "  TEST_UP = 2.9;\n"
    "  NURB = 1.25;\n"
    "  x = FXYZ + PI;\n"
    "  mine = rand(100);\n"
    "}\n"
    "void CLOSE()\n"
    "{\n"
    "}\n"
    "}\n";

}  // namespace

TEST(BuiltinCalls, NamesBindAsTheTableOrdersThem) {
    int32_t *parameter1 = Translate[TranslateFindValue("PARAMETER1")].int_value;
    float *test_up = Translate[TranslateFindValue("TEST_UP")].float_value;
    float *nurb = Translate[TranslateFindValue("NURB")].float_value;
    int32_t saved_p = *parameter1;
    float saved_up = *test_up, saved_nurb = *nurb;

    CleanDebug();
    Program *program = new Program();
    ASSERT_TRUE(ScriptLoadText(program, kBindingScript, Translate, Class));
    for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << DebugText(i);
    program->loop->intExecute(nullptr, nullptr);
    EXPECT_EQ(Global(program, "a")->int_value, 258);
    EXPECT_EQ(*parameter1, 2);  // an int value entry truncates
    EXPECT_EQ(*test_up, 2.9f);
    EXPECT_FLOAT_EQ(Global(program, "x")->float_value, 1.25f + 3.1415925f);
    EXPECT_EQ(Global(program, "mine")->int_value, 7);  // the script's own rand

    // The annexes follow the script's functions in table order; the first
    // of two rows with one name is the one found.
    Fonction *f = program->loop;
    int set_vertex = f->QuelleFonction("setVertex");
    ASSERT_GE(set_vertex, 0);
    Fonction *annex = program->function_table[set_vertex];
    EXPECT_EQ(annex->nparams, 2);
    EXPECT_STREQ(annex->params[0].name, "n");  // row 523, not row 1408 ("nv")
    Fonction *max_y = program->function_table[f->QuelleFonction("getWorldMaxY")];
    EXPECT_EQ(max_y->nparams, 1);  // row 1302
    EXPECT_EQ(max_y->host_kind, 2);
    Fonction *plane = program->function_table[f->QuelleFonction("getAPlane")];
    EXPECT_EQ(plane->host_kind, 2);  // declared int, bound to a float host
    int annexes = 0;
    for (Fonction *g = f->first; g; g = g->next)
        if (g->host_kind != 0) annexes++;
    EXPECT_EQ(annexes, TRANSLATE_ROW_COUNT);
    // Every annex has the parameters its prototype lists (three have 16).
    int sixteen = 0;
    for (Fonction *g = f->first; g; g = g->next)
        if (g->host_kind != 0 && g->nparams == 16) sixteen++;
    EXPECT_EQ(sixteen, 3);

    program->Release();
    delete program;
    CleanDebug();
    *parameter1 = saved_p;
    *test_up = saved_up;
    *nurb = saved_nurb;
}
