// Shadow trees of the static lights and of the sun. The occluders a light
// can see are gathered into the scene's mesh accumulator (plain objects and
// exterior objects turned inside out, rooms as they are), their faces are
// classified against the light, grouped into coplanar regions and cut into
// portions of at most six faces; every portion's outline gives its side
// planes (scene/portion_outlines.cpp), its faces the cap, and the whole one
// shadow volume of the light's tree.
//
// Each build takes the scene's shared mesh accumulator (made with room for
// 150,000 vertices and 50,000 faces when the scene has none; it grows past
// that rather than write beyond it) and releases it at its end, so that the
// buffer builds after it find the slot empty and make their own.
#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "scene/scene_hooks.h"
#include "scene/vegetal.h"
#include "scene/world_buffers.h"
#include "scene/wox.h"
#include "spatial/bsp_light.h"
#include "spatial/triangles.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

inline int WorldCount(const WOX *w) {
    return w->nbObjects < 0 ? 0 : (w->nbObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : w->nbObjects);
}

inline int NeighbourCount(const WOX *w, int n) {
    if (n < 0 || n >= WOX_MAX_OBJECTS) return 0;
    const int c = w->nWorldNeighbours[n];
    return c <= 0 ? 0 : (c > WOX_MAX_NEIGHBOURS ? WOX_MAX_NEIGHBOURS : c);
}

inline bool StrictlyInside(const float *b, const CVector &p) {
    return b[0] < p.x && p.x < b[1] && b[2] < p.y && p.y < b[3] && b[4] < p.z && p.z < b[5];
}

CGenerator *Accumulator(WOX *w) {
    if (!w->Generator) w->Generator = new CGenerator(WOX_GENERATOR_VERTICES, WOX_GENERATOR_FACES);
    w->Generator->nVertices = w->Generator->nFaces = 0;
    return w->Generator;
}

// The end of a build: the scene is left without an accumulator.
void ReleaseAccumulator(WOX *w) {
    delete w->Generator;
    w->Generator = nullptr;
}

// Appends obj placed at its own position and rotation: inverted (a new
// copy, released), duplicated, or the object itself.
enum AppendForm { AS_IS, INVERTED, DUPLICATED };
void AppendPlaced(CGenerator *g, CObject3D *obj, AppendForm form) {
    if (form == AS_IS) {
        obj->Calculate();
        g->AddCalc(obj);
        return;
    }
    CObject3D *copy = form == INVERTED ? obj->Inverse2() : obj->Duplicate2();
    if (!copy) return;
    copy->Coo = obj->Coo;
    copy->Rot = obj->Rot;
    copy->Calculate();
    g->AddCalc(copy);
    copy->Free();
    delete copy;
}

// The face across each edge of every face as CGenerator::Face_01, Face_12
// and Face_20 give it: the first other face in index order that holds the
// edge the other way, -1 none. Where three faces hold an edge this is not
// always the face the SetTopo fields name. One sorted table of the directed
// edges answers for every face instead of a scan of all faces per edge.
std::vector<int> FirstFacesAcross(const CGenerator *g) {
    const int F = g->nFaces > 0 ? g->nFaces : 0;
    const CFace *faces = g->Faces;
    auto key = [](int a, int b) { return ((uint64_t)(uint32_t)a << 32) | (uint32_t)b; };
    auto ends = [&](int f, int e, int &a, int &b) {
        const CFace &c = faces[f];
        a = e == 0 ? c.i0 : e == 1 ? c.i1 : c.i2;
        b = e == 0 ? c.i1 : e == 1 ? c.i2 : c.i0;
    };
    std::vector<std::pair<uint64_t, int>> edges;
    edges.reserve((size_t)F * 3);
    for (int f = 0; f < F; f++)
        for (int e = 0; e < 3; e++) {
            int a, b;
            ends(f, e, a, b);
            edges.emplace_back(key(a, b), f);
        }
    std::sort(edges.begin(), edges.end());
    std::vector<int> across((size_t)F * 3, -1);
    for (int f = 0; f < F; f++)
        for (int e = 0; e < 3; e++) {
            int a, b;
            ends(f, e, a, b);
            const uint64_t k = key(b, a);
            for (auto it = std::lower_bound(edges.begin(), edges.end(), std::make_pair(k, -1));
                 it != edges.end() && it->first == k; ++it)
                if (it->second != f) {
                    across[(size_t)f * 3 + e] = it->second;
                    break;
                }
        }
    return across;
}

// The group and portion loops of both builds. Faces tagged 0 are grouped
// (tags 2, 3, ...) by coplanar flood fills over the edge neighbours; each
// group is cut, in face order, into portions of six faces; each portion's
// outline goes into the outline-edge list, `sides` turns it into side
// planes, the faces make the cap, and `add` receives a list of three side
// planes or more whose cap has a normal.
template <class Sides, class Add>
void PortionVolumes(WOX *w, CGenerator *g, Sides sides, Add add) {
    const int F = g->nFaces;
    CFace *faces = g->Faces;
    CVertex *vertices = g->Vertices;
    // Portion numbers of the faces of the group in hand; a face of another
    // group never counts as part of the portion.
    std::vector<int> portion((size_t)F, 0), seen((size_t)F, 0);
    std::vector<int> group, stack;
    const std::vector<int> faceAcross = FirstFacesAcross(g);
    int cursor = 0;
    for (int tag = 2;; tag++) {
        while (cursor < F && faces[cursor].Tag != 0) cursor++;
        if (cursor >= F) break;
        const int f = cursor;
        g->TagCoplanarFacesTopo(f, f, tag);
        faces[f].Tag = tag;
        // The faces the flood fill tagged, all joined to f through faces of
        // the group, in index order.
        group.clear();
        stack.clear();
        stack.push_back(f);
        seen[(size_t)f] = tag;
        while (!stack.empty()) {
            const int c = stack.back();
            stack.pop_back();
            group.push_back(c);
            const int next[3] = {faces[c].f01, faces[c].f12, faces[c].f20};
            for (int m : next)
                if (m >= 0 && m < F && seen[(size_t)m] != tag && faces[m].Tag == tag) {
                    seen[(size_t)m] = tag;
                    stack.push_back(m);
                }
        }
        std::sort(group.begin(), group.end());
        size_t at = 0;
        for (int p = 1; at < group.size(); p++) {
            const size_t begin = at;
            while (at < group.size() && at - begin < 6) portion[(size_t)group[at++]] = p;
            auto inPortion = [&](int m) { return m >= 0 && m < F && faces[m].Tag == tag && portion[(size_t)m] == p; };
            for (size_t i = begin; i < at; i++) {
                const int c = group[i];
                const CFace &C = faces[c];
                const int ends[3][2] = {{C.i0, C.i1}, {C.i1, C.i2}, {C.i2, C.i0}};
                for (int e = 0; e < 3; e++) {
                    const int m = faceAcross[(size_t)c * 3 + e];
                    if (m != -1 && inPortion(m)) continue;
                    OutlineEdge *edge = w->OutlineEdges.InsertLast();
                    edge->a = vertices[ends[e][0]].Stok;
                    edge->b = vertices[ends[e][1]].Stok;
                    edge->neighbour = m;
                    edge->start = ends[e][0];
                    edge->end = ends[e][1];
                    edge->used = 0;
                }
            }
            CList<CTriangles> planes;
            sides(&planes);
            if (planes.Length >= 3) {
                int capFace = -1;
                for (size_t i = begin; i < at; i++)
                    if (faces[group[i]].Norm.Norme() > 0.5f) capFace = group[i];
                CTriangles *cap = planes.InsertLast();
                for (size_t i = begin; i < at; i++) {
                    const CFace &C = faces[group[i]];
                    CTriangle t;
                    t.P0 = vertices[C.i0].Stok;
                    t.P1 = vertices[C.i1].Stok;
                    t.P2 = vertices[C.i2].Stok;
                    cap->Triangles.Add(t);
                }
                if (capFace >= 0) cap->Normal = faces[capFace].Norm;
                cap->Point = vertices[faces[group[begin]].i0].Stok;
                cap->Flag = 0;
                if (capFace >= 0) add(&planes);
            }
            planes.Free();
            w->OutlineEdges.Free();
        }
    }
}

}  // namespace

void WOX::Recurs_MergeObjectsLightGen(int h, CVector light, float range, int depth) {
    CGenerator *g = Accumulator(this);
    const int count = WorldCount(this);
    for (int i = 0; i < count; i++)
        if (objects[i]) objects[i]->nRef = 0;
    std::vector<int> candidates;
    // A PVS made for another object count is not read.
    if (PVS && PVSSize == count) {
        if (h < 0 || h >= count) return;
        for (int j = 0; j < count; j++) {
            CObject3D *o = objects[j];
            if (!o || skeletons[j] || !PVS[(size_t)h + (size_t)count * j]) continue;
            if (BoxReachedByLight(o->Box, light, range)) candidates.push_back(j);
        }
    } else {
        Recurs_CheckVisibility(-1, h, 0, depth);
        for (int v = 0; v < count; v++) {
            CObject3D *V = objects[v];
            if (!V || V->Visible <= 0 || skeletons[v]) continue;
            for (int b = 0; b < count; b++) {
                CObject3D *B = objects[b];
                if (!B || b == v || B->Visible != 0) continue;
                const float *x = V->Box;
                if (x[0] - 0.3f < B->Coo.x && B->Coo.x < x[1] + 0.3f && x[4] - 0.3f < B->Coo.z && B->Coo.z < x[5] + 0.3f)
                    B->Visible = -1;
            }
        }
        for (int j = 0; j < count; j++) {
            CObject3D *o = objects[j];
            if (o && o->Visible != 0 && BoxReachedByLight(o->Box, light, range)) candidates.push_back(j);
        }
    }
    for (int j : candidates) {
        CObject3D *o = objects[j];
        if (o->nKeys != 0 || skeletons[j]) continue;
        if (o->Env == 1 || o->Env == 2)
            AppendPlaced(g, o, INVERTED);
        else if (o->Env == 0)
            AppendPlaced(g, o, AS_IS);
    }
}

void WOX::CalculeBSPLight(int k, float rebuild) { CalculeBSPLight(k, rebuild, 1.0f); }

void WOX::CalculeBSPLight(int k, float rebuild, float scale) {
    if (k < 0 || k >= WOX_MAX_LIGHT_TREES) return;
    if (!LightBSP[k]) LightBSP[k] = new CBSPLight;
    CBSPLight *tree = LightBSP[k];
    CGenerator *g = Accumulator(this);
    const CVector L = LightPosition(k);
    const int count = WorldCount(this);
    int holder = -1;
    for (int i = 0; i < count && holder < 0; i++)
        if (objects[i] && objects[i]->Env == 0 && StrictlyInside(objects[i]->Box, L)) holder = i;
    for (int i = 0; i < count && holder < 0; i++) {
        CObject3D *o = objects[i];
        if (!o || o->Env != 2 || !StrictlyInside(o->Box, L)) continue;
        for (int q = 0; q < NeighbourCount(this, i); q++) {
            const int c = WorldNeighbours[i][q];
            if (c >= 0 && c < count && objects[c] && objects[c]->Env == 0) {
                holder = i;
                break;
            }
        }
    }
    if (holder < 0) {
        float best = 10000000.0f;
        for (int i = 0; i < count; i++) {
            if (!objects[i]) continue;
            const float d = (objects[i]->Coo - L).Norme();
            if (d < best) {
                best = d;
                holder = i;
            }
        }
    }
    // Without a rebuild the tree keeps its volumes and its holder, and the
    // build adds nothing to it.
    const bool rebuilt = rebuild > 0.0f;
    if (rebuilt) {
        tree->Free();
        tree->LightObject = holder;
    }
    if (holder >= 0) {
        Recurs_MergeObjectsLightGen(holder, L, scale * 2.0f * LightRange, 7);
        g->SetFaces();
        for (int f = 0; f < g->nFaces; f++) {
            CFace &F = g->Faces[f];
            const CVector n = F.Norm;
            int tag = 0;
            if (n.Norme() >= 0.5f) {
                const int corner[3] = {F.i0, F.i1, F.i2};
                for (int c : corner)
                    if (DotProduct(L - g->Vertices[c].Stok, n) > 0.0f) tag = 1;
            }
            F.Tag = tag;
        }
        g->SetTopo();
        PortionVolumes(
            this, g, [&](CList<CTriangles> *planes) { AddPortion(planes, L); },
            [&](CList<CTriangles> *planes) {
                if (rebuilt) tree->Add(planes, L);
            });
    }
    ReleaseAccumulator(this);
}

void WOX::CalculeBSPDayLight(int mode) {
    if (!DayLightBSP) DayLightBSP = new CBSPLight;
    DayLightBSP->Free();
    CGenerator *g = Accumulator(this);
    const int count = WorldCount(this);
    for (int i = 0; i < count; i++)
        if (objects[i]) objects[i]->nRef = 0;
    for (int e = 0; e < count; e++) {
        CObject3D *E = objects[e];
        if (!E || E->Env != 2 || skeletons[e] || E->EmittingFaces != 0 || E->nKeys != 0) continue;
        for (int c = 0; c < count; c++) {
            CObject3D *C = objects[c];
            if (!C || (C->Env != 0 && C->Env != 1)) continue;
            if (StrictlyInside(E->Box, C->Coo)) C->nRef = 1;
            bool neighbour = false;
            for (int q = 0; q < NeighbourCount(this, e) && !neighbour; q++) neighbour = WorldNeighbours[e][q] == c;
            if (!neighbour) continue;
            C->nRef = 1;
            for (int q = 0; q < NeighbourCount(this, c); q++) {
                const int m = WorldNeighbours[c][q];
                if (m >= 0 && m < count && objects[m]) objects[m]->nRef = 1;
            }
        }
        AppendPlaced(g, E, INVERTED);
    }
    for (int j = 0; j < count; j++) {
        CObject3D *o = objects[j];
        if (!o || o->nRef == 0 || skeletons[j] || o->nKeys != 0) continue;
        if (o->Env == 0)
            AppendPlaced(g, o, DUPLICATED);
        else if (o->Env == 1)
            AppendPlaced(g, o, INVERTED);
    }
    if (mode != 1 && VegetalShadowMode == 0) {
        const int plants = nVegetals < 0 ? 0 : (nVegetals > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : nVegetals);
        for (int i = 0; i < plants; i++) {
            CVegetal *first = Vegetals[i][0];
            if (!first) continue;
            if (first->LeavesOnly != 0) continue;
            const CVector position = first->Position;
            CVegetal *used = mode == -2 ? first : Vegetals[i][1];
            if (!used) continue;
            const int L = used->Params ? used->Params->Levels : 0;
            for (int l = 0; l + 2 <= L && l < VEGETAL_LEVELS; l++) {
                CObject3D *m = used->Meshes[l];
                if (!m) continue;
                m->Rot.Init(0, 0, 0);
                m->Coo = position;
                m->Calculate();
                g->AddCalc(m);
            }
        }
    }
    g->SetFaces();
    const CVector D = DayLightVector;
    for (int f = 0; f < g->nFaces; f++) g->Faces[f].Tag = DotProduct(g->Faces[f].Norm, D) > 0.0f ? 0 : 1;
    g->SetTopo();
    CBSPLight *sun = DayLightBSP;
    PortionVolumes(
        this, g, [&](CList<CTriangles> *planes) { AddPortionDirectionnal(planes); },
        [&](CList<CTriangles> *planes) { sun->Add(planes, MakeVector(0, 0, 0)); });
    ReleaseAccumulator(this);
}

void WOX::RecursCoplanarFaces(int portion, int group, int face, int seed, CGenerator *g) {
    if (!g || seed < 0 || seed >= g->nFaces) return;
    const CVector sn = g->Faces[seed].Norm;
    // The walk continues along the third-first edge in a loop and recurses
    // into the two other neighbours; an explicit stack keeps long strips
    // from exhausting the call stack.
    std::vector<int> stack;
    stack.push_back(face);
    while (!stack.empty()) {
        int f = stack.back();
        stack.pop_back();
        while (f >= 0 && f < g->nFaces) {
            CFace &F = g->Faces[f];
            if (F.Tag != group || F.Tag2 != 0) break;
            const float n = F.Norm.Norme();
            if (!(DotProduct(F.Norm, sn) > 1.0f - SMALLF2) && n >= 0.5f) break;
            F.Tag2 = (int16_t)portion;
            if (F.f12 >= 0) stack.push_back(F.f12);
            if (F.f01 >= 0) stack.push_back(F.f01);
            f = F.f20;
        }
    }
}
