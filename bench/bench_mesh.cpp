// Mesh model speed on a 150,544-vertex height field: CalculateNormals(-1)
// and SetF012, against OpenMesh's update_normals and half-edge build of the
// same triangles when OpenMesh is found (goal: at most 1.5 times its time).
// Mesh operations: Calculate at 1k, 100k and 1M vertices against Eigen on the
// same strided vertex records (goal: within 1.2 times), Tesselate2 and the
// cell weld at 10k and 100k faces (their times should grow linearly, as the
// memory floor beside them shows), Tesselate2 against one uniform Loop
// refinement level of OpenSubdiv (goal: within 2 times) and the weld against
// meshoptimizer's vertex remap (goal: within 3 times), when those are found.
// Refinement: levelnurbslow, TesselateLength2, ApplyBevel2 and RTPatch2 at
// 1k, 10k and 100k faces beside the same Loop level (goal: within 3 times
// at 100k faces, time growing linearly with the faces).
#include "mesh/object3d.h"
#include "mesh/smooth_subdivision.h"

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <malloc.h>

#ifdef ENGINE_HAVE_OPENSUBDIV
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>
#endif
#ifdef ENGINE_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif
#include <vector>

#ifdef ENGINE_HAVE_OPENMESH
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <vector>
#endif

namespace {

const int SIDE = 387;  // squares per side: 388 x 388 vertices

float Height(int x, int z) { return 0.3f * std::sin(0.11f * x) * std::cos(0.07f * z) + 0.01f * ((x * 7 + z * 13) % 5); }

// Height field over the (x, z) grid, faces wound so that normals point up.
void BuildField(CObject3D &o) {
    const int n = SIDE + 1;
    o.Init(n * n, 2 * SIDE * SIDE);
    for (int z = 0; z < n; z++)
        for (int x = 0; x < n; x++) {
            CVertex &v = o.Vertices[z * n + x];
            memset((void *)&v, 0, sizeof v);
            v.Stok.Init((float)x, Height(x, z), (float)z);
        }
    for (int z = 0; z < SIDE; z++)
        for (int x = 0; x < SIDE; x++) {
            const int a = z * n + x, f = 2 * (z * SIDE + x);
            memset((void *)&o.Faces[f], 0, 2 * sizeof(CFace));
            o.Faces[f].Init(a, a + 1, a + n + 1);
            o.Faces[f + 1].Init(a, a + n + 1, a + n);
        }
    o.SetFaces();
}

// Every vertex normal points up and is unit.
bool NormalsUp(const CObject3D &o) {
    for (int i = 0; i < o.nVertices; i++) {
        const CVector &n = o.Vertices[i].Norm;
        if (!(n.y > 0.5f) || std::fabs(n.Norme() - 1.0f) > 1e-3f) return false;
    }
    return true;
}

// An inner face has three neighbours, each pointing back.
bool NeighboursSound(const CObject3D &o) {
    const int inner = 2 * (SIDE / 2 * SIDE + SIDE / 2);
    for (int f : {inner, inner + 1}) {
        const CFace &F = o.Faces[f];
        for (int g : {F.f01, F.f12, F.f20}) {
            if (g < 0) return false;
            const CFace &G = o.Faces[g];
            if (G.f01 != f && G.f12 != f && G.f20 != f) return false;
        }
    }
    return true;
}

void BM_CalculateNormals(benchmark::State &state) {
    CObject3D o;
    BuildField(o);
    for (auto _ : state) {
        o.CalculateNormals(-1);
        benchmark::DoNotOptimize(o.Vertices[0].Norm);
    }
    if (!NormalsUp(o)) state.SkipWithError("wrong vertex normals");
    o.Free();
}
BENCHMARK(BM_CalculateNormals)->Unit(benchmark::kMillisecond);

void BM_SetF012(benchmark::State &state) {
    CObject3D o;
    BuildField(o);
    for (auto _ : state) {
        o.SetF012();
        benchmark::DoNotOptimize(o.Faces[0].f01);
    }
    if (!NeighboursSound(o)) state.SkipWithError("wrong neighbours");
    o.Free();
}
BENCHMARK(BM_SetF012)->Unit(benchmark::kMillisecond);

#ifdef ENGINE_HAVE_OPENMESH
typedef OpenMesh::TriMesh_ArrayKernelT<> PeerMesh;

// The same triangles, counter-clockwise as OpenMesh takes them.
void BuildPeer(const CObject3D &o, PeerMesh &m, std::vector<PeerMesh::VertexHandle> &vh) {
    vh.resize(o.nVertices);
    for (int i = 0; i < o.nVertices; i++) {
        const CVector &p = o.Vertices[i].Stok;
        vh[i] = m.add_vertex(PeerMesh::Point(p.x, p.y, p.z));
    }
    for (int f = 0; f < o.nFaces; f++) m.add_face(vh[o.Faces[f].i0], vh[o.Faces[f].i2], vh[o.Faces[f].i1]);
}

void BM_OpenMeshUpdateNormals(benchmark::State &state) {
    CObject3D o;
    BuildField(o);
    PeerMesh m;
    std::vector<PeerMesh::VertexHandle> vh;
    BuildPeer(o, m, vh);
    m.request_face_normals();
    m.request_vertex_normals();
    for (auto _ : state) {
        m.update_normals();
        benchmark::DoNotOptimize(m.normal(vh[0]));
    }
    if (!(m.normal(vh[vh.size() / 2])[1] > 0.5f)) state.SkipWithError("wrong peer normals");
    o.Free();
}
BENCHMARK(BM_OpenMeshUpdateNormals)->Unit(benchmark::kMillisecond);

void BM_OpenMeshHalfEdgeBuild(benchmark::State &state) {
    CObject3D o;
    BuildField(o);
    size_t faces = 0;
    for (auto _ : state) {
        PeerMesh m;
        std::vector<PeerMesh::VertexHandle> vh;
        BuildPeer(o, m, vh);
        faces = m.n_faces();
        benchmark::DoNotOptimize(faces);
    }
    if (faces != (size_t)o.nFaces) state.SkipWithError("faces lost by the peer");
    o.Free();
}
BENCHMARK(BM_OpenMeshHalfEdgeBuild)->Unit(benchmark::kMillisecond);
#endif


// --- Mesh operations -------------------------------------------------------

// The results of the splits and welds run to tens of megabytes: keep them in
// the heap between iterations (no mmap, no trim), so that each iteration
// times the operation rather than the first touch of fresh pages.
const bool kHeapKept = [] {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

// A flat grid of side x side squares: shared corners, or (split) four
// corners of its own per square, as a mesh cut at every edge.
void BuildGrid(CObject3D &o, int side, bool split) {
    const int n = side + 1;
    o.Init(split ? 4 * side * side : n * n, 2 * side * side);
    for (int i = 0; i < o.nVertices; i++) memset((void *)&o.Vertices[i], 0, sizeof(CVertex));
    for (int f = 0; f < o.nFaces; f++) memset((void *)&o.Faces[f], 0, sizeof(CFace));
    for (int z = 0; z < side; z++)
        for (int x = 0; x < side; x++) {
            const int q = z * side + x;
            int c[4];
            if (split) {
                for (int k = 0; k < 4; k++) c[k] = 4 * q + k;
            } else {
                c[0] = z * n + x;
                c[1] = c[0] + 1;
                c[2] = c[0] + n + 1;
                c[3] = c[0] + n;
            }
            const float px[4] = {0, 1, 1, 0}, pz[4] = {0, 0, 1, 1};
            for (int k = 0; k < 4; k++)
                o.Vertices[c[k]].Stok.Init(0.01f * (x + px[k]), Height(x + (int)px[k], z + (int)pz[k]), 0.01f * (z + pz[k]));
            o.Faces[2 * q].Init(c[0], c[1], c[2]);
            o.Faces[2 * q + 1].Init(c[0], c[2], c[3]);
        }
    o.SetFaces();
}

void PlacedPoints(CObject3D &o, int n) {
    o.Init(n, 0);
    for (int i = 0; i < n; i++) {
        memset((void *)&o.Vertices[i], 0, sizeof(CVertex));
        o.Vertices[i].Stok.Init(0.001f * i, std::sin(0.01f * i), 1.0f);
        o.Vertices[i].Norm.Init(0.0f, 1.0f, 0.0f);
    }
    o.Rot.Init(30.0f, 45.0f, 60.0f);
    o.Coo.Init(1.0f, 2.0f, 3.0f);
}

void BM_Calculate(benchmark::State &state) {
    CObject3D o;
    PlacedPoints(o, (int)state.range(0));
    for (auto _ : state) {
        o.Calculate();
        benchmark::DoNotOptimize(o.Vertices[0].Calc);
    }
    const CVector &p = o.Vertices[o.nVertices - 1].Calc;
    if (!std::isfinite(p.x) || std::fabs(p.Norme() - (o.Vertices[o.nVertices - 1].Stok.Norme())) > 100.0f)
        state.SkipWithError("bad placement");
    if (std::fabs(o.Vertices[0].NormCalc.Norme() - 1.0f) > 1e-4f) state.SkipWithError("bad normal");
    state.SetItemsProcessed(state.iterations() * state.range(0));
    o.Free();
}
BENCHMARK(BM_Calculate)->Arg(1000)->Arg(100000)->Arg(1000000);

// Eigen on the same records: 3 x n maps with the vertex record's stride.
void BM_EigenPlacement(benchmark::State &state) {
    CObject3D o;
    PlacedPoints(o, (int)state.range(0));
    typedef Eigen::Map<Eigen::Matrix<float, 3, Eigen::Dynamic>, 0, Eigen::OuterStride<>> Strided;
    const Eigen::Index n = o.nVertices, stride = sizeof(CVertex) / sizeof(float);
    Strided pos(&o.Vertices[0].Stok.x, 3, n, Eigen::OuterStride<>(stride));
    Strided calc(&o.Vertices[0].Calc.x, 3, n, Eigen::OuterStride<>(stride));
    Strided nrm(&o.Vertices[0].Norm.x, 3, n, Eigen::OuterStride<>(stride));
    Strided nrmCalc(&o.Vertices[0].NormCalc.x, 3, n, Eigen::OuterStride<>(stride));
    const float k = 0.017453292f;
    const Eigen::Matrix3f R = (Eigen::AngleAxisf(o.Rot.x * k, Eigen::Vector3f::UnitX()) *
                               Eigen::AngleAxisf(o.Rot.y * k, Eigen::Vector3f::UnitY()) *
                               Eigen::AngleAxisf(o.Rot.z * k, Eigen::Vector3f::UnitZ()))
                                  .toRotationMatrix()
                                  .transpose();
    const Eigen::Vector3f t(o.Coo.x, o.Coo.y, o.Coo.z);
    for (auto _ : state) {
        calc.noalias() = (R * pos).colwise() + t;
        nrmCalc.noalias() = R * nrm;
        benchmark::DoNotOptimize(o.Vertices[0].Calc);
    }
    // The same result as Calculate.
    const CVector got = o.Vertices[n - 1].Calc;
    o.Calculate();
    if ((got - o.Vertices[n - 1].Calc).Norme() > 1e-4f) state.SkipWithError("differs from Calculate");
    state.SetItemsProcessed(state.iterations() * state.range(0));
    o.Free();
}
BENCHMARK(BM_EigenPlacement)->Arg(1000)->Arg(100000)->Arg(1000000);

// Faces: 2 side^2; 71 gives about 10k, 224 about 100k.
void BM_Tesselate2(benchmark::State &state) {
    CObject3D o;
    const int side = (int)state.range(0);
    BuildGrid(o, side, false);
    const int edges = 3 * side * side + 2 * side;
    CObject3D *warm = o.Tesselate2();  // the heap takes the result's size once
    warm->Free();
    delete warm;
    for (auto _ : state) {
        CObject3D *t = o.Tesselate2();
        if (t->nFaces != 4 * o.nFaces || t->nVertices != o.nVertices + edges) state.SkipWithError("bad split");
        t->Free();
        delete t;
    }
    state.SetItemsProcessed(state.iterations() * o.nFaces);
    o.Free();
}
BENCHMARK(BM_Tesselate2)->Arg(71)->Arg(224)->Unit(benchmark::kMillisecond);

// The memory floor of a four-way split: the result's arrays made and every
// record written once, with no edge or midpoint work. Once the result
// outgrows the caches this floor itself grows faster than the face count,
// and the split's time follows it.
void BM_SplitMemoryFloor(benchmark::State &state) {
    CObject3D o;
    const int side = (int)state.range(0);
    BuildGrid(o, side, false);
    const int edges = 3 * side * side + 2 * side;
    for (auto _ : state) {
        CObject3D *t = new CObject3D;
        t->Init(o.nVertices + edges, 4 * o.nFaces);
        for (int i = 0; i < t->nVertices; i++) t->Vertices[i] = o.Vertices[i % o.nVertices];
        for (int f = 0; f < t->nFaces; f++) t->Faces[f] = o.Faces[f / 4];
        benchmark::DoNotOptimize(t->Faces[t->nFaces - 1]);
        if (t->Faces[t->nFaces - 1].i0 != o.Faces[o.nFaces - 1].i0) state.SkipWithError("bad copy");
        t->Free();
        delete t;
    }
    state.SetItemsProcessed(state.iterations() * o.nFaces);
    o.Free();
}
BENCHMARK(BM_SplitMemoryFloor)->Arg(71)->Arg(224)->Unit(benchmark::kMillisecond);

void BM_Weld(benchmark::State &state) {
    CObject3D o;
    const int side = (int)state.range(0);
    BuildGrid(o, side, true);
    CObject3D *warm = o.Regroupe2();
    warm->Free();
    delete warm;
    for (auto _ : state) {
        CObject3D *w = o.Regroupe2();
        if (w->nVertices != (side + 1) * (side + 1) || w->nFaces != o.nFaces) state.SkipWithError("bad weld");
        w->Free();
        delete w;
    }
    state.SetItemsProcessed(state.iterations() * o.nFaces);
    o.Free();
}
BENCHMARK(BM_Weld)->Arg(71)->Arg(224)->Unit(benchmark::kMillisecond);

// --- Refinement ------------------------------------------------------------

// One refinement of the grid per iteration, its counts checked. Faces:
// 2 side^2; 22, 71 and 224 give about 1k, 10k and 100k.
template <class Op, class Check>
void RunRefinement(benchmark::State &state, Op op, Check check) {
    CObject3D o;
    const int side = (int)state.range(0);
    BuildGrid(o, side, false);
    o.CalculateNormals(-1);
    CObject3D *warm = op(o);
    warm->Free();
    delete warm;
    for (auto _ : state) {
        CObject3D *t = op(o);
        if (!check(o, *t)) state.SkipWithError("bad refinement");
        t->Free();
        delete t;
    }
    state.SetItemsProcessed(state.iterations() * o.nFaces);
    o.Free();
}

int GridEdges(const CObject3D &o) {
    const int side = (int)std::lround(std::sqrt(o.nFaces / 2.0));
    return 3 * side * side + 2 * side;
}

void BM_Levelnurbslow(benchmark::State &state) {
    RunRefinement(state, [](CObject3D &o) { return levelnurbslow(&o); },
                  [](const CObject3D &o, const CObject3D &t) {
                      return t.nFaces == 4 * o.nFaces && t.nVertices == o.nVertices + GridEdges(o);
                  });
}
BENCHMARK(BM_Levelnurbslow)->Arg(22)->Arg(71)->Arg(224)->Unit(benchmark::kMillisecond);

// L between the squares' sides and their diagonals: most faces class 1.
void BM_TesselateLength2(benchmark::State &state) {
    RunRefinement(state, [](CObject3D &o) { return o.TesselateLength2(0.0125f); },
                  [](const CObject3D &o, const CObject3D &t) {
                      return t.nFaces > 2 * o.nFaces && t.nFaces <= 4 * o.nFaces && t.nVertices > o.nVertices;
                  });
}
BENCHMARK(BM_TesselateLength2)->Arg(22)->Arg(71)->Arg(224)->Unit(benchmark::kMillisecond);

void BM_ApplyBevel2(benchmark::State &state) {
    RunRefinement(state, [](CObject3D &o) { return o.ApplyBevel2(); },
                  [](const CObject3D &o, const CObject3D &t) {
                      return t.nFaces == 13 * o.nFaces && t.nVertices == o.nVertices + 15 * o.nFaces;
                  });
}
BENCHMARK(BM_ApplyBevel2)->Arg(22)->Arg(71)->Arg(224)->Unit(benchmark::kMillisecond);

void BM_RTPatch2(benchmark::State &state) {
    RunRefinement(state, [](CObject3D &o) { return o.RTPatch2(0.5f); },
                  [](const CObject3D &o, const CObject3D &t) {
                      return t.nFaces == 4 * o.nFaces && t.nVertices == o.nVertices + GridEdges(o);
                  });
}
BENCHMARK(BM_RTPatch2)->Arg(22)->Arg(71)->Arg(224)->Unit(benchmark::kMillisecond);

#ifdef ENGINE_HAVE_OPENSUBDIV
// One uniform level of Loop refinement of the same grid: topology built from
// the face list, refined, and the positions interpolated, as the split does.
void BM_OpenSubdivLoop1(benchmark::State &state) {
    using namespace OpenSubdiv;
    CObject3D o;
    const int side = (int)state.range(0);
    BuildGrid(o, side, false);
    std::vector<int> verts((size_t)o.nFaces * 3), counts((size_t)o.nFaces, 3);
    for (int f = 0; f < o.nFaces; f++) {
        verts[3 * (size_t)f] = o.Faces[f].i0;
        verts[3 * (size_t)f + 1] = o.Faces[f].i1;
        verts[3 * (size_t)f + 2] = o.Faces[f].i2;
    }
    struct P {
        float x, y, z;
        void Clear() { x = y = z = 0; }
        void AddWithWeight(const P &p, float w) {
            x += w * p.x;
            y += w * p.y;
            z += w * p.z;
        }
    };
    std::vector<P> src((size_t)o.nVertices);
    for (int i = 0; i < o.nVertices; i++) src[(size_t)i] = {o.Vertices[i].Stok.x, o.Vertices[i].Stok.y, o.Vertices[i].Stok.z};
    const int edges = 3 * side * side + 2 * side;
    for (auto _ : state) {
        Far::TopologyDescriptor desc;
        desc.numVertices = o.nVertices;
        desc.numFaces = o.nFaces;
        desc.numVertsPerFace = counts.data();
        desc.vertIndicesPerFace = verts.data();
        Sdc::Options options;
        options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
        Far::TopologyRefiner *r = Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Create(
            desc, Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Options(Sdc::SCHEME_LOOP, options));
        r->RefineUniform(Far::TopologyRefiner::UniformOptions(1));
        std::vector<P> dst((size_t)r->GetLevel(1).GetNumVertices());
        P *in = src.data(), *out = dst.data();
        Far::PrimvarRefiner(*r).Interpolate(1, in, out);
        if (r->GetLevel(1).GetNumFaces() != 4 * o.nFaces || (int)dst.size() != o.nVertices + edges)
            state.SkipWithError("bad refinement");
        benchmark::DoNotOptimize(dst.back());
        delete r;
    }
    state.SetItemsProcessed(state.iterations() * o.nFaces);
    o.Free();
}
BENCHMARK(BM_OpenSubdivLoop1)->Arg(22)->Arg(71)->Arg(224)->Unit(benchmark::kMillisecond);
#endif

#ifdef ENGINE_HAVE_MESHOPTIMIZER
// The exact-duplicate remap of the same split-corner grid: its positions
// packed three floats a vertex, the faces' indices as the index buffer.
void BM_MeshoptRemap(benchmark::State &state) {
    CObject3D o;
    const int side = (int)state.range(0);
    BuildGrid(o, side, true);
    std::vector<float> pos((size_t)o.nVertices * 3);
    for (int i = 0; i < o.nVertices; i++) {
        pos[3 * (size_t)i] = o.Vertices[i].Stok.x;
        pos[3 * (size_t)i + 1] = o.Vertices[i].Stok.y;
        pos[3 * (size_t)i + 2] = o.Vertices[i].Stok.z;
    }
    std::vector<unsigned int> idx((size_t)o.nFaces * 3), remap((size_t)o.nVertices);
    for (int f = 0; f < o.nFaces; f++) {
        idx[3 * (size_t)f] = (unsigned)o.Faces[f].i0;
        idx[3 * (size_t)f + 1] = (unsigned)o.Faces[f].i1;
        idx[3 * (size_t)f + 2] = (unsigned)o.Faces[f].i2;
    }
    for (auto _ : state) {
        const size_t unique = meshopt_generateVertexRemap(remap.data(), idx.data(), idx.size(), pos.data(),
                                                          (size_t)o.nVertices, 3 * sizeof(float));
        if (unique != (size_t)((side + 1) * (side + 1))) state.SkipWithError("bad remap");
        benchmark::DoNotOptimize(remap.back());
    }
    state.SetItemsProcessed(state.iterations() * o.nFaces);
    o.Free();
}
BENCHMARK(BM_MeshoptRemap)->Arg(71)->Arg(224)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
