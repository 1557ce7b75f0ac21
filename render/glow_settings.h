// Settings of the glow pass that scene scripts change and every run of a
// scene resets.
#pragma once

#include <cstdint>

// Glow level and focus forced by the script; -1 lets the scene decide.
extern int32_t MEGA_GLOW;
extern int32_t MEGA_GLOW_FOCUS;
// Blend weight and kernel size of the glow pass (0.1 and 48 at every run
// start and stop).
extern float GLOW_PARAM_VALUE_MISC;
extern float GLOW_PARAM_VALUE_MISC_K;
