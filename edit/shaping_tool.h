// The shaping tool: the ready-made circle, the keyboard-step edits of the
// path's points, its drawing, the hover test under the mouse and the
// rectangle selection of its points, the backup the edit commands keep of
// it, and the warps of the current world object along it. The path itself
// (SHAPING) and its length queries live in mesh/shaping_path.h. Main thread
// only.
#pragma once

#include "mesh/shaping_path.h"

struct WOX;

enum {
    SHAPING_MARKS = 4096,   // points that can carry a selection mark
    SHAPING_BACKUP = 8192,  // points the backup keeps
};

// Selection mark of path point i (1 marked, 0 not); points past the table
// are never marked.
extern int tags_shaping[SHAPING_MARKS];
// The point under the mouse found by the last successful IfShaping.
extern CVector PointerShaping;
// 1 or more: the path's segments are drawn cyan instead of blue (-1 at
// start).
extern int SELECTSHAPE;
// The backup of BACKUPSHAPE: nbak points of baklist.
extern CVector baklist[SHAPING_BACKUP];
extern int nbak;

// Appends the 37 points of a circle of radius 8 in the XZ plane (from +X
// towards +Z, point 36 repeating point 0) and clears every mark.
void InitShaping();
// One step edit of the path (codes 0 to 17): 0 to 5 move by -step or +step
// along x, y, z (step 0.05, 0.5 with the space bar held); 6 to 11 turn by
// +angle or -angle about x, y, z (1 degree, 10 with the space bar); 12 to
// 17 scale by 1.05 or 0.95 along x, y, z. Turns and scalings are about the
// mean of all points. With TOGGLE_SELECTSHAPE set only marked points
// change (a point past the mark table counts as unmarked), else all. Other
// codes change nothing.
void DoACTShaping(int code);
// Point n = ((p - centre) times the 3x3 part of m) + m's translation +
// centre.
void muly(int n, CVector centre, CMatrix m);
// Draws the path's segments and point markers through the renderer (when
// its video is up).
void DrawShapingShape(bool unused = false);
// True when a path point projects within 10 pixels of the mouse on both
// axes; the last such point in path order goes into PointerShaping.
bool IfShaping();
// Draws the selection rectangle (when the renderer's video is up) and sets
// the mark of every point within the table: 1 when it projects strictly
// inside the rectangle, else 0.
void SelectVerticesShaping(int x1, int y1, int x2, int y2);

// The three edit commands' backup: BACKUPSHAPE keeps the first 8,192
// points, RESTORESHAPE puts them back in place of the path.
void BackupShaping();
void RestoreShaping();
// Empties the path.
void ResetShaping();

// The current world object of the scene bent along the path, its X, Y or Z
// axis laid along it (WarpAlongShaping). Nothing without an existing
// current world object or with an empty path.
void TransformWarpObjectX(WOX *scene);
void TransformWarpObjectY(WOX *scene);
void TransformWarpObjectZ(WOX *scene);
