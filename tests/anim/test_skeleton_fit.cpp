// Default skeletons fitted to the current world object of a scene.
#include "skeleton_fixtures.h"

#include "mesh/object3d.h"
#include "scene/wox.h"

#include <memory>

namespace {

struct Extents { CVector lo, hi; };

// The box starts inside out, at 1e9 and -1e9, and each call is handed one bound to update, so the
// first pivot found can replace both ends. The result is in the tree's own coordinates; Position
// is not added.
Extents PivotBox(CTree &t) {
    Extents e;
    e.lo = MakeVector(1e9f, 1e9f, 1e9f);
    e.hi = MakeVector(-1e9f, -1e9f, -1e9f);
    t.GetMin_x(t.Root, &e.lo.x);
    t.GetMin_y(t.Root, &e.lo.y);
    t.GetMin_z(t.Root, &e.lo.z);
    t.GetMax_x(t.Root, &e.hi.x);
    t.GetMax_y(t.Root, &e.hi.y);
    t.GetMax_z(t.Root, &e.hi.z);
    return e;
}

struct FitScene : ::testing::Test {
    std::unique_ptr<WOX> scene{new WOX};
    CObject3D *obj = nullptr;
    void SetUp() override {
        obj = new CObject3D;
        obj->Cube(2, 4, 16);
        obj->Coo.Init(10, 20, 30);
        obj->Rot.Init(45, 0, 0);  // does not enter the fit
        scene->objects[0] = obj;
        scene->nbObjects = 1;
        scene->firstSelectedWorldObject = 0;
    }
    void TearDown() override {
        // Taking each slot by reference lets the null reach the scene itself. Slots never filled
        // hold null, which delete accepts.
        for (CTree *&t : scene->skeletons) {
            delete t;
            t = nullptr;
        }
        obj->Free();
        delete obj;
    }
};

TEST_F(FitScene, BipedAndQuadrupedFillTheBox) {
    struct Case { bool quadruped; float depth, lift; };
    // Depth is the share of the object's z size the skeleton spans, lift its shift in y as a share
    // of the height. For the 2 x 4 x 16 cube the biped is 0.95 * 16 * 0.125 = 1.9 deep and moves
    // by 4 * -1/3 = -1.33; the quadruped is 15.2 deep and moves by -2.67.
    const Case cases[] = {{false, 0.125f, -1.0f / 3.0f}, {true, 1.0f, -2.0f / 3.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quadruped);
        CTree ref;
        // An unfitted skeleton of the same kind gives the extents from which the expected scale is
        // worked out.
        c.quadruped ? ref.Quadriped() : ref.Biped();
        const Extents r = PivotBox(ref);
        c.quadruped ? NewQuadriped(scene.get()) : NewBiped(scene.get());
        CTree *t = scene->skeletons[0];
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Active, 0);
        EXPECT_EQ(t->Link, -1);
        ExpectSameVector(t->Position, MakeVector(10, 20, 30));
        ExpectSameVector(t->Rotation, MakeVector(0, 0, 0));
        // The object's world positions were brought up to date: its
        // vertices' centre is its position.
        CVector mid = MakeVector(0, 0, 0);
        for (int v = 0; v < obj->nVertices; v++) mid += obj->Vertices[v].Calc;
        mid = mid * (1.0f / (float)obj->nVertices);
        EXPECT_NEAR(mid.x, 10, 1e-3f);
        EXPECT_NEAR(mid.z, 30, 1e-3f);
        // Cleared so that the second case cannot pass on positions the first one left behind.
        for (int v = 0; v < obj->nVertices; v++) obj->Vertices[v].Calc.Init(0, 0, 0);
        const Extents e = PivotBox(*t);
        EXPECT_NEAR(e.hi.x - e.lo.x, 0.95f * 2, 1e-4f);
        EXPECT_NEAR(e.hi.y - e.lo.y, 0.95f * 4, 1e-4f);
        EXPECT_NEAR(e.hi.z - e.lo.z, 0.95f * 16 * c.depth, 1e-4f);
        // Lowered by a share of the height; x and z are only scaled.
        const float sy = 0.95f * 4 / (r.hi.y - r.lo.y);
        EXPECT_NEAR(e.lo.y, r.lo.y * sy + 4 * c.lift, 1e-4f);
        EXPECT_NEAR(e.lo.x, r.lo.x * 0.95f * 2 / (r.hi.x - r.lo.x), 1e-4f);
        // A filled slot is kept by later calls, so without this the quadruped case would measure
        // the biped.
        delete t;
        scene->skeletons[0] = nullptr;
    }
}

TEST_F(FitScene, SecondCallKeepsTheFirstSkeleton) {
    NewBiped(scene.get());
    CTree *first = scene->skeletons[0];
    ASSERT_NE(first, nullptr);
    // Copied by value before the later calls: the same pointer alone would not show a skeleton
    // refitted in place.
    const CVector p = Bone(*first, 4)->Pivot;
    NewQuadriped(scene.get());
    NewBiped(scene.get());
    EXPECT_EQ(scene->skeletons[0], first);
    ExpectSameVector(Bone(*first, 4)->Pivot, p);
}

TEST_F(FitScene, NothingToFitChangesNothing) {
    NewBiped(nullptr);
    scene->firstSelectedWorldObject = -1;
    NewBiped(scene.get());
    scene->firstSelectedWorldObject = 1;  // beyond the count
    // A real object sits in the slot, so only the comparison with nbObjects can turn the call
    // down.
    scene->objects[1] = obj;
    NewQuadriped(scene.get());
    scene->objects[1] = nullptr;
    for (CTree *t : scene->skeletons) EXPECT_EQ(t, nullptr);
    // An object without vertices.
    CObject3D empty;
    scene->objects[0] = &empty;
    scene->firstSelectedWorldObject = 0;
    NewBiped(scene.get());
    EXPECT_EQ(scene->skeletons[0], nullptr);
    scene->objects[0] = obj;
    // The no-argument form acts on the scene in use.
    WOX *saved = ActualScene;
    ActualScene = scene.get();
    NewQuadriped();
    ASSERT_NE(scene->skeletons[0], nullptr);
    // Slot 0 is read at each call, so the same lambda serves after the skeleton is deleted and
    // rebuilt. An id without a node adds a default vector, which keeps index and id in step.
    auto pivots = [&] {
        std::vector<CVector> out;
        CTree *t = scene->skeletons[0];
        int n = 0;
        t->GetNbEntries(t->Root, &n);
        for (int i = 0; i < n; i++) {
            CNode *node = nullptr;
            t->GetNodeById(t->Root, &node, i);
            out.push_back(node ? node->Pivot : CVector{});
        }
        return out;
    };
    const std::vector<CVector> legs = pivots();
    // An object that has a skeleton keeps it.
    NewBiped();
    EXPECT_EQ(pivots().size(), legs.size());
    // Zero tolerance: the pivot must be untouched, not merely refitted to nearly the same place.
    EXPECT_NEAR((pivots()[1] - legs[1]).Norme(), 0.0f, 0.0f);
    delete scene->skeletons[0];
    scene->skeletons[0] = nullptr;
    NewBiped();
    ActualScene = saved;
    ASSERT_NE(scene->skeletons[0], nullptr);
    const std::vector<CVector> biped = pivots();
    // The same fit as the scene form's, not the quadruped's.
    delete scene->skeletons[0];
    scene->skeletons[0] = nullptr;
    NewBiped(scene.get());
    const std::vector<CVector> again = pivots();
    ASSERT_EQ(biped.size(), again.size());
    float moved = 0.0f;
    for (size_t i = 0; i < biped.size(); i++) {
        EXPECT_NEAR((biped[i] - again[i]).Norme(), 0.0f, 1e-6f) << i;
        // Largest distance between biped and quadruped pivots of equal id, over the ids both have.
        // It must exceed 1e-3, or the comparison above could not tell the two kinds apart.
        if (i < legs.size()) moved = std::max(moved, (biped[i] - legs[i]).Norme());
    }
    EXPECT_GT(moved, 1e-3f);
}

}  // namespace
