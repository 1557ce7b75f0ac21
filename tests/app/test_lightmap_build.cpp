// The lighting build of a scene file that asks to be lit but carries no
// lighting, played through the player's own start-up: the eight base
// lightmaps come first, then every coplanar patch of every world object
// takes the next eight lightmap numbers in bake order, its faces pointing
// at the first of them and at the second as their direction image; the
// renderer ends holding exactly that many lightmaps. A scene that does not
// ask to be lit bakes nothing, and still has the eight base lightmaps.
#include "app/demo_scenes.h"
#include "app/prog.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

struct BuildCase {
    const char *name;
    int worldBoxes;  // world boxes of the scene, each a patch per side
    bool lit;        // the scene's lighting flag
};

void PatchesTakeEightNumbersEach(const BuildCase &c) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(PlayerTestWindow(160, 120));
    const std::string dir = PlayerTestDir("lightmapbuild"), path = dir + "/lit.wox";
    const PlayerSceneBox boxes[2] = {{false, "FLOOR", 0, 0.25f, 0, 6, 0.5f, 6},
                                     {false, "WALL", 3.25f, -2.0f, 0, 0.5f, 4, 6}};
    const PlayerSceneLight light = {0, -3, 0, 1, 1, 1, 0.5f, 16.0f};
    ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, c.worldBoxes, nullptr, nullptr, 0, c.lit, &light, 1, 0));
    ASSERT_TRUE(PlayerStartUpAlone(path));
    ASSERT_EQ(Scene.nbObjects, c.worldBoxes);
    EXPECT_EQ(Scene.FullRendering, c.lit ? 1 : 0) << "lit with lightmaps";
    int next = 8;  // the first number after the base lightmaps
    for (int i = 0; i < Scene.nbObjects && c.lit; i++) {
        SCOPED_TRACE("world object " + std::to_string(i));
        const CObject3D *o = Scene.objects[i];
        ASSERT_NE(o, nullptr);
        std::set<int> firsts;
        for (int f = 0; f < o->nFaces; f++) {
            firsts.insert(o->Faces[f].nL);
            EXPECT_EQ(o->Faces[f].Aux, o->Faces[f].nL + 1) << "face " << f << ": the direction image follows";
        }
        // A box has one patch per side.
        ASSERT_EQ(firsts.size(), 6u);
        for (int first : firsts) {
            EXPECT_EQ(first, next) << "patches number their groups one after the other";
            next = first + 8;
        }
    }
    ASSERT_NE(Render.lightmapList, nullptr);
    EXPECT_EQ(Render.lightmapList->Length, next) << "eight base lightmaps and eight per patch";
    // The bake takes the numbers the renderer gives its groups: the counter
    // stays where the base lightmaps left it.
    if (c.lit) {
        EXPECT_EQ(Scene.LightmapCounter, 8);
    }
    PlayerShutDownAlone(dir, path);
}

TEST(LightmapBuildOneObject, PatchesTakeEightNumbersEach) { PatchesTakeEightNumbersEach({"a floor", 1, true}); }

TEST(LightmapBuildTwoObjects, PatchesTakeEightNumbersEach) {
    PatchesTakeEightNumbersEach({"a floor and a wall", 2, true});
}

TEST(LightmapBuildUnlit, OnlyTheBaseLightmaps) { PatchesTakeEightNumbersEach({"not lit", 2, false}); }

// A lit floor of many faces, played: every world object gets its drawing
// copy and buffer, whatever its face count below the buffers' limit (the
// shadow trees built before leave no accumulator of their own size behind),
// and the frame draws it lit.
TEST(LightmapBuildLargeFloor, EveryGridSizeIsDrawnLit) {
    for (int cells : {20, 30, 40}) {
        SCOPED_TRACE(cells);
        ASSERT_TRUE(PlayerTestWindow(320, 200));
        const std::string dir = PlayerTestDir("lightmapgrid"), path = dir + "/grid.wox";
        PlayerSceneBox floor = {false, "GRID", 0, 1, 0, 10, 0, 10};
        floor.cells = cells;
        floor.kind = 1;
        const PlayerSceneLight light = {0, -3, 0, 1, 1, 1, 0.4f, 12.0f};
        ASSERT_TRUE(WritePlayerScene(path.c_str(), &floor, 1, nullptr, nullptr, 0, true, &light, 1, 0));
        ASSERT_TRUE(PlayerStartUpAlone(path));
        ASSERT_EQ(Scene.nbObjects, 1);
        ASSERT_EQ(Scene.objects[0]->nFaces, 2 * cells * cells);
        EXPECT_EQ(Scene.FullRendering, 1);
        EXPECT_NE(Scene.WorldMeshes2[0], nullptr) << "the drawing copy";
        EXPECT_NE(Scene.WorldBuffers[0], nullptr) << "the main buffer";
        PlayerNextFrame(dir);
        const PlayerShot shot = PlayerNextFrame(dir);
        float rgb[3];
        ASSERT_TRUE(PlayerShotPatchColour(shot, MakeVector(0, 1, 0), rgb));
        // The white floor under its light, not the blue sky behind it.
        EXPECT_GT(rgb[0], 150.0f);
        EXPECT_LT(std::fabs(rgb[2] - rgb[0]), 25.0f) << rgb[0] << " " << rgb[1] << " " << rgb[2];
        PlayerShutDownAlone(dir, path);
    }
}

}  // namespace
