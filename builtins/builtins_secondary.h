// Secondary scenes driven by the scene script: the slot table SCENES, the
// load and free of a slot, the hand-over that runs a slot's own script, its
// drawing, lighting, registering and placement, the choice of the scene in
// use, the clones of a slot and the value slots every script shares.
//
// Numbers that stand for scenes in the built-ins: a slot 0 to 8,191, -1 the
// main scene, -666 the scene module (SCENEMODULE). A slot number outside the
// table, or a free slot, is refused by every built-in: the built-in does
// nothing and gives 0 (-1 where it reports a failure).
//
// Main thread only (the frame loop and the script interpreter).
#pragma once

#include <cstdint>

#include "core/maths.h"
#include "builtins/builtins_module.h"

struct SecondaryScene;
struct WOX;

enum {
    SECONDARY_SLOTS = 8192,
    SECONDARY_VALUE_SLOTS = 1024,
    SECONDARY_PATH_SIZE = 4096,
    // "sceneGet" for a scene in use that is in no slot.
    SECONDARY_NOT_IN_TABLE = 111111,
    SECONDARY_MODULE = -666,
    SECONDARY_MAIN = -1,
};

extern SecondaryScene *SCENES[SECONDARY_SLOTS];
// The scene in use saved by "secondarySceneSwitchParent", null otherwise.
extern WOX *BackSwitch;

// The value slots (indexed, not stacked), kept across loads and frees; the
// int and matrix slots are script-module globals (builtins/builtins_module.h).
extern float SceneStackFloats[SECONDARY_VALUE_SLOTS];
extern CVector SceneStackVectors[SECONDARY_VALUE_SLOTS];

// The record of slot n, null for a free slot or a number outside the table.
SecondaryScene *SecondarySlot(int n);
// The record of slot n when it holds a scene object, else null.
SecondaryScene *SecondaryLoaded(int n);


// Frees slot n (nothing when free or outside the table). A duplicate only
// loses its record; an owner with duplicates hands the shared scene to the
// first of them (the heir), which becomes the owner; the last record of a
// scene releases the scene object, program, containers, animation record
// and lightmap list. The renderer ends on its own containers and list.
void freeSecondaryScene(int n);
// Frees every slot (the main scene's load, when it keeps none).
void freeAllSecondaryScenes();
// Per-start preparation of a loaded secondary scene.
void LoadInitScene(WOX *scene);

// The renderer on a record's containers and lightmap list, and back on its
// own.
void SecondarySwitchRenderer(SecondaryScene *r);
void SecondarySwitchRendererBack();

// The script text of a scene as the script reader takes it: "{\n" text
// "\n}\n", sized to the text (malloc'd; null when memory runs out). The
// memory text source turns '$' into '"' and line feeds into CR LF.
char *SecondaryWrapScript(const char *text);
