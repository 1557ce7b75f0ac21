// The scene object: so far its object tables, the image slots that scripts
// paint into (the texture and the bump map of each of the 224 texture slots),
// the per-slot flags that ask for a changed image to be uploaded again, the
// skeletons of the world objects and the current world object of the edit
// tools.
#pragma once

#include <cstdint>

struct CObject3D;
struct CTree;

enum { WOX_TEXTURE_SLOTS = 224, WOX_MAX_OBJECTS = 8192 };

// One image slot. Textures hold 4 bytes per pixel (R, G, B, A), bump maps
// 1 byte per pixel; rows of `width` pixels follow one another.
struct WOXImageSlot {
    uint8_t used = 0;          // non-zero when the slot holds an image
    uint8_t *pixels = nullptr; // not owned here
    int32_t width = 0;
    int32_t height = 0;
};

struct WOX {
    // World objects (the static meshes of the scene file) and added objects
    // (the dynamic ones placed on top); the counts say how many leading
    // entries are in use, an empty entry is null.
    int32_t nbObjects = 0;
    int32_t nbAddedObjects = 0;
    CObject3D *objects[WOX_MAX_OBJECTS] = {};
    CObject3D *addedObjects[WOX_MAX_OBJECTS] = {};
    WOXImageSlot textures[WOX_TEXTURE_SLOTS];
    WOXImageSlot bumps[WOX_TEXTURE_SLOTS];
    // {texture changed, bump map changed} of every slot: 1 asks for the
    // image to be uploaded again before the next frame.
    int32_t changed[WOX_TEXTURE_SLOTS][2] = {};
    // Skeleton of each world object, null when it has none; owned by the
    // scene.
    CTree *skeletons[WOX_MAX_OBJECTS] = {};
    // The world object the editing operations act on, -1 none.
    int32_t firstSelectedWorldObject = -1;
};

// The scene whose images scripts read and write, and the one whose changed
// flags they set (the same scene unless a secondary scene is being run).
extern WOX *ActualScene;
extern WOX *ActualTextureScene;

// Added object `add` of the scene in use, or null when there is no scene,
// `add` is outside the table's used entries or the entry is empty.
CObject3D *ActualAddedObject(int add);
