// Script programs compiled to native code, side by side in one run with the
// same programs interpreted, in Lua 5.4 and LuaJIT (both run in this
// process, each state made once per benchmark), and in C at -O2 as the
// limit. Every entry checks the result it computes, and the run ends with a
// table of the five columns side by side. The start-up benchmarks run the
// scriptrun tool on a one-line script, and lua5.4 on one statement, as
// processes: their time is the child's CPU time, start to exit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "script/codegen_compile.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"

namespace {

struct Workload {
    const char *name;
    const char *script_body;  // globals and functions; OPEN runs the work
    const char *lua;          // prints the result as its last act
    const char *result;       // the script global holding the result
};

// Element workload: a[i] stays i (each update adds its neighbours and takes
// itself away), so the result is 100 plus structure element 5's field a,
// which starts at 5 and gains i % 3 for every i of its own.
int ElementsResult() {
    int a5 = 5;
    for (int rep = 0; rep < 100; rep++)
        for (int i = 1; i < 255; i++)
            if (i % 64 == 5) a5 += i % 3;
    return 100 + a5;
}

// What each workload computes, from its meaning: the loop count, fib(22),
// the primes below 10,001, the fixed point the float recurrence reaches and
// the element workload's sum.
double Expected(int w) {
    switch (w) {
    case 0: return 1000000;
    case 1: return 17711;
    case 2: return 1229;
    case 4: return ElementsResult();
    case 5: {
        // x87 semantics: the sum of two floats rounds once; the value
        // acc + x*x is formed at extended precision, then rounded.
        float x = 0, acc = 0;
        for (int i = 0; i < 200000; i++) {
            x = x + 0.001f;
            acc = (float)((long double)acc + (long double)x * x);
        }
        return x;
    }
    default: {
        double x = 1.0, y = 0.5;
        for (int i = 0; i < 200000; i++) {
            x = x * 0.999 + (y * y - 0.25) * 0.01 + 0.001;
            y = (x + y) / 2.0 - x * 0.5 + 0.25;
        }
        return x;
    }
    }
}

// The float workloads' peers compute in doubles: their results lie near.
bool Matches(int w, double got) {
    double want = Expected(w);
    if (w == 5) return std::fabs(got - want) <= 1e-2 * std::fabs(want);
    return w != 3 ? got == want : std::fabs(got - want) <= 1e-3 * (1.0 + std::fabs(want));
}

const Workload kWorkloads[] = {
    {"loops",
     "int s;\nvoid OPEN()\n{\nint i;\nint j;\ns = 0;\nfor (i=0;i<1000;i++)\n{\nfor (j=0;j<1000;j++) s = s + 1;\n}\n}\n",
     "local s = 0\nfor i = 0, 999 do\n for j = 0, 999 do s = s + 1 end\nend\nprint(s)\n", "s"},
    {"fib",
     "int r;\nint fib(int n)\n{\nif (n<2) return n;\nreturn fib(n-1)+fib(n-2);\n}\nvoid OPEN()\n{\nr = fib(22);\n}\n",
     "local function fib(n) if n < 2 then return n end return fib(n-1) + fib(n-2) end\nlocal r = fib(22)\nprint(r)\n",
     "r"},
    {"sieve",
     "int count;\nvoid OPEN()\n{\nint p[10001];\nint i;\nint k;\nint rep;\nfor (rep=0;rep<10;rep++)\n{\n"
     "for (i=0;i<10001;i++) p[i] = 1;\ncount = 0;\nfor (i=2;i<10001;i++)\n{\nif (p[i]==1)\n{\ncount++;\n"
     "for (k=i+i;k<10001;k+=i) p[k] = 0;\n}\n}\n}\n}\n",
     "local count\nfor rep = 1, 10 do\n local p = {}\n for i = 0, 10000 do p[i] = 1 end\n count = 0\n"
     " for i = 2, 10000 do\n  if p[i] == 1 then\n   count = count + 1\n   for k = i + i, 10000, i do p[k] = 0 end\n"
     "  end\n end\nend\nprint(count)\n",
     "count"},
    {"float",
     "float x;\nfloat y;\nvoid OPEN()\n{\nint i;\nx = 1.0;\ny = 0.5;\nfor (i=0;i<200000;i++)\n{\n"
     "x = x*0.999 + (y*y - 0.25)*0.01 + 0.001;\ny = (x + y)/2.0 - x*0.5 + 0.25;\n}\n}\n",
     "local x, y = 1.0, 0.5\nfor i = 0, 199999 do\n x = x*0.999 + (y*y - 0.25)*0.01 + 0.001\n"
     " y = (x + y)/2.0 - x*0.5 + 0.25\nend\nprint(x)\n",
     "x"},
    // Reads and stores of int and float array elements and of structure
    // fields, with computed indexes.
    {"elements",
     "int s;\nfloat fs;\nstruct P\n{\nint a;\nfloat b;\n}\nstruct P pts[64];\nvoid OPEN()\n{\nint a[256];\n"
     "float f[256];\nint i;\nint rep;\nfor (i=0;i<256;i++)\n{\na[i] = i;\nf[i] = i * 0.5;\n}\n"
     "for (i=0;i<64;i++)\n{\npts[i].a = i;\npts[i].b = 1;\n}\nfor (rep=0;rep<100;rep++)\n{\n"
     "for (i=1;i<255;i++)\n{\na[i] = a[i-1] + a[i+1] - a[i];\nf[i] = f[i] * 0.5 + f[i+1] * 0.25;\n"
     "pts[i%64].a += a[i] % 3;\npts[i%64].b = pts[i%64].b * 0.5 + f[i];\n}\n}\ns = a[100] + pts[5].a;\nfs = f[10];\n}\n",
     "local pa, pb = {}, {}\nlocal a, f = {}, {}\nfor i = 0, 255 do a[i] = i f[i] = i * 0.5 end\n"
     "for i = 0, 63 do pa[i] = i pb[i] = 1 end\nfor rep = 1, 100 do\n for i = 1, 254 do\n"
     "  a[i] = a[i-1] + a[i+1] - a[i]\n  f[i] = f[i] * 0.5 + f[i+1] * 0.25\n"
     "  pa[i%64] = pa[i%64] + a[i] % 3\n  pb[i%64] = pb[i%64] * 0.5 + f[i]\n end\nend\nprint(a[100] + pa[5])\n",
     "s"},
    // A float accumulation: two short chains of dependent roundings.
    {"accumulate",
     "float x;\nfloat acc;\nvoid OPEN()\n{\nint i;\nx = 0;\nacc = 0;\nfor (i=0;i<200000;i++)\n{\n"
     "x = x + 0.001;\nacc = acc + x*x;\n}\n}\n",
     "local x, acc = 0, 0\nfor i = 0, 199999 do\n x = x + 0.001\n acc = acc + x*x\nend\nprint(x)\n", "x"},
};
const int kWorkloadCount = (int)(sizeof kWorkloads / sizeof kWorkloads[0]);

// The side-by-side table: the least CPU time per run that each column
// measured for each workload (repetitions keep the best), -1 for none.
enum Column { COL_NATIVE, COL_INTERPRETED, COL_LUA, COL_LUAJIT, COL_C, COL_COUNT };
const char *const kColumnNames[COL_COUNT] = {"generated", "interpreted", "Lua 5.4", "LuaJIT", "C -O2"};
double g_best_ms[COL_COUNT][8];
// The element workload's generated time over LuaJIT's, measured turn about.
double g_elements_ratio = -1;
// The float workloads' generated time over C's single-precision loop and
// over C's loop with the script's own roundings, measured turn about.
double g_float_ratio[8][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
static_assert(sizeof kWorkloads / sizeof kWorkloads[0] <= 8, "one table row per workload");

double ThreadCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Times the benchmark's loop of `run` and keeps the column's best figure.
template <class Run>
void TimedLoop(benchmark::State &state, Column column, Run run) {
    const double start = ThreadCpuSeconds();
    for (auto _ : state) run();
    const double ms = (ThreadCpuSeconds() - start) * 1e3 / (double)(state.iterations() ? state.iterations() : 1);
    double &best = g_best_ms[column][state.range(0)];
    if (best < 0 || ms < best) best = ms;
}

void PrintSideBySide() {
    printf("\nCPU time per run, ms (best of the repetitions):\n%-10s", "workload");
    for (const char *name : kColumnNames) printf(" %12s", name);
    printf("\n");
    for (int w = 0; w < kWorkloadCount; w++) {
        printf("%-10s", kWorkloads[w].name);
        for (int c = 0; c < COL_COUNT; c++) {
            if (g_best_ms[c][w] < 0) printf(" %12s", "-");
            else printf(" %12.3f", g_best_ms[c][w]);
        }
        printf("\n");
    }
    // The goals: the element workload within 2x of LuaJIT, and every float
    // loop within 2x of C's single-precision loop.
    const auto ratio = [](int c, int k, int w) {
        return g_best_ms[c][w] > 0 && g_best_ms[k][w] > 0 ? g_best_ms[c][w] / g_best_ms[k][w] : -1;
    };
    if (g_elements_ratio > 0)
        printf("elements, generated / LuaJIT, turn about: %.2f (goal at most 2: %s)\n", g_elements_ratio,
               g_elements_ratio <= 2 ? "met" : "not met");
    else if (ratio(COL_NATIVE, COL_LUAJIT, 4) > 0)
        printf("elements, generated / LuaJIT: %.2f (goal at most 2)\n", ratio(COL_NATIVE, COL_LUAJIT, 4));
    for (int w : {3, 5}) {
        if (ratio(COL_NATIVE, COL_C, w) > 0)
            printf("%s, generated / C -O2: %.2f (goal at most 2: %s)\n", kWorkloads[w].name,
                   ratio(COL_NATIVE, COL_C, w), ratio(COL_NATIVE, COL_C, w) <= 2 ? "met" : "not met");
        if (g_float_ratio[w][0] > 0)
            printf("%s, generated / C -O2 single precision, turn about: %.2f (goal at most 2: %s); "
                   "generated / C -O2 with the script's roundings: %.2f\n",
                   kWorkloads[w].name, g_float_ratio[w][0], g_float_ratio[w][0] <= 2 ? "met" : "not met",
                   g_float_ratio[w][1]);
    }
}

// The same programs in C, at -O2 whatever the build type.
volatile int c_sink_int;
volatile float c_sink_float;
volatile float c_start_x = 1.0f, c_start_y = 0.5f;

__attribute__((optimize("O2"), noinline)) void CLoops() {
    int s = 0;
    for (int i = 0; i < 1000; i++)
        for (int j = 0; j < 1000; j++) s = s + 1 + (c_sink_int & 0);
    c_sink_int = s;
}

__attribute__((optimize("O2"), noinline)) int CFib(int n) { return n < 2 ? n : CFib(n - 1) + CFib(n - 2); }

__attribute__((optimize("O2"), noinline)) void CSieve() {
    static int p[10001];
    int count = 0;
    for (int rep = 0; rep < 10; rep++) {
        for (int i = 0; i < 10001; i++) p[i] = 1;
        count = 0;
        for (int i = 2; i < 10001; i++)
            if (p[i] == 1) {
                count++;
                for (int k = i + i; k < 10001; k += i) p[k] = 0;
            }
    }
    c_sink_int = count;
}

__attribute__((optimize("O2"), noinline)) void CFloat() {
    float x = c_start_x, y = c_start_y;
    for (int i = 0; i < 200000; i++) {
        x = x * 0.999f + (y * y - 0.25f) * 0.01f + 0.001f;
        y = (x + y) / 2.0f - x * 0.5f + 0.25f;
    }
    c_sink_float = x;
}

__attribute__((optimize("O2"), noinline)) void CAccumulate() {
    float x = c_start_x - 1.0f, acc = x;
    for (int i = 0; i < 200000; i++) {
        x = x + 0.001f;
        acc = acc + x * x;
    }
    c_sink_float = x + acc * 0.0f;
}

// The float workloads with the script's own roundings: every operation at
// the x87's 64-bit significand (long double), each stored value rounded
// once to a float. What any code that keeps those roundings must compute.
volatile float c_sink_second;

__attribute__((optimize("O2"), noinline)) void CFloatRounded() {
    float x = c_start_x, y = c_start_y;
    for (int i = 0; i < 200000; i++) {
        x = (float)((long double)x * 0.999f + ((long double)y * y - 0.25f) * 0.01f + 0.001f);
        y = (float)(((long double)x + y) / 2.0f - (long double)x * 0.5f + 0.25f);
    }
    c_sink_float = x;
    c_sink_second = y;
}

__attribute__((optimize("O2"), noinline)) void CAccumulateRounded() {
    float x = c_start_x - 1.0f, acc = x;
    for (int i = 0; i < 200000; i++) {
        x = (float)((long double)x + 0.001f);
        acc = (float)((long double)acc + (long double)x * x);
    }
    c_sink_float = x;
    c_sink_second = acc;
}

__attribute__((optimize("O2"), noinline)) void CElements() {
    static int a[256], pa[64];
    static float f[256], pb[64];
    for (int i = 0; i < 256; i++) {
        a[i] = i;
        f[i] = i * 0.5f;
    }
    for (int i = 0; i < 64; i++) {
        pa[i] = i;
        pb[i] = 1;
    }
    for (int rep = 0; rep < 100; rep++)
        for (int i = 1; i < 255; i++) {
            a[i] = a[i - 1] + a[i + 1] - a[i];
            f[i] = f[i] * 0.5f + f[i + 1] * 0.25f;
            pa[i % 64] += a[i] % 3;
            pb[i % 64] = pb[i % 64] * 0.5f + f[i];
        }
    c_sink_int = a[100] + pa[5];
    c_sink_float = f[10] + pb[5];
}

// The workload's script, loaded with native code or not; its load
// diagnostic in `error` when it does not load.
Program *LoadWorkload(int w, bool native, std::string *error) {
    std::string text = std::string("{\n") + kWorkloads[w].script_body + "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    ActiveDebug(2);
    CleanDebug();
    CodegenInstall(native);
    Program *p = new Program();
    static int zero = 0;
    static TranslationVars table[] = {
        {TRANSLATION_INT, "", &zero, nullptr, nullptr, nullptr},
        {TRANSLATION_END, nullptr, nullptr, nullptr, nullptr, nullptr},
        {TRANSLATION_END, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    bool ok = ScriptLoadText(p, text.c_str(), table, nullptr) && DebugCount() == 0;
    CodegenInstall(false);
    if (!ok) *error = DebugCount() ? DebugText(0) : "script does not load";
    return p;
}

void ReleaseWorkload(Program *p) {
    p->Release();
    delete p;
    CleanDebug();
}

const Variable *FindGlobal(const Program *p, const char *name) {
    for (int i = 0; i < p->nglobals; i++)
        if (p->globals[i].name && strcmp(p->globals[i].name, name) == 0) return &p->globals[i];
    return nullptr;
}

// Whether the program's result global holds what the workload computes.
bool ScriptMatches(const Program *p, int w) {
    const Variable *v = FindGlobal(p, kWorkloads[w].result);
    double got = !v ? -1.0 : v->kind == VAR_FLOAT ? (double)v->float_value : (double)v->int_value;
    return Matches(w, got);
}

void RunScript(benchmark::State &state, bool native) {
    const int w = (int)state.range(0);
    std::string error;
    Program *p = LoadWorkload(w, native, &error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
    } else {
        TimedLoop(state, native ? COL_NATIVE : COL_INTERPRETED, [p] { p->open->intExecute(nullptr, nullptr); });
        // The timed program computed the right thing.
        if (!ScriptMatches(p, w)) state.SkipWithError("the script's result is wrong");
    }
    state.SetLabel(kWorkloads[w].name);
    ReleaseWorkload(p);
}

void BM_ScriptNative(benchmark::State &state) { RunScript(state, true); }
void BM_ScriptInterpreted(benchmark::State &state) { RunScript(state, false); }

void BM_C(benchmark::State &state) {
    const Workload &w = kWorkloads[state.range(0)];
    const int w_index = (int)state.range(0);
    TimedLoop(state, COL_C, [w_index] {
        switch (w_index) {
        case 0: CLoops(); break;
        case 1: c_sink_int = CFib(22); break;
        case 2: CSieve(); break;
        case 3: CFloat(); break;
        case 4: CElements(); break;
        default: CAccumulate(); break;
        }
    });
    double got = state.range(0) == 3 || state.range(0) == 5 ? (double)c_sink_float : (double)c_sink_int;
    if (!Matches((int)state.range(0), got)) state.SkipWithError("the C result is wrong");
    state.SetLabel(w.name);
}

// Lua 5.4 and LuaJIT run in this process, each library opened on its own
// (both define the same C names) and driven through the few entry points
// the two share. Each workload's closing print becomes a return, read back
// from the stack.
struct LuaRuntime {
    typedef void *(*NewState)();
    typedef void (*StateFn)(void *);
    typedef int (*LoadString)(void *, const char *);
    typedef void (*SetTop)(void *, int);
    typedef void (*PushValue)(void *, int);
    typedef int (*PCall51)(void *, int, int, int);
    typedef int (*PCallK)(void *, int, int, int, intptr_t, void *);
    typedef double (*ToNumber51)(void *, int);
    typedef double (*ToNumberX)(void *, int, int *);

    void *lib = nullptr;
    NewState newState = nullptr;
    StateFn openLibs = nullptr, close = nullptr;
    LoadString loadString = nullptr;
    SetTop setTop = nullptr;
    PushValue pushValue = nullptr;
    PCall51 pcall51 = nullptr;
    PCallK pcallk = nullptr;
    ToNumber51 toNumber51 = nullptr;
    ToNumberX toNumberX = nullptr;

    explicit LuaRuntime(const char *soname) {
        lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        newState = (NewState)dlsym(lib, "luaL_newstate");
        openLibs = (StateFn)dlsym(lib, "luaL_openlibs");
        close = (StateFn)dlsym(lib, "lua_close");
        loadString = (LoadString)dlsym(lib, "luaL_loadstring");
        setTop = (SetTop)dlsym(lib, "lua_settop");
        pushValue = (PushValue)dlsym(lib, "lua_pushvalue");
        pcall51 = (PCall51)dlsym(lib, "lua_pcall");    // 5.1 (LuaJIT)
        pcallk = (PCallK)dlsym(lib, "lua_pcallk");     // 5.4
        toNumber51 = (ToNumber51)dlsym(lib, "lua_tonumber");
        toNumberX = (ToNumberX)dlsym(lib, "lua_tonumberx");
    }
    bool Ready() const {
        return lib && newState && openLibs && close && loadString && setTop && pushValue && (pcall51 || pcallk) &&
               (toNumber51 || toNumberX);
    }
    // Compiles the chunk into a function left at stack slot 1 of L.
    bool Load(void *L, const std::string &chunk) const {
        setTop(L, 0);
        return loadString(L, chunk.c_str()) == 0;
    }
    // Calls the function at slot 1; its returned number, or NaN on an error.
    double Call(void *L) const {
        setTop(L, 1);
        pushValue(L, 1);
        const int r = pcallk ? pcallk(L, 0, 1, 0, 0, nullptr) : pcall51(L, 0, 1, 0);
        if (r != 0) return NAN;
        return toNumberX ? toNumberX(L, -1, nullptr) : toNumber51(L, -1);
    }
};

const LuaRuntime &Lua54() {
    static const LuaRuntime lua("liblua5.4.so.0");
    return lua;
}
const LuaRuntime &LuaJIT() {
    static const LuaRuntime lua("libluajit-5.1.so.2");
    return lua;
}

// The workload's Lua text with its closing print(...) made a return.
std::string LuaChunk(const char *text) {
    std::string chunk = text;
    const size_t at = chunk.rfind("print(");
    if (at != std::string::npos) chunk.replace(at, 6, "return (");
    return chunk;
}

void RunLuaWorkload(benchmark::State &state, const LuaRuntime &lua, const char *name, Column column) {
    const Workload &w = kWorkloads[state.range(0)];
    if (!lua.Ready()) {
        state.SkipWithError((std::string(name) + " not available").c_str());
        return;
    }
    void *L = lua.newState();
    lua.openLibs(L);
    if (!lua.Load(L, LuaChunk(w.lua)) || !Matches((int)state.range(0), lua.Call(L))) {
        state.SkipWithError((std::string(name) + " computes another result").c_str());
        lua.close(L);
        return;
    }
    TimedLoop(state, column, [&lua, L] { benchmark::DoNotOptimize(lua.Call(L)); });
    lua.close(L);
    state.SetLabel(w.name);
}

void BM_Lua(benchmark::State &state) { RunLuaWorkload(state, Lua54(), "Lua 5.4", COL_LUA); }

// The element workload's generated code and LuaJIT turn about, one run
// each an iteration, so that both meet the same load on a shared machine;
// the ratio of their best times is the goal's figure (at most 2).
void BM_ElementsBesideLuaJIT(benchmark::State &state) {
    const int w = 4;
    const LuaRuntime &lua = LuaJIT();
    std::string error;
    Program *p = LoadWorkload(w, true, &error);
    void *L = lua.Ready() ? lua.newState() : nullptr;
    if (L) lua.openLibs(L);
    if (!error.empty() || !L || !lua.Load(L, LuaChunk(kWorkloads[w].lua)) || !Matches(w, lua.Call(L))) {
        state.SkipWithError(!error.empty() ? error.c_str() : "LuaJIT not available");
    } else {
        double native = -1, jit = -1;
        for (auto _ : state) {
            const double t0 = ThreadCpuSeconds();
            p->open->intExecute(nullptr, nullptr);
            const double t1 = ThreadCpuSeconds();
            benchmark::DoNotOptimize(lua.Call(L));
            const double t2 = ThreadCpuSeconds();
            if (native < 0 || t1 - t0 < native) native = t1 - t0;
            if (jit < 0 || t2 - t1 < jit) jit = t2 - t1;
        }
        if (!ScriptMatches(p, w)) state.SkipWithError("the script's result is wrong");
        const double ratio = jit > 0 ? native / jit : -1;
        state.counters["generated_per_luajit"] = ratio;
        if (g_elements_ratio < 0 || ratio < g_elements_ratio) g_elements_ratio = ratio;
    }
    if (L) lua.close(L);
    ReleaseWorkload(p);
}
void BM_LuaJIT(benchmark::State &state) { RunLuaWorkload(state, LuaJIT(), "LuaJIT", COL_LUAJIT); }

// A float workload's generated code, C's single-precision loop and C's
// loop with the script's roundings turn about, one run each an iteration;
// the ratios of the best times are the goal's figures. The generated code
// and the rounded C loop must store the same floats, bit for bit.
void BM_FloatBesideC(benchmark::State &state) {
    const int w = (int)state.range(0);
    const char *second = w == 3 ? "y" : "acc";
    std::string error;
    Program *p = LoadWorkload(w, true, &error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
    } else {
        double native = -1, single = -1, rounded = -1;
        for (auto _ : state) {
            const double t0 = ThreadCpuSeconds();
            p->open->intExecute(nullptr, nullptr);
            const double t1 = ThreadCpuSeconds();
            if (w == 3) CFloat();
            else CAccumulate();
            const double t2 = ThreadCpuSeconds();
            if (w == 3) CFloatRounded();
            else CAccumulateRounded();
            const double t3 = ThreadCpuSeconds();
            if (native < 0 || t1 - t0 < native) native = t1 - t0;
            if (single < 0 || t2 - t1 < single) single = t2 - t1;
            if (rounded < 0 || t3 - t2 < rounded) rounded = t3 - t2;
        }
        const Variable *x = FindGlobal(p, "x"), *v = FindGlobal(p, second);
        const float want[2] = {c_sink_float, c_sink_second};
        if (!x || !v || memcmp(&x->float_value, &want[0], 4) != 0 || memcmp(&v->float_value, &want[1], 4) != 0)
            state.SkipWithError("the script's floats are not the rounded C loop's");
        const double ratios[2] = {single > 0 ? native / single : -1, rounded > 0 ? native / rounded : -1};
        state.counters["generated_ms"] = native * 1e3;
        state.counters["c_ms"] = single * 1e3;
        state.counters["rounded_c_ms"] = rounded * 1e3;
        state.counters["generated_per_c"] = ratios[0];
        state.counters["generated_per_rounded_c"] = ratios[1];
        for (int k = 0; k < 2; k++)
            if (g_float_ratio[w][k] < 0 || ratios[k] < g_float_ratio[w][k]) g_float_ratio[w][k] = ratios[k];
    }
    state.SetLabel(kWorkloads[w].name);
    ReleaseWorkload(p);
}

extern "C" char **environ;

// Runs argv as a process with its output thrown away; its CPU time (user
// and system) in seconds, or -1 when it cannot be started or fails.
double ChildCpuSeconds(char *const argv[]) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    const auto seconds = [](const timeval &t) { return (double)t.tv_sec + (double)t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void TimeProcess(benchmark::State &state, std::vector<std::string> args) {
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    for (auto _ : state) {
        const double s = ChildCpuSeconds(argv.data());
        if (s < 0) {
            state.SkipWithError(("cannot run " + args[0]).c_str());
            break;
        }
        state.SetIterationTime(s);
    }
}

void BM_ScriptrunStart(benchmark::State &state) {
    char path[] = "/tmp/bench_scriptrun_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("cannot write the script");
        return;
    }
    const char text[] = "{\nint r;\nvoid OPEN()\n{\nr = 1;\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    const bool written = write(fd, text, sizeof text - 1) == (ssize_t)(sizeof text - 1);
    close(fd);
    if (written) TimeProcess(state, {ENGINE_BINARY_DIR "/tools/scriptrun", path, "--quiet"});
    else state.SkipWithError("cannot write the script");
    unlink(path);
}

void BM_LuaStart(benchmark::State &state) { TimeProcess(state, {"lua5.4", "-e", "r = 1"}); }

}  // namespace

BENCHMARK(BM_ScriptNative)->DenseRange(0, kWorkloadCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptInterpreted)->DenseRange(0, kWorkloadCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua)->DenseRange(0, kWorkloadCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaJIT)->DenseRange(0, kWorkloadCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_C)->DenseRange(0, kWorkloadCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElementsBesideLuaJIT)->Iterations(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatBesideC)->Arg(3)->Arg(5)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptrunStart)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaStart)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    for (auto &column : g_best_ms)
        for (double &ms : column) ms = -1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSideBySide();
    return 0;
}
