// One plant entry of a scene file's vegetation block, read and checked.
//
// Version 1 (92 bytes): int32 Levels; floats Param1, LengthFactor,
// RadiusFactor, BranchFactor, LeafSize; float Sides and float Angle
// (truncated to whole numbers); float StartFraction; float size; 5 int32
// texture numbers; 5 int32 bump numbers; the position (3 floats).
// LeafLevel is Levels, Twist and the six further floats 0.
// Version 2 (96 bytes): version 1 and an int32 leaves-only flag.
// Version 3: the same up to the size, then float LeafLevel (a whole
// number), float Twist, the six further floats, the texture and bump
// numbers, the position and an int32 leaves-only flag.
#include "procedural/plant_entry.h"
#include "scene/vegetal.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/datacontainer.h"
#include "procedural/random_manager.h"

namespace {


// A float of the entry that stands for a whole number within [lo, hi].
bool WholeNumber(float v, int lo, int hi, int *out) {
    if (!std::isfinite(v) || v < (float)lo || v > (float)hi) return false;
    *out = (int)v;
    return true;
}

// Segments that the branching asks for at most: every segment below the
// last branch level has trunc(5 BranchFactor) + 1 children, those of the
// last branch level trunc(2 BranchFactor) + 1 leaves and a tip leaf.
double SegmentEstimate(const CVegetalParams &p) {
    const double many = std::floor((double)p.BranchFactor * 5.0) + 1.0;
    const double few = std::floor((double)p.BranchFactor * 2.0) + 2.0;
    double total = 1.0, level = 1.0;
    for (int l = 0; l < p.Levels; l++) {
        level *= l < p.Levels - 1 ? (many > 0 ? many : 0) : (few > 0 ? few : 0);
        total += level;
        if (total > 1e12) break;
    }
    return total;
}

}  // namespace

bool PlantFail(char *message, int size, const char *format, ...) {
    if (message && size > 0) {
        va_list a;
        va_start(a, format);
        vsnprintf(message, (size_t)size, format, a);
        va_end(a);
    }
    return false;
}

void PlantRecordFromEntry(const CPlantEntry &e, int32_t w[VEGETAL_RECORD_WORDS]) {
    const CVegetalParams &p = e.Params;
    const float f[] = {p.Param1,        p.LengthFactor, p.RadiusFactor, p.BranchFactor, p.LeafSize,
                       e.RawSides,      e.RawAngle,     p.StartFraction, e.Size};
    w[0] = p.Levels;
    for (int i = 0; i < 9; i++) memcpy(&w[1 + i], &f[i], 4);
    w[10] = p.LeafLevel;
    memcpy(&w[11], &p.Twist, 4);
    for (int i = 0; i < 6; i++) memcpy(&w[12 + i], &p.Extra[i], 4);
    for (int i = 0; i < 5; i++) w[18 + i] = e.Textures[i], w[23 + i] = e.Bumps[i];
}

bool ReadPlantEntry(CDataReader *r, int version, CPlantEntry *e, char *message, int size) {
    if (!r || !e) return PlantFail(message, size, "plant entry: nothing to read");
    if (version < 1 || version > 3) return PlantFail(message, size, "plant entry: unknown block version %d", version);
    *e = CPlantEntry();
    CVegetalParams &p = e->Params;
    p.Random = &hazard;
    p.Levels = r->readInt();
    p.Param1 = r->readFloat();
    p.LengthFactor = r->readFloat();
    p.RadiusFactor = r->readFloat();
    p.BranchFactor = r->readFloat();
    p.LeafSize = r->readFloat();
    const float sides = r->readFloat();
    const float angle = r->readFloat();
    p.StartFraction = r->readFloat();
    e->Size = r->readFloat();
    float leafLevel = (float)p.Levels;
    if (version == 3) {
        leafLevel = r->readFloat();
        p.Twist = r->readFloat();
        for (float &x : p.Extra) x = r->readFloat();
    }
    for (int &t : e->Textures) t = r->readInt();
    for (int &b : e->Bumps) b = r->readInt();
    e->Position = r->readVector();
    if (version >= 2) e->LeavesOnly = r->readInt() != 0;
    e->RawSides = sides;
    e->RawAngle = angle;
    if (r->error) return PlantFail(message, size, "plant entry: truncated");

    const float floats[] = {p.Param1, p.LengthFactor, p.RadiusFactor, p.BranchFactor, p.LeafSize, p.StartFraction,
                            e->Size, p.Twist, p.Extra[0], p.Extra[1], p.Extra[2], p.Extra[3], p.Extra[4],
                            p.Extra[5], e->Position.x, e->Position.y, e->Position.z};
    for (float f : floats)
        if (!std::isfinite(f)) return PlantFail(message, size, "plant entry: a value is not a number");
    if (p.Levels > VEGETAL_MAX_LEVELS)
        return PlantFail(message, size, "plant entry: %d levels (at most %d)", p.Levels, VEGETAL_MAX_LEVELS);
    if (p.Levels < -1) p.Levels = -1;
    if (!WholeNumber(sides, -1000, 1000, &p.Sides)) return PlantFail(message, size, "plant entry: bad side count");
    if (!WholeNumber(angle, -100000, 100000, &p.Angle)) return PlantFail(message, size, "plant entry: bad angle");
    if (!WholeNumber(leafLevel, -1000, 1000, &p.LeafLevel))
        return PlantFail(message, size, "plant entry: bad leaf level");
    if (std::fabs(e->Size) > 1e6f || std::fabs(p.LeafSize) > 1e6f || std::fabs(p.Twist) > 1000.0f)
        return PlantFail(message, size, "plant entry: size out of range");
    for (int t : e->Textures)
        if (t < -24 || t > 65535) return PlantFail(message, size, "plant entry: bad texture number %d", t);
    for (int b : e->Bumps)
        if (b < -24 || b > 65535) return PlantFail(message, size, "plant entry: bad bump number %d", b);
    if (SegmentEstimate(p) > VEGETAL_MAX_SEGMENTS)
        return PlantFail(message, size, "plant entry: the branching would make more than %d segments",
                         VEGETAL_MAX_SEGMENTS);
    if (message && size > 0) message[0] = 0;
    return true;
}
