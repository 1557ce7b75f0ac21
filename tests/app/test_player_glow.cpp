// The frame's glow passes and its catch-up steps, played through the
// player's own start-up and frames on scene files of our scene writer (a
// white box on a floor).
// - A scene script that asks for a glow ("setGlow", or "setGlowFunction"
//   with a function that draws the scene) adds a blurred copy of the scene
//   over the frame: no pixel gets darker, the frame as a whole brighter,
//   and a glow of 0 draws the plain frame again. The scene is not lit, so
//   the function's scene draw shows the environment sphere only: with the
//   sphere switched off ("setParam(1, 0)") its glow adds nothing.
// - A frame with catch-up steps pending plays the scene script's LOOP once
//   per step before its own, then has none left.
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "app/prog.h"
#include "frame/frame_draw.h"
#include "render/glow_settings.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const int kGlowW = 320, kGlowH = 240;

std::string GlowScene(const std::string &dir, const char *script) {
    const std::string path = dir + "/glow.wox";
    const PlayerSceneBox boxes[2] = {{false, "FLOOR", 0, 0.25f, 0, 12, 0.5f, 12},
                                     {true, "BOX", 0, -1.0f, 0, 2, 2, 2}};
    return WritePlayerScene(path.c_str(), boxes, 2, script, nullptr, 0) ? path : "";
}

double ShotSum(const PlayerShot &s) {
    double sum = 0;
    for (unsigned char c : s.rgb) sum += c;
    return sum;
}

struct GlowCase {
    const char *name;
    const char *script;
    bool glows;
};

TEST(PlayerGlow, TheScriptsGlowBrightensTheFrameAndAGlowOfZeroRemovesIt) {
    const GlowCase cases[] = {
        {"the built-in glow pass",
         "void OPEN()\n{\n  setGlow(2, 4);\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n",
         true},
        {"the script's glow function without the environment sphere",
         "void GLOWDRAW()\n{\n  renderDrawScene(1);\n}\n"
         "void OPEN()\n{\n  setParam(1, 0);\n  setGlowFunction(\"GLOWDRAW\");\n  setGlow(2, 4);\n}\n"
         "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n",
         false},
        {"the script's glow function",
         "void GLOWDRAW()\n{\n  renderDrawScene(1);\n}\n"
         "void OPEN()\n{\n  setGlowFunction(\"GLOWDRAW\");\n  setGlow(2, 4);\n}\n"
         "void LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n",
         true},
    };
    for (const GlowCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PlayerTestWindow(kGlowW, kGlowH));
        const std::string dir = PlayerTestDir("playerglow"), path = GlowScene(dir, c.script);
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(PlayerStartUpAlone(path));
        PlayerNextFrame(dir);
        EXPECT_EQ(MEGA_GLOW, 2) << "the script's glow value";
        const PlayerShot glow = PlayerNextFrame(dir);
        // A glow value of 0 turns both passes off.
        MEGA_GLOW = 0;
        PlayerNextFrame(dir);
        const PlayerShot plain = PlayerNextFrame(dir);
        ASSERT_EQ(glow.rgb.size(), plain.rgb.size());
        ASSERT_FALSE(glow.rgb.empty());
        int darker = 0, brighter = 0;
        for (size_t i = 0; i < glow.rgb.size(); i++) {
            if (glow.rgb[i] + 2 < plain.rgb[i]) darker++;
            if (glow.rgb[i] > plain.rgb[i] + 8) brighter++;
        }
        EXPECT_EQ(darker, 0) << "the glow is added over the frame";
        if (c.glows) {
            EXPECT_GT(brighter, (int)glow.rgb.size() / 50) << "the glow brightens the frame";
            EXPECT_GT(ShotSum(glow), ShotSum(plain) * 1.02);
        } else {
            EXPECT_EQ(brighter, 0) << "an empty glow image adds nothing";
        }
        MEGA_GLOW = -1;
        function_glow_draw = nullptr;
        PlayerShutDownAlone(dir, path);
    }
}

TEST(PlayerCatchUp, PendingStepsPlayTheScriptOncePerStepBeforeTheFrame) {
    ASSERT_TRUE(PlayerTestWindow(kGlowW, kGlowH));
    const std::string dir = PlayerTestDir("playercatchup");
    // Each LOOP adds a copy of the box: the added count tells how often it ran.
    const std::string path = GlowScene(dir, "void OPEN()\n{\n}\nvoid LOOP()\n{\n  duplicateAdded(0, 0);\n}\n"
                                            "void CLOSE()\n{\n}\n");
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(PlayerStartUpAlone(path));
    Rendu();
    const int before = Scene.nbAddedObjects;
    Rendu();
    ASSERT_EQ(Scene.nbAddedObjects, before + 1) << "one LOOP per frame";
    for (int steps : {1, 3}) {
        const int n = Scene.nbAddedObjects;
        SKIPFRAMECAUSEPROCESSING = steps;
        Rendu();
        EXPECT_EQ(SKIPFRAMECAUSEPROCESSING, 0) << steps << " steps: none left";
        EXPECT_EQ(Scene.nbAddedObjects, n + steps + 1) << steps << " steps and the frame's own";
    }
    PlayerShutDownAlone(dir, path);
}

}  // namespace
