// Shattering of scene objects: fnSimiliVoronoi breaks a world object into
// closed fragments on the shattering pool (edit/shatter.h) and puts them at
// the end of the world table; AddedSimiliVoronoi cuts an added object in
// two by a plane, for destruction effects driven by scripts.
#pragma once

#include "core/maths.h"

// Shatters world object n of Scene (or SimiliVoronoiPatchBroke when that is
// not negative) over rounds 0 .. SimiliVoronoiIterations: the object leaves
// the table (its last object moves into its slot, with its selection flag)
// and its fragments are appended, each with its name and kind and the
// selection flag 2. In patch mode the fragments sit at face centres of
// world object SimiliVoronoiPatch, which must exist, have faces and differ
// from the object. Refused, with nothing changed, for a missing object, a
// bad patch object or fragments that would not fit in the table. Both
// patch numbers are -1 afterwards.
void fnSimiliVoronoi(int n);
void SimiliVoronoi(int n);
// Cuts a copy of added object n of Scene by the plane through p with
// normal N (the sign orients it) and appends both pieces to the added
// table, each with its name, kind 0 and flags word 2. Returns the number
// of pieces appended (0 for a missing object or a plane that misses it:
// then the copy comes back whole as one piece).
int AddedSimiliVoronoi(int n, CVector p, CVector N, float sign);
