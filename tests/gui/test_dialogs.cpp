// Dialog drawing and its items on a real OpenGL context: dragging and its
// clamps, double clicks, check boxes, focus of text controls, Return, list
// boxes, idle dialogs, gauges and the progress window; then the controls:
// caret by click and keys, refused characters and limits, the slider, the
// path line and the file control on a temporary directory tree.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "windowing_fixture.h"

using namespace gui_test;

namespace {

struct DialogDraw : GuiFixture {
    bwDialog *d = nullptr;
    void SetUp() override {
        GuiFixture::SetUp();
        d = NewDialog(100, 100, 300, 200);
        windowing_dialogs[0] = d;  // destroyed with the tables
    }
    int Frame() { return GI.DrawDialog(d); }
    // Client origin: the title bar is 14 pixels high.
    int X(int x) const { return d->x + x; }
    int Y(int y) const { return d->y + 14 + y; }
};

TEST_F(DialogDraw, DragStopsInsideTheWindowAndUnderTheBars) {
    GI.menuBarShown = 1;
    GI.toolbarShown = 1;
    Press(150, 110);  // title band
    Frame();
    EXPECT_EQ(GI.movingDialog, 1);
    Move(170, 95);
    Frame();
    EXPECT_EQ(d->x, 120);
    EXPECT_EQ(d->y, 85);
    Move(5000, 5000);
    Frame();
    EXPECT_EQ(d->x, WIN_W - 300 - 1);
    EXPECT_EQ(d->y, WIN_H - 200 - 25);
    Move(-5000, -5000);
    Frame();
    EXPECT_EQ(d->x, 0);
    EXPECT_EQ(d->y, 48);  // below the menu bar and toolbar rows
    Release();
    Frame();
    EXPECT_EQ(GI.movingDialog, 0);
    Move(600, 500);
    Frame();
    EXPECT_EQ(d->x, 0);
}

TEST_F(DialogDraw, DoubleClickInTheTitleCentresUnlessTheFirstPressWasLong) {
    // Two presses within 20 frames.
    Press(150, 110);
    Frame();
    Release();
    for (int i = 0; i < 5; i++) Frame();
    EXPECT_EQ(d->x, 100);
    Press(150, 110);
    Frame();
    EXPECT_EQ(d->x, (WIN_W - 300) / 2);
    EXPECT_EQ(d->y, (WIN_H - 200) / 2);
    EXPECT_EQ(d->homeX, d->x);
    EXPECT_EQ(d->homeY, d->y);

    // A press held past the window, then another press: no double click.
    ResetInterface();
    ClearInput();
    d->x = d->homeX = 100, d->y = d->homeY = 100;
    Press(150, 110);
    for (int i = 0; i < 21; i++) Frame();
    Release();
    Frame();
    Press(150, 110);
    Frame();
    EXPECT_FALSE(GI.doubleClick);
    EXPECT_EQ(d->x, 100);
    // Presses more than 20 frames apart do not either.
    Release();
    for (int i = 0; i < 25; i++) Frame();
    Press(150, 110);
    Frame();
    EXPECT_EQ(d->x, 100);
}

TEST_F(DialogDraw, CheckBoxTogglesOncePerPress) {
    DialogItem *box = AddItem<DialogItem>(d, ITEM_CHECK_BOX, 7, 10, 10, 100, 20, "C");
    Press(X(15), Y(15));
    EXPECT_EQ(Frame(), 7);
    EXPECT_EQ(box->value, 1);
    EXPECT_EQ(Bouton[0], 0);  // the click is used
    for (int i = 0; i < 5; i++) EXPECT_EQ(Frame(), -1);  // held: no new click
    EXPECT_EQ(box->value, 1);
    Release();
    Frame();
    Press(X(15), Y(15));
    EXPECT_EQ(Frame(), 7);
    EXPECT_EQ(box->value, 0);
    // Outside the h x h square at its left: nothing.
    Press(X(50), Y(15));
    EXPECT_EQ(Frame(), -1);
    EXPECT_EQ(box->value, 0);
}

TEST_F(DialogDraw, FocusedTextReportsEveryFrameAndOnceMoreWhenDropped) {
    bwTextCtrl *t = AddText(d, 4, "ABC", 0, 10, 10, 200, 20);
    EXPECT_EQ(Frame(), -1);
    Press(X(50), Y(15));
    EXPECT_EQ(Frame(), 4);
    EXPECT_EQ(GI.FocusedItem(), t);
    EXPECT_TRUE(GI.keyboardShown);
    EXPECT_EQ(Bouton[0], 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(Frame(), 4);
    // Typing goes into the focused control.
    KeyDown = 1, LastKeyDown = 'x';
    EXPECT_EQ(Frame(), 4);
    EXPECT_STREQ(t->text, "ABCx");
    Press(X(250), Y(150));  // elsewhere in the dialog
    EXPECT_EQ(Frame(), 4);
    EXPECT_EQ(GI.focusedText, nullptr);
    EXPECT_EQ(Frame(), -1);
}

TEST_F(DialogDraw, ReturnEndsAOneLineEditAndBreaksAMultiLineOne) {
    bwTextCtrl *one = AddText(d, 4, "AB", 0, 10, 10, 200, 20);
    bwTextCtrl *multi = AddText(d, 5, "AB", 1, 10, 50, 200, 60);
    Press(X(50), Y(15));
    EXPECT_EQ(Frame(), 4);
    TabKeys[13] = 1;
    EXPECT_EQ(Frame(), 4);
    EXPECT_EQ(GI.focusedText, nullptr);
    EXPECT_EQ(TabKeys[13], 0);
    EXPECT_STREQ(one->text, "AB");
    EXPECT_EQ(Frame(), -1);

    Press(X(50), Y(55));
    EXPECT_EQ(Frame(), 5);
    TabKeys[13] = 1;
    EXPECT_EQ(Frame(), 5);
    EXPECT_EQ(GI.FocusedItem(), multi);
    EXPECT_STREQ(multi->text, "AB\n");
    EXPECT_EQ(multi->caret, 3);
}

TEST_F(DialogDraw, ListBoxSelectsOnDoubleClickAndMarksOnSingleClicks) {
    bwListBox *l = AddItem<bwListBox>(d, ITEM_LIST_BOX, 9, 10, 10, 200, 140);
    l->selection = -1;
    for (const char *e : {"AA", "BB", "CC"}) l->entries.items[l->entries.count++] = strdup(e);
    const int row1 = Y(10 + 14 + 7);  // entry 1
    Press(X(50), row1);
    EXPECT_EQ(Frame(), -1);
    EXPECT_EQ(l->selection, -1);  // a single click changes nothing
    EXPECT_EQ(Bouton[0], 1);
    Release();
    Frame();
    Press(X(50), row1);
    EXPECT_EQ(Frame(), 9);
    EXPECT_EQ(l->selection, 1);
    EXPECT_FALSE(GI.doubleClick);

    // Multi-selection: each click toggles a mark.
    ResetInterface();
    l->multi = true;
    const int row2 = Y(10 + 28 + 7);
    Press(X(50), row2);
    EXPECT_EQ(Frame(), -1);
    EXPECT_TRUE(l->marks[2]);
    EXPECT_EQ(Bouton[0], 0);
    for (int i = 0; i < 30; i++) Frame();
    Press(X(50), row2);
    Frame();
    EXPECT_FALSE(l->marks[2]);
    EXPECT_FALSE(l->marks[0]);
}

TEST_F(DialogDraw, IdleDialogIsDrawnButNeverReacts) {
    DialogItem *box = AddItem<DialogItem>(d, ITEM_CHECK_BOX, 1, 10, 10, 100, 20, "C");
    DialogItem *button = AddItem<DialogItem>(d, ITEM_BUTTON, 2, 10, 40, 100, 20, "OK");
    bwTextCtrl *t = AddText(d, 3, "AB", 0, 10, 70, 100, 20);
    bwSlider *s = AddItem<bwSlider>(d, ITEM_SLIDER, 4, 10, 100, 100, 20);
    s->min = 0, s->max = 10, s->value = 5;
    (void)button;
    struct Point {
        int x, y;
    } points[] = {{X(15), Y(15)}, {X(50), Y(50)}, {X(50), Y(80)}, {X(20), Y(110)}, {150, 110}};
    for (const Point &p : points) {
        GI.SetIdle();
        Press(p.x, p.y);
        EXPECT_EQ(Frame(), -1) << p.x << "," << p.y;
        EXPECT_EQ(Bouton[0], 1);
        Move(p.x + 40, p.y + 30);
        Frame();
    }
    EXPECT_EQ(box->value, 0);
    EXPECT_EQ(s->value, 5);
    EXPECT_EQ(GI.focusedText, nullptr);
    EXPECT_EQ(d->x, 100);
    EXPECT_EQ(d->y, 100);
    EXPECT_STREQ(t->text, "AB");
    // Drawn all the same: the title bar is red.
    EXPECT_GT(Red(250, 107), 100);
}

TEST_F(DialogDraw, ButtonReportsAndGaugeOfRangeZeroIsFull) {
    AddItem<DialogItem>(d, ITEM_BUTTON, 2, 10, 10, 100, 20, "OK");
    bwGauge *g = AddItem<bwGauge>(d, ITEM_GAUGE, 3, 10, 100, 200, 30);
    g->range = 0;
    g->gaugeValue = 0;
    Press(X(50), Y(20));
    EXPECT_EQ(Frame(), 2);
    Render.Flush();
    // The bar spans x + 3 to x + w - 3 whatever the value.
    EXPECT_GT(Green(X(200), Y(105)), 100);
    g->range = 100;
    g->gaugeValue = 25;
    Render.ClearVideoAndZBuffer(0, 0, 0);
    Frame();
    EXPECT_GT(Green(X(30), Y(105)), 100);
    EXPECT_LT(Green(X(100), Y(105)), 60);
}

// A static box is drawn under the other items: its grey panel, and a teal
// caption tab across its top edge. A bitmap item builds its texture from
// its image when the image changed, and shows it over its rectangle.
TEST_F(DialogDraw, StaticBoxAndBitmapAreDrawn) {
    AddItem<DialogItem>(d, ITEM_STATIC_BOX, -1, 10, 40, 200, 80, "Box");
    bwBitmapButton *b = AddItem<bwBitmapButton>(d, ITEM_BITMAP, -1, 230, 10, 40, 30);
    b->texture = 1805;
    b->image = new bwBitmapImage();
    b->image->w = 2, b->image->h = 2;
    b->image->pixels = (unsigned char *)malloc(16);
    for (int i = 0; i < 16; i++) b->image->pixels[i] = i % 4 == 0 || i % 4 == 3 ? 255 : 0;
    b->imageChanged = true;
    Frame();
    Render.Flush();
    // The tab: H = int(G x 0.8 + 1) high, centred on the top edge, from
    // x + 16 past its pointed end; the caption starts at x + 30.
    const int H = (int)(GI.GlyphHeight() * 0.8f + 1);
    unsigned char px[4];
    Pixel(X(10) + 16 + H / 2 + 2, Y(40) - 1, px);
    EXPECT_LT(px[0], 10);
    EXPECT_NEAR(px[1], 76, 3);
    EXPECT_NEAR(px[2], 76, 3);
    // Inside the box: its panel (0.3 at half opacity) over the body's 0.13.
    Pixel(X(100), Y(100), px);
    EXPECT_NEAR(px[0], (int)(0.5f * 76.5f + 0.5f * 0.9f * 33.15f), 8);
    // The bitmap's texture made from its image: red, the flag cleared.
    EXPECT_FALSE(b->imageChanged);
    EXPECT_TRUE(Render.IsActiveTexture(1805));
    Pixel(X(250), Y(25), px);
    EXPECT_GT(px[0], 200);
    EXPECT_LT(px[1], 30);
    Render.FreeTexture(1805);
}

TEST_F(DialogDraw, ProgressWindowOfRangeZeroDrawsAFullBar) {
    bwGenericProgressDialog p{};
    p.x = 100, p.y = 100, p.w = 400, p.h = 100;
    p.textScale = 1;
    p.range = 0;
    GI.DrawDialog(&p);
    // Bar of 320 x 40 centred in the body: x 140 to 460.
    int y = 100 + 14 + 24 + (100 - 24 - 40) / 2 + 20;
    EXPECT_GT(Green(450, y), 100);
    p.range = 10, p.progress = 5;
    Render.ClearVideoAndZBuffer(0, 0, 0);
    GI.DrawDialog(&p);
    EXPECT_GT(Green(250, y), 100);
    EXPECT_LT(Green(450, y), 60);
    EXPECT_EQ(Render.viewportRect[1], 0);
    // Progress past the range: the bar takes 15 / 10 of the area's width,
    // reaching x = 140 + 480 beyond the area.
    p.progress = 15;
    Render.ClearVideoAndZBuffer(0, 0, 0);
    GI.DrawDialog(&p);
    EXPECT_GT(Green(550, y), 100);
    EXPECT_LT(Green(630, y), 60);
}

// ---------------------------------------------------------------------------
// Controls

struct Controls : GuiFixture {
    bwTextCtrl t{};
    void SetUp() override {
        GuiFixture::SetUp();
        t.kind = ITEM_TEXT_CTRL;
        t.w = 300, t.h = 70;
    }
    void Edit(const char *text, int caret, int multi) {
        snprintf(t.text, sizeof(t.text), "%s", text);
        t.caret = caret;
        t.multiLine = multi;
        t.firstLine = 0;
    }
    void Run() { GI.EditCursor(100, 100, &t, 1, 1, true); }
};

TEST_F(Controls, ClickPlacesTheCaretTowardsTheRight) {
    struct Case {
        int x;      // from the text origin; glyphs are 10 wide
        int caret;
    } cases[] = {{15, 1}, {22, 2}, {18, 1}, {19, 2}, {25, 2}, {-1, 0}, {57, 5}};
    for (const Case &c : cases) {
        Edit("ABCDEF", 0, 0);
        Press(100 + c.x, 107);
        Run();
        EXPECT_EQ(t.caret, c.caret) << c.x;
        EXPECT_EQ(Bouton[0], 0) << c.x;
    }
    // Right of a line that ends in a line feed: after its last character.
    Edit("AB\nCDEF", 7, 1);
    Press(100 + 150, 107);
    Run();
    EXPECT_EQ(t.caret, 2);
    // Without focus nothing moves.
    Edit("ABCDEF", 0, 0);
    Press(115, 107);
    GI.EditCursor(100, 100, &t, 1, 1, false);
    EXPECT_EQ(t.caret, 0);
    EXPECT_EQ(Bouton[0], 1);
}

// A multi-line control's thumb, 16 wide at x + w - 20 over the scroll
// strip: drawn whenever the control holds a line, also when all its lines
// fit (firstLine 0, height int((h - 1) / 2) + 1 = 35 from y - 1).
TEST_F(Controls, MultiLineThumbShowsAlsoWhenAllLinesFit) {
    struct Case {
        const char *text;
        int multi;
        bool thumb;
    } cases[] = {{"AB", 1, true}, {"AB\nCD", 1, true}, {"AB", 0, false}};
    Edit("AB", 0, 1);
    Run();  // the strip's texture is the interface's from here on
    for (const Case &c : cases) {
        Render.ClearVideoAndZBuffer(1, 1, 1);
        Edit(c.text, 0, c.multi);
        ClearInput();
        Run();
        Render.Flush();
        EXPECT_EQ(t.firstLine, 0) << c.text;
        const int onThumb = Red(100 + 300 - 12, 100 + 20), below = Red(100 + 300 - 12, 100 + 50);
        EXPECT_EQ(onThumb + 40 < below, c.thumb) << c.text << ": " << onThumb << " over " << below;
    }
}

TEST_F(Controls, ArrowsHomeEndAndDeletes) {
    struct Case {
        const char *text;
        int caret, multi, key;
        const char *after;
        int caretAfter;
    } cases[] = {
        {"ABC\nABCDEFGHIJKL", 14, 1, 256, "ABC\nABCDEFGHIJKL", 3},  // Up from column 10 onto 3 characters
        {"ABCDEFGHIJKL\nABC", 10, 1, 257, "ABCDEFGHIJKL\nABC", 16},  // Down onto a shorter line
        {"AB\nCD", 4, 1, 257, "AB\nCD", 5},                          // Down on the last line
        {"ABC", 0, 0, 127, "ABC", 0},                                // Backspace at 0
        {"ABC", 2, 0, 127, "AC", 1},
        {"ABC", 1, 0, 296, "AC", 1},                                 // forward delete
        {"ABC", 3, 0, 296, "ABC", 3},
        {"ABC", 0, 0, 258, "ABC", 0},                                // Left at 0
        {"ABC", 3, 0, 259, "ABC", 3},                                // Right at the end
        {"AB\nCDE", 4, 1, 299, "AB\nCDE", 6},                        // End of the caret line
        {"AB\nCDE", 5, 1, 297, "AB\nCDE", 3},                        // Home of the caret line
        {"AB\nCDE", 5, 0, 297, "AB\nCDE", 0},
        // A carriage return counts as a character of its line.
        {"ABCDE\r\nABCDEFGHIJ", 17, 1, 256, "ABCDE\r\nABCDEFGHIJ", 6},
        {"ABCDE\r\nXY", 2, 1, 299, "ABCDE\r\nXY", 6},
        {"ABCDEFGHIJ\nABC\r\nZ", 8, 1, 257, "ABCDEFGHIJ\nABC\r\nZ", 15},
    };
    for (const Case &c : cases) {
        Edit(c.text, c.caret, c.multi);
        ClearInput();
        TabKeys[c.key] = 1;
        KeyDown = 1;
        Run();
        EXPECT_STREQ(t.text, c.after) << c.text << " key " << c.key;
        EXPECT_EQ(t.caret, c.caretAfter) << c.text << " key " << c.key;
        EXPECT_EQ(TabKeys[c.key], 0);
        EXPECT_EQ(KeyDown, 0);
    }
}

TEST_F(Controls, TypedCharactersOutsideTheSetOrPastTheLimitsAreRefused) {
    struct Case {
        int key;
        const char *after;
    } cases[] = {{'x', "AxB"}, {'\t', "AB"}, {'"', "A\"B"}, {'~', "AB"}, {0x100 + 'y', "AyB"}, {200, "AB"}};
    for (const Case &c : cases) {
        Edit("AB", 1, 0);
        KeyDown = 1, LastKeyDown = c.key;
        Run();
        EXPECT_STREQ(t.text, c.after) << c.key;
        EXPECT_EQ(KeyDown, 0);
    }
    std::string full(2047, 'A');
    Edit(full.c_str(), 5, 0);
    KeyDown = 1, LastKeyDown = 'x';
    Run();
    EXPECT_EQ(strlen(t.text), 2047u);
    Edit(std::string(511, '\n').c_str(), 0, 1);
    TabKeys[13] = 1;
    Run();
    EXPECT_EQ(strlen(t.text), 511u);  // a 513th line is refused
    EXPECT_EQ(TabKeys[13], 0);
    // A caret beyond a text that a built-in shortened is clamped.
    Edit("AB", 40, 0);
    t.firstLine = 9;
    TabKeys[127] = 1;
    Run();
    EXPECT_STREQ(t.text, "A");
    EXPECT_EQ(t.caret, 1);
}

TEST_F(Controls, SliderTakesClicksInsideAndJustBeside) {
    bwSlider s{};
    s.w = 110, s.h = 20, s.min = 0, s.max = 10, s.value = 3;
    struct Case {
        int x;
        int value;
        bool used;
    } cases[] = {{55, 5, true}, {-3, 0, true}, {113, 10, true}, {1, 0, true}, {109, 10, true}, {-8, 3, false}, {120, 3, false}};
    for (const Case &c : cases) {
        s.value = 3;
        Press(100 + c.x, 110);
        GI.SliderDraw(100, 100, &s, 0, 0);
        EXPECT_EQ(s.value, c.value) << c.x;
        EXPECT_EQ(Bouton[0], c.used ? 0 : 1) << c.x;
    }
    s.value = 3;
    GI.SetIdle();
    Press(155, 110);
    GI.SliderDraw(100, 100, &s, 0, 0);
    EXPECT_EQ(s.value, 3);
}

// A temporary tree: root/{sub/, x.png/, a.png, c.PNG, b.txt}.
struct TempTree {
    std::string root;
    TempTree() {
        char tmpl[] = "/tmp/gui_files_XXXXXX";
        if (mkdtemp(tmpl)) root = tmpl;
        mkdir((root + "/sub").c_str(), 0700);
        mkdir((root + "/x.png").c_str(), 0700);
        for (const char *f : {"a.png", "c.PNG", "b.txt"}) {
            FILE *fp = fopen((root + "/" + f).c_str(), "w");
            if (fp) fclose(fp);
        }
    }
    ~TempTree() {
        for (const char *f : {"a.png", "c.PNG", "b.txt"}) unlink((root + "/" + f).c_str());
        rmdir((root + "/sub").c_str());
        rmdir((root + "/x.png").c_str());
        rmdir(root.c_str());
    }
};

int Find(const bwArrayString &a, const char *name) {
    for (int i = 0; i < a.count; i++)
        if (strcmp(a.items[i], name) == 0) return i;
    return -1;
}

TEST_F(Controls, DirectoryListingSkipsDotsAndMatchesExtensionsOfFilesOnly) {
    TempTree tree;
    bwFileCtrl *f = new bwFileCtrl();
    strcpy(f->wildcards[0], "*.png");
    f->wildcardCount = 1;
    f->SetDirectory(tree.root.c_str());
    EXPECT_EQ(f->dirs.count, 3);
    EXPECT_STREQ(f->dirs.items[0], "..");
    EXPECT_GE(Find(f->dirs, "sub"), 1);
    EXPECT_GE(Find(f->dirs, "x.png"), 1);
    EXPECT_EQ(f->files.count, 2);
    EXPECT_GE(Find(f->files, "a.png"), 0);
    EXPECT_GE(Find(f->files, "c.PNG"), 0);
    EXPECT_STREQ(f->editText, tree.root.c_str());
    EXPECT_EQ(f->editCaret, (int)tree.root.size());
    EXPECT_TRUE(f->changed);
    // A directory that cannot be opened leaves both lists empty.
    f->SetDirectory((tree.root + "/none").c_str());
    EXPECT_EQ(f->dirs.count, 0);
    EXPECT_EQ(f->files.count, 0);
    // "*.*" matches only names whose extension is "*".
    strcpy(f->wildcards[0], "*.*");
    f->SetDirectory(tree.root.c_str());
    EXPECT_EQ(f->files.count, 0);
    bwDialog *d = NewDialog(0, 0, 10, 10);
    d->items->children[d->items->childCount++] = f;
    DestroyDialog(d);  // frees the listed names
}

TEST_F(Controls, TypedDirectoryPathIsEnteredByReturn) {
    TempTree tree;
    bwFileCtrl f{};
    f.w = 400;
    snprintf(f.editText, sizeof(f.editText), "%s/none", tree.root.c_str());
    const std::string missing = f.editText;
    TabKeys[13] = 1;
    KeyDown = 1, LastKeyDown = 13;
    EXPECT_EQ(GI.FileCursor(100, 100, &f, 1, 1), 0);
    EXPECT_EQ(TabKeys[13], 1);  // pending
    EXPECT_EQ(KeyDown, 0);      // the typed key is taken, and inserts nothing
    EXPECT_EQ(f.editText, missing);
    snprintf(f.editText, sizeof(f.editText), "%s/sub", tree.root.c_str());
    f.editCaret = (int)strlen(f.editText);
    EXPECT_EQ(GI.FileCursor(100, 100, &f, 1, 1), 2);
    EXPECT_EQ(TabKeys[13], 0);
    EXPECT_STREQ(f.directory, (tree.root + "/sub").c_str());
    snprintf(f.editText, sizeof(f.editText), "%s/a.png", tree.root.c_str());
    EXPECT_EQ(GI.FileCursor(100, 100, &f, 1, 1), 0);  // no Return: nothing yet
    EXPECT_STREQ(f.directory, tree.root.c_str());
    EXPECT_STREQ(f.currentDir, (tree.root + "/a.png").c_str());
    TabKeys[13] = 1;
    EXPECT_EQ(GI.FileCursor(100, 100, &f, 1, 1), 1);
    // Typing: path characters only, Backspace and Home.
    strcpy(f.editText, "ab");
    f.editCaret = 2;
    KeyDown = 1, LastKeyDown = '/';
    GI.FileCursor(100, 100, &f, 1, 1);
    KeyDown = 1, LastKeyDown = '*';
    GI.FileCursor(100, 100, &f, 1, 1);
    EXPECT_STREQ(f.editText, "ab/");
    TabKeys[297] = 1;
    GI.FileCursor(100, 100, &f, 1, 1);
    TabKeys[127] = 1;
    GI.FileCursor(100, 100, &f, 1, 1);
    EXPECT_STREQ(f.editText, "ab/");
    EXPECT_EQ(f.editCaret, 0);
}

}  // namespace
