// The bottom-up level build of sphere trees (CSphereTree::Recurs).
#include "mesh/physic_object.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>

namespace {

// Appends from count, so it relies on Free leaving count at zero when a tree is reused. There is
// room for one parent only; four leaves need three, so Recurs has to grow the array.
void Leaves(CSphereTree &t, std::initializer_list<std::array<float, 4>> spheres) {
    t.Free();
    t.nodes = (SphereNode *)calloc(spheres.size() + 1, sizeof(SphereNode));
    t.capacity = (int)spheres.size() + 1;
    for (const auto &s : spheres) {
        SphereNode &n = t.nodes[t.count++];
        memset(&n, 0, sizeof n);
        n.centre[0] = s[0];
        n.centre[1] = s[1];
        n.centre[2] = s[2];
        n.radius = s[3];
        // Zero is a valid node index, so cleared memory would name node 0 as a child; -1 means no
        // child.
        n.childA = n.childB = n.childC = -1;
    }
}

}  // namespace

TEST(SphereTreeBuild, FourLeavesPairThenRoot) {
    CSphereTree t;
    Leaves(t, {{0, 0, 0, 1}, {1, 0, 0, 1}, {10, 0, 0, 1}, {11, 0, 0, 1}});
    EXPECT_EQ(t.Recurs(0, 1), 3);
    ASSERT_EQ(t.count, 7);
    // Weighted by radius: (0 * 1 + 1 * 1) / 2 = 0.5, and the radius is the distance 0.5 plus the
    // leaf's 1.
    EXPECT_FLOAT_EQ(t.nodes[4].centre[0], 0.5f);
    EXPECT_FLOAT_EQ(t.nodes[4].radius, 1.5f);
    EXPECT_EQ(t.nodes[4].childA, 0);
    EXPECT_EQ(t.nodes[4].childB, 1);
    EXPECT_FLOAT_EQ(t.nodes[5].centre[0], 10.5f);
    const SphereNode &root = t.nodes[6];
    // The two groups weigh 1.5 each, so the centre is midway at 5.5; the radius is 5 + 1.5 = 6.5.
    EXPECT_FLOAT_EQ(root.centre[0], 5.5f);
    EXPECT_FLOAT_EQ(root.radius, 6.5f);
    EXPECT_EQ(root.childA, 4);
    EXPECT_EQ(root.childB, 5);
    EXPECT_EQ(root.childC, -1);
    for (int i = 0; i < 4; i++) EXPECT_EQ(t.nodes[i].level, 1);
    EXPECT_EQ(t.nodes[4].level, 2);
    EXPECT_EQ(t.nodes[6].level, 3);
    t.Free();
}

TEST(SphereTreeBuild, ThreeOneAndDroppedLeaves) {
    CSphereTree t;
    Leaves(t, {{0, 0, 0, 1}, {4, 0, 0, 3}, {0, 4, 0, 1}});
    EXPECT_EQ(t.Recurs(0, 1), 2);
    ASSERT_EQ(t.count, 4);
    // (0 * 1 + 4 * 3 + 0 * 1) / (1 + 3 + 1) = 2.4, where a plain mean would give 4 / 3.
    EXPECT_FLOAT_EQ(t.nodes[3].centre[0], 12.0f / 5.0f);  // radius-weighted mean
    EXPECT_EQ(t.nodes[3].level, 2);
    EXPECT_EQ(t.nodes[3].childC, 2);

    Leaves(t, {{0, 0, 0, 1}});
    // No parent is added: the lone leaf stays the last node and so serves as root, marked 255,
    // although the returned level is 2.
    EXPECT_EQ(t.Recurs(0, 1), 2);
    EXPECT_EQ(t.count, 1);
    EXPECT_EQ(t.nodes[0].level, 255);

    // A zero-radius leaf is dropped and never paired; an empty range makes
    // a root with no children.
    Leaves(t, {{0, 0, 0, 0}});
    EXPECT_EQ(t.Recurs(0, 1), 2);
    ASSERT_EQ(t.count, 2);
    EXPECT_EQ(t.nodes[0].level, 255);
    EXPECT_EQ(t.nodes[1].childB, -1);
    t.Free();
    CSphereTree empty;
    EXPECT_EQ(empty.Recurs(0, 1), 2);
    ASSERT_EQ(empty.count, 1);
    EXPECT_EQ(empty.nodes[0].childA, -1);
    empty.Free();
}

// Many scattered leaves, some far from every other: the array grows for the
// parents, every leaf is reached from the root, and every parent encloses
// its children.
TEST(SphereTreeBuild, EveryLeafIsReachedAndEnclosed) {
    std::mt19937 rng(151);
    std::uniform_real_distribution<float> pos(-50, 50), rad(0.2f, 2);
    CSphereTree t;
    const int leaves = 3000;
    // The array is exactly full, so the first parent already forces it to grow.
    t.nodes = (SphereNode *)calloc(leaves, sizeof(SphereNode));
    t.capacity = leaves;
    for (int i = 0; i < leaves; i++) {
        SphereNode &n = t.nodes[t.count++];
        n.centre[0] = pos(rng);
        n.centre[1] = pos(rng);
        // Successive lonely leaves lie 400 apart in z, far beyond their radii of at most 2.
        n.centre[2] = i % 10 == 0 ? 500.0f + 40.0f * (float)i : pos(rng);  // some lonely ones
        n.radius = rad(rng);
        n.childA = n.childB = n.childC = -1;
    }
    t.levels = t.Recurs(0, 1);
    ASSERT_GT(t.count, leaves);
    // With two or more children per parent, 3000 leaves need at most 2999 parents.
    EXPECT_LT(t.count, 2 * leaves);
    std::set<int> seen;
    std::function<void(int)> walk = [&](int i) {
        // The assertion returns from the lambda, so a cycle ends the descent instead of recursing
        // forever.
        ASSERT_TRUE(seen.insert(i).second) << "node " << i << " reached twice";
        const SphereNode &n = t.nodes[i];
        for (int c : {n.childA, n.childB, n.childC}) {
            if (c < 0) continue;
            const SphereNode &k = t.nodes[c];
            const float dx = k.centre[0] - n.centre[0], dy = k.centre[1] - n.centre[1], dz = k.centre[2] - n.centre[2];
            // The slack absorbs float rounding, as z reaches about 120000 here.
            EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz) + k.radius, n.radius * 1.0001f + 1e-3f);
            walk(c);
        }
    };
    // The root is the node appended last.
    walk(t.count - 1);
    for (int i = 0; i < leaves; i++) EXPECT_TRUE(seen.count(i)) << "leaf " << i;
    t.Free();
}
