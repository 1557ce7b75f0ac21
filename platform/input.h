// Input and window state that the shell publishes once per frame and every
// subsystem reads (keys, buttons, pointer, wheel, the window's size and the
// screen's measures), the shell's pending input record, the frame clock and
// pointer warping. The shell (app/shell.h) fills them from the window
// system's events.
#pragma once

#include <cstdint>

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

// Published input.
extern int32_t TabKeys[512];
extern int32_t Bouton[2];
extern int32_t xMouse, yMouse;
extern int32_t WHEEL;
extern uint8_t KeyDown;
extern uint8_t KeyUp;
// A key went down in this frame, as seen by the text controls' pass.
extern uint8_t KeyDownPass;
// Per-key hold times of the key repeat.
extern int32_t timelapse[512];
extern int32_t LastKeyDown;
extern uint8_t Capital;
// Double-click countdown: set on a double click, counted down per frame.
extern int32_t DOUBLECLIC;
// Run-the-interaction-handler switch, 1 at start and at every scene start.
extern int32_t TOGGLE_ONINTERAC;

// The window and the screen.
extern int32_t windowed;
extern int32_t WX, WY;
extern int32_t LOWRESOLUTION;
extern int32_t dim[2];
extern int32_t SCREEN_X_FULLSCREEN, SCREEN_Y_FULLSCREEN;
extern int32_t SCREEN_WOX_4K;
extern float Inches_w, Inches_h, Inches;
extern float DesktopScale;

// The frame clock: the time of the last TimeInit or TimeGet, and the
// smoothed frame time.
extern double prevdt;
extern float old_dt;

void TimeInit();
// Time since the last call in 1/60 s units, smoothed 0.8 new + 0.2 old.
float TimeGet();
double getRealTime();
// Moves the pointer to window pixel (x, y) (scaled up to the screen in the
// low-resolution mode) and publishes the new position at once.
void WarpMouse(int x, int y);
