// Flat value lists against the evaluator's walk of the same compiled trees:
// random sums, difference chains, products and quotients of int and float
// cells and constants, each compared to the bit at many cell values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "script/codegen_compile.h"
#include "script/script_internal.h"
#include "script_test_util.h"

namespace {

// Declared ahead because Term and Expression call each other.
std::string Term(std::mt19937 &rng, int depth);

// Joins two to six terms with one to five random operators. No parentheses are added here, so the
// script's own precedence shapes the tree.
std::string Expression(std::mt19937 &rng, int depth) {
    static const char *const kOps[] = {" + ", " - ", " * ", " / "};
    std::string e = Term(rng, depth);
    const int terms = 1 + (int)(rng() % 5);
    for (int i = 0; i < terms; i++) e += kOps[rng() % 4] + Term(rng, depth);
    return e;
}

// About one term in four is a parenthesised Expression one level deeper. The depth test ends the
// recursion: starting from 0, parentheses nest at most two deep. The 9 must match the length of
// kCells.
std::string Term(std::mt19937 &rng, int depth) {
    static const char *const kCells[] = {"a", "b", "x", "y", "3", "7", "0.5", "2.25", "-1.5"};
    if (depth < 2 && rng() % 4 == 0) return "(" + Expression(rng, depth + 1) + ")";
    return kCells[rng() % 9];
}

// Two NaNs match whatever their bits. Everything else is compared by bytes, so 0.0 and -0.0 differ
// although == would call them equal.
bool SameFloat(float p, float q) {
    if (std::isnan(p) && std::isnan(q)) return true;
    return memcmp(&p, &q, sizeof p) == 0;
}

TEST(ScriptFlatValues, ListsGiveTheEvaluatorsValuesToTheBit) {
    CodegenInstall(false);
    // The fixed seed gives the same statements and cell values on each run of a build, so a
    // failure can be repeated.
    std::mt19937 rng(95);
    std::string text = "{\nint a;\nint b;\nfloat x;\nfloat y;\nfloat r;\nint k;\nvoid OPEN()\n{\n";
    const int statements = 60;
    // Every third statement assigns to the int k, the other forty to the float r.
    for (int i = 0; i < statements; i++) text += (i % 3 == 2 ? "k = " : "r = ") + Expression(rng, 0) + ";\n";
    text += "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    LoadedScript s(text);
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    Variable *a = s.Global("a"), *b = s.Global("b"), *x = s.Global("x"), *y = s.Global("y");
    ASSERT_TRUE(a && b && x && y);
    Fonction *open = s.program->open;
    int lists = 0;
    std::uniform_real_distribution<float> real(-1000.0f, 1000.0f);
    for (int i = 0; i < open->nops; i++) {
        OperationScaned *o = &open->ops[i];
        if (!o->flat) continue;
        lists++;
        for (int round = 0; round < 50; round++) {
            // The cast comes before the subtraction because rng() is unsigned and would wrap below
            // zero; the range is -1000 to 1000.
            a->int_value = (int)(rng() % 2001) - 1000;
            // Zero in rounds 0, 7, 14 and so on; x is zero every eleventh round, so round 0 has
            // both at zero, as in b / x.
            b->int_value = round % 7 == 0 ? 0 : (int)(rng() % 2001) - 1000;
            x->float_value = round % 11 == 0 ? 0.0f : real(rng);
            // In round 3 a product such as y * y passes the float range.
            y->float_value = round == 3 ? 1e30f : real(rng);
            const float flat = ScriptRunFlatValue(open, o->flat);
            const float tree = open->FloatNodeRecursEvalueSymbolicExpression(o->tree);
            ASSERT_TRUE(SameFloat(flat, tree)) << "statement " << i << " (" << (o->expression ? o->expression : "")
                                               << ") round " << round << ": " << flat << " against " << tree;
        }
    }
    // Nearly every statement has two operations or more.
    EXPECT_GE(lists, statements / 2);
}

TEST(ScriptFlatValues, OtherTreesKeepTheEvaluator) {
    // A single cell, one operation on two cells and a call are no lists;
    // an element read with two operations and a difference chain with a
    // product are.
    CodegenInstall(false);
    LoadedScript s("{\nint a;\nfloat x;\nint t[4];\nfloat r;\nint twice(int v)\n{\nreturn v*2;\n}\n"
                   "void OPEN()\n{\nr = x;\nr = x * 2.0;\nr = twice(a) + 1;\nr = t[a] * 2 + 1;\n"
                   "r = x - a - 2.5 * x + 1;\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n");
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    Fonction *open = s.program->open;
    std::vector<bool> flat;
    // Operations of other kinds without a list are dropped, leaving one entry per statement of
    // OPEN, in order.
    for (int i = 0; i < open->nops; i++)
        if (open->ops[i].kind == TYPE_OPERATION || open->ops[i].flat) flat.push_back(open->ops[i].flat != nullptr);
    EXPECT_EQ(flat, (std::vector<bool>{false, false, false, true, true}));
    s.Global("a")->int_value = 3;
    s.Global("x")->float_value = 1.25f;
    // Searches backwards for the last operation with a list, the difference chain. The loop can
    // also stop at the first operation without finding one, hence the check after it.
    OperationScaned *chain = &open->ops[open->nops - 1];
    while (chain > open->ops && !chain->flat) chain--;
    ASSERT_NE(chain->flat, nullptr);
    // 1.25 - 3 - 3.125 + 1 is -3.875, and each step is exact in binary, so plain equality works.
    EXPECT_EQ(ScriptRunFlatValue(open, chain->flat), 1.25f - 3.0f - 2.5f * 1.25f + 1.0f);
}

}  // namespace
