// The editor's clean-up tools that act on the scene's tables: marks of the
// current object, texture-slot compaction, impostor grouping and restoring,
// and the metaball fill of an object (see scene/housekeeping.h).
#include "scene/housekeeping.h"

#include "mesh/mesh_cleanup.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/edit_selection.h"
#include "scene/property_text.h"
#include "scene/wox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>


namespace {

// Edits the global Scene's object and texture tables in place for the editor. TOGGLE_ADDED chooses
// which object table the single-object tools work on. Impostor grouping swaps matching added
// objects for small tagged cubes, and restoring puts copies back through each object's
// ImpostorIndex. Texture compaction renumbers the slots and then patches the faces that name them.
// The metaball fill casts lines through an object and appends balls to the scene.
CObject3D *Current(WOX *w, int n) {
    if (TOGGLE_ADDED) return n >= 0 && n < w->nbAddedObjects ? w->addedObjects[n] : nullptr;
    return n >= 0 && n < w->nbObjects ? w->objects[n] : nullptr;
}

// Empties entry n but keeps its place, so the numbers of the other added objects still hold.
// SRCleanWOAdded runs first, while the object still exists.
void ReleaseAdded(WOX *w, int n) {
    w->SRCleanWOAdded(n);
    if (w->addedObjects[n]) {
        w->addedObjects[n]->Free();
        delete w->addedObjects[n];
        w->addedObjects[n] = nullptr;
    }
}

// Numbers outside the slot table pass unchanged; a number inside it whose slot is unused becomes
// -1.
int MapTexture(const int *map, int n) { return n >= 0 && n < WOX_TEXTURE_SLOTS ? map[n] : n; }

}  // namespace

void CleanObj(int n) {
    CObject3D *o = Current(&Scene, n);
    if (!o) return;
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Sel = o->Vertices[i].Index = 0;
    for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag = o->Faces[f].Tag2 = 0;
}

void ReorderingTextures() {
    WOX *w = &Scene;
    int map[WOX_TEXTURE_SLOTS];
    int next = 0;
    // Used slots get consecutive new numbers: with 0, 2 and 5 in use, they go to 0, 1 and 2, and
    // the rest map to -1.
    for (int i = 0; i < WOX_TEXTURE_SLOTS; i++) map[i] = w->textures[i].used == 1 ? next++ : -1;
    for (int i = 0; i < WOX_TEXTURE_SLOTS; i++) {
        const int b = map[i];
        // A new number is at most the old one, so going upwards a used slot is overwritten only
        // after its own content has moved down.
        if (b < 0 || b >= i) continue;
        w->textures[b] = w->textures[i];
        w->bumps[b] = w->bumps[i];
        // Resetting the old slot leaves the moved buffers with a single owner.
        w->textures[i] = TextureSlot();
        w->bumps[i] = BumpSlot();
    }
    if (w->API) {
        const int planes[6] = {0, 1, 2, 3, 5, 6};
        const int nPlanes = w->SunShadedBumps ? 6 : 5;
        // Textures are released by their old numbers, before ReloadTextures runs on the new order.
        for (int i = 0; i < WOX_TEXTURE_SLOTS; i++)
            if (map[i] >= 0)
                for (int k = 0; k < nPlanes; k++) w->API->FreeTexture(i + planes[k] * WOX_TEXTURE_SLOTS);
    }
    w->ReloadTextures();
    for (int n = 0; n < w->nbObjects; n++) {
        CObject3D *o = w->objects[n];
        if (!o) continue;
        o->Modified = 1;
        for (int f = 0; f < o->nFaces; f++) o->Faces[f].nT = (int16_t)MapTexture(map, o->Faces[f].nT);
        if (w->skeletons[n]) o->SkinTexture = MapTexture(map, o->SkinTexture);
    }
    for (int n = 0; n < w->nbAddedObjects; n++) {
        CObject3D *o = w->addedObjects[n];
        if (!o) continue;
        o->Modified = 1;
        for (int f = 0; f < o->nFaces; f++) {
            o->Faces[f].nT = (int16_t)MapTexture(map, o->Faces[f].nT);
            o->Faces[f].nT2 = (int16_t)MapTexture(map, o->Faces[f].nT2);
        }
    }
}

void ReplaceAdddedWithTag(int n) {
    WOX *w = &Scene;
    if (n < 0 || n >= w->nbAddedObjects) return;
    const int c = w->firstSelectedWorldObject;
    // The name is copied out first because object c may be n itself, which is released below.
    char shown[128] = "";
    if (c >= 0 && c < w->nbAddedObjects && w->addedObjects[c]) memcpy(shown, w->addedObjects[c]->Name, sizeof(shown));
    shown[sizeof(shown) - 1] = '\0';
    CVector position;
    position.Init(0, 0, 0);
    if (w->addedObjects[n]) position = w->addedObjects[n]->Coo;
    ReleaseAdded(w, n);

    CObject3D *o = new CObject3D;
    o->Cube(0.5f, 0.5f, 0.5f);
    o->SetTexture(1023);
    memcpy(o->Name, "TAG", 3);
    memcpy(o->Name + 3, shown, sizeof(o->Name) - 4);
    o->Name[sizeof(o->Name) - 1] = '\0';
    o->nKeys = 0;
    o->EnvMapping = 0;
    o->Group = w->SceneID;
    o->Rot.Init(0, 0, 0);
    o->Coo = position;
    o->Modified = 1;
    // For the name Tree3 this is 15 + 5 + 1 = 21 bytes; TextSize counts the terminator too.
    const size_t size = strlen("IMPOSTORNAME \"\"") + strlen(shown) + 1;
    o->Text = (char *)malloc(size);
    snprintf(o->Text, size, "IMPOSTORNAME \"%s\"", shown);
    o->TextSize = (int32_t)size;
    w->addedObjects[n] = o;
}

void ImpostorsGrouping(int) {
    WOX *w = &Scene;
    const int c = w->firstSelectedWorldObject;
    if (c < 0 || c >= w->nbAddedObjects || !w->addedObjects[c]) return;
    // The list is complete before the first change, so the comparisons see the table as it was.
    std::vector<int> matches;
    for (int i = 0; i < w->nbAddedObjects; i++)
        if (i != c && w->addedObjects[i] && OBJ_Compare(w->addedObjects[c], w->addedObjects[i])) matches.push_back(i);
    if (matches.empty()) return;
    char *name = w->addedObjects[c]->Name;
    char extended[160];
    // The table index is added to the name: Tree at entry 12 becomes Tree12. This has to precede
    // the tags, which copy the name.
    snprintf(extended, sizeof(extended), "%s%d", name, c);
    memcpy(name, extended, 127);
    name[127] = '\0';
    for (int i : matches) ReplaceAdddedWithTag(i);
    for (int i = 0; i < w->nbAddedObjects; i++) FSM_Execute(w, i, 0);
}

void RestoreImpostors() {
    WOX *w = &Scene;
    bool any = false;
    for (int i = 0; i < w->nbAddedObjects; i++) {
        CObject3D *o = w->addedObjects[i];
        if (!o) continue;
        const int s = o->ImpostorIndex;
        if (s < 0) continue;
        // Set even when the source turns out to be unusable, so the notice at the end appears only
        // when no added object has an index of 0 or more.
        any = true;
        if (s == i || s >= w->nbAddedObjects || !w->addedObjects[s]) continue;
        // The copy and its placement are taken before ReleaseAdded deletes o.
        CObject3D *d = w->addedObjects[s]->Duplicate2();
        d->Coo = o->Coo;
        d->Rot = o->Rot;
        d->Modified = 1;
        ReleaseAdded(w, i);
        w->addedObjects[i] = d;
    }
    if (!any) POK_NOTHING();
}

namespace {

const int MEGA_MAX_HITS = 1024;

// Grid coordinate k of N along an axis of bounds [lo, hi].
int GridCoordinate(float lo, float hi, int k, int N) {
    // With lo 0, hi 10 and N 5, t is 1 and k = 0 to 4 gives 1, 2, 4, 6, 8: the integer division
    // rounds the steps unevenly, and hi itself is not reached.
    const int t = (int)std::trunc(lo + 1.0f);
    return t + ((int)std::trunc(hi) - t) * k / N;
}

bool AddBall(WOX *w, float x, float y, float z, bool adding) {
    // The caller takes false as the end of the whole fill; balls already added stay.
    if (w->nbObjects >= WOX_MAX_OBJECTS) return false;
    CObject3D *b = new CObject3D;
    b->OpenSphereTri(1.0f, 6);
    snprintf(b->Name, sizeof(b->Name), "%s", adding ? "BALL +" : "BALL -");
    b->SetRefTexture();
    b->Rot.Init(0, 0, 0);
    b->Coo.Init(x, y, z);
    b->Env = adding ? 666 : 667;
    b->Group = w->SceneID;
    const int n = w->nbObjects;
    w->objects[n] = b;
    w->secondSelectedWorldObject = w->firstSelectedWorldObject;
    w->firstSelectedWorldObject = n;
    w->nbObjects++;
    CALC_METABALLS = 1;
    return true;
}

// NaN fails both comparisons and is refused. The limit also keeps a difference of two accepted
// values, below 2.0e9, inside the range of int.
bool InBox(float v) { return v > -1.0e9f && v < 1.0e9f; }

}  // namespace

void MegaFunction() {
    WOX *w = &Scene;
    if (TOGGLE_TREEEDIT) return;
    const int c = w->firstSelectedWorldObject;
    // Each added ball moves the selection, so the object is held by pointer from here on.
    CObject3D *o = Current(w, c);
    if (!o) return;
    if (!TOGGLE_ADDED && w->skeletons[c]) return;
    o->Calculate();
    float lo[3] = {100000, 100000, 100000}, hi[3] = {-100000, -100000, -100000};
    for (int i = 0; i < o->nVertices; i++) {
        const CVector &p = o->Vertices[i].Calc;
        const float v[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; a++) {
            if (v[a] < lo[a]) lo[a] = v[a];
            if (v[a] > hi[a]) hi[a] = v[a];
        }
    }
    // An object without vertices still has its starting bounds, with hi below lo, and ends here.
    for (int a = 0; a < 3; a++)
        if (!InBox(lo[a]) || !InBox(hi[a]) || hi[a] < lo[a]) return;
    int E[3];
    for (int a = 0; a < 3; a++) E[a] = (int)std::trunc(hi[a] - lo[a]);
    if (E[0] < 2 || E[1] < 2 || E[2] < 2) return;
    // Halving the extents puts grid points about two units apart. The check above keeps each N at
    // 1 or more, so GridCoordinate does not divide by 0.
    const int N[3] = {E[0] / 2, E[1] / 2, E[2] / 2};

    std::vector<float> hits;
    hits.reserve(MEGA_MAX_HITS);
    for (int ix = 0; ix < N[0]; ix++) {
        const int x = GridCoordinate(lo[0], hi[0], ix, N[0]);
        for (int iy = 0; iy < N[1]; iy++) {
            const int y = GridCoordinate(lo[1], hi[1], iy, N[1]);
            CVector a, b;
            a.Init((float)x, (float)y, -1000000.0f);
            b.Init((float)x, (float)y, 1000000.0f);
            hits.clear();
            for (int f = 0; f < o->nFaces && (int)hits.size() < MEGA_MAX_HITS; f++) {
                const CFace &F = o->Faces[f];
                if (F.i0 < 0 || F.i1 < 0 || F.i2 < 0 || F.i0 >= o->nVertices || F.i1 >= o->nVertices ||
                    F.i2 >= o->nVertices)
                    continue;
                // HitPoint belongs to the object and the next hit replaces it, so z is taken at
                // once.
                if (o->IntersectFaceApprox(a, b, &o->Faces[f])) hits.push_back(o->HitPoint.z);
            }
            if (hits.empty()) continue;
            std::sort(hits.begin(), hits.end());
            // A segment through an edge shared by two faces crosses the
            // surface once: the repeated hit goes.
            size_t m = 1;
            for (size_t k = 1; k < hits.size(); k++)
                if (hits[k] - hits[m - 1] > 1e-4f) hits[m++] = hits[k];
            hits.resize(m);
            for (int iz = 0; iz < N[2]; iz++) {
                const float z = (float)GridCoordinate(lo[2], hi[2], iz, N[2]);
                bool added = false;
                // Sorted hits pair up as entry and exit. With hits 1, 4, 6 and 9, z = 2 lies
                // inside a pair and gets an adding ball, z = 5 lies in the gap and gets a
                // subtracting one, and z = 10 gets none.
                for (size_t k = 0; k + 1 < hits.size(); k += 2)
                    if (hits[k] < z && z < hits[k + 1]) {
                        if (!AddBall(w, (float)x, (float)y, z, true)) return;
                        added = true;
                    }
                if (!added && hits.front() < z && z < hits.back())
                    if (!AddBall(w, (float)x, (float)y, z, false)) return;
            }
        }
    }
}
