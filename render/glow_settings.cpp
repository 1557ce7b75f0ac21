/*
 * Gives the glow settings their storage and starting values, which match the per-run defaults.
 */
#include "render/glow_settings.h"

int32_t MEGA_GLOW = -1;
int32_t MEGA_GLOW_FOCUS = -1;
float GLOW_PARAM_VALUE_MISC = 0.1f;
float GLOW_PARAM_VALUE_MISC_K = 48.0f;
