// A scene script that switches to another scene file ("executeWOX"),
// played through the player's own start-up and frame loop: the next turn of
// the loop loads the other scene from the first one's folder and plays on
// with it, its added objects shown and animated, and a scene file without a
// script runs none (not the script of the scene before it).
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "anim/anim.h"
#include "anim/animation_time.h"
#include "app/prog.h"
#include "frame/frame_draw.h"
#include "mesh/object3d.h"
#include "scene/wox.h"
#include "script/builtins/builtins_scene_control.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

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

}  // namespace
