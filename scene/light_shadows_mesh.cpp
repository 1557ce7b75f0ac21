// Shadows of a caster thrown from one light slot onto a collision mesh:
// the receiver's face tree is asked for the faces or coplanar face groups
// inside a frustum that runs from the caster away from the light, and only
// those receive. MeshMapping runs the receiver-face procedure of the object
// members on each face, widening every piece a little so that neighbours
// overlap; 2 and 2b cut the caster to each group's light pyramid and cast
// it with a planar projection, one draw range per group key; BL builds,
// without drawing, the same geometry for the groups that the baked lighting
// says light n reaches, with lightmap coordinates, keeping each group's
// pyramid for the light in the group (freed with the group).
#include "scene/light_projection_internal.h"
#include "spatial/light_volumes.h"

#include <cmath>

using namespace lightproj;

namespace {

// Length of v: plain, or by the reciprocal root refined once (0 for a zero
// vector).
float Length(const CVector &v, bool fast) {
    const float d2 = v | v;
    if (!(d2 > 0.0f)) return 0.0f;
    if (!fast) return std::sqrt(d2);
    const float r = 1.0f / std::sqrt(d2);
    return d2 * (r * -0.5f * (d2 * r * r - 3.0f));
}

CVector Unit(const CVector &v, bool fast) {
    const float l = Length(v, fast);
    return l > 0.0f ? v * (1.0f / l) : v;
}

// The caster's frustum for the tree queries: apex c + apex D, corners
// c + reach unit(c + half (s1 T1 + s2 T2) - L), D = unit(L - c).
void CasterFrustum(const CVector &c, const CVector &L, float apex, float half, float reach, bool fast,
                   CVector pts[5]) {
    const CVector D = Unit(L - c, fast);
    CVector T1, T2;
    T1.Base(D, 0);
    T2.Base(D, 1);
    pts[0] = c + D * apex;
    const float s[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
    for (int k = 0; k < 4; k++) pts[k + 1] = c + Unit(c + (T1 * s[k][0] + T2 * s[k][1]) * half - L, fast) * reach;
}

// The caster actually cast (its shadow sub-mesh when it has one), placed
// by the caster's matrices; the radii computed when not yet known.
CObject3D *PlaceCaster(CObject3D *caster, CObject3D *receiver, CMatrix *M) {
    CObject3D *G = caster->ShadowProxy ? caster->ShadowProxy : caster;
    if (G->Radius < 0.0f) G->Radius = G->CalculateRadius();
    if (receiver && receiver->Radius < 0.0f) receiver->Radius = receiver->CalculateRadius();
    CMatrix R;
    Placement(caster, true, M, &R);
    G->Calculate(M, &R);
    return G;
}

// f0's coordinates (map 0, or the lightmap coordinates) at X.
CVector2 GroupCoordinates(const CObject3D *rec, const CFace &F, const CVector &N1, const CVector &N2,
                          const CVector &X, bool lightmap) {
    const CVector V0 = rec->Vertices[F.i0].Calc, V1 = rec->Vertices[F.i1].Calc, V2 = rec->Vertices[F.i2].Calc;
    const float b = (N2 | (V0 - X)) / (N2 | (V0 - V1));
    const float c = (N1 | (V0 - X)) / (N1 | (V0 - V2));
    const CVector2 u0 = lightmap ? rec->Vertices[F.i0].Map2 : rec->Vertices[F.i0].Map;
    const CVector2 u1 = lightmap ? rec->Vertices[F.i1].Map2 : rec->Vertices[F.i1].Map;
    const CVector2 u2 = lightmap ? rec->Vertices[F.i2].Map2 : rec->Vertices[F.i2].Map;
    return MakeVector2(u0.x + b * (u1.x - u0.x) + c * (u2.x - u0.x), u0.y + b * (u1.y - u0.y) + c * (u2.y - u0.y));
}

// Where lightmap coordinates l of f0 lie in the atlas page of record lm.
CVector2 AtlasCoordinates(const CLightmap &lm, const CVector2 &l, int scaleByte) {
    const float k = (float)SIZE_LIGHTMAPS / 256.0f;
    const float s = (float)scaleByte * k * 0.25f;
    return MakeVector2(((float)lm.cellX * 0.25f + (float)lm.tileX) * k + l.x * s,
                       ((float)lm.cellY * 0.25f + (float)lm.tileY) * k + l.y * s);
}

enum GroupForm { FORM_2, FORM_2B, FORM_BL };

// The lightmap records of a group for light n (BL): the remaining lights'
// image and the direction image; false when f0 is not lit by n or a record
// is missing.
bool GroupLightmaps(C3DAPIBASE *api, const CFace &f0, uint32_t key, int n, CLightmap **image, CLightmap **direction) {
    const uint32_t tag = (uint32_t)f0.Tag;
    const int mask = (int)((tag >> 24) & 7);
    int remaining = mask;
    bool lit = false;
    for (int k = 0; k < 3; k++) {
        if (!(mask & (1 << k))) continue;
        if ((int)((tag >> (8 * k)) & 0xFF) == (n & 0xFF)) {
            lit = true;
            remaining &= ~(1 << k);
        }
    }
    if (!lit) return false;
    static const int T[8] = {0, 0, 2, 3, 4, 5, 6, 7};
    const int base = (int)((key >> 12) & 0xFFFF);
    const int im = remaining ? base + T[remaining] : 0, dir = base + 1;
    CList<CLightmap> *list = api->lightmapList;
    if (!list || im < 0 || dir < 0 || im >= list->Length || dir >= list->Length) return false;
    *image = &(*list)[im];
    *direction = &(*list)[dir];
    return true;
}

void GroupShadows(C3DAPIBASE *api, CVertexBuffer *vb, int n, CObject3D *caster, CCollisionMesh *receiver,
                  GroupForm form, unsigned flags) {
    const bool bl = form == FORM_BL, fast = form != FORM_2;
    const bool restart = bl ? (flags & 0x10) != 0 : true;
    const CVector L = api->lights[n].position;
    if (form != FORM_2B) receiver->Actualise(0);
    CObject3D *mesh = receiver->Mesh;
    CMatrix M;
    CObject3D *G = PlaceCaster(caster, mesh, &M);
    ShadowRun run(api, vb, restart, G, L);
    if (bl && !restart) {
        run.vcount = vb->nVerticesToDraw;
        run.tcount = vb->nIndicesToDraw / 3;
        run.Clamp();
    }
    run.TagCaster();
    if (form != FORM_2)
        for (int j = 0; j < G->nFaces; j++) G->Faces[j].Flags8b = 0;
    const float R = G->Radius;
    CVector pts[5];
    const CVector c = M.getTranslation();
    if (form == FORM_2) CasterFrustum(c, L, R, R * 0.5f, 7.0f, fast, pts);
    else if (form == FORM_2B) CasterFrustum(c, L, R * 0.5f, R, 13.0f, fast, pts);
    else CasterFrustum(c, L, R, R * 0.25f, 5.0f, fast, pts);
    CList<CFaceGROUP *> *groups = receiver->Tree.FrustumGetGroupList(pts, receiver->Owner);
    const auto lists = GroupNodes(groups, [bl](CFaceGROUP *g) {
        return bl ? ((uint32_t)(uint16_t)g->Aux << 12) + (uint32_t)(uint16_t)g->nT
                  : (uint32_t)(uint16_t)g->nT | ((uint32_t)(uint16_t)g->Aux << 16);
    });
    run.CopyCaster();
    if (!bl) {
        api->SetParams(RS_BLEND, BLEND_OFF);
        api->SetParams(RS_LIGHTING, LIGHTING_OFF);
    }
    const float *amb = api->ambient;
    for (const auto &list : lists) {
        const uint32_t key = bl ? ((uint32_t)(uint16_t)list.front()->Aux << 12) + (uint32_t)(uint16_t)list.front()->nT
                                : (uint32_t)(uint16_t)list.front()->nT | ((uint32_t)(uint16_t)list.front()->Aux << 16);
        int third = 0, fourth = 0, pass = 0;
        for (CFaceGROUP *g : list) {
            const int f0 = g->Faces->First->data;
            if (!mesh || !FaceUsable(mesh, f0)) continue;
            const CFace &F0 = mesh->Faces[f0];
            const CVector nrm = F0.NormCalc, V0 = mesh->Vertices[F0.i0].Calc;
            CLightmap *image = nullptr, *direction = nullptr;
            if (bl) {
                if (!GroupLightmaps(api, F0, key, n, &image, &direction)) continue;
                bool points = false;
                if (g->Outlines)
                    for (CElement<CFigure> *o = g->Outlines->First; o && !points; o = o->next)
                        if (o->data.First) points = true;
                if (!points) continue;
            }
            if (((Centroid(mesh, F0) - L) | nrm) >= 0.0f) continue;
            CPlane plane;
            plane.Init(nrm.x, nrm.y, nrm.z, -(nrm | V0));
            plane.Normalise();
            CMatrix S;
            CVector4 L4;
            L4.Init(L);
            S.ShadowProjection(L4, plane);
            // Caster corners between the light and the group's plane.
            const float d = nrm | V0;
            bool any = false;
            for (int v = 0; v < G->nVertices; v++) {
                float t;
                G->Vertices[v].Index = RayPlane(nrm, d, L, G->Vertices[v].Calc, &t) && t > 1.0f - SMALLF ? 1 : 0;
                if (G->Vertices[v].Index) any = true;
            }
            if (!any) continue;
            for (int j = 0; j < G->nFaces; j++) {
                CFace &cf = G->Faces[j];
                if (cf.Tag != 1 || !FaceUsable(G, j)) continue;
                cf.Tag2 = (G->Vertices[cf.i0].Index || G->Vertices[cf.i1].Index || G->Vertices[cf.i2].Index) ? 1 : 0;
            }
            CVector N1, N2;
            if (!FaceAxes(mesh, F0, &N1, &N2, fast)) continue;  // degenerate first face
            // The group's pyramid: built for this call, or BL's tree for
            // light n kept in the group.
            CBSPVolumic *cached = nullptr;
            if (bl) {
                for (CVolumeElement *e = g->Volumes ? g->Volumes->First : nullptr; e && !cached; e = e->Next)
                    if (e->Light == n) cached = &e->Volume;
                if (!cached) {
                    cached = AddGroupVolume(g);
                    g->Volumes->Last->Light = n;
                    cached->BuildGroupVolume(mesh, g, -1.0f, -1.0f, L);
                }
                run.bsp.Root = cached->Root;
            } else {
                run.bsp.BuildGroupVolume(mesh, g, -1.0f, form == FORM_2 ? 1.0f : -1.0f, L);
            }
            int nf = 0;
            for (int j = 0; j < G->nFaces && nf < WORK; j++) {
                const CFace &cf = G->Faces[j];
                if (cf.Tag != 1 || cf.Tag2 != 1 || (form != FORM_2 && cf.Flags8b)) continue;
                if (cf.i0 < 0 || cf.i1 < 0 || cf.i2 < 0 || cf.i0 >= run.nv || cf.i1 >= run.nv || cf.i2 >= run.nv)
                    continue;
                CShortFaceMap &m = run.faces[(size_t)nf++];
                memset(&m, 0, sizeof m);
                m.i0 = cf.i0;
                m.i1 = cf.i1;
                m.i2 = cf.i2;
                m.Aux = j;  // the caster face
            }
            int kept = 0;
            if (nf > 0 && run.bsp.Root) {
                run.Attach(run.nv, nf);
                if (form == FORM_2) {
                    kept = run.Keep(Run::PLANES);
                } else {
                    run.bsp.InOutNoMap(0, 0, run.bsp.Root, -1.0f);
                    for (int i = 0; i < run.bsp.nFacesMap; i++) {
                        const CShortFaceMap &m = run.bsp.FacesMap[i];
                        // A whole caster face shadows no later group.
                        if (m.Mask == -1 && m.Cut == 0 && m.Aux >= 0 && m.Aux < G->nFaces) G->Faces[m.Aux].Flags8b = 1;
                    }
                    kept = run.MarkInside();
                }
            }
            if (kept > 0) {
                // The planar cast of every marked record and how far beyond
                // its caster point it lies.
                const int count = run.bsp.nVerticesMap;
                std::vector<CVector> X((size_t)count);
                for (int v = 0; v < count; v++) {
                    if (!run.mark[(size_t)v]) continue;
                    const CVector P = run.bsp.VerticesMap[v].Calc;
                    CVector4 p;
                    p.Init(P);
                    const CVector4 q = p * S;
                    const CVector Q = MakeVector(q.x / q.w, q.y / q.w, q.z / q.w);
                    if (!(q.w != 0.0f) || !std::isfinite(Q.x) || !std::isfinite(Q.y) || !std::isfinite(Q.z)) {
                        run.mark[(size_t)v] = 0;
                        run.beyond[(size_t)v] = -1.0f;
                        continue;
                    }
                    X[(size_t)v] = Q;
                    run.beyond[(size_t)v] = Length(Q - L, fast) - Length(P - L, fast);
                }
                const bool filter = form != FORM_2B;
                const bool set2 = vb->texCoo2Data != nullptr;
                run.EmitCorners(
                    [&](const CShortVertexMap &, int v, CVector *out) {
                        if (bl && !(run.beyond[(size_t)v] > -SMALLF3)) return false;
                        *out = X[(size_t)v];
                        return true;
                    },
                    [&](int k, const CVector &P, const CShortVertexMap &, int) {
                        vb->SetVertex(k, P);
                        vb->SetTexCoo(k, GroupCoordinates(mesh, F0, N1, N2, P, false));
                        if (bl) {
                            const CVector2 l = GroupCoordinates(mesh, F0, N1, N2, P, true);
                            vb->SetTexCoo2(k, AtlasCoordinates(*image, l, F0.Flags8));
                            if (set2) vb->SetTexCoo3(k, AtlasCoordinates(*direction, l, F0.Flags8));
                        } else {
                            vb->SetColor(k, amb[0], amb[1], amb[2], 1.0f);
                        }
                    });
                const int made =
                    run.EmitTriangles([&](int v) { return !filter || run.beyond[(size_t)v] > -SMALLF3; });
                if (bl && made > 0) {
                    third = image->page;
                    fourth = direction->page;
                    pass = F0.Ref;
                }
            }
            if (bl) run.bsp.Root = nullptr;  // the group keeps its tree
            run.EndCut();
        }
        if (bl) {
            if (run.tcount > run.rangeTri) {
                run.AppendRange((int)(key & 0xFFF), 0, third, pass);
                run.vb->ranges.Last->data.lightmap2 = (int16_t)fourth;
            }
        } else {
            run.AppendRange((int)(key & 0xFFFF), 0, (int)(key >> 16), 0, true);
        }
        run.rangeVertex = run.vcount;
        run.rangeTri = run.tcount;
    }
    vb->drawByRanges = 1;
    run.Finish(bl ? 0 : 4, !bl);
}

}  // namespace

void C3DAPI::LightShadowsMeshMapping(int n, CObject3D *caster, CCollisionMesh *receiver) {
    CVertexBuffer *vb = ProjectionTarget;
    if (!vb || !caster || !receiver || !receiver->Mesh || n < 0 || n >= RENDER_MAX_LIGHTS) return;
    const CVector L = lights[n].position;
    receiver->Actualise(0);
    CObject3D *mesh = receiver->Mesh;
    Place(mesh, false);
    CMatrix M;
    CObject3D *G = PlaceCaster(caster, mesh, &M);
    ShadowRun run(this, vb, true, G, L);
    vb->drawByRanges = 0;
    run.TagCaster();
    CVector pts[5];
    CasterFrustum(M.getTranslation(), L, G->Radius, G->Radius, 10.0f, false, pts);
    CList<int> *candidates = receiver->Tree.FrustumGetFaceList(pts, receiver->Owner);
    run.CopyCaster();
    SetParams(RS_BLEND, BLEND_OFF);
    SetParams(RS_LIGHTING, LIGHTING_OFF);
    if (candidates)
        for (CElement<int> *e = candidates->First; e; e = e->next)
            run.ReceiverFace(mesh, e->data, 0.2f * SMALLF2, 0.5f * SMALLF2);
    run.Finish(1);
}

void C3DAPI::LightShadowsMeshMapping2(int n, CObject3D *caster, CCollisionMesh *receiver) {
    if (!ProjectionTarget || !caster || !receiver || !receiver->Mesh || n < 0 || n >= RENDER_MAX_LIGHTS) return;
    GroupShadows(this, ProjectionTarget, n, caster, receiver, FORM_2, 0);
}

void C3DAPI::LightShadowsMeshMapping2b(int n, CObject3D *caster, CCollisionMesh *receiver) {
    if (!ProjectionTarget || !caster || !receiver || !receiver->Mesh || n < 0 || n >= RENDER_MAX_LIGHTS) return;
    GroupShadows(this, ProjectionTarget, n, caster, receiver, FORM_2B, 0);
}

void C3DAPI::LightShadowsMeshMappingBL(int n, CObject3D *caster, CCollisionMesh *receiver, unsigned flags) {
    if (!ProjectionTarget || !caster || !receiver || !receiver->Mesh || n < 0 || n >= RENDER_MAX_LIGHTS) return;
    GroupShadows(this, ProjectionTarget, n, caster, receiver, FORM_BL, flags);
}
