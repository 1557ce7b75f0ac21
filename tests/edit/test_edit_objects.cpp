// Conversion between the tables, detaching, the current-object steps shared
// by the branches, and the selection commands.
#include "edit_fixture.h"

#include "mesh/pob.h"

#include <cstdlib>
#include <set>

TEST_F(EditScene, ConvertAddedToWorld) {
    World(Box("W0"));
    World(Box("W1"));
    for (int i = 0; i < 5; i++) Added(Box(("A" + std::to_string(i)).c_str()));
    CObject3D *a3 = s->addedObjects[3], *a4 = s->addedObjects[4];
    // Taken before the line runs, because conversion turns the faces. A negative product of old
    // and new volume later proves the winding was reversed, whichever sign the box started with.
    const float v3 = SignedVolume(a3);
    // A selection tag is planted so that the check on the converted mesh can show that conversion
    // clears it.
    a3->Faces[0].Tag2 = 1;
    s->firstSelectedWorldObject = 3;
    TOGGLE_ADDED = 1;
    EXPECT_TRUE(Run("CONVERT_TO_WORLD"));
    EXPECT_EQ(s->nbAddedObjects, 4);
    EXPECT_EQ(s->addedObjects[3], a4);
    EXPECT_EQ(s->addedObjects[4], nullptr);
    ASSERT_EQ(s->nbObjects, 3);
    // Two world objects were there before, so the converted one is appended at index 2, and its
    // new name carries that same index.
    CObject3D *w = s->objects[2];
    EXPECT_STREQ(w->Name, "WO 2");
    EXPECT_EQ(w->Env, 2);
    EXPECT_EQ(w->nKeys, 0);
    EXPECT_EQ(w->Faces[0].Tag2, 0);
    EXPECT_EQ(w->Modified, 1);
    EXPECT_LT(SignedVolume(w) * v3, 0.0f);
    EXPECT_FLOAT_EQ(w->Bounds[3] - w->Bounds[0], 2.0f);
    EXPECT_EQ(s->firstSelectedWorldObject, 2);
    EXPECT_EQ(s->secondSelectedWorldObject, 2);
    EXPECT_EQ(TOGGLE_ADDED, 0);
    // The three-word spelling; another third word is unrecognised.
    TOGGLE_ADDED = 1;
    // The first conversion moved the current index to 2, the new world entry. It is set back so
    // that the line addresses the first of the four remaining added objects.
    s->firstSelectedWorldObject = 0;
    EXPECT_TRUE(Run("CONVERT TO WORLD"));
    EXPECT_EQ(s->nbObjects, 4);
    EXPECT_STREQ(s->objects[3]->Name, "WO 3");
    EXPECT_FALSE(Run("CONVERT TO OTHER"));
    EXPECT_FALSE(Run("CONVERT"));
    EXPECT_EQ(s->nbObjects, 4);
    // No object at the index: nothing moves, the target still switches.
    TOGGLE_ADDED = 1;
    // Three added objects are left at this point, so index 40 addresses none of them.
    s->firstSelectedWorldObject = 40;
    EXPECT_TRUE(Run("CONVERT_TO_WORLD"));
    EXPECT_EQ(s->nbObjects, 4);
    EXPECT_EQ(TOGGLE_ADDED, 0);
}

// Kind 0 shares the winding of added objects and kind 2 has the opposite one. The exterior box
// must therefore be turned on its way to the added table, while the kind 0 box goes over with its
// faces as they are.
TEST_F(EditScene, ConvertWorldToAddedKeepsTheAddedWinding) {
    World(Box("E", 0));
    World(Box("X", 2));
    Added(Box("A"));
    const float v0 = SignedVolume(s->objects[0]), v2 = SignedVolume(s->objects[1]);
    // A morph key and its name on the exterior object: both are dropped.
    CObject3D *x = s->objects[1];
    x->nKeys = 1;
    // One key entry per vertex, allocated on the heap like the text below. The mesh owns both, so
    // conversion has to release them as well as reset the count and the pointer.
    x->VerticesKeys[0] = new CShortVertex[x->nVertices]();
    x->Text = strdup("key0");
    s->firstSelectedWorldObject = 1;
    EXPECT_TRUE(Run("CONVERT_TO_ADDED"));
    ASSERT_EQ(s->nbAddedObjects, 2);
    CObject3D *a = s->addedObjects[1];
    EXPECT_STREQ(a->Name, "WOA 1");
    EXPECT_EQ(a->Env, 0);
    EXPECT_EQ(a->nKeys, 0);
    EXPECT_EQ(a->Text, nullptr);
    // A negative product means turned faces: this object had kind 2. The kind 0 object further
    // down gives a positive product, so it was not turned.
    EXPECT_LT(SignedVolume(a) * v2, 0.0f);
    EXPECT_EQ(TOGGLE_ADDED, 1);
    EXPECT_EQ(s->nbObjects, 1);
    s->firstSelectedWorldObject = 0;
    EXPECT_TRUE(Run("CONVERT TO ADDED"));
    EXPECT_GT(SignedVolume(s->addedObjects[2]) * v0, 0.0f);
    EXPECT_EQ(s->nbObjects, 0);
    // Nothing left: no change, the target stays.
    TOGGLE_ADDED = 0;
    EXPECT_TRUE(Run("CONVERT_TO_ADDED"));
    // This differs from CONVERT_TO_WORLD, which switches the target even when it finds no object
    // to move.
    EXPECT_EQ(TOGGLE_ADDED, 0);
    EXPECT_EQ(s->nbAddedObjects, 3);
}

TEST_F(EditScene, ConvertSelectedObjects) {
    // Each box gets its own x position, 0 to 5. Conversion renames objects and removal can reorder
    // a table, so the position is what identifies a box afterwards.
    for (int i = 0; i < 6; i++) Added(Box(("A" + std::to_string(i)).c_str(), 1, (float)i));
    TOGGLE_SELECTION = 1;
    TOGGLE_ADDED = 1;
    WorldObjectSelected[1] = WorldObjectSelected[4] = 1;
    EXPECT_TRUE(Run("CONVERT_TO_WORLD"));
    ASSERT_EQ(s->nbObjects, 2);
    ASSERT_EQ(s->nbAddedObjects, 4);
    // Sets compare which objects moved and which stayed, without fixing the order within either
    // table.
    std::set<float> moved, stayed;
    for (int i = 0; i < 2; i++) moved.insert(s->objects[i]->Coo.x);
    for (int i = 0; i < 4; i++) stayed.insert(s->addedObjects[i]->Coo.x);
    EXPECT_EQ(moved, std::set<float>({1.0f, 4.0f}));
    EXPECT_EQ(stayed, std::set<float>({0.0f, 2.0f, 3.0f, 5.0f}));
    // The current index ends on the last object appended: two objects moved into an empty world
    // table take indexes 0 and 1.
    EXPECT_EQ(s->firstSelectedWorldObject, 1);
    EXPECT_EQ(TOGGLE_ADDED, 0);
    // Every flag set: the whole table moves back, each object once.
    for (int i = 0; i < 2; i++) WorldObjectSelected[i] = 1;
    EXPECT_TRUE(Run("CONVERT_TO_ADDED"));
    EXPECT_EQ(s->nbObjects, 0);
    EXPECT_EQ(s->nbAddedObjects, 6);
    // No flag set: nothing moves, the added target stays off.
    for (int i = 0; i < 6; i++) WorldObjectSelected[i] = 0;
    // Switched off by hand, since converting to added objects turns it on; otherwise the check
    // below could not tell whether this line left it alone.
    TOGGLE_ADDED = 0;
    EXPECT_TRUE(Run("CONVERT_TO_ADDED"));
    EXPECT_EQ(TOGGLE_ADDED, 0);
    EXPECT_EQ(s->nbAddedObjects, 6);
}

// DETACH splits the current mesh by its second face tags: tagged faces go into a new object at the
// end of the table, the others stay in the old slot. Here 10 of 100 faces are tagged, which leaves
// 90 in slot 1 and puts 10 in slot 2.
TEST_F(EditScene, DetachSelectedFaces) {
    World(Box("BASE", 1, 3.0f));
    CObject3D *o = Strip(100);
    o->Coo.Init(3.0f, 4.0f, 5.0f);
    o->Rot.Init(10.0f, 0.0f, 0.0f);
    o->Env = 1;
    World(o);
    for (int f = 0; f < 10; f++) o->Faces[f].Tag2 = 1;
    // A first tag does not select a face for detaching. Face 50 stays with the kept part, and its
    // tag has to be cleared there too.
    o->Faces[50].Tag = 7;
    s->firstSelectedWorldObject = 1;
    EXPECT_TRUE(Run("DETACH"));
    ASSERT_EQ(s->nbObjects, 3);
    CObject3D *k = s->objects[1], *d = s->objects[2];
    EXPECT_EQ(k->nFaces, 90);
    EXPECT_EQ(d->nFaces, 10);
    // Three vertices for each of the 10 detached faces; vertices used by the kept faces alone are
    // not carried along.
    EXPECT_EQ(d->nVertices, 30);
    EXPECT_EQ(d->Env, 0);
    // The detached part becomes the current object, and the slot it was cut from becomes the
    // second selection.
    EXPECT_EQ(s->firstSelectedWorldObject, 2);
    EXPECT_EQ(s->secondSelectedWorldObject, 1);
    // The new object keeps the position of its source but not the rotation of 10 degrees about x,
    // nor its kind: that falls to 0.
    EXPECT_FLOAT_EQ(d->Coo.y, 4.0f);
    EXPECT_FLOAT_EQ(d->Rot.x, 0.0f);
    EXPECT_FLOAT_EQ(d->Vertices[0].Stok.x, 0.0f);
    for (CObject3D *m : {k, d})
        for (int f = 0; f < m->nFaces; f++) ASSERT_EQ(m->Faces[f].Tag | m->Faces[f].Tag2, 0);
    // Without selected faces: every face stays, an empty object comes.
    EXPECT_TRUE(Run("DETACH"));
    EXPECT_EQ(s->nbObjects, 4);
    // The current object is now the part detached before, whose tags were cleared, so nothing in
    // it counts as selected.
    EXPECT_EQ(s->objects[2]->nFaces, 10);
    EXPECT_EQ(s->objects[3]->nFaces, 0);
    // Out of range: nothing.
    s->firstSelectedWorldObject = -1;
    EXPECT_TRUE(Run("DETACH"));
    EXPECT_EQ(s->nbObjects, 4);
}

TEST_F(EditScene, SelectedTakesAnyNumber) {
    World(Box("A"));
    s->firstSelectedWorldObject = 0;
    // The number is stored without a range check, so code that uses the index has to go through a
    // checked lookup such as EditCurrentObject, which gives null here.
    EXPECT_TRUE(Run("SELECTED 9000"));
    EXPECT_EQ(s->firstSelectedWorldObject, 9000);
    EXPECT_EQ(s->secondSelectedWorldObject, 0);
    EXPECT_EQ(EditCurrentObject(s), nullptr);
    EXPECT_TRUE(Run("SETPLAIN"));  // addresses nothing
    EXPECT_TRUE(Run("DETACH"));
    EXPECT_EQ(s->nbObjects, 1);
    // A missing number reads as 0.
    EXPECT_TRUE(Run("SELECTED"));
    EXPECT_EQ(s->firstSelectedWorldObject, 0);
}

// --- Shared steps ------------------------------------------------------------------

TEST_F(EditScene, SlotProceduresReleaseEverything) {
    // A mesh with every owned part: the leak checker sees anything left.
    CObject3D *o = Box("FULL");
    // The owned parts come from different allocators: new for the physics objects and the ghost
    // mesh, malloc for the sphere nodes and the partition, strdup for the text. Each has to be
    // released by its matching call, and the child and the ghost need a release of their own.
    o->Physic.pob = new CPOB();
    o->Physic.pob->Child1 = new CPOB();
    o->Physic.sphereTree = new CSphereTree();
    o->Physic.sphereTree->nodes = (SphereNode *)malloc(4 * sizeof(SphereNode));
    o->Physic.sphereTree->count = 4;
    o->Physic.spherePartition = malloc(64);
    o->Ghost = Box("GHOST");
    o->Text = strdup("text");
    World(Box("A"));
    World(o);
    World(Box("C"));
    CObject3D *a = s->objects[0], *c = s->objects[2];
    s->firstSelectedWorldObject = 1;
    // Replacing the current object keeps the others and the count.
    CObject3D *m = Box("NEW");
    EXPECT_TRUE(EditReplaceCurrent(s, m));
    EXPECT_EQ(s->objects[0], a);
    EXPECT_EQ(s->objects[1], m);
    EXPECT_EQ(s->objects[2], c);
    EXPECT_EQ(s->nbObjects, 3);
    // Outside the table the new mesh is released.
    s->firstSelectedWorldObject = 3;
    // With three objects the valid indexes are 0 to 2, so 3 is the first one refused. The
    // procedure takes over the new mesh in either case, and the caller must not use it after a
    // false result.
    EXPECT_FALSE(EditReplaceCurrent(s, Box("LOST")));
    // Removing moves the last object and its flag in.
    WorldObjectSelected[2] = 1;
    // The table holds a, m, c with the flag of c set. Removing index 0 puts c and its flag there,
    // empties slot 2 and clears its flag. The object is marked changed because its slot is a new
    // one.
    EditRemoveEntry(s, false, 0);
    EXPECT_EQ(s->nbObjects, 2);
    EXPECT_EQ(s->objects[0], c);
    EXPECT_EQ(c->Modified, 1);
    EXPECT_EQ(WorldObjectSelected[0], 1);
    EXPECT_EQ(WorldObjectSelected[2], 0);
    EXPECT_EQ(s->objects[2], nullptr);
    // Index 1 is now the last entry, so no other object has to move in. Index 5 lies outside the
    // table and is ignored, which leaves a count of 1.
    EditRemoveEntry(s, false, 1);
    EditRemoveEntry(s, false, 5);
    EXPECT_EQ(s->nbObjects, 1);
    EditReleaseObject(nullptr);
}

TEST_F(EditScene, AppendRefusesAFullTable) {
    // Only the count is raised and no entries are filled, so the refusal must come from the count
    // alone. It has to go back to 0 before real objects are appended.
    s->nbAddedObjects = EDIT_MAX_OBJECTS;
    EXPECT_EQ(EditAppendAdded(s, Box("X")), -1);  // released, not stored
    EXPECT_FALSE(EditTableHasRoom(s, true));
    s->nbAddedObjects = 0;
    EXPECT_EQ(EditAppendAdded(s, nullptr), -1);
    EXPECT_EQ(EditAppendAdded(s, Box("Y")), 0);
    // A full world table: conversion and detaching keep everything.
    Added(Box("Z"));
    // The room check has to come before the source entry is removed; otherwise the object would be
    // lost when the world table refuses it.
    s->nbObjects = EDIT_MAX_OBJECTS;
    TOGGLE_ADDED = 1;
    s->firstSelectedWorldObject = 0;
    EXPECT_TRUE(Run("CONVERT_TO_WORLD"));
    EXPECT_TRUE(Run("DETACH"));
    EXPECT_EQ(s->nbAddedObjects, 2);
    EXPECT_EQ(s->addedObjects[0]->nFaces, 12);
    s->nbObjects = 0;
}

TEST(EditSteps, RecentreTagsAndPlacement) {
    CObject3D *o = new CObject3D;
    o->Init(3, 1);
    o->Faces[0] = CFace();
    // All three points coincide, so the centre is (5, 0, 0) however it is computed, and each
    // vertex becomes 5 - 5 = 0 after recentring.
    for (int i = 0; i < 3; i++) o->Vertices[i].Stok.Init(5.0f, 0.0f, 0.0f);
    o->Faces[0].Init(0, 1, 2);
    // A value other than 1 shows that the tag is copied as it is, sign included, and not reduced
    // to a yes or no.
    o->Faces[0].Tag2 = -2;
    o->Rot.Init(1, 2, 3);
    EditRecentre(o);
    EXPECT_FLOAT_EQ(o->Coo.x, 5.0f);
    EXPECT_FLOAT_EQ(o->Vertices[1].Stok.x, 0.0f);
    EXPECT_FLOAT_EQ(o->Rot.z, 0.0f);
    EXPECT_TRUE(EditSecondTagsToTags(o));
    EXPECT_EQ(o->Faces[0].Tag, -2);
    EditClearTags(o);
    // The result tells whether a face carried a second tag; after clearing, none does.
    EXPECT_FALSE(EditSecondTagsToTags(o));
    CObject3D *p = Box("NAME", 2, 7.0f);
    // The target comes first and the source second. Position and kind are copied here, while the
    // name needs the separate call below.
    EditCopyPlacement(o, p);
    EditKeepName(o, p);
    EXPECT_FLOAT_EQ(o->Coo.x, 7.0f);
    EXPECT_EQ(o->Env, 2);
    EXPECT_STREQ(o->Name, "NAME");
    EditReleaseObject(o);
    EditReleaseObject(p);
}

// --- Selection ---------------------------------------------------------------------

TEST_F(EditScene, SelectByNameAndTexture) {
    World(Box("door"));
    World(Box("door*"));
    World(Box("window"));
    // A mesh without faces has no texture number at all, so even a search for texture 0 must pass
    // it by.
    World(new CObject3D);  // no faces
    s->objects[2]->Faces[5].nT = 7;
    TOGGLE_ADDED = 1;
    WorldObjectSelected[9] = 1;
    EXPECT_TRUE(Run("SELECTBYNAMES door"));
    EXPECT_EQ(TOGGLE_SELECTION, 1);
    EXPECT_EQ(TOGGLE_ADDED, 1);  // the target does not change
    EXPECT_EQ(WorldObjectSelected[0], 1);
    EXPECT_EQ(WorldObjectSelected[1], 0);  // no wild cards: exact names
    EXPECT_EQ(WorldObjectSelected[9], 1);  // past the count: kept
    // The asterisk is an ordinary character, so no name equals "do*". The flags inside the count
    // are still rewritten, which drops the earlier match.
    Run("SELECTBYNAMES do*");
    for (int i = 0; i < 4; i++) EXPECT_EQ(WorldObjectSelected[i], 0);
    Run("SELECTBYNAMES door*");
    EXPECT_EQ(WorldObjectSelected[1], 1);
    EXPECT_EQ(s->objects[2]->Modified, 1);
    // One matching face is enough: only face 5 of the window box has texture 7. Its other faces
    // keep texture 0, which is why the search for 0 below finds it as well.
    Run("SELECTBYTEXTURE 7");
    EXPECT_EQ(WorldObjectSelected[2], 1);
    EXPECT_EQ(WorldObjectSelected[1], 0);
    Run("SELECTBYTEXTURE");  // texture 0: every box, not the empty object
    EXPECT_EQ(WorldObjectSelected[0] + WorldObjectSelected[1] + WorldObjectSelected[2], 3);
    EXPECT_EQ(WorldObjectSelected[3], 0);
    // The added forms walk the added table.
    Added(Box("door"));
    Added(Box("x"));
    s->addedObjects[1]->Faces[0].nT = 3;
    Run("SELECTADDEDBYNAMES door");
    EXPECT_EQ(WorldObjectSelected[0], 1);
    EXPECT_EQ(WorldObjectSelected[1], 0);
    EXPECT_EQ(WorldObjectSelected[2], 1);  // a world flag past the added count
    Run("SELECTADDEDBYTEXTURE 3");
    EXPECT_EQ(WorldObjectSelected[0], 0);
    EXPECT_EQ(WorldObjectSelected[1], 1);
}

TEST_F(EditScene, SelectByPropertyText) {
    World(Box("W"));
    const char *texts[] = {"LIGHT:1", nullptr, "SHADOW:0\nLIGHT:2", "X"};
    for (const char *t : texts) {
        CObject3D *o = Box("A");
        if (t) o->Text = strdup(t);
        Added(o);
    }
    s->firstSelectedWorldObject = 0;
    EXPECT_TRUE(Run("SELECTADDEDBYSCRIPT LIGHT"));
    EXPECT_EQ(WorldObjectSelected[0] + WorldObjectSelected[2], 2);
    EXPECT_EQ(WorldObjectSelected[1] + WorldObjectSelected[3], 0);
    // Of the two matches, 0 and 2, the last one becomes the current object.
    EXPECT_EQ(s->firstSelectedWorldObject, 2);
    EXPECT_EQ(TOGGLE_ADDED, 1);
    // The world object was current when the line came in, and it carries the changed mark although
    // the command moved the target to the added objects.
    EXPECT_EQ(s->objects[0]->Modified, 1);
    Run("SELECTADDEDBYSCRIPTLESS LIGHT");
    // Only "X" passes: it has a text without the word. Entry 1 has no text at all and is left out
    // here; SELECTADDEDWITHOUTSCRIPT is the command that finds it.
    EXPECT_EQ(WorldObjectSelected[3], 1);
    EXPECT_EQ(WorldObjectSelected[0] + WorldObjectSelected[1] + WorldObjectSelected[2], 0);
    EXPECT_EQ(s->firstSelectedWorldObject, 3);
    Run("SELECTADDEDBYSCRIPT");  // an empty word is in every text
    EXPECT_EQ(WorldObjectSelected[1], 0);
    EXPECT_EQ(WorldObjectSelected[0] + WorldObjectSelected[2] + WorldObjectSelected[3], 3);
    Run("SELECTADDEDWITHOUTSCRIPT");
    EXPECT_EQ(WorldObjectSelected[1], 1);
    EXPECT_EQ(s->firstSelectedWorldObject, 1);
    // None passes: flags cleared, switches and current object kept.
    s->addedObjects[1]->Text = strdup("Y");
    TOGGLE_ADDED = TOGGLE_SELECTION = 0;
    s->firstSelectedWorldObject = 0;
    Run("SELECTADDEDWITHOUTSCRIPT");
    for (int i = 0; i < 4; i++) EXPECT_EQ(WorldObjectSelected[i], 0);
    EXPECT_EQ(TOGGLE_ADDED + TOGGLE_SELECTION + s->firstSelectedWorldObject, 0);
    Run("SELECTADDEDBYSCRIPT " + std::string(300, 'L'));
    for (int i = 0; i < 4; i++) EXPECT_EQ(WorldObjectSelected[i], 0);
}

TEST_F(EditScene, WholeTablesInversionAndSingleFlags) {
    World(Box("A", 0));
    World(Box("B", 2));
    World(Box("C", 1));
    Added(Box("D"));
    TOGGLE_ADDED = 1;
    Run("ALLWORLD");
    EXPECT_EQ(TOGGLE_ADDED, 0);
    EXPECT_EQ(WorldObjectSelected[0] + WorldObjectSelected[1] + WorldObjectSelected[2], 3);
    // Kinds 0 and 1 are selected and kind 2 is left out, so the flag of the second box is cleared.
    Run("ALLINTERIOR");
    EXPECT_EQ(WorldObjectSelected[1], 0);
    EXPECT_EQ(WorldObjectSelected[0] + WorldObjectSelected[2], 2);
    WorldObjectSelected[0] = 2;
    Run("INVSELECTION");
    EXPECT_EQ(WorldObjectSelected[0], 1);  // bit 0 of 2 was clear
    EXPECT_EQ(WorldObjectSelected[1], 1);
    EXPECT_EQ(WorldObjectSelected[2], 0);
    Run("ALLADDED");
    EXPECT_EQ(TOGGLE_ADDED, 1);
    EXPECT_EQ(WorldObjectSelected[0], 1);
    EXPECT_EQ(WorldObjectSelected[2], 0);  // past the added count
    // WOS: one flag of the edit target; out of range does nothing.
    ClearMarks();
    Run("WOS 0");
    EXPECT_EQ(WorldObjectSelected[0], 0);
    EXPECT_EQ(s->addedObjects[0]->Modified, 1);
    // With a single added object only index 0 is in range, so the first four lines change no flag
    // yet still count as recognised.
    for (const char *line : {"WOS 1", "WOS -1", "WOS 8192", "WOS 2147483647", "WOS x"}) EXPECT_TRUE(Run(line));
    // The flag was cleared by "WOS 0" above, and the same toggle sets it again.
    EXPECT_EQ(WorldObjectSelected[0], 1);  // "WOS x" reads 0
    // This 1 is left over from INVSELECTION; neither ALLADDED nor "WOS 1" reaches past the one
    // added object.
    EXPECT_EQ(WorldObjectSelected[1], 1);
}

// XCHG swaps the entries at the first and second selected indexes but still returns false, so its
// result does not tell whether a swap took place.
TEST_F(EditScene, ExchangeGoesOn) {
    World(Box("A"));
    World(Box("B"));
    World(Box("C"));
    CObject3D *a = s->objects[0], *c = s->objects[2];
    s->firstSelectedWorldObject = 2;
    s->secondSelectedWorldObject = 0;
    EXPECT_FALSE(Run("XCHG"));
    EXPECT_EQ(s->objects[0], c);
    EXPECT_EQ(s->objects[2], a);
    ClearMarks();
    // Both indexes are 2: the entry is exchanged with itself and stays where it is.
    s->secondSelectedWorldObject = 2;
    EXPECT_FALSE(Run("XCHG"));
    EXPECT_EQ(s->objects[2], a);
    EXPECT_EQ(a->Modified, 1);
    // Index 3 is past the three objects, so the table must stay unchanged.
    s->secondSelectedWorldObject = 3;
    EXPECT_FALSE(Run("XCHG"));
    TOGGLE_SELECTION = 1;
    // Both indexes are valid again, 2 and 0, so it is selection mode alone that prevents the swap;
    // c is still in slot 0 afterwards.
    s->secondSelectedWorldObject = 0;
    EXPECT_FALSE(Run("XCHG"));
    EXPECT_EQ(s->objects[0], c);
}
