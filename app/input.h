// Input state published once per frame, the frame timer and the first
// start-up step.
#pragma once

#include <cstdint>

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

extern double prevdt;
extern float old_dt;

// One poll: returns 1 while Escape is up, 0 when it is down or the window
// has been closed.
int ReadEvents();
void AppRun();
// Clears the window to the start-up grey 0.82.
void ClearWindowGrey();
void WarpMouse(int x, int y);
void TimeInit();
float TimeGet();
double getRealTime();
// Ends a text at its first CR or LF, in place.
void str_c(char *text);
// Turns every backslash of a path into a slash, in place.
void str_parse_slash(char *path);
void SwapBuffers();
