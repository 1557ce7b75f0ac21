// Breaking props: the cut of a mesh by a plane through its origin into two
// closed pieces (CuttingPlane), and the built-ins that destroy an added
// object into two or three pieces that become props of the same
// environment, with the object's motion and pushes that part them, and
// the one that removes every added object appended since the scene script
// started.
//
// The cut works on two process-wide scratch objects (the solid tree
// CP_BSP_SP and the accumulator CP_GSP): main thread only, one cut at a
// time. A piece that would not fit in 30,000 vertices and 30,000 faces is
// not made.
#include "physics/destruction.h"

#include "core/random_table.h"
#include "mesh/cut_cleanup.h"
#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "mesh/open_edges.h"
#include "physics/physics_env.h"
#include "scene/scene_passes.h"
#include "scene/scene_release.h"
#include "scene/world_buffers.h"
#include "scene/wox.h"
#include "script/script_types.h"
#include "spatial/bsp_volumic.h"

#include <cmath>

int32_t VALUE_MESHOUILLE = PROP_KIND_FULLMESH;

namespace {

const int CUT_MAX_VERTICES = 30000;
const int CUT_MAX_FACES = 30000;

struct CapMaterial {
    int16_t nT = 0, nT2 = 0;
    uint8_t Ref = 0;
};

// The piece of a cut: the cap and the part of the mesh behind or in front
// of it, joined, cleaned and centred, with the source's settings. Null when
// it has no faces or would not fit the accumulator. The piece of a closed
// mesh is closed: the cap and the part are made apart and may leave a thin
// gap where they meet.
CObject3D *AssemblePiece(CObject3D *cap, CObject3D *half, CObject3D *m, const CapMaterial &mat, bool closed) {
    const int nv = cap->nVertices + (half ? half->nVertices : 0);
    const int nf = cap->nFaces + (half ? half->nFaces : 0);
    if (nv > CUT_MAX_VERTICES || nf > CUT_MAX_FACES) return nullptr;
    CGenerator &G = CP_GSP;
    G.nVertices = G.nFaces = 0;
    G.Reserve(CUT_MAX_VERTICES, CUT_MAX_FACES);
    G.Add(cap);
    if (half) G.Add(half);
    CObject3D *P = G.pResObjet();
    G.nVertices = G.nFaces = 0;
    if (!P || P->nFaces <= 0) {
        FreeMesh(P);
        return nullptr;
    }
    CObject3D *Q = PostBoolCP(P);
    FreeMesh(P);
    if (!Q || Q->nFaces <= 0) {
        FreeMesh(Q);
        return nullptr;
    }
    for (int v = 0; v < Q->nVertices; v++) Q->Vertices[v].Sel = 0;
    for (int f = 0; f < Q->nFaces; f++) Q->Faces[f].nT2 = mat.nT2;
    const CVector c = Q->Centered();
    Q->Coo = m->Coo + c;
    Q->Rot = m->Rot;
    memcpy(Q->Name, m->Name, sizeof Q->Name);
    Q->Attribut = m->Attribut;
    Q->Env = m->Env;
    Q->EnvMapping = m->EnvMapping;
    // Closed where it is placed: its world positions are what meet.
    if (closed) CloseOpenLoops(Q, std::sqrt(SMALLF));
    return Q;
}

}  // namespace

void CuttingPlane(CObject3D *m, float nx, float ny, float nz, float, CObject3D **a, CObject3D **b) {
    if (!m || !a || !b || m->nVertices <= 0 || m->nFaces <= 0 || !m->Vertices || !m->Faces) return;
    const float R = m->CalculateRadius();
    CObject3D *D = m->Duplicate2();
    D->Calculate();
    const bool closed = OpenEdgeCount({D}) == 0;
    tagNL(D);
    int32_t G = 0;
    for (int f = 0; f < D->nFaces; f++) G = std::max(G, D->Faces[f].nL);
    CapMaterial mat;
    const CFace &last = D->Faces[D->nFaces - 1];
    mat.nT = last.nT;
    mat.nT2 = last.nT2;
    mat.Ref = last.Ref;

    CVector N = MakeVector(nx, ny, nz);
    N.Normalise();
    CObject3D *T = new CObject3D;
    T->EquiTriangle(2.289704f * R);
    CMatrix M;
    M.Id();
    M.Orientation_y(MakeVector(0.0f, 0.0f, 0.0f), N);
    T->Apply(M, M);
    for (int f = 0; f < T->nFaces; f++) {
        CFace &F = T->Faces[f];
        F.nT = mat.nT;
        F.nT2 = mat.nT2;
        F.Ref = mat.Ref;
        F.nL = G + 1;
    }
    T->Coo = D->Coo;
    T->Rot = D->Rot;

    CBSPVolumic &bsp = CP_BSP_SP;
    bsp.Tolerance = 1.0f;
    CObject3D *X = bsp.Boolean(T, D, 1, 1.0f, -1.0f);
    bsp.Free();
    if (!X || X->nFaces <= 0) {
        FreeMesh(X);
        *a = m->Duplicate2();
        *b = nullptr;
        FreeMesh(T);
        FreeMesh(D);
        return;
    }
    CObject3D *A = nullptr, *B = nullptr;
    bsp.Tolerance = 1.0f;
    bsp.Boolean2Parts(D, T, 1, 1.0f, 0.0f, &A, &B);
    bsp.Free();
    FreeMesh(T);
    FreeMesh(D);

    if (CObject3D *Q = AssemblePiece(X, A, m, mat, closed)) *a = Q;
    X->InverseOrientation();
    if (CObject3D *Q = AssemblePiece(X, B, m, mat, closed)) *b = Q;
    FreeMesh(X);
    FreeMesh(A);
    FreeMesh(B);
}
