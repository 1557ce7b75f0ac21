// The bundled demo scene: the file the scene writer makes loads, its script
// compiles cleanly, the file survives a load and a save byte for byte, the
// player plays it lit, textured and moving to a clean exit, and its shadow
// keys switch between stencil volumes and shadow maps.
#include "app/demo_scenes.h"
#include "app/demo_showcase_fx.h"
#include "app/frame.h"
#include "app/prog.h"
#include "frame/frame_draw.h"
#include "mesh/object3d.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "scene/scene_file.h"
#include "scene/wox.h"
#include "builtins/anim_script.h"
#include "builtins/builtins_net.h"
#include "builtins/engine_hooks.h"
#include "script/script_diag.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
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
    // The files the scene carries (the song and the collision sounds) come
    // after the images, where this load stops: a whole load gives them.
    std::vector<std::pair<std::string, std::vector<char>>> carried;
    {
        std::unique_ptr<WOX, DemoReleaseScene> whole(new WOX);
        whole->API = &Render;
        ASSERT_EQ(whole->Load((char *)a.c_str(), WOX_LOAD_NO_EFFECTS), 1) << WOXFileMessage;
        for (WOXFile *f = whole->InsideFiles.GetFirst(); f; f = whole->InsideFiles.GetNext())
            carried.emplace_back(f->name, std::vector<char>(f->data, f->data + f->size));
    }
    ASSERT_EQ(carried.size(), 3u);
    EXPECT_EQ(carried[0].first, DEMO_FX_SONG);
    const std::vector<uint8_t> song = DemoFxSong();
    EXPECT_TRUE(song.size() == carried[0].second.size() &&
                memcmp(song.data(), carried[0].second.data(), song.size()) == 0);
    EXPECT_EQ(carried[1].first, DEMO_FX_CLACK);
    EXPECT_EQ(carried[2].first, DEMO_FX_BONG);
    std::unique_ptr<WOX, DemoReleaseScene> w(new WOX);
    w->API = &Render;
    ASSERT_EQ(w->Load((char *)a.c_str(), WOX_LOAD_NO_EFFECTS | WOX_LOAD_STOP_AFTER_IMAGES), 1) << WOXFileMessage;
    for (const auto &f : carried) w->SavingInsideFile(f.first.c_str(), f.second.data(), (int)f.second.size());
    // What the demo is made of: lit, textured world objects, moving added
    // objects (three moved by the script, seven falling bodies and a chain
    // of five links), two skinned figures, three coloured lights and the
    // script.
    EXPECT_EQ(w->FullRendering, 1);
    // The effects append two rods and a mirror to the world objects and the
    // other player's marker to the added objects; the living things two
    // skinned figures to the world objects.
    EXPECT_EQ(w->nbObjects, 8 + 3 + 2);
    EXPECT_EQ(w->nbAddedObjects, 15 + 1);
    EXPECT_STREQ(w->addedObjects[3]->Name, "BOX1");
    EXPECT_STREQ(w->addedObjects[14]->Name, "LINK5");
    EXPECT_STREQ(w->objects[8]->Name, "FX_ROD1");
    EXPECT_STREQ(w->addedObjects[15]->Name, "FX_MARKER");
    // The mirror comes back from the file as a reflector of the room (its
    // front face's plane, facing +z) whose faces are added over what it
    // reflects.
    CObject3D *mirror = w->objects[10];
    ASSERT_STREQ(mirror->Name, "FX_MIRROR");
    EXPECT_EQ(mirror->Env, 0);
    EXPECT_GT(mirror->Reflect, 0);
    EXPECT_FLOAT_EQ(mirror->Planes[0].c, 1.0f);
    EXPECT_FLOAT_EQ(mirror->Planes[0].d, 6.95f);
    for (int f = 0; f < mirror->nFaces; f++) ASSERT_EQ(mirror->Faces[f].Ref, 2) << f;
    EXPECT_EQ(Render.nLights, 3);
    EXPECT_GT(Render.lights[0].colour.x, Render.lights[0].colour.z);  // warm
    EXPECT_GT(Render.lights[1].colour.z, Render.lights[1].colour.x);  // cool
    int textures = 0;
    for (int n = 0; n < WOX_TEXTURE_SLOTS; n++) textures += w->textures[n].used != 0;
    EXPECT_EQ(textures, 6 + 4 + 3);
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

// The scene writer, started without a window as the build starts it,
// opens its own to light the demo, closes it again and makes the bundled
// file byte for byte: the demo is made the same way every time, and what
// the tests and the player play is what the code makes.
TEST(DemoScene, TheWriterMakesTheBundledFileAgainInItsOwnWindow) {
    if (PlatformWindowIsOpen()) {
        if (Render.videoInitialised) Render.FreeVideo();
        CloseTestWindow();
    }
    const std::string dir = DemoTempDir(), made = dir + "/made.wox";
    ASSERT_TRUE(WriteDemoScene(made.c_str()));
    EXPECT_FALSE(PlatformWindowIsOpen()) << "the writer closes the window it opened";
    const std::vector<unsigned char> bundled = DemoFileBytes(std::string(ENGINE_SOURCE_DIR) + "/data/demo.wox"),
                                     again = DemoFileBytes(made);
    ASSERT_FALSE(bundled.empty());
    EXPECT_TRUE(bundled == again) << bundled.size() << " and " << again.size() << " bytes";
    unlink(made.c_str());
    rmdir(dir.c_str());
}

TEST(DemoScene, PlayerDrawsTheLitTexturedSceneMoving) {
    // One run of the player, offscreen in a small window: 300 frames to a
    // clean exit (a sanitizer report fails it), frames 60 and 240 kept.
    const std::string dir = DemoTempDir(), f60 = dir + "/f60.png", f240 = dir + "/f240.png";
    const std::string cmd = std::string("SDL_VIDEODRIVER=offscreen ") + ENGINE_BINARY_DIR +
                            "/player --offline --frames 300 --size 320x240 --screenshot-at 60 " + f60 + " --screenshot-at 240 " +
                            f240 + " > /dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    const PlayerShot early = ReadPlayerShot(f60);
    const PlayerShot late = ReadPlayerShot(f240);
    rmdir(dir.c_str());
    ASSERT_EQ(late.w, 320);
    ASSERT_EQ(late.h, 240);
    ASSERT_EQ(early.w, late.w);
    ASSERT_EQ(early.h, late.h);
    const size_t n = (size_t)late.w * late.h;
    // Neither frame is one colour, and the floor's checker is there: its
    // dark slate squares (blue above red, darker than the sky) and its
    // cream squares (red above blue, light), lit by the lightmaps.
    for (const PlayerShot *d : {&early, &late}) {
        size_t other = 0, slate = 0, cream = 0;
        for (size_t i = 0; i < n; i++) {
            const unsigned char *p = &d->rgb[3 * i];
            other += p[0] != d->rgb[0] || p[1] != d->rgb[1] || p[2] != d->rgb[2];
            slate += p[2] > p[0] + 15 && p[2] < 140 && p[0] < 90;
            cream += p[0] > 110 && p[0] >= p[1] && p[1] >= p[2] && p[0] < p[2] + 60 && p[0] > p[2] + 10;
        }
        EXPECT_GT(other, n / 2);
        EXPECT_GT(slate, n / 50) << "dark squares of the floor";
        EXPECT_GT(cream, n / 50) << "light squares of the floor";
    }
    // The camera circles, the bodies fall and the objects move: the frames
    // differ widely.
    size_t moved = 0;
    for (size_t i = 0; i < n; i++) {
        const unsigned char *p = &late.rgb[3 * i], *q = &early.rgb[3 * i];
        moved += abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]) > 24;
    }
    EXPECT_GT(moved, n / 20);
}

}  // namespace

namespace {

// Command lines the player refuses before it opens a window: usage and
// exit status 2 (each after "--frames 1", so that a line taken by mistake
// plays one frame and fails rather than runs on).
TEST(DemoScene, PlayerRefusesBadCommandLines) {
    const char *bad[] = {"--frames x", "--frames -1", "--frames", "--screenshot-at 0 /tmp/a.png",
                         "--screenshot-at 5", "--screenshot-at x /tmp/a.png", "--screenshot ''", "--bogus",
                         "--size", "--size 320", "--size 320x", "--size x240", "--size 8x240", "--size 320x9000",
                         "--size 320x240x", "--size -320x240"};
    for (const char *args : bad) {
        const std::string cmd = std::string("SDL_VIDEODRIVER=offscreen ") + ENGINE_BINARY_DIR + "/player --offline --frames 1 " + args +
                                " > /dev/null 2>&1";
        const int status = system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
    }
}

}  // namespace

namespace {

// The player started in this process on the demo scene, in a small window
// (the whole start-up, once: the suite is one test).
TEST(DemoSceneFrames, ShadowKeysSwitchBetweenStencilVolumesAndShadowMaps) {
    ASSERT_TRUE(PlayerTestWindow(320, 240));
    const std::string scene = std::string(ENGINE_SOURCE_DIR) + "/data/demo.wox";
    // On its own: a second player found meanwhile would change the calls.
    NetOffline = true;
    // The start-up sets every call up the engine and every phase of the frame.
    for (const EngineHook *h = kEngineHooks; h->name; h++) h->clear();
    FrameHooks = FramePhaseHooks{};
    ASSERT_TRUE(PlayerStartUp(scene.c_str()));
    for (const EngineHook *h = kEngineHooks; h->name; h++) EXPECT_TRUE(h->isSet()) << h->name;
    const FramePhaseHooks all = PlayerFrameHooks();
    EXPECT_EQ(memcmp(&FrameHooks, &all, sizeof all), 0) << "the frame's phases";
    // The file's 15 added objects and the other player's marker, the
    // ragdoll's 17 bodies and the 3D text.
    ASSERT_EQ(Scene.nbAddedObjects, 15 + 1 + 17 + 1);
    // The lights reach the floor and the walls, which then receive the
    // shadows of the bodies: each holds a light in its first slot.
    int named = 0;
    for (int i = 0; i < Scene.nbObjects; i++) {
        const CObject3D *o = Scene.objects[i];
        if (!o || (strcmp(o->Name, "FLOOR") && strcmp(o->Name, "WALL_N") && strcmp(o->Name, "WALL_W"))) continue;
        named++;
        EXPECT_GE(o->Lights[0], 0) << o->Name;
    }
    EXPECT_EQ(named, 3);
    // The skinned figures and the 3D text take the lights of the world
    // object that holds them, as the draws sort them for their place.
    int figures = 0;
    for (int i = 0; i < Scene.nbObjects; i++) {
        CObject3D *o = Scene.objects[i];
        if (!o || !Scene.skeletons[i]) continue;
        figures++;
        int l[3] = {-1, -1, -1};
        Scene.LightSort(nullptr, o->Coo, o->ContainingWorld, &l[0], &l[1], &l[2], &Scene);
        EXPECT_GE(l[0], 0) << o->Name << " in world object " << o->ContainingWorld;
    }
    EXPECT_EQ(figures, 2) << "the walker and the doll";
    {
        CObject3D *text = Scene.addedObjects[Scene.nbAddedObjects - 1];
        ASSERT_NE(text, nullptr);
        int l[3] = {-1, -1, -1};
        Scene.LightSort(text, text->Coo, text->ContainingWorld, &l[0], &l[1], &l[2], &Scene);
        EXPECT_GE(l[0], 0) << "the 3D text in world object " << text->ContainingWorld;
    }
    struct Calls {
        int stencil, framebuffers;
    };
    // Key '1', '2' or '3' held for one frame (the script reads and releases
    // it), then the calls of the frame after.
    auto after = [](int key) {
        TabKeys[key] = 1;
        Rendu();
        EXPECT_EQ(TabKeys[key], 0) << "the script releases key " << (char)key;
        GLCallCounter c;
        Rendu();
        return Calls{c.count("glStencilOp") + c.count("glStencilFunc"), c.count("glBindFramebuffer")};
    };
    const Calls stencil = after('1');
    EXPECT_EQ(Scene.ShadowsMethod, 0);
    const Calls maps = after('2');
    EXPECT_EQ(Scene.ShadowsMethod, 2);
    const Calls soft = after('3');
    EXPECT_EQ(Scene.ShadowsMethod, 3);
    const Calls back = after('1');
    EXPECT_EQ(Scene.ShadowsMethod, 0);
    // Stencil volumes: the stencil state is set for every light's volumes;
    // shadow maps render each light's maps into their own framebuffers.
    EXPECT_GT(stencil.stencil, 2 * maps.stencil + 8) << maps.stencil;
    EXPECT_GT(stencil.stencil, 2 * soft.stencil + 8) << soft.stencil;
    EXPECT_GT(maps.framebuffers, stencil.framebuffers + 4) << stencil.framebuffers;
    EXPECT_GT(soft.framebuffers, stencil.framebuffers + 4) << stencil.framebuffers;
    EXPECT_EQ(back.stencil, stencil.stencil);
    PlayerShutDown();
    NetOffline = false;
    CloseTestWindow();
}

}  // namespace
