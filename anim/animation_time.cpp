#include "anim/animation_time.h"

float ANIM_DT = 0.0f;
int32_t KEYFRAMER_KEYNUM = 0;
