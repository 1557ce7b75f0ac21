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
            ASSERT_TRUE(SameFloat(ScriptFloatOperand(open, n), general)) << "kind " << (int)n->kind << " round " << round;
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
                    "t[t[0]] = x;\nt[a] = x;\nt[b] = a;\nt[a] = 7;\nt[k] = 0;\n",
                    9504, 11, [](LoadedScript &s, std::mt19937 &rng) {
                        s.Global("a")->int_value = (int)(rng() % 11) - 3;
                        s.Global("b")->int_value = (int)(rng() % 11) - 3;
                        // Big floats too, which no int holds.
                        s.Global("x")->float_value =
                            rng() % 5 == 0 ? 3e9f : std::uniform_real_distribution<float>(-1e4f, 1e4f)(rng);
                        s.Global("t")->int_storage[0] = (int)(rng() % 9) - 2;
                        s.Global("k")->int_value = (int)(rng() % 11) - 3;
                    });
}

// Every global's values as words: the int, the float's bits and the
// elements of arrays.
std::vector<int32_t> GlobalWords(LoadedScript &s) {
    std::vector<int32_t> words;
    for (int g = 0; g < s.program->nglobals; g++) {
        const Variable &v = s.program->globals[g];
        int32_t fv;
        memcpy(&fv, &v.float_value, sizeof fv);
        words.push_back(v.int_value);
        words.push_back(fv);
        if ((v.kind == VAR_INT_ARRAY || v.kind == VAR_FLOAT_ARRAY) && v.int_storage)
            for (int e = 0; e < v.bound; e++) words.push_back(v.int_storage[e]);
    }
    return words;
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
    const std::vector<int32_t> turned = GlobalWords(s);
    clear();
    ScriptStepBudget.store(INT64_MAX / 2);
    s.program->open->intExecute(nullptr, nullptr);
    ScriptStepBudget.store(0);
    EXPECT_EQ(turned, GlobalWords(s));
}

// A loop stepped by a cell and tested on two cells (i += k, i < n) in a
// float function and in an int function, interpreted: a body of several
// statements and a body of one element store. The loop takes the quick
// form: it ends before the first value at or past the limit, and the
// variable keeps the last value that passed (its start when none did).
TEST(ScriptExecution, CellSteppedLoopsInFloatAndIntFunctions) {
    CodegenInstall(false);
    LoadedScript s(std::string("{\nint n;\nint k;\nint i;\nint c;\nint t[16];\n") +
                   "float sumf()\n{\nc = 0;\nfor (i=1;i<n;i+=k)\n{\nc = c + i;\nt[0] = t[0] + 1;\n}\nreturn c + 0.5;\n}\n"
                   "int sumi()\n{\nc = 0;\nfor (i=1;i<n;i+=k)\n{\nc = c + i;\nt[0] = t[0] + 1;\n}\nreturn c;\n}\n"
                   "float fillf()\n{\nfor (i=1;i<n;i+=k) t[i] = c;\nreturn i;\n}\n"
                   "int filli()\n{\nfor (i=1;i<n;i+=k) t[i] = c;\nreturn i;\n}\n"
                   "void OPEN()\n{\n" + kScriptEnd);
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    auto fn = [&](const char *name) {
        for (Fonction *g = s.program->first; g; g = g->next)
            if (g->name && strcmp(g->name, name) == 0) return g;
        return (Fonction *)nullptr;
    };
    struct Case {
        int n, k;
    };
    const Case cases[] = {{8, 3}, {2, 5}, {1, 1}, {15, 2}, {-3, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + " k " + std::to_string(c.k));
        int sum = 0, turns = 0, last = 1;
        std::vector<int> filled(16, 0);
        for (int i = 1; i < c.n; i += c.k) {
            sum += i;
            turns++;
            filled[i] = 9;
            last = i;
        }
        for (const char *name : {"sumf", "sumi", "fillf", "filli"}) {
            SCOPED_TRACE(name);
            Fonction *f = fn(name);
            ASSERT_NE(f, nullptr);
            Variable *t = s.Global("t");
            memset(t->int_storage, 0, 16 * sizeof(int32_t));
            s.Global("n")->int_value = c.n;
            s.Global("k")->int_value = c.k;
            s.Global("c")->int_value = 9;
            const bool sums = name[0] == 's';
            const bool floats = name[strlen(name) - 1] == 'f';
            const float r = floats ? f->floatExecute(nullptr, nullptr) : (float)f->intExecute(nullptr, nullptr);
            EXPECT_EQ(s.Global("i")->int_value, last);
            if (sums) {
                EXPECT_FLOAT_EQ(r, floats ? sum + 0.5f : (float)sum);
                EXPECT_EQ(t->int_storage[0], turns);
            } else {
                EXPECT_FLOAT_EQ(r, (float)last);
                for (int e = 0; e < 16; e++) EXPECT_EQ(t->int_storage[e], filled[e]) << "element " << e;
            }
        }
    }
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

// Comparisons whose sides are ints (int elements at an int cell's index,
// int cells and constants), compared as the general rules compare their
// floats: == and != truncated, the others on the floats; at values around
// 2^24, where ints share floats, and at the int range's ends; indexes
// inside the bound, at it, before it and far past it (an element outside
// reads 0). The last pair's right side is no int leaf (b + 0): the int
// left side then goes through its float.
TEST(ScriptExecution, IntSidedComparisonsFollowTheGeneralConditionRules) {
    CodegenInstall(false);
    static const char *const kOps[] = {" == ", " != ", " < ", " <= ", " > ", " >= "};
    static const char *const kSides[][2] = {{"t[a]", "b"}, {"t[a]", "16777217"}, {"1", "t[b]"}, {"t[a]", "t[b]"},
                                                {"t[a]", "b + 0"}};
    const int kPairs = (int)(sizeof kSides / sizeof kSides[0]);
    std::string text = "{\nint a;\nint b;\nint t[6];\nint r[30];\nvoid OPEN()\n{\n";
    for (int side = 0; side < kPairs; side++)
        for (int op = 0; op < 6; op++)
            text += std::string("if (") + kSides[side][0] + kOps[op] + kSides[side][1] + ") r[" +
                    std::to_string(side * 6 + op) + "] = 1;\n";
    LoadedScript s(text + kScriptEnd);
    ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    static const int32_t kFills[][6] = {{16777217, 16777216, INT_MAX, INT_MIN, -16777217, 1},
                                        {-16777216, 16777215, 2147483520, -2147483647, 16777218, 0}};
    static const int32_t kIndexes[] = {-1, 0, 1, 2, 3, 4, 5, 6, 100000, INT_MIN};
    static const int32_t kValues[] = {0,        1,         -1,       5,        6,       16777216, 16777217,
                                      16777218, -16777217, INT_MAX,  INT_MIN,  2147483520, 100000};
    int32_t *t = s.Global("t")->int_storage, *r = s.Global("r")->int_storage;
    for (const auto &fill : kFills)
        for (int32_t a : kIndexes)
            for (int32_t b : kValues) {
                memcpy(t, fill, sizeof fill);
                memset(r, 0, 30 * sizeof(int32_t));
                s.Global("a")->int_value = a;
                s.Global("b")->int_value = b;
                s.program->open->intExecute(nullptr, nullptr);
                auto element = [&](int32_t i) { return i >= 0 && i < 6 ? fill[i] : 0; };
                const int32_t sides[][2] = {{element(a), b}, {element(a), 16777217}, {1, element(b)},
                                            {element(a), element(b)}, {element(a), b}};
                static_assert(sizeof sides / sizeof sides[0] == sizeof kSides / sizeof kSides[0], "a pair a side");
                for (int side = 0; side < kPairs; side++) {
                    const float x = (float)sides[side][0], y = (float)sides[side][1];
                    const int want[6] = {ScriptFloatToInt(x) == ScriptFloatToInt(y),
                                         ScriptFloatToInt(x) != ScriptFloatToInt(y), x < y, x <= y, x > y, x >= y};
                    for (int op = 0; op < 6; op++)
                        ASSERT_EQ(r[side * 6 + op], want[op]) << kSides[side][0] << kOps[op] << kSides[side][1] << " a "
                                                              << a << " b " << b << " fill " << (&fill - kFills);
                }
            }
}

// Loops whose body is one int element store of a cell (run in the loop
// end with the store in place), against the store and loop rules: an int
// cell's value through its float (16777217 stores 16777216), a float
// cell's truncated, nothing stored outside the bound, the loop variable
// left at the last value that passed the test (every loop here takes a
// quick form, a step read from a cell too), the tests comparing ints. With
// starts, limits and steps that wrap, near 2^24 and negative; and the same
// programs with a step budget, which runs every statement through the
// dispatch.
TEST(ScriptExecution, ElementStoreLoopsStoreWhatTheStoreAndLoopRulesGive) {
    CodegenInstall(false);
    enum Form { STEPPED, FAST, FIXED };
    enum Value { CELL_V, CELL_X, LOOP_I };
    struct Loop {
        const char *text;
        Form form;
        bool index_j;
        Value value;
    };
    static const Loop kLoops[] = {
        {"for (i=s;i<n;i+=st) t[i] = v;", STEPPED, false, CELL_V},
        {"for (i=s;i<n;i+=st) t[j] = x;", STEPPED, true, CELL_X},
        {"for (i=s;i<n;i+=st) t[i] = i;", STEPPED, false, LOOP_I},
        {"for (i=s;i<n;i++) t[i] = v;", FAST, false, CELL_V},
        {"for (i=s;i<n;i++) t[j] = i;", FAST, true, LOOP_I},
        {"for (i=-2;i<n;i++) t[i] = x;", FIXED, false, CELL_X},
    };
    struct Case {
        int32_t s, n, st, v, j;
        float x;
    };
    const float nan = std::nanf("");
    const Case kCases[] = {
        {-1, 8, 1, 16777217, 0, 3e9f},
        {0, 6, 2, INT_MAX, 5, -2.5f},
        {-3, 7, 3, INT_MIN, 6, nan},
        {2147483640, INT_MAX, 1 << 29, -16777217, -1, 16777217.0f},
        {INT_MAX - 3, INT_MAX, 1 << 30, 2147483520, 100000, -3e9f},
        {16777214, 16777218, 1, 7, 2, 0.75f},
        {16777214, 16777217, 1, -7, 1, 16777216.0f},
        {0, 8, -(1 << 30), 16777218, 3, -16777219.0f},
        {5, 5, 1, 1, 4, 1.0f},
    };
    for (const Loop &loop : kLoops) {
        const std::string text = std::string("{\nint s;\nint n;\nint st;\nint v;\nint j;\nfloat x;\nint i;\nint t[6];\n"
                                             "void OPEN()\n{\n") +
                                 loop.text + "\n" + kScriptEnd;
        for (const Case &c : kCases) {
            // (The fixed start's loop runs up to the limit one by one.)
            if (loop.form == FIXED && c.n > 100) continue;
            // The rules' own run: the variable advances only when the next
            // value passes, so that it ends on the last one. (A step that
            // wraps round the int range without reaching the limit never
            // ends: such a case is left out.)
            int32_t want[6] = {11, 12, 13, 14, 15, 16};
            int32_t i = loop.form == FIXED ? -2 : c.s;
            bool ends = true;
            if (i < c.n) {
                for (int turn = 0;; turn++) {
                    if (turn > 1000) {
                        ends = false;
                        break;
                    }
                    const int32_t index = loop.index_j ? c.j : i;
                    const int32_t value = loop.value == CELL_X ? ScriptFloatToInt(c.x)
                                          : ScriptFloatToInt((float)(loop.value == CELL_V ? c.v : i));
                    if (index >= 0 && index < 6) want[index] = value;
                    const int32_t next = (int32_t)((uint32_t)i + (uint32_t)(loop.form == STEPPED ? c.st : 1));
                    if (!(next < c.n)) break;
                    i = next;
                }
            }
            if (!ends) continue;
            for (bool counted : {false, true}) {
                LoadedScript s(text);
                ASSERT_TRUE(s.ok) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
                const int32_t fill[6] = {11, 12, 13, 14, 15, 16};
                memcpy(s.Global("t")->int_storage, fill, sizeof fill);
                s.Global("s")->int_value = c.s;
                s.Global("n")->int_value = c.n;
                s.Global("st")->int_value = c.st;
                s.Global("v")->int_value = c.v;
                s.Global("j")->int_value = c.j;
                s.Global("x")->float_value = c.x;
                if (counted) ScriptStepBudget.store(INT64_MAX / 2);
                s.program->open->intExecute(nullptr, nullptr);
                ScriptStepBudget.store(0);
                const std::string what = std::string(loop.text) + " s " + std::to_string(c.s) + " n " +
                                         std::to_string(c.n) + " st " + std::to_string(c.st) +
                                         (counted ? " counted" : "");
                EXPECT_EQ(s.Global("i")->int_value, i) << what;
                for (int e = 0; e < 6; e++) EXPECT_EQ(s.Global("t")->int_storage[e], want[e]) << what << " element " << e;
            }
        }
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

// Programs whose functions start with statements outside loops (which the
// straight form of the statement loop runs) and go on into loops, switches,
// while loops and breaks (where it hands the run to the full form), with
// calls of functions to themselves whose frames are ints and floats only
// and others that hold an array; `n` is set before each run. The last one
// reads its locals before it sets them (their starting values), calls
// itself among its arguments and, from n = 7 on, goes past the recursion
// limit.
const char *const kStraightPrograms[][2] = {
    {"int fib(int v)\n{\nif (v<2) return v;\nreturn fib(v-1)+fib(v-2);\n}\n",
     "r = fib(n);\nq = r * 2;\nfor (i=0;i<n;i++) q = q + fib(i);\n"},
    {"float fs(float v, int k)\n{\nfloat w;\nint c;\nw = v * 0.5;\nc = k + 1;\nif (v<1) return w;\n"
     "return fs(v-1, c) + w - c * k;\n}\n",
     "x = fs(n + 0.25, 3);\nif (x > 2) q = 1;\nelse q = 2;\nswitch (q)\n{\ncase 1:\nr = 10;\nbreak;\ncase 2:\nr = 20;\n"
     "break;\n}\nwhile (r > 3)\n{\nr = r - 3;\n}\n"},
    {"int arr(int v)\n{\nint t[3];\nt[0] = v;\nif (v<1) return 0;\nreturn arr(v-1) + t[0];\n}\n",
     "r = arr(n);\nfor (i=0;i<3;i++)\n{\nif (i==1) break;\nq = q + i;\n}\nr = r + i;\n"},
    {"int nest(int v)\n{\nif (v<1) return 1;\nreturn nest(v-1-nest(0)+1) * 2 + v;\n}\n"
     "void rec(int v)\n{\nif (v<1) return;\nq = q + v;\nrec(v-1);\nq = q * 2 - v;\n}\n",
     "r = nest(n % 6);\nq = 0;\nrec(n);\nfor (i=n;i<n+2;i++)\n{\nr = r + nest(1);\n}\n"},
    {"int gcd(int m, int k)\n{\nif (k==0) return m;\nreturn gcd(k, m % k);\n}\n",
     "r = gcd(n * 12 + 7, n + 3);\nx = r / 3;\ni = 0;\nwhile (i < 4)\n{\ni++;\nswitch (i)\n{\ncase 2:\nq = q + 5;\nbreak;\n}\n}\n"},
    {"float deep(int v, float w, int k)\n{\nint c;\nfloat s;\nc = c + k;\ns = s + w * 0.5;\nif (v<1) return s + c;\n"
     "return deep(v-1, w * 0.5 + deep(0, s, c), k + v) - c * s;\n}\n",
     "x = deep(n * 40, 0.75, n);\nr = x;\nfor (i=0;i<2;i++) q = q + r;\n"},
};

// The diagnostics of a run of OPEN.
std::vector<std::string> RunReports(LoadedScript &s) {
    CleanDebug();
    s.program->open->intExecute(nullptr, nullptr);
    std::vector<std::string> reports;
    for (int i = 0; i < DebugCount(); i++) reports.push_back(DebugText(i));
    return reports;
}

TEST(ScriptExecution, StraightRunsHandOverToTheFullFormAsTheDispatch) {
    CodegenInstall(false);
    for (const auto &program : kStraightPrograms) {
        const std::string text = std::string("{\nint n;\nint r;\nint q;\nint i;\nfloat x;\n") + program[0] +
                                 "void OPEN()\n{\n" + program[1] + kScriptEnd;
        for (int n : {0, 1, 2, 5, 9}) {
            LoadedScript straight(text), counted(text);
            ASSERT_TRUE(straight.ok && counted.ok) << program[1];
            straight.Global("n")->int_value = n;
            counted.Global("n")->int_value = n;
            straight.program->open->intExecute(nullptr, nullptr);
            ScriptStepBudget.store(INT64_MAX / 2);
            counted.program->open->intExecute(nullptr, nullptr);
            ScriptStepBudget.store(0);
            EXPECT_EQ(GlobalWords(straight), GlobalWords(counted)) << program[1] << " n " << n;
            EXPECT_EQ(straight.diagnostics, counted.diagnostics);
        }
    }
}

// The same programs with the frames of ints and floats saved and restored
// through the general copies (every variable's kind tested).
TEST(ScriptCalls, PlainFramesSaveWhatTheGeneralFramesSave) {
    CodegenInstall(false);
    int plain = 0, refused = 0;
    for (const auto &program : kStraightPrograms) {
        const std::string text = std::string("{\nint n;\nint r;\nint q;\nint i;\nfloat x;\n") + program[0] +
                                 "void OPEN()\n{\n" + program[1] + kScriptEnd;
        for (int n : {0, 3, 8}) {
            LoadedScript fast(text), general(text);
            ASSERT_TRUE(fast.ok && general.ok) << program[1];
            for (Fonction *g = general.program->first; g; g = g->next) {
                plain += g->plain_frame;
                g->plain_frame = 0;
            }
            fast.Global("n")->int_value = n;
            general.Global("n")->int_value = n;
            const std::vector<std::string> fast_reports = RunReports(fast);
            EXPECT_EQ(fast_reports, RunReports(general)) << program[1] << " n " << n;
            for (const std::string &r : fast_reports) refused += r.find("recursion too deep") != std::string::npos;
            EXPECT_EQ(GlobalWords(fast), GlobalWords(general)) << program[1] << " n " << n;
        }
    }
    // fib, fs, nest, rec, gcd and deep have plain frames; arr holds an array.
    EXPECT_EQ(plain, 3 * 6);
    // deep goes past the limit at n = 8: the call of the deepest level and
    // the call among its arguments are refused.
    EXPECT_EQ(refused, 2);
}

// A progress callback set by a statement of a straight run: the reports
// from the next statement end on are those of the full form from the start.
TEST(ScriptExecution, AProgressCallbackSetInAStraightRunSeesEveryStatementAfter) {
    CodegenInstall(false);
    const std::string text = std::string("{\nint r;\nint q;\nint i;\nint fib(int v)\n{\nif (v<2) return v;\n"
                                         "return fib(v-1)+fib(v-2);\n}\nvoid OPEN()\n{\nr = fib(5);\nq = hostcount();\n"
                                         "r = r + fib(3);\nif (r > 2) q = q + 1;\nfor (i=0;i<3;i++) q = q + i;\n") +
                             kScriptEnd;
    static std::vector<float> *reports;
    static Fonction *watched;
    std::vector<float> straight_reports, counted_reports;
    for (bool counted : {false, true}) {
        LoadedScript s(text);
        ASSERT_TRUE(s.ok);
        reports = counted ? &counted_reports : &straight_reports;
        watched = s.program->open;
        host_count_hook = [] { watched->progress = [](float fraction) { reports->push_back(fraction); }; };
        if (counted) ScriptStepBudget.store(INT64_MAX / 2);
        s.program->open->intExecute(nullptr, nullptr);
        ScriptStepBudget.store(0);
        host_count_hook = nullptr;
        EXPECT_EQ(s.Global("r")->int_value, 7);
        EXPECT_EQ(s.Global("q")->int_value, host_count_calls + 1 + 3);
    }
    EXPECT_GE(straight_reports.size(), 5u);
    EXPECT_EQ(straight_reports, counted_reports);
}

// A progress callback set by a call in the step or the test of a loop
// whose body is one element store (run in the loop end): the reports from
// then on are those of the statement dispatch, which a step budget keeps
// for every statement.
TEST(ScriptExecution, AProgressCallbackSetInAnElementStoreLoopSeesEveryStoreAfter) {
    CodegenInstall(false);
    static const char *const kLoops[] = {"for (i=0;i<30;i+=hostcount()) t[i] = i;",
                                         "for (i=0;i<12-hostcount();i++) t[i] = r;"};
    static std::vector<float> *reports;
    static Fonction *watched;
    for (const char *loop : kLoops) {
        const std::string text = std::string("{\nint r;\nint i;\nint t[40];\nvoid OPEN()\n{\nr = 5;\n") + loop + "\n" +
                                 "r = i;\n" + kScriptEnd;
        std::vector<float> turned_reports, counted_reports;
        std::vector<int32_t> turned_words;
        for (bool counted : {false, true}) {
            LoadedScript s(text);
            ASSERT_TRUE(s.ok) << loop;
            reports = counted ? &counted_reports : &turned_reports;
            watched = s.program->open;
            host_count_calls = 0;
            host_count_hook = [] {
                if (host_count_calls == 2) watched->progress = [](float fraction) { reports->push_back(fraction); };
            };
            if (counted) ScriptStepBudget.store(INT64_MAX / 2);
            s.program->open->intExecute(nullptr, nullptr);
            ScriptStepBudget.store(0);
            host_count_hook = nullptr;
            if (counted) EXPECT_EQ(GlobalWords(s), turned_words) << loop;
            else turned_words = GlobalWords(s);
        }
        EXPECT_GE(turned_reports.size(), 6u) << loop;
        EXPECT_EQ(turned_reports, counted_reports) << loop;
    }
}

}  // namespace script_fast_path_tests
