// The key-frame player's clock as the rest of the program reads it.
#pragma once

#include <cstdint>

// Animation time in key frames: the integer part is the current key, the
// fraction the position between that key and the next.
extern float ANIM_DT;
// Skeleton key of the scene's current object.
extern int32_t KEYFRAMER_KEYNUM;
