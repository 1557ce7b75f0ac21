/*
 * Defines the player's clock and switches with their start values.
 */
#include "anim/animation_time.h"

int32_t ANIM = 0;
float ANIM_DT = 0.0f;
int32_t KEYFRAMER_KEYNUM = 0;
int32_t TAG_ANIM_EXECUTESCRIPT = 1;
int32_t TAG_ANIM_SINGLE = 1;
