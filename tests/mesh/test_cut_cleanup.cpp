// The clean-ups of cut and boolean results: the tag-keeping weld
// (coincident vertices of tags 5, 7, 7; vertices in neighbouring cells;
// collapsed faces; a mesh of radius 0), the weld-and-merge loop on a mesh
// it cannot reduce, the removal of broken faces, and two clean-ups running
// on two threads at once.
#include "closed_mesh.h"
#include "mesh/cut_cleanup.h"
#include "mesh/object3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

struct CleanRelease {
    void operator()(CObject3D *m) const {
        if (!m) return;
        m->Free();
        delete m;
    }
};
using CleanMesh = std::unique_ptr<CObject3D, CleanRelease>;

// A mesh of the given positions and faces (corner indices, tag).
struct CleanFace {
    int a, b, c, tag;
};
CleanMesh CleanBuild(const std::vector<CVector> &p, const std::vector<CleanFace> &f) {
    CleanMesh m(new CObject3D);
    m->Init((int)p.size(), (int)f.size());
    for (size_t i = 0; i < p.size(); i++) {
        m->Vertices[i] = CVertex();
        m->Vertices[i].Stok = p[i];
    }
    for (size_t i = 0; i < f.size(); i++) {
        m->Faces[i] = CFace();
        m->Faces[i].Init(f[i].a, f[i].b, f[i].c);
        m->Faces[i].Tag = f[i].tag;
    }
    m->SetFaces();
    m->CalculateNormals(-1);
    return m;
}

CVector CleanV(float x, float y, float z) { return MakeVector(x, y, z); }

}  // namespace

namespace {

// The tag-keeping weld in its plain form: each vertex against every earlier
// vertex of its cell in index order. The kept positions and the faces
// (corners in kept vertices, tag) of the result.
struct PlainWeld {
    std::vector<CVector> kept;
    std::vector<CleanFace> faces;
};
PlainWeld PlainTagWeld(const std::vector<CVector> &p, const std::vector<CleanFace> &f, float tolPos) {
    const int n = (int)p.size();
    std::vector<int> tag((size_t)n, 0), into((size_t)n, -1);
    for (const CleanFace &F : f)
        for (int c : {F.a, F.b, F.c}) tag[(size_t)c] = F.tag;
    float R = 0;
    for (const CVector &q : p) R = std::max(R, q.Norme());
    const float k = 256.0f / R;
    auto axis = [k](float c) { return (int)std::min(std::max(c * k + 256.0f, 0.0f), 512.0f); };
    std::vector<CVector> pos = p;
    std::vector<std::array<int, 3>> cell((size_t)n);
    for (int i = 0; i < n; i++) cell[(size_t)i] = {axis(p[(size_t)i].x), axis(p[(size_t)i].y), axis(p[(size_t)i].z)};
    for (int i = 1; i < n; i++) {
        if (tag[(size_t)i] < 0) continue;
        const int g = tag[(size_t)i];
        for (int j = 0; j < i; j++) {
            if (cell[(size_t)j] != cell[(size_t)i]) continue;
            const CVector d = pos[(size_t)i] - pos[(size_t)j];
            if (!((d | d) < tolPos * tolPos)) continue;
            tag[(size_t)i] = -1;
            if (tag[(size_t)j] == g) {
                into[(size_t)i] = j;
                break;
            }
            pos[(size_t)i] = pos[(size_t)j];
        }
    }
    PlainWeld w;
    std::vector<int> index((size_t)n, -1);
    for (int i = 0; i < n; i++)
        if (into[(size_t)i] < 0) {
            index[(size_t)i] = (int)w.kept.size();
            w.kept.push_back(pos[(size_t)i]);
        }
    auto final = [&](int i) {
        while (into[(size_t)i] >= 0) i = into[(size_t)i];
        return index[(size_t)i];
    };
    for (const CleanFace &F : f) {
        const int a = final(F.a), b = final(F.b), c = final(F.c);
        if (a != b && b != c && a != c) w.faces.push_back({a, b, c, F.tag});
    }
    return w;
}

}  // namespace

// Random meshes of many coincident and nearly coincident vertices of three
// tags: the weld gives what the plain form gives.
TEST(CutCleanup, TagWeldMatchesThePlainForm) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), jitter(-0.3f * SMALLF, 0.3f * SMALLF);
    for (int trial = 0; trial < 20; trial++) {
        std::vector<CVector> base(8 + rng() % 30), p;
        for (CVector &b : base) b = CleanV(u(rng), u(rng), u(rng));
        for (int i = 0; i < 300; i++) {
            CVector q = base[rng() % base.size()];
            if (rng() % 2) q += CleanV(jitter(rng), jitter(rng), jitter(rng));
            p.push_back(q);
        }
        std::vector<CleanFace> f;
        for (int i = 0; i < 200; i++)
            f.push_back({(int)(rng() % 300), (int)(rng() % 300), (int)(rng() % 300), 1 + (int)(rng() % 3)});
        const PlainWeld w = PlainTagWeld(p, f, SMALLF);
        CleanMesh m = CleanBuild(p, f);
        CleanMesh r(ConvertLinearTag(m.get(), SMALLF, SMALLF2));
        ASSERT_EQ(r->nVertices, (int)w.kept.size()) << trial;
        for (int i = 0; i < r->nVertices; i++) {
            const CVector &q = r->Vertices[i].Stok, &e = w.kept[(size_t)i];
            EXPECT_TRUE(q.x == e.x && q.y == e.y && q.z == e.z) << trial << " vertex " << i;
        }
        ASSERT_EQ(r->nFaces, (int)w.faces.size()) << trial;
        for (int i = 0; i < r->nFaces; i++) {
            const CFace &F = r->Faces[i];
            const CleanFace &e = w.faces[(size_t)i];
            EXPECT_EQ((std::array<int, 4>{F.i0, F.i1, F.i2, F.Tag}), (std::array<int, 4>{e.a, e.b, e.c, e.tag}))
                << trial << " face " << i;
        }
    }
}

TEST(CutCleanup, TagWeldCases) {
    // Three coincident vertices of tags 5, 7, 7: the second snaps onto the
    // first and is marked, so the third never merges into it.
    {
        const std::vector<CVector> p = {CleanV(0, 0, 0), CleanV(0, 0, 0), CleanV(0, 0, 0), CleanV(1, 0, 0),
                                        CleanV(0, 1, 0), CleanV(-1, 0, 0), CleanV(0, -1, 0), CleanV(0, 0, 1),
                                        CleanV(0, 0, -1)};
        CleanMesh m = CleanBuild(p, {{0, 3, 4, 5}, {1, 5, 6, 7}, {2, 7, 8, 7}});
        CleanMesh r(ConvertLinearTag(m.get(), SMALLF, SMALLF2));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->nVertices, 9);
        EXPECT_EQ(r->nFaces, 3);
    }
    // The same tag throughout: all three become one.
    {
        const std::vector<CVector> p = {CleanV(0, 0, 0), CleanV(0, 0, 0), CleanV(0, 0, 0), CleanV(1, 0, 0),
                                        CleanV(0, 1, 0), CleanV(-1, 0, 0), CleanV(0, -1, 0), CleanV(0, 0, 1),
                                        CleanV(0, 0, -1)};
        CleanMesh m = CleanBuild(p, {{0, 3, 4, 7}, {1, 5, 6, 7}, {2, 7, 8, 7}});
        CleanMesh r(ConvertLinearTag(m.get(), SMALLF, SMALLF2));
        EXPECT_EQ(r->nVertices, 7);
    }
    // Within the tolerance but on both sides of a cell border (cells of
    // 0.01 for a radius of 2.56): not welded.
    {
        const std::vector<CVector> p = {CleanV(0.009998f, 0, 0), CleanV(0.010002f, 0, 0), CleanV(2.56f, 0, 0),
                                        CleanV(1, 1, 0)};
        CleanMesh m = CleanBuild(p, {{0, 2, 3, 1}, {1, 3, 2, 1}});
        CleanMesh r(ConvertLinearTag(m.get(), SMALLF, SMALLF2));
        EXPECT_EQ(r->nVertices, 4);
        // In one cell they weld.
        m->Vertices[0].Stok.x = 0.010001f;
        CleanMesh r2(ConvertLinearTag(m.get(), SMALLF, SMALLF2));
        EXPECT_EQ(r2->nVertices, 3);
    }
    // A face that collapses to two distinct indices is dropped.
    {
        const std::vector<CVector> p = {CleanV(0, 0, 0), CleanV(1, 0, 0), CleanV(1, 0, 0), CleanV(0, 1, 0)};
        CleanMesh m = CleanBuild(p, {{0, 1, 2, 3}, {0, 1, 3, 3}});
        CleanMesh r(ConvertLinearTag(m.get(), SMALLF, SMALLF2));
        EXPECT_EQ(r->nVertices, 3);
        ASSERT_EQ(r->nFaces, 1);
        EXPECT_EQ(r->Faces[0].i2, 2);
    }
    // A mesh of radius 0 is one cell: every vertex welds, every face goes.
    {
        const std::vector<CVector> p = {CleanV(0, 0, 0), CleanV(0, 0, 0), CleanV(0, 0, 0)};
        CleanMesh m = CleanBuild(p, {{0, 1, 2, 1}});
        CleanMesh r(ConvertLinearTag(m.get(), SMALLF, SMALLF2));
        EXPECT_EQ(r->nVertices, 1);
        EXPECT_EQ(r->nFaces, 0);
    }
}

// A tetrahedron cannot be reduced: one round, four faces. The clean
// copy of a closed mesh with a sliver and a duplicate corner loses them
// and stays closed.
TEST(CutCleanup, OptimizeAndBrokenFaces) {
    const std::vector<CVector> p = {CleanV(0, 0, 0), CleanV(1, 0, 0), CleanV(0, 1, 0), CleanV(0, 0, 1)};
    CleanMesh tet = CleanBuild(p, {{0, 1, 2, 3}, {0, 3, 1, 3}, {0, 2, 3, 3}, {1, 3, 2, 3}});
    const double v = meshcheck::SignedVolume(*tet);
    ASSERT_GT(std::fabs(v), 0.1);
    CleanMesh o(OptimizeCP(tet.get()));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->nFaces, 4);
    EXPECT_NEAR(meshcheck::SignedVolume(*o), v, 1e-6);
    EXPECT_EQ(tet->Faces[0].Tag, 3);  // the source stays

    CleanMesh b(new CObject3D);
    b->Cube2(2, 2, 2);
    const int nf = b->nFaces;
    CleanMesh broken(new CObject3D);
    broken->Init(b->nVertices, nf + 2);
    for (int i = 0; i < b->nVertices; i++) broken->Vertices[i] = b->Vertices[i];
    for (int f = 0; f < nf; f++) broken->Faces[f] = b->Faces[f];
    broken->Faces[nf] = b->Faces[0];
    broken->Faces[nf].Init(0, 0, 1);
    broken->Faces[nf + 1] = b->Faces[0];
    broken->Faces[nf + 1].Init(0, 1, b->nVertices + 5);
    broken->SetFaces();
    CleanMesh d(DEF_Function(broken.get()));
    ASSERT_TRUE(d);
    EXPECT_TRUE(meshcheck::Weld(*d, 1e-4f).Closed());
    EXPECT_NEAR(meshcheck::SignedVolume(*d), 8.0, 1e-4);
    EXPECT_EQ(broken->nFaces, nf + 2);
}

// Two clean-ups at once on two threads, each on its own mesh, give what
// one alone gives.
TEST(CutCleanupThreads, TwoCleanupsAtOnce) {
    auto make = [](float side) {
        CleanMesh m(new CObject3D);
        m->Cube2(side, side, side);
        for (int f = 0; f < m->nFaces; f++) m->Faces[f].nL = 1 + f / 4;
        return m;
    };
    CleanMesh a = make(1.0f), b = make(3.0f);
    CleanMesh ra(PostBoolCP(a.get())), rb(PostBoolCP(b.get()));
    int fa[8], fb[8], va[8], vb[8];
    std::thread ta([&] {
        for (int k = 0; k < 8; k++) {
            CleanMesh r(PostBoolCP(a.get()));
            fa[k] = r->nFaces;
            va[k] = r->nVertices;
        }
    });
    std::thread tb([&] {
        for (int k = 0; k < 8; k++) {
            CleanMesh r(OptimizeCP(b.get()));
            CleanMesh s(ConvertLinearTag(r.get(), SMALLF, SMALLF2));
            fb[k] = s->nFaces;
            vb[k] = s->nVertices;
        }
    });
    ta.join();
    tb.join();
    CleanMesh ob(OptimizeCP(b.get()));
    CleanMesh sb(ConvertLinearTag(ob.get(), SMALLF, SMALLF2));
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(fa[k], ra->nFaces);
        EXPECT_EQ(va[k], ra->nVertices);
        EXPECT_EQ(fb[k], sb->nFaces);
        EXPECT_EQ(vb[k], sb->nVertices);
    }
    EXPECT_TRUE(meshcheck::Weld(*ra, 1e-4f).Closed());
}
