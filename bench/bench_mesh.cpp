// Mesh model speed on a 150,544-vertex height field: CalculateNormals(-1)
// and SetF012, against OpenMesh's update_normals and half-edge build of the
// same triangles when OpenMesh is found (goal: at most 1.5 times its time).
#include "mesh/object3d.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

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

}  // namespace
