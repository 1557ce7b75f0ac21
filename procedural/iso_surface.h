// Marching-tetrahedra polygonizer shared by the iso-surface builders (the
// metaballs here, the voxel volume and the formula surfaces beside them).
//
// A builder samples a scalar potential at the corners of a regular grid of
// cubes; every cube that the level passes through is split into five
// tetrahedra and each tetrahedron gives nothing, one triangle or one quad.
// Neighbouring cubes use mirrored splits, so the diagonals of the faces they
// share coincide, and the mirror parity keeps one winding across cubes.
//
// The march is written once, as templates over the builder, which gives:
//   CVector CornerPosition(int i, int j, int k)  lattice point (i, j, k);
//   float CornerValue(int i, int j, int k)       the potential there;
//   int EquiPotentielle(CVector &p1, CVector &p2, float v1, float v2)
//                                                the vertex on an edge;
//   void BeginRow(int i, int j), void BeginCube(int i, int j, int k)
//                                                the vertex-sharing window.
// The state (corner tables, edge cache, stores) is a CIsoSurfaceState that
// the builder holds and passes along.
//
// The stores grow as the surface needs; past MaxVertices vertices or
// MaxFaces faces the march stops and sets Overflow, keeping what it made.
#pragma once

#include "core/maths.h"

#include <cstdint>
#include <cstring>
#include <vector>

// One face of the polygonizer's face store: three vertex indices.
struct CShortF2 {
    int a, b, c;
    void Init(int x, int y, int z) { a = x; b = y; c = z; }
};

// The five tetrahedra of a cube, four corner numbers each (corner k has its
// x bit in bit 2, y in bit 1, z in bit 0). Row 0 is the central one.
extern const int IsoTetrahedra[5][4];

// Default bounds of the stores: far above any surface the engine makes,
// small enough that a runaway grid stops instead of exhausting memory.
const int ISO_MAX_VERTICES = 1 << 22;
const int ISO_MAX_FACES = 1 << 23;

struct CIsoSurfaceState {
    float Level = 0.0f;
    float Precision = 0.0f;
    float Step = 1.0f;
    int IMin = 0, JMin = 0, KMin = 0;
    int IMax = 0, JMax = 0, KMax = 0;
    int RefCornerX[8], RefCornerY[8], RefCornerZ[8];
    int CornerX[8], CornerY[8], CornerZ[8];
    CVector CornerPos[8];
    float CornerVal[8];
    int EdgeCache[8][8];
    int Parity = 0;
    int Winding = 1;
    std::vector<CVector> Vertices;
    int NbVertices = 0;
    std::vector<CShortF2> Faces;
    int NbFaces = 0;
    // Vertex sharing by rows and layers: vertices below the floor, or made
    // more than one z layer ago, are not searched.
    int VertexFloor = 0;
    // Sharing by a window instead (formula surfaces): when above 0, the
    // newest Window vertices are the candidates, without layers, and the
    // oldest of them within the distance is the one shared.
    int Window = 0;
    // Squared distance under which two vertices are one: the shared
    // tolerance SMALLF, which each builder reads when it starts a run.
    float ShareDistance2 = 1e-5f;
    std::vector<uint16_t> Tags;
    uint16_t Tag = 0;
    // Index of the stored vertices by cells of twice the sharing distance:
    // the newest vertex of each cell, and for every vertex the previous one
    // of its cell, so that a search walks only the few vertices near the
    // point (and finds the vertex a scan of the whole window finds).
    std::vector<uint64_t> CellKeys;
    std::vector<int> CellHeads;
    std::vector<int> CellNext;
    int CellCount = 0;
    int MaxVertices = ISO_MAX_VERTICES;
    int MaxFaces = ISO_MAX_FACES;
    // 1 once a store reached its bound; the march then stopped.
    int Overflow = 0;

    CIsoSurfaceState() { ResetCorners(); }

    // Base corner table into the reference and working tables.
    void ResetCorners();
    // Exchanges the x, y and z bits of corners i and j of the working table.
    void chg(int i, int j);
    // The sharing distance of a run: the current SMALLF.
    void ShareWithinSmallf() { ShareDistance2 = SMALLF; }
    // Empties the stores (their memory is kept) and clears Overflow.
    void ClearStores();
    // Releases the stores' memory.
    void FreeStores();
    // The sharing rule: the newest stored vertex within ShareDistance2
    // squared distance of p among those since the floor made in the current
    // or the previous layer (with a Window, the oldest of the newest Window
    // vertices), else p appended with the current tag. -1 when the store is
    // full (Overflow set).
    int UploadVertices(const CVector &p);
    // The same search by a plain scan of the window (for checks).
    int FindVertexLinear(const CVector &p) const;
    // Appends a triangle or the two triangles of a quad with the winding
    // chosen by the value of corner ref; faces naming a missing vertex
    // (-1) are dropped.
    void UploadTriangle(int ref, int p, int q, int r);
    void UploadQuad(int ref, int p, int q, int r, int s);
    // Whether the edge between corners p and q crosses the level (strictly).
    bool Crosses(int p, int q) const {
        const float a = CornerVal[p], b = CornerVal[q], l = Level;
        return (a > l && b < l) || (a < l && b > l);
    }
    void ResetEdgeCache() { memset(EdgeCache, 0xff, sizeof EdgeCache); }
};

// Edge vertex E(x, y) of the current cube, through the edge cache.
template <class B> int IsoEdgeVertex(B &b, CIsoSurfaceState &s, int x, int y) {
    if (s.EdgeCache[x][y] != -1) return s.EdgeCache[x][y];
    const int v = b.EquiPotentielle(s.CornerPos[x], s.CornerPos[y], s.CornerVal[x], s.CornerVal[y]);
    s.EdgeCache[x][y] = s.EdgeCache[y][x] = v;
    return v;
}

// How a builder closes the quad of a tetrahedron with two corners on each
// side: by the two far edges that cross (false), or by the corner on a's
// side that the two crossing edges from a leave (true: the script
// surfaces), which also closes it when that corner lies on the level.
template <class B> struct IsoQuadByNearEdges {
    static const bool value = false;
};

// The tetrahedron (a, b, c, d) seen from corner a: a triangle when the
// three edges from a cross; with quads, the quad when two of them cross.
template <class B> void IsoTetrahedron(B &bl, CIsoSurfaceState &s, int a, int b, int c, int d, bool quads) {
    const bool ab = s.Crosses(a, b), ac = s.Crosses(a, c), ad = s.Crosses(a, d);
    const int n = (int)ab + (int)ac + (int)ad;
    if (n == 3) {
        const int A = IsoEdgeVertex(bl, s, a, b);
        const int Bv = IsoEdgeVertex(bl, s, a, c);
        const int C = IsoEdgeVertex(bl, s, a, d);
        s.UploadTriangle(a, A, Bv, C);
        return;
    }
    if (n != 2 || !quads) return;
    int P, Q;
    if (ab && ac) {
        P = IsoEdgeVertex(bl, s, a, b);
        Q = IsoEdgeVertex(bl, s, a, c);
    } else if (ac && ad) {
        P = IsoEdgeVertex(bl, s, a, c);
        Q = IsoEdgeVertex(bl, s, a, d);
    } else {
        P = IsoEdgeVertex(bl, s, a, d);
        Q = IsoEdgeVertex(bl, s, a, b);
    }
    bool bc = s.Crosses(b, c), cd = s.Crosses(c, d), db = s.Crosses(d, b);
    if (IsoQuadByNearEdges<B>::value) {
        // The two far edges through the corner on a's side.
        bc = ad;
        cd = ab;
        db = ac;
    }
    int R, S, pivot;
    if (bc && cd) {
        R = IsoEdgeVertex(bl, s, b, c);
        S = IsoEdgeVertex(bl, s, c, d);
        pivot = c;
    } else if (cd && db) {
        R = IsoEdgeVertex(bl, s, c, d);
        S = IsoEdgeVertex(bl, s, d, b);
        pivot = d;
    } else if (bc && db) {
        R = IsoEdgeVertex(bl, s, d, b);
        S = IsoEdgeVertex(bl, s, b, c);
        pivot = b;
    } else {
        return;
    }
    s.UploadQuad(pivot, P, Q, R, S);
}

// One straddling cube: the five tetrahedra, each seen from its four
// corners in even permutations (the first call also takes quads).
template <class B> void IsoCube(B &bl, CIsoSurfaceState &s) {
    s.ResetEdgeCache();
    for (const int *t : IsoTetrahedra) {
        const int a = t[0], b = t[1], c = t[2], d = t[3];
        IsoTetrahedron(bl, s, a, b, c, d, true);
        IsoTetrahedron(bl, s, b, c, a, d, false);
        IsoTetrahedron(bl, s, c, d, a, b, false);
        IsoTetrahedron(bl, s, d, a, c, b, false);
    }
}

// The march over the cubes IMin <= i < IMax (outermost), JMin <= j < JMax,
// KMin <= k < KMax (innermost). Returns false when it stopped on a full
// store.
template <class B> bool IsoMarch(B &bl, CIsoSurfaceState &s) {
    for (int i = s.IMin; i < s.IMax; i++) {
        for (int j = s.JMin; j < s.JMax; j++) {
            bl.BeginRow(i, j);
            for (int k = s.KMin; k < s.KMax; k++) {
                bl.BeginCube(i, j, k);
                // Corner c of the mirrored cube is base corner c xor m; the
                // values are asked in that corner order (a formula may
                // count its evaluations), then the straddle test.
                const int m = 4 * (i & 1) + 2 * (j & 1) + (k & 1);
                float v[8];
                int above = 0;
                for (int c = 0; c < 8; c++) {
                    v[c] = bl.CornerValue(i + s.RefCornerX[c ^ m], j + s.RefCornerY[c ^ m], k + s.RefCornerZ[c ^ m]);
                    if (v[c] > s.Level) above++;
                }
                if (above == 0 || above == 8) continue;
                for (int c = 0; c < 8; c++) {
                    s.CornerX[c] = s.RefCornerX[c ^ m];
                    s.CornerY[c] = s.RefCornerY[c ^ m];
                    s.CornerZ[c] = s.RefCornerZ[c ^ m];
                    s.CornerPos[c] = bl.CornerPosition(i + s.CornerX[c], j + s.CornerY[c], k + s.CornerZ[c]);
                    s.CornerVal[c] = v[c];
                }
                s.Parity = (i + j + k) & 1;
                IsoCube(bl, s);
                if (s.Overflow) return false;
            }
        }
    }
    return true;
}

// Row bookkeeping of the layered sharing rule: one entry per j row holds
// the vertex count at which that row began in the previous i slab.
struct CIsoRowTable {
    std::vector<int> Rows;
    int JMin = 0;
    void Reset(int jmin, int jmax) {
        JMin = jmin;
        Rows.assign((size_t)(jmax > jmin ? jmax - jmin : 0), 0);
    }
    void BeginRow(CIsoSurfaceState &s, int j) {
        int &r = Rows[(size_t)(j - JMin)];
        s.VertexFloor = r;
        r = s.NbVertices;
    }
};
