// Draw hooks: script functions that the frame drawing runs before and after
// the scene draw, and in place of the built-in glow pass. Null when none;
// the scene-script runner clears them at every compile, start and stop.
#pragma once

#include <cstdint>

struct Fonction;

extern Fonction *function_before_draw;
extern Fonction *function_after_draw;
extern Fonction *function_glow_draw;

// Kept for scripts ("forceTreeStencilShadows"); no drawing path reads it.
extern int32_t NO_FULL_GPU_SHADOWS;
