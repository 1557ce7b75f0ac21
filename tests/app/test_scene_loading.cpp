// The player's scene load on scenes written by our writer: thumbnails,
// folders and names, navigation links, the scene script, the stop and
// switch requests the loop serves.
#include "anim/animation_time.h"
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "app/main_init.h"
#include "app/prog.h"
#include "app/scene_load.h"
#include "app/shell.h"
#include "core/png.h"
#include "mesh/object3d.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "scene/frame_state.h"
#include "scene/scene_file.h"
#include "scene/wox.h"
#include "builtins/anim_script.h"
#include "builtins/builtins_files.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_rays.h"
#include "builtins/builtins_scene_control.h"
#include "builtins/scene_script_state.h"
#include "script/codegen_compile.h"
#include "script/script_types.h"
#include "tests/app/scene_script_globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace {

std::string TempDir() {
    const char *t = getenv("TMPDIR");
    std::string d = std::string(t ? t : "/tmp") + "/sceneload_" + std::to_string(getpid());
    mkdir(d.c_str(), 0755);
    return d;
}

const PlayerSceneBox kBox = {true, "BOX", 0, 0, 0, 1, 1, 1};

class SceneLoading : public ::testing::Test {
protected:
    std::string dir = TempDir();
    void TearDown() override {
        AnimScript(0);
        Scene.ResetWorldObjectsAnd(0);
        // The effect set the loads made goes too: made without a window, it
        // holds effects without programs, which a later player start in
        // this process would keep.
        Scene.shaders_kill();
        load_another_wox = SCENE_SWITCH_NONE;
        ANIM = 0;
    }
    std::string Write(const char *name, const PlayerSceneBox *boxes, int n, const char *script,
                      const unsigned char *png = nullptr, size_t pngSize = 0) {
        std::string p = dir + "/" + name;
        EXPECT_TRUE(WritePlayerScene(p.c_str(), boxes, n, script, png, pngSize));
        return p;
    }
    // Loads the scene with its script read interpreted or as generated code
    // and starts the script: OPEN, then one LOOP.
    void LoadAndStartScript(const std::string &p, bool native) {
        CodegenInstall(native);
        const int loaded = LOAD_WOX(p.c_str(), 0);
        CodegenInstall(true);
        ASSERT_GE(loaded, 0);
        ASSERT_NE(AnimProg, nullptr);
        ANIM = 1;
        StartScriptAnim();
    }
};

TEST_F(SceneLoading, ThumbnailForms) {
    // No thumbnail byte: the 16 x 16 zero thumbnail.
    std::string plain = Write("plain.wox", &kBox, 1, nullptr);
    GetThumbNailWOX(plain.c_str());
    EXPECT_EQ(Scene.Header.thumb, 0);
    ASSERT_EQ(imthumb_wox.width, 16u);
    ASSERT_EQ(imthumb_wox.height, 16u);
    for (int i = 0; i < 16 * 16 * 4; i++) ASSERT_EQ(imthumb_wox.data[i], 0);

    // A PNG thumbnail, decoded with its length.
    std::vector<uint8_t> rgba(8 * 4 * 4, 200);
    IMAGE_DATAS img = {rgba.data(), 8, 4, 0, 0};
    std::vector<char> png(PNG_BOUND(&img));
    int size = 0;
    ASSERT_TRUE(COMPRESS_PNG(&img, 0, png.data(), png.size(), &size));
    std::string thumb = Write("thumb.wox", &kBox, 1, nullptr, (const unsigned char *)png.data(), (size_t)size);
    GetThumbNailWOX(thumb.c_str());
    EXPECT_EQ(Scene.Header.thumb, 1);
    EXPECT_EQ(imthumb_wox.width, 8u);
    EXPECT_EQ(imthumb_wox.height, 4u);
    EXPECT_EQ(imthumb_wox.data[0], 200);

    // A length past the bytes left, a negative one, a missing file: zero.
    for (int32_t n : {1 << 30, -5}) {
        std::string bad = dir + "/bad.wox";
        FILE *f = fopen(bad.c_str(), "wb");
        WOXHeader h;
        memset(&h, 0, sizeof(h));
        h.thumb = 1;
        fwrite(&h, sizeof(h), 1, f);
        fwrite(&n, 4, 1, f);
        fwrite(png.data(), 1, (size_t)size, f);
        fclose(f);
        GetThumbNailWOX(bad.c_str());
        EXPECT_EQ(imthumb_wox.width, 16u) << n;
        EXPECT_EQ(imthumb_wox.data[0], 0);
    }
    GetThumbNailWOX((dir + "/none.wox").c_str());
    EXPECT_EQ(imthumb_wox.width, 16u);
}

TEST_F(SceneLoading, NavigationLinksAndHiddenObjects) {
    const PlayerSceneBox boxes[] = {
        {false, "W0", 0, 0, 0, 1, 1, 1}, {false, "W1", 2, 0, 0, 1, 1, 1}, {false, "W2", 4, 0, 0, 1, 1, 1},
        {false, "W3", 6, 0, 0, 1, 1, 1}, {true, "NAV3", 0, 1, 0, 1, 1, 1},  {true, "XNAVY", 0, 2, 0, 1, 1, 1},
        {true, "TAG", 0, 3, 0, 1, 1, 1},  {true, "NAVADD3", 0, 4, 0, 1, 1, 1}, {true, "BOX", 0, 5, 0, 1, 1, 1},
    };
    std::string p = Write("nav.wox", boxes, 9, nullptr);
    ASSERT_GE(LOAD_WOX(p.c_str(), 0), 0);
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    ASSERT_EQ(Scene.nbObjects, 4);
    ASSERT_EQ(Scene.nbAddedObjects, 5);
    EXPECT_EQ(Scene.objects[3]->NavPartner, 0);
    EXPECT_EQ(Scene.objects[2]->NavPartner, -1);
    EXPECT_EQ(Scene.addedObjects[3]->NavPartner, 3);
    EXPECT_EQ(Scene.addedObjects[0]->NavPartner, -1);
    const int visible[5] = {0, 0, 0, 0, 1};  // NAV3, XNAVY, TAG, NAVADD3 hidden
    for (int j = 0; j < 5; j++) EXPECT_EQ(Scene.AddedVisible[j], visible[j]) << Scene.addedObjects[j]->Name;
    // Folder and name of the file.
    EXPECT_EQ(std::string(str_directory_wox), dir);
    EXPECT_STREQ(NameOfWOX, "nav.wox");
    EXPECT_EQ(std::string(the_name_of_the_bisounours), dir + "/");
}

TEST_F(SceneLoading, SwitchKeepsTheStartFolderText) {
    std::string a = Write("a.wox", &kBox, 1, nullptr);
    std::string sub = dir + "/sub";
    mkdir(sub.c_str(), 0755);
    std::string b = sub + "/b.wox";
    ASSERT_TRUE(WritePlayerScene(b.c_str(), &kBox, 1, nullptr, nullptr, 0));
    LOAD_WOX(a.c_str(), 0);
    EXPECT_EQ(base_wox_variable, 1);
    LOAD_WOX(b.c_str(), 1);
    EXPECT_EQ(base_wox_variable, 0);
    EXPECT_EQ(std::string(the_name_of_the_bisounours), dir + "/");
    EXPECT_EQ(std::string(str_directory_wox), sub);
    EXPECT_STREQ(NameOfWOX, "b.wox");
    EXPECT_STREQ(PreviousNameOfWOX, "a.wox");
}

TEST_F(SceneLoading, UnreadableSceneLeavesTheEmptyScene) {
    std::string p = dir + "/junk.wox";
    FILE *f = fopen(p.c_str(), "wb");
    fputs("this is no scene", f);
    fclose(f);
    // Refused: a 0 result with the reason, and the empty scene.
    EXPECT_EQ(LOAD_WOX(p.c_str(), 0), 0);
    EXPECT_TRUE(WOXFileRefused());
    EXPECT_EQ(Scene.nbObjects, 0);
    EXPECT_EQ(Scene.nbAddedObjects, 0);
    EXPECT_EQ(LOAD_WOX(std::string(3000, 'x').c_str(), 0), 0);  // name too long: not opened
    EXPECT_TRUE(WOXFileRefused());
}

const char kMover[] =
    "float x;\n"
    "int nclose;\n"
    "void OPEN()\n{\n  x = 1.0;\n}\n"
    "void LOOP()\n{\n  x = x + 1.0;\n  setObjectAddedPosition(0, x, 0.0, 0.0);\n}\n"
    "void CLOSE()\n{\n  nclose = nclose + 1;\n}\n";

// A global of the compiled scene script, null when none.
const Variable *ScriptGlobal(const char *name) { return SceneScriptGlobal(name); }

// The value of an int global of the compiled scene script, -1 when none.
int Global(const char *name) { return SceneScriptInt(name, -1); }

TEST_F(SceneLoading, ScriptLoopMovesAnObject) {
    std::string p = Write("mover.wox", &kBox, 1, kMover);
    ASSERT_GE(LOAD_WOX(p.c_str(), 0), 0);
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    ASSERT_NE(AnimProg, nullptr);
    ANIM = 1;
    StartScriptAnim();  // OPEN, then one LOOP
    EXPECT_FLOAT_EQ(Scene.addedObjects[0]->Coo.x, 2.0f);
    PlayScriptAnim();
    PlayScriptAnim();
    EXPECT_FLOAT_EQ(Scene.addedObjects[0]->Coo.x, 4.0f);
    EXPECT_EQ(Scene.addedObjects[0]->MatrixMode, 512);
}

// A scene script that drops a ray onto its box and bounces a point off the
// hit: the bounce is 2P - v + 2((P - v).N)N, P and N the hit's point and
// normal, as the loaded scene's own LOOP computes it.
const char kBounce[] =
    "int hit;\n"
    "float rx;\nfloat ry;\nfloat rz;\n"
    "vector v;\nvector w;\nvector u;\n"
    "void OPEN()\n{\n}\n"
    "void LOOP()\n{\n"
    "  v.x = 0.25; v.y = -5.0; v.z = 0.1; w.x = 0.0; w.y = 1.0; w.z = 0.0;\n"
    "  hit = collideAdded(0, v, w);\n"
    "  v.x = 0.5; v.y = -3.0; v.z = 0.0;\n"
    "  reflexion(v); resultI(u); rx = u.x; ry = u.y; rz = u.z;\n"
    "}\n"
    "void CLOSE()\n{\n}\n";

float FloatGlobal(const char *name) {
    const Variable *v = ScriptGlobal(name);
    return v ? v->float_value : NAN;
}

TEST_F(SceneLoading, ScriptBouncesAPointOffTheSurfaceItHit) {
    std::string p = Write("bounce.wox", &kBox, 1, kBounce);
    ASSERT_GE(LOAD_WOX(p.c_str(), 0), 0);
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    ASSERT_NE(AnimProg, nullptr);
    ANIM = 1;
    StartScriptAnim();  // OPEN, then one LOOP
    ASSERT_EQ(Global("hit"), 1);
    const CVector P = script_vpointI, N = script_vnormalI, v = MakeVector(0.5f, -3.0f, 0.0f);
    const CVector d = MakeVector(P.x - v.x, P.y - v.y, P.z - v.z);
    const float k = 2.0f * (d.x * N.x + d.y * N.y + d.z * N.z);
    EXPECT_NEAR(FloatGlobal("rx"), 2 * P.x - v.x + k * N.x, 1e-4f);
    EXPECT_NEAR(FloatGlobal("ry"), 2 * P.y - v.y + k * N.y, 1e-4f);
    EXPECT_NEAR(FloatGlobal("rz"), 2 * P.z - v.z + k * N.z, 1e-4f);
    // The top of the box, seen from above (y grows downwards): the point
    // above it ends up further below the surface than the plain mirror.
    EXPECT_GT(FloatGlobal("ry"), 2 * P.y - v.y);
}

// A scene script's loops, loaded and run by the player: a quick loop (its
// variable below an int variable) leaves the variable on the last value
// that passed, a plain loop on the first that failed, and the script moves
// its box by what it read.
const char kLoops[] =
    "int quick;\nint plain;\nint turns;\n"
    "void OPEN()\n{\n  int i;\n  int n;\n  n = 5;\n  turns = 0;\n"
    "  for (i = 0; i < n; i++) turns = turns + 1;\n  quick = i;\n"
    "  for (i = 0; i <= n; i++) turns = turns + 1;\n  plain = i;\n"
    "  setObjectAddedPosition(0, quick, plain, 0.0);\n}\n"
    "void LOOP()\n{\n}\n"
    "void CLOSE()\n{\n}\n";

TEST_F(SceneLoading, ScriptLoopsLeaveTheirVariableWhereTheLoopFormSays) {
    std::string p = Write("loops.wox", &kBox, 1, kLoops);
    ASSERT_GE(LOAD_WOX(p.c_str(), 0), 0);
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    ASSERT_NE(AnimProg, nullptr);
    ANIM = 1;
    StartScriptAnim();  // OPEN, then one LOOP
    EXPECT_EQ(Global("turns"), 5 + 6);
    EXPECT_EQ(Global("quick"), 4);
    EXPECT_EQ(Global("plain"), 6);
    EXPECT_FLOAT_EQ(Scene.addedObjects[0]->Coo.x, 4.0f);
    EXPECT_FLOAT_EQ(Scene.addedObjects[0]->Coo.y, 6.0f);
}

// A scene script whose single-statement bodies nest on one line loads and
// runs, interpreted and as generated code: each body is the statement after
// its condition, an else belongs to the inner if, and the statement after
// the innermost body is outside them all.
const char kOneLineBodies[] =
    "int deep;\nint inner;\nint after;\nint turns;\n"
    "void OPEN()\n{\n  int a;\n  a = 0;\n"
    "  if (a < 1) if (a < 2) if (a < 3) deep = 3; after = 1;\n"
    "  if (a < 1) if (a > 5) inner = 1; else inner = 2;\n"
    "  if (a < 1) for (a = 0; a < 4; a++) turns = turns + 1;\n"
    "  setObjectAddedPosition(0, deep, inner, turns);\n}\n"
    "void LOOP()\n{\n}\n"
    "void CLOSE()\n{\n}\n";

TEST_F(SceneLoading, ScriptBodiesNestedOnOneLineRunAsOnSeparateLines) {
    std::string p = Write("onelinebodies.wox", &kBox, 1, kOneLineBodies);
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated code" : "interpreted");
        LoadAndStartScript(p, native);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(Global("deep"), 3);
        EXPECT_EQ(Global("after"), 1);
        EXPECT_EQ(Global("inner"), 2);
        EXPECT_EQ(Global("turns"), 4);
        EXPECT_FLOAT_EQ(Scene.addedObjects[0]->Coo.x, 3.0f);
        EXPECT_FLOAT_EQ(Scene.addedObjects[0]->Coo.y, 2.0f);
        EXPECT_FLOAT_EQ(Scene.addedObjects[0]->Coo.z, 4.0f);
        StopScriptAnim();
    }
}

// A scene script that writes member arrays of structure-array elements:
// each value lands in its own element's member, read back by the script
// and placed as the added object's position.
const char kMemberArrays[] =
    "struct Arm\n{\n  int a;\n  int m[4];\n}\nstruct Arm arms[3];\nint r1;\nint r2;\nint r3;\n"
    "void OPEN()\n{\n  int i;\n  i = 1;\n  arms[1].a = 5;\n  arms[1].m[2] = 7;\n  arms[i+1].m[3] = 11;\n"
    "  r1 = arms[1].m[2];\n  r2 = arms[1].a;\n  r3 = arms[2].m[3] + arms[0].a + arms[2].a;\n"
    "  setObjectAddedPosition(0, r1, r2, r3);\n}\n"
    "void LOOP()\n{\n}\n"
    "void CLOSE()\n{\n}\n";

TEST_F(SceneLoading, ScriptMemberArraysOfStructureArrayElements) {
    std::string p = Write("memberarrays.wox", &kBox, 1, kMemberArrays);
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated code" : "interpreted");
        LoadAndStartScript(p, native);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FLOAT_EQ(Scene.addedObjects[0]->Coo.x, 7.0f);
        EXPECT_FLOAT_EQ(Scene.addedObjects[0]->Coo.y, 5.0f);
        EXPECT_FLOAT_EQ(Scene.addedObjects[0]->Coo.z, 11.0f);
        StopScriptAnim();
    }
}

// A scene script with declarations written over several lines: two quoted
// texts on indented lines join into one string, an array literal is read
// whole, and a statement after the ";" that ends a gathered declaration is
// passed over, as after a one-line declaration.
const char kGatheredDeclarations[] =
    "int skipped;\n"
    "void OPEN()\n{\n"
    "  char* s =\n    \"ab c\"\n    \"de\";\n"
    "  int t[3] = {4,\n    5,\n    6}; skipped = 1;\n"
    "  setObjectAddedPosition(0, strlen(s), t[0] + t[1] + t[2], skipped);\n}\n"
    "void LOOP()\n{\n}\n"
    "void CLOSE()\n{\n}\n";

TEST_F(SceneLoading, ScriptDeclarationsOverSeveralLines) {
    std::string p = Write("gathered.wox", &kBox, 1, kGatheredDeclarations);
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated code" : "interpreted");
        LoadAndStartScript(p, native);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FLOAT_EQ(Scene.addedObjects[0]->Coo.x, 6.0f);  // "ab cde"
        EXPECT_FLOAT_EQ(Scene.addedObjects[0]->Coo.y, 15.0f);
        EXPECT_FLOAT_EQ(Scene.addedObjects[0]->Coo.z, 0.0f);
        StopScriptAnim();
    }
}

// A scene's script whose loops read and store array elements and structure
// fields at computed indexes ends with the same values generated and
// interpreted: a[i] stays i (each update adds its neighbours and takes itself
// away) and pts[5].a, from 5, gains i % 3 for i = 5, 69, 133, 197 in each of
// the three turns.
TEST_F(SceneLoading, ScriptElementLoopsGiveTheSameValuesGeneratedAndInterpreted) {
    const char script[] =
        "int s;\nfloat fs;\nfloat pb;\nstruct P\n{\nint a;\nfloat b;\n}\nstruct P pts[64];\n"
        "void OPEN()\n{\nint a[256];\nfloat f[256];\nint i;\nint rep;\n"
        "for (i=0;i<256;i++)\n{\na[i] = i;\nf[i] = i * 0.5;\n}\n"
        "for (i=0;i<64;i++)\n{\npts[i].a = i;\npts[i].b = 1;\n}\n"
        "for (rep=0;rep<3;rep++)\n{\nfor (i=1;i<255;i++)\n{\na[i] = a[i-1] + a[i+1] - a[i];\n"
        "f[i] = f[i] * 0.5 + f[i+1] * 0.25;\npts[i%64].a += a[i] % 3;\npts[i%64].b = pts[i%64].b * 0.5 + f[i];\n}\n}\n"
        "s = a[100] + pts[5].a;\nfs = f[10];\npb = pts[5].b;\n}\n"
        "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n";
    std::string p = Write("elements.wox", &kBox, 1, script);
    float fs[2], pb[2];
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated code" : "interpreted");
        LoadAndStartScript(p, native);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(Global("s"), 100 + 5 + 3 * (2 + 0 + 1 + 2));
        fs[native] = FloatGlobal("fs");
        pb[native] = FloatGlobal("pb");
        StopScriptAnim();
    }
    EXPECT_EQ(memcmp(&fs[0], &fs[1], 4), 0) << fs[0] << " " << fs[1];
    EXPECT_EQ(memcmp(&pb[0], &pb[1], 4), 0) << pb[0] << " " << pb[1];
}

// A scene's float loop, played as generated code, stores the floats of the
// script's own arithmetic: every operation at the x87's 64-bit significand,
// one rounding to a float at each store. The accumulation's sum of a float
// and a square, a sum just below a midpoint between two floats (the x87
// rounds it to the midpoint, then to even) and an int times a float whose
// 55-bit product doubles would round onto a midpoint.
TEST_F(SceneLoading, ScriptFloatLoopsStoreTheFloatsOfTheScriptsRoundings) {
    const char script[] =
        "float x;\nfloat acc;\nfloat m1;\nfloat m2;\nfloat a;\nfloat b;\nfloat c;\nfloat f;\nint k;\n"
        "void OPEN()\n{\nint i;\nfloat s;\ns = 1;\nfor (i=0;i<35;i++)\n{\ns = s * 0.5;\n}\n"
        "a = 1;\na = a + s * 4096;\nb = 8388609 * s;\nc = 8388607 * s;\nk = 1549096277;\nf = 16777213;\n"
        "x = 0;\nacc = 0;\nfor (i=0;i<2000;i++)\n{\nx = x + 0.001;\nacc = acc + x*x;\nm1 = a + b*c;\n"
        "m2 = k * f;\n}\n}\n"
        "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n";
    std::string p = Write("floats.wox", &kBox, 1, script);
    float x = 0, acc = 0;
    for (int i = 0; i < 2000; i++) {
        x = (float)((long double)x + 0.001f);
        acc = (float)((long double)acc + (long double)x * x);
    }
    const struct {
        const char *name;
        float want;
    } rows[] = {{"x", x}, {"acc", acc}, {"m1", 0x1.000004p0f}, {"m2", 0x1.715552p54f}};
    LoadAndStartScript(p, true);
    ASSERT_FALSE(HasFatalFailure());
    for (const auto &row : rows) {
        const float got = FloatGlobal(row.name);
        EXPECT_EQ(memcmp(&got, &row.want, 4), 0) << row.name << " " << got << " " << row.want;
    }
    StopScriptAnim();
}

TEST_F(SceneLoading, NameTooLongLeavesTheEmptySceneNotThePreviousOne) {
    std::string p = Write("mover.wox", &kBox, 1, kMover);
    ASSERT_GE(LOAD_WOX(p.c_str(), 0), 0);
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    ASSERT_NE(AnimProg, nullptr);
    EXPECT_EQ(LOAD_WOX(std::string(3000, 'x').c_str(), 0), 0);
    EXPECT_TRUE(WOXFileRefused());
    EXPECT_EQ(Scene.nbAddedObjects, 0);
    EXPECT_EQ(AnimProg, nullptr);
    EXPECT_EQ(Text_script_anim[0], 0);
}

// A scene's int literals through the player's script start, in each form:
// interpreted, every assignment stores its single-precision float truncated
// (2147483647 is out of the int range as a float and stores -2147483648, k
// holds 123456792, so the element index k - 123456787 is 5, past the array,
// and nothing is stored), and an int argument arrives as it is; generated
// code moves int literals and cells into ints as they are, and computes an
// int argument in float.
TEST_F(SceneLoading, ScriptIntLiteralsOfTheWholeRangeInEachForm) {
    const char script[] =
        "int big;\nint least;\nint odd;\nint copied;\nint element;\nint passed;\nint t[4];\n"
        "void keep(int v)\n{\n  passed = v;\n}\n"
        "void OPEN()\n{\n  int k;\n  big = 2147483647;\n  least = -2147483648;\n  odd = 16777217;\n"
        "  k = 123456789;\n  copied = k;\n  t[k - 123456787] = -16777219;\n  element = t[2];\n"
        "  keep(2147483583);\n}\n"
        "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n";
    std::string p = Write("literals.wox", &kBox, 1, script);
    const struct {
        bool native;
        int big, odd, copied, element, passed;
    } forms[] = {
        {false, -2147483647 - 1, 16777216, 123456792, 0, 2147483520},
        {true, 2147483647, 16777217, 123456789, -16777219, 2147483520},
    };
    for (const auto &f : forms) {
        SCOPED_TRACE(f.native ? "generated code" : "interpreted");
        LoadAndStartScript(p, f.native);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(Global("big"), f.big);
        EXPECT_EQ(Global("least"), -2147483647 - 1);
        EXPECT_EQ(Global("odd"), f.odd);
        EXPECT_EQ(Global("copied"), f.copied);
        EXPECT_EQ(Global("element"), f.element);
        EXPECT_EQ(Global("passed"), f.passed);
        StopScriptAnim();
    }
}

// A scene script's data files, through the player's load and script start:
// closing a file moves the files opened after it one handle down.
TEST_F(SceneLoading, ScriptFileHandlesMoveDownWhenOneCloses) {
    const char script[] =
        "int ha;\nint hb;\nint hc;\nint n;\n"
        "void OPEN()\n{\n  ha = fileOpen($a.dat$, WRITE);\n  hb = fileOpen($b.dat$, WRITE);\n"
        "  fileClose(ha);\n  n = 66;\n  fileWrite(0, $n$);\n  fileClose(0);\n"
        "  hc = fileOpen($b.dat$, READ);\n  n = 0;\n  fileRead(hc, $n$);\n  fileClose(hc);\n}\n"
        "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n";
    std::string p = Write("files.wox", &kBox, 1, script);
    const int32_t saved_nfs = nfs;
    nfs = 0;
    // The main program makes the scene's folder the script's current folder.
    char saved_path[sizeof current_path];
    memcpy(saved_path, current_path, sizeof saved_path);
    snprintf(current_path, sizeof current_path, "%s", dir.c_str());
    ASSERT_GE(LOAD_WOX(p.c_str(), 0), 0);
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    ASSERT_NE(AnimProg, nullptr);
    ANIM = 1;
    StartScriptAnim();
    EXPECT_EQ(Global("ha"), 0);
    EXPECT_EQ(Global("hb"), 1);
    EXPECT_EQ(Global("hc"), 2);
    EXPECT_EQ(Global("n"), 66);  // written into b.dat through handle 0
    StopScriptAnim();
    nfs = saved_nfs;
    memcpy(current_path, saved_path, sizeof saved_path);
    FILE *f = fopen((dir + "/b.dat").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char bytes[8] = {0};
    EXPECT_EQ(fread(bytes, 1, sizeof bytes, f), 4u);
    fclose(f);
    EXPECT_EQ(bytes[0], 66);
    remove((dir + "/a.dat").c_str());
    remove((dir + "/b.dat").c_str());
}

TEST_F(SceneLoading, StopRequestRunsCloseEscapeDoesNot) {
    std::string p = Write("mover.wox", &kBox, 1, kMover);
    for (bool escape : {true, false}) {
        ASSERT_GE(LOAD_WOX(p.c_str(), 0), 0);
        ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
        ANIM = 1;
        StartScriptAnim();
        if (escape) {
            PlatformEvent e;
            e.type = PEV_KEY_DOWN;
            e.chars[0] = 27;
            e.nchars = 1;
            PlatformInjectEvent(e);
        } else {
            load_another_wox = SCENE_SWITCH_STOP;
        }
        EXPECT_FALSE(FrameLoopTurn());
        EXPECT_EQ(load_another_wox, SCENE_SWITCH_NONE);
        EXPECT_EQ(Global("nclose"), escape ? 0 : 1) << (escape ? "Escape" : "666");
        if (escape) {
            PlatformEvent up;
            up.type = PEV_KEY_UP;
            up.chars[0] = 27;
            up.nchars = 1;
            PlatformInjectEvent(up);
            ReadEvents();
        } else {
            EXPECT_EQ(ANIM, 0);
        }
    }
}

TEST_F(SceneLoading, SwitchToMissingFileStops) {
    std::string p = Write("a.wox", &kBox, 1, nullptr);
    LOAD_WOX(p.c_str(), 0);
    ANIM = 1;
    snprintf(wox_file_to_load, sizeof(wox_file_to_load), "%s/missing.wox", dir.c_str());
    load_another_wox = SCENE_SWITCH_LOAD;
    EXPECT_FALSE(FrameLoopTurn());
    EXPECT_EQ(ANIM, 0);
    EXPECT_EQ(load_another_wox, SCENE_SWITCH_NONE);
    // A 777 would not be served by the loop.
    load_another_wox = SCENE_SWITCH_STOP_MODULE;
    ANIM = 1;
    EXPECT_EQ(load_another_wox, 777);
}

TEST_F(SceneLoading, ExecuteWoxPostsTheStartFolderAndName) {
    snprintf(wox_file_directory, sizeof(wox_file_directory), "F");
    snprintf(str_directory_wox, sizeof(str_directory_wox), "elsewhere");
    Variable args[1] = {};
    char name[1024] = "N.wox";
    args[0].string_value = name;
    args[0].bound = sizeof(name);
    executewoxfunc = nullptr;
    script_execute_wox(args);
    EXPECT_STREQ(wox_file_to_load, "F/N.wox");
    EXPECT_EQ(load_another_wox, SCENE_SWITCH_LOAD);
    EXPECT_EQ(base_wox_variable, 0);
    // stopModule stops like stopWOX: no module runs.
    load_another_wox = 0;
    script_stop_module(args);
    EXPECT_EQ(load_another_wox, SCENE_SWITCH_STOP);
}

TEST_F(SceneLoading, ProgressDisplayHasTheLoadersCallbackType) {
    // The loader calls the player's progress display through its own pointer
    // type: the function must have exactly that type (a call through a cast
    // pointer of another type is undefined).
    static_assert(std::is_same<decltype(&fnct_progress_loadwox), WOXLoadProgress>::value,
                  "fnct_progress_loadwox is a WOXLoadProgress");
    WOXLoadProgress shown = fnct_progress_loadwox;
    Scene.LoadProgress = shown;
    std::string p = Write("progress.wox", &kBox, 1, nullptr);
    EXPECT_GE(LOAD_WOX(p.c_str(), 0), 0);
    EXPECT_FALSE(WOXFileRefused()) << WOXFileMessage;
    EXPECT_EQ(Scene.nbAddedObjects, 1);
    Scene.LoadProgress = nullptr;
}

TEST_F(SceneLoading, SplitPaths) {
    struct Case {
        const char *full, *folder, *name;
        int split;
    } cases[] = {{"/a/b/c.wox", "/a/b", "c.wox", 4}, {"/c.wox", "", "/c.wox", 0}, {"x\\y.wox", "x", "y.wox", 1}};
    for (const Case &c : cases) {
        char folder[64], name[64];
        EXPECT_EQ(SplitScenePath(c.full, folder, sizeof(folder), name, sizeof(name)), c.split);
        EXPECT_STREQ(folder, c.folder);
        EXPECT_STREQ(name, c.name);
    }
}

}  // namespace
