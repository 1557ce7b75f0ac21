// The key-frame player's clock and switches as the rest of the program
// reads them.
#pragma once

#include <cstdint>

// 1 while an animation (and the scene script) runs; 0 ends the player's
// frame loop.
extern int32_t ANIM;
// Animation time in key frames: the integer part is the current key, the
// fraction the position between that key and the next.
extern float ANIM_DT;
// Skeleton key of the scene's current object.
extern int32_t KEYFRAMER_KEYNUM;
// The script's LOOP runs from the player (switch 5 of "setParam"; 1 at
// start).
extern int32_t TAG_ANIM_EXECUTESCRIPT;
// The animation ends at its last key instead of wrapping (switch 6; 1 at
// start).
extern int32_t TAG_ANIM_SINGLE;
