// Scripts as a hostile scene would write them, read and run by the script
// engine interpreted and with native code on: comparisons with a NaN side
// and loops bounded by a NaN, a statement the reader takes for a structure
// declaration although it only holds the word, and the language's own
// string functions asked for more than a variable holds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "builtins/translate.h"
#include "scene/frame_state.h"
#include "script/codegen_compile.h"
#include "script/script_budget.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "tests/script/script_test_util.h"

namespace {

// OPEN of a script with the globals g (int), f (float, NaN), x, y (floats),
// k (int) and s (char[8]); the value of g afterwards, or "no load". A step
// budget makes a loop that never ends fail instead of hang; with none the
// run takes every path a played scene takes.
struct HostileRun {
    bool loaded = false;
    int g = 0;
    std::string s;
    std::vector<std::string> diagnostics;
};

HostileRun RunOpen(const std::string &body, bool native, int64_t steps = 100000) {
    HostileRun out;
    const std::string text = "{\nint g;\nfloat f;\nfloat x;\nfloat y;\nint k;\nchar s[8];\nchar u[300];\n"
                             "void OPEN()\n{\n  x = 0;\n  f = x / x;\n  g = 0;\n" +
                             body + "\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n";
    CodegenInstall(native);
    const int64_t budget = ScriptStepBudget.exchange(steps);
    {
        LoadedScript script(text);
        out.loaded = script.ok;
        if (script.ok) {
            script.program->open->intExecute(nullptr, nullptr);
            if (Variable *g = script.Global("g")) out.g = g->int_value;
            if (Variable *s = script.Global("s"); s && s->string_value) out.s = s->string_value;
        }
        for (int i = 0; i < DebugCount(); i++) out.diagnostics.push_back(DebugText(i));
        out.diagnostics.insert(out.diagnostics.end(), script.diagnostics.begin(), script.diagnostics.end());
    }
    ScriptStepBudget = budget;
    CodegenInstall(true);
    return out;
}

// A comparison with a NaN side, interpreted: the general condition makes <
// and <= true and > and >= false, a quick comparison of two float cells
// is false; native code makes > and >= true and < and <= false. Loops the
// script bounds by a NaN run as their conditions say (their bodies end
// them here after five rounds); a for or while head is interpreted in both
// modes.
TEST(HostileScripts, NaNComparisonsFollowEachModesRules) {
    struct Row {
        const char *body;
        int interpreted, native;
    } rows[] = {
        {"if (0 < f) g = 1;", 1, 0},
        {"if (0 > f) g = 1;", 0, 1},
        {"if (0 <= f) g = 1;", 1, 0},
        {"if (0 >= f) g = 1;", 0, 1},
        {"if (f < 0) g = 1;", 1, 0},
        {"if (f > 0) g = 1;", 0, 1},
        {"if (f <= 0) g = 1;", 1, 0},
        {"if (f >= 0) g = 1;", 0, 1},
        {"y = 1;\n  if (f < y) g = 1;", 0, 0},
        {"y = 1;\n  if (y > f) g = 1;", 0, 1},
        {"y = 1;\n  if (f + 0 >= y + 0) g = 1;", 0, 1},
        {"y = 1;\n  if (f + 0 <= y + 0) g = 1;", 1, 0},
        {"if (0 < f) g = 1;\n  else g = 2;", 1, 2},
        {"for (k = 0; k < f; k++)\n  {\n    g = g + 1;\n    if (g > 4) break;\n  }", 5, 5},
        {"for (k = 10; k > f; k--)\n  {\n    g = g + 1;\n    if (g > 4) break;\n  }", 0, 0},
        {"k = 0;\n  while (k < f)\n  {\n    k = k + 1;\n    g = g + 1;\n    if (g > 4) f = 0;\n  }", 5, 5},
        {"k = 0;\n  while (k >= f)\n  {\n    k = k + 1;\n    g = g + 1;\n    if (g > 4) f = 99;\n  }", 0, 0},
        {"x = f;\n  while (x < 1)\n  {\n    g = g + 1;\n    x = 5;\n  }", 1, 1},
        {"y = 1;\n  while (f + 0 <= y)\n  {\n    g = g + 1;\n    if (g > 4) f = 5;\n  }", 5, 5},
    };
    for (const Row &row : rows)
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string(native ? "native: " : "interpreted: ") + row.body);
            HostileRun run = RunOpen(row.body, native, 0);
            ASSERT_TRUE(run.loaded);
            EXPECT_EQ(run.g, native ? row.native : row.interpreted);
            EXPECT_TRUE(run.diagnostics.empty()) << run.diagnostics[0];
        }
}

// "struct" inside a longer word of a statement makes the reader take the
// line for a structure declaration; the type word it then takes may start
// at the statement's first character.
TEST(HostileScripts, AStructureWordInsideAStatementIsRead) {
    for (const char *line : {"instructt fact;", "instructt;", "struct;", "x;struct y;", "  destructor;"})
        for (bool native : {false, true}) {
            SCOPED_TRACE(line);
            HostileRun run = RunOpen(std::string(line) + "\n  g = 3;", native);
            if (run.loaded) {
                EXPECT_EQ(run.g, 3);
            }
        }
}

// The language's string functions on char s[8]: a fill of 10^9 bytes fills
// its 8 and its length is 8; "alloc" of 2^31 - 1 bytes leaves the variable
// its buffer; a formatted value of huge width or precision is cut at 255
// characters without being made whole first.
TEST(HostileScripts, StringFunctionsStayInsideTheVariable) {
    struct Row {
        const char *body;
        int g;
        const char *s;
    } rows[] = {
        {"memset(s, 66, 1000000000);\n  g = strlen(s);", 8, "BBBBBBBB"},
        {"alloc(s, 2147483647);\n  strcpy(s, \"abcdefghij\");\n  g = strlen(s);", 7, "abcdefg"},
        {"alloc(s, 64);\n  strcpy(s, \"abcdefghij\");\n  g = strlen(s);", 10, "abcdefghij"},
        {"x = 1.5;\n  sprintf(u, \"%.2000000000f\", x);\n  g = strlen(u);", 255, ""},
        {"x = 1.5;\n  sprintf(u, \"%2000000000f\", x);\n  g = strlen(u);", 255, ""},
        {"x = 1.5;\n  sprintf(u, \"%.2f|%08.3f|%-6.1f|\", x, x, x);\n  strcpy(s, u);\n  g = strlen(u);", 21,
         "1.50|00"},
    };
    for (const Row &row : rows)
        for (bool native : {false, true}) {
            SCOPED_TRACE(row.body);
            HostileRun run = RunOpen(row.body, native);
            ASSERT_TRUE(run.loaded);
            EXPECT_EQ(run.g, row.g);
            if (row.s[0]) {
                EXPECT_EQ(run.s, row.s);
            }
            EXPECT_TRUE(run.diagnostics.empty()) << run.diagnostics[0];
        }
}

// A scene named without a folder has an empty scene folder: the template
// files of "patternSaveShape" go into the working directory, where such a
// scene lies, not to the root of the file system.
TEST(HostileScripts, TemplateFilesOfASceneWithoutAFolderStayInTheWorkingDirectory) {
    char dir[] = "/tmp/hostile_cwd_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char back[PATH_MAX];
    ASSERT_NE(getcwd(back, sizeof back), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    char saved[sizeof str_directory_wox];
    memcpy(saved, str_directory_wox, sizeof saved);
    str_directory_wox[0] = 0;
    const bool at_root_before = std::filesystem::exists("/file_31337.h");
    Program *program = LoadWithTableAndLoop(
        "{\nint r;\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n  r = patternSaveShape(0, 31337, 1);\n}\n"
        "void CLOSE()\n{\n}\n}\n");
    memcpy(str_directory_wox, saved, sizeof saved);
    ASSERT_EQ(chdir(back), 0);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(ProgramGlobal(program, "r")->int_value, 0);
    program->Release();
    delete program;
    for (const char *name : {"file_31337.h", "fileheader.h", "fileheaderproc.h"})
        EXPECT_TRUE(std::filesystem::exists(std::string(dir) + "/" + name)) << name;
    if (!at_root_before) {
        EXPECT_FALSE(std::filesystem::exists("/file_31337.h"));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
