// The interface object: sizes that follow the screen, the icon mapping, the
// action accessors and the per-frame step; the drawing primitives, menus,
// toolbar and on-screen keyboard over scripted frames on a real OpenGL
// context, with pixels read back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "gui/interface.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "render/vertex_buffer.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"
#include "strip_fixtures.h"
#include "tests/filled_storage.h"
#include "tests/render/gl_test_window.h"

namespace {

void ClearInput() {
    memset(TabKeys, 0, sizeof(TabKeys));
    Bouton[0] = Bouton[1] = 0;
    KeyDown = KeyUp = KeyDownPass = 0;
    LastKeyDown = 0;
    WHEEL = 0;
    xMouse = yMouse = -1000;
}

TEST(InterfaceState, SizesFollowTheScreenHeight) {
    struct Case {
        int height;
        float halfInches;
        float lines;
    } cases[] = {
        {2160, 120, 22}, {2160, 121.9f, 22}, {2160, 122, 23}, {2160, 500, 23},
        {600, 0, 5},     {600, 9.5f, 8.5f},  {600, 44, 17},   {600, -3, 5},  // below 0: entry 0
    };
    auto gi = std::make_unique<bwGraphicalInterface>();
    for (const Case &c : cases) {
        gi->screenHeight = c.height;
        gi->screenHalfInches = c.halfInches;
        gi->scale = 1;
        gi->desktopScale = 1;
        gi->ScreenSizes();
        float unit = c.height / c.lines;
        EXPECT_EQ(gi->keyboardHeight, (int)(1.8f * unit)) << c.halfInches;
        EXPECT_NEAR(gi->lineScale, unit * 0.12f / 15, 1e-5) << c.halfInches;
    }
    gi->screenHeight = 2160;
    gi->screenHalfInches = 120;
    gi->ScreenSizes();
    EXPECT_EQ(gi->keyboardHeight, 176);
    EXPECT_NEAR(gi->textScale, 1.02109f, 1e-5);
    EXPECT_NEAR(gi->lineScale, 0.78545f, 1e-5);
    gi->scale = 2;
    gi->desktopScale = 2;
    gi->ScreenSizes();
    EXPECT_EQ(gi->keyboardHeight, 88);
    EXPECT_NEAR(gi->textScale, 1.02109f / 4, 1e-5);
}

TEST(InterfaceState, FileIconsByExtension) {
    struct Case {
        const char *name;
        int texture;
    } cases[] = {
        {"a.wox", 962},   {"b.Bank", 963},     {"model.3d", 964}, {"c.qvt", 964},
        {"d.fbx", 961},   {"e.x", 961},        {"f.tif", 965},    {"g.TGA", 965},
        {"h.shd", 966},   {"song.zik", 967},   {"i.ogg", 967},    {"README", 968},
        {"wox", 962},     {"a.wox.txt", 968},  {"a.", 968},       {"archive.xmlz", 968},
        // The extension is compared whole: "X MESH" is no listed word.
        {"a.x mesh", 968}, {"a.3ds obj", 968}, {"a.mesh", 961},   {"a.mod", 967},
    };
    auto gi = std::make_unique<bwGraphicalInterface>();
    for (const Case &c : cases) EXPECT_EQ(gi->GetTextureExt(c.name), c.texture) << c.name;
}

TEST(InterfaceState, IdleInterfaceNeitherActsNorConsumes) {
    auto gi = std::make_unique<bwGraphicalInterface>();
    ClearInput();
    Bouton[0] = 1;
    EXPECT_TRUE(gi->GetAction());
    gi->SetIdle();
    EXPECT_FALSE(gi->GetAction());
    EXPECT_FALSE(gi->GetActionKb());
    EXPECT_FALSE(gi->GetActionMove());
    gi->SetVoidAction();
    EXPECT_EQ(Bouton[0], 1);
    gi->SetActive();
    gi->SetVoidAction();
    EXPECT_EQ(Bouton[0], 0);
    EXPECT_FALSE(gi->GetAction());
}

TEST(InterfaceState, StepSlidesTheKeyboardOutAndDropsTheFocus) {
    auto gi = std::make_unique<bwGraphicalInterface>();
    bwTextCtrl ctrl;
    gi->focusedText = &ctrl;
    gi->keyboardShown = true;
    gi->focusTaken = true;
    gi->keyboardSlide = 0.06f;
    gi->keyboardSlideSpeed = -0.05f;
    gi->keyFlash = 0.15f;
    gi->Step(0);
    EXPECT_EQ(gi->focusedText, &ctrl);
    EXPECT_NEAR(gi->keyboardSlide, 0.01f, 1e-6);
    EXPECT_NEAR(gi->keyFlash, 0.05f, 1e-6);
    gi->Step(0);
    EXPECT_EQ(gi->focusedText, nullptr);
    EXPECT_FALSE(gi->keyboardShown);
    EXPECT_FALSE(gi->focusTaken);
    EXPECT_EQ(gi->keyboardSlide, 0);
    EXPECT_EQ(gi->keyboardSlideSpeed, 0);
    EXPECT_EQ(gi->keyFlash, 0);
    EXPECT_NEAR(gi->caretPhase, 0.2f, 1e-6);
    // Sliding in stops at 1.
    gi->keyboardSlideSpeed = 0.05f;
    gi->keyboardSlide = 0.98f;
    gi->Step(0);
    EXPECT_EQ(gi->keyboardSlide, 1);
}

TEST(InterfaceState, QueueAndBuffersStopAtTheirSize) {
    auto gi = std::make_unique<bwGraphicalInterface>();
    std::string longText(5000, 'q');
    for (int i = 0; i < 300; i++) gi->AffString((float)i, 0, longText.c_str(), 1, 1, 1);
    EXPECT_EQ(gi->textQueueCount, GI_TEXT_QUEUE);
    EXPECT_EQ(strlen(gi->textQueue[255].text), 255u);
    EXPECT_EQ(gi->textQueue[255].x, 255);
    // Without glyphs every width is 0: padding stops at the buffer's end.
    EXPECT_EQ(strlen(gi->ssGray("", 1 << 30)), sizeof(gi->grayBuffer) - 1);
    gi->PollArrayStr();
    EXPECT_EQ(gi->textQueueCount, 0);
    // A dialog's own poll answers 0 and changes nothing.
    auto d = std::make_unique<bwDialog>();
    d->x = 7;
    EXPECT_EQ(d->PollInteractions(3, 4), 0);
    EXPECT_EQ(d->x, 7);
}

// An interface object made in used storage starts with cleared fonts, as
// the global one (whose fonts are made in zero storage) does.
TEST(InterfaceStart, FontsStartClearedInUsedStorage) {
    FilledStorage<bwGraphicalInterface> used(0xA5);
    bwGraphicalInterface *gi = new (used.get()) bwGraphicalInterface;
    for (const Fonte *f : {&gi->textFont, &gi->darkFont, &gi->largeFont}) {
        EXPECT_EQ(f->pixels, nullptr);
        EXPECT_EQ(f->spaceWidth, 4.0f);
        EXPECT_EQ(f->digitCell, -1);
        bool clear = f->characters[0] == 0 && f->characters[FONTE_MAX_GLYPHS] == 0 &&
                     f->background[3] == 0;
        for (int i = 0; i < FONTE_MAX_GLYPHS; i++)
            clear = clear && f->glyphs[i].width == 0 && f->glyphs[i].texture == 0 &&
                    f->glyphOfByte[i] == 0;
        EXPECT_TRUE(clear);
    }
    EXPECT_EQ(gi->keyboardHeight, 200);
    EXPECT_STREQ(gi->textureGroup, "GI0");
    gi->~bwGraphicalInterface();
}

// ---------------------------------------------------------------------------
// The on-screen keyboard's input pass reads no pixels and needs no context.

struct Keyboard : ::testing::Test {
    std::unique_ptr<bwGraphicalInterface> gi{new bwGraphicalInterface};
    void SetUp() override {
        ClearInput();
        gi->screenWidth = 800;
        gi->screenHeight = 600;
        gi->keyboardHeight = 200;
        gi->keyboardEnabled = true;
        gi->keyboardShown = true;
        gi->keyboardSlide = 1;
        gi->keyboardSlideSpeed = 0.05f;
    }
    void TearDown() override { ClearInput(); }
    void Press(int x, int y) {
        xMouse = x, yMouse = y;
        Bouton[0] = 1;
        gi->DrawKeyboard(0);
    }
};

TEST_F(Keyboard, KeysFeedTheKeyState) {
    struct Case {
        int x, y;       // centre of the key, keyboard fully shown
        bool shift;
        int code;       // TabKeys entry set
        int last;       // LastKeyDown
        int keyDown;
    } cases[] = {
        {-25, 475, false, 'a', 'a', 1},   // A: row 1, column 0, left of the window
        {-25, 475, true, 'A', 'A', 1},
        {25, 475, false, 'z', 'z', 1},    // Z: column 1
        {525, 425, false, '=', '=', 1},   // $: row 0, column 11
        {525, 425, true, '$', '$', 1},
        {825, 525, false, 13, 0, 0},      // Enter: row 2, column 17
        {775, 475, false, 127, 0, 0},     // Backspace: row 1, column 16
        {825, 475, false, 9, 0, 0},       // Tab
        {725, 575, false, 258, 0, 0},     // Left: row 3, column 15
        {775, 575, false, 257, 0, 0},     // Down
        {325, 575, false, ' ', ' ', 1},   // Space: row 3, column 7
    };
    for (const Case &c : cases) {
        ClearInput();
        gi->keyboardShift = c.shift;
        Press(c.x, c.y);
        EXPECT_EQ(TabKeys[c.code], 1) << c.x << "," << c.y;
        EXPECT_EQ(LastKeyDown, c.last) << c.x << "," << c.y;
        EXPECT_EQ(KeyDown, c.keyDown) << c.x << "," << c.y;
        EXPECT_EQ(KeyDownPass, c.keyDown);
        EXPECT_EQ(Bouton[0], 0);
        EXPECT_TRUE(gi->focusTaken);
        EXPECT_EQ(gi->keyFlash, 1);
    }
}

TEST_F(Keyboard, HalfShownKeysAreHalfSize) {
    gi->keyboardSlide = 0.5f;  // keys of 25 from x 175, top at 500
    Press(175 + 12, 500 + 25 + 12);  // A
    EXPECT_EQ(TabKeys['a'], 1);
    ClearInput();
    Press(175 + 25, 500 + 25 + 12);  // on the edge between A and Z: no key
    EXPECT_EQ(TabKeys['a'] + TabKeys['z'], 0);
    EXPECT_EQ(Bouton[0], 1);
    ClearInput();
    Press(175 + 25 + 12, 500 + 12);  // 2
    EXPECT_EQ(TabKeys['2'], 1);
}

TEST_F(Keyboard, ShiftTogglesAndFramesWithoutAKeyWipeTheRealKeys) {
    Press(-25, 575);  // Shift
    EXPECT_TRUE(gi->keyboardShift);
    EXPECT_EQ(KeyDown, 0);
    Press(-25, 575);
    EXPECT_FALSE(gi->keyboardShift);
    ClearInput();
    TabKeys['q'] = 1;
    TabKeys[258] = 1;
    timelapse['q'] = 7;
    LastKeyDown = 'q';
    xMouse = 400, yMouse = 100;  // above the keyboard
    Bouton[0] = 1;
    gi->DrawKeyboard(0);
    EXPECT_EQ(TabKeys['q'], 0);
    EXPECT_EQ(TabKeys[258], 0);
    EXPECT_EQ(timelapse['q'], 0);
    EXPECT_EQ(LastKeyDown, 0);
    EXPECT_EQ(Bouton[0], 1);  // the click stays for whatever lies under it
}

TEST_F(Keyboard, IdleHiddenOrDisallowedKeyboardDoesNothing) {
    TabKeys['q'] = 1;
    gi->SetIdle();
    Press(-25, 475);
    EXPECT_EQ(TabKeys['a'], 0);
    EXPECT_EQ(Bouton[0], 1);
    EXPECT_FALSE(gi->focusTaken);
    gi->SetActive();
    gi->keyboardSlideSpeed = 0;  // stopped: not drawn, takes nothing
    TabKeys['q'] = 1;
    Press(-25, 475);
    EXPECT_EQ(TabKeys['a'], 0);
    EXPECT_EQ(TabKeys['q'], 1);
}

TEST_F(Keyboard, BuiltinsAllowAndSlide) {
    Variable p[1];
    GI.keyboardEnabled = false;
    GI.keyboardSlide = 0.7f;
    GI.keyboardSlideSpeed = 0;
    p[0].int_value = 1;
    EXPECT_EQ(script_virtualkeyboard(p), 0);  // not allowed yet
    EXPECT_EQ(GI.keyboardSlideSpeed, 0);
    script_toggle_virtualkeyboard(p);
    EXPECT_TRUE(GI.keyboardEnabled);
    script_virtualkeyboard(p);
    EXPECT_EQ(GI.keyboardSlide, 0);
    EXPECT_FLOAT_EQ(GI.keyboardSlideSpeed, 0.05f);
    p[0].int_value = 0;
    script_virtualkeyboard(p);
    EXPECT_FLOAT_EQ(GI.keyboardSlideSpeed, -0.05f);
    p[0].int_value = 2;
    script_toggle_virtualkeyboard(p);
    EXPECT_FALSE(GI.keyboardEnabled);
    GI.keyboardSlideSpeed = 0;
}

// ---------------------------------------------------------------------------
// Drawing on a real context, opened once for the suite.

enum { WIN_W = 800, WIN_H = 600 };

struct InterfaceDraw : ::testing::Test {
    static bool ready;
    std::unique_ptr<bwGraphicalInterface> gi;
    std::unique_ptr<bwToolbar> bar;
    static void SetUpTestSuite() {
        ready = OpenTestWindow(WIN_W, WIN_H) && Render.InitVideoWindowed(WX, WY, 32) == 1;
    }
    static void TearDownTestSuite() {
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
        gi.reset(new bwGraphicalInterface);
        gi->screenWidth = Render.GetWidth();
        gi->screenHeight = Render.GetHeight();
        unsigned char white[4 * 4 * 4];
        memset(white, 255, sizeof(white));
        Render.CreateTexture(GI_TEX_WHITE, 4, 4, (char *)white, 4, 4, 1);
        // The toolbar's icon strip and its grey copy, plain white.
        bar.reset(new bwToolbar());
        bar->texture = 2035;
        Render.CreateTexture(2035, 4, 4, (char *)white, 4, 4, 1);
        Render.CreateTexture(2036, 4, 4, (char *)white, 4, 4, 1);
    }
    void Tools(int n) {
        bar->count = n;
        for (int i = 0; i < n; i++) {
            bwTool &t = bar->tools[i];
            t.id = 10 + i;
            t.enabled = 1;
            t.u2 = t.v2 = 1;
        }
    }
    int Click(int x, int y) {
        xMouse = x, yMouse = y;
        Bouton[0] = 1;
        return gi->DrawToolbar(bar.get(), 1);
    }
    void TearDown() override {
        Render.FreeTexture(2035);
        Render.FreeTexture(2036);
        bar.reset();
        gi.reset();
        ClearInput();
    }
    // The text font as solid blocks 10 wide and 14 high, spaces of 10, drawn
    // at size 1: widths and rows are then plain numbers.
    void BlockFont() {
        static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_<>.";
        int w;
        char *img = MakeStrip(EvenRuns((int)strlen(chars), 10), 14, &w, 1, 255);
        Fonte &f = gi->textFont;
        f.SetAPI(&Render);
        ASSERT_EQ(f.MemLoad(img, w, 14, (char *)chars, 1500), 1);
        f.SetEspacement(0);
        f.SetEspace(10);
        gi->textScale = 1;
        gi->lineScale = 1;
        gi->menuBarShown = 0;
        gi->toolbarShown = 0;
    }
    void Pixel(int x, int y, unsigned char *p) {
        glFinish();
        glReadPixels(x, WY - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    }
    int Red(int x, int y) {
        unsigned char p[4];
        Pixel(x, y, p);
        return p[0];
    }
    int Green(int x, int y) {
        unsigned char p[4];
        Pixel(x, y, p);
        return p[1];
    }
    void Frame() { Render.ClearVideoAndZBuffer(0, 0, 0); }
};

bool InterfaceDraw::ready = false;

TEST_F(InterfaceDraw, InitBuildsFontsAndIconsAndFreeReleasesBothGroups) {
    gi->SetEnv(0);
    gi->Init("DejaVuSans.ttf", 1, 120, 1);
    EXPECT_TRUE(gi->isUsed());
    EXPECT_EQ(gi->screenWidth, WIN_W);
    EXPECT_EQ(gi->keyboardHeight, (int)(1.8f * (WIN_H / 22.0f)));
    for (int t : {959, 960, 961, 968, 969, 970, 972, 975}) EXPECT_TRUE(Render.IsActiveTexture(t)) << t;
    EXPECT_GT(gi->textFont.Glyph('M').width, 4);
    EXPECT_EQ(gi->textFont.Glyph('_').width, 8);
    EXPECT_EQ(gi->darkFont.Glyph('_').width, 8);
    EXPECT_GT(gi->largeFont.imageHeight, gi->textFont.imageHeight);
    EXPECT_FLOAT_EQ(gi->textFont.spaceWidth, 3);
    EXPECT_FLOAT_EQ(gi->largeFont.spaceWidth, 10);
    EXPECT_EQ(Render.GetTextureGroup(), nullptr);
    // At a small scale the underscore (4 pixel text) is narrower than 8
    // pixels: it is widened to 8 all the same.
    gi->Init("DejaVuSans.ttf", 0.3f, 120, 1);
    EXPECT_EQ(gi->textFont.Glyph('_').width, 8);
    EXPECT_EQ(gi->darkFont.Glyph('_').width, 8);
    gi->Free();
    for (int t : {959, 960, 968, 970, 972, 975}) EXPECT_FALSE(Render.IsActiveTexture(t)) << t;
    EXPECT_TRUE(gi->isUsed());
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Reload rebuilds with the stored parameters; another environment keeps
// its fonts in a group of its own and makes no icons.
TEST_F(InterfaceDraw, ReloadInAnotherEnvironment) {
    gi->SetEnv(1);
    strcpy(gi->fontName, "DejaVuSans.ttf");
    gi->scale = 1, gi->screenHalfInches = 50, gi->desktopScale = 1;
    gi->Reload();
    EXPECT_TRUE(gi->reloaded);
    EXPECT_STREQ(gi->textureGroup, "GI1");
    EXPECT_EQ(gi->keyboardHeight, (int)(1.8f * (WIN_H / 18.0f)));
    EXPECT_TRUE(Render.IsActiveTexture(980));
    EXPECT_TRUE(Render.IsActiveTexture(985));
    EXPECT_FALSE(Render.IsActiveTexture(960));
    gi->Free();
    EXPECT_FALSE(Render.IsActiveTexture(980));
    EXPECT_FALSE(Render.IsActiveTexture(985));
}

TEST_F(InterfaceDraw, ZoneIsStrict) {
    struct Case {
        int x, y;
        bool in;
    } cases[] = {{10, 15, false}, {11, 15, true}, {19, 19, true}, {20, 15, false}, {15, 10, false},
                 {15, 20, false}};
    for (const Case &c : cases) {
        xMouse = c.x, yMouse = c.y;
        EXPECT_EQ(gi->zone(10, 10, 20, 20), c.in) << c.x << "," << c.y;
    }
}

TEST_F(InterfaceDraw, WordWrapLaysLinesOut) {
    BlockFont();
    const float sc = 1 / 0.9f;  // glyphs 10 wide, lines 14 high
    struct Case {
        const char *text;
        float width;
        // Lit extent per line from x = 20: characters drawn on lines 0 to 3.
        int lineChars[4];
    } cases[] = {
        {"AAAAAA", 100, {6, 0, 0, 0}},
        {"\nAAA", 100, {0, 3, 0, 0}},
        {"AAAA AAAA ", 85, {4, 4, 0, 0}},
        {"AA\r\rA AAAA\nA", 200, {7, 1, 0, 0}},   // carriage returns are left out
        {"AAAAAAAAAAAA", 50, {5, 5, 2, 0}},        // an over-long word breaks at the width
        {"A AAAAAAAAAAAA B", 50, {1, 5, 5, 3}},
        // A tab adds 8 spaces (80) to the line's width, but a break takes
        // off the font's measure of what it drew, where a tab is a glyph
        // (here the first, 10 wide): 130 - 30 leaves 100, and "AAA" passes
        // 115 again, so the last word wraps once more.
        {"A\tA A AAA", 115, {2, 1, 3, 0}},
    };
    for (const Case &c : cases) {
        Frame();
        gi->AffStringFormat(20, 40, c.text, c.width, sc);
        Render.Flush();
        for (int line = 0; line < 4; line++) {
            int y = 40 + 14 * line + 7;
            int lit = 0;
            for (int x = 20; x < 20 + 200; x += 10) lit += Red(x + 5, y) > 200;
            EXPECT_EQ(lit, c.lineChars[line]) << c.text << " line " << line;
        }
    }
}

TEST_F(InterfaceDraw, TooltipStaysFivePixelsInside) {
    BlockFont();
    Render.ClearVideoAndZBuffer(1, 1, 1);
    gi->AffStringFormatTooltip(WIN_W - 20, WIN_H - 10, "AAAA", 200, 1 / 0.9f);
    // The box ends 5 pixels inside; the text (40 x 14) moved left by 35
    // and up by 19 with it, to (745, 571).
    EXPECT_LT(Red(WIN_W - 6, WIN_H - 6), 160);
    EXPECT_GT(Red(WIN_W - 4, WIN_H - 4), 250);
    EXPECT_GT(Red(747, 578), 250);
    EXPECT_GT(Red(782, 578), 250);
    EXPECT_LT(Red(787, 578), 160);
    EXPECT_LT(Red(742, 578), 160);
    EXPECT_GT(Red(737, 578), 250);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(InterfaceDraw, PaddingAndShortening) {
    BlockFont();
    // 10 n + 16 + 10 < width while padding.
    EXPECT_STREQ(gi->ssGray("", 60), "____");
    EXPECT_STREQ(gi->ssGray("AB", 60), "AB__");
    EXPECT_STREQ(gi->ssGray("ABCD", 60), "ABCD");
    const char *t = "ABCDEFGHIJ";
    EXPECT_EQ(gi->getStringCompletion(t, 1, 100), t);
    EXPECT_STREQ(gi->getStringCompletion(t, 1, 80), "...FGHIJ");
    EXPECT_EQ(gi->getStringCompletion(t, 1, 80), gi->ellipsisBuffer);
    EXPECT_STREQ(gi->getStringCompletion(t, 1, 5), "...");
}

// ---------------------------------------------------------------------------
// Menus over scripted frames.

struct MenuTree {
    bwMenu menus[8];
    MenuTree() { memset(menus, 0, sizeof(menus)); }
    bwMenu *Popup(int k, int count, const char *text = "A") {
        bwMenu &m = menus[k];
        m.count = count;
        for (int i = 0; i < count; i++) {
            m.items[i].text = (char *)text;
            m.items[i].id = 100 * k + i;
            m.items[i].enabled = true;
        }
        return &m;
    }
    void Attach(int parent, int entry, int child) {
        menus[parent].items[entry].submenu = &menus[child];
        menus[parent].items[entry].id = -1;
    }
};

TEST_F(InterfaceDraw, TallPopupScrollsWithArrowsUntilTheLastEntry) {
    BlockFont();
    MenuTree t;
    bwMenu *m = t.Popup(0, 40);  // 40 rows of 18 pixels in 600
    m->open = true;
    auto drawn = [&](int i) { return m->items[i].drawY >= 0; };
    auto frame = [&](bool clickDown) {
        for (int i = 0; i < 40; i++) m->items[i].drawY = -1;
        Frame();
        int last = 0;
        for (int i = 0; i < 40; i++)
            if (drawn(i)) last = i;
        (void)last;
        gi->menuResult = -1;
        Bouton[0] = clickDown ? 1 : 0;
        gi->DrawMenu(10, 0, m);
    };
    frame(false);
    EXPECT_EQ(m->items[0].drawY, 8);
    EXPECT_TRUE(drawn(30));
    EXPECT_FALSE(drawn(31));  // row 31 is the down arrow
    int clicks = 0;
    for (; clicks < 20 && !drawn(39); clicks++) {
        int lastShown = 0;
        for (int i = 0; i < 40; i++)
            if (drawn(i)) lastShown = i;
        xMouse = 50, yMouse = m->items[lastShown].drawY + 18 + 9;
        frame(true);
        EXPECT_EQ(gi->menuResult, -1);
        xMouse = yMouse = -1000;
        frame(false);
    }
    EXPECT_EQ(m->scroll, 9);
    EXPECT_EQ(clicks, 9);
    EXPECT_FALSE(drawn(8));
    EXPECT_EQ(m->items[9].drawY, 8 + 18);  // below the up arrow
    // The up arrow takes the scroll back; the wheel too.
    xMouse = 50, yMouse = 8 + 9;
    frame(true);
    EXPECT_EQ(m->scroll, 8);
    Bouton[0] = 0;
    WHEEL = -1;
    xMouse = 50, yMouse = 300;
    frame(false);
    EXPECT_EQ(m->scroll, 7);
    EXPECT_EQ(WHEEL, 0);
    for (int i = 0; i < 12; i++) WHEEL = 1, frame(false);
    EXPECT_EQ(m->scroll, 9);
    // A scroll past count - V (left so by a taller window) stays: the rows
    // from it to the end are drawn below the up arrow, with no down arrow.
    m->scroll = 35;
    xMouse = yMouse = -1000;
    frame(false);
    EXPECT_EQ(m->scroll, 35);
    EXPECT_FALSE(drawn(34));
    EXPECT_EQ(m->items[35].drawY, 8 + 18);
    EXPECT_TRUE(drawn(39));
}

// The bar's later entries take clicks by the idle state that the last
// drop-down drawn left: with two levels open under the first entry, the
// drop-down's own start clears it, so the second entry is chosen.
TEST_F(InterfaceDraw, BarEntriesAfterADropDownTakeClicksByItsIdleState) {
    BlockFont();
    MenuTree t;
    bwMenu *bar = t.Popup(0, 2);
    bar->isMenuBar = true;
    t.Popup(1, 2);
    t.Popup(2, 2);
    t.Attach(0, 0, 1);
    t.Attach(1, 0, 2);
    bar->open = t.menus[1].open = t.menus[2].open = true;
    Frame();
    xMouse = yMouse = -1000;
    Bouton[0] = 0;
    gi->DrawMenu(0, 0, bar);
    const Item &second = bar->items[1];
    xMouse = second.drawX + second.drawW / 2, yMouse = 7;
    Bouton[0] = 1;
    gi->menuResult = -1;
    Frame();
    gi->DrawMenu(0, 0, bar);
    EXPECT_EQ(gi->menuResult, 1);
    EXPECT_FALSE(gi->idle);
    Bouton[0] = 0;
}

TEST_F(InterfaceDraw, SubMenusToggleOpenLeftwardAndOnlyTheDeepestTakesClicks) {
    BlockFont();
    MenuTree t;
    bwMenu *m = t.Popup(0, 3);
    t.Popup(1, 2);
    t.Popup(2, 2);
    t.Attach(0, 0, 1);
    t.Attach(1, 1, 2);
    m->open = true;
    const int w = gi->WidthMenu(m);
    EXPECT_EQ(w, WIN_W / 8);
    auto frame = [&](int x, int mx, int my, bool click) {
        Frame();
        xMouse = mx, yMouse = my;
        Bouton[0] = click ? 1 : 0;
        gi->menuResult = -1;
        return gi->DrawMenu(x, 100, m);
    };
    // Clicking the entry of a sub-menu opens it, again closes it, again opens.
    for (bool open : {true, false, true}) {
        frame(50, 60, 100 + 9, true);
        EXPECT_EQ(t.menus[1].open, open);
        EXPECT_EQ(Bouton[0], 0);
        EXPECT_EQ(gi->menuResult, -1);
    }
    frame(50, -1000, -1000, false);
    EXPECT_EQ(t.menus[1].items[0].drawX, 50 + w);
    EXPECT_FALSE(t.menus[1].leftward);
    // Open the second level, then click the top menu's plain entry: refused.
    EXPECT_EQ(frame(50, 50 + w + 10, 100 + 18 + 9, true), 1);
    ASSERT_TRUE(t.menus[2].open);
    frame(50, 60, 100 + 36 + 9, true);
    EXPECT_EQ(gi->menuResult, -1);
    EXPECT_EQ(Bouton[0], 1);
    int dx = t.menus[2].items[1].drawX, dy = t.menus[2].items[1].drawY;
    frame(50, dx + 10, dy + 9, true);
    EXPECT_EQ(gi->menuResult, 201);
    EXPECT_EQ(Bouton[0], 0);
    // Near the right edge the sub-menu and its own sub-menu open leftward.
    int x = WIN_W - w - 10;
    frame(x, -1000, -1000, false);
    EXPECT_TRUE(t.menus[1].leftward);
    EXPECT_EQ(t.menus[1].items[0].drawX, x - gi->WidthMenu(&t.menus[1]));
    EXPECT_TRUE(t.menus[2].leftward);
    EXPECT_EQ(t.menus[2].items[0].drawX,
              t.menus[1].items[0].drawX - gi->WidthMenu(&t.menus[2]));
}

TEST_F(InterfaceDraw, ContextMenuPlacement) {
    BlockFont();
    MenuTree t;
    bwMenu *m = t.Popup(0, 10);  // 10 rows of 18: 180 high
    const int w = gi->WidthMenu(m);
    struct Case {
        int mx, my, bar, tools;
        int x, y;
        bool leftward;
    } cases[] = {
        {100, 100, 0, 0, 100, 100, false},
        {WIN_W - 20, 100, 0, 0, WIN_W - w, 100, true},
        {WIN_W - w, 100, 0, 0, WIN_W - w, 100, false},  // just fits
        {100, 500, 0, 0, 100, WIN_H - 180, false},    // overflow 80 <= 150: bottom edge
        {100, 590, 0, 0, 100, 590 - 150, false},      // overflow 170: a quarter up
        {100, 590, 1, 1, 100, 590 - 150, false},
    };
    for (const Case &c : cases) {
        xMouse = c.mx, yMouse = c.my;
        gi->menuBarShown = c.bar, gi->toolbarShown = c.tools;
        EXPECT_EQ(gi->InitMenuContextual(m), 10);
        EXPECT_EQ(gi->contextX, c.x) << c.mx << "," << c.my;
        EXPECT_EQ(gi->contextY, c.y) << c.mx << "," << c.my;
        EXPECT_EQ(m->leftward, c.leftward);
        EXPECT_TRUE(m->open);
    }
    // Never above the toolbar and menu bar rows.
    gi->screenHeight = 200;
    gi->menuBarShown = gi->toolbarShown = 1;
    xMouse = 10, yMouse = 60;
    gi->InitMenuContextual(m);
    EXPECT_EQ(gi->contextY, 24 + 14 + 16);
}

TEST_F(InterfaceDraw, DisabledEmptyEntryIsALineOfUnderscores) {
    BlockFont();
    MenuTree t;
    bwMenu *m = t.Popup(0, 3, "AB");
    m->items[1].text = (char *)"";
    m->items[1].enabled = false;
    m->open = true;
    int w = gi->WidthMenu(m);
    Frame();
    gi->DrawMenu(100, 100, m);
    Render.Flush();
    // Underscores are solid blocks here, in grey at 0.4.
    int y = 100 + 18 + 2 + 7;
    int cells = 0;
    for (int x = 108; x < 100 + w; x += 10) cells += Red(x + 5, y) > 80 && Red(x + 5, y) < 120;
    EXPECT_EQ(cells, (w - 26) / 10 + ((w - 26) % 10 ? 1 : 0));
    EXPECT_GT(cells, 5);
}

// ---------------------------------------------------------------------------
// Toolbar.

TEST_F(InterfaceDraw, ToolbarOfTenToolsAcrossTwelveHundredPixels) {
    BlockFont();
    gi->screenWidth = 1200;  // k = 4: icons 80, cells 112, a tool every 120
    Tools(10);
    struct Case {
        int x, y, id;
    } cases[] = {{3 * 120 + 50, 50, 13}, {3 * 120 + 111, 111, 13}, {3 * 120 + 112, 50, -1},
                 {3 * 120 + 115, 50, -1}, {9 * 120 + 1, 1, 19}, {0, 50, -1}, {50, 112, -1}};
    for (const Case &c : cases) EXPECT_EQ(Click(c.x, c.y), c.id) << c.x << "," << c.y;
    Bouton[0] = 0;
    EXPECT_EQ(gi->DrawToolbar(bar.get(), 1), -1);
    // Under a menu bar the strip starts one text line lower.
    gi->menuBarShown = 1;
    EXPECT_EQ(Click(50, 10), -1);
    EXPECT_EQ(Click(50, 14 + 111), 10);
    EXPECT_EQ(Click(50, 14 + 112), -1);
}

TEST_F(InterfaceDraw, ToolbarDisabledToggleAndPushTools) {
    BlockFont();
    Tools(3);
    bar->tools[0].enabled = 0;
    bar->tools[0].pressAnim = 0.5f;
    bar->tools[1].style = 1;
    float step = WIN_W / 90.0f * 10 + (int)(20 * (WIN_W / 90.0f));
    int cx = (int)(step / 2);
    EXPECT_EQ(Click(cx, 30), -1);
    EXPECT_EQ(Bouton[0], 1);
    EXPECT_NEAR(bar->tools[0].pressAnim, 0.4f, 1e-6);
    for (int expect : {1, 0, 1}) {
        EXPECT_EQ(Click((int)step + cx, 30), 11);
        EXPECT_EQ(bar->tools[1].checked, expect);
        EXPECT_EQ(Bouton[0], 0);
    }
    EXPECT_EQ(Click(2 * (int)step + cx, 30), 12);
    EXPECT_EQ(bar->tools[2].pressAnim, 1);
    Bouton[0] = 0;
    for (int f = 1; f <= 10; f++) {
        gi->DrawToolbar(bar.get(), 1);
        EXPECT_NEAR(bar->tools[2].pressAnim, 1 - 0.1f * f, 1e-5) << f;
    }
    EXPECT_LE(bar->tools[2].pressAnim, 0.001f);
    EXPECT_EQ(bar->tools[0].pressAnim, 0);
    // Idle, or with a drop-down of the menu bar open: refused.
    gi->SetIdle();
    EXPECT_EQ(Click(2 * (int)step + cx, 30), -1);
    gi->SetActive();
    gi->menuDropDownOpen = true;
    EXPECT_EQ(Click(2 * (int)step + cx, 30), -1);
    EXPECT_EQ(Bouton[0], 1);
    // No tools: nothing drawn, nothing taken.
    bar->count = 0;
    gi->menuDropDownOpen = false;
    EXPECT_EQ(Click(cx, 30), -1);
    EXPECT_EQ(Bouton[0], 1);
}

// A frame as the windowing draws it: the toolbar, then a menu bar with an
// open drop-down, the mouse on the drop-down's second entry.
// The drawing pass of the on-screen keyboard: every special key shows its
// glyph in its colour, a triangle's wide side away from the way it points,
// and "Tab" in magenta. Keys of 40 pixels: height 160 fully shown in 800 x
// 600, so the keyboard spans x 40 to 760 and y 440 to 600.
TEST_F(InterfaceDraw, KeyboardSpecialKeysShowTheirGlyphs) {
    unsigned char white[4 * 4 * 4];
    memset(white, 255, sizeof(white));
    Render.CreateTexture(GI_TEX_KEY, 4, 4, (char *)white, 4, 4, 1);
    static const char chars[] = "Tab";
    int w;
    char *img = MakeStrip(EvenRuns(3, 24), 40, &w, 1, 255);
    gi->largeFont.SetAPI(&Render);
    ASSERT_EQ(gi->largeFont.MemLoad(img, w, 40, (char *)chars, 1510), 1);
    gi->keyboardHeight = 160;
    gi->keyboardEnabled = true;
    gi->keyboardShown = true;
    gi->keyboardSlide = 1;
    gi->keyboardSlideSpeed = 0.05f;
    Frame();
    gi->DrawKeyboard(1);
    Render.Flush();
    glFinish();
    enum { LEFT, RIGHT, UP, DOWN, NONE };
    struct Case {
        const char *key;
        int row, col;
        int r, g, b;
        int points;
    } cases[] = {
        {"Backspace", 1, 16, 255, 0, 0, LEFT},   {"Shift", 3, 0, 0, 255, 255, UP},
        {"Up", 2, 16, 255, 0, 255, UP},          {"Left", 3, 15, 255, 0, 255, LEFT},
        {"Down", 3, 16, 255, 0, 255, DOWN},      {"Right", 3, 17, 255, 0, 255, RIGHT},
        {"Enter", 2, 17, 255, 0, 0, NONE},       {"Tab", 1, 17, 255, 0, 255, NONE},
    };
    for (const Case &c : cases) {
        // The key's inside, 2 pixels in from its edges.
        const int x0 = 40 + 40 * c.col + 2, y0 = 440 + 40 * c.row + 2, n = 36;
        std::vector<unsigned char> px((size_t)n * n * 4);
        glReadPixels(x0, WY - y0 - n, n, n, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        int half[4] = {0, 0, 0, 0};  // glyph pixels in the left, right, top, bottom halves
        int grey = 0;
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) {
                const unsigned char *q = &px[((size_t)(n - 1 - j) * n + i) * 4];
                if (abs(q[0] - c.r) < 12 && abs(q[1] - c.g) < 12 && abs(q[2] - c.b) < 12) {
                    half[i < n / 2 ? LEFT : RIGHT]++;
                    half[j < n / 2 ? UP : DOWN]++;
                } else if (abs(q[0] - 128) < 12 && q[0] == q[1] && q[1] == q[2]) {
                    grey++;  // the key image at half alpha over black
                }
            }
        const int glyph = half[LEFT] + half[RIGHT];
        EXPECT_GT(glyph, 8) << c.key;
        EXPECT_GT(grey, n * n / 2) << c.key;
        if (c.points == NONE) continue;
        const int opposite = c.points == LEFT ? RIGHT : c.points == RIGHT ? LEFT : c.points == UP ? DOWN : UP;
        // Pointing one way: the tip is on that side, the wide base on the other.
        EXPECT_GT(half[opposite], half[c.points] + glyph / 8) << c.key;
    }
    // A printable key shows no glyph colour: the Z key (row 1, column 1).
    unsigned char q[4];
    Pixel(40 + 40 + 20, 440 + 40 + 20, q);
    EXPECT_FALSE(q[0] > 240 && q[1] < 20) << "Z";
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    Render.FreeTexture(GI_TEX_KEY);
}

TEST_F(InterfaceDraw, FrameWithMenuBarDropDownAndToolbarShowsHovers) {
    BlockFont();
    gi->MakeIcons();
    Tools(10);
    gi->menuBarShown = 1;
    gi->toolbarShown = 1;
    MenuTree t;
    bwMenu *bar0 = t.Popup(0, 2);
    bar0->isMenuBar = true;
    bar0->items[1].text = (char *)"B";
    t.Popup(1, 2, "C");
    t.Attach(0, 1, 1);
    t.menus[1].open = true;
    Render.ClearVideoAndZBuffer(1, 1, 1);
    xMouse = 100, yMouse = 14 + 18 + 9;
    gi->DrawToolbar(bar.get(), 1);
    gi->menuResult = -1;
    EXPECT_EQ(gi->DrawMenu(0, 0, bar0), 1);
    EXPECT_TRUE(gi->menuDropDownOpen);
    Render.Flush();
    // Bar: the rest of the line at 0.75 over white, the open entry at 0.9.
    EXPECT_NEAR(Red(400, 7), (int)(255 * (0.13f * 0.75f + 0.25f)), 4);
    EXPECT_NEAR(Red(45, 7), (int)(255 * (0.13f * 0.9f + 0.1f)), 4);
    // Drop-down at x 26 over the tool icons (0.9 white): second entry hovered.
    EXPECT_NEAR(Red(100, 14 + 18 + 12), (int)(255 * (0.13f * 0.9f + 0.09f)), 5);
    EXPECT_NEAR(Red(100, 14 + 12), (int)(255 * (0.13f * 0.75f + 0.225f)), 5);
    // Tool 1 lies under the mouse: its hover frame is tinted red; tool 2's is not.
    int y = 60;
    EXPECT_LT(Green(81, y), 230);
    EXPECT_GT(Red(81, y), 250);
    EXPECT_GT(Green(161, y), 250);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
