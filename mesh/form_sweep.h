// Meshes made from outlines of the profile-form editor: a section swept
// along a path laid flat in the horizontal plane (a surface of revolution
// for a circular path, a capped tube for an open one), the capped prism of
// height 2 of one outline and the prisms of every outline of Formes in one
// mesh. Caps are triangulated with Triangularisation0.
//
// Each builder returns a new mesh that the caller owns, finished for the
// scene: normals, cleared face fields, planar mapping over the bounds,
// position and rotation 0, volume kind 0, flags word 0, vertex buffer to be
// built. A missing or degenerate operand (path of fewer than 2 points,
// section or outline of fewer than 3) gives null, and so does a mesh of
// more than FORM_MESH_MAX_VERTICES vertices or FORM_MESH_MAX_FACES faces.
#pragma once

#include "mesh/form.h"

struct CObject3D;

enum {
    FORM_HEIGHTS = 64,
    FORM_MESH_MAX_VERTICES = 500000,
    FORM_MESH_MAX_FACES = 1000000,
};

// Height profile along the path and section scale profile (all 0 at
// start), with their scales, repetitions and the scale's base.
extern float HEIGHTS[FORM_HEIGHTS];
extern float HEIGHTS2[FORM_HEIGHTS];
extern float AMPLITUDE, PERIOD;
extern float AMPLITUDE2, PERIOD2, BASE2;

void SetAmplitude(float a);
void SetAmplitude2(float a);
void SetBase2(float b);
void SetPeriod(float p);
void SetPeriod2(float p);
// Both tables back to 0.
void FormsResetHeights();

// x wrapped into [0, 64]: a negative x moves up by 64 until it is at least
// 0, one above 64 down by 64 until it is at most 64 (computed exactly; a
// value that is not finite gives 0).
float f_mod(float x);
// The profiles at t (0 to 1 along the path), linearly interpolated; the
// entry after the last wraps to the first.
float getHeightValue(float t);
float getHeightValue2(float t);

// Section swept along path (tag 0: closed path, otherwise open with caps).
CObject3D *FormSweepObject(CForm *path, CForm *section);
// The outline extruded from y = -1 to y = 1 (its offset not applied).
CObject3D *FormExtrudeObject(CForm *section);
// Every outline of every group, each moved by its offset, extruded into
// one mesh; outlines of fewer than 3 points are skipped (null when none is
// left).
CObject3D *FormExtrudeAllObject(CList<CLForm> *groups);
