// State of the scene built-ins that a scene run clears or frees: the texts
// attached to objects, the script image slots, the sculpting brush's reset, the
// scene-switch hook and the pending texture uploads.
#pragma once

#include "core/image.h"

#include <cstdint>

struct Fonction;

enum { SCRIPT_OBJECT_TEXTS = 8192, SCRIPT_IMAGES = 64 };

// One heap text (malloc'd) per world object and per added object, set by
// "setObjectText" and "setObjectAddedText"; null when none.
extern char *str_objects[SCRIPT_OBJECT_TEXTS];
extern char *str_objects_added[SCRIPT_OBJECT_TEXTS];

// The script image slots (builtins/builtins_images.cpp): a slot is empty
// while its pixel pointer is null; the pixels are malloc'd and owned by the
// table. Width, height and flags stay when the pixels are freed.
extern IMAGE_DATAS images[SCRIPT_IMAGES];
// Empties every image slot at a script start, freeing what a previous run
// left in it.
void INIT_IMAGES();
// Frees the pixels of every image slot and empties it.
void FREE_IMAGES();

// The sculpting brush back at scale 0.4, force 0.02, no reference
// perimeters, no radius and no object (builtins/builtins_brush.cpp).
void INITBRUSHMANIASCRIPTS();

// 1 while a test compile reports into the in-memory diagnostics list.
extern int32_t TAG_RES_LOG;

// Script function run by "executeWOX" in place of loading the named scene;
// null when none.
extern Fonction *executewoxfunc;

// Serves the texture and bump-map update flags that the built-ins raised,
// in every secondary scene, the scene module and the main scene
// (builtins/builtins_textures.cpp); the number of uploads and rebuilds made.
int UPDATEMEGAZOB();

// Morphs added object n of the scene in use between its morph keys k1 and k2
// by t (builtins_anim_keys.cpp): with the scene's GpuMorphs the effects
// interpolate the stored key pair and fraction; otherwise the rest positions
// and normals are interpolated on the CPU and written into the object's
// morph buffer. Marks the object morphed by the script.
void DoMorphAdded(int n, int k1, int k2, float t);
// The same on added object n of a given scene (the key-frame player's).
struct WOX;
void DoMorphAddedScene(WOX *scene, int n, int k1, int k2, float t);
