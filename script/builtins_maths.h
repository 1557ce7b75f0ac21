// Maths built-ins: real functions (also named by the formula language),
// the reproducible random source over the fixed random table and the C
// library's clock-seeded one.
#pragma once

#include <cstdint>

struct Variable;

// The fixed random table: the first 65,536 outputs of the generator
// x = x * 214013 + 2531011, output (x >> 16) & 0x7FFF, from x = 1. It is
// kept here until the core module provides it.
enum { SIZE_RAND = 65536 };
extern const int32_t (&FILE_RAND)[SIZE_RAND];
// Read position in FILE_RAND, 0 to 65535.
extern int32_t pos_RAND;
// Set once the C library generator has been seeded.
extern uint8_t initrand;

// Sets the read position back to 0 (done at every script start).
void initrandom();
// The entry at the read position; the position moves on by one, wrapping.
int32_t ReadRandomTable();

// Absolute value, listed only in the formula language's table.
float script_abs(Variable *params);
