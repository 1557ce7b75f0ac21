// The plant entries of a scene file's vegetation block.
#pragma once

#include "scene/vegetal.h"

#include <cstdint>

class CDataReader;

// One plant entry of a scene file's vegetation block, as read.
struct CPlantEntry {
    CVegetalParams Params;
    float Size = 0.0f;
    int Textures[5] = {0, 0, 0, 0, 0};
    int Bumps[5] = {0, 0, 0, 0, 0};
    CVector Position = {0, 0, 0};
    int LeavesOnly = 0;
    // Sides and Angle as stored (floats that the generator truncates).
    float RawSides = 0.0f, RawAngle = 0.0f;
};

// The scene's stored plant record (28 words: Levels, five floats, Sides and
// Angle as floats, StartFraction, size, LeafLevel as an int, Twist and the
// six further floats, five texture and five bump numbers), from an entry.
const int VEGETAL_RECORD_WORDS = 28;
void PlantRecordFromEntry(const CPlantEntry &entry, int32_t words[VEGETAL_RECORD_WORDS]);

// Writes the formatted message into `message` (of `size` bytes; none when
// null or 0) and returns false: the failure of a plant reader.
bool PlantFail(char *message, int size, const char *format, ...);

// Reads one entry of a vegetation block of version 1, 2 or 3 (the layout
// of each is in plant_entry.cpp; the bump numbers, position and leaves-only
// flag included). Any finite values are taken (the generator bounds its
// levels, sides and segments itself). False, with a message, for a
// truncated entry or a value that is not finite; the entry is then
// unusable.
bool ReadPlantEntry(CDataReader *reader, int version, CPlantEntry *entry, char *message, int messageSize);
