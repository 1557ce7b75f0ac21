// The vertex queries, the script-made objects with the selected object's
// accessors, the relaxation and the selected-object operations, each group
// run as one script (interpreted and with native code, with the same
// results) on a scene built in code.
#include "tests/script/builtins_scene_fixture.h"

#include "builtins/builtins_hosts.h"
#include "builtins/builtins_selection.h"
#include "builtins/builtins_vertex_buffers.h"
#include "edit/edit_objects.h"

#include <cmath>
#include <cstdlib>
#include "tests/script/script_test_values.h"

namespace {

// Fixture for scripts that edit meshes. The selection, the vertex lock and the Scene tables are
// globals that outlive a test, so they are reset before and after each one; a test's setup lambda
// then fills the tables through Table.
class MeshEditBuiltins : public SceneBuiltins {
protected:
    // The base fixture prepares the scene first; the selection left by an earlier test is dropped
    // after that.
    void SetUp() override {
        SceneBuiltins::SetUp();
        MeshEditForget();
    }
    // Goes in the reverse order of SetUp: the selection and lock are dropped before the added
    // slots are cleaned, so that neither outlasts the objects they refer to, and the base class
    // comes last.
    void TearDown() override {
        MeshEditForget();
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) Scene.SRCleanWOAdded(i);
        // The placement records are plain malloc blocks that the tests hang in this table, so they
        // are released here with free; an empty slot is null, which free accepts.
        for (auto &slots : Scene.AddedPlacements)
            for (void *&p : slots) {
                free(p);
                // Without the null, the next setup that frees a slot before refilling it would
                // free the same block twice.
                p = nullptr;
            }
        // Single tests set SceneID to 2 or GpuMorphs to 1; putting both back to 0 keeps those
        // settings out of the tests that follow.
        Scene.SceneID = 0;
        Scene.GpuMorphs = 0;
        SceneBuiltins::TearDown();
    }

    // Clears the selected object, its index and the vertex lock together, as the selected pointer
    // and added_create describe one selection. Most setup lambdas call it first, because a script
    // run before may have left an object selected and the "no selection" results of -1 would then
    // not appear. An index of -1 stands for no selection.
    static void MeshEditForget() {
        SetSelectedObject(nullptr);
        added_create = -1;
        script_unlockvertices(nullptr);
    }

    // Empties both object tables and fills them from slot 0 in the order given. The objects come
    // from new and are handed to the scene, so callers keep no ownership. There is no range check:
    // the lists must fit the tables.
    static void Table(const std::vector<CObject3D *> &world, const std::vector<CObject3D *> &added) {
        ClearObjects();
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) Scene.SRCleanWOAdded(i);
        for (size_t i = 0; i < world.size(); i++) Scene.objects[i] = world[i];
        for (size_t i = 0; i < added.size(); i++) Scene.addedObjects[i] = added[i];
        Scene.nbObjects = (int)world.size();
        // Null entries count too: two cubes followed by nullptr give a count of 3 with slot 2
        // empty, which is how a test gets an empty slot below the count.
        Scene.nbAddedObjects = (int)added.size();
    }
};

// Makes a flat square grid with n cells along each side, so n = 9 gives 10 x 10 = 100 vertices.
// The caller owns the object until it passes it to Table.
CObject3D *MeshEditGrid(int n, float size) {
    CObject3D *o = new CObject3D;
    o->Grid(size, size, n);
    return o;
}

// Makes a box of 8 vertices and 12 triangles whose three sides differ, so that mixed-up axes show.
// Only the placement is stored here; a test that reads world positions or normals has to call
// Calculate afterwards.
CObject3D *MeshEditCube(const CVector &at, const CVector &rot) {
    CObject3D *o = new CObject3D;
    o->Cube(1.0f, 2.0f, 3.0f);
    o->Coo = at;
    o->Rot = rot;
    return o;
}

// One triangle whose first edge (3 long) is the only one over 2.
CObject3D *MeshEditTriangle() {
    CObject3D *o = new CObject3D;
    o->Init(3, 1);
    // Zeroing first gives a known value to the fields that are not set below, such as tags and map
    // corners. It must come before the positions and corners are written.
    memset((void *)o->Vertices, 0, 3 * sizeof(CVertex));
    memset((void *)o->Faces, 0, sizeof(CFace));
    o->Vertices[0].Stok = V3(0, 0, 0);
    o->Vertices[1].Stok = V3(3, 0, 0);
    // The other two edges are sqrt(1.5 * 1.5 + 0.1 * 0.1), about 1.503 long, so they stay under
    // the limits used with this triangle.
    o->Vertices[2].Stok = V3(1.5f, 0.1f, 0);
    o->Faces[0].Init(0, 1, 2);
    o->SetFaces();
    return o;
}

}  // namespace

// Counts, vector and component forms, face indices; an impostor reads its
// source; numbers outside the tables read 0 and leave vectors alone.
TEST_F(MeshEditBuiltins, VertexNormalAndFaceQueries) {
    // The world cube is moved and turned before Calculate, so its rest and world values differ and
    // a query that reads the wrong one is noticed.
    auto setup = [] {
        CObject3D *world = MeshEditCube(V3(1, 2, 3), V3(10, 20, 30));
        world->Calculate();
        CObject3D *source = MeshEditGrid(9, 4.0f);  // 100 vertices
        // A height of its own for each vertex makes a wrong index visible: vertex 99 is the one at
        // 0.99.
        for (int i = 0; i < source->nVertices; i++) source->Vertices[i].Stok.y = 0.01f * (float)i;
        CObject3D *impostor = MeshEditCube(V3(0, 0, 0), V3(0, 0, 0));
        // Shared holds the added slot whose mesh is used. The impostor sits in slot 1 and points
        // at slot 0, so queries on object 1 must give the grid's 100 vertices and not the cube's
        // 8.
        impostor->Shared = 0;
        Table({world}, {source, impostor});
    };
    // The script leaves integers in k, floats in r and vectors in v, u and w. Valid reads are
    // mixed with refused ones: object numbers 7, -1 and 5, element -1, and elements equal to the
    // count, such as face 12 of a cube whose last face is 11.
    const char *body =
        "  k[0] = getWorldnv(0); k[1] = getObjectWnf(0); k[2] = getAddednv(1); k[3] = getObjectAnf(1);\n"
        "  k[4] = getAddednv(7); k[5] = getWorldnf(-1);\n"
        "  r[0] = getObjectWnX(0, -1); r[1] = getObjectWnX(0, getWorldnv(0)); r[2] = getObjectWAddnY(1, 99);\n"
        "  r[3] = getObjectCalcWnZ(0, 5); r[4] = getObjectFaceNormalCalcWnY(0, 7); r[5] = getObjectNormalWnX(0, 2);\n"
        "  r[6] = getObjectFaceNormalWAddnY(1, 0); r[7] = getObjectFaceNormalWnZ(0, getWorldnf(0));\n"
        "  getWorldVertex(0, 3, v); getAddedVertexCalc(1, 0, u);\n"
        "  w.x = 7.0; w.y = 8.0; w.z = 9.0; getObjectCalcWn(0, 999, w); getAddedNormal(5, 0, w);\n"
        "  k[6] = getWFaceIndices0(0, 1); k[7] = getWorldFaceIndices2(0, 11); k[8] = getWFaceIndices1(0, 12);\n"
        "  k[9] = getAddedFaceIndices1(1, 3); k[10] = getWAddFaceIndices2(1, -1);\n";
    SceneRun run = RunSceneBothWays(body, setup);
    // The scene of the last run is still in place after RunSceneBothWays, so the expected values
    // are taken from the very objects the script read.
    const CObject3D *world = Scene.objects[0], *source = Scene.addedObjects[0];
    EXPECT_EQ(run.k[0], 8);
    EXPECT_EQ(run.k[1], 12);
    EXPECT_EQ(run.k[2], 100);
    EXPECT_EQ(run.k[3], source->nFaces);
    EXPECT_EQ(run.k[4], 0);
    EXPECT_EQ(run.k[5], 0);
    EXPECT_EQ(run.r[0], 0.0f);
    // The index here is the vertex count itself, 8, one past the last vertex.
    EXPECT_EQ(run.r[1], 0.0f);
    EXPECT_EQ(run.r[2], source->Vertices[99].Stok.y);
    EXPECT_EQ(run.r[3], world->Vertices[5].Calc.z);
    EXPECT_EQ(run.r[4], world->Faces[7].NormCalc.y);
    EXPECT_EQ(run.r[5], world->Vertices[2].Norm.x);
    EXPECT_EQ(run.r[6], source->Faces[0].Norm.y);
    EXPECT_EQ(run.r[7], 0.0f);
    // The tolerance is 0: a query copies a stored float, so nothing may be lost on the way.
    ExpectVector(run.v, 0, world->Vertices[3].Stok, 0.0f);
    ExpectVector(run.u, 0, source->Vertices[0].Calc, 0.0f);
    // The script put 7, 8, 9 in w and then asked for vertex 999 and for object 5; both calls must
    // leave it untouched.
    ExpectVector(run.w, 0, V3(7, 8, 9), 0.0f);
    EXPECT_EQ(run.k[6], world->Faces[1].i0);
    EXPECT_EQ(run.k[7], world->Faces[11].i2);
    EXPECT_EQ(run.k[8], 0) << "face count: 0";
    EXPECT_EQ(run.k[9], source->Faces[3].i1);
    EXPECT_EQ(run.k[10], 0);
}

// Every member of the query family, one row each: the field it reads of the
// right mesh (an added impostor reads its source), in its form; the
// component and face-index forms read 0 at the element count.
TEST_F(MeshEditBuiltins, EveryVertexNormalAndFaceQueryReadsItsField) {
    auto setup = [] {
        CObject3D *world = MeshEditCube(V3(1, 2, 3), V3(10, 20, 30));
        world->Calculate();
        CObject3D *source = MeshEditGrid(9, 4.0f);
        for (int i = 0; i < source->nVertices; i++) source->Vertices[i].Stok.y = 0.01f * (float)i;
        source->Coo = V3(5, -1, 2);
        source->Rot = V3(0, 45, 15);
        // Here the source gets a placement and a Calculate of its own, so its world fields differ
        // from its rest fields for the added queries as well.
        source->Calculate();
        CObject3D *impostor = MeshEditCube(V3(0, 0, 0), V3(0, 0, 0));
        impostor->Shared = 0;
        Table({world}, {source, impostor});
    };
    // Field codes: P rest position, W world position, N rest normal, M world
    // normal (vertices); F normal, G world normal, 0 to 2 vertex index (faces).
    struct Row {
        // The name points into string literals or into the names vector below, so that vector must
        // stay alive and unmoved while the rows are used.
        const char *name;
        char form;  // v vector, c component (axis 0 to 2), i face index
        bool added;
        char field;
        int axis;
    };
    std::vector<Row> rows;
    // Each line gives the two script names of one vector query per table. The order inside a pair
    // matters: the component names are built from the first world name and the second added name
    // only.
    const struct {
        const char *world[2], *added[2];
        char field;
    } vectors[] = {
        {{"getObjectWn", "getWorldVertex"}, {"getAddedVertex", "getObjectWAddn"}, 'P'},
        {{"getObjectCalcWn", "getWorldVertexCalc"}, {"getAddedVertexCalc", "getObjectCalcWAddn"}, 'W'},
        {{"getObjectNormalWn", "getWorldNormal"}, {"getAddedNormal", "getObjectNormalWAddn"}, 'N'},
        {{"getObjectNormalCalcWn", "getWorldNormalCalc"}, {"getAddedNormalCalc", "getObjectNormalCalcWAddn"}, 'M'},
        {{"getObjectFaceNormalWn", "getWorldFaceNormal"}, {"getAddedFaceNormal", "getObjectFaceNormalWAddn"}, 'F'},
        {{"getObjectFaceNormalCalcWn", "getWorldFaceNormalCalc"},
         {"getAddedFaceNormalCalc", "getObjectFaceNormalCalcWAddn"}, 'G'},
    };
    static std::vector<std::string> names;  // the component names, kept for the rows' pointers
    names.clear();
    // There are 6 fields x 3 axes x 2 tables = 36 names, so 64 places are enough. Were the vector
    // to grow past its reserve, the strings would move and the c_str pointers already stored in
    // the rows could dangle.
    names.reserve(64);
    for (const auto &v : vectors)
        for (int k = 0; k < 2; k++) {
            rows.push_back({v.world[k], 'v', false, v.field, 0});
            rows.push_back({v.added[k], 'v', true, v.field, 0});
        }
    for (const auto &v : vectors)
        for (int a = 0; a < 3; a++) {
            // Appends the axis letter to the name, for example "getObjectWn" with axis 0 gives
            // "getObjectWnX".
            names.push_back(std::string(v.world[0]) + "XYZ"[a]);
            rows.push_back({names.back().c_str(), 'c', false, v.field, a});
            names.push_back(std::string(v.added[1]) + "XYZ"[a]);
            rows.push_back({names.back().c_str(), 'c', true, v.field, a});
        }
    // Indexed by table (world, added), then by corner 0 to 2, then by the two spellings of the
    // same query.
    const char *indices[2][3][2] = {
        {{"getWFaceIndices0", "getWorldFaceIndices0"}, {"getWFaceIndices1", "getWorldFaceIndices1"},
         {"getWFaceIndices2", "getWorldFaceIndices2"}},
        {{"getAddedFaceIndices0", "getWAddFaceIndices0"}, {"getAddedFaceIndices1", "getWAddFaceIndices1"},
         {"getAddedFaceIndices2", "getWAddFaceIndices2"}}};
    // The corner number becomes the field code '0', '1' or '2', which the check further down turns
    // back into i0, i1 or i2.
    for (int t = 0; t < 2; t++)
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 2; k++) rows.push_back({indices[t][i][k], 'i', t == 1, (char)('0' + i), 0});

    // Any code other than P, W or N falls through to the world normal, so only vertex codes may be
    // passed.
    auto vertexField = [](const CVertex &v, char f) {
        return f == 'P' ? v.Stok : f == 'W' ? v.Calc : f == 'N' ? v.Norm : v.NormCalc;
    };
    for (const Row &row : rows) {
        // The face-index rows carry digits as field codes, so they are recognised by their form
        // and not by their field.
        const bool face = row.field == 'F' || row.field == 'G' || row.form == 'i';
        // Added queries ask for object 1, the impostor. Elements 3 and 5 exist in both meshes: the
        // smaller one, the cube, has 12 faces and 8 vertices.
        const int n = row.added ? 1 : 0, e = face ? 3 : 5;
        char body[512];
        if (row.form == 'v')
            snprintf(body, sizeof body, "  %s(%d, %d, v);\n", row.name, n, e);
        else if (row.form == 'c')
            snprintf(body, sizeof body,
                     "  r[0] = %s(%d, %d); r[1] = %s(%d, %s(%d)); r[2] = %s(%d, -1);\n", row.name, n, e, row.name,
                     n, face ? (row.added ? "getAddednf" : "getWorldnf") : (row.added ? "getAddednv" : "getWorldnv"),
                     n, row.name, n);
        else
            snprintf(body, sizeof body, "  k[0] = %s(%d, %d); k[1] = %s(%d, %s(%d));\n", row.name, n, e, row.name, n,
                     row.added ? "getObjectAnf" : "getObjectWnf", n);
        // One script per row, so a failing name is not hidden by the others; the scene is built
        // afresh by setup.
        SceneRun run = RunSceneBothWays(body, setup);
        // The expected value comes from slot 0 even though the script asked for object 1, since
        // the impostor has to pass on its source's data.
        const CObject3D *mesh = row.added ? Scene.addedObjects[0] : Scene.objects[0];
        ASSERT_NE(mesh, nullptr);
        // Stops the test before Faces[e] is read out of range below.
        ASSERT_GT(mesh->nFaces, e);
        CVector want{};
        if (face) {
            const CFace &f = mesh->Faces[e];
            want = row.field == 'F' ? f.Norm : f.NormCalc;
        } else {
            want = vertexField(mesh->Vertices[e], row.field);
        }
        if (row.form == 'v') {
            ExpectVector(run.v, 0, want, 0.0f);
        } else if (row.form == 'c') {
            // Picks x, y or z by treating the three components as consecutive floats from x on.
            EXPECT_EQ(run.r[0], (&want.x)[row.axis]) << row.name;
            EXPECT_EQ(run.r[1], 0.0f) << row.name << " at the count";
            EXPECT_EQ(run.r[2], 0.0f) << row.name << " at -1";
        } else {
            const CFace &f = mesh->Faces[e];
            const int index = row.field == '0' ? f.i0 : row.field == '1' ? f.i1 : f.i2;
            EXPECT_EQ(run.k[0], index) << row.name;
            EXPECT_EQ(run.k[1], 0) << row.name << " at the count";
        }
    }
    // The counts under both names, of the source for the impostor.
    SceneRun run = RunSceneBothWays(
        "  k[0] = getObjectWnv(0); k[1] = getWorldnv(0); k[2] = getObjectWnf(0); k[3] = getWorldnf(0);\n"
        "  k[4] = getAddednv(1); k[5] = getObjectAnv(1); k[6] = getAddednf(1); k[7] = getObjectAnf(1);\n",
        setup);
    const CObject3D *world = Scene.objects[0], *source = Scene.addedObjects[0];
    // Same order as k[0] to k[7]: each count twice, as each has two script names.
    const int counts[8] = {world->nVertices, world->nVertices, world->nFaces,  world->nFaces,
                           source->nVertices, source->nVertices, source->nFaces, source->nFaces};
    for (int i = 0; i < 8; i++) EXPECT_EQ(run.k[i], counts[i]) << i;
}

// Creation, selection and the element accessors of the selected object.
TEST_F(MeshEditBuiltins, ScriptMadeObjectsAndTheSelection) {
    auto setup = [] {
        MeshEditForget();
        Table({}, {MeshEditCube(V3(0, 0, 0), V3(0, 0, 0)), MeshEditCube(V3(0, 0, 0), V3(0, 0, 0)), nullptr});
        // New objects take their Group from this number, which is why the captured groups are
        // expected to be 2.
        Scene.SceneID = 2;
    };
    // The order of the statements matters. The first calls run with nothing selected, newObject
    // then fills slot 3 after the three slots of the table, and the sphere and cube take slots 4
    // and 5. Everything from setVertex to setName works on the object in slot 3.
    const char *body =
        "  float fu;\n  float fv;\n"
        "  k[0] = getnbVertices(); k[1] = selectObject(2); k[2] = getnbFaces();\n"
        "  k[36] = getVertex(0, v); k[37] = getNormal(0, v); k[38] = inverseOrientation();\n"
        "  k[3] = newObject(3, 1); k[4] = selectObject(k[3]); k[5] = getnbVertices();\n"
        "  v.x = 0.0; v.y = 0.0; v.z = 0.0; setVertex(0, v);\n"
        "  v.x = 1.0; setVertice(1, v); v.x = 0.0; v.z = 1.0; setVertex(2, v);\n"
        "  k[6] = setFace(0, 0, 1, 2); k[7] = setFace(0, 0, 1, 3); k[8] = setFace(1, 0, 1, 2);\n"
        "  k[9] = prepareObject(); getNormalFace(0, u);\n"
        "  k[33] = getVertex(1, w); r[10] = w.x; r[11] = w.y; r[12] = w.z;\n"
        "  k[34] = getNormal(2, v); r[13] = v.x; r[14] = v.y; r[15] = v.z;\n"
        "  k[35] = inverseOrientation(); k[39] = getFaceV1(0); k[40] = getFaceV2(0); inverseOrientation();\n"
        "  setVertexMap(1, 0.25, 0.75); w.z = 9.0; getMap(1, w);\n"
        "  k[10] = getVertexMap(1, \"fu\", \"fv\"); r[0] = fu; r[1] = fv;\n"
        "  setWeight(0, 2, 0.5); r[2] = getWeight(0, 2); r[3] = getWeight(0, 4); r[4] = getWeight(3, 0);\n"
        "  setIndex(0, 1, 63); k[11] = getIndex(0, 1); setIndex(0, 1, 65); k[12] = getIndex(0, 1);\n"
        "  k[13] = setIndex(0, -1, 1);\n"
        "  setFaceTexture(0, 40000); k[14] = getFaceTexture(0); setFaceTexture2(0, 65537); k[15] = getFaceTexture2(0);\n"
        "  setFaceRef(0, 300); k[16] = getRef(0); setFaceTag(0, -5); k[17] = getTag(0);\n"
        "  k[18] = getFaceV0(0); k[19] = getFaceV2(0); k[20] = getFaceV1(1);\n"
        "  k[21] = initKeys(2); v.x = 4.0; v.y = 5.0; v.z = 6.0; k[22] = setVertexKey(1, 1, v);\n"
        "  k[23] = setVertexKey(1, 2, v); initKeys(1); initKeys(300);\n"
        "  setTagShadow(1); k[24] = setTagShadow(2); k[25] = setStatus(); setEnvMap(1); setEnvMap(3);\n"
        "  setName(\"made by the script\");\n"
        "  k[26] = newSphere(1.0, 8); k[27] = newCube(1.0, 2.0, 3.0);\n"
        "  k[28] = selectObject(0); k[29] = modifyObject(0, 4, 2); k[30] = getnbVertices();\n"
        "  k[31] = modifyObject(9, 1, 1); k[32] = newObject(-1, 2);\n"
        "  k[41] = selectObject(0); k[42] = getnbVertices();\n";
    // Runs after the script and records what the script itself cannot return. The order of the
    // pushes must match the state list near the end of the test.
    auto capture = [](SceneRun &run) {
        const CObject3D *o = Scene.addedObjects[3];
        std::vector<float> &s = run.state;
        s.push_back((float)Scene.nbAddedObjects);
        s.push_back((float)o->Group);
        s.push_back((float)o->nKeys);
        s.push_back(o->VerticesKeys[0] ? 1.0f : 0.0f);
        s.push_back((float)o->Attribut);
        s.push_back((float)o->EnvMapping);
        s.push_back(strcmp(o->Name, "made by the script") == 0 ? 1.0f : 0.0f);
        // After setIndex(0, 1, 65) the script reads back 1 while the vertex holds 4, so the stored
        // number is not the index the script sees.
        s.push_back((float)o->Vertices[0].Bones[1]);
        s.push_back(Scene.addedObjects[4]->nFaces > 0 ? 1.0f : 0.0f);
        s.push_back((float)Scene.addedObjects[5]->nFaces);
        s.push_back(object_create == Scene.addedObjects[0] ? 1.0f : 0.0f);
        s.push_back((float)Scene.addedObjects[4]->Group);  // the sphere and the cube take the group too
        s.push_back((float)Scene.addedObjects[5]->Group);
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    // Covers k[0] to k[32]. Values that do not fit their field wrap: texture 40000 reads back as
    // 40000 - 65536 = -25536, 65537 as 1, and reference 300 as 300 - 256 = 44. Key 2 is refused
    // because initKeys(2) gives keys 0 and 1.
    const std::vector<int> want = {-1, -1, -1, 3, 0, 3,           // no selection; empty slot; new object
                                   0, -1, -1, 0,                  // faces: vertex 3 and face 1 refused
                                   0, 63, 1, -1, -25536, 1, 44,   // maps; indices modulo 64; textures, ref
                                   -5, 0, 2, -1, 0, 0, -1,        // tag, corners; keys
                                   0, 0, 4, 5, 0, 0, 8, 9, -1};  // a slot past the count
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(run.k[i], want[i]) << "k[" << i << "]";
    // Vertex and normal reads, and the winding turned and back; nothing
    // without a selection.
    EXPECT_EQ(std::vector<int>(run.k.begin() + 33, run.k.begin() + 41),
              (std::vector<int>{0, 0, 0, -1, -1, -1, 2, 1}));
    // Vertex 1 as read before w was reused for the map values checked further down.
    EXPECT_EQ(run.r[10], 1.0f);
    EXPECT_EQ(run.r[11], 0.0f);
    EXPECT_EQ(run.r[12], 0.0f);
    // The single triangle's vertices carry its face normal.
    EXPECT_FLOAT_EQ(run.r[13], 0.0f);
    EXPECT_FLOAT_EQ(run.r[14], 1.0f);
    EXPECT_FLOAT_EQ(run.r[15], 0.0f);
    // The corners are (0,0,0), (1,0,0), (0,0,1). The right-hand rule would give a normal along -y,
    // so +y here fixes the winding convention of the meshes.
    ExpectVector(run.u, 0, V3(0, 1, 0));
    EXPECT_EQ(run.w[0], 0.25f);
    EXPECT_EQ(run.w[1], 0.75f);
    // The script set w.z to 9 before getMap, which writes only the two map values.
    EXPECT_EQ(run.w[2], 9.0f) << "third component kept";
    EXPECT_EQ(run.r[0], 0.25f);
    EXPECT_EQ(run.r[1], 0.75f);
    EXPECT_EQ(run.r[2], 0.5f);
    // Weight 4 is past the last one, as vertex 3 is in the line after; both are answered with -1
    // and not 0, because 0 is a valid weight.
    EXPECT_EQ(run.r[3], -1.0f);
    EXPECT_EQ(run.r[4], -1.0f);
    // Six objects in all, the count left alone by modifyObject(9, 1, 1). The key count is 256
    // although the last request was for 300, and the environment mapping stays 1 after
    // setEnvMap(3).
    const std::vector<float> state = {6, 2, 256, 1, 2 | 8, 1, 1, 4, 1, 12, 1, 2, 2};
    ASSERT_EQ(run.state.size(), state.size());
    for (size_t i = 0; i < state.size(); i++) EXPECT_EQ(run.state[i], state[i]) << "state " << i;
    // modifyObject puts a new object in the slot and leaves the selection on
    // the old one (8 vertices); selecting the slot again reaches the new one.
    EXPECT_EQ(run.k[41], 0);
    EXPECT_EQ(run.k[42], 4);
    EXPECT_EQ(Scene.addedObjects[0]->nVertices, 4);
}

// Turning the faces of the selected object marks nothing: a buffer the
// script built keeps the old winding until the script builds it again.
TEST_F(MeshEditBuiltins, InverseOrientationLeavesTheChangedMark) {
    auto setup = [] {
        MeshEditForget();
        Table({}, {MeshEditCube(V3(0, 0, 0), V3(0, 0, 0))});
        // The selection is made from C++ here, pointer and index together, so the script needs no
        // selectObject and its one call is all that can touch the object.
        SetSelectedObject(Scene.addedObjects[0]);
        added_create = 0;
        // Cleared after the object is built, so that a mark found later can only come from the
        // script.
        Scene.addedObjects[0]->Modified = 0;
    };
    // Captured by reference: it is filled in from a probe cube below, before the script runs and
    // the comparison is made.
    int first = -1;
    auto capture = [&first](SceneRun &run) {
        const CObject3D *o = Scene.addedObjects[0];
        run.state.push_back((float)o->Modified);
        run.state.push_back((float)(o->Faces[0].i1 == first));
    };
    {
        // An untouched cube built the same way supplies the winding before the turn. It is in no
        // scene table, so it is released here by hand.
        CObject3D *probe = MeshEditCube(V3(0, 0, 0), V3(0, 0, 0));
        first = probe->Faces[0].i2;  // the second and third corners swap
        EditReleaseObject(probe);
    }
    SceneRun run = RunSceneBothWays("  k[0] = inverseOrientation();\n", setup, capture);
    EXPECT_EQ(run.k[0], 0);
    // The first value says the object is still unmarked, the second that its faces were in fact
    // turned.
    EXPECT_EQ(run.state, (std::vector<float>{0, 1}));
}

// Edge constraints: the first edge of the triangle (3 long) is the only one
// above the limit; the first form moves the pair towards its first vertex,
// the melt form keeps the midpoint; recorded lengths are the corners' u.
TEST_F(MeshEditBuiltins, RelaxationTables) {
    // One triangle per case, case i on added object i.
    struct Case {
        // Pasted after "k[i] = " in the script, so an entry may hold a second statement of its
        // own, as the one that also fills k[9] does.
        const char *call;
        // Expected ends of the long edge, vertices 0 and 1. Vertex 2 is expected to stay where it
        // was in each case.
        CVector a, b;
        float corner[3];  // -7: not checked
    };
    // Length of the two short edges, about 1.503, which the call with -1 is expected to record for
    // corners 1 and 2.
    const float bc = std::sqrt(1.5f * 1.5f + 0.1f * 0.1f);
    // The limit of relaxation is twice its second argument: 1.0 gives 2, and 1.6 gives 3.2, which
    // the edge of 3 does not exceed. With limit 2 the midpoint is 1.5; the first form puts vertex
    // 0 at (1.5 + 0 - 1) / 2 = 0.25 and vertex 1 at 2.25, the melt form 1 to either side, at 0.5
    // and 2.5. A count of -1 records the lengths and moves nothing, and a count of 0 changes
    // nothing.
    const Case cases[] = {
        {"relaxation(3, 1.0)", V3(0.25f, 0, 0), V3(2.25f, 0, 0), {-7, -7, -7}},
        {"relaxationMesh(1)", V3(0.25f, 0, 0), V3(2.25f, 0, 0), {2, 8, 8}},
        {"relaxationMeshMelt(1)", V3(0.5f, 0, 0), V3(2.5f, 0, 0), {2, 8, 8}},
        {"relaxationMesh(-1); k[9] = relaxationMeshMelt(5)", V3(0, 0, 0), V3(3, 0, 0), {3, bc, bc}},
        {"relaxation(2, 1.6)", V3(0, 0, 0), V3(3, 0, 0), {-7, -7, -7}},
        {"relaxationMesh(0)", V3(0, 0, 0), V3(3, 0, 0), {2, 8, 8}},
    };
    const int n = (int)(sizeof cases / sizeof cases[0]);
    // These three calls come before any selectObject and must return -1. They use k[8], k[10] and
    // k[11], and one case uses k[9], so the list can grow to eight cases at most before the
    // numbers collide.
    std::string body = "  k[8] = relaxation(1, 1.0); k[10] = relaxationMesh(1); k[11] = relaxationMeshMelt(-1);\n";
    for (int i = 0; i < n; i++)
        body += "  selectObject(" + std::to_string(i) + "); k[" + std::to_string(i) + "] = " + cases[i].call + ";\n";
    auto setup = [n] {
        MeshEditForget();
        std::vector<CObject3D *> added;
        for (int i = 0; i < n; i++) {
            CObject3D *o = MeshEditTriangle();
            // Rest lengths before any recording: the corners' u.
            for (int k = 0; k < 3; k++) o->Faces[0].MapCorner[k].x = k == 0 ? 2.0f : 8.0f;
            added.push_back(o);
        }
        Table({}, added);
    };
    // Twelve floats for each object: three positions of three components, then the u of the three
    // corners.
    auto capture = [n](SceneRun &run) {
        for (int i = 0; i < n; i++) {
            const CObject3D *o = Scene.addedObjects[i];
            for (int v = 0; v < 3; v++) PushVector(run.state, o->Vertices[v].Stok);
            for (int k = 0; k < 3; k++) run.state.push_back(o->Faces[0].MapCorner[k].x);
        }
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    EXPECT_EQ(run.k[8], -1) << "no selection";
    EXPECT_EQ(run.k[10], -1);
    EXPECT_EQ(run.k[11], -1);
    EXPECT_EQ(run.k[9], 0);
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(cases[i].call);
        // Start of this case's twelve floats; vertices 0, 1 and 2 are at +0, +3 and +6 and the
        // corners at +9.
        const size_t at = 12 * (size_t)i;
        EXPECT_EQ(run.k[i], 0);
        ExpectVector(run.state, at, cases[i].a, 1e-6f);
        ExpectVector(run.state, at + 3, cases[i].b, 1e-6f);
        ExpectVector(run.state, at + 6, V3(1.5f, 0.1f, 0), 0.0f);
        // The marker in the first corner switches off the check of all three.
        if (cases[i].corner[0] != -7) {
            for (int k = 0; k < 3; k++) EXPECT_NEAR(run.state[at + 9 + k], cases[i].corner[k], 1e-6f);
        }
    }
}

// One pass on a random bumpy grid against a plain transcription of the
// constraint (face order, edge order, each step on the positions the last
// one left, lengths by the refined reciprocal-root estimate): the same
// table, bit for bit; edges at or below the limit keep their ends when no
// earlier step moved them.
TEST_F(MeshEditBuiltins, RelaxationPassMatchesItsTable) {
    // The heights follow a fixed rule, for example vertex 1 gets (37 % 11) * 0.3 = 1.2, so each
    // call yields the same grid. The reference and the script's object therefore start from equal
    // positions.
    auto make = [] {
        CObject3D *o = MeshEditGrid(4, 10.0f);
        for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Stok.y = (float)((i * 37) % 11) * 0.3f;
        return o;
    };
    for (const bool melt : {false, true}) {
        SCOPED_TRACE(melt ? "melt" : "relaxation");
        CObject3D *ref = make();
        std::vector<CVector> p;
        // The reference steps work on this copy; ref itself only supplies the faces.
        for (int i = 0; i < ref->nVertices; i++) p.push_back(ref->Vertices[i].Stok);
        // Both scripts must end up with this same limit: relaxation(1, 1.0) through twice its
        // argument, the melt form through the 2.0 written on each corner.
        const float R = 2.0f;
        for (int f = 0; f < ref->nFaces; f++) {
            const CFace &F = ref->Faces[f];
            const int e[3][2] = {{F.i0, F.i1}, {F.i1, F.i2}, {F.i2, F.i0}};
            for (auto &k : e) {
                // References into the table, so an edge shared by two faces is met again with the
                // positions the earlier step left.
                CVector &A = p[k[0]], &B = p[k[1]];
                const CVector d = A - B;
                // The operator | is the dot product here. The length has to come from this same
                // estimate: a plain square root could differ in the last bits and break the exact
                // comparison.
                const float L = RefinedLengthFromSquare(d | d);
                if (L <= R) continue;
                const CVector u = d / L, M = (A + B) * 0.5f;
                // The melt form spreads both ends evenly about the midpoint. The other form takes
                // the average of that end and the old A, so the pair shifts towards A.
                const CVector A2 = melt ? M + u * (R * 0.5f) : (M + A + u * (R * 0.5f)) * 0.5f;
                // Without melt, B is set from the new A at exactly the limit, not from the
                // midpoint.
                const CVector B2 = melt ? M - u * (R * 0.5f) : A2 - u * R;
                A = A2;
                B = B2;
                EXPECT_NEAR((A - B).Norme(), R, 1e-5f) << "an edge over the limit ends at it";
            }
        }
        // The grid was not given to the scene, so its arrays and the object are released here.
        ref->Free();
        delete ref;
        auto setup = [&] {
            MeshEditForget();
            CObject3D *o = make();
            // The melt form reads the recorded lengths: 2 on every corner.
            for (int f = 0; f < o->nFaces; f++)
                for (auto &c : o->Faces[f].MapCorner) c.x = 2.0f;
            Table({}, {o});
        };
        auto capture = [](SceneRun &run) {
            const CObject3D *o = Scene.addedObjects[0];
            for (int i = 0; i < o->nVertices; i++) PushVector(run.state, o->Vertices[i].Stok);
        };
        SceneRun run = RunSceneBothWays(melt ? "  selectObject(0); relaxationMeshMelt(1);\n"
                                             : "  selectObject(0); relaxation(1, 1.0);\n",
                                        setup, capture);
        ASSERT_EQ(run.state.size(), 3 * p.size());
        for (size_t i = 0; i < p.size(); i++) ExpectVector(run.state, 3 * i, p[i], 0.0f);
    }
}

// Whole-object operations: tesselation keeps the drawn buffers until they
// are built again, buffer switches, own matrices, stored placements.
TEST_F(MeshEditBuiltins, SelectedObjectOperationsAndBuffers) {
    auto setup = [] {
        MeshEditForget();
        Table({}, {MeshEditCube(V3(1, 0, 0), V3(0, 0, 0)), MeshEditCube(V3(0, 0, 0), V3(0, 0, 0))});
        // Both objects get their buffers before the script runs; the index count captured later
        // shows whether the one of object 0 was rebuilt.
        Scene.CreateVertexBufferAdded(0);
        Scene.CreateVertexBufferAdded(1);
        free(Scene.AddedPlacements[1][1]);
        // Nine floats of 4 bytes: position, rotation and scaling. The values 1 to 9 make each
        // third recognisable.
        float *rec = (float *)malloc(36);
        for (int i = 0; i < 9; i++) rec[i] = (float)(i + 1);
        Scene.AddedPlacements[1][1] = rec;
        // Slots count from 0 and the script names from 1: slot 0 holds 10 to 18 and is read by the
        // Added1 calls, slot 3 holds 40 to 48 and is read by the Added4 calls.
        for (int slot : {0, 3}) {
            free(Scene.AddedPlacements[1][slot]);
            float *other = (float *)malloc(36);
            for (int i = 0; i < 9; i++) other[i] = (float)(10 * (slot + 1) + i);
            Scene.AddedPlacements[1][slot] = other;
        }
    };
    // VBlock has to come before tesselate, since the test looks at what happens to a lock when its
    // object is replaced. The second scaling is saved in r[0] because u is overwritten by the
    // first one right after.
    const char *body =
        "  k[0] = prepareObject(); k[1] = selectObject(0); VBlock(0);\n"
        "  k[2] = tesselate(); k[3] = getnbFaces();\n"
        "  k[4] = vertexBufferNoShadow(1); k[5] = vertexBufferNoShadow(1); k[6] = vertexBuffer(5);\n"
        "  toggleAddedMatrices(1, 7); k[7] = updateVertexBuffer(1);\n"
        "  m.a11 = 1.0; m.a12 = 2.0; m.a13 = 3.0; m.a14 = 4.0; m.a21 = 5.0; m.a22 = 6.0; m.a23 = 7.0;\n"
        "  m.a24 = 8.0; m.a31 = 9.0; m.a32 = 10.0; m.a33 = 11.0; m.a34 = 12.0; m.a41 = 13.0; m.a42 = 14.0;\n"
        "  m.a43 = 15.0; m.a44 = 16.0; k[8] = setAddedMatrices(1, m, m); toggleAddedMatrices(1, -3);\n"
        "  getMatrixAnimAdded(1, m2); k[9] = setAddedMatrices(2, m, m);\n"
        "  k[24] = getPositionAdded1(1, v); r[1] = v.x; k[25] = getRotationAdded1(1, v); r[2] = v.z;\n"
        "  k[26] = getPositionAdded4(1, v); r[3] = v.y; k[27] = getRotationAdded4(1, v); r[4] = v.x;\n"
        "  k[28] = getScalingAdded4(1, v); r[5] = v.z;\n"
        "  getPositionAdded2(1, v); getRotationAdded2(1, w); getScalingAdded2(1, u); r[0] = u.z;\n"
        "  getScalingAdded1(1, u); k[10] = backupObject();\n"
        "  k[11] = centered(); k[12] = retrieveObject(); k[13] = resetTag();\n"
        "  k[14] = tagCoplanar(0, 3);\n"
        "  k[15] = tesselateSelected(3); k[16] = getnbFaces(); k[17] = RTPatch(1); k[18] = getnbFaces();\n"
        "  k[19] = boundCentered(); k[20] = calculateNormals(); k[21] = default();\n";
    auto capture = [](SceneRun &run) {
        const CObject3D *o = Scene.addedObjects[0], *b = Scene.addedObjects[1];
        std::vector<float> &s = run.state;
        s.push_back(Scene.AddedVB[0] ? (float)Scene.AddedVB[0]->nIndices : -1.0f);  // the cube's buffer
        s.push_back(object_create == o ? 1.0f : 0.0f);
        s.push_back(objlock ? 1.0f : 0.0f);
        s.push_back((float)b->Attribut);
        s.push_back((float)b->MatrixMode);
        // Sixteen floats, so the position and tag pushed next land at indices 21 and 22.
        PushMatrix(s, b->World);
        s.push_back(o->Coo.x);
        s.push_back((float)o->Faces[0].Tag);
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    // Follows the face count: 12 faces split into four make 48. The tag on one side covers 8 of
    // those, and splitting them adds 24 to give 72. RTPatch(1) then multiplies by four, giving
    // 288. The -1 entries are the call without a selection and the two with object numbers outside
    // the table.
    const std::vector<int> want = {-1, 0, 0, 48, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 72, 0, 288, 0, 0, 0};
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(run.k[i], want[i]) << "k[" << i << "]";
    const std::vector<float> &s = run.state;
    // 12 faces x 3 indices; the 48 faces of the new mesh would need 144.
    EXPECT_EQ(s[0], 36.0f) << "the twelve faces drawn until the buffer is built again";
    EXPECT_EQ(s[1], 1.0f);
    EXPECT_EQ(s[2], 0.0f) << "the lock on the replaced object is dropped";
    EXPECT_EQ(s[3], (float)(2 | 8)) << "no-shadow bit set once, kept";
    EXPECT_EQ(s[4], 512.0f);
    // Stored by storage, read by name: the transpose.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_EQ(run.m2[4 * c + r], run.m[4 * r + c]) << r << "," << c;
    for (int i = 0; i < 16; i++) EXPECT_EQ(s[5 + i], run.m[i]) << "by storage, element " << i;
    EXPECT_EQ(s[21], 0.0f) << "default(): placed at the origin";
    EXPECT_EQ(s[22], 0.0f) << "default(): tags cleared";
    ExpectVector(run.v, 0, V3(1, 2, 3), 0.0f);
    ExpectVector(run.w, 0, V3(4, 5, 6), 0.0f);
    ExpectVector(run.u, 0, V3(16, 17, 18), 0.0f);  // scaling of placement 1
    EXPECT_EQ(run.r[0], 9.0f);
    // Placements 1 and 4 read their position, rotation and scaling thirds.
    for (int i = 24; i < 29; i++) EXPECT_EQ(run.k[i], 0) << i;
    EXPECT_EQ(run.r[1], 10.0f);
    EXPECT_EQ(run.r[2], 15.0f);
    EXPECT_EQ(run.r[3], 41.0f);
    EXPECT_EQ(run.r[4], 43.0f);
    EXPECT_EQ(run.r[5], 48.0f);
}

// The third placement record read by thirds: position, rotation, scaling.
// An object without that record, and one outside the table, read zeros.
TEST_F(MeshEditBuiltins, ThirdPlacementReadByThirds) {
    auto setup = [] {
        MeshEditForget();
        Table({}, {MeshEditCube(V3(0, 0, 0), V3(0, 0, 0)), MeshEditCube(V3(0, 0, 0), V3(0, 0, 0))});
        // Object 0 is left without a third record on purpose, and a record from an earlier run is
        // released first.
        for (int n = 0; n < 2; n++) {
            free(Scene.AddedPlacements[n][2]);
            Scene.AddedPlacements[n][2] = nullptr;
        }
        float *rec = (float *)malloc(36);
        for (int i = 0; i < 9; i++) rec[i] = (float)(100 + i);
        Scene.AddedPlacements[1][2] = rec;
    };
    // v.x is set to 5 before each of the last two calls, so that a 0 afterwards proves the call
    // wrote it.
    const char *body =
        "  k[0] = getPositionAdded3(1, v); r[0] = v.x; r[1] = v.y; r[2] = v.z;\n"
        "  k[1] = getRotationAdded3(1, v); r[3] = v.x; r[4] = v.y; r[5] = v.z;\n"
        "  k[2] = getScalingAdded3(1, v); r[6] = v.x; r[7] = v.y; r[8] = v.z;\n"
        "  v.x = 5.0; k[3] = getRotationAdded3(0, v); r[9] = v.x;\n"
        "  v.x = 5.0; k[4] = getScalingAdded3(-1, v); r[10] = v.x;\n";
    SceneRun run = RunSceneBothWays(body, setup, [](SceneRun &) {});
    for (int i = 0; i < 5; i++) EXPECT_EQ(run.k[(size_t)i], 0) << "k[" << i << "]";
    for (int i = 0; i < 9; i++) EXPECT_EQ(run.r[(size_t)i], (float)(100 + i)) << "r[" << i << "]";
    // Unlike the vertex queries, which leave the vector alone, the placement reads overwrite it
    // with zeros. The return value is 0 in both cases, so a script cannot tell a missing record by
    // it.
    EXPECT_EQ(run.r[9], 0.0f) << "no third record";
    EXPECT_EQ(run.r[10], 0.0f) << "outside the table";
}

// "tagRecurs" floods the second tag over the faces that share the seed
// face's plane: the two triangles of one side of the cube; nothing without
// a selection.
TEST_F(MeshEditBuiltins, TagRecursFloodsOneSide) {
    auto setup = [] {
        MeshEditForget();
        Table({}, {MeshEditCube(V3(0, 0, 0), V3(0, 0, 0))});
    };
    auto capture = [](SceneRun &run) {
        const CObject3D *o = Scene.addedObjects[0];
        int tagged = 0;
        // The flood writes the second tag, Tag2, so that is the field counted, over the whole
        // mesh, to catch a flood that leaks onto another side.
        for (int f = 0; f < o->nFaces; f++) tagged += o->Faces[f].Tag2 == 5 ? 1 : 0;
        run.state = {(float)tagged, (float)o->Faces[1].Tag2};
    };
    SceneRun run = RunSceneBothWays("  k[0] = tagRecurs(1, 5); selectObject(0); k[1] = tagRecurs(1, 5);\n",
                                    setup, capture);
    EXPECT_EQ(run.k[0], -1);
    EXPECT_EQ(run.k[1], 0);
    // Two tagged faces, one of them the seed, face 1.
    EXPECT_EQ(run.state, (std::vector<float>{2.0f, 5.0f}));
}

// "tesselate" replaces the object; "vertexBuffer" then builds the buffers of
// the new mesh, and "updateVertexBuffer" turns the own matrices off.
TEST_F(MeshEditBuiltins, TesselatedObjectDrawnAfterItsBuffersAreBuilt) {
    auto setup = [] {
        MeshEditForget();
        Table({}, {MeshEditCube(V3(1, 0, 0), V3(0, 0, 0))});
        Scene.CreateVertexBufferAdded(0);
    };
    auto capture = [](SceneRun &run) {
        run.state.push_back(Scene.AddedVB[0] ? (float)Scene.AddedVB[0]->nIndices : -1.0f);
        run.state.push_back((float)Scene.addedObjects[0]->MatrixMode);
    };
    // The own matrices are switched on just before updateVertexBuffer, so the 0 captured
    // afterwards is the work of that call.
    SceneRun run = RunSceneBothWays(
        "  selectObject(0); tesselate(); k[0] = vertexBuffer(0); toggleAddedMatrices(0, 1); "
        "k[1] = updateVertexBuffer(0);\n",
        setup, capture);
    EXPECT_EQ(run.k[0], 0);
    EXPECT_EQ(run.k[1], 0);
    // 48 faces x 3 indices; the buffer made in setup from the untouched cube had 36.
    EXPECT_EQ(run.state[0], 144.0f);
    EXPECT_EQ(run.state[1], 0.0f);
}

// The element reads, the winding, the edge flood, the first and last stored
// placements and the skinned buffers of added objects, through a script
// (without a renderer the buffers keep their plain streams).
TEST_F(MeshEditBuiltins, ReadsWindingFloodPlacementsAndSkinnedBuffers) {
    auto setup = [] {
        MeshEditForget();
        Table({}, {MeshEditCube(V3(0, 0, 0), V3(0, 0, 0)), MeshEditCube(V3(0, 0, 0), V3(0, 0, 0))});
        for (int slot : {0, 3}) {
            free(Scene.AddedPlacements[1][slot]);
            float *rec = (float *)malloc(36);
            for (int i = 0; i < 9; i++) rec[i] = (float)(10 * (slot + 1) + i);
            Scene.AddedPlacements[1][slot] = rec;
        }
        Scene.GpuMorphs = 1;
    };
    // Object 0 is used for the reads, the winding and the flood, and object 1 for the buffers.
    // Vertex 0 is moved only after the buffers are built, so its new position can reach them
    // through updateVertexBufferBlend alone.
    const char *body =
        "  k[0] = getVertex(2, v); k[1] = selectObject(0); k[2] = getVertex(2, v); getNormal(2, w);\n"
        "  k[3] = getFaceV1(0); k[4] = getFaceV2(0); k[5] = inverseOrientation();\n"
        "  k[6] = getFaceV1(0); k[7] = getFaceV2(0);\n"
        "  k[8] = tagRecurs(0, 5); k[9] = getTag(0);\n"
        "  getPositionAdded1(1, u); r[0] = u.x; getRotationAdded1(1, u); r[1] = u.y;\n"
        "  getPositionAdded4(1, u); r[2] = u.z; getRotationAdded4(1, u); r[3] = u.x;\n"
        "  getScalingAdded4(1, u); r[4] = u.z;\n"
        "  k[10] = selectObject(1); setWeight(0, 0, 0.25); setIndex(0, 0, 3);\n"
        "  k[11] = vertexBufferBlend(1); k[12] = vertexBufferNoShadowBlend(1);\n"
        "  u.x = 7.0; u.y = 8.0; u.z = 9.0; setVertex(0, u); k[13] = updateVertexBufferBlend(1);\n"
        "  k[14] = vertexBufferBlend(7); k[15] = updateVertexBufferBlend(7);\n";
    auto capture = [](SceneRun &run) {
        const CObject3D *a = Scene.addedObjects[0], *b = Scene.addedObjects[1];
        std::vector<float> &s = run.state;
        int tagged = 0;
        for (int f = 0; f < a->nFaces; f++) tagged += a->Faces[f].Tag2 == 5;
        s.push_back((float)tagged);
        s.push_back((float)(b->Attribut & 8));
        const CVertexBuffer *vb = Scene.AddedVB[1];
        // The first three floats of the position stream. A missing buffer gives -1, which fails
        // the check against 7, 8, 9 and avoids reading through null.
        for (int c = 0; c < 3; c++) s.push_back(vb && vb->positionsData ? vb->positionsData[c] : -1.0f);
    };
    SceneRun run = RunSceneBothWays(body, setup, capture);
    // The script turns the faces of object 0, so the original corner order is taken from a fresh
    // cube of the same size.
    CObject3D *ref = MeshEditCube(V3(0, 0, 0), V3(0, 0, 0));
    const int i1 = ref->Faces[0].i1, i2 = ref->Faces[0].i2;
    // The flood writes the selection mark, not the tag.
    const std::vector<int> want = {-1, 0, 0, i1, i2, 0, i2, i1, 0, 0, 0, 0, 0, 0, -1, -1};
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(run.k[i], want[i]) << "k[" << i << "]";
    ExpectVector(run.v, 0, ref->Vertices[2].Stok, 0.0f);
    ExpectVector(run.w, 0, ref->Vertices[2].Norm, 0.0f);
    ref->Free();
    delete ref;
    EXPECT_EQ(run.r[0], 10.0f) << "placement 1, position";
    EXPECT_EQ(run.r[1], 14.0f) << "placement 1, rotation";
    EXPECT_EQ(run.r[2], 42.0f) << "placement 4, position";
    EXPECT_EQ(run.r[3], 43.0f) << "placement 4, rotation";
    EXPECT_EQ(run.r[4], 48.0f) << "placement 4, scaling";
    const std::vector<float> &s = run.state;
    EXPECT_EQ(s[0], 2.0f) << "the flood stays on the two triangles of the side";
    // The plain blend form ran first and the no-shadow form second, on the same object, so bit 8
    // must be present at the end.
    EXPECT_EQ(s[1], 8.0f) << "no-shadow bit set by the no-shadow form";
    ExpectVector(s, 2, V3(7, 8, 9), 0.0f);  // the refresh writes the new rest position
}
