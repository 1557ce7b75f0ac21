// Object property texts: the lines of an added object's text that set its
// two object lights, its shadow flag, its spot texture and its impostor.
#pragma once

struct WOX;

// Interprets the property text of added object n of scene (the third
// argument is unused). Out-of-range objects are left alone.
void FSM_Execute(WOX *scene, int n, unsigned int);
