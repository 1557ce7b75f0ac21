// Visibility walks, neighbourhood and lights of objects on small scenes
// whose results are worked out by hand.
#include "services_fixtures.h"

#include "mesh/generator.h"
#include "scene/scene_file.h"
#include "spatial/triangles.h"
#include "tests/mesh/mesh_fixtures.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> Marks(ServicesScene &s) {
    std::vector<int> v;
    for (int i = 0; i < s.w->nbObjects; i++) v.push_back(s.O(i)->Visible);
    return v;
}

// A chain 0 - 1 - 2 - 3 - 4 of unit rooms along x (plain objects).
void Chain(ServicesScene &s, int n) {
    for (int i = 0; i < n; i++) s.World(10.0f * i, 10.0f * i + 2, 0, 2, 0, 2);
    for (int i = 0; i + 1 < n; i++) s.Link(i, i + 1);
}

}  // namespace

TEST(SceneServices, EmptySceneWalksTouchNothing) {
    ServicesScene s;
    s.w->Recurs_CheckVisibility(-1, 0, 0, 4);
    s.w->Recurs_CheckVisibilityPVS(-1, 0, 0, 4);
    s.w->Recurs_pPVS(-1, 0, 0, 2);
    EXPECT_EQ(s.w->WO_w(MakeVector(0, 0, 0)), -1);
    int out[6] = {7, 7, 7, 7, 7, 7};
    s.w->TabLight(0, out);
    for (int v : out) EXPECT_EQ(v, 7);
}

TEST(SceneServices, VisibilityWalkFollowsLinksToItsDepth) {
    ServicesScene s;
    Chain(s, 5);
    // Two exterior objects far from the chain overlapping each other: only
    // reached when one of them is marked.
    const int e1 = s.World(100, 110, 0, 5, 0, 10, 2);
    const int e2 = s.World(103, 120, 0, 5, 0, 10, 2);  // holds e1's position
    s.w->Recurs_CheckVisibility(-1, 1, 0, 2);
    EXPECT_EQ(Marks(s), (std::vector<int>{1, 1, 1, 1, 0, 0, 0}));
    s.w->Recurs_CheckVisibility(-1, 0, 0, 0);
    EXPECT_EQ(Marks(s), (std::vector<int>{1, 0, 0, 0, 0, 0, 0}));
    // A start object of status 2 marks the exterior objects overlapping it
    // even at depth 0.
    s.w->Recurs_CheckVisibility(-1, e1, 0, 0);
    EXPECT_EQ(s.O(e2)->Visible, 1);
    EXPECT_EQ(s.O(0)->Visible, 0);
    // A linked neighbour that is exterior pulls in its overlapping exterior.
    s.Link(4, e1);
    s.w->Recurs_CheckVisibility(-1, 3, 0, 2);
    EXPECT_EQ(Marks(s), (std::vector<int>{0, 1, 1, 1, 1, 1, 1}));
}

TEST(SceneServices, DepthWalkRecordsDepthsAndSkipsContainedObjects) {
    ServicesScene s;
    Chain(s, 4);
    // Object 4 stands inside object 1's box and is linked to it and to 2.
    const int inner = s.World(10.5f, 11.5f, 0.5f, 1.5f, 0.5f, 1.5f);
    s.Link(1, inner);
    const int past = s.World(50, 52, 0, 2, 0, 2);
    s.Link(inner, past);
    for (int i = 0; i < s.w->nbObjects; i++) s.O(i)->Visible = 0, s.O(i)->Layer = -9;
    s.O(0)->Visible = 1;
    s.O(0)->Layer = 0;
    s.w->Recurs_CheckVisibilityPVS(-1, 0, 0, 3);
    // 1 at depth 0; 2 and inner at depth 1 (found from 1 at call depth 1);
    // inner is inside 1's box, so its neighbour `past` is also at depth 1;
    // 3 is found from 2 at depth 2.
    EXPECT_EQ(s.O(1)->Layer, 0);
    EXPECT_EQ(s.O(2)->Layer, 1);
    EXPECT_EQ(s.O(inner)->Layer, 1);
    EXPECT_EQ(s.O(past)->Layer, 1);
    EXPECT_EQ(s.O(3)->Layer, 2);
    // With maxDepth 0 nothing is marked.
    for (int i = 0; i < s.w->nbObjects; i++) s.O(i)->Visible = 0;
    s.w->Recurs_CheckVisibilityPVS(-1, 0, 0, 0);
    EXPECT_EQ(Marks(s), (std::vector<int>(6, 0)));
}

TEST(SceneServices, StepWalkCountsStepsOfLargeObjects) {
    ServicesScene s;
    // 0 large (footprint 20 x 20), 1 and 2 large, 3 small, 4 small.
    const int a = s.World(0, 20, 0, 3, 0, 20);
    const int b = s.World(30, 50, 0, 3, 0, 20);
    const int c = s.World(60, 80, 0, 3, 0, 20);
    const int d = s.World(90, 91, 0, 3, 0, 1);
    const int e = s.World(95, 96, 0, 3, 0, 1);
    const int f = s.World(99, 100, 0, 3, 0, 1);
    s.Link(a, b);
    s.Link(b, c);
    s.Link(c, d);
    s.Link(d, e);
    s.Link(e, f);
    for (int i = 0; i < s.w->nbObjects; i++) s.O(i)->PVSStep = 0;
    s.w->Recurs_pPVS(-1, a, 0, 2);
    EXPECT_EQ(s.O(a)->PVSStep, 1);
    EXPECT_EQ(s.O(b)->PVSStep, 2);
    EXPECT_EQ(s.O(c)->PVSStep, 3);
    EXPECT_EQ(s.O(d)->PVSStep, 0);  // step 3 is past the limit
    // Small neighbours of a small start cost no step.
    for (int i = 0; i < s.w->nbObjects; i++) s.O(i)->PVSStep = 0;
    s.w->Recurs_pPVS(-1, d, 0, 0);
    EXPECT_EQ(s.O(d)->PVSStep, 1);
    EXPECT_EQ(s.O(e)->PVSStep, 1);
    EXPECT_EQ(s.O(f)->PVSStep, 1);
    EXPECT_EQ(s.O(c)->PVSStep, 0);
    // An unlinked object standing on another's footprint is walked at the
    // same step.
    const int g = s.World(5, 6, 10, 12, 5, 6);
    for (int i = 0; i < s.w->nbObjects; i++) s.O(i)->PVSStep = 0;
    s.w->Recurs_pPVS(-1, a, 0, 0);
    EXPECT_EQ(s.O(g)->PVSStep, 1);
}

TEST(SceneServices, InclusionTests) {
    ServicesScene s;
    const int big = s.World(0, 10, 0, 10, 0, 10);
    const int in = s.World(4, 6, 4, 6, 4, 6);
    const int edge = s.World(10, 12, 4, 6, 4, 6);
    s.O(edge)->Coo.Init(11, 5, 5);  // 1 past the max x
    EXPECT_TRUE(s.w->ObjectInclusion(s.O(in), s.O(big), 0));
    EXPECT_FALSE(s.w->ObjectInclusion(s.O(big), s.O(big), 5));
    EXPECT_FALSE(s.w->Inclusion(s.O(big), s.O(big)));
    // Exactly on the widened face is outside.
    EXPECT_FALSE(s.w->ObjectInclusion(s.O(edge), s.O(big), 1.0f));
    EXPECT_TRUE(s.w->ObjectInclusion(s.O(edge), s.O(big), 1.01f));
    // Inclusion ignores y and widens x and z by 0.3.
    s.O(edge)->Coo.Init(10.2f, 500, 5);
    EXPECT_TRUE(s.w->Inclusion(s.O(edge), s.O(big)));
    s.O(edge)->Coo.Init(10.3f, 5, 5);
    EXPECT_FALSE(s.w->Inclusion(s.O(edge), s.O(big)));
}

TEST(SceneServices, PointLocationFallbacks) {
    ServicesScene s;
    const int room = s.World(0, 10, 0, 10, 0, 10, 1);
    const int outside = s.World(20, 40, 0, 10, 0, 20, 2);
    const int far = s.World(100, 110, 0, 10, 0, 10, 0);
    struct Case {
        CVector p;
        int expected;
    } cases[] = {
        {MakeVector(5, 5, 5), room},          // first pass
        {MakeVector(30, 5, 10), outside},     // second pass, inside
        {MakeVector(30, -3.9f, 10), outside}, // second pass, less than 4 below
        {MakeVector(5, 50, 5), room},         // third pass: no upper y bound
        {MakeVector(30, -4.1f, 10), outside}, // nearest centre
        {MakeVector(104, -50, 5), far},       // nearest centre
        {MakeVector(0, 5, 5), room},          // on a face of the room: nearest
    };
    for (const Case &c : cases) EXPECT_EQ(s.w->WO_w(c.p), c.expected) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST(SceneServices, TagWorldObjectsTagsTheFirstPathUpToSevenLinks) {
    ServicesScene s;
    Chain(s, 10);
    for (int i = 0; i < 10; i++) s.O(i)->nRef = 0;
    EXPECT_EQ(s.w->TagWorldObjects(-1, 3, 3, 4, 0), 1);
    for (int i = 0; i < 10; i++) EXPECT_EQ(s.O(i)->nRef, 0);
    EXPECT_EQ(s.w->TagWorldObjects(-1, 0, 7, 4, 0), 1);  // seven links
    for (int i = 0; i < 10; i++) EXPECT_EQ(s.O(i)->nRef, i < 7 ? 4 : 0) << i;
    // A bit already present is not added again; another bit adds up.
    s.O(2)->nRef = 6;
    EXPECT_EQ(s.w->TagWorldObjects(-1, 0, 3, 2, 0), 1);
    EXPECT_EQ(s.O(0)->nRef, 6);
    EXPECT_EQ(s.O(2)->nRef, 6);
    for (int i = 0; i < 10; i++) s.O(i)->nRef = 0;
    EXPECT_EQ(s.w->TagWorldObjects(-1, 0, 8, 1, 0), 0);  // eight links
    for (int i = 0; i < 10; i++) EXPECT_EQ(s.O(i)->nRef, 0);
}

TEST(SceneServices, QuickSortLargestFirst) {
    ServicesScene s;
    sort_value v[3] = {{1, 10}, {3, 11}, {2, 12}};
    s.w->QuickSort(v, 0, 2);
    EXPECT_EQ(v[0].value, 3);
    EXPECT_EQ(v[0].index, 11);
    EXPECT_EQ(v[1].value, 2);
    EXPECT_EQ(v[1].index, 12);
    EXPECT_EQ(v[2].value, 1);
    EXPECT_EQ(v[2].index, 10);
    sort_value one[2] = {{1, 1}, {9, 2}};
    s.w->QuickSort(one, 0, 0);
    EXPECT_EQ(one[0].index, 1);
    s.w->QuickSort(one, 0, -1);
    EXPECT_EQ(one[1].index, 2);
}

// The exchanges one comparison at a time, as the sort is defined.
static void ExchangeSortOneByOne(sort_value *e, int last) {
    for (int i = 0; i < last; i++)
        for (int j = i + 1; j <= last; j++)
            if (e[j].value > e[i].value) {
                const sort_value t = e[i];
                e[i] = e[j];
                e[j] = t;
            }
}

// Ties end where the one-by-one exchanges leave them, NaNs stay in their
// places and -0 equals +0: every entry of random lists, short and long,
// with few distinct values or none equal, against the one-by-one form.
TEST(SceneServices, QuickSortKeepsTheExchangeOrderOfTies) {
    ServicesScene s;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        int count;
        std::vector<float> pool;  // empty: values all different
    };
    const Case cases[] = {
        {1, {1}},          {2, {1, 2}},       {3, {1, 1, 2}},         {5, {0, 1}},
        {7, {0, 1, 2}},    {9, {0, 1, 2, 3}}, {16, {5, 5, 6}},        {17, {-0.0f, 0.0f, 1}},
        {33, {nan, 1, 2}}, {40, {nan}},       {100, {0, 1, 2}},       {257, {-inf, inf, 0, nan, 4}},
        {300, {3, 1, 2, 2, 2, 2}},            {1000, {0, 1, 2, 3, 4, 5, 6, 7}}, {1000, {}},
    };
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (const Case &c : cases)
        for (int round = 0; round < 4; round++) {
            std::vector<sort_value> a((size_t)c.count), b;
            for (int k = 0; k < c.count; k++) {
                a[(size_t)k].value =
                    c.pool.empty() ? (float)(next() % 1000000) * 0.01f : c.pool[next() % c.pool.size()];
                a[(size_t)k].index = (int16_t)k;
            }
            b = a;
            s.w->QuickSort(a.data(), 0, c.count - 1);
            ExchangeSortOneByOne(b.data(), c.count - 1);
            for (int k = 0; k < c.count; k++) {
                ASSERT_EQ(a[(size_t)k].index, b[(size_t)k].index) << c.count << " entries, place " << k;
                ASSERT_EQ(memcmp(&a[(size_t)k].value, &b[(size_t)k].value, 4), 0) << k;
            }
        }
}

TEST(SceneServices, ReachTestEndpointsAtRangeInnerSamplesBelow) {
    ServicesScene s;
    // Box corner (0, 0, 0) at distance 5 from the light: reached at r = 5.
    const float box[6] = {0, 1, 0, 1, 0, 1};
    EXPECT_TRUE(s.w->BoxReachedByLight(box, MakeVector(-5, 0.5f, 0), 5.0f + 1e-6f));
    EXPECT_TRUE(s.w->BoxReachedByLight(box, MakeVector(-3, 0, -4), 5.0f));
    EXPECT_FALSE(s.w->BoxReachedByLight(box, MakeVector(-3, 0, -4), 4.99f));
    // A long thin edge whose middle sample is at exactly r: not reached.
    const float bar[6] = {-8, 8, 0, 0, 0, 0};
    EXPECT_FALSE(s.w->BoxReachedByLight(bar, MakeVector(0, 0, 4), 4.0f));
    EXPECT_TRUE(s.w->BoxReachedByLight(bar, MakeVector(0, 0, 4), 4.001f));
    // Far above: never reached whatever the range.
    EXPECT_FALSE(s.w->BoxReachedByLight(box, MakeVector(0.5f, 9.0f, 0.5f), 1000.0f));
    EXPECT_TRUE(s.w->BoxReachedByLight(box, MakeVector(0.5f, 8.5f, 0.5f), 1000.0f));
}

TEST(SceneServices, LightMarkingOfWorldAndAddedObjects) {
    ServicesScene s;
    Chain(s, 6);
    s.w->Recurs_MergeObjectsLight(0, MakeVector(0, 0, 0), 0, 4);
    for (int i = 0; i < 6; i++) EXPECT_EQ(s.O(i)->nRef, i <= 4 ? 1 : 0) << i;
    const int near = s.Added(MakeVector(3, 0, 0), 0.5f);
    const int high = s.Added(MakeVector(0, 20, 0), 0.5f);
    const int far = s.Added(MakeVector(40, 0, 0), 0.5f);
    s.w->Recurs_MergeObjectsLightAdded(0, MakeVector(0, 0, 0), 12.0f, 0);
    EXPECT_EQ(s.A(near)->nRef, 1);
    EXPECT_EQ(s.A(high)->nRef, 0);
    EXPECT_EQ(s.A(far)->nRef, 0);
}

TEST(SceneServices, TabLightOrdersByDepthThenDistanceThenSearchOrder) {
    ServicesScene s;
    Chain(s, 4);  // rooms centred at x = 1, 11, 21, 31, y = 1
    struct Case {
        CVector p;
        int holder;
    } lights[] = {
        {MakeVector(1, 1, 3.9f), 0},    // depth 0, distance 3.9 -> 3
        {MakeVector(11, 1, 1), 1},      // depth 0 (neighbour of 0), distance 10
        {MakeVector(1, 1, 3.2f), 0},    // depth 0, distance 3.2 -> 3: after light 0
        {MakeVector(21, 1, 1), 2},      // found at depth 1, distance 20
        {MakeVector(1, 40, 1), 0},      // too high: 0.7 R = 8.4
        {MakeVector(32, 1, 1), 3},      // distance 31: not below 2.5 R
    };
    for (const Case &c : lights) s.Holder(s.Light(c.p.x, c.p.y, c.p.z), c.holder);
    int out[6];
    s.w->TabLight(0, out);
    EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{0, 2, 1, 3, -1, -1}));
    EXPECT_EQ(s.w->LightCandidates.Length, 0);
    // No light in reach: six -1.
    ServicesScene t;
    Chain(t, 2);
    t.w->TabLight(0, out);
    EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>(6, -1)));
    // A light without a tree is never listed.
    t.Light(1, 1, 1);
    t.w->TabLight(0, out);
    EXPECT_EQ(out[0], -1);
}

TEST(SceneServices, LightSearchStopsOnDenseGraphs) {
    ServicesScene s;
    // 64 objects all linked to each other: 63^5 paths within depth 4.
    for (int i = 0; i < 64; i++) s.World(2.0f * i, 2.0f * i + 1, 0, 1, 0, 1);
    for (int i = 0; i < 64; i++)
        for (int j = i + 1; j < 64; j++) s.Link(i, j);
    s.Holder(s.Light(0.5f, 0.5f, 3), 5);
    int out[6];
    s.w->TabLight(0, out);
    EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{0, -1, -1, -1, -1, -1}));
    // A light in range whose holder no path reaches keeps the search going
    // through every path until the budget of calls is spent.
    const int lone = s.World(0, 1, 0, 1, 5, 6);
    s.Holder(s.Light(0.5f, 0.5f, 5.5f), lone);
    s.w->TabLight(0, out);
    EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{0, -1, -1, -1, -1, -1}));
    EXPECT_EQ(s.w->LightSearchCalls, s.w->LightSearchBudget);
}

TEST(SceneServices, LightSortOrdersSlotsForAPoint) {
    ServicesScene s;
    const int wo = s.World(0, 10, 0, 10, 0, 10);
    for (int k = 0; k < 8; k++) s.Light(100, 0, 0);
    const CVector p = MakeVector(0, 0, 0);
    s.api->lights[2].position.Init(3, 0, 0);
    s.api->lights[5].position.Init(0, 1, 0);
    s.api->lights[7].position.Init(0, 0, 2);
    s.api->lights[4].position.Init(0, 0, 9);
    struct Case {
        int slots[3];
        int wo;
        int expected[3];
    } cases[] = {
        {{2, 5, 7}, wo, {5, 7, 2}},
        {{7, 5, 2}, wo, {5, 7, 2}},
        {{-666, 4, -1}, wo, {-666, 4, -1}},
        {{-666, -1, 4}, wo, {-666, 4, -1}},
        {{-666, 7, 5}, wo, {-666, 5, 7}},
        {{-1, 2, -1}, wo, {2, -1, -1}},
        {{2, 5, 7}, -1, {-666, -1, -1}},
    };
    for (const Case &c : cases) {
        for (int i = 0; i < 3; i++) s.O(wo)->Lights[i] = c.slots[i];
        int a = 9, b = 9, d = 9;
        s.w->LightSort(nullptr, p, c.wo, &a, &b, &d, s.w.get());
        EXPECT_EQ(a, c.expected[0]) << c.slots[0] << c.slots[1] << c.slots[2];
        EXPECT_EQ(b, c.expected[1]) << c.slots[0] << c.slots[1] << c.slots[2];
        EXPECT_EQ(d, c.expected[2]) << c.slots[0] << c.slots[1] << c.slots[2];
    }
    // Outside every world object: where the sun lights the object (it
    // reaches the scene and the object is exterior), or the own lights were
    // stored with the sun first, the second own light follows the sun;
    // else the object's own three are its lights, nearest first.
    const int add = s.Added(MakeVector(0, 0, 0), 1);
    const struct {
        int sunReaches, attribute;
        int own[3];
        int expected[3];
    } outside[] = {
        {0, 1, {-666, 6, 2}, {-666, 6, -1}},
        {1, 2, {3, 6, 2}, {-666, 6, -1}},
        {0, 2, {3, 6, 2}, {3, 6, 2}},
        {1, 1, {3, 6, 2}, {3, 6, 2}},
        {0, 2, {3, -1, -1}, {3, -1, -1}},
        {0, 2, {-1, -1, -1}, {-1, -1, -1}},
    };
    for (const auto &c : outside) {
        s.w->HasExterior = c.sunReaches;
        s.A(add)->Attribut = c.attribute;
        for (int i = 0; i < 3; i++) s.A(add)->AddedLights[i] = c.own[i];
        int a = 9, b = 9, d = 9;
        s.w->LightSort(s.A(add), p, -1, &a, &b, &d, s.w.get());
        EXPECT_EQ(a, c.expected[0]) << c.sunReaches << c.attribute << " " << c.own[0];
        EXPECT_EQ(b, c.expected[1]) << c.sunReaches << c.attribute << " " << c.own[0];
        EXPECT_EQ(d, c.expected[2]) << c.sunReaches << c.attribute << " " << c.own[0];
    }
}

TEST(SceneServices, PrimaryLightAndLitTest) {
    ServicesScene s;
    Chain(s, 5);
    const int inner = s.World(30.5f, 31.5f, 0.5f, 1.5f, 0.5f, 1.5f);  // inside room 3, unlinked
    s.Holder(s.Light(1, 1, 1), 1);
    EXPECT_TRUE(s.w->PrimaryLight(0, -1));
    EXPECT_TRUE(s.w->PrimaryLight(1, 0));
    EXPECT_TRUE(s.w->PrimaryLight(3, 0));   // two links from the holder
    EXPECT_FALSE(s.w->PrimaryLight(4, 0));  // three links
    EXPECT_TRUE(s.w->PrimaryLight(inner, 0));
    EXPECT_FALSE(s.w->PrimaryLight(1, 1));  // no such light tree
    const int add = s.Added(MakeVector(1, 1, 1), 0.5f);
    EXPECT_EQ(s.w->TrivialTestAddedLightWO(add, -1), 0);
    EXPECT_EQ(s.w->TrivialTestAddedLightWO(add, 0), 1);  // a tree without volumes
}

namespace {

// The hand-worked bounds scene: an exterior object W0 (box [-10, 10] x
// [0, 10] x [-10, 10]) sharing its corners at x = 10 with a room W1 (box
// [10, 14] x [0, 10] x [-10, 10]); seven lights inside W0 along x = -6 .. 6
// (holder W0, the exterior object next to an empty one), light 7 inside W1
// (holder W1); added object A0 (a unit cube at (0, 2, 5)) and its instance
// A1 at (3, 2, 5).
int Cube(ServicesScene &s, CVector at, float sx, float sy, float sz, int env, bool added) {
    CObject3D *o = new CObject3D;
    o->Cube(sx, sy, sz);
    o->Coo = at;
    o->Env = env;
    CObject3D **table = added ? s.w->addedObjects : s.w->objects;
    int32_t &count = added ? s.w->nbAddedObjects : s.w->nbObjects;
    table[count] = o;
    return count++;
}

void BoundsScene(ServicesScene &s, bool instance) {
    Cube(s, MakeVector(0, 5, 0), 20, 10, 20, 2, false);
    Cube(s, MakeVector(12, 5, 0), 4, 10, 20, 0, false);
    for (int x = -6; x <= 6; x += 2) s.Light((float)x, 5, 0);
    s.Light(12, 5, 0);
    s.w->nLights = s.api->nLights;
    Cube(s, MakeVector(0, 2, 5), 1, 1, 1, 0, true);
    if (instance) {
        Cube(s, MakeVector(3, 2, 5), 1, 1, 1, 0, true);
        s.A(1)->Shared = 0;
    }
}

std::vector<int> Slots(const int32_t *s) { return std::vector<int>(s, s + 6); }

void ExpectHandWorkedBounds(WOX *w) {
    const float b0[6] = {-10, 10, 0, 10, -10, 10}, b1[6] = {10, 14, 0, 10, -10, 10};
    for (int k = 0; k < 6; k++) {
        EXPECT_EQ(w->objects[0]->Box[k], b0[k]) << k;
        EXPECT_EQ(w->objects[1]->Box[k], b1[k]) << k;
    }
    // W0: lights 0 to 6 at link distance 0, light 7 at 1; exterior: the sun
    // and the five first.
    EXPECT_EQ(Slots(w->objects[0]->Lights), (std::vector<int>{-666, 0, 1, 2, 3, 4}));
    // W1: light 7 at 0 moves to the front, light 0 to its place.
    EXPECT_EQ(Slots(w->objects[1]->Lights), (std::vector<int>{7, 1, 2, 3, 4, 5}));
    // A0: whole distances 8 7 6 5 6 7 8 13 sorted by exchanges.
    EXPECT_EQ(Slots(w->addedObjects[0]->AddedLights), (std::vector<int>{-666, 3, 2, 4, 1, 5}));
    EXPECT_EQ(w->addedObjects[0]->ContainingWorld, 0);
    EXPECT_EQ(std::vector<int>(w->addedObjects[0]->Lights, w->addedObjects[0]->Lights + 3),
              (std::vector<int>{-666, 0, 1}));
    const float a0[6] = {-0.5f, 0.5f, 1.5f, 2.5f, 4.5f, 5.5f};
    for (int k = 0; k < 6; k++) EXPECT_EQ(w->addedObjects[0]->Box[k], a0[k]) << k;
}

}  // namespace

TEST(SceneServices, BoundsPassOnAHandWorkedScene) {
    ServicesScene s;
    BoundsScene(s, true);
    s.Link(0, 1);
    s.w->textures[3].used = 1;
    s.w->textures[3].kind = 2;
    for (int f = 0; f < s.O(1)->nFaces; f++) s.O(1)->Faces[f].nT = 3;
    s.w->Boxes(-1);
    ExpectHandWorkedBounds(s.w.get());
    EXPECT_EQ(s.O(0)->EmittingFaces, 0);
    EXPECT_EQ(s.O(1)->EmittingFaces, 1);
    EXPECT_EQ(s.O(0)->nRef, 0);
    EXPECT_FLOAT_EQ(s.O(0)->Radius, 15.0f);
    // A1, the instance: A0's box moved by 3 on x, its radius and sphere, and
    // light distances 10 9 7 6 5 5 6 10.
    const float a1[6] = {2.5f, 3.5f, 1.5f, 2.5f, 4.5f, 5.5f};
    for (int k = 0; k < 6; k++) EXPECT_EQ(s.A(1)->Box[k], a1[k]) << k;
    EXPECT_EQ(s.A(1)->Radius, s.A(0)->Radius);
    EXPECT_EQ(Slots(s.A(1)->AddedLights), (std::vector<int>{-666, 4, 5, 3, 6, 2}));
    // Silhouettes for the objects that are not instances; the accumulator
    // is released afterwards.
    ASSERT_NE(s.A(0)->Silhouette, nullptr);
    EXPECT_EQ(s.A(1)->Silhouette, nullptr);
    EXPECT_EQ(s.w->Generator, nullptr);
    // A second pass replaces the silhouette and gives the same slots.
    s.w->Boxes();
    ExpectHandWorkedBounds(s.w.get());
}

TEST(SceneServices, BoundsPassShortlistKeepsFifteenLightsAndLinkDistances) {
    ServicesScene s;
    // A chain of eight rooms; twenty lights in room 0, then one in room 7.
    for (int i = 0; i < 8; i++) Cube(s, MakeVector(10.0f * i, 1, 0), 2, 2, 2, 0, false);
    for (int i = 0; i + 1 < 8; i++) s.Link(i, i + 1);
    for (int k = 0; k < 20; k++) s.Light(0, 0.5f, 0);
    s.Light(70, 1, 0);
    s.w->Boxes(-1);
    // Room 0 holds 15 of lights 0-19 (the first 15) at distance 0; light 20
    // is six links away: too far for the visibility walk of depth 4.
    EXPECT_EQ(Slots(s.O(0)->Lights), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Room 4 is four links from room 0: lights 0-14 at distance 4; light 20
    // reaches it at three links and sorts first.
    EXPECT_EQ(Slots(s.O(4)->Lights), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(s.w->nLightShortlist[4], 15);
    EXPECT_EQ(Slots(s.O(7)->Lights), (std::vector<int>{20, -1, -1, -1, -1, -1}));
}

TEST(SceneServices, BoundsPassEmptyObjectsAndSunRuleOfAddedObjects) {
    ServicesScene s;
    const int empty = s.World(0, 0, 0, 0, 0, 0);
    s.w->Boxes(-1);
    EXPECT_EQ(s.O(empty)->Box[0], 10000.0f);
    EXPECT_EQ(s.O(empty)->Box[1], -10000.0f);
    // Without world objects, an added object of secondary status 2 puts the
    // sun first; BoxesAdded keeps the earlier objects' slots.
    ServicesScene t;
    Cube(t, MakeVector(0, 0, 0), 1, 1, 1, 0, true);
    t.A(0)->Attribut = 2;
    t.Light(3, 0, 0);
    t.w->Boxes(-1);
    EXPECT_EQ(Slots(t.A(0)->AddedLights), (std::vector<int>{-666, 0, -1, -1, -1, -1}));
    t.A(0)->AddedLights[1] = 42;
    Cube(t, MakeVector(1, 0, 0), 1, 1, 1, 0, true);
    t.w->BoxesAdded(1);
    EXPECT_EQ(t.A(0)->AddedLights[1], 42);
    EXPECT_EQ(Slots(t.A(1)->AddedLights), (std::vector<int>{-666, 0, -1, -1, -1, -1}));
    EXPECT_EQ(t.A(1)->Silhouette, nullptr);
}

// The small services of the bounds pass: a box of rest positions, the
// first animated texture, a grey height map from a texture slot, and the
// light slots an added object takes from the last pass's shortlist.
TEST(SceneServices, BoundsPassSmallServices) {
    ServicesScene s;
    // Box of rest positions: the placement plays no part.
    {
        CObject3D o;
        meshfix::Triangle(o, MakeVector(1, -2, 3), MakeVector(-4, 5, 0), MakeVector(2, 2, -6));
        o.Coo.Init(100, 100, 100);
        o.Calculate();
        s.w->CalcBox(&o);
        const float box[6] = {-4, 2, -2, 5, -6, 3};
        for (int k = 0; k < 6; k++) EXPECT_EQ(o.Box[k], box[k]) << k;
        o.Free();
        CObject3D none;
        s.w->CalcBox(&none);
        const float start[6] = {10000, -10000, 10000, -10000, 10000, -10000};
        for (int k = 0; k < 6; k++) EXPECT_EQ(none.Box[k], start[k]) << k;
    }
    // First face on a used animated texture whose ref byte is 0.
    {
        s.w->textures[4].used = 1;
        s.w->textures[4].kind = 1;
        s.w->textures[5].used = 1;
        s.w->textures[5].kind = 2;
        s.w->textures[6].used = 0;
        s.w->textures[6].kind = 1;
        s.w->textures[7].used = 1;
        s.w->textures[7].kind = 1;
        struct Face {
            int nT, ref;
        };
        struct Case {
            std::vector<Face> faces;
            int found;
        } cases[] = {
            {{{0, 0}, {4, 0}, {7, 0}}, 4},
            {{{4, 1}, {7, 0}, {4, 0}}, 7},   // ref byte set: passed over
            {{{5, 0}, {6, 0}, {7, 0}}, 7},   // emitting, unused
            {{{5, 0}, {6, 0}, {4, 3}}, -1},
            {{}, -1},
        };
        for (const Case &c : cases) {
            CObject3D o;
            meshfix::Begin(o, 3, (int)c.faces.size());
            for (size_t f = 0; f < c.faces.size(); f++) {
                o.Faces[f].Init(0, 1, 2);
                o.Faces[f].nT = (int16_t)c.faces[f].nT;
                o.Faces[f].Ref = (uint8_t)c.faces[f].ref;
            }
            EXPECT_EQ(s.w->DetectFacesTextureAnimated(&o), c.found) << c.faces.size();
            o.Free();
        }
    }
    // Grey height map: (0.3 R + 0.6 G) + 0.1 B, truncated.
    {
        const uint8_t px[6][4] = {{0, 0, 0, 9}, {10, 20, 30, 9}, {100, 50, 25, 9},
                                  {255, 255, 255, 0}, {1, 1, 1, 1}, {0, 0, 255, 7}};
        TextureSlot &t = s.w->textures[9];
        t.used = 1;
        t.width = 3;
        t.height = 2;
        t.pixels = (uint8_t *)malloc(sizeof px);
        memcpy(t.pixels, px, sizeof px);
        char *g = s.w->CalculateBumpMap(9);
        ASSERT_NE(g, nullptr);
        const int expect[6] = {0, 18, 62, 255, 1, 25};
        for (int i = 0; i < 6; i++) EXPECT_EQ((uint8_t)g[i], expect[i]) << i;
        free(g);
        free(t.pixels);
        t.pixels = nullptr;
        t.used = 0;
    }
    // Light slots from the shortlist as the last pass left it, no sun rule
    // (the object's secondary status would ask for it), nearest first, a
    // distance of -1 counting as 100; the containing world object's first
    // three slots.
    {
        const int room = s.World(-5, 5, 0, 10, -5, 5);
        for (int k = 0; k < 3; k++) s.O(room)->Lights[k] = 7 + k;
        const int a = s.Added(MakeVector(1, 2, 1), 0.5f);
        s.A(a)->Attribut = 2;
        const int lights[4] = {4, 2, 9, 5}, dist[4] = {30, -1, 10, 30};
        for (int i = 0; i < 4; i++) {
            s.w->LightShortlist[a][i] = (int16_t)lights[i];
            s.w->LightShortlistDistance[a][i] = (int16_t)dist[i];
        }
        s.w->nLightShortlist[a] = 4;
        s.w->AddAddedToScene(a);
        EXPECT_EQ(Slots(s.A(a)->AddedLights), (std::vector<int>{9, 4, 5, 2, -1, -1}));
        EXPECT_EQ(s.A(a)->ContainingWorld, room);
        EXPECT_EQ(std::vector<int>(s.A(a)->Lights, s.A(a)->Lights + 3), (std::vector<int>{7, 8, 9}));
    }
}

// A point in a plain object and near an exterior one: the segment from the
// point to the nearer object's position decides by the first hit of each
// object, the nearer hit winning (the plain object on a tie).
TEST(SceneServices, ContainingObjectBetweenAPlainAndAnExteriorObject) {
    struct Case {
        const char *what;
        float exteriorMin;  // x of the exterior box's near side
        int expect;         // 0 the plain object, 1 the exterior one
    } cases[] = {
        {"exterior side nearer", 9.5f, 1},
        {"plain side nearer", 10.4f, 0},
        {"both sides at one distance", 10.0f, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ServicesScene s;
        // Plain room x in (-30, 10); exterior block from exteriorMin, 20
        // long; both y in (0, 10), z in (-10, 10).
        Cube(s, MakeVector(-10, 5, 0), 40, 10, 20, 1, false);
        Cube(s, MakeVector(c.exteriorMin + 10, 5, 0), 20, 10, 20, 2, false);
        s.w->Boxes(-1);
        ASSERT_EQ(s.O(0)->Box[1], 10.0f);
        ASSERT_NEAR(s.O(1)->Box[0], c.exteriorMin, 1e-5f);
        // The exterior block's position is the nearer: the segment runs
        // from P towards it, through the room's side and the block's.
        const CVector P = MakeVector(8, 5, 0);
        EXPECT_EQ(s.w->WO_w_added(P), c.expect);
    }
}

// When neither first segment gives two hits, targets towards the corners
// and sides of the nearer object's box are tried: the exterior object wins
// at the first target whose segment reaches it before the plain object
// (which must be reached too); otherwise the plain object stays.
TEST(SceneServices, ContainingObjectByTheExtraTargets) {
    struct Case {
        const char *what;
        float exteriorNear;  // z of the exterior block's side facing the room
        float pz;            // the point's z
        int expect;
    } cases[] = {
        {"exterior side before the inner wall", -2, -1, 1},
        {"inner wall before the exterior side", -4, -1.8f, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ServicesScene s;
        // Room x, z in (-10, 10), y in (0, 10), with an inner wall across it
        // at z = -3.
        CObject3D box;
        box.Cube(20, 10, 20);
        CObject3D *room = new CObject3D;
        room->Init(box.nVertices + 4, box.nFaces + 2);
        for (int i = 0; i < box.nVertices; i++) room->Vertices[i] = box.Vertices[i];
        for (int f = 0; f < box.nFaces; f++) room->Faces[f] = box.Faces[f];
        const int v = box.nVertices;
        const float wall[4][2] = {{-10, -5}, {10, -5}, {10, 5}, {-10, 5}};
        for (int k = 0; k < 4; k++) {
            room->Vertices[v + k] = box.Vertices[0];
            room->Vertices[v + k].Stok.Init(wall[k][0], wall[k][1], -3);
        }
        room->Faces[box.nFaces] = box.Faces[0];
        room->Faces[box.nFaces].Init(v, v + 1, v + 2);
        room->Faces[box.nFaces + 1] = box.Faces[0];
        room->Faces[box.nFaces + 1].Init(v, v + 2, v + 3);
        box.Free();
        room->SetFaces();
        room->CalculateNormals(-1);
        room->Coo.Init(0, 5, 0);
        room->Env = 1;
        s.w->objects[s.w->nbObjects++] = room;
        // Exterior block beyond the wall, 18 deep.
        Cube(s, MakeVector(0, 5, c.exteriorNear - 9), 20, 10, 18, 2, false);
        s.w->Boxes(-1);
        ASSERT_NEAR(s.O(1)->Box[5], c.exteriorNear, 1e-5f);
        EXPECT_EQ(s.w->WO_w_added(MakeVector(0, 5, c.pz)), c.expect);
    }
}

TEST(SceneServices, BoundsOfASceneLoadedFromAFile) {
    const std::string path = TempPath("bounds.wox");
    {
        ServicesScene s;
        BoundsScene(s, false);
        ASSERT_EQ(s.w->Save((char *)path.c_str(), false, 0, false, 0), 1) << WOXFileMessage;
    }
    ServicesScene l;
    std::vector<std::string> stages;
    static std::vector<std::string> *seen;
    seen = &stages;
    l.w->LoadProgress = [](const char *text, float) { seen->push_back(text); };
    ASSERT_GE(l.w->Load((char *)path.c_str(), WOX_LOAD_NO_EFFECTS), 0) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.back(), "settings...");
    ASSERT_EQ(l.w->nbObjects, 2);
    ASSERT_EQ(l.w->nbAddedObjects, 1);
    EXPECT_EQ(l.w->nWorldNeighbours[0], 1);  // the link pass joined W0 and W1
    ExpectHandWorkedBounds(l.w.get());
    remove(path.c_str());
}

TEST(SceneServices, SilhouetteOfAFlatAndOfAnEmptyObject) {
    ServicesScene s;
    // A flat square in y = 0: every card has band height 0 and is the quad
    // of the exact extents.
    CObject3D flat;
    flat.Init(4, 2);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int v = 0; v < 4; v++) flat.Vertices[v].Stok.Init(corners[v][0], 0, corners[v][1]);
    flat.Faces[0].Init(0, 1, 2);
    flat.Faces[1].Init(0, 2, 3);
    flat.Coo.Init(5, 6, 7);
    flat.Env = 1;
    CObject3D *sil = s.w->Create3DSilhouette(&flat);
    ASSERT_NE(sil, nullptr);
    EXPECT_EQ(sil->nVertices, 12);
    EXPECT_EQ(sil->nFaces, 6);
    EXPECT_EQ(sil->Coo.x, 5);
    EXPECT_EQ(sil->Env, 1);
    // The first card (no rotation): corners (+-1, 0, 0).
    EXPECT_FLOAT_EQ(sil->Vertices[0].Stok.x, -1);
    EXPECT_FLOAT_EQ(sil->Vertices[3].Stok.x, 1);
    for (int v = 0; v < 12; v++) EXPECT_FLOAT_EQ(sil->Vertices[v].Stok.y, 0) << v;
    sil->Free();
    delete sil;
    flat.Free();
    // No vertices: quads with corners (10000, 10000) and (-10000, -10000).
    CObject3D none;
    CMatrix id;
    id.Id();
    CObject3D *card = s.w->Create3DSilhouettePartial(&none, id);
    ASSERT_EQ(card->nVertices, 4);
    EXPECT_EQ(card->Vertices[0].Stok.x, 10000);
    EXPECT_EQ(card->Vertices[3].Stok.y, -10000);
    card->Free();
    delete card;
    delete s.w->Generator;
    s.w->Generator = nullptr;
}

// One edge into the outline tables: the work vectors hold the projected x
// and the band; each band the edge crosses (0 to 7) widens its smallest
// and largest x by the edge's x there; an edge within one band records
// nothing.
TEST(SceneServices, SilhouetteEdgeIntoTheOutlineTables) {
    ServicesScene s;
    struct Band {
        int band, smallest, largest;
    };
    struct Case {
        const char *what;
        float ax, aband, bx, bband;
        std::vector<Band> changed;
    } cases[] = {
        {"up four bands", 2, 0, 10, 4, {{0, 2, 2}, {1, 4, 4}, {2, 3, 6}, {3, 8, 8}, {4, 10, 10}}},
        {"down two bands", 10, 3, 0, 1, {{1, 0, 0}, {2, 3, 5}, {3, 10, 10}}},
        {"into band 8", 0, 6, 8, 8, {{6, 0, 0}, {7, 4, 4}}},
        {"within one band", 1, 5, 9, 5, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CObject3D o;
        meshfix::Begin(o, 2, 0);
        o.Vertices[0].Placed.Init(c.ax, c.aband, 0);
        o.Vertices[1].Placed.Init(c.bx, c.bband, 0);
        int smallest[8], largest[8];
        for (int k = 0; k < 8; k++) {
            smallest[k] = 10000;
            largest[k] = -10000;
        }
        // Band 2 holds x from 3 to 4 already.
        smallest[2] = 3;
        largest[2] = 4;
        s.w->SilhouetteLine(&o, 0, 1, smallest, largest);
        for (int k = 0; k < 8; k++) {
            int lo = k == 2 ? 3 : 10000, hi = k == 2 ? 4 : -10000;
            for (const Band &b : c.changed)
                if (b.band == k) lo = b.smallest, hi = b.largest;
            EXPECT_EQ(smallest[k], lo) << k;
            EXPECT_EQ(largest[k], hi) << k;
        }
        o.Free();
    }
}

TEST(SceneServices, SilhouetteBandsOfATallObject) {
    ServicesScene s;
    // A box 4 wide and 8 high: bands of height 1, rows of x from -2 to 2;
    // the top vertex's band 8 is never recorded.
    CObject3D box;
    box.Cube(4, 8, 2);
    CMatrix id;
    id.Id();
    CObject3D *card = s.w->Create3DSilhouettePartial(&box, id);
    ASSERT_GE(card->nVertices, 4);
    EXPECT_EQ(card->nVertices % 2, 0);
    EXPECT_EQ(card->nFaces, card->nVertices - 2);
    for (int v = 0; v < card->nVertices; v += 2) {
        EXPECT_FLOAT_EQ(card->Vertices[v].Stok.x, -2) << v;
        EXPECT_FLOAT_EQ(card->Vertices[v + 1].Stok.x, 2) << v;
        EXPECT_FLOAT_EQ(card->Vertices[v].Stok.y, -4 + (float)(v / 2)) << v;
    }
    card->Free();
    delete card;
    // Huge coordinates convert to whole numbers without overflow.
    for (int v = 0; v < box.nVertices; v++) box.Vertices[v].Stok.x *= 1e30f;
    card = s.w->Create3DSilhouettePartial(&box, id);
    EXPECT_GE(card->nVertices, 4);
    card->Free();
    delete card;
    box.Free();
}

namespace {

// Segment p-q against triangle (a, b, c), in double precision; the
// parameter along the segment must lie strictly inside (0, 1).
bool SegmentHits(const CVector &p, const CVector &q, const CVector &a, const CVector &b, const CVector &c,
                 double grow) {
    // The triangle scaled about its centroid by (1 + grow).
    double A[3] = {a.x, a.y, a.z}, B[3] = {b.x, b.y, b.z}, C[3] = {c.x, c.y, c.z};
    for (int k = 0; k < 3; k++) {
        const double m = (A[k] + B[k] + C[k]) / 3;
        A[k] = m + (A[k] - m) * (1 + grow);
        B[k] = m + (B[k] - m) * (1 + grow);
        C[k] = m + (C[k] - m) * (1 + grow);
    }
    const double d[3] = {q.x - p.x, q.y - p.y, q.z - p.z};
    const double e1[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]}, e2[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
    const double h[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * h[0] + e1[1] * h[1] + e1[2] * h[2];
    if (std::fabs(det) < 1e-12) return false;
    const double s[3] = {p.x - A[0], p.y - A[1], p.z - A[2]};
    const double u = (s[0] * h[0] + s[1] * h[1] + s[2] * h[2]) / det;
    if (u < 0 || u > 1) return false;
    const double qq[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const double v = (d[0] * qq[0] + d[1] * qq[1] + d[2] * qq[2]) / det;
    if (v < 0 || u + v > 1) return false;
    const double t = (e2[0] * qq[0] + e2[1] * qq[1] + e2[2] * qq[2]) / det;
    return t > 0 && t < 1;
}

// 1 lit, 0 shadowed, -1 too close to an occluder's outline to say.
int BruteForceLit(const CVector &from, const CVector &to, const std::vector<CObject3D *> &occluders) {
    bool hitSmall = false, hitLarge = false;
    for (CObject3D *o : occluders)
        for (int f = 0; f < o->nFaces; f++) {
            const CFace &F = o->Faces[f];
            const CVector a = o->Vertices[F.i0].Calc, b = o->Vertices[F.i1].Calc, c = o->Vertices[F.i2].Calc;
            hitSmall |= SegmentHits(from, to, a, b, c, -0.02);
            hitLarge |= SegmentHits(from, to, a, b, c, 0.02);
        }
    if (hitSmall != hitLarge) return -1;
    return hitSmall ? 0 : 1;
}

// Deterministic points in a box.
struct Points {
    uint32_t state = 12345;
    float Next(float lo, float hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * (float)(state >> 8) / 16777216.0f;
    }
};

}  // namespace

TEST(SceneServices, PointLightTreeMatchesBruteForceRays) {
    ServicesScene s;
    // A room (faces turned inward, status 0) holding the light, and two
    // closed boxes (status 1) near it, linked to the room.
    const int room = Cube(s, MakeVector(0, 0, 0), 40, 40, 40, 0, false);
    s.O(room)->Free();
    s.O(room)->Cube2i(40, 40, 40);
    s.O(room)->Env = 0;
    const int box = Cube(s, MakeVector(4, 0, 0), 2, 2, 2, 1, false);
    const int slab = Cube(s, MakeVector(-3, 2, 1), 1, 4, 3, 1, false);
    s.Link(room, box);
    s.Link(room, slab);
    for (int i = 0; i < s.w->nbObjects; i++) s.O(i)->Calculate();
    s.w->Boxes(-1);
    const int k = s.Light(0, 0.5f, 0);
    s.w->CalculeBSPLight(k, 1.0f, 1.0f);
    CBSPLight *tree = s.w->LightBSP[k];
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->LightObject, room);
    // Two boxes of twelve faces: the faces turned to the light make
    // portions (at most six faces each), one volume per portion.
    EXPECT_GT(tree->Trees.Length, 0);
    EXPECT_LE(tree->Trees.Length, 12);
    std::vector<CObject3D *> occluders = {s.O(box), s.O(slab)};
    Points pts;
    int compared = 0, shadowed = 0;
    const CVector L = s.api->lights[k].position;
    for (int i = 0; i < 600; i++) {
        const CVector P = MakeVector(pts.Next(-10, 10), pts.Next(-5, 6), pts.Next(-6, 6));
        const int expected = BruteForceLit(L, P, occluders);
        if (expected < 0) continue;
        compared++;
        shadowed += expected == 0;
        EXPECT_EQ(tree->Lighted(P), expected) << P.x << " " << P.y << " " << P.z;
    }
    EXPECT_GT(compared, 500);
    EXPECT_GT(shadowed, 30);
    // Without a rebuild the tree and its holder stay.
    const int volumes = tree->Trees.Length;
    tree->LightObject = 77;
    s.w->CalculeBSPLight(k, 0.0f, 1.0f);
    EXPECT_EQ(tree->Trees.Length, volumes);
    EXPECT_EQ(tree->LightObject, 77);
    EXPECT_EQ(s.w->OutlineEdges.Length, 0);
}

TEST(SceneServices, SunTreeMatchesBruteForceRays) {
    ServicesScene s;
    // Exterior ground, a plain box standing inside its box and a room next
    // to it; the sun shines straight down.
    const int ground = Cube(s, MakeVector(0, -0.5f, 0), 40, 1, 40, 2, false);
    s.O(ground)->Box[0] = 0;  // boxes are recomputed by the bounds pass
    const int box = Cube(s, MakeVector(1, 0.2f, -1), 2, 2, 2, 1, false);
    const int pillar = Cube(s, MakeVector(-4, 1.5f, 3), 1, 3, 1, 1, false);
    for (int i = 0; i < s.w->nbObjects; i++) s.O(i)->Calculate();
    s.w->Boxes(-1);
    // The ground's box is 1 high: widen it so that both stand inside.
    s.O(ground)->Box[3] = 10;
    s.w->DayLightVector.Init(0.3f, -1, 0.2f);
    s.w->DayLightVector.Normalise();
    s.w->CalculeBSPDayLight(-1);
    CBSPLight *sun = s.w->DayLightBSP;
    ASSERT_NE(sun, nullptr);
    EXPECT_GT(sun->Trees.Length, 0);
    std::vector<CObject3D *> occluders = {s.O(box), s.O(pillar)};
    Points pts;
    int compared = 0, shadowed = 0;
    for (int i = 0; i < 600; i++) {
        const CVector P = MakeVector(pts.Next(-6, 4), pts.Next(0.05f, 3), pts.Next(-4, 5));
        const CVector far = P - s.w->DayLightVector * 100.0f;
        const int expected = BruteForceLit(far, P, occluders);
        if (expected < 0) continue;
        compared++;
        shadowed += expected == 0;
        EXPECT_EQ(sun->Lighted(P), expected) << P.x << " " << P.y << " " << P.z;
    }
    EXPECT_GT(compared, 500);
    EXPECT_GT(shadowed, 10);
}

TEST(SceneServices, PortionOutlinesTakeTheFirstFaceAcrossAnEdge) {
    // The outline of the square's portion takes the face across an edge in
    // face order: the square's own face across the welded edge, not the
    // fin, so the square keeps its shadow volume (and the fin has its own).
    const struct Row {
        bool sun;
        int volumes;
    } rows[] = {{false, 2}, {true, 2}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.sun);
        ServicesScene s;
        s.w->objects[0] = SquareWithFin(r.sun ? 2 : 0);
        s.w->nbObjects = 1;
        ASSERT_GT(s.O(0)->Faces[0].Norm.y, 0.5f);
        s.w->Boxes(-1);
        CBSPLight *tree = nullptr;
        CVector behind;
        if (r.sun) {
            s.w->DayLightVector.Init(0, -1, 0);
            s.w->CalculeBSPDayLight(-1);
            tree = s.w->DayLightBSP;
            behind.Init(-0.3f, -2, 0.4f);
        } else {
            const int k = s.Light(0, -5, 0);
            s.w->CalculeBSPLight(k, 1.0f, 1.0f);
            tree = s.w->LightBSP[k];
            behind.Init(-0.3f, 2, 0.4f);
        }
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->Trees.Length, r.volumes);
        EXPECT_EQ(tree->Lighted(behind), 0);
    }
}

TEST(SceneServices, PortionOutlinesGiveSidePlanesOfClosedLoops) {
    ServicesScene s;
    auto edge = [&](CVector a, CVector b, int start, int end) {
        OutlineEdge *e = s.w->OutlineEdges.InsertLast();
        e->a = a;
        e->b = b;
        e->neighbour = -1;
        e->start = start;
        e->end = end;
        e->used = 0;
    };
    const CVector L = MakeVector(0, 10, 0);
    const CVector p0 = MakeVector(0, 0, 0), p1 = MakeVector(1, 0, 0), p2 = MakeVector(0, 0, 1), p3 = MakeVector(1, 0, 1);
    CList<CTriangles> out;
    // Empty list: nothing.
    s.w->AddPortion(&out, L);
    EXPECT_EQ(out.Length, 0);
    EXPECT_EQ(s.w->GetEdge(), nullptr);
    // A triangle listed from its second edge: three planes in loop order,
    // each containing the light and its edge.
    edge(p1, p2, 1, 2);
    edge(p2, p0, 2, 0);
    edge(p0, p1, 0, 1);
    s.w->AddPortion(&out, L);
    ASSERT_EQ(out.Length, 3);
    const CVector first[3] = {p1, p2, p0}, second[3] = {p2, p0, p1};
    for (int i = 0; i < 3; i++) {
        const CTriangles &t = out[i];
        EXPECT_EQ(t.Flag, 1);
        EXPECT_EQ(t.Triangles.Length, 2);
        EXPECT_NEAR(t.Normal.Norme(), 1.0f, 1e-5f);
        EXPECT_EQ(t.Point.x, first[i].x);
        EXPECT_EQ(t.Point.z, first[i].z);
        EXPECT_NEAR(DotProduct(t.Normal, second[i] - first[i]), 0, 1e-5f);
        EXPECT_NEAR(DotProduct(t.Normal, L - first[i]), 0, 1e-4f);
    }
    for (CElement<OutlineEdge> *e = s.w->OutlineEdges.First; e; e = e->next) EXPECT_EQ(e->data.used, 1);
    EXPECT_EQ(s.w->OutlineEdges.Current, nullptr);
    s.w->OutlineEdges.Free();
    out.Free();
    // An open chain: used up, no plane.
    edge(p0, p1, 0, 1);
    edge(p1, p3, 1, 3);
    s.w->AddPortion(&out, L);
    EXPECT_EQ(out.Length, 0);
    EXPECT_EQ(s.w->Suivante(1), nullptr);
    EXPECT_EQ(s.w->OutlineEdges.Current, nullptr);
    s.w->OutlineEdges.Free();
    // A square of two triangles: four outline edges, four planes along the
    // daylight vector.
    s.w->DayLightVector.Init(0, -1, 0);
    edge(p0, p1, 0, 1);
    edge(p1, p3, 1, 3);
    edge(p3, p2, 3, 2);
    edge(p2, p0, 2, 0);
    s.w->AddPortionDirectionnal(&out);
    ASSERT_EQ(out.Length, 4);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(out[i].Normal.y, 0, 1e-6f);
    s.w->OutlineEdges.Free();
}

// The face look-ups stop at the first face whose texture slot is used and of
// the asked kind (emitting 2, animated 1 with the ref byte 0).
TEST(SceneServices, FirstEmittingAndAnimatedTextureOfAnObject) {
    struct Face {
        int nT, ref;
    };
    struct Slot {
        int n, used, kind;
    };
    struct Case {
        std::vector<Face> faces;
        std::vector<Slot> slots;
        int emitting, animated;
        const char *what;
    } cases[] = {
        {{}, {}, -1, -1, "no faces"},
        {{{3, 0}, {4, 0}}, {{3, 1, 0}, {4, 1, 0}}, -1, -1, "plain textures only"},
        {{{3, 0}, {4, 0}, {5, 0}}, {{3, 1, 0}, {4, 1, 2}, {5, 1, 2}}, 4, -1, "first emitting face wins"},
        {{{4, 0}}, {{4, 0, 2}}, -1, -1, "unused emitting slot"},
        {{{6, 1}, {7, 0}}, {{6, 1, 1}, {7, 1, 1}}, -1, 7, "animated face with a ref byte is skipped"},
        {{{6, 1}, {8, 1}}, {{6, 1, 1}, {8, 1, 2}}, 8, -1, "the ref byte does not matter to emitting faces"},
        {{{2000, 0}, {-1, 0}}, {}, -1, -1, "texture numbers outside the slots"},
    };
    for (const Case &c : cases) {
        ServicesScene s;
        CObject3D o;
        o.Init(3, (int)c.faces.size());
        for (size_t f = 0; f < c.faces.size(); f++) {
            o.Faces[f].Init(0, 1, 2);
            o.Faces[f].nT = (short)c.faces[f].nT;
            o.Faces[f].Ref = (uint8_t)c.faces[f].ref;
        }
        for (const Slot &t : c.slots) {
            s.w->textures[t.n].used = t.used;
            s.w->textures[t.n].kind = t.kind;
        }
        EXPECT_EQ(s.w->DetectFacesEmitances(&o), c.emitting) << c.what;
        EXPECT_EQ(s.w->DetectFacesTextureAnimated(&o), c.animated) << c.what;
        for (const Slot &t : c.slots) s.w->textures[t.n].used = 0;
        o.Free();
    }
    ServicesScene s;
    EXPECT_EQ(s.w->DetectFacesTextureAnimated(nullptr), -1);
}

// Grey height map of a texture slot: trunc((0.3 r + 0.6 g) + 0.1 b) per
// pixel, row after row.
TEST(SceneServices, GreyHeightMapOfATextureSlot) {
    ServicesScene s;
    std::vector<uint8_t> rgba = {255, 255, 255, 255, 10, 20, 30, 0, 0, 0, 255, 0,
                                 100, 0, 0, 0,     0,  0,  0,  0, 0, 200, 0, 0};
    TextureSlot &t = s.w->textures[9];
    t.used = 1;
    t.width = 3;
    t.height = 2;
    t.pixels = rgba.data();
    char *grey = s.w->CalculateBumpMap(9);
    ASSERT_NE(grey, nullptr);
    const int expected[6] = {255, 18, 25, 30, 0, 120};
    for (int i = 0; i < 6; i++) EXPECT_EQ((uint8_t)grey[i], expected[i]) << i;
    free(grey);
    // Without pixels rows the buffer comes back unwritten but allocated.
    t.width = 0;
    grey = s.w->CalculateBumpMap(9);
    EXPECT_NE(grey, nullptr);
    free(grey);
    t.pixels = nullptr;
    t.used = 0;
    EXPECT_EQ(s.w->CalculateBumpMap(-1), nullptr);
}

// The box of CalcBox comes from the rest positions alone: the object's own
// placement is not applied.
TEST(SceneServices, CalcBoxUsesTheRestPositions) {
    ServicesScene s;
    CObject3D o;
    o.Init(3, 1);
    o.Vertices[0].Stok.Init(-1, 2, 3);
    o.Vertices[1].Stok.Init(4, -5, 0);
    o.Vertices[2].Stok.Init(0, 1, -6);
    for (int v = 0; v < 3; v++) o.Vertices[v].Calc.Init(100, 100, 100);
    o.Coo.Init(50, 50, 50);
    s.w->CalcBox(&o);
    const float box[6] = {-1, 4, -5, 2, -6, 3};
    for (int k = 0; k < 6; k++) EXPECT_EQ(o.Box[k], box[k]) << k;
    EXPECT_EQ(o.Vertices[0].Calc.x, 100.0f);  // no recalculation
    o.Free();
    CObject3D empty;
    s.w->CalcBox(&empty);
    EXPECT_EQ(empty.Box[0], 10000.0f);
    EXPECT_EQ(empty.Box[1], -10000.0f);
    s.w->CalcBox(nullptr);
}

// AddAddedToScene stores the shortlist the last pass left (nearest first, no
// sun rule even without world objects) and places the object in the world
// object holding it, copying that object's first three light slots.
TEST(SceneServices, AddAddedToSceneStoresTheShortlistAndPlacesTheObject) {
    ServicesScene s;
    const int room = s.World(0, 10, 0, 10, 0, 10);
    for (int k = 0; k < 6; k++) s.O(room)->Lights[k] = 20 + k;
    const int a = s.Added(MakeVector(5, 5, 5), 0.5f);
    const int outside = s.Added(MakeVector(50, 5, 5), 0.5f);
    const int16_t lights[3] = {7, 2, 9}, dist[3] = {30, -1, 4};  // -1 counts as 100
    for (int r : {a, outside}) {
        for (int i = 0; i < 3; i++) {
            s.w->LightShortlist[r][i] = lights[i];
            s.w->LightShortlistDistance[r][i] = dist[i];
        }
        s.w->nLightShortlist[r] = 3;
        s.w->AddAddedToScene(r);
    }
    EXPECT_EQ(s.A(a)->ContainingWorld, room);
    EXPECT_EQ(Slots(s.A(a)->AddedLights), (std::vector<int>{9, 7, 2, -1, -1, -1}));
    EXPECT_EQ(std::vector<int>(s.A(a)->Lights, s.A(a)->Lights + 3), (std::vector<int>{20, 21, 22}));
    EXPECT_EQ(s.A(outside)->ContainingWorld, -1);
    EXPECT_EQ(Slots(s.A(outside)->AddedLights), (std::vector<int>{9, 7, 2, -1, -1, -1}));
    s.w->AddAddedToScene(5);  // no such object: nothing happens
}

// A point inside a plain room and near an exterior object: both are
// candidates. The room's own centre is the target (nearer); the segment
// from the point to it meets only the exterior mesh, so the room's distance
// counts as 10,000 and the eight further targets are tried; none gives the
// room a distance within 1,000, so the room wins.
TEST(SceneServices, ContainingWorldObjectWithBothCandidates) {
    ServicesScene s;
    const int room = Cube(s, MakeVector(5, 5, 5), 10, 10, 10, 1, false);
    const int outside = Cube(s, MakeVector(30, 5, 5), 44, 44, 44, 2, false);
    for (int k : {room, outside}) {
        CObject3D *o = s.O(k);
        o->Rot.Init(0, 0, 0);
        o->Calculate();
        o->SetFaces();
        o->CalculateNormals(-1);
        for (int b = 0; b < 6; b++) o->Box[b] = (b % 2 ? 1.0f : -1.0f) * (k == room ? 5.0f : 22.0f);
        for (int b = 0; b < 6; b++) o->Box[b] += b < 2 ? o->Coo.x : (b < 4 ? o->Coo.y : o->Coo.z);
    }
    const CVector P = MakeVector(9, 5, 5);
    // The exterior mesh is met on the way to the room's centre.
    EXPECT_TRUE((uint8_t)s.O(outside)->IntersectObjet(P, s.O(room)->Coo, P));
    EXPECT_FALSE((uint8_t)s.O(room)->IntersectObjet(P, s.O(room)->Coo, P));
    EXPECT_EQ(s.w->WO_w_added(P), room);
    // Out of the room but within the exterior object's reach: the exterior one.
    EXPECT_EQ(s.w->WO_w_added(MakeVector(20, 5, 5)), outside);
    // Beside the exterior object, within 6 on x and z but above it.
    EXPECT_EQ(s.w->WO_w_added(MakeVector(55, 40, 5)), outside);
    EXPECT_EQ(s.w->WO_w_added(MakeVector(70, 5, 5)), -1);
}

// One outline edge: its ends' work vectors hold the projected x and the band;
// every band it passes gets x by linear steps, bands 0 to 7 only; an edge
// within one band records nothing.
TEST(SceneServices, SilhouetteLineRecordsOneEdge) {
    ServicesScene s;
    CObject3D o;
    o.Init(5, 0);
    const float work[5][2] = {{0, 0}, {40, 4}, {5, 6}, {35, 9}, {90, 0}};
    for (int v = 0; v < 5; v++) o.Vertices[v].Placed.Init(work[v][0], work[v][1], 0);
    struct Case {
        int a, b;
        std::vector<int> smallest, largest;  // bands 0 to 7 (10000 / -10000 untouched)
        const char *what;
    } cases[] = {
        {0, 1, {0, 10, 20, 30, 40, 10000, 10000, 10000}, {0, 10, 20, 30, 40, -10000, -10000, -10000}, "bands 0 to 4"},
        {1, 0, {0, 10, 20, 30, 40, 10000, 10000, 10000}, {0, 10, 20, 30, 40, -10000, -10000, -10000}, "reversed"},
        {2, 3, {10000, 10000, 10000, 10000, 10000, 10000, 5, 15}, {-10000, -10000, -10000, -10000, -10000, -10000, 5, 15},
         "bands 8 and 9 are not recorded"},
        {0, 4, std::vector<int>(8, 10000), std::vector<int>(8, -10000), "within one band"},
        {0, 7, std::vector<int>(8, 10000), std::vector<int>(8, -10000), "no such vertex"},
    };
    for (const Case &c : cases) {
        int smallest[8], largest[8];
        for (int k = 0; k < 8; k++) smallest[k] = 10000, largest[k] = -10000;
        s.w->SilhouetteLine(&o, c.a, c.b, smallest, largest);
        EXPECT_EQ(std::vector<int>(smallest, smallest + 8), c.smallest) << c.what;
        EXPECT_EQ(std::vector<int>(largest, largest + 8), c.largest) << c.what;
    }
    o.Free();
}
