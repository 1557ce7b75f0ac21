// Thick lines of the stroke drawings: triangle counts, the area they cover
// and their reach, for ordinary, tapered, degenerate and absurd inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "builtins/services_strokes.h"

namespace {

float Area(const CVector2 *c) {
    return 0.5f * std::fabs((c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[2].x - c[0].x) * (c[1].y - c[0].y));
}

// Distance of p to the segment a-b.
float Distance(CVector2 p, CVector2 a, CVector2 b) {
    float dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    float t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
    t = std::fmax(0.0f, std::fmin(1.0f, t));
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

CVector2 P(float x, float y) {
    CVector2 v;
    v.Init(x, y);
    return v;
}

}  // namespace

TEST(StrokeThickLines, TrianglesCoverTheBodyAndTwoHalfDiscs) {
    struct Case { CVector2 a, b; float r1, r2; int m; };
    const Case cases[] = {
        {P(10, 20), P(110, 20), 5, 5, 4},     // horizontal, small ends
        {P(0, 0), P(30, 40), 40, 40, 9},      // slanted, 40 / 8 + 4 ends
        {P(5, 5), P(5, 5), 8, 8, 5},          // no length: a disc
        {P(0, 0), P(0, 100), 4, 12, 5},       // tapered
    };
    std::vector<CVector2> out;
    for (const Case &c : cases) {
        int n = ThickLineTriangles(c.a, c.b, c.r1, c.r2, &out);
        ASSERT_EQ(n, 2 + 2 * c.m);
        float area = 0, reach = 0;
        for (int t = 0; t < n; t++) {
            area += Area(&out[3 * t]);
            for (int k = 0; k < 3; k++) reach = std::fmax(reach, Distance(out[3 * t + k], c.a, c.b));
        }
        float len = std::hypot(c.b.x - c.a.x, c.b.y - c.a.y);
        float ends = 0.5f * c.m * (c.r1 * c.r1 + c.r2 * c.r2) * std::sin(3.14159265f / c.m);
        float body = (c.r1 + c.r2) * len;  // the trapezoid
        EXPECT_NEAR(area, body + ends, 1e-3f * (body + ends)) << n;
        EXPECT_LE(reach, std::fmax(c.r1, c.r2) * 1.0001f);
    }
}

// Wide ends get max(r1, r2) / 8 + 4 triangles each (2,016 pixels and more
// too), up to the bound where a line would take the frame for ever; a count
// that is not a number or leaves the int range gives no round end.
TEST(StrokeThickLines, AbsurdRadiiStayBounded) {
    std::vector<CVector2> out;
    EXPECT_EQ(ThickLineTriangles(P(0, 0), P(1, 1), 4000, 4000, &out), 2 + 2 * 504);
    EXPECT_EQ(ThickLineTriangles(P(0, 0), P(1, 1), 100000, 3, &out), 2 + 2 * 12504);
    EXPECT_EQ(ThickLineTriangles(P(0, 0), P(1, 1), 1e9f, 1e9f, &out), 2 + 2 * RECG_MAX_ROUND);
    EXPECT_EQ(ThickLineTriangles(P(0, 0), P(1, 1), 1e11f, 1e11f, &out), 2);
    EXPECT_EQ(ThickLineTriangles(P(0, 0), P(1, 1), NAN, NAN, &out), 2);
    EXPECT_EQ(ThickLineTriangles(P(0, 0), P(1, 1), -100, -100, &out), 2);
    EXPECT_EQ(ThickLineTriangles(P(0, 0), P(INFINITY, 0), 3, 3, &out), 10);
    // Without a video mode the drawing entry points draw nothing and return.
    Drawlinestuff(0, 0, 10, 10, 3, 3, 1, 1, 1, 1);
}
