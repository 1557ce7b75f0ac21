// The 2D segment tree: build over an outline's edges, inside test, the
// cutting of indexed segments, release.
#include "spatial/bsp2d.h"

#include "mesh/figure.h"
#include "mesh/object3d.h"

namespace {

// Type 2 marks an inside leaf and type 3 an outside one; type 1 is kept for nodes that hold a
// plane. Front and Back stay unset here, so check Type before following them.
CBSP2DNode *Leaf(uint8_t type) {
    CBSP2DNode *n = new CBSP2DNode;
    n->Type = type;
    return n;
}

float Side(const CPlane &p, const CVector &v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

}  // namespace

// The back of each edge's plane counts as inside, so the outline's direction must suit the normal:
// reversing either one swaps inside and outside. The modulo closes the outline from its last
// vertex to its first.
void CBSP2D::Build(CFigure *outline, CVertex *vertices, CVector normal) {
    Free();
    CList<CSegment> list;
    const int n = outline->Length;
    for (int k = 0; k < n; k++) {
        CSegment s;
        s.A = vertices[(*outline)[k]].Stok;
        s.B = vertices[(*outline)[(k + 1) % n]].Stok;
        list.Add(s);
    }
    Normal = normal;
    Root = BuildNode(&list);
}

// The first segment gives the dividing plane and the rest are sorted to its two sides, each side
// becoming a subtree. A side left without segments ends in a leaf, outside in front and inside
// behind.
CBSP2DNode *CBSP2D::BuildNode(CList<CSegment> *segments) {
    if (!segments->First) return nullptr;
    const float t = SMALLF3;
    const CSegment first = segments->First->data;
    CBSP2DNode *node = new CBSP2DNode;
    node->Type = 1;
    CVector n = Normal ^ (first.B - first.A);
    n.Normalise();
    node->Plane.Init(n.x, n.y, n.z, -(n | first.A));
    if (segments->Length == 1) {
        node->Front = Leaf(3);
        node->Back = Leaf(2);
        return node;
    }
    CList<CSegment> front, back;
    for (CElement<CSegment> *e = segments->First->next; e; e = e->next) {
        const CVector &P = e->data.A, &Q = e->data.B;
        const float dP = Side(node->Plane, P), dQ = Side(node->Plane, Q);
        // Ends within t of the plane must not cause a cut. With distances 0.5 and 0 the count goes
        // from 1 to 2 and the segment stays whole in front; with both ends near the plane it is 0
        // and the segment goes behind.
        int i = (dP > t) + (dQ > t);
        if (i == 0) {
            back.Add(e->data);
            continue;
        }
        if (dP <= t && f_abs(dP) < t) i++;
        if (dQ <= t && f_abs(dQ) < t) i++;
        if (i == 2) {
            front.Add(e->data);
            continue;
        }
        // For distances 3 and -1, s is 0.75, so X lies three quarters of the way from P to Q.
        const float s = dP / (dP - dQ);
        const CVector X = P + (Q - P) * s;
        CSegment a{P, X}, b{X, Q};
        if (dP >= t) {
            front.Add(a);
            back.Add(b);
        } else {
            back.Add(a);
            front.Add(b);
        }
    }
    node->Front = front.First ? BuildNode(&front) : Leaf(3);
    node->Back = back.First ? BuildNode(&back) : Leaf(2);
    return node;
}

// A point exactly on a plane goes to the back. A null tree, as an empty outline gives, contains
// nothing.
bool CBSP2D::Inside(CBSP2DNode *node, CVector point) const {
    while (node && node->Type == 1) node = Side(node->Plane, point) > 0.0f ? node->Front : node->Back;
    return node && node->Type == 2;
}

// Points, nPoints and MaxPoints must be set beforehand. Results are appended to the two output
// lists, and once Points is full a crossing segment goes down whole, on a side picked from its
// first end.
void CBSP2D::Apply(CBSP2DNode *node, CList<CSegmenti> *segments) {
    if (!node) return;
    if (node->Type != 1) {
        CList<CSegmenti> &to = node->Type == 2 ? InsideSegments : OutsideSegments;
        for (CElement<CSegmenti> *e = segments->First; e; e = e->next) to.Add(e->data);
        return;
    }
    CList<CSegmenti> front, back;
    for (CElement<CSegmenti> *e = segments->First; e; e = e->next) {
        const CSegmenti &sg = e->data;
        const float da = Side(node->Plane, Points[sg.a]), db = Side(node->Plane, Points[sg.b]);
        const int o = (da > 0.0f) + (db > 0.0f);
        if (o == 2) {
            front.Add(sg);
        } else if (o == 0) {
            back.Add(sg);
        } else if (nPoints >= MaxPoints) {
            (da >= 0.0f ? front : back).Add(sg);
        } else {
            // Exactly one distance is positive here, so the divisor cannot be zero. Both pieces
            // share the new point's index and keep the segment's value.
            const float s = da / (da - db);
            const int c = nPoints++;
            Points[c] = Points[sg.a] + (Points[sg.b] - Points[sg.a]) * s;
            CSegmenti a{sg.a, c, sg.value}, b{c, sg.b, sg.value};
            if (da >= 0.0f) {
                front.Add(a);
                back.Add(b);
            } else {
                back.Add(a);
                front.Add(b);
            }
        }
    }
    if (front.First) Apply(node->Front, &front);
    if (back.First) Apply(node->Back, &back);
}

void CBSP2D::FreeNode(CBSP2DNode *node) {
    if (!node) return;
    if (node->Type == 1) {
        FreeNode(node->Front);
        FreeNode(node->Back);
    }
    delete node;
}

// Clearing Root makes a repeated call harmless, which Build relies on when it starts by freeing.
// Points and the segment lists are left alone.
void CBSP2D::Free() {
    FreeNode(Root);
    Root = nullptr;
}

// An outline member whose test is a 2D segment tree, so it is defined with
// the tree rather than with the outlines.
bool CFigure::Disjoint(CVertex *V, CVector N, CFigure *other) {
    CBSP2D tree;
    tree.Build(this, V, N);
    // One corner of the other outline inside this one is enough to make this false; an outline
    // without corners leaves it true.
    bool disjoint = true;
    for (int *p = other->GetFirst(); p; p = other->GetNext())
        if (tree.Inside(tree.Root, V[*p].Stok)) disjoint = false;
    tree.Free();
    return disjoint;
}
