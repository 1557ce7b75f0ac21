// The replace, merge, flatten, extrude and tag keywords, the vertex and face
// commands and the panel-command switch, run as command lines on the scene.
#include "edit_fixture.h"

#include "edit/scene_mesh_tools.h"
#include "mesh/repair.h"
#include "mesh/extrude.h"
#include "scene/skeleton.h"

#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

// A flat square of side 2 s in y = 0 centred on the origin, faces up.
CObject3D *Ground(float s) {
    CObject3D *o = new CObject3D;
    o->Init(4, 2);
    for (int i = 0; i < 4; i++) o->Vertices[i] = CVertex();
    o->Vertices[0].Stok.Init(-s, 0, -s);
    o->Vertices[1].Stok.Init(s, 0, -s);
    o->Vertices[2].Stok.Init(s, 0, s);
    o->Vertices[3].Stok.Init(-s, 0, s);
    o->Faces[0] = CFace();
    o->Faces[1] = CFace();
    o->Faces[0].Init(0, 1, 2);
    o->Faces[1].Init(0, 2, 3);
    o->SetFaces();
    o->CalculateNormals(-1);
    snprintf(o->Name, sizeof(o->Name), "GROUND");
    return o;
}

using EditFaces = EditScene;

TEST_F(EditFaces, ApplyKeepsWorldPositions) {
    CObject3D *o = Box("A", 1, 5.0f);
    o->Rot.Init(0, 90, 0);
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Stok.x += 0.5f;  // off-centre
    s->firstSelectedWorldObject = World(o);
    const std::vector<CVector> before = WorldOf(o);
    EXPECT_TRUE(Run("APPLY"));
    ExpectNear(o->Rot, MakeVector(0, 0, 0), 0.0f);
    const std::vector<CVector> after = WorldOf(o);
    for (size_t i = 0; i < before.size(); i++) ExpectNear(after[i], before[i], 1e-4f);
    ExpectNear(o->Center(), MakeVector(0, 0, 0), 1e-5f);
    CVector mean = MakeVector(0, 0, 0);
    for (const CVector &p : before) mean += p;
    ExpectNear(o->Coo, mean * (1.0f / (float)before.size()), 1e-4f);
    EXPECT_GT(std::fabs(o->Coo.z), 0.4f);  // the off-centre part turned onto z
}

TEST_F(EditFaces, Replace2KeepsPlacementKindAndGroup) {
    Bank_Object[1] = Strip(2);
    struct {
        int kind, group;
        CVector coo, rot;
    } keep[] = {{0, 1, MakeVector(1, 2, 3), MakeVector(10, 0, 0)}, {2, 3, MakeVector(-4, 0, 1), MakeVector(0, 0, 30)}};
    for (auto &k : keep) {
        CObject3D *o = Box("OLD", k.kind);
        o->Coo = k.coo;
        o->Rot = k.rot;
        o->Group = k.group;
        const int i = World(o);
        WorldObjectSelected[i] = 1;
    }
    World(Box("UNSELECTED"));
    TOGGLE_SELECTION = 1;
    EXPECT_TRUE(Run("REPLACE2"));
    for (int i = 0; i < 2; i++) {
        CObject3D *o = s->objects[i];
        EXPECT_EQ(o->nFaces, 2);
        EXPECT_STREQ(o->Name, "STRIP");
        EXPECT_EQ(o->Env, keep[i].kind);
        EXPECT_EQ(o->Group, keep[i].group);
        ExpectNear(o->Coo, keep[i].coo, 0.0f);
        ExpectNear(o->Rot, keep[i].rot, 0.0f);
        EXPECT_EQ(o->Modified, 1);
    }
    EXPECT_EQ(s->objects[2]->nFaces, 12);
    EXPECT_NE(s->objects[0], Bank_Object[1]);
    // An empty bank entry leaves everything as it was.
    CObject3D *first = s->objects[0];
    EXPECT_TRUE(Run("REPLACE3"));
    EXPECT_EQ(s->objects[0], first);
}

// REPLACE1 to REPLACE4 take banks 0 to 3: the current object becomes a
// copy of the bank's object at its own place.
TEST_F(EditFaces, EveryReplaceTakesItsBank) {
    for (int b = 0; b < 4; b++) Bank_Object[b] = Strip(b + 1);
    CObject3D *o = Box("OLD");
    o->Coo = MakeVector(5, 6, 7);
    s->firstSelectedWorldObject = World(o);
    const char *lines[] = {"REPLACE1", "REPLACE2", "REPLACE3", "REPLACE4"};
    for (int b = 0; b < 4; b++) {
        EXPECT_TRUE(Run(lines[b]));
        CObject3D *now = s->objects[0];
        EXPECT_EQ(now->nFaces, b + 1) << lines[b];
        EXPECT_NE(now, Bank_Object[b]) << lines[b];
        ExpectNear(now->Coo, MakeVector(5, 6, 7), 0.0f);
        EXPECT_EQ(now->Modified, 1);
    }
}

// OPTIMIZE: the current object, or with TOGGLE_SELECTION 1 every selected
// one, becomes its welded, merged copy with its name kept.
TEST_F(EditFaces, OptimizeWeldsTheAddressedObjects) {
    auto grid = [](const char *name) {
        CObject3D *g = new CObject3D;
        g->Grid(4, 4, 4);
        snprintf(g->Name, sizeof(g->Name), "%s", name);
        return g;
    };
    CObject3D *ref = grid("REF");
    CObject3D *want = Optimize(ref);
    ASSERT_NE(want, nullptr);
    ASSERT_LT(want->nFaces, ref->nFaces);
    const char *names[] = {"A", "B", "C"};
    for (int i = 0; i < 3; i++) WorldObjectSelected[World(grid(names[i]))] = i != 1;
    CObject3D *before[3] = {s->objects[0], s->objects[1], s->objects[2]};
    s->firstSelectedWorldObject = 1;
    EXPECT_TRUE(Run("OPTIMIZE"));
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(s->objects[i] != before[i], i == 1) << i;
        EXPECT_STREQ(s->objects[i]->Name, names[i]);
    }
    EXPECT_EQ(s->objects[1]->nVertices, want->nVertices);
    EXPECT_EQ(s->objects[1]->nFaces, want->nFaces);
    TOGGLE_SELECTION = 1;
    CObject3D *middle = s->objects[1];
    EXPECT_TRUE(Run("OPTIMIZE"));
    TOGGLE_SELECTION = 0;
    EXPECT_EQ(s->objects[1], middle);
    for (int i : {0, 2}) {
        EXPECT_NE(s->objects[i], before[i]) << i;
        EXPECT_EQ(s->objects[i]->nFaces, want->nFaces) << i;
        EXPECT_STREQ(s->objects[i]->Name, names[i]);
        WorldObjectSelected[i] = 0;
    }
    // A current index outside the table: nothing.
    s->firstSelectedWorldObject = 7;
    CObject3D *first = s->objects[0];
    EXPECT_TRUE(Run("OPTIMIZE"));
    EXPECT_EQ(s->objects[0], first);
    EditReleaseObject(ref);
    EditReleaseObject(want);
}

// VERTICES SPLIT: the edges whose two ends are selected are split at their
// midpoints (a face with one such edge becomes two); with none selected
// the mesh keeps its faces.
TEST_F(EditFaces, VerticesSplitHalvesTheSelectedEdges) {
    CObject3D *o = Strip(2);
    o->Coo = MakeVector(1, 0, 0);
    s->firstSelectedWorldObject = World(o);
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Index = 0;
    EXPECT_TRUE(Run("VERTICES SPLIT"));
    EXPECT_EQ(s->objects[0]->nFaces, 2);
    EXPECT_EQ(s->objects[0]->nVertices, 6);
    CObject3D *m = s->objects[0];
    m->Vertices[0].Index = m->Vertices[1].Index = 1;  // the first face's (0,0)-(1,0) edge
    EXPECT_TRUE(Run("VERTICES SPLIT"));
    CObject3D *r = s->objects[0];
    ASSERT_EQ(r->nFaces, 3);
    ASSERT_EQ(r->nVertices, 7);
    ExpectNear(r->Vertices[6].Stok, MakeVector(0.5f, 0, 0), 1e-6f);
    for (int f = 0; f < r->nFaces; f++) EXPECT_EQ(r->Faces[f].Tag | r->Faces[f].Tag2, 0);
    // Without a current object: nothing.
    s->firstSelectedWorldObject = 4;
    EXPECT_TRUE(Run("VERTICES SPLIT"));
    EXPECT_EQ(s->objects[0], r);
}

TEST_F(EditFaces, AddToSelectedMergesPreviousIntoCurrent) {
    // The indexes are only held below the new count: they do not follow the
    // merged object, and the selection flags stay with their entries.
    struct Case {
        int current, previous;
        int mergedAt;           // index of the merged object afterwards
        const char *names[3];   // names at 0, 1, 2 afterwards ("" the merged one)
        int currentAfter, previousAfter;
    } cases[] = {
        {0, 2, 0, {"", "B", "D"}, 0, 2},   // the last object moves into the previous one's entry
        {0, 3, 0, {"", "B", "C"}, 0, 2},   // the previous object was last: its entry is only cleared
        {3, 1, 1, {"A", "", "C"}, 2, 1},   // the current object was last: it moves to the previous entry
    };
    for (const Case &c : cases) {
        EmptyScene(s);
        const char *names[] = {"A", "B", "C", "D"};
        for (int i = 0; i < 4; i++) World(Box(names[i], 1, 10.0f * (float)i));
        s->firstSelectedWorldObject = c.current;
        s->secondSelectedWorldObject = c.previous;
        for (int i = 0; i < 4; i++) WorldObjectSelected[i] = i + 1;
        EXPECT_TRUE(Run("ADDTOSELECTED"));
        ASSERT_EQ(s->nbObjects, 3);
        EXPECT_EQ(s->objects[3], nullptr);
        EXPECT_EQ(s->firstSelectedWorldObject, c.currentAfter);
        EXPECT_EQ(s->secondSelectedWorldObject, c.previousAfter);
        for (int i = 0; i < 4; i++) EXPECT_EQ(WorldObjectSelected[i], i + 1);
        memset(WorldObjectSelected, 0, 4 * sizeof(WorldObjectSelected[0]));
        for (int i = 0; i < 3; i++) {
            ASSERT_NE(s->objects[i], nullptr);
            if (i == c.mergedAt) {
                EXPECT_EQ(s->objects[i]->nFaces, 24);
                EXPECT_EQ(s->objects[i]->Env, 0);
            } else {
                EXPECT_STREQ(s->objects[i]->Name, c.names[i]);
            }
        }
        // Both meshes keep their world places: the merged object spans them.
        CObject3D *m = s->objects[c.mergedAt];
        ExpectNear(m->Coo, MakeVector(10.0f * (float)c.current, 0, 0), 0.0f);
        m->Calculate();
        float lo = 1e9f, hi = -1e9f;
        for (int i = 0; i < m->nVertices; i++) {
            lo = std::min(lo, m->Vertices[i].Calc.x);
            hi = std::max(hi, m->Vertices[i].Calc.x);
        }
        const float a = 10.0f * (float)std::min(c.current, c.previous), b = 10.0f * (float)std::max(c.current, c.previous);
        EXPECT_NEAR(lo, a - 1.0f, 1e-4f);
        EXPECT_NEAR(hi, b + 1.0f, 1e-4f);
    }
    // Equal or out-of-range indexes do nothing.
    s->firstSelectedWorldObject = s->secondSelectedWorldObject = 1;
    EXPECT_TRUE(Run("ADDTOSELECTED"));
    s->secondSelectedWorldObject = 7;
    EXPECT_TRUE(Run("ADDTOSELECTED"));
    EXPECT_EQ(s->nbObjects, 3);
}

TEST_F(EditFaces, FlattenOverFlatGround) {
    struct Case {
        const char *line;
        float sink;
    } cases[] = {{"FLATTEN", 0.0f}, {"FLATTEN 0", 0.0f}, {"FLATTEN 10", 0.01f}};
    for (const Case &c : cases) {
        EmptyScene(s);
        World(Ground(50.0f));
        CObject3D *o = Box("A", 1, 0.3f);
        o->Coo.Init(0.3f, -0.5f, 0.1f);  // corners at y -1.5 (rise) and 0.5 (drop)
        o->Rot.Init(0, 20, 0);
        World(o);
        s->secondSelectedWorldObject = 0;
        s->firstSelectedWorldObject = 1;
        const std::vector<CVector> before = WorldOf(o);
        EXPECT_TRUE(Run(c.line));
        const std::vector<CVector> after = WorldOf(o);
        for (size_t i = 0; i < before.size(); i++) {
            const float want = before[i].y < 0.0f ? -c.sink : 0.0f;
            EXPECT_NEAR(after[i].y, want, 1e-4f) << c.line << " vertex " << i;
            EXPECT_NEAR(after[i].x, before[i].x, 1e-4f);
            EXPECT_NEAR(after[i].z, before[i].z, 1e-4f);
        }
    }
    // Nothing under the object: every vertex rises by 100.
    CObject3D *far = s->objects[1];
    far->Coo.Init(1000, 0, 0);
    const std::vector<CVector> before = WorldOf(far);
    EXPECT_TRUE(Run("FLATTEN"));
    const std::vector<CVector> after = WorldOf(far);
    for (size_t i = 0; i < before.size(); i++) EXPECT_NEAR(after[i].y, before[i].y + 100.0f, 1e-3f);
}

TEST_F(EditFaces, ExtrusionThenCtrlStepPullsAlongTheNormal) {
    CObject3D *g = Ground(1.0f);
    g->Faces[0].Tag2 = g->Faces[1].Tag2 = 1;
    s->firstSelectedWorldObject = World(g);
    s->FaceSelectMode = 1;
    EXPECT_TRUE(Run("EXTRUSION"));
    CObject3D *e = s->objects[0];
    EXPECT_NE(e, g);
    EXPECT_EQ(s->FaceSelectMode, 0);
    EXPECT_EQ(s->VertexSelectMode, 1);
    EXPECT_EQ(e->nVertices, 4 + 4 + 16);
    EXPECT_EQ(e->nFaces, 2 + 8);
    // The "positive" step goes towards decreasing coordinates: a full step
    // of -1 along the averaged normal (+y), of which a quarter is taken.
    EXPECT_TRUE(Run("TPOSY ++ CTRL"));
    for (int i = 0; i < e->nVertices; i++) {
        const float want = e->Vertices[i].Index ? -0.25f : 0.0f;
        EXPECT_NEAR(e->Vertices[i].Stok.y, want, 1e-5f) << i;
    }
}

TEST_F(EditFaces, CreateTagAddsAMarker) {
    s->firstSelectedWorldObject = World(Box("A"));
    Added(Box("B"));
    s->WorldVisible[0] = s->AddedVisible[0] = 0;
    EXPECT_TRUE(Run("CREATETAG 1 2 3"));
    ASSERT_EQ(s->nbAddedObjects, 2);
    CObject3D *t = s->addedObjects[1];
    EXPECT_STREQ(t->Name, "TAG");
    ExpectNear(t->Coo, MakeVector(1, 2, 3), 0.0f);
    EXPECT_EQ(t->nFaces, 12);
    for (int f = 0; f < t->nFaces; f++) EXPECT_EQ(t->Faces[f].nT, 1023);
    EXPECT_EQ(s->firstSelectedWorldObject, 0);
    EXPECT_EQ(s->WorldVisible[0], 1);
    EXPECT_EQ(s->AddedVisible[0], 1);
}

TEST_F(EditFaces, SelectionModeConversions) {
    CObject3D *o = Strip(8);
    s->firstSelectedWorldObject = World(o);
    // Faces 2 and 5 selected in face mode become their vertices.
    s->FaceSelectMode = 1;
    o->Faces[2].Tag2 = o->Faces[5].Tag2 = 1;
    EXPECT_TRUE(Run("VERTICES SELECT"));
    EXPECT_EQ(s->VertexSelectMode, 1);
    EXPECT_EQ(s->FaceSelectMode, 0);
    for (int i = 0; i < o->nVertices; i++) EXPECT_EQ(o->Vertices[i].Index, (i / 3 == 2 || i / 3 == 5) ? 1 : 0) << i;
    // Vertex 0 and vertex 10 selected: faces 0 and 3 in face mode.
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Index = (i == 0 || i == 10);
    EXPECT_TRUE(Run("FACES SELECT"));
    EXPECT_EQ(s->FaceSelectMode, 1);
    EXPECT_EQ(s->VertexSelectMode, 0);
    for (int f = 0; f < o->nFaces; f++) EXPECT_EQ(o->Faces[f].Tag2, (f == 0 || f == 3) ? 1 : 0) << f;
    // Vertex mode toggles without face mode, key words untouched.
    s->FaceSelectMode = 0;
    EXPECT_TRUE(Run("VERTICES SELECT"));
    EXPECT_EQ(s->VertexSelectMode, 1);
    EXPECT_TRUE(Run("VERTICES SELECT"));
    EXPECT_EQ(s->VertexSelectMode, 0);
    EXPECT_EQ(o->Vertices[10].Index, 1);
    EXPECT_EQ(o->Vertices[3].Index, 0);
    // Another sub-word goes on through the keywords: unrecognised.
    EXPECT_FALSE(Run("VERTICES NOTHING"));
    EXPECT_FALSE(Run("FACES NOTHING"));
}

TEST_F(EditFaces, TagUntagAndReset) {
    CObject3D *o = Strip(10);
    s->firstSelectedWorldObject = World(o);
    s->VertexSelectMode = s->FaceSelectMode = 1;
    EXPECT_TRUE(Run("TAG 3 7 -1 30 99999"));  // out-of-range numbers skipped
    for (int i = 0; i < o->nVertices; i++) EXPECT_EQ(o->Vertices[i].Index, (i == 3 || i == 7) ? 1 : 0) << i;
    for (int f = 0; f < o->nFaces; f++) EXPECT_EQ(o->Faces[f].Tag2, (f == 3 || f == 7) ? 1 : 0) << f;
    // UNTAG in vertex mode alone changes nothing.
    s->FaceSelectMode = 0;
    EXPECT_TRUE(Run("UNTAG 3 7"));
    EXPECT_EQ(o->Faces[3].Tag2, 1);
    EXPECT_EQ(o->Vertices[3].Index, 1);
    s->FaceSelectMode = 1;
    EXPECT_TRUE(Run("UNTAG 3 -4 12"));
    EXPECT_EQ(o->Faces[3].Tag2, 0);
    EXPECT_EQ(o->Faces[7].Tag2, 1);
    EXPECT_TRUE(Run("TAGALL"));
    for (int f = 0; f < o->nFaces; f++) EXPECT_EQ(o->Faces[f].Tag2, 1);
    CObject3D *a = Box("A");
    Added(a);
    a->Faces[1].Tag = a->Faces[1].Tag2 = 1;
    a->Vertices[2].Index = 1;
    EXPECT_TRUE(Run("TAGS RESET"));
    for (CObject3D *m : {o, a}) {
        for (int f = 0; f < m->nFaces; f++) EXPECT_EQ(m->Faces[f].Tag | m->Faces[f].Tag2, 0);
        for (int i = 0; i < m->nVertices; i++) EXPECT_EQ(m->Vertices[i].Index, 0);
    }
    EXPECT_FALSE(Run("TAGS OTHER"));
    // TAGCLOSE needs its face; the strip's faces are all apart.
    EXPECT_TRUE(Run("TAGCLOSE 40"));
    EXPECT_TRUE(Run("TAGCLOSE 4"));
    for (int f = 0; f < o->nFaces; f++) EXPECT_EQ(o->Faces[f].Tag, f == 4 ? 1 : 0);
    // Without a current object nothing is touched.
    s->firstSelectedWorldObject = 5;
    EXPECT_TRUE(Run("TAG 1"));
    EXPECT_TRUE(Run("TAGALL"));
    EXPECT_TRUE(Run("FACES DEL"));
}

TEST_F(EditFaces, VertexEditing) {
    CObject3D *o = Box("A");  // 24 vertices, 12 faces
    o->Coo.Init(1, 2, 3);
    s->firstSelectedWorldObject = World(o);
    // MERGE with none or all selected changes nothing.
    EXPECT_TRUE(Run("VERTICES MERGE"));
    EXPECT_EQ(s->objects[0], o);
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Index = 1;
    EXPECT_TRUE(Run("VERTICES MERGE"));
    EXPECT_EQ(s->objects[0], o);
    // DUPLICATE: 2 selected of 8 gives 10, the copies selected.
    EmptyScene(s);
    CObject3D *c = new CObject3D;
    c->Cube(2, 2, 2);
    ASSERT_EQ(c->nVertices, 8);
    for (int i = 0; i < 8; i++) c->Vertices[i].Index = c->Vertices[i].Sel = 0;
    c->Vertices[2].Index = c->Vertices[5].Index = 1;
    c->Vertices[2].Sel = 7;
    const CVector p5 = c->Vertices[5].Stok;
    s->firstSelectedWorldObject = World(c);
    EXPECT_TRUE(Run("VERTICES DUPLICATE"));
    ASSERT_EQ(c->nVertices, 10);
    EXPECT_EQ(c->nFaces, 12);
    for (int i = 0; i < 10; i++) EXPECT_EQ(c->Vertices[i].Index, i >= 8 ? 1 : 0) << i;
    for (int i = 0; i < 8; i++) EXPECT_EQ(c->Vertices[i].Sel, 0);
    ExpectNear(c->Vertices[9].Stok, p5, 0.0f);
    for (int f = 0; f < c->nFaces; f++) EXPECT_EQ(c->Faces[f].p0, &c->Vertices[c->Faces[f].i0]);
    // MERGE of one corner's copy and its neighbour welds them into one.
    for (int i = 0; i < 10; i++) c->Vertices[i].Index = 0;
    c->Vertices[0].Index = c->Vertices[1].Index = 1;
    EXPECT_TRUE(Run("VERTICES MERGE"));
    EXPECT_LT(s->objects[0]->nVertices, 10);
    // RECENTERVERTICES moves the mesh and ends false.
    CObject3D *m = s->objects[0];
    for (int i = 0; i < m->nVertices; i++) m->Vertices[i].Index = i == 0;
    const CVector p0 = m->Vertices[0].Stok;
    s->VertexSelectMode = 1;
    EXPECT_FALSE(Run("RECENTERVERTICES"));
    ExpectNear(m->Vertices[0].Stok, MakeVector(0, 0, 0), 1e-6f);
    EXPECT_NE(p0.Norme(), 0.0f);
}

TEST_F(EditFaces, FacesDelAndDouble) {
    CObject3D *o = Strip(4);
    o->Coo.Init(1, 0, 0);
    o->Env = 2;
    s->firstSelectedWorldObject = World(o);
    EXPECT_TRUE(Run("FACES DEL"));
    CObject3D *copy = s->objects[0];
    EXPECT_NE(copy, o);
    EXPECT_EQ(copy->nFaces, 4);
    EXPECT_EQ(copy->nVertices, 12);
    ExpectNear(copy->Coo, MakeVector(1, 0, 0), 0.0f);
    EXPECT_EQ(copy->Env, 2);
    copy->Faces[1].Tag2 = copy->Faces[2].Tag2 = 1;
    EXPECT_TRUE(Run("FACES DEL"));
    EXPECT_EQ(s->objects[0]->nFaces, 2);
    // DOUBLE in vertex mode doubles the selected faces and ends false.
    s->objects[0]->Faces[0].Tag2 = 1;
    s->VertexSelectMode = 1;
    EXPECT_FALSE(Run("DOUBLE"));
    EXPECT_EQ(s->objects[0]->nFaces, 3);
    EXPECT_FALSE(Run("DISPATCHVERTICES"));
}

TEST_F(EditFaces, PanelMergeGivesMerged) {
    World(Box("A", 1, 0.0f));
    World(Box("B", 0, 4.0f));
    World(Box("C", 1, 8.0f));
    WorldObjectSelected[0] = WorldObjectSelected[2] = 1;
    TOGGLE_SELECTION = 1;
    const float v = SignedVolume(s->objects[0]);
    EXPECT_TRUE(Run("MERGE"));
    ASSERT_EQ(s->nbObjects, 2);
    EXPECT_STREQ(s->objects[0]->Name, "B");
    CObject3D *m = s->objects[1];
    EXPECT_STREQ(m->Name, "MERGED");
    EXPECT_EQ(m->Env, 2);
    EXPECT_EQ(m->nFaces, 24);
    EXPECT_EQ(s->firstSelectedWorldObject, 1);
    EXPECT_EQ(TOGGLE_SELECTION, 0);
    ExpectNear(m->Coo, MakeVector(4, 0, 0), 1e-4f);
    ExpectNear(m->Center(), MakeVector(0, 0, 0), 1e-4f);
    // Kind 2 meshes keep their winding through the merge.
    EXPECT_NEAR(SignedVolume(m), 2.0f * v, 1e-3f);
    // Current and previous form.
    s->firstSelectedWorldObject = 1;
    s->secondSelectedWorldObject = 0;
    EXPECT_TRUE(Run("MERGE"));
    EXPECT_EQ(s->nbObjects, 1);
    EXPECT_EQ(s->objects[0]->nFaces, 36);
    EXPECT_EQ(s->firstSelectedWorldObject, 0);
    EXPECT_EQ(s->secondSelectedWorldObject, 0);
    EXPECT_TRUE(Run("MERGE"));  // equal indexes: nothing
    EXPECT_EQ(s->nbObjects, 1);
    // In selection mode with nothing selected: an empty MERGED object,
    // made current, every object marked changed.
    memset(WorldObjectSelected, 0, sizeof(WorldObjectSelected));
    TOGGLE_SELECTION = 1;
    ClearMarks();
    EXPECT_TRUE(Run("MERGE"));
    ASSERT_EQ(s->nbObjects, 2);
    EXPECT_EQ(s->objects[0]->nFaces, 36);
    EXPECT_EQ(s->objects[0]->Modified, 1);
    EXPECT_STREQ(s->objects[1]->Name, "MERGED");
    EXPECT_EQ(s->objects[1]->nFaces, 0);
    EXPECT_EQ(s->objects[1]->Env, 2);
    EXPECT_EQ(s->firstSelectedWorldObject, 1);
    EXPECT_EQ(TOGGLE_SELECTION, 0);
}

TEST_F(EditFaces, PanelDuplicateAndDelete) {
    World(Box("W"));
    TOGGLE_ADDED = 1;
    CObject3D *a = Box("A");
    a->Coo.Init(1, 2, 3);
    s->firstSelectedWorldObject = Added(a);
    EXPECT_TRUE(Run("DUPLICATE"));
    ASSERT_EQ(s->nbAddedObjects, 2);
    ExpectNear(s->addedObjects[1]->Coo, MakeVector(1, 3, 3), 0.0f);
    EXPECT_EQ(s->firstSelectedWorldObject, 1);
    EXPECT_EQ(s->secondSelectedWorldObject, 0);
    EXPECT_TRUE(Run("DUPLICATE STAY"));
    ASSERT_EQ(s->nbAddedObjects, 3);
    ExpectNear(s->addedObjects[2]->Coo, MakeVector(1, 3, 3), 0.0f);
    // DELETE with the two last selected removes both.
    WorldObjectSelected[1] = WorldObjectSelected[2] = 1;
    TOGGLE_SELECTION = 1;
    EXPECT_TRUE(Run("DELETE"));
    EXPECT_EQ(s->nbAddedObjects, 1);
    EXPECT_EQ(s->addedObjects[0], a);
    EXPECT_EQ(s->firstSelectedWorldObject, 0);
    // Deleting the last added object switches the target to the world table.
    TOGGLE_SELECTION = 0;
    EXPECT_TRUE(Run("DELETE"));
    EXPECT_EQ(s->nbAddedObjects, 0);
    EXPECT_EQ(TOGGLE_ADDED, 0);
    EXPECT_EQ(s->firstSelectedWorldObject, 0);
    // A world deletion: the last object moves into the hole.
    World(Box("X"));
    World(Box("Y"));
    EXPECT_TRUE(Run("DELETE"));
    ASSERT_EQ(s->nbObjects, 2);
    EXPECT_STREQ(s->objects[0]->Name, "Y");
    EXPECT_EQ(s->objects[0]->Modified, 1);
    s->firstSelectedWorldObject = 9;
    EXPECT_TRUE(Run("DELETE"));
    EXPECT_EQ(s->nbObjects, 2);
    // Nothing is duplicated while the world table is empty.
    EmptyScene(s);
    TOGGLE_ADDED = 1;
    s->firstSelectedWorldObject = Added(Box("B"));
    EXPECT_TRUE(Run("DUPLICATE"));
    EXPECT_EQ(s->nbAddedObjects, 1);
}

TEST_F(EditFaces, PanelStepsSwitchesAndAttr) {
    CObject3D *o = Box("A");
    s->firstSelectedWorldObject = World(o);
    struct {
        const char *line;
        CVector coo, rot;
    } steps[] = {
        {"TPOSX", MakeVector(-0.05f, 0, 0), MakeVector(0, 0, 0)},
        {"TPOSX ++", MakeVector(-1, 0, 0), MakeVector(0, 0, 0)},
        {"TNEGZ SPACE", MakeVector(0, 0, 1), MakeVector(0, 0, 0)},
        {"RPOSY", MakeVector(0, 0, 0), MakeVector(0, -1, 0)},
        {"RPOSY SPACE", MakeVector(0, 0, 0), MakeVector(0, -10, 0)},
        {"RNEGX", MakeVector(0, 0, 0), MakeVector(1, 0, 0)},
    };
    for (auto &st : steps) {
        o->Coo.Init(0, 0, 0);
        o->Rot.Init(0, 0, 0);
        EXPECT_TRUE(Run(st.line));
        ExpectNear(o->Coo, st.coo, 1e-6f);
        ExpectNear(o->Rot, st.rot, 0.0f);
    }
    const int ghost = GHOST_MANIA;
    EXPECT_TRUE(Run("GHOST"));
    EXPECT_TRUE(Run("GHOST"));
    EXPECT_EQ(GHOST_MANIA, ghost);
    FULLBOOL_MANIA = 0;
    EXPECT_TRUE(Run("FULLBOOL"));
    EXPECT_EQ(FULLBOOL_MANIA, 1);
    FULLBOOL_MANIA = 0;
    // ATTR changes the kind without turning faces.
    const float v = SignedVolume(o);
    EXPECT_TRUE(Run("ATTR 2"));
    EXPECT_EQ(o->Env, 2);
    EXPECT_EQ(SignedVolume(o), v);
    // Vertex mode: rotation of the marked vertices about their centre.
    s->VertexSelectMode = 1;
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Index = o->Vertices[i].Stok.y > 0.0f;
    EXPECT_TRUE(Run("RPOSY SPACE"));
    for (int i = 0; i < o->nVertices; i++) {
        const CVector p = o->Vertices[i].Stok;
        EXPECT_NEAR(p.x * p.x + p.z * p.z, 2.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(p.y), 1.0f, 1e-6f);
    }
    int turned = 0;
    for (int i = 0; i < o->nVertices; i++) turned += std::fabs(std::fabs(o->Vertices[i].Stok.x) - 1.0f) > 1e-3f;
    EXPECT_EQ(turned, 12);
    // Unnamed entries and unknown words are unrecognised.
    EXPECT_FALSE(Run("UNDO"));
    EXPECT_FALSE(Run("LIGHT"));
}

TEST_F(EditFaces, EraseBuggyFacesOnTheCurrentObject) {
    CObject3D *o = Strip(2);
    o->Faces[1].Init(0, 1, 5);  // repeats edge 0 -> 1 of face 0
    o->SetFaces();
    s->firstSelectedWorldObject = World(o);
    EraseBuggyFaces();
    EXPECT_EQ(s->objects[0]->nFaces, 1);
}

TEST(EditFacesBones, InvertAnimBonesOverARange) {
    CTree *tree = new CTree;
    tree->Biped();
    Scene.skeletons[2] = tree;
    int n = 0;
    tree->GetNbEntries(tree->Root, &n);
    ASSERT_GT(n, 1);
    auto key = [&](int id, int k) {
        CNode *b = nullptr;
        tree->GetNodeById(tree->Root, &b, id);
        return b->AnglesKeys[k].x;
    };
    for (int id = 0; id < n; id++) {
        CNode *b = nullptr;
        tree->GetNodeById(tree->Root, &b, id);
        for (int k = 0; k < SKELETON_KEYS; k++) {
            b->AnglesKeys[k].Init((float)k, 0, 0);
            b->TranslationKeys[k].Init(0, (float)k, 0);
        }
    }
    InvertAnimBones(2, 10, 20);
    for (int id : {0, n - 1}) {
        EXPECT_EQ(key(id, 10), 19.0f);
        EXPECT_EQ(key(id, 19), 10.0f);
        EXPECT_EQ(key(id, 9), 9.0f);
        EXPECT_EQ(key(id, 20), 20.0f);
    }
    InvertAnimBones(2, 30, 31);  // one key: nothing
    EXPECT_EQ(key(0, 30), 30.0f);
    InvertAnimBones(2, -5, 1000);  // held to the 256 keys: all reversed
    EXPECT_EQ(key(0, 0), 255.0f);
    EXPECT_EQ(key(0, 255), 0.0f);
    InvertAnimBones(5, 0, 256);  // no skeleton
    delete tree;
    Scene.skeletons[2] = nullptr;
}

}  // namespace
