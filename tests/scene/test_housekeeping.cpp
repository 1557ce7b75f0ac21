// Housekeeping of the main scene: dense deletions with their side tables,
// links and current indices; nearest objects; navigation boxes; the
// clean-up tools; the weld built-ins.
#include "anim/anim.h"
#include "mesh/object3d.h"
#include "mesh/pob.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/edit_selection.h"
#include "scene/housekeeping.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "script/translation_vars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The object is allocated here and handed over: callers store it in a slot of the scene. The name
// is copied unchecked, so it has to fit the Name array.
CObject3D *Cube(float x, float y, float z, const char *name) {
    CObject3D *o = new CObject3D;
    o->Cube(1, 1, 1);
    o->Coo.Init(x, y, z);
    strcpy(o->Name, name);
    return o;
}

// The main scene with world objects W0 .. W(nw-1) at x = 10 i and added
// objects A0 .. at z = 10 i; the editor state at rest.
class Housekeeping : public ::testing::Test {
protected:
    // Slots must be empty beforehand, because the pointers are simply overwritten; a test that
    // builds twice calls ResetWorldObjectsAnd(0) in between. Both counts are set on each call, so
    // Build(3, 0) also drops the added objects from the count. W0 and A0 both stand at the origin.
    void Build(int nw, int na) {
        for (int i = 0; i < nw; i++) Scene.objects[i] = Cube(10.0f * i, 0, 0, ("W" + std::to_string(i)).c_str());
        for (int i = 0; i < na; i++)
            Scene.addedObjects[i] = Cube(0, 0, 10.0f * i, ("A" + std::to_string(i)).c_str());
        Scene.nbObjects = nw;
        Scene.nbAddedObjects = na;
    }
    // Scene and the editor switches are globals shared by all the tests, so each test starts from
    // known values. The index -1 means nothing is selected, and CALC_METABALLS starts at 0 so that
    // a later 1 was set during the test.
    void SetUp() override {
        TOGGLE_ADDED = TOGGLE_SELECTION = 0;
        memset(WorldObjectSelected, 0, sizeof(WorldObjectSelected));
        CALC_METABALLS = 0;
        Scene.firstSelectedWorldObject = Scene.secondSelectedWorldObject = -1;
        Scene.nLinks = 0;
    }
    // Tests that change SceneID, SelectedLight, the texture slots or the key frames put those back
    // themselves.
    void TearDown() override {
        Scene.ResetWorldObjectsAnd(0);
        Scene.nLinks = 0;
        TOGGLE_ADDED = TOGGLE_SELECTION = 0;
        memset(WorldObjectSelected, 0, sizeof(WorldObjectSelected));
    }
    // An empty slot reads as "-", so names joined in slot order check both the order and the
    // absence of holes in one comparison.
    static std::string World(int i) { return Scene.objects[i] ? Scene.objects[i]->Name : "-"; }
    static std::string Added(int i) { return Scene.addedObjects[i] ? Scene.addedObjects[i]->Name : "-"; }
};

}  // namespace

// Deletion keeps the array dense by moving the last object into the freed slot: removing 1 from W0
// W1 W2 W3 leaves W0 W3 W2. Everything stored under number 3 has to move to number 1 as well, or
// W3 would be paired with another object's data.
TEST_F(Housekeeping, DeleteWorldByNumberMovesLastAndItsTables) {
    Build(4, 0);
    // The side-table entries are compared by pointer afterwards, which shows that the same tree,
    // node and buffer moved. The old slot must end up null, otherwise two slots would claim one
    // allocation.
    CTree *tree = new CTree;
    Scene.skeletons[3] = tree;
    CNode *node = new CNode(nullptr, 0);
    Scene.NodeBuffers[3][0] = node;
    Scene.WorldObjectKeyCount[3] = 1;
    CVertexBuffer *vb = new CVertexBuffer;
    Scene.WorldBuffers[3] = Scene.WorldEdgeVB[3] = vb;  // one buffer in two slots
    Scene.WorldSmoothing[3] = 2;
    Scene.WorldBuffers[1] = new CVertexBuffer;  // the removed object's own
    // One index points at the object that will move and the other at one that stays, so 3 must
    // become 1 while 0 is left alone.
    Scene.firstSelectedWorldObject = 3;
    Scene.secondSelectedWorldObject = 0;
    DeleteWorldbyNum(1);
    EXPECT_EQ(Scene.nbObjects, 3);
    EXPECT_EQ(World(0) + World(1) + World(2), "W0W3W2");
    EXPECT_EQ(Scene.objects[3], nullptr);
    EXPECT_EQ(Scene.skeletons[1], tree);
    EXPECT_EQ(Scene.NodeBuffers[1][0], node);
    EXPECT_EQ(Scene.WorldObjectKeyCount[1], 1);
    EXPECT_EQ(Scene.WorldBuffers[1], vb);
    EXPECT_EQ(Scene.WorldEdgeVB[1], vb);
    EXPECT_EQ(Scene.WorldSmoothing[1], 2);
    EXPECT_EQ(Scene.skeletons[3], nullptr);
    EXPECT_EQ(Scene.WorldBuffers[3], nullptr);
    EXPECT_EQ(Scene.firstSelectedWorldObject, 1) << "the index follows the moved object";
    EXPECT_EQ(Scene.secondSelectedWorldObject, 0);

    // The last slot: nothing moves, the indices are clamped.
    Scene.firstSelectedWorldObject = 2;
    DeleteWorldbyNum(2);
    EXPECT_EQ(Scene.nbObjects, 2);
    EXPECT_EQ(World(0) + World(1), "W0W3");
    // The count fell from 3 to 2, so index 2 would lie past the end and is pulled back to 1, the
    // new last object.
    EXPECT_EQ(Scene.firstSelectedWorldObject, 1);
    DeleteWorldbyNum(7);  // out of range
    DeleteWorldbyNum(-1);
    EXPECT_EQ(Scene.nbObjects, 2);
}

// Removing object 1 of five renumbers object 4 to 1. Of the four world links, 4 to 2 becomes 1 to
// 2, and 3 to 4 becomes 3 to 1. The links 1 to 3 and 0 to 1 disappear because they involve the
// removed object.
TEST_F(Housekeeping, LinksFollowTheMovedObject) {
    Build(5, 0);
    const CVector off = {1, 2, 3};
    Scene.setlink(4, 2, off, 1.0f);  // the last object is a parent
    Scene.setlink(3, 4, off, 1.0f);  // and a child
    Scene.setlink(1, 3, off, 1.0f);  // the removed object's own link
    Scene.setlink(0, 1, off, 1.0f);  // a link to the removed object
    // An added-object link of the same numbers, left alone.
    LinkEntry &added = Scene.LinkTable[Scene.nLinks++];
    // Filled in by hand with mode 0, which marks a link between added objects. It uses exactly the
    // numbers 4 and 1 that the world deletion renumbers and removes, so a pass that ignored the
    // mode would change it.
    added.parent = 4;
    added.children[0] = 1;
    added.offsets[0] = off;
    added.count = 1;
    added.mode = 0;
    DeleteWorldbyNum(1);
    // Entries of world links: 1 as parent and its only child gone; 4 is 1.
    int world = 0;
    // The order of the table after the deletion is not part of the check, so the two surviving
    // links are looked for and noted in flags.
    bool parent1 = false, childOf3 = false;
    for (int i = 0; i < Scene.nLinks; i++) {
        const LinkEntry &l = Scene.LinkTable[i];
        if (l.mode == 0) {
            EXPECT_EQ(l.parent, 4) << "added links keep their numbers";
            EXPECT_EQ(l.children[0], 1);
            continue;
        }
        world++;
        for (int k = 0; k < l.count; k++) {
            // After the move no world object has number 4, so a 4 left as child or parent would be
            // a dangling link.
            EXPECT_NE(l.children[k], 4);
            if (l.parent == 3 && l.children[k] == 1) childOf3 = true;
        }
        if (l.parent == 1) {
            parent1 = true;
            ASSERT_EQ(l.count, 1);
            EXPECT_EQ(l.children[0], 2);
            EXPECT_EQ(l.offsets[0].z, 3.0f);
        }
        EXPECT_NE(l.parent, 4);
    }
    EXPECT_EQ(world, 2);
    EXPECT_TRUE(parent1);
    EXPECT_TRUE(childOf3);
}

// Setting 2 frames gives keys 0 to 2, three per object. Deleting object 0 of three moves object 2
// there, so its key 2 with y = 2 and its key 1 with 30 degrees must be found under object 0.
TEST_F(Housekeeping, KeyFramesMoveWithTheObject) {
    Build(3, 0);
    ASSERT_TRUE(AnimSetNbFrames(&Anim, &Scene, 2));
    for (int k = 0; k <= 2; k++) {
        ASSERT_NE(Anim.Positions[2], nullptr);
        Anim.Positions[2][k].Init(7, (float)k, 0);
        Anim.Rotations[2][k].Init(0, 30.0f * k, 0);
    }
    Anim.StartPositions[2].Init(5, 5, 5);
    DeleteWorldbyNum(0);
    EXPECT_EQ(Anim.StartPositions[0].x, 5.0f);
    EXPECT_EQ(Anim.Positions[0][2].y, 2.0f);
    EXPECT_EQ(Anim.Rotations[0][1].y, 30.0f);
    // The animation is a global too; its key frames are dropped and released here so that the next
    // test does not inherit them.
    AnimSetNbFrames(&Anim, &Scene, 0);
    AnimRelease(&Anim);
}

TEST_F(Housekeeping, SelectedDeletionsAndSelectionMode) {
    // The only added object: the edit target goes back to the world.
    Build(3, 1);
    // With TOGGLE_ADDED at 1, firstSelectedWorldObject is an index into the added objects, despite
    // its name.
    TOGGLE_ADDED = 1;
    Scene.firstSelectedWorldObject = 0;
    DeleteAddedSelected();
    EXPECT_EQ(Scene.nbAddedObjects, 0);
    EXPECT_EQ(TOGGLE_ADDED, 0);
    EXPECT_EQ(Scene.firstSelectedWorldObject, -1) << "no other added object to pick";

    // The nearest added object is the last one, which the removal moves into
    // the freed slot: its old number is past the new count, so the index is 0.
    Scene.ResetWorldObjectsAnd(0);
    Build(0, 3);
    // Seen from A1 at z = 10, A0 is now 110 away and A2 only 10, so A2 is the nearest. Its number
    // 2 is no longer below the new count of 2, which is the case that falls back to 0.
    Scene.addedObjects[0]->Coo.Init(0, 0, -100);
    TOGGLE_ADDED = 1;
    Scene.firstSelectedWorldObject = 1;
    DeleteAddedSelected();
    EXPECT_EQ(Scene.nbAddedObjects, 2);
    EXPECT_EQ(Added(0) + Added(1), "A0A2");
    EXPECT_EQ(Scene.firstSelectedWorldObject, 0);
    Scene.ResetWorldObjectsAnd(0);
    TOGGLE_ADDED = 0;
    Build(3, 0);

    // Current world object: the nearest one (itself, moved into) is current.
    Scene.firstSelectedWorldObject = 0;
    DeleteWorld();
    EXPECT_EQ(Scene.nbObjects, 2);
    EXPECT_EQ(World(0) + World(1), "W2W1");
    EXPECT_EQ(Scene.firstSelectedWorldObject, 0);
    EXPECT_EQ(CALC_METABALLS, 1);

    // Selection mode with every object flagged removes them all.
    TOGGLE_SELECTION = 1;
    WorldObjectSelected[0] = WorldObjectSelected[1] = 1;
    DeleteWorld();
    EXPECT_EQ(Scene.nbObjects, 0);
    EXPECT_EQ(TOGGLE_ADDED, 0);
    EXPECT_EQ(TOGGLE_SELECTION, 0);
    // Emptying the world through selection mode leaves both indices at 0, not at the -1 that
    // follows the deletion of the only added object above.
    EXPECT_EQ(Scene.firstSelectedWorldObject, 0);
    EXPECT_EQ(Scene.secondSelectedWorldObject, 0);
}

// Objects 1 and 3 of five are flagged. Whichever goes first, A4 ends in slot 1 and the result is
// A0 A4 A2, so the buffer and the current index must both go from 4 to 1.
TEST_F(Housekeeping, SelectionModeMovesBuffersWithTheObject) {
    Build(0, 5);
    CVertexBuffer *vb = new CVertexBuffer;
    Scene.AddedVB[4] = vb;
    Scene.AddedVB[1] = new CVertexBuffer;
    TOGGLE_ADDED = 1;
    TOGGLE_SELECTION = 1;
    WorldObjectSelected[1] = WorldObjectSelected[3] = 1;
    Scene.firstSelectedWorldObject = 4;
    DeleteAdded();
    EXPECT_EQ(Scene.nbAddedObjects, 3);
    EXPECT_EQ(Added(0) + Added(1) + Added(2), "A0A4A2");
    EXPECT_EQ(Scene.AddedVB[1], vb);
    EXPECT_EQ(Scene.AddedVB[4], nullptr);
    EXPECT_EQ(Scene.firstSelectedWorldObject, 1);
    // The flags belong to slots, not objects. A flag left on slot 1 would mark A4, which has just
    // moved there, for the next deletion.
    for (int i = 0; i < 3; i++) EXPECT_EQ(WorldObjectSelected[i], 0);
    EXPECT_EQ(TOGGLE_ADDED, 1);

    // An instance's buffers belong to its source: released once only.
    Scene.addedObjects[2]->Shared = 0;
    // Slots 0 and 2 hold the same buffer, object 2 being the instance. Deleting it may only clear
    // its own entry; releasing the buffer would leave object 0 with a dead pointer.
    Scene.AddedVB[2] = Scene.AddedVB[0] = new CVertexBuffer;
    DeleteAddedbyNum(2);
    EXPECT_EQ(Scene.AddedVB[2], nullptr);
    EXPECT_NE(Scene.AddedVB[0], nullptr);
    EXPECT_EQ(Scene.nbAddedObjects, 2);
}

// Marks are put on one world object and one added object, since the reset has to reach both
// arrays. Modified is cleared first so that the 1 can only come from a later step.
TEST_F(Housekeeping, LoadedObjectsAreReset) {
    Build(2, 1);
    Scene.objects[1]->Faces[3].Tag = 6;
    Scene.addedObjects[0]->Faces[0].Tag2 = 1;
    Scene.addedObjects[0]->Modified = 0;
    ResetLoadedObjects(&Scene);
    EXPECT_EQ(Scene.objects[1]->Faces[3].Tag, 0);
    EXPECT_EQ(Scene.addedObjects[0]->Faces[0].Tag2, 0);
    EXPECT_EQ(Scene.addedObjects[0]->Modified, 1);
    EXPECT_EQ(Scene.objects[1]->Bounds[3], 0.5f);
}

// In world mode W1 at x = 10 is 2 away from the point and wins although it is n itself. In added
// mode A1 would win at distance 1 but is skipped, leaving A2 at 9 ahead of A0 at 11. With n as the
// only object the answer is -1.
TEST_F(Housekeeping, NearestObjects) {
    Build(3, 3);
    const CVector p = {12, 0, 0};
    EXPECT_EQ(WorldObjectNearest(1, p), 1) << "world mode counts n itself";
    TOGGLE_ADDED = 1;
    const CVector q = {0, 0, 11};
    EXPECT_EQ(WorldObjectNearest(1, q), 2) << "added mode skips n";
    Scene.ResetWorldObjectsAnd(0);
    Build(0, 1);
    EXPECT_EQ(WorldObjectNearest(0, q), -1);
}

// The selected light takes the last light's record and the count drops by
// one, the scene's copy with it; a selection outside the lights does nothing.
TEST_F(Housekeeping, DeleteTheSelectedLight) {
    C3DAPIBASE *saved = Scene.API;
    Scene.API = &Render;
    const int count = Render.nLights;
    Render.nLights = 3;
    // Position x equals the light's number and the range is 10 plus that number, so a moved record
    // can be recognised by either field.
    for (int k = 0; k < 3; k++) Render.SetLightPoint(k, MakeVector((float)k, 0, 0), 1, 1, 1, 1, 10.0f + k);
    struct Case {
        int selected, countAfter;
        float firstX;
    } cases[] = {{0, 2, 2}, {5, 2, 2}, {-1, 2, 2}, {1, 1, 2}};
    // The cases run in sequence on the same lights. Deleting 0 of three brings light 2 to the
    // front, hence x = 2 from then on; 5 and -1 change nothing; deleting 1, now the last, only
    // lowers the count.
    for (const Case &c : cases) {
        SelectedLight = c.selected;
        DeleteAmpoules();
        EXPECT_EQ(Render.nLights, c.countAfter) << c.selected;
        EXPECT_EQ(Scene.nLights, Render.nLights) << c.selected;
        EXPECT_EQ(Render.lights[0].position.x, c.firstX) << c.selected;
        EXPECT_EQ(SelectedLight, c.selected);
    }
    EXPECT_EQ(Render.lights[0].range, 12.0f);  // the whole record moved
    SelectedLight = -1;
    Render.nLights = count;
    Scene.nLights = count;
    Scene.API = saved;
}

TEST_F(Housekeeping, NavigationBoxes) {
    Build(1, 1);
    CObject3D *src = Scene.objects[0];
    // The unit cube is replaced by a box of 4 by 2 by 6, turned 30 degrees about y.
    src->Free();
    src->CubeWorld(-2, -1, -3, 2, 1, 3);
    src->Coo.Init(5, 0, 0);
    src->Rot.Init(0, 30, 0);
    src->Calculate();
    CPOBGenerator gen;
    CPOB *pob = gen.POBFromEvictNT(src, 7);
    // A tenth comes off at the top and at the bottom, so 0.8 of the height remains. The height is
    // taken from the generator's own oriented box, not assumed to be 2.
    const float height = 0.8f * (pob->Max[1] - pob->Min[1]);
    delete pob;
    Scene.SceneID = 2;
    const int n = NavMesh(0, 0, 7);
    Scene.SceneID = 0;
    // The result is the number of added objects afterwards: the one from Build plus the new box.
    // The same call further down answers 2 again because nothing was added.
    ASSERT_EQ(n, 2);
    CObject3D *box = Scene.addedObjects[1];
    EXPECT_STREQ(box->Name, "NAV0");
    EXPECT_EQ(box->Group, 2) << "the scene's current layer";
    EXPECT_EQ(box->Env, 2);
    EXPECT_EQ(box->Coo.x, 5.0f);
    // The new object has no rotation of its own, although its source is turned by 30 degrees.
    EXPECT_EQ(box->Rot.y, 0.0f);
    // The box is upright, inset by a tenth per side of the oriented box,
    // and baked around the object's position.
    float lo = 1e9f, hi = -1e9f;
    CVector mean = {0, 0, 0};
    for (int i = 0; i < box->nVertices; i++) {
        const CVector &v = box->Vertices[i].Stok;
        lo = std::fmin(lo, v.y);
        hi = std::fmax(hi, v.y);
        // Each vertex weighs 1 / nVertices, so the sum is the average; near 0 in x and z means the
        // mesh is centred on Coo.
        mean = mean + v * (1.0f / box->nVertices);
    }
    EXPECT_NEAR(hi - lo, height, 1e-4f);
    EXPECT_NEAR(mean.x, 0.0f, 1e-4f);
    EXPECT_NEAR(mean.z, 0.0f, 1e-4f);
    for (int f = 0; f < box->nFaces; f++) EXPECT_EQ(box->Faces[f].nT, 1023);

    // Every face of the excluded texture: no box.
    src->SetTexture(7);
    EXPECT_EQ(NavMesh(0, 0, 7), 2);
    // Building again names the second box the same.
    src->SetTexture(0);
    TOGGLE_ADDED = 0;
    Scene.firstSelectedWorldObject = 0;
    EXPECT_EQ(NavigationMeshes(7), 3);
    EXPECT_STREQ(Scene.addedObjects[2]->Name, "NAV0");
    // Only one world object exists, so index 9 selects nothing.
    Scene.firstSelectedWorldObject = 9;
    EXPECT_EQ(NavigationMeshes(7), 1) << "no current object: the world count";
}

// Slots 0 and 2 are in use with a gap at 1, so compaction maps 0 to 0 and 2 to 1. The face numbers
// must be rewritten by the same mapping, and the bump slots must move along with the textures.
TEST_F(Housekeeping, TextureCompaction) {
    Build(1, 1);
    Scene.textures[0].used = 1;
    Scene.textures[2].used = 1;
    Scene.textures[2].width = 64;
    Scene.bumps[2].width = 32;
    CObject3D *w = Scene.objects[0], *a = Scene.addedObjects[0];
    w->Faces[0].nT = 2;
    w->Faces[1].nT = 1;
    w->Faces[2].nT = 1023;
    w->Faces[0].nT2 = 2;
    a->Faces[0].nT = 2;
    a->Faces[0].nT2 = 2;
    w->Modified = a->Modified = 0;
    ReorderingTextures();
    EXPECT_EQ(Scene.textures[1].used, 1);
    EXPECT_EQ(Scene.textures[1].width, 64);
    EXPECT_EQ(Scene.bumps[1].width, 32);
    EXPECT_EQ(Scene.textures[2].used, 0);
    EXPECT_EQ(w->Faces[0].nT, 1);
    EXPECT_EQ(w->Faces[1].nT, -1) << "a slot not in use";
    EXPECT_EQ(w->Faces[2].nT, 1023) << "numbers beyond the slots stay";
    EXPECT_EQ(w->Faces[0].nT2, 2) << "world second textures are not mapped";
    EXPECT_EQ(a->Faces[0].nT2, 1);
    EXPECT_EQ(w->Modified, 1);
    EXPECT_EQ(a->Modified, 1);
    Scene.textures[0].used = Scene.textures[1].used = 0;
}

TEST_F(Housekeeping, ImpostorGroupingAndRestore) {
    Build(0, 3);
    // The positions differ on purpose: the copy at x = 1 must keep its own place both as a marker
    // and after the restore, rather than take the source's x = 0.
    for (int i = 0; i < 3; i++) Scene.addedObjects[i]->Coo.Init((float)i, 0, 0);
    Scene.addedObjects[2]->Vertices[0].Stok.x += 1.0f;  // differs
    TOGGLE_ADDED = 1;
    Scene.firstSelectedWorldObject = 0;
    Scene.SceneID = 3;
    ImpostorsGrouping(0);
    Scene.SceneID = 0;
    EXPECT_STREQ(Scene.addedObjects[0]->Name, "A00");
    EXPECT_EQ(Scene.addedObjects[1]->Group, 3) << "the marker takes the scene's current layer";
    EXPECT_STREQ(Scene.addedObjects[1]->Name, "TAGA00");
    ASSERT_NE(Scene.addedObjects[1]->Text, nullptr);
    EXPECT_STREQ(Scene.addedObjects[1]->Text, "IMPOSTORNAME \"A00\"");
    // The marker refers back to the source by its index as well as by name.
    EXPECT_EQ(Scene.addedObjects[1]->ImpostorIndex, 0);
    EXPECT_EQ(Scene.addedObjects[1]->Coo.x, 1.0f);
    EXPECT_STREQ(Scene.addedObjects[2]->Name, "A2");
    RestoreImpostors();
    EXPECT_STREQ(Scene.addedObjects[1]->Name, "A00");
    EXPECT_EQ(Scene.addedObjects[1]->Coo.x, 1.0f);
    // The restored object has its source's vertex count again.
    EXPECT_EQ(Scene.addedObjects[1]->nVertices, Scene.addedObjects[0]->nVertices);

    // No match: nothing changes.
    Scene.firstSelectedWorldObject = 2;
    ImpostorsGrouping(0);
    EXPECT_STREQ(Scene.addedObjects[2]->Name, "A2");
}

TEST_F(Housekeeping, MetaballFillOfABox) {
    Build(1, 0);
    Scene.objects[0]->Free();
    Scene.objects[0]->Cube(10, 10, 10);
    Scene.firstSelectedWorldObject = 0;
    Scene.SceneID = 1;
    MegaFunction();
    Scene.SceneID = 0;
    // The box itself is still world object 0 and is not counted.
    const int balls = Scene.nbObjects - 1;
    EXPECT_EQ(balls, 125);
    int subtracting = 0;
    for (int i = 1; i < Scene.nbObjects; i++) {
        const CObject3D *b = Scene.objects[i];
        // The comparison adds 1 for each ball with Env 667, the subtracting kind; a plain solid
        // box must produce none.
        subtracting += b->Env == 667;
        EXPECT_TRUE(b->Env == 666 || b->Env == 667);
        // The box has side 10 about the origin, so each centre must lie strictly within 5 on every
        // axis.
        EXPECT_TRUE(std::fabs(b->Coo.x) < 5 && std::fabs(b->Coo.y) < 5 && std::fabs(b->Coo.z) < 5);
    }
    EXPECT_EQ(subtracting, 0);
    EXPECT_STREQ(Scene.objects[1]->Name, "BALL +");
    EXPECT_EQ(Scene.objects[1]->Group, 1) << "a ball takes the scene's current layer";
    EXPECT_EQ(Scene.firstSelectedWorldObject, Scene.nbObjects - 1);
    EXPECT_EQ(CALC_METABALLS, 1);
}

TEST_F(Housekeeping, CleanObjAndWeldBuiltins) {
    Build(1, 1);
    CObject3D *o = Scene.objects[0];
    // Each mark sits on a different vertex or face, so the four checks below cover the four fields
    // separately.
    o->Vertices[0].Sel = o->Vertices[1].Index = 3;
    o->Faces[0].Tag = o->Faces[1].Tag2 = 5;
    CleanObj(0);
    EXPECT_EQ(o->Vertices[0].Sel, 0);
    EXPECT_EQ(o->Vertices[1].Index, 0);
    EXPECT_EQ(o->Faces[0].Tag, 0);
    EXPECT_EQ(o->Faces[1].Tag2, 0);

    // The added cube with split sides welds to its 8 corners.
    CObject3D *a = Scene.addedObjects[0];
    a->Free();
    a->Cube2(1, 1, 1);
    // Six sides with four corners each give 24 vertices; welding the three that meet at each
    // corner leaves 8.
    ASSERT_EQ(a->nVertices, 24);
    // ActualScene is pointed at the test's scene for the direct built-in calls and put back at the
    // end.
    WOX *before = ActualScene;
    ActualScene = &Scene;
    Variable params[1];
    memset((void *)params, 0, sizeof(params));
    params[0].int_value = 0;
    EXPECT_EQ(script_mesh_linear_full(params), 0);
    EXPECT_EQ(Scene.addedObjects[0]->nVertices, 8);
    // No added object has number 5. The answer is 0 just as for a successful weld, so callers
    // cannot tell the two apart by the result.
    params[0].int_value = 5;
    EXPECT_EQ(script_mesh_linear(params), 0);
    ActualScene = before;
}

// The built-ins reached from a scene script: the first welds across the
// texture seams of a cube of split sides, the second finds no object.
TEST_F(Housekeeping, WeldBuiltinsFromAScript) {
    Build(0, 1);
    Scene.addedObjects[0]->Free();
    Scene.addedObjects[0]->Cube2(1, 1, 1);
    const char text[] =
        "{\n"
        "int full;\nint missing;\n"
        "void OPEN()\n{\n  full = meshLinearFull(0);\n  missing = meshLinear(3);\n}\n"
        "void LOOP()\n{\n}\n"
        "void CLOSE()\n{\n}\n"
        "}\n";
    Program *p = new Program();
    ASSERT_TRUE(ScriptLoadText(p, text, Translate, Class));
    // Only OPEN is run, and it makes both built-in calls.
    p->open->intExecute(nullptr, nullptr);
    // Starting at -1, which neither call answers, makes the test fail if a global is not found by
    // name.
    int full = -1, missing = -1;
    for (int i = 0; i < p->nglobals; i++) {
        if (p->globals[i].name && strcmp(p->globals[i].name, "full") == 0) full = p->globals[i].int_value;
        if (p->globals[i].name && strcmp(p->globals[i].name, "missing") == 0) missing = p->globals[i].int_value;
    }
    // Both answer 0; the weld shows in the mesh.
    EXPECT_EQ(full, 0);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(Scene.addedObjects[0]->nVertices, 8);
    p->Release();
    delete p;
}
