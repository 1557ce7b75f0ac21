// The mesh accumulator: appends, results, growth past the arrays, and the
// operations on the accumulated faces.
#include "mesh/generator.h"

#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

TEST(Accumulator, AddShiftsCornersAndCarriesFaceFields) {
    CGenerator gen(32, 16);
    CObject3D ten, tri;
    meshfix::Grid(ten, 4, 1);  // 10 vertices
    meshfix::Triangle(tri, V(0, 0, 0), V(1, 0, 0), V(0, 0, 1));
    // The fields get different values, so that two of them exchanged during the copy would not go
    // unnoticed.
    tri.Faces[0].Tag = 7;
    tri.Faces[0].nT = 3;
    tri.Faces[0].nL = 4;
    tri.Faces[0].Flags8b = 9;
    tri.Faces[0].Tag2 = 5;
    tri.Vertices[1].Bones[2] = 6;
    tri.Vertices[1].Weights[2] = 0.5f;
    gen.Add(&ten);
    gen.Add(&tri);
    EXPECT_EQ(gen.nVertices, 13);
    ASSERT_EQ(gen.nFaces, 9);
    // The grid brought 8 faces and 10 vertices, so the triangle is face 8 and its corners 0, 1, 2
    // have become 10, 11, 12.
    const CFace &f = gen.Faces[8];
    EXPECT_EQ(f.i0, 10);
    EXPECT_EQ(f.i1, 11);
    EXPECT_EQ(f.i2, 12);
    EXPECT_EQ(f.Tag, 7);
    EXPECT_EQ(f.nT, 3);
    EXPECT_EQ(f.nL, 4);
    EXPECT_EQ(f.Flags8b, 9);
    EXPECT_EQ(f.Tag2, 0);  // Add does not carry Tag2; AddCalc does
    EXPECT_EQ(gen.Vertices[11].Bones[2], 6);
    EXPECT_EQ(gen.Vertices[11].Weights[2], 0.5f);
    // Setting the counts to 0 empties the accumulator while its arrays stay allocated for the next
    // appends.
    gen.nVertices = gen.nFaces = 0;
    // AddCalc takes the calculated data of the source, so Calculate has to run before it.
    tri.Calculate();
    gen.AddCalc(&tri);
    EXPECT_EQ(gen.Faces[0].Tag2, 5);
    ten.Free();
    tri.Free();
}

TEST(Accumulator, CalculatedAndMatrixCoordinates) {
    CObject3D tri;
    meshfix::Triangle(tri, V(0, 0, 0), V(1, 0, 0), V(0, 0, 1));
    // The object's position is kept apart from its vertices: Add copies the stored coordinates
    // without it, AddCalc the calculated ones with it. The two copies must therefore differ by 5
    // in x.
    tri.Coo.Init(5, 0, 0);
    tri.Calculate();
    CGenerator gen(8, 4);
    gen.Add(&tri);
    gen.AddCalc(&tri);
    for (int i = 0; i < 3; i++) EXPECT_EQ(gen.Vertices[3 + i].Stok.x, gen.Vertices[i].Stok.x + 5.0f);

    // AddMatrix: Calc = Stok x M in the source; face normals are the
    // source faces' NormCalc as they stand.
    CMatrix M;
    M.Id();
    M.RotationDegre(0, 90, 0);
    M.Translation(1, 2, 3);
    // These numbers are not a unit normal and were not produced by the matrix, so finding them
    // again shows that they were copied and not recomputed.
    tri.Faces[0].NormCalc.Init(0.25f, 0.5f, 0.75f);
    gen.nVertices = gen.nFaces = 0;
    gen.AddMatrix(&tri, M);
    for (int i = 0; i < 3; i++) {
        // The expected value uses the same operator on the same data, which is why exact equality
        // can be asked. The source object is changed too: its Calc holds the transformed position
        // afterwards.
        const CVector want = tri.Vertices[i].Stok * M;
        EXPECT_EQ(tri.Vertices[i].Calc.x, want.x);
        EXPECT_EQ(tri.Vertices[i].Calc.z, want.z);
        EXPECT_EQ(gen.Vertices[i].Stok.y, want.y);
        const CVector n = TransformDirection(tri.Vertices[i].Norm, M);
        EXPECT_EQ(gen.Vertices[i].Norm.x, n.x);
    }
    EXPECT_EQ(gen.Faces[0].Norm.z, 0.75f);
    tri.Free();
}

TEST(Accumulator, InverseAndSelected) {
    CObject3D tri, grid;
    meshfix::Triangle(tri, V(0, 0, 0), V(1, 0, 0), V(0, 0, 1));
    tri.Faces[0].MapCorner[1].Init(0.5f, 0.25f);
    meshfix::Grid(grid, 2, 1);  // 6 vertices, 4 faces
    CGenerator gen(64, 32);
    gen.Add(&grid);
    const int N = gen.nVertices;
    // Exchanging the second and third corner turns the winding round. The stored normal is not
    // negated and the mapping corners are not exchanged along with the vertices.
    gen.AddInverse(&tri);
    const CFace &f = gen.Faces[gen.nFaces - 1];
    EXPECT_EQ(f.i0, N);
    EXPECT_EQ(f.i1, N + 2);
    EXPECT_EQ(f.i2, N + 1);
    EXPECT_EQ(f.Norm.y, tri.Faces[0].Norm.y);
    EXPECT_EQ(f.MapCorner[1].x, 0.5f);  // corners copied as they are

    const int nv = gen.nVertices, nf = gen.nFaces;
    // A tag found on no face must append nothing, vertices included.
    gen.AddSelected(&grid, 9);  // no face carries it
    EXPECT_EQ(gen.nVertices, nv);
    EXPECT_EQ(gen.nFaces, nf);
    grid.Faces[2].Tag = grid.Faces[3].Tag = 9;  // the second square
    gen.AddSelected(&grid, 9);
    // The two triangles of a square have six corners but share two of them, so four vertices are
    // copied and not six.
    EXPECT_EQ(gen.nVertices, nv + 4);
    ASSERT_EQ(gen.nFaces, nf + 2);
    for (int k = 0; k < 2; k++) {
        const CFace &s = grid.Faces[2 + k], &d = gen.Faces[nf + k];
        for (int c = 0; c < 3; c++) {
            const int si = c == 0 ? s.i0 : c == 1 ? s.i1 : s.i2, di = c == 0 ? d.i0 : c == 1 ? d.i1 : d.i2;
            // The copied faces must refer to the newly appended vertices, not to those of the
            // first grid copy, which has the same positions.
            EXPECT_GE(di, nv);
            EXPECT_EQ(gen.Vertices[di].Stok.x, grid.Vertices[si].Stok.x);
            EXPECT_EQ(gen.Vertices[di].Stok.z, grid.Vertices[si].Stok.z);
        }
        EXPECT_EQ(d.Tag, 9);
    }
    // The call leaves its mark in the source: Sel is 1 on vertices used by a selected face, such
    // as vertex 1 on the side between the squares, and 0 on the others.
    EXPECT_EQ(grid.Vertices[0].Sel, 0);
    EXPECT_EQ(grid.Vertices[1].Sel, 1);
    tri.Free();
    grid.Free();
}

TEST(Accumulator, PlanarRegionsOwnTheirVertices) {
    CObject3D cube;
    meshfix::SharedCube(cube);
    CGenerator gen(64, 32);
    gen.AddPlanar(&cube);
    // Six sides with four vertices each make 24. Vertices are shared inside a plane region but not
    // across an edge of the cube.
    EXPECT_EQ(gen.nVertices, 24);
    ASSERT_EQ(gen.nFaces, 12);
    for (int f = 0; f < 12; f++) {
        // Regions are numbered from 1 in face order: faces 0 and 1 give 1, faces 10 and 11 give 6.
        // The number is written to the source's faces as well.
        EXPECT_EQ(gen.Faces[f].Tag2, f / 2 + 1);  // each side is one region
        EXPECT_EQ(cube.Faces[f].Tag2, f / 2 + 1);
        const CFace &a = gen.Faces[f], &s = cube.Faces[f];
        EXPECT_EQ(gen.Vertices[a.i0].Stok.x, cube.Vertices[s.i0].Stok.x);
        EXPECT_EQ(gen.Vertices[a.i2].Stok.y, cube.Vertices[s.i2].Stok.y);
    }
    gen.nVertices = gen.nFaces = 0;
    gen.AddPlanarMod(&cube);
    // Here a face is a region of its own: 12 faces with 3 vertices each make 36, and the numbers
    // run from 1 to 12.
    EXPECT_EQ(gen.nVertices, 36);
    EXPECT_EQ(gen.nFaces, 12);
    for (int f = 0; f < 12; f++) EXPECT_EQ(gen.Faces[f].Tag2, f + 1);
    cube.Free();

    // Texture coordinates shifted by whole numbers towards 0.
    CObject3D tri;
    meshfix::Triangle(tri, V(0, 0, 0), V(1, 0, 0), V(0, 0, 1));
    const float u[3] = {2.3f, 2.8f, 3.1f}, v[3] = {-0.5f, 0.0f, 0.5f};
    for (int i = 0; i < 3; i++) tri.Vertices[i].Map.Init(u[i], v[i]);
    gen.nVertices = gen.nFaces = 0;
    gen.AddPlanarMod(&tri);
    // One whole number is used for the three corners, -3 for u and -1 for v, so 2.3, 2.8, 3.1
    // become -0.7, -0.2, 0.1. The differences between corners, and so the texture on the face,
    // stay the same.
    const float du[3] = {-0.7f, -0.2f, 0.1f}, dv[3] = {-1.5f, -1.0f, -0.5f};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(gen.Vertices[i].Map.x, du[i], 1e-6f);
        EXPECT_NEAR(gen.Vertices[i].Map.y, dv[i], 1e-6f);
    }
    tri.Free();
}

TEST(Accumulator, MinimizedDropsCollapsedAndTurnedFaces) {
    CObject3D o;
    meshfix::Grid(o, 2, 2);  // 9 vertices, 8 faces, normals +y
    // Two equal corners leave this face without area, which is the first kind that is dropped.
    o.Faces[1].Init(4, 4, 7);
    // The corner indexes were changed by hand, so the data derived from them must be set again
    // before Calculate uses the face.
    o.SetFaces();
    o.Calculate();
    // This comes after Calculate, so that the turned normal is what AddMinimized finds and
    // compares.
    o.Faces[3].NormCalc.neg();  // against its recomputed normal
    o.Faces[5].Diffuse.Init(0.1f, 0.2f, 0.3f, 0.4f);
    o.Faces[5].Tag = 8;
    o.Faces[5].MapCorner[0].Init(3, 3);
    CGenerator gen(16, 16);
    gen.AddMinimized(&o);
    EXPECT_EQ(gen.nVertices, 9);
    ASSERT_EQ(gen.nFaces, 6);
    // Index on a source vertex holds its place in the accumulator, here unchanged because it
    // started empty and no vertex was merged.
    EXPECT_EQ(o.Vertices[4].Index, 4);
    // With source faces 1 and 3 dropped, the order 0, 2, 4, 5 puts face 5 at place 3. Its colour
    // is carried over, its tag and mapping corners are not.
    const CFace &f = gen.Faces[3];  // source face 5
    EXPECT_EQ(f.i0, o.Faces[5].i0);
    EXPECT_EQ(f.Tag, 0);
    EXPECT_EQ(f.Diffuse.g, 0.2f);
    EXPECT_EQ(f.MapCorner[0].x, 0.0f);
    EXPECT_NEAR(f.Norm.y, 1.0f, 1e-6f);
    o.Free();
}

TEST(Accumulator, MinimizedIndexingReusesHeldVertices) {
    CObject3D a;
    meshfix::Grid(a, 2, 2);
    a.Calculate();
    // There is room for 4 vertices and 4 faces only, so the 9 and 8 of the grid also make the
    // arrays grow.
    CGenerator gen(4, 4);
    gen.AddMinimized(&a);
    ASSERT_EQ(gen.nVertices, 9);
    // The same square again, split into copies per face and nudged by
    // less than the tolerance: nothing new but the faces.
    CObject3D b;
    meshfix::Begin(b, 3 * a.nFaces, a.nFaces);
    for (int f = 0; f < a.nFaces; f++) {
        const int c[3] = {a.Faces[f].i0, a.Faces[f].i1, a.Faces[f].i2};
        for (int k = 0; k < 3; k++) {
            const CVector p = a.Vertices[c[k]].Stok;
            // The shift of 0.0004 is below the tolerance of 0.001 passed later, so these corners
            // still count as the vertices already held.
            meshfix::Vertex(b, 3 * f + k, p.x + 0.0004f, p.y, p.z);
        }
        b.Faces[f].Init(3 * f, 3 * f + 1, 3 * f + 2);
    }
    meshfix::End(b);
    // Key data is attached to show that the call drops it from the source object: the count goes
    // to 0 and the pointer to null.
    b.nKeys = 1;
    b.VerticesKeys[0] = new CShortVertex[b.nVertices]();
    gen.AddMinimizedVerticesIndexing(&b, 0.001f);
    EXPECT_EQ(b.nKeys, 0);
    EXPECT_EQ(b.VerticesKeys[0], nullptr);
    EXPECT_EQ(gen.nVertices, 9);
    ASSERT_EQ(gen.nFaces, 16);
    for (int f = 0; f < 8; f++) {
        // The new faces use the same vertex numbers as the first eight, so the 24 split corners
        // were all matched to the 9 held vertices.
        EXPECT_EQ(gen.Faces[8 + f].i0, gen.Faces[f].i0);
        EXPECT_EQ(gen.Faces[8 + f].i2, gen.Faces[f].i2);
    }
    // Farther than the tolerance: new vertices, welded among themselves.
    for (int i = 0; i < b.nVertices; i++) b.Vertices[i].Stok.y += 0.5f;
    gen.AddMinimizedVerticesIndexing(&b, 0.001f);
    // Moved up by 0.5, no corner matches a held one. The 24 corners fall on 9 positions among
    // themselves, so 9 + 9 = 18 vertices result, not 9 + 24.
    EXPECT_EQ(gen.nVertices, 18);
    EXPECT_EQ(gen.nFaces, 24);
    a.Free();
    b.Free();
}

TEST(Accumulator, FaceMappingBecomesVertexMapping) {
    CObject3D cube;
    meshfix::SharedCube(cube);  // corners mapped (0, 0) to (1, 1) per side
    CGenerator gen(8, 4);
    gen.AddConvertingFaceMappingToPerVertexMapping(&cube);
    // A corner of the cube carries a different mapping on each of its three sides, which a single
    // vertex cannot hold. The vertices are therefore copied per side: 6 * 4 = 24.
    EXPECT_EQ(gen.nVertices, 24);
    ASSERT_EQ(gen.nFaces, 12);
    for (int f = 0; f < 12; f++) {
        const CFace &d = gen.Faces[f], &s = cube.Faces[f];
        // The side number goes into the source's Tag, which overwrites what was there, while the
        // appended face gets 0.
        EXPECT_EQ(s.Tag, f / 2 + 1);
        EXPECT_EQ(d.Tag, 0);
        const int di[3] = {d.i0, d.i1, d.i2};
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(gen.Vertices[di[k]].Map.x, s.MapCorner[k].x) << f << " " << k;
            EXPECT_EQ(gen.Vertices[di[k]].Map.y, s.MapCorner[k].y) << f << " " << k;
            // The mapping now sits in the vertices, so the face's own corners are cleared.
            EXPECT_EQ(d.MapCorner[k].x, 0.0f);
        }
    }
    // Plane regions numbered in Tag2; nothing appended.
    gen.AddWithOptimization(&cube);
    EXPECT_EQ(gen.nFaces, 12);
    for (int f = 0; f < 12; f++) EXPECT_EQ(cube.Faces[f].Tag2, f / 2 + 1);
    cube.Free();
}

TEST(Accumulator, GrowsPastItsArrays) {
    CObject3D grid;
    meshfix::Grid(grid, 4, 4);  // 25 vertices, 32 faces
    grid.Faces[5].Tag = 2;
    // Starting with room for 4 vertices and 1 face makes the three append methods below run into
    // the end of the arrays.
    CGenerator gen(4, 1);
    for (int k = 0; k < 5; k++) gen.Add(&grid);
    gen.AddPlanarMod(&grid);
    gen.AddSelected(&grid, 2);
    // Five grids give 125 vertices and 160 faces, the split copy adds 96 and 32, and the one
    // tagged face adds 3 and 1. The totals are 224 and 193.
    EXPECT_EQ(gen.nVertices, 5 * 25 + 3 * 32 + 3);
    EXPECT_EQ(gen.nFaces, 6 * 32 + 1);
    EXPECT_GE(gen.VerticesMax, gen.nVertices);
    EXPECT_GE(gen.FacesMax, gen.nFaces);
    // The fifth copy starts at vertex 100 and face 128. Its indexes must still be right after the
    // arrays were moved.
    EXPECT_EQ(gen.Faces[4 * 32 + 5].i2, grid.Faces[5].i2 + 4 * 25);  // the held records moved along
    CObject3D *r = gen.pResObjet();
    EXPECT_EQ(r->nVertices, gen.nVertices);
    // The corner pointers must lead into the result's own vertices. Pointers into the
    // accumulator's array would dangle as soon as it grows.
    EXPECT_EQ(r->Faces[r->nFaces - 1].p0, &r->Vertices[r->Faces[r->nFaces - 1].i0]);
    Release(r);
    // Arrays of the user's, of known room, are written in place until full.
    std::vector<CVertex> vs(30);
    std::vector<CFace> fs(40);
    CGenerator user;
    // The accumulator does not own these arrays: the vectors free them, and they must live as long
    // as it writes to them.
    user.Vertices = vs.data();
    user.Faces = fs.data();
    user.VerticesMax = 30;
    user.FacesMax = 40;
    user.Add(&grid);
    EXPECT_EQ(user.Vertices, vs.data());
    // Two grids need 50 vertices and 64 faces, more than the 30 and 40 available, so the
    // accumulator changes over to arrays of its own.
    user.Add(&grid);
    EXPECT_NE(user.Vertices, vs.data());
    EXPECT_EQ(user.nVertices, 50);
    EXPECT_EQ(user.Faces[32 + 5].Tag, 2);
    // The process-wide accumulator takes its arrays on first use.
    CP_GSP.nVertices = CP_GSP.nFaces = 0;
    CP_GSP.Add(&grid);
    EXPECT_EQ(CP_GSP.nFaces, 32);
    grid.Free();
}

TEST(Accumulator, Results) {
    CObject3D tri;
    meshfix::Triangle(tri, V(0, 0, 0), V(1, 0, 0), V(0, 0, 1));
    tri.Vertices[0].Tag = 4;
    tri.Faces[0].Tag2 = 3;
    tri.Faces[0].nT2 = 2;
    CGenerator gen(4, 4);
    gen.Add(&tri);
    // Add does not carry Tag2, so it is set directly on the accumulated face to see whether the
    // results pass it on.
    gen.Faces[0].Tag2 = 3;
    // Two results from the same content must have separate arrays. Each is released on its own,
    // and a write to one must not show in the other.
    CObject3D *a = gen.pResObjet(), *b = gen.pResObjet();
    ASSERT_NE(a->Vertices, b->Vertices);
    EXPECT_EQ(a->nVertices, 3);
    EXPECT_EQ(b->Vertices[1].Stok.x, 1.0f);
    EXPECT_EQ(a->Vertices[0].Tag, 0);
    EXPECT_EQ(a->Faces[0].Tag2, 3);
    EXPECT_EQ(a->Faces[0].nT2, 2);
    // This value differs from the -1 that SetTopo stores for an edge without a neighbour, so unset
    // and absent can be told apart.
    EXPECT_EQ(a->Faces[0].f01, -2);
    EXPECT_EQ(a->Coo.x, 0.0f);
    a->Vertices[1].Stok.x = 9.0f;
    EXPECT_EQ(b->Vertices[1].Stok.x, 1.0f);
    Release(a);
    Release(b);
    CObject3D c = gen.ResObjet();
    EXPECT_EQ(c.nFaces, 1);
    // Returning by value must leave the pointers aimed at the array c holds.
    EXPECT_EQ(c.Faces[0].p2, &c.Vertices[2]);
    EXPECT_EQ(c.Faces[0].Tag2, 0);  // not carried by value
    c.Free();
    CGenerator empty;
    // An accumulator that never had arrays still gives an object with zero counts, not null, and
    // the caller has to release it.
    CObject3D *e = empty.pResObjet();
    EXPECT_EQ(e->nVertices, 0);
    EXPECT_EQ(e->nFaces, 0);
    Release(e);
    tri.Free();
}

TEST(Accumulator, FaceNormalFromTheFirstUsableCorner) {
    CVertex v[3] = {};
    CFace f = {};
    f.Init(0, 1, 2);
    // A corner is usable if its two edges are long enough. In the second case the edge of 0.0005
    // spoils A and B, but both edges at C are long. In the third all three edges are short, and in
    // the fourth the edges are long but their cross product is zero.
    const struct {
        CVector a, b, c;
        bool stored;
    } cases[] = {
        {V(0, 0, 0), V(1, 0, 0), V(0, 0, 1), true},
        {V(0, 0, 0), V(0.0005f, 0, 0), V(0, 0, 1), true},  // short edge at A: apex C
        {V(0, 0, 0), V(0.0005f, 0, 0), V(0, 0, 0.0005f), false},
        {V(0, 0, 0), V(1, 0, 0), V(2, 0, 0), false},       // flat
    };
    for (const auto &c : cases) {
        v[0].Stok = c.a;
        v[1].Stok = c.b;
        v[2].Stok = c.c;
        // The marker 7 shows that a refused face keeps the normal it had, because the function
        // writes only when it returns true.
        f.Norm.Init(7, 7, 7);
        EXPECT_EQ(FaceNormal(&f, v), c.stored);
        if (c.stored)
            EXPECT_NEAR(f.Norm.y, 1.0f, 1e-5f);  // (P2 - P0) x (P1 - P0)
        else
            EXPECT_EQ(f.Norm.x, 7.0f);
    }
}

// An accumulator holding the given faces over a few vertices.
void Load(CGenerator &g, std::initializer_list<std::array<int, 3>> faces, int nv = 8) {
    // One accumulator is loaded several times in a test, and the loop appends from nFaces, so
    // Alloc has to leave that count at 0. nv must exceed the largest index used. Positions are not
    // set here: tests that need them store them afterwards.
    g.Alloc(nv, (int)faces.size());
    g.nVertices = nv;
    for (const auto &t : faces) {
        CFace &f = g.Faces[g.nFaces++];
        f.Init(t[0], t[1], t[2]);
        // The normals are given and not computed, since no positions exist at this point.
        f.Norm.Init(0, 1, 0);
    }
    g.SetFaces();
}

TEST(Accumulator, NeighboursAndTopology) {
    CGenerator g;
    Load(g, {{0, 1, 2}, {2, 1, 3}});
    // Face 0 runs along this edge from 1 to 2 and face 1 from 2 to 1. The edge is therefore slot
    // 12 in one face and slot 01 in the other.
    EXPECT_EQ(g.Face_12(0), 1);
    EXPECT_EQ(g.Face_01(1), 0);
    EXPECT_EQ(g.Face_01(0), -1);
    g.SetTopo();
    EXPECT_EQ(g.Faces[0].f12, 1);
    EXPECT_EQ(g.Faces[1].f01, 0);
    EXPECT_EQ(g.Faces[0].f01, -1);
    EXPECT_EQ(g.Faces[0].f20, -1);
    EXPECT_EQ(g.Faces[1].f12, -1);
    EXPECT_EQ(g.Faces[1].f20, -1);

    // One edge held by three faces.
    Load(g, {{0, 1, 2}, {1, 0, 3}, {1, 0, 4}});
    // The plain query gives the first face across the edge, the one with the i prefix the second,
    // and -1 if there is no second one.
    EXPECT_EQ(g.Face_01(0), 1);
    EXPECT_EQ(g.iFace_01(0), 2);
    EXPECT_EQ(g.iFace_12(0), -1);
    g.SetTopo();
    // With three faces on the edge, SetTopo keeps the later candidate for face 0, where Face_01
    // gives the first. Faces 1 and 2 run the same way along the edge, and both name face 0 and not
    // each other.
    EXPECT_EQ(g.Faces[0].f01, 2);
    EXPECT_EQ(g.Faces[1].f01, 0);
    EXPECT_EQ(g.Faces[2].f01, 0);

    Load(g, {{0, 1, 2}});
    g.SetTopo();
    EXPECT_EQ(g.Faces[0].f01, -1);
    EXPECT_EQ(g.Faces[0].f12, -1);
    EXPECT_EQ(g.Faces[0].f20, -1);

    Load(g, {{0, 1, 2}});
    // The corners may start anywhere in the cycle, so (1, 2, 0) and (2, 0, 1) match the face (0,
    // 1, 2). The opposite winding (0, 2, 1) does not.
    EXPECT_EQ(g.FacePresent(1, 2, 0), 1);
    EXPECT_EQ(g.FacePresent(2, 0, 1), 1);
    EXPECT_EQ(g.FacePresent(0, 2, 1), 0);
    Load(g, {{0, 2, 1}});
    EXPECT_EQ(g.FacePresent(1, 2, 0), 0);
}

TEST(Accumulator, EdgesOnOneLine) {
    CGenerator g;
    // Face 0 has edge 0-1 from (0,0,0) to (1,0,0); face 1 an edge from
    // (5,0,0) to (6,0,0); face 2 the same at y = 0.02; face 3 shares the
    // edge the other way.
    Load(g, {{0, 1, 2}, {3, 4, 5}, {6, 7, 5}, {1, 0, 2}}, 8);
    const CVector p[8] = {V(0, 0, 0), V(1, 0, 0), V(0, 0, 3), V(5, 0, 0),
                          V(6, 0, 0), V(5, 3, 3), V(5, 0.02f, 0), V(6, 0.02f, 0)};
    for (int i = 0; i < 8; i++) g.Vertices[i].Stok = p[i];
    // Only the line through the two edges counts, not touching or direction: 0-1 and 3-4 are 4
    // apart and still match. An edge 0.02 beside the line does not, nor does 0-2, which shares a
    // vertex but leaves at a right angle.
    EXPECT_TRUE(g.EdgeConfondue(0, 1, 3, 4));
    EXPECT_TRUE(g.EdgeConfondue(0, 1, 4, 3));
    EXPECT_FALSE(g.EdgeConfondue(0, 1, 6, 7));
    EXPECT_FALSE(g.EdgeConfondue(0, 1, 0, 2));
    // The caller supplies the room for the list, here more than the three other faces could fill.
    // The count starts at -1 to show that it gets written.
    int list[8], count = -1;
    g.Faces_01(0, list, &count);
    // Face 0 itself is left out of its own list, and face 2 lies beside the line.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 3);
}

// The three edges of a face answer alike: the same face turned so that its
// edge 0-1 (along x) sits in slot 01, 12 or 20 has the same first and
// second neighbour and the same list of faces on that edge's line.
TEST(Accumulator, EachEdgeSlotFindsItsNeighbours) {
    struct Case {
        int a, b, c;  // face 0 with vertices 0 and 1 on the edge asked
        int (CGenerator::*first)(int);
        int (CGenerator::*second)(int);
        int (CGenerator::*line)(int, int *, int *);
    } cases[] = {
        {0, 1, 2, &CGenerator::Face_01, &CGenerator::iFace_01, &CGenerator::Faces_01},
        {2, 0, 1, &CGenerator::Face_12, &CGenerator::iFace_12, &CGenerator::Faces_12},
        {1, 2, 0, &CGenerator::Face_20, &CGenerator::iFace_20, &CGenerator::Faces_20},
    };
    const CVector p[9] = {V(0, 0, 0), V(1, 0, 0), V(0, 0, 3), V(5, 0, 0), V(6, 0, 0),
                          V(5, 3, 3), V(5, 0.02f, 0), V(6, 0.02f, 0), V(0, 0, -3)};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << c.b << c.c);
        CGenerator g;
        // 1: an edge on the line elsewhere; 2: one beside it; 3 and 4: the
        // two faces across the edge.
        Load(g, {{0, 1, 2}, {3, 4, 5}, {6, 7, 5}, {1, 0, 2}, {1, 0, 8}}, 9);
        // Load puts face 0 in with the edge in slot 01. It is rewritten so that the same edge
        // falls in the slot under test, and SetFaces must then run again.
        g.Faces[0].Init(c.a, c.b, c.c);
        g.SetFaces();
        for (int i = 0; i < 9; i++) g.Vertices[i].Stok = p[i];
        // Face 1 comes earlier and lies on the same line, but a neighbour has to use the same two
        // vertices, so face 3 is the first.
        EXPECT_EQ((g.*c.first)(0), 3);
        EXPECT_EQ((g.*c.second)(0), 4);
        int list[8], count = -1;
        (g.*c.line)(0, list, &count);
        ASSERT_EQ(count, 3);
        EXPECT_EQ(list[0], 1);
        EXPECT_EQ(list[1], 3);
        EXPECT_EQ(list[2], 4);
        // Without the second face across: no second neighbour.
        g.nFaces = 4;
        EXPECT_EQ((g.*c.first)(0), 3);
        EXPECT_EQ((g.*c.second)(0), -1);
    }
}

TEST(Accumulator, FloodFills) {
    CObject3D strip;
    meshfix::Grid(strip, 3, 1);  // 6 faces in a row
    // The two values lie on either side of the limit for equal direction: at 0.998 the fill stays
    // on its first face, at 0.9995 it takes all six.
    const struct {
        float dot;
        int tagged;
    } cases[] = {{0.998f, 1}, {0.9995f, 6}};
    for (const auto &c : cases)
        for (int way = 0; way < 4; way++) {
            CGenerator g(16, 16);
            g.Add(&strip);
            g.SetFaces();
            // Face 0 keeps its upward normal and the others are tilted so that their product with
            // it is exactly c.dot. The tilted ones agree among themselves, so only the step away
            // from face 0 decides.
            for (int f = 1; f < g.nFaces; f++) g.Faces[f].Norm.Init(std::sqrt(1 - c.dot * c.dot), c.dot, 0);
            for (int f = 0; f < g.nFaces; f++) g.Faces[f].Tag = 0;
            if (way == 0) g.TagCoplanarFaces(0, 0, 3);
            if (way == 1) g.TagALLRecCoplanarFaces(0, 0, 3, 77);
            if (way == 2) {
                // This fill follows the neighbours stored in the faces, so they have to be set
                // first.
                g.SetTopo();
                g.TagCoplanarFacesTopo(0, 0, 3);
            }
            if (way == 3) {
                // This variant works on an object instead of the accumulator's faces. The tags are
                // copied back so that one count below serves the four ways.
                CObject3D *m = g.pResObjet();
                for (int f = 0; f < m->nFaces; f++) m->Faces[f].Tag = 0;
                g.TagObjetCoplanarFaces(m, 0, 0, 3);
                for (int f = 0; f < m->nFaces; f++) g.Faces[f].Tag = m->Faces[f].Tag;
                Release(m);
            }
            int n = 0;
            for (int f = 0; f < g.nFaces; f++) n += g.Faces[f].Tag == 3;
            EXPECT_EQ(n, c.tagged) << c.dot << " " << way;
            // Without the normal test everything connected is taken;
            // tagged faces stop a fill.
            for (int f = 0; f < g.nFaces; f++) g.Faces[f].Tag = 0;
            // The faces lie two to a square in a row, so tagging face 2 closes the way from the
            // last square to the rest. The tilted normals are still in place and must not matter
            // to this fill.
            g.Faces[2].Tag = 1;
            g.TagRecursNearToNear(5, 0, 4);
            n = 0;
            for (int f = 0; f < g.nFaces; f++) n += g.Faces[f].Tag == 4;
            EXPECT_EQ(n, 2);  // faces 5 and 4; face 2 blocks the way on
        }
    strip.Free();
}

TEST(Accumulator, TagAllCoplanarCountsUpToN) {
    CObject3D a, b, j;
    meshfix::Grid(a, 2, 1);  // four faces at y = 0
    meshfix::Grid(b, 1, 1, 1.0f);  // two faces at y = 1
    meshfix::Join(j, a, b);
    CGenerator g(16, 16);
    g.Add(&j);
    g.SetFaces();
    for (int f = 0; f < g.nFaces; f++) g.Faces[f].Tag = 0;
    // The limit counts faces besides the starting one: with 1, face 2 is tagged and then face 0,
    // the first that matches in index order.
    g.TagAllCoplanarFaces(2, 5, 1);
    const int want[6] = {5, 0, 5, 0, 0, 0};
    for (int f = 0; f < 6; f++) EXPECT_EQ(g.Faces[f].Tag, want[f]) << f;
    for (int f = 0; f < g.nFaces; f++) g.Faces[f].Tag = 0;
    // A limit above the number of matches takes all four faces at y = 0. Those at y = 1 have the
    // same normal but lie in another plane.
    g.TagAllCoplanarFaces(2, 6, 100);
    for (int f = 0; f < 6; f++) EXPECT_EQ(g.Faces[f].Tag, f < 4 ? 6 : 0) << f;
    for (int f = 0; f < g.nFaces; f++) g.Faces[f].Tag = 0;
    g.Faces[4].Norm.neg();  // the same plane facing the other way
    // A limit of 0 leaves the coplanar face 4 alone. With 3 it is taken, although its normal
    // points the other way.
    g.TagAllCoplanarFaces(5, 7, 0);
    EXPECT_EQ(g.Faces[4].Tag, 0);
    g.TagAllCoplanarFaces(5, 7, 3);
    EXPECT_EQ(g.Faces[4].Tag, 7);
    a.Free();
    b.Free();
    j.Free();
}

TEST(Accumulator, SortsByDistance) {
    CGenerator g;
    Load(g, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}, 9);
    // The tag repeats the distance of the far corner, so a correct sort shows up as tags 1, 2, 3.
    const float far[3] = {3, 1, 2};
    for (int f = 0; f < 3; f++) {
        g.Vertices[3 * f].Stok = V(far[f], 0, 0);
        g.Vertices[3 * f + 1].Stok = V(0, 0.5f, 0);
        g.Vertices[3 * f + 2].Stok = V(0, 0, 0.5f);
        g.Faces[f].Tag = (int)far[f];
    }
    g.Tri(V(0, 0, 0));
    for (int f = 0; f < 3; f++) EXPECT_EQ(g.Faces[f].Tag, f + 1);
    EXPECT_EQ(g.Faces[0].i0, 3);  // records moved whole
    // Tri leaves its sort key in Scratch. It is the distance of the farthest corner, 3, while the
    // centroid of that face is only about 1.03 away.
    EXPECT_NEAR(g.Faces[2].Scratch, 3.0f, 1e-5f);
    // Tric sorts by centroid: seen from x = 10 the centroids at x = 1, 2/3 and 1/3 are about 9,
    // 9.3 and 9.7 away, which reverses the order.
    g.Tric(V(10, 0, 0));  // nearest centroid to x = 10: the farthest corner
    EXPECT_EQ(g.Faces[0].Tag, 3);
    EXPECT_EQ(g.Faces[2].Tag, 1);
}

}  // namespace
