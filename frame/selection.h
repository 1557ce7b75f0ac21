// The editor's drag-selection tools on Scene (selection.cpp): the dragged
// rectangle, or the ellipse inscribed in it, selects vertices or faces of
// the current object (FocusIndex of the table TOGGLE_ADDED names) or whole
// objects; the drawing variants show the rectangle or the ellipse and tag
// the vertices inside while the mouse drags. And the editor's tool entries
// (tool_entries.cpp), of which only the mapping-panel test does anything.
// Corners x1, y1, x2, y2 are screen pixels in any order; tests are strict
// (a point on the border is outside). Main thread only.
#pragma once

#include "core/maths.h"

#include <cstdint>

struct CObject3D;

// 1: only what faces the camera is selected (0 at start).
extern int32_t FILTER_CULLING;
// Top-left corner (px, py) of the square mapping panel, in pixels; its side
// is 0.5688889 (256 / 450) x the renderer's height.
extern float mappereditmania[2];

// A world point to the screen through the renderer's view, projection and
// viewport (no world matrix): pixel x, y.
CVector SelectionProject(CVector p);
// The current object, null when the focus is outside its table.
CObject3D *SelectionCurrentObject();
// Inside tests on a sorted rectangle: strict rectangle, and the inscribed
// ellipse (empty when the rectangle has no height or width).
bool InsideRectangle(float sx, float sy, int x1, int y1, int x2, int y2);
bool InsideEllipse(float sx, float sy, int x1, int y1, int x2, int y2);
// The 48-edge outline of the ellipse as row spans of a surface of h rows:
// left[y] and right[y] (start: width and 0) for each row the outline
// crosses within 0 <= y < h and y < RENDERY, x held in 0 .. RENDERX.
void EllipseSpans(int x1, int y1, int x2, int y2, int width, int h, int *left, int *right);

void SelectVertices(int x1, int y1, int x2, int y2);
void SelectVerticesCircle(int x1, int y1, int x2, int y2);
void SelectVerticesSelectingFaces(int x1, int y1, int x2, int y2);
void SelectVerticesSelectingFacesCircle(int x1, int y1, int x2, int y2);
// Tags the vertices of the current and the previous object met nearer the
// rectangle centre than every one before (squared distance below 100000);
// 1 when it tagged one.
int SelectVertices2(int x1, int y1, int x2, int y2);
// Inverts the selection flag of every object of the edited table with a
// vertex or a face sample inside the rectangle.
void SelectObjects(int x1, int y1, int x2, int y2);
void DrawSelectedVerticesQuad(int x1, int y1, int x2, int y2);
void DrawSelectedVerticesCircle(int x1, int y1, int x2, int y2);
void DrawSelectedVerticesQuadMappermania(int x1, int y1, int x2, int y2);
// The lasso tools are empty entries.
void SelectVerticesSelectingFacesLasso(int x1, int y1, int x2, int y2);
void DrawSelectedVerticesLasso(int x1, int y1, int x2, int y2);
int ScanLasso(int n, int *points);

// --- Tool entries (tool_entries.cpp) -------------------------------------

void PoseGreenVegetals();
void SelectPaths();
void BlendingandTaping();
void RotateFree();
void CreateFace();
void SelectShape();
void ToggleSelection();
void Spraymania();
// True while the mapping panel is on (MAPPEREDIT_MANIA) and the mouse is
// over it, widened by 32 pixels on every side (borders excluded).
bool MapperManiaEdition();
void Mappermania();
void SelectVertex();
void SelectFaces();
void Animation();
void Edition();
void Trees();
void SelectFaces2();
void PoseLights();
int SelectLights();
void PoseAdded();
void DoubleSelection();
void Brushmania();
void CleanBrushMania();
