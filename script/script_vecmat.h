// Values of vector and matrix expressions shared by the tree evaluator and
// the text evaluator: the scratch pool, value makers, the operations and
// reads and writes of places in a variable's storage. Not for use outside
// script/.
#pragma once

#include "script/script_types.h"

// Value-tree node kinds of vector and matrix expressions.
enum {
    GEN_PRODUCT = 0,
    GEN_SUM = 1,
    GEN_DIFFERENCE = 2,
    GEN_DOT = 3,
    GEN_CROSS = 4,
    GEN_VAR = 5,           // 5 / 6 / 7: local / global / parameter, string or hash
    GEN_BUILTIN = 8,
    GEN_CLASS = 9,
    GEN_NUMBER = 10,       // operand2: an ordinary tree
    GEN_INT = 11,          // 11 / 12 / 13
    GEN_FLOAT = 14,        // 14 / 15 / 16
    GEN_INT_ARRAY = 17,    // 17 / 18 / 19
    GEN_FLOAT_ARRAY = 20,  // 20 / 21 / 22
    GEN_STRUCT = 23,       // 23 / 24 / 25: whole, or a member as a whole
    GEN_MEMBER = 26,       // 26 / 27 / 28: number member
    GEN_ELEMENT = 29,      // 29 / 30 / 31: element of a structure array
    GEN_VECTOR = 32,       // 32 / 33: local / global vector
    GEN_MATRIX = 34,       // 34 / 35: local / global matrix
    GEN_DIVISION = 36,
};

// Target-node kinds.
enum {
    GEN_TARGET_LOCAL_NUMBER = 0,
    GEN_TARGET_LOCAL_VECTOR = 1,
    GEN_TARGET_LOCAL_MATRIX = 2,
    GEN_TARGET_LOCAL_ELEMENT = 3,
    GEN_TARGET_GLOBAL_NUMBER = 4,
    GEN_TARGET_GLOBAL_VECTOR = 5,
    GEN_TARGET_GLOBAL_MATRIX = 6,
    GEN_TARGET_GLOBAL_ELEMENT = 7,
    GEN_TARGET_PARAM_NUMBER = 8,
    GEN_TARGET_PARAM = 9,
};

// Scratch floats from the pool (zeroed); past its end a small spill buffer
// keeps the statement within bounds (its result is then meaningless).
float *ScTemp(int count);
ScGeneric ScScalar(float v);
ScGeneric ScOver(uint8_t type, float *data);
ScGeneric ScZero(uint8_t type);
// Number of floats a value carries (0 for a scalar).
int ScFloats(const ScGeneric &v);

ScGeneric ScAdd(ScGeneric a, ScGeneric b);
ScGeneric ScSub(ScGeneric a, ScGeneric b);
ScGeneric ScDot(ScGeneric a, ScGeneric b);
ScGeneric ScCross(ScGeneric a, ScGeneric b);
ScGeneric ScDiv(ScGeneric a, ScGeneric b);

// Floats of a variable's storage, or -1 when its extent is not known (a
// structure or array received as a parameter).
long ScStorageFloats(Fonction *f, Variable *v);
// The structure type of a structure variable, or null.
UDStructure *ScStructType(Fonction *f, Variable *v);
// Field type of member m of a structure type (0 when none).
int ScFieldType(UDStructure *t, int m);
// Whether member m of the type is read as a number.
bool ScNumberField(UDStructure *t, int m);
// The value of element i of a structure variable: member m (-1: the whole
// element) with member index j when has_j. Numbers, vectors, matrices and
// whole structures read in place; a place outside the storage reads zero.
ScGeneric ScStructRead(Fonction *f, Variable *v, int i, int m, bool has_j, int j);
// Copies the value's floats to word `word` of a structure variable's
// storage: `count` floats (the place's size), only when the value carries
// that many and the place lies inside the storage.
void ScStoreFloats(Fonction *f, Variable *v, long word, int count, ScGeneric value);

// A local, global or parameter by its code letter and number, or null.
Variable *ScCodedVariable(Fonction *f, char letter, int number);
