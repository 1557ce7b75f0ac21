// The tables a step prepares: the height order, the broad phase's pairs and
// the candidate lists, each against the plain quadratic loop it replaces,
// on inputs with ties, clusters, large reaches and values that are not
// finite.
#include "rigid_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

void PlainExchangeSort(PhysicHeight *h, int n) {
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (h[j].y > h[i].y) std::swap(h[i], h[j]);
}

enum Heights { RANDOM_TIES, FALLING, RISING, LAYERS, WITH_NAN, RISING_TAIL };

std::vector<PhysicHeight> MakeHeights(Heights kind, int n, std::mt19937 &r) {
    std::vector<PhysicHeight> h((size_t)n);
    for (int i = 0; i < n; i++) {
        float y;
        switch (kind) {
        case RANDOM_TIES: y = (float)(r() % 7) * 0.5f; break;
        case FALLING: y = 100.0f - (float)i + (float)(r() % 3); break;
        case RISING: y = (float)i; break;
        case LAYERS: y = 4.0f - 1.1f * (float)(i / 9); break;
        case WITH_NAN: y = i % 11 == 3 ? std::nanf("") : (float)(r() % 5); break;
        default: y = i < n / 2 ? -(float)i : (float)i; break;
        }
        h[(size_t)i] = {y, i};
    }
    return h;
}

}  // namespace

// Equal heights keep the exchange sort's own order, which is not a stable
// one; far from sorted inputs go on with the plain loop midway.
TEST(StepTables, HeightOrderIsTheExchangeSorts) {
    std::mt19937 r(7);
    for (Heights kind : {RANDOM_TIES, FALLING, RISING, LAYERS, WITH_NAN, RISING_TAIL})
        for (int n : {0, 1, 2, 3, 47, 48, 49, 200, 1024}) {
            std::vector<PhysicHeight> want = MakeHeights(kind, n, r), got = want;
            PlainExchangeSort(want.data(), n);
            SortHeightOrder(got.data(), n);
            for (int k = 0; k < n; k++) {
                ASSERT_EQ(got[(size_t)k].body, want[(size_t)k].body) << kind << " n " << n << " at " << k;
            }
        }
}

namespace {

struct PairWorld {
    std::unique_ptr<CPhysic> w = MakeWorld();
    std::vector<std::unique_ptr<CPhysicObject>> b;

    void Add(CVector p, float radius, float margin) {
        auto o = MakeSphereBody(radius, 1, p);
        o->predictedPosition = p;
        o->broadMargin = margin;
        w->NewObject(o.get());
        b.push_back(std::move(o));
    }
    // pairBits of the broad phase against the plain loop over every pair.
    void Check(const char *what) {
        const int n = w->bodyCount;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) w->pairBits[i * PHYSIC_MAX_BODIES + j] = 0;
        w->FindCandidatePairs(n);
        int pairs = 0;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                bool want = i == j;
                if (i != j) {
                    const CPhysicObject *a = w->bodies[std::min(i, j)], *c = w->bodies[std::max(i, j)];
                    const float s = a->radius + c->radius + a->broadMargin + c->broadMargin;
                    const CVector d = a->predictedPosition - c->predictedPosition;
                    want = f_abs(d.x) < s && f_abs(d.y) < s && f_abs(d.z) < s;
                }
                pairs += want && i < j;
                ASSERT_EQ(w->pairBits[i * PHYSIC_MAX_BODIES + j] != 0, want) << what << ": " << i << ", " << j;
            }
        EXPECT_EQ((int)w->broadPairs.size(), pairs) << what;
    }
};

}  // namespace

TEST(StepTables, BroadPhasePairsAreThePlainLoops) {
    std::mt19937 r(3);
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * (float)(r() % 100000) / 100000.0f; };
    {
        PairWorld f;  // scattered, radii and margins of several sizes
        for (int i = 0; i < 300; i++)
            f.Add(V3(uniform(-20, 20), uniform(-3, 3), uniform(-20, 20)), uniform(0.1f, 1.5f), uniform(0, 0.3f));
        f.Check("scattered");
    }
    {
        // Grids with equal coordinates, neighbours at the reach and just
        // inside it.
        for (float step : {1.0f, 0.99999f}) {
            PairWorld f;
            for (int i = 0; i < 216; i++) {
                const float x = step * (float)(i % 6), y = step * (float)((i / 6) % 6), z = step * (float)(i / 36);
                f.Add(V3(x, y, z), i % 2 ? 0.5f : std::nextafter(0.5f, 0.0f), 0.0f);
            }
            f.Check("grid at the reach");
        }
    }
    {
        PairWorld f;  // one body reaching everything
        for (int i = 0; i < 100; i++) f.Add(V3(3.0f * (float)i, 0, 0), 0.5f, 0.0f);
        f.Add(V3(150, 0, 0), 200.0f, 0.0f);
        f.Check("large reach");
    }
    for (float bad : {std::numeric_limits<float>::infinity(), std::nanf("")}) {
        PairWorld f;  // values that are not finite
        for (int i = 0; i < 60; i++) f.Add(V3(0.7f * (float)i, 0, 0), 0.5f, 0.0f);
        f.b[10]->predictedPosition.x = bad;
        f.b[20]->radius = bad;
        f.Check("not finite");
    }
    {
        PairWorld f;  // below the sweep's size
        for (int i = 0; i < 20; i++) f.Add(V3(0.9f * (float)i, 0, 0), 0.5f, 0.0f);
        f.Check("few");
    }
}

// The candidate lists of b: b and its pairs' partners, in index order and
// in height order.
TEST(StepTables, CandidateListsFollowThePairTable) {
    std::mt19937 r(11);
    PairWorld f;
    for (int i = 0; i < 120; i++) {
        const CVector p = V3((float)(r() % 20), (float)(r() % 4), (float)(r() % 20));
        f.Add(p, 0.8f, 0.0f);
    }
    CPhysic &w = *f.w;
    const int n = w.bodyCount;
    w.FindCandidatePairs(n);
    for (int i = 0; i < n; i++) w.heightOrder[i] = {w.bodies[i]->position.y, i};
    SortHeightOrder(w.heightOrder, n);
    w.BuildCandidates(n);
    ASSERT_EQ((int)w.candStart.size(), n + 1);
    for (int b = 0; b < n; b++) {
        std::vector<int> byIndex, byHeight;
        for (int j = 0; j < n; j++)
            if (w.pairBits[j * PHYSIC_MAX_BODIES + b]) byIndex.push_back(j);
        for (int k = 0; k < n; k++)
            if (w.pairBits[w.heightOrder[k].body * PHYSIC_MAX_BODIES + b]) byHeight.push_back(w.heightOrder[k].body);
        const std::vector<int> gotIndex(w.candByIndex.begin() + w.candStart[b], w.candByIndex.begin() + w.candStart[b + 1]);
        const std::vector<int> gotHeight(w.candByHeight.begin() + w.candStart[b],
                                         w.candByHeight.begin() + w.candStart[b + 1]);
        ASSERT_EQ(gotIndex, byIndex) << b;
        ASSERT_EQ(gotHeight, byHeight) << b;
    }
}
