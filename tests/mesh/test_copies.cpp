// Selection copies, the cell weld (its table and a comparison with the
// direct search), winding reversal, the double-sided copy and the
// smoothing-group rebuild.
#include "mesh/generator.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

// Signed volume enclosed by the faces (positive when the normals point out).
double CopySignedVolume(const CObject3D &o) {
    double v = 0;
    for (int f = 0; f < o.nFaces; f++) {
        const CVector &a = o.Vertices[o.Faces[f].i0].Stok, &b = o.Vertices[o.Faces[f].i1].Stok,
                      &c = o.Vertices[o.Faces[f].i2].Stok;
        // Each face spans a tetrahedron with the origin, and a sixth of the triple product is its
        // signed volume. On a closed mesh the parts outside the body cancel, so the origin may lie
        // anywhere. The order c ^ b matches the winding used here; b ^ c would flip the sign of
        // the result.
        v += (double)(a | (c ^ b)) / 6.0;
    }
    return v;
}

// Tag selects the faces, and the vertices they use are kept in ascending source order and
// renumbered from 0. Names, placement, weights, text and morph keys have to come along, so each
// gets a recognisable value first.
TEST(MeshCopies, DuplicateSelectedKeepsUsedVertices) {
    CObject3D g;
    meshfix::Grid(g, 3, 1);  // 8 vertices, 6 faces
    g.Faces[4].Tag = g.Faces[5].Tag = 1;  // the last square: vertices 2, 3, 6, 7
    // Only face 5 has texture 3, which separates it from the other five faces in the texture cases
    // below.
    g.Faces[5].nT = 3;
    g.Vertices[3].Weights[0] = 0.5f;
    strcpy(g.Name, "grid");
    g.Coo = V(1, 1, 1);
    g.nKeys = 1;
    g.VerticesKeys[0] = new CShortVertex[8];
    // The keys lie one unit above the rest positions, so a copy that filled its keys from Stok
    // would be noticed.
    for (int i = 0; i < 8; i++) g.VerticesKeys[0][i] = {g.Vertices[i].Stok + V(0, 1, 0), V(0, 1, 0)};
    g.Text = (char *)calloc(8, 1);
    strcpy(g.Text, "k0");
    g.TextSize = 8;
    CObject3D *c = g.DuplicateSelected2(1);
    ASSERT_EQ(c->nVertices, 4);
    ASSERT_EQ(c->nFaces, 2);
    // Position in this array is the new index, the value is the old one: source vertex 3 becomes
    // vertex 1, which is where its weight of 0.5 is looked for.
    const int used[4] = {2, 3, 6, 7};
    for (int i = 0; i < 4; i++) {
        ExpectNear(c->Vertices[i].Stok, g.Vertices[used[i]].Stok, 0.0f);
        ExpectNear(c->VerticesKeys[0][i].Stok, g.Vertices[used[i]].Stok + V(0, 1, 0), 0.0f);
    }
    EXPECT_FLOAT_EQ(c->Vertices[1].Weights[0], 0.5f);
    // The copy also writes to its source: Sel is left at 1 on the used vertices and 0 on the rest.
    for (int i = 0; i < 8; i++) EXPECT_EQ(g.Vertices[i].Sel, (i == 2 || i == 3 || i == 6 || i == 7) ? 1 : 0);
    EXPECT_EQ(c->Faces[0].i0, 0);
    EXPECT_EQ(c->Faces[1].nT, 3);
    EXPECT_EQ(c->Faces[1].Tag, 1);
    EXPECT_STREQ(c->Name, "grid");
    EXPECT_STREQ(c->Text, "k0");
    ExpectNear(c->Coo, V(1, 1, 1), 0.0f);
    Release(c);

    // No face has tag 42. The result is still an object to be released, with no vertices or faces
    // but with the name set.
    CObject3D *none = g.DuplicateSelected2(42);
    EXPECT_EQ(none->nVertices, 0);
    EXPECT_EQ(none->nFaces, 0);
    EXPECT_STREQ(none->Name, "grid");
    Release(none);

    // By texture: n >= 0 that texture, n < 0 every texture but ~n; no name,
    // no settings, no keys.
    struct Case {
        // For negative n the excluded texture is ~n: -1 excludes 0 and leaves face 5 alone, -4
        // excludes 3 and leaves the other five. Those five still use all 8 vertices, because face
        // 4 holds both corners that only the last square has.
        int n, faces, vertices;
    } cases[] = {{3, 1, 3}, {0, 5, 8}, {-1, 1, 3}, {-4, 5, 8}, {9, 0, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.n);
        CObject3D *t = g.DuplicateSelected_nT2(k.n);
        EXPECT_EQ(t->nFaces, k.faces);
        EXPECT_EQ(t->nVertices, k.vertices);
        EXPECT_STREQ(t->Name, "");
        EXPECT_EQ(t->nKeys, 0);
        ExpectNear(t->Coo, V(0, 0, 0), 0.0f);
        Release(t);
    }
    g.Free();
}

// Pairs of vertices against the default cell size (k = 999, truncation
// toward zero, so the cells next to 0 are twice as wide).
TEST(MeshCopies, WeldCells) {
    // A coordinate's cell is trunc(x * 999), so cells decide and not distance. 0.0008 and 0.0013
    // give 0.799 and 1.299, cells 0 and 1, and stay apart; -0.0009 and 0.0009 are farther from
    // each other but both truncate to 0 and merge. 0.001 gives 0.999, still cell 0; with a factor
    // of 1000 it would sit on the border.
    struct Case {
        float a, b;
        bool merged;
    } cases[] = {
        {0.0002f, 0.0007f, true},   {0.0008f, 0.0013f, false}, {-0.0009f, 0.0009f, true},
        {0.0009f, 0.001f, true},    {1.0003f, 1.0008f, true},  {1.0008f, 1.0013f, false},
        {-1.0003f, -1.0008f, true}, {5.0f, 5.0f, true},        {0.0f, -0.0f, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        CObject3D o;
        meshfix::Begin(o, 3, 1);
        o.Vertices[0].Stok = V(c.a, 7, 0);
        o.Vertices[1].Stok = V(c.b, 7, 0);
        // A third corner far from the other two keeps the face from collapsing to one point when
        // the pair merges.
        o.Vertices[2].Stok = V(3, 3, 3);
        o.Faces[0].Init(0, 1, 2);
        o.SetFaces();
        CObject3D *w = o.Regroupe2();
        EXPECT_EQ(w->nVertices, c.merged ? 2 : 3);
        ASSERT_EQ(w->nFaces, 1);  // two equal corners: the face stays
        EXPECT_EQ(w->Faces[0].i1, c.merged ? 0 : 1);
        // In the source, Sel tells the outcome for each vertex: 1 if it was kept, 0 if it was
        // merged into an earlier one.
        EXPECT_EQ(o.Vertices[1].Sel, c.merged ? 0 : 1);
        EXPECT_EQ(w->Attribut, 2);
        Release(w);
        o.Free();
    }
}

// The direct search: each vertex against every earlier one.
std::vector<int> WeldByScan(const CObject3D &o, float eps) {
    // As a float, 1 / 0.001f lies just below 1000 and truncates to 999; likewise 0.004f gives 249.
    // Rounding here instead would move the cell borders and break the comparison.
    const float k = std::trunc(1.0f / eps);
    std::vector<int> key((size_t)o.nVertices);
    int next = 0;
    for (int i = 0; i < o.nVertices; i++) {
        const CVector &p = o.Vertices[i].Stok;
        // -1 means no match yet. The inner loop stops at the first match, and key[j] is already
        // final for each j below i.
        key[(size_t)i] = -1;
        for (int j = 0; j < i && key[(size_t)i] < 0; j++) {
            const CVector &q = o.Vertices[j].Stok;
            // NaN compares unequal even to itself, so a vertex with a NaN coordinate matches
            // nothing and gets a number of its own. -0 and 0 compare equal and share a cell.
            if (std::trunc(p.x * k) == std::trunc(q.x * k) && std::trunc(p.y * k) == std::trunc(q.y * k) &&
                std::trunc(p.z * k) == std::trunc(q.z * k))
                key[(size_t)i] = key[(size_t)j];
        }
        // Numbers are handed out in order of first appearance without gaps, so they are also the
        // vertex indices expected in the welded mesh.
        if (key[(size_t)i] < 0) key[(size_t)i] = next++;
    }
    return key;
}

TEST(MeshCopies, WeldMatchesDirectSearch) {
    std::mt19937 rng(11);
    // The range is small so that many vertices share cells: at eps 0.001 x and y each have cells
    // -19 to 19, at 0.004 only -4 to 4. The z values 0, 0.001 and 0.002 fall into cells 0, 0 and 1
    // for the first eps and all into 0 for the second.
    std::uniform_real_distribution<float> u(-0.02f, 0.02f);
    CObject3D o;
    const int nv = 900, nf = 300;
    meshfix::Begin(o, nv, nf);
    for (int i = 0; i < nv; i++) {
        o.Vertices[i].Stok = V(u(rng), u(rng), (float)(i % 3) * 0.001f);
        // Every seventh vertex gets a NaN, which the cell table must keep apart just as the direct
        // search does.
        if (i % 7 == 3) o.Vertices[i].Stok.x = NAN;
        // The map coordinate carries the source index, so the result shows which vertex of a cell
        // survived.
        o.Vertices[i].Map.Init((float)i, 0);
    }
    for (int f = 0; f < nf; f++) o.Faces[f].Init((int)(rng() % nv), (int)(rng() % nv), (int)(rng() % nv));
    // Three equal corners guarantee at least one face to drop, whatever the random indices are.
    o.Faces[0].Init(5, 5, 5);
    o.SetFaces();
    for (float eps : {0.001f, 0.004f}) {
        SCOPED_TRACE(eps);
        const std::vector<int> key = WeldByScan(o, eps);
        CObject3D *w = o.Regroupe2(eps);
        int kept = 0;
        for (int i = 0; i < nv; i++) {
            // The weld leaves each source vertex's new number in Index. It is rewritten by each
            // run, so the same mesh serves both cell sizes.
            EXPECT_EQ(o.Vertices[i].Index, key[(size_t)i]) << i;
            // The key equals kept exactly at the first vertex of a new cell, so this checks that
            // the earliest vertex supplies the data.
            if (key[(size_t)i] == kept) {
                EXPECT_EQ(w->Vertices[kept].Map.x, (float)i);
                kept++;
            }
        }
        EXPECT_EQ(w->nVertices, kept);
        int n = 0;
        for (int f = 0; f < nf; f++) {
            const CFace &F = o.Faces[f];
            const int a = key[(size_t)F.i0], b = key[(size_t)F.i1], c = key[(size_t)F.i2];
            // A face goes only when all three corners fall together; one with two equal corners
            // stays. n counts the survivors, which keep their order.
            if (a == b && b == c) continue;
            ASSERT_LT(n, w->nFaces);
            EXPECT_EQ(w->Faces[n].i0, a);
            EXPECT_EQ(w->Faces[n].i1, b);
            EXPECT_EQ(w->Faces[n].i2, c);
            // Tag2 of a welded face leads back to its index in the source mesh.
            EXPECT_EQ(w->Faces[n].Tag2, f);
            n++;
        }
        EXPECT_EQ(w->nFaces, n);
        Release(w);
    }
    o.Free();
}

TEST(MeshCopies, WeldSplitCube) {
    CObject3D c;
    meshfix::SplitCube(c);
    c.nKeys = 1;
    c.VerticesKeys[0] = new CShortVertex[24];
    // Each key is twice its rest position, so after the weld every key can be checked against the
    // vertex it ended up with.
    for (int i = 0; i < 24; i++) c.VerticesKeys[0][i] = {c.Vertices[i].Stok * 2.0f, V(0, 0, 0)};
    // The 24 vertices are the 8 corners repeated for the sides that meet there; the weld joins
    // them and loses none of the 12 faces.
    CObject3D w = c.Regroupe();
    EXPECT_EQ(w.nVertices, 8);
    EXPECT_EQ(w.nFaces, 12);
    ASSERT_EQ(w.nKeys, 1);
    for (int i = 0; i < 8; i++) ExpectNear(w.VerticesKeys[0][i].Stok, w.Vertices[i].Stok * 2.0f, 0.0f);
    w.Free();
    c.Free();
}

TEST(MeshCopies, InverseTwiceIsIdentity) {
    CObject3D c;
    meshfix::SharedCube(c, V(0.5f, 1, 2), 2.0f);
    c.Faces[2].MapCorner[1] = MakeVector2(0.3f, 0.6f);
    const double vol = CopySignedVolume(c);
    EXPECT_NEAR(vol, 8.0, 1e-4);
    CObject3D *i1 = c.Inverse2();
    EXPECT_NEAR(CopySignedVolume(*i1), -vol, 1e-4);
    // Reversal swaps i1 and i2 and leaves i0, which is why a second pass restores the indices
    // exactly.
    EXPECT_EQ(i1->Faces[2].i1, c.Faces[2].i2);
    EXPECT_FLOAT_EQ(i1->Faces[2].MapCorner[1].y, 0.6f);  // coordinates stay in their slots
    // Normals are negated, not computed again, so a tolerance of 0 holds here and after the second
    // reversal.
    ExpectNear(i1->Faces[2].Norm, c.Faces[2].Norm * -1.0f, 0.0f);
    CObject3D i2 = i1->Inverse();
    for (int f = 0; f < c.nFaces; f++) {
        EXPECT_EQ(i2.Faces[f].i0, c.Faces[f].i0);
        EXPECT_EQ(i2.Faces[f].i1, c.Faces[f].i1);
        EXPECT_EQ(i2.Faces[f].i2, c.Faces[f].i2);
        ExpectNear(i2.Faces[f].Norm, c.Faces[f].Norm, 0.0f);
    }
    for (int i = 0; i < c.nVertices; i++) ExpectNear(i2.Vertices[i].Norm, c.Vertices[i].Norm, 0.0f);
    Release(i1);
    i2.Free();
    c.Free();
}

TEST(MeshCopies, DoubleSided) {
    CObject3D g;
    meshfix::Grid(g, 1, 1);
    CObject3D *d = g.Dedouble2();
    // Front and back need separate vertices because a vertex has a single normal: 4 become 8, with
    // the back ones offset by 4. Faces come in pairs, the front at 2f and its reversed twin at 2f
    // + 1.
    ASSERT_EQ(d->nVertices, 8);
    ASSERT_EQ(d->nFaces, 4);
    for (int f = 0; f < 2; f++) {
        ExpectNear(d->Faces[2 * f].Norm, V(0, 1, 0), 1e-5f);
        ExpectNear(d->Faces[2 * f + 1].Norm, V(0, -1, 0), 1e-5f);
        EXPECT_EQ(d->Faces[2 * f + 1].i0, g.Faces[f].i0 + 4);
        EXPECT_EQ(d->Faces[2 * f + 1].i1, g.Faces[f].i2 + 4);
    }
    for (int i = 0; i < 4; i++) {
        ExpectNear(d->Vertices[i].Norm, V(0, 1, 0), 1e-5f);
        ExpectNear(d->Vertices[4 + i].Norm, V(0, -1, 0), 1e-5f);
    }
    Release(d);
    g.Free();
}

// A cube whose top is group 1: the top corners exist once per group, each
// with its own group's normal; the morph key follows the new vertex list.
TEST(MeshCopies, SmoothingGroupsOnCube) {
    CObject3D c;
    meshfix::SharedCube(c);
    int top = 0;
    for (int f = 0; f < c.nFaces; f++)
        if (c.Faces[f].Norm.y > 0.9f) {
            c.Faces[f].Tag = 1;
            top++;
        }
    ASSERT_EQ(top, 2);
    c.nKeys = 1;
    c.VerticesKeys[0] = new CShortVertex[8];
    for (int i = 0; i < 8; i++) c.VerticesKeys[0][i] = {c.Vertices[i].Stok + V(0, 0, 1), V(0, 0, 0)};
    c.Modified = 0;
    c.SmoothingGroupFaces();
    EXPECT_EQ(c.Modified, 1);
    // The 8 corners serve the sides and bottom in group 0, and group 1 adds its own 4 top corners,
    // making 12.
    ASSERT_EQ(c.nVertices, 12);
    ASSERT_EQ(c.nFaces, 12);
    int tops = 0;
    for (int f = 0; f < c.nFaces; f++) {
        EXPECT_EQ(c.Faces[f].Tag, 0);
        // Faces are regrouped: the 10 of group 0 come first, then the 2 of the top. The group
        // number moves to Tag2 and Tag is cleared.
        EXPECT_EQ(c.Faces[f].Tag2, f < 10 ? 0 : 1);
        // The vertex array has changed, so the corner pointers must refer to the new one.
        EXPECT_EQ(c.Faces[f].p0, &c.Vertices[c.Faces[f].i0]);
    }
    for (int i = 0; i < 12; i++) {
        const CVertex &v = c.Vertices[i];
        ExpectNear(c.VerticesKeys[0][i].Stok, v.Stok + V(0, 0, 1), 0.0f);
        if (v.Stok.y < 0) continue;
        tops++;
        // Vertices 8 to 11 belong to the top group and point straight up; the top corners below 8
        // take their normals from the side faces.
        if (i >= 8)
            ExpectNear(v.Norm, V(0, 1, 0), 1e-5f);
        else
            EXPECT_LT(v.Norm.y, 0.9f);
    }
    EXPECT_EQ(tops, 8);
    c.Free();

    // Only group 0: the same faces, second tags 0.
    CObject3D g;
    meshfix::Grid(g, 2, 2);
    // A leftover second tag, which the rebuild has to overwrite.
    g.Faces[3].Tag2 = 4;
    g.SmoothingGroupFaces();
    EXPECT_EQ(g.nVertices, 9);
    EXPECT_EQ(g.nFaces, 8);
    for (int f = 0; f < g.nFaces; f++) EXPECT_EQ(g.Faces[f].Tag2, 0);
    g.Free();
}

TEST(MeshCopies, GeneratorShiftsCorners) {
    CObject3D a, b;
    meshfix::Triangle(a, V(0, 0, 0), V(1, 0, 0), V(0, 0, 1));
    meshfix::Grid(b, 1, 1);
    b.Faces[1].Tag = 6;
    // The generator writes into storage supplied by the caller. 16 vertices and 8 faces leave room
    // for the 7 and 3 added here, and the vectors are not resized, so the pointers stay valid.
    std::vector<CVertex> vs(16);
    std::vector<CFace> fs(8);
    CGenerator gen;
    gen.Vertices = vs.data();
    gen.Faces = fs.data();
    gen.Add(&a);
    gen.Add(&b);
    CObject3D *r = gen.pResObjet();
    EXPECT_EQ(r->nVertices, 7);
    ASSERT_EQ(r->nFaces, 3);
    // The triangle's 3 vertices and 1 face come first, so face 1 of the grid becomes face 2 and
    // its corners shift by 3.
    EXPECT_EQ(r->Faces[2].i2, b.Faces[1].i2 + 3);
    EXPECT_EQ(r->Faces[2].Tag, 6);
    EXPECT_EQ(r->Faces[2].p2, &r->Vertices[r->Faces[2].i2]);
    Release(r);
    a.Free();
    b.Free();
}

}  // namespace

// The forms that return the mesh record by value give the mesh their
// pointer twins give, each run on its own copy of one source.
TEST(ValueForms, SameMeshAsThePointerForms) {
    CObject3D src;
    meshfix::SplitCube(src, 2.0f);
    for (int f = 0; f < src.nFaces; f++) {
        // Tags and textures follow different patterns, so the tagged and the textured forms select
        // different faces.
        src.Faces[f].Tag = f % 3 == 0 ? 1 : 0;
        src.Faces[f].nT = (int16_t)(f % 2);
    }
    for (int i = 0; i < src.nVertices; i++) {
        src.Vertices[i].Sel = i % 2;
        src.Vertices[i].Placed = src.Vertices[i].Stok;
    }
    // A vector of length zero has no direction, an edge case for the form that moves vertices onto
    // the sphere.
    src.Vertices[0].Stok.Init(0, 0, 0);  // one vertex at the origin
    using Ptr = CObject3D *(*)(CObject3D &);
    using Val = CObject3D (*)(CObject3D &);
    // The lambdas capture nothing, so they convert to plain function pointers and one loop can run
    // all pairs.
    struct Case {
        const char *name;
        Ptr ptr;
        Val val;
    } cases[] = {
        {"bevel", [](CObject3D &o) { return o.ApplyBevel2(); }, [](CObject3D &o) { return o.ApplyBevel(); }},
        {"tagged copy", [](CObject3D &o) { return o.DuplicateSelected2(1); },
         [](CObject3D &o) { return o.DuplicateSelected(1); }},
        {"texture copy", [](CObject3D &o) { return o.DuplicateSelected_nT2(1); },
         [](CObject3D &o) { return o.DuplicateSelected_nT(1); }},
        {"other textures copy", [](CObject3D &o) { return o.DuplicateSelected_nT2(-2); },
         [](CObject3D &o) { return o.DuplicateSelected_nT(-2); }},
        {"doubled", [](CObject3D &o) { return o.Dedouble2(); }, [](CObject3D &o) { return o.Dedouble(); }},
        {"onto the sphere", [](CObject3D &o) { return o.Normalize2(); }, [](CObject3D &o) { return o.Normalize(); }},
        {"tagged split", [](CObject3D &o) { return o.TesselateSelected2(1); },
         [](CObject3D &o) { return o.TesselateSelected(1); }},
        {"edge split", [](CObject3D &o) { return o.SplitEdges2(); }, [](CObject3D &o) { return o.SplitEdges(); }},
        {"curved tagged", [](CObject3D &o) { return o.RTPatchSelected2(1, 0.5f); },
         [](CObject3D &o) { return o.RTPatchSelected(1, 0.5f); }},
        {"curved", [](CObject3D &o) { return o.RTPatch2(-0.5f); }, [](CObject3D &o) { return o.RTPatch(-0.5f); }},
        {"displaced", [](CObject3D &o) { return o.TesselateInf2(0.2f); },
         [](CObject3D &o) { return o.TesselateInf(0.2f); }},
        {"displaced tagged", [](CObject3D &o) { return o.TesselateInfSelected2(0.2f); },
         [](CObject3D &o) { return o.TesselateInfSelected(0.2f); }},
        {"sphere derivate", [](CObject3D &o) { return o.SphereDerivate2(); },
         [](CObject3D &o) { return o.SphereDerivate(); }},
        {"length tagged", [](CObject3D &o) { return o.TesselateLengthSelected2(1, 1.5f); },
         [](CObject3D &o) { return o.TesselateLengthSelected(1, 1.5f); }},
        {"length bounded", [](CObject3D &o) { return o.TesselateLengthNb2(1.5f, 100); },
         [](CObject3D &o) { return o.TesselateLengthNb(1.5f, 100); }},
        {"length bounded, too many faces", [](CObject3D &o) { return o.TesselateLengthNb2(1.5f, 3); },
         [](CObject3D &o) { return o.TesselateLengthNb(1.5f, 3); }},
        {"length in four", [](CObject3D &o) { return o.TesselateLength42(1.5f); },
         [](CObject3D &o) { return o.TesselateLength4(1.5f); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The forms may write to the mesh they are called on, so each gets a fresh copy and the
        // two copies can be compared afterwards.
        CObject3D *a = src.Duplicate2(), *b = src.Duplicate2();
        CObject3D *p = c.ptr(*a);
        CObject3D v = c.val(*b);
        ASSERT_NE(p, nullptr);
        // Equal counts are asserted first because the loops below index both meshes with one
        // counter.
        ASSERT_EQ(v.nVertices, p->nVertices);
        ASSERT_EQ(v.nFaces, p->nFaces);
        EXPECT_GT(v.nFaces, 0);
        // Mismatches are summed and checked once, so a bad case gives one message instead of one
        // per element.
        int differ = 0;
        for (int i = 0; i < v.nVertices; i++)
            differ += memcmp(&v.Vertices[i].Stok, &p->Vertices[i].Stok, sizeof(CVector)) != 0 ||
                      memcmp(&v.Vertices[i].Norm, &p->Vertices[i].Norm, sizeof(CVector)) != 0;
        for (int f = 0; f < v.nFaces; f++) {
            const CFace &x = v.Faces[f], &y = p->Faces[f];
            differ += x.i0 != y.i0 || x.i1 != y.i1 || x.i2 != y.i2 || x.nT != y.nT || x.Tag != y.Tag;
            // The record's faces point into its own vertex array.
            differ += x.p0 != &v.Vertices[x.i0] || x.p2 != &v.Vertices[x.i2];
        }
        EXPECT_EQ(differ, 0);
        // The source is left as its pointer twin leaves it.
        for (int i = 0; i < a->nVertices; i++) differ += a->Vertices[i].Sel != b->Vertices[i].Sel;
        // Sel and Tag2 are the working marks compared here. The counter is not reset, so earlier
        // mismatches show up again in the check that follows.
        for (int f = 0; f < a->nFaces; f++) differ += a->Faces[f].Tag2 != b->Faces[f].Tag2;
        EXPECT_EQ(differ, 0);
        // v is a local record and needs only Free; the others live on the heap and need delete as
        // well.
        v.Free();
        p->Free();
        delete p;
        a->Free();
        delete a;
        b->Free();
        delete b;
    }
    src.Free();
}
