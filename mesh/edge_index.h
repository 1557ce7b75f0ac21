// Hashed edge tables. EdgeIndex: undirected edges numbered in the order
// they are first added, found by a hash of the unordered pair: the same
// numbering as EdgeList::AddEdge and EdgeList::WitchEdge give, in constant
// time per look-up; each edge keeps its two ends in the order of its first
// addition. EdgeNumbering: the same numbering for a whole half-edge list at
// once. DirectedEdgeMap: the first value given for each directed edge.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Open addressing from 64-bit edge keys to non-negative ints, the one table
// behind EdgeIndex and DirectedEdgeMap: linear probing, grown to twice its
// size whenever it is half full. A slot keeps its key beside the value, so
// a probe reads one place of memory.
class EdgeKeyTable {
public:
    // Room for n keys without growing.
    explicit EdgeKeyTable(int n) {
        size_t cap = 16;
        while (cap < (size_t)(n > 0 ? n : 0) * 2) cap <<= 1;
        slots_.assign(cap, Slot{-1, 0});
        mask_ = cap - 1;
    }

    // The value of key k, -1 when absent.
    int Get(uint64_t k) const { return slots_[Find(k)].value; }

    // Stores value (not negative) for k unless k has one already; returns
    // the value k holds afterwards.
    int Insert(uint64_t k, int value) {
        const size_t s = Find(k);
        if (slots_[s].value >= 0) return slots_[s].value;
        slots_[s] = Slot{value, k};
        if (++count_ * 2 > slots_.size()) Grow();
        return value;
    }

private:
    struct Slot {
        int32_t value;  // -1 empty
        uint64_t key;
    };
    static size_t Hash(uint64_t k) {
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdull;
        k ^= k >> 33;
        return (size_t)k;
    }
    // The slot holding key k, or the empty slot where it would go.
    size_t Find(uint64_t k) const {
        size_t s = Hash(k) & mask_;
        while (slots_[s].value >= 0) {
            if (slots_[s].key == k) return s;
            s = (s + 1) & mask_;
        }
        return s;
    }
    void Grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.size() * 2, Slot{-1, 0});
        mask_ = slots_.size() - 1;
        for (const Slot &e : old)
            if (e.value >= 0) slots_[Find(e.key)] = e;
    }

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    size_t count_ = 0;
};

class EdgeIndex {
public:
    // Room for n edges without rehashing.
    explicit EdgeIndex(int n) : table_(n) { ends_.reserve((size_t)(n > 0 ? n : 0)); }

    // Index of edge {a, b}, added at the end when new.
    int Add(int a, int b) {
        const int e = table_.Insert(Key(a, b), (int)ends_.size());
        if (e == (int)ends_.size()) ends_.push_back({a, b});
        return e;
    }

    // Index of edge {a, b} in either direction, -1 when absent.
    int Find(int a, int b) const { return table_.Get(Key(a, b)); }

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

    EdgeKeyTable table_;
    std::vector<Ends> ends_;
};

// The same numbering for a whole list of directed half-edges at once, where
// every end is a vertex index below nVertices: half-edge h runs from
// ends[2h] to ends[2h + 1]. Half-edges are bucketed by their lower end and
// each bucket ordered by the higher one, so the work walks memory in vertex
// order instead of probing a table at random: on large meshes whose faces
// follow their vertices this stays in cache where a hash does not.
struct EdgeNumbering {
    std::vector<int> edgeOf;  // the edge number of each half-edge
    std::vector<int> ends;    // per edge, its two ends as first seen

    int Count() const { return (int)(ends.size() / 2); }
    int First(int e) const { return ends[2 * (size_t)e]; }
    int Second(int e) const { return ends[2 * (size_t)e + 1]; }

    void Build(const int *halfEdges, int n, int nVertices) {
        const size_t N = n > 0 ? (size_t)n : 0, V = nVertices > 0 ? (size_t)nVertices : 0;
        for (size_t i = 0; i < 2 * N; i++)
            if (halfEdges[i] < 0 || (size_t)halfEdges[i] >= V) return BuildHashed(halfEdges, N);
        auto lo = [&](size_t h) {
            const int a = halfEdges[2 * h], b = halfEdges[2 * h + 1];
            return (size_t)(a < b ? a : b);
        };
        auto hi = [&](size_t h) {
            const int a = halfEdges[2 * h], b = halfEdges[2 * h + 1];
            return a < b ? b : a;
        };
        // Buckets by lower end, each in half-edge order.
        std::vector<int> start(V + 1, 0);
        for (size_t h = 0; h < N; h++) start[lo(h) + 1]++;
        for (size_t v = 0; v < V; v++) start[v + 1] += start[v];
        std::vector<int> order(N), fill(start.begin(), start.end() - 1);
        for (size_t h = 0; h < N; h++) order[(size_t)fill[lo(h)]++] = (int)h;
        // Within a bucket, a stable order by higher end puts the copies of
        // one edge together, the first-seen one leading.
        std::vector<int> firstOf(N);
        std::vector<uint8_t> isFirst(N, 0);
        for (size_t v = 0; v < V; v++) {
            // An empty bucket (no half-edge at all: no storage) is passed.
            if (start[v] == start[v + 1]) continue;
            int *b = order.data() + start[v], *e = order.data() + start[v + 1];
            if (e - b > 32) {  // a large fan
                std::stable_sort(b, e, [&](int s, int t) { return hi((size_t)s) < hi((size_t)t); });
            } else {
                for (int *p = b + 1; p < e; p++) {
                    const int x = *p, key = hi((size_t)x);
                    int *q = p;
                    for (; q > b && hi((size_t)q[-1]) > key; q--) *q = q[-1];
                    *q = x;
                }
            }
            for (int *p = b; p < e;) {
                int *q = p + 1;
                while (q < e && hi((size_t)*q) == hi((size_t)*p)) q++;
                isFirst[(size_t)*p] = 1;
                for (int *r = p; r < q; r++) firstOf[(size_t)*r] = *p;
                p = q;
            }
        }
        // Edge numbers in the order of the first half-edge of each edge.
        edgeOf.assign(N, -1);
        ends.clear();
        for (size_t h = 0; h < N; h++) {
            if (isFirst[h]) {
                edgeOf[h] = (int)(ends.size() / 2);
                ends.push_back(halfEdges[2 * h]);
                ends.push_back(halfEdges[2 * h + 1]);
            } else {
                edgeOf[h] = edgeOf[(size_t)firstOf[h]];
            }
        }
    }

private:
    // Ends outside the vertex range cannot be bucketed: number them through
    // the hash instead, with the same result.
    void BuildHashed(const int *halfEdges, size_t N) {
        EdgeIndex index((int)N);
        edgeOf.resize(N);
        for (size_t h = 0; h < N; h++) edgeOf[h] = index.Add(halfEdges[2 * h], halfEdges[2 * h + 1]);
        ends.resize(2 * (size_t)index.Count());
        for (int e = 0; e < index.Count(); e++) {
            ends[2 * (size_t)e] = index.First(e);
            ends[2 * (size_t)e + 1] = index.Second(e);
        }
    }
};

// Directed edges a -> b, each with the first value given for it (the first
// face holding the edge, when faces are added in order): the answer of a
// scan of the faces for the first match, in constant time per look-up.
class DirectedEdgeMap {
public:
    explicit DirectedEdgeMap(int n) : table_(n) {}

    // Records value (not negative) for a -> b unless the edge already has one.
    void Add(int a, int b, int value) { table_.Insert(Key(a, b), value); }

    // The value of a -> b (that direction only), -1 when absent.
    int Find(int a, int b) const { return table_.Get(Key(a, b)); }

private:
    static uint64_t Key(int a, int b) { return ((uint64_t)(uint32_t)a << 32) | (uint32_t)b; }

    EdgeKeyTable table_;
};
