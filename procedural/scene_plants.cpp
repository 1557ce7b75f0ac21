// The scene's plants from its vegetation block, whose records the scene's
// reader keeps: one pair of plants per entry (variant 0 and variant 1),
// sharing the geometry of an earlier pair of equal parameters and size, else
// grown with a seed of 3 x the number of earlier entries that are not
// clones.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "procedural/scene_plants.h"

#include "core/datacontainer.h"
#include "procedural/plant_entry.h"
#include "scene/vegetal.h"
#include "scene/wox.h"

namespace {

CVegetal *NewPlant(WOX *w, CVegetalParams *params, const CPlantEntry &e) {
    CVegetal *v = new CVegetal;
    v->Api = w->API;
    v->Params = params;
    if (w->LightingMode == 1) v->setMode(1);
    v->LeavesOnly = e.LeavesOnly;
    v->setTex(e.Textures[0], e.Textures[1], e.Textures[2], e.Textures[3], e.Textures[4]);
    v->setBump(e.Bumps[0], e.Bumps[1], e.Bumps[2], e.Bumps[3], e.Bumps[4]);
    if (w->RecordForm == 0) v->UseMetaballs = 0;
    return v;
}
}  // namespace

bool GrowScenePlants(WOX *w, CDataReader *r, int version, char *message, int size) {
    if (message && size > 0) message[0] = 0;
    if (!w || !r) return PlantFail(message, size, "no scene");
    if (version < 1 || version > 3) return PlantFail(message, size, "unknown version %d", version);
    const int n = r->readInt();
    if (r->error || n < 0 || n > WOX_MAX_OBJECTS) return PlantFail(message, size, "bad plant count");
    // Earlier entries that are not clones (an entry that grows nothing is
    // not one either).
    int notClones = 0;
    for (int i = 0; i < n; i++) {
        CPlantEntry e;
        char why[160];
        const bool taken = ReadPlantEntry(r, version, &e, why, sizeof why);
        if (r->error) return PlantFail(message, size, "entry %d: %s", i, why);
        if (w->nVegetals < i + 1) w->nVegetals = i + 1;
        // A plant with values that are not numbers grows nothing; its
        // record stays.
        if (!taken) {
            notClones++;
            continue;
        }
        for (CVegetal *&old : w->Vegetals[i])
            if (old) {
                FreeVegetal(old);
                old = nullptr;
            }
        CVegetalParams *params = new CVegetalParams(e.Params);
        CVegetal *first = NewPlant(w, params, e), *second = NewPlant(w, params, e);
        first->OwnsParams = 1;
        int source = -1;
        for (int j = 0; j < i; j++) {
            CVegetal *other = w->Vegetals[j][0];
            float otherSize = 0.0f;
            if (w->VegetalRecords[j]) memcpy(&otherSize, (int32_t *)w->VegetalRecords[j] + 9, 4);
            if (other && CVegetal::isClone(params, e.Size, other->Params, otherSize)) source = j;
        }
        if (source >= 0) {
            first->clone(params, w->Vegetals[source][0]);
            second->clone(params, w->Vegetals[source][1]);
        } else {
            const int seed = 3 * notClones;
            first->gen(params, e.Size, seed, 0);
            second->gen(params, e.Size, seed, 1);
            notClones++;
        }
        first->Position = second->Position = e.Position;
        w->Vegetals[i][0] = first;
        w->Vegetals[i][1] = second;
    }
    return true;
}
