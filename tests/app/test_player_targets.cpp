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

#include "render/render_states.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

// A scene script that renders a probe, a reflection texture or a real-time
// probe in its fourth LOOP (the third frame after the start-up, which runs
// the first): the renderer's size fields keep the size of the
// surface the faces were drawn in for the rest of that frame, the next
// frame sets them for the window again, and the player's screenshot of
// either frame is the window's, with the same picture.
struct ProbeFrameCase {
    const char *name;
    const char *call;
    int surface;  // the render target whose size the fields keep
};

TEST(PlayerTargets, AProbeLeavesItsSurfaceSizeUntilTheNextFrame) {
    const ProbeFrameCase cases[] = {
        {"createTextureWithProbe", "r = createTextureWithProbe(p);", 50043},
        {"createTextureWithReflection", "r = createTextureWithReflection(p, n);", 50043},
        {"realtimeSecondaryProbe", "r = realtimeSecondaryProbe(50040, 50041, p);", 50041},
    };
    for (const ProbeFrameCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PlayerTestWindow(kTargetW, kTargetH));
        const std::string script = std::string("vector p;\nvector n;\nint frame;\nint r;\n"
                                               "void OPEN()\n{\n  frame = 0;\n}\nvoid LOOP()\n{\n"
                                               "  frame = frame + 1;\n  p.x = 0.0;\n  p.y = -2.0;\n  p.z = 0.0;\n"
                                               "  n.x = 0.0;\n  n.y = 0.0;\n  n.z = 1.0;\n"
                                               "  if (frame == 4) ") +
                                   c.call + "\n}\nvoid CLOSE()\n{\n}\n";
        const std::string dir = PlayerTestDir("playerprobes"), path = TargetScene(dir, script);
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(PlayerStartUpAlone(path));
        const int k = c.surface - RENDER_TARGET_SURFACE0;
        ASSERT_GT(Render.surfaceWidth[k], 0);
        ASSERT_NE(Render.surfaceWidth[k], kTargetW);
        PlayerNextFrame(dir);
        const PlayerShot before = PlayerNextFrame(dir);
        EXPECT_EQ(Render.windowWidth, kTargetW);
        const PlayerShot probed = PlayerNextFrame(dir);
        EXPECT_EQ(Render.windowWidth, Render.surfaceWidth[k]) << "the surface's size after the probe";
        EXPECT_EQ(Render.windowHeight, Render.surfaceHeight[k]);
        const PlayerShot after = PlayerNextFrame(dir);
        EXPECT_EQ(Render.windowWidth, kTargetW) << "the next frame sets the window's size";
        EXPECT_EQ(Render.windowHeight, kTargetH);
        for (const PlayerShot *s : {&before, &probed, &after}) {
            ASSERT_EQ(s->w, kTargetW);
            ASSERT_EQ(s->h, kTargetH);
        }
        int differ = 0;
        for (size_t i = 0; i < before.rgb.size(); i++) differ += std::abs(before.rgb[i] - probed.rgb[i]) > 8;
        EXPECT_LT(differ, kTargetW * kTargetH / 50) << "the probe's frame shows the scene as the others";
        PlayerShutDownAlone(dir, path);
    }
}

}  // namespace
