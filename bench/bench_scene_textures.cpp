// The scene loader's texture stage: 48 PNG textures of 256 x 256 decoded by
// the worker pool with 1, 2, 4 and all workers, in MPixel/s, beside libpng
// decoding the same PNG files on as many threads. Goals: at least 0.7 x
// libpng on the same thread count; 4 workers at least 3 x one.
#include "core/image.h"
#include "core/png.h"
#include "scene/scene_source.h"
#include "scene/texture_pool.h"
#include "scene/wox.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Encodes a set of synthetic images once, then times two ways of decoding those same bytes: as a
// scene image passed to the loader through the temporary-file hook, and as separate PNGs shared
// out among plain threads. Building the inputs stays outside both timed loops, and each iteration
// checks its result, so a failed decode ends the run with an error instead of a rate.
const int TEXTURES = 48, SIDE = 256;

struct Files {
    std::vector<std::vector<uint8_t>> png;
    std::vector<uint8_t> scene;  // a scene file image holding them
    Files() {
        std::vector<uint8_t> px((size_t)SIDE * SIDE * 4);
        for (int t = 0; t < TEXTURES; t++) {
            // Red holds x + t modulo 256, so pixel 1 of texture t has red 1 + t (4 for texture 3).
            // The libpng benchmark tests that byte to see that it decoded the right file.
            for (int i = 0; i < SIDE * SIDE; i++) {
                const int x = i % SIDE, y = i / SIDE;
                px[4 * i] = (uint8_t)(x + t);
                px[4 * i + 1] = (uint8_t)(y * 3);
                px[4 * i + 2] = (uint8_t)((x * y) >> 4);
                px[4 * i + 3] = (uint8_t)(x ^ y);
            }
            IMAGE_DATAS img{px.data(), SIDE, SIDE, 1, 0};
            std::vector<uint8_t> out(PNG_BOUND(&img));
            int size = 0;
            COMPRESS_PNG_ALPHA(&img, 0, (char *)out.data(), out.size(), &size);
            out.resize((size_t)size);
            png.push_back(out);
        }
        WOXHeader h;
        memset(&h, 0, sizeof(h));
        memcpy(h.magic, "WOX", 4);
        h.textureVersion = 2;
        h.compression = 2;
        h.keepLoadTimeData = 1;
        auto put = [&](const void *p, size_t n) {
            scene.insert(scene.end(), (const uint8_t *)p, (const uint8_t *)p + n);
        };
        put(&h, sizeof(h));
        for (int t = 0; t < TEXTURES; t++) {
            // One record per texture: slot index, two 4-byte fields, the PNG's length, then its
            // bytes with no padding.
            const int32_t n = t, word = 1 << 16, count = (int32_t)png[t].size();
            const uint8_t op[4] = {100, 0, 0, 0};
            put(&n, 4);
            put(&word, 4);
            put(op, 4);
            put(&count, 4);
            put(png[t].data(), png[t].size());
        }
        // An index of -1 where the next record would start ends the texture list.
        const int32_t end = -1;
        put(&end, 4);
    }
};

Files &TheFiles() {
    static Files f;
    return f;
}

int Threads(const benchmark::State &state) {
    const int n = (int)state.range(0);
    return n > 0 ? n : LOADTEXTURE_WorkerCount();
}

void BM_TextureStage(benchmark::State &state) {
    Files &f = TheFiles();
    LOADTEXTURE_WorkerLimit = Threads(state);
    static WOX *scene = new WOX;
    for (auto _ : state) {
        // The loader takes a writable pointer, so each load gets its own copy; making it is part
        // of the measured time.
        std::vector<uint8_t> image = f.scene;
        SetWOXTemporaryFile((char *)image.data(), image.size());
        const int r = scene->Load(nullptr, 0x400);
        // Must come before the end of the iteration, when the buffer behind the pointer is
        // destroyed.
        SetWOXTemporaryFile(nullptr);
        if (r != 0 || !scene->textures[TEXTURES - 1].pixels || scene->textures[TEXTURES - 1].width != SIDE) {
            state.SkipWithError("texture stage failed");
            break;
        }
        benchmark::DoNotOptimize(scene->textures[0].pixels[5]);
        scene->FreeTextureSlots(1);
    }
    // Lifts the global limit again for later benchmarks; a failed load reaches this too, as it
    // only breaks out of the loop.
    LOADTEXTURE_WorkerLimit = 0;
    state.counters["workers"] = LOADTEXTURE_NBTH;
    // One iteration counts 48 x 256 x 256 = 3,145,728 pixels, about 3.15 MPixel.
    state.counters["MPixel/s"] =
        benchmark::Counter((double)TEXTURES * SIDE * SIDE * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_LibpngThreads(benchmark::State &state) {
    Files &f = TheFiles();
    const int threads = Threads(state);
    for (auto _ : state) {
        std::atomic<int> next{0}, ok{0};
        std::vector<std::thread> pool;
        for (int k = 0; k < threads; k++)
            pool.emplace_back([&]() {
                std::vector<uint8_t> px((size_t)SIDE * SIDE * 4);
                // The atomic increment gives each index to one thread only, so a faster thread
                // simply takes more files. Each thread decodes into its own buffer.
                for (int t; (t = next++) < TEXTURES;) {
                    png_image im{};
                    im.version = PNG_IMAGE_VERSION;
                    // A file that fails here is not counted in ok, which the comparison after the
                    // joins then catches.
                    if (!png_image_begin_read_from_memory(&im, f.png[t].data(), f.png[t].size())) continue;
                    im.format = PNG_FORMAT_RGBA;
                    if (png_image_finish_read(&im, nullptr, px.data(), 0, nullptr) && px[4] == (uint8_t)(1 + t)) ok++;
                }
            });
        // The threads hold references to next and ok, so all must finish before ok is read and the
        // iteration's locals go away.
        for (std::thread &t : pool) t.join();
        if (ok != TEXTURES) {
            state.SkipWithError("libpng decode failed");
            break;
        }
    }
    state.counters["threads"] = threads;
    state.counters["MPixel/s"] =
        benchmark::Counter((double)TEXTURES * SIDE * SIDE * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

// Wall time, because the decoding runs on other threads; argument 0 stands for the loader's own
// worker count.
BENCHMARK(BM_TextureStage)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
