// Maths built-ins: real functions (also named by the formula language),
// the reproducible random source over the fixed random table and the C
// library's clock-seeded one.
#pragma once

#include <cstdint>

struct Variable;

#include "core/random_table.h"

enum { SIZE_RAND = 65536 };
// Set once the C library generator has been seeded.
extern uint8_t initrand;

// The entry at the read position of the fixed random table; the position
// moves on by one, wrapping.
inline int32_t ReadRandomTable() { return staticrandom(); }

// Absolute value, listed only in the formula language's table.
float script_abs(Variable *params);
