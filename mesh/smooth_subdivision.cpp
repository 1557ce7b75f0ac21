// Smooth subdivision. The searches of the literal method (the edge list
// scanned for every look-up, every face and vertex scanned for each
// relaxed vertex) are replaced by tables built once: edge numbers from one
// numbering pass, coincident vertices from a hashed grid, and each
// vertex's neighbour set listed once before the relaxation passes. The
// neighbours are summed in vertex order, as the scan sums them.
#include "mesh/smooth_subdivision.h"

#include "mesh/edge_index.h"
#include "mesh/object3d.h"
#include "mesh/subdivision_edgelist.h"
#include "mesh/subdivision_internal.h"
#include "mesh/vertex_grid.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace subdiv;

namespace {

// Vertices bucketed by cells of a position (rest or reference position),
// for the searches of points closer than tol. The cells are several times
// tol wide, so that a search nearly always reads one cell: only the cells
// that the box of side 2 tol around the point reaches are read.
class CloseGrid {
public:
    CloseGrid(const CObject3D *m, float tol, bool reference)
        : m_(m), tol_(tol), cell_(8.0 * (double)tol), reference_(reference), grid_(m->nVertices) {
        usable_ = tol > 0.0f && std::isfinite(tol);
        if (!usable_) return;
        for (int v = 0; v < m->nVertices; v++) {
            const CVector p = Pos(v);
            grid_.Put({0, Cell(p.x), Cell(p.y), Cell(p.z)}, v);
        }
    }

    // Calls f(w) for every vertex w in the cells within tol of v's position
    // (v itself included); the caller makes the exact test.
    template <class F>
    void Around(int v, F f) const {
        if (!usable_) return;
        const CVector p = Pos(v);
        // A margin over tol covers the rounding of the distance tests.
        const double r = 1.01 * (double)tol_;
        const int64_t x0 = Cell((double)p.x - r), x1 = Cell((double)p.x + r);
        const int64_t y0 = Cell((double)p.y - r), y1 = Cell((double)p.y + r);
        const int64_t z0 = Cell((double)p.z - r), z1 = Cell((double)p.z + r);
        for (int64_t x = x0; x <= x1; x++)
            for (int64_t y = y0; y <= y1; y++)
                for (int64_t z = z0; z <= z1; z++)
                    for (int w = grid_.First({0, x, y, z}); w >= 0; w = grid_.Next(w)) f(w);
    }

private:
    CVector Pos(int v) const { return reference_ ? m_->Vertices[v].Placed : m_->Vertices[v].Stok; }
    int64_t Cell(double x) const {
        double c = std::floor(x / cell_);
        if (!(c > -4e18)) c = -4e18;  // NaN and far values share the end cells
        if (c > 4e18) c = 4e18;
        return (int64_t)c;
    }

    const CObject3D *m_;
    float tol_;
    double cell_;
    bool reference_;
    bool usable_ = false;
    VertexGrid grid_;
};

// The edge list of the input: entries numbered as EDGELIST_AddEdge numbers
// them, with the three-stage directed look-up of EDGELIST_WitchEdgeE.
struct InputEdges {
    const CObject3D *m;
    EdgeNumbering numbers;
    std::vector<int> byFirstStart, byFirst;  // entries by first vertex, ascending
    mutable std::unique_ptr<CloseGrid> grid;  // made by the first geometric look-up

    explicit InputEdges(const CObject3D *mesh) : m(mesh) {
        std::vector<int> half;
        half.reserve((size_t)(m->nFaces > 0 ? m->nFaces : 0) * 6);
        for (int f = 0; f < m->nFaces; f++) {
            const int c[3] = {m->Faces[f].i0, m->Faces[f].i1, m->Faces[f].i2};
            for (int j = 0; j < 3; j++) {
                half.push_back(c[j]);
                half.push_back(c[(j + 1) % 3]);
            }
        }
        numbers.Build(half.data(), (int)(half.size() / 2), m->nVertices);
        const int V = m->nVertices, E = numbers.Count();
        byFirstStart.assign((size_t)V + 1, 0);
        for (int e = 0; e < E; e++) byFirstStart[(size_t)numbers.First(e) + 1]++;
        for (int v = 0; v < V; v++) byFirstStart[(size_t)v + 1] += byFirstStart[(size_t)v];
        byFirst.resize((size_t)E);
        std::vector<int> fill(byFirstStart.begin(), byFirstStart.end() - 1);
        for (int e = 0; e < E; e++) byFirst[(size_t)fill[(size_t)numbers.First(e)]++] = e;
    }

    int Count() const { return numbers.Count(); }
    // Edge number of half-edge j of face f (either direction).
    int Of(int f, int j) const { return numbers.edgeOf[3 * (size_t)f + (size_t)j]; }

    // First entry whose first vertex coincides with a and second with b.
    int FirstCoinciding(int a, int b) const {
        int best = -1;
        if (!grid) grid.reset(new CloseGrid(m, SMALLF, false));
        grid->Around(a, [&](int x) {
            if (!EDGELIST_Close(m, x, a)) return;
            for (int k = byFirstStart[(size_t)x]; k < byFirstStart[(size_t)x + 1]; k++) {
                const int e = byFirst[(size_t)k];
                if (best >= 0 && e >= best) break;
                if (EDGELIST_Close(m, numbers.Second(e), b)) best = e;
            }
        });
        return best;
    }

    // EDGELIST_WitchEdgeE for half-edge j of face f, from a to b.
    int Directed(int f, int j, int a, int b) const {
        const int e = Of(f, j);
        if (numbers.First(e) == a && numbers.Second(e) == b) return e;
        const int s2 = FirstCoinciding(a, b);
        if (s2 >= 0) return s2;
        const int s3 = FirstCoinciding(b, a);
        return s3 >= 0 ? s3 : e;  // the reversed exact entry always matches
    }
};

CVector2 Over(CVector2 v, float k) { return MakeVector2(v.x / k, v.y / k); }

// A new vertex between the input's a and b at t: rest position and both
// coordinate pairs interpolated; colour and key word from from.
CVertex EdgePoint(const CVertex &a, const CVertex &b, float t, const CVertex &from) {
    CVertex v = BlankVertex();
    v.Stok = a.Stok + (b.Stok - a.Stok) * t;
    v.Map = a.Map + (b.Map - a.Map) * t;
    v.Map2 = a.Map2 + (b.Map2 - a.Map2) * t;
    for (int w = 0; w < 4; w++) {
        v.Weights[w] = from.Weights[w];
        v.Bones[w] = from.Bones[w];
    }
    v.Diffuse = a.Diffuse;
    v.Index = a.Index;
    return v;
}

// The neighbours of every vertex of R as the literal medium2 finds them:
// for every face with a corner whose reference position lies closer than
// SMALLF to the vertex's, the face's two other corners; each neighbour
// once, in vertex order.
struct Neighbours {
    std::vector<int> start, list;

    Neighbours(const CObject3D *R, const CloseGrid &grid) {
        const int V = R->nVertices, F = R->nFaces;
        // Faces of each vertex, with the corner it holds.
        std::vector<int> fs((size_t)V + 1, 0), fl((size_t)F * 3);
        for (int f = 0; f < F; f++)
            for (int c : {R->Faces[f].i0, R->Faces[f].i1, R->Faces[f].i2}) fs[(size_t)c + 1]++;
        for (int v = 0; v < V; v++) fs[(size_t)v + 1] += fs[(size_t)v];
        std::vector<int> fill(fs.begin(), fs.end() - 1);
        for (int f = 0; f < F; f++) {
            const int c[3] = {R->Faces[f].i0, R->Faces[f].i1, R->Faces[f].i2};
            for (int j = 0; j < 3; j++) fl[(size_t)fill[(size_t)c[j]]++] = 3 * f + j;
        }
        start.assign((size_t)V + 1, 0);
        std::vector<int> mark((size_t)V, -1), found;
        for (int v = 0; v < V; v++) {
            found.clear();
            const CVector pv = R->Vertices[v].Placed;
            grid.Around(v, [&](int u) {
                if (!((R->Vertices[u].Placed - pv).Norme() < SMALLF)) return;
                for (int k = fs[(size_t)u]; k < fs[(size_t)u + 1]; k++) {
                    const int f = fl[(size_t)k] / 3, j = fl[(size_t)k] % 3;
                    const int c[3] = {R->Faces[f].i0, R->Faces[f].i1, R->Faces[f].i2};
                    for (int o : {c[(j + 1) % 3], c[(j + 2) % 3]})
                        if (mark[(size_t)o] != v) {
                            mark[(size_t)o] = v;
                            found.push_back(o);
                        }
                }
            });
            std::sort(found.begin(), found.end());
            list.insert(list.end(), found.begin(), found.end());
            start[(size_t)v + 1] = (int)list.size();
        }
    }

    // The mean rest position of v's neighbours; a vertex that no face
    // reaches keeps its position.
    CVector Mean(const CObject3D *R, int v) const {
        const int b = start[(size_t)v], e = start[(size_t)v + 1];
        if (b == e) return R->Vertices[v].Stok;
        CVector s = MakeVector(0, 0, 0);
        for (int k = b; k < e; k++) s += R->Vertices[list[(size_t)k]].Stok;
        return s / (float)(e - b);
    }
};

// Steps shared by both forms after the faces: reference positions, two
// relaxation passes over the vertices in the order given, the pull of
// coincident vertices, normals, cleared tags and the settings.
void Finish(CObject3D *M, CObject3D *R, const std::vector<int> &order) {
    R->SetFaces();
    for (int i = 0; i < R->nVertices; i++) R->Vertices[i].Placed = R->Vertices[i].Stok;
    const CloseGrid grid(R, SMALLF, true);
    {
        const Neighbours nb(R, grid);
        for (int pass = 0; pass < 2; pass++)
            for (int v : order) R->Vertices[v].Stok = nb.Mean(R, v);
    }
    // Coincident vertices (by reference position) take their mean.
    for (int i = 0; i < R->nVertices; i++) R->Vertices[i].Sel = 0;
    std::vector<int> group;
    for (int i = 0; i < R->nVertices; i++) {
        if (R->Vertices[i].Sel != 0) continue;
        group.clear();
        const CVector pi = R->Vertices[i].Placed;
        grid.Around(i, [&](int j) {
            if (R->Vertices[j].Sel == 0 && (R->Vertices[j].Placed - pi).Norme() < SMALLF) group.push_back(j);
        });
        if (group.empty()) {
            R->Vertices[i].Sel = 1;
            continue;
        }
        std::sort(group.begin(), group.end());
        CVector s = MakeVector(0, 0, 0);
        for (int j : group) s += R->Vertices[j].Stok;
        s = s / (float)group.size();
        for (int j : group) {
            R->Vertices[j].Stok = s;
            R->Vertices[j].Sel = 1;
        }
    }
    R->CalculateNormals(-1);
    for (int f = 0; f < R->nFaces; f++) R->Faces[f].Tag = R->Faces[f].Tag2 = 0;
    R->Coo = M->Coo;
    R->Rot = M->Rot;
    for (int i = 0; i < 6; i++) R->Planes[i] = M->Planes[i];
    R->nPlanes = M->nPlanes;
    for (int i = 0; i < 16; i++) R->Lights[i] = M->Lights[i];
    R->Env = M->Env;
    R->Attribut = M->Attribut;
    R->Reflect = M->Reflect;
    R->nRef = M->nRef;
    R->EnvMapping = M->EnvMapping;
    R->Layer = M->Layer;
    R->Group = M->Group;
}

CObject3D *NewMesh(CObject3D *M, int nv, int nf) {
    CObject3D *R = new CObject3D;
    naming(R->Name, M->Name);
    R->Init(nv, nf);
    for (int i = 0; i < M->nVertices; i++) R->Vertices[i] = M->Vertices[i];
    return R;
}

}  // namespace

CObject3D *levelnurbs(CObject3D *M) {
    const InputEdges edges(M);
    const int N = M->nVertices, E = edges.Count(), F = M->nFaces;
    CObject3D *R = NewMesh(M, N + F + 2 * E, 9 * F);
    for (int k = 0; k < E; k++) {
        const CVertex &a = M->Vertices[edges.numbers.First(k)], &b = M->Vertices[edges.numbers.Second(k)];
        // a + (b - a) / 3 and a + 2 (b - a) / 3 of each interpolated field.
        CVertex &v1 = R->Vertices[N + 2 * k], &v2 = R->Vertices[N + 2 * k + 1];
        v1 = EdgePoint(a, b, 0.0f, a);
        v2 = EdgePoint(a, b, 0.0f, b);
        v2.Diffuse = a.Diffuse;
        v2.Index = a.Index;
        v1.Stok = a.Stok + (b.Stok - a.Stok) / 3.0f;
        v2.Stok = a.Stok + (b.Stok - a.Stok) * 2.0f / 3.0f;
        v1.Map = a.Map + Over(b.Map - a.Map, 3.0f);
        v2.Map = a.Map + Over((b.Map - a.Map) * 2.0f, 3.0f);
        v1.Map2 = a.Map2 + Over(b.Map2 - a.Map2, 3.0f);
        v2.Map2 = a.Map2 + Over((b.Map2 - a.Map2) * 2.0f, 3.0f);
    }
    for (int f = 0; f < F; f++) {
        const CFace &q = M->Faces[f];
        const CVertex &a = M->Vertices[q.i0], &b = M->Vertices[q.i1], &c = M->Vertices[q.i2];
        CVertex d = EdgePoint(a, a, 0.0f, a);
        d.Stok = (a.Stok + b.Stok + c.Stok) / 3.0f;
        d.Map = Over(a.Map + b.Map + c.Map, 3.0f);
        d.Map2 = Over(a.Map2 + b.Map2 + c.Map2, 3.0f);
        R->Vertices[N + 2 * E + f] = d;
    }
    for (int f = 0; f < F; f++) {
        const CFace &q = M->Faces[f];
        const int P0 = q.i0, P1 = q.i1, P2 = q.i2;
        const int t = edges.Of(f, 0), x = edges.Of(f, 1), u = edges.Of(f, 2);
        // The point of each edge nearer to a corner: the one third from the
        // entry's first vertex when that vertex coincides with the corner.
        auto nearer = [&](int e, int corner) {
            return EDGELIST_Close(M, edges.numbers.First(e), corner) ? N + 2 * e : N + 2 * e + 1;
        };
        const int A0 = nearer(t, P0), A1 = A0 == N + 2 * t ? N + 2 * t + 1 : N + 2 * t;
        const int B1 = nearer(x, P1), B2 = B1 == N + 2 * x ? N + 2 * x + 1 : N + 2 * x;
        const int C2 = nearer(u, P2), C0 = C2 == N + 2 * u ? N + 2 * u + 1 : N + 2 * u;
        const int D = N + 2 * E + f;
        const int tri[9][3] = {{P0, A0, C0}, {C0, A0, D}, {D, A0, A1}, {D, A1, B1}, {B1, A1, P1},
                               {C0, D, C2},  {C2, D, B2}, {B2, D, B1}, {B2, P2, C2}};
        for (int k = 0; k < 9; k++) {
            CFace &o = R->Faces[9 * f + k];
            o = q;
            o.Init(tri[k][0], tri[k][1], tri[k][2]);
        }
    }
    std::vector<int> order;
    order.reserve((size_t)R->nVertices);
    for (int v = N; v < N + 2 * E; v++) order.push_back(v);
    for (int v = 0; v < N; v++) order.push_back(v);
    for (int v = N + 2 * E; v < N + 2 * E + F; v++) order.push_back(v);
    Finish(M, R, order);
    return R;
}

CObject3D *levelnurbslow(CObject3D *M) {
    const InputEdges edges(M);
    const int N = M->nVertices, E = edges.Count(), F = M->nFaces;
    CObject3D *R = NewMesh(M, N + E, 4 * F);
    for (int k = 0; k < E; k++) {
        const CVertex &a = M->Vertices[edges.numbers.First(k)], &b = M->Vertices[edges.numbers.Second(k)];
        CVertex v = EdgePoint(a, b, 0.5f, a);
        v.Stok = (a.Stok + b.Stok) * 0.5f;
        v.Map = (a.Map + b.Map) * 0.5f;
        v.Map2 = (a.Map2 + b.Map2) * 0.5f;
        R->Vertices[N + k] = v;
    }
    for (int f = 0; f < F; f++) {
        const CFace &q = M->Faces[f];
        const int P0 = q.i0, P1 = q.i1, P2 = q.i2;
        const int M01 = N + edges.Directed(f, 0, P0, P1);
        const int M12 = N + edges.Directed(f, 1, P1, P2);
        const int M20 = N + edges.Directed(f, 2, P2, P0);
        const int tri[4][3] = {{P0, M01, M20}, {M01, P1, M12}, {M12, P2, M20}, {M01, M12, M20}};
        for (int k = 0; k < 4; k++) {
            CFace &o = R->Faces[4 * f + k];
            o = q;
            o.Init(tri[k][0], tri[k][1], tri[k][2]);
        }
    }
    std::vector<int> order;
    order.reserve((size_t)R->nVertices);
    for (int v = N; v < N + E; v++) order.push_back(v);
    for (int v = 0; v < N; v++) order.push_back(v);
    Finish(M, R, order);
    return R;
}

CObject3D *nurbs(CObject3D *M) { return levelnurbs(M); }
CObject3D *nurbslow(CObject3D *M) { return levelnurbslow(M); }
