// The demo's wall mirror, played through the player started in this process
// on data/demo.wox: with the script held, the orbit camera sees the mirror
// on the north wall from across the room, nearly 20 units away. The mirror
// shows the room it faces: its pixels differ from the same frame with the
// mirror taken out of the reflectors, where it shows only its own faces.
#include "app/frame.h"
#include "app/prog.h"
#include "frame/frame_draw.h"
#include "frame/frame_lines.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/anim_script.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const int kDemoMirrorW = 320, kDemoMirrorH = 240;
const int kDemoMirrorSettleFrames = 30;

// Mean absolute difference of red, green and blue over the pixels of the
// mirror's face (its front face, z = -6.95, 4.4 wide and 2.2 high about
// (1.5, -1.5)) that lie on both shots, and how many were read.
struct MirrorDiff {
    double mean = 0;
    int pixels = 0;
};

MirrorDiff MirrorFaceDifference(const PlayerShot &a, const PlayerShot &b) {
    MirrorDiff d;
    double sum = 0;
    Render.SetProjection(kDemoMirrorW, kDemoMirrorH);
    Render.LoadViewMatrix(MVIEW);
    for (float x = 1.5f - 1.9f; x <= 1.5f + 1.9f; x += 0.1f)
        for (float y = -1.5f - 0.9f; y <= -1.5f + 0.9f; y += 0.1f) {
            const CVector p = FrameProjectNoWorld(MakeVector(x, y, -6.95f));
            const int px = (int)p.x, py = (int)p.y;
            if (px < 0 || py < 0 || px >= a.w || py >= a.h) continue;
            const size_t i = ((size_t)py * a.w + px) * 3;
            for (int c = 0; c < 3; c++) sum += std::abs((int)a.rgb[i + c] - (int)b.rgb[i + c]) / 3.0;
            d.pixels++;
        }
    d.mean = d.pixels > 0 ? sum / d.pixels : 0;
    return d;
}

TEST(DemoSceneMirror, TheWallMirrorShowsTheRoomFromAcrossIt) {
    ASSERT_TRUE(PlayerTestWindow(kDemoMirrorW, kDemoMirrorH));
    const std::string scene = std::string(ENGINE_SOURCE_DIR) + "/data/demo.wox", dir = PlayerTestDir("demomirror");
    ASSERT_TRUE(PlayerStartUpAlone(scene));
    for (int i = 0; i < kDemoMirrorSettleFrames; i++) Rendu();
    ASSERT_EQ(init_anim_prog, 1);
    init_anim_prog = 0;
    int mirror = -1;
    for (int i = 0; i < Scene.nbObjects; i++)
        if (Scene.objects[i] && !strcmp(Scene.objects[i]->Name, "FX_MIRROR")) mirror = i;
    ASSERT_GE(mirror, 0);
    PlayerNextFrame(dir);
    const PlayerShot with = PlayerNextFrame(dir);
    const CVector eye = Camera;
    const float far = std::sqrt((eye.x - 1.5f) * (eye.x - 1.5f) + (eye.y + 1.5f) * (eye.y + 1.5f) +
                                (eye.z + 6.95f) * (eye.z + 6.95f));
    EXPECT_GT(far, 12.0f) << "the eye across the room from the mirror";
    // The wall the mirror hangs on lies behind its plane: taken out of the
    // direct draw, it changes nothing of what the mirror shows, as it covers
    // none of the reflection (its edges and the fire move a little; a wall
    // drawn over the reflection changes it by about 14).
    int wall = -1;
    for (int i = 0; i < Scene.nbObjects; i++)
        if (Scene.objects[i] && !strcmp(Scene.objects[i]->Name, "WALL_N")) wall = i;
    ASSERT_GE(wall, 0);
    Scene.WorldVisible[wall] = 0;
    PlayerNextFrame(dir);
    const PlayerShot noWall = PlayerNextFrame(dir);
    Scene.WorldVisible[wall] = 1;
    const MirrorDiff behind = MirrorFaceDifference(with, noWall);
    EXPECT_GT(behind.pixels, 200) << "the mirror in view";
    EXPECT_LT(behind.mean, 7.0) << "the wall behind the mirror covers none of its reflection";
    const int reflect = Scene.objects[mirror]->Reflect;
    Scene.objects[mirror]->Reflect = 0;
    PlayerNextFrame(dir);
    const PlayerShot without = PlayerNextFrame(dir);
    Scene.objects[mirror]->Reflect = reflect;
    ASSERT_EQ(with.w, kDemoMirrorW);
    ASSERT_EQ(without.w, kDemoMirrorW);
    const MirrorDiff d = MirrorFaceDifference(with, without);
    EXPECT_GT(d.pixels, 200) << "the mirror in view";
    EXPECT_GT(d.mean, 10.0) << "the mirror shows what it reflects";
    init_anim_prog = 1;
    PlayerShutDownKeepingScene(dir);
}

}  // namespace
