// Triangulation of planar polygons given as closed outlines (CFigure) of
// indices into a CVertex array, all in the plane of normal N: one outer
// outline, running clockwise seen from the tip of N, and any number of holes
// running the other way. Holes are joined to the outer outline through
// bridges, the joined outline is clipped ear by ear while it is not convex,
// and the convex remainder is closed with a fan.
//
// Output: copies of the outline vertices (each distinct index once, in the
// order of first appearance; Stok, Calc, Norm, Map and Map2 copied) and
// compact triangles over those copies carrying the caller's attributes.
// The vector forms append to growable arrays; the array forms take the room
// left in the caller's arrays and write nothing past it (a call whose
// result does not fit writes nothing and returns false).
//
// Tolerances: every call copies SMALLF and SMALLF2 into the thread's own
// SMALLF_TRIANGULARISATION and SMALLF_TRIANGULARISATION2, so calls on
// different threads never share working state.
#pragma once

#include "core/maths.h"
#include "mesh/figure.h"

#include <atomic>
#include <cstdint>
#include <vector>

struct CVertex;

// The compact triangle of the triangulation and the light passes.
struct CShortFace {
    int32_t i0 = 0, i1 = 0, i2 = 0;  // vertex indices, in outline order
    int16_t nT = 0;                  // texture number
    int16_t nT2 = 0;                 // second texture number
    int32_t nL = 0;                  // lightmap number
    int32_t Aux = 0;                 // further face value (never written here)
    int16_t Tag = 0;                 // tag (low 16 bits)
    uint8_t Ref = 0;                 // reference number
    CVertex *p0 = nullptr, *p1 = nullptr, *p2 = nullptr;  // corner records (light passes only)
};

// Point-on-line tolerance (a copy of SMALLF) and length / parameter
// tolerance (a copy of SMALLF2), one pair per thread, refreshed at the
// entry of every triangulation.
extern thread_local float SMALLF_TRIANGULARISATION;
extern thread_local float SMALLF_TRIANGULARISATION2;
// Side tested by the convexity scan and TRIANGULARISATION_PlanSecant: 1 the
// positive side. Per thread; set to 1 by the clipping entry points.
extern thread_local int SENS;
// Number of Triangularisation0 calls since the last reset (to 0 by its users).
extern std::atomic<int> count_number_of_triangularisation;
// The bridge search sorts the candidate pairs of an outline and a hole by
// length while there are at most this many (2^21 at start), and walks them
// in order beyond; both give the same bridge.
extern std::atomic<long long> TRIANGULARISATION_SortedBridgePairs;

// Face attributes copied into every triangle a call writes.
struct CTriangulationAttributes {
    int nT = 0, nT2 = 0, nL = 0;
    unsigned char Ref = 0;
    int Tag = 0;
};

// --- Growable output ------------------------------------------------------
// Joins the holes of the list into its outer outline (the outline holding
// the longest edge) and triangulates the result; consumes the list (every
// outline freed, the list emptied). True unless the closing fan holds a
// triangle that runs against the convention.
bool Triangularisation0(CVertex *V, CList<CFigure> *L, CVector N, std::vector<CVertex> &outV,
                        std::vector<CShortFace> &outF, const CTriangulationAttributes &attr);
// One outline without holes; the clipped points are removed from F.
bool TriangularisationSimple(CVertex *V, CFigure *F, CVector N, std::vector<CVertex> &outV,
                             std::vector<CShortFace> &outF, const CTriangulationAttributes &attr);
// The same two with each output vertex given as the index into V of the
// vertex it would copy (the triangles number the entries of outIndex).
bool Triangularisation0(CVertex *V, CList<CFigure> *L, CVector N, std::vector<int> &outIndex,
                        std::vector<CShortFace> &outF, const CTriangulationAttributes &attr);
bool TriangularisationSimple(CVertex *V, CFigure *F, CVector N, std::vector<int> &outIndex,
                             std::vector<CShortFace> &outF, const CTriangulationAttributes &attr);

// --- Caller's arrays ------------------------------------------------------
// outV / outF hold *nV / *nF records already; maxV / maxF are their sizes.
bool Triangularisation0(CVertex *V, CList<CFigure> *L, CVector N, CVertex *outV, CShortFace *outF, int *nV,
                        int *nF, int maxV, int maxF, int nT, int nT2, int nL, unsigned char Ref, int Tag);
// As Triangularisation0 with Tag 0.
bool Triangularisation(CVertex *V, CList<CFigure> *L, CVector N, CVertex *outV, CShortFace *outF, int *nV, int *nF,
                       int maxV, int maxF, int nT, int nT2, int nL, unsigned char Ref);
// As Triangularisation0; the int after nL is not used.
bool Triangularisation2(CVertex *V, CList<CFigure> *L, CVector N, CVertex *outV, CShortFace *outF, int *nV, int *nF,
                        int maxV, int maxF, int nT, int nT2, int nL, int unused, unsigned char Ref, int Tag);
bool TriangularisationSimple(CVertex *V, CFigure *F, CVector N, CVertex *outV, CShortFace *outF, int *nV, int *nF,
                             int maxV, int maxF, int nT, int nT2, int nL, unsigned char Ref, int Tag);
// Tag 0; the int after nL is not used.
bool TriangularisationSimple(CVertex *V, CFigure *F, CVector N, CVertex *outV, CShortFace *outF, int *nV, int *nF,
                             int maxV, int maxF, int nT, int nT2, int nL, int unused, unsigned char Ref);
bool TriangularisationSimple2(CVertex *V, CFigure *F, CVector N, CVertex *outV, CShortFace *outF, int *nV, int *nF,
                              int maxV, int maxF, int nT, int nT2, int nL, int unused, unsigned char Ref, int Tag);
// Clips F without the point-in-triangle test and writes the faces on the
// source indices themselves (i0, i1, i2 only), at most maxF in all; copies
// no vertex. The int* argument is not used.
void TriangularisationSimplePreserve(CVertex *V, CFigure *F, CVector N, CShortFace *outF, int *unused, int *nF,
                                     int maxF);

// --- Geometric helpers ----------------------------------------------------
// True at the first point of F other than i and j on the tested side
// (SENS) of the plane a x + b y + c z + d, F's cursor left on it.
bool TRIANGULARISATION_PlanSecant(CVertex *V, CFigure *F, float a, float b, float c, float d, int i, int j);
// True when segment a-b crosses an edge of F away from the ends (careful
// false), or touches or nearly touches one, or lies along one (careful).
bool TRIANGULARISATION_NouveauSegmentIntersectionnant(CVertex *V, CFigure *F, CVector N, int a, int b, bool careful);
// True when a point of F other than a, b, c lies in triangle a, b, c
// (boundary included).
bool TRIANGULARISATION_PointsInsideTriangle(CVertex *V, CFigure *F, CVector N, int a, int b, int c);
// Occurrences of vertex i's position in the closed walk of F (within
// SMALLF2; the first point of F counts twice).
int FIGURE_Recurence(CFigure *F, CVertex *V, int i);
// True when i recurs, or when its neighbours j and k lie in the same
// direction from it.
bool FIGURE_Recurence(CFigure *F, CVertex *V, int i, int j, int k);
