// Small drawing helpers of the editor overlays: screen lines in several
// styles (glow, depth-biased, thick, dashed), crosses marking a point and
// lit 3D arrows, all through the renderer Render. They keep no state.
#pragma once

#include "core/maths.h"

struct CObject3D;

// A point through the renderer's world, view, projection and viewport
// matrices, dividing by w after each: screen x, y in pixels and depth z.
CVector FrameProject(CVector p);

// Five screen lines: two blue, two cyan, one white in the middle.
void DrawLine(float x1, float y1, float x2, float y2);
// A depth line from a to b whose depths are taken with both ends moved
// bias toward the viewer.
void DrawLine2(CVector a, CVector b, float r, float g, float bl, float bias);
// A line drawn five times: four shifted by a pixel in half colour just
// behind, then the line itself.
void DrawStrongLine(CVector a, CVector b, float r, float g, float bl);
// A dashed screen line whose dashes move with KT.
void PLine(float x1, float y1, float x2, float y2, float r, float g, float b);
// Crosses of half size 0.02, 0.1 and 0.2 about p.
void DrawPoint(CVector p, float r, float g, float b);
void DrawPoint2(CVector p, float r, float g, float b);
void DrawPoint3(CVector p, float r, float g, float b);
// The lit arrow vbArrow from `from` toward `to`, 0.75 x size long
// (DrawArrow, with specular) or 1.5 x size long (DrawArrow2, without).
void DrawArrow(CVector from, CVector to, float size, int texture);
void DrawArrow2(CVector from, CVector to, float size, int texture);
// Updates the object's world positions and sets counter-clockwise culling;
// its marked faces go to the renderer's flat triangle, which draws nothing.
void DrawBlank(CObject3D *object);
// a's world box strictly inside b's widened by 0.1; false for a == b.
bool Inclusion(CObject3D *a, CObject3D *b);
