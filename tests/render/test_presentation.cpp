// Presentation screens without OpenGL: the resampling of the image to the
// window and the cutting of 256 x 256 tiles.
#include "core/image.h"
#include "render/presentation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A w x h RGBA image whose pixel (x, y) is (x, y, x + y, 200).
std::vector<unsigned char> Pattern(int w, int h) {
    std::vector<unsigned char> px((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char *p = &px[((size_t)y * w + x) * 4];
            p[0] = (unsigned char)x, p[1] = (unsigned char)y, p[2] = (unsigned char)(x + y);
            p[3] = 200;
        }
    return px;
}

TEST(Presentation, GridCounts) {
    EXPECT_EQ(PresentTileCount(800), 4);
    EXPECT_EQ(PresentTileCount(600), 3);
    EXPECT_EQ(PresentTileCount(1024), 5);  // the last column is empty
    EXPECT_EQ(PresentTileCount(255), 1);
    EXPECT_EQ(PresentTileCount(0), 1);
}

TEST(Presentation, ResampleRepeatsAndShrinks) {
    // 4 x 3 shown at 8 x 6 repeats every source pixel twice each way.
    std::vector<unsigned char> src = Pattern(4, 3);
    IMAGE_DATAS img = {src.data(), 4, 3, 1, 0};
    std::vector<unsigned char> rgb(8 * 6 * 3, 77);
    PresentResample(&img, rgb.data(), 8, 6);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 8; x++) {
            const unsigned char *p = &rgb[(y * 8 + x) * 3];
            ASSERT_EQ(p[0], x / 2) << x << "," << y;
            ASSERT_EQ(p[1], y / 2) << x << "," << y;
            ASSERT_EQ(p[2], x / 2 + y / 2) << x << "," << y;
        }
    // 7 x 5 shown at 3 x 2: columns 0, 2.33, 4.67 and rows 0, 2.5 truncated.
    src = Pattern(7, 5);
    img = {src.data(), 7, 5, 1, 0};
    std::vector<unsigned char> small(3 * 2 * 3);
    PresentResample(&img, small.data(), 3, 2);
    const int cols[3] = {0, 2, 4}, rows[2] = {0, 2};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) {
            EXPECT_EQ(small[(y * 3 + x) * 3 + 0], cols[x]);
            EXPECT_EQ(small[(y * 3 + x) * 3 + 1], rows[y]);
        }
}

TEST(Presentation, ResampleGreyAndEmptyImages) {
    unsigned char grey[2] = {10, 250};
    IMAGE_DATAS img = {grey, 2, 1, 0, 1};
    unsigned char rgb[4 * 3];
    PresentResample(&img, rgb, 4, 1);
    const unsigned char want[12] = {10, 10, 10, 10, 10, 10, 250, 250, 250, 250, 250, 250};
    EXPECT_EQ(0, memcmp(rgb, want, 12));
    // A record that nothing was read into leaves the buffer as it was.
    IMAGE_DATAS none = {nullptr, 0, 0, 0, 0};
    memset(rgb, 5, sizeof(rgb));
    PresentResample(&none, rgb, 4, 1);
    for (unsigned char c : rgb) EXPECT_EQ(c, 5);
}

TEST(Presentation, TilesOfAnOddWindow) {
    // 800 x 600: the right-most column holds 32 image columns and the bottom
    // row 88 image rows; the rest of those tiles is zero, alpha 0 everywhere.
    const int W = 800, H = 600;
    std::vector<unsigned char> rgb((size_t)W * H * 3);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            unsigned char *p = &rgb[((size_t)y * W + x) * 3];
            p[0] = (unsigned char)(x % 251 + 1), p[1] = (unsigned char)(y % 251 + 1), p[2] = 9;
        }
    std::vector<unsigned char> tile(256 * 256 * 4);
    struct {
        int i, j, cols, rows;
    } cases[] = {{0, 0, 256, 256}, {3, 0, 32, 256}, {1, 2, 256, 88}, {3, 2, 32, 88}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "tile " << c.i << "," << c.j);
        PresentTilePixels(c.i, c.j, rgb.data(), W, H, tile.data());
        int wrong = 0;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++) {
                const unsigned char *t = &tile[(y * 256 + x) * 4];
                bool inside = x < c.cols && y < c.rows;
                int ix = 256 * c.i + x, iy = 256 * c.j + y;
                unsigned char r = inside ? (unsigned char)(ix % 251 + 1) : 0;
                unsigned char g = inside ? (unsigned char)(iy % 251 + 1) : 0;
                unsigned char b = inside ? 9 : 0;
                if (t[0] != r || t[1] != g || t[2] != b || t[3] != 0) wrong++;
            }
        EXPECT_EQ(wrong, 0);
    }
    // A tile past the image (the fifth column of a 1024 window) is all zero.
    PresentTilePixels(4, 0, rgb.data(), 1024, 1, tile.data());
    for (unsigned char c : tile) ASSERT_EQ(c, 0);
}

}  // namespace
