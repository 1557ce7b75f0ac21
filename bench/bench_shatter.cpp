// Shattering on the worker pool: spheres of about 2k and 20k faces broken
// over 3 and 6 rounds with 1, 2, 4 and 8 workers. Every run checks that the
// fragments' volumes sum to the sphere's.
#include "edit/shatter.h"
#include "mesh/object3d.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void ShatterRelease(CObject3D *m) {
    if (!m) return;
    m->Free();
    delete m;
}

double ShatterVolume(const CObject3D *m) {
    double v = 0;
    for (int f = 0; f < m->nFaces; f++) {
        const CFace &F = m->Faces[f];
        const CVector &a = m->Vertices[F.i0].Stok, &b = m->Vertices[F.i1].Stok, &c = m->Vertices[F.i2].Stok;
        v -= (double)a.x * ((double)b.y * c.z - (double)b.z * c.y) +
             (double)a.y * ((double)b.z * c.x - (double)b.x * c.z) +
             (double)a.z * ((double)b.x * c.y - (double)b.y * c.x);
    }
    return v / 6.0;
}

// range(0): sphere segments (32: 1,984 faces; 100: 19,800), range(1): the
// iterations (rounds 0 .. it), range(2): workers.
void BM_Shatter(benchmark::State &state) {
    CObject3D *sphere = new CObject3D;
    sphere->Sphere(1.0f, (int)state.range(0));
    sphere->CalculateNormals(-1);
    const double whole = ShatterVolume(sphere);
    BrokenNBTH = (int)state.range(2);
    size_t fragments = 0;
    double v = 0;
    for (auto _ : state) {
        std::vector<CObject3D *> out;
        ShatterMesh(sphere, (int)state.range(1), nullptr, &out);
        fragments = out.size();
        v = 0;
        for (CObject3D *m : out) {
            v += ShatterVolume(m);
            ShatterRelease(m);
        }
        benchmark::DoNotOptimize(v);
    }
    if (!(fragments > 0 && v > 0.99 * whole && v < 1.01 * whole)) state.SkipWithError("fragments lose volume");
    state.counters["faces"] = sphere->nFaces;
    state.counters["fragments"] = (double)fragments;
    ShatterRelease(sphere);
}
BENCHMARK(BM_Shatter)
    ->ArgsProduct({{32, 100}, {3, 6}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
