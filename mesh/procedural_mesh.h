// Procedural relief: a base mesh cut on a regular grid laid over its
// texture coordinates, every new grid point pushed out along the normal of
// its base face by a height read from a bank object (tiled once per
// texture-coordinate unit and read as a height field over its x-z extent,
// measured down from its top). The base's own vertices and the points of
// its open border stay on the base.
//
// Main thread only: the parameters below are process-wide.
#pragma once

struct CObject3D;

enum {
    PMESH_MAX_FACES = 2000,       // bases with more faces are refused
    PMESH_MAX_LINES = 1000,       // a side or row crossing more grid lines is refused
};

// Parameters, set by the edit commands before a call.
extern int pmesh_var_grid;         // 150: grid factor x 100
extern int pmesh_var_scale;        // 2000: relief height, (scale - 500) x 0.02
extern int pmesh_var_decal;        // 2000: constant lift x 500
extern int pmesh_var_keepmapping;  // 0: the base is given a planar mapping first
// (pmesh_var_scale - 500) x 0.02, computed by every call.
extern float procedural_mesh_scaling_z;

// A new mesh (the caller owns it) of the base covered with the bank's
// relief, carrying the base's position, rotation, volume kind and flags
// word; null when refused: a base of more than PMESH_MAX_FACES faces, a
// side or row crossing more than PMESH_MAX_LINES grid lines, a grid factor
// <= 0, a bank without x or z extent, an empty base or bank. Neither input
// is changed: the work is done on copies.
CObject3D *ProceduralMesh(CObject3D *base, CObject3D *bank);

// Grid index of a line walk: trunc(x - 0.5) for x >= 0, trunc(x + 0.5)
// below (2.7 gives 2, 2.3 gives 1, 0.3 gives 0, -1.2 gives 0).
int blob(float x);
