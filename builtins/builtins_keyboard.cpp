// The on-screen keyboard's built-ins.
#include "gui/interface.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

#include <cstring>

// Turns the on-screen keyboard on for exactly 1 and off for other values; while it is off,
// requests to slide it in or out change nothing.
int script_toggle_virtualkeyboard(Variable *params) {
    GI.keyboardEnabled = params[0].int_value == 1;
    return 0;
}

int script_virtualkeyboard(Variable *params) {
    if (!GI.keyboardEnabled) return 0;
    if (params[0].int_value == 1) {
        GI.keyboardSlide = 0;
        GI.keyboardSlideSpeed = 0.05f;
    } else {
        GI.keyboardSlideSpeed = -0.05f;
    }
    return 0;
}
