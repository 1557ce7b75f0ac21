// Fixtures of the imported-model tests: a scratch folder, whole-file reads
// and writes, chunked model files built by hand, and small model meshes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/datacontainer.h"
#include "mesh/basic3d.h"

// A scratch folder removed with its files.
struct ModelTempDir {
    std::string path;
    ModelTempDir() {
        char tmpl[] = "/tmp/model_test_XXXXXX";
        const char *p = mkdtemp(tmpl);
        path = p ? p : "/tmp";
    }
    ~ModelTempDir() {
        std::error_code ec;
        if (path.rfind("/tmp/model_test_", 0) == 0) std::filesystem::remove_all(path, ec);
    }
    std::string File(const std::string &name) const { return path + "/" + name; }
};

inline void WriteBytes(const std::string &path, const void *data, size_t n) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (n) fwrite(data, 1, n, f);
    fclose(f);
}
inline void WriteText(const std::string &path, const std::string &text) { WriteBytes(path, text.data(), text.size()); }

inline std::string ReadBytes(const std::string &path) {
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

// A chunk stream written by hand, then packed into a "XXX3Dv1.1" file.
struct ChunkStream {
    CDataContainer d;
    void Tag(const char *t) { d.storeData(t, 4); }
    void Int(int v) { d.storeInt(v); }
    void Float(float v) { d.storeFloat(v); }
    void Vec(float x, float y, float z) { d.storeVector(x, y, z); }
    void Str(const char *s) { d.storeString(s); }
    // Node header: name, parent, identity rest transforms (or t as translation).
    void Node(const char *name, int parent, float tx = 0, float ty = 0, float tz = 0) {
        Str(name);
        Int(parent);
        Vec(tx, ty, tz);
        Vec(0, 0, 0);
        Float(1);  // rotation x, y, z, s
        Vec(1, 1, 1);
        Vec(0, 0, 0);
        Vec(0, 0, 0);
        Float(1);
        Vec(1, 1, 1);
    }
    // A MESH chunk of one triangle (0, 1, 2) over three vertices.
    void Triangle(int key, const char *name, int flags = 0, int parent = -1) {
        Tag("MESH");
        Int(flags);
        Int(key);
        Node(name, parent);
        Int(3);
        Int(1);
        const float p[3][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}};
        for (auto &v : p)
            for (float f : v) Float(f);
        Int(0);
        Int(1);
        Int(2);
        Int(0);
        Int(0);
    }
    // The file: magic, header, the packed stream and an empty second block.
    void Write(const std::string &path) {
        std::string out = "XXX3Dv1.1HDR_";
        out.append(24, '\0');
        unsigned n = d.getLength();
        auto le = [&](unsigned v) {
            for (int i = 0; i < 4; i++) out.push_back((char)(v >> (8 * i)));
        };
        if (n) {
            d.compress();
            le(d.getLZLength());
            le(n);
            out.append(d.getLZData(), d.getLZLength());
        } else {
            le(0);
            le(0);
        }
        le(0);
        le(0);
        WriteText(path, out);
    }
};

// A mesh of the model with a new geometry of nv vertices and nf faces
// (positions i, i, i; faces i, i + 1, i + 2 modulo nv).
inline BASIC3D_Mesh *AddModelMesh(BASIC3D &model, int key, const char *name, int nv, int nf) {
    BASIC3D_Mesh *m = model.Meshes.Get(key);
    m->SetName(name);
    CObject3D *o = new CObject3D;
    o->Init(nv, nf);
    memset((void *)o->Vertices, 0, sizeof(CVertex) * (size_t)nv);
    memset((void *)o->Faces, 0, sizeof(CFace) * (size_t)nf);
    for (int i = 0; i < nv; i++) {
        o->Vertices[i].Stok.Init((float)i, (float)(2 * i), (float)(-i));
        o->Vertices[i].Map.Init(0.1f * (float)(i % 10), 0.05f * (float)(i % 20));
    }
    for (int i = 0; i < nf && nv > 0; i++) o->Faces[i].Init(i % nv, (i + 1) % nv, (i + 2) % nv);
    o->SetFaces();
    o->CalculateNormals(-1);
    m->Geometry = o;
    return m;
}
