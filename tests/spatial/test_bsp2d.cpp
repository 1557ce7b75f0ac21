// The 2D segment tree: inside tests, splitting of edges near a splitter,
// zero-length edges, the cutting of segments and release.
#include "spatial/bsp2d.h"

#include "../mesh/outline_fixtures.h"

#include <gtest/gtest.h>

using namespace outline;

namespace {

TEST(Bsp2D, InsideTable) {
    Points P;
    CFigure cw, ccw;
    Square(P, cw, 0, 0, 1);
    Square(P, ccw, 0, 0, 1, true);
    CBSP2D t;
    t.Build(&cw, P.data(), Normal());
    struct Case {
        float x, y;
        bool inside;
    } cases[] = {{0.5f, 0.5f, true}, {2.5f, 0.5f, false}, {0.5f, 2.5f, false}, {-0.5f, 0.5f, false},
                 {0.5f, 1.0f, true},  // on an edge line inside the extent
                 {0.0f, 0.5f, true},  {0.99f, 0.01f, true}, {1.5f, 1.5f, false}};
    for (const Case &c : cases) EXPECT_EQ(t.Inside(t.Root, MakeVector(c.x, c.y, 0)), c.inside) << c.x << "," << c.y;
    t.Build(&ccw, P.data(), Normal());  // the previous tree is released
    EXPECT_FALSE(t.Inside(t.Root, MakeVector(0.5f, 0.5f, 0)));
    t.Free();
    EXPECT_EQ(t.Root, nullptr);
    t.Free();  // a second release is harmless
    EXPECT_FALSE(t.Inside(t.Root, MakeVector(0.5f, 0.5f, 0)));
    CFigure empty;
    t.Build(&empty, P.data(), Normal());
    EXPECT_EQ(t.Root, nullptr);
}

// An L-shaped (concave) outline: the splitter of its first edge cuts a
// later edge, and the inside test follows both pieces.
TEST(Bsp2D, ConcaveOutline) {
    Points P;
    const int a = P.Add(0, 0), b = P.Add(0, 2), c = P.Add(1, 2), d = P.Add(1, 1), e = P.Add(2, 1), f = P.Add(2, 0);
    CFigure L;
    Fill(L, {a, b, c, d, e, f});
    CBSP2D t;
    t.Build(&L, P.data(), Normal());
    EXPECT_TRUE(t.Inside(t.Root, MakeVector(0.5f, 1.5f, 0)));
    EXPECT_TRUE(t.Inside(t.Root, MakeVector(1.5f, 0.5f, 0)));
    EXPECT_FALSE(t.Inside(t.Root, MakeVector(1.5f, 1.5f, 0)));
}

TEST(Bsp2D, SegmentsNearTheSplitter) {
    CBSP2D t;
    t.Normal = Normal();
    // Splitter along +y from the origin: its normal is N x (0, 1) = (-1, 0).
    CList<CSegment> list;
    list.Add(CSegment{MakeVector(0, 0, 0), MakeVector(0, 1, 0)});
    list.Add(CSegment{MakeVector(0.005f, 2, 0), MakeVector(-0.005f, 3, 0)});  // within SMALLF3: back, whole
    list.Add(CSegment{MakeVector(-1, 0, 0), MakeVector(-0.005f, 5, 0)});      // front and near: front, whole
    CBSP2DNode *n = t.BuildNode(&list);
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(n->Front->Type, 1);
    ASSERT_EQ(n->Back->Type, 1);
    // Each side holds one splitter made from the whole segment.
    EXPECT_NEAR(n->Back->Plane.d, -(n->Back->Plane.a * 0.005f + n->Back->Plane.b * 2), 1e-5);
    EXPECT_NEAR(n->Front->Plane.d, -(n->Front->Plane.a * -1), 1e-5);
    CBSP2D::FreeNode(n);
}

TEST(Bsp2D, ZeroLengthEdgeSendsEverythingBack) {
    Points P;
    const int a = P.Add(0, 0), a2 = P.Add(0, 0), b = P.Add(0, 1), c = P.Add(1, 1), d = P.Add(1, 0);
    CFigure f;
    Fill(f, {a, a2, b, c, d});
    CBSP2D t;
    t.Build(&f, P.data(), Normal());
    ASSERT_NE(t.Root, nullptr);
    EXPECT_EQ(t.Root->Plane.a, 0.0f);
    EXPECT_EQ(t.Root->Plane.b, 0.0f);
    EXPECT_EQ(t.Root->Front->Type, 3);  // nothing went in front
    EXPECT_TRUE(t.Inside(t.Root, MakeVector(0.5f, 0.5f, 0)));
    EXPECT_FALSE(t.Inside(t.Root, MakeVector(5, 0.5f, 0)));
}

TEST(Bsp2D, ApplyCutsACrossingSegment) {
    Points P;
    CFigure sq;
    Square(P, sq, 0, 0, 1);
    CBSP2D t;
    t.Build(&sq, P.data(), Normal());
    CVector pts[8];
    pts[0].Init(0.5f, 0.5f, 0);
    pts[1].Init(2.0f, 0.5f, 0);
    pts[2].Init(0.2f, 0.2f, 0);
    pts[3].Init(0.8f, 0.3f, 0);
    t.Points = pts;
    t.nPoints = 4;
    t.MaxPoints = 8;
    CList<CSegmenti> segs;
    segs.Add(CSegmenti{0, 1, 7});
    segs.Add(CSegmenti{2, 3, 8});
    t.Apply(t.Root, &segs);
    EXPECT_EQ(t.nPoints, 5);
    EXPECT_NEAR(pts[4].x, 1.0f, 1e-5f);
    EXPECT_NEAR(pts[4].y, 0.5f, 1e-5f);
    ASSERT_EQ(t.InsideSegments.Length, 2);
    ASSERT_EQ(t.OutsideSegments.Length, 1);
    EXPECT_EQ(t.OutsideSegments[0].a, 4);
    EXPECT_EQ(t.OutsideSegments[0].b, 1);
    EXPECT_EQ(t.OutsideSegments[0].value, 7);
    EXPECT_EQ(segs.Length, 2);  // the caller's list is left as it was
    // Without room for a cut point the segment is not cut.
    t.InsideSegments.Free();
    t.OutsideSegments.Free();
    t.MaxPoints = t.nPoints;
    CList<CSegmenti> one;
    one.Add(CSegmenti{0, 1, 1});
    t.Apply(t.Root, &one);
    EXPECT_EQ(t.nPoints, 5);
    EXPECT_EQ(t.InsideSegments.Length + t.OutsideSegments.Length, 1);
}

}  // namespace
