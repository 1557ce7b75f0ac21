// Four-way splits whose new midpoints leave the surface: curved patches
// (midpoints moved along their normal by how far the edge turns from its
// first end's normal), displaced midpoints (TesselateInf: along the mean
// normal by a factor of the edge length), SphereDerivate (the old vertices
// pushed out instead) and Displace (every vertex along its normal, in
// place).
//
// The searches these operations make per new vertex (the face holding an
// edge the other way, the coincident vertex standing for another) go
// through hashed tables that give the same first or last match as a scan.
#include "mesh/edge_index.h"
#include "mesh/object3d.h"
#include "mesh/subdivision_internal.h"
#include "mesh/vertex_grid.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace subdiv;

namespace {

// Half-edges (corner 0-1, 1-2, 2-0) of the faces take accepts, numbered in
// the order an EdgeList filled face by face numbers them; selected[f] tells
// which faces gave them.
template <class Take>
int NumberEdges(const CObject3D *m, EdgeNumbering &edges, std::vector<uint8_t> &selected, Take take) {
    std::vector<int> half;
    half.reserve((size_t)(m->nFaces > 0 ? m->nFaces : 0) * 6);
    selected.assign((size_t)(m->nFaces > 0 ? m->nFaces : 0), 0);
    int n = 0;
    for (int f = 0; f < m->nFaces; f++) {
        const CFace &q = m->Faces[f];
        if (!take(q)) continue;
        selected[(size_t)f] = 1;
        n++;
        const int c[3] = {q.i0, q.i1, q.i2};
        for (int j = 0; j < 3; j++) {
            half.push_back(c[j]);
            half.push_back(c[(j + 1) % 3]);
        }
    }
    edges.Build(half.data(), (int)(half.size() / 2), m->nVertices);
    return n;
}

// Largest squared distance of a rest position from the origin.
float LargestSquare(const CObject3D *m) {
    float r2 = 0.0f;
    for (int i = 0; i < m->nVertices; i++) {
        const float s = m->Vertices[i].Stok.Norme2();
        if (s > r2) r2 = s;
    }
    return r2;
}

// Faces of the split: four children per selected face (edge numbers in
// the order its half-edges were numbered), the face alone otherwise; every
// face takes the parent fields that tmpl gives it. Tags are cleared and
// corner pointers set.
template <class Template>
void WriteFaces(const CObject3D *m, const EdgeNumbering &edges, const std::vector<uint8_t> &selected,
                CObject3D *o, Template tmpl) {
    const int V = m->nVertices;
    int n = 0, s = 0;
    for (int f = 0; f < m->nFaces; f++) {
        const CFace &q = m->Faces[f];
        const CFace t = tmpl(q);
        if (!selected[(size_t)f]) {
            o->Faces[n] = t;
            SetCorners(o->Faces[n++], q.i0, q.i1, q.i2, q.MapCorner[0], q.MapCorner[1], q.MapCorner[2]);
            continue;
        }
        CFace *out = o->Faces + n;
        for (int k = 0; k < 4; k++) out[k] = t;
        const int *fe = &edges.edgeOf[3 * (size_t)s++];
        FourWay(out, q, V + fe[0], V + fe[1], V + fe[2]);
        n += 4;
    }
    ClearTags(o);
    o->SetFaces();
}

// Normal, tag, texture numbers, reference byte and colour block.
CFace Displaced(const CFace &q) {
    CFace t = BlankFace();
    CarryFaceFields(t, q, false);
    t.nL = 0;
    return t;
}

// The weld map of the displaced split: for each vertex k, the last earlier
// vertex that still stands for itself and lies closer than SMALLF2, or k.
// Flag words become 1 for the vertices standing for themselves, 0 for the
// others. Coincidence is searched in a hashed grid of cells of that size,
// so only the vertices of the 27 cells around are measured.
std::vector<int> WeldMap(CObject3D *m) {
    const int V = m->nVertices;
    std::vector<int> map((size_t)(V > 0 ? V : 0));
    const float tol = SMALLF2;
    for (int k = 0; k < V; k++) {
        map[(size_t)k] = k;
        m->Vertices[k].Sel = 1;
    }
    if (!(tol > 0.0f) || V == 0) return map;
    auto cellOf = [&](float x) {
        double c = std::floor((double)x / (double)tol);
        if (!(c > -4e18)) c = -4e18;  // NaN and far values share the end cells
        if (c > 4e18) c = 4e18;
        return (int64_t)c;
    };
    VertexGrid grid(V);
    for (int k = 0; k < V; k++) {
        const CVector &p = m->Vertices[k].Stok;
        const int64_t cx = cellOf(p.x), cy = cellOf(p.y), cz = cellOf(p.z);
        int best = -1;
        for (int64_t dx = -1; dx <= 1; dx++)
            for (int64_t dy = -1; dy <= 1; dy++)
                for (int64_t dz = -1; dz <= 1; dz++)
                    for (int l = grid.First({0, cx + dx, cy + dy, cz + dz}); l >= 0; l = grid.Next(l))
                        if (l > best && (m->Vertices[l].Stok - p).Norme() < tol) best = l;
        if (best >= 0) {
            map[(size_t)k] = best;
            m->Vertices[k].Sel = 0;
        } else {
            grid.Put({0, cx, cy, cz}, k);
        }
    }
    return map;
}

// The displaced split shared by TesselateInf2 (weld map, all faces) and
// TesselateInfSelected2 (no map, tagged faces, only edges met twice moved).
CObject3D *DisplacedSplit(CObject3D *m, float x, bool selectedForm) {
    std::vector<int> map;
    if (selectedForm) {
        map.resize((size_t)(m->nVertices > 0 ? m->nVertices : 0));
        for (int k = 0; k < m->nVertices; k++) {
            map[(size_t)k] = k;
            m->Vertices[k].Sel = 1;
        }
    } else {
        map = WeldMap(m);
    }
    EdgeNumbering edges;
    std::vector<uint8_t> selected;
    const int S = selectedForm ? NumberEdges(m, edges, selected, [](const CFace &f) { return f.Tag != 0; })
                               : NumberEdges(m, edges, selected, [](const CFace &) { return true; });
    const int V = m->nVertices, E = edges.Count();
    // An edge takes part in the displacement when met twice (selected form).
    std::vector<uint8_t> moved((size_t)E, selectedForm ? 0 : 1);
    if (selectedForm) {
        std::vector<uint8_t> seen((size_t)E, 0);
        for (int e : edges.edgeOf) {
            if (seen[(size_t)e]) moved[(size_t)e] = 1;
            seen[(size_t)e] = 1;
        }
    }
    CObject3D *o = NewResult(m, V + E, m->nFaces + 3 * S);
    for (int i = 0; i < V; i++) o->Vertices[i] = m->Vertices[i];
    std::vector<float> push((size_t)E);  // x times the rest edge length
    for (int e = 0; e < E; e++) {
        const int a = edges.First(e), b = edges.Second(e);
        const CVertex &A = m->Vertices[a], &B = m->Vertices[b];
        push[(size_t)e] = moved[(size_t)e] ? x * (A.Stok - B.Stok).Norme() : 0.0f;
        CVertex v = Midpoint(A, B);
        v.Norm = (m->Vertices[map[(size_t)a]].Norm + m->Vertices[map[(size_t)b]].Norm) * 0.5f;
        v.Stok = (A.Stok + B.Stok) * 0.5f - v.Norm * push[(size_t)e];
        v.Sel = A.Sel;
        for (int w = 0; w < 4; w++) {
            v.Weights[w] = A.Weights[w];
            v.Bones[w] = A.Bones[w];
        }
        o->Vertices[V + e] = v;
    }
    if (m->nKeys > 0) {
        o->nKeys = m->nKeys < MAX_MORPH_KEYS ? m->nKeys : MAX_MORPH_KEYS;
        for (int k = 0; k < o->nKeys; k++) {
            CShortVertex *key = new CShortVertex[(size_t)(V + E)]();
            const CShortVertex *src = m->VerticesKeys[k];
            if (src) {
                for (int i = 0; i < V; i++) key[i] = src[i];
                for (int e = 0; e < E; e++) {
                    const int a = edges.First(e), b = edges.Second(e);
                    CShortVertex &r = key[V + e];
                    r.Norm = (src[map[(size_t)a]].Norm + src[map[(size_t)b]].Norm) * 0.5f;
                    r.Stok = (src[a].Stok + src[b].Stok) * 0.5f - r.Norm * push[(size_t)e];
                }
            }
            o->VerticesKeys[k] = key;
        }
    }
    WriteFaces(m, edges, selected, o, Displaced);
    return o;
}

}  // namespace

// --- Curved patches ------------------------------------------------------

CObject3D *CObject3D::RTPatchSelected2(int tag, float f) {
    const float R = std::sqrt(LargestSquare(this));
    EdgeNumbering edges;
    std::vector<uint8_t> selected;
    const int S = NumberEdges(this, edges, selected, [tag](const CFace &q) { return tag == -1 || q.Tag == tag; });
    const int V = nVertices, E = edges.Count();
    // The faces holding each directed edge, first face first.
    DirectedEdgeMap holder(3 * nFaces);
    for (int i = 0; i < nFaces; i++) {
        const CFace &q = Faces[i];
        holder.Add(q.i0, q.i1, i);
        holder.Add(q.i1, q.i2, i);
        holder.Add(q.i2, q.i0, i);
    }
    CObject3D *o = NewResult(this, V + E, nFaces + 3 * S);
    for (int i = 0; i < V; i++) {
        CVertex v = BlankVertex();
        CarryVertexFields(v, Vertices[i]);
        for (int w = 0; w < 4; w++) {
            v.Weights[w] = Vertices[i].Weights[w];
            v.Bones[w] = Vertices[i].Bones[w];
        }
        o->Vertices[i] = v;
    }
    for (int e = 0; e < E; e++) {
        const int a = edges.First(e), b = edges.Second(e);
        const CVertex &A = Vertices[a], &B = Vertices[b];
        CVertex v = Midpoint(A, B);
        v.Norm.Normalise();
        v.Bones[0] = A.Bones[0];
        v.Bones[1] = B.Bones[0];
        v.Weights[0] = v.Weights[1] = 0.5f;
        // A border edge (no face crosses it the other way) stays put, and
        // so does every midpoint of a mesh whose vertices all sit at the
        // origin (no size to scale by).
        if (R > 0.0f && holder.Find(b, a) >= 0) {
            CVector d = B.Stok - A.Stok;
            const float len = d.Norme();
            d.Normalise();
            const float s = len * f * DotProduct(d, A.Norm) / R;
            v.Stok += v.Norm * s;
        }
        o->Vertices[V + e] = v;
    }
    WriteFaces(this, edges, selected, o, [](const CFace &q) {
        CFace t = BlankFace();
        CarryFaceFields(t, q, false);
        t.Tag2 = q.Tag2;
        return t;
    });
    return o;
}

CObject3D *CObject3D::RTPatch2(float f) { return RTPatchSelected2(-1, f); }
CObject3D CObject3D::RTPatchSelected(int tag, float f) { return TakeResult(RTPatchSelected2(tag, f)); }
CObject3D CObject3D::RTPatch(float f) { return TakeResult(RTPatchSelected2(-1, f)); }

// --- Displaced midpoints ---------------------------------------------------

CObject3D *CObject3D::TesselateInf2(float x) { return DisplacedSplit(this, x, false); }
CObject3D CObject3D::TesselateInf(float x) { return TakeResult(TesselateInf2(x)); }
CObject3D *CObject3D::TesselateInfSelected2(float x) { return DisplacedSplit(this, x, true); }
CObject3D CObject3D::TesselateInfSelected(float x) { return TakeResult(TesselateInfSelected2(x)); }

CObject3D *CObject3D::SphereDerivate2() {
    const float R = FastLengthFromSquare(LargestSquare(this));
    EdgeNumbering edges;
    std::vector<uint8_t> selected;
    NumberEdges(this, edges, selected, [](const CFace &) { return true; });
    const int V = nVertices, E = edges.Count();
    CObject3D *o = new CObject3D;
    o->Init(V + E, 4 * nFaces);
    // No name is carried: the result reads "" rather than whatever the
    // record held.
    memset(o->Name, 0, sizeof o->Name);
    for (int i = 0; i < V; i++) {
        CVertex v = BlankVertex();
        CarryVertexFields(v, Vertices[i]);
        v.Stok = Vertices[i].Stok + Vertices[i].Norm * R;
        o->Vertices[i] = v;
    }
    for (int e = 0; e < E; e++) o->Vertices[V + e] = Midpoint(Vertices[edges.First(e)], Vertices[edges.Second(e)]);
    WriteFaces(this, edges, selected, o, Displaced);
    return o;
}

CObject3D CObject3D::SphereDerivate() { return TakeResult(SphereDerivate2()); }

void CObject3D::Displace(float f) {
    for (int i = 0; i < nVertices; i++) {
        CVector n = Vertices[i].Norm;
        n.Normalise();
        Vertices[i].Stok += n * f;
    }
}
