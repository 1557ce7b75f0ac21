// Script programs compiled to native code, side by side in one run with the
// same programs interpreted, in Lua 5.4 and LuaJIT (started once per run;
// the *_Startup entries measure that start alone), and in C at -O2 as the
// limit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

bool Matches(int w, double got) {
    double want = Expected(w);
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
};
const int kWorkloadCount = (int)(sizeof kWorkloads / sizeof kWorkloads[0]);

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

void RunScript(benchmark::State &state, bool native) {
    const Workload &w = kWorkloads[state.range(0)];
    std::string text = std::string("{\n") + w.script_body + "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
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
    if (!ok) {
        state.SkipWithError(DebugCount() ? DebugText(0) : "script does not load");
    } else {
        for (auto _ : state) p->open->intExecute(nullptr, nullptr);
        // The timed program computed the right thing.
        const Variable *v = nullptr;
        for (int i = 0; i < p->nglobals; i++)
            if (p->globals[i].name && strcmp(p->globals[i].name, w.result) == 0) v = &p->globals[i];
        double got = !v ? -1.0 : v->kind == VAR_FLOAT ? (double)v->float_value : (double)v->int_value;
        if (!Matches((int)state.range(0), got)) state.SkipWithError("the script's result is wrong");
    }
    state.SetLabel(w.name);
    p->Release();
    delete p;
    CleanDebug();
}

void BM_ScriptNative(benchmark::State &state) { RunScript(state, true); }
void BM_ScriptInterpreted(benchmark::State &state) { RunScript(state, false); }

void BM_C(benchmark::State &state) {
    const Workload &w = kWorkloads[state.range(0)];
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0: CLoops(); break;
        case 1: c_sink_int = CFib(22); break;
        case 2: CSieve(); break;
        case 3: CFloat(); break;
        default: CElements(); break;
        }
    }
    double got = state.range(0) == 3 ? (double)c_sink_float : (double)c_sink_int;
    if (!Matches((int)state.range(0), got)) state.SkipWithError("the C result is wrong");
    state.SetLabel(w.name);
}

bool RunLua(const char *program, const std::string &path) {
    std::string command = std::string(program) + " " + path + " >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

std::string LuaFile(const char *name, const char *text) {
    std::string path = std::string("/tmp/bench_script_native_") + name + ".lua";
    FILE *f = fopen(path.c_str(), "w");
    if (f) {
        fputs(text, f);
        fclose(f);
    }
    return path;
}

// The number the Lua program prints, or NaN.
double LuaResult(const char *program, const std::string &path) {
    std::string command = std::string(program) + " " + path + " 2>/dev/null";
    FILE *f = popen(command.c_str(), "r");
    if (!f) return NAN;
    char line[128] = "";
    char *got = fgets(line, sizeof line, f);
    pclose(f);
    return got ? strtod(line, nullptr) : NAN;
}

void RunLuaWorkload(benchmark::State &state, const char *program) {
    const Workload &w = kWorkloads[state.range(0)];
    std::string path = LuaFile(w.name, w.lua);
    if (!RunLua(program, path)) {
        state.SkipWithError((std::string(program) + " not available").c_str());
        return;
    }
    if (!Matches((int)state.range(0), LuaResult(program, path))) {
        state.SkipWithError((std::string(program) + " computes another result").c_str());
        return;
    }
    for (auto _ : state) RunLua(program, path);
    state.SetLabel(w.name);
}

void RunLuaStartup(benchmark::State &state, const char *program) {
    std::string path = LuaFile("empty", "");
    if (!RunLua(program, path)) {
        state.SkipWithError((std::string(program) + " not available").c_str());
        return;
    }
    for (auto _ : state) RunLua(program, path);
}

void BM_Lua(benchmark::State &state) { RunLuaWorkload(state, "lua5.4"); }
void BM_LuaJIT(benchmark::State &state) { RunLuaWorkload(state, "luajit"); }
void BM_Lua_Startup(benchmark::State &state) { RunLuaStartup(state, "lua5.4"); }
void BM_LuaJIT_Startup(benchmark::State &state) { RunLuaStartup(state, "luajit"); }

}  // namespace

BENCHMARK(BM_ScriptNative)->DenseRange(0, kWorkloadCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptInterpreted)->DenseRange(0, kWorkloadCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua)->DenseRange(0, kWorkloadCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaJIT)->DenseRange(0, kWorkloadCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_C)->DenseRange(0, kWorkloadCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Startup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaJIT_Startup)->Unit(benchmark::kMillisecond);
