// Helpers of the scene tests: a heap scene, little-endian byte builders and
// whole-file reads.
#pragma once

#include "mesh/object3d.h"
#include "scene/scene_file.h"
#include "scene/wox.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

inline std::unique_ptr<WOX> NewScene() { return std::unique_ptr<WOX>(new WOX); }

// A heap scene that is emptied (ResetWorldObjectsAnd(0): meshes, copies,
// placements, trees, nodes and plant records freed) before it is destroyed.
struct ResetScene {
    void operator()(WOX *w) const {
        w->ResetWorldObjectsAnd(0);
        delete w;
    }
};
inline std::unique_ptr<WOX, ResetScene> OwnedScene() { return std::unique_ptr<WOX, ResetScene>(new WOX); }

struct Bytes {
    std::vector<uint8_t> b;
    Bytes &i32(int32_t v) { return raw(&v, 4); }
    Bytes &i16(int16_t v) { return raw(&v, 2); }
    Bytes &u8(uint8_t v) { return raw(&v, 1); }
    Bytes &f32(float v) { return raw(&v, 4); }
    Bytes &raw(const void *p, size_t n) {
        const uint8_t *q = (const uint8_t *)p;
        b.insert(b.end(), q, q + n);
        return *this;
    }
    Bytes &zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // A compressed block: u32 packed length, u32 unpacked size, raw deflate.
    Bytes &block(const Bytes &content) {
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        std::vector<uint8_t> out(deflateBound(&z, content.b.size()) + 16);
        z.next_in = (Bytef *)content.b.data();
        z.avail_in = (uInt)content.b.size();
        z.next_out = out.data();
        z.avail_out = (uInt)out.size();
        deflate(&z, Z_FINISH);
        const uint32_t L = (uint32_t)z.total_out;
        deflateEnd(&z);
        i32((int32_t)L).i32((int32_t)content.b.size());
        return raw(out.data(), L);
    }
};

inline std::vector<uint8_t> ReadFile(const std::string &path) {
    std::vector<uint8_t> v;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return v;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) v.insert(v.end(), buf, buf + n);
    fclose(f);
    return v;
}

inline void WriteFile(const std::string &path, const std::vector<uint8_t> &v) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(v.data(), 1, v.size(), f);
    fclose(f);
}

// A load that refused its file: a 0 result, the scene emptied, a reason.
inline bool Refused(int result) { return result == 0 && WOXFileRefused(); }

inline std::string TempPath(const char *name) {
    return std::string(ENGINE_BINARY_DIR) + "/scene_test_" + name;
}

// A 360-byte header with every field zero except the magic.
inline WOXHeader ZeroHeader() {
    WOXHeader h;
    memset(&h, 0, sizeof(h));
    memcpy(h.magic, "WOX", 4);
    // Load-time data kept: the loader's last stage leaves the drawing
    // copies and slot copies that the tests read back.
    h.keepLoadTimeData = 1;
    return h;
}

// A hand-made mesh made ready as a world object of status env at the
// origin: face pointers, normals and world positions.
inline CObject3D *PlacedWorldMesh(CObject3D *o, int env) {
    o->SetFaces();
    o->CalculateNormals(-1);
    o->Coo.Init(0, 0, 0);
    o->Rot.Init(0, 0, 0);
    o->Env = env;
    o->Calculate();
    return o;
}

// A flat square of side 2 in four faces round its centre, its normals +y,
// and a fin welded on the inner edge from the centre to corner 1: that edge
// is held by three faces. A world object of status env at the origin.
inline CObject3D *SquareWithFin(int env) {
    CObject3D *o = new CObject3D;
    o->Init(6, 5);
    const float at[6][3] = {{0, 0, 0}, {-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}, {0.5f, 1, -1}};
    for (int i = 0; i < 6; i++) o->Vertices[i].Stok.Init(at[i][0], at[i][1], at[i][2]);
    const int corners[5][3] = {{0, 2, 3}, {0, 1, 2}, {0, 3, 4}, {0, 4, 1}, {2, 0, 5}};
    for (int f = 0; f < 5; f++) {
        o->Faces[f] = CFace();
        o->Faces[f].Init(corners[f][0], corners[f][1], corners[f][2]);
    }
    return PlacedWorldMesh(o, env);
}
