// The built-ins that build popup menus and menu bars, the menu of the
// installed TrueType fonts, the toolbar and message boxes, and free them.
// Menu handles from scripts are checked against the tables; a bad one
// changes nothing and gives -1. A menu freed while other menus still hold
// it as a sub-menu is first taken out of their entries, so that freeing
// the parent later destroys each menu once.
#include "builtins/builtins_menus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unordered_set>
#include <vector>

#include "core/png.h"
#include "gui/font_generator.h"
#include "gui/interface.h"
#include "gui/interface_records.h"
#include "gui/windowing.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "builtins/builtins_dialogs.h"
#include "builtins/builtins_paths.h"
#include "script/host_helpers.h"
#include "script/named_values.h"
#include "script/program_release_watch.h"
#include "script/script_types.h"

// Turns the scripts' menu, toolbar and message box calls into records kept in shared tables. Menu
// entries may point to other menus, so one menu can hang under several parents and each walk over
// them tracks what it has visited. Font menus tie entry ids to positions in the latest font scan,
// which the handling calls use to get a file name back. Toolbar tools take their place and texture
// range from the sizes stored by script_newtoolbar, so that call comes first.
int32_t DLG_MESSAGEBOX = -1;
// The first nfontfiles entries are strdup copies owned by this table and released by FreeFontList.
char *fontfiles[FONT_FILES_MAX];
int32_t nfontfiles = 0;
// Folder of the latest scan, put before the file name when a font id is turned back into a path.
char dirfontfiles[4096] = "";

namespace {

// Clamped so that a walk over the entries stays inside the items array whatever the count holds.
int Count(const bwMenu *m) { return std::clamp(m->count, 0, (int)MENU_MAX_ITEMS); }

void OutText(Variable &p, const char *text) {
    if (!p.string_value) return;
    size_t cap = p.bound > 0 ? (size_t)p.bound : (size_t)BUILTIN_TEXT_SIZE;
    // One byte is kept for the terminator: with a bound of 8, a text of 10 characters is cut to 7
    // and the zero goes to index 7.
    size_t n = strnlen(text, cap - 1);
    memmove(p.string_value, text, n);
    p.string_value[n] = 0;
}

// A function of the running function's table by name (a built-in too).
Fonction *FunctionNamed(const char *name) {
    Fonction *running = function_in_execution;
    if (!running || !name || !running->function_table) return nullptr;
    int k = running->QuelleFonction(name);
    if (k < 0 || k >= SCRIPT_MAX_FUNCTIONS) return nullptr;
    return running->function_table[k];
}

// The running program, whose functions an event handler keeps.
const Program *RunningProgram() { return function_in_execution ? function_in_execution->program : nullptr; }

// The function of that name kept as a handler (ForgetReleasedHandlers drops
// it with its program); null when there is none or the running program's
// release was told. Called under `registration`.
Fonction *HandlerNamed(const char *name, const ProgramRegistration &registration) {
    Fonction *f = registration.Taken() ? FunctionNamed(name) : nullptr;
    if (f) WatchProgramRelease(ForgetReleasedHandlers);
    return f;
}

bwMenu *NewMenuRecord(bool bar) {
    bwMenu *m = new bwMenu();
    m->isMenuBar = bar;
    for (Item &it : m->items) {
        it.text = nullptr;
        it.id = -1;
        it.submenu = nullptr;
        it.enabled = true;
    }
    return m;
}

// Appends an entry; a full menu refuses it.
bool Append(bwMenu *m, const char *text, int id, bwMenu *sub) {
    if (!m || m->count < 0 || m->count >= MENU_MAX_ITEMS) return false;
    Item &it = m->items[m->count++];
    // The entry owns a copy, so the script may change or release its string afterwards; a null
    // text becomes an empty one.
    it.text = strdup(text ? text : "");
    // An entry that opens a sub-menu takes id -1 whatever id was passed, so it does not answer to
    // an ordinary command id.
    it.id = sub ? -1 : id;
    it.submenu = sub;
    it.enabled = true;
    return true;
}

// Adds m and the menus below it to seen, using an explicit stack instead of recursion. Nulls are
// dropped when popped, so empty slots and plain entries can be pushed untested, and a menu already
// in seen is not entered again.
void Collect(bwMenu *m, std::unordered_set<bwMenu *> &seen) {
    std::vector<bwMenu *> stack{m};
    while (!stack.empty()) {
        bwMenu *c = stack.back();
        stack.pop_back();
        if (!c || !seen.insert(c).second) continue;
        for (int i = 0; i < Count(c); i++) stack.push_back(c->items[i].submenu);
    }
}

// Destroys m and the menus under it, after taking them out of the entries
// of every menu that stays.
void FreeMenuTree(bwMenu *m) {
    if (!m) return;
    std::unordered_set<bwMenu *> gone;
    Collect(m, gone);
    // Holds the menus reachable from both tables, the doomed ones included. If A holds B and bar D
    // also holds B, freeing A gives gone = A, B and all = A, B, D; only D is edited, and its entry
    // for B loses the pointer.
    std::unordered_set<bwMenu *> all;
    for (int i = 0; i < WINDOWING_SLOTS; i++) {
        Collect(windowing_menus[i], all);
        Collect(windowing_menubars[i], all);
    }
    for (bwMenu *c : all) {
        if (gone.count(c)) continue;
        for (int i = 0; i < Count(c); i++)
            if (gone.count(c->items[i].submenu)) c->items[i].submenu = nullptr;
    }
    for (int i = 0; i < WINDOWING_SLOTS; i++)
        if (gone.count(windowing_menubars[i])) windowing_menubars[i] = nullptr;
    DestroyMenu(m);
}

// Lets a caller that needs several menus find out beforehand whether they will fit.
int FreeSlots() {
    int n = 0;
    for (int i = 0; i < WINDOWING_SLOTS; i++)
        if (!windowing_menus[i]) n++;
    return n;
}

// Claims a slot and puts an empty menu in it at once; a negative answer from GET_NEWMENU is passed
// on with no record made.
int NewMenuSlot() {
    int k = GET_NEWMENU();
    if (k >= 0) windowing_menus[k] = NewMenuRecord(false);
    return k;
}

// With duplicate ids the first tool added is the one found.
bwTool *ToolWithId(int id) {
    for (int i = 0; i < std::min(toolbar.count, (int)TOOLBAR_MAX_TOOLS); i++)
        if (toolbar.tools[i].id == id) return &toolbar.tools[i];
    return nullptr;
}

// Clears each pointer and the count as well, so it can run before every scan and again at program
// end without freeing a name twice.
void FreeFontList() {
    for (int i = 0; i < nfontfiles && i < FONT_FILES_MAX; i++) {
        free(fontfiles[i]);
        fontfiles[i] = nullptr;
    }
    nfontfiles = 0;
}

// Kept from the last font list: freed at program end.
struct FontListRelease {
    ~FontListRelease() { FreeFontList(); }
} fontListRelease;

}  // namespace

// Sets the state of each entry with this id in the menu and its sub-menus, not just the first. An
// entry that matches is not descended into, which matters only for id -1, the id of sub-menu
// entries.
void bwMenu::Enable(int id, bool on) {
    std::unordered_set<bwMenu *> seen;
    std::vector<bwMenu *> stack{this};
    while (!stack.empty()) {
        bwMenu *m = stack.back();
        stack.pop_back();
        if (!m || !seen.insert(m).second) continue;
        for (int i = 0; i < Count(m); i++) {
            Item &it = m->items[i];
            if (it.id == id) it.enabled = on;
            else if (it.submenu) stack.push_back(it.submenu);
        }
    }
}

// Replaces the list with a new scan, in the order the directory returns its names. The old list
// goes first, so a folder that cannot be opened leaves an empty list rather than names from
// another folder.
void ReadFontsFiles() {
    FreeFontList();
    snprintf(dirfontfiles, sizeof(dirfontfiles), "%s", FontFolder);
    DIR *dir = opendir(dirfontfiles);
    if (!dir) return;
    while (struct dirent *e = readdir(dir)) {
        // Once the table is full the remaining files are ignored.
        if (nfontfiles >= FONT_FILES_MAX) break;
        if (strstr(e->d_name, ".ttf")) fontfiles[nfontfiles++] = strdup(e->d_name);
    }
    closedir(dir);
}

// Tests the first letter in either case, since ASCII lower case lies 32 above upper case. For 'A'
// to 'C' the ranges are 65 to 67 and 97 to 99, so "b" (98) matches, while a name starting with a
// digit fits no letter range.
bool alphabet(const char *s, char a, char b) {
    if (!s) return false;
    const int c = (unsigned char)s[0];
    return (c >= a && c <= b) || (c >= a + 32 && c <= b + 32);
}

// Makes the two toolbar images from one strip. It writes alpha into rgba itself, 0 for pixels of
// exactly 192, 192, 192 and 255 for the rest, and returns a flat grey copy with the same alpha.
// The caller frees the returned block; null means bad sizes or no memory.
unsigned char *GrayToAlpha(unsigned char *rgba, int w, int h) {
    if (!rgba || w <= 0 || h <= 0) return nullptr;
    // The cast comes before the product, which could overflow an int for large images.
    const size_t n = (size_t)w * h;
    unsigned char *grey = (unsigned char *)malloc(n * 4);
    if (!grey) return nullptr;
    for (size_t i = 0; i < n; i++) {
        unsigned char *p = rgba + i * 4;
        const unsigned char a = p[0] == 192 && p[1] == 192 && p[2] == 192 ? 0 : 255;
        p[3] = a;
        grey[i * 4] = grey[i * 4 + 1] = grey[i * 4 + 2] = 128;
        grey[i * 4 + 3] = a;
    }
    return grey;
}

// ---------------------------------------------------------------------------
// Menus and menu bars

int script_newmenu(Variable *) { return NewMenuSlot(); }

// Bars live in a table of their own, so the same number can name both a menu and a bar.
int script_newmenubar(Variable *) {
    int k = GET_NEWMENUBAR();
    if (k >= 0) windowing_menubars[k] = NewMenuRecord(true);
    return k;
}

int script_menu_append(Variable *params) {
    bwMenu *m = WindowingMenu(params[0].int_value);
    // Append also refuses a null menu, so a bad number returns here before m is used below.
    if (!Append(m, params[2].string_value, params[1].int_value, nullptr)) return -1;
    // Works by id, so older entries with the same id in this menu or its sub-menus take the new
    // state too.
    m->Enable(params[1].int_value, params[3].int_value == 1);
    return 0;
}

namespace {

// Whether `from` is `target` or opens it through its sub-menus.
bool MenuReaches(const bwMenu *from, const bwMenu *target, std::vector<const bwMenu *> *seen) {
    if (from == target) return true;
    if (!from || std::find(seen->begin(), seen->end(), from) != seen->end()) return false;
    // The list is shared by the whole recursion, so a menu hanging under several parents is
    // searched once.
    seen->push_back(from);
    for (int i = 0; i < from->count && i < MENU_MAX_ITEMS; i++)
        if (MenuReaches(from->items[i].submenu, target, seen)) return true;
    return false;
}

}  // namespace

// A menu that would open itself (a sub-menu that is the menu or opens it) is
// refused: every walk of the menus would never end.
int script_menu_appendsubmenu(Variable *params) {
    bwMenu *m = WindowingMenu(params[0].int_value);
    bwMenu *sub = WindowingMenu(params[1].int_value);
    std::vector<const bwMenu *> seen;
    // Append stands last so that nothing changes until the other tests pass. A bad menu number
    // gives -1 as well, because Append refuses a null m.
    if (!sub || MenuReaches(sub, m, &seen) || !Append(m, params[2].string_value, -1, sub)) return -1;
    return 0;
}

int script_menubar_append(Variable *params) {
    bwMenu *m = WindowingMenuBar(params[0].int_value);
    return Append(m, params[2].string_value, params[1].int_value, nullptr) ? 0 : -1;
}

int script_menubar_appendsubmenu(Variable *params) {
    // The registered prototype lacks the comma before its text: scripts
    // call it with two arguments, and the entry then has an empty text.
    bwMenu *m = WindowingMenuBar(params[0].int_value);
    bwMenu *sub = WindowingMenu(params[1].int_value);
    // The kind is tested before the text is read, as the third argument may not be a string;
    // Append turns the null into an empty text.
    const char *text = params[2].kind == VAR_STRING ? params[2].string_value : nullptr;
    // No loop test is needed here: the sub-menu comes from the menu table, and bars are not stored
    // there.
    if (!sub || !Append(m, text, -1, sub)) return -1;
    return 0;
}

int script_hidemenu(Variable *params) {
    bwMenu *m = WindowingMenu(params[0].int_value);
    if (!m) return -1;
    GI.HideMenu(m);
    return params[0].int_value;
}

int script_hidemenubar(Variable *params) {
    bwMenu *m = WindowingMenuBar(params[0].int_value);
    if (!m) return -1;
    GI.HideMenu(m);
    return params[0].int_value;
}

int script_freemenu(Variable *params) {
    bwMenu *m = WindowingMenu(params[0].int_value);
    if (!m) return -1;
    FreeMenuTree(m);
    return 0;
}

int script_freemenubar(Variable *params) {
    bwMenu *m = WindowingMenuBar(params[0].int_value);
    if (!m) return -1;
    FreeMenuTree(m);
    return 0;
}

int script_freeallmenus(Variable *) {
    // Empty slots need no test, because FreeMenuTree returns at once on null.
    for (int i = 0; i < WINDOWING_SLOTS; i++) FreeMenuTree(windowing_menus[i]);
    return 0;
}

int script_freeallmenubars(Variable *) {
    for (int i = 0; i < WINDOWING_SLOTS; i++) FreeMenuTree(windowing_menubars[i]);
    return 0;
}

// ---------------------------------------------------------------------------
// Font menus

int script_menu_appendfonts(Variable *params) {
    const int slot = params[0].int_value;
    bwMenu *m = WindowingMenu(slot);
    // Tested before the scan, so a refused call leaves the font list, and the ids that depend on
    // it, untouched.
    if (!m || m->count >= MENU_MAX_ITEMS) return -1;
    ReadFontsFiles();
    // The whole font menu or none of it: one menu, or seven with groups.
    if (FreeSlots() < (nfontfiles <= 16 ? 1 : 7)) return -1;
    // The slot count above guarantees that this and the group menus below get a valid slot.
    bwMenu *F = windowing_menus[NewMenuSlot()];
    // Up to 16 fonts go straight into one menu; from 17 on, this menu holds six letter groups
    // instead, which makes the seven slots asked for above.
    if (nfontfiles <= 16) {
        // The id is the first font id plus the position in fontfiles, which FontOf subtracts again
        // to find the name.
        for (int i = 0; i < nfontfiles; i++) Append(F, fontfiles[i], FONT_MENU_FIRST_ID + i, nullptr);
    } else {
        static const struct {
            char a, b;
            const char *label;
        } groups[6] = {
            {'A', 'C', "A to C          "}, {'D', 'G', "D to G          "}, {'H', 'M', "H to M          "},
            {'N', 'P', "N to P          "}, {'Q', 'T', "Q to T          "}, {'U', 'Z', "U to Z          "},
        };
        for (const auto &g : groups) {
            bwMenu *G = windowing_menus[NewMenuSlot()];
            for (int i = 0; i < nfontfiles; i++)
                if (alphabet(fontfiles[i], g.a, g.b)) Append(G, fontfiles[i], FONT_MENU_FIRST_ID + i, nullptr);
            Append(F, g.label, -1, G);
        }
    }
    Append(m, "Fonts", -1, F);
    // Held to the end of the function, so the handler is looked up and stored in the event table
    // under the same registration.
    const ProgramRegistration registration(RunningProgram());
    if (Fonction *f = HandlerNamed(params[2].string_value, registration)) {
        for (int i = 0; i < nfontfiles; i++) {
            m->Enable(FONT_MENU_FIRST_ID + i, true);
            // When the event table is full the remaining fonts stay in the menu but get no event.
            if (neventsmenusctxt >= 0 && neventsmenusctxt < WINDOWING_EVENTS)
                eventsmenusctxt[neventsmenusctxt++] = {params[1].int_value, FONT_MENU_FIRST_ID + i, f};
        }
    }
    return nfontfiles;
}

namespace {
const char *FontOf(int id) {
    // Subtracted in 64 bits so that an extreme id from a script cannot overflow before the range
    // test. The id is resolved against the latest scan, not the one that built the menu.
    const int64_t i = (int64_t)id - FONT_MENU_FIRST_ID;
    return i >= 0 && i < nfontfiles && i < FONT_FILES_MAX ? fontfiles[i] : nullptr;
}
}  // namespace

int script_fontmenus_handling(Variable *params) {
    const char *name = FontOf(params[0].int_value);
    if (!name) return 0;
    // Room for the longest case: 4095 bytes of folder, a slash and a file name of up to 255 bytes.
    char path[8192];
    snprintf(path, sizeof(path), "%s/%s", dirfontfiles, name);
    OutText(params[1], path);
    return 0;
}

int script_fontmenus_handlingname(Variable *params) {
    const char *name = FontOf(params[0].int_value);
    if (name) OutText(params[1], name);
    return 0;
}

// ---------------------------------------------------------------------------
// Toolbar

namespace {

// The toolbar's texture and sizes, for a strip image of W x H pixels.
void StoreToolbar(Variable *params, int W, int H) {
    toolbar.texture = TOOLBAR_TEXTURE;
    toolbar.iconW = params[1].int_value;
    toolbar.iconH = params[2].int_value;
    toolbar.imageW = W;
    toolbar.imageH = H;
    toolbar.drawW = params[3].int_value;
    toolbar.drawH = params[4].int_value;
}

}  // namespace

int script_newtoolbar(Variable *params) {
    // A refused path ends the call before the file is read and leaves the current toolbar as it
    // was.
    if (params[0].string_value &&
        !BuiltinSceneFileAllowed(BuiltinScriptRoot(), params[0].string_value, params[0].string_value))
        return -1;
    IMAGE_DATAS img = {};
    if (params[0].string_value) READ_PNG(params[0].string_value, &img, 0);
    // An image that could not be read still makes the toolbar, its strip of
    // size 0 drawn from one transparent pixel.
    if (!img.data || img.width == 0 || img.height == 0 || img.width > 65536 || img.height > 65536) {
        // Also reached when nothing was read, where freeing null does nothing. The reset makes W
        // and H 0 below, which script_settool later takes as the sign of a blank strip.
        free(img.data);
        img = IMAGE_DATAS{};
    }
    const int W = (int)img.width, H = (int)img.height;
    if (!img.data) {
        static const unsigned char clear[4] = {0, 0, 0, 0};
        Render.CreateTexture(TOOLBAR_TEXTURE, 1, 1, (char *)clear, 1, 1, 1);
        Render.CreateTexture(TOOLBAR_TEXTURE + 1, 1, 1, (char *)clear, 1, 1, 1);
        StoreToolbar(params, W, H);
        return 0;
    }
    if (img.grey) {
        // One byte per pixel: spread into RGBA first.
        const size_t n = (size_t)W * H;
        // The alpha pass and the texture upload both work on four bytes per pixel. The alpha of
        // 255 set here is provisional: GrayToAlpha overwrites it, and a grey value of 192 becomes
        // transparent.
        unsigned char *rgba = (unsigned char *)malloc(n * 4);
        if (!rgba) {
            free(img.data);
            return -1;
        }
        for (size_t i = 0; i < n; i++) {
            rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = img.data[i];
            rgba[i * 4 + 3] = 255;
        }
        free(img.data);
        img.data = rgba;
    }
    // Must run before the uploads, because it also writes the transparency into img.data.
    unsigned char *grey = GrayToAlpha(img.data, W, H);
    if (!grey) {
        free(img.data);
        return -1;
    }
    Render.CreateTexture(TOOLBAR_TEXTURE, W, H, (char *)img.data, W, H, 1);
    Render.CreateTexture(TOOLBAR_TEXTURE + 1, W, H, (char *)grey, W, H, 1);
    free(img.data);
    free(grey);
    StoreToolbar(params, W, H);
    return 0;
}

int script_settool(Variable *params) {
    const int n = toolbar.count;
    if (n < 0 || n >= TOOLBAR_MAX_TOOLS) return -1;
    bwTool &t = toolbar.tools[n];
    t.id = params[0].int_value;
    t.x = n * toolbar.drawW;
    t.y = n * toolbar.drawH;
    t.w = toolbar.drawW;
    t.h = toolbar.drawH;
    t.style = params[1].int_value != 0 ? 1 : 0;
    t.enabled = 1;
    t.checked = 0;
    const float W = (float)toolbar.imageW;
    // A blank strip has no icon columns to divide, so the tool shows the whole one-pixel texture.
    if (W <= 0) {
        t.u1 = t.v1 = 0;
        t.u2 = t.v2 = 1;
    } else if (t.style) {
        // Pulled in 0.2 pixel on both sides to keep off the neighbouring icons: tool 1 with
        // 16-pixel icons in a 64-pixel strip spans 16.2 / 64 to 31.8 / 64, about 0.253 to 0.497.
        t.u1 = (n * toolbar.iconW + 0.2f) / W;
        t.v1 = 0.02f;
        t.u2 = ((n + 1) * toolbar.iconW - 0.2f) / W;
        t.v2 = 0.98f;
    } else {
        // W is a float, so the division keeps its fraction: tool 1 of 16 pixels in a strip of 64
        // runs from 0.25 to 0.5.
        t.u1 = n * toolbar.iconW / W;
        t.v1 = 0;
        t.u2 = (n + 1) * toolbar.iconW / W;
        t.v2 = 1;
    }
    // The event carries no function of its own; the toolbar's handler is kept apart in toolbarfn.
    // A full event table still lets the tool be added.
    if (neventstoolbar >= 0 && neventstoolbar < WINDOWING_EVENTS)
        eventstoolbar[neventstoolbar++] = {TOOLBAR_EVENT_INDEX, t.id, nullptr};
    toolbar.count = n + 1;
    return 0;
}

int script_enabletool(Variable *params) {
    // An id that no tool has changes nothing.
    bwTool *t = ToolWithId(params[0].int_value);
    if (!t) return 0;
    t->enabled = params[1].int_value != 0 ? 1 : 0;
    return 0;
}

int script_toggletool(Variable *params) {
    bwTool *t = ToolWithId(params[0].int_value);
    if (!t) return 0;
    t->checked = params[1].int_value != 0 ? 1 : 0;
    return 0;
}

int script_enabledtool(Variable *params) {
    bwTool *t = ToolWithId(params[0].int_value);
    return t && t->enabled == 1 ? 1 : 0;
}

int script_checkedtool(Variable *params) {
    bwTool *t = ToolWithId(params[0].int_value);
    return t && t->checked == 1 ? 1 : 0;
}

int script_fntoolbar(Variable *params) {
    const ProgramRegistration registration(RunningProgram());
    Fonction *f = HandlerNamed(params[0].string_value, registration);
    // An unknown name leaves the earlier handler in place.
    if (f) toolbarfn = f;
    return 0;
}

int script_freetoolbar(Variable *) {
    Render.FreeTexture(TOOLBAR_TEXTURE);
    Render.FreeTexture(TOOLBAR_TEXTURE + 1);
    toolbar.texture = -1;
    neventstoolbar = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Message boxes

int script_newmessagebox(Variable *params) {
    const char *message = params[1].string_value ? params[1].string_value : "";
    const int w = BuiltinTrunc(GI.textFont.LenString(message) * 0.9f * GI.lineScale);
    int line = BuiltinTrunc(GI.GlyphHeight() * GI.lineScale);
    // A message wider than half the screen gets a text area of double height.
    if (w > RENDERX / 2) line *= 2;
    // The 80 covers what surrounds the text: with a line of 20, the text spans 10 to 30, the
    // button 60 to 80, and the box is 100 high.
    const int k = NewDialogInSlot(params[0].string_value, 0, 0, w, line + 80);
    if (k < 0) return -1;
    bwDialog *d = windowing_dialogs[k];
    int t = AppendDialogItem(d, new DialogItem(), ITEM_STATIC_TEXT, -1, message, 20, 10, w - 40, line);
    if (t >= 0) d->items->children[t]->changed = true;
    AppendDialogItem(d, new DialogItem(), ITEM_BUTTON, MESSAGE_BOX_OK_ID, "Ok", 25, line + 40, w - 50, 20);
    // Scaled before centring, which reads the dialog's w and h. The factor is kept at 0.1 or more,
    // even if DesktopScale is 0.
    ScaleDialogFromHome(d, std::max(DesktopScale * 1.2f, 0.1f));
    d->x = d->homeX = (RENDERX - d->w) / 2;
    d->y = d->homeY = (RENDERY - d->h) / 2;
    DLG_MESSAGEBOX = k;
    const ProgramRegistration registration(RunningProgram());
    Fonction *f = HandlerNamed("MessageBoxHandlingEvents", registration);
    // Without a script function of that name the box still opens, but its button gets no event.
    if (f && nevents >= 0 && nevents < WINDOWING_EVENTS) events[nevents++] = {k, MESSAGE_BOX_OK_ID, f};
    return k;
}

int script_newmessagebox_handling(Variable *) {
    // Events other than the Ok button, or no open box, leave everything as it is and answer 0.
    if (EVENT_ID != MESSAGE_BOX_OK_ID || DLG_MESSAGEBOX < 0) return 0;
    const int k = DLG_MESSAGEBOX;
    int kept = 0;
    // Drops this dialog's events by closing the gaps in place: indices 3, 5, 3, 7 with k = 3
    // become 5, 7. The write position never passes the read position, so no unread event is lost.
    for (int i = 0; i < nevents && i < WINDOWING_EVENTS; i++)
        if (events[i].index != k) events[kept++] = events[i];
    nevents = kept;
    if (bwDialog *d = WindowingDialog(k)) {
        CLEANTEXTUREBITMAP(d);
        // The slot is emptied before the dialog is destroyed, so the table does not point to a
        // released record.
        windowing_dialogs[k] = nullptr;
        DestroyDialog(d);
    }
    DLG_MESSAGEBOX = -1;
    return 1;
}

int script_messagebox_status(Variable *) { return DLG_MESSAGEBOX >= 0 ? 1 : 0; }
