// One turn of the player's frame loop and the frame it draws (Rendu): input,
// the stop and switch requests, the camera and view matrix, vertex-buffer
// rebuilds of changed objects, background, pick ray, grid, the scene draw,
// daylight, the glow passes, the animation step with the scene script's
// LOOP, the buffer flip and the frame time.
#pragma once

#include "app/frame_draw.h"
#include "app/view_interaction.h"
#include "core/maths.h"
#include "script/builtins_camera.h"
#include "script/builtins_scene_control.h"

#include <cstdint>

extern float TIME_WATER;
extern float angle_light;
extern int32_t SKIPFRAMECAUSEPROCESSING;
extern CVector mousevector;
extern float FRONT, BACK;
extern int32_t WHEEL_VALUE;
extern int32_t oldsr, toggle_added_prev, toggle_added_nb, toggle_world_nb;
extern int32_t TAG_RESIZE_TARGET;
extern int32_t H_SIZE_RRENDER_X, H_SIZE_TRENDER_Y;

// Key codes the loop reads.
enum { KEY_TAB = 9, KEY_ESCAPE = 27, KEY_F5 = 264, KEY_F7 = 266 };

// One turn of the loop; false when the loop ends (Escape, a stop request, a
// scene that cannot be opened, or ANIM 0).
bool FrameLoopTurn();
void Rendu();
void Process();
void UpdateVertexBuffers();
void UpdateVertexBufferAdded(int n);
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
