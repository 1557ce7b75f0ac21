// The particle engine's heavy steps: one animation step of a full fire
// system, the static build of 65,536 particles (sort, draw groups and
// streams) and the depth order of 65,536 quick balls. Each checks what it
// times: the particle count, the sort order and group count, the depths
// ascending.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "procedural/particles.h"
#include "procedural/quickballs.h"
#include "render/vertex_buffer.h"

namespace {

unsigned rng = 12345;
unsigned Next() {
    rng = rng * 1664525u + 1013904223u;
    return rng >> 8;
}

void BM_AnimFireSystem(benchmark::State &state) {
    const int n = (int)state.range(0);
    particules s(n);
    for (int i = 0; i < n; i++) s.addfiredt((float)(Next() % 100), 0, (float)(Next() % 100), 1, 0.5f, 0.2f, 1000, 1);
    for (auto _ : state) {
        s.anim(0.01f);
        benchmark::DoNotOptimize(s.Particles);
    }
    if (s.nParticles != n) state.SkipWithError("particles died");
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AnimFireSystem)->Arg(4096)->Arg(65536);

void BM_StaticBuild(benchmark::State &state) {
    const int n = (int)state.range(0);
    particules s(n);
    std::vector<particule> fill;
    for (int i = 0; i < n; i++) {
        const int t = (int)(Next() % 16);
        if (Next() % 2) s.addClouds((float)i, 0, 0, 1, 1, 1, 10, t);
        else s.addGrass((float)i, 0, 0, 1, 1, 1, t);
    }
    fill.assign(s.Particles, s.Particles + n);
    int groups = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(fill.begin(), fill.end(), s.Particles);
        state.ResumeTiming();
        s.setVBoptim();
        groups = s.SpriteVB->ranges.Length;
    }
    for (int i = 1; i < n; i++) {
        const particule &a = s.Particles[i - 1], &b = s.Particles[i];
        const int ka = a.Kind == PARTICLE_GRASS ? a.Texture : a.Texture + 65536;
        const int kb = b.Kind == PARTICLE_GRASS ? b.Texture : b.Texture + 65536;
        if (ka < kb) {
            state.SkipWithError("not sorted");
            break;
        }
    }
    if (groups != 32) state.SkipWithError("expected 32 draw groups");
    s.releaseVBoptim();
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StaticBuild)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_QuickBallDepthOrder(benchmark::State &state) {
    const int n = (int)state.range(0);
    std::vector<int32_t> index(n), index0(n);
    std::vector<float> depth(n), depth0(n);
    for (int i = 0; i < n; i++) index0[i] = i, depth0[i] = (float)(Next() % 100000) * 0.01f;
    for (auto _ : state) {
        state.PauseTiming();
        index = index0;
        depth = depth0;
        state.ResumeTiming();
        QuickBallsDepthOrder(index.data(), depth.data(), n);
    }
    // Nearest first (the order of equal depths is the tests' matter).
    std::vector<int32_t> seen(index);
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < n; i++)
        if (seen[(size_t)i] != i || (i > 0 && depth[i - 1] > depth[i])) {
            state.SkipWithError("not in depth order");
            break;
        }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_QuickBallDepthOrder)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace
