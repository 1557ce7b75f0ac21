// The application shell: the one window and its OpenGL surface, the pending
// input record filled from window-system events, presents, display fades and
// pointer warping. The engine above sees only these C-style functions and
// globals.
#pragma once

#include <cstdint>

#include "platform/input.h"

struct PlatformEvent;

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

// One poll: returns 1 while Escape is up, 0 when it is down, the window
// has been closed or a stop signal came (app/stop_requests.h).
int ReadEvents();
void AppRun();
// Clears the window to the start-up grey 0.82.
void ClearWindowGrey();
void SwapBuffers();
