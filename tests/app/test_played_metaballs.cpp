// The frame's metaball preview of a played scene: a scene file whose world
// objects include metaball boxes is loaded by the player, and its frames
// rebuild the preview as loading asked, unbuffered and without the
// environment form.
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "app/prog.h"
#include "scene/edit_selection.h"
#include "scene/wox.h"
#include "tests/app/metaball_preview_check.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string PlayedMetaballsFolder() {
    const std::string d = std::string(ENGINE_BINARY_DIR) + "/tests/played_metaballs_" + std::to_string(getpid());
    mkdir(d.c_str(), 0755);
    return d;
}

struct MetaballBox {
    float x, y, z, side;
};

}  // namespace

// Each row's balls in a room: after a played frame the preview is that of
// an instance set unbuffered and without the environment form.
TEST(PlayedMetaballs, ThePreviewIsRebuiltUnbufferedWithoutTheEnvironmentForm) {
    struct Row {
        const char *what;
        std::vector<MetaballBox> balls;
    } rows[] = {
        {"one ball off the centre", {{0.3f, 0.1f, -0.2f, 1.0f}}},
        {"two balls that merge", {{-0.4f, 0.0f, 0.0f, 1.0f}, {0.4f, 0.2f, 0.1f, 0.8f}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string dir = PlayedMetaballsFolder();
        std::vector<PlayerSceneBox> boxes = {{false, "ROOM", 0, 0, 0, 8, 8, 8, 1023}};
        for (const MetaballBox &b : row.balls) {
            PlayerSceneBox ball = {false, "BALL", b.x, b.y, b.z, b.side, b.side, b.side, 1023};
            ball.kind = PREVIEW_ADDING_BALL_KIND;
            boxes.push_back(ball);
        }
        const std::string path = dir + "/balls.wox";
        ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes.data(), (int)boxes.size(), "", nullptr, 0, true));
        // As a new instance has them.
        METABALLS.Buffered = METABALLS.EnvMap = 1;
        ASSERT_TRUE(PlayerTestWindow(320, 240));
        ASSERT_TRUE(PlayerStartUpAlone(path));
        // The load asks for a rebuild, which the start-up's frame may have
        // made already: the flag a moved ball sets asks again, and the next frame makes it.
        CALC_METABALLS = 1;
        Rendu();
        EXPECT_EQ(CALC_METABALLS, 0);
        ASSERT_GT(METABALLS.Object.nVertices, 0);
        EXPECT_EQ(ExpectMetaballPreviewOfTheScene(Scene), (int)row.balls.size());
        PlayerShutDownAlone(dir, path);
    }
}
