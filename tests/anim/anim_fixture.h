// A main scene built in code for the key-frame, playback, runner and reset
// tests: objects placed where a test says, the record `Anim` emptied and the
// player's switches at their start values.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "anim/anim.h"
#include "anim/animation_time.h"
#include "app/prog.h"
#include "mesh/object3d.h"
#include "scene/frame_state.h"
#include "scene/scene_passes.h"
#include "scene/wox.h"
#include "builtins/anim_script.h"

// Puts the global scene, the record and the player's switches into a known state before each test
// and empties them afterwards. SetUp clears the objects the scene still lists, points
// Scene.Animation at Anim and releases the record before ANIM_Init. Tests then append objects with
// AddWorld and AddAdded, whose result is the object's index in the scene arrays. As all of this is
// global state, a derived fixture has to call the base SetUp and TearDown from its own.
inline CVector V(float x, float y, float z) { return MakeVector(x, y, z); }

class AnimScene : public ::testing::Test {
protected:
    void SetUp() override {
        ClearObjects();
        Scene.Animation = &Anim;
        AnimRelease(&Anim);
        ANIM_Init();
        ANIM = 0;
        ANIM_DT = 0.0f;
        LEVELEDIT_TIME_DT = 1.0f;
        TAG_ANIM_EXECUTESCRIPT = 0;
        TAG_ANIM_SINGLE = 1;
        TAG_ANIM_CAMERA = 0;
        CameraPosition = 0;
        Camera = V(0, 0, 0);
        Target = V(0, 0, 0);
        Decalage = V(0, 0, 0);
        Scene.CameraZoom = 10.0f;
        Scene.AnimationFilled = 0;
        Scene.AnimPlayed = 0;
        // The flags are set for all WOX_MAX_OBJECTS slots, not only the used ones, because
        // AddWorld and AddAdded never touch them: an object appended later is already animated and
        // visible.
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) {
            Scene.AddedAnimated[i] = 1;
            Scene.WorldAnimated[i] = 1;
            Scene.AddedVisible[i] = 1;
            Scene.WorldVisible[i] = 1;
            TagAdded[i] = -666;
        }
    }
    void TearDown() override {
        if (AnimProg) {
            // A release with an empty text keeps the program: some text
            // stays in place for it.
            snprintf(Text_script_anim, sizeof(Text_script_anim), "%s", "void LOOP()\n{\n}\n");
            AnimScript(0);
            // Emptied only after the release, which needs a text in place; the next test then
            // starts without a script.
            Text_script_anim[0] = 0;
        }
        ClearObjects();
        AnimRelease(&Anim);
        ANIM = 0;
        TAG_ANIM_EXECUTESCRIPT = 1;
    }

    static void ClearObjects() {
        for (int i = 0; i < Scene.nbObjects; i++) {
            if (Scene.objects[i]) {
                Scene.objects[i]->Free();
                delete Scene.objects[i];
            }
            Scene.objects[i] = nullptr;
            Scene.skeletons[i] = nullptr;
        }
        for (int i = 0; i < Scene.nbAddedObjects; i++) {
            if (Scene.addedObjects[i]) {
                Scene.addedObjects[i]->Free();
                delete Scene.addedObjects[i];
            }
            Scene.addedObjects[i] = nullptr;
        }
        // The counts bound the two loops above, so they go to zero last.
        Scene.nbObjects = 0;
        Scene.nbAddedObjects = 0;
    }

    static CObject3D *NewObject(const char *name, CVector pos, CVector rot, bool cube) {
        CObject3D *o = new CObject3D();
        if (cube) o->Cube(1.0f, 1.0f, 1.0f);
        std::snprintf(o->Name, sizeof(o->Name), "%s", name);
        o->Coo = pos;
        o->Rot = rot;
        return o;
    }
    static int AddWorld(const char *name, CVector pos, CVector rot = V(0, 0, 0), bool cube = true) {
        // The index is taken before the count grows: the first object gets 0 and leaves the count
        // at 1. There is no bound check, so a test must stay below the capacity of the array. The
        // scene owns the object from here on, and ClearObjects deletes it.
        const int i = Scene.nbObjects++;
        Scene.objects[i] = NewObject(name, pos, rot, cube);
        return i;
    }
    static int AddAdded(const char *name, CVector pos, CVector rot = V(0, 0, 0), bool cube = true) {
        const int i = Scene.nbAddedObjects++;
        Scene.addedObjects[i] = NewObject(name, pos, rot, cube);
        return i;
    }
};

// The do-while makes the three checks one statement, usable in an unbraced if. A tolerance of 0
// asks for exact equality. The argument v is evaluated three times, so it should have no side
// effects.
#define EXPECT_VEC_NEAR(v, ex, ey, ez, tol)  \
    do {                                     \
        EXPECT_NEAR((v).x, (ex), (tol));     \
        EXPECT_NEAR((v).y, (ey), (tol));     \
        EXPECT_NEAR((v).z, (ez), (tol));     \
    } while (0)
