/*
 * Runs the player's window from start-up to the last frame: it chooses the window mode, opens the
 * window, turns platform events into the key and mouse state of a UIRecord, and fades a
 * full-screen display through its gamma. ShellStart reads the mode before OpenWindowC, which
 * depends on LOWRESOLUTION, and enters AppRun only with an open window. PollDeviceC passes queued
 * events to ShellHandleEvent, which fills MyUI. The gamma saved by OpenWindowC is the base for the
 * later fades in SwapBufferC and FadeC.
 */
#include "app/shell.h"

#include "app/prog.h"
#include "app/stop_requests.h"
#include "core/strings.h"
#include "platform/input.h"
#include "platform/platform.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// Fade-in progress: -1 when none runs, otherwise the fraction of the saved maxima, set to 0 by
// OpenWindowC and raised by SwapBufferC.
double fadefullscreen = -1.0;
// The display's own formula, kept unscaled so that each fade step scales from the original instead
// of compounding.
float redMin, redMax, redGamma, greenMin, greenMax, greenGamma, blueMin, blueMax, blueGamma;
int32_t ShellTerminate = 0;

namespace {

void SavedGamma(float f[9]) {
    f[0] = redMin; f[1] = redMax; f[2] = redGamma;
    f[3] = greenMin; f[4] = greenMax; f[5] = greenGamma;
    f[6] = blueMin; f[7] = blueMax; f[8] = blueGamma;
}

// The saved formula with each channel's maximum scaled by f.
void SetScaledGamma(double f) {
    float g[9];
    SavedGamma(g);
    g[1] = (float)(g[1] * f);
    g[4] = (float)(g[4] * f);
    g[7] = (float)(g[7] * f);
    PlatformSetGammaFormula(g);
}

// Blocks for about a hundred steps, so a sleep of 1500 takes at least 0.15 s. The display is left
// dark; the caller has to bring the gamma back.
void FadeDisplay(int sleep_us) {
    for (double f = 1.0; f >= 0; f -= 0.01) {
        SetScaledGamma(f);
        PlatformSleepMicroseconds(sleep_us);
    }
}

// Entries 328, 331, 334 and 337 each combine the two that follow, so 328 stays 1 while either 329
// or 330 is held. Call it after any change to those, since TranslateUnit reads 328 and 334.
void RecomputeModifiers(UIRecord &ui) {
    ui.keys[328] = (ui.keys[329] || ui.keys[330]) ? 1 : 0;
    ui.keys[331] = (ui.keys[332] || ui.keys[333]) ? 1 : 0;
    ui.keys[334] = (ui.keys[335] || ui.keys[336]) ? 1 : 0;
    ui.keys[337] = (ui.keys[338] || ui.keys[339]) ? 1 : 0;
}

int ModifierEntry(int hwkey) {
    switch (hwkey) {
    case 54: return 339;
    case 55: return 338;
    case 56: return 329;
    case 57: return 340;
    case 58: return 335;
    case 59: return 332;
    case 60: return 330;
    case 61: return 336;
    case 62: return 333;
    default: return -1;
    }
}

// The symbol row of a French keyboard: plain, shifted and Option columns.
struct RemapRow { int ch, plain, shifted, option, option_shifted; };
// Rows are matched on ch after the case step. For example 40 gives 53 when shifted, 123 with
// Option and 91 with both.
const RemapRow kRemap[] = {
    {33, 33, 56, 32, 32},
    {34, 34, 51, 32, 32},
    {38, 38, 49, 32, 32},
    {39, 39, 52, 32, 32},
    {40, 40, 53, 123, 91},
    {41, 41, 32, 125, 93},
    {58, 58, 47, 32, 92},
    {59, 59, 46, 32, 32},
    {60, 60, 62, 32, 32},
    {64, 64, 35, 32, 32},
    {167, 32, 54, 32, 32},
    {224, 224, 48, 32, 32},
    {231, 231, 57, 32, 32},
    {232, 232, 55, 32, 32},
    {233, 233, 50, 32, 32},
};

// Per-character steps of a key press or release: the key code of one UTF-16
// unit, or -1 when the unit stores no key.
int TranslateUnit(UIRecord &ui, unsigned c) {
    int code;
    bool shifted = false;
    bool remap = true;
    if (c >= 256) {
        // Of the units above 255, only F700 to F7FF are kept, moved to 256 to 511 to fit the
        // 512-entry key table: F704 becomes 260.
        if (c < 0xF700 || c > 0xF7FF) return -1;
        c -= 0xF600;
    }
    if (c == 0) return -1;
    code = (int)c;
    // A pending dead key is used up by the next unit. With state 1, "e" is index 1 and gives 234;
    // with state 2 it gives 235. The zero test above matters here, because strchr would match the
    // terminator and index past both tables.
    if (ui.deadkey == 1 || ui.deadkey == 2) {
        int state = ui.deadkey;
        ui.deadkey = 0;
        static const char vowels[] = "aeiou";
        static const int circ[] = {226, 234, 238, 244, 251};
        static const int diae[] = {228, 235, 239, 246, 252};
        const char *p = code < 128 ? strchr(vowels, code) : nullptr;
        if (p) {
            int i = (int)(p - vowels);
            code = state == 1 ? circ[i] : diae[i];
            return code;  // stored as composed
        }
        shifted = false;
    } else {
        // Caps lock and shift cancel each other out. Letters are then forced to the resulting
        // case, whatever case the platform delivered.
        shifted = (ui.caps_lock != 0) != (ui.keys[328] != 0);
        if (shifted) {
            if (code >= 'a' && code <= 'z') code -= 32;
        } else {
            if (code >= 'A' && code <= 'Z') code += 32;
        }
    }
    bool option = ui.keys[334] != 0;
    // The codes in this chain skip the table. With shift and Option together, 47 gives 92, 53
    // gives 91 and 176 gives 93; otherwise they stay as they are.
    if (code == 47) {
        if (shifted && option) code = 92;
        remap = false;
    } else if (code == 61) {
        remap = false;
    } else if (code == 53 && shifted && option) {
        code = 91;
        remap = false;
    } else if (code == 176 && shifted && option) {
        code = 93;
        remap = false;
    } else if (code == 53 || code == 176) {
        remap = false;
    } else if ((code >= 48 && code <= 57) || (code >= 42 && code <= 45) || code == 163) {
        remap = false;
    }
    if (remap) {
        for (const RemapRow &r : kRemap) {
            if (r.ch != code) continue;
            if (option) code = shifted ? r.option_shifted : r.option;
            else code = shifted ? r.shifted : r.plain;
            break;
        }
    }
    // Code 3 shares the entry of carriage return.
    if (code == 3) code = 13;
    return code;
}

} // namespace

void ShellClearInput(UIRecord &ui) {
    memset(ui.keys, 0, sizeof(ui.keys));
    ui.left = ui.right = ui.middle = 0;
    ui.caps_lock = 0;
    ui.key_down = ui.key_up = 0;
    ui.last_key = 0;
    ui.wheel = 0;
}

void ShellHandleEvent(UIRecord &ui, const PlatformEvent &ev) {
    switch (ev.type) {
    case PEV_MODIFIER: {
        int entry = ModifierEntry(ev.hwkey);
        if (entry < 0) return;
        // The entry is flipped, not set from a direction, so a press and its release must each
        // arrive as one event.
        ui.keys[entry] = ui.keys[entry] ? 0 : 1;
        if (entry == 340) ui.caps_lock = (uint8_t)ui.keys[340];
        RecomputeModifiers(ui);
        return;
    }
    case PEV_KEY_DOWN:
        // The first press arms state 1, or 2 with shift held. A second press cancels it and
        // reports 94 through last_key, without marking entry 94 as held.
        if (ev.hwkey == HWKEY_DEADKEY) {
            if (ui.deadkey) {
                ui.deadkey = 0;
                ui.key_down = 1;
                ui.last_key = 94;
            } else {
                ui.deadkey = ui.keys[328] ? 2 : 1;
            }
        }
        for (int i = 0; i < ev.nchars && i < 4; i++) {
            int code = TranslateUnit(ui, ev.chars[i]);
            if (code < 0 || code >= 512) continue;
            // The window system's repeats of a held key are presses too.
            ui.keys[code] = 1;
            ui.key_down = 1;
            ui.last_key = code;
            // Codes 260 to 271 are marked as held and recorded in last_key, but do not raise
            // key_down.
            if (code >= 260 && code <= 271) ui.key_down = 0;
        }
        return;
    case PEV_KEY_UP:
        for (int i = 0; i < ev.nchars && i < 4; i++) {
            int code = TranslateUnit(ui, ev.chars[i]);
            if (code < 0 || code >= 512) continue;
            ui.keys[code] = 0;
            ui.key_up = 1;
        }
        return;
    case PEV_MOUSE_MOVE: {
        int x = ev.x, y = ev.y;
        // Screen positions are scaled to the reduced drawing size: with a 1920 screen and dim[0]
        // at 960, x = 1000 becomes 500. The tests avoid dividing by zero.
        if (LOWRESOLUTION) {
            if (SCREEN_X_FULLSCREEN > 0) x = dim[0] * x / SCREEN_X_FULLSCREEN;
            if (SCREEN_Y_FULLSCREEN > 0) y = dim[1] * y / SCREEN_Y_FULLSCREEN;
        }
        ui.mouse_x = x;
        ui.mouse_y = y;
        return;
    }
    case PEV_BUTTON_DOWN:
    case PEV_BUTTON_UP: {
        int v = ev.type == PEV_BUTTON_DOWN ? 1 : 0;
        if (ev.button == 0) ui.left = v;
        else if (ev.button == 1) ui.right = v;
        else ui.middle = v;
        return;
    }
    case PEV_WHEEL:
        // A zero movement leaves the earlier wheel value in place.
        if (ev.wheel_dy < 0) ui.wheel = 1;
        else if (ev.wheel_dy > 0) ui.wheel = -1;
        return;
    case PEV_CLOSE:
        ShellTerminate = 1;
        return;
    default:
        return;
    }
}

void SetupAppDirC() {
    char folder[4096];
    if (PlatformApplicationFolder(folder, (int)sizeof(folder))) {
        if (chdir(folder) != 0) {
            // The working folder stays as it was.
        }
    }
}

// The mode is the third line. A shorter file leaves its last line to be compared, and a missing
// file or any other text means windowed.
void ShellReadWindowMode(const char *conf_path) {
    char line[1024];
    line[0] = 0;
    FILE *f = fopen(conf_path, "r");
    if (f) {
        for (int i = 0; i < 3; i++)
            if (!fgets(line, sizeof(line), f)) break;
        fclose(f);
    }
    str_c(line);
    windowed = 1;
    LOWRESOLUTION = 0;
    if (strcmp(line, "fullscreen") == 0) windowed = 0;
    if (strcmp(line, "fullscreenlowres") == 0) {
        windowed = 0;
        LOWRESOLUTION = 1;
    }
}

bool ShellStart() {
    // From here on a stop signal ends the player even while a scene script
    // holds the main thread. The handlers come first: the window system,
    // once started, would install its own for any signal left at its default
    // action, and a signal taken there only queues a close for a frame loop
    // that a start-up (or a script that never returns) may not reach.
    InstallStopRequests();
    // Changing folder first makes relative paths, the configuration's included, resolve from the
    // application folder.
    SetupAppDirC();
    ShellReadWindowMode(PLAYER_CONF);
    int sw = 0, sh = 0;
    PlatformScreenSize(&sw, &sh);
    // A 1920 x 1080 screen gives 1728 x 918, unless both player sizes below are positive.
    WX = (int)(0.9f * (float)sw);
    WY = (int)(0.85f * (float)sh);
    if (PlayerWindowWidth > 0 && PlayerWindowHeight > 0) {
        WX = PlayerWindowWidth;
        WY = PlayerWindowHeight;
    }
    OpenWindowC(0, 0, &WX, &WY, windowed);
    if (!PlatformWindowIsOpen()) {
        fprintf(stderr, "the player cannot open its window\n");
        return false;
    }
    AppRun();
    StopRequestsShutDownDone();
    return true;
}

// Ignores the configured mode. WX and WY receive the size actually obtained, which can differ from
// the one asked for.
bool OpenWindowOfSize(int w, int h) {
    windowed = 1;
    LOWRESOLUTION = 0;
    OpenWindowC(0, 0, &w, &h, 1);
    WX = w;
    WY = h;
    return PlatformWindowIsOpen();
}

// w and h are read only for a windowed mode and receive the drawing size on success; a failed
// opening leaves them unchanged. The window is centred, so x and y have no effect.
void OpenWindowC(int x, int y, int *w, int *h, int windowed_mode) {
    int fw = 0, fh = 0;
    PlatformScreenSize(&fw, &fh);
    float hdpi, vdpi;
    if (fw > 0 && fh > 0 && PlatformScreenDPI(&hdpi, &vdpi)) {
        // Pixels per millimetre times 12.7.
        Inches_w = hdpi / 25.4f * 12.7f;
        Inches_h = vdpi / 25.4f * 12.7f;
        // The divisors are half the dots per inch, hence the 0.5: 1920 x 1080 at 96 gives 40 and
        // 22.5, a diagonal of about 22.9 inches.
        Inches = 0.5f * sqrtf((fw / Inches_w) * (fw / Inches_w) + (fh / Inches_h) * (fh / Inches_h));
    }
    // The factor is 1/1920, so a longest side of 3840 gives 2.
    DesktopScale = (float)(fw > fh ? fw : fh) * 0.00052083336f;
    SCREEN_X_FULLSCREEN = fw;
    SCREEN_Y_FULLSCREEN = fh;
    SCREEN_WOX_4K = (fw > 3072 || fh > 3072) ? 1 : 0;

    bool full = (windowed_mode & 0xff) == 0;
    PlatformWindowSpec spec;
    int cw, ch;
    if (full) {
        cw = fw;
        ch = fh;
        spec.fullscreen = true;
    } else {
        cw = *w;
        ch = *h;
        spec.x = (int)((fw - *w) * 0.5);
        spec.y = (int)((fh - *h) * 0.5);
    }
    spec.width = cw;
    spec.height = ch;
    int dw = cw, dh = ch;
    // Drawing is done at half size, 960 x 540 for 1920 x 1080; dim keeps that size for the mouse
    // scaling and GetWindowSizeC.
    if (LOWRESOLUTION) {
        dw = (int)(cw * 0.5);
        dh = (int)(ch * 0.5);
        dim[0] = dw;
        dim[1] = dh;
        spec.backing_width = dw;
        spec.backing_height = dh;
    }
    (void)x;
    (void)y;
    if (!PlatformOpenWindow(spec)) return;
    // The display can only be faded once the window holds its gamma.
    if (full) {
        float g[9];
        if (PlatformGetGammaFormula(g)) {
            redMin = g[0]; redMax = g[1]; redGamma = g[2];
            greenMin = g[3]; greenMax = g[4]; greenGamma = g[5];
            blueMin = g[6]; blueMax = g[7]; blueGamma = g[8];
            FadeDisplay(1500);
        }
        fadefullscreen = 0;
    }
    PlatformRaiseWindow();
    PlatformSetSwapInterval(1);
    GetWindowSizeC(&dw, &dh);
    *w = dw;
    *h = dh;
    ShellClearInput(MyUI);
}

// Empties the queue, so a key pressed and released between two calls ends with its entry at 0
// while key_up is still raised.
void PollDeviceC() {
    PlatformEvent ev;
    while (PlatformPollEvent(&ev)) ShellHandleEvent(MyUI, ev);
}

void SwapBufferC() {
    PlatformSwap();
    // Each swap adds 0.2, so the fifth one reaches full brightness and hands the gamma back to the
    // platform.
    if (fadefullscreen > -1) {
        fadefullscreen += 0.2;
        SetScaledGamma(fadefullscreen);
        if (fadefullscreen >= 1.0) {
            fadefullscreen = -1;
            PlatformRestoreGamma();
        }
    }
}

// Does nothing in a window. The black frame is shown before the gamma returns, otherwise the last
// picture would flash back.
void FadeC() {
    if ((windowed & 0xff) != 0) return;
    FadeDisplay(2500);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    PlatformSwap();
    PlatformRestoreGamma();
}

void SetMousePositionC(int x, int y) { PlatformWarpMouse(x, y); }

void GetWindowSizeC(int *w, int *h) {
    if (LOWRESOLUTION && PlatformWindowIsOpen()) {
        *w = dim[0];
        *h = dim[1];
        return;
    }
    PlatformDrawableSize(w, h);
}

// A failed query gives 0 x 0 rather than leaving the outputs unset.
void GetFullScreenDimensionsC(int *w, int *h) {
    if (!PlatformScreenSize(w, h)) *w = *h = 0;
}
