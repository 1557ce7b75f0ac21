// The scene-script runner: compiles the scene's script into one program,
// runs its OPEN once when a run of the scene starts, its LOOP once per frame
// and its CLOSE when the run ends, with the resets of every run start and
// stop; a test compile of any script text; the play-time clock; the look-up
// of navigation objects by name.
//
// Calling order: AnimScriptInit once at program start; per scene: the
// loader stops a run (StopScriptAnim), releases the program (AnimScript(0)),
// loads the scene, fills Text_script_anim, calls InitScene and AnimScript(1)
// when the text is not empty; the frame loop raises ANIM and calls
// StartScriptAnim; ANIM_Play calls PlayScriptAnim every frame; StopScriptAnim
// ends the run. At exit AnimScript(0) releases the program without CLOSE.
//
// Main thread only. Script threads run functions of the same program: a
// release waits for them first (see AnimScript).
#pragma once

#include "anim/anim.h"

#include <cstdint>

struct Fonction;
struct Program;

// The compiled program, or null.
extern Program *AnimProg;
// 1 from a completed compile (diagnostics or not) until the release.
extern int32_t init_anim_prog;
// Play-time origin in seconds. The frame steps given to LOOP since the start
// are summed in the audio built-ins' nstats (builtins/builtins_sound.h).
extern double PLAY_prevdt;

// Every object text forgotten (nothing freed); once at program start.
void AnimScriptInit();
// flag != 0: compiles Text_script_anim; flag 0: releases the program and
// the per-object texts. An empty text only clears the hooks, whatever the
// flag: the program and the texts stay. Returns 0.
int AnimScript(int flag);
// Test compile of a text in a throw-away program: 1 when the reader or the
// compiler reported a diagnostic, 0 when none or for an empty text. The
// diagnostics stay in the in-memory list.
int VerifyErrorsScript(char *text);
// A run: start resets, OPEN, first LOOP with a zero time step, play clock.
void StartScriptAnim();
// One frame: matrices for the projection built-ins, LOOP, the script's quads.
void PlayScriptAnim();
// End of a run: CLOSE while ANIM and TAG_ANIM_EXECUTESCRIPT are up, then the
// stop resets.
void StopScriptAnim();
// The stop resets alone.
void StopScriptAnimBasic();
// The resets after every scene load.
void InitScene();
// Index of the first added object named exactly "NAV%d" ("NAVADD%d") with n,
// or -1.
int SearchNavigationMesh(int n);
int SearchNavigationMeshAdded(int n);
// Play-time clock on the platform clock: seconds, origin set, milliseconds
// since the origin.
double getPLAYTime();
void TimeInitPLAY();
float TimeGetPLAY();
