#include "procedural/iso_surface.h"

#include <algorithm>
#include <cmath>

const int IsoTetrahedra[5][4] = {
    {4, 1, 7, 2}, {0, 1, 4, 2}, {5, 7, 4, 1}, {3, 1, 2, 7}, {6, 2, 4, 7},
};

void CIsoSurfaceState::ResetCorners() {
    for (int k = 0; k < 8; k++) {
        RefCornerX[k] = CornerX[k] = (k >> 2) & 1;
        RefCornerY[k] = CornerY[k] = (k >> 1) & 1;
        RefCornerZ[k] = CornerZ[k] = k & 1;
    }
}

void CIsoSurfaceState::chg(int i, int j) {
    int t = CornerX[i];
    CornerX[i] = CornerX[j];
    CornerX[j] = t;
    t = CornerY[i];
    CornerY[i] = CornerY[j];
    CornerY[j] = t;
    t = CornerZ[i];
    CornerZ[i] = CornerZ[j];
    CornerZ[j] = t;
}

void CIsoSurfaceState::ClearStores() {
    Vertices.clear();
    Faces.clear();
    Tags.clear();
    // The cell table keeps its size from run to run; emptied in place.
    std::fill(CellKeys.begin(), CellKeys.end(), 0);
    CellNext.clear();
    CellCount = 0;
    NbVertices = NbFaces = 0;
    VertexFloor = 0;
    Overflow = 0;
}

void CIsoSurfaceState::FreeStores() {
    std::vector<CVector>().swap(Vertices);
    std::vector<CShortF2>().swap(Faces);
    std::vector<uint16_t>().swap(Tags);
    std::vector<uint64_t>().swap(CellKeys);
    std::vector<int>().swap(CellHeads);
    std::vector<int>().swap(CellNext);
    CellCount = 0;
    NbVertices = NbFaces = 0;
}

namespace {
// The first vertex searched: the floor, or the start of the window.
int SearchFloor(const CIsoSurfaceState &s) {
    if (s.Window > 0) return s.NbVertices - s.Window > 0 ? s.NbVertices - s.Window : 0;
    return s.VertexFloor > 0 ? s.VertexFloor : 0;
}
}  // namespace

int CIsoSurfaceState::FindVertexLinear(const CVector &p) const {
    const int floor = SearchFloor(*this);
    auto near = [&](int i) {
        const CVector &v = Vertices[(size_t)i];
        const float dx = v.x - p.x, dy = v.y - p.y, dz = v.z - p.z;
        return dx * dx + dy * dy + dz * dz < ShareDistance2;
    };
    if (Window > 0) {
        for (int i = floor; i < NbVertices; i++)
            if (near(i)) return i;
        return -1;
    }
    for (int i = NbVertices - 1; i >= floor; i--) {
        if ((uint16_t)(Tag - Tags[(size_t)i]) > 1) continue;
        if (near(i)) return i;
    }
    return -1;
}

namespace {

// Cell coordinate of x for cells of size `size`, bounded so that far or
// non-finite coordinates still give a key.
inline int64_t CellOf(float x, float inv) {
    const double c = std::floor((double)x * inv);
    if (!(c > -1e15)) return -(int64_t)1e15;
    if (c > 1e15) return (int64_t)1e15;
    return (int64_t)c;
}

inline uint64_t CellKey(int64_t x, int64_t y, int64_t z) {
    uint64_t h = (uint64_t)x * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t)y * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= (uint64_t)z * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return h | 1;  // 0 marks an empty slot
}

// Slot of key in the open-addressing table (found or empty).
inline size_t Slot(const std::vector<uint64_t> &keys, uint64_t key) {
    const size_t mask = keys.size() - 1;
    size_t i = (size_t)(key ^ (key >> 29)) & mask;
    while (keys[i] != 0 && keys[i] != key) i = (i + 1) & mask;
    return i;
}

}  // namespace

int CIsoSurfaceState::UploadVertices(const CVector &p) {
    const int floor = SearchFloor(*this);
    const bool oldest = Window > 0;
    // Any vertex within the sharing distance lies in one of the (at most
    // eight) cells of size 2d that the box p +- d touches.
    const float d = std::sqrt(ShareDistance2);
    const float inv = d > 0.0f ? 0.5f / d : 0.0f;
    if (CellKeys.empty()) {
        CellKeys.assign(1024, 0);
        CellHeads.assign(1024, -1);
        CellCount = 0;
    }
    int64_t lo[3], hi[3];
    const float c[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; a++) {
        lo[a] = CellOf(c[a] - d, inv);
        hi[a] = CellOf(c[a] + d, inv);
    }
    int best = -1;
    for (int64_t x = lo[0]; x <= hi[0]; x++)
        for (int64_t y = lo[1]; y <= hi[1]; y++)
            for (int64_t z = lo[2]; z <= hi[2]; z++) {
                const size_t slot = Slot(CellKeys, CellKey(x, y, z));
                if (CellKeys[slot] == 0) continue;
                // A cell's chain runs newest first: the newest match ends
                // it, while the oldest one is the last match above the floor.
                for (int i = CellHeads[slot]; i >= floor; i = CellNext[(size_t)i]) {
                    if (!oldest && i <= best) break;
                    if (!oldest && (uint16_t)(Tag - Tags[(size_t)i]) > 1) continue;
                    const CVector &v = Vertices[(size_t)i];
                    const float dx = v.x - p.x, dy = v.y - p.y, dz = v.z - p.z;
                    if (dx * dx + dy * dy + dz * dz < ShareDistance2) {
                        if (!oldest) {
                            best = i;
                            break;
                        }
                        if (best < 0 || i < best) best = i;
                    }
                }
            }
    if (best >= 0) return best;
    if (NbVertices >= MaxVertices) {
        Overflow = 1;
        return -1;
    }
    // Grow the table at half load.
    if (2 * (size_t)(CellCount + 1) > CellKeys.size()) {
        std::vector<uint64_t> keys(CellKeys.size() * 2, 0);
        std::vector<int> heads(keys.size(), -1);
        for (size_t i = 0; i < CellKeys.size(); i++) {
            if (CellKeys[i] == 0) continue;
            const size_t s = Slot(keys, CellKeys[i]);
            keys[s] = CellKeys[i];
            heads[s] = CellHeads[i];
        }
        CellKeys.swap(keys);
        CellHeads.swap(heads);
    }
    const uint64_t key = CellKey(CellOf(p.x, inv), CellOf(p.y, inv), CellOf(p.z, inv));
    const size_t slot = Slot(CellKeys, key);
    if (CellKeys[slot] == 0) {
        CellKeys[slot] = key;
        CellHeads[slot] = -1;
        CellCount++;
    }
    Vertices.push_back(p);
    Tags.push_back(Tag);
    CellNext.push_back(CellHeads[slot]);
    CellHeads[slot] = NbVertices;
    return NbVertices++;
}

namespace {
void Append(CIsoSurfaceState &s, int a, int b, int c) {
    if (a < 0 || b < 0 || c < 0) return;
    if (s.NbFaces >= s.MaxFaces) {
        s.Overflow = 1;
        return;
    }
    CShortF2 f;
    f.Init(a, b, c);
    s.Faces.push_back(f);
    s.NbFaces++;
}

// The winding rule: the order as given when (parity is 1) xor (the
// reference corner lies below the level) equals the winding setting.
bool AsGiven(const CIsoSurfaceState &s, int ref) {
    const int w = (s.Parity == 1) != (s.CornerVal[ref] < s.Level) ? 1 : 0;
    return w == s.Winding;
}
}  // namespace

void CIsoSurfaceState::UploadTriangle(int ref, int p, int q, int r) {
    if (AsGiven(*this, ref)) Append(*this, p, q, r);
    else Append(*this, p, r, q);
}

void CIsoSurfaceState::UploadQuad(int ref, int p, int q, int r, int s) {
    if (AsGiven(*this, ref)) {
        Append(*this, p, q, r);
        Append(*this, p, r, s);
    } else {
        Append(*this, p, r, q);
        Append(*this, p, s, r);
    }
}
