// Shadows of a caster mesh thrown from one renderer light slot, as
// geometry drawn over the receiver: onto an infinite plane (flat
// translucent black, or re-textured by a planar mapping and coloured with
// the ambient colour) and onto the faces of a second mesh (re-textured with
// the receiver's own coordinates). The caster's faces turned away from the
// light (tag 1) are the ones whose outline makes the shadow.
#include "scene/light_projection_internal.h"

#include <cmath>

using namespace lightproj;

namespace lightproj {

bool FaceAxes(const CObject3D *rec, const CFace &F, CVector *N1, CVector *N2, bool fast) {
    const CVector n = F.NormCalc;
    const CVector V0 = rec->Vertices[F.i0].Calc, V1 = rec->Vertices[F.i1].Calc, V2 = rec->Vertices[F.i2].Calc;
    CVector a = (V1 - V0) ^ n, b = (V2 - V0) ^ n;
    auto unit = [&](CVector &v) {
        const float d2 = v | v;
        if (!(d2 > 0.0f) || !std::isfinite(d2)) return false;
        float r = 1.0f / std::sqrt(d2);
        if (fast) r = r * -0.5f * (d2 * r * r - 3.0f);
        v = v * r;
        return true;
    };
    if (!unit(a) || !unit(b)) return false;
    // The axes must cross the face's edges, or the coordinates are undefined.
    if ((b | (V0 - V1)) == 0.0f || (a | (V0 - V2)) == 0.0f) return false;
    *N1 = a;
    *N2 = b;
    return true;
}

CVector2 FaceCoordinates(const CObject3D *rec, const CFace &F, const CVector &N1, const CVector &N2,
                         const CVector &X) {
    const CVector V0 = rec->Vertices[F.i0].Calc, V1 = rec->Vertices[F.i1].Calc, V2 = rec->Vertices[F.i2].Calc;
    const float b = (N2 | (V0 - X)) / (N2 | (V0 - V1));
    const float c = (N1 | (V0 - X)) / (N1 | (V0 - V2));
    const CVector2 uv0 = rec->Vertices[F.i0].Map, uv1 = rec->Vertices[F.i1].Map, uv2 = rec->Vertices[F.i2].Map;
    return MakeVector2(uv0.x + b * (uv1.x - uv0.x) + c * (uv2.x - uv0.x),
                       uv0.y + b * (uv1.y - uv0.y) + c * (uv2.y - uv0.y));
}

void ShadowRun::TagCaster() {
    for (int j = 0; j < caster->nFaces; j++) {
        CFace &F = caster->Faces[j];
        F.Tag = 0;
        if (FaceUsable(caster, j) && ((Centroid(caster, F) - L) | F.NormCalc) >= 0.0f) F.Tag = 1;
    }
}

void ShadowRun::CopyCaster() {
    nv = caster->nVertices < WORK ? caster->nVertices : WORK;
    for (int v = 0; v < nv; v++) {
        CShortVertexMap &c = verts[(size_t)v];
        c.Stok = caster->Vertices[v].Stok;
        c.Calc = caster->Vertices[v].Calc;
        c.Map = caster->Vertices[v].Map;
        c.Done = 0;
        c.Extra = 0;
        c.Dist = 0.0f;
    }
}

int ShadowRun::ReceiverFace(CObject3D *rec, int f, float offset, float widen) {
    if (!FaceUsable(rec, f)) return 0;
    const CFace &F = rec->Faces[f];
    const CVector n = F.NormCalc;
    const CVector V0 = rec->Vertices[F.i0].Calc;
    const float d = n | V0;
    if (((Centroid(rec, F) - L) | n) >= 0.0f) return 0;
    // Some caster corner must lie between the light and the face's plane.
    bool before = false;
    for (int v = 0; v < caster->nVertices && !before; v++) {
        float t;
        if (RayPlane(n, d, L, caster->Vertices[v].Calc, &t) && t > 1.0f) before = true;
    }
    if (!before) return 0;
    CVector N1, N2;
    if (!FaceAxes(rec, F, &N1, &N2)) return 0;  // a degenerate face receives nothing
    bsp.BuildVolumeFace(rec, f, -1.0f, -1.0f, L);
    int nf = 0;
    for (int j = 0; j < caster->nFaces && nf < WORK; j++) {
        const CFace &cf = caster->Faces[j];
        if (cf.Tag != 1 || cf.i0 < 0 || cf.i1 < 0 || cf.i2 < 0 || cf.i0 >= nv || cf.i1 >= nv || cf.i2 >= nv)
            continue;
        CShortFaceMap &m = faces[(size_t)nf++];
        memset(&m, 0, sizeof m);
        m.i0 = cf.i0;
        m.i1 = cf.i1;
        m.i2 = cf.i2;
        m.nT = cf.nT;
    }
    int made = 0;
    if (nf > 0) {
        Attach(nv, nf);
        if (Keep(PLANES) > 0) {
            // The cast points of the marked records, and with widen the
            // centroid they are pushed out from.
            const int count = bsp.nVerticesMap;
            std::vector<CVector> X((size_t)count);
            std::vector<uint8_t> ok((size_t)count, 0);
            CVector sum = MakeVector(0, 0, 0);
            int m = 0;
            for (int v = 0; v < count; v++) {
                if (!mark[(size_t)v]) continue;
                const CVector P = bsp.VerticesMap[v].Calc;
                float t;
                if (!RayPlane(n, d, L, P, &t)) continue;
                X[(size_t)v] = L + (P - L) * t;
                ok[(size_t)v] = 1;
                sum = sum + X[(size_t)v];
                m++;
            }
            if (widen > 0.0f && m > 0) {
                const CVector G0 = sum * (1.0f / (float)m);
                CVector F1, F2;
                F1.Base(n, 0);
                F2.Base(n, 1);
                for (int v = 0; v < count; v++) {
                    if (!ok[(size_t)v]) continue;
                    float a = F1 | (X[(size_t)v] - G0), b = F2 | (X[(size_t)v] - G0);
                    a = a < 0.0f ? a - widen : a + widen;
                    b = b < 0.0f ? b - widen : b + widen;
                    X[(size_t)v] = G0 + F1 * a + F2 * b;
                }
            }
            const float *amb = api->ambient;
            EmitCorners(
                [&](const CShortVertexMap &, int v, CVector *out) {
                    if (!ok[(size_t)v]) return false;
                    *out = X[(size_t)v];
                    return true;
                },
                [&](int k, const CVector &P, const CShortVertexMap &, int) {
                    vb->SetVertex(k, P + n * offset);
                    vb->SetTexCoo(k, FaceCoordinates(rec, F, N1, N2, P));
                    vb->SetColor(k, amb[0], amb[1], amb[2], 1.0f);
                });
            made = EmitTriangles([](int) { return true; });
        }
    }
    EndCut();
    return made;
}

}  // namespace lightproj

namespace {

// Caster placement and tags of the plane members, then the ray from the
// light through every corner to the plane: a corner that meets it takes
// flag word 0 and the meeting point as its world position, the others flag
// word 1 (a parameter that is not finite is a miss).
void CastOntoPlane(CObject3D *caster, const CVector &L, float a, float b, float c, float d) {
    CMatrix M, R;
    Placement(caster, false, &M, &R);
    caster->Calculate(&M, &R);
    for (int j = 0; j < caster->nFaces; j++) {
        CFace &F = caster->Faces[j];
        F.Tag = 0;
        if (!FaceUsable(caster, j)) continue;
        const CVector C = ((caster->Vertices[F.i0].Stok + caster->Vertices[F.i1].Stok + caster->Vertices[F.i2].Stok) *
                           0.33333334f) *
                          M;
        const CVector nn = F.Norm * R;
        if (((C - L) | nn) >= 0.0f) F.Tag = 1;
    }
    const float s = a * L.x + b * L.y + c * L.z;
    for (int v = 0; v < caster->nVertices; v++) {
        CVertex &V = caster->Vertices[v];
        const CVector P = V.Stok * M;
        const float t = (s + d) / (s - (a * P.x + b * P.y + c * P.z));
        if (std::isfinite(t) && t >= 0.0f) {
            V.Sel = 0;
            V.Calc = L + (P - L) * t;
        } else {
            V.Sel = 1;
        }
    }
}

// The triangles of the plane members: caster faces of tag 1 whose three
// corners met the plane and fit in the buffer, wound (i0, i2, i1).
int PlaneTriangles(CObject3D *caster, CVertexBuffer *vb, int vertices) {
    int t = 0;
    const int maxTri = vb->indexCapacity / 3;
    for (int j = 0; j < caster->nFaces && t < maxTri; j++) {
        const CFace &F = caster->Faces[j];
        if (F.Tag != 1 || !FaceUsable(caster, j)) continue;
        if (F.i0 >= vertices || F.i1 >= vertices || F.i2 >= vertices) continue;
        if (caster->Vertices[F.i0].Sel || caster->Vertices[F.i1].Sel || caster->Vertices[F.i2].Sel) continue;
        vb->SetIndices(t++, F.i0, F.i2, F.i1);
    }
    return t;
}

// The plane members write positions already in world space: they draw, and
// leave the renderer, with the identity world matrix.
void LoadIdentityWorld(C3DAPI *api) {
    CMatrix W;
    W.Id();
    api->LoadWorldMatrix(W);
}

void StoreCounts(CVertexBuffer *vb, int vertices, int triangles) {
    vb->nVertices = vb->vertexCapacity;
    vb->UnlockVertices();
    vb->nVertices = vb->nVerticesToDraw = vertices;
    vb->nIndices = vb->nIndicesToDraw = 3 * triangles;
    vb->UnlockIndices();
}

}  // namespace

void C3DAPI::LightShadowsPlaneFlat(int n, CObject3D *caster, float a, float b, float c, float d) {
    CVertexBuffer *vb = ShadowFlatBuffer;
    if (!vb || !caster || n < 0 || n >= RENDER_MAX_LIGHTS) return;
    const CVector L = lights[n].position;
    CastOntoPlane(caster, L, a, b, c, d);
    LoadIdentityWorld(this);
    SetParams(RS_STAGE0, STAGE_OFF);
    SetParams(RS_BLEND, BLEND_ON);
    SetParams(RS_LIGHTING, LIGHTING_OFF);
    const int nv = caster->nVertices < vb->vertexCapacity ? caster->nVertices : vb->vertexCapacity;
    vb->LockVertices();
    vb->LockIndices();
    for (int v = 0; v < nv; v++) {
        const CVector &P = caster->Vertices[v].Calc;
        vb->SetColor(v, 0, 0, 0, 0.6f);
        vb->SetVertex(v, P.x, -P.y, P.z);
    }
    const int t = PlaneTriangles(caster, vb, nv);
    StoreCounts(vb, nv, t);
    SetVertexBuffer(vb);
    DrawVertexBuffer();
    SetParams(RS_BLEND, BLEND_OFF);
}

void C3DAPI::LightShadowsPlaneMapping(int n, CObject3D *caster, float a, float b, float c, float d, CVector O,
                                      CVector A, CVector B, float su, float sv) {
    CVertexBuffer *vb = ProjectionTarget;
    if (!vb || !caster || n < 0 || n >= RENDER_MAX_LIGHTS) return;
    CVector U = A - O, V = B - O;
    const float lu = U.Norme(), lv = V.Norme();
    U.Normalise();
    V.Normalise();
    // A side of zero length maps everything to 0 along it.
    const float ku = lu > 0.0f ? su / lu : 0.0f, kv = lv > 0.0f ? sv / lv : 0.0f;
    const CVector L = lights[n].position;
    CastOntoPlane(caster, L, a, b, c, d);
    LoadIdentityWorld(this);
    SetParams(RS_BLEND, BLEND_OFF);
    SetParams(RS_LIGHTING, LIGHTING_OFF);
    const int nv = caster->nVertices < vb->vertexCapacity ? caster->nVertices : vb->vertexCapacity;
    vb->LockVertices();
    vb->LockIndices();
    for (int v = 0; v < nv; v++) {
        const CVector &P = caster->Vertices[v].Calc;
        vb->SetVertex(v, P.x, -P.y, P.z);
        vb->SetTexCoo(v, ((P - O) | U) * ku, ((P - O) | V) * kv);
        vb->SetColor(v, ambient[0], ambient[1], ambient[2], 1.0f);
    }
    const int t = PlaneTriangles(caster, vb, nv);
    StoreCounts(vb, nv, t);
    if (states.getState("E") != 0) {
        SetVertexBuffer(vb);
        DrawVertexBuffer();
    }
}

namespace {

// The object members: receiver placed by its body or angles, caster by its
// body, its own matrix or its angles; tags, records and render states.
void ShadowObjectsSetUp(C3DAPI *api, ShadowRun &run, CObject3D *receiver) {
    Place(receiver, false);
    Place(run.caster, true);
    run.TagCaster();
    run.CopyCaster();
    api->SetParams(RS_BLEND, BLEND_OFF);
    api->SetParams(RS_LIGHTING, LIGHTING_OFF);
}

}  // namespace

void C3DAPI::LightShadowsObjectMapping(int n, CObject3D *caster, CObject3D *receiver) {
    CVertexBuffer *vb = ProjectionTarget;
    if (!vb || !caster || !receiver || n < 0 || n >= RENDER_MAX_LIGHTS) return;
    ShadowRun run(this, vb, true, caster, lights[n].position);
    vb->drawByRanges = 0;
    ShadowObjectsSetUp(this, run, receiver);
    for (int f = 0; f < receiver->nFaces; f++) run.ReceiverFace(receiver, f, 0.2f * SMALLF2, 0.0f);
    run.Finish(0);
    if (run.tcount > 0 && states.getState("E") != 0) {
        SetVertexBuffer(vb);
        DrawVertexBuffer();
    }
}

void C3DAPI::LightShadowsObjectMapping_nT(int n, CObject3D *caster, CObject3D *receiver) {
    CVertexBuffer *vb = ProjectionTarget;
    if (!vb || !caster || !receiver || n < 0 || n >= RENDER_MAX_LIGHTS) return;
    ShadowRun run(this, vb, true, caster, lights[n].position);
    vb->drawByRanges = 0;
    ShadowObjectsSetUp(this, run, receiver);
    // The receiver's faces by texture number, numbers in order of first
    // appearance.
    std::vector<int16_t> numbers;
    std::vector<std::vector<int>> groups;
    for (int f = 0; f < receiver->nFaces; f++) {
        const int16_t t = receiver->Faces[f].nT;
        size_t k = 0;
        while (k < numbers.size() && numbers[k] != t) k++;
        if (k == numbers.size()) {
            numbers.push_back(t);
            groups.emplace_back();
        }
        groups[k].push_back(f);
    }
    for (size_t k = 0; k < groups.size(); k++) {
        for (int f : groups[k]) run.ReceiverFace(receiver, f, 0.0f, 0.0f);
        run.AppendRange(numbers[k], 0, 0, 0, true);
    }
    vb->drawByRanges = 1;
    run.Finish(0);
    if (run.tcount > 0 && states.getState("E") != 0) {
        SetVertexBuffer(vb);
        DrawVertexBuffer();
    }
}
