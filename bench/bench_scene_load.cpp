// Scene loading of 10, 100 and 1000 world objects in the per-object layout
// (one compressed block per object), from a memory image, beside zlib
// inflating the same compressed blocks alone. Each run checks what it timed:
// the scene's objects and their face counts, or zlib's unpacked sizes.
// Goal: BM_SceneLoad/1000 within 5 times BM_ZlibBlocks/1000 (CPU time of
// the loading thread). Each load replaces the scene the previous one made,
// as a scene switch does; the objects' blocks are decoded on the loader's
// workers.
//
// The objects have 512 faces: the link pass of the load compares the
// vertices of every pair of objects of at most 511 faces, which for many
// small objects costs more than everything else in the load.
#include "mesh/object3d.h"
#include "scene/scene_file.h"
#include "scene/scene_source.h"
#include "scene/texture_pool.h"
#include "scene/wox.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

struct Image {
    std::vector<char> bytes;
    // Offsets of the world-object blocks (u32 packed, u32 unpacked, bytes).
    std::vector<size_t> blocks;
    int faces = 0;
};

uint32_t U32(const std::vector<char> &b, size_t at) {
    uint32_t v;
    memcpy(&v, b.data() + at, 4);
    return v;
}

// A scene of n subdivided boxes saved in the per-object layout, and where
// its world-object blocks lie in the file.
const Image &SceneImage(int n) {
    static std::vector<std::unique_ptr<Image>> cache(4);
    const int slot = n == 10 ? 0 : n == 100 ? 1 : 2;
    if (cache[slot]) return *cache[slot];
    std::unique_ptr<WOX> w(new WOX);
    for (int i = 0; i < n; i++) {
        CObject3D *o = new CObject3D();
        o->Grid(4, 4, 16);  // 289 vertices, 512 faces
        naming(o->Name, "object");
        o->Coo.Init(10.0f * (float)(i % 32), 0, 10.0f * (float)(i / 32));  // apart: no links
        for (int v = 0; v < o->nVertices; v++) o->Vertices[v].Map.Init(0.1f * v, 0.2f);
        w->objects[i] = o;
    }
    w->nbObjects = n;
    char path[64];
    // The process id keeps two runs side by side off each other's file.
    snprintf(path, sizeof(path), "/tmp/bench_scene_%d_%d.wox", (int)getpid(), n);
    if (w->Save(path, false, 0, false, 0) != 1) return *(cache[slot] = std::unique_ptr<Image>(new Image));
    std::unique_ptr<Image> img(new Image);
    FILE *f = fopen(path, "rb");
    if (!f) return *(cache[slot] = std::unique_ptr<Image>(new Image));
    char buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof(buf), f)) > 0) img->bytes.insert(img->bytes.end(), buf, buf + got);
    fclose(f);
    remove(path);
    img->faces = w->objects[0]->nFaces;
    // The count n followed by n blocks that each inflate to their size.
    const std::vector<char> &b = img->bytes;
    for (size_t p = 360; p + 4 <= b.size() && img->blocks.empty(); p++) {
        if (U32(b, p) != (uint32_t)n) continue;
        std::vector<size_t> at;
        size_t q = p + 4;
        for (int k = 0; k < n && q + 8 <= b.size(); k++) {
            const uint32_t L = U32(b, q), N = U32(b, q + 4);
            if (N < 200 || N > 1000000 || L == 0 || q + 8 + L > b.size()) break;
            at.push_back(q);
            q += 8 + L;
        }
        if ((int)at.size() == n) img->blocks = at;
    }
    return *(cache[slot] = std::move(img));
}

// Loads of n objects with at most `workers` loader workers (0: one per
// processor).
void LoadScenes(benchmark::State &state, int n, int workers) {
    const Image &img = SceneImage(n);
    std::unique_ptr<WOX> w(new WOX);
    LOADTEXTURE_WorkerLimit = workers;
    for (auto _ : state) {
        std::vector<char> copy = img.bytes;
        SetWOXTemporaryFile(copy.data(), copy.size());
        const int r = w->Load(nullptr, WOX_LOAD_NO_EFFECTS);
        SetWOXTemporaryFile(nullptr);
        if (r != 0 || w->nbObjects != n || w->objects[n - 1]->nFaces != img.faces) {
            state.SkipWithError("the scene did not load whole");
            break;
        }
    }
    LOADTEXTURE_WorkerLimit = 0;
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_SceneLoad(benchmark::State &state) { LoadScenes(state, (int)state.range(0), 0); }

void BM_SceneLoadWorkers(benchmark::State &state) {
    LoadScenes(state, (int)state.range(0), (int)state.range(1));
}

void BM_ZlibBlocks(benchmark::State &state) {
    const int n = (int)state.range(0);
    const Image &img = SceneImage(n);
    if ((int)img.blocks.size() != n) {
        state.SkipWithError("world-object blocks not found");
        return;
    }
    std::vector<unsigned char> out(1000000);
    for (auto _ : state) {
        size_t total = 0;
        for (size_t at : img.blocks) {
            const uint32_t L = U32(img.bytes, at), N = U32(img.bytes, at + 4);
            z_stream z{};
            inflateInit2(&z, -15);
            z.next_in = (Bytef *)(img.bytes.data() + at + 8);
            z.avail_in = L;
            z.next_out = out.data();
            z.avail_out = (uInt)out.size();
            inflate(&z, Z_FINISH);
            total += z.total_out;
            inflateEnd(&z);
            if (z.total_out != N) {
                state.SkipWithError("zlib did not inflate a block whole");
                return;
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_SceneLoad)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
// 1,000 objects on one worker and on four (wall time, every thread's CPU
// time): run it with four processors, `taskset -c 0-3`.
// Goal: BM_SceneLoadWorkers/1000/4 faster than BM_SceneLoadWorkers/1000/1.
BENCHMARK(BM_SceneLoadWorkers)
    ->Args({1000, 1})
    ->Args({1000, 4})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibBlocks)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
