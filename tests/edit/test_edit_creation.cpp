// Object creation, placement generators, model import and banks: the ADD
// keyword from code and from a scene script, the four generators at a
// fixed position of the random table, IMPORT3D, LOADBANK and GETBANK on a
// model file written by the model writer.
#include "edit/command_queue.h"
#include "edit/model_files.h"
#include "edit/placement_generators.h"
#include "edit/shaping_tool.h"
#include "edit_fixture.h"

#include "app/prog.h"
#include "core/random_table.h"
#include "mesh/basic3d.h"
#include "mesh/shaping_path.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "script/translation_vars.h"
#include "tests/mesh/model_fixtures.h"

#include <sys/stat.h>

#include <cmath>
#include <vector>

namespace {

// Checksums of the placements of POPULATED and FRACTALIZED with their
// initial parameters from the start of the random table.
const double POPULATED_CHECKSUM = -20245.9176;
const double FRACTAL_CHECKSUM = 48273.3145;

// A placement summed up: count and a weighted sum of the positions and
// rotations of objects from..count - 1.
struct CreationSum {
    int count;
    double sum;
};

CreationSum CreationChecksum(WOX *s, int from) {
    double sum = 0.0;
    for (int i = from; i < s->nbObjects; i++) {
        const CObject3D *o = s->objects[i];
        sum += (i - from + 1) * (o->Coo.x + 3.0 * o->Coo.y + 7.0 * o->Coo.z) + 0.001 * (o->Rot.x + 2.0 * o->Rot.y + 5.0 * o->Rot.z);
    }
    return {s->nbObjects - from, sum};
}

bool CreationSameGeometry(const CObject3D *a, const CObject3D *b) {
    if (a->nVertices != b->nVertices || a->nFaces != b->nFaces) return false;
    for (int i = 0; i < a->nVertices; i++) {
        const CVector d = a->Vertices[i].Stok - b->Vertices[i].Stok;
        if (fabsf(d.x) + fabsf(d.y) + fabsf(d.z) > 1e-5f) return false;
    }
    for (int f = 0; f < a->nFaces; f++)
        if (a->Faces[f].i0 != b->Faces[f].i0 || a->Faces[f].i1 != b->Faces[f].i1 || a->Faces[f].i2 != b->Faces[f].i2)
            return false;
    return true;
}

CVector CreationMean(const CObject3D *o) {
    CVector m = MakeVector(0, 0, 0);
    for (int i = 0; i < o->nVertices; i++) m += o->Vertices[i].Stok;
    return o->nVertices ? m / (float)o->nVertices : m;
}

}  // namespace

class EditCreation : public EditScene {
protected:
    void SetUp() override {
        EditScene::SetUp();
        initrandom();
        BANK_OBJ_NUMBER = 0;
        POPULATED_scale = 66;
        POPULATED_numbers = 8;
        POPULATED_density = 10;
        POPULATED_seed = 0;
        FRACTAL_DEPTH = 3;
        FRACTAL_NUMBERS = 10;
        FRACTAL_PERCENT = 66;
        FRACTAL_SEED = 0;
        SHAPING.Free();
    }
    void TearDown() override {
        SHAPING.Free();
        EditQueueClean();
        CleanDebug();
        EditScene::TearDown();
    }
    // The current object, which must exist.
    CObject3D *Current() { return s->objects[s->firstSelectedWorldObject]; }
};

// A scene script queues "ADD CUBE 2 2 2" and runs the queue: a new current
// world object of kind 0, marked changed, stands at the base point.
TEST_F(EditCreation, AddCubeRoadFromAScript) {
    World(Box("floor", 1, 3.0f));
    s->objects[0]->Coo.Init(3.0f, 0.0f, 1.0f);
    s->firstSelectedWorldObject = 0;
    s->SceneID = 2;
    const char *text =
        "{\n"
        "void OPEN()\n"
        "{\n"
        "  GenScriptClean();\n"
        "  GenScriptAdd(\"ADD CUBE 2 2 2\");\n"
        "  GenScriptDo();\n"
        "}\n"
        "void LOOP()\n{\n}\n"
        "void CLOSE()\n{\n}\n"
        "}\n";
    Program *program = new Program();
    ASSERT_TRUE(ScriptLoadText(program, text, Translate, Class));
    program->open->intExecute(nullptr, nullptr);
    program->Release();
    delete program;

    ASSERT_EQ(s->nbObjects, 2);
    EXPECT_EQ(s->firstSelectedWorldObject, 1);
    EXPECT_EQ(s->secondSelectedWorldObject, 0);
    CObject3D *o = s->objects[1];
    EXPECT_EQ(o->Env, 0);
    EXPECT_EQ(o->Modified, 1);
    EXPECT_EQ(o->Group, 2);
    EXPECT_FLOAT_EQ(o->Coo.x, 3.0f);
    EXPECT_FLOAT_EQ(o->Coo.y, 0.0f);
    EXPECT_FLOAT_EQ(o->Coo.z, 1.0f);
    EXPECT_FLOAT_EQ(o->Rot.x + o->Rot.y + o->Rot.z, 0.0f);
    CObject3D ref;
    ref.Cube2i(2, 2, 2);
    EXPECT_TRUE(CreationSameGeometry(o, &ref));
    ref.Free();
}

TEST_F(EditCreation, AddSubCommands) {
    // With TOGGLE_ADDED the placement comes from the current added object,
    // and the new object is still a world object.
    Added(Box("crate", 0));
    s->addedObjects[0]->Coo.Init(-4.0f, 2.0f, 0.5f);
    s->firstSelectedWorldObject = 0;
    TOGGLE_ADDED = 1;
    ASSERT_TRUE(Run("ADD CUBE 1 2 3"));
    ASSERT_EQ(s->nbObjects, 1);
    EXPECT_EQ(s->nbAddedObjects, 1);
    EXPECT_FLOAT_EQ(s->objects[0]->Coo.x, -4.0f);
    EXPECT_FLOAT_EQ(s->objects[0]->Coo.y, 2.0f);
    TOGGLE_ADDED = 0;

    // CONE n gives 2 n sides, turned the other way, of kind 1.
    ASSERT_TRUE(Run("ADD CONE 1 2 8"));
    ASSERT_EQ(s->nbObjects, 2);
    CObject3D cone;
    cone.Cone(1, 2, 16);
    EXPECT_EQ(s->objects[1]->nFaces, cone.nFaces);
    EXPECT_EQ(s->objects[1]->Env, 1);
    EXPECT_EQ(s->firstSelectedWorldObject, 1);
    EXPECT_EQ(s->secondSelectedWorldObject, 0);
    // Turned: the first face's corners run the other way.
    EXPECT_EQ(s->objects[1]->Faces[0].i1, cone.Faces[0].i2);
    cone.Free();

    // STAIRS2 builds exactly what STAIRS1 builds.
    ASSERT_TRUE(Run("ADD STAIRS1 4 1 2 3 5 0.5 10"));
    ASSERT_TRUE(Run("ADD STAIRS2 4 1 2 3 5 0.5 10"));
    ASSERT_EQ(s->nbObjects, 4);
    EXPECT_GT(s->objects[2]->nFaces, 0);
    EXPECT_TRUE(CreationSameGeometry(s->objects[2], s->objects[3]));
    EXPECT_EQ(s->secondSelectedWorldObject, 2);
    EXPECT_EQ(s->firstSelectedWorldObject, 3);

    // Kinds of the table.
    struct Case {
        const char *line;
        int kind;
    } kinds[] = {{"ADD SPHERE 1 12", 1}, {"ADD GRID 4 4 3", 2}, {"ADD PRISM 1 2", 0}, {"ADD TORUS 3 1 8", 1},
                 {"ADD TUNNEL 2 2 4 6 0", 0}, {"ADD ENVIRO 5", 1}, {"ADD HALFPIPE 2 6", 1}, {"ADD ARC 2 1 6", 1},
                 {"ADD CYLINDER 2 1 8", 0}, {"ADD SPHERETRI 1 4", 1}};
    for (const Case &c : kinds) {
        const int n = s->nbObjects;
        ASSERT_TRUE(Run(c.line)) << c.line;
        ASSERT_EQ(s->nbObjects, n + 1) << c.line;
        EXPECT_EQ(s->objects[n]->Env, c.kind) << c.line;
        EXPECT_GT(s->objects[n]->nFaces, 0) << c.line;
        EXPECT_EQ(s->firstSelectedWorldObject, n) << c.line;
    }

    // Nothing is made for text outside the sub-commands and for an empty
    // bank entry; the result stays true.
    const int n = s->nbObjects, cur = s->firstSelectedWorldObject;
    for (const char *line : {"ADD VEGETAL", "ADD NOTHING 1", "ADD", "ADD OBJ2", "ADD OBJ4 1"}) {
        EXPECT_TRUE(Run(line)) << line;
        EXPECT_EQ(s->nbObjects, n) << line;
        EXPECT_EQ(s->firstSelectedWorldObject, cur) << line;
    }
    // Counts the builders refuse give an empty mesh, made and current all
    // the same (one side has no room for a sphere's caps; ADD CONE asks for
    // twice its count).
    for (const char *line : {"ADD SPHERE 1 1", "ADD GRID 10 10 0", "ADD CONE 1 1 0"}) {
        const int before = s->nbObjects;
        EXPECT_TRUE(Run(line)) << line;
        ASSERT_EQ(s->nbObjects, before + 1) << line;
        EXPECT_EQ(s->objects[before]->nFaces, 0) << line;
        EXPECT_EQ(s->firstSelectedWorldObject, before) << line;
    }
}

TEST_F(EditCreation, StyleBevelsAndBankCopies) {
    World(Box("base", 1));
    s->objects[0]->Coo.Init(1.0f, 2.0f, 3.0f);
    s->firstSelectedWorldObject = 0;
    ASSERT_TRUE(Run("ADD SPHERE 1 6"));
    const int plainFaces = s->objects[1]->nFaces;
    ASSERT_TRUE(Run("STYLE2"));
    ASSERT_TRUE(Run("SELECTED 0"));
    ASSERT_TRUE(Run("ADD SPHERE 1 6"));
    CObject3D *sphere = s->objects[2];
    EXPECT_EQ(sphere->Env, 1);
    EXPECT_GT(sphere->nFaces, plainFaces);
    EXPECT_FLOAT_EQ(sphere->Coo.x, 1.0f);
    EXPECT_FLOAT_EQ(sphere->Coo.z, 3.0f);
    ASSERT_TRUE(Run("SELECTED 0"));
    ASSERT_TRUE(Run("ADD CONE 1 2 3"));
    CObject3D *cone = s->objects[3];
    EXPECT_EQ(cone->Env, 0);
    EXPECT_FLOAT_EQ(cone->Rot.x + cone->Rot.y + cone->Rot.z, 0.0f);
    EXPECT_FLOAT_EQ(cone->Coo.y, 2.0f);
    for (int f = 0; f < cone->nFaces; f++) ASSERT_EQ(cone->Faces[f].Tag2, 0);

    // OBJ1 copies bank entry 0 with kind 0, keeping its group and face tags.
    CObject3D *bank = Box("bank", 2);
    bank->Group = 3;
    bank->Faces[0].Tag = 5;
    bank->Faces[0].nT = 7;
    Bank_Object[0] = bank;
    ASSERT_TRUE(Run("SELECTED 0"));
    ASSERT_TRUE(Run("ADD OBJ1"));
    ASSERT_EQ(s->nbObjects, 5);
    CObject3D *copy = s->objects[4];
    EXPECT_NE(copy, bank);
    EXPECT_EQ(copy->Env, 0);
    EXPECT_EQ(copy->Group, 3);
    EXPECT_EQ(copy->Faces[0].nT, 0);
    EXPECT_FLOAT_EQ(copy->Coo.x, 1.0f);
    EXPECT_EQ(s->firstSelectedWorldObject, 4);
    EXPECT_EQ(s->secondSelectedWorldObject, 0);
}

// A full world table takes no more objects: ADD and the generators stop
// at 8,192.
TEST_F(EditCreation, FullTableStopsAt8192) {
    Bank_Object[0] = Box("bank", 1);
    s->nbObjects = EDIT_MAX_OBJECTS - 5;
    GRID(1, 1, 1, 0);
    EXPECT_EQ(s->nbObjects, EDIT_MAX_OBJECTS);
    EXPECT_STREQ(s->objects[EDIT_MAX_OBJECTS - 1]->Name, "GRID");
    EXPECT_EQ(s->firstSelectedWorldObject, EDIT_MAX_OBJECTS - 1);
    EXPECT_TRUE(Run("ADD CUBE 1 1 1"));
    EXPECT_TRUE(Run("ADD OBJ1"));
    FRACTALIZED(0);
    POPULATED();
    SHAPING.Add(MakeVector(0, 0, 0));
    SHAPING.Add(MakeVector(20, 0, 0));
    SHAPED(0, 0);
    EXPECT_EQ(s->nbObjects, EDIT_MAX_OBJECTS);

    // A fractal tree far larger than the table is cut where the table is
    // full, the first nodes in place.
    EmptyScene(s);
    s->nbObjects = EDIT_MAX_OBJECTS - 300;
    FRACTAL_DEPTH = 12;
    FRACTAL_NUMBERS = 1000;
    FRACTALIZED(1);
    EXPECT_EQ(s->nbObjects, EDIT_MAX_OBJECTS);
    EXPECT_STREQ(s->objects[EDIT_MAX_OBJECTS - 300]->Name, "FRACTAL");
}

TEST_F(EditCreation, GridCopies) {
    Bank_Object[0] = Box("bank", 1);
    World(Box("centre", 1));
    s->objects[0]->Coo.Init(10.0f, 0.0f, -5.0f);
    s->firstSelectedWorldObject = 0;
    GRID(0, 0, 0, 30);
    ASSERT_EQ(s->nbObjects, 2);
    EXPECT_FLOAT_EQ(s->objects[1]->Coo.x, 10.0f);
    EXPECT_STREQ(s->objects[1]->Name, "GRID");
    EXPECT_EQ(s->objects[1]->Env, 0);
    // 27 copies touching: steps of the extent, 2 on each axis.
    s->firstSelectedWorldObject = 0;
    GRID(1, 1, 1, 0);
    ASSERT_EQ(s->nbObjects, 29);
    CObject3D *last = s->objects[28];
    EXPECT_FLOAT_EQ(last->Coo.x, 12.0f);
    EXPECT_FLOAT_EQ(last->Coo.y, 2.0f);
    EXPECT_FLOAT_EQ(last->Coo.z, -3.0f);
    EXPECT_FLOAT_EQ(s->objects[2]->Coo.x, 8.0f);
    EXPECT_FLOAT_EQ(s->objects[3]->Coo.z, -5.0f);  // k innermost
    EXPECT_EQ(s->firstSelectedWorldObject, 28);
    EXPECT_FLOAT_EQ(s->CameraZoom, 10.0f);
    // Negative counts, a bank number outside 0 .. 3 and an empty slot
    // place nothing.
    GRID(-1, 0, 0, 0);
    BANK_OBJ_NUMBER = 4;
    GRID(1, 1, 1, 0);
    BANK_OBJ_NUMBER = -1;
    GRID(1, 1, 1, 0);
    BANK_OBJ_NUMBER = 2;
    GRID(1, 1, 1, 0);
    EXPECT_EQ(s->nbObjects, 29);
}

TEST_F(EditCreation, PopulatedIsRepeatable) {
    Bank_Object[0] = Box("bank", 2);
    POPULATED();
    const CreationSum a = CreationChecksum(s, 0);
    EXPECT_EQ(a.count, 51);
    EXPECT_STREQ(s->objects[0]->Name, "POPULATED");
    EXPECT_EQ(s->objects[0]->Env, 2);
    // Sizes between 1 and 1.495 of the bank object.
    for (int i = 0; i < s->nbObjects; i++) {
        const float r = s->objects[i]->CalculateRadius() / Bank_Object[0]->CalculateRadius();
        ASSERT_GE(r, 0.999f);
        ASSERT_LE(r, 1.496f);
    }
    EXPECT_NEAR(a.sum, POPULATED_CHECKSUM, 0.05);
    const int after = pos_RAND;
    // The same table position gives the same placement, object for object
    // (a smaller lattice, from further on in the table).
    POPULATED_numbers = 4;
    POPULATED_density = 50;
    EmptyScene(s);
    pos_RAND = 1234;
    POPULATED();
    const CreationSum b = CreationChecksum(s, 0);
    EmptyScene(s);
    pos_RAND = 1234;
    POPULATED();
    const CreationSum c = CreationChecksum(s, 0);
    EXPECT_EQ(b.count, 32);
    EXPECT_EQ(c.count, 32);
    EXPECT_DOUBLE_EQ(b.sum, c.sum);
    // Placing nothing moves the cursor past the shuffle's draws all the same.
    EmptyScene(s);
    initrandom();
    POPULATED_numbers = 8;
    POPULATED_density = 10;
    s->nbObjects = EDIT_MAX_OBJECTS;
    POPULATED();
    EXPECT_EQ(pos_RAND, (int)((512LL * 512 * 511 / 2) % 65536));
    EXPECT_EQ(after, (int)((512LL * 512 * 511 / 2 + 51 * 4) % 65536));
    // Any lattice that places nothing moves the cursor past its own
    // shuffle: 100 points a side, T = 1,000,000.
    initrandom();
    POPULATED_numbers = 100;
    POPULATED();
    EXPECT_EQ(pos_RAND, (int)((1000000ULL * 1000000 * 999999 / 2) % 65536));
    initrandom();
    POPULATED_numbers = 12;
    POPULATED();
    EXPECT_EQ(pos_RAND, (int)((1728ULL * 1728 * 1727 / 2) % 65536));
    // A lattice whose point numbers an int does not hold (1,291 a side)
    // places nothing, with room in the scene, and moves the cursor past
    // its shuffle's draws (T, T^2 and T^3 taken modulo 2^17).
    EmptyScene(s);
    initrandom();
    POPULATED_numbers = 1291;
    POPULATED();
    EXPECT_EQ(s->nbObjects, 0);
    {
        const unsigned long long m = 131072, t = 1291ULL * 1291 % m * 1291 % m;
        EXPECT_EQ(pos_RAND, (int)(t * t % m * ((t + m - 1) % m) % m / 2));
    }
    // Densities: 0 and T x density below 100 place nothing; above 100 is
    // held to 100.
    EmptyScene(s);
    POPULATED_density = 0;
    POPULATED();
    POPULATED_density = 50;
    POPULATED_numbers = 1;
    POPULATED();
    EXPECT_EQ(s->nbObjects, 0);
    POPULATED_numbers = 2;
    POPULATED_density = 400;
    POPULATED();
    EXPECT_EQ(s->nbObjects, 8);
}

TEST_F(EditCreation, FractalTree) {
    Bank_Object[0] = Box("bank", 1);
    World(Box("centre", 1));
    s->objects[0]->Coo.Init(0.0f, 5.0f, 0.0f);
    s->firstSelectedWorldObject = 0;
    FRACTALIZED(0);
    const CreationSum a = CreationChecksum(s, 1);
    ASSERT_EQ(a.count, 111);
    CObject3D *first = s->objects[1];
    EXPECT_STREQ(first->Name, "FRACTAL");
    EXPECT_FLOAT_EQ(first->Coo.y, 5.0f);
    EXPECT_NEAR(first->CalculateRadius(), Bank_Object[0]->CalculateRadius(), 1e-4f);
    // Pre-order: the second object is the first child, 66 % of its parent.
    EXPECT_NEAR(s->objects[2]->CalculateRadius(), 0.66f * Bank_Object[0]->CalculateRadius(), 1e-4f);
    EXPECT_NEAR(a.sum, FRACTAL_CHECKSUM, 0.05);
    // A tree larger than the room left places what fits, in pre-order, and
    // moves the cursor past the draws of the whole tree: 111 nodes of 3 + 2
    // x 10 draws each. Both runs from the same cursor place the same first
    // five objects.
    std::vector<CVector> firstFive;
    for (int i = 1; i <= 5; i++) firstFive.push_back(s->objects[i]->Coo);
    const int whole = s->nbObjects;
    for (int i = whole; i < EDIT_MAX_OBJECTS - 5; i++) s->objects[i] = nullptr;
    s->nbObjects = EDIT_MAX_OBJECTS - 5;
    s->firstSelectedWorldObject = 0;
    initrandom();
    FRACTALIZED(0);
    EXPECT_EQ(s->nbObjects, EDIT_MAX_OBJECTS);
    EXPECT_EQ(pos_RAND, 111 * 23);
    for (int i = 0; i < 5; i++) {
        const CVector &p = s->objects[EDIT_MAX_OBJECTS - 5 + i]->Coo;
        EXPECT_FLOAT_EQ(p.x, firstFive[(size_t)i].x) << i;
        EXPECT_FLOAT_EQ(p.z, firstFive[(size_t)i].z) << i;
    }
    for (int i = EDIT_MAX_OBJECTS - 5; i < EDIT_MAX_OBJECTS; i++) {
        EditReleaseObject(s->objects[i]);
        s->objects[i] = nullptr;
    }
    s->nbObjects = whole;
    // A tree of 128 children a level, far past any room, all the same.
    FRACTAL_NUMBERS = 128;
    FRACTAL_DEPTH = 6;
    s->nbObjects = EDIT_MAX_OBJECTS - 1;
    s->firstSelectedWorldObject = 0;
    initrandom();
    FRACTALIZED(0);
    const unsigned long long nodes = 1 + 128 + 128 * 128 + 128ULL * 128 * 128 + 128ULL * 128 * 128 * 128 +
                                     128ULL * 128 * 128 * 128 * 128;
    EXPECT_EQ(pos_RAND, (int)(nodes * (3 + 2 * 128) % 65536));
    EditReleaseObject(s->objects[EDIT_MAX_OBJECTS - 1]);
    s->objects[EDIT_MAX_OBJECTS - 1] = nullptr;
    s->nbObjects = whole;
    FRACTAL_NUMBERS = 10;
    FRACTAL_DEPTH = 3;
    // Depth below 1 and a bank of radius 0 place nothing.
    const int n = s->nbObjects;
    FRACTAL_DEPTH = 0;
    FRACTALIZED(0);
    FRACTAL_DEPTH = 3;
    CObject3D *flat = new CObject3D;
    flat->Init(3, 1);
    for (int i = 0; i < 3; i++) flat->Vertices[i] = CVertex();
    flat->Faces[0] = CFace();
    flat->Faces[0].Init(0, 1, 2);
    flat->SetFaces();
    Bank_Object[1] = flat;
    BANK_OBJ_NUMBER = 1;
    FRACTALIZED(1);
    EXPECT_EQ(s->nbObjects, n);
}

TEST_F(EditCreation, ShapedAlongThePath) {
    float start = 5.0f, d = 0.0f;
    EXPECT_EQ(posShape(&d, &start), -1);  // no path
    Bank_Object[0] = Box("bank", 1);
    const float r = Bank_Object[0]->CalculateRadius();
    SHAPING.Add(MakeVector(0, 0, 0));
    SHAPING.Add(MakeVector(6, 0, 0));
    SHAPING.Add(MakeVector(6, 0, 4));
    d = 0.0f;
    EXPECT_EQ(posShape(&d, &start), 0);
    EXPECT_FLOAT_EQ(start, 0.0f);
    d = 7.0f;
    EXPECT_EQ(posShape(&d, &start), 1);
    EXPECT_FLOAT_EQ(start, 6.0f);
    d = 10.5f;
    EXPECT_EQ(posShape(&d, &start), -1);

    SHAPED(0, 0);
    const int K = (int)(10.0f / r);
    ASSERT_EQ(s->nbObjects, K);
    EXPECT_FLOAT_EQ(s->objects[0]->Coo.x, 0.0f);
    const float spacing = 10.0f / (float)K;
    EXPECT_GE(spacing, r);
    for (int i = 0; i < K; i++) {
        const float t = i * spacing;
        const CVector want = t < 6.0f ? MakeVector(t, 0, 0) : MakeVector(6, 0, t - 6.0f);
        EXPECT_NEAR(s->objects[i]->Coo.x, want.x, 1e-4f) << i;
        EXPECT_NEAR(s->objects[i]->Coo.z, want.z, 1e-4f) << i;
        EXPECT_STREQ(s->objects[i]->Name, "SHAPED");
        // Axis 0: unturned copies.
        ASSERT_TRUE(CreationSameGeometry(s->objects[i], Bank_Object[0]));
    }
    // Axis 1 turns the copies: their geometry changes.
    EmptyScene(s);
    SHAPED(1, 100);
    ASSERT_GT(s->nbObjects, 0);
    EXPECT_FALSE(CreationSameGeometry(s->objects[0], Bank_Object[0]));
    // Fewer than two points place nothing.
    EmptyScene(s);
    SHAPING.Free();
    SHAPING.Add(MakeVector(1, 1, 1));
    SHAPED(0, 0);
    EXPECT_EQ(s->nbObjects, 0);
}

// The base point: the current object's position, whose world box is
// computed on the way; (0, 0, 0) without a current object.
TEST_F(EditCreation, BasePoint) {
    CVector p = ProcessGenerateParameters();
    EXPECT_FLOAT_EQ(p.x + p.y + p.z, 0.0f);
    World(Box("a", 1));
    s->objects[0]->Coo.Init(2.0f, 0.0f, 0.0f);
    s->firstSelectedWorldObject = 0;
    p = ProcessGenerateParameters();
    EXPECT_FLOAT_EQ(p.x, 2.0f);
    EXPECT_FLOAT_EQ(s->objects[0]->Box[0], 1.0f);
    EXPECT_FLOAT_EQ(s->objects[0]->Box[1], 3.0f);
    // The plain family asks for the edit target; the S family does not.
    TOGGLE_ADDED = 1;
    p = ProcessGenerateParameters();
    EXPECT_FLOAT_EQ(p.x, 0.0f);
    p = ProcessGenerateParametersSWorld();
    EXPECT_FLOAT_EQ(p.x, 2.0f);
    TOGGLE_ADDED = 0;
    s->firstSelectedWorldObject = 5;
    p = ProcessGenerateParametersS();
    EXPECT_FLOAT_EQ(p.x, 0.0f);
}

// The relief of a bank object replaces the current object; an empty or
// unknown slot leaves it.
TEST_F(EditCreation, ProceduralMeshOnTheCurrentObject) {
    World(Box("base", 1, 4.0f));
    s->firstSelectedWorldObject = 0;
    CObject3D *before = s->objects[0];
    ApplyProceduralMesh(1);
    ApplyProceduralMesh(9);
    ApplyProceduralMesh(-1);
    EXPECT_EQ(s->objects[0], before);
    Bank_Object[1] = Box("bank", 1);
    ApplyProceduralMesh(1);
    ASSERT_NE(s->objects[0], nullptr);
    EXPECT_GT(s->objects[0]->nFaces, 12);
    EXPECT_FLOAT_EQ(s->objects[0]->Coo.x, 4.0f);
    EXPECT_EQ(s->nbObjects, 1);
}

// --- Model import and banks ------------------------------------------------------

class EditImport : public EditCreation {
protected:
    ModelTempDir dir;
    char savedFolder[sizeof(str_directory_wox)];
    void SetUp() override {
        EditCreation::SetUp();
        memcpy(savedFolder, str_directory_wox, sizeof(savedFolder));
        snprintf(str_directory_wox, sizeof(str_directory_wox), "%s", dir.path.c_str());
        // a.3d: "Box" around (4, 0, 0) and "Lid" around (0, 3, 0).
        BASIC3D m;
        CObject3D box, lid;
        box.Cube2(2, 2, 2);
        for (int f = 0; f < box.nFaces; f++) box.Faces[f].nT = 3;
        lid.Cube2(1, 1, 1);
        CMatrix t;
        t.Id();
        t.Translation(4, 0, 0);
        ADD2BASIC3D(&m, 1, "Box", &box, t);
        t.Id();
        t.Translation(0, 3, 0);
        ADD2BASIC3D(&m, 2, "Lid", &lid, t);
        ASSERT_EQ(m.Save(dir.File("a.3d").c_str()), 1);
        box.Free();
        lid.Free();
        World(Box("here", 1));
        s->objects[0]->Coo.Init(10.0f, 0.0f, 5.0f);
        s->firstSelectedWorldObject = 0;
    }
    void TearDown() override {
        memcpy(str_directory_wox, savedFolder, sizeof(savedFolder));
        EditCreation::TearDown();
    }
};

TEST_F(EditImport, MeshesOneByOne) {
    ASSERT_TRUE(Run("IMPORT3D OPEN (a.3d)"));
    EXPECT_TRUE(EditImportOpen());
    ASSERT_TRUE(Run("IMPORT3D GET (Box)"));
    ASSERT_TRUE(Run("IMPORT3D GET (Nothing)"));
    ASSERT_TRUE(Run("IMPORT3D CLOSE"));
    EXPECT_FALSE(EditImportOpen());
    ASSERT_EQ(s->nbObjects, 2);
    CObject3D *o = s->objects[1];
    EXPECT_STREQ(o->Name, "Box");
    const CVector mean = CreationMean(o);
    EXPECT_NEAR(mean.x, 0.0f, 1e-4f);
    EXPECT_NEAR(mean.y, 0.0f, 1e-4f);
    EXPECT_NEAR(o->Coo.x, 14.0f, 1e-4f);
    EXPECT_NEAR(o->Coo.z, 5.0f, 1e-4f);
    EXPECT_EQ(o->Env, 0);
    for (int f = 0; f < o->nFaces; f++) ASSERT_EQ(o->Faces[f].nT, 0);
    EXPECT_EQ(s->firstSelectedWorldObject, 0);  // not moved to the new object
}

TEST_F(EditImport, MergedAndAdded) {
    ASSERT_TRUE(Run("IMPORT3D OPEN (a.3d)"));
    ASSERT_TRUE(Run("IMPORT3D SET MERGE"));
    ASSERT_TRUE(Run("IMPORT3D GET (Box)"));
    ASSERT_TRUE(Run("IMPORT3D GET (Lid)"));
    EXPECT_EQ(s->nbObjects, 1);
    ASSERT_TRUE(Run("IMPORT3D CLOSE"));
    ASSERT_EQ(s->nbObjects, 2);
    EXPECT_EQ(s->objects[1]->nFaces, 24);
    EXPECT_EQ(s->firstSelectedWorldObject, 1);
    // Merged with nothing fetched: an empty object, made current.
    ASSERT_TRUE(Run("IMPORT3D OPEN (a.3d)"));
    ASSERT_TRUE(Run("IMPORT3D SET MERGE"));
    ASSERT_TRUE(Run("IMPORT3D CLOSE"));
    ASSERT_EQ(s->nbObjects, 3);
    EXPECT_EQ(s->objects[2]->nFaces, 0);
    EXPECT_EQ(s->firstSelectedWorldObject, 2);

    // SET TO: added objects named after their index, at the current world
    // object's position; the current index stays.
    s->firstSelectedWorldObject = 0;
    ASSERT_TRUE(Run("IMPORT3D OPEN (a.3d)"));
    ASSERT_TRUE(Run("IMPORT3D SET TO ADDED"));
    ASSERT_TRUE(Run("IMPORT3D GET (Box)"));
    ASSERT_TRUE(Run("IMPORT3D GET (Lid)"));
    ASSERT_TRUE(Run("IMPORT3D CLOSE"));
    ASSERT_EQ(s->nbAddedObjects, 2);
    EXPECT_STREQ(s->addedObjects[0]->Name, "WOA 0");
    EXPECT_STREQ(s->addedObjects[1]->Name, "WOA 1");
    EXPECT_FLOAT_EQ(s->addedObjects[1]->Coo.x, 10.0f);
    EXPECT_EQ(s->firstSelectedWorldObject, 0);
}

// An ANIM chunk's vertex keys keep its first word, whatever its sign or
// size, and the meshes after it are read: IMPORT3D takes the later mesh.
TEST_F(EditImport, VertexKeysOfAnyFirstWordKeepTheLaterMeshes) {
    for (int G : {-5, 0, 1 << 30}) {
        SCOPED_TRACE(G);
        ChunkStream c;
        c.Triangle(1, "m");
        c.Tag("ANIM");
        c.Int(1);  // mesh key
        c.Int(1);  // one vertex key
        c.Int(0);
        c.Int(0x40);
        c.Int(G);
        c.Int(3);
        for (int i = 0; i < 3; i++) c.Vec((float)i, 2.0f, 0.0f);
        c.Triangle(2, "n");
        c.Write(dir.File("keys.3d"));
        BASIC3D m;
        ASSERT_EQ(m.Load(dir.File("keys.3d").c_str()), 1);
        ASSERT_NE(m.FindMesh(1), nullptr);
        ASSERT_NE(m.FindMesh(1)->Geometry, nullptr);
        EXPECT_EQ(m.FindMesh(1)->Geometry->nKeys, 1);
        EXPECT_EQ(m.FindMesh(1)->KeyNameLength, G);
        EXPECT_NEAR(m.FindMesh(1)->Geometry->VerticesKeys[0][2].Stok.x, 2.0f, 1e-6f);
        ASSERT_NE(m.FindMesh(2), nullptr);
        const int before = s->nbObjects;
        ASSERT_TRUE(Run("IMPORT3D OPEN (keys.3d)"));
        ASSERT_TRUE(Run("IMPORT3D GET (n)"));
        ASSERT_TRUE(Run("IMPORT3D CLOSE"));
        ASSERT_EQ(s->nbObjects, before + 1);
        EXPECT_STREQ(s->objects[before]->Name, "n");
    }
}

TEST_F(EditImport, BanksFromModelAndObject) {
    ASSERT_TRUE(Run("LOADBANK (2) OPEN (a.3d)"));
    ASSERT_TRUE(Run("LOADBANK TOP"));
    ASSERT_TRUE(Run("LOADBANK TEX"));
    ASSERT_TRUE(Run("LOADBANK GET (Box)"));
    ASSERT_TRUE(Run("LOADBANK GET (Lid)"));
    ASSERT_TRUE(Run("LOADBANK CLOSE"));
    EXPECT_FALSE(EditImportOpen());
    CObject3D *b = Bank_Object[2];
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->nFaces, 24);
    const CVector mean = CreationMean(b);
    EXPECT_NEAR(mean.x, 0.0f, 1e-4f);
    EXPECT_NEAR(mean.z, 0.0f, 1e-4f);
    float low = 1e9f;
    for (int i = 0; i < b->nVertices; i++) low = fminf(low, b->Vertices[i].Stok.y);
    EXPECT_NEAR(low, 0.0f, 1e-5f);
    EXPECT_EQ(b->Faces[0].nT, 3);  // bank loads keep the model's texture numbers
    EXPECT_EQ(s->nbObjects, 1);

    // GETBANK: a copy of the current object at the origin, unturned.
    s->objects[0]->Rot.Init(0, 45, 0);
    ASSERT_TRUE(Run("GETBANK 1"));
    ASSERT_NE(Bank_Object[1], nullptr);
    EXPECT_NE(Bank_Object[1], s->objects[0]);
    EXPECT_FLOAT_EQ(Bank_Object[1]->Coo.x, 0.0f);
    EXPECT_FLOAT_EQ(Bank_Object[1]->Rot.y, 0.0f);
    ASSERT_TRUE(Run("GETBANK 2"));  // releases what slot 2 held
    EXPECT_EQ(Bank_Object[2]->nFaces, 12);
    // A bank load that fetched nothing stores the empty mesh in its slot.
    ASSERT_TRUE(Run("LOADBANK (3) OPEN (a.3d)"));
    ASSERT_TRUE(Run("LOADBANK CLOSE"));
    ASSERT_NE(Bank_Object[3], nullptr);
    EXPECT_EQ(Bank_Object[3]->nFaces, 0);
    // Numbers outside the four slots do nothing.
    for (const char *line : {"GETBANK 4", "GETBANK -1", "GETBANK", "LOADBANK (9) OPEN (a.3d)"}) {
        EXPECT_TRUE(Run(line)) << line;
        EXPECT_FALSE(EditImportOpen()) << line;
    }
}

// Outside names and commands out of order: refused or ignored, never a
// crash; names are looked up ignoring case in the scene's folder.
TEST_F(EditImport, NamesAndOrder) {
    for (const char *line : {"IMPORT3D GET (Box)", "IMPORT3D CLOSE", "LOADBANK GET (Box)", "LOADBANK CLOSE",
                             "IMPORT3D OPEN", "IMPORT3D OPEN ()", "IMPORT3D OPEN (../a.3d)",
                             "IMPORT3D OPEN (sub/../a.3d)", "IMPORT3D OPEN (/etc/passwd)", "LOADBANK (1) OPEN",
                             "IMPORT3D SOMETHING", "LOADBANK"}) {
        EXPECT_TRUE(Run(line)) << line;
        EXPECT_FALSE(EditImportOpen()) << line;
    }
    EXPECT_EQ(s->nbObjects, 1);
    for (CObject3D *b : Bank_Object) EXPECT_EQ(b, nullptr);

    // Case-insensitive look-up, through a folder level as well.
    ASSERT_EQ(mkdir(dir.File("Models").c_str(), 0700), 0);
    ASSERT_EQ(rename(dir.File("a.3d").c_str(), dir.File("Models/A.3D").c_str()), 0);
    ASSERT_TRUE(Run("IMPORT3D OPEN (models/a.3d)"));
    EXPECT_TRUE(EditImportOpen());
    // A second OPEN drops the open import first.
    ASSERT_TRUE(Run("IMPORT3D OPEN (MODELS/A.3D)"));
    EXPECT_TRUE(EditImportOpen());
    ASSERT_TRUE(Run("IMPORT3D GET (Lid)"));
    ASSERT_TRUE(Run("IMPORT3D CLOSE"));
    EXPECT_EQ(s->nbObjects, 2);
    char path[1024];
    EXPECT_FALSE(EditModelFile("models/b.3d", path, sizeof(path)));
    EXPECT_FALSE(EditModelFile("", path, sizeof(path)));
    EXPECT_EQ(EditModelFind("models/b.3d", path, sizeof(path)), EDIT_MODEL_MISSING);
    EXPECT_EQ(EditModelFind("../a.3d", path, sizeof(path)), EDIT_MODEL_REFUSED);
}

// A model file missing from the scene's folder opens an empty model: the
// import starts, its switches are reset, and CLOSE stores what it made.
TEST_F(EditImport, MissingFileOpensAnEmptyImport) {
    struct Row {
        const char *what;
        std::vector<const char *> lines;
        void (*check)(WOX *s);
    };
    const Row rows[] = {
        {"a merged import appends the empty mesh, made current",
         {"IMPORT3D OPEN (missing.3d)", "IMPORT3D SET MERGE", "IMPORT3D GET (Box)", "IMPORT3D CLOSE"},
         [](WOX *s) {
             ASSERT_EQ(s->nbObjects, 2);
             EXPECT_EQ(s->objects[1]->nFaces, 0);
             EXPECT_EQ(s->firstSelectedWorldObject, 1);
         }},
        {"a bank load empties its slot",
         {"GETBANK 1", "LOADBANK (1) OPEN (sub/missing.3d)", "LOADBANK CLOSE"},
         [](WOX *s) {
             EXPECT_EQ(s->nbObjects, 1);
             ASSERT_NE(Bank_Object[1], nullptr);
             EXPECT_EQ(Bank_Object[1]->nFaces, 0);
         }},
        {"the open resets the merge switch",
         {"IMPORT3D OPEN (a.3d)", "IMPORT3D SET MERGE", "IMPORT3D OPEN (missing.3d)"},
         [](WOX *) {
             EXPECT_TRUE(EditImportOpen());
             EXPECT_EQ(import3d_mergeall, 0);
         }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        for (const char *line : r.lines) ASSERT_TRUE(Run(line)) << line;
        r.check(s);
        EditImportReset();
        while (s->nbObjects > 1) {
            s->nbObjects--;
            EditReleaseObject(s->objects[s->nbObjects]);
            s->objects[s->nbObjects] = nullptr;
        }
        s->firstSelectedWorldObject = 0;
    }
}

// Bank files in the executable folder, and CleanAll.
TEST_F(EditImport, BankFilesAndCleanAll) {
    char savedExe[sizeof(ExecutablePath)];
    memcpy(savedExe, ExecutablePath, sizeof(savedExe));
    snprintf(ExecutablePath, sizeof(ExecutablePath), "%s", dir.path.c_str());
    SaveBank(0);  // empty slot: no file
    EXPECT_EQ(LoadBank(0), nullptr);
    Bank_Object[3] = Box("kept", 2);
    SaveBank(3);
    SaveBank(7);
    CObject3D *r = LoadBank(3);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(CreationSameGeometry(r, Bank_Object[3]));
    EXPECT_EQ(r->Env, 2);
    EXPECT_EQ(LoadBank(-1), nullptr);
    EditReleaseObject(r);
    memcpy(ExecutablePath, savedExe, sizeof(savedExe));

    CObject3D *empty = new CObject3D;
    empty->Init(0, 0);
    World(empty);
    World(Box("b", 1));
    CObject3D *empty2 = new CObject3D;
    empty2->Init(0, 0);
    Added(empty2);
    Added(Box("c", 1));
    CleanAll();
    ASSERT_EQ(s->nbObjects, 2);
    EXPECT_STREQ(s->objects[1]->Name, "b");
    ASSERT_EQ(s->nbAddedObjects, 1);
    EXPECT_STREQ(s->addedObjects[0]->Name, "c");
}
