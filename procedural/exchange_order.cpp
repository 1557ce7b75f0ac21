#include "procedural/exchange_order.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

const double kNone = -std::numeric_limits<double>::infinity();

// A key that is not a number compares above nothing: it is never taken in.
double Held(double key) { return std::isnan(key) ? kNone : key; }

// Maxima of the keys now in each range of slots: the first slot after a
// given one whose key is above a value, in O(log n).
struct KeyMaxTree {
    int size = 1;
    std::vector<double> t;
    explicit KeyMaxTree(const std::vector<double> &keys) {
        const int n = (int)keys.size();
        while (size < n) size <<= 1;
        t.assign((size_t)2 * size, kNone);
        for (int i = 0; i < n; i++) t[(size_t)size + i] = Held(keys[(size_t)i]);
        for (int i = size - 1; i >= 1; i--) t[(size_t)i] = std::max(t[(size_t)2 * i], t[(size_t)2 * i + 1]);
    }
    void Set(int i, double v) {
        i += size;
        t[(size_t)i] = Held(v);
        for (i >>= 1; i >= 1; i >>= 1) t[(size_t)i] = std::max(t[(size_t)2 * i], t[(size_t)2 * i + 1]);
    }
    // The first slot >= from whose key is above c, or -1.
    int FirstAbove(int from, double c) const { return Find(1, 0, size, from, c); }
    int Find(int node, int lo, int hi, int from, double c) const {
        if (hi <= from || !(t[(size_t)node] > c)) return -1;
        if (hi - lo == 1) return lo;
        const int mid = (lo + hi) / 2;
        const int left = Find(2 * node, lo, mid, from, c);
        return left >= 0 ? left : Find(2 * node + 1, mid, hi, from, c);
    }
};

// Marks over the slots 0..n-1: how many marked slots lie below a slot, and
// the t-th marked slot, in O(log n).
struct SlotMarks {
    int n, top = 1;
    std::vector<int> f;
    explicit SlotMarks(int count) : n(count), f((size_t)count + 1, 0) {
        while (top * 2 <= n) top *= 2;
    }
    void Mark(int slot) {
        for (int i = slot + 1; i <= n; i += i & -i) f[(size_t)i]++;
    }
    int Below(int slot) const {
        int c = 0;
        for (int i = slot; i > 0; i -= i & -i) c += f[(size_t)i];
        return c;
    }
    // The t-th marked slot, t from 1.
    int Nth(int t) const {
        int at = 0;
        for (int step = top; step > 0; step >>= 1)
            if (at + step <= n && f[(size_t)(at + step)] < t) {
                at += step;
                t -= f[(size_t)at];
            }
        return at;
    }
};

// The slots of the entries of one key, in the order they end in, given the
// slots of every entry of a higher key (marked in `higher`, m of them) and
// the entries' own first slots `own` (ascending). Pass t (from 1 to m) takes
// the highest entry left at the first higher slot b_t and, when an entry of
// this key lies before b_t, moves the first of them there; from the first
// such move on, each pass moves the first entry of the key, which either
// stayed where it was or was moved to an earlier b. The passes of the key
// itself then take its entries in slot order.
std::vector<int> TieOrder(const SlotMarks &higher, int m, const std::vector<int> &own) {
    const int k = (int)own.size();
    if (m == 0 || higher.Below(own[0]) >= m) return own;
    // Entries moved, first moved first: the one pushed at pass s is at b_s.
    std::vector<int> moved;
    moved.reserve((size_t)k);
    size_t head = 0;
    moved.push_back(own[0]);
    int i = 1;
    for (int t = higher.Below(own[0]) + 2; t <= m;) {
        const int q = (int)(moved.size() - head);
        // Pass at which entry i comes before the first moved one (at b_(t-q)).
        const long long due = i < k ? std::max<long long>(t, (long long)higher.Below(own[(size_t)i]) + 1 + q) : (long long)m + 1;
        const long long turns = std::min<long long>(due, (long long)m + 1) - t;
        // Meanwhile the first moved entry goes to the back at each pass.
        const int r = (int)(turns % q);
        std::rotate(moved.begin() + (long)head, moved.begin() + (long)head + r, moved.end());
        t += (int)turns;
        if (t > m) break;
        moved.push_back(own[(size_t)i++]);
        t++;
        // Keep the live part at the front now and then.
        if (head > moved.size() / 2) {
            moved.erase(moved.begin(), moved.begin() + (long)head);
            head = 0;
        }
    }
    // The moved entries lie at the last q higher slots, in their order; the
    // entries never moved keep theirs: the two merged by slot.
    const int q = (int)(moved.size() - head);
    std::vector<int> out;
    out.reserve((size_t)k);
    int j = 0;
    for (int e = 0; e < q; e++) {
        const int at = higher.Nth(m - q + 1 + e);
        while (i + j < k && own[(size_t)(i + j)] < at) out.push_back(own[(size_t)(i + j++)]);
        out.push_back(moved[head + (size_t)e]);
    }
    while (i + j < k) out.push_back(own[(size_t)(i + j++)]);
    return out;
}

}  // namespace

// The passes themselves, each walking only the slots that swap (found in
// the tree of key maxima): the form for keys that are not all numbers.
static std::vector<int> ExchangeOrderByPasses(const std::vector<double> &keys) {
    const int n = (int)keys.size();
    std::vector<int> order((size_t)n);
    std::iota(order.begin(), order.end(), 0);
    // Pass i: the entry in slot i is exchanged with each later entry whose
    // key is above the one it holds now, scanning on from that slot.
    std::vector<double> now(keys);
    KeyMaxTree tree(now);
    for (int i = 0; i + 1 < n; i++) {
        int at = i;
        // An entry that is not a number is below nothing: its slot keeps it.
        while (!std::isnan(now[(size_t)i])) {
            const int j = tree.FirstAbove(at + 1, now[(size_t)i]);
            if (j < 0) break;
            std::swap(now[(size_t)i], now[(size_t)j]);
            std::swap(order[(size_t)i], order[(size_t)j]);
            tree.Set(i, now[(size_t)i]);
            tree.Set(j, now[(size_t)j]);
            at = j;
        }
    }
    return order;
}

std::vector<int> ExchangeOrderDescending(const std::vector<double> &keys) {
    if (std::any_of(keys.begin(), keys.end(), [](double k) { return std::isnan(k); }))
        return ExchangeOrderByPasses(keys);
    const int n = (int)keys.size();
    std::vector<int> byKey((size_t)n);
    std::iota(byKey.begin(), byKey.end(), 0);
    std::sort(byKey.begin(), byKey.end(), [&](int a, int b) {
        return keys[(size_t)a] > keys[(size_t)b] || (keys[(size_t)a] == keys[(size_t)b] && a < b);
    });
    // Key by key from the highest: the entries of a key fill the slots after
    // every higher one, in the order the passes of the higher keys left them.
    std::vector<int> order;
    order.reserve((size_t)n);
    SlotMarks higher(n);
    for (int g = 0; g < n;) {
        int e = g + 1;
        while (e < n && keys[(size_t)byKey[(size_t)e]] == keys[(size_t)byKey[(size_t)g]]) e++;
        const std::vector<int> own(byKey.begin() + g, byKey.begin() + e);
        const std::vector<int> tie = TieOrder(higher, g, own);
        order.insert(order.end(), tie.begin(), tie.end());
        for (int slot : own) higher.Mark(slot);
        g = e;
    }
    return order;
}
