// The immediate interface items' built-in ("interface").
#include "core/image.h"
#include "core/strings.h"
#include "gui/fonte.h"
#include "gui/immediate_items.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "builtins/builtins_hosts.h"
#include "script/host_helpers.h"
#include "script/script_types.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

int script_interface(Variable *params) {
    CLIGNO = (CLIGNO + 1) % 10;
    const int op = params[2].int_value;
    if (op == IMM_DRAW) {
        DrawImmediateItems();
        return -1;
    }
    Variable &sv = params[3];
    const bool hasText = sv.kind == VAR_STRING && sv.string_value;
    const int outSize = !hasText ? 0 : (sv.bound > 0 ? sv.bound : BUILTIN_TEXT_SIZE);
    int r = moulinette(params[0].int_value, params[1].int_value, op, hasText ? sv.string_value : "",
                       hasText ? sv.string_value : nullptr, outSize);
    Render.Flush();
    return r;
}
