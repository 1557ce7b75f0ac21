// Text evaluation of coded int and float expressions and of coded
// conditions, against a small program's variables, built-ins and
// functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/maths.h"
#include "script/script_diag.h"
#include "script/script_internal.h"
#include "script/script_strings.h"
#include "script_test_util.h"

namespace {

const char kTextEvalProgram[] =
    "{\n"
    "struct Pt\n"
    "{\n"
    "int a;\n"
    "float b;\n"
    "}\n"
    "int i;\n"
    "int arr[10];\n"
    "float x;\n"
    "float y;\n"
    "float w;\n"
    "struct Pt q;\n"
    "struct Pt pts[3];\n"
    "vector v;\n"
    "char s[32];\n"
    "int add(int a,int b)\n"
    "{\n"
    "  return a + b;\n"
    "}\n"
    "int take(char *t,int n,float r)\n"
    "{\n"
    "  return n;\n"
    "}\n"
    "float half(float a)\n"
    "{\n"
    "  return a / 2.0;\n"
    "}\n"
    "void OPEN()\n"
    "{\n"
    "  i = 2;\n"
    "  arr[5] = 55;\n"
    "  arr[3] = 33;\n"
    "  x = 1.5;\n"
    "  y = 1.9;\n"
    "  w = 0.9;\n"
    "  q.a = 4;\n"
    "  q.b = 2.5;\n"
    "  pts[2].a = 12;\n"
    "  v.y = 6.5;\n"
    "  strcpy(s,\"hello\");\n"
    "}\n"
    "void LOOP()\n"
    "{\n"
    "}\n"
    "void CLOSE()\n"
    "{\n"
    "}\n"
    "}\n";

struct TextEval : ::testing::Test {
    LoadedScript script{kTextEvalProgram};
    Fonction *f = nullptr;
    void SetUp() override {
        ASSERT_TRUE(script.ok);
        f = script.program->open;
        f->intExecute(nullptr, nullptr);
    }
    // Source text compiled to its coded form (a pool text).
    std::string Coded(const char *source) {
        char work[1024];
        strcpy(work, source);
        return f->RecursCompileSymbolicExpression(work);
    }
    bool Condition(const char *source) {
        char work[1024];
        strcpy(work, source);
        std::string coded = f->RecursCompileBooleanExpression(work);
        return f->EvalueBooleanExpression(coded.c_str());
    }
};

TEST_F(TextEval, IntArithmeticOfNumbers) {
    const struct {
        const char *coded;
        int value;
    } cases[] = {
        {"8/4/2", 4},   {"6/3/2", 6},    {"7*3/2", 7},   {"10-2-3", 5},  {"2*3+4", 10},
        {"(2+3)*4", 20}, {"2-(3-1)", 0}, {"10-(2-3)", 11}, {"-5", -5},    {"-2*3", -6},
        {"7#3", 1},     {"-7#3", -1},    {"7/0", 99999999}, {"2.5*2", 4}, {"5--3", 2},
        {"2*-3", -3},   {"((7))", 7},    {"", 0},        {"1-2+3", 2},   {"10-1-2-3+4", 8},
        {"2147483647+1", INT32_MIN},
    };
    for (auto &c : cases)
        EXPECT_EQ(f->IntRecursEvalueSymbolicExpression(c.coded, 0, (int)strlen(c.coded)), c.value) << c.coded;
    // A span inside a longer text, and a length past the text's end.
    EXPECT_EQ(f->IntRecursEvalueSymbolicExpression("99+2*3+99", 3, 3), 6);
    EXPECT_EQ(f->IntRecursEvalueSymbolicExpression("4*5", 0, 400), 20);
}

TEST_F(TextEval, FloatArithmeticOfNumbers) {
    EXPECT_FLOAT_EQ(f->FloatEvalueSymbolicExpression("2.5*2"), 5.0f);
    EXPECT_FLOAT_EQ(f->FloatEvalueSymbolicExpression("7#2"), 1.0f);
    EXPECT_FLOAT_EQ(f->FloatEvalueSymbolicExpression("7/2"), 3.5f);
    EXPECT_FLOAT_EQ(f->FloatEvalueSymbolicExpression("-0.25"), -0.25f);
    float inf = f->FloatEvalueSymbolicExpression("1/0");
    EXPECT_TRUE(std::isinf(inf) && inf > 0);
    // Long decimal literals keep their value.
    EXPECT_FLOAT_EQ(f->FloatEvalueSymbolicExpression("3.14159265358979"), 3.14159265f);
}

TEST_F(TextEval, MathCodes) {
    EXPECT_NEAR(f->FloatEvalueSymbolicExpression("R(0.7853982)"), 0.75f, 1e-4);
    EXPECT_NEAR(f->FloatEvalueSymbolicExpression("W(0.7853982)"), 0.708f, 1e-3);
    EXPECT_NEAR(f->FloatEvalueSymbolicExpression("R(1.5707964)"), 1.0f, 1e-5);
    EXPECT_NEAR(f->FloatEvalueSymbolicExpression("W(1.5707964)"), 1.0f, 1e-5);
    EXPECT_NEAR(f->FloatEvalueSymbolicExpression("W(4)"), -0.758f, 1e-3);
    EXPECT_NEAR(f->FloatEvalueSymbolicExpression("Y(16)"), 4.0f, 1e-4);
    EXPECT_FLOAT_EQ(f->FloatEvalueSymbolicExpression("Y(0)"), 0.0f);
    EXPECT_FLOAT_EQ(f->FloatEvalueSymbolicExpression("U(-2.5)"), 2.5f);
    EXPECT_FLOAT_EQ(f->FloatEvalueSymbolicExpression("r(1)"), sinf(1.0f));
    EXPECT_FLOAT_EQ(f->FloatEvalueSymbolicExpression("s(1)"), atanf(1.0f));
    EXPECT_EQ(f->IntEvalueSymbolicExpression("U(0-7)"), 7);
    // The int evaluator truncates a maths argument first: cos(0.9) is cos(0).
    EXPECT_EQ(f->iGetValue("cos(w)"), 1);
    EXPECT_NEAR(f->fGetValue("cos(w)"), cosfast(0.9f), 1e-6);
}

// A call of a name that is no function must be exactly one of the maths
// names: a name that only contains one ("cosine", "fastsqrt") is an unknown
// function, recorded with its name, and compiles to the empty text.
TEST_F(TextEval, MathsWordsInsideUnknownCallNames) {
    const char *const sources[] = {"fastsqrt(16)", "mycosq(0)", "xacos(1)", "cosine(0)",
                                   "atanx(1)",     "sinus(0)",  "absolute(2)"};
    for (const char *source : sources) {
        SCOPED_TRACE(source);
        CleanDebug();
        EXPECT_EQ(Coded(source), "");
        ASSERT_EQ(DebugCount(), 1);
        const std::string name(source, strchr(source, '(') - source);
        EXPECT_NE(std::string(DebugText(0)).find("unknown use of function..."), std::string::npos) << DebugText(0);
        EXPECT_NE(std::string(DebugText(0)).find(name), std::string::npos) << DebugText(0);
    }
    CleanDebug();
    // The exact names compile to their maths codes.
    EXPECT_EQ(Coded("sqrt(16)")[0], 'Y');
    EXPECT_EQ(Coded("acos(1)")[0], 'z');
    EXPECT_EQ(Coded("atan(1)")[0], 's');
    EXPECT_EQ(DebugCount(), 0);
}

TEST_F(TextEval, VariablesElementsMembersAndBuiltins) {
    const struct {
        const char *source;
        int int_value;
        float float_value;
    } cases[] = {
        {"i", 2, 2.0f},          {"arr[5]", 55, 55.0f},   {"arr[i+1]", 33, 33.0f}, {"arr[(i)+1]*2", 66, 66.0f},
        {"x", 1, 1.5f},          {"x*2", 2, 3.0f},        {"q.a", 4, 4.0f},        {"q.b", 2, 2.5f},
        {"pts[2].a", 12, 12.0f}, {"pts[i].a+1", 13, 13.0f}, {"v.y", 6, 6.5f},      {"s[1]", 'e', 101.0f},
        {"NB", 7, 7.0f},         {"SCALE", 2, 2.5f},      {"TAB[2]", 30, 30.0f},   {"NB*SCALE", 14, 17.5f},
    };
    for (auto &c : cases) {
        std::string coded = Coded(c.source);
        int n = (int)coded.size();
        EXPECT_EQ(f->IntRecursEvalueSymbolicExpression(coded.c_str(), 0, n), c.int_value) << c.source;
        EXPECT_FLOAT_EQ(f->FloatRecursEvalueSymbolicExpression(coded.c_str(), 0, n), c.float_value) << c.source;
    }
}

TEST_F(TextEval, CallsAndStringFunctions) {
    EXPECT_EQ(f->iGetValue("add(2,3)*2"), 10);
    EXPECT_FLOAT_EQ(f->fGetValue("half(x)"), 0.75f);
    // Every parameter is reset before a call: the missing one reads 0.
    EXPECT_EQ(f->iGetValue("add(4)"), 4);
    EXPECT_EQ(f->iGetValue("strlen(s)+1"), 6);
    EXPECT_EQ(f->iGetValue("strlen(\"abc,d\")"), 5);
}

// The parameters of a call met in a text, filled from the argument texts:
// a string from a coded global or a literal, the others evaluated, the
// missing ones cleared; after the call a string parameter goes back into
// the variable its argument names, never into a literal.
TEST_F(TextEval, ParametersFromArgumentTexts) {
    Fonction *take = nullptr;
    for (Fonction *g = script.program->first; g; g = g->next)
        if (g->name && strcmp(g->name, "take") == 0) take = g;
    ASSERT_NE(take, nullptr);
    ASSERT_EQ(take->params[0].kind, VAR_STRING);
    const std::string s = Coded("s");
    ASSERT_EQ(s.size(), 2u);
    ASSERT_EQ(s[0], 'G');
    struct Case {
        std::string args;
        const char *text;
        int n;
        float r;
        const char *after;  // s once the parameter holds "zz" and is copied back
    };
    const Case cases[] = {
        {s + "," + Coded("i+3") + "," + Coded("x*2.0"), "hello", 5, 3.0f, "zz"},
        {"\"abcd\",7", "abcd", 7, 0.0f, "hello"},
        {s, "hello", 0, 0.0f, "zz"},
        {"", "", 0, 0.0f, "hello"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        char *sv = f->CharPtr(s.c_str());
        strcpy(sv, "hello");
        take->params[1].int_value = 99;
        take->params[2].float_value = 99.0f;
        AffecteValeursParametresFonction(f, take, c.args.c_str());
        ASSERT_NE(take->params[0].string_value, nullptr);
        EXPECT_STREQ(take->params[0].string_value, c.text);
        EXPECT_NE(take->params[0].string_value, sv) << "a copy, not the variable's own text";
        EXPECT_EQ(take->params[1].int_value, c.n);
        EXPECT_FLOAT_EQ(take->params[2].float_value, c.r);
        strcpy(take->params[0].string_value, "zz");
        AffecteValeursParametresFonctionReturn(f, take, c.args.c_str());
        EXPECT_STREQ(f->CharPtr(s.c_str()), c.after);
        EXPECT_EQ(take->params[0].string_value, nullptr);
    }
}

TEST_F(TextEval, Conditions) {
    const struct {
        const char *source;
        bool value;
    } cases[] = {
        {"x<y", true},   {"x>=y", true},         {"x>y", false},         {"x==y", true},
        {"x!=y", false}, {"i<=2", true},         {"i==3||i==2", true},   {"i==2&&x>y", false},
        {"(i==2)", true}, {"arr[5]==55", true},  {"add(1,1)==i", true},  {"i>1&&i<3&&x<y", true},
    };
    for (auto &c : cases) EXPECT_EQ(Condition(c.source), c.value) << c.source;
}

TEST_F(TextEval, MallocSpansAndCodedVariables) {
    char *block = f->CharPtrEvalueSymbolicExpression("malloc(4*4)", 0, 11);
    ASSERT_NE(block, nullptr);
    for (int k = 0; k < 16; k++) EXPECT_EQ(block[k], 0);
    free(block);
    EXPECT_EQ(f->CharPtrEvalueSymbolicExpression("mallo", 0, 5), nullptr);
    EXPECT_EQ(f->CharPtrEvalueSymbolicExpression("free(3)", 0, 7), nullptr);

    std::string s = Coded("s");
    EXPECT_STREQ(f->CharPtr(s.c_str()), "hello");
    EXPECT_EQ(f->Translate(Coded("NB").c_str()), nullptr);
    char out[16];
    EXPECT_STREQ(strptr(out, "\"abc\""), "abc");
}

}  // namespace
