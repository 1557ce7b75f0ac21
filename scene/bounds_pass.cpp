// The object bounds pass: silhouettes of added objects, radii and bounding
// spheres, world boxes, the light slots of world and added objects (up to
// six renderer lights, nearest first, -666 for the sun) and the containing
// world object of every added object; its added-object form for objects
// appended later; and the small per-object services that go with it
// (rest-position box, emitting and animated texture search, flat bump map,
// grey height map of a texture).
#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/scene_passes.h"
#include "scene/skeleton.h"
#include "scene/wox.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

inline int WorldCount(const WOX *w) {
    return w->nbObjects < 0 ? 0 : (w->nbObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : w->nbObjects);
}

inline int AddedCount(const WOX *w) {
    return w->nbAddedObjects < 0 ? 0 : (w->nbAddedObjects > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : w->nbAddedObjects);
}

inline bool StrictlyInside(const float *b, const CVector &p) {
    return b[0] < p.x && p.x < b[1] && b[2] < p.y && p.y < b[3] && b[4] < p.z && p.z < b[5];
}

// World box from the calculated positions, started at +-10000.
void WorldBox(CObject3D *o, bool calculate) {
    if (calculate) o->Calculate();
    float *B = o->Box;
    B[0] = B[2] = B[4] = 10000.0f;
    B[1] = B[3] = B[5] = -10000.0f;
    for (int v = 0; v < o->nVertices; v++) {
        const CVector &p = calculate ? o->Vertices[v].Calc : o->Vertices[v].Stok;
        if (p.x < B[0]) B[0] = p.x;
        if (p.x > B[1]) B[1] = p.x;
        if (p.y < B[2]) B[2] = p.y;
        if (p.y > B[3]) B[3] = p.y;
        if (p.z < B[4]) B[4] = p.z;
        if (p.z > B[5]) B[5] = p.z;
    }
}

// Appends {light, distance} to shortlist row r while it holds 14 or fewer.
inline void Shortlist(WOX *w, int r, int light, int distance) {
    const int c = w->nLightShortlist[r];
    if (c > 14) return;
    w->LightShortlist[r][c] = (int16_t)light;
    w->LightShortlistDistance[r][c] = (int16_t)distance;
    w->nLightShortlist[r] = (uint8_t)(c + 1);
}

// Row r sorted nearest first into six slots (-666 and the five nearest
// under the sun rule).
void StoreShortlist(WOX *w, int r, int32_t *slots, bool sun) {
    int light[15], dist[15];
    const int c = w->nLightShortlist[r] > 15 ? 15 : w->nLightShortlist[r];
    for (int i = 0; i < 15; i++) {
        light[i] = -1;
        dist[i] = 32767;  // empty places sort after every recorded light
    }
    for (int i = 0; i < c; i++) {
        light[i] = w->LightShortlist[r][i];
        dist[i] = w->LightShortlistDistance[r][i] == -1 ? 100 : w->LightShortlistDistance[r][i];
    }
    for (int i = 0; i < 15; i++)
        for (int j = i + 1; j < 15; j++)
            if (dist[j] < dist[i]) {
                int t = dist[i];
                dist[i] = dist[j];
                dist[j] = t;
                t = light[i];
                light[i] = light[j];
                light[j] = t;
            }
    if (sun) {
        slots[0] = -666;
        for (int i = 1; i < 6; i++) slots[i] = light[i - 1];
    } else {
        for (int i = 0; i < 6; i++) slots[i] = light[i];
    }
}

// Link distances to one world object b for many starting objects: the
// search of WOX::DistanceLinkWO (at most 5 steps; where several paths
// exist, the one found last in list order gives the count), remembered per
// (object, previous object, depth) so that dense neighbour graphs cost
// objects x neighbours x 6 steps instead of neighbours^5.
struct LinkDistances {
    WOX *w;
    int b, count;
    std::vector<int8_t> memo;  // -2 unknown
    LinkDistances(WOX *scene, int target, int n)
        : w(scene), b(target), count(n), memo((size_t)n * 65 * 6, (int8_t)-2) {}
    int From(int previous, int a, int depth) {
        if (depth > 5) return -1;
        if (a == b) return depth;
        if (a < 0 || a >= count) return -1;
        const int nc = w->nWorldNeighbours[a] <= 0 ? 0 : (w->nWorldNeighbours[a] > 64 ? 64 : w->nWorldNeighbours[a]);
        int p = 64;
        for (int k = 0; k < nc; k++)
            if (w->WorldNeighbours[a][k] == previous) {
                p = k;
                break;
            }
        int8_t &m = memo[((size_t)a * 65 + p) * 6 + depth];
        if (m != -2) return m;
        int result = -1;
        for (int k = 0; k < nc; k++) {
            const int c = w->WorldNeighbours[a][k];
            if (c == previous) continue;
            const int r = From(a, c, depth + 1);
            if (r != -1) result = r;
        }
        m = (int8_t)result;
        return result;
    }
};

int NearestByPosition(CObject3D **table, int count, const CVector &P) {
    int best = -1;
    float bestDistance = 10000000.0f;
    for (int i = 0; i < count; i++) {
        if (!table[i]) continue;
        const float d = (table[i]->Coo - P).Norme();
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

inline bool ValidInstance(const WOX *w, int i, int s) {
    return s >= 0 && s < AddedCount(w) && s != i && w->addedObjects[s];
}

void ReleaseSilhouette(CObject3D *o) {
    if (!o->Silhouette) return;
    o->Silhouette->Free();
    delete o->Silhouette;
    o->Silhouette = nullptr;
}


}  // namespace

// The first light a world object's light search started from.
static int LightHolder(WOX *w, const CVector &P) {
    const int count = WorldCount(w);
    for (int i = 0; i < count; i++) {
        CObject3D *o = w->objects[i];
        if (o && o->Env == 0 && !w->skeletons[i] && StrictlyInside(o->Box, P)) return i;
    }
    for (int i = 0; i < count; i++) {
        CObject3D *o = w->objects[i];
        if (!o || o->Env != 2 || w->skeletons[i] || !StrictlyInside(o->Box, P)) continue;
        const int nc = w->nWorldNeighbours[i] <= 0 ? 0 : (w->nWorldNeighbours[i] > 64 ? 64 : w->nWorldNeighbours[i]);
        bool emptyNeighbour = false;
        for (int k = 0; k < nc; k++) {
            const int g = w->WorldNeighbours[i][k];
            if (g >= 0 && g < count && w->objects[g] && w->objects[g]->Env == 0 && w->objects[g]->nKeys == 0)
                emptyNeighbour = true;
        }
        if (emptyNeighbour) return i;
    }
    return NearestByPosition(w->objects, count, P);
}

void WOX::Boxes(int) {
    const int nw = WorldCount(this), na = AddedCount(this);
    // 1. Silhouettes of the added objects that are not instances.
    for (int i = 0; i < na; i++) {
        CObject3D *o = addedObjects[i];
        if (!o) continue;
        ReleaseSilhouette(o);
        if (o->Shared == -1) o->Silhouette = Create3DSilhouette(o);
    }
    delete Generator;
    Generator = nullptr;
    // 2. Radii and bounding spheres.
    for (int i = 0; i < nw; i++) {
        CObject3D *o = objects[i];
        if (!o) continue;
        o->Radius = o->CalculateRadius();
        o->OptimalRadiusValue = o->CalculateOptimalRadius();
    }
    for (int i = 0; i < na; i++) BoundsAddedRadius(i);
    // 3. World boxes.
    for (int i = 0; i < nw; i++) nLightShortlist[i] = 0;
    for (int i = 0; i < nw; i++) {
        CObject3D *o = objects[i];
        if (!o) continue;
        WorldBox(o, true);
        o->EmittingFaces = DetectFacesEmitances(o) >= 0 ? 1 : 0;
    }
    // 4. Lights of the world objects.
    const int lights = LightCount();
    for (int t = 0; t < lights; t++) {
        const CVector P = LightPosition(t);
        const int b = LightHolder(this, P);
        if (b < 0) continue;
        Recurs_MergeObjectsLight(b, P, 0.0f, 4);
        LinkDistances links(this, b, nw);
        for (int u = 0; u < nw; u++)
            if (objects[u] && objects[u]->nRef != 0) Shortlist(this, u, t, links.From(-1, u, 0));
    }
    // 5. Light slots of the world objects.
    for (int i = 0; i < nw; i++) {
        CObject3D *o = objects[i];
        if (!o) continue;
        StoreShortlist(this, i, o->Lights, o->Env == 2);
        o->nRef = 0;
    }
    // 6 to 9: the added objects.
    bool secondarySun = false, bigObject = false, exterior = false;
    for (int i = 0; i < nw; i++)
        if (objects[i] && objects[i]->Env == 2) exterior = true;
    for (int i = 0; i < na; i++) {
        CObject3D *o = addedObjects[i];
        if (!o) continue;
        if ((o->Attribut & 3) == 2) secondarySun = true;
        if (o->Radius > 32.0f) bigObject = true;
    }
    const bool sun = (secondarySun && nw == 0) || exterior || (secondarySun && bigObject);
    BoundsAddedLights(0, sun, true);
}

// Step 2 of the pass for added object i.
void WOX::BoundsAddedRadius(int i) {
    CObject3D *o = addedObjects[i];
    if (!o) return;
    const int s = o->Shared;
    if (s >= 0) {
        if (!ValidInstance(this, i, s)) return;
        CObject3D *src = addedObjects[s];
        o->Radius = src->Radius;
        o->OptimalRadius = src->OptimalRadius;
        o->OptimalRadiusValue = src->OptimalRadiusValue;
        o->Light[0].shadows = src->Light[0].shadows;
        o->ShadowCaster = src->ShadowCaster;
        o->Attribut = src->Attribut;
        AddedVB[i] = AddedVB[s];
        AddedEdgeVB[i] = AddedEdgeVB[s];
    } else {
        o->Radius = o->CalculateRadius();
        o->OptimalRadiusValue = o->CalculateOptimalRadius();
    }
}

// Steps 6 to 9 for added objects first to the last: boxes, light
// shortlists (searches over every added object), slots and containing world
// objects, and with skinnedWorldObjects the containing world objects of
// the world objects that have a skeleton.
void WOX::BoundsAddedLights(int first, bool sun, bool skinnedWorldObjects) {
    const int na = AddedCount(this), nw = WorldCount(this);
    if (first < 0) first = 0;
    for (int i = first; i < na; i++) nLightShortlist[i] = 0;
    for (int i = first; i < na; i++) {
        CObject3D *o = addedObjects[i];
        if (o && o->Shared == -1) WorldBox(o, true);
    }
    for (int i = first; i < na; i++) {
        CObject3D *o = addedObjects[i];
        if (!o || o->Shared < 0 || !ValidInstance(this, i, o->Shared)) continue;
        const int s = o->Shared;
        CObject3D *src = addedObjects[s];
        DrawClasses[i] = DrawClasses[s];
        const CVector d = o->Coo - src->Coo;
        o->Box[0] = src->Box[0] + d.x;
        o->Box[1] = src->Box[1] + d.x;
        o->Box[2] = src->Box[2] + d.y;
        o->Box[3] = src->Box[3] + d.y;
        o->Box[4] = src->Box[4] + d.z;
        o->Box[5] = src->Box[5] + d.z;
    }
    const int lights = LightCount();
    for (int t = 0; t < lights; t++) {
        const CVector P = LightPosition(t);
        int c = -1;
        for (int i = 0; i < na && c < 0; i++)
            if (addedObjects[i] && StrictlyInside(addedObjects[i]->Box, P)) c = i;
        if (c < 0) c = NearestByPosition(addedObjects, na, P);
        Recurs_MergeObjectsLightAdded(c, P, LightRange, 0);
        for (int i = first; i < na; i++) {
            CObject3D *o = addedObjects[i];
            if (!o) continue;
            float d = (P - o->Coo).Norme();
            // The shortlist keeps 16-bit distances: farther lights share
            // the largest one.
            if (!(d < 32767.0f)) d = 32767.0f;
            Shortlist(this, i, t, (int)d);
        }
    }
    for (int i = first; i < na; i++)
        if (addedObjects[i]) StoreShortlist(this, i, addedObjects[i]->AddedLights, sun);
    for (int i = first; i < na; i++) PlaceAddedInWorld(i);
    if (skinnedWorldObjects)
        for (int i = 0; i < nw; i++) {
            CObject3D *o = objects[i];
            if (!o || !skeletons[i]) continue;
            const int c = WO_w_added(o->Coo);
            o->ContainingWorld = o->nRef = c;
            if (c >= 0 && objects[c] && c != i)
                for (int k = 0; k < 3; k++) o->Lights[k] = objects[c]->Lights[k];
        }
}

// Step 9 for added object i.
void WOX::PlaceAddedInWorld(int i) {
    CObject3D *o = addedObjects[i];
    if (!o) return;
    const int c = WO_w_added(o->Coo);
    o->ContainingWorld = o->nRef = c;
    if (c >= 0 && c < WorldCount(this) && objects[c])
        for (int k = 0; k < 3; k++) o->Lights[k] = objects[c]->Lights[k];
}

void WOX::BoxesAdded(int n) {
    const int na = AddedCount(this);
    if (n < 0) n = 0;
    for (int i = n; i < na; i++) BoundsAddedRadius(i);
    BoundsAddedLights(n, WorldCount(this) == 0, false);
}

void WOX::AddAddedToScene(int n) {
    if (n < 0 || n >= AddedCount(this) || !addedObjects[n]) return;
    StoreShortlist(this, n, addedObjects[n]->AddedLights, false);
    PlaceAddedInWorld(n);
}

void WOX::CalcBox(CObject3D *obj) {
    if (obj) WorldBox(obj, false);
}

int WOX::DetectFacesEmitances(CObject3D *obj) {
    if (!obj) return -1;
    for (int f = 0; f < obj->nFaces; f++) {
        const int n = obj->Faces[f].nT;
        if (n >= 0 && n < WOX_TEXTURE_SLOTS && textures[n].used == 1 && textures[n].kind == 2) return n;
    }
    return -1;
}

int WOX::DetectFacesTextureAnimated(CObject3D *obj) {
    if (!obj) return -1;
    for (int f = 0; f < obj->nFaces; f++) {
        const int n = obj->Faces[f].nT;
        if (n >= 0 && n < WOX_TEXTURE_SLOTS && textures[n].used == 1 && textures[n].kind == 1 && obj->Faces[f].Ref == 0)
            return n;
    }
    return -1;
}

void WOX::BumpMapVoid(int n) {
    if (n < 0 || n >= WOX_TEXTURE_SLOTS || bumps[n].used) return;
    uint8_t *bytes = (uint8_t *)calloc(256, 1);
    if (!bytes) return;
    bumps[n].used = 1;
    bumps[n].pixels = bytes;
    bumps[n].width = 16;
    bumps[n].height = 16;
    CreateBumpMap(n, (char *)bytes, 16, 16);
}

char *WOX::CalculateBumpMap(int n) {
    if (n < 0 || n >= WOX_TEXTURE_SLOTS) return nullptr;
    const TextureSlot &t = textures[n];
    const long long w = t.width, h = t.height;
    const long long size = w > 0 && h > 0 ? w * h : 0;
    char *out = (char *)malloc(size > 0 ? (size_t)size : 1);
    if (!out || size <= 0 || !t.pixels) return out;
    for (long long i = 0; i < size; i++) {
        const uint8_t *p = t.pixels + 4 * i;
        float v = (0.3f * (float)p[0] + 0.6f * (float)p[1]) + 0.1f * (float)p[2];
        int g = (int)v;
        if (g > 255) g = 255;
        out[i] = (char)(uint8_t)g;
    }
    return out;
}
