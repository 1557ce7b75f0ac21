// The sculpting brush of the scene scripts: a brush of a given size and force
// pushes the vertices near a point of an added object outward along their
// normals with a linear fall-off, and splits the faces that the pushing
// stretches to more than 1.5 times their reference perimeter.
#pragma once

#include "core/maths.h"

#include <cstdint>

// Brush radius as a fraction of the object's radius (0.4 at start).
extern float ScaleBrushMania;
// Displacement along the normal at the brush centre (0.02 at start).
extern float ForceBrushMania;
// The added object being sculpted, -1 none.
extern int32_t BRUSH_OBJECT_IN_PROCESS;
// The object's radius as last measured by the brush, -1 none.
extern float RadiusBrushMania_sc;
// Reference perimeter of every face (malloc'd, LengthBrushMania_count
// entries), built at the first application after a reset; null when none.
extern float *LengthBrushMania_sc;
extern int32_t LengthBrushMania_count;
// Face and point of the last brush point picked or given by a script.
extern int32_t FACEBrushApply2D;
extern CVector PointerBrushApply2D;
// Non-zero: every application draws a cross at the brush point.
extern int32_t SHOW_POINTER_BRUSH;

// One brush application on added object obj of the scene in use at point p,
// in the frame of face `face`. Nothing for an object or face number outside
// its table.
void ApplyBrushMania(int obj, int face, CVector p);
