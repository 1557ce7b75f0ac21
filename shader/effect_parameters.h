// What the renderer keeps with a translated effect (CVertexProgram): the
// records of the parameters set by name and the vertex attributes of the
// attribute-location cache of each pass.
#pragma once

#include <cstdint>
#include <cstring>

// Maximum passes of an effect.
const int VB_MAX_PASSES = 16;

enum {
    VB_ATTR_POSITION = 0,
    VB_ATTR_POSITION2,
    VB_ATTR_COLOR,
    VB_ATTR_NORMAL,
    VB_ATTR_NORMAL2,
    VB_ATTR_WEIGHTS,
    VB_ATTR_TEXCOO0,  // MultiTexCoord0 .. 3 follow
    VB_ATTR_COUNT = 10,
    VB_ATTR_CACHE_PASSES = 8,
    VB_ATTR_UNKNOWN = -666,
};

// Kinds of a named parameter.
enum {
    NP_VECTOR = 0,
    NP_MATRIX = 1,
    NP_MATRIX_ARRAY = 2,
    NP_VECTOR_ARRAY = 3,
    NP_SAMPLER = 4,
    NP_DWORD = 5,  // declared dword: stored nowhere, never uploaded
};
const int NP_MATRICES = 320;      // room of the array storage, in matrices
const int NP_VECTOR_BASE = 256;   // vector arrays start at matrix 256
const int NP_VECTORS = 256;
const int NP_NAME = 24;
const int NP_LOCATION_UNKNOWN = -2;

// One parameter of an effect, set by name and uploaded by the draw. The
// records are elements of the translated program's parameter list.
struct CNamedParameter {
    float array[NP_MATRICES][16];
    float matrix[16];
    float vector[4];
    int32_t highestIndex = 0;
    char name[NP_NAME];
    uint32_t texture = 0;  // GL texture name of a sampler
    int32_t kind = NP_VECTOR;
    // Uniform location of each pass, -2 until looked up (-1: not declared).
    int32_t location[VB_MAX_PASSES];
    // Set by every value setter: one bit per pass whose program has still
    // to receive the value; the draw clears a pass's bit when it uploads.
    uint8_t changed = 0;
    // One bit per pass whose program has received a value of the record: a
    // setter giving the value already held changes nothing for those passes,
    // and a sampler's unit is set once.
    uint8_t uploaded = 0;

    CNamedParameter() {
        memset(array, 0, sizeof array);
        memset(matrix, 0, sizeof matrix);
        memset(vector, 0, sizeof vector);
        name[0] = 0;
        for (int p = 0; p < VB_MAX_PASSES; p++) location[p] = NP_LOCATION_UNKNOWN;
    }
    // The i-th four floats of a vector array.
    float *arrayVector(int i) { return array[NP_VECTOR_BASE] + 4 * i; }
};
const uint8_t NP_CHANGED_ALL = 0xff;
