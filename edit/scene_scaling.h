// Moving and resizing a whole scene at once: the objects with their point
// records and the lights (SCENEDISPLACE), the texture coordinates of many
// objects (MAPPERFULLSCENESCALING), and the whole scene by three axis
// factors with its animation keys, plants and lights kept consistent
// (FULLSCENESCALING). Main thread only.
#pragma once

#include "core/maths.h"

struct WOX;

// The mapping and size factor, and the three axis factors (1 at start);
// they keep the values of the last command that set them.
extern float SCALING_FACTOR;
extern float SCALING_FACTORX, SCALING_FACTORY, SCALING_FACTORZ;

// lightsOnly 1: only the renderer's lights move by d. Otherwise every world
// and added object and the first vector of every point record of the added
// objects move by d, and the lights too when keepLights is 0. No changed
// mark is set.
void SceneDisplace(WOX *scene, CVector d, int lightsOnly, int keepLights);
// The first texture coordinates of the selected objects of the edit target
// (TOGGLE_SELECTION set) or of every object of its table are multiplied by
// SCALING_FACTOR; each gets its changed mark.
void MapperFullSceneScaling(WOX *scene);
// Resizes the scene by (SCALING_FACTORX, Y, Z), with the mean factor m for
// the camera distance and the plant sizes: the animation keys (with one
// frame or more), the world objects (placement baked, scaled, re-centred
// with zero rotation), the added objects (rebuilt the same way unless
// tag_preserve2 is set or the object is named "TAG": then only moved), the
// point records, the plants (moved with tag_preserve3 set, else grown again
// at the new size, sharing the geometry of an earlier equal plant) and the
// lights.
void FullSceneScaling(WOX *scene);
