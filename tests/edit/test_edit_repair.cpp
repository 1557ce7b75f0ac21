// The mesh repair, simplification, subdivision and refinement keywords run
// as command lines on the scene, each checked against the mesh operation it
// stands for.
#include "edit_fixture.h"

#include "edit/scene_scaling.h"
#include "mesh/smooth_subdivision.h"
#include "mesh/vertex_tools.h"
#include "tests/mesh/mesh_fixtures.h"
#include "tests/mesh_test_helpers.h"

#include <array>
#include <cmath>
#include <vector>

namespace test_edit_repair {

// Separate triangles named "TRI".
CObject3D *NamedTriangles(const std::vector<std::array<CVector, 3>> &tri) {
    // Each triangle brings its own three vertices, so two triangles that meet along an edge start
    // with 6 vertices and not 4; the weld tests count on this.
    CObject3D *o = SeparateTriangles(tri);
    snprintf(o->Name, sizeof(o->Name), "TRI");
    return o;
}

// Whether two meshes hold the same rest positions in the same order.
bool SamePositions(const CObject3D *a, const CObject3D *b, float tol) {
    // The counts are compared first so that the loop can index both meshes by the same i. Only
    // positions are compared after that, not the corners of the faces; a tolerance of 0 asks for
    // exact equality.
    if (a->nVertices != b->nVertices || a->nFaces != b->nFaces) return false;
    for (int i = 0; i < a->nVertices; i++) {
        const CVector d = a->Vertices[i].Stok - b->Vertices[i].Stok;
        if (std::fabs(d.x) > tol || std::fabs(d.y) > tol || std::fabs(d.z) > tol) return false;
    }
    return true;
}

// A box whose vertex normals are smoothed across its corners, so that the
// curved splits move their midpoints.
CObject3D *RoundBox(const char *name, int kind) {
    CObject3D *o = Box(name, kind);
    o->CalculateNormals2(-1);
    return o;
}

// Looks at both marks of a face: Tag2, where the tests put the face selection, and Tag, the mark
// they set for the mesh operations called directly. A mesh without faces passes.
bool TagsClear(const CObject3D *o) {
    for (int f = 0; f < o->nFaces; f++)
        if (o->Faces[f].Tag || o->Faces[f].Tag2) return false;
    return true;
}

using EditRepair = EditScene;

// --- Repair ------------------------------------------------------------------

TEST_F(EditRepair, DegenRemovesEmptiedObjectsLastMovingInFlagsStay) {
    // The three points lie on the x axis, so the face has no area. Once DEGEN drops it the object
    // is empty and leaves the table: TRI, B, C becomes C, B, because the last entry fills the
    // freed slot 0.
    const CVector a = V(0, 0, 0), b = V(1, 0, 0), c = V(2, 0, 0);
    World(NamedTriangles({{a, b, c}}));  // only a collinear face: emptied
    World(Box("B"));
    World(Box("C", 2, 4.0f));
    WorldObjectSelected[2] = 1;
    EXPECT_TRUE(Run("DEGEN"));
    ASSERT_EQ(s->nbObjects, 2);
    EXPECT_STREQ(s->objects[0]->Name, "C");
    EXPECT_EQ(s->objects[0]->Env, 2);
    EXPECT_EQ(s->objects[0]->Coo.x, 4.0f);
    EXPECT_STREQ(s->objects[1]->Name, "B");
    EXPECT_EQ(s->objects[2], nullptr);
    EXPECT_EQ(s->objects[1]->nFaces, 12);
    // The selection flags do not follow the moved object.
    EXPECT_EQ(WorldObjectSelected[0], 0);
    // Flags belong to table positions and not to objects: C was selected at index 2 and now sits
    // unselected at index 0, while the flag at 2 points past the new count of 2.
    EXPECT_EQ(WorldObjectSelected[2], 1);
    for (int i = 0; i < 2; i++) EXPECT_TRUE(TagsClear(s->objects[i]));
}

// The number of objects left shows whether the face was removed, since each object has a single
// face and goes away with it.
TEST_F(EditRepair, DegenTagsSliversByOrderAndFoldsAllAway) {
    // A sliver whose corners run P0, P1, P2 along a near line is tagged;
    // in the order P0, P2, P1 its edges point opposite ways and it stays.
    const float h = 0.005f;
    // With these points the order a, b, c gives the edges (1, 0, 0) and (1, h, 0), which run the
    // same way. The order a, c, b gives (2, h, 0) and then (-1, -h, 0), which turn back. The third
    // case repeats a corner, so one edge has no length.
    const CVector a = V(0, 0, 0), b = V(1, 0, 0), c = V(2, h, 0);
    struct {
        std::array<CVector, 3> tri;
        int objects;
    } cases[] = {{{a, b, c}, 0}, {{a, c, b}, 1}, {{a, a, b}, 0}};
    for (auto &k : cases) {
        EmptyScene(s);
        World(NamedTriangles({k.tri}));
        EXPECT_TRUE(Run("DEGEN"));
        EXPECT_EQ(s->nbObjects, k.objects);
    }
    // With nothing to repair the keyword still counts as handled, so the run returns true.
    EmptyScene(s);
    EXPECT_TRUE(Run("DEGEN"));  // an empty world
    EXPECT_EQ(s->nbObjects, 0);
}

TEST_F(EditRepair, WeldsCompareTextureCoordinatesByTheirTolerance) {
    // Two triangles meet along x = 1; the shared corners' texture
    // coordinates differ by `gap`.
    struct {
        const char *keyword;
        float gap;
        // The pair starts with 3 + 3 = 6 vertices. Welding both shared corners leaves 4; refusing
        // both leaves 6.
        int vertices;
    } cases[] = {
        {"LINEARMESH", 0.5f, 4},     {"LINEARMESH", 0.0f, 4},  {"LINEARAPPROX", 0.0005f, 4},
        {"LINEARAPPROX", 0.005f, 6}, {"LINEAR", 0.00005f, 4}, {"LINEAR", 0.0005f, 6},
    };
    for (auto &k : cases) {
        EmptyScene(s);
        CObject3D *o = NamedTriangles({{V(0, 0, 0), V(1, 1, 0), V(1, 0, 0)}, {V(1, 0, 0), V(1, 1, 0), V(2, 0, 0)}});
        // Vertices 3 and 4 are the second triangle's copies of (1, 0, 0) and (1, 1, 0), which the
        // first triangle holds as vertices 2 and 1. Moving u on these two alone puts the gap on
        // both shared corners.
        o->Vertices[3].Map.Init(k.gap, 0.0f);
        o->Vertices[4].Map.Init(k.gap, 0.0f);
        // A mark set beforehand gives the TagsClear check below something to find if the weld does
        // not clear it.
        o->Faces[0].Tag = 5;
        s->firstSelectedWorldObject = World(o);
        EXPECT_TRUE(Run(k.keyword));
        CObject3D *r = s->objects[0];
        // The weld puts a new object into the slot, so the old pointer serves only for this
        // comparison; the mesh is read through r.
        EXPECT_NE(r, o);
        EXPECT_EQ(r->nVertices, k.vertices) << k.keyword << " gap " << k.gap;
        EXPECT_EQ(r->nFaces, 2);
        EXPECT_TRUE(TagsClear(r));
    }
}

TEST_F(EditRepair, WeldsReplaceEverySelectedObjectOfTheTarget) {
    for (int i = 0; i < 3; i++) {
        const int k = Added(NamedTriangles({{V(0, 0, 0), V(1, 1, 0), V(1, 0, 0)}, {V(1, 0, 0), V(1, 1, 0), V(2, 0, 0)}}));
        // The same flag array serves the world table and the added table, indexed by position.
        // Here objects 0 and 2 are selected and 1 is not.
        WorldObjectSelected[k] = i != 1;
    }
    World(Box("W"));
    TOGGLE_ADDED = TOGGLE_SELECTION = 1;
    EXPECT_TRUE(Run("LINEARMESH"));
    EXPECT_EQ(s->addedObjects[0]->nVertices, 4);
    EXPECT_EQ(s->addedObjects[1]->nVertices, 6);
    EXPECT_EQ(s->addedObjects[2]->nVertices, 4);
    // W shares flag 0 with the first added object, yet keeps its 24 vertices, four for each of six
    // sides: TOGGLE_ADDED decided which table the flags were applied to.
    EXPECT_EQ(s->objects[0]->nVertices, 24);
}

TEST_F(EditRepair, MergeVerticesCollapsesUntilNoShortInteriorFaceIsLeft) {
    // Without texture seams the weld closes the box: every face is interior.
    CObject3D *o = Box("M");
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Map.Init(0.0f, 0.0f);
    // Tesselate2 builds a new mesh and leaves its source with the caller, so the box is released
    // here and only the finer mesh enters the scene.
    CObject3D *fine = o->Tesselate2();
    EditReleaseObject(o);
    s->firstSelectedWorldObject = World(fine);
    const int before = fine->nFaces;
    // The keyword carries no number; the length limit comes from this global, which is also handed
    // to MergeSingle below.
    SCALING_FACTOR = 1.5f;
    TOGGLE_SELECTION = 1;  // still the current object
    EXPECT_TRUE(Run("MERGEVERTICES"));
    EXPECT_EQ(s->objects[0], fine);
    EXPECT_LT(fine->nFaces, before);
    // A negative result from MergeSingle means it found no further face to collapse, so the
    // command ran to its end. The probe works on a duplicate because a collapse changes the mesh
    // in place, as the unchanged pointer above shows.
    CObject3D *copy = fine->Duplicate2();
    EXPECT_LT(MergeSingle(copy, SCALING_FACTOR), 0);
    EditReleaseObject(copy);
    SCALING_FACTOR = 1.0f;
    s->firstSelectedWorldObject = 3;  // outside the table
    EXPECT_TRUE(Run("MERGEVERTICES"));
}

TEST_F(EditRepair, BevelKeepsNamePlacementKindAndWinding) {
    struct {
        int kind;
        bool added;
    } cases[] = {{0, false}, {2, false}, {0, true}};
    for (auto &k : cases) {
        EmptyScene(s);
        TOGGLE_ADDED = k.added;
        CObject3D *o = Box("BEVELLED", k.kind, 3.0f);
        o->Rot.Init(0, 30, 0);
        // Taken before the run, because BEVEL replaces the object and o is not read afterwards.
        const float volume = SignedVolume(o);
        s->firstSelectedWorldObject = k.added ? Added(o) : World(o);
        EXPECT_TRUE(Run("BEVEL"));
        CObject3D *r = k.added ? s->addedObjects[0] : s->objects[0];
        ASSERT_NE(r, o);
        EXPECT_GT(r->nFaces, 12);
        EXPECT_STREQ(r->Name, "BEVELLED");
        EXPECT_EQ(r->Env, k.kind);
        ExpectNear(r->Coo, V(3, 0, 0), 0.0f);
        ExpectNear(r->Rot, V(0, 30, 0), 0.0f);
        // The product is positive only if both volumes have the same sign. Their sizes may differ,
        // since bevelling changes the shape; a turned winding would flip the sign.
        EXPECT_GT(SignedVolume(r) * volume, 0.0f) << "winding turned";
        for (int f = 0; f < r->nFaces; f++) EXPECT_EQ(r->Faces[f].Tag2, 0);
    }
}

TEST_F(EditRepair, ReduceAndRemeshTakeTheCurrentObjectWhateverTheSelection) {
    for (const char *keyword : {"REDUCE", "REMESH"}) {
        EmptyScene(s);
        CObject3D *a = Box("A"), *b = Box("B");
        a->Faces[0].Tag2 = 1;
        s->firstSelectedWorldObject = World(a);
        // B is selected and the selection mode is on, while A is the current object. If the
        // keywords followed the selection, B would be replaced and A would stay, the opposite of
        // what is checked below.
        WorldObjectSelected[World(b)] = 1;
        TOGGLE_SELECTION = 1;
        EXPECT_TRUE(Run(keyword));
        EXPECT_NE(s->objects[0], a) << keyword;
        EXPECT_EQ(s->objects[1], b) << keyword;
        EXPECT_GT(s->objects[0]->nFaces, 0) << keyword;
        EXPECT_TRUE(TagsClear(s->objects[0])) << keyword;
        TOGGLE_SELECTION = 0;
    }
    EXPECT_STREQ(s->objects[0]->Name, "A");  // REMESH keeps the name
}

// Vertices whose rest position another vertex of the mesh also holds.
int SharedPositions(const CObject3D *o) {
    // Each pair is met from both sides, so two vertices at one place count as 2. The break keeps a
    // vertex with several partners from counting more than once.
    int n = 0;
    for (int i = 0; i < o->nVertices; i++)
        for (int j = 0; j < o->nVertices; j++)
            if (i != j && (o->Vertices[i].Stok - o->Vertices[j].Stok).Norme() < 1e-5f) {
                n++;
                break;
            }
    return n;
}

// REMESH gives every region of continuous mapping vertices of its own. A
// strip of four unit squares in the plane y = h, mapped by (x, z), with the
// far corner (4, h, 1) of the last square moved by `shift` in u. A face
// predicts its neighbours' mapping from its three positions; a face whose
// plane holds the origin predicts none, so there every edge is crossed.
TEST_F(EditRepair, RemeshSplitsVerticesAtMappingSeams) {
    struct {
        const char *name;
        float h, shift;
        bool seam;  // some rest position ends up on two vertices
    } rows[] = {
        {"planar mapping strip", 0.0f, 0.0f, false},
        {"mapping seam on the floor through the origin", 0.0f, 0.02f, false},
        {"planar mapping strip off the floor", 3.0f, 0.0f, false},
        {"mapping cut off the floor", 3.0f, 0.02f, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EmptyScene(s);
        CObject3D *o = new CObject3D;
        // Four squares by one give 5 x 2 = 10 vertices and 4 x 2 = 8 triangles. Vertex 9, the
        // last, is the far corner whose u is shifted.
        meshfix::Grid(*o, 4, 1, row.h);
        o->Vertices[9].Map.x += row.shift;
        s->firstSelectedWorldObject = World(o);
        EXPECT_TRUE(Run("REMESH"));
        const CObject3D *r = s->objects[0];
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->nFaces, 8);
        // The shift of 0.02 appears in two rows but cuts the mapping only at h = 3, where the
        // plane misses the origin and a prediction exists to be broken. At h = 0 the same shift
        // goes unnoticed.
        if (row.seam) {
            EXPECT_GT(r->nVertices, 10);
            EXPECT_GT(SharedPositions(r), 0);
        } else {
            // One region: the strip's own ten vertices, none doubled.
            EXPECT_EQ(r->nVertices, 10);
            EXPECT_EQ(SharedPositions(r), 0);
        }
    }
}

// Both boxes sit at index 0 of their tables and share flag 0, with TOGGLE_ADDED set. Only the
// world box changes in selection mode, so this keyword ignores the edit target there.
TEST_F(EditRepair, SmoothNormalsInSelectionModeSmoothsSelectedWorldObjects) {
    CObject3D *w = Box("W"), *a = Box("A");
    World(w);
    Added(a);
    WorldObjectSelected[0] = 1;
    TOGGLE_SELECTION = TOGGLE_ADDED = 1;
    const CVector flat = a->Vertices[0].Norm;
    EXPECT_TRUE(Run("SMOOTHNORMALS"));
    // A corner normal of the smoothed box leans across three sides.
    const CVector n = w->Vertices[0].Norm;
    // A normal leaning equally on three sides has components of about 0.577, while a flat side's
    // normal has two zeros; 0.3 tells them apart.
    EXPECT_GT(std::fabs(n.x), 0.3f);
    EXPECT_GT(std::fabs(n.y), 0.3f);
    EXPECT_GT(std::fabs(n.z), 0.3f);
    EXPECT_EQ(w->Modified, 1);
    ExpectNear(a->Vertices[0].Norm, flat, 0.0f);
    // Without the selection mode: the current object of the edit target.
    TOGGLE_SELECTION = 0;
    // TOGGLE_ADDED is still 1, so index 0 now means the added box.
    s->firstSelectedWorldObject = 0;
    EXPECT_TRUE(Run("SMOOTHNORMALS"));
    // The product is 0 for a flat normal, where x or y is zero, and about 0.33 for an even corner
    // normal.
    EXPECT_GT(std::fabs(a->Vertices[0].Norm.x * a->Vertices[0].Norm.y), 0.05f);
}

TEST_F(EditRepair, OefKeepsAClosedBoxClosed) {
    CObject3D *o = Box("O");
    const float volume = SignedVolume(o);
    s->firstSelectedWorldObject = World(o);
    EXPECT_TRUE(Run("OEF 2"));
    CObject3D *r = s->objects[0];
    EXPECT_NE(r, o);
    EXPECT_STREQ(r->Name, "O");
    // The signed volume adds up contributions from the faces, so a face lost or turned can show
    // here even though the face count is free to change.
    EXPECT_NEAR(SignedVolume(r), volume, 1e-3f);
}

// --- Subdivision ---------------------------------------------------------------

TEST_F(EditRepair, TesselateSplitsTheSelectedFacesOrEveryFace) {
    struct {
        std::vector<int> selected;
        bool added;
        int kind;
    } cases[] = {{{}, false, 2}, {{0, 1}, false, 1}, {{}, true, 2}, {{3}, true, 1}};
    for (auto &k : cases) {
        for (const char *line : {"TESSELATE", "FACES TESSELATE"}) {
            EmptyScene(s);
            TOGGLE_ADDED = k.added;
            CObject3D *o = Box("T", k.kind, 2.0f);
            o->Rot.Init(10, 0, 0);
            for (int f : k.selected) o->Faces[f].Tag2 = 1;
            CObject3D *ref = o->Duplicate2();
            // The selection lives in Tag2, but the split called directly works from Tag, so the
            // reference mesh gets a copy of the marks.
            for (int f = 0; f < ref->nFaces; f++) ref->Faces[f].Tag = ref->Faces[f].Tag2;
            CObject3D *want = k.selected.empty() ? ref->Tesselate2() : ref->TesselateSelected2(1);
            s->firstSelectedWorldObject = k.added ? Added(o) : World(o);
            EXPECT_TRUE(Run(line));
            // The command has replaced o, so the result is fetched again from the table that
            // TOGGLE_ADDED names.
            CObject3D *r = EditCurrentObject(s);
            EXPECT_TRUE(SamePositions(r, want, 0.0f)) << line;
            // A split face becomes four, a gain of three: selecting faces 0 and 1 gives 12 + 3 * 2
            // = 18, and splitting the whole box gives 12 * 4 = 48.
            EXPECT_EQ(r->nFaces, k.selected.empty() ? 48 : 12 + 3 * (int)k.selected.size()) << line;
            const bool faces = line[0] == 'F';
            // Plain TESSELATE resets the kind to 0 on an added object, so kind 2 comes out as 0;
            // FACES TESSELATE keeps it, and in the world table both forms do.
            EXPECT_EQ(r->Env, faces || !k.added ? k.kind : 0) << line;
            ExpectNear(r->Coo, V(2, 0, 0), 0.0f);
            // The reference meshes never entered the scene, so the test has to release them
            // itself.
            EditReleaseObject(ref);
            EditReleaseObject(want);
        }
    }
}

TEST_F(EditRepair, TesselateRoundPassesMinusItsNumber) {
    CObject3D *o = RoundBox("R", 1);
    // Both references are built before the run, while o is still the scene's object. The box is
    // rounded because flat normals would not show the difference between the two signs.
    CObject3D *minus = o->TesselateInf2(-0.5f), *plus = o->TesselateInf2(0.5f);
    s->firstSelectedWorldObject = World(o);
    EXPECT_TRUE(Run("TESSELATEROUND 0.5"));
    EXPECT_TRUE(SamePositions(s->objects[0], minus, 1e-6f));
    EXPECT_FALSE(SamePositions(s->objects[0], plus, 1e-3f));
    EditReleaseObject(minus);
    EditReleaseObject(plus);
}

// With faces selected TESSELATEROUND displaces only their split.
TEST_F(EditRepair, TesselateRoundOfTheSelectedFaces) {
    CObject3D *o = RoundBox("R", 1);
    o->Faces[0].Tag2 = o->Faces[1].Tag2 = 1;
    CObject3D *ref = o->Duplicate2();
    for (int f = 0; f < ref->nFaces; f++) ref->Faces[f].Tag = ref->Faces[f].Tag2;
    CObject3D *want = ref->TesselateInfSelected2(-0.5f), *whole = ref->TesselateInf2(-0.5f);
    s->firstSelectedWorldObject = World(o);
    EXPECT_TRUE(Run("TESSELATEROUND 0.5"));
    EXPECT_TRUE(SamePositions(s->objects[0], want, 1e-6f));
    // Splitting just the marked faces must leave fewer faces than splitting the whole box, which
    // rules out a run that ignored the selection.
    EXPECT_LT(s->objects[0]->nFaces, whole->nFaces);
    EditReleaseObject(ref);
    EditReleaseObject(want);
    EditReleaseObject(whole);
}

// The selected-objects form (TOGGLE_SELECTION 1) of every refinement that
// has one: each selected object is replaced by its new mesh, the others
// stay; TESSELATEBUMP displaces the whole of each one.
TEST_F(EditRepair, EverySelectedObjectsForm) {
    for (const char *line : {"TESSELATELENGTH 0.7", "TESSELATECOOMAP", "TESSELATEBUMP 1 10 0", "RTPATCH"}) {
        EmptyScene(s);
        for (int i = 0; i < 3; i++) WorldObjectSelected[World(Box("S", 1, (float)i))] = i != 1;
        // The old pointers are kept to tell a replaced object from an untouched one; the face
        // count then confirms that the replacement was refined.
        CObject3D *before[3] = {s->objects[0], s->objects[1], s->objects[2]};
        TOGGLE_SELECTION = 1;
        EXPECT_TRUE(Run(line));
        TOGGLE_SELECTION = 0;
        for (int i = 0; i < 3; i++) {
            if (i == 1) {
                EXPECT_EQ(s->objects[1], before[1]) << line;
                EXPECT_EQ(s->objects[1]->nFaces, 12) << line;
                continue;
            }
            EXPECT_NE(s->objects[i], before[i]) << line << " " << i;
            EXPECT_GT(s->objects[i]->nFaces, 12) << line << " " << i;
        }
        for (int i = 0; i < 3; i++) WorldObjectSelected[i] = 0;
    }
}

// Only world objects of a kind other than 0 get -1. An added object of kind 2 gets 1, as does a
// world object of kind 0.
TEST_F(EditRepair, RtPatchSignFollowsTheTableAndKind) {
    struct {
        bool added;
        int kind;
        float sign;
    } cases[] = {{false, 2, -1.0f}, {false, 1, -1.0f}, {false, 0, 1.0f}, {true, 2, 1.0f}, {true, 0, 1.0f}};
    for (auto &k : cases)
        for (int selectionMode : {0, 1}) {
            EmptyScene(s);
            TOGGLE_ADDED = k.added;
            CObject3D *o = RoundBox("P", k.kind);
            CObject3D *want = o->RTPatch2(k.sign), *other = o->RTPatch2(-k.sign);
            const int i = k.added ? Added(o) : World(o);
            s->firstSelectedWorldObject = i;
            // The object is made both current and selected, so the two selection modes reach the
            // same object and must give the same mesh.
            WorldObjectSelected[i] = 1;
            TOGGLE_SELECTION = selectionMode;
            EXPECT_TRUE(Run("RTPATCH"));
            TOGGLE_SELECTION = 0;
            CObject3D *r = EditCurrentObject(s);
            EXPECT_TRUE(SamePositions(r, want, 1e-6f)) << k.added << " kind " << k.kind;
            // The looser tolerance makes this check stricter: the opposite sign has to differ by
            // more than 1e-4 somewhere, beyond mere rounding.
            EXPECT_FALSE(SamePositions(r, other, 1e-4f));
            EditReleaseObject(want);
            EditReleaseObject(other);
            WorldObjectSelected[i] = 0;
        }
}

TEST_F(EditRepair, RefinementsOfTheCurrentObjectClearTagsAndKeepPlacement) {
    for (const char *line : {"TESSELATELENGTH 0.7", "RTPATCH", "TESSELATECOOMAP", "NURBS", "NURBSLOW"}) {
        EmptyScene(s);
        CObject3D *o = RoundBox("L", 2);
        o->Coo.Init(1, 2, 3);
        o->Rot.Init(0, 0, 45);
        // Marks are set in both fields, Tag2 on one face and Tag on another, so that the check for
        // clear tags covers each of them.
        o->Faces[0].Tag2 = 1;
        o->Faces[5].Tag = 9;
        s->firstSelectedWorldObject = World(o);
        TOGGLE_SELECTION = 2;  // not 1: still the current object
        EXPECT_TRUE(Run(line));
        TOGGLE_SELECTION = 0;
        CObject3D *r = s->objects[0];
        ASSERT_NE(r, o) << line;
        EXPECT_GT(r->nFaces, 12) << line;
        EXPECT_TRUE(TagsClear(r)) << line;
        ExpectNear(r->Coo, V(1, 2, 3), 0.0f);
        ExpectNear(r->Rot, V(0, 0, 45), 0.0f);
        EXPECT_EQ(r->Env, 2) << line;
    }
}

TEST_F(EditRepair, SelectedObjectsFormReplacesEachSelectedObject) {
    for (int i = 0; i < 3; i++) WorldObjectSelected[World(Box("S", 1, (float)i))] = i != 1;
    TOGGLE_SELECTION = 1;
    CObject3D *middle = s->objects[1];
    EXPECT_TRUE(Run("TESSELATELENGTH 0.7"));
    EXPECT_GT(s->objects[0]->nFaces, 12);
    EXPECT_EQ(s->objects[1], middle);
    EXPECT_GT(s->objects[2]->nFaces, 12);
    // The flags and the mode are still in force, so this second refinement runs on the meshes made
    // by the first one and must again pass over the middle object.
    EXPECT_TRUE(Run("NURBSLOW"));
    EXPECT_EQ(s->objects[1], middle);
}

TEST_F(EditRepair, NormalizeReplacesThenEndsAsUnknown) {
    CObject3D *o = Box("N");
    s->firstSelectedWorldObject = World(o);
    // A false result does not mean that nothing happened: the object has been replaced by the time
    // the keyword is reported as unknown. In selection mode, tried next, the result is false as
    // well but the object stays.
    EXPECT_FALSE(Run("NORMALIZE"));
    CObject3D *r = s->objects[0];
    EXPECT_NE(r, o);
    TOGGLE_SELECTION = 1;
    EXPECT_FALSE(Run("NORMALIZE"));
    EXPECT_EQ(s->objects[0], r);
}

TEST_F(EditRepair, InvNormalsReversesBothSelectedObjects) {
    CObject3D *a = Box("A"), *b = Box("B"), *c = Box("C");
    WorldObjectSelected[World(a)] = 1;
    World(c);
    WorldObjectSelected[World(b)] = 1;
    // One volume serves for all three boxes, as they have the same size. Reversing the faces
    // negates it, which lets the test see the winding without looking at single faces.
    const float v = SignedVolume(a);
    TOGGLE_SELECTION = 1;
    EXPECT_TRUE(Run("INVNORMALS"));
    EXPECT_NEAR(SignedVolume(a), -v, 1e-3f);
    EXPECT_NEAR(SignedVolume(b), -v, 1e-3f);
    EXPECT_NEAR(SignedVolume(c), v, 1e-3f);
    EXPECT_EQ(a->Modified, 1);
    EXPECT_EQ(b->Modified, 1);
    // The current object: its faces reversed.
    TOGGLE_SELECTION = 0;
    // C sits at index 1, between the two selected boxes. With the mode off their flags no longer
    // matter, and only the current object is turned.
    s->firstSelectedWorldObject = 1;
    EXPECT_TRUE(Run("INVNORMALS"));
    EXPECT_NEAR(SignedVolume(c), -v, 1e-3f);
}

TEST_F(EditRepair, CommandsOnAMissingCurrentObjectChangeNothing) {
    World(Box("A"));
    CObject3D *a = s->objects[0];
    const char *lines[] = {"TESSELATE",  "FACES TESSELATE", "TESSELATEROUND 1", "TESSELATELENGTH 1", "RTPATCH",
                           "NURBS",      "BEVEL",           "REDUCE",           "REMESH",            "ALPHATESS",
                           "ALPHATESSHIGH", "TESSELATECOOMAP", "LINEAR"};
    // The single object has index 0, so these are an index below the table, the first one past its
    // end and one far beyond. Results of the runs are not checked, only that the object survives
    // with its 12 faces.
    for (int current : {-1, 1, 8192}) {
        s->firstSelectedWorldObject = current;
        for (const char *line : lines) Run(line);
    }
    EXPECT_EQ(s->objects[0], a);
    EXPECT_EQ(a->nFaces, 12);
}

}  // namespace test_edit_repair
