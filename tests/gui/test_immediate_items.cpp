// The immediate interface items through "interface" called by scripts,
// drawn on a real OpenGL context with the mouse and keys fed through the
// input globals: the "SET" texts, the slider, a button's one-frame state,
// list scrolling and "SELECTED", Return past the last row, typing into a
// line, "FILLTEXT" with a long line, "FREE", and checked handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "gui/fonte.h"
#include "gui/immediate_items.h"
#include "builtins/builtins_hosts.h"
#include "script/codegen_compile.h"
#include "windowing_fixture.h"

using namespace gui_test;

namespace {

struct Immediate : GuiFixture {
    static void SetUpTestSuite() {
        GuiFixture::SetUpTestSuite();
        static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        int w;
        for (Fonte *f : {&font, &fontz}) {
            char *img = MakeStrip(EvenRuns((int)strlen(chars), 10), 14, &w, 1, 255);
            f->SetAPI(&Render);
            f->Free();
            ASSERT_EQ(f->MemLoad(img, w, 14, (char *)chars, f == &font ? 1540 : 1580), 1);
            f->SetEspacement(0);
            f->SetEspace(10);
        }
    }
    static void TearDownTestSuite() {
        font.Free();
        fontz.Free();
        GuiFixture::TearDownTestSuite();
    }
    // Items outlive scripts: every test starts from new ones.
    void SetUp() override {
        GuiFixture::SetUp();
        for (int n = 0; n < IMMEDIATE_ITEMS; n++) {
            moulinette(n, 0, IMM_FREE, "", nullptr, 0);
            items[n] = InterfaceItem();
        }
    }
    void TearDown() override {
        for (int n = 0; n < IMMEDIATE_ITEMS; n++) moulinette(n, 0, IMM_FREE, "", nullptr, 0);
        GuiFixture::TearDown();
    }
    // Runs the statements in a script's LOOP; "r" and "s" are its globals.
    struct Run {
        Script script;
        explicit Run(const std::string &body)
            : script(("{\nint r;\nint v[16];\nchar s[1100];\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n" + body +
                      "}\nvoid CLOSE()\n{\n}\n}\n")
                         .c_str()) {
            script.Loop();
        }
        int r() { return script.I("r"); }
        int v(int k) { return script.Global("v")->int_storage[k]; }
        std::string s() { return script.Global("s")->string_value; }
    };
    // A frame's DRAW (the scripts' own DRAW is in the first test).
    static void Draw() {
        Variable p[4];
        p[2].int_value = IMM_DRAW;
        EXPECT_EQ(script_interface(p), -1);
    }
    static void Fill(int n, int from, int to) {
        std::string body;
        for (int i = from; i <= to; i++)
            body += "  interface(" + std::to_string(n) + "," + std::to_string(i) + ",FILL,\"line" + std::to_string(i) + "\");\n";
        Run run(body);
    }
};

TEST_F(Immediate, SetTextsGivePositionSizeAndColour) {
    struct Case {
        const char *text;
        int x, y, w, h, r, g, b;
    } cases[] = {
        {"10:20", 10, 20, 128, 16, 180, 180, 180},
        {"10:20:200:30", 10, 20, 200, 30, 180, 180, 180},
        {"10:20:200:30:255:0:0", 10, 20, 200, 30, 255, 0, 0},
        {"10:20:30", 0, 0, 128, 16, 180, 180, 180},
        {"plain", 0, 0, 128, 16, 180, 180, 180},
    };
    std::string body;
    for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); k++)
        body += "  v[" + std::to_string(k) + "] = interface(" + std::to_string(3 + k) + ",CHECK,SET,\"" +
                cases[k].text + "\");\n";
    Run run(body);
    for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); k++) {
        const Case &c = cases[k];
        const InterfaceItem &it = items[3 + k];
        EXPECT_EQ(run.v((int)k), -1);
        EXPECT_EQ(it.kind, IMM_CHECK);
        EXPECT_STREQ(it.name, "Basic");
        EXPECT_EQ(it.x, c.x) << c.text;
        EXPECT_EQ(it.y, c.y) << c.text;
        EXPECT_EQ(it.w, c.w) << c.text;
        EXPECT_EQ(it.h, c.h) << c.text;
        EXPECT_EQ(it.red, c.r) << c.text;
        EXPECT_EQ(it.green, c.g) << c.text;
        EXPECT_EQ(it.blue, c.b) << c.text;
    }
    // A red item draws red.
    Run set("  interface(1,BUTTON,SET,\"10:20:200:30:255:0:0\");\n  interface(1,0,DRAW,\"\");\n");
    EXPECT_EQ(Red(20, 25), 255);
    EXPECT_EQ(Green(20, 25), 0);
}

TEST_F(Immediate, GettersSettersAndCheckedHandles) {
    struct Case {
        const char *body;
        int r;
    } cases[] = {
        {"interface(2,7,SETINT,\"\");\n  r = interface(2,0,GETINT,\"\");", 7},
        {"interface(2,1,SETCHECK,\"\");\n  r = interface(2,0,GETCHECK,\"\");", 1},
        {"interface(2,33,SETSLIDER,\"\");\n  r = interface(2,0,GETSLIDER,\"\");", 33},
        {"r = interface(512,7,SETINT,\"\");", -1},
        {"r = interface(-1,0,GETINT,\"\");", -1},
        {"r = interface(2,0,99,\"\");", -1},
        {"r = interface(2,4096,FILL,\"x\");", -1},
        {"r = interface(2,0,FILLTEXT,\"/nonexistent/file\");", 0},
        {"r = interface(2,5,FILLTEXT,\"/nonexistent/file\");", 5},
    };
    std::string body;
    for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); k++) {
        std::string b = cases[k].body;
        for (size_t at; (at = b.find("r = ")) != std::string::npos;) b.replace(at, 4, "v[" + std::to_string(k) + "] = ");
        body += "  " + b + "\n";
    }
    Run run(body);
    for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); k++) EXPECT_EQ(run.v((int)k), cases[k].r) << cases[k].body;
    // SETTEXT needs a line with text; GETTEXT copies it out.
    Run t("  interface(2,4,SETTEXT,\"none\");\n  interface(2,3,FILL,\"abc\");\n"
          "  interface(2,3,SETTEXT,\"def\");\n  interface(2,3,GETTEXT,s);\n");
    EXPECT_EQ(items[2].lines[4], nullptr);
    EXPECT_EQ(t.s(), "def");
    // The three-parameter form has no text: an empty one is used.
    Variable p[4];
    p[0].int_value = 2, p[1].int_value = 3, p[2].int_value = IMM_SETTEXT;
    EXPECT_EQ(script_interface(p), -1);
    EXPECT_STREQ(items[2].lines[3], "");
}

TEST_F(Immediate, SliderButtonAndCheckBoxFollowTheMouse) {
    Run set("  interface(0,SLIDER,SET,\"100:50:200:20\");\n  interface(1,BUTTON,SET,\"10:100:80:20\");\n"
            "  interface(2,CHECK,SET,\"10:200:0:20\");\n");
    Press(191, 55);
    Draw();
    EXPECT_EQ(items[0].percent, 50);  // trunc(90 / 180 x 100)
    EXPECT_EQ(Bouton[0], 0);          // the click is consumed
    Press(295, 55);                   // right of the knob's range
    Draw();
    EXPECT_EQ(items[0].percent, 50);

    Press(20, 110);
    Draw();
    EXPECT_EQ(Run("  r = interface(1,0,GETSTATE,\"\");\n").r(), 1);
    Release();
    Draw();
    EXPECT_EQ(Run("  r = interface(1,0,GETSTATE,\"\");\n").r(), 0);
    Press(20, 110);
    Draw();
    // FREE keeps the last state.
    EXPECT_EQ(Run("  interface(1,0,FREE,\"\");\n  r = interface(1,0,GETSTATE,\"\");\n").r(), 1);
    EXPECT_EQ(items[1].kind, -1);

    Press(15, 205);
    Draw();
    EXPECT_EQ(items[2].checkState, 1);
    Press(15, 205);
    Draw();
    EXPECT_EQ(items[2].checkState, 0);
}

TEST_F(Immediate, ListsScrollAndSelectRows) {
    Run set("  interface(0,LIST,SET,\"50:50:200:20\");\n  interface(0,5,LENGTH,\"\");\n");
    Fill(0, 0, 9);
    Press(10, 10);
    Release();
    Draw();
    EXPECT_EQ(items[0].firstLine, 0);
    // The track runs right of the rows: a press at its bottom.
    Press(50 + 200 + 5 + 5, 50 + 5 * 20);
    Draw();
    EXPECT_GT(items[0].firstLine, 0);
    EXPECT_LE(items[0].firstLine, 9);
    Press(50 + 200 + 5 + 5, 52);
    Draw();
    EXPECT_EQ(items[0].firstLine, 0);

    // Row 1 selected; scrolling changes the selected line, not the row.
    Press(100, 75);
    Draw();
    EXPECT_EQ(items[0].selectedRow, 1);
    EXPECT_EQ(Run("  r = interface(0,0,SELECTED,\"\");\n").r(), 1);
    Press(50 + 200 + 5 + 5, 50 + 2 + 45);  // part way down the track
    Draw();
    const int first = items[0].firstLine;
    EXPECT_GT(first, 0);
    EXPECT_EQ(Run("  r = interface(0,0,SELECTED,\"\");\n").r(), first + 1);
    EXPECT_EQ(Run("  r = interface(0,0,POSITION,\"\");\n").r(), first);

    // Five lines in five rows: no bar, the first line forced to 0.
    Run f("  interface(0,0,FREE,\"\");\n  interface(0,LIST,SET,\"50:50:200:20\");\n  interface(0,5,LENGTH,\"\");\n");
    Fill(0, 0, 4);
    items[0].firstLine = 3;
    Release();
    Render.ClearVideoAndZBuffer(0, 0, 0);
    Draw();
    EXPECT_EQ(items[0].firstLine, 0);
    EXPECT_EQ(Red(50 + 200 + 5 + 5, 60), 0);  // nothing drawn where the bar would be
    EXPECT_GT(Red(60, 60), 0);
}

TEST_F(Immediate, ReturnPastTheLastRowAndTypingIntoALine) {
    Run set("  interface(0,LIST,SET,\"50:50:200:20\");\n  interface(0,3,LENGTH,\"\");\n"
            "  interface(0,0,FILL,\"xyz\");\n  interface(0,0,EDIT,\"\");\n  interface(0,1,FILL,\"ab\");\n"
            "  interface(0,2,FILL,\"cd\");\n");
    struct Step {
        const char *what;
        int press;  // 1: a click right of row 0's text
        int key;    // TabKeys entry
        int typed;  // LastKeyDown, 0 for none
        int row, caret;
        const char *line0;
    } steps[] = {
        {"click right of the text", 1, 0, 0, 0, 3, "xyz"},
        {"left", 0, 258, 0, 0, 2, "xyz"},
        {"type a", 0, 0, 'a', 0, 3, "xyaz"},
        {"refused character", 0, 0, '~', 0, 3, "xyaz"},
        {"delete", 0, 296, 0, 0, 2, "xyz"},
        {"right twice", 0, 259, 0, 0, 3, "xyz"},
        {"down", 0, 257, 0, 1, 3, "xyz"},
        {"down stops at the last row", 0, 257, 0, 2, 3, "xyz"},
        {"return past the last row", 0, 13, 0, 3, 3, "xyz"},
        {"typing ignored", 0, 0, 'q', 3, 3, "xyz"},
        {"up", 0, 256, 0, 2, 3, "xyz"},
        // Delete works in the line of the row that handles the keys, the
        // first with a text, whichever row is selected.
        {"delete with row 2 selected", 0, 296, 0, 2, 2, "xy"},
    };
    for (const Step &s : steps) {
        ClearInput();
        if (s.press) Press(245, 55);
        if (s.key) TabKeys[s.key] = 1;
        if (s.typed) KeyDown = 1, LastKeyDown = s.typed;
        Draw();
        if (s.key == 259) {
            TabKeys[259] = 1;
            Draw();
        }
        EXPECT_EQ(items[0].selectedRow, s.row) << s.what;
        EXPECT_EQ(items[0].state, s.caret) << s.what;
        EXPECT_STREQ(items[0].lines[0], s.line0) << s.what;
        if (s.typed == '~' || s.typed == 'q') {
            EXPECT_EQ(KeyDown, s.typed == '~' ? 0 : 1) << s.what;
        }
    }
    EXPECT_STREQ(items[0].lines[2], "cd");
    // With no row selected, and with a caret beyond the line.
    items[0].selectedRow = -1;
    items[0].state = 900;
    ClearInput();
    TabKeys[296] = 1;
    Draw();
    EXPECT_STREQ(items[0].lines[0], "x");
    EXPECT_EQ(items[0].state, 1);
    // A caret beyond the edited line is brought back within it.
    items[0].selectedRow = 0;
    items[0].state = 900;
    ClearInput();
    KeyDown = 1, LastKeyDown = 'k';
    Draw();
    EXPECT_STREQ(items[0].lines[0], "xk");
}

// The same keys through a scene script's DRAW call, interpreted and as
// generated code: Delete works in the line of the row that handles the keys
// (the first with a text), whichever row is selected.
TEST_F(Immediate, DeleteFromAScriptsDrawEditsTheKeyRowsLine) {
    struct Step {
        const char *what;
        int press;  // 1: a click right of row 0's text
        int key;    // TabKeys entry
        int row;
        const char *line0, *line2;
    } steps[] = {
        {"click right of the text", 1, 0, 0, "xyz", "cd"},
        {"down", 0, 257, 1, "xyz", "cd"},
        {"down again", 0, 257, 2, "xyz", "cd"},
        {"delete with row 2 selected", 0, 296, 2, "xy", "cd"},
    };
    for (bool generated : {true, false}) {
        SCOPED_TRACE(generated ? "generated" : "interpreted");
        CodegenInstall(generated);
        for (int n = 0; n < IMMEDIATE_ITEMS; n++) {
            moulinette(n, 0, IMM_FREE, "", nullptr, 0);
            items[n] = InterfaceItem();
        }
        Run set("  interface(0,LIST,SET,\"50:50:200:20\");\n  interface(0,3,LENGTH,\"\");\n"
                "  interface(0,0,FILL,\"xyz\");\n  interface(0,0,EDIT,\"\");\n  interface(0,1,FILL,\"ab\");\n"
                "  interface(0,2,FILL,\"cd\");\n");
        for (const Step &s : steps) {
            ClearInput();
            if (s.press) Press(245, 55);
            if (s.key) TabKeys[s.key] = 1;
            Run draw("  r = interface(0,0,DRAW,\"\");\n");
            EXPECT_EQ(draw.r(), -1) << s.what;
            EXPECT_EQ(items[0].selectedRow, s.row) << s.what;
            EXPECT_STREQ(items[0].lines[0], s.line0) << s.what;
            EXPECT_STREQ(items[0].lines[2], s.line2) << s.what;
        }
    }
    CodegenInstall(true);
}

TEST_F(Immediate, FillTextReadsLinesAndCutsLongOnes) {
    char path[] = "/tmp/gui_fill_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string text = "one\ntwo\nthree\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    close(fd);
    Run run(std::string("  r = interface(4,10,FILLTEXT,\"") + path + "\");\n");
    EXPECT_EQ(run.r(), 13);
    EXPECT_STREQ(items[4].lines[10], "one\n");
    EXPECT_STREQ(items[4].lines[12], "three\n");
    EXPECT_EQ(items[4].lines[13], nullptr);

    FILE *f = fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    fputs((std::string(3000, 'L') + "\nend").c_str(), f);
    fclose(f);
    Run cut(std::string("  r = interface(4,4094,FILLTEXT,\"") + path + "\");\n");
    EXPECT_EQ(cut.r(), 4096);
    EXPECT_EQ(strlen(items[4].lines[4094]), 1023u);
    EXPECT_STREQ(items[4].lines[4095], "end");
    unlink(path);
}

// EDIT makes a line editable; filling the line again makes it plain text,
// and FREE drops the item's whole line table.
TEST_F(Immediate, RefilledLineIsNoLongerEditable) {
    char path[] = "/tmp/gui_edit_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "a\nb\n", 4), 4);
    close(fd);
    EXPECT_EQ(moulinette(7, 0, IMM_FILLTEXT, path, nullptr, 0), 2);
    EXPECT_FALSE(items[7].lines.Editable(1));
    moulinette(7, 1, IMM_EDIT, "", nullptr, 0);
    EXPECT_TRUE(items[7].lines.Editable(1));
    EXPECT_FALSE(items[7].lines.Editable(0));
    EXPECT_EQ(moulinette(7, 0, IMM_FILLTEXT, path, nullptr, 0), 2);
    EXPECT_FALSE(items[7].lines.Editable(1));
    moulinette(7, 0, IMM_FREE, "", nullptr, 0);
    EXPECT_EQ(items[7].lines.table, nullptr);
    EXPECT_EQ(items[7].lines[0], nullptr);
    unlink(path);
}

TEST_F(Immediate, FolderListingsFillDirectoriesAndFilesOfOneExtension) {
    char tmpl[] = "/tmp/gui_dir_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    for (const char *n : {"a.png", "b.PNG", "c.jpg"}) {
        FILE *f = fopen((dir + "/" + n).c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    char keep[sizeof(current_path)];
    memcpy(keep, current_path, sizeof(keep));
    snprintf(current_path, sizeof(current_path), "%s", dir.c_str());
    Run d("  interface(5,0,FILLDIR,\"\");\n  interface(6,0,FILLFILES,\"x.png\");\n");
    memcpy(current_path, keep, sizeof(keep));
    std::vector<std::string> dirs, files;
    for (int i = 0; i < 8; i++) {
        if (items[5].lines[i]) dirs.push_back(items[5].lines[i]);
        if (items[6].lines[i]) files.push_back(items[6].lines[i]);
    }
    std::sort(dirs.begin(), dirs.end());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(dirs, (std::vector<std::string>{"[..]", "[.]", "[sub]"}));
    EXPECT_EQ(files, (std::vector<std::string>{"a.png", "b.PNG"}));
    EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

}  // namespace
