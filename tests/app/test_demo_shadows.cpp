// The demo's shadows, played through the player started in this process on
// data/demo.wox: after the bodies have fallen, the script is held (the
// camera, the lights and the bodies stay where they are) and one box rests
// on the lightmapped floor. In each shadows method, the floor inside the
// shadow that a light casts from the box (found here on the CPU from the
// light and the box) is darker with the box than with the box taken out of
// the room, and the floor outside every shadow of the box is unchanged.
#include "app/frame.h"
#include "app/prog.h"
#include "frame/frame_draw.h"
#include "frame/frame_lines.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/anim_script.h"
#include "builtins/builtins_net.h"
#include "builtins/engine_hooks.h"
#include "tests/app/player_fixture.h"
#include "tests/app/scene_script_globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const int kDemoShadowW = 320, kDemoShadowH = 240;
// The demo's boxes are 0.7 on a side; BOX1 rests with its bottom on the
// floor's top face (y = 0, up is -y), in the open floor the camera sees.
const float kDemoBoxHalf = 0.35f;
const CVector kDemoBoxAway = MakeVector(60.0f, -1.5f, 60.0f);
// Every method: 0 stencil volumes, 1 shadow maps marking the receivers, 2
// and 3 direct and soft maps read by the receivers' effects. The floor is
// lightmapped and holds the three lights; the box casts for the light
// nearest to it, which is not the floor's first.
const int kDemoShadowMethods[] = {0, 1, 2, 3};
// Frames for the dropped bodies to fall and come to rest.
const int kDemoSettleFrames = 120;

// Floor points round the box that the camera sees clear of it (with a
// margin), inside the shadow of a light (the segment to it meets the box
// shrunk by a margin; the first such light), or outside every shadow (every
// segment misses the box grown by the margin).
std::vector<PlayerShadowSample> DemoShadowSamples(const CVector &box) {
    std::vector<PlayerShadowSample> s;
    // The frame's view and projection (the script's overlay leaves others).
    Render.SetProjection(kDemoShadowW, kDemoShadowH);
    Render.LoadViewMatrix(MVIEW);
    const float m = 0.12f;
    for (float x = box.x - 3.0f; x <= box.x + 3.0f; x += 0.05f)
        for (float z = box.z - 3.0f; z <= box.z + 3.0f; z += 0.05f) {
            const CVector X = MakeVector(x, 0.0f, z);
            if (PlayerSegmentHitsBox(Camera, X, box, kDemoBoxHalf + m)) continue;
            int in = -1, near = 0;
            for (int k = 0; k < Render.nLights; k++) {
                const CVector L = Render.lights[k].position;
                if (in < 0 && PlayerSegmentHitsBox(L, X, box, kDemoBoxHalf - m)) in = k;
                near += PlayerSegmentHitsBox(L, X, box, kDemoBoxHalf + m);
            }
            if (near && in < 0) continue;
            const CVector p = FrameProjectNoWorld(X);
            if (!(p.x >= 2 && p.x < kDemoShadowW - 2 && p.y >= 2 && p.y < kDemoShadowH - 2)) continue;
            s.push_back({(int)p.x, (int)p.y, in});
        }
    return s;
}

// Box n placed upright with its centre at c (as the script's placement does).
void DemoPlaceBox(CObject3D *o, const CVector &c) {
    o->Coo = c;
    o->Rot = MakeVector(0, 0, 0);
    o->MatrixMode = 512;
    o->World.Id();
    o->World.Translation(o->Coo);
}

// The player started in this process on the demo, offline and with none of
// the hooks a test program may have left set.
bool DemoStartedAlone() {
    if (!PlayerTestWindow(kDemoShadowW, kDemoShadowH)) return false;
    NetOffline = true;
    for (const EngineHook *h = kEngineHooks; h->name; h++) h->clear();
    FrameHooks = FramePhaseHooks{};
    return PlayerStartUp((std::string(ENGINE_SOURCE_DIR) + "/data/demo.wox").c_str());
}

void DemoShutDown(const std::string &dir) {
    STENCILSHADOW_MANIA = 0;
    PlayerShutDown();
    NetOffline = false;
    CloseTestWindow();
    rmdir(dir.c_str());
}

TEST(DemoSceneShadows, EveryMethodDarkensTheFloorUnderARestingBox) {
    const std::string dir = PlayerTestDir("demoshadows");
    ASSERT_TRUE(DemoStartedAlone());
    ASSERT_EQ(Render.nLights, 3);
    for (int i = 0; i < kDemoSettleFrames; i++) Rendu();
    ASSERT_EQ(STENCILSHADOW_MANIA, 2) << "the script turns the shadows on, every caster for every light";
    // The script held: its LOOP (camera, lights, physics, shadows cycle)
    // runs no more; the frame and the scene's draws go on.
    ASSERT_EQ(init_anim_prog, 1);
    init_anim_prog = 0;
    int box = -1;
    for (int i = 0; i < Scene.nbAddedObjects; i++)
        if (Scene.addedObjects[i] && !strcmp(Scene.addedObjects[i]->Name, "BOX1")) box = i;
    ASSERT_GE(box, 0);
    CObject3D *o = Scene.addedObjects[box];
    const CVector rest = MakeVector(4.5f, -kDemoBoxHalf, 4.5f);
    DemoPlaceBox(o, rest);
    PlayerNextFrame(dir);
    const std::vector<PlayerShadowSample> samples = DemoShadowSamples(rest);
    int inside[3] = {0, 0, 0}, outside = 0;
    for (const PlayerShadowSample &p : samples) (p.light >= 0 ? inside[p.light] : outside)++;
    ASSERT_GT(outside, 40) << "lit samples in view";
    for (int method : kDemoShadowMethods) {
        Scene.UpdateVertexBufferInChangeOfShadowsMethod(method);
        DemoPlaceBox(o, rest);
        PlayerNextFrame(dir);
        const PlayerShot with = PlayerNextFrame(dir);
        DemoPlaceBox(o, kDemoBoxAway);
        PlayerNextFrame(dir);
        const PlayerShot without = PlayerNextFrame(dir);
        ASSERT_EQ(with.w, kDemoShadowW);
        const PlayerShadowMeans mean = PlayerShadowMeansOf(samples, with, without);
        // The floor takes three lights and the ambient: in methods 0 and 1 a
        // light's shadow takes its share away; in methods 2 and 3 the floor
        // shows its texture in the ambient colour in the shadows of its
        // first light, whatever casts them (the room's own too). The box's
        // shadows are never brighter than the floor without it, and one of
        // them plainly darkens it.
        double darkest = 1.0;
        for (int k = 0; k < 3; k++) {
            if (inside[k] < 15) continue;
            if (method <= 1) {
                EXPECT_GT(mean.without[k], 20.0) << "method " << method << " light " << k << ": the floor is lit";
            }
            EXPECT_LE(mean.with[k], mean.without[k] + 1.0)
                << "method " << method << " light " << k << ": no brighter patch";
            if (mean.without[k] > 0) darkest = std::min(darkest, mean.with[k] / mean.without[k]);
        }
        EXPECT_LT(darkest, 0.9) << "method " << method << ": the box's shadow darkens the floor";
        EXPECT_LE(mean.changedOutside, outside / 20) << "method " << method << ": the floor outside the shadows";
    }
    init_anim_prog = 1;
    DemoShutDown(dir);
}

// The demo's tour with stencil shadow volumes kept on (as key 1 keeps them):
// as the camera turns round the room, the volumes of its skinned figures
// leave no colour in the frames. Drawn as plain objects, their extruded
// sides stood as flat white polygons over the walls, the floor and the sky at
// some of these angles; pure white is otherwise only in the flames, the
// lights' flares and the text.
TEST(DemoSceneShadows, TheStencilVolumesLeaveNoColourAsTheCameraTurns) {
    const std::string dir = PlayerTestDir("demovolumes");
    ASSERT_TRUE(DemoStartedAlone());
    Variable *chosen = SceneScriptGlobal("chosen");
    ASSERT_NE(chosen, nullptr);
    chosen->int_value = 1;  // the technique chosen: stencil volumes stay
    ASSERT_EQ(SceneScriptInt("technique", -1), 0);
    const int kTourFrames = 420, kLookEvery = 30;
    int worst = 0, worstFrame = 0;
    for (int f = 1; f <= kTourFrames; f++) {
        if (f % kLookEvery != 0) {
            Rendu();
            continue;
        }
        const PlayerShot shot = PlayerNextFrame(dir);
        ASSERT_EQ(shot.w, kDemoShadowW);
        int white = 0;
        for (size_t i = 0; i + 2 < shot.rgb.size(); i += 3)
            white += shot.rgb[i] == 255 && shot.rgb[i + 1] == 255 && shot.rgb[i + 2] == 255;
        if (white > worst) worst = white, worstFrame = f;
    }
    EXPECT_EQ(SceneScriptInt("technique", -1), 0) << "stencil volumes all the tour";
    EXPECT_LT(worst, kDemoShadowW * kDemoShadowH / 100) << "pure white pixels at frame " << worstFrame;
    DemoShutDown(dir);
}

}  // namespace
