// The selection transforms and the placement commands on a scene: the axis
// steps, growth, mirror and scale, turns of world and added objects (about
// their own frame, a common box centre and a link parent's pivot, linked
// objects carried along), the light, plant and skeleton targets, face
// reversal, re-centring, alignment, the morph-key ground alignment, the
// object properties with their information text, and the cloud plasma.
#include "edit_fixture.h"

#include "core/random_table.h"
#include "edit/object_properties.h"
#include "edit/object_transforms.h"
#include "edit/selection_transforms.h"
#include "mesh/matrix_eulers.h"
#include "mesh/object_transforms.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "scene/skeleton.h"
#include "scene/vegetal.h"

#include <cmath>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

float ReachX(const CObject3D *o) {
    float e = 0.0f;
    for (int i = 0; i < o->nVertices; i++) e = std::fmax(e, std::fabs(o->Vertices[i].Stok.x));
    return e;
}

class EditTransforms : public EditScene {
protected:
    void TearDown() override {
        for (int i = 0; i < EDIT_MAX_OBJECTS; i++) {
            delete s->skeletons[i];
            s->skeletons[i] = nullptr;
            for (int k = 0; k < s->WorldObjectKeyCount[i] && k < WOX_MAX_NODES; k++) {
                delete s->NodeBuffers[i][k];
                s->NodeBuffers[i][k] = nullptr;
            }
            s->WorldObjectKeyCount[i] = 0;
            EditReleaseObject(s->WorldMeshes2[i]);
            s->WorldMeshes2[i] = nullptr;
        }
        for (int i = 0; i < s->nVegetals; i++) {
            if (s->Vegetals[i][1] != s->Vegetals[i][0]) delete s->Vegetals[i][1];
            delete s->Vegetals[i][0];
            s->Vegetals[i][0] = s->Vegetals[i][1] = nullptr;
        }
        s->nVegetals = 0;
        s->nLinks = 0;
        TabKeys[13] = TabKeys[16] = TabKeys[18] = 0;
        CALC_METABALLS = 0;
        EditScene::TearDown();
    }
    void Current(int c, int previous = -1) {
        s->firstSelectedWorldObject = c;
        s->secondSelectedWorldObject = previous;
    }
};

}  // namespace

// --- Growth, steps and mirrors ----------------------------------------------

TEST_F(EditTransforms, AxisStepsGrowAndShrinkTheReach) {
    Current(World(Box("A")));
    CObject3D *o = s->objects[0];
    struct Case {
        const char *line;
        float reach;
    } cases[] = {{"SPOSX SPACE", 2.0f}, {"SNEGX", 1.9f}, {"SPOSX ++", 2.9f}, {"SNEGX SPACE", 1.9f}};
    for (const Case &c : cases) {
        EXPECT_TRUE(Run(c.line));
        EXPECT_NEAR(ReachX(o), c.reach, 1e-5f) << c.line;
    }
    // The same steps through the operation, and y and z untouched.
    SPOSNEGXYZ(s, 3, 1, 0);
    float ry = 0.0f, rz = 0.0f;
    for (int i = 0; i < o->nVertices; i++) {
        ry = std::fmax(ry, std::fabs(o->Vertices[i].Stok.y));
        rz = std::fmax(rz, std::fabs(o->Vertices[i].Stok.z));
    }
    EXPECT_NEAR(ry, 2.0f, 1e-5f);
    EXPECT_NEAR(rz, 1.0f, 1e-5f);
    // No axis above code 5: nothing grows.
    SPOSNEGXYZ(s, 9, 1, 0);
    EXPECT_NEAR(ReachX(o), 1.9f, 1e-5f);
}

TEST_F(EditTransforms, StepsOfASelectionGrowAboutTheirMeanPosition) {
    World(Box("A", 1, -4.0f));
    World(Box("B", 1, 4.0f));
    World(Box("C", 1, 100.0f));
    TOGGLE_SELECTION = 1;
    WorldObjectSelected[0] = WorldObjectSelected[1] = 1;
    Current(2);
    // Keep size (RETURN): only the positions move away from x = 0.
    EXPECT_TRUE(Run("SPOSX RETURN"));
    EXPECT_NEAR(s->objects[0]->Coo.x, -4.0f * 1.1f, 1e-4f);
    EXPECT_NEAR(s->objects[1]->Coo.x, 4.0f * 1.1f, 1e-4f);
    EXPECT_NEAR(ReachX(s->objects[0]), 1.0f, 1e-6f);
    EXPECT_NEAR(s->objects[2]->Coo.x, 100.0f, 0.0f);
    EXPECT_EQ(s->firstSelectedWorldObject, 2);  // restored
    EXPECT_TRUE(Run("SPOSX SPACE"));
    EXPECT_NEAR(ReachX(s->objects[0]), 2.0f, 1e-5f);
}

TEST_F(EditTransforms, VertexModeStepsWidenTheMarkedVertices) {
    Current(World(Box("A")));
    CObject3D *o = s->objects[0];
    s->VertexSelectMode = 1;
    // Mark the four vertices of the +y side.
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Index = o->Vertices[i].Stok.y > 0.5f ? 1 : 0;
    std::vector<CVertex> before(o->Vertices, o->Vertices + o->nVertices);
    SPOSNEGXYZ(s, 3, 1, 0);  // widen across y by 1 / radius
    for (int i = 0; i < o->nVertices; i++) {
        if (!before[i].Index) {
            ExpectNear(o->Vertices[i].Stok, before[i].Stok, 0.0f);
            continue;
        }
        EXPECT_NEAR(o->Vertices[i].Stok.y, before[i].Stok.y, 1e-5f);
        EXPECT_GT(std::fabs(o->Vertices[i].Stok.x), 1.0f);
    }
}

TEST_F(EditTransforms, FlatObjectKeepsItsFlatAxis) {
    CObject3D *g = new CObject3D;
    g->Grid(2.0f, 2.0f, 2);
    Current(World(g));
    script_ScaleSelectedWO(s, 1.0f, 1.0f, 1.0f);
    for (int i = 0; i < g->nVertices; i++) EXPECT_EQ(g->Vertices[i].Stok.y, 0.0f);
    EXPECT_GT(ReachX(g), 1.0f);
    EXPECT_EQ(g->Modified, 1);
}

TEST_F(EditTransforms, MetaballGrowsRoundAndKeepsItsPosition) {
    CObject3D *m = Box("BALL", 666, 3.0f);
    Current(World(m));
    CALC_METABALLS = 0;
    script_ScaleSelectedWOmulti(s, 1.0f, 0.0f, 0.0f, V(0, 0, 0), 0);
    EXPECT_EQ(CALC_METABALLS, 1);
    ExpectNear(m->Coo, V(3, 0, 0), 0.0f);
    // The last axis with a reach decides: z grew by 0, so nothing changes.
    EXPECT_NEAR(ReachX(m), 1.0f, 1e-6f);
    ScaleSelectedWO(0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(ReachX(m), 2.0f, 1e-5f);
}

TEST_F(EditTransforms, FlipMirrorsAndScaleMulDoubles) {
    CObject3D *o = Box("A");
    o->Vertices[0].Stok = V(3, 0.5f, 0.25f);
    Current(World(o));
    EXPECT_TRUE(Run("FLIP X"));
    ExpectNear(o->Vertices[0].Stok, V(-3, 0.5f, 0.25f), 0.0f);
    EXPECT_TRUE(Run("FLIP Z"));
    ExpectNear(o->Vertices[0].Stok, V(-3, 0.5f, -0.25f), 0.0f);
    EXPECT_TRUE(Run("FLIP W"));
    ExpectNear(o->Vertices[0].Stok, V(-3, 0.5f, -0.25f), 0.0f);
    EXPECT_TRUE(Run("SCALE MUL 2"));
    ExpectNear(o->Vertices[0].Stok, V(-6, 1, -0.5f), 1e-6f);
    EXPECT_TRUE(Run("SCALE 2"));
    ExpectNear(o->Vertices[0].Stok, V(-6, 1, -0.5f), 0.0f);
}

TEST_F(EditTransforms, ScalingsFollowTheBoneNodes) {
    Current(World(Box("A")));
    CNode *n = new CNode(nullptr, 0);
    n->Pivot = V(1, 2, 3);
    n->TranslationKeys[7] = V(1, 1, 1);
    s->NodeBuffers[0][0] = n;
    s->WorldObjectKeyCount[0] = 1;
    ScaleSelectedWOa(2.0f, 3.0f, 4.0f);
    ExpectNear(n->Pivot, V(2, 6, 12), 1e-6f);
    ExpectNear(n->TranslationKeys[7], V(2, 3, 4), 1e-6f);
    ScaleSelectedWO(1.0f, 0.0f, 0.0f);  // reach x 2 -> 3
    ExpectNear(n->Pivot, V(3, 6, 12), 1e-5f);
    // Growth by zero leaves everything but raises the changed mark.
    s->objects[0]->Modified = 0;
    std::vector<CVertex> before(s->objects[0]->Vertices, s->objects[0]->Vertices + s->objects[0]->nVertices);
    ScaleSelectedWOmulti(0.0f, 0.0f, 0.0f, V(5, 5, 5));
    EXPECT_EQ(s->objects[0]->Modified, 1);
    ExpectNear(n->Pivot, V(3, 6, 12), 1e-5f);
    ExpectNear(s->objects[0]->Coo, V(0, 0, 0), 1e-6f);
    for (int i = 0; i < s->objects[0]->nVertices; i++) ExpectNear(s->objects[0]->Vertices[i].Stok, before[i].Stok, 0.0f);
}

TEST_F(EditTransforms, RawScalingsTakeTheSelectionOrTheCurrentObject) {
    struct Case {
        int selection, lamps, tree;
        float reachA, reachB;  // after scaling x by 3 with B current
    };
    const Case cases[] = {
        {1, 0, 0, 3.0f, 3.0f},  // every selected object
        {1, 1, 1, 3.0f, 3.0f},  // the selection comes before the other targets
        {0, 0, 0, 1.0f, 3.0f},  // the current object only
        {0, 1, 0, 1.0f, 1.0f},  // lamps edited: nothing
        {0, 0, 1, 1.0f, 1.0f},  // skeleton edited: nothing
    };
    for (const Case &k : cases) {
        EmptyScene(s);
        World(Box("A"));
        World(Box("B", 1, 4.0f));
        World(Box("C", 1, 9.0f));
        WorldObjectSelected[0] = WorldObjectSelected[1] = 1;
        Current(1);
        TOGGLE_SELECTION = k.selection;
        TOGGLE_AMPOULES = k.lamps;
        TOGGLE_TREEEDIT = k.tree;
        ClearMarks();
        ScaleSelectedWOraw(3.0f, 1.0f, 1.0f);
        EXPECT_NEAR(ReachX(s->objects[0]), k.reachA, 1e-6f) << k.selection << k.lamps << k.tree;
        EXPECT_NEAR(ReachX(s->objects[1]), k.reachB, 1e-6f) << k.selection << k.lamps << k.tree;
        EXPECT_EQ(s->objects[0]->Modified, k.reachA != 1.0f);
        EXPECT_EQ(s->objects[1]->Modified, k.reachB != 1.0f);
        EXPECT_NEAR(ReachX(s->objects[2]), 1.0f, 0.0f);  // not selected
        EXPECT_NEAR(s->objects[1]->Coo.x, 4.0f, 0.0f);   // the mesh scales, not the place
    }
    TOGGLE_SELECTION = TOGGLE_AMPOULES = TOGGLE_TREEEDIT = 0;
}

TEST_F(EditTransforms, SkeletonsAreNotScaledAsMeshesAndTheirFlatAxisStays) {
    Current(World(Box("A")));
    CTree *t = new CTree;
    t->Root = new CNode(nullptr, 0);
    t->Root->Pivot = V(1, 2, 0);
    s->skeletons[0] = t;
    ScaleSelectedWO(1.0f, 1.0f, 1.0f);
    EXPECT_NEAR(ReachX(s->objects[0]), 1.0f, 0.0f);  // a skinned object keeps its mesh
    TOGGLE_TREEEDIT = 1;
    ScaleSelectedWO(1.0f, 1.0f, 1.0f);
    ExpectNear(t->Root->Pivot, V(2, 3, 0), 1e-5f);
    EXPECT_TRUE(std::isfinite(t->Root->Pivot.z));
    MoveSelectedWO(1.0f, 0.0f, 0.0f);
    ExpectNear(t->Root->Pivot, V(3, 3, 0), 1e-5f);
    RotSelectedWO(0.0f, 10.0f, 0.0f);
    ExpectNear(t->Rotation, V(0, 10, 0), 0.0f);
}

// The plain scaling by factors: every selected object while selecting,
// else the current object, and nothing while lights or the skeleton are
// the target; then the radial lift of the current object.
TEST_F(EditTransforms, RawScalingByTargetAndTheRadialLift) {
    CObject3D *a = Box("A"), *b = Box("B"), *c = Box("C");
    World(a), World(b), World(c);
    for (CObject3D *o : {a, b, c}) o->Vertices[0].Stok = V(1, 2, 3);
    struct Row {
        int selection, lights, tree;
        float ax, bx, cx;  // vertex 0's x on A, B and C afterwards
        const char *what;
    };
    const Row rows[] = {
        {1, 0, 0, -2, 1, -2, "selection mode: A and C, the selected ones"},
        {1, 1, 1, 4, 1, 4, "selection mode wins over the light and skeleton targets"},
        {0, 0, 0, 4, -2, 4, "the current object B"},
        {0, 1, 0, 4, -2, 4, "lights are the target: nothing"},
        {0, 0, 1, 4, -2, 4, "the skeleton is the target: nothing"},
    };
    WorldObjectSelected[0] = WorldObjectSelected[2] = 1;
    Current(1);
    for (const Row &r : rows) {
        TOGGLE_SELECTION = r.selection;
        TOGGLE_AMPOULES = r.lights;
        TOGGLE_TREEEDIT = r.tree;
        CObject3D *objects[3] = {a, b, c};
        const float want[3] = {r.ax, r.bx, r.cx};
        float before[3];
        for (int k = 0; k < 3; k++) {
            before[k] = objects[k]->Vertices[0].Stok.x;
            objects[k]->Modified = 0;
        }
        ScaleSelectedWOraw(-2.0f, 0.5f, 1.0f);
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(objects[k]->Vertices[0].Stok.x, want[k]) << r.what << ", object " << k;
            EXPECT_EQ(objects[k]->Modified != 0, want[k] != before[k]) << r.what << ", object " << k;
        }
    }
    TOGGLE_SELECTION = TOGGLE_AMPOULES = TOGGLE_TREEEDIT = 0;
    WorldObjectSelected[0] = WorldObjectSelected[2] = 0;
    EXPECT_FLOAT_EQ(b->Vertices[0].Stok.y, 1.0f);

    // The lift: y grows by the distance from the vertical axis.
    b->Vertices[0].Stok = V(3, 0, 4);
    b->Vertices[1].Stok = V(0, 2, 0);
    b->Modified = 0;
    RadialScaleSelectedWO(7.0f, 8.0f, 9.0f);
    ExpectNear(b->Vertices[0].Stok, V(3, 5, 4), 1e-6f);
    ExpectNear(b->Vertices[1].Stok, V(0, 2, 0), 0.0f);
    EXPECT_NE(b->Modified, 0);
    EXPECT_FLOAT_EQ(a->Vertices[0].Stok.y, 2.0f * 0.25f);
}

TEST_F(EditTransforms, LightAndPlantTargets) {
    SelectedLight = 3;
    Render.SetLightPoint(3, V(1, 1, 1), 0.5f, 0.25f, 1.0f, 7.0f, 10.0f);
    TOGGLE_AMPOULES = 1;
    TabKeys[16] = 1;  // half moves
    MoveSelectedWO(2.0f, 0.0f, 4.0f);
    ExpectNear(Render.lights[3].position, V(2, 1, 3), 1e-6f);
    TabKeys[16] = 0;
    ScaleSelectedWO(2.0f, 1.0f, 3.0f);
    EXPECT_FLOAT_EQ(Render.lights[3].range, 60.0f);
    EXPECT_FLOAT_EQ(Render.lights[3].attenuation, 50.0f);
    EXPECT_FLOAT_EQ(Render.lights[3].colour.y, 0.25f);
    SelectedLight = 5000;  // no such slot: nothing
    MoveSelectedWO(1.0f, 1.0f, 1.0f);
    TOGGLE_AMPOULES = 0;

    s->nVegetals = 1;
    s->Vegetals[0][0] = new CVegetal;
    s->Vegetals[0][1] = new CVegetal;
    Current(0);
    TOGGLE_GREEN = 1;
    MoveSelectedWO(1.0f, 2.0f, 3.0f);
    ExpectNear(s->Vegetals[0][0]->Position, V(1, 2, 3), 0.0f);
    ExpectNear(s->Vegetals[0][1]->Position, V(1, 2, 3), 0.0f);
    Current(1);  // no plant there
    MoveSelectedWO(1.0f, 2.0f, 3.0f);
    ExpectNear(s->Vegetals[0][0]->Position, V(1, 2, 3), 0.0f);
}

// --- Turns -----------------------------------------------------------------------

TEST_F(EditTransforms, TurnOfAWorldAndOfAnAddedObject) {
    Current(World(Box("W", 1, 2.0f)));
    RotSelectedWO(0.0f, 90.0f, 0.0f);
    ExpectNear(s->objects[0]->Rot, V(0, 90, 0), 0.0f);
    ExpectNear(s->objects[0]->Coo, V(2, 0, 0), 0.0f);

    // An added object without a parent turns in place about its own y.
    CObject3D *a = Box("A", 1, 0.0f);
    a->Coo = V(1, 2, 3);
    a->Rot = V(90, 0, 0);
    CObject3D *ref = Box("R");
    ref->Coo = a->Coo;
    TOGGLE_ADDED = 1;
    Current(Added(a));
    RotSelectedWO(0.0f, 90.0f, 0.0f);
    ExpectNear(a->Coo, V(1, 2, 3), 1e-5f);
    // Own frame: the same as turning first about y, then by the old rotation.
    CMatrix own;
    own.Id();
    own.RotationDegre(0, 90, 0);
    own.RotationDegre(90, 0, 0);
    ConvertMatrixToEulers(own, ref);
    std::vector<CVector> got = WorldOf(a), want = WorldOf(ref);
    for (size_t i = 0; i < got.size(); i++) ExpectNear(got[i], want[i], 1e-4f);
    // World axes while key 18 is held: the old rotation, then about y.
    TabKeys[18] = 1;
    a->Rot = V(90, 0, 0);
    RotSelectedWO(0.0f, 90.0f, 0.0f);
    CMatrix world;
    world.Id();
    world.RotationDegre(90, 0, 0);
    world.RotationDegre(0, 90, 0);
    ConvertMatrixToEulers(world, ref);
    got = WorldOf(a);
    want = WorldOf(ref);
    for (size_t i = 0; i < got.size(); i++) ExpectNear(got[i], want[i], 1e-4f);
    // A turn of length 0 keeps the placement but writes its angles back in
    // the principal range: (0, 200, 0) comes back as (180, -20, 180).
    TabKeys[18] = 0;
    a->Rot = V(0, 200, 0);
    ref->Rot = a->Rot;
    ref->Coo = a->Coo;
    want = WorldOf(ref);
    RotSelectedWO(0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(std::fabs(a->Rot.x), 180.0f, 1e-3f);
    EXPECT_NEAR(a->Rot.y, -20.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(a->Rot.z), 180.0f, 1e-3f);
    ExpectNear(a->Coo, V(1, 2, 3), 1e-5f);
    got = WorldOf(a);
    for (size_t i = 0; i < got.size(); i++) ExpectNear(got[i], want[i], 1e-4f);
    EditReleaseObject(ref);
}

TEST_F(EditTransforms, LinkedChildrenTurnAndMoveWithTheirParent) {
    TOGGLE_ADDED = 1;
    CObject3D *p = Box("P"), *c = Box("C"), *g = Box("G"), *other = Box("O");
    p->Coo = V(0, 0, 0);
    c->Coo = V(4, 0, 0);
    g->Coo = V(4, 0, 3);
    other->Coo = V(-9, 0, 0);
    Added(p);
    Added(c);
    Added(g);
    Added(other);
    s->setlink(0, 1, V(2, 0, 0));
    s->setlink(1, 2, V(0, 0, 1));
    s->setlink(2, 0, V(0, 0, 0));  // a cycle back to the parent
    Current(0);
    MoveSelectedWO(1.0f, 0.0f, 0.0f);
    ExpectNear(p->Coo, V(1, 0, 0), 0.0f);  // once, despite the cycle
    ExpectNear(c->Coo, V(5, 0, 0), 0.0f);
    ExpectNear(g->Coo, V(5, 0, 3), 0.0f);
    ExpectNear(other->Coo, V(-9, 0, 0), 0.0f);

    // Turning the parent turns the linked objects about its position: their
    // distances to it stay, and their shapes turn rigidly with them.
    s->nLinks = 0;
    s->setlink(0, 1, V(2, 0, 0));
    s->setlink(1, 2, V(0, 0, 1));
    const float dc = (c->Coo - p->Coo).Norme(), dg = (g->Coo - p->Coo).Norme();
    std::vector<CVector> wc = WorldOf(c);
    RotSelectedWO(0.0f, 90.0f, 0.0f);
    EXPECT_NEAR((c->Coo - p->Coo).Norme(), dc, 1e-4f);
    EXPECT_NEAR((g->Coo - p->Coo).Norme(), dg, 1e-4f);
    ExpectNear(p->Coo, V(1, 0, 0), 1e-5f);
    CMatrix q;
    q.Id();
    q.RotationAngleVecteurDegre(V(0, 1, 0), -90.0f);
    std::vector<CVector> nc = WorldOf(c);
    for (size_t i = 0; i < wc.size(); i++) ExpectNear(nc[i], (wc[i] - p->Coo) * q + p->Coo, 1e-4f);
    ExpectNear(other->Coo, V(-9, 0, 0), 0.0f);

    // A child turns about its parent's pivot: the parent's position plus
    // the link offset turned by the parent's rotation.
    p->Rot = V(0, 0, 0);
    Current(1);
    const CVector pivot = p->Coo + V(2, 0, 0);
    const float d = (c->Coo - pivot).Norme(), dgc = (g->Coo - pivot).Norme();
    RotSelectedWO(0.0f, 0.0f, 45.0f);
    EXPECT_NEAR((c->Coo - pivot).Norme(), d, 1e-4f);
    EXPECT_NEAR((g->Coo - pivot).Norme(), dgc, 1e-4f);
    ExpectNear(p->Coo, V(1, 0, 0), 1e-5f);
}

TEST_F(EditTransforms, SelectionTurnsAboutTheCommonBoxCentre) {
    World(Box("A", 1, -3.0f));
    World(Box("B", 1, 5.0f));
    World(Box("C", 1, 50.0f));
    WorldObjectSelected[0] = WorldObjectSelected[1] = 1;
    script_RotSelectedWOm(s, 0.0f, 90.0f, 0.0f);
    // The box spanned x -4 .. 6 and z -1 .. 1: centre (1, 0, 0).
    ExpectNear(s->objects[0]->Coo, V(1, 0, -4), 1e-4f);
    ExpectNear(s->objects[1]->Coo, V(1, 0, 4), 1e-4f);
    ExpectNear(s->objects[0]->Rot, V(0, 0, 0), 0.0f);
    ExpectNear(s->objects[2]->Coo, V(50, 0, 0), 0.0f);
    // A skinned world object stays out of the turn of the editor's tool.
    s->skeletons[1] = new CTree;
    RotSelectedWOs(0.0f, 90.0f, 0.0f);
    ExpectNear(s->objects[1]->Coo, V(1, 0, 4), 1e-4f);
    ExpectNear(s->objects[0]->Coo, V(1, 0, -4), 1e-4f);  // alone: turns about itself
    script_RotSelectedWO(s, 1, 2, 3);  // no current object: nothing
    ExpectNear(s->objects[0]->Rot, V(0, 0, 0), 0.0f);
}

TEST_F(EditTransforms, RotCommandsAndFaceReversal) {
    Current(World(Box("A")));
    TOGGLE_SELECTION = 1;
    EXPECT_TRUE(Run("ROT Y 15"));
    EXPECT_TRUE(Run("ROT W 15"));
    EXPECT_TRUE(Run("ROT X -5"));
    ExpectNear(s->objects[0]->Rot, V(-5, 15, 0), 0.0f);
    TOGGLE_SELECTION = 0;
    CObject3D *o = s->objects[0];
    const float v = SignedVolume(o);
    InvSelectedWOaa(s);
    EXPECT_NEAR(SignedVolume(o), -v, 1e-4f);
    o->Faces[4].Tag2 = 1;
    const CFace f5 = o->Faces[5], f4 = o->Faces[4];
    InvSelectedWO();
    EXPECT_EQ(o->Faces[5].i1, f5.i1);
    EXPECT_EQ(o->Faces[4].i1, f4.i2);
    Current(7);  // outside the table: nothing
    InvSelectedWOaa(s);
    EXPECT_EQ(o->Faces[4].i1, f4.i2);
}

// --- Placement commands ----------------------------------------------------------

TEST_F(EditTransforms, CenterAndBoundingCenterKeepTheWorldGeometry) {
    CObject3D *o = Box("A");
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Stok += V(1, 0, 0);
    o->Coo = V(5, 0, 0);
    o->Rot = V(0, 90, 0);
    Current(World(o));
    const std::vector<CVector> before = WorldOf(o);
    EXPECT_TRUE(Run("CENTER"));
    ExpectNear(o->Rot, V(0, 0, 0), 0.0f);
    ExpectNear(o->Center(), V(0, 0, 0), 1e-5f);
    std::vector<CVector> after = WorldOf(o);
    for (size_t i = 0; i < before.size(); i++) ExpectNear(after[i], before[i], 1e-4f);
    // Box centre: move the vertices off centre unevenly.
    o->Vertices[0].Stok += V(0, 3, 0);
    const std::vector<CVector> b2 = WorldOf(o);
    EXPECT_TRUE(Run("BOUNDING CENTER"));
    CVector lo, hi;
    o->RestExtent(lo, hi, 100000.0f);
    ExpectNear((lo + hi) * 0.5f, V(0, 0, 0), 1e-5f);
    after = WorldOf(o);
    for (size_t i = 0; i < b2.size(); i++) ExpectNear(after[i], b2[i], 1e-4f);
    EXPECT_FALSE(Run("BOUNDING BOX"));
}

TEST_F(EditTransforms, CenterInVertexModeUsesTheSelectedVertices) {
    CObject3D *o = Box("A");
    Current(World(o));
    s->VertexSelectMode = 1;
    const std::vector<CVector> before = WorldOf(o);
    // No selected vertex: nothing, and no NaN.
    EXPECT_TRUE(Run("CENTER"));
    for (int i = 0; i < o->nVertices; i++) EXPECT_TRUE(std::isfinite(o->Vertices[i].Stok.x));
    ExpectNear(o->Coo, V(0, 0, 0), 0.0f);
    for (int i = 0; i < o->nVertices; i++)
        if (o->Vertices[i].Stok.x > 0.5f) o->Vertices[i].Index = 1;
    EXPECT_TRUE(Run("CENTER"));
    ExpectNear(o->Coo, V(1, 0, 0), 1e-5f);
    const std::vector<CVector> after = WorldOf(o);
    for (size_t i = 0; i < before.size(); i++) ExpectNear(after[i], before[i], 1e-5f);
}

TEST_F(EditTransforms, MoveToAndEulersSetTheCurrentObject) {
    Current(World(Box("A")));
    EXPECT_TRUE(Run("MOVETO 1 -2 3.5"));
    EXPECT_TRUE(Run("EULERS 10 20 30"));
    ExpectNear(s->objects[0]->Coo, V(1, -2, 3.5f), 0.0f);
    ExpectNear(s->objects[0]->Rot, V(10, 20, 30), 0.0f);
    TOGGLE_SELECTION = 1;
    EXPECT_TRUE(Run("MOVETO 9 9 9"));
    ExpectNear(s->objects[0]->Coo, V(1, -2, 3.5f), 0.0f);
    TOGGLE_SELECTION = 0;
    Current(3);
    EXPECT_TRUE(Run("EULERS 1 1 1"));
    ExpectNear(s->objects[0]->Rot, V(10, 20, 30), 0.0f);
}

TEST_F(EditTransforms, AlignmentsMeetTheCurrentObjectsExtreme) {
    CObject3D *prev = Box("P"), *cur = Box("C");
    for (int i = 0; i < cur->nVertices; i++) cur->Vertices[i].Stok.x = cur->Vertices[i].Stok.x > 0 ? 4.0f : 3.0f;
    cur->Coo = V(10, 0, 0);
    World(prev);
    World(cur);
    Current(1, 0);
    EXPECT_TRUE(Run("ALIGNX"));
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < prev->nVertices; i++) {
        lo = std::fmin(lo, prev->Vertices[i].Stok.x);
        hi = std::fmax(hi, prev->Vertices[i].Stok.x);
    }
    EXPECT_FLOAT_EQ(lo, 13.0f);
    EXPECT_FLOAT_EQ(hi, 15.0f);
    ExpectNear(prev->Coo, V(0, 0, 0), 0.0f);
    EXPECT_TRUE(Run("ALIGNMY"));  // both span y -1 .. 1 at 0: no shift
    for (int i = 0; i < prev->nVertices; i++) EXPECT_LE(std::fabs(prev->Vertices[i].Stok.y), 1.0f);
    cur->Coo.z = -2.0f;
    EXPECT_TRUE(Run("ALIGNMZ"));
    hi = -1e9f;
    for (int i = 0; i < prev->nVertices; i++) hi = std::fmax(hi, prev->Vertices[i].Stok.z);
    EXPECT_FLOAT_EQ(hi, -1.0f);
    Current(1, 5);  // no previous object: nothing
    cur->Coo.x = 50.0f;
    EXPECT_TRUE(Run("ALIGNX"));
    lo = 1e9f;
    for (int i = 0; i < prev->nVertices; i++) lo = std::fmin(lo, prev->Vertices[i].Stok.x);
    EXPECT_FLOAT_EQ(lo, 13.0f);
}

TEST_F(EditTransforms, CloseCloseSnapsTheLastSelectedVertex) {
    CObject3D *b = Box("B"), *a = Box("A");
    b->Coo = V(10, 0, 0);
    World(b);
    World(a);
    Current(1, 0);
    // No selected vertex: no reference point, nothing moves.
    EXPECT_TRUE(Run("CLOSECLOSE"));
    ExpectNear(a->Coo, V(0, 0, 0), 0.0f);
    int last = -1;
    for (int i = 0; i < a->nVertices; i++)
        if (a->Vertices[i].Stok.x > 0.5f) a->Vertices[i].Index = 1, last = i;
    const CVector p = a->Vertices[last].Stok;  // a corner with x = 1
    EXPECT_TRUE(Run("CLOSECLOSE"));
    // The nearest corner of B (x = 9) is met: A moves by 8 along x.
    ExpectNear(a->Coo, V(8, 0, 0), 1e-5f);
    a->Calculate();
    ExpectNear(a->Vertices[last].Calc, p + V(8, 0, 0), 1e-5f);
    TOGGLE_ADDED = 1;
    EXPECT_TRUE(Run("CLOSECLOSE"));
    ExpectNear(a->Coo, V(8, 0, 0), 1e-5f);
}

TEST_F(EditTransforms, AlignGroundLinesTheKeysUpOnTheHighestVertex) {
    CObject3D *o = Box("A");
    Current(World(o));
    EXPECT_TRUE(Run("ALIGNGROUND"));  // no key: nothing
    EXPECT_EQ(o->nKeys, 0);
    o->nKeys = 3;
    for (int k = 0; k < 3; k++) {
        o->VerticesKeys[k] = new CShortVertex[o->nVertices]();
        for (int i = 0; i < o->nVertices; i++) {
            o->VerticesKeys[k][i].Stok = o->Vertices[i].Stok + V(0, 0, (float)k);
            o->VerticesKeys[k][i].Norm = o->Vertices[i].Norm;
        }
    }
    int top = -1;
    float y = -1e9f;
    for (int i = 0; i < o->nVertices; i++)
        if (o->VerticesKeys[0][i].Stok.y > y) y = o->VerticesKeys[0][i].Stok.y, top = i;
    o->KeyFrom = 2;
    EXPECT_TRUE(Run("ALIGNGROUND"));
    for (int k = 0; k < 3; k++) ExpectNear(o->VerticesKeys[k][top].Stok, o->VerticesKeys[0][top].Stok, 1e-6f);
    // Every key lines up with key 0 here; the current key is the rest shape.
    for (int i = 0; i < o->nVertices; i++) ExpectNear(o->Vertices[i].Stok, o->VerticesKeys[2][i].Stok, 0.0f);
    EXPECT_EQ(o->Modified, 1);
}

// --- Properties and the information text --------------------------------------

TEST_F(EditTransforms, PropertiesOfTheCurrentObject) {
    char text[OBJECT_INFO_TEXT_SIZE], name[OBJECT_NAME_SIZE];
    SetTextForSelectedWorldObject(text, sizeof(text), name, sizeof(name));
    EXPECT_STREQ(text, "");
    EXPECT_STREQ(name, "(null)");
    ModifySelectedWOName("X");  // no object: nothing
    Current(World(Box("A")));
    CObject3D *o = s->objects[0];
    std::string longName(300, 'n');
    ModifySelectedWOName(longName.c_str());
    EXPECT_EQ(strlen(o->Name), 127u);
    ModifySelectedWOName("WALL");
    EXPECT_STREQ(o->Name, "WALL");
    o->Modified = 0;
    ModifySelectedWOEnv(true);
    EXPECT_EQ(o->EnvMapping, 1);
    EXPECT_EQ(o->Modified, 1);
    o->Modified = 0;
    ModifySelectedWOAttributes(4);
    EXPECT_EQ(o->Env, 4);
    EXPECT_EQ(o->Modified, 0);
}

TEST_F(EditTransforms, GoldenInformationTexts) {
    CObject3D *w = Box("WALL");
    w->Coo = V(1, 2, 3);
    w->Rot = V(0, 90, 0);
    const float box[6] = {0, 2, -1, 3, 0, 6};
    memcpy(w->Box, box, sizeof(box));
    w->Lights[0] = 3;
    w->Lights[1] = -1;
    w->Lights[2] = -666;
    w->nRef = -1;
    w->Group = 1;
    Current(World(w));
    char text[OBJECT_INFO_TEXT_SIZE], name[OBJECT_NAME_SIZE];
    SetTextForSelectedWorldObject(text, sizeof(text), name, sizeof(name));
    EXPECT_STREQ(name, "WALL");
    EXPECT_STREQ(text,
                 "X:1.000 , Y:2.000 , Z:3.000 \r\nRX:0.000 , RY:90.000 , RZ:0.000 \r\nDX:2.000 , DY:4.000 , DZ:6.000 "
                 "\r\nObject 0 [WALL]\r\nPlanes:0 Keys:0\r\nNf=12 Nv=24\r\nLights:(-1)[LIGHT3][NO][DAYLIGHT]\r\n"
                 "R=1.732\r\nSECOND SCENE");
    // With a second mesh of 20 faces and 30 vertices.
    CObject3D *second = new CObject3D;
    second->Init(30, 20);
    s->WorldMeshes2[0] = second;
    SetTextForSelectedWorldObject(text, sizeof(text), name, sizeof(name));
    EXPECT_NE(strstr(text, "\r\nNf=12/20 Nv=24/30\r\n"), nullptr) << text;

    CObject3D *a = Box("LAMP");
    a->Coo = V(-1, 0, 0.5f);
    memset(a->Box, 0, sizeof(a->Box));
    a->Lights[0] = 3;
    a->Lights[1] = -2;
    a->AddedLights[0] = -666;
    a->AddedLights[1] = -1;
    a->AddedLights[2] = 7;
    a->nRef = -1;
    a->Attribut = 8 | 1;
    a->Group = 0;
    TOGGLE_ADDED = 1;
    Current(Added(a));
    SetTextForSelectedWorldObject(text, sizeof(text), name, sizeof(name));
    EXPECT_STREQ(text,
                 "X:-1.000 , Y:0.000 , Z:0.500\r\nRX:0.000 , RY:0.000 , RZ:0.000\r\nDX:0.000 , DY:0.000 , DZ:0.000\r\n"
                 "Object 0 [LAMP]\r\nKeys:0\r\nNf=12 Nv=24\r\nTag:(VOID) [LIGHT3,NO]\r\nLights:[DAYLIGHT,NO,LIGHT7]\r\n"
                 "R=1.732\r\nPLAIN\r\nDONT CAST SHADOWS\r\nFIRST SCENE");
    // References and the texts without a name.
    struct Case {
        int ref, attribut, layer;
        const char *tag, *tail;
    } cases[] = {
        {0, 0, 3, "Tag:(WALL)", "EMPTY\r\nCAST SHADOWS\r\nFOURTH SCENE"},
        {1, 2, 2, "Tag:(NO REFERENCE)", "EXTERIOR\r\nCAST SHADOWS\r\nTHIRD SCENE"},
        {5, 3, 9, "Tag:(NO REFERENCE)", "?\r\nCAST SHADOWS\r\n?"},
    };
    for (const Case &c : cases) {
        a->nRef = c.ref;
        a->Attribut = c.attribut;
        a->Group = c.layer;
        SetTextForSelectedWorldObject(text, sizeof(text), name, sizeof(name));
        EXPECT_NE(strstr(text, c.tag), nullptr) << text;
        const size_t n = strlen(text), m = strlen(c.tail);
        ASSERT_GE(n, m);
        EXPECT_STREQ(text + n - m, c.tail);
    }
    // A small buffer takes the text cut, terminated.
    char small[16];
    SetTextForSelectedWorldObject(small, sizeof(small), name, 3);
    EXPECT_EQ(strlen(small), 15u);
    EXPECT_STREQ(name, "LA");
}

// --- Cloud plasma --------------------------------------------------------------

TEST(EditClouds, PlasmaFillsTheSquareAndNeverOverwrites) {
    const int w = 33;
    std::vector<unsigned char> img((size_t)w * w, 0), img2;
    for (int i = 0; i < w * w; i += 7) img[(size_t)i] = (unsigned char)(1 + i % 200);
    const std::vector<unsigned char> seeded = img;
    pos_RAND = 100;
    sc_genereclouds(img.data(), w, w, 0, 0, 32, 32);
    int zeros = 0;
    for (int i = 0; i < w * w; i++) {
        if (seeded[(size_t)i]) {
            EXPECT_EQ(img[(size_t)i], seeded[(size_t)i]) << i;
        }
        zeros += img[(size_t)i] == 0;
    }
    EXPECT_LT(zeros, w * w / 2);  // most of the square is painted
    // Repeatable from the same table position.
    img2 = seeded;
    pos_RAND = 100;
    sc_genereclouds(img2.data(), w, w, 0, 0, 32, 32);
    EXPECT_EQ(img, img2);
    // A square reaching past the image writes nothing outside it.
    std::vector<unsigned char> guarded((size_t)(w * w + 64), 0);
    sc_genereclouds(guarded.data(), w, w, 16, 16, 80, 80);
    for (size_t i = (size_t)w * w; i < guarded.size(); i++) EXPECT_EQ(guarded[i], 0) << i;
    sc_genereclouds(guarded.data(), w, w, -2000000000, -2000000000, 2000000000, 2000000000);
}

// Every alignment, one axis each: the previous object's extreme along the
// axis (the greatest for the M forms, else the smallest) meets the current
// object's in world space; the other axes and the placement stay.
TEST_F(EditTransforms, EveryAlignmentMeetsItsExtreme) {
    CObject3D *prev = Box("P"), *cur = Box("C");
    for (int i = 0; i < cur->nVertices; i++) {
        CVector &p = cur->Vertices[i].Stok;
        p.x = p.x > 0 ? 4.0f : 3.0f;
        p.y = p.y > 0 ? 0.5f : -2.0f;
        p.z = p.z > 0 ? 7.0f : 6.0f;
    }
    cur->Coo = V(10, 2, -3);
    World(prev);
    World(cur);
    Current(1, 0);
    std::vector<CVector> rest;
    for (int i = 0; i < prev->nVertices; i++) rest.push_back(prev->Vertices[i].Stok);
    struct Row {
        const char *command;
        int axis;
        bool top;
        float meets;  // the current object's extreme in world space
    } rows[] = {
        {"ALIGNX", 0, false, 13}, {"ALIGNY", 1, false, 0}, {"ALIGNZ", 2, false, 3},
        {"ALIGNMX", 0, true, 14}, {"ALIGNMY", 1, true, 2.5f}, {"ALIGNMZ", 2, true, 4},
    };
    auto along = [](const CVector &v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; };
    for (const Row &r : rows) {
        for (int i = 0; i < prev->nVertices; i++) prev->Vertices[i].Stok = rest[(size_t)i];
        EXPECT_TRUE(Run(r.command));
        float lo = 1e9f, hi = -1e9f;
        for (int i = 0; i < prev->nVertices; i++) {
            const float c = along(prev->Vertices[i].Stok, r.axis);
            lo = std::fmin(lo, c);
            hi = std::fmax(hi, c);
            for (int k = 0; k < 3; k++) {
                if (k == r.axis) continue;
                EXPECT_EQ(along(prev->Vertices[i].Stok, k), along(rest[(size_t)i], k)) << r.command;
            }
        }
        EXPECT_FLOAT_EQ(r.top ? hi : lo, r.meets) << r.command;
        EXPECT_FLOAT_EQ(hi - lo, 2.0f) << r.command;
        ExpectNear(prev->Coo, V(0, 0, 0), 0.0f);
    }
}
