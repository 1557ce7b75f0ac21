// Process-wide values of the script module that its built-ins use, set by
// constant initialisation before any code runs.
#pragma once

#include <cstdint>

#include "core/maths.h"

// Projection matrices that the scene-script runner keeps up to date, and the
// reflection matrix; identity at start.
extern CMatrix WORLD_VIEW_PROJ_VIEWPORT, WORLD_VIEW_PROJ, WORLD_VIEW, VIEW_PROJ_VIEWPORT,
    VIEW_PROJ, saREFLECTION;
// Centre of the environment transforms, (0, 0, 0) at start.
extern CVector CentreENV;
// Coefficients of the fast parabola sine of the fire built-ins: 4/pi and
// one unit in the last place above -4/pi^2.
extern float qFASTTRIGO_B, qFASTTRIGO_C;

// The secondary-scene value slots: 1,024 matrices (identity at start) and
// 1,024 ints (0 at start).
enum { SCENE_STACK_SLOTS = 1024 };
extern CMatrix SceneStackMatrices[SCENE_STACK_SLOTS];
extern int32_t SceneStackInts[SCENE_STACK_SLOTS];

// The matrix of the script drawing of added, tree, world and clone objects;
// identity at start.
extern CMatrix DA_mat;
