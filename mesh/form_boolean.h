// Booleans of two closed outlines of the profile-form editor: union,
// difference and the concatenation of their point lists, into the static
// outline Result.
//
// The union and the difference build a small 2D binary space partition
// (CBSP2D0, its own tree, unrelated to the spatial 2D segment tree) of one
// outline, classify the segments of the other outline as inside or outside
// it, do the same the other way round, merge the two point tables (points
// closer than SMALLF become one) and chain the surviving segments from the
// first one back to its start. Only that loop is produced: holes and
// disjoint pieces are dropped. Outlines are taken as counter-clockwise; the
// splitting normal of a segment points to its right, so the positive side
// is outside and the negative side inside.
//
// Bounds: each operand's point table holds at most FORM_BOOLEAN_MAX_POINTS
// points (its own points and the split points) and a tree build at most
// FORM_BOOLEAN_MAX_FRAGMENTS segment pieces; the chaining takes at most as
// many steps as there are surviving segments. The chained outline is
// simplified before it is stored, and Result is left empty when it still
// holds more than FORM_MAX_POINTS points, past a table bound, with an
// empty operand or when no segment survives. Main thread only.
#pragma once

#include "mesh/form.h"

#include <cstdint>
#include <vector>

enum {
    FORM_BOOLEAN_MAX_POINTS = 10000,
    FORM_BOOLEAN_MAX_FRAGMENTS = 1 << 20,
};

// A segment by coordinates, while a tree is built.
struct CSegment2D0 {
    CVector2 a, b;
};

// A directed segment by point indexes; used is set when the chaining
// follows it.
struct CSegment2D0i {
    int32_t a, b, used;
};

struct CBSP2D0Node {
    uint8_t type = 0;           // 1 splitting node, 2 inside leaf, 3 outside leaf
    CVector2 normal{0.0f, 0.0f};
    float d = 0.0f;             // signed distance of p: p . normal + d
    CBSP2D0Node *pos = nullptr; // positive (outside) side
    CBSP2D0Node *neg = nullptr; // negative (inside) side
};

struct CBSP2D0 {
    CBSP2D0Node *root = nullptr;
    std::vector<CSegment2D0i> seg_out;  // pieces that reached an outside leaf
    std::vector<CSegment2D0i> seg_in;   // pieces that reached an inside leaf
    std::vector<CVector2> points;       // the classified segments' points; splits appended
    // Set when a build or a classification passed one of the bounds.
    bool overflow = false;

    CBSP2D0() = default;
    ~CBSP2D0() { FreeNode(root); }
    CBSP2D0(const CBSP2D0 &) = delete;
    CBSP2D0 &operator=(const CBSP2D0 &) = delete;

    int npoints() const { return (int)points.size(); }
    // The tree of the closed outline form (segment i from point i + offset
    // to point (i + 1) mod nb + offset, whatever its tag).
    void Build(CForm *form, float scale);
    // The subtree of a segment list (null for an empty list).
    CBSP2D0Node *BuildNode(std::vector<CSegment2D0> &list, float scale);
    // Classifies list's segments (indexes into points) into seg_out and
    // seg_in; crossings become new points.
    void Apply(CBSP2D0Node *node, std::vector<CSegment2D0i> &list);
    // Frees a subtree.
    static void FreeNode(CBSP2D0Node *node);
};

// b of the first segment of the list whose a is v (its used flag set), or
// -1. The chaining takes the same segments through an index of them.
int GetNext(int v, std::vector<CSegment2D0i> *list);

// The result outline: closed, offset (0, 0).
extern CForm Result;
// 1 union, 0 difference; set before each Boolean.
extern int32_t BOOLEAN_ADD;

// The classification steps: B's segments against A's tree (into the second
// operand's survivors), then A's against B's.
void Boolean1on2(CForm *A, CForm *B);
void Boolean2on1(CForm *A, CForm *B);
// Union (BOOLEAN_ADD 1) or difference A - B (0) into Result.
void Boolean(CForm *A, CForm *B);
// A's points then B's (offsets not applied) into Result, simplified
// (empty when more than FORM_MAX_POINTS are left).
void Add(CForm *A, CForm *B);
