// Outline operations: copies, the hole join, the point cleaners, the hull
// reduction, the winding sense and the overlap test.
#include "mesh/figure.h"

#include "mesh/object3d.h"
#include "mesh/triangulation.h"

#include <algorithm>

namespace {

const CVector &Pos(CVertex *V, int i) { return V[i].Stok; }

// Neighbours of element e in the closed walk.
CElement<int> *NextOf(CFigure *f, CElement<int> *e) { return e->next ? e->next : f->First; }
CElement<int> *PrevOf(CFigure *f, CElement<int> *e) { return e->prev ? e->prev : f->Last; }

// Cosine of the angle between a and b; 0 when either is zero.
float Cosine(const CVector &a, const CVector &b) {
    const float la = a.Norme(), lb = b.Norme();
    if (la <= 0.0f || lb <= 0.0f) return 0.0f;
    return (a | b) / (la * lb);
}

// True when the triangle P Q R is wider than width (its least height, twice
// its area over its longest side) and each side is longer than side.
bool Substantial(const CVector &P, const CVector &Q, const CVector &R, float width, float side) {
    const float a = (Q - P).Norme(), b = (R - P).Norme(), c = (R - Q).Norme();
    if (!(std::min({a, b, c}) > side)) return false;
    // Twice the area is compared with width times the longest side, so no division is needed. A
    // 3-4-5 triangle has a cross product of length 12 and a least height of 2.4: it passes width 2
    // (12 > 10) and fails width 3 (12 < 15).
    return ((Q - P) ^ (R - P)).Norme() > width * std::max({a, b, c});
}

}  // namespace

// The list is emptied before other is read, so other must be a different outline. The walk moves
// other's cursor.
void CFigure::Copy(CFigure *other) {
    Free();
    for (int *p = other->GetFirst(); p; p = other->GetNext()) CList<int>::Add(*p);
}

void CFigure::InvCopy(CFigure *other) {
    Free();
    for (int *p = other->GetFirst(); p; p = other->GetNext()) {
        // Clearing the cursor before each insertion puts every index at the head, so 1 2 3 is
        // stored as 3 2 1.
        Current = nullptr;
        InsertCurrent(*p);
    }
}

// With outer 0 1 2 3, n = 1, hole 7 8 9 and m = 1, the result is 0 1 8 9 7 8 1 2 3: both bridge
// ends appear twice, which keeps the walk closed. A negative n bridges from the first point; a
// negative m inserts the hole once from its start, without repeating a hole point.
void CFigure::Add(int n, CFigure *hole, int m) {
    if (!hole || hole->Length <= 0) return;
    CElement<int> *at = n < 0 ? First : At(n);
    if (!at) return;  // an empty outer outline has no point to bridge from
    const int b = at->data;
    Current = at;
    for (int i = m < 0 ? 0 : m; i < hole->Length; i++) InsertCurrent((*hole)[i]);
    if (m >= 0)
        for (int i = 0; i <= m && i < hole->Length; i++) InsertCurrent((*hole)[i]);
    InsertCurrent(b);
}

void CFigure::OptimizeFrom(CVertex *V, float width, float side) {
    if (Length < 3) return;
    CElement<int> *e = First;
    while (e && Length > 0) {
        // Saved first, because DelEl may remove e. Neighbours are read from the shrinking list, so
        // each removal affects the tests after it.
        CElement<int> *following = e->next;
        const CVector &P = Pos(V, e->data);
        const CVector &Q = Pos(V, NextOf(this, e)->data);
        const CVector &R = Pos(V, PrevOf(this, e)->data);
        bool drop = false;
        if ((Q - P).Norme() < SMALLF) {
            drop = true;
        } else if ((R - P).Norme() > SMALLF) {
            // Near -1 the outline goes straight on through P, near 1 it folds back; both count as
            // collinear.
            const float c = Cosine(Q - P, R - P);
            drop = f_abs(c) > 1.0f - SMALLF && !(width >= 0.0f && Substantial(P, Q, R, width, side));
        }
        if (drop) DelEl(e);
        e = following;
    }
}

void CFigure::preOptimizeFrom(CVertex *V) {
    if (Length < 1) return;
    // Squared to match Norme2. A lone point is its own neighbour at distance zero, so an outline
    // of coincident points ends empty.
    const float limit = SMALLF * SMALLF;
    for (CElement<int> *e = First; e;) {
        CElement<int> *following = e->next;
        if ((Pos(V, NextOf(this, e)->data) - Pos(V, e->data)).Norme2() < limit) DelEl(e);
        e = following;
    }
    for (CElement<int> *e = First; e;) {
        CElement<int> *following = e->next;
        const CVector &P = Pos(V, e->data);
        const CVector B = Pos(V, NextOf(this, e)->data) - P;
        const CVector A = Pos(V, PrevOf(this, e)->data) - P;
        const float u = B.Norme(), w = A.Norme();
        // Tested again because removals in this pass create new neighbour pairs; it also keeps u
        // from being zero in the division below.
        bool drop = u < SMALLF;
        if (!drop && w > 0.0f) {
            // The margin on the cosine shrinks once the two edges together exceed 1: lengths 4 and
            // 6 give scale 0.1, so long edges must be closer to collinear before the point goes.
            const float scale = u + w > 1.0f ? 1.0f / (u + w) : 1.0f;
            drop = f_abs((A | B) / (u * w)) > 1.0f - SMALLF * scale;
        }
        if (drop) DelEl(e);
        e = following;
    }
}

void CFigure::OptimizeHugeFrom(CVertex *V) {
    if (Length < 1) return;
    for (CElement<int> *e = First; e;) {
        CElement<int> *following = e->next;
        const CVector &P = Pos(V, e->data);
        const CVector &Q = Pos(V, NextOf(this, e)->data);
        const CVector &R = Pos(V, PrevOf(this, e)->data);
        CVector A = R - P, B = Q - P;
        const CVector C = R - Q;
        const float a = A.Norme(), b = B.Norme();
        bool drop = b < SMALLF2;
        if (!drop) {
            // b is at least SMALLF2 here, so the sum is not zero.
            const float k = SMALLF3 / (a + b);
            A.Normalise();
            B.Normalise();
            const float c = A | B;
            // A cosine near 1 is a fold-back. A point on a straight run goes only when its
            // neighbours nearly coincide.
            drop = c > 1.0f - k || (c < k - 1.0f && C.Norme() < SMALLF2);
        }
        if (drop) DelEl(e);
        e = following;
    }
}

bool TRIANGULARISATION_PlanSecant2(CVertex *V, CFigure *f, CVector N, int a, int b) {
    const CVector &B = Pos(V, b);
    // n lies in the outline's plane, perpendicular to the edge, so s below is a signed distance
    // from the edge's line.
    CVector n = N ^ (B - Pos(V, a));
    n.Normalise();
    const float t = SMALLF_TRIANGULARISATION;
    int pos = 0, neg = 0;
    for (int *p = f->GetFirst(); p; p = f->GetNext()) {
        if (*p == a || *p == b) continue;
        const float s = (Pos(V, *p) - B) | n;
        if (s > t) pos++;
        else if (s < -t) neg++;
    }
    return pos > 0 && neg > 0;
}

void CFigure::ConvexHull(CVertex *V, CVector N) {
    int i = 0;
    while (i < Length) {
        const int a = (*this)[i], b = (*this)[(i + 1) % Length];
        // After a removal i stays put, since the next point has moved into that index. Each step
        // removes a point or advances, so the loop ends.
        if (TRIANGULARISATION_PlanSecant2(V, this, N, a, b)) Del(i);
        else i++;
    }
}

bool CFigure::Sens(int dir, CVertex *V, CVector N) {
    if (Length <= 0) return false;
    CFigure hull;
    // The reduction deletes points, so it runs on a copy.
    hull.Copy(this);
    hull.ConvexHull(V, N);
    if (hull.Length <= 0) return false;
    // On a convex outline one corner gives the winding: A (0,0), B (1,0), C (1,1) with N along +z
    // gives +1, true for dir 1 and false for dir -1. Hulls of one or two points give zero, hence
    // false for either dir.
    const CVector &A = Pos(V, hull.Last->data);
    const CVector &B = Pos(V, hull.First->data);
    const CVector &C = Pos(V, hull.First->next ? hull.First->next->data : hull.First->data);
    const float s = (float)dir * (((B - A) ^ (C - B)) | N);
    return s > 0.0f;
}

