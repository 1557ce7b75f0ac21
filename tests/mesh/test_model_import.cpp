// Text model importers: DirectX text (X_Load) and OBJ with its MTL library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mesh/basic3d.h"
#include "mesh/model_import.h"
#include "tests/mesh/model_fixtures.h"

namespace {

const char *kTwoMeshes =
    "xof 0303txt 0032\n"
    "template Dummy {\n <3D82AB5E-62DA-11cf-AB39-0020AF71E433>\n}\n"
    "Frame Root {\n"
    " FrameTransformMatrix {\n"
    "  1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,10.0,0.0,0.0,1.0;;\n"
    " }\n"
    " Mesh first {\n"
    "  4;\n"
    "  0;0;0;,\n"
    "  1;0;0;,\n"
    "  1;1;0;,\n"
    "  0;1;0;;\n"
    "  2;\n"
    "  4;0,1,2,3;,\n"
    "  3;0,2,1;;\n"
    "  MeshTextureCoords {\n"
    "   4;\n"
    "   0.0;0.0;,\n   1.0;0.0;,\n   1.0;1.0;,\n   0.0;1.0;;\n"
    "  }\n"
    "  MeshMaterialList {\n"
    "   2;\n"
    "   2;\n"
    "   1,\n"
    "   0;\n"
    "   Material {\n    1.0;1.0;1.0;1.0;;\n    0.0;\n    1.0;1.0;1.0;;\n    0.0;0.0;0.0;;\n   }\n"
    "   Material {\n    1.0;1.0;1.0;1.0;;\n    0.0;\n    1.0;1.0;1.0;;\n    0.0;0.0;0.0;;\n"
    "    TextureFilename {\n     \"my wall.png\";\n    }\n   }\n"
    "  }\n"
    " }\n"
    "}\n"
    "Mesh{\n"
    " 3;\n 0;0;0;,\n 0;0;1;,\n 0;1;0;;\n"
    " 1;\n 3;0,1,2;;\n"
    " MeshMaterialList {\n  1;\n  1;\n  0;\n  Material {\n   TextureFilename {\n    \"late.png\";\n   }\n  }\n }\n"
    "}\n";

}  // namespace

TEST(XImport, FramesQuadsMaterialsAndNames) {
    ModelTempDir dir;
    WriteText(dir.File("a.x"), kTwoMeshes);
    BASIC3D m;
    ASSERT_EQ(X_Load(dir.File("a.x").c_str(), &m), 1);
    ASSERT_EQ(m.Meshes.Length, 2);
    BASIC3D_Mesh *a = m.FindMesh(0), *b = m.FindMesh(1);
    ASSERT_TRUE(a && b && a->Geometry && b->Geometry);
    EXPECT_STREQ(a->Name, "Mesh_0");
    EXPECT_STREQ(b->Name, "OBJ_1");
    EXPECT_EQ(a->Flags, 1);
    // The quad line gives two faces, both with the line's material: its
    // index 1 plus the material counter 0; the triangle line material 0.
    ASSERT_EQ(a->Geometry->nFaces, 3);
    const int expect[3][4] = {{0, 2, 1, 1}, {0, 3, 2, 1}, {0, 1, 2, 0}};
    for (int i = 0; i < 3; i++) {
        const CFace &f = a->Geometry->Faces[i];
        EXPECT_EQ(f.i0, expect[i][0]);
        EXPECT_EQ(f.i1, expect[i][1]);
        EXPECT_EQ(f.i2, expect[i][2]);
        EXPECT_EQ(f.nT, expect[i][3]);
    }
    // Moved by the frame's matrix; texture coordinates in order.
    EXPECT_FLOAT_EQ(a->Geometry->Vertices[2].Stok.x, 11.0f);
    EXPECT_FLOAT_EQ(a->Geometry->Vertices[2].Map.y, 1.0f);
    // The first material has no file name: the mesh's one file name goes to
    // material 0 and the next one found, in the later mesh, to material 1;
    // the later mesh then takes that name again for its own material 2.
    ASSERT_EQ(m.Textures.Count, 3);
    EXPECT_STREQ(m.Textures.Head->Name, "my wall.png");
    EXPECT_STREQ(m.Textures.Head->next->Name, "late.png");
    EXPECT_STREQ(m.Textures.Tail->Name, "late.png");
    EXPECT_EQ(m.Materials.Head->Id, 0);
    EXPECT_EQ(m.Materials.Tail->Id, 2);
    EXPECT_EQ(b->Geometry->Faces[0].nT, 2);
    // The second mesh sits outside the frame: no move.
    EXPECT_FLOAT_EQ(b->Geometry->Vertices[1].Stok.z, 1.0f);

    // Reading again replaces the meshes under keys 0 and 1.
    ASSERT_EQ(X_Load(dir.File("a.x").c_str(), &m), 1);
    EXPECT_EQ(m.Meshes.Length, 2);
    EXPECT_EQ(m.Textures.Count, 6);
}

TEST(XImport, RefusedAndOddFiles) {
    ModelTempDir dir;
    const std::string p = dir.File("b.x");
    WriteText(p, "xof 0302bin 0032 ......");
    BASIC3D m;
    EXPECT_EQ(X_Load(p.c_str(), &m), 0);
    // The compressed forms, text and binary, whose bytes after the header
    // are no text: refused as the binary form is, not read as an empty text.
    for (const char *head : {"xof 0303tzip0032", "xof 0303bzip0064"}) {
        WriteText(p, std::string(head) + "\x1f\x8b\x03Mesh {\n1;\n0;0;0;;\n0;\n}\n");
        EXPECT_EQ(X_Load(p.c_str(), &m), 0) << head;
        EXPECT_EQ(m.Meshes.Length, 0) << head;
    }
    WriteText(p, "xyz 0303txt 0032\nMesh {\n1;\n0;0;0;;\n0;\n}\n");
    EXPECT_EQ(X_Load(p.c_str(), &m), 0);
    EXPECT_EQ(X_Load(dir.File("none.x").c_str(), &m), 0);
    struct Case {
        const char *what, *text;
    };
    const Case bad[] = {
        {"vertex count past the file", "xof 0303txt 0032\nMesh {\n2000000000;\n0;0;0;;\n}\n"},
        {"face count past the file", "xof 0303txt 0032\nMesh {\n1;\n0;0;0;;\n999999;\n}\n"},
        {"vertices cut short", "xof 0303txt 0032\nMesh {\n5;\n0;0;0;,\n"},
    };
    for (const Case &c : bad) {
        WriteText(p, c.text);
        BASIC3D b;
        EXPECT_EQ(X_Load(p.c_str(), &b), 0) << c.what;
        EXPECT_EQ(b.Meshes.Length, 0) << c.what;
    }
    // Frames nested 33 deep are refused; 32 are read.
    for (int depth : {32, 33}) {
        std::string t = "xof 0303txt 0032\n";
        for (int i = 0; i < depth; i++) t += "Frame f {\n";
        t += "Mesh {\n3;\n0;0;0;,\n1;0;0;,\n0;1;0;;\n1;\n3;0,1,2;;\n}\n";
        for (int i = 0; i < depth; i++) t += "}\n";
        WriteText(p, t);
        BASIC3D b;
        EXPECT_EQ(X_Load(p.c_str(), &b), depth == 32 ? 1 : 0) << depth;
        EXPECT_EQ(b.Meshes.Length, depth == 32 ? 1 : 0) << depth;
    }
    // CR-only line ends: the CR bytes go, and the file is one line.
    std::string cr = "xof 0303txt 0032\rMesh {\r3;\r0;0;0;,\r1;0;0;,\r0;1;0;;\r1;\r3;0,1,2;;\r}\r";
    WriteText(p, cr);
    BASIC3D c;
    EXPECT_EQ(X_Load(p.c_str(), &c), 1);
    EXPECT_EQ(c.Meshes.Length, 0);
}

// A face with an index outside its mesh is left out alone: the mesh's other
// faces and the later meshes are read, and the result tells of the refusal.
TEST(XImport, FaceOutsideItsMeshIsRefusedAlone) {
    ModelTempDir dir;
    const std::string p = dir.File("f.x");
    struct Case {
        const char *what, *badFace;
    };
    const Case cases[] = {
        {"triangle index past the vertices", "3;0,1,4;,"},
        {"negative triangle index", "3;0,-1,2;,"},
        {"quad index past the vertices", "4;0,1,2,9;,"},
    };
    static std::vector<std::string> log;
    ModelImportLog = [](const char *t) { log.push_back(t); };
    for (const Case &c : cases) {
        const std::string text = std::string("xof 0303txt 0032\nMesh {\n4;\n0;0;0;,\n1;0;0;,\n1;1;0;,\n0;1;0;;\n3;\n") +
                                 c.badFace + "\n3;0,1,2;,\n4;0,1,2,3;;\n}\n" +
                                 "Mesh {\n3;\n0;0;0;,\n0;0;1;,\n0;1;0;;\n1;\n3;0,1,2;;\n}\n";
        WriteText(p, text);
        log.clear();
        BASIC3D b;
        EXPECT_EQ(X_Load(p.c_str(), &b), 0) << c.what;
        ASSERT_EQ(b.Meshes.Length, 2) << c.what;
        // The triangle and the quad's two halves stay, in file order.
        const CObject3D *o = b.FindMesh(0)->Geometry;
        ASSERT_EQ(o->nFaces, 3) << c.what;
        EXPECT_EQ(o->Faces[0].i1, 2) << c.what;
        EXPECT_EQ(o->Faces[2].i1, 3) << c.what;
        EXPECT_EQ(b.FindMesh(1)->Geometry->nFaces, 1) << c.what;
        ASSERT_EQ(log.size(), 1u) << c.what;
        EXPECT_EQ(log[0], "X mesh 0, face 0: face refused (index outside its mesh)") << c.what;
    }
    ModelImportLog = nullptr;
}

// A matrix whose last number ends with one ';' is followed by the block's
// closing brace: the brace still closes the matrix block, so the frame's
// mesh is read and moved.
TEST(XImport, MatrixWithoutItsSecondSemicolonKeepsTheBlocks) {
    ModelTempDir dir;
    const std::string p = dir.File("m.x");
    const char *matrices[] = {
        "1,0,0,0,0,1,0,0,0,0,1,0,4,0,0,1;",
        "1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 0, 0, 1;;",
    };
    for (const char *mtx : matrices) {
        WriteText(p, std::string("xof 0303txt 0032\nFrame F {\nFrameTransformMatrix {\n") + mtx +
                         "\n}\nMesh {\n3;\n0;0;0;,\n1;0;0;,\n0;1;0;;\n1;\n3;0,1,2;;\n}\n}\n"
                         "Mesh {\n3;\n0;0;0;,\n1;0;0;,\n0;1;0;;\n1;\n3;0,1,2;;\n}\n");
        BASIC3D b;
        EXPECT_EQ(X_Load(p.c_str(), &b), 1) << mtx;
        ASSERT_EQ(b.Meshes.Length, 2) << mtx;
        EXPECT_FLOAT_EQ(b.FindMesh(0)->Geometry->Vertices[1].Stok.x, 5.0f) << mtx;
        // The second mesh is outside the frame.
        EXPECT_FLOAT_EQ(b.FindMesh(1)->Geometry->Vertices[1].Stok.x, 1.0f) << mtx;
    }
}

TEST(XImport, GetTransformAndUpcase) {
    CMatrix m = GetTransform("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16;;");
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(m.m[i], (float)(i + 1));
    m = GetTransform("1,2,3;;");
    EXPECT_FLOAT_EQ(m.m[0], 1.0f);
    EXPECT_FLOAT_EQ(m.m[1], 0.0f);
    char s[] = "Mesh{x9";
    rs_str_upcase(s);
    EXPECT_STREQ(s, "MESH{X9");
}

// --- OBJ --------------------------------------------------------------------

namespace {

// A unit cube of 8 positions whose 6 quads use 24 texture coordinates.
std::string CubeObj(const std::string &head) {
    std::string t = head;
    const char *v[8] = {"0 0 0", "1 0 0", "1 1 0", "0 1 0", "0 0 1", "1 0 1", "1 1 1", "0 1 1"};
    for (auto *p : v) t += std::string("v ") + p + "\n";
    for (int i = 0; i < 24; i++) t += "vt " + std::to_string(i / 24.0f) + " " + std::to_string((i % 4) / 4.0f) + "\n";
    const int q[6][4] = {{1, 2, 3, 4}, {5, 8, 7, 6}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 8, 4}, {5, 1, 4, 8}};
    t += "usemtl red\n";
    for (int f = 0; f < 6; f++) {
        if (f == 3) t += "usemtl blue\n";
        t += "f";
        for (int k = 0; k < 4; k++) t += " " + std::to_string(q[f][k]) + "/" + std::to_string(4 * f + k + 1);
        t += "\n";
    }
    return t;
}

}  // namespace

TEST(ObjImport, CubeWithAndWithoutLibrary) {
    ModelTempDir dir;
    WriteText(dir.File("mats.mtl"),
              "newmtl red\nKd 1 0 0\nmap_Kd textures/red.png\nnewmtl green\nnewmtl blue\nmap_Kd C:\\maps\\blue.png\n");
    WriteText(dir.File("lib.obj"), CubeObj("# cube\nmtllib mats.mtl\n"));
    BASIC3D m;
    ASSERT_EQ(OBJ_Load(dir.File("lib.obj").c_str(), &m), 1);
    ASSERT_EQ(m.Meshes.Length, 1);
    BASIC3D_Mesh *me = m.FindMesh(0);
    EXPECT_STREQ(me->Name, "OBJECT0");
    ASSERT_EQ(me->Geometry->nVertices, 24);
    ASSERT_EQ(me->Geometry->nFaces, 12);
    EXPECT_EQ(me->Geometry->Faces[0].nT, 0);
    EXPECT_EQ(me->Geometry->Faces[6].nT, 2);
    EXPECT_EQ(n_mtls, 3);
    EXPECT_EQ(getMTL("blue"), 2);
    EXPECT_EQ(getMTL("none"), -1);
    // Textures for the two materials with a map, named by their base name.
    ASSERT_EQ(m.Textures.Count, 2);
    EXPECT_STREQ(m.Textures.Head->Name, "red.png");
    EXPECT_STREQ(m.Textures.Tail->Name, "blue.png");
    EXPECT_EQ(m.Textures.Tail->Id, 2);
    EXPECT_EQ(m.Textures.Head->Param1, 1);
    ASSERT_EQ(m.Materials.Count, 2);
    EXPECT_EQ(m.Materials.Tail->Texture, 2);
    // With a library v is kept; corner (1, 2, 3, 4) gives (1, 3, 2), (1, 4, 3).
    const CObject3D *o = me->Geometry;
    const CFace &f0 = o->Faces[0], &f1 = o->Faces[1];
    EXPECT_FLOAT_EQ(o->Vertices[f0.i1].Stok.x, 1.0f);
    EXPECT_FLOAT_EQ(o->Vertices[f0.i1].Stok.y, 1.0f);
    EXPECT_FLOAT_EQ(o->Vertices[f1.i1].Stok.x, 0.0f);
    EXPECT_FLOAT_EQ(o->Vertices[f1.i1].Stok.y, 1.0f);
    EXPECT_FLOAT_EQ(o->Vertices[f0.i1].Map.y, 0.5f);

    // No library: v flipped, texture numbers ~0, ~1 by the usemtl lines.
    WriteText(dir.File("plain.obj"), CubeObj("mtllib missing.mtl\n"));
    BASIC3D p;
    ASSERT_EQ(OBJ_Load(dir.File("plain.obj").c_str(), &p), 1);
    const CObject3D *q = p.FindMesh(0)->Geometry;
    EXPECT_EQ(q->Faces[0].nT, -1);
    EXPECT_EQ(q->Faces[11].nT, -2);
    EXPECT_FLOAT_EQ(q->Vertices[q->Faces[0].i1].Map.y, 0.5f);
    EXPECT_FLOAT_EQ(q->Vertices[q->Faces[0].i0].Map.y, 1.0f);
    EXPECT_EQ(p.Textures.Count, 0);
}

TEST(ObjImport, ObjectsIndicesAndLibraryNames) {
    ModelTempDir dir;
    // Two objects; the second uses negative indices and 1//n corners; the
    // vt line after the first object's faces still belongs to it.
    const std::string text =
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1 2/2 3/3\nvt 0 0\nvt 1 0\nvt 0 1\n"
        "v 5 0 0\nv 6 0 0\nv 5 1 0\nv 9 9 9\nf -4//1 -3//1 -2//1\n";
    WriteText(dir.File("two.obj"), text);
    BASIC3D m;
    ASSERT_EQ(OBJ_Load(dir.File("two.obj").c_str(), &m), 1);
    ASSERT_EQ(m.Meshes.Length, 2);
    const CObject3D *a = m.FindMesh(0)->Geometry, *b = m.FindMesh(1)->Geometry;
    EXPECT_STREQ(m.FindMesh(1)->Name, "OBJECT1");
    EXPECT_EQ(a->nVertices, 3);
    EXPECT_FLOAT_EQ(a->Vertices[a->Faces[0].i1].Map.x, 0.0f);
    EXPECT_FLOAT_EQ(a->Vertices[a->Faces[0].i2].Map.x, 1.0f);
    // Positions used by no face give no vertex.
    ASSERT_EQ(b->nVertices, 3);
    EXPECT_FLOAT_EQ(b->Vertices[b->Faces[0].i0].Stok.x, 5.0f);
    EXPECT_FLOAT_EQ(b->Vertices[b->Faces[0].i1].Stok.y, 1.0f);

    // A face that cannot be read is refused with a notice naming its line;
    // the rest of the file, later objects too, is read.
    struct Bad {
        const char *what, *text;
        int line;   // of the refused face
        int faces;  // faces of the first object kept
        int meshes;
    };
    const std::string later = "v 7 0 0\nv 8 0 0\nv 7 1 0\nf -3 -2 -1\n";
    const Bad bad[] = {
        {"index past the object", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\nf 1 2 3\n", 4, 1, 2},
        {"index of an earlier object", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nv 0 0 1\nv 1 0 1\nv 1 1 1\nf 1 2 4\nf 4 5 6\n", 8, 1, 3},
        {"negative index before the object", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -4 2 3\nf 1 2 3\n", 4, 1, 2},
        {"texture index past the object", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/1 1/1\nf 1/1 2/1 3/1\n", 5, 1, 2},
        {"three slashes", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1/1/1 2 3\nf 1 2 3\n", 4, 1, 2},
        {"two corners", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\nf 1 2 3\n", 4, 1, 2},
        {"corner not a number", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2x 3\nf 1 2 3\n", 4, 1, 2},
        {"zero index", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\nf 3 2 1 2\n", 4, 2, 2},
    };
    for (const Bad &c : bad) {
        WriteText(dir.File("bad.obj"), c.text + later);
        BASIC3D b2;
        std::string notes;
        EXPECT_EQ(OBJ_Load(dir.File("bad.obj").c_str(), &b2, &notes), 0) << c.what;
        EXPECT_EQ(notes, "OBJ line " + std::to_string(c.line) + notes.substr(notes.find(": face refused"))) << c.what;
        EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 1) << c.what << ": " << notes;
        ASSERT_EQ(b2.Meshes.Length, c.meshes) << c.what << ": " << notes;
        EXPECT_EQ(b2.FindMesh(0)->Geometry->nFaces, c.faces) << c.what;
        const BASIC3D_Mesh *last = b2.FindMesh(c.meshes - 1);
        EXPECT_EQ(last->Name, "OBJECT" + std::to_string(c.meshes - 1)) << c.what;
        EXPECT_FLOAT_EQ(last->Geometry->Vertices[last->Geometry->Faces[0].i0].Stok.x, 7.0f) << c.what;
    }
    // A face of more than four corners takes the first four; the words past
    // them are passed over and the reading goes on.
    WriteText(dir.File("five.obj"),
              "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 9 9 9\nv 8 8 8\nusemtl a\nf 1 2 3 4 5 6\nusemtl b\nf 1 2 3\n");
    BASIC3D b5;
    ASSERT_EQ(OBJ_Load(dir.File("five.obj").c_str(), &b5), 1);
    const CObject3D *g = b5.FindMesh(0)->Geometry;
    ASSERT_EQ(g->nFaces, 3);
    EXPECT_EQ(g->nVertices, 4);
    const float wantX[2][3] = {{0, 1, 1}, {0, 0, 1}}, wantY[2][3] = {{0, 1, 0}, {0, 1, 1}};
    for (int f = 0; f < 2; f++) {
        const int ix[3] = {g->Faces[f].i0, g->Faces[f].i1, g->Faces[f].i2};
        for (int j = 0; j < 3; j++) {
            EXPECT_FLOAT_EQ(g->Vertices[ix[j]].Stok.x, wantX[f][j]) << f << j;
            EXPECT_FLOAT_EQ(g->Vertices[ix[j]].Stok.y, wantY[f][j]) << f << j;
        }
    }
    EXPECT_EQ(g->Faces[0].nT, -1);
    EXPECT_EQ(g->Faces[2].nT, -2);

    // An object whose only face is refused adds nothing; the next still does.
    WriteText(dir.File("bad.obj"), "v 0 0 0\nf 1 2 3\n" + later);
    BASIC3D b3;
    EXPECT_EQ(OBJ_Load(dir.File("bad.obj").c_str(), &b3), 0);
    ASSERT_EQ(b3.Meshes.Length, 1);
    EXPECT_STREQ(b3.FindMesh(0)->Name, "OBJECT1");
    EXPECT_EQ(OBJ_Load(dir.File("none.obj").c_str(), &m), 0);

    // The library name is cut at '_' or '-' ("my" here); when that names no
    // file no library is loaded (v flipped, the counter's texture numbers),
    // even though the whole name would.
    const std::string cube = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0.25\nusemtl a\nf 1/1 2/1 3/1\n";
    WriteText(dir.File("my_lib.mtl"), "newmtl a\nmap_Kd a.png\n");
    WriteText(dir.File("cut.obj"), "mtllib my_lib.mtl\n" + cube);
    auto expectNoLibrary = [&dir](const char *obj) {
        SCOPED_TRACE(obj);
        BASIC3D b;
        ASSERT_EQ(OBJ_Load(dir.File(obj).c_str(), &b), 1);
        EXPECT_EQ(b.Textures.Count, 0);
        EXPECT_FLOAT_EQ(b.FindMesh(0)->Geometry->Vertices[0].Map.y, 0.75f);
        EXPECT_EQ(b.FindMesh(0)->Geometry->Faces[0].nT, -1);
    };
    expectNoLibrary("cut.obj");
    WriteText(dir.File("my"), "newmtl b\nnewmtl a\nmap_Kd short.png\n");
    BASIC3D c2;
    ASSERT_EQ(OBJ_Load(dir.File("cut.obj").c_str(), &c2), 1);
    ASSERT_EQ(c2.Textures.Count, 1);
    EXPECT_STREQ(c2.Textures.Head->Name, "short.png");
    EXPECT_EQ(c2.FindMesh(0)->Geometry->Faces[0].nT, 1);
    // Blanks are kept in the name, at the end of the line too: "a.mtl  "
    // names no file, so no library is loaded.
    WriteText(dir.File("a.mtl"), "newmtl a\nmap_Kd a.png\n");
    WriteText(dir.File("blanks.obj"), "mtllib a.mtl  \n" + cube);
    expectNoLibrary("blanks.obj");
    // A name with a folder part is cut at the '/': "sub" (and ".." above
    // the model's folder) is a folder, which opens for reading, so it counts
    // as a library, one of no material: v kept, no texture, and "usemtl a"
    // names no material (-1).
    auto expectEmptyLibrary = [&dir](const char *obj) {
        SCOPED_TRACE(obj);
        BASIC3D b;
        ASSERT_EQ(OBJ_Load(dir.File(obj).c_str(), &b), 1);
        EXPECT_EQ(b.Textures.Count, 0);
        EXPECT_EQ(n_mtls, 0);
        EXPECT_FLOAT_EQ(b.FindMesh(0)->Geometry->Vertices[0].Map.y, 0.25f);
        EXPECT_EQ(b.FindMesh(0)->Geometry->Faces[0].nT, -1);
    };
    std::filesystem::create_directory(dir.File("sub"));
    WriteText(dir.File("sub/x-lib.mtl"), "newmtl a\nmap_Kd sub.png\n");
    WriteText(dir.File("sub.obj"), "mtllib sub/x-lib.mtl\n" + cube);
    expectEmptyLibrary("sub.obj");
    std::filesystem::create_directory(dir.File("sub/in"));
    WriteText(dir.File("sub/in/up.obj"), "mtllib ../x-lib.mtl\n" + cube);
    expectEmptyLibrary("sub/in/up.obj");
}

// The library line: a blank is a space (a tab ends the name), and a path
// that opens for reading counts as the library. A '#' word comments out its
// line only while the reader looks for the start of an object (before the
// first one, and after an object's last vertex, texture coordinate and face
// until the next "v"): the library search, the objects and the MTL library
// read it like any other word.
TEST(ObjImport, LibraryLinesAndComments) {
    ModelTempDir dir;
    WriteText(dir.File("a.mtl"), "newmtl a\nmap_Kd a.png\n");
    const std::string cube = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0.25\nusemtl a\nf 1/1 2/1 3/1\n";
    struct Row {
        const char *what, *head;
        int textures;  // 1: a.mtl was read; 0: a library of no material
        int nT;        // of the face: material "a" (0) or not in the table (-1)
    };
    const Row rows[] = {
        // The cut name is empty, so the path is the model's folder.
        {"tab before the name", "mtllib\ta.mtl\n", 0, -1},
        {"space and tab before the name", "mtllib \ta.mtl\n", 0, -1},
        {"tab after the name", "mtllib a.mtl\t\n", 1, 0},
        {"name cut to nothing", "mtllib _a.mtl\n", 0, -1},
        {"library line commented out", "# mtllib a.mtl\n", 1, 0},
        {"library line after a '#' word", "#x mtllib a.mtl\n", 1, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        WriteText(dir.File("m.obj"), r.head + cube);
        BASIC3D b;
        ASSERT_EQ(OBJ_Load(dir.File("m.obj").c_str(), &b), 1);
        ASSERT_EQ(b.Meshes.Length, 1);
        EXPECT_EQ(b.Textures.Count, r.textures);
        // With a library v is kept as written.
        EXPECT_FLOAT_EQ(b.FindMesh(0)->Geometry->Vertices[0].Map.y, 0.25f);
        EXPECT_EQ(b.FindMesh(0)->Geometry->Faces[0].nT, r.nT);
    }

    struct Objects {
        const char *what;
        std::string text;
        int meshes, faces;  // faces of the first mesh
        float x;            // of its first face's first corner
        const char *last;   // the last mesh's vertex positions, in order
        int nT;             // of the last mesh's first face
    };
    const std::string first = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const std::string second = "v 1 0 0\nv 0 1 0\nv 0 0 1\nf 4 5 6\n";
    const Objects objects[] = {
        {"vertex commented out before the first object", "# v 9 9 9\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 1, 1, 0.0f,
         "0 0 0, 1 0 0, 0 1 0", -1},
        {"face commented out inside an object", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\n# f 2 4 3\n", 1, 2, 0.0f,
         "0 0 0, 1 0 0, 1 1 0, 0 1 0", -1},
        // The "v" starts a second object in the count; the reader, looking
        // for its start, passes over the comment and finds no "v".
        {"vertex commented out after the faces", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n# v 5 5 5\nf 1 3 2\n", 1, 1, 0.0f,
         "0 0 0, 1 0 0, 0 1 0", -1},
        // The first object is read once its vertices and face are; the
        // search for the next "v" passes over the comment.
        {"vertex commented out between two objects", (first + "f 1 2 3\n# v 9 9 9\n" + second), 2, 1, 0.0f,
         "1 0 0, 0 1 0, 0 0 1", -1},
        // Past the first object's last face the search for the next "v"
        // passes over "usemtl b": "a" stays current.
        {"material named between two objects", (first + "usemtl a\nf 1 2 3\nusemtl b\n" + second), 2, 1, 0.0f,
         "1 0 0, 0 1 0, 0 0 1", -1},
        // The count takes the word "vt" alone: a name that begins with it
        // is passed over.
        {"object named after texture coordinates between two objects", (first + "f 1 2 3\no vtail\n" + second), 2, 1,
         0.0f, "1 0 0, 0 1 0, 0 0 1", -1},
        {"material stays current in the next object", (first + "usemtl a\nf 1 2 3\nusemtl b\nf 1 3 2\n" + second), 2, 2,
         0.0f, "1 0 0, 0 1 0, 0 0 1", -2},
    };
    for (const Objects &o : objects) {
        SCOPED_TRACE(o.what);
        WriteText(dir.File("o.obj"), o.text);
        BASIC3D b;
        OBJ_Load(dir.File("o.obj").c_str(), &b);
        ASSERT_EQ(b.Meshes.Length, o.meshes);
        const CObject3D *g = b.FindMesh(0)->Geometry;
        EXPECT_EQ(g->nFaces, o.faces);
        EXPECT_FLOAT_EQ(g->Vertices[g->Faces[0].i0].Stok.x, o.x);
        const CObject3D *l = b.FindMesh(o.meshes - 1)->Geometry;
        ASSERT_GT(l->nFaces, 0);
        std::string positions;
        for (int i = 0; i < l->nVertices; i++) {
            char p[64];
            snprintf(p, sizeof(p), "%s%g %g %g", i ? ", " : "", l->Vertices[i].Stok.x, l->Vertices[i].Stok.y,
                     l->Vertices[i].Stok.z);
            positions += p;
        }
        EXPECT_EQ(positions, o.last);
        EXPECT_EQ(l->Faces[0].nT, o.nT);
    }

    // The MTL library: "# newmtl b" starts a record.
    WriteText(dir.File("c.mtl"), "newmtl a\n# newmtl b\nmap_Kd b.png\n");
    MTL_Load(dir.File("c.mtl").c_str());
    ASSERT_EQ(n_mtls, 2);
    EXPECT_STREQ(mtls[0].map_Kd, "");
    EXPECT_STREQ(mtls[1].name, "b");
    EXPECT_STREQ(mtls[1].map_Kd, "b.png");
}

TEST(ObjImport, MtlAndSlashCount) {
    ModelTempDir dir;
    WriteText(dir.File("a.mtl"), "map_Kd early.png\nnewmtl one\nmap_Kd one.png\nnewmtl two\n");
    MTL_Load(dir.File("a.mtl").c_str());
    ASSERT_EQ(n_mtls, 2);
    EXPECT_STREQ(mtls[0].map_Kd, "one.png");
    EXPECT_EQ(mtls[1].index, 1);
    EXPECT_STREQ(mtls[1].map_Kd, "");
    EXPECT_EQ(nbslash(""), 0);
    EXPECT_EQ(nbslash("1//3"), 2);
    EXPECT_EQ(nbslash("1/2"), 1);
}

// A mesh in nested frames goes through its own frame first, then out
// through the parents: a frame's matrix places it in its parent's frame.
TEST(XImport, NestedFramesApplyInnermostFirst) {
    struct Row {
        const char *outer, *inner;  // FrameTransformMatrix rows; inner null: one frame
        CVector vertex, placed;
    } rows[] = {
        // Turned to (0, 0, -1), moved by (0, 3, 0), then by (5, 0, -2).
        {"1,0,0,0,0,1,0,0,0,0,1,0,5,0,-2,1", "0,0,-1,0,0,1,0,0,1,0,0,0,0,3,0,1", MakeVector(1, 0, 0),
         MakeVector(5, 3, -3)},
        // The layout the model's own export writes: an identity outside.
        {"1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1", "1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1", MakeVector(0, 0, 0),
         MakeVector(1, 2, 3)},
        // Moved by (0, 0, 1) to (1, 0, 1), then turned (x to -z, z to x).
        {"0,0,-1,0,0,1,0,0,1,0,0,0,0,0,0,1", "1,0,0,0,0,1,0,0,0,0,1,0,0,0,1,1", MakeVector(1, 0, 0),
         MakeVector(1, 0, -1)},
        {"1,0,0,0,0,1,0,0,0,0,1,0,7,0,0,1", nullptr, MakeVector(0, 0, 0), MakeVector(7, 0, 0)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.outer);
        ModelTempDir dir;
        char vertex[64];
        snprintf(vertex, sizeof vertex, "%g;%g;%g;,\n", row.vertex.x, row.vertex.y, row.vertex.z);
        const std::string mesh = std::string("Mesh {\n3;\n") + vertex + "0;0;0;,\n0;1;0;;\n1;\n3;0,1,2;;\n}\n";
        std::string text = std::string("xof 0303txt 0032\nFrame Root {\nFrameTransformMatrix {\n") + row.outer +
                           ";;\n}\n";
        if (row.inner)
            text += std::string("Frame Child {\nFrameTransformMatrix {\n") + row.inner + ";;\n}\n" + mesh + "}\n";
        else
            text += mesh;
        text += "}\n";
        WriteText(dir.File("n.x"), text);
        BASIC3D m;
        ASSERT_EQ(X_Load(dir.File("n.x").c_str(), &m), 1);
        const CObject3D *o = m.FindMesh(0)->Geometry;
        EXPECT_NEAR(o->Vertices[0].Stok.x, row.placed.x, 1e-5f);
        EXPECT_NEAR(o->Vertices[0].Stok.y, row.placed.y, 1e-5f);
        EXPECT_NEAR(o->Vertices[0].Stok.z, row.placed.z, 1e-5f);
    }
}

// The name look-ups over limbs and clusters: the first match in list
// order, null when none holds the name, the walk left where it stopped;
// Free releases limbs with keys in their channels.
TEST(ModelRecord, LimbAndClusterLookUps) {
    BASIC3D model;
    const char *limbNames[] = {"arm", "leg", "arm"};
    BASIC3D_Limb *limbs[3];
    for (int i = 0; i < 3; i++) {
        limbs[i] = new BASIC3D_Limb;
        strcpy(limbs[i]->Name, limbNames[i]);
        BASIC3D_KeyList &keys = limbs[i]->Channels[i * 3][31 - i];
        keys.Head = keys.Tail = new BASIC3D_Key;
        keys.Head->Position = new CVector(MakeVector(1, 2, 3));
        keys.Count = 1;
        model.Limbs.Append(limbs[i]);
    }
    BASIC3D_Mesh *a = model.Meshes.Add(1);
    a->SetName("a");
    BASIC3D_Mesh *b = model.Meshes.Add(2);
    b->SetName("b");
    // Mesh a refers to leg, mesh b to the second arm and to leg.
    auto refer = [](BASIC3D_Mesh *m, BASIC3D_Limb *l) {
        BASIC3D_LimbRef *r = new BASIC3D_LimbRef;
        r->Limb = l;
        m->Limbs.Append(r);
        return r;
    };
    BASIC3D_LimbRef *aLeg = refer(a, limbs[1]);
    BASIC3D_LimbRef *bArm = refer(b, limbs[2]);
    refer(b, limbs[1]);
    const char *clusterNames[] = {"c1", "c2", "c1"};
    BASIC3D_Cluster *clusters[3];
    for (int i = 0; i < 3; i++) {
        clusters[i] = new BASIC3D_Cluster;
        strcpy(clusters[i]->Name, clusterNames[i]);
        a->Clusters.Append(clusters[i]);
    }

    struct LimbCase {
        const char *name;
        BASIC3D_Limb *limb;
        BASIC3D_Mesh *mesh;
        BASIC3D_LimbRef *inA, *inB;
    } limbCases[] = {
        {"arm", limbs[0], b, nullptr, bArm},
        {"leg", limbs[1], a, aLeg, b->Limbs.Tail},
        {"hand", nullptr, nullptr, nullptr, nullptr},
        {"ar", nullptr, nullptr, nullptr, nullptr},
    };
    for (const LimbCase &c : limbCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model.GetLimb(c.name), c.limb);
        EXPECT_EQ(model.GetMeshFromLimb(c.name), c.mesh);
        EXPECT_EQ(a->GetLimb(c.name), c.inA);
        EXPECT_EQ(b->GetLimb(c.name), c.inB);
    }
    EXPECT_EQ(model.GetLimb("leg"), limbs[1]);
    EXPECT_EQ(model.Limbs.Walk, limbs[1]);

    struct ClusterCase {
        const char *name;
        BASIC3D_Cluster *cluster;
    } clusterCases[] = {{"c1", clusters[0]}, {"c2", clusters[1]}, {"c3", nullptr}};
    for (const ClusterCase &c : clusterCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(a->GetCluster(c.name), c.cluster);
        EXPECT_EQ(b->GetCluster(c.name), nullptr);
    }
    EXPECT_EQ(a->GetCluster("c2"), clusters[1]);
    EXPECT_EQ(a->Clusters.Walk, clusters[1]);

    model.Free();
    EXPECT_EQ(model.Limbs.Head, nullptr);
    EXPECT_EQ(model.Limbs.Count, 0);
    EXPECT_EQ(model.GetMeshFromLimb("arm"), nullptr);
}
