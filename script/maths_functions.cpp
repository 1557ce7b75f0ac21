// Maths built-ins and the two random sources.
#include "script/maths_functions.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "core/random_table.h"
#include "script/host_helpers.h"
#include "script/script_types.h"

// Stays 0 until the first script_getrandom call seeds rand() and sets it; setting it back to 0
// makes the next call reseed.
uint8_t initrand = 0;

// Real functions.

float script_exp(Variable *params) { return expf(params[0].float_value); }

float script_log(Variable *params) { return logf(params[0].float_value); }

float script_pow(Variable *params) {
    double f = params[0].float_value, e = params[1].float_value;
    // Worked out through the logarithm in double, so a negative base gives NaN even for a whole
    // exponent.
    return (float)exp(e * log(f));
}

float script_inv(Variable *params) { return 1.0f / params[0].float_value; }

float script_th(Variable *params) { return tanhf(params[0].float_value); }

float script_ch(Variable *params) { return coshf(params[0].float_value); }

float script_sh(Variable *params) { return sinhf(params[0].float_value); }

// The product 1 x 2 x ... x (n - 1) in wrapping 32-bit arithmetic.
float script_fact(Variable *params) {
    int32_t n = BuiltinTrunc(params[0].float_value);
    if (n < 2) return 1.0f;
    // Unsigned, because signed overflow is undefined: n = 14 wraps to 1932053504.
    uint32_t p = 1;
    for (int32_t i = 1; i < n; i++) p *= (uint32_t)i;
    return (float)(int32_t)p;
}

float script_sup(Variable *params) {
    return params[0].float_value > params[1].float_value ? 1.0f : 0.0f;
}

float script_inf(Variable *params) {
    return params[0].float_value < params[1].float_value ? 1.0f : 0.0f;
}

// Both bounds are excluded, and a NaN gives 0.
float script_int(Variable *params) {
    float f = params[0].float_value;
    return (params[1].float_value < f && f < params[2].float_value) ? 1.0f : 0.0f;
}

float script_scie(Variable *params) {
    float f = params[0].float_value;
    float t = truncf(f);
    float u = f > 0.0f ? f - t : t - f;
    // Triangle wave of period 1, symmetric about zero: 0.25 and 0.75 both give 0.5, and 0.5 gives
    // the peak, 1.
    return u < 0.5f ? 2.0f * u : (0.5f - u) * 2.0f + 1.0f;
}

float script_square(Variable *params) {
    float f = params[0].float_value;
    float t = truncf(f);
    // Negative values test the opposite half so that the wave keeps its period across zero: 0.25
    // and -0.75 give 1, -0.25 gives 0.
    if (f > 0.0f) return f - t < 0.5f ? 1.0f : 0.0f;
    return t - f >= 0.5f ? 1.0f : 0.0f;
}

float script_dirac(Variable *params) {
    float d = params[0].float_value - params[1].float_value;
    if (!(d >= 0.0f)) d = params[1].float_value - params[0].float_value;
    // The third parameter is the full width of the window, so half of it lies on each side; a
    // width of 0 never gives 1.
    return d < params[2].float_value * 0.5f ? 1.0f : 0.0f;
}

// f - trunc(trunc(f / m) x m), both truncations to an int.
float script_mod(Variable *params) {
    float f = params[0].float_value, m = params[1].float_value;
    int32_t q = BuiltinTrunc(f / m);
    // The product is truncated too, which shows with a fractional m: 5 and 1.5 give q = 3, p = 4
    // and a result of 1. When m is 0, p is 0 and f comes back.
    int32_t p = BuiltinTrunc((float)q * m);
    return f - (float)p;
}

float script_abs(Variable *params) { return fabsf(params[0].float_value); }

// Random numbers.

int script_rand(Variable *params) { return staticrandom_range(params[0].int_value); }

float script_floatrand(Variable *params) {
    (void)params;
    return staticrandom_float();
}

int script_getrandom(Variable *params) {
    if (!initrand) {
        srand((unsigned)time(nullptr));
        initrand = 1;
    }
    int32_t range = params[0].int_value;
    // A remainder by zero is undefined; a negative range still gives results from 0 up.
    if (range == 0) return 0;
    return rand() % range;
}
