// One turn of the player's frame loop and the frame it draws (Rendu): input,
// the stop and switch requests, the camera and view matrix, vertex-buffer
// rebuilds of changed objects, background, pick ray, grid, the scene draw,
// daylight, the glow passes, the animation step with the scene script's
// LOOP, the buffer flip and the frame time.
#pragma once

#include "core/maths.h"
#include "frame/frame_draw.h"
#include "frame/vertex_updates.h"
#include "frame/view_interaction.h"
#include "builtins/builtins_camera.h"
#include "builtins/builtins_scene_control.h"

#include <cstdint>

extern float angle_light;
extern CVector mousevector;
extern int32_t WHEEL_VALUE;
extern int32_t TAG_RESIZE_TARGET;

// Key codes the loop reads.
enum { KEY_TAB = 9, KEY_ESCAPE = 27, KEY_F5 = 264, KEY_F7 = 266 };

// One turn of the loop; false when the loop ends (Escape, a stop request, a
// scene that cannot be opened, or ANIM 0).
bool FrameLoopTurn();
void Rendu();
void Process();
void ProcessDoubleClic();
CQuaternion Euler(float a, float b, float c);
float angle_rotation(CVector from, CVector to);

// Pieces of the turn, also used on their own.
// F5: stencil-shadow mode + 1 mod 3 and every object casts shadows again.
void CycleStencilShadows();
// Frame step from the measured time: stalls over 100 units count as 1.
float FrameStepFromTime(float t);
// TIME_WATER advanced by step x 0.1 and kept at most 96 pi.
void AdvanceWaterTime(float step);
// The glow strength of step 8: k / v, 0 when the glow value v is not
// positive.
float GlowStrength();
