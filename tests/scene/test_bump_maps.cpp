// Bump maps from height maps: the normal map, the blurs and the horizon map
// against numpy renderings of their formulas (tests/script/make_media_fixtures.py),
// the flat, low and tiled cases, and the renderer textures CreateBumpMap
// makes and frees on a real context.
#include "scene/bump_maps.h"

#include "render/3d_api_base.h"
#include "render/texture.h"
#include "scene/wox.h"
#include "tests/render/gl_test_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

std::vector<uint8_t> BumpFixture(const char *name) {
    std::ifstream in(std::string(ENGINE_SOURCE_DIR) + "/tests/script/data/media/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Bytes equal within one unit (float rounding before a truncation).
void BumpExpectNear(const std::vector<uint8_t> &got, const std::vector<uint8_t> &want, const char *what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    int off = 0;
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_LE(std::abs((int)got[i] - (int)want[i]), 1) << what << " byte " << i;
        off += got[i] != want[i];
    }
    EXPECT_LE(off, (int)got.size() / 20) << what;
}

}  // namespace

TEST(BumpMaps, NormalMapMatchesTheFormula) {
    const std::vector<uint8_t> h = BumpFixture("bump_heights.raw");
    ASSERT_EQ(h.size(), 48u);
    std::vector<uint8_t> n(8 * 6 * 4);
    BumpNormalMap(h.data(), 8, 6, n.data());
    BumpExpectNear(n, BumpFixture("bump_normal.raw"), "normal map");
    // Heights below 32 give alpha 0.
    EXPECT_EQ(n[3], 0);
    // A flat map: straight up, alpha the height - 32.
    std::vector<uint8_t> flat(5 * 3, 100), f(5 * 3 * 4);
    BumpNormalMap(flat.data(), 5, 3, f.data());
    for (int i = 0; i < 15; i++) {
        EXPECT_EQ(f[4 * i], 128);
        EXPECT_EQ(f[4 * i + 1], 128);
        EXPECT_GE(f[4 * i + 2], 254);
        EXPECT_EQ(f[4 * i + 3], 68);
    }
}

TEST(BumpMaps, TiledMapsStaySeamless) {
    const std::vector<uint8_t> h = BumpFixture("bump_heights.raw");
    std::vector<uint8_t> tiled(16 * 12);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 16; x++) tiled[y * 16 + x] = h[(y % 6) * 8 + x % 8];
    std::vector<uint8_t> one(8 * 6 * 4), four(16 * 12 * 4);
    BumpNormalMap(h.data(), 8, 6, one.data());
    BumpNormalMap(tiled.data(), 16, 12, four.data());
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 16; x++)
            for (int c = 0; c < 4; c++)
                ASSERT_EQ(four[4 * (y * 16 + x) + c], one[4 * ((y % 6) * 8 + x % 8) + c]) << x << "," << y;
    // The rectangle form gives the same pixels as the whole map.
    std::vector<uint8_t> rect(3 * 2 * 4);
    BumpNormalMapRect(h.data(), 8, 6, 6, 4, 3, 2, rect.data());
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 3; i++)
            for (int c = 0; c < 4; c++)
                EXPECT_EQ(rect[4 * (j * 3 + i) + c], one[4 * (((4 + j) % 6) * 8 + (6 + i) % 8) + c]);
}

TEST(BumpMaps, BlursAndHorizonMatchTheFormulas) {
    uint8_t single = 255;
    BumpSmooth(&single, 1, 1);
    EXPECT_EQ(single, 63);
    std::vector<uint8_t> h = BumpFixture("bump_heights.raw");
    std::vector<uint8_t> s = h;
    BumpSmooth(s.data(), 8, 6);
    EXPECT_EQ(s, BumpFixture("bump_smooth1.raw"));
    for (int i = 0; i < 3; i++) BumpSmooth(s.data(), 8, 6);
    std::vector<uint8_t> horizon(8 * 6 * 4);
    BumpHorizonMap(s.data(), 8, 6, 7, horizon.data());
    BumpExpectNear(horizon, BumpFixture("bump_horizon.raw"), "horizon map");
    // The walks along +x, +y and -x look for higher neighbours, the walk
    // along -y for lower ones: a peak of 200 and a pit of 10 in 5 x 5 maps,
    // at the centre and at the pixel after it along +y (row 3), whose -y
    // walk meets the centre first and whose +y walk comes round to it at
    // its fourth step. 1: the channel below 255, 0: 255.
    struct HorizonRow {
        const char *what;
        uint8_t field, centre;
        int row;
        int shaded[4];  // R +x, G +y, B -x, A -y
    } rows[] = {
        {"the peak: nothing higher, lower along -y", 10, 200, 2, {0, 0, 0, 1}},
        {"after the peak: the peak comes round along +y, nothing lower along -y", 10, 200, 3, {0, 1, 0, 0}},
        {"the pit: higher all round, nothing lower along -y", 200, 10, 2, {1, 1, 1, 0}},
        {"after the pit: the pit lower along -y, nothing higher", 200, 10, 3, {0, 0, 0, 1}},
    };
    for (const HorizonRow &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> map(5 * 5, r.field), hp(5 * 5 * 4);
        map[2 * 5 + 2] = r.centre;
        BumpHorizonMap(map.data(), 5, 5, 7, hp.data());
        const uint8_t *px = &hp[4 * (r.row * 5 + 2)];
        for (int c = 0; c < 4; c++) {
            if (r.shaded[c]) {
                EXPECT_LT(px[c], 255) << "channel " << c;
            } else {
                EXPECT_EQ(px[c], 255) << "channel " << c;
            }
        }
    }
    // The 32-bit convolution, edge pixels repeated.
    int32_t c3[3] = {7, 14, 0};
    BumpConv(c3, 3, 1);
    EXPECT_EQ(c3[0], (3 * 7 + 7 + 14 + 7 + 7) / 7);
    EXPECT_EQ(c3[1], (3 * 14 + 7 + 0 + 14 + 14) / 7);
}

namespace test_bump_maps_rows {

int Wrap(int v, int n) { return ((v % n) + n) % n; }

uint8_t Byte(float v) { return !(v > 0.0f) ? 0 : (v >= 255.0f ? 255 : (uint8_t)(int)v); }

// The normal map's formula for one pixel, neighbours wrapped, with the
// table of hv values.
void NormalPixel(const std::vector<uint8_t> &h, int w, int ht, int x, int y, uint8_t *out, const float *hv) {
    auto at = [&](int i, int j) { return hv[h[(size_t)Wrap(j, ht) * w + Wrap(i, w)]]; };
    const float c = at(x, y);
    const float gxp = at(x + 1, y) - c, gxm = c - at(x - 1, y), gyp = at(x, y + 1) - c, gym = c - at(x, y - 1);
    const float w1 = 1.0f / std::sqrt(gxp * gxp + gym * gym + 0.64f);
    const float w2 = 1.0f / std::sqrt(gxp * gxp + gyp * gyp + 0.64f);
    const float w3 = 1.0f / std::sqrt(gyp * gyp + gxm * gxm + 0.64f);
    const float w4 = 1.0f / std::sqrt(gym * gym + gxm * gxm + 0.64f);
    const float nx = (w1 + w2) * gxp + (w3 + w4) * gxm, ny = (w2 + w3) * gyp + (w1 + w4) * gym;
    const float s = w1 + w2 + w3 + w4, nz = 0.8f * s;
    const float k = 1.0f / std::sqrt(nx * nx + ny * ny + nz * nz);
    const uint8_t k0 = h[(size_t)Wrap(y, ht) * w + Wrap(x, w)];
    out[0] = Byte(127.0f * k * nx + 128.0f);
    out[1] = Byte(127.0f * k * ny + 128.0f);
    out[2] = Byte(101.6f * k * s + 128.0f);
    out[3] = k0 < 32 ? 0 : (uint8_t)(k0 - 32);
}

void NormalPixel(const std::vector<uint8_t> &h, int w, int ht, int x, int y, uint8_t *out) {
    float hv[256];
    BumpHeightTable(hv);
    NormalPixel(h, w, ht, x, y, out, hv);
}

// The horizon walk of one pixel and direction: wrapped, or clamped to the
// rectangle [x0, x1] x [y0, y1]. The walk along -y takes the height
// differences with the sign -1 (it looks for lower neighbours).
uint8_t HorizonPixel(const std::vector<uint8_t> &h, int w, int ht, int x, int y, int dx, int dy, int steps, bool wrap,
                     int x0, int y0, int x1, int y1) {
    const float hp = h[(size_t)y * w + x];
    float b = 1.0f;
    for (int k = 1; k <= steps; k++) {
        int qx = x + k * dx, qy = y + k * dy;
        if (wrap) {
            qx = Wrap(qx, w);
            qy = Wrap(qy, ht);
        } else {
            qx = std::min(std::max(qx, x0), x1);
            qy = std::min(std::max(qy, y0), y1);
        }
        const float sign = dy < 0 ? -1.0f : 1.0f;
        const float e = sign * ((float)h[(size_t)qy * w + qx] - hp) / 255.0f;
        if (e > 0.0f) {
            const float d = (float)k / 255.0f;
            b = std::min(b, d / std::sqrt(e * e + d * d));
        }
    }
    return (uint8_t)(int)(255.0f * b);
}

// A height map of a table of cases: w x h heights from a function of the
// position and a noise word drawn per pixel from seed.
struct HeightCase {
    const char *what;
    int w, h;
    uint8_t (*height)(int x, int y, uint32_t noise);
};

std::vector<uint8_t> CaseHeights(const HeightCase &c, uint32_t seed) {
    std::vector<uint8_t> h((size_t)c.w * c.h);
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            seed = seed * 1664525u + 1013904223u;
            h[(size_t)y * c.w + x] = c.height(x, y, seed);
        }
    return h;
}

}  // namespace test_bump_maps_rows

// The row loops against the formulas pixel by pixel on maps larger than the
// fixtures, odd sides, rectangles crossing the wrap, walks longer than a side.
TEST(BumpMaps, RowLoopsMatchThePixelFormulas) {
    using namespace test_bump_maps_rows;
    const int w = 37, ht = 23;
    std::vector<uint8_t> h((size_t)w * ht);
    uint32_t seed = 99;
    for (auto &v : h) {
        seed = seed * 1664525u + 1013904223u;
        v = (uint8_t)(seed >> 24);
    }
    const int dirs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    std::vector<uint8_t> got((size_t)w * ht * 4);
    uint8_t want[4];
    BumpNormalMap(h.data(), w, ht, got.data());
    int wrong = 0;
    for (int y = 0; y < ht; y++)
        for (int x = 0; x < w; x++) {
            NormalPixel(h, w, ht, x, y, want);
            wrong += memcmp(want, &got[4 * ((size_t)y * w + x)], 4) != 0;
        }
    // A rectangle running past the right and bottom edges wraps round.
    const int rx = 30, ry = 18, rw = 11, rh = 9;
    std::vector<uint8_t> rect((size_t)rw * rh * 4);
    BumpNormalMapRect(h.data(), w, ht, rx, ry, rw, rh, rect.data());
    for (int j = 0; j < rh; j++)
        for (int i = 0; i < rw; i++) {
            NormalPixel(h, w, ht, rx + i, ry + j, want);
            wrong += memcmp(want, &rect[4 * ((size_t)j * rw + i)], 4) != 0;
        }
    EXPECT_EQ(wrong, 0) << "normal map pixels";
    for (int steps : {7, 15, 40}) {
        BumpHorizonMap(h.data(), w, ht, steps, got.data());
        wrong = 0;
        for (int y = 0; y < ht; y++)
            for (int x = 0; x < w; x++)
                for (int d = 0; d < 4; d++)
                    wrong += got[4 * ((size_t)y * w + x) + d] !=
                             HorizonPixel(h, w, ht, x, y, dirs[d][0], dirs[d][1], steps, true, 0, 0, 0, 0);
        const int x0 = 5, y0 = 3, cw = 20, ch = 11;
        std::vector<uint8_t> part((size_t)cw * ch * 4);
        BumpHorizonMapRect(h.data(), w, ht, x0, y0, cw, ch, steps, part.data());
        for (int j = 0; j < ch; j++)
            for (int i = 0; i < cw; i++)
                for (int d = 0; d < 4; d++)
                    wrong += part[4 * ((size_t)j * cw + i) + d] != HorizonPixel(h, w, ht, x0 + i, y0 + j, dirs[d][0],
                                                                              dirs[d][1], steps, false, x0, y0,
                                                                              x0 + cw - 1, y0 + ch - 1);
        EXPECT_EQ(wrong, 0) << "horizon map, " << steps << " steps";
    }
    // The blurs: zero outside for the 8-bit one, edges repeated for the
    // 32-bit one (values past 16 bits, negative ones too).
    std::vector<uint8_t> s = h;
    BumpSmooth(s.data(), w, ht);
    std::vector<int32_t> c((size_t)w * ht), c0;
    for (size_t i = 0; i < c.size(); i++) c[i] = (int32_t)(h[i] * 40000) - 5000000;
    c0 = c;
    BumpConv(c.data(), w, ht);
    wrong = 0;
    for (int y = 0; y < ht; y++)
        for (int x = 0; x < w; x++) {
            auto z = [&](int i, int j) -> int { return i < 0 || j < 0 || i >= w || j >= ht ? 0 : h[(size_t)j * w + i]; };
            const int v = 4 * z(x, y) + 2 * (z(x - 1, y) + z(x + 1, y) + z(x, y - 1) + z(x, y + 1)) + z(x - 1, y - 1) +
                          z(x + 1, y - 1) + z(x - 1, y + 1) + z(x + 1, y + 1);
            wrong += s[(size_t)y * w + x] != v / 16;
            auto e = [&](int i, int j) -> int64_t {
                return c0[(size_t)std::min(std::max(j, 0), ht - 1) * w + std::min(std::max(i, 0), w - 1)];
            };
            wrong += c[(size_t)y * w + x] !=
                     (int32_t)((3 * e(x, y) + e(x - 1, y) + e(x + 1, y) + e(x, y - 1) + e(x, y + 1)) / 7);
        }
    EXPECT_EQ(wrong, 0) << "blurs";
}

// Every pixel of larger maps against the formula: a rounding slip in a
// vector form of the row loop (a sum taken in another order, a fused step)
// changes only the few bytes whose value lies next to a whole number, so
// it takes many pixels to show. Noise; a slope of flat terraces (flat
// pixels, pixels with one neighbour up); mirrored neighbours (peaks and
// pits, nx or ny exactly 0); rows of every length from 1 to 17.
TEST(BumpMaps, LargeMapsRoundAsTheFormula) {
    using namespace test_bump_maps_rows;
    float hv[256];
    BumpHeightTable(hv);
    const HeightCase cases[] = {
        {"noise", 1024, 256, [](int, int, uint32_t r) { return (uint8_t)(r >> 24); }},
        {"terraces", 301, 77, [](int x, int y, uint32_t) { return (uint8_t)(((x + 2 * y) / 7) * 5 % 256); }},
        {"peaks", 96, 64, [](int x, int y, uint32_t r) {
             return (uint8_t)(((x % 3 == 1 && y % 3 == 1) ? 200 : 40) + (x % 6 == 4 ? (r >> 29) : 0));
         }},
    };
    for (const HeightCase &c : cases) {
        const std::vector<uint8_t> h = CaseHeights(c, 7);
        std::vector<uint8_t> got((size_t)c.w * c.h * 4);
        BumpNormalMap(h.data(), c.w, c.h, got.data());
        int wrong = 0;
        uint8_t want[4];
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                NormalPixel(h, c.w, c.h, x, y, want, hv);
                wrong += memcmp(want, &got[4 * ((size_t)y * c.w + x)], 4) != 0;
            }
        for (int rw = 1; rw <= 17; rw++) {
            std::vector<uint8_t> rect((size_t)rw * 4 * 2);
            BumpNormalMapRect(h.data(), c.w, c.h, c.w - 5, 3, rw, 2, rect.data());
            for (int j = 0; j < 2; j++)
                for (int i = 0; i < rw; i++) {
                    NormalPixel(h, c.w, c.h, c.w - 5 + i, 3 + j, want, hv);
                    wrong += memcmp(want, &rect[4 * ((size_t)j * rw + i)], 4) != 0;
                }
        }
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

// Each row loop the processor has (plain, AVX2, AVX-512) against the pixel
// formula, byte for byte: noise, terraces, peaks and pits, flat maps at
// both ends, every pair of heights side by side and one above the other,
// and rectangles of every width from 1 to 40 (the vector loops' whole
// groups, their last partial group, rows shorter than a vector) crossing
// the wrap.
TEST(BumpMaps, EveryRowLoopGivesThePixelFormulasBytes) {
    using namespace test_bump_maps_rows;
    float hv[256];
    BumpHeightTable(hv);
    const HeightCase cases[] = {
        {"noise", 509, 131, [](int, int, uint32_t r) { return (uint8_t)(r >> 24); }},
        {"terraces", 133, 41, [](int x, int y, uint32_t) { return (uint8_t)(((x + 3 * y) / 5) * 9 % 256); }},
        {"peaks", 90, 36, [](int x, int y, uint32_t r) {
             return (uint8_t)(((x % 3 == 1 && y % 3 == 1) ? 255 : 10) + (x % 6 == 4 ? (r >> 30) : 0));
         }},
        {"pits", 90, 36, [](int x, int y, uint32_t r) {
             return (uint8_t)(((x % 3 == 1 && y % 3 == 1) ? 0 : 230) - (x % 6 == 4 ? (r >> 30) : 0));
         }},
        {"flat 0", 37, 5, [](int, int, uint32_t) { return (uint8_t)0; }},
        {"flat 255", 37, 5, [](int, int, uint32_t) { return (uint8_t)255; }},
        {"checkerboard", 48, 8, [](int x, int y, uint32_t) { return (uint8_t)((x + y) % 2 ? 255 : 0); }},
        // Column pairs (y, x / 2) and (x / 2, y): every pair of heights as
        // horizontal neighbours; the transposed map as vertical ones.
        {"pairs across", 512, 256, [](int x, int y, uint32_t) { return (uint8_t)(x % 2 ? x / 2 : y); }},
        {"pairs down", 256, 512, [](int x, int y, uint32_t) { return (uint8_t)(y % 2 ? y / 2 : x); }},
    };
    const int loops[] = {BUMP_ROWS_PLAIN, BUMP_ROWS_AVX2, BUMP_ROWS_AVX512};
    for (const HeightCase &c : cases) {
        const std::vector<uint8_t> h = CaseHeights(c, 11);
        std::vector<uint8_t> want((size_t)c.w * c.h * 4);
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) NormalPixel(h, c.w, c.h, x, y, &want[4 * ((size_t)y * c.w + x)], hv);
        for (int loop : loops) {
            if (!BumpRowLoopAvailable(loop)) continue;
            std::vector<uint8_t> got(want.size());
            BumpNormalMapRectWith(loop, h.data(), c.w, c.h, 0, 0, c.w, c.h, got.data());
            int wrong = 0;
            for (size_t i = 0; i < got.size(); i += 4) wrong += memcmp(&got[i], &want[i], 4) != 0;
            // Rectangles starting 7 columns before the right edge and one
            // row before the bottom, so both wrap.
            for (int rw = 1; rw <= 40; rw++) {
                std::vector<uint8_t> rect((size_t)rw * 2 * 4 + 4, 0xa5);
                BumpNormalMapRectWith(loop, h.data(), c.w, c.h, c.w - 7, c.h - 1, rw, 2, rect.data());
                for (int j = 0; j < 2; j++)
                    for (int i = 0; i < rw; i++) {
                        const int x = (c.w - 7 + i) % c.w, y = (c.h - 1 + j) % c.h;
                        wrong += memcmp(&rect[4 * ((size_t)j * rw + i)], &want[4 * ((size_t)y * c.w + x)], 4) != 0;
                    }
                // Nothing written past the rectangle.
                for (size_t i = rect.size() - 4; i < rect.size(); i++) wrong += rect[i] != 0xa5;
            }
            EXPECT_EQ(wrong, 0) << c.what << ", row loop " << loop;
        }
    }
}

TEST(BumpMaps, SunShadedCopyLightsFacingTexels) {
    std::vector<uint8_t> flat(4 * 4, 100), normal(4 * 4 * 4);
    BumpNormalMap(flat.data(), 4, 4, normal.data());
    std::vector<uint8_t> colour(2 * 2 * 4, 100), out(2 * 2 * 4);
    colour[3] = 17;
    const float ambient[3] = {1.0f, 0.5f, 0.25f};
    // The sun straight down the z axis of the normal map lights it fully:
    // u = 2 min(1.1, 1) = 2.
    CVector down;
    down.Init(0, 0, 0);
    const CVector l = BumpSunLight(down);
    EXPECT_FLOAT_EQ(l.z, 1.0f);
    BumpSunShade(normal.data(), 4, 4, colour.data(), 2, 2, l, ambient, BUMP_SUN_SHADE_SCENE, out.data());
    EXPECT_EQ(out[0], (int)(200.0f / 255.0f * 255.0f));
    EXPECT_EQ(out[1], (int)(200.0f / 255.0f * 0.5f * 255.0f));
    EXPECT_EQ(out[3], 17);
    BumpSunShade(normal.data(), 4, 4, colour.data(), 2, 2, l, ambient, BUMP_SUN_SHADE_FAKE, out.data());
    EXPECT_EQ(out[0], (int)(200.0f / 255.0f * 256.0f));
    EXPECT_EQ(out[3], 255);
}

namespace {

struct BumpMapsGL : ::testing::Test {
    static bool ready;
    static void SetUpTestSuite() { ready = OpenTestWindow(64, 64) && Render.InitVideoWindowed(WX, WY, 32) == 1; }
    static void TearDownTestSuite() {
        Render.FreeVideo();
        CloseTestWindow();
    }
};
bool BumpMapsGL::ready = false;

std::vector<uint8_t> BumpTexture(int n) {
    CTextureAPI *t = Render.IsActiveTexture(n) ? Render.textureContainer[0]->get(n) : nullptr;
    if (!t) return {};
    // Sized by what OpenGL holds (the renderer may round sizes up).
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, t->getApiID());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<uint8_t> px((size_t)w * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

}  // namespace

// An empty bump slot gets a flat 16 x 16 height map and the bump map made
// from it; a slot in use is left alone.
TEST_F(BumpMapsGL, VoidBumpMapOnlyForAnEmptySlot) {
    ASSERT_TRUE(ready);
    WOX *w = new WOX();
    w->API = &Render;
    struct Case {
        int slot;
        bool used;
    } cases[] = {{12, false}, {13, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        w->bumps[c.slot].used = c.used;
        w->BumpMapVoid(c.slot);
        EXPECT_TRUE(w->bumps[c.slot].used);
        if (c.used) {
            EXPECT_EQ(w->bumps[c.slot].pixels, nullptr);
            EXPECT_EQ(w->bumps[c.slot].width, 0);
            EXPECT_FALSE(Render.IsActiveTexture(c.slot + 224));
            continue;
        }
        ASSERT_NE(w->bumps[c.slot].pixels, nullptr);
        EXPECT_EQ(w->bumps[c.slot].width, 16);
        EXPECT_EQ(w->bumps[c.slot].height, 16);
        const std::vector<uint8_t> flat(16 * 16, 0);
        EXPECT_EQ(std::vector<uint8_t>(w->bumps[c.slot].pixels, w->bumps[c.slot].pixels + 256), flat);
        std::vector<uint8_t> normal(16 * 16 * 4);
        BumpNormalMap(flat.data(), 16, 16, normal.data());
        EXPECT_EQ(BumpTexture(c.slot + 224), normal);
        w->FreeBumpMap(c.slot);
        free(w->bumps[c.slot].pixels);
        w->bumps[c.slot].pixels = nullptr;
        w->bumps[c.slot].used = 0;
    }
    w->bumps[13].used = 0;
    delete w;
}

TEST_F(BumpMapsGL, CreateBumpMapMakesAndFreesItsTextures) {
    ASSERT_TRUE(ready);
    WOX *w = new WOX();
    w->API = &Render;
    // An 8 x 8 map (a side the renderer keeps as it is) from the fixture's rows.
    const std::vector<uint8_t> rows = BumpFixture("bump_heights.raw");
    std::vector<uint8_t> h(8 * 8);
    for (int i = 0; i < 64; i++) h[i] = rows[i % 48];
    const int n = 5;
    w->ReliefMaps = 1;
    w->CreateBumpMap(n, (char *)h.data(), 8, 8);
    std::vector<uint8_t> normal(8 * 8 * 4);
    BumpNormalMap(h.data(), 8, 8, normal.data());
    EXPECT_EQ(BumpTexture(n + 224), normal);
    std::vector<uint8_t> relief = BumpTexture(n + 672);
    ASSERT_EQ(relief.size(), 8u * 8 * 4);
    EXPECT_EQ(relief[0], 128);
    EXPECT_EQ(relief[2], 255);
    EXPECT_TRUE(Render.IsActiveTexture(n + 1120));
    EXPECT_FALSE(Render.IsActiveTexture(n + 1344));  // no plants
    w->ReliefMaps = 0;
    w->CreateBumpMap(n, (char *)h.data(), 8, 8);
    EXPECT_FALSE(Render.IsActiveTexture(n + 672));
    EXPECT_FALSE(Render.IsActiveTexture(n + 1120));
    w->FreeBumpMap(n);
    EXPECT_FALSE(Render.IsActiveTexture(n + 224));
    w->BumpMapping = 0;
    w->CreateBumpMap(n, (char *)h.data(), 8, 8);
    EXPECT_FALSE(Render.IsActiveTexture(n + 224));
    delete w;
}

// The scene's own blur and convolution are the formulas' (3 x 3 blur with 0
// outside, 3 x 3 convolution with the edges repeated), and its sun-shaded
// texture decodes the normal map as (R - 128, G - 128, B - 128) / 127 with
// no ambient, keeping the colour texture's alpha.
TEST(BumpMaps, SceneBlurConvolutionAndSunShadedTexture) {
    WOX *w = new WOX();
    char one = (char)255;
    w->Smooth(&one, 1, 1);
    EXPECT_EQ((uint8_t)one, 63);
    int c3[3] = {7, 14, 0};
    w->Conv(c3, 3, 1);
    EXPECT_EQ(c3[0], (3 * 7 + 7 + 14 + 7 + 7) / 7);
    EXPECT_EQ(c3[2], (3 * 0 + 14 + 0 + 0 + 0) / 7);

    // A flat 4 x 4 height map: every normal is (0, 0, 1).
    std::vector<char> flat(16, 100);
    uint8_t colour[2 * 2 * 4] = {0, 200, 255, 77, 128, 0, 0, 10, 255, 255, 255, 0, 200, 0, 0, 255};
    TextureSlot &t = w->textures[4];
    t.used = 1;
    t.width = t.height = 2;
    t.pixels = colour;
    struct Case {
        CVector sun;
        std::vector<int> rgb;  // the twelve colour bytes
        const char *what;
    } cases[] = {
        // Light (0, 0, 1): u = 2 min(1.1, 1) = 2.
        {MakeVector(0, 0, 0), {0, 255, 255, 255, 0, 0, 255, 255, 255, 255, 0, 0}, "facing the sun"},
        // Light (1, 0, 0) across a flat map: u = 0.
        {MakeVector(-1, -1, 0), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "grazing sun"},
    };
    for (const Case &c : cases) {
        w->DayLightVector = c.sun;
        uint8_t *out = (uint8_t *)w->FakeTexture(4, flat.data(), 4, 4);
        ASSERT_NE(out, nullptr) << c.what;
        for (int p = 0; p < 4; p++) {
            for (int k = 0; k < 3; k++) EXPECT_EQ(out[4 * p + k], c.rgb[3 * p + k]) << c.what << " pixel " << p;
            EXPECT_EQ(out[4 * p + 3], colour[4 * p + 3]) << c.what << " alpha " << p;
        }
        free(out);
    }
    t.used = 0;
    EXPECT_EQ(w->FakeTexture(4, flat.data(), 4, 4), nullptr) << "no colour texture";
    t.pixels = nullptr;
    delete w;
}

// An empty bump slot gets a flat 16 x 16 map of zeros and its normal map; a
// used slot is left alone.
TEST_F(BumpMapsGL, VoidBumpMapOfAnEmptySlot) {
    ASSERT_TRUE(ready);
    WOX *w = new WOX();
    w->API = &Render;
    w->ReliefMaps = 0;
    const int n = 6;
    w->BumpMapVoid(n);
    ASSERT_EQ(w->bumps[n].used, 1);
    ASSERT_NE(w->bumps[n].pixels, nullptr);
    EXPECT_EQ(w->bumps[n].width, 16);
    EXPECT_EQ(w->bumps[n].height, 16);
    for (int i = 0; i < 256; i++) ASSERT_EQ(w->bumps[n].pixels[i], 0) << i;
    std::vector<uint8_t> zeros(256, 0), normal(256 * 4);
    BumpNormalMap(zeros.data(), 16, 16, normal.data());
    EXPECT_EQ(BumpTexture(n + 224), normal);
    uint8_t *kept = w->bumps[n].pixels;
    w->bumps[n].width = 8;
    w->BumpMapVoid(n);
    EXPECT_EQ(w->bumps[n].pixels, kept);
    EXPECT_EQ(w->bumps[n].width, 8);
    w->FreeBumpMap(n);
    free(w->bumps[n].pixels);
    w->bumps[n] = BumpSlot();
    delete w;
}

// FastBumpMap rewrites only its rectangle of the normal and relief maps,
// with the neighbours of the whole slot.
TEST_F(BumpMapsGL, FastBumpMapRewritesItsRectangle) {
    ASSERT_TRUE(ready);
    WOX *w = new WOX();
    w->API = &Render;
    w->ReliefMaps = 1;
    const int n = 7;
    std::vector<uint8_t> before(64, 100), after(64);
    for (int i = 0; i < 64; i++) after[i] = (uint8_t)((i * 37) % 200 + 20);
    w->CreateBumpMap(n, (char *)before.data(), 8, 8);
    w->bumps[n].width = w->bumps[n].height = 8;
    const int x = 2, y = 3, rw = 3, rh = 4;
    w->FastBumpMap(n, (char *)after.data(), x, y, rw, rh);
    std::vector<uint8_t> oldNormal(256), newNormal(256);
    BumpNormalMap(before.data(), 8, 8, oldNormal.data());
    BumpNormalMap(after.data(), 8, 8, newNormal.data());
    std::vector<uint8_t> smooth = after;
    for (int i = 0; i < 8; i++) BumpSmooth(smooth.data(), 8, 8);
    const std::vector<uint8_t> normal = BumpTexture(n + 224), relief = BumpTexture(n + 672);
    ASSERT_EQ(normal.size(), 256u);
    ASSERT_EQ(relief.size(), 256u);
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++) {
            const bool inside = i >= x && i < x + rw && j >= y && j < y + rh;
            const size_t p = 4 * (j * 8 + i);
            for (int k = 0; k < 4; k++)
                EXPECT_EQ(normal[p + k], (inside ? newNormal : oldNormal)[p + k]) << i << "," << j << " " << k;
            if (inside) {
                EXPECT_EQ(relief[p + 3], smooth[j * 8 + i]) << i << "," << j;
            }
        }
    // A rectangle outside the slot changes nothing.
    w->FastBumpMap(n, (char *)before.data(), 20, 20, 3, 3);
    EXPECT_EQ(BumpTexture(n + 224), normal);
    w->FreeBumpMap(n);
    w->bumps[n].width = w->bumps[n].height = 0;
    delete w;
}
