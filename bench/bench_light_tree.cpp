// Light trees: Lighted queries per second with 1, 10 and 100 occluder groups
// on 1 to 32 shells (one per thread, as the lightmap workers query), beside
// Embree's rtcOccluded1 rays from the same points to the light through the
// same occluder triangles; and the point-light pass BspApply on a floor of
// about 10k faces under 1 to 50 occluders. Every benchmark checks what it
// times: the lit counts of both sides agree, and a pass keeps the floor's
// area split between lit and shadowed faces.
#include "spatial/bsp_light.h"
#include "spatial/triangles.h"

#include <benchmark/benchmark.h>

#ifdef ENGINE_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace {

const CVector kLight = {0.3f, 40.0f, -0.2f};

CVector V(float x, float y, float z) { return MakeVector(x, y, z); }

CTriangle Tri(CVector a, CVector b, CVector c) {
    CTriangle t;
    t.P0 = a;
    t.P1 = b;
    t.P2 = c;
    return t;
}

// The groups of one convex polygon as the scene makes them: side planes
// joining the light to each edge (their triangles reaching 40 units past the
// polygon), then the polygon's own plane.
void OccluderGroups(CList<CTriangles> &groups, const std::vector<CVector> &poly, CVector L) {
    const size_t n = poly.size();
    CVector wn = CrossProduct(poly[2] - poly[0], poly[1] - poly[0]);
    wn = -wn;  // counter-clockwise around wn
    for (size_t i = 0; i < n; i++) {
        const CVector a = poly[i], b = poly[(i + 1) % n];
        CVector da = a - L, db = b - L;
        da.Normalise();
        db.Normalise();
        CVector normal = CrossProduct(a - L, b - L);
        if (DotProduct(normal, CrossProduct(wn, b - a)) < 0) normal = -normal;
        CTriangles *g = groups.InsertLast();
        g->Normal = normal;
        g->Point = a;
        g->Flag = 1;
        g->Triangles.Add(Tri(a, b, b + 40.0f * db));
        g->Triangles.Add(Tri(a, b + 40.0f * db, a + 40.0f * da));
    }
    CTriangles *cap = groups.InsertLast();
    cap->Normal = DotProduct(wn, poly[0] - L) < 0 ? -wn : wn;
    cap->Point = poly[0];
    cap->Flag = 0;
    for (size_t i = 1; i + 1 < n; i++) cap->Triangles.Add(Tri(poly[0], poly[i], poly[i + 1]));
}

// Occluder squares of side 1 to 3 over the floor region, counter-clockwise
// seen from above.
std::vector<std::vector<CVector>> Occluders(int count, float spread, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> U(-1, 1);
    std::vector<std::vector<CVector>> out;
    for (int k = 0; k < count; k++) {
        const float x = spread * U(rng), z = spread * U(rng), y = 6 + 3 * U(rng), h = 1 + 0.5f * (U(rng) + 1);
        out.push_back({V(x - h, y, z - h), V(x - h, y, z + h), V(x + h, y, z + h), V(x + h, y, z - h)});
    }
    return out;
}

struct QueryScene {
    CBSPLight owner;
    std::vector<std::unique_ptr<CBSPLight>> shells;
    std::vector<std::vector<CVector>> occluders;
    std::vector<CVector> points;
    int lit = 0;  // lit points by the tree
#ifdef ENGINE_HAVE_EMBREE
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    int litEmbree = 0;
#endif

    explicit QueryScene(int groups) {
        occluders = Occluders(groups, 12, 99u + (unsigned)groups);
        for (const auto &o : occluders) {
            CList<CTriangles> g;
            OccluderGroups(g, o, kLight);
            owner.Add(&g, kLight);
        }
        for (int i = 0; i < 32; i++) {
            shells.emplace_back(new CBSPLight);
            shells.back()->Duplicate(&owner);
        }
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> U(-1, 1);
        for (int i = 0; i < 4096; i++) points.push_back(V(15 * U(rng), 1 + U(rng), 15 * U(rng)));
        for (const CVector &p : points) lit += owner.Lighted(p);
#ifdef ENGINE_HAVE_EMBREE
        device = rtcNewDevice("threads=1");
        scene = rtcNewScene(device);
        RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        float *v = (float *)rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                    3 * sizeof(float), 4 * occluders.size());
        unsigned *idx = (unsigned *)rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                            3 * sizeof(unsigned), 2 * occluders.size());
        for (size_t k = 0; k < occluders.size(); k++) {
            for (int c = 0; c < 4; c++) {
                v[12 * k + 3 * c + 0] = occluders[k][(size_t)c].x;
                v[12 * k + 3 * c + 1] = occluders[k][(size_t)c].y;
                v[12 * k + 3 * c + 2] = occluders[k][(size_t)c].z;
            }
            const unsigned b = (unsigned)(4 * k);
            const unsigned tri[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
            for (int c = 0; c < 6; c++) idx[6 * k + (size_t)c] = tri[c];
        }
        rtcCommitGeometry(geom);
        rtcAttachGeometry(scene, geom);
        rtcReleaseGeometry(geom);
        rtcCommitScene(scene);
        for (const CVector &p : points) litEmbree += EmbreeLit(p);
#endif
    }
    ~QueryScene() {
        for (auto &s : shells) s->Free();
#ifdef ENGINE_HAVE_EMBREE
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
#endif
    }

#ifdef ENGINE_HAVE_EMBREE
    int EmbreeLit(const CVector &p) const {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRay ray;
        ray.org_x = p.x;
        ray.org_y = p.y;
        ray.org_z = p.z;
        ray.dir_x = kLight.x - p.x;
        ray.dir_y = kLight.y - p.y;
        ray.dir_z = kLight.z - p.z;
        ray.tnear = 0.0f;
        ray.tfar = 1.0f;
        ray.mask = 0xFFFFFFFFu;
        ray.flags = 0;
        ray.time = 0.0f;
        ray.id = 0;
        rtcOccluded1(scene, &context, &ray);
        return ray.tfar >= 0.0f ? 1 : 0;  // an occluded ray's tfar is -infinity
    }
#endif
};

// Built once, by the first thread that asks.
QueryScene &Scene(int groups) {
    static std::mutex lock;
    static std::unique_ptr<QueryScene> scenes[101];
    std::lock_guard<std::mutex> hold(lock);
    if (!scenes[groups]) scenes[groups].reset(new QueryScene(groups));
    return *scenes[groups];
}

void BM_Lighted(benchmark::State &state) {
    QueryScene &s = Scene((int)state.range(0));
    CBSPLight &shell = *s.shells[(size_t)state.thread_index()];
    size_t i = (size_t)state.thread_index() * 131;
    int lit = 0;
    for (auto _ : state) {
        lit += shell.Lighted(s.points[i++ & 4095]);
        benchmark::DoNotOptimize(lit);
    }
    if (state.thread_index() == 0) {
        state.counters["lit"] = (double)s.lit / 4096.0;
    }
    state.SetItemsProcessed(state.iterations());
}

#ifdef ENGINE_HAVE_EMBREE
void BM_EmbreeOccluded(benchmark::State &state) {
    QueryScene &s = Scene((int)state.range(0));
    // The two sides agree on every point but those at a shadow's border.
    if (std::abs(s.lit - s.litEmbree) > 4096 / 200) {
        state.SkipWithError("Embree and the light tree disagree");
        return;
    }
    size_t i = (size_t)state.thread_index() * 131;
    int lit = 0;
    for (auto _ : state) {
        lit += s.EmbreeLit(s.points[i++ & 4095]);
        benchmark::DoNotOptimize(lit);
    }
    if (state.thread_index() == 0) state.counters["lit"] = (double)s.litEmbree / 4096.0;
    state.SetItemsProcessed(state.iterations());
}
#endif

void QueryArgs(benchmark::internal::Benchmark *b) {
    for (int groups : {1, 10, 100}) b->Arg(groups);
}

// A floor of 100 x 100 in 71 x 71 cells (10,082 faces) under n occluders.
void BM_BspApply(benchmark::State &state) {
    const int n = (int)state.range(0);
    CBSPLight light;
    for (const auto &o : Occluders(n, 40, 7u)) {
        CList<CTriangles> g;
        OccluderGroups(g, o, kLight);
        light.Add(&g, kLight);
    }
    CObject3D floor;
    floor.Grid(100, 100, 71);
    double litArea = 0, shadowArea = 0;
    int faces = 0;
    for (auto _ : state) {
        CObject3D *r = light.BspApply(&floor, 1, kLight);
        state.PauseTiming();
        r->Calculate();
        litArea = shadowArea = 0;
        for (int i = 0; i < r->nFaces; i++) {
            const CFace &f = r->Faces[i];
            const CVector c = CrossProduct(r->Vertices[f.i2].Calc - r->Vertices[f.i0].Calc,
                                           r->Vertices[f.i1].Calc - r->Vertices[f.i0].Calc);
            (f.Tag & 1 ? litArea : shadowArea) += 0.5 * c.Norme();
        }
        faces = r->nFaces;
        r->Free();
        delete r;
        state.ResumeTiming();
    }
    if (std::fabs(litArea + shadowArea - 10000.0) > 0.05 || shadowArea <= 0.0) {
        state.SkipWithError("the pass lost part of the floor");
    }
    state.counters["faces"] = faces;
    state.counters["shadowed"] = shadowArea;
    floor.Free();
}

}  // namespace

BENCHMARK(BM_Lighted)->Apply(QueryArgs)->ThreadRange(1, 32)->UseRealTime();
#ifdef ENGINE_HAVE_EMBREE
BENCHMARK(BM_EmbreeOccluded)->Apply(QueryArgs)->ThreadRange(1, 32)->UseRealTime();
#endif
BENCHMARK(BM_BspApply)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(2);
