// The fixture of the dialog and windowing tests: one real OpenGL window per
// suite, the interface object GI with a text font of solid blocks (glyphs
// 10 wide and 14 high at size 1, spaces of 10), dialogs and items made as
// the creating built-ins make them, and the mouse and keys fed through the
// input globals one frame at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/prog.h"
#include "gui/interface.h"
#include "gui/windowing.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "render/vertex_buffer.h"
#include "builtins/translate.h"
#include "script/named_values.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "strip_fixtures.h"
#include "tests/render/gl_test_window.h"

namespace gui_test {

enum { WIN_W = 800, WIN_H = 600 };

inline void ClearInput() {
    memset(TabKeys, 0, sizeof(TabKeys));
    Bouton[0] = Bouton[1] = 0;
    KeyDown = KeyUp = KeyDownPass = 0;
    LastKeyDown = 0;
    WHEEL = 0;
    xMouse = yMouse = -1000;
}

// GI as a new program has it, with the block font and sizes of 1.
inline void ResetInterface() {
    bwGraphicalInterface &g = GI;
    g.textQueueCount = 0;
    g.focusedText = nullptr;
    g.caretPhase = 0;
    g.menuResult = 0;
    g.doubleClick = false;
    g.clickCounter = 0;
    g.doubleClickFrames = 20;
    g.focusTaken = false;
    g.liftFade = 0;
    g.keyboardSlide = 0;
    g.keyboardSlideSpeed = 0;
    g.movingDialog = 0;
    g.moveLastX = g.moveLastY = -1;
    g.idle = false;
    g.interfaceTexture = GI_TEX_WHITE;
    g.screenWidth = WIN_W;
    g.screenHeight = WIN_H;
    g.reloaded = false;
    g.menuBarShown = 0;
    g.toolbarShown = 0;
    g.keyboardEnabled = false;
    g.keyboardShown = false;
    g.textScale = 1;
    g.lineScale = 1;
}

inline void BlockFont() {
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_<>.%/";
    int w;
    char *img = MakeStrip(EvenRuns((int)strlen(chars), 10), 14, &w, 1, 255);
    Fonte &f = GI.textFont;
    f.SetAPI(&Render);
    f.Free();
    ASSERT_EQ(f.MemLoad(img, w, 14, (char *)chars, 1500), 1);
    f.SetEspacement(0);
    f.SetEspace(10);
}

inline bwDialog *NewDialog(int x, int y, int w, int h, const char *title = "T") {
    bwDialog *d = new bwDialog();
    snprintf(d->label, sizeof(d->label), "%s", title);
    d->x = d->homeX = x;
    d->y = d->homeY = y;
    d->w = d->homeW = w;
    d->h = d->homeH = h;
    d->titleScale = d->itemTextScale = 1;
    d->items = new bwItemContainer();
    d->items->owner = d;
    return d;
}

// An item appended to the dialog, its rectangle relative to the client
// area (below the 14-pixel title bar).
template <class T>
T *AddItem(bwDialog *d, int kind, int id, int x, int y, int w, int h, const char *label = "") {
    T *it = new T();
    it->parent = d->items;
    it->kind = kind;
    it->id = id;
    it->x = it->x0 = x;
    it->y = it->y0 = y;
    it->w = it->w0 = w;
    it->h = it->h0 = h;
    snprintf(it->label, sizeof(it->label), "%s", label);
    it->changed = true;
    d->items->children[d->items->childCount++] = it;
    return it;
}

inline bwTextCtrl *AddText(bwDialog *d, int id, const char *text, int multi, int x, int y, int w, int h) {
    bwTextCtrl *t = AddItem<bwTextCtrl>(d, ITEM_TEXT_CTRL, id, x, y, w, h, text);
    snprintf(t->text, sizeof(t->text), "%s", text);
    t->caret = (int)strlen(t->text);
    t->multiLine = multi;
    return t;
}

inline Item MenuEntry(const char *text, int id, bwMenu *sub = nullptr, bool enabled = true) {
    Item it = {};
    it.text = strdup(text);
    it.id = sub ? -1 : id;
    it.submenu = sub;
    it.enabled = enabled;
    return it;
}

// A compiled script whose functions are the event handlers; no diagnostics
// are expected.
struct Script {
    Program *program = nullptr;
    explicit Script(const char *text) {
        CleanDebug();
        program = new Program();
        EXPECT_TRUE(ScriptLoadText(program, text, Translate, Class));
        Diagnostics();
    }
    ~Script() {
        program->Release();
        delete program;
    }
    void Open() {
        ASSERT_NE(program->open, nullptr);
        program->open->intExecute(nullptr, nullptr);
        Diagnostics();
    }
    void Loop() {
        ASSERT_NE(program->loop, nullptr);
        program->loop->intExecute(nullptr, nullptr);
        Diagnostics();
    }
    Fonction *Function(const char *name) {
        Fonction *f = program->open;
        int k = f ? f->QuelleFonction(name) : -1;
        return k >= 0 ? f->function_table[k] : nullptr;
    }
    Variable *Global(const char *name) {
        for (int i = 0; i < program->nglobals; i++)
            if (program->globals[i].name && strcmp(program->globals[i].name, name) == 0) return &program->globals[i];
        return nullptr;
    }
    int I(const char *name) {
        Variable *v = Global(name);
        return v ? v->int_value : -12345;
    }
    void Diagnostics() {
        for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << DebugText(i);
        CleanDebug();
    }
};

// One window for the suite; every test starts from empty tables, clear
// input and a cleared frame.
struct GuiFixture : ::testing::Test {
    static bool ready;
    static void SetUpTestSuite() {
        ready = OpenTestWindow(WIN_W, WIN_H) && Render.InitVideoWindowed(WX, WY, 32) == 1;
        if (ready) BlockFont();
    }
    static void TearDownTestSuite() {
        GI.textFont.Free();
        Render.FreeVideo();
        CloseTestWindow();
    }
    void SetUp() override {
        ASSERT_TRUE(ready);
        ASSERT_TRUE(effect_hll_quads.HasGLSLEffect());
        ClearInput();
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.InitViewport();
        Render.ClearVideoAndZBuffer(0, 0, 0);
        Render.SetParams(RS_DEPTH, DEPTH_OFF);
        unsigned char white[4 * 4 * 4];
        memset(white, 255, sizeof(white));
        Render.CreateTexture(GI_TEX_WHITE, 4, 4, (char *)white, 4, 4, 1);
        RENDERX = Render.GetWidth();
        RENDERY = Render.GetHeight();
        ResetInterface();
        INIT_WINDOWING();
        CONTEXTUAL = -1;
        SCENEMODULE = nullptr;
        SCENEMODULEACT = -1;
        nContextMenuTmpItems = 0;
        toolbar.texture = -1;
        toolbar.count = 0;
        EVENT_ID = EVENT_SUB = 0;
    }
    void TearDown() override {
        FREE_WINDOWING();
        toolbar.texture = -1;
        SCENEMODULE = nullptr;
        ClearInput();
        ResetInterface();
    }
    // Mouse at (x, y) with the left button pressed in this frame, held (the
    // interface clears the entry when it uses the click; a held button
    // does not set it again) or released.
    static void Press(int x, int y) {
        xMouse = x, yMouse = y;
        Bouton[0] = 1;
    }
    static void Move(int x, int y) { xMouse = x, yMouse = y; }
    static void Release() { Bouton[0] = 0; }
    static void Pixel(int x, int y, unsigned char *p) {
        glFinish();
        glReadPixels(x, WY - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    }
    static int Red(int x, int y) {
        unsigned char p[4];
        Pixel(x, y, p);
        return p[0];
    }
    static int Green(int x, int y) {
        unsigned char p[4];
        Pixel(x, y, p);
        return p[1];
    }
};

inline bool GuiFixture::ready = false;

}  // namespace gui_test
