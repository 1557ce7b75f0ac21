// Small drawing helpers of the editor overlays: screen lines in several
// styles (glow, depth-biased, thick, dashed), crosses marking a point and
// lit 3D arrows, all through the renderer Render. They keep no state.
#pragma once

#include "core/maths.h"

#include <vector>

struct CObject3D;

// A point through the renderer's world (FrameProject only), view,
// projection and viewport matrices, dividing by w after each: screen x, y
// in pixels and depth z in the form of the depth quads and depth lines (1
// at the near plane, -1 at the far one). The projection is taken as the
// renderer's effects apply it to view space (x right, y down, z ahead), so
// the markers line up with the meshes.
CVector FrameProject(CVector p);
CVector FrameProjectNoWorld(CVector p);
// A view-space point to the screen as above.
CVector FrameProjectView(CVector v);
// A point through the view matrix only (z: the distance ahead of the eye).
CVector FrameViewSpace(CVector p);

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
// The dashes PLine draws, as (x1, y1, x2, y2): one of every two steps of
// 1/640 of the window width, shifted by KT steps; none when both ends lie
// on the same outer side of the RENDERX x RENDERY screen (or are not
// numbers) or the line is shorter than one step.
std::vector<CVector4> PLineDashes(float x1, float y1, float x2, float y2);
// Crosses of half size 0.02, 0.1 and 0.2 about p.
void DrawPoint(CVector p, float r, float g, float b);
void DrawPoint2(CVector p, float r, float g, float b);
void DrawPoint3(CVector p, float r, float g, float b);
// The lit arrow vbArrow from `from` toward `to`, 0.75 x size long
// (DrawArrow, with specular) or 1.5 x size long (DrawArrow2, without).
void DrawArrow(CVector from, CVector to, float size, int texture);
void DrawArrow2(CVector from, CVector to, float size, int texture);
// The two white directional lights of the lit overlays (renderer slots
// 666 and 667, from (1, 1, 1) and (-1, 1, -1)), fixed lighting on.
void OverlayLights();
// Updates the object's world positions and sets counter-clockwise culling;
// its marked faces go to the renderer's flat triangle, which draws nothing.
void DrawBlank(CObject3D *object);
// a's world box strictly inside b's widened by 0.1; false for a == b.
bool Inclusion(CObject3D *a, CObject3D *b);
