// Metaballs: one ball's radius, a subtracting ball's dent, capsules of
// equal-weight tubes, outward normals from both gradients, recentring, the
// texture coordinates of both forms, the cube count and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include <memory>
#include <string>

#include "procedural/metaballs.h"
#include "tests/procedural/iso_checks.h"
#include "tests/refused_threads.h"

namespace {

struct MetaballsTest : ::testing::Test {
    CMetaballs *m = nullptr;
    void SetUp() override {
        m = new CMetaballs;
        m->Buffered = 0;
    }
    void TearDown() override {
        m->Free();
        delete m;
    }
    // Mean distance of the (absolute) vertices from c, and its spread.
    void Radius(CVector c, double *mean, double *spread) {
        double s = 0, lo = 1e9, hi = -1e9;
        for (int i = 0; i < m->Object.nVertices; i++) {
            const CVector p = m->Object.Vertices[i].Stok + m->Object.Coo - c;
            const double d = std::sqrt((double)DotProduct(p, p));
            s += d, lo = std::min(lo, d), hi = std::max(hi, d);
        }
        *mean = s / m->Object.nVertices;
        *spread = hi - lo;
    }
};

TEST_F(MetaballsTest, OneBallHasRadiusSqrtWOverLevel) {
    const float w = 2.0f, L = 0.5f, step = 0.8f;  // radius 2, 2.5 steps
    m->AddMetaball(MakeVector(0.3f, -0.2f, 0.1f), w);
    m->SetEquipotentielle(L, 0.0001f);
    m->Step = step;
    const int cubes = m->Calculate();
    ASSERT_GT(m->Object.nFaces, 50);
    EXPECT_EQ(cubes, (m->S.IMax - m->S.IMin) * (m->S.JMax - m->S.JMin) * (m->S.KMax - m->S.KMin));
    double mean, spread;
    Radius(MakeVector(0.3f, -0.2f, 0.1f), &mean, &spread);
    EXPECT_NEAR(mean, std::sqrt(w / L), step * 0.25);
    EXPECT_LT(spread, step);
    IsoTriangles t = Welded(FromMesh(m->Object));
    EXPECT_EQ(OpenEdges(t), 0);
    EXPECT_LT(SignedVolume(t), 0.0);
    // Centred on its vertex mean.
    EXPECT_NEAR(m->Object.Center().x, 0.0f, 1e-3f);
    EXPECT_NEAR(m->Object.Coo.x, 0.3f, 0.1f);
    EXPECT_STREQ(m->Object.Name, "Metaballs");
    // Normals point outward and are unit; exact gradient (no tubes).
    for (int i = 0; i < m->Object.nVertices; i++) {
        const CVertex &v = m->Object.Vertices[i];
        const CVector out = v.Stok + m->Object.Coo - MakeVector(0.3f, -0.2f, 0.1f);
        EXPECT_GT(DotProduct(v.Norm, out), 0.9f * std::sqrt(DotProduct(out, out)));
        // EnvMap on: v = 0.5 n.y.
        EXPECT_NEAR(v.Map.y, 0.5f * v.Norm.y, 1e-6f);
    }
}

TEST_F(MetaballsTest, WithoutRecentreVerticesStayAbsolute) {
    m->Recentre = 0;
    m->EnvMap = 0;
    m->AddMetaball(MakeVector(5, 0, 0), 1.0f);
    m->SetEquipotentielle(1.0f, 0.0001f);
    m->Step = 0.4f;
    m->Calculate();
    ASSERT_GT(m->Object.nVertices, 0);
    EXPECT_EQ(m->Object.Coo.x, 0.0f);
    EXPECT_NEAR(m->Object.Center().x, 5.0f, 0.05f);
    for (int i = 0; i < m->Object.nVertices; i++) {
        const CVertex &v = m->Object.Vertices[i];
        EXPECT_NEAR(v.Map.y, 0.5f * v.Norm.y + 0.5f, 1e-6f);
        EXPECT_NEAR(v.Map.x, 0.25f * (v.Norm.x + v.Norm.z) + 0.5f, 1e-6f);
    }
}

TEST_F(MetaballsTest, SubtractingBallDentsTheSurface) {
    m->Recentre = 0;
    m->AddMetaball(MakeVector(0, 0, 0), 2.0f);
    m->SetEquipotentielle(0.5f, 0.0001f);
    m->Step = 0.5f;
    m->Calculate();
    const float plainVolume = (float)-SignedVolume(Welded(FromMesh(m->Object)));
    float plainTop = -1e9f;
    for (int i = 0; i < m->Object.nVertices; i++) plainTop = std::max(plainTop, m->Object.Vertices[i].Stok.y);
    m->SubMetaball(MakeVector(0.03f, 2.02f, -0.01f), 0.5f);
    m->Calculate();
    // Closed and wound one way once the points within the sharing distance
    // are one: near the dent's rim vertices of distinct edges lie within
    // SMALLF (squared) of each other, and a cube that meets one of them
    // past the sharing window keeps its own copy.
    IsoTriangles t = Welded(FromMesh(m->Object), 2.0f * std::sqrt(SMALLF));
    EXPECT_EQ(UnbalancedEdges(t), 0);
    const float dentedVolume = (float)-SignedVolume(t);
    EXPECT_LT(dentedVolume, plainVolume * 0.97f);
    // The top (toward the subtracting ball) comes down, the bottom stays.
    float top = -1e9f, bottom = 1e9f;
    for (int i = 0; i < m->Object.nVertices; i++) {
        top = std::max(top, m->Object.Vertices[i].Stok.y);
        bottom = std::min(bottom, m->Object.Vertices[i].Stok.y);
    }
    EXPECT_LT(top, plainTop - 0.2f);
    EXPECT_NEAR(bottom, -2.0f, 0.3f);
}

TEST_F(MetaballsTest, EqualWeightTubeIsACapsuleWithOutwardNormals) {
    m->Recentre = 0;
    const CVector A = MakeVector(-2, 0, 0), B = MakeVector(2, 0, 0);
    m->AddMetaballTube(A, B, 0.5f, 0.5f);
    m->SetEquipotentielle(2.0f, 0.0001f);  // radius 0.5
    m->Step = 0.2f;
    m->Calculate();
    ASSERT_GT(m->Object.nFaces, 50);
    IsoTriangles t = Welded(FromMesh(m->Object));
    EXPECT_EQ(OpenEdges(t), 0);
    float xmin = 1e9f, xmax = -1e9f;
    for (int i = 0; i < m->Object.nVertices; i++) {
        const CVertex &v = m->Object.Vertices[i];
        const float d = std::sqrt(DistancePointSegment(v.Stok, A, B));
        EXPECT_NEAR(d, 0.5f, 0.06f);
        xmin = std::min(xmin, v.Stok.x), xmax = std::max(xmax, v.Stok.x);
        // Central differences: outward from the axis.
        const float along = std::max(-2.0f, std::min(2.0f, v.Stok.x));
        const CVector out = v.Stok - MakeVector(along, 0, 0);
        EXPECT_GT(DotProduct(v.Norm, out), 0.0f);
    }
    EXPECT_NEAR(xmin, -2.5f, 0.06f);
    EXPECT_NEAR(xmax, 2.5f, 0.06f);
}

TEST_F(MetaballsTest, TubeWithEqualEndsIsABall) {
    m->Recentre = 0;
    m->AddMetaballTube(MakeVector(1, 1, 1), MakeVector(1, 1, 1), 1.0f, 1.0f);
    m->SetEquipotentielle(1.0f, 0.0001f);
    m->Step = 0.3f;
    m->Calculate();
    ASSERT_GT(m->Object.nVertices, 0);
    double mean, spread;
    Radius(MakeVector(1, 1, 1), &mean, &spread);
    EXPECT_NEAR(mean, 1.0, 0.08);
}

TEST_F(MetaballsTest, NoChargeGivesMinusOneAndBadStepsAreRefused) {
    m->SetEquipotentielle(1.0f, 0.0001f);
    m->Step = 0.5f;
    EXPECT_EQ(m->Calculate(), -1);
    EXPECT_EQ(m->Object.nFaces, 0);
    m->AddMetaball(MakeVector(0, 0, 0), 1.0f);
    for (float step : {0.0f, -1.0f, NAN, 1e-9f}) {
        m->Step = step;
        EXPECT_EQ(m->Calculate(), 0) << step;
        EXPECT_EQ(m->Failure, 2);
        EXPECT_EQ(m->Object.nFaces, 0);
    }
    // Level 0 makes the box infinite.
    m->SetEquipotentielle(0.0f, 0.0001f);
    m->Step = 0.5f;
    EXPECT_EQ(m->Calculate(), 0);
}

TEST_F(MetaballsTest, ChargeTablesRefuseThe513th) {
    for (int i = 0; i < METABALLS_MAX_CHARGES; i++) EXPECT_TRUE(m->AddMetaball(MakeVector((float)i, 0, 0), 1.0f));
    EXPECT_FALSE(m->AddMetaball(MakeVector(0, 0, 0), 1.0f));
    EXPECT_FALSE(m->AddMetaballTube(MakeVector(0, 0, 0), MakeVector(NAN, 0, 0), 1.0f, 1.0f));
    EXPECT_EQ(m->NbBalls, METABALLS_MAX_CHARGES);
    EXPECT_EQ(m->Dropped, 2);
}

TEST(MetaballFunctions, DistancesAndTubeWeights) {
    const CVector A = MakeVector(0, 0, 0), B = MakeVector(2, 0, 0);
    EXPECT_FLOAT_EQ(dist(A, B), 4.0f);
    EXPECT_FLOAT_EQ(DistancePointSegment(MakeVector(1, 1, 0), A, B), 1.0f);
    EXPECT_FLOAT_EQ(DistancePointSegment(MakeVector(-1, 1, 0), A, B), 2.0f);
    EXPECT_FLOAT_EQ(DistancePointSegment(MakeVector(3, 0, 1), A, B), 2.0f);
    EXPECT_FLOAT_EQ(PotentielPointSegment(MakeVector(0.5f, 3, 0), A, B, 1.0f, 3.0f), 1.5f);
    EXPECT_FLOAT_EQ(PotentielPointSegment(MakeVector(-5, 0, 0), A, B, 1.0f, 3.0f), 1.0f);
    EXPECT_FLOAT_EQ(PotentielPointSegment(MakeVector(5, 0, 0), A, B, 1.0f, 3.0f), 3.0f);
}

// The lattice and the normals sampled on several threads, and each edge's
// point solved once for all the cubes that share it: the same surface, bit
// for bit, as on the calling thread alone with every cube solving its own
// edges, for balls and tubes that add and subtract, and when no sampling
// thread can be started.
TEST(MetaballThreads, AnyWorkerCountGivesTheSameSurface) {
    auto build = [](CMetaballs &m) {
        m.Buffered = 0;
        m.Recentre = 1;
        for (int i = 0; i < 12; i++) {
            const float a = 0.52f * (float)i;
            m.AddMetaball(MakeVector(1.3f * std::cos(a), 0.21f * (float)i, 1.3f * std::sin(a)), 0.35f + 0.02f * i);
        }
        m.AddMetaballTube(MakeVector(0, -1, 0), MakeVector(0, 3, 0), 0.5f, 0.2f);
        m.AddMetaballTube(MakeVector(-1, 1, -1), MakeVector(1.5f, 2, 1), 0.3f, 0.3f);
        m.SubMetaball(MakeVector(0.4f, 1.2f, 0.1f), 0.15f);
        m.SetEquipotentielle(3.8f, 0.0001f);
        m.Step = 0.09f;
    };
    struct Surface {
        int cubes = 0;
        std::vector<float> vertices;
        std::vector<int> faces;
    };
    // allowed: how many sampling threads the system gives (-1: every one).
    auto surface = [&](int workers, int allowed, bool solveEvery) {
        std::unique_ptr<CMetaballs> m(new CMetaballs);
        build(*m);
        m->Workers = workers;
        std::unique_ptr<RefusedThreads> refuse;
        if (allowed >= 0) refuse.reset(new RefusedThreads(allowed));
        METABALLS_SOLVE_EVERY_EDGE = solveEvery;
        Surface out;
        const int refusedBefore = RefusedThreads::Refused();
        out.cubes = m->Calculate();
        if (refuse) {
            EXPECT_GT(RefusedThreads::Refused(), refusedBefore) << "no thread was refused";
        }
        refuse.reset();
        METABALLS_SOLVE_EVERY_EDGE = false;
        for (int i = 0; i < m->Object.nVertices; i++) {
            const CVertex &v = m->Object.Vertices[i];
            for (float f : {v.Stok.x, v.Stok.y, v.Stok.z, v.Norm.x, v.Norm.y, v.Norm.z, v.Map.x, v.Map.y})
                out.vertices.push_back(f);
        }
        for (int i = 0; i < m->Object.nFaces; i++) {
            const CFace &f = m->Object.Faces[i];
            out.faces.insert(out.faces.end(), {(int)f.i0, (int)f.i1, (int)f.i2});
        }
        m->Free();
        return out;
    };
    // The reference: one thread, every cube solving its own edges.
    const Surface alone = surface(1, -1, true);
    ASSERT_GT(alone.cubes, 0);
    ASSERT_GT(alone.faces.size(), 3000u) << "large enough to be shared out";
    struct Case {
        int workers, allowed;
        bool solveEvery;
    } cases[] = {{1, -1, false}, {2, -1, false}, {3, -1, false}, {4, -1, false}, {16, -1, false},
                 {4, 0, false},  {4, 1, false},  {0, -1, false}, {4, -1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers, " + std::to_string(c.allowed) + " threads allowed" +
                     (c.solveEvery ? ", every cube solving its edges" : ""));
        const Surface s = surface(c.workers, c.allowed, c.solveEvery);
        EXPECT_EQ(s.cubes, alone.cubes);
        EXPECT_TRUE(s.vertices == alone.vertices);
        EXPECT_TRUE(s.faces == alone.faces);
    }
}

}  // namespace
