// The windowing tables, the event dispatch and the per-frame processing of
// the interface that scene scripts build.
#include "gui/windowing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gui/interface.h"
#include "gui/interface_records.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "script/named_values.h"
#include "script/program_release_watch.h"
#include "script/script_types.h"

// A null slot is free. The tables own what they hold: FREE_WINDOWING destroys it.
bwDialog *windowing_dialogs[WINDOWING_SLOTS];
bwMenu *windowing_menus[WINDOWING_SLOTS];
bwMenu *windowing_menubars[WINDOWING_SLOTS];

// In each table the entries from 0 up to its count are in use. An entry pairs a slot index and a
// control or menu id with the function to run.
WindowingEvent events[WINDOWING_EVENTS];
WindowingEvent eventsmenus[WINDOWING_EVENTS];
WindowingEvent eventsmenusctxt[WINDOWING_EVENTS];
WindowingEvent eventstoolbar[WINDOWING_EVENTS];
int32_t nevents = 0, neventsmenus = 0, neventsmenusctxt = 0, neventstoolbar = 0;
// The one handler for all tools: the entries of eventstoolbar only say which tool ids call it.
Fonction *toolbarfn = nullptr;

// The slot in windowing_menus of the context menu asked for, or -1 when there is no request.
int32_t CONTEXTUAL = -1;
// The number of the entry chosen from the flat list, with 20000 added to the menu id, or -1 when
// no choice is waiting.
int32_t SCENEMODULEACT = -1;

ContextMenuTmpItem ContextMenuTmpItems[CONTEXT_FLAT_MAX];
int32_t nContextMenuTmpItems = 0;
// Running counter that numbers the grayed entries and the marks of the flat list.
// DrawNewContextMenu sets it back to 0.
int32_t id_grayed = 0;

// Indexed by texture number; within the bitmap pool, 1 means taken and 0 free.
int32_t BITMAP_VIEWER_TEXTURE_NT[2048];

bwDialog *DIALOGS[DIALOGS_MAX];
int32_t nDIALOGS = 0;

SecondaryScene *SCENEMODULE = nullptr;

namespace {

bool InSlots(int slot) { return slot >= 0 && slot < WINDOWING_SLOTS; }

int LowestFree(void *const *table) {
    for (int i = 0; i < WINDOWING_SLOTS; i++)
        if (!table[i]) return i;
    return -1;
}

// The count is clamped to the size of the items array, so loops over a menu stay inside it even if
// the field is out of range.
int MenuCount(const bwMenu *m) {
    return m->count < 0 ? 0 : (m->count > MENU_MAX_ITEMS ? MENU_MAX_ITEMS : m->count);
}

// Every menu reachable from m through its entries, each once, even when a
// menu hangs under several entries or under itself.
void CollectMenus(bwMenu *m, std::unordered_set<bwMenu *> &seen, std::vector<bwMenu *> &out) {
    std::vector<bwMenu *> stack{m};
    while (!stack.empty()) {
        bwMenu *c = stack.back();
        stack.pop_back();
        // The stack may hold the same menu several times, and null for entries without a sub-menu.
        // This test drops both, which also ends the walk when menus form a loop.
        if (!c || !seen.insert(c).second) continue;
        out.push_back(c);
        for (int i = 0; i < MenuCount(c); i++) stack.push_back(c->items[i].submenu);
    }
}

// The strings are released with free, so they must come from the malloc family. The zeroed count
// makes a second call harmless.
void FreeStrings(bwArrayString &a) {
    int n = a.count < 0 ? 0 : (a.count > ARRAY_STRING_MAX ? ARRAY_STRING_MAX : a.count);
    for (int i = 0; i < n; i++) {
        free(a.items[i]);
        a.items[i] = nullptr;
    }
    a.count = 0;
}

// The text control with the keyboard focus is one of the dialog's items.
bool focusedTextBelongsTo(bwDialog *d) {
    if (!d || !d->items || !GI.focusedText) return false;
    for (int i = 0; i < d->items->childCount && i < DIALOG_MAX_ITEMS; i++)
        if (d->items->children[i] == GI.focusedText) return true;
    return false;
}

// Dispatches under way: a handler may run a dispatch of its own.
int dispatching = 0;

// The entries whose handler went with its program leave the tables, the
// others keeping their order.
void DropForgottenHandlers() {
    // Kept entries slide down over the dropped ones: A, null, B with a count of 3 becomes A, B
    // with a count of 2. The toolbar table is left out because its entries use no handler of their
    // own.
    for (auto table : {std::make_pair(events, &nevents), std::make_pair(eventsmenus, &neventsmenus),
                       std::make_pair(eventsmenusctxt, &neventsmenusctxt)}) {
        int32_t &count = *table.second;
        int kept = 0;
        for (int i = 0; i < count && i < WINDOWING_EVENTS; i++)
            if (table.first[i].handler) table.first[kept++] = table.first[i];
        if (count > 0) count = kept;
    }
}

}  // namespace

// Runs the handlers of the entries of a table whose index (unless any) and
// id match, in table order; the count is read again after every handler,
// which may add or remove entries.
void Dispatch(WindowingEvent *table, int32_t *count, bool anyIndex, int index, int id) {
    dispatching++;
    for (int i = 0; i < *count && i < WINDOWING_EVENTS; i++) {
        // A copy is used because the handler may change the table while it runs.
        const WindowingEvent e = table[i];
        if ((!anyIndex && e.index != index) || e.id != id) continue;
        // Set again before each handler, since an earlier one may have run a dispatch that changed
        // it.
        EVENT_ID = id;
        if (e.handler) e.handler->intExecute(nullptr, nullptr);
    }
    // Only the outermost dispatch compacts the tables. Doing it in a nested one would move entries
    // under the loop that is still running and make it skip some.
    if (--dispatching == 0) DropForgottenHandlers();
}

// A function of the running program's table, by name (a script function
// or a built-in the script uses); null when there is none.
static Fonction *Handler(const char *name) {
    Fonction *running = function_in_execution;
    if (!running || !name || !running->function_table) return nullptr;
    int k = running->QuelleFonction(name);
    if (k < 0 || k >= SCRIPT_MAX_FUNCTIONS) return nullptr;
    return running->function_table[k];
}

// Appends an event; a full table refuses it.
void AddEvent(WindowingEvent *table, int32_t *count, int index, int id, const char *name) {
    Fonction *running = function_in_execution;
    // Lives until the function returns, so it also covers the write to the table at the end.
    const ProgramRegistration registration(running ? running->program : nullptr);
    if (!registration.Taken()) return;
    Fonction *f = Handler(name);
    // An unknown function name is dropped silently, just like an event for a full table.
    if (!f || *count < 0 || *count >= WINDOWING_EVENTS) return;
    // Set up before the entry is stored, so that a handler in the table is cleared when its
    // program is released.
    WatchProgramRelease(ForgetReleasedHandlers);
    table[(*count)++] = {index, id, f};
}

// The released program's entries lose their handler at once and leave the
// tables once no dispatch is under way, so that a dispatch's next entries
// keep their places.
void ForgetReleasedHandlers(const Program *released) {
    for (auto table : {std::make_pair(events, &nevents), std::make_pair(eventsmenus, &neventsmenus),
                       std::make_pair(eventsmenusctxt, &neventsmenusctxt)})
        for (int i = 0; i < *table.second && i < WINDOWING_EVENTS; i++)
            if (table.first[i].handler && table.first[i].handler->program == released) table.first[i].handler = nullptr;
    // During a dispatch the entries are only emptied; the outermost Dispatch removes them when it
    // ends.
    if (dispatching == 0) DropForgottenHandlers();
    // This single pointer can be cleared at once, even during a dispatch: the toolbar loop tests
    // it before each call.
    if (toolbarfn && toolbarfn->program == released) toolbarfn = nullptr;
}


// These three return null both for a slot out of range and for an empty one, so callers need one
// test.
bwDialog *WindowingDialog(int slot) { return InSlots(slot) ? windowing_dialogs[slot] : nullptr; }
bwMenu *WindowingMenu(int slot) { return InSlots(slot) ? windowing_menus[slot] : nullptr; }
bwMenu *WindowingMenuBar(int slot) { return InSlots(slot) ? windowing_menubars[slot] : nullptr; }

void DestroyMenu(bwMenu *m) {
    if (!m) return;
    std::unordered_set<bwMenu *> seen;
    std::vector<bwMenu *> all;
    // The whole set is gathered before anything is deleted: a sub-menu hanging under two entries
    // would otherwise be freed twice.
    CollectMenus(m, seen, all);
    // Only windowing_menus is cleared here. For a menu bar, the caller must empty its slot in
    // windowing_menubars, as FREE_WINDOWING does.
    for (int i = 0; i < WINDOWING_SLOTS; i++)
        if (windowing_menus[i] && seen.count(windowing_menus[i])) windowing_menus[i] = nullptr;
    for (bwMenu *c : all) {
        for (int i = 0; i < MenuCount(c); i++) {
            free(c->items[i].text);
            c->items[i].text = nullptr;
            c->items[i].submenu = nullptr;
        }
        delete c;
    }
}

void DestroyDialog(bwDialog *d) {
    if (!d) return;
    // Must come before the items are deleted, because the test looks for the focused control among
    // them. The caller has to clear the dialog's slot in windowing_dialogs.
    if (focusedTextBelongsTo(d)) GI.focusedText = nullptr;
    DIALOG_Unregister(d);
    if (bwItemContainer *c = d->items) {
        int n = c->childCount < 0 ? 0 : (c->childCount > DIALOG_MAX_ITEMS ? DIALOG_MAX_ITEMS : c->childCount);
        for (int i = 0; i < n; i++) {
            DialogItem *it = c->children[i];
            if (!it) continue;
            // The cast finds the kinds of item that own extra memory; the others need only the
            // delete below.
            if (auto *fc = dynamic_cast<bwFileCtrl *>(it)) {
                FreeStrings(fc->dirs);
                FreeStrings(fc->files);
            } else if (auto *lb = dynamic_cast<bwListBox *>(it)) {
                FreeStrings(lb->entries);
            } else if (auto *bm = dynamic_cast<bwBitmapButton *>(it)) {
                // The pixels are released with free and the image record with delete, so each must
                // be allocated to match.
                if (bm->image) free(bm->image->pixels);
                delete bm->image;
                bm->image = nullptr;
            }
            delete it;
            c->children[i] = nullptr;
        }
        delete c;
        d->items = nullptr;
    }
    delete d;
}

// Forgets the contents without destroying them, so dialogs and menus still in the tables must go
// through FREE_WINDOWING first.
void INIT_WINDOWING() {
    for (int i = 0; i < WINDOWING_SLOTS; i++) {
        windowing_dialogs[i] = nullptr;
        windowing_menus[i] = nullptr;
        windowing_menubars[i] = nullptr;
    }
    nevents = neventsmenus = neventsmenusctxt = neventstoolbar = 0;
    toolbarfn = nullptr;
    for (int t = BITMAP_POOL_FIRST; t < BITMAP_POOL_FIRST + BITMAP_POOL_COUNT; t++)
        BITMAP_VIEWER_TEXTURE_NT[t] = 0;
}

// Each pointer leaves its slot before its object is destroyed, so no slot is left pointing at
// freed memory. Menu bars go first and take their sub-menus along.
void FREE_WINDOWING() {
    for (int i = 0; i < WINDOWING_SLOTS; i++) {
        bwMenu *bar = windowing_menubars[i];
        windowing_menubars[i] = nullptr;
        DestroyMenu(bar);
        bwDialog *d = windowing_dialogs[i];
        windowing_dialogs[i] = nullptr;
        DestroyDialog(d);
    }
    // Menus that hang under no menu bar: DestroyMenu empties the slots of
    // the sub-menus it destroys with them.
    for (int i = 0; i < WINDOWING_SLOTS; i++) {
        bwMenu *m = windowing_menus[i];
        windowing_menus[i] = nullptr;
        DestroyMenu(m);
    }
    nevents = neventsmenus = neventsmenusctxt = neventstoolbar = 0;
    toolbarfn = nullptr;
}

// The slot is not reserved: until the caller stores something in it, another call returns the same
// number. A full table gives -1.
int GET_NEWDIALOG() { return LowestFree((void *const *)windowing_dialogs); }
int GET_NEWMENU() { return LowestFree((void *const *)windowing_menus); }
int GET_NEWMENUBAR() { return LowestFree((void *const *)windowing_menubars); }

void RELOAD_WINDOWING() {
    if (GI.isUsed()) GI.Reload();
}

bool isThereDialog() {
    for (int i = 0; i < WINDOWING_SLOTS; i++)
        if (windowing_dialogs[i]) return true;
    return false;
}

void SetColorMenuPopup() {
    GI.popupTextColour = {1, 1, 1, 1};
    // The highlight is the colour 100, 200, 20 on a scale of 255.
    GI.popupHighlightColour = {0.39215687f, 0.78431374f, 0.078431375f, 1};
}

void ProcessMessageFromDialog(int index, int id) { Dispatch(events, &nevents, false, index, id); }

int GETBITMAPTEXTURE() {
    for (int t = BITMAP_POOL_FIRST; t < BITMAP_POOL_FIRST + BITMAP_POOL_COUNT; t++)
        if (!BITMAP_VIEWER_TEXTURE_NT[t]) {
            BITMAP_VIEWER_TEXTURE_NT[t] = 1;
            return t;
        }
    // With the pool exhausted, this texture is handed out without being marked, so several callers
    // may receive the same one.
    return BITMAP_SHARED_TEXTURE;
}

// Has to run before DestroyDialog, which deletes the items whose textures are read here.
void CLEANTEXTUREBITMAP(bwDialog *d) {
    if (!d || !d->items) return;
    for (int i = 0; i < d->items->childCount && i < DIALOG_MAX_ITEMS; i++) {
        auto *bm = dynamic_cast<bwBitmapButton *>(d->items->children[i]);
        if (bm && bm->texture >= BITMAP_POOL_FIRST &&
            bm->texture < BITMAP_POOL_FIRST + BITMAP_POOL_COUNT)
            BITMAP_VIEWER_TEXTURE_NT[bm->texture] = 0;
    }
}

// Returns the position in the list, or -1 when it is full. The position is not a lasting handle:
// DIALOG_Unregister shifts later dialogs down.
int DIALOG_Register(bwDialog *d) {
    if (nDIALOGS < 0 || nDIALOGS >= DIALOGS_MAX) return -1;
    DIALOGS[nDIALOGS] = d;
    return nDIALOGS++;
}

void DIALOG_Unregister(bwDialog *d) {
    // Searches from the end and removes one entry, the latest for this dialog. Taking B out of A,
    // B, C leaves A, C and a null.
    for (int i = nDIALOGS - 1; i >= 0; i--)
        if (DIALOGS[i] == d) {
            for (int k = i; k + 1 < nDIALOGS; k++) DIALOGS[k] = DIALOGS[k + 1];
            DIALOGS[--nDIALOGS] = nullptr;
            return;
        }
}

// Compares addresses only and never follows d, so it can be asked about a dialog that may already
// be deleted.
bool DIALOG_Is(bwDialog *d) {
    for (int i = 0; i < nDIALOGS; i++)
        if (DIALOGS[i] == d) return true;
    return false;
}

// ---------------------------------------------------------------------------
// The flat context-menu list

int addItemCMTI(unsigned char kind, int id, const char *label, int grayed, int opensSubmenu) {
    if (nContextMenuTmpItems < 0 || nContextMenuTmpItems >= CONTEXT_FLAT_MAX)
        return nContextMenuTmpItems;
    ContextMenuTmpItem &e = ContextMenuTmpItems[nContextMenuTmpItems++];
    // Grayed entries count up from 15000; the others get 20000 plus their id, so id 7 becomes
    // 20007 and PROCESS_WINDOWING takes the 20000 off again.
    e.id = grayed ? 15000 + id_grayed++ : 20000 + id;
    // A label longer than the field is cut and still ends with a null character.
    snprintf(e.label, sizeof(e.label), "%s", label ? label : "");
    e.kind = kind;
    e.opensSubmenu = (uint8_t)(opensSubmenu != 0);
    e.disabled = (uint8_t)(grayed != 0);
    return nContextMenuTmpItems;
}

namespace {

// Entries whose number comes from id_grayed without being disabled: the
// sub-menu openers and the marks.
void AddMark(unsigned char kind, const char *label, int opens) {
    addItemCMTI(kind, id_grayed, label, 0, opens);
    // Done here because addItemCMTI advances the counter only for grayed entries.
    id_grayed++;
}

void Flatten(bwMenu *m, int depth) {
    // A menu hanging under itself would never end: one level per menu of
    // the table is more than any real menu has.
    if (!m || depth > WINDOWING_SLOTS) return;
    for (int i = 0; i < MenuCount(m); i++) {
        const Item &it = m->items[i];
        const char *text = it.text ? it.text : "";
        // A sub-menu is written as its opener, its entries and an end mark: New, then Recent
        // holding A, gives New, Recent, A, end. The enabled flag of an opener is not looked at.
        if (it.submenu) {
            AddMark(CONTEXT_ENTRY, text, 1);
            Flatten(it.submenu, depth + 1);
            AddMark(CONTEXT_END_SUBMENU, "", 1);
        } else if (it.enabled) {
            addItemCMTI(CONTEXT_ENTRY, it.id, text, 0, 0);
        } else {
            addItemCMTI(CONTEXT_ENTRY, 0, text, 1, 0);
        }
    }
}

}  // namespace

// Appends to the list as it stands; DrawNewContextMenu is the one that empties it first.
void recProcessContextMenu(bwMenu *m) { Flatten(m, 0); }

// Only fills the flat list and closes it with an end mark; nothing is drawn here.
void DrawNewContextMenu(bwMenu *m) {
    id_grayed = 0;
    nContextMenuTmpItems = 0;
    recProcessContextMenu(m);
    AddMark(CONTEXT_END_LIST, "", 0);
}

// ---------------------------------------------------------------------------
// One frame of the interface

void PROCESS_WINDOWING() {
    bwGraphicalInterface &gi = GI;
    SetColorMenuPopup();
    gi.screenWidth = RENDERX;
    gi.screenHeight = RENDERY;

    gi.DrawKeyboard(0);

    gi.toolbarShown = 0;
    // A negative texture number means there is no toolbar.
    if (toolbar.texture >= 0) {
        gi.toolbarShown = 1;
        int t = gi.DrawToolbar(&toolbar, 1.0f);
        if (t >= 0)
            for (int i = 0; i < neventstoolbar && i < WINDOWING_EVENTS; i++)
                if (eventstoolbar[i].id == t) {
                    EVENT_ID = t;
                    // Tested on every pass because the handler may cause its own program to be
                    // released.
                    if (toolbarfn) toolbarfn->intExecute(nullptr, nullptr);
                }
    }

    // Cleared only after the toolbar was drawn: DrawToolbar places its strip with the value left
    // by the previous frame.
    gi.menuBarShown = 0;
    for (int i = 0; i < WINDOWING_SLOTS; i++) {
        bwMenu *bar = windowing_menubars[i];
        if (!bar) continue;
        gi.menuBarShown = 1;
        // Reset for each bar, so that a choice made in one is not dispatched again for the next.
        gi.menuResult = -1;
        int r = gi.DrawMenu(0, 0, bar);
        if (r == 0 && gi.GetAction()) gi.HideMenu(bar);
        // Only ids above 0 count as a choice. The handler may destroy the bar, which is not used
        // after this point.
        if (gi.menuResult > 0) Dispatch(eventsmenus, &neventsmenus, false, i, gi.menuResult);
    }

    int active = 0;
    // The occupied slot with the highest number is the active dialog: with slots 0, 2 and 5 in use
    // it is 5. It is settled before any handler of this loop's dialogs runs.
    for (int i = WINDOWING_SLOTS - 1; i >= 0; i--)
        if (windowing_dialogs[i]) {
            active = i;
            break;
        }

    // The dialogs' viewport starts below the menu bar: a glyph height of 16 and a line scale of
    // 1.5 give 24, and without a bar it is 0.
    const int top = gi.menuBarShown * (int)(gi.GlyphHeight() * gi.lineScale);
    Render.SetParams(RS_TARGET, PASS_RENDER);
    Render.SetViewport(0, top, Render.windowWidth, Render.windowHeight);
    for (int k = 0; k < WINDOWING_SLOTS; k++) {
        // The slot is read on each pass because a handler of an earlier dialog may have destroyed
        // this one.
        bwDialog *d = windowing_dialogs[k];
        if (!d) continue;
        if (k == active) gi.SetActive();
        else gi.SetIdle();
        int id = gi.DrawDialog(d);
        // Set before the dispatch so that the handlers see the value belonging to this dialog.
        EVENT_SUB = gi.menuResult;
        Dispatch(events, &nevents, false, k, id);
    }
    Render.SetViewport(0, 0, Render.windowWidth, Render.windowHeight);
    // The last dialog drawn may have left the interface idle, which would carry over to the
    // context menu below.
    gi.SetActive();

    if (SCENEMODULE && SCENEMODULEACT > 0) {
        int v = SCENEMODULEACT - 20000;
        // The slot is ignored because CONTEXTUAL was reset when the list was handed over. 20007
        // gives id 7, while a grayed 15003 gives -4997.
        Dispatch(eventsmenusctxt, &neventsmenusctxt, true, 0, v);
        SCENEMODULEACT = -1;
    }

    if (CONTEXTUAL >= 0) {
        bwMenu *m = WindowingMenu(CONTEXTUAL);
        if (!m) {
            // The menu of the request is gone: nothing to show.
            CONTEXTUAL = -1;
        } else if (SCENEMODULE) {
            // A new list is built only once the old one is emptied and its choice handled. Until
            // then CONTEXTUAL stays set and the request is tried again next frame.
            if (nContextMenuTmpItems == 0 && SCENEMODULEACT < 0) {
                DrawNewContextMenu(m);
                CONTEXTUAL = -1;
            }
        } else {
            gi.menuResult = -1;
            int r = gi.DrawMenu(gi.contextX, gi.contextY, m);
            if (r == 0 && gi.GetAction()) {
                gi.HideMenu(m);
                CONTEXTUAL = -1;
            }
            // CONTEXTUAL is tested again because closing the menu just above sets it to -1, and
            // the dispatch needs it as the slot to match.
            if (gi.menuResult > 0 && CONTEXTUAL >= 0)
                Dispatch(eventsmenusctxt, &neventsmenusctxt, false, CONTEXTUAL, gi.menuResult);
        }
    }

    gi.Step(0);
    gi.DrawKeyboard(1);
}
