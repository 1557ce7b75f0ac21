// The two side files of a scene's potentially visible set, read and written
// field by field, little-endian:
//   "<base>.pvs": int32 n, then n x n bytes (row a, the viewer, after row
//                 a - 1);
//   "<base>.shd": int32 nx, ny, nz, float origin x, y, z, float end x, y, z,
//                 then nx x ny x nz cell bytes (x fastest, then y, then z).
// The readers are pure functions over a byte span: they check every stored
// size against the span's length and refuse anything that does not fit.
#pragma once

#include "core/maths.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The scene file name without its extension: the last '.' of the file name
// (found from its last character down to its second, never before the last
// '/') ends the base; a name whose only dot is its first character keeps it.
std::string PVSBaseName(const char *sceneName);

// n and the n x n bytes of a ".pvs" image; false for a negative n or a
// length that is not exactly 4 + n x n.
bool ParsePVSFile(const uint8_t *data, size_t size, int *n, std::vector<uint8_t> *bytes);
// The sizes, corners and cells of a ".shd" image (a size of 0 gives a grid
// of no cells); false for a negative size or a length that is not exactly
// 36 + nx x ny x nz.
bool ParseShadowGridFile(const uint8_t *data, size_t size, int32_t dims[3], CVector *origin, CVector *end,
                         std::vector<uint8_t> *cells);

// The images the writer puts in the files.
std::vector<uint8_t> PVSFileImage(int n, const uint8_t *bytes);
std::vector<uint8_t> ShadowGridFileImage(const int32_t dims[3], const CVector &origin, const CVector &end,
                                         const uint8_t *cells);
