// The renderer's light projections on the CPU (the named state "E" clear,
// a client-memory target, so nothing is drawn): the light-map set-up (a
// projector mesh cast onto a receiver of many coplanar face groups) and
// the vegetation shadows (many plants' rectangles cast onto one ground),
// and the clipping of cast triangles to group outlines beside GEOS doing
// the same intersections (when GEOS is installed). Each benchmark checks
// the cast area against the area expected.
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "spatial/collision_mesh.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#ifdef ENGINE_HAVE_GEOS
#include <geos_c.h>
#endif

namespace {

// k x k separate unit squares at y = 0 facing +y, with gaps of 0.5 between
// them (one face group each), or a projector of n x n cells at height y.
CObject3D *Squares(int k, float y, float cell, float gap, float x0) {
    CObject3D *o = new CObject3D;
    o->Init(4 * k * k, 2 * k * k);
    int q = 0;
    for (int a = 0; a < k; a++)
        for (int b = 0; b < k; b++, q++) {
            const float x = x0 + a * (cell + gap), z = x0 + b * (cell + gap);
            const float xs[4] = {x, x + cell, x + cell, x}, zs[4] = {z, z, z + cell, z + cell};
            for (int c = 0; c < 4; c++) {
                CVertex &v = o->Vertices[4 * q + c];
                v.Stok.Init(xs[c], y, zs[c]);
                v.Map.Init(c == 1 || c == 2 ? 1.0f : 0.0f, c >= 2 ? 1.0f : 0.0f);
            }
            const int base = 4 * q;
            o->Faces[2 * q].Init(base, base + 1, base + 2);
            o->Faces[2 * q + 1].Init(base, base + 2, base + 3);
            for (int f = 0; f < 2; f++) {
                CFace &F = o->Faces[2 * q + f];
                F.Tag = F.nL = F.Aux = 0;
                F.nT = 1;
                F.Tag2 = 0;
            }
        }
    o->SetFaces();
    o->CalculateNormals(-1);
    o->Coo.Init(0, 0, 0);
    o->Rot.Init(0, 0, 0);
    return o;
}

CVertexBuffer *Target() {
    CVertexBuffer *vb = new CVertexBuffer;
    vb->flags = VB_POSITIONS | VB_COLORS | VB_TEXCOO0 | VB_TEXCOO1;
    vb->Init(200000, 300000);
    return vb;
}

double CastArea(const CVertexBuffer *vb) {
    double a = 0;
    for (int i = 0; i + 2 < vb->nIndicesToDraw; i += 3) {
        const float *p[3];
        for (int k = 0; k < 3; k++) p[k] = vb->positionsData + 3 * vb->indicesData[i + k];
        a += 0.5 * std::fabs((double)(p[1][0] - p[0][0]) * (p[2][2] - p[0][2]) -
                             (double)(p[2][0] - p[0][0]) * (p[1][2] - p[0][2]));
    }
    return a;
}

// The set-up shared by the projection benchmarks: k x k receiving groups
// (unit squares, gaps 0.5) and a projector of p x p triangles pairs at
// y = 5 under a light at y = 10 whose shadow (twice its size) covers them.
struct Scene {
    CObject3D *receiverMesh, *projector;
    CCollisionMesh receiver;
    CVertexBuffer *vb;
    double expected;
    Scene(int k, int p) {
        receiverMesh = Squares(k, 0, 1, 0.5f, 0);
        const float span = k * 1.5f;
        // The projector's cells, side span / (2 p), starting at -0.2 so its
        // shadow covers [-0.4, span - 0.4 + ...] and cuts across the squares.
        projector = Squares(p, 0, span / (2.0f * p), 0.0f, -0.2f);
        projector->Coo.Init(0, 5, 0);
        receiver.Init2(receiverMesh, 0, 0, 6);
        CMatrix id;
        id.Id();
        receiver.OwnerMatrix(id);
        vb = Target();
        Render.states["E"] = 0;
        Render.SetLightPoint(0, MakeVector(0, 10, 0), 1, 1, 1, 0, 50);
        // The shadow [-0.4, span - 0.4] clipped to each square.
        expected = 0;
        const double lo = -0.4, hi = span - 0.4;
        for (int a = 0; a < k; a++) {
            const double x0 = a * 1.5, x1 = x0 + 1;
            const double w = std::fmin(hi, x1) - std::fmax(lo, x0);
            for (int b = 0; b < k; b++) {
                const double z0 = b * 1.5, z1 = z0 + 1;
                const double h = std::fmin(hi, z1) - std::fmax(lo, z0);
                if (w > 0 && h > 0) expected += w * h;
            }
        }
    }
    ~Scene() {
        receiver.Tree.Free();
        FreeMesh(receiverMesh);
        FreeMesh(projector);
        FreeVB(vb);
    }
};

void BM_LightMapSetUp(benchmark::State &state) {
    Scene s((int)state.range(0), (int)state.range(1));
    CVertexBuffer *saved = Render.ProjectionTarget;
    Render.ProjectionTarget = s.vb;
    for (auto _ : state) {
        Render.LightProjectMesh(0, s.projector, &s.receiver, 1);
        benchmark::DoNotOptimize(s.vb->nIndicesToDraw);
    }
    const double area = CastArea(s.vb);
    Render.ProjectionTarget = saved;
    if (std::fabs(area - s.expected) > 1e-3 * s.expected) state.SkipWithError("cast area differs from the clipped area");
    state.counters["groups"] = (double)state.range(0) * state.range(0);
    state.counters["triangles"] = s.vb->nIndicesToDraw / 3;
}
BENCHMARK(BM_LightMapSetUp)->Args({8, 4})->Args({16, 8})->Args({32, 8})->Unit(benchmark::kMicrosecond);

// Plants in a row over one ground, each cast with the frustum query.
void BM_VegetationShadows(benchmark::State &state) {
    const int plants = (int)state.range(0);
    CObject3D *ground = Squares(1, 0, 200, 0, -100);
    CCollisionMesh receiver;
    receiver.Init2(ground, 0, 0, 6);
    CMatrix id;
    id.Id();
    receiver.OwnerMatrix(id);
    CVertexBuffer *vb = Target();
    CVertexBuffer *saved = Render.ProjectionTarget;
    Render.ProjectionTarget = vb;
    Render.states["E"] = 0;
    for (auto _ : state) {
        for (int p = 0; p < plants; p++) {
            const CVector at = MakeVector(-90.0f + 180.0f * p / plants, 1, 0);
            Render.SetLightPoint(0, at + MakeVector(0, 100, 0), 1, 1, 1, 0, 50);
            Render.LightProjectTextureMesh(0, at, 0.5f, 0.5f, &receiver, 1, p == 0 ? 7 : 6);
        }
        benchmark::DoNotOptimize(vb->nIndicesToDraw);
    }
    // Each plant's unit square at y = 1 under a light 100 above casts
    // (100 / 99)^2 onto the ground.
    const double want = plants * (100.0 / 99.0) * (100.0 / 99.0);
    const double area = CastArea(vb);
    Render.ProjectionTarget = saved;
    if (std::fabs(area - want) > 1e-3 * want) state.SkipWithError("cast area differs from the plants' shadows");
    receiver.Tree.Free();
    FreeMesh(ground);
    FreeVB(vb);
}
BENCHMARK(BM_VegetationShadows)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

#ifdef ENGINE_HAVE_GEOS
// The same intersections by GEOS: every projector triangle cast onto the
// plane (here the scaling by 2 about the light's foot) intersected with
// every receiving square, the areas summed.
void BM_ClipGEOS(benchmark::State &state) {
    Scene s((int)state.range(0), (int)state.range(1));
    GEOSContextHandle_t h = GEOS_init_r();
    auto polygon = [&](const double *xz, int n) {
        GEOSCoordSequence *seq = GEOSCoordSeq_create_r(h, (unsigned)(n + 1), 2);
        for (int i = 0; i <= n; i++) {
            GEOSCoordSeq_setX_r(h, seq, (unsigned)i, xz[2 * (i % n)]);
            GEOSCoordSeq_setY_r(h, seq, (unsigned)i, xz[2 * (i % n) + 1]);
        }
        return GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0);
    };
    std::vector<GEOSGeometry *> squares;
    CObject3D *m = s.receiverMesh;
    for (int q = 0; q < m->nFaces / 2; q++) {
        double xz[8];
        for (int c = 0; c < 4; c++) {
            xz[2 * c] = m->Vertices[4 * q + c].Stok.x;
            xz[2 * c + 1] = m->Vertices[4 * q + c].Stok.z;
        }
        squares.push_back(polygon(xz, 4));
    }
    double area = 0;
    for (auto _ : state) {
        area = 0;
        CObject3D *p = s.projector;
        for (GEOSGeometry *sq : squares)
            for (int f = 0; f < p->nFaces; f++) {
                const CFace &F = p->Faces[f];
                double xz[6];
                const int idx[3] = {F.i0, F.i1, F.i2};
                for (int c = 0; c < 3; c++) {
                    xz[2 * c] = 2.0 * p->Vertices[idx[c]].Stok.x;
                    xz[2 * c + 1] = 2.0 * p->Vertices[idx[c]].Stok.z;
                }
                GEOSGeometry *t = polygon(xz, 3);
                GEOSGeometry *cut = GEOSIntersection_r(h, t, sq);
                double a = 0;
                if (cut) GEOSArea_r(h, cut, &a);
                area += a;
                GEOSGeom_destroy_r(h, cut);
                GEOSGeom_destroy_r(h, t);
            }
        benchmark::DoNotOptimize(area);
    }
    for (GEOSGeometry *g : squares) GEOSGeom_destroy_r(h, g);
    GEOS_finish_r(h);
    if (std::fabs(area - s.expected) > 1e-3 * s.expected) state.SkipWithError("GEOS area differs");
}
BENCHMARK(BM_ClipGEOS)->Args({8, 4})->Args({16, 8})->Args({32, 8})->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
