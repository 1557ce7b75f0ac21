// The CPU rasteriser: spans and depth modes, the triangle set-up (rows,
// winding, clipping), the alpha blend and its wrapping, the surface slots;
// and its coverage and depth order against Mesa drawing the same triangles
// with an orthographic pixel projection into a framebuffer object.
#include "render/software_renderer.h"
#include "tests/render/gl_test_window.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A rasteriser with one surface of w x h cleared to (0, Far).
struct SoftSurface {
    CSoftwareRenderer r;
    SoftSurface(int w, int h, int mode) {
        r.SetScreen(w, h);
        EXPECT_EQ(r.AddSurface(), 0);
        r.SetRenderTarget(0);
        r.Clear(0, r.Far);
        r.SetParams(RS_DEPTH, mode);
    }
    ~SoftSurface() { r.Free(); }
    // The pixels whose value is v, as a w x h mask.
    std::vector<int> Covered(int v) {
        std::vector<int> m((size_t)r.Width * r.Height);
        for (int y = 0; y < r.Height; y++)
            for (int x = 0; x < r.Width; x++) m[(size_t)y * r.Width + x] = r.GetValue(x, y) == v;
        return m;
    }
};

CVector2 SoftV2(float x, float y) { return MakeVector2(x, y); }

}  // namespace

TEST(SoftRender, ConstructedStateAndSlots) {
    CSoftwareRenderer r;
    EXPECT_EQ(r.CurrentSurface, nullptr);
    EXPECT_EQ(r.Width, 0);
    EXPECT_EQ(r.DepthMode, 0);
    EXPECT_FLOAT_EQ(r.Near, 0.001f);
    EXPECT_FLOAT_EQ(r.Far, 10000.0f);
    r.SetScreen(4, 4);
    for (int i = 0; i < SOFTRENDER_SURFACES; i++) EXPECT_EQ(r.AddSurface(), i);
    EXPECT_EQ(r.AddSurface(), -1);  // all 16 taken
    EXPECT_EQ(r.CurrentSurface, nullptr);
    r.SetRenderTarget(3);
    EXPECT_EQ(r.CurrentSurface, r.Surfaces[3]);
    r.SetRenderTarget(16);
    EXPECT_EQ(r.CurrentSurface, nullptr);
    r.SetRenderTarget(-1);
    EXPECT_EQ(r.CurrentSurface, nullptr);
    r.Free();
    for (int i = 0; i < SOFTRENDER_SURFACES; i++) EXPECT_EQ(r.Surfaces[i], nullptr);
    EXPECT_EQ(r.Width, 4);
    // A free slot as target: clears and triangles do nothing, reads are 0.
    r.SetRenderTarget(0);
    r.Clear(7, 3.0f);
    r.Flat(SoftV2(0, 0), SoftV2(4, 4), SoftV2(0, 4), 1, 1.0f);
    EXPECT_EQ(r.GetValue(0, 1), 0);
    EXPECT_EQ(r.GetZ(0, 1), 0.0f);
}

TEST(SoftRender, ReadsOutsideAndAGrownScreen) {
    SoftSurface s(8, 8, 2);
    s.r.Clear(0, 10000.0f);
    EXPECT_EQ(s.r.GetZ(-1, 0), 0.0f);
    EXPECT_EQ(s.r.GetZ(0, -1), 0.0f);
    EXPECT_EQ(s.r.GetZ(8, 0), 0.0f);
    EXPECT_EQ(s.r.GetZ(0, 0), 10000.0f);
    s.r.SetValue(8, 0, 5);  // ignored
    s.r.SetValue(1, 1, 5);
    EXPECT_EQ(s.r.GetValue(1, 1), 5);
    EXPECT_EQ(s.r.GetZ(1, 1), 10000.0f);  // the depth stays
    // A surface made for 8 x 8 is not written past its end after the screen
    // grows: nothing is drawn into it nor read from it until it shrinks back.
    s.r.SetScreen(64, 64);
    s.r.Clear(9, 1.0f);
    s.r.Fill(40, 0, 64, 9, 1.0f);
    EXPECT_EQ(s.r.GetValue(1, 1), 0);
    s.r.SetScreen(8, 8);
    EXPECT_EQ(s.r.GetValue(1, 1), 5);
}

TEST(SoftRender, SpansAndDepthModes) {
    {
        SoftSurface s(8, 2, 2);
        s.r.Fill(0, 2, 5, 7, 1.0f);
        for (int x = 0; x < 8; x++) EXPECT_EQ(s.r.GetValue(x, 0), (x >= 2 && x < 5) ? 7 : 0) << x;
        for (int x = 0; x < 8; x++) EXPECT_EQ(s.r.GetValue(x, 1), 0);
        s.r.Fill(1, -3, 2, 4, 1.0f);   // clipped on the left
        s.r.Fill(1, 6, 20, 4, 1.0f);   // and on the right
        EXPECT_EQ(s.r.GetValue(0, 1), 4);
        EXPECT_EQ(s.r.GetValue(2, 1), 0);
        EXPECT_EQ(s.r.GetValue(7, 1), 4);
        s.r.Fill(2, 0, 8, 4, 1.0f);    // rows outside
        s.r.Fill(-1, 0, 8, 4, 1.0f);
    }
    // Stored depth 5; a write of depth d in mode m.
    struct Case {
        int mode;
        float depth;
        bool written;
    } cases[] = {
        {0, 5.0f, false}, {1, 5.0f, false}, {2, 5.0f, true},  {3, 5.0f, false}, {0, 3.0f, true},
        {1, 3.0f, false}, {0, 7.0f, false}, {1, 7.0f, true},  {2, 0.0f, false}, {2, -1.0f, false},
        {0, -1.0f, false}, {3, 3.0f, false},
    };
    for (const Case &c : cases) {
        SoftSurface s(4, 1, c.mode);
        s.r.Clear(1, 5.0f);
        s.r.Fill(0, 0, 4, 2, c.depth);
        EXPECT_EQ(s.r.GetValue(1, 0), c.written ? 2 : 1) << c.mode << " " << c.depth;
        EXPECT_EQ(s.r.GetZ(1, 0), c.written ? c.depth : 5.0f);
        // The general span applies the same test.
        s.r.Clear(1, 5.0f);
        s.r.Fill(0, 0, 4, 2, 2, c.depth, c.depth, 1, 1, SoftV2(0, 0), SoftV2(0, 0), SoftV2(0, 0), SoftV2(0, 0),
                 SoftV2(0, 0), SoftV2(0, 0), 16);
        EXPECT_EQ(s.r.GetValue(2, 0), c.written ? 2 : 1);
    }
}

TEST(SoftRender, GeneralSpanClippedOnTheLeftIsNotRealigned) {
    SoftSurface s(8, 1, 2);
    // Ten pixels asked from -5; five visible, interpolated over those five
    // from the left end's values.
    s.r.Fill(0, -5, 5, 3, 3, 1.0f, 2.0f, 1.0f, 1.0f, SoftV2(0, 0), SoftV2(0, 0), SoftV2(0, 0), SoftV2(0, 0),
             SoftV2(0, 0), SoftV2(0, 0), 16);
    EXPECT_FLOAT_EQ(s.r.GetZ(0, 0), 1.0f);
    EXPECT_NEAR(s.r.GetZ(4, 0), 1.8f, 1e-5);
    EXPECT_EQ(s.r.GetValue(5, 0), 0);
    // Without flag 16 the span keeps z0.
    s.r.Fill(0, 0, 8, 4, 4, 1.5f, 3.0f, 1.0f, 1.0f, SoftV2(0, 0), SoftV2(0, 0), SoftV2(0, 0), SoftV2(0, 0),
             SoftV2(0, 0), SoftV2(0, 0), 0);
    EXPECT_FLOAT_EQ(s.r.GetZ(7, 0), 1.5f);
    // The texture coordinate moves one step before its first use: over two
    // pixels from u = 0 to 1 the first reads u = 0.5 and the second u = 1,
    // through the map [0, 255].
    uint8_t row[2] = {0, 255};
    s.r.AlphaMap = row;
    s.r.AlphaWidth = 2;
    s.r.AlphaHeight = 1;
    s.r.Clear(0, s.r.Far);
    s.r.Fill(0, 0, 2, 0, 0, 1.0f, 1.0f, 1.0f, 1.0f, SoftV2(0, 0), SoftV2(1, 0), SoftV2(0, 0), SoftV2(0, 0),
             SoftV2(0, 0), SoftV2(0, 0), 1 + 16 + 32);
    EXPECT_EQ(s.r.GetValue(0, 0), 0xFFFFFF);
    EXPECT_EQ(s.r.GetValue(1, 0), 0);
    s.r.AlphaMap = nullptr;
}

TEST(SoftRender, FlatRowsWindingAndClipping) {
    SoftSurface s(16, 16, 2);
    s.r.Flat(SoftV2(0, 0), SoftV2(10, 10), SoftV2(0, 10), 1, 1.0f);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) EXPECT_EQ(s.r.GetValue(x, y), (y < 10 && x < y) ? 1 : 0) << x << "," << y;
    // The other winding, and a triangle on one row, draw nothing.
    SoftSurface t(16, 16, 2);
    t.r.Flat(SoftV2(0, 0), SoftV2(0, 10), SoftV2(10, 10), 1, 1.0f);
    t.r.Flat(SoftV2(0, 3), SoftV2(5, 3), SoftV2(9, 3), 1, 1.0f);
    for (int v : t.Covered(1)) EXPECT_EQ(v, 0);
    // The same corners in any cyclic order give the same pixels.
    SoftSurface u(16, 16, 2);
    u.r.Flat(SoftV2(10, 10), SoftV2(0, 10), SoftV2(0, 0), 1, 1.0f);
    EXPECT_EQ(u.Covered(1), s.Covered(1));

    // Partly above row 0 and left of column 0: the pixels of the triangle
    // drawn whole 10 pixels further, moved back.
    const CVector2 a = SoftV2(-10, -8), b = SoftV2(12, 7), c = SoftV2(-4, 14);
    SoftSurface whole(40, 40, 2), cut(20, 20, 2);
    whole.r.Flat(SoftV2(a.x + 10, a.y + 10), SoftV2(b.x + 10, b.y + 10), SoftV2(c.x + 10, c.y + 10), 1, 1.0f);
    cut.r.Flat(a, b, c, 1, 1.0f);
    int n = 0;
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++) {
            EXPECT_EQ(cut.r.GetValue(x, y), whole.r.GetValue(x + 10, y + 10)) << x << "," << y;
            n += cut.r.GetValue(x, y);
        }
    EXPECT_GT(n, 50);
    // Wholly outside: nothing, and no write outside the surface.
    cut.r.Clear(0, cut.r.Far);
    cut.r.Flat(SoftV2(-30, -30), SoftV2(-5, -20), SoftV2(-25, -2), 1, 1.0f);
    cut.r.Flat(SoftV2(25, 25), SoftV2(40, 30), SoftV2(30, 40), 1, 1.0f);
    for (int v : cut.Covered(1)) EXPECT_EQ(v, 0);
}

TEST(SoftRender, FlatZNearestWinsAndDepthsInterpolate) {
    SoftSurface s(32, 32, 0);
    s.r.PrimitiveFlatZ(MakeVector(0, 0, 2), MakeVector(30, 0, 2), MakeVector(0, 30, 2), 1);
    s.r.PrimitiveFlatZ(MakeVector(0, 0, 1.5f), MakeVector(30, 0, 1.5f), MakeVector(0, 30, 1.5f), 2);
    s.r.PrimitiveFlatZ(MakeVector(0, 0, 3), MakeVector(30, 0, 3), MakeVector(0, 30, 3), 3);
    EXPECT_EQ(s.r.GetValue(5, 5), 2);
    EXPECT_NEAR(s.r.GetZ(5, 5), 1.5f, 1e-4);
    // A corner at depth 0 or below: its rows are skipped.
    SoftSurface z(8, 8, 2);
    z.r.PrimitiveFlatZ(MakeVector(0, 0, 0), MakeVector(8, 0, 1), MakeVector(0, 8, 1), 1);
    EXPECT_EQ(z.r.GetValue(1, 0), 0);
    // A slope: depth grows along x between its ends.
    SoftSurface g(32, 4, 2);
    g.r.PrimitiveFlatZ(MakeVector(0, 0, 1), MakeVector(32, 0, 2), MakeVector(0, 4, 1), 1);
    const float z0 = g.r.GetZ(0, 1), z1 = g.r.GetZ(10, 1), z2 = g.r.GetZ(20, 1);
    EXPECT_NEAR(z0, 1.0f, 1e-4);
    EXPECT_LT(z0, z1);
    EXPECT_LT(z1, z2);
    EXPECT_LT(z2, 2.0f);
}

TEST(SoftRender, AlphaBlendThroughTheMap) {
    // Every corner at depth 1 with one texture coordinate: the whole
    // triangle reads one texel.
    auto draw = [](CSoftwareRenderer &r, CVector2 t) {
        r.PrimitiveFlatMapping(MakeVector(0, 0, 1), MakeVector(8, 0, 1), MakeVector(0, 8, 1), t, t, t, 5);
    };
    uint8_t texel = 128;
    {
        SoftSurface s(8, 8, 2);
        s.r.AlphaMap = &texel;
        s.r.AlphaWidth = s.r.AlphaHeight = 1;
        draw(s.r, SoftV2(0.5f, 0.5f));
        EXPECT_EQ(s.r.GetValue(1, 1), 0x808080);
        EXPECT_FLOAT_EQ(s.r.GetZ(1, 1), 1.0f);
        draw(s.r, SoftV2(0.5f, 0.5f));
        EXPECT_EQ(s.r.GetValue(1, 1), 0xBFBFBF);  // 191 each
        texel = 255;
        draw(s.r, SoftV2(0.5f, 0.5f));
        EXPECT_EQ(s.r.GetValue(1, 1), 0xFFFFFF);
        s.r.Clear(0x123456, 5.0f);
        texel = 0;  // no opacity: pixel and depth untouched
        draw(s.r, SoftV2(0.5f, 0.5f));
        EXPECT_EQ(s.r.GetValue(1, 1), 0x123456);
        EXPECT_FLOAT_EQ(s.r.GetZ(1, 1), 5.0f);
        s.r.AlphaMap = nullptr;
    }
    // Coordinates below 0 and above 1 wrap into the map [0, 255].
    uint8_t row[2] = {0, 255};
    struct Case {
        float u;
        int value;
    } cases[] = {{0.75f, 0xFFFFFF}, {-0.75f, 0xFFFFFF}, {1.25f, 0}, {-0.25f, 0}, {2.75f, 0xFFFFFF}};
    for (const Case &c : cases) {
        SoftSurface s(8, 8, 2);
        s.r.AlphaMap = row;
        s.r.AlphaWidth = 2;
        s.r.AlphaHeight = 1;
        draw(s.r, SoftV2(c.u, 0.0f));
        EXPECT_EQ(s.r.GetValue(1, 1), c.value) << c.u;
        s.r.AlphaMap = nullptr;
    }
    // Without an alpha map the leaf is opaque white.
    SoftSurface s(8, 8, 2);
    draw(s.r, SoftV2(0.5f, 0.5f));
    EXPECT_EQ(s.r.GetValue(1, 1), 0xFFFFFF);
    EXPECT_EQ(s.r.GetValue(7, 7), 0);
}

// --- Against Mesa ----------------------------------------------------------

namespace {

const int SOFTGL_SIZE = 64;

struct SoftRenderGL : ::testing::Test {
    static bool ready;
    static GLuint fbo, colour, depth;
    static void SetUpTestSuite() {
        ready = OpenTestWindow(64, 64);
        if (!ready) return;
        glGenFramebuffers(1, &fbo);
        glGenRenderbuffers(1, &colour);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, SOFTGL_SIZE, SOFTGL_SIZE);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, SOFTGL_SIZE, SOFTGL_SIZE);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        ready = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    static void TearDownTestSuite() {
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &colour);
        glDeleteRenderbuffers(1, &depth);
        CloseTestWindow();
    }

    struct Tri {
        CVector a, b, c;  // pixels, z the depth
        int id;
    };
    // Draws the triangles with depth test less, each in the colour of its
    // id, through a projection of one unit per pixel with y downward; the
    // id of every pixel, rows from the top.
    std::vector<int> DrawGL(const std::vector<Tri> &tris) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, SOFTGL_SIZE, SOFTGL_SIZE);
        glUseProgram(0);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LESS);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, SOFTGL_SIZE, SOFTGL_SIZE, 0, 0, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glBegin(GL_TRIANGLES);
        for (const Tri &t : tris) {
            glColor4ub((GLubyte)t.id, 0, 0, 255);
            glVertex3f(t.a.x, t.a.y, -t.a.z);
            glVertex3f(t.b.x, t.b.y, -t.b.z);
            glVertex3f(t.c.x, t.c.y, -t.c.z);
        }
        glEnd();
        std::vector<unsigned char> px((size_t)SOFTGL_SIZE * SOFTGL_SIZE * 4);
        glReadPixels(0, 0, SOFTGL_SIZE, SOFTGL_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        std::vector<int> ids((size_t)SOFTGL_SIZE * SOFTGL_SIZE);
        for (int y = 0; y < SOFTGL_SIZE; y++)
            for (int x = 0; x < SOFTGL_SIZE; x++)
                ids[(size_t)y * SOFTGL_SIZE + x] = px[((size_t)(SOFTGL_SIZE - 1 - y) * SOFTGL_SIZE + x) * 4];
        return ids;
    }
    std::vector<int> DrawSoft(const std::vector<Tri> &tris) {
        SoftSurface s(SOFTGL_SIZE, SOFTGL_SIZE, 0);
        for (const Tri &t : tris) s.r.PrimitiveFlatZ(t.a, t.b, t.c, t.id);
        std::vector<int> ids((size_t)SOFTGL_SIZE * SOFTGL_SIZE);
        for (int y = 0; y < SOFTGL_SIZE; y++)
            for (int x = 0; x < SOFTGL_SIZE; x++) ids[(size_t)y * SOFTGL_SIZE + x] = s.r.GetValue(x, y);
        return ids;
    }
    // Distance of the pixel centre (x + 0.5, y + 0.5) from the nearest edge
    // of the triangles' corners truncated to whole pixels.
    static float EdgeDistance(const std::vector<Tri> &tris, int x, int y) {
        float best = 1e9f;
        const float px = x + 0.5f, py = y + 0.5f;
        for (const Tri &t : tris) {
            const CVector c[3] = {t.a, t.b, t.c};
            for (int k = 0; k < 3; k++) {
                const float ax = std::trunc(c[k].x), ay = std::trunc(c[k].y);
                const float bx = std::trunc(c[(k + 1) % 3].x), by = std::trunc(c[(k + 1) % 3].y);
                const float dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
                float u = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0.0f;
                u = u < 0 ? 0 : (u > 1 ? 1 : u);
                best = std::fmin(best, std::hypot(px - (ax + u * dx), py - (ay + u * dy)));
            }
        }
        return best;
    }
};
bool SoftRenderGL::ready = false;
GLuint SoftRenderGL::fbo = 0, SoftRenderGL::colour = 0, SoftRenderGL::depth = 0;

}  // namespace

TEST_F(SoftRenderGL, CoverageAndDepthOrderAgreeWithMesa) {
    ASSERT_TRUE(ready);
    // Corners given in the drawn winding ((P1 - P0) x (P2 - P0) >= 0 with y
    // downward); depths constant per triangle so that both depth
    // interpolations agree.
    std::vector<std::vector<Tri>> cases = {
        {{MakeVector(2, 2, 1), MakeVector(60, 10, 1), MakeVector(20, 58, 1), 10}},
        {{MakeVector(5.5f, 1.2f, 1), MakeVector(40.7f, 30.3f, 1), MakeVector(3.9f, 50.8f, 1), 20}},
        {{MakeVector(-20, -10, 1), MakeVector(50, 20, 1), MakeVector(10, 80, 1), 30}},  // clipped
        {{MakeVector(30, 0, 1), MakeVector(63, 63, 1), MakeVector(0, 40, 1), 40}},
        {{MakeVector(10, 30, 1), MakeVector(60, 31, 1), MakeVector(12, 33, 1), 50}},  // thin
        // Overlapping triangles: the nearer decides wherever both cover.
        {{MakeVector(0, 0, 2), MakeVector(60, 5, 2), MakeVector(10, 60, 2), 60},
         {MakeVector(5, 10, 1.5f), MakeVector(63, 30, 1.5f), MakeVector(20, 63, 1.5f), 70},
         {MakeVector(30, 2, 3), MakeVector(62, 62, 3), MakeVector(2, 40, 3), 80}},
    };
    for (size_t k = 0; k < cases.size(); k++) {
        const std::vector<int> gl = DrawGL(cases[k]), soft = DrawSoft(cases[k]);
        int agree = 0, covered = 0;
        for (int y = 0; y < SOFTGL_SIZE; y++)
            for (int x = 0; x < SOFTGL_SIZE; x++) {
                const size_t i = (size_t)y * SOFTGL_SIZE + x;
                if (gl[i]) covered++;
                if (gl[i] == soft[i]) {
                    agree++;
                    continue;
                }
                EXPECT_LE(EdgeDistance(cases[k], x, y), 1.5f) << "case " << k << " pixel " << x << "," << y
                                                              << " gl " << gl[i] << " soft " << soft[i];
            }
        EXPECT_GT(covered, 20) << k;
        EXPECT_GT(agree, SOFTGL_SIZE * SOFTGL_SIZE * 9 / 10) << k;
    }
}
