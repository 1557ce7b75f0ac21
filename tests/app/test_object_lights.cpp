// Lights carried by added objects, asked for by the objects' property texts
// in a scene file, played through the player's own start-up and frames: the
// loader reads each "INIT:" line into the object's two light records, and
// every frame the dynamic-light dispatch draws one additive pass per light
// that exists, over a floor that no static light reaches. A floor point
// under the lamp is compared with the same frame drawn with the dynamic
// lights switched off (the scene option the player keeps for it).
// A lamp in one of two rooms apart is drawn only from the places the view
// can see it from: the camera's room and its target's, or every room when
// either lies outside all of them or the full-draw flag is set. The suite
// starts the player once per case, in a process of its own.
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "app/prog.h"
#include "frame/frame_lines.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/light_passes.h"
#include "scene/wox.h"
#include "tests/app/player_fixture.h"
#include "tests/app/scene_script_globals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

const int kLampW = 320, kLampH = 240;

// Up is -y: the floor's top lies at y = 0; the lamp hangs high above it.
// The light passes light per vertex, and the floor is a box whose corner
// normals lean out by its sides: a lamp higher than the floor is wide
// reaches the corners in front of their normals.
const CVector kLamp = MakeVector(0.0f, -8.0f, 0.0f);
const CVector kUnderLamp = MakeVector(0.0f, 0.0f, 0.0f);

struct ExpectedLight {
    float attenuation, range;
    float r, g, b;
    int kind;
    uint8_t notSelf;
    int shadows;
};

struct LampCase {
    const char *name;
    const char *text;  // the lamp's property text
    ExpectedLight first, second;  // second.attenuation < 0: no second light
    int passes;  // light passes drawn in a frame
};

void ExpectLight(const ObjectLight &L, const ExpectedLight &e, const char *which) {
    SCOPED_TRACE(which);
    EXPECT_FLOAT_EQ(L.attenuation, e.attenuation);
    if (e.attenuation < 0.0f) return;
    EXPECT_FLOAT_EQ(L.range, e.range);
    EXPECT_FLOAT_EQ(L.color.r, e.r);
    EXPECT_FLOAT_EQ(L.color.g, e.g);
    EXPECT_FLOAT_EQ(L.color.b, e.b);
    EXPECT_EQ(L.kind, e.kind);
    EXPECT_EQ(L.notSelf, e.notSelf);
    EXPECT_EQ(L.shadows, e.shadows);
    EXPECT_FLOAT_EQ(L.falloff, 0.042f);  // no PENUMBRA key
    EXPECT_EQ(L.detail, 1);               // no detail key: medium
}

void LampLightsTheFloor(const LampCase &c) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(PlayerTestWindow(kLampW, kLampH));
    const std::string dir = PlayerTestDir("objectlights"), path = dir + "/lamp.wox";
    PlayerSceneBox boxes[2] = {{false, "FLOOR", 0, 0.25f, 0, 4, 0.5f, 4},
                               {true, "LAMP", kLamp.x, kLamp.y, kLamp.z, 0.2f, 0.2f, 0.2f}};
    boxes[1].text = c.text;
    ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, 2, nullptr, nullptr, 0, true, nullptr, 0, 0));
    ASSERT_TRUE(PlayerStartUpAlone(path));
    ASSERT_EQ(Scene.nbAddedObjects, 1);
    const CObject3D *lamp = Scene.addedObjects[0];
    ASSERT_NE(lamp, nullptr);
    ExpectLight(lamp->Light[0], c.first, "first light");
    ExpectLight(lamp->Light[1], c.second, "second light");
    // The script's start makes every object a caster of the shadow maps,
    // whatever its light's own shadow flag ("NO SHADOW") says.
    EXPECT_EQ(lamp->ShadowCaster, 1);
    const int statics = Render.nLights;

    PlayerNextFrame(dir);
    const PlayerShot lit = PlayerNextFrame(dir);
    EXPECT_EQ(DRAWDYNAMICLIGHTS_NB, c.passes) << "one pass per light that exists";
    EXPECT_EQ(Render.nLights, statics) << "the dynamic slots are given back after the frame";
    EXPECT_FLOAT_EQ(Render.lights[statics].position.y, kLamp.y) << "the light stands where its object is";
    // Switched off, the dispatch returns before it counts anything.
    Scene.SetParams(26);
    DRAWDYNAMICLIGHTS_NB = 0;
    PlayerNextFrame(dir);
    const PlayerShot dark = PlayerNextFrame(dir);
    EXPECT_EQ(DRAWDYNAMICLIGHTS_NB, 0);
    Scene.SetParams(16);

    float on[3], off[3];
    ASSERT_TRUE(PlayerShotPatchColour(lit, kUnderLamp, on)) << "the floor under the lamp is in view";
    ASSERT_TRUE(PlayerShotPatchColour(dark, kUnderLamp, off));
    // Every light adds its own colour: a channel of a lamp's colour of 1
    // rises well, one of 0.2 at most by a fifth of that.
    float want[3] = {0, 0, 0};
    for (const ExpectedLight *e : {&c.first, &c.second})
        if (e->attenuation > 0.0f) want[0] += e->r, want[1] += e->g, want[2] += e->b;
    for (int k = 0; k < 3; k++) {
        const float rise = on[k] - off[k];
        SCOPED_TRACE("channel " + std::to_string(k));
        EXPECT_GE(rise, -1.0f) << "a light only adds";
        if (want[k] >= 1.0f) {
            EXPECT_GT(rise, 15.0f) << "the lamp's colour reaches the floor";
        }
    }
    const int strongest = want[0] >= want[1] && want[0] >= want[2] ? 0 : (want[1] >= want[2] ? 1 : 2);
    for (int k = 0; k < 3; k++) {
        if (want[k] < 0.5f) {
            EXPECT_LT(on[k] - off[k], on[strongest] - off[strongest]) << "channel " << k;
        }
    }
    PlayerShutDownAlone(dir, path);
}

// A light that exists has an attenuation above 0; the second record stays
// at -1 unless a second "LIGHT" line fills it.
const ExpectedLight kNone = {-1.0f, 0, 0, 0, 0, 0, 1, 0};

TEST(ObjectLightsRed, ALightLineLightsTheFloorInItsColour) {
    LampLightsTheFloor({"one red light", "INIT:LIGHT 1 0.2 0.2 RANGE 20 ATT 0.1",
                        {0.1f, 20.0f, 1.0f, 0.2f, 0.2f, 0, 1, 1}, kNone, 1});
}

TEST(ObjectLightsTwo, TheSecondLineFillsTheSecondLight) {
    LampLightsTheFloor({"a blue and a green light", "INIT:LIGHT 0.2 0.2 1 RANGE 20 ATT 0.1\nINIT:LIGHT 0.2 1 0.2 RANGE 19 ATT 0.1",
                        {0.1f, 20.0f, 0.2f, 0.2f, 1.0f, 0, 1, 1},
                        {0.1f, 19.0f, 0.2f, 1.0f, 0.2f, 0, 1, 0}, 2});
}

TEST(ObjectLightsNoShadow, DefaultsAndTheShadowKey) {
    LampLightsTheFloor({"no shadow, self light", "INIT:LIGHT 0.2 1 0.2 RANGE 20 ATT 0.1 NO SHADOW SELFLIGHT",
                        {0.1f, 20.0f, 0.2f, 1.0f, 0.2f, 0, 0, 0}, kNone, 1});
}

// Under the stencil method a spot light is drawn with the point-light
// effects: it lights the floor whichever way its carrier points.
TEST(ObjectLightsSpot, ASpotLineFillsTheFirstLightAsASpot) {
    LampLightsTheFloor({"a red spot light", "INIT:SPOTLIGHT 1 0.2 0.2 RANGE 20 ATT 0.1",
                        {0.1f, 20.0f, 1.0f, 0.2f, 0.2f, 1, 1, 1}, kNone, 1});
}

// The scene script looks along +z from the eye in the first room to the
// target in it, unless "view" says otherwise: 1 the target in the lamp's
// room, 2 the target beyond both rooms, outside every world object, 3 the
// eye before the first room, outside every world object. "full" is the
// full-draw flag it sets.
const char kRoomsScript[] =
    "int view;\n"
    "int full;\n"
    "vector e;\n"
    "vector t;\n"
    "void OPEN()\n{\n  view = 0;\n  full = 0;\n}\n"
    "void LOOP()\n{\n"
    "  e.x = 0.0;\n  e.y = -2.0;\n  e.z = -8.0;\n"
    "  t.x = 0.0;\n  t.y = -2.0;\n  t.z = -4.0;\n"
    "  if (view == 1)\n  {\n    t.z = 6.0;\n  }\n"
    "  if (view == 2)\n  {\n    t.z = 40.0;\n  }\n"
    "  if (view == 3)\n  {\n    e.z = -20.0;\n  }\n"
    "  setCameraV(e);\n  setTargetV(t);\n  setFullDrawDynamicLight(full);\n}\n"
    "void CLOSE()\n{\n}\n";

TEST(ObjectLightsRooms, ALampIsDrawnFromThePlacesThatSeeItsRoom) {
    ASSERT_TRUE(PlayerTestWindow(kLampW, kLampH));
    const std::string dir = PlayerTestDir("lightrooms"), path = dir + "/rooms.wox";
    // Up is -y. Two rooms of 8 x 6 x 8 along z, 4 apart (z -10 to -2 and 2
    // to 10), neither exterior; the lamp hangs in the middle of the second.
    PlayerSceneBox boxes[3] = {{false, "ROOMA", 0, -2, -6, 8, 6, 8},
                               {false, "ROOMB", 0, -2, 6, 8, 6, 8},
                               {true, "LAMP", 0, -2, 6, 0.2f, 0.2f, 0.2f}};
    boxes[0].kind = boxes[1].kind = 1;
    boxes[2].text = "INIT:LIGHT 1 1 1 RANGE 3 ATT 0.1";
    ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, 3, kRoomsScript, nullptr, 0, true, nullptr, 0, 0));
    ASSERT_TRUE(PlayerStartUpAlone(path));
    Variable *view = SceneScriptGlobal("view"), *full = SceneScriptGlobal("full");
    ASSERT_NE(view, nullptr);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(Scene.nbAddedObjects, 1);
    ASSERT_EQ(Scene.nbObjects, 2);
    struct Row {
        const char *what;
        int view, full;
        int passes;  // light passes drawn in a frame
    } rows[] = {
        {"camera and target in the first room", 0, 0, 0},
        {"the target in the lamp's room", 1, 0, 1},
        {"the target outside every room", 2, 0, 1},
        {"the camera outside every room", 3, 0, 1},
        {"camera and target in the first room, full draw", 0, 1, 1},
        {"camera and target in the first room again", 0, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        view->int_value = r.view;
        full->int_value = r.full;
        for (int f = 0; f < 3; f++) PlayerNextFrame(dir);
        EXPECT_EQ(Scene.WO_w_added(Scene.CameraEye), r.view == 3 ? -1 : 0) << "where the eye is";
        EXPECT_EQ(Scene.addedObjects[0]->ContainingWorld, 1) << "the lamp in the second room";
        EXPECT_EQ(DRAWDYNAMICLIGHTS_NB, r.passes);
    }
    PlayerShutDownAlone(dir, path);
}

}  // namespace
