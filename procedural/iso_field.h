// A polygonizer over a potential given as a function object, sampled once
// on a grid of B x B x B points (B = cubes + 1 per axis, x fastest), with
// the edge vertex placed by linear interpolation between the two corner
// samples and the layered vertex sharing of iso_surface.h. The lattice
// point (i, j, k) lies at Origin + (i, j, k) x Step.
//
// Used to polygonize analytic fields (checks, benchmarks) and as the
// smallest example of a builder of the shared march.
#pragma once

#include "procedural/iso_surface.h"

#include <vector>

template <class F> struct CIsoFunctionSurface {
    CIsoSurfaceState S;
    CVector Origin = {0, 0, 0};
    int Cubes = 0;  // per axis
    F Field;
    std::vector<float> Grid;
    CIsoRowTable RowTable;

    explicit CIsoFunctionSurface(F f) : Field(f) {}

    CVector CornerPosition(int i, int j, int k) const {
        return Origin + MakeVector((float)i * S.Step, (float)j * S.Step, (float)k * S.Step);
    }
    float CornerValue(int i, int j, int k) const {
        const size_t b = (size_t)Cubes + 1;
        return Grid[(size_t)i + b * ((size_t)j + b * (size_t)k)];
    }
    // Ordered by value, so that the two cubes of an edge compute the same
    // point bit for bit.
    int EquiPotentielle(CVector &p1, CVector &p2, float v1, float v2) {
        const bool swap = v1 < v2;
        const CVector &a = swap ? p2 : p1, &b = swap ? p1 : p2;
        const float va = swap ? v2 : v1, vb = swap ? v1 : v2;
        const float t = (S.Level - va) / (vb - va);
        return S.UploadVertices(a + (b - a) * t);
    }
    void BeginRow(int, int j) { RowTable.BeginRow(S, j); }
    void BeginCube(int, int, int k) { S.Tag = (uint16_t)k; }

    // Samples the field and marches; false when a store bound stopped it.
    bool Calculate() {
        Sample();
        return March();
    }
    // The field at every grid point.
    void Sample() {
        const size_t b = (size_t)Cubes + 1;
        Grid.resize(b * b * b);
        for (size_t k = 0; k < b; k++)
            for (size_t j = 0; j < b; j++)
                for (size_t i = 0; i < b; i++) Grid[i + b * (j + b * k)] = Field(CornerPosition((int)i, (int)j, (int)k));
    }
    // The march over the sampled grid.
    bool March() {
        S.ClearStores();
        S.ResetCorners();
        // Within 1e-4 of a step, so that only the vertices of one edge met
        // from two cubes are one (the checks count edges exactly).
        S.ShareDistance2 = (1e-4f * S.Step) * (1e-4f * S.Step);
        S.IMin = S.JMin = S.KMin = 0;
        S.IMax = S.JMax = S.KMax = Cubes;
        RowTable.Reset(0, Cubes);
        return IsoMarch(*this, S);
    }
};
