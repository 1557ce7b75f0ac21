// Edge neighbours of faces (plain scans, key range table, per-key lists,
// by position), the flood fills that tag regions of faces, the global
// coplanar tagging, the node pool and a few small geometric tests.
//
// The neighbour of a face across its edge a->b is the lowest-index other
// face that holds b->a. Every look-up below gives that face.
#include "mesh/object3d.h"
#include "mesh/shorty_list.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// True when face f holds the directed edge a->b.
inline bool HoldsEdge(const CFace &f, int a, int b) {
    return (f.i0 == a && f.i1 == b) || (f.i1 == a && f.i2 == b) || (f.i2 == a && f.i0 == b);
}

// Ends of edge e (0: i0-i1, 1: i1-i2, 2: i2-i0) of face f.
inline void EdgeEnds(const CFace &f, int e, int &a, int &b) {
    if (e == 0) {
        a = f.i0;
        b = f.i1;
    } else if (e == 1) {
        a = f.i1;
        b = f.i2;
    } else {
        a = f.i2;
        b = f.i0;
    }
}

inline bool ValidFace(const CObject3D *o, int n) { return n >= 0 && n < o->nFaces; }

// Plain scan: the lowest face other than n holding b->a.
int ScanNeighbour(const CObject3D *o, int n, int a, int b) {
    for (int f = 0; f < o->nFaces; f++)
        if (f != n && HoldsEdge(o->Faces[f], b, a)) return f;
    return -1;
}

// The table that answers a neighbour look-up with the same face as the
// plain scan: the faces around each vertex in face order (the neighbour
// across a->b is the first face around b, other than n, holding b->a); for
// a mesh with a corner number outside its vertex array, the sorted list of
// every directed edge with its face, searched in log time.
struct EdgeFaceTable {
    struct Entry {
        uint64_t key;
        int face;
        bool operator<(const Entry &o) const { return key != o.key ? key < o.key : face < o.face; }
    };
    const CFace *faces = nullptr;
    int nVertices = 0;
    bool byVertex = false;
    std::vector<int> start, around;  // faces around vertex v: around[start[v] .. start[v + 1])
    std::vector<Entry> edges;

    static uint64_t Key(int a, int b) { return ((uint64_t)(uint32_t)a << 32) | (uint32_t)b; }

    void Build(const CObject3D *o) {
        faces = o->Faces;
        nVertices = o->nVertices;
        byVertex = nVertices > 0;
        for (int f = 0; f < o->nFaces && byVertex; f++) {
            const CFace &F = o->Faces[f];
            for (int v : {F.i0, F.i1, F.i2}) byVertex = byVertex && v >= 0 && v < nVertices;
        }
        edges.clear();
        if (byVertex) {
            start.assign((size_t)nVertices + 1, 0);
            for (int f = 0; f < o->nFaces; f++) {
                const CFace &F = o->Faces[f];
                for (int v : {F.i0, F.i1, F.i2}) start[(size_t)v + 1]++;
            }
            for (int v = 0; v < nVertices; v++) start[(size_t)v + 1] += start[(size_t)v];
            around.resize((size_t)start[(size_t)nVertices]);
            std::vector<int> fill(start.begin(), start.end() - 1);
            for (int f = 0; f < o->nFaces; f++) {
                const CFace &F = o->Faces[f];
                for (int v : {F.i0, F.i1, F.i2}) around[(size_t)fill[(size_t)v]++] = f;
            }
            return;
        }
        edges.reserve((size_t)o->nFaces * 3);
        for (int f = 0; f < o->nFaces; f++)
            for (int e = 0; e < 3; e++) {
                int a, b;
                EdgeEnds(o->Faces[f], e, a, b);
                edges.push_back(Entry{Key(a, b), f});
            }
        std::sort(edges.begin(), edges.end());
    }
    // The lowest face other than n holding b -> a.
    int Across(int n, int a, int b) const {
        if (byVertex) {
            if (b < 0 || b >= nVertices) return -1;
            for (int k = start[(size_t)b]; k < start[(size_t)b + 1]; k++) {
                const int f = around[(size_t)k];
                if (f != n && HoldsEdge(faces[f], b, a)) return f;
            }
            return -1;
        }
        const uint64_t key = Key(b, a);
        auto it = std::lower_bound(edges.begin(), edges.end(), Entry{key, -1});
        for (; it != edges.end() && it->key == key; ++it)
            if (it->face != n) return it->face;
        return -1;
    }
};

// The table of the batch of fills running on one mesh (FaceFillBatch).
struct BatchTable {
    const CObject3D *mesh;
    const CFace *faces;
    int nFaces;
    EdgeFaceTable table;
    bool built = false;
};
thread_local BatchTable *activeBatch = nullptr;

// Neighbour look-up of the flood fills: the plain scan for small regions;
// once a fill has looked up more faces than a few, the sorted table. Inside
// a batch of fills on the same mesh, the batch's one table serves them all.
class FillNeighbours {
public:
    explicit FillNeighbours(const CObject3D *o) : o_(o) {
        BatchTable *b = activeBatch;
        if (b && b->mesh == o && b->faces == o->Faces && b->nFaces == o->nFaces) batch_ = b;
    }

    int Across(int n, int e) {
        int a, b;
        EdgeEnds(o_->Faces[n], e, a, b);
        if (batch_ && o_->nFaces > 256) {
            if (!batch_->built) {
                batch_->table.Build(o_);
                batch_->built = true;
            }
            return batch_->table.Across(n, a, b);
        }
        if (!built_ && ++lookups_ > 96 && o_->nFaces > 256) {
            own_.Build(o_);
            built_ = true;
        }
        if (!built_) return ScanNeighbour(o_, n, a, b);
        return own_.Across(n, a, b);
    }

private:
    const CObject3D *o_;
    BatchTable *batch_ = nullptr;
    EdgeFaceTable own_;
    int lookups_ = 0;
    bool built_ = false;
};

// Common course of the flood fills, on an explicit stack: a face already in
// a region (tagged) or failing accept is not entered; an entered face is
// marked and its neighbours across edges 01, 12, 20 are visited in that
// order, each crossing allowed by cross(face, neighbour, edge).
template <class Tagged, class Accept, class Mark, class Cross>
void FloodFill(CObject3D *o, int face, Tagged tagged, Accept accept, Mark mark, Cross cross) {
    if (!ValidFace(o, face)) return;
    FillNeighbours nb(o);
    // The stack's room is kept from fill to fill on the thread (a fill
    // started inside another gets room of its own).
    thread_local std::vector<int> room;
    std::vector<int> stack;
    stack.swap(room);
    stack.clear();
    struct GiveBack {
        std::vector<int> &stack, &room;
        ~GiveBack() { room.swap(stack); }
    } giveBack{stack, room};
    stack.push_back(face);
    while (!stack.empty()) {
        const int f = stack.back();
        stack.pop_back();
        if (tagged(f) || !accept(f)) continue;
        mark(f);
        int g[3];
        for (int e = 0; e < 3; e++) g[e] = nb.Across(f, e);
        for (int e = 2; e >= 0; e--)  // pushed in reverse: edge 01 is visited first
            if (g[e] >= 0 && cross(f, g[e], e)) stack.push_back(g[e]);
    }
}

const auto CrossAlways = [](int, int, int) { return true; };

// Dot product of the normals of face f and of the seed.
inline float SeedDot(const CObject3D *o, int f, int seed) { return o->Faces[f].Norm | o->Faces[seed].Norm; }
inline float NormSquare(const CObject3D *o, int f) { return o->Faces[f].Norm | o->Faces[f].Norm; }

// A coplanar fill on Tag: accepted when N.S > limit, or (loose) when the
// face is degenerate.
void CoplanarFillTag(CObject3D *o, int face, int seed, int tag, float limit, bool degenerateJoins, int *lo = nullptr,
                     int *hi = nullptr) {
    if (!ValidFace(o, face) || !ValidFace(o, seed)) return;
    FloodFill(
        o, face, [&](int f) { return o->Faces[f].Tag != 0; },
        [&](int f) { return SeedDot(o, f, seed) > limit || (degenerateJoins && NormSquare(o, f) < 0.01f); },
        [&](int f) {
            o->Faces[f].Tag = tag;
            if (lo && f < *lo) *lo = f;
            if (hi && f > *hi) *hi = f;
        },
        CrossAlways);
}

// Texture coordinates at the rest position p predicted from face f: with M
// the matrix whose rows are the face's three rest positions, the weights
// w = p M^-1 give (w0 m0 + w1 m1 + w2 m2) / (w0 + w1 + w2). False when M has
// no inverse (the face's plane holds the origin, as a floor at y = 0 does):
// the caller then crosses the edge.
bool PredictMap(const CObject3D *o, const CFace &f, const CVector &p, CVector2 &out) {
    const CVertex &v0 = o->Vertices[f.i0], &v1 = o->Vertices[f.i1], &v2 = o->Vertices[f.i2];
    CMatrix M;
    M.Id();
    const CVector rows[3] = {v0.Stok, v1.Stok, v2.Stok};
    for (int r = 0; r < 3; r++) {
        M.m[4 * r + 0] = rows[r].x;
        M.m[4 * r + 1] = rows[r].y;
        M.m[4 * r + 2] = rows[r].z;
    }
    const float det = M.Determinant3x3();
    if (det != 0.0f && std::isfinite(det)) {
        // Inverse3x3 holds the transpose of M^-1: weight j is its row j
        // dotted with p.
        CMatrix T;
        T.Inverse3x3(M);
        float w[3];
        for (int j = 0; j < 3; j++) w[j] = T.m[4 * j + 0] * p.x + T.m[4 * j + 1] * p.y + T.m[4 * j + 2] * p.z;
        const CVector2 sum = v0.Map * w[0] + v1.Map * w[1] + v2.Map * w[2];
        const float total = w[0] + w[1] + w[2];
        out.Init(sum.x / total, sum.y / total);
        return true;
    }
    return false;
}

}  // namespace

bool ABClose(CVector &a, CVector &b) { return (a - b).Norme() < SMALLF2; }

// ---------------------------------------------------------------------------
// Neighbour look-ups

int CObject3D::Face_01(int n) {
    if (!ValidFace(this, n)) return -1;
    return ScanNeighbour(this, n, Faces[n].i0, Faces[n].i1);
}
int CObject3D::Face_12(int n) {
    if (!ValidFace(this, n)) return -1;
    return ScanNeighbour(this, n, Faces[n].i1, Faces[n].i2);
}
int CObject3D::Face_20(int n) {
    if (!ValidFace(this, n)) return -1;
    return ScanNeighbour(this, n, Faces[n].i2, Faces[n].i0);
}

// Edge of face f named by key k (first match among k01, k12, k20); false
// when f has no such key.
static bool EdgeOfKey(const CFace &f, int k, int &a, int &b) {
    for (int e = 0; e < 3; e++)
        if (f.EdgeKeys[e] == k) {
            EdgeEnds(f, e, a, b);
            return true;
        }
    return false;
}

// Range scan of the table for the key of edge e of face n.
static int RangeNeighbour(const CObject3D *o, int n, int e, const int *table) {
    if (!ValidFace(o, n) || !table) return -1;
    const int nv = o->nVertices;
    const int k = o->Faces[n].EdgeKeys[e];
    if (k < 0 || k >= 2 * nv) return -1;
    int a, b;
    EdgeEnds(o->Faces[n], e, a, b);
    const int first = std::max(table[k], 0), last = std::min(table[2 * nv + k], o->nFaces - 1);
    for (int f = first; f <= last; f++) {
        int fa, fb;
        if (EdgeOfKey(o->Faces[f], k, fa, fb) && fa == b && fb == a) return f;
    }
    return -1;
}

int CObject3D::Face_01Q(int n, int *table) { return RangeNeighbour(this, n, 0, table); }
int CObject3D::Face_12Q(int n, int *table) { return RangeNeighbour(this, n, 1, table); }
int CObject3D::Face_20Q(int n, int *table) { return RangeNeighbour(this, n, 2, table); }

static int ListNeighbour(const CObject3D *o, int n, int e, CShortyList **lists) {
    if (!ValidFace(o, n) || !lists) return -1;
    const int k = o->Faces[n].EdgeKeys[e];
    if (k < 0 || k >= 2 * o->nVertices) return -1;
    const CShortyList *l = lists[k];
    if (!l || !l->Tail) return -1;
    int a, b;
    EdgeEnds(o->Faces[n], e, a, b);
    for (const CShortyElement *el = l->Head; el; el = el->next)
        if (ValidFace(o, el->value) && HoldsEdge(o->Faces[el->value], b, a)) return el->value;
    return -1;
}

int CObject3D::Face_01QW(int n, CShortyList **lists) { return ListNeighbour(this, n, 0, lists); }
int CObject3D::Face_12QW(int n, CShortyList **lists) { return ListNeighbour(this, n, 1, lists); }
int CObject3D::Face_20QW(int n, CShortyList **lists) { return ListNeighbour(this, n, 2, lists); }

static void StoreEdgeKeys(CObject3D *o) {
    for (int f = 0; f < o->nFaces; f++) {
        CFace &F = o->Faces[f];
        F.EdgeKeys[0] = F.i0 + F.i1;
        F.EdgeKeys[1] = F.i1 + F.i2;
        F.EdgeKeys[2] = F.i0 + F.i2;
    }
}

int *CObject3D::CreateKeyRangeTable() {
    const int nv = nVertices > 0 ? nVertices : 0;
    int *table = new int[(size_t)4 * nv + 1];
    for (int i = 0; i < 2 * nv; i++) table[i] = nFaces;
    for (int i = 2 * nv; i < 4 * nv; i++) table[i] = 0;
    StoreEdgeKeys(this);
    for (int f = 0; f < nFaces; f++)
        for (int e = 0; e < 3; e++) {
            const int k = Faces[f].EdgeKeys[e];
            if (k < 0 || k >= 2 * nv) continue;
            table[k] = std::min(table[k], f);
            table[2 * nv + k] = std::max(table[2 * nv + k], f);
        }
    return table;
}

// The faces of each key in ascending order (a flat bucket array), scanned
// the way the range table is: the first face whose edge of that key runs
// the other way. This is the range-table result without the faces of
// other keys that a range also spans.
void CObject3D::SetF012() {
    StoreEdgeKeys(this);
    const int nk = 2 * (nVertices > 0 ? nVertices : 0);
    std::vector<int> start((size_t)nk + 1, 0);
    auto inRange = [&](int k) { return k >= 0 && k < nk; };
    for (int f = 0; f < nFaces; f++) {
        const int32_t *k = Faces[f].EdgeKeys;
        for (int e = 0; e < 3; e++)
            if (inRange(k[e]) && (e == 0 || k[e] != k[0]) && (e < 2 || k[e] != k[1])) start[k[e] + 1]++;
    }
    for (int k = 0; k < nk; k++) start[k + 1] += start[k];
    std::vector<int> bucket((size_t)start[nk]);
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (int f = 0; f < nFaces; f++) {
        const int32_t *k = Faces[f].EdgeKeys;
        for (int e = 0; e < 3; e++)
            if (inRange(k[e]) && (e == 0 || k[e] != k[0]) && (e < 2 || k[e] != k[1])) bucket[fill[k[e]]++] = f;
    }
    for (int n = 0; n < nFaces; n++) {
        CFace &F = Faces[n];
        int32_t *out[3] = {&F.f01, &F.f12, &F.f20};
        for (int e = 0; e < 3; e++) {
            *out[e] = -1;
            const int k = F.EdgeKeys[e];
            if (!inRange(k)) continue;
            int a, b;
            EdgeEnds(F, e, a, b);
            for (int j = start[k]; j < start[k + 1]; j++) {
                int fa, fb;
                const int f = bucket[j];
                if (EdgeOfKey(Faces[f], k, fa, fb) && fa == b && fb == a) {
                    *out[e] = f;
                    break;
                }
            }
        }
    }
}

void CObject3D::SetF012W() {
    const int nk = 2 * (nVertices > 0 ? nVertices : 0);
    std::vector<CShortyList *> lists((size_t)nk + 1, nullptr);
    newbieInit((int)std::min<size_t>((size_t)nFaces * 3 * (sizeof(CShortyList) + sizeof(CShortyElement)) + 16,
                                     (size_t)0x7fffffff));
    StoreEdgeKeys(this);
    for (int f = 0; f < nFaces; f++)
        for (int e = 0; e < 3; e++) {
            const int k = Faces[f].EdgeKeys[e];
            if (k < 0 || k >= nk) continue;
            if (!lists[k]) {
                CShortyList *l = (CShortyList *)newbie(sizeof(CShortyList));
                if (!l) continue;
                l->Head = nullptr;
                l->Tail = nullptr;
                l->Owner = this;
                lists[k] = l;
            }
            lists[k]->Add(f);
        }
    for (int f = 0; f < nFaces; f++) {
        Faces[f].f01 = Face_01QW(f, lists.data());
        Faces[f].f12 = Face_12QW(f, lists.data());
        Faces[f].f20 = Face_20QW(f, lists.data());
    }
    newbieKill();
}

static int CloseNeighbour(const CObject3D *o, int n, int e) {
    if (!ValidFace(o, n)) return -1;
    int ia, ib;
    EdgeEnds(o->Faces[n], e, ia, ib);
    const CVector A = o->Vertices[ia].Stok, B = o->Vertices[ib].Stok;
    for (int f = 0; f < o->nFaces; f++) {
        if (f == n) continue;
        for (int g = 0; g < 3; g++) {
            int s, t;
            EdgeEnds(o->Faces[f], g, s, t);
            if ((o->Vertices[s].Stok - B).Norme() < SMALLF2 && (o->Vertices[t].Stok - A).Norme() < SMALLF2) return f;
        }
    }
    return -1;
}

int CObject3D::FaceClose_01(int n) { return CloseNeighbour(this, n, 0); }
int CObject3D::FaceClose_12(int n) { return CloseNeighbour(this, n, 1); }
int CObject3D::FaceClose_20(int n) { return CloseNeighbour(this, n, 2); }

// ---------------------------------------------------------------------------
// Flood fills

void CObject3D::TagCoplanarFaces(int face, int seed, int tag) {
    CoplanarFillTag(this, face, seed, tag, 1.0f - SMALLF2, true);
}

void CObject3D::TagCoplanarFaces(int face, int seed, int tag, int &lo, int &hi) {
    CoplanarFillTag(this, face, seed, tag, 1.0f - SMALLF2, true, &lo, &hi);
}

void CObject3D::TagHCoplanarFaces(int face, int seed, int tag) {
    CoplanarFillTag(this, face, seed, tag, 1.0f - SMALLF, true);
}

void CObject3D::TagCoplanarFacesCool(int face, int seed, int tag) {
    CoplanarFillTag(this, face, seed, tag, 0.8f, true);
}

void CObject3D::TagCoplanarFaces_nT(int face, int seed, int tag) {
    if (!ValidFace(this, face) || !ValidFace(this, seed)) return;
    const float limit = 1.0f - SMALLF2;
    FloodFill(
        this, face, [&](int f) { return Faces[f].Tag != 0; },
        [&](int f) { return Faces[f].nT == Faces[seed].nT && SeedDot(this, f, seed) > limit; },
        [&](int f) { Faces[f].Tag = tag; }, CrossAlways);
}

void CObject3D::TagCoplanarFaces_nTnLTag3(int face, int seed, int tag) {
    if (!ValidFace(this, face) || !ValidFace(this, seed)) return;
    const float limit = 1.0f - 0.1f * SMALLF2;
    FloodFill(
        this, face, [&](int f) { return Faces[f].Tag != 0; },
        [&](int f) {
            const CFace &F = Faces[f], &S = Faces[seed];
            return F.nT == S.nT && F.nL == S.nL && F.Tag3 == S.Tag3 && SeedDot(this, f, seed) > limit;
        },
        [&](int f) { Faces[f].Tag = tag; }, CrossAlways);
}

void CObject3D::TagCoplanarFaces2(int face, int seed, int tag) {
    if (!ValidFace(this, face) || !ValidFace(this, seed)) return;
    const float limit = 1.0f - SMALLF2;
    FloodFill(
        this, face, [&](int f) { return Faces[f].Tag2 != 0; },
        [&](int f) { return SeedDot(this, f, seed) > limit; }, [&](int f) { Faces[f].Tag2 = (int16_t)tag; },
        CrossAlways);
}

void CObject3D::TagNearToNearFaces(int face, int seed, int tag) { TagCoplanarFaces2(face, seed, tag); }

void CObject3D::TagGroupFaces(int face, int seed, int tag) {
    if (!ValidFace(this, face) || Faces[face].Tag2 != 0) return;
    Faces[face].Tag2 = (int16_t)tag;
    const int g01 = Face_01(face), g12 = Face_12(face), g20 = Face_20(face);
    for (int g : {g01, g12, g20})
        if (g >= 0) TagNearToNearFaces(g, seed, tag);
}

void CObject3D::TagCoplanarFacesMC(int face, int seed, int tag) {
    if (!ValidFace(this, face) || !ValidFace(this, seed)) return;
    const float limit = 1.0f - SMALLF;
    FloodFill(
        this, face, [&](int f) { return Faces[f].Tag != 0; },
        [&](int f) { return SeedDot(this, f, seed) > limit || Faces[f].Norm.Norme() < 0.1f; },
        [&](int f) { Faces[f].Tag = tag; },
        [&](int f, int g, int e) {
            int a, b;
            EdgeEnds(Faces[f], e, a, b);
            const CFace &G = Faces[g];
            int other = -1;
            for (int v : {G.i0, G.i1, G.i2})
                if (v != a && v != b) {
                    other = v;
                    break;
                }
            if (other < 0) return true;
            CVector2 predicted;
            if (!PredictMap(this, Faces[f], Vertices[other].Stok, predicted)) return true;
            const float dist = (predicted - Vertices[other].Map).Norme();
            return !(dist >= SMALLF3);
        });
}

void CObject3D::TagObjetCoplanarFacesTag(int face, int seed, int tag2, int tag, std::vector<int> *tagged) {
    if (!ValidFace(this, face) || !ValidFace(this, seed)) return;
    const float limit = 1.0f - SMALLF;
    std::vector<int> stack{face};
    while (!stack.empty()) {
        const int f = stack.back();
        stack.pop_back();
        CFace &F = Faces[f];
        if (F.Tag2 != 0) continue;
        if (F.Tag != tag || !(SeedDot(this, f, seed) > limit || F.Scratch < 0.01f)) continue;
        F.Tag2 = (int16_t)tag2;
        if (f < TagFirst) TagFirst = f;
        if (f > TagLast) TagLast = f;
        if (tagged) tagged->push_back(f);
        for (int g : {F.f20, F.f12, F.f01})
            if (ValidFace(this, g)) stack.push_back(g);
    }
}

// The sweeps of the connectivity fill reach every face linked by f01, f12,
// f20 to a face of the tag through faces of Tag 0; a worklist gives the
// same set in one pass.
void CObject3D::TagCloseToCloseFaces(int face, int, int tag) {
    if (!ValidFace(this, face)) return;
    SetF012();
    Faces[face].Tag = tag;
    std::vector<int> work;
    for (int f = 0; f < nFaces; f++)
        if (Faces[f].Tag == tag) work.push_back(f);
    while (!work.empty()) {
        const int f = work.back();
        work.pop_back();
        for (int g : {Faces[f].f01, Faces[f].f12, Faces[f].f20})
            if (ValidFace(this, g) && Faces[g].Tag == 0) {
                Faces[g].Tag = tag;
                work.push_back(g);
            }
    }
}

// ---------------------------------------------------------------------------
// Global coplanar tagging

void CObject3D::TagCoplanarOnlyFaces(int a, int tag) {
    if (nFaces <= 0 || !ValidFace(this, a)) return;
    const CVector Na = Faces[a].Norm;
    const float d0 = Na | Vertices[Faces[a].i0].Stok;
    for (int i = 0; i < nFaces; i++) {
        if (i == a || Faces[i].Tag != 0) continue;
        const CVector &Ni = Faces[i].Norm;
        const CVector &P = Vertices[Faces[i].i0].Stok;
        float d;
        if (Ni.Norme() > 0.5f) {
            if (!((Ni | Na) > 1.0f - SMALLF)) continue;
            d = Ni | P;
        } else {
            d = Na | P;
        }
        if (f_abs(d0 - d) < SMALLF2) Faces[i].Tag = tag;
    }
    Faces[a].Tag = tag;
}

void CObject3D::Tag2CoplanarOnlyFaces(int a, int tag) {
    if (nFaces <= 0 || !ValidFace(this, a)) return;
    const CVector Na = Faces[a].Norm;
    const float d0 = Na | Vertices[Faces[a].i0].Stok;
    for (int i = 0; i < nFaces; i++) {
        if (i == a || Faces[i].Tag2 != 0) continue;
        const CVector &Ni = Faces[i].Norm;
        if (!((Ni | Na) > 1.0f - SMALLF)) continue;
        if (f_abs(d0 - (Ni | Vertices[Faces[i].i0].Stok)) < SMALLF) Faces[i].Tag2 = (int16_t)tag;
    }
    Faces[a].Tag2 = (int16_t)tag;
}

// ---------------------------------------------------------------------------
// Node pool and lists

void CObject3D::newbieInit(int size) {
    Pool = malloc(size > 0 ? (size_t)size : 1);
    PoolFill = 0;
    PoolSize = Pool && size > 0 ? size : 0;
}

void *CObject3D::newbie(unsigned int n) {
    if (!Pool || n > (unsigned int)PoolSize || (unsigned int)PoolFill > (unsigned int)PoolSize - n) return nullptr;
    void *p = (char *)Pool + PoolFill;
    PoolFill += (int32_t)n;
    return p;
}

void CObject3D::newbieKill() {
    free(Pool);
    Pool = nullptr;
    PoolFill = 0;
    PoolSize = 0;
}

void CShortyList::Add(int value) {
    CShortyElement *e = Owner ? (CShortyElement *)Owner->newbie(sizeof(CShortyElement)) : nullptr;
    if (!e) return;
    e->value = value;
    e->next = nullptr;
    if (!Tail)
        Head = e;
    else
        Tail->next = e;
    Tail = e;
}

// ---------------------------------------------------------------------------
// Geometric tests

int CObject3D::EdgeConfondue(CVector a, CVector b, CVector c, CVector d) {
    CVector u = b - a, v = d - c;
    u.Normalise();
    v.Normalise();
    if (!(f_abs(u | v) > 0.9f)) return 0;
    const float w = (u | (c - a)) / (u | (c - d));
    const CVector P = c + (d - c) * w;
    return (P - a).Norme() < 0.1f ? 1 : 0;
}

int CObject3D::Linked(CObject3D *other) {
    if (!other) return 0;
    const float m = 0.1f;
    int apart = 0;
    for (int axis = 0; axis < 3; axis++) {
        const float amin = Box[2 * axis], amax = Box[2 * axis + 1];
        const float bmin = other->Box[2 * axis], bmax = other->Box[2 * axis + 1];
        const bool aInB = amin > bmin - m && amin < bmax + m;
        const bool bInA = bmin > amin - m && bmin < amax + m;
        if (!aInB && !bInA) apart++;
    }
    if (apart == 3) return 0;
    for (int i = 0; i < nVertices; i++)
        for (int j = 0; j < other->nVertices; j++)
            if ((Vertices[i].Calc - other->Vertices[j].Calc).Norme() < m) return 1;
    return 0;
}

FaceFillBatch::FaceFillBatch(const CObject3D *o) : previous_(activeBatch) {
    auto *b = new BatchTable{o, o->Faces, o->nFaces, {}, false};
    state_ = b;
    activeBatch = b;
}

FaceFillBatch::~FaceFillBatch() {
    activeBatch = static_cast<BatchTable *>(previous_);
    delete static_cast<BatchTable *>(state_);
}
