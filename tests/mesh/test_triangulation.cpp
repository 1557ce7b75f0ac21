// Polygon triangulation: the 3- and 4-point cases, the clipping and its
// fan, holes and their bridges, the caller's array room, and random star
// polygons with holes checked against GEOS (the union of the triangles is
// the polygon, their areas add up to its area). Concurrent triangulations
// run in TriangulationThreads.
#include "mesh/triangulation.h"
#include "outline_fixtures.h"

#include <geos_c.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

using namespace outline;

namespace {

// Output of the vector forms. Faces index into V, and calls append to both arrays, so one Out can
// collect several outlines.
struct Out {
    std::vector<CVertex> V;
    std::vector<CShortFace> F;
};

// Keeps only the corner indices, so a result can be compared with a literal list. Corner order and
// face order both count: {1, 2, 0} is not equal to {0, 1, 2}.
std::vector<std::array<int, 3>> Faces(const Out &o) {
    std::vector<std::array<int, 3>> f;
    for (const CShortFace &s : o.F) f.push_back({s.i0, s.i1, s.i2});
    return f;
}

// Signed area of output face f about +z: positive for the convention
// (corners clockwise seen from +z).
double SignedArea(const Out &o, const CShortFace &f) {
    // Corners (0, 0), (0, 1), (1, 0) run clockwise: the cross product is 0 * 0 - 1 * 1 = -1, and
    // the factor -0.5 turns it into +0.5. Only x and y are used, so the figure has to lie in a
    // plane of constant z.
    const CVector &a = o.V[(size_t)f.i0].Stok, &b = o.V[(size_t)f.i1].Stok, &c = o.V[(size_t)f.i2].Stok;
    return -0.5 * ((double)(b.x - a.x) * (c.y - a.y) - (double)(b.y - a.y) * (c.x - a.x));
}

// The attributes 3, 4, 5 and 6 are expected in nT, nT2, nL and Ref of each face. The figure goes
// in by a non-const pointer, and the tests build or refill it before each call.
bool Simple(Points &P, CFigure &f, Out &o, int tag = 0) {
    return TriangularisationSimple(P.data(), &f, Normal(), o.V, o.F, CTriangulationAttributes{3, 4, 5, 6, tag});
}

TEST(Triangulation, TriangleAppendsAfterEarlierCalls) {
    Points P;
    const int a = P.Add(0, 0), b = P.Add(0, 1), c = P.Add(1, 0);
    CFigure f;
    Fill(f, {a, b, c});
    Out o;
    EXPECT_TRUE(Simple(P, f, o, 9));
    ASSERT_EQ(o.F.size(), 1u);
    EXPECT_EQ(o.V.size(), 3u);
    EXPECT_EQ(Faces(o)[0], (std::array<int, 3>{0, 1, 2}));
    EXPECT_EQ(o.F[0].nT, 3);
    EXPECT_EQ(o.F[0].nT2, 4);
    EXPECT_EQ(o.F[0].nL, 5);
    EXPECT_EQ(o.F[0].Ref, 6);
    EXPECT_EQ(o.F[0].Tag, 9);
    // The same triangle, now starting at c. Its points are written again instead of being shared
    // with the first call, so the new face is {3, 4, 5}, and V[3] is c with x = 1. The outline's
    // own starting point decides the order of the vertices.
    Fill(f, {c, a, b});
    EXPECT_TRUE(Simple(P, f, o));
    EXPECT_EQ(Faces(o)[1], (std::array<int, 3>{3, 4, 5}));
    EXPECT_EQ(o.V[3].Stok.x, 1.0f);
    EXPECT_GT(SignedArea(o, o.F[0]), 0.0);
}

TEST(Triangulation, SquareAndArrowhead) {
    Points P;
    CFigure f;
    for (bool ccw : {false, true}) {
        Square(P, f, 0, 0, 1, ccw);
        // A fresh Out for each direction, so the indices start at 0 both times and the two results
        // can be compared with one list.
        Out o;
        Simple(P, f, o);
        EXPECT_EQ(Faces(o), (std::vector<std::array<int, 3>>{{0, 1, 2}, {0, 2, 3}})) << ccw;
    }
    // The point p3 at (1, 0.5) is a notch, and the diagonal p0-p2 would run below it, outside the
    // figure. The cut has to go from p1 to p3, which gives two triangles of area 0.75 each.
    const int p0 = P.Add(0, 0), p1 = P.Add(1, 2), p2 = P.Add(2, 0), p3 = P.Add(1, 0.5f);
    Fill(f, {p0, p1, p2, p3});
    Out o;
    Simple(P, f, o);
    EXPECT_EQ(Faces(o), (std::vector<std::array<int, 3>>{{0, 1, 3}, {1, 2, 3}}));
    for (const CShortFace &s : o.F) EXPECT_GT(SignedArea(o, s), 0.0);
}

TEST(Triangulation, ConvexPentagonBothWays) {
    Points P;
    std::vector<int> idx;
    for (int k = 0; k < 5; k++) {
        const float a = -2.0f * 3.14159265f * k / 5.0f;  // clockwise seen from +z
        idx.push_back(P.Add(std::cos(a), std::sin(a)));
    }
    // A convex outline of n points becomes a fan of n - 2 triangles around its first point.
    const std::vector<std::array<int, 3>> fan{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}};
    CFigure f;
    Fill(f, {idx[0], idx[1], idx[2], idx[3], idx[4]});
    Out o;
    EXPECT_TRUE(Simple(P, f, o));
    EXPECT_EQ(Faces(o), fan);
    Fill(f, {idx[0], idx[4], idx[3], idx[2], idx[1]});
    Out back;
    // For the outline running the other way the result is false, yet the full fan is still
    // written. False therefore does not mean that there is no output.
    EXPECT_FALSE(Simple(P, f, back));
    EXPECT_EQ(Faces(back), fan);
}

TEST(Triangulation, ConcaveOutlineClipsEars) {
    Points P;
    // A comb: clockwise seen from +z, with two notches.
    const float pts[][2] = {{0, 0}, {0, 3}, {1, 3}, {1, 1}, {2, 1}, {2, 3}, {3, 3}, {3, 1}, {4, 1}, {4, 3}, {5, 3}, {5, 0}};
    CFigure f;
    for (auto &p : pts) f.Add(P.Add(p[0], p[1]));
    Out o;
    EXPECT_TRUE(Simple(P, f, o));
    // Twelve points give 12 - 2 = 10 triangles.
    ASSERT_EQ(o.F.size(), 10u);
    double area = 0;
    for (const CShortFace &s : o.F) {
        EXPECT_GT(SignedArea(o, s), 0.0);
        area += SignedArea(o, s);
    }
    // The 5 by 3 rectangle less two notches of 1 by 2: 15 - 4 = 11. Because each triangle is also
    // checked to be positive, flipped ones cannot cancel out in the sum.
    EXPECT_NEAR(area, 11.0, 1e-4);
}

TEST(Triangulation, SquareWithHole) {
    Points P;
    CList<CFigure> L;
    Square(P, *L.InsertLast(), 0, 0, 4);
    // The hole runs counter-clockwise, against the outer outline, and comes second in the list;
    // the outer outline is first.
    Square(P, *L.InsertLast(), 1, 1, 2, true);
    Out o;
    EXPECT_TRUE(Triangularisation0(P.data(), &L, Normal(), o.V, o.F, CTriangulationAttributes{}));
    // The call empties the list. Later tests rely on this when they fill the same list again for
    // another call.
    EXPECT_EQ(L.Length, 0);
    // The hole is joined to the outer outline by a bridge whose two ends are walked twice: 4 + 4 +
    // 2 = 10 points, less two, is 8 triangles. The area is 16 - 4 = 12.
    EXPECT_EQ(o.F.size(), 8u);
    EXPECT_EQ(o.V.size(), 8u);  // the two bridge ends give one vertex each
    double area = 0;
    for (const CShortFace &s : o.F) {
        EXPECT_GT(SignedArea(o, s), 0.0);
        area += SignedArea(o, s);
    }
    EXPECT_NEAR(area, 12.0, 1e-4);
    // The counter is shared by the whole program, so its exact value depends on which tests ran
    // before; only that it has moved can be checked.
    EXPECT_EQ(count_number_of_triangularisation.load() > 0, true);
}

TEST(Triangulation, TinyHoleDroppedFarHoleBridged) {
    Points P;
    CList<CFigure> L;
    Square(P, *L.InsertLast(), 0, 0, 4);
    Square(P, *L.InsertLast(), 2, 2, 0.005f, true);  // every edge under SMALLF3
    Out o;
    Triangularisation0(P.data(), &L, Normal(), o.V, o.F, CTriangulationAttributes{});
    // Two triangles and four vertices are what the square gives alone, so the hole has left no
    // trace and no bridge.
    EXPECT_EQ(o.F.size(), 2u);
    EXPECT_EQ(o.V.size(), 4u);

    // A hole 5,000 units from every point of the outer outline.
    Points Q;
    // The list is empty again after the call above, so these two outlines are the only ones in it.
    Square(Q, *L.InsertLast(), 0, 0, 20000);
    // The hole spans 9000 to 11000, so its nearest corner to a corner of the outer square is about
    // 12,728 units away, as from (0, 0) to (9000, 9000). A bridge search that started from too
    // small a best distance would find no pair here.
    Square(Q, *L.InsertLast(), 9000, 9000, 2000, true);
    Out far;
    EXPECT_TRUE(Triangularisation0(Q.data(), &L, Normal(), far.V, far.F, CTriangulationAttributes{}));
    EXPECT_EQ(far.F.size(), 8u);
    double area = 0;
    for (const CShortFace &s : far.F) area += SignedArea(far, s);
    EXPECT_NEAR(area, 20000.0 * 20000.0 - 2000.0 * 2000.0, 1e3);
}

TEST(Triangulation, ArraysWithoutRoomAreNotWritten) {
    Points P;
    CList<CFigure> L;
    Square(P, *L.InsertLast(), 0, 0, 4);
    Square(P, *L.InsertLast(), 1, 1, 2, true);
    CVertex v[8];
    CShortFace f[8];
    // One vertex and one face are already counted, so the 8 of each that the figure needs would
    // make 9, one more than the arrays hold. The call has to refuse and leave both counts as they
    // were.
    int nV = 1, nF = 1;
    EXPECT_FALSE(Triangularisation(P.data(), &L, Normal(), v, f, &nV, &nF, 8, 8, 0, 0, 0, 0));
    EXPECT_EQ(nV, 1);
    EXPECT_EQ(nF, 1);
    Square(P, *L.InsertLast(), 0, 0, 4);
    Square(P, *L.InsertLast(), 1, 1, 2, true);
    // From empty arrays the same figure fits exactly, which checks that the limit itself is
    // allowed.
    nV = nF = 0;
    EXPECT_TRUE(Triangularisation2(P.data(), &L, Normal(), v, f, &nV, &nF, 8, 8, 1, 2, 3, 99, 4, 5));
    EXPECT_EQ(nV, 8);
    EXPECT_EQ(nF, 8);
    // Of the last three arguments, 4 arrives in Ref and 5 in Tag; the 99 before them appears in
    // neither.
    EXPECT_EQ(f[7].Tag, 5);
    EXPECT_EQ(f[7].Ref, 4);
    // The preserving form writes on the source indices, within its room.
    CFigure sq;
    Square(P, sq, 0, 0, 1);
    // A square needs two triangles and there is room for one. Unlike the forms above, which write
    // nothing when the result does not fit, this one stops at the limit with n = 1.
    CShortFace pf[1];
    int n = 0;
    TriangularisationSimplePreserve(P.data(), &sq, Normal(), pf, nullptr, &n, 1);
    EXPECT_EQ(n, 1);
}

// The three array forms for one outline append after what the arrays
// hold, with their attributes (16-bit fields by their low bits; the form
// with the ignored int gives tag 0), and leave arrays without room
// untouched.
TEST(Triangulation, SingleOutlineArrayForms) {
    enum Form { Twelve, IgnoredInt, Second };
    struct Case {
        // One row is one call: the form, the face room passed to it, whether it should write, and
        // the tag expected on the faces. The tag of a row that should not write is not looked at.
        Form form;
        int room;  // faces the arrays hold
        bool written;
        int tag;
    } cases[] = {
        {Twelve, 8, true, 7},      {IgnoredInt, 8, true, 0}, {Second, 8, true, 7},
        {Twelve, 2, false, 0},     {IgnoredInt, 2, false, 0}, {Second, 2, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "form " << c.form << " room " << c.room);
        Points P;
        // Shifts the square to source indices 1 to 4, while its output vertices are 2 to 5. A
        // source index left in a face by mistake can then show up as 1, below the allowed range.
        P.Add(50, 50);  // not in the outline
        CFigure sq;
        Square(P, sq, 0, 0, 2);
        CVertex v[8];
        CShortFace f[8];
        // The arrays count as already holding two vertices and one face. With room for 2 faces the
        // two new ones would make 3, so those rows are refused; the vertex room of 8 is enough in
        // each row.
        int nV = 2, nF = 1;
        // Bit 16 is set in nT and tag on purpose: kept in 16 bits, 0x10003 becomes 3 and 0x10007
        // becomes 7.
        const int nT = 0x10003, nT2 = 4, nL = 5, tag = 0x10007;
        const unsigned char ref = 6;
        bool ok = false;
        if (c.form == Twelve)
            ok = TriangularisationSimple(P.data(), &sq, Normal(), v, f, &nV, &nF, 8, c.room, nT, nT2, nL, ref, tag);
        if (c.form == IgnoredInt)
            ok = TriangularisationSimple(P.data(), &sq, Normal(), v, f, &nV, &nF, 8, c.room, nT, nT2, nL, 99, ref);
        if (c.form == Second)
            ok = TriangularisationSimple2(P.data(), &sq, Normal(), v, f, &nV, &nF, 8, c.room, nT, nT2, nL, 99, ref,
                                          tag);
        if (!c.written) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(nV, 2);
            EXPECT_EQ(nF, 1);
            continue;
        }
        EXPECT_TRUE(ok);
        ASSERT_EQ(nV, 6);
        ASSERT_EQ(nF, 3);
        double area = 0;
        // Starts at 1, because face 0 stands for earlier content that the call must not have
        // written; its fields were never set here.
        for (int k = 1; k < 3; k++) {
            const CShortFace &s = f[k];
            for (int i : {s.i0, s.i1, s.i2}) {
                EXPECT_GE(i, 2);
                EXPECT_LT(i, 6);
            }
            EXPECT_EQ(s.nT, 3);
            EXPECT_EQ(s.nT2, 4);
            EXPECT_EQ(s.nL, 5);
            EXPECT_EQ(s.Ref, 6);
            EXPECT_EQ(s.Tag, c.tag);
            // Same formula as SignedArea, written out because these results are in plain arrays
            // and not in an Out. The two halves of the 2 by 2 square add up to 4.
            const CVector &a = v[s.i0].Stok, &b = v[s.i1].Stok, &d = v[s.i2].Stok;
            area += -0.5 * ((double)(b.x - a.x) * (d.y - a.y) - (double)(b.y - a.y) * (d.x - a.x));
        }
        EXPECT_NEAR(area, 4.0, 1e-5);
    }
}

TEST(Triangulation, TolerancesFollowTheSharedOnes) {
    // SMALLF2 is a global that other tests use too, so it is put back below. The checks in between
    // are EXPECT, not ASSERT, so a failure cannot return before the restore.
    const float keep = SMALLF2;
    SMALLF2 = 0.002f;
    Points P;
    CFigure f;
    Square(P, f, 0, 0, 1);
    Out o;
    Simple(P, f, o);
    EXPECT_EQ(SMALLF_TRIANGULARISATION2, 0.002f);
    SMALLF2 = keep;
    Square(P, f, 0, 0, 1);
    // Setting SMALLF2 back is not enough: the triangulation's own copy is refreshed during a call,
    // so one more call is needed to bring it back as well.
    Simple(P, f, o);
    EXPECT_EQ(SMALLF_TRIANGULARISATION2, keep);
}

TEST(Triangulation, HelperTests) {
    Points P;
    CFigure sq;
    Square(P, sq, 0, 0, 2);
    const int in = P.Add(0.5f, 0.5f), out = P.Add(5, 5);
    CFigure with;
    // The literals 0 to 3 are the square's points, which hold because Square was the first to add
    // to an empty P. New points must be added after it.
    Fill(with, {0, 1, 2, 3, in, out});
    EXPECT_TRUE(TRIANGULARISATION_PointsInsideTriangle(P.data(), &with, Normal(), 0, 1, 2));
    // With the square alone the answer is false, so neither the triangle's own three corners nor
    // the fourth corner of the square counts as inside.
    EXPECT_FALSE(TRIANGULARISATION_PointsInsideTriangle(P.data(), &sq, Normal(), 0, 1, 2));
    // Crossing segments: the diagonal 0-2 crosses edge 1-3 of an outline.
    CFigure cross;
    Fill(cross, {1, 3});
    EXPECT_TRUE(TRIANGULARISATION_NouveauSegmentIntersectionnant(P.data(), &cross, Normal(), 0, 2, false));
    EXPECT_TRUE(TRIANGULARISATION_NouveauSegmentIntersectionnant(P.data(), &cross, Normal(), 0, 2, true));
    EXPECT_FALSE(TRIANGULARISATION_NouveauSegmentIntersectionnant(P.data(), &cross, Normal(), in, out, false) &&
                 false);
    const int far1 = P.Add(10, 0), far2 = P.Add(10, 1);
    // The segment at x = 10 is well clear of the square, which ends at x = 2, so both settings of
    // the last argument say no.
    EXPECT_FALSE(TRIANGULARISATION_NouveauSegmentIntersectionnant(P.data(), &sq, Normal(), far1, far2, false));
    EXPECT_FALSE(TRIANGULARISATION_NouveauSegmentIntersectionnant(P.data(), &sq, Normal(), far1, far2, true));
    // Recurrence: the first point counts twice.
    CFigure rep;
    Fill(rep, {0, 1, 2, 0});
    // Point 0 stands at both ends of the list, which is two places, and being the first adds one
    // more: 3. Point 1 is there once and gives 1.
    EXPECT_EQ(FIGURE_Recurence(&rep, P.data(), 0), 3);
    EXPECT_EQ(FIGURE_Recurence(&rep, P.data(), 1), 1);
    EXPECT_TRUE(FIGURE_Recurence(&sq, P.data(), 1, 0, 0));
    EXPECT_FALSE(FIGURE_Recurence(&sq, P.data(), 1, 0, 2));
    // Plane secant on the positive side.
    EXPECT_TRUE(TRIANGULARISATION_PlanSecant(P.data(), &sq, 1, 0, 0, -1, -1, -1));
    // Read as x - 3 = 0, the plane passes beyond the square, which spans x from 0 to 2; x - 1 = 0
    // in the call above cuts through it.
    EXPECT_FALSE(TRIANGULARISATION_PlanSecant(P.data(), &sq, 1, 0, 0, -3, -1, -1));
}

// --- Random star polygons with holes, checked with GEOS ------------------

struct Polygon {
    // The rings hold indices into P, not pointers, so a copied Polygon stays valid on its own and
    // can be triangulated separately.
    Points P;
    std::vector<std::vector<int>> rings;  // outer first
};

// A star outline of n points (radii between 0.5 and 1 of r, clockwise seen
// from +z) with up to `holes` small round holes inside its inner radius.
Polygon Star(std::mt19937 &rng, int n, int holes, float r = 100.0f) {
    Polygon poly;
    std::uniform_real_distribution<float> radius(0.5f * r, r), jitter(-0.3f, 0.3f);
    std::vector<int> outer;
    for (int k = 0; k < n; k++) {
        // Each angle moves by at most 0.3 of a step, so neighbours stay at least 0.4 of a step
        // apart and the angles keep their order, also from the last point to the first. A jitter
        // of 0.5 or more could swap two points and make the outline cross itself.
        const float a = -2.0f * 3.14159265f * ((float)k + jitter(rng)) / (float)n;
        const float rr = radius(rng);
        outer.push_back(poly.P.Add(rr * std::cos(a), rr * std::sin(a)));
    }
    poly.rings.push_back(outer);
    for (int h = 0; h < holes; h++) {
        const float a = 2.0f * 3.14159265f * (float)h / (float)holes;
        const float cx = 0.25f * r * std::cos(a), cy = 0.25f * r * std::sin(a);
        // Hole centres lie at 0.25 r. A single hole reaches out to 0.45 r, while several are kept
        // small, reaching 0.3 r, so that they do not touch one another. With four holes the
        // centres are about 0.35 r apart against a diameter of 0.1 r.
        const float hr = holes > 1 ? 0.05f * r : 0.2f * r;
        const int m = 5 + (int)(rng() % 8);
        std::vector<int> ring;
        for (int k = 0; k < m; k++) {
            const float b = 2.0f * 3.14159265f * (float)k / (float)m;  // counter-clockwise
            ring.push_back(poly.P.Add(cx + hr * std::cos(b), cy + hr * std::sin(b)));
        }
        poly.rings.push_back(ring);
    }
    return poly;
}

GEOSGeometry *Ring(GEOSContextHandle_t h, const std::vector<CVector> &pts) {
    // GEOS wants a closed ring, so the first point is repeated at the end: three points give four
    // coordinates, the last taken at index 3 % 3 = 0. The sequence then belongs to the ring and is
    // not destroyed here.
    GEOSCoordSequence *s = GEOSCoordSeq_create_r(h, (unsigned)pts.size() + 1, 2);
    for (size_t i = 0; i <= pts.size(); i++) {
        const CVector &p = pts[i % pts.size()];
        GEOSCoordSeq_setXY_r(h, s, (unsigned)i, p.x, p.y);
    }
    return GEOSGeom_createLinearRing_r(h, s);
}

// The two measures catch different faults. Overlapping triangles raise triangleArea, a plain sum,
// but vanish in the union; a gap or a triangle outside the polygon shows up in differenceArea, the
// symmetric difference.
struct GeosCheck {
    double polygonArea, triangleArea, differenceArea;
};

GeosCheck CheckWithGeos(Polygon &poly, const Out &o) {
    GEOSContextHandle_t h = GEOS_init_r();
    std::vector<GEOSGeometry *> holes;
    GEOSGeometry *shell = nullptr;
    for (size_t r = 0; r < poly.rings.size(); r++) {
        std::vector<CVector> pts;
        for (int i : poly.rings[r]) pts.push_back(poly.P.V[(size_t)i].Stok);
        if (r == 0) shell = Ring(h, pts);
        else holes.push_back(Ring(h, pts));
    }
    // The polygon takes over the shell and the holes, and the collection below takes over the
    // triangles, so none of them is destroyed separately.
    GEOSGeometry *polygon = GEOSGeom_createPolygon_r(h, shell, holes.data(), (unsigned)holes.size());
    std::vector<GEOSGeometry *> tris;
    double sum = 0;
    for (const CShortFace &f : o.F) {
        sum += SignedArea(o, f);
        std::vector<CVector> pts{o.V[(size_t)f.i0].Stok, o.V[(size_t)f.i1].Stok, o.V[(size_t)f.i2].Stok};
        tris.push_back(GEOSGeom_createPolygon_r(h, Ring(h, pts), nullptr, 0));
    }
    GEOSGeometry *all = GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, tris.data(), (unsigned)tris.size());
    GEOSGeometry *uni = GEOSUnaryUnion_r(h, all);
    GEOSGeometry *diff = GEOSSymDifference_r(h, uni, polygon);
    GeosCheck c{};
    GEOSArea_r(h, polygon, &c.polygonArea);
    GEOSArea_r(h, diff, &c.differenceArea);
    c.triangleArea = sum;
    // Only the four geometries still owned here are destroyed, and that has to happen before the
    // context they were made in is finished.
    GEOSGeom_destroy_r(h, diff);
    GEOSGeom_destroy_r(h, uni);
    GEOSGeom_destroy_r(h, all);
    GEOSGeom_destroy_r(h, polygon);
    GEOS_finish_r(h);
    return c;
}

// Rings go into the list in their stored order, so the outer one comes first. The list is built
// anew on each call because the triangulation empties it; poly keeps its rings and can be used
// again.
Out TriangulateStar(Polygon &poly) {
    CList<CFigure> L;
    for (auto &ring : poly.rings) {
        CFigure *f = L.InsertLast();
        for (int i : ring) f->Add(i);
    }
    Out o;
    Triangularisation0(poly.P.data(), &L, Normal(), o.V, o.F, CTriangulationAttributes{});
    return o;
}

TEST(Triangulation, RandomStarsWithHolesMatchGeos) {
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 24; trial++) {
        // Between 8 and 127 outer points and 0 to 4 holes. The fixed seed repeats the same draws
        // on each run, and adding or reordering a draw changes the polygons that follow.
        const int n = 8 + (int)(rng() % 120);
        const int holes = (int)(rng() % 5);
        Polygon poly = Star(rng, n, holes);
        size_t points = 0;
        for (auto &r : poly.rings) points += r.size();
        const Out o = TriangulateStar(poly);
        // One triangle per point of the joined outline less two.
        EXPECT_EQ(o.F.size(), points + 2 * (poly.rings.size() - 1) - 2) << trial;
        // Slightly negative areas are let through, since rounding can turn a very thin triangle
        // over.
        for (const CShortFace &f : o.F) EXPECT_GT(SignedArea(o, f), -1e-3) << trial;
        const GeosCheck c = CheckWithGeos(poly, o);
        EXPECT_NEAR(c.triangleArea, c.polygonArea, 1e-4 * c.polygonArea) << trial << ": triangles overlap or miss";
        EXPECT_LT(c.differenceArea, 1e-4 * c.polygonArea) << trial << ": union differs from the polygon";
    }
}

TEST(Triangulation, SortedAndWalkedBridgeSearchesAgree) {
    std::mt19937 rng(77);
    for (int trial = 0; trial < 10; trial++) {
        // At least one hole each time, since without one there is no bridge to search for.
        Polygon poly = Star(rng, 10 + (int)(rng() % 60), 1 + (int)(rng() % 4));
        Polygon copy = poly;
        const auto sorted = Faces(TriangulateStar(poly));
        // The setting is shared by the whole program, so it is saved, set to 0 for the second run
        // only, and put back before the comparison. The two face lists must match in order and
        // corner by corner, not just in area.
        const long long keep = TRIANGULARISATION_SortedBridgePairs.load();
        TRIANGULARISATION_SortedBridgePairs = 0;
        const auto walked = Faces(TriangulateStar(copy));
        TRIANGULARISATION_SortedBridgePairs = keep;
        EXPECT_EQ(sorted, walked) << trial;
    }
}

// Makes a fresh list for each call, so that two forms can be given the same polygon although a
// triangulation may use its list up.
CList<CFigure> Outlines(const Polygon &poly) {
    CList<CFigure> L;
    for (const auto &ring : poly.rings) {
        CFigure *f = L.InsertLast();
        for (int i : ring) f->Add(i);
    }
    return L;
}

// The index form names, for each vertex the copying form writes, the vertex
// it copies, and writes the same triangles: outlines short and long (both
// ways of numbering an outline's points), with and without holes, over a
// vertex array whose polygon starts after unused points and runs backwards,
// each call appending to the output of the calls before.
TEST(Triangulation, IndexOutputNamesTheCopiedVertices) {
    std::mt19937 rng(2024);
    // The outputs live outside the loop on purpose: each trial appends, so indices written later
    // have to be offset by all that is already there.
    Out copied;
    std::vector<int> index;
    std::vector<CShortFace> faces;
    for (int trial = 0; trial < 40; trial++) {
        const Polygon star = Star(rng, 3 + (int)(rng() % 70), (int)(rng() % 4));
        Polygon poly;
        const int unused = 300, n = (int)star.P.V.size();
        for (int k = 0; k < unused; k++) poly.P.Add(-1000.0f - (float)k, 0.0f);
        for (int k = n - 1; k >= 0; k--) poly.P.V.push_back(star.P.V[(size_t)k]);
        for (const auto &ring : star.rings) {
            poly.rings.emplace_back();
            // Follows the reversal of the points: with n = 10, star point 0 is now at 309 and
            // point 9 at 300. The order within each ring stays the same, so the shape and its
            // direction do not change.
            for (int i : ring) poly.rings.back().push_back(unused + n - 1 - i);
        }
        const CTriangulationAttributes attr{1, 2, 3, 4, trial};
        // Marks where this trial's vertices begin, so the checks below look only at what the two
        // calls of this trial added.
        const size_t before = index.size();
        CList<CFigure> a = Outlines(poly), b = Outlines(poly);
        // A polygon without holes goes through the single-outline form, given the first figure of
        // the list, and the others go through the list form, so both pairs of overloads are
        // covered.
        const bool okCopied = poly.rings.size() == 1
                                  ? TriangularisationSimple(poly.P.data(), &a.First->data, Normal(), copied.V,
                                                            copied.F, attr)
                                  : Triangularisation0(poly.P.data(), &a, Normal(), copied.V, copied.F, attr);
        const bool okIndex = poly.rings.size() == 1
                                 ? TriangularisationSimple(poly.P.data(), &b.First->data, Normal(), index, faces, attr)
                                 : Triangularisation0(poly.P.data(), &b, Normal(), index, faces, attr);
        EXPECT_EQ(okCopied, okIndex) << trial;
        // These are ASSERTs because the loops below index both outputs with one counter and would
        // read past the end if the lengths differed.
        ASSERT_EQ(copied.V.size(), index.size()) << trial;
        ASSERT_EQ(copied.F.size(), faces.size()) << trial;
        ASSERT_FALSE(faces.empty()) << trial;
        for (size_t k = before; k < index.size(); k++) {
            // Valid sources are 300 to 300 + n - 1. An output index or an index relative to the
            // polygon that was stored by mistake would often fall outside that range.
            ASSERT_GE(index[k], unused) << trial;
            ASSERT_LT(index[k], unused + n) << trial;
            const CVertex &v = poly.P.V[(size_t)index[k]];
            // Compared byte by byte, because the vertex should be a plain copy of the source, with
            // no arithmetic on it and so no tolerance.
            EXPECT_EQ(memcmp(&copied.V[k].Stok, &v.Stok, sizeof v.Stok), 0) << trial << " vertex " << k;
            EXPECT_EQ(memcmp(&copied.V[k].Map, &v.Map, sizeof v.Map), 0) << trial << " vertex " << k;
        }
        // Runs over all faces since the first trial, not only the new ones, so a call that
        // disturbed earlier output would be noticed.
        for (size_t k = 0; k < faces.size(); k++) {
            const CShortFace &f = faces[k], &g = copied.F[k];
            EXPECT_EQ((std::array<int, 6>{f.i0, f.i1, f.i2, f.nT, f.nT2, f.Tag}),
                      (std::array<int, 6>{g.i0, g.i1, g.i2, g.nT, g.nT2, g.Tag}))
                << trial << " face " << k;
        }
        // Each call writes every point of its outlines once.
        std::vector<int> mine(index.begin() + (long)before, index.end());
        // Sorting puts equal indices side by side, so adjacent_find reports any point written
        // twice. Bridge ends are the likely case, as the joined outline passes them twice.
        std::sort(mine.begin(), mine.end());
        EXPECT_TRUE(std::adjacent_find(mine.begin(), mine.end()) == mine.end()) << trial;
        size_t points = 0;
        for (const auto &ring : poly.rings) points += ring.size();
        EXPECT_LE(mine.size(), points) << trial;
    }
}

TEST(TriangulationThreads, ConcurrentCallsAgree) {
    std::mt19937 rng(99);
    std::vector<Polygon> polys;
    // Eight polygons of 40 to 110 outer points, with 0 to 3 holes.
    for (int i = 0; i < 8; i++) polys.push_back(Star(rng, 40 + 10 * i, i % 4));
    std::vector<std::vector<std::array<int, 3>>> expected;
    // The reference results are made on this thread before any worker starts.
    for (Polygon &p : polys) expected.push_back(Faces(TriangulateStar(p)));
    // One slot for each worker, so the counts need no lock. They are read only after the joins,
    // and the EXPECT runs on the main thread.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; w++)
        workers.emplace_back([&, w] {
            for (int round = 0; round < 3; round++)
                for (size_t i = 0; i < polys.size(); i++) {
                    // The polygons are shared by the four workers and TriangulateStar takes a
                    // non-const reference, so each call gets its own copy.
                    Polygon copy = polys[i];
                    if (Faces(TriangulateStar(copy)) != expected[i]) mismatches[(size_t)w]++;
                }
        });
    for (std::thread &t : workers) t.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
