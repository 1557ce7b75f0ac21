// The small built-ins beside the interface: path splitting, byte arithmetic
// on a script's string variables, the file test, the display queries and
// the built-in progress bar of a script function, read back frame by frame
// from a real OpenGL context.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/shell.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_interface.h"
#include "tests/script_folder.h"
#include "windowing_fixture.h"

using namespace gui_test;

namespace {

TEST(MiscBuiltins, PathsSplitAtTheirLastSlash) {
    struct Case {
        const char *path, *dir, *file;
    } cases[] = {
        {"a/b/c.png", "c.png", "a/b"}, {"a\\b\\c.png", "c.png", "a/b"}, {"/c.png", "c.png", ""},
        {"c.png", ".png", ""},         {"", "", ""},                     {"a/", "", "a"},
    };
    char dir[1024], file[1024];
    Variable p[2];
    for (const Case &c : cases) {
        p[0].string_value = (char *)c.path;
        p[1].string_value = dir;
        script_pathdir(p);
        p[1].string_value = file;
        script_pathfile(p);
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(file, c.file) << c.path;
    }
    // Over-long paths give empty texts; long results are cut to the buffer.
    std::string longPath(5000, 'a');
    p[0].string_value = (char *)longPath.c_str();
    p[1].string_value = dir;
    strcpy(dir, "x");
    script_pathdir(p);
    EXPECT_STREQ(dir, "");
    std::string wide = std::string(3000, 'a') + "/b";
    p[0].string_value = (char *)wide.c_str();
    script_pathfile(p);
    EXPECT_EQ(strlen(dir), 1023u);
    EXPECT_STREQ(clean_directory_string("x\\y/z\\"), "x/y/z/");
}

TEST(MiscBuiltins, MemoryBuiltinsWorkOnNamedStringVariablesWithinTheirStorage) {
    Script s("{\n"
             "char a[8];\n"
             "char b[8];\n"
             "char c[4];\n"
             "int n;\n"
             "void OPEN()\n{\n}\n"
             "void LOOP()\n{\n"
             "  memorySet(\"a\",200,8);\n"
             "  memorySet(\"b\",100,8);\n"
             "  memoryAdd(\"a\",\"b\",1);\n"
             "  memorySet(\"c\",300,100000);\n"
             "  memorySub(\"b\",\"c\",2);\n"
             "  memorySet(\"n\",1,8);\n"
             "  memoryZero(\"nothing\",8);\n"
             "}\n"
             "void CLOSE()\n{\n}\n"
             "}\n");
    s.Loop();
    const unsigned char *a = (const unsigned char *)s.Global("a")->string_value;
    const unsigned char *b = (const unsigned char *)s.Global("b")->string_value;
    const unsigned char *c = (const unsigned char *)s.Global("c")->string_value;
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a[0], 255);  // 200 + 100, saturated
    EXPECT_EQ(a[1], 200);
    EXPECT_EQ(c[0], 44);   // 300 mod 256, and no byte past c's storage
    EXPECT_EQ(c[s.Global("c")->bound - 1], 44);
    EXPECT_EQ(b[0], 0);    // 44 - 100 stops at 0
    EXPECT_EQ(b[2], 100);  // beyond the count
    EXPECT_EQ(s.I("n"), 0);  // not a string variable

    struct Case {
        int (*host)(Variable *);
        int dest, src, result;
    } cases[] = {{script_memadd, 200, 100, 255}, {script_memsub, 100, 30, 0},
                 {script_memsub, 30, 100, 70},   {script_memmul, 255, 255, 254},
                 {script_memmul, 128, 2, 1},     {script_memcopy, 9, 77, 77}};
    Fonction *saved = function_in_execution;
    function_in_execution = s.program->loop;
    for (const Case &k : cases) {
        Variable *va = s.Global("a"), *vb = s.Global("b");
        memset(va->string_value, k.dest, 8);
        memset(vb->string_value, k.src, 8);
        Variable p[3];
        p[0].string_value = (char *)"a";
        p[1].string_value = (char *)"b";
        p[2].int_value = 4;
        k.host(p);
        EXPECT_EQ((unsigned char)va->string_value[3], k.result) << k.dest << " " << k.src;
        EXPECT_EQ((unsigned char)va->string_value[4], k.dest);
    }
    function_in_execution = saved;
}

TEST(MiscBuiltins, FilesAndDisplayQueries) {
    char tmpl[] = "/tmp/gui_misc_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl, file = dir + "/f.txt";
    ScriptFolder scene(dir);
    FILE *fp = fopen(file.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    fclose(fp);
    Variable p[1];
    struct Case {
        std::string path;
        int result;
    } cases[] = {{file, 1}, {dir, 0}, {dir + "/none", 0}, {"", 0}};
    for (const Case &c : cases) {
        p[0].string_value = (char *)c.path.c_str();
        EXPECT_EQ(script_isafile(p), c.result) << c.path;
    }
    unlink(file.c_str());
    rmdir(dir.c_str());

    int savedW = WX;
    WX = 2100;
    EXPECT_EQ(script_ishighres(nullptr), 0);
    WX = 2101;
    EXPECT_EQ(script_ishighres(nullptr), 1);
    WX = savedW;
    float savedScale = Render.renderScale;
    Render.renderScale = 1;
    EXPECT_EQ(script_isretina(nullptr), 0);
    Render.renderScale = 2;
    EXPECT_EQ(script_isretina(nullptr), 1);
    Render.renderScale = savedScale;
}

// A script gives back the load-time copies of one texture slot of the scene
// in use; the other slots, and a slot number outside the table, keep theirs.
TEST(MiscBuiltins, FreeObsoleteDataTextureFromAScript) {
    WOX *scene = new WOX();
    for (int n : {3, 4}) {
        TextureSlot &t = scene->textures[n];
        t.used = 1;
        t.png = (char *)malloc(16);
        t.pngSize = 16;
        t.pixels = (unsigned char *)malloc(16);
    }
    WOX *keep = ActualScene;
    ActualScene = scene;
    Script s("{\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n  freeObsoleteDataTexture(3);\n"
             "  freeObsoleteDataTexture(-1);\n  freeObsoleteDataTexture(100000);\n}\nvoid CLOSE()\n{\n}\n}\n");
    s.Loop();
    EXPECT_EQ(scene->textures[3].png, nullptr);
    EXPECT_EQ(scene->textures[3].pngSize, 0);
    EXPECT_EQ(scene->textures[3].pixels, nullptr);
    EXPECT_NE(scene->textures[4].png, nullptr);
    EXPECT_NE(scene->textures[4].pixels, nullptr);
    ActualScene = keep;
    delete scene;
}

// Reads the bar row back after each batch the progress display draws: the
// background and the filled part go out in one draw per frame.
struct ProgressReadBack {
    static std::vector<int> &filled() {
        static std::vector<int> f;
        return f;
    }
    static decltype(epoxy_glDrawElements) &real() {
        static decltype(epoxy_glDrawElements) p = nullptr;
        return p;
    }
    static void EPOXY_CALLSPEC Draw(GLenum mode, GLsizei count, GLenum type, const void *indices) {
        real()(mode, count, type, indices);
        epoxy_glDrawElements = Draw;
        std::vector<unsigned char> row(4 * WIN_W);
        glReadPixels(0, WY - 1 - 300, WIN_W, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
        int white = 0;
        for (int x = 0; x < WIN_W; x++) white += row[4 * x] > 200 && row[4 * x + 1] > 200;
        filled().push_back(white);
    }
    ProgressReadBack() {
        filled().clear();
        // The loader resolves an entry at its first call: resolve it before
        // the wrapper takes its place.
        glDrawElements(GL_TRIANGLES, 0, GL_UNSIGNED_INT, nullptr);
        real() = epoxy_glDrawElements;
        epoxy_glDrawElements = Draw;
    }
    ~ProgressReadBack() { epoxy_glDrawElements = real(); }
};

struct Progress : GuiFixture {};

TEST_F(Progress, TenStatementsDrawTenFramesFillingTheBar) {
    Script s("{\n"
             "int x;\n"
             "void OPEN()\n{\n}\n"
             "void LOOP()\n{\n}\n"
             "void CLOSE()\n{\n}\n"
             // Calls, which run one statement at a time (runs of generated
             // assignments run as one).
             "void work()\n{\n"
             "  DrawProgress();\n"
             "  isHighRes();\n  isHighRes();\n  isHighRes();\n  isHighRes();\n  isHighRes();\n"
             "  isHighRes();\n  isHighRes();\n  isHighRes();\n  isHighRes();\n"
             "}\n"
             "}\n");
    Fonction *work = s.Function("work");
    ASSERT_NE(work, nullptr);
    ASSERT_EQ(work->nops, 10);
    {
        ProgressReadBack readBack;
        work->intExecute(nullptr, nullptr);
        std::vector<int> &f = ProgressReadBack::filled();
        ASSERT_EQ(f.size(), 10u);
        for (int k = 1; k <= 10; k++) EXPECT_NEAR(f[k - 1], (WIN_W - 2) * k / 10, 2) << k;
    }
    // 800 x 600: the background spans rows 275 to 324, the filled part 276
    // to 323.
    unsigned char p[4];
    Pixel(400, 275, p);
    EXPECT_NEAR(p[0], 64, 3);
    Pixel(400, 276, p);
    EXPECT_GT(p[0], 200);
    Pixel(400, 323, p);
    EXPECT_GT(p[0], 200);
    Pixel(400, 324, p);
    EXPECT_NEAR(p[0], 64, 3);
    Pixel(400, 274, p);
    EXPECT_LT(p[0], 10);
}

TEST_F(Progress, CustomDisplayRunsTheNamedFunctionWithTheFraction) {
    Script s("{\n"
             "int calls;\n"
             "float last;\n"
             "void OPEN()\n{\n}\n"
             "void LOOP()\n{\n}\n"
             "void CLOSE()\n{\n}\n"
             "int show(float f)\n{\n  calls = calls + 1;\n  last = f;\n  return 0;\n}\n"
             "int work()\n{\n  DrawCustomProgress(\"none\");\n  DrawCustomProgress(\"show\");\n  calls = calls + 100;\n  return 0;\n}\n"
             "}\n");
    Fonction *work = s.Function("work");
    ASSERT_NE(work, nullptr);
    work->intExecute(nullptr, nullptr);
    // After the second statement, the third and the fourth (a return ends
    // the run at once).
    ASSERT_EQ(work->nops, 4);
    EXPECT_EQ(s.I("calls"), 102);
    EXPECT_FLOAT_EQ(s.Global("last")->float_value, 0.75f);
    EXPECT_EQ(work->progress, fnct_progress_fn_custom);
}

}  // namespace
