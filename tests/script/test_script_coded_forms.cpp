// The coded expression and coded condition forms that the compiler writes
// for script texts, byte by byte, and the trees built from them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/codegen_compile.h"
#include "script/script_diag.h"
#include "script/script_internal.h"
#include "script/script_strings.h"
#include "script_test_util.h"

namespace {

const char kCodedProgram[] =
    "{\n"
    "struct Three\n"
    "{\n"
    "int a;\n"
    "int b;\n"
    "float m;\n"
    "}\n"
    "struct Arm\n"
    "{\n"
    "int a;\n"
    "int m[4];\n"
    "}\n"
    "int n[4];\n"
    "int a;\n"
    "int b;\n"
    "int c;\n"
    "float x;\n"
    "char* s;\n"
    "struct Arm arms[3];\n"
    "struct Three gt;\n"
    "char buf[8];\n"
    "float fl[3];\n"
    "int f3(int p,int q,int r)\n"
    "{\n"
    "  return p;\n"
    "}\n"
    "void OPEN()\n"
    "{\n"
    "  int i;\n"
    "  struct Three t;\n"
    "}\n"
    "void LOOP()\n"
    "{\n"
    "}\n"
    "void CLOSE()\n"
    "{\n"
    "}\n"
    "}\n";

std::string CodedBytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list) out += (char)b;
    return out;
}

struct CodedForms : ::testing::Test {
    LoadedScript script{kCodedProgram};
    Fonction *f = nullptr;
    void SetUp() override {
        ASSERT_TRUE(script.ok) << (script.diagnostics.empty() ? "" : script.diagnostics[0]);
        f = script.program->open;
        // A local array of a global's name (the declaration reader refuses
        // one, so it is made here).
        f->NewVar1(rs_strdup("n"), VAR_INT_ARRAY, 4, 1);
        ASSERT_GE(f->QuelleVariable("n"), 0);
        CleanDebug();
    }
    std::string Coded(const char *source) {
        char work[1024];
        strcpy(work, source);
        return f->RecursCompileSymbolicExpression(work);
    }
    std::string Condition(const char *source) {
        char work[1024];
        strcpy(work, source);
        return f->RecursCompileBooleanExpression(work);
    }
    int Local(const char *name) { return f->QuelleVariable(name) + 128; }
    int Global(const char *name) { return f->QuelleVariableGlobale(name) + 128; }
    bool Reported(const char *message) {
        for (int i = 0; i < DebugCount(); i++)
            if (strstr(DebugText(i), message)) return true;
        return false;
    }
};

TEST_F(CodedForms, OperandsOperatorsAndParentheses) {
    const int a = Global("a"), b = Global("b"), c = Global("c"), x = Global("x");
    const int t = Local("t"), i = Local("i"), arms = Global("arms");
    const int ln = Local("n"), gn = Global("n");
    const struct {
        const char *source;
        std::string coded;
    } rows[] = {
        // Flat infix: the grouping is the tree builder's.
        {"a-b+c", CodedBytes({'G', a, '-', 'G', b, '+', 'G', c})},
        {"x%3", CodedBytes({'G', x, '#', '3'})},
        {"(a)", CodedBytes({'G', a})},
        {"(a+b)", CodedBytes({'(', 'G', a, '+', 'G', b, ')'})},
        {"(3)", "(3)"},
        {"-x", CodedBytes({'-', 'G', x})},
        // A local and a global of one name: the local, except in an element
        // access whose index holds an operator.
        {"n", CodedBytes({'V', ln})},
        {"n[i]", CodedBytes({'V', ln, ':', '(', 'V', i, ')'})},
        {"n[i+1]", CodedBytes({'G', gn, ':', '(', 'V', i, '+', '1', ')'})},
        // Members: m is member 2 of the local's type.
        {"t.m", CodedBytes({'V', t, '~', 130})},
        {"arms[1].m[2]", CodedBytes({'G', arms, ':', '(', '1', ')', '~', 129, ':', '(', '2', ')'})},
        {"sqrt(x)", CodedBytes({'Y', '(', 'G', x, ')'})},
    };
    for (const auto &r : rows) EXPECT_EQ(Coded(r.source), r.coded) << r.source;
    EXPECT_EQ(DebugCount(), 0) << DebugText(0);
}

TEST_F(CodedForms, DiagnosticsAndCallCodes) {
    // s.m where s is no array: the bracket group indexes a variable "s.m".
    EXPECT_EQ(Coded("t.m[2]"), "");
    EXPECT_TRUE(Reported("unknown operand or variable not defined..."));
    CleanDebug();
    // A call with a wrong argument count is reported and still coded.
    const int f3 = f->QuelleFonction("f3");
    ASSERT_EQ(f3, 0);
    EXPECT_EQ(Coded("f3(1,2)"), CodedBytes({'F', 128, 128, '(', '1', ',', '2', ')'}));
    EXPECT_TRUE(Reported("invalid call of function, invalid number of parameters..."));
    CleanDebug();
    EXPECT_EQ(Coded("nosuch(1)"), "");
    EXPECT_TRUE(Reported("unknown use of function..."));
    CleanDebug();
    // A string function marks the function as using one.
    f->uses_string_fn = 0;
    const std::string coded = Coded("strlen(s)");
    ASSERT_FALSE(coded.empty());
    EXPECT_EQ(coded[0], 'X');
    EXPECT_EQ(f->uses_string_fn, 1);
}

// Function 300 of the table (a built-in annex of the engine's table, after
// the script's own functions) is written with the bytes 130 and 174.
TEST(CodedFunctionNumbers, ProgramFunctionNumbersInTwoBytes) {
    Program *p = LoadWithTableAndLoop(kCodedProgram);
    ASSERT_NE(p, nullptr);
    Fonction *callee = p->function_table[300];
    ASSERT_NE(callee, nullptr);
    Fonction *f = p->open;
    ASSERT_EQ(f->QuelleFonction(callee->name), 300) << callee->name;
    std::string call = std::string(callee->name) + "(";
    for (int k = 0; k < callee->nparams; k++) call += k ? ",0" : "0";
    call += ")";
    char work[1024];
    strcpy(work, call.c_str());
    const std::string coded = f->RecursCompileSymbolicExpression(work);
    ASSERT_GE(coded.size(), 3u);
    EXPECT_EQ(coded[0], 'F');
    EXPECT_EQ((unsigned char)coded[1], 130);
    EXPECT_EQ((unsigned char)coded[2], 174);
    p->Release();
    delete p;
}

TEST_F(CodedForms, CharacterLiteralsBecomeNumbers) {
    const struct {
        const char *text, *want;
    } rows[] = {
        {"a='A';", "a=65;"},
        {"a='\\0';", "a=0;"},
        {"s=\"it's\";", "s=\"it's\";"},
        {"a='\xe9'+1;", "a=-23+1;"},
    };
    for (const auto &r : rows) {
        char text[64];
        strcpy(text, r.text);
        ConvertApostrophesToNumber(text);
        EXPECT_STREQ(text, r.want) << r.text;
    }
}

TEST_F(CodedForms, ConditionsAndTheirTrees) {
    const int a = Global("a"), b = Global("b"), x = Global("x");
    const struct {
        const char *source;
        std::string coded;
    } rows[] = {
        {"x", CodedBytes({'G', x, 'a', '0'})},
        {"a<=b", CodedBytes({'G', a, 'c', 'G', b})},
        {"a<-1", CodedBytes({'G', a, 'e', '-', '1'})},
        {"a==1;b", CodedBytes({'G', a, 'b', '1'})},
        {"(a==1)&&(b==2)", CodedBytes({'(', 'G', a, 'b', '1', ')', '&', '(', 'G', b, 'b', '2', ')'})},
    };
    for (const auto &r : rows) EXPECT_EQ(Condition(r.source), r.coded) << r.source;
    EXPECT_EQ(DebugCount(), 0) << DebugText(0);
    // a=<b is "<" with the unknown right operand "<b".
    Condition("a=<b");
    EXPECT_TRUE(Reported("unknown operand or variable not defined..."));

    struct TreeRow {
        const char *source;
        int root, first, second;
    } trees[] = {
        {"(a==1)&&(b==2)", NODE_AND, NODE_EQ, NODE_EQ},
        {"a==1||b==2&&c==3", NODE_OR, NODE_EQ, NODE_AND},
        {"a==1&&b==2||c==3", NODE_AND, NODE_EQ, NODE_OR},
    };
    for (const auto &r : trees) {
        std::string coded = Condition(r.source);
        std::string work = coded;
        OpNode *tree = f->NodeEvalueBooleanExpressionPosLen(&work[0], 0, (int)work.size());
        ASSERT_NE(tree, nullptr) << r.source;
        EXPECT_EQ(tree->kind, r.root) << r.source;
        ASSERT_TRUE(tree->operand1 && tree->operand2) << r.source;
        EXPECT_EQ(tree->operand1->kind, r.first) << r.source;
        EXPECT_EQ(tree->operand2->kind, r.second) << r.source;
        FreeOpNode(tree);
    }
}

// Trees of coded expressions: their shape, constants and folding, the
// leaves' kinds, and what preparation says about native code.
TEST_F(CodedForms, TreesOfCodedExpressions) {
    struct Prepared {
        OpNode *tree;
        int native_ok, target_mode, valid;
    };
    auto prepare = [&](const char *source) {
        std::string coded = Coded(source);
        OpNode *tree = f->NodeRecursEvalueSymbolicExpression(&coded[0], 0, (int)coded.size());
        f->native_ok = 1;
        f->target_mode = 1;
        f->OptimiseNodeRecursEvalueSymbolicExpression(0, tree);
        Prepared p{tree, f->native_ok, f->target_mode, 1};
        f->valid = 1;
        f->TestValidNodeRecursEvalueSymbolicExpression(0, tree);
        p.valid = f->valid;
        return p;
    };
    const struct {
        const char *source;
        int kind;
        float value;  // constants
        int native_ok, target_mode, valid;
    } rows[] = {
        {"1+2", NODE_FLOAT_CONST, 3, 1, 1, 1},
        {"7/2", NODE_FLOAT_CONST, 3.5f, 1, 1, 1},
        {"7%3", NODE_INT_CONST, 1, 1, 1, 1},
        {"2.5", NODE_FLOAT_CONST, 2.5f, 1, 1, 1},
        {"-3", NODE_INT_CONST, -3, 1, 1, 1},
        {".", NODE_FLOAT_CONST, 0, 1, 1, 1},
        {"5-3", NODE_SUB, 0, 1, 1, 1},
        {"n[i]", NODE_LOCAL_INT_ELEM, 0, 1, 3, 1},
        {"gt.m", NODE_GLOBAL_MEMBER_FLOAT, 0, 1, 1, 1},
        {"tan(x)", NODE_MATH, 0, 0, 1, 0},
        {"atan(x)", NODE_MATH, 0, 1, 0, 0},
        {"strlen(s)", NODE_STRING_FN, 0, 1, 0, 1},
        {"((((((a+1)+1)+1)+1)+1)+1)", NODE_ADD, 0, 0, 1, 1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.source);
        Prepared p = prepare(r.source);
        ASSERT_NE(p.tree, nullptr);
        EXPECT_EQ(p.tree->kind, r.kind);
        if (r.kind == NODE_FLOAT_CONST) {
            EXPECT_EQ(p.tree->float_ptr, &p.tree->fvalue);
            EXPECT_FLOAT_EQ(p.tree->fvalue, r.value);
        } else if (r.kind == NODE_INT_CONST) {
            EXPECT_EQ(p.tree->int_ptr, &p.tree->number);
            EXPECT_EQ(p.tree->number, (int)r.value);
        }
        EXPECT_EQ(p.native_ok, r.native_ok);
        EXPECT_EQ(p.target_mode, r.target_mode);
        EXPECT_EQ(p.valid, r.valid);
        FreeOpNode(p.tree);
    }
    // The one-argument preparation starts at depth 0: five levels below the
    // root keep native code, six do not.
    const struct {
        const char *source;
        int kind, native_ok;
    } roots[] = {
        {"1+2", NODE_FLOAT_CONST, 1},
        {"(((((a+1)+1)+1)+1)+1)", NODE_ADD, 1},
        {"((((((a+1)+1)+1)+1)+1)+1)", NODE_ADD, 0},
    };
    for (const auto &r : roots) {
        SCOPED_TRACE(r.source);
        std::string coded = Coded(r.source);
        OpNode *tree = f->NodeRecursEvalueSymbolicExpression(&coded[0], 0, (int)coded.size());
        ASSERT_NE(tree, nullptr);
        f->native_ok = 1;
        f->OptimiseNodeRecursEvalueSymbolicExpression(tree);
        EXPECT_EQ(tree->kind, r.kind);
        EXPECT_EQ(f->native_ok, r.native_ok);
        if (r.kind == NODE_FLOAT_CONST) {
            EXPECT_FLOAT_EQ(tree->fvalue, 3.0f);
        }
        FreeOpNode(tree);
    }
    // Shapes: a/b/c is a/(b/c), a/b*c is a/(b*c); a-b+c is a chain.
    Prepared div = prepare("a/b/c");
    ASSERT_EQ(div.tree->kind, NODE_DIV);
    EXPECT_EQ(div.tree->operand2->kind, NODE_DIV);
    FreeOpNode(div.tree);
    Prepared mul = prepare("a/b*c");
    ASSERT_EQ(mul.tree->kind, NODE_DIV);
    EXPECT_EQ(mul.tree->operand2->kind, NODE_MUL);
    FreeOpNode(mul.tree);
    Prepared chain = prepare("a-b+c");
    ASSERT_EQ(chain.tree->kind, NODE_SUB);
    ASSERT_NE(chain.tree->link, nullptr);
    EXPECT_EQ(chain.tree->link->kind, NODE_ADD);
    FreeOpNode(chain.tree);
    // Leaves: the element's index tree, the member's number and address.
    Prepared element = prepare("n[i]");
    ASSERT_NE(element.tree->link, nullptr);
    EXPECT_EQ(element.tree->link->kind, NODE_LOCAL_INT);
    FreeOpNode(element.tree);
    Prepared member = prepare("gt.m");
    EXPECT_EQ(member.tree->member, 2);
    Variable *gt = &f->globals[f->QuelleVariableGlobale("gt")];
    EXPECT_EQ(member.tree->float_ptr, gt->float_storage + 2);
    FreeOpNode(member.tree);
    EXPECT_EQ(DebugCount(), 0) << DebugText(0);
}

// Stores into places named by target trees: conversion to the place's
// type, adding, string bytes modulo 256, and a node that names no place.
TEST_F(CodedForms, StoresThroughTargetTrees) {
    auto target = [&](const char *source) {
        std::string coded = Coded(source);
        OpNode *tree = f->NodeRecursEvalueSymbolicExpression(&coded[0], 0, (int)coded.size());
        f->OptimiseNodeRecursEvalueSymbolicExpression(0, tree);
        return tree;
    };
    Variable *a = &f->globals[f->QuelleVariableGlobale("a")];
    Variable *buf = &f->globals[f->QuelleVariableGlobale("buf")];
    Variable *gt = &f->globals[f->QuelleVariableGlobale("gt")];
    Variable *n = &f->locals[f->QuelleVariable("n")];
    f->locals[f->QuelleVariable("i")].int_value = 1;
    struct Row {
        const char *target;
        int op;  // 0 float store, 1 int store, 2 float add, 3 the add of loop steps
        float value;
        int before;
        int32_t *cell;  // int cells; null: the float member of gt
        unsigned char *byte;
        int want;
    };
    const Row rows[] = {
        {"a", 2, 0.6f, 1, &a->int_value, nullptr, 1},
        {"a", 2, -0.6f, 1, &a->int_value, nullptr, 0},
        {"a", 3, 2.5f, 1, &a->int_value, nullptr, 3},
        {"n[i]", 0, -2.7f, 0, &n->int_storage[1], nullptr, -2},
        {"n[i]", 1, 9, 0, &n->int_storage[1], nullptr, 9},
        {"buf[i]", 0, 300, 0, nullptr, (unsigned char *)&buf->string_value[1], 44},
        {"buf[i]", 2, 200, 100, nullptr, (unsigned char *)&buf->string_value[1], 44},
        {"gt.a", 1, 7, 0, &gt->int_storage[0], nullptr, 7},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.target);
        OpNode *t = target(r.target);
        ASSERT_NE(t, nullptr);
        if (r.cell) *r.cell = r.before;
        if (r.byte) *r.byte = (unsigned char)r.before;
        switch (r.op) {
        case 0: f->AffectationFloatN2(r.value, t); break;
        case 1: f->AffectationIntN2((int)r.value, t); break;
        case 2: f->AffectationAddFloatN2(r.value, t); break;
        default: f->AffectationAddIntN2(r.value, t); break;
        }
        EXPECT_EQ(r.cell ? *r.cell : *r.byte, r.want);
        FreeOpNode(t);
    }
    // An int into a float member is converted.
    OpNode *m = target("gt.m");
    f->AffectationIntN2(7, m);
    EXPECT_EQ(gt->float_storage[2], 7.0f);
    FreeOpNode(m);
    // A call node names no place.
    std::string before((char *)gt->int_storage, 12);
    OpNode *call = target("f3(1,2,3)");
    ASSERT_EQ(call->kind, NODE_CALL);
    f->AffectationFloatN2(5, call);
    f->AffectationAddFloatN2(5, call);
    FreeOpNode(call);
    EXPECT_EQ(std::string((char *)gt->int_storage, 12), before);
}

// Stores into places named by a coded target text: locals, globals,
// elements when the third byte is set, built-in entries and string bytes;
// parameters name no place.
TEST_F(CodedForms, StoresThroughCodedNames) {
    Variable *a = &f->globals[f->QuelleVariableGlobale("a")];
    Variable *x = &f->globals[f->QuelleVariableGlobale("x")];
    Variable *fl = &f->globals[f->QuelleVariableGlobale("fl")];
    Variable *buf = &f->globals[f->QuelleVariableGlobale("buf")];
    Variable *n = &f->locals[f->QuelleVariable("n")];
    std::string two = Coded("2");
    OpNode *index = f->NodeRecursEvalueSymbolicExpression(&two[0], 0, 1);
    f->OptimiseNodeRecursEvalueSymbolicExpression(0, index);
    auto name = [](char letter, int number, bool element) {
        static char text[4];
        text[0] = letter;
        text[1] = (char)(number + 128);
        text[2] = element ? ':' : 0;
        text[3] = 0;
        return text;
    };
    const int ga = f->QuelleVariableGlobale("a"), gx = f->QuelleVariableGlobale("x");
    f->AffectationFloatN(name('G', ga, false), -2.7f, nullptr);
    EXPECT_EQ(a->int_value, -2);
    f->AffectationIntN(name('G', gx, false), 3, nullptr);
    EXPECT_EQ(x->float_value, 3.0f);
    f->AffectationFloatN(name('G', f->QuelleVariableGlobale("fl"), true), 1.5f, index);
    EXPECT_EQ(fl->float_storage[2], 1.5f);
    f->AffectationIntN(name('V', f->QuelleVariable("n"), true), 12, index);
    EXPECT_EQ(n->int_storage[2], 12);
    f->AffectationIntN(name('G', f->QuelleVariableGlobale("buf"), true), 321, index);
    EXPECT_EQ((unsigned char)buf->string_value[2], 321 % 256);
    // Built-in entries: NB (an int constant) and TAB[2] (an int array).
    char nb[3] = {'T', (char)f->QuelleTranslation("NB"), 0};
    const int old_nb = *TestTable()[f->QuelleTranslation("NB")].int_value;
    f->AffectationFloatN(nb, 9.9f, nullptr);
    EXPECT_EQ(*TestTable()[f->QuelleTranslation("NB")].int_value, 9);
    *TestTable()[f->QuelleTranslation("NB")].int_value = old_nb;
    char tab[4] = {'T', (char)f->QuelleTranslation("TAB"), ':', 0};
    int32_t *cells = TestTable()[f->QuelleTranslation("TAB")].int_value;
    const int old_tab = cells[2];
    f->AffectationIntN(tab, 77, index);
    EXPECT_EQ(cells[2], 77);
    cells[2] = old_tab;
    // A parameter names no place; an index outside the array stores nothing.
    f->AffectationIntN(name('P', 0, false), 5, nullptr);
    std::string far = Coded("99");
    OpNode *outside = f->NodeRecursEvalueSymbolicExpression(&far[0], 0, 2);
    f->OptimiseNodeRecursEvalueSymbolicExpression(0, outside);
    f->AffectationIntN(name('V', f->QuelleVariable("n"), true), 5, outside);
    FreeOpNode(outside);
    FreeOpNode(index);
    // The string pointer of a coded local or global.
    char text[] = "abc";
    Variable *sv = &f->globals[f->QuelleVariableGlobale("s")];
    char *old = sv->string_value;
    f->AffectationCharPtr(name('G', f->QuelleVariableGlobale("s"), false), text);
    EXPECT_EQ(sv->string_value, text);
    sv->string_value = old;
}

}  // namespace

namespace {

// A member array of a structure-array element, written and read back,
// interpreted and generated: each store lands in its own element's member.
TEST(ScriptMembers, MemberArraysOfStructureArrayElements) {
    const std::string text =
        "{\nstruct Arm\n{\nint a;\nint m[4];\n}\nstruct Arm arms[3];\nint r1;\nint r2;\nint r3;\nint r4;\n"
        "void OPEN()\n{\nint i;\ni = 1;\narms[1].a = 5;\narms[1].m[2] = 7;\narms[2].m[0] = 9;\n"
        "arms[i+1].m[3] = 11;\nr1 = arms[1].m[2];\nr2 = arms[1].a;\nr3 = arms[2].m[0] + arms[2].m[3];\n"
        "r4 = arms[0].a + arms[0].m[2] + arms[2].a;\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated" : "interpreted");
        CodegenInstall(native);
        LoadedScript s(text);
        CodegenInstall(true);
        ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
        s.Run();
        EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
        EXPECT_EQ(s.Global("r1")->int_value, 7);
        EXPECT_EQ(s.Global("r2")->int_value, 5);
        EXPECT_EQ(s.Global("r3")->int_value, 9 + 11);
        EXPECT_EQ(s.Global("r4")->int_value, 0);
        const int32_t *arms = s.Global("arms")->int_storage;
        EXPECT_EQ(arms[5 + 1 + 2], 7);  // element 1, member m, index 2 (5 words each)
    }
}

}  // namespace
