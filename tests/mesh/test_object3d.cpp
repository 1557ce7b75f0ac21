// The mesh record: layout of its vertex and face records, construction
// defaults, sizing, copies and release.
#include "mesh/edge_tables.h"
#include "mesh/object3d.h"
#include "mesh/pob.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A tetrahedron with rest positions, a texture number per face and tags.
void Tetra(CObject3D &o) {
    o.Init(4, 4);
    o.Vertices[0].Stok.Init(0, 0, 0);
    o.Vertices[1].Stok.Init(1, 0, 0);
    o.Vertices[2].Stok.Init(0, 1, 0);
    o.Vertices[3].Stok.Init(0, 0, 1);
    const int idx[4][3] = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
    for (int f = 0; f < 4; f++) {
        o.Faces[f].Init(idx[f][0], idx[f][1], idx[f][2]);
        o.Faces[f].Tag = f;
        o.Faces[f].nT = (int16_t)(10 + f);
    }
    o.SetFaces();
}

TEST(MeshRecord, RecordSizesAndDefaults) {
    EXPECT_EQ(sizeof(CVertex), 128u);
    EXPECT_EQ(sizeof(CFace), 152u);
    EXPECT_EQ(sizeof(CShortVertex), 24u);
    CVertex v[3];
    for (auto &x : v) EXPECT_EQ(x.Tag, 0);

    CObject3D o;
    EXPECT_STREQ(o.Name, "");
    EXPECT_EQ(o.nVertices, 0);
    EXPECT_EQ(o.Vertices, nullptr);
    EXPECT_FLOAT_EQ(o.Radius, -1.0f);
    EXPECT_FLOAT_EQ(o.Light[0].attenuation, -1.0f);
    EXPECT_FLOAT_EQ(o.Light[1].attenuation, -1.0f);
    EXPECT_EQ(o.Light[0].shadows, 1);
    EXPECT_EQ(o.Attribut, 2);
    EXPECT_EQ(o.Modified, 1);
    EXPECT_EQ(o.Extended, 1);
    EXPECT_EQ(o.Shared, -1);
    EXPECT_EQ(o.Twin, -1);
    EXPECT_EQ(o.AmbientShader, -1);
    EXPECT_EQ(o.OneShader, -1);
    EXPECT_FLOAT_EQ(o.BufferReset, -666.0f);
    EXPECT_FLOAT_EQ(o.World.m[0], 1.0f);
    EXPECT_FLOAT_EQ(o.World.m[1], 0.0f);
    EXPECT_FLOAT_EQ(o.Physic.friction, 0.3f);
    EXPECT_EQ(o.Physic.shapeType, 0);
    EXPECT_EQ(o.Physic.pob, nullptr);
    EXPECT_EQ(o.Physic.worldCollision, 1);
}

TEST(MeshRecord, Naming) {
    char dst[128];
    std::string s127(127, 'a'), s128(128, 'b');
    naming(dst, s127.c_str());
    EXPECT_EQ(std::string(dst), s127);
    naming(dst, s128.c_str());
    EXPECT_STREQ(dst, "OBJ");
    naming(dst, "cube");
    EXPECT_STREQ(dst, "cube");
}

TEST(MeshRecord, InitAndTextureFill) {
    CObject3D o;
    o.Env = 2;
    o.Init2(3, 2, 5);
    EXPECT_EQ(o.Env, 2);
    EXPECT_EQ(o.Faces[0].nT, 5);
    EXPECT_EQ(o.Faces[1].nT, 5);
    o.Free();
    o.Env = 2;
    o.Init(3, 1);
    EXPECT_EQ(o.Env, 0);
    EXPECT_EQ(o.nVertices, 3);
    EXPECT_EQ(o.nFaces, 1);
    o.Free();
    o.FillTexture(3);  // no faces: nothing
    EXPECT_EQ(o.nFaces, 0);
}

// New faces and vertices start at zero whatever the heap held before: a face
// made with Init alone has texture 0, the opaque draw class, tag 0 and no
// lightmap (a draw class read from old bytes put the face in another
// blending sub-pass of the draw).
TEST(MeshRecord, InitZeroesFacesAndVertices) {
    const int nv = 5, nf = 7;
    for (int round = 0; round < 4; round++) {
        // Blocks of the arrays' sizes filled and given back, which the next
        // allocations of those sizes may reuse.
        for (size_t bytes : {sizeof(CFace) * nf, sizeof(CVertex) * nv}) {
            void *p = malloc(bytes + 8);
            memset(p, 0xA7, bytes + 8);
            free(p);
        }
        char *f = new char[sizeof(CFace) * nf + 8];
        memset(f, 0xA7, sizeof(CFace) * nf + 8);
        delete[] f;
        CObject3D o;
        o.Init(nv, nf);
        for (int i = 0; i < nf; i++) {
            const CFace &F = o.Faces[i];
            EXPECT_EQ(F.Ref, 0) << i;
            EXPECT_EQ(F.nT, 0) << i;
            EXPECT_EQ(F.nT2, 0) << i;
            EXPECT_EQ(F.Tag, 0) << i;
            EXPECT_EQ(F.Tag2, 0) << i;
            EXPECT_EQ(F.nL, 0) << i;
            EXPECT_EQ(F.Aux, 0) << i;
            EXPECT_EQ(F.Flags8, 0) << i;
        }
        for (int i = 0; i < nv; i++) {
            EXPECT_EQ(o.Vertices[i].Tag, 0) << i;
            EXPECT_EQ(o.Vertices[i].Index, 0) << i;
            EXPECT_EQ(o.Vertices[i].Stok.x, 0.0f) << i;
        }
        o.Free();
    }
}

TEST(MeshRecord, SetFacesPointsAtVertices) {
    CObject3D o;
    Tetra(o);
    for (int f = 0; f < 4; f++) {
        EXPECT_EQ(o.Faces[f].p0, &o.Vertices[o.Faces[f].i0]);
        EXPECT_EQ(o.Faces[f].p1, &o.Vertices[o.Faces[f].i1]);
        EXPECT_EQ(o.Faces[f].p2, &o.Vertices[o.Faces[f].i2]);
    }
    // The normal follows (P2 - P0) x (P1 - P0).
    FaceNormalePrecalcBase(&o.Faces[0], &o);
    EXPECT_FLOAT_EQ(o.Faces[0].Norm.z, -1.0f);
    o.Free();
}

TEST(MeshRecord, DuplicateCopiesGeometryKeysTextAndSettings) {
    CObject3D o;
    Tetra(o);
    naming(o.Name, "tetra");
    o.Vertices[2].Tag = 7;
    o.nKeys = 3;
    for (int k = 0; k < 3; k++) {
        o.VerticesKeys[k] = new CShortVertex[4];
        for (int i = 0; i < 4; i++) o.VerticesKeys[k][i].InitStok((float)k, (float)i, 0);
    }
    const char names[] = "one\0two\0three\0garbage";
    o.Text = (char *)malloc(sizeof(names));
    memcpy(o.Text, names, sizeof(names));
    o.Group = 2;
    o.Shared = 4;
    o.Lights[3] = -666;
    o.Coo.Init(1, 2, 3);
    o.Edges = new EdgeListD;
    o.Edges->Init(4);
    o.MCV = new int32_t[4];
    o.Moving = 1;

    CObject3D *c = o.Duplicate2();
    EXPECT_STREQ(c->Name, "tetra");
    ASSERT_EQ(c->nVertices, 4);
    ASSERT_EQ(c->nFaces, 4);
    EXPECT_NE(c->Vertices, o.Vertices);
    EXPECT_EQ(c->Vertices[2].Tag, 7);
    EXPECT_EQ(c->Faces[3].nT, 13);
    EXPECT_EQ(c->Faces[1].p1, &c->Vertices[3]);
    ASSERT_EQ(c->nKeys, 3);
    EXPECT_NE(c->VerticesKeys[2], o.VerticesKeys[2]);
    EXPECT_FLOAT_EQ(c->VerticesKeys[2][3].Stok.y, 3.0f);
    // The three names and their NULs, nothing after.
    EXPECT_EQ(memcmp(c->Text, names, 14), 0);
    EXPECT_EQ(c->Group, 2);
    EXPECT_EQ(c->Shared, 4);
    EXPECT_EQ(c->Lights[3], -666);
    EXPECT_FLOAT_EQ(c->Coo.z, 3.0f);
    EXPECT_EQ(c->Edges, nullptr);
    EXPECT_EQ(c->MCV, nullptr);
    EXPECT_EQ(c->Ghost, nullptr);
    EXPECT_EQ(c->VB, nullptr);
    EXPECT_EQ(c->Moving, 0);
    c->Free();
    delete c;

    // Without keys the text is copied up to its first NUL.
    o.nKeys = 0;
    CObject3D d = o.Duplicate();
    EXPECT_STREQ(d.Text, "one");
    EXPECT_EQ(d.Faces[0].p0, &d.Vertices[0]);
    d.Free();
    o.nKeys = 3;
    delete[] o.MCV;
    o.Free();
    EXPECT_EQ(o.Edges, nullptr);
    EXPECT_EQ(o.VerticesKeys[0], nullptr);
}

TEST(MeshRecord, FreeEmptyTwiceAndAsleep) {
    CObject3D o;
    o.Free();
    o.Free();
    EXPECT_EQ(o.nVertices, 0);
    EXPECT_EQ(o.Vertices, nullptr);

    // A sleeping mesh only drops its packed copy (its geometry is gone).
    CObject3D s;
    s.Packed = (char *)malloc(16);
    s.Text = (char *)malloc(4);
    s.Free();
    EXPECT_EQ(s.Packed, nullptr);
    EXPECT_NE(s.Text, nullptr);
    free(s.Text);

    // Sub-meshes are freed and destroyed.
    CObject3D m;
    Tetra(m);
    m.Ghost = new CObject3D;
    Tetra(*m.Ghost);
    m.Silhouette = new CObject3D;
    m.Free();
    EXPECT_EQ(m.Ghost, nullptr);
    EXPECT_EQ(m.Silhouette, nullptr);
}

TEST(MeshRecord, BodyReleasesItsTrees) {
    CObject3D *o = new CObject3D;
    o->Physic.pob = new CPOB;
    o->Physic.pob->Child1 = new CPOB;
    o->Physic.pob->Child2 = new CPOB;
    o->Physic.pob->Child1->Extra = new CPOB;
    o->Physic.sphereTree = new CSphereTree;
    o->Physic.sphereTree->count = 2;
    o->Physic.sphereTree->nodes = (SphereNode *)malloc(2 * sizeof(SphereNode));
    // Releasing the body drops both trees and leaves nothing behind to be
    // released twice.
    o->Physic.Free();
    EXPECT_EQ(o->Physic.pob, nullptr);
    EXPECT_EQ(o->Physic.sphereTree, nullptr);
    o->Physic.Free();
    // The destructor releases what is built again (the leak checker sees the rest).
    o->Physic.pob = new CPOB;
    o->Physic.pob->Child2 = new CPOB;
    delete o;
}

} // namespace

TEST(ObjectBuilders, CubeCornersFacesAndSharedNormals) {
    CObject3D o;
    o.Cube(2, 4, 6);
    ASSERT_EQ(o.nVertices, 8);
    ASSERT_EQ(o.nFaces, 12);
    EXPECT_STREQ(o.Name, "OBJ");
    EXPECT_FLOAT_EQ(o.Vertices[0].Stok.x, -1);
    EXPECT_FLOAT_EQ(o.Vertices[0].Stok.y, 2);
    EXPECT_FLOAT_EQ(o.Vertices[0].Stok.z, 3);
    EXPECT_FLOAT_EQ(o.Vertices[6].Stok.y, -2);
    EXPECT_FLOAT_EQ(o.Vertices[6].Map.x, 1);
    EXPECT_FLOAT_EQ(o.Vertices[6].Map.y, 1);
    o.Free();

    o.Cube(2, 2, 2);
    // The side at +z is faces (0, 1, 2) and (0, 2, 3), facing +z.
    EXPECT_EQ(o.Faces[0].i0, 0);
    EXPECT_EQ(o.Faces[0].i2, 2);
    EXPECT_EQ(o.Faces[1].i2, 3);
    EXPECT_EQ(o.Faces[1].p2, &o.Vertices[3]);
    for (int f = 0; f < 2; f++) EXPECT_NEAR(o.Faces[f].Norm.z, 1.0f, 1e-5f);
    // Every face faces out: its normal points away from the centre.
    for (int f = 0; f < 12; f++) {
        const CFace &face = o.Faces[f];
        CVector c = face.p0->Stok + face.p1->Stok + face.p2->Stok;
        EXPECT_GT(c.x * face.Norm.x + c.y * face.Norm.y + c.z * face.Norm.z, 0.0f) << f;
        EXPECT_EQ(face.Tag, 0);
    }
    // v0 is used by two faces at +z, two at -x and one at +y.
    EXPECT_NEAR(o.Vertices[0].Norm.x, -2.0f / 3, 1e-5f);
    EXPECT_NEAR(o.Vertices[0].Norm.y, 1.0f / 3, 1e-5f);
    EXPECT_NEAR(o.Vertices[0].Norm.z, 2.0f / 3, 1e-5f);
    o.Free();
}
