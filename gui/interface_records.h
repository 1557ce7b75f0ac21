// Records of the in-engine interface: dialogs and their items, string
// arrays, menus with their entries, the toolbar and the progress window.
// The windowing code creates and frees them; the drawing code of the
// interface object draws them every frame and changes them on clicks.
#pragma once

#include <cstdint>

#include "gui/lazy_table.h"

enum {
    DIALOG_MAX_ITEMS = 128,
    ARRAY_STRING_MAX = 16384,
    MENU_MAX_ITEMS = 512,
    TOOLBAR_MAX_TOOLS = 128,
};

// Item kinds (4 is not used).
enum {
    ITEM_STATIC_TEXT = 0,
    ITEM_TEXT_CTRL = 1,
    ITEM_CHECK_BOX = 2,
    ITEM_STATIC_BOX = 3,
    ITEM_BITMAP = 5,
    ITEM_BUTTON = 6,
    ITEM_SLIDER = 7,
    ITEM_FILE_CTRL = 8,
    ITEM_LIST_BOX = 9,
    ITEM_GAUGE = 10,
};

// Common base of every dialog item, of the item container and of dialogs.
struct DialogItem {
    DialogItem *parent;
    int32_t x, y, w, h;
    int32_t x0, y0, w0, h0;  // rectangle at creation
    char label[1024];
    int32_t value;
    int32_t id;  // -1 for static text, static boxes and bitmaps
    int32_t kind;
    int32_t min, max;
    DialogItem *children[DIALOG_MAX_ITEMS];
    int32_t childCount;
    bool frameMark, spare;
    bool changed;
    virtual ~DialogItem() {}
};

// Heap-copied strings; the owner frees them.
struct bwArrayString {
    char *items[ARRAY_STRING_MAX];
    int32_t count;
};

struct bwTextCtrl : DialogItem {
    char text[4097];
    int32_t caret;
    int32_t firstLine;
    int32_t multiLine;
    float caretX;
};

struct bwSlider : DialogItem {};

struct bwFileCtrl : DialogItem {
    char wildcards[64][8];
    int32_t wildcardCount;
    char directory[4096];
    bwArrayString dirs;
    bwArrayString files;
    bool selected[ARRAY_STRING_MAX];
    int32_t firstColumn;
    char currentDir[4096];
    char editText[4096];
    int32_t editCaret;
    bool multi;
    float editCaretX;
    char wildcardText[1024];

    // Lists the directory: ".." and its sub-directories into dirs, the
    // files matching the wildcards into files.
    void SetDirectory(const char *path);
    // Both read the directory named by `directory`.
    void Directory_SearchDir(const char *);
    void Directory_Search(const char *pattern);
    // "description|pattern;pattern...": the description becomes the label,
    // each pattern (cut to 7 characters) a wildcard slot.
    void SetWildcard(const char *text);
    // Frees the strings of out and fills it with copies of the selected
    // file names, in list order.
    void GetFilenames(bwArrayString &out);
};

// Image of a bitmap item: w and h of the DialogItem part are its size.
struct bwBitmapImage : DialogItem {
    unsigned char *pixels;  // w x h x 4 bytes RGBA
};

struct bwBitmapButton : DialogItem {
    bwBitmapImage *image;
    bool imageChanged;
    int32_t texture;
};

struct bwListBox : DialogItem {
    bwArrayString entries;
    uint8_t marks[ARRAY_STRING_MAX];  // 0 to 255; a click toggles 0 and 1
    int32_t scroll;
    int32_t selection;  // -1: none
    bool multi;
};

struct bwGauge : DialogItem {
    int32_t range;
    int32_t gaugeValue;
};

struct bwDialog;

// Holds a dialog's items in drawing order; at most DIALOG_MAX_ITEMS.
struct bwItemContainer : DialogItem {
    bwDialog *owner;
};

struct bwDialog : DialogItem {
    bwItemContainer *items;
    float titleScale;
    float itemTextScale;
    int32_t homeX, homeY, homeW, homeH;
    virtual int PollInteractions(int, int) { return 0; }
};

struct bwMenu;

// A menu entry. A new entry has no text, id -1, no sub-menu and is enabled.
struct Item {
    char *text;       // heap copy, owned
    int32_t id;       // -1 for an entry that opens a sub-menu
    bwMenu *submenu;  // owned
    bool enabled;
    int32_t drawX, drawY, drawW, drawBottom;  // where it was last drawn
};

struct bwMenu {
    bool isMenuBar;
    int32_t count;
    Item items[MENU_MAX_ITEMS];
    bool open;
    int32_t scroll;  // first visible entry of a popup taller than the screen
    bool leftward;   // opened to the left
    // Sets the enabled state of every entry with that id, here and in the
    // sub-menus of the entries that do not match.
    void Enable(int id, bool on);
};

struct bwTool : DialogItem {
    int32_t style;  // 1 toggle, 0 push
    int32_t enabled;
    int32_t checked;
    float u1, v1, u2, v2;  // icon rectangle in the strip image
    float pressAnim;       // 1 right after a push, falls by 0.1 per frame
};

struct bwToolbar {
    int32_t count;
    // Made on first access (a tool has a virtual destructor: making all of
    // them with the global toolbar would write each of its pages).
    LazyTable<bwTool, TOOLBAR_MAX_TOOLS> tools;
    int32_t texture;  // icon strip; texture + 1 its grey copy; -1 when freed
    int32_t iconW, iconH;
    int32_t imageW, imageH;
    int32_t drawW, drawH;
};

struct bwGenericProgressDialog : DialogItem {
    char message[2049];
    int32_t range;
    int32_t progress;
    float textScale;
};

extern bwToolbar toolbar;
