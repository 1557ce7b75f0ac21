// Secondary scenes in the main scene's frame: drawing a slot, lighting it
// with one more point light, registering it with the scene in use so that
// its passes draw it too, its placement, the choice of the scene in use and
// of the renderer's containers; and the value slots that scripts of
// different scenes share.
#include "builtins/builtins_secondary.h"

#include "frame/frame_draw.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_scene_control.h"
#include "script/script_types.h"


// Draws, lights, registers and places the scenes of the slot table for a running script. A slot
// number is first resolved to its record; drawing then puts the renderer on that record's
// containers and switches it back before returning. Registering, unregistering and the placement
// getters work on whatever scene is in use at the call, so a script has to choose it with
// script_scene_set or the parent switch beforehand. That choice lives in ActualScene and
// BackSwitch, which outlast the call. The value slots depend on none of this and are plain arrays
// indexed by the script.
float SceneStackFloats[SECONDARY_VALUE_SLOTS] = {};
CVector SceneStackVectors[SECONDARY_VALUE_SLOTS] = {};
// ValueSlot checks an index against one constant for all four arrays, two of which are sized by
// the other constant; with unequal sizes an accepted index could fall outside an array.
static_assert((int)SECONDARY_VALUE_SLOTS == (int)SCENE_STACK_SLOTS, "one size for the four value-slot arrays");

namespace {

bool ValueSlot(int n) { return n >= 0 && n < SECONDARY_VALUE_SLOTS; }


// Both arguments are read before the renderer is switched, so a bad vector returns with nothing to
// undo. The extra light takes the first index after the current lights: with 3 lights set it goes
// to index 3. When the light table is full, nothing is drawn.
int DrawLight(Variable *params, float range, int shadows) {
    SecondaryScene *r = SecondaryLoaded(params[0].int_value);
    if (!r) return 0;
    CVector position, colour;
    if (!ArgVector(params[1], &position) || !ArgVector(params[2], &colour)) return 0;
    SecondarySwitchRenderer(r);
    const int n = Render.nLights;
    if (n >= 0 && n < RENDER_MAX_LIGHTS) {
        Render.SetLightPoint(n, position, colour.x, colour.y, colour.z, params[3].float_value, range);
        if (r->scene) r->scene->DrawDynamicLight(n, shadows != 0);
    }
    // Restoring the count drops the extra light, so the next call reuses the same index instead of
    // piling lights up.
    Render.nLights = n;
    SecondarySwitchRendererBack();
    return 0;
}

// Writes to the record and not to the scene object, so duplicated slots that share one scene
// object keep separate placements.
void SetPlacement(Variable *params, CVector SecondaryScene::*field) {
    SecondaryScene *r = SecondaryLoaded(params[0].int_value);
    if (r) (r->*field).Init(params[1].float_value, params[2].float_value, params[3].float_value);
}

}  // namespace

// ---------------------------------------------------------------------------
// Drawing and lights.

int script_snd_scene_draw(Variable *params) {
    SecondaryScene *r = SecondaryLoaded(params[0].int_value);
    if (!r) return 0;
    r->scene->SetInverseCulling(false);
    SecondarySwitchRenderer(r);
    // One setting feeds two arguments of Draw: 2 passes true and 2, 0 passes false and 0.
    const int mode = STENCILSHADOW_MANIA;
    r->scene->Draw(Camera, Target, (float)Render.GetWidth(), (float)Render.GetHeight(), 0, false, true, mode != 0,
                   true, mode != 0 ? mode : 0, false);
    SecondarySwitchRendererBack();
    return 0;
}

int script_snd_scene_draw_light(Variable *params) { return DrawLight(params, 12.0f, params[4].int_value); }

// The range takes argument 4 here, which moves the shadow switch to argument 5;
// script_snd_scene_draw_light fixes the range at 12 and reads the shadow switch from argument 4.
int script_snd_scene_draw_lightrange(Variable *params) {
    return DrawLight(params, params[4].float_value, params[5].int_value);
}

// ---------------------------------------------------------------------------
// Registering with the scene in use.

int script_snd_scene_register(Variable *params) {
    // The test below compares scene objects, not slots, so a duplicate of the scene in use is
    // refused too.
    SecondaryScene *r = SecondaryLoaded(params[0].int_value);
    WOX *w = SceneInUse();
    // A scene never draws itself, and a record is listed once.
    if (!r || r->scene == w) return 0;
    w->deleteSecondaryScene(r);
    w->registerSecondaryScene(r);
    return 0;
}

int script_snd_scene_delete(Variable *params) {
    SecondaryScene *r = SecondaryLoaded(params[0].int_value);
    if (r) SceneInUse()->deleteSecondaryScene(r);
    return 0;
}

int script_snd_scene_register_asmain(Variable *params) {
    SecondaryScene *r = SecondaryLoaded(params[0].int_value);
    if (!r) return 0;
    // The flag sits in the scene object, so duplicates of the slot see it as well. While it is 0,
    // script_snd_scene_loop takes the frame camera from this scene. It stays cleared even when the
    // registration is then refused.
    r->scene->IsSecondaryScene = 0;
    return script_snd_scene_register(params);
}

int script_snd_scene_delete_asmain(Variable *params) {
    SecondaryScene *r = SecondaryLoaded(params[0].int_value);
    if (!r) return 0;
    r->scene->IsSecondaryScene = 1;
    return script_snd_scene_delete(params);
}

// ---------------------------------------------------------------------------
// Placement: the setters write the record, the getters read the scene in
// use.

int script_snd_scene_set_coo(Variable *params) {
    SetPlacement(params, &SecondaryScene::position);
    return 0;
}

int script_snd_scene_set_rot(Variable *params) {
    SetPlacement(params, &SecondaryScene::rotation);
    return 0;
}

int script_snd_scene_set_matrix(Variable *params) {
    SecondaryScene *r = SecondaryLoaded(params[0].int_value);
    CMatrix m;
    // A matrix name that cannot be read leaves the record's matrix as it was.
    if (r && ArgMatrixByName(params[1], &m)) r->matrix = m;
    return 0;
}

int script_snd_scene_get_coo(Variable *params) {
    SetArgVector(params[0], SceneInUse()->ScenePosition);
    return 0;
}

int script_snd_scene_get_rot(Variable *params) {
    SetArgVector(params[0], SceneInUse()->SceneRotation);
    return 0;
}

int script_snd_scene_get_matrix(Variable *params) {
    SetArgMatrixByName(params[0], SceneInUse()->SceneMatrix);
    return 0;
}

// Saves the scene object's clones into the record; script_snd_scene_pop does the reverse.
// Duplicates share the scene object, so clones not saved here are lost once another duplicate's
// are restored.
int script_snd_scene_push(Variable *params) {
    if (SecondaryScene *r = SecondaryLoaded(params[0].int_value)) pushDataClones(r);
    return 0;
}

int script_snd_scene_pop(Variable *params) {
    if (SecondaryScene *r = SecondaryLoaded(params[0].int_value)) popDataClones(r);
    return 0;
}

// ---------------------------------------------------------------------------
// The scene in use and the renderer's containers.

int script_scene_set(Variable *params) {
    const int n = params[0].int_value;
    // The scene module without a scene falls through to the main scene, whereas a free or
    // out-of-range slot leaves the scene in use unchanged.
    if (n == SECONDARY_MODULE && SCENEMODULE && SCENEMODULE->scene) {
        ActualScene = SCENEMODULE->scene;
    } else if (n == SECONDARY_MODULE || n == SECONDARY_MAIN) {
        ActualScene = &Scene;
    } else if (SecondaryScene *r = SecondaryLoaded(n)) {
        ActualScene = r->scene;
    }
    // The scene in use takes the main scene's clone built-ins.
    ForgetClonesSync(nullptr);
    return 0;
}

int script_scene_get(Variable *params) {
    (void)params;
    if (SCENEMODULE && ActualScene == SCENEMODULE->scene) return SECONDARY_MODULE;
    if (ActualScene == &Scene) return SECONDARY_MAIN;
    // Duplicates share a scene object and the lowest slot wins: if 5 and 9 share one, choosing 9
    // reads back as 5.
    for (int n = 0; n < SECONDARY_SLOTS; n++)
        if (SCENES[n] && SCENES[n]->scene == ActualScene) return n;
    return SECONDARY_NOT_IN_TABLE;
}

// The switch stays in force after the return, but drawing or lighting a slot ends on the
// renderer's own containers and so cancels it. A record without a scene object is accepted, since
// only its containers are needed.
int script_scene_set_containers(Variable *params) {
    const int n = params[0].int_value;
    if (n == SECONDARY_MODULE && SCENEMODULE) {
        SecondarySwitchRenderer(SCENEMODULE);
    } else if (n == SECONDARY_MODULE || n == SECONDARY_MAIN) {
        SecondarySwitchRendererBack();
    } else if (SecondaryScene *r = SecondarySlot(n)) {
        SecondarySwitchRenderer(r);
    }
    return 0;
}

int script_snd_scene_switch_to_parent(Variable *params) {
    (void)params;
    // The save is one level deep: a second call before switching back overwrites it with the main
    // scene.
    BackSwitch = ActualScene;
    ActualScene = &Scene;
    return 0;
}

int script_snd_scene_switch_back(Variable *params) {
    (void)params;
    // With nothing saved the scene in use stays.
    if (BackSwitch) ActualScene = BackSwitch;
    // Clearing the save makes a repeated switch back leave the scene in use alone.
    BackSwitch = nullptr;
    ForgetClonesSync(nullptr);
    return 0;
}

// ---------------------------------------------------------------------------
// Value slots.

int script_snd_scene_stack_set_int(Variable *params) {
    const int n = params[0].int_value;
    if (ValueSlot(n)) SceneStackInts[n] = params[1].int_value;
    return 0;
}

int script_snd_scene_stack_set_float(Variable *params) {
    const int n = params[0].int_value;
    if (ValueSlot(n)) SceneStackFloats[n] = params[1].float_value;
    return 0;
}

int script_snd_scene_stack_set_vector(Variable *params) {
    const int n = params[0].int_value;
    CVector v;
    if (ValueSlot(n) && ArgVector(params[1], &v)) SceneStackVectors[n] = v;
    return 0;
}

int script_snd_scene_stack_set_matrix(Variable *params) {
    const int n = params[0].int_value;
    CMatrix m;
    if (ValueSlot(n) && ArgMatrixByName(params[1], &m)) SceneStackMatrices[n] = m;
    return 0;
}

int script_snd_scene_stack_get_int(Variable *params) {
    const int n = params[0].int_value;
    return ValueSlot(n) ? SceneStackInts[n] : 0;
}

float script_snd_scene_stack_get_float(Variable *params) {
    const int n = params[0].int_value;
    return ValueSlot(n) ? SceneStackFloats[n] : 0.0f;
}

int script_snd_scene_stack_get_vector(Variable *params) {
    const int n = params[0].int_value;
    // For a bad index the script's vector keeps its old value, unlike the int and float getters,
    // which return 0.
    if (ValueSlot(n)) SetArgVector(params[1], SceneStackVectors[n]);
    return 0;
}

int script_snd_scene_stack_get_matrix(Variable *params) {
    const int n = params[0].int_value;
    if (ValueSlot(n)) SetArgMatrixByName(params[1], SceneStackMatrices[n]);
    return 0;
}
