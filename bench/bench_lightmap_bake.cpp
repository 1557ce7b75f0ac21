// The lightmap bake of a generated scene: 200 world objects of 20 patches,
// four point lights and the sun, shadowed lightmaps of 16 texels, baked on
// 1, 2, 4 and 8 lightmap workers (objects and patches per second, checked
// against the images of a bake on this thread; the CPU time of all threads;
// the speed-up the hand-out order allows on cores of the pool's own, from
// each object's time); the upload of the queued images into the
// atlas on an OpenGL context; and the light-tree shadow query beside
// Embree's occlusion rays on the same segments.
//
// Goals: 4 workers at least 3 times as fast as 1 on 4 free cores; a tree
// query within 4 times an Embree ray.
#include "app/shell.h"
#include "mesh/object3d.h"
#include "platform/platform.h"
#include "render/3d_api_base.h"
#include "scene/lightmap_workers.h"
#include "scene/wox.h"
#include "spatial/bsp_light.h"

#ifdef ENGINE_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const int OBJECTS = 200, PATCHES = 20, LIGHTS = 4;

CObject3D *NewMesh() {
    CObject3D *o = new CObject3D;
    o->Coo.Init(0, 0, 0);
    o->Rot.Init(0, 0, 0);
    for (int l = 0; l < 16; l++) o->Lights[l] = -1;
    return o;
}

// Twenty small quads in three orientations: twenty patches.
CObject3D *Comb(float x, float z) {
    CObject3D *o = NewMesh();
    o->Init(4 * PATCHES, 2 * PATCHES);
    for (int q = 0; q < PATCHES; q++) {
        const CVector c = MakeVector(0.4f * (q % 5), 0.6f * (q / 5), 0.3f * (q % 3));
        CVector a = MakeVector(0.35f, 0, 0), b = MakeVector(0, 0, 0.35f);
        if (q % 3 == 1) b = MakeVector(0, 0.35f, 0);
        if (q % 3 == 2) a = MakeVector(0, 0.35f, 0);
        const int v = 4 * q;
        o->Vertices[v].Stok = c;
        o->Vertices[v + 1].Stok = c + a;
        o->Vertices[v + 2].Stok = c + a + b;
        o->Vertices[v + 3].Stok = c + b;
        o->Vertices[v].Map.Init(0, 0);
        o->Vertices[v + 1].Map.Init(1, 0);
        o->Vertices[v + 2].Map.Init(1, 1);
        o->Vertices[v + 3].Map.Init(0, 1);
        o->Carre(2 * q, v, v + 1, v + 2, v + 3);
    }
    o->Coo.Init(x, 4, z);
    o->Env = 1;
    o->SetFaces();
    o->CalculateNormals(-1);
    return o;
}

struct BakeScene {
    std::unique_ptr<C3DAPIBASE> api{new C3DAPIBASE};
    WOX *w = new WOX;
    std::vector<uint64_t> reference;  // image checksums of the one-worker bake

    BakeScene() {
        w->API = api.get();
        api->nLights = 0;
        w->LightmapSize = 16;
        SIZE_LIGHTMAPS = 16;
        w->LightmapShadows = 1;
        w->DayLightVector.Init(0.3f, 1, 0.2f);
        CObject3D *room = NewMesh();
        room->Cube2i(80, 40, 80);
        room->SetFaces();
        room->CalculateNormals(-1);
        w->objects[w->nbObjects++] = room;
        for (int i = 0; i < 8; i++) {
            CObject3D *b = NewMesh();
            b->Cube2(2, 2, 2);
            b->Coo.Init(-24.0f + 7 * i, 0, (i % 2) ? 6.0f : -6.0f);
            b->Env = 1;
            b->SetFaces();
            b->CalculateNormals(-1);
            w->objects[w->nbObjects++] = b;
        }
        for (int i = 0; i < OBJECTS; i++) w->objects[w->nbObjects++] = Comb(-30.0f + 3.0f * (i % 20), -15.0f + 3.0f * (i / 20));
        for (int i = 1; i < w->nbObjects; i++) {
            w->WorldNeighbours[0][w->nWorldNeighbours[0]] = (int16_t)i;
            if (w->nWorldNeighbours[0] < WOX_MAX_NEIGHBOURS - 1) w->nWorldNeighbours[0]++;
            w->WorldNeighbours[i][0] = 0;
            w->nWorldNeighbours[i] = 1;
        }
        for (int i = 0; i < w->nbObjects; i++) w->objects[i]->Calculate();
        for (int k = 0; k < LIGHTS; k++) {
            const int n = api->nLights++;
            api->lights[n].position.Init(-20.0f + 13 * k, -4, 3.0f * (k % 2));
            api->lights[n].colour.Init(1, 0.9f, 0.8f);
            api->lights[n].attenuation = 0.05f;
            api->lights[n].range = 60;
        }
        w->Boxes(-1);
        for (int k = 0; k < LIGHTS; k++) w->CalculeBSPLight(k, 1.0f, 1.0f);
        w->CalculeBSPDayLight(w->LightingMode);
        w->DuplicateBaseBSP();
        for (int i = 9; i < w->nbObjects; i++) {
            CObject3D *o = w->objects[i];
            for (int l = 0; l < 6; l++) o->Lights[l] = l < LIGHTS ? l : -1;
            o->Lights[4] = -666;
        }
    }
    ~BakeScene() {
        w->CleanGenerators();
        w->ResetWorldObjectsAnd(0);
        delete w;
        SIZE_LIGHTMAPS = 16;
    }
    void Number() {
        w->LightmapCounter = 8;
        for (int n = 0; n < w->nbObjects; n++)
            if (w->LightmapEligible(n)) w->CreateLightmapWorldObject1(n);
    }
    std::vector<uint64_t> Sums() {
        std::vector<uint64_t> s;
        for (int n = 0; n < w->nbObjects; n++) {
            CObject3D *o = w->objects[n];
            for (LightmapQueueElement *e = o->LightmapQueue.GetFirst(); e; e = o->LightmapQueue.GetNext()) {
                const int side = 16 * e->kind / 4;
                uint64_t h = 1469598103934665603ull;
                for (int i = 0; i < 4 * side * side; i++) h = (h ^ e->pixels[i]) * 1099511628211ull;
                s.push_back(h);
            }
        }
        return s;
    }
    void Empty() {
        C3DAPIBASE *keep = w->API;
        w->API = nullptr;
        w->UploadLightmapWorldObjects();
        w->API = keep;
    }
};

// CPU time of the whole process (every thread), in ms: the bake's work
// apart from the wall clock, which a shared machine disturbs more.
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return 1e3 * (double)t.tv_sec + 1e-6 * (double)t.tv_nsec;
}

BakeScene &Scene1() {
    static BakeScene s;
    return s;
}

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e3 * (double)t.tv_sec + 1e-6 * (double)t.tv_nsec;
}

// The reference bake, one object after the other on this thread in the
// pool's hand-out order (as worker 0 bakes them), with each object's CPU
// time.
std::vector<double> &ObjectCosts() {
    static std::vector<double> costs;
    return costs;
}

// The pool's schedule on `workers` cores of its own: each object goes to
// the first worker free, in hand-out order; the one-worker time over the
// time the last worker ends. What the hand-out order alone allows.
double ScheduleSpeedUp(int workers) {
    std::vector<double> end((size_t)workers, 0.0);
    double total = 0;
    for (double c : ObjectCosts()) {
        *std::min_element(end.begin(), end.end()) += c;
        total += c;
    }
    const double last = *std::max_element(end.begin(), end.end());
    return last > 0 ? total / last : 0;
}

void BM_LightmapBake(benchmark::State &state) {
    BakeScene &s = Scene1();
    if (s.reference.empty()) {
        s.Number();
        for (int n : LM_HandOutOrder(s.w)) {
            const double t0 = ThreadCpuMs();
            s.w->CreateLightmapWorldObject2(0, n);
            ObjectCosts().push_back(ThreadCpuMs() - t0);
        }
        s.reference = s.Sums();
        s.Empty();
    }
    LM_WORKERS_OVERRIDE = (int)state.range(0);
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.Number();
        const double c0 = ProcessCpuMs();
        state.ResumeTiming();
        LM_BakeAll(s.w);
        state.PauseTiming();
        cpu += ProcessCpuMs() - c0;
        if (s.Sums() != s.reference) state.SkipWithError("the images differ from the one-worker bake");
        s.Empty();
        state.ResumeTiming();
    }
    LM_WORKERS_OVERRIDE = 0;
    state.counters["workers"] = (double)state.range(0);
    // CPU ms of all threads per bake: above the one-worker figure is work
    // the pool adds (spinning, waiting, contention).
    state.counters["cpu_ms"] = cpu / (double)state.iterations();
    state.counters["schedule_x"] = ScheduleSpeedUp((int)state.range(0));
    state.counters["objects/s"] = benchmark::Counter((double)OBJECTS * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["patches/s"] =
        benchmark::Counter((double)OBJECTS * PATCHES * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LightmapBake)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The upload of the whole scene's queues into the atlas.
void BM_LightmapUpload(benchmark::State &state) {
    windowed = 1;
    int ww = 64, hh = 64;
    if (!PlatformWindowIsOpen()) OpenWindowC(0, 0, &ww, &hh, 1);
    if (!PlatformWindowIsOpen() || Render.InitVideoWindowed(ww, hh, 32) != 1) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    BakeScene &s = Scene1();
    LM_WORKERS_OVERRIDE = 8;
    int lightmaps = 0, numbered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.w->API = &Render;
        s.w->InitLightmaps();
        s.Number();
        // Eight lightmaps for every patch numbered, the occluders' too.
        numbered = s.w->LightmapCounter;
        LM_BakeAll(s.w);
        state.ResumeTiming();
        s.w->UploadLightmapWorldObjects();
        state.PauseTiming();
        lightmaps = Render.lightmapList->Length;
        s.w->API = s.api.get();
        state.ResumeTiming();
    }
    LM_WORKERS_OVERRIDE = 0;
    static std::string wrong;
    if (lightmaps != numbered || numbered < 8 + 8 * OBJECTS * PATCHES) {
        wrong = "wrong lightmap count " + std::to_string(lightmaps) + " for " + std::to_string(numbered);
        state.SkipWithError(wrong.c_str());
    }
    state.counters["lightmaps/s"] =
        benchmark::Counter((double)(numbered - 8) * state.iterations(), benchmark::Counter::kIsRate);
    Render.ReleaseLightmaps();
    Render.FreeVideo();
    PlatformCloseWindow();
}
BENCHMARK(BM_LightmapUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Segments from the sample points of the first comb's patches to light 0.
struct Segments {
    std::vector<CVector> from;
    CVector to;
    std::vector<float> triangles;  // the occluders (boxes), world positions
    Segments() {
        BakeScene &s = Scene1();
        to = s.api->lights[0].position;
        for (int i = 9; i < 29; i++) {
            CObject3D *o = s.w->objects[i];
            for (int v = 0; v < o->nVertices; v++)
                for (int k = 0; k < 16; k++) {
                    const CVector p = o->Vertices[v].Calc;
                    from.push_back(p + MakeVector(0.02f * (k % 4), 0.01f, 0.02f * (k / 4)));
                }
        }
        for (int b = 1; b < 9; b++) {
            CObject3D *o = s.w->objects[b];
            for (int f = 0; f < o->nFaces; f++)
                for (CVertex *v : {o->Faces[f].p0, o->Faces[f].p1, o->Faces[f].p2})
                    triangles.insert(triangles.end(), {v->Calc.x, v->Calc.y, v->Calc.z});
        }
    }
};

Segments &Segs() {
    static Segments s;
    return s;
}

void BM_TreeShadowQuery(benchmark::State &state) {
    BakeScene &s = Scene1();
    Segments &g = Segs();
    CBSPLight *tree = s.w->LightBSPCopies[0][0];
    int lit = 0;
    for (auto _ : state) {
        lit = 0;
        for (const CVector &p : g.from) lit += tree->Lighted(p);
        benchmark::DoNotOptimize(lit);
    }
    if (lit <= 0 || lit > (int)g.from.size()) state.SkipWithError("no lit sample");
    state.counters["lit"] = lit;
    state.counters["queries/s"] = benchmark::Counter((double)g.from.size() * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TreeShadowQuery);

#ifdef ENGINE_HAVE_EMBREE
void BM_EmbreeOcclusionRay(benchmark::State &state) {
    Segments &g = Segs();
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene scene = rtcNewScene(device);
    RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const size_t n = g.triangles.size() / 9;
    float *v = (float *)rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, 3 * n);
    unsigned *ix = (unsigned *)rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, n);
    memcpy(v, g.triangles.data(), sizeof(float) * 9 * n);
    for (size_t i = 0; i < 3 * n; i++) ix[i] = (unsigned)i;
    rtcCommitGeometry(geom);
    rtcAttachGeometry(scene, geom);
    rtcReleaseGeometry(geom);
    rtcCommitScene(scene);
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    int lit = 0;
    for (auto _ : state) {
        lit = 0;
        for (const CVector &p : g.from) {
            const CVector d = g.to - p;
            const float len = d.Norme();
            RTCRay r{};
            r.org_x = p.x, r.org_y = p.y, r.org_z = p.z;
            r.dir_x = d.x / len, r.dir_y = d.y / len, r.dir_z = d.z / len;
            r.tnear = 1e-4f;
            r.tfar = len * (1 - 1e-4f);
            r.mask = 0xFFFFFFFF;
            rtcOccluded1(scene, &ctx, &r);
            lit += r.tfar >= 0.0f;
        }
        benchmark::DoNotOptimize(lit);
    }
    if (lit <= 0) state.SkipWithError("no lit sample");
    state.counters["lit"] = lit;
    state.counters["rays/s"] = benchmark::Counter((double)g.from.size() * state.iterations(), benchmark::Counter::kIsRate);
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
}
BENCHMARK(BM_EmbreeOcclusionRay);
#endif

}  // namespace
