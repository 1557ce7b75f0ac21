// What the player's load makes of the neighbours of written scenes, read
// after a frame played on them: which world objects list each other, and
// the light that reaches a neighbour through those lists.
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "app/prog.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const int kRecordW = 320, kRecordH = 240;

// Whether world object a lists b among its neighbours.
bool ListsNeighbour(int a, int b) {
    for (int k = 0; k < Scene.nWorldNeighbours[a]; k++)
        if (Scene.WorldNeighbours[a][k] == b) return true;
    return false;
}

// Two exterior slabs side by side along x, 6 by 6 and `height` high, a gap
// of `gap` between them (their corners within the touching distance), and
// a light over the first. Far enough apart that neither centre lies near
// the other's box, they are neighbours only when the surface test links
// them: the probe from 1 below a slab up by the height ends on the bottom
// faces' plane at height 1 and crosses nothing, so the gap between them
// is not looked at; higher, the probe crosses them and the gap unlinks
// them, and each lists only itself. The light's holder reaches the other
// slab only through the link.
TEST(PlayedSceneRecords, ExteriorNeighboursAcrossAGap) {
    const struct Pair {
        float height, gap;
        bool linked;
    } rows[] = {{0.5f, 0.05f, true}, {1.0f, 0.05f, true}, {1.5f, 0.05f, false}, {3.0f, 0.05f, false},
                {1.5f, 0.0f, true}};
    for (const Pair &r : rows) {
        SCOPED_TRACE(testing::Message() << "height " << r.height << ", gap " << r.gap);
        ASSERT_TRUE(PlayerTestWindow(kRecordW, kRecordH));
        const std::string dir = PlayerTestDir("playedrecords"), path = dir + "/pair.wox";
        const float half = 3.0f + r.gap / 2;
        PlayerSceneBox boxes[2] = {{false, "A", -half, 0, 0, 6, r.height, 6}, {false, "B", half, 0, 0, 6, r.height, 6}};
        for (PlayerSceneBox &b : boxes) {
            b.kind = 2;
            b.realTime = true;
        }
        const PlayerSceneLight light = {-half, -2.0f, 0.0f, 1, 1, 1, 0.4f, 12.0f, false};
        ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, 2, nullptr, nullptr, 0, true, &light, 1, 0));
        ASSERT_TRUE(PlayerStartUpAlone(path));
        EXPECT_FALSE(PlayerNextFrame(dir).rgb.empty());
        ASSERT_EQ(Scene.nbObjects, 2);
        EXPECT_EQ(ListsNeighbour(0, 1), r.linked);
        EXPECT_EQ(ListsNeighbour(1, 0), r.linked);
        EXPECT_EQ(ListsNeighbour(1, 1), !r.linked);
        EXPECT_EQ(Scene.nWorldNeighbours[1], r.linked ? 1 : 2);
        // Under the sun, the light is the second slot of an exterior object.
        EXPECT_EQ(Scene.objects[1]->Lights[0], -666);
        EXPECT_EQ(Scene.objects[1]->Lights[1], r.linked ? 0 : -1);
        PlayerShutDownAlone(dir, path);
    }
}

}  // namespace
