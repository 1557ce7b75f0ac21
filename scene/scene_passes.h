// Scene passes that the key-frame player and the scene-run resets call, and
// the added objects' link depths.
#pragma once

#include "core/maths.h"

#include <cstdint>

struct WOX;

// Link depth of each added object under another one; -666 when not linked.
extern int32_t TagAdded[8192];

// The environment seen from eye for glass object n, drawn into the scene's
// environment surface (WOX::DrawEnviro of the environment drawing, the
// default); null draws glass objects over the cleared surface.
extern void (*SceneDrawEnviroHook)(WOX *scene, CVector eye, int n);
// Reads added object n's property text into its fields (scene/property_text.cpp).
void FSM_Execute(WOX *scene, int n, unsigned flag);
// Releases the vertex buffers of the scene's 64 script effect slots and sets
// their count to 0.
void SceneCleanShaders(WOX *scene);
// Sets the scene's environment pre-calculation mode.
void SceneSetEnviroPrecalc(WOX *scene, int nt);
