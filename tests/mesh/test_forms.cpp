// Outlines of the profile-form editor: shapes, corner cutting, point
// removal and simplification, the outline booleans (compared with Clipper
// on the same polygons), the forms file, and the sweeps and extrusions.
#include "mesh/form.h"
#include "mesh/form_boolean.h"
#include "mesh/form_sweep.h"
#include "mesh/forms_file.h"
#include "mesh/object3d.h"
#include "tests/filled_storage.h"
#include "tests/mesh/clipper_oracle.h"
#include "tests/mesh/closed_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

using P2 = std::pair<float, float>;

// Outlines are 48 KiB: keep them on the heap.
std::unique_ptr<CForm> Make(std::initializer_list<P2> pts, int tag = 0) {
    std::unique_ptr<CForm> f(new CForm);
    // Points are appended from nb, so this relies on the constructor leaving nb at 0. There is no
    // bound check: the list must fit in FORM_MAX_POINTS.
    for (const P2 &p : pts) f->points[f->nb++].Init(p.first, p.second);
    f->tag = tag;
    // A test that needs a length of its own, such as path->len[1] = 2 in the tube test, sets it
    // after Make returns.
    f->resetLengths();
    return f;
}

// Only the first nb points are read, and offset and len are left out. Two outlines that differ
// only in those two fields therefore give equal vectors.
std::vector<P2> PointsOf(const CForm &f) {
    std::vector<P2> v;
    for (int i = 0; i < f.nb; i++) v.push_back({f.points[i].x, f.points[i].y});
    return v;
}

// Shoelace sum with its sign kept: positive for a counter-clockwise outline, negative for a
// clockwise one. The square (0, 0), (2, 0), (2, 2), (0, 2) adds 0 + 4 + 4 + 0 = 8, halved to 4.
// The offset is not included.
double Area(const CForm &f) {
    double a = 0;
    for (int i = 0; i < f.nb; i++) {
        // The modulo pairs the last point with the first, so the closing side is counted. With nb
        // at 0 the loop body is not entered and no division by zero occurs.
        const CVector2 u = f.points[i], v = f.points[(i + 1) % f.nb];
        a += (double)u.x * v.y - (double)v.x * u.y;
    }
    return 0.5 * a;
}

// Every point of a lies within tol of a point of b.
bool Covers(const std::vector<P2> &a, const std::vector<P2> &b, float tol) {
    // The test goes one way only and ignores order and repeats, so callers that need equal point
    // sets ask it in both directions and compare the counts as well. An empty a is covered by
    // anything. The tolerance applies to x and y separately.
    for (const P2 &p : a) {
        bool found = false;
        for (const P2 &q : b) found = found || (fabsf(p.first - q.first) < tol && fabsf(p.second - q.second) < tol);
        if (!found) return false;
    }
    return true;
}

struct FormsTest : ::testing::Test {
    // The groups live in the global Formes, so they are dropped on both sides of a test. This lets
    // a test treat Formes.Length as the number of groups it made itself.
    void SetUp() override { FormsDeleteAll(); }
    void TearDown() override { FormsDeleteAll(); }
};

// --- One outline -------------------------------------------------------------

// An outline made in used storage starts as one in zero storage (the static
// Result, whose constructor writes nothing): empty, every point and length 0.
TEST(FormStart, AlikeInUsedAndInZeroStorage) {
    // The same constructor result is wanted over bytes of 0x00 and of 0xA5. A field that a
    // constructor forgets to set would go unnoticed over zeros but shows up as 0xA5 bytes in the
    // second block.
    FilledStorage<CForm> zero(0), used(0xA5);
    CForm *z = new (zero.get()) CForm(CForm::ZERO_STORAGE);
    CForm *u = new (used.get()) CForm();
    for (const CForm *f : {z, u}) {
        EXPECT_EQ(f->nb, 0);
        EXPECT_EQ(f->tag, 0);
        EXPECT_EQ(f->reserved, 0);
        EXPECT_EQ(f->offset.x, 0.0f);
        EXPECT_EQ(f->offset.y, 0.0f);
        bool clear = true;
        // The whole table is walked, not just nb entries, because nb is 0 here. Folding the
        // answers into one flag gives a single failure instead of one per point.
        for (int i = 0; i < FORM_MAX_POINTS; i++)
            clear = clear && f->points[i].x == 0.0f && f->points[i].y == 0.0f && f->len[i] == 0.0f;
        EXPECT_TRUE(clear);
    }
    // Objects made by placement new are not destroyed by their storage, so the destructors are
    // called by hand while zero and used still exist.
    z->~CForm();
    u->~CForm();
}

TEST_F(FormsTest, ShapesHaveTheirCountsTagsAndPoints) {
    std::unique_ptr<CForm> f(new CForm);
    EXPECT_EQ(f->nb, 0);
    EXPECT_EQ(f->reserved, 0);
    EXPECT_EQ(f->offset.x, 0.0f);
    // Eight points on a circle lie 45 degrees apart, so point 2 is at 90 degrees: x is 0 up to
    // rounding, hence the absolute tolerance, and y is the radius 2.
    f->circle(2.0f, 8);
    EXPECT_EQ(f->nb, 8);
    EXPECT_EQ(f->tag, 0);
    EXPECT_FLOAT_EQ(f->points[0].x, 2.0f);
    EXPECT_NEAR(f->points[2].x, 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(f->points[2].y, 2.0f);
    EXPECT_EQ(f->len[7], 1.0f);
    // The radius grows by r / n per point: 5 / 10 = 0.5 at point 0 and 5 * 10 / 10 = 5 at point 9.
    // The tag of 1 marks an open outline, which the corner cutting below leaves without a closing
    // segment.
    f->spiral(10, 2, 5.0f);
    EXPECT_EQ(f->nb, 10);
    EXPECT_EQ(f->tag, 1);
    EXPECT_FLOAT_EQ(f->points[0].x, 0.5f);  // radius r / n at angle 0
    EXPECT_NEAR(std::hypot(f->points[9].x, f->points[9].y), 5.0f, 1e-5);
    f->tri(2.0f);
    // The factor is (sqrt(3) - 1) / 2, which makes the triangle equilateral: for side 2 it spans y
    // = -1 to 0.732, a height of 1.732. The product is formed in float so that the exact
    // comparison below can hold.
    const float h = 0.3660254f * 2.0f;
    EXPECT_EQ(PointsOf(*f), (std::vector<P2>{{0, -1}, {1, h}, {-1, h}}));
    // The arguments are half sizes: quad(1, 2) is 2 wide and 4 high, centred on the origin and
    // counter-clockwise.
    f->quad(1.0f, 2.0f);
    EXPECT_EQ(PointsOf(*f), (std::vector<P2>{{-1, -2}, {1, -2}, {1, 2}, {-1, 2}}));
    // A count of zero or less gives an empty outline, yet the tag is still written: 0 for the
    // circle, 1 for the spiral.
    f->circle(1.0f, 0);
    EXPECT_EQ(f->nb, 0);
    EXPECT_EQ(f->tag, 0);
    f->spiral(-3, 1, 1.0f);
    EXPECT_EQ(f->nb, 0);
    EXPECT_EQ(f->tag, 1);
    f->circle(1.0f, 5000);  // more points than an outline holds
    EXPECT_EQ(f->nb, FORM_MAX_POINTS);
}

TEST_F(FormsTest, CornerCuttingCounts) {
    auto open = Make({{0, 0}, {3, 0}}, 1);
    std::unique_ptr<CForm> r(new CForm);
    // Each segment is replaced by its points at one third and two thirds, so (0, 0) to (3, 0)
    // becomes (1, 0) and (2, 0). The original corners are dropped.
    r->subdivise(open.get());
    EXPECT_EQ(PointsOf(*r), (std::vector<P2>{{1, 0}, {2, 0}}));
    EXPECT_EQ(r->tag, 1);
    auto closed = Make({{0, 0}, {3, 0}, {0, 3}});
    r->subdivise(closed.get());
    // The tag of 0 adds the segment from the last point back to the first: three segments give six
    // points, and the last pair, (0, 2) and (0, 1), lies on that closing side.
    EXPECT_EQ(r->nb, 6);
    EXPECT_EQ(r->tag, 0);
    EXPECT_FLOAT_EQ(r->points[4].x, 0.0f);  // closing segment (0, 3) -> (0, 0)
    EXPECT_FLOAT_EQ(r->points[4].y, 2.0f);
    EXPECT_FLOAT_EQ(r->points[5].y, 1.0f);
    auto one = Make({{1, 1}}, 1);
    // One open point has no segment, so nothing is produced, and the six points held by r from the
    // call before must be gone.
    r->subdivise(one.get());
    EXPECT_EQ(r->nb, 0);
    // In place, and capped at the outline's size.
    closed->subdivise(closed.get());
    // Source and result are the same object here. Two points are written for each one read, so the
    // source corners must be kept aside or they would be overwritten before their segment is cut.
    EXPECT_EQ(closed->nb, 6);
    EXPECT_FLOAT_EQ(closed->points[0].x, 1.0f);
    std::unique_ptr<CForm> big(new CForm);
    // Cutting 3,000 points would give 6,000. The result has to stop at the table's end, and the
    // length of the very last slot must still be set to 1.
    big->circle(1.0f, 3000);
    r->subdivise(big.get());
    EXPECT_EQ(r->nb, FORM_MAX_POINTS);
    EXPECT_EQ(r->len[FORM_MAX_POINTS - 1], 1.0f);
}

TEST_F(FormsTest, PointRemovalReverseScaleAndRotation) {
    auto f = Make({{0, 0}, {1, 0}, {2, 0}});
    // This value is a marker: it tells whether lengths move along with the points when one is
    // removed.
    f->len[1] = 7.0f;
    // Valid indexes run from 0 to nb - 1. Both 3 and -1 lie outside and must leave the outline as
    // it is.
    f->del(3);  // index equal to nb
    f->del(-1);
    EXPECT_EQ(f->nb, 3);
    f->del(1);
    EXPECT_EQ(PointsOf(*f), (std::vector<P2>{{0, 0}, {2, 0}}));
    // After the removal the point (2, 0) has moved down to index 1 and now goes with the length 7
    // that belonged to (1, 0). A caller that wants lengths to follow their points has to move them
    // itself.
    EXPECT_EQ(f->len[1], 7.0f);  // lengths stay at their indexes
    auto one = Make({{5, 5}});
    // The last remaining point cannot be removed, so del never turns a filled outline into an
    // empty one.
    one->del(0);
    EXPECT_EQ(one->nb, 1);

    std::unique_ptr<CForm> big(new CForm);
    // A completely full outline makes the reversal touch the last slot of the table, where an
    // index one too high would leave the array.
    big->circle(1.0f, FORM_MAX_POINTS);
    // These are copies, not references: after the reversal the same slots hold other points.
    const CVector2 first = big->points[0], last = big->points[FORM_MAX_POINTS - 1];
    big->len[0] = 3.0f;
    big->reverse();
    EXPECT_EQ(big->points[0].x, last.x);
    EXPECT_EQ(big->points[FORM_MAX_POINTS - 1].y, first.y);
    // Reversing sets the lengths back to 1 instead of reversing them, so the 3 stored above is
    // lost.
    EXPECT_EQ(big->len[0], 1.0f);

    auto r = Make({{1, 0}, {2, 3}});
    // Positive degrees turn clockwise: (1, 0) goes to (0, -1) and (2, 3) to (3, -2).
    FORM_ROTATE(r.get(), 90.0f);
    EXPECT_NEAR(r->points[0].x, 0.0f, 1e-6);
    EXPECT_NEAR(r->points[0].y, -1.0f, 1e-6);
    EXPECT_NEAR(r->points[1].x, 3.0f, 1e-6);
    // This works on the rotated points, so the order of the two calls matters: (3, -2) scaled by
    // (2, -1) becomes (6, 2).
    FORM_SCALE(r.get(), 2.0f, -1.0f);
    EXPECT_NEAR(r->points[1].x, 6.0f, 1e-6);
    EXPECT_NEAR(r->points[1].y, 2.0f, 1e-6);
}

TEST_F(FormsTest, OptimizeRemovesRepeatedStraightAndFoldingPoints) {
    struct Case {
        const char *what;
        std::vector<P2> in, out;
    };
    // The outline is treated as a ring. In the spike case (4, 0) is a fold, since the path comes
    // from (0, 0) and turns back to (2, 0). In the straight case (0, 0) is itself a fold between
    // (3, 0) and (1, 0), and removal ends once two points are left, here (2, 0) and (3, 0).
    const Case cases[] = {
        {"midpoint of a side", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
        {"repeated point", {{0, 0}, {2, 0}, {2, 0}, {2, 2}, {0, 2}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
        {"spike", {{0, 0}, {4, 0}, {2, 0}, {2, 2}, {0, 2}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
        {"square kept", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
        {"two points", {{0, 0}, {1, 0}}, {{0, 0}, {1, 0}}},
        {"one point", {{4, 4}}, {{4, 4}}},
        {"all on a line stops at two", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {{2, 0}, {3, 0}}},
        {"empty", {}, {}},
    };
    for (const Case &c : cases) {
        std::unique_ptr<CForm> f(new CForm);
        for (const P2 &p : c.in) f->points[f->nb++].Init(p.first, p.second);
        f->optimize();
        EXPECT_EQ(PointsOf(*f), c.out) << c.what;
    }
}

TEST_F(FormsTest, GroupRemovalAndTheSelection) {
    // The groups hold quads of half width 1, 2 and 3, so the x of point 1 tells which group sits
    // at an index after a removal.
    for (int i = 0; i < 3; i++) FormsNewGroupWith(nullptr)->quad((float)i + 1, 1);
    // SelectedCF points into the first group and OldCF into the last. Removing the first must
    // clear one pointer and leave the other on the same outline, which has then moved from group 2
    // to group 1.
    SelectedCF = FormsOutline(0, 0);
    OldCF = FormsOutline(2, 0);
    FormsDeleteGroup(3);  // the group count: nothing
    EXPECT_EQ(Formes.Length, 3);
    // A negative index removes the first group, while an index equal to the count does nothing, so
    // the two out-of-range sides are not treated alike.
    FormsDeleteGroup(-1);  // the first
    EXPECT_EQ(Formes.Length, 2);
    EXPECT_EQ(SelectedCF, nullptr);
    EXPECT_EQ(OldCF, FormsOutline(1, 0));
    EXPECT_FLOAT_EQ(FormsOutline(0, 0)->points[1].x, 2.0f);
    // Group 1 now holds the outline OldCF points to, so that pointer has to become null before the
    // outline's memory goes.
    FormsDeleteGroup(1);
    EXPECT_EQ(OldCF, nullptr);
    // Group 0 has a single outline and is the only group left, so both lookups are one past the
    // end and must answer null.
    EXPECT_EQ(FormsOutline(0, 1), nullptr);
    EXPECT_EQ(FormsGroup(1), nullptr);
}

// --- Booleans -------------------------------------------------------------------

struct BooleanCase {
    const char *what;
    std::vector<P2> a, b;
    bool unite;
    int points;   // expected count of the result, -1 not checked
    double area;  // expected area
};

class FormBoolean : public FormsTest {};

// Squares and L-shapes, each compared with Clipper: the same area and the
// same vertices as Clipper's outline of largest area (the result keeps only
// the loop through its first segment).
TEST_F(FormBoolean, UnionAndDifferenceMatchClipper) {
    // The operands all run counter-clockwise, and the result is required to do the same. Their
    // coordinates are multiples of one half, which float holds exactly, so shared sides and
    // corners really coincide.
    const std::vector<P2> sq = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    const std::vector<P2> corner = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
    const std::vector<P2> ell = {{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}};
    const std::vector<P2> bar = {{0.5f, -1}, {2, -1}, {2, 5}, {0.5f, 5}};
    const std::vector<P2> inner = {{0.5f, 0.5f}, {1.5f, 0.5f}, {1.5f, 1.5f}, {0.5f, 1.5f}};
    const std::vector<P2> bar2 = {{0.5f, 0.5f}, {2, 0.5f}, {2, 5}, {0.5f, 5}};
    const std::vector<P2> right = {{2, 0}, {4, 0}, {4, 2}, {2, 2}};
    const std::vector<P2> tilted = {{1, -0.5f}, {2.5f, 1}, {1, 2.5f}, {-0.5f, 1}};
    const std::vector<P2> notch = {{2, 1}, {3, 2}, {2, 3}, {1, 2}};
    // The areas follow from the overlaps: the L-shape has area 7, the bar 1.5 * 6 = 9 and their
    // overlap is 3, so the union is 13. Taking away an inner square still gives 4, not 3, because
    // the hole is a separate loop and is not kept. Squares sharing a side give four points, as (2,
    // 0) and (2, 2) end up on straight sides.
    const BooleanCase cases[] = {
        {"overlapping squares", sq, corner, true, 8, 7.0},
        {"square minus corner square", sq, corner, false, 6, 3.0},
        {"corner square minus square", corner, sq, false, 6, 3.0},
        {"L-shape with a bar", ell, bar, true, 12, 13.0},
        {"L-shape with a shorter bar", ell, bar2, true, -1, 11.5},
        {"L-shape minus the shorter bar", ell, bar2, false, -1, 4.75},
        {"squares sharing a side", sq, right, true, 4, 8.0},
        {"square with an inner square", sq, inner, true, 4, 4.0},
        {"square minus an inner square: the outer loop", sq, inner, false, 4, 4.0},
        {"square and a diamond", sq, tilted, true, 16, 0},
        {"square and a diamond on its corner", sq, notch, true, 7, 5.5},
        {"square minus a diamond on its corner", sq, notch, false, 5, 3.5},
    };
    for (const BooleanCase &c : cases) {
        std::unique_ptr<CForm> A(new CForm), B(new CForm);
        for (const P2 &p : c.a) A->points[A->nb++].Init(p.first, p.second);
        for (const P2 &p : c.b) B->points[B->nb++].Init(p.first, p.second);
        // The operation is chosen through this global and stays set after the call, so it is
        // written before Boolean in each case.
        BOOLEAN_ADD = c.unite ? 1 : 0;
        // The answer goes into the global Result, which the next Boolean or Add overwrites. It
        // must be read before then.
        Boolean(A.get(), B.get());
        EXPECT_EQ(Result.offset.x, 0.0f) << c.what;
        if (c.points >= 0) {
            EXPECT_EQ(Result.nb, c.points) << c.what;
        }
        // An area of 0 in the table turns this check off. The plain diamond case uses it and
        // relies on Clipper for its area.
        if (c.area > 0) {
            EXPECT_NEAR(Area(Result), c.area, 1e-4) << c.what;
        }
        EXPECT_GT(Area(Result), 0.0) << c.what << ": counter-clockwise";
        // Where Clipper cannot be used, the counts and areas worked out by hand above are still
        // checked.
        if (!clipper_oracle::Available()) continue;
        clipper_oracle::Polygon pa, pb;
        for (const P2 &p : c.a) pa.push_back(p);
        for (const P2 &p : c.b) pb.push_back(p);
        const auto solution = clipper_oracle::Combine(pa, pb, c.unite);
        ASSERT_FALSE(solution.empty()) << c.what;
        // The loop of largest absolute area is the outer boundary, since a hole lies inside it and
        // may carry the opposite sign. The pointer refers into solution, which must not change
        // while it is in use.
        const clipper_oracle::Polygon *outer = &solution[0];
        for (const auto &s : solution)
            if (fabs(clipper_oracle::Area(s)) > fabs(clipper_oracle::Area(*outer))) outer = &s;
        EXPECT_NEAR(Area(Result), clipper_oracle::Area(*outer), 1e-4) << c.what;
        std::vector<P2> oracle;
        for (const auto &q : *outer) oracle.push_back({(float)q.first, (float)q.second});
        // Equal counts together with covering in both directions show the same vertices without
        // depending on which one either outline starts from.
        EXPECT_EQ((size_t)Result.nb, oracle.size()) << c.what;
        EXPECT_TRUE(Covers(PointsOf(Result), oracle, 1e-4f)) << c.what;
        EXPECT_TRUE(Covers(oracle, PointsOf(Result), 1e-4f)) << c.what;
    }
}

TEST_F(FormBoolean, SpecialOperands) {
    auto sq = Make({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    auto far = Make({{5, 5}, {6, 5}, {6, 6}, {5, 6}});
    auto empty = Make({});
    // Disjoint: only the first outline's loop.
    BOOLEAN_ADD = 1;
    Boolean(sq.get(), far.get());
    // The result follows one loop from the first segment of the first operand, so a separate
    // second square is not reported even in a union.
    EXPECT_EQ(Result.nb, 4);
    EXPECT_TRUE(Covers(PointsOf(Result), PointsOf(*sq), 1e-6f));
    // An empty operand, or nothing surviving, gives an empty result.
    Boolean(sq.get(), empty.get());
    EXPECT_EQ(Result.nb, 0);
    Boolean(empty.get(), sq.get());
    EXPECT_EQ(Result.nb, 0);
    auto big = Make({{-1, -1}, {3, -1}, {3, 3}, {-1, 3}});
    BOOLEAN_ADD = 0;
    // The square lies wholly within the larger one, so the difference leaves no segment to start a
    // loop from.
    Boolean(sq.get(), big.get());
    EXPECT_EQ(Result.nb, 0);
    // Offsets take part: the far square moved onto the first's corner.
    far->offset.Init(-3.5f, -3.5f);
    // The far square now covers 1.5 to 2.5 on both axes and overlaps the first by 0.5 * 0.5. The
    // union has area 4 + 1 - 0.25 = 4.75. BOOLEAN_ADD has to be set again because the difference
    // above left it at 0.
    BOOLEAN_ADD = 1;
    Boolean(sq.get(), far.get());
    EXPECT_NEAR(Area(Result), 4.75, 1e-4);
    EXPECT_EQ(Result.nb, 8);
    // Two squares sharing one corner exactly: the shared point is one.
    auto touch = Make({{2, 2}, {4, 2}, {4, 4}, {2, 4}});
    Boolean(sq.get(), touch.get());
    EXPECT_EQ(Result.nb, 4);  // disjoint interiors: the first loop
}

TEST_F(FormBoolean, NextSegmentIsTheFirstLeavingThePoint) {
    // An entry holds the start point, the end point and the used mark. Two entries leave point 2,
    // so the test can tell which is taken.
    std::vector<CSegment2D0i> list = {{1, 2, 0}, {2, 3, 0}, {2, 5, 0}};
    EXPECT_EQ(GetNext(2, &list), 3);
    // The used mark is set on the entry that was followed but is not consulted when searching. A
    // caller walking a loop must therefore notice by itself that it has come back to a segment.
    EXPECT_EQ(GetNext(2, &list), 3);  // followed before, still the first
    EXPECT_EQ(list[1].used, 1);
    EXPECT_EQ(list[2].used, 0);
    // Point 4 starts no segment, and -1 is the answer that ends a walk.
    EXPECT_EQ(GetNext(4, &list), -1);
}

TEST_F(FormBoolean, ConcatenationIgnoresOffsets) {
    auto a = Make({{0, 0}, {2, 0}, {2, 2}});
    auto b = Make({{0, 2}, {0, 1}});
    b->offset.Init(10, 10);
    a->offset.Init(3, 3);
    // Add appends the second outline's points to the first's and then simplifies. Applied offsets
    // would shift the two parts differently, by (3, 3) and (10, 10), so the plain coordinates
    // below show that neither was used.
    Add(a.get(), b.get());
    EXPECT_EQ(PointsOf(Result), (std::vector<P2>{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));  // (0, 1) is straight on
    EXPECT_EQ(Result.len[3], 1.0f);
    std::unique_ptr<CForm> c1(new CForm), c2(new CForm);
    c1->circle(1.0f, 3000);
    c2->circle(2.0f, 3000);
    Add(c1.get(), c2.get());
    // Together the circles have 6,000 points, more than fit. Only the upper bound is fixed, since
    // the simplification may drop points too.
    EXPECT_LE(Result.nb, FORM_MAX_POINTS);
}

// --- Forms file ------------------------------------------------------------------

struct FormsFile : FormsTest {
    std::string dir, path;
    void SetUp() override {
        // The base fixture runs first here and last in TearDown, so the groups are cleared around
        // the file handling as well.
        FormsTest::SetUp();
        // mkdtemp replaces the six X characters in place, so the template must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/formsXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/forms.dat";
        // The first 1,024 bytes of this buffer go into the file as they are. Clearing it all, not
        // just the first character, keeps the bytes after the name predictable for the byte
        // comparisons.
        memset(str_image_filename, 0, sizeof str_image_filename);
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so the file has to go first.
        remove(path.c_str());
        rmdir(dir.c_str());
        memset(str_image_filename, 0, sizeof str_image_filename);
        FormsTest::TearDown();
    }
    // A file that cannot be opened gives an empty vector, which then fails the caller's size or
    // content check.
    static std::vector<uint8_t> Read(const std::string &p) {
        std::vector<uint8_t> b;
        FILE *f = fopen(p.c_str(), "rb");
        if (!f) return b;
        // This is an int and not a char, so that a 0xFF byte in the file is not mistaken for EOF.
        int c;
        while ((c = fgetc(f)) != EOF) b.push_back((uint8_t)c);
        fclose(f);
        return b;
    }
};

TEST_F(FormsFile, EmptyEditorGivesTheHeaderOnly) {
    strcpy(str_image_filename, "relief.png");
    ASSERT_TRUE(FormsBackupTo(path.c_str()));
    const std::vector<uint8_t> b = Read(path);
    // The header is 1,024 bytes of name followed by a 4-byte group count.
    ASSERT_EQ(b.size(), 1028u);
    EXPECT_STREQ((const char *)b.data(), "relief.png");
    EXPECT_EQ(b[1024] | b[1025] | b[1026] | b[1027], 0);
    // A different name is put in place so that the restore has something visible to overwrite.
    strcpy(str_image_filename, "other");
    ASSERT_TRUE(FormsRestoreFrom(path.c_str()));
    EXPECT_STREQ(str_image_filename, "relief.png");
    EXPECT_EQ(Formes.Length, 0);
    EXPECT_FALSE(FormsRestoreFrom((dir + "/missing.dat").c_str()));
}

TEST_F(FormsFile, RoundTripIsByteExact) {
    memset(str_image_filename, 'x', 2000);  // cut at 1,024 bytes, no NUL
    CForm *f = FormsNewGroupWith(nullptr);
    f->spiral(40, 3, 2.5f);
    f->offset.Init(1.25f, -3.5f);
    // The odd values given to reserved, offset and one length must survive the file, though the
    // shape functions would not produce them.
    f->reserved = 77;
    f->len[5] = 2.0f;
    f = Formes[0].forms.InsertLast();  // an outline without points
    f->tag = 9;
    CLForm *g = Formes.InsertLast();
    g->forms.InsertLast()->circle(1.0f, 12);
    Formes.InsertLast();  // an empty group
    const std::vector<uint8_t> before = FormsFileBytes();
    // An outline takes 24 bytes plus 12 per point, for x, y and the length, and each group starts
    // with a 4-byte count. The sum is 1028 + 4 + 504 + 24 + 4 + 168 + 4 = 1,736 bytes. The empty
    // outline and the empty group still cost their 24 and 4 bytes.
    EXPECT_EQ(before.size(), 1028u + 4 + (24 + 12 * 40) + 24 + 4 + (24 + 12 * 12) + 4);
    ASSERT_TRUE(FormsBackupTo(path.c_str()));
    EXPECT_EQ(Read(path), before);
    FormsDeleteAll();
    // With the buffer cleared, the x at index 1023 can only come from the file, and the 0 at index
    // 1024 shows that the restore did not write past the stored 1,024 bytes.
    memset(str_image_filename, 0, sizeof str_image_filename);
    ASSERT_TRUE(FormsRestoreFrom(path.c_str()));
    EXPECT_EQ(str_image_filename[1023], 'x');
    EXPECT_EQ(str_image_filename[1024], 0);
    ASSERT_EQ(Formes.Length, 3);
    EXPECT_EQ(FormsOutline(0, 0)->reserved, 77);
    EXPECT_EQ(FormsOutline(0, 0)->len[5], 2.0f);
    EXPECT_EQ(FormsOutline(0, 1)->nb, 0);
    EXPECT_EQ(FormsOutline(0, 1)->tag, 9);
    EXPECT_EQ(FormsFileBytes(), before);
    // Restoring appends: twice doubles the groups.
    ASSERT_TRUE(FormsRestoreFrom(path.c_str()));
    EXPECT_EQ(Formes.Length, 6);
}

TEST_F(FormsFile, MalformedFilesAreRefusedWhole) {
    FormsNewGroupWith(nullptr)->quad(1, 1);
    FormsNewGroupWith(nullptr)->tri(2);
    strcpy(str_image_filename, "kept");
    // These bytes are taken once, before any attempt to read, and are the base of nearly every
    // broken variant below.
    std::vector<uint8_t> good = FormsFileBytes();
    // The vector is taken by value, so the patched copy is returned and good stays intact. The
    // calls can also be nested to change several words.
    auto put = [](std::vector<uint8_t> b, size_t at, int32_t v) {
        memcpy(&b[at], &v, 4);
        return b;
    };
    const size_t g0 = 1028, o0 = g0 + 4;  // first group count, first outline
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    // A whole outline of 4,097 points, every byte present.
    std::vector<uint8_t> big(1024 + 4 + 4 + 24 + 12 * 4097, 0);
    // One group, one outline and an nb of 4,097 with all its data there: the refusal must come
    // from the point limit, since no byte is lacking.
    big = put(put(put(big, 1024, 1), 1028, 1), 1032 + 4, 4097);
    // The counts are tried below zero, above what the data holds and, with 0x7fffffff outlines of
    // at least 24 bytes, at a size that no longer fits in 32 bits. The cuts fall in the name, in
    // the group count and in the last length.
    const Case cases[] = {
        {"4,097 points present", big},
        {"shorter than the name", std::vector<uint8_t>(good.begin(), good.begin() + 1000)},
        {"no group count", std::vector<uint8_t>(good.begin(), good.begin() + 1026)},
        {"negative group count", put(good, 1024, -1)},
        {"group count past the data", put(good, 1024, 3)},
        {"negative outline count", put(good, g0, -2)},
        {"nb of 4,097", put(good, o0 + 4, 4097)},
        {"negative nb", put(good, o0 + 4, -1)},
        {"cut inside the last lengths", std::vector<uint8_t>(good.begin(), good.end() - 2)},
        {"huge outline count", put(good, g0, 0x7fffffff)},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(FormsReadBytes(c.bytes.data(), c.bytes.size())) << c.what;
        // A refused file must change neither the groups nor the name, even if its first group was
        // readable. Everything therefore has to be checked before anything is stored.
        EXPECT_EQ(Formes.Length, 2) << c.what;
        EXPECT_STREQ(str_image_filename, "kept") << c.what;
    }
    EXPECT_TRUE(FormsReadBytes(good.data(), good.size()));
    EXPECT_EQ(Formes.Length, 4);
    // The outline's word after its offset is read last and kept.
    std::vector<uint8_t> twice = put(put(good, o0 + 8, 5), o0 + 20, 6);
    // Groups 0 to 3 are already there, so this file's first outline is at group 4. Its words at 8
    // and 20 both go to reserved, and the later one, 6, wins over 5.
    EXPECT_TRUE(FormsReadBytes(twice.data(), twice.size()));
    EXPECT_EQ(FormsOutline(4, 0)->reserved, 6);
}

// A group of many outlines, as a backup of a large edit writes it, is
// restored whole from its file, and written back the same.
TEST_F(FormsFile, ManyOutlinesAreRestored) {
    // These two names hide the fixture's members, so the fixture's own directory stays empty and
    // this file is removed at the end of the test.
    const std::string dir = ::testing::TempDir();
    const std::string path = dir + "/many_forms.dat";
    // The limit that refuses an outline of 4,097 points must not be applied to the number of
    // outlines in a group, and 32,769 is one more than 2 to the power 15.
    for (int m : {4097, 32769}) {
        SCOPED_TRACE(m);
        // The zero bytes after the two counts are already valid outlines: 24 bytes each with an nb
        // of 0. For 4,097 outlines the file is 1,032 + 98,328 = 99,360 bytes.
        std::vector<uint8_t> bytes(1024 + 4 + 4 + 24 * (size_t)m, 0);
        const int32_t one = 1;
        memcpy(&bytes[1024], &one, 4);
        memcpy(&bytes[1028], &m, 4);
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        // Closing flushes the buffered bytes, without which the restore could read a shorter file.
        fclose(f);
        ASSERT_TRUE(FormsRestoreFrom(path.c_str()));
        ASSERT_EQ(Formes.Length, 1);
        EXPECT_EQ(Formes.First->data.forms.Length, m);
        // The vectors are compared inside EXPECT_TRUE so that a failure does not print hundreds of
        // thousands of bytes.
        EXPECT_TRUE(FormsFileBytes() == bytes);
        // Restoring appends, so the next size would find two groups instead of one without this.
        FormsDeleteAll();
    }
    remove(path.c_str());
}

// --- Sweeps and extrusions ---------------------------------------------------------

struct FormMeshes : FormsTest {};

void ExpectFinished(const CObject3D *o) {
    EXPECT_EQ(o->Env, 0);
    EXPECT_EQ(o->Attribut, 0);
    EXPECT_EQ(o->Modified, 1);
    EXPECT_EQ(o->Coo.x, 0.0f);
    for (int f = 0; f < o->nFaces; f++) EXPECT_EQ(o->Faces[f].nT + o->Faces[f].Tag + o->Faces[f].Tag2, 0);
}

TEST_F(FormMeshes, ExtrudedSquareIsClosedWithTwiceItsArea) {
    auto sq = Make({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
    // An offset this far out would push x past 1 in the loop below if the single-outline extrusion
    // applied it.
    sq->offset.Init(50, 50);  // not applied
    CObject3D *o = FormExtrudeObject(sq.get());
    ASSERT_NE(o, nullptr);
    // The two caps have 4 vertices each and the sides their own 2 * 4, giving 16. The faces are 2
    // * 2 for the caps and 2 * 4 for the sides, giving 12.
    EXPECT_EQ(o->nVertices, 16);
    EXPECT_EQ(o->nFaces, 12);
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < o->nVertices; i++) {
        lo = std::min(lo, o->Vertices[i].Stok.y);
        hi = std::max(hi, o->Vertices[i].Stok.y);
        EXPECT_LE(fabsf(o->Vertices[i].Stok.x), 1.0f);
    }
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, 1.0f);
    // Caps and sides do not share vertices, so the mesh only closes once equal positions are
    // merged. That leaves 8 vertices, 18 edges and 12 faces, and 8 - 18 + 12 = 2 is the Euler
    // number of a closed body without holes.
    const meshcheck::Welded w = meshcheck::Weld(*o, 1e-4f);
    EXPECT_TRUE(w.Closed());
    EXPECT_EQ(w.Euler(), 2);
    // Counter-clockwise: the faces look inward (area 4, height 2).
    EXPECT_NEAR(meshcheck::SignedVolume(*o), -8.0, 1e-4);
    ExpectFinished(o);
    Release(o);
    // The side faces' pattern holds in either direction: the last one is
    // (base + k, base + n + k, base + n + k') for k = 3 of n = 4, base 8.
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        // The outline itself is turned, so the second pass works on a clockwise square. The pass
        // with false has to come first.
        if (reversed) sq->reverse();
        o = FormExtrudeObject(sq.get());
        ASSERT_NE(o, nullptr);
        const CFace &last = o->Faces[o->nFaces - 1];
        // With base 8, n = 4 and k = 3 the corners are 8 + 3 = 11, 8 + 4 + 3 = 15 and, as k' wraps
        // to 0, 8 + 4 + 0 = 12.
        EXPECT_EQ(last.i0, 11);
        EXPECT_EQ(last.i1, 15);
        EXPECT_EQ(last.i2, 12);
        EXPECT_NEAR(meshcheck::SignedVolume(*o), reversed ? 8.0 : -8.0, 1e-4);
        Release(o);
    }

    // A non-convex outline: the L-shape of area 7.
    auto ell = Make({{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}});
    o = FormExtrudeObject(ell.get());
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(meshcheck::Weld(*o, 1e-4f).Closed());
    EXPECT_NEAR(meshcheck::SignedVolume(*o), -14.0, 1e-3);
    Release(o);
    // The faces follow the outline's direction: clockwise, they look out.
    ell->reverse();
    o = FormExtrudeObject(ell.get());
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(meshcheck::Weld(*o, 1e-4f).Closed());
    EXPECT_NEAR(meshcheck::SignedVolume(*o), 14.0, 1e-3);
    Release(o);
    auto two = Make({{0, 0}, {1, 0}});
    // Fewer than three points enclose no area, so no object is made and the caller gets null, as
    // it does for a null outline.
    EXPECT_EQ(FormExtrudeObject(two.get()), nullptr);
    EXPECT_EQ(FormExtrudeObject(nullptr), nullptr);
}

TEST_F(FormMeshes, ExtrusionOfAllOutlinesAppliesTheirOffsets) {
    FormsNewGroupWith(nullptr)->quad(1, 1);
    CForm *b = FormsNewGroupWith(nullptr);
    b->quad(0.5f, 0.5f);
    b->offset.Init(10, 0);
    // An outline with two points has no surface, and it must not stop the other outlines from
    // being extruded.
    FormsNewGroupWith(nullptr)->nb = 2;  // skipped
    CObject3D *o = FormExtrudeAllObject(&Formes);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->nVertices, 32);
    EXPECT_EQ(o->nFaces, 24);
    // The half sizes 1 and 0.5 give areas 4 and 1, and the height of 2 turns them into volumes 8
    // and 2.
    EXPECT_NEAR(meshcheck::SignedVolume(*o), -(8.0 + 2.0), 1e-4);  // counter-clockwise quads
    float maxx = -1e9f;
    for (int i = 0; i < o->nVertices; i++) maxx = std::max(maxx, o->Vertices[i].Stok.x);
    // The second quad reaches 0.5 beyond its offset of 10. Without the offset the largest x would
    // be 1.
    EXPECT_EQ(maxx, 10.5f);
    EXPECT_TRUE(meshcheck::Weld(*o, 1e-4f).Closed());
    Release(o);
    FormsDeleteAll();
    EXPECT_EQ(FormExtrudeAllObject(&Formes), nullptr);
}

TEST_F(FormMeshes, RevolvedRectangleMatchesItsSolidOfRevolution) {
    const int n = 64;
    std::unique_ptr<CForm> path(new CForm);
    path->circle(5.0f, n);
    auto rect = Make({{1, -0.5f}, {2, -0.5f}, {2, 0.5f}, {1, 0.5f}});
    CObject3D *o = FormSweepObject(path.get(), rect.get());
    ASSERT_NE(o, nullptr);
    // A closed path has one ring of 4 vertices per path point, and the last ring joins the first.
    // That makes 64 strips of 4 quads, or 512 triangles, and leaves no end to cap.
    EXPECT_EQ(o->nVertices, n * 4);
    EXPECT_EQ(o->nFaces, 2 * n * 4);
    EXPECT_TRUE(meshcheck::Closed(*o));  // rings share their vertices, no caps
    // Ring 0 stands upright at (5, 0, 0): section y along +Y, x along the
    // horizontal side vector.
    const CVector r0 = o->Vertices[0].Stok, r2 = o->Vertices[2].Stok;
    EXPECT_NEAR(r0.y, -0.5f, 1e-6);
    EXPECT_NEAR(r2.y, 0.5f, 1e-6);
    EXPECT_NEAR(fabsf(r0.x - 5.0f), 1.0f, 1e-5);
    EXPECT_NEAR(r0.z, 0.0f, 1e-5);
    // Pappus: 2 pi times the distance of the section's centre times its
    // area; the section lies on the inner side (radii 3 to 4).
    const double exact = 2 * M_PI * 3.5 * 1.0;
    const double v = meshcheck::SignedVolume(*o);
    // The counter-clockwise section makes the ring's faces look inward.
    EXPECT_NEAR(-v, exact * (n / (2 * M_PI)) * sin(2 * M_PI / n), exact * 2e-3);
    ExpectFinished(o);
    Release(o);
}

TEST_F(FormMeshes, OpenPathGivesACappedTubeAndLengthsScaleRings) {
    auto path = Make({{0, 0}, {0, 4}, {0, 8}}, 1);
    // The length of a path point scales the section placed there, so the middle ring is 4 x 4
    // while the two ends stay 2 x 2.
    path->len[1] = 2.0f;
    auto sq = Make({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
    CObject3D *o = FormSweepObject(path.get(), sq.get());
    ASSERT_NE(o, nullptr);
    const int m = 4, n = 3;
    // Three rings of 4 make 12 vertices and the cap copies add 8. The two strips have 8 triangles
    // each and each cap has 2, so there are also 20 faces.
    EXPECT_EQ(o->nVertices, n * m + 2 * m);  // caps on copies
    EXPECT_EQ(o->nFaces, (n - 1) * 2 * m + 2 * 2);
    EXPECT_TRUE(meshcheck::Weld(*o, 1e-4f).Closed());
    EXPECT_FALSE(meshcheck::Closed(*o));  // cap vertices are separate copies
    // Side 2 x 2 over the first half of the path, 4 x 4 at its middle:
    // two frustums of height 4.
    const double frustum = 4.0 / 3.0 * (4 + 16 + 8);
    // A frustum has volume h / 3 * (A + B + sqrt(A * B)): 4 / 3 * (4 + 16 + 8) = 37.33, and twice
    // that is 74.67.
    EXPECT_NEAR(meshcheck::SignedVolume(*o), -2 * frustum, 1e-3);  // counter-clockwise section
    // Ring 1 is twice the size of ring 0.
    EXPECT_NEAR(fabsf(o->Vertices[m].Stok.y), 2.0f, 1e-6);
    EXPECT_NEAR(fabsf(o->Vertices[0].Stok.y), 1.0f, 1e-6);
    Release(o);
    auto one = Make({{0, 0}}, 1);
    // A path needs two points to have a direction, so a single one gives null.
    EXPECT_EQ(FormSweepObject(one.get(), sq.get()), nullptr);
    EXPECT_EQ(FormSweepObject(path.get(), nullptr), nullptr);
}

TEST_F(FormMeshes, ProfilesWrapAndStayInsideTheirTables) {
    // Values wrap into a span of 64: -1 becomes 63 and 130 becomes 2. Positive multiples of 64
    // stay at 64 rather than 0, so a lookup has to treat entry 64 as the first one. Infinity and
    // NaN give 0, which keeps the index usable.
    EXPECT_EQ(f_mod(-1.0f), 63.0f);
    EXPECT_EQ(f_mod(130.0f), 2.0f);
    EXPECT_EQ(f_mod(128.0f), 64.0f);
    EXPECT_EQ(f_mod(64.0f), 64.0f);
    EXPECT_EQ(f_mod(INFINITY), 0.0f);
    EXPECT_EQ(f_mod(NAN), 0.0f);
    EXPECT_EQ(getHeightValue(0.5f), 0.0f);
    EXPECT_EQ(getHeightValue2(0.5f), 1.0f);
    // Only the first and last entries are set, so the readings below show which table entries are
    // blended. The position in the table is t * 63 * PERIOD.
    HEIGHTS[0] = 4.0f;
    HEIGHTS[63] = 2.0f;
    PERIOD = 64.0f / 63.0f;  // t = 1 reaches u = 64: the entry after the last is the first
    EXPECT_NEAR(getHeightValue(1.0f), 4.0f, 1e-3);
    PERIOD = 1.0f;
    EXPECT_FLOAT_EQ(getHeightValue(1.0f), 2.0f);
    // The position is 63.5, half way between the last entry, 2, and the first one again, 4, which
    // gives 3.
    EXPECT_FLOAT_EQ(getHeightValue(63.5f / 63.0f), 3.0f);
    FormsResetHeights();
    EXPECT_EQ(HEIGHTS[0], 0.0f);
}

// Each setter stores its value in the global that scales, repeats or
// offsets one of the two profiles.
TEST_F(FormMeshes, SettersScaleRepeatAndOffsetTheProfiles) {
    struct Keep {
        // The initializers read the globals when keep is created and the destructor writes them
        // back, so the values are restored however the test is left.
        float a = AMPLITUDE, p = PERIOD, a2 = AMPLITUDE2, p2 = PERIOD2, b2 = BASE2;
        ~Keep() {
            AMPLITUDE = a;
            PERIOD = p;
            AMPLITUDE2 = a2;
            PERIOD2 = p2;
            BASE2 = b2;
            FormsResetHeights();
        }
    } keep;
    FormsResetHeights();
    // Tables rising by one per entry: at t = 1/63 the first profile reads
    // entry PERIOD (repeat), the second entry PERIOD2.
    for (int i = 0; i < FORM_HEIGHTS; i++) HEIGHTS[i] = HEIGHTS2[i] = (float)i;
    // Both columns are given for every setter, so one that wrote the other profile's global would
    // be noticed.
    struct Case {
        void (*set)(float);
        float value;
        float h, h2;  // getHeightValue and getHeightValue2 at t = 1/63
    } cases[] = {
        {SetAmplitude, 3.0f, 3.0f, 2.0f},
        {SetPeriod, 5.0f, 5.0f, 2.0f},
        {SetAmplitude2, 0.5f, 1.0f, 1.5f},
        {SetPeriod2, 4.0f, 1.0f, 5.0f},
        {SetBase2, -2.0f, 1.0f, -1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // With everything at 1 the first profile gives 1 and the second, base plus amplitude times
        // entry, gives 1 + 1 = 2. A case changes one factor only: SetAmplitude2(0.5) gives 1 + 0.5
        // = 1.5 and SetPeriod2(4) gives 1 + 4 = 5.
        AMPLITUDE = PERIOD = AMPLITUDE2 = PERIOD2 = BASE2 = 1.0f;
        c.set(c.value);
        EXPECT_NEAR(getHeightValue(1.0f / 63.0f), c.h, 1e-4f);
        EXPECT_NEAR(getHeightValue2(1.0f / 63.0f), c.h2, 1e-4f);
    }
}

}  // namespace
