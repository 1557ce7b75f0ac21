// Breaking props: a cube and turned spheres cut by a plane through their
// origin into two closed pieces whose volumes (divergence theorem) add up
// to the whole's, a plane
// that misses, and the destroy built-ins on a scene, called directly and
// from a scene script (interpreted and as native code): two or three closed
// pieces that become dynamic props of the environment, two pieces pushed
// apart along the cut normal, the second cut's halves of three pieces
// pushed towards each other along the second normal, refused destructions,
// and the removal of everything added since the script started.
#include "core/random_table.h"
#include "mesh/object3d.h"
#include "physics/destruction.h"
#include "physics/physics_env.h"
#include "scene/scene_passes.h"
#include "scene/scene_release.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "builtins/translate.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_native.h"
#include "script/script_types.h"
#include "tests/closed_together.h"
#include "tests/mesh/closed_mesh.h"
#include "tests/physics/rigid_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace {

void DestroyRelease(CObject3D *&m) {
    if (!m) return;
    m->Free();
    delete m;
    m = nullptr;
}

bool DestroyClosed(const CObject3D *m) { return m && meshcheck::Weld(*m, 1e-4f).Closed(); }
double DestroyVolume(const CObject3D *m) { return m ? meshcheck::SignedVolume(*m) : 0.0; }

Variable DestroyInt(int i) {
    Variable v;
    v.int_value = i;
    return v;
}

// The main scene with environment 0 (no scenery, gravity off) and added
// box props; the script's start count is the count of the boxes.
class DestroyScene : public ::testing::Test {
protected:
    void SetUp() override {
        ActualScene = &Scene;
        Clear();
        PhysicMultithreadToggle = false;
        EnvPhysic[0] = MakeWorld().release();
        EnvPhysic[0]->SetGravity(0.0f);
        pos_RAND = 100;
    }
    void TearDown() override {
        PhysicsScriptEndResets(&Scene);
        Clear();
        PhysicMultithreadToggle = true;
        VALUE_MESHOUILLE = PROP_KIND_FULLMESH;
    }
    static void Clear() {
        // Pieces get drawing buffers when an earlier test left the scene's
        // buffers-ready flag set: they go with their meshes.
        for (int i = 0; i < 64; i++) {
            Scene.SRCleanWOAdded(i);
            FreeMesh(Scene.addedObjects[i]);
            Scene.AddedTag[i] = 0;
        }
        Scene.nbAddedObjects = 0;
        Scene.AddedBaseCount = 0;
    }
    // Added cube n of side 2 at p, a prop of environment 0 placed by its
    // body's matrix; `shift` moves its rest geometry off its origin.
    static CObject3D *Box(int n, const CVector &p, const CVector &shift = MakeVector(0, 0, 0)) {
        CObject3D *o = new CObject3D;
        o->Cube(2, 2, 2);
        for (int v = 0; v < o->nVertices; v++) o->Vertices[v].Stok += shift;
        o->Coo = p;
        o->Rot.Init(0, 0, 0);
        Scene.addedObjects[n] = o;
        Scene.AddedVisible[n] = 1;
        Scene.AddedTag[n] = PROP_KIND_BOX;
        if (Scene.nbAddedObjects <= n) Scene.nbAddedObjects = n + 1;
        Scene.AddedBaseCount = Scene.nbAddedObjects;
        EXPECT_EQ(PhysicsAddProp(0, n), 0);
        o->MatrixMode = 512;
        o->World = Props[n]->ActualMatrix();
        return o;
    }
    // The cut normal the next destruction takes for a body at rest.
    static CVector NextNormal() {
        CVector r = MakeVector((float)(FILE_RAND[pos_RAND] % 100), (float)(FILE_RAND[pos_RAND + 1] % 100),
                               (float)(FILE_RAND[pos_RAND + 2] % 100));
        r.Normalise();
        CVector p;
        p.Base(MakeVector(0, 0, 0), 0);
        CVector N = p + r;
        N.Normalise();
        return N;
    }
    static int Destroy(bool three, int n) {
        Variable p[2] = {DestroyInt(0), DestroyInt(n)};
        return three ? script_destroy_added(p) : script_destroy_simple_added(p);
    }
    // The normal of the second cut of a three-piece destruction whose first
    // cut has normal N: -N turned about y by the next draw after the first
    // cut's three, 20 to 89 degrees.
    static CVector SecondNormal(const CVector &N) {
        const float theta = (float)(FILE_RAND[pos_RAND + 3] % 70 + 20);
        CMatrix Ry;
        Ry.Id();
        Ry.RotationDegre(0.0f, theta, 0.0f);
        return (N * -1.0f) * Ry;
    }
    // Runs a scene script whose LOOP is `loop` once, interpreted or as
    // native code; its int globals are k[8].
    static void RunScript(const std::string &loop, bool native, int *k) {
        script_native_code_enabled = native;
        CleanDebug();
        Program *program = new Program();
        const std::string text =
            "{\nint k[8];\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n" + loop + "}\nvoid CLOSE()\n{\n}\n}\n";
        EXPECT_TRUE(ScriptLoadText(program, text.c_str(), Translate, Class));
        for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << DebugText(i);
        CleanDebug();
        if (program->loop) program->loop->intExecute(nullptr, nullptr);
        for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << "run: " << DebugText(i);
        CleanDebug();
        for (int i = 0; i < program->nglobals; i++)
            if (program->globals[i].name && strcmp(program->globals[i].name, "k") == 0)
                memcpy(k, program->globals[i].int_storage, 8 * sizeof(int));
        program->Release();
        delete program;
        script_native_code_enabled = false;
    }
};

}  // namespace

TEST(CuttingPlaneCut, CubeGivesTwoClosedPiecesOfItsVolume) {
    CObject3D cube;
    cube.Cube(2, 2, 2);
    cube.Coo.Init(1, 2, 3);
    cube.Rot.Init(0, 0, 0);
    struct Case {
        float x, y, z;
    };
    for (const Case c : {Case{1, 0.4f, 0.3f}, Case{0, 1, 0}, Case{-0.2f, 0.1f, 1}}) {
        SCOPED_TRACE(c.x + 10 * c.y + 100 * c.z);
        CObject3D *a = nullptr, *b = nullptr;
        CuttingPlane(&cube, c.x, c.y, c.z, 7.0f, &a, &b);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(DestroyClosed(a));
        EXPECT_TRUE(DestroyClosed(b));
        EXPECT_GT(DestroyVolume(a), 0.5);
        EXPECT_GT(DestroyVolume(b), 0.5);
        EXPECT_NEAR(DestroyVolume(a) + DestroyVolume(b), 8.0, 1e-3);
        // a lies behind the plane, b in front; each centred on its position.
        const CVector N = MakeVector(c.x, c.y, c.z);
        EXPECT_LT((a->Coo - cube.Coo) | N, 0.0f);
        EXPECT_GT((b->Coo - cube.Coo) | N, 0.0f);
        CVector mean = MakeVector(0, 0, 0);
        for (int v = 0; v < a->nVertices; v++) mean += a->Vertices[v].Stok;
        EXPECT_NEAR(mean.Norme() / (float)a->nVertices, 0.0f, 1e-4f);
        DestroyRelease(a);
        DestroyRelease(b);
    }
    // A plane through the origin that misses the geometry.
    for (int v = 0; v < cube.nVertices; v++) cube.Vertices[v].Stok.x += 3.0f;
    CObject3D *a = nullptr, *b = nullptr;
    CuttingPlane(&cube, 1, 0, 0, 0, &a, &b);
    ASSERT_TRUE(a);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(a->nFaces, cube.nFaces);
    DestroyRelease(a);
    cube.Free();
}

// Spheres of 8 to 24 slices, placed far out, turned and cut through their
// origin by drawn planes: both pieces close a solid each where they are
// placed (the cap and the part are made apart and meet along the cut) and
// hold the sphere's volume. A cut whose
// cap has more corners than the accumulator holds gives no piece there.
TEST(CuttingPlaneCut, SpheresGiveTwoClosedPieces) {
    std::mt19937 rng(1712);
    auto unit = [&rng]() { return (float)((double)rng() / 4294967296.0 * 2.0 - 1.0); };
    const int cuts = 24;
    int both = 0;
    for (int i = 0; i < cuts; i++) {
        CObject3D ball;
        const int slices = 8 + (int)(rng() % 17);
        ball.Sphere(1.0f, slices);
        ball.Coo.Init(100, -50, 30);
        ball.Rot = MakeVector(180.0f * unit(), 180.0f * unit(), 180.0f * unit());
        const CVector n = MakeVector(unit(), unit(), unit());
        SCOPED_TRACE(testing::Message() << slices << " slices, normal " << n.x << " " << n.y << " " << n.z);
        CObject3D *a = nullptr, *b = nullptr;
        CuttingPlane(&ball, n.x, n.y, n.z, 0.0f, &a, &b);
        if (a && b) {
            both++;
            EXPECT_TRUE(BoolClosedTogether({a}));
            EXPECT_TRUE(BoolClosedTogether({b}));
            EXPECT_NEAR(DestroyVolume(a) + DestroyVolume(b), DestroyVolume(&ball), 1e-3 * DestroyVolume(&ball));
        }
        DestroyRelease(a);
        DestroyRelease(b);
        ball.Free();
    }
    EXPECT_GE(both, cuts / 2);
}

TEST_F(DestroyScene, TwoPiecesMoveApartAndRestoreRemovesThem) {
    Box(0, MakeVector(0, 0, 0));
    CObject3D *o = Box(1, MakeVector(5, 1, 0));
    CPhysic *w = EnvPhysic[0];
    const CVector N = NextNormal();
    ASSERT_EQ(Destroy(false, 1), 0);
    EXPECT_EQ(pos_RAND, 103);
    ASSERT_EQ(Scene.nbAddedObjects, 4);
    EXPECT_EQ(Scene.AddedVisible[1], 0);
    EXPECT_EQ(o->MatrixMode, 0);
    EXPECT_FALSE(w->isTemporary(Props[1]));
    EXPECT_EQ(w->bodyCount, 3);
    double volume = 0.0;
    for (int k = 2; k < 4; k++) {
        CObject3D *piece = Scene.addedObjects[k];
        EXPECT_TRUE(DestroyClosed(piece)) << k;
        volume += DestroyVolume(piece);
        ASSERT_NE(Props[k], nullptr);
        EXPECT_EQ(Props[k]->resting, 0);
        EXPECT_TRUE(w->isTemporary(Props[k]));
        EXPECT_EQ(TagAdded[k], 0);
        EXPECT_EQ(Scene.AddedTag[k], PROP_KIND_FULLMESH);
        EXPECT_EQ(Scene.AddedVisible[k], 1);
    }
    EXPECT_NEAR(volume, 8.0, 1e-3);
    // Slot 2 is in front of the plane, slot 3 behind; pushed apart.
    const float before = (Props[2]->position - Props[3]->position) | N;
    EXPECT_GT(before, 0.0f);
    EXPECT_GT(Props[2]->appliedForce | N, 0.0f);
    EXPECT_LT(Props[3]->appliedForce | N, 0.0f);
    for (int s = 0; s < 5; s++) w->CalculateScene();
    EXPECT_GT(((Props[2]->position - Props[3]->position) | N) - before, 0.01f);

    // Back to the script's start: pieces, their bodies and their places in
    // the world go; the destroyed object stays hidden.
    Scene.AddedBaseCount = 2;
    Variable none[1] = {DestroyInt(0)};
    EXPECT_EQ(script_restore_objects_added(none), 0);
    EXPECT_EQ(Scene.nbAddedObjects, 2);
    EXPECT_EQ(Scene.addedObjects[2], nullptr);
    EXPECT_EQ(Props[2], nullptr);
    EXPECT_EQ(Props[3], nullptr);
    EXPECT_EQ(TagAdded[3], -666);
    EXPECT_EQ(w->bodyCount, 1);
    EXPECT_EQ(Scene.AddedVisible[1], 0);
    EXPECT_EQ(Scene.AddedTag[3], PROP_KIND_FULLMESH);  // the kinds stay in their table
    w->CalculateScene();
    // Nothing more to remove.
    script_restore_objects_added(none);
    EXPECT_EQ(Scene.nbAddedObjects, 2);
}

TEST_F(DestroyScene, ThreePiecesAndRefusals) {
    Box(0, MakeVector(0, 0, 0));
    ASSERT_EQ(Destroy(true, 0), 0);
    ASSERT_EQ(Scene.nbAddedObjects, 4);
    double volume = 0.0;
    for (int k = 1; k < 4; k++) {
        EXPECT_TRUE(DestroyClosed(Scene.addedObjects[k])) << k;
        volume += DestroyVolume(Scene.addedObjects[k]);
        ASSERT_NE(Props[k], nullptr);
        EXPECT_TRUE(EnvPhysic[0]->isTemporary(Props[k]));
    }
    EXPECT_NEAR(volume, 8.0, 1e-3);
    EXPECT_EQ(Props[1]->appliedForce.Norme(), 0.0f);
    EXPECT_GT(Props[2]->appliedForce.Norme(), 0.0f);
    // The second cut's halves are pushed towards each other along its unit
    // normal n: the piece behind the plane by +its own mass n, the one in
    // front by -(the first piece's mass) n.
    ASSERT_GT(Props[2]->mass, 0.0f);
    const CVector unit = Props[2]->appliedForce * (1.0f / Props[2]->mass);
    EXPECT_NEAR(unit.Norme(), 1.0f, 1e-4f);
    const CVector front = unit * -Props[1]->mass;
    EXPECT_NEAR(Props[3]->appliedForce.x, front.x, 1e-4f);
    EXPECT_NEAR(Props[3]->appliedForce.y, front.y, 1e-4f);
    EXPECT_NEAR(Props[3]->appliedForce.z, front.z, 1e-4f);
    // Towards each other: the piece behind the plane is pushed towards the
    // one in front of it.
    EXPECT_GT((Props[3]->position - Props[2]->position) | unit, 0.0f);

    // The destroyed prop is no longer in the world: both cuts are made (four
    // random draws), the object is hidden again, and no piece is added.
    Scene.AddedVisible[0] = 1;
    const int drawn = pos_RAND;
    EXPECT_EQ(Destroy(true, 0), -1);
    EXPECT_EQ(pos_RAND, drawn + 4);
    EXPECT_EQ(Scene.AddedVisible[0], 0);
    EXPECT_EQ(Scene.nbAddedObjects, 4);
    // Numbers that name nothing.
    EXPECT_EQ(Destroy(false, 40), -1);
    EXPECT_EQ(Destroy(true, -3), -1);
    Variable bad[2] = {DestroyInt(9000), DestroyInt(1)};
    EXPECT_EQ(script_destroy_simple_added(bad), -1);

    // A plane that misses the geometry (the mesh lies off its origin along
    // the coming normal): refused, the object still drawn.
    const int n = Scene.nbAddedObjects;
    Box(n, MakeVector(0, 10, 0), NextNormal() * 5.0f);
    EXPECT_EQ(Destroy(false, n), -1);
    EXPECT_EQ(Scene.AddedVisible[n], 1);
    EXPECT_EQ(Scene.nbAddedObjects, n + 1);
    EXPECT_TRUE(EnvPhysic[0]->isTemporary(Props[n]));

    // The prop kind of the pieces follows the setting.
    Variable kind[1] = {DestroyInt(PROP_KIND_MESH)};
    script_destroy_type(kind);
    Scene.addedObjects[1]->World = Props[1]->ActualMatrix();
    ASSERT_EQ(Destroy(false, 1), 0);
    EXPECT_EQ(Scene.AddedTag[Scene.nbAddedObjects - 1], PROP_KIND_MESH);
}

namespace {

// What a destruction called from a script leaves, seen from the test: the
// cut normals, the object's slot and the slots before the call.
struct DestroySeen {
    CVector N, N3;
    int object, before;
};

struct DestroyRow {
    const char *name;
    const char *loop;  // k[0] takes the destroy built-in's result
    int result, pieces, draws;
    bool hidden;  // the destroyed object's visibility flag is 0 afterwards
    std::function<void(const DestroySeen &)> check;
};

CVector PieceAt(int k) { return Scene.addedObjects[k]->Coo; }
CVector PieceForce(int k) { return Props[k]->appliedForce; }
float PieceMassOf(int k) { return Props[k]->mass; }

void ExpectForce(int k, const CVector &want) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(PieceForce(k).x, want.x, 1e-4f);
    EXPECT_NEAR(PieceForce(k).y, want.y, 1e-4f);
    EXPECT_NEAR(PieceForce(k).z, want.z, 1e-4f);
}

}  // namespace

// The destroy built-ins called by a scene script, interpreted and as native
// code, on a box prop of side 2 at the origin with rotation (0, 0, 0).
TEST_F(DestroyScene, ScriptedDestructionTable) {
    const DestroyRow rows[] = {
        {"two pieces pushed apart", "  k[0] = destroyAdded(0, 0);\n", 0, 2, 3, true,
         [](const DestroySeen &s) {
             // Slot k is the part in front of the plane, k + 1 the part
             // behind; F is pushed along +N and A along -N, each with the
             // other piece's mass.
             const int F = s.before, A = s.before + 1;
             EXPECT_GT((PieceAt(F) - MakeVector(0, 0, 0)) | s.N, 0.0f);
             EXPECT_LT((PieceAt(A) - MakeVector(0, 0, 0)) | s.N, 0.0f);
             ExpectForce(F, s.N * PieceMassOf(A));
             ExpectForce(A, s.N * -PieceMassOf(F));
             EXPECT_GT(PieceForce(F) | (PieceAt(F) - PieceAt(A)), 0.0f);
             EXPECT_GT(PieceForce(A) | (PieceAt(A) - PieceAt(F)), 0.0f);
         }},
        {"three pieces, the second cut's halves pushed towards each other", "  k[0] = destroyAdded3Parts(0, 0);\n", 0,
         3, 4, true,
         [](const DestroySeen &s) {
             // Slots k, k + 1, k + 2: A (behind the first plane), F1 and F2
             // (behind and in front of the second plane, cut from F).
             const int A = s.before, F1 = s.before + 1, F2 = s.before + 2;
             EXPECT_LT(PieceAt(A) | s.N, 0.0f);
             EXPECT_GT(PieceAt(F1) | s.N, 0.0f);
             EXPECT_GT(PieceAt(F2) | s.N, 0.0f);
             EXPECT_GT((PieceAt(F2) - PieceAt(F1)) | s.N3, 0.0f);
             // F2 along -N3 with A's mass, F1 along +N3 with its own, A
             // none: F1 and F2 towards each other.
             ExpectForce(F2, s.N3 * -PieceMassOf(A));
             ExpectForce(F1, s.N3 * PieceMassOf(F1));
             ExpectForce(A, MakeVector(0, 0, 0));
             EXPECT_GT(PieceForce(F1) | (PieceAt(F2) - PieceAt(F1)), 0.0f);
             EXPECT_GT(PieceForce(F2) | (PieceAt(F1) - PieceAt(F2)), 0.0f);
             for (int k = A; k <= F2; k++) {
                 EXPECT_EQ(Props[k]->resting, 0) << k;
                 EXPECT_TRUE(EnvPhysic[0]->isTemporary(Props[k])) << k;
             }
         }},
        // Both cuts are made, the object is hidden, and no piece is added.
        {"three pieces of a prop its world no longer holds", "  delProp(0, 0);\n  k[0] = destroyAdded3Parts(0, 0);\n",
         -1, 0, 4, true, nullptr},
    };
    for (const DestroyRow &row : rows)
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (native ? ", native code" : ", interpreted"));
            TearDown();
            SetUp();
            Box(0, MakeVector(0, 0, 0));
            DestroySeen seen;
            seen.N = NextNormal();
            seen.N3 = SecondNormal(seen.N);
            seen.object = 0;
            seen.before = Scene.nbAddedObjects;
            const int drawn = pos_RAND;
            int k[8] = {};
            RunScript(row.loop, native, k);
            EXPECT_EQ(k[0], row.result);
            EXPECT_EQ(pos_RAND, drawn + row.draws);
            ASSERT_EQ(Scene.nbAddedObjects, seen.before + row.pieces);
            EXPECT_EQ(Scene.AddedVisible[0], row.hidden ? 0 : 1);
            for (int p = seen.before; p < Scene.nbAddedObjects; p++) {
                ASSERT_NE(Props[p], nullptr) << p;
                EXPECT_TRUE(DestroyClosed(Scene.addedObjects[p])) << p;
            }
            if (row.check) row.check(seen);
        }
}
