// State of the text built-ins: the 16 script fonts, the text parameters and
// the 128 animated text slots (shared with the bone and morph animation
// built-ins, which fill the same tables).
#pragma once

#include <cstdint>

#include "gui/lazy_table.h"

class Fonte;

enum {
    SCRIPT_FONTS = 16,
    SCRIPT_FONT_TEXTURE = 1600,  // font n: textures 1600 + 16 n onward
    TEXT_PARAMS = 32,
    TEXT_SLOTS = 128,
    TEXT_SLOT_ENTRIES = 64,
    TEXT_SLOT_CHARS = 512,
    TEXT_EXPANDED = 1024,
};

// Slot flags.
enum {
    TEXTANIM_TEXT = 1,
    TEXTANIM_POSITION = 4,
    TEXTANIM_ZOOM = 8,
    TEXTANIM_POSITION_TABLE = 16,
    TEXTANIM_ZOOM_TABLE = 32,
    TEXTANIM_BONES = 64,
    TEXTANIM_MORPH = 128,
};

struct TextAnimSlot {
    int32_t state;
    int32_t flags;
    float x, y;
    float offX, offY;
    float offZoom;
    float speed;
    float zoomSpeed;
    float x1, y1, x2, y2;
    int32_t key1, key2;
    int32_t zoomKey1, zoomKey2;
    float zoom1, zoom2;
    float tabX1[TEXT_SLOT_ENTRIES], tabY1[TEXT_SLOT_ENTRIES];
    float tabX2[TEXT_SLOT_ENTRIES], tabY2[TEXT_SLOT_ENTRIES];
    int32_t tabKey1[TEXT_SLOT_ENTRIES], tabKey2[TEXT_SLOT_ENTRIES];
    int32_t tabZoomKey1[TEXT_SLOT_ENTRIES], tabZoomKey2[TEXT_SLOT_ENTRIES];
    float tabZoom1[TEXT_SLOT_ENTRIES], tabZoom2[TEXT_SLOT_ENTRIES];
    char text[TEXT_SLOT_CHARS];
    float zoom;
    float r, g, b;
    int32_t object;
    int32_t entries;
};

struct TextParam {
    int32_t value;
    float fvalue;
    const char *string;
};

extern int32_t FONT;  // -1: the interface font; 0 to 15: fonts[n]
extern LazyTable<Fonte, SCRIPT_FONTS> fonts;  // made on first use
extern TextParam PARAMS[TEXT_PARAMS];
extern int32_t nPARAMS;
extern float TMP_r, TMP_g, TMP_b, TMP_scale;
extern TextAnimSlot list_text[TEXT_SLOTS];

// The font the text built-ins draw with.
Fonte &CurrentScriptFont();
// Expands a format with the text parameters into out (TEXT_EXPANDED bytes,
// NUL-terminated, cut beyond).
void aaaText(const char *format, char *out);
// Sets every slot's state to 1 (done at each script compilation).
void ResetTextSlotStates();
// Plays slot n (anim 0: no position or zoom animation).
void PlayTextSlot(int n, int anim);
// The slot clock: t wrapped into the key-frame player's frames.
float TextSlotClock(float speed);
