// The compiler's type questions (structure values, string variables) and
// the coding of method calls on matrix, vector and hash variables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/maths.h"
#include "script/script_internal.h"
#include "script_test_util.h"

namespace {

// The tests check what the script compiler answers about an expression's type and how it codes
// object method calls, then what those calls do when they run. The Methods fixture loads this
// program for each test and puts the questions to the function held in program->open, so a name
// can be a local of OPEN or a global. The two ScriptMethodStatements tests load scripts of their
// own: one runs OPEN and compares the globals' storage with results from the C++ maths classes,
// the other expects a diagnostic.
const char kMethodsProgram[] =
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

// SetUp reports the load diagnostics before it asserts script.ok, so a failed load shows its
// messages. f stays null until then and points into the program that script holds.
struct Methods : ::testing::Test {
    LoadedScript script{kMethodsProgram};
    Fonction *f = nullptr;
    void SetUp() override {
        for (auto &d : script.diagnostics) ADD_FAILURE() << d;
        ASSERT_TRUE(script.ok);
        f = script.program->open;
    }
    // The compiler takes a writable buffer, so the text is copied first; source must fit in 256
    // bytes with its terminator.
    std::string Coded(const char *source) {
        char work[256];
        strcpy(work, source);
        return f->RecursCompileSymbolicExpression(work);
    }
};

TEST_F(Methods, StructureValues) {
    // The type of the whole expression counts, not that of its first name: one.pos is a structure,
    // one.pos.y is not. Unknown names and empty text answer false.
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
    // TypeVariableChar is given the coded form of a name, TypeVariableChar2 the name as written.
    // Both accept a char array such as buf as well as a char pointer.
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
    // The codes are numbered separately for each letter, so a code means nothing alone: 128 is Id
    // under 'M', Zero under 'N' and Load under 'H'.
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
        // The result is copied before f is called again, so the comparison does not depend on how
        // long the returned buffer keeps its text.
        std::string got = coded;
        std::string object = Coded(c.object);
        char work[256];
        strcpy(work, c.args);
        std::string args = f->CompileParametres(-1, work);
        // For m.Id() this builds 'M', the byte 128, a colon, the coded m and an empty pair of
        // parentheses.
        std::string want = std::string(1, c.letter) + (char)c.code + ":" + object + "(" + args + ")";
        EXPECT_EQ(got, want) << c.call;
    }
    // Each of these breaks one condition: a blank before the parenthesis, no dot, an unknown
    // method, no argument list, no object.
    const char *refused[] = {"m.Rotation (1,2,3)", "mRotation(1,2,3)", "v.Spin(1)", "v.Init", "Init(1,2,3)"};
    for (const char *r : refused) EXPECT_EQ(f->GetOOMethod(r), nullptr) << r;
}

TEST(ScriptMethodStatements, MatrixAndVectorMethodsRun) {
    LoadedScript script(
        "{\n"
        "struct Body\n"
        "{\n"
        "int id;\n"
        "vector pos;\n"
        "float mass;\n"
        "}\n"
        "matrix mr;\n"
        "matrix mt;\n"
        "matrix md;\n"
        "matrix mz;\n"
        "vector v;\n"
        "vector w;\n"
        "struct Body b;\n"
        "float a;\n"
        "int add(int x,int y)\n"
        "{\n"
        "  return x + y;\n"
        "}\n"
        "void OPEN()\n"
        "{\n"
        "  a = 0.5;\n"
        "  mr.Rotation(a,0.25,add(1,0)-2);\n"
        "  mt.Translation(1,2,3);\n"
        "  md.RotationDegrees(30,0,0);\n"
        "  mz.Scaling(2,2,2);\n"
        "  mz.DirectionZ(0,1,0);\n"
        "  v.Init(1,a*4,3);\n"
        "  w.Init(5,6,7);\n"
        "  w.Zero();\n"
        "  b.mass = 9;\n"
        "  b.pos.Init(4,5,6);\n"
        "}\n"
        "void LOOP()\n"
        "{\n"
        "}\n"
        "void CLOSE()\n"
        "{\n"
        "}\n"
        "}\n");
    for (auto &d : script.diagnostics) ADD_FAILURE() << d;
    ASSERT_TRUE(script.ok);
    script.Run(1);
    CMatrix want[4];
    for (CMatrix &m : want) m.Id();
    // The third argument is add(1,0)-2, thus 1-2 = -1, which also covers a script function called
    // inside a method's arguments.
    want[0].Rotation(0.5f, 0.25f, -1.0f);
    want[1].Translation(1, 2, 3);
    want[2].RotationDegre(30, 0, 0);
    CVector o, d;
    o.Init(0, 0, 0);
    d.Init(0, 1, 0);
    // The script scales mz before DirectionZ, yet the expected matrix holds no scaling: the
    // direction call has to replace the earlier content.
    want[3].Orientation_z(o, d);
    const char *names[4] = {"mr", "mt", "md", "mz"};
    for (int k = 0; k < 4; k++) {
        const float *fields = script.Global(names[k])->float_storage;
        // Script storage is the transpose of CMatrix: for r = 0 and c = 3, fields[12] is compared
        // with m[3].
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) EXPECT_FLOAT_EQ(fields[c * 4 + r], want[k].m[r * 4 + c]) << names[k];
    }
    const float *v = script.Global("v")->float_storage;
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 2.0f);
    EXPECT_EQ(v[2], 3.0f);
    const float *w = script.Global("w")->float_storage;
    EXPECT_EQ(w[0] + w[1] + w[2], 0.0f);
    // The member vector's three fields, and nothing around them.
    Variable *b = script.Global("b");
    // The cells follow the declaration: id in 0, pos in 1 to 3, mass in 4. As mass is set before
    // pos.Init, a write past the vector would destroy the 9.
    EXPECT_EQ(b->int_storage[0], 0);
    EXPECT_EQ(b->float_storage[1], 4.0f);
    EXPECT_EQ(b->float_storage[2], 5.0f);
    EXPECT_EQ(b->float_storage[3], 6.0f);
    EXPECT_EQ(b->float_storage[4], 9.0f);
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
    // CodedMethodCalls shows GetOOMethod giving null for this same call; here the refusal has to
    // reach the user as a message.
    EXPECT_TRUE(script.HasDiagnostic("unknown use of function..."));
}

}  // namespace
