// What the player's start-up and its load of a lit scene leave, played: the
// start-up does not touch the scene's lighting mode (it stays as the scene
// was made, -1), so a file that carries its pre-calculation without the
// lightmaps is baked at load with 16-texel tiles and the sun's tree of its
// exterior floor; a file that carries its lightmaps gets the sun's tree only
// from a world object that is not exterior and is in the animated lighting
// mode, which no loaded floor is; and without the interface font's face the
// textures made after the font still have mipmaps.
#include "app/demo_scenes.h"
#include "app/main_init.h"
#include "app/prog.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct StartCase {
    const char *name;
    int floorKind;   // -1 as the box is made, 2 EXTERIOR
    bool lightmaps;  // the file carries its lightmaps (else the pre-calculation alone)
    bool face;       // the interface font's face file opens
    int tileSize;    // the lightmap tiles' side in texels after the load
    bool sunTree;    // the sun's shadow tree after the load
    bool litFloor;   // the frame shows the floor under its light
};

TEST(PlayerStartUpAndLoad, WhatTheStartUpAndTheLoadLeave) {
    const StartCase cases[] = {
        {"pre-calculation without lightmaps", -1, false, true, 16, false, true},
        {"pre-calculation without lightmaps, an exterior floor", 2, false, true, 16, true, false},
        {"lightmaps, an exterior floor", 2, true, true, 16, false, false},
        {"lightmaps, no interface face", -1, true, false, 16, false, false},
    };
    const char *const face = InterfaceFace;
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PlayerTestWindow(320, 200));
        const std::string dir = PlayerTestDir("startload"), path = dir + "/lit.wox";
        PlayerSceneBox floor = {false, "FLOOR", 0, 1, 0, 10, 0.2f, 10};
        floor.kind = c.floorKind;
        const PlayerSceneLight light = {0, -3, 0, 1, 1, 1, 0.4f, 12.0f};
        ASSERT_TRUE(WritePlayerScene(path.c_str(), &floor, 1, nullptr, nullptr, 0, true, &light, 1, 0, c.lightmaps,
                                     !c.lightmaps));
        if (!c.face) InterfaceFace = "/nonexistent/face.ttf";
        const bool started = PlayerStartUpAlone(path);
        InterfaceFace = face;
        ASSERT_TRUE(started);
        ASSERT_EQ(Scene.nbObjects, 1);
        EXPECT_EQ(Scene.LightingMode, -1) << "the start-up leaves the scene's lighting mode";
        EXPECT_EQ(Scene.FullRendering, 1);
        EXPECT_EQ(Scene.LightmapSize, c.tileSize);
        EXPECT_EQ(SIZE_LIGHTMAPS, c.tileSize);
        ASSERT_NE(Render.lightmapList, nullptr);
        EXPECT_GT(Render.lightmapList->Length, 8) << "the floor's lightmaps after the eight base ones";
        EXPECT_EQ(Scene.DayLightBSP != nullptr, c.sunTree);
        // The environment maps and the plain colours come after the interface
        // font, which turned mipmaps on again.
        for (int n : {1100, 1101, 1090, 1091, 1092, 1093, 1094, 1095}) {
            CTextureAPI *t = Render.textureContainer[0]->get(n);
            ASSERT_NE(t, nullptr) << n;
            EXPECT_NE(t->mipmap, 0) << n;
        }
        if (c.litFloor) {
            PlayerNextFrame(dir);
            const PlayerShot shot = PlayerNextFrame(dir);
            float rgb[3];
            ASSERT_TRUE(PlayerShotPatchColour(shot, MakeVector(0, 0.9f, 0), rgb));
            // The white floor under its light.
            EXPECT_GT(rgb[0], 150.0f) << rgb[0] << " " << rgb[1] << " " << rgb[2];
            EXPECT_LT(std::fabs(rgb[2] - rgb[0]), 25.0f) << rgb[0] << " " << rgb[1] << " " << rgb[2];
        }
        PlayerShutDownAlone(dir, path);
    }
}

}  // namespace
