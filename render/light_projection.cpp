// Light projections onto the face groups of a collision mesh: the projected
// light maps of the emitting world objects (a projector mesh) and the plant
// shadows (a textured rectangle). For each receiving group that faces the
// light, the cast geometry is cut to the light's pyramid through the group
// (a solid tree) and what lies inside is cast onto the group's plane from
// the light, then appended to the renderer's ProjectionTarget buffer with
// one draw range per texture node.
#include "mesh/collision_mesh.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "spatial/bsp_ortho.h"
#include "spatial/bsp_volumic.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Compact faces and vertices of one receiving group's cut geometry.
const int LIGHTPROJ_WORK = 20000;

// World placement of a mesh: its rigid body's matrices when the body places
// it, else its Euler rotation and position.
void ProjectionPlace(CObject3D *o) {
    CMatrix M, R;
    if (o->State & 256) {
        M = o->Physic.ActualMatrix();
        R = o->Physic.ActualOrientationMatrix();
    } else {
        R.Id();
        R.RotationDegre(o->Rot.x, o->Rot.y, o->Rot.z);
        M = R;
        M.Translation(o->Coo.x, o->Coo.y, o->Coo.z);
    }
    o->Calculate(&M, &R);
}

// The texture nodes: groups by texture number, numbers in the order they
// first occur, groups in list order within a node.
std::vector<std::vector<CFaceGROUP *>> TextureNodes(CList<CFaceGROUP *> *groups) {
    std::vector<std::vector<CFaceGROUP *>> nodes;
    std::vector<int> numbers;
    if (!groups) return nodes;
    for (CElement<CFaceGROUP *> *e = groups->First; e; e = e->next) {
        CFaceGROUP *g = e->data;
        if (!g || !g->Faces || !g->Faces->First) continue;
        size_t k = 0;
        while (k < numbers.size() && numbers[k] != g->nT) k++;
        if (k == numbers.size()) {
            numbers.push_back(g->nT);
            nodes.emplace_back();
        }
        nodes[k].push_back(g);
    }
    return nodes;
}

// Texture coordinates at Q in the mapping of receiving face F (the whole
// plane takes F's mapping).
CVector2 ReceiverMapping(CObject3D *mesh, const CFace &F, const CVector &Q) {
    const CVector A = mesh->Vertices[F.i0].Calc, B = mesh->Vertices[F.i1].Calc, C = mesh->Vertices[F.i2].Calc;
    const CVector2 a = F.MapCorner[0], b = F.MapCorner[1], c = F.MapCorner[2];
    const CVector N = F.NormCalc;
    CVector E1 = (B - A) ^ N, E2 = (C - A) ^ N;
    E1.Normalise();
    E2.Normalise();
    const float ds = (E2 | A) - (E2 | B), dt = (E1 | A) - (E1 | C);
    const float s = ds != 0.0f ? ((E2 | A) - (E2 | Q)) / ds : 0.0f;
    const float t = dt != 0.0f ? ((E1 | A) - (E1 | Q)) / dt : 0.0f;
    return MakeVector2(a.x + s * (b.x - a.x) + t * (c.x - a.x), a.y + s * (b.y - a.y) + t * (c.y - a.y));
}

// One call's work: the target buffer's write position, the compact arrays
// and the solid tree that cuts them.
struct ProjectionRun {
    C3DAPIBASE *api;
    CVertexBuffer *vb;
    int vcount = 0, tcount = 0;
    int rangeTri = 0, rangeVertex = 0;
    std::vector<CShortFaceMap> faces;
    std::vector<CShortVertexMap> verts;
    CBSPVolumic bsp;

    ProjectionRun(C3DAPIBASE *a, CVertexBuffer *b, int flags) : api(a), vb(b) {
        faces.resize(LIGHTPROJ_WORK);
        verts.resize(LIGHTPROJ_WORK);
        if (flags & 1) {
            vb->ranges.Free();
            vcount = tcount = 0;
        } else {
            vcount = vb->nVertices;
            tcount = vb->nIndices / 3;
        }
        if (vcount < 0) vcount = 0;
        if (vcount > vb->vertexCapacity) vcount = vb->vertexCapacity;
        if (tcount < 0) tcount = 0;
        if (tcount > vb->indexCapacity / 3) tcount = vb->indexCapacity / 3;
        rangeTri = tcount;
        rangeVertex = vcount;
        vb->LockVertices();
        vb->LockIndices();
    }
    ~ProjectionRun() {
        bsp.Free();
        bsp.FreeWorkArrays();
    }

    // Hands the compact arrays to the tree (nv vertices, nf faces).
    void Attach(int nv, int nf) {
        for (int i = 0; i < nf; i++) {
            CShortFaceMap &f = faces[i];
            f.p0 = &verts[f.i0];
            f.p1 = &verts[f.i1];
            f.p2 = &verts[f.i2];
            f.Mask = 0;
            f.Cut = 0;
        }
        bsp.FreeWorkArrays();
        bsp.FacesMap = faces.data();
        bsp.VerticesMap = verts.data();
        bsp.nFacesMap = nf;
        bsp.nVerticesMap = nv;
        bsp.MaxFacesMap = LIGHTPROJ_WORK;
        bsp.MaxVerticesMap = LIGHTPROJ_WORK;
    }

    // Cuts the attached geometry along the group's pyramid and casts the
    // inside onto the plane (N, d) from L. keepVertex(v) may refuse a
    // vertex's faces (mode-2 distance test of the rectangle form).
    template <class Emit, class Keep>
    void CastGroup(CObject3D *mesh, CFaceGROUP *g, const CVector &L, const CPlane &plane, Emit emit, Keep keep) {
        bsp.BuildGroupVolume(mesh, g, -1.0f, -1.0f, L);
        if (!bsp.Root) return;
        bsp.InOut(0, 0, bsp.Root, -1.0f);
        const int nf = bsp.nFacesMap, nv = bsp.nVerticesMap;
        CShortFaceMap *F = bsp.FacesMap;
        CShortVertexMap *V = bsp.VerticesMap;
        std::vector<uint8_t> mark((size_t)(nv > 0 ? nv : 0), 0);
        std::vector<int> remap((size_t)(nv > 0 ? nv : 0), -1);
        bool any = false;
        for (int i = 0; i < nf; i++) {
            if (F[i].Mask != -1) {
                F[i].Mask = 0;
                continue;
            }
            F[i].Mask = 1;
            any = true;
            for (int c : {F[i].i0, F[i].i1, F[i].i2})
                if (c >= 0 && c < nv) mark[(size_t)c] = 1;
        }
        if (any) {
            CMatrix S;
            CVector4 L4;
            L4.Init(L);
            S.ShadowProjection(L4, plane);
            std::vector<float> beyond((size_t)(nv > 0 ? nv : 0), 0.0f);
            for (int v = 0; v < nv; v++) {
                if (!mark[(size_t)v] || vcount >= vb->vertexCapacity) continue;
                CVector4 p;
                p.Init(V[v].Calc);
                const CVector4 q = p * S;
                if (!(q.w != 0.0f)) continue;
                const CVector Q = MakeVector(q.x / q.w, q.y / q.w, q.z / q.w);
                beyond[(size_t)v] = (Q - L).Norme() - (V[v].Calc - L).Norme();
                emit(vcount, Q, V[v].Map);
                remap[(size_t)v] = vcount++;
            }
            const int maxTri = vb->indexCapacity / 3;
            for (int i = 0; i < nf && tcount < maxTri; i++) {
                if (F[i].Mask != 1) continue;
                const int a = F[i].i0, b = F[i].i1, c = F[i].i2;
                if (a < 0 || b < 0 || c < 0 || a >= nv || b >= nv || c >= nv) continue;
                const int ra = remap[(size_t)a], rb = remap[(size_t)b], rc = remap[(size_t)c];
                // A face whose vertex did not fit in the buffer is dropped.
                if (ra < 0 || rb < 0 || rc < 0) continue;
                if (!keep(beyond[(size_t)a]) || !keep(beyond[(size_t)b]) || !keep(beyond[(size_t)c])) continue;
                vb->SetIndices(tcount++, ra, rc, rb);
            }
        }
        bsp.Free();
        // The tree may have moved the faces into arrays of its own: the next
        // group starts from the caller's arrays again.
    }

    void AppendRange(int texture, int texture2, int sixth) {
        if (tcount <= rangeTri) return;
        CIndicesSE r;
        r.first = 3 * rangeTri;
        r.end = 3 * tcount;
        r.minVertex = rangeVertex;
        r.maxVertex = vcount;
        r.texture = (int16_t)texture;
        r.texture2 = (int16_t)texture2;
        r.lightmap = -1;
        r.lightmap2 = 0;
        r.spare = 0;
        r.subPass = (int16_t)sixth;
        r.tag = 0;
        vb->ranges.Add(r);
        vb->drawByRanges = 1;
        rangeTri = tcount;
        rangeVertex = vcount;
    }

    // Uploads what was written and stores the counts; draws at once while
    // the named state "E" is set.
    void Finish() {
        CMatrix W;
        W.Id();
        api->LoadWorldMatrix(W);
        // The streams lie in the buffer object at offsets scaled by the room
        // made at Init: upload the whole room, then keep the count written.
        vb->nVertices = vb->vertexCapacity;
        vb->UnlockVertices();
        vb->nVertices = vb->nVerticesToDraw = vcount;
        vb->nIndices = vb->nIndicesToDraw = 3 * tcount;
        vb->UnlockIndices();
        if (tcount > 0 && api->states.getState("E") != 0) {
            api->SetVertexBuffer(vb);
            api->SetParams(11, 4);
            api->DrawVertexBuffer();
            api->SetParams(11, 0);
        }
    }
};

CPlane GroupPlane(CObject3D *mesh, const CFace &F) {
    const CVector N = F.NormCalc;
    CPlane p;
    p.a = N.x;
    p.b = N.y;
    p.c = N.z;
    p.d = -(N | mesh->Vertices[F.i0].Calc);
    return p;
}

bool FaceUsable(CObject3D *mesh, int f) {
    if (f < 0 || f >= mesh->nFaces) return false;
    const CFace &F = mesh->Faces[f];
    return F.i0 >= 0 && F.i1 >= 0 && F.i2 >= 0 && F.i0 < mesh->nVertices && F.i1 < mesh->nVertices &&
           F.i2 < mesh->nVertices;
}

}  // namespace

void C3DAPI::LightProjectMesh(int n, CObject3D *projector, CCollisionMesh *receiver, int flags) {
    CVertexBuffer *vb = ProjectionTarget;
    if (!vb || !projector || !receiver || !receiver->Mesh || n < 0 || n >= RENDER_MAX_LIGHTS) return;
    const CVector P = projector->Coo;
    receiver->Actualise(0);
    CObject3D *mesh = receiver->Mesh;
    ProjectionPlace(mesh);
    ProjectionPlace(projector);
    const CVector L = lights[n].position;
    CVector D = P - L;
    D.Normalise();
    const auto nodes = TextureNodes(receiver->Tree.GetGroupList());
    const bool mode2 = (flags & 2) != 0;
    ProjectionRun run(this, vb, flags);
    vb->initialised = 1;
    for (const auto &node : nodes) {
        for (CFaceGROUP *g : node) {
            const int f0 = g->Faces->First->data;
            if (!FaceUsable(mesh, f0)) continue;
            const CFace &F = mesh->Faces[f0];
            if ((F.NormCalc | D) >= -0.1f) continue;
            const CPlane plane = GroupPlane(mesh, F);
            // The projector's world vertices and faces, as far as they fit.
            const int nv = projector->nVertices < LIGHTPROJ_WORK ? projector->nVertices : LIGHTPROJ_WORK;
            for (int v = 0; v < nv; v++) {
                CShortVertexMap &c = run.verts[v];
                c.Stok = c.Calc = projector->Vertices[v].Calc;
                c.Map = projector->Vertices[v].Map;
                c.Done = 0;
                c.Extra = 1;
                c.Dist = 0.0f;
            }
            int nf = 0;
            for (int i = 0; i < projector->nFaces && nf < LIGHTPROJ_WORK; i++) {
                const CFace &pf = projector->Faces[i];
                if (pf.i0 < 0 || pf.i1 < 0 || pf.i2 < 0 || pf.i0 >= nv || pf.i1 >= nv || pf.i2 >= nv) continue;
                CShortFaceMap &c = run.faces[nf++];
                memset(&c, 0, sizeof c);
                c.i0 = pf.i0;
                c.i1 = pf.i1;
                c.i2 = pf.i2;
                c.nT = pf.nT;
            }
            run.Attach(nv, nf);
            run.CastGroup(
                mesh, g, L, plane,
                [&](int k, const CVector &Q, const CVector2 &map) {
                    vb->SetVertex(k, Q);
                    vb->SetColor(k, 1, 1, 1, 1);
                    if (mode2) {
                        vb->SetTexCoo(k, ReceiverMapping(mesh, F, Q));
                        vb->SetTexCoo2(k, map);
                    } else {
                        vb->SetTexCoo(k, map);
                    }
                },
                [](float) { return true; });
        }
        const int tex = mode2 ? node.front()->nT : stageTexture[0];
        run.AppendRange(tex, stageTexture[0], 0);
    }
    run.Finish();
}

void C3DAPI::LightProjectTextureMesh(int n, CVector centre, float halfU, float halfV, CCollisionMesh *receiver,
                                     int cells, int flags) {
    CVertexBuffer *vb = ProjectionTarget;
    if (!vb || !receiver || !receiver->Mesh || n < 0 || n >= RENDER_MAX_LIGHTS) return;
    receiver->Actualise(0);
    CObject3D *mesh = receiver->Mesh;
    const CVector L = lights[n].position;
    CVector D = centre - L;
    D.Normalise();
    CVector u0, v0;
    u0.Base(D, 0);
    v0.Base(D, 1);
    const CVector U = u0 * halfU, V = v0 * halfV;
    const float R = std::sqrt(halfU * halfU + halfV * halfV);
    CVector Un = U, Vn = V;
    Un.Normalise();
    Vn.Normalise();
    ProjectionPlace(mesh);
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
    ProjectionRun run(this, vb, flags);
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
    const int64_t points = c > 0 ? (int64_t)(c + 1) * (c + 1) : 0;
    const bool cellsFit = c > 0 && points <= LIGHTPROJ_WORK && 2 * (int64_t)c * c <= LIGHTPROJ_WORK;
    for (const auto &node : nodes) {
        for (CFaceGROUP *g : node) {
            if (!cellsFit) break;
            const int f0 = g->Faces->First->data;
            if (!FaceUsable(mesh, f0)) continue;
            const CFace &F = mesh->Faces[f0];
            const CVector N = F.NormCalc, A = mesh->Vertices[F.i0].Calc;
            if ((N | D) >= 0.0f) continue;
            const CVector centroid =
                (mesh->Vertices[F.i0].Calc + mesh->Vertices[F.i1].Calc + mesh->Vertices[F.i2].Calc) * (1.0f / 3.0f);
            if (((centroid - L) | N) >= 0.0f) continue;
            const CPlane plane = GroupPlane(mesh, F);
            // The grid, every point of which must lie before the plane seen
            // from the light (the plane at least 90 % of the way).
            bool covered = true;
            for (int k = 0; k <= c && covered; k++)
                for (int l = 0; l <= c; l++) {
                    const CVector P = K0 + ((K3 - K0) * (float)k + (K1 - K0) * (float)l) * (1.0f / (float)c);
                    const float den = (N | P) - (N | L);
                    const float t = den != 0.0f ? ((N | A) - (N | L)) / den : 0.0f;
                    if (!(t > 0.9f)) {
                        covered = false;
                        break;
                    }
                    CShortVertexMap &cv = run.verts[l + k * (c + 1)];
                    cv.Stok = cv.Calc = P;
                    cv.Map = MakeVector2((float)l / (float)c, (float)k / (float)c);
                    cv.Done = 0;
                    cv.Extra = 1;
                    cv.Dist = 0.0f;
                }
            if (!covered) continue;
            int nf = 0;
            for (int k = 0; k < c; k++)
                for (int l = 0; l < c; l++) {
                    const int a = l + k * (c + 1);
                    const int tri[2][3] = {{a, a + c + 2, a + 1}, {a, a + c + 1, a + c + 2}};
                    for (const auto &t : tri) {
                        CShortFaceMap &cf = run.faces[nf++];
                        memset(&cf, 0, sizeof cf);
                        cf.i0 = t[0];
                        cf.i1 = t[1];
                        cf.i2 = t[2];
                    }
                }
            run.Attach((int)points, nf);
            run.CastGroup(
                mesh, g, L, plane,
                [&](int k, const CVector &Q, const CVector2 &map) {
                    vb->SetVertex(k, Q);
                    if (mode2) {
                        vb->SetTexCoo(k, ReceiverMapping(mesh, F, Q));
                        vb->SetTexCoo2(k, map);
                    } else {
                        vb->SetTexCoo(k, map);
                        vb->SetColor(k, 1, 1, 1, 1);
                    }
                },
                [&](float beyond) { return !mode2 || beyond > -R; });
        }
        if (mode2) run.AppendRange(node.front()->nT, stageTexture[0], 0);
    }
    run.Finish();
    if (run.tcount > 0 && states.getState("E") == 0 && !mode2) {
        run.rangeTri = startTri;
        run.rangeVertex = startVertex;
        run.AppendRange(stageTexture[0], 0, 1);
    }
}
