// Placement of 2D quads without OpenGL: corners and texture coordinates of
// rectangles, tapers and rotated quads on the window and on secondary
// surfaces, viewport culling and depth.
#include "render/quad_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

struct Target {
    int surface;      // -1 the window
    float cx, cy;     // centre of the target (screen matrix translation)
    float halfH;      // screen matrix y scale
    float decalX, decalY;
    int stage0;
};

std::unique_ptr<C3DAPIBASE> RendererFor(const Target &t) {
    std::unique_ptr<C3DAPIBASE> r(new C3DAPIBASE);
    float *s = MatrixElements(r->screenMatrix);
    s[12] = t.cx;
    s[13] = t.cy;
    s[5] = t.halfH;
    r->currentTarget = t.surface;
    r->quadDecal[0] = t.decalX;
    r->quadDecal[1] = t.decalY;
    r->stageTexture[0] = t.stage0;
    return r;
}

struct RectCase {
    const char *name;
    Target target;
    float x, y, shift, w, h;
    float ex[4], ey[4], ev[4];  // expected corners and v coordinates (u is 0.25/0.75)
};

TEST(QuadPlacement, RectanglesAndTapers) {
    const RectCase cases[] = {
        {"window", {-1, 160, 100, 100, 0, 0, 3}, 10, 20, 0, 30, 40,
         {-150, -120, -120, -150}, {-80, -80, -40, -40}, {0.1f, 0.1f, 0.9f, 0.9f}},
        {"window with decal", {-1, 160, 100, 100, 5, 7, 3}, 10, 20, 0, 30, 40,
         {-145, -115, -115, -145}, {-73, -73, -33, -33}, {0.1f, 0.1f, 0.9f, 0.9f}},
        // Mirrored about the surface's horizontal centre line: rows negate.
        {"surface", {0, 64, 64, 64, 0, 0, 3}, 10, 20, 0, 30, 40,
         {-54, -24, -24, -54}, {44, 44, 4, 4}, {0.1f, 0.1f, 0.9f, 0.9f}},
        {"surface with decal", {0, 64, 64, 64, 2, 3, 3}, 10, 20, 0, 30, 40,
         {-52, -22, -22, -52}, {47, 47, 7, 7}, {0.1f, 0.1f, 0.9f, 0.9f}},
        {"surface texture flips v", {-1, 160, 100, 100, 0, 0, -2}, 10, 20, 0, 30, 40,
         {-150, -120, -120, -150}, {-80, -80, -40, -40}, {0.9f, 0.9f, 0.1f, 0.1f}},
        {"no texture keeps v", {0, 64, 64, 64, 0, 0, STAGE_NO_TEXTURE}, 10, 20, 0, 30, 40,
         {-54, -24, -24, -54}, {44, 44, 4, 4}, {0.1f, 0.1f, 0.9f, 0.9f}},
        {"taper", {-1, 0, 0, 1, 0, 0, 3}, 10, 20, 6, 30, 40,
         {16, 46, 40, 10}, {20, 20, 60, 60}, {0.1f, 0.1f, 0.9f, 0.9f}},
    };
    for (const RectCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = RendererFor(c.target);
        QuadCorners q;
        QuadRectCorners(QuadFrameOf(*r, true, true), c.x, c.y, c.shift, c.w, c.h, 0.25f, 0.1f,
                        0.75f, 0.9f, &q);
        for (int k = 0; k < 4; k++) {
            EXPECT_FLOAT_EQ(q.x[k], c.ex[k]) << "corner " << k;
            EXPECT_FLOAT_EQ(q.y[k], c.ey[k]) << "corner " << k;
            EXPECT_FLOAT_EQ(q.u[k], (k == 0 || k == 3) ? 0.25f : 0.75f) << "corner " << k;
            EXPECT_NEAR(q.v[k], c.ev[k], 1e-6f) << "corner " << k;
        }
    }
}

TEST(QuadPlacement, FramesWithoutMirrorOrFlip) {
    // Quads that ignore the target (Quad0, Quad2) and rotated depth quads that
    // never flip their coordinates.
    auto r = RendererFor({0, 64, 64, 64, 0, 0, -1});
    QuadFrame f = QuadFrameOf(*r, false, false);
    EXPECT_EQ(f.mirrored, 0);
    EXPECT_EQ(f.flipV, 0);
    QuadCorners q;
    QuadRectCorners(f, 10, 20, 0, 30, 40, 0, 0.25f, 1, 1, &q);
    EXPECT_FLOAT_EQ(q.y[0], -44.0f);
    EXPECT_FLOAT_EQ(q.y[2], -4.0f);
    EXPECT_FLOAT_EQ(q.v[0], 0.25f);
    // The same target with the flip: ay = 0.25 becomes 0.75 in corners 0 and 1.
    QuadRectCorners(QuadFrameOf(*r, true, true), 10, 20, 0, 30, 40, 0, 0.25f, 1, 1, &q);
    EXPECT_FLOAT_EQ(q.v[0], 0.75f);
    EXPECT_FLOAT_EQ(q.v[1], 0.75f);
    EXPECT_FLOAT_EQ(q.v[2], 0.0f);
}

TEST(QuadPlacement, RotatedQuads) {
    struct {
        const char *name;
        Target target;
        float angle;
        float ex[4], ey[4];
    } cases[] = {
        {"90 degrees", {-1, 0, 0, 1, 0, 0, 3}, 90, {95, 95, 105, 105}, {110, 90, 90, 110}},
        {"0 degrees", {-1, 0, 0, 1, 0, 0, 3}, 0, {90, 110, 110, 90}, {95, 95, 105, 105}},
        {"30 degrees", {-1, 0, 0, 1, 0, 0, 3}, 30,
         {100 - 10 * 0.8660254f - 5 * 0.5f, 100 + 10 * 0.8660254f - 5 * 0.5f,
          100 + 10 * 0.8660254f + 5 * 0.5f, 100 - 10 * 0.8660254f + 5 * 0.5f},
         {100 + 10 * 0.5f - 5 * 0.8660254f, 100 - 10 * 0.5f - 5 * 0.8660254f,
          100 - 10 * 0.5f + 5 * 0.8660254f, 100 + 10 * 0.5f + 5 * 0.8660254f}},
        // On a surface of half height 150 the centre row 100 lands at 200 and
        // every offset is mirrored.
        {"90 degrees on a surface", {2, 0, 0, 150, 0, 0, 3}, 90, {95, 95, 105, 105},
         {190, 210, 210, 190}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = RendererFor(c.target);
        QuadCorners q;
        QuadRotCorners(QuadFrameOf(*r, true, true), 100, 100, 10, 5, c.angle, 0, 0, 1, 1, &q);
        for (int k = 0; k < 4; k++) {
            EXPECT_NEAR(q.x[k], c.ex[k], 1e-3f) << "corner " << k;
            EXPECT_NEAR(q.y[k], c.ey[k], 1e-3f) << "corner " << k;
        }
    }
}

TEST(QuadPlacement, ViewportCulling) {
    const int32_t vp[4] = {10, 20, 300, 200};
    struct {
        float x, y, w, h, shift;
        bool kept;
    } cases[] = {
        {300, 50, 10, 10, 0, true},   // touching the right edge
        {301, 50, 10, 10, 0, false},  // one pixel past it
        {0, 50, 10, 10, 0, true},     // right side touching the left edge
        {-1, 50, 10, 10, 0, false},
        {50, 10, 10, 10, 0, true},    // bottom touching the top edge
        {50, 9, 10, 10, 0, false},
        {50, 200, 10, 10, 0, true},
        {50, 201, 10, 10, 0, false},
        {5, 50, 10, 10, 5, true},     // taper: the left test moves with the shift
        {5, 50, 10, 10, 6, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QuadInViewport(vp, c.x, c.y, c.w, c.h, c.shift), c.kept)
            << c.x << "," << c.y << " shift " << c.shift;
}

TEST(QuadPlacement, DepthQuadsDropEmptyAndInvalid) {
    const int32_t vp[4] = {0, 0, 320, 200};
    struct {
        float x, y, w, h;
        bool kept, keptWhole;  // first QuadZ form, second (whole-pixel) form
    } cases[] = {
        {10, 10, 0.5f, 10, true, false}, {10, 10, 10, 0.5f, true, false},
        {10, 10, -1.5f, 10, true, true}, {10, 10, 0, 10, false, false},
        {10, 10, 10, 0, false, false},   {-30, 10, 10, 10, false, false},
        {330, 10, 10, 10, false, false}, {NAN, 10, 10, 10, false, false},
        {10, 10, 10, NAN, false, false}, {10, 10, 3e20f, 10, true, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DepthQuadVisible(vp, c.x, c.y, c.w, c.h, false), c.kept) << c.x << " " << c.w;
        EXPECT_EQ(DepthQuadVisible(vp, c.x, c.y, c.w, c.h, true), c.keptWhole) << c.x << " " << c.w;
    }
    EXPECT_FLOAT_EQ(QuadDepthOf(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(QuadDepthOf(0.0f), 0.5f);
    EXPECT_FLOAT_EQ(QuadDepthOf(-1.0f), 1.0f);
}

}  // namespace
