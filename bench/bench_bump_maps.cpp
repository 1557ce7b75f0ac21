// Bump maps and video frames. Per megapixel (a 1024 x 1024 height map): the
// normal map, the 3 x 3 blur and the 7-step horizon map, beside OpenCV's
// Sobel, a 3 x 3 filter2D and a 7-step scan of the same image (when OpenCV
// is installed); the goal is within twice OpenCV's time. Video: one frame
// decoded from its container and resampled onto a texture, beside the
// JPEG 2000 decode alone; the goal is an overhead under 15 %.
#include "core/image.h"
#include "core/jpeg2000.h"
#include "scene/bump_maps.h"
#include "builtins/builtins_video.h"

#include <benchmark/benchmark.h>

#ifdef HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const int BUMP_SIDE = 1024;

// The seed is fixed, so each benchmark works on the same noise. The state wraps modulo 2^32, and
// the top byte is taken because the low bits of such a generator repeat after short periods.
std::vector<uint8_t> BumpHeights() {
    std::vector<uint8_t> h((size_t)BUMP_SIDE * BUMP_SIDE);
    uint32_t s = 12345;
    for (auto &v : h) {
        s = s * 1664525u + 1013904223u;
        v = (uint8_t)(s >> 24);
    }
    return h;
}

void BM_NormalMap(benchmark::State &state) {
    const std::vector<uint8_t> h = BumpHeights();
    std::vector<uint8_t> out(h.size() * 4);
    for (auto _ : state) {
        BumpNormalMap(h.data(), BUMP_SIDE, BUMP_SIDE, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // A normal points up: B is never below the middle.
    for (size_t i = 0; i < h.size(); i++)
        if (out[4 * i + 2] < 128) state.SkipWithError("normal map pointing down");
    // Items are pixels, so the reported rate reads directly as pixels per second.
    state.SetItemsProcessed(state.iterations() * (int64_t)h.size());
}
BENCHMARK(BM_NormalMap)->Unit(benchmark::kMillisecond);

void BM_Smooth(benchmark::State &state) {
    const std::vector<uint8_t> h = BumpHeights();
    std::vector<uint8_t> img;
    for (auto _ : state) {
        // BumpSmooth writes over its input, so each pass starts from a fresh copy; otherwise later
        // passes would blur an already blurred image. The copy is part of the measured time.
        img = h;
        BumpSmooth(img.data(), BUMP_SIDE, BUMP_SIDE);
        benchmark::DoNotOptimize(img.data());
    }
    // Pixel (512, 512) is far from the borders, so all eight neighbours exist and no edge rule
    // enters the check. The weights 4, 2 and 1 add up to 16, and the integer division rounds down:
    // a sum of 1000 gives 62.
    const size_t mid = (size_t)512 * BUMP_SIDE + 512;
    const int want = (4 * h[mid] + 2 * (h[mid - 1] + h[mid + 1] + h[mid - BUMP_SIDE] + h[mid + BUMP_SIDE]) +
                      h[mid - BUMP_SIDE - 1] + h[mid - BUMP_SIDE + 1] + h[mid + BUMP_SIDE - 1] + h[mid + BUMP_SIDE + 1]) /
                     16;
    if (img[mid] != want) state.SkipWithError("blur differs from its formula");
    state.SetItemsProcessed(state.iterations() * (int64_t)h.size());
}
BENCHMARK(BM_Smooth)->Unit(benchmark::kMillisecond);

void BM_HorizonMap(benchmark::State &state) {
    std::vector<uint8_t> h = BumpHeights();
    BumpSmooth(h.data(), BUMP_SIDE, BUMP_SIDE);
    std::vector<uint8_t> out(h.size() * 4);
    for (auto _ : state) {
        BumpHorizonMap(h.data(), BUMP_SIDE, BUMP_SIDE, 7, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // The highest pixel sees nothing higher along +x, +y and -x, and the
    // lowest nothing lower along -y.
    size_t top = 0, bottom = 0;
    // The strict comparisons keep the first of several equal extremes. Any of them would do, as a
    // neighbour of equal height is neither higher nor lower.
    for (size_t i = 0; i < h.size(); i++) {
        if (h[i] > h[top]) top = i;
        if (h[i] < h[bottom]) bottom = i;
    }
    // Channels 0 to 2 hold +x, +y and -x, where 255 means an open horizon. Channel 3 is tested on
    // the lowest pixel instead, because its sense is reversed.
    for (int c = 0; c < 3; c++)
        if (out[4 * top + c] != 255) state.SkipWithError("the highest pixel is shadowed");
    if (out[4 * bottom + 3] != 255) state.SkipWithError("the lowest pixel is shadowed along -y");
    state.SetItemsProcessed(state.iterations() * (int64_t)h.size());
}
BENCHMARK(BM_HorizonMap)->Unit(benchmark::kMillisecond);

#ifdef HAVE_OPENCV
void BM_OpenCVSobel(benchmark::State &state) {
    std::vector<uint8_t> h = BumpHeights();
    // The matrix only wraps the vector's memory without copying it, so h must stay alive and keep
    // its size while src is in use.
    cv::Mat src(BUMP_SIDE, BUMP_SIDE, CV_8UC1, h.data()), gx, gy;
    for (auto _ : state) {
        // Gradients can be negative and exceed 255, so the output is float; an 8-bit output would
        // clip them.
        cv::Sobel(src, gx, CV_32F, 1, 0, 3);
        cv::Sobel(src, gy, CV_32F, 0, 1, 3);
        benchmark::DoNotOptimize(gx.data);
        benchmark::DoNotOptimize(gy.data);
    }
    if (gx.rows != BUMP_SIDE) state.SkipWithError("no gradient");
    state.SetItemsProcessed(state.iterations() * (int64_t)h.size());
}
BENCHMARK(BM_OpenCVSobel)->Unit(benchmark::kMillisecond);

void BM_OpenCVFilter3x3(benchmark::State &state) {
    std::vector<uint8_t> h = BumpHeights();
    cv::Mat src(BUMP_SIDE, BUMP_SIDE, CV_8UC1, h.data()), dst;
    // The same 1-2-1 weights as the check in BM_Smooth, divided by 16 so that they add up to 1 and
    // keep the overall brightness.
    cv::Mat kernel = (cv::Mat_<float>(3, 3) << 1, 2, 1, 2, 4, 2, 1, 2, 1) / 16.0f;
    for (auto _ : state) {
        cv::filter2D(src, dst, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(dst.data);
    }
    if (dst.rows != BUMP_SIDE) state.SkipWithError("no output");
    state.SetItemsProcessed(state.iterations() * (int64_t)h.size());
}
BENCHMARK(BM_OpenCVFilter3x3)->Unit(benchmark::kMillisecond);

// The same walk as the horizon map, written with OpenCV images: for each of
// four directions, seven shifted copies compared with the image.
void BM_OpenCVScan7(benchmark::State &state) {
    std::vector<uint8_t> h = BumpHeights();
    cv::Mat src(BUMP_SIDE, BUMP_SIDE, CV_8UC1, h.data()), f, shifted, e, d, best;
    // Heights are scaled to 0..1, so one grey level is 1/255, the same unit as the step length s
    // below.
    src.convertTo(f, CV_32F, 1.0 / 255.0);
    const int dirs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (auto _ : state) {
        for (auto &dir : dirs) {
            // 1 stands for an open horizon; the steps can only lower it.
            best = cv::Mat::ones(BUMP_SIDE, BUMP_SIDE, CV_32F);
            for (int k = 1; k <= 7; k++) {
                // warpAffine inverts this matrix, so a shift of -k makes each pixel read the one k
                // steps ahead. For direction (1, 0) and k = 3, pixel (10, 5) reads (13, 5), and
                // the wrapped border makes x = 1023 read x = 2.
                const cv::Mat m = (cv::Mat_<float>(2, 3) << 1, 0, -dir[0] * k, 0, 1, -dir[1] * k);
                cv::warpAffine(f, shifted, m, f.size(), cv::INTER_NEAREST, cv::BORDER_WRAP);
                // Lower neighbours count as level: the rise becomes 0, the ratio s / d becomes 1
                // and best stays as it was.
                e = cv::max(shifted - f, 0.0f);
                const float s = (float)k / 255.0f;
                // s / d is the cosine of the angle up to the neighbour, run over slope length. A
                // rise of 4 grey levels at k = 3 gives d = 5/255 and a ratio of 0.6. As k starts
                // at 1, d is never zero.
                cv::sqrt(e.mul(e) + s * s, d);
                cv::min(best, s / d, best);
            }
            benchmark::DoNotOptimize(best.data);
        }
    }
    if (best.rows != BUMP_SIDE) state.SkipWithError("no output");
    state.SetItemsProcessed(state.iterations() * (int64_t)h.size());
}
BENCHMARK(BM_OpenCVScan7)->Unit(benchmark::kMillisecond);
#endif

// A video file of one 512 x 512 frame, and the frame's stream alone.
struct BenchVideo {
    std::vector<uint8_t> file;
    std::vector<uint8_t> stream;
    // Encodes the test picture once, then wraps it as a video: five 'V' bytes, a 32-bit frame
    // count, a 32-bit stream length and the stream, so the image data starts at byte 13. Both
    // numbers are in the machine's byte order.
    BenchVideo() {
        const int side = 512;
        std::vector<uint8_t> px((size_t)side * side * 4);
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++) {
                uint8_t *p = &px[4 * ((size_t)y * side + x)];
                // The cast wraps at 256, so red runs 0 to 255 twice across a row. Pixel 64 of the
                // first row has red 64, which BM_VideoFrameToTexture checks.
                p[0] = (uint8_t)x;
                p[1] = (uint8_t)y;
                p[2] = (uint8_t)(x ^ y);
                p[3] = 255;
            }
        IMAGE_DATAS img = {px.data(), (unsigned)side, (unsigned)side, 0, 0};
        unsigned char *out = nullptr;
        const int n = SAVETOMEM_JPEG2000(&img, 10, &out);
        // When encoding fails, the stream stays empty and the length field becomes 0.
        if (n > 0) stream.assign(out, out + n);
        free(out);
        file.assign(5, 'V');
        const int32_t count = 1, len = (int32_t)stream.size();
        file.insert(file.end(), (const uint8_t *)&count, (const uint8_t *)&count + 4);
        file.insert(file.end(), (const uint8_t *)&len, (const uint8_t *)&len + 4);
        file.insert(file.end(), stream.begin(), stream.end());
    }
};

const BenchVideo &Video() {
    // Built on the first call and then shared. Both benchmarks call this before their loops, so
    // the encoding is not timed.
    static BenchVideo v;
    return v;
}

void BM_VideoFrameToTexture(benchmark::State &state) {
    const BenchVideo &v = Video();
    FillPrecalcMuls();
    std::vector<uint8_t> texture((size_t)512 * 512 * 4);
    for (auto _ : state) {
        // Starting from a null data pointer lets the test below tell a failed decode from a
        // finished one.
        IMAGE_DATAS img = {nullptr, 0, 0, 0, 0};
        VideoDecodeFrame(v.file.data(), v.file.size(), 0, &img);
        if (!img.data) {
            state.SkipWithError("frame does not decode");
            break;
        }
        VideoResample(img.data, (int)img.width, (int)img.height, texture.data(), 512, 512, VIDEO_PIXELS_VIDEO, 0);
        // Each decode hands over a new buffer, so it is freed within the loop; the timing includes
        // that cost.
        free(img.data);
        benchmark::DoNotOptimize(texture.data());
    }
    // The picture and the texture are both 512 wide, so pixel 64 should keep its red of 64, give
    // or take 8. Alpha was encoded as 255 but must come out as 0 in this pixel mode.
    if (std::abs((int)texture[4 * 64] - 64) > 8 || texture[3] != 0) state.SkipWithError("resampled frame differs");
}
BENCHMARK(BM_VideoFrameToTexture)->Unit(benchmark::kMillisecond);

void BM_Jpeg2000DecodeAlone(benchmark::State &state) {
    const BenchVideo &v = Video();
    for (auto _ : state) {
        IMAGE_DATAS img = {nullptr, 0, 0, 0, 0};
        // Reads the bare stream, so the time difference from BM_VideoFrameToTexture is the
        // container handling and the resampling.
        READ_JPEG2000(v.stream.data(), (unsigned)v.stream.size(), &img, 0);
        if (!img.data) {
            state.SkipWithError("frame does not decode");
            break;
        }
        free(img.data);
    }
}
BENCHMARK(BM_Jpeg2000DecodeAlone)->Unit(benchmark::kMillisecond);

}  // namespace
