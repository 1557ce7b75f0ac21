// A floor mirror inside a room, played through the player started in this
// process: an empty floor that reflects the room above it, a lightmapped
// pedestal standing on it and an added box above it, lit by one light above
// them. The floor is only marked as a mirror (no world loop draws it), so
// what shows on it is the reflection alone.
#include "app/demo_scenes.h"
#include "frame/frame_draw.h"
#include "frame/frame_lines.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

const char *const kMirrorScript = "void OPEN()\n{\n}\n"
                                  "void LOOP()\n{\n}\n"
                                  "void CLOSE()\n{\n}\n";

const int kFloor = 1;

// The room, the floor at y = 0 (its faces turned down: an empty object is
// seen from inside), the pedestal, whose size lets the mirror take the box,
// and the box, its underside at y = -1.
bool WriteMirrorScene(const std::string &path) {
    PlayerSceneBox boxes[4] = {{false, "ROOM", 0, -5, 0, 40, 40, 40},
                               {false, "FLOOR", 0, 0, 0, 12, 0, -12},
                               {false, "PEDESTAL", 3, -0.5f, -3, 2, 1, 2},
                               {true, "BOX", 0, -1.5f, 0, 1, 1, 1}};
    boxes[0].realTime = boxes[kFloor].realTime = true;
    boxes[kFloor].kind = 0;
    boxes[kFloor].mirror = true;
    boxes[kFloor].cells = 1;
    boxes[2].kind = 1;
    const PlayerSceneLight light = {3, -4, 0, 1, 1, 1, 0.5f, 16.0f};
    return WritePlayerScene(path.c_str(), boxes, 4, kMirrorScript, nullptr, 0, true, &light, 1, 0);
}

// An added object in the mirror is drawn with its ambient layer and then
// its lights, both through the mirror: the box's underside, which the light
// above does not reach, shows in the floor at the ambient colour times the
// white texture; its side turned to the light is brighter.
TEST(PlayerFloorMirror, AReflectedAddedObjectKeepsItsAmbientLayer) {
    ASSERT_TRUE(PlayerTestWindow(320, 240));
    const std::string dir = PlayerTestDir("playermirror"), path = dir + "/mirror.wox";
    ASSERT_TRUE(WriteMirrorScene(path));
    ASSERT_TRUE(PlayerStartUpAlone(path));
    ASSERT_EQ(Scene.nbObjects, 3);
    ASSERT_EQ(Scene.nbAddedObjects, 1);
    // The floor reflects the room above it (up is -y): its plane turned to
    // the room, on its positive side; and no world loop draws it.
    CPlane &plane = Scene.objects[kFloor]->Planes[0];
    plane.Init(-plane.a, -plane.b, -plane.c, -plane.d);
    Scene.WorldSmoothing[kFloor] = 2;
    PlayerShot shot;
    for (int f = 0; f < 3; f++) shot = PlayerNextFrame(dir);
    ASSERT_FALSE(shot.rgb.empty());
    // The plane y = 0 takes a point (x, y, z) to (x, -y, z).
    const float under = PlayerShotPatchLuma(shot, MakeVector(0.0f, 1.0f, 0.0f));
    const float side = PlayerShotPatchLuma(shot, MakeVector(0.5f, 1.5f, 0.0f));
    const CRGBA &a = Scene.AmbientSecond;
    const float ambient = 255.0f * (a.r + a.g + a.b) / 3.0f;
    ASSERT_GT(ambient, 15.0f);
    EXPECT_NEAR(under, ambient, 8.0f) << "the underside's mirror image at the ambient colour";
    EXPECT_GT(side, under + 30.0f) << "the side turned to the light, lit in the mirror";
    PlayerShutDownAlone(dir, path);
}

}  // namespace
