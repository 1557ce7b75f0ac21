// Operations on the faces an accumulator holds: neighbours across shared
// edges, the neighbour fields of every face, faces along the same line, the
// presence of a triangle, flood fills of Tag and two distance sorts.
//
// A face g neighbours face f across f's edge a -> b when g holds b -> a as
// one of its edges; a face is never its own neighbour, and searches go in
// face index order.
#include "mesh/generator.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

inline void EdgeEnds(const CFace &f, int e, int &a, int &b) {
    a = e == 0 ? f.i0 : e == 1 ? f.i1 : f.i2;
    b = e == 0 ? f.i1 : e == 1 ? f.i2 : f.i0;
}

// Whether g holds the edge b -> a (the edge a -> b of another face the
// other way).
inline bool HoldsReversed(const CFace &g, int a, int b) {
    return (g.i0 == b && g.i1 == a) || (g.i1 == b && g.i2 == a) || (g.i2 == b && g.i0 == a);
}

// First neighbour of f across edge e, skipping face skip too; -1 none.
int Scan(const CGenerator *g, int f, int e, int skip) {
    if (f < 0 || f >= g->nFaces) return -1;
    int a, b;
    EdgeEnds(g->Faces[f], e, a, b);
    for (int j = 0; j < g->nFaces; j++)
        if (j != f && j != skip && HoldsReversed(g->Faces[j], a, b)) return j;
    return -1;
}

int Second(const CGenerator *g, int f, int e) {
    const int m = Scan(g, f, e, -1);
    return Scan(g, f, e, m);
}

// Flood fill of Tag on an explicit stack. A face is entered when untagged
// and accepted (normal against the seed's, unless the fill takes every
// face); its neighbours across edges 0-1, 1-2, 2-0 are visited in that
// order. The faces tagged do not depend on that order.
template <class Faces, class Neighbour>
void Flood(Faces *faces, int count, int f, int seed, int tag, bool coplanar, Neighbour neighbour) {
    if (f < 0 || f >= count || tag == 0) return;
    if (coplanar && (seed < 0 || seed >= count)) return;
    const float limit = 1.0f - SMALLF2;
    std::vector<int> stack{f};
    while (!stack.empty()) {
        const int c = stack.back();
        stack.pop_back();
        CFace &F = faces[c];
        if (F.Tag != 0) continue;
        if (coplanar && !((faces[seed].Norm | F.Norm) > limit)) continue;
        F.Tag = tag;
        int n[3];
        for (int e = 0; e < 3; e++) n[e] = neighbour(c, e);
        for (int e = 2; e >= 0; e--)
            if (n[e] >= 0 && n[e] < count) stack.push_back(n[e]);
    }
}

}  // namespace

int CGenerator::Face_01(int f) { return Scan(this, f, 0, -1); }
int CGenerator::Face_12(int f) { return Scan(this, f, 1, -1); }
int CGenerator::Face_20(int f) { return Scan(this, f, 2, -1); }
int CGenerator::iFace_01(int f) { return Second(this, f, 0); }
int CGenerator::iFace_12(int f) { return Second(this, f, 1); }
int CGenerator::iFace_20(int f) { return Second(this, f, 2); }

// The first face holding an edge is found in a sorted table of the
// directed edges instead of a scan of all faces: the same face, without
// the quadratic cost.
void CGenerator::SetTopo() {
    const int n = nFaces > 0 ? nFaces : 0;
    struct Entry {
        uint64_t key;
        int face;
        bool operator<(const Entry &o) const { return key != o.key ? key < o.key : face < o.face; }
    };
    auto key = [](int a, int b) { return ((uint64_t)(uint32_t)a << 32) | (uint32_t)b; };
    std::vector<Entry> edges;
    edges.reserve((size_t)n * 3);
    for (int f = 0; f < n; f++)
        for (int e = 0; e < 3; e++) {
            int a, b;
            EdgeEnds(Faces[f], e, a, b);
            edges.push_back(Entry{key(a, b), f});
        }
    std::sort(edges.begin(), edges.end());
    auto first = [&](int f, int a, int b) {
        const uint64_t k = key(b, a);
        for (auto it = std::lower_bound(edges.begin(), edges.end(), Entry{k, -1}); it != edges.end() && it->key == k;
             ++it)
            if (it->face != f) return it->face;
        return -1;
    };
    for (int f = 0; f < n; f++) Faces[f].f01 = Faces[f].f12 = Faces[f].f20 = -2;
    for (int i = 0; i < n; i++) {
        int32_t *slot[3] = {&Faces[i].f01, &Faces[i].f12, &Faces[i].f20};
        for (int e = 0; e < 3; e++) {
            if (*slot[e] != -2) continue;
            int a, b;
            EdgeEnds(Faces[i], e, a, b);
            const int j = first(i, a, b);
            if (j < 0) {
                *slot[e] = -1;
                continue;
            }
            *slot[e] = j;
            // The slot of j for the edge of j that matched; the last
            // matching edge of j decides.
            CFace &J = Faces[j];
            int32_t *back = nullptr;
            if (J.i0 == b && J.i1 == a) back = &J.f01;
            if (J.i1 == b && J.i2 == a) back = &J.f12;
            if (J.i2 == b && J.i0 == a) back = &J.f20;
            if (back) *back = i;
        }
    }
}

bool CGenerator::EdgeConfondue(int a, int b, int c, int d) {
    const CVector A = Vertices[a].Stok, B = Vertices[b].Stok, C = Vertices[c].Stok, D = Vertices[d].Stok;
    CVector u = B - A, w = D - C;
    u.Normalise();
    w.Normalise();
    if (!(f_abs(u | w) > 1.0f - SMALLF2)) return false;
    const float t = (u | (C - A)) / (u | (C - D));
    const CVector Q = C + (D - C) * t - A;
    return Q.Norme() < SMALLF3;
}

// Shared course of Faces_01, Faces_12 and Faces_20.
static int FacesAlong(CGenerator *g, int f, int e, int *list, int *count) {
    *count = 0;
    if (f < 0 || f >= g->nFaces) return -1;
    int a, b;
    EdgeEnds(g->Faces[f], e, a, b);
    int verdict = -1;
    for (int j = 0; j < g->nFaces; j++) {
        if (j == f) continue;
        const CFace &G = g->Faces[j];
        bool listed = HoldsReversed(G, a, b);
        for (int k = 0; k < 3 && !listed; k++) {
            int c, d;
            EdgeEnds(G, k, c, d);
            listed = g->EdgeConfondue(a, b, c, d);
        }
        verdict = listed ? j : -1;
        if (listed) list[(*count)++] = j;
    }
    return verdict;
}

int CGenerator::Faces_01(int f, int *list, int *count) { return FacesAlong(this, f, 0, list, count); }
int CGenerator::Faces_12(int f, int *list, int *count) { return FacesAlong(this, f, 1, list, count); }
int CGenerator::Faces_20(int f, int *list, int *count) { return FacesAlong(this, f, 2, list, count); }

int CGenerator::FacePresent(int a, int b, int c) {
    for (int f = 0; f < nFaces; f++) {
        const CFace &F = Faces[f];
        if ((F.i0 == a && F.i1 == b && F.i2 == c) || (F.i0 == b && F.i1 == c && F.i2 == a) ||
            (F.i0 == c && F.i1 == a && F.i2 == b))
            return 1;
    }
    return 0;
}

void CGenerator::TagCoplanarFaces(int f, int seed, int tag) {
    Flood(Faces, nFaces, f, seed, tag, true, [this](int c, int e) { return Scan(this, c, e, -1); });
}

void CGenerator::TagALLRecCoplanarFaces(int f, int seed, int tag, int) { TagCoplanarFaces(f, seed, tag); }

void CGenerator::TagRecursNearToNear(int f, int, int tag) {
    Flood(Faces, nFaces, f, f, tag, false, [this](int c, int e) { return Scan(this, c, e, -1); });
}

void CGenerator::TagCoplanarFacesTopo(int f, int seed, int tag) {
    Flood(Faces, nFaces, f, seed, tag, true, [this](int c, int e) {
        const CFace &F = Faces[c];
        return e == 0 ? F.f01 : e == 1 ? F.f12 : F.f20;
    });
}

void CGenerator::TagObjetCoplanarFaces(CObject3D *mesh, int f, int seed, int tag) {
    Flood(mesh->Faces, mesh->nFaces, f, seed, tag, true, [mesh](int c, int e) {
        return e == 0 ? mesh->Face_01(c) : e == 1 ? mesh->Face_12(c) : mesh->Face_20(c);
    });
}

void CGenerator::TagAllCoplanarFaces(int f, int tag, int n) {
    if (f < 0 || f >= nFaces) return;
    const CFace &F = Faces[f];
    if (n >= 1) {
        const float d = F.Norm | Vertices[F.i0].Stok;
        int count = 0;
        for (int g = 0; g < nFaces && count < n; g++) {
            CFace &G = Faces[g];
            if (g == f || G.Tag != 0) continue;
            const float o = G.Norm | F.Norm, e = G.Norm | Vertices[G.i0].Stok;
            if ((o > 1.0f - SMALLF2 && f_abs(d - e) < SMALLF2) || (o < SMALLF2 - 1.0f && f_abs(e + d) < SMALLF2)) {
                G.Tag = tag;
                count++;
            }
        }
    }
    Faces[f].Tag = tag;
}

// Exchange sort on the keys in Scratch (a key that is not a number also
// exchanges), carried out on an order of indices; the records are then
// moved once into that order.
static void ExchangeSort(CGenerator *g) {
    const int n = g->nFaces > 0 ? g->nFaces : 0;
    std::vector<int> order((size_t)n);
    std::vector<float> key((size_t)n);
    for (int i = 0; i < n; i++) {
        order[(size_t)i] = i;
        key[(size_t)i] = g->Faces[i].Scratch;
    }
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (!(key[(size_t)j] >= key[(size_t)i])) {
                std::swap(key[(size_t)i], key[(size_t)j]);
                std::swap(order[(size_t)i], order[(size_t)j]);
            }
    std::vector<CFace> sorted((size_t)n);
    for (int i = 0; i < n; i++) sorted[(size_t)i] = g->Faces[order[(size_t)i]];
    std::copy(sorted.begin(), sorted.end(), g->Faces);
}

void CGenerator::Tri(CVector p) {
    for (int f = 0; f < nFaces; f++) {
        CFace &F = Faces[f];
        const float a = (Vertices[F.i0].Stok - p).Norme(), b = (Vertices[F.i1].Stok - p).Norme(),
                    c = (Vertices[F.i2].Stok - p).Norme();
        F.Scratch = std::max(a, std::max(b, c));
    }
    ExchangeSort(this);
}

void CGenerator::Tric(CVector p) {
    for (int f = 0; f < nFaces; f++) {
        CFace &F = Faces[f];
        const CVector c = (Vertices[F.i0].Stok + Vertices[F.i1].Stok + Vertices[F.i2].Stok) * 0.33333334f;
        F.Scratch = (c - p).Norme();
    }
    ExchangeSort(this);
}
