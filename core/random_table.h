// The fixed table of pseudo-random integers read in order through one
// process-wide cursor: resetting the cursor replays the same sequence, so
// procedural content comes out the same at every run.
#ifndef CORE_RANDOM_TABLE_H
#define CORE_RANDOM_TABLE_H

// 65,536 values between 0 and 32767: the outputs of the linear congruential
// generator x <- x * 214013 + 2531011 (mod 2^32), (x >> 16) & 32767, from
// x = 1. Never written.
extern const int (&FILE_RAND)[65536];

// Index of the next value to read, 0 to 65535.
extern int pos_RAND;

// The value at the cursor; the cursor advances and wraps after 65535.
int staticrandom();
// Puts the cursor back at the start of the table.
void initrandom();

// The next table value modulo range; 0 without reading the table when range
// is 0.
int staticrandom_range(int range);
// The next table value as (value mod 10000) * 0.0001.
float staticrandom_float();

#endif
