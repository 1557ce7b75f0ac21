// Length-driven splits: the golden class-1 triangle, the four-way class-2
// case, the T-junction a class-0 neighbour keeps, keys, the selected and
// face-limit forms, closed meshes under the four-way and centroid forms,
// and the edge numbering against a literal EdgeList scan.
#include "closed_mesh.h"
#include "mesh/edge_tables.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include "tests/mesh_test_helpers.h"

namespace {

using meshcheck::Closed;
using meshcheck::CountEdges;

void ExpectCorners(const CFace &f, int a, int b, int c) {
    EXPECT_EQ(f.i0, a);
    EXPECT_EQ(f.i1, b);
    EXPECT_EQ(f.i2, c);
}

// The class-1 triangle with two short edges: midpoints of (b, c), (c, a),
// (a, b) in that order, the face split across the last short edge (c, a),
// vertex 4 left unused.
TEST(MeshTesselateLength, GoldenClassOneTriangle) {
    CObject3D t;
    meshfix::Triangle(t, V(0, 0, 0), V(1, 0, 0), V(0, 1, 0));
    t.Faces[0].MapCorner[0] = MakeVector2(0, 0);
    t.Faces[0].MapCorner[1] = MakeVector2(1, 0);
    t.Faces[0].MapCorner[2] = MakeVector2(0, 1);
    t.Faces[0].Tag = 5;
    t.Faces[0].nT = 3;
    t.Faces[0].nL = 11;
    t.Vertices[1].Sel = 7;
    CObject3D *o = t.TesselateLength2(1.2f);
    EXPECT_EQ(t.Faces[0].Tag2, 1);
    ASSERT_EQ(o->nVertices, 6);
    ASSERT_EQ(o->nFaces, 3);
    const CVector mid[3] = {V(0.5f, 0.5f, 0), V(0, 0.5f, 0), V(0.5f, 0, 0)};
    for (int k = 0; k < 3; k++) {
        EXPECT_FLOAT_EQ(o->Vertices[3 + k].Stok.x, mid[k].x) << k;
        EXPECT_FLOAT_EQ(o->Vertices[3 + k].Stok.y, mid[k].y) << k;
    }
    EXPECT_EQ(o->Vertices[3].Sel, 7);  // edge (1, 2): its first end's flag word
    EXPECT_EQ(o->Vertices[5].Sel, 0);
    ExpectCorners(o->Faces[0], 0, 5, 2);
    ExpectCorners(o->Faces[1], 2, 5, 3);
    ExpectCorners(o->Faces[2], 3, 5, 1);
    // Corner coordinates follow the corners: (tQ, tQR, tP) ...
    EXPECT_FLOAT_EQ(o->Faces[0].MapCorner[1].x, 0.5f);
    EXPECT_FLOAT_EQ(o->Faces[2].MapCorner[0].x, 0.5f);
    EXPECT_FLOAT_EQ(o->Faces[2].MapCorner[0].y, 0.5f);
    for (int f = 0; f < 3; f++) {
        EXPECT_EQ(o->Faces[f].Tag, 0);
        EXPECT_EQ(o->Faces[f].Tag2, 0);
        EXPECT_EQ(o->Faces[f].nT, 3);
        EXPECT_EQ(o->Faces[f].nL, 11);  // whole parent record
        EXPECT_EQ(o->Faces[f].p0, &o->Vertices[o->Faces[f].i0]);
    }
    // The children cover the parent with its winding.
    CVector a0, a1;
    EXPECT_NEAR(meshcheck::Area(*o, &a1), meshcheck::Area(t, &a0), 1e-6);
    EXPECT_NEAR(a1.z, a0.z, 1e-6f);
    Release(o);
    t.Free();
}

// Class 2 is the four-way split; with L at least the longest edge the faces
// come back whole with their tags cleared.
TEST(MeshTesselateLength, ClassTwoAndClassZero) {
    CObject3D t;
    t.EquiTriangle(2.0f / std::sqrt(3.0f));  // side 2
    t.Faces[0].Tag = 4;
    CObject3D *o = t.TesselateLength2(1.0f);
    CObject3D *q = t.Tesselate2();
    EXPECT_EQ(t.Faces[0].Tag2, 2);
    ASSERT_EQ(o->nVertices, q->nVertices);
    ASSERT_EQ(o->nFaces, 4);
    for (int f = 0; f < 4; f++) ExpectCorners(o->Faces[f], q->Faces[f].i0, q->Faces[f].i1, q->Faces[f].i2);
    for (int i = 0; i < o->nVertices; i++) EXPECT_EQ(o->Vertices[i].Stok.x, q->Vertices[i].Stok.x);
    Release(o);
    Release(q);

    CObject3D g;
    meshfix::Grid(g, 3, 2);
    for (int f = 0; f < g.nFaces; f++) g.Faces[f].Tag = g.Faces[f].Tag2 = 9;
    CObject3D *w = g.TesselateLength2(1.5f);  // diagonals are sqrt 2
    ASSERT_EQ(w->nVertices, g.nVertices);
    ASSERT_EQ(w->nFaces, g.nFaces);
    for (int f = 0; f < g.nFaces; f++) {
        ExpectCorners(w->Faces[f], g.Faces[f].i0, g.Faces[f].i1, g.Faces[f].i2);
        EXPECT_EQ(w->Faces[f].Tag, 0);
        EXPECT_EQ(g.Faces[f].Tag2, 0);
    }
    Release(w);
    // An edge of exactly L is neither long nor short: the unit square's
    // sides with L = 1 leave each face class 2 (its diagonal is long).
    CObject3D *u = g.TesselateLength2(1.0f);
    EXPECT_EQ(u->nFaces, 4 * g.nFaces);
    for (int f = 0; f < g.nFaces; f++) EXPECT_EQ(g.Faces[f].Tag2, 2);
    Release(u);
    g.Free();
    t.Free();
}

// A class-0 neighbour keeps the whole edge the class-1 face splits: the
// midpoint lies on the neighbour's edge without being one of its corners.
TEST(MeshTesselateLength, ClassZeroNeighbourKeepsTJunction) {
    CObject3D m;
    meshfix::Begin(m, 4, 2);
    meshfix::Vertex(m, 0, 0, 0, 0);
    meshfix::Vertex(m, 1, 1, 0, 0);
    meshfix::Vertex(m, 2, 0, 0, 1);
    meshfix::Vertex(m, 3, 0.5f, 0, -0.8f);
    m.Faces[0].Init(0, 1, 2);  // golden triangle in the xz plane
    m.Faces[1].Init(1, 0, 3);  // neighbour across (0, 1), edges all below 1.2
    meshfix::End(m);
    CObject3D *o = m.TesselateLength2(1.2f);
    EXPECT_EQ(m.Faces[0].Tag2, 1);
    EXPECT_EQ(m.Faces[1].Tag2, 0);
    ASSERT_EQ(o->nFaces, 4);
    ExpectCorners(o->Faces[3], 1, 0, 3);
    bool usesMid = false;
    for (int f = 0; f < 3; f++)
        for (int c : {o->Faces[f].i0, o->Faces[f].i1, o->Faces[f].i2}) usesMid |= c == 6;  // V + 2: edge (0, 1)
    EXPECT_TRUE(usesMid);
    EXPECT_FLOAT_EQ(o->Vertices[6].Stok.x, 0.5f);
    EXPECT_FALSE(Closed(*o));
    Release(o);
    m.Free();
}

// Keys: one record per result vertex, a midpoint copying its edge's first
// end (not the mean); the key names stay behind; the plain form matches.
TEST(MeshTesselateLength, KeysCarried) {
    CObject3D t;
    t.EquiTriangle(2.0f);
    t.nKeys = 2;
    for (int k = 0; k < 2; k++) {
        t.VerticesKeys[k] = new CShortVertex[3];
        for (int i = 0; i < 3; i++) t.VerticesKeys[k][i].InitStok(10.0f * k + i, 0, 0);
    }
    t.Text = (char *)calloc(8, 1);
    memcpy(t.Text, "up\0dn\0", 6);
    t.TextSize = 8;
    CObject3D *o = t.TesselateLength2(1.0f);
    ASSERT_EQ(o->nKeys, 2);
    ASSERT_EQ(o->nVertices, 6);
    CObject3D *n4 = t.TesselateLength42(1.0f);
    EXPECT_EQ(n4->nKeys, 0);
    for (int k = 0; k < 2; k++) {
        for (int i = 0; i < 3; i++) EXPECT_EQ(o->VerticesKeys[k][i].Stok.x, 10.0f * k + i);
        // Edges in order (0, 1), (1, 2), (2, 0): first ends 0, 1, 2.
        for (int e = 0; e < 3; e++) EXPECT_EQ(o->VerticesKeys[k][3 + e].Stok.x, 10.0f * k + e);
    }
    EXPECT_EQ(o->Text, nullptr);
    EXPECT_EQ(o->TextSize, 0);
    CObject3D plain = t.TesselateLength(1.0f);
    EXPECT_EQ(plain.nKeys, 2);
    EXPECT_EQ(plain.nFaces, o->nFaces);
    EXPECT_EQ(plain.Faces[2].p1, &plain.Vertices[plain.Faces[2].i1]);
    plain.Free();
    Release(n4);
    Release(o);
    t.Free();
}

TEST(MeshTesselateLength, SelectedKeepsTagsAndMarks) {
    CObject3D g;
    meshfix::Grid(g, 2, 1);  // four faces
    g.Faces[0].Tag = g.Faces[1].Tag = 3;
    g.Faces[2].Tag = g.Faces[3].Tag = 6;
    g.Faces[2].Tag2 = 77;
    CObject3D *o = g.TesselateLengthSelected2(3, 1.2f);
    // Faces 0, 1: legs 1 short, diagonal long: class 1.
    EXPECT_EQ(g.Faces[0].Tag2, 1);
    EXPECT_EQ(g.Faces[1].Tag2, 1);
    EXPECT_EQ(g.Faces[2].Tag2, 0);
    ASSERT_EQ(o->nFaces, 3 + 3 + 1 + 1);
    for (int f = 0; f < 6; f++) {
        EXPECT_EQ(o->Faces[f].Tag, 3);
        EXPECT_EQ(o->Faces[f].Tag2, 1);
    }
    EXPECT_EQ(o->Faces[6].Tag, 6);
    EXPECT_EQ(o->Faces[6].Tag2, 0);
    ExpectCorners(o->Faces[7], g.Faces[3].i0, g.Faces[3].i1, g.Faces[3].i2);
    Release(o);
    g.Free();
}

TEST(MeshTesselateLength, FaceLimit) {
    CObject3D g;
    meshfix::Grid(g, 2, 2);  // eight faces
    for (int f = 0; f < g.nFaces; f++) g.Faces[f].Tag = g.Faces[f].Tag2 = 5;
    CObject3D *copy = g.TesselateLengthNb2(0.5f, 7);
    EXPECT_EQ(copy->nFaces, 8);
    EXPECT_EQ(copy->nVertices, 9);
    EXPECT_EQ(copy->Faces[3].Tag, 0);
    EXPECT_EQ(g.Faces[3].Tag2, 5);  // source untouched
    CObject3D *negative = g.TesselateLengthNb2(0.5f, -1);
    EXPECT_EQ(negative->nFaces, 8);
    // Within the limit, every face with a long edge goes four ways.
    CObject3D *split = g.TesselateLengthNb2(1.2f, 8);
    EXPECT_EQ(split->nFaces, 32);
    EXPECT_EQ(split->nVertices, 9 + CountEdges(g));
    for (int f = 0; f < g.nFaces; f++) EXPECT_EQ(g.Faces[f].Tag2, 2);
    Release(copy);
    Release(negative);
    Release(split);
    g.Free();
}

// Longest edge of each face, least over the faces: a shorter L gives every
// face a long edge.
float LeastLongestEdge(const CObject3D &o) {
    float least = 1e30f;
    for (int f = 0; f < o.nFaces; f++) {
        const CFace &F = o.Faces[f];
        const CVector &a = o.Vertices[F.i0].Stok, &b = o.Vertices[F.i1].Stok, &c = o.Vertices[F.i2].Stok;
        least = std::min(least, std::max({(b - a).Norme(), (c - b).Norme(), (a - c).Norme()}));
    }
    return least;
}

// Closed meshes stay closed with their Euler characteristic and volume:
// the centroid form at any length (it splits no edge), the four-way forms
// when every face or no face has a long edge (a four-way split also splits
// its short edges, so a class-0 neighbour would leave a T-junction). The
// field-by-field forms leave the source and the fields they do not carry
// alone.
TEST(MeshTesselateLength, ClosedMeshesStayClosed) {
    struct Op {
        const char *name;
        std::function<CObject3D *(CObject3D &, float)> run;
        bool fieldByField, anyLength;
    } ops[] = {
        {"TesselateLength42", [](CObject3D &o, float L) { return o.TesselateLength42(L); }, true, false},
        {"TesselateLength32", [](CObject3D &o, float L) { return o.TesselateLength32(L); }, true, true},
        {"TesselateLengthNb2", [](CObject3D &o, float L) { return o.TesselateLengthNb2(L, 1 << 20); }, false,
         false},
    };
    std::function<void(CObject3D &)> meshes[] = {
        [](CObject3D &o) { meshfix::SharedCube(o, V(0, 0, 0), 2.0f); },
        [](CObject3D &o) { o.Sphere(1.0f, 8); },
    };
    for (const Op &op : ops)
        for (int m = 0; m < 2; m++) {
            CObject3D probe;
            meshes[m](probe);
            const float every = 0.99f * LeastLongestEdge(probe);
            probe.Free();
            std::vector<float> lengths = {0.0f, every, 100.0f};
            if (op.anyLength) lengths.push_back(0.6f);
            for (float L : lengths) {
                SCOPED_TRACE(testing::Message() << op.name << " mesh " << m << " L " << L);
                CObject3D src;
                meshes[m](src);
                meshcheck::Welded w0 = meshcheck::Weld(src, 1e-4f);
                ASSERT_TRUE(w0.Closed());
                for (int f = 0; f < src.nFaces; f++) src.Faces[f].Tag2 = 13;
                CObject3D *r = op.run(src, L);
                const meshcheck::Welded w = meshcheck::Weld(*r, 1e-4f);
                EXPECT_TRUE(w.Closed());
                EXPECT_EQ(w.Euler(), w0.Euler());
                EXPECT_NEAR(meshcheck::SignedVolume(*r), meshcheck::SignedVolume(src),
                            1e-4 * std::fabs(meshcheck::SignedVolume(src)));
                if (op.fieldByField) {
                    EXPECT_EQ(src.Faces[0].Tag2, 13);
                    for (int f = 0; f < r->nFaces; f++) EXPECT_EQ(r->Faces[f].nL, 0);
                }
                if (L >= 100.0f) {
                    EXPECT_EQ(r->nFaces, src.nFaces);
                }
                if (L == 0.0f) {
                    EXPECT_GT(r->nFaces, 2 * src.nFaces);
                }
                Release(r);
                src.Free();
            }
        }
}

// A literal transcription of the length split with an EdgeList searched by
// WitchEdge, the reference for the numbered edges.
struct Reference {
    std::vector<CVector> pos;
    std::vector<std::array<int, 3>> faces;
};

Reference LiteralTesselateLength(CObject3D &m, float L) {
    EdgeList el;
    el.Init(3 * m.nFaces + 1);
    std::vector<int> cls((size_t)m.nFaces);
    for (int f = 0; f < m.nFaces; f++) {
        const CFace &F = m.Faces[f];
        const int a = F.i0, b = F.i1, c = F.i2;
        const CVector &A = m.Vertices[a].Stok, &B = m.Vertices[b].Stok, &C = m.Vertices[c].Stok;
        const float l[3] = {(B - A).Norme(), (C - B).Norme(), (A - C).Norme()};
        const bool lg = l[0] > L || l[1] > L || l[2] > L, sh = l[0] < L || l[1] < L || l[2] < L;
        cls[(size_t)f] = !lg ? 0 : sh ? 1 : 2;
        if (cls[(size_t)f] == 1) {
            if (l[0] < L) el.AddEdge(b, c), el.AddEdge(c, a);
            if (l[1] < L) el.AddEdge(a, b), el.AddEdge(c, a);
            if (l[2] < L) el.AddEdge(b, c), el.AddEdge(a, b);
        } else if (cls[(size_t)f] == 2) {
            el.AddEdge(a, b), el.AddEdge(b, c), el.AddEdge(c, a);
        }
    }
    Reference r;
    const int Vn = m.nVertices;
    for (int i = 0; i < Vn; i++) r.pos.push_back(m.Vertices[i].Stok);
    for (int e = 0; e < el.nList; e++)
        r.pos.push_back((m.Vertices[el.List[e].a].Stok + m.Vertices[el.List[e].b].Stok) * 0.5f);
    for (int f = 0; f < m.nFaces; f++) {
        const CFace &F = m.Faces[f];
        const int c3[3] = {F.i0, F.i1, F.i2};
        auto mid = [&](int x, int y) { return Vn + el.WitchEdge(x, y); };
        if (cls[(size_t)f] == 0) {
            r.faces.push_back({c3[0], c3[1], c3[2]});
        } else if (cls[(size_t)f] == 2) {
            const int a = c3[0], b = c3[1], c = c3[2];
            r.faces.push_back({a, mid(a, b), mid(c, a)});
            r.faces.push_back({mid(c, a), mid(a, b), mid(b, c)});
            r.faces.push_back({b, mid(b, c), mid(a, b)});
            r.faces.push_back({c, mid(c, a), mid(b, c)});
        } else {
            const CVector &A = m.Vertices[c3[0]].Stok, &B = m.Vertices[c3[1]].Stok, &C = m.Vertices[c3[2]].Stok;
            const float l[3] = {(B - A).Norme(), (C - B).Norme(), (A - C).Norme()};
            int j = 0;
            for (int k = 0; k < 3; k++)
                if (l[k] < L) j = k;
            const int P = c3[j], Q = c3[(j + 1) % 3], R = c3[(j + 2) % 3];
            r.faces.push_back({Q, mid(Q, R), P});
            r.faces.push_back({P, mid(Q, R), mid(R, P)});
            r.faces.push_back({mid(R, P), mid(Q, R), R});
        }
    }
    el.Free();
    return r;
}

TEST(MeshTesselateLength, MatchesLiteralEdgeListScan) {
    std::mt19937 rng(72);
    std::uniform_real_distribution<float> jitter(-0.35f, 0.35f);
    for (int trial = 0; trial < 6; trial++) {
        CObject3D g;
        meshfix::Grid(g, 9, 7);
        for (int i = 0; i < g.nVertices; i++) {
            g.Vertices[i].Stok.x += jitter(rng);
            g.Vertices[i].Stok.z += jitter(rng);
        }
        // Shuffle the faces so that edges are met out of vertex order.
        std::shuffle(g.Faces, g.Faces + g.nFaces, rng);
        const float L = 0.8f + 0.15f * (float)trial;
        const Reference ref = LiteralTesselateLength(g, L);
        CObject3D *o = g.TesselateLength2(L);
        ASSERT_EQ(o->nVertices, (int)ref.pos.size());
        ASSERT_EQ(o->nFaces, (int)ref.faces.size());
        for (int i = 0; i < o->nVertices; i++) {
            EXPECT_EQ(o->Vertices[i].Stok.x, ref.pos[(size_t)i].x) << i;
            EXPECT_EQ(o->Vertices[i].Stok.z, ref.pos[(size_t)i].z) << i;
        }
        for (int f = 0; f < o->nFaces; f++)
            ExpectCorners(o->Faces[f], ref.faces[(size_t)f][0], ref.faces[(size_t)f][1], ref.faces[(size_t)f][2]);
        Release(o);
        g.Free();
    }
}

TEST(MeshTesselateLength, ResultRecord) {
    CObject3D t;
    t.EquiTriangle(2.0f);
    memset(t.Name, 'x', sizeof t.Name);
    t.Coo = V(1, 2, 3);
    t.Group = 2;
    t.Env = 1;
    for (auto run : {+[](CObject3D &o) { return o.TesselateLength2(1.0f); },
                     +[](CObject3D &o) { return o.TesselateLength42(1.0f); },
                     +[](CObject3D &o) { return o.TesselateLength32(1.0f); }}) {
        CObject3D *o = run(t);
        EXPECT_STREQ(o->Name, "OBJ");
        EXPECT_EQ(o->Coo.y, 2.0f);
        EXPECT_EQ(o->Group, 2);
        EXPECT_EQ(o->Env, 1);
        Release(o);
    }
    CObject3D c = t.TesselateLength3(1.0f);
    EXPECT_EQ(c.nVertices, 4);
    EXPECT_EQ(c.nFaces, 3);
    c.Free();
    t.Free();
}

}  // namespace
