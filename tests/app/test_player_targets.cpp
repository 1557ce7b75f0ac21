// Render targets a scene script chooses, played through the player's own
// start-up and frames: a red screen quad drawn by LOOP after the scene
// reaches the window when the window is the target, and no pixel of it
// when the script has chosen a secondary surface first, including one of
// the numbers past the twenty surfaces the player makes (no surface of its
// own: what is drawn into it goes nowhere). A script that leaves such a
// surface chosen after drawing into the window does not blank the frame the
// player reads back: the frame's end names the window as the target again.
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const int kTargetW = 320, kTargetH = 240;

std::string TargetScene(const std::string &dir, const std::string &script) {
    const std::string path = dir + "/targets.wox";
    const PlayerSceneBox boxes[2] = {{false, "FLOOR", 0, 0.25f, 0, 12, 0.5f, 12},
                                     {true, "BOX", 0, -1.0f, 0, 2, 2, 2}};
    return WritePlayerScene(path.c_str(), boxes, 2, script.c_str(), nullptr, 0) ? path : "";
}

// Pixels that are plainly the quad's red.
int RedPixels(const PlayerShot &s) {
    int n = 0;
    for (size_t i = 0; i + 2 < s.rgb.size(); i += 3)
        if (s.rgb[i] > 200 && s.rgb[i + 1] < 40 && s.rgb[i + 2] < 40) n++;
    return n;
}

struct TargetCase {
    const char *name;
    const char *before;  // script lines before the quad
    const char *after;   // and after it
    bool redOnWindow;
};

TEST(PlayerTargets, AQuadReachesTheWindowOnlyWhenTheWindowIsTheTarget) {
    const TargetCase cases[] = {
        {"the window", "  setRender(13);\n", "  setRender(13);\n", true},
        {"a surface the player made", "  setRender(50038);\n", "  setRender(13);\n", false},
        {"a surface number the player never made", "  setRender(50061);\n", "  setRender(13);\n", false},
        {"the window, then a never-made surface left chosen", "  setRender(13);\n", "  setRender(50061);\n", true},
    };
    for (const TargetCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PlayerTestWindow(kTargetW, kTargetH));
        const std::string script = std::string("void OPEN()\n{\n}\nvoid LOOP()\n{\n") + c.before +
                                   "  setColorQuad(1.0, 0.0, 0.0);\n"
                                   "  Quad(1023, 0, 0, 320, 240, 0.0, 0.0, 1.0, 1.0);\n" +
                                   c.after + "}\nvoid CLOSE()\n{\n}\n";
        const std::string dir = PlayerTestDir("playertargets"), path = TargetScene(dir, script);
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(PlayerStartUpAlone(path));
        PlayerNextFrame(dir);
        const PlayerShot shot = PlayerNextFrame(dir);
        ASSERT_EQ(shot.rgb.size(), (size_t)kTargetW * kTargetH * 3);
        const int red = RedPixels(shot);
        if (c.redOnWindow) EXPECT_GT(red, kTargetW * kTargetH * 9 / 10);
        else EXPECT_EQ(red, 0);
        PlayerShutDownAlone(dir, path);
    }
}

}  // namespace
