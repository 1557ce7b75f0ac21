// The worked example of docs/making-a-scene.md, played as the guide says:
// its script file is written into a scene by the scenewrite tool and the
// player plays that scene in this process. The box moves, the floor the
// script made is lit and the box outside it is not; and the guide shows the
// file as it is.
#include "app/frame.h"
#include "app/prog.h"
#include "frame/frame_lines.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "builtins/builtins_net.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const kGuideExample = "data/examples/lit_room.txt";

std::string GuideRead(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// RGBA rows from the top of a PNG file; empty when it does not read.
std::vector<unsigned char> GuidePng(const std::string &path, int *w, int *h) {
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    std::vector<unsigned char> px;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return px;
    img.format = PNG_FORMAT_RGBA;
    px.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) px.clear();
    *w = (int)img.width;
    *h = (int)img.height;
    return px;
}

// The scene written from the example by the tool, as the guide's command
// line writes it.
std::string GuideScene() {
    const std::string d = std::string(ENGINE_BINARY_DIR) + "/tests/making_a_scene_" + std::to_string(getpid());
    mkdir(d.c_str(), 0755);
    const std::string out = d + "/lit_room.wox";
    const std::string cmd = std::string(ENGINE_BINARY_DIR) + "/tools/scenewrite script " + out + " " +
                            ENGINE_SOURCE_DIR + "/" + kGuideExample;
    return system(cmd.c_str()) == 0 ? out : "";
}

TEST(MakingAScene, TheGuideShowsTheExampleFileAsItIs) {
    const std::string guide = GuideRead(std::string(ENGINE_SOURCE_DIR) + "/docs/making-a-scene.md");
    const std::string example = GuideRead(std::string(ENGINE_SOURCE_DIR) + "/" + kGuideExample);
    ASSERT_FALSE(example.empty());
    EXPECT_NE(guide.find(kGuideExample), std::string::npos);
    EXPECT_NE(guide.find("```\n" + example + "```\n"), std::string::npos) << "the guide's listing differs from the file";
}

// The player started in this process on the guide's scene, shut down at
// the end whatever the test found.
struct GuidePlayer {
    bool started = false;
    GuidePlayer(const std::string &scene, int w, int h) {
        if (!PlayerTestWindow(w, h)) return;
        NetOffline = true;
        started = PlayerStartUp(scene.c_str());
    }
    ~GuidePlayer() {
        PlayerShotCount = 0;
        if (started) PlayerShutDown();
        NetOffline = false;
        CloseTestWindow();
    }
};

// The indented command lines of the guide that start with `first`, up to
// the first line that is not indented.
std::vector<std::string> GuideSteps(const std::string &guide, const std::string &first) {
    std::vector<std::string> steps;
    size_t at = guide.find("    " + first);
    while (at != std::string::npos && guide.compare(at, 4, "    ") == 0) {
        const size_t end = guide.find('\n', at);
        steps.push_back(guide.substr(at + 4, end - at - 4));
        at = end == std::string::npos ? end : end + 1;
    }
    return steps;
}

// A hard link of `from` at `to` (the player finds its data beside its own
// executable, which a symbolic link would not move); a copy where links fail.
bool GuideLink(const std::string &from, const std::string &to) {
    if (link(from.c_str(), to.c_str()) == 0) return true;
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    out.close();
    return chmod(to.c_str(), 0755) == 0;
}

// The guide's steps, each line run as written by the shell from the top of
// a copy of the checkout's layout (build/player, build/tools/scenewrite,
// build/data linking to data/, data/player.conf naming the demo): they play
// the lit room and leave the demo's configuration as it was.
TEST(MakingAScenePlayed, TheGuideStepsRunAsWritten) {
    const std::string guide = GuideRead(std::string(ENGINE_SOURCE_DIR) + "/docs/making-a-scene.md");
    const std::vector<std::string> steps = GuideSteps(guide, "build/tools/scenewrite script data/lit_room.wox");
    ASSERT_EQ(steps.size(), 5u) << "the guide's five lines";
    const std::string top = std::string(ENGINE_BINARY_DIR) + "/tests/making_a_scene_steps_" + std::to_string(getpid());
    const std::string demoConf = "data/demo.wox\n.\nwindow\n";
    for (const char *d : {"", "/build", "/build/tools", "/data", "/data/examples"}) mkdir((top + d).c_str(), 0755);
    ASSERT_TRUE(GuideLink(std::string(ENGINE_BINARY_DIR) + "/player", top + "/build/player"));
    ASSERT_TRUE(GuideLink(std::string(ENGINE_BINARY_DIR) + "/tools/scenewrite", top + "/build/tools/scenewrite"));
    ASSERT_EQ(symlink("../data", (top + "/build/data").c_str()), 0);
    std::ofstream(top + "/data/examples/lit_room.txt") << GuideRead(std::string(ENGINE_SOURCE_DIR) + "/" + kGuideExample);
    std::ofstream(top + "/data/player.conf") << demoConf;
    std::string script = "set -e\ncd " + top + "\nexport SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null\n";
    for (const std::string &s : steps) script += s + "\n";
    std::ofstream(top + "/steps.sh") << script;
    ASSERT_EQ(system(("bash " + top + "/steps.sh >" + top + "/steps.log 2>&1").c_str()), 0)
        << GuideRead(top + "/steps.log");
    EXPECT_EQ(GuideRead(top + "/data/player.conf"), demoConf) << "the demo is put back";
    int w = 0, h = 0;
    const std::vector<unsigned char> px = GuidePng(top + "/room.png", &w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    // The floor's top below the middle of the view is lit by the warm light.
    long r = 0, b = 0, n = 0;
    for (int y = h * 9 / 16; y < h * 5 / 8; y++)
        for (int x = w * 2 / 5; x < w * 3 / 5; x++) {
            r += px[((size_t)y * w + x) * 4];
            b += px[((size_t)y * w + x) * 4 + 2];
            n++;
        }
    EXPECT_GT(r / n, 150) << "the lit room, not the demo";
    EXPECT_GT(r, b + b / 20);
    EXPECT_EQ(system(("rm -rf " + top).c_str()), 0);
}

TEST(MakingAScenePlayed, TheBoxMovesAndTheFloorIsLit) {
    const std::string scene = GuideScene();
    ASSERT_FALSE(scene.empty());
    const int W = 320, H = 240;
    GuidePlayer player(scene, W, H);
    ASSERT_TRUE(player.started);
    ASSERT_EQ(Scene.nbAddedObjects, 1) << "the scene's box";
    ASSERT_EQ(Scene.nbObjects, 1) << "the floor the edit commands made";
    EXPECT_EQ(Scene.FullRendering, 1) << "the script computed the lighting";
    CObject3D *box = Scene.addedObjects[0];
    CObject3D *floor = Scene.objects[0];
    ASSERT_NE(box, nullptr);
    ASSERT_NE(floor, nullptr);
    EXPECT_NEAR(floor->Coo.y, 1.0f, 1e-5f);

    const std::string shot = scene + ".png";
    remove(shot.c_str());
    PlayerFrameCount = 0;
    PlayerShotCount = 1;
    PlayerShotFrame[0] = 20;
    snprintf(PlayerShotFile[0], sizeof(PlayerShotFile[0]), "%s", shot.c_str());
    std::vector<CVector> path;
    for (int f = 0; f < 30; f++) {
        Rendu();
        PlayerFrameCount++;
        path.push_back(box->Coo);
    }
    PlayerShotCount = 0;
    // It circles at radius 2 round the room's centre, a step each frame (the
    // script's sine and cosine are the engine's fast ones).
    for (size_t f = 1; f < path.size(); f++) {
        const CVector d = path[f] - path[f - 1];
        EXPECT_GT(std::sqrt(d.x * d.x + d.z * d.z), 0.01f) << "frame " << f;
        EXPECT_NEAR(std::sqrt(path[f].x * path[f].x + path[f].z * path[f].z), 2.0f, 0.01f);
    }

    int w = 0, h = 0;
    const std::vector<unsigned char> px = GuidePng(shot, &w, &h);
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    // Just below the middle of the view, in front of the box, is the
    // floor's top: lit, it is bright and warm (the light is 1, 0.9, 0.8),
    // not the grey of the ambient light alone (a floor whose faces look
    // away from the light) nor the black of a texture without its bump map.
    long r = 0, b = 0, n = 0;
    for (int y = H * 9 / 16; y < H * 5 / 8; y++)
        for (int x = W * 2 / 5; x < W * 3 / 5; x++) {
            const unsigned char *p = &px[((size_t)y * W + x) * 4];
            r += p[0];
            b += p[2];
            n++;
        }
    EXPECT_GT(r / n, 150) << "the floor is lit";
    EXPECT_GT(r, b + b / 20) << "by the warm light";

    // The box stands outside every world object: with shadows off and the
    // sun on, its first light slot is the sun's and the base pass's, so the
    // light above it adds nothing to it: its top is the same with the
    // light's colour taken away.
    const std::string dir = PlayerTestDir("makingascene");
    auto topLuma = [&](const PlayerShot &s) { return PlayerShotPatchLuma(s, box->Coo + MakeVector(0, -0.5f, 0)); };
    EXPECT_EQ(box->ContainingWorld, -1);
    EXPECT_NE(Scene.RenderDaylight, 0);
    const float lit = topLuma(PlayerNextFrame(dir));
    const CVector colour = Render.lights[0].colour;
    Render.lights[0].colour = MakeVector(0, 0, 0);
    const float ambient = topLuma(PlayerNextFrame(dir));
    Render.lights[0].colour = colour;
    EXPECT_NEAR(lit, ambient, 2.0) << "the box's top takes nothing of the light";
    rmdir(dir.c_str());
}

}  // namespace
