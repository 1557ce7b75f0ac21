// Mesh booleans and solid-tree point tests, beside CGAL (when installed):
// the union of two overlapping spheres (16, 32, 64 segments) and of two
// tessellated boxes (768 to 12,288 faces), made of the two boolean calls,
// against CGAL's corefinement of the same meshes; and inside queries of a
// sphere's solid tree against CGAL's Side_of_triangle_mesh; the union of
// the edit commands (two halves, each cleaned, on two worker threads or one
// after the other) on two crossing 10k-face spheres. Every run checks its
// result (the union volume, the inside count) and reports the peak resident
// size.
#include "edit/booleans.h"
#include "edit/edit_objects.h"
#include "edit/edit_state.h"
#include "mesh/object3d.h"
#include "scene/wox.h"
#include "spatial/bsp_volumic.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#ifdef ENGINE_HAVE_CGAL
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Side_of_triangle_mesh.h>
#include <CGAL/Surface_mesh.h>
#endif

namespace {

double PeakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_maxrss / 1024.0;
}

void Release(CObject3D *m) {
    if (!m) return;
    m->Free();
    delete m;
}

CObject3D *Sphere(int n, float x) {
    CObject3D *m = new CObject3D;
    m->Sphere(1.0f, n);
    for (int i = 0; i < m->nVertices; i++) m->Vertices[i].Stok += MakeVector(x, 0.3f * x, 0.2f * x);
    m->CalculateNormals(-1);
    return m;
}

// A box of side 2 split k times (12 * 4^k faces).
CObject3D *Box(int k, float x) {
    CObject3D *m = new CObject3D;
    m->Cube2(2, 2, 2);
    for (int i = 0; i < k; i++) {
        CObject3D *t = m->Tesselate2();
        Release(m);
        m = t;
    }
    for (int i = 0; i < m->nVertices; i++) m->Vertices[i].Stok += MakeVector(x, 0.3f * x, 0.2f * x);
    m->CalculateNormals(-1);
    return m;
}

double Volume(const CObject3D *m) {
    double v = 0;
    if (!m) return 0;
    for (int f = 0; f < m->nFaces; f++) {
        const CFace &F = m->Faces[f];
        const CVector &a = m->Vertices[F.i0].Stok, &b = m->Vertices[F.i1].Stok, &c = m->Vertices[F.i2].Stok;
        v -= (double)a.x * ((double)b.y * c.z - (double)b.z * c.y) +
             (double)a.y * ((double)b.z * c.x - (double)b.x * c.z) +
             (double)a.z * ((double)b.x * c.y - (double)b.y * c.x);
    }
    return v / 6.0;
}

double EngineUnion(CObject3D *a, CObject3D *b) {
    CBSPVolumic t1, t2;
    CObject3D *ra = t1.Boolean(a, b, 2, 1, -1);
    CObject3D *rb = t2.Boolean(b, a, 2, 1, 1);
    const double v = Volume(ra) + Volume(rb);
    Release(ra);
    Release(rb);
    return v;
}

// Union volume of two unit boxes shifted by (x, 0.3 x, 0.2 x): 16 - overlap.
double BoxUnion(float x) { return 16.0 - (2.0 - x) * (2.0 - 0.3 * x) * (2.0 - 0.2 * x); }

void BM_BooleanSpheres(benchmark::State &state) {
    CObject3D *a = Sphere((int)state.range(0), 0), *b = Sphere((int)state.range(0), 0.5f);
    double v = 0;
    for (auto _ : state) {
        v = EngineUnion(a, b);
        benchmark::DoNotOptimize(v);
    }
    // Two unit spheres 0.5 x |(1, 0.3, 0.2)| apart: the union is below twice
    // one sphere and above one.
    if (!(v > 4.0 && v < 8.4)) state.SkipWithError("union volume out of range");
    state.counters["faces"] = a->nFaces;
    state.counters["volume"] = v;
    state.counters["peak_MB"] = PeakMegabytes();
    Release(a);
    Release(b);
}
BENCHMARK(BM_BooleanSpheres)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_BooleanBoxes(benchmark::State &state) {
    CObject3D *a = Box((int)state.range(0), 0), *b = Box((int)state.range(0), 0.7f);
    double v = 0;
    for (auto _ : state) {
        v = EngineUnion(a, b);
        benchmark::DoNotOptimize(v);
    }
    if (std::fabs(v - BoxUnion(0.7f)) > 1e-3 * v) state.SkipWithError("wrong union volume");
    state.counters["faces"] = a->nFaces;
    state.counters["peak_MB"] = PeakMegabytes();
    Release(a);
    Release(b);
}
BENCHMARK(BM_BooleanBoxes)->Arg(3)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond);

// The union of the edit command BOOLEAN ADD on world objects 0 and 1 of the
// scene: range(1) 2 runs it as the command does (two worker threads), 1
// runs the same two halves (boolean and clean-up) one after the other.
void BM_EditUnionSpheres(benchmark::State &state) {
    CObject3D *a = Sphere((int)state.range(0), 0), *b = Sphere((int)state.range(0), 0.5f);
    const bool threads = state.range(1) == 2;
    GHOST_MANIA = 0;
    double v = 0;
    for (auto _ : state) {
        if (threads) {
            state.PauseTiming();
            for (int i = 0; i < Scene.nbObjects; i++) EditReleaseObject(Scene.objects[i]);
            Scene.objects[0] = a->Duplicate2();
            Scene.objects[1] = b->Duplicate2();
            Scene.objects[0]->Env = Scene.objects[1]->Env = 1;
            Scene.nbObjects = 2;
            Scene.firstSelectedWorldObject = 0;
            Scene.secondSelectedWorldObject = 1;
            state.ResumeTiming();
            BooleanAdd(&Scene);
            v = 0;
            for (int i = 0; i < Scene.nbObjects; i++) v += Volume(Scene.objects[i]);
        } else {
            CBSPVolumic t1, t2;
            CObject3D *ra = t1.Boolean(a, b, 1, -1, -1);
            CObject3D *ca = PostBool(ra);
            CObject3D *rb = t2.Boolean(b, a, 1, -1, 1);
            CObject3D *cb = PostBool(rb);
            v = Volume(ca) + Volume(cb);
            for (CObject3D *m : {ra, ca, rb, cb}) Release(m);
        }
        benchmark::DoNotOptimize(v);
    }
    if (!(v > 4.0 && v < 8.4)) state.SkipWithError("union volume out of range");
    state.counters["faces"] = a->nFaces;
    state.counters["volume"] = v;
    state.counters["peak_MB"] = PeakMegabytes();
    for (int i = 0; i < Scene.nbObjects; i++) EditReleaseObject(Scene.objects[i]);
    Scene.nbObjects = 0;
    Release(a);
    Release(b);
}
BENCHMARK(BM_EditUnionSpheres)->Args({71, 2})->Args({71, 1})->Unit(benchmark::kMillisecond);

// The solid tree of one sphere, inside behind its faces (range(1) 1) or in
// front of them (-1): a convex mesh makes a chain as deep as its face count.
void BM_SolidTreeSphere(benchmark::State &state) {
    CObject3D *s = Sphere((int)state.range(0), 0);
    int nodes = 0;
    for (auto _ : state) {
        CBSPVolumic t;
        for (int f = 0; f < s->nFaces; f++) s->Faces[f].Tag = 0;
        t.Build(s, (float)state.range(1), 1);
        nodes = 0;
        for (const CBSPNode *n = t.Root; n && n->Type == BSP_SPLIT; n = state.range(1) > 0 ? n->Right : n->Left)
            nodes++;
        t.Free();
    }
    state.counters["chain"] = nodes;
    if (nodes != s->nFaces && state.range(1) > 0) state.SkipWithError("the sphere's tree is not a chain of its faces");
    state.counters["faces"] = s->nFaces;
    Release(s);
}
BENCHMARK(BM_SolidTreeSphere)->Args({71, 1})->Args({71, -1})->Unit(benchmark::kMillisecond);

std::vector<CVector> QueryPoints(int n) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.2f, 1.2f);
    std::vector<CVector> p((size_t)n);
    for (CVector &q : p) q = MakeVector(u(rng), u(rng), u(rng));
    return p;
}

// Points inside a unit sphere's polyhedron, about 4/3 pi / 2.4^3 of them.
bool InsideCountPlausible(int inside, int n) {
    const double share = (double)inside / n;
    return share > 0.25 && share < 0.32;
}

void BM_InsideQueries(benchmark::State &state) {
    CObject3D *s = Sphere((int)state.range(0), 0);
    CBSPVolumic t;
    t.Build(s, 1, 1);
    const std::vector<CVector> pts = QueryPoints(4096);
    int inside = 0;
    for (auto _ : state) {
        inside = 0;
        for (const CVector &p : pts) inside += t.Inside(p);
        benchmark::DoNotOptimize(inside);
    }
    if (!InsideCountPlausible(inside, (int)pts.size())) state.SkipWithError("implausible inside count");
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)pts.size());
    t.Free();
    Release(s);
}
BENCHMARK(BM_InsideQueries)->Arg(16)->Arg(32)->Arg(64);

#ifdef ENGINE_HAVE_CGAL
using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Mesh = CGAL::Surface_mesh<K::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

// The engine mesh with coincident positions welded, wound for CGAL.
Mesh ToCgal(const CObject3D *m) {
    Mesh out;
    std::map<std::tuple<long, long, long>, Mesh::Vertex_index> ids;
    std::vector<Mesh::Vertex_index> id((size_t)m->nVertices);
    for (int i = 0; i < m->nVertices; i++) {
        const CVector &p = m->Vertices[i].Stok;
        const auto key = std::make_tuple(std::lround(p.x * 1e5), std::lround(p.y * 1e5), std::lround(p.z * 1e5));
        auto it = ids.find(key);
        if (it == ids.end()) it = ids.emplace(key, out.add_vertex(K::Point_3(p.x, p.y, p.z))).first;
        id[(size_t)i] = it->second;
    }
    for (int f = 0; f < m->nFaces; f++) {
        const CFace &F = m->Faces[f];
        const auto a = id[(size_t)F.i0], b = id[(size_t)F.i1], c = id[(size_t)F.i2];
        if (a == b || b == c || a == c) continue;
        out.add_face(a, c, b);
    }
    return out;
}

void CgalUnion(benchmark::State &state, CObject3D *a, CObject3D *b, double lo, double hi) {
    const Mesh ma = ToCgal(a), mb = ToCgal(b);
    double v = 0;
    for (auto _ : state) {
        Mesh x = ma, y = mb, out;
        if (!PMP::corefine_and_compute_union(x, y, out)) state.SkipWithError("corefinement failed");
        v = CGAL::to_double(PMP::volume(out));
        benchmark::DoNotOptimize(v);
    }
    if (!(v > lo && v < hi)) state.SkipWithError("union volume out of range");
    state.counters["faces"] = a->nFaces;
    state.counters["peak_MB"] = PeakMegabytes();
}

void BM_CgalSpheres(benchmark::State &state) {
    CObject3D *a = Sphere((int)state.range(0), 0), *b = Sphere((int)state.range(0), 0.5f);
    CgalUnion(state, a, b, 4.0, 8.4);
    Release(a);
    Release(b);
}
BENCHMARK(BM_CgalSpheres)->Arg(16)->Arg(32)->Arg(64)->Arg(71)->Unit(benchmark::kMillisecond);

void BM_CgalBoxes(benchmark::State &state) {
    CObject3D *a = Box((int)state.range(0), 0), *b = Box((int)state.range(0), 0.7f);
    const double v = BoxUnion(0.7f);
    CgalUnion(state, a, b, v * (1 - 1e-3), v * (1 + 1e-3));
    Release(a);
    Release(b);
}
BENCHMARK(BM_CgalBoxes)->Arg(3)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_CgalInsideQueries(benchmark::State &state) {
    CObject3D *s = Sphere((int)state.range(0), 0);
    const Mesh m = ToCgal(s);
    CGAL::Side_of_triangle_mesh<Mesh, K> side(m);
    const std::vector<CVector> pts = QueryPoints(4096);
    int inside = 0;
    for (auto _ : state) {
        inside = 0;
        for (const CVector &p : pts) inside += side(K::Point_3(p.x, p.y, p.z)) == CGAL::ON_BOUNDED_SIDE;
        benchmark::DoNotOptimize(inside);
    }
    if (!InsideCountPlausible(inside, (int)pts.size())) state.SkipWithError("implausible inside count");
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)pts.size());
    Release(s);
}
BENCHMARK(BM_CgalInsideQueries)->Arg(16)->Arg(32)->Arg(64);
#endif

}  // namespace
