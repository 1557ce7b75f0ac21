// Helpers of the model exports (anim/model_export.cpp); the exports
// themselves are BASIC3D::Save3DS, SaveASC and SaveX (mesh/basic3d.h).
#pragma once

#include <cstdint>
#include <cstdio>

// Head of a 3DS chunk: id and the whole chunk's length, head included.
struct chunk3ds {
    uint16_t id;
    uint32_t length;
};

// Writes the 6-byte chunk head, little-endian.
void writechunk(FILE *f, chunk3ds *c);

// The index text of the ASCII export: right-aligned in 4 characters
// ("   7", "  42", " 512", "4096"), indices of 10,000 and more in full. The
// text lives in the shared buffer BASIC3D_temp_str, overwritten each call.
extern char BASIC3D_temp_str[64];
char *spaces_number(int n);
