// Built-in vector and matrix arguments that name script storage: the
// storage must hold what the parameter takes (3 floats for a vector, 16 for
// a matrix). A float or int array long enough is used as the value; a
// shorter one, a plain variable, an element or field too near the end of
// its storage refuses the call, which then reads and writes nothing. Each
// row runs interpreted and with generated code, with the same results
// (under the sanitizer build a read or write past an array stops the test).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builtins/translate.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_native.h"
#include "script/script_types.h"
#include "tests/script/script_test_util.h"

namespace {

// Every row's globals: one- and two-float arrays a and b, a long float array
// c, a one-int array n, vectors v and w, an array of two vectors vs, a
// matrix m and results r. v holds (4, 5, 6) and value slot 1001 (11, 12, 13)
// before each row; a, b, c, n and w hold markers.
const char kStorageHead[] =
    "{\n"
    "float a[1];\nfloat b[2];\nfloat c[16];\nint n[1];\n"
    "vector v;\nvector w;\nvector vs[2];\nmatrix m;\nmatrix zero;\nint r[4];\n"
    "void OPEN()\n{\n}\n"
    "void LOOP()\n"
    "{\n"
    "  a[0] = 1;\n  b[0] = 2;\n  b[1] = 3;\n  c[0] = 7;\n  c[15] = 7;\n  n[0] = 9;\n"
    "  w.x = 21;\n  w.y = 22;\n  w.z = 23;\n  vs[1].x = 31;\n"
    "  v.x = 11;\n  v.y = 12;\n  v.z = 13;\n  secondarySceneSetVector(1001, v);\n"
    "  v.x = 4;\n  v.y = 5;\n  v.z = 6;\n"
    "  AstarClearPoints();\n  AstarClearLinks();\n  AstarRegisterPoint(1.0,2.0,3.0);\n";
// The value slots are the process's: the row's are emptied again.
const char kStorageTail[] =
    "  v.x = 0;\n  v.y = 0;\n  v.z = 0;\n  secondarySceneSetVector(1001, v);\n  secondarySceneSetVector(1002, v);\n"
    "  secondarySceneSetMatrix(1003, zero);\n  AstarClearPoints();\n"
    "}\nvoid CLOSE()\n{\n}\n}\n";

struct StorageCheck {
    const char *global;
    int at;
    float expected;
};

struct StorageRow {
    const char *calls;
    std::vector<StorageCheck> checks;
    const char *what;
};

// The value of element `at` of a global (its float, int or structure word).
float StorageValue(Program *p, const char *name, int at) {
    Variable *v = ProgramGlobal(p, name);
    if (!v) return -999.0f;
    if (v->kind == VAR_INT_ARRAY) return v->int_storage ? (float)v->int_storage[at] : -999.0f;
    if (v->kind == VAR_INT) return (float)v->int_value;
    return v->float_storage ? v->float_storage[at] : -999.0f;
}

TEST(BuiltinStorageArguments, StorageMustHoldTheValue) {
    const StorageRow rows[] = {
        {"  secondarySceneGetVector(1001, a);\n", {{"a", 0, 1}}, "a vector into a one-float array writes nothing"},
        {"  secondarySceneGetMatrix(1001, b);\n", {{"b", 0, 2}, {"b", 1, 3}}, "a matrix into a two-float array"},
        {"  secondarySceneGetVector(1001, n);\n", {{"n", 0, 9}}, "a vector into a one-int array"},
        {"  secondarySceneGetVector(1001, c);\n", {{"c", 0, 11}, {"c", 2, 13}, {"c", 15, 7}},
         "a float array long enough takes the vector"},
        {"  secondarySceneSetVector(1001, a);\n  secondarySceneGetVector(1001, w);\n", {{"w", 0, 11}, {"w", 2, 13}},
         "a one-float array given as the value leaves the slot"},
        {"  secondarySceneSetVector(1002, v);\n  secondarySceneSetVector(1002, b);\n"
         "  secondarySceneGetVector(1002, w);\n",
         {{"w", 0, 4}, {"w", 2, 6}}, "a call refused after one that bound a vector does not use it"},
        {"  secondarySceneGetMatrix(1001, vs[1]);\n", {{"vs", 3, 31}}, "a matrix into the last element of two vectors"},
        {"  secondarySceneGetVector(1001, vs[1]);\n", {{"vs", 3, 11}, {"vs", 5, 13}}, "a vector into an element"},
        {"  secondarySceneSetMatrix(1003, c);\n  secondarySceneGetMatrix(1003, m);\n", {{"m", 0, 7}, {"m", 15, 7}},
         "a float array of 16 gives a matrix"},
        {"  secondarySceneGetVector(1001, m);\n", {{"m", 0, 11}, {"m", 2, 13}}, "a matrix takes a vector's words"},
        {"  r[0] = AstarGetPoint(0, a);\n", {{"a", 0, 1}}, "a path point into a one-float array"},
        {"  r[0] = AstarRegisterPointV(a);\n  r[1] = AstarNbPoints();\n", {{"r", 1, 1}},
         "a one-float array registers no point"},
        {"  r[0] = AstarGetPoint(0, c);\n  r[1] = AstarRegisterPointV(c);\n  r[2] = AstarNbPoints();\n",
         {{"c", 0, 1}, {"c", 1, 2}, {"c", 2, 3}, {"r", 2, 2}}, "path points through a float array long enough"},
        {"  r[0] = AstarClosest(b);\n  r[1] = AstarSolve(a, v);\n", {{"a", 0, 1}, {"b", 0, 2}},
         "a search from a short array reads nothing"},
    };
    for (const StorageRow &row : rows) {
        std::vector<std::vector<float>> results;
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (native ? ", generated code" : ", interpreted"));
            script_native_code_enabled = native;
            CleanDebug();
            Program *program = new Program();
            const std::string text = std::string(kStorageHead) + row.calls + kStorageTail;
            ASSERT_TRUE(ScriptLoadText(program, text.c_str(), Translate, Class));
            CleanDebug();
            if (program->loop) program->loop->intExecute(nullptr, nullptr);
            std::vector<float> got;
            for (const StorageCheck &check : row.checks) {
                got.push_back(StorageValue(program, check.global, check.at));
                EXPECT_EQ(got.back(), check.expected) << check.global << "[" << check.at << "]";
            }
            results.push_back(got);
            program->Release();
            delete program;
            script_native_code_enabled = false;
        }
        EXPECT_EQ(results[0], results[1]) << row.what << ": both modes agree";
    }
    CleanDebug();
}

}  // namespace
