// Scene file frame shared by the loader, the writer and the block readers:
// the load and save flags, the glow tables and the refusal message.
#pragma once

#include <cstdio>

struct WOX;
class CDataContainer;

enum : unsigned {
    WOX_LOAD_TESSELLATE = 0x1,
    WOX_LOAD_KEEP_RESOURCES = 0x4,
    WOX_LOAD_KEEP_COLOURS = 0x8,
    WOX_LOAD_KEEP_DAYLIGHT_VECTOR = 0x40,
    WOX_LOAD_NO_EFFECTS = 0x400,
    WOX_LOAD_SECONDARY = 0x2000,
    WOX_LOAD_SHADOWS_2 = 0x4000,
    WOX_LOAD_STOP_AFTER_IMAGES = 0x8000,
    WOX_LOAD_DISCARD_IMAGES = 0x10000,
};

enum : int {
    WOX_SAVE_NO_GEOMETRY = 0x1,
    WOX_SAVE_NO_TEXTURES = 0x2,
    WOX_SAVE_NORMAL_LEVEL = 0x4,
    WOX_SAVE_NO_LIGHTMAPS = 0x8,
    WOX_SAVE_RAW = 0x20,
    WOX_SAVE_PACK = 0x40,
    WOX_SAVE_PACK32 = 0x80,
    WOX_SAVE_OLD_FORMATS = 0x100,
    WOX_SAVE_NO_ANIMATION = 0x200,
    WOX_SAVE_NO_SMOOTHING = 0x400,
    WOX_SAVE_RAW_PIXELS = 0x800,
};

// Six tables of 256 values: the first three filled by every load start.
extern int precalc_colors[6 * 256];

// Why the last load returned -1 or the last save 0 ("" after a success).
extern char WOXFileMessage[256];

// The folder prefix that GetAllScriptInsideFiles puts before quoted names.
extern char directory_getall[1024];

// True when the disk file opens for reading.
bool WOXfexist(const char *path);

// Reads the animation chunk of kind `kind` into the scene's container; false
// for a damaged chunk (message in WOXFileMessage).
bool ReadAnimationChunk(WOX *scene, int kind, FILE *file);
// Writes the kind 8 chunk (the caller has set header byte 337 to 8).
void WriteAnimationChunk(WOX *scene, FILE *file, CDataContainer *data, int flags);
// Header byte 337 that the writer stores for the scene.
int AnimationChunkKind(WOX *scene, int flags);
