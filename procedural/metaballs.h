// Metaballs: the iso-surface of a field that is the sum of point charges
// (balls) and segment charges (tubes), each adding to the field or taking
// from it. The surface is polygonised by the marching tetrahedra of
// iso_surface.h over a lattice anchored at the origin, sampled only within
// four cells of each ball centre and tube sample; vertex normals come from
// the field's gradient. The result is the mesh Object and, when Buffered,
// the vertex buffer VB.
//
// Instances: METABALLS, the editor's metaball preview (its Init is called
// by the player's start-up); META, the one the metaball script built-ins
// fill; and the private body of a plant during its generation.
// An instance is not re-entrant; Calculate may share its sampling out to
// threads of its own (Workers), joined before it returns.
#pragma once

#include "core/maths.h"
#include "mesh/object3d.h"
#include "procedural/iso_surface.h"
#include "render/vertex_buffer.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

const int METABALLS_MAX_CHARGES = 512;
// The working stores: output past them is not stored (the march stops,
// Failure 1, the mesh holds what was made).
const int METABALLS_MAX_VERTICES = 262144;
const int METABALLS_MAX_FACES = 262144;
// Lattices of more points than this are refused (about 256 MB of floats).
const int64_t METABALLS_MAX_LATTICE = (int64_t)1 << 26;

struct CMetaball {
    CVector centre;
    float w;
    int sub;  // 0 adds, 1 subtracts
};

struct CMetaballTube {
    CVector A, B;
    float wA, wB;
    int sub;
};

// Squared distance between two points.
float dist(const CVector &a, const CVector &b);
// Squared distance from p to segment AB.
float DistancePointSegment(const CVector &p, const CVector &A, const CVector &B);
// Weight at p of a tube of weights a (at A) and b (at B): a before A, b
// past B, linear between.
float PotentielPointSegment(const CVector &p, const CVector &A, const CVector &B, float a, float b);

struct CMetaballs {
    // The charge tables, which have no starting values, come last: the
    // fields a new instance writes share its first pages.
    float Precision = 0.0f;
    float Level = 0.0f;
    int NbBalls = 0;
    int NbTubes = 0;
    // Charges refused because their table was full (counted, never stored).
    int Dropped = 0;
    uint8_t Recentre = 1;
    uint8_t Buffered = 1;
    uint8_t EnvMap = 1;
    CObject3D Object;
    CVertexBuffer VB;
    uint8_t VBBuilt = 0;
    CVector Centre = {0, 0, 0};
    int Refine = 1;
    CVector BoxMin = {0, 0, 0}, BoxMax = {0, 0, 0};
    float Step = 1.0f;
    // Threads that sample the lattice and the normals, the calling one among
    // them (1: the calling thread alone). The surface is the same for any
    // count: every value is computed alone, as on one thread.
    int Workers = 1;
    int Built = 0;
    // Why the last Calculate gave no surface although charges exist:
    // 0 none, 1 the store bound was reached (the surface is partial),
    // 2 the step or the bounds were unusable or the lattice too large.
    int Failure = 0;
    // The polygonizer's state: corner tables, edge cache, working stores.
    CIsoSurfaceState S;
    CMetaball Balls[METABALLS_MAX_CHARGES];
    CMetaballTube Tubes[METABALLS_MAX_CHARGES];

    CMetaballs();
    ~CMetaballs();
    CMetaballs(const CMetaballs &) = delete;
    CMetaballs &operator=(const CMetaballs &) = delete;

    // Append a charge; false (nothing stored, Dropped counted) when 512 of
    // that kind are held or a value is not finite.
    bool AddMetaball(CVector centre, float w);
    bool SubMetaball(CVector centre, float w);
    bool AddMetaballTube(CVector A, CVector B, float wA, float wB);
    bool SubMetaballTube(CVector A, CVector B, float wA, float wB);
    // Removes every charge.
    void ResetCharges() { NbBalls = NbTubes = Dropped = 0; }

    void SetEquipotentielle(float level, float precision);
    float Potentiel(const CVector &p) const;
    // Unit normal at p, pointing toward lower potential (out of the body).
    CVector Gradiant(const CVector &p) const;
    // The vertex where the surface crosses P1-P2 (merged or appended).
    int EquiPotentielle(CVector &P1, CVector &P2, float f1, float f2);
    int UploadVertices(CVector &p) { return S.UploadVertices(p); }

    // Charges' bounding box and lattice bounds (not widened); false when
    // the step or the box cannot give integer bounds.
    bool Init();
    // Builds Object (and VB when Buffered). The number of lattice cubes of
    // the widened bounds; -1 without charges; 0 when refused (Failure 2).
    int Calculate();
    // Releases Object and VB.
    void Free();

    // The builder's side of the march.
    CVector CornerPosition(int i, int j, int k) const {
        return MakeVector((float)i * Step, (float)j * Step, (float)k * Step);
    }
    float CornerValue(int i, int j, int k) const {
        return Grid[(size_t)(i - S.IMin) + (size_t)(j - S.JMin) * nx + (size_t)(k - S.KMin) * nx * ny];
    }
    void BeginRow(int, int j) { RowTable.BeginRow(S, j); }
    void BeginCube(int, int, int k) { S.Tag = (uint16_t)(k - S.KMin); }

  private:
    // An edge of the lattice by the bits of its two end points, the end at
    // or above the level first.
    struct EdgeKey {
        uint32_t bits[6];
        bool operator==(const EdgeKey &o) const { return memcmp(bits, o.bits, sizeof(bits)) == 0; }
    };
    struct EdgeKeyHash {
        size_t operator()(const EdgeKey &k) const;
    };
    // The points found on edges while Calculate marches: the cubes that
    // share an edge each ask for its point, which is solved once.
    std::unordered_map<EdgeKey, CVector, EdgeKeyHash> EdgePoints;
    bool Marching = false;
    float *Grid = nullptr;
    size_t nx = 0, ny = 0, nz = 0;
    CIsoRowTable RowTable;
    bool MakeLattice();
    void Output();
};

// Set by a test to have every cube solve its edges itself, as though none
// were shared.
extern bool METABALLS_SOLVE_EVERY_EDGE;
// The editor's metaball preview and the script built-ins' instance.
extern CMetaballs METABALLS;
extern CMetaballs META;
// Preview settings of the editor: level = METABALLS_POTENTIEL / 70, step =
// METABALLS_PERCENT x 0.0995 + 0.5.
extern int METABALLS_POTENTIEL;
extern int METABALLS_PERCENT;
