// Sphere queries of the face tree (CBSPOrtho::GetFaceList on its slots) on
// terrain meshes of 10,000 and 100,000 faces built to depths 1, 4 and 8,
// from 1 to 32 threads each on its own slot; beside CGAL's AABB tree
// answering the box query of the same spheres (when CGAL is installed).
// Counters: faces returned and heap allocations per query. Each benchmark
// checks that what it returns holds every face whose centroid lies in the
// query sphere.
#include "mesh/object3d.h"
#include "spatial/bsp_ortho.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <vector>

#ifdef ENGINE_HAVE_CGAL
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>
#endif

// Heap allocations of the whole program, counted for the per-query figure.
// (The replaced operators pair malloc with free, which g++ cannot see.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static thread_local long t_allocations = 0;
// The counter is thread_local, so each benchmark thread sees just its own allocations and needs no
// atomic. A request for 0 bytes becomes 1, because malloc(0) may return null and would then be
// reported as bad_alloc.
void *operator new(size_t n) {
    t_allocations++;
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
// The sized form is the one a compiler may pick under C++14 and later. It has to release with free
// too, since the memory came from malloc.
void operator delete(void *p, size_t) noexcept { std::free(p); }

namespace {

const float QUERY_RADIUS = 1.5f;

// A rolling terrain of n x n unit squares, two faces each.
struct Terrain {
    CObject3D mesh;
    int side = 0;
    std::vector<CVector> queries;  // world centres, placement identity

    explicit Terrain(int faces) {
        // Two faces per square, so side is the rounded root of faces / 2 and the real count is
        // only near the request: 10000 gives side 71 and 10082 faces, 100000 gives side 224 and
        // 100352.
        side = (int)std::lround(std::sqrt((double)faces / 2.0));
        const int nv = (side + 1) * (side + 1);
        mesh.Init(nv, 2 * side * side);
        for (int z = 0; z <= side; z++)
            for (int x = 0; x <= side; x++) {
                CVertex &v = mesh.Vertices[z * (side + 1) + x];
                std::memset((void *)&v, 0, sizeof v);
                v.Stok.Init((float)x, 2.0f * std::sin(0.1f * (float)x) * std::cos(0.13f * (float)z), (float)z);
            }
        int f = 0;
        for (int z = 0; z < side; z++)
            for (int x = 0; x < side; x++) {
                // a is the square's corner at (x, z), and both faces share the diagonal from a to
                // a + side + 2. With side 71, the first square has corners 0, 1, 73 and 72, giving
                // faces (0, 1, 73) and (0, 73, 72).
                const int a = z * (side + 1) + x;
                // Clears both faces of the square at once, so it must come before the two Init
                // calls that advance f.
                std::memset((void *)&mesh.Faces[f], 0, 2 * sizeof(CFace));
                mesh.Faces[f++].Init(a, a + 1, a + side + 2);
                mesh.Faces[f++].Init(a, a + side + 2, a + side + 1);
            }
        mesh.SetFaces();
        // The fixed seed makes each run of a build query the same centres. They stay one unit
        // inside the border, so a sphere can still reach half a unit past the edge.
        std::mt19937 rng(30);
        std::uniform_real_distribution<float> pos(1.0f, (float)side - 1.0f), h(-2.0f, 2.0f);
        // The timed loops wrap their index with & 4095, which relies on exactly 4096 entries here.
        for (int i = 0; i < 4096; i++) queries.push_back(MakeVector(pos(rng), h(rng), pos(rng)));
    }
    ~Terrain() { mesh.Free(); }

    CVector Centroid(int f) const {
        const CFace &F = mesh.Faces[f];
        return (F.p0->Stok + F.p1->Stok + F.p2->Stok) * (1.0f / 3.0f);
    }
};

// The lock is held while building, so with many threads the first one builds and the rest wait for
// the finished terrain. The unique_ptr keeps its address fixed as the map grows.
Terrain &TerrainOf(int faces) {
    static std::mutex m;
    static std::map<int, std::unique_ptr<Terrain>> cache;
    std::lock_guard<std::mutex> lock(m);
    auto &t = cache[faces];
    if (!t) t.reset(new Terrain(faces));
    return *t;
}

CBSPOrtho &TreeOf(int faces, int depth) {
    static std::mutex m;
    static std::map<std::pair<int, int>, std::unique_ptr<CBSPOrtho>> cache;
    Terrain &t = TerrainOf(faces);
    std::lock_guard<std::mutex> lock(m);
    auto &tree = cache[{faces, depth}];
    if (!tree) {
        tree.reset(new CBSPOrtho());
        tree->Build(depth, &t.mesh);
    }
    return *tree;
}

// Every face whose centroid lies in the sphere must be listed.
bool Holds(const Terrain &t, const CVector &c, const std::vector<char> &listed) {
    // A plain scan over the faces, independent of any tree. It tests one direction only: extra
    // faces in the answer pass, and a centroid exactly on the sphere is not required.
    for (int f = 0; f < t.mesh.nFaces; f++)
        if ((t.Centroid(f) - c).Norme() < QUERY_RADIUS && !listed[f]) return false;
    return true;
}

void BM_FaceTreeQuery(benchmark::State &state) {
    const int faces = (int)state.range(0), depth = (int)state.range(1);
    // Asking for the terrain first also constructs its static cache before the tree cache. Statics
    // are destroyed in reverse order, so the meshes outlive the trees built on them.
    Terrain &t = TerrainOf(faces);
    CBSPOrtho &tree = TreeOf(faces, depth);
    const int slot = state.thread_index();
    CMatrix id;
    id.Id();
    // Check a few answers before timing.
    for (int q = 0; q < 8; q++) {
        // Offsetting by the slot gives each thread different checks: slot 3 tries queries 3, 100,
        // 197 and so on up to 682.
        const CVector c = t.queries[(size_t)(q * 97 + slot) % t.queries.size()];
        std::vector<char> listed((size_t)t.mesh.nFaces, 0);
        for (CElement<int> *e = tree.GetFaceList(c, QUERY_RADIUS, id, slot)->First; e; e = e->next) listed[e->data] = 1;
        if (!Holds(t, c, listed)) {
            state.SkipWithError("a face inside the sphere is missing");
            return;
        }
    }
    // Threads start 131 queries apart so that they don't walk the same spheres in step; slot 31
    // starts at 4061 and soon wraps to 0.
    size_t i = (size_t)slot * 131, returned = 0, queries = 0;
    // Read after the checks, whose vectors would otherwise count as allocations of the queries.
    const long before = t_allocations;
    for (auto _ : state) {
        CList<int> *l = tree.GetFaceList(t.queries[i++ & 4095], QUERY_RADIUS, id, slot);
        returned += (size_t)l->Length;
        queries++;
        benchmark::DoNotOptimize(l);
    }
    const long allocs = t_allocations - before;
    // Each thread reports its own ratio and kAvgThreads divides their sum by the thread count:
    // four threads at 12 faces show 12, not 48.
    state.counters["faces/query"] = benchmark::Counter((double)returned / (double)(queries ? queries : 1),
                                                       benchmark::Counter::kAvgThreads);
    state.counters["allocs/query"] = benchmark::Counter((double)allocs / (double)(queries ? queries : 1),
                                                        benchmark::Counter::kAvgThreads);
    state.SetItemsProcessed((int64_t)queries);
}

#ifdef ENGINE_HAVE_CGAL
using K = CGAL::Simple_cartesian<double>;
using Triangles = std::vector<K::Triangle_3>;
using Primitive = CGAL::AABB_triangle_primitive<K, Triangles::const_iterator>;
using AabbTree = CGAL::AABB_tree<CGAL::AABB_traits<K, Primitive>>;

// The tree's primitives hold iterators into triangles, so the vector must be full before insert
// and must not change afterwards. Declared second, the tree is destroyed first.
struct CgalTree {
    Triangles triangles;
    AabbTree tree;
    explicit CgalTree(const Terrain &t) {
        for (int f = 0; f < t.mesh.nFaces; f++) {
            const CFace &F = t.mesh.Faces[f];
            auto p = [](const CVertex *v) { return K::Point_3(v->Stok.x, v->Stok.y, v->Stok.z); };
            triangles.emplace_back(p(F.p0), p(F.p1), p(F.p2));
        }
        tree.insert(triangles.begin(), triangles.end());
        // CGAL would otherwise build on the first query; building here keeps that work under the
        // lock of CgalOf and out of the timing.
        tree.build();
        tree.accelerate_distance_queries();
    }
};

CgalTree &CgalOf(int faces) {
    static std::mutex m;
    static std::map<int, std::unique_ptr<CgalTree>> cache;
    Terrain &t = TerrainOf(faces);
    std::lock_guard<std::mutex> lock(m);
    auto &c = cache[faces];
    if (!c) c.reset(new CgalTree(t));
    return *c;
}

void BM_CgalAabbBoxQuery(benchmark::State &state) {
    const int faces = (int)state.range(0);
    Terrain &t = TerrainOf(faces);
    CgalTree &c = CgalOf(faces);
    auto box = [](const CVector &p) {
        return CGAL::Bbox_3(p.x - QUERY_RADIUS, p.y - QUERY_RADIUS, p.z - QUERY_RADIUS, p.x + QUERY_RADIUS,
                            p.y + QUERY_RADIUS, p.z + QUERY_RADIUS);
    };
    std::vector<Primitive::Id> out;
    // clear keeps the capacity, so the timed loop allocates for its results only when an answer
    // outgrows what the vector already holds.
    out.reserve(256);
    // The box holds the sphere: every face with its centroid inside is met.
    for (int q = 0; q < 8; q++) {
        const CVector p = t.queries[(size_t)(q * 97) % t.queries.size()];
        out.clear();
        c.tree.all_intersected_primitives(box(p), std::back_inserter(out));
        std::vector<char> listed((size_t)t.mesh.nFaces, 0);
        // Triangles were added in face order, so an iterator's distance from begin is the face
        // index.
        for (auto id : out) listed[(size_t)(id - c.triangles.begin())] = 1;
        if (!Holds(t, p, listed)) {
            state.SkipWithError("CGAL's box query misses a face");
            return;
        }
    }
    size_t i = (size_t)state.thread_index() * 131, returned = 0, queries = 0;
    const long before = t_allocations;
    for (auto _ : state) {
        out.clear();
        c.tree.all_intersected_primitives(box(t.queries[i++ & 4095]), std::back_inserter(out));
        returned += out.size();
        queries++;
        benchmark::DoNotOptimize(out.data());
    }
    const long allocs = t_allocations - before;
    state.counters["faces/query"] = benchmark::Counter((double)returned / (double)(queries ? queries : 1),
                                                       benchmark::Counter::kAvgThreads);
    state.counters["allocs/query"] = benchmark::Counter((double)allocs / (double)(queries ? queries : 1),
                                                        benchmark::Counter::kAvgThreads);
    state.SetItemsProcessed((int64_t)queries);
}
BENCHMARK(BM_CgalAabbBoxQuery)->ArgNames({"faces"})->Arg(10000)->Arg(100000)->ThreadRange(1, 32)->UseRealTime();
#endif

}  // namespace

// Two sizes by four depths, each at 1, 2, 4, 8, 16 and 32 threads, makes 48 runs. Real time is
// used so that the query rate reflects the threads working together.
BENCHMARK(BM_FaceTreeQuery)
    ->ArgNames({"faces", "depth"})
    ->ArgsProduct({{10000, 100000}, {1, 4, 8, 12}})
    ->ThreadRange(1, 32)
    ->UseRealTime();
