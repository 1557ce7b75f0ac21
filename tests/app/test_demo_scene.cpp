// The bundled demo scene: the file the scene writer makes loads, its script
// compiles cleanly, the file survives a load and a save byte for byte, and
// the player draws it lit, textured and moving.
#include "anim/anim_script.h"
#include "app/demo_scenes.h"
#include "render/3d_api_base.h"
#include "scene/scene_file.h"
#include "scene/wox.h"
#include "script/script_diag.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string DemoTempDir() {
    const char *t = getenv("TMPDIR");
    std::string d = std::string(t ? t : "/tmp") + "/demoscene_" + std::to_string(getpid());
    mkdir(d.c_str(), 0755);
    return d;
}

std::vector<unsigned char> DemoFileBytes(const std::string &path) {
    std::vector<unsigned char> b;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return b;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) b.insert(b.end(), buf, buf + n);
    fclose(f);
    return b;
}

struct DemoReleaseScene {
    void operator()(WOX *w) const {
        w->ResetWorldObjectsAnd(1);
        w->API = nullptr;
        delete w;
    }
};

TEST(DemoScene, ScriptCompilesWithoutDiagnostics) {
    CleanDebug();
    std::string text = DemoSceneScript();
    EXPECT_EQ(VerifyErrorsScript(&text[0]), 0);
    for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << DebugText(i);
    CleanDebug();
}

TEST(DemoScene, LoadsAndSavesAgainToTheSameBytes) {
    ASSERT_TRUE(RendererStarted());
    // The file the build's scene writer made, lit before it was saved.
    const std::string a = std::string(ENGINE_SOURCE_DIR) + "/data/demo.wox";
    const std::string dir = DemoTempDir(), b = dir + "/again.wox";
    std::unique_ptr<WOX, DemoReleaseScene> w(new WOX);
    w->API = &Render;
    ASSERT_EQ(w->Load((char *)a.c_str(), WOX_LOAD_NO_EFFECTS | WOX_LOAD_STOP_AFTER_IMAGES), 1) << WOXFileMessage;
    // What the demo is made of: lit, textured world objects, moving added
    // objects, three coloured lights and the script.
    EXPECT_EQ(w->FullRendering, 1);
    EXPECT_EQ(w->nbObjects, 7);
    EXPECT_EQ(w->nbAddedObjects, 3);
    EXPECT_EQ(Render.nLights, 3);
    EXPECT_GT(Render.lights[0].colour.x, Render.lights[0].colour.z);  // warm
    EXPECT_GT(Render.lights[1].colour.z, Render.lights[1].colour.x);  // cool
    int textures = 0;
    for (int n = 0; n < WOX_TEXTURE_SLOTS; n++) textures += w->textures[n].used != 0;
    EXPECT_EQ(textures, 5);
    ASSERT_NE(w->ScriptText, nullptr);
    EXPECT_STREQ(w->ScriptText, DemoSceneScript());
    // The lighting travels in the file: pre-calculation and lightmap blocks,
    // so the player's load bakes nothing. Every world object's faces name a
    // tile the file brought.
    EXPECT_EQ(w->Header.precalcVersion, 3);
    EXPECT_NE(w->Header.lightmapForm, 0);
    ASSERT_NE(Render.lightmapList, nullptr);
    const int tiles = Render.lightmapList->Length;
    EXPECT_GT(tiles, 8);
    for (int i = 0; i < w->nbObjects; i++)
        for (int f = 0; f < w->objects[i]->nFaces; f++) {
            const int nl = w->objects[i]->Faces[f].nL;
            ASSERT_TRUE(nl >= 0 && nl < tiles) << w->objects[i]->Name << " face " << f << " tile " << nl;
        }
    w->KeepLoadTimeData = w->Header.keepLoadTimeData;
    ASSERT_EQ(w->Save((char *)b.c_str(), true, 0, false, 0), 1) << WOXFileMessage;
    const std::vector<unsigned char> first = DemoFileBytes(a), second = DemoFileBytes(b);
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first == second) << first.size() << " and " << second.size() << " bytes";
    if (first == second) {
        unlink(b.c_str());
        rmdir(dir.c_str());
    }
}

struct DemoShot {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
};

// Reads a PNG the player wrote with libpng (empty when it cannot), and
// removes it.
DemoShot DemoReadShot(const std::string &png) {
    DemoShot d;
    png_image img;
    memset(&img, 0, sizeof(img));
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, png.c_str())) return d;
    img.format = PNG_FORMAT_RGB;
    d.rgb.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, d.rgb.data(), 0, nullptr)) {
        png_image_free(&img);
        d.rgb.clear();
        return d;
    }
    d.w = (int)img.width;
    d.h = (int)img.height;
    unlink(png.c_str());
    return d;
}

TEST(DemoScene, PlayerDrawsTheLitTexturedSceneMoving) {
    // One run of the player, offscreen: frame 30 and the last of 60 frames.
    const std::string dir = DemoTempDir(), f30 = dir + "/f30.png", f60 = dir + "/f60.png";
    const std::string cmd = std::string("SDL_VIDEODRIVER=offscreen ") + ENGINE_BINARY_DIR +
                            "/player --frames 60 --screenshot " + f60 + " --screenshot-at 30 " + f30 +
                            " > /dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    const DemoShot early = DemoReadShot(f30);
    const DemoShot late = DemoReadShot(f60);
    rmdir(dir.c_str());
    ASSERT_GT(late.w, 0);
    ASSERT_EQ(early.w, late.w);
    ASSERT_EQ(early.h, late.h);
    const size_t n = (size_t)late.w * late.h;
    // Neither blank nor one colour, and the floor's checker is there: its
    // dark slate squares (blue above red, darker than the sky) and its
    // cream squares (red above blue, light), lit by the lightmaps.
    size_t other = 0, slate = 0, cream = 0, moved = 0;
    for (size_t i = 0; i < n; i++) {
        const unsigned char *p = &late.rgb[3 * i], *q = &early.rgb[3 * i];
        other += p[0] != late.rgb[0] || p[1] != late.rgb[1] || p[2] != late.rgb[2];
        slate += p[2] > p[0] + 15 && p[2] < 140 && p[0] < 90;
        cream += p[0] > 110 && p[0] >= p[1] && p[1] >= p[2] && p[0] < p[2] + 60 && p[0] > p[2] + 10;
        moved += abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]) > 24;
    }
    EXPECT_GT(other, n / 2);
    EXPECT_GT(slate, n / 50) << "dark squares of the floor";
    EXPECT_GT(cream, n / 50) << "light squares of the floor";
    // The camera circles and the added objects move: 30 frames apart, the
    // frames differ widely.
    EXPECT_GT(moved, n / 20);
}

}  // namespace

namespace {

// Command lines the player refuses before it opens a window: usage and
// exit status 2.
TEST(DemoScene, PlayerRefusesBadCommandLines) {
    const char *bad[] = {"--frames x", "--frames -1", "--frames", "--screenshot-at 0 /tmp/a.png",
                         "--screenshot-at 5", "--screenshot-at x /tmp/a.png", "--screenshot ''", "--bogus"};
    for (const char *args : bad) {
        const std::string cmd = std::string("SDL_VIDEODRIVER=offscreen ") + ENGINE_BINARY_DIR + "/player " + args +
                                " > /dev/null 2>&1";
        const int status = system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
    }
}

}  // namespace
