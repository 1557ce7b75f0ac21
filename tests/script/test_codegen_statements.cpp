// Statement kinds, runs of native statements, pieces and the region of
// compiled functions; and the limits under which a statement falls back to
// the interpreter.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "script/codegen_gen.h"
#include "script/codegen_region.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"

namespace {

int HostOne(Variable *p) { return p[0].int_value + 1; }

TranslationVars *Table() {
    static int zero = 0;
    static TranslationVars table[] = {
        {TRANSLATION_INT, "", &zero, nullptr, nullptr, nullptr},
        {TRANSLATION_END, nullptr, nullptr, nullptr, nullptr, nullptr},
        {TRANSLATION_FUNCTION, "int hostone(int a)", nullptr, nullptr, HostOne, nullptr},
        {TRANSLATION_END, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    return table;
}

struct Compiled {
    Program *p = new Program();
    explicit Compiled(const std::string &open_body) {
        std::string text = "{\nint g;\nint h;\nfloat fg;\nvoid OPEN()\n{\n  int a;\n  int b;\n  int t[8];\n  float x;\n  " +
                           open_body + "\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
        CleanDebug();
        CodegenInstall(true);
        ScriptLoadText(p, text.c_str(), Table(), nullptr);
        CodegenInstall(false);
    }
    ~Compiled() {
        p->Release();
        delete p;
        CleanDebug();
    }
    Fonction *F() { return p->open; }
    // Kinds of the statements from `first`, as their numbers.
    std::string Kinds() {
        std::string s;
        for (int i = 0; i < F()->nops; i++) s += std::to_string(F()->ops[i].kind) + " ";
        return s;
    }
};

TEST(CodegenStatements, ConsecutiveNativeStatementsShareOnePiece) {
    Compiled c("a = 3;\n  b = a + 4;\n  g = a * b;\n  hostone(a);\n  hostone(b);\n  if (a < b) h = 1;\n  h = h + 1;");
    Fonction *f = c.F();
    ASSERT_GE(f->nops, 9);
    EXPECT_EQ(f->ops[0].kind, TYPE_OPGENERATED);
    for (int i = 1; i < 5; i++) EXPECT_EQ(f->ops[i].kind, TYPE_MERGED) << i;
    EXPECT_EQ(f->ops[0].jump, 5) << "the run's holder continues after its last statement";
    EXPECT_EQ(f->ops[5].kind, TYPE_CONDITIONCODE);
    EXPECT_EQ(f->ops[6].kind, TYPE_OPGENERATED) << "a statement after a native if starts a new run";
    EXPECT_EQ(f->ops[7].kind, TYPE_FINCONDITION);
    EXPECT_EQ(f->ops[8].kind, TYPE_OPGENERATED) << "and after the end of the if";
    // Pieces lie in the region in statement order, each ending in 0xC3.
    int total = 0;
    for (int i = 0; i < f->nops; i++) {
        OperationScaned &o = f->ops[i];
        if (!o.code) continue;
        EXPECT_EQ(o.code, f->code_region + total) << i;
        EXPECT_EQ(o.code[o.code_size - 1], RET);
        total += o.code_size;
    }
    // Then the pieces that run the whole function, int run before float,
    // each from the next boundary of loop pieces.
    const FonctionCodeGen &cg = f->CodegenCells();
    ASSERT_TRUE(cg.whole_int && cg.whole_float);
    const auto boundary = [&](int at) { return (at + kLoopPieceAlign - 1) / kLoopPieceAlign * kLoopPieceAlign; };
    const int whole_float = boundary(boundary(total) + cg.whole_int_size);
    EXPECT_EQ(cg.whole_int, f->code_region + boundary(total));
    EXPECT_EQ(cg.whole_float, f->code_region + whole_float);
    EXPECT_LE(whole_float + cg.whole_float_size, f->code_region_size);
    EXPECT_EQ(cg.whole_int[-1], total < boundary(total) ? 0xCC : RET) << "gaps hold int3";
    f->intExecute(nullptr, nullptr);
    EXPECT_EQ(c.p->globals[0].int_value, 21);
    EXPECT_EQ(c.p->globals[1].int_value, 2);
}

// Built-in calls join runs like assignments: three in a row are one piece
// whose holder jumps past the third; a call right after an else starts a
// run of its own; ++ and -- compile as += and -= of 1.
TEST(CodegenStatements, BuiltinCallRunsAndIncrements) {
    Compiled c("a = 1;\n  b = 2;\n  hostone(a);\n  hostone(b);\n  hostone(a);\n  if (a < b) h = 1;\n  else hostone(b);\n"
               "  a++;\n  b--;");
    Fonction *f = c.F();
    ASSERT_EQ(f->nops, 12) << c.Kinds();
    EXPECT_EQ(f->ops[0].kind, TYPE_OPGENERATED);
    for (int i : {1, 2, 3, 4}) EXPECT_EQ(f->ops[i].kind, TYPE_MERGED) << i;
    EXPECT_EQ(f->ops[0].jump, 5);
    EXPECT_EQ(f->ops[5].kind, TYPE_CONDITIONCODE);
    EXPECT_EQ(f->ops[7].kind, TYPE_ELSE);
    EXPECT_EQ(f->ops[8].kind, TYPE_OPGENERATED) << "a call after an else starts a new run";
    EXPECT_EQ(f->ops[8].jump, 9);
    EXPECT_EQ(f->ops[9].kind, TYPE_FINCONDITION);
    EXPECT_EQ(f->ops[10].kind, TYPE_OPGENERATED);
    EXPECT_EQ(f->ops[11].kind, TYPE_MERGED);
    const struct {
        int statement;
        const char *op;
    } steps[] = {{10, "+="}, {11, "-="}};
    for (const auto &s : steps) {
        EXPECT_STREQ(f->ops[s.statement].op, s.op);
        EXPECT_STREQ(f->ops[s.statement].expression, "1");
    }
    f->intExecute(nullptr, nullptr);
    EXPECT_EQ(c.p->globals[1].int_value, 1);
}

// A value that native code cannot compute (the inverse trigonometric
// functions) leaves the statement to its interpreter handler, without any
// piece, and the value is still right.
TEST(CodegenStatements, ValuesWithoutNativeFormLeaveNoPiece) {
    const struct {
        const char *body;
        float want;
    } cases[] = {{"x = 0;\n  x = atan(x);", 0.0f}, {"x = 1;\n  x = asin(x);", 1.5707964f}, {"x = 1;\n  x = acos(x);", 0.0f}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.body);
        Compiled c(k.body);
        Fonction *f = c.F();
        ASSERT_EQ(f->nops, 2) << c.Kinds();
        EXPECT_EQ(f->ops[1].kind, TYPE_OPERATION);
        EXPECT_EQ(f->ops[1].code, nullptr);
        EXPECT_EQ(f->ops[1].code2, nullptr);
        f->intExecute(nullptr, nullptr);
        EXPECT_NEAR(f->locals[3].float_value, k.want, 1e-6f);
    }
}

TEST(CodegenStatements, ElementAndCompoundAssignments) {
    // An element store with a native store is one piece; a compound
    // assignment in the register form is whole; a value tree too deep for
    // the register form keeps a value piece and its handler.
    Compiled c("b = 2;\n  x = 1.5;\n  t[b] = 5;\n  fg += x;\n  g = 1;\n  g += ((((((b + 1) + 1) + 1) + 1) + 1) + 1);\n  h = t[2];");
    Fonction *f = c.F();
    EXPECT_EQ(f->ops[2].kind, TYPE_MERGED);
    EXPECT_EQ(f->ops[3].kind, TYPE_MERGED);
    EXPECT_EQ(f->ops[5].kind, TYPE_OPERATION);
    EXPECT_NE(f->ops[5].code, nullptr);
    EXPECT_EQ(f->ops[6].kind, TYPE_OPGENERATED);
    f->intExecute(nullptr, nullptr);
    EXPECT_EQ(c.p->globals[0].int_value, 9);
    EXPECT_EQ(c.p->globals[1].int_value, 5);
    EXPECT_EQ(c.p->globals[2].float_value, 1.5f);
}

// A lone statement's piece is its form's templates in order, then 0xC3: the
// register form keeps leaf operands in memory, a constant index becomes the
// element's fixed address, and a comparison of two int cells is one
// template and the load of flag byte 0.
TEST(CodegenStatements, PiecesAreTheTemplatesOfTheirForms) {
    struct Case {
        const char *what;
        const char *body;
        std::function<int(uchar *, Fonction *, Program *)> emit;  // the expected code without 0xC3
    } cases[] = {
        {"product of two floats into a float", "fg = x * fg;",
         [](uchar *d, Fonction *f, Program *p) {
             int n = code_fld(d, &f->locals[3].float_value);
             n += code_fmul(d + n, &p->globals[2].float_value);
             return n + code_fstp(d + n, &p->globals[2].float_value);
         }},
        {"element of a local int array at the constant index 3", "h = t[3];",
         [](uchar *d, Fonction *f, Program *p) {
             int n = code_fild(d, f->locals[2].int_storage + 3);
             return n + code_fistp(d + n, &p->globals[1].int_value);
         }},
        {"difference of an int and a float into an int", "h = a - x;",
         [](uchar *d, Fonction *f, Program *p) {
             int n = code_fild(d, &f->locals[0].int_value);
             n += code_fsub(d + n, &f->locals[3].float_value);
             return n + code_fistp(d + n, &p->globals[1].int_value);
         }},
        {"two int variables compared by <", "if (a < b) h = 1;",
         [](uchar *d, Fonction *f, Program *) {
             uchar *flag = &f->CodegenCells().flags[0];
             int n = code_infii(d, flag, &f->locals[0].int_value, &f->locals[1].int_value);
             return n + code_setjump(d + n, flag);
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Compiled c(k.body);
        Fonction *f = c.F();
        ASSERT_GE(f->nops, 1);
        const OperationScaned &o = f->ops[0];
        ASSERT_NE(o.code, nullptr);
        uchar want[512];
        int n = k.emit(want, f, c.p);
        want[n++] = RET;
        EXPECT_EQ(std::vector<uchar>(o.code, o.code + o.code_size), std::vector<uchar>(want, want + n));
    }
}

TEST(CodegenStatements, RegionIsReleasedWithTheProgram) {
    uint8_t *region;
    {
        Compiled c("g = 1;");
        region = c.F()->code_region;
        ASSERT_NE(region, nullptr);
    }
    // The freed pages may be handed out again at once (opening the maps
    // file allocates): what must be gone is executable code at the address.
    FILE *maps = fopen("/proc/self/maps", "r");
    char line[512];
    bool mapped = false;
    while (maps && fgets(line, sizeof line, maps)) {
        unsigned long lo, hi;
        char perms[5] = "";
        if (sscanf(line, "%lx-%lx %4s", &lo, &hi, perms) == 3 && (uintptr_t)region >= lo &&
            (uintptr_t)region < hi && perms[2] == 'x')
            mapped = true;
    }
    if (maps) fclose(maps);
    EXPECT_FALSE(mapped);
}

// Hand-built trees for the limits no script text reaches.
struct Trees {
    Fonction f;
    Variable v[2];
    std::vector<OpNode *> nodes;
    Trees() {
        v[0].kind = VAR_FLOAT;
        v[1].kind = VAR_INT;
    }
    ~Trees() {
        for (OpNode *n : nodes) free(n);
    }
    OpNode *Node(int kind) {
        OpNode *n = (OpNode *)calloc(1, sizeof(OpNode));
        n->kind = (uint8_t)kind;
        nodes.push_back(n);
        return n;
    }
    OpNode *FloatLeaf() {
        OpNode *n = Node(NODE_LOCAL_FLOAT);
        n->float_ptr = &v[0].float_value;
        return n;
    }
    // a + (a + (a + ...)): one more temporary per level.
    OpNode *RightDeep(int levels) {
        OpNode *n = FloatLeaf();
        for (int i = 0; i < levels; i++) {
            OpNode *add = Node(NODE_ADD);
            add->operand1 = FloatLeaf();
            add->operand2 = n;
            n = add;
        }
        return n;
    }
};

TEST(CodegenStatements, LimitsFallBackInsteadOfOverflowing) {
    static uchar out[CODEGEN_SCRATCH_SIZE + CODEGEN_MARGIN];
    Trees t;
    InitGenCode(&t.f);
    codegen::CodeFloatNodeRecursEvalueSymbolicExpression(&t.f, nullptr, out, 0, t.RightDeep(100));
    EXPECT_FALSE(t.f.CodegenCells().failed) << "100 temporaries fit";
    InitGenCode(&t.f);
    codegen::CodeFloatNodeRecursEvalueSymbolicExpression(&t.f, nullptr, out, 0, t.RightDeep(200));
    EXPECT_TRUE(t.f.CodegenCells().failed) << "more than 128 float temporaries";
    EXPECT_LE(t.f.CodegenCells().float_cursor, CODEGEN_FLOAT_TEMPS);
    // A long but shallow tree stops at the scratch buffer's end.
    OpNode *wide = t.FloatLeaf();
    for (int i = 0; i < 600; i++) {
        OpNode *add = t.Node(NODE_ADD);
        add->operand1 = wide;
        add->operand2 = t.FloatLeaf();
        wide = add;
    }
    InitGenCode(&t.f);
    int end = codegen::CodeFloatNodeRecursEvalueSymbolicExpression(&t.f, nullptr, out, 0, wide);
    EXPECT_TRUE(t.f.CodegenCells().failed);
    EXPECT_LE(end, CODEGEN_SCRATCH_SIZE);
    // An index holding a maths call has no int code: failure, not a rewind
    // of the code already emitted.
    OpNode *math = t.Node(NODE_MATH);
    char text[] = "U";
    math->text = text;
    math->link = t.FloatLeaf();
    InitGenCode(&t.f);
    int at = codegen::CodeIntNodeRecursEvalueSymbolicExpression(&t.f, out, 100, math);
    math->text = nullptr;
    EXPECT_TRUE(t.f.CodegenCells().failed);
    EXPECT_GE(at, 100);
}

}  // namespace
