// Local declarations read from a function body: initial values, array
// literals, lists, type words inside names, refusals and the parameter
// lists of function headers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/script_internal.h"
#include "script_test_util.h"

namespace {

std::string InOpen(const std::string &body) {
    return "{\nint g;\nvoid OPEN()\n{\n" + body + "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
}

Variable *LocalNamed(Fonction *f, const char *name, int nth = 0) {
    for (int i = 0; i < f->nvars; i++)
        if (f->locals[i].name && strcmp(f->locals[i].name, name) == 0 && nth-- == 0) return &f->locals[i];
    return nullptr;
}

int Assignments(Fonction *f) {
    int n = 0;
    for (int i = 0; i < f->nops; i++) n += f->ops[i].kind == TYPE_OPERATION || f->ops[i].kind == TYPE_OPGENERATED;
    return n;
}

// Each declaration alone in OPEN: the locals it makes, whether its
// initialiser became a statement, and the message it reports.
TEST(LocalDeclarations, EdgesOfTheDeclarationReader) {
    const struct Row {
        const char *body;
        int locals;         // locals made
        int statements;     // initialiser statements appended
        const char *message;  // a diagnostic to find, or null for none
    } rows[] = {
        {"int a=12;\n", 1, 0, nullptr},
        {"int a = 12;\n", 1, 1, nullptr},
        {"int a=-3;\n", 1, 1, nullptr},
        {"float a=2.5;\n", 1, 0, nullptr},
        {"int t[3] = {1,2,3};\n", 1, 0, nullptr},
        {"int t[3] = {1,2};\n", 1, 0, "number of data do not match definition..."},
        {"int t[2*3] = {1,2};\n", 1, 0, nullptr},
        {"int t[2][x];\n", 0, 0, "error defining array..."},
        {"int t[0];\n", 0, 0, "error defining array..."},
        {"int a; int b;\n", 1, 0, nullptr},
        {"int a, b, c;\n", 3, 0, nullptr},
        // A list is read from its first line: the names there, then the
        // missing ";" is reported.
        {"int a,\nb;\n", 1, 0, "missing semicolon..."},
        {"vector v = {1,2,3};\n", 1, 0, nullptr},
        {"vector paint ;\n", 2, 0, nullptr},  // "int " inside the name declares an int too
        {"int t[3 = {1,2,3};\n", 0, 0, "hooks missing ???"},  // the statement reader refuses it first
        {"int t[2]];\n", 1, 0, "missing or failed hooks..."},
        {"int a =;\n", 1, 0, "error in definition..."},
        {"int w[3] = {\n1,\n-2,\n3 };\n", 0, 0, "missing semi-colon or erronous array content definition"},
        {"int a;\nint a;\n", 1, 0, "redefinition of variable"},
        {"int g;\n", 0, 0, "redefinition of variable (conflict)"},
        {"hash h;\n", 1, 0, nullptr},
        {"char s[8];\n", 1, 0, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.body);
        LoadedScript s(InOpen(r.body));
        Fonction *open = s.program->open;
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->nvars, r.locals);
        EXPECT_EQ(Assignments(open), r.statements);
        if (r.message) {
            EXPECT_TRUE(s.HasDiagnostic(std::string("[") + r.message + "]"))
                << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
        } else {
            EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
        }
    }
}

TEST(LocalDeclarations, ValuesTheDeclarationsGive) {
    LoadedScript s(InOpen("int a=12;\nfloat f=2.5;\nint t[3] = {4,5,6};\nint p[2*3] = {7,8};\n"
                          "vector v = {1,-2,3.5};\nvector paint ;\nhash h;\nchar* s = \"ab\";\nchar b[8];\n"
                          "float q[2] = {0.5,1.5};\n"));
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
    Fonction *f = s.program->open;
    EXPECT_EQ(LocalNamed(f, "a")->initial_int, 12);
    EXPECT_FLOAT_EQ(LocalNamed(f, "f")->initial_float, 2.5f);
    Variable *t = LocalNamed(f, "t");
    ASSERT_EQ(t->kind, VAR_INT_ARRAY);
    EXPECT_EQ(t->size, 3);
    EXPECT_EQ(t->dim2, 1);
    ASSERT_NE(t->initial_data, nullptr);
    EXPECT_EQ(t->initial_bytes, 12);
    EXPECT_EQ(std::vector<int>(t->int_storage, t->int_storage + 3), (std::vector<int>{4, 5, 6}));
    Variable *p = LocalNamed(f, "p");
    EXPECT_EQ(p->size, 6);  // the product
    Variable *q = LocalNamed(f, "q");
    ASSERT_EQ(q->kind, VAR_FLOAT_ARRAY);
    EXPECT_EQ(std::vector<float>(q->float_storage, q->float_storage + 2), (std::vector<float>{0.5f, 1.5f}));
    Variable *v = LocalNamed(f, "v");
    ASSERT_EQ(v->kind, VAR_STRUCT);
    EXPECT_EQ(std::vector<float>(v->float_storage, v->float_storage + 3), (std::vector<float>{1, -2, 3.5f}));
    EXPECT_EQ(LocalNamed(f, "paint", 0)->kind, VAR_STRUCT);
    EXPECT_EQ(LocalNamed(f, "paint", 1)->kind, VAR_INT);
    EXPECT_EQ(LocalNamed(f, "h")->kind, VAR_HASH);
    EXPECT_EQ(LocalNamed(f, "h")->initial_int, -1);
    EXPECT_STREQ(LocalNamed(f, "s")->string_value, "ab");
    Variable *b = LocalNamed(f, "b");
    EXPECT_EQ(b->kind, VAR_STRING);
    EXPECT_NE(b->string_value, nullptr);
}

// An initialiser statement runs at its place, every time the function runs;
// an array literal is copied into the storage at each start.
TEST(LocalDeclarations, InitialisersRunAtEveryStart) {
    LoadedScript s("{\nint r1;\nint r2;\nint calls;\n"
                   "int count()\n{\nint k = 1;\nint t[2] = {3,4};\ncalls = calls + k + t[1];\nk = 100;\nt[1] = 50;\n"
                   "return k;\n}\n"
                   "void OPEN()\n{\nint x = -2;\nr1 = x;\ncount();\ncount();\nr2 = calls;\n}\n"
                   "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n");
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    s.Run();
    EXPECT_EQ(s.Global("r1")->int_value, -2);
    EXPECT_EQ(s.Global("r2")->int_value, 2 * (1 + 4));
}

// A declaration gathered over several lines ends the line of its ";": a
// statement written after it there is passed over, as after a one-line
// declaration.
TEST(LocalDeclarations, TextAfterAGatheredDeclarationIsPassedOver) {
    const struct {
        const char *body;
        const char *local;
    } rows[] = {
        {"int t[2] = {1,\n2}; g = 5;\n", "t"},
        {"char* s = \"a\"\n\"b\"; g = 5;\n", "s"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.body);
        LoadedScript s(InOpen(std::string(r.body) + "g = g + 1;\n"));
        ASSERT_TRUE(s.ok);
        EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
        ASSERT_NE(LocalNamed(s.program->open, r.local), nullptr);
        s.Run();
        EXPECT_EQ(s.Global("g")->int_value, 1);
    }
    // The gathered text loses its blanks after the "=" outside strings, so
    // quoted texts on indented lines join too.
    LoadedScript s(InOpen("int t[2] = {1,\n  2};\nchar* u = \"a\"\n\"b\";\nchar* w =\n  \"a b\"\n  \"c\";\n"));
    Fonction *f = s.program->open;
    EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
    EXPECT_EQ(std::vector<int>(LocalNamed(f, "t")->int_storage, LocalNamed(f, "t")->int_storage + 2),
              (std::vector<int>{1, 2}));
    EXPECT_STREQ(LocalNamed(f, "u")->string_value, "ab");
    EXPECT_STREQ(LocalNamed(f, "w")->string_value, "a bc");
}

TEST(LocalDeclarations, ParameterLists) {
    const struct {
        const char *header;
        int params;
        const char *message;
    } rows[] = {
        {"int f(int a,float b,char* c,vector d,matrix e)", 5, nullptr},
        {"int f(int a,char *c,char * d)", 3, nullptr},
        {"int f(int a,double b)", -1, "error defining function..."},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.header);
        LoadedScript s(std::string("{\n") + r.header + "\n{\nreturn 1;\n}\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n}\n"
                       "void CLOSE()\n{\n}\n}\n");
        if (r.message) {
            EXPECT_TRUE(s.HasDiagnostic(r.message));
            continue;
        }
        ASSERT_TRUE(s.ok);
        Fonction *fn = s.program->function_table[0];
        ASSERT_EQ(fn->nparams, r.params);
        const char *names[] = {"a", "b", "c", "d", "e"};
        for (int i = 0; i < r.params && r.params == 5; i++) EXPECT_STREQ(fn->params[i].name, names[i]);
    }
    LoadedScript s("{\nint f(int a,float b,char* c,vector d,matrix e)\n{\nint a;\nreturn 1;\n}\n"
                   "void OPEN()\n{\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n");
    Fonction *fn = s.program->function_table[0];
    const int kinds[] = {VAR_INT, VAR_FLOAT, VAR_STRING, VAR_STRUCT, VAR_STRUCT};
    for (int i = 0; i < 5; i++) EXPECT_EQ(fn->params[i].kind, kinds[i]) << i;
    EXPECT_EQ(fn->params[3].struct_type, 0);
    EXPECT_EQ(fn->params[3].size, 12);
    EXPECT_EQ(fn->params[4].struct_type, 1);
    EXPECT_EQ(fn->params[4].size, 64);
    EXPECT_EQ(fn->params[0].owns_storage, 0);
    EXPECT_EQ(fn->param_text_used, (int)strlen("abcde") + 5);
    // The parameters are read before the body: a local of a parameter's
    // name is declared without a report.
    EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
    EXPECT_EQ(fn->nvars, 1);
}

}  // namespace
