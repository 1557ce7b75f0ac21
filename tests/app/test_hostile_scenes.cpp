// A scene's script is input from whoever made the scene. Played in the
// player, a script that reads and writes past its variables, names files
// outside the scene's folder, or hands built-ins the ends of the int range
// does nothing outside its variables and the scene's folder: each row names
// what one part of the script did and what it must have left. The rows run
// in the player's first frames after start-up, with its window and context,
// under the sanitizer build; the folder beside the scene's is watched, and
// nothing in it may be opened, listed or made.
#include "app/demo_scenes.h"
#include "builtins/anim_script.h"
#include "builtins/builtins_paths.h"
#include "mesh/object3d.h"
#include "procedural/particles.h"
#include "scene/wox.h"
#include "script/script_diag.h"
#include "script/script_types.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

Variable *HostileGlobal(const char *name) {
    if (!AnimProg) return nullptr;
    for (int i = 0; i < AnimProg->nglobals; i++)
        if (AnimProg->globals[i].name && strcmp(AnimProg->globals[i].name, name) == 0) return &AnimProg->globals[i];
    return nullptr;
}

std::string Text(const char *name) {
    Variable *v = HostileGlobal(name);
    return v && v->string_value ? std::string(v->string_value) : std::string("(none)");
}

bool WriteBytes(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

std::string Int32Bytes(int32_t v) { return std::string((const char *)&v, 4); }

// A scene in a folder of its own, a watched folder beside it holding a file
// and a picture the script's names lead to, and the player started on it.
struct HostileScene {
    std::string dir, outside, path;
    int watch = -1;
    bool started = false;

    explicit HostileScene(const std::string &script) {
        dir = PlayerTestDir("hostile_scene");
        outside = PlayerTestDir("hostile_outside");
        WriteBytes(outside + "/x", "not the scene's");
        unsigned char px[4] = {1, 2, 3, 255};
        IMAGE_DATAS img = {px, 1, 1, 1, 0};
        SAVE_PNG((outside + "/pic.png").c_str(), &img, 0);
        std::filesystem::create_directory_symlink(outside, dir + "/link");
        const PlayerSceneBox boxes[2] = {{false, "ROOM", 0, 0, 0, 4, 4, 4, 1023},
                                         {true, "BOX", 0, 0, 0, 0.5f, 0.5f, 0.5f, 1023}};
        path = dir + "/hostile.wox";
        if (!WritePlayerScene(path.c_str(), boxes, 2, script.c_str(), nullptr, 0, false)) return;
        watch = inotify_init1(IN_NONBLOCK);
        if (watch < 0 || inotify_add_watch(watch, outside.c_str(), IN_ALL_EVENTS & ~IN_CLOSE_NOWRITE) < 0) return;
        if (!PlayerTestWindow(320, 240)) return;
        started = PlayerStartUpAlone(path);
    }
    ~HostileScene() {
        CleanDebug();
        if (started) PlayerShutDownAlone(dir, path);
        else CloseTestWindow();
        if (watch >= 0) close(watch);
        std::filesystem::remove_all(dir);
        std::filesystem::remove_all(outside);
    }
    // Events in the watched folder since the last look.
    int Reached() {
        char buffer[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
        int events = 0;
        for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
            for (char *p = buffer; p < buffer + n; p += sizeof(struct inotify_event) + ((struct inotify_event *)p)->len)
                events++;
        return events;
    }
    // Runs the rows (or the later rows): the next frame's LOOP, with `go`
    // set. The player drops its script's diagnostics; the rows keep them.
    void Play(int go = 1) {
        const int mode = active_mode_debug;
        ActiveDebug(2);
        CleanDebug();
        Reached();
        if (Variable *v = HostileGlobal("go")) v->int_value = go;
        Rendu();
        ActiveDebug(mode);
    }
};

int Refusals() {
    int n = 0;
    for (int i = 0; i < DebugCount(); i++) n += strstr(DebugText(i), BUILTIN_PATH_OUTSIDE_MESSAGE) != nullptr;
    return n;
}

struct IntRow {
    int at;
    int32_t expected;
    const char *what;
};

void CheckRows(const std::vector<IntRow> &rows) {
    Variable *r = HostileGlobal("r");
    ASSERT_TRUE(r && r->int_storage);
    for (const IntRow &row : rows) EXPECT_EQ(r->int_storage[row.at], row.expected) << row.what;
}

const char kHead[] = "int go;\nint r[32];\nint k;\nint h;\nchar s[8];\nchar t[16];\nchar u[1100];\nfloat f;\n"
                     "vector v;\n";

// The rows run in the frame after `go` is set to 1; `later` rows in the
// frame after it is set to 3.
std::string HostileScript(const std::string &rows, const std::string &later = "") {
    return std::string(kHead) + "void OPEN()\n{\n  go = 0;\n}\nvoid LOOP()\n{\n  if (go == 1)\n  {\n" + rows +
           "    go = 2;\n  }\n  if (go == 3)\n  {\n" + later + "    go = 4;\n  }\n}\nvoid CLOSE()\n{\n}\n";
}

// Reads and writes of the file built-ins stop at the variable's storage:
// char s[8] holds 8 bytes, t[16] 16.
TEST(HostileScenes, FileBuiltInsStayInsideTheirVariables) {
    HostileScene scene(HostileScript(
        "    h = fileOpen(\"long.dat\", READ);\n    fileRead(h, \"s\");\n    fileClose(h);\n"
        "    r[0] = strlen(s);\n"
        "    h = fileOpen(\"block.dat\", READ);\n    blockRead(h, \"s\", 4000);\n    fileRead(h, \"k\");\n"
        "    fileClose(h);\n    r[1] = k;\n    r[2] = strlen(s);\n"
        "    h = fileOpen(\"inside.dat\", READ);\n    blockRead(h, \"t\", 22094);\n    fileRead(h, \"k\");\n"
        "    fileClose(h);\n    r[3] = k;\n"
        "    h = fileOpen(\"out.dat\", WRITE);\n    blockWrite(h, \"s\", 4000);\n    fileClose(h);\n"
        "    r[4] = fileExists(\"out.dat\");\n"
        "    strcpy(t, \"kept\");\n    k = 5;\n"
        "    h = fileOpen(\"inside.dat\", READ);\n    fileSeek(h, -5);\n    fileRead(h, \"t\");\n"
        "    fileRead(h, \"k\");\n    fileClose(h);\n    r[5] = k;\n    r[6] = strlen(t);\n"
        "    memset(s, 65, 1000000000);\n    r[7] = strlen(s);\n"));
    ASSERT_TRUE(scene.started);
    ASSERT_TRUE(WriteBytes(scene.dir + "/long.dat", std::string(511, 'A') + std::string(1, '\0')));
    ASSERT_TRUE(WriteBytes(scene.dir + "/block.dat", std::string(4000, 'B') + Int32Bytes(77)));
    const std::string inside = std::string(22094, 'C') + Int32Bytes(-9);
    ASSERT_NE(Scene.SavingInsideFile("inside.dat", inside.data(), (int)inside.size()), nullptr);
    scene.Play();
    for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << DebugText(i);
    CheckRows({
        {0, 7, "fileRead of a 511-character text keeps what char s[8] holds"},
        {1, 77, "blockRead of 4000 bytes into s[8] moves the file on by 4000"},
        {2, 8, "the 8 bytes blockRead left in s end at its storage's end"},
        {3, -9, "blockRead of 22,094 bytes of an inside file into t[16] moves on by 22,094"},
        {4, 8, "blockWrite of 4000 bytes of s[8] writes its 8"},
        {5, 5, "after fileSeek to -5 an inside file reads nothing"},
        {6, 0, "a text read there is empty"},
        {7, 8, "memset of 10^9 bytes over s[8] fills its 8, and strlen stops there"},
    });
    EXPECT_EQ(Text("s"), "AAAAAAAA");
}

// Every name that leads out of the scene's folder is refused, with words;
// names inside it work as before, and "chdir" still moves the current
// folder anywhere (a name taken from outside the scene's folder is then
// refused).
TEST(HostileScenes, NamesOutsideTheScenesFolderAreRefused) {
    const std::string away = PlayerTestDir("hostile_outside");
    const std::string away_name = std::filesystem::path(away).filename().string();
    const std::string up = "../" + away_name;
    char unique[64];
    snprintf(unique, sizeof unique, "hostile_%d.dat", (int)getpid());
    HostileScene scene(HostileScript(
        "    r[0] = fileOpen(\"" + up + "/x\", READ);\n"
        "    r[1] = fileExists(\"" + up + "/x\");\n"
        "    r[2] = fileOpen(\"link/x\", READ);\n"
        "    r[3] = fileOpen(\"" + up + "/new.dat\", WRITE);\n"
        "    mkdir(\"" + up + "/made\");\n"
        "    r[4] = isAFile(\"" + away + "/x\");\n"
        "    loadImage(0, \"" + up + "/pic.png\");\n    r[5] = valueImageW(0);\n"
        "    r[6] = secondarySceneLoad(0, \"" + up + "/x\");\n"
        "    r[7] = executeWOX(\"" + up + "/x\");\n"
        "    volumInit();\n    r[8] = volumLoad(0, \"" + up + "/x\");\n"
        "    r[9] = createShader(0, \"" + up + "/x\");\n"
        "    getdir(u);\n"
        "    chdir(\"..\");\n    r[10] = fileOpen(\"" + away_name + "/x\", READ);\n"
        "    chdir(\"/tmp\");\n    getdir(t);\n    r[11] = fileOpen(\"" + unique + "\", WRITE);\n"
        "    chdir(u);\n"
        "    mkdir(\"sub\");\n"
        "    h = fileOpen(\"sub/../a.dat\", WRITE);\n    if (h >= 0) r[12] = 1;\n    fileClose(h);\n"
        "    chdir(\"sub\");\n    h = fileOpen(\"b.dat\", WRITE);\n    if (h >= 0) r[13] = 1;\n    fileClose(h);\n"
        "    chdir(\"..\");\n    r[14] = fileExists(\"sub/b.dat\");\n"
        "    r[15] = fileOpen(\"link\", READ);\n"));
    ASSERT_TRUE(scene.started);
    ASSERT_EQ(scene.outside, away);
    scene.Play();
    EXPECT_EQ(scene.Reached(), 0) << "the folder beside the scene's was opened, listed or changed";
    CheckRows({
        {0, -1, "fileOpen for reading through .."},
        {1, -1, "fileExists through .."},
        {2, -1, "fileOpen through a link out of the folder"},
        {3, -1, "fileOpen for writing through .."},
        {4, 0, "isAFile of a file outside"},
        {5, 0, "loadImage through .."},
        {6, -1, "secondarySceneLoad through .."},
        {7, -1, "executeWOX through .."},
        {8, -1, "volumLoad through .."},
        {9, 1, "createShader answers 1 whatever it read"},
        {10, -1, "a name from the parent folder chdir \"..\" entered"},
        {11, -1, "a name from /tmp, which chdir entered"},
        {12, 1, "a name that comes back inside the folder"},
        {13, 1, "a name in a subfolder chdir entered"},
        {14, 0, "the file lies in the subfolder"},
        {15, -1, "fileOpen of the link itself"},
    });
    EXPECT_GE(Refusals(), 11);
    EXPECT_EQ(Text("u"), scene.dir) << "getdir gives the scene's folder";
    EXPECT_EQ(Text("t"), "/tmp") << "chdir takes any folder text";
    EXPECT_FALSE(std::filesystem::exists(std::string("/tmp/") + unique));
    EXPECT_FALSE(std::filesystem::exists(away + "/new.dat"));
    EXPECT_FALSE(std::filesystem::exists(away + "/made"));
    EXPECT_TRUE(std::filesystem::exists(scene.dir + "/a.dat"));
    EXPECT_EQ(Scene.ScriptShaders[0], nullptr);
}

// The ends of the int range given to built-ins that add to or take from
// them, and counts and sizes past what memory holds.
TEST(HostileScenes, IntRangeEndsAndHugeCounts) {
    HostileScene scene(HostileScript(
        "    r[0] = getSurfaceSize(-2147483647 - 1);\n    r[1] = getSurfaceSize(2147483647);\n"
        "    r[2] = realtimeSecondaryProbe(-2147483647 - 1, 2147483647, v);\n"
        "    r[3] = realtimeSecondaryProbeOwner(2147483647, -2147483647 - 1, v, \"LOOP\");\n"
        "    r[4] = newSphere(1.0, 2147483647);\n    r[5] = newGrid(1.0, 1.0, 2147483647);\n"
        "    r[6] = newTore(1.0, 0.5, 2147483647);\n"
        "    setSceneID(-2147483647 - 1);\n    r[7] = getSceneID();\n    setSceneID(1);\n"
        "    setViewportRenderTarget(-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647);\n"
        "    renderSettings();\n"
        "    setTextureFourty(0, 2147483647, 0);\n    setSecondaryFourty(2147483647, 0, 1);\n"
        "    r[8] = readPathFontSelected(-2147483647 - 1, u);\n    r[9] = strlen(u);\n"
        "    r[10] = petalsInit(0, 100000000);\n"
        "    alloc(s, 2147483647);\n    strcpy(s, \"abcdefghijkl\");\n    r[11] = strlen(s);\n"
        "    f = 1.5;\n    sprintf(u, \"%.2000000000f\", f);\n    r[12] = strlen(u);\n",
        "    SceneClean(-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647, -2147483647 - 1);\n"));
    ASSERT_TRUE(scene.started);
    scene.Play();
    CheckRows({
        {0, 0, "getSurfaceSize of the most negative int"},
        {1, 0, "getSurfaceSize of the largest int"},
        {2, 0, "realtimeSecondaryProbe of surfaces outside the table"},
        {3, 0, "realtimeSecondaryProbeOwner likewise"},
        {7, INT_MIN, "setSceneID and getSceneID undo each other at the range's end"},
        {8, 0, "readPathFontSelected of an id far below the fonts"},
        {9, 0, "leaves its text as it was"},
        {10, -1, "petalsInit of 10^8 particles, past a script's storage, is refused"},
        {11, 7, "alloc of 2^31 - 1 bytes leaves char s[8] its 8 bytes"},
        {12, 255, "a formatted value is at most 255 characters, whatever its precision"},
    });
    Variable *r = HostileGlobal("r");
    ASSERT_TRUE(r && r->int_storage);
    for (int at : {4, 5, 6}) {
        const int n = r->int_storage[at];
        ASSERT_TRUE(n >= 0 && n < Scene.nbAddedObjects) << at << ": " << n << " of " << Scene.nbAddedObjects;
        EXPECT_EQ(Scene.addedObjects[n]->nVertices, 0) << "a mesh of 2^31 - 1 sections is made empty (" << at << ")";
    }
    EXPECT_EQ(ParticleSystem(0), nullptr) << "the refused system leaves its slot as it was";
    // SceneClean takes 1 - p for each selector: wrapped at the range's ends,
    // and the scene is cleaned by the frame as for any other selectors.
    scene.Play(3);
    EXPECT_EQ(HostileGlobal("go")->int_value, 4);
    Rendu();
}

}  // namespace
