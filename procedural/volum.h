// CVolum: the iso-surface builder of byte voxel volumes. A volume is a cube
// of N x N x N bytes (voxel (x, y, z) at byte x + N y + N N z), read as the
// trilinearly interpolated potential; the marching tetrahedra of
// iso_surface.h turn the set where it equals Level into the mesh Object, in
// voxel units (0 to N - 2 on each axis).
//
// Calling order: SetVolum, SetEquipotentielle, set Step, Init, Calculate.
// The potential is sampled once per grid point into a grid that lives for
// one Calculate; only the edge search samples the volume again.
//
// One instance, VOLUM, serves the volume built-ins. Main thread only.
#pragma once

#include "core/maths.h"
#include "mesh/object3d.h"
#include "procedural/iso_surface.h"

#include <cstdint>
#include <vector>

// Store capacities of a voxel run, and the bound of cubes per axis (the row
// table of the vertex-sharing rule).
const int VOLUM_MAX_VERTICES = 262144;
const int VOLUM_MAX_FACES = 262144;
const int VOLUM_MAX_ROWS = 4096;
// Potential grids of more samples than this are refused (256 MiB of floats).
const int64_t VOLUM_MAX_GRID = (int64_t)1 << 26;

struct CVolum {
    float Precision = 0.0f;  // stored, never read
    float Level = 0.0f;
    const unsigned char *volume = nullptr;  // attached, not owned
    int N = 0;
    int NxN = 0;
    CObject3D Object;
    CVector BoxMin = {0, 0, 0}, BoxMax = {0, 0, 0};
    float Step = 1.0f;
    int Built = 0;
    // Why the last Calculate made no mesh or a partial one: 0 none, 1 a
    // store reached its capacity (the mesh holds what was made), 2 the run
    // was refused (no volume, a side below 3, a step that is not a positive
    // number, more than VOLUM_MAX_ROWS cubes per axis or too large a grid).
    int Failure = 0;
    // Corner tables, edge cache, stores and the layered sharing state.
    CIsoSurfaceState S;

    CVolum();
    ~CVolum();
    CVolum(const CVolum &) = delete;
    CVolum &operator=(const CVolum &) = delete;

    void SetVolum(const unsigned char *v, int n);
    void SetEquipotentielle(float level, float precision);
    // Cube range 0 .. trunc((N - 2) / Step) on each axis, box 0 to N - 2,
    // winding 1, empty stores.
    void Init();
    // Trilinear potential at p. Points outside [0, N - 1) on an axis are
    // clamped to it (the polygonizer itself stays within [0, N - 2]); 0
    // without a volume.
    float Potentiel(const CVector &p) const;
    int EquiPotentielle(CVector &p1, CVector &p2, float value1, float value2);
    int UploadVertices(CVector &p) { return S.UploadVertices(p); }
    // Builds Object; the number of cubes in the range (0 when refused).
    int Calculate();
    // Frees the mesh geometry and detaches the volume.
    void Free();

    // The builder's side of the march.
    CVector CornerPosition(int i, int j, int k) const {
        return MakeVector((float)i * Step, (float)j * Step, (float)k * Step);
    }
    float CornerValue(int i, int j, int k) const {
        return Grid[(size_t)i + B * ((size_t)j + B * (size_t)k)];
    }
    void BeginRow(int, int j) { RowTable.BeginRow(S, j); }
    void BeginCube(int, int, int k) { S.Tag = (uint16_t)(k - S.KMin); }

  private:
    std::vector<float> Grid;
    size_t B = 0;
    CIsoRowTable RowTable;
    void Output();
};

extern CVolum VOLUM;
