// Coplanar re-merge: every connected region of coplanar faces is traced as
// closed outlines along its boundary edges and triangulated again from
// them, so that a flat wall cut into many slivers comes back as a handful
// of triangles. Two forms:
//
// - OptimizeMeshBooleanTag(n), careful: one face Tag value at a time,
//   coplanarity within SMALLF of the seed face, neighbours found through
//   per-key lists, open chains dropped, a turn rule at vertices with several
//   free boundary edges, collinear points removed; null when any region's
//   triangulation reports a wrong-way triangle.
// - OptimizeMeshBoolean_simple(), quick: all faces, coplanarity within
//   SMALLF2, the first free edge at every vertex, every chain kept (its
//   collinear points too), a one-face region copied as it is, and so are
//   the faces of a region whose every outline the cleaning rejects; never
//   null.
//
// Working fields of the input that are overwritten: the careful form
// writes face f01, f12, f20, the edge keys (Diffuse words), Scratch, Tag2
// and the mesh's TagFirst / TagLast; the quick form writes face Tag and the
// calculated positions and normals.
//
// Turn rule of the careful form. At the junction J of a traced chain, with
// d the unit direction from J back along the incoming edge, e the unit
// direction of a candidate edge from J and N the region's normal, the
// candidate's turn is the angle from d to e measured in the sense in which
// s = (d x e) . N is positive, in [0, 2 pi): c = e . d, atan(s / c) wrapped
// into the full turn for c > SMALLF, pi / 2 or 3 pi / 2 for |c| <= SMALLF,
// pi - atan(-s / c) for c < -SMALLF. The smallest turn wins, an earlier
// candidate keeping ties. Boundary edges run with the region on their
// left seen from the tip of N, so the smallest turn from d in that sense
// is the edge that closes the wedge of region faces between the incoming
// and the outgoing edge: regions that touch at a single vertex are traced
// as separate loops, each passing the vertex once.
#include "mesh/object3d.h"
#include "mesh/triangulation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Directed boundary edges of one region in the order in which they were
// added: adding the reverse of a live edge removes that edge instead, so
// only boundary edges remain. Live edges are found by their ends through a
// hash of chains of equal edges, and the edges leaving a vertex through
// per-vertex chains, so tracing is linear in the number of edges. One
// table serves every region of a call (Reset between regions); the hash is
// open addressing sized for the region, each pair of ends keeping its slot
// (holding no live edge once its chain is used up) until the next Reset.
class BoundaryEdges {
public:
    struct Edge {
        int a, b;
        bool taken;
        bool alive;
        int nextSame;  // next added edge with the same ends, -1 none
        int nextFrom;  // next added edge leaving the same vertex, -1 none
    };

    explicit BoundaryEdges(int nVertices)
        : slots_(16, Slot{0, kEmpty}),
          headFrom_((size_t)(nVertices > 0 ? nVertices : 0), -1),
          tailFrom_(headFrom_.size(), -1),
          mask_(15) {}

    void Reset(size_t room) {
        for (const Edge &e : edges_) headFrom_[(size_t)e.a] = tailFrom_[(size_t)e.a] = -1;
        edges_.clear();
        edges_.reserve(room);
        size_t cap = 16;
        while (cap < 2 * room) cap <<= 1;
        if (cap > slots_.size()) {
            slots_.assign(cap, Slot{0, kEmpty});
        } else {
            cap = slots_.size();
            for (size_t s : used_) slots_[s].first = kEmpty;
        }
        used_.clear();
        mask_ = cap - 1;
        first_ = 0;
    }

    // Edges with an end outside the vertex array are left out.
    void Add(int a, int b) {
        if (a < 0 || b < 0 || (size_t)a >= headFrom_.size() || (size_t)b >= headFrom_.size()) return;
        Slot *rev = Find(Key(b, a));
        if (rev && rev->first >= 0) {
            Edge &r = edges_[(size_t)rev->first];
            r.alive = false;
            rev->first = r.nextSame;  // the chain's later edges are all live
            return;
        }
        const int e = (int)edges_.size();
        edges_.push_back(Edge{a, b, false, true, -1, -1});
        Slot &same = Insert(Key(a, b));
        if (same.first < 0) {
            same.first = e;
        } else {  // a repeated edge joins the end of its chain
            int k = same.first;
            while (edges_[(size_t)k].nextSame >= 0) k = edges_[(size_t)k].nextSame;
            edges_[(size_t)k].nextSame = e;
        }
        if (tailFrom_[(size_t)a] < 0) headFrom_[(size_t)a] = e;
        else edges_[(size_t)tailFrom_[(size_t)a]].nextFrom = e;
        tailFrom_[(size_t)a] = e;
    }

    // First free live edge in table order, -1 none. Edges before the last
    // one returned stay taken by the tracing, so the scan never goes back.
    int FirstFree() {
        while (first_ < edges_.size() && !Free(edges_[first_])) first_++;
        return first_ < edges_.size() ? (int)first_ : -1;
    }

    // First free live edge starting at v in table order, -1 none.
    int Next(int v) const {
        for (int e = Head(v); e >= 0; e = edges_[(size_t)e].nextFrom)
            if (Free(edges_[(size_t)e])) return e;
        return -1;
    }

    // Every free live edge starting at v, in table order.
    void FreeFrom(int v, std::vector<int> &out) const {
        out.clear();
        for (int e = Head(v); e >= 0; e = edges_[(size_t)e].nextFrom)
            if (Free(edges_[(size_t)e])) out.push_back(e);
    }

    const Edge &operator[](int e) const { return edges_[(size_t)e]; }
    void Take(int e) { edges_[(size_t)e].taken = true; }
    void Release(int e) { edges_[(size_t)e].taken = false; }

private:
    // A pair of ends and the first live edge with them (-1 none, kEmpty an
    // unused slot).
    struct Slot {
        uint64_t key;
        int first;
    };
    static const int kEmpty = -2;

    static uint64_t Key(int a, int b) { return ((uint64_t)(uint32_t)a << 32) | (uint32_t)b; }
    static bool Free(const Edge &e) { return e.alive && !e.taken; }
    int Head(int v) const { return v >= 0 && (size_t)v < headFrom_.size() ? headFrom_[(size_t)v] : -1; }
    size_t Home(uint64_t key) const { return (size_t)((key * 0x9E3779B97F4A7C15ull) >> 32) & mask_; }
    Slot *Find(uint64_t key) {
        for (size_t s = Home(key);; s = (s + 1) & mask_) {
            Slot &t = slots_[s];
            if (t.first == kEmpty) return nullptr;
            if (t.key == key) return &t;
        }
    }
    Slot &Insert(uint64_t key) {
        for (size_t s = Home(key);; s = (s + 1) & mask_) {
            Slot &t = slots_[s];
            if (t.first == kEmpty) {
                t.key = key;
                t.first = -1;
                used_.push_back(s);
                return t;
            }
            if (t.key == key) return t;
        }
    }

    std::vector<Edge> edges_;
    std::vector<Slot> slots_;   // at least twice the region's edges, a power of 2
    std::vector<size_t> used_;  // slots taken since the last Reset
    std::vector<int> headFrom_, tailFrom_;
    size_t mask_ = 0;
    size_t first_ = 0;
};

void AddFaceEdges(BoundaryEdges &edges, const CFace &f) {
    edges.Add(f.i0, f.i1);
    edges.Add(f.i1, f.i2);
    edges.Add(f.i2, f.i0);
}

// Turn from d to e about N (see the file comment).
float Turn(const CVector &d, const CVector &e, const CVector &N) {
    const float c = e | d;
    const float s = (d ^ e) | N;
    const float pi = 3.14159265358979f;
    if (c > SMALLF) {
        float t = std::atan(s / c);
        if (t < 0.0f) t += 2.0f * pi;
        return t;
    }
    if (c >= -SMALLF) return s > 0.0f ? 0.5f * pi : 1.5f * pi;
    return pi - std::atan(-s / c);
}

CVector Direction(const CObject3D *o, int from, int to) {
    CVector v = o->Vertices[to].Stok - o->Vertices[from].Stok;
    v.Normalise();
    return v;
}

// Closed outlines of the careful form: open chains are dropped, a vertex
// with several free edges takes the one of smallest turn.
void TraceCareful(const CObject3D *o, BoundaryEdges &E, const CVector &N, CList<CFigure> &outlines) {
    std::vector<int> chain, candidates;
    for (;;) {
        const int w = E.FirstFree();
        if (w < 0) return;
        chain.assign(1, E[w].a);
        E.Take(w);
        const int found = E.Next(E[w].b);
        E.Release(w);
        if (found < 0) {
            E.Take(w);
            continue;
        }
        if (found == w) {
            E.Take(w);
            CFigure *f = outlines.InsertLast();
            f->Add(chain[0]);
            continue;
        }
        int H = found;
        for (;;) {
            E.Take(H);
            chain.push_back(E[H].a);
            E.FreeFrom(E[H].b, candidates);
            if (candidates.empty()) {
                E.Take(w);
                break;
            }
            int next = candidates[0];
            if (candidates.size() > 1) {
                const int J = E[H].b;
                const CVector d = Direction(o, J, E[H].a);
                float best = Turn(d, Direction(o, J, E[next].b), N);
                for (size_t k = 1; k < candidates.size(); k++) {
                    const float t = Turn(d, Direction(o, J, E[candidates[k]].b), N);
                    if (t < best) {
                        best = t;
                        next = candidates[k];
                    }
                }
            }
            if (next == w) {
                E.Take(w);
                CFigure *f = outlines.InsertLast();
                for (int v : chain) f->Add(v);
                break;
            }
            H = next;
        }
    }
}

// Outlines of the quick form: the first free edge at every vertex; a chain
// ends when it comes back to its first edge or finds no free edge, and is
// kept either way.
void TraceQuick(BoundaryEdges &E, CList<CFigure> &outlines) {
    for (;;) {
        const int a = E.FirstFree();
        if (a < 0) return;
        CFigure *f = outlines.InsertLast();
        f->Add(E[a].a);
        E.Take(a);
        int h = E.Next(E[a].b);
        E.Release(a);
        while (h >= 0 && h != a) {
            E.Take(h);
            f->Add(E[h].a);
            h = E.Next(E[h].b);
        }
        E.Take(a);
    }
}

CTriangulationAttributes SeedAttributes(const CFace &seed, int tag) {
    CTriangulationAttributes a;
    a.nT = seed.nT;
    a.nT2 = seed.nT2;
    a.nL = seed.nL;
    a.Ref = seed.Ref;
    a.Tag = tag;
    return a;
}

// Appends face f whole: its three corners as new vertices and one triangle
// over them with the seed's texture numbers and reference byte.
void CopyFace(const CFace &f, const CFace &seed, std::vector<int> &outV, std::vector<CShortFace> &outF) {
    const int base = (int)outV.size();
    for (int v : {f.i0, f.i1, f.i2}) outV.push_back(v);
    CShortFace t;
    t.i0 = base;
    t.i1 = base + 1;
    t.i2 = base + 2;
    t.nT = seed.nT;
    t.nT2 = seed.nT2;
    t.nL = seed.nL;
    t.Ref = seed.Ref;
    outF.push_back(t);
}

// The result mesh over the work arrays: V holds, for each result vertex,
// the index of the source vertex it copies (see the file comment for the
// fields each form keeps).
CObject3D *BuildResult(const CObject3D *src, const std::vector<int> &V, const std::vector<CShortFace> &F,
                       bool careful) {
    CObject3D *o = new CObject3D;
    o->Init((int)V.size(), (int)F.size());
    for (size_t i = 0; i < V.size(); i++) {
        const CVertex &s = src->Vertices[V[i]];
        CVertex &d = o->Vertices[i];
        d = CVertex{};
        d.Stok = s.Stok;
        d.Map = s.Map;
        d.Map2 = s.Map2;
        if (careful) {
            d.Calc = s.Calc;
        } else {
            for (int k = 0; k < 4; k++) {
                d.Weights[k] = s.Weights[k];
                d.Bones[k] = s.Bones[k];
            }
        }
        d.Tag = 0;
    }
    for (size_t i = 0; i < F.size(); i++) {
        CFace &f = o->Faces[i];
        memset((void *)&f, 0, sizeof(CFace));
        f.Init(F[i].i0, F[i].i1, F[i].i2);
        f.nT = F[i].nT;
        f.nT2 = F[i].nT2;
        f.nL = F[i].nL;
        f.Ref = F[i].Ref;
        f.Tag2 = 0;
        f.Tag = careful ? (int32_t)F[i].Tag : 0;
        f.Aux = careful ? F[i].Aux : 0;
        f.f01 = f.f12 = f.f20 = -2;
    }
    o->Coo = src->Coo;
    o->Rot = src->Rot;
    for (int i = 0; i < 6; i++) o->Planes[i] = src->Planes[i];
    o->nPlanes = src->nPlanes;
    for (int i = 0; i < 16; i++) o->Lights[i] = src->Lights[i];
    o->Env = src->Env;
    o->Reflect = src->Reflect;
    o->nRef = src->nRef;
    o->Layer = src->Layer;
    o->SetFaces();
    o->CalculateNormals(-1);
    o->EnvMapping = src->EnvMapping;
    o->Group = src->Group;
    return o;
}

}  // namespace

CObject3D *CObject3D::OptimizeMeshBooleanTag(int n) {
    std::vector<int> outV;
    std::vector<CShortFace> outF;
    if (n <= 0 || nFaces <= 0) return BuildResult(this, outV, outF, true);

    SetF012W();
    for (int f = 0; f < nFaces; f++) Faces[f].Scratch = Faces[f].Norm | Faces[f].Norm;
    // A region's outlines hold at most three corners of each of its faces.
    outV.reserve(3 * (size_t)nFaces);
    outF.reserve((size_t)nFaces);
    bool success = true;
    CList<CFigure> outlines;
    BoundaryEdges edges(nVertices);
    std::vector<int> region;

    for (int o = 0; o < n; o++) {
        for (int f = 0; f < nFaces; f++) Faces[f].Tag2 = 0;
        for (int seed = 0; seed < nFaces; seed++) {
            CFace &S = Faces[seed];
            if (S.Tag2 != 0 || S.Tag != o || !(S.Scratch > 0.25f)) continue;
            TagFirst = TagLast = seed;
            // The region's faces in index order, as a scan of the faces
            // between TagFirst and TagLast whose Tag2 is below 0 finds them:
            // the scan over that span for every region costs the square of
            // the face count on a mesh of many small regions.
            region.clear();
            TagObjetCoplanarFacesTag(seed, seed, -1, o, &region);
            if (S.Tag2 >= 0) region.push_back(seed);
            S.Tag2 = -1;
            std::sort(region.begin(), region.end());
            size_t count = 0;
            CVector N = S.Norm;
            for (int f : region) {
                count += 3;
                if (Faces[f].Scratch > 0.25f) N = Faces[f].Norm;
            }
            edges.Reset(count);
            for (int f : region) AddFaceEdges(edges, Faces[f]);
            TraceCareful(this, edges, N, outlines);
            // A collinear point stays where its removal would cut off a face
            // that the welds keep (every side longer than their reach, the
            // square root of SMALLF, and wider than SMALLF): a thin face whose
            // corner is sharper than the collinear test would else leave a
            // crack along its edge.
            for (CFigure *fig = outlines.GetFirst(); fig;) {
                fig->OptimizeFrom(Vertices, SMALLF, std::sqrt(SMALLF));
                if (fig->Length < 3) {
                    fig->Free();
                    fig = outlines.DeleteAndGetNext();
                } else {
                    fig = outlines.GetNext();
                }
            }
            if (outlines.Length > 0) {
                const size_t first = outF.size();
                if (!Triangularisation0(Vertices, &outlines, N, outV, outF, SeedAttributes(S, o))) success = false;
                for (size_t k = first; k < outF.size(); k++) outF[k].Aux = S.Aux;
            }
            outlines.Free();
            for (int f : region) Faces[f].Tag2 = 1;
        }
    }
    if (!success) return nullptr;
    return BuildResult(this, outV, outF, true);
}

CObject3D *CObject3D::OptimizeMeshBoolean_simple() {
    Calculate();
    std::vector<int> outV;
    std::vector<CShortFace> outF;
    // A region of one face takes three corners of its own.
    outV.reserve(std::max((size_t)nVertices, 3 * (size_t)nFaces));
    outF.reserve((size_t)nFaces);
    for (int f = 0; f < nFaces; f++) Faces[f].Tag = 0;
    CList<CFigure> outlines;
    BoundaryEdges edges(nVertices);
    int r = 1;
    // One edge table serves every region's fill; each region is looked for
    // between the lowest and highest face its fill tagged.
    const FaceFillBatch batch(this);
    // Faces before the last seed are in a region or never qualify, so the
    // seed scan goes on from there.
    for (int seed = 0; seed < nFaces; seed++) {
        CFace &S = Faces[seed];
        if (S.Tag != 0 || !(S.Norm.Norme() > 0.5f)) continue;
        int lo = seed, hi = seed;
        TagCoplanarFaces(seed, seed, r, lo, hi);
        S.Tag = r;
        size_t count = 0;
        CVector N = S.Norm;
        for (int f = lo; f <= hi; f++)
            if (Faces[f].Tag == r) {
                count += 3;
                if (Faces[f].Norm.Norme() > 0.5f) N = Faces[f].Norm;
            }
        if (count == 3) {
            CopyFace(S, S, outV, outF);
        } else {
            edges.Reset(2 * count);
            for (int f = lo; f <= hi; f++)
                if (Faces[f].Tag == r) AddFaceEdges(edges, Faces[f]);
            TraceQuick(edges, outlines);
            CFigure scratch;
            for (CFigure *fig = outlines.GetFirst(); fig;) {
                scratch.Copy(fig);
                scratch.OptimizeFrom(Vertices);
                if (scratch.Length < 3) {
                    fig->Free();
                    fig = outlines.DeleteAndGetNext();
                } else {
                    fig = outlines.GetNext();
                }
            }
            if (outlines.Length > 0) {
                Triangularisation0(Vertices, &outlines, N, outV, outF, SeedAttributes(S, 0));
            } else {
                // The seed has a normal, so the region has area: a needle whose
                // sharp tips all pass the straightness test would leave a hole
                // as long as the region in a closed mesh. Its faces stay as
                // they are.
                for (int f = lo; f <= hi; f++)
                    if (Faces[f].Tag == r) CopyFace(Faces[f], S, outV, outF);
            }
            outlines.Free();
        }
        r++;
    }
    return BuildResult(this, outV, outF, false);
}

CObject3D *CObject3D::OptimizeMeshBoolean() {
    CObject3D *w = ConvertLinear(1.0f);
    CObject3D *result = w->OptimizeMeshBoolean_simple();
    w->Free();
    delete w;
    result->Group = Group;
    result->EnvMapping = EnvMapping;
    return result;
}
