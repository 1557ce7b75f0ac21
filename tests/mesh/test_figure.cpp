// Outlines: copies, the hole join, the point cleaners, the hull reduction,
// the winding sense and the overlap test.
#include "mesh/figure.h"
#include "mesh/triangulation.h"
#include "outline_fixtures.h"

#include <gtest/gtest.h>

using namespace outline;

namespace {

TEST(Figure, CopyAndInvCopy) {
    CFigure a, b;
    Fill(a, {4, 5, 6});
    b.Copy(&a);
    EXPECT_EQ(Values(b), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(a.Current, nullptr);
    b.InvCopy(&a);
    EXPECT_EQ(Values(b), (std::vector<int>{6, 5, 4}));
    CFigure empty;
    b.Copy(&empty);
    EXPECT_EQ(b.Length, 0);
    // Outlines are values: a list of them copies each outline's points.
    CList<CFigure> list;
    list.Add(a);
    a.Add(7);
    EXPECT_EQ(Values(list[0]), (std::vector<int>{4, 5, 6}));
}

TEST(Figure, AddJoinsHoleThroughBridge) {
    CFigure outer, hole;
    Fill(outer, {0, 1, 2, 3});
    Fill(hole, {10, 11, 12});
    outer.Add(0, &hole, 1);
    EXPECT_EQ(Values(outer), (std::vector<int>{0, 11, 12, 10, 11, 0, 1, 2, 3}));
    EXPECT_EQ(Values(hole), (std::vector<int>{10, 11, 12}));
    // From the last point of the outer, and from the hole's first point.
    Fill(outer, {0, 1, 2});
    outer.Add(2, &hole, 0);
    EXPECT_EQ(Values(outer), (std::vector<int>{0, 1, 2, 10, 11, 12, 10, 2}));
    EXPECT_EQ(outer.Last->data, 2);
}

TEST(Figure, OptimizeFromCases) {
    Points P;
    const int a = P.Add(0, 0), m = P.Add(0, 0.5f), b = P.Add(0, 1), c = P.Add(1, 1), d = P.Add(1, 0);
    CFigure f;
    Fill(f, {a, m, b, c, d});
    f.OptimizeFrom(P.data());
    EXPECT_EQ(Values(f), (std::vector<int>{a, b, c, d}));
    // A repeated point goes, the square stays.
    const int a2 = P.Add(0, 0);
    Fill(f, {a, a2, b, c, d});
    f.OptimizeFrom(P.data());
    EXPECT_EQ(f.Length, 4);
    // Two points: unchanged. Four coincident points: emptied.
    Fill(f, {a, c});
    f.OptimizeFrom(P.data());
    EXPECT_EQ(f.Length, 2);
    const int z1 = P.Add(3, 3), z2 = P.Add(3, 3), z3 = P.Add(3, 3), z4 = P.Add(3, 3);
    Fill(f, {z1, z2, z3, z4});
    f.OptimizeFrom(P.data());
    EXPECT_EQ(f.Length, 0);
}

TEST(Figure, PreOptimizeRemovesDuplicatesAndCollinear) {
    Points P;
    const int a = P.Add(0, 0), a2 = P.Add(0, 0), m = P.Add(0, 1), b = P.Add(0, 2), c = P.Add(2, 2), d = P.Add(2, 0);
    CFigure f;
    Fill(f, {a, a2, m, b, c, d});
    f.preOptimizeFrom(P.data());
    EXPECT_EQ(Values(f), (std::vector<int>{a2, b, c, d}));
}

TEST(Figure, OptimizeHugeKeepsStraightRunsDropsSpikes) {
    Points P;
    const int a = P.Add(0, 0), m = P.Add(0, 1), b = P.Add(0, 2), c = P.Add(2, 2), s0 = P.Add(2, 1),
              tip = P.Add(4, 1), s1 = P.Add(2, 1), d = P.Add(2, 0);
    CFigure f;
    Fill(f, {a, m, b, c, s0, tip, s1, d});
    f.OptimizeHugeFrom(P.data());
    const std::vector<int> got = Values(f);
    EXPECT_NE(std::find(got.begin(), got.end(), m), got.end()) << "the middle of a straight side stays";
    EXPECT_EQ(std::find(got.begin(), got.end(), tip), got.end()) << "the tip of the spike goes";
}

TEST(Figure, ConvexHullAndSens) {
    Points P;
    CFigure cw, ccw;
    Square(P, cw, 0, 0, 1);
    Square(P, ccw, 0, 0, 1, true);
    const CVector N = Normal();
    EXPECT_TRUE(ccw.Sens(1, P.data(), N));
    EXPECT_FALSE(ccw.Sens(-1, P.data(), N));
    EXPECT_FALSE(cw.Sens(1, P.data(), N));
    EXPECT_TRUE(cw.Sens(-1, P.data(), N));
    // The start of an edge whose line cuts the outline goes: the line of
    // c -> b has a on one side and d, e on the other, so c is removed; a
    // convex outline keeps all its points.
    const int a = P.Add(0, 0), b = P.Add(1, 0.3f), c = P.Add(2, 0), d = P.Add(2, 2), e = P.Add(0, 2);
    CFigure f;
    Fill(f, {a, e, d, c, b});  // clockwise, dented at b
    f.ConvexHull(P.data(), N);
    EXPECT_EQ(Values(f), (std::vector<int>{a, e, d, b}));
    f.ConvexHull(P.data(), N);
    EXPECT_EQ(f.Length, 4);
    EXPECT_FALSE(TRIANGULARISATION_PlanSecant2(P.data(), &f, N, a, e));
    Fill(f, {a, e, d, c});
    f.ConvexHull(P.data(), N);
    EXPECT_EQ(Values(f), (std::vector<int>{a, e, d, c}));
    Fill(f, {a, e, d, c, b});
    EXPECT_TRUE(TRIANGULARISATION_PlanSecant2(P.data(), &f, N, c, b));
    CFigure empty;
    EXPECT_FALSE(empty.Sens(1, P.data(), N));
}

TEST(Figure, Disjoint) {
    Points P;
    CFigure big, small, hole, apart;
    Square(P, big, 0, 0, 4);
    Square(P, small, 1, 1, 1);
    Square(P, hole, 1, 1, 1, true);
    Square(P, apart, 10, 0, 1);
    const CVector N = Normal();
    EXPECT_FALSE(big.Disjoint(P.data(), N, &small));
    EXPECT_FALSE(big.Disjoint(P.data(), N, &hole));
    EXPECT_TRUE(big.Disjoint(P.data(), N, &apart));
    EXPECT_TRUE(small.Disjoint(P.data(), N, &apart));
    EXPECT_TRUE(apart.Disjoint(P.data(), N, &big));
    // The inside of a counter-clockwise outline is everything around it.
    EXPECT_FALSE(hole.Disjoint(P.data(), N, &apart));
}

TEST(Figure, ListDelAndDeleteAndGetNextAtTheEnds) {
    CFigure f;
    Fill(f, {1, 2, 3});
    f.Del(f.Length);
    f.Del(99);
    EXPECT_EQ(Values(f), (std::vector<int>{1, 2, 3}));
    f.Del(-3);
    EXPECT_EQ(Values(f), (std::vector<int>{2, 3}));
    f.Current = f.Last;
    EXPECT_EQ(f.DeleteAndGetNext(), nullptr);
    EXPECT_EQ(f.Current, nullptr);
    Fill(f, {1, 2, 3});
    f.GetFirst();
    int *next = f.DeleteAndGetNext();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(*next, 2);
    EXPECT_EQ(f.First->data, 2);
}

}  // namespace
