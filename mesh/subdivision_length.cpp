// Length-driven splits: only the faces with an edge longer than a working
// length L are refined, so large faces come down to that size while small
// ones stay whole. Used by the subdivision commands, the scene loader, the
// lightmaps and the box fitting; a caller wanting several levels calls the
// operation again on its result.
//
// Every form numbers the edges it splits in the order a face pass adds
// them (the order of an EdgeList filled face by face), through one
// EdgeNumbering pass instead of a search per look-up.
#include "mesh/edge_index.h"
#include "mesh/object3d.h"
#include "mesh/subdivision_internal.h"

#include <vector>

using namespace subdiv;

namespace {

// How a face's edges compare with L: bit j of longMask / shortMask for
// edge j (e0 = b - a, e1 = c - b, e2 = a - c). An edge of exactly L is
// neither.
struct EdgeClass {
    unsigned longMask = 0, shortMask = 0;
};

EdgeClass Classify(const CObject3D *m, const CFace &f, float L) {
    const CVector &a = m->Vertices[f.i0].Stok, &b = m->Vertices[f.i1].Stok, &c = m->Vertices[f.i2].Stok;
    const float len[3] = {(b - a).Norme(), (c - b).Norme(), (a - c).Norme()};
    EdgeClass k;
    for (int j = 0; j < 3; j++) {
        if (len[j] > L) k.longMask |= 1u << j;
        if (len[j] < L) k.shortMask |= 1u << j;
    }
    return k;
}

// The split chosen for each face, and the edges it adds.
enum Split : uint8_t { kWhole = 0, kThree = 1, kFour = 2, kCentre = 3 };

struct Plan {
    std::vector<uint8_t> split;  // per source face
    std::vector<uint8_t> pivot;  // per class-1 face: its last short edge
    std::vector<int> firstHalf;  // per source face: its first added half-edge
    std::vector<int> half;       // added half-edges, two ends each
    EdgeNumbering edges;

    void Add(int a, int b) {
        half.push_back(a);
        half.push_back(b);
    }
    int Halves(int f) const {
        const int next = (size_t)f + 1 < firstHalf.size() ? firstHalf[(size_t)f + 1] : (int)(half.size() / 2);
        return next - firstHalf[(size_t)f];
    }
    // Edge number of {a, b} among the edges face f added.
    int EdgeOf(int f, int a, int b) const {
        const int h0 = firstHalf[(size_t)f], n = Halves(f);
        for (int h = h0; h < h0 + n; h++) {
            const int x = half[2 * (size_t)h], y = half[2 * (size_t)h + 1];
            if ((x == a && y == b) || (x == b && y == a)) return edges.edgeOf[(size_t)h];
        }
        return -1;  // not reached: the face added every edge it splits
    }
};

// Classification pass. three: class 1 faces split in three (otherwise any
// long edge gives the four-way split); take: faces that may split.
template <class Take>
void MakePlan(const CObject3D *m, float L, bool three, Take take, Plan &p) {
    const int F = m->nFaces;
    p.split.assign((size_t)F, kWhole);
    p.pivot.assign((size_t)F, 0);
    p.firstHalf.assign((size_t)F, 0);
    p.half.clear();
    p.half.reserve((size_t)F * 6);
    for (int f = 0; f < F; f++) {
        const CFace &face = m->Faces[f];
        p.firstHalf[(size_t)f] = (int)(p.half.size() / 2);
        if (!take(face)) continue;
        const EdgeClass k = Classify(m, face, L);
        if (!k.longMask) continue;
        const int a = face.i0, b = face.i1, c = face.i2;
        if (three && k.shortMask) {
            p.split[(size_t)f] = kThree;
            // Each short edge adds the face's two other edges.
            if (k.shortMask & 1) p.Add(b, c), p.Add(c, a);
            if (k.shortMask & 2) p.Add(a, b), p.Add(c, a);
            if (k.shortMask & 4) p.Add(b, c), p.Add(a, b);
            p.pivot[(size_t)f] = (k.shortMask & 4) ? 2 : (k.shortMask & 2) ? 1 : 0;
        } else {
            p.split[(size_t)f] = kFour;
            p.Add(a, b), p.Add(b, c), p.Add(c, a);
        }
    }
    p.edges.Build(p.half.data(), (int)(p.half.size() / 2), m->nVertices);
}

// The source's vertex fields a length split keeps, and the flag word.
CVertex KeptVertex(const CVertex &v) {
    CVertex o = BlankVertex();
    CarryVertexFields(o, v);
    o.Sel = v.Sel;
    return o;
}

// Source vertices then one midpoint per numbered edge, which takes its
// first end's flag word.
void FillVertices(const CObject3D *m, const Plan &p, CObject3D *o) {
    const int V = m->nVertices;
    for (int i = 0; i < V; i++) o->Vertices[i] = KeptVertex(m->Vertices[i]);
    for (int e = 0; e < p.edges.Count(); e++) {
        const CVertex &a = m->Vertices[p.edges.First(e)];
        CVertex v = Midpoint(a, m->Vertices[p.edges.Second(e)]);
        v.Sel = a.Sel;
        o->Vertices[V + e] = v;
    }
}

// Key records: the source's, then for each midpoint its first end's.
void CarryKeys(const CObject3D *m, const Plan &p, CObject3D *o) {
    if (m->nKeys <= 0) return;
    const int V = m->nVertices, E = p.edges.Count();
    o->nKeys = m->nKeys < MAX_MORPH_KEYS ? m->nKeys : MAX_MORPH_KEYS;
    for (int k = 0; k < o->nKeys; k++) {
        CShortVertex *key = new CShortVertex[(size_t)(V + E)]();
        const CShortVertex *src = m->VerticesKeys[k];
        if (src) {
            for (int i = 0; i < V; i++) key[i] = src[i];
            for (int e = 0; e < E; e++) key[V + e] = src[p.edges.First(e)];
        }
        o->VerticesKeys[k] = key;
    }
}

// Children of source face f written from out[0]; each child starts as
// tmpl (the whole parent or its carried fields). Returns the count.
int WriteChildren(const CObject3D *m, const Plan &p, int f, const CFace &tmpl, CFace *out) {
    const CFace &q = m->Faces[f];
    const int V = m->nVertices;
    switch (p.split[(size_t)f]) {
    case kFour: {
        for (int k = 0; k < 4; k++) out[k] = tmpl;
        const int *fe = &p.edges.edgeOf[(size_t)p.firstHalf[(size_t)f]];
        FourWay(out, q, V + fe[0], V + fe[1], V + fe[2]);
        return 4;
    }
    case kThree: {
        // Across the last short edge (P, Q), R the corner opposite: the two
        // other edges are split and the short edge is kept whole.
        const int c[3] = {q.i0, q.i1, q.i2};
        const int j = p.pivot[(size_t)f];
        const int P = c[j], Q = c[(j + 1) % 3], R = c[(j + 2) % 3];
        const CVector2 tP = q.MapCorner[j], tQ = q.MapCorner[(j + 1) % 3], tR = q.MapCorner[(j + 2) % 3];
        const CVector2 tQR = (tQ + tR) * 0.5f, tRP = (tR + tP) * 0.5f;
        const int mQR = V + p.EdgeOf(f, Q, R), mRP = V + p.EdgeOf(f, R, P);
        for (int k = 0; k < 3; k++) out[k] = tmpl;
        SetCorners(out[0], Q, mQR, P, tQ, tQR, tP);
        SetCorners(out[1], P, mQR, mRP, tP, tQR, tRP);
        SetCorners(out[2], mRP, mQR, R, tRP, tQR, tR);
        return 3;
    }
    default:
        out[0] = tmpl;
        SetCorners(out[0], q.i0, q.i1, q.i2, q.MapCorner[0], q.MapCorner[1], q.MapCorner[2]);
        return 1;
    }
}

int ChildCount(uint8_t split) { return split == kFour ? 4 : split == kThree || split == kCentre ? 3 : 1; }

int CountFaces(const Plan &p) {
    int n = 0;
    for (uint8_t s : p.split) n += ChildCount(s);
    return n;
}

// Whole-record children (the classes 0 / 1 / 2 forms and Nb). keepTags:
// every child keeps its parent's tag and takes the parent's class as its
// second tag; otherwise both are cleared.
CObject3D *BuildWhole(const CObject3D *m, const Plan &p, bool keepTags, bool keys) {
    const int V = m->nVertices;
    CObject3D *o = NewResult(m, V + p.edges.Count(), CountFaces(p));
    FillVertices(m, p, o);
    if (keys) CarryKeys(m, p, o);
    int n = 0;
    for (int f = 0; f < m->nFaces; f++) {
        CFace *out = o->Faces + n;
        const int c = WriteChildren(m, p, f, m->Faces[f], out);
        for (int k = 0; k < c; k++) {
            if (keepTags) {
                out[k].Tag2 = (int16_t)(p.split[(size_t)f] == kWhole ? 0 : p.split[(size_t)f]);
            } else {
                out[k].Tag = out[k].Tag2 = 0;
            }
        }
        n += c;
    }
    o->SetFaces();
    return o;
}

// The fields a field-by-field child takes from its parent.
CFace CarriedFace(const CFace &q) {
    CFace t = BlankFace();
    CarryFaceFields(t, q, false);
    t.nL = 0;
    return t;
}

// Writes each face's class into the source's second tag.
void MarkSource(CObject3D *m, const Plan &p) {
    for (int f = 0; f < m->nFaces; f++) m->Faces[f].Tag2 = (int16_t)p.split[(size_t)f];
}

bool Any(const CFace &) { return true; }

}  // namespace

CObject3D *CObject3D::TesselateLength2(float L) {
    Plan p;
    MakePlan(this, L, true, Any, p);
    MarkSource(this, p);
    return BuildWhole(this, p, false, true);
}

CObject3D CObject3D::TesselateLength(float L) { return TakeResult(TesselateLength2(L)); }

CObject3D *CObject3D::TesselateLengthSelected2(int tag, float L) {
    Plan p;
    MakePlan(this, L, true, [tag](const CFace &f) { return f.Tag == tag; }, p);
    MarkSource(this, p);
    return BuildWhole(this, p, true, true);
}

CObject3D CObject3D::TesselateLengthSelected(int tag, float L) {
    return TakeResult(TesselateLengthSelected2(tag, L));
}

CObject3D *CObject3D::TesselateLengthNb2(float L, int n) {
    if (n < nFaces) {
        // Too many faces: a plain copy without keys, tags cleared.
        CObject3D *o = NewResult(this, nVertices, nFaces);
        for (int i = 0; i < nVertices; i++) o->Vertices[i] = Vertices[i];
        for (int f = 0; f < nFaces; f++) {
            o->Faces[f] = Faces[f];
            o->Faces[f].Tag = o->Faces[f].Tag2 = 0;
        }
        o->SetFaces();
        return o;
    }
    Plan p;
    MakePlan(this, L, false, Any, p);
    MarkSource(this, p);
    return BuildWhole(this, p, false, false);
}

CObject3D CObject3D::TesselateLengthNb(float L, int n) { return TakeResult(TesselateLengthNb2(L, n)); }

CObject3D *CObject3D::TesselateLength42(float L) {
    Plan p;
    MakePlan(this, L, false, Any, p);
    const int V = nVertices;
    CObject3D *o = NewResult(this, V + p.edges.Count(), CountFaces(p));
    FillVertices(this, p, o);
    int n = 0;
    for (int f = 0; f < nFaces; f++) {
        CFace *out = o->Faces + n;
        const int c = WriteChildren(this, p, f, CarriedFace(Faces[f]), out);
        for (int k = 0; k < c; k++) out[k].Tag = out[k].Tag2 = 0;
        n += c;
    }
    o->SetFaces();
    return o;
}

CObject3D CObject3D::TesselateLength4(float L) { return TakeResult(TesselateLength42(L)); }

CObject3D *CObject3D::TesselateLength32(float L) {
    const int V = nVertices;
    std::vector<uint8_t> split((size_t)(nFaces > 0 ? nFaces : 0), kWhole);
    int S = 0;
    for (int f = 0; f < nFaces; f++)
        if (Classify(this, Faces[f], L).longMask) split[(size_t)f] = kCentre, S++;
    CObject3D *o = NewResult(this, V + S, nFaces + 2 * S);
    for (int i = 0; i < V; i++) o->Vertices[i] = KeptVertex(Vertices[i]);
    int nv = V, n = 0;
    for (int f = 0; f < nFaces; f++) {
        const CFace &q = Faces[f];
        const CFace t = CarriedFace(q);
        const CVector2 t0 = q.MapCorner[0], t1 = q.MapCorner[1], t2 = q.MapCorner[2];
        if (split[(size_t)f] == kWhole) {
            o->Faces[n] = t;
            SetCorners(o->Faces[n++], q.i0, q.i1, q.i2, t0, t1, t2);
            continue;
        }
        ThreeWay(this, q, t, o, nv, o->Faces + n);
        nv++;
        n += 3;
    }
    ClearTags(o);
    o->SetFaces();
    return o;
}

CObject3D CObject3D::TesselateLength3(float L) { return TakeResult(TesselateLength32(L)); }
