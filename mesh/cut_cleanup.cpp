#include "mesh/cut_cleanup.h"

#include "mesh/object3d.h"
#include "mesh/repair.h"
#include "mesh/vertex_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

void ReleaseMesh(CObject3D *m) {
    if (!m) return;
    m->Free();
    delete m;
}

// Tags, second tags and lightmap coordinates cleared.
void ClearMarks(CObject3D *m) {
    for (int f = 0; f < m->nFaces; f++) m->Faces[f].Tag = m->Faces[f].Tag2 = 0;
    for (int v = 0; v < m->nVertices; v++) m->Vertices[v].Map2.Init(0.0f, 0.0f);
}

// One cell of the weld grid (coordinates 0 .. 512 on each axis; keys below
// 513^3, so they fit the key word).
int32_t CellKey(int x, int y, int z) { return (z * 513 + y) * 513 + x; }

}  // namespace

CObject3D *ConvertLinearTag(CObject3D *m, float tolPos, float tolMap) {
    if (!m) return nullptr;
    const int nv = m->nVertices > 0 && m->Vertices ? m->nVertices : 0;
    const int nf = m->nFaces > 0 && m->Faces ? m->nFaces : 0;

    // Tags onto vertices: the last face that uses a vertex gives it its tag.
    for (int v = 0; v < nv; v++) m->Vertices[v].Sel = 0;
    for (int f = 0; f < nf; f++) {
        const CFace &F = m->Faces[f];
        for (int c : {F.i0, F.i1, F.i2})
            if (c >= 0 && c < nv) m->Vertices[c].Sel = F.Tag;
    }

    // Cells of size R / 256 about the origin (R the largest distance of a
    // vertex; a mesh of radius 0 is one cell): only vertices of the same
    // cell are compared. The key word of each vertex holds its cell.
    float R = 0.0f;
    for (int v = 0; v < nv; v++) R = std::max(R, m->Vertices[v].Stok.Norme());
    const float k = R > 0.0f && std::isfinite(R) ? 256.0f / R : 0.0f;
    std::vector<int32_t> cell((size_t)nv);
    CellChains cells(nv);
    auto axis = [k](float c) {
        // Toward zero, as the cell of a coordinate in [-R, R] is 0 .. 512.
        const float q = c * k + 256.0f;
        return std::isfinite(q) ? (int)std::min(std::max(q, 0.0f), 512.0f) : 0;
    };
    for (int v = 0; v < nv; v++) {
        const CVector &p = m->Vertices[v].Stok;
        cell[(size_t)v] = CellKey(axis(p.x), axis(p.y), axis(p.z));
        m->Vertices[v].Index = cell[(size_t)v];
    }

    // Weld pass: each vertex in order against the earlier ones of its cell.
    // mergedInto[i] = the vertex i became, or -1 when kept.
    const float tp2 = tolPos * tolPos, tm2 = tolMap * tolMap;
    std::vector<int> mergedInto((size_t)nv, -1);
    for (int i = 0; i < nv; i++) {
        CVertex &V = m->Vertices[i];
        const int32_t key = cell[(size_t)i];
        if (i > 0 && V.Sel >= 0) {
            const int g = V.Sel;
            for (int j = cells.First(key); j >= 0; j = cells.Next(j)) {
                const CVertex &W = m->Vertices[j];
                const CVector d = V.Stok - W.Stok;
                const float du = V.Map.x - W.Map.x, dv = V.Map.y - W.Map.y;
                if (!((d | d) < tp2 && du * du + dv * dv < tm2)) continue;
                V.Sel = -1;
                if (W.Sel == g) {
                    mergedInto[(size_t)i] = j;
                    break;
                }
                V.Stok = W.Stok;
            }
        }
        cells.Append(key, i);
    }

    // Kept vertices in order; every source vertex's key word becomes its
    // index in the result (a merged one the index of its target).
    int kept = 0;
    for (int i = 0; i < nv; i++)
        if (mergedInto[(size_t)i] < 0) kept++;
    CObject3D *r = new CObject3D;
    r->Init(kept, nf);
    int n = 0;
    for (int i = 0; i < nv; i++) {
        if (mergedInto[(size_t)i] >= 0) continue;
        CVertex &dst = r->Vertices[n];
        dst = m->Vertices[i];
        dst.Sel = 0;
        dst.Index = 0;
        dst.Tag = 0;
        m->Vertices[i].Index = n++;
    }
    for (int i = 0; i < nv; i++) {
        int t = i;
        while (mergedInto[(size_t)t] >= 0) t = mergedInto[(size_t)t];
        m->Vertices[i].Index = m->Vertices[t].Index;
    }

    int faces = 0;
    for (int f = 0; f < nf; f++) {
        const CFace &F = m->Faces[f];
        if (F.i0 < 0 || F.i0 >= nv || F.i1 < 0 || F.i1 >= nv || F.i2 < 0 || F.i2 >= nv) continue;
        const int a = m->Vertices[F.i0].Index, b = m->Vertices[F.i1].Index, c = m->Vertices[F.i2].Index;
        if (a == b || b == c || a == c) continue;
        CFace &G = r->Faces[faces++];
        G = F;
        G.Init(a, b, c);
        G.Tag2 = 0;
        for (auto &mc : G.MapCorner) mc.Init(0.0f, 0.0f);
    }
    r->nFaces = faces;
    r->SetFaces();
    r->CalculateNormals(-1);
    CarryOverAttributes(r, m);
    r->Attribut = m->Attribut;
    return r;
}

CObject3D *OptimizeCP(CObject3D *m) {
    if (!m) return nullptr;
    CObject3D *cur = m->Duplicate2();
    int best = cur->nFaces;
    for (;;) {
        ClearMarks(cur);
        CObject3D *lin = ConvertLinear(cur, SMALLF, SMALLF2);
        ReleaseMesh(cur);
        ClearMarks(lin);
        CObject3D *opt = lin->OptimizeMeshBooleanTag(1);
        int count = opt ? opt->nFaces : lin->nFaces;
        if (!opt || opt->nFaces > best) {
            // A failed or growing re-merge keeps the welded mesh.
            ReleaseMesh(opt);
            opt = lin->Duplicate2();
            if (count > best) count = best;  // no further round
        }
        ReleaseMesh(lin);
        if (count < best) {
            best = count;
            cur = opt;
            continue;
        }
        opt->Group = m->Group;
        return opt;
    }
}

CObject3D *PostBoolCP(CObject3D *m) {
    if (!m) return nullptr;
    CObject3D *r = OptimizeCP(m);
    for (int f = 0; f < r->nFaces; f++) {
        r->Faces[f].Tag = r->Faces[f].nL;
        r->Faces[f].Tag2 = 0;
    }
    for (int v = 0; v < r->nVertices; v++) r->Vertices[v].Map2.Init(0.0f, 0.0f);
    CObject3D *out = ConvertLinearTag(r, SMALLF, SMALLF2);
    ReleaseMesh(r);
    out->Group = m->Group;
    return out;
}

namespace {

// Working words cleared: vertex flag and key, face tag and second tag.
void ClearWords(CObject3D *m) {
    for (int v = 0; v < m->nVertices; v++) m->Vertices[v].Sel = m->Vertices[v].Index = 0;
    for (int f = 0; f < m->nFaces; f++) m->Faces[f].Tag = m->Faces[f].Tag2 = 0;
}

// Whether face f of u is degenerate, turned over against a neighbour or
// broken.
bool DefectiveFace(CObject3D *u, int f) {
    const CFace &F = u->Faces[f];
    const int nv = u->nVertices;
    if (F.i0 < 0 || F.i1 < 0 || F.i2 < 0 || F.i0 >= nv || F.i1 >= nv || F.i2 >= nv) return true;
    if (F.i0 == F.i1 || F.i1 == F.i2 || F.i0 == F.i2) return true;
    const CVector &P0 = u->Vertices[F.i0].Stok, &P1 = u->Vertices[F.i1].Stok, &P2 = u->Vertices[F.i2].Stok;
    CVector e1 = P1 - P0, e2 = P2 - P0, e3 = P2 - P1;
    const float l1 = e1.Norme(), l2 = e2.Norme(), l3 = e3.Norme();
    if (l1 < SMALLF && l2 < SMALLF && l3 < SMALLF) return true;
    if (l1 <= SMALLF || l2 <= SMALLF || l3 <= SMALLF) return true;
    e1 = e1 / l1;
    e2 = e2 / l2;
    e3 = e3 / l3;
    if ((e1 | e2) > 1.0f - SMALLF2 && (e2 | e3) > 1.0f - SMALLF2) return true;
    if (F.Norm.Norme() < 0.5f) return true;
    for (int g : {u->Face_01(f), u->Face_12(f), u->Face_20(f)}) {
        const CVector n = g >= 0 && g < u->nFaces ? u->Faces[g].Norm : MakeVector(0.0f, 0.0f, 0.0f);
        if ((F.Norm | n) < 0.0f) return true;
    }
    return false;
}

}  // namespace

CObject3D *DEF_Function(CObject3D *m) {
    if (!m) return nullptr;
    // The weld works on its input: a copy, so that m stays as it is.
    CObject3D *c = m->Duplicate2();
    CObject3D *t = ConvertLinear(c, SMALLF, SMALLF2);
    ReleaseMesh(c);
    CObject3D *u = t->OptimizeMeshBoolean_simple();
    ReleaseMesh(t);
    ClearWords(u);
    std::vector<uint8_t> marked((size_t)std::max(u->nFaces, 0), 0);
    for (int f = 0; f < u->nFaces; f++) marked[(size_t)f] = DefectiveFace(u, f) ? 1 : 0;
    for (int f = 0; f < u->nFaces; f++) u->Faces[f].Tag = marked[(size_t)f];
    CObject3D *v = u->DuplicateSelected2(0);
    ReleaseMesh(u);
    CObject3D *w = ConvertLinear(v, SMALLF, SMALLF2);
    CObject3D *r = w->OptimizeMeshBoolean_simple();
    ReleaseMesh(v);
    ReleaseMesh(w);
    ClearWords(r);
    r->Group = m->Group;
    return r;
}
