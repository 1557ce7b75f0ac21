// The interpreter's shorter paths against its general ones, bit for bit:
// element and member reads and int operands against the evaluator's own
// cases, the assignment handlers chosen for a known value shape against
// their slot's general handler, and loop bodies run inside the loop end
// against the statement dispatch (a step budget keeps every statement in
// the dispatch).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "script/codegen_compile.h"
#include "script/script_budget.h"
#include "script/script_internal.h"
#include "script_test_util.h"

// A named namespace: the test sources are compiled together in unity builds.
namespace script_fast_path_tests {

bool SameFloat(float p, float q) {
    if (std::isnan(p) && std::isnan(q)) return true;
    return memcmp(&p, &q, sizeof p) == 0;
}

const char kScriptEnd[] = "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";

// Every node of a tree (operands, links and second links).
void EachNode(OpNode *n, const std::function<void(OpNode *)> &visit) {
    if (!n) return;
    visit(n);
    EachNode(n->operand1, visit);
    EachNode(n->operand2, visit);
    EachNode(n->link, visit);
    EachNode(n->link2, visit);
}

// Ints at the edges that matter: 0, -1, the ends of the range, and both
// sides of 2^24, where an int and its float part.
int EdgyInt(std::mt19937 &rng) {
    static const int kEdges[] = {0,        -1,        1,         INT_MIN,    INT_MAX,   1 << 24,
                                 -(1 << 24), (1 << 24) + 1, -(1 << 24) - 1, (1 << 24) - 1, 1 << 12, -(1 << 12) - 3};
    if (rng() % 3 == 0) return kEdges[rng() % (sizeof kEdges / sizeof kEdges[0])];
    if (rng() % 2) return (int)(rng() % 41) - 20;
    return (int)rng();
}

// Element and member reads with computed indexes, inside value trees.
std::string ReadTerm(std::mt19937 &rng) {
    static const char *const kTerms[] = {"t[a]",       "t[b+1]",   "t[a%5]",     "t[b-a]",    "g[a]",
                                         "g[a*b]",     "g[b/2]",   "p[a%4].n",   "p[b].x",    "p[a+b].x",
                                         "x",          "a",        "2.5",        "3",         "t[t[a%5]]"};
    return kTerms[rng() % (sizeof kTerms / sizeof kTerms[0])];
}

std::string ReadExpression(std::mt19937 &rng) {
    static const char *const kOps[] = {" + ", " - ", " * ", " / "};
    std::string e = ReadTerm(rng);
    const int terms = 1 + (int)(rng() % 4);
    for (int i = 0; i < terms; i++) e += kOps[rng() % 4] + ReadTerm(rng);
    return e;
}

const char kReadGlobals[] = "{\nint a;\nint b;\nfloat x;\nfloat r;\nint t[5];\nfloat g[6];\n"
                            "struct P\n{\nint n;\nfloat x;\n}\nstruct P p[4];\nvoid OPEN()\n{\n";

// Fills the arrays and structure with values, a and b with indexes inside
// and outside the bounds.
void SetReadValues(LoadedScript &s, std::mt19937 &rng) {
    std::uniform_real_distribution<float> real(-100.0f, 100.0f);
    s.Global("a")->int_value = (int)(rng() % 11) - 3;
    s.Global("b")->int_value = (int)(rng() % 11) - 3;
    s.Global("x")->float_value = real(rng);
    Variable *t = s.Global("t"), *g = s.Global("g"), *p = s.Global("p");
    for (int i = 0; i < 5; i++) t->int_storage[i] = (int)(rng() % 9) - 2;
    for (int i = 0; i < 6; i++) g->float_storage[i] = real(rng);
    for (int i = 0; i < 8; i++) p->int_storage[i] = i % 2 ? 0 : (int)(rng() % 200) - 100;
    for (int i = 1; i < 8; i += 2) p->float_storage[i] = real(rng);
}

TEST(ScriptFlatValues, ListsWithElementReadsGiveTheEvaluatorsValuesToTheBit) {
    CodegenInstall(false);
    std::mt19937 rng(9501);
    std::string text = kReadGlobals;
    const int statements = 40;
    for (int i = 0; i < statements; i++) text += "r = " + ReadExpression(rng) + ";\n";
    LoadedScript s(text + kScriptEnd);
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    Fonction *open = s.program->open;
    int lists = 0;
    for (int i = 0; i < open->nops; i++) {
        OperationScaned *o = &open->ops[i];
        if (!o->flat) continue;
        lists++;
        for (int round = 0; round < 40; round++) {
            SetReadValues(s, rng);
            const float flat = ScriptRunFlatValue(open, o->flat);
            const float tree = open->FloatNodeRecursEvalueSymbolicExpression(o->tree);
            ASSERT_TRUE(SameFloat(flat, tree)) << "statement " << i << " (" << o->expression << ") round " << round
                                               << ": " << flat << " against " << tree;
        }
    }
    EXPECT_GE(lists, statements / 2);
}

// The read of an element or member in an operand against the evaluator's
// case for the node, and the int operand of an index against the int
// evaluator, at each such node of the trees.
TEST(ScriptFlatValues, ElementReadsAndIntOperandsGiveTheEvaluatorsValues) {
    CodegenInstall(false);
    std::mt19937 rng(9502);
    std::string text = kReadGlobals;
    for (int i = 0; i < 30; i++) text += "r = " + ReadExpression(rng) + ";\n";
    // Quotients and remainders of two int cells, with every divisor edge.
    static const char *const kIntPairs[] = {"a / b", "a % b", "a + b", "a - b", "a * b", "b % a", "b / a"};
    for (const char *pair : kIntPairs) text += std::string("t[0] = ") + pair + ";\n";
    LoadedScript s(text + kScriptEnd);
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    Fonction *open = s.program->open;
    std::vector<OpNode *> reads, ints;
    for (int i = 0; i < open->nops; i++) {
        EachNode(open->ops[i].tree, [&](OpNode *n) {
            if (ScriptIsElementRead(n)) reads.push_back(n);
            if (ScriptIsElementRead(n) && n->link) ints.push_back(n->link);
        });
        OpNode *t = open->ops[i].tree;
        if (t && t->operand1 && t->operand2 && t->operand1->int_ptr && t->operand2->int_ptr) ints.push_back(t);
    }
    ASSERT_GE(reads.size(), 40u);
    ASSERT_GE(ints.size(), 40u);
    for (int round = 0; round < 200; round++) {
        SetReadValues(s, rng);
        if (round % 2) {
            s.Global("a")->int_value = EdgyInt(rng);
            s.Global("b")->int_value = EdgyInt(rng);
        }
        for (OpNode *n : reads) {
            const float fast = ScriptElementFloat(open, n), general = open->FloatNodeRecursEvalueSymbolicExpression(n);
            ASSERT_TRUE(SameFloat(fast, general)) << "kind " << (int)n->kind << " round " << round;
        }
        for (OpNode *n : ints)
            ASSERT_EQ(ScriptIntOperand(open, n), open->IntNodeRecursEvalueSymbolicExpression(n))
                << "kind " << (int)n->kind << " a " << s.Global("a")->int_value << " b " << s.Global("b")->int_value;
    }
}

// Runs each assignment whose handler is not its slot's own, from the same
// starting values, through both, and compares what they leave in the
// globals (the arrays too).
void CompareHandlers(const std::string &body, int seed, int min_fast,
                     const std::function<void(LoadedScript &, std::mt19937 &)> &set) {
    CodegenInstall(false);
    LoadedScript s(std::string("{\nint a;\nint b;\nint k;\nfloat x;\nint t[6];\nfloat g[6];\nvoid OPEN()\n{\n") +
                   body + kScriptEnd);
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    Fonction *open = s.program->open;
    std::mt19937 rng(seed);
    Variable *k = s.Global("k"), *t = s.Global("t"), *g = s.Global("g");
    int fast = 0;
    for (int i = 0; i < open->nops; i++) {
        OperationScaned *o = &open->ops[i];
        if (o->kind != TYPE_OPERATION) continue;
        const OperationHandler general = array_fnops[o->handler_index < 80 ? o->handler_index : 2];
        if (o->handler == general) continue;
        fast++;
        for (int round = 0; round < 300; round++) {
            set(s, rng);
            const int32_t k0 = k->int_value;
            int32_t t0[6];
            float g0[6];
            memcpy(t0, t->int_storage, sizeof t0);
            memcpy(g0, g->float_storage, sizeof g0);
            general(o);
            const int32_t k_general = k->int_value;
            int32_t t_general[6];
            float g_general[6];
            memcpy(t_general, t->int_storage, sizeof t_general);
            memcpy(g_general, g->float_storage, sizeof g_general);
            k->int_value = k0;
            memcpy(t->int_storage, t0, sizeof t0);
            memcpy(g->float_storage, g0, sizeof g0);
            o->handler(o);
            ASSERT_EQ(k->int_value, k_general) << "statement " << i << " round " << round << " a "
                                               << s.Global("a")->int_value << " b " << s.Global("b")->int_value
                                               << " k " << k0;
            ASSERT_EQ(memcmp(t->int_storage, t_general, sizeof t_general), 0) << "statement " << i;
            ASSERT_EQ(memcmp(g->float_storage, g_general, sizeof g_general), 0) << "statement " << i;
        }
    }
    EXPECT_GE(fast, min_fast);
}

TEST(ScriptFastHandlers, IntPairsStoreWhatTheFloatPathStores) {
    CompareHandlers("k = a + b;\nk = a - b;\nk = a * b;\nk = k + 1;\nk = a - 7;\nk += a;\nk -= b;\nk++;\nk--;\n"
                    "k = b * 3;\n",
                    9503, 10, [](LoadedScript &s, std::mt19937 &rng) {
                        s.Global("a")->int_value = EdgyInt(rng);
                        s.Global("b")->int_value = EdgyInt(rng);
                        s.Global("k")->int_value = EdgyInt(rng);
                    });
}

TEST(ScriptFastHandlers, ElementStoresStoreWhatTheGeneralStoreStores) {
    CompareHandlers("t[a] = x * 2;\ng[a] = x;\nt[a+b] = b;\ng[a%4] = a - x;\nt[b] = x * x + 1;\ng[a*b] = 7;\n"
                    "t[t[0]] = x;\n",
                    9504, 7, [](LoadedScript &s, std::mt19937 &rng) {
                        s.Global("a")->int_value = (int)(rng() % 11) - 3;
                        s.Global("b")->int_value = (int)(rng() % 11) - 3;
                        // Big floats too, which no int holds.
                        s.Global("x")->float_value =
                            rng() % 5 == 0 ? 3e9f : std::uniform_real_distribution<float>(-1e4f, 1e4f)(rng);
                        s.Global("t")->int_storage[0] = (int)(rng() % 9) - 2;
                    });
}

// Random loops whose bodies are runs of assignments (moving their own
// variable and limit, calling a function, reading and storing elements;
// each loop ends, whatever the values):
// every global as the statement dispatch leaves it, with a budget that
// never runs out.
TEST(ScriptExecution, LoopBodiesTurnedInTheLoopEndMatchTheDispatch) {
    CodegenInstall(false);
    std::mt19937 rng(9505);
    static const char *const kAssignments[] = {
        "s = s + i;", "s = s * 3 - n;", "n = n - 1;", "i = i + 1;", "x = x * 0.5 + i;", "t[i%8] = t[i%8] + s;",
        "s = s + tw(i);", "j = j + t[i%8];", "n = n - i % 2;", "x = x - s / 3;", "s -= k;", "t[k%8] = i;"};
    std::string text = "{\nint s;\nint k;\nint n;\nint i;\nint j;\nfloat x;\nint t[8];\nint tw(int v)\n{\n"
                       "s = s + 1;\nreturn v * 2;\n}\nvoid OPEN()\n{\n";
    for (int loop = 0; loop < 30; loop++) {
        text += "n = " + std::to_string(3 + rng() % 12) + ";\n";
        const int kind = (int)(rng() % 3);
        if (kind == 0) text += "for (i=0;i<n;i++)\n{\n";
        else if (kind == 1) text += "for (i=2;i<9;i++)\n{\n";
        else text += "for (i=1;i<n;i+=k)\n{\n";
        const int body = 1 + (int)(rng() % 4);
        for (int b = 0; b < body; b++) text += std::string(kAssignments[rng() % 12]) + "\n";
        text += "}\nk = k % 5 + 1;\nj = i;\n";
    }
    LoadedScript s(text + kScriptEnd);
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    auto globals = [&] {
        std::vector<int32_t> words;
        for (int g = 0; g < s.program->nglobals; g++) {
            const Variable &v = s.program->globals[g];
            int32_t fv;
            memcpy(&fv, &v.float_value, sizeof fv);
            words.push_back(v.int_value);
            words.push_back(fv);
            if (v.kind == VAR_INT_ARRAY)
                for (int e = 0; e < 8; e++) words.push_back(v.int_storage[e]);
        }
        return words;
    };
    auto clear = [&] {
        for (int g = 0; g < s.program->nglobals; g++) {
            Variable &v = s.program->globals[g];
            v.int_value = 1;
            v.float_value = 1.0f;
            if (v.kind == VAR_INT_ARRAY) memset(v.int_storage, 0, 8 * sizeof(int32_t));
        }
    };
    clear();
    s.program->open->intExecute(nullptr, nullptr);
    const std::vector<int32_t> turned = globals();
    clear();
    ScriptStepBudget.store(INT64_MAX / 2);
    s.program->open->intExecute(nullptr, nullptr);
    ScriptStepBudget.store(0);
    EXPECT_EQ(turned, globals());
}

// Conditions of one comparison whose sides are not plain cells, compared
// in place: == and != on both sides truncated, the others on the floats,
// a NaN side making < and <= true and > and >= false; in an if and in a
// while loop's test.
TEST(ScriptExecution, ComparisonsInPlaceFollowTheGeneralConditionRules) {
    CodegenInstall(false);
    LoadedScript s(std::string("{\nfloat x;\nfloat y;\nfloat z;\nint r[8];\nvoid OPEN()\n{\n") +
                   "if (x + z == y + z) r[0] = 1;\nif (x + z != y + z) r[1] = 1;\nif (x + z < y + z) r[2] = 1;\n"
                   "if (x + z <= y + z) r[3] = 1;\nif (x + z > y + z) r[4] = 1;\nif (x + z >= y + z) r[5] = 1;\n"
                   "while (x + z < y + z)\n{\nr[6] = r[6] + 1;\nx = 5;\ny = 0;\n}\n" +
                   kScriptEnd);
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    const float nan = std::nanf(""), inf = INFINITY;
    const float values[] = {1.0f, 2.0f, 2.5f, -2.75f, nan, inf, -inf, 3e9f};
    auto truncated = [](float v) { return ScriptFloatToInt(v); };
    for (float x : values)
        for (float y : values) {
            s.Global("x")->float_value = x;
            s.Global("y")->float_value = y;
            s.Global("z")->float_value = 0.0f;
            int32_t *r = s.Global("r")->int_storage;
            memset(r, 0, 8 * sizeof(int32_t));
            s.program->open->intExecute(nullptr, nullptr);
            const bool either_nan = std::isnan(x) || std::isnan(y);
            const bool less = either_nan || x < y;
            // The while loop's body runs once: it makes its test false.
            const int want[7] = {truncated(x) == truncated(y), truncated(x) != truncated(y), less,
                                 either_nan || x <= y, !either_nan && x > y, !either_nan && x >= y, less};
            for (int i = 0; i < 7; i++) EXPECT_EQ(r[i], want[i]) << "condition " << i << " x " << x << " y " << y;
        }
}

// A returned sum or difference, run through each entry point, against the
// evaluators on the same tree (calls of functions without side effects, so
// both orders of work give the same values).
TEST(ScriptCalls, ReturnedSumsAndDifferencesGiveTheEvaluatorsValues) {
    CodegenInstall(false);
    static const char *const kReturns[] = {"a - b",         "a + b",       "x - y",       "x + a",
                                           "tw(a) - tw(b)", "fh(x) - a",   "a - t[b%4]",  "tw(b) + fh(y)",
                                           "x - tw(a)",     "t[a%4] - x",  "fh(y) - fh(x)", "a - b - x"};
    const int count = (int)(sizeof kReturns / sizeof kReturns[0]);
    std::string text = "{\nint a;\nint b;\nfloat x;\nfloat y;\nint t[4];\nint tw(int v)\n{\nreturn v * 2;\n}\n"
                       "float fh(float v)\n{\nreturn v * 0.5;\n}\n";
    for (int i = 0; i < count; i++)
        text += "float r" + std::to_string(i) + "()\n{\nreturn " + kReturns[i] + ";\n}\n";
    LoadedScript s(text + "void OPEN()\n{\n" + kScriptEnd);
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    std::mt19937 rng(9506);
    std::uniform_real_distribution<float> real(-1e6f, 1e6f);
    for (int i = 0; i < count; i++) {
        Fonction *f = nullptr;
        const std::string name = "r" + std::to_string(i);
        for (Fonction *g = s.program->first; g; g = g->next)
            if (g->name && name == g->name) f = g;
        ASSERT_TRUE(f && f->nops == 1 && f->ops[0].kind == TYPE_RETOUR) << name;
        for (int round = 0; round < 60; round++) {
            s.Global("a")->int_value = EdgyInt(rng);
            s.Global("b")->int_value = EdgyInt(rng);
            s.Global("x")->float_value = real(rng);
            s.Global("y")->float_value = round % 5 ? real(rng) : 3e9f;
            for (int e = 0; e < 4; e++) s.Global("t")->int_storage[e] = EdgyInt(rng);
            OpNode *tree = f->ops[0].tree;
            const float want_float = f->FloatNodeRecursEvalueSymbolicExpression(tree);
            const int want_int = f->IntNodeRecursEvalueSymbolicExpression(tree);
            ASSERT_TRUE(SameFloat(f->floatExecute(nullptr, nullptr), want_float)) << kReturns[i] << " round " << round;
            ASSERT_EQ(f->intExecute(nullptr, nullptr), want_int) << kReturns[i] << " round " << round;
        }
    }
}

}  // namespace script_fast_path_tests
