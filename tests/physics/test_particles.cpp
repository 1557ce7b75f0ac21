// The particles of a physics world: the store and its reuse, pushes and
// wind, the rebound off planes and collision meshes (-e vn, analytic), the
// segment tests against faces, spheres, boxes, cylinders and mesh bodies,
// the interaction passes,
// a stream of particles pushing a free box, extreme positions in the grid,
// and the particle built-ins with their argument checks.
#include "physics/physics_env.h"
#include "procedural/quickballs.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"
#include "tests/physics/collide_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

using namespace collidefix;

namespace {

// A vector argument as a host caller passes it.
struct PartVec {
    float f[3];
    Variable v;
    explicit PartVec(const CVector &p = MakeVector(0, 0, 0)) : f{p.x, p.y, p.z} {
        v.kind = VAR_STRUCT;
        v.struct_type = -1;
        v.float_storage = f;
        v.int_storage = (int32_t *)f;
        v.bound = 3;
    }
    CVector Get() const { return MakeVector(f[0], f[1], f[2]); }
};

Variable PartInt(int i) {
    Variable v;
    v.int_value = i;
    return v;
}

Variable PartFloat(float x) {
    Variable v;
    v.float_value = x;
    return v;
}

// A world without gravity holding a store of n particles.
std::unique_ptr<CPhysic> PartWorld(int n, float g = 0.0f) {
    auto w = MakeWorld();
    w->SetGravity(g);
    w->ParticlesInit(n);
    return w;
}

// Environment slot 7 names the world while it lives.
struct PartEnv {
    static const int kEnv = 7;
    std::unique_ptr<CPhysic> w;
    explicit PartEnv(int n) : w(PartWorld(n)) { EnvPhysic[kEnv] = w.get(); }
    ~PartEnv() { EnvPhysic[kEnv] = nullptr; }
};

// A world whose slot 0 is a floor of n x n squares at y = 0 over
// [-size, size] facing -y (restitution 0.1, friction 0.5), fixed scenery.
struct PartFloorWorld {
    std::unique_ptr<CPhysic> w = MakeWorld();
    CObject3D floor;
    std::vector<std::unique_ptr<CPhysicObject>> b;

    PartFloorWorld(int n, float size, int depth) {
        Floor(floor, n, size, 0);
        EXPECT_EQ(w->AddMesh(&floor, 0.1f, 0.5f, depth), 1);
        w->meshes[0].AtRest = 1;
        w->meshes[0].Actualise(1);
    }
    ~PartFloorWorld() {
        w->meshes[0].Tree.Free();
        floor.Free();
    }
    int Add(std::unique_ptr<CPhysicObject> body) {
        b.push_back(std::move(body));
        w->NewObject(b.back().get());
        return w->bodyCount - 1;
    }
};

}  // namespace

TEST(ParticleStore, FreeRecordsFirstThenTheOldestWithReplace) {
    auto w = PartWorld(3);
    const CVector v0 = V3(0, 0, 0);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(w->ParticlesAdd(V3((float)i, 0, 0), v0, 1.0f, false));
    // Full: without replace nothing changes.
    EXPECT_FALSE(w->ParticlesAdd(V3(9, 9, 9), v0, 1.0f, false));
    EXPECT_EQ(w->particles[0].position.x, 0.0f);
    // With replace but every age 0 (no step run), nothing is older than 0.
    EXPECT_FALSE(w->ParticlesAdd(V3(9, 9, 9), v0, 1.0f, true));
    // Ages 0.5, 0.7, 0.7: the oldest, the lowest index on a tie.
    w->particles[0].age = 0.5f;
    w->particles[1].age = 0.7f;
    w->particles[2].age = 0.7f;
    w->particles[1].resting = 1;
    EXPECT_TRUE(w->ParticlesAdd(V3(9, 8, 7), V3(1, 2, 3), 2.0f, true));
    const CPhysicParticle &p = w->particles[1];
    EXPECT_EQ(p.position.y, 8.0f);
    EXPECT_EQ(p.startPosition.z, 7.0f);
    EXPECT_EQ(p.velocity.z, 3.0f);
    EXPECT_EQ(p.mass, 2.0f);
    EXPECT_EQ(p.age, 0.0f);
    EXPECT_EQ(p.resting, 1);  // kept by the new particle
    // A freed record is taken before any replacement.
    w->particles[2].active = 0;
    EXPECT_TRUE(w->ParticlesAdd(V3(5, 5, 5), v0, 1.0f, true));
    EXPECT_EQ(w->particles[2].position.x, 5.0f);
    EXPECT_EQ(w->particles[1].position.x, 9.0f);
    w->ParticlesFree();
    EXPECT_EQ(w->particleCount, 0);
    EXPECT_FALSE(w->ParticlesAdd(v0, v0, 1.0f, true));
}

// A push acts in one step and is used up; wind acts in every step.
TEST(ParticleStep, PushActsOnceWindEveryStep) {
    InlineSteps inline_;
    auto w = PartWorld(2);
    w->ParticlesAdd(V3(0, 0, 0), V3(0, 0, 0), 2.0f, false);
    w->ParticlesAdd(V3(0, 5, 0), V3(0, 0, 0), 2.0f, false);
    for (int i = 0; i < 2; i++) w->particles[i].gravityOn = 0;
    w->particles[0].push = V3(1, 0, 0);
    w->particles[1].push = V3(0, 0, 1);
    w->particles[1].windOn = 1;
    for (int s = 1; s <= 3; s++) {
        w->CalculateScene();
        EXPECT_NEAR(w->particles[0].velocity.x, 0.5f, 1e-5f) << s;
        EXPECT_NEAR(w->particles[1].velocity.z, 0.5f * (float)s, 1e-5f) << s;
    }
    EXPECT_EQ(w->particles[0].push.x, 0.0f);
    EXPECT_EQ(w->particles[1].push.z, 1.0f);
    EXPECT_NEAR(w->particles[0].age, 3 * 0.035f, 1e-5f);
}

// Falling at vn = -2 through a plane of restitution e: the next move leaves
// with -e vn, then gravity of the remaining sub-steps; the particle stays
// on its side.
TEST(ParticleStep, ReboundOffAPlane) {
    InlineSteps inline_;
    auto w = PartWorld(1, 9.81f);
    w->AddPlan(0, -1, 0, 0, 0.5f, 0.0f);
    w->ParticlesAdd(V3(0, -0.001f, 0), V3(0, 2, 0), 1.0f, false);
    w->CalculateScene();
    const float h = 0.0035f;
    EXPECT_NEAR(w->particles[0].velocity.y, -0.5f * 2.0f + 9 * 9.81f * h, 1e-4f);
    EXPECT_LT(w->particles[0].position.y, 0.0f);
}

// The same off a floor mesh of restitution 0.1, without gravity: -e vn
// exactly, and the particle never crosses the floor.
TEST(ParticleStep, ReboundOffAFloorMesh) {
    InlineSteps inline_;
    PartFloorWorld f(4, 4, 4);
    f.w->SetGravity(0.0f);
    f.w->ParticlesInit(4);
    const float xs[4] = {-1.3f, 0.2f, 0.7f, 2.9f};
    for (float x : xs) f.w->ParticlesAdd(V3(x, -0.3f, 0.4f), V3(0, 3, 0), 1.0f, false);
    for (int s = 0; s < 6; s++) {
        f.w->CalculateScene();
        for (int i = 0; i < 4; i++) EXPECT_LT(f.w->particles[i].position.y, 0.0f) << s << " " << i;
    }
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(f.w->particles[i].velocity.y, -0.1f * 3.0f, 1e-4f) << i;
        EXPECT_NEAR(f.w->particles[i].velocity.x, 0.0f, 1e-6f);
    }
}

// Direct segment tests: the projection test of a face (0.04 in front hits,
// 0.06 does not), a path out of a sphere, a path across a box.
TEST(ParticleSegments, FacesSpheresAndBoxes) {
    PartFloorWorld f(1, 2, 4);
    CPhysic &w = *f.w;
    CFace *face = &f.floor.Faces[0];  // corners (-2,0,-2), (-2,0,2), (2,0,-2)
    struct Case {
        CVector s, e;
        int hit;
    } cases[] = {
        {V3(-1, -0.5f, -1), V3(-1, 0.5f, -1), 1},     // crosses inside
        {V3(1.5f, -0.5f, 1.5f), V3(1.5f, 0.5f, 1.5f), 0},  // crosses beside (other triangle)
        {V3(-1, -0.04f, -1), V3(-1, -0.03f, -1), 1},  // 0.04 in front, projection inside
        {V3(-1, -0.06f, -1), V3(-1, -0.05f, -1), 0},  // 0.06 in front
        {V3(-1, 0.5f, -1), V3(-1, -0.5f, -1), 0},     // from behind
    };
    for (const Case &c : cases) {
        w.contacts[0].Free();
        EXPECT_EQ(w.ParticleCollisionFace(c.s, c.e, face, 3, 1, 1, 0), c.hit) << c.s.y;
        EXPECT_EQ(w.contacts[0].Length, c.hit);
    }
    w.contacts[0].Free();

    const int s = f.Add(MakeSphereBody(1.0f, 1, V3(0, -5, 0)));
    Place(*f.b.back());
    EXPECT_EQ(w.ParticleCollisionProp(V3(-2, -5, 0), V3(0, -5, 0), s, 1, 0), 1);
    ASSERT_EQ(w.contacts[0].Length, 1);
    EXPECT_NEAR(w.contacts[0].First->data.point.x, -1.0f, 1e-5f);
    EXPECT_NEAR(w.contacts[0].First->data.normal.x, -1.0f, 1e-5f);
    w.contacts[0].Free();
    // A path that starts inside the sphere does not hit it.
    EXPECT_EQ(w.ParticleCollisionProp(V3(0.2f, -5, 0), V3(3, -5, 0), s, 1, 0), 0);

    const int b = f.Add(MakeBoxTreeBody(1, 1, 1, 1, V3(10, -5, 0)));
    // Across the whole box along -x: the first face of the order that it
    // crosses is x = +1 (order 4), then nothing else.
    EXPECT_EQ(w.ParticleCollisionProp(V3(12, -5, 0.5f), V3(8, -5, 0.5f), b, 1, 0), 1);
    ASSERT_EQ(w.contacts[0].Length, 1);
    EXPECT_NEAR(w.contacts[0].First->data.point.x, 11.0f, 1e-5f);
    EXPECT_NEAR(w.contacts[0].First->data.normal.x, 1.0f, 1e-5f);
    w.contacts[0].Free();
    // Up through the box along +y: it enters through face 1 (normal -y).
    EXPECT_EQ(w.ParticleCollisionProp(V3(10, -7, 0), V3(10, -3, 0), b, 1, 0), 1);
    EXPECT_NEAR(w.contacts[0].First->data.normal.y, -1.0f, 1e-5f);
    w.contacts[0].Free();
    // The box beside the path: no hit.
    EXPECT_EQ(w.ParticleCollisionProp(V3(12, -5, 3), V3(8, -5, 3), b, 1, 0), 0);

    // Cylinder bodies (axis y): the path meets the side where it first
    // reaches the radius, within half the length along the axis; the normal
    // points from the body's centre to the hit. A start two radii off the
    // axis still reaches the side, and a short wide cylinder is met on its
    // side too.
    auto cylinder = [&](float r, float len, CVector at) {
        auto c = std::make_unique<CPhysicObject>();
        c->IsACylinder();
        c->InitCylinder(r, len, V3(0, 1, 0));
        c->SetMass(1);
        c->position = at;
        c->orientation.Id();
        c->Reset();
        Place(*c);
        return f.Add(std::move(c));
    };
    const int tall = cylinder(1, 4, V3(20, -5, 0)), wide = cylinder(2, 2, V3(40, -5, 0));
    struct Side {
        int body;
        CVector s, e;
        int hit;
        CVector point;
    } sides[] = {
        {tall, V3(22, -5, 0), V3(18, -5, 0), 1, V3(21, -5, 0)},
        {tall, V3(20, -5, -3), V3(20, -5, 3), 1, V3(20, -5, -1)},
        {tall, V3(22, -6.5f, 0), V3(18, -6.5f, 0), 1, V3(21, -6.5f, 0)},
        {tall, V3(22, -2.5f, 0), V3(18, -2.5f, 0), 0, {}},   // past the end along the axis
        {tall, V3(22, -5, 1.5f), V3(18, -5, 1.5f), 0, {}},  // beside the side
        {tall, V3(20.2f, -5, 0), V3(23, -5, 0), 0, {}},     // starts inside
        {tall, V3(25, -5, 0), V3(23, -5, 0), 0, {}},        // stops short
        {wide, V3(45, -4.5f, 0), V3(35, -4.5f, 0), 1, V3(42, -4.5f, 0)},
    };
    for (const Side &c : sides) {
        w.contacts[0].Free();
        EXPECT_EQ(w.ParticleCollisionProp(c.s, c.e, c.body, 1, 0), c.hit) << c.s.x << " " << c.s.y << " " << c.s.z;
        ASSERT_EQ(w.contacts[0].Length, c.hit);
        if (!c.hit) continue;
        const PhysicContact &ct = w.contacts[0].First->data;
        EXPECT_EQ(ct.kind, 2);
        EXPECT_EQ(ct.other, c.body);
        CVector normal = c.point - w.bodies[c.body]->position;
        normal.Normalise();
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR((&ct.point.x)[k], (&c.point.x)[k], 1e-4f) << c.s.x << " axis " << k;
            EXPECT_NEAR((&ct.normal.x)[k], (&normal.x)[k], 1e-4f) << c.s.x << " axis " << k;
        }
    }
    w.contacts[0].Free();

    // Mesh bodies, with and without a sphere partition: the first face the
    // path crosses from outside, only when the path reaches the bounding
    // sphere.
    CObject3D plain, parted;
    const int m0 = f.Add(MakeMeshBody(plain, 2, 2, 2, V3(30, -5, 0), false, 0));
    const int m1 = f.Add(MakeMeshBody(parted, 2, 2, 2, V3(30, -5, 10), false, 1));
    struct Mesh {
        int body;
        CVector s, e;
        int hit;
        float x;
    } meshes[] = {
        {m0, V3(33, -5, 0.3f), V3(29, -5, 0.3f), 1, 31},
        {m1, V3(33, -5, 10.3f), V3(29, -5, 10.3f), 1, 31},
        {m1, V3(27, -5, 10.3f), V3(29.5f, -5, 10.3f), 1, 29},
        {m0, V3(33, -2, 0), V3(29, -2, 0), 0, 0},   // above the box, out of its sphere
        {m1, V3(33, -5, 11.5f), V3(29, -5, 11.5f), 0, 0},  // inside the sphere, beside the faces
    };
    for (const Mesh &c : meshes) {
        w.contacts[0].Free();
        EXPECT_EQ(w.ParticleCollisionProp(c.s, c.e, c.body, 1, 0), c.hit) << c.s.x << " " << c.s.z;
        ASSERT_EQ(w.contacts[0].Length, c.hit);
        if (!c.hit) continue;
        const PhysicContact &ct = w.contacts[0].First->data;
        EXPECT_NEAR(ct.point.x, c.x, 1e-4f);
        EXPECT_NEAR(std::fabs(ct.normal.x), 1.0f, 1e-4f);
        EXPECT_EQ(ct.kind, 2);
        EXPECT_EQ(ct.other, c.body);
    }
    w.contacts[0].Free();
    for (CObject3D *m : {&plain, &parted}) {
        FreeFaceCollision(m);
        m->Free();
    }
}

// Interactions: the lower of two particles closer than h is pushed away
// from the higher one, which stays; two at the same place leave each other
// alone; records that hold no particle push nothing.
TEST(ParticleStep, InteractionsPushTheLowerParticle) {
    InlineSteps inline_;
    auto w = PartWorld(6);
    w->particleStep = 0.1f;
    const CVector v = V3(1, 0, 0);
    w->ParticlesAdd(V3(0, 0, 0), v, 1.0f, false);
    w->ParticlesAdd(V3(0, 0.05f, 0), v, 1.0f, false);
    w->ParticlesAdd(V3(0.4f, 0, 0), v, 1.0f, false);
    w->ParticlesAdd(V3(0.4f, 0, 0), v, 1.0f, false);
    // Two free records just above particle 2.
    w->particles[4].position = w->particles[5].position = V3(0.4f, 0.02f, 0);
    for (int i = 0; i < 4; i++) w->particles[i].gravityOn = 0;
    w->SetIterations(1);
    w->CalculateScene();
    const float dx = 0.035f;
    EXPECT_LT(w->particles[0].position.y, -0.003f);
    EXPECT_NEAR(w->particles[1].position.y, 0.05f, 1e-6f);
    EXPECT_NEAR(w->particles[1].position.x, dx, 1e-6f);
    for (int i = 2; i < 4; i++) {
        EXPECT_NEAR(w->particles[i].position.x, 0.4f + dx, 1e-6f);
        EXPECT_NEAR(w->particles[i].position.y, 0.0f, 1e-6f);
    }
}

// Particles far from the centre of the grid keep their own cells; beyond the
// range of an int they take its ends (UBSan watches the arithmetic). The key
// is ((y << 10) + x) << 10 + z in wrapping 32-bit arithmetic.
TEST(ParticleStep, ExtremePositionsInTheGrid) {
    InlineSteps inline_;
    const float big = 3e30f;
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float offset, inverse;
        int cell;
    } cells[] = {{-2.5f, 1.0f, -2}, {2.5f, 1.0f, 2}, {-big, 1.0f, INT32_MIN}, {big, 1.0f, INT32_MAX},
                 {-inf, 1.0f, INT32_MIN}, {std::nanf(""), 1.0f, INT32_MIN}, {-0.5f, 1.0f, 0},
                 {1000.0f, 5.0f, 5000}, {-1100.0f, 5.0f, -5500}, {2147483520.0f, 1.0f, 2147483520}};
    for (const Case &c : cells) EXPECT_EQ(ParticleCell(c.offset, c.inverse), c.cell) << c.offset;
    EXPECT_NE(ParticleCellKey(-1, 0, 0), ParticleCellKey(0, 0, 0));
    EXPECT_NE(ParticleCellKey(5000, 0, 0), ParticleCellKey(5500, 0, 0));
    EXPECT_EQ(ParticleCellKey(1, 2, 3), 2098179u);
    EXPECT_EQ(ParticleCellKey(-1, 0, 0), (uint32_t)-1024);

    auto w = PartWorld(5, 9.81f);
    w->particleStep = 0.5f;
    w->particleMul = 2.0f;
    w->ParticlesAdd(V3(-big, -big, -big), V3(1, 1, 1), 1.0f, false);
    w->ParticlesAdd(V3(big, big, big), V3(1, 1, 1), 1.0f, false);
    w->ParticlesAdd(V3(-3, -7, -1), V3(1, 1, 1), 1.0f, false);
    w->ParticlesAdd(V3(-3.1f, -7.2f, -1), V3(1, 1, 1), 1.0f, false);
    w->ParticlesAdd(V3(-3.1f, -6.2f, -1), V3(1, 1, 1), 1.0f, false);
    w->CalculateScene();
    for (int i = 2; i < 5; i++) EXPECT_TRUE(std::isfinite(w->particles[i].position.y)) << i;
}

namespace {

// A stream of 25 particles moving along +x at 5 into a box of mass 20 at
// rest, no gravity, over 20 steps; the box's velocity afterwards.
// With workers > 0 every phase runs on a pool of that many, and a second
// box (far from the stream) gives the phases more than one body.
CVector PartStream(std::unique_ptr<CPhysic> &w, std::unique_ptr<CPhysicObject> &box, int workers = 0,
                   std::unique_ptr<CPhysicObject> *second = nullptr) {
    w = PartWorld(25);
    if (workers > 0) PoolEveryPhase(*w, workers);
    box = MakeBoxTreeBody(0.5f, 0.5f, 0.5f, 20.0f, V3(0, 0, 0));
    box->resting = 1;
    w->NewObject(box.get());
    if (second) {
        *second = MakeBoxTreeBody(0.5f, 0.5f, 0.5f, 20.0f, V3(0, 0, 30));
        (*second)->velocity = V3(0.5f, 0, 0);
        w->NewObject(second->get());
    }
    for (int i = 0; i < 25; i++) {
        const float y = -0.4f + 0.2f * (float)(i % 5), z = -0.4f + 0.2f * (float)(i / 5);
        w->ParticlesAdd(V3(-1.5f, y, z), V3(5.0f, 0, 0), 0.1f, false);
    }
    for (int s = 0; s < 20; s++) w->CalculateScene();
    return box->velocity;
}

}  // namespace

// The stream pushes the free box along +x: the particles bounce back and
// the momentum along x is kept.
TEST(ParticleStep, StreamPushesAFreeBox) {
    InlineSteps inline_;
    std::unique_ptr<CPhysic> w;
    std::unique_ptr<CPhysicObject> box;
    PartStream(w, box);
    const float m = 0.1f, speed = 5.0f;
    float momentum = box->velocity.x * box->mass;
    for (int i = 0; i < 25; i++) {
        EXPECT_LT(w->particles[i].velocity.x, 0.0f) << i;
        momentum += w->particles[i].velocity.x * m;
    }
    EXPECT_GT(box->velocity.x, 0.3f);
    EXPECT_NEAR(momentum, 25 * m * speed, 0.02f * 25 * m * speed);
    EXPECT_NEAR(box->velocity.y, 0.0f, 0.01f);
}

// A particle that hits a jointed body pushes it in the joint solve of the
// same sub-step: after a step of one sub-step the chain moves away.
TEST(ParticleStep, PushOnAJointedBodyActsInTheSameSubStep) {
    InlineSteps inline_;
    auto w = PartWorld(1);
    w->SetIterations(1);
    auto a = MakeBoxTreeBody(0.5f, 0.5f, 0.5f, 1.0f, V3(0, 0, 0));
    auto b = MakeBoxTreeBody(0.5f, 0.5f, 0.5f, 1.0f, V3(2, 0, 0));
    w->NewObject(a.get());
    w->NewObject(b.get());
    ASSERT_NE(w->AddBaseJointBall(a.get(), b.get(), V3(1, 0, 0), V3(-1, 0, 0)), nullptr);
    w->ParticlesAdd(V3(-0.6f, 0, 0), V3(5, 0, 0), 0.1f, false);
    w->CalculateScene();
    EXPECT_LT(w->particles[0].force.x, 0.0f);
    EXPECT_GT(a->velocity.x, 0.01f);
    EXPECT_GT(b->velocity.x, 0.01f);
}

// Steps on the worker pool give the boxes and the particles what inline
// steps give them.
TEST(ParticleThreads, PooledStepsPushLikeInlineSteps) {
    std::unique_ptr<CPhysic> w1, w2;
    std::unique_ptr<CPhysicObject> b1, b2, c1, c2;
    CVector inlineV, pooledV;
    {
        InlineSteps inline_;
        inlineV = PartStream(w1, b1, 0, &c1);
    }
    const bool saved = PhysicMultithreadToggle;
    PhysicMultithreadToggle = true;
    pooledV = PartStream(w2, b2, 3, &c2);
    PhysicMultithreadToggle = saved;
    EXPECT_NE(w2->pool, nullptr);
    EXPECT_EQ(inlineV.x, pooledV.x);
    EXPECT_EQ(inlineV.y, pooledV.y);
    EXPECT_EQ(0, std::memcmp(&c1->position, &c2->position, sizeof(CVector)));
    for (int i = 0; i < 25; i++) EXPECT_EQ(0, std::memcmp(&w1->particles[i].position, &w2->particles[i].position, sizeof(CVector))) << i;
    EXPECT_GT(pooledV.x, 0.3f);
}

// The built-ins: environment, particle number, count and mass checked;
// pushes by range; reads and writes of single particles; the quick-ball
// export stops at the list's capacity.
TEST(ParticleBuiltins, StoreSettingsAndSingleParticles) {
    PartEnv env(0);
    CPhysic &w = *env.w;
    const int E = PartEnv::kEnv;
    {
        Variable p[2] = {PartInt(E), PartInt(0)};
        script_init_particles(p);
        EXPECT_EQ(w.particleCount, 0);
        p[1] = PartInt(-5);
        script_init_particles(p);
        EXPECT_EQ(w.particleCount, 0);
        p[1] = PartInt(70000);  // no limit but memory
        script_init_particles(p);
        EXPECT_EQ(w.particleCount, 70000);
        script_free_particles(p);
        EXPECT_EQ(w.particleCount, 0);
        p[1] = PartInt(8);
        script_init_particles(p);
        EXPECT_EQ(w.particleCount, 8);
        p[1] = PartInt(20);
        script_init_particles(p);  // a store exists: nothing
        EXPECT_EQ(w.particleCount, 8);
        Variable bad[2] = {PartInt(9000), PartInt(8)};
        script_init_particles(bad);
        Variable none[2] = {PartInt(E + 1), PartInt(8)};
        script_init_particles(none);
    }
    PartVec pos(V3(1, 2, 3)), vel(V3(0, 0, 1));
    // No mass and no number are refused; a negative mass is taken.
    for (float mass : {1.0f, 0.0f, -1.0f, std::nanf(""), 2.0f, 1.0f, 1.0f, 1.0f, 1.0f}) {
        Variable p[5] = {PartInt(E), pos.v, vel.v, PartFloat(mass), PartInt(0)};
        EXPECT_EQ(script_add_particle(p), 0);
    }
    int active = 0;
    for (int i = 0; i < 8; i++) active += w.particles[i].active;
    EXPECT_EQ(active, 7);
    EXPECT_EQ(w.particles[1].mass, -1.0f);
    {
        PartVec push(V3(0, 1, 0));
        Variable p[4] = {PartInt(E), PartInt(2), PartInt(5), push.v};
        script_set_particle_push(p);
        for (int i = 0; i < 8; i++) EXPECT_EQ(w.particles[i].push.y, i >= 2 && i < 5 ? 1.0f : 0.0f) << i;
    }
    {
        PartVec wind(V3(3, 0, 0));
        Variable p[3] = {PartInt(E), PartInt(1), wind.v};
        script_set_particle_wind(p);
        EXPECT_EQ(w.particles[0].windOn, 1);
        EXPECT_EQ(w.particles[0].push.x, 3.0f);
        EXPECT_EQ(w.particles[7].windOn, 0);  // not active
        p[1] = PartInt(0);
        script_set_particle_wind(p);
        EXPECT_EQ(w.particles[0].windOn, 0);
        EXPECT_EQ(w.particles[0].push.x, 3.0f);
    }
    {
        Variable p[3] = {PartInt(E), PartInt(3), PartInt(0)};
        EXPECT_EQ(script_get_particles_active(p), 1);
        script_set_particles_active(p + 0);
        EXPECT_EQ(script_get_particles_active(p), 0);
        for (int n : {-1, 8, 1 << 30}) {
            p[1] = PartInt(n);
            EXPECT_EQ(script_get_particles_active(p), 0);
            script_set_particles_active(p);
        }
        PartVec out(V3(-9, -9, -9));
        Variable q[3] = {PartInt(E), PartInt(8), out.v};
        script_get_particles_pos(q);
        EXPECT_EQ(out.f[0], -9.0f);
        q[1] = PartInt(1);
        script_get_particles_pos(q);
        EXPECT_EQ(out.Get().z, 3.0f);
        PartVec in(V3(4, 5, 6));
        Variable r[3] = {PartInt(E), PartInt(1), in.v};
        script_set_particles_vit(r);
        q[2] = out.v;
        script_get_particles_vit(q);
        EXPECT_EQ(out.f[1], 5.0f);
    }
    {
        Variable p[4] = {PartInt(E), PartFloat(0.2f), PartInt(3), PartFloat(0.0f)};
        script_set_particle_inter(p);
        EXPECT_EQ(w.particleStep, 0.2f);
        EXPECT_EQ(w.particleIterations, 3);
        Variable q[4] = {PartInt(E), PartFloat(0.9f), PartFloat(0.1f), PartFloat(0.2f)};
        script_viscosity_particles(q);
        EXPECT_EQ(w.particleMulOut, 0.2f);
        Variable g[2] = {PartInt(E), PartInt(0)};
        script_set_particle_gravity(g);
        EXPECT_EQ(w.particles[0].gravityOn, 0);
    }
    {
        // Six active particles; room for four more balls.
        QuickBallsReset(true);
        const CVector boxMin = QB_VolumMin;
        nQuickBalls = QUICKBALLS_MAX - 4;
        Variable p[2] = {PartInt(E), PartFloat(1.0f)};
        script_add_quickballs_env(p);
        EXPECT_EQ(nQuickBalls, QUICKBALLS_MAX);
        EXPECT_EQ(QuickBalls[QUICKBALLS_MAX - 4].y, 2.0f);
        EXPECT_EQ(QB_VolumMin.x, boxMin.x);
        QuickBallsReset(true);
    }
    Variable r[1] = {PartInt(E)};
    script_reset_particles(r);
    EXPECT_EQ(w.particles[0].active, 0);
    script_free_particles(r);
    Variable q[2] = {PartInt(E), PartInt(0)};
    EXPECT_EQ(script_get_particles_active(q), 0);
}
