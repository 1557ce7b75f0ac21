// A scene's vegetation block: each entry becomes a pair of plants grown
// with the bodies its values give, equal entries share the earlier pair's
// geometry and textures, the seed counts the earlier entries that are not
// clones, records are kept for saving, and entries of values that are not
// numbers or counts beyond the block do not reach the generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "core/datacontainer.h"
#include "mesh/object3d.h"
#include "procedural/scene_plants.h"
#include "scene/scene_file.h"
#include "scene/scene_hooks.h"
#include "scene/scene_source.h"
#include "scene/vegetal.h"
#include "tests/scene/scene_fixtures.h"

namespace {

// A version 3 entry (128 bytes). Sides 12: the root horn has 6 sides, so
// the full variant draws from the plant table alone.
void Entry(Bytes &b, int levels, float branch, float size, int texture, float x, float leafSize = 0.3f,
           float sides = 12.0f) {
    b.i32(levels);
    const float f[9] = {1.0f, 0.6f, 0.08f, branch, leafSize, sides, 40.0f, 0.3f, size};
    for (float v : f) b.f32(v);
    b.f32((float)levels).f32(0.0f);
    for (int i = 0; i < 6; i++) b.f32(0.0f);
    for (int i = 0; i < 5; i++) b.i32(texture + i);
    for (int i = 0; i < 5; i++) b.i32(50 + i);
    b.f32(x).f32(0.0f).f32(0.0f);
    b.i32(0);
}

// A scene loaded from a file of one vegetation block, the plant hooks set.
std::unique_ptr<WOX> LoadPlantBlock(const Bytes &content) {
    WOXHeader h = ZeroHeader();
    h.vegetalForm = 3;
    Bytes file;
    file.raw(&h, sizeof h).block(content);
    auto w = NewScene();
    SetWOXTemporaryFile((char *)file.b.data(), file.b.size());
    EXPECT_EQ(w->Load(nullptr, 0), 0) << WOXFileMessage;
    EXPECT_FALSE(WOXFileRefused()) << WOXFileMessage;
    SetWOXTemporaryFile(nullptr);
    return w;
}

// The first plant of a pair is the one its parameters grow, variant 0,
// from `seed`.
void ExpectGrownFromSeed(const CVegetal *plant, float size, int seed) {
    CVegetalParams p = *plant->Params;
    CVegetal again;
    again.UseMetaballs = 0;
    again.gen(&p, size, seed, 0);
    ASSERT_EQ(again.TotalVertices, plant->TotalVertices);
    const CObject3D *a = again.Meshes[0], *b = plant->Meshes[0];
    for (int i = 0; i < a->nVertices; i++)
        ASSERT_EQ(memcmp(&a->Vertices[i].Stok, &b->Vertices[i].Stok, sizeof(CVector)), 0);
    again.clean();
}

TEST(ScenePlants, BlockGrowsSharesAndSeedsItsPlants) {
    Bytes content;
    content.i32(4);
    Entry(content, 2, 0.6f, 2.0f, 10, 1.0f);  // 0: grown, seed 0
    Entry(content, 2, 0.8f, 2.0f, 20, 2.0f);  // 1: grown, seed 3
    Entry(content, 2, 0.6f, 2.0f, 30, 3.0f);  // 2: shares 0
    Entry(content, 2, 0.4f, 2.0f, 40, 4.0f);  // 3: grown, seed 6
    auto w = LoadPlantBlock(content);
    ASSERT_EQ(w->nVegetals, 4);
    for (int i = 0; i < 4; i++) {
        ASSERT_NE(w->Vegetals[i][0], nullptr);
        ASSERT_NE(w->Vegetals[i][1], nullptr);
        EXPECT_FLOAT_EQ(w->Vegetals[i][1]->Position.x, (float)(i + 1));
        // The record form of this header is not 4: no metaball bodies.
        EXPECT_EQ(w->Vegetals[i][0]->UseMetaballs, 0);
    }
    CVegetal *shared = w->Vegetals[2][0], *source = w->Vegetals[0][0];
    EXPECT_EQ(shared->Shared, 1);
    EXPECT_EQ(shared->Meshes[0], source->Meshes[0]);
    EXPECT_EQ(w->Vegetals[2][1]->Buffers[0], w->Vegetals[0][1]->Buffers[0]);
    EXPECT_EQ(shared->Textures[0], 10);
    EXPECT_EQ(((int32_t *)w->VegetalRecords[2])[18], 30);
    EXPECT_EQ(((int32_t *)w->VegetalRecords[2])[23], 50);
    float size;
    memcpy(&size, (int32_t *)w->VegetalRecords[2] + 9, 4);
    EXPECT_FLOAT_EQ(size, 2.0f);
    // The light variant is lighter.
    EXPECT_LT(w->Vegetals[1][1]->TotalFaces, w->Vegetals[1][0]->TotalFaces);

    // Plant 3 grew from seed 6.
    ExpectGrownFromSeed(w->Vegetals[3][0], 2.0f, 6);
    w->FreeVegetals(false);
    EXPECT_EQ(w->nVegetals, 0);
}

TEST(ScenePlants, BadEntriesAndCountsStopAtTheReader) {
    Bytes content;
    content.i32(3);
    Entry(content, 2, 0.6f, 2.0f, 10, 1.0f);
    Entry(content, 12, 0.6f, 2.0f, 10, 1.0f);      // grown: the generator keeps its nine levels
    Entry(content, 2, 0.6f, NAN, 10, 1.0f);        // refused: size
    auto w = NewScene();
    CDataReader r;
    r.get((const char *)content.b.data(), (int)content.b.size());
    char m[200];
    EXPECT_TRUE(GrowScenePlants(w.get(), &r, 3, m, sizeof m)) << m;
    EXPECT_EQ(w->nVegetals, 3);
    EXPECT_NE(w->Vegetals[0][0], nullptr);
    EXPECT_NE(w->Vegetals[1][0], nullptr);
    EXPECT_EQ(w->Vegetals[2][0], nullptr);
    w->FreeVegetals(false);

    Bytes many;
    many.i32(100000);
    CDataReader r2;
    r2.get((const char *)many.b.data(), (int)many.b.size());
    EXPECT_FALSE(GrowScenePlants(w.get(), &r2, 3, m, sizeof m));
    EXPECT_NE(strstr(m, "count"), nullptr);

    Bytes cut;
    cut.i32(2);
    Entry(cut, 1, 0.6f, 2.0f, 10, 1.0f);
    cut.i32(1);
    CDataReader r3;
    r3.get((const char *)cut.b.data(), (int)cut.b.size());
    EXPECT_FALSE(GrowScenePlants(w.get(), &r3, 3, m, sizeof m));
    EXPECT_NE(w->Vegetals[0][0], nullptr);
    w->FreeVegetals(false);
}

// Through the scene's reader, a refused entry keeps its record (it is
// written back) and grows nothing; it is no clone, so the plant after it
// grows from the seed of two earlier entries.
TEST(ScenePlants, RefusedEntryKeepsItsRecordThroughALoad) {
    Bytes content;
    content.i32(3);
    Entry(content, 2, 0.6f, 2.0f, 10, 1.0f);
    Entry(content, 2, 0.6f, NAN, 10, 1.0f);  // refused: size
    Entry(content, 2, 0.8f, 2.0f, 20, 3.0f);
    auto w = LoadPlantBlock(content);
    ASSERT_EQ(w->nVegetals, 3);
    EXPECT_NE(w->Vegetals[0][0], nullptr);
    EXPECT_EQ(w->Vegetals[1][0], nullptr);
    ASSERT_NE(w->VegetalRecords[1], nullptr);
    float size;
    memcpy(&size, (int32_t *)w->VegetalRecords[1] + 9, 4);
    EXPECT_TRUE(std::isnan(size));
    ASSERT_NE(w->Vegetals[2][0], nullptr);
    ExpectGrownFromSeed(w->Vegetals[2][0], 2.0f, 6);
    w->FreeVegetals(false);
}

// Entries loaded with the scene grow the bodies their values give: the
// root horn of a plant of Sides 6 has 3 sides and takes the radii of its
// last ring from rand(), one draw per vertex; cylinders take every side
// the entry asks for.
TEST(ScenePlants, EntriesGrowTheBodiesTheirSidesGive) {
    struct Row {
        const char *what;
        int levels;
        float sides;
        std::function<void(const CVegetal *)> check;
    } rows[] = {
        {"Sides 6: a 3-sided horn whose last ring follows rand()", 3, 6.0f,
         [](const CVegetal *plant) {
             // The draws the load makes, from the state it starts with.
             srand(11);
             int k[3];
             for (int &x : k) x = rand() % 15;
             // The horn's last ring is vertices 12 .. 14 about the root
             // segment's middle; its second radius is 2 r, r = 0.08 x size.
             const CObject3D *m = plant->Meshes[0];
             ASSERT_GE(m->nVertices, 16);
             CVector n = MakeVector(SMALLF, -1.0f, 0.0f);
             n.Normalise();
             const CVector mid = n * 1.0f;
             const float second = 2.0f * 0.08f * 2.0f;
             for (int i = 0; i < 3; i++) {
                 const CVector d = m->Vertices[12 + i].Stok - mid;
                 const CVector across = d - n * DotProduct(d, n);
                 EXPECT_NEAR(across.Norme(), second * (1.0f + (float)k[i] * 0.033333335f), 1e-4f) << i;
             }
         }},
        {"Sides 200: a root horn of 100 sides", 1, 200.0f,
         [](const CVegetal *plant) {
             EXPECT_EQ(plant->Truncated, 0);
             EXPECT_EQ(plant->Meshes[0]->nVertices, 4 * 101);
         }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Bytes content;
        content.i32(1);
        Entry(content, r.levels, 0.6f, 2.0f, 10, 1.0f, 0.3f, r.sides);
        srand(11);
        auto w = LoadPlantBlock(content);
        ASSERT_EQ(w->nVegetals, 1);
        ASSERT_NE(w->Vegetals[0][0], nullptr);
        r.check(w->Vegetals[0][0]);
        w->FreeVegetals(false);
    }
}

// Emptying the scene frees its plants, not only forgets them (the leak
// checker of the sanitizer build sees a plant only forgotten).
TEST(ScenePlants, EmptyingTheSceneFreesItsPlants) {
    Bytes content;
    content.i32(2);
    Entry(content, 2, 0.6f, 2.0f, 10, 1.0f);
    Entry(content, 1, 0.8f, 1.0f, 20, 2.0f);
    auto w = LoadPlantBlock(content);
    ASSERT_EQ(w->nVegetals, 2);
    w->ResetWorldObjectsAnd(0);
    EXPECT_EQ(w->nVegetals, 0);
    EXPECT_EQ(w->Vegetals[0][0], nullptr);
    EXPECT_EQ(w->VegetalRecords[0], nullptr);
}

}  // namespace
