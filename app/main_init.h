// The player's start-up: the singletons and built-in resources that
// MAIN_INIT prepares once per run (renderer settings, secondary surfaces,
// built-in textures, the interface font, the environment sphere and the
// arrow gizmo, an empty scene) and that the frame drawing reads.
//
// The renderer is the global `Render` (render/3d_api_base.h), the scene the
// global `Scene` with `ActualScene` (scene/wox.h); both are built before
// main runs.
#pragma once

#include "core/image.h"
#include "core/maths.h"
#include "frame/frame_resources.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/wox.h"
#include "builtins/builtins_camera.h"
#include "builtins/builtins_scene_control.h"

#include <cstdint>

struct CObject3D;

// Start-up date text: two-digit day, month abbreviation and time with
// underscores ("05_Mar_10_42_07").
extern char stringDate[1024];
// The data folder when the player started.
extern char path_at_launch[1024];
// The scene file being started (copy of FILENAMEWOX).
extern char CommandLine[1024];
// The editor's spray tool: its place, the mapping corners, the gradient's
// width, colour and fall-off. The player sets their defaults only.
extern CVector2 SPRAY_POS, MAPPEREDIT_XY1, MAPPEREDIT_XY2;
extern float SPRAY_POSGRADIANTX, SPRAY_GRADIANT;
extern CRGBA SPRAY_COLOR;
// 1 once MAIN_INIT has made the engine's resources.
extern int32_t CREATED;
// The editor's mesh of replicated added objects, emptied with the scene.
extern CObject3D ReplicateAdded;

// Side of the window-sized secondary surface for a window side s: 1024
// below 1024, else the smallest multiple of 512 above s up to 6144, and
// 1024 again from 6144 on.
int SecondarySurfaceSide(int s);

// The TrueType face file of the interface font (texture 1014).
extern const char *InterfaceFace;

struct CFont2DGenerator;
// Gives a fresh rasteriser the interface font's settings (size 48, bold 12,
// a shadow of 10 x 10 at alpha 150, white, no outline).
void InterfaceFontSettings(CFont2DGenerator &gen);
// Starts rasterising the interface font on a worker, so that MAIN_INIT finds
// its image made; without it MAIN_INIT makes the image itself.
void StartInterfaceFont();

// Prepares renderer, built-in resources and an empty scene; false only when
// the video start-up fails.
bool MAIN_INIT();
void MAIN_KILL();
// Empties the scene's tables (no caller in the player).
void InitProg();
// Clears the animation record's key and frame count and its frames.
void RESETANIM();
// Fills ptr_rand from the pre-made random table and copies it.
void RandomTexture();
// Sets stringDate from the clock.
void convertStringDate();
// Gives the four fonts the renderer.
void InitUserOptions();
// The built-in textures of group "USEFULL" (1020 to 1027, 998, 999).
void CreateUsefulTextures();
// Pixels (RGBA, side x side from BuiltinTextureSide) of the computed
// built-in textures 1022, 1025, 1026, 1027 and 998.
void BuiltinTexturePixels(int n, uint8_t *out);
int BuiltinTextureSide(int n);
// The loader's progress display: one frame of texture 1023 in grey level f.
void fnct_progress_loadwox(const char *text, float f);
// Two digits of n, in a shared buffer; the two-digit number of a month
// abbreviation ("Jan" to "Dec"), "00" for any other text.
char *zero(int n);
char *month_number(const char *name);
