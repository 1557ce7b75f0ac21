// The placement generators of the edit command language: copies of a bank
// object laid out on a grid (GRID), scattered over a shuffled lattice
// (POPULATED), grown as a tree of ever smaller copies (FRACTALIZED) or
// strung along the shaping path (SHAPED), and the relief of a bank object
// over the current object (ApplyProceduralMesh). Every copy becomes a new
// world object of the global Scene, placed about the base point of the
// ProcessGenerateParameters family.
//
// Every random number comes from the pre-made table (staticrandom), in a
// fixed order of draws, so a placement depends only on the table cursor at
// the start and on the parameters. Main thread only.
#pragma once

#include "core/maths.h"

struct CObject3D;

enum {
    FRACTAL_MAX_CHILDREN = 128,  // child pointers of a fractal node
    PGEDIT_SETTINGS = 10,
    PGEDIT_PLACEMENT = 6,        // PGEdit entry read as the placement mode
    POPULATED_MAX_NUMBERS = 1290,  // largest lattice side whose N^3 points an int counts
};

// The bank slot that GRID, POPULATED, FRACTALIZED and SHAPED copy (0 at
// start). A number outside 0 .. 3, or an empty slot, places nothing.
extern int BANK_OBJ_NUMBER;

// Generator parameters, kept between commands.
extern int POPULATED_scale;    // 66: lattice spacing, radius x (scale + 100) / 100
extern int POPULATED_numbers;  // 8: lattice points along each axis
extern int POPULATED_density;  // 10: percentage of the points that get a copy
extern int POPULATED_seed;     // 0: table values dropped before POPULATED
extern int FRACTAL_DEPTH;      // 3: levels of the tree
extern int FRACTAL_NUMBERS;    // 10: children of every node
extern int FRACTAL_PERCENT;    // 66: child size in percent of its parent's
extern int FRACTAL_SEED;       // 0: table values dropped before FRACTALIZED

// Ten ints nothing writes; entry PGEDIT_PLACEMENT is the placement mode of
// the base point (0: the current object's position).
extern int PGEdit[PGEDIT_SETTINGS];

// One node of a fractal tree; a node owns its children.
struct node {
    float size;
    CVector position;
    CVector rotation;  // degrees
    node *child[FRACTAL_MAX_CHILDREN];
};

// The base point: the current object's position (placement mode 0) once
// its world positions and bounding box are computed, else (0, 0, 0). The
// plain family checks the current index, the edit target and the slot; the
// S family only that the current index names an object.
CVector ProcessGenerateParameters();
CVector ProcessGenerateParametersWorld();
CVector ProcessGenerateParametersAdded();
CVector ProcessGenerateParametersS();
CVector ProcessGenerateParametersSWorld();
CVector ProcessGenerateParametersSAdded();

// (2 nx + 1)(2 ny + 1)(2 nz + 1) copies of the bank object, the steps its
// extent x (gap + 100) %.
void GRID(int nx, int ny, int nz, int gap);
// POPULATED_numbers^3 lattice points, shuffled; POPULATED_density % of them
// get a copy of random size and turn. The density is held to 0 .. 100. The
// shuffle draws T x T x (T - 1) / 2 values, T the point count, whatever it
// costs. A lattice of more than POPULATED_MAX_NUMBERS points a side (whose
// point numbers an int does not hold), or one whose points do not fit in
// memory, places nothing; when nothing is placed the cursor moves past the
// draws of the lattice as given.
void POPULATED();
// A tree of FRACTAL_DEPTH levels of FRACTAL_NUMBERS children (held to
// 0 .. 128); variant non-zero puts the children twice as far out.
void FRACTALIZED(int variant);
// Copies spaced along the shaping path (gap in percent of the bank radius),
// turned by the axis mode 1, 2 or 3 across the path.
void SHAPED(int axis, int gap);
// Replaces the current object by ProceduralMesh of it and bank slot `slot`.
void ApplyProceduralMesh(int slot);

// Fractal trees: null when depth is not below FRACTAL_DEPTH.
node *genere_fractal(int depth, CVector position, float size);
node *genere_fractal2(int depth, CVector position, float size);
// One world object per node, pre-order, until the world table is full.
void ObjectsFractal(node *tree, CObject3D *bank);
void free_fractal(node *tree);

// Segment of the shaping path (open, P0 .. P(n-1)) in which `distance`
// falls, with the length up to its start in *start; -1 when none.
int posShape(float *distance, float *start);
