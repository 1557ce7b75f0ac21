// Hashed cells of vertices, shared by the welds. A cell is named by a group
// word (a merge key that must agree, 0 when none) and three integer cell
// coordinates; each cell keeps the chain of the vertices put into it, in the
// order they were put. The table is sized once for the number of vertices
// that can be put, so it never rehashes.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

class VertexGrid {
public:
    struct Key {
        int64_t g, x, y, z;
        bool operator==(const Key &o) const { return g == o.g && x == o.x && y == o.y && z == o.z; }
    };

    // Room for n vertices (indices 0 to n - 1).
    explicit VertexGrid(int n) : next_((size_t)(n > 0 ? n : 0), -1) {
        size_t cap = 16;
        while (cap < (size_t)(n > 0 ? n : 0) * 2) cap <<= 1;
        slots_.resize(cap);
        mask_ = cap - 1;
    }

    // First vertex put into the cell, -1 when the cell is empty.
    int First(const Key &k) const {
        const Slot &s = slots_[Find(k)];
        return s.head;
    }
    // The vertex put into the same cell after v, -1 after the last.
    int Next(int v) const { return next_[(size_t)v]; }
    // Puts vertex v at the end of the chain of cell k; each vertex once.
    void Put(const Key &k, int v) {
        Slot &s = slots_[Find(k)];
        if (s.head < 0) {
            s.key = k;
            s.head = s.tail = v;
        } else {
            next_[(size_t)s.tail] = v;
            s.tail = v;
        }
    }

private:
    struct Slot {
        Key key{0, 0, 0, 0};
        int head = -1, tail = -1;
    };
    static uint64_t Mix(uint64_t h) {
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        h ^= h >> 33;
        return h;
    }
    static size_t Hash(const Key &k) {
        uint64_t h = Mix((uint64_t)k.g + 0x9E3779B97F4A7C15ull);
        h = Mix(h ^ ((uint64_t)k.x * 0xC2B2AE3D27D4EB4Full));
        h = Mix(h ^ ((uint64_t)k.y * 0x165667B19E3779F9ull));
        h = Mix(h ^ ((uint64_t)k.z * 0x27D4EB2F165667C5ull));
        return (size_t)h;
    }
    // The slot of cell k, or the empty slot where it would go.
    size_t Find(const Key &k) const {
        size_t s = Hash(k) & mask_;
        while (slots_[s].head >= 0 && !(slots_[s].key == k)) s = (s + 1) & mask_;
        return s;
    }

    std::vector<Slot> slots_;
    std::vector<int> next_;
    size_t mask_ = 0;
};

// The cell of one coordinate in a grid of step 1 / inv, and whether a point
// closer than reach (in cells, below 0.5) could lie in the cell before (lo)
// or after (hi). Coordinates beyond 2^52 cells share the end cells, which
// stay correct (only more candidates) since neighbours are then searched
// on both sides.
struct GridAxis {
    int64_t cell;
    bool lo, hi;

    GridAxis(float x, double inv, double reach) {
        const double q = (double)x * inv;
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
