// libFuzzer target: plant entries of a vegetation block. The first byte
// picks the block version (1 to 3), the body kind, the variant and the wind
// mode; the rest is the entry. An entry that reads is grown, released and
// cleaned, within bounds that keep one run short: at most 3,000 segments
// and 200,000 vertices, and metaball bodies only for plants of size 4 or
// less (their cost grows with the lattice cells the charges cover).
#include "core/datacontainer.h"
#include "mesh/object3d.h"
#include "procedural/plant_entry.h"
#include "scene/vegetal.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const int version = 1 + data[0] % 3;
    const bool metaballs = (data[0] >> 2) & 1;
    const int variant = (data[0] >> 3) & 1;
    const int mode = (data[0] >> 4) & 1;
    CDataReader r;
    r.get((const char *)data + 1, (int)(size - 1));
    CPlantEntry e;
    char message[256];
    if (!ReadPlantEntry(&r, version, &e, message, sizeof message)) return 0;
    CVegetal v;
    v.UseMetaballs = metaballs && std::fabs(e.Size) <= 4.0f;
    v.MaxSegments = 3000;
    v.MaxVertices = 200000;
    v.setMode(mode);
    v.setTex(e.Textures[0], e.Textures[1], e.Textures[2], e.Textures[3], e.Textures[4]);
    v.LeavesOnly = e.LeavesOnly;
    v.gen(&e.Params, e.Size, 3 * (data[0] >> 5), variant);
    CVegetal copy;
    copy.clone(&e.Params, &v);
    copy.clean();
    v.freeUnusefullStuffs();
    v.clean();
    return 0;
}
