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

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/datacontainer.h"
#include "procedural/random_manager.h"

namespace {


// A float of the entry that the generator takes as a whole number,
// truncated toward zero; a value beyond the int range stands at its end.
bool WholeNumber(float v, int *out) {
    if (!std::isfinite(v)) return false;
    if (v >= 2147483520.0f) *out = INT_MAX;
    else if (v <= -2147483648.0f) *out = INT_MIN;
    else *out = (int)v;
    return true;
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
    // A value that is not a number would reach the plant's vertices.
    for (float f : floats)
        if (!std::isfinite(f)) return PlantFail(message, size, "plant entry: a value is not a number");
    if (!WholeNumber(sides, &p.Sides) || !WholeNumber(angle, &p.Angle) || !WholeNumber(leafLevel, &p.LeafLevel))
        return PlantFail(message, size, "plant entry: a value is not a number");
    if (message && size > 0) message[0] = 0;
    return true;
}
