// Assimp reads what the model exports write and the fixtures the importers
// read: the same triangles (corner positions and texture coordinates, as
// sets, each triangle up to a rotation of its corners) and the same
// material names. Assimp splits vertices per face and keeps each file's
// own axes; the mappings between the two are stated per format.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "mesh/basic3d.h"
#include "mesh/model_import.h"
#include "tests/anim/assimp_oracle.h"
#include "tests/mesh/model_fixtures.h"

namespace {

using assimp_oracle::Corner;
using assimp_oracle::Triangle;

// A corner rounded to 1/1000, as a comparable key.
using Key = std::array<long, 5>;
using TriKey = std::array<Key, 3>;

Key Round(const Corner &c) {
    Key k;
    for (int i = 0; i < 3; i++) k[i] = lround(c.p[i] * 1000.0f);
    for (int i = 0; i < 2; i++) k[3 + i] = lround(c.uv[i] * 1000.0f);
    return k;
}

// The rotation of the three corners that starts with the smallest one:
// two triangles of one winding give the same key.
TriKey Canonical(const Triangle &t) {
    TriKey k = {Round(t.c[0]), Round(t.c[1]), Round(t.c[2])};
    int s = 0;
    for (int i = 1; i < 3; i++)
        if (k[i] < k[s]) s = i;
    return {k[s], k[(s + 1) % 3], k[(s + 2) % 3]};
}

std::multiset<TriKey> Keys(const std::vector<Triangle> &ts) {
    std::multiset<TriKey> s;
    for (const Triangle &t : ts) s.insert(Canonical(t));
    return s;
}

// The triangles of a model's meshes, each corner mapped by f.
template <class F>
std::vector<Triangle> ModelTriangles(BASIC3D &m, F f, bool reverse) {
    std::vector<Triangle> out;
    for (auto *n = m.Meshes.First; n; n = n->next) {
        const CObject3D *o = n->data.Geometry;
        if (!o) continue;
        for (int i = 0; i < o->nFaces; i++) {
            const CFace &fc = o->Faces[i];
            int idx[3] = {fc.i0, fc.i1, fc.i2};
            if (reverse) std::swap(idx[1], idx[2]);
            Triangle t;
            for (int j = 0; j < 3; j++) t.c[j] = f(n->data, o->Vertices[idx[j]]);
            t.material = std::to_string(fc.nT);
            out.push_back(t);
        }
    }
    return out;
}

Corner MakeCorner(float x, float y, float z, float u, float v) {
    Corner c;
    c.p[0] = x;
    c.p[1] = y;
    c.p[2] = z;
    c.uv[0] = u;
    c.uv[1] = v;
    return c;
}

#define NEED_ASSIMP() \
    if (!assimp_oracle::Available()) GTEST_SKIP() << "built without Assimp"

}  // namespace

TEST(ModelOracle, Assimp3DSExport) {
    NEED_ASSIMP();
    ModelTempDir dir;
    BASIC3D m;
    AddModelMesh(m, 0, "a", 5, 4);
    AddModelMesh(m, 1, "b", 7, 6)->Translation.Init(0, 10, -3);
    ASSERT_EQ(m.Save3DS(dir.File("a.3ds").c_str()), 1);
    // Assimp takes no chunk head of length 0: it reads the file without the
    // closing 0xFFFF head.
    std::string bytes = ReadBytes(dir.File("a.3ds"));
    ASSERT_EQ(bytes.substr(bytes.size() - 6), std::string("\xFF\xFF\0\0\0\0", 6));
    WriteBytes(dir.File("b.3ds"), bytes.data(), bytes.size() - 6);
    std::vector<Triangle> theirs;
    ASSERT_TRUE(assimp_oracle::Read(dir.File("b.3ds"), false, &theirs));
    // Written (x, -z, -y) of the position moved by the mesh's translation,
    // and (u, 1 - v); the winding as stored.
    std::vector<Triangle> ours = ModelTriangles(
        m,
        [](const BASIC3D_Mesh &me, const CVertex &v) {
            const CVector p = v.Stok + me.Translation;
            return MakeCorner(p.x, -p.z, -p.y, v.Map.x, 1.0f - v.Map.y);
        },
        false);
    EXPECT_EQ(theirs.size(), 10u);
    EXPECT_EQ(Keys(theirs), Keys(ours));
}

TEST(ModelOracle, AssimpDirectXExport) {
    NEED_ASSIMP();
    ModelTempDir dir;
    BASIC3D m;
    AddModelMesh(m, 0, "first mesh", 5, 4)->Geometry->Coo.Init(1, 2, 3);
    BASIC3D_Mesh *b = AddModelMesh(m, 1, "b", 6, 3);
    b->Geometry->Rot.Init(0, 90, 0);
    b->Geometry->Faces[2].nT = 1;
    ASSERT_EQ(m.SaveX(dir.File("a.x").c_str()), 1);
    std::vector<Triangle> theirs;
    ASSERT_TRUE(assimp_oracle::Read(dir.File("a.x"), true, &theirs));
    // Assimp turns the file's left-handed axes into right-handed ones:
    // z negated, v flipped and each triangle's corners swapped; the file
    // holds each face with its corners swapped, so the winding is ours.
    std::vector<Triangle> ours = ModelTriangles(
        m,
        [](const BASIC3D_Mesh &me, const CVertex &v) {
            CMatrix M;
            M.Id();
            M.RotationDegre(me.Geometry->Rot.x, me.Geometry->Rot.y, me.Geometry->Rot.z);
            M.Translation(me.Geometry->Coo.x, me.Geometry->Coo.y, me.Geometry->Coo.z);
            const CVector p = v.Stok * M;
            return MakeCorner(p.x, p.y, -p.z, v.Map.x, 1.0f - v.Map.y);
        },
        false);
    EXPECT_EQ(theirs.size(), 7u);
    EXPECT_EQ(Keys(theirs), Keys(ours));
}

TEST(ModelOracle, AssimpReadsTheObjFixture) {
    NEED_ASSIMP();
    ModelTempDir dir;
    WriteText(dir.File("m.mtl"), "newmtl stone\nmap_Kd stone.png\nnewmtl wood\nmap_Kd wood.png\n");
    WriteText(dir.File("m.obj"),
              "mtllib m.mtl\n"
              "o first\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\n"
              "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\n"
              "usemtl stone\nf 1/1 2/2 3/3 4/4\nusemtl wood\nf 1/5 2/2 5/3\n"
              "o second\nv 3 0 0\nv 4 0 0\nv 3 1 0\nvt 0.25 0.75\n"
              "f 6/6 7/6 8/6\n");
    BASIC3D m;
    ASSERT_EQ(OBJ_Load(dir.File("m.obj").c_str(), &m), 1);
    std::vector<Triangle> theirs;
    ASSERT_TRUE(assimp_oracle::Read(dir.File("m.obj"), false, &theirs));
    // Our faces are the file's with the corners swapped (the OBJ reader's
    // winding); texture coordinates as written with a library.
    std::vector<Triangle> ours = ModelTriangles(
        m,
        [](const BASIC3D_Mesh &, const CVertex &v) {
            return MakeCorner(v.Stok.x, v.Stok.y, v.Stok.z, v.Map.x, v.Map.y);
        },
        true);
    EXPECT_EQ(theirs.size(), 4u);
    EXPECT_EQ(Keys(theirs), Keys(ours));
    std::set<std::string> ourNames, theirNames;
    for (const Triangle &t : ours) ourNames.insert(mtls[std::stoi(t.material)].name);
    for (const Triangle &t : theirs) theirNames.insert(t.material);
    EXPECT_EQ(ourNames, theirNames);
}

TEST(ModelOracle, AssimpReadsTheDirectXFixture) {
    NEED_ASSIMP();
    ModelTempDir dir;
    const std::string text =
        "xof 0303txt 0032\n"
        "Frame Root {\n"
        " FrameTransformMatrix {\n"
        "  1.000,0.000,0.000,0.000,0.000,1.000,0.000,0.000,0.000,0.000,1.000,0.000,5.000,0.000,-2.000,1.000;;\n"
        " }\n"
        " Frame Child {\n"
        "  FrameTransformMatrix {\n"
        "   0.000,0.000,-1.000,0.000,0.000,1.000,0.000,0.000,1.000,0.000,0.000,0.000,0.000,3.000,0.000,1.000;;\n"
        "  }\n"
        "  Mesh box {\n"
        "   4;\n   0.0;0.0;0.0;,\n   1.0;0.0;0.0;,\n   1.0;1.0;0.0;,\n   0.0;1.0;1.0;;\n"
        "   3;\n   3;0,1,2;,\n   3;0,2,3;,\n   3;1,3,2;;\n"
        "   MeshTextureCoords {\n    4;\n    0.0;0.0;,\n    1.0;0.0;,\n    1.0;1.0;,\n    0.25;0.5;;\n   }\n"
        "   MeshMaterialList {\n    2;\n    3;\n    0,\n    1,\n    1;\n"
        "    Material red {\n     1.0;0.0;0.0;1.0;;\n     0.0;\n     0.0;0.0;0.0;;\n     0.0;0.0;0.0;;\n"
        "     TextureFilename {\n      \"red.png\";\n     }\n    }\n"
        "    Material blue {\n     0.0;0.0;1.0;1.0;;\n     0.0;\n     0.0;0.0;0.0;;\n     0.0;0.0;0.0;;\n"
        "     TextureFilename {\n      \"blue.png\";\n     }\n    }\n"
        "   }\n"
        "  }\n"
        " }\n"
        "}\n";
    WriteText(dir.File("f.x"), text);
    BASIC3D m;
    ASSERT_EQ(X_Load(dir.File("f.x").c_str(), &m), 1);
    std::vector<Triangle> theirs;
    ASSERT_TRUE(assimp_oracle::Read(dir.File("f.x"), true, &theirs));
    std::vector<Triangle> ours = ModelTriangles(
        m,
        [](const BASIC3D_Mesh &, const CVertex &v) {
            return MakeCorner(v.Stok.x, v.Stok.y, -v.Stok.z, v.Map.x, 1.0f - v.Map.y);
        },
        false);
    EXPECT_EQ(theirs.size(), 3u);
    EXPECT_EQ(Keys(theirs), Keys(ours));
    std::set<std::string> ourNames, theirNames;
    for (const Triangle &t : ours) ourNames.insert(m.GetTexture(std::stoi(t.material))->Name);
    for (const Triangle &t : theirs) theirNames.insert(t.texture);
    EXPECT_EQ(ourNames, theirNames);
}
