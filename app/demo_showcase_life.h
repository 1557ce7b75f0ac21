// The living things of the demo scene: a skinned figure that walks a path
// round the pillar, a second figure that the script makes a ragdoll and
// drops onto the step, two plants, and the parts the script makes itself (a
// moving metaball blob and a line of 3D text).
#pragma once

#include <string>

struct WOX;

// Appends the figures (world objects LIFE_WALKER and LIFE_DOLL, each with
// its skeleton and skinning weights; the walker's skeleton carries the four
// keys of a walking step), the plants and the textures of slots 7 to 9 to
// the demo scene. False when memory runs out.
bool BuildDemoLife(WOX *w);
// The script's share of the living things, as the scene file keeps it:
// globals and the functions LIFE_OPEN (called at the end of OPEN, once the
// physics world exists), LIFE_LOOP (every frame) and LIFE_DRAW (after the
// scene's draw).
const char *DemoLifeScript();
