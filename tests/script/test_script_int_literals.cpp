// Int literals across the whole int range given with "=" to every kind of
// int place. The interpreter computes every assignment in single-precision
// float and stores it truncated, so an int place holds the literal's float
// truncated (16777217 holds 16777216, 2147483647 is out of range and holds
// -2147483648); only a declaration's initial value is read as an int.
// Generated code moves an int literal or cell into an int variable or an
// int array element as it is, but an int argument of a call, a value given
// to a built-in's element and a value given to a structure's int field pass
// through a float there too.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "script/codegen_compile.h"
#include "script/script_internal.h"
#include "script/script_types.h"
#include "tests/script/script_test_util.h"

namespace {

const int32_t kValues[] = {INT_MIN,   INT_MIN + 1, -2147483520, -123456789, -16777219, -16777217, -16777216,
                           -1,        0,           1,           16777215,   16777216,  16777217,  16777218,
                           16777219,  33554433,    123456789,   1073741825, 2147483520, 2147483583, INT_MAX - 1,
                           INT_MAX};

// Stores the literal V into every kind of int place, and reads the places
// back into globals where the reads themselves are exact.
std::string LiteralProgram(int32_t value) {
    const std::string v = std::to_string(value);
    return "{\n"
           "int direct;\nint viacell;\nint element;\nint cellindex;\nint sumindex;\nint field;\nint cellfield;\n"
           "int param;\nint builtin;\nint initialised;\nint spaced;\nint picked;\nint equal;\nint global = " + v + ";\n"
           "float rounded;\nchar bytes[4];\nint t[6];\n"
           "struct Pt\n{\nint a;\nfloat b;\n}\nstruct Pt pts[3];\n"
           "void take(int p)\n{\n  param = p;\n  t[5] = p;\n}\n"
           "void OPEN()\n{\n"
           "  int k;\n  int j;\n  int near=" + v + ";\n  int far = " + v + ";\n"
           "  j = 2;\n"
           "  direct = " + v + ";\n"
           "  k = " + v + ";\n  viacell = k;\n"
           "  t[1] = " + v + ";\n  element = t[1];\n"
           "  t[j] = " + v + ";\n  cellindex = t[j];\n"
           "  t[j + 1] = " + v + ";\n  sumindex = t[j + 1];\n"
           "  pts[1].a = " + v + ";\n  field = pts[1].a;\n"
           "  pts[j].a = k;\n  cellfield = pts[j].a;\n"
           "  take(" + v + ");\n"
           "  TAB[3] = " + v + ";\n  builtin = TAB[3];\n"
           "  initialised = near;\n  spaced = far;\n"
           "  switch (k)\n  {\n  case " + v + ":\n    picked = 1;\n    break;\n  }\n"
           "  if (k == " + v + ") equal = 1;\n"
           "  rounded = " + v + ";\n"
           "  bytes[1] = " + v + ";\n"
           "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
}

int NativeStatements(const Program *p) {
    int n = 0;
    for (const Fonction *f : {p->open, p->loop, p->close})
        for (int i = 0; f && i < f->nops; i++) {
            const int k = f->ops[i].kind;
            n += k == TYPE_OPGENERATED || k == TYPE_MERGED || k == TYPE_CONDITIONCODE || k == TYPE_ACTIONCODE ||
                 (k == TYPE_OPERATION && f->ops[i].code);
        }
    return n;
}

// The int an int place holds after a store through a float value.
int32_t ThroughFloat(int32_t v) { return ScriptFloatToInt((float)v); }

TEST(ScriptIntLiterals, EveryIntPlaceTakesALiteralThroughItsFormsStore) {
    int32_t *tab = TestTable()[3].int_value;  // the test table's built-in array TAB
    const int32_t kept = tab[3];
    static const char *const kInts[] = {"direct",   "viacell",     "element", "cellindex", "sumindex", "field",
                                        "cellfield", "param", "builtin", "global",  "initialised", "spaced"};
    for (bool native : {false, true}) {
        for (int32_t value : kValues) {
            const std::string what = std::string(native ? "generated code, " : "interpreter, ") + std::to_string(value);
            CodegenInstall(native);
            LoadedScript s(LiteralProgram(value));
            CodegenInstall(true);
            ASSERT_TRUE(s.ok) << what << (s.diagnostics.empty() ? "" : ": " + s.diagnostics[0]);
            if (native) EXPECT_GT(NativeStatements(s.program), 10) << what;
            else EXPECT_EQ(NativeStatements(s.program), 0) << what;
            s.Run(0);
            EXPECT_TRUE(s.diagnostics.empty()) << what << ": " << s.diagnostics[0];
            const int32_t rounded = ThroughFloat(value);
            for (const char *name : kInts) {
                const std::string place = name;
                const bool through_float =
                    native ? place == "param" || place == "builtin" || place == "field" || place == "cellfield"
                           : place != "global";
                EXPECT_EQ(s.Global(name)->int_value, through_float ? rounded : value) << what << ", " << name;
            }
            EXPECT_EQ(s.Global("t")->int_storage[5], rounded) << what << ", the parameter stored";
            EXPECT_EQ(tab[3], rounded) << what << ", a built-in's element";
            // The case and the quick comparison compare ints: k holds the
            // literal as its form stored it.
            const int same = native || rounded == value ? 1 : 0;
            EXPECT_EQ(s.Global("picked")->int_value, same) << what << ", case";
            EXPECT_EQ(s.Global("equal")->int_value, same) << what << ", ==";
            // A float place takes the int's nearest float; a byte the low
            // eight bits of what the form stores.
            EXPECT_EQ(s.Global("rounded")->float_value, (float)value) << what;
            EXPECT_EQ((unsigned char)s.Global("bytes")->string_value[1],
                      (unsigned char)(uint32_t)(native ? value : rounded))
                << what;
        }
    }
    tab[3] = kept;
}

}  // namespace
