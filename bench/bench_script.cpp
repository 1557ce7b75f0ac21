// Interpreted run time of classic programs in the script language, side by
// side with Lua 5.4 (the lua5.4 interpreter, started once per run of the
// same program; BM_Lua_Startup measures that start alone).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"

namespace {

struct Workload {
    const char *name;
    const char *script_body;  // globals and functions; OPEN runs the work
    const char *lua;
};

const Workload kWorkloads[] = {
    {"loops",
     "int s;\nvoid OPEN()\n{\nint i;\nint j;\ns = 0;\nfor (i=0;i<1000;i++)\n{\nfor (j=0;j<1000;j++) s = s + 1;\n}\n}\n",
     "local s = 0\nfor i = 0, 999 do\n for j = 0, 999 do s = s + 1 end\nend\n"},
    {"fib",
     "int r;\nint fib(int n)\n{\nif (n<2) return n;\nreturn fib(n-1)+fib(n-2);\n}\nvoid OPEN()\n{\nr = fib(22);\n}\n",
     "local function fib(n) if n < 2 then return n end return fib(n-1) + fib(n-2) end\nlocal r = fib(22)\n"},
    {"sieve",
     "int count;\nvoid OPEN()\n{\nint p[10001];\nint i;\nint k;\nint rep;\nfor (rep=0;rep<10;rep++)\n{\n"
     "for (i=0;i<10001;i++) p[i] = 1;\ncount = 0;\nfor (i=2;i<10001;i++)\n{\nif (p[i]==1)\n{\ncount++;\n"
     "for (k=i+i;k<10001;k+=i) p[k] = 0;\n}\n}\n}\n}\n",
     "local count\nfor rep = 1, 10 do\n local p = {}\n for i = 0, 10000 do p[i] = 1 end\n count = 0\n"
     " for i = 2, 10000 do\n  if p[i] == 1 then\n   count = count + 1\n   for k = i + i, 10000, i do p[k] = 0 end\n"
     "  end\n end\nend\n"},
    {"float",
     "float x;\nfloat y;\nvoid OPEN()\n{\nint i;\nx = 1.0;\ny = 0.5;\nfor (i=0;i<200000;i++)\n{\n"
     "x = x*0.999 + (y*y - 0.25)*0.01 + 0.001;\ny = (x + y)/2.0 - x*0.5 + 0.25;\n}\n}\n",
     "local x, y = 1.0, 0.5\nfor i = 0, 199999 do\n x = x*0.999 + (y*y - 0.25)*0.01 + 0.001\n"
     " y = (x + y)/2.0 - x*0.5 + 0.25\nend\n"},
};

void BM_Script(benchmark::State &state) {
    const Workload &w = kWorkloads[state.range(0)];
    std::string text = std::string("{\n") + w.script_body + "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    CleanDebug();
    Program *p = new Program();
    static int zero = 0;
    static TranslationVars table[] = {
        {TRANSLATION_INT, "", &zero, nullptr, nullptr, nullptr},
        {TRANSLATION_END, nullptr, nullptr, nullptr, nullptr, nullptr},
        {TRANSLATION_END, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    if (!ScriptLoadText(p, text.c_str(), table, nullptr) || DebugCount() > 0) {
        state.SkipWithError(DebugCount() ? DebugText(0) : "script does not load");
    } else {
        for (auto _ : state) p->open->intExecute(nullptr, nullptr);
    }
    state.SetLabel(w.name);
    p->Release();
    delete p;
    CleanDebug();
}

bool RunLua(const std::string &path) {
    std::string command = "lua5.4 " + path + " >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

std::string LuaFile(const char *name, const char *text) {
    std::string path = std::string("/tmp/bench_script_") + name + ".lua";
    FILE *f = fopen(path.c_str(), "w");
    if (f) {
        fputs(text, f);
        fclose(f);
    }
    return path;
}

void BM_Lua(benchmark::State &state) {
    const Workload &w = kWorkloads[state.range(0)];
    std::string path = LuaFile(w.name, w.lua);
    if (!RunLua(path)) {
        state.SkipWithError("lua5.4 not available");
        return;
    }
    for (auto _ : state) RunLua(path);
    state.SetLabel(w.name);
}

void BM_Lua_Startup(benchmark::State &state) {
    std::string path = LuaFile("empty", "");
    if (!RunLua(path)) {
        state.SkipWithError("lua5.4 not available");
        return;
    }
    for (auto _ : state) RunLua(path);
}

}  // namespace

BENCHMARK(BM_Script)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Startup)->Unit(benchmark::kMillisecond);
