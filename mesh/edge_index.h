// Undirected edges numbered in the order they are first added, found by a
// hash of the unordered pair: the same numbering as EdgeList::AddEdge and
// EdgeList::WitchEdge give, in constant time per look-up. Each edge keeps
// its two ends in the order of its first addition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class EdgeIndex {
public:
    // Room for n edges without rehashing.
    explicit EdgeIndex(int n) {
        size_t cap = 16;
        while (cap < (size_t)(n > 0 ? n : 0) * 2) cap <<= 1;
        slots_.assign(cap, -1);
        mask_ = cap - 1;
        ends_.reserve((size_t)(n > 0 ? n : 0));
    }

    // Index of edge {a, b}, added at the end when new.
    int Add(int a, int b) {
        size_t s = Slot(a, b);
        if (slots_[s] >= 0) return slots_[s];
        const int e = (int)ends_.size();
        ends_.push_back({a, b});
        slots_[s] = e;
        if (ends_.size() * 2 > slots_.size()) Grow();
        return e;
    }

    // Index of edge {a, b} in either direction, -1 when absent.
    int Find(int a, int b) const { return slots_[Slot(a, b)]; }

    int Count() const { return (int)ends_.size(); }
    int First(int e) const { return ends_[(size_t)e].a; }
    int Second(int e) const { return ends_[(size_t)e].b; }

private:
    struct Ends {
        int a, b;
    };

    static uint64_t Key(int a, int b) {
        const uint32_t lo = (uint32_t)(a < b ? a : b), hi = (uint32_t)(a < b ? b : a);
        return ((uint64_t)lo << 32) | hi;
    }
    static size_t Hash(uint64_t k) {
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdull;
        k ^= k >> 33;
        return (size_t)k;
    }
    // The slot holding {a, b}, or the empty slot where it would go.
    size_t Slot(int a, int b) const {
        const uint64_t k = Key(a, b);
        size_t s = Hash(k) & mask_;
        while (slots_[s] >= 0) {
            const Ends &e = ends_[(size_t)slots_[s]];
            if (Key(e.a, e.b) == k) return s;
            s = (s + 1) & mask_;
        }
        return s;
    }
    void Grow() {
        std::vector<int> old;
        old.swap(slots_);
        slots_.assign(old.size() * 2, -1);
        mask_ = slots_.size() - 1;
        for (int e : old)
            if (e >= 0) slots_[Slot(ends_[(size_t)e].a, ends_[(size_t)e].b)] = e;
    }

    std::vector<int> slots_;
    size_t mask_ = 0;
    std::vector<Ends> ends_;
};
