// Path editing: the key frames of the camera, of its target and of the
// scene's current object form paths in space. A screen rectangle selects
// path points (keys 0 to 999) and the step moves of the edit panel shift or
// turn the selected keys of the main scene's record `Anim`. Main thread
// only.
#pragma once

#include "core/maths.h"

#include <cstdint>

enum { ANIM_PATH_MARKS = 1000 };  // keys 0 .. 999 can be selected

// Selection marks by key number (1 selected, 0 not): camera points, target
// points, points of the current world object and of the current added
// object. The frame drawing shows them.
extern int32_t tag_anim_camera[ANIM_PATH_MARKS];
extern int32_t tag_anim_target[ANIM_PATH_MARKS];
extern int32_t tag_anim_world[ANIM_PATH_MARKS];
extern int32_t tag_anim_added[ANIM_PATH_MARKS];

// Window position of a world point: through the view, projection and
// viewport matrices in turn, each product divided by its w.
CVector PathProject(const CVector &p, const CMatrix &view, const CMatrix &projection, const CMatrix &viewport);

// (x1, y1) and (x2, y2) are opposite corners of a rectangle in viewport
// pixels, in either order. Clears the four mark tables, draws the rectangle
// (when the renderer's video is up) and marks every key whose point
// projects strictly inside it through the renderer's matrices: camera
// point = camera key + offset key, target point = target key, object point
// = position key + (0, -0.25, 0) turned by the rotation key, of the current
// world or added object (TOGGLE_ADDED). Nothing at all while the record
// holds no keys; object marks stay clear without a current object.
void SelectVerticesPaths(int x1, int y1, int x2, int y2);

// One move (0 to 11) of the marked keys, steps 0.05 (0.5 with the space bar
// held): 0 to 5 move the camera, target and object position keys by -s or
// +s along x, y, z; 6 to 11 turn the object's rotation keys by -r or +r
// about x, y, z, where r is 0.017453292 (0.17453292 with the space bar)
// added to angles held in degrees. Other operations move nothing. The left
// mouse-button state is cleared in every case. The second argument is not
// read.
void DoACTPaths(int operation, int unused = 0);
