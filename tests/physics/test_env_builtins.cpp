// The environment, prop and collision-event built-ins, driven by scene
// scripts run by the interpreter on a scene built in code: a box prop that
// falls onto a floor world object and settles, the fixed-time accumulator,
// the event queries, on-demand contact tests against Bullet's, and numbers
// from a script that name nothing.
#include "anim/anim.h"
#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "mesh/pob.h"
#include "mesh/sphere_partition.h"
#include "physics/physics_env.h"
#include "scene/housekeeping.h"
#include "scene/scene_passes.h"
#include "scene/scene_release.h"
#include "scene/wox.h"
#include "spatial/bsp_ortho.h"
#include "builtins/translate.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "tests/physics/bullet_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

CVector EnvV(float x, float y, float z) { return MakeVector(x, y, z); }

// A scene script with the globals r (floats), k (ints), vectors v, w, u and a
// matrix m; HOOK counts its runs in k[60] and, when k[61] is 1, keeps the
// strongest hard scenery impact of body 0 in environment 0 in r[60].
std::string EnvScript(const std::string &open, const std::string &loop) {
    return "{\nfloat r[64];\nint k[64];\nvector v;\nvector w;\nvector u;\nmatrix m;\n"
           "void HOOK()\n{\nfloat s;\n  k[60] = k[60] + 1;\n"
           "  if (k[61] == 1)\n  {\n    s = testCollisionEnvWo(0, 0);\n"
           "    if (s > r[60]) r[60] = s;\n  }\n}\n"
           "void OPEN()\n{\n" +
           open + "}\nvoid LOOP()\n{\n" + loop + "}\nvoid CLOSE()\n{\n}\n}\n";
}

// Loads a script against the engine's table, runs OPEN and `loops` LOOPs.
class EnvRun {
public:
    EnvRun(const std::string &open, const std::string &loop, int loops) {
        CleanDebug();
        program_ = new Program();
        const std::string text = EnvScript(open, loop);
        ok_ = ScriptLoadText(program_, text.c_str(), Translate, Class);
        for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << DebugText(i);
        CleanDebug();
        if (!ok_) return;
        if (program_->open) program_->open->intExecute(nullptr, nullptr);
        for (int i = 0; i < loops && program_->loop; i++) Loop();
    }
    ~EnvRun() {
        program_->Release();
        delete program_;
    }
    EnvRun(const EnvRun &) = delete;
    EnvRun &operator=(const EnvRun &) = delete;

    void Loop() {
        program_->loop->intExecute(nullptr, nullptr);
        for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << "run: " << DebugText(i);
        CleanDebug();
    }
    bool ok() const { return ok_; }
    float r(int i) { return Global("r")->float_storage[i]; }
    int k(int i) { return Global("k")->int_storage[i]; }
    float v(int i) { return Global("v")->float_storage[i]; }
    float w(int i) { return Global("w")->float_storage[i]; }
    float u(int i) { return Global("u")->float_storage[i]; }
    float m(int i) { return Global("m")->float_storage[i]; }

private:
    Variable *Global(const char *name) {
        for (int i = 0; i < program_->nglobals; i++)
            if (program_->globals[i].name && strcmp(program_->globals[i].name, name) == 0) return &program_->globals[i];
        ADD_FAILURE() << "no global " << name;
        static Variable none{};
        return &none;
    }
    Program *program_ = nullptr;
    bool ok_ = false;
};

CObject3D *EnvBoxMesh(float sx, float sy, float sz, const CVector &at) {
    CObject3D *o = new CObject3D;
    o->Cube(sx, sy, sz);
    o->Coo = at;
    o->Rot = EnvV(0, 0, 0);
    return o;
}

// A box of full sides sx, sy, sz centred on the origin whose every side is
// four triangles around its centre, facing out: the corners of its faces
// are spread evenly, so that its box tree is the box itself, on its axes.
CObject3D *EnvEvenBox(float sx, float sy, float sz, const CVector &at) {
    CObject3D *o = new CObject3D;
    o->Init(14, 24);
    const float h[3] = {sx / 2, sy / 2, sz / 2};
    for (int i = 0; i < 8; i++) {
        o->Vertices[i] = CVertex();
        o->Vertices[i].Stok = EnvV(i & 1 ? h[0] : -h[0], i & 2 ? h[1] : -h[1], i & 4 ? h[2] : -h[2]);
    }
    int f = 0;
    for (int axis = 0; axis < 3; axis++)
        for (int side = 0; side < 2; side++) {
            const int c = 8 + 2 * axis + side;
            float p[3] = {0, 0, 0};
            p[axis] = side ? h[axis] : -h[axis];
            o->Vertices[c] = CVertex();
            o->Vertices[c].Stok = EnvV(p[0], p[1], p[2]);
            // The side's four corners in order around it.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            int ring[4];
            const int su[4] = {0, 1, 1, 0}, sv[4] = {0, 0, 1, 1};
            for (int k = 0; k < 4; k++) ring[k] = (side << axis) | (su[k] << u) | (sv[k] << v);
            for (int k = 0; k < 4; k++) {
                int a = ring[k], b = ring[(k + 1) % 4];
                const CVector &P0 = o->Vertices[c].Stok, &P1 = o->Vertices[a].Stok, &P2 = o->Vertices[b].Stok;
                const CVector n = (P2 - P0) ^ (P1 - P0);
                const float out = axis == 0 ? n.x : axis == 1 ? n.y : n.z;
                if ((out > 0) != (side == 1)) std::swap(a, b);
                o->Faces[f] = CFace();
                o->Faces[f++].Init(c, a, b);
            }
        }
    o->SetFaces();
    o->CalculateNormals(-1);
    o->Coo = at;
    o->Rot = EnvV(0, 0, 0);
    return o;
}

// A ball of radius 0.5 at `at`.
CObject3D *EnvBall(const CVector &at) {
    CObject3D *o = new CObject3D;
    o->Sphere(0.5f, 12);
    o->Coo = at;
    o->Rot = EnvV(0, 0, 0);
    return o;
}

// A fan of n triangles around the origin in the plane y = 0, radius 1.
CObject3D *EnvFan(int n) {
    CObject3D *o = new CObject3D;
    o->Init(n + 1, n);
    o->Vertices[0] = CVertex();
    o->Vertices[0].Stok = EnvV(0, 0, 0);
    for (int i = 0; i < n; i++) {
        const float a = 6.2831853f * (float)i / (float)n;
        o->Vertices[i + 1] = CVertex();
        o->Vertices[i + 1].Stok = EnvV(cosf(a), 0.0f, sinf(a));
    }
    for (int f = 0; f < n; f++) {
        o->Faces[f] = CFace();
        o->Faces[f].Init(0, 1 + f, 1 + (f + 1) % n);
    }
    o->SetFaces();
    o->CalculateNormals(-1);
    o->Coo = o->Rot = EnvV(0, 0, 0);
    return o;
}

// The main scene holds world object 0, a floor slab of 20 x 1 x 20 whose
// top (the face towards -y: gravity is +y) is at y = 1.5, and the added
// objects given; everything physical is released after each test.
class EnvBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        ActualScene = &Scene;
        Clear();
        Scene.objects[0] = EnvBoxMesh(20, 1, 20, EnvV(0, 2, 0));
        Scene.nbObjects = 1;
        SKIPFRAMECAUSEPROCESSING = 0;
        PHYSIC_FULL_PROCESSING = false;
        PhysicMultithreadToggle = false;
        K_SEUIL_VREL = 1.5f;
        COEF_ENVELOPPE = 0.0f;
        for (int i = 0; i < 32; i++) {
            TagWOEnv[i] = -1;
            ACCUMULATION_DT[i] = 0.0f;
        }
    }
    void TearDown() override {
        PhysicsScriptEndResets(&Scene);
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) FreeMesh(Scene.EnvObjects[i]);
        Clear();
        PhysicMultithreadToggle = true;
        SKIPFRAMECAUSEPROCESSING = 0;
    }
    static void Clear() {
        for (int i = 0; i < 32; i++) {
            FreeMesh(Scene.objects[i]);
            FreeMesh(Scene.addedObjects[i]);
            Scene.AddedTag[i] = 0;
        }
        Scene.nbObjects = Scene.nbAddedObjects = 0;
    }
    static void Added(int n, CObject3D *o) {
        Scene.addedObjects[n] = o;
        if (Scene.nbAddedObjects <= n) Scene.nbAddedObjects = n + 1;
    }
};

const char *kEnvFloorWorld =
    "  setSingleThreadPhysic(1);\n  resetFixedObjects();\n  addFixedObject(0);\n  k[0] = createEnvPhysic(0);\n";

TEST_F(EnvBuiltins, BoxPropLandsOnTheFloor) {
    Added(0, EnvEvenBox(2, 1, 1.5f, EnvV(0.3f, -0.5f, -0.2f)));
    EnvRun run(std::string(kEnvFloorWorld) +
                   "  setAddedTag(0, BOX);\n  addProp(0, 0);\n  k[1] = testStaticProp(0);\n  propDynamic(0);\n",
               "  calculateEnvPhysic(0, 1.0);\n  getPropPosition(0, v);\n  getPropOrientation(0, w);\n", 60);
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.k(0), 0);
    EXPECT_EQ(run.k(1), 1);  // a new prop starts static
    // Floor top 1.5, half height 0.5, lying flat where it fell.
    EXPECT_NEAR(run.v(1), 1.0f, 0.02f);
    EXPECT_NEAR(run.v(0), 0.3f, 0.02f);
    EXPECT_NEAR(run.v(2), -0.2f, 0.02f);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(run.w(i), 0.0f, 0.5f) << i;
    CPhysic *w = EnvPhysic[0];
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->bodyCount, 1);
    EXPECT_EQ(w->meshCount, 1);
    EXPECT_EQ(TagAdded[0], 0);
    EXPECT_EQ(Props[0]->shapeType, 3);
    ASSERT_NE(Props[0]->pob, nullptr);
    EXPECT_NEAR(Props[0]->pob->Max[1], 0.5f, 1e-4f);
    // Placement 512: the added object is drawn from the body's matrices.
    CObject3D *o = Scene.addedObjects[0];
    EXPECT_EQ(o->MatrixMode, 512);
    const CMatrix M = Props[0]->ActualMatrix(), R = Props[0]->ActualOrientationMatrix();
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(o->World.m[i], M.m[i]) << i;
        EXPECT_EQ(o->WorldRotation.m[i], R.m[i]) << i;
    }
    EXPECT_FLOAT_EQ(o->World.m[13], run.v(1));
}

// A box (landing on its four corners), a ball, and a box dropped onto
// another box, all with the default rest value, come to rest on the floor
// (or on the box under them) within a bounded number of frames (k[3] counts
// the frames the last prop is still moving) and never at rest above it (k[4]:
// frames at rest at the top of a bounce).
TEST_F(EnvBuiltins, DroppedPropsComeToRestOnTheFloor) {
    for (int kind = 0; kind < 3; kind++) {
        SCOPED_TRACE(kind);
        const int last = kind == 2 ? 1 : 0;
        Added(0, kind == 1 ? EnvBall(EnvV(0.3f, -1.0f, -0.2f)) : EnvEvenBox(2, 1, 1.5f, EnvV(0.3f, -0.5f, -0.2f)));
        if (kind == 2) Added(1, EnvEvenBox(1, 1, 1, EnvV(0.4f, -2.5f, -0.1f)));
        std::string open = std::string(kEnvFloorWorld);
        for (int n = 0; n <= last; n++) {
            const std::string o = std::to_string(n);
            open += "  setAddedTag(" + o + ", " + (kind == 1 ? "SPHERE" : "BOX") + ");\n  addProp(0, " + o +
                    ");\n  propDynamic(" + o + ");\n";
        }
        const std::string o = std::to_string(last);
        const float rest = kind == 2 ? 0.0f : 1.0f;
        EnvRun run(open,
                   "  calculateEnvPhysic(0, 1.0);\n  k[2] = testStaticProp(" + o + ");\n  getPropPosition(" + o +
                       ", v);\n  if (k[2] == 0) k[3] = k[3] + 1;\n  if (k[2] == 1)\n  {\n    if (v.y < " +
                       std::to_string(rest - 0.02f) + ") k[4] = k[4] + 1;\n  }\n",
                   90);
        ASSERT_TRUE(run.ok());
        EXPECT_EQ(run.k(2), 1);
        EXPECT_LT(run.k(3), kind == 2 ? 70 : 50);
        EXPECT_EQ(run.k(4), 0);
        // A body contact is not pushed out: the top box rests a little into
        // the box under it.
        EXPECT_NEAR(run.v(1), rest, kind == 2 ? 0.06f : 0.02f);
        if (kind == 2) {
            EXPECT_EQ(Props[0]->resting, 1);
            EXPECT_NEAR(Props[0]->position.y, 1.0f, 0.02f);
        }
        PhysicsScriptEndResets(&Scene);
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) FreeMesh(Scene.EnvObjects[i]);
        for (int n = 0; n <= last; n++) FreeMesh(Scene.addedObjects[n]);
        Scene.nbAddedObjects = 0;
    }
}

// A ball settles and comes to rest (a rest value of 30 sub-steps keeps it
// awake over the top of its bounce).
TEST_F(EnvBuiltins, BallPropSettlesAndRests) {
    Added(0, EnvBall(EnvV(0.3f, 0.2f, -0.2f)));
    EnvRun run(std::string("  setStatic(30);\n") + kEnvFloorWorld +
                   "  setAddedTag(0, SPHERE);\n  addProp(0, 0);\n  propDynamicNoGravity(0);\n  setStatic(1);\n",
               "  calculateEnvPhysic(0, 1.0);\n  k[2] = testStaticProp(0);\n  getPropPosition(0, v);\n", 60);
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.k(2), 1);
    EXPECT_NEAR(run.v(1), 1.0f, 0.02f);
    EXPECT_EQ(Scene.addedObjects[0]->MatrixMode, 512);
    EXPECT_FLOAT_EQ(Scene.addedObjects[0]->World.m[13], run.v(1));
}

// With the default rest value a ball made dynamic without gravity and
// without speed comes to rest again where it is: it stays in the air.
TEST_F(EnvBuiltins, BallPropWithoutGravityStaysWhereItIs) {
    Added(0, EnvBall(EnvV(0.3f, -2.0f, -0.2f)));
    EnvRun run(std::string(kEnvFloorWorld) + "  setAddedTag(0, SPHERE);\n  addProp(0, 0);\n  propDynamicNoGravity(0);\n",
               "  calculateEnvPhysic(0, 1.0);\n  k[2] = testStaticProp(0);\n  getPropPosition(0, v);\n", 30);
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.k(2), 1);
    EXPECT_FLOAT_EQ(run.v(1), -2.0f);
}

// With the rest value 0 a prop launched at 1 along x moves 0.035 a step from
// its first step on, with gravity or without: one just placed and launched
// has touched nothing and is not slow.
TEST_F(EnvBuiltins, LaunchedPropMovesWithTheRestValueZero) {
    const int32_t keptRest = STATIC_METHOD_VALUE;
    for (const char *wake : {"propDynamicNoGravity", "propDynamic"}) {
        SCOPED_TRACE(wake);
        Added(0, EnvBall(EnvV(0.0f, 0.0f, 0.0f)));
        EnvRun run(std::string("  setSingleThreadPhysic(1);\n  setStatic(0);\n  createEnvPhysicVoid(0);\n"
                               "  setAddedTag(0, SPHERE);\n  addProp(0, 0);\n  ") +
                       wake +
                       "(0);\n  v.x = 1.0; v.y = 0.0; v.z = 0.0;\n  setPropVitesse(0, v);\n"
                       "  calculateEnvPhysic(0, 1.0);\n  getPropPosition(0, u);\n  r[0] = u.x;\n"
                       "  calculateEnvPhysic(0, 1.0);\n  getPropPosition(0, u);\n  r[1] = u.x;\n"
                       "  calculateEnvPhysic(0, 1.0);\n  getPropPosition(0, u);\n  r[2] = u.x;\n"
                       "  getPropVitesse(0, u);\n  r[3] = u.x;\n",
                   "", 0);
        ASSERT_TRUE(run.ok());
        EXPECT_FLOAT_EQ(run.r(0), 0.0f);  // a backlog of 1 runs no step
        EXPECT_NEAR(run.r(1), 0.035f, 1e-5f);
        EXPECT_NEAR(run.r(2), 0.07f, 1e-5f);
        EXPECT_NEAR(run.r(3), 1.0f, 1e-5f);
        PhysicsScriptEndResets(&Scene);
        FreeMesh(Scene.addedObjects[0]);
    }
    STATIC_METHOD_VALUE = keptRest;
}

// A prop that came to rest lying on the floor, then woken and launched at 1
// along x with the rest value 0, slides off at 0.035 a step: a velocity the
// script set is not taken for the jitter of a body lying on something.
TEST_F(EnvBuiltins, PropLyingOnTheFloorMovesWhenLaunched) {
    const int32_t keptRest = STATIC_METHOD_VALUE;
    struct Row {
        const char *tag;
        bool ball;
    };
    for (const Row &row : {Row{"BOX", false}, Row{"SPHERE", true}}) {
        SCOPED_TRACE(row.tag);
        Added(0, row.ball ? EnvBall(EnvV(0.3f, 0.2f, -0.2f)) : EnvEvenBox(2, 1, 1.5f, EnvV(0.3f, -0.5f, -0.2f)));
        EnvRun run(std::string("  setStatic(1);\n") + kEnvFloorWorld + "  setAddedTag(0, " + row.tag +
                       ");\n  addProp(0, 0);\n  propDynamic(0);\n",
                   "  calculateEnvPhysic(0, 1.0);\n  k[5] = k[5] + 1;\n  getPropPosition(0, u);\n"
                   "  if (k[5] >= 80) r[k[5] - 80] = u.x;\n"
                   "  if (k[5] == 80)\n  {\n    k[2] = testStaticProp(0);\n    setStatic(0);\n"
                   "    propDynamicNoGravity(0);\n    v.x = 1.0; v.y = 0.0; v.z = 0.0;\n"
                   "    setPropVitesse(0, v);\n  }\n  getPropVitesse(0, w);\n",
                   83);
        ASSERT_TRUE(run.ok());
        EXPECT_EQ(run.k(2), 1);
        // The floor's friction takes a little of its speed each step.
        EXPECT_GT(run.r(1) - run.r(0), 0.033f);
        EXPECT_LE(run.r(1) - run.r(0), 0.035f + 1e-5f);
        EXPECT_GT(run.r(3) - run.r(0), 0.09f);
        EXPECT_GT(run.w(0), 0.7f);
        EXPECT_LE(run.w(0), 1.0f);
        PhysicsScriptEndResets(&Scene);
        FreeMesh(Scene.addedObjects[0]);
    }
    STATIC_METHOD_VALUE = keptRest;
}

TEST_F(EnvBuiltins, PropMakingKindsMassAndPartition) {
    Added(0, EnvBoxMesh(1, 1, 1, EnvV(0, 0, 0)));
    CObject3D *ball = new CObject3D;
    ball->Sphere(1.0f, 8);
    ball->Coo = EnvV(5, 0, 0);
    ball->Rot = EnvV(10, 20, 30);
    Added(1, ball);
    const int faces[4] = {16, 17, 41, 161};
    for (int i = 0; i < 4; i++) Added(2 + i, EnvFan(faces[i]));
    EnvRun run("  createEnvPhysicVoid(3);\n  setAddedTag(1, SPHERE);\n  addProp(3, 1);\n"
               "  getPropOrientation(1, w);\n  r[0] = getPropVitesseNorm(1);\n"
               "  setAddedTag(2, MESH);\n  setAddedTag(3, CYLINDER_X);\n  setAddedTag(4, FULLMESH);\n"
               "  setAddedTag(5, CYLINDER_Z);\n"
               "  addProp(3, 2);\n  addProp(3, 3);\n  addProp(3, 4);\n  addProp(3, 5);\n"
               "  addProp(7, 0);\n  setPropVitesse(1, v);\n",
               "", 0);
    ASSERT_TRUE(run.ok());
    CPhysicObject *b = Props[1];
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->shapeType, 2);
    EXPECT_EQ(b->mesh, nullptr);
    EXPECT_EQ(b->spherePartition, nullptr);
    EXPECT_NEAR(b->radius, 1.0f, 1e-4f);
    EXPECT_NEAR(b->mass, 20.47f, 0.01f);
    EXPECT_NEAR(ball->Volume, 4.18879f, 1e-4f);  // the mesh keeps (4/3) pi r^3
    EXPECT_FLOAT_EQ(b->restitution, 0.5f);
    EXPECT_FLOAT_EQ(b->friction, 0.3f);
    EXPECT_EQ(b->resting, 1);
    EXPECT_FLOAT_EQ(b->position.x, 5.0f);
    EXPECT_NEAR(run.w(0), 10.0f, 1e-3f);
    EXPECT_NEAR(run.w(1), 20.0f, 1e-3f);
    EXPECT_NEAR(run.w(2), 30.0f, 1e-3f);
    EXPECT_FLOAT_EQ(run.r(0), 0.0f);
    // Partition levels by face count: 16 none, 17 two, 41 three, 161 four
    // (cells per axis at most the level; the fans are flat in y).
    EXPECT_EQ(Props[2]->spherePartition, nullptr);
    EXPECT_EQ(Props[2]->mesh, Scene.addedObjects[2]);
    EXPECT_EQ(Props[2]->shapeType, 6);
    EXPECT_EQ(Props[3]->shapeType, 6);  // a cylinder kind makes a mesh body
    EXPECT_EQ(Props[4]->fullMesh, 1);
    const int cells[3] = {2, 3, 4};
    for (int i = 0; i < 3; i++) {
        auto *p = (CSpherePartition *)Props[3 + i]->spherePartition;
        ASSERT_NE(p, nullptr) << faces[i + 1];
        EXPECT_EQ(std::max(p->nx, p->nz), cells[i]) << faces[i + 1];
        EXPECT_EQ(p->ny, 1) << faces[i + 1];
    }
    EXPECT_EQ(EnvPhysic[3]->bodyCount, 5);
    // A prop of an environment without a world exists but is simulated by
    // none.
    ASSERT_NE(Props[0], nullptr);
    EXPECT_EQ(TagAdded[0], 7);
}

TEST_F(EnvBuiltins, AccumulatorTable) {
    // Each case steps its own environment; the hook counts the steps.
    struct Case {
        std::vector<float> dts;
        bool full;
        int steps;
        float remains;
        float dt;
    };
    const Case cases[] = {
        {{1.0f}, false, 0, 1.0f, 1.0f},
        {{1.0f, 1.0f, 1.0f}, false, 2, 1.0f, 0.035f},
        {{2.5f}, false, 2, 0.5f, 0.035f},
        {{3.0f}, false, 2, 1.0f, 0.035f},
        {{4.5f}, false, 2, 0.4f, 4.5f * 0.014583333f},
        {{10.0f}, true, 9, 1.0f, 0.035f},
        {{10.0f}, false, 2, 0.4f, 10.0f * 0.014583333f},
        {{13.0f}, false, 2, 0.4f, 13.0f * 0.014583333f},
        // A long backlog still gives two longer steps; full processing runs
        // every step of it.
        {{2000.0f}, false, 2, 0.4f, 2000.0f * 0.014583333f},
        {{2000.0f}, true, 1999, 1.0f, 0.035f},
        {{50.0f}, true, 49, 1.0f, 0.035f},
    };
    const int n = (int)(sizeof cases / sizeof cases[0]);
    // Two runs: cases 0 to 6, after which the frame loop's backlog flag is
    // 1 (from the backlog of 10), and cases 7 to 9, which set it to 2.
    const int firsts[2] = {0, 7}, lasts[2] = {6, n - 1}, skips[2] = {1, 2};
    for (int r = 0; r < 2; r++) {
        SCOPED_TRACE(r);
        SKIPFRAMECAUSEPROCESSING = 0;
        std::string open = "  setSingleThreadPhysic(1);\n";
        for (int c = firsts[r]; c <= lasts[r]; c++) {
            open += "  k[60] = 0;\n  createEnvPhysicVoid(" + std::to_string(c) + ");\n";
            open += std::string("  setFullProcessingPhysic(") + (cases[c].full ? "1" : "0") + ");\n";
            open += "  setCollisionFunctionEnvPhysic(" + std::to_string(c) + ", \"HOOK\");\n";
            for (float dt : cases[c].dts)
                open += "  calculateEnvPhysic(" + std::to_string(c) + ", " + std::to_string(dt) + ");\n";
            open += "  k[" + std::to_string(c) + "] = k[60];\n";
        }
        EnvRun run(open, "", 0);
        ASSERT_TRUE(run.ok());
        EXPECT_EQ(SKIPFRAMECAUSEPROCESSING, skips[r]);
        for (int c = firsts[r]; c <= lasts[r]; c++) {
            SCOPED_TRACE(c);
            EXPECT_EQ(run.k(c), cases[c].steps);
            EXPECT_NEAR(ACCUMULATION_DT[c], cases[c].remains, 1e-4f);
            ASSERT_NE(EnvPhysic[c], nullptr);
            EXPECT_NEAR(EnvPhysic[c]->timeInterval, cases[c].dt, 1e-6f);
            FreeEnvPhysic(c);
        }
    }
    PHYSIC_FULL_PROCESSING = false;
}

TEST_F(EnvBuiltins, MovingSceneryIsInterpolatedOverTheSteps) {
    // The environment mesh copies world object 0; the script moves the
    // object by 3 along x and the mesh follows it over the frame's steps.
    for (float dt : {3.0f, 2.5f}) {
        SCOPED_TRACE(dt);
        Scene.objects[0]->Coo = EnvV(0, 2, 0);
        EnvRun run("  setSingleThreadPhysic(1);\n  k[0] = createEnvPhysicWOParams(0, 0, 0.3, 0.3);\n"
                   "  k[1] = createEnvPhysicWOParams(1, 1, 0.3, 0.3);\n",
                   "  setEnvWOPosition(0, 0, 3.0, 2.0, 0.0);\n  setEnvTransformationWO(0, 0);\n"
                   "  calculateEnvPhysic(0, " + std::to_string(dt) + ");\n",
                   1);
        ASSERT_TRUE(run.ok());
        EXPECT_EQ(run.k(0), 0);
        EXPECT_EQ(run.k(1), -1);  // world object 1 is not in the scene
        EXPECT_EQ(TagWOEnv[0], 0);
        CObject3D *m = Scene.EnvObjects[0];
        ASSERT_NE(m, nullptr);
        // 3.0: two steps at 1/3 and 2/3; 2.5: two steps at 1/2 and 2/2.
        // (The step's own sub-steps leave the mesh 9/10 of the way from the
        // previous step's place to the last step's.)
        const float last = dt == 3.0f ? 2.0f : 3.0f;
        EXPECT_NEAR(EnvPhysic[0]->meshes[0].PrevCoo.x, last, 1e-5f);
        EXPECT_NEAR(m->Coo.x, last - 0.1f * (last - (dt == 3.0f ? 1.0f : 1.5f)), 1e-5f);
        EXPECT_EQ(EnvPhysic[0]->meshes[0].AtRest, 0);
        FreeEnvPhysic(0);
        FreeMesh(Scene.EnvObjects[0]);
    }
}

// A key-framed world object drives the environment mesh that copies it: at
// each step, with the object's keyframe switch on, it takes its keys
// interpolated at the environment's key time; the time advances by speed x
// 0.001 a step whatever the switch.
TEST_F(EnvBuiltins, KeyFramedSceneryTakesItsKeysAtTheEnvironmentsTime) {
    AnimContainer *a = Scene.Animation ? Scene.Animation : &Anim;
    const uint8_t keptSwitch = Scene.WorldAnimated[0];
    ASSERT_TRUE(AnimAllocKeys(a, 4));
    ASSERT_TRUE(AnimEnsureWorldSlot(a, 0, Scene.objects[0]));
    a->nFrames = 4;
    a->Speed = 250;
    for (int k = 0; k <= 4; k++) {
        a->Positions[0][k] = EnvV(2.0f * k, 2, 0);
        a->Rotations[0][k] = EnvV(0, 10.0f * k, 0);
    }
    for (int on : {1, 0}) {
        SCOPED_TRACE(on);
        CObject3D *o = Scene.objects[0];
        o->Coo = EnvV(0, 2, 0);
        o->Rot = EnvV(0, 0, 0);
        o->Dynamic = 0;
        EnvRun run("  setSingleThreadPhysic(1);\n  k[0] = createEnvPhysicWOParams(0, 0, 0.3, 0.3);\n",
                   "  toggleWorldAnim(0, " + std::to_string(on) + ");\n  setEnvTransformationWO(0, 0);\n"
                   "  calculateEnvPhysic(0, 2.0);\n",
                   0);
        ASSERT_TRUE(run.ok());
        ASSERT_EQ(run.k(0), 0);
        // Between keys 1 and 2; one step for a time of 2.
        ANIM_DT_PHYSIC[0] = 1.5f;
        run.Loop();
        if (on) {
            EXPECT_EQ(o->Dynamic, 1);
            EXPECT_NEAR(o->Coo.x, 3.0f, 1e-5f);
            EXPECT_NEAR(o->Rot.y, 15.0f, 1e-5f);
        } else {
            EXPECT_EQ(o->Dynamic, 0);
            EXPECT_EQ(o->Coo.x, 0.0f);
            EXPECT_EQ(o->Rot.y, 0.0f);
        }
        EXPECT_NEAR(ANIM_DT_PHYSIC[0], 1.75f, 1e-6f);
        FreeEnvPhysic(0);
        FreeMesh(Scene.EnvObjects[0]);
    }
    AnimFreeKeys(a);
    a->nFrames = 0;
    a->Speed = ANIM_DEFAULT_SPEED;
    Scene.WorldAnimated[0] = keptSwitch;
}

// Events put in the world's list by hand, read by a script.
TEST_F(EnvBuiltins, EventQueries) {
    CPhysic *w = new CPhysic();
    EnvPhysic[2] = w;
    auto add = [&](int kind, float speed, CVector p, int body, int other) {
        PhysicEvent e;
        e.kind = (uint8_t)kind;
        e.normalSpeed = speed;
        e.point = p;
        e.body = body;
        e.other = other;
        w->events[0].Add(e);
    };
    add(3, -4.8f, EnvV(0, 0, 0), 0, 0);
    {
        EnvRun run("  k[0] = testCollisionEnv(2);\n  r[0] = testCollisionEnvWo(2, 0);\n", "", 0);
        ASSERT_TRUE(run.ok());
        EXPECT_EQ(run.k(0), 0);  // -4.8 is not faster than 3.2 x 1.5
        EXPECT_FLOAT_EQ(run.r(0), -666.0f);
    }
    w->events[0].Free();
    add(3, -4.81f, EnvV(0, 0, 0), 0, 0);
    add(2, -6.0f, EnvV(0, 0, 0), 1, 0);
    add(3, -10.0f, EnvV(2, 0, 0), 1, 0);
    add(1, -1.0f, EnvV(4, 4, 4), 1, 2);
    add(1, -2.0f, EnvV(6, 0, 0), 3, 1);
    EnvRun run("  k[0] = testCollisionEnv(2);\n  k[1] = testCollisionObjs(2);\n"
               "  r[0] = testCollisionEnvWo(2, 1);\n  r[1] = testCollisionWo(2, 1);\n"
               "  r[2] = testCollisionObjsWo(2, 1);\n"
               "  k[2] = testCollisionPropEnv(2, 1);\n  k[3] = testCollisionPropEnv(2, 2);\n"
               "  k[4] = testCollisionPropObjs(2, 2);\n  k[5] = testCollisionPropProp(2, 2, 1);\n"
               "  k[6] = testCollisionPropProp(2, 2, 3);\n"
               "  getCollisionPropObjs(2, 1, v);\n  getCollisionPropProp(2, 2, 3, w);\n"
               "  getCollisionPropEnv(2, 1, u);\n"
               "  setCollisionLimit(0.0);\n  k[7] = testCollisionObjs(2);\n  setCollisionLimit(1.5);\n"
               "  k[8] = testCollisionEnv(9000);\n  r[3] = testCollisionWo(-1, 0);\n",
               "", 0);
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.k(0), 1);
    EXPECT_EQ(run.k(1), 0);
    EXPECT_FLOAT_EQ(run.r(0), 8.0f);
    EXPECT_FLOAT_EQ(CollisionPoint.x, 1.0f);
    EXPECT_FLOAT_EQ(CollisionPoint.y, 0.0f);
    EXPECT_FLOAT_EQ(run.r(1), 8.0f);
    EXPECT_FLOAT_EQ(run.r(2), -666.0f);
    EXPECT_EQ(run.k(2), 1);
    EXPECT_EQ(run.k(3), 0);
    EXPECT_EQ(run.k(4), 1);
    EXPECT_EQ(run.k(5), 1);
    EXPECT_EQ(run.k(6), 0);
    EXPECT_FLOAT_EQ(run.v(0), 5.0f);  // mean of (4, 4, 4) and (6, 0, 0)
    EXPECT_FLOAT_EQ(run.v(1), 2.0f);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(std::isnan(run.w(i))) << i;
    EXPECT_FLOAT_EQ(run.u(0), 1.0f);  // the mean of the two scenery points
    EXPECT_EQ(run.k(7), 1);
    EXPECT_EQ(run.k(8), 0);
    EXPECT_FLOAT_EQ(run.r(3), -666.0f);
    FreeEnvPhysic(2);
}

TEST_F(EnvBuiltins, LiveDropShowsAHardImpact) {
    // Dropped from 2.5 above the floor after propDynamic's push (its weight
    // applied over one sub-step: 9.81 per second), the box lands at about
    // 11.9 per second.
    Added(0, EnvBoxMesh(2, 1, 1.5f, EnvV(0, -1.5f, 0)));
    EnvRun run(std::string(kEnvFloorWorld) +
                   "  addProp(0, 0);\n  propDynamic(0);\n  k[61] = 1;\n  r[60] = -666.0;\n"
                   "  setCollisionFunctionEnvPhysic(0, \"HOOK\");\n",
               "  calculateEnvPhysic(0, 1.0);\n  k[10] = isPropCollidingEnv(0, 0);\n", 60);
    ASSERT_TRUE(run.ok());
    EXPECT_GT(run.r(60), 4.8f);
    EXPECT_LT(run.r(60), 12.5f);
    EXPECT_NEAR(CollisionPoint.y, 1.5f, 0.1f);
    EXPECT_EQ(run.k(10), 1);
}

// The box of a prop's tree (a single box for a box mesh) as Bullet's pose.
void EnvPobPose(const CPhysicObject *b, float half[3], oracle::Pose *pose) {
    const CPOB *box = b->pob;
    const CMatrix R = b->ActualOrientationMatrix(), M = b->ActualMatrix();
    const CVector c = box->Center * M;
    pose->p[0] = c.x, pose->p[1] = c.y, pose->p[2] = c.z;
    const CVector *axes[3] = {&box->AxisX, &box->AxisY, &box->AxisZ};
    for (int k = 0; k < 3; k++) {
        const CVector a = TransformDirection(*axes[k], R);
        pose->R[3 * k] = a.x, pose->R[3 * k + 1] = a.y, pose->R[3 * k + 2] = a.z;
        half[k] = box->Max[k];
    }
}

// The on-demand test of two box props against Bullet's contact test. Bullet
// rounds a box's edges by its margin (0.04): the poses keep clear of contacts
// that only a sharp corner makes.
TEST_F(EnvBuiltins, PropCollidingPropAgreesWithBullet) {
    struct Pose {
        float x, y, z, ry;
    };
    const Pose poses[] = {{0.9f, 0, 0, 0},    {1.1f, 0, 0, 0},    {0.6f, 0.6f, 0, 0},  {0.7f, 0.7f, 0.7f, 0},
                          {1.0f, 0, 0, 45},   {1.25f, 0, 0, 45},  {0, 0, 0.55f, 30},   {0, 0, 0.85f, 30},
                          {0, 0.75f, 0, 60},  {0, 0.85f, 0, 60},  {0.95f, 0.3f, 0, 10}, {0.3f, 0.2f, 0.1f, 80},
                          {2.0f, 0, 0, 0},    {0, 1.0f, 0, 20}};
    const int n = (int)(sizeof poses / sizeof poses[0]);
    // Pair c: added objects 2c (at the origin) and 2c + 1, bodies 0 and 1 of
    // environment c.
    std::string open;
    for (int c = 0; c < n; c++) {
        Added(2 * c, EnvBoxMesh(1, 0.8f, 0.6f, EnvV(0, 0, 0)));
        CObject3D *b = EnvBoxMesh(1, 0.8f, 0.6f, EnvV(poses[c].x, poses[c].y, poses[c].z));
        b->Rot = EnvV(0, poses[c].ry, 0);
        Added(2 * c + 1, b);
        const std::string e = std::to_string(c);
        open += "  createEnvPhysicVoid(" + e + ");\n  addProp(" + e + ", " + std::to_string(2 * c) + ");\n  addProp(" +
                e + ", " + std::to_string(2 * c + 1) + ");\n  k[" + e + "] = isPropCollidingProp(" + e +
                ", 0, 1);\n  k[" + std::to_string(20 + c) + "] = isPropCollidingObjs(" + e + ", 1);\n";
    }
    open += "  k[40] = isPropCollidingProp(0, 0, 2);\n";
    EnvRun run(open, "", 0);
    ASSERT_TRUE(run.ok());
    int touching = 0;
    for (int c = 0; c < n; c++) {
        const Pose &p = poses[c];
        SCOPED_TRACE(testing::Message() << p.x << " " << p.y << " " << p.z << " " << p.ry);
        CPhysicObject *A = Props[2 * c], *B = Props[2 * c + 1];
        ASSERT_TRUE(A && B && A->pob && B->pob);
        float ha[3], hb[3];
        oracle::Pose a{}, b{};
        EnvPobPose(A, ha, &a);
        EnvPobPose(B, hb, &b);
        const bool bullet = oracle::BoxBox(ha, a, hb, b).hits > 0;
        touching += bullet;
        EXPECT_EQ(run.k(c), bullet ? 1 : 0);
        EXPECT_EQ(run.k(20 + c), run.k(c));
    }
    EXPECT_EQ(run.k(40), 0);  // no body 2
    // Both answers occur.
    EXPECT_GT(touching, 2);
    EXPECT_LT(touching, n - 1);
}

TEST_F(EnvBuiltins, PoseMatricesAndConversions) {
    Added(0, EnvBoxMesh(1, 1, 1, EnvV(1, 2, 3)));
    Added(1, EnvBoxMesh(1, 1, 1, EnvV(4, 2, 3)));
    EnvRun run("  createEnvPhysicVoid(0);\n  addProp(0, 0);\n  addProp(0, 1);\n  propSetMass(1, -2.0);\n"
               "  v.x = 0.0; v.y = 90.0; v.z = 0.0;\n  setPropOrientation(0, v);\n"
               "  getPropMatrix(0, m);\n  convertMatrixToPosition(m, w);\n  r[0] = w.x; r[1] = w.y; r[2] = w.z;\n"
               "  r[3] = m.a14; r[4] = m.a24; r[5] = m.a34;\n"
               "  getPropMatrixOrientation(0, m);\n  convertMatrixToEulers(m, w);\n  r[6] = w.y;\n"
               "  v.x = 0.0; v.y = 0.0; v.z = 2.0;\n  convertVectorToEulers(v, 3, w);\n"
               "  r[7] = w.x; r[8] = w.y; r[9] = w.z;\n"
               "  propSetForce(0, 1.0, 2.0, 3.0);\n  getPropForce(0, w);\n  r[10] = w.z;\n"
               "  propDynamicPush(0, 0.0, 0.0, 0.0);\n  k[0] = testStaticProp(0);\n"
               "  propStatique(0);\n  k[1] = testStaticProp(0);\n"
               "  propSetMass(0, 0.0);\n  propColliding(0, 0);\n",
               "", 0);
    ASSERT_TRUE(run.ok());
    EXPECT_FLOAT_EQ(run.r(0), 0.0f);  // the fourth row, not the translation
    EXPECT_FLOAT_EQ(run.r(1), 0.0f);
    EXPECT_FLOAT_EQ(run.r(2), 0.0f);
    EXPECT_FLOAT_EQ(run.r(3), 1.0f);
    EXPECT_FLOAT_EQ(run.r(4), 2.0f);
    EXPECT_FLOAT_EQ(run.r(5), 3.0f);
    EXPECT_NEAR(run.r(6), 90.0f, 0.05f);
    EXPECT_FLOAT_EQ(run.r(7), 0.0f);
    EXPECT_FLOAT_EQ(run.r(8), 0.0f);
    EXPECT_FLOAT_EQ(run.r(9), 0.0f);
    EXPECT_FLOAT_EQ(run.r(10), 3.0f * Props[0]->mass);
    EXPECT_EQ(run.k(0), 0);
    EXPECT_EQ(run.k(1), 1);
    EXPECT_GT(Props[0]->mass, 0.0f);  // a zero mass is refused
    EXPECT_FLOAT_EQ(Props[1]->mass, -2.0f * K_MUL_MASS);  // a negative one is taken
    EXPECT_EQ(Props[0]->noCollision, 1);
}

// Re-made props, re-added copies, delProp and deleteDuplicates keep every
// world's tables pointing at live records.
TEST_F(EnvBuiltins, ReplacingBodiesAndCopies) {
    Added(0, EnvBoxMesh(1, 1, 1, EnvV(0, 0, 0)));
    Scene.objects[1] = EnvBoxMesh(1, 1, 1, EnvV(4, 0, 0));
    Scene.nbObjects = 2;
    EnvRun run(std::string(kEnvFloorWorld) +
                   "  createEnvPhysicVoid(5);\n"
                   "  addProp(0, 0);\n  addProp(5, 0);\n  addProp(0, 0);\n"
                   "  addObjToEnvPhysic(0, 1);\n  addObjToEnvPhysic(5, 1);\n  addObjToEnvPhysic(0, 1);\n"
                   "  k[1] = deleteEnvPhysic(9);\n",
               "", 0);
    ASSERT_TRUE(run.ok());
    CPhysic *w0 = EnvPhysic[0], *w5 = EnvPhysic[5];
    ASSERT_TRUE(w0 && w5);
    EXPECT_EQ(w0->bodyCount, 1);
    EXPECT_EQ(w5->bodyCount, 0);  // the body made for 5 was replaced
    EXPECT_EQ(w0->bodies[0], Props[0]);
    ASSERT_EQ(w0->meshCount, 2);
    EXPECT_EQ(w0->meshes[1].Mesh, Scene.WOCopies[1]);
    EXPECT_EQ(w5->meshCount, 0);
    for (int f = 0; f < Scene.WOCopies[1]->nFaces; f++) EXPECT_EQ(Scene.WOCopies[1]->Faces[f].Tag, 16384);
    Scene.addedObjects[0]->MatrixMode = 512;
    EnvRun later("", "  delProp(0, 0);\n  deleteDuplicates();\n  calculateEnvPhysic(0, 1.0);\n", 1);
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(w0->bodyCount, 0);
    EXPECT_EQ(w0->meshCount, 1);
    EXPECT_EQ(Scene.WOCopies[1], nullptr);
    // The body stays the object's: the step still writes its matrices.
    EXPECT_EQ(Scene.addedObjects[0]->MatrixMode, 512);
}

// Deleting an added object frees its body and copy; the object moved into
// its slot keeps its own body, tag and copy.
TEST_F(EnvBuiltins, PropsFollowTheirObjectsOnDeletion) {
    for (int i = 0; i < 3; i++) Added(i, EnvBoxMesh(1, 0.8f, 0.6f, EnvV(3.0f * i, 0, 0)));
    EnvRun run("  createEnvPhysicVoid(0);\n  setAddedTag(0, MESH);\n  setAddedTag(2, MESH);\n"
               "  addProp(0, 0);\n  addProp(0, 1);\n  addProp(0, 2);\n  addAddedToEnvPhysic(0, 2);\n",
               "", 0);
    ASSERT_TRUE(run.ok());
    CPhysicObject *moved = Props[2];
    CObject3D *copy = Scene.AddedCopies[2];
    ASSERT_TRUE(moved && copy);
    EXPECT_EQ(moved->mesh, Scene.addedObjects[2]);
    DeleteAddedbyNum(0);
    EXPECT_EQ(Scene.nbAddedObjects, 2);
    EXPECT_EQ(Props[0], moved);
    EXPECT_EQ(Props[2], nullptr);
    EXPECT_EQ(TagAdded[0], 0);
    EXPECT_EQ(TagAdded[2], -666);
    EXPECT_EQ(Scene.AddedCopies[0], copy);
    EXPECT_EQ(Scene.AddedCopies[2], nullptr);
    EXPECT_EQ(Scene.AddedTag[0], 5);
    CPhysic *w = EnvPhysic[0];
    EXPECT_EQ(w->bodyCount, 2);
    for (int i = 0; i < w->bodyCount; i++) EXPECT_TRUE(w->bodies[i] == Props[0] || w->bodies[i] == Props[1]);
    EnvRun later("", "  setSingleThreadPhysic(1);\n  calculateEnvPhysic(0, 2.0);\n", 1);
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(Scene.addedObjects[0]->MatrixMode, 512);
}

// An added object that leaves its slot ("modifyObject", "restoreSceneData")
// is let go by the prop made from it: the body stays, and the steps that
// follow reach no released mesh (a use after free fails the sanitised run).
TEST_F(EnvBuiltins, PropsLetGoOfObjectsThatLeaveTheirSlots) {
    struct Row {
        const char *what, *open;
        int vertices;  // of the object in slot 0 afterwards: -1 as before, -2 more than before
    };
    const char *prop = "  createEnvPhysicVoid(0);\n  setAddedTag(0, MESH);\n  addProp(0, 0);\n  propDynamic(0);\n";
    const Row rows[] = {
        {"modifyObject", "  modifyObject(0, 4, 2);\n", 4},
        {"modifyObject of the selected object", "  selectObject(0);\n  modifyObject(0, 4, 2);\n  selectObject(1);\n", 4},
        {"restoreSceneData", "  restoreSceneData();\n", -1},
        {"tesselate of the selected object", "  selectObject(0);\n  tesselate();\n  selectObject(1);\n", -2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Added(0, EnvBoxMesh(1, 0.8f, 0.6f, EnvV(0, 0, 0)));
        Added(1, EnvBoxMesh(1, 1, 1, EnvV(5, 0, 0)));
        const int before = Scene.addedObjects[0]->nVertices;
        EnvRun run(std::string("  backupSceneData();\n") + prop + r.open,
                   "  setSingleThreadPhysic(1);\n  calculateEnvPhysic(0, 2.0);\n", 2);
        ASSERT_TRUE(run.ok());
        ASSERT_NE(Scene.addedObjects[0], nullptr);
        if (r.vertices == -2) EXPECT_GT(Scene.addedObjects[0]->nVertices, before);
        else EXPECT_EQ(Scene.addedObjects[0]->nVertices, r.vertices < 0 ? before : r.vertices);
        ASSERT_NE(Props[0], nullptr) << "the body stays";
        EXPECT_EQ(Props[0]->mesh, nullptr);
        EnvRun end("  cleanSceneData();\n", "", 0);
        PhysicsScriptEndResets(&Scene);
        Clear();
    }
}

// Numbers that name nothing: the failure value, nothing changed, no crash.
TEST_F(EnvBuiltins, OutOfRangeNumbers) {
    Added(0, EnvBoxMesh(1, 1, 1, EnvV(0, 0, 0)));
    Added(1, new CObject3D);  // no faces
    Scene.Clones[0].CloneKind = 0;
    Scene.Clones[0].Object = 0;
    EnvRun run("  v.x = 7.0; v.y = 7.0; v.z = 7.0;\n"
               "  k[0] = createEnvPhysic(-1);\n  k[1] = createEnvPhysic(8192);\n"
               "  k[2] = createEnvPhysicWOParams(0, 1, 0.3, 0.3);\n  k[3] = createEnvPhysicWOParams(0, -1, 0.3, 0.3);\n"
               "  resetFixedObjects();\n  k[4] = createEnvPhysic(0);\n  k[5] = createEnvPhysicParams(0, 0.3, 0.3);\n"
               "  createEnvPhysicVoid(0);\n"
               "  addObjToEnvPhysic(0, 9999);\n  addObjToEnvPhysic(9999, 0);\n  addAddedToEnvPhysic(0, -3);\n"
               "  addCloneToEnvPhysic(0, 0);\n  addCloneToEnvPhysic(0, 5000);\n  addFixedObject(77);\n"
               "  addProp(0, 8192);\n  addProp(-4, 0);\n  addProp(0, 1);\n  addProp(0, 9);\n"
               "  getPropPosition(3, v);\n  getPropPosition(-5, v);\n  setPropPosition(9000, v);\n"
               "  r[0] = getPropVitesseNorm(9000);\n  r[1] = getPropVitesseNorm(0);\n"
               "  propDynamic(-1);\n  propStatique(8192);\n  propSetForce(77, 1.0, 1.0, 1.0);\n"
               "  setAddedTag(-1, 4);\n  setAddedTag(9000, 4);\n  delProp(0, 9000);\n  delProp(-7, 0);\n"
               "  setEnvPosition(9999, 1.0, 1.0, 1.0);\n  setEnvRotation(0, 1.0, 1.0, 1.0);\n"
               "  setEnvWOPosition(0, 42, 1.0, 1.0, 1.0);\n  setEnvAddRotation(-2, 0, 1.0, 1.0, 1.0);\n"
               "  setEnvTransformationWO(0, 500);\n  setCollisionFunctionEnvPhysic(9000, \"HOOK\");\n"
               "  setCollisionFunctionEnvPhysic(0, \"NOSUCHFUNCTION\");\n"
               "  k[6] = calculateEnvPhysic(-1, 1.0);\n  k[7] = calculateEnvPhysic(0, 1000000000.0);\n"
               "  deleteEnvPhysic(8192);\n  deleteEnvPhysic(3);\n  setEnvParamsFluid(-1, 1.0, 1.0, 1.0);\n"
               "  k[8] = isPropCollidingProp(0, 0, 500);\n  k[9] = isPropCollidingObjs(0, -1);\n"
               "  k[10] = isPropCollidingEnv(9000, 0);\n  k[11] = propDynamicCollidingObjs(9000, 0);\n"
               "  k[12] = testCollisionPropProp(-1, 0, 0);\n  getCollisionPropEnv(8192, 0, w);\n"
               "  r[2] = testCollisionObjsWo(8192, 0);\n  setAddedLinkCollision(9000, 1);\n"
               "  propFluid(-2, 1.0, 1.0);\n  getPropMatrix(9000, m);\n",
               "", 0);
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.k(0), -1);
    EXPECT_EQ(run.k(1), -1);
    EXPECT_EQ(run.k(2), -1);
    EXPECT_EQ(run.k(3), -1);
    EXPECT_EQ(run.k(4), -1);  // no fixed scenery accumulated
    EXPECT_EQ(run.k(5), -1);
    EXPECT_EQ(run.v(0), 7.0f);
    EXPECT_FLOAT_EQ(run.r(0), -1.0f);
    EXPECT_FLOAT_EQ(run.r(1), -1.0f);
    EXPECT_EQ(run.k(6), 0);
    EXPECT_EQ(run.k(7), 0);
    EXPECT_EQ(run.k(8), 0);
    EXPECT_EQ(run.k(9), 0);
    EXPECT_EQ(run.k(10), 0);
    EXPECT_EQ(run.k(11), 1);
    EXPECT_EQ(run.k(12), 0);
    EXPECT_TRUE(std::isnan(run.w(0)));
    EXPECT_FLOAT_EQ(run.r(2), -666.0f);
    EXPECT_EQ(Props[0], nullptr);
    EXPECT_EQ(Props[1], nullptr);
    EXPECT_EQ(EnvPhysicFnText[0], nullptr);
    ASSERT_NE(EnvPhysic[0], nullptr);
    EXPECT_EQ(EnvPhysic[0]->meshCount, 0);
    EXPECT_LE(ACCUMULATION_DT[0], 1.0f);  // the huge backlog was compressed
    EXPECT_EQ(Scene.AddedCopies[0], nullptr);
    EXPECT_EQ(Scene.Clones[0].OwnPalette, 0);
    Scene.Clones[0].Object = -1;
}

// An added object with vertices but no faces is a prop of every kind: its
// box tree is an empty box, its radius and mass come from the vertices, and
// it is in the world and steps. Only one of radius 0 (an infinite inverse
// mass) makes nothing.
TEST_F(EnvBuiltins, PropsOfObjectsWithoutFaces) {
    struct Row {
        const char *kind;
        bool points;  // three vertices, farthest 2 from the centre; else none
        int shape;    // -1: no prop
    };
    const Row rows[] = {{"BOX", true, 3}, {"SPHERE", true, 2}, {"MESH", true, 6}, {"SPHERE", false, -1}};
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.kind) + (row.points ? " points" : " empty"));
        CObject3D *o = new CObject3D;
        if (row.points) {
            o->Init(3, 0);
            o->Vertices[0].Stok = EnvV(1, 0, 0);
            o->Vertices[1].Stok = EnvV(0, 2, 0);
            o->Vertices[2].Stok = EnvV(0, 0, 1);
        }
        o->Coo = EnvV(0, -5, 0);
        o->Rot = EnvV(0, 0, 0);
        Added(0, o);
        {
            EnvRun run(std::string("  setSingleThreadPhysic(1);\n  createEnvPhysicVoid(0);\n  setAddedTag(0, ") + row.kind +
                           ");\n  addProp(0, 0);\n  propDynamic(0);\n  calculateEnvPhysic(0, 2.0);\n",
                       "", 0);
            ASSERT_TRUE(run.ok());
            CPhysicObject *b = Props[0];
            if (row.shape < 0) {
                EXPECT_EQ(b, nullptr);
                EXPECT_EQ(EnvPhysic[0]->bodyCount, 0);
            } else {
                ASSERT_NE(b, nullptr);
                EXPECT_EQ(b->shapeType, row.shape);
                EXPECT_EQ(TagAdded[0], 0);
                EXPECT_NEAR(b->radius, 2.0f, 1e-3f);
                EXPECT_NEAR(b->mass, K_MUL_MASS * std::sqrt(4.1887903f * 8.0f), 1e-2f);
                ASSERT_EQ(EnvPhysic[0]->bodyCount, 1);
                EXPECT_EQ(EnvPhysic[0]->bodies[0], b);
                EXPECT_TRUE(std::isfinite(b->position.y));
                EXPECT_GT(b->position.y, -5.0f);  // falling (y down)
            }
        }
        PhysicsScriptEndResets(&Scene);
        FreeMesh(Scene.addedObjects[0]);
    }
}

// The settings globals the table below changes, put back afterwards: they
// outlive a script run.
struct EnvSettingsSnapshot {
    int32_t iterations = PHYSIC_ITERATIONS, scaleMul = SCALE_TIME_MUL, staticValue = STATIC_METHOD_VALUE;
    bool approx = PHYSIC_APPROXIMATION, scaled = EnabledScaledTime;
    float envR = ENV_RESPONSE, envF = ENV_FRICTION, objR = OBJ_RESPONSE, objF = OBJ_FRICTION, kMass = K_MUL_MASS;
    float orthoLimit = DIM_ORTHOBSP;
    int ortho2D = BUILD_ORHOBSP_2D;
    float restVelocity = CONSTANT_STATIC_VELOCITY, restTorque = CONSTANT_STATIC_TORQUE, envelope = COEF_ENVELOPPE;
    ~EnvSettingsSnapshot() {
        CONSTANT_STATIC_VELOCITY = restVelocity;
        CONSTANT_STATIC_TORQUE = restTorque;
        COEF_ENVELOPPE = envelope;
        PHYSIC_ITERATIONS = iterations;
        SCALE_TIME_MUL = scaleMul;
        STATIC_METHOD_VALUE = staticValue;
        PHYSIC_APPROXIMATION = approx;
        EnabledScaledTime = scaled;
        ENV_RESPONSE = envR;
        ENV_FRICTION = envF;
        OBJ_RESPONSE = objR;
        OBJ_FRICTION = objF;
        K_MUL_MASS = kMass;
        DIM_ORTHOBSP = orthoLimit;
        BUILD_ORHOBSP_2D = ortho2D;
    }
};

struct EnvSettingsRow {
    const char *calls;  // run in OPEN; environment 1 is made after them
    void (*check)();
};

// Each settings built-in changes its global, and a world made afterwards
// takes the new value; props take theirs when made.
TEST_F(EnvBuiltins, SettingsTable) {
    const EnvSettingsRow rows[] = {
        {"  setIterations(9);\n", [] {
             EXPECT_EQ(PHYSIC_ITERATIONS, 10);
             EXPECT_EQ(EnvPhysic[1]->iterations, 10);
         }},
        {"  setIterations(20000);\n", [] {
             EXPECT_EQ(PHYSIC_ITERATIONS, 20001);
             EXPECT_EQ(EnvPhysic[1]->iterations, 20001);
         }},
        {"  setIterations(-3);\n", [] { EXPECT_EQ(PHYSIC_ITERATIONS, -2); }},
        {"  setIterations(4);\n  createEnvPhysicVoid(2);\n  setIterations(0);\n", [] {
             EXPECT_EQ(EnvPhysic[2]->iterations, 5);  // worlds keep theirs
             EXPECT_EQ(EnvPhysic[1]->iterations, 1);
         }},
        {"  setApproximation(3);\n", [] {
             EXPECT_TRUE(PHYSIC_APPROXIMATION);
             EXPECT_TRUE(EnvPhysic[1]->approximateTimeCollision);
         }},
        {"  setApproximation(3);\n  setApproximation(0);\n", [] { EXPECT_FALSE(PHYSIC_APPROXIMATION); }},
        {"  enableScaleTime(1);\n  setScaleTimeParams(5);\n", [] {
             EXPECT_TRUE(EnabledScaledTime);
             EXPECT_TRUE(EnvPhysic[1]->scaleTimeEnabled);
             EXPECT_EQ(SCALE_TIME_MUL, 5);
             EXPECT_FLOAT_EQ(EnvPhysic[1]->scaleTimeMul, 5.0f);
         }},
        {"  enableScaleTime(2);\n", [] {
             EXPECT_FALSE(EnabledScaledTime);
             EXPECT_FALSE(EnvPhysic[1]->scaleTimeEnabled);
         }},
        {"  setStatic(3);\n", [] {
             EXPECT_EQ(STATIC_METHOD_VALUE, 3);
             EXPECT_EQ(EnvPhysic[1]->staticDeterminationMethod, 3);
         }},
        {"  setEnvParams(0.4, 0.6);\n  setObjParams(0.7, 0.1);\n  setMulMass(2.0);\n", [] {
             EXPECT_FLOAT_EQ(ENV_RESPONSE, 0.4f);
             EXPECT_FLOAT_EQ(ENV_FRICTION, 0.6f);
             EXPECT_FLOAT_EQ(OBJ_RESPONSE, 0.7f);
             EXPECT_FLOAT_EQ(OBJ_FRICTION, 0.1f);
             EXPECT_FLOAT_EQ(K_MUL_MASS, 2.0f);
         }},
        {"  setOrthoDimension2D(2);\n  setOrthoLimit(0.25);\n", [] {
             EXPECT_EQ(BUILD_ORHOBSP_2D, 1);
             EXPECT_FLOAT_EQ(DIM_ORTHOBSP, 0.25f);
         }},
        {"  setOrthoDimension2D(0);\n", [] { EXPECT_EQ(BUILD_ORHOBSP_2D, 0); }},
        {"  setStaticMinValues(0.05, 0.07);\n  setCollisionEnveloppe(0.2);\n", [] {
             EXPECT_FLOAT_EQ(CONSTANT_STATIC_VELOCITY, 0.05f);
             EXPECT_FLOAT_EQ(CONSTANT_STATIC_TORQUE, 0.07f);
             EXPECT_FLOAT_EQ(COEF_ENVELOPPE, 0.2f);
         }},
        {"  setCollisionFunctionEnvPhysic(1, \"HOOK\");\n  k[0] = 1;\n", [] { EXPECT_NE(EnvPhysicFnText[1], nullptr); }},
        {"  setCollisionFunctionEnvPhysic(1, \"HOOK\");\n  unsetCollisionFunctionEnvPhysic(1);\n",
         [] { EXPECT_EQ(EnvPhysicFnText[1], nullptr); }},
    };
    for (const EnvSettingsRow &row : rows) {
        SCOPED_TRACE(row.calls);
        EnvSettingsSnapshot keep;
        {
            EnvRun run(std::string(row.calls) + "  createEnvPhysicVoid(1);\n", "", 0);
            ASSERT_TRUE(run.ok());
            ASSERT_NE(EnvPhysic[1], nullptr);
            row.check();
        }
        PhysicsScriptEndResets(&Scene);
    }
}

// Rows of built-ins that move scenery copies, turn link lines into joints
// or choose the partition of mesh props. Each row runs `open` as OPEN; when
// it has a `loop`, the scenery copies are first put out of place (position
// (9, 9, 9), rotation (7, 7, 7), not moving) and `loop` runs once as LOOP.
struct EnvSceneryLinkRow {
    const char *open;
    const char *loop;
    void (*check)();
    const char *text = nullptr;  // object 0's link lines when not the usual ones
};

// Object 0's link lines made two systems in environment 0: the pin, kept
// on object 0, and the join of type `type`, kept on object 1; both bodies
// take the damping and their own numbers as groups.
void EnvLinked(int type, float damping) {
    CPhysic *w = EnvPhysic[0];
    ASSERT_EQ(w->jointCount, 2);
    EXPECT_EQ(w->joints[0]->jointType, PHYSIC_JOINT_FIXED);
    EXPECT_EQ(Scene.addedObjects[0]->LinkJoint, w->joints[0]);
    EXPECT_EQ(w->joints[1]->jointType, type);
    EXPECT_EQ(Scene.addedObjects[1]->LinkJoint, w->joints[1]);
    for (int n : {0, 1}) {
        EXPECT_FLOAT_EQ(Props[n]->spinDamping, damping) << n;
        EXPECT_EQ(Props[n]->group, n);
        EXPECT_TRUE(Props[n]->jointed) << n;
    }
}

// A scene object and its collision copy both at `at` turned by `rot`, the
// copy marked moving, and environment 0 naming the object by `tag`.
void EnvMovedWithCopy(const CObject3D *o, const CObject3D *c, CVector at, CVector rot, int tag) {
    ASSERT_NE(c, nullptr);
    for (const CObject3D *x : {o, c}) {
        EXPECT_EQ(x->Coo.x, at.x);
        EXPECT_EQ(x->Coo.y, at.y);
        EXPECT_EQ(x->Coo.z, at.z);
        EXPECT_EQ(x->Rot.x, rot.x);
        EXPECT_EQ(x->Rot.y, rot.y);
        EXPECT_EQ(x->Rot.z, rot.z);
    }
    EXPECT_EQ(c->Env, 1);
    EXPECT_EQ(TagWOEnv[0], tag);
}

// Added objects 0 and 1 are boxes at (0, 0, 0) and (2, 0, 0), their start
// poses their places; object 0 pins vertices 0 and 1 to the world and joins
// object 1 at vertices 2 and 3. Added object 2 is a fan of 161 faces.
TEST_F(EnvBuiltins, SceneryLinksAndPartitionTable) {
    const int32_t keepPartition = VALUE_SPHERE_PARTITION;
    const EnvSceneryLinkRow rows[] = {
        {"  addProp(0, 0);\n  addProp(0, 1);\n  setLinksAdded(0, 0);\n", "", [] { EnvLinked(PHYSIC_JOINT_RIGID, 0.1f); }},
        {"  addProp(0, 0);\n  addProp(0, 1);\n  setLinksBallAdded(0, 0);\n", "", [] { EnvLinked(PHYSIC_JOINT_BALL, 0.1f); }},
        {"  addProp(0, 0);\n  addProp(0, 1);\n  setLinksAddedFriction(0, 0, 0.7);\n", "", [] { EnvLinked(PHYSIC_JOINT_RIGID, 0.7f); }},
        // A negative object number does nothing.
        {"  addProp(0, 0);\n  addProp(0, 1);\n  setLinksAdded(0, -1);\n", "",
         [] {
             EXPECT_EQ(EnvPhysic[0]->jointCount, 0);
             EXPECT_FALSE(Props[0]->jointed);
         }},
        // A link of a body to itself is a joint system of its own, kept on
        // the object, and the body is jointed; it steps without NaN.
        {"  addProp(0, 0);\n  addProp(0, 1);\n  k[1] = setLinksAdded(0, 0);\n  calculateEnvPhysic(0, 2.0);\n", "",
         [] {
             CPhysic *w = EnvPhysic[0];
             ASSERT_EQ(w->jointCount, 1);
             EXPECT_EQ(w->joints[0]->jointType, PHYSIC_JOINT_RIGID);
             EXPECT_EQ(w->joints[0]->bodyA, Props[0]);
             EXPECT_EQ(w->joints[0]->bodyB, Props[0]);
             EXPECT_EQ(Scene.addedObjects[0]->LinkJoint, w->joints[0]);
             EXPECT_TRUE(Props[0]->jointed);
             EXPECT_FLOAT_EQ(Props[0]->spinDamping, 0.1f);
             EXPECT_EQ(Props[0]->group, 0);
             EXPECT_FALSE(Props[1]->jointed);
             EXPECT_TRUE(std::isfinite(Props[0]->position.y));
         },
         "DLINK[0](2 3)"},
        {"  addProp(0, 0);\n  addProp(0, 1);\n  v.x = 0.5; v.y = 0.0; v.z = 0.0;\n"
         "  k[1] = setLinkJoint(0, 0, 1, v, 0);\n  k[2] = setLinkJoint(0, 1, 1, v, 0);\n  calculateEnvPhysic(0, 2.0);\n",
         "",
         [] {
             CPhysic *w = EnvPhysic[0];
             ASSERT_EQ(w->jointCount, 2);
             EXPECT_EQ(w->joints[1]->bodyA, Props[1]);
             EXPECT_EQ(w->joints[1]->bodyB, Props[1]);
             EXPECT_TRUE(Props[1]->jointed);
             EXPECT_TRUE(std::isfinite(Props[1]->position.y));
         },
         ""},
        // The world object and its copy turn; the copy takes the object's
        // position and is marked moving.
        {"  addObjToEnvPhysic(0, 0);\n", "  setEnvWORotation(0, 0, 0.0, 30.0, 0.0);\n",
         [] { EnvMovedWithCopy(Scene.objects[0], Scene.WOCopies[0], EnvV(0, 2, 0), EnvV(0, 30, 0), 0); }},
        // The added object and its copy move; the copy takes the object's
        // rotation; the environment's object number is 666 for added ones.
        {"  addAddedToEnvPhysic(0, 0);\n", "  setEnvAddPosition(0, 0, 1.0, 2.0, 3.0);\n",
         [] { EnvMovedWithCopy(Scene.addedObjects[0], Scene.AddedCopies[0], EnvV(1, 2, 3), EnvV(0, 0, 0), 666); }},
        // The level bounds the cells per axis (the fan is flat in y; by its
        // face count alone it would get 4).
        {"  setSpherePartitionDegree(2);\n  setAddedTag(2, MESH);\n  addProp(0, 2);\n", "",
         [] {
             ASSERT_NE(Props[2], nullptr);
             auto *p = (CSpherePartition *)Props[2]->spherePartition;
             ASSERT_NE(p, nullptr);
             EXPECT_EQ(std::max(p->nx, p->nz), 2);
             EXPECT_EQ(p->ny, 1);
         }},
        // Level 0: no partition, still a mesh body.
        {"  setSpherePartitionDegree(0);\n  setAddedTag(2, MESH);\n  addProp(0, 2);\n", "",
         [] {
             ASSERT_NE(Props[2], nullptr);
             EXPECT_EQ(Props[2]->spherePartition, nullptr);
             EXPECT_EQ(Props[2]->shapeType, 6);
         }},
    };
    for (const EnvSceneryLinkRow &row : rows) {
        SCOPED_TRACE(std::string(row.open) + row.loop);
        for (int n = 0; n < 3; n++) FreeMesh(Scene.addedObjects[n]);
        Added(0, EnvBoxMesh(0.5f, 0.5f, 0.5f, EnvV(0, 0, 0)));
        Added(1, EnvBoxMesh(0.5f, 0.5f, 0.5f, EnvV(2, 0, 0)));
        Added(2, EnvFan(161));
        for (int n = 0; n < 2; n++) {
            Anim.AddedStartPositions[n] = Scene.addedObjects[n]->Coo;
            Anim.AddedStartRotations[n] = EnvV(0, 0, 0);
        }
        const char *text = row.text ? row.text : "SLINK(0 1)\nDLINK[1](2 3)";
        CObject3D *o0 = Scene.addedObjects[0];
        free(o0->Text);
        o0->TextSize = (int32_t)strlen(text) + 1;
        o0->Text = (char *)malloc(strlen(text) + 1);
        memcpy(o0->Text, text, strlen(text) + 1);
        {
            EnvRun run(std::string(kEnvFloorWorld) + row.open, row.loop, 0);
            ASSERT_TRUE(run.ok());
            if (row.loop[0]) {
                for (CObject3D *c : {Scene.WOCopies[0], Scene.AddedCopies[0]})
                    if (c) {
                        c->Coo = EnvV(9, 9, 9);
                        c->Rot = EnvV(7, 7, 7);
                        c->Env = 0;
                    }
                run.Loop();
            }
            row.check();
        }
        PhysicsScriptEndResets(&Scene);
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) FreeMesh(Scene.EnvObjects[i]);
        VALUE_SPHERE_PARTITION = keepPartition;
    }
}

// The prop built-ins that set a value the getters or the body show.
TEST_F(EnvBuiltins, PropSettersTable) {
    Added(0, EnvBoxMesh(1, 1, 1, EnvV(0, 0, 0)));
    EnvRun run("  createEnvPhysicVoid(0);\n  addProp(0, 0);\n"
               "  propDynamicWait(0, 7);\n  getPropForce(0, w);\n  r[0] = w.y;\n  k[0] = testStaticProp(0);\n"
               "  v.x = 1.0; v.y = 2.0; v.z = 3.0;\n  setPropAngularVelocity(0, v);\n  getPropAngularVelocity(0, u);\n"
               "  r[1] = u.x + u.y + u.z;\n  setPropVitesse(0, v);\n  getPropVitesse(0, u);\n  r[2] = u.z;\n"
               "  r[3] = getPropVitesseNorm(0);\n  propSetRestitution(0, 0.8);\n  resetTags();\n",
               "", 0);
    ASSERT_TRUE(run.ok());
    ASSERT_NE(Props[0], nullptr);
    EXPECT_FLOAT_EQ(run.r(0), Props[0]->mass * 9.81f);
    EXPECT_EQ(run.k(0), 0);
    EXPECT_EQ(Props[0]->staticCount, 7);
    EXPECT_FLOAT_EQ(run.r(1), 6.0f);
    EXPECT_FLOAT_EQ(run.r(2), 3.0f);
    EXPECT_FLOAT_EQ(run.r(3), std::sqrt(14.0f));
    EXPECT_FLOAT_EQ(Props[0]->restitution, 0.8f);
    EXPECT_EQ(TagAdded[0], -666);
}

// The particle built-ins of one environment, each row checking the store
// after its calls (environment 0 is made, with 4 particles, before them).
struct EnvParticleRow {
    const char *calls;
    void (*check)(EnvRun &run, const CPhysic *w);
};

TEST_F(EnvBuiltins, ParticleBuiltinsTable) {
    const char *kTwo =
        "  v.x = 1.0; v.y = 2.0; v.z = 3.0;\n  w.x = 0.5; w.y = 0.0; w.z = 0.0;\n"
        "  addParticle(0, v, w, 2.0, 0);\n  addParticle(0, w, v, 1.0, 0);\n";
    const EnvParticleRow rows[] = {
        {"  initParticles(0, 9);\n",  // a store exists: nothing
         [](EnvRun &, const CPhysic *w) { EXPECT_EQ(w->particleCount, 4); }},
        {"  freeParticles(0);\n",
         [](EnvRun &, const CPhysic *w) { EXPECT_EQ(w->particleCount, 0); }},
        {"", [](EnvRun &run, const CPhysic *w) {
             EXPECT_EQ(w->particles[0].active, 1);
             EXPECT_FLOAT_EQ(w->particles[0].mass, 2.0f);
             EXPECT_EQ(run.k(0), 1);
             EXPECT_EQ(run.k(1), 0);
             EXPECT_FLOAT_EQ(run.u(1), 2.0f);
             EXPECT_FLOAT_EQ(run.r(0), 0.5f);
         }},
        {"  resetParticles(0);\n", [](EnvRun &, const CPhysic *w) {
             EXPECT_EQ(w->particles[0].active, 0);
             EXPECT_FLOAT_EQ(w->particles[0].position.y, 0.0f);
             EXPECT_FLOAT_EQ(w->particles[1].velocity.z, 0.0f);
         }},
        {"  addParticle(0, v, w, 1.0, 0);\n  addParticle(0, v, w, 1.0, 0);\n  addParticle(0, v, w, 1.0, 0);\n",
         [](EnvRun &, const CPhysic *w) {  // full store, no replace: still 4 active
             int n = 0;
             for (int i = 0; i < w->particleCount; i++) n += w->particles[i].active;
             EXPECT_EQ(n, 4);
         }},
        {"  setInteractionParticles(0, 0.2, 6);\n  setInteractionMulParticles(0, 2.5);\n"
         "  setViscosityParticles(0, 0.9, 0.3, 0.4);\n",
         [](EnvRun &, const CPhysic *w) {
             EXPECT_FLOAT_EQ(w->particleStep, 0.2f);
             EXPECT_EQ(w->particleIterations, 6);
             EXPECT_FLOAT_EQ(w->particleMul, 2.5f);
             EXPECT_FLOAT_EQ(w->particleViscosity, 0.9f);
             EXPECT_FLOAT_EQ(w->particleMulIn, 0.3f);
             EXPECT_FLOAT_EQ(w->particleMulOut, 0.4f);
         }},
        {"  u.x = 0.0; u.y = -1.0; u.z = 0.0;\n  setWindParticles(0, 1, u);\n  setGravityParticles(0, 0);\n",
         [](EnvRun &, const CPhysic *w) {
             EXPECT_EQ(w->particles[0].windOn, 1);
             EXPECT_FLOAT_EQ(w->particles[1].push.y, -1.0f);
             EXPECT_EQ(w->particles[0].gravityOn, 0);
             EXPECT_EQ(w->particles[2].windOn, 0);  // inactive records untouched
         }},
        {"  u.x = 0.0; u.y = -1.0; u.z = 0.0;\n  setWindParticles(0, 1, u);\n  setWindParticles(0, 0, u);\n",
         [](EnvRun &, const CPhysic *w) {
             EXPECT_EQ(w->particles[0].windOn, 0);
             EXPECT_FLOAT_EQ(w->particles[0].push.y, -1.0f);  // kept
         }},
        {"  u.x = 4.0; u.y = 0.0; u.z = 0.0;\n  setPushParticles(0, 1, 2, u);\n",
         [](EnvRun &, const CPhysic *w) {
             EXPECT_FLOAT_EQ(w->particles[0].push.x, 0.0f);
             EXPECT_FLOAT_EQ(w->particles[1].push.x, 4.0f);
         }},
        {"  u.x = 0.0; u.y = 0.0; u.z = 5.0;\n  setPushAllParticles(0, u);\n",
         [](EnvRun &, const CPhysic *w) {
             EXPECT_FLOAT_EQ(w->particles[0].push.z, 5.0f);
             EXPECT_FLOAT_EQ(w->particles[1].push.z, 5.0f);
         }},
        // Particles 100 apart and 5,000 cells from the grid's centre (cells
        // of 0.2) share no cell, so none moves another: each moves along z
        // by its own speed only.
        {"  resetParticles(0);\n  setInteractionParticles(0, 0.1, 1);\n  setInteractionMulParticles(0, 2.0);\n"
         "  u.x = 0.0; u.y = 0.0; u.z = 1.0;\n  v.y = 0.0; v.z = 0.0;\n"
         "  v.x = -1100.0;\n  addParticle(0, v, u, 1.0, 0);\n  v.x = -1000.0;\n  addParticle(0, v, u, 1.0, 0);\n"
         "  v.x = 1000.0;\n  addParticle(0, v, u, 1.0, 0);\n  v.x = 1100.0; v.y = 0.05;\n  addParticle(0, v, u, 1.0, 0);\n"
         "  setGravityParticles(0, 0);\n  calculateEnvPhysic(0, 2.0);\n",
         [](EnvRun &, const CPhysic *w) {
             const float xs[4] = {-1100.0f, -1000.0f, 1000.0f, 1100.0f};
             for (int i = 0; i < 4; i++) {
                 EXPECT_NEAR(w->particles[i].position.x, xs[i], 1e-3f) << i;
                 EXPECT_NEAR(w->particles[i].position.y, i == 3 ? 0.05f : 0.0f, 1e-3f) << i;
                 EXPECT_NEAR(w->particles[i].position.z, 0.035f, 1e-4f) << i;
             }
         }},
        {"  u.x = 7.0; u.y = 8.0; u.z = 9.0;\n  setParticlesXYZ(0, 1, u);\n  setParticlesVitXYZ(0, 0, u);\n"
         "  setParticlesActive(0, 1, 0);\n  setParticlesActive(0, 3, 1);\n",
         [](EnvRun &, const CPhysic *w) {
             EXPECT_FLOAT_EQ(w->particles[1].position.y, 8.0f);
             EXPECT_FLOAT_EQ(w->particles[0].velocity.z, 9.0f);
             EXPECT_EQ(w->particles[1].active, 0);
             EXPECT_EQ(w->particles[3].active, 1);
         }},
    };
    for (const EnvParticleRow &row : rows) {
        SCOPED_TRACE(row.calls);
        EnvRun run(std::string("  createEnvPhysicVoid(0);\n  initParticles(0, 4);\n") + kTwo + row.calls +
                       "  k[0] = getParticlesActive(0, 0);\n  k[1] = getParticlesActive(0, 2);\n"
                       "  getParticlesXYZ(0, 0, u);\n  getParticlesVitXYZ(0, 0, w);\n  r[0] = w.x;\n",
                   "", 0);
        ASSERT_TRUE(run.ok());
        ASSERT_NE(EnvPhysic[0], nullptr);
        row.check(run, EnvPhysic[0]);
        PhysicsScriptEndResets(&Scene);
    }
}

}  // namespace
