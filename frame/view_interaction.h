// The per-frame view interaction: the view set-up, the click and
// double-click counters of the first mouse button, the orbit camera about
// the focused object, the wheel zoom and the orbit by second-button drag.
#pragma once

#include <cstdint>

struct WOX;

// Click state: the first button as the previous call saw it, and the click
// counter between -17 and 17 (0 idle).
extern int32_t oldleftbouton;
extern int32_t ACTIVELEFTBUTTON;
// Pointer at the previous drag step; non-zero MAINSEL suspends the orbit by
// drag.
extern int32_t axMouse, ayMouse;
extern uint8_t MAINSEL;
// Zoom velocity carried from frame to frame.
extern float velZoom;
// Editor states that the interaction clears when their tools are off.
extern int32_t SELECTION_MAPPEREDIT;
extern int32_t MOVING_SUBWINDOWS;
extern int32_t UNDO_MANIA;
extern int32_t SELECTION_FACES_QUADSELECT;
extern int32_t TOGGLE_SELECTGROUPFACES;
extern int32_t SELECTVERTEX;

// The whole per-frame step; returns 0.
int onInteractions();
// Wheel zoom, then the target from the focused object (plus Decalage) and
// the camera moved about it, for Scene (SetFocus) or ActualScene
// (SetFocusAS). SetFocusOn does it for any scene.
void SetFocus();
void SetFocusAS();
void SetFocusOn(WOX *scene);
