// The editor's mouse pickers on the main scene Scene and the renderer
// Render: a ray from Camera through the pixel under the mouse (xMouse,
// yMouse on a RENDERX x RENDERY view), tested face by face against the
// world and added objects (picking.cpp), against the faces of the focused
// object (face_picking.cpp) and against the picking boxes of the plants
// (vegetal_picking.cpp). Results go to the frame drawing's FACE, Pointer and
// list_seg (frame/frame_draw.h) and to the toggles below. Main thread only.
#pragma once

#include "core/maths.h"

#include <cstdint>

struct CFace;
struct CObject3D;
struct CVegetal;

// --- Outputs and editor switches of the pickers ----------------------------

// Point of the last successful IntersectFace2.
extern CVector Intersection;
// Texture of the nearest face hit by GetObjectMouseCloser, -1 none.
extern int32_t TEXTURE_FACE_POINTER;
// Cleared by GetObjectMouseCloser when its nearest hit is an added object.
extern int32_t TOGGLE_TEMPNOADDED;
// Height filter of the pickers: > 0 hides what lies above TAG_DONTDRAW_Y
// (world object TAG_DONTDRAW - 1 excepted), < 0 what lies below it (world
// object -TAG_DONTDRAW - 1 excepted); 0 off.
extern int32_t TAG_DONTDRAW;
extern float TAG_DONTDRAW_Y;
// Plant and added-object posing tools: while either is on, the added
// objects are not picked.
extern int32_t TOGGLE_POZGREEN;
extern int32_t TOGGLE_POZADDED;
// Height of the last picked point above the upward face RecursPositionLight
// reached.
extern float distance_light_sol;

// --- Segment tests and the skinning pass (picking.cpp) ---------------------

// Segment a-b against the face on its rest data (Stok corners, Norm): a hit
// needs the ends strictly on both sides of the plane and t > 0; a point on
// an edge is inside. A hit stores the point in Intersection.
bool IntersectFace2(CVector a, CVector b, CFace *face);
// Places the object's rest positions by its rotation then position (the
// world normals are not recomputed) and tests a-b against its faces whose
// Tag differs from tag, in order, with Scene.IntersectFace; true at the
// first hit.
bool IntersectObjet(CVector a, CVector b, CObject3D *object, int tag);
// World positions and normals of the skinned world objects of Scene from
// their skeletons' palettes (one bone per vertex, the first vertex's bone
// for a face).
void Precalcs();

// The pick direction: PickVecteur(xMouse, yMouse, RENDERX, RENDERY) minus
// Camera (not normalised).
CVector PickDirection();

// The three object pickers: the index of the nearest object hit (world
// table first, then added table), -1 none. Quick: no visibility filters and
// nothing tells the table; GetObjectMouseCloser: the editor's full rules,
// reporting the table in TOGGLE_ADDED and the face texture in
// TEXTURE_FACE_POINTER; Temp: the full filters with the stored radii, no
// skinning pass, the table in STATE_TOGGLE_ADDED.
int QuickGetObjectMouseCloser();
int GetObjectMouseCloser();
int TempGetObjectMouseCloser();

// --- Faces of the focused object (face_picking.cpp) -----------------------

// FocusIndex when a face of the focused object is under the mouse (FACE and
// Pointer then hold the nearest), else -1. Light: world object, list_seg
// kept; AddedLight: added object, list_seg kept; FaceObject: the table
// TOGGLE_ADDED names, list_seg untouched; Tag: as FaceObject, list_seg kept.
// A focus outside its table gives -1.
int GetObjectMouseCloserLight();
int GetObjectAddedMouseCloserLight();
int GetFaceObjectMouse();
int GetObjectMouseCloserTag();
// Walks from the face over untagged neighbours (depth first, across edges
// 01, 12, 20) to the first face looking up (world normal y < -0.2): 1 and
// distance_light_sol set to the distance of Pointer from its plane; 0 when
// none is reached. Visited faces get Tag 1.
int RecursPositionLight(CObject3D *object, int face);
void AddLight();
void AddLightAdded();
// The largest rest y of the object's vertices, at least -10,000.
float MaxYObj(CObject3D *object);

// --- Plants and outline boxes (vegetal_picking.cpp) -----------------------

// Corner brackets of the plant's box (rest positions x 1.05 about its
// position, the position included) or of the object's world box (rest
// positions turned, x 1.05, moved to Coo; stored into Box).
void CubeEng(CVegetal *plant);
void CubeEng(CObject3D *object);
// The translucent drag rectangle from (x1, y1) to (x2, y2) with its white
// outline.
void DrawSelectedObjectQuad(int x1, int y1, int x2, int y2);
// The same without the depth test switched on again at the end.
void DragRectangleOverlay(int x1, int y1, int x2, int y2);
// A new box mesh centred on the plant's bounds with half their extent, for
// picking; the caller owns it (Free, then delete).
CObject3D *CubeVegetal(CVegetal *plant);
// Index of the plant whose picking box is under the mouse, -1 none.
int GetVegetalMouseCloser();
// The plant's bracket box: its position widened by every rest position of
// its levels x 1.05 about the position.
void PlantBracketBox(CVegetal *plant, CVector *lo, CVector *hi);
// The 24 ticks of a box's corner brackets (ends[i][0] the corner), in the
// drawing order; returns 24. Each tick points into the box along one axis,
// its length that axis's share of the normalised diagonal.
int BracketTicks(CVector lo, CVector hi, CVector ends[24][2]);
