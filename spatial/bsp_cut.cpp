// Face cutting passes of the solid tree: arrays of compact faces cut along
// the tree's planes, either walked down the tree (InOut, InOutNoMap: every
// piece ends marked inside or outside) or cut by every plane of the plane
// list in turn (CutFacesMap, CutFaces). Each cut adds at most two corners
// and two faces; the work arrays grow as needed.
#include "spatial/bsp_volumic.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

constexpr int64_t kMaxRecords = std::numeric_limits<int32_t>::max();

inline void PointCorners(CShortFaceMap &f, CShortVertexMap *v) {
    f.p0 = &v[f.i0];
    f.p1 = &v[f.i1];
    f.p2 = &v[f.i2];
}

inline void SetCorners(CShortFaceMap &f, CShortVertexMap *v, int a, int b, int c) {
    f.i0 = a;
    f.i1 = b;
    f.i2 = c;
    PointCorners(f, v);
}

// Capacity for need records: at least double the old one, within 32 bits.
int64_t GrownCapacity(int64_t need, int64_t old) {
    int64_t cap = old * 2;
    if (cap < need) cap = need;
    if (cap < 64) cap = 64;
    if (cap > kMaxRecords) cap = kMaxRecords;
    return cap;
}

enum class Fields { Map, NoMap };

// The crossing on corner l -> o at parameter t, appended to the corners.
int NewCorner(CBSPVolumic &t, int l, int o, float s, Fields fields) {
    CShortVertexMap *v = t.VerticesMap;
    const int k = t.nVerticesMap++;
    CShortVertexMap &x = v[k];
    const CShortVertexMap &L = v[l], &O = v[o];
    x.Stok = L.Stok + (O.Stok - L.Stok) * s;
    x.Calc = L.Calc + (O.Calc - L.Calc) * s;
    if (fields == Fields::Map) x.Map = L.Map + (O.Map - L.Map) * s;
    else x.Map = MakeVector2(0, 0);
    x.Done = 0;
    x.Extra = 0;
    x.Dist = 0;
    return k;
}

// How the walks and the plane passes treat one face against one plane.
struct CutRule {
    float keep;        // I, J below it: whole to the other corners' side
    bool mixedKeeps;   // one below keep and the other above 1 - keep also keeps it whole
    bool neverKeep;    // every face with corners on both sides is cut
    float snap;        // crossing within snap of a corner becomes that corner; 0 never
    Fields fields;
};

// Result of one face against one plane.
struct FaceCut {
    int k;              // corners above tau
    bool lone_side;     // piece side of the lone corner: true front
    bool whole;         // not cut
    bool whole_front;   // side of a whole face (k 1 or 2)
    int L, B, C;        // corner indices (vertex numbers) in cyclic order from the lone one
    float I, J;
};

FaceCut Classify(const CShortFaceMap &f, const float d[3], float tau, const CutRule &r) {
    FaceCut c{};
    const int idx[3] = {f.i0, f.i1, f.i2};
    c.k = (d[0] > tau) + (d[1] > tau) + (d[2] > tau);
    if (c.k == 0 || c.k == 3) {
        c.whole = true;
        c.whole_front = c.k == 3;
        return c;
    }
    int l = 0;
    for (int i = 0; i < 3; i++)
        if ((d[i] > tau) == (c.k == 1)) l = i;
    const int b = (l + 1) % 3, cc = (l + 2) % 3;
    c.L = idx[l];
    c.B = idx[b];
    c.C = idx[cc];
    c.I = d[l] / (d[l] - d[b]);
    c.J = d[l] / (d[l] - d[cc]);
    c.lone_side = c.k == 1;
    if (!r.neverKeep) {
        const float lo = r.keep, hi = 1.0f - r.keep;
        if ((c.I < lo && c.J < lo) || (r.mixedKeeps && ((c.I < lo && c.J > hi) || (c.I > hi && c.J < lo)))) {
            c.whole = true;
            c.whole_front = !c.lone_side;
        } else if (c.I > hi && c.J > hi) {
            c.whole = true;
            c.whole_front = c.lone_side;
        }
    }
    return c;
}

// Cuts face slot i of faces (room already reserved for two faces and two
// corners): the slot becomes (L, X1, X2), then (X2, X1, B) and (X2, B, C)
// are appended at *count. Returns the index of the first appended piece.
int CutFace(CBSPVolumic &t, CShortFaceMap *faces, int i, int *count, const FaceCut &c,
            const CutRule &r) {
    int x1, x2;
    if (r.snap > 0 && c.I < r.snap) x1 = c.L;
    else if (r.snap > 0 && c.I > 1.0f - r.snap) x1 = c.B;
    else x1 = NewCorner(t, c.L, c.B, c.I, r.fields);
    if (r.snap > 0 && c.J < r.snap) x2 = c.L;
    else if (r.snap > 0 && c.J > 1.0f - r.snap) x2 = c.C;
    else x2 = NewCorner(t, c.L, c.C, c.J, r.fields);
    CShortVertexMap *v = t.VerticesMap;
    const int n = *count;
    faces[n] = faces[i];
    faces[n + 1] = faces[i];
    SetCorners(faces[i], v, c.L, x1, x2);
    SetCorners(faces[n], v, x2, x1, c.B);
    SetCorners(faces[n + 1], v, x2, c.B, c.C);
    *count = n + 2;
    return n;
}

// The walk shared by InOut (Map fields) and InOutNoMap
// (positions only); distances are worked out on demand. The faces waiting
// at a node carry that node's zone code in Mask, and each waiting node
// keeps the list of its faces in ascending index order, the order in which
// they are cut. The first node's code is 2 * depth + side of the call; the
// codes of the nodes below are drawn from a pool of the codes not in use,
// so that a chain as deep as a convex mesh's face count never runs past
// the 16-bit Mask.
void Walk(CBSPVolumic &t, int side0, int depth0, CBSPNode *node0, float tolerance, bool withMap) {
    struct Job {
        int code;
        CBSPNode *node;
        std::vector<int> faces;
    };
    const float tau = SMALLF * tolerance;
    CutRule rule;
    if (withMap) rule = {SMALLF, true, false, SMALLF, Fields::Map};
    else rule = {SMALLF3, false, false, 0.0f, Fields::NoMap};
    const int base = 2 * depth0 + side0;
    int nextCode = 0;
    std::vector<int> freeCodes;
    auto allocCode = [&]() {
        if (!freeCodes.empty()) {
            const int c = freeCodes.back();
            freeCodes.pop_back();
            return c;
        }
        if (nextCode == base) nextCode++;
        return nextCode++;
    };
    std::vector<Job> stack;
    stack.push_back({base, node0, {}});
    for (int i = 0; i < t.nFacesMap; i++)
        if (t.FacesMap[i].Mask == base) stack.back().faces.push_back(i);
    // A walk that has run out of its bounded room is undone by its caller:
    // nothing more is cut once Full is set.
    while (!stack.empty() && !t.Full) {
        Job job = std::move(stack.back());
        stack.pop_back();
        CBSPNode *node = job.node;
        const int code = job.code;
        // A missing child leaves its faces with their code, which is
        // then never handed out again.
        if (!node) continue;
        if (node->Type != BSP_SPLIT) {
            const int16_t mark = node->Type == BSP_INSIDE ? -1 : -2;
            for (int i : job.faces) t.FacesMap[i].Mask = mark;
            freeCodes.push_back(code);
            continue;
        }
        const int backCodeI = allocCode(), frontCodeI = allocCode();
        if (frontCodeI > INT16_MAX) {
            // More zones waiting than Mask can tell apart: the faces stay
            // where they are (never reached on trees of 32-bit face counts
            // built by this library, whose walks keep few zones waiting).
            freeCodes.push_back(frontCodeI);
            freeCodes.push_back(backCodeI);
            continue;
        }
        const int16_t frontCode = (int16_t)frontCodeI, backCode = (int16_t)backCodeI;
        // The distances of this node's corners, each worked out once when
        // first asked for (a corner is shared by several faces).
        for (int i : job.faces) {
            const CShortFaceMap &f = t.FacesMap[i];
            for (int vi : {f.i0, f.i1, f.i2}) t.VerticesMap[vi].Done = 0;
        }
        auto dist = [&](int vi) -> float {
            CShortVertexMap &v = t.VerticesMap[vi];
            if (!v.Done) {
                v.Dist = node->a * v.Calc.x + node->b * v.Calc.y + node->c * v.Calc.z + node->d;
                v.Done = 1;
            }
            return v.Dist;
        };
        // Each side's faces: those of this node in their order, then the
        // pieces, appended past every face waiting: together in index order.
        // The side each face of the node goes to; the larger side then
        // keeps the node's list in place.
        std::vector<int> &faces = job.faces;
        std::vector<uint8_t> toFront(faces.size());
        std::vector<int> frontPieces, backPieces;
        size_t frontCount = 0;
        for (size_t q = 0; q < faces.size(); q++) {
            const int i = faces[q];
            float d[3];
            {
                const CShortFaceMap &f = t.FacesMap[i];
                d[0] = dist(f.i0);
                d[1] = dist(f.i1);
                d[2] = dist(f.i2);
            }
            const FaceCut c = Classify(t.FacesMap[i], d, tau, rule);
            if (c.whole) {
                t.FacesMap[i].Mask = c.whole_front ? frontCode : backCode;
                toFront[q] = c.whole_front;
                frontCount += c.whole_front;
                continue;
            }
            // Room for the pieces; when none can be had (past the 32-bit
            // counts) the face goes whole to the side of its majority.
            if (!t.ReserveFaces(2) || !t.ReserveVertices(2)) {
                const bool f = !c.lone_side;
                t.FacesMap[i].Mask = f ? frontCode : backCode;
                toFront[q] = f;
                frontCount += f;
                continue;
            }
            int n = t.nFacesMap;
            CutFace(t, t.FacesMap, i, &n, c, rule);
            t.nFacesMap = n;
            const int16_t lone = c.lone_side ? frontCode : backCode;
            const int16_t other = c.lone_side ? backCode : frontCode;
            t.FacesMap[i].Mask = lone;
            t.FacesMap[n - 2].Mask = other;
            t.FacesMap[n - 1].Mask = other;
            for (int p : {i, n - 2, n - 1}) t.FacesMap[p].Cut = 1;
            toFront[q] = c.lone_side;
            frontCount += c.lone_side;
            std::vector<int> &pieces = c.lone_side ? backPieces : frontPieces;
            pieces.push_back(n - 2);
            pieces.push_back(n - 1);
        }
        freeCodes.push_back(code);
        const bool frontInPlace = 2 * frontCount > faces.size();
        std::vector<int> other;
        other.reserve(frontInPlace ? faces.size() - frontCount : frontCount);
        size_t kept = 0;
        for (size_t q = 0; q < faces.size(); q++) {
            if ((toFront[q] != 0) == frontInPlace) faces[kept++] = faces[q];
            else other.push_back(faces[q]);
        }
        faces.resize(kept);
        std::vector<int> front = frontInPlace ? std::move(faces) : std::move(other);
        std::vector<int> back = frontInPlace ? std::move(other) : std::move(faces);
        front.insert(front.end(), frontPieces.begin(), frontPieces.end());
        back.insert(back.end(), backPieces.begin(), backPieces.end());
        // The front subtree is walked first, then the back one.
        if (!back.empty()) stack.push_back({backCode, node->Right, std::move(back)});
        else freeCodes.push_back(backCode);
        if (!front.empty()) stack.push_back({frontCode, node->Left, std::move(front)});
        else freeCodes.push_back(frontCode);
    }
}

// The plane passes shared by CutFacesMap (Map fields, every straddling face
// cut, snapping within SMALLF) and CutFaces (positions only, faces with both
// crossings near one end left alone, snapping within SMALLF2).
int CutByPlanes(CBSPVolumic &t, int depth, CShortFaceMap *faces, int count, float tolerance, bool withMap) {
    const float tau = SMALLF * tolerance;
    CutRule rule;
    if (withMap) rule = {0.0f, false, true, SMALLF, Fields::Map};
    else rule = {SMALLF3, false, false, SMALLF2, Fields::NoMap};
    const bool own = faces == t.FacesMap;
    for (; depth < t.Plans.Length; depth++) {
        const CPlane pl = t.Plans[depth];
        for (int v = 0; v < t.nVerticesMap; v++) {
            CShortVertexMap &x = t.VerticesMap[v];
            x.Dist = pl.a * x.Calc.x + pl.b * x.Calc.y + pl.c * x.Calc.z + pl.d;
        }
        const int n0 = count;
        for (int i = 0; i < n0; i++) {
            const float d[3] = {t.VerticesMap[faces[i].i0].Dist, t.VerticesMap[faces[i].i1].Dist,
                                t.VerticesMap[faces[i].i2].Dist};
            const FaceCut c = Classify(faces[i], d, tau, rule);
            if (c.whole) continue;
            if (own) {
                t.nFacesMap = count;
                if (!t.ReserveFaces(2)) continue;
                faces = t.FacesMap;
            } else if ((int64_t)count + 2 > t.MaxFacesMap) {
                continue;  // the caller's array is full: the face stays whole
            }
            if (!t.ReserveVertices(2, own ? nullptr : faces, count)) continue;
            // The appended pieces keep the source face's other fields.
            CutFace(t, faces, i, &count, c, rule);
            if (own) t.nFacesMap = count;
        }
    }
    return count;
}

}  // namespace

bool CBSPVolumic::ReserveFaces(int64_t extra) {
    const int64_t need = (int64_t)nFacesMap + extra;
    if (BoundFacesMap > 0 && need > BoundFacesMap) {
        Full = 1;
        return false;
    }
    if (FacesMap && need <= MaxFacesMap) return true;
    if (need > kMaxRecords) return false;
    const int64_t cap = GrownCapacity(need, FacesMap ? MaxFacesMap : 0);
    CShortFaceMap *f = new (std::nothrow) CShortFaceMap[(size_t)cap];
    if (!f) return false;
    if (FacesMap && nFacesMap > 0) std::memcpy(f, FacesMap, sizeof(CShortFaceMap) * (size_t)nFacesMap);
    if (OwnsFacesMap) delete[] FacesMap;
    FacesMap = f;
    MaxFacesMap = (int32_t)cap;
    OwnsFacesMap = 1;
    return true;
}

bool CBSPVolumic::ReserveVertices(int64_t extra, CShortFaceMap *also, int64_t alsoCount) {
    const int64_t need = (int64_t)nVerticesMap + extra;
    if (BoundVerticesMap > 0 && need > BoundVerticesMap) {
        Full = 1;
        return false;
    }
    if (VerticesMap && need <= MaxVerticesMap) return true;
    if (need > kMaxRecords) return false;
    const int64_t cap = GrownCapacity(need, VerticesMap ? MaxVerticesMap : 0);
    CShortVertexMap *v = new (std::nothrow) CShortVertexMap[(size_t)cap];
    if (!v) return false;
    if (VerticesMap && nVerticesMap > 0)
        std::memcpy(v, VerticesMap, sizeof(CShortVertexMap) * (size_t)nVerticesMap);
    if (OwnsVerticesMap) delete[] VerticesMap;
    VerticesMap = v;
    MaxVerticesMap = (int32_t)cap;
    OwnsVerticesMap = 1;
    // The faces point at corner records: renew their pointers.
    for (int i = 0; i < nFacesMap; i++) PointCorners(FacesMap[i], v);
    if (also && also != FacesMap)
        for (int64_t i = 0; i < alsoCount; i++) PointCorners(also[i], v);
    return true;
}

void CBSPVolumic::AllocWorkArrays(int32_t faces, int32_t vertices) {
    FreeWorkArrays();
    if (faces < 1) faces = 1;
    if (vertices < 1) vertices = 1;
    FacesMap = new CShortFaceMap[(size_t)faces];
    VerticesMap = new CShortVertexMap[(size_t)vertices];
    MaxFacesMap = faces;
    MaxVerticesMap = vertices;
    OwnsFacesMap = OwnsVerticesMap = 1;
}

// The capacities stay: they record the size the last arrays reached.
void CBSPVolumic::FreeWorkArrays() {
    if (OwnsFacesMap) {
        delete[] FacesMap;
        FacesMap = nullptr;
        nFacesMap = 0;
    }
    if (OwnsVerticesMap) {
        delete[] VerticesMap;
        VerticesMap = nullptr;
        nVerticesMap = 0;
    }
    OwnsFacesMap = OwnsVerticesMap = 0;
}

// Each face goes down the tree as a convex piece: a split node's plane
// cuts a piece into one convex piece a side, and a piece reaching a leaf is
// laid out as a fan. The side rules are those of InOut: corners above
// tolerance x SMALLF are in front, a crossing within SMALLF of an end of
// its edge is that end, and a piece with fewer than three corners left on
// one side goes whole to the other.
void CBSPVolumic::CutConvex(float tolerance) {
    const float tau = SMALLF * tolerance;
    const float snap = SMALLF;
    const std::vector<CShortFaceMap> sources(FacesMap, FacesMap + nFacesMap);
    nFacesMap = 0;
    struct Piece {
        const CBSPNode *node;
        std::vector<int> corners;
        bool cut;
    };
    std::vector<Piece> stack;
    std::vector<float> d;
    std::vector<int> front, back;
    // Drops repeated neighbours (the ring closes over the ends).
    auto tidy = [](std::vector<int> &c) {
        size_t n = 0;
        for (size_t k = 0; k < c.size(); k++)
            if (n == 0 || c[k] != c[n - 1]) c[n++] = c[k];
        while (n > 1 && c[n - 1] == c[0]) n--;
        c.resize(n);
    };
    for (const CShortFaceMap &src : sources) {
        stack.push_back({Root, {src.i0, src.i1, src.i2}, false});
        while (!stack.empty()) {
            Piece p = std::move(stack.back());
            stack.pop_back();
            const CBSPNode *node = p.node;
            bool stopped = false;  // no room for a corner: the piece stays whole
            while (node && node->Type == BSP_SPLIT && !stopped) {
                const size_t n = p.corners.size();
                d.resize(n);
                size_t ahead = 0;
                for (size_t k = 0; k < n; k++) {
                    const CShortVertexMap &x = VerticesMap[p.corners[k]];
                    d[k] = node->a * x.Calc.x + node->b * x.Calc.y + node->c * x.Calc.z + node->d;
                    ahead += d[k] > tau;
                }
                if (ahead == 0 || ahead == n) {
                    node = ahead == 0 ? node->Right : node->Left;
                    continue;
                }
                front.clear();
                back.clear();
                for (size_t k = 0; k < n && !stopped; k++) {
                    const size_t l = (k + 1) % n;
                    const int u = p.corners[k], v = p.corners[l];
                    const bool su = d[k] > tau, sv = d[l] > tau;
                    (su ? front : back).push_back(u);
                    if (su == sv) continue;
                    const float s = d[k] / (d[k] - d[l]);
                    int x;
                    if (s < snap) {
                        x = u;
                    } else if (s > 1.0f - snap) {
                        x = v;
                    } else if (ReserveVertices(1)) {
                        x = NewCorner(*this, u, v, s, Fields::Map);
                    } else {
                        stopped = true;
                        break;
                    }
                    front.push_back(x);
                    back.push_back(x);
                }
                if (stopped) break;
                tidy(front);
                tidy(back);
                if (front.size() < 3 || back.size() < 3) {
                    node = front.size() < 3 ? node->Right : node->Left;
                    continue;
                }
                stack.push_back({node->Right, back, true});
                p.corners = front;
                p.cut = true;
                node = node->Left;
            }
            const int16_t mark = node && node->Type == BSP_INSIDE ? -1 : -2;
            for (size_t k = 1; k + 1 < p.corners.size(); k++) {
                if (!ReserveFaces(1)) break;
                CShortFaceMap &f = FacesMap[nFacesMap++];
                f = src;
                SetCorners(f, VerticesMap, p.corners[0], p.corners[k], p.corners[k + 1]);
                f.Mask = mark;
                f.Cut = p.cut ? 1 : 0;
            }
        }
    }
}

void CBSPVolumic::InOut(int side, int depth, CBSPNode *node, float tolerance) {
    Walk(*this, side, depth, node, tolerance, true);
}

void CBSPVolumic::InOutNoMap(int side, int depth, CBSPNode *node, float tolerance) {
    Walk(*this, side, depth, node, tolerance, false);
}

int CBSPVolumic::CutFacesMap(int depth, CShortFaceMap *faces, int count, float tolerance) {
    return CutByPlanes(*this, depth, faces, count, tolerance, true);
}

int CBSPVolumic::CutFaces(int depth, CShortFaceMap *faces, int count, float tolerance) {
    return CutByPlanes(*this, depth, faces, count, tolerance, false);
}
