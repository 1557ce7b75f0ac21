// Script built-ins that turn outlines into world objects of the main scene
// (sweep, extrusion, extrusion of every outline) and that copy one object
// between the tables of the scene in use (ActualScene) and the main scene
// (Scene), with the selected-texture query.
#pragma once

#include <cstdint>

// The selected texture slot, -1 at start; nothing in the player sets it.
extern int32_t SELECTED_TEXTURE;
