#include "mesh/cut_cleanup.h"

#include "mesh/object3d.h"
#include "mesh/repair.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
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

// Cell coordinates of a position in a grid of 512 cells per axis about the
// origin (cell size R / 256, R the largest distance of a vertex).
struct CellIndex {
    int x, y, z;
};

int64_t CellKey(int x, int y, int z) { return ((int64_t)z * 4096 + y) * 4096 + x; }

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

    // Cells: only vertices of the same or a neighbouring cell are compared
    // (the neighbours too, so that two positions within the tolerance on
    // either side of a cell border still meet).
    float R = 0.0f;
    for (int v = 0; v < nv; v++) R = std::max(R, m->Vertices[v].Stok.Norme());
    const float k = R > 0.0f && std::isfinite(R) ? 256.0f / R : 0.0f;
    std::vector<CellIndex> cell((size_t)nv);
    std::unordered_map<int64_t, std::vector<int>> cells;
    cells.reserve((size_t)nv);
    auto axis = [k](float c) {
        const float q = c * k + 256.0f;
        return std::isfinite(q) ? (int)std::min(std::max(q, 0.0f), 511.0f) : 0;
    };
    for (int v = 0; v < nv; v++) {
        const CVector &p = m->Vertices[v].Stok;
        cell[(size_t)v] = {axis(p.x), axis(p.y), axis(p.z)};
        m->Vertices[v].Index = (int32_t)CellKey(cell[(size_t)v].x, cell[(size_t)v].y, cell[(size_t)v].z);
    }

    // Weld pass: each vertex in order against the earlier ones, nearest
    // index first. mergedInto[i] = the vertex i became, or -1 when kept.
    const float tp2 = tolPos * tolPos, tm2 = tolMap * tolMap;
    std::vector<int> mergedInto((size_t)nv, -1);
    std::vector<int> candidates;
    for (int i = 0; i < nv; i++) {
        CVertex &V = m->Vertices[i];
        const CellIndex c = cell[(size_t)i];
        if (i > 0 && V.Sel >= 0) {
            const int g = V.Sel;
            candidates.clear();
            for (int dz = -1; dz <= 1; dz++)
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        auto it = cells.find(CellKey(c.x + dx, c.y + dy, c.z + dz));
                        if (it != cells.end()) candidates.insert(candidates.end(), it->second.begin(), it->second.end());
                    }
            std::sort(candidates.begin(), candidates.end());
            for (int j : candidates) {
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
        cells[CellKey(c.x, c.y, c.z)].push_back(i);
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
