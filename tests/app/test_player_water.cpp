// The water effect of a scene script played through the player: an
// exterior floor that reflects about its top face, a box above it, and a
// script that turns the water effect on. The mirrored view is drawn into
// the water effect's own surface, which holds the reflected scene after a
// frame. Every frame gives the scene its screen vector (the render size over
// the window's, y turned, and the water time), which the water passes read,
// in place of the aspect a script set before it.
#include "app/demo_scenes.h"
#include "frame/frame_draw.h"
#include "frame/frame_lines.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Pixels of secondary surface target `target` brighter than black, and
// the spread of their sums of red, green and blue; the surface's pixels kept
// (rows from the top) to be read at the places of world points.
struct SurfaceLight {
    int lit = -1, spread = 0;
    float row = -1;  // the mean row of the pixels the light brightens, from the top
    int w = 0, h = 0;
    std::vector<unsigned char> px;

    // The sum of red, green and blue, 3 x 3 mean, where world point X shows:
    // the surface is drawn with the window's projection, so the point's
    // place in the window scales to the surface. -1 off the surface.
    float At(const CVector &X) const {
        Render.LoadViewMatrix(MVIEW);
        const CVector p = FrameProjectNoWorld(X);
        const int cx = (int)(p.x * (float)w / (float)Render.GetWidth());
        const int cy = (int)(p.y * (float)h / (float)Render.GetHeight());
        if (cx < 1 || cy < 1 || cx >= w - 1 || cy >= h - 1) return -1.0f;
        float sum = 0;
        for (int y = cy - 1; y <= cy + 1; y++)
            for (int x = cx - 1; x <= cx + 1; x++) {
                const unsigned char *q = &px[4 * ((size_t)y * w + x)];
                sum += (float)(q[0] + q[1] + q[2]) / 9.0f;
            }
        return sum;
    }
};

SurfaceLight LitPixels(int target) {
    SurfaceLight r;
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    Render.GetDataSecondary(target, &px, &w, &h);
    if (!px) return r;
    int lo = 765, hi = 0;
    r.lit = 0;
    for (long i = 0; i < (long)w * h; i++) {
        const int sum = px[4 * i] + px[4 * i + 1] + px[4 * i + 2];
        if (sum <= 30) continue;
        r.lit++;
        lo = sum < lo ? sum : lo;
        hi = sum > hi ? sum : hi;
    }
    r.spread = r.lit > 0 ? hi - lo : 0;
    // Where the light falls: the pixels brighter than the dimmest lit one.
    double rows = 0;
    long bright = 0;
    for (long i = 0; i < (long)w * h; i++) {
        const int sum = px[4 * i] + px[4 * i + 1] + px[4 * i + 2];
        if (sum <= 30 || sum <= lo + 30) continue;
        bright++;
        rows += (double)(i / w);
    }
    r.row = bright > 0 ? (float)(rows / bright) : -1.0f;
    r.w = w, r.h = h;
    r.px.assign(px, px + (size_t)w * h * 4);
    free(px);
    return r;
}

// What stands above the water in the water scene: the box as an added
// object, as a plain world object skinned by two bones, or as the clone of
// a morphing added object (the source kept out of view at x = 15, the clone
// placed by the scene script where the box stands). A clone of a morphing
// added object is drawn as an empty object: lit on the inner side of its
// faces.
enum WaterBox { WB_ADDED, WB_SKINNED, WB_MORPH_CLONE };

const char *const kWaterScript = "void OPEN()\n{\n  setWaterEffect(1);\n}\n"
                                 "void LOOP()\n{\n}\n"
                                 "void CLOSE()\n{\n}\n";
const char *const kWaterCloneScript = "void OPEN()\n{\n  setWaterEffect(1);\n"
                                      "  setCloneWOAddedAsMorph(0, 0);\n"
                                      "  setClonePosition(0, 0.0, -1.5, 0.0);\n"
                                      "  setCloneScale(0, 1.0, 1.0, 1.0);\n"
                                      "  setCloneAnim(0, 0, 1, 0.0);\n}\n"
                                      "void LOOP()\n{\n}\n"
                                      "void CLOSE()\n{\n}\n";

// The water scene: an exterior water plane at y = 0 that reflects about
// itself inside a room, a box above it, one light, the scene script given.
bool WriteWaterScene(const std::string &path, const char *script, WaterBox box = WB_ADDED) {
    PlayerSceneBox boxes[3] = {{false, "ROOM", 0, -5, 0, 40, 40, 40},
                               {false, "POOL", 0, 0, 0, 12, 0, 12},
                               {box != WB_SKINNED, "BOX", 0, -1.5f, 0, 1, 1, 1}};
    boxes[0].realTime = boxes[1].realTime = true;
    boxes[1].kind = 2;
    boxes[1].mirror = true;
    boxes[1].cells = 1;
    if (box == WB_SKINNED) boxes[2].kind = 1, boxes[2].bones = 2, boxes[2].realTime = true;
    if (box == WB_MORPH_CLONE) boxes[2].keys = 2, boxes[2].x = 15.0f;
    const PlayerSceneLight light = {3, -4, 0, 1, 1, 1, 0.5f, 16.0f};
    return WritePlayerScene(path.c_str(), boxes, 3, script, nullptr, 0, true, &light, 1, 0);
}

TEST(PlayerWaterEffect, TheMirroredViewFillsTheWaterSurface) {
    const struct {
        const char *what;
        WaterBox box;
        const char *script;
        bool empty;  // lit on the inner side of its faces
    } rows[] = {
        {"an added box", WB_ADDED, kWaterScript, false},
        {"a skinned world box", WB_SKINNED, kWaterScript, false},
        {"the clone of a morphing added box", WB_MORPH_CLONE, kWaterCloneScript, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(PlayerTestWindow(320, 240));
        const std::string dir = PlayerTestDir("playerwater"), path = dir + "/water.wox";
        ASSERT_TRUE(WriteWaterScene(path, row.script, row.box));
        ASSERT_TRUE(PlayerStartUpAlone(path));
        ASSERT_EQ(Scene.nbObjects, row.box == WB_SKINNED ? 3 : 2);
        EXPECT_EQ(Scene.WaterEffect, 1);
        ASSERT_EQ(Scene.objects[1]->Env, 2);
        EXPECT_GT(Scene.objects[1]->Reflect, 0);
        for (int f = 0; f < 3; f++) PlayerNextFrame(dir);
        // The surface was cleared to black before the mirrored view. The
        // room's shell is not seen from inside, in the plain view nor in the
        // mirror, and the water plane lies on its own mirror: what fills the
        // surface is the box's mirror image, lit unevenly by the light where
        // the box stands. The eye looks down at the middle of the water,
        // under the box: the box shows in the upper half of the view, its
        // mirror image under the water line, in the lower half.
        const SurfaceLight water = LitPixels(Scene.WaterSurface[1]);
        EXPECT_GT(water.lit, 1000) << "the reflected scene in the water surface";
        EXPECT_GT(water.spread, 30) << "more than one flat colour";
        EXPECT_GT(water.row, 0.5f * water.h) << "the box mirrored under the water line";
        // The mirror shows the box lit where it stands, by the light above
        // the water: the side turned to the light (x + 0.5) is bright in the
        // mirror image, the underside (y - 0.5 is down), turned away from it,
        // keeps the ambient colour; an empty box the other way round, its
        // underside's inner face turned to the light. The water plane y = 0
        // takes a point (x, y, z) to (x, -y, z).
        const float side = water.At(MakeVector(0.5f, 1.5f, 0.0f));
        const float under = water.At(MakeVector(0.0f, 1.0f, 0.0f));
        const float lit = row.empty ? under : side, dim = row.empty ? side : under;
        EXPECT_GT(lit, 120.0f) << "the face lit by the light, in the mirror";
        EXPECT_GE(dim, 0.0f) << "the unlit face on the surface";
        EXPECT_LT(dim, 120.0f) << "the face the light does not reach, at the ambient colour";
        PlayerShutDownAlone(dir, path);
    }
}

TEST(PlayerWaterEffect, EveryFrameGivesTheSceneItsScreenVector) {
    ASSERT_TRUE(PlayerTestWindow(320, 240));
    const std::string dir = PlayerTestDir("playerwatertime"), path = dir + "/water.wox";
    // The aspect the script sets in OPEN holds only until the next frame.
    const char *script = "void OPEN()\n{\n  setWaterEffect(1);\n  setWaterEffectAspect(2.0, 3.0);\n}\n"
                         "void LOOP()\n{\n}\n"
                         "void CLOSE()\n{\n}\n";
    ASSERT_TRUE(WriteWaterScene(path, script));
    ASSERT_TRUE(PlayerStartUpAlone(path));
    EXPECT_EQ(Scene.WaterAspect.x, 2.0f) << "the script's aspect before the first frame";
    PlayerNextFrame(dir);
    const float times[3] = {0.5f, 40.0f, 301.0f};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(testing::Message() << "water time " << times[k]);
        TIME_WATER = times[k];
        ASSERT_FALSE(PlayerNextFrame(dir).rgb.empty());
        ASSERT_GT(Render.GetWidth(), 0);
        ASSERT_GT(Render.GetHeight(), 0);
        EXPECT_FLOAT_EQ(Scene.WaterAspect.x, (float)RENDERX / (float)Render.GetWidth());
        EXPECT_FLOAT_EQ(Scene.WaterAspect.y, -(float)RENDERY / (float)Render.GetHeight());
        EXPECT_FLOAT_EQ(Scene.WaterAspect.z, times[k]) << "the water time the frame started with";
    }
    PlayerShutDownAlone(dir, path);
}

}  // namespace
