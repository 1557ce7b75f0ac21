// Light projections of a projector mesh: what a point light shows through
// the projector's faces is cast onto the receiver and appended to the
// renderer's ProjectionTarget buffer. LightProjectMesh works on the
// coplanar face groups of a collision mesh (the projected light maps of the
// emitting world objects), one draw range per texture node;
// LightProjectObject on every face of a plain mesh, with no range. For each
// receiving group or face that faces the light, the projector's faces are
// cut to the light's pyramid through it (a solid tree) and what lies inside
// is cast onto its plane from the light.
#include "scene/light_projection_internal.h"

using namespace lightproj;

void C3DAPI::LightProjectMesh(int n, CObject3D *projector, CCollisionMesh *receiver, int flags) {
    CVertexBuffer *vb = ProjectionTarget;
    if (!vb || !projector || !receiver || !receiver->Mesh || n < 0 || n >= RENDER_MAX_LIGHTS) return;
    const CVector P = projector->Coo;
    receiver->Actualise(0);
    CObject3D *mesh = receiver->Mesh;
    Place(mesh);
    Place(projector);
    const CVector L = lights[n].position;
    CVector D = P - L;
    D.Normalise();
    const auto nodes = TextureNodes(receiver->Tree.GetGroupList());
    const bool mode2 = (flags & 2) != 0;
    Run run(this, vb, (flags & 1) != 0);
    vb->initialised = 1;
    // The projector's corners that fit in the work arrays, and its faces
    // whose corners all do.
    const int nv = projector->nVertices < WORK ? projector->nVertices : WORK;
    for (const auto &node : nodes) {
        for (CFaceGROUP *g : node) {
            const int f0 = g->Faces->First->data;
            if (!FaceUsable(mesh, f0)) continue;
            const CFace &F = mesh->Faces[f0];
            if ((F.NormCalc | D) >= -0.1f) continue;
            const CPlane plane = FacePlane(mesh, F);
            run.bsp.BuildGroupVolume(mesh, g, -1.0f, -1.0f, L);
            run.AttachProjector(projector, nv);
            if (run.Keep(Run::WALK) > 0) {
                CMatrix S;
                CVector4 L4;
                L4.Init(L);
                S.ShadowProjection(L4, plane);
                run.EmitCorners(
                    [&](const CShortVertexMap &c, int, CVector *X) {
                        CVector4 p;
                        p.Init(c.Calc);
                        const CVector4 q = p * S;
                        if (!(q.w != 0.0f)) return false;
                        *X = MakeVector(q.x / q.w, q.y / q.w, q.z / q.w);
                        return std::isfinite(X->x) && std::isfinite(X->y) && std::isfinite(X->z);
                    },
                    [&](int k, const CVector &Q, const CShortVertexMap &c, int) {
                        vb->SetVertex(k, Q);
                        vb->SetColor(k, 1, 1, 1, 1);
                        if (mode2) {
                            vb->SetTexCoo(k, ReceiverMapping(mesh, F, Q));
                            vb->SetTexCoo2(k, c.Map);
                        } else {
                            vb->SetTexCoo(k, c.Map);
                        }
                    });
                run.EmitTriangles([](int) { return true; });
            }
            run.EndCut();
        }
        const int tex = mode2 ? node.front()->nT : stageTexture[0];
        run.AppendRange(tex, stageTexture[0], -1, 0);
    }
    if (vb->ranges.Length > 0) vb->drawByRanges = 1;
    run.Finish(4);
}

void C3DAPI::LightProjectObject(int n, CObject3D *projector, CObject3D *receiver) {
    CVertexBuffer *vb = ProjectionTarget;
    if (!vb || !projector || !receiver || n < 0 || n >= RENDER_MAX_LIGHTS) return;
    Run run(this, vb, true);
    vb->initialised = 1;
    Place(receiver);
    Place(projector);
    const CVector L = lights[n].position;
    CVector4 L4;
    L4.Init(L);
    const int nv = projector->nVertices < WORK ? projector->nVertices : WORK;
    for (int f = 0; f < receiver->nFaces; f++) {
        if (!FaceUsable(receiver, f)) continue;
        const CFace &F = receiver->Faces[f];
        const CVector N = F.NormCalc;
        if (((Centroid(receiver, F) - L) | N) >= 0.0f) continue;
        // Some projector corner must lie between the light and the plane.
        const float d = N | receiver->Vertices[F.i0].Calc;
        bool before = false;
        for (int v = 0; v < projector->nVertices && !before; v++) {
            float t;
            if (RayPlane(N, d, L, projector->Vertices[v].Calc, &t) && t > 1.0f) before = true;
        }
        if (!before) continue;
        const CPlane plane = FacePlane(receiver, F);
        CMatrix S;
        S.ShadowProjection(L4, plane);
        run.bsp.BuildVolumeFace(receiver, f, 0.0f, 0.0f, L);
        run.AttachProjector(projector, nv);
        if (run.Keep(Run::PLANES_MAP) > 0) {
            run.EmitCorners(
                [&](const CShortVertexMap &c, int, CVector *X) {
                    CVector4 p;
                    p.Init(c.Calc);
                    const CVector4 q = p * S;
                    if (!(q.w != 0.0f)) return false;
                    *X = MakeVector(q.x / q.w, q.y / q.w, q.z / q.w);
                    return std::isfinite(X->x) && std::isfinite(X->y) && std::isfinite(X->z);
                },
                [&](int k, const CVector &Q, const CShortVertexMap &c, int) {
                    vb->SetVertex(k, Q);
                    vb->SetColor(k, 1, 1, 1, 1);
                    vb->SetTexCoo(k, c.Map);
                });
            run.EmitTriangles([](int) { return true; });
        }
        run.EndCut();
    }
    run.Finish(2);
}
