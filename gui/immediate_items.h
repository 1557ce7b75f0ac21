// The immediate interface: 512 numbered items (lists, check boxes, sliders,
// buttons) configured and read through one built-in with an operation
// code, and all drawn and made to react to the mouse and keys by the same
// built-in's DRAW, once per frame.
#pragma once

#include <cstdint>

enum {
    IMMEDIATE_ITEMS = 512,
    IMMEDIATE_LINES = 4096,
    IMMEDIATE_LINE_BYTES = 1024,
};

enum { IMM_LIST = 1, IMM_CHECK = 2, IMM_SLIDER = 3, IMM_BUTTON = 4 };

// Operation codes.
enum {
    IMM_SET = 1, IMM_SETNAME, IMM_LENGTH, IMM_GETSTATE, IMM_SETTEXT, IMM_GETINT, IMM_SETINT,
    IMM_GETCHECK, IMM_SETCHECK, IMM_SETSLIDER, IMM_GETSLIDER, IMM_FILL, IMM_FILLDIR, IMM_FILLFILES,
    IMM_FILLTEXT, IMM_SELECTED, IMM_POSITION, IMM_DRAW, IMM_TEXTURE, IMM_EDIT, IMM_FREE, IMM_GETTEXT,
};

// A list's lines: one table of IMMEDIATE_LINES entries, allocated with the
// first line, so the 512 items take no room until they hold text.
struct ImmediateLines {
    struct Table {
        char *text[IMMEDIATE_LINES];  // 1,024-byte heap buffers
        bool editable[IMMEDIATE_LINES];
    };
    Table *table = nullptr;
    char *operator[](int i) const { return table ? table->text[i] : nullptr; }
    bool Editable(int i) const { return table && table->editable[i]; }
};

struct InterfaceItem {
    int32_t firstLine = 0;  // list: the line shown in the first row
    int32_t kind = -1;      // -1 free, else IMM_LIST .. IMM_BUTTON
    char name[1024] = "";
    int32_t x = 0, y = 0, w = 0, h = 0;  // a list's h is one row, w its rows' width
    int32_t red = 0, green = 0, blue = 0;
    int32_t percent = 50;
    int32_t checkState = 0;
    int32_t state = 0;  // button: clicked in the last DRAW; list: caret in the selected row
    int32_t number = 0;
    int32_t texture = 1023;
    ImmediateLines lines;
    int32_t visibleRows = 0;
    int32_t selectedRow = -1;  // counted from the first shown row
    ~InterfaceItem();
};

extern InterfaceItem items[IMMEDIATE_ITEMS];
// Caret blink counter, 0 to 9, advanced by every call of the built-in.
extern int32_t CLIGNO;

// Every operation but DRAW; out receives GETTEXT's copy (null: none).
int moulinette(int n, int value, int op, const char *s, char *out, int outSize);
// Draws every used item and handles the mouse and keys.
void DrawImmediateItems();
// Reads the next line of f (at most 1,023 bytes and its line end; the rest
// of a longer line is skipped) into line; false at the end of the file.
bool ReadBoundedLine(void *file, char *line);
// The number of ':' in s.
int count(const char *s);
// Whether the pointer is inside the rectangle, bounds included.
bool zone(int x, int y, int w, int h);
