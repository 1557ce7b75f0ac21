// Every built-in of the table called by a played scene's script with
// extreme arguments: the most negative and the largest ints, -1, 0 and 1,
// the largest floats, infinities, NaN and a denormal, empty, long and
// format-like texts, the names of small script variables, and names that
// lead out of the scene's folder. The scene plays in the player, with its
// window and OpenGL context, so the built-ins that draw or make textures
// run as in a real scene. Under the sanitizer build any write or read
// outside a buffer, any signed overflow and any other undefined behaviour
// stops the test; the folder the names lead to is watched, and nothing in
// it may be opened, listed or made. Each frame calls every built-in once
// with one set of arguments. A second sweep gives every vector and matrix
// parameter storage too short for its value, in both script modes.
#include "builtins/anim_script.h"
#include "builtins/translate.h"
#include "core/png.h"
#include "scene/frame_state.h"
#include "script/codegen_compile.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// Built-ins the sweep does not call, each for what it does by design with
// any argument: it ends or stalls the run, replaces the scene played or
// reaches past this machine.
const std::set<std::string> &NotSwept() {
    static const std::set<std::string> names = {
        // Wait or work as long as asked (a probe count of 2^31 for every
        // drawing), or run script functions until one says stop.
        "waitMS", "patternSetting", "callRecursiveFunction",
        // Stop the script or play another scene.
        "stopAnim", "StopAnim", "executeWOX",
        // Talk to other machines.
        "netname", "netnb", "netIP", "netok", "netserver", "netconnect", "netprotocol", "netclose", "netcheck",
        "netipstr", "netrecv", "netrecvStr", "netsendStr", "netsend", "netsendto", "netwait", "netsynchro",
    };
    return names;
}

// The arguments of one frame: parameter k of a built-in takes the int
// ints[k % 4], the float floats[k % 4], the text texts[k % 2]; vectors and
// matrices take the floats in every component.
struct SweepSet {
    int32_t ints[4];
    float floats[4];
    std::string texts[2];
};

// The arguments of a call; with `instead`, parameter `place` takes that
// argument.
std::string ArgumentsOf(const Fonction *annex, int place = -1, const char *instead = nullptr) {
    std::string args;
    for (int k = 0; k < annex->nparams; k++) {
        const Variable &p = annex->params[k];
        if (k) args += ",";
        if (k == place && instead) {
            args += instead;
            continue;
        }
        switch (p.kind) {
        case VAR_INT: args += "i" + std::to_string(k % 4); break;
        case VAR_FLOAT: args += "f" + std::to_string(k % 4); break;
        case VAR_STRING: args += k % 2 ? "sb" : "sa"; break;
        case VAR_STRUCT: args += p.struct_type == 1 ? "ma" : "va"; break;
        default: args += "i0"; break;
        }
    }
    return args;
}

// Storage that cannot hold a vector's or a matrix's value, for such a
// parameter: a one-float array, a one-int array, an array one float short
// and a string.
struct ShortStorage {
    const char *for_vector, *for_matrix;
};
const ShortStorage kShortStorage[] = {{"g1", "g1"}, {"n1", "n1"}, {"g2", "g15"}, {"sa", "sa"}};

// The calls of an annex: one with the sweep's arguments, or with
// `short_storage` one for each short storage in each vector or matrix
// place (the other places as in the sweep); none for an annex without such
// a parameter.
std::string CallsOf(const Fonction *annex, bool short_storage) {
    const std::string name = std::string("  ") + annex->name + "(";
    if (!short_storage) return name + ArgumentsOf(annex) + ");\n";
    std::string calls;
    for (int k = 0; k < annex->nparams; k++) {
        const Variable &p = annex->params[k];
        if (p.kind != VAR_STRUCT) continue;
        for (const ShortStorage &s : kShortStorage)
            calls += name + ArgumentsOf(annex, k, p.struct_type == 1 ? s.for_matrix : s.for_vector) + ");\n";
    }
    return calls;
}

// The calls of every annex of the table, in table order, each name once;
// `count` the annexes called.
std::string SweepCalls(int *count, bool short_storage = false) {
    Program *program = new Program();
    const bool loaded = ScriptLoadText(program, "{\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n}\n",
                                       Translate, Class);
    std::string calls;
    std::set<std::string> seen;
    *count = 0;
    for (int i = 0; loaded && i < program->annex_block_used; i++) {
        const Fonction *annex = &program->annex_block[i];
        if (!annex->name || !seen.insert(annex->name).second || NotSwept().count(annex->name)) continue;
        const std::string own = CallsOf(annex, short_storage);
        if (own.empty()) continue;
        calls += own;
        ++*count;
    }
    program->Release();
    delete program;
    return calls;
}

Variable *SweepGlobal(const char *name) {
    if (!AnimProg) return nullptr;
    for (int i = 0; i < AnimProg->nglobals; i++)
        if (AnimProg->globals[i].name && strcmp(AnimProg->globals[i].name, name) == 0) return &AnimProg->globals[i];
    return nullptr;
}

void PutText(Variable *v, const std::string &text) {
    if (!v || !v->string_value || v->bound <= 0) return;
    const size_t n = text.size() < (size_t)v->bound - 1 ? text.size() : (size_t)v->bound - 1;
    memcpy(v->string_value, text.data(), n);
    v->string_value[n] = 0;
}

// Sets the script's argument globals for the next frame.
void PutSet(const SweepSet &set) {
    for (int k = 0; k < 4; k++) {
        const std::string i = "i" + std::to_string(k), f = "f" + std::to_string(k);
        if (Variable *v = SweepGlobal(i.c_str())) v->int_value = set.ints[k];
        if (Variable *v = SweepGlobal(f.c_str())) v->float_value = set.floats[k];
    }
    PutText(SweepGlobal("sa"), set.texts[0]);
    PutText(SweepGlobal("sb"), set.texts[1]);
    for (const char *name : {"va", "ma"})
        if (Variable *v = SweepGlobal(name); v && v->float_storage)
            for (int c = 0; c < (name[0] == 'm' ? 16 : 3); c++) v->float_storage[c] = set.floats[c % 4];
}

// Events of the watched folder since the watch began.
int FolderEvents(int fd) {
    char buffer[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
    int events = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (char *p = buffer; p < buffer + n;) {
            const struct inotify_event *e = (const struct inotify_event *)p;
            ADD_FAILURE() << "the folder outside the scene's was reached (event mask " << std::hex << e->mask << std::dec
                          << (e->len ? std::string(", ") + e->name : std::string()) << ")";
            events++;
            p += sizeof(struct inotify_event) + e->len;
        }
    }
    return events;
}

TEST(BuiltinSweep, EveryBuiltInWithExtremeArgumentsInAPlayedScene) {
    const std::string dir = PlayerTestDir("builtin_sweep"), outside = PlayerTestDir("builtin_sweep_outside");
    // A file, a picture and a folder the names lead to, so that a read or a
    // listing would succeed there; the names climb out of any folder a
    // built-in takes names from.
    FILE *bait = fopen((outside + "/x").c_str(), "wb");
    ASSERT_NE(bait, nullptr);
    fputs("not the scene's", bait);
    fclose(bait);
    unsigned char px[4] = {1, 2, 3, 255};
    IMAGE_DATAS picture = {px, 1, 1, 1, 0};
    ASSERT_EQ(SAVE_PNG((outside + "/pic.png").c_str(), &picture, 0), 1);
    std::string up;
    for (int i = 0; i < 16; i++) up += "../";
    const std::string away = up + outside.substr(1), awayFile = away + "/x", awayPicture = away + "/pic.png";

    int count = 0;
    const std::string script = "int i0;\nint i1;\nint i2;\nint i3;\nfloat f0;\nfloat f1;\nfloat f2;\nfloat f3;\n"
                               "char sa[1100];\nchar sb[1100];\nchar s[8];\nchar t[2];\nint n[2];\nfloat g[2];\n"
                               "vector va;\nmatrix ma;\n"
                               "void CALLS()\n{\n" +
                               SweepCalls(&count) +
                               "}\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n  CALLS();\n}\nvoid CLOSE()\n{\n}\n";
    ASSERT_GT(count, 1500);
    const PlayerSceneBox boxes[2] = {{false, "ROOM", 0, 0, 0, 4, 4, 4, 1023},
                                     {true, "BOX", 0, 0, 0, 0.5f, 0.5f, 0.5f, 1023}};
    const std::string path = dir + "/sweep.wox";
    ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, 2, script.c_str(), nullptr, 0, false));

    const std::string longText(1023, 'A');
    const float nan = std::nanf(""), inf = INFINITY;
    const SweepSet sets[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {"", ""}},
        {{INT_MIN, INT_MIN, INT_MIN, INT_MIN}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}, {"s", "t"}},
        {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}, {away, awayFile}},
        {{0, 1, 2, 1}, {1.0f, 1.0f, 0.5f, 1.0f}, {awayFile, awayPicture}},
        {{1, 0, 1, 2}, {0.5f, 2.0f, 1.0f, 1.0f}, {awayPicture, away}},
        {{-1, -1, -1, -1}, {nan, nan, nan, nan}, {longText, longText}},
        {{0, 1, INT_MAX, INT_MIN}, {inf, -inf, 1e-45f, -0.5f}, {"n", "g"}},
        {{1, INT_MAX, 0, -1}, {1.0f, nan, FLT_MAX, -inf}, {"%s%n%999999999d%.2000000000f", "sa"}},
        {{INT_MAX, 0, INT_MIN, 65536}, {-1e30f, 1e30f, 0.0f, 2.5f}, {"..", "/"}},
    };

    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, outside.c_str(), IN_ALL_EVENTS & ~IN_CLOSE_NOWRITE), 0);

    // "formsBackup" writes its fixed file into the player's folder, here
    // the working directory.
    const bool formsBefore = std::filesystem::exists("forms.dat");
    ASSERT_TRUE(PlayerTestWindow(320, 240));
    ASSERT_TRUE(PlayerStartUpAlone(path)) << path;
    // The start-up's own LOOP ran with every argument 0.
    EXPECT_EQ(FolderEvents(watch), 0);
    for (const SweepSet &set : sets) {
        PutSet(set);
        // Each frame starts in the scene's folder, as a frame after a
        // script's "chdir" into a file's name would find no file at all.
        memcpy(current_path, backup_current_path, sizeof current_path);
        Rendu();
        EXPECT_EQ(FolderEvents(watch), 0) << "ints " << set.ints[0] << " " << set.ints[1];
    }
    PlayerShutDownAlone(dir, path);
    close(watch);
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(outside);
    if (!formsBefore) std::filesystem::remove("forms.dat");
}

// Every built-in with a vector or matrix parameter called by a played
// scene's script with storage that cannot hold the value in that place,
// interpreted and as generated code: each call is refused and writes
// nothing, into the short storage or past it (under the sanitizer build a
// read or write outside an array stops the test).
TEST(BuiltinSweep, EveryVectorOrMatrixParameterGivenShortStorage) {
    int count = 0;
    const std::string script = "int i0;\nint i1;\nint i2;\nint i3;\nfloat f0;\nfloat f1;\nfloat f2;\nfloat f3;\n"
                               "char sa[16];\nchar sb[16];\nvector va;\nmatrix ma;\n"
                               "float g1[1];\nint n1[1];\nfloat g2[2];\nfloat g15[15];\nint k;\n"
                               "void CALLS()\n{\n" +
                               SweepCalls(&count, true) +
                               "}\nvoid OPEN()\n{\n  g1[0] = 5;\n  n1[0] = 6;\n"
                               "  for (k=0;k<2;k++) g2[k] = 7;\n  for (k=0;k<15;k++) g15[k] = 8;\n"
                               "  strcpy(sa, \"keep\");\n}\n"
                               "void LOOP()\n{\n  CALLS();\n}\nvoid CLOSE()\n{\n}\n";
    ASSERT_GT(count, 250);
    const PlayerSceneBox boxes[2] = {{false, "ROOM", 0, 0, 0, 4, 4, 4, 1023},
                                     {true, "BOX", 0, 0, 0, 0.5f, 0.5f, 0.5f, 1023}};
    for (bool generated : {true, false}) {
        SCOPED_TRACE(generated ? "generated code" : "interpreted");
        const std::string dir = PlayerTestDir("builtin_sweep_short"), path = dir + "/short.wox";
        ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, 2, script.c_str(), nullptr, 0, false));
        CodegenInstall(generated);
        ASSERT_TRUE(PlayerTestWindow(320, 240));
        ASSERT_TRUE(PlayerStartUpAlone(path)) << path;
        memcpy(current_path, backup_current_path, sizeof current_path);
        Rendu();
        const Variable *g1 = SweepGlobal("g1"), *n1 = SweepGlobal("n1"), *g2 = SweepGlobal("g2"),
                       *g15 = SweepGlobal("g15"), *sa = SweepGlobal("sa");
        ASSERT_TRUE(g1 && n1 && g2 && g15 && sa);
        EXPECT_EQ(g1->float_storage[0], 5.0f);
        EXPECT_EQ(n1->int_storage[0], 6);
        for (int k = 0; k < 2; k++) EXPECT_EQ(g2->float_storage[k], 7.0f) << k;
        for (int k = 0; k < 15; k++) EXPECT_EQ(g15->float_storage[k], 8.0f) << k;
        EXPECT_STREQ(sa->string_value, "keep");
        PlayerShutDownAlone(dir, path);
        CodegenInstall(true);
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
