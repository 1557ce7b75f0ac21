// The dialog, item, menu, font-menu, toolbar and message-box built-ins,
// called by scripts through the interpreter: item numbering, text controls
// and their CR and LF, check states, scaling from the creation rectangles,
// bitmaps and their resampling, wildcards, centring, the events of freed
// dialogs, list boxes, checked handles; menus with nested ids and freed
// sub-menus, the font menu on a temporary folder, the toolbar's icon
// rectangles and transparent grey, and message boxes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/shell.h"
#include "core/png.h"
#include "scene/frame_state.h"
#include "gui/font_generator.h"
#include "scene/wox.h"
#include "builtins/builtins_dialogs.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_menus.h"
#include "script/codegen_compile.h"
#include "tests/script_folder.h"
#include "windowing_fixture.h"

using namespace gui_test;

namespace {

// A script whose LOOP holds the given statements over the given globals.
std::string Program_(const char *globals, const char *loop, const char *more = "") {
    // `more` lands after CLOSE but inside the outer braces, so it takes whole functions and not
    // statements. The pieces are joined without separators, so each has to end in its own newline.
    return std::string("{\n") + globals + "void OPEN()\n{\n}\nvoid LOOP()\n{\n" + loop +
           "}\nvoid CLOSE()\n{\n}\n" + more + "}\n";
}

// The base for the tests of this file: scripts create things in the global windowing tables, and
// the checks then read those tables directly. The tables outlive a Script object, so a later
// script in the same test can go on with what an earlier one made.
struct DialogBuiltins : GuiFixture {
    void TearDown() override {
        // The number of the open message box is a global. Left set, it would make the next test
        // start with a box that no longer exists.
        DLG_MESSAGEBOX = -1;
        GuiFixture::TearDown();
    }
    // An item's number is its place among the dialog's children. Nothing is checked here, so the
    // slot must hold a dialog and the item must exist.
    static DialogItem *ItemAt(int dlg, int item) { return windowing_dialogs[dlg]->items->children[item]; }
};

// The first script builds dialog 0 with four items, and the second reads and changes them by
// number. The numbers count up from 0 in order of creation and have nothing to do with the ids 5,
// 6 and 7 passed beside them.
TEST_F(DialogBuiltins, ItemsAreNumberedAndTextControlsDropCarriageReturns) {
    Script s(Program_("int d;\nint i0;\nint i1;\nint i2;\nint i3;\nchar t[16];\n",
                      "  d = newDialog(\"T\",10,20,200,100);\n"
                      "  i0 = newStaticText(d,\"st\",0,0,10,10);\n"
                      "  i1 = newButton(d,5,\"b\",0,0,10,10);\n"
                      "  i2 = newCheckBox(d,6,\"c\",0,0,10,10);\n"
                      "  strset(t,\"a\");\n  stradd(t,13);\n  stradd(t,10);\n  stradd(t,98);\n"
                      "  i3 = newTextCtrl(d,7,t,0,0,0,50,10);\n")
                 .c_str());
    s.Loop();
    EXPECT_EQ(s.I("d"), 0);
    EXPECT_EQ(s.I("i0"), 0);
    EXPECT_EQ(s.I("i1"), 1);
    EXPECT_EQ(s.I("i2"), 2);
    EXPECT_EQ(s.I("i3"), 3);
    auto *t = dynamic_cast<bwTextCtrl *>(ItemAt(0, 3));
    ASSERT_NE(t, nullptr);
    // The script built "a", 13, 10, "b". The carriage return is dropped and the line feed stays,
    // which leaves three characters and the caret after the last one.
    EXPECT_STREQ(t->text, "a\nb");
    EXPECT_EQ(t->caret, 3);
    // A static text takes no id in its call and gets -1.
    EXPECT_EQ(ItemAt(0, 0)->id, -1);
    EXPECT_TRUE(ItemAt(0, 0)->changed);
    EXPECT_EQ(ItemAt(0, 1)->kind, ITEM_BUTTON);

    // The calls stored in bad[] each miss in another way: a dialog never made, a button asked for
    // a check state, an item one past the end, a negative item, a text control used as a slider,
    // and a dialog number of 600.
    Script g(Program_("char out[16];\nint c1;\nint c2;\nint bad[6];\n",
                      "  getTextCtrlString(0,3,out);\n"
                      "  setCheckBoxState(0,2,1);\n  c1 = getCheckBoxState(0,2);\n"
                      "  setCheckBoxState(0,2,2);\n  c2 = getCheckBoxState(0,2);\n"
                      "  bad[0] = getDialogX(9);\n  bad[1] = getCheckBoxState(0,1);\n"
                      "  bad[2] = getItemX(0,4);\n  bad[3] = getItemX(0,-1);\n"
                      "  bad[4] = setSliderValue(0,3,5);\n  bad[5] = newButton(600,1,\"x\",0,0,1,1);\n")
                 .c_str());
    g.Loop();
    // The control was made with 0 as its fourth argument, a single line, so reading it drops the
    // line feed as well.
    EXPECT_STREQ(g.Global("out")->string_value, "ab");
    EXPECT_STREQ(t->text, "ab");  // a single-line control keeps the cleaned text
    EXPECT_EQ(g.I("c1"), 1);
    // State 1 reads back as 1, but 2 reads back as 0 and not as "checked".
    EXPECT_EQ(g.I("c2"), 0);
    for (int k = 0; k < 6; k++) EXPECT_EQ(g.Global("bad")->int_storage[k], -1) << k;
    // The refused newButton has added nothing to the dialog that does exist.
    EXPECT_EQ(windowing_dialogs[0]->items->childCount, 4);
}

// Each scale is applied to the rectangles the dialog and its items were created with, not to the
// current ones. 200 x 100 at 2.0 gives 400 x 200, and 1.0 then gives 200 again; scaling the
// current size would have left it at 400.
TEST_F(DialogBuiltins, ScalingStartsFromTheCreationRectanglesAndCentringTruncates) {
    Script s(Program_("int w[8];\n",
                      "  newDialog(\"T\",5,6,200,100);\n  newButton(0,1,\"b\",10,10,50,20);\n"
                      "  scaleDialog(0,2.0);\n"
                      "  w[0] = getDialogW(0);\n  w[1] = getDialogH(0);\n  w[2] = getItemX(0,0);\n"
                      "  w[3] = getItemW(0,0);\n"
                      "  scaleDialog(0,1.0);\n  w[4] = getDialogW(0);\n  w[5] = getItemH(0,0);\n"
                      "  scaleDialog(0,0.01);\n  w[6] = getDialogW(0);\n  w[7] = getDialogX(0);\n"
                      "  newDialog(\"C\",0,0,301,101);\n  centerDialog(1);\n")
                 .c_str());
    s.Loop();
    const int32_t *w = s.Global("w")->int_storage;
    EXPECT_EQ(w[0], 400);
    EXPECT_EQ(w[1], 200);
    EXPECT_EQ(w[2], 20);
    EXPECT_EQ(w[3], 100);
    // Read after the script has ended, so at its last scale: 0.01 is raised to 0.1, and the item's
    // y of 10 becomes 1.
    EXPECT_EQ(ItemAt(0, 0)->y, 1);
    EXPECT_EQ(w[4], 200);
    EXPECT_EQ(w[5], 20);
    EXPECT_EQ(w[6], 20);  // 0.1 at least
    EXPECT_EQ(w[7], 5);   // the position stays
    // The next figures hold for this width only: (800 - 301) / 2 is 249.5, cut to 249.
    ASSERT_EQ(RENDERX, 800);
    EXPECT_EQ(windowing_dialogs[1]->x, 249);
    EXPECT_EQ(windowing_dialogs[1]->y, 249);
    // Centring moves the creation rectangle too, unlike setDialogXY, which leaves it where it was.
    EXPECT_EQ(windowing_dialogs[1]->homeX, 249);

    // A large scale gives its sizes as they are.
    Script big(Program_("int w[2];\n", "  scaleDialog(0,5000.0);\n  w[0] = getDialogW(0);\n  w[1] = getItemW(0,0);\n")
                   .c_str());
    big.Loop();
    // 200 * 5000 for the dialog and 50 * 5000 for the button, with no upper limit applied.
    EXPECT_EQ(big.Global("w")->int_storage[0], 1000000);
    EXPECT_EQ(big.Global("w")->int_storage[1], 250000);
    // Brings the width back to 200 * 0.1 = 20, the value the last check of this test expects to
    // find untouched.
    Script back(Program_("", "  scaleDialog(0,0.1);\n").c_str());
    back.Loop();

    // A running scene module leaves the scale alone.
    SCENEMODULE = reinterpret_cast<SecondaryScene *>(&s);
    // Only whether SCENEMODULE is null matters here. It points at a Script and not at a scene, so
    // it has to be null again before anything uses it as one. Without the module, 3.0 would have
    // made the width 600.
    Script m(Program_("", "  scaleDialog(0,3.0);\n").c_str());
    m.Loop();
    SCENEMODULE = nullptr;
    EXPECT_EQ(windowing_dialogs[0]->w, 20);
}

// The built-ins answer 0 both when they copy pixels and when they refuse, so the checks look at
// the bitmap itself: its changed flag, its pixels and its texture number.
TEST_F(DialogBuiltins, BitmapsResampleTheirSourcesAndMapSecondarySurfaces) {
    Script s(Program_("int b;\nint r[5];\nchar raw[16];\n",
                      "  newDialog(\"T\",0,0,100,100);\n  b = newBitmap(0,0,0,4,4);\n"
                      "  r[0] = newBitmap(0,0,0,0,4);\n  r[4] = newBitmap(0,0,0,5000,1);\n"
                      "  memorySet(\"raw\",7,16);\n"
                      "  r[1] = setBitmapImage(0,b,\"raw\",3,3);\n"
                      "  r[2] = setBitmapImage(0,b,\"nothing\",1,1);\n"
                      "  r[3] = setBitmapImage(0,b,\"raw\",2,2);\n")
                 .c_str());
    s.Loop();
    auto *bm = dynamic_cast<bwBitmapButton *>(ItemAt(0, s.I("b")));
    ASSERT_NE(bm, nullptr);
    // Creating a bitmap takes a texture from a pool, and the first bitmap gets the first of them.
    EXPECT_EQ(bm->texture, BITMAP_POOL_FIRST);
    const int32_t *r = s.Global("r")->int_storage;
    EXPECT_EQ(r[0], 1);  // a bitmap of no pixels is an item too
    EXPECT_EQ(r[4], 2);  // a long side, few pixels
    // A variable too short for 3 x 3 x 4 bytes, and a name that is no
    // variable, change nothing; like every setter they return 0.
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], 0);
    EXPECT_EQ(r[3], 0);
    // Only the third call can have done this: raw holds 16 bytes, exactly 2 x 2 x 4, and each of
    // them is 7.
    EXPECT_TRUE(bm->imageChanged);
    EXPECT_EQ(bm->image->pixels[0], 7);

    // 2 x 2 into 4 x 4: each source pixel fills a 2 x 2 block.
    unsigned char src[16];
    // Every byte tells where it came from, ten times the source pixel plus the channel: byte 6 is
    // pixel 1, channel 2, so 12.
    for (int i = 0; i < 16; i++) src[i] = (unsigned char)(i / 4 * 10 + i % 4);
    // The script above has already set the flag; cleared, it shows what UpdateBitmap does by
    // itself.
    bm->imageChanged = false;
    UpdateBitmap(bm, src, 2, 2);
    EXPECT_TRUE(bm->imageChanged);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            // The source pixel under a target pixel: x = 3, y = 1 gives (1 / 2) * 2 + 3 / 2 = 1,
            // so its four channels are expected to be 10, 11, 12 and 13.
            const int p = (y / 2) * 2 + x / 2;
            for (int c = 0; c < 4; c++)
                EXPECT_EQ(bm->image->pixels[(y * 4 + x) * 4 + c], p * 10 + c) << x << "," << y;
        }

    Script t(Program_("int x[2];\n",
                      "  setBitmapSecondary(0,0,50040);\n  x[0] = getGaugeValue(0,0);\n"
                      "  x[1] = setBitmapSecondary(0,0,50058);\n")
                 .c_str());
    t.Loop();
    // Only the last call of the script shows here. 50058 is kept as it is, while the two scripts
    // below find that 50040 is stored as -3 and 50038 as -1.
    EXPECT_EQ(bm->texture, 50058);
    Script u(Program_("", "  setBitmapSecondary(0,0,50040);\n").c_str());
    u.Loop();
    EXPECT_EQ(bm->texture, -3);
    Script v(Program_("", "  setBitmapSecondary(0,0,50038);\n").c_str());
    v.Loop();
    EXPECT_EQ(bm->texture, -1);

    // No texture scene: the slot setters change nothing.
    WOX *keep = ActualTextureScene;
    ActualTextureScene = nullptr;
    Variable p[3];
    // A built-in called straight from C++ finds its arguments in the array in script order: dialog
    // 0, item 0, texture slot 3.
    p[0].int_value = 0, p[1].int_value = 0, p[2].int_value = 3;
    EXPECT_EQ(script_setbitmaptex(p), -1);
    EXPECT_EQ(script_setbitmapbump(p), -1);
    // Put back before the assertions that follow, since they read the scene and a failed one
    // leaves the test at once.
    ActualTextureScene = keep;
    // A slot that holds no image: nothing changes, and the answer is 0.
    ASSERT_NE(ActualTextureScene, nullptr);
    ASSERT_EQ(ActualTextureScene->textures[3].pixels, nullptr);
    ASSERT_EQ(ActualTextureScene->bumps[3].pixels, nullptr);
    // Still set by UpdateBitmap above; it must be clear for the last check to show that neither
    // setter touched the bitmap.
    bm->imageChanged = false;
    Script w(Program_("int r[2];\n", "  r[0] = setBitmapTexture(0,0,3);\n  r[1] = setBitmapBump(0,0,3);\n").c_str());
    w.Loop();
    EXPECT_EQ(w.Global("r")->int_storage[0], 0);
    EXPECT_EQ(w.Global("r")->int_storage[1], 0);
    EXPECT_FALSE(bm->imageChanged);
}

// The text before the bar is the label and the rest is split at semicolons into patterns. The
// table is run on the control directly, then the built-in is tried together with the getters for
// the selected files.
TEST_F(DialogBuiltins, WildcardsSplitAtTheBarAndSemicolons) {
    Script s(Program_("", "  newDialog(\"T\",0,0,100,100);\n  newFileCtrl(0,3,0,0,0,90,90);\n").c_str());
    s.Loop();
    auto *fc = dynamic_cast<bwFileCtrl *>(ItemAt(0, 0));
    ASSERT_NE(fc, nullptr);
    // The edge cases: an empty piece still counts as a pattern, so "Images|;*.png" has two and
    // "Any|" has one. Without a bar the whole text is the label and there is no pattern. A pattern
    // keeps seven characters, so "*.abcdefghij" becomes "*.abcde".
    struct Case {
        const char *text, *label;
        int count;
        const char *first, *second;
    } cases[] = {
        {"Images|*.png;*.jpg", "Images", 2, "*.png", "*.jpg"},
        {"Images|;*.png", "Images", 2, "", "*.png"},
        {"Any|", "Any", 1, "", nullptr},
        {"Long|*.abcdefghij;x", "Long", 2, "*.abcde", "x"},
        {"no bar at all", "no bar at all", 0, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        fc->SetWildcard(c.text);
        EXPECT_STREQ(fc->label, c.label) << c.text;
        EXPECT_EQ(fc->wildcardCount, c.count) << c.text;
        // The text as given is kept whole, even where a pattern was cut.
        EXPECT_STREQ(fc->wildcardText, c.text);
        // A null in the table means that the case has no such pattern; the slot is then not looked
        // at.
        if (c.first) {
            EXPECT_STREQ(fc->wildcards[0], c.first) << c.text;
        }
        if (c.second) {
            EXPECT_STREQ(fc->wildcards[1], c.second) << c.text;
        }
    }
    // Through the built-in; then the selected files in list order.
    Script w(Program_("char out[64];\nint n;\nint r;\n",
                      "  setWildCard(0,0,\"Pictures|*.png\");\n  n = getFileCtrlNumber(0,0);\n"
                      "  getFileCtrlItem(0,0,1,out);\n  r = getFileCtrlItem(0,0,2,out);\n")
                 .c_str());
    // The list is filled by hand, so no folder has to be read. The setWildCard in script w leaves
    // these names standing, otherwise the count below could not be 2.
    fc->files.items[0] = strdup("a.png");
    fc->files.items[1] = strdup("b.png");
    fc->files.items[2] = strdup("c.png");
    fc->files.count = 3;
    fc->selected[0] = fc->selected[2] = true;
    snprintf(fc->directory, sizeof(fc->directory), "/dir");
    w.Loop();
    EXPECT_STREQ(fc->label, "Pictures");
    // The number and the index count selected files only: of a, b and c the first and third are
    // marked, so index 1 is c.png and index 2 is past the end.
    EXPECT_EQ(w.I("n"), 2);
    EXPECT_STREQ(w.Global("out")->string_value, "/dir/c.png");
    EXPECT_EQ(w.I("r"), -1);
    bwArrayString *names = new bwArrayString();
    fc->GetFilenames(*names);
    ASSERT_EQ(names->count, 2);
    EXPECT_STREQ(names->items[1], "c.png");
    fc->GetFilenames(*names);  // frees what it held first
    EXPECT_EQ(names->count, 2);
    // The array's strings belong to the caller after the call, and each is freed here before the
    // array itself.
    for (int i = 0; i < names->count; i++) free(names->items[i]);
    delete names;
}

// Freeing one dialog also removes its events, while freeing all dialogs leaves the event table as
// it stands.
TEST_F(DialogBuiltins, FreeDialogTakesItsEventsAndFreeAllKeepsThem) {
    Script s(Program_("", "  newDialog(\"A\",0,0,10,10);\n  newDialog(\"B\",0,0,10,10);\n"
                          "  newDialog(\"C\",0,0,10,10);\n  newBitmap(0,0,0,2,2);\n")
                 .c_str());
    s.Loop();
    // The dialog number of each event, with ids 100 to 105. Dialog 0 has the first, third and
    // fifth, so freeing it must leave 101, 103 and 105, closed up and in their old order.
    const int index[] = {0, 1, 0, 2, 0, 1};
    for (int i = 0; i < 6; i++) events[i] = {index[i], 100 + i, nullptr};
    nevents = 6;
    // The bitmap in dialog 0 holds the first pool texture. Freeing the dialog has to give it back,
    // which the same check with 0 shows below.
    EXPECT_EQ(BITMAP_VIEWER_TEXTURE_NT[BITMAP_POOL_FIRST], 1);
    Script f(Program_("", "  freeDialog(0);\n").c_str());
    f.Loop();
    EXPECT_EQ(windowing_dialogs[0], nullptr);
    EXPECT_EQ(BITMAP_VIEWER_TEXTURE_NT[BITMAP_POOL_FIRST], 0);
    ASSERT_EQ(nevents, 3);
    EXPECT_EQ(events[0].id, 101);
    EXPECT_EQ(events[1].id, 103);
    EXPECT_EQ(events[2].id, 105);
    Script a(Program_("int k;\n", "  freeAllDialog();\n  k = newDialog(\"D\",0,0,10,10);\n").c_str());
    a.Loop();
    // Slot 0 is taken again, so the slots were really emptied.
    EXPECT_EQ(a.I("k"), 0);
    EXPECT_EQ(windowing_dialogs[1], nullptr);
    // Still the three events that survived freeDialog, although their dialogs are gone.
    EXPECT_EQ(nevents, 3);
}

// Entries are read back into script variables, so each copy is limited by the variable's storage.
// The marks of a multiple selection are kept apart from the single selected entry.
TEST_F(DialogBuiltins, ListBoxesCopyTheirEntriesWithinTheScriptsStorage) {
    Script s(Program_("char out[64];\nint n;\nint r[4];\n",
                      "  newDialog(\"T\",0,0,100,100);\n  newListBox(0,9,1,0,0,90,90);\n"
                      "  setListItem(0,0,\"one\");\n  setListItem(0,0,\"two\");\n"
                      "  n = getListItemNumber(0,0);\n  getListItem(0,0,1,out);\n"
                      "  r[0] = getListItemSel(0,0,out);\n  r[1] = getListItem(0,0,2,out);\n"
                      "  setListSelection(0,0,1,258);\n  r[2] = getListSelection(0,0,1);\n"
                      "  r[3] = setListSelection(0,0,16384,1);\n")
                 .c_str());
    s.Loop();
    EXPECT_EQ(s.I("n"), 2);
    // getListItem(0,0,2,out) ran after "two" was copied and failed, as there are only entries 0
    // and 1. The text is still there, so a failed call does not write to its target.
    EXPECT_STREQ(s.Global("out")->string_value, "two");
    const int32_t *r = s.Global("r")->int_storage;
    EXPECT_EQ(r[0], -1);  // nothing selected
    EXPECT_EQ(r[1], -1);
    // 258 is 0x102, and its low byte is 2.
    EXPECT_EQ(r[2], 2);  // the mark keeps the value's low byte
    EXPECT_EQ(r[3], -1);
    auto *l = dynamic_cast<bwListBox *>(ItemAt(0, 0));
    ASSERT_NE(l, nullptr);
    // Marking entry 1 with setListSelection has not made it the single selection.
    EXPECT_EQ(l->selection, -1);

    // A copy stops at the storage it is given.
    std::string big(3000, 'x');
    // Added behind the built-ins' back as entry 2. It comes from strdup so that it is a heap
    // string of its own, apart from the local one.
    l->entries.items[l->entries.count++] = strdup(big.c_str());
    char small[8];
    Variable p[4];
    p[0].int_value = 0, p[1].int_value = 0, p[2].int_value = 2;
    // bound is the size of the storage in bytes, the final zero included: 8 leaves room for seven
    // characters of the 3000.
    p[3].string_value = small, p[3].bound = 8;
    EXPECT_EQ(script_getlistitem(p), 0);
    EXPECT_STREQ(small, "xxxxxxx");
    Script c(Program_("int n;\n", "  clearList(0,0);\n  n = getListItemNumber(0,0);\n").c_str());
    c.Loop();
    EXPECT_EQ(c.I("n"), 0);
}

// A full dialog and a full table of dialogs both answer -1 and stay as they were.
TEST_F(DialogBuiltins, DialogsAndItemsStopAtTheirCapacities) {
    // 127 is the number of the 128th item. With a smaller capacity newButton would answer -1, and
    // the loop's condition would stay true.
    Script s(Program_("int last;\nint over;\n",
                      "  newDialog(\"T\",0,0,100,100);\n"
                      "  last = 0;\n  while (last < 127)\n  {\n    last = newButton(0,1,\"b\",0,0,1,1);\n  }\n"
                      "  over = newButton(0,1,\"b\",0,0,1,1);\n")
                 .c_str());
    s.Loop();
    EXPECT_EQ(s.I("last"), 127);
    EXPECT_EQ(s.I("over"), -1);
    EXPECT_EQ(windowing_dialogs[0]->items->childCount, DIALOG_MAX_ITEMS);
    // Starts at 1, because slot 0 holds the script's dialog. The table is filled directly, which
    // needs no script calls and leaves no slot free for the next newDialog.
    for (int i = 1; i < WINDOWING_SLOTS; i++) windowing_dialogs[i] = NewDialog(0, 0, 1, 1);
    Script f(Program_("int k;\n", "  k = newDialog(\"X\",0,0,1,1);\n").c_str());
    f.Loop();
    EXPECT_EQ(f.I("k"), -1);
}

// A title is kept whole up to the label's length and cut there; none is empty.
TEST_F(DialogBuiltins, TitlesAreCutAtTheLabelsLength) {
    const std::string longest(DIALOG_LABEL_MAX, 'a'), longer(DIALOG_LABEL_MAX + 500, 'b');
    // `name` points into the two strings above for the long titles, so they have to live as long
    // as the table. A null title is allowed and gives an empty label.
    struct Case {
        const char *name;
        std::string want;
    } cases[] = {{"T", "T"}, {longest.c_str(), longest}, {longer.c_str(), longer.substr(0, DIALOG_LABEL_MAX)},
                 {nullptr, ""}};
    for (const Case &c : cases) {
        const int k = NewDialogInSlot(c.name, 0, 0, 1, 1);
        ASSERT_GE(k, 0);
        EXPECT_EQ(std::string(windowing_dialogs[k]->label), c.want) << c.want.size();
    }
}

// ---------------------------------------------------------------------------
// Menus

TEST_F(DialogBuiltins, EnableReachesNestedIdsAndFreedSubMenusAreDestroyedOnce) {
    Script s(Program_("int m;\nint sub;\nint bar;\n",
                      "  m = newMenu();\n  menuAppend(m,3,\"a\",1);\n  menuAppend(m,4,\"b\",1);\n"
                      "  sub = newMenu();\n  menuAppend(sub,3,\"c\",1);\n  menuAppendSubMenu(m,sub,\"s\");\n"
                      "  menuAppend(m,3,\"d\",0);\n  bar = newMenuBar();\n  menuBarAppendSubMenu(bar,sub);\n")
                 .c_str());
    s.Loop();
    bwMenu *m = windowing_menus[s.I("m")];
    bwMenu *sub = windowing_menus[s.I("sub")];
    ASSERT_TRUE(m && sub);
    ASSERT_EQ(m->count, 4);
    // The entry "d" was appended last, with id 3 and disabled. That switched off the two earlier
    // entries with id 3 as well, "a" here and "c" in the sub-menu, while "b" with id 4 stays
    // enabled.
    EXPECT_FALSE(m->items[0].enabled);
    EXPECT_TRUE(m->items[1].enabled);
    EXPECT_EQ(m->items[2].submenu, sub);
    EXPECT_FALSE(m->items[3].enabled);
    EXPECT_FALSE(sub->items[0].enabled);
    EXPECT_TRUE(windowing_menubars[s.I("bar")]->isMenuBar);

    // The sub-menu first, then its parent: each destroyed once (a second
    // destruction would be caught by the address sanitizer).
    Script f(Program_("int r[3];\n", "  r[0] = freeMenu(1);\n  r[1] = freeMenu(0);\n  r[2] = freeMenu(0);\n").c_str());
    f.Loop();
    EXPECT_EQ(windowing_menus[0], nullptr);
    EXPECT_EQ(windowing_menus[1], nullptr);
    // Slot 0 was emptied by the call before, so the second freeMenu(0) finds nothing to free.
    EXPECT_EQ(f.Global("r")->int_storage[2], -1);
    // The bar had the sub-menu too. Its pointer was cleared when the sub-menu was freed, so
    // drawing or freeing the bar does not follow it into released memory.
    EXPECT_EQ(windowing_menubars[0]->items[0].submenu, nullptr);
    Script b(Program_("int r;\n", "  freeAllMenuBars();\n  r = hideMenuBar(0);\n").c_str());
    b.Loop();
    EXPECT_EQ(b.I("r"), -1);
}

// Points the global font folder at a new empty folder, so that a font menu shows just the files a
// test has put there. The former path is saved before it is overwritten and put back afterwards.
struct FontMenu : DialogBuiltins {
    std::string dir;
    char saved[sizeof(FontFolder)];
    void SetUp() override {
        DialogBuiltins::SetUp();
        char tmpl[] = "/tmp/gui_fonts_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        memcpy(saved, FontFolder, sizeof(saved));
        snprintf(FontFolder, sizeof(FontFolder), "%s", dir.c_str());
    }
    void TearDown() override {
        memcpy(FontFolder, saved, sizeof(saved));
        std::string cmd = "rm -rf " + dir;
        EXPECT_EQ(system(cmd.c_str()), 0);
        DialogBuiltins::TearDown();
    }
    // The files are empty: the menus are built from the names alone, and no font is opened.
    void Touch(const std::string &name) {
        FILE *f = fopen((dir + "/" + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
};

// Up to sixteen fonts are listed straight in one menu. Each entry's id is 10000 plus its index in
// fontfiles, and the two read calls turn such an id back into a path or a name.
TEST_F(FontMenu, SixteenFilesMakeAFlatMenu) {
    for (int i = 0; i < 16; i++) Touch("Face" + std::to_string(i) + ".ttf");
    Touch("notes.txt");
    Script s(Program_("int n;\nchar path[256];\nchar name[64];\nint picked;\n",
                      "  newMenu();\n  n = menuAppendFonts(0,0,\"onFont\");\n"
                      "  readPathFontSelected(10000,path);\n  readNameFontSelected(10015,name);\n"
                      "  strset(name,\"kept\");\n  readNameFontSelected(10016,name);\n",
                      "int onFont()\n{\n  return 0;\n}\n")
                 .c_str());
    s.Loop();
    // notes.txt is in the folder too but is not counted.
    EXPECT_EQ(s.I("n"), 16);
    bwMenu *F = windowing_menus[1];
    ASSERT_NE(F, nullptr);
    ASSERT_EQ(F->count, 16);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(F->items[i].id, 10000 + i);
        // Compared with fontfiles and not with the names above, since the order in which the
        // folder was read is not fixed here.
        EXPECT_STREQ(F->items[i].text, fontfiles[i]);
    }
    // The script's menu has slot 0 and the font menu slot 1; a menu for a group of letters would
    // have been here.
    EXPECT_EQ(windowing_menus[2], nullptr);
    bwMenu *m = windowing_menus[0];
    ASSERT_EQ(m->count, 1);
    EXPECT_STREQ(m->items[0].text, "Fonts");
    EXPECT_EQ(m->items[0].submenu, F);
    EXPECT_EQ(s.Global("path")->string_value, dir + "/" + fontfiles[0]);
    // Id 10016 is one past the last font, so the variable keeps what it held.
    EXPECT_STREQ(s.Global("name")->string_value, "kept");
    // A named handler is registered once per font in the table of contextual menu events.
    ASSERT_EQ(neventsmenusctxt, 16);
    EXPECT_EQ(eventsmenusctxt[15].id, 10015);
    EXPECT_EQ(eventsmenusctxt[0].index, 0);
}

// Above sixteen fonts the menu "Fonts" holds six sub-menus, each for a range of first letters,
// whatever their case. That takes seven menu slots, 1 to 7 here.
TEST_F(FontMenu, SeventeenFilesAndMoreGoIntoSixGroups) {
    const char *names[] = {"arial.ttf", "Bold.ttf", "Delta.ttf", "gamma.ttf", "Helv.ttf", "mono.ttf",
                           "Nova.ttf",  "pica.ttf", "Quad.ttf",  "times.ttf", "Uni.ttf",  "zed.ttf",
                           "Cour.ttf",  "Eras.ttf", "Kai.ttf",   "Opt.ttf",   "Sans.ttf", "Verd.ttf",
                           "Web.ttf",   "9digit.ttf"};
    for (const char *n : names) Touch(n);
    Script s(Program_("int n;\n", "  newMenu();\n  n = menuAppendFonts(0,0,\"\");\n").c_str());
    s.Loop();
    EXPECT_EQ(s.I("n"), 20);
    bwMenu *F = windowing_menus[1];
    ASSERT_NE(F, nullptr);
    ASSERT_EQ(F->count, 6);
    // The padding spaces are part of the label's text.
    EXPECT_STREQ(F->items[0].text, "A to C          ");
    EXPECT_STREQ(F->items[5].text, "U to Z          ");
    int placed = 0;
    for (int g = 0; g < 6; g++) {
        bwMenu *G = windowing_menus[2 + g];
        ASSERT_NE(G, nullptr) << g;
        EXPECT_EQ(F->items[g].submenu, G);
        for (int i = 0; i < G->count; i++) {
            // Takes an entry back to its file, which shows that ids stay indices into fontfiles
            // even when the entries are spread over several menus.
            const char *name = fontfiles[G->items[i].id - 10000];
            EXPECT_STREQ(G->items[i].text, name);
            EXPECT_NE(name[0], '9');
            placed++;
        }
    }
    // One fewer than the 20 reported: "9digit.ttf" is counted as a font but begins with no letter,
    // so it has no group.
    EXPECT_EQ(placed, 19);
    EXPECT_EQ(neventsmenusctxt, 0);  // no handler named
    EXPECT_TRUE(alphabet("delta", 'D', 'G'));
    EXPECT_FALSE(alphabet("9x", 'A', 'Z'));

    // Too few free slots for the seven menus: nothing is built.
    for (int i = 8; i < WINDOWING_SLOTS - 3; i++) windowing_menus[i] = new bwMenu();
    // Slots 0 to 7 are in use and the loop above takes the rest except the last three, so the
    // seven menus needed do not fit.
    Script t(Program_("int n;\n", "  n = menuAppendFonts(0,0,\"\");\n").c_str());
    t.Loop();
    EXPECT_EQ(t.I("n"), -1);
    // Only the entry from the first, successful call; the refused one has appended nothing.
    EXPECT_EQ(windowing_menus[0]->count, 1);
}

// ---------------------------------------------------------------------------
// Toolbar and message boxes

TEST_F(DialogBuiltins, ToolbarCutsItsStripAndMakesGreyTransparent) {
    const int W = 256, H = 32;
    std::vector<unsigned char> px(W * H * 4, 255);
    px[0] = px[1] = px[2] = 192;
    px[4] = px[5] = 192, px[6] = 191;
    IMAGE_DATAS img = {px.data(), W, H, 1, 0};
    char path[] = "/tmp/gui_toolbar_XXXXXX.png";
    // The 4 is the length of ".png", which mkstemps has to leave alone after the six X characters.
    int fd = mkstemps(path, 4);
    ASSERT_GE(fd, 0);
    close(fd);
    ScriptFolder scene("/tmp");
    ASSERT_EQ(SAVE_PNG(path, &img, 0), 1);

    std::string text = Program_("int r[8];\n", (std::string("  r[0] = newToolbar(\"/tmp/gui_toolbar_none.png\",32,32,20,0);\n"
                                                            "  r[1] = newToolbar(\"") +
                                                path +
                                                "\",32,32,20,0);\n"
                                                "  setTool(5,0);\n  setTool(6,0);\n  setTool(7,1);\n"
                                                "  r[2] = enableTool(99,0);\n  r[3] = isToolEnabled(99);\n"
                                                "  toggleTool(7,1);\n  r[4] = isToolChecked(7);\n"
                                                "  enableTool(6,0);\n  r[5] = isToolEnabled(6);\n"
                                                "  r[6] = isToolEnabled(5);\n")
                                                   .c_str());
    // A strip that cannot be read still makes the toolbar (of size 0).
    {
        // Run before the main script, because the toolbar is a single global object and the valid
        // strip would replace what is checked here. The texture is claimed and the icon sizes are
        // stored even though there is no picture.
        Script missing(Program_("int r;\n", "  r = newToolbar(\"/tmp/gui_toolbar_none.png\",32,32,20,0);\n").c_str());
        missing.Loop();
        EXPECT_EQ(missing.I("r"), 0);
        EXPECT_EQ(toolbar.texture, TOOLBAR_TEXTURE);
        EXPECT_TRUE(Render.IsActiveTexture(TOOLBAR_TEXTURE));
        EXPECT_EQ(toolbar.imageW, 0);
        EXPECT_EQ(toolbar.iconW, 32);
        EXPECT_EQ(toolbar.drawW, 20);
    }
    Script s(text.c_str());
    s.Loop();
    unlink(path);
    const int32_t *r = s.Global("r")->int_storage;
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(toolbar.texture, TOOLBAR_TEXTURE);
    EXPECT_EQ(toolbar.imageW, 256);
    EXPECT_EQ(toolbar.imageH, 32);
    ASSERT_EQ(toolbar.count, 3);
    // The third icon covers pixels 64 to 96 of the strip. Tool 7, set with 1, has its edges moved
    // in by 0.2 pixels and by 0.02 in height, while tool 6, set with 0, uses the exact edges 32 /
    // 256 and 1. Its x is 2 * 20, two drawn widths.
    const bwTool &t = toolbar.tools[2];
    EXPECT_FLOAT_EQ(t.u1, 64.2f / 256);
    EXPECT_FLOAT_EQ(t.u2, 95.8f / 256);
    EXPECT_FLOAT_EQ(t.v1, 0.02f);
    EXPECT_FLOAT_EQ(t.v2, 0.98f);
    EXPECT_EQ(t.x, 40);
    EXPECT_FLOAT_EQ(toolbar.tools[1].u1, 32.0f / 256);
    EXPECT_FLOAT_EQ(toolbar.tools[1].v2, 1);
    EXPECT_EQ(r[2], 0);  // no tool has id 99: nothing changes
    // An unknown tool reads as disabled, with 0 and not -1.
    EXPECT_EQ(r[3], 0);
    EXPECT_EQ(r[4], 1);
    EXPECT_EQ(r[5], 0);
    EXPECT_EQ(r[6], 1);
    // Each setTool has also registered an event with the tool's id, under an index shared by the
    // whole toolbar.
    ASSERT_EQ(neventstoolbar, 3);
    EXPECT_EQ(eventstoolbar[2].index, TOOLBAR_EVENT_INDEX);
    EXPECT_EQ(eventstoolbar[2].id, 7);

    // Grey (192, 192, 192) is transparent in the strip and its grey copy.
    unsigned char two[8] = {192, 192, 192, 9, 192, 192, 191, 9};
    // Both alphas go in as 9, so both results must have been written: 0 for the exact grey and 255
    // for the pixel whose blue is one less. The strip is changed in place, and the grey copy is a
    // new buffer that the caller frees.
    unsigned char *grey = GrayToAlpha(two, 2, 1);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(two[3], 0);
    EXPECT_EQ(two[7], 255);
    EXPECT_EQ(grey[3], 0);
    EXPECT_EQ(grey[7], 255);
    EXPECT_EQ(grey[4], 128);
    free(grey);

    // The tool count is never reset; it stops at the table's end.
    Script f(Program_("int r;\n", "  freeToolbar();\n  while (r == 0)\n  {\n    r = setTool(1,0);\n  }\n").c_str());
    // The loop relies on r starting at 0 and runs until setTool answers -1. freeToolbar gives up
    // the texture but not the three tools, so the count goes on from 3.
    f.Loop();
    EXPECT_EQ(toolbar.texture, -1);
    EXPECT_EQ(toolbar.count, TOOLBAR_MAX_TOOLS);
    EXPECT_EQ(f.I("r"), -1);
}

// A box takes its size from the measured text, so screen width and desktop scale are set to round
// numbers first. The second half closes the boxes through the event of their "Ok" button.
TEST_F(DialogBuiltins, MessageBoxesAreSizedByTheirTextAndOkClosesTheLatest) {
    const int keepX = RENDERX;
    const float keepScale = DesktopScale;
    RENDERX = 1000;
    DesktopScale = 1;
    // The sizes below rest on the block font being 10 pixels per character, so 50 characters
    // measure 500 and 120 measure 1200.
    ASSERT_FLOAT_EQ(GI.textFont.LenString(std::string(50, 'A').c_str()), 500);
    // The function unused is not called. Naming MessageBoxHandlingEvents in it makes that built-in
    // one of those the script uses, and so available as the handler of "Ok".
    std::string text =
        Program_("int a;\nint b;\nint on;\n",
                 (std::string("  a = newMessageBox(\"T\",\"") + std::string(50, 'A') + "\");\n  b = newMessageBox(\"U\",\"" +
                  std::string(120, 'A') + "\");\n  on = MessageBoxActive();\n")
                     .c_str(),
                 "int unused()\n{\n  MessageBoxHandlingEvents();\n  return 0;\n}\n");
    Script s(text.c_str());
    s.Loop();
    // Put back before the first assertion, since a failed ASSERT returns at once and would leave
    // the changed values to the tests that follow.
    RENDERX = keepX;
    DesktopScale = keepScale;
    const int a = s.I("a"), b = s.I("b");
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    bwDialog *da = windowing_dialogs[a], *db = windowing_dialogs[b];
    // Nine tenths of the text's width, 500 * 0.9; the second box gets 1200 * 0.9 = 1080. The
    // height is 80 plus 14 for the short text and plus 28 for the long one.
    EXPECT_EQ(da->homeW, 450);
    EXPECT_EQ(da->homeH, 14 + 80);
    // The creation size stays unscaled while the box itself is 1.2 times as wide: 540, which puts
    // x at (1000 - 540) / 2 = 230.
    EXPECT_EQ(da->w, (int)(450 * 1.2f));
    EXPECT_EQ(db->homeW, 1080);
    EXPECT_EQ(db->homeH, 28 + 80);
    EXPECT_EQ(da->x, (1000 - da->w) / 2);
    ASSERT_EQ(da->items->childCount, 2);
    // The text is 40 narrower than the box, 450 - 40, and "Ok" starts 40 above its lower edge, 94
    // - 40 = 54.
    EXPECT_EQ(da->items->children[0]->w0, 410);
    EXPECT_EQ(da->items->children[1]->id, MESSAGE_BOX_OK_ID);
    EXPECT_EQ(da->items->children[1]->y0, 54);
    EXPECT_STREQ(da->items->children[1]->label, "Ok");
    EXPECT_EQ(s.I("on"), 1);
    ASSERT_EQ(nevents, 2);
    // There is one number for the open message box, and the newer box has replaced the older one
    // in it.
    EXPECT_EQ(DLG_MESSAGEBOX, b);

    // Outside the "Ok" event nothing closes; "Ok" of the first box closes
    // the most recent one.
    EVENT_ID = 1;
    Variable none[1];
    // The handler looks at EVENT_ID and does nothing for an id other than that of "Ok", so both
    // boxes are still there for the next call.
    EXPECT_EQ(script_newmessagebox_handling(none), 0);
    ProcessMessageFromDialog(a, MESSAGE_BOX_OK_ID);
    EXPECT_EQ(windowing_dialogs[b], nullptr);
    EXPECT_NE(windowing_dialogs[a], nullptr);
    EXPECT_EQ(DLG_MESSAGEBOX, -1);
    // The event of the closed box went with it, and that of the first box is left.
    ASSERT_EQ(nevents, 1);
    EXPECT_EQ(events[0].index, a);
    // Box a is still on the screen, but the status depends on DLG_MESSAGEBOX, which is -1 again.
    EXPECT_EQ(script_messagebox_status(none), 0);
}


// ---------------------------------------------------------------------------
// Setters and getters, one script row per group, each row checking what its
// calls changed.

namespace {

// A temporary folder holding one 2 x 1 picture and an empty folder "none",
// removed again.
struct PictureFolder {
    std::string root;
    PictureFolder() {
        char tmpl[] = "/tmp/dlgrowsXXXXXX";
        root = mkdtemp(tmpl) ? tmpl : "/tmp";
        // The two reds, 10 and 40, tell the pixels apart after resampling.
        unsigned char px[8] = {10, 20, 30, 255, 40, 50, 60, 255};
        IMAGE_DATAS img = {px, 2, 1, 1, 0};
        SAVE_PNG((root + "/pic.png").c_str(), &img, 0);
        mkdir((root + "/none").c_str(), 0700);
    }
    ~PictureFolder() {
        // The contents go first, because rmdir removes empty folders only.
        remove((root + "/pic.png").c_str());
        rmdir((root + "/none").c_str());
        rmdir(root.c_str());
    }
};

}  // namespace

// Each row runs in a new dialog 0 at (10, 20), 200 x 100. Its script leaves numbers in n, and the
// row's check then looks at the dialog from C++. What needs the script's own variables is checked
// at the end of the loop.
TEST_F(DialogBuiltins, SettersAndGettersTable) {
    PictureFolder pics;
    ScriptFolder scene(pics.root);
    snprintf(current_path_textures, sizeof(current_path_textures), "%s", pics.root.c_str());
    snprintf(str_directory_wox, sizeof(str_directory_wox), "%s", pics.root.c_str());
    // The path has no extension; setBitmapFile still finds pic.png.
    const std::string picture = "  strset(t,\"" + pics.root + "/pic\");\n";
    struct Row {
        std::string loop;
        std::vector<int> n;  // the values the row leaves in n[0..]
        // A plain function pointer, so the lambdas cannot capture anything: they see the dialog
        // and globals, but neither the Script nor pics.
        void (*check)(bwDialog *d);
    } rows[] = {
        // The dialog's rectangle moves; its creation rectangle stays.
        {"  setDialogXY(d,30,40);\n  setDialogWH(d,300,150);\n"
         "  n[0] = getDialogX(d);\n  n[1] = getDialogY(d);\n  n[2] = getDialogW(d);\n  n[3] = getDialogH(d);\n",
         {30, 40, 300, 150},
         [](bwDialog *d) {
             EXPECT_EQ(d->homeX, 10);
             EXPECT_EQ(d->homeW, 200);
         }},
        // An item's rectangle moves, its creation rectangle stays; a label
        // marks the item changed.
        {"  i = newButton(d,5,\"b\",1,2,10,10);\n  setItemXY(d,i,7,8);\n  setItemWH(d,i,20,30);\n"
         "  n[0] = getItemX(d,i);\n  n[1] = getItemY(d,i);\n  n[2] = getItemW(d,i);\n  n[3] = getItemH(d,i);\n"
         "  setLabel(d,i,\"new\");\n",
         {7, 8, 20, 30},
         [](bwDialog *d) {
             DialogItem *it = d->items->children[0];
             EXPECT_EQ(it->x0, 1);
             EXPECT_EQ(it->w0, 10);
             EXPECT_STREQ(it->label, "new");
             EXPECT_TRUE(it->changed);
         }},
        // A static box: its caption, no id, its rectangle.
        {"  i = newStaticBox(d,\"frame\",3,4,60,30);\n  n[0] = i;\n  n[1] = getItemX(d,i);\n"
         "  n[2] = getItemY(d,i);\n  n[3] = getItemW(d,i);\n  n[4] = getItemH(d,i);\n",
         {0, 3, 4, 60, 30},
         [](bwDialog *d) {
             DialogItem *it = d->items->children[0];
             EXPECT_EQ(it->kind, ITEM_STATIC_BOX);
             EXPECT_EQ(it->id, -1);
             EXPECT_STREQ(it->label, "frame");
         }},
        // Text controls: set drops CR and puts the caret at the end, add
        // appends, reset empties.
        {"  i = newTextCtrl(d,7,\"ab\",1,0,0,50,10);\n  strset(t,\"x\");\n  stradd(t,13);\n  stradd(t,10);\n"
         "  stradd(t,121);\n  setTextCtrlString(d,i,t);\n  getTextCtrlString(d,i,s);\n  n[0] = 1;\n"
         "  addTextCtrlString(d,i,\"zz\");\n  getTextCtrlString(d,i,t);\n",
         {1},
         [](bwDialog *d) {
             auto *t = dynamic_cast<bwTextCtrl *>(d->items->children[0]);
             ASSERT_NE(t, nullptr);
             EXPECT_STREQ(t->text, "x\nyzz");
             EXPECT_EQ(t->caret, 5);
             // Setting and adding text have marked the control already; cleared, the flag shows
             // whether the reset marks it by itself.
             t->changed = false;
             Variable p[2];
             p[0].int_value = 0, p[1].int_value = 0;
             EXPECT_EQ(script_resettextctrl(p), 0);
             EXPECT_STREQ(t->text, "");
             EXPECT_EQ(t->caret, 0);
             EXPECT_TRUE(t->changed);
         }},
        // A slider takes any value, beyond its bounds too; a gauge keeps its
        // range; a list box starts unselected.
        {"  i = newSlider(d,3,5,0,10,0,0,50,10);\n  setSliderValue(d,i,42);\n  n[0] = getSliderValue(d,i);\n"
         "  i = newGauge(d,4,100,0,0,50,10);\n  setGaugeValue(d,i,30);\n  n[1] = getGaugeValue(d,i);\n"
         "  n[2] = getGaugeRange(d,i);\n  i = newListBox(d,9,0,0,0,50,50);\n  n[3] = getListItemSelected(d,i);\n"
         "  setListItemSelected(d,i,2);\n  n[4] = getListItemSelected(d,i);\n",
         {42, 30, 100, -1, 2},
         nullptr},
        // The mouse relative to a bitmap: minus the item's and the dialog's
        // corners, and as a fraction of the item's size.
        {"  i = newBitmap(d,5,6,50,40);\n  n[0] = getBitmapRelativeX(d,i);\n  n[1] = getBitmapRelativeY(d,i);\n"
         "  f = getBitmapRelativeFloatX(d,i) + getBitmapRelativeFloatY(d,i);\n",
         {25, 10},
         nullptr},
        // A picture file resampled into the bitmap.
        {"  i = newBitmap(d,0,0,4,1);\n" + picture + "  n[0] = setBitmapFile(d,i,t);\n",
         {0},
         [](bwDialog *d) {
             auto *bm = dynamic_cast<bwBitmapButton *>(d->items->children[0]);
             ASSERT_NE(bm, nullptr);
             EXPECT_TRUE(bm->imageChanged);
             const unsigned char want[4] = {10, 10, 40, 40};  // each source pixel twice
             for (int x = 0; x < 4; x++) EXPECT_EQ(bm->image->pixels[x * 4], want[x]) << x;
         }},
        // A file that cannot be read changes nothing and reports nothing.
        {"  i = newBitmap(d,0,0,4,1);\n  strset(t,\"" + pics.root + "/no_such_picture.png\");\n"
         "  n[0] = setBitmapFile(d,i,t) + 5;\n",
         {5},
         [](bwDialog *d) {
             auto *bm = dynamic_cast<bwBitmapButton *>(d->items->children[0]);
             ASSERT_NE(bm, nullptr);
             // The script adds 5 to the answer, so the expected 5 proves that the call returned 0;
             // a bare 0 would look the same as an n[0] that was never written.
             EXPECT_FALSE(bm->imageChanged);
         }},
        // File controls: each directory setter lists its folder; the getters
        // copy the folder and the current path.
        {"  i = newFileCtrl(d,8,0,0,0,300,200);\n  setWildCard(d,i,\"Pictures|*.png\");\n"
         "  setDirectory(d,i,\"" + pics.root + "/none\");\n  n[0] = getFileCtrlNumber(d,i);\n"
         "  setDirectoryModels(d,i);\n  setDirectoryTextures(d,i);\n"
         "  setDirectoryWOX(d,i);\n  getDirectory(d,i,s);\n  getFilename(d,i,t);\n",
         {0},
         [](bwDialog *d) {
             auto *f = dynamic_cast<bwFileCtrl *>(d->items->children[0]);
             ASSERT_NE(f, nullptr);
             // The list is that of the last setter, replacing the earlier ones. The empty folder
             // "none" beside the picture is not counted as a file.
             EXPECT_EQ(f->files.count, 1);  // pic.png
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.loop);
        // For the bitmap row: the dialog is at (10, 20) and the item at (5, 6) in it, so the mouse
        // is at 40 - 10 - 5 = 25 and 36 - 20 - 6 = 10 within the bitmap.
        xMouse = 40, yMouse = 36;
        Script s(Program_("int d;\nint i;\nint n[8];\nfloat f;\nchar s[1024];\nchar t[1024];\n",
                          ("  d = newDialog(\"T\",10,20,200,100);\n" + row.loop).c_str())
                     .c_str());
        s.Loop();
        for (size_t k = 0; k < row.n.size(); k++) EXPECT_EQ(s.Global("n")->int_storage[k], row.n[k]) << k;
        ASSERT_NE(windowing_dialogs[0], nullptr);
        if (row.check) row.check(windowing_dialogs[0]);
        // These rows are recognised by a call in their text, so renaming the call in the row
        // without doing it here would silently skip the check.
        if (row.loop.find("getBitmapRelativeFloatX") != std::string::npos) {
            // 25 of 50 pixels across and 10 of 40 down: 0.5 + 0.25 = 0.75.
            EXPECT_FLOAT_EQ(s.Global("f")->float_value, 25.0f / 50 + 10.0f / 40);
        }
        if (row.loop.find("addTextCtrlString") != std::string::npos) {
            EXPECT_STREQ(s.Global("s")->string_value, "x\ny");
            EXPECT_STREQ(s.Global("t")->string_value, "x\nyzz");
        }
        if (row.loop.find("setDirectoryWOX") != std::string::npos) {
            EXPECT_STREQ(s.Global("s")->string_value, pics.root.c_str());
            EXPECT_STREQ(s.Global("t")->string_value, pics.root.c_str());
        }
        Variable none[1];
        // Empties slot 0 again, so the next row's dialog gets the number 0 that the checks use.
        script_freealldialog(none);
    }
    CodegenInstall(true);
    // Both paths are globals and name a folder that is about to be removed.
    current_path_textures[0] = str_directory_wox[0] = 0;
}

// Every folder a file control is set to, named by the script or taken from
// the scene's state, is listed only inside the scene's folder; one outside
// gives -1, lists nothing and says why.
TEST_F(DialogBuiltins, FileControlsListOnlyFoldersInsideTheScene) {
    PictureFolder pics;
    // Declared after pics and so destroyed before it: the scene's folder is given up while the
    // folder still exists.
    ScriptFolder scene(pics.root);
    // The last two setters take their folder from global paths and not from an argument, so each
    // row also says what those paths hold. The strings of the accepted rows point into pics.root,
    // which lives to the end of the test.
    struct Row {
        const char *call;
        const char *textures, *wox;  // the scene's folders for the two setters
        int result, files;
    } rows[] = {
        {"setDirectory(d,i,\"/usr/share\")", "", "", -1, 0},
        {"setDirectoryTextures(d,i)", "/usr/share", "", -1, 0},
        {"setDirectoryWOX(d,i)", "", "/usr/share", -1, 0},
        {"setDirectoryTextures(d,i)", pics.root.c_str(), "", 0, 1},
        {"setDirectoryWOX(d,i)", "", pics.root.c_str(), 0, 1},
    };
    for (bool generated : {true, false})
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.call) + (generated ? " (generated)" : " (interpreted)"));
        // Each row is run with the generated built-ins installed and without them, so the folder
        // rule is checked on both ways a script can reach a setter.
        CodegenInstall(generated);
        snprintf(current_path_textures, sizeof(current_path_textures), "%s", row.textures);
        snprintf(str_directory_wox, sizeof(str_directory_wox), "%s", row.wox);
        Script s(Program_("int d;\nint i;\nint r;\n", (std::string("  d = newDialog(\"T\",10,20,200,100);\n"
                                                                  "  i = newFileCtrl(d,8,0,0,0,300,200);\n"
                                                                  "  setWildCard(d,i,\"Pictures|*.png\");\n  r = ") +
                                                      row.call + ";\n")
                                                         .c_str())
                     .c_str());
        s.program->loop->intExecute(nullptr, nullptr);
        int refusals = 0;
        // Counts the messages that give the reason. They are cleared after each row, or the next
        // one would count this row's refusal again.
        for (int k = 0; k < DebugCount(); k++) refusals += strstr(DebugText(k), "outside the scene's folder") != nullptr;
        CleanDebug();
        EXPECT_EQ(s.I("r"), row.result);
        EXPECT_EQ(refusals, row.result < 0 ? 1 : 0);
        ASSERT_NE(windowing_dialogs[0], nullptr);
        auto *f = dynamic_cast<bwFileCtrl *>(windowing_dialogs[0]->items->children[0]);
        ASSERT_NE(f, nullptr);
        // An accepted folder lists the one picture; a refused one leaves the control's list empty.
        EXPECT_EQ(f->files.count, row.files);
        Variable none[1];
        script_freealldialog(none);
    }
    current_path_textures[0] = str_directory_wox[0] = 0;
}

// The windowing's event tables, texture and state queries, menus and the
// toolbar function, one script row each.
TEST_F(DialogBuiltins, WindowingAndMenuCallsTable) {
    struct Row {
        const char *loop;
        std::vector<int> n;
        // Called once the script has been read but before its LOOP runs, for state that a script
        // cannot set, such as a mouse button.
        void (*before)();
        void (*check)();
    } rows[] = {
        // Each reset empties its own event table only.
        {"  setEvent(0,1,\"onA\");\n  setEvent(0,2,\"onA\");\n  setEventMenu(0,1,\"onA\");\n"
         "  setEventMenuContextual(0,1,\"onA\");\n  setTool(5,0);\n  resetEvents();\n",
         {},
         nullptr,
         [] {
             EXPECT_EQ(nevents, 0);
             // The other tables keep the one event each was given; the toolbar's came from
             // setTool, not from a call of its own.
             EXPECT_EQ(neventsmenus, 1);
             EXPECT_EQ(neventsmenusctxt, 1);
             EXPECT_EQ(neventstoolbar, 1);
         }},
        {"  setEventMenu(0,1,\"onA\");\n  setEventMenuContextual(0,1,\"onA\");\n  setTool(5,0);\n"
         "  resetEventsMenus();\n  n[0] = 1;\n  resetEventsToolbar();\n  n[1] = 2;\n  resetEventsMenusContextuals();\n",
         {1, 2},
         nullptr,
         [] {
             EXPECT_EQ(neventsmenus, 0);
             EXPECT_EQ(neventsmenusctxt, 0);
             EXPECT_EQ(neventstoolbar, 0);
         }},
        // The interface texture: a negative number takes the default.
        {"  textureWindowing(-5);\n  n[0] = 0;\n", {0}, nullptr, [] { EXPECT_EQ(GI.interfaceTexture, 998); }},
        {"  textureWindowing(12);\n  n[0] = 0;\n", {0}, nullptr, [] { EXPECT_EQ(GI.interfaceTexture, 12); }},
        // A dialog drawn, the right button down.
        {"  n[0] = isADialogDrawn();\n  newDialog(\"T\",0,0,10,10);\n  n[1] = isADialogDrawn();\n"
         "  n[2] = isActivatedContextMenu();\n",
         {0, 1, 1},
         [] { Bouton[1] = 1; },
         nullptr},
        // A menu bar gets an enabled entry; hiding closes a menu and its
        // sub-menus and answers the slot.
        {"  b = newMenuBar();\n  menuBarAppend(b,7,\"File\");\n  m = newMenu();\n  sub = newMenu();\n"
         "  menuAppendSubMenu(m,sub,\"s\");\n  n[0] = b;\n  n[1] = m;\n",
         {0, 0},
         nullptr,
         [] {
             bwMenu *bar = windowing_menubars[0];
             ASSERT_NE(bar, nullptr);
             ASSERT_EQ(bar->count, 1);
             EXPECT_EQ(bar->items[0].id, 7);
             EXPECT_STREQ(bar->items[0].text, "File");
             EXPECT_TRUE(bar->items[0].enabled);
             bwMenu *m = windowing_menus[0];
             // Opened by hand, so that hiding has something to close at both levels and a scroll
             // position to set back.
             m->open = m->items[0].submenu->open = true;
             m->scroll = 3;
             Variable p[1];
             p[0].int_value = 0;
             EXPECT_EQ(script_hidemenu(p), 0);
             EXPECT_FALSE(m->open);
             EXPECT_FALSE(m->items[0].submenu->open);
             EXPECT_EQ(m->scroll, 0);
             // The bar's entries get their layout again.
             EXPECT_EQ(script_refreshwindowing(p), 0);
         }},
        // Freeing a menu bar empties its slot; freeing all menus every slot.
        {"  b = newMenuBar();\n  c = newMenuBar();\n  freeMenuBar(b);\n  m = newMenu();\n  sub = newMenu();\n"
         "  freeAllMenus();\n  n[0] = newMenu();\n",
         {0},
         nullptr,
         [] {
             // The two bars were in slots 0 and 1 and only the first was freed. The menu in slot 0
             // is the one made after freeAllMenus, as n[0] = 0 shows.
             EXPECT_EQ(windowing_menubars[0], nullptr);
             EXPECT_NE(windowing_menubars[1], nullptr);
             EXPECT_NE(windowing_menus[0], nullptr);
             EXPECT_EQ(windowing_menus[1], nullptr);
         }},
        // The toolbar's function by name; an unknown name keeps it.
        {"  functionToolbar(\"onA\");\n  functionToolbar(\"none\");\n", {}, nullptr,
         [] {
             ASSERT_NE(toolbarfn, nullptr);
             EXPECT_STREQ(toolbarfn->name, "onA");
         }},        // A built-in the script uses is a handler like its own functions:
        // a message box registered again after resetEvents closes on "Ok".
        {"  b = newMessageBox(\"T\",\"hi\");\n  resetEvents();\n"
         "  setEvent(b,6666667,\"MessageBoxHandlingEvents\");\n  setEvent(b,78,\"noSuchName\");\n",
         {},
         nullptr,
         [] {
             // Of the two setEvent calls only one counts: a name that is neither a function of the
             // script nor a built-in it uses registers nothing.
             ASSERT_EQ(nevents, 1);
             ProcessMessageFromDialog(0, MESSAGE_BOX_OK_ID);
             EXPECT_EQ(DLG_MESSAGEBOX, -1);
             EXPECT_EQ(windowing_dialogs[0], nullptr);
         }},
        {"  b = newDialog(\"T\",0,0,10,10);\n  c = newDialog(\"U\",0,0,10,10);\n  setEvent(b,77,\"freeAllDialog\");\n",
         {},
         nullptr,
         [] {
             ASSERT_EQ(nevents, 1);
             // The handler frees the very dialog whose event is being handled, together with the
             // other one, so the dispatch has to stand its dialog going away.
             ProcessMessageFromDialog(0, 77);
             EXPECT_EQ(windowing_dialogs[0], nullptr);
             EXPECT_EQ(windowing_dialogs[1], nullptr);
         }},
        {"  b = newMenuBar();\n  menuBarAppend(b,3,\"File\");\n  m = newMenu();\n  setEvent(0,1,\"onA\");\n"
         "  setEventMenu(b,3,\"freeAllMenus\");\n  setEventMenuContextual(m,5,\"resetEvents\");\n",
         {},
         nullptr,
         [] {
             ASSERT_EQ(neventsmenus, 1);
             ASSERT_EQ(neventsmenusctxt, 1);
             // The contextual handler is resetEvents, so the one dialog event that the script
             // registered is gone afterwards. The two menu tables are not touched, which is why
             // the second Dispatch still finds its handler.
             Dispatch(eventsmenusctxt, &neventsmenusctxt, false, 0, 5);
             EXPECT_EQ(nevents, 0);
             Dispatch(eventsmenus, &neventsmenus, false, 0, 3);
             EXPECT_NE(windowing_menubars[0], nullptr);  // menu bars are freed apart
             EXPECT_EQ(windowing_menus[0], nullptr);
         }},
        {"  b = newDialog(\"T\",0,0,10,10);\n  functionToolbar(\"onA\");\n  functionToolbar(\"freeAllDialog\");\n"
         "  functionToolbar(\"none\");\n",
         {},
         nullptr,
         [] {
             ASSERT_NE(toolbarfn, nullptr);
             // The second name replaced "onA", and the unknown third one changed nothing.
             EXPECT_STREQ(toolbarfn->name, "freeAllDialog");
             toolbarfn->intExecute(nullptr, nullptr);
             EXPECT_EQ(windowing_dialogs[0], nullptr);
         }},
    };
    for (bool generated : {true, false})
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.loop) + (generated ? " (generated)" : " (interpreted)"));
        CodegenInstall(generated);
        toolbarfn = nullptr;
        // A value that no row expects, so 998 or 12 can only come from the row's own
        // textureWindowing call.
        GI.interfaceTexture = GI_TEX_WHITE;
        // uses() is not called; it names the built-ins that rows register as handlers, which makes
        // them available. onA is the script's own handler and does nothing.
        Script s(Program_("int b;\nint c;\nint m;\nint sub;\nint n[4];\n", row.loop,
                           "void onA()\n{\n}\n"
                           "int uses()\n{\n  MessageBoxHandlingEvents();\n  freeAllDialog();\n  freeAllMenus();\n"
                           "  resetEvents();\n  return 0;\n}\n")
                     .c_str());
        // Has to come before the loop, since the script reads the button state while it runs.
        if (row.before) row.before();
        s.Loop();
        for (size_t k = 0; k < row.n.size(); k++) EXPECT_EQ(s.Global("n")->int_storage[k], row.n[k]) << k;
        if (row.check) row.check();
        // Frees the dialogs, menus and events of the row and starts again with empty tables;
        // ClearInput also lets go of the button that a row may have pressed.
        FREE_WINDOWING();
        INIT_WINDOWING();
        ClearInput();
    }
    CodegenInstall(true);
    // It may still point at a function of the last row's script, whose Script object is already
    // out of scope.
    toolbarfn = nullptr;
    GI.interfaceTexture = GI_TEX_WHITE;
}

// initWindowing makes the interface's fonts from a TrueType face and its
// icons; killWindowing gives their textures back. The suite's block font is
// loaded again afterwards.
TEST_F(DialogBuiltins, InitAndKillWindowingFromAScript) {
    Script s(Program_("", "  initWindowing(-1,1.0,\"DejaVuSans.ttf\");\n").c_str());
    s.Loop();
    EXPECT_EQ(GI.interfaceTexture, 998);
    // Copied now, because the texture numbers are needed after the fonts have been rebuilt and
    // killed.
    const FonteGlyph text = GI.textFont.Glyph('A'), large = GI.largeFont.Glyph('A');
    EXPECT_GT(text.width, 0);
    EXPECT_GT(large.width, text.width);  // 64 pixels per em against 15
    EXPECT_EQ(Render.IsActiveTexture(text.texture), 1);
    EXPECT_EQ(Render.IsActiveTexture(large.texture), 1);

    // The three glyph operations of the large font, each in its colour
    // within its own quad: '<' and '^' in red, the turned '<' in magenta.
    Render.ClearVideoAndZBuffer(0, 0, 0);
    Render.SetParams(RS_BLEND, BLEND_ON);
    GI.AffBack(100, 100, 1);
    GI.AffDel(300, 100, 1);
    GI.AffUpDown(500, 100, 1, 0);
    Render.Flush();
    struct GlyphRow {
        int x0, x1;
        bool blue;
        const char *what;
    };
    const float fh = (float)GI.largeFont.imageHeight;
    // Columns around the three drawing positions 100, 300 and 500, far enough apart that a glyph
    // straying out of its own range is not counted for its neighbour.
    const GlyphRow glyphs[] = {{40, 160, false, "AffBack"}, {240, 360, false, "AffDel"}, {420, 580, true, "AffUpDown"}};
    std::vector<unsigned char> px((size_t)WIN_W * WIN_H * 4);
    // The drawing has to be finished before the pixels are read back.
    glFinish();
    glReadPixels(0, 0, WIN_W, WIN_H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    for (const GlyphRow &g : glyphs) {
        int coloured = 0, other = 0;
        for (int y = 90; y < 100 + (int)fh + 10; y++)
            for (int x = g.x0; x < g.x1; x++) {
                // OpenGL returns the bottom row first, so row y counted from the top is at WIN_H -
                // 1 - y.
                const unsigned char *p = &px[((size_t)(WIN_H - 1 - y) * WIN_W + x) * 4];
                // Strong red with hardly any green, and strong blue just where magenta is
                // expected. Pixels with more green count as wrong; dark ones, such as the
                // background and faint edges, count for neither.
                if (p[0] > 100 && p[1] < 40 && (p[2] > 100) == g.blue) coloured++;
                else if (p[1] > 40) other++;
            }
        EXPECT_GT(coloured, 20) << g.what;
        EXPECT_EQ(other, 0) << g.what;
    }

    // A dialog in a slot is seen; a reload rebuilds the fonts and marks it.
    EXPECT_FALSE(isThereDialog());
    // Slot 5 with the slots before it empty, so the search may not stop at the first free one.
    windowing_dialogs[5] = NewDialog(0, 0, 10, 10);
    EXPECT_TRUE(isThereDialog());
    // Cleared first, so that a true below can only come from the reload.
    GI.reloaded = false;
    RELOAD_WINDOWING();
    EXPECT_TRUE(GI.reloaded);
    EXPECT_GT(GI.largeFont.Glyph('A').width, GI.textFont.Glyph('A').width);
    EXPECT_EQ(Render.IsActiveTexture(GI.textFont.Glyph('A').texture), 1);
    Script k(Program_("", "  killWindowing();\n").c_str());
    k.Loop();
    // These are the numbers from before the reload; after the kill neither may still be in use.
    EXPECT_EQ(Render.IsActiveTexture(text.texture), 0);
    EXPECT_EQ(Render.IsActiveTexture(large.texture), 0);
    BlockFont();
}

}  // namespace
