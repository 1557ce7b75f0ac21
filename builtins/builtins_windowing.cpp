// The windowing built-ins: the interface's set-up, its events and the
// per-frame drawing and management of the windows.
#include "gui/interface.h"
#include "gui/interface_records.h"
#include "gui/windowing.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_paths.h"
#include "script/named_values.h"
#include "script/script_types.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

// ---------------------------------------------------------------------------
// Built-ins

namespace {

// The interface's scale is held between these (NaN takes the least): a
// scale of 0 divides the text sizes by zero, and the interface's fonts are
// made 15 x scale pixels high, 224 glyphs in one image: at 8 that image
// takes a few megabytes, at 64 some 800 MB, and a huge scale gives sizes no
// int holds.
const float WINDOWING_SCALE_MIN = 1.0f / 64, WINDOWING_SCALE_MAX = 8.0f;

float WindowingScale(float s) {
    if (!(s >= WINDOWING_SCALE_MIN)) return WINDOWING_SCALE_MIN;
    return s > WINDOWING_SCALE_MAX ? WINDOWING_SCALE_MAX : s;
}

}  // namespace

int script_initwindowing(Variable *params) {
    GI.interfaceTexture = params[0].int_value < 0 ? 998 : params[0].int_value;
    GI.SetEnv(0);
    float inches = Inches_h != 0 ? (float)RENDERY / Inches_h : 0;
    char font[1024];
    GI.Init(BuiltinFontFile(params[2].string_value, font, sizeof font), WindowingScale(params[1].float_value), inches,
            DesktopScale);
    return 0;
}

int script_texwindowing(Variable *params) {
    GI.interfaceTexture = params[0].int_value < 0 ? 998 : params[0].int_value;
    return 0;
}

int script_killwindowing(Variable *) {
    GI.Free();
    return 0;
}

int script_refreshwindowing(Variable *) {
    for (int i = 0; i < WINDOWING_SLOTS; i++)
        if (windowing_menubars[i]) GI.InitMenu(windowing_menubars[i]);
    return 0;
}

int script_managewindowing(Variable *) {
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
    Render.SetParams(RS_CULL, CULL_ON);
    Render.SetParams(RS_CULL, CULL_FRONT_CW);
    PROCESS_WINDOWING();
    Render.Flush();
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    return 0;
}

int script_drawsingledialog(Variable *params) {
    int k = params[0].int_value;
    bwDialog *d = WindowingDialog(k);
    if (!d) return 0;
    if (params[1].int_value != 0) GI.SetActive();
    else GI.SetIdle();
    int id = GI.DrawDialog(d);
    EVENT_SUB = GI.menuResult;
    Dispatch(events, &nevents, false, k, id);
    return 0;
}

int script_refreshcontextual(Variable *params) {
    bwMenu *m = WindowingMenu(params[0].int_value);
    if (!m) return 0;
    CONTEXTUAL = params[0].int_value;
    GI.InitMenuContextual(m);
    Bouton[0] = Bouton[1] = 0;
    return 0;
}

int script_contextmenu_drawn(Variable *) { return CONTEXTUAL >= 0 ? 1 : 0; }
int script_contextmenu(Variable *) { return Bouton[1] == 1 ? 1 : 0; }
int script_a_dialog_drawn(Variable *) { return isThereDialog() ? 1 : 0; }

int script_setevent(Variable *params) {
    AddEvent(events, &nevents, params[0].int_value, params[1].int_value, params[2].string_value);
    return 0;
}

int script_seteventmenu(Variable *params) {
    AddEvent(eventsmenus, &neventsmenus, params[0].int_value, params[1].int_value,
             params[2].string_value);
    return 0;
}

int script_seteventmenuctxt(Variable *params) {
    AddEvent(eventsmenusctxt, &neventsmenusctxt, params[0].int_value, params[1].int_value,
             params[2].string_value);
    return 0;
}

int script_resetevent(Variable *) {
    nevents = 0;
    return 0;
}

int script_reseteventmenu(Variable *) {
    neventsmenus = 0;
    return 0;
}

int script_reseteventtoolbar(Variable *) {
    neventstoolbar = 0;
    return 0;
}

int script_reseteventmenuctxt(Variable *) {
    neventsmenusctxt = 0;
    return 0;
}

// Freeing dialogs: the slot's events go with it (freeDialog only), the pool
// textures of its bitmaps are given back.
int script_freedialog(Variable *params) {
    int k = params[0].int_value;
    bwDialog *d = WindowingDialog(k);
    if (!d) return 0;
    int kept = 0;
    for (int i = 0; i < nevents && i < WINDOWING_EVENTS; i++)
        if (events[i].index != k) events[kept++] = events[i];
    nevents = kept;
    CLEANTEXTUREBITMAP(d);
    windowing_dialogs[k] = nullptr;
    DestroyDialog(d);
    return 0;
}

int script_freealldialog(Variable *) {
    for (int k = 0; k < WINDOWING_SLOTS; k++) {
        bwDialog *d = windowing_dialogs[k];
        if (!d) continue;
        CLEANTEXTUREBITMAP(d);
        windowing_dialogs[k] = nullptr;
        DestroyDialog(d);
    }
    return 0;
}
