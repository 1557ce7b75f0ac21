// Imported models: OBJ_Load of a 100k-face file beside Assimp's importer
// (no post-processing), and ComputeFrame over 10 to 1,000 meshes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "mesh/basic3d.h"
#include "mesh/model_import.h"

#ifdef HAVE_ASSIMP
#include <assimp/cimport.h>
#include <assimp/scene.h>
#endif

namespace {

// A 224 x 224 grid of quads, each split into two triangle lines: 100,352
// faces with a texture coordinate per position.
const std::string &ObjFile() {
    // The path doubles as the flag that the file is written: the first caller builds it, and later
    // calls in the same process return at once.
    static std::string path;
    if (!path.empty()) return path;
    path = "/tmp/bench_model_grid.obj";
    FILE *f = fopen(path.c_str(), "w");
    const int n = 225;
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) fprintf(f, "v %d %d %f\n", x, y, 0.01 * ((x * 7 + y * 3) % 10));
    // Written in the same order as the positions, so one index serves both halves of each v/vt
    // pair below.
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) fprintf(f, "vt %f %f\n", x / (double)(n - 1), y / (double)(n - 1));
    for (int y = 0; y + 1 < n; y++)
        for (int x = 0; x + 1 < n; x++) {
            // OBJ indices count from 1, hence the + 1. The first cell gives a = 1, b = 2, c = 227,
            // d = 226, and its two triangles share the diagonal a-c.
            const int a = y * n + x + 1, b = a + 1, c = a + n + 1, d = a + n;
            fprintf(f, "f %d/%d %d/%d %d/%d\n", a, a, b, b, c, c);
            fprintf(f, "f %d/%d %d/%d %d/%d\n", a, a, c, c, d, d);
        }
    fclose(f);
    return path;
}

// Must follow n in ObjFile: 225 points per side make 224 cells, two faces each.
const int kFaces = 224 * 224 * 2;

void BM_ObjLoad(benchmark::State &state) {
    const std::string &path = ObjFile();
    for (auto _ : state) {
        // A fresh model per pass, so its construction and destruction are timed with the load.
        BASIC3D m;
        OBJ_Load(path.c_str(), &m);
        BASIC3D_Mesh *me = m.FindMesh(0);
        if (!me || !me->Geometry || me->Geometry->nFaces != kFaces) state.SkipWithError("wrong face count");
        benchmark::DoNotOptimize(me);
    }
    state.SetItemsProcessed(state.iterations() * kFaces);
}
BENCHMARK(BM_ObjLoad)->Unit(benchmark::kMillisecond);

#ifdef HAVE_ASSIMP
void BM_AssimpObj(benchmark::State &state) {
    const std::string &path = ObjFile();
    for (auto _ : state) {
        const aiScene *s = aiImportFile(path.c_str(), 0);
        unsigned faces = 0;
        // Sums over all meshes of the scene; a failed import (null) leaves 0 faces and so ends in
        // the error below.
        for (unsigned i = 0; s && i < s->mNumMeshes; i++) faces += s->mMeshes[i]->mNumFaces;
        if (faces != (unsigned)kFaces) state.SkipWithError("wrong face count");
        aiReleaseImport(s);
    }
    state.SetItemsProcessed(state.iterations() * kFaces);
}
BENCHMARK(BM_AssimpObj)->Unit(benchmark::kMillisecond);
#endif

// n meshes of one triangle in chains of 8, two position keys each.
void BM_ComputeFrame(benchmark::State &state) {
    const int n = (int)state.range(0);
    BASIC3D m;
    for (int i = 0; i < n; i++) {
        BASIC3D_Mesh *me = m.Meshes.Add(i + 1);
        // Meshes are numbered from 1, so i is the number of the mesh added just before; every
        // eighth mesh starts a new chain with -1.
        me->Parent = i % 8 == 0 ? -1 : i;
        CObject3D *o = new CObject3D;
        o->Init(3, 1);
        memset((void *)o->Vertices, 0, sizeof(CVertex) * 3);
        memset((void *)o->Faces, 0, sizeof(CFace));
        o->Faces[0].Init(0, 1, 2);
        me->Geometry = o;
        for (int k = 0; k < 2; k++) me->AddKey(k)->Position = new CVector(MakeVector(0, (float)k, 0));
    }
    for (auto _ : state) {
        // Each level adds 0.5 in y, so the last mesh ends at 1, 2 and 4 for n = 10, 100 and 1,000.
        // Multiples of 0.5 are exact in a float, which lets the check compare with !=.
        m.ComputeFrame(1, 0.5f);
        // Every chain member sits half a unit per level above its root.
        if (m.Meshes.Last->data.World.m[13] != 0.5f * ((n - 1) % 8 + 1)) state.SkipWithError("wrong pose");
        benchmark::ClobberMemory();
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_ComputeFrame)->RangeMultiplier(10)->Range(10, 1000)->Complexity(benchmark::oN);

}  // namespace
