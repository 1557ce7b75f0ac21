// Plane splitting and shattering: a cube cut through a side into two
// closed boxes with their caps, a plane that misses, the sign that swaps
// the sides, the face choice, the tag-keeping weld, and the shattering
// rounds: closed fragments whose volumes sum to the object's, at most
// 2^(n + 1) of them, the same for every pool size, and the patch mode.
#include "closed_mesh.h"
#include "edit/plane_split.h"
#include "edit/shatter.h"
#include "mesh/cut_cleanup.h"
#include "mesh/object3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

struct SplitRelease {
    void operator()(CObject3D *m) const {
        if (!m) return;
        m->Free();
        delete m;
    }
};
using SplitMesh = std::unique_ptr<CObject3D, SplitRelease>;

SplitMesh SplitCubeMesh(float side, CVector at = MakeVector(0, 0, 0)) {
    SplitMesh m(new CObject3D);
    m->Cube2(side, side, side);
    m->Coo = at;
    for (int f = 0; f < m->nFaces; f++) m->Faces[f].nL = 3 + f % 2;
    return m;
}

// Closed once coincident positions are one vertex, and without holes.
bool SplitClosed(const CObject3D *m) { return m && meshcheck::Weld(*m, 1e-4f).Closed(); }

double SplitVolume(const CObject3D *m) { return m ? meshcheck::SignedVolume(*m) : 0.0; }

void SplitFree(std::vector<CObject3D *> &v) {
    for (CObject3D *m : v) SplitRelease()(m);
    v.clear();
}

}  // namespace

TEST(PlaneSplit, CubeThroughTheCentreGivesTwoClosedBoxes) {
    SplitMesh cube = SplitCubeMesh(1.0f);
    struct Case {
        float ax, ay, az;
    };
    for (const Case c : {Case{0, 0, 0}, Case{67, 25, 0}, Case{25, 0, 67}}) {
        SCOPED_TRACE(c.ax + c.ay + c.az);
        CObject3D *front = nullptr, *back = nullptr;
        const int face = GetLargerFace(cube.get(), c.ax, c.ay, c.az, 1.0f);
        SplitObject(cube.get(), face, 1.0f, c.ax, c.ay, c.az, &front, &back);
        SplitMesh f(front), b(back);
        ASSERT_TRUE(f && b);
        EXPECT_TRUE(SplitClosed(f.get()));
        EXPECT_TRUE(SplitClosed(b.get()));
        EXPECT_GT(SplitVolume(f.get()), 0.05);
        EXPECT_GT(SplitVolume(b.get()), 0.05);
        EXPECT_NEAR(SplitVolume(f.get()) + SplitVolume(b.get()), 1.0, 1e-3);
        // The cap takes a lightmap number above every face of the source.
        bool cap = false;
        for (int i = 0; i < f->nFaces; i++) cap = cap || f->Faces[i].nL == 5;
        EXPECT_TRUE(cap);
        EXPECT_EQ(cube->nFaces, 12);  // the source stays
    }
}

TEST(PlaneSplit, PointAndNormalCutsWhereAskedAndTheSignSwapsSides) {
    // A 2 x 1 x 1 box placed at x = 3: the plane through x = 0.25 of its
    // unit box (x = 3.5 placed) leaves a quarter of it in front (along +x)
    // and three quarters behind.
    SplitMesh box(new CObject3D);
    box->Cube2(2, 1, 1);
    box->Coo.Init(3, 0, 0);
    for (float sign : {1.0f, -1.0f}) {
        CObject3D *front = nullptr, *back = nullptr;
        SplitObjectPN(box.get(), MakeVector(0.25f, 0, 0), MakeVector(1, 0, 0), sign, &front, &back);
        SplitMesh f(front), b(back);
        ASSERT_TRUE(f && b);
        EXPECT_TRUE(SplitClosed(f.get()) && SplitClosed(b.get()));
        const double small = 0.5, large = 1.5;
        EXPECT_NEAR(SplitVolume(f.get()), sign > 0 ? large : small, 1e-3);
        EXPECT_NEAR(SplitVolume(b.get()), sign > 0 ? small : large, 1e-3);
        // Placed back where the source was.
        EXPECT_NEAR(f->Coo.x, sign > 0 ? 2.75f : 3.75f, 1e-3f);
        EXPECT_STREQ(f->Name, box->Name);
    }
}

// A piece keeps the normals it was given in the source's unit box, which
// the next round of a shattering reads; they are not computed again once
// the piece is mapped back out. A 2 x 1 x 1 box cut on a slanted plane: in
// its unit box the cap looks along (1, 1, 0), placed it would look along
// (1, 2, 0).
TEST(PlaneSplit, PiecesKeepTheirUnitBoxNormals) {
    SplitMesh box(new CObject3D);
    box->Cube2(2, 1, 1);
    for (int f = 0; f < box->nFaces; f++) box->Faces[f].nL = 3;
    struct Row {
        CVector normal, capNormal;
    } rows[] = {
        {MakeVector(1, 1, 0), MakeVector(0.70711f, 0.70711f, 0)},
        {MakeVector(0, 1, 1), MakeVector(0, 0.70711f, 0.70711f)},
        {MakeVector(1, 0, 0), MakeVector(1, 0, 0)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.normal.x * 100 + row.normal.y * 10 + row.normal.z);
        CObject3D *front = nullptr, *back = nullptr;
        SplitObjectPN(box.get(), MakeVector(0, 0, 0), row.normal, 1.0f, &front, &back);
        SplitMesh f(front), b(back);
        ASSERT_TRUE(f && b);
        int caps = 0;
        for (CObject3D *piece : {f.get(), b.get()})
            for (int i = 0; i < piece->nFaces; i++) {
                const CFace &F = piece->Faces[i];
                if (F.nL != 4) continue;
                caps++;
                EXPECT_NEAR(fabsf(F.Norm.x), row.capNormal.x, 1e-3f) << i;
                EXPECT_NEAR(fabsf(F.Norm.y), row.capNormal.y, 1e-3f) << i;
                EXPECT_NEAR(fabsf(F.Norm.z), row.capNormal.z, 1e-3f) << i;
            }
        EXPECT_GT(caps, 0);
    }
}

TEST(PlaneSplit, APlaneThatMissesGivesTheSourceWhole) {
    SplitMesh cube = SplitCubeMesh(1.0f);
    CObject3D *front = nullptr, *back = nullptr;
    SplitObjectPN(cube.get(), MakeVector(5, 0, 0), MakeVector(1, 0, 0), 1.0f, &front, &back);
    SplitMesh f(front);
    ASSERT_TRUE(f);
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(f->nFaces, 12);
    EXPECT_NEAR(SplitVolume(f.get()), 1.0, 1e-5);
}

TEST(PlaneSplit, LargerFaceChoice) {
    // Every face of a centred cube looks along its centre direction.
    SplitMesh cube = SplitCubeMesh(1.0f);
    EXPECT_EQ(GetLargerFace(cube.get(), 0, 0, 0, 1), 0);
    // Two equal triangles lying across their centre directions, then a
    // smaller one: the earlier of the two wins.
    SplitMesh m(new CObject3D);
    m->Init(9, 3);
    const float tri[9][3] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, 0, 2}, {1, 0, 2}, {0, 1, 2},
                             {0, 0, 3}, {0.5f, 0, 3}, {0, 0.5f, 3}};
    for (int i = 0; i < 9; i++) {
        m->Vertices[i] = CVertex();
        m->Vertices[i].Stok.Init(tri[i][0] + 5, tri[i][1], tri[i][2]);
    }
    for (int f = 0; f < 3; f++) {
        m->Faces[f] = CFace();
        m->Faces[f].Init(3 * f, 3 * f + 1, 3 * f + 2);
    }
    m->SetFaces();
    m->CalculateNormals(-1);
    EXPECT_EQ(GetLargerFace(m.get(), 0, 0, 0, 1), 0);
    EXPECT_EQ(GetLargerFace(nullptr, 0, 0, 0, 1), 0);
}

TEST(PlaneSplit, TagWeldKeepsGroupsApart) {
    // Two triangles sharing an edge position but not its vertices, in
    // different tags, then the same in one tag.
    for (int sameTag = 0; sameTag < 2; sameTag++) {
        SplitMesh m(new CObject3D);
        m->Init(6, 2);
        const float p[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
        for (int i = 0; i < 6; i++) {
            m->Vertices[i] = CVertex();
            m->Vertices[i].Stok.Init(p[i][0], p[i][1], p[i][2]);
        }
        m->Vertices[3].Stok.x += 2e-6f;  // within SMALLF
        for (int f = 0; f < 2; f++) m->Faces[f] = CFace();
        m->Faces[0].Init(0, 1, 2);
        m->Faces[1].Init(3, 5, 4);
        m->Faces[0].Tag = 1;
        m->Faces[1].Tag = sameTag ? 1 : 2;
        m->SetFaces();
        SplitMesh r(ConvertLinearTag(m.get(), SMALLF, SMALLF2));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->nVertices, sameTag ? 4 : 6);
        EXPECT_EQ(r->nFaces, 2);
        // The later vertex took the earlier one's position exactly.
        if (!sameTag) {
            EXPECT_EQ(r->Vertices[3].Stok.x, 1.0f);
        }
    }
}

TEST(PlaneSplit, ShatterRoundsBelowThePool) {
    SplitMesh cube = SplitCubeMesh(2.0f, MakeVector(1, 2, 3));
    std::vector<CObject3D *> out;
    // No cut: one cleaned copy.
    ASSERT_TRUE(ShatterMesh(cube.get(), -1, nullptr, &out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(SplitVolume(out[0]), 8.0, 1e-4);
    EXPECT_NEAR(out[0]->Coo.x, 1.0f, 1e-4f);
    EXPECT_NEAR(out[0]->Coo.z, 3.0f, 1e-4f);
    SplitFree(out);
    // One round on the calling thread: two closed halves.
    ASSERT_TRUE(ShatterMesh(cube.get(), 0, nullptr, &out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(SplitClosed(out[0]) && SplitClosed(out[1]));
    EXPECT_NEAR(SplitVolume(out[0]) + SplitVolume(out[1]), 8.0, 1e-2);
    SplitFree(out);
    // A patch without faces is refused.
    SplitMesh empty(new CObject3D);
    EXPECT_FALSE(ShatterMesh(cube.get(), 2, empty.get(), &out));
    EXPECT_TRUE(out.empty());
}

// Seven rounds of a 1,984-face sphere: the pieces of the last rounds are
// small and full of slivers (where a re-merged working copy of a piece can
// come out open and its solid tree leak, which grew caps past the piece),
// and still the fragments together keep the sphere's volume.
TEST(PlaneSplit, DeepShatterOfASphereKeepsItsVolume) {
    SplitMesh ball(new CObject3D);
    ball->Sphere(1.0f, 32);
    ball->CalculateNormals(-1);
    const double whole = SplitVolume(ball.get());
    const int saved = BrokenNBTH;
    BrokenNBTH = 2;
    std::vector<CObject3D *> out;
    ASSERT_TRUE(ShatterMesh(ball.get(), 6, nullptr, &out));
    BrokenNBTH = saved;
    EXPECT_GT(out.size(), 64u);
    double volume = 0;
    for (const CObject3D *m : out) volume += SplitVolume(m);
    EXPECT_NEAR(volume, whole, 1e-4 * whole);
    SplitFree(out);
}

// Positions of every fragment in order, for comparing runs.
std::vector<float> ShatterPositions(const std::vector<CObject3D *> &v) {
    std::vector<float> p;
    for (const CObject3D *m : v) {
        p.push_back(m->Coo.x);
        p.push_back(m->Coo.y);
        p.push_back(m->Coo.z);
        for (int i = 0; i < m->nVertices; i++) {
            p.push_back(m->Vertices[i].Stok.x);
            p.push_back(m->Vertices[i].Stok.y);
            p.push_back(m->Vertices[i].Stok.z);
        }
    }
    return p;
}

TEST(ShatterThreads, ClosedFragmentsTheSameForEveryPoolSize) {
    SplitMesh cube = SplitCubeMesh(2.0f, MakeVector(-1, 0, 4));
    const int iterations = 3;
    std::vector<float> first;
    const int saved = BrokenNBTH;
    for (int pool : {1, 2, 8}) {
        SCOPED_TRACE(pool);
        BrokenNBTH = pool;
        std::vector<CObject3D *> out;
        ASSERT_TRUE(ShatterMesh(cube.get(), iterations, nullptr, &out));
        EXPECT_GE(out.size(), 8u);
        EXPECT_LE(out.size(), 16u);
        double volume = 0;
        for (const CObject3D *m : out) {
            EXPECT_TRUE(SplitClosed(m));
            volume += SplitVolume(m);
        }
        EXPECT_NEAR(volume, 8.0, 0.02);
        EXPECT_EQ(SIMILI.load(), 0);
        if (first.empty()) first = ShatterPositions(out);
        else EXPECT_EQ(ShatterPositions(out), first);
        SplitFree(out);
    }
    BrokenNBTH = saved;
}

TEST(ShatterThreads, PatchModePlacesFragmentsOnPatchFaces) {
    SplitMesh cube = SplitCubeMesh(2.0f);
    SplitMesh patch(new CObject3D);
    patch->Cube2(10, 10, 10);
    patch->Coo.Init(0, 20, 0);
    const int saved = BrokenNBTH;
    BrokenNBTH = 2;
    std::vector<CObject3D *> out;
    ASSERT_TRUE(ShatterMesh(cube.get(), 3, patch.get(), &out));
    BrokenNBTH = saved;
    ASSERT_FALSE(out.empty());
    // 16 fragments on the patch subdivided once (48 faces): every position
    // is the centre of one of its faces, none twice.
    SplitMesh fine(patch->Tesselate2());
    fine->Calculate();
    std::vector<int> used;
    for (const CObject3D *m : out) {
        int hit = -1;
        for (int f = 0; f < fine->nFaces && hit < 0; f++) {
            const CFace &F = fine->Faces[f];
            const CVector c = (fine->Vertices[F.i0].Calc + fine->Vertices[F.i1].Calc + fine->Vertices[F.i2].Calc) *
                              (1.0f / 3.0f);
            if ((c - m->Coo).Norme() < 1e-3f) hit = f;
        }
        EXPECT_GE(hit, 0);
        for (int u : used) EXPECT_NE(u, hit);
        used.push_back(hit);
    }
    SplitFree(out);
}
