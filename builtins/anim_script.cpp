// The scene-script runner: compile, test compile, start, frame and stop of a
// scene's script, and the play-time clock.
#include "builtins/anim_script.h"

#include "anim/animation_time.h"
#include "core/random_table.h"
#include "core/text_file.h"
#include "gui/windowing.h"
#include "mesh/object3d.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "procedural/particles.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_hooks.h"
#include "builtins/builtins_module.h"
#include "builtins/builtins_sound.h"
#include "builtins/builtins_texts.h"
#include "builtins/retired_programs.h"
#include "builtins/scene_resets.h"
#include "builtins/scene_script_state.h"
#include "builtins/services_threads.h"
#include "builtins/translate.h"
#include "script/named_values.h"
#include "script/script_diag.h"
#include "script/script_types.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

Program *AnimProg = nullptr;
int32_t init_anim_prog = 0;
double PLAY_prevdt = 0.0;

namespace {

void DestroyProgram(Program *p) {
    p->Release();
    delete p;
}

void ClearHooks() {
    function_before_draw = nullptr;
    function_after_draw = nullptr;
    function_glow_draw = nullptr;
    executewoxfunc = nullptr;
}

// "{\n" text "\n}\n": the program's top-level items inside the braces the
// reader expects. The memory text source turns '$' into '"' and every line
// feed into CR LF. Null when memory runs out.
char *WrapScript(const char *text, size_t length) {
    char *source = (char *)malloc(length + 128);
    if (!source) return nullptr;
    snprintf(source, length + 128, "{\n%.*s\n}\n", (int)length, text);
    return source;
}

size_t TextLength(const char *text, size_t capacity) {
    const void *end = memchr(text, 0, capacity);
    return end ? (size_t)((const char *)end - text) : capacity;
}

void RunEntry(Fonction *f, bool float_result) {
    if (!f) return;
    function_in_execution = f;
    if (float_result)
        f->floatExecute(nullptr, nullptr);
    else
        f->intExecute(nullptr, nullptr);
}

}  // namespace

void AnimScriptInit() {
    for (int i = 0; i < SCRIPT_OBJECT_TEXTS; i++) {
        str_objects[i] = nullptr;
        str_objects_added[i] = nullptr;
    }
}

int AnimScript(int flag) {
    const size_t length = TextLength(Text_script_anim, SCRIPT_TEXT_SIZE);
    ClearHooks();
    // An empty text changes nothing more: the program, its gate and the
    // per-object texts stay, for a compile and for a release alike (the
    // loader releases while the old text is still in place).
    if (length == 0) return 0;
    for (int i = 0; i < SCRIPT_OBJECT_TEXTS; i++) {
        free(str_objects[i]);
        str_objects[i] = nullptr;
        free(str_objects_added[i]);
        str_objects_added[i] = nullptr;
    }
    ReleaseRetiredPrograms();
    if (AnimProg) {
        RetireProgram(AnimProg);
        AnimProg = nullptr;
    }
    init_anim_prog = 0;
    if (!flag) return 0;

    CleanDebug();
    char *source = WrapScript(Text_script_anim, length);
    if (!source) return 0;
    AnimProg = new Program();
    VirtualTextFile file;
    file.OpenString(source);
    AnimProg->ReadProgramFromFile(&file);
    file.Close();
    AnimProg->Log(false);
    AnimProg->Prepare(Translate, Class);
    AnimProg->Log(false);
    init_anim_prog = 1;
    ResetTextSlotStates();
    free(source);
    return 0;
}

int VerifyErrorsScript(char *text) {
    if (!text || !text[0]) return 0;
    const size_t length = strlen(text);
    char *source = WrapScript(text, length);
    if (!source) return 0;
    Program *p = new Program();
    ActiveDebug(2);
    SetDebugFileName("");
    TAG_RES_LOG = 1;
    VirtualTextFile file;
    file.OpenString(source);
    p->ReadProgramFromFile(&file);
    file.Close();
    p->Prepare(Translate, Class);
    ActiveDebug(0);
    free(source);
    const int result = DebugCount() > 0 ? 1 : 0;
    DestroyProgram(p);
    TAG_RES_LOG = 0;
    return result;
}

void StartScriptAnim() {
    SceneRunStartResets();
    snprintf(backup_current_path, sizeof(backup_current_path), "%s", current_path);
    if (init_anim_prog && AnimProg) {
        initrandom();
        INIT_WINDOWING();
        INIT_IMAGES();
        Scene.DynLightFullDraw = 0;
        Scene.DynLightRecursion = 2;
        VAR_NB_WORLD = Scene.nbObjects;
        VAR_NB_ADDED = Scene.nbAddedObjects;
        VALUE_PARTICULES_SCALE = 1.0f;
        RunEntry(AnimProg->open, false);
        UPDATEMEGAZOB();
        LEVELEDIT_TIME_DT = 0.0f;
        PlayScriptAnim();
        LEVELEDIT_TIME_DT = 1.0f;
        TimeInit();
    }
    nstats = 0.0f;
    stats_sat = 0.0f;
    TimeInitPLAY();
}

void PlayScriptAnim() {
    AddScriptSoundTime(LEVELEDIT_TIME_DT);  // nstats
    FreeEndedScriptSounds();
    // A program released while a thread still ran it goes at the first
    // frame after that thread has ended.
    ReleaseRetiredPrograms();
    const CMatrix &W = Render.worldMatrix, &V = Render.viewMatrix;
    const CMatrix &P = Render.projectionMatrix, &S = Render.screenMatrix;
    WORLD_VIEW = W * V;
    WORLD_VIEW_PROJ = WORLD_VIEW * P;
    WORLD_VIEW_PROJ_VIEWPORT = WORLD_VIEW_PROJ * S;
    VIEW_PROJ = V * P;
    VIEW_PROJ_VIEWPORT = VIEW_PROJ * S;
    // Culling on, front faces culled (a headless run has no renderer state).
    if (PlatformWindowIsOpen()) {
        Render.SetParams(RS_CULL, CULL_ON);
        Render.SetParams(RS_CULL, CULL_FRONT_CW);
    }
    if (init_anim_prog && AnimProg) RunEntry(AnimProg->loop, true);
    // The 2D quads the script queued, then the batch's own effect again.
    Render.Flush();
    Render.SetOverClassQuadEffect(nullptr);
}

void StopScriptAnim() {
    KILLTHREADSWOX();
    SETBACKGROUND = -1;
    if (ANIM && TAG_ANIM_EXECUTESCRIPT && init_anim_prog && AnimProg) RunEntry(AnimProg->close, true);
    FREE_IMAGES();
    FREE_WINDOWING();
    SceneRunStopResets();
}

int SearchNavigationMesh(int n) {
    char name[128];
    snprintf(name, sizeof(name), "NAV%d", n);
    return SceneFindAdded(&Scene, name);
}

int SearchNavigationMeshAdded(int n) {
    char name[128];
    snprintf(name, sizeof(name), "NAVADD%d", n);
    return SceneFindAdded(&Scene, name);
}

double getPLAYTime() { return PlatformNow(); }

void TimeInitPLAY() { PLAY_prevdt = getPLAYTime(); }

float TimeGetPLAY() { return (float)((getPLAYTime() - PLAY_prevdt) * 1000.0); }
