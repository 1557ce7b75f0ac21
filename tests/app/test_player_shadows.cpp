// Shadows the player draws on scene files of our scene writer: a floor, a
// box above it and one point light, played through the player's own
// start-up and frames. The floor inside the shadow that the light casts
// (found here from the light and the box, on the CPU) is darker with the
// box than without it and the floor outside is unchanged, in every shadows
// method, on a floor shaded in real time and on a lightmapped one. Each
// suite starts the player once, in a process of its own.
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "app/prog.h"
#include "frame/frame_draw.h"
#include "frame/frame_lines.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "script/builtins/builtins_net.h"
#include "script/builtins/engine_hooks.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const int kShadowW = 320, kShadowH = 240;

// The scene: up is -y. The floor's top face lies at y = 0, the unit box
// floats with its bottom 1 above it, the light stands to the side so that
// the shadow falls beside the box.
const CVector kShadowLight = MakeVector(3.0f, -4.0f, 0.0f);
const CVector kShadowBox = MakeVector(0.0f, -1.5f, 0.0f);
const float kShadowHalf = 0.5f;
const CVector kShadowAway = MakeVector(60.0f, -1.5f, 60.0f);

struct ShadowSample {
    int x, y;
    bool shadowed;
};

// Floor points on a grid, kept where the camera sees them clear of the box
// (with a margin) and where they are plainly inside or outside the shadow:
// the segment to the light meets the box shrunk by a margin, or misses it
// grown by one.
std::vector<ShadowSample> ShadowSamples() {
    std::vector<ShadowSample> s;
    Render.LoadViewMatrix(MVIEW);
    for (float x = -5.0f; x <= 5.0f; x += 0.25f)
        for (float z = -5.0f; z <= 5.0f; z += 0.25f) {
            const CVector X = MakeVector(x, 0.0f, z);
            if (PlayerSegmentHitsBox(Camera, X, kShadowBox, kShadowHalf + 0.15f)) continue;
            const bool in = PlayerSegmentHitsBox(kShadowLight, X, kShadowBox, kShadowHalf - 0.15f);
            const bool near = PlayerSegmentHitsBox(kShadowLight, X, kShadowBox, kShadowHalf + 0.15f);
            if (near && !in) continue;
            const CVector p = FrameProjectNoWorld(X);
            if (!(p.x >= 2 && p.x < kShadowW - 2 && p.y >= 2 && p.y < kShadowH - 2)) continue;
            s.push_back({(int)p.x, (int)p.y, in});
        }
    return s;
}

// Starts the player on the scene (floor shaded in real time or lightmapped)
// and checks every shadows method.
void ShadowsOnTheFloor(bool realTime) {
    ASSERT_TRUE(PlayerTestWindow(kShadowW, kShadowH));
    const std::string dir = PlayerTestDir("playershadows"), path = dir + "/floor.wox";
    // The room: a shell round the camera, the light and the box (seen from
    // inside, its faces turn away), first, so that the links join the floor
    // to it; it holds the light and the box, which take its lights.
    PlayerSceneBox boxes[3] = {{false, "ROOM", 0, -5, 0, 40, 40, 40},
                               {false, "FLOOR", 0, 0.25f, 0, 12, 0.5f, 12},
                               {true, "BOX", 0, -1.5f, 0, 1, 1, 1}};
    boxes[0].realTime = boxes[1].realTime = realTime;
    boxes[2].x = kShadowBox.x, boxes[2].y = kShadowBox.y, boxes[2].z = kShadowBox.z;
    const PlayerSceneLight light = {kShadowLight.x, kShadowLight.y, kShadowLight.z, 1, 1, 1, 0.5f, 16.0f};
    ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, 3, nullptr, nullptr, 0, true, &light, 1, 0));
    ASSERT_TRUE(PlayerStartUpAlone(path));
    ASSERT_EQ(Scene.nbObjects, 2);
    ASSERT_GE(Scene.nbAddedObjects, 1);
    ASSERT_EQ(Render.nLights, 1);
    EXPECT_EQ(Scene.WorldSmoothing[1], realTime ? 1 : 0);
    // The light reaches the floor: its slot holds it.
    EXPECT_EQ(Scene.objects[1]->Lights[0], 0);
    CObject3D *box = Scene.addedObjects[0];
    // Shadows on, as a scene script's "setShadows(1)" asks.
    STENCILSHADOW_MANIA = 1;
    PlayerNextFrame(dir);
    const std::vector<ShadowSample> samples = ShadowSamples();
    int inside = 0;
    for (const ShadowSample &p : samples) inside += p.shadowed;
    ASSERT_GT(inside, 20) << "shadow samples in view";
    ASSERT_GT((int)samples.size() - inside, 40) << "lit samples in view";
    for (int method = 0; method < 4; method++) {
        Scene.UpdateVertexBufferInChangeOfShadowsMethod(method);
        box->Coo = kShadowBox;
        PlayerNextFrame(dir);
        const PlayerShot with = PlayerNextFrame(dir);
        box->Coo = kShadowAway;
        PlayerNextFrame(dir);
        const PlayerShot without = PlayerNextFrame(dir);
        ASSERT_EQ(with.w, kShadowW);
        ASSERT_EQ(without.w, kShadowW);
        double inWith = 0, inWithout = 0;
        int changedOutside = 0, outside = 0;
        for (const ShadowSample &p : samples) {
            const float a = PlayerShotLuma(with, p.x, p.y), b = PlayerShotLuma(without, p.x, p.y);
            if (p.shadowed) {
                inWith += a;
                inWithout += b;
            } else {
                outside++;
                changedOutside += std::fabs(a - b) > 6.0f;
            }
        }
        inWith /= inside;
        inWithout /= inside;
        EXPECT_GT(inWithout, 20.0) << "method " << method << ": the floor is lit";
        EXPECT_LT(inWith, 0.8 * inWithout) << "method " << method << ": the shadow darkens the floor";
        EXPECT_LE(changedOutside, outside / 20) << "method " << method << ": the floor outside the shadow";
    }
    box->Coo = kShadowBox;
    PlayerShutDownAlone(dir, path);
}

TEST(PlayerShadowsRealTime, EveryMethodDarkensTheFloorInsideTheShadowOnly) { ShadowsOnTheFloor(true); }

// A player shut down and started again in the same process, in a new
// window: the first scene (a room and a box, no light) is played and
// released, then the shadow scene is played. The second start's video
// state is its own: the shadow maps it samples are the ones it draws, so
// the floor outside the shadow stays lit in every method.
TEST(PlayerShadowsAfterAnotherScene, EveryMethodDarkensTheFloorInsideTheShadowOnly) {
    ASSERT_TRUE(PlayerTestWindow(kShadowW, kShadowH));
    const std::string dir = PlayerTestDir("playerfirstscene"), path = dir + "/room.wox";
    const PlayerSceneBox boxes[2] = {{false, "ROOM", 0, 0, 0, 4, 4, 4}, {true, "BOX", 0, 0, 0, 0.5f, 0.5f, 0.5f}};
    ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, 2, nullptr, nullptr, 0, false));
    ASSERT_TRUE(PlayerStartUpAlone(path));
    ASSERT_EQ(Render.nLights, 0);
    const PlayerShot first = PlayerNextFrame(dir);
    EXPECT_EQ(first.w, kShadowW);
    PlayerShutDownAlone(dir, path);
    ShadowsOnTheFloor(true);
}

TEST(PlayerShadowsLightmapped, EveryMethodDarkensTheFloorInsideTheShadowOnly) { ShadowsOnTheFloor(false); }

}  // namespace
