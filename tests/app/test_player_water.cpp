// The water effect of a scene script played through the player: an
// exterior floor that reflects about its top face, a box above it, and a
// script that turns the water effect on. The mirrored view is drawn into
// the water effect's own surface, which holds the reflected scene after a
// frame. Every frame gives the scene its screen vector (the render size over
// the window's, y turned, and the water time), which the water passes read,
// in place of the aspect a script set before it.
#include "app/demo_scenes.h"
#include "frame/frame_draw.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Pixels of secondary surface target `target` brighter than black, and
// the spread of their sums of red, green and blue.
struct SurfaceLight {
    int lit = -1, spread = 0;
};

SurfaceLight LitPixels(int target) {
    SurfaceLight r;
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    Render.GetDataSecondary(target, &px, &w, &h);
    if (!px) return r;
    int lo = 765, hi = 0;
    r.lit = 0;
    for (long i = 0; i < (long)w * h; i++) {
        const int sum = px[4 * i] + px[4 * i + 1] + px[4 * i + 2];
        if (sum <= 30) continue;
        r.lit++;
        lo = sum < lo ? sum : lo;
        hi = sum > hi ? sum : hi;
    }
    r.spread = r.lit > 0 ? hi - lo : 0;
    free(px);
    return r;
}

// The water scene: an exterior floor that reflects about its top face
// inside a room, a box above it, one light, the scene script given.
bool WriteWaterScene(const std::string &path, const char *script) {
    PlayerSceneBox boxes[3] = {{false, "ROOM", 0, -5, 0, 40, 40, 40},
                               {false, "POOL", 0, 0.25f, 0, 12, 0.5f, 12},
                               {true, "BOX", 0, -1.5f, 0, 1, 1, 1}};
    boxes[0].realTime = boxes[1].realTime = true;
    boxes[1].kind = 2;
    boxes[1].mirror = true;
    const PlayerSceneLight light = {3, -4, 0, 1, 1, 1, 0.5f, 16.0f};
    return WritePlayerScene(path.c_str(), boxes, 3, script, nullptr, 0, true, &light, 1, 0);
}

TEST(PlayerWaterEffect, TheMirroredViewFillsTheWaterSurface) {
    ASSERT_TRUE(PlayerTestWindow(320, 240));
    const std::string dir = PlayerTestDir("playerwater"), path = dir + "/water.wox";
    const char *script = "void OPEN()\n{\n  setWaterEffect(1);\n}\n"
                         "void LOOP()\n{\n}\n"
                         "void CLOSE()\n{\n}\n";
    ASSERT_TRUE(WriteWaterScene(path, script));
    ASSERT_TRUE(PlayerStartUpAlone(path));
    ASSERT_EQ(Scene.nbObjects, 2);
    EXPECT_EQ(Scene.WaterEffect, 1);
    ASSERT_EQ(Scene.objects[1]->Env, 2);
    EXPECT_GT(Scene.objects[1]->Reflect, 0);
    for (int f = 0; f < 3; f++) PlayerNextFrame(dir);
    // The surface was cleared to black before the mirrored view: the room
    // and the box, lit unevenly by the light, are what fills it.
    const SurfaceLight water = LitPixels(Scene.WaterSurface[1]);
    EXPECT_GT(water.lit, 1000) << "the reflected scene in the water surface";
    EXPECT_GT(water.spread, 30) << "more than one flat colour";
    PlayerShutDownAlone(dir, path);
}

TEST(PlayerWaterEffect, EveryFrameGivesTheSceneItsScreenVector) {
    ASSERT_TRUE(PlayerTestWindow(320, 240));
    const std::string dir = PlayerTestDir("playerwatertime"), path = dir + "/water.wox";
    // The aspect the script sets in OPEN holds only until the next frame.
    const char *script = "void OPEN()\n{\n  setWaterEffect(1);\n  setWaterEffectAspect(2.0, 3.0);\n}\n"
                         "void LOOP()\n{\n}\n"
                         "void CLOSE()\n{\n}\n";
    ASSERT_TRUE(WriteWaterScene(path, script));
    ASSERT_TRUE(PlayerStartUpAlone(path));
    EXPECT_EQ(Scene.WaterAspect.x, 2.0f) << "the script's aspect before the first frame";
    PlayerNextFrame(dir);
    const float times[3] = {0.5f, 40.0f, 301.0f};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(testing::Message() << "water time " << times[k]);
        TIME_WATER = times[k];
        ASSERT_FALSE(PlayerNextFrame(dir).rgb.empty());
        ASSERT_GT(Render.GetWidth(), 0);
        ASSERT_GT(Render.GetHeight(), 0);
        EXPECT_FLOAT_EQ(Scene.WaterAspect.x, (float)RENDERX / (float)Render.GetWidth());
        EXPECT_FLOAT_EQ(Scene.WaterAspect.y, -(float)RENDERY / (float)Render.GetHeight());
        EXPECT_FLOAT_EQ(Scene.WaterAspect.z, times[k]) << "the water time the frame started with";
    }
    PlayerShutDownAlone(dir, path);
}

}  // namespace
