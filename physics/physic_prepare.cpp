// The tables a step prepares once: the candidate pairs of the broad phase,
// the height order and the per-body candidate lists. Each gives exactly what
// the plain quadratic loops give, in time close to linear on the usual
// scenes.
#include "physics/physic.h"

#include <algorithm>
#include <cmath>

namespace {

// The broad-phase test of bodies i < j (a = bodies[i], b = bodies[j]).
bool BroadOverlap(const CPhysicObject *a, const CPhysicObject *b) {
    const float s = a->radius + b->radius + a->broadMargin + b->broadMargin;
    const CVector d = a->predictedPosition - b->predictedPosition;
    return f_abs(d.x) < s && f_abs(d.y) < s && f_abs(d.z) < s;
}

uint32_t Pair(int i, int j) { return (uint32_t)i << 16 | (uint32_t)j; }
int PairLow(uint32_t p) { return (int)(p >> 16); }
int PairHigh(uint32_t p) { return (int)(p & 0xffff); }

// Below this many bodies the plain loop is as fast as sorting.
const int kSweepMinBodies = 48;

bool Finite(const CVector &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Max tree over the heights of positions 0 .. n-1 (padding -inf), to find the
// first position after p whose height is greater than a value.
struct HeightTree {
    std::vector<float> node;
    int size = 1;

    HeightTree(const PhysicHeight *order, int n) {
        while (size < n) size *= 2;
        node.assign((size_t)size * 2, -INFINITY);
        for (int k = 0; k < n; k++) node[(size_t)(size + k)] = order[k].y;
        for (int v = size - 1; v >= 1; v--) node[v] = std::max(node[2 * v], node[2 * v + 1]);
    }
    void Set(int k, float y) {
        int v = size + k;
        node[v] = y;
        for (v /= 2; v >= 1; v /= 2) node[v] = std::max(node[2 * v], node[2 * v + 1]);
    }
    // The first position >= k whose height is greater than y, or -1.
    int FirstAbove(int k, float y) const {
        if (k >= size) return -1;
        int v = size + k;
        while (!(node[v] > y)) {
            while (v & 1) v /= 2;  // a right child: its parent's right is next
            if (v == 0) return -1;
            v++;
        }
        while (v < size) {
            v *= 2;
            if (!(node[v] > y)) v++;
        }
        return v - size;
    }
};

}  // namespace

void SortHeightOrder(PhysicHeight *order, int n) {
    // The exchange sort: for each i, every later entry that is higher than
    // the one at i (strictly) swaps with it. Its order among equal heights is
    // its own, so it is kept; the tree only skips the entries that would not
    // swap. Many swaps (an input far from sorted) go on with the plain loop.
    bool plain = n < kSweepMinBodies;
    for (int k = 0; k < n && !plain; k++)
        if (std::isnan(order[k].y)) plain = true;
    int i = 0, from = 1;  // the plain loop resumes at entry i, later entry from
    if (!plain) {
        HeightTree tree(order, n);
        long budget = 8L * n + 64;
        for (; i < n; i++) {
            int p = i;
            for (;;) {
                const int j = tree.FirstAbove(p + 1, order[i].y);
                if (j < 0 || j >= n) break;
                std::swap(order[i], order[j]);
                tree.Set(j, order[j].y);
                p = j;
                if (--budget <= 0) break;
            }
            if (budget <= 0) {
                from = p + 1;
                plain = true;
                break;
            }
        }
        if (!plain) return;
    }
    for (; i < n; i++, from = i + 1)
        for (int j = from; j < n; j++)
            if (order[j].y > order[i].y) std::swap(order[i], order[j]);
}

void CPhysic::FindCandidatePairs(int n) {
    broadPairs.clear();
    for (int i = 0; i < n; i++) pairBits[i * (PHYSIC_MAX_BODIES + 1)] = 1;
    // Reach of each body on an axis, and the largest; any value that is not
    // finite takes the plain loop.
    bool sweep = n >= kSweepMinBodies;
    double reach = 0.0;
    CVector lo{}, hi{};
    for (int i = 0; i < n && sweep; i++) {
        const CPhysicObject *b = bodies[i];
        sweep = Finite(b->predictedPosition) && std::isfinite(b->radius) && std::isfinite(b->broadMargin);
        reach = std::max(reach, (double)f_abs(b->radius) + (double)f_abs(b->broadMargin));
        const CVector &p = b->predictedPosition;
        if (i == 0) lo = hi = p;
        lo.Init(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi.Init(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    if (!sweep) {
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++)
                if (BroadOverlap(bodies[i], bodies[j])) broadPairs.push_back(Pair(i, j));
    } else {
        // Sweep along the widest axis: a pair can pass only when its two
        // bodies are closer on that axis than their reaches together. The
        // bound carries a margin well above the roundings of the test, so
        // the pairs are those of the plain loop.
        const CVector span = hi - lo;
        const int axis = span.x >= span.y && span.x >= span.z ? 0 : span.y >= span.z ? 1 : 2;
        sweepKeys.resize((size_t)n);
        for (int i = 0; i < n; i++) sweepKeys[(size_t)i] = {(&bodies[i]->predictedPosition.x)[axis], i};
        std::sort(sweepKeys.begin(), sweepKeys.end(), [](const PhysicHeight &a, const PhysicHeight &b) {
            return a.y < b.y || (a.y == b.y && a.body < b.body);
        });
        for (int a = 0; a < n; a++) {
            const int i = sweepKeys[(size_t)a].body;
            const double x = sweepKeys[(size_t)a].y;
            const double bound =
                1.001 * ((double)f_abs(bodies[i]->radius) + (double)f_abs(bodies[i]->broadMargin) + reach) + 1e-30;
            for (int c = a + 1; c < n && (double)sweepKeys[(size_t)c].y - x < bound; c++) {
                const int j = sweepKeys[(size_t)c].body;
                const int l = std::min(i, j), h = std::max(i, j);
                if (BroadOverlap(bodies[l], bodies[h])) broadPairs.push_back(Pair(l, h));
            }
        }
    }
    for (uint32_t p : broadPairs) {
        const int i = PairLow(p), j = PairHigh(p);
        pairBits[i * PHYSIC_MAX_BODIES + j] = 1;
        pairBits[j * PHYSIC_MAX_BODIES + i] = 1;
    }
}

void CPhysic::BuildCandidates(int n) {
    // Partners of every body from the pair list.
    adjStart.assign((size_t)n + 1, 0);
    for (uint32_t p : broadPairs) {
        adjStart[(size_t)PairLow(p) + 1]++;
        adjStart[(size_t)PairHigh(p) + 1]++;
    }
    for (int b = 0; b < n; b++) adjStart[(size_t)b + 1] += adjStart[(size_t)b];
    adjList.resize((size_t)adjStart[(size_t)n]);
    std::vector<int32_t> fill(adjStart.begin(), adjStart.end() - 1);
    for (uint32_t p : broadPairs) {
        const int i = PairLow(p), j = PairHigh(p);
        adjList[(size_t)fill[(size_t)i]++] = j;
        adjList[(size_t)fill[(size_t)j]++] = i;
    }
    // The candidates of b are b itself and its partners: listed by walking
    // the bodies in index order, and in height order, and adding each to
    // the lists of its partners.
    candStart.assign((size_t)n + 1, 0);
    for (int b = 0; b < n; b++) candStart[(size_t)b + 1] = candStart[(size_t)b] + 1 + adjStart[(size_t)b + 1] - adjStart[(size_t)b];
    const size_t total = (size_t)candStart[(size_t)n];
    candByIndex.resize(total);
    candByHeight.resize(total);
    auto list = [&](std::vector<int32_t> &out, int j) {
        out[(size_t)fill[(size_t)j]++] = j;
        for (int k = adjStart[(size_t)j]; k < adjStart[(size_t)j + 1]; k++) out[(size_t)fill[(size_t)adjList[(size_t)k]]++] = j;
    };
    fill.assign(candStart.begin(), candStart.end() - 1);
    for (int j = 0; j < n; j++) list(candByIndex, j);
    fill.assign(candStart.begin(), candStart.end() - 1);
    for (int k = 0; k < n; k++) list(candByHeight, heightOrder[k].body);
    candidatesReady = true;
}
