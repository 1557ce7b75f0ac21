// Inputs for the storage tests and benchmarks: source text, mesh-like float
// arrays, image rows, incompressible bytes, long runs and tiny buffers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Builds named byte buffers that range from highly repetitive to random, for storage code to be
// run over. The generators each return a plain byte vector, and StorageCorpus calls them once with
// fixed sizes and seeds, adds a few literal buffers and hands out the same table on later calls.
// Only the text depends on files on disk; it falls back on generated lines when they give too
// little.
struct CorpusItem {
    std::string name;
    std::vector<unsigned char> data;
};

// The repository's own source files, found from this header's path.
inline std::vector<unsigned char> CorpusSourceText(size_t limit) {
#ifdef ENGINE_SOURCE_DIR
    const std::string root = ENGINE_SOURCE_DIR;
#else
    std::string root = __FILE__;  // may be relative to the build folder
    // A path without "/tests/" stays whole; if no file then opens, the generated lines below
    // supply the text.
    root = root.substr(0, root.rfind("/tests/"));
#endif
    static const char* const files[] = {"core/lzcompress_decode.cpp", "core/lzcompress_encode.cpp",
                                        "core/datacontainer.cpp", "core/inflate_records.cpp",
                                        "tests/core/test_deflate_decode.cpp", "README.md", "CMakeLists.txt"};
    std::vector<unsigned char> out;
    for (const char* f : files) {
        FILE* fp = fopen((root + "/" + f).c_str(), "rb");
        if (!fp) continue;
        unsigned char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, fp)) > 0) out.insert(out.end(), buf, buf + n);
        fclose(fp);
    }
    // Without the sources (an installed benchmark), a line-structured text.
    for (int i = 0; out.size() < 4096; i++) {
        char line[96];
        snprintf(line, sizeof line, "    value[%d] = table[%d] * %d + offset; // step %d\n", i, i % 17, i % 5, i);
        out.insert(out.end(), line, line + strlen(line));
    }
    // A copy is needed because a vector can't insert a range of its own elements. The repeats then
    // fill up to exactly `limit`, and longer text is cut to it.
    const std::vector<unsigned char> once = out;
    while (out.size() < limit) out.insert(out.end(), once.begin(), once.begin() + std::min(once.size(), limit - out.size()));
    out.resize(std::min(out.size(), limit));
    return out;
}

// Vertex records of a tessellated sphere: position, normal, texture coordinates.
inline std::vector<unsigned char> CorpusMeshFloats(int rings, int segments) {
    std::vector<float> v;
    for (int r = 0; r <= rings; r++) {
        for (int s = 0; s <= segments; s++) {
            // Both ends are included, so the seam's vertices come twice, with texture coordinate 0
            // and 1: 40 rings and 60 segments give 41 * 61 records of 32 bytes.
            float th = 3.14159265f * r / rings, ph = 6.2831853f * s / segments;
            float nx = std::sin(th) * std::cos(ph), ny = std::cos(th), nz = std::sin(th) * std::sin(ph);
            // The radius ripples between 2.45 and 2.55, while the normals stay those of the plain
            // sphere.
            float rad = 2.5f + 0.05f * std::sin(7.0f * ph) * std::sin(5.0f * th);
            float rec[8] = {nx * rad, ny * rad, nz * rad, nx, ny, nz, (float)s / segments, (float)r / rings};
            v.insert(v.end(), rec, rec + 8);
        }
    }
    std::vector<unsigned char> out(v.size() * 4);
    memcpy(out.data(), v.data(), out.size());
    return out;
}

// RGBA rows of a shaded picture with a little noise, as a texture holds them.
inline std::vector<unsigned char> CorpusImageRows(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> out;
    out.reserve((size_t)w * h * 4);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            float fx = (float)x / w, fy = (float)y / h;
            // The cast comes before the subtraction, so the noise is -2 to 2 and not a wrapped
            // unsigned value. Red and green share it; blue gets none.
            int noise = (int)(rng() % 5) - 2;
            int r = (int)(255 * fx) + noise, g = (int)(200 * fy + 40 * std::sin(fx * 20)) + noise;
            int b = ((x / 16 + y / 16) % 2) ? 220 : 30;
            // Without the clamp a value of -2 would wrap to 254, a bright speck in a dark area.
            auto clamp = [](int c) { return (unsigned char)(c < 0 ? 0 : c > 255 ? 255 : c); };
            out.push_back(clamp(r));
            out.push_back(clamp(g));
            out.push_back(clamp(b));
            out.push_back(255);
        }
    }
    return out;
}

// The standard fixes the output of mt19937, so a seed gives the same bytes with any library; the
// low 8 bits of each draw are kept.
inline std::vector<unsigned char> CorpusRandom(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> out(n);
    for (auto& b : out) b = (unsigned char)rng();
    return out;
}

// Run i has 1 + (i * 37) % 700 bytes of value i * 11, cut to a byte: one 0, then 38 of 11, then 75
// of 22. Neighbouring runs differ in value, so they never merge, and the last is shortened to end
// at n.
inline std::vector<unsigned char> CorpusRuns(size_t n) {
    std::vector<unsigned char> out;
    for (size_t i = 0; out.size() < n; i++) out.insert(out.end(), std::min<size_t>(n - out.size(), 1 + i * 37 % 700), (unsigned char)(i * 11));
    return out;
}

// The table used by the round-trip tests: small and large, all kinds.
inline const std::vector<CorpusItem>& StorageCorpus() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<CorpusItem> items = [] {
        std::vector<CorpusItem> v;
        v.push_back({"text", CorpusSourceText(60000)});
        v.push_back({"mesh floats", CorpusMeshFloats(40, 60)});
        v.push_back({"image rows", CorpusImageRows(96, 64, 7)});
        v.push_back({"random", CorpusRandom(30000, 3)});
        v.push_back({"runs", CorpusRuns(50000)});
        // Longer than the 65535 bytes one stored deflate block can hold.
        v.push_back({"zeros", std::vector<unsigned char>(70000, 0)});
        v.push_back({"empty", {}});
        v.push_back({"one byte", {0x42}});
        // Period 3, so the last five bytes can be a match at distance 3 that overlaps its own
        // output.
        v.push_back({"eight bytes", {1, 2, 3, 1, 2, 3, 1, 2}});
        v.push_back({"odd short", {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}});
        v.push_back({"random odd", CorpusRandom(1001, 5)});
        v.push_back({"text odd", CorpusSourceText(4097)});
        return v;
    }();
    return items;
}
