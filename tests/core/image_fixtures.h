// Helpers shared by the image codec tests: fixture paths, whole-file reads,
// scratch files and a record that frees itself.
#pragma once

#include "core/image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace imgtest {

inline std::string Fixture(const std::string& name)
{
    return std::string(ENGINE_SOURCE_DIR) + "/tests/core/data/images/" + name;
}

inline std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::vector<unsigned char> v;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return v;
    unsigned char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) v.insert(v.end(), buf, buf + n);
    fclose(f);
    return v;
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& v)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!v.empty()) fwrite(v.data(), 1, v.size(), f);
    fclose(f);
}

// A path in the build tree, unique to this process.
inline std::string Scratch(const std::string& name)
{
    return std::string(ENGINE_BINARY_DIR) + "/img_" + std::to_string(getpid()) + "_" + name;
}

// A record that starts with a recognisable pattern (so "untouched" can be
// told apart from "emptied") and frees its pixels.
struct Image {
    IMAGE_DATAS r;
    Image() { Reset(); }
    ~Image() { free(r.data); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    void Reset()
    {
        r.data = nullptr;
        r.width = 777;
        r.height = 555;
        r.alpha = 33;
        r.grey = 44;
    }
    void Clear()
    {
        free(r.data);
        Reset();
    }
    bool Untouched() const
    {
        return r.data == nullptr && r.width == 777 && r.height == 555 && r.alpha == 33 && r.grey == 44;
    }
    size_t Bytes() const { return (size_t)r.width * r.height * (r.grey ? 1 : 4); }
    std::vector<unsigned char> Pixels() const
    {
        return r.data ? std::vector<unsigned char>(r.data, r.data + Bytes()) : std::vector<unsigned char>();
    }
};

// A four-byte record (alpha 0 unless asked) owning a copy of `pixels`.
inline void Fill(IMAGE_DATAS* img, unsigned w, unsigned h, const std::vector<unsigned char>& pixels, int alpha,
                 int grey)
{
    img->data = (unsigned char*)malloc(pixels.size() ? pixels.size() : 1);
    if (!pixels.empty()) memcpy(img->data, pixels.data(), pixels.size());
    img->width = w;
    img->height = h;
    img->alpha = alpha;
    img->grey = grey;
}

// Deterministic test pattern of n bytes.
inline std::vector<unsigned char> Pattern(size_t n, unsigned seed)
{
    std::vector<unsigned char> v(n);
    unsigned s = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        s = s * 1103515245u + 12345u;
        v[i] = (unsigned char)(s >> 16);
    }
    return v;
}

}  // namespace imgtest
