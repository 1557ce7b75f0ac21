// The maths functions that scripts and formulas call by name (rows of the
// built-in table and of the formula language's table): real functions, the
// reproducible random source over the core random table and the C
// library's clock-seeded one. Each takes the callee's parameter records.
#pragma once

#include <cstdint>

struct Variable;

// The seeding flag of the C library generator behind "getRealRandom".
extern uint8_t initrand;

// Absolute value, listed only in the formula language's table.
float script_abs(Variable *params);

float script_exp(Variable *params);
float script_log(Variable *params);
float script_pow(Variable *params);
float script_inv(Variable *params);
float script_th(Variable *params);
float script_ch(Variable *params);
float script_sh(Variable *params);
float script_fact(Variable *params);
float script_sup(Variable *params);
float script_inf(Variable *params);
float script_int(Variable *params);
float script_scie(Variable *params);
float script_square(Variable *params);
float script_dirac(Variable *params);
float script_mod(Variable *params);
int script_rand(Variable *params);
float script_floatrand(Variable *params);
int script_getrandom(Variable *params);
