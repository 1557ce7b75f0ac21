// Running a secondary scene's own script from the main scene's script: the
// hand-over into the slot's scene (renderer containers, placement and
// clones, the scene in use, the edit target, the object counts, the
// animation time) and back, around its OPEN, LOOP, CLOSE or a named
// function. The calls nest: each one puts back the scene, the edit target,
// the counts and the running function its caller had, and the renderer's
// own containers and lightmap list.
#include "builtins/builtins_secondary.h"

#include <cstdio>
#include <cstring>

#include "anim/anim.h"
#include "anim/animation_time.h"
#include "frame/view_interaction.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/edit_selection.h"
#include "scene/frame_state.h"
#include "scene/property_text.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "builtins/builtins_camera.h"
#include "builtins/builtins_hosts.h"
#include "builtins/playback.h"
#include "builtins/scene_resets.h"
#include "script/named_values.h"
#include "script/script_types.h"

namespace {

int Count(int n) { return n < 0 ? 0 : (n > WOX_MAX_OBJECTS ? WOX_MAX_OBJECTS : n); }

// What a run saves on entry and puts back when it leaves.
struct Hand {
    SecondaryScene *record = nullptr;
    WOX *scene = nullptr;          // the record's scene object
    int slot = -1;
    Fonction *running = nullptr;   // function_in_execution
    WOX *caller = nullptr;         // ActualScene
    bool switched = false;
};

// The record still holds its scene: a script may free its own slot.
bool StillThere(const Hand &h) { return SCENES[h.slot] == h.record && h.record->scene == h.scene; }

// E2: the renderer on the record.
void SwitchIn(Hand &h) {
    h.switched = true;
    SecondarySwitchRenderer(h.record);
}

// L3: the renderer back on its own containers and lightmap list, also when
// the caller is a secondary script (which goes on with the main scene's).
void SwitchOut(Hand &h) {
    if (h.switched) SecondarySwitchRendererBack();
}

void Counts(WOX *w) {
    VAR_NB_WORLD = w->nbObjects;
    VAR_NB_ADDED = w->nbAddedObjects;
}

// E4: the record's scene in use, with its own edit target.
void SceneIn(Hand &h) {
    h.caller = SceneInUse();
    h.caller->EditTarget = TOGGLE_ADDED;
    ActualScene = h.scene;
    TOGGLE_ADDED = h.scene->EditTarget;
}

// L1: the caller's scene, edit target and counts.
void SceneOut(Hand &h) {
    // A caller freed meanwhile (a script that freed the slot it runs in)
    // leaves the main scene in use.
    WOX *back = h.caller;
    bool alive = back == &Scene;
    for (int n = 0; !alive && n < SECONDARY_SLOTS; n++) alive = SCENES[n] && SCENES[n]->scene == back;
    if (!alive) back = &Scene;
    ActualScene = back;
    TOGGLE_ADDED = back->EditTarget;
    Counts(back);
}

bool Begin(Hand &h, int scn) {
    h.record = SecondaryLoaded(scn);
    if (!h.record) return false;
    h.slot = scn;
    h.scene = h.record->scene;
    h.running = function_in_execution;
    return true;
}

// L1 to L4.
void Leave(Hand &h) {
    SceneOut(h);
    if (StillThere(h)) pushDataClones(h.record);
    SwitchOut(h);
    function_in_execution = h.running;
}

// Every other step of OPEN, LOOP and CLOSE before the entry function.
void Enter(Hand &h) {
    SwitchIn(h);
    popDataClones(h.record);
    SceneIn(h);
    Counts(h.scene);
}

// A script function, or a built-in whose parameters are all ints and
// floats.
bool RunsWithoutArguments(const Fonction *f) {
    if (f->host_kind == 0) return true;
    for (int i = 0; i < f->nparams && i < SCRIPT_MAX_PARAMS; i++)
        if (f->params[i].kind != VAR_INT && f->params[i].kind != VAR_FLOAT) return false;
    return true;
}

void Run(Fonction *f) {
    if (!f) return;
    function_in_execution = f;
    f->floatExecute(nullptr, nullptr);
}

int FindNav(WOX *w, const char *format, int n) {
    char name[128];
    snprintf(name, sizeof(name), format, n);
    return SceneFindAdded(w, name);
}

// The frame camera from a scene registered as main, as the frame loop
// takes it from the main scene.
void CameraFromScene(WOX *w) {
    SetFocusAS();
    if (TAG_CAMERA == 666) {
        Camera = w->CameraEye;
        Target = w->CameraTarget;
    } else {
        const int na = Count(w->nbAddedObjects);
        if (TAG_ATTACH_CAMERA >= 0 && TAG_ATTACH_CAMERA < na && w->addedObjects[TAG_ATTACH_CAMERA])
            Camera = w->addedObjects[TAG_ATTACH_CAMERA]->Coo;
        if (TAG_ATTACH_TARGET >= 0) {
            if (TAG_ATTACH_TARGET < na && w->addedObjects[TAG_ATTACH_TARGET])
                Target = w->addedObjects[TAG_ATTACH_TARGET]->Coo;
        } else if (TAG_ATTACH_TARGET < -1) {
            const int k = -2 - TAG_ATTACH_TARGET;
            if (k < WOX_MAX_CLONES) Target = w->Clones[k].Position;
            if (ZOBIOS) Target = zobie2;
            Camera = Target + zobie;
        }
        if (TAG_CAMERA == 1) Camera = Target + zobie;
    }
    TMP_Camera = Camera;
    TMP_Target = Target;
    w->CameraEye = Camera;
    w->CameraTarget = Target;
    MVIEW.Id();
    MVIEW.View(Camera, Target - Camera, ROLL);
}

}  // namespace

int script_snd_scene_open(Variable *params) {
    Hand h;
    if (!Begin(h, params[0].int_value)) return 0;
    WOX *w = h.scene;
    w->DynLightFullDraw = 0;
    w->DynLightRecursion = 2;
    Enter(h);
    w->SetFrame();
    const int nw = Count(w->nbObjects), na = Count(w->nbAddedObjects);
    for (int i = 0; i < nw; i++) {
        CObject3D *o = w->objects[i];
        if (!o) continue;
        o->NavPartner = FindNav(w, "NAV%d", i);
        o->ShadowCaster = 1;
        w->WorldVisible[i] = 1;
        o->Radius = o->CalculateRadius();
        o->Visible = 1;
    }
    for (int j = 0; j < na; j++) {
        CObject3D *o = w->addedObjects[j];
        if (!o) continue;
        o->NavPartner = FindNav(w, "NAVADD%d", j);
        FSM_Execute(w, j, 0);
        o->ShadowCaster = 1;
        w->AddedVisible[j] = 1;
        o->Radius = o->CalculateRadius();
        o->Visible = 1;
    }
    for (int k = 0; k < na; k++) {
        CObject3D *o = w->addedObjects[k];
        if (!o) continue;
        w->AddedVisible[k] = strcmp(o->Name, "TAG") == 0 ? 0 : 1;
        if (strstr(o->Name, "NAV")) w->AddedVisible[k] = 0;
        o->Calculate();
        SetLocalBounds(o);
    }
    w->Boxes();
    w->ShadowsMethodOverride = -1;
    w->DynamicLightsMethod = -1;
    for (int i = 0; i < nw; i++)
        if (w->objects[i]) ResetShaderContext(w->objects[i]);
    for (int j = 0; j < na; j++)
        if (w->addedObjects[j]) ResetShaderContext(w->addedObjects[j]);
    w->AddedBaseCount = w->nbAddedObjects;
    w->DynLightFullDraw = 0;
    w->DynLightRecursion = 2;
    TOGGLE_ADDED = w->EditTarget;
    if (h.record->program) Run(h.record->program->open);
    const bool there = StillThere(h);
    Leave(h);
    Target.Init(0, 0, 0);
    if (there) {
        w->CameraTarget.Init(0, 0, 0);
        w->AnimTime = 0.0f;
    }
    return 0;
}

int script_snd_scene_loop(Variable *params) {
    Hand h;
    if (!Begin(h, params[0].int_value)) return 0;
    WOX *w = h.scene;
    SceneIn(h);
    SetCamera();
    if (!w->IsSecondaryScene) CameraFromScene(w);
    for (int i = 0; i < Count(w->nbObjects); i++)
        if (w->objects[i]) w->objects[i]->Visible = 1;
    for (int j = 0; j < Count(w->nbAddedObjects); j++)
        if (w->addedObjects[j]) w->addedObjects[j]->Visible = 1;
    SwitchIn(h);
    popDataClones(h.record);
    Counts(w);
    const float savedDt = ANIM_DT;
    ANIM_DT = w->AnimTime;
    if (h.record->program) Run(h.record->program->loop);
    int result = 0;
    if (StillThere(h)) {
        result = ANIM_PlayActual();
        w->AnimTime = ANIM_DT;
    }
    ANIM_DT = savedDt;
    Leave(h);
    return result;
}

int script_snd_scene_close(Variable *params) {
    Hand h;
    if (!Begin(h, params[0].int_value)) return 0;
    Enter(h);
    if (h.record->program) Run(h.record->program->close);
    SceneOut(h);
    if (StillThere(h)) {
        h.scene->DynLightFullDraw = 0;
        h.scene->DynLightRecursion = 2;
        pushDataClones(h.record);
    }
    SwitchOut(h);
    function_in_execution = h.running;
    return 0;
}

int script_execute_secondary_function(Variable *params) {
    Hand h;
    if (!Begin(h, params[0].int_value)) return 0;
    Program *p = h.record->program;
    const char *name = params[1].string_value;
    if (!p || !name) return 0;
    Fonction *anchor = p->loop ? p->loop : p->first;
    const int k = anchor ? anchor->QuelleFonction(name) : -1;
    if (k < 0 || k >= SCRIPT_MAX_FUNCTIONS) return 0;
    Fonction *f = p->function_table[k];
    // A built-in's name finds its annex, which runs with the records its
    // last call left; one that takes a text, an array or a structure
    // would read a record whose pointer that call cleared.
    if (!f || !RunsWithoutArguments(f)) return 0;
    SwitchIn(h);
    popDataClones(h.record);
    WOX *saved = ActualScene;
    ActualScene = h.scene;
    function_in_execution = p->loop ? p->loop : f;
    f->intExecute(nullptr, nullptr);
    ActualScene = saved;
    if (StillThere(h)) pushDataClones(h.record);
    else if (ActualScene == h.scene) ActualScene = &Scene;
    SwitchOut(h);
    function_in_execution = h.running;
    return 0;
}

int script_camera_set(Variable *params) {
    (void)params;
    SetViewMatrix();
    return 0;
}

int script_update_virtual_pad(Variable *params) {
    (void)params;
    return 0;
}

int script_forget_virtual_pad(Variable *params) {
    (void)params;
    return 0;
}
