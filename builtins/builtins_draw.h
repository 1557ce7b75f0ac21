// The drawing selection of the script-driven draws: which object (an added
// or world object, a skinned world object, a clone of the scene in use or of
// a secondary scene, a shadow-volume buffer, the 3D-text buffers, the
// voxel-volume surface or the metaball surface), the world matrix, the
// script effect slot and the script function run before each submission.
// Plain globals of the main thread, kept between calls and frames; nothing
// resets them.
//
// Every object-selecting built-in writes all six flag bytes (at most one is
// 1) and sets DA_ns to -1, so that an effect is chosen again after each
// selection. Numbers are checked where they are used: the draw submits
// nothing for an object, clone or scene number outside its table or an
// empty buffer.
#pragma once

#include "core/maths.h"
#include "builtins/builtins_module.h"  // DA_mat, the world matrix of the draw

#include <cstdint>

struct CVertexBuffer;
struct Fonction;
struct WOX;

// Special targets of DA_wo.
enum {
    DA_VOLUME = -666,        // the voxel-volume surface VB_VOLUM
    DA_TEXT3D = -777,        // VB_3DTEXT
    DA_TEXT3D_EDGES = -778,  // VB_3DTEXTEDGES, whole
    DA_TEXT3D_FACES = -779,  // VB_3DTEXTEDGES, its faces only
    DA_METABALLS = -999,     // the metaball surface buffer of META
};

// A draw or a pose started from inside the function that a draw or a pose
// runs draws or poses too; nesting that never ends (a function that starts
// its own draw again) is cut at this depth, far beyond real use.
enum { SCRIPT_DRAW_NESTING = 16 };

extern int32_t DA_wo;
extern uint8_t DA_TreeWO, DA_WorldWO, DA_EdgesWO, DA_EdgesWOnos, DA_CloneWO, DA_CloneEdgesWO;
extern int32_t DA_CloneSecondary;  // -1 the scene in use, n >= 1 secondary scene n
extern CVector DA_coo, DA_rot, DA_scl;
extern int32_t DA_ns;              // script effect slot, -1 none
extern Fonction *DA_shader;

// The script function named name in the running program; null when the name
// is unknown or names a built-in.
Fonction *ScriptFunctionNamed(const char *name);

// The selected effect of the scene in use: null when DA_ns is no slot or the
// slot is empty.
CVertexBuffer *SelectedEffect();

// Sets "PALETTE" element i of the selected effect to palette[i] x DA_mat for
// the first n entries (nothing without a selected effect).
void SendPalette(const CMatrix *palette, int n);
