// Hashed cells of vertices, shared by the welds. A cell is named by a group
// word (a merge key that must agree, 0 when none) and three integer cell
// coordinates; each cell keeps the chain of the vertices put into it, in the
// order they were put. The table is sized once for the number of vertices
// that can be put, so it never rehashes.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

class VertexGrid {
public:
    struct Key {
        int64_t g, x, y, z;
        bool operator==(const Key &o) const { return g == o.g && x == o.x && y == o.y && z == o.z; }
    };

    // Room for n vertices (indices 0 to n - 1). The table keeps a few bytes
    // per slot (a check word and the chain's ends); the full key of a cell
    // is kept once, with the cell's first vertex.
    explicit VertexGrid(int n) : keys_(new Key[(size_t)(n > 0 ? n : 0)]), next_(new int[(size_t)(n > 0 ? n : 0)]) {
        size_t cap = 16;
        const size_t want = (size_t)(n > 0 ? n : 0) * 3 / 2 + 1;
        while (cap < want) cap <<= 1;
        slots_.assign(cap, Slot{0, -1, -1});
        mask_ = cap - 1;
    }

    // First vertex put into the cell, -1 when the cell is empty.
    int First(const Key &k) const { return slots_[Find(k, Hash(k))].head; }
    // The vertex put into the same cell after v, -1 after the last.
    int Next(int v) const { return next_[v]; }
    // Puts vertex v at the end of the chain of cell k; each vertex once.
    void Put(const Key &k, int v) {
        const uint64_t h = Hash(k);
        Slot &s = slots_[Find(k, h)];
        next_[v] = -1;
        if (s.head < 0) {
            s.check = Check(h);
            s.head = s.tail = v;
            keys_[v] = k;
        } else {
            next_[s.tail] = v;
            s.tail = v;
        }
    }

private:
    struct Slot {
        uint32_t check;
        int head, tail;
    };
    static uint64_t Mix(uint64_t h) {
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        h ^= h >> 33;
        return h;
    }
    static uint64_t Hash(const Key &k) {
        uint64_t h = (uint64_t)k.g * 0x9E3779B97F4A7C15ull;
        h = (h ^ (uint64_t)k.x) * 0xC2B2AE3D27D4EB4Full;
        h = (h ^ (uint64_t)k.y) * 0x165667B19E3779F9ull;
        h = (h ^ (uint64_t)k.z) * 0x27D4EB2F165667C5ull;
        return Mix(h);
    }
    static uint32_t Check(uint64_t h) { return (uint32_t)(h >> 32); }
    // The slot of cell k, or the empty slot where it would go.
    size_t Find(const Key &k, uint64_t h) const {
        const uint32_t c = Check(h);
        size_t s = (size_t)h & mask_;
        while (slots_[s].head >= 0 && !(slots_[s].check == c && keys_[slots_[s].head] == k)) s = (s + 1) & mask_;
        return s;
    }

    std::vector<Slot> slots_;
    std::unique_ptr<Key[]> keys_;  // written for the first vertex of each cell
    std::unique_ptr<int[]> next_;  // written for every vertex put
    size_t mask_ = 0;
};

// The cell of one coordinate in a grid of step 1 / inv, and whether a point
// closer than reach (in cells, below 0.5) could lie in the cell before (lo)
// or after (hi). The grid is shifted by an odd fraction of a cell so that
// whole and half coordinates, the common ones, lie well inside their
// cells. Coordinates beyond 2^52 cells share the end cells, which stay
// correct (only more candidates) since neighbours are then searched on
// both sides.
struct GridAxis {
    int64_t cell;
    bool lo, hi;

    GridAxis(float x, double inv, double reach) {
        const double q = (double)x * inv + 0.3719;
        const double limit = 4503599627370496.0;  // 2^52
        if (q >= limit || q <= -limit) {
            cell = q > 0 ? (int64_t)limit : -(int64_t)limit;
            lo = hi = true;
            return;
        }
        const double c = std::floor(q), f = q - c;
        cell = (int64_t)c;
        lo = f < reach;
        hi = f > 1.0 - reach;
    }
};

// The scale of a grid that finds matches closer than reach: cells of 16
// reaches, so that a point seldom lies near a border; the border band is
// widened a little against the rounding of the distances themselves.
struct GridScale {
    double inv, border;
    explicit GridScale(double reach) {
        const double step = 16.0 * reach;
        inv = std::isfinite(step) && step > 0.0 ? 1.0 / step : 0.0;
        border = (1.0 / 16.0) * 1.001 + 1e-9;
    }
};

// The cell of a point and its neighbours that can hold a match.
struct GridCell {
    GridAxis x, y, z;
    GridCell(float px, float py, float pz, const GridScale &s)
        : x(px, s.inv, s.border), y(py, s.inv, s.border), z(pz, s.inv, s.border) {}

    VertexGrid::Key Own(int64_t g) const { return VertexGrid::Key{g, x.cell, y.cell, z.cell}; }

    // Calls visit(key) for the own cell and every neighbour cell that the
    // point is close enough to.
    template <class Visit>
    void ForNear(int64_t g, Visit visit) const {
        for (int dz = -1; dz <= 1; dz++) {
            if ((dz < 0 && !z.lo) || (dz > 0 && !z.hi)) continue;
            for (int dy = -1; dy <= 1; dy++) {
                if ((dy < 0 && !y.lo) || (dy > 0 && !y.hi)) continue;
                for (int dx = -1; dx <= 1; dx++) {
                    if ((dx < 0 && !x.lo) || (dx > 0 && !x.hi)) continue;
                    visit(VertexGrid::Key{g, x.cell + dx, y.cell + dy, z.cell + dz});
                }
            }
        }
    }
};

// Per cell key of a coarse weld grid, the chain of the vertices appended
// to it, in the order appended; open addressing on the key, sized once for
// n vertices.
class CellChains {
public:
    explicit CellChains(int n) : next_((size_t)(n > 0 ? n : 0), -1) {
        size_t cap = 16;
        while (cap < (size_t)(n > 0 ? n : 0) * 2) cap <<= 1;
        slots_.assign(cap, Slot{0, -1, -1});
        mask_ = cap - 1;
    }
    int First(int32_t key) const { return slots_[Find(key)].head; }
    int Next(int v) const { return next_[(size_t)v]; }
    void Append(int32_t key, int v) {
        Slot &s = slots_[Find(key)];
        if (s.head < 0) {
            s = Slot{key, v, v};
        } else {
            next_[(size_t)s.tail] = v;
            s.tail = v;
        }
    }

private:
    struct Slot {
        int32_t key, head, tail;  // head -1: empty
    };
    size_t Find(int32_t key) const {
        // Keys are x + 512 y + 262144 z of the cells (or x + 513 y +
        // 263169 z): nearby cells of one layer take nearby slots (vertices
        // that follow one another in a mesh lie close), and the layers are
        // spread by an odd stride.
        const uint32_t k = (uint32_t)key;
        size_t s = (size_t)(k + (k >> 18) * 0x9E3779B1u) & mask_;
        while (slots_[s].head >= 0 && slots_[s].key != key) s = (s + 1) & mask_;
        return s;
    }
    std::vector<Slot> slots_;
    std::vector<int> next_;
    size_t mask_ = 0;
};
