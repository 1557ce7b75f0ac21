// Bounds, volume and masses of a mesh's rest positions, recentring on the
// mass centre, and the copy of a mesh with its vertices grouped by texture.
#include "mesh/object3d.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

// The box starts at the first vertex, not at +-10000: a mesh lying wholly
// beyond 10000 on an axis would otherwise get a centre outside its own box,
// thousands of units from its geometry (the scene lights, and sizes the
// sun's shadow window, by that centre and radius). A mesh without vertices
// keeps the start values.
float CObject3D::CalculateOptimalRadius() {
    CVector lo, hi;
    RestExtent(lo, hi, 10000.0f);
    Bounds[0] = lo.x;
    Bounds[1] = lo.y;
    Bounds[2] = lo.z;
    Bounds[3] = hi.x;
    Bounds[4] = hi.y;
    Bounds[5] = hi.z;
    OptimalRadius = (lo + hi) * 0.5f;
    return (hi - OptimalRadius).Norme();
}

void CObject3D::RestExtent(CVector &lo, CVector &hi, float start) const {
    if (nVertices <= 0) {
        lo.Init(start, start, start);
        hi.Init(-start, -start, -start);
        return;
    }
    lo = hi = Vertices[0].Stok;
    WidenToVertices(this, false, lo, hi);
}

void WidenToVertices(const CObject3D *o, bool world, CVector &lo, CVector &hi) {
    if (!o || !o->Vertices) return;
    for (int i = 0; i < o->nVertices; i++) WidenBox(lo, hi, world ? o->Vertices[i].Calc : o->Vertices[i].Stok);
}

float CObject3D::CalculateVolum() {
    const float start = 1000000.0f;
    CVector lo, hi;
    lo.Init(start, start, start);
    hi.Init(-start, -start, -start);
    WidenToVertices(this, false, lo, hi);
    return (hi.z - lo.z) * (hi.y - lo.y) * (hi.x - lo.x);
}

float CObject3D::CalculateMinimalRadius() {
    float r = 16777216.0f;
    for (int f = 0; f < nFaces; f++) {
        const float d = f_abs(Faces[f].Norm | Vertices[Faces[f].i0].Stok);
        if (d < r) r = d;
    }
    return r;
}

void CObject3D::CalculateVertexMasses() {
    for (int i = 0; i < nVertices; i++) Vertices[i].Mass = 0.0f;
    for (int f = 0; f < nFaces; f++) {
        CVertex &a = Vertices[Faces[f].i0], &b = Vertices[Faces[f].i1], &c = Vertices[Faces[f].i2];
        const float l01 = (b.Stok - a.Stok).Norme(), l12 = (c.Stok - b.Stok).Norme(), l20 = (a.Stok - c.Stok).Norme();
        a.Mass += l01 + l20;
        b.Mass += l01 + l12;
        c.Mass += l12 + l20;
    }
    CalculateNormals(-1);
}

// Masses that sum to zero give no centre: the mesh is left as it is.
void CObject3D::GravityCenter() {
    CVector sum;
    sum.Init(0.0f, 0.0f, 0.0f);
    float mass = 0.0f;
    for (int i = 0; i < nVertices; i++) {
        sum += Vertices[i].Stok * Vertices[i].Mass;
        mass += Vertices[i].Mass;
    }
    if (mass == 0.0f) return;
    const CVector g = sum / mass;
    for (int i = 0; i < nVertices; i++) Vertices[i].Stok -= g;
}

int search_value_in_tab(int *tab, int n, int value) {
    for (int i = 0; i < n; i++)
        if (tab[i] == value) return i;
    return -1;
}

// Vertices are ordered by (group, index), the group being the place of the
// face texture in the order of first appearance, taken modulo 65536 as in
// the 32-bit key group x 65536 + index. The texture table has no size
// limit.
CObject3D *CObject3D::ReArr() {
    CObject3D *o = new CObject3D;
    o->Init(nVertices, nFaces);
    std::unordered_map<int, int> groupOf;  // texture -> place of first appearance
    for (int f = 0; f < nFaces; f++) {
        const int group = groupOf.emplace(Faces[f].nT, (int)groupOf.size()).first->second;
        Vertices[Faces[f].i0].Sel = Vertices[Faces[f].i1].Sel = Vertices[Faces[f].i2].Sel = group;
    }
    std::vector<std::pair<uint16_t, int>> order((size_t)nVertices);
    for (int i = 0; i < nVertices; i++) order[i] = {(uint16_t)Vertices[i].Sel, i};
    std::sort(order.begin(), order.end());
    std::vector<int> newIndex((size_t)nVertices);
    for (int j = 0; j < nVertices; j++) {
        o->Vertices[j] = Vertices[order[j].second];
        newIndex[order[j].second] = j;
    }
    for (int f = 0; f < nFaces; f++) {
        o->Faces[f] = Faces[f];
        o->Faces[f].i0 = newIndex[Faces[f].i0];
        o->Faces[f].i1 = newIndex[Faces[f].i1];
        o->Faces[f].i2 = newIndex[Faces[f].i2];
    }
    o->SetFaces();
    o->CalculateNormals(-1);
    return o;
}
