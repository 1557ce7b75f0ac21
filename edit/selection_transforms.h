// The selection transforms that the edit commands run on a scene: moving,
// growing, scaling and turning the current or the selected objects of the
// edit target, the axis step commands, face reversal, and two image tools
// of the commands: the plasma of CLOUDS and the rebuild of a scene texture
// with its glow copy.
//
// The operations on the current object do nothing when the scene's current
// object index is outside the edit-target table or names an empty entry;
// those on the selected objects do nothing when none is selected.
#pragma once

#include "core/maths.h"

struct WOX;

// Position += d (changed mark).
void script_MoveSelectedWO(WOX *scene, float dx, float dy, float dz);
// Scales the addressed objects (the selected ones while TOGGLE_SELECTION is
// set, else the current one) about their origins; normals stay. A factor of
// -1 on an axis mirrors.
void script_ScaleSelectedWOraw(WOX *scene, float sx, float sy, float sz);
// Grows the current object's reach from its origin by g per axis; an axis
// of reach SMALLF2 or less keeps factor 1.
void script_ScaleSelectedWO(WOX *scene, float gx, float gy, float gz);
// As script_ScaleSelectedWO, also scaling the position about the centre by
// the same factors; keep non-zero moves the position only. Metaball objects
// grow alike on all axes and keep their position; a world object's bone
// nodes follow; a world object with a skeleton is left alone.
void script_ScaleSelectedWOmulti(WOX *scene, float gx, float gy, float gz, CVector centre, int keep);
// The axis step commands: axis code (5, 4 +x / -x; 3, 2 +y / -y; 1, 0 and
// below +z / -z; above 5 no axis), big step (a full unit, else a tenth) and
// keep size. In vertex mode the marked vertices of the current object are
// widened across the axis; with a selection every selected object grows
// about their mean position (the full step only when big is exactly 1);
// otherwise the current object grows.
void SPOSNEGXYZ(WOX *scene, int code, int big, int keep);
// Turns the selected objects by Euler angles (degrees) about the centre of
// their common box, baking their rotations into the vertices.
void script_RotSelectedWOm(WOX *scene, float ax, float ay, float az);
// Adds whole-degree angles to the current object's rotation.
void script_RotSelectedWO(WOX *scene, int ax, int ay, int az);
// Reverses the selected faces of the current object (all faces when none
// is selected).
void InvSelectedWOaa(WOX *scene);

// Plasma subdivision of the square (x0, y0) - (x1, y1) of a w x h byte
// image (index x + w y): edge midpoints and centres take the mean of their
// parents plus a random offset from the pre-made table (scaled by the
// square's size), written only where the image holds 0. The square's size
// is taken from x. Pixels outside the image read as 0 and are not written;
// parts of the square wholly outside it are skipped.
void sc_genereclouds(unsigned char *image, int w, int h, int x0, int y0, int x1, int y1);

// Rebuilds scene texture slot n (0 to 223) from its stored PNG copy (else
// its JPEG 2000 copy) with opacity mode (percent; images without alpha get
// mode x 255 / 100 as alpha), stores mode, glow type and glow word
// p5 + 16 p6 + 256 p7 in the slot, recreates renderer texture n and the
// glow copy n + 512 (type 0 x^4, 1 x^3, 2 x^2, 3 red x p5, green x p6,
// blue x p7, other types x, per channel x in 0 to 1, clamped to 255).
// A slot without a stored copy, or a copy that does not decode, is left as
// it was. Without a renderer only the slot is rebuilt.
void GetTextureScene(WOX *scene, int n, int mode, int type, int p5, int p6, int p7);
