// World mapping speed: WorldMapObjects over 2,048 sampled directions on a
// sphere of 2k, 8k and 32k faces, and the relief of TextureBump (one
// four-way split of a 2k-face sphere, then the bump-map push). There is no
// peer for either; the goal for the mapping is time growing linearly with
// the face count (one pass of dot products per direction, the corner
// projections only for the faces that take a direction). The relief's time
// is nearly all the smooth normals of the split mesh, which compare every
// face corner with every vertex.
#include "mesh/object3d.h"
#include "mesh/texture_bump.h"
#include "mesh/world_mapping.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// A sphere of about `faces` faces, placed and turned like a world object.
CObject3D *Ball(int faces) {
    int n = 4;
    CObject3D *o = new CObject3D;
    for (;;) {
        o->Sphere(1.0f, n);
        if (o->nFaces >= faces) break;
        o->Free();
        n += 2;
    }
    o->Coo.Init(3.0f, 1.0f, -2.0f);
    o->Rot.Init(10.0f, 30.0f, 0.0f);
    return o;
}

void Release(CObject3D *o) {
    o->Free();
    delete o;
}

void BM_WorldMapping(benchmark::State &state) {
    CObject3D *o = Ball((int)state.range(0));
    for (auto _ : state) {
        WorldMapObjects(&o, 1, 0.5f, WORLD_MAP_ALL);
        benchmark::DoNotOptimize(o->Vertices[0].Map);
    }
    state.counters["faces"] = (double)o->nFaces;
    state.SetItemsProcessed(state.iterations() * o->nFaces);
    Release(o);
}
BENCHMARK(BM_WorldMapping)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);

void BM_TextureBump(benchmark::State &state) {
    CObject3D *o = Ball(2000);
    for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag = 1;
    std::vector<uint8_t> grey(256 * 256);
    for (size_t i = 0; i < grey.size(); i++) grey[i] = (uint8_t)(i * 37);
    const BumpMapView map{grey.data(), 256, 256, 1};
    for (auto _ : state) {
        CObject3D *r = TextureBump(0, 0.5f, o, 1, &map, 1);
        benchmark::DoNotOptimize(r->Vertices[0].Stok);
        Release(r);
    }
    Release(o);
}
BENCHMARK(BM_TextureBump)->Unit(benchmark::kMillisecond);

}  // namespace
