// Formula surfaces: the formula evaluated at the corners of a 64^3 grid
// (65^3 points over the cube from -16 to 16) for a sphere and a
// trigonometric formula, through the script interpreter and the generated
// code, beside muparser evaluating the same text at the same points when it
// is installed. The goal: generated code within twice muparser's time.
// Each run checks the sum of the values it computed.
#include <benchmark/benchmark.h>

#include <cmath>

#include "procedural/surfaces.h"
#include "script/codegen_compile.h"
#include "script/script_diag.h"

#ifdef ENGINE_HAVE_MUPARSER
#include <muParser.h>
#endif

namespace {

const char *const kFormulas[] = {"x*x+y*y+z*z", "sin(x)*cos(y)+sin(z)"};
const int kPoints = 65;
const float kStep = 0.5f;

inline float Coordinate(int i) { return (float)(i - 32) * kStep; }

// The exact sum of the formula over the grid.
double Expected(int which) {
    double s = 0;
    for (int k = 0; k < kPoints; k++)
        for (int j = 0; j < kPoints; j++)
            for (int i = 0; i < kPoints; i++) {
                const double x = Coordinate(i), y = Coordinate(j), z = Coordinate(k);
                s += which == 0 ? x * x + y * y + z * z : std::sin(x) * std::cos(y) + std::sin(z);
            }
    return s;
}

// Relative agreement for the sphere; the trigonometric sum nearly cancels,
// so its error is taken against the number of points.
bool Agrees(int which, double got) {
    const double want = Expected(which);
    if (which == 0) return std::fabs(got - want) <= 1e-4 * std::fabs(want);
    return std::fabs(got - want) <= 1e-2 * kPoints * kPoints * kPoints;
}

void RunScript(benchmark::State &state, bool native) {
    const int which = (int)state.range(0);
    CleanDebug();
    CodegenInstall(native);
    CSurfaces *s = new CSurfaces();
    const int ok = s->Init(kFormulas[which], "");
    CodegenInstall(false);
    if (!ok) {
        state.SkipWithError("the formula does not compile");
        delete s;
        return;
    }
    double sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (int k = 0; k < kPoints; k++)
            for (int j = 0; j < kPoints; j++)
                for (int i = 0; i < kPoints; i++) {
                    const CVector p = MakeVector(Coordinate(i), Coordinate(j), Coordinate(k));
                    sum += s->Potentiel(&p);
                }
        benchmark::DoNotOptimize(sum);
    }
    if (!Agrees(which, sum)) state.SkipWithError("the formula's values are wrong");
    state.SetLabel(kFormulas[which]);
    state.SetItemsProcessed(state.iterations() * kPoints * kPoints * kPoints);
    delete s;
    CleanDebug();
}

void BM_FormulaGenerated(benchmark::State &state) { RunScript(state, true); }
void BM_FormulaInterpreted(benchmark::State &state) { RunScript(state, false); }
BENCHMARK(BM_FormulaGenerated)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormulaInterpreted)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef ENGINE_HAVE_MUPARSER
void BM_FormulaMuparser(benchmark::State &state) {
    const int which = (int)state.range(0);
    mu::Parser parser;
    double x = 0, y = 0, z = 0;
    parser.DefineVar("x", &x);
    parser.DefineVar("y", &y);
    parser.DefineVar("z", &z);
    parser.SetExpr(kFormulas[which]);
    double sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (int k = 0; k < kPoints; k++)
            for (int j = 0; j < kPoints; j++)
                for (int i = 0; i < kPoints; i++) {
                    x = Coordinate(i), y = Coordinate(j), z = Coordinate(k);
                    sum += parser.Eval();
                }
        benchmark::DoNotOptimize(sum);
    }
    if (!Agrees(which, sum)) state.SkipWithError("muparser's values are wrong");
    state.SetLabel(kFormulas[which]);
    state.SetItemsProcessed(state.iterations() * kPoints * kPoints * kPoints);
}
BENCHMARK(BM_FormulaMuparser)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
