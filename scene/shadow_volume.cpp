// Immediate drawing of the renderer: the flat-coloured world quad of the
// grid (Quad_Flat) and the stencil shadow volume of one mesh for one light
// slot, made of the silhouette edges of its lit faces each extruded away
// from the light into a quad (no caps), drawn into the stencil buffer front
// faces then back faces (DrawShadowVolume), and the variant for a segment
// end point inside the volume (DrawShadowVolumeExotic).
#include "mesh/edge_tables.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "render/vertex_buffer.h"
#include "scene/light_projection_internal.h"

#include <cmath>

namespace {

// Edges a volume may hold (four vertices and six indices each).
const int SHADOW_VOLUME_MAX_EDGES = 10000;

}  // namespace

void C3DAPI::Quad_Flat(CVector a, CVector b, CVector c, CVector d, float r, float g, float bl) {
    CVertexBuffer *vb = QuadBuffer;
    if (!vb) return;
    vb->LockVertices();
    const CVector *p[4] = {&a, &b, &c, &d};
    for (int k = 0; k < 4; k++) {
        vb->SetColor(k, r, g, bl, 1.0f);
        vb->SetVertex(k, *p[k]);
    }
    vb->UnlockVertices();
    effect_hll_diffuse_nomap.setMatrixWorldViewProj("MODEL");
    // The current buffer and effect are put back afterwards.
    DrawAtOnce(vb, &effect_hll_diffuse_nomap, &internalPass);
}

void C3DAPI::DrawShadowVolume(int n, CObject3D *obj) {
    if (!hasStencil || !obj || n < 0 || n >= RENDER_MAX_LIGHTS) return;
    CMatrix W;
    W.Id();
    LoadWorldMatrix(W);
    lightproj::Place(obj, true);
    const CVector L = lights[n].position;
    for (int j = 0; j < obj->nFaces; j++) {
        CFace &F = obj->Faces[j];
        F.Scratch = 0.0f;
        if (!lightproj::FaceUsable(obj, j)) continue;
        // Lit: the light on the front side of the face or in its plane.
        if (((L - lightproj::Centroid(obj, F)) | F.NormCalc) >= 0.0f) F.Scratch = 1.0f;
    }
    CVertexBuffer *vb = ShadowVolumeBuffer;
    int room = SHADOW_VOLUME_MAX_EDGES;
    if (vb) {
        if (vb->vertexCapacity / 4 < room) room = vb->vertexCapacity / 4;
        if (vb->indexCapacity / 6 < room) room = vb->indexCapacity / 6;
    } else {
        room = 0;
    }
    EdgeList edges;
    edges.Init(SHADOW_VOLUME_MAX_EDGES);
    // Silhouette edges: an edge of a lit face whose neighbour across it is
    // not lit, in the lit face's order; an edge without a neighbour is not
    // one. The table stops at its room.
    for (int j = 0; j < obj->nFaces && edges.nList < room; j++) {
        const CFace &F = obj->Faces[j];
        if (F.Scratch == 0.0f) continue;
        const int ends[3][2] = {{F.i0, F.i1}, {F.i1, F.i2}, {F.i2, F.i0}};
        const int across[3] = {obj->Face_01(j), obj->Face_12(j), obj->Face_20(j)};
        for (int k = 0; k < 3 && edges.nList < room; k++) {
            const int o = across[k];
            if (o < 0 || o >= obj->nFaces || obj->Faces[o].Scratch != 0.0f) continue;
            edges.AddEdge(ends[k][0], ends[k][1]);
        }
    }
    if (states.getState("C") == STATE_ABSENT) states.add("C");
    if (vb) {
        vb->LockVertices();
        vb->LockIndices();
        for (int k = 0; k < edges.nList; k++) {
            const CVector A = obj->Vertices[edges.List[k].a].Calc, B = obj->Vertices[edges.List[k].b].Calc;
            const CVector A2 = A + (A - L) * 5.0f, B2 = B + (B - L) * 5.0f;
            const CVector q[4] = {A, B, B2, A2};
            for (int c = 0; c < 4; c++) {
                vb->SetVertex(4 * k + c, q[c]);
                vb->SetColor(4 * k + c, 1, 1, 1, 1);
            }
            vb->SetIndices(2 * k, 4 * k, 4 * k + 1, 4 * k + 2);
            vb->SetIndices(2 * k + 1, 4 * k, 4 * k + 2, 4 * k + 3);
        }
        vb->UnlockVertices();
        vb->nVertices = vb->nVerticesToDraw = 4 * edges.nList;
        vb->nIndices = vb->nIndicesToDraw = 6 * edges.nList;
        vb->UnlockIndices();
        vb->drawByRanges = 0;
    }
    if (vb && edges.nList > 0) {
        const int c = states.getState("C");
        SetParams(RS_TARGET, PASS_STENCIL);
        SetParams(RS_STENCIL, STENCIL_INCREMENT);
        SetParams(RS_CULL, CULL_FRONT_CCW);
        SetVertexBuffer(vb);
        DrawVertexBuffer();
        SetParams(RS_STENCIL, STENCIL_DECREMENT);
        SetParams(RS_CULL, CULL_FRONT_CW);
        DrawVertexBuffer();
        SetParams(RS_CULL, c != 0 ? CULL_FRONT_CW : CULL_FRONT_CCW);
    }
    edges.Free();
}

void C3DAPI::DrawShadowVolumeExotic(int n, CObject3D *obj, CMatrix m, CMatrix mn, CVector p, float len) {
    if (!obj || n < 0 || n >= RENDER_MAX_LIGHTS) return;
    const CVector L = lights[n].position;
    const float e = std::fabs(len);
    obj->Calculate(&m, &mn);
    CMatrix W;
    W.Id();
    LoadWorldMatrix(W);
    for (int j = 0; j < obj->nFaces; j++) {
        CFace &F = obj->Faces[j];
        F.Scratch = 0.0f;
        if (!lightproj::FaceUsable(obj, j)) continue;
        const CVector N = F.NormCalc;
        const CVector V[3] = {obj->Vertices[F.i0].Calc, obj->Vertices[F.i1].Calc, obj->Vertices[F.i2].Calc};
        bool behind = true;
        for (const CVector &v : V) behind = behind && ((v - L) | N) >= 0.0f;
        if (behind && obj->IntersectFaceApprox(L, p, &F)) F.Scratch = 1.0f;
    }
    // The edge quads of the faces whose mark is marked.
    auto quads = [&](float marked) {
        for (int j = 0; j < obj->nFaces; j++) {
            const CFace &F = obj->Faces[j];
            if (F.Scratch != marked || !lightproj::FaceUsable(obj, j)) continue;
            CVector toFace = lightproj::Centroid(obj, F) - L;
            toFace.Normalise();
            const float s = (F.NormCalc | toFace) > 0.0f ? 1.0f : 0.0f;
            const CVector V[3] = {obj->Vertices[F.i0].Calc, obj->Vertices[F.i1].Calc, obj->Vertices[F.i2].Calc};
            CVector far[3];
            for (int k = 0; k < 3; k++) {
                CVector d = V[k] - L;
                const float l = d.Norme();
                far[k] = l > 0.0f ? V[k] + d * (e * s / l) : V[k];
            }
            for (int k = 0; k < 3; k++) {
                const int k2 = (k + 1) % 3;
                Quad_Flat(V[k], V[k2], far[k2], far[k], 1, 1, 1);
            }
        }
    };
    auto volume = [&](float marked) {
        SetParams(RS_DEPTH, DEPTH_ON);
        SetParams(RS_DEPTH, DEPTH_WRITEOFF);
        SetParams(RS_TARGET, PASS_STENCIL);
        SetParams(RS_STENCIL, STENCIL_INCREMENT);
        SetParams(RS_CULL, CULL_FRONT_CCW);
        quads(marked);
        SetParams(RS_DEPTH, DEPTH_ON);
        SetParams(RS_DEPTH, DEPTH_WRITEOFF);
        SetParams(RS_TARGET, PASS_STENCIL);
        SetParams(RS_STENCIL, STENCIL_DECREMENT);
        SetParams(RS_CULL, CULL_FRONT_CW);
        quads(marked);
    };
    volume(1.0f);
    SetParams(RS_DEPTH, DEPTH_OFF);
    SetParams(RS_TARGET, PASS_STENCIL);
    SetParams(RS_STENCIL, STENCIL_MARKED);
    Quad(0, 0, (float)GetWidth(), (float)GetHeight(), 0, 0, 1, 1, 1, 1, 1);
    Flush();
    volume(0.0f);
}
