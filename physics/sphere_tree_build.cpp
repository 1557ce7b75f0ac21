// CObject3D::CalculateSphereTree: fills the inside of a closed mesh with
// leaf spheres centred between vertex pairs, biggest first, then lets the
// sphere tree build its levels above them.
#include "mesh/object3d.h"
#include "spatial/bsp_volumic.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace {

const int SPHERE_TREE_LEAVES = 15000;

void Release(CObject3D *&o) {
    if (!o) return;
    o->Free();
    delete o;
    o = nullptr;
}

enum class Mode { Coarse, Seeded, Fine };

}  // namespace

CSphereTree *CObject3D::CalculateSphereTree() {
    CSphereTree *tree = new CSphereTree();
    // Room for the leaves and for every parent the level build appends
    // above them (fewer than one per leaf, plus the root).
    tree->capacity = 2 * SPHERE_TREE_LEAVES + 64;
    tree->nodes = (SphereNode *)calloc((size_t)tree->capacity, sizeof(SphereNode));
    if (!tree->nodes) {
        tree->capacity = 0;
        return tree;
    }
    tree->count = 0;

    CObject3D *A = Duplicate2();
    A->Centered();
    CObject3D *B = A->Regroupe2(SMALLF2);
    Release(A);
    B->Coo.Init(0, 0, 0);
    B->Rot.Init(0, 0, 0);
    B->CalculateNormals(-1);

    float R = 0.0f;
    for (int i = 0; i < B->nVertices; i++) R = std::max(R, B->Vertices[i].Stok.Norme());
    if (!(R > 0.0f) || B->nFaces <= 0) {
        // Nothing to fill: a tree over no leaves.
        Release(B);
        tree->levels = tree->Recurs(0, 1);
        return tree;
    }
    const float m = 0.05f * R, o = R / 70.0f;

    // The mesh whose vertices seed the spheres, and the pairing mode.
    std::vector<CObject3D *> temps;  // every mesh made here except B
    CObject3D *S = nullptr;
    Mode mode = Mode::Coarse;
    bool coarse = B->nVertices > 100;
    if (!coarse) {
        CObject3D *T = B->TesselateLength2(m);
        temps.push_back(T);
        if (T->nVertices > 500) {
            coarse = true;
        } else {
            for (int pass = 2; pass <= 4 && !S; pass++) {
                T = T->TesselateLength2(m);
                temps.push_back(T);
                if (T->nVertices > 500) {
                    S = T;
                    mode = Mode::Seeded;
                }
            }
            if (!S) {
                S = T->TesselateLength2(m);
                temps.push_back(S);
                mode = Mode::Fine;
            }
        }
    }
    if (coarse) {
        mode = Mode::Coarse;
        S = B;
        // Simplified until at most 650 vertices remain; a pass that removes
        // nothing ends the search (it would not remove anything later).
        while (S->nVertices > 650) {
            CObject3D *next = S->Optimize();
            temps.push_back(next);
            const bool stuck = next->nVertices >= S->nVertices;
            S = next;
            if (stuck) break;
        }
    }

    CBSPVolumic V;
    V.Build(B, 1.0f, 1.0f);

    S->CalculateNormals(-1);
    for (int f = 0; f < S->nFaces; f++) S->Faces[f].Tag = 0;
    int G = 0;
    for (int seed = 0;; seed++) {
        while (seed < S->nFaces && S->Faces[seed].Tag != 0) seed++;
        if (seed >= S->nFaces) break;
        G++;
        S->TagCoplanarFaces(seed, seed, G);
        S->Faces[seed].Tag = G;
    }
    const uint64_t t = (uint64_t)G + 1;

    // Group code of every vertex: the groups of its faces, base 256, in
    // face order (kept in Sel, low 32 bits; compared in full here).
    const int nS = S->nVertices;
    std::vector<uint64_t> code((size_t)nS, 0);
    for (int f = 0; f < S->nFaces; f++) {
        const CFace &F = S->Faces[f];
        const uint64_t g = (uint64_t)(uint32_t)F.Tag;
        for (int v : {F.i0, F.i1, F.i2}) {
            if (v < 0 || v >= nS) continue;
            if (code[v] != g) code[v] = code[v] == 0 ? g : code[v] * 256 + g;
        }
    }
    std::vector<char> single((size_t)nS);
    std::vector<int> singles;
    for (int v = 0; v < nS; v++) {
        S->Vertices[v].Sel = (int32_t)(uint32_t)code[v];
        single[v] = code[v] < t;
        if (single[v]) singles.push_back(v);
    }
    std::vector<int> all((size_t)nS);
    for (int v = 0; v < nS; v++) all[v] = v;
    const std::vector<int> &near = mode == Mode::Coarse ? all : singles;

    const float spacing = 4.0f * o;
    const float w = (R - o) / 10.0f;
    // Placed centres in a hashed grid of cells as wide as the spacing: a
    // centre closer than the spacing lies in one of the 27 cells around.
    struct CellHash {
        size_t operator()(const std::array<int64_t, 3> &k) const {
            uint64_t h = (uint64_t)k[0] * 0x9E3779B97F4A7C15ull;
            h ^= (uint64_t)k[1] * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
            h ^= (uint64_t)k[2] * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
            return (size_t)h;
        }
    };
    std::unordered_map<std::array<int64_t, 3>, std::vector<CVector>, CellHash> placed;
    auto cellOf = [&](const CVector &p) {
        auto q = [&](float v) {
            const double c = std::floor((double)v / (double)spacing);
            return std::isfinite(c) ? (int64_t)std::max(-4.0e18, std::min(4.0e18, c)) : (int64_t)0;
        };
        return std::array<int64_t, 3>{q(p.x), q(p.y), q(p.z)};
    };
    auto crowdedAt = [&](const CVector &C) {
        const std::array<int64_t, 3> k = cellOf(C);
        for (int dx = -1; dx <= 1; dx++)
            for (int dy = -1; dy <= 1; dy++)
                for (int dz = -1; dz <= 1; dz++) {
                    auto it = placed.find({k[0] + dx, k[1] + dy, k[2] + dz});
                    if (it == placed.end()) continue;
                    for (const CVector &p : it->second)
                        if ((p - C).Norme() < spacing) return true;
                }
        return false;
    };
    for (int k = 9; k >= 0 && tree->count < SPHERE_TREE_LEAVES; k--) {
        const float lo = o + (float)k * w, hi = o + (float)(k + 1) * w;
        for (int i = 0; i < nS - 1 && tree->count < SPHERE_TREE_LEAVES; i++) {
            const CVector &pi = S->Vertices[i].Stok;
            for (int j = i + 1; j < nS && tree->count < SPHERE_TREE_LEAVES; j++) {
                if (code[i] == code[j]) continue;
                if (mode == Mode::Fine && !(single[i] && single[j])) continue;
                if (mode == Mode::Seeded && !single[j]) continue;
                const CVector &pj = S->Vertices[j].Stok;
                const CVector C = (pi + pj) * 0.5f;
                const float d = (pj - pi).Norme() * 0.5f;
                if (!(d > lo && d < hi)) continue;
                if (crowdedAt(C) || !V.Inside(C)) continue;
                float r2 = d * d;
                for (int q : near) r2 = std::min(r2, (S->Vertices[q].Stok - C).Norme2());
                const float r = std::sqrt(r2);
                if (!(r > o)) continue;
                const float e = 0.8f * r;
                if (!V.Inside(C + MakeVector(e, 0, 0)) || !V.Inside(C - MakeVector(e, 0, 0)) ||
                    !V.Inside(C + MakeVector(0, e, 0)) || !V.Inside(C - MakeVector(0, e, 0)) ||
                    !V.Inside(C + MakeVector(0, 0, e)) || !V.Inside(C - MakeVector(0, 0, e)))
                    continue;
                SphereNode &leaf = tree->nodes[tree->count++];
                memset(&leaf, 0, sizeof leaf);
                leaf.centre[0] = C.x;
                leaf.centre[1] = C.y;
                leaf.centre[2] = C.z;
                leaf.radius = r;
                leaf.childA = leaf.childB = leaf.childC = -1;
                leaf.level = 0;
                placed[cellOf(C)].push_back(C);
            }
        }
    }
    V.Free();
    tree->levels = tree->Recurs(0, 1);

    for (CObject3D *&x : temps) Release(x);
    Release(B);
    return tree;
}
