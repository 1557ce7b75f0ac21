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

}  // namespace

std::vector<int> ExchangeOrderDescending(const std::vector<double> &keys) {
    const int n = (int)keys.size();
    std::vector<int> order((size_t)n);
    std::iota(order.begin(), order.end(), 0);
    std::vector<double> sorted(keys);
    const bool numbers = std::none_of(keys.begin(), keys.end(), [](double k) { return std::isnan(k); });
    if (numbers) std::sort(sorted.begin(), sorted.end());
    if (numbers && std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) {
        std::sort(order.begin(), order.end(), [&](int a, int b) { return keys[(size_t)a] > keys[(size_t)b]; });
        return order;
    }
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
