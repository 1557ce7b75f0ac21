// Light projections of a textured rectangle facing a point light (a
// plant's shadow-map texture): the rectangle, cut into a grid of cells
// mapped (0, 0) to (1, 1), is cut to the light's pyramid through each
// receiving face group of a collision mesh (LightProjectTextureMesh) or
// each face of a plain mesh (LightProjectTexture), and what lies inside is
// cast onto the receiver's plane into ProjectionTarget.
#include "scene/light_projection_internal.h"

using namespace lightproj;

namespace {

// The rectangle's frame seen from L: D towards the centre, U and V across
// it scaled by the half sizes, R its half diagonal.
struct TextureFrame {
    CVector D, U, V, Un, Vn;
    float R;
    TextureFrame(const CVector &centre, const CVector &L, float halfU, float halfV) {
        D = centre - L;
        D.Normalise();
        CVector u0, v0;
        u0.Base(D, 0);
        v0.Base(D, 1);
        U = u0 * halfU;
        V = v0 * halfV;
        R = std::sqrt(halfU * halfU + halfV * halfV);
        Un = U;
        Vn = V;
        Un.Normalise();
        Vn.Normalise();
    }
};

// The grid faces of c x c cells: two per cell, state 0.
int GridFaces(Run &run, int c) {
    int nf = 0;
    for (int k = 0; k < c; k++)
        for (int l = 0; l < c; l++) {
            const int a = l + k * (c + 1);
            const int tri[2][3] = {{a, a + c + 2, a + 1}, {a, a + c + 1, a + c + 2}};
            for (const auto &t : tri) {
                CShortFaceMap &cf = run.faces[(size_t)nf++];
                memset(&cf, 0, sizeof cf);
                cf.i0 = t[0];
                cf.i1 = t[1];
                cf.i2 = t[2];
            }
        }
    return nf;
}

// Grid point (k, l) of the rectangle K0, K1 (along l), K3 (along k).
CVector GridPoint(const CVector &K0, const CVector &K1, const CVector &K3, int k, int l, int c) {
    return K0 + ((K3 - K0) * (float)k + (K1 - K0) * (float)l) * (1.0f / (float)c);
}

void SetGridCorner(Run &run, int k, int l, int c, const CVector &P) {
    CShortVertexMap &cv = run.verts[(size_t)(l + k * (c + 1))];
    cv.Stok = cv.Calc = P;
    cv.Map = MakeVector2((float)l / (float)c, (float)k / (float)c);
    cv.Done = 0;
    cv.Extra = 1;
    cv.Dist = 0.0f;
}

// Whether a grid of c cells fits in the work arrays.
bool GridFits(int c) {
    if (c <= 0) return false;
    const int64_t points = (int64_t)(c + 1) * (c + 1);
    return points <= WORK && 2 * (int64_t)c * c <= WORK;
}

// Casts the kept grid faces onto plane from L. mode2: set 0 from the
// receiver mapping of F, set 1 the grid coordinates, colour only with
// colour2; else set 0 the grid coordinates and colour 1. keepR >= 0: a face
// is kept only when each corner's cast point lies beyond it by more than
// -keepR.
void CastGrid(C3DAPI *api, Run &run, CObject3D *mesh, const CFace &F, const CVector &L, const CPlane &plane,
              bool mode2, bool colour2, float keepR) {
    CVertexBuffer *vb = run.vb;
    (void)api;
    CMatrix S;
    CVector4 L4;
    L4.Init(L);
    S.ShadowProjection(L4, plane);
    run.EmitCorners(
        [&](const CShortVertexMap &c, int v, CVector *X) {
            CVector4 p;
            p.Init(c.Calc);
            const CVector4 q = p * S;
            if (!(q.w != 0.0f)) return false;
            *X = MakeVector(q.x / q.w, q.y / q.w, q.z / q.w);
            if (!std::isfinite(X->x) || !std::isfinite(X->y) || !std::isfinite(X->z)) return false;
            run.beyond[(size_t)v] = (*X - L).Norme() - (c.Calc - L).Norme();
            return true;
        },
        [&](int k, const CVector &Q, const CShortVertexMap &c, int) {
            vb->SetVertex(k, Q);
            if (mode2) {
                vb->SetTexCoo(k, ReceiverMapping(mesh, F, Q));
                vb->SetTexCoo2(k, c.Map);
                if (colour2) vb->SetColor(k, 1, 1, 1, 1);
            } else {
                vb->SetTexCoo(k, c.Map);
                vb->SetColor(k, 1, 1, 1, 1);
            }
        });
    run.EmitTriangles([&](int v) { return keepR < 0.0f || run.beyond[(size_t)v] > -keepR; });
}

// The one closing range of a mode-0 call while "E" is clear: from the
// counts at the call's start to the final ones, whenever the buffer holds a
// triangle (empty when this call added none), so that each such call
// leaves exactly one range.
void CloseRange(C3DAPI *api, Run &run, int startTri, int startVertex) {
    if (run.tcount <= 0 || api->states.getState("E") != 0) return;
    run.rangeTri = startTri;
    run.rangeVertex = startVertex;
    run.AppendRange(api->stageTexture[0], 0, -1, 1, false, true);
    run.vb->drawByRanges = 1;
}

}  // namespace

void C3DAPI::LightProjectTextureMesh(int n, CVector centre, float halfU, float halfV, CCollisionMesh *receiver,
                                     int cells, int flags) {
    CVertexBuffer *vb = ProjectionTarget;
    if (!vb || !receiver || !receiver->Mesh || n < 0 || n >= RENDER_MAX_LIGHTS) return;
    receiver->Actualise(0);
    CObject3D *mesh = receiver->Mesh;
    const CVector L = lights[n].position;
    const TextureFrame fr(centre, L, halfU, halfV);
    const CVector D = fr.D, U = fr.U, V = fr.V, Un = fr.Un, Vn = fr.Vn;
    const float R = fr.R;
    Place(mesh);
    const bool frustum = (flags & 4) != 0, mode2 = (flags & 2) != 0, vertical = std::fabs(D.y) > 0.9f;
    CList<CFaceGROUP *> *groups;
    if (frustum) {
        CVector pts[5];
        pts[0] = L;
        if (vertical) {
            pts[1] = centre + (Vn - Un + D) * R;
            pts[2] = centre + (Un * -1.0f - Vn + D) * R;
            pts[3] = centre + (Un - Vn + D) * R;
            pts[4] = centre + (Un + Vn + D) * R;
        } else {
            pts[1] = centre + (D + Vn) * R;
            pts[2] = centre + (D - Vn) * R;
            pts[3] = centre + (Un * 2.0f - Vn + D) * R;
            pts[4] = centre + (Un * 2.0f + Vn + D) * R;
        }
        groups = receiver->Tree.FrustumGetGroupList(pts, receiver->Owner);
    } else {
        groups = receiver->Tree.GetGroupList();
    }
    const auto nodes = TextureNodes(groups);
    Run run(this, vb, (flags & 1) != 0);
    vb->initialised = 1;
    const int startTri = run.tcount, startVertex = run.vcount;
    // The rectangle's first corner and its two sides.
    CVector K0, K1, K3;
    if (!frustum || vertical) {
        K0 = centre - U - V;
        K1 = centre + U - V;
        K3 = centre - U + V;
    } else {
        K0 = centre - V;
        K1 = centre + U * 2.0f - V;
        K3 = centre + V;
    }
    const int c = cells;
    const bool fits = GridFits(c);
    for (const auto &node : nodes) {
        for (CFaceGROUP *g : node) {
            if (!fits) break;
            const int f0 = g->Faces->First->data;
            if (!FaceUsable(mesh, f0)) continue;
            const CFace &F = mesh->Faces[f0];
            const CVector N = F.NormCalc, A = mesh->Vertices[F.i0].Calc;
            if ((N | D) >= 0.0f) continue;
            if (((Centroid(mesh, F) - L) | N) >= 0.0f) continue;
            const CPlane plane = FacePlane(mesh, F);
            run.bsp.BuildGroupVolume(mesh, g, -1.0f, -1.0f, L);
            // Every grid point must lie before the plane seen from the light
            // (the plane more than 90 % of the way to the point).
            bool covered = true;
            for (int k = 0; k <= c && covered; k++)
                for (int l = 0; l <= c; l++) {
                    const CVector P = GridPoint(K0, K1, K3, k, l, c);
                    float t = 0.0f;
                    if (!RayPlane(N, N | A, L, P, &t) || !(t > 0.9f)) {
                        covered = false;
                        break;
                    }
                    SetGridCorner(run, k, l, c, P);
                }
            if (covered) {
                run.Attach((c + 1) * (c + 1), GridFaces(run, c));
                if (run.Keep(Run::WALK) > 0) CastGrid(this, run, mesh, F, L, plane, mode2, false, mode2 ? R : -1.0f);
            }
            run.EndCut();
        }
        if (mode2) run.AppendRange(node.front()->nT, stageTexture[0], -1, 0);
    }
    if (vb->ranges.Length > 0) vb->drawByRanges = 1;
    run.Finish(4);
    if (!mode2) CloseRange(this, run, startTri, startVertex);
}

void C3DAPI::LightProjectTexture(int n, CVector centre, float halfU, float halfV, CObject3D *receiver, int cells,
                                 int flags) {
    CVertexBuffer *vb = ProjectionTarget;
    if (!vb || !receiver || n < 0 || n >= RENDER_MAX_LIGHTS) return;
    Place(receiver);
    const CVector L = lights[n].position;
    const TextureFrame fr(centre, L, halfU, halfV);
    const bool mode2 = (flags & 2) != 0;
    Run run(this, vb, (flags & 1) != 0);
    vb->initialised = 1;
    const int startTri = run.tcount, startVertex = run.vcount;
    const CVector K0 = centre - fr.U - fr.V, K1 = centre + fr.U - fr.V, K3 = centre - fr.U + fr.V;
    const int c = cells;
    if (GridFits(c)) {
        for (int f = 0; f < receiver->nFaces; f++) {
            if (!FaceUsable(receiver, f)) continue;
            const CFace &F = receiver->Faces[f];
            if ((F.NormCalc | fr.D) >= 0.0f) continue;
            run.bsp.BuildVolumeFace(receiver, f, 0.0f, 0.0f, L);
            for (int k = 0; k <= c; k++)
                for (int l = 0; l <= c; l++) SetGridCorner(run, k, l, c, GridPoint(K0, K1, K3, k, l, c));
            run.Attach((c + 1) * (c + 1), GridFaces(run, c));
            if (run.Keep(Run::WALK) > 0) CastGrid(this, run, receiver, F, L, FacePlane(receiver, F), mode2, true, -1.0f);
            run.EndCut();
            if (mode2) run.AppendRange(F.nT, stageTexture[0], -1, 0, true);
        }
    }
    if (vb->ranges.Length > 0) vb->drawByRanges = 1;
    run.Finish(4);
    if (!mode2) CloseRange(this, run, startTri, startVertex);
}

void C3DAPI::LightProjectTexture(int n, CVector centre, float halfU, float halfV, CObject3D *receiver, int cells) {
    LightProjectTexture(n, centre, halfU, halfV, receiver, cells, 1);
}
