// The reset lists of a scene run. Each is a fixed sequence of assignments
// and releases; the order matters where a later step reads what an earlier
// one set (navigation links and bounds after the visibility pass; the stop
// restores placements before it rebuilds matrices).
#include "builtins/scene_resets.h"

#include "anim/anim.h"
#include "mesh/object3d.h"
#include "physics/physics_env.h"
#include "platform/input.h"
#include "procedural/particles.h"
#include "render/3d_api_base.h"
#include "render/glow_settings.h"
#include "scene/frame_state.h"
#include "scene/scene_passes.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "builtins/anim_script.h"
#include "builtins/builtins_hooks.h"
#include "builtins/builtins_sound.h"
#include "builtins/scene_script_state.h"
#include "builtins/services_threads.h"

#include <cstdio>
#include <cstring>

namespace {

// Caps the count so that loops index no further than WOX_MAX_OBJECTS - 1. Slots below the count
// may still be null, so callers test each one.
int WorldCount(const WOX *s) { return s->nbObjects < WOX_MAX_OBJECTS ? s->nbObjects : WOX_MAX_OBJECTS; }
int AddedCount(const WOX *s) {
    return s->nbAddedObjects < WOX_MAX_OBJECTS ? s->nbAddedObjects : WOX_MAX_OBJECTS;
}

// Starts from the identity because the rotation and translation build on the matrix already there.
// Rotating first keeps Coo unrotated as the position in World.
void PlaceFromAngles(CObject3D *o) {
    o->World.Id();
    o->World.RotationDegre(o->Rot.x, o->Rot.y, o->Rot.z);
    o->World.Translation(o->Coo.x, o->Coo.y, o->Coo.z);
}

// Drops the pointers and frees nothing. With executewoxfunc null, "executeWOX" loads the named
// scene again instead of running a script function.
void ClearHooks() {
    function_before_draw = nullptr;
    function_after_draw = nullptr;
    function_glow_draw = nullptr;
    executewoxfunc = nullptr;
}

void UnlinkSkeletons(WOX *s) {
    for (int i = 0; i < WorldCount(s); i++)
        if (s->skeletons[i] && s->skeletons[i]->Link >= 0) s->skeletons[i]->Link = -1;
}

// AnimPlayKeys skips world objects marked Dynamic, so clearing the mark lets the keys move them
// again.
void ClearDynamicMarks(WOX *s) {
    for (int i = 0; i < WorldCount(s); i++)
        if (s->objects[i]) s->objects[i]->Dynamic = 0;
}

// Undoes the 512 that AnimPlayKeys writes on each added object it places.
void ClearMatrixModes(WOX *s) {
    for (int i = 0; i < AddedCount(s); i++)
        if (s->addedObjects[i]) s->addedObjects[i]->MatrixMode = 0;
}

void ResetShaderContexts(WOX *s) {
    for (int i = 0; i < WorldCount(s); i++)
        if (s->objects[i]) ResetShaderContext(s->objects[i]);
    for (int i = 0; i < AddedCount(s); i++)
        if (s->addedObjects[i]) ResetShaderContext(s->addedObjects[i]);
}

// AnimPlayKeys leaves the matrix of an added object alone while its tag is 0 or more; a negative
// tag gives the object back to the player.
void FillTagAdded() {
    for (int i = 0; i < 8192; i++) TagAdded[i] = -666;
}

void FillTexturesTest() {
    for (int i = 0; i < 224; i++) textures_test[i] = 1;
}

}  // namespace

int SceneFindAdded(const WOX *s, const char *name) {
    for (int i = 0; i < AddedCount(s); i++) {
        const CObject3D *o = s->addedObjects[i];
        if (o && std::strcmp(o->Name, name) == 0) return i;
    }
    return -1;
}

// The vertex positions must be up to date, so call Calculate first. Only the position is
// subtracted: with Coo.x = 10 and vertices from x = 8 to 12, the bounds become -2 and 2. Without
// vertices the minimum stays far above the maximum.
void SetLocalBounds(CObject3D *o) {
    CVector lo = MakeVector(1000000.0f, 1000000.0f, 1000000.0f), hi = MakeVector(-1000000.0f, -1000000.0f, -1000000.0f);
    WidenToVertices(o, true, lo, hi);
    o->LocalMin = lo - o->Coo;
    o->LocalMax = hi - o->Coo;
}

void ResetShaderContext(CObject3D *o) {
    // The effects are only forgotten here, not released.
    for (int k = 0; k < 8; k++) o->Effects[k] = nullptr;
    // The eight 16-bit effect numbers, all -1.
    o->AmbientShader = -1;
    o->OneShader = -1;
}

// Builds the matrices from the Coo and Rot the objects hold now, whereas the stop list first
// copies the start placements back from the animation record. Visibility is set on all
// WOX_MAX_OBJECTS slots, including empty ones past the counts.
void InitScene() {
    WOX *s = &Scene;
    FillTagAdded();
    for (int i = 0; i < WOX_MAX_OBJECTS; i++) {
        s->AddedVisible[i] = 1;
        s->WorldVisible[i] = 1;
    }
    SETBACKGROUND = -1;
    s->ShadowsMethodOverride = s->DynamicLightsMethod = -1;
    for (int i = 0; i < WorldCount(s); i++)
        if (s->objects[i]) PlaceFromAngles(s->objects[i]);
    for (int i = 0; i < AddedCount(s); i++)
        if (s->addedObjects[i]) PlaceFromAngles(s->addedObjects[i]);
    s->SetParams(33);
    s->SetParams(31);
    ROLL = 0.0f;
    UnlinkSkeletons(s);
    nThunderBolts = 0;
    s->RenderDaylight = 1;
    s->RenderLights = 1;
    ClearHooks();
    TOGGLE_ONINTERAC = 1;
    PHYSIC_TAG = 0;
    ClearDynamicMarks(s);
    FillTexturesTest();
    TAG_ATTACH_TARGET = -1;
    TAG_ATTACH_CAMERA = -1;
    ClearMatrixModes(s);
    MEGA_GLOW = -1;
    MEGA_GLOW_FOCUS = -1;
    TAG_CAMERA = 0;
}

// Works on the main scene only. The object loops run after SetFrame and in separate passes:
// partners, flags and radii first, then final visibility and bounds. INITTHREADSWOX comes last,
// when the rest of the list is done.
void SceneRunStartResets() {
    WOX *s = &Scene;
    // 1.
    INITBRUSHMANIASCRIPTS();
    snprintf(loadanotherwox, sizeof(loadanotherwox), "%s", NameOfWOX);
    // 2. With the physics parts of 5, 6 and 13: the step settings, the
    // driven bytes, the key-frame times, the environment tags, the props,
    // the collision hooks and the accumulators.
    PhysicsScriptStartResets(s);
    // 3.
    SceneCleanShaders(s);
    // 4.
    MEGA_GLOW = -1;
    MEGA_GLOW_FOCUS = -1;
    SETBACKGROUND = -1;
    Anim.nLoops = 0;
    FOG_set = 0;
    PHYSIC_TAG = 0;
    // 6. The script sounds of the last run are forgotten; those that ended
    // are freed, a one-shot one still playing when it ends.
    FillTexturesTest();
    ForgetScriptSounds();
    ROLL = 0.0f;
    // 7.
    SHADOW_LENGTH_VALUE = 25.0f;
    NUMBASICLIGHT_RENDER = Render.nLights;
    nThunderBolts = 0;
    // 8.
    s->SetFrame();
    // 9.
    for (int j = 0; j < WorldCount(s); j++) {
        CObject3D *o = s->objects[j];
        if (!o) continue;
        char name[128];
        // World object 3 is paired with the added object named exactly "NAV3", or gets -1 when
        // there is none. Added objects use the prefix "NAVADD" below, so the two numberings can't
        // collide.
        snprintf(name, sizeof(name), "NAV%d", j);
        o->NavPartner = SceneFindAdded(s, name);
        o->UpdateVB = 1;
        o->ShadowCaster = 1;
        s->WorldVisible[j] = 1;
        o->Radius = o->CalculateRadius();
    }
    // 10.
    for (int j = 0; j < AddedCount(s); j++) {
        CObject3D *o = s->addedObjects[j];
        if (!o) continue;
        char name[128];
        snprintf(name, sizeof(name), "NAVADD%d", j);
        o->NavPartner = SceneFindAdded(s, name);
        o->ShadowCaster = 1;
        FSM_Execute(s, j, 0);
        o->UpdateVB = 1;
        s->AddedVisible[j] = 1;
        o->Radius = o->CalculateRadius();
    }
    // 11.
    for (int j = 0; j < AddedCount(s); j++) {
        CObject3D *o = s->addedObjects[j];
        if (!o) continue;
        // Overrides the 1 set in step 10. Only the exact name "TAG" hides an object here, so
        // "TAG2" stays visible, while the next test hides a name with "NAV" anywhere in it, which
        // covers the partners found above.
        s->AddedVisible[j] = std::strcmp(o->Name, "TAG") == 0 ? 0 : 1;
        if (std::strstr(o->Name, "NAV")) s->AddedVisible[j] = 0;
        // Has to precede SetLocalBounds, which reads the calculated vertex positions.
        o->Calculate();
        SetLocalBounds(o);
    }
    // 12.
    s->Boxes(-1);
    s->ShadowsMethodOverride = s->DynamicLightsMethod = -1;
    // 14.
    ResetShaderContexts(s);
    // 15.
    s->AddedBaseCount = s->nbAddedObjects;
    // 16.
    ZOBIOS = 0;
    TAG_CAMERA = 0;
    TAG_ATTACH_CAMERA = -1;
    TAG_ATTACH_TARGET = -1;
    // 17.
    SceneSetEnviroPrecalc(s, s->EnviroPrecalc);
    // 18.
    ClearHooks();
    GLOW_PARAM_VALUE_MISC = 0.1f;
    GLOW_PARAM_VALUE_MISC_K = 48;
    // 19.
    INITTHREADSWOX();
}

// The shader contexts are cleared before StopScriptAnimBasic because that list ends with
// RestoreShaders; in the other order the clearing would wipe any effect that call puts back.
void SceneRunStopResets() {
    WOX *s = &Scene;
    ActualTextureScene = &Scene;
    CameraPosition = 0;
    s->DynLightFullDraw = 0;
    s->DynLightRecursion = 2;
    GLOW_PARAM_VALUE_MISC = 0.1f;
    GLOW_PARAM_VALUE_MISC_K = 48;
    ResetShaderContexts(s);
    StopScriptAnimBasic();
}

// Takes the scene's own animation record when it has one, else the global Anim, the same choice as
// ANIM_Play, so placements come back from the record that was played. That record must already
// hold the start placements.
void StopScriptAnimBasic() {
    WOX *s = &Scene;
    AnimContainer *a = s->Animation ? s->Animation : &Anim;
    // 1.
    KILLTHREADSWOX();
    SETBACKGROUND = -1;
    s->ShadowsMethodOverride = s->DynamicLightsMethod = -1;
    // 2. World objects: placement back, matrix left as it is.
    for (int i = 0; i < WorldCount(s); i++) {
        CObject3D *o = s->objects[i];
        if (!o) continue;
        o->Coo = a->StartPositions[i];
        o->Rot = a->StartRotations[i];
    }
    // 3. Added objects: placement back and the matrix rebuilt from it.
    for (int i = 0; i < AddedCount(s); i++) {
        CObject3D *o = s->addedObjects[i];
        if (!o) continue;
        o->Coo = a->AddedStartPositions[i];
        o->Rot = a->AddedStartRotations[i];
        // Needs Coo and Rot restored just above; run earlier, it would rebuild World from the
        // placement the run ended with.
        PlaceFromAngles(o);
    }
    // 4.
    s->SetParams(33);
    s->SetParams(31);
    // 5.
    snprintf(current_path, sizeof(current_path), "%s", backup_current_path);
    ROLL = 0.0f;
    // 6.
    FreeParticleSystems();
    // 7. With the physics parts of 8, 11, 13, 14 and 15: hooks, props,
    // worlds and copies freed, driven bytes, transformation tags, key-frame
    // times, environment tags and placement modes.
    PhysicsScriptEndResets(s);
    // 9.
    UnlinkSkeletons(s);
    // 10.
    nThunderBolts = 0;
    SceneCleanShaders(s);
    s->RenderDaylight = 1;
    s->RenderLights = 1;
    // 11.
    for (int i = 0; i < WOX_MAX_OBJECTS; i++) {
        s->AddedVisible[i] = 1;
        s->WorldVisible[i] = 1;
        // In AnimPlayKeys a 0 here keeps an added object off its keys and 111 takes only the
        // position from them; 1 applies position, rotation and orientation. For world objects 0
        // means skipped. Resetting every slot keeps one run's choices out of the next.
        s->AddedAnimated[i] = 1;
        s->WorldAnimated[i] = 1;
    }
    // 12.
    ClearHooks();
    TOGGLE_ONINTERAC = 1;
    PHYSIC_TAG = 0;
    // 14.
    FillTexturesTest();
    // 15.
    TAG_ATTACH_TARGET = -1;
    TAG_ATTACH_CAMERA = -1;
    // 16.
    MEGA_GLOW = -1;
    MEGA_GLOW_FOCUS = -1;
    TAG_CAMERA = 0;
    // 17.
    s->RestoreShaders();
}
