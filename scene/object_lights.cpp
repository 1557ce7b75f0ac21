// Which static lights reach which objects: the marking of the world objects
// a light sees (through the visibility walk), the box-edge reach test of
// added objects and occluders, the light search through the neighbour graph
// (six lights of a world object, nearest in the graph first), the per-point
// ordering of an object's three main light slots, the primary-light test
// and the lit test of an added object.
//
// Light positions come from the scene's renderer; a scene without one has
// no lights. Only lights that can own a shadow tree (the first
// WOX_MAX_LIGHT_TREES) take part.
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "spatial/bsp_light.h"

#include <cmath>

namespace {

inline int WorldCount(const WOX *w) {
    return w->nbObjects < 0 ? 0 : (w->nbObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : w->nbObjects);
}

inline int AddedCount(const WOX *w) {
    return w->nbAddedObjects < 0 ? 0 : (w->nbAddedObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : w->nbAddedObjects);
}

inline int NeighbourCount(const WOX *w, int n) {
    if (n < 0 || n >= WOX_MAX_OBJECTS) return 0;
    const int c = w->nWorldNeighbours[n];
    return c <= 0 ? 0 : (c > WOX_MAX_NEIGHBOURS ? WOX_MAX_NEIGHBOURS : c);
}

inline bool ValidObject(const WOX *w, int n) { return n >= 0 && n < WorldCount(w) && w->objects[n] != nullptr; }

const float FAR_DISTANCE = 10000000.0f;

}  // namespace

int WOX::LightCount() const {
    if (!API) return 0;
    const int n = API->nLights;
    return n < 0 ? 0 : (n > WOX_MAX_LIGHT_TREES ? WOX_MAX_LIGHT_TREES : n);
}

CVector WOX::LightPosition(int k) const {
    if (!API || k < 0 || k >= RENDER_MAX_LIGHTS) return MakeVector(0, 0, 0);
    return API->lights[k].position;
}

bool WOX::BoxReachedByLight(const float box[6], CVector L, float r) {
    const float band = 0.65f * LightRange;
    CVector c[8];
    c[0].Init(box[0], box[3], box[5]);
    c[1].Init(box[1], box[3], box[5]);
    c[2].Init(box[1], box[2], box[5]);
    c[3].Init(box[0], box[2], box[5]);
    c[4].Init(box[0], box[3], box[4]);
    c[5].Init(box[1], box[3], box[4]);
    c[6].Init(box[1], box[2], box[4]);
    c[7].Init(box[0], box[2], box[4]);
    static const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {5, 6}, {6, 7},
                                     {7, 4}, {4, 5}, {6, 2}, {5, 1}, {4, 0}, {7, 3}};
    bool reached = false;
    for (int e = 0; e < 12; e++) {
        const CVector A = c[edges[e][0]], B = c[edges[e][1]];
        const CVector dA = A - L, dB = B - L;
        if ((dA.Norme() <= r || dB.Norme() <= r) && std::fabs(dA.y) < band && std::fabs(dB.y) < band) reached = true;
        const CVector AB = B - A;
        for (int l = 1; l <= 15; l++) {
            const CVector P = dA + AB * ((float)l / 16.0f);
            if (P.Norme() < r && std::fabs(P.y) < band) reached = true;
        }
    }
    return reached;
}

void WOX::Recurs_MergeObjectsLight(int n, CVector, float, int depth) {
    const int count = WorldCount(this);
    if (count <= 0) return;
    for (int i = 0; i < count; i++)
        if (objects[i]) objects[i]->nRef = 0;
    Recurs_CheckVisibility(-1, n, 0, depth);
    for (int i = 0; i < count; i++)
        if (objects[i] && objects[i]->Visible != 0) objects[i]->nRef = 1;
}

void WOX::Recurs_MergeObjectsLightAdded(int, CVector light, float range, int) {
    const int count = AddedCount(this);
    if (count <= 0) return;
    for (int i = 0; i < count; i++)
        if (addedObjects[i]) addedObjects[i]->nRef = 0;
    for (int i = 0; i < count; i++) {
        CObject3D *o = addedObjects[i];
        if (o && BoxReachedByLight(o->Box, light, range)) o->nRef = 1;
    }
}

namespace {

// The lights the running search can still list: those whose tree has a
// holder and which pass the range test for the target, in light order. The
// candidate test of an object reads only these; once none is left untaken,
// the search has nothing more to find and stops walking.
struct LightSearch {
    int target = -1;
    int remaining = 0;
    int n = 0;
    int holder[WOX_MAX_LIGHT_TREES];
    int light[WOX_MAX_LIGHT_TREES];
    int whole[WOX_MAX_LIGHT_TREES];
};
LightSearch Search;

}  // namespace

void WOX::Recurs_FindLights(int from, int n, int depth, int target) {
    const int count = WorldCount(this);
    if (count <= 0 || !ValidObject(this, n) || !ValidObject(this, target)) return;
    if (depth == 0) {
        for (int i = 0; i < count; i++)
            if (objects[i]) objects[i]->nRef = 0;
        for (int k = 0; k < WOX_MAX_LIGHT_TREES; k++) LightTaken[k] = 0;
        LightSearchCalls = 0;
        Search.target = target;
        Search.n = 0;
        const CVector t = objects[target]->Coo;
        const int lights = LightCount();
        for (int k = 0; k < lights; k++) {
            CBSPLight *tree = LightBSP[k];
            if (!tree) continue;
            const CVector d = t - LightPosition(k);
            const float dist = d.Norme();
            if (!(dist < 2.5f * LightRange) || !(std::fabs(d.y) < 0.7f * LightRange)) continue;
            // The whole distance is below 2.5 R (30 with R = 12); it keeps to
            // its 8 bits for any range.
            int whole = (int)dist;
            if (whole > 255) whole = 255;
            Search.holder[Search.n] = tree->LightObject;
            Search.light[Search.n] = k;
            Search.whole[Search.n] = whole;
            Search.n++;
        }
        Search.remaining = Search.n;
    }
    if (depth > LightSearchDepth || Search.remaining <= 0) return;
    // A dense graph would make the search exponential in the depth: past the
    // budget of calls it stops where it is.
    if (LightSearchBudget > 0 && LightSearchCalls >= LightSearchBudget) return;
    LightSearchCalls++;
    auto candidates = [&](int h) {
        for (int i = 0; i < Search.n && Search.remaining > 0; i++) {
            const int k = Search.light[i];
            if (Search.holder[i] != h || LightTaken[k]) continue;
            LightCandidates.Add((depth << 24) + (Search.whole[i] << 16) + k);
            LightTaken[k] = 1;
            Search.remaining--;
        }
    };
    if (objects[n]->nRef == 0) candidates(n);
    objects[n]->nRef = 1;
    const int nc = NeighbourCount(this, n);
    if (nc <= 0) return;
    for (int k = 0; k < nc; k++) {
        const int g = WorldNeighbours[n][k];
        if (g == from || !ValidObject(this, g)) continue;
        candidates(g);
    }
    for (int k = 0; k < nc; k++) {
        const int g = WorldNeighbours[n][k];
        if (g == from || !ValidObject(this, g)) continue;
        if (Search.remaining <= 0 || (LightSearchBudget > 0 && LightSearchCalls >= LightSearchBudget)) break;
        Recurs_FindLights(n, g, depth + 1, target);
    }
}

void WOX::TabLight(int n, int *out) {
    if (!out || WorldCount(this) <= 0) return;
    LightCandidates.Free();
    Recurs_FindLights(-1, n, 0, n);
    for (int i = 0; i < 6; i++) out[i] = -1;
    if (LightCandidates.Length > 0) {
        for (int pass = 0; pass < 6; pass++) {
            int best = 100000000;
            int chosen = -1;
            for (CElement<int> *e = LightCandidates.First; e; e = e->next) {
                const int light = e->data & 0xffff;
                bool taken = false;
                for (int q = 0; q < pass; q++)
                    if (out[q] == light) taken = true;
                if (taken) continue;
                const int priority = e->data >> 16;
                if (priority < best) {
                    best = priority;
                    chosen = light;
                }
            }
            out[pass] = chosen;
        }
    }
    LightCandidates.Free();
}

void WOX::LightSort(CObject3D *object, CVector p, int wo, int *first, int *second, int *third, WOX *scene) {
    int a = -1, b = -1, c = -1;
    WOX *table = scene ? scene : this;
    CObject3D *w = nullptr;
    if (wo >= 0 && wo < WorldCount(table)) w = table->objects[wo];
    if (!w && object && object->AddedLights[0] != -666 && !(table->HasExterior && (object->Attribut & 3) == 2)) {
        // Outside every world object, where the sun takes no part (it does
        // not reach the scene, or does not light the object) and the own
        // lights were stored without it: the first is the nearest light,
        // not a place kept for the sun, so all three are the object's own
        // (else the nearest light would never light it).
        a = object->AddedLights[0];
        b = object->AddedLights[1];
        c = object->AddedLights[2];
    } else if (!w) {
        a = -666;
        b = object ? object->AddedLights[1] : -1;
        c = -1;
    } else {
        auto distance = [&](int slot) {
            if (slot < 0 || !API || slot >= RENDER_MAX_LIGHTS) return FAR_DISTANCE;
            return (LightPosition(slot) - p).Norme();
        };
        const int L0 = w->Lights[0], L1 = w->Lights[1], L2 = w->Lights[2];
        const float d0 = distance(L0), d1 = distance(L1), d2 = distance(L2);
        if (L0 == -666) {
            a = -666;
            if (d2 < d1) {
                b = L2;
                c = L1;
            } else {
                b = L1;
                c = L2;
            }
        } else {
            const int N = d1 < d0 ? L1 : L0, F = d1 < d0 ? L0 : L1;
            const float dN = d1 < d0 ? d1 : d0, dF = d1 < d0 ? d0 : d1;
            int M;
            float dM;
            if (d2 < dN) {
                a = L2;
                M = N;
                dM = dN;
            } else {
                a = N;
                M = L2;
                dM = d2;
            }
            if (dM < dF) {
                b = M;
                c = F;
            } else {
                b = F;
                c = M;
            }
        }
    }
    if (first) *first = a;
    if (second) *second = b;
    if (third) *third = c;
}

bool WOX::PrimaryLight(int n, int k) {
    if (k < 0) return true;
    // A light without a tree has no holder: nothing is reached from it.
    if (k >= WOX_MAX_LIGHT_TREES || !LightBSP[k]) return false;
    const int h = LightBSP[k]->LightObject;
    const int count = WorldCount(this);
    if (count > 0 && ValidObject(this, h)) Recurs_CheckVisibility(-1, h, 0, 2);
    if (h == n) return true;
    if (count <= 0 || !ValidObject(this, n) || !ValidObject(this, h)) return false;
    CObject3D *N = objects[n];
    if (N->Visible != 0) return true;
    for (int i = 0; i < count; i++) {
        CObject3D *o = objects[i];
        if (!o || o == N || o->Visible == 0) continue;
        const float *b = o->Box;
        const CVector &q = N->Coo;
        if (b[0] - 0.1f < q.x && q.x < b[1] + 0.1f && b[2] - 0.1f < q.y && q.y < b[3] + 0.1f && b[4] - 0.1f < q.z &&
            q.z < b[5] + 0.1f)
            return true;
    }
    return false;
}

int WOX::TrivialTestAddedLightWO(int n, int k) {
    if (k < 0) return 0;
    if (n < 0 || n >= AddedCount(this) || !addedObjects[n]) return 0;
    // A light whose tree is not built casts no shadow yet: the point is lit.
    if (k >= WOX_MAX_LIGHT_TREES || !LightBSP[k]) return 1;
    return LightBSP[k]->Lighted(addedObjects[n]->Coo) ? 1 : 0;
}
