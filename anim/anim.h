// The key-frame player's operations on a scene's key-frame record
// (scene/keyframe_record.h): sizing, capture and restore of placements,
// applying a key, and the ANIM_ functions on the main scene's record
// `Anim` and the main scene `Scene`.
//
// Everything here runs on the main thread.
#pragma once

#include "core/maths.h"
#include "scene/keyframe_record.h"

#include <cstdint>

struct CObject3D;
struct WOX;

// Key frames are driven by the camera keys while this is set (switch 2 of
// "setParam"); 0 at start.
extern int32_t TAG_ANIM_CAMERA;
// Objects created from these indices on are new to the key editor (-1 none).
extern int32_t INDEX_FLAG_OBJECT;
extern int32_t INDEX_ADDED_FLAG_OBJECT;
extern int32_t FLAG_NEWOBJECT;
// The scene's comment text, copied by SetAnimUpdate.
extern char Text_comment[4096];
enum { SCRIPT_TEXT_SIZE = 131072 };
// The scene script as the scene file stores it, copied by SetAnimUpdate:
// the program's top-level declarations and functions without the enclosing
// braces, '$' standing for a double quote.
extern char Text_script_anim[SCRIPT_TEXT_SIZE];

// ---------------------------------------------------------------------------
// Operations on a given record and scene. The ANIM_ functions below apply
// them to `Anim` and the main scene `Scene`.

bool AnimSetNbFrames(AnimContainer *a, WOX *scene, int n);
void AnimCaptureCamera(AnimContainer *a, WOX *scene);
void AnimCaptureObjects(AnimContainer *a, WOX *scene);
void AnimRestoreStart(AnimContainer *a, WOX *scene);
void AnimGetKey(AnimContainer *a, WOX *scene, int n);

// Empties the record's state at program start, without freeing.
void ANIM_Init();
// (Re)allocates the key arrays for frame count n, keeping existing keys
// (grown keys copy key a - 1 of the old count a); 0 frees them. Refuses
// (false, nothing changed) n outside 0 to 8,190 and a failed allocation.
bool ANIM_SetNbFrames(int n);
// Free all key arrays and reset the record and the camera; ANIM_Kill also
// puts every object back at its start placement.
void ANIM_Kill();
void ANIM_KillReset();
// Captures the current camera and placements and writes them into every key.
void ANIM_Reset();
// Writes the saved camera into every camera key.
void ANIM_ResetCamera();
// Captures the start placement of every object.
void ANIM_Start();
// Captures the start placements and keys the new objects from the current
// frame on.
void ANIM_StartAndReset();
// After a scene load: takes the scene's texts and makes the keys agree with
// the loaded scene.
void SetAnimUpdate();
// Applies key n to the camera and the objects; n < 0 puts every object back
// at its start placement. Nothing while keys are absent or ANIM is set.
void ANIM_GetKey(int n);
// Places Camera on a sphere about the origin from the camera settings.
void SetCamera();
void ANIM_Precalc();
