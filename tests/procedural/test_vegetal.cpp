// Plant generation without a video context: reproducible meshes (hash
// pinned), the 3-sided horn's ring from rand(), the skeleton shared by both
// body kinds, the degenerate cases,
// the wind weights, the ground cut of the metaball body, the bounds that
// entries from files cannot get past, and sharing and release.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mesh/object3d.h"
#include "procedural/metaballs.h"
#include "procedural/random_manager.h"
#include "render/vertex_buffer.h"
#include "scene/vegetal.h"

namespace {

CVegetalParams Bush(int levels = 3) {
    CVegetalParams p;
    p.Levels = levels;
    p.Param1 = 1.0f;
    p.LengthFactor = 0.6f;
    p.RadiusFactor = 0.08f;
    p.BranchFactor = 0.6f;
    p.LeafSize = 0.3f;
    p.Sides = 6;  // a horn of 3 sides at the root
    p.Angle = 40;
    p.StartFraction = 0.3f;
    p.Random = &hazard;
    p.LeafLevel = levels;
    return p;
}

uint64_t Hash(uint64_t h, const void *data, size_t n) {
    const unsigned char *b = (const unsigned char *)data;
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

uint64_t MeshHash(const CVegetal &v) {
    uint64_t h = 1469598103934665603ull;
    for (int j = 0; j <= v.TopLevel(); j++) {
        const CObject3D *m = v.Meshes[j];
        const int counts[2] = {m->nVertices, m->nFaces};
        h = Hash(h, counts, sizeof counts);
        for (int i = 0; i < m->nVertices; i++) {
            h = Hash(h, &m->Vertices[i].Stok, sizeof(CVector));
            h = Hash(h, &m->Vertices[i].Map, sizeof(CVector2));
        }
        for (int i = 0; i < m->nFaces; i++) {
            const int f[3] = {m->Faces[i].i0, m->Faces[i].i1, m->Faces[i].i2};
            h = Hash(h, f, sizeof f);
        }
    }
    return h;
}

struct Plant {
    CVegetal v;
    CVegetalParams p;
    Plant(const CVegetalParams &params, bool metaballs, float size = 2.0f, int seed = 3, int variant = 0,
          int maxSegments = VEGETAL_MAX_SEGMENTS, int maxVertices = VEGETAL_MAX_VERTICES)
        : p(params) {
        v.UseMetaballs = metaballs ? 1 : 0;
        v.MaxSegments = maxSegments;
        v.MaxVertices = maxVertices;
        v.gen(&p, size, seed, variant);
    }
    ~Plant() { v.clean(); }
};

// Horns of more than 3 sides draw nothing: the plant depends only on its
// parameters, size and seed.
TEST(Vegetal, SameParametersAndSeedGiveTheSameMesh) {
    CVegetalParams p = Bush();
    p.Sides = 12;  // a horn of 6 sides at the root
    Plant a(p, false), b(p, false);
    ASSERT_GT(a.v.TotalFaces, 100);
    EXPECT_EQ(MeshHash(a.v), MeshHash(b.v));
    EXPECT_EQ(a.v.TotalVertices, b.v.TotalVertices);
    // Pinned: a change of the table, the recursion or the builders shows.
    EXPECT_EQ(MeshHash(a.v), 0xb0fce7305fdb30c6ull) << std::hex << MeshHash(a.v);
    Plant c(p, false, 2.0f, 4);
    EXPECT_NE(MeshHash(a.v), MeshHash(c.v));
    Plant light(p, false, 2.0f, 3, 1);
    EXPECT_LT(light.v.TotalFaces, a.v.TotalFaces);
    EXPECT_EQ(a.v.Truncated, 0);
    for (int j = 0; j <= 3; j++) {
        ASSERT_NE(a.v.Meshes[j], nullptr);
        EXPECT_EQ(a.v.Buffers[j] != nullptr, a.v.Meshes[j]->nFaces > 0);
        if (a.v.Buffers[j]) {
            EXPECT_EQ(a.v.Buffers[j]->nVertices, a.v.Meshes[j]->nVertices);
        }
    }
    EXPECT_EQ(a.v.Meshes[4], nullptr);
    // Every vertex lies below the ground plane side the plant grows to.
    EXPECT_LT(a.v.PlantMin.y, -1.0f);
    EXPECT_GT(a.v.LeafMax.y, a.v.PlantMin.y);
}

// A horn of 3 sides (Sides 6 at the root) takes the radii of its last ring
// from the C library's rand(), one draw per vertex: its second radius
// (2 r for the root) times 1 + (rand() mod 15) x 0.033333335. So its ring
// follows rand's state, the rest of the plant only the seed.
TEST(Vegetal, ThreeSidedHornRingDrawsFromRandPerVertex) {
    srand(11);
    int k[3];
    for (int &x : k) x = rand() % 15;
    srand(11);
    Plant a(Bush(), false);
    srand(11);
    Plant b(Bush(), false);
    Plant c(Bush(), false);  // rand has moved on
    EXPECT_EQ(MeshHash(a.v), MeshHash(b.v));
    // The root horn is the first body of level 0: its last ring is vertices
    // 12 .. 14, about the axis through the segment's middle.
    const CObject3D *m = a.v.Meshes[0];
    ASSERT_GE(m->nVertices, 16);
    CVector n = MakeVector(SMALLF, -1.0f, 0.0f);
    n.Normalise();
    const CVector mid = n * 1.0f;  // size 2: half of it along n
    const float second = 2.0f * 0.08f * 2.0f;  // 2 r, r = RadiusFactor x size
    for (int i = 0; i < 3; i++) {
        const CVector d = m->Vertices[12 + i].Stok - mid;
        const CVector across = d - n * DotProduct(d, n);
        EXPECT_NEAR(across.Norme(), second * (1.0f + (float)k[i] * 0.033333335f), 1e-4f) << i;
    }
    // Only that ring differs in c; every other level is the same.
    for (int j = 1; j <= 3; j++) {
        const CObject3D *x = a.v.Meshes[j], *y = c.v.Meshes[j];
        ASSERT_EQ(x->nVertices, y->nVertices) << j;
        for (int i = 0; i < x->nVertices; i++)
            ASSERT_EQ(memcmp(&x->Vertices[i].Stok, &y->Vertices[i].Stok, sizeof(CVector)), 0) << j << " " << i;
    }
    const CObject3D *y = c.v.Meshes[0];
    ASSERT_EQ(m->nVertices, y->nVertices);
    for (int i = 0; i < m->nVertices; i++) {
        if (i >= 12 && i <= 15) continue;
        EXPECT_EQ(memcmp(&m->Vertices[i].Stok, &y->Vertices[i].Stok, sizeof(CVector)), 0) << i;
    }
}

TEST(Vegetal, MetaballAndCylinderBodiesShareTheSkeleton) {
    CVegetalParams p = Bush(2);
    p.RadiusFactor = 0.12f;
    Plant cyl(p, false), meta(p, true);
    // The leaves follow the skeleton alone: equal bit for bit.
    const CObject3D *a = cyl.v.Meshes[2], *b = meta.v.Meshes[2];
    ASSERT_GT(a->nVertices, 0);
    ASSERT_EQ(a->nVertices, b->nVertices);
    for (int i = 0; i < a->nVertices; i++) ASSERT_EQ(memcmp(&a->Vertices[i].Stok, &b->Vertices[i].Stok, sizeof(CVector)), 0);
    // The metaball body is one mesh at level 0, none of its faces above
    // the ground, and level 1 holds no branch geometry.
    const CObject3D *body = meta.v.Meshes[0];
    ASSERT_GT(body->nFaces, 100);
    EXPECT_STREQ(body->Name, "Metaballs");
    for (int f = 0; f < body->nFaces; f++) {
        const CFace &face = body->Faces[f];
        const bool allAbove = body->Vertices[face.i0].Stok.y >= -0.001f && body->Vertices[face.i1].Stok.y >= -0.001f &&
                              body->Vertices[face.i2].Stok.y >= -0.001f;
        ASSERT_FALSE(allAbove) << f;
    }
    EXPECT_EQ(meta.v.Meshes[1]->nFaces, 0);
    EXPECT_EQ(meta.v.Buffers[1], nullptr);
    // The body reaches down the trunk.
    float lowest = 0.0f;
    for (int i = 0; i < body->nVertices; i++) lowest = std::min(lowest, body->Vertices[i].Stok.y);
    EXPECT_LT(lowest, -1.0f);
    // The light variant uses the coarser lattice.
    Plant light(p, true, 2.0f, 3, 1);
    EXPECT_LT(light.v.Meshes[0]->nFaces, body->nFaces);
}

TEST(Vegetal, NoLevelsIsOneLeafPairAndNoLeafSizeNoLeaves) {
    {
        Plant z(Bush(0), false, 2.0f);
        const CObject3D *m = z.v.Meshes[0];
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->nVertices, 8);
        EXPECT_EQ(m->nFaces, 4);
        const CVector c = const_cast<CObject3D *>(m)->Center();
        EXPECT_NEAR(c.x, 0.0f, 1e-3f);
        EXPECT_NEAR(c.y, -1.0f, 1e-3f);
        EXPECT_NEAR(c.z, 0.0f, 1e-3f);
        EXPECT_EQ(z.v.Meshes[1], nullptr);
    }
    for (bool meta : {false, true}) {
        CVegetalParams p = Bush(2);
        p.LeafSize = 0.0f;
        Plant n(p, meta);
        ASSERT_NE(n.v.Meshes[2], nullptr);
        EXPECT_EQ(n.v.Meshes[2]->nFaces, 0);
        EXPECT_EQ(n.v.Buffers[2], nullptr);
        EXPECT_NE(n.v.Buffers[0], nullptr);
        EXPECT_EQ(n.v.LeafMin.x, 10000.0f);
    }
    Plant none(Bush(-1), false);
    EXPECT_EQ(none.v.Meshes[0], nullptr);
    EXPECT_EQ(none.v.Buffers[0], nullptr);
    EXPECT_EQ(none.v.LeafMin.x, 100000.0f);
}

TEST(Vegetal, WindWeightsSumToOneAndTheBaseFollowsTheWorld) {
    CVegetalParams p = Bush(2);
    CVegetal v;
    v.UseMetaballs = 0;
    v.setMode(1);
    v.gen(&p, 2.0f, 0, 0);
    float ymax = -1e9f;
    const CVertex *base = nullptr;
    for (int j = 0; j <= 2; j++)
        for (int i = 0; i < v.Meshes[j]->nVertices; i++) {
            const CVertex &x = v.Meshes[j]->Vertices[i];
            EXPECT_NEAR(x.Weights[0] + x.Weights[1], 1.0f, 1e-6f);
            EXPECT_GE(x.Weights[0], SMALLF);
            if (x.Stok.y > ymax) ymax = x.Stok.y, base = &x;
        }
    ASSERT_NE(base, nullptr);
    EXPECT_FLOAT_EQ(base->Weights[0], 1.0f - SMALLF);
    ASSERT_NE(v.Buffers[0], nullptr);
    EXPECT_NE(v.Buffers[0]->flags & VB_SKINNING, 0u);
    v.clean();
}

TEST(Vegetal, EntriesCannotExplode) {
    // Levels above 9 are bounded, a branching that would explode stops at
    // the segment bound, an angle under 5 and non-finite values are safe.
    CVegetalParams deep = Bush(40);
    deep.BranchFactor = 0.0f;
    Plant d(deep, false);
    EXPECT_EQ(d.p.Levels, VEGETAL_MAX_LEVELS);
    EXPECT_EQ(d.v.Truncated, 1);
    EXPECT_NE(d.v.Meshes[9], nullptr);

    CVegetalParams wide = Bush(4);
    wide.BranchFactor = 1e9f;
    Plant w(wide, false, 2.0f, 3, 0, 500, 100000);
    EXPECT_EQ(w.v.Truncated, 1);
    EXPECT_GT(w.v.TotalVertices, 1000);
    EXPECT_LE(w.v.TotalVertices, 100000);
    Plant v(wide, false, 2.0f, 3, 0, 100000, 3000);
    EXPECT_EQ(v.v.Truncated, 1);
    EXPECT_LE(v.v.TotalVertices, 3000);

    CVegetalParams still = Bush(2);
    still.Angle = 3;
    for (bool meta : {false, true}) {
        Plant s(still, meta);
        EXPECT_GT(s.v.TotalFaces, 0);
    }
    CVegetalParams bad = Bush(2);
    bad.LengthFactor = NAN;
    Plant b(bad, false);
    EXPECT_EQ(b.v.Refused, 1);
    EXPECT_EQ(b.v.Meshes[0], nullptr);
    Plant huge(Bush(2), true, 1e7f);
    EXPECT_EQ(huge.v.Truncated, 1);

    // Sides 200: the root horn has its 100 sides (4 x 101 vertices); a
    // side count whose body would pass the vertex bound builds no body.
    CVegetalParams many = Bush(1);
    many.Sides = 200;
    Plant h(many, false);
    EXPECT_EQ(h.v.Truncated, 0);
    EXPECT_EQ(h.v.Meshes[0]->nVertices, 404);
    many.Sides = 2147483647;
    Plant t(many, false);
    EXPECT_EQ(t.v.Truncated, 1);
    EXPECT_EQ(t.v.Meshes[0]->nVertices, 0);
}

TEST(Vegetal, ClonesShareAndForget) {
    CVegetalParams p = Bush(2), q = Bush(2);
    CVegetal owner;
    owner.UseMetaballs = 0;
    owner.setTex(1, 2, 3, 4, 5);
    owner.gen(&p, 2.0f, 0, 0);
    EXPECT_TRUE(CVegetal::isClone(&p, 2.0f, &q, 2.0f));
    EXPECT_FALSE(CVegetal::isClone(&p, 2.0f, &q, 2.5f));
    q.Twist = 1.0f;
    EXPECT_TRUE(CVegetal::isClone(&p, 2.0f, &q, 2.0f));
    q.LeafLevel = 1;
    EXPECT_FALSE(CVegetal::isClone(&p, 2.0f, &q, 2.0f));

    CVegetal copy;
    copy.setTex(9, 9, 9, 9, 9);
    copy.clone(&q, &owner);
    EXPECT_EQ(copy.Shared, 1);
    EXPECT_EQ(copy.Textures[0], 1);
    EXPECT_EQ(copy.Buffers[0], owner.Buffers[0]);
    EXPECT_EQ(copy.PlantMin.y, owner.PlantMin.y);
    copy.freeUnusefullStuffs();
    EXPECT_EQ(copy.Meshes[0], nullptr);
    EXPECT_NE(owner.Meshes[0], nullptr);
    copy.clean();
    EXPECT_EQ(copy.Shared, 0);
    EXPECT_EQ(copy.Buffers[0], nullptr);
    ASSERT_NE(owner.Buffers[0], nullptr);
    EXPECT_GT(owner.Buffers[0]->nVertices, 0);

    owner.freeUnusefullStuffs();
    EXPECT_EQ(owner.Meshes[0], nullptr);
    EXPECT_NE(owner.Buffers[0], nullptr);
    owner.clean();
    EXPECT_EQ(owner.Buffers[0], nullptr);
    // Through the scene's release hook.
    CVegetal *h = new CVegetal;
    h->UseMetaballs = 0;
    h->gen(&p, 1.0f, 0, 1);
    h->AuxMesh = new CObject3D;
    h->AuxMesh->Cube(1, 1, 1);
    FreeVegetal(h);
}

}  // namespace

// Leafless plants: the last level's children draw their numbers and grow
// nothing. Counts and the cursor where each plant leaves the table, as the
// child-by-child draws give them.
TEST(VegetalLeafless, LastLevelChildrenOnlyMoveTheCursor) {
    struct Row {
        int variant;
        float branch;
        int levels, vertices, faces, cursor;
    } rows[] = {
        {0, 0.6f, 2, 6321, 11022, 529},
        {1, 1.2f, 2, 1682, 2863, 115},
        {1, 3.0f, 3, 4309, 7479, 181},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.variant << " " << r.branch << " " << r.levels);
        CRandomManager rnd(0, 1000);
        CVegetalParams p;
        p.Levels = r.levels;
        p.Param1 = 0.1f;
        p.LengthFactor = 0.7f;
        p.RadiusFactor = 0.6f;
        p.BranchFactor = r.branch;
        p.Sides = 5;
        p.Angle = 40;
        p.StartFraction = 0.3f;
        p.Random = &rnd;
        p.LeafLevel = r.levels;
        CVegetal v;
        v.MaxSegments = 3000;
        v.MaxVertices = 200000;
        v.gen(&p, 3.0f, 7, r.variant);
        EXPECT_EQ(v.TotalVertices, r.vertices);
        EXPECT_EQ(v.TotalFaces, r.faces);
        EXPECT_EQ(rnd.Cursor, r.cursor);
        v.clean();
    }
}
