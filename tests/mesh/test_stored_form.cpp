// The mesh record and the sleeping form: exact bytes, round trips, damaged
// records, sleep and wake with sub-meshes, and meshes past 65,535 vertices.
#include "core/datacontainer.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

std::string Record(CObject3D &o) {
    CDataContainer c;
    o.store(&c);
    const unsigned n = c.getLength();
    return std::string(c.getData(), n);
}

int32_t IntAt(const std::string &s, size_t at) {
    int32_t v;
    memcpy(&v, s.data() + at, 4);
    return v;
}

uint16_t WordAt(const std::string &s, size_t at) {
    uint16_t v;
    memcpy(&v, s.data() + at, 2);
    return v;
}

// Reads a record from bytes into a new mesh; returns read's result.
int ReadInto(CObject3D &o, const std::string &bytes) {
    CDataReader r;
    r.get(bytes.data(), (int)bytes.size());
    return o.read(&r);
}

// Mesh of the tests: the L-shape with two keys named "abcd" and "efghi",
// a placement, lights, planes and per-face values that the record keeps.
void Keyed(CObject3D &o) {
    meshfix::LShape(o);
    strcpy(o.Name, "shape");
    o.Coo = V(1, 2, 3);
    o.Rot = V(0, 90, 0);
    o.EnvMapping = 1;
    o.nPlanes = 2;
    o.Planes[1].Init(0, 1, 0, -4);
    o.Lights[3] = -666;
    o.Env = 2;
    o.Reflect = 1;
    o.nRef = -1;
    o.nKeys = 2;
    for (int k = 0; k < 2; k++) {
        o.VerticesKeys[k] = new CShortVertex[o.nVertices];
        for (int i = 0; i < o.nVertices; i++) {
            o.VerticesKeys[k][i].Stok = o.Vertices[i].Stok + V(0, (float)(k + 1), 0);
            o.VerticesKeys[k][i].InitNorm(0, 0, 0);
        }
    }
    o.Text = (char *)malloc(11);
    memcpy(o.Text, "abcd\0efghi\0", 11);
    o.TextSize = 11;
    for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Map2.Init(0.1f * i, 0.5f);
    for (int f = 0; f < o.nFaces; f++) {
        CFace &F = o.Faces[f];
        F.Tag = f == 0 ? -1 : f;
        F.Tag2 = 3;
        F.nT = f == 1 ? -1 : 4;
        F.nT2 = 5;
        F.nL = 100000 + f;
        F.Aux = -7;
        F.Ref = 2;
        F.Flags8 = 200;
    }
    o.CalculateNormals(-1);
    // Set after the normals, which use them as working marks.
    for (int i = 0; i < o.nVertices; i++) {
        o.Vertices[i].Sel = i;
        o.Vertices[i].Index = -1;
    }
}

TEST(StoredForm, RecordLayout) {
    CObject3D o;
    Keyed(o);
    const std::string s = Record(o);
    EXPECT_EQ(IntAt(s, 0), 1001);
    EXPECT_EQ(IntAt(s, 4), 8);
    EXPECT_EQ(IntAt(s, 8), 6);
    EXPECT_EQ(IntAt(s, 12), 2);
    EXPECT_EQ(std::string(s.data() + 52, 5), std::string("shape", 5));
    EXPECT_EQ(IntAt(s, 180), 2);       // nPlanes
    EXPECT_EQ(IntAt(s, 184 + 96 + 12), -666);
    const size_t textAt = 184 + 96 + 64 + 12;
    EXPECT_EQ(IntAt(s, textAt), 10);  // both names and the NUL between
    EXPECT_EQ(std::string(s.data() + textAt + 4, 10), std::string("abcd\0efghi", 10));
    const size_t vertsAt = textAt + 4 + 10, facesAt = vertsAt + 8 * 32;
    EXPECT_EQ(WordAt(s, 32 + vertsAt + 28), 1);       // Sel of vertex 1
    EXPECT_EQ(WordAt(s, vertsAt + 30), 0xFFFF);  // Index -1 in 16 bits
    EXPECT_EQ(WordAt(s, facesAt + 0), 0);
    EXPECT_EQ(WordAt(s, facesAt + 2), 1);
    EXPECT_EQ(WordAt(s, facesAt + 4), 4);
    EXPECT_EQ(WordAt(s, facesAt + 6), 0xFFFF);  // Tag -1
    EXPECT_EQ(IntAt(s, facesAt + 14), 100000);
    EXPECT_EQ(s.size(), facesAt + 6 * 26 + 2 * 8 * 24);

    // Without text the length is -1 and no bytes follow.
    free(o.Text);
    o.Text = nullptr;
    o.TextSize = 0;
    const std::string t = Record(o);
    EXPECT_EQ(IntAt(t, textAt), -1);
    EXPECT_EQ(t.size(), s.size() - 10);
    o.Free();
}

TEST(StoredForm, RoundTrip) {
    CObject3D o, r;
    Keyed(o);
    o.ClothSpeed = new CVector[o.nVertices];
    ASSERT_EQ(ReadInto(r, Record(o)), 1001);
    EXPECT_STREQ(r.Name, "shape");
    EXPECT_EQ(r.nVertices, 8);
    EXPECT_EQ(r.nFaces, 6);
    EXPECT_EQ(r.nKeys, 2);
    ASSERT_NE(r.Text, nullptr);
    EXPECT_EQ(std::string(r.Text, 11), std::string("abcd\0efghi\0", 11));
    EXPECT_EQ(anim_stringlen(&r), 10);
    EXPECT_FLOAT_EQ(r.Coo.y, 2.0f);
    EXPECT_FLOAT_EQ(r.Rot.y, 90.0f);
    EXPECT_EQ(r.EnvMapping, 1);
    EXPECT_EQ(r.nPlanes, 2);
    EXPECT_FLOAT_EQ(r.Planes[1].d, -4.0f);
    EXPECT_EQ(r.Lights[3], -666);
    EXPECT_EQ(r.Env, 2);
    EXPECT_EQ(r.nRef, -1);
    ASSERT_NE(r.ClothSpeed, nullptr);
    EXPECT_EQ(r.ClothForce, nullptr);
    EXPECT_FLOAT_EQ(r.ClothSpeed[3].x, 0.0f);
    for (int i = 0; i < 8; i++) {
        EXPECT_FLOAT_EQ(r.Vertices[i].Stok.x, o.Vertices[i].Stok.x);
        EXPECT_FLOAT_EQ(r.Vertices[i].Map2.x, o.Vertices[i].Map2.x);
        // The reader's normals of a keyed mesh leave the marks of the key
        // pass: every Sel 0, every Index 1.
        EXPECT_EQ(r.Vertices[i].Sel, 0);
        EXPECT_EQ(r.Vertices[i].Index, 1);
        EXPECT_NEAR(r.Vertices[i].Norm.y, 1.0f, 1e-4f);  // recomputed
        EXPECT_FLOAT_EQ(r.VerticesKeys[1][i].Stok.y, 2.0f);
        EXPECT_NEAR(r.VerticesKeys[1][i].Norm.y, 1.0f, 1e-4f);
    }
    EXPECT_EQ(r.Faces[0].Tag, 65535);
    EXPECT_EQ(r.Faces[1].nT, -1);
    for (int f = 0; f < 6; f++) {
        const CFace &a = o.Faces[f], &b = r.Faces[f];
        EXPECT_TRUE(a.i0 == b.i0 && a.i1 == b.i1 && a.i2 == b.i2);
        EXPECT_EQ(b.p1, &r.Vertices[b.i1]);
        EXPECT_EQ(b.Tag2, 3);
        EXPECT_EQ(b.nT2, 5);
        EXPECT_EQ(b.nL, 100000 + f);
        EXPECT_EQ(b.Aux, -7);
        EXPECT_EQ(b.Ref, 2);
        EXPECT_EQ(b.Flags8, 200);
    }
    // The copy's record is the original's.
    const std::string again = Record(r);
    EXPECT_EQ(again.size(), Record(o).size());
    // Without keys the normals leave the marks as read (16 bits, zero
    // extended).
    for (int k = 0; k < o.nKeys; k++) {
        delete[] o.VerticesKeys[k];
        o.VerticesKeys[k] = nullptr;
    }
    o.nKeys = 0;
    CObject3D plain;
    ASSERT_EQ(ReadInto(plain, Record(o)), 1001);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(plain.Vertices[i].Sel, i);
        EXPECT_EQ(plain.Vertices[i].Index, 65535);
    }
    plain.Free();
    o.Free();
    r.Free();
}

// A record of another kind is not read; damaged ones are refused whole.
TEST(StoredForm, RefusedRecords) {
    CObject3D o;
    Keyed(o);
    const std::string good = Record(o);
    o.Free();

    std::string other = good;
    const int32_t t1000 = 1000;
    memcpy(&other[0], &t1000, 4);
    CObject3D r;
    EXPECT_EQ(ReadInto(r, other), 1000);
    EXPECT_EQ(r.nVertices, 0);
    EXPECT_EQ(r.Name[0], 0);

    auto patched = [&](size_t at, int32_t v) {
        std::string s = good;
        memcpy(&s[at], &v, 4);
        return s;
    };
    const size_t facesAt = 184 + 96 + 64 + 12 + 4 + 10 + 8 * 32;
    std::vector<std::pair<const char *, std::string>> bad = {
        {"300 keys", patched(12, 300)},
        {"negative faces", patched(8, -1)},
        {"vertices beyond the bytes", patched(4, 0x10000000)},
        {"text beyond the bytes", patched(184 + 96 + 64 + 12, 1 << 30)},
        {"seven planes", patched(180, 7)},
        {"first index past the vertices", good.substr(0, facesAt) + std::string("\x08\x00", 2) + good.substr(facesAt + 2)},
        {"last index past the vertices",
         good.substr(0, facesAt + 4) + std::string("\x08\x00", 2) + good.substr(facesAt + 6)},
    };
    for (size_t n = 0; n < good.size(); n += 1 + n / 7) bad.push_back({"truncated", good.substr(0, n)});
    for (auto &b : bad) {
        SCOPED_TRACE(b.first);
        CObject3D m;
        EXPECT_EQ(ReadInto(m, b.second), -1) << b.second.size();
        EXPECT_EQ(m.nVertices, 0);
        EXPECT_EQ(m.nFaces, 0);
        EXPECT_EQ(m.nKeys, 0);
        EXPECT_EQ(m.Vertices, nullptr);
        EXPECT_EQ(m.Text, nullptr);
        EXPECT_EQ(m.Name[0], 0);
    }
}

TEST(StoredForm, SleepAndWake) {
    CObject3D o;
    Keyed(o);
    o.Ghost = new CObject3D;
    meshfix::SharedCube(*o.Ghost);
    strcpy(o.Ghost->Name, "ghost");
    o.Silhouette = new CObject3D;
    meshfix::Grid(*o.Silhouette, 1, 1);
    // The wake's normals of the keyed mesh leave Sel 0 and Index 1 on every
    // vertex: the record read back is the one stored with those marks.
    const std::string before = Record(o);
    for (int i = 0; i < o.nVertices; i++) {
        o.Vertices[i].Sel = 0;
        o.Vertices[i].Index = 1;
    }
    const std::string woken = Record(o);
    for (int i = 0; i < o.nVertices; i++) {
        o.Vertices[i].Sel = i;
        o.Vertices[i].Index = -1;
    }

    EXPECT_EQ(o.awake(), -1);  // awake already: nothing happens
    EXPECT_EQ(o.nVertices, 8);
    const int size = o.sleep();
    ASSERT_GT(size, 8);
    EXPECT_EQ(size, o.PackedSize);
    EXPECT_NE(o.Packed, nullptr);
    EXPECT_EQ(o.Vertices, nullptr);
    EXPECT_EQ(o.nVertices, 0);
    EXPECT_EQ(o.Ghost, nullptr);
    EXPECT_EQ(o.Silhouette, nullptr);
    EXPECT_EQ(o.Text, nullptr);
    EXPECT_EQ(o.sleep(), -1);  // asleep already
    EXPECT_EQ(o.PackedSize, size);

    EXPECT_EQ(o.awake(), -1);
    EXPECT_EQ(o.Packed, nullptr);
    EXPECT_NE(Record(o), before);
    EXPECT_EQ(Record(o), woken);
    ASSERT_NE(o.Ghost, nullptr);
    EXPECT_STREQ(o.Ghost->Name, "ghost");
    EXPECT_EQ(o.Ghost->nFaces, 12);
    EXPECT_EQ(o.Silhouette, nullptr);
    EXPECT_EQ(o.ShadowProxy, nullptr);
    o.Free();
}

// Past 65,536 vertices the record carries 32-bit indices under tag 1002.
TEST(StoredForm, LargeMeshKeepsItsIndices) {
    CObject3D o;
    meshfix::Grid(o, 349, 199);  // 70,000 vertices; the last 2,000 faces kept
    ASSERT_EQ(o.nVertices, 70000);
    for (int f = 0; f < 2000; f++) o.Faces[f] = o.Faces[o.nFaces - 2000 + f];
    o.nFaces = 2000;
    o.SetFaces();
    o.CalculateNormals(-1);
    const std::string s = Record(o);
    EXPECT_EQ(IntAt(s, 0), 1002);
    const int last = o.nFaces - 1;
    const int i2 = o.Faces[last].i2;
    ASSERT_GT(i2, 65535);
    o.sleep();
    o.awake();
    ASSERT_EQ(o.nVertices, 70000);
    EXPECT_EQ(o.Faces[last].i2, i2);
    EXPECT_NEAR(o.Vertices[69999].Norm.y, 1.0f, 1e-4f);
    o.Free();

    // 65,536 vertices (indices 0 to 65535) still make a 1001 record; one
    // more does not.
    meshfix::Grid(o, 65535, 0);
    EXPECT_EQ(IntAt(Record(o), 0), 1001);
    o.Free();
    meshfix::Grid(o, 65536, 0);
    EXPECT_EQ(IntAt(Record(o), 0), 1002);
    o.Free();
}

// Text blocks whose names stop before the key count: walked only inside.
TEST(StoredForm, TextLengthStaysInsideTheBlock) {
    CObject3D o;
    o.nKeys = 3;
    o.Text = (char *)malloc(5);
    memcpy(o.Text, "ab\0cd", 5);  // two names, the second without its NUL
    o.TextSize = 5;
    EXPECT_EQ(anim_stringlen(&o), 5);
    CObject3D *d = o.Duplicate2();
    EXPECT_EQ(d->TextSize, 6);
    EXPECT_EQ(std::string(d->Text, 6), std::string("ab\0cd\0", 6));
    d->Free();
    delete d;
    o.nKeys = 0;
    EXPECT_EQ(anim_stringlen(&o), 2);
    o.nKeys = 0;
    o.Free();
}

}  // namespace
