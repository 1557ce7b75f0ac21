// Scene passes that the key-frame player and the scene-run resets call, and
// the added objects' link depths. The visibility pass, the bounds and light
// lists and the restoration of the built-in effects
// belong to the lighting and drawing code: it sets the hooks, and a scene
// whose code does not set one skips that pass.
#pragma once

#include "core/maths.h"

#include <cstdint>

struct WOX;

// Link depth of each added object under another one; -666 when not linked.
extern int32_t TagAdded[8192];

extern void (*SceneSetFrameHook)(WOX *scene);              // per-frame visibility
extern void (*SceneBoxesHook)(WOX *scene);                 // bounds, radii, light lists
extern void (*SceneRestoreShadersHook)(WOX *scene);        // effects scripts replaced
// The environment seen from eye for glass object n, drawn into the scene's
// environment surface (WOX::DrawEnviro of the environment drawing, the
// default); null draws glass objects over the cleared surface.
extern void (*SceneDrawEnviroHook)(WOX *scene, CVector eye, int n);
// Bounds and lights of the added objects from index `from` on (the ones a
// run of edit commands made).
extern void (*SceneBoxesAddedHook)(WOX *scene, int from);

void SceneSetFrame(WOX *scene);
void SceneBoxes(WOX *scene);
void SceneRestoreShaders(WOX *scene);
void SceneBoxesAdded(WOX *scene, int from);
// Reads added object n's property text into its fields (scene/property_text.cpp).
void FSM_Execute(WOX *scene, int n, unsigned flag);
// Releases the vertex buffers of the scene's 64 script effect slots and sets
// their count to 0.
void SceneCleanShaders(WOX *scene);
// Sets the scene's environment pre-calculation mode.
void SceneSetEnviroPrecalc(WOX *scene, int nt);
