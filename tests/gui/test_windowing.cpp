// The windowing of scene scripts over frames of PROCESS_WINDOWING on a real
// OpenGL context, with script functions as handlers: only the top dialog
// reacts, events of id -1, menu and tool ids 0, equal events in order, a
// handler that frees its own dialog, the dialogs' viewport under a menu bar,
// the file control reporting 111 and 222, the flat context-menu list and
// the scene-module choice, the bitmap pool, handles from scripts and the
// destruction of menus owned twice.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "builtins/builtins_hosts.h"
#include "windowing_fixture.h"

using namespace gui_test;

namespace {

const char kHandlers[] =
    "{\n"
    "int hits;\n"
    "int last;\n"
    "int sub;\n"
    "int order;\n"
    "int idle;\n"
    "void OPEN()\n{\n}\n"
    "void LOOP()\n{\n  drawAndManageWindowing();\n}\n"
    "void CLOSE()\n{\n}\n"
    "int onA()\n{\n  hits = hits + 1;\n  last = MESSAGE_ID;\n  sub = MESSAGE_OPTION;\n  order = order * 10 + 1;\n  return 0;\n}\n"
    "int onB()\n{\n  hits = hits + 1;\n  last = MESSAGE_ID;\n  order = order * 10 + 2;\n  return 0;\n}\n"
    "int onIdle()\n{\n  idle = idle + 1;\n  return 0;\n}\n"
    "int onFree()\n{\n  freeDialog(0);\n  order = order * 10 + 3;\n  return 0;\n}\n"
    "}\n";

// The handlers are compiled once for the suite.
struct Windowing : GuiFixture {
    static Script *script;
    static void SetUpTestSuite() {
        GuiFixture::SetUpTestSuite();
        script = new Script(kHandlers);
    }
    static void TearDownTestSuite() {
        delete script;
        script = nullptr;
        GuiFixture::TearDownTestSuite();
    }
    void SetUp() override {
        GuiFixture::SetUp();
        Reset();
    }
    void Reset() {
        for (const char *g : {"hits", "last", "sub", "order", "idle"}) script->Global(g)->int_value = 0;
    }
    // Registers an event the way the script's own call does: from a
    // running function of the program.
    void Register(int (*host)(Variable *), int index, int id, const char *handler) {
        Fonction *saved = function_in_execution;
        function_in_execution = script->program->open;
        Variable p[3];
        p[0].int_value = index;
        p[1].int_value = id;
        p[2].string_value = (char *)handler;
        host(p);
        function_in_execution = saved;
    }
    // One frame: the script's LOOP draws and manages the windowing.
    void Frame() { script->Loop(); }
    int I(const char *g) { return script->I(g); }
};

Script *Windowing::script = nullptr;

bwDialog *DialogWithButton(int slot, int x, int y, int id) {
    bwDialog *d = NewDialog(x, y, 200, 100);
    AddItem<DialogItem>(d, ITEM_BUTTON, id, 10, 10, 100, 30, "OK");
    windowing_dialogs[slot] = d;
    return d;
}

TEST_F(Windowing, OnlyTheHighestDialogReacts) {
    DialogWithButton(0, 0, 100, 1);
    DialogWithButton(3, 400, 100, 2);
    Register(script_setevent, 0, 1, "onA");
    Register(script_setevent, 3, 2, "onB");
    Press(50, 130);
    Frame();
    EXPECT_EQ(I("hits"), 0);
    EXPECT_EQ(Bouton[0], 1);
    Press(450, 130);
    Frame();
    EXPECT_EQ(I("hits"), 1);
    EXPECT_EQ(I("last"), 2);
    EXPECT_EQ(Bouton[0], 0);
    // A new dialog takes the lowest free slot and lies idle under slot 3.
    EXPECT_EQ(GET_NEWDIALOG(), 1);
    DialogWithButton(1, 0, 300, 5);
    Register(script_setevent, 1, 5, "onA");
    Reset();
    Press(50, 330);
    Frame();
    EXPECT_EQ(I("hits"), 0);
    Variable p[1];
    p[0].int_value = 3;
    script_freedialog(p);
    EXPECT_EQ(windowing_dialogs[3], nullptr);
    Press(50, 330);
    Frame();
    EXPECT_EQ(I("hits"), 1);
    EXPECT_EQ(I("last"), 5);
    Press(50, 130);  // slot 0 is still under slot 1
    Frame();
    EXPECT_EQ(I("hits"), 1);
}

TEST_F(Windowing, EventOfIdMinusOneRunsInFramesWhereNothingWasUsed) {
    DialogWithButton(0, 100, 100, 1);
    Register(script_setevent, 0, -1, "onIdle");
    Register(script_setevent, 0, 1, "onA");
    for (int i = 0; i < 3; i++) Frame();
    EXPECT_EQ(I("idle"), 3);
    Press(150, 130);
    Frame();
    EXPECT_EQ(I("idle"), 3);
    EXPECT_EQ(I("hits"), 1);
    Frame();
    EXPECT_EQ(I("idle"), 4);
}

TEST_F(Windowing, EqualEventsRunInOrderAndAFreedDialogTakesItsEventsAlong) {
    DialogWithButton(0, 100, 100, 1);
    DialogWithButton(1, 100, 300, 1);
    Register(script_setevent, 0, 1, "onA");
    Register(script_setevent, 0, 1, "onB");
    Register(script_setevent, 1, 1, "onB");
    Register(script_setevent, 1, 1, "onA");
    Press(150, 330);
    Frame();
    EXPECT_EQ(I("order"), 21);
    EXPECT_EQ(I("last"), 1);

    // A handler that frees its own dialog: the walk goes on over the
    // shortened table and the dialog's later events no longer run.
    Reset();
    nevents = 0;
    Register(script_setevent, 1, 1, "onA");
    Register(script_setevent, 0, 1, "onFree");
    Register(script_setevent, 0, 1, "onB");
    Register(script_setevent, 1, 1, "onB");
    Variable p[1];
    p[0].int_value = 1;
    script_freedialog(p);
    Register(script_setevent, 0, 1, "onA");
    EXPECT_EQ(nevents, 3);
    Press(150, 130);
    Frame();
    EXPECT_EQ(I("order"), 3);
    EXPECT_EQ(windowing_dialogs[0], nullptr);
    EXPECT_EQ(nevents, 0);
    Frame();
}

TEST_F(Windowing, MenuIdZeroNeverRunsButToolIdZeroDoes) {
    bwMenu *bar = new bwMenu();
    bar->isMenuBar = true;
    bar->items[0] = MenuEntry("AB", 0);
    bar->items[1] = MenuEntry("CD", 5);
    bar->count = 2;
    windowing_menubars[0] = bar;
    Register(script_seteventmenu, 0, 0, "onA");
    Register(script_seteventmenu, 0, 5, "onB");
    Press(18, 7);  // "AB": 0 to 36
    Frame();
    EXPECT_EQ(I("hits"), 0);
    EXPECT_EQ(GI.menuResult, 0);
    Press(54, 7);  // "CD"
    Frame();
    EXPECT_EQ(I("hits"), 1);
    EXPECT_EQ(I("last"), 5);

    // One tool of id 0 fills the strip under the bar.
    toolbar.texture = GI_TEX_WHITE;
    toolbar.count = 1;
    toolbar.tools[0] = bwTool();
    toolbar.tools[0].id = 0;
    toolbar.tools[0].enabled = 1;
    toolbarfn = script->Function("onA");
    ASSERT_NE(toolbarfn, nullptr);
    eventstoolbar[neventstoolbar++] = {TOOLBAR_EVENT_INDEX, 0, nullptr};
    Reset();
    Release();
    Frame();
    Press(300, 300);
    Frame();
    EXPECT_EQ(I("hits"), 1);
    EXPECT_EQ(I("last"), 0);
    EXPECT_EQ(GI.toolbarShown, 1);
}

TEST_F(Windowing, DialogsAreClippedBelowTheMenuBar) {
    GI.lineScale = 2;  // one interface line of 28 pixels; the bar is 14 high
    bwDialog *d = NewDialog(100, 10, 400, 100);
    windowing_dialogs[0] = d;
    Frame();
    EXPECT_GT(Red(300, 20), 100);  // no menu bar: the title is drawn at 10 to 38
    bwMenu *bar = new bwMenu();
    bar->isMenuBar = true;
    windowing_menubars[0] = bar;
    Render.ClearVideoAndZBuffer(0, 0, 0);
    Frame();
    EXPECT_EQ(GI.menuBarShown, 1);
    EXPECT_LT(Red(300, 20), 40);   // clipped: between the bar and the first line
    EXPECT_GT(Red(300, 32), 100);  // below it
    EXPECT_EQ(Render.viewportRect[1], 0);
    EXPECT_EQ(Render.viewportRect[3], WIN_H);
}

// A temporary tree: root/{sub/, x.png/, a.png}.
struct Tree {
    std::string root;
    Tree() {
        char tmpl[] = "/tmp/gui_wnd_XXXXXX";
        if (mkdtemp(tmpl)) root = tmpl;
        mkdir((root + "/sub").c_str(), 0700);
        mkdir((root + "/x.png").c_str(), 0700);
        FILE *fp = fopen((root + "/a.png").c_str(), "w");
        if (fp) fclose(fp);
    }
    ~Tree() {
        unlink((root + "/a.png").c_str());
        rmdir((root + "/sub").c_str());
        rmdir((root + "/x.png").c_str());
        rmdir(root.c_str());
    }
};

TEST_F(Windowing, FileControlReportsDirectoriesAndFiles) {
    Tree tree;
    bwDialog *d = NewDialog(0, 0, 500, 300);
    windowing_dialogs[0] = d;
    bwFileCtrl *f = AddItem<bwFileCtrl>(d, ITEM_FILE_CTRL, 8, 10, 10, 400, 200);
    strcpy(f->wildcards[0], "*.png");
    f->wildcardCount = 1;
    f->SetDirectory((tree.root + "/sub").c_str());
    Register(script_setevent, 0, 8, "onA");
    ASSERT_EQ(f->dirs.count, 1);
    // Rows of 14 pixels from the list's top; entry n sits in column n / 9.
    auto cell = [&](int n, int *x, int *y) {
        *x = 10 + 1 + (n / 9) * 176 + 20;
        *y = 14 + 10 + (n % 9) * 14 + 7;
    };
    auto doubleClick = [&](int x, int y) {
        Press(x, y);
        Frame();
        Release();
        Frame();
        Press(x, y);
        Frame();
        Release();
    };
    int x, y;
    cell(0, &x, &y);  // ".."
    doubleClick(x, y);
    EXPECT_EQ(I("hits"), 1);
    EXPECT_EQ(I("sub"), 111);
    EXPECT_STREQ(f->directory, tree.root.c_str());
    ASSERT_EQ(f->dirs.count, 3);
    ASSERT_EQ(f->files.count, 1);  // the directory x.png is no picture
    cell(f->dirs.count, &x, &y);  // a.png, after the directories
    for (int i = 0; i < 22; i++) Frame();
    Reset();
    doubleClick(x, y);
    EXPECT_EQ(I("hits"), 1);
    EXPECT_EQ(I("sub"), 222);
    EXPECT_STREQ(f->editText, (tree.root + "/a.png").c_str());
    EXPECT_STREQ(f->currentDir, (tree.root + "/a.png").c_str());

    // A path typed into the path line (rows 191 to 205) and Return.
    for (int i = 0; i < 22; i++) Frame();
    Reset();
    Press(100, 198);
    Frame();
    EXPECT_EQ(GI.FocusedItem(), f);
    Release();
    snprintf(f->editText, sizeof(f->editText), "%s/sub", tree.root.c_str());
    f->editCaret = (int)strlen(f->editText);
    Frame();
    EXPECT_EQ(I("hits"), 0);  // no Return yet
    TabKeys[13] = 1;
    Frame();
    EXPECT_EQ(I("sub"), 111);
    EXPECT_EQ(GI.focusedText, nullptr);
    EXPECT_STREQ(f->directory, (tree.root + "/sub").c_str());
    EXPECT_EQ(f->dirs.count, 1);
}

TEST_F(Windowing, ContextMenuFlattensAndASceneModuleChoiceRunsByIdAlone) {
    bwMenu *s = new bwMenu();
    s->items[0] = MenuEntry("C", 7);
    s->count = 1;
    bwMenu *m = new bwMenu();
    m->items[0] = MenuEntry("A", 5);
    m->items[1] = MenuEntry("B", 6, nullptr, false);
    m->items[2] = MenuEntry("S", 0, s);
    m->count = 3;
    windowing_menus[2] = m;
    windowing_menus[4] = s;  // owned by its slot and by entry S
    DrawNewContextMenu(m);
    struct Want {
        int id;
        const char *label;
        int kind, opens, disabled;
    } want[] = {{20005, "A", 0, 0, 0}, {15000, "B", 0, 0, 1}, {20001, "S", 0, 1, 0},
                {20007, "C", 0, 0, 0}, {20002, "", 1, 1, 0},  {20003, "", 2, 0, 0}};
    ASSERT_EQ(nContextMenuTmpItems, 6);
    for (int i = 0; i < 6; i++) {
        const ContextMenuTmpItem &e = ContextMenuTmpItems[i];
        EXPECT_EQ(e.id, want[i].id) << i;
        EXPECT_STREQ(e.label, want[i].label) << i;
        EXPECT_EQ(e.kind, want[i].kind) << i;
        EXPECT_EQ(e.opensSubmenu, want[i].opens) << i;
        EXPECT_EQ(e.disabled, want[i].disabled) << i;
    }

    // With a scene module the request is flattened instead of drawn, and
    // a choice runs every context event of its id whatever its menu.
    Register(script_seteventmenuctxt, 2, 7, "onA");
    Register(script_seteventmenuctxt, 9, 7, "onB");
    Register(script_seteventmenuctxt, 2, 5, "onIdle");
    int module = 0;
    SCENEMODULE = (SecondaryScene *)&module;
    nContextMenuTmpItems = 0;
    CONTEXTUAL = 2;
    Frame();
    EXPECT_EQ(CONTEXTUAL, -1);
    EXPECT_EQ(nContextMenuTmpItems, 6);
    SCENEMODULEACT = 20007;
    Frame();
    EXPECT_EQ(I("order"), 12);
    EXPECT_EQ(I("last"), 7);
    EXPECT_EQ(I("idle"), 0);
    EXPECT_EQ(SCENEMODULEACT, -1);
    // A request while the list is still full stays pending.
    CONTEXTUAL = 2;
    Frame();
    EXPECT_EQ(CONTEXTUAL, 2);
    SCENEMODULE = nullptr;
    CONTEXTUAL = -1;

    // The list stops at 4,096 entries.
    nContextMenuTmpItems = CONTEXT_FLAT_MAX - 1;
    EXPECT_EQ(addItemCMTI(0, 1, "Z", 0, 0), CONTEXT_FLAT_MAX);
    EXPECT_EQ(addItemCMTI(0, 1, "Z", 0, 0), CONTEXT_FLAT_MAX);
    nContextMenuTmpItems = 0;
}

TEST_F(Windowing, ContextMenuChoiceRunsItsEventsAndAClickOutsideCloses) {
    bwMenu *m = new bwMenu();
    m->items[0] = MenuEntry("AB", 5);
    m->items[1] = MenuEntry("CD", 0);
    m->count = 2;
    windowing_menus[6] = m;
    Register(script_seteventmenuctxt, 6, 5, "onA");
    Register(script_seteventmenuctxt, 6, 0, "onB");
    Move(300, 200);
    Variable p[1];
    p[0].int_value = 6;
    script_refreshcontextual(p);
    EXPECT_EQ(CONTEXTUAL, 6);
    EXPECT_EQ(script_contextmenu_drawn(nullptr), 1);
    Press(310, 207);  // first row
    Frame();
    EXPECT_EQ(I("hits"), 1);
    EXPECT_EQ(I("last"), 5);
    Press(310, 207 + 18);  // id 0: chosen, never run
    Frame();
    EXPECT_EQ(I("hits"), 1);
    Press(50, 50);
    Frame();
    EXPECT_EQ(CONTEXTUAL, -1);
    EXPECT_FALSE(m->open);
}

TEST_F(Windowing, BitmapPoolThenTheSharedTexture) {
    for (int i = 0; i < BITMAP_POOL_COUNT; i++) EXPECT_EQ(GETBITMAPTEXTURE(), 1800 + i);
    EXPECT_EQ(GETBITMAPTEXTURE(), 1070);
    EXPECT_EQ(GETBITMAPTEXTURE(), 1070);
    bwDialog *d = NewDialog(0, 0, 100, 100);
    bwBitmapButton *b = AddItem<bwBitmapButton>(d, ITEM_BITMAP, -1, 0, 0, 4, 4);
    b->texture = 1805;
    bwBitmapButton *shared = AddItem<bwBitmapButton>(d, ITEM_BITMAP, -1, 0, 0, 4, 4);
    shared->texture = 1070;
    CLEANTEXTUREBITMAP(d);
    EXPECT_EQ(GETBITMAPTEXTURE(), 1805);
    EXPECT_EQ(GETBITMAPTEXTURE(), 1070);
    DestroyDialog(d);
    INIT_WINDOWING();
    EXPECT_EQ(GETBITMAPTEXTURE(), 1800);
}

TEST_F(Windowing, HandlesFromScriptsAndFullTablesAreRefused) {
    Variable p[2];
    for (int slot : {-1, 512, 100000, 7}) {  // outside, or an empty slot
        p[0].int_value = slot;
        p[1].int_value = 1;
        EXPECT_EQ(script_drawsingledialog(p), 0);
        EXPECT_EQ(script_refreshcontextual(p), 0);
        EXPECT_EQ(script_freedialog(p), 0);
    }
    EXPECT_EQ(CONTEXTUAL, -1);
    for (int i = 0; i < WINDOWING_EVENTS + 3; i++) Register(script_setevent, 0, i, "onA");
    EXPECT_EQ(nevents, WINDOWING_EVENTS);
    Register(script_seteventmenu, 0, 1, "noSuchFunction");
    EXPECT_EQ(neventsmenus, 0);
    Register(script_seteventmenu, 0, 1, "drawAndManageWindowing");  // a built-in the script uses
    EXPECT_EQ(neventsmenus, 1);
    // Registry: 32 dialogs, order kept by unregistering.
    bwDialog *ds[DIALOGS_MAX + 1];
    for (int i = 0; i <= DIALOGS_MAX; i++) ds[i] = NewDialog(0, 0, 10, 10);
    for (int i = 0; i < DIALOGS_MAX; i++) EXPECT_EQ(DIALOG_Register(ds[i]), i);
    EXPECT_EQ(DIALOG_Register(ds[DIALOGS_MAX]), -1);
    DIALOG_Unregister(ds[3]);
    DIALOG_Unregister(ds[DIALOGS_MAX]);
    EXPECT_EQ(nDIALOGS, DIALOGS_MAX - 1);
    EXPECT_EQ(DIALOGS[3], ds[4]);
    EXPECT_FALSE(DIALOG_Is(ds[3]));
    for (bwDialog *d : ds) DestroyDialog(d);  // unregisters the rest
    EXPECT_EQ(nDIALOGS, 0);
    // Every slot used: no new one.
    for (int i = 0; i < WINDOWING_SLOTS; i++) windowing_dialogs[i] = NewDialog(0, 0, 10, 10);
    EXPECT_EQ(GET_NEWDIALOG(), -1);
    script_freealldialog(nullptr);
    EXPECT_EQ(GET_NEWDIALOG(), 0);
    EXPECT_EQ(nevents, WINDOWING_EVENTS);  // left untouched
}

TEST_F(Windowing, FreeDestroysMenusOwnedTwiceOnceAndLooseMenusToo) {
    bwMenu *sub = new bwMenu();
    sub->items[0] = MenuEntry("C", 7);
    sub->count = 1;
    bwMenu *bar = new bwMenu();
    bar->isMenuBar = true;
    bar->items[0] = MenuEntry("A", 0, sub);
    bar->items[1] = MenuEntry("B", 0, sub);  // the same menu twice
    bar->count = 2;
    windowing_menubars[1] = bar;
    windowing_menus[0] = sub;
    windowing_menus[5] = sub;
    bwMenu *loose = new bwMenu();
    loose->items[0] = MenuEntry("D", 3);
    loose->count = 1;
    windowing_menus[9] = loose;
    DialogWithButton(2, 0, 0, 1);
    Register(script_setevent, 2, 1, "onA");
    FREE_WINDOWING();  // under ASan: no double free, no leak
    for (int i = 0; i < WINDOWING_SLOTS; i++) {
        EXPECT_EQ(windowing_menus[i], nullptr);
        EXPECT_EQ(windowing_menubars[i], nullptr);
        EXPECT_EQ(windowing_dialogs[i], nullptr);
    }
    EXPECT_EQ(nevents, 0);
    EXPECT_EQ(toolbarfn, nullptr);
}

}  // namespace
