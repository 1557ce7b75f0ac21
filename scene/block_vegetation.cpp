// The vegetation block: the stored inputs of the scene's plants (parameter
// record, size, textures, bump maps, position, leaves-only flag), kept as
// read and written back unchanged.
//
// The plants themselves are grown from the same entries by the plant
// generator, through WOXGrowVegetals; an entry it refuses grows nothing but
// keeps its record, so a scene keeps its vegetation through a load and a
// save.
#include "scene/scene_blocks.h"

#include "scene/scene_hooks.h"

#include "scene/scene_file.h"
#include "scene/wox.h"

#include <cstdlib>
#include <cstring>

namespace {

const int ENTRY_BYTES[4] = {0, 92, 96, 128};

}  // namespace

bool ReadVegetationBlock(WOX *w, unsigned, FILE *f) {
    const int version = w->Header.vegetalForm;
    if (version == 0) return true;
    if (version < 1 || version > 3) return BlockFail("vegetation block: version %d", version);
    CDataReader r;
    if (!BlockReadLZ(r, f, "vegetation block")) return false;
    const int n = r.readInt();
    if (r.error || n < 0) return BlockFail("vegetation block: damaged count");
    // Every version fills the table from entry 0.
    w->FreeVegetals(false);
    const int base = 0;
    if ((long long)base + n > WOX_MAX_OBJECTS)
        return BlockFail("vegetation block: %d plants, at most %d", base + n, WOX_MAX_OBJECTS);
    if ((long long)n * ENTRY_BYTES[version] > r.remaining())
        return BlockFail("vegetation block: %d entries beyond its bytes", n);
    for (int e = 0; e < n; e++) {
        const int i = base + e;
        VegetalRecord *rec = (VegetalRecord *)calloc(1, sizeof(VegetalRecord));
        if (!rec) return BlockFail("vegetation block: out of memory");
        int32_t *wd = rec->words;
        float *fw = (float *)rec->words;
        wd[0] = r.readInt();
        if (version == 3) {
            for (int k = 1; k <= 9; k++) fw[k] = r.readFloat();
            wd[10] = (int32_t)r.readFloat();
            for (int k = 11; k <= 17; k++) fw[k] = r.readFloat();
        } else {
            for (int k = 1; k <= 9; k++) fw[k] = r.readFloat();
            wd[10] = wd[0];
        }
        for (int k = 18; k <= 27; k++) wd[k] = r.readInt();
        for (float &p : rec->position) p = r.readFloat();
        rec->leavesOnly = version >= 2 ? r.readInt() : 0;
        w->VegetalRecords[i] = rec;
        w->Vegetals[i][0] = w->Vegetals[i][1] = nullptr;
        w->nVegetals = i + 1;
    }
    if (r.error) return BlockFail("vegetation block: truncated entries");
    if (WOXGrowVegetals) {
        char message[200];
        r.cursor = 0;
        if (!WOXGrowVegetals(w, &r, version, message, sizeof message))
            return BlockFail("vegetation block: %s", message);
    }
    return true;
}

bool WritableVegetationBlock(WOX *, int) { return true; }

void WriteVegetationBlock(WOX *w, FILE *f, CDataContainer *c, int flags) {
    if (w->Header.vegetalForm != 3) return;
    int n = 0;
    for (int i = 0; i < w->nVegetals && i < WOX_MAX_OBJECTS; i++)
        if (w->VegetalRecords[i]) n++;
    c->storeInt(n);
    for (int i = 0; i < w->nVegetals && i < WOX_MAX_OBJECTS; i++) {
        const VegetalRecord *rec = (const VegetalRecord *)w->VegetalRecords[i];
        if (!rec) continue;
        const float *fw = (const float *)rec->words;
        c->storeInt(rec->words[0]);
        for (int k = 1; k <= 9; k++) c->storeFloat(fw[k]);
        c->storeFloat((float)rec->words[10]);
        for (int k = 11; k <= 17; k++) c->storeFloat(fw[k]);
        for (int k = 18; k <= 27; k++) c->storeInt(rec->words[k]);
        for (float p : rec->position) c->storeFloat(p);
        c->storeInt(rec->leavesOnly);
    }
    BlockWriteLZ(*c, f, flags);
}
