// Formula surfaces: a formula in x, y and z, compiled as a small script
// program over the formula table TranslateZ, is evaluated at the corners of
// a grid of cubes around the origin (-16 to 16 on each axis) and
// polygonized where it equals a level, by the marching tetrahedra of
// iso_surface.h with a bisection edge search.
//
// The built-in "createSurfaceAdded" puts the result into the scene in use
// as an added object. Main thread only.
#pragma once

#include "core/maths.h"
#include "mesh/object3d.h"
#include "procedural/iso_surface.h"
#include "render/vertex_buffer.h"
#include "script/script_types.h"

// Store capacities of a formula surface.
const int SURFACES_MAX_VERTICES = 1048576;
const int SURFACES_MAX_FACES = 1048576;

// The class table of formula programs: its end mark alone.
extern TranslationClass ClassZ[];

struct CSurfaces {
    Program program;
    float tolerance = 0.0f;  // bisection tolerance, 0.01 x the precision
    float level = 0.0f;
    // Indices of the program's globals "x", "y", "z" and "f".
    int ix = -1, iy = -1, iz = -1, iff = -1;
    int VBOutput = 1;       // the optional vertex-buffer output (never filled)
    int NormalsToVB = 1;
    CVertexBuffer VB;
    CObject3D Object;
    CVector Centroid = {0, 0, 0};
    float Step = 1.0f;
    int Built = 0;
    int Window = 0;
    int Compiled = 0;
    // 1 when a store reached its capacity and the march stopped.
    int Overflow = 0;
    CIsoSurfaceState S;

    CSurfaces();
    ~CSurfaces();
    CSurfaces(const CSurfaces &) = delete;
    CSurfaces &operator=(const CSurfaces &) = delete;

    // Compiles "f=<formula>;" with the declarations before it: 1 when the
    // program compiles without any diagnostic, else 0 (program released,
    // diagnostics cleared).
    int Init(const char *formula, const char *declarations);
    void SetEquipotentielle(float level, float precision);
    // The formula at p (0 when nothing is compiled).
    float Potentiel(const CVector *p);
    int EquiPotentielle(CVector *p1, CVector *p2, float value1, float value2);
    int UploadVertices(CVector *p) { return S.UploadVertices(*p); }
    int ExistFace(int, int, int) { return 0; }
    // Refreshes the scene bounds, then builds Object; the number of cubes.
    int Calculate();
    void Free();

    // The builder's side of the march: no grid, every corner of every cube
    // is the formula at its position (a formula may have side effects, so
    // the count and the order of the evaluations are part of its result).
    CVector CornerPosition(int i, int j, int k) const {
        return MakeVector((float)i * Step, (float)j * Step, (float)k * Step);
    }
    float CornerValue(int i, int j, int k) {
        const CVector p = CornerPosition(i, j, k);
        return Potentiel(&p);
    }
    void BeginRow(int, int) {}
    void BeginCube(int, int, int) {}

  private:
    void Output();
};

// The scene bounds of the surface builders: the world positions of every
// world and added object of the main scene, recalculated first, give the
// box [SceneBoundsMin, SceneBoundsMax] (100000 and -100000 when there is
// no vertex).
extern CVector SceneBoundsMin, SceneBoundsMax;
void InitSalesCommunautes();

// The formula-surface built-in's steps, for callers other than scripts:
// the surface of `formula` placed into added slot `add` of the scene in
// use, the count raised past it. false (the slot untouched) when the
// formula does not compile or add is negative or past the table.
bool CreateSurfaceAdded(int add, int coef1, int coef2, int nt, int ntenv, const char *formula,
                        const char *declarations);
