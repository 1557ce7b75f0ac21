// The running scene's state that the frame loop, the frame drawing, the
// scene script and the subsystems it drives read and change: the player's
// folders, the frame time and the render size; and what every run of a
// scene resets: the camera and its modes, the background, fog, the
// thunderbolt count, the texture test switches, the scene names of a scene
// switch and the shadow volume length. All of it belongs to the main thread.
#pragma once

#include "core/maths.h"

#include <cstdint>

// Folder of the player's executable and data ("data/player.conf" line 2).
extern char ExecutablePath[1024];
// Folder of the scene being loaded.
extern char str_directory_wox[1024];
// The script's current folder (at most 1,023 characters), first the folder
// of the scene file; script file names are taken relative to it.
extern char current_path[1024];
// The folder that texture files are chosen from.
extern char current_path_textures[1024];
// Time of the last frame in 1/60 s units.
extern float LEVELEDIT_TIME_DT;
// Highlight level read by the frame draw; only scripts set it ("HIGHLIGHT").
extern int32_t LEVEL_HIGHLIGHT;
// Render size in pixels, taken from the renderer every frame.
extern int32_t RENDERX, RENDERY;
// Set as the steps of a scene load say.
extern int32_t MACHINE_STATE;
extern int32_t TEXTURESHIFT;

// Colour of the sun light given to the scene at start-up.
extern CVector4 LIGHTCOLOR;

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
