// Preparation of meshes for the rigid-body physics: per-face spheres and
// boxes with the welded edge table that tells each face which of its edges
// it answers for, and the partition of a mesh's box into sphere cells.
// The sphere tree filling a closed mesh is in sphere_tree_build.cpp.
#include "mesh/sphere_partition.h"

#include "mesh/edge_tables.h"
#include "mesh/face_collision.h"
#include "mesh/object3d.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

inline uint64_t Directed(int a, int b) { return ((uint64_t)(uint32_t)a << 32) | (uint32_t)b; }
inline uint64_t Undirected(int a, int b) { return a < b ? Directed(a, b) : Directed(b, a); }

// Weld map: w[i] = the last earlier representative (w[j] = j) whose rest
// position lies at a squared distance below SMALLF from vertex i's, else i.
// Representatives are found through a hashed grid whose cells are as wide
// as the weld distance, so only the 27 cells around a vertex are searched.
std::vector<int> WeldMap(const CObject3D *o) {
    const int n = o->nVertices;
    std::vector<int> w((size_t)(n > 0 ? n : 0));
    const float limit = SMALLF;
    const float cell = std::sqrt(limit > 0.0f ? limit : 0.0f);
    struct KeyHash {
        size_t operator()(const std::array<int64_t, 3> &k) const {
            uint64_t h = (uint64_t)k[0] * 0x9E3779B97F4A7C15ull;
            h ^= (uint64_t)k[1] * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
            h ^= (uint64_t)k[2] * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
            return (size_t)h;
        }
    };
    const bool gridded = cell > 0.0f;
    std::unordered_map<std::array<int64_t, 3>, std::vector<int>, KeyHash> grid;
    std::vector<int> reps;  // without a grid (SMALLF 0 or less): every representative
    auto keyOf = [&](const CVector &p, int64_t k[3]) {
        const float c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; a++) {
            const double q = std::floor((double)c[a] / cell);
            k[a] = std::isfinite(q) ? (int64_t)std::max(-4.0e18, std::min(4.0e18, q)) : 0;
        }
    };
    for (int i = 0; i < n; i++) {
        const CVector &p = o->Vertices[i].Stok;
        int best = -1;
        auto test = [&](int j) {
            const CVector d = o->Vertices[j].Stok - p;
            if (d.Norme2() < limit && j > best) best = j;
        };
        int64_t k[3] = {0, 0, 0};
        if (gridded) {
            keyOf(p, k);
            for (int dx = -1; dx <= 1; dx++)
                for (int dy = -1; dy <= 1; dy++)
                    for (int dz = -1; dz <= 1; dz++) {
                        auto it = grid.find({k[0] + dx, k[1] + dy, k[2] + dz});
                        if (it != grid.end())
                            for (int j : it->second) test(j);
                    }
        } else {
            for (int j : reps) test(j);
        }
        if (best >= 0) {
            w[i] = best;
        } else {
            w[i] = i;
            if (gridded) grid[{k[0], k[1], k[2]}].push_back(i);
            else reps.push_back(i);
        }
    }
    return w;
}

// Cell index along one axis, clamped to 0..3; an axis of no extent gives 0.
int CellIndex(float v, float lo, float extent, int count) {
    if (!(extent > 0.0f)) return 0;
    const float q = (v - lo) * (float)(count - 1) / extent;
    if (!(q >= 0.0f)) return 0;
    return std::min(3, (int)q);
}

int CellCount(float extent, int level, float largest) {
    if (!(largest > 0.0f)) return 1;
    const float q = extent * (float)level / largest;
    if (!(q >= 1.0f)) return 1;
    if (q >= 4.0f) return 4;
    return (int)q;
}

}  // namespace

void CObject3D::CalculateSphereFaceOnCoef1() {
    Calculate();
    RefreshFaceBoxes(this);
    CFaceCollision *fc = FaceCollisionOf(this);
    if (!fc) return;
    for (int i = 0; i < nFaces; i++) {
        const CFace &f = Faces[i];
        const CVector &s0 = Vertices[f.i0].Stok, &s1 = Vertices[f.i1].Stok, &s2 = Vertices[f.i2].Stok;
        const CVector c = (s0 + s1 + s2) * (1.0f / 3.0f);
        fc[i].Radius = std::max((s0 - c).Norme(), std::max((s1 - c).Norme(), (s2 - c).Norme()));
    }
    if (Edges) {
        Edges->Free();
        delete Edges;
    }
    Edges = new EdgeListD();
    Edges->Init(3 * nFaces);
    const std::vector<int> w = WeldMap(this);
    // Each welded edge once, in the direction of the first face that brings
    // it (AddEdge3), with hashed look-ups in place of the table's scans.
    std::unordered_set<uint64_t> held, heldDirected;
    held.reserve((size_t)nFaces * 3);
    heldDirected.reserve((size_t)nFaces * 3);
    for (int i = 0; i < nFaces; i++) {
        const CFace &f = Faces[i];
        const int c[3] = {w[f.i0], w[f.i1], w[f.i2]};
        for (int e = 0; e < 3; e++) {
            const int a = c[e], b = c[(e + 1) % 3];
            if (held.insert(Undirected(a, b)).second) {
                Edges->AddEdge0(a, b, 0);
                heldDirected.insert(Directed(a, b));
            }
        }
    }
    for (int i = 0; i < nFaces; i++) {
        const CFace &f = Faces[i];
        const int c[3] = {w[f.i0], w[f.i1], w[f.i2]};
        for (int e = 0; e < 3; e++) fc[i].Owned[e] = heldDirected.count(Directed(c[e], c[(e + 1) % 3])) ? 1 : 0;
    }
}

CSpherePartition *CObject3D::CreateSpherePartition(int level) {
    CSpherePartition *p = (CSpherePartition *)calloc(1, sizeof(CSpherePartition));
    if (!p) return nullptr;
    float lo[3] = {10000.0f, 10000.0f, 10000.0f}, hi[3] = {-10000.0f, -10000.0f, -10000.0f};
    for (int i = 0; i < nVertices; i++) {
        const CVector &s = Vertices[i].Stok;
        const float c[3] = {s.x, s.y, s.z};
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
    }
    if (nVertices <= 0)
        for (int k = 0; k < 3; k++) lo[k] = hi[k] = 0.0f;  // no vertices: one empty cell at the origin
    const float ext[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    const float L = std::max(ext[0], std::max(ext[1], ext[2]));
    const int n[3] = {CellCount(ext[0], level, L), CellCount(ext[1], level, L), CellCount(ext[2], level, L)};
    p->nx = n[0];
    p->ny = n[1];
    p->nz = n[2];
    int axis = 0;
    for (int k = 1; k < 3; k++)
        if (n[k] > n[axis]) axis = k;
    const float r = 2.0f * ext[axis] / (float)n[axis];
    for (int i = 0; i < n[0]; i++)
        for (int j = 0; j < n[1]; j++)
            for (int k = 0; k < n[2]; k++) {
                CSpherePartitionCell &c = p->Cells[i + 4 * j + 16 * k];
                c.Centre.Init(lo[0] + ((float)i + 0.5f) * ext[0] / (float)n[0],
                              lo[1] + ((float)j + 0.5f) * ext[1] / (float)n[1],
                              lo[2] + ((float)k + 0.5f) * ext[2] / (float)n[2]);
                c.Radius = r;
                c.Used = 1;
                c.WorldCentre = c.Centre;
            }
    for (int v = 0; v < nVertices; v++) {
        const CVector &s = Vertices[v].Stok;
        const int i = CellIndex(s.x, lo[0], ext[0], n[0]);
        const int j = CellIndex(s.y, lo[1], ext[1], n[1]);
        const int k = CellIndex(s.z, lo[2], ext[2], n[2]);
        // The cell number goes into the vertex Tag; Cell keeps a copy for
        // the physics' walks.
        Vertices[v].Cell = (int16_t)(i + 4 * j + 16 * k);
        Vertices[v].Tag = Vertices[v].Cell;
    }
    for (int f = 0; f < nFaces; f++) {
        CFace &F = Faces[f];
        const int a = Vertices[F.i0].Cell, b = Vertices[F.i1].Cell, c = Vertices[F.i2].Cell;
        F.Cell = (uint8_t)((c == a || c == b) ? c : a);
    }
    return p;
}
