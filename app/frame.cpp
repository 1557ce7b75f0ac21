/*
 * Runs the player's frames: a turn reads input, serves a stop or scene switch, lets the scene
 * react and draws one frame. Rendu fits the renderer to the window, draws the scene, adds a glow
 * made from a second, blurred drawing, and steps the animation. The steps share their data through
 * globals, also used by the script and the shell, so their order decides which values a frame
 * sees. The time measured after the flip becomes LEVELEDIT_TIME_DT, the step that moves the water
 * and then the next frame's light angle.
 */
#include "app/frame.h"

#include "anim/anim.h"
#include "anim/animation_time.h"
#include "anim/name_correct.h"
#include "app/main_init.h"
#include "app/prog.h"
#include "app/scene_load.h"
#include "app/shell.h"
#include "app/stop_requests.h"
#include "frame/background.h"
#include "frame/frame_draw.h"
#include "mesh/object3d.h"
#include "platform/input.h"
#include "render/glow_settings.h"
#include "scene/edit_selection.h"
#include "scene/frame_state.h"
#include "scene/property_text.h"
#include "scene/scene_passes.h"
#include "scene/wox.h"
#include "builtins/anim_script.h"
#include "builtins/builtins_hooks.h"
#include "builtins/builtins_scene_control.h"
#include "builtins/playback.h"
#include "builtins/scene_script_state.h"
#include "script/script_types.h"

#include <cmath>
#include <cstring>

float angle_light = 0.0f;
CVector mousevector = {0, 0, 0};
int32_t WHEEL_VALUE = 0;
int32_t TAG_RESIZE_TARGET = 0;

namespace {

// 48 whole turns of 2 pi, so a sine of the water time with a whole-number factor runs on smoothly
// across the wrap.
const float WATER_PERIOD = 301.5929f;

// Capped at the array size, so that loops over the slots stay in bounds whatever count the scene
// holds.
int WorldCount() { return Scene.nbObjects < WOX_MAX_OBJECTS ? Scene.nbObjects : WOX_MAX_OBJECTS; }
int AddedCount() { return Scene.nbAddedObjects < WOX_MAX_OBJECTS ? Scene.nbAddedObjects : WOX_MAX_OBJECTS; }

bool IsTag(const CObject3D *o) { return o && strcmp(o->Name, "TAG") == 0; }

// The restart of Tab: the animation and the script start again from key 0.
void Restart() {
    // ReadEvents hands TabKeys back to the shell before it polls, so the cleared state carries
    // over and this press is used up.
    TabKeys[KEY_TAB] = 0;
    memset(Scene.AddedVisible, 1, sizeof(Scene.AddedVisible));
    memset(Scene.WorldVisible, 1, sizeof(Scene.WorldVisible));
    memset(Scene.AddedAnimated, 1, sizeof(Scene.AddedAnimated));
    // The script stops before the animation is rewound and starts again after the reset, so that
    // it does not run on a half-reset scene.
    if (TAG_ANIM_EXECUTESCRIPT) StopScriptAnim();
    ANIM_DT = 0.0f;
    ANIM = 0;
    Scene.AnimPlayed = 0;
    Anim.nKey = 0;
    Anim.nKeyMarked = 0;
    ANIM_GetKey(-1);
    FLAG_NEWOBJECT = 0;
    if (Anim.nFrames > 0) AnimCaptureObjects(&Anim, &Scene);
    ShowAddedButTags();
    memset(Scene.WorldVisible, 1, sizeof(Scene.WorldVisible));
    Scene.resetClones();
    ANIM = 1;
    ANIM_DT = 0.0f;
    // Restart runs early in Rendu, so the rest of this frame uses a step of 1 until the measured
    // time replaces it after the flip.
    LEVELEDIT_TIME_DT = 1.0f;
    for (int i = 0; i < 8192; i++) TagAdded[i] = -666;
    if (TAG_ANIM_EXECUTESCRIPT) StartScriptAnim();
    TimeInit();
}

// Puts back the full-window viewport, the projection and the camera view after steps that may
// leave their own, such as the glow target or the script's LOOP.
void ViewAgain() {
    Render.SetViewport(0, 0, RENDERX, RENDERY);
    Render.SetProjection(RENDERX, RENDERY);
    Render.LoadViewMatrix(MVIEW);
}

void GlowVignette() {
    Render.SetParams(RS_TARGET, PASS_RENDER);
    Render.SetParams(RS_STAGE0, STAGE_OFF);
    Render.SetParams(RS_STAGE1, STAGE_OFF);
    Render.SetParams(RS_STAGE0, STAGE_ON);
    Render.SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
    Render.SetParams(RS_BLEND, TIME_MACHINE ? BLEND_INVERSE : BLEND_ON);
    Render.SetTexture(1022);
    Render.Quad(0, 0, (float)Render.GetWidth(), (float)Render.GetHeight(), 0, 0, 1, 1, 0, 0, 0, 1);
    Render.Flush();
}

// Works on surface 2, after the caller has drawn the glow's scene into surface 1; g is the
// strength from GlowStrength.
void GlowBlur(float g, int focus) {
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    Render.SetParams(RS_SURFACES, SURFACES_SQUARE_ASPECT);
    Render.SetParams(RS_TARGET, RENDER_TARGET_SURFACE0 + 2);
    Render.SetParams(RS_BLEND, BLEND_OFF);
    Render.SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    Render.SetTexture(-2);
    Render.SetParams(RS_CULL, CULL_FRONT_CW);
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
    Render.Glow(0, 0, (float)Render.GetWidth(), (float)Render.GetHeight(), g, focus, GLOW_PARAM_VALUE_MISC,
                RENDERY ? (float)RENDERX / (float)RENDERY : 1.0f);
}

// Blends the blurred glow over the window. The two target globals go back to their window values
// before the target changes; a caller that has already restored the viewport passes false.
void GlowCompose(bool viewport) {
    Render.SetParams(RS_BLEND, BLEND_OFF);
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
    scale_rendertarget = 0;
    secondary_rendertarget = 13;
    Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    Render.SetParams(RS_BLEND, BLEND_HIGH);
    Render.SetTexture(-3);
    if (viewport) Render.SetViewport(0, 0, RENDERX, RENDERY);
    Render.Quad(0, 0, (float)RENDERX, (float)RENDERY, 0, 0, 1, 1, 1, 1, 1);
    Render.SetParams(RS_BLEND, BLEND_OFF);
    Render.Flush();
}

// MEGA_GLOW overrides the scene's glow from 0 upward, so 0 switches the glow off, while a negative
// value leaves the choice to the scene.
float GlowValue() { return MEGA_GLOW >= 0 ? (float)MEGA_GLOW : (float)Scene.Glow; }

}  // namespace

float FrameStepFromTime(float t) { return t > 100.0f ? 1.0f : t; }

void AdvanceWaterTime(float step) {
    // Subtracting the period keeps the phase: 301.55 with a step of 10 becomes 302.55 and wraps to
    // about 0.957.
    TIME_WATER += step * 0.1f;
    while (TIME_WATER > WATER_PERIOD) TIME_WATER -= WATER_PERIOD;
}

// With GLOW_PARAM_VALUE_MISC_K at 4 and a glow value of 2 the result is 0.25 / 2 = 0.125. A zero
// in either gives 0 instead of a division by zero.
float GlowStrength() {
    float k = GLOW_PARAM_VALUE_MISC_K ? 1.0f / (float)GLOW_PARAM_VALUE_MISC_K : 0.0f;
    float v = GlowValue();
    return v > 0 ? k / v : 0.0f;
}

void CycleStencilShadows() {
    STENCILSHADOW_MANIA = (STENCILSHADOW_MANIA + 1) % 3;
    for (int j = 0; j < WorldCount(); j++)
        if (Scene.objects[j]) Scene.objects[j]->ShadowCaster = 1;
    for (int j = 0; j < AddedCount(); j++)
        if (Scene.addedObjects[j]) Scene.addedObjects[j]->ShadowCaster = 1;
}

// A frame step without drawing, with which Rendu catches up on skipped frames.
void Process() {
    FrameCameraStep();
    if (ANIM != 0) {
        ANIM_Play();
        Scene.AnimPlayed = 15;
        ViewAgain();
    }
}

void Rendu() {
    const float k = GLOW_PARAM_VALUE_MISC_K ? 1.0f / (float)GLOW_PARAM_VALUE_MISC_K : 0.0f;
    (void)k;
    if (ANIM == 1)
        for (int j = 0; j < AddedCount(); j++)
            if (IsTag(Scene.addedObjects[j])) Scene.AddedVisible[j] = 0;
    if (RESTART_ENABLE && TabKeys[KEY_TAB]) Restart();
    if (DOUBLECLIC > 0) DOUBLECLIC--;
    // The water passes of this frame read the screen vector: what a script
    // set before holds only for what the script itself draws.
    Scene.WaterAspect = ScreenVector(Render.GetWidth(), Render.GetHeight());
    // The timer is read and its result dropped, so that the time spent catching up does not count
    // as part of this frame's step.
    if (SKIPFRAMECAUSEPROCESSING > 0) {
        for (int i = 0; i < SKIPFRAMECAUSEPROCESSING; i++) Process();
        TimeGet();
        SKIPFRAMECAUSEPROCESSING = 0;
    }
    // WX and WY come from the last event poll. The resize must precede the copies of the
    // renderer's size below, which the viewport and projection use.
    if (Render.GetWidth() != WX || Render.GetHeight() != WY) {
        Render.InitVideoWindowed(WX, WY, 3);
        UpdateSecondaryTexture(WX, WY);
    }
    TAG_RESIZE_TARGET = 0;
    H_SIZE_RRENDER_X = RENDERX = WPRIMARY = Render.GetWidth();
    H_SIZE_TRENDER_Y = RENDERY = HPRIMARY = Render.GetHeight();
    const float g = GlowStrength();
    angle_light += LEVELEDIT_TIME_DT * 0.1f;
    FrameCameraStep();
    UpdateVertexBuffers();

    // When BEGIN fails, the drawing and the animation step below are skipped, but the flip and the
    // time measurement still take place.
    if (Render.BEGIN()) {
        // Unlike Tab and F5, this key is not cleared, so the marking repeats in each drawn frame
        // while it is down.
        if (TabKeys[KEY_F7]) {
            MarkAll(Scene.objects, WorldCount());
            MarkAll(Scene.addedObjects, AddedCount());
        }
        Render.SetTextureTranslate(0);
        Scene.TextureShift = 0;
        Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
        Render.SetViewport(0, 0, RENDERX, RENDERY);
        Render.SetParams(RS_DEPTH, DEPTH_ON);
        Render.ClearVideoAndZBuffer();
        Render.nearPlane = FRONT;
        Render.farPlane = BACK;
        // The background is drawn without depth, so that the scene drawn after it covers it at any
        // distance.
        Render.SetParams(RS_DEPTH, DEPTH_OFF);
        DrawBack();
        Render.SetParams(RS_DEPTH, DEPTH_ON);
        ViewAgain();
        // The pick needs the main view just loaded by ViewAgain. Taking away Camera leaves a
        // vector from the camera, which is not normalised here.
        mousevector = Render.PickVecteur((float)xMouse, (float)yMouse, RENDERX, RENDERY) - Camera;
        DrawGrid();
        UpdateFrame(true);
        ViewAgain();
        if (Scene.DayLightSpot) Scene.DrawDayLight();
        WPRIMARY = Render.GetWidth();
        HPRIMARY = Render.GetHeight();

        // Read before ANIM_Play, so a glow value that the script changes in its LOOP counts from
        // the next frame.
        const float v = GlowValue();
        const int focus = MEGA_GLOW_FOCUS >= 0 ? MEGA_GLOW_FOCUS : LEVEL_HIGHLIGHT;
        // Without a glow function of the script, the scene itself is drawn a second time, into
        // surface 1, as the source of the blur.
        if (v != 0 && !function_glow_draw) {
            Render.SetTextureTranslate(TEXTURESHIFT);
            Render.SetParams(RS_DEPTH, DEPTH_ON);
            Render.SetParams(RS_TARGET, RENDER_TARGET_SURFACE0 + 1);
            Render.SetParams(RS_SURFACES, SURFACES_WINDOW_ASPECT);
            Render.ClearVideoAndZBuffer();
            Render.SetProjection(RENDERX, RENDERY);
            scale_rendertarget = 1;
            secondary_rendertarget = 50039;
            Render.LoadViewMatrix(MVIEW);
            UpdateFrame(false);
            GlowVignette();
            if (Scene.DayLightSpot) Scene.DrawDayLight();
            GlowBlur(g, focus);
            GlowCompose(true);
        }
        Render.SetTextureTranslate(0);
        // The script's LOOP comes after the scene glow is composed, so what it draws to the window
        // lies on top of that glow.
        if (ANIM != 0) {
            ANIM_Play();
            Scene.AnimPlayed = 15;
            ViewAgain();
        }
        if (v != 0 && function_glow_draw) {
            Render.SetTextureTranslate(TEXTURESHIFT);
            Render.SetParams(RS_DEPTH, DEPTH_ON);
            Render.SetParams(RS_TARGET, RENDER_TARGET_SURFACE0 + 1);
            Render.SetParams(RS_SURFACES, SURFACES_WINDOW_ASPECT);
            Render.ClearVideoAndZBuffer();
            Render.SetProjection();
            scale_rendertarget = 1;
            secondary_rendertarget = 50039;
            Render.LoadViewMatrix(MVIEW);
            // Stencil shadows are off while the script's glow function draws, and the saved mode
            // returns after the composition.
            int shadows = STENCILSHADOW_MANIA;
            STENCILSHADOW_MANIA = 0;
            // The glow function stands as the running function during its call; the previous one
            // is put back so that later code sees the right caller.
            Fonction *caller = function_in_execution;
            function_in_execution = function_glow_draw;
            function_glow_draw->intExecute(nullptr, nullptr);
            function_in_execution = caller;
            Render.Flush();
            GlowBlur(g, focus);
            Render.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
            ViewAgain();
            scale_rendertarget = 0;
            secondary_rendertarget = 13;
            GlowCompose(false);
            STENCILSHADOW_MANIA = shadows;
            Render.SetParams(RS_DEPTH, DEPTH_ON);
            ViewAgain();
        }
    }
    Render.SetParams(RS_CULL, CULL_ON);
    Render.SetParams(RS_CULL, CULL_FRONT_CW);
    Render.END();
    UPDATEMEGAZOB();
    // PlayerFrameCount + 1 is the number of the current frame: with a limit of 10, the shot is
    // taken when the count is 9. Shots come before the flip, while the finished picture is still
    // in the back buffer.
    if (PlayerFrameCount + 1 >= PlayerMaxFrames && PlayerMaxFrames > 0) SaveScreenshot();
    for (int i = 0; i < PlayerShotCount && i < PLAYER_SHOTS; i++)
        if (PlayerFrameCount + 1 == PlayerShotFrame[i]) SaveScreenshot(PlayerShotFile[i]);
    Render.FlipDoubleBuffer();
    // Cleared once the frame has used it, so a wheel movement does not act twice.
    WHEEL_VALUE = 0;
    LEVELEDIT_TIME_DT = FrameStepFromTime(TimeGet());
    AdvanceWaterTime(LEVELEDIT_TIME_DT);
}

bool FrameLoopTurn() {
    bool quit = ReadEvents() == 0;
    // The shut-down begins here, not at the start-up's first read of the
    // events: from now on the main thread is no longer held by the script.
    if (quit && StopRequested()) StopRequestSeen();
    if (load_another_wox == SCENE_SWITCH_STOP) {
        ServeStopRequest();
        quit = true;
    }
    // A scene that fails to load ends the loop; a turn that is already quitting does not start a
    // load.
    if (!quit && load_another_wox == SCENE_SWITCH_LOAD && !ServeSwitchRequest()) quit = true;
    if (!quit) {
        onInteractions();
        Rendu();
    }
    // Handled after the drawing, so the new shadow mode shows from the next frame.
    if (TabKeys[KEY_F5]) {
        TabKeys[KEY_F5] = 0;
        CycleStencilShadows();
    }
    // ANIM is read last, so a script that sets it to 0 still gets its current frame shown.
    return !quit && ANIM != 0;
}

// Positive counts wait for the release, negative ones for the second press, and unchanged calls
// move either toward 0. A press at call 1 sets 17, a release at call 5 finds 14 and sets -17, and
// a press at call 9 finds -14 and reports the double click.
void ProcessDoubleClic() {
    int b = Bouton[0];
    if (b == oldleftbouton) {
        if (ACTIVELEFTBUTTON > 0) ACTIVELEFTBUTTON--;
        else if (ACTIVELEFTBUTTON < 0) ACTIVELEFTBUTTON++;
    } else if (ACTIVELEFTBUTTON == 0) {
        ACTIVELEFTBUTTON = 17;
    } else if (!b) {
        ACTIVELEFTBUTTON = -17;
    } else if (ACTIVELEFTBUTTON < 0) {
        DOUBLECLIC = 50;
        ACTIVELEFTBUTTON = 0;
    }
    oldleftbouton = b;
}

// Quaternion products do not commute, so the order x, y, z is part of the result.
CQuaternion Euler(float a, float b, float c) {
    CQuaternion q, r;
    q.Id();
    r.AxisAngle(MakeVector(1, 0, 0), a);
    q = q * r;
    r.AxisAngle(MakeVector(0, 1, 0), b);
    q = q * r;
    r.AxisAngle(MakeVector(0, 0, 1), c);
    q = q * r;
    return q;
}

// Heading in the xz plane, from -pi to pi; y cancels out in the ratio. From the origin to (-1, 0,
// -1), atan(1) + pi gives 5 pi / 4, which wraps to -3 pi / 4. Two equal points give pi / 2.
float angle_rotation(CVector from, CVector to) {
    CVector d = to - from;
    float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (l > 0) d = d * (1.0f / l);
    const float pi = 3.14159265f;
    float a;
    if (d.x > 0) a = std::atan(d.z / d.x);
    else if (d.x < 0) a = std::atan(d.z / d.x) + pi;
    else a = d.z >= 0 ? pi / 2 : -pi / 2;
    while (a > pi) a -= 2 * pi;
    while (a < -pi) a += 2 * pi;
    return a;
}
