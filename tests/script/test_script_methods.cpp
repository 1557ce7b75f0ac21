// The compiler's type questions (structure values, string variables) and
// the coding of method calls on matrix, vector and hash variables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/script_internal.h"
#include "script_test_util.h"

namespace {

const char kProgram[] =
    "{\n"
    "struct Body\n"
    "{\n"
    "vector pos;\n"
    "int id;\n"
    "float mass;\n"
    "}\n"
    "vector gv;\n"
    "matrix gm;\n"
    "struct Body bodies[4];\n"
    "struct Body one;\n"
    "int n;\n"
    "char *gs;\n"
    "char buf[8];\n"
    "int f(int a)\n"
    "{\n"
    "  return a;\n"
    "}\n"
    "void OPEN()\n"
    "{\n"
    "  vector v;\n"
    "  vector w;\n"
    "  matrix m;\n"
    "  char *ls;\n"
    "  int li;\n"
    "  float x;\n"
    "  hash h;\n"
    "}\n"
    "void LOOP()\n"
    "{\n"
    "}\n"
    "void CLOSE()\n"
    "{\n"
    "}\n"
    "}\n";

struct Methods : ::testing::Test {
    LoadedScript script{kProgram};
    Fonction *f = nullptr;
    void SetUp() override {
        for (auto &d : script.diagnostics) ADD_FAILURE() << d;
        ASSERT_TRUE(script.ok);
        f = script.program->open;
    }
    std::string Coded(const char *source) {
        char work[256];
        strcpy(work, source);
        return f->RecursCompileSymbolicExpression(work);
    }
};

TEST_F(Methods, StructureValues) {
    const struct {
        const char *text;
        bool structure;
    } cases[] = {
        {"v", true},
        {"gv", true},
        {"m", true},
        {"v.x", false},
        {"v+w", true},
        {"(v)", true},
        {"x*v", true},
        {"2*x", false},
        {"(x+1)*(n-2)", false},
        {"one", true},
        {"one.pos", true},
        {"one.id", false},
        {"one.pos.y", false},
        {"bodies[2].pos", true},
        {"bodies[n+1].mass", false},
        {"bodies[1]", true},
        {"NB", false},
        {"SCALE*v", true},
        {"f(2)", false},
        {"unknown", false},
        {"", false},
        {"gs", false},
        {"li", false},
    };
    for (auto &c : cases) EXPECT_EQ(f->TypeVariableStructure(c.text), c.structure) << c.text;
}

TEST_F(Methods, StringVariables) {
    EXPECT_TRUE(f->TypeVariableChar(Coded("ls").c_str()));
    EXPECT_TRUE(f->TypeVariableChar(Coded("buf").c_str()));
    EXPECT_FALSE(f->TypeVariableChar(Coded("x").c_str()));
    EXPECT_FALSE(f->TypeVariableChar(Coded("NB").c_str()));
    EXPECT_TRUE(f->TypeVariableChar2("ls"));
    EXPECT_TRUE(f->TypeVariableChar2("gs"));
    EXPECT_FALSE(f->TypeVariableChar2("li"));
    EXPECT_TRUE(f->TypeVariableChar2("buf"));
    EXPECT_FALSE(f->TypeVariableChar2("x"));
    EXPECT_FALSE(f->TypeVariableChar2("nothing"));
}

TEST_F(Methods, CodedMethodCalls) {
    const struct {
        const char *call;
        char letter;
        int code;
        const char *object;
        const char *args;
    } cases[] = {
        {"m.Rotation(1,2,3)", 'M', 129, "m", "1,2,3"},
        {"m.Id()", 'M', 128, "m", ""},
        {"gm.RotationDegrees(x,0,n)", 'M', 135, "gm", "x,0,n"},
        {"m.DirectionZ(1,0,0)", 'M', 134, "m", "1,0,0"},
        {"v.Init(x,2,3)", 'N', 129, "v", "x,2,3"},
        {"v.Zero()", 'N', 128, "v", ""},
        {"one.pos.Zero()", 'N', 128, "one.pos", ""},
        {"h.Blt(0,0,0,4,4,1,2)", 'H', 132, "h", "0,0,0,4,4,1,2"},
        {"h.Load(3)", 'H', 128, "h", "3"},
    };
    for (auto &c : cases) {
        char *coded = f->GetOOMethod(c.call);
        ASSERT_NE(coded, nullptr) << c.call;
        std::string got = coded;
        std::string object = Coded(c.object);
        char work[256];
        strcpy(work, c.args);
        std::string args = f->CompileParametres(-1, work);
        std::string want = std::string(1, c.letter) + (char)c.code + ":" + object + "(" + args + ")";
        EXPECT_EQ(got, want) << c.call;
    }
    const char *refused[] = {"m.Rotation (1,2,3)", "mRotation(1,2,3)", "v.Spin(1)", "v.Init", "Init(1,2,3)"};
    for (const char *r : refused) EXPECT_EQ(f->GetOOMethod(r), nullptr) << r;
}

TEST(ScriptMethodStatements, UnknownMethodIsReported) {
    LoadedScript script(
        "{\n"
        "vector v;\n"
        "void OPEN()\n"
        "{\n"
        "  v.Spin(1);\n"
        "}\n"
        "void LOOP()\n"
        "{\n"
        "}\n"
        "void CLOSE()\n"
        "{\n"
        "}\n"
        "}\n");
    EXPECT_TRUE(script.HasDiagnostic("unknown use of function..."));
}

}  // namespace
