// What the player's load makes of written scenes, read after a frame played
// on them: which world objects list each other and the light that reaches a
// neighbour through those lists, and the lightmap a floor's drawing copy
// shows in the frame, with its shadows.
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "app/prog.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "spatial/bsp_light.h"
#include "tests/app/player_fixture.h"
#include "tests/scene/scene_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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

// A lightmapped floor with three slabs' worth of neighbours: a chain
// FLOOR - B1 - B2 along x. Light 0 stands high over the floor, too high
// for its light tree to be applied to it, and is the floor's own, as are
// lights 2 and 3 beside it; light 1 is B2's, two links away, so the floor
// lists its lights as 0, 2, 3, 1. The floor's drawing copy takes light 0's
// bit only by the slot's light mode, which the bake leaves at 0, so it
// shows the lightmap of lights 2 and 3 alone: the same whatever light 0's
// colour. The mean luma of two points of the floor's top in the frame.
void FloorUnderAFarLight(float farColour, float luma[2]) {
    luma[0] = luma[1] = -1.0f;
    ASSERT_TRUE(PlayerTestWindow(kRecordW, kRecordH));
    const std::string dir = PlayerTestDir("playedrecords"), path = dir + "/modes.wox";
    const PlayerSceneBox boxes[3] = {{false, "FLOOR", 0, 0.25f, 0, 6, 0.5f, 6},
                                     {false, "B1", 4, 0.25f, 0, 2, 0.5f, 6},
                                     {false, "B2", 6, 0.25f, 0, 2, 0.5f, 6}};
    const float c = farColour, d = 0.2f;
    const PlayerSceneLight lights[4] = {{0, -9, 0, c, c, c, 0.1f, 30.0f, false},
                                        {6, -2, 0, d, d, d, 0.4f, 12.0f, false},
                                        {-1, -2, 1, d, d, d, 0.4f, 12.0f, false},
                                        {1, -2, -1, d, d, d, 0.4f, 12.0f, false}};
    ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, 3, nullptr, nullptr, 0, true, lights, 4, 0));
    ASSERT_TRUE(PlayerStartUpAlone(path));
    const PlayerShot shot = PlayerNextFrame(dir);
    const int order[4] = {0, 2, 3, 1};
    for (int k = 0; k < 4; k++) EXPECT_EQ(Scene.objects[0]->Lights[k], order[k]);
    luma[0] = PlayerShotPatchLuma(shot, MakeVector(-2, 0, 2));
    luma[1] = PlayerShotPatchLuma(shot, MakeVector(2, 0, -2));
    PlayerShutDownAlone(dir, path);
}

TEST(PlayedSceneRecords, AFloorsFourthLightGivesNoModeToItsFirstSlot) {
    float dark[2], bright[2];
    FloorUnderAFarLight(0.0f, dark);
    FloorUnderAFarLight(1.0f, bright);
    for (int p = 0; p < 2; p++) {
        SCOPED_TRACE(p);
        EXPECT_GT(dark[p], 0.0f);
        EXPECT_NEAR(bright[p], dark[p], 6.0f);
    }
}

// A lightmapped floor of 10 x 10 in 2 x 2 cells under a lid of side 2
// halfway up to the light, in a room that links them: the lid's shadow of
// side 4 falls round the floor's centre. The middle point of the floor's
// first edge is set delta inwards, so that the re-merge after the light
// tree's cut may drop it as nearly straight and move the lit area a little:
// the shadow stays in the frame, and no failed re-merge is noted.
TEST(PlayedSceneRecords, AFloorWithANearlyStraightOutlineKeepsTheLidsShadow) {
    for (float delta : {0.0f, 1e-4f, 1e-3f, 1e-2f}) {
        SCOPED_TRACE(delta);
        ASSERT_TRUE(PlayerTestWindow(kRecordW, kRecordH));
        const std::string dir = PlayerTestDir("playedrecords"), path = dir + "/dent.wox";
        PlayerSceneBox boxes[3] = {{false, "ROOM", 0, -5, 0, 40, 40, 40},
                                   {false, "FLOOR", 0, 0, 0, 10, 0, 10},
                                   {false, "LID", 0, -3, 0, 2, 0.2f, 2}};
        boxes[1].cells = 2;
        boxes[1].dent = delta;
        boxes[1].kind = boxes[2].kind = 1;
        const PlayerSceneLight light = {0, -6, 0, 1, 1, 1, 0.2f, 20.0f, true};
        ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, 3, nullptr, nullptr, 0, true, &light, 1, 0));
        TRIANGULARISATION_ERROR = 0;
        ASSERT_TRUE(PlayerStartUpAlone(path));
        EXPECT_EQ(TRIANGULARISATION_ERROR.load(), 0);
        const PlayerShot shot = PlayerNextFrame(dir);
        const CVector shadowed[2] = {MakeVector(1.5f, 0, 0), MakeVector(0, 0, 1.5f)};
        const CVector lit[2] = {MakeVector(3.5f, 0, 3.5f), MakeVector(3.5f, 0, -3.5f)};
        for (int p = 0; p < 2; p++) {
            const float in = PlayerShotPatchLuma(shot, shadowed[p]), out = PlayerShotPatchLuma(shot, lit[p]);
            EXPECT_GE(in, 0.0f);
            EXPECT_LT(in + 100.0f, out) << p;
        }
        PlayerShutDownAlone(dir, path);
        TRIANGULARISATION_ERROR = 0;
    }
}

// A flat square of four faces 2 above a lightmapped floor, with and
// without a fin welded on an inner edge (that edge then held by three
// faces): a room's piece (status 0) 5 under a point light, or, turned to
// face the sun, an exterior object over an exterior floor under the sun.
// The outline of the square's portion takes the face across each edge in
// face order, the square's own face across the welded edge, so the square
// keeps its shadow volume and the floor under it stays in its shadow in
// the frame.
TEST(PlayedSceneRecords, ASquareWithAFinShadowsTheFloor) {
    const struct Row {
        bool sun, withFin;
        float underX, underZ;  // a floor point in the square's shadow
    } rows[] = {{false, false, -0.42f, 0.56f}, {false, true, -0.42f, 0.56f},
                {true, false, 2.1f, -2.2f}, {true, true, 2.1f, -2.2f}};
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << (r.sun ? "sun" : "point light") << (r.withFin ? ", fin" : ""));
        ASSERT_TRUE(PlayerTestWindow(kRecordW, kRecordH));
        const std::string dir = PlayerTestDir("playedrecords"), path = dir + "/fin.wox";
        const int status = r.sun ? 2 : 0;
        CObject3D *square = SquareWithFin(status);
        if (!r.withFin) square->nFaces = 4;  // the fin is the last face
        if (r.sun) {
            // Turned over, to face the sun that comes down from above.
            for (int f = 0; f < square->nFaces; f++) std::swap(square->Faces[f].i1, square->Faces[f].i2);
            PlacedWorldMesh(square, status);
        }
        PlayerSceneBox boxes[3] = {{false, "FLOOR", 0, 0, 0, 10, 0, 10},
                                   {false, "SQUARE", 0, -2, 0, 1, 1, 1},
                                   {false, "ROOM", 0, -5, 0, 40, 40, 40}};
        boxes[0].kind = r.sun ? 2 : 1;
        boxes[0].cells = 2;
        boxes[1].kind = status;
        boxes[1].mesh = square;
        const PlayerSceneLight light = {0, -7, 0, 1, 1, 1, 0.2f, 20.0f, true};
        const bool written = WritePlayerScene(path.c_str(), boxes, r.sun ? 2 : 3, nullptr, nullptr, 0, true,
                                              r.sun ? nullptr : &light, r.sun ? 0 : 1, 0);
        square->Free();
        delete square;
        ASSERT_TRUE(written);
        ASSERT_TRUE(PlayerStartUpAlone(path));
        const PlayerShot shot = PlayerNextFrame(dir);
        const float under = PlayerShotPatchLuma(shot, MakeVector(r.underX, 0, r.underZ)),
                    beside = PlayerShotPatchLuma(shot, MakeVector(3.5f, 0, 3.5f));
        EXPECT_GE(under, 0.0f);
        EXPECT_LT(under + 100.0f, beside);
        PlayerShutDownAlone(dir, path);
    }
}

}  // namespace
