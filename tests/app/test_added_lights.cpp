// Added objects lit by the scene's lights in the player: scene files of our
// scene writer (a floor, a box above it, one point light) played through
// the player's own start-up and frames. The box's face toward the light is
// brighter than the same face with the light's colour taken away (the
// ambient light alone), with the box inside a room's shell, shadows off and
// on (every method), and with the box outside every world object, shadows
// on; outside every world object with shadows off and the sun on, its first
// light slot is the sun's, done by the base pass, and the light adds
// nothing to it. Each suite starts the player once, in a process of its own.
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "app/prog.h"
#include "frame/frame_lines.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "tests/app/player_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

const int kLitW = 320, kLitH = 240;

// Up is -y. The floor's top lies at y = 0, the unit box floats above it,
// the light stands above and to the side of it.
const CVector kLitLight = MakeVector(3.0f, -4.0f, 0.0f);
const CVector kLitBox = MakeVector(0.0f, -1.5f, 0.0f);

struct LitCase {
    const char *name;
    bool shell;  // a room's shell round the floor, the box and the light
    int shadows;  // the scene script's "setShadows" value
    bool lit;     // the light reaches the box's faces
};

void BoxFacesTheLight(const LitCase &c) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(PlayerTestWindow(kLitW, kLitH));
    const std::string dir = PlayerTestDir("addedlights"), path = dir + "/box.wox";
    PlayerSceneBox boxes[3] = {{false, "ROOM", 0, -5, 0, 40, 40, 40},
                               {false, "FLOOR", 0, 0.25f, 0, 12, 0.5f, 12},
                               {true, "BOX", kLitBox.x, kLitBox.y, kLitBox.z, 1, 1, 1}};
    const PlayerSceneBox *first = c.shell ? boxes : boxes + 1;
    const int count = c.shell ? 3 : 2;
    const PlayerSceneLight light = {kLitLight.x, kLitLight.y, kLitLight.z, 1, 1, 1, 0.5f, 16.0f};
    ASSERT_TRUE(WritePlayerScene(path.c_str(), first, count, nullptr, nullptr, 0, true, &light, 1, 0));
    ASSERT_TRUE(PlayerStartUpAlone(path));
    ASSERT_EQ(Render.nLights, 1);
    ASSERT_GE(Scene.nbAddedObjects, 1);
    STENCILSHADOW_MANIA = c.shadows;
    CObject3D *box = Scene.addedObjects[0];
    EXPECT_EQ(box->ContainingWorld >= 0, c.shell) << "the box's holder";
    EXPECT_NE(Scene.RenderDaylight, 0) << "the sun on";
    const int methods = c.shadows ? 4 : 1;
    for (int method = 0; method < methods; method++) {
        if (c.shadows) Scene.UpdateVertexBufferInChangeOfShadowsMethod(method);
        PlayerNextFrame(dir);
        const PlayerShot lit = PlayerNextFrame(dir);
        const CVector colour = Render.lights[0].colour;
        Render.lights[0].colour = MakeVector(0, 0, 0);
        PlayerNextFrame(dir);
        const PlayerShot ambient = PlayerNextFrame(dir);
        Render.lights[0].colour = colour;
        // The top face (toward -y) and the side toward +x both face the light.
        const CVector faces[2] = {kLitBox + MakeVector(0, -0.5f, 0), kLitBox + MakeVector(0.5f, 0, 0)};
        for (const CVector &f : faces) {
            const float on = PlayerShotPatchLuma(lit, f), off = PlayerShotPatchLuma(ambient, f);
            EXPECT_GE(on, 0) << "the face in view";
            if (c.lit) {
                EXPECT_GT(on, off + 20) << "method " << method << ": the box's face toward the light is lit";
            } else {
                EXPECT_NEAR(on, off, 2.0) << "method " << method << ": the box's face takes nothing of the light";
            }
        }
    }
    PlayerShutDownAlone(dir, path);
}

TEST(AddedLightsInRoom, FacesTowardTheLightAreLit) { BoxFacesTheLight({"in a room, shadows off", true, 0, true}); }
TEST(AddedLightsOutside, TheSunTakesTheFirstSlotWithShadowsOff) {
    BoxFacesTheLight({"outside, shadows off", false, 0, false});
}
TEST(AddedLightsInRoomShadowed, FacesTowardTheLightAreLitInEveryMethod) {
    BoxFacesTheLight({"in a room, shadows on", true, 1, true});
}
TEST(AddedLightsOutsideShadowed, FacesTowardTheLightAreLitInEveryMethod) {
    BoxFacesTheLight({"outside, shadows on", false, 1, true});
}

}  // namespace
