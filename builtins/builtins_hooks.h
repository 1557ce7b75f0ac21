// The built-ins that install the draw hooks (the hooks themselves are the
// frame drawing's: frame/frame_draw.h) and a switch kept for scripts.
#pragma once

#include "frame/frame_draw.h"

#include <cstdint>

// Kept for scripts ("forceTreeStencilShadows"); no drawing path reads it.
extern int32_t NO_FULL_GPU_SHADOWS;
