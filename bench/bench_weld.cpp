// Vertex welding speed on triangle soups of 10k, 50k and 150k vertices (a
// height field whose faces each hold three vertices of their own):
// ConvertLinear and ConvertLinearSimple against an exact-duplicate remap
// that hashes the vertex bytes (position and both texture coordinate sets)
// into an open-addressing table, the way a vertex-remap generator does; the
// reference form, which tries every earlier representative, beside them at
// 10k and 50k. Goal: the welds within 3 times the remap at 150k, and their
// times growing linearly with the vertex count.
//
// The tolerance weld of the mesh repair (ConvertLinear with SMALLF and
// 0.001, over its 512-cell cube of cell keys) runs at 10k and 100k beside
// meshoptimizer's meshopt_generateVertexRemap of the same split-corner mesh
// (position and texture coordinates), when meshoptimizer is installed.
// Goal: within 3 times meshoptimizer, growing linearly.
#include "mesh/repair.h"
#include "mesh/welding.h"

#ifdef ENGINE_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <malloc.h>
#include <vector>

namespace {

// A soup of about n vertices: squares of a side x side grid, two faces
// each, every face with its own three corners.
void BuildSoup(CObject3D &o, int n) {
    const int side = (int)std::sqrt((double)n / 6.0);
    const int faces = 2 * side * side;
    o.Init(3 * faces, faces);
    int f = 0;
    auto corner = [&](int v, int x, int z) {
        CVertex &d = o.Vertices[v];
        memset((void *)&d, 0, sizeof d);
        const float y = 0.3f * std::sin(0.11f * (float)x) * std::cos(0.07f * (float)z);
        d.Stok.Init((float)x, y, (float)z);
        d.Map.Init((float)x / (float)side, (float)z / (float)side);
    };
    for (int z = 0; z < side; z++)
        for (int x = 0; x < side; x++) {
            const int q[2][3][2] = {{{x, z}, {x + 1, z}, {x + 1, z + 1}}, {{x, z}, {x + 1, z + 1}, {x, z + 1}}};
            for (int t = 0; t < 2; t++, f++) {
                for (int k = 0; k < 3; k++) corner(3 * f + k, q[t][k][0], q[t][k][1]);
                CFace &F = o.Faces[f];
                memset((void *)&F, 0, sizeof F);
                F.Init(3 * f, 3 * f + 1, 3 * f + 2);
            }
        }
    o.SetFaces();
}

int Expected(int n) {
    const int side = (int)std::sqrt((double)n / 6.0);
    return (side + 1) * (side + 1);
}

// Exact-duplicate remap of the vertex bytes; returns the unique count.
int HashRemap(const CObject3D &o, std::vector<int> &remap) {
    const int n = o.nVertices;
    size_t cap = 16;
    while (cap < (size_t)n * 2) cap <<= 1;
    std::vector<int> table(cap, -1);
    remap.assign((size_t)n, -1);
    auto bytes = [&](int i, uint32_t w[7]) {
        const CVertex &v = o.Vertices[i];
        memcpy(w, &v.Stok, 12);
        memcpy(w + 3, &v.Map, 8);
        memcpy(w + 5, &v.Map2, 8);
    };
    int unique = 0;
    for (int i = 0; i < n; i++) {
        uint32_t w[7];
        bytes(i, w);
        uint64_t h = 0x9E3779B97F4A7C15ull;
        for (uint32_t x : w) h = (h ^ x) * 0x100000001B3ull;
        h ^= h >> 29;
        size_t s = (size_t)h & (cap - 1);
        for (;;) {
            const int t = table[s];
            if (t < 0) {
                table[s] = i;
                remap[(size_t)i] = unique++;
                break;
            }
            uint32_t u[7];
            bytes(t, u);
            if (memcmp(u, w, sizeof u) == 0) {
                remap[(size_t)i] = remap[(size_t)t];
                break;
            }
            s = (s + 1) & (cap - 1);
        }
    }
    return unique;
}

// Large blocks stay in the heap once freed, so that iterations time the
// weld and not the first touch of fresh pages.
void KeepHeap() {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

template <class Weld>
void RunWeld(benchmark::State &state, Weld weld) {
    KeepHeap();
    const int n = (int)state.range(0);
    CObject3D o;
    BuildSoup(o, n);
    CObject3D *warm = weld(o);
    warm->Free();
    delete warm;
    for (auto _ : state) {
        CObject3D *r = weld(o);
        if (r->nVertices != Expected(n)) state.SkipWithError("wrong weld");
        benchmark::DoNotOptimize(r->Vertices);
        r->Free();
        delete r;
    }
    state.counters["vertices"] = (double)o.nVertices;
    state.SetItemsProcessed(state.iterations() * (int64_t)o.nVertices);
    o.Free();
}

void BM_ConvertLinear(benchmark::State &state) {
    RunWeld(state, [](CObject3D &o) { return o.ConvertLinear(1.0f); });
}
BENCHMARK(BM_ConvertLinear)->Arg(10000)->Arg(50000)->Arg(150000)->Unit(benchmark::kMillisecond);

void BM_ConvertLinearSimple(benchmark::State &state) {
    RunWeld(state, [](CObject3D &o) { return o.ConvertLinearSimple(1.0f); });
}
BENCHMARK(BM_ConvertLinearSimple)->Arg(10000)->Arg(50000)->Arg(150000)->Unit(benchmark::kMillisecond);

void BM_ExactHashRemap(benchmark::State &state) {
    const int n = (int)state.range(0);
    CObject3D o;
    BuildSoup(o, n);
    std::vector<int> remap;
    HashRemap(o, remap);
    for (auto _ : state) {
        const int unique = HashRemap(o, remap);
        if (unique != Expected(n)) state.SkipWithError("wrong remap");
        benchmark::DoNotOptimize(remap.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)o.nVertices);
    o.Free();
}
BENCHMARK(BM_ExactHashRemap)->Arg(10000)->Arg(50000)->Arg(150000)->Unit(benchmark::kMillisecond);

void BM_ConvertLinearReference(benchmark::State &state) {
    RunWeld(state, [](CObject3D &o) { return ConvertLinearReference(&o, WeldForm::Linear, 1.0f); });
}
BENCHMARK(BM_ConvertLinearReference)->Arg(10000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ConvertLinearSimpleReference(benchmark::State &state) {
    RunWeld(state, [](CObject3D &o) { return ConvertLinearReference(&o, WeldForm::Simple, 1.0f); });
}
BENCHMARK(BM_ConvertLinearSimpleReference)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RepairConvertLinear(benchmark::State &state) {
    RunWeld(state, [](CObject3D &o) { return ConvertLinear(&o, SMALLF, 0.001f); });
}
BENCHMARK(BM_RepairConvertLinear)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

#ifdef ENGINE_HAVE_MESHOPTIMIZER
void BM_MeshoptVertexRemap(benchmark::State &state) {
    const int n = (int)state.range(0);
    CObject3D o;
    BuildSoup(o, n);
    struct Packed {
        float x, y, z, u, v;
    };
    std::vector<Packed> vertices((size_t)o.nVertices);
    for (int i = 0; i < o.nVertices; i++) {
        const CVertex &v = o.Vertices[i];
        vertices[(size_t)i] = Packed{v.Stok.x, v.Stok.y, v.Stok.z, v.Map.x, v.Map.y};
    }
    std::vector<unsigned int> remap((size_t)o.nVertices);
    for (auto _ : state) {
        const size_t unique = meshopt_generateVertexRemap(remap.data(), nullptr, vertices.size(), vertices.data(),
                                                          vertices.size(), sizeof(Packed));
        if ((int)unique != Expected(n)) state.SkipWithError("wrong remap");
        benchmark::DoNotOptimize(remap.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)o.nVertices);
    o.Free();
}
BENCHMARK(BM_MeshoptVertexRemap)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
