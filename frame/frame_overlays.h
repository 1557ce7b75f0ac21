// Markers that the frame drawing adds after the scene: the gizmo of the
// current object, the light halos with their range circles, the metaball
// preview and the display of object links; and the frame's visibility
// marks of the world and added objects.
#pragma once

struct WOX;

// Three lit axis arrows and the outline box of the focused object or plant.
void DrawFrameGizmo(WOX &scene);
// A glow quad over each renderer light in front of the eye and, in the
// editor view of an unlit scene, two circles showing its range.
void DrawLightHalos(WOX &scene);
// Segments of the range circle of radius R pixels on a screen width:
// 16 + 64 sqrt(R / width), at most 100.
int LightRangeSegments(float R, float screenWidth);
// Rebuilds the metaball preview when CALC_METABALLS asks for it (and there
// is a metaball object), then draws the result mesh as blue wire.
void DrawFrameMetaballs(WOX &scene);
// Attach points and capsules of the scene's object links.
void DrawLinkDisplay(WOX &scene);
// The Visible marks after a lit frame: with ANIM the world objects without
// keys, skeleton or morph keys that are switched on, and each added object
// as its containing world object; without ANIM every object.
void FrameVisibility(WOX &scene);
