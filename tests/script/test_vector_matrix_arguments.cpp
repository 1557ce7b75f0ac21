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

// Runs a row's script in one mode, its LOOP `loops` times, and checks its
// values; gives them, and the "Parameters do not match" diagnostics of its
// reading and runs.
std::vector<float> RunStorageRow(const std::string &text, const std::vector<StorageCheck> &checks, bool native,
                                 int loops, std::vector<std::string> *mismatches) {
    std::vector<float> got;
    const bool was_native = script_native_code_enabled;
    script_native_code_enabled = native;
    CleanDebug();
    Program *program = new Program();
    EXPECT_TRUE(ScriptLoadText(program, text.c_str(), Translate, Class));
    for (int i = 0; i < loops && program->loop; i++) program->loop->intExecute(nullptr, nullptr);
    for (int i = 0; i < DebugCount(); i++)
        if (strstr(DebugText(i), "Parameters do not match")) mismatches->push_back(DebugText(i));
    for (const StorageCheck &check : checks) {
        got.push_back(StorageValue(program, check.global, check.at));
        EXPECT_EQ(got.back(), check.expected) << check.global << "[" << check.at << "]";
    }
    program->Release();
    delete program;
    script_native_code_enabled = was_native;
    CleanDebug();
    return got;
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
            std::vector<std::string> mismatches;
            results.push_back(RunStorageRow(std::string(kStorageHead) + row.calls + kStorageTail, row.checks, native,
                                            1, &mismatches));
        }
        EXPECT_EQ(results[0], results[1]) << row.what << ": both modes agree";
    }
    CleanDebug();
}

// Every row's globals for element and field arguments: a float array c of
// 16, an array of two vectors vs, a structure of four floats s and an
// index k of 0, given markers before each row; value slot 1001 holds
// (11, 12, 13). An index that is a number is checked when the call is
// compiled, any other when it runs.
const char kElementHead[] =
    "{\n"
    "struct Four\n{\nfloat a;\nfloat b;\nfloat c;\nfloat d;\n}\n"
    "float c[16];\nvector vs[2];\nstruct Four s[1];\nint k;\nint r[2];\nvector v;\n"
    "void PutX(vector q)\n{\n  secondarySceneGetVector(1001, q.x);\n}\n"
    "void PutY(vector q)\n{\n  secondarySceneGetVector(1001, q.y);\n}\n"
    "void OPEN()\n{\n}\n"
    "void LOOP()\n"
    "{\n"
    "  c[12] = 7;\n  c[13] = 7;\n  c[14] = 7;\n  c[15] = 7;\n  vs[1].x = 31;\n  vs[1].y = 32;\n  vs[1].z = 33;\n"
    "  s[0].a = 41;\n  s[0].b = 42;\n  s[0].c = 43;\n  s[0].d = 44;\n  k = 0;\n"
    "  v.x = 11;\n  v.y = 12;\n  v.z = 13;\n  secondarySceneSetVector(1001, v);\n"
    "  AstarClearPoints();\n  AstarClearLinks();\n  AstarRegisterPoint(1.0,2.0,3.0);\n";
const char kElementTail[] =
    "  v.x = 0;\n  v.y = 0;\n  v.z = 0;\n  secondarySceneSetVector(1001, v);\n  AstarClearPoints();\n"
    "}\nvoid CLOSE()\n{\n}\n}\n";

struct ElementRow {
    const char *calls;
    std::vector<StorageCheck> checks;
    const char *detail;  // the one "Parameters do not match" the row gives; null for none
    const char *what;
    const char *function = "LOOP";  // the function the diagnostic names
};

// An element or field argument that leaves fewer words than the parameter
// takes refuses the call with "Parameters do not match" naming it, once for
// the call however often it runs; one that leaves enough is used.
TEST(BuiltinStorageArguments, ElementOrFieldTooShortIsReported) {
    const ElementRow rows[] = {
        {"  secondarySceneGetVector(1001, c[14]);\n", {{"c", 13, 7}, {"c", 14, 7}, {"c", 15, 7}},
         "c[14] must be a -vector- not 2 words", "a vector into the last two floats"},
        {"  secondarySceneGetVector(1001, c[k+14]);\n", {{"c", 14, 7}, {"c", 15, 7}},
         "c[14] must be a -vector- not 2 words", "an index known when the call runs"},
        {"  secondarySceneGetVector(1001, c[16]);\n", {{"c", 15, 7}}, "c[16] must be a -vector- not 0 words",
         "an element past the array"},
        {"  secondarySceneGetVector(1001, c[13]);\n", {{"c", 12, 7}, {"c", 13, 11}, {"c", 15, 13}}, nullptr,
         "a vector into the last three floats"},
        {"  secondarySceneGetVector(1001, c[k+13]);\n", {{"c", 13, 11}, {"c", 15, 13}}, nullptr,
         "the last three floats by an index known when the call runs"},
        {"  secondarySceneGetMatrix(1001, vs[k+1]);\n", {{"vs", 3, 31}, {"vs", 5, 33}},
         "vs[1] must be a -matrix- not 3 words", "a matrix into the last vector by an index known when it runs"},
        {"  secondarySceneGetVector(1001, vs[1].y);\n", {{"vs", 4, 32}, {"vs", 5, 33}},
         "vs[1].y must be a -vector- not 2 words", "a vector into a vector's last two fields"},
        {"  secondarySceneGetVector(1001, s[0].c);\n", {{"s", 2, 43}, {"s", 3, 44}},
         "s[0].c must be a -vector- not 2 words", "a vector into a structure's last two fields"},
        {"  secondarySceneGetVector(1001, s[k].c);\n", {{"s", 2, 43}, {"s", 3, 44}},
         "s[0].c must be a -vector- not 2 words", "a field of an element known when the call runs"},
        {"  secondarySceneGetVector(1001, s[0].b);\n", {{"s", 0, 41}, {"s", 1, 11}, {"s", 3, 13}}, nullptr,
         "a vector into a structure's last three fields"},
        {"  r[0] = AstarGetPoint(0, c[k+14]);\n", {{"c", 14, 7}, {"c", 15, 7}}, "c[14] must be a -vector- not 2 words",
         "a path point into the last two floats, called in an expression"},
        {"  float la[4];\n  la[3] = 5;\n  secondarySceneGetVector(1001, la[2]);\n  r[1] = la[3];\n", {{"r", 1, 5}},
         "la[2] must be a -vector- not 2 words", "a vector into a local array's last two floats"},
        {"  PutY(vs[1]);\n", {{"vs", 3, 31}, {"vs", 5, 33}}, "q.y must be a -vector- not 2 words",
         "a parameter's last two fields, known when the call runs", "PutY"},
        {"  PutX(vs[1]);\n", {{"vs", 3, 11}, {"vs", 5, 13}}, nullptr, "a parameter's three fields"},
        {"  r[0] = AstarGetPoint(0, c[13]);\n", {{"c", 13, 1}, {"c", 15, 3}}, nullptr,
         "a path point into the last three floats"},
        {"  secondarySceneGetVector(1001, c[4294967297]);\n", {{"c", 1, 11}, {"c", 3, 13}, {"c", 15, 7}}, nullptr,
         "an index past the int range, read when compiled as the call's run reads it"},
    };
    const int kLoops = 3;
    for (const ElementRow &row : rows) {
        std::vector<std::vector<float>> results;
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (native ? ", generated code" : ", interpreted"));
            std::vector<std::string> mismatches;
            results.push_back(RunStorageRow(std::string(kElementHead) + row.calls + kElementTail, row.checks, native,
                                            kLoops, &mismatches));
            if (row.detail) {
                EXPECT_EQ(mismatches.size(), 1u) << "reported once for the call";
                for (const std::string &m : mismatches) {
                    EXPECT_NE(m.find(std::string("\"") + row.detail + "\""), std::string::npos) << m;
                    EXPECT_NE(m.find(std::string("In function ") + row.function + ","), std::string::npos) << m;
                }
            } else {
                EXPECT_TRUE(mismatches.empty()) << mismatches[0];
            }
        }
        EXPECT_EQ(results[0], results[1]) << row.what << ": both modes agree";
    }
    CleanDebug();
}

}  // namespace
