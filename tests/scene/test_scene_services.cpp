// Visibility walks, neighbourhood and lights of objects on small scenes
// whose results are worked out by hand.
#include "services_fixtures.h"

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
        {MakeVector(31, 1, 1), 3},      // distance 30: not below 2.5 R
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
    // Outside every world object the object's second added slot follows
    // the sun.
    const int add = s.Added(MakeVector(0, 0, 0), 1);
    s.A(add)->AddedLights[1] = 6;
    int a, b, d;
    s.w->LightSort(s.A(add), p, -1, &a, &b, &d, s.w.get());
    EXPECT_EQ(a, -666);
    EXPECT_EQ(b, 6);
    EXPECT_EQ(d, -1);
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
