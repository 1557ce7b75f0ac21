// Secondary scenes on a real OpenGL context (SDL's offscreen driver on
// Mesa): scene files written by our scene writer, loaded into slots and
// driven by a main script, as a scene script drives them. What the tests
// read back: the built-ins' results, the script values both programs
// share, the slot table and the renderer's containers, light count and
// scene in use.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "anim/animation_time.h"
#include "app/prog.h"
#include "edit/edit_objects.h"
#include "frame/frame_draw.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/texture.h"
#include "scene/edit_selection.h"
#include "scene/frame_state.h"
#include "scene/scene_file.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "builtins/builtins_camera.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_secondary.h"
#include "builtins/builtins_selection.h"
#include "script/named_values.h"
#include "tests/render/gl_test_window.h"
#include "tests/scene_file_writer.h"
#include "tests/script/builtins_scene_fixture.h"

namespace {

// One box of a test scene: world or added, its name, position and side, and
// the texture number of its faces (1023: the white texture every scene with
// containers of its own makes).
struct TestBox {
    bool added;
    const char *name;
    float x, y, z, side;
    int texture;
};

// Writes the boxes and the scene script (as a scene file keeps it: no
// enclosing braces, '$' for '"') with the scene writer.
// The scene record is large: one is made for all the scenes written.
WOX *Writer() {
    static WOX *w = new WOX;
    return w;
}

void WriteScene(const std::string &path, const std::vector<TestBox> &boxes, const char *script) {
    WOX *w = Writer();
    for (const TestBox &b : boxes) {
        CObject3D *o = new CObject3D;
        o->Cube(b.side, b.side, b.side);
        snprintf(o->Name, sizeof(o->Name), "%s", b.name);
        o->Coo.Init(b.x, b.y, b.z);
        o->Rot.Init(0, 0, 0);
        for (int f = 0; f < o->nFaces; f++) o->Faces[f].nT = (int16_t)b.texture;
        o->CalculateNormals(-1);
        int &n = b.added ? w->nbAddedObjects : w->nbObjects;
        (b.added ? w->addedObjects : w->objects)[n++] = o;
    }
    SaveTestScene(w, path, script);
}

// A secondary script whose LOOP counts its runs in value slot 100 and
// reports what it sees: NBWO in int slot 101, NBWOADDED in 102, the
// animation time in float slot 100; it sets its own edit target.
const char *kCounting =
    "int runs;\n"
    "void OPEN()\n{\n  runs = 0;\n  secondarySceneSetInt(103, 1);\n}\n"
    "void LOOP()\n{\n  runs = runs + 1;\n  secondarySceneSetInt(100, runs);\n"
    "  secondarySceneSetInt(101, NBWO);\n  secondarySceneSetInt(102, NBWOADDED);\n"
    "  secondarySceneSetFloat(100, getDT());\n  setDT(50.0);\n}\n"
    "void CLOSE()\n{\n  secondarySceneSetInt(104, 1);\n}\n"
    "void MARK()\n{\n  secondarySceneSetInt(105, 77);\n}\n";

struct SecondaryScenes : ::testing::Test {
    static bool ready;
    static std::string dir;

    static void SetUpTestSuite() {
        ready = OpenTestWindow(64, 64) && Render.InitVideoWindowed(WX, WY, 32) == 1;
        const char *t = getenv("TMPDIR");
        dir = std::string(t ? t : "/tmp") + "/secondary_" + std::to_string(getpid());
        mkdir(dir.c_str(), 0755);
        WriteScene(dir + "/box.wox", {{true, "BOX", 0, 0, 0, 2, 1023}}, kCounting);
        WriteScene(dir + "/plain.wox", {{false, "W0", 0, 0, 0, 2, 1023}, {true, "A0", 0, 0, 0, 1, 1023}}, nullptr);
    }
    static void TearDownTestSuite() {
        Render.FreeVideo();
        CloseTestWindow();
    }
    void SetUp() override {
        ASSERT_TRUE(ready);
        snprintf(str_directory_wox, sizeof(str_directory_wox), "%s", dir.c_str());
        Scene.API = &Render;
        ActualScene = &Scene;
        Render.nLights = 0;
    }
    void TearDown() override {
        freeAllSecondaryScenes();
        Scene.API = nullptr;  // the renderer's context goes with the suite's window
        ActualScene = &Scene;
        BackSwitch = nullptr;
        for (int k = 100; k < 110; k++) SceneStackInts[k] = 0;
        SceneStackFloats[100] = 0;
        EXPECT_EQ(Render.textureContainer[0], Render.ownTextureContainer);
        EXPECT_EQ(Render.lightmapContainer[0], Render.ownLightmapContainer);
        EXPECT_EQ(Render.lightmapList, &Render.ownLightmaps);
    }
    // Runs the body as the main script's LOOP once; returns its int array k.
    std::vector<int> Main(const std::string &body) {
        return RunSceneScript(body, false, nullptr, nullptr).k;
    }
};
bool SecondaryScenes::ready = false;
std::string SecondaryScenes::dir;

TEST_F(SecondaryScenes, LoadRefusesAnOccupiedSlotAndAMissingFile) {
    // A texture of the main scene, which no failed load may touch.
    std::vector<unsigned char> px(4 * 4 * 4, 200);
    Render.CreateTexture(5, 4, 4, (char *)px.data(), 4, 4, 1);
    std::vector<int> k = Main(
        "k[0] = secondarySceneLoad(5, \"box.wox\");\n"
        "k[1] = secondarySceneLoad(5, \"plain.wox\");\n"
        "k[2] = secondarySceneLoad(6, \"none.wox\");\n"
        "k[3] = secondarySceneLoadSharedTextures(7, \"none.wox\");\n");
    EXPECT_EQ(k[0], 0);
    EXPECT_EQ(k[1], -1);
    EXPECT_EQ(k[2], -1);
    EXPECT_EQ(k[3], -1);
    ASSERT_NE(SCENES[5], nullptr);
    EXPECT_EQ(SCENES[5]->number, 5);
    EXPECT_EQ(SCENES[5]->source, -1);
    EXPECT_EQ(SCENES[5]->scene->nbAddedObjects, 1);  // still the first scene
    EXPECT_TRUE(SCENES[5]->scene->IsSecondaryScene);
    EXPECT_NE(SCENES[5]->program, nullptr);
    EXPECT_EQ(SCENES[6], nullptr);
    EXPECT_EQ(SCENES[7], nullptr);
    EXPECT_TRUE(Render.IsActiveTexture(5));
    // The slot's own container holds the four built-in textures.
    SecondarySwitchRenderer(SCENES[5]);
    for (int t : {1022, 1023, 1024, 999}) EXPECT_TRUE(Render.IsActiveTexture(t)) << t;
    EXPECT_FALSE(Render.IsActiveTexture(5));
    SecondarySwitchRendererBack();
    Render.textureContainer[0]->del(5);

    // Slot numbers outside the table are refused.
    k = Main("k[0] = secondarySceneLoad(8192, \"box.wox\");\nk[1] = secondarySceneLoad(-1, \"box.wox\");\n");
    EXPECT_EQ(k[0], -1);
    EXPECT_EQ(k[1], -1);
}

TEST_F(SecondaryScenes, TextureCheckOfOwnAndSharedLoads) {
    WriteScene(dir + "/tex1500.wox", {{true, "T", 0, 0, 0, 1, 1500}}, nullptr);
    WriteScene(dir + "/tex7.wox", {{true, "T", 0, 0, 0, 1, 7}}, nullptr);
    std::vector<int> k = Main(
        "k[0] = secondarySceneLoadSharedTextures(1, \"tex1500.wox\");\n"
        "k[1] = secondarySceneLoad(2, \"tex1500.wox\");\n"
        "k[2] = secondarySceneLoad(3, \"tex7.wox\");\n");
    EXPECT_EQ(k[0], -1);  // every number is checked on a shared load
    EXPECT_EQ(k[1], 0);   // numbers above 223 are not checked
    EXPECT_EQ(k[2], -1);  // texture 7 is in no container
    EXPECT_EQ(SCENES[1], nullptr);
    EXPECT_EQ(SCENES[3], nullptr);
    // Shared containers are the renderer's own, and stay when freed.
    std::vector<unsigned char> px(4 * 4 * 4, 200);
    Render.CreateTexture(1500, 4, 4, (char *)px.data(), 4, 4, 1);
    k = Main("k[0] = secondarySceneLoadSharedTextures(1, \"tex1500.wox\");\n");
    ASSERT_EQ(k[0], 0);
    EXPECT_EQ(SCENES[1]->TextureContainer, Render.ownTextureContainer);
    EXPECT_TRUE(SCENES[1]->shared_containers);
    Main("k[0] = secondarySceneFree(1);\n");
    EXPECT_EQ(SCENES[1], nullptr);
    EXPECT_TRUE(Render.IsActiveTexture(1500));
    Render.textureContainer[0]->del(1500);
}

TEST_F(SecondaryScenes, ScriptTextWithDollarsAndSceneWithoutScript) {
    WriteScene(dir + "/dollar.wox", {{true, "B", 0, 0, 0, 1, 1023}},
               "char s[64];\n// a comment with a $ sign\n"
               "void OPEN()\n{\n  strcpy(s, $he said $);\n  secondarySceneSetInt(106, strlen(s));\n}\n"
               "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n");
    std::vector<int> k = Main(
        "k[0] = secondarySceneLoad(1, \"dollar.wox\");\nk[1] = secondarySceneOPEN(1);\n"
        "k[2] = secondarySceneLoad(2, \"plain.wox\");\n"
        "k[3] = secondarySceneOPEN(2);\nk[4] = secondarySceneLOOP(2);\nk[5] = secondarySceneCLOSE(2);\n"
        "k[6] = secondarySceneExecute(2, \"MARK\");\n");
    EXPECT_EQ(k[0], 0);
    EXPECT_EQ(SceneStackInts[106], 8);  // "he said " reached the reader as a string
    Variable *s = SceneGlobal(SCENES[1]->program, "s");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->string_value, "he said ");
    EXPECT_EQ(k[2], 0);
    EXPECT_EQ(SCENES[2]->program, nullptr);
    for (int i = 3; i <= 6; i++) EXPECT_EQ(k[i], 0) << i;
}

TEST_F(SecondaryScenes, RunsHandTheSceneOverAndBack) {
    TOGGLE_ADDED = 1;
    Scene.EditTarget = 0;
    ANIM_DT = 3.0f;
    VAR_NB_WORLD = 11;
    VAR_NB_ADDED = 12;
    std::vector<int> k = Main(
        "k[0] = secondarySceneLoad(4, \"box.wox\");\nk[1] = secondarySceneOPEN(4);\n"
        "k[2] = secondarySceneLOOP(4);\nk[3] = secondarySceneLOOP(4);\n"
        "k[4] = NBWO;\nk[5] = NBWOADDED;\nk[6] = secondarySceneExecute(4, \"MARK\");\n"
        "k[7] = secondarySceneExecute(4, \"NOTHERE\");\nTIME_DT = 5.0;\n"
        "k[8] = secondarySceneExecute(4, \"resetTIMEDT\");\nk[10] = TIME_DT;\n"
        "k[11] = secondarySceneExecute(4, \"secondarySceneLoad\");\n"
        "k[9] = secondarySceneCLOSE(4);\n");
    EXPECT_EQ(k[0], 0);
    EXPECT_EQ(SceneStackInts[103], 1);  // OPEN ran
    EXPECT_EQ(SceneStackInts[100], 2);  // two LOOPs
    EXPECT_EQ(SceneStackInts[101], 0);  // the secondary scene's counts inside
    EXPECT_EQ(SceneStackInts[102], 1);
    // The second LOOP saw the time the first one left (50 and the step of an
    // animation without keys), not the main scene's.
    EXPECT_EQ(SceneStackFloats[100], 50.0f);
    EXPECT_EQ(SceneStackInts[105], 77);  // a named function ran
    EXPECT_EQ(SceneStackInts[104], 1);   // CLOSE ran
    // A built-in's name runs the built-in, one taking a text nothing.
    EXPECT_EQ(k[8], 0);
    EXPECT_EQ(k[10], 1);  // TIME_DT reset
    EXPECT_EQ(k[11], 0);
    EXPECT_NE(SCENES[4], nullptr);
    // The caller's state is back.
    EXPECT_EQ(ActualScene, &Scene);
    EXPECT_EQ(TOGGLE_ADDED, 1);
    EXPECT_EQ(ANIM_DT, 3.0f);
    EXPECT_EQ(k[4], Scene.nbObjects);
    EXPECT_EQ(k[5], Scene.nbAddedObjects);
    EXPECT_EQ(SCENES[4]->scene->AnimTime, 50.0f);
}

// A run nested in a secondary script hands the caller's scene back, but
// switches the renderer back to its own containers and lightmap list: the
// calling script goes on with the main scene's.
TEST_F(SecondaryScenes, NestedRunSwitchesTheRendererBackToItsOwnContainers) {
    Main("k[0] = secondarySceneLoad(1, \"box.wox\");\nk[1] = secondarySceneLoad(2, \"box.wox\");\n");
    ASSERT_NE(SCENES[1], nullptr);
    ASSERT_NE(SCENES[2], nullptr);
    // As the script of slot 1 calls it: slot 1's containers and scene in use.
    SecondarySwitchRenderer(SCENES[1]);
    ActualScene = SCENES[1]->scene;
    Variable params[2] = {};
    params[0].kind = VAR_INT;
    params[0].int_value = 2;
    ASSERT_NE(SCENES[1]->TextureContainer, Render.ownTextureContainer);
    script_snd_scene_loop(params);
    EXPECT_EQ(Render.textureContainer[0], Render.ownTextureContainer);
    EXPECT_EQ(Render.lightmapContainer[0], Render.ownLightmapContainer);
    EXPECT_EQ(Render.lightmapList, &Render.ownLightmaps);
    EXPECT_EQ(ActualScene, SCENES[1]->scene);
    EXPECT_EQ(SceneStackInts[100], 1);
    SecondarySwitchRendererBack();
    ActualScene = &Scene;
}

TEST_F(SecondaryScenes, OpenLinksNavigationMeshesAndHidesTags) {
    WriteScene(dir + "/nav.wox",
               {{false, "W0", 0, 0, 0, 1, 1023},
                {false, "W1", 2, 0, 0, 1, 1023},
                {false, "W2", 4, 0, 0, 1, 1023},
                {false, "W3", 6, 0, 0, 1, 1023},
                {true, "NAV3", 0, 1, 0, 1, 1023},
                {true, "TAG", 0, 3, 0, 1, 1023},
                {true, "NAVADD2", 0, 4, 0, 1, 1023},
                {true, "BOX", 3, 5, 0, 2, 1023}},
               nullptr);
    std::vector<int> k = Main("k[0] = secondarySceneLoad(3, \"nav.wox\");\nk[1] = secondarySceneOPEN(3);\n");
    ASSERT_EQ(k[0], 0);
    WOX *w = SCENES[3]->scene;
    EXPECT_EQ(w->objects[3]->NavPartner, 0);
    EXPECT_EQ(w->objects[2]->NavPartner, -1);
    EXPECT_EQ(w->addedObjects[2]->NavPartner, 2);
    const int visible[4] = {0, 0, 0, 1};
    for (int j = 0; j < 4; j++) EXPECT_EQ(w->AddedVisible[j], visible[j]) << w->addedObjects[j]->Name;
    // Local bounds about the object's position.
    EXPECT_NEAR(w->addedObjects[3]->LocalMin.x, -1.0f, 1e-5);
    EXPECT_NEAR(w->addedObjects[3]->LocalMax.y, 1.0f, 1e-5);
    EXPECT_EQ(w->AnimTime, 0.0f);
}

TEST_F(SecondaryScenes, DuplicatesKeepTheirOwnPlacementAndClones) {
    SceneRun run = RunSceneScript(
        "k[0] = secondarySceneLoad(3, \"plain.wox\");\n"
        "k[1] = secondarySceneDuplicate(7, 3);\n"
        "k[2] = secondarySceneDuplicate(7, 3);\n"
        "k[3] = secondarySceneDuplicate(8, 9);\n"
        "k[4] = setSecondaryCloneWO(3, 9, 0);\n"
        "k[5] = getSecondaryNumClones(3);\n"
        "k[6] = getSecondaryNumClones(7);\n"
        "setSecondaryClonePositionValues(7, 0, 1.0, 2.0, 3.0);\n"
        "setSecondaryCloneWOAsAdditionnal(7, 0, 0);\n"
        "setSecondaryClonePositionValues(3, 9, 4.0, 5.0, 6.0);\n"
        "getSecondaryClonePosition(3, 9, v);\n"
        "getSecondaryClonePosition(7, 0, w);\n"
        "k[7] = getSecondaryNumClones(7);\n"
        "k[8] = getSecondaryNumClones(3);\n"
        "k[11] = setSecondaryCloneShader(3, 0, 64, \"HOOK\");\n"
        "k[12] = setSecondaryCloneWO(3, 4096, 0);\n"
        "k[13] = getSecondaryNumClones(3);\n"
        "k[14] = setSecondaryCloneShader(3, 0, 2, \"NOSUCH\");\n"
        "secondarySceneSetTranslation(3, 1.0, 2.0, 3.0);\n"
        "secondarySceneSetRotation(7, 0.0, 90.0, 0.0);\n"
        "secondaryScenePop(7);\n"
        "k[15] = sceneGet();\nsceneSet(7);\nk[16] = sceneGet();\nk[17] = secondaryGetSceneIndex();\n"
        "secondarySceneGetRotation(u);\n"
        "sceneSet(-1);\nk[18] = sceneGet();\nk[19] = secondaryGetSceneIndex();\n",
        false, nullptr, nullptr);
    const std::vector<int> &k = run.k;
    EXPECT_EQ(k[0], 0);
    EXPECT_EQ(k[1], 0);
    EXPECT_EQ(k[2], -1);  // onto an occupied slot
    EXPECT_EQ(k[3], -1);  // from a free slot
    EXPECT_EQ(SCENES[8], nullptr);
    EXPECT_EQ(k[5], 10);  // clone 9 raised the count to 10
    EXPECT_EQ(k[6], 0);   // the duplicate has saved nothing yet
    EXPECT_EQ(k[7], 10);  // its first restore kept the shared clones, then saved them
    EXPECT_EQ(k[8], 10);
    EXPECT_EQ(SCENES[7]->animation, nullptr);
    EXPECT_EQ(SCENES[7]->scene, SCENES[3]->scene);
    // Each slot sees its own clones.
    EXPECT_EQ(run.v, std::vector<float>({4, 5, 6}));
    EXPECT_EQ(run.w, std::vector<float>({1, 2, 3}));
    EXPECT_EQ(SCENES[7]->clones[0]->Position.x, 1.0f);
    EXPECT_EQ(SCENES[7]->clones[0]->CloneKind, 2);
    EXPECT_EQ(SCENES[3]->clones[0], nullptr);  // free in slot 3
    EXPECT_EQ(SCENES[3]->clones[9]->Position.y, 5.0f);
    EXPECT_EQ(SCENES[7]->clones[9]->Position.y, 0.0f);
    EXPECT_EQ(k[11], -1);
    EXPECT_EQ(k[12], 0);
    EXPECT_EQ(k[13], 10);  // clone 4096 is outside the table
    EXPECT_EQ(k[14], 0);
    // Scene selection.
    EXPECT_EQ(k[15], -1);
    EXPECT_EQ(k[16], 3);  // the lowest slot showing the scene object
    EXPECT_EQ(k[17], 3);
    EXPECT_EQ(k[18], -1);
    EXPECT_EQ(k[19], -1);
    // Placement: slot 3's translation is not seen through slot 7.
    EXPECT_EQ(SCENES[3]->position.y, 2.0f);
    EXPECT_EQ(SCENES[7]->position.y, 0.0f);
    EXPECT_EQ(run.u, std::vector<float>({0, 90, 0}));  // read from the scene in use
    EXPECT_EQ(SCENES[7]->scene->SceneRotation.y, 90.0f);
    EXPECT_EQ(SCENES[7]->scene->ScenePosition.y, 0.0f);
}

TEST_F(SecondaryScenes, CloneAccessorsRoundTrip) {
    Main("k[0] = secondarySceneLoad(3, \"plain.wox\");\n");
    SceneRun run = RunSceneScript(
        "setSecondaryCloneWO(3, 0, 0);\n"
        "setSecondaryCloneAnim(3, 0, 2, 5, 0.25);\n"
        "k[0] = getSecondaryCloneKey1(3, 0);\nk[1] = getSecondaryCloneKey2(3, 0);\n"
        "r[0] = getSecondaryCloneInterpolate(3, 0);\n"
        "v.x = 1.0; v.y = 2.0; v.z = 3.0;\n"
        "setSecondaryCloneScale(3, 0, v);\ngetSecondaryCloneScale(3, 0, w);\n"
        "setSecondaryCloneRotationValues(3, 0, 7.0, 8.0, 9.0);\ngetSecondaryCloneRotation(3, 0, u);\n"
        "k[2] = setSecondaryCloneWOAsMorph(3, 1, 0);\nk[3] = getSecondaryNumClones(3);\n"
        "k[4] = resetSecondaryClones(3);\nk[5] = getSecondaryNumClones(3);\n"
        "k[6] = getSecondaryCloneKey1(77, 0);\nk[7] = getNumClones();\n"
        "secondaryScenePush(3);\nsecondarySceneSetTranslation(3, 5.0, 6.0, 7.0);\nsecondaryScenePop(3);\n"
        "sceneSet(3);\nsecondarySceneGetTranslation(v);\nsceneSet(-1);\n",
        false, nullptr, nullptr);
    EXPECT_EQ(run.k[0], 2);
    EXPECT_EQ(run.k[1], 5);
    EXPECT_EQ(run.r[0], 0.25f);
    EXPECT_EQ(run.w, std::vector<float>({1, 2, 3}));
    EXPECT_EQ(run.u, std::vector<float>({7, 8, 9}));
    EXPECT_EQ(run.k[3], 1);  // the world object has no morph keys: clone 1 not set
    EXPECT_EQ(run.k[5], 0);
    EXPECT_EQ(run.k[6], 0);  // a free slot
    EXPECT_EQ(run.k[7], Scene.nClones);
    EXPECT_EQ(run.v, std::vector<float>({5, 6, 7}));  // a restore right after a save still places
}

// The setters of the clone fields the round trip above leaves out, each
// checked in the slot's saved clones.
TEST_F(SecondaryScenes, CloneSettersOfTheRemainingFields) {
    Main("k[0] = secondarySceneLoad(3, \"plain.wox\");\n");
    SceneRun run = RunSceneScript(
        "setSecondaryCloneWO(3, 0, 0);\n"
        "v.x = 1.0; v.y = 2.0; v.z = 3.0;\n"
        "k[0] = setSecondaryClonePosition(3, 0, v);\n"
        "v.x = 10.0; v.y = 20.0; v.z = 30.0;\n"
        "k[1] = setSecondaryCloneRotation(3, 0, v);\n"
        "k[2] = setSecondaryCloneScaleValues(3, 0, 0.5, 0.25, 2.0);\n"
        "getSecondaryClonePosition(3, 0, v);\ngetSecondaryCloneRotation(3, 0, w);\n"
        "getSecondaryCloneScale(3, 0, u);\n"
        "k[3] = setSecondaryCloneShadow(3, 0, 258);\n"
        "k[4] = setSecondaryCloneDrawEnviro(3, 0, 7);\n"
        "k[5] = setSecondaryCloneWOAddedAsMorph(3, 0, 0);\n"
        "k[6] = setSecondaryCloneShaderShadowed(3, 0, 64, \"HOOK\");\n"
        "k[7] = setSecondaryCloneShaderShadowed(3, 0, 5, \"HOOK\");\n"
        "k[8] = getSecondaryNumClones(3);\n",
        false, nullptr, nullptr);
    const struct {
        int at, expected;
        const char *what;
    } rows[] = {
        {0, 0, "setSecondaryClonePosition"},
        {1, 0, "setSecondaryCloneRotation"},
        {2, 0, "setSecondaryCloneScaleValues"},
        {3, 0, "setSecondaryCloneShadow"},
        {4, 0, "setSecondaryCloneDrawEnviro"},
        {5, 0, "setSecondaryCloneWOAddedAsMorph of an object without keys"},
        {6, -1, "setSecondaryCloneShaderShadowed with slot 64"},
        {7, 0, "setSecondaryCloneShaderShadowed with an empty slot"},
        {8, 1, "no setter but the source setters raises the count"},
    };
    for (const auto &row : rows) EXPECT_EQ(run.k[row.at], row.expected) << row.what;
    EXPECT_EQ(run.v, std::vector<float>({1, 2, 3}));
    EXPECT_EQ(run.w, std::vector<float>({10, 20, 30}));
    EXPECT_EQ(run.u, std::vector<float>({0.5f, 0.25f, 2.0f}));
    ASSERT_NE(SCENES[3], nullptr);
    ASSERT_NE(SCENES[3]->clones[0], nullptr);
    const CloneRecord &c = *SCENES[3]->clones[0];
    EXPECT_EQ(c.Shadow, 2);      // the low byte of 258
    EXPECT_EQ(c.DrawEnviro, 1);  // any value but 0
    EXPECT_EQ(c.CloneKind, 0);   // the added-morph setter did not apply
    EXPECT_EQ(c.ShadowedShader, -1);
    EXPECT_EQ(c.ShadowedShaderFunction, nullptr);
}

TEST_F(SecondaryScenes, FreeingTheOwnerHandsTheSceneToItsDuplicate) {
    std::vector<int> k = Main(
        "k[0] = secondarySceneLoad(5, \"box.wox\");\nk[1] = secondarySceneDuplicate(7, 5);\n"
        "k[2] = secondarySceneDuplicate(9, 5);\nk[3] = secondarySceneOPEN(5);\n"
        "secondarySceneRegister(5);\nsecondarySceneFree(5);\n");
    ASSERT_EQ(SCENES[5], nullptr);
    ASSERT_NE(SCENES[7], nullptr);
    EXPECT_EQ(Scene.SecondaryScenes.Length, 0);  // the freed record is listed nowhere
    EXPECT_EQ(SCENES[7]->source, -1);
    EXPECT_NE(SCENES[7]->animation, nullptr);
    EXPECT_EQ(SCENES[9]->source, 7);
    EXPECT_EQ(SCENES[9]->Lightmaps, &SCENES[7]->lightmap_list);
    k = Main("k[0] = secondarySceneLOOP(7);\nk[1] = secondarySceneDraw(7);\nk[2] = secondarySceneLOOP(9);\n");
    EXPECT_EQ(SceneStackInts[100], 2);  // the shared program runs on
    Main("secondarySceneFree(7);\n");
    ASSERT_NE(SCENES[9], nullptr);
    EXPECT_EQ(SCENES[9]->source, -1);
    Main("k[0] = secondarySceneLOOP(9);\nsecondarySceneFree(9);\nsecondarySceneFree(9);\n");
    EXPECT_EQ(SceneStackInts[100], 3);
    EXPECT_EQ(SCENES[9], nullptr);
}

// The selected object stays selected while another scene is in use, and a
// selection taken in a secondary scene goes with that scene when it is freed.
TEST_F(SecondaryScenes, TheSelectionSurvivesSceneSwitches) {
    const int before = Scene.nbAddedObjects;
    std::vector<int> k = Main(
        "k[0] = newObject(5, 1);\nk[1] = selectObject(k[0]);\nk[2] = getnbVertices();\n"
        "k[3] = secondarySceneLoad(1, \"box.wox\");\nsceneSet(1);\nk[4] = getnbVertices();\n"
        "sceneSet(-1);\nk[5] = getnbVertices();\n"
        "sceneSet(1);\nk[6] = selectObject(0);\nk[7] = getnbVertices();\n"
        "sceneSet(-1);\nk[8] = getnbVertices();\n"
        "secondarySceneFree(1);\nk[9] = getnbVertices();\n");
    EXPECT_EQ(k[0], before);
    EXPECT_EQ(k[1], 0);
    EXPECT_EQ(k[3], 0);
    for (int i : {2, 4, 5}) EXPECT_EQ(k[i], 5) << i;
    EXPECT_EQ(k[6], 0);
    EXPECT_EQ(k[7], 8);  // the secondary scene's box
    EXPECT_EQ(k[8], 8);
    EXPECT_EQ(k[9], -1);  // released with its scene

    // An operation that replaces the selection, run while another scene is
    // in use, stores the new mesh in that scene's slot of the selection's
    // number and selects it there.
    k = Main("k[0] = newSphere(1.0, 4);\nk[1] = selectObject(k[0]);\nk[2] = getnbVertices();\n"
             "k[3] = secondarySceneLoad(2, \"box.wox\");\nsceneSet(2);\nk[4] = tesselate();\n"
             "k[5] = getnbVertices();\nsceneSet(-1);\n");
    EXPECT_EQ(k[1], 0);
    EXPECT_EQ(k[3], 0);
    EXPECT_EQ(k[4], 0);
    EXPECT_GT(k[5], k[2]);
    ASSERT_NE(SCENES[2], nullptr);
    EXPECT_EQ(SCENES[2]->scene->addedObjects[k[0]], object_create);
    EXPECT_EQ(SCENES[2]->scene->nbAddedObjects, 1);
    Main("secondarySceneFree(2);\n");
    EditReleaseObject(Scene.addedObjects[k[0]]);
    Scene.addedObjects[k[0]] = nullptr;
    SetSelectedObject(nullptr);
    added_create = -1;
    EditReleaseObject(Scene.addedObjects[before]);
    Scene.addedObjects[before] = nullptr;
    Scene.nbAddedObjects = before;
}

// A LOOP of a scene registered as main takes the frame camera from it as the
// frame loop does for the main scene (here its stored camera, camera mode
// 666); a LOOP of a secondary scene leaves the frame camera to the caller.
TEST_F(SecondaryScenes, ALoopOfASceneRegisteredAsMainTakesItsCamera) {
    Main("secondarySceneLoad(4, \"plain.wox\");\n");
    ASSERT_NE(SCENES[4], nullptr);
    WOX *w = SCENES[4]->scene;
    const int32_t keptMode = TAG_CAMERA;
    const CVector keptCamera = Camera, keptTarget = Target;
    const CVector eye = MakeVector(3, 4, 5), target = MakeVector(0, 1, 0), mark = MakeVector(-7, -7, -7);
    TAG_CAMERA = 666;
    for (bool asMain : {false, true}) {
        SCOPED_TRACE(asMain ? "registered as main" : "secondary");
        w->CameraEye = eye;
        w->CameraTarget = target;
        TMP_Camera = TMP_Target = Target = mark;
        MVIEW.Id();
        Main(asMain ? "secondarySceneRegisterAsMain(4);\nsecondarySceneLOOP(4);\n" : "secondarySceneLOOP(4);\n");
        if (!asMain) {
            EXPECT_EQ(TMP_Camera.x, mark.x);
            EXPECT_EQ(Target.x, mark.x);
            EXPECT_EQ(MVIEW.m[12], 0.0f);
            continue;
        }
        for (const CVector *v : {&Camera, &TMP_Camera, &w->CameraEye}) {
            EXPECT_EQ(v->x, eye.x);
            EXPECT_EQ(v->z, eye.z);
        }
        for (const CVector *v : {&Target, &TMP_Target, &w->CameraTarget}) EXPECT_EQ(v->y, target.y);
        CMatrix view;
        view.Id();
        view.View(eye, target - eye, ROLL);
        for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(MVIEW.m[i], view.m[i]) << i;
    }
    Main("sceneSetContainers(-1);\nsecondarySceneUnregisterAsMain(4);\n");
    TAG_CAMERA = keptMode;
    Camera = keptCamera;
    Target = keptTarget;
}

TEST_F(SecondaryScenes, LightsSelectionSwitchesAndRegistering) {
    Render.nLights = 3;
    std::vector<int> k = Main(
        "k[0] = secondarySceneLoad(4, \"plain.wox\");\n"
        "v.x = 1.0; v.y = 2.0; v.z = 3.0;\nw.x = 1.0; w.y = 1.0; w.z = 1.0;\n"
        "k[1] = secondarySceneDrawLight(4, v, w, 0.5, 1);\n"
        "k[2] = secondarySceneDrawLightRange(4, v, w, 0.5, 30.0, 0);\n"
        "k[3] = secondarySceneDrawLight(40, v, w, 0.5, 1);\n"
        "sceneSet(4);\nk[4] = sceneGet();\nsecondarySceneSwitchParent();\nk[5] = sceneGet();\n"
        "secondarySceneSwitchBack();\nk[6] = sceneGet();\nsecondarySceneSwitchBack();\nk[7] = sceneGet();\n"
        "sceneSet(-666);\nk[8] = sceneGet();\nsceneSet(123);\nk[9] = sceneGet();\n"
        "secondarySceneRegister(4);\nsecondarySceneRegister(4);\nk[10] = 1;\n"
        "secondarySceneRegisterAsMain(4);\n"
        "sceneSetContainers(4);\n");
    EXPECT_EQ(Render.nLights, 3);
    EXPECT_EQ(Render.lights[3].range, 30.0f);
    EXPECT_EQ(k[4], 4);
    EXPECT_EQ(k[5], -1);
    EXPECT_EQ(k[6], 4);
    EXPECT_EQ(k[7], 4);  // nothing saved: the scene in use stays
    EXPECT_EQ(k[8], -1);
    EXPECT_EQ(k[9], -1);  // a free slot changes nothing
    EXPECT_EQ(Scene.SecondaryScenes.Length, 1);
    EXPECT_FALSE(SCENES[4]->scene->IsSecondaryScene);
    EXPECT_EQ(Render.textureContainer[0], SCENES[4]->TextureContainer);
    Main("sceneSetContainers(-1);\nsecondarySceneUnregisterAsMain(4);\n");
    EXPECT_EQ(Scene.SecondaryScenes.Length, 0);
    EXPECT_TRUE(SCENES[4]->scene->IsSecondaryScene);
    // Unregistering under either name takes the scene off the list; a free
    // slot changes nothing.
    for (const char *unregister : {"secondarySceneUnregister", "secondarySceneDelete"}) {
        SCOPED_TRACE(unregister);
        Main("secondarySceneRegister(4);\n");
        EXPECT_EQ(Scene.SecondaryScenes.Length, 1);
        const std::string call = std::string("k[0] = ") + unregister + "(40);\nk[1] = " + unregister + "(4);\n";
        std::vector<int> r = Main(call);
        EXPECT_EQ(r[0], 0);
        EXPECT_EQ(r[1], 0);
        EXPECT_EQ(Scene.SecondaryScenes.Length, 0);
        EXPECT_TRUE(SCENES[4]->scene->IsSecondaryScene);
    }
}

// A loaded slot's placement and clones are not written into, nor its
// lights read from, a one-float array given for a vector; a float array of
// three takes them. Interpreted and as generated code alike.
TEST_F(SecondaryScenes, ShortStorageForAVectorIsNeitherWrittenNorRead) {
    Main("k[0] = secondarySceneLoad(3, \"plain.wox\");\nsetSecondaryCloneWO(3, 0, 0);\n"
         "setSecondaryClonePositionValues(3, 0, 7.0, 8.0, 9.0);\nsecondaryScenePush(3);\n"
         "secondarySceneSetTranslation(3, 4.0, 5.0, 6.0);\nsecondaryScenePop(3);\n");
    ASSERT_NE(SCENES[3], nullptr);
    const char script[] =
        "{\nfloat a[1];\nfloat c[3];\nfloat t[3];\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n  a[0] = 1;\n"
        "  getSecondaryClonePosition(3, 0, a);\n  sceneSet(3);\n  secondarySceneGetTranslation(a);\n"
        "  secondarySceneGetTranslation(t);\n  sceneSet(-1);\n  secondarySceneDrawLight(3, a, a, 1.0, 0);\n"
        "  getSecondaryClonePosition(3, 0, c);\n}\nvoid CLOSE()\n{\n}\n}\n";
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated code" : "interpreted");
        script_native_code_enabled = native;
        Program *program = new Program();
        ASSERT_TRUE(ScriptLoadText(program, script, Translate, Class));
        CleanDebug();
        program->loop->intExecute(nullptr, nullptr);
        CleanDebug();
        EXPECT_EQ(Floats(SceneGlobal(program, "a"), 1), std::vector<float>({1}));
        EXPECT_EQ(Floats(SceneGlobal(program, "c"), 3), std::vector<float>({7, 8, 9}));
        EXPECT_EQ(Floats(SceneGlobal(program, "t"), 3), std::vector<float>({4, 5, 6}));
        EXPECT_EQ(Render.nLights, 0);
        program->Release();
        delete program;
    }
    script_native_code_enabled = true;
}

TEST_F(SecondaryScenes, ValueSlotsAreSharedIndependentAndKept) {
    SceneRun run = RunSceneScript(
        "secondarySceneGetMatrix(7, m);\nsecondarySceneGetVector(7, v);\n"
        "secondarySceneSetInt(2, 9);\nsecondarySceneSetFloat(2, 1.5);\n"
        "r[0] = secondarySceneGetFloat(2);\nk[0] = secondarySceneGetInt(2);\n"
        "k[1] = secondarySceneGetInt(5000);\nsecondarySceneSetInt(-3, 4);\n"
        "w.x = 4.0; w.y = 5.0; w.z = 6.0;\nsecondarySceneSetVector(8, w);\n",
        false, nullptr, nullptr);
    const std::vector<float> id = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(run.m, id);
    EXPECT_EQ(run.v, std::vector<float>({0, 0, 0}));
    EXPECT_EQ(run.r[0], 1.5f);
    EXPECT_EQ(run.k[0], 9);
    EXPECT_EQ(run.k[1], 0);
    // A secondary script reads them; a free keeps them.
    WriteScene(dir + "/reader.wox", {{true, "B", 0, 0, 0, 1, 1023}},
               "vector q;\nfloat f;\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n  secondarySceneGetVector(8, q);\n"
               "  f = q.y * secondarySceneGetFloat(2);\n  secondarySceneSetInt(107, f);\n}\nvoid CLOSE()\n{\n}\n");
    Main("secondarySceneLoad(2, \"reader.wox\");\nsecondarySceneLOOP(2);\nsecondarySceneFree(2);\n");
    EXPECT_EQ(SceneStackInts[107], 7);
    EXPECT_EQ(SceneStackFloats[2], 1.5f);
    EXPECT_EQ(SceneStackVectors[8].z, 6.0f);
    SceneStackInts[2] = 0;
    SceneStackFloats[2] = 0;
    SceneStackVectors[8].Init(0, 0, 0);
    SceneStackInts[107] = 0;
}

// The placement-matrix rows share their names with the value-slot rows
// registered before them, so a script call reaches the value slots; the
// rows' own host functions still write the record's matrix and read the
// matrix of the scene in use.
TEST_F(SecondaryScenes, PlacementMatrixRowsBehindTheValueSlotNames) {
    ASSERT_EQ(Main("k[0] = secondarySceneLoad(3, \"plain.wox\");\n")[0], 0);
    const TranslationVars &set = Translate[1240], &get = Translate[1243];
    ASSERT_STREQ(set.name, "int secondarySceneSetMatrix(int scn,matrix m)");
    ASSERT_STREQ(get.name, "int secondarySceneGetMatrix(matrix m)");
    ASSERT_TRUE(set.int_function && get.int_function);

    // Member a<r><c> of the script's matrix is element (r, c).
    float by_member[16];
    for (int k = 0; k < 16; k++) by_member[k] = (float)(k + 1);
    Variable p[16];
    p[0].int_value = 3;
    p[1].struct_type = -1;
    p[1].float_storage = by_member;
    const CMatrix scene_before = SCENES[3]->scene->SceneMatrix;
    EXPECT_EQ(set.int_function(p), 0);
    const CMatrix &placed = SCENES[3]->matrix;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_EQ(placed.m[4 * r + c], by_member[4 * c + r]) << r << c;
    // The scene object takes it at the record's next restore, not now.
    EXPECT_EQ(memcmp(SCENES[3]->scene->SceneMatrix.m, scene_before.m, sizeof scene_before.m), 0);

    // A free slot stores nothing.
    p[0].int_value = 9;
    for (float &f : by_member) f = -1.0f;
    EXPECT_EQ(set.int_function(p), 0);
    EXPECT_EQ(SCENES[9], nullptr);
    EXPECT_EQ(placed.m[1], 5.0f);

    // The getter reads the scene in use.
    CMatrix own;
    for (int k = 0; k < 16; k++) own.m[k] = (float)(100 + k);
    SCENES[3]->scene->SceneMatrix = own;
    ActualScene = SCENES[3]->scene;
    float read[16] = {};
    Variable q[16];
    q[0].struct_type = -1;
    q[0].float_storage = read;
    EXPECT_EQ(get.int_function(q), 0);
    ActualScene = &Scene;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_EQ(read[4 * c + r], own.m[4 * r + c]) << r << c;
}

}  // namespace

namespace {

// The scene drawn into the frame: the main scene's built-in effects are
// handed to the secondary scene at its load; its box is drawn where the
// slot's placement puts it once the placement is restored.
struct SecondaryScenesDraw : SecondaryScenes {
    void SetUp() override {
        SecondaryScenes::SetUp();
        focal_ = Render.focal;
        camera_ = Camera;
        target_ = Target;
        Scene.ShadowsMethod = 0;
        // A fresh set: an earlier suite may have built more of it, with
        // other samplers, and the draw would pick those effects.
        Scene.shaders_kill();
        Scene.shaders_init();
        Render.SetParams(RS_BUMP_OFFSET, 224);
    }
    void TearDown() override {
        SecondaryScenes::TearDown();
        Scene.shaders_kill();
        Render.nLights = 0;
        Render.SetEffect(nullptr);
        // The focal length and the camera are the process's: a later test
        // that sets up its projection gets the one it would get alone.
        Render.focal = focal_;
        Camera = camera_;
        Target = target_;
    }
    float focal_ = 0.0f;
    CVector camera_, target_;
    static std::vector<unsigned char> Frame() {
        glFinish();
        std::vector<unsigned char> px(4 * WX * WY);
        glReadPixels(0, 0, WX, WY, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // Brightest channel at the screen pixel of a world point.
    static int At(const std::vector<unsigned char> &px, CVector p) {
        CMatrix vp = Render.viewMatrixGL * Render.effectProjection;
        const float *m = vp.m;
        const float x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
        const float y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
        const float w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
        const int sx = (int)((x / w + 1) * 0.5f * WX), sy = (int)((y / w + 1) * 0.5f * WY);
        if (sx < 0 || sy < 0 || sx >= WX || sy >= WY) return -1;
        const unsigned char *c = &px[4 * (sy * WX + sx)];
        return std::max(c[0], std::max(c[1], c[2]));
    }
};

TEST_F(SecondaryScenesDraw, DrawUsesThePlacementTheSceneObjectHolds) {
    WriteScene(dir + "/px.wox", {{true, "BOX", 0, 0, 0, 2, 1023}}, nullptr);
    ASSERT_EQ(Main("k[0] = secondarySceneLoad(1, \"px.wox\");\n")[0], 0);
    SecondaryScene *r = SCENES[1];
    WOX *w = r->scene;
    ASSERT_NE(w->EFFECT_SCRIPT_AMBIENT, nullptr);
    // What the closing stages of a lit load would build: the box's bounds,
    // light slot and buffer, and its textures in the slot's container.
    CObject3D *o = w->addedObjects[0];
    o->Attribut = 1;
    o->OptimalRadiusValue = o->CalculateOptimalRadius();
    o->AddedLights[0] = 0, o->AddedLights[1] = o->AddedLights[2] = -1;
    o->ContainingWorld = -1;
    o->CalculateNormals(-1);
    w->AddedVB[0] = Render.CreateMultiGroupFrom(o, 0x8D);
    SecondarySwitchRenderer(r);
    std::vector<unsigned char> flat(4 * 16, 255);
    for (int i = 0; i < 16; i++) flat[4 * i] = flat[4 * i + 1] = 128;
    Render.CreateTexture(224, 4, 4, (char *)flat.data(), 4, 4, 1);
    SecondarySwitchRendererBack();
    for (CVertexBuffer *e : {w->EFFECT_SCRIPT_AMBIENT, w->EFFECT_SCRIPT_BUMPWO_A_BASIC}) {
        e->setTexture("Tex", 1023);
        e->setTexture("Bump", 224);
    }
    w->AmbientSecond.Init(0.3f, 0.3f, 0.3f);
    Render.SetLightPoint(0, MakeVector(0, 0, -30), 1, 1, 1, 0.0f, 1000.0f);
    Render.nLights = 1;
    Render.focal = 40.0f;
    Camera = MakeVector(0, 0, -14);
    Target = MakeVector(0, 0, 0);
    w->SetCamera(Camera, Target);
    Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    Render.InitViewport();
    Render.LoadViewMatrix(w->ViewMatrix);
    Render.SetProjection();
    const CVector here = MakeVector(-0.5f, 0, -1), there = MakeVector(2.5f, 0, -1);

    Render.ClearVideoAndZBuffer(0, 0, 0);
    Main("secondarySceneSetTranslation(1, 3.0, 0.0, 0.0);\nsecondarySceneDraw(1);\n");
    std::vector<unsigned char> px = Frame();
    EXPECT_GT(At(px, here), 20);  // still at the old place
    EXPECT_EQ(At(px, there), 0);

    Render.ClearVideoAndZBuffer(0, 0, 0);
    Main("secondaryScenePop(1);\nsecondarySceneDraw(1);\n");
    px = Frame();
    EXPECT_EQ(At(px, here), 0);
    EXPECT_GT(At(px, there), 20);  // at the new place
    EXPECT_EQ(Render.nLights, 1);
}

}  // namespace
