// The key selection marks of path editing.
#include "anim/anim.h"

int32_t tag_anim_camera[ANIM_TAG_KEYS];
int32_t tag_anim_target[ANIM_TAG_KEYS];
int32_t tag_anim_world[ANIM_TAG_KEYS];
int32_t tag_anim_added[ANIM_TAG_KEYS];
