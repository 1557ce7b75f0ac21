// State of the frame drawing that scene scripts change and that every run
// of a scene resets: the camera and its modes, the background, fog, the
// thunderbolt count, the texture test switches, the scene names of a scene
// switch and the shadow volume length.
#pragma once

#include "core/maths.h"

#include <cstdint>

// Camera of the frame: position, target and the animation offset vector.
extern CVector Camera;
extern CVector Target;
extern CVector Decalage;
// Camera roll, degrees.
extern float ROLL;
// Orbit camera: on while CameraPosition is non-zero, at angles X and Y (in
// 4096ths of a turn) and distance Zoom.
extern uint8_t CameraPosition;
extern float XCameraPosition, YCameraPosition, ZoomCameraPosition;
// Camera mode (0 free), object the camera and the target follow (-1 none),
// target taken from the fixed point (1) or not (0).
extern int32_t TAG_CAMERA;
extern int32_t TAG_ATTACH_CAMERA;
extern int32_t TAG_ATTACH_TARGET;
extern int32_t ZOBIOS;
// Background texture of the frame, -1 none.
extern int32_t SETBACKGROUND;
// Fog on (1) or off (0).
extern int32_t FOG_set;
// Live thunderbolts.
extern int32_t nThunderBolts;
// The render target being drawn: 13 the window, 50039 during the glow
// pass; 1 in scale_rendertarget while a secondary target (glow) is drawn.
extern int32_t secondary_rendertarget;
extern int32_t scale_rendertarget;
// Spread and size factor of particles drawn into secondary surfaces (1.0).
extern float SCALING_PARTICLES_OFFSCREEN;
// One switch per scene texture slot (1: the slot is tested when drawn).
extern int32_t textures_test[224];
// The running scene's file name, and the scene a switch asks for.
extern char NameOfWOX[1024];
extern char loadanotherwox[1024];
// The script's folder saved at a run start, put back at its stop.
extern char backup_current_path[1024];
// Length of the shadow volumes (15.0 at program start, 25.0 at every run
// start).
extern float SHADOW_LENGTH_VALUE;
// Lights the frame draws (the renderer's light count at a run start).
extern int32_t NUMBASICLIGHT_RENDER;

// Shows a short message to the user; the player shows nothing.
void TooltipMessage(char *text);
