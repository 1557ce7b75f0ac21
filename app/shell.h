// The application shell: the one window and its OpenGL surface, the pending
// input record filled from window-system events, presents, display fades and
// pointer warping. The engine above sees only these C-style functions and
// globals.
#pragma once

#include <cstdint>

struct PlatformEvent;

// Pending input, written by the event handlers and read by the event pump.
struct UIRecord {
    int32_t left;          // 1 while the left button is down
    int32_t right;         // 1 while the right button is down
    int32_t middle;        // 1 while the middle button is down (never published)
    int32_t mouse_x;       // pointer in drawing-surface pixels, from the left
    int32_t mouse_y;       // pointer in drawing-surface pixels, from the top
    int32_t wheel;         // +1 after a downward scroll, -1 after an upward one
    uint8_t key_down;      // latched by every key press that stores a key
    uint8_t key_up;        // latched by every key release
    int32_t last_key;      // code of the last key pressed
    uint8_t caps_lock;     // 1 while Caps Lock is on
    int32_t keys[512];     // 1 while the key of that code is down
    int32_t deadkey;       // 0 none, 1 circumflex pending, 2 diaeresis pending
};

extern UIRecord MyUI;

extern int32_t windowed;
extern int32_t WX, WY;
extern int32_t LOWRESOLUTION;
extern int32_t dim[2];
extern int32_t SCREEN_X_FULLSCREEN, SCREEN_Y_FULLSCREEN;
extern int32_t SCREEN_WOX_4K;
extern float Inches_w, Inches_h, Inches;
extern float DesktopScale;
extern double fadefullscreen;
extern float redMin, redMax, redGamma, greenMin, greenMax, greenGamma, blueMin, blueMax, blueGamma;
// Set when the window is closed: the application terminates.
extern int32_t ShellTerminate;

// Start-up of the application once launched: application folder, window
// mode from "data/player.conf", window, then AppRun.
bool ShellStart();

void SetupAppDirC();
void OpenWindowC(int x, int y, int *w, int *h, int windowed_mode);
// A window of w by h pixels (not full screen), its size kept in WX and WY;
// true when it is open.
bool OpenWindowOfSize(int w, int h);
void PollDeviceC();
void SwapBufferC();
void FadeC();
void SetMousePositionC(int x, int y);
void GetWindowSizeC(int *w, int *h);
void GetFullScreenDimensionsC(int *w, int *h);

// The window mode of the third line of "data/player.conf": sets windowed and
// LOWRESOLUTION. A file shorter than three lines leaves its last line as
// the mode; a missing file leaves a window.
void ShellReadWindowMode(const char *conf_path);

// Applies one window-system event to an input record (key, modifier, dead-key,
// pointer, button and wheel translation). Pure but for the screen globals
// used by the low-resolution pointer scaling.
void ShellHandleEvent(UIRecord &ui, const PlatformEvent &ev);
void ShellClearInput(UIRecord &ui);
