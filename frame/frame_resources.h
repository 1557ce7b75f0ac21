// The process-wide resources that the player's start-up (MAIN_INIT)
// prepares once and the frame drawing, the probes and the built-ins read:
// the environment sphere and the arrow gizmo, the random texture, the
// environment map, the primary surface's size and the state of the last
// vertex-buffer update.
#pragma once

#include "core/image.h"
#include "core/maths.h"
#include "render/vertex_buffer.h"

#include <cstdint>

struct CObject3D;

// Display matrix of the skeleton being drawn (identity at program start).
// The view matrix MVIEW is frame/frame_draw.h's.
extern CMatrix Mobj;

// The environment sphere (open sphere of radius 500, 32 segments, stream
// flags 135) and the arrow gizmo (stream flags 141) with its mesh.
extern CVertexBuffer vbEnv;
extern CVertexBuffer vbArrow;
extern CObject3D *objArrow;

// 256 x 256 RGBA random texture (texture 999) and its copy; G is R shifted
// by (PRIME1, PRIME2) with wrap-around.
enum { RANDOM_TEXTURE_BYTES = 256 * 256 * 4 };
extern uint8_t ptr_rand[RANDOM_TEXTURE_BYTES];
extern uint8_t ptr_rand_backup[RANDOM_TEXTURE_BYTES];
extern int32_t PRIME1, PRIME2;

// The environment map and its glow copy (textures 1100 and 1101, RGBA,
// malloc'd), and the last environment image loaded (its pixel pointer is
// one of the two, never owned through `probe`).
extern uint8_t *ptr_enviro;
extern uint8_t *ptr_enviro_glow;
extern IMAGE_DATAS probe;

// Render size in pixels of the primary surface.
extern int32_t WPRIMARY, HPRIMARY;

// The scene folder followed by "/"; the data folder when the player
// started. (wox_file_directory, base_wox_variable and PreviousNameOfWOX:
// builtins/builtins_scene_control.h.)
extern char the_name_of_the_bisounours[1024];

// 1 once the scene's lighting is complete.
extern int32_t SCENE_CALCULATED;
// Current added and world objects at the last vertex-buffer update.
extern int32_t lastWO, lastsWO;

int WhereIsItTheMouse();
