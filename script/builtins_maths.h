// Maths built-ins: real functions (also named by the formula language),
// the reproducible random source over the core random table and the C
// library's clock-seeded one.
#pragma once

#include <cstdint>

struct Variable;

// The seeding flag of the C library generator behind "getRealRandom".
extern uint8_t initrand;

// Absolute value, listed only in the formula language's table.
float script_abs(Variable *params);
