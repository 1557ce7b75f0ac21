// The scene scripts' ray queries on geometry that changes every frame: a
// segment test of one mesh (bumpy grids of 10k and 100k faces) and the 3D
// pointer pick over 1,000 world objects, each with the world positions
// computed afresh, beside Embree (when installed) building its tree over the
// same unindexed triangles and answering the same ray. The engine walks the
// faces without any index; Embree pays its build on every change. Each run
// checks the answer it timed.
#include "mesh/object3d.h"
#include "scene/frame_state.h"
#include "scene/scene_release.h"
#include "scene/wox.h"
#include "builtins/builtins_rays.h"

#include <benchmark/benchmark.h>
#ifdef HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

#include <random>
#include <vector>

namespace {

// A grid of n x n cells (2 n^2 faces), heights from a fixed draw.
CObject3D *Terrain(int n) {
    std::mt19937 g(7);
    std::uniform_real_distribution<float> h(-0.5f, 0.5f);
    CObject3D *o = new CObject3D;
    o->Grid(100.0f, 100.0f, n);
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Stok.y = h(g);
    o->CalculateNormals(-1);
    o->Coo.Init(0, 0, 0);
    o->Rot.Init(0, 0, 0);
    return o;
}

// The vertical segment through (x, z) that every test asks.
const float kX = 12.3f, kZ = -31.7f;

// 1,000 small cubes on a 10 x 10 x 10 lattice in the main scene; the eye
// looks down the lattice's diagonal.
void Lattice() {
    for (int i = 0; i < 1000; i++) {
        CObject3D *o = new CObject3D;
        o->Cube(1, 1, 1);
        o->Coo.Init((float)(i % 10) * 3.0f, (float)(i / 10 % 10) * 3.0f, (float)(i / 100) * 3.0f);
        o->Rot.Init(0, 0, 0);
        Scene.objects[i] = o;
    }
    Scene.nbObjects = 1000;
    Scene.nbAddedObjects = 0;
    ActualScene = &Scene;
}

void ClearLattice() {
    for (int i = 0; i < 1000; i++) FreeMesh(Scene.objects[i]);
    Scene.nbObjects = 0;
}

const CVector kEye = MakeVector(-5.0f, -5.0f, -5.0f);
const CVector kAim = MakeVector(0.57735f, 0.57735f, 0.57735f);

void BM_SegmentEngine(benchmark::State &state) {
    CObject3D *o = Terrain((int)state.range(0));
    o->Calculate();
    const CVector a = MakeVector(kX, -10, kZ), b = MakeVector(kX, 10, kZ);
    if (!o->IntersectObjet(a, b, a)) state.SkipWithError("no hit");
    const int expected = o->HitFace;
    for (auto _ : state) {
        o->Calculate();
        const bool hit = o->IntersectObjet(a, b, a);
        if (!hit || o->HitFace != expected) state.SkipWithError("wrong face");
        benchmark::DoNotOptimize(o->HitPoint);
    }
    state.counters["faces"] = o->nFaces;
    o->Free();
    delete o;
}
BENCHMARK(BM_SegmentEngine)->Arg(71)->Arg(224)->Unit(benchmark::kMicrosecond);

void BM_PointerEngine(benchmark::State &state) {
    Lattice();
    Camera = kEye;
    if (!GetPointer(kAim)) state.SkipWithError("no hit");
    const int expected = OBJECT_At;
    for (auto _ : state) {
        if (!GetPointer(kAim) || OBJECT_At != expected) state.SkipWithError("wrong object");
        benchmark::DoNotOptimize(Pointer_At);
    }
    ClearLattice();
}
BENCHMARK(BM_PointerEngine)->Unit(benchmark::kMicrosecond);

#ifdef HAVE_EMBREE

RTCDevice Device() {
    static RTCDevice d = rtcNewDevice("threads=1");
    return d;
}

// One scene of the meshes' world positions, unindexed (three vertices per
// triangle, as the meshes' faces give them), built and asked one ray.
float EmbreeBuildAndTrace(const std::vector<CObject3D *> &meshes, const CVector &o, const CVector &d, float tfar) {
    RTCScene scene = rtcNewScene(Device());
    rtcSetSceneFlags(scene, RTC_SCENE_FLAG_DYNAMIC);
    for (CObject3D *m : meshes) {
        m->Calculate();
        RTCGeometry g = rtcNewGeometry(Device(), RTC_GEOMETRY_TYPE_TRIANGLE);
        float *v = (float *)rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                    3 * sizeof(float), 3 * (size_t)m->nFaces);
        unsigned *ix = (unsigned *)rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                           3 * sizeof(unsigned), (size_t)m->nFaces);
        for (int f = 0; f < m->nFaces; f++) {
            const CFace &face = m->Faces[f];
            const int c[3] = {face.i0, face.i1, face.i2};
            for (int k = 0; k < 3; k++) {
                const CVector &p = m->Vertices[c[k]].Calc;
                v[9 * f + 3 * k] = p.x, v[9 * f + 3 * k + 1] = p.y, v[9 * f + 3 * k + 2] = p.z;
                ix[3 * f + k] = (unsigned)(3 * f + k);
            }
        }
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        rtcReleaseGeometry(g);
    }
    rtcCommitScene(scene);
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    RTCRayHit r{};
    r.ray.org_x = o.x, r.ray.org_y = o.y, r.ray.org_z = o.z;
    r.ray.dir_x = d.x, r.ray.dir_y = d.y, r.ray.dir_z = d.z;
    r.ray.tnear = 0.0f;
    r.ray.tfar = tfar;
    r.ray.mask = 0xFFFFFFFFu;
    r.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &ctx, &r);
    rtcReleaseScene(scene);
    return r.hit.geomID == RTC_INVALID_GEOMETRY_ID ? -1.0f : r.ray.tfar;
}

void BM_SegmentEmbree(benchmark::State &state) {
    CObject3D *o = Terrain((int)state.range(0));
    const CVector a = MakeVector(kX, -10, kZ), d = MakeVector(0, 20, 0);
    for (auto _ : state) {
        const float t = EmbreeBuildAndTrace({o}, a, d, 1.0f);
        if (!(t > 0.0f)) state.SkipWithError("no hit");
        benchmark::DoNotOptimize(t);
    }
    state.counters["faces"] = o->nFaces;
    o->Free();
    delete o;
}
BENCHMARK(BM_SegmentEmbree)->Arg(71)->Arg(224)->Unit(benchmark::kMicrosecond);

void BM_PointerEmbree(benchmark::State &state) {
    Lattice();
    std::vector<CObject3D *> meshes(Scene.objects, Scene.objects + 1000);
    for (auto _ : state) {
        const float t = EmbreeBuildAndTrace(meshes, kEye, kAim, 1000.0f);
        if (!(t > 0.0f)) state.SkipWithError("no hit");
        benchmark::DoNotOptimize(t);
    }
    ClearLattice();
}
BENCHMARK(BM_PointerEmbree)->Unit(benchmark::kMicrosecond);

#endif

}  // namespace
