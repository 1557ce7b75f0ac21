// Script-function surfaces: an implicit surface whose potential is a
// function of the scene script. The function reads the point from the
// script floats "X", "Y" and "Z" (VAR_X, VAR_Y, VAR_Z) and writes the
// potential into "FXYZ" (also "NURB", VAR_F). The surface where the
// potential equals the level is extracted by the marching tetrahedra of
// iso_surface.h over the cells of a box, each crossed edge placed by
// bisection, into the embedded mesh.
//
// Every lattice corner of a cell is evaluated by one script run (eight runs
// per cell) and every bisection step by one more. Vertices are shared with
// the vertices made during the last slab of cells (the dedup window).
//
// One global instance, CSS, driven by the surface built-ins
// (surface_builtins.cpp). Main thread only; not re-entrant (a potential
// function that asks for another surface while one is built is refused by
// the built-ins).
#pragma once

#include "core/maths.h"
#include "mesh/object3d.h"
#include "procedural/iso_surface.h"

struct Fonction;

// The vertex and triangle lists hold 100,000 entries each; past either the
// march stops, keeping what it made (S.Overflow is set).
const int CSS_MAX_VERTICES = 100000;
const int CSS_MAX_TRIANGLES = 100000;

struct CSurfacesScript {
    CVector min = {-4, -4, -4};
    CVector max = {4, 4, 4};
    float precision = 0.0f;  // bisection tolerance on the potential
    float level = 0.0f;
    CObject3D mesh;          // the result, "Surfaces"
    CVector centre = {0, 0, 0};
    // Cell index range of the last calculation: imin, jmin, kmin, imax,
    // jmax, kmax.
    int bounds[6] = {0, 0, 0, 0, 0, 0};
    float step = 1.0f;
    int calculated = 0;
    Fonction *function = nullptr;
    int functionIndex = -1;
    uint8_t firstCall = 0;
    int dedupWindow = 0;
    // 1 while Calculate runs (the potential function is being called).
    int running = 0;
    // The point of each edge of the current cell, stored for both orders;
    // S.EdgeCache marks the edges known for the cell.
    CVector edgePoints[8][8];
    // The cube's 12 edges as corner pairs (kept for the builders that walk
    // edges; the tetrahedra do not use it).
    int edges[12][2];
    // Corner tables, parity and winding, the edge cache (the points known
    // for the current cell) and the vertex and triangle stores, which grow
    // as the surface needs up to their capacity.
    CIsoSurfaceState S;

    CSurfacesScript();
    ~CSurfacesScript();
    CSurfacesScript(const CSurfacesScript &) = delete;
    CSurfacesScript &operator=(const CSurfacesScript &) = delete;

    // level = l, precision = 0.01 p.
    void SetEquipotentielle(float l, float p);
    // Runs the function at P: VAR_X, VAR_Y, VAR_Z = P, then VAR_F (0
    // without a function).
    float Potentiel(const CVector *P);
    // The point where the potential crosses the level between P and Q, by
    // bisection (up to 17 evaluations); a negative given value is evaluated
    // again.
    CVector EquiPotentielle(const CVector *P, const CVector *Q, float fP, float fQ);
    // Corner offsets, edge table, winding 1, empty stores, the scene bounds
    // refreshed (InitSalesCommunautes). Returns 1.
    int Init();
    // The point of edge (a, b) of the current cell, through the cell's edge
    // table, as a vertex index (UploadVertices).
    int CalculateIntersectionSegment(int a, int b);
    // Index of P among the last dedupWindow vertices (the first within a
    // squared distance of SMALLF), else P appended.
    int UploadVertices(const CVector *P);
    void UploadTriangle(int corner, int i1, int i2, int i3) { S.UploadTriangle(corner, i1, i2, i3); }
    void UploadQuad(int corner, int i1, int i2, int i3, int i4) { S.UploadQuad(corner, i1, i2, i3, i4); }
    // The surface piece of one tetrahedron seen from corner a.
    void CalcTetrahedron(int a, int b, int c, int d);
    // Exchanges the working offsets of corners a and b.
    void chg(int a, int b) { S.chg(a, b); }
    // The whole extraction into mesh; the number of cells of the box.
    int Calculate();
    // calculated = 0, the mesh's geometry and the stores released.
    void Free();

    // The march's side (iso_surface.h).
    CVector CornerPosition(int i, int j, int k) const {
        return MakeVector((float)i * step, (float)j * step, (float)k * step);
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

// The march's edge vertex for the script surfaces: the cell keeps each
// edge's point, and every use of it is looked up again among the last
// dedupWindow vertices (so a point met after its vertex left the window is
// appended anew). Found by argument lookup in place of the shared form.
int IsoEdgeVertex(CSurfacesScript &b, CIsoSurfaceState &s, int x, int y);

// A script surface closes a two-crossing quad by the near edges.
template <> struct IsoQuadByNearEdges<CSurfacesScript> {
    static const bool value = true;
};

extern CSurfacesScript CSS;
