// libFuzzer target: plant entries of a vegetation block. The first byte
// picks the block version (1 to 3), the body kind, the variant and the wind
// mode; the rest is the entry. An entry that reads is grown, released and
// cleaned, within bounds that keep one run short: at most 3,000 segments
// and 200,000 vertices, and metaball bodies only for plants of size 4 or
// less whose body stays cheap (CheapBody).
#include "core/datacontainer.h"
#include "mesh/object3d.h"
#include "procedural/metaballs.h"
#include "procedural/plant_entry.h"
#include "procedural/random_manager.h"
#include "scene/vegetal.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const int MAX_SEGMENTS = 3000;
// What one run may spend on a metaball body: the lattice points it marches
// and the charge terms it sums.
const double MAX_BODY_POINTS = 1 << 18;
const double MAX_BODY_TERMS = 2e6;

// Whether the body of this plant is cheap enough for one run. The body
// marches its whole lattice, which spans the charges' box (long or wide
// branches stretch it: the size alone does not bound it), and sums every
// charge at each lattice point near a charge and at each vertex. The
// charges are laid here as the plant lays them but without leaves, which
// lay none and only use up segments and vertices: the plant lays these
// charges or fewer, so its lattice is this one or smaller. (A lattice the
// body would refuse is no sign that the plant's own one is refused.)
bool CheapBody(const CPlantEntry &e, int seed, int variant) {
    CVegetalParams p = e.Params;
    if (p.Levels < 0) return true;
    p.Levels = std::min(p.Levels, VEGETAL_MAX_LEVELS);
    p.LeafSize = 0.0f;
    auto body = std::make_unique<CMetaballs>();
    CVegetal skeleton;
    skeleton.MaxSegments = MAX_SEGMENTS;
    skeleton.Params = &p;
    skeleton.Body = body.get();
    p.Random->init(seed);
    CVector root = MakeVector(SMALLF, -1.0f, 0.0f);
    root.Normalise();
    skeleton.recursMeta(0, MakeVector(0, 0, 0), root, e.Size);
    skeleton.Body = nullptr;
    CMetaballs &b = *body;
    const int charges = b.NbBalls + b.NbTubes;
    if (charges == 0) return true;
    b.SetEquipotentielle(3.8f, 0.0001f);
    b.Step = variant == 0 ? 0.23f : 0.45f;
    if (!b.Init()) return false;
    // The lattice as the body widens it: three more cells on every side.
    const CIsoSurfaceState &s = b.S;
    const double points = ((double)s.IMax - s.IMin + 7) * ((double)s.JMax - s.JMin + 7) * ((double)s.KMax - s.KMin + 7);
    const double sampled = std::min(points, 512.0 * (b.NbBalls + 20.0 * b.NbTubes));
    return points <= MAX_BODY_POINTS && charges * sampled <= MAX_BODY_TERMS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const int version = 1 + data[0] % 3;
    const bool metaballs = (data[0] >> 2) & 1;
    const int variant = (data[0] >> 3) & 1;
    const int mode = (data[0] >> 4) & 1;
    const int seed = 3 * (data[0] >> 5);
    CDataReader r;
    r.get((const char *)data + 1, (int)(size - 1));
    CPlantEntry e;
    char message[256];
    if (!ReadPlantEntry(&r, version, &e, message, sizeof message)) return 0;
    CVegetal v;
    v.UseMetaballs = metaballs && std::fabs(e.Size) <= 4.0f && CheapBody(e, seed, variant);
    v.MaxSegments = MAX_SEGMENTS;
    v.MaxVertices = 200000;
    v.setMode(mode);
    v.setTex(e.Textures[0], e.Textures[1], e.Textures[2], e.Textures[3], e.Textures[4]);
    v.LeavesOnly = e.LeavesOnly;
    v.gen(&e.Params, e.Size, seed, variant);
    CVegetal copy;
    copy.clone(&e.Params, &v);
    copy.clean();
    v.freeUnusefullStuffs();
    v.clean();
    return 0;
}
