// Small built-ins: platform answers, timer reset, physics depth, logs.
#include "builtins/builtins_services.h"

#include <cstdio>

#include "platform/input.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "builtins/builtins_hosts.h"
#include "script/named_values.h"
#include "script/script_diag.h"
#include "script/script_types.h"

int32_t VALUE_MEMORY_RECENT_ANDROID = 1;

// Subtracting from 50037, one below the range, keeps every mapped result negative and never zero:
// 50040 gives -3, while 50058 comes back unchanged.
int GetTextureNT(int n) { return (n >= 50038 && n <= 50057) ? 50037 - n : n; }

// The template is ten characters plus the terminator, which fills row exactly. Cell k lands at k +
// 1, past the opening bar, and values other than 1 and -1 keep their dot: 1, 0, -1 and five zeros
// give "|o.x.....|".
void BuiltinBoardRow(const int32_t cells[8], char row[11]) {
    snprintf(row, 11, "|........|");
    for (int k = 0; k < 8; k++) {
        if (cells[k] == -1) row[k + 1] = 'x';
        else if (cells[k] == 1) row[k + 1] = 'o';
    }
}

int script_reset_timer(Variable *params) {
    (void)params;
    TimeGet();
    // The step is set outright to 1, not derived from the time read above, whose result is
    // dropped.
    LEVELEDIT_TIME_DT = 1.0f;
    return 0;
}

int script_get_os(Variable *params) {
    (void)params;
    return 0;
}

int script_get_recentmodible(Variable *params) {
    (void)params;
    return VALUE_MEMORY_RECENT_ANDROID;
}

int script_get_macosx(Variable *params) {
    (void)params;
    return 1;
}

int script_get_win32(Variable *params) {
    (void)params;
    return 0;
}

int script_get_gles(Variable *params) {
    (void)params;
    return 1;
}

int script_set_highp(Variable *params) {
    (void)params;
    return 0;
}

int script_set_depth_env(Variable *params) {
    NITER_ENVPHYSIC = params[0].int_value;
    return 0;
}

// The log built-ins: the first three hand their text to the script result
// sink; the others write a line to the renderer log when logging is on.
int script_logstr(Variable *params) {
    // A null string is handed on as empty text, so the sink still gets a call.
    RES(params[0].string_value ? params[0].string_value : "");
    return 0;
}

int script_logstri(Variable *params) {
    char text[32];
    snprintf(text, sizeof text, "%d", params[0].int_value);
    RES(text);
    return 0;
}

int script_logstrf(Variable *params) {
    // The largest float prints 39 digits before the point, so with sign, point, six decimals and
    // terminator it needs 48 bytes.
    char text[64];
    snprintf(text, sizeof text, "%f", (double)params[0].float_value);
    RES(text);
    return 0;
}

int script_fn_log(Variable *params) {
    // Null text writes no line here, unlike in script_logstr.
    if (LOGING && params[0].string_value) C3DAPIBASE::LIB3DLog(params[0].string_value);
    return 0;
}

int script_fn_logi(Variable *params) {
    char text[32];
    snprintf(text, sizeof text, "(%d)", params[0].int_value);
    if (LOGING) C3DAPIBASE::LIB3DLog(text);
    return 0;
}

int script_fn_logi8(Variable *params) {
    int32_t cells[8];
    // The script must pass eight integer arguments, one per cell, in order.
    for (int k = 0; k < 8; k++) cells[k] = params[k].int_value;
    char row[11];
    BuiltinBoardRow(cells, row);
    if (LOGING) C3DAPIBASE::LIB3DLog(row);
    return 0;
}
