// Reading and writing the vector, matrix and string arguments of built-ins.
// A vector or matrix argument is the caller's own structure storage: a
// vector is three floats x, y, z; a matrix sixteen floats in the member
// order a11, a21, a31, a41, a12, ... a44. The call hands over the storage
// of whatever structure the script named, so each argument is checked
// first: an argument without storage, an array element outside its array
// (no element left), or a structure smaller than the value (a vector given
// for a matrix) is neither read (the readers return false and leave their
// output alone) nor written. A script call binds a record with no structure
// type to plain words (an array, a field), as many as its bound says; one
// with no structure type and no bound was not made by a script call (a
// host caller's own) and is taken as it is.
//
// A matrix converts to the engine's row-major CMatrix in one of two ways:
// by name (member a<i><j> is row i, column j: the script sees the matrix as
// the engine writes it) or by storage (member k is element k: the script
// sees the transpose).
#pragma once

#include "core/maths.h"
#include "script/script_types.h"

#include <cstring>

// Whether the argument's storage holds n floats: structure types 0 and 1 are
// every program's vector and matrix; others are looked up in the running
// program's structure table.
inline bool ArgHasFloats(const Variable &v, int n) {
    if (!v.float_storage) return false;
    if (v.struct_type < 0) return v.bound <= 0 || v.bound >= n;
    if (v.bound <= 0) return false;
    int words = 0;
    if (v.struct_type == 0) {
        words = 3;
    } else if (v.struct_type == 1) {
        words = 16;
    } else {
        const Fonction *f = function_in_execution;
        if (!f || !f->structures || !f->nstructures || v.struct_type >= *f->nstructures) return false;
        words = f->structures[v.struct_type].byte_size / 4;
    }
    return words >= n;
}

inline bool ArgVector(const Variable &v, CVector *out) {
    if (!ArgHasFloats(v, 3)) return false;
    const float *s = v.float_storage;
    out->Init(s[0], s[1], s[2]);
    return true;
}

inline void SetArgVector(Variable &v, const CVector &c) {
    if (!ArgHasFloats(v, 3)) return;
    v.float_storage[0] = c.x;
    v.float_storage[1] = c.y;
    v.float_storage[2] = c.z;
}

// Member a<i><j> sits at storage 4 (j - 1) + (i - 1); element (i, j) of the
// engine's matrix at 4 (i - 1) + (j - 1).
inline bool ArgMatrixByName(const Variable &v, CMatrix *out) {
    if (!ArgHasFloats(v, 16)) return false;
    const float *s = v.float_storage;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) out->m[4 * r + c] = s[4 * c + r];
    return true;
}

inline void SetArgMatrixByName(Variable &v, const CMatrix &m) {
    if (!ArgHasFloats(v, 16)) return;
    float *s = v.float_storage;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) s[4 * c + r] = m.m[4 * r + c];
}

inline bool ArgMatrixByStorage(const Variable &v, CMatrix *out) {
    if (!ArgHasFloats(v, 16)) return false;
    memcpy(out->m, v.float_storage, sizeof out->m);
    return true;
}

inline void SetArgMatrixByStorage(Variable &v, const CMatrix &m) {
    if (!ArgHasFloats(v, 16)) return;
    memcpy(v.float_storage, m.m, sizeof m.m);
}

// Copies a text into a string argument's buffer, cut to the buffer's
// capacity (its element count, the closing NUL included). Nothing without a
// buffer.
inline void SetArgText(Variable &v, const char *text) {
    if (!v.string_value || v.bound <= 0 || !text) return;
    size_t cap = (size_t)v.bound;
    size_t n = strnlen(text, cap - 1);
    memmove(v.string_value, text, n);
    v.string_value[n] = 0;
}
