// The windowing of scene scripts: the numbered dialogs, menus and menu bars
// that a script opens, the four event tables that bind script functions to
// their items, the texture pool of bitmap items, the registry of dialogs,
// the flat context-menu list of scene modules, and the routine that draws
// the whole interface once per frame and runs the handlers of whatever the
// user used. A scene run empties the tables at its start and destroys what
// they hold at its stop.
#pragma once

#include <cstdint>

struct bwDialog;
struct bwMenu;
struct Fonction;
struct Program;
struct SecondaryScene;

enum {
    WINDOWING_SLOTS = 512,   // dialogs, menus, menu bars
    WINDOWING_EVENTS = 512,  // entries of each event table
    DIALOGS_MAX = 32,
    BITMAP_POOL_FIRST = 1800,
    BITMAP_POOL_COUNT = 50,
    BITMAP_SHARED_TEXTURE = 1070,  // when the pool is used up; never marked
    CONTEXT_FLAT_MAX = 4096,
    CONTEXT_FLAT_LABEL = 129,
    TOOLBAR_EVENT_INDEX = -666,
};

// One event: the dialog, menu-bar or menu slot, the item id and the script
// function run for it (the toolbar's entries use toolbarfn instead).
struct WindowingEvent {
    int32_t index;
    int32_t id;
    Fonction *handler;
};

// Entry of the flat context-menu list.
enum { CONTEXT_ENTRY = 0, CONTEXT_END_SUBMENU = 1, CONTEXT_END_LIST = 2 };
struct ContextMenuTmpItem {
    int32_t id;
    char label[CONTEXT_FLAT_LABEL];
    uint8_t kind;
    uint8_t opensSubmenu;
    uint8_t disabled;
};

extern bwDialog *windowing_dialogs[WINDOWING_SLOTS];
extern bwMenu *windowing_menus[WINDOWING_SLOTS];
extern bwMenu *windowing_menubars[WINDOWING_SLOTS];

extern WindowingEvent events[WINDOWING_EVENTS];
extern WindowingEvent eventsmenus[WINDOWING_EVENTS];
extern WindowingEvent eventsmenusctxt[WINDOWING_EVENTS];
extern WindowingEvent eventstoolbar[WINDOWING_EVENTS];
extern int32_t nevents, neventsmenus, neventsmenusctxt, neventstoolbar;
extern Fonction *toolbarfn;

// Runs the handlers of the entries of a table whose index (unless any) and
// id match, in table order; the count is read again after every handler,
// which may add or remove entries.
void Dispatch(WindowingEvent *table, int32_t *count, bool anyIndex, int index, int id);
// Appends an event for the running program's script function of that name
// (none, or a built-in's name, adds nothing); a full table refuses it, and
// so does a program whose release was told.
void AddEvent(WindowingEvent *table, int32_t *count, int index, int id, const char *name);
// The watcher of program releases that drops the events and the toolbar
// function of the released program: whoever keeps a handler in these tables
// watches releases with it (script/program_release_watch.h).
void ForgetReleasedHandlers(const Program *released);

// Menu slot of the context menu to show, -1 for none.
extern int32_t CONTEXTUAL;
// The choice made in a context menu shown for a scene module, -1 for none.
extern int32_t SCENEMODULEACT;
// The secondary scene running as a scene module, null when none; set by its
// host.
extern SecondaryScene *SCENEMODULE;

extern ContextMenuTmpItem ContextMenuTmpItems[CONTEXT_FLAT_MAX];
extern int32_t nContextMenuTmpItems;
extern int32_t id_grayed;

// Taken flags of the bitmap pool, indexed by texture number (only 1800 to
// 1849 are used).
extern int32_t BITMAP_VIEWER_TEXTURE_NT[2048];

extern bwDialog *DIALOGS[DIALOGS_MAX];
extern int32_t nDIALOGS;

// Empties the object tables (destroying nothing), the event tables and the
// toolbar handler, and frees the bitmap pool.
void INIT_WINDOWING();
// Destroys every dialog and menu bar (with the menus hanging under them)
// and every menu of the menu table, empties the tables, the event tables
// and the toolbar handler.
void FREE_WINDOWING();
// Lowest free slot, or -1 when all 512 are used.
int GET_NEWDIALOG();
int GET_NEWMENU();
int GET_NEWMENUBAR();
void RELOAD_WINDOWING();
// Draws the interface for one frame and runs the handlers of what was used.
void PROCESS_WINDOWING();
// Runs every dialog event of that slot and id.
void ProcessMessageFromDialog(int index, int id);
bool isThereDialog();
void SetColorMenuPopup();

int GETBITMAPTEXTURE();
void CLEANTEXTUREBITMAP(bwDialog *d);

// Registry of dialogs; Register returns the position, or -1 when full.
int DIALOG_Register(bwDialog *d);
void DIALOG_Unregister(bwDialog *d);
bool DIALOG_Is(bwDialog *d);

// Flat context-menu list.
void recProcessContextMenu(bwMenu *m);
void DrawNewContextMenu(bwMenu *m);
// Appends one entry; returns the new count (the old one when full).
int addItemCMTI(unsigned char kind, int id, const char *label, int grayed, int opensSubmenu);

// Destroys a dialog with its container and items (their strings, images
// and pool textures are the caller's: CLEANTEXTUREBITMAP first).
void DestroyDialog(bwDialog *d);
// Destroys a menu with its entries and the menus attached to them; every
// slot of the menu table that held one of them is emptied.
void DestroyMenu(bwMenu *m);

// Valid slots holding an object, else null.
bwDialog *WindowingDialog(int slot);
bwMenu *WindowingMenu(int slot);
bwMenu *WindowingMenuBar(int slot);
