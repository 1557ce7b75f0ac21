// Vector and matrix expressions: the trees an assignment builds, products
// checked against the core's matrices, text evaluation and stores by coded
// name, stores that must stay inside their variable, and element stores in
// native code.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "core/maths.h"
#include "script/codegen_compile.h"
#include "script/script_vecmat.h"
#include "tests/script/script_test_util.h"

namespace {

// Wraps the two pieces into a whole script whose LOOP and CLOSE are empty, so a test's effects
// come from OPEN alone. No separator is added after either piece, so each brings its own final
// newline.
std::string Program1(const std::string &globals, const std::string &open_body) {
    return "{\n" + globals + "void OPEN()\n{\n" + open_body + "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
}

// The n-th vector or matrix statement of OPEN.
OperationScaned *Generic(LoadedScript &s, int n) {
    Fonction *f = s.program->open;
    // The countdown stands last in the condition, so n drops only on operations that passed the
    // two tests before it; number assignments and other kinds are skipped without being counted.
    // The pointer returned goes into the operation array of the script's OPEN, so it is good only
    // while that script lives.
    for (int i = 0; i < f->nops; i++)
        if (f->ops[i].kind == TYPE_OPERATION && f->ops[i].generic && n-- == 0) return &f->ops[i];
    // Fewer than n + 1 such statements gives null.
    return nullptr;
}

TEST(VectorTrees, AssignmentsBuildTheirValueAndTargetNodes) {
    // The script is loaded but not run: the checks read the trees made while loading. The numbers
    // given to Generic below follow the order of the seven assignments, the declarations not
    // counting.
    LoadedScript s(Program1("struct Body\n{\nfloat id;\nvector p;\n}\n",
                            "  matrix m;\n  vector v;\n  vector w;\n  float f;\n  int i;\n  struct Body arr[4];\n"
                            "  vector vs[8];\n"
                            "  v = m*w;\n  f = v|w;\n  v = v^w;\n  v = -w;\n  v = w*2;\n  arr[i].p = v;\n"
                            "  vs[(i+1)*2] = w;\n"));
    ASSERT_TRUE(s.ok);
    // The message after << is built only when the check fails, which is why diagnostics[0] can be
    // named here although the list is empty on success.
    EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
    Fonction *f = s.program->open;
    OperationScaned *o = Generic(s, 0);  // v = m*w
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->tree->kind, GEN_PRODUCT);
    EXPECT_EQ(o->tree->operand1->kind, GEN_MATRIX);
    EXPECT_EQ(o->tree->operand2->kind, GEN_VECTOR);
    // The type is worked out from the tree, not stored with the statement: a matrix times a vector
    // is a vector, while the dot product further down gives a scalar.
    EXPECT_EQ(f->GenericNodeRecursEvalueSymbolicExpressionType(o->tree), SC_VECTOR);
    EXPECT_EQ(o->target_node->kind, GEN_TARGET_LOCAL_VECTOR);
    EXPECT_EQ(o->handler_index, 9);

    o = Generic(s, 1);  // f = v|w
    EXPECT_EQ(o->tree->kind, GEN_DOT);
    EXPECT_EQ(f->GenericNodeRecursEvalueSymbolicExpressionType(o->tree), SC_SCALAR);
    EXPECT_EQ(o->target_node->kind, GEN_TARGET_LOCAL_NUMBER);

    EXPECT_EQ(Generic(s, 2)->tree->kind, GEN_CROSS);

    o = Generic(s, 3);  // v = -w: a chain whose first operand is unset
    EXPECT_EQ(o->tree->kind, GEN_DIFFERENCE);
    // Unary minus keeps the shape of a two-sided difference. Its left operand is a real node of
    // kind NODE_UNSET and not a null pointer, which elsewhere stands for an operand that named
    // nothing.
    ASSERT_NE(o->tree->operand1, nullptr);
    EXPECT_EQ(o->tree->operand1->kind, NODE_UNSET);
    EXPECT_EQ(o->tree->operand2->kind, GEN_VECTOR);

    o = Generic(s, 4);  // v = w*2
    EXPECT_EQ(o->tree->operand1->kind, GEN_VECTOR);
    EXPECT_EQ(o->tree->operand2->kind, GEN_NUMBER);
    // The GEN_NUMBER node is a wrapper: the number's own tree hangs from its operand2, and it is
    // that inner tree the float evaluator takes.
    EXPECT_EQ(f->FloatNodeRecursEvalueSymbolicExpression(o->tree->operand2->operand2), 2.0f);

    o = Generic(s, 5);  // arr[i].p = v
    EXPECT_EQ(o->target_node->kind, GEN_TARGET_LOCAL_ELEMENT);
    ASSERT_NE(o->target_node->link, nullptr);
    EXPECT_EQ(o->target_node->member, 1) << "the word offset of p, not its member number";

    o = Generic(s, 6);  // vs[(i+1)*2] = w: the whole parenthesised index
    ASSERT_NE(o->target_node->link, nullptr);
    // OPEN has not run, so i is set by hand in its local slot. With i = 2 the index is (2+1)*2 =
    // 6; a link that held just the parenthesised part would give 3.
    f->locals[f->QuelleVariable("i")].int_value = 2;
    EXPECT_EQ(f->IntNodeRecursEvalueSymbolicExpression(o->target_node->link), 6);
}

TEST(VectorTrees, UnknownOperandsAreReportedAndStoreNothing) {
    // The broken assignment comes first and a good one follows, so that the run has to step over
    // the first. Had "w+" been taken as w, v would start with 4 and not keep its 1.
    LoadedScript s(Program1("vector v = {1,2,3};\nvector w = {4,5,6};\n", "  v = w+;\n  w = v*2;\n"));
    EXPECT_TRUE(s.HasDiagnostic("unknown operand or variable not defined..."));
    OperationScaned *o = Generic(s, 0);
    // A statement that failed to compile still has its operation in OPEN, so it counts as number 0
    // here; what it lacks is the target node.
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->target_node, nullptr);
    s.Run();
    Variable *v = s.Global("v"), *w = s.Global("w");
    EXPECT_EQ(v->float_storage[0], 1.0f);
    EXPECT_EQ(w->float_storage[2], 6.0f);
}

// Operands of a coded value that name nothing: the builder records the
// diagnostic with the whole coded text and leaves that sub-tree null; the
// rest of the tree stays.
TEST(VectorTrees, CodedOperandsThatNameNothingGiveANullSubTree) {
    LoadedScript s(Program1("", "  vector v;\n  vector w;\n"));
    ASSERT_TRUE(s.ok);
    Fonction *f = s.program->open;
    // The compiler of expressions takes a writable text, hence an array and not a literal.
    char work[64] = "w";
    // A coded local is two characters, the letter V and a byte holding the local's number plus
    // 128. The last row relies on this: 128 + 100 asks for local 100 where OPEN has two.
    const std::string w = f->RecursCompileSymbolicExpression(work);
    ASSERT_EQ(w.size(), 2u);
    ASSERT_EQ(w[0], 'V');
    const struct {
        const char *name;
        std::string operand;
    } rows[] = {
        {"an empty group", "()"},
        {"an unknown letter that is no number", "k"},
        {"a local letter without its number", "V"},
        {"a local number past the locals", std::string("V") + (char)(128 + 100)},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // Diagnostics are kept outside the script, so they are emptied before each row; otherwise
        // the count of exactly one would include those of the rows before.
        CleanDebug();
        // The bad operand stands on the right of a good one, so the row shows both that the sum
        // and its left side survive and that the right side alone is null.
        std::string text = w + "+" + r.operand;
        OpNode *tree = f->NodeGenericRecursEvalueSymbolicExpression(&text[0], 0, (int)text.size());
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->kind, GEN_SUM);
        ASSERT_NE(tree->operand1, nullptr);
        EXPECT_EQ(tree->operand1->kind, GEN_VECTOR);
        EXPECT_EQ(tree->operand2, nullptr);
        ASSERT_EQ(DebugCount(), 1);
        EXPECT_NE(strstr(DebugText(0), "unknown operand or variable not defined..."), nullptr) << DebugText(0);
        // A tree built by a direct call belongs to the caller, unlike those of the loaded
        // operations, and it is freed here with its null branch in place.
        FreeOpNode(tree);
    }
    CleanDebug();
}

// Script matrix storage holds aRC at word (C-1)*4 + R-1; CMatrix holds it
// at (R-1)*4 + C-1.
void ToScript(const CMatrix &m, float *s) {
    // The copy is a transposition and fills 16 floats. For a41, r = 3 and c = 0: it is read from
    // word 12 of the core's matrix and written to word 3 of the script's.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) s[c * 4 + r] = m.m[r * 4 + c];
}

// Random inputs are written straight into the script's globals, OPEN is run again in each round,
// and its results are compared with the same products made by the core's classes.
TEST(VectorValues, ProductsMatchTheCoreMatrices) {
    LoadedScript s(Program1("matrix A;\nmatrix B;\nmatrix C;\nvector v;\nvector r1;\nvector r2;\nvector r3;\n",
                            "  C = A*B;\n  r1 = v*A*B;\n  r2 = B*v;\n  r3 = (v*A)*B;\n"));
    ASSERT_TRUE(s.ok);
    // The fixed seed repeats the same sequence of inputs from run to run, so a failing round can
    // be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    for (int round = 0; round < 20; round++) {
        CMatrix a, b;
        for (int k = 0; k < 16; k++) a.m[k] = d(rng), b.m[k] = d(rng);
        // A fourth column (0, 0, 0, 1) makes the product an affine map.
        if (round % 2) a.m[3] = a.m[7] = a.m[11] = 0, a.m[15] = 1, b.m[3] = b.m[7] = b.m[11] = 0, b.m[15] = 1;
        CVector v = MakeVector(d(rng), d(rng), d(rng));
        ToScript(a, s.Global("A")->float_storage);
        ToScript(b, s.Global("B")->float_storage);
        float *sv = s.Global("v")->float_storage;
        sv[0] = v.x, sv[1] = v.y, sv[2] = v.z;
        s.Run();
        float want[16];
        ToScript(a * b, want);
        for (int k = 0; k < 16; k++) EXPECT_NEAR(s.Global("C")->float_storage[k], want[k], 1e-4) << round << " " << k;
        // The script's v*A*B is held against v times the finished product of A and B, and its B*v
        // against the core's v * b: the side on which the vector stands does not change the
        // result.
        CVector ab = v * (a * b), bv = v * b;
        const float *r1 = s.Global("r1")->float_storage, *r2 = s.Global("r2")->float_storage;
        EXPECT_NEAR(r1[0], ab.x, 1e-4);
        EXPECT_NEAR(r1[1], ab.y, 1e-4);
        EXPECT_NEAR(r1[2], ab.z, 1e-4);
        EXPECT_NEAR(r2[0], bv.x, 1e-4);
        EXPECT_NEAR(r2[1], bv.y, 1e-4);
        EXPECT_NEAR(r2[2], bv.z, 1e-4);
        // (v*A)*B passes through a vector of three floats, so a fourth component made by A is lost
        // before B is applied. With the fourth column (0, 0, 0, 1) that component stays 1 and both
        // groupings agree; for the unrestricted matrices of even rounds they need not, so r3 is
        // left unchecked there.
        if (round % 2) {
            // B applied to (A applied to v) is (A B) applied to v.
            const float *r3 = s.Global("r3")->float_storage;
            for (int k = 0; k < 3; k++) EXPECT_NEAR(r3[k], r1[k], 1e-4);
        }
    }
}

// The values of the operations on small inputs: a matrix applied to a
// vector from either side, unary minus, division by a number, dot and
// cross products, and a matrix stored into a member of a structure.
TEST(VectorValues, ValuesOfTheOperations) {
    // M is the identity with 10, 20, 30 in its fourth row, so v = (1, 2, 3) becomes (1+10, 2+20,
    // 3+30) from either side. The cells not assigned are relied on to be zero.
    LoadedScript s(Program1("struct Holder\n{\nint id;\nmatrix m;\n}\n"
                            "vector v = {1,2,3};\nvector ex = {1,0,0};\nvector ey = {0,1,0};\nmatrix M;\n"
                            "vector r1;\nvector r2;\nvector r3;\nvector r4;\nvector r5;\nfloat d;\n",
                            "  struct Holder h;\n  h.id = 7;\n  M.a11 = 1;\n  M.a22 = 1;\n  M.a33 = 1;\n  M.a44 = 1;\n"
                            "  M.a41 = 10;\n  M.a42 = 20;\n  M.a43 = 30;\n"
                            "  r1 = v*M;\n  r2 = M*v;\n  r3 = -v;\n  r4 = v/2;\n  d = ex|ey;\n  r5 = ex^ey;\n"
                            "  h.m = M;\n  d = d + h.id + h.m.a41;\n"));
    // A script can fail to load with no diagnostic recorded, so the message tests for an empty
    // list before it takes the first entry.
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    s.Run();
    EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
    const struct {
        const char *name;
        float x, y, z;
    } rows[] = {
        {"r1", 11, 22, 33}, {"r2", 11, 22, 33}, {"r3", -1, -2, -3}, {"r4", 0.5f, 1, 1.5f}, {"r5", 0, 0, 1},
    };
    for (const auto &r : rows) {
        // Exact comparison is fine for these rows: the inputs are small whole numbers and the
        // halves 0.5 and 1.5 have exact float values.
        const float *v = s.Global(r.name)->float_storage;
        EXPECT_EQ(v[0], r.x) << r.name;
        EXPECT_EQ(v[1], r.y) << r.name;
        EXPECT_EQ(v[2], r.z) << r.name;
    }
    // 0 (the dot product) + 7 (the id kept) + 10 (a41 of the stored matrix).
    EXPECT_EQ(s.Global("d")->float_value, 17.0f);
}

TEST(VectorValues, StoresStayInsideTheirPlace) {
    // A long product of matrices outruns the scratch pool; a matrix does not fit a
    // vector element; an index outside the array stores nothing; a float
    // target of a quotient of numbers gets the number.
    std::string product = "M";
    // Gives a chain of 101 factors. P itself is not compared; what counts is that the statements
    // after this one still run and store properly.
    for (int i = 0; i < 100; i++) product += "*M";
    LoadedScript s(Program1("vector a = {1,2,3};\nmatrix P;\nvector vs[2];\nmatrix M;\nfloat f;\nint i;\n",
                            "  P = " + product + ";\n  vs[1] = M*M;\n  i = 5;\n  vs[i] = a;\n  i = -1;\n"
                            "  vs[i] = a;\n  f = (a|a)/2;\n  vs[0] = a;\n"));
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    s.Run();
    const float *vs = s.Global("vs")->float_storage;
    // Assigned by the last statement of OPEN, so it also shows that the refused stores before it
    // did not end the run.
    EXPECT_EQ(vs[0], 1.0f);
    EXPECT_EQ(vs[3], 0.0f);
    EXPECT_EQ(vs[5], 0.0f);
    // a|a is 1+4+9 = 14, and half of it is 7. The value is a number although its operands are
    // vectors, and a store into a float variable sets its int_value as well.
    EXPECT_EQ(s.Global("f")->float_value, 7.0f);
    EXPECT_EQ(s.Global("f")->int_value, 7);
}

// Coded text of an expression compiled in OPEN.
std::string Coded(Fonction *f, const char *text) {
    // Gives the compiler a writable copy, so callers can pass literals. A text of 256 characters
    // or more would be cut short here.
    char copy[256];
    snprintf(copy, sizeof copy, "%s", text);
    return f->RecursCompileSymbolicExpression(copy);
}

TEST(VectorText, EvaluatesCodedSpans) {
    // OPEN is empty and is not run: a and b hold their declared values from loading, and M and
    // vs[2] are filled by hand below.
    LoadedScript s(Program1("vector a = {1,2,3};\nvector b = {4,5,6};\nvector vs[3];\nmatrix M;\n", ""));
    ASSERT_TRUE(s.ok);
    Fonction *f = s.program->open;
    float *m = s.Global("M")->float_storage;
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    m[3] = 10, m[7] = 20, m[11] = 30;  // a41, a42, a43
    // A vector takes three floats, so word 6 is the x of vs[2]; adding a then gives (9+1, 2, 3).
    s.Global("vs")->float_storage[6] = 9.0f;
    // x, y and z are the expected vector; for a scalar, x alone is used. The chain b-a-a+b checks
    // grouping from the left: 4-1-1+4 = 6, where grouping from the right would give 8.
    struct Case {
        const char *text;
        uint8_t type;
        float x, y, z;
    } cases[] = {
        {"a|b", SC_SCALAR, 32, 0, 0},        {"a^b", SC_VECTOR, -3, 6, -3},
        {"a*M", SC_VECTOR, 11, 22, 33},      {"M*a", SC_VECTOR, 11, 22, 33},
        {"b-a-a+b", SC_VECTOR, 6, 6, 6},     {"-a", SC_VECTOR, -1, -2, -3},
        {"(a+b)*2", SC_VECTOR, 10, 14, 18},  {"a*b.y", SC_VECTOR, 5, 10, 15},
        {"vs[2]+a", SC_VECTOR, 10, 2, 3},    {"a.z*4+1", SC_SCALAR, 13, 0, 0},
        {"a*sqrt(16)", SC_VECTOR, 4, 8, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string code = Coded(f, c.text);
        // This position is shared by evaluations, so it is set back to the start before each case
        // and no case depends on how much the earlier ones used.
        pos_temp_sc_generic = 0;
        ScGeneric g = f->GenericRecursEvalueSymbolicExpression(code.c_str(), 0, (int)code.size());
        ASSERT_EQ(g.type, c.type);
        // A scalar result is carried in value, a vector in data, so data is not read for a scalar.
        if (g.type == SC_SCALAR) {
            EXPECT_NEAR(g.value, c.x, 1e-5);
            continue;
        }
        EXPECT_NEAR(g.data[0], c.x, 1e-5);
        EXPECT_NEAR(g.data[1], c.y, 1e-5);
        EXPECT_NEAR(g.data[2], c.z, 1e-5);
    }
}

TEST(VectorText, StoresByCodedName) {
    // In Rec, n is word 0, g is word 1 and p is words 2 to 4. That makes five words per element,
    // so recs[2].g is word 2*5+1 = 11 and recs[2].p starts at word 12.
    LoadedScript s(Program1("struct Rec\n{\nint n;\nfloat g;\nvector p;\n}\nvector v = {1,2,3};\nvector vs[4];\n"
                            "int t[4];\nfloat fl[4];\nint k;\nfloat x;\nstruct Rec recs[3];\n",
                            "  char name[8];\n"));
    ASSERT_TRUE(s.ok);
    Fonction *f = s.program->open;
    f->intExecute(nullptr, nullptr);
    char code[64];
    // The members x, y, z of a vector, and of element 2 of a vector array,
    // as a vector method stores them.
    std::string v = Coded(f, "v"), e2 = Coded(f, "vs[2]");
    for (int m = 0; m < 3; m++) {
        // A member is coded as the name, a tilde and a byte of 128 plus the member's number: 0, 1,
        // 2 for x, y, z.
        snprintf(code, sizeof code, "%s~%c", v.c_str(), 128 + m);
        f->AffectationFloat(code, 0.0f);
        snprintf(code, sizeof code, "%s~%c", e2.c_str(), 128 + m);
        f->AffectationFloat(code, 7.5f + m);
    }
    const float *vv = s.Global("v")->float_storage, *vs = s.Global("vs")->float_storage;
    EXPECT_EQ(vv[0] + vv[1] + vv[2], 0.0f);
    // Words 5 and 9 are the neighbours of vs[2], which fills words 6 to 8 with 7.5, 8.5 and 9.5;
    // both must remain zero.
    EXPECT_EQ(vs[5], 0.0f);
    EXPECT_EQ(vs[6], 7.5f);
    EXPECT_EQ(vs[8], 9.5f);
    EXPECT_EQ(vs[9], 0.0f);

    struct Case {
        const char *place;
        float value;
    } stores[] = {{"name[1]", 321.7f}, {"t[2]", -2.9f}, {"fl[3]", 1.25f}, {"k", 9.99f},
                  {"x", -0.5f},        {"recs[1].n", 4.8f}, {"recs[2].g", 3.5f}, {"t[9]", 5.0f},
                  {"t[-1]", 5.0f},     {"NB", 12.6f}};
    // Fractions are cut towards zero in int places, so -2.9 is stored as -2 and 9.99 as 9. The
    // indices 9 and -1 lie outside t[4], and those two stores must change nothing.
    for (const Case &c : stores) f->AffectationFloat(Coded(f, c.place).c_str(), c.value);
    Variable *name = &f->locals[f->QuelleVariable("name")];
    EXPECT_EQ((unsigned char)name->string_value[1], 65) << "the low byte of 321";
    EXPECT_EQ(s.Global("t")->int_storage[2], -2);
    EXPECT_EQ(s.Global("fl")->float_storage[3], 1.25f);
    EXPECT_EQ(s.Global("k")->int_value, 9);
    EXPECT_EQ(s.Global("x")->float_value, -0.5f);
    const int32_t *recs = s.Global("recs")->int_storage;  // 5 words per element
    EXPECT_EQ(recs[5], 4);
    EXPECT_EQ(s.Global("recs")->float_storage[11], 3.5f);
    for (int k : {0, 1, 3}) EXPECT_EQ(s.Global("t")->int_storage[k], 0) << k;
    // NB lives in the test table, which outlasts this script. It is therefore put back to 7 right
    // after the check, the value other tests read from it.
    EXPECT_EQ(*TestTable()[1].int_value, 12);
    *TestTable()[1].int_value = 7;

    // Int stores keep the int; vector stores copy three floats.
    f->AffectationInt(Coded(f, "fl[0]").c_str(), 3);
    f->AffectationInt(Coded(f, "t[1]").c_str(), -7);
    // The int is converted to a float for a float element; its bits are not copied over.
    EXPECT_EQ(s.Global("fl")->float_storage[0], 3.0f);
    EXPECT_EQ(s.Global("t")->int_storage[1], -7);
    float data[3] = {4, 5, 6};
    f->AffectationVecteur(Coded(f, "recs[2].p").c_str(), ScOver(SC_VECTOR, data));
    f->AffectationVecteur(Coded(f, "vs").c_str(), ScOver(SC_VECTOR, data));
    f->AffectationVecteur(Coded(f, "x").c_str(), ScScalar(2.75f));
    EXPECT_EQ(s.Global("recs")->float_storage[12], 4.0f);
    EXPECT_EQ(s.Global("recs")->float_storage[14], 6.0f);
    // An array named without an index takes the vector in its first element.
    EXPECT_EQ(vs[2], 6.0f);
    EXPECT_EQ(s.Global("x")->float_value, 2.75f);
    // A scalar given to the vector store goes into a plain float as a number, and its int_value
    // receives the truncated 2.
    EXPECT_EQ(s.Global("x")->int_value, 2);
}

// Element stores compiled to native code: each statement is merged into
// the native run and stores what the interpreter stores.
TEST(NativeElementStores, ConvertIndexAndValueAsTheInterpreter) {
    // x = 2.7 serves as an index and selects element 2, and y = -2.9 goes into an int as -2. The
    // function bump changes bytes of its string parameter, and c1 reads the caller's name
    // afterwards, so those changes have to come back.
    const std::string text = Program1(
        "int t[6];\nfloat fa[6];\nint b;\nfloat x;\nfloat y;\nchar* out;\nint c1;\n"
        "void bump(char *s)\n{\n  s[1] += 2;\n  s[2] -= 1;\n}\n",
        "  char name[8];\n  b = 1;\n  x = 2.7;\n  y = -2.9;\n  t[x] = y;\n  t[b] = b;\n  t[b+2] = x;\n"
        "  fa[x] = b*2+y;\n  fa[b+3] = x*2;\n  t[x] += b;\n  fa[b] -= y;\n  name[0] = 97;\n  name[1] = 98;\n"
        "  name[2] = 99;\n  name[3] = 0;\n  bump(name);\n  c1 = name[1] * 1000 + name[2];\n");
    std::string results[2];
    for (int native = 0; native < 2; native++) {
        // The switch matters while a script is loaded, which is when its statements become native
        // or stay interpreted. It is turned off straight after loading, before the run, so that
        // scripts loaded later are not affected.
        CodegenInstall(native != 0);
        LoadedScript s(text);
        CodegenInstall(false);
        ASSERT_TRUE(s.ok);
        if (native) {
            Fonction *f = s.program->open;
            for (int i = 4; i < 11; i++) {
                int k = f->ops[i].kind;
                // A native statement either keeps an operation of its own or is absorbed into a
                // neighbouring run; both kinds count as compiled.
                EXPECT_TRUE(k == TYPE_OPGENERATED || k == TYPE_MERGED) << "statement " << i;
            }
            Fonction *bump = s.program->first;
            while (bump && strcmp(bump->name, "bump") != 0) bump = bump->next;
            ASSERT_NE(bump, nullptr);
            EXPECT_EQ(bump->ops[0].kind, TYPE_OPGENERATED) << "a parameter string byte uses the parameter twin";
        }
        s.Run();
        const int32_t *t = s.Global("t")->int_storage;
        const float *fa = s.Global("fa")->float_storage;
        EXPECT_EQ(t[2], -1) << "-2.9 truncated, plus 1";
        EXPECT_EQ(t[1], 1);
        EXPECT_EQ(t[3], 2);
        // fa[2] is 1*2 + (-2.9) = -0.9, fa[4] is 2.7*2 = 5.4, and fa[1] is 0 - (-2.9) = 2.9. A
        // tolerance is needed since these decimals have no exact float value.
        EXPECT_NEAR(fa[2], -0.9f, 1e-6);
        EXPECT_NEAR(fa[4], 5.4f, 1e-6);
        EXPECT_NEAR(fa[1], 2.9f, 1e-6);
        EXPECT_EQ(s.Global("c1")->int_value, 100 * 1000 + 98);
        // All six elements of both arrays go into the text, those no statement assigns included,
        // so a native store that landed in the wrong place shows up as a difference between the
        // passes. Floats are written with six decimals, which sets how closely the passes must
        // agree.
        for (int k = 0; k < 6; k++) results[native] += std::to_string(t[k]) + "/" + std::to_string(fa[k]) + " ";
    }
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace

namespace {

// Matrix methods build the core's matrices, stored member by member.
TEST(VectorMethods, MatrixMethodsMatchTheCoreBuilders) {
    LoadedScript s(Program1("matrix R[7];\nmatrix s;\nstruct Frame\n{\nint id;\nmatrix m;\n}\nstruct Frame fr[2];\n",
                            "  s.Id();\n  R[0].Rotation(0.3,-1.2,2);\n  R[1].Translation(1,2,3);\n"
                            "  R[2].Scaling(2,3,4);\n  R[3].DirectionX(1,2,3);\n  R[4].DirectionY(-1,0.5,2);\n"
                            "  R[5].DirectionZ(0.2,0.3,-4);\n  R[6].RotationDegrees(30,45,60);\n"
                            "  fr[1].m.Scaling(5,6,7);\n"));
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    float *r = s.Global("R")->float_storage;
    // Fills the seven matrices with a value no builder is expected to leave, so a method that
    // skips a cell, such as a zero of a translation, is caught.
    for (int k = 0; k < 16 * 7; k++) r[k] = -9.0f;
    s.Run();
    CMatrix want[7];
    for (CMatrix &m : want) m.Id();
    // The script's direction methods take a single vector while the core's orientation builders
    // take two; the zero vector stands in the first place.
    CVector o = MakeVector(0, 0, 0);
    want[0].Rotation(0.3f, -1.2f, 2.0f);
    want[1].Translation(1, 2, 3);
    want[2].Scaling(2, 3, 4);
    want[3].Orientation_x(o, MakeVector(1, 2, 3));
    want[4].Orientation_y(o, MakeVector(-1, 0.5f, 2));
    want[5].Orientation_z(o, MakeVector(0.2f, 0.3f, -4));
    want[6].RotationDegre(30, 45, 60);
    for (int i = 0; i < 7; i++) {
        float w[16];
        ToScript(want[i], w);
        for (int k = 0; k < 16; k++) EXPECT_NEAR(r[i * 16 + k], w[k], 1e-5) << "matrix " << i << " word " << k;
    }
    const float *id = s.Global("s")->float_storage;
    // Words 0, 5, 10 and 15 are the diagonal, the multiples of 5 below 16.
    for (int k = 0; k < 16; k++) EXPECT_EQ(id[k], k % 5 == 0 ? 1.0f : 0.0f);
    // A matrix member of a structure element takes the whole matrix.
    const float *fr = s.Global("fr")->float_storage;  // 17 words per element
    // Element 1 starts at word 17 with its id, so its matrix starts at word 18 and the diagonal
    // lies 0, 5, 10 and 15 words further on: the scales 5, 6, 7 and then 1.
    EXPECT_EQ(fr[17 + 1], 5.0f);
    EXPECT_EQ(fr[17 + 1 + 5], 6.0f);
    EXPECT_EQ(fr[17 + 1 + 10], 7.0f);
    EXPECT_EQ(fr[17 + 1 + 15], 1.0f);
    EXPECT_EQ(s.Global("fr")->int_storage[17], 0) << "the member before it is untouched";
}

}  // namespace
