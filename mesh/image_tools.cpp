/*
 * Shrinks images in place, draws them centred into a newly allocated four-byte-per-pixel preview,
 * and reduces a colour to one grey byte. Both rescale entry points share one routine and differ
 * only in bytes per pixel, so the caller must pick the one that matches the buffer. Shrinking
 * replaces the image's own buffer, while the preview only reads the image and hands its result to
 * the caller to free.
 */
#include "mesh/image_tools.h"

#include <cstdlib>
#include <cstring>

namespace {

// Source index of output index i among n outputs over m inputs: (m - 1) i /
// (n - 1), and 0 when there is a single output.
inline int Spread(int m, int i, int n) { return n > 1 ? (int)((long long)(m - 1) * i / (n - 1)) : 0; }

// The box average shared by both forms: bpp bytes per pixel.
void Rescale(int W, int H, IMAGE_DATAS *image, int bpp) {
    if (!image || !image->data || W <= 0 || H <= 0) return;
    const int w = (int)image->width, h = (int)image->height;
    if (w <= 0 || h <= 0) return;
    if (W >= w && H >= h) return;
    // Each side is capped by itself, so nothing is enlarged: a 100 x 50 image asked for 200 x 25
    // becomes 100 x 25.
    if (W > w) W = w;
    if (H > h) H = h;
    uint8_t *out = (uint8_t *)malloc((size_t)W * H * bpp);
    if (!out) return;
    const uint8_t *src = image->data;
    for (int i = 0; i < H; i++) {
        const int a = Spread(h, i, H), a1 = a + 1 < h ? a + 1 : a;
        for (int j = 0; j < W; j++) {
            const int c = Spread(w, j, W), c1 = c + 1 < w ? c + 1 : c;
            for (int k = 0; k < bpp; k++) {
                // Four neighbouring samples per output pixel; on the last row or column the
                // neighbour is the pixel itself. The sum is at most 1020, so a quarter of it fits
                // a byte.
                const int s = src[((size_t)a * w + c) * bpp + k] + src[((size_t)a1 * w + c) * bpp + k] +
                              src[((size_t)a * w + c1) * bpp + k] + src[((size_t)a1 * w + c1) * bpp + k];
                out[((size_t)i * W + j) * bpp + k] = (uint8_t)(s / 4);
            }
        }
    }
    // Released only once the new buffer is filled, so a failed allocation leaves the image
    // untouched; data must come from malloc.
    free(image->data);
    image->data = out;
    image->width = (unsigned)W;
    image->height = (unsigned)H;
}

}  // namespace

void RescaleImageGrayscale(int width, int height, IMAGE_DATAS *image) { Rescale(width, height, image, 1); }

void RescaleImage(int width, int height, IMAGE_DATAS *image) { Rescale(width, height, image, 4); }

uint8_t *DrawImageVisionnage(IMAGE_DATAS *image, int W, int H, unsigned colour) {
    if (W <= 0 || H <= 0) return nullptr;
    uint8_t *out = (uint8_t *)calloc((size_t)W * H, 4);
    if (!out) return nullptr;
    if (!image || !image->data || image->width == 0 || image->height == 0) return out;
    const int w = (int)image->width, h = (int)image->height;
    const uint8_t border[4] = {(uint8_t)(colour & 255), (uint8_t)((colour >> 8) & 255), (uint8_t)((colour >> 16) & 255),
                               255};
    const bool tall = h >= w;
    const float s = tall ? (float)(h - 1) / (float)H : (float)(w - 1) / (float)W;
    // Centres the narrower side: w 50, h 101 in 100 x 100 gives s = 1 and x0 = -25, so columns 0
    // to 24 and 75 to 99 get the border.
    const int x0 = tall ? (int)(((float)W * s - (float)w) * -0.5f) : 0;
    const int y0 = tall ? 0 : (int)(((float)H * s - (float)h) * -0.5f);
    for (int i = 0; i < H; i++) {
        const int row = tall ? (int)((long long)(h - 1) * i / H) : (int)((float)i * s + (float)y0);
        for (int j = 0; j < W; j++) {
            uint8_t *q = out + ((size_t)i * W + j) * 4;
            const int col = tall ? (int)((float)j * s + (float)x0) : (int)((long long)(w - 1) * j / W);
            if (row < 0 || row >= h || col < 0 || col >= w) {
                memcpy(q, border, 4);
                continue;
            }
            if (image->grey) {
                const uint8_t g = image->data[(size_t)row * w + col];
                q[0] = q[1] = q[2] = g;
                q[3] = 255;
                continue;
            }
            const uint8_t *p = image->data + ((size_t)row * w + col) * 4;
            if (image->alpha) {
                // Blends over a checkerboard of 8-pixel squares: value 200 with alpha 51 over 100
                // gives 120.
                const float u = ((j / 8 + i / 8) & 1) ? 170.0f : 100.0f, a = (float)p[3] / 255.0f;
                for (int k = 0; k < 3; k++) q[k] = (uint8_t)(int)(((float)p[k] - u) * a + u);
                q[3] = p[3];
            } else {
                memcpy(q, p, 4);
            }
        }
    }
    return out;
}

uint8_t BumpGrey(uint8_t r, uint8_t g, uint8_t b, int strength) {
    // The weights add up to 10, so the results span 0 to 255, 64 to 127 for BUMP_LOW and 64 to 89
    // for BUMP_VERY_LOW.
    const int sum = 3 * r + 6 * g + b;
    if (strength == BUMP_LOW) return (uint8_t)(sum / 40 + 64);
    if (strength == BUMP_VERY_LOW) return (uint8_t)(sum / 100 + 64);
    return (uint8_t)(sum / 10);
}
