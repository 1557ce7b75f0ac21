// Triangulation of convex and star outlines of 100 to 5,000 points and of a
// square with 1 to 20 holes, beside CGAL's constrained Delaunay
// triangulation of the same polygons (when CGAL is installed); and the
// coplanar re-merge of a wall cut into 1,000 to 50,000 slivers (time, and
// the peak of the process's resident memory as a counter). Each benchmark
// checks the triangle count of what it times.
#include "mesh/object3d.h"
#include "mesh/triangulation.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sys/resource.h>
#include <vector>

#ifdef ENGINE_HAVE_CGAL
#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <list>
#endif

namespace {

// The rings hold indices into V, not points, and rings[0] must be the outer outline, as
// ExpectedTriangles counts the others as holes.
struct Polygon {
    std::vector<CVertex> V;
    std::vector<std::vector<int>> rings;  // outer (clockwise seen from +z) first, then holes
    int Add(float x, float y) {
        CVertex v{};
        v.Stok.Init(x, y, 0);
        V.push_back(v);
        return (int)V.size() - 1;
    }
    // Counts the points of holes too. A square with one hole has 8 points, so the formula below
    // gives 8 + 2 * 1 - 2 = 8 triangles; with 20 holes it is 84 + 40 - 2 = 122.
    size_t Points() const {
        size_t n = 0;
        for (auto &r : rings) n += r.size();
        return n;
    }
    // Triangles of any triangulation of the polygon without extra points.
    size_t ExpectedTriangles() const { return Points() + 2 * (rings.size() - 1) - 2; }
};

Polygon Convex(int n) {
    Polygon p;
    p.rings.emplace_back();
    for (int k = 0; k < n; k++) {
        // The negative angle makes the outline run clockwise seen from +z, as the outer ring
        // requires. With n = 4, k = 1 gives the point (0, -100).
        const float a = -2.0f * 3.14159265f * (float)k / (float)n;
        p.rings[0].push_back(p.Add(100.0f * std::cos(a), 100.0f * std::sin(a)));
    }
    return p;
}

Polygon Star(int n) {
    Polygon p;
    // The fixed seed gives the engine and CGAL the same outline. The angle moves one way round the
    // centre and the radius stays positive, so the outline does not cross itself however the radii
    // fall.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> radius(50.0f, 100.0f);
    p.rings.emplace_back();
    for (int k = 0; k < n; k++) {
        const float a = -2.0f * 3.14159265f * (float)k / (float)n;
        const float r = radius(rng);
        p.rings[0].push_back(p.Add(r * std::cos(a), r * std::sin(a)));
    }
    return p;
}

Polygon SquareWithHoles(int holes) {
    Polygon p;
    // The outline is widened by 100 per hole, so beyond one hole it is a rectangle. The braced
    // list evaluates the Add calls from left to right, which keeps the indices in clockwise order.
    p.rings.push_back({p.Add(0, 0), p.Add(0, 100), p.Add(100 * (float)holes, 100), p.Add(100 * (float)holes, 0)});
    for (int h = 0; h < holes; h++) {
        const float x = 100.0f * (float)h + 30.0f;
        // Holes run counter-clockwise, against the outer ring. Each is 40 x 40 in its own 100-wide
        // cell, so neighbours stay 60 apart and do not touch.
        p.rings.push_back({p.Add(x, 30), p.Add(x + 40, 30), p.Add(x + 40, 70), p.Add(x, 70)});
    }
    return p;
}

// Turns the rings into a list of CFigure in the same order, outer first, with indices into p.V.
// The normal (0, 0, 1) is the side from which the outer ring is clockwise. Building the list and
// the output vectors counts in the measured time.
size_t Engine(Polygon &p) {
    CList<CFigure> L;
    for (auto &ring : p.rings) {
        CFigure *f = L.InsertLast();
        for (int i : ring) f->Add(i);
    }
    std::vector<CVertex> outV;
    std::vector<CShortFace> outF;
    Triangularisation0(p.V.data(), &L, MakeVector(0, 0, 1), outV, outF, CTriangulationAttributes{});
    return outF.size();
}

void Run(benchmark::State &state, Polygon p) {
    size_t faces = 0;
    for (auto _ : state) {
        faces = Engine(p);
        benchmark::DoNotOptimize(faces);
    }
    // Tests the result of the last iteration once, outside the timing. A convex outline of 100
    // points must give 98.
    if (faces != p.ExpectedTriangles()) state.SkipWithError("wrong triangle count");
    state.counters["points"] = (double)p.Points();
}

void BM_TriangulateConvex(benchmark::State &s) { Run(s, Convex((int)s.range(0))); }
void BM_TriangulateStar(benchmark::State &s) { Run(s, Star((int)s.range(0))); }
void BM_TriangulateHoles(benchmark::State &s) { Run(s, SquareWithHoles((int)s.range(0))); }
BENCHMARK(BM_TriangulateConvex)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TriangulateStar)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TriangulateHoles)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMicrosecond);

#ifdef ENGINE_HAVE_CGAL
using K = CGAL::Exact_predicates_inexact_constructions_kernel;
struct FaceInfo {
    // -1 marks a face that no flood has reached yet.
    int nesting = -1;
};
using Vb = CGAL::Triangulation_vertex_base_2<K>;
using Fb = CGAL::Constrained_triangulation_face_base_2<K, CGAL::Triangulation_face_base_with_info_2<FaceInfo, K>>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using CDT = CGAL::Constrained_Delaunay_triangulation_2<K, Tds, CGAL::Exact_predicates_tag>;

// Constrained Delaunay triangulation of the rings, then the faces inside
// the polygon (odd nesting level) counted by a flood over the constraints.
size_t Cgal(const Polygon &p) {
    CDT cdt;
    for (auto &ring : p.rings) {
        std::vector<CDT::Vertex_handle> vh;
        for (int i : ring) vh.push_back(cdt.insert(K::Point_2(p.V[(size_t)i].Stok.x, p.V[(size_t)i].Stok.y)));
        // The modulo joins the last point back to the first, since a ring does not repeat its
        // first point. A gap would let the flood leak between inside and outside.
        for (size_t k = 0; k < vh.size(); k++) cdt.insert_constraint(vh[k], vh[(k + 1) % vh.size()]);
    }
    // Includes the infinite faces, as the first flood starts from one of them and tests their
    // marks as well.
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) f->info().nesting = -1;
    std::list<CDT::Edge> border;
    // Gives `level` to the faces reachable from `start` without crossing a constraint. Constrained
    // edges with an unmarked far side are saved in `border` for the next level. A face can be
    // queued by more than one neighbour, so it is tested again when taken out.
    auto flood = [&](CDT::Face_handle start, int level) {
        std::list<CDT::Face_handle> queue{start};
        while (!queue.empty()) {
            CDT::Face_handle fh = queue.front();
            queue.pop_front();
            if (fh->info().nesting != -1) continue;
            fh->info().nesting = level;
            for (int i = 0; i < 3; i++) {
                CDT::Edge e(fh, i);
                CDT::Face_handle n = fh->neighbor(i);
                if (n->info().nesting == -1) {
                    if (cdt.is_constrained(e)) border.push_back(e);
                    else queue.push_back(n);
                }
            }
        }
    };
    flood(cdt.infinite_face(), 0);
    while (!border.empty()) {
        CDT::Edge e = border.front();
        border.pop_front();
        CDT::Face_handle n = e.first->neighbor(e.second);
        // The far side may have been filled through another edge since this one was saved. For a
        // square, the first of its four edges floods the inside with level 1 and the other three
        // are skipped; crossing a hole's edge then gives 2, which is even and not counted.
        if (n->info().nesting == -1) flood(n, e.first->info().nesting + 1);
    }
    size_t inside = 0;
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f)
        if (f->info().nesting % 2 == 1) inside++;
    return inside;
}

void RunCgal(benchmark::State &state, Polygon p) {
    size_t faces = 0;
    for (auto _ : state) {
        faces = Cgal(p);
        benchmark::DoNotOptimize(faces);
    }
    if (faces != p.ExpectedTriangles()) state.SkipWithError("wrong triangle count");
}
void BM_CgalConvex(benchmark::State &s) { RunCgal(s, Convex((int)s.range(0))); }
void BM_CgalStar(benchmark::State &s) { RunCgal(s, Star((int)s.range(0))); }
void BM_CgalHoles(benchmark::State &s) { RunCgal(s, SquareWithHoles((int)s.range(0))); }
BENCHMARK(BM_CgalConvex)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CgalStar)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CgalHoles)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMicrosecond);
#endif

// A wall of 100 x 10 in the plane y = 0 cut into n vertical slivers, two
// triangles each, every corner shared.
void Wall(CObject3D &o, int n) {
    // Each cut k adds a bottom corner at index 2k and a top corner at 2k + 1, so n slivers need
    // 2(n + 1) vertices. Neighbouring slivers use the same indices.
    o.Init(2 * (n + 1), 2 * n);
    for (int i = 0; i < o.nVertices; i++) o.Vertices[i] = CVertex{};
    for (int k = 0; k <= n; k++) {
        const float x = 100.0f * (float)k / (float)n;
        o.Vertices[2 * k].Stok.Init(x, 0, 0);
        o.Vertices[2 * k + 1].Stok.Init(x, 0, 10);
    }
    for (int k = 0; k < n; k++) {
        CFace *f = &o.Faces[2 * k];
        memset((void *)f, 0, 2 * sizeof(CFace));
        // The two triangles share the diagonal from 2k to 2k + 3 and turn the same way. For k = 0
        // they are (0, 2, 3) and (0, 3, 1).
        f[0].Init(2 * k, 2 * k + 2, 2 * k + 3);
        f[1].Init(2 * k, 2 * k + 3, 2 * k + 1);
    }
    o.SetFaces();
    o.CalculateNormals(-1);
}

double PeakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux reports ru_maxrss in kilobytes. It is a high-water mark of the whole process that does
    // not fall again, so a value can stem from a benchmark that ran earlier.
    return (double)u.ru_maxrss / 1024.0;
}

void BM_RemergeWallTag(benchmark::State &state) {
    CObject3D wall;
    Wall(wall, (int)state.range(0));
    int faces = 0;
    for (auto _ : state) {
        CObject3D *r = wall.OptimizeMeshBooleanTag(1);
        // A null result becomes -1 and so fails the check after the loop. A returned mesh belongs
        // to the caller, who must call Free() and then delete it; the wall itself is reused by the
        // next iteration.
        faces = r ? r->nFaces : -1;
        if (r) {
            r->Free();
            delete r;
        }
    }
    if (faces != 2) state.SkipWithError("the wall should come back as two triangles");
    state.counters["peak_MB"] = PeakMegabytes();
    wall.Free();
}
BENCHMARK(BM_RemergeWallTag)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The outline here keeps its 2(n + 1) points, so the merged wall has 2(n + 1) - 2 = 2n triangles,
// as many as it started with: 2000 for n = 1000.
void BM_RemergeWallQuick(benchmark::State &state) {
    CObject3D wall;
    Wall(wall, (int)state.range(0));
    int faces = 0;
    for (auto _ : state) {
        CObject3D *r = wall.OptimizeMeshBoolean_simple();
        faces = r->nFaces;
        r->Free();
        delete r;
    }
    // Collinear points stay on the quick form's outline.
    if (faces != 2 * (int)state.range(0)) state.SkipWithError("wrong triangle count");
    state.counters["peak_MB"] = PeakMegabytes();
    wall.Free();
}
BENCHMARK(BM_RemergeWallQuick)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
