// Union and difference of two overlapping circles of 100, 1,000 and 4,000
// points, by the outline booleans and, when it is installed, by Clipper on
// the same polygons. Each run checks its result: a non-empty outline, and
// the union's area against Clipper's (within 2 %: the simplification of the
// result drops the points where the outline turns by less than about 8
// degrees, cutting the arcs short).
#include "mesh/form.h"
#include "mesh/form_boolean.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#ifdef HAVE_CLIPPER
#include <polyclipping/clipper.hpp>
#endif

namespace {

// n points on a circle of radius 10 centred at (cx, 0). (Toothed outlines
// of 1,000 points and more split into more pieces than the tables hold:
// each segment's line cuts the whole outline.)
std::unique_ptr<CForm> Gear(int n, float cx) {
    std::unique_ptr<CForm> f(new CForm);
    for (int k = 0; k < n; k++) {
        const double a = 2 * M_PI * k / n, r = 10.0;
        f->points[k].Init((float)(cx + r * cos(a)), (float)(r * sin(a)));
    }
    f->nb = n;
    f->tag = 0;
    return f;
}

double Area(const CForm &f) {
    double a = 0;
    for (int i = 0; i < f.nb; i++) {
        const CVector2 u = f.points[i], v = f.points[(i + 1) % f.nb];
        a += (double)u.x * v.y - (double)v.x * u.y;
    }
    return 0.5 * a;
}

#ifdef HAVE_CLIPPER
ClipperLib::Path PathOf(const CForm &f) {
    ClipperLib::Path p;
    for (int i = 0; i < f.nb; i++)
        p.push_back(ClipperLib::IntPoint((ClipperLib::cInt)llround(f.points[i].x * 1e6),
                                         (ClipperLib::cInt)llround(f.points[i].y * 1e6)));
    return p;
}

ClipperLib::Paths ClipperRun(const ClipperLib::Path &a, const ClipperLib::Path &b, bool unite) {
    ClipperLib::Clipper c;
    c.AddPath(a, ClipperLib::ptSubject, true);
    c.AddPath(b, ClipperLib::ptClip, true);
    ClipperLib::Paths out;
    c.Execute(unite ? ClipperLib::ctUnion : ClipperLib::ctDifference, out, ClipperLib::pftNonZero,
              ClipperLib::pftNonZero);
    return out;
}

double OuterArea(const ClipperLib::Paths &paths) {
    double best = 0;
    for (const auto &p : paths) best = std::max(best, fabs(ClipperLib::Area(p)) / 1e12);
    return best;
}
#endif

void Outlines(benchmark::State &state, bool unite) {
    const int n = (int)state.range(0);
    auto A = Gear(n, 0.0f), B = Gear(n, 5.0f);
    for (auto _ : state) {
        BOOLEAN_ADD = unite ? 1 : 0;
        Boolean(A.get(), B.get());
        benchmark::DoNotOptimize(Result.nb);
    }
    if (Result.nb < 3) {
        state.SkipWithError("empty result");
        return;
    }
#ifdef HAVE_CLIPPER
    if (unite) {
        const double want = OuterArea(ClipperRun(PathOf(*A), PathOf(*B), true));
        if (fabs(Area(Result) - want) > 0.02 * want) state.SkipWithError("area differs from Clipper's");
    }
#endif
    state.counters["points"] = Result.nb;
}

void BM_OutlineUnion(benchmark::State &state) { Outlines(state, true); }
void BM_OutlineDifference(benchmark::State &state) { Outlines(state, false); }
BENCHMARK(BM_OutlineUnion)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OutlineDifference)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

#ifdef HAVE_CLIPPER
void Clipped(benchmark::State &state, bool unite) {
    const int n = (int)state.range(0);
    auto A = Gear(n, 0.0f), B = Gear(n, 5.0f);
    const ClipperLib::Path a = PathOf(*A), b = PathOf(*B);
    size_t points = 0;
    for (auto _ : state) {
        ClipperLib::Paths out = ClipperRun(a, b, unite);
        points = 0;
        for (const auto &p : out) points += p.size();
        benchmark::DoNotOptimize(points);
    }
    if (points < 3) state.SkipWithError("empty result");
    state.counters["points"] = (double)points;
}
void BM_ClipperUnion(benchmark::State &state) { Clipped(state, true); }
void BM_ClipperDifference(benchmark::State &state) { Clipped(state, false); }
BENCHMARK(BM_ClipperUnion)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClipperDifference)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
