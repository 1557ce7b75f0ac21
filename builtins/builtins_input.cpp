// Keyboard and mouse built-ins over the input globals that the shell
// publishes once per frame. KeyDown is a one-key buffer: "number" and
// "alphaNum" take the pending press, "isKeyDown" and "isKeyEdit" only look,
// "keyRelease" drops it.
#include <cmath>
#include <cstring>

#include "platform/input.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

namespace {

// Key table entries of the 32 named keys of "pad" and "unPad".
const int kNamedKeys[32] = {258, 259, 256, 257, 32,  13,  329, 330, 49,  50,  51,
                            52,  53,  54,  55,  56,  57,  48,  260, 261, 262, 263,
                            332, 333, 295, 127, 297, 296, 299, 301, 300, 9};

// The characters "isKeyEdit" accepts, Latin-1 accented letters included.
const char kEditChars[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz "
    "_$[](){}+-'^#/*|&<>.,;:!?\"\\"
    "\xe9\xe0\xe7\xe8\xf9\xef\xfc\xea\xee\xf4\xe2\xf6\xe4";

bool IsAlphaNum(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

int script_x_mouse(Variable *params) {
    (void)params;
    return xMouse;
}

int script_y_mouse(Variable *params) {
    (void)params;
    return yMouse;
}

int script_bouton_void(Variable *params) {
    int n = params[0].int_value;
    if (n == 0 || n == 1) Bouton[n] = 0;
    return 0;
}

int script_key_number(Variable *params) {
    (void)params;
    if (!KeyDown) return -1;
    KeyDown = 0;
    return LastKeyDown - 48;
}

int script_key_alpha(Variable *params) {
    (void)params;
    if (!KeyDown) return -1;
    KeyDown = 0;
    return IsAlphaNum(LastKeyDown) ? LastKeyDown : -1;
}

int script_direct_key(Variable *params) {
    int num = params[0].int_value;
    if (num < 0 || num >= 512) return 0;
    return TabKeys[num];
}

int script_key_dir(Variable *params) {
    int key = params[0].int_value;
    if (key < 0 || key >= 32) return 0;
    return TabKeys[kNamedKeys[key]] ? 1 : 0;
}

int script_unkey_dir(Variable *params) {
    int key = params[0].int_value;
    if (key >= 0 && key < 32) TabKeys[kNamedKeys[key]] = 0;
    return 0;
}

int script_keyboardreset(Variable *params) {
    (void)params;
    memset(TabKeys, 0, sizeof TabKeys);
    return 0;
}

int script_keydown(Variable *params) {
    (void)params;
    return KeyDown;
}

int script_keyboardok(Variable *params) {
    (void)params;
    KeyDown = 0;
    return 0;
}

int script_iskeyboardedit(Variable *params) {
    (void)params;
    char c = (char)(LastKeyDown & 0xFF);
    if (c == 0 || !strchr(kEditChars, c)) return 0;
    return LastKeyDown;
}

int script_fix_mouse(Variable *params) {
    (void)params;
    return 0;
}

int script_test_mouse(Variable *params) {
    float dx = (float)((int64_t)params[0].int_value - xMouse);
    float dy = (float)((int64_t)params[1].int_value - yMouse);
    const float d = sqrtf(dx * dx + dy * dy);
    // A distance past the int range is below no int.
    return d < 2147483648.0f && (int)d < params[2].int_value ? 1 : 0;
}

int script_bouton(Variable *params) {
    int n = params[0].int_value;
    if (n == 0 || n == 1) return Bouton[n];
    return n == -1 ? WHEEL : 0;
}

int script_bouton_double(Variable *params) {
    (void)params;
    return DOUBLECLIC ? 1 : 0;
}

int script_wheel(Variable *params) {
    (void)params;
    return WHEEL;
}

int script_toggle_interaction(Variable *params) {
    TOGGLE_ONINTERAC = params[0].int_value;
    return 0;
}

int script_mouse_center(Variable *params) {
    (void)params;
    WarpMouse(RENDERX / 2, Render.GetHeight() / 2);
    return 0;
}
