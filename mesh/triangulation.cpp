// Ear-clipping triangulation of outlines with holes: bridges, the 3- and
// 4-point cases, the clipping with its convexity shortcut, the closing fan
// and the geometric helpers.
#include "mesh/triangulation.h"

#include "mesh/object3d.h"

#include <algorithm>
#include <cmath>
#include <limits>

thread_local float SMALLF_TRIANGULARISATION = SMALLF;
thread_local float SMALLF_TRIANGULARISATION2 = SMALLF2;
thread_local int SENS = 1;
std::atomic<int> count_number_of_triangularisation{0};
std::atomic<long long> TRIANGULARISATION_SortedBridgePairs{1LL << 21};

namespace {

const CVector &Pos(CVertex *V, int i) { return V[i].Stok; }

void RefreshTolerances() {
    SMALLF_TRIANGULARISATION = SMALLF;
    SMALLF_TRIANGULARISATION2 = SMALLF2;
}

CElement<int> *NextOf(CFigure *f, CElement<int> *e) { return e->next ? e->next : f->First; }
CElement<int> *PrevOf(CFigure *f, CElement<int> *e) { return e->prev ? e->prev : f->Last; }

// The line of edge P -> Q in the plane of normal N: unit normal n and
// offset d; the signed distance of X is n . X - d, negative inside a
// clockwise outline.
struct EdgeLine {
    CVector n;
    float d;
    EdgeLine(const CVector &P, const CVector &Q, const CVector &N) {
        n = N ^ (Q - P);
        n.Normalise();
        d = n | P;
    }
    float Distance(const CVector &X) const { return (n | X) - d; }
};

CShortFace MakeFace(int a, int b, int c, const CTriangulationAttributes &attr) {
    CShortFace f;
    f.i0 = a;
    f.i1 = b;
    f.i2 = c;
    f.nT = (int16_t)attr.nT;
    f.nT2 = (int16_t)attr.nT2;
    f.nL = attr.nL;
    f.Ref = attr.Ref;
    f.Tag = (int16_t)attr.Tag;
    return f;
}

// Cosine of the angle between a and b; 0 when either is zero.
float Cosine(const CVector &a, const CVector &b) {
    const float la = a.Norme(), lb = b.Norme();
    if (la <= 0.0f || lb <= 0.0f) return 0.0f;
    return (a | b) / (la * lb);
}

// Counts of positions among the points of one outline, as FIGURE_Recurence
// counts them (within SMALLF2, the first point counted twice), in
// O(log n) per query from the points sorted along x.
class PointCounter {
public:
    PointCounter(CFigure *F, CVertex *V) {
        tol_ = SMALLF2;
        int k = 0;
        for (CElement<int> *e = F->First; e; e = e->next, k++) pts_.push_back({Pos(V, e->data), k});
        std::sort(pts_.begin(), pts_.end(), [](const Entry &a, const Entry &b) { return a.p.x < b.p.x; });
    }
    int Count(const CVector &P) const {
        const float lim = tol_ * tol_;
        auto it = std::lower_bound(pts_.begin(), pts_.end(), P.x - tol_,
                                   [](const Entry &e, float x) { return e.p.x < x; });
        int n = 0;
        bool first = false;
        for (; it != pts_.end() && it->p.x <= P.x + tol_; ++it)
            if ((it->p - P).Norme2() < lim) {
                n++;
                if (it->position == 0) first = true;
            }
        return n + (first ? 1 : 0);
    }

private:
    struct Entry {
        CVector p;
        int position;
    };
    float tol_;
    std::vector<Entry> pts_;
};

// The output position of each distinct index of an outline: base, base + 1,
// ... in the order of first appearance. A short outline keeps its distinct
// indices in a small table searched in turn; a longer one a table over
// every index up to its largest.
class OutlineMap {
public:
    static const int kSmall = 32;

    // Calls add(i) for each distinct index i of F in order of first
    // appearance (F holds no negative index).
    template <class Add>
    void Build(CFigure *F, int base, Add add) {
        base_ = base;
        n_ = 0;
        small_ = F->Length <= kSmall;
        if (small_) {
            for (CElement<int> *e = F->First; e; e = e->next) {
                const int v = e->data;
                int k = 0;
                while (k < n_ && seen_[k] != v) k++;
                if (k < n_) continue;
                seen_[n_++] = v;
                add(v);
            }
            return;
        }
        int largest = 0;
        for (CElement<int> *e = F->First; e; e = e->next) largest = std::max(largest, e->data);
        dense_.assign((size_t)largest + 1, -1);
        for (CElement<int> *e = F->First; e; e = e->next)
            if (dense_[(size_t)e->data] == -1) {
                dense_[(size_t)e->data] = base_ + n_++;
                add(e->data);
            }
    }

    // v is an index of the outline the table was built from.
    int operator()(int v) const {
        if (!small_) return dense_[(size_t)v];
        int k = 0;
        while (seen_[k] != v) k++;
        return base_ + k;
    }

private:
    int seen_[kSmall];
    int base_ = 0, n_ = 0;
    bool small_ = true;
    std::vector<int> dense_;
};

// Where a call's copies of the outline vertices go: the records themselves
// or their indices into V.
inline void PushVertex(std::vector<CVertex> &out, const CVertex *V, int i) { out.push_back(V[i]); }
inline void PushVertex(std::vector<int> &out, const CVertex *, int i) { out.push_back(i); }

// The ear clipping and the closing fan over F, writing faces through the
// map table (map == nullptr: the source indices themselves). Returns false
// when a fan triangle runs against the convention (checkFan only).
struct ClipSettings {
    bool pointInside;  // refuse ears holding a point of F
    int stopBelow;     // the convexity shortcut ends the clipping when r < stopBelow
    int maxTurns;      // > 0: a fixed limit on all turns; 0: two circuits without an ear
    bool checkFan;
    int maxFaces;      // faces that may still be written; negative: no limit
};

// True when F is convex the way outer outlines run: no point lies beyond
// the tolerance on the positive side of the edge before it, and the edges
// turn once around in all. Every edge then bounds the rest of the outline,
// so the clipping would only count down its convexity shortcut and hand the
// whole outline to the fan; checking it in one pass saves that quadratic
// count on long convex outlines.
bool ConvexOutline(CVertex *V, CFigure *F, const CVector &N) {
    const float T = SMALLF_TRIANGULARISATION;
    CVector Nu = N;
    Nu.Normalise();
    double total = 0.0;
    for (CElement<int> *e = F->First; e; e = e->next) {
        CElement<int> *q = NextOf(F, e), *x = NextOf(F, q);
        const CVector &P = Pos(V, e->data), &Q = Pos(V, q->data), &X = Pos(V, x->data);
        // Measured from P: the offset form loses the tolerance far from the origin.
        if ((EdgeLine(P, Q, N).n | (X - P)) > T) return false;
        const CVector a = Q - P, b = X - Q;
        total += std::atan2((double)((a ^ b) | Nu), (double)(a | b));
    }
    return std::fabs(std::fabs(total) - 2.0 * 3.14159265358979) < 1e-3;
}

bool ClipAndFan(CVertex *V, CFigure *F, const CVector &N, const OutlineMap *map, std::vector<CShortFace> &outF,
                const CTriangulationAttributes &attr, const ClipSettings &cs) {
    auto idx = [&](int v) { return map ? (*map)(v) : v; };
    auto room = [&]() { return cs.maxFaces < 0 || (int)outF.size() < cs.maxFaces; };
    const float T = SMALLF_TRIANGULARISATION;
    SENS = 1;
    CElement<int> *s = F->First;
    int i = 0, r = F->Length, t = 0, turns = 0;
    bool direct = false;
    if (cs.maxTurns == 0 && ConvexOutline(V, F, N)) s = nullptr;
    while (F->Length >= 3 && s) {
        CElement<int> *q = NextOf(F, s);
        const CVector &P = Pos(V, s->data), &Q = Pos(V, q->data);
        const EdgeLine line(P, Q, N);
        bool convexStep = false;
        if (!direct) {
            bool positive = false;
            for (CElement<int> *x = F->First; x && !positive; x = x->next) {
                if (x->data == s->data || x->data == q->data) continue;
                const float dist = line.Distance(Pos(V, x->data));
                positive = SENS == 1 ? dist > T : dist < -T;
            }
            convexStep = !positive;
        }
        if (convexStep) {
            r--;
            direct = false;
            s = NextOf(F, s);
            i++;
        } else {
            CElement<int> *rp = PrevOf(F, s);
            const int R = rp->data, Pi = s->data, Qi = q->data;
            const bool refused = line.Distance(Pos(V, R)) > 0.0f ||
                                 TRIANGULARISATION_NouveauSegmentIntersectionnant(V, F, N, R, Qi, false) ||
                                 (cs.pointInside && TRIANGULARISATION_PointsInsideTriangle(V, F, N, R, Pi, Qi));
            if (refused) {
                direct = true;
                s = NextOf(F, s);
                i++;
                r = F->Length;
            } else {
                if (!room()) break;
                outF.push_back(MakeFace(idx(R), idx(Pi), idx(Qi), attr));
                F->DelEl(s);
                s = rp;
                i = i == 0 ? F->Length - 1 : i - 1;
                direct = false;
                t = 0;
                r = F->Length;
            }
        }
        if (i >= F->Length) i = 0;
        t++;
        turns++;
        if (r < cs.stopBelow) break;
        if (cs.maxTurns > 0 ? turns >= cs.maxTurns : t >= 2 * F->Length) break;
    }
    bool ok = true;
    if (F->Length >= 3) {
        CElement<int> *p0 = F->First;
        const CVector &A = Pos(V, p0->data);
        const float T2 = SMALLF_TRIANGULARISATION2;
        for (CElement<int> *pk = p0->next; pk && pk->next; pk = pk->next) {
            if (!room()) break;
            outF.push_back(MakeFace(idx(p0->data), idx(pk->data), idx(pk->next->data), attr));
            if (cs.checkFan) {
                const CVector c = (Pos(V, pk->next->data) - A) ^ (Pos(V, pk->data) - A);
                if (c.Norme2() > T2 * T2 && (c | N) < 0.0f) ok = false;
            }
        }
    }
    return ok;
}

bool HasNegativeIndex(CFigure *F) {
    for (CElement<int> *e = F->First; e; e = e->next)
        if (e->data < 0) return true;
    return false;
}

void FreeList(CList<CFigure> *L) {
    for (CElement<CFigure> *e = L->First; e; e = e->next) e->data.Free();
    L->Free();
}

// Squared length of the longest edge of F, the closing edge included.
float LongestEdge2(CVertex *V, CFigure *F) {
    float best = 0.0f;
    for (CElement<int> *e = F->First; e; e = e->next) {
        const float l = (Pos(V, NextOf(F, e)->data) - Pos(V, e->data)).Norme2();
        if (l > best) best = l;
    }
    return best;
}

// Neighbours of the point at element e lie in the same direction from it.
bool Folds(CVertex *V, CFigure *F, CElement<int> *e) {
    const CVector &P = Pos(V, e->data);
    return Cosine(Pos(V, PrevOf(F, e)->data) - P, Pos(V, NextOf(F, e)->data) - P) > 1.0f - SMALLF2;
}

// Whether X lies inside the corner of outline F at element e (between the
// edges into and out of e, on their inner side), by the side values of the
// face convention.
bool InCorner(CVertex *V, CFigure *F, CElement<int> *e, const CVector &X, const CVector &N) {
    const CVector &P = Pos(V, PrevOf(F, e)->data), &O = Pos(V, e->data), &Q = Pos(V, NextOf(F, e)->data);
    auto side = [&](const CVector &U, const CVector &W, const CVector &Y) { return ((Y - U) ^ (W - U)) | N; };
    const bool in = side(P, O, X) > 0.0f, out = side(O, Q, X) > 0.0f;
    return side(P, O, Q) > 0.0f ? in && out : in || out;
}

// The bridge search as a plain walk over the pairs in order, keeping the
// shortest that crosses nothing; for outlines too long to sort their pairs.
// With recurring set it is the last resort of the search: a hole whose
// every reachable point of W recurs (a pocket between two earlier bridges
// sees no other) would be dropped and covered by the outer's triangles, so
// a recurring point of W ends its bridge, at the one occurrence whose
// corner holds the hole's point.
bool FindBridgeInOrder(CVertex *V, CList<CFigure> *L, CFigure *W, CFigure *H, const CVector &N,
                       const std::vector<char> &holeOk, bool recurring = false) {
    const PointCounter inW(W, V), inH(H, V);
    for (int pass = 0; pass < 2; pass++) {
        const bool careful = pass == 0;
        float best = std::numeric_limits<float>::infinity();
        bool found = false;
        int M = 0;
        for (CElement<int> *o = W->First; o; o = o->next, M++) {
            const CVector &O = Pos(V, o->data);
            if (inH.Count(O) > 1 || (inW.Count(O) > 1) != recurring || Folds(V, W, o)) continue;
            int n = 0;
            for (CElement<int> *x = H->First; x; x = x->next, n++) {
                if (!holeOk[(size_t)n]) continue;
                const CVector &X = Pos(V, x->data);
                const float d2 = (X - O).Norme2();
                if (!(d2 < best)) continue;  // only a strictly shorter pair replaces the one found
                if (recurring && !InCorner(V, W, o, X, N)) continue;
                bool crosses = TRIANGULARISATION_NouveauSegmentIntersectionnant(V, W, N, o->data, x->data, careful);
                for (CFigure *g = L->GetFirst2(); g && !crosses; g = L->GetNext2())
                    crosses = TRIANGULARISATION_NouveauSegmentIntersectionnant(V, g, N, o->data, x->data, careful);
                if (crosses) continue;
                best = d2;
                H->BridgeOuter = M;
                H->BridgeHole = n;
                found = true;
            }
        }
        if (found) return true;
    }
    return false;
}

// The bridge from the working outline W to hole H: the shortest pair
// (outer point, hole point) whose segment crosses no outline of the list
// and no edge of W, between points that neither recur nor fold. Writes
// H's BridgeOuter and BridgeHole; false when no pair qualifies. With
// lastResort the bridge may also end at a point where earlier bridges meet:
// the sweeps take it only once they find no other bridge for the holes left,
// which would otherwise be dropped under the outer's triangles.
bool FindBridge(CVertex *V, CList<CFigure> *L, CFigure *W, CFigure *H, const CVector &N, bool lastResort = false) {
    const PointCounter inW(W, V), inH(H, V);
    // Hole points that may end a bridge.
    std::vector<char> holeOk((size_t)H->Length, 0);
    {
        int n = 0;
        for (CElement<int> *x = H->First; x; x = x->next, n++) {
            const CVector &X = Pos(V, x->data);
            holeOk[(size_t)n] = inW.Count(X) <= 1 && inH.Count(X) <= 1 && !Folds(V, H, x);
        }
    }
    // Candidate pairs of points that may end a bridge, shortest first (the
    // earlier outer point, then the earlier hole point, among equal
    // lengths): the first pair whose segment crosses nothing is the
    // shortest such pair, the one found first among equals.
    struct Pair {
        float d2;
        int M, n;
        int o, x;
    };
    if ((long long)W->Length * (long long)H->Length > TRIANGULARISATION_SortedBridgePairs)
        return FindBridgeInOrder(V, L, W, H, N, holeOk) || (lastResort && FindBridgeInOrder(V, L, W, H, N, holeOk, true));
    std::vector<Pair> pairs;
    {
        int M = 0;
        for (CElement<int> *o = W->First; o; o = o->next, M++) {
            const CVector &O = Pos(V, o->data);
            if (inH.Count(O) > 1 || inW.Count(O) > 1 || Folds(V, W, o)) continue;
            int n = 0;
            for (CElement<int> *x = H->First; x; x = x->next, n++)
                if (holeOk[(size_t)n]) pairs.push_back(Pair{(Pos(V, x->data) - O).Norme2(), M, n, o->data, x->data});
        }
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair &a, const Pair &b) {
        if (a.d2 != b.d2) return a.d2 < b.d2;
        return a.M != b.M ? a.M < b.M : a.n < b.n;
    });
    for (int pass = 0; pass < 2; pass++) {
        const bool careful = pass == 0;
        for (const Pair &p : pairs) {
            if (!(p.d2 < std::numeric_limits<float>::infinity())) break;
            bool crosses = TRIANGULARISATION_NouveauSegmentIntersectionnant(V, W, N, p.o, p.x, careful);
            for (CFigure *g = L->GetFirst2(); g && !crosses; g = L->GetNext2())
                crosses = TRIANGULARISATION_NouveauSegmentIntersectionnant(V, g, N, p.o, p.x, careful);
            if (crosses) continue;
            H->BridgeOuter = p.M;
            H->BridgeHole = p.n;
            return true;
        }
    }
    return lastResort && FindBridgeInOrder(V, L, W, H, N, holeOk, true);
}

// Copies the new vertices and faces of a call into the caller's arrays;
// nothing is written when they do not fit.
bool CopyOut(const std::vector<CVertex> &tV, const std::vector<CShortFace> &tF, CVertex *outV, CShortFace *outF,
             int *nV, int *nF, int maxV, int maxF) {
    if ((long long)*nV + (long long)tV.size() > (long long)maxV ||
        (long long)*nF + (long long)tF.size() > (long long)maxF)
        return false;
    for (const CVertex &v : tV) {
        CVertex &o = outV[(*nV)++];
        o.Stok = v.Stok;
        o.Calc = v.Calc;
        o.Norm = v.Norm;
        o.Map = v.Map;
        o.Map2 = v.Map2;
    }
    const int base = *nV - (int)tV.size();
    for (const CShortFace &f : tF) {
        CShortFace &o = outF[(*nF)++];
        o.i0 = f.i0 + base;
        o.i1 = f.i1 + base;
        o.i2 = f.i2 + base;
        o.nT = f.nT;
        o.nT2 = f.nT2;
        o.nL = f.nL;
        o.Tag = f.Tag;
        o.Ref = f.Ref;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// One outline

namespace {

template <class Out>
bool SimpleInto(CVertex *V, CFigure *F, CVector N, Out &outV, std::vector<CShortFace> &outF,
                const CTriangulationAttributes &attr) {
    if (F->Length < 3) return true;
    RefreshTolerances();
    if (HasNegativeIndex(F)) return false;
    OutlineMap map;
    // No exact-size reserve here: called once per outline on the same
    // vectors, it would copy the whole output each time.
    map.Build(F, (int)outV.size(), [&](int v) { PushVertex(outV, V, v); });
    auto m = [&](int k) { return map((*F)[k]); };
    if (F->Length == 3) {
        outF.push_back(MakeFace(m(0), m(1), m(2), attr));
        return true;
    }
    if (F->Length == 4) {
        const int p0 = (*F)[0], p1 = (*F)[1], p2 = (*F)[2], p3 = (*F)[3];
        if (TRIANGULARISATION_PointsInsideTriangle(V, F, N, p0, p1, p2) ||
            TRIANGULARISATION_PointsInsideTriangle(V, F, N, p0, p2, p3)) {
            outF.push_back(MakeFace(m(0), m(1), m(3), attr));
            outF.push_back(MakeFace(m(1), m(2), m(3), attr));
        } else {
            outF.push_back(MakeFace(m(0), m(1), m(2), attr));
            outF.push_back(MakeFace(m(0), m(2), m(3), attr));
        }
        return true;
    }
    const ClipSettings cs{true, 2, 0, true, -1};
    return ClipAndFan(V, F, N, &map, outF, attr, cs);
}

template <class Out>
bool HolesInto(CVertex *V, CList<CFigure> *L, CVector N, Out &outV, std::vector<CShortFace> &outF,
               const CTriangulationAttributes &attr) {
    count_number_of_triangularisation.fetch_add(1, std::memory_order_relaxed);
    RefreshTolerances();
    if (!L->First) return true;
    if (L->Length == 1) {
        const bool ok = SimpleInto(V, &L->First->data, N, outV, outF, attr);
        FreeList(L);
        return ok;
    }
    // The outer outline holds the longest edge; the earliest one wins ties.
    CElement<CFigure> *outer = nullptr;
    float longest = 0.0f;
    for (CElement<CFigure> *e = L->First; e; e = e->next) {
        const float l = LongestEdge2(V, &e->data);
        if (l > longest) {
            longest = l;
            outer = e;
        }
    }
    if (!outer) {  // every outline collapsed to a point: nothing to cover
        FreeList(L);
        return true;
    }
    CFigure W;
    W.Copy(&outer->data);
    outer->data.Free();
    L->DelEl(outer);

    const float coarse = SMALLF3 * SMALLF3;
    int c = 0;
    bool last = false;
    while (L->Length > 0) {
        c++;
        CFigure *H = L->GetFirst();
        while (H) {
            if (LongestEdge2(V, H) <= coarse) {
                H->Free();
                H = L->DeleteAndGetNext();
            } else if (FindBridge(V, L, &W, H, N, last)) {
                W.Add(H->BridgeOuter, H, H->BridgeHole);
                H->Free();
                H = L->DeleteAndGetNext();
                c = 0;
            } else {
                H = L->GetNext();
            }
        }
        if (!(L->Length > 0 && c < L->Length)) {
            if (L->Length > 0 && !last) { last = true; c = 0; continue; }
            break;
        }
        if (last && c == 0) last = false;
    }
    const bool ok = SimpleInto(V, &W, N, outV, outF, attr);
    W.Free();
    FreeList(L);
    return ok;
}

}  // namespace

bool TriangularisationSimple(CVertex *V, CFigure *F, CVector N, std::vector<CVertex> &outV,
                             std::vector<CShortFace> &outF, const CTriangulationAttributes &attr) {
    return SimpleInto(V, F, N, outV, outF, attr);
}

bool TriangularisationSimple(CVertex *V, CFigure *F, CVector N, std::vector<int> &outIndex,
                             std::vector<CShortFace> &outF, const CTriangulationAttributes &attr) {
    return SimpleInto(V, F, N, outIndex, outF, attr);
}

// ---------------------------------------------------------------------------
// Outlines with holes

bool Triangularisation0(CVertex *V, CList<CFigure> *L, CVector N, std::vector<CVertex> &outV,
                        std::vector<CShortFace> &outF, const CTriangulationAttributes &attr) {
    return HolesInto(V, L, N, outV, outF, attr);
}

bool Triangularisation0(CVertex *V, CList<CFigure> *L, CVector N, std::vector<int> &outIndex,
                        std::vector<CShortFace> &outF, const CTriangulationAttributes &attr) {
    return HolesInto(V, L, N, outIndex, outF, attr);
}

// ---------------------------------------------------------------------------
// Array forms

bool Triangularisation0(CVertex *V, CList<CFigure> *L, CVector N, CVertex *outV, CShortFace *outF, int *nV,
                        int *nF, int maxV, int maxF, int nT, int nT2, int nL, unsigned char Ref, int Tag) {
    std::vector<CVertex> tV;
    std::vector<CShortFace> tF;
    const bool ok = Triangularisation0(V, L, N, tV, tF, CTriangulationAttributes{nT, nT2, nL, Ref, Tag});
    return CopyOut(tV, tF, outV, outF, nV, nF, maxV, maxF) && ok;
}

bool Triangularisation(CVertex *V, CList<CFigure> *L, CVector N, CVertex *outV, CShortFace *outF, int *nV, int *nF,
                       int maxV, int maxF, int nT, int nT2, int nL, unsigned char Ref) {
    return Triangularisation0(V, L, N, outV, outF, nV, nF, maxV, maxF, nT, nT2, nL, Ref, 0);
}

bool Triangularisation2(CVertex *V, CList<CFigure> *L, CVector N, CVertex *outV, CShortFace *outF, int *nV, int *nF,
                        int maxV, int maxF, int nT, int nT2, int nL, int, unsigned char Ref, int Tag) {
    return Triangularisation0(V, L, N, outV, outF, nV, nF, maxV, maxF, nT, nT2, nL, Ref, Tag);
}

bool TriangularisationSimple(CVertex *V, CFigure *F, CVector N, CVertex *outV, CShortFace *outF, int *nV, int *nF,
                             int maxV, int maxF, int nT, int nT2, int nL, unsigned char Ref, int Tag) {
    std::vector<CVertex> tV;
    std::vector<CShortFace> tF;
    const bool ok = TriangularisationSimple(V, F, N, tV, tF, CTriangulationAttributes{nT, nT2, nL, Ref, Tag});
    return CopyOut(tV, tF, outV, outF, nV, nF, maxV, maxF) && ok;
}

bool TriangularisationSimple(CVertex *V, CFigure *F, CVector N, CVertex *outV, CShortFace *outF, int *nV, int *nF,
                             int maxV, int maxF, int nT, int nT2, int nL, int, unsigned char Ref) {
    return TriangularisationSimple(V, F, N, outV, outF, nV, nF, maxV, maxF, nT, nT2, nL, Ref, 0);
}

bool TriangularisationSimple2(CVertex *V, CFigure *F, CVector N, CVertex *outV, CShortFace *outF, int *nV, int *nF,
                              int maxV, int maxF, int nT, int nT2, int nL, int, unsigned char Ref, int Tag) {
    return TriangularisationSimple(V, F, N, outV, outF, nV, nF, maxV, maxF, nT, nT2, nL, Ref, Tag);
}

void TriangularisationSimplePreserve(CVertex *V, CFigure *F, CVector N, CShortFace *outF, int *, int *nF,
                                     int maxF) {
    RefreshTolerances();
    SENS = 1;
    if (!F->First || HasNegativeIndex(F)) return;
    std::vector<CShortFace> faces;
    const ClipSettings cs{false, 1, 500, false, std::max(0, maxF - *nF)};
    ClipAndFan(V, F, N, nullptr, faces, CTriangulationAttributes{}, cs);
    for (const CShortFace &f : faces) {
        CShortFace &o = outF[(*nF)++];
        o.i0 = f.i0;
        o.i1 = f.i1;
        o.i2 = f.i2;
    }
}

// ---------------------------------------------------------------------------
// Helpers

bool TRIANGULARISATION_PlanSecant(CVertex *V, CFigure *F, float a, float b, float c, float d, int i, int j) {
    const float T = SMALLF_TRIANGULARISATION;
    for (int *p = F->GetFirst(); p; p = F->GetNext()) {
        if (*p == i || *p == j) continue;
        const CVector &X = Pos(V, *p);
        const float v = a * X.x + b * X.y + c * X.z + d;
        if (SENS == 1 ? v > T : v < -T) return true;
    }
    return false;
}

bool TRIANGULARISATION_NouveauSegmentIntersectionnant(CVertex *V, CFigure *F, CVector N, int a, int b, bool careful) {
    const float T = SMALLF_TRIANGULARISATION, T2 = SMALLF_TRIANGULARISATION2;
    const CVector &A = Pos(V, a), &B = Pos(V, b);
    const CVector D = B - A;
    const float lD = D.Norme();
    if (lD <= 0.0f) return false;  // a segment of no length crosses nothing
    CVector n = N ^ D;
    n.Normalise();
    const float d0 = n | B;
    // Segments that cross have overlapping boxes: the simple test passes
    // over the edges whose box lies apart from a-b's.
    const CVector lo = MakeVector(std::min(A.x, B.x), std::min(A.y, B.y), std::min(A.z, B.z));
    const CVector hi = MakeVector(std::max(A.x, B.x), std::max(A.y, B.y), std::max(A.z, B.z));
    const float scale = std::max({f_abs(lo.x), f_abs(lo.y), f_abs(lo.z), f_abs(hi.x), f_abs(hi.y), f_abs(hi.z)});
    // The careful test's touch lies within T of both segments' parameter
    // ranges: the boxes, each widened by T times its length (and a rounding
    // margin), overlap.
    auto careBox = [&](const CVector &P0, const CVector &P1, float lE) {
        const float w = T * (lD + lE) + 1e-5f * (1.0f + scale);
        return !((P0.x < lo.x - w && P1.x < lo.x - w) || (P0.x > hi.x + w && P1.x > hi.x + w) ||
                 (P0.y < lo.y - w && P1.y < lo.y - w) || (P0.y > hi.y + w && P1.y > hi.y + w) ||
                 (P0.z < lo.z - w && P1.z < lo.z - w) || (P0.z > hi.z + w && P1.z > hi.z + w));
    };
    for (CElement<int> *e = F->First; e; e = e->next) {
        const int i0 = e->data, i1 = NextOf(F, e)->data;
        if (i0 == a || i0 == b || i1 == a || i1 == b) continue;
        const CVector &P0 = Pos(V, i0), &P1 = Pos(V, i1);
        if (!careful && ((P0.x < lo.x && P1.x < lo.x) || (P0.x > hi.x && P1.x > hi.x) || (P0.y < lo.y && P1.y < lo.y) ||
                         (P0.y > hi.y && P1.y > hi.y) || (P0.z < lo.z && P1.z < lo.z) || (P0.z > hi.z && P1.z > hi.z)))
            continue;
        const CVector E = P1 - P0;
        const float lE2 = E.Norme2();
        if (careful && lE2 > T2 * T2) {
            // Not parallel to a-b and with a box apart from a-b's (widened by
            // the parameter tolerance): no touch is possible.
            const float ED = E | D;
            if (ED * ED < (1.0f - 2.0f * T2) * lE2 * lD * lD && !careBox(P0, P1, std::sqrt(lE2))) continue;
        }
        const float lE = E.Norme();
        if (lE <= T2) continue;
        CVector m = N ^ E;
        m.Normalise();
        const float d1 = m | P1;
        const float n0 = n | P0, n1 = n | P1;
        const float mA = m | A, mB = m | B;
        if (!careful) {
            const float h0 = n0 - d0, h1 = n1 - d0;
            if (!(h0 * h1 < 0.0f)) continue;
            const float u = h0 / (n0 - n1);
            if (u < T2 || u > 1.0f - T2) continue;
            const float gA = mA - d1, gB = mB - d1;
            if (!(gA * gB < 0.0f)) continue;
            const float s = gA / (mA - mB);
            if (s < T2 || s > 1.0f - T2) continue;
            return true;
        }
        if (f_abs((E | D) / (lE * lD)) >= 1.0f - T2) {
            if (f_abs(mB - d1) < T2) return true;
            continue;
        }
        if (!careBox(P0, P1, lE)) continue;
        const float u = (d0 - n0) / (n1 - n0);
        const float s = (mA - d1) / (mA - mB);
        if (u >= -T && u <= 1.0f + T && s >= -T && s <= 1.0f + T) return true;
    }
    return false;
}

bool TRIANGULARISATION_PointsInsideTriangle(CVertex *V, CFigure *F, CVector N, int a, int b, int c) {
    const float T2 = SMALLF_TRIANGULARISATION2;
    if (a == b || b == c || a == c) return false;
    const CVector &A = Pos(V, a), &B = Pos(V, b), &C = Pos(V, c);
    if ((B - A).Norme() <= T2 || (C - B).Norme() <= T2 || (A - C).Norme() <= T2) return false;
    const EdgeLine ab(A, B, N), bc(B, C, N), ca(C, A, N);
    // A point inside lies in the triangle's box (widened by a rounding margin).
    const float margin = 1e-4f * (1.0f + std::max({f_abs(A.x), f_abs(A.y), f_abs(A.z), f_abs(B.x), f_abs(B.y),
                                                   f_abs(B.z), f_abs(C.x), f_abs(C.y), f_abs(C.z)}));
    const CVector lo = MakeVector(std::min({A.x, B.x, C.x}) - margin, std::min({A.y, B.y, C.y}) - margin,
                                  std::min({A.z, B.z, C.z}) - margin);
    const CVector hi = MakeVector(std::max({A.x, B.x, C.x}) + margin, std::max({A.y, B.y, C.y}) + margin,
                                  std::max({A.z, B.z, C.z}) + margin);
    for (int *p = F->GetFirst(); p; p = F->GetNext()) {
        if (*p == a || *p == b || *p == c) continue;
        const CVector &X = Pos(V, *p);
        if (X.x < lo.x || X.x > hi.x || X.y < lo.y || X.y > hi.y || X.z < lo.z || X.z > hi.z) continue;
        if ((X - A).Norme() <= T2 || (X - B).Norme() <= T2 || (X - C).Norme() <= T2) continue;
        if (ab.Distance(X) <= 0.0f && bc.Distance(X) <= 0.0f && ca.Distance(X) <= 0.0f) {
            F->GetNext();
            return true;
        }
    }
    return false;
}

int FIGURE_Recurence(CFigure *F, CVertex *V, int i) {
    const CVector &P = Pos(V, i);
    const float lim = SMALLF2 * SMALLF2;
    int n = 0;
    bool first = false;
    for (CElement<int> *e = F->First; e; e = e->next)
        if ((Pos(V, e->data) - P).Norme2() < lim) {
            n++;
            if (e == F->First) first = true;
        }
    return n + (first ? 1 : 0);
}

bool FIGURE_Recurence(CFigure *F, CVertex *V, int i, int j, int k) {
    if (FIGURE_Recurence(F, V, i) > 1) return true;
    const CVector &P = Pos(V, i);
    return Cosine(Pos(V, k) - P, Pos(V, j) - P) > 1.0f - SMALLF2;
}
