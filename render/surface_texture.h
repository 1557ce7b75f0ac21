// The GL name behind a secondary surface, for the samplers that read one.
#pragma once

#include <cstdint>

struct C3DAPIBASE;

// GL name of the colour texture of secondary surface k (its storage made on
// first use); 0 outside the surface table.
uint32_t SurfaceTextureName(C3DAPIBASE *api, int k);
