// Camera and view state of the player, beside the camera globals of
// scene/frame_state.h (Camera, Target, ROLL, the orbit switch and angles, the
// camera mode and attachments, and the view matrix MVIEW of
// frame/frame_draw.h): the eye and target of the last view build, the
// tracking offsets, the view builds (and the update of the five derived
// matrices of builtins/builtins_module.h).
//
// Camera selection, on a scene S:
//   1. TAG_CAMERA 666: Camera and Target are S's stored camera and target;
//      nothing else.
//   2. TAG_ATTACH_CAMERA >= 0: Camera is the position of that added object.
//   3. TAG_ATTACH_TARGET >= 0: Target is the position of that added object;
//      <= -2: Target is the position of clone -2 - TAG_ATTACH_TARGET and the
//      eye follows it at zobie.
//   4. TAG_CAMERA 1: Camera = Target + zobie.
// An attachment to an object or clone outside its table does nothing.
//
// Everything here runs on the main thread.
#pragma once

#include "core/maths.h"
#include "frame/frame_draw.h"
#include "scene/frame_state.h"
#include "builtins/builtins_module.h"

#include <cstdint>

struct WOX;

// Eye and target of the last complete view build ("retrieveCameraTarget").
extern CVector TMP_Camera, TMP_Target;
// Eye and target saved when the view is handed to the scene's stored camera
// ("retrieveCameraTarget2").
extern CVector TMP_Camera666, TMP_Target666;
// Offset of the eye from its target while tracking; fixed point of
// "FocusXYZ".
extern CVector zobie, zobie2;
// Eye and target that "restoreViewForRendering" puts back; saved by
// "setViewForRendering" before it changes them.
extern CVector Camera_old, Target_old;
// Values handed to scripts by "getPosition", "getRotation" and "getMatrix"
// (zeros and the identity at start).
extern CVector clone_Coo, clone_Rot;
extern CMatrix clone_M;

// The camera selection above on scene s (null: nothing).
void CameraSelection(WOX *s);
// MVIEW = identity, then the view from Camera towards Target with the roll
// in degrees; loaded on the renderer when `load` is set.
void BuildViewMatrix(float roll, bool load);
// The frame's camera step: camera selection on the main scene, TMP_Camera
// and TMP_Target stored, MVIEW rebuilt with ROLL (not loaded). No orbit
// placement, no focus assistance, no write-back into the scene.
void FrameCameraStep();
// The five derived matrices of builtins/builtins_module.h (WORLD_VIEW = world
// x view, WORLD_VIEW_PROJ = that x projection, WORLD_VIEW_PROJ_VIEWPORT =
// that x viewport, VIEW_PROJ = view x projection, VIEW_PROJ_VIEWPORT = that
// x viewport; row vectors, the left factor applies first) from the
// renderer's current matrices.
void UpdateViewProducts();
// A world point taken to the current surface's pixels (x, y) and depth (z):
// through the renderer's view, projection and viewport matrices, dividing
// by w after each; a zero w gives infinities, as the division does.
CVector ProjectToScreen(const CVector &p);
// The complete view set-up: orbit placement, focus assistance, camera
// selection on the scene in use, TMP_Camera / TMP_Target, the scene's
// stored camera and target (plain stores), MVIEW with ROLL loaded on the
// renderer, the derived matrices.
void SetViewMatrix();
// Back to the start state of a scene run: camera free, no attachment, roll
// 0 (the orbit globals, zobie and zobie2 keep their values).
void CameraModeReset();
