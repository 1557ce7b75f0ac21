// Scattering of small meshes over the faces of a mesh: the spot sampler
// (random points on the faces, drawn from the pre-made random table, tested
// against the objects already standing there), the grass cards, the merged
// copies of a bank object (impostors), the plume card and its scattering,
// and the sway poses (morph keys) of plants and cards.
//
// Every random number comes from staticrandom in a fixed order of draws, so
// a given table position always gives the same result. The scene-side
// operations that store the results (CreateGrass, CreateImpostors,
// CreatePlumes) are in edit/scatter_tools.h. Main thread only.
#pragma once

#include "core/maths.h"

struct CObject3D;
struct CFace;

// One accepted spot: a point on a face and its unit normal.
struct CSpot {
    CVector P;
    CVector N;
    CSpot *next = nullptr;
    CSpot *prev = nullptr;
};

// The accepted spots in acceptance order; frees them when it ends.
struct CSpotList {
    CSpot *first = nullptr;
    CSpot *last = nullptr;
    int count = 0;

    CSpotList() = default;
    CSpotList(const CSpotList &) = delete;
    CSpotList &operator=(const CSpotList &) = delete;
    ~CSpotList() { Clear(); }
    void Append(CVector p, CVector n);
    void Clear();
};

// Rejected attempts in a row after which a face gets no more spots: each
// attempt reads three values of the 65,536-value random table, so after
// this many the cursor is back where the run began and the same attempts
// would come again for ever (a face wholly covered with a cover per-mille
// of 0 or less). A face that can still reach its count always does.
const int SCATTER_REJECTIONS_IN_A_ROW = 65536;

// Cover setup: every world and added object calculated; the added objects
// that are not instances get Visible 1 and their world box (Box) from their
// world positions, the others Visible 0, and an object that others are
// instances of (Shared) is cleared too.
void ScatterCoverSetup(CObject3D **world, int nWorld, CObject3D **added, int nAdded);
// True when some added object covers P: Visible set, P strictly inside its
// box in x and z, name not beginning with "TAG" or "NAV", and its faces hit
// by the segment P - (0, 8, 0) .. P + (0, 2, 0).
bool ScatterCovered(CObject3D **added, int nAdded, CVector P);
// The spot sampler over the faces of W (world positions and normals, as
// Calculate leaves them): (int)(2 x area x density x 0.0015 + 1) spots per
// face, a covered spot taken anyway when 1000 - cover < r mod 1000. The
// normals are negated when `negate` is set. A face ends after
// SCATTER_REJECTIONS_IN_A_ROW rejected attempts in a row.
void ScatterSpots(CObject3D *W, CObject3D **added, int nAdded, int density, int cover, bool negate,
                  CSpotList &out);

// The grass mesh: one or two double-sided cards per spot (first / second
// card), texture slot `texture` of texW x texH pixels on every face, named
// "GRASS", centred on its box (Coo the centre).
CObject3D *ScatterGrassMesh(CSpotList &spots, int texture, int bladeWidth, int bladeHeight, int firstCard,
                            int secondCard, int texW, int texH);
// One copy of `mesh` per spot, stood along the normal and turned about its
// own y axis, merged and centred, named "GRASS".
CObject3D *ScatterImpostorMesh(CObject3D *mesh, CSpotList &spots);
// One copy of the plume card per spot, leaning towards `direction`, merged,
// centred, texture number `texture` on every face, named "FUR".
CObject3D *ScatterPlumeMesh(CObject3D *card, CSpotList &spots, CVector direction, int texture);

// The plume card: 16 vertices, 12 faces, half-width a and rise b.
CObject3D *Plume(float a, float b);

// Area of a face on world positions; 0.3 x.
float Area(CFace *f);
float fnc(float x);

// Sway poses: one morph key per matrix. Hazard sways each connected part
// about its own pivot, Wind the whole mesh about its origin. A mesh that
// already has keys or is an instance only gets its current keys and blend
// cleared.
void CalculatePosesHazard(CObject3D *mesh, CMatrix *matrices, int count);
void CalculatePosesWind(CObject3D *mesh, CMatrix *matrices, int count);
