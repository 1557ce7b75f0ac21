// Shadows the player draws on scene files of our scene writer: a floor, a
// box above it and one point light, played through the player's own
// start-up and frames. The floor inside the shadow that the light casts
// (found here from the light and the box, on the CPU) is darker with the
// box than without it and the floor outside is unchanged, in every shadows
// method, on a floor shaded in real time and on a lightmapped one; with two
// lights on a lightmapped floor, methods 0 and 1 take only the shadowing
// light's share and methods 2 and 3 show the ambient colour in the shadow
// of the floor's first light; clones, a skinned world object, a morphing
// added object and the object of a secondary scene cast as the box does; a
// skinned object and its clone are drawn once, where their placements put
// them. Each suite starts the player once, in a process of its own.
#include "app/demo_scenes.h"
#include "app/frame.h"
#include "app/prog.h"
#include "frame/frame_draw.h"
#include "frame/frame_lines.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "builtins/builtins_secondary.h"
#include "builtins/builtins_net.h"
#include "builtins/engine_hooks.h"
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

// Floor points on a grid of the given step, kept where the camera sees them
// clear of the box (with a margin) and where they are plainly inside the
// shadow of one light and outside the others', or outside every shadow: the
// segment to a light meets the box shrunk by a margin, or misses it grown
// by one.
std::vector<PlayerShadowSample> ShadowSamples(const CVector *lights, int nLights, float step) {
    std::vector<PlayerShadowSample> s;
    Render.LoadViewMatrix(MVIEW);
    for (float x = -5.0f; x <= 5.0f; x += step)
        for (float z = -5.0f; z <= 5.0f; z += step) {
            const CVector X = MakeVector(x, 0.0f, z);
            if (PlayerSegmentHitsBox(Camera, X, kShadowBox, kShadowHalf + 0.15f)) continue;
            int in = -1, inCount = 0, nearCount = 0;
            for (int k = 0; k < nLights; k++) {
                if (PlayerSegmentHitsBox(lights[k], X, kShadowBox, kShadowHalf - 0.15f)) in = k, inCount++;
                nearCount += PlayerSegmentHitsBox(lights[k], X, kShadowBox, kShadowHalf + 0.15f);
            }
            if (nearCount != inCount || inCount > 1) continue;
            const CVector p = FrameProjectNoWorld(X);
            if (!(p.x >= 2 && p.x < kShadowW - 2 && p.y >= 2 && p.y < kShadowH - 2)) continue;
            s.push_back({(int)p.x, (int)p.y, in});
        }
    return s;
}

// The floor's means in the frames of one shadows method with the caster
// placed over the floor and taken away; every mean -1 when a frame is
// missing.
template <class Place>
PlayerShadowMeans MeansWithAndWithout(const std::string &dir, Place place, int method,
                                      const std::vector<PlayerShadowSample> &samples) {
    Scene.UpdateVertexBufferInChangeOfShadowsMethod(method);
    place(kShadowBox);
    PlayerNextFrame(dir);
    const PlayerShot with = PlayerNextFrame(dir);
    place(kShadowAway);
    PlayerNextFrame(dir);
    const PlayerShot without = PlayerNextFrame(dir);
    if (with.w != kShadowW || without.w != kShadowW) {
        ADD_FAILURE() << "method " << method << ": no frame read back";
        PlayerShadowMeans none;
        for (int k = 0; k < PlayerShadowMeans::kLights; k++) none.with[k] = none.without[k] = -1;
        return none;
    }
    return PlayerShadowMeansOf(samples, with, without);
}

PlayerShadowMeans MeansWithAndWithoutTheBox(const std::string &dir, CObject3D *box, int method,
                                            const std::vector<PlayerShadowSample> &samples) {
    return MeansWithAndWithout(dir, [box](const CVector &at) { box->Coo = at; }, method, samples);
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
    const std::vector<PlayerShadowSample> samples = ShadowSamples(&kShadowLight, 1, 0.25f);
    int inside = 0;
    for (const PlayerShadowSample &p : samples) inside += p.light == 0;
    ASSERT_GT(inside, 20) << "shadow samples in view";
    ASSERT_GT((int)samples.size() - inside, 40) << "lit samples in view";
    for (int method = 0; method < 4; method++) {
        const PlayerShadowMeans mean = MeansWithAndWithoutTheBox(dir, box, method, samples);
        const int outside = (int)samples.size() - inside;
        EXPECT_GT(mean.without[0], 20.0) << "method " << method << ": the floor is lit";
        EXPECT_LT(mean.with[0], 0.8 * mean.without[0]) << "method " << method << ": the shadow darkens the floor";
        EXPECT_LE(mean.changedOutside, outside / 20) << "method " << method << ": the floor outside the shadow";
    }
    box->Coo = kShadowBox;
    PlayerShutDownAlone(dir, path);
}

// Two or three lights on a lightmapped floor, the first two one each side
// of the box, the third behind it and farther from the floor and the room
// than the others, so that both hold it in their third slot; every light
// casts (every caster for every light). Methods 0 and 1: where the box
// hides the light of slot list 0 or 1 the floor takes the lightmap without
// the light of that slot (its own here): darker than without the box, yet
// brighter than the ambient alone, for the other lights still reach it;
// the light of the third list draws no filter, and the floor keeps its
// lightmap in its shadow. Methods 2 and 3: the maps' ambient shadow effect
// draws the lightmapped floor for the light of the first slot list only,
// in the ambient colour where the maps find it shadowed; the others leave
// it as it is. Outside every shadow the floor is unchanged.
const CVector kSlotLights[3] = {MakeVector(2.5f, -4.0f, 0.5f), MakeVector(-2.5f, -4.0f, -0.5f),
                                MakeVector(0.0f, -4.5f, 4.0f)};

// Whether light k has a group in the first slot list: some world object
// drawn as a mesh holds it in its first slot (the group then takes every
// world object that holds it in any slot).
bool InFirstSlotList(int k) {
    for (int j = 0; j < Scene.nbObjects; j++)
        if (Scene.objects[j] && !Scene.skeletons[j] && Scene.objects[j]->Lights[0] == k) return true;
    return false;
}

void SlotListsOnTheLightmappedFloor(int nLights) {
    ASSERT_TRUE(PlayerTestWindow(kShadowW, kShadowH));
    const std::string dir = PlayerTestDir("playershadows2"), path = dir + "/floor.wox";
    const PlayerSceneBox boxes[3] = {{false, "ROOM", 0, -5, 0, 40, 40, 40},
                                     {false, "FLOOR", 0, 0.25f, 0, 12, 0.5f, 12},
                                     {true, "BOX", kShadowBox.x, kShadowBox.y, kShadowBox.z, 1, 1, 1}};
    PlayerSceneLight lights[3];
    const float c = nLights == 2 ? 0.5f : 0.4f;
    for (int k = 0; k < nLights; k++)
        lights[k] = {kSlotLights[k].x, kSlotLights[k].y, kSlotLights[k].z, c, c, c, 0.5f, 16.0f};
    ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, 3, nullptr, nullptr, 0, true, lights, nLights, 0));
    ASSERT_TRUE(PlayerStartUpAlone(path));
    ASSERT_EQ(Scene.nbObjects, 2);
    ASSERT_EQ(Render.nLights, nLights);
    ASSERT_EQ(Scene.WorldSmoothing[1], 0) << "the floor carries lightmaps";
    // Light k in slot k of the floor and of the room.
    for (int j = 0; j < 2; j++)
        for (int k = 0; k < nLights; k++) ASSERT_EQ(Scene.objects[j]->Lights[k], k) << "object " << j << " slot " << k;
    CObject3D *box = Scene.addedObjects[0];
    // The floor's texture is white: the ambient alone shows it in the
    // ambient colour.
    const CRGBA &amb = Scene.AmbientSecond;
    const double ambientOnly = 255.0 * (amb.r + amb.g + amb.b) / 3.0;
    // Every caster for every light, as a scene script's "setShadows(2)" asks.
    STENCILSHADOW_MANIA = 2;
    PlayerNextFrame(dir);
    const std::vector<PlayerShadowSample> samples = ShadowSamples(kSlotLights, nLights, 0.2f);
    int inside[3] = {0, 0, 0}, outside = 0;
    for (const PlayerShadowSample &p : samples) (p.light >= 0 ? inside[p.light] : outside)++;
    for (int k = 0; k < nLights; k++) ASSERT_GT(inside[k], 15) << "samples in light " << k << "'s shadow";
    ASSERT_GT(outside, 40) << "lit samples in view";
    for (int method = 0; method < 4; method++) {
        const PlayerShadowMeans mean = MeansWithAndWithoutTheBox(dir, box, method, samples);
        for (int k = 0; k < nLights; k++) {
            if (method <= 1 && k < 2) {
                EXPECT_LT(mean.with[k], mean.without[k] - 8.0) << "method " << method << " light " << k << ": the shadow darkens";
                EXPECT_GT(mean.with[k], ambientOnly + 20.0)
                    << "method " << method << " light " << k << ": the other lights still reach the shadow";
            } else if (method >= 2 && k == 0) {
                EXPECT_NEAR(mean.with[k], ambientOnly, 3.0)
                    << "method " << method << " light " << k << ": the shadow shows the ambient colour";
            } else {
                EXPECT_NEAR(mean.with[k], mean.without[k], 2.0)
                    << "method " << method << " light " << k << ": the lightmapped floor is left as it is";
            }
        }
        EXPECT_LE(mean.changedOutside, outside / 20) << "method " << method << ": the floor outside the shadows";
    }
    box->Coo = kShadowBox;
    PlayerShutDownAlone(dir, path);
}

TEST(PlayerShadowsTwoLights, EachSlotListShadowsTheLightmappedFloorAsItsMethodSays) {
    SlotListsOnTheLightmappedFloor(2);
}

TEST(PlayerShadowsThreeLights, TheThirdSlotListLeavesTheLightmappedFloor) { SlotListsOnTheLightmappedFloor(3); }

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

// Casters other than an added object, each the only caster of the scene,
// standing where the added box stood (the added box itself is a row too):
// a clone of the added box, which the
// scene script's OPEN makes (the box itself stays far away); a world object
// box skinned by a chain of bones, which OPEN poses with "setWorldBones" in
// its key 1, a pose that moves the whole mesh along z by kPoseShift; a
// clone of that skinned object, posed by its own keys; the added box made
// a morphing object (two keys, standing in the first), and a clone of it
// in its second key, which OPEN makes and poses; and the added box of
// a secondary scene, which OPEN loads, lists with the main scene and places
// where the box stood. Where a cast ignored the pose, the shadow would fall
// beside the CPU's. Under one light every
// method shadows each. Under two lights, with every caster cast for every
// light ("setShadows(2)"), the added box, morphing or not and in the main
// scene or a secondary one, casts for both lights, as a clone does (the clone casters
// of the maps are drawn into every map, the clone volumes take the first
// two lights of its place), while a skinned object casts only for the
// light nearest to it, in every method. The caster lies far to the side of
// the second light, outside the 90-degree pyramids of the sphere tests of
// its four maps though inside their 135-degree fields: the maps of that
// light draw no caster, so only the volumes (method 0) shadow for it. With
// shadows off the floor is the same with the caster and without it.
const float kPoseShift = 1.5f;
const CVector kCasterLights[2] = {MakeVector(2.0f, -4.0f, 0.5f), MakeVector(-3.5f, -4.0f, -0.5f)};

enum PlayerCasterKind { CLONE_OF_BOX, SKINNED, CLONE_OF_SKINNED, ADDED_BOX, MORPHING, SECONDARY, CLONE_OF_MORPHING };

struct PlayerCaster {
    const char *name;
    PlayerCasterKind kind;
    bool realTime;       // the floor shaded in real time; false: lightmapped
    int nLights;         // 1: kShadowLight; 2: kCasterLights
    bool castsFor[2];    // whether the caster shadows the floor from each light
};

void CasterShadowsOnTheFloor(const PlayerCaster &caster) {
    SCOPED_TRACE(caster.name);
    ASSERT_TRUE(PlayerTestWindow(kShadowW, kShadowH));
    const std::string dir = PlayerTestDir("playercasters"), path = dir + "/floor.wox";
    PlayerSceneBox boxes[4] = {{false, "ROOM", 0, -5, 0, 40, 40, 40},
                               {false, "FLOOR", 0, 0.25f, 0, 12, 0.5f, 12},
                               {true, "BOX", kShadowAway.x, kShadowAway.y, kShadowAway.z, 1, 1, 1},
                               {false, "BODY", kShadowAway.x, kShadowAway.y, kShadowAway.z, 1, 1, 1}};
    boxes[0].realTime = boxes[1].realTime = caster.realTime;
    boxes[3].bones = 3;
    boxes[3].poseShift = kPoseShift;
    if (caster.kind == MORPHING || caster.kind == CLONE_OF_MORPHING) {
        // The added box morphs between two keys, the second moved along z;
        // it stands in its first key.
        boxes[2].keys = 2;
        boxes[2].morphShift = kPoseShift;
    }
    // The secondary scene: one added box at its origin, which OPEN loads,
    // lists with the main scene and places over the floor. Its file carries
    // its lighting, as a secondary scene's load bakes none: a small world
    // object lit (it lands below the floor, out of sight), and the texture
    // in slot 0 (the load refuses faces whose texture is missing).
    const std::string part = dir + "/part.wox";
    if (caster.kind == SECONDARY) {
        const PlayerSceneBox piece[2] = {{false, "BASE", 0, 20, 0, 0.5f, 0.5f, 0.5f}, {true, "PIECE", 0, 0, 0, 1, 1, 1}};
        ASSERT_TRUE(WritePlayerScene(part.c_str(), piece, 2, nullptr, nullptr, 0, true, nullptr, 0, 0, true));
    }
    // The casters stand over the floor as the scene script makes them.
    const char *make[] = {"  setCloneWOAsAdditionnal(0, 0);\n  setClonePosition(0, 0.0, -1.5, 0.0);\n",
                          "  setWorldBones(2, 1, 1, 0.0);\n",
                          "  setCloneWO(0, 2);\n  setCloneAnim(0, 1, 1, 0.0);\n  setClonePosition(0, 0.0, -1.5, -1.5);\n",
                          "", "",
                          "  secondarySceneLoad(0, $part.wox$);\n  secondarySceneRegister(0);\n"
                          "  secondarySceneSetTranslation(0, 0.0, -1.5, 0.0);\n",
                          "  setCloneWOAddedAsMorph(0, 0);\n  setCloneAnim(0, 1, 1, 0.0);\n"
                          "  setClonePosition(0, 0.0, -1.5, -1.5);\n"};
    char script[640];
    snprintf(script, sizeof script,
             "void OPEN()\n{\n  setShadows(%d);\n%s}\n"
             "void LOOP()\n{\n}\n"
             "void CLOSE()\n{\n}\n",
             caster.nLights, make[caster.kind]);
    const CVector *at = caster.nLights == 1 ? &kShadowLight : kCasterLights;
    const float c = caster.nLights == 1 ? 1.0f : 0.5f;
    PlayerSceneLight lights[2];
    for (int k = 0; k < caster.nLights; k++) lights[k] = {at[k].x, at[k].y, at[k].z, c, c, c, 0.5f, 16.0f};
    ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, 4, script, nullptr, 0, true, lights, caster.nLights, 0));
    ASSERT_TRUE(PlayerStartUpAlone(path));
    ASSERT_EQ(Render.nLights, caster.nLights);
    EXPECT_EQ(STENCILSHADOW_MANIA, caster.nLights) << "the script's setShadows";
    for (int k = 0; k < caster.nLights; k++)
        EXPECT_TRUE(Scene.objects[1]->Lights[0] == k || Scene.objects[1]->Lights[1] == k)
            << "light " << k << " reaches the floor";
    EXPECT_EQ(Scene.WorldSmoothing[1], caster.realTime ? 1 : 0);
    ASSERT_EQ(Scene.nbObjects, 3);
    ASSERT_NE(Scene.skeletons[2], nullptr) << "the body's skeleton is loaded";
    const bool clone = caster.kind == CLONE_OF_BOX || caster.kind == CLONE_OF_SKINNED || caster.kind == CLONE_OF_MORPHING;
    if (clone) {
        ASSERT_EQ(Scene.nClones, 1);
        ASSERT_EQ(Scene.Clones[0].Object, caster.kind == CLONE_OF_SKINNED ? 2 : 0);
        ASSERT_EQ(Scene.Clones[0].CloneKind, caster.kind == CLONE_OF_BOX ? 2 : caster.kind == CLONE_OF_SKINNED ? 0 : 3);
    } else {
        ASSERT_EQ(Scene.nClones, 0);
    }
    EXPECT_EQ(Scene.HasKeys(0), caster.kind == MORPHING || caster.kind == CLONE_OF_MORPHING ? 2 : 0)
        << "the added box's keys";
    SecondaryScene *second = caster.kind == SECONDARY ? SecondaryLoaded(0) : nullptr;
    if (caster.kind == SECONDARY) {
        ASSERT_NE(second, nullptr) << "the script loads the secondary scene";
        ASSERT_EQ(second->scene->nbAddedObjects, 1);
        EXPECT_EQ(second->scene->IsSecondaryScene, 1);
        EXPECT_EQ(Scene.SecondaryScenes.GetFirst() ? *Scene.SecondaryScenes.GetFirst() : nullptr, second)
            << "the script lists it with the main scene";
    }
    // The placement that puts the caster's mesh at `at`: a posed mesh stands
    // kPoseShift along z from its object's position.
    const bool posed = caster.kind == SKINNED || caster.kind == CLONE_OF_SKINNED || caster.kind == CLONE_OF_MORPHING;
    const CVector pose = MakeVector(0.0f, 0.0f, posed ? kPoseShift : 0.0f);
    auto place = [&](const CVector &at) {
        if (clone) Scene.Clones[0].Position = at - pose;
        else if (second) second->position = at;
        else if (posed) Scene.objects[2]->Coo = at - pose;
        else Scene.addedObjects[0]->Coo = at;
    };
    place(kShadowBox);
    PlayerNextFrame(dir);
    const std::vector<PlayerShadowSample> samples = ShadowSamples(at, caster.nLights, caster.nLights == 1 ? 0.25f : 0.2f);
    int inside[2] = {0, 0}, outside = 0;
    for (const PlayerShadowSample &p : samples) (p.light >= 0 ? inside[p.light] : outside)++;
    for (int k = 0; k < caster.nLights; k++) ASSERT_GT(inside[k], 15) << "samples in light " << k << "'s shadow";
    ASSERT_GT(outside, 40) << "lit samples in view";
    for (int method = 0; method < 4; method++) {
        const PlayerShadowMeans mean = MeansWithAndWithout(dir, place, method, samples);
        for (int k = 0; k < caster.nLights; k++) {
            EXPECT_GT(mean.without[k], 20.0) << "method " << method << " light " << k << ": the floor is lit";
            // Methods 2 and 3 shadow a lightmapped floor for the lights of
            // the first slot list only.
            const bool shown = caster.realTime || method <= 1 || InFirstSlotList(k);
            const bool inMaps = method == 0 || k == 0;
            if (!caster.castsFor[k] || !shown || !inMaps) {
                EXPECT_NEAR(mean.with[k], mean.without[k], 2.0) << "method " << method << " light " << k << ": no shadow";
            } else if (caster.nLights == 1) {
                EXPECT_LT(mean.with[k], 0.8 * mean.without[k]) << "method " << method << ": the shadow darkens the floor";
            } else {
                EXPECT_LT(mean.with[k], mean.without[k] - 8.0) << "method " << method << " light " << k << ": the shadow darkens";
            }
        }
        EXPECT_LE(mean.changedOutside, outside / 20) << "method " << method << ": the floor outside the shadows";
    }
    // Shadows off: every floor point the same with the caster and without.
    STENCILSHADOW_MANIA = 0;
    std::vector<PlayerShadowSample> all = samples;
    for (PlayerShadowSample &p : all) p.light = -1;
    for (int method = 0; method < 4; method++) {
        const PlayerShadowMeans mean = MeansWithAndWithout(dir, place, method, all);
        EXPECT_LE(mean.changedOutside, (int)all.size() / 20) << "method " << method << ", shadows off: the floor";
    }
    place(kShadowBox);
    if (caster.kind == SECONDARY) unlink(part.c_str());
    PlayerShutDownAlone(dir, path);
}

const PlayerCaster kPlayerCasters[] = {
    {"a clone of the added box, floor shaded in real time", CLONE_OF_BOX, true, 1, {true, false}},
    {"a clone of the added box, lightmapped floor", CLONE_OF_BOX, false, 1, {true, false}},
    {"a clone of the added box, two lights", CLONE_OF_BOX, false, 2, {true, true}},
    {"a clone of the skinned object, floor shaded in real time", CLONE_OF_SKINNED, true, 1, {true, false}},
    {"the skinned object, floor shaded in real time", SKINNED, true, 1, {true, false}},
    {"the skinned object, lightmapped floor", SKINNED, false, 1, {true, false}},
    {"the skinned object, two lights: its nearest only", SKINNED, false, 2, {true, false}},
    {"the added box, two lights", ADDED_BOX, false, 2, {true, true}},
    {"a morphing added box, floor shaded in real time", MORPHING, true, 1, {true, false}},
    {"a morphing added box, lightmapped floor", MORPHING, false, 1, {true, false}},
    {"a morphing added box, two lights", MORPHING, false, 2, {true, true}},
    {"a secondary scene's added box, floor shaded in real time", SECONDARY, true, 1, {true, false}},
    {"a secondary scene's added box, lightmapped floor", SECONDARY, false, 1, {true, false}},
    {"a secondary scene's added box, two lights", SECONDARY, false, 2, {true, true}},
    {"a clone of the morphing box, floor shaded in real time", CLONE_OF_MORPHING, true, 1, {true, false}},
    {"a clone of the morphing box, two lights", CLONE_OF_MORPHING, false, 2, {true, true}},
};

TEST(PlayerShadowsClone, EveryMethodDarkensTheFloorInsideTheShadowOnly) {
    for (const PlayerCaster &c : kPlayerCasters)
        if (c.kind == CLONE_OF_BOX) CasterShadowsOnTheFloor(c);
}

TEST(PlayerShadowsSkinnedClone, EveryMethodDarkensTheFloorInsideTheShadowOnly) {
    for (const PlayerCaster &c : kPlayerCasters)
        if (c.kind == CLONE_OF_SKINNED) CasterShadowsOnTheFloor(c);
}

TEST(PlayerShadowsSkinned, EveryMethodDarkensTheFloorInsideTheShadowOnly) {
    for (const PlayerCaster &c : kPlayerCasters)
        if (c.kind == SKINNED) CasterShadowsOnTheFloor(c);
}

// Stencil volumes count into the stencil only, whatever was drawn before
// them: a skinned world object's volume drawn right after another one (two
// skinned bodies side by side) leaves no trace in the picture. Were it drawn
// as a plain object, its extruded sides would stand in the frame in flat
// white; pure white appears nowhere else in this scene.
TEST(PlayerShadowsSkinnedAfterAVolume, TheVolumesLeaveNoColourInTheFrame) {
    ASSERT_TRUE(PlayerTestWindow(kShadowW, kShadowH));
    const std::string dir = PlayerTestDir("playervolumes"), path = dir + "/floor.wox";
    PlayerSceneBox boxes[4] = {{false, "ROOM", 0, -5, 0, 40, 40, 40},
                               {false, "FLOOR", 0, 0.25f, 0, 12, 0.5f, 12},
                               {false, "BODY", kShadowBox.x - 1.5f, kShadowBox.y, kShadowBox.z, 1, 1, 1},
                               {false, "BODY", kShadowBox.x + 1.5f, kShadowBox.y, kShadowBox.z, 1, 1, 1}};
    boxes[0].realTime = boxes[1].realTime = true;
    boxes[2].bones = boxes[3].bones = 3;
    const char *script = "void OPEN()\n{\n  setShadows(1);\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n";
    const PlayerSceneLight light = {kShadowLight.x, kShadowLight.y, kShadowLight.z, 1, 1, 1, 0.5f, 16.0f};
    ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, 4, script, nullptr, 0, true, &light, 1, 0));
    ASSERT_TRUE(PlayerStartUpAlone(path));
    ASSERT_EQ(Scene.nbObjects, 4);
    ASSERT_NE(Scene.skeletons[2], nullptr) << "the bodies are skinned";
    ASSERT_NE(Scene.skeletons[3], nullptr);
    Scene.UpdateVertexBufferInChangeOfShadowsMethod(0);
    // Twice: the second frame draws after the first frame's volumes.
    PlayerNextFrame(dir);
    const PlayerShot shot = PlayerNextFrame(dir);
    ASSERT_EQ(shot.w, kShadowW);
    int white = 0;
    for (size_t i = 0; i + 2 < shot.rgb.size(); i += 3)
        white += shot.rgb[i] == 255 && shot.rgb[i + 1] == 255 && shot.rgb[i + 2] == 255;
    EXPECT_LT(white, kShadowW * kShadowH / 200) << "pure white pixels";
    PlayerShutDownAlone(dir, path);
}

TEST(PlayerShadowsWideMaps, AnAddedBoxOutsideTheNinetyDegreePyramidsCastsByVolumesOnly) {
    for (const PlayerCaster &c : kPlayerCasters)
        if (c.kind == ADDED_BOX) CasterShadowsOnTheFloor(c);
}

// The morphing and secondary-scene rows, one light and two, in suites of
// their own so that each stays short.
void CastersOfKind(PlayerCasterKind kind, int nLights) {
    for (const PlayerCaster &c : kPlayerCasters)
        if (c.kind == kind && c.nLights == nLights) CasterShadowsOnTheFloor(c);
}

TEST(PlayerShadowsMorphing, EveryMethodDarkensTheFloorInsideTheShadowOnly) { CastersOfKind(MORPHING, 1); }

TEST(PlayerShadowsMorphingTwoLights, EveryMethodDarkensTheFloorInsideTheShadowOnly) { CastersOfKind(MORPHING, 2); }

TEST(PlayerShadowsSecondaryScene, EveryMethodDarkensTheFloorInsideTheShadowOnly) { CastersOfKind(SECONDARY, 1); }

TEST(PlayerShadowsMorphingClone, EveryMethodDarkensTheFloorInsideTheShadowOnly) {
    CastersOfKind(CLONE_OF_MORPHING, 1);
    CastersOfKind(CLONE_OF_MORPHING, 2);
}

TEST(PlayerShadowsSecondarySceneTwoLights, EveryMethodDarkensTheFloorInsideTheShadowOnly) {
    CastersOfKind(SECONDARY, 2);
}

// A skinned world object drawn at a placement, and a clone of it at its
// own: the bone palette carries the placement and the lit draws send the
// world matrix as "WORLD" beside it, so the body must show once, where its
// placement puts it, and not at twice that placement. Frames with the body
// there and taken far away, in every shadows method with shadows on: inside
// the box where it belongs nearly every pixel changes; inside the box at
// twice the placement (where nothing of the body nor of its shadow lies)
// nearly none does.
struct PlayerSkinnedPlacement {
    const char *name;
    bool clone;        // a clone of the skinned object (posed by its keys), else the object itself at rest
    CVector placement; // the object's position, or the clone's
};

// A grid of points inside the box of half side h round c (the box's image
// covers each of them) with their screen points.
struct PlayerBoxPoint {
    CVector at;
    PlayerShadowSample pixel;
};
std::vector<PlayerBoxPoint> InsideBox(const CVector &c, float h) {
    std::vector<PlayerBoxPoint> s;
    Render.LoadViewMatrix(MVIEW);
    for (float x = -h; x <= h + 1e-4f; x += h / 3)
        for (float y = -h; y <= h + 1e-4f; y += h / 3)
            for (float z = -h; z <= h + 1e-4f; z += h / 3) {
                const CVector q = c + MakeVector(x, y, z);
                const CVector p = FrameProjectNoWorld(q);
                if (p.x >= 2 && p.x < kShadowW - 2 && p.y >= 2 && p.y < kShadowH - 2)
                    s.push_back({q, {(int)p.x, (int)p.y, -1}});
            }
    return s;
}

void SkinnedBodyDrawnOnce(const PlayerSkinnedPlacement &row) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(PlayerTestWindow(kShadowW, kShadowH));
    const std::string dir = PlayerTestDir("playerskinned"), path = dir + "/body.wox";
    PlayerSceneBox boxes[3] = {{false, "ROOM", 0, -5, 0, 40, 40, 40},
                               {false, "FLOOR", 0, 0.25f, 0, 12, 0.5f, 12},
                               {false, "BODY", kShadowAway.x, kShadowAway.y, kShadowAway.z, 1, 1, 1}};
    boxes[2].bones = 3;
    boxes[2].poseShift = kPoseShift;
    const char *make = row.clone ? "  setCloneWO(0, 2);\n  setCloneAnim(0, 1, 1, 0.0);\n" : "";
    char script[320];
    snprintf(script, sizeof script, "void OPEN()\n{\n  setShadows(1);\n%s}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n}\n",
             make);
    const PlayerSceneLight light = {kShadowLight.x, kShadowLight.y, kShadowLight.z, 1, 1, 1, 0.5f, 16.0f};
    ASSERT_TRUE(WritePlayerScene(path.c_str(), boxes, 3, script, nullptr, 0, true, &light, 1, 0));
    ASSERT_TRUE(PlayerStartUpAlone(path));
    ASSERT_EQ(Scene.nbObjects, 3);
    ASSERT_NE(Scene.skeletons[2], nullptr);
    ASSERT_EQ(Scene.nClones, row.clone ? 1 : 0);
    // The clone stands in its key 1, kPoseShift along z from its position.
    const CVector pose = MakeVector(0.0f, 0.0f, row.clone ? kPoseShift : 0.0f);
    const CVector once = row.placement + pose, twice = row.placement * 2.0f + pose;
    auto place = [&](const CVector &at) {
        if (row.clone) Scene.Clones[0].Position = at;
        else Scene.objects[2]->Coo = at;
    };
    place(row.placement);
    PlayerNextFrame(dir);
    std::vector<PlayerShadowSample> inside, doubled;
    for (const PlayerBoxPoint &p : InsideBox(once, kShadowHalf - 0.15f)) inside.push_back(p.pixel);
    // Points of the doubled box whose pixels show neither the body nor its
    // shadow: the sight line, carried on to the floor (or 40 units, to the
    // room's wall), misses the body, and where it ends lies outside the
    // body's shadow.
    for (const PlayerBoxPoint &p : InsideBox(twice, kShadowHalf - 0.15f)) {
        const CVector d = p.at - Camera;
        const float t = d.y > 0.0f ? -Camera.y / d.y : 40.0f / d.Norme();
        const CVector X = Camera + d * t;
        if (PlayerSegmentHitsBox(Camera, X, once, kShadowHalf + 0.3f)) continue;
        if (PlayerSegmentHitsBox(kShadowLight, X, once, kShadowHalf + 0.5f)) continue;
        doubled.push_back(p.pixel);
    }
    ASSERT_GT((int)inside.size(), 40) << "the placed body in view";
    ASSERT_GT((int)doubled.size(), 40) << "the doubled placement in view, clear of the body and its shadow";
    for (int method = 0; method < 4; method++) {
        Scene.UpdateVertexBufferInChangeOfShadowsMethod(method);
        place(row.placement);
        PlayerNextFrame(dir);
        const PlayerShot with = PlayerNextFrame(dir);
        place(kShadowAway);
        PlayerNextFrame(dir);
        const PlayerShot without = PlayerNextFrame(dir);
        ASSERT_TRUE(with.w == kShadowW && without.w == kShadowW) << "method " << method << ": frames read back";
        const int changedInside = PlayerShadowMeansOf(inside, with, without).changedOutside;
        const int changedDoubled = PlayerShadowMeansOf(doubled, with, without).changedOutside;
        EXPECT_GE(changedInside, (int)inside.size() * 9 / 10) << "method " << method << ": the body where it belongs";
        EXPECT_LE(changedDoubled, (int)doubled.size() / 20) << "method " << method << ": nothing at twice its placement";
    }
    place(row.placement);
    PlayerShutDownAlone(dir, path);
}

TEST(PlayerSkinnedPlacement, ThePlacedBodyAndItsCloneShowOnceWhereTheyBelong) {
    const PlayerSkinnedPlacement rows[] = {
        {"the skinned object", false, MakeVector(2.0f, -1.5f, 0.0f)},
        {"a clone of it posed by its keys", true, MakeVector(2.0f, -1.5f, -1.5f)},
    };
    for (const PlayerSkinnedPlacement &r : rows) SkinnedBodyDrawnOnce(r);
}

}  // namespace
