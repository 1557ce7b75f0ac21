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

// The scene blocks after the view settings and ambient blocks, in file
// order: the load stage that reads each (its progress text and fraction, no
// text for the two blocks read under the "..." reports), its reader, the
// test that the writer can store the scene's content, its writer and the
// save progress reported after it (negative: none). A block reader of its
// own replaces the entry's functions; the frame's entries read and write the
// forms that hold no record and refuse the others by the block's name.
struct WOXBlock {
    const char *name;
    const char *stage;
    float fraction;
    // False: the file is refused (reason in WOXFileMessage).
    bool (*read)(WOX *scene, unsigned flags, FILE *file);
    // False: Save refuses the scene (reason in WOXFileMessage).
    bool (*writable)(WOX *scene, int flags);
    // Writes the block as the scene's header record (already filled) says.
    void (*write)(WOX *scene, FILE *file, CDataContainer *data, int flags);
    float saveFraction;
};

enum WOXBlockId {
    WOX_BLOCK_VEGETATION,
    WOX_BLOCK_PRECALC,
    WOX_BLOCK_LIGHTMAPS,
    WOX_BLOCK_WORLD_OBJECTS,
    WOX_BLOCK_ADDED_OBJECTS,
    WOX_BLOCK_MISC,
    WOX_BLOCK_TEXTURES,
    WOX_BLOCK_BUMPS,
    WOX_BLOCK_LEGACY,
    WOX_BLOCK_INSIDE_FILES,
    WOX_BLOCK_COUNT
};

extern WOXBlock WOXBlocks[WOX_BLOCK_COUNT];

// Six tables of 256 values: the first three filled by every load start.
extern int precalc_colors[6 * 256];

// Why the last load refused its file (it then returned 0 with the scene
// emptied) or the last save failed; "" after a success.
extern char WOXFileMessage[256];
// Whether the last load refused its file.
inline bool WOXFileRefused() { return WOXFileMessage[0] != 0; }
// Sets WOXFileMessage from a printf format; always false.
bool WOXFileFail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The folder prefix that GetAllScriptInsideFiles puts before quoted names.
extern char directory_getall[1024];

// The bounds stage's placement of every world object (CObject3D::Calculate),
// on the loader's workers when the scene has many.
void CalculateWorldObjects(WOX *scene);

// True when the disk file opens for reading.
bool WOXfexist(const char *path);

// Animation chunk kinds 1 to 8 (header byte 337); a higher kind stores none.
const int WOX_ANIM_KINDS = 8;
// Reads the animation chunk of kind `kind` into the scene's container; false
// for a damaged chunk (message in WOXFileMessage).
bool ReadAnimationChunk(WOX *scene, int kind, FILE *file);
// Writes the kind 8 chunk (the caller has set header byte 337 to 8).
void WriteAnimationChunk(WOX *scene, FILE *file, CDataContainer *data, int flags);
// Header byte 337 that the writer stores for the scene.
int AnimationChunkKind(WOX *scene, int flags);
