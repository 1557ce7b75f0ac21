// The code generator against the interpreter: every program of the script
// corpus runs interpreted and compiled with identical results, and random
// arithmetic and condition expressions give identical values both ways,
// except in the cases where native code is specified to differ (stated in
// their own test below).
#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "script/codegen_compile.h"
#include "script/codegen_float_loop.h"
#include "script/script_budget.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "tests/script/codegen_test_util.h"
#include "tests/script/script_test_util.h"

namespace {

// Values of every int, float and array global after OPEN, LOOP `loops`
// times and CLOSE, as text; and how many statements ran native.
struct Outcome {
    std::vector<std::string> globals;
    // The int and float values of the script functions' scalar parameters
    // and locals after the runs.
    std::vector<std::string> cells;
    int native = 0;
    int native_loops = 0;  // loops run whole as one native piece
    int whole = 0;         // pieces running a whole script function
    int float_held = 0;    // loop pieces holding float loops in registers
    int float_fused = 0;   // those with fused multiply-adds
    int element_loops = 0;  // loop pieces with their own int element code
    int element_whole = 0;  // int runs of whole functions with it
    int element_runs = 0;   // loop and whole pieces placing element runs with indexes in registers
    int versioned = 0;      // loops placed twice, with and without bound checks
    bool loaded = false;
    std::string diagnostics;
};

std::string Bits(float f) {
    char b[64];
    uint32_t u;
    memcpy(&u, &f, 4);
    snprintf(b, sizeof b, "%.9g(%08x)", f, u);
    return b;
}

// A float loop held in registers tests the floating-point environment
// first (stmxcsr [rsp-8]).
bool HoldsFloatLoop(const uint8_t *code, int size) {
    static const uint8_t pattern[] = {0x0F, 0xAE, 0x5C, 0x24, 0xF8};
    for (int k = 0; code && k + 5 <= size; k++)
        if (memcmp(code + k, pattern, 5) == 0) return true;
    return false;
}

// The loop pieces' own code for int array elements: stores at
// [rax+rcx*4], loads from [rdx+rcx*4].
bool HasElementCode(const uint8_t *code, int size) {
    static const uint8_t patterns[][3] = {{0xC7, 0x04, 0x88}, {0x89, 0x14, 0x88}, {0x01, 0x14, 0x88},
                                          {0x29, 0x14, 0x88}, {0x8B, 0x04, 0x8A}, {0x8B, 0x14, 0x8A}};
    for (int k = 0; code && k + 3 <= size; k++)
        for (const auto &p : patterns)
            if (memcmp(code + k, p, 3) == 0) return true;
    return false;
}

// Element runs placed by the pieces themselves address elements from an
// index in rcx: [rdx+rcx*4] loads, [rax+rcx*4] stores, a field's
// rcx times its stride.
bool HasElementRunCode(const uint8_t *code, int size) {
    static const uint8_t patterns[][4] = {{0xD9, 0x04, 0x8A, 0}, {0xDB, 0x04, 0x8A, 0}, {0xDB, 0x0C, 0x88, 0},
                                          {0x48, 0x8D, 0x04, 0x88}, {0x48, 0x69, 0xC1, 0}};
    for (int k = 0; code && k + 4 <= size; k++)
        for (const auto &p : patterns)
            if (memcmp(code + k, p, p[3] ? 4 : 3) == 0) return true;
    return false;
}

// A loop placed twice picks its copy from the limit read when it started:
// mov eax, [rsp+slot]; cmp eax, imm32; jg rel32.
bool HasVersionedLoop(const uint8_t *code, int size) {
    for (int k = 0; code && k + 11 <= size; k++)
        if (code[k] == 0x8B && code[k + 1] == 0x44 && code[k + 2] == 0x24 && code[k + 4] == 0x3D &&
            code[k + 9] == 0x0F && code[k + 10] == 0x8F)
            return true;
    return false;
}

int NativeStatements(Fonction *f) {
    int n = 0;
    for (int i = 0; i < f->nops; i++) {
        int k = f->ops[i].kind;
        n += k == TYPE_OPGENERATED || k == TYPE_MERGED || k == TYPE_CONDITIONCODE || k == TYPE_ACTIONCODE ||
             (k == TYPE_OPERATION && f->ops[i].code);
    }
    return n;
}

// A floating-point environment for the runs (not for loading): the SSE
// control and status word and the x87 control word; 0 keeps the default.
struct FpEnvironment {
    uint32_t mxcsr = 0;
    uint16_t x87 = 0;
};

// Bits given to named int and float globals once the program is loaded.
using Preset = std::vector<std::pair<const char *, uint32_t>>;

// Pieces with fused multiply-adds (VEX 0F38, 66 prefix, the scalar single
// forms 213 and 231 of add, subtract and negated add).
bool HasFusedCode(const uint8_t *code, int size) {
    for (int k = 0; code && k + 5 <= size; k++)
        if (code[k] == 0xC4 && (code[k + 1] & 0x1F) == 0x02 && (code[k + 2] & 0x87) == 0x01 &&
            (code[k + 3] == 0xA9 || code[k + 3] == 0xAB || code[k + 3] == 0xAD || code[k + 3] == 0xB9 ||
             code[k + 3] == 0xBB || code[k + 3] == 0xBD))
            return true;
    return false;
}

// `budget` > 0 runs with a step budget: every statement then runs on its
// own (native statements by their own pieces), never a whole loop piece.
Outcome RunProgram(const std::string &text, bool native, int loops, int64_t budget = 0,
                   FpEnvironment environment = FpEnvironment(), const Preset &preset = Preset()) {
    Outcome out;
    CodegenInstall(native);
    CleanDebug();
    host_count_calls = 0;
    Program *p = new Program();
    out.loaded = ScriptLoadText(p, text.c_str(), TestTable(), nullptr);
    CodegenInstall(false);
    for (int i = 0; i < DebugCount(); i++) out.diagnostics += std::string(DebugText(i)) + "\n";
    for (Fonction *f : {p->open, p->loop, p->close})
        if (f) {
            out.native += NativeStatements(f);
            for (int i = 0; i < f->nops; i++) {
                out.native_loops += f->ops[i].block_code != nullptr;
                out.float_held += HoldsFloatLoop(f->ops[i].block_code, f->ops[i].block_size);
                out.float_fused += HasFusedCode(f->ops[i].block_code, f->ops[i].block_size);
                out.element_loops += HasElementCode(f->ops[i].block_code, f->ops[i].block_size);
                out.element_runs += HasElementRunCode(f->ops[i].block_code, f->ops[i].block_size);
                out.versioned += HasVersionedLoop(f->ops[i].block_code, f->ops[i].block_size);
            }
            if (f->codegen_state)
                out.whole += (f->codegen_state->whole_int != nullptr) + (f->codegen_state->whole_float != nullptr);
        }
    for (Fonction *f = p->first; f; f = f->next) {
        out.native += f->host_kind == 0 ? NativeStatements(f) : 0;
        if (f->host_kind == 0 && f->codegen_state) {
            const FonctionCodeGen *c = f->codegen_state;
            out.whole += (c->whole_int != nullptr) + (c->whole_float != nullptr);
            out.element_whole += HasElementCode(c->whole_int, c->whole_int_size);
            out.element_runs += HasElementRunCode(c->whole_int, c->whole_int_size) +
                                HasElementRunCode(c->whole_float, c->whole_float_size);
        }
    }
    for (const auto &value : preset)
        for (int i = 0; i < p->nglobals; i++)
            if (p->globals[i].name && strcmp(p->globals[i].name, value.first) == 0) {
                if (p->globals[i].kind == VAR_FLOAT) memcpy(&p->globals[i].float_value, &value.second, 4);
                else p->globals[i].int_value = (int32_t)value.second;
            }
    if (out.loaded) {
        ScriptStepBudget = budget;
        uint32_t mxcsr;
        uint16_t x87;
        __asm__ volatile("stmxcsr %0\n\tfnstcw %1" : "=m"(mxcsr), "=m"(x87));
        if (environment.mxcsr) __asm__ volatile("ldmxcsr %0" : : "m"(environment.mxcsr));
        if (environment.x87) __asm__ volatile("fldcw %0" : : "m"(environment.x87));
        if (p->open) p->open->intExecute(nullptr, nullptr);
        for (int i = 0; i < loops && p->loop; i++) p->loop->intExecute(nullptr, nullptr);
        if (p->close) p->close->intExecute(nullptr, nullptr);
        __asm__ volatile("ldmxcsr %0\n\tfldcw %1" : : "m"(mxcsr), "m"(x87));
        ScriptStepBudget = 0;
    }
    // What the runs reported.
    for (int i = 0; i < DebugCount(); i++) out.globals.push_back(std::string("diagnostic=") + DebugText(i));
    for (int i = 0; i < p->nglobals; i++) {
        Variable &v = p->globals[i];
        std::string s = std::string(v.name ? v.name : "?") + "=";
        if (v.kind == VAR_INT) s += std::to_string(v.int_value);
        else if (v.kind == VAR_FLOAT) s += Bits(v.float_value);
        else if (v.kind == VAR_INT_ARRAY && v.int_storage)
            for (int k = 0; k < v.size * (v.dim2 > 0 ? v.dim2 : 1); k++) s += std::to_string(v.int_storage[k]) + ",";
        else if (v.kind == VAR_FLOAT_ARRAY && v.float_storage)
            for (int k = 0; k < v.size * (v.dim2 > 0 ? v.dim2 : 1); k++) s += Bits(v.float_storage[k]) + ",";
        else if (v.kind == VAR_STRING && v.string_value)
            for (int k = 0; k < v.bound; k++) s += std::to_string((unsigned char)v.string_value[k]) + ",";
        else if (v.kind == VAR_STRUCT && v.int_storage && v.struct_type >= 0 && v.struct_type < p->nstructures) {
            int words = p->structures[v.struct_type].byte_size / 4 * (v.initial_bytes > 0 ? v.initial_bytes : 1);
            for (int k = 0; k < words; k++) s += std::to_string(v.int_storage[k]) + ",";
        } else
            continue;
        out.globals.push_back(s);
    }
    out.globals.push_back("host calls=" + std::to_string(host_count_calls));
    for (Fonction *f = p->first; f; f = f->next) {
        if (f->host_kind != 0) continue;
        for (int i = 0; i < f->nparams + f->nvars; i++) {
            const Variable &v = i < f->nparams ? f->params[i] : f->locals[i - f->nparams];
            if (v.kind == VAR_INT || v.kind == VAR_FLOAT)
                out.cells.push_back(std::string(f->name ? f->name : "?") + "." + (v.name ? v.name : "?") + "=" +
                                    std::to_string(v.int_value) + "/" + Bits(v.float_value));
        }
    }
    p->Release();
    delete p;
    CleanDebug();
    return out;
}

std::string ReadAll(const std::string &path) {
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    return text;
}

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    for (const char *dir : {"/tests/script/data", "/tests/script/data/codegen"}) {
        std::string path = std::string(ENGINE_SOURCE_DIR) + dir;
        DIR *d = opendir(path.c_str());
        if (!d) continue;
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".scr") files.push_back(path + "/" + name);
        }
        closedir(d);
    }
    return files;
}

TEST(CodegenDifferential, EveryCorpusProgramGivesTheInterpretersResults) {
    std::vector<std::string> files = CorpusFiles();
    ASSERT_GE(files.size(), 4u);
    int native_total = 0;
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        std::string text = ReadAll(file);
        Outcome slow = RunProgram(text, false, 3);
        Outcome fast = RunProgram(text, true, 3);
        EXPECT_TRUE(slow.loaded);
        EXPECT_TRUE(fast.loaded);
        if (getenv("CODEGEN_SHOW")) for (auto &g : fast.globals) printf("  %s\n", g.c_str());
        EXPECT_EQ(slow.native, 0);
        native_total += fast.native;
        ASSERT_EQ(slow.globals.size(), fast.globals.size());
        for (size_t i = 0; i < slow.globals.size(); i++) EXPECT_EQ(fast.globals[i], slow.globals[i]);
    }
    EXPECT_GT(native_total, 100) << "the corpus hardly reached native code";
}

}  // namespace

namespace {

// Random expressions whose every intermediate value is exact in single
// precision (small ints, quarters, divisions by powers of two), so the
// extended precision the register form keeps between operations cannot
// show; deep trees (over five levels) take the memory form.
struct ExpressionMaker {
    std::mt19937 rng;
    explicit ExpressionMaker(unsigned seed) : rng(seed) {}
    int Pick(int n) { return (int)(rng() % (unsigned)n); }

    std::string Leaf(bool ints_only) {
        switch (Pick(ints_only ? 2 : 4)) {
        case 0: return "i" + std::to_string(Pick(4));
        case 1: return std::to_string(Pick(10));
        case 2: return "f" + std::to_string(Pick(4));
        default: {
            char b[16];
            snprintf(b, sizeof b, "%g", Pick(17) * 0.25);
            return b;
        }
        }
    }
    // Float-valued expression of at most `depth` levels.
    std::string Float(int depth) {
        if (depth == 0 || Pick(10) < 2) return Leaf(false);
        // Deep levels chain a leaf on the right, keeping the text short.
        int op = depth > 4 ? Pick(2) : Pick(5);
        std::string a = Float(depth - 1);
        std::string b = depth > 3 ? Leaf(false) : Float(depth - 1);
        switch (op) {
        case 0: return "(" + a + " + " + b + ")";
        case 1: return "(" + a + " - " + b + ")";
        case 2: return "(" + a + " * " + Leaf(false) + ")";
        case 3: return "(" + a + " / " + std::string(Pick(2) ? "4" : "0.5") + ")";
        default: return "(" + a + " % " + std::to_string(2 + Pick(4)) + ")";
        }
    }
    // Int-valued expression: no float leaf and no fraction anywhere.
    std::string Int(int depth) {
        if (depth == 0 || Pick(10) < 2) return Leaf(true);
        std::string a = Int(depth - 1);
        std::string b = depth > 3 ? Leaf(true) : Int(depth - 1);
        switch (depth > 4 ? Pick(2) : Pick(5)) {
        case 0: return "(" + a + " + " + b + ")";
        case 1: return "(" + a + " - " + b + ")";
        case 2: return "(" + a + " * " + Leaf(true) + ")";
        case 3: return "(" + a + " / " + std::to_string(1 + Pick(5)) + ")";
        default: return "(" + a + " % " + std::to_string(2 + Pick(4)) + ")";
        }
    }
    std::string Condition(int depth) {
        static const char *ops[] = {"<", ">", "<=", ">=", "==", "!="};
        if (depth > 0 && Pick(3) == 0)
            return "(" + Condition(depth - 1) + (Pick(2) ? " && " : " || ") + Condition(depth - 1) + ")";
        bool ints = Pick(2);
        std::string a = ints ? Int(2) : Float(3), b = ints ? Int(2) : Float(3);
        return a + " " + ops[Pick(6)] + " " + b;
    }
    std::string Statement() {
        std::string r = std::to_string(Pick(8));
        int depth = 1 + Pick(8);
        switch (Pick(5)) {
        case 0: return "  r" + r + " = " + Float(depth) + ";\n";
        case 1: return "  k" + r + " = " + Int(depth) + ";\n";
        case 2: return "  r" + r + (Pick(2) ? " += " : " -= ") + Float(depth) + ";\n";
        case 3: return "  k" + r + (Pick(2) ? " += " : " -= ") + Int(depth) + ";\n";
        default: return "  if (" + Condition(1) + ") hits = hits + " + std::to_string(1 << Pick(10)) + ";\n";
        }
    }
    // With `other`, each statement is one of its statements half the time.
    std::string Program(int statements, const std::string &more_globals = "", const std::string &more_locals = "",
                        const std::function<std::string()> &other = nullptr) {
        std::string text = "{\n" + more_globals;
        for (int i = 0; i < 8; i++) text += "float r" + std::to_string(i) + ";\nint k" + std::to_string(i) + ";\n";
        text += "int hits;\nvoid OPEN()\n{\n  int i0;\n  int i1;\n  int i2;\n  int i3;\n";
        text += "  float f0;\n  float f1;\n  float f2;\n  float f3;\n" + more_locals;
        for (int i = 0; i < 4; i++) {
            text += "  i" + std::to_string(i) + " = " + std::to_string(Pick(19) - 9) + ";\n";
            char b[64];
            snprintf(b, sizeof b, "  f%d = %g;\n", i, (Pick(33) - 16) * 0.25);
            text += b;
        }
        for (int s = 0; s < statements; s++) {
            std::string statement = other && Pick(2) ? other() : Statement();
            // The reader takes statements of a bounded length.
            if (statement.size() < 160) text += statement;
        }
        return text + "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    }
};

// Runs a random program both ways and expects the same globals; the
// generated run's outcome.
Outcome SameGlobalsBothWays(const std::string &text, unsigned seed) {
    Outcome slow = RunProgram(text, false, 0);
    Outcome fast = RunProgram(text, true, 0);
    EXPECT_TRUE(slow.loaded && fast.loaded) << slow.diagnostics << text;
    EXPECT_EQ(slow.globals.size(), fast.globals.size());
    for (size_t i = 0; i < slow.globals.size() && i < fast.globals.size(); i++)
        EXPECT_EQ(fast.globals[i], slow.globals[i]) << "seed " << seed << "\n" << text;
    return fast;
}

TEST(CodegenDifferential, RandomExpressionsAndConditionsMatchTheInterpreter) {
    int native = 0;
    for (unsigned seed = 1; seed <= 12; seed++) {
        ExpressionMaker maker(seed);
        native += SameGlobalsBothWays(maker.Program(60), seed).native;
    }
    EXPECT_GT(native, 12 * 40);
}

// Random programs whose int literals span the whole int range, among the
// random expressions above, each literal an int whose float is itself (an
// int place holds a literal's float truncated in the interpreter and the
// literal itself in generated code: the two agree on these): literals
// given with "=" to int and float cells, int elements (at constant, cell
// and sum indexes, in loops too), structure fields and bytes, passed to int
// parameters, read back from elements and fields, and compared with a cell
// holding a literal, where the two
// literals are equal or have different floats (there the interpreter's
// float comparison and generated code's exact one agree). They have cells
// of their own (b, s, t, u, pts, name), which the random expressions do
// not read: those compute ints in floats on one side and exactly on the
// other.
struct LiteralMaker : ExpressionMaker {
    explicit LiteralMaker(unsigned seed) : ExpressionMaker(seed) {}
    int32_t Value() { return FloatExact(AnyValue()); }
    int32_t AnyValue() {
        static const int32_t kEdges[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX - 1, INT32_MAX, 0, -1};
        switch (Pick(5)) {
        case 0: return (int32_t)rng();
        case 1: return (Pick(2) ? 1 : -1) * ((1 << 24) + Pick(9) - 4);
        case 2: return kEdges[Pick(6)];
        case 3: return Pick(2) ? INT32_MAX - Pick(300) : INT32_MIN + Pick(300);
        default: return (int32_t)(rng() >> Pick(32));
        }
    }
    // The int nearest v whose float is the int itself (the largest below
    // 2^31 for the ints that round up to it).
    static int32_t FloatExact(int32_t v) {
        const float f = (float)v;
        return f >= 2147483648.0f ? 2147483520 : (int32_t)f;
    }
    std::string Literal() { return std::to_string(Value()); }
    std::string Cell() { return "b" + std::to_string(Pick(4)); }
    std::string LiteralStatement() {
        switch (Pick(11)) {
        case 0: return "  " + Cell() + " = " + Literal() + ";\n";
        case 1: return "  s" + std::to_string(Pick(4)) + " = " + Literal() + ";\n";
        case 2: return "  t[" + std::to_string(Pick(8)) + "] = " + Literal() + ";\n";
        case 3: return "  t[j] = " + Literal() + ";\n  u[j + 1] = " + Cell() + ";\n";
        case 4: return "  pts[" + std::to_string(Pick(3)) + "].a = " + Literal() + ";\n  pts[m].a = " + Cell() + ";\n";
        case 5: return "  name[" + std::to_string(Pick(8)) + "] = " + Literal() + ";\n";
        case 6: return "  take(" + Literal() + ");\n  take(" + Cell() + ");\n";
        case 7: return "  " + Cell() + " = t[" + std::to_string(Pick(8)) + "];\n  " + Cell() + " = pts[m].a;\n";
        case 8: return "  for (q = 0; q < " + std::to_string(Pick(8)) + "; q++) t[q] = " + Literal() + ";\n";
        case 9: return "  for (q = 1; q < 7; q++) u[q] = " + Cell() + ";\n";
        default: {
            static const char *ops[] = {" == ", " != ", " < ", " <= ", " > ", " >= "};
            const int32_t first = Value();
            int32_t second = Pick(3) == 0 ? first : Value();
            // Two ints of one float compare apart exactly and alike in floats.
            if (second != first && (float)second == (float)first) second = first;
            const std::string cell = Cell();
            return "  " + cell + " = " + std::to_string(first) + ";\n  if (" + cell + ops[Pick(6)] +
                   std::to_string(second) + ") lh = lh + " + std::to_string(1 << Pick(12)) + ";\n";
        }
        }
    }
    std::string Program(int statements) {
        const std::string globals = "int b0;\nint b1;\nint b2;\nint b3;\nfloat s0;\nfloat s1;\nfloat s2;\nfloat s3;\n"
                                    "int t[8];\nint u[8];\nchar name[8];\nint lh;\nint lk;\n"
                                    "struct Pt\n{\nint a;\nfloat w;\n}\nstruct Pt pts[3];\n"
                                    "void take(int v)\n{\n  lk = lk + 1;\n  u[0] = v;\n  t[7] = v;\n}\n";
        const std::string locals = "  int j;\n  int m;\n  int q;\n  j = " + std::to_string(Pick(7)) + ";\n  m = " +
                                   std::to_string(Pick(3)) + ";\n";
        return ExpressionMaker::Program(statements, globals, locals, [this] { return LiteralStatement(); });
    }
};

TEST(CodegenDifferential, RandomProgramsWithLiteralsOfTheWholeIntRangeMatchTheInterpreter) {
    int native = 0, literals_seen = 0;
    for (unsigned seed = 1; seed <= 16; seed++) {
        LiteralMaker maker(seed);
        const Outcome fast = SameGlobalsBothWays(maker.Program(80), seed);
        native += fast.native;
        for (const std::string &g : fast.globals)
            for (const char *cell : {"b0=", "b1=", "b2=", "b3="})
                literals_seen += g.rfind(cell, 0) == 0 && g.size() >= 11;  // a value of 8 characters or more
    }
    EXPECT_GT(native, 16 * 50);
    EXPECT_GT(literals_seen, 16) << "few cells ended with large literals";
}

}  // namespace

namespace {

// Where native code is specified to differ from the interpreter, it gives
// its own specified result; each case names the global it checks.
TEST(CodegenDifferential, SpecifiedDifferencesFromTheInterpreter) {
    struct Case {
        const char *what;
        const char *body;  // statements of OPEN, with locals a, b (int) and x, y (float)
        const char *native, *interpreted;  // value of the global g, as RunProgram prints it
    } cases[] = {
        {"a float comparison with a NaN operand: > is true natively", "x = 0; y = x / x; if (y > 1) g = 1;", "g=1",
         "g=0"},
        {"and <= is false natively", "x = 0; y = x / x; g = 5; if (y <= 1) g = 7;", "g=5", "g=7"},
        {"and >= is true natively", "x = 0; y = x / x; if (y >= 1) g = 1;", "g=1", "g=0"},
        {"and < is false natively", "x = 0; y = x / x; g = 5; if (y < 1) g = 7;", "g=5", "g=7"},
        {"an int target of a deep sum with a float operand rounds to nearest",
         "a = 1; x = 1.75; g = ((((((a + b) + b) + b) + b) + b) + b) + x;", "g=3", "g=2"},
        {"int operands keep 64-bit precision on the x87 stack", "a = 16777217; g = a + b * 2;", "g=16777217",
         "g=16777216"},
        {"an int literal moves into an int natively, through its float when interpreted", "g = 16777217;",
         "g=16777217", "g=16777216"},
        {"and one out of range as a float", "g = 2147483647;", "g=2147483647", "g=-2147483648"},
        {"the quick float == of two cells takes the second truncated when interpreted",
         "x = 2.5; y = 2.0; if (x == y) g = 1;", "g=1", "g=0"},
        {"and the quick float != compares the floats", "x = 2.5; y = 2.9; if (x != y) g = 1;", "g=0", "g=1"},
        {"a float sum keeps the x87's precision natively (-2.1 + 0.7 + 1.4 is 5.96e-8), single precision "
         "interpreted (0)",
         "x = -2.1; y = 0.7; g = (x + y + 1.4) * 100000000;", "g=5", "g=0"},
    };
    for (const Case &c : cases) {
        std::string text = std::string("{\nint g;\nvoid OPEN()\n{\n  int a;\n  int b;\n  float x;\n  float y;\n  b = 0;\n  ") +
                           c.body + "\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
        Outcome slow = RunProgram(text, false, 0);
        Outcome fast = RunProgram(text, true, 0);
        ASSERT_TRUE(slow.loaded && fast.loaded) << slow.diagnostics;
        EXPECT_EQ(fast.globals[0], c.native) << c.what;
        EXPECT_EQ(slow.globals[0], c.interpreted) << c.what;
    }
}

// The values that the expression code gives at its edges: real division of
// two ints, truncation of the register form's stores and of a constant, and
// a remainder of floats taken from their truncated values. The interpreter
// gives the same values.
TEST(CodegenDifferential, ExpressionCodeEdgeValues) {
    struct Case {
        const char *what;
        const char *body;  // statements of OPEN, with locals a, b (int) and x, y (float)
        const char *g;     // value of the global g afterwards
    } cases[] = {
        {"an int quotient assigned to a float is a real division", "a = 7; b = 2; x = a / b; g = x * 2;", "g=7"},
        {"assigned to an int it is truncated", "a = 7; b = 2; g = a / b;", "g=3"},
        {"an int minus a float into an int truncates toward zero", "a = 1; x = 1.75; g = a - x;", "g=0"},
        {"an int plus a float into an int in the register form truncates", "a = 2; x = 1.5; g = a + x;", "g=3"},
        {"a float variable alone into an int is truncated", "y = 3.5; g = y;", "g=3"},
        {"a float constant into an int is truncated when generated", "g = 2.7;", "g=2"},
        {"a remainder of two floats truncates both first", "x = 7.9; y = 2.9; g = x % y;", "g=1"},
        {"a remainder inside a sum", "x = 7.9; y = 2.9; a = 5; g = a + x % y;", "g=6"},
        {"a float equal to the int constant 0 after truncation", "x = 0.5; g = 4; if (x == 0) g = 9;", "g=9"},
        {"and not different from it", "x = 0.5; g = 4; if (x != 0) g = 9;", "g=4"},
        {"three levels of && take every comparison",
         "a = 1; b = 2; g = 0; if (((a < b) && (b > a)) && ((a == 1) && (b != 1))) g = 5;", "g=5"},
        {"and one false comparison among them decides",
         "a = 1; b = 2; g = 0; if (((a < b) && (b > a)) && ((a == 1) && (b != 2))) g = 5;", "g=0"},
    };
    for (const Case &c : cases) {
        std::string text = std::string("{\nint g;\nvoid OPEN()\n{\n  int a;\n  int b;\n  float x;\n  float y;\n  ") +
                           c.body + "\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
        Outcome slow = RunProgram(text, false, 0);
        Outcome fast = RunProgram(text, true, 0);
        ASSERT_TRUE(slow.loaded && fast.loaded) << c.what << "\n" << slow.diagnostics;
        EXPECT_GT(fast.native, 0) << c.what;
        EXPECT_EQ(fast.globals[0], c.g) << c.what;
        EXPECT_EQ(slow.globals[0], c.g) << c.what;
    }
}

// Elements of a built-in int array and calls of host built-ins inside
// expressions that take the memory form (a tangent, or an index nested six
// levels deep, keeps a statement out of the register form): compiled, they
// give the interpreter's values, and every statement runs native.
TEST(CodegenDifferential, BuiltinsInMemoryFormExpressionsMatchTheInterpreter) {
    const char *const bodies[] = {
        "a = 2; x = 0.5; r = tan(x) + TAB[a] * 3;",
        "a = 1; r = tan(TAB[a] * 0.01) - TAB[a + 1];",
        "a = 3; x = 0.25; r = TAB[a] * x + tan(x) * TAB[0];",
        "a = 1; g = tan(0.5) * 4 + TAB[a];",
        "a = 0; t[TAB[a + 1] / (10 + a * (1 + a * (1 + a * (1 + a * (1 + a)))))] = 2.5;",
        "a = 1; t[TAB[a + 2] / (1 + a * (1 + a * (1 + a * (1 + a * (1 + a)))))] = a + 1.5;",
        "a = 2; t[hostadd(a, 1) / (1 + a * (1 + a * (1 + a * (1 + a * (1 + a)))))] = 4.5;",
        "a = 1; t[hostadd(a, 3) + a * (1 - a * (1 + a * (1 + a * (1 + a * (1 + a)))))] = 0.5;",
        "a = 3; r = tan(0.25) + hostadd(a, 4) * hostscale(0.5);",
    };
    for (const char *body : bodies) {
        SCOPED_TRACE(body);
        std::string text = std::string("{\nint g;\nfloat r;\nfloat t[8];\nvoid OPEN()\n{\n  int a;\n  float x;\n  ") +
                           body + "\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
        Outcome slow = RunProgram(text, false, 0);
        Outcome fast = RunProgram(text, true, 0);
        ASSERT_TRUE(slow.loaded && fast.loaded) << slow.diagnostics;
        EXPECT_EQ(fast.globals, slow.globals);
        // Every statement of the body runs native.
        EXPECT_EQ(fast.native, (int)std::count(body, body + strlen(body), ';'));
    }
}

}  // namespace

namespace {

// Random element reads and stores of every kind (int, float and character
// arrays, local and global; structure fields of an array of a structure
// type, of vectors and of matrices), with indexes inside and outside the
// storage: plain and float variables, constants and expressions, negative
// and far beyond. Under the address sanitizer an access outside the storage
// fails the test by itself; the globals must match the interpreter's.
struct ElementMaker {
    std::mt19937 rng;
    explicit ElementMaker(unsigned seed) : rng(seed) {}
    int Pick(int n) { return (int)(rng() % (unsigned)n); }

    // Index texts: mostly in range, often just outside, sometimes far.
    std::string Index() {
        switch (Pick(6)) {
        case 0: return "i" + std::to_string(Pick(6));
        case 1: return std::to_string(Pick(10) - 2);
        case 2: return "(i" + std::to_string(Pick(6)) + " + " + std::to_string(Pick(5) - 1) + ")";
        case 3: return "(i" + std::to_string(Pick(6)) + " * " + std::to_string(1 + Pick(3)) + " - 1)";
        case 4: return "f" + std::to_string(Pick(2));
        default: return "i" + std::to_string(Pick(4));
        }
    }
    // An int-valued element (int array, character, int field).
    std::string IntElement() {
        static const char *arrays[] = {"la", "ga", "name"};
        switch (Pick(4)) {
        case 0: return std::string(arrays[Pick(3)]) + "[" + Index() + "]";
        case 1: return "pts[" + Index() + "].a";
        case 2: return "la[" + Index() + "]";
        default: return "ga[" + Index() + "]";
        }
    }
    // A float-valued element (float array, float field, vector, matrix).
    std::string FloatElement() {
        static const char *fields[] = {"x", "y", "z"};
        switch (Pick(5)) {
        case 0: return "lf[" + Index() + "]";
        case 1: return "gf[" + Index() + "]";
        case 2: return "pts[" + Index() + "].b";
        case 3: return std::string("gv[") + Index() + "]." + fields[Pick(3)];
        default: return std::string("gm[") + Index() + "].a" + std::to_string(1 + Pick(4)) + std::to_string(1 + Pick(4));
        }
    }
    std::string IntValue() {
        switch (Pick(4)) {
        case 0: return IntElement();
        case 1: return std::to_string(Pick(300) - 100);
        case 2: return IntElement() + " + " + IntElement();
        default: return "i" + std::to_string(Pick(4));
        }
    }
    std::string FloatValue() {
        switch (Pick(4)) {
        case 0: return FloatElement();
        case 1: return std::to_string(Pick(40) - 20) + ".5";
        case 2: return FloatElement() + " - " + FloatElement();
        default: return IntElement() + " * 0.25";
        }
    }
    std::string Statement() {
        static const char *ops[] = {" = ", " += ", " -= "};
        std::string r = std::to_string(Pick(4));
        switch (Pick(7)) {
        case 0: return "k" + r + " = " + IntValue() + ";";
        case 1: return "r" + r + " = " + FloatValue() + ";";
        case 2: return IntElement() + ops[Pick(3)] + IntValue() + ";";
        case 3: return FloatElement() + ops[Pick(3)] + FloatValue() + ";";
        case 4: return IntElement() + ops[Pick(3)] + "i" + std::to_string(Pick(6)) + ";";
        case 5: return "if (" + IntElement() + " > " + std::to_string(Pick(20) - 5) + ") hits = hits + 1;";
        default: return FloatElement() + " = f" + std::to_string(Pick(2)) + ";";
        }
    }
    std::string Program(int statements) {
        std::string text = "{\nint ga[4];\nfloat gf[5];\nvector gv[3];\nmatrix gm[2];\n"
                           "struct Pt\n{\nint a;\nfloat b;\n}\nstruct Pt pts[3];\nint hits;\nint out[8];\n";
        for (int i = 0; i < 4; i++) text += "int k" + std::to_string(i) + ";\nfloat r" + std::to_string(i) + ";\n";
        text += "void OPEN()\n{\n  int la[5];\n  float lf[6];\n  char name[7];\n  int j;\n";
        for (int i = 0; i < 6; i++) text += "  int i" + std::to_string(i) + ";\n";
        text += "  float f0;\n  float f1;\n";
        // Small indexes, some just outside; two far outside, one negative.
        for (int i = 0; i < 4; i++) text += "  i" + std::to_string(i) + " = " + std::to_string(Pick(9) - 2) + ";\n";
        text += "  i4 = 1000000;\n  i5 = -100000;\n";
        text += "  f0 = " + std::to_string(Pick(7) - 1) + ".75;\n  f1 = -" + std::to_string(Pick(3)) + ".5;\n";
        text += "  for (j=0;j<5;j++) la[j] = j * 3 - 4;\n  for (j=0;j<6;j++) lf[j] = j * 0.5 - 1;\n";
        text += "  for (j=0;j<6;j++) name[j] = 65 + j;\n";
        for (int s = 0; s < statements; s++) {
            std::string statement = "  " + Statement() + "\n";
            if (statement.size() < 150) text += statement;
        }
        // The locals reach the globals.
        text += "  for (j=0;j<5;j++) out[j] = la[j];\n  for (j=0;j<7;j++) out[7] = out[7] * 3 + name[j];\n";
        text += "  for (j=0;j<6;j++) r3 = r3 * 2 + lf[j];\n";
        return text + "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    }
};

TEST(CodegenDifferential, RandomElementIndexesInAndOutOfRangeMatchTheInterpreter) {
    int native = 0;
    for (unsigned seed = 1; seed <= 16; seed++) {
        ElementMaker maker(seed);
        std::string text = maker.Program(50);
        Outcome slow = RunProgram(text, false, 0);
        Outcome fast = RunProgram(text, true, 0);
        ASSERT_TRUE(slow.loaded && fast.loaded) << slow.diagnostics << text;
        native += fast.native;
        ASSERT_EQ(slow.globals.size(), fast.globals.size());
        for (size_t i = 0; i < slow.globals.size(); i++)
            EXPECT_EQ(fast.globals[i], slow.globals[i]) << "seed " << seed << "\n" << text;
    }
    EXPECT_GT(native, 16 * 30) << "the element statements hardly reached native code";
}

// The two programs that crashed or wrote into other memory: the far index
// reads 0 and the far store changes nothing, both ways.
TEST(CodegenDifferential, FarIndexesReadZeroAndStoreNothing) {
    const char *programs[] = {
        "{\nint a[4];\nint b;\nint i;\nvoid OPEN()\n{\n  a[3] = 9;\n  i = -100000;\n  b = a[i+7];\n}\n"
        "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n",
        "{\nint a[100];\nint b;\nint i;\nint c[4];\nvoid OPEN()\n{\n  i = 1000000;\n  a[i] = 5;\n  b = a[i];\n"
        "  a[99] = 7;\n  a[100] = 8;\n  a[-1] = 6;\n  b = b + a[99];\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n",
    };
    const char *expected_b[] = {"b=0", "b=7"};
    for (int i = 0; i < 2; i++) {
        for (bool native : {false, true}) {
            Outcome o = RunProgram(programs[i], native, 0);
            ASSERT_TRUE(o.loaded) << o.diagnostics;
            EXPECT_EQ(o.globals[1], expected_b[i]) << "program " << i << (native ? " native" : " interpreted");
            if (i == 1) {
                EXPECT_EQ(o.globals[3], "c=0,0,0,0,") << (native ? "native" : "interpreted");
            }
        }
    }
}

}  // namespace

namespace {

// Random nests of loops of every form (constant and variable starts, `<`
// against a constant or a variable limit that the body may lower, `<=`,
// `>`, `>=`, steps of one, two and a variable), with bodies of int and float
// assignments, element stores, if/else and now and then a break (which
// keeps its loop with the interpreter). Whole native loops must leave the
// interpreter's globals.
struct LoopMaker {
    std::mt19937 rng;
    explicit LoopMaker(unsigned seed) : rng(seed) {}
    int Pick(int n) { return (int)(rng() % (unsigned)n); }

    std::string Var(int depth) { return "i" + std::to_string(depth); }
    int direction[8] = {};  // +1 for a loop counting up, -1 down, by level
    std::string Assignment(int depth) {
        std::string v = depth > 0 ? Var(Pick(depth)) : std::to_string(Pick(5));
        std::string r = std::to_string(Pick(4));
        // Now and then the loop's own variable moves on a step of its own
        // (in its loop's direction, so that the loop still ends).
        if (depth > 0 && Pick(9) == 0)
            return Var(depth - 1) + " = " + Var(depth - 1) + (direction[depth - 1] > 0 ? " + 1;" : " - 1;");
        switch (Pick(7)) {
        case 0: return "k" + r + " = k" + r + " + " + v + ";";
        case 1: return "r" + r + " = r" + r + " * 0.5 + " + v + ";";
        case 2: return "arr[" + v + "] = arr[" + v + "] + " + std::to_string(Pick(9) - 4) + ";";
        // Ints stay well inside the floats' exact range.
        case 3: return "k" + r + " = (k" + r + " % 1000) * 3 - " + v + " % 7;";
        case 4: return "n1 = n1 - 1;";
        case 5: return "r" + r + " += " + v + " / 4;";
        default: return "hits = hits + 1;";
        }
    }
    std::string Loop(int depth) {
        std::string v = Var(depth);
        std::string head;
        switch (Pick(10)) {
        case 9: head = v + "=8;" + v + ">n0;" + v + "-=st"; break;
        case 0: head = v + "=0;" + v + "<" + std::to_string(Pick(6)) + ";" + v + "++"; break;
        case 1: head = v + "=" + std::to_string(Pick(3)) + ";" + v + "<n1;" + v + "++"; break;
        case 2: head = v + "=n0;" + v + "<n1;" + v + "++"; break;
        case 3: head = v + "=n0+1;" + v + "<6;" + v + "+=2"; break;
        case 4: head = v + "=0;" + v + "<=" + std::to_string(Pick(5)) + ";" + v + "++"; break;
        case 5: head = v + "=n1;" + v + ">0;" + v + "--"; break;
        case 6: head = v + "=5;" + v + ">=n0;" + v + "-=2"; break;
        case 7: head = v + "=n0*2;" + v + "<9;" + v + "+=st"; break;
        default: head = v + "=1;" + v + "<7;" + v + "+=st"; break;
        }
        direction[depth] = head.find("--") != std::string::npos || head.find("-=") != std::string::npos ? -1 : 1;
        std::string text = "for (" + head + ")\n{\n";
        text += Body(depth + 1, 1 + Pick(3));
        if (Pick(12) == 0) text += "if (" + v + " > 2) break;\n";
        return text + "}\n";
    }
    std::string Body(int depth, int statements) {
        std::string text;
        for (int s = 0; s < statements; s++) {
            int what = Pick(10);
            if (what < 3 && depth < 4) text += Loop(depth);
            else if (what < 5 && depth > 0) {
                std::string v = Var(Pick(depth));
                text += "if (" + v + " > " + std::to_string(Pick(4)) + ")\n{\n" + Assignment(depth) + "\n}\n";
                if (Pick(2)) text += "else\n{\n" + Assignment(depth) + "\n" + Assignment(depth) + "\n}\n";
            } else {
                text += Assignment(depth) + "\n";
            }
        }
        return text;
    }
    std::string Program() {
        std::string text = "{\nint hits;\nint arr[6];\nint n0;\nint n1;\nint st;\n";
        for (int i = 0; i < 4; i++) text += "int k" + std::to_string(i) + ";\nfloat r" + std::to_string(i) + ";\n";
        text += "void OPEN()\n{\nint i0;\nint i1;\nint i2;\nint i3;\nint i4;\n";
        text += "n0 = " + std::to_string(Pick(4) - 1) + ";\nn1 = " + std::to_string(Pick(7)) + ";\n";
        text += "st = " + std::to_string(1 + Pick(3)) + ";\n";
        for (int s = 0; s < 4; s++) text += Loop(0);
        return text + "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    }
};

TEST(CodegenDifferential, RandomLoopNestsRunWholeInNativeCodeWithTheInterpretersResults) {
    int native_loops = 0;
    for (unsigned seed = 1; seed <= 14; seed++) {
        LoopMaker maker(seed);
        std::string text = maker.Program();
        Outcome slow = RunProgram(text, false, 0);
        Outcome fast = RunProgram(text, true, 0);
        ASSERT_TRUE(slow.loaded && fast.loaded) << slow.diagnostics << text;
        EXPECT_EQ(slow.native_loops, 0);
        native_loops += fast.native_loops;
        ASSERT_EQ(slow.globals.size(), fast.globals.size());
        for (size_t i = 0; i < slow.globals.size(); i++)
            EXPECT_EQ(fast.globals[i], slow.globals[i]) << "seed " << seed << "\n" << text;
    }
    EXPECT_GT(native_loops, 14 * 2) << "the loops hardly ran as whole native pieces";
}

}  // namespace

namespace {

// Random quick loops whose bodies are int moves and + - * of int cells and
// constants, which run with their cells held in registers. Values reach far
// past the float range of exact ints and past the int range, so the
// register loops are held against the statements' own pieces (run one by
// one under a step budget) rather than against the interpreter, which
// computes such assignments in floats.
struct HeldLoopMaker {
    std::mt19937 rng;
    explicit HeldLoopMaker(unsigned seed) : rng(seed) {}
    int Pick(int n) { return (int)(rng() % (unsigned)n); }

    std::string Leaf(int depth) {
        static const char *constants[] = {"1", "3", "-7", "46341", "65536", "2147483000", "-2147483000", "0"};
        switch (Pick(5)) {
        case 0: return constants[Pick(8)];
        case 1: return depth > 0 ? "i" + std::to_string(Pick(depth)) : "n1";
        case 2: return "n1";
        default: return "k" + std::to_string(Pick(4));
        }
    }
    std::string Statement(int depth) {
        static const char *ops[] = {" + ", " - ", " * "};
        static const char *assign[] = {" = ", " += ", " -= "};
        // The limit only falls and the loop variable only rises, so that
        // every loop ends.
        if (Pick(8) == 0) return Pick(2) ? "n1 = n1 - 1;\n" : "n1 -= 1;\n";
        if (Pick(10) == 0) return "i" + std::to_string(depth - 1) + " += " + std::to_string(1 + Pick(3)) + ";\n";
        std::string value = Pick(3) == 0 ? Leaf(depth) : Leaf(depth) + ops[Pick(3)] + Leaf(depth);
        return "k" + std::to_string(Pick(4)) + assign[Pick(3)] + value + ";\n";
    }
    std::string Loop(int depth) {
        std::string v = "i" + std::to_string(depth);
        std::string head;
        switch (Pick(4)) {
        case 0: head = v + "=0;" + v + "<" + std::to_string(1 + Pick(9)) + ";" + v + "++"; break;
        case 1: head = v + "=" + std::to_string(Pick(3)) + ";" + v + "<n1;" + v + "++"; break;
        case 2: head = v + "=n0;" + v + "<n1;" + v + "++"; break;
        default: head = v + "=n0-1;" + v + "<9;" + v + "+=2"; break;
        }
        std::string text = "for (" + head + ")\n{\n";
        if (depth < 2 && Pick(3) == 0) text += Loop(depth + 1);
        else
            for (int s = 1 + Pick(4); s > 0; s--) text += Statement(depth + 1);
        return text + "}\n";
    }
    std::string Program() {
        std::string text = "{\nint n0;\nint n1;\nint k0;\nint k1;\nint k2;\nint k3;\n";
        text += "void OPEN()\n{\nint i0;\nint i1;\nint i2;\n";
        text += "n0 = " + std::to_string(Pick(4)) + ";\nn1 = " + std::to_string(2 + Pick(8)) + ";\n";
        static const char *starts[] = {"0", "5", "-3", "16777217", "2147483600", "-2147483600", "46340"};
        for (int k = 0; k < 4; k++) text += "k" + std::to_string(k) + " = " + starts[Pick(7)] + ";\n";
        for (int s = 0; s < 3; s++) text += Loop(0);
        return text + "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    }
};

// Runs the program with its statements' own pieces (one by one under a
// step budget) and with its whole loop pieces, expects the same globals and
// returns the whole run's outcome.
Outcome WholeAgainstPieces(const std::string &text, unsigned seed) {
    Outcome pieces = RunProgram(text, true, 0, 1000000000);
    Outcome whole = RunProgram(text, true, 0);
    EXPECT_TRUE(pieces.loaded && whole.loaded) << pieces.diagnostics << text;
    if (getenv("CODEGEN_SHOW"))
        for (auto &g : whole.globals) printf("  %s\n", g.c_str());
    EXPECT_EQ(pieces.globals.size(), whole.globals.size());
    for (size_t i = 0; i < pieces.globals.size() && i < whole.globals.size(); i++)
        EXPECT_EQ(whole.globals[i], pieces.globals[i]) << "seed " << seed << "\n" << text;
    return whole;
}

TEST(CodegenDifferential, LoopsHeldInRegistersGiveTheStatementPiecesResults) {
    int held = 0;
    for (unsigned seed = 1; seed <= 40; seed++) {
        HeldLoopMaker maker(seed);
        held += WholeAgainstPieces(maker.Program(), seed).native_loops;
    }
    EXPECT_GT(held, 40 * 2) << "the loops hardly ran as whole native pieces";
}

// Divisions by constants in whole loops (those by powers of two become
// products by their reciprocals) against the statements' own pieces, over
// values that round, overflow, vanish, are infinite or NaN.
TEST(CodegenDifferential, LoopDivisionsByConstantsGiveTheStatementPiecesResults) {
    // 1e-40 and 1e38 in digits (the reader takes no exponents); 16777217 is
    // an int no float holds: the float nearest is a power of two.
    const char *divisors[] = {"2",     "0.5",    "4",  "-8",
                              "3",     "0.1",    "1024",
                              "0.25",  "0.0001", "-1", "0.0000000000000000000000000000000000000001",
                              "100000000000000000000000000000000000000", "65536", "7", "16777217"};
    const int count = (int)(sizeof divisors / sizeof divisors[0]);
    std::string text = "{\nfloat v[8];\nfloat q[" + std::to_string(8 * count) + "];\nfloat r[" + std::to_string(count) +
                       "];\nint n[" + std::to_string(count) + "];\nvoid OPEN()\n{\nint i;\nint j;\nfloat z;\n"
                       "v[0] = 1;\nv[1] = 3.3;\nv[2] = -7.77;\nv[3] = 100000000000000000000000000000000000000;\n"
                       "v[4] = 0.00000000000000000000000000000000000001;\nz = 0;\n"
                       "v[5] = 1 / z;\nv[6] = z / z;\nv[7] = 123456.7;\n";
    for (int d = 0; d < count; d++) {
        std::string k = std::to_string(d);
        text += "for (i=0;i<8;i++)\n{\nq[i + " + std::to_string(8 * d) + "] = v[i] / " + divisors[d] + ";\n";
        text += "r[" + k + "] = r[" + k + "] + v[i] / " + divisors[d] + " * 3 + v[i] / " +
                divisors[d] + ";\nj = i * 3 + 1;\nn[" + k + "] = n[" + k + "] + j / " + divisors[d] + ";\n}\n";
    }
    text += "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    Outcome pieces = RunProgram(text, true, 0, 1000000000);
    Outcome whole = RunProgram(text, true, 0);
    ASSERT_TRUE(pieces.loaded && whole.loaded) << pieces.diagnostics;
    EXPECT_EQ(pieces.diagnostics, "");
    EXPECT_GE(whole.native_loops, 14);
    EXPECT_EQ(whole.globals, pieces.globals);
}

// Runs the program interpreted and native, expects the interpreter's
// globals and returns the native run's outcome.
Outcome AgainstInterpreter(const std::string &text) {
    Outcome slow = RunProgram(text, false, 0);
    Outcome fast = RunProgram(text, true, 0);
    EXPECT_TRUE(slow.loaded && fast.loaded) << slow.diagnostics << text;
    EXPECT_EQ(fast.globals, slow.globals) << text;
    return fast;
}

// With small values the held loops give the interpreter's results too.
TEST(CodegenDifferential, LoopsHeldInRegistersMatchTheInterpreterOnSmallInts) {
    const char *programs[] = {
        // Sum, product, differences; the loop variable and the limit written
        // by the body; a constant limit; an outer loop's variable read.
        "{\nint s;\nint p;\nint d;\nint n;\nint m;\nvoid OPEN()\n{\nint i;\nint j;\np = 1;\nn = 40;\n"
        "for (i=0;i<5;i++)\n{\nfor (j=i;j<n;j++)\n{\ns = s + j;\nd -= i - j;\np = p * 3 - 0;\n"
        "p = p - p;\nm = j;\nn = n - 1;\n}\n}\nfor (i=0;i<100;i+=3) j = j + i * 2;\ns = s + j;\n"
        "for (i=0;i<10;i++) i = i + 1;\nm = m + i;\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n",
    };
    for (const char *text : programs) EXPECT_GE(AgainstInterpreter(text).native_loops, 3);
}

}  // namespace

namespace {

// Random recursive functions of int and float parameters: locals assigned,
// an early return, loops with returns inside, and returns of sums,
// differences and products of calls of the function itself, made from int
// runs (an argument of an int parameter) and float runs (an assigned
// value). Every function that has only such statements runs whole in
// native code, its calls of itself included; the globals and the reports
// (a recursion past the depth limit among them) must be the interpreter's.
struct CallMaker {
    std::mt19937 rng;
    explicit CallMaker(unsigned seed) : rng(seed) {}
    int Pick(int n) { return (int)(rng() % (unsigned)n); }
    std::vector<bool> floats;  // kinds of the parameters after the first (int) one

    std::string IntLeaf() {
        switch (Pick(4)) {
        case 0: return "p0";
        case 1: return "t0";
        case 2: return "i0";
        default: return std::to_string(Pick(7) - 2);
        }
    }
    std::string FloatLeaf() {
        switch (Pick(4)) {
        case 0: return "u0";
        case 1: return floats.empty() ? "1.5" : "p1";
        case 2: return "p0";
        default: return std::to_string(Pick(9) - 4) + ".25";
        }
    }
    std::string Small(bool is_float) {
        static const char *ops[] = {" + ", " - ", " * "};
        std::string a = is_float ? FloatLeaf() : IntLeaf();
        if (Pick(3) == 0) return a;
        return a + ops[Pick(3)] + (is_float ? FloatLeaf() : IntLeaf());
    }
    std::string Compare() {
        static const char *ops[] = {" < ", " > ", " <= ", " >= ", " == ", " != "};
        return ops[Pick(6)];
    }
    std::string Call(const std::string &name) {
        std::string text = name + "(p0 - " + std::to_string(1 + Pick(2));
        for (size_t k = 0; k < floats.size(); k++) {
            std::string p = "p" + std::to_string(k + 1);
            if (floats[k]) text += Pick(2) ? ", " + p + " * 0.5" : ", u0 + " + p;
            else text += Pick(2) ? ", " + p : ", t0 - 1";
        }
        return text + ")";
    }
    std::string Return(const std::string &name) {
        static const char *ops[] = {" + ", " - ", " * "};
        switch (Pick(5)) {
        case 0: return Small(Pick(2));
        case 1: return Call(name);
        case 2: return Call(name) + ops[Pick(3)] + Small(Pick(2));
        case 3: return Small(Pick(2)) + ops[Pick(2)] + Call(name);
        default: return Call(name) + ops[Pick(2)] + Call(name);
        }
    }
    std::string Function(const std::string &name, bool returns_float) {
        floats.clear();
        std::string params = "int p0";
        for (int k = Pick(3); k > 0; k--) {
            floats.push_back(Pick(2));
            params += std::string(floats.back() ? ", float p" : ", int p") + std::to_string(floats.size());
        }
        std::string text = std::string(returns_float ? "float " : "int ") + name + "(" + params + ")\n{\n";
        text += "int t0;\nfloat u0;\nint i0;\n";
        text += "if (p0 < " + std::to_string(1 + Pick(2)) + ") return " + Small(Pick(2)) + ";\n";
        for (int s = Pick(4); s > 0; s--) {
            switch (Pick(4)) {
            case 0: text += "t0 = " + Small(false) + ";\n"; break;
            case 1: text += "u0 = " + Small(true) + ";\n"; break;
            case 2:
                text += "for (i0=0;i0<p0;i0++)\n{\nt0 = t0 + i0;\nif (t0" + Compare() + std::to_string(Pick(12)) +
                        ") return " + Small(Pick(2)) + ";\n}\n";
                break;
            default:
                text += "if (t0" + Compare() + (Pick(2) ? std::to_string(Pick(5)) : std::string("p0")) +
                        ")\n{\nu0 = u0 + 0.5;\n}\nelse\n{\nreturn " + Return(name) + ";\n}\n";
            }
        }
        return text + "return " + Return(name) + ";\n}\n";
    }
    std::string Program() {
        std::string text = "{\nint k0;\nint k1;\nint k2;\nfloat r0;\nfloat r1;\n";
        std::vector<std::vector<bool>> kinds;
        for (int i = 0; i < 3; i++) {
            text += Function("fn" + std::to_string(i), Pick(2));
            kinds.push_back(floats);
        }
        text += "int pass(int a)\n{\nreturn a;\n}\n";
        // Far past the depth limit, once.
        text += "int deep(int n)\n{\nif (n < 1) return 0;\nreturn deep(n - 1) + 1;\n}\n";
        text += "void OPEN()\n{\n";
        auto call = [&](int i, int n) {
            std::string c = "fn" + std::to_string(i) + "(" + std::to_string(n);
            for (bool f : kinds[i]) c += f ? ", 1.75" : ", 3";
            return c + ")";
        };
        text += "k0 = " + call(0, 4 + Pick(4)) + ";\n";
        text += "r0 = " + call(1, 3 + Pick(4)) + " * 0.5;\n";
        text += "k1 = pass(" + call(2, 3 + Pick(5)) + ");\n";
        text += "r1 = pass(" + call(0, 2 + Pick(5)) + ") + " + call(1, 2) + ";\n";
        if (Pick(3) == 0) text += "k2 = deep(" + std::to_string(250 + Pick(20)) + ");\n";
        return text + "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    }
};

TEST(CodegenDifferential, RecursiveFunctionsRunWholeWithTheInterpretersResults) {
    int whole = 0;
    for (unsigned seed = 1; seed <= 40; seed++) {
        CallMaker maker(seed);
        std::string text = maker.Program();
        Outcome slow = RunProgram(text, false, 0);
        Outcome fast = RunProgram(text, true, 0);
        ASSERT_TRUE(slow.loaded && fast.loaded) << slow.diagnostics << text;
        ASSERT_EQ(slow.whole, 0);
        whole += fast.whole;
        EXPECT_EQ(fast.globals, slow.globals) << "seed " << seed << "\n" << text;
    }
    EXPECT_GT(whole, 40 * 4) << "the functions hardly ran whole in native code";
}

// Four interpreted functions nest some 960 runs, and a function run whole
// nests 200 calls of itself below them: nested runs have no limit of their
// own, so every call is made, with the interpreter's results.
TEST(CodegenDifferential, WholeFunctionsNestBelowManyRunsAsTheInterpreter) {
    std::string text = "{\nint k;\nint deep(int n)\n{\nif (n < 1) return 0;\nreturn deep(n - 1) + 1;\n}\n";
    for (int i = 4; i >= 1; i--) {
        std::string name = "d" + std::to_string(i), next = i == 4 ? "deep(200)" : "d" + std::to_string(i + 1) + "(240)";
        text += "int " + name + "(int n)\n{\nif (n < 1) return " + next + ";\nreturn " + name + "(n - 1) + 1;\n}\n";
    }
    text += "void OPEN()\n{\nk = d1(240);\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    Outcome slow = RunProgram(text, false, 0);
    Outcome fast = RunProgram(text, true, 0);
    ASSERT_TRUE(slow.loaded && fast.loaded) << slow.diagnostics;
    EXPECT_GE(fast.whole, 2);
    EXPECT_EQ(fast.globals, slow.globals);
    // 960 from the four and 200 from the whole function, none refused.
    EXPECT_EQ(fast.globals, (std::vector<std::string>{"k=1160", "host calls=0"}));
}

}  // namespace

namespace {

// Recursive functions whose int parameters the whole pieces hold in
// registers: several of them (more than there are registers, and fewer
// registers beside loops), swapped and reassigned by the arguments (each
// assigned before the next is computed), compared with each other and with
// constants on either side, read as floats in float runs, read by
// statement pieces (an assignment, a loop, a general condition), and calls
// of itself among the arguments near the depth limit and below some 960
// nested interpreted runs (which refuse nothing: nested runs have no limit
// of their own). The globals, the reports and the cells the runs leave are
// the interpreter's.
TEST(CodegenDifferential, HeldParametersAndLimitsGiveTheInterpretersResults) {
    // Four interpreted functions nesting about 960 runs before `then`.
    auto nested_runs = [](const std::string &then) {
        std::string text;
        for (int i = 4; i >= 1; i--) {
            std::string name = "d" + std::to_string(i), next = i == 4 ? then : "d" + std::to_string(i + 1) + "(240)";
            text += "int " + name + "(int n)\n{\nif (n < 1) return " + next + ";\nreturn " + name + "(n - 1) + 1;\n}\n";
        }
        return text;
    };
    struct Case {
        std::string functions, open;
        bool refused = false;  // whether a limit refuses calls
    };
    // Each call runs as an int run (the argument of an int parameter) and
    // as a float run (an assigned value).
    int made = 0;
    auto runs = [&made](const std::string &call) {
        const std::string n = std::to_string(made++ % 4);
        return "k" + n + " = pass(" + call + ");\nr" + n + " = " + call + ";\n";
    };
    const Case cases[] = {
        {"int fib(int n)\n{\nif (n<2) return n;\nreturn fib(n-1)+fib(n-2);\n}\n", runs("fib(15)")},
        {"int p(int n, int a, int b, int c, int e)\n{\nif (1 >= n) return a - b * c + e;\n"
         "if (a == b) return p(n - 1, b, a, c + 1, e) * 2;\nif (c > e) return p(n - 2, c, e, b, a) + a;\n"
         "return p(n - 1, b, a + c, c - a, e + n) - p(n - 2, e, a, b, c) * b;\n}\n",
         runs("p(9, 1, 2, 3, 4)") + runs("p(7, 5, 5, -2, 1)") + runs("p(6, 0, 0, 0, 0)")},
        {"float q(int n, float x, int m)\n{\nif (n <= m) return x * n + m;\n"
         "return q(n - 1, x * 0.5 + m, m) + q(n - 2, x, m + 1) * n - m;\n}\n",
         runs("q(11, 1.75, 2)") + runs("q(9, -0.5, 0)")},
        {"int s(int n, int a, int b, int c)\n{\nint i;\nint t;\nt = a * n;\nif (n < 1) return a + b + c;\n"
         "for (i=0;i<n;i++) t = t + i + b;\nif (t * 0.5 > c) return s(n - 1, b, c, a) + t;\n"
         "return s(n - 1, c, a, b) - t;\n}\n",
         runs("s(8, 1, 2, 3)") + runs("s(6, -4, 7, 0)")},
        {"int g(int n, int m)\n{\nif (n < 1) return m;\nreturn g(n - 1, g(0, m) + 1) + 1;\n}\n",
         runs("g(300, 5)") + runs("g(254, 1)") + runs("g(255, 2)"), true},
        {"int h(int n, int m)\n{\nif (n < 1) return m;\nreturn h(n - 1, h(0, m) + h(n - 300, 1)) + 1;\n}\n" +
             nested_runs("h(50, 3)"),
         runs("d1(240)"), false},
        {"float u(int n, int m)\n{\nif (n < 1) return m * 0.5;\nreturn u(n - 1, u(0, m + 1)) + 1;\n}\n" +
             nested_runs("u(50, 3)"),
         runs("d1(240)"), false},
        {"int v(int n, float x, int m)\n{\nint t;\nif (n < 1) return m;\nt = n + m;\nif (x > t) return v(n - 1, x - t, t);\n"
         "return v(n - 1, x + v(n - 9, 0.25, m), m - 1) + t;\n}\n" + nested_runs("v(40, 1.5, 2)"),
         runs("d1(241)") + runs("v(9, 3.5, 1)"), false},
        // Held parameters as the indexes and values of element compares
        // (indexes past the bound read 0).
        {"int tab[64];\nint w(int n, int m)\n{\nif (n < 1) return m;\nif (tab[n] == m) return w(n - 1, m + 1) + n;\n"
         "if (tab[m] > n) return w(n - 2, m) - 1;\nif (m < tab[n + 60]) return w(n - 1, m + 2);\nreturn w(n - 1, m) * 2 - n;\n}\n",
         "for (k0=0;k0<64;k0++) tab[k0] = k0 * 5 % 9;\n" + runs("w(40, 3)") + runs("w(23, 70)") + runs("w(9, -1)")},
    };
    for (const Case &c : cases) {
        const std::string text = "{\nint k0;\nint k1;\nint k2;\nint k3;\nfloat r0;\nfloat r1;\nfloat r2;\nfloat r3;\nint pass(int a)\n{\nreturn a;\n}\n" + c.functions +
                                 "void OPEN()\n{\n" + c.open + "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
        Outcome slow = RunProgram(text, false, 0);
        Outcome fast = RunProgram(text, true, 0);
        ASSERT_TRUE(slow.loaded && fast.loaded) << slow.diagnostics << text;
        EXPECT_GE(fast.whole, 1) << text;
        EXPECT_EQ(fast.globals, slow.globals) << text;
        EXPECT_EQ(fast.cells, slow.cells) << text;
        bool refusals = false;
        for (const std::string &g : fast.globals) refusals = refusals || g.find("recursion too deep") != std::string::npos;
        EXPECT_EQ(refusals, c.refused) << text;
    }
}

// A function of compares and returns only keeps its parameter in rbx and
// never writes its cell while it runs; one with an assignment keeps the
// cell current as well.
TEST(CodegenDifferential, HeldParametersLiveInRegisters) {
    const struct {
        const char *body;
        bool writes_cell;
    } cases[] = {
        {"if (n<2) return n;\nreturn fib(n-1)+fib(n-2);", false},
        {"int t;\nt = n * 2;\nif (n<2) return t;\nreturn fib(n-1)+fib(n-2);", true},
    };
    for (const auto &c : cases) {
        const std::string text = std::string("{\nint k;\nint fib(int n)\n{\n") + c.body +
                                 "\n}\nvoid OPEN()\n{\nk = fib(10);\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
        CodegenInstall(true);
        CleanDebug();
        Program *p = new Program();
        const bool loaded = ScriptLoadText(p, text.c_str(), TestTable(), nullptr);
        CodegenInstall(false);
        ASSERT_TRUE(loaded) << text;
        Fonction *fib = nullptr;
        for (Fonction *f = p->first; f; f = f->next)
            if (f->name && strcmp(f->name, "fib") == 0) fib = f;
        ASSERT_TRUE(fib && fib->codegen_state && fib->codegen_state->whole_int) << text;
        const std::string code = Disassemble(fib->codegen_state->whole_int, fib->codegen_state->whole_int_size);
        EXPECT_NE(code.find("push rbx\n"), std::string::npos) << code;
        EXPECT_NE(code.find("mov eax,ebx\n"), std::string::npos) << code;
        EXPECT_EQ(code.find("mov DWORD PTR [rcx],ebx\n") != std::string::npos, c.writes_cell) << code;
        p->Release();
        delete p;
        CleanDebug();
    }
}

}  // namespace

namespace {

// Loops whose variable counts in a register (the plain forms, a quick form
// around an inner loop, a step read from a cell, a body reading the
// variable and the variable after the loop) against the interpreter.
TEST(CodegenDifferential, LoopCountersInRegistersMatchTheInterpreter) {
    const char *loops[] = {
        "for (i=0;i<=5;i++) r = r + i;",
        "for (i=9;i>2;i--) r = r * 0.5 + i;",
        "for (i=1;i<40;i+=n) r = r + i * 0.25;",
        "for (i=30;i>=n;i-=n) r = r - i;",
        "for (j=0;j<4;j++)\n{\nfor (i=j;i<=6;i++) r = r + i - j;\n}",
        "for (j=n;j<9;j++)\n{\nr = r + 0.5;\nfor (i=0;i<j;i++) r = r + i;\n}",
    };
    for (const char *loop : loops) {
        std::string text = std::string("{\nint k;\nint m;\nfloat r;\nint n;\nvoid OPEN()\n{\nint i;\nint j;\nn = 3;\n") +
                           loop + "\nk = i;\nm = j;\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
        Outcome slow = RunProgram(text, false, 0);
        Outcome fast = RunProgram(text, true, 0);
        ASSERT_TRUE(slow.loaded && fast.loaded) << slow.diagnostics;
        EXPECT_GE(fast.whole, 2) << loop;
        EXPECT_EQ(fast.globals, slow.globals) << loop;
    }
}

}  // namespace

namespace {

// A call of the function itself as the argument of a parameter of the other
// kind (a float parameter in an int run, an int one in a float run) is run
// as the interpreter runs it: as a run of that other kind.
TEST(CodegenDifferential, WholeFunctionCallsAsArgumentsOfTheOtherKindRunThatKind) {
    const char *text =
        "{\nint k;\nfloat r;\n"
        "int f(int n, float x)\n{\nif (n < 1) return x * 2;\nreturn f(n - 1, f(n - 1, x + 0.25)) + 1;\n}\n"
        "float g(int n, int m)\n{\nif (n < 1) return m + 0.5;\nreturn g(n - 1, g(n - 1, m + 1)) * 1.5;\n}\n"
        "void OPEN()\n{\nk = f(3, 1.75);\nr = g(3, 2);\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    Outcome slow = RunProgram(text, false, 0);
    Outcome fast = RunProgram(text, true, 0);
    ASSERT_TRUE(slow.loaded && fast.loaded) << slow.diagnostics;
    EXPECT_GE(fast.whole, 1);
    EXPECT_EQ(fast.globals, slow.globals);
}

}  // namespace

namespace {

// Random quick loops whose bodies are float assignments of + - * / over
// float and int cells and constants, the loops the code generator holds in
// double-precision registers. Start values and constants overflow, vanish,
// go denormal, are infinite or NaN, and divisions meet zeros, so that the
// bound often leaves a turn to the statements' x87 code. Held against the
// statements' own pieces (run one by one under a step budget), which keep
// 64-bit intermediates between operations: bit for bit.
struct FloatLoopMaker {
    std::mt19937 rng;
    explicit FloatLoopMaker(unsigned seed) : rng(seed) {}
    int Pick(int n) { return (int)(rng() % (unsigned)n); }

    // 10^e as a decimal literal (the reader takes no exponents).
    static std::string Power(int e) {
        return e >= 0 ? "1" + std::string(e, '0') : "0." + std::string(-e - 1, '0') + "1";
    }

    std::string Leaf() {
        static const std::string constants[] = {
            "0.999", "0.25", "3", "0", Power(30), Power(-30), "34" + std::string(37, '0'), Power(-40),
            "0.1",   "2",    "0.5", "7", "1.5", Power(-20), "65536", "16777217",
            "0.001", Power(10), "0.0625", Power(-7), "4", "33", Power(20), "0.3"};
        switch (Pick(9)) {
        case 0:
        case 1: return constants[Pick(24)];
        case 2: return "f" + std::to_string(Pick(2));
        case 3: return Pick(2) ? "i" : "k0";
        default: return "r" + std::to_string(Pick(4));
        }
    }
    std::string Tree(int depth) {
        if (depth == 0 || Pick(5) == 0) return Leaf();
        static const char *ops[] = {" + ", " - ", " * ", " / "};
        const int op = Pick(4);
        // A divisor is a leaf (another divisor keeps the loop plain).
        std::string b = op == 3 ? Leaf() : Tree(depth - 1);
        return "(" + Tree(depth - 1) + ops[op] + b + ")";
    }
    std::string Start() {
        static const std::string starts[] = {"1.5",  "-0.75", "3" + std::string(38, '0'), Power(-38), Power(-45),
                                             "0",    "z / z", "1 / z", "-1 / z", "0.1", "16777217", "-2", Power(-42),
                                             "0.5",  "1",     "-3" + std::string(38, '0')};
        return starts[Pick(16)];
    }
    std::string Program() {
        std::string text = "{\nfloat r0;\nfloat r1;\nfloat r2;\nfloat r3;\nint k0;\nint n;\n";
        text += "void OPEN()\n{\nint i;\nfloat f0;\nfloat f1;\nfloat z;\nz = 0;\nn = " + std::to_string(3 + Pick(30)) +
                ";\nk0 = " + std::to_string(Pick(200) - 100) + ";\n";
        for (int k = 0; k < 4; k++) text += "r" + std::to_string(k) + " = " + Start() + ";\n";
        text += "f0 = " + Start() + ";\nf1 = " + Start() + ";\n";
        for (int loop = 0; loop < 3; loop++) {
            const bool fixed = Pick(2);
            text += std::string("for (i=") + std::to_string(Pick(3)) + ";i<" + (fixed ? std::to_string(2 + Pick(40)) : "n") +
                    ";i++)\n{\n";
            for (int s = 1 + Pick(4); s > 0; s--) {
                std::string statement = "r" + std::to_string(Pick(4)) + " = " + Tree(1 + Pick(3)) + ";\n";
                if (statement.size() < 150) text += statement;
                else text += "r0 = r1 * 0.5 + r2;\n";
            }
            text += "}\n";
        }
        return text + "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    }
};

// Fused multiply-adds on and off: processors without them take the
// double-precision form for a + b*c.
TEST(CodegenDifferential, FloatLoopsHeldInRegistersGiveTheStatementPiecesResults) {
    const char *count = getenv("CODEGEN_FLOAT_SEEDS");
    const unsigned seeds = count ? (unsigned)atoi(count) : 200;
    for (bool fused : {true, false}) {
        SCOPED_TRACE(fused ? "fused multiply-add allowed" : "no fused multiply-add");
        codegen::AllowFusedFloatForms(fused);
        int held = 0;
        for (unsigned seed = 1; seed <= seeds && !HasFailure(); seed++) {
            FloatLoopMaker maker(seed);
            held += WholeAgainstPieces(maker.Program(), seed).float_held;
        }
        EXPECT_GT(held, (int)seeds) << "the float loops were hardly held";
    }
    codegen::AllowFusedFloatForms(true);
}

// Single operations round once, to a float, in the statement pieces and in
// the interpreter alike: there the held loops give the interpreter's
// results, over the same extreme values (every NaN here is the default
// one, from an invalid operation, in both).
TEST(CodegenDifferential, FloatLoopsHeldInRegistersMatchTheInterpreterOnSingleOperations) {
    int held = 0;
    for (unsigned seed = 1; seed <= 200; seed++) {
        FloatLoopMaker maker(seed + 100000);
        std::string text = "{\nfloat r0;\nfloat r1;\nfloat r2;\nfloat r3;\nint k0;\nvoid OPEN()\n{\nint i;\nfloat f0;\n"
                           "float f1;\nfloat z;\nz = 0;\nk0 = " + std::to_string(maker.Pick(20) - 10) + ";\n";
        for (int k = 0; k < 4; k++) text += "r" + std::to_string(k) + " = " + maker.Start() + ";\n";
        text += "f0 = " + maker.Start() + ";\nf1 = " + maker.Start() + ";\n";
        text += "for (i=0;i<" + std::to_string(2 + maker.Pick(30)) + ";i++)\n{\n";
        static const char *ops[] = {" + ", " - ", " * ", " / "};
        for (int s = 1 + maker.Pick(4); s > 0; s--) {
            std::string a = maker.Leaf(), b = maker.Leaf();
            // Ints past 2^24 are rounded to floats first by the interpreter.
            if (a == "16777217") a = "7";
            if (b == "16777217") b = "7";
            text += "r" + std::to_string(maker.Pick(4)) + " = " + a + ops[maker.Pick(4)] + b + ";\n";
        }
        text += "}\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
        Outcome slow = RunProgram(text, false, 0);
        Outcome fast = RunProgram(text, true, 0);
        ASSERT_TRUE(slow.loaded && fast.loaded) << slow.diagnostics << text;
        held += fast.float_held;
        ASSERT_EQ(slow.globals, fast.globals) << "seed " << seed << "\n" << text;
    }
    EXPECT_GT(held, 100) << "the float loops were hardly held";
}

// Sums whose exact value lies just off the midpoint between two floats:
// the x87's 64 bits keep the difference, doubles lose it and round the
// midpoint to even, to the other float. The held loop must leave such
// turns to the x87 code and store the pieces' float.
TEST(CodegenDifferential, FloatLoopsHeldInRegistersKeepTheX87RoundingNextToAMidpoint) {
    struct Case {
        const char *what;
        const char *statement;  // over a = 1, b = 2^-24, c = 3 * 2^-24, d = 2^-60
        uint32_t pieces;        // the float the statement pieces store
    } cases[] = {
        {"above the midpoint", "r = (a + b) + d;", 0x3F800001u},
        {"below the midpoint", "r = (a + c) - d;", 0x3F800001u},
        {"negative, above in magnitude", "r = ((0 - b) - d) - a;", 0xBF800001u},
        {"scaled", "r = ((a + b) + d) * 4;", 0x40800001u},
        {"exact, settled by the bound", "r = (a + b) + b;", 0x3F800001u},
    };
    for (const Case &c : cases) {
        std::string text = std::string("{\nfloat r;\nvoid OPEN()\n{\nint i;\nfloat a;\nfloat b;\nfloat c;\nfloat d;\n") +
                           "a = 1;\nb = 0.000000059604644775390625;\nc = 0.000000178813934326171875;\n"
                           "d = 0.000000000000000000867361737988403547205962240695953369140625;\n"
                           "for (i=0;i<3;i++)\n{\n" +
                           c.statement + "\n}\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
        Outcome pieces = RunProgram(text, true, 0, 1000000000);
        Outcome whole = RunProgram(text, true, 0);
        ASSERT_TRUE(pieces.loaded && whole.loaded) << pieces.diagnostics;
        EXPECT_EQ(whole.float_held, 1) << c.what;
        float want;
        memcpy(&want, &c.pieces, 4);
        ASSERT_EQ(pieces.globals[0], "r=" + Bits(want)) << c.what;
        EXPECT_EQ(whole.globals, pieces.globals) << c.what;
        // In another floating-point environment (SSE rounding toward zero
        // with flush to zero; x87 at 24 bits) the loop runs its plain
        // copy, with the pieces' results in that environment.
        for (FpEnvironment environment : {FpEnvironment{0x7F80u, 0}, FpEnvironment{0, 0x007Fu}}) {
            Outcome pieces_there = RunProgram(text, true, 0, 1000000000, environment);
            Outcome whole_there = RunProgram(text, true, 0, 0, environment);
            EXPECT_EQ(whole_there.globals, pieces_there.globals) << c.what;
        }
    }
}

// The held loop's forms at their edges, each statement over globals given
// exact bits, against the statements' own pieces (which keep the x87's
// 64-bit intermediates): one operation on two floats in single precision,
// a + b*c fused or in doubles, and trees whose last operation takes two
// exact values, tested from the double's bits. The floats the pieces store
// are stated: where the x87 rounds twice and one single rounding, or the
// double's, would give another float, and where the two units pass on
// different NaNs.
TEST(CodegenDifferential, FloatLoopFormsGiveThePiecesFloatsAtTheirEdges) {
    struct Case {
        const char *what;
        const char *statement;
        Preset values;
        uint32_t pieces;  // the float r gets
        int turns = 3;    // one where the statement reads r
    };
    const uint32_t kNaN = 0xFFC00000u, kInf = 0x7F800000u, kMax = 0x7F7FFFFFu, k2p103 = 0x73000000u;
    // b * c = 2^-24 + 2^-60 and 2^-24 - 2^-70, exactly.
    const uint32_t b1 = 0x39800800u, c1 = 0x397FF001u, b2 = 0x39800001u, c2 = 0x397FFFFEu;
    const Case cases[] = {
        // One operation on two floats.
        {"two quiet NaNs, the smaller first", "r = a + b;", {{"a", 0x7FC00001u}, {"b", 0x7FC12345u}}, 0x7FC12345u},
        {"two quiet NaNs, the larger first", "r = a + b;", {{"a", 0x7FC12345u}, {"b", 0x7FC00001u}}, 0x7FC12345u},
        {"a signaling and a quiet NaN", "r = a * b;", {{"a", 0x7F800001u}, {"b", 0x7FC00002u}}, 0x7FC00002u},
        {"negative and positive NaN", "r = a - b;", {{"a", 0xFFC00003u}, {"b", 0x7FC00004u}}, 0x7FC00004u},
        {"a NaN divided by another", "r = a / b;", {{"a", 0x7FC00005u}, {"b", 0xFFC00006u}}, 0xFFC00006u},
        {"a signaling NaN times a constant", "r = a * 3;", {{"a", 0x7F800005u}}, 0x7FC00005u},
        {"a constant minus a NaN", "r = 0.5 - a;", {{"a", 0xFFC01234u}}, 0xFFC01234u},
        {"a signaling NaN squared", "r = a * a;", {{"a", 0x7F812345u}}, 0x7FC12345u},
        {"a NaN into its own cell", "r = r + 0.25;", {{"r", 0x7FC00007u}}, 0x7FC00007u},
        {"infinity over infinity", "r = a / b;", {{"a", kInf}, {"b", kInf}}, kNaN},
        {"zero times infinity", "r = a * b;", {{"a", 0}, {"b", kInf}}, kNaN},
        {"one over zero", "r = a / b;", {{"a", 0x3F800000u}, {"b", 0}}, kInf},
        {"one over minus zero", "r = a / b;", {{"a", 0x3F800000u}, {"b", 0x80000000u}}, 0xFF800000u},
        {"zero over zero", "r = a / b;", {{"a", 0}, {"b", 0}}, kNaN},
        {"the largest float plus the overflow midpoint", "r = a + b;", {{"a", kMax}, {"b", k2p103}}, kInf},
        {"and minus it", "r = a - b;", {{"a", 0xFF7FFFFFu}, {"b", k2p103}}, 0xFF800000u},
        {"a product rounded to a denormal", "r = a * b;", {{"a", 0x19000001u}, {"b", 0x21800000u}}, 0x00001000u},
        {"a product at a denormal midpoint", "r = a * b;", {{"a", 0x19000001u}, {"b", 0x26800000u}}, 0x00400000u},
        {"a quotient rounded to a denormal", "r = a / 3;", {{"a", 0x00800000u}}, 0x002AAAABu},
        {"a sum of denormals", "r = a + b;", {{"a", 0x00000001u}, {"b", 0x80000003u}}, 0x80000002u},
        {"an int constant no float holds", "r = a * 16777217;", {{"a", 0x40400000u}}, 0x4C400001u},
        // a + b*c, fused or in doubles.
        {"just above a midpoint", "r = a + b * c;", {{"a", 0x3F800000u}, {"b", b1}, {"c", c1}}, 0x3F800001u},
        {"just below a midpoint, rounding up from it", "r = a + b * c;",
         {{"a", 0x3F800001u}, {"b", b2}, {"c", c2}},
         0x3F800002u},
        {"the product first", "r = b * c + a;", {{"a", 0x3F800001u}, {"b", b2}, {"c", c2}}, 0x3F800002u},
        {"a product taken away, below a midpoint", "r = a - b * c;", {{"a", 0x3F800002u}, {"b", b1}, {"c", c1}},
         0x3F800001u},
        {"a product taken away, above a midpoint, rounding down to it", "r = a - b * c;",
         {{"a", 0x3F800003u}, {"b", b2}, {"c", c2}},
         0x3F800002u},
        {"a float taken from a product", "r = b * c - a;", {{"a", 0xBF800000u}, {"b", b1}, {"c", c1}}, 0x3F800001u},
        {"and rounding up to the midpoint", "r = b * c - a;", {{"a", 0xBF800001u}, {"b", b2}, {"c", c2}},
         0x3F800002u},
        {"the target a factor", "r = a + r * c;", {{"a", 0x3F800001u}, {"r", b2}, {"c", c2}}, 0x3F800002u, 1},
        {"the target the addend", "r = r + b * c;", {{"r", 0x3F800000u}, {"b", b1}, {"c", c1}}, 0x3F800001u, 1},
        {"a product less a float, across a binade", "r = b * c - a;",
         {{"a", 0xBF7FFFFFu}, {"b", 0x3A800001u}, {"c", 0x3AFFFFFEu}},
         0x3F800010u},
        {"a float less a product, across a binade", "r = a - b * c;",
         {{"a", 0x3F7FFFFFu}, {"b", 0xBA800001u}, {"c", 0x3AFFFFFEu}},
         0x3F800010u},
        {"the target a factor, settled", "r = a + r * c;", {{"a", 0x3F800000u}, {"r", 0x40000000u}, {"c", 0x40400000u}},
         0x40E00000u, 1},
        {"the target both factors", "r = a + r * r;", {{"a", 0x3F000000u}, {"r", 0x40400000u}}, 0x41180000u, 1},
        {"a written cell read twice", "a = a + 0.5;\nr = r + a * a;", {{"a", 0x3F000000u}}, 0x40E80000u},
        {"and read before it is written", "r = r + a * a;\na = a + 0.5;", {{"a", 0x3F000000u}}, 0x40600000u},
        {"read three times", "a = a + 0.5;\nr = (a * a + a) * 0.5;", {{"a", 0x3F000000u}}, 0x40400000u},
        {"read twice by two statements", "a = a + 0.5;\nd = d + a * a * 0.5;\nr = r * 0.5 + a * a;",
         {{"a", 0x3F000000u}},
         0x40AC0000u},
        {"the overflow midpoint", "r = a + b * c;", {{"a", kMax}, {"b", 0x59000001u}, {"c", 0x597FFFFEu}}, kInf},
        {"a denormal midpoint", "r = a + b * c;", {{"a", 0x00400001u}, {"b", 0x1A000001u}, {"c", 0x19FFFFFEu}},
         0x00400002u},
        {"just above a denormal midpoint", "r = a + b * c;",
         {{"a", 0x00400000u}, {"b", 0x17000800u}, {"c", 0x1CFFF001u}},
         0x00400001u},
        {"an exact zero", "r = a + b * c;", {{"a", 0xC1700000u}, {"b", 0x40400000u}, {"c", 0x40A00000u}}, 0},
        {"minus zero plus minus zero", "r = a + b * c;", {{"a", 0x80000000u}, {"b", 0}, {"c", 0xBF800000u}},
         0x80000000u},
        {"minus zero minus zero", "r = a - b * c;", {{"a", 0x80000000u}, {"b", 0}, {"c", 0x3F800000u}}, 0x80000000u},
        {"a product of zeros minus zero", "r = b * c - a;", {{"a", 0}, {"b", 0}, {"c", 0xBF800000u}}, 0x80000000u},
        {"infinities cancelling", "r = a + b * c;", {{"a", kInf}, {"b", kInf}, {"c", 0xBF800000u}}, kNaN},
        {"NaNs in both", "r = a + b * c;", {{"a", 0x7FC00001u}, {"b", 0x7FC12345u}, {"c", 0x3F800000u}},
         0x7FC12345u},
        // The last operation on two exact values, tested from the bits.
        {"two exact products", "r = a * d + b * c;", {{"a", 0x3F800000u}, {"d", 0x3F800000u}, {"b", b1}, {"c", c1}},
         0x3F800001u},
        {"an int cell times a float, 55 bits", "r = k * b;", {{"k", 1549096277u}, {"b", 0x4B7FFFFDu}}, 0x5AB8AAA9u},
        {"the loop variable, the cell read by the x87 code", "r = a * i;", {{"a", kInf}}, kInf},
    };
    const FpEnvironment environments[] = {
        {0x7F80u, 0},  // SSE rounding toward zero
        {0x9F80u, 0},  // flush to zero
        {0x1FC0u, 0},  // denormals are zero
        {0, 0x007Fu},  // x87 at 24 bits
    };
    for (bool fused : {true, false}) {
        codegen::AllowFusedFloatForms(fused);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (fused ? "" : ", no fused multiply-add"));
            const std::string text = std::string("{\nfloat r;\nfloat a;\nfloat b;\nfloat c;\nfloat d;\nint k;\n") +
                                     "int j;\nvoid OPEN()\n{\nint i;\nfor (i=0;i<" + std::to_string(c.turns) +
                                     ";i++)\n{\n" + c.statement +
                                     "\n}\nj = i;\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
            Outcome pieces = RunProgram(text, true, 0, 1000000000, FpEnvironment(), c.values);
            Outcome whole = RunProgram(text, true, 0, 0, FpEnvironment(), c.values);
            ASSERT_TRUE(pieces.loaded && whole.loaded) << pieces.diagnostics;
            EXPECT_EQ(whole.float_held, 1);
            float want;
            memcpy(&want, &c.pieces, 4);
            ASSERT_EQ(pieces.globals[0], "r=" + Bits(want));
            EXPECT_EQ(whole.globals, pieces.globals);
            for (const FpEnvironment &environment : environments) {
                Outcome pieces_there = RunProgram(text, true, 0, 1000000000, environment, c.values);
                Outcome whole_there = RunProgram(text, true, 0, 0, environment, c.values);
                EXPECT_EQ(whole_there.globals, pieces_there.globals) << std::hex << environment.mxcsr << " " << environment.x87;
            }
        }
        // The fused form ran where the processor has it.
        const Outcome fma = RunProgram(std::string("{\nfloat r;\nfloat a;\nvoid OPEN()\n{\nint i;\n") +
                                           "for (i=0;i<3;i++)\n{\nr = r + a * a;\n}\n}\nvoid LOOP()\n{\n}\n"
                                           "void CLOSE()\n{\n}\n}\n",
                                       true, 0);
        EXPECT_EQ(fma.float_fused, fused && __builtin_cpu_supports("fma") ? 1 : 0);
    }
    codegen::AllowFusedFloatForms(true);
}

}  // namespace

namespace {

// Random nests of loops over int arrays: element stores (=, +=, -= of
// constants, loop variables and cells) and `if`s comparing elements with
// leaves and with other elements, at indexes that are loop variables
// (counted in registers), outer variables, cells and constants, inside and
// outside the bounds (negative, at the bound, far beyond); the value cell
// and the index cell now and then the same; loops of every form, among them
// sieve-like inner loops stepping by an outer variable, steps read from a
// cell, negative steps, limits around 2^24 (where floats no longer hold
// every int) and starts near the int range's end, whose steps overflow.
// With `big` values the loops are held against the statements' own pieces
// (the interpreter adds elements in floats); otherwise against the
// interpreter as well.
struct ElementLoopMaker {
    std::mt19937 rng;
    bool big;
    ElementLoopMaker(unsigned seed, bool big_values) : rng(seed), big(big_values) {}
    int Pick(int n) { return (int)(rng() % (unsigned)n); }

    std::string Index(int depth) {
        static const char *fixed[] = {"0", "6", "7", "-1", "100000", "k0", "n0", "n1"};
        if (depth > 0 && Pick(3)) return "i" + std::to_string(depth - 1 - (Pick(3) == 0 ? Pick(depth) : 0));
        return fixed[Pick(8)];
    }
    std::string Leaf(int depth) {
        static const char *small[] = {"0", "1", "-3", "9", "k0", "k1", "n1"};
        static const char *large[] = {"2147483647", "-2147483647", "1073741824", "k1", "16777217"};
        if (depth > 0 && Pick(3) == 0) return "i" + std::to_string(Pick(depth));
        return big && Pick(2) ? large[Pick(5)] : small[Pick(7)];
    }
    std::string Element(int depth) { return std::string(Pick(3) ? "a" : "b") + "[" + Index(depth) + "]"; }
    std::string Statement(int depth) {
        static const char *assign[] = {" = ", " += ", " -= "};
        switch (Pick(9)) {
        case 0: return "hits++;\n";
        case 1: return "k" + std::to_string(Pick(2)) + " = " + Leaf(depth) + ";\n";
        case 2: {
            // The index cell stored into its own element.
            std::string i = Index(depth);
            return "a[" + i + "]" + assign[Pick(3)] + (i[0] == '-' || isdigit((unsigned char)i[0]) ? "k0" : i) + ";\n";
        }
        case 3: {
            static const char *ops[] = {" == ", " != ", " < ", " <= ", " > ", " >= "};
            std::string right = Pick(3) == 0 ? Element(depth) : Leaf(depth);
            std::string cond = Pick(4) == 0 ? right + ops[Pick(6)] + Element(depth) : Element(depth) + ops[Pick(6)] + right;
            std::string text = "if (" + cond + ")\n{\n" + Statement(depth);
            if (Pick(2)) text += Statement(depth);
            text += "}\n";
            if (Pick(3) == 0) text += "else\n{\n" + Statement(depth) + "}\n";
            return text;
        }
        default: return Element(depth) + assign[Pick(3)] + Leaf(depth) + ";\n";
        }
    }
    std::string Loop(int depth) {
        std::string v = "i" + std::to_string(depth);
        std::string head;
        // Values near 2^24 and the int range's end only with big values.
        switch (big ? Pick(12) : Pick(7) == 6 ? 11 : Pick(6)) {
        case 0: head = v + "=0;" + v + "<" + std::to_string(3 + Pick(6)) + ";" + v + "++"; break;
        case 1: head = v + "=n0;" + v + "<n1;" + v + "++"; break;
        case 2: head = v + "=-2;" + v + "<=8;" + v + "+=st"; break;
        case 3: head = v + "=9;" + v + ">=-2;" + v + "-=st"; break;
        case 4: head = v + "=8;" + v + ">n0;" + v + "--"; break;
        case 5:
            // Sieve-like: from twice the outer variable, by it.
            if (depth > 0) {
                std::string o = "i" + std::to_string(depth - 1);
                head = v + "=" + o + "+" + o + ";" + v + "<9;" + v + "+=" + o;
                return "if (" + o + " > 0)\n{\nfor (" + head + ")\n{\n" + Body(depth + 1) + "}\n}\n";
            }
            head = v + "=1;" + v + "<8;" + v + "+=st";
            break;
        case 6: {
            static const char *limits[] = {"16777215", "16777216", "16777217", "16777218"};
            head = v + "=16777212;" + v + "<" + limits[Pick(4)] + ";" + v + (Pick(2) ? "+=st" : "++");
            break;
        }
        case 7: {
            static const char *limits[] = {"-16777215", "-16777216", "-16777217", "-16777218"};
            head = v + "=-16777212;" + v + ">" + limits[Pick(4)] + ";" + v + (Pick(2) ? "-=st" : "--");
            break;
        }
        case 8: head = v + "=2147483640;" + v + ">0;" + v + "+=" + std::to_string(1 + Pick(4)); break;
        case 9: head = v + "=-2147483640;" + v + "<0;" + v + "-=st"; break;
        case 10: head = v + "=16777214;" + v + "<=16777215;" + v + "++"; break;
        default: head = v + "=0;" + v + "<=" + std::to_string(Pick(9)) + ";" + v + "++"; break;
        }
        return "for (" + head + ")\n{\n" + Body(depth + 1) + "}\n";
    }
    std::string Body(int depth) {
        std::string text;
        for (int s = 1 + Pick(3); s > 0; s--) text += depth < 3 && Pick(4) == 0 ? Loop(depth) : Statement(depth);
        return text;
    }
    std::string Program() {
        std::string text = "{\nint hits;\nint a[7];\nint b[3];\nint n0;\nint n1;\nint st;\nint k0;\nint k1;\n";
        text += "int j0;\nint j1;\nint j2;\nvoid OPEN()\n{\nint i0;\nint i1;\nint i2;\nint i3;\n";
        text += "n0 = " + std::to_string(Pick(4) - 1) + ";\nn1 = " + std::to_string(Pick(9)) + ";\n";
        text += "st = " + std::to_string(1 + Pick(3)) + ";\nk0 = " + std::to_string(Pick(9) - 1) + ";\n";
        text += "k1 = " + std::string(big ? "2147483000" : "5") + ";\n";
        for (int s = 0; s < 3; s++) text += Loop(0);
        text += "j0 = i0;\nj1 = i1;\nj2 = i2;\n";
        return text + "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    }
};

TEST(CodegenDifferential, RandomElementLoopsGiveThePiecesAndTheInterpretersResults) {
    int with_elements = 0;
    for (unsigned seed = 1; seed <= 60; seed++) {
        const bool big = seed % 3 == 0;
        ElementLoopMaker maker(seed, big);
        const std::string text = maker.Program();
        Outcome pieces = RunProgram(text, true, 0, 1000000000);
        Outcome whole = RunProgram(text, true, 0);
        ASSERT_TRUE(pieces.loaded && whole.loaded) << pieces.diagnostics << text;
        EXPECT_EQ(whole.globals, pieces.globals) << "seed " << seed << "\n" << text;
        with_elements += whole.element_loops;
        if (!big) AgainstInterpreter(text);
    }
    EXPECT_GT(with_elements, 60) << "the element code hardly ran in loop pieces";
}

// The sieve, with its array local, against the interpreter; and a sieve
// over a global array whose bound the loops pass.
TEST(CodegenDifferential, SievesInLoopPiecesMatchTheInterpreter) {
    const char *programs[] = {
        "{\nint count;\nint last;\nvoid OPEN()\n{\nint p[1001];\nint i;\nint k;\nint rep;\n"
        "for (rep=0;rep<3;rep++)\n{\nfor (i=0;i<1001;i++) p[i] = 1;\ncount = 0;\n"
        "for (i=2;i<1001;i++)\n{\nif (p[i]==1)\n{\ncount++;\nlast = i;\nfor (k=i+i;k<1001;k+=i) p[k] = 0;\n}\n}\n}\n}\n"
        "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n",
        "{\nint count;\nint p[50];\nvoid OPEN()\n{\nint i;\nint k;\n"
        "for (i=-3;i<60;i++) p[i] = i;\nfor (i=2;i<60;i++)\n{\nif (1 <= p[i])\n{\ncount++;\n"
        "for (k=i*i;k<60;k+=i) p[k] -= i;\n}\n}\nfor (i=60;i>=-3;i-=7) p[i] += count;\n}\n"
        "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n",
    };
    for (const char *text : programs) {
        const Outcome fast = AgainstInterpreter(text);
        EXPECT_EQ(fast.native_loops, fast.element_loops) << text;
        EXPECT_GE(fast.element_loops, 1) << text;
    }
}

// Functions run whole that search and fill a global array: returns inside
// loops on element compares, an element compared with an element, and
// indexes from parameters, inside and outside the bound.
TEST(CodegenDifferential, WholeFunctionsWithElementCodeMatchTheInterpreter) {
    const char *text =
        "{\nint a[9];\nint r0;\nint r1;\nint r2;\nint r3;\n"
        "int find(int x)\n{\nint i;\nfor (i=0;i<12;i++)\n{\nif (a[i] == x) return i;\n}\nreturn -1;\n}\n"
        "int fill(int from, int by)\n{\nint i;\nfor (i=from;i<=11;i+=by) a[i] = i;\na[from] -= by;\nreturn i;\n}\n"
        "int rises(int n)\n{\nint i;\nint k;\nfor (i=1;i<n;i++)\n{\nif (a[i-1] >= a[i]) k += 1;\n"
        "if (a[i] < a[n]) k += 10;\n}\nreturn k;\n}\n"
        "void OPEN()\n{\nr0 = fill(-2, 1);\nr1 = find(15) * 100 + find(4) + find(-5);\nr2 = rises(9);\n"
        "r3 = fill(3, 2) + rises(12);\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    const Outcome fast = AgainstInterpreter(text);
    EXPECT_GE(fast.element_whole, 3);
}

}  // namespace

namespace {

// The same statements with each single-statement body moved to a line of
// its own: a line break after the condition group of every if, for and
// while, and after every else.
std::string BodiesOnTheirOwnLines(const std::string &line) {
    std::string out;
    for (size_t i = 0; i < line.size(); i++) {
        auto keyword = [&](const char *w) {
            size_t n = strlen(w);
            return line.compare(i, n, w) == 0 && (i == 0 || !isalnum((unsigned char)line[i - 1])) &&
                   (i + n >= line.size() || !isalnum((unsigned char)line[i + n]));
        };
        if (keyword("else")) {
            out += "else\n";
            i += 3;
        } else if (keyword("if") || keyword("for") || keyword("while")) {
            size_t k = line.find('(', i);
            int depth = 0;
            for (; k < line.size(); k++) {
                if (line[k] == '(') depth++;
                else if (line[k] == ')' && --depth == 0) break;
            }
            out += line.substr(i, k + 1 - i) + "\n";
            i = k;
        } else {
            out += line[i];
        }
    }
    return out;
}

std::string Records(const std::string &text) {
    LoadedScript s(text);
    std::string r;
    if (!s.ok || !s.program->open) return "not loaded";
    const Fonction *f = s.program->open;
    for (int i = 0; i < f->nops; i++) {
        const OperationScaned &o = f->ops[i];
        r += std::to_string(o.kind) + "/" + std::to_string(o.block_level) + "/" + std::to_string(o.single_statement);
        for (const char *t : {o.target, o.op, o.expression, o.extra}) r += std::string("|") + (t ? t : "");
        r += "\n";
    }
    return r;
}

// Single-statement bodies nested on one line read as the same statements on
// separate lines: each body is the next statement after its condition (an
// else belongs to the innermost single-statement if), the statement after
// the innermost body is outside them all, and both runs give those results.
TEST(CodegenDifferential, NestedSingleStatementBodiesOnOneLine) {
    struct Case {
        const char *what;
        const char *line;  // statements of OPEN, with the local a (int)
        const char *g, *h;
    } cases[] = {
        {"if if", "a = 0; if (a < 1) if (a < 2) g = 1; h = 2;", "g=1", "h=2"},
        {"if if, outer false", "a = 1; if (a < 1) if (a < 2) g = 1; h = 2;", "g=0", "h=2"},
        {"if if, inner false", "a = 0; if (a < 1) if (a > 2) g = 1; h = 2;", "g=0", "h=2"},
        {"if while", "a = 0; if (a < 1) while (a < 3) a = a + 1; g = a;", "g=3", "h=0"},
        {"if for", "if (g < 1) for (a = 0; a < 4; a++) h = h + 2; g = 5;", "g=5", "h=8"},
        {"for if", "for (a = 0; a < 5; a++) if (a > 2) h = h + a; g = 1;", "g=1", "h=7"},
        {"while if", "a = 0; while (a < 4) if (a < 9) a = a + 2; g = a;", "g=4", "h=0"},
        {"if else", "a = 0; if (a < 1) g = 1; else g = 2; h = 3;", "g=1", "h=3"},
        {"if if else: else of the inner if", "a = 0; if (a < 1) if (a > 5) g = 1; else g = 2; h = 3;", "g=2",
         "h=3"},
        {"if if else, outer false", "a = 9; if (a < 1) if (a > 5) g = 1; else g = 2; h = 3;", "g=0", "h=3"},
        {"else if chain", "a = 1; if (a < 1) g = 1; else if (a < 2) g = 2; else g = 3;", "g=2", "h=0"},
        {"else if if", "a = 5; if (a < 1) g = 1; else if (a < 9) if (a > 2) g = 4; h = 1;", "g=4", "h=1"},
        {"three deep", "a = 0; if (a < 1) if (a < 2) if (a < 3) g = 7; h = 1;", "g=7", "h=1"},
        {"three deep, innermost false", "a = 2; if (a < 3) if (a < 4) if (a < 2) g = 7; h = 1;", "g=0", "h=1"},
        {"three deep loops", "for (a = 0; a < 3; a++) if (a > 0) while (h < a) h = h + 1; g = 1;", "g=1",
         "h=2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto program = [](const std::string &body) {
            return "{\nint g;\nint h;\nvoid OPEN()\n{\n  int a;\n  " + body +
                   "\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
        };
        const std::string one = program(c.line), split = program(BodiesOnTheirOwnLines(c.line));
        const std::vector<std::string> expected = {c.g, c.h, "host calls=0"};
        for (bool native : {false, true}) {
            const Outcome o = RunProgram(one, native, 0);
            EXPECT_TRUE(o.loaded) << o.diagnostics;
            EXPECT_EQ(o.diagnostics, "");
            EXPECT_EQ(o.globals, expected) << (native ? "native" : "interpreted");
        }
        EXPECT_EQ(Records(one), Records(split)) << split;
    }
}

}  // namespace

namespace {

// Loops whose bodies are runs of computed values stored into int and float
// array elements, structure fields and cells, placed by the loop pieces
// with their indexes in registers: the same bits as the statements' own
// pieces (run one by one under a step budget) and, where the values stay
// small, as the interpreter.
// b and g fill their 24-byte blocks to the end: an element one past them
// lies in the heap's next block, so a store there that a missing check lets
// through corrupts it and a read there differs from 0.
std::string ElementRunProgram(const std::string &body) {
    return "{\nint a[16];\nfloat f[16];\nint b[6];\nfloat g[6];\nstruct P\n{\nint a;\nfloat b;\n}\nstruct P pts[8];\n"
           "int s;\nfloat x;\n"
           "int k0;\nint k1;\nint n;\nint last;\nvoid OPEN()\n{\nint i;\nint j;\n"
           "for (i=0;i<16;i++)\n{\na[i] = i * 3 - 7;\nf[i] = i * 0.37 - 1;\n}\n"
           "for (i=0;i<8;i++)\n{\npts[i].a = 5 - i;\npts[i].b = i * 0.25;\n}\nk0 = 3;\nk1 = -1;\nn = 12;\n" +
           body + "last = i;\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
}

TEST(CodegenDifferential, ElementRunsInLoopPiecesGiveThePiecesAndTheInterpretersResults) {
    struct Case {
        const char *what;
        const char *body;
        bool small;  // values the interpreter's floats hold exactly
        bool versioned = false;  // a loop placed with and without its checks
    };
    const Case cases[] = {
        {"constant limits inside the bound (no checks left)",
         "for (j=0;j<20;j++)\n{\nfor (i=1;i<15;i++)\n{\na[i] = a[i-1] + a[i+1] - a[i];\n"
         "f[i] = f[i] * 0.5 + f[i+1] * 0.25;\npts[i%8].a += a[i] % 3;\npts[i%8].b = pts[i%8].b * 0.5 + f[i];\n}\n}\n",
         true},
        {"indexes at and past the bound",
         "for (i=0;i<17;i++)\n{\na[i] = a[i-1] + a[i+1] - i;\nf[i+1] = f[i] * 0.5 + i;\npts[i-8].a -= a[i+0] % 5;\n"
         "pts[i-1].b += f[16-i] * 2;\n}\n",
         true},
        {"negative step",
         "for (i=15;i>=-2;i--)\n{\na[i] = a[i+1] * 2 - i;\nf[i-1] -= a[i] / 3;\npts[i%8].b -= f[i];\n}\n", true},
        {"loop variable written in the body",
         "for (i=0;i<16;i++)\n{\na[i] = a[i] + i * 3;\ni = i + 1;\nf[i] = a[i-1] * 0.5 + f[i];\n}\n", true},
        {"limit cell changed in the body",
         "for (i=0;i<n;i++)\n{\na[i+2] = a[i] + n * 2;\nn = n - 1;\nf[n] = f[i] + a[n];\n}\n"
         "for (i=1;i<15;i++)\n{\nk1 = k1 + 1;\na[i] = a[i] + a[i-1] * 2;\nf[i] = f[i-1] * 1.5 + k1;\n}\n",
         true},
        {"nested loops with both counters in indexes",
         "for (j=0;j<4;j++)\n{\nfor (i=0;i<8;i++)\n{\na[i+j] -= a[j+i] % 4 + j;\nf[i-j] = f[i+j] * 0.75 + a[i];\n"
         "pts[i].a = a[j];\npts[j+4].b += f[i] * 0.5;\n}\n}\n",
         true},
        {"remainders by constants, powers of two, cells, 0 and -1",
         "k0 = 0;\nfor (i=-20;i<20;i++)\n{\na[i%16] = i % 7 + i % -4 + i % 1;\na[i%4] += a[i%16] % k0 + a[i%8] % k1;\n"
         "f[i%16] = a[i%16] % 8 + a[i%16] % -3 + a[3] % 0;\npts[i%8].a = a[i%16] % 3;\n}\n",
         true},
        {"cells, float values into int places and every mode",
         "for (i=0;i<16;i++)\n{\nx = x * 0.5 + f[i];\ns = s + a[i] * 2;\ns -= a[15-i];\nx += f[i] / 4;\n"
         "f[i] += x;\na[i] -= x * 3;\na[i] += f[i];\npts[i%8].a = s;\npts[i%8].a -= x;\npts[i%8].b -= s - 1;\n"
         "pts[i%8].a += f[i] * 7;\nf[15-i] = k0;\na[i] = f[i] / 3;\n}\n",
         true},
        {"values past the float and the int range",
         "for (j=0;j<3;j++)\n{\nfor (i=0;i<16;i++)\n{\na[i] = a[i] * 65536 + 2147483000;\n"
         "f[i] = f[i] * 1000000000000000000000.0 * 1000000000000000000000.0;\na[15-i] += f[i] - a[i];\n"
         "pts[i%8].a = pts[i%8].a * 46341 + f[i];\npts[i%8].b = f[i] - f[i] + a[i] / 0.0;\n}\n}\n",
         false},
        {"constant limits whose last turn's index is one past the bound",
         "for (j=0;j<2;j++)\n{\nfor (i=0;i<6;i++)\n{\nb[i+1] = b[i] + i + 1;\ng[i+1] = g[i] * 0.5 + b[i+1];\n"
         "a[i] = b[i+1] + g[i+1];\npts[i+2].a = b[i+1] - i;\n}\n}\n",
         false},
        {"limit cells inside, at and past the bound",
         "for (j=12;j<17;j++)\n{\nn = j;\nfor (i=0;i<n;i++)\n{\na[i+2] = a[i] + j;\nf[i+1] += a[i+2] * 0.5;\n"
         "pts[i%8].b = f[i] + n;\nn = n + 1;\n}\n}\n",
         true, true},
        {"remainders of the whole int range by constants",
         "a[0] = 2147483647;\na[1] = -2147483647 - 1;\na[2] = -2147483000;\na[3] = 2147483000;\na[4] = 46341;\n"
         "a[5] = -1;\na[6] = 0;\na[7] = -7;\na[8] = 1431655765;\na[9] = -1431655766;\na[10] = 65535;\n"
         "for (i=0;i<16;i++)\n{\npts[i%8].a = a[i] % 3 + a[i] % -3;\nf[i] = a[i] % 7 + a[i] % 641 * 3;\n"
         "pts[i%8].b = a[i] % 2147483647 - a[i] % -2147483647;\na[15-i] -= a[i] % 1000 + a[i] % 65536 + a[i] % -64;\n"
         "s = s + a[i] % 10 * 7 + a[i] % -6;\n}\n",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = ElementRunProgram(c.body);
        const Outcome whole = WholeAgainstPieces(text, 0);
        EXPECT_GE(whole.element_runs, 1) << "the element runs did not run in the loop pieces";
        if (c.versioned) {
            EXPECT_GE(whole.versioned, 1) << "no loop was placed with and without its checks";
        }
        if (c.small) AgainstInterpreter(text);
    }
}

// Element and field stores in loop and whole pieces store what the
// statement's own piece stores: a value the folding keeps out of the
// register form (a leaf six levels down) is computed in the memory form,
// every intermediate rounded to a float (x*t - o is 0 there, 1.49e-8 in the
// register form), and an int given to an int field passes through the
// value slot's float (a sum with the field's int is then made on the x87).
// Each row runs whole, piece by piece under a step budget, and interpreted.
TEST(CodegenDifferential, ElementStoresInLoopAndWholePiecesGiveTheirOwnPiecesValues) {
    const std::string deep = "(x*t - o) * (s*(o*(o*(o*(o*o)))))";
    const struct Case {
        const char *what;
        std::string body;  // OPEN's statements after x, t, o, s, v, w and the fields' 7s are set
        const char *generated, *interpreted;
    } cases[] = {
        {"an int element in a quick loop", "for (i=0;i<2;i++) la[i] = " + deep + ";\nr0 = la[0];\nr1 = la[1];\n",
         "r0=0 r1=0", "r0=0 r1=0"},
        {"and outside loops", "la[2] = " + deep + ";\nr0 = la[2];\nr1 = 1;\n", "r0=0 r1=1", "r0=0 r1=1"},
        {"a float field in a loop", "for (i=0;i<2;i++) pts[i].b = " + deep + ";\nr0 = pts[1].b * 100;\nr1 = 1;\n",
         "r0=0 r1=1", "r0=0 r1=1"},
        {"an int field's += in a loop", "for (i=0;i<2;i++) pts[i].a += " + deep + ";\nr0 = pts[1].a;\nr1 = 1;\n",
         "r0=7 r1=1", "r0=7 r1=1"},
        {"five levels keep the register form",
         "for (i=0;i<2;i++) la[i] = (x*t - o) * (s*(o*(o*(o*o))));\nr0 = la[1];\nr1 = 1;\n", "r0=1 r1=1",
         "r0=0 r1=1"},
        {"an int variable into an int field, in a loop and after it",
         "for (i=0;i<2;i++) pts[i].a = v;\nr0 = pts[1].a;\npts[3].a = v;\nr1 = pts[3].a;\n", "r0=16777216 r1=16777216",
         "r0=16777216 r1=16777216"},
        {"an int constant", "for (i=0;i<2;i++) pts[i].a = 16777217;\nr0 = pts[1].a;\npts[3].a = 16777217;\nr1 = pts[3].a;\n",
         "r0=16777216 r1=16777216", "r0=16777216 r1=16777216"},
        {"a negative one", "for (i=0;i<2;i++) pts[i].a = w;\nr0 = pts[1].a;\npts[3].a = w;\nr1 = pts[3].a;\n",
         "r0=-16777216 r1=-16777216", "r0=-16777216 r1=-16777216"},
        {"the largest int", "v = 2147483647;\nfor (i=0;i<2;i++) pts[i].a = v;\nr0 = pts[1].a;\npts[3].a = v;\nr1 = pts[3].a;\n",
         "r0=-2147483648 r1=-2147483648", "r0=-2147483648 r1=-2147483648"},
        {"an int variable added to a field", "for (i=0;i<2;i++) pts[i].a += v;\nr0 = pts[1].a;\nr1 = 1;\n",
         "r0=16777223 r1=1", "r0=16777224 r1=1"},
        {"a small one as it is", "v = 5;\nfor (i=0;i<2;i++) pts[i].a = v;\nr0 = pts[1].a;\nr1 = 1;\n", "r0=5 r1=1",
         "r0=5 r1=1"},
        {"an int variable into an int element", "for (i=0;i<2;i++) la[i] = v;\nr0 = la[1];\nr1 = 1;\n",
         "r0=16777217 r1=1", "r0=16777216 r1=1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text =
            "{\nint r0;\nint r1;\nint la[4];\nstruct P\n{\nint a;\nfloat b;\n}\nstruct P pts[4];\nfloat x;\nfloat t;\n"
            "float o;\nfloat s;\nint v;\nint w;\nvoid OPEN()\n{\nint i;\nx = 0.1;\nt = 10;\no = 1;\ns = 100000000;\n"
            "v = 16777217;\nw = -16777217;\nfor (i=0;i<4;i++) pts[i].a = 7;\n" +
            c.body + "}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
        const struct {
            const char *how;
            bool native;
            int64_t budget;
        } runs[] = {{"whole", true, 0}, {"piece by piece", true, 1000000000}, {"interpreted", false, 0}};
        for (const auto &run : runs) {
            const Outcome out = RunProgram(text, run.native, 0, run.budget);
            ASSERT_TRUE(out.loaded && out.globals.size() >= 2) << out.diagnostics;
            EXPECT_EQ(out.globals[0] + " " + out.globals[1], run.native ? c.generated : c.interpreted) << run.how;
        }
    }
}

// Random element runs: stores of random trees of cells, constants,
// elements and fields, with indexes from both loops' counters, constants
// and cells, in and out of the bounds, under loops of every quick form.
struct ElementRunMaker {
    std::mt19937 rng;
    explicit ElementRunMaker(unsigned seed) : rng(seed) {}
    int Pick(int n) { return (int)(rng() % (unsigned)n); }
    std::string Index() {
        static const char *forms[] = {"i", "j", "i-1", "i+1", "i+j", "i-j", "j-i", "i%4", "i%-8", "i%3", "i%k0",
                                      "k1", "3", "-1", "16", "i+15", "k0+i", "i-k1"};
        return forms[Pick(18)];
    }
    std::string Operand(int depth) {
        switch (Pick(depth > 1 ? 6 : 9)) {
        case 0: return "i";
        case 1: return Pick(2) ? "0.5" : "3";
        case 2: return Pick(2) ? "x" : "s";
        case 3: return "a[" + Index() + "]";
        case 4: return "f[" + Index() + "]";
        case 5: return "pts[" + Index() + "]." + (Pick(2) ? "a" : "b");
        case 6: {
            static const char *divisors[] = {"5", "k0", "-3", "64", "7"};
            return "a[" + Index() + "] % " + divisors[Pick(5)];
        }
        default: {
            static const char *ops[] = {" + ", " - ", " * ", " / "};
            return "(" + Operand(depth + 1) + ops[Pick(4)] + Operand(depth + 1) + ")";
        }
        }
    }
    std::string Statement() {
        static const char *assign[] = {" = ", " += ", " -= "};
        std::string target;
        switch (Pick(6)) {
        case 0: target = "a[" + Index() + "]"; break;
        case 1: target = "f[" + Index() + "]"; break;
        case 2: target = "pts[" + Index() + "].a"; break;
        case 3: target = "pts[" + Index() + "].b"; break;
        case 4: target = "x"; break;
        default: target = "s"; break;
        }
        return target + assign[Pick(3)] + Operand(0) + " - " + Operand(1) + ";\n";
    }
    std::string Program() {
        static const char *heads[] = {"i=0;i<16;i++", "i=1;i<15;i++", "i=-3;i<19;i+=2", "i=0;i<n;i++",
                                      "i=0;i<7;i++", "i=12;i>=-1;i--"};
        std::string body = "n = " + std::to_string(5 + Pick(16)) + ";\nfor (j=0;j<" + std::to_string(1 + Pick(4)) +
                           ";j++)\n{\nfor (" + heads[Pick(6)] + ")\n{\n";
        for (int k = 1 + Pick(4); k > 0; k--) body += Statement();
        body += "}\n}\n";
        return ElementRunProgram(body);
    }
};

TEST(CodegenDifferential, RandomElementRunsGiveTheStatementPiecesResults) {
    int runs = 0, versioned = 0;
    for (unsigned seed = 1; seed <= 80; seed++) {
        ElementRunMaker maker(seed);
        const Outcome whole = WholeAgainstPieces(maker.Program(), seed);
        runs += whole.element_runs;
        versioned += whole.versioned;
    }
    EXPECT_GT(runs, 40) << "the element runs hardly ran in the loop pieces";
    EXPECT_GT(versioned, 3) << "hardly a loop was placed with and without its checks";
}

}  // namespace
