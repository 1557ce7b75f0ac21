// A scene script that switches to another scene file ("executeWOX"),
// played through the player's own start-up and frame loop: the next turn of
// the loop loads the other scene from the first one's folder and plays on
// with it, its added objects shown and animated, and a scene file without a
// script runs none (not the script of the scene before it). The other
// scene's navigation objects ("NAV...") are hidden when the switch starts its
// script and shown when it does not; an object named exactly "TAG" is
// hidden either way. The switch frees the plant shadows of the scene it
// leaves, and the load makes resized surfaces again at their own sides.
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "anim/anim.h"
#include "anim/animation_time.h"
#include "app/prog.h"
#include "frame/editor_view.h"
#include "frame/frame_draw.h"
#include "mesh/object3d.h"
#include "render/glow_settings.h"
#include "scene/wox.h"
#include "script/named_values.h"
#include "builtins/builtins_scene_control.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

// Writes a.wox, whose OPEN runs `before` and then switches to b.wox, and
// b.wox with the script `second` (none when null), one added box each.
bool WriteSwitchPair(const std::string &dir, const char *before, const char *second) {
    const PlayerSceneBox boxes[1] = {{true, "BOX", 0, -1.0f, 0, 1, 1, 1}};
    const std::string first = std::string("void OPEN()\n{\n") + before +
                              "  executeWOX(\"b.wox\");\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n";
    return WritePlayerScene((dir + "/a.wox").c_str(), boxes, 1, first.c_str(), nullptr, 0) &&
           WritePlayerScene((dir + "/b.wox").c_str(), boxes, 1, second, nullptr, 0);
}

TEST(PlayerSceneSwitch, TheNextTurnLoadsTheOtherSceneWithoutTheFirstOnesScript) {
    ASSERT_TRUE(PlayerTestWindow(160, 120));
    const std::string dir = PlayerTestDir("sceneswitch"), a = dir + "/a.wox", b = dir + "/b.wox";
    const PlayerSceneBox first[1] = {{true, "FIRST", 0, -1.0f, 0, 1, 1, 1}};
    const PlayerSceneBox second[3] = {{false, "FLOOR", 0, 0.25f, 0, 12, 0.5f, 12},
                                      {true, "BOX", 0, -1.0f, 0, 1, 1, 1},
                                      {true, "BALL", 2, -1.0f, 0, 1, 1, 1}};
    ASSERT_TRUE(WritePlayerScene(a.c_str(), first, 1,
                                 "void OPEN()\n{\n  executeWOX(\"b.wox\");\n}\nvoid LOOP()\n{\n}\n"
                                 "void CLOSE()\n{\n}\n",
                                 nullptr, 0));
    ASSERT_TRUE(WritePlayerScene(b.c_str(), second, 3, nullptr, nullptr, 0));
    ASSERT_TRUE(PlayerStartUpAlone(a));
    ASSERT_EQ(Scene.nbAddedObjects, 1);
    EXPECT_EQ(load_another_wox, SCENE_SWITCH_LOAD) << "the script's request";
    EXPECT_EQ(std::string(wox_file_to_load), b);
    Scene.firstSelectedWorldObject = 3;
    EXPECT_TRUE(FrameLoopTurn()) << "the loop plays on";
    EXPECT_EQ(load_another_wox, SCENE_SWITCH_NONE);
    // The other scene has no script: the first one's does not run again.
    EXPECT_EQ(Text_script_anim[0], 0);
    EXPECT_EQ(Scene.ScriptText[0], 0);
    ASSERT_EQ(Scene.nbAddedObjects, 2);
    EXPECT_EQ(Scene.nbObjects, 1);
    EXPECT_EQ(ANIM, 1);
    EXPECT_EQ(Scene.firstSelectedWorldObject, 0);
    for (int j = 0; j < Scene.nbAddedObjects; j++) {
        const CObject3D *o = Scene.addedObjects[j];
        ASSERT_NE(o, nullptr);
        SCOPED_TRACE(o->Name);
        EXPECT_STREQ(o->Name, second[j + 1].name);
        EXPECT_EQ(Scene.AddedVisible[j], 1);
        EXPECT_EQ(Scene.AddedAnimated[j], 1);
    }
    EXPECT_TRUE(FrameLoopTurn()) << "the other scene plays";
    PlayerShutDownAlone(dir, a);
    unlink(b.c_str());
    rmdir(dir.c_str());
}

// The added objects of the other scene after the turn that switched to it
// and after the next: the switch shows every added object but "TAG"; the
// start of its script, when the switch starts it, hides "TAG" and every name
// containing "NAV"; the frame hides "TAG" while the animation runs; the load
// gives each its local bounds. An unlit scene is drawn as the editor view,
// whose first frame after the number of added objects changed shows them all
// again (and the frames after it hide "TAG" once more).
TEST(PlayerSceneSwitch, NavigationAndTagObjectsOfTheOtherSceneFollowTheSwitchsSteps) {
    ASSERT_TRUE(PlayerTestWindow(160, 120));
    const std::string dir = PlayerTestDir("sceneswitchnav"), a = dir + "/a.wox";
    const PlayerSceneBox first[1] = {{true, "FIRST", 0, -1.0f, 0, 1, 1, 1}};
    PlayerSceneBox second[6] = {{false, "FLOOR", 0, 0.25f, 0, 12, 0.5f, 12},
                                {true, "TAG", -2, -1.0f, 0, 1, 1, 1},
                                {true, "TAGGED", -1, -1.0f, 0, 1, 1, 1},
                                {true, "NAV0", 0, -1.0f, 0, 1, 1, 1},
                                {true, "XNAVY", 1, -1.0f, 0, 1, 1, 1},
                                {true, "BOX", 2, -1.0f, 0, 1, 1, 1}};
    second[0].realTime = true;
    ASSERT_TRUE(WritePlayerScene(a.c_str(), first, 1,
                                 "void OPEN()\n{\n  executeWOX(\"b.wox\");\n}\nvoid LOOP()\n{\n}\n"
                                 "void CLOSE()\n{\n}\n",
                                 nullptr, 0));
    const char *script = "void OPEN()\n{\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n";
    const struct {
        bool lit;
        int executeScript;
        int shown[2][5];  // after each turn: TAG, TAGGED, NAV0, XNAVY, BOX
    } rows[] = {{true, 1, {{0, 1, 0, 0, 1}, {0, 1, 0, 0, 1}}},
                {true, 0, {{0, 1, 1, 1, 1}, {0, 1, 1, 1, 1}}},
                {false, 1, {{1, 1, 1, 1, 1}, {0, 1, 1, 1, 1}}},
                {false, 0, {{1, 1, 1, 1, 1}, {0, 1, 1, 1, 1}}}};
    const int kept = TAG_ANIM_EXECUTESCRIPT;
    const std::string b = dir + "/b.wox";
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "lit " << r.lit << ", script started by the switch " << r.executeScript);
        ASSERT_TRUE(PlayerTestWindow(160, 120));
        ASSERT_TRUE(WritePlayerScene(b.c_str(), second, 6, script, nullptr, 0, r.lit, nullptr, 0, r.lit ? 0 : -1));
        // No editor frame yet, as in a player just started.
        prevsceneadded = -1;
        ASSERT_TRUE(PlayerStartUpAlone(a));
        ASSERT_EQ(load_another_wox, SCENE_SWITCH_LOAD);
        TAG_ANIM_EXECUTESCRIPT = r.executeScript;
        for (int turn = 0; turn < 2; turn++) {
            SCOPED_TRACE(turn == 0 ? "the turn of the switch" : "the next turn");
            EXPECT_TRUE(FrameLoopTurn());
            EXPECT_EQ(Scene.FullRendering, r.lit ? 1 : 0);
            ASSERT_EQ(Scene.nbAddedObjects, 5);
            for (int j = 0; j < 5; j++) {
                ASSERT_NE(Scene.addedObjects[j], nullptr);
                EXPECT_STREQ(Scene.addedObjects[j]->Name, second[j + 1].name);
                EXPECT_EQ(Scene.AddedVisible[j], r.shown[turn][j]) << second[j + 1].name;
                // Its local bounds: the box round its place, whether or not
                // a script run started.
                const CObject3D *o = Scene.addedObjects[j];
                EXPECT_NEAR(o->LocalMax.x - o->LocalMin.x, second[j + 1].sx, 1e-4f) << second[j + 1].name;
                EXPECT_NEAR(o->LocalMax.y - o->LocalMin.y, second[j + 1].sy, 1e-4f) << second[j + 1].name;
                EXPECT_NEAR(o->LocalMin.z + o->LocalMax.z, 0.0f, 1e-4f) << second[j + 1].name;
            }
            EXPECT_EQ(Scene.WorldVisible[0], 1);
            EXPECT_EQ(Scene.objects[0]->NavPartner, 2) << "world object 0's partner NAV0";
        }
        TAG_ANIM_EXECUTESCRIPT = kept;
        STENCILSHADOW_MANIA = 0;
        PlayerShutDown();
        NetOffline = false;
        CloseTestWindow();
    }
    TAG_ANIM_EXECUTESCRIPT = kept;
    unlink(a.c_str());
    unlink(b.c_str());
    rmdir(dir.c_str());
}

// A switch frees the plant shadows of the scene it leaves, their textures in
// the renderer with them: the other scene, without plants, leaves none.
TEST(PlayerSceneSwitch, TheSwitchFreesThePlantShadowsOfTheSceneItLeaves) {
    ASSERT_TRUE(PlayerTestWindow(160, 120));
    const std::string dir = PlayerTestDir("sceneswitchplants"), a = dir + "/a.wox", b = dir + "/b.wox";
    PlayerSceneBox first[3] = {{false, "GROUND", 0, 0.25f, 0, 12, 0.5f, 12},
                               {false, "TREE", 2, 0, 2, 1, 2.5f, 1},
                               {false, "BUSH", -3, 0, -2, 1, 1.2f, 1}};
    first[0].realTime = true;
    first[0].kind = 2;
    first[1].plant = 3;
    first[2].plant = 2;
    const PlayerSceneBox second[1] = {{false, "FLOOR", 0, 0.25f, 0, 12, 0.5f, 12}};
    ASSERT_TRUE(WritePlayerScene(a.c_str(), first, 3,
                                 "void OPEN()\n{\n  executeWOX(\"b.wox\");\n}\nvoid LOOP()\n{\n}\n"
                                 "void CLOSE()\n{\n}\n",
                                 nullptr, 0, true, nullptr, 0, 0));
    ASSERT_TRUE(WritePlayerScene(b.c_str(), second, 1, nullptr, nullptr, 0, true, nullptr, 0, 0));
    ASSERT_TRUE(PlayerStartUpAlone(a));
    ASSERT_EQ(Scene.nVegetals, 2);
    const int base = Scene.VegetalShadowTextureBase;
    for (int i = 0; i < 2; i++) {
        ASSERT_GT(Scene.VegetalShadowSizes[i], 0) << "plant " << i;
        EXPECT_NE(Render.textureContainer[0]->get(base + i), nullptr) << "plant " << i;
    }
    ASSERT_EQ(load_another_wox, SCENE_SWITCH_LOAD);
    EXPECT_TRUE(FrameLoopTurn());
    EXPECT_EQ(Scene.nVegetals, 0);
    ASSERT_EQ(Scene.nbObjects, 1);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(Render.textureContainer[0]->get(base + i), nullptr) << "plant " << i;
        EXPECT_EQ(Scene.VegetalShadowSizes[i], 0) << "plant " << i;
    }
    PlayerShutDownAlone(dir, a);
    unlink(b.c_str());
    rmdir(dir.c_str());
}

// The load builds the plant shadows only for a lit scene: an unlit scene
// with plants has none, the lit one it switches to has them. The load sets
// SUPERRENDU from the scene's lighting flag before any frame.
TEST(PlayerSceneSwitch, TheLoadBuildsPlantShadowsOnlyForALitScene) {
    ASSERT_TRUE(PlayerTestWindow(160, 120));
    const std::string dir = PlayerTestDir("sceneswitchlitplants"), a = dir + "/a.wox", b = dir + "/b.wox";
    PlayerSceneBox boxes[2] = {{false, "GROUND", 0, 0.25f, 0, 12, 0.5f, 12}, {false, "TREE", 2, 0, 2, 1, 2.5f, 1}};
    boxes[0].realTime = true;
    boxes[0].kind = 2;
    boxes[1].plant = 3;
    ASSERT_TRUE(WritePlayerScene(a.c_str(), boxes, 2,
                                 "void OPEN()\n{\n  executeWOX(\"b.wox\");\n}\nvoid LOOP()\n{\n}\n"
                                 "void CLOSE()\n{\n}\n",
                                 nullptr, 0, false, nullptr, 0, 0));
    ASSERT_TRUE(WritePlayerScene(b.c_str(), boxes, 2, nullptr, nullptr, 0, true, nullptr, 0, 0));
    SUPERRENDU = 1;  // as a lit frame before leaves it
    ASSERT_TRUE(PlayerStartUpAlone(a));
    const int base = Scene.VegetalShadowTextureBase;
    ASSERT_EQ(Scene.nVegetals, 1);
    EXPECT_EQ(Scene.FullRendering, 0);
    EXPECT_EQ(SUPERRENDU, 0) << "the load copies the unlit scene's lighting flag";
    EXPECT_EQ(Scene.VegetalShadowSizes[0], 0) << "the unlit scene";
    EXPECT_EQ(Render.textureContainer[0]->get(base), nullptr) << "the unlit scene";
    EXPECT_TRUE(FrameLoopTurn());
    ASSERT_EQ(Scene.nVegetals, 1);
    EXPECT_EQ(Scene.FullRendering, 1);
    EXPECT_GT(Scene.VegetalShadowSizes[0], 0) << "the lit scene";
    EXPECT_NE(Render.textureContainer[0]->get(base), nullptr) << "the lit scene";
    PlayerShutDownAlone(dir, a);
    unlink(b.c_str());
    rmdir(dir.c_str());
}

// The scene load makes the surfaces a script of the scene before made at
// other sizes again at their own sides, and the temporary surface again from
// the window's size.
TEST(PlayerSceneSwitch, TheLoadMakesResizedSurfacesAgainAtTheirSides) {
    ASSERT_TRUE(PlayerTestWindow(160, 120));
    const std::string dir = PlayerTestDir("sceneswitchsurfaces"), a = dir + "/a.wox", b = dir + "/b.wox";
    ASSERT_TRUE(WriteSwitchPair(
        dir, "  setupSecondarySurface(50039, 64, 48);\n  setupSecondarySurface(50044, 32, 32);\n", nullptr));
    ASSERT_TRUE(PlayerStartUpAlone(a));
    const int glow = 50039 - 50038, temporary = 50044 - 50038;
    ASSERT_EQ(Render.surfaceWidth[glow], 64) << "the script's size";
    ASSERT_EQ(Render.surfaceHeight[glow], 48);
    ASSERT_EQ(Render.surfaceWidth[temporary], 32);
    const int base = Render.surfaceSize[glow];
    EXPECT_TRUE(FrameLoopTurn());
    EXPECT_EQ(Render.surfaceWidth[glow], base);
    EXPECT_EQ(Render.surfaceHeight[glow], base);
    EXPECT_EQ(Render.surfaceWidth[temporary], SecondarySurfaceSide(160));
    EXPECT_EQ(Render.surfaceHeight[temporary], SecondarySurfaceSide(160));
    PlayerShutDownAlone(dir, a);
    unlink(b.c_str());
    rmdir(dir.c_str());
}

// "GLOW" is the main scene's glow level: a script's GLOW = 3 is the level
// the frame draws with, and the next scene's script reads the level that
// scene's file stores (0), not the one the script before it set.
TEST(PlayerSceneSwitch, TheScriptsGlowIsTheScenesOwnAndTheNextSceneReadsItsFile) {
    ASSERT_TRUE(PlayerTestWindow(160, 120));
    const std::string dir = PlayerTestDir("sceneswitchglow"), a = dir + "/a.wox", b = dir + "/b.wox";
    ASSERT_TRUE(WriteSwitchPair(dir, "  GLOW = 3;\n",
                                "void OPEN()\n{\n  PARAMETER1 = GLOW + 10;\n}\nvoid LOOP()\n{\n}\n"
                                "void CLOSE()\n{\n}\n"));
    const int kept_mega = MEGA_GLOW, kept_parameter = PARAMETER_1;
    MEGA_GLOW = -1;
    ASSERT_TRUE(PlayerStartUpAlone(a));
    EXPECT_EQ(Scene.Glow, 3);
    EXPECT_GT(GlowStrength(), 0.0f) << "the frame's glow";
    EXPECT_TRUE(FrameLoopTurn());
    EXPECT_EQ(Scene.Glow, 0);
    EXPECT_EQ(PARAMETER_1, 10);
    MEGA_GLOW = kept_mega;
    PARAMETER_1 = kept_parameter;
    PlayerShutDownAlone(dir, a);
    unlink(b.c_str());
    rmdir(dir.c_str());
}

}  // namespace
