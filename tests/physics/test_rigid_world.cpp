// The physics world's tables and the narrow phase: bodies, planes and meshes
// in and out, the shape-pair dispatch, the sphere, ball, cube and plane
// tests (spheres and cubes against Bullet's contact test).
#include "mesh/object3d.h"
#include "mesh/pob.h"
#include "physics/physic2d.h"
#include "physics/physic_log.h"
#include "rigid_fixtures.h"

#include <btBulletCollisionCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

int ContactCount(CPhysic &w, int t = 0) { return w.contacts[t].Length; }

PhysicContact Contact(CPhysic &w, int k, int t = 0) { return w.contacts[t][k]; }

}  // namespace

TEST(RigidWorld, AddRemoveAndSupport) {
    auto w = MakeWorld();
    std::vector<std::unique_ptr<CPhysicObject>> b;
    // Bodies 0 and 1 (radius 1 each) both touch body 2; equal radii keep
    // the lower index. Body 3 touches nothing.
    b.push_back(MakeSphereBody(1, 1, V3(-1.5f, 0, 0)));
    b.push_back(MakeSphereBody(1, 1, V3(1.5f, 0, 0)));
    b.push_back(MakeSphereBody(1, 1, V3(0, 0, 0)));
    b.push_back(MakeSphereBody(1, 1, V3(50, 0, 0)));
    b.push_back(MakeSphereBody(1, 1, V3(0, 0.5f, 0)));
    for (auto &x : b) ASSERT_EQ(w->NewObject(x.get()), 1);
    EXPECT_EQ(b[2]->support, b[0].get());
    EXPECT_EQ(b[3]->support, nullptr);
    EXPECT_EQ(b[4]->index, 4);
    EXPECT_EQ(b[4]->support, b[0].get());
    EXPECT_TRUE(w->isTemporary(b[1].get()));
    EXPECT_EQ(w->numTemporary(b[3].get()), 3);
    // Removing slot 0 moves the body of slot 4 there and clears supports.
    w->delTemporary(b[0].get());
    EXPECT_EQ(w->bodyCount, 4);
    EXPECT_EQ(w->bodies[0], b[4].get());
    EXPECT_EQ(b[4]->index, 4);  // the moved body keeps its index field
    EXPECT_EQ(b[2]->support, nullptr);
    EXPECT_EQ(b[4]->support, nullptr);
    EXPECT_FALSE(w->isTemporary(b[0].get()));
    EXPECT_EQ(w->IndexProp(b[0].get()), -1);
    w->delTemporary(b[0].get());  // absent: nothing happens
    EXPECT_EQ(w->bodyCount, 4);
    CPhysicObject stranger;
    EXPECT_EQ(w->IsThereCollision(b[1].get(), &stranger), 0);
    EXPECT_EQ(w->IsThereCollision(b[1].get(), b[2].get()), 1);
}

TEST(RigidWorld, CapacitiesAreRefused) {
    auto w = MakeWorld();
    std::vector<CPhysicObject> many(PHYSIC_MAX_BODIES + 1);
    for (int i = 0; i < PHYSIC_MAX_BODIES; i++) ASSERT_EQ(w->addTemporary(&many[i]), 1);
    EXPECT_EQ(w->addTemporary(&many[PHYSIC_MAX_BODIES]), 0);
    EXPECT_EQ(w->bodyCount, PHYSIC_MAX_BODIES);
    EXPECT_EQ(w->NewObject(nullptr), 0);
    for (int i = 0; i < PHYSIC_MAX_PLANES; i++) ASSERT_EQ(w->AddPlan(0, 1, 0, (float)i, 0.3f, 0.3f), 1);
    EXPECT_EQ(w->AddPlan(0, 1, 0, 0, 0.3f, 0.3f), 0);
    EXPECT_EQ(w->planeCount, PHYSIC_MAX_PLANES);
    CObject3D cube;
    cube.Cube(1, 1, 1);
    for (int i = 0; i < PHYSIC_MAX_MESHES; i++) ASSERT_EQ(w->AddMesh(&cube, 0.3f, 0.3f, 1), 1);
    EXPECT_EQ(w->AddMesh(&cube, 0.3f, 0.3f, 1), 0);
    EXPECT_EQ(w->AddMesh(nullptr, 0.3f, 0.3f, 1), 0);
    cube.Free();
}

TEST(RigidWorld, PlanesMeshesAndReset) {
    auto w = MakeWorld();
    EXPECT_FLOAT_EQ(w->cutoffY, -100000.0f);
    w->AddPlan(0, -2, 0, 10, -1, 0.5f);
    EXPECT_FLOAT_EQ(w->planes[0].b, -1.0f);
    EXPECT_FLOAT_EQ(w->planes[0].d, 5.0f);
    EXPECT_FLOAT_EQ(w->planeRestitution[0], -1.0f);
    CObject3D ground;
    ground.Cube(4, 2, 4);  // y from -1 to 1
    ground.Coo = V3(0, 2, 0);
    ground.Moving = 1;
    ASSERT_EQ(w->AddMesh(&ground, 0.4f, 0.6f, 1), 1);
    EXPECT_FLOAT_EQ(w->cutoffY, 13.0f);
    EXPECT_EQ(ground.Faces[3].Tag, 0);
    EXPECT_EQ(ground.Moving, 0);
    ASSERT_EQ(w->AddMesh(&ground, 0.4f, 0.6f, 1), 1);
    EXPECT_EQ(ground.Faces[3].Tag, 16384);
    EXPECT_FLOAT_EQ(w->meshes[1].Response, 0.4f);
    EXPECT_FLOAT_EQ(w->meshes[1].NextCoo.y, 2.0f);
    w->meshes[1].Actualise(2);
    EXPECT_FLOAT_EQ(w->meshes[1].Max.y, 3.0f);
    w->Reset();
    EXPECT_EQ(w->meshCount + w->planeCount + w->bodyCount, 0);
    EXPECT_FLOAT_EQ(w->cutoffY, -100000.0f);
    ground.Free();
}

// The table of pairs: which shape pairs are tested at all.
TEST(RigidWorld, DispatchTable) {
    auto w = MakeWorld();
    // Every kind at the same place, overlapping.
    std::vector<std::unique_ptr<CPhysicObject>> b;
    for (int s = 0; s <= 6; s++) {
        auto x = MakeCubeBody(1, 1, 1, 1, V3(0, 0, 0));
        x->shapeType = (int16_t)s;
        x->InitRadius(1.5f);
        b.push_back(std::move(x));
        w->NewObject(b.back().get());
    }
    for (int i = 0; i <= 6; i++)
        for (int j = 0; j <= 6; j++) {
            // Cubes and spheres meet each other; a cylinder (here of no
            // length, its radius 1.5) meets a sphere and another cylinder.
            // Box trees and sphere trees need their trees.
            const bool tested = ((i == 1 || i == 2) && (j == 1 || j == 2)) || (i == 2 && j == 5) ||
                                (i == 5 && j == 2) || (i == 5 && j == 5);
            EXPECT_EQ(w->IsObj1CollidingObj2(i, j, 0, 0), tested ? 1 : 0) << i << " " << j;
            EXPECT_EQ(ContactCount(*w), 0);
        }
    EXPECT_TRUE(w->IsPairTestSymmetric(1, 1));
    EXPECT_TRUE(w->IsPairTestSymmetric(2, 2));
    EXPECT_FALSE(w->IsPairTestSymmetric(1, 2));
    // A box-tree body against a mesh body walks two trees, split in a
    // different order in each order of the pair; a sphere against a box
    // tree walks the same tree with the same leaf test in both.
    EXPECT_FALSE(w->IsPairTestSymmetric(3, 6));
    EXPECT_TRUE(w->IsPairTestSymmetric(2, 3));
    EXPECT_TRUE(w->IsPairTestSymmetric(6, 2));
    EXPECT_TRUE(w->IsPairTestSymmetric(3, 4));
    // Box-tree and mesh bodies without their box trees (and a full mesh
    // without its mesh) touch nothing.
    b[6]->IsAFullMesh();
    EXPECT_EQ(w->IsObj1CollidingObj2(6, 6, 1, 0), 0);
}

TEST(RigidWorld, SphereAndBallTests) {
    auto w = MakeWorld();
    auto a = MakeSphereBody(1, 1, V3(0, 0, 0));
    auto b = MakeSphereBody(2, 1, V3(3, 0, 0));
    w->NewObject(a.get());
    w->NewObject(b.get());
    EXPECT_EQ(w->IsSphere1CollidingSphere2(0, 1, 1, 0), 0);  // just touching
    b->position = V3(2.999f, 0, 0);
    EXPECT_EQ(w->IsSphere1CollidingSphere2(0, 1, 0, 0), 1);
    EXPECT_EQ(ContactCount(*w), 0);
    EXPECT_EQ(w->IsSphere1CollidingSphere2(0, 1, 1, 3), 1);
    ASSERT_EQ(ContactCount(*w, 3), 1);
    PhysicContact c = Contact(*w, 0, 3);
    EXPECT_NEAR(c.normal.x, -1.0f, 1e-5);
    EXPECT_NEAR(c.point.x, 1.0f, 1e-5);
    EXPECT_EQ(c.kind, 2);
    EXPECT_EQ(c.other, 1);
    // Same centre: a zero normal at the centre.
    b->position = a->position;
    w->contacts[3].Free();
    EXPECT_EQ(w->IsSphere1CollidingSphere2(0, 1, 1, 3), 1);
    c = Contact(*w, 0, 3);
    EXPECT_FLOAT_EQ(c.normal.Norme2(), 0.0f);
    EXPECT_FALSE(std::isnan(c.point.x));
    // Ball pairs compare with twice the second radius.
    EXPECT_EQ(w->IsBall1CollidingBall2(0, 1, V3(0, 0, 0), 5, V3(3, 0, 0), 1, 1, 0), 0);
    EXPECT_EQ(w->IsBall1CollidingBall2(0, 1, V3(0, 0, 0), 5, V3(1.9f, 0, 0), 1, 1, 0), 1);
    b->position = V3(0, 2.5f, 0);
    EXPECT_EQ(w->IsBall1CollidingSphere2(0, 1, V3(0, 0, 0), 0.6f, 1, 0), 1);
    EXPECT_EQ(w->IsSphere1CollidingBall2(0, 1, V3(0, -1.5f, 0), 0.4f, 1, 0), 0);
    EXPECT_EQ(w->IsSphere1CollidingBall2(0, 1, V3(0, -1.5f, 0), 0.6f, 1, 0), 1);
    c = w->contacts[0][w->contacts[0].Length - 1];
    EXPECT_NEAR(c.normal.y, 1.0f, 1e-5);
    EXPECT_NEAR(c.point.y, -1.0f, 1e-5);
}

TEST(RigidWorld, CubeSphereContacts) {
    auto w = MakeWorld();
    auto cube = MakeCubeBody(1, 1, 1, 1, V3(0, 0, 0));
    auto ball = MakeSphereBody(0.5f, 1, V3(0, 1.4f, 0));  // sunk 0.1 into +y
    w->NewObject(cube.get());
    w->NewObject(ball.get());
    // Sphere first: a face contact with the face's outward normal and the
    // centre line's exit point.
    ASSERT_EQ(w->IsSphere1CollidingCube2(1, 0, 1, 0), 1);
    // The face contact at the sphere's deepest point and the centre line's
    // crossing of the sphere fall at the same point here (y = 0.9).
    ASSERT_EQ(ContactCount(*w), 2);
    for (int k = 0; k < 2; k++) {
        const PhysicContact c = Contact(*w, k);
        EXPECT_EQ(c.other, 0);
        EXPECT_NEAR(c.point.y, 0.9f, 1e-5);
        EXPECT_NEAR(c.normal.y, 1.0f, 1e-5);
    }
    // Cube first: the same contacts with reversed normals.
    w->contacts[0].Free();
    ASSERT_EQ(w->IsCube1CollidingSphere2(0, 1, 1, 0), 1);
    ASSERT_EQ(ContactCount(*w), 2);
    for (int k = 0; k < 2; k++) EXPECT_NEAR(Contact(*w, k).normal.y, -1.0f, 1e-4);
    // An edge: no face contact, one contact per crossing of the edge.
    w->contacts[0].Free();
    ball->position = V3(1.3f, 1.3f, 0);
    ASSERT_EQ(w->IsSphere1CollidingCube2(1, 0, 1, 0), 1);
    EXPECT_EQ(ContactCount(*w), 2);
    for (int k = 0; k < ContactCount(*w); k++) EXPECT_NEAR(Contact(*w, k).point.x, 1.0f, 1e-5);
    // Far away, inside the bounding spheres only along no axis.
    ball->position = V3(0, 5, 0);
    EXPECT_EQ(w->IsSphere1CollidingCube2(1, 0, 0, 0), 0);
    EXPECT_EQ(w->IsCube1CollidingSphere2(0, 1, 0, 0), 0);
}

TEST(RigidWorld, PlaneTests) {
    auto w = MakeWorld();
    w->AddPlan(0, -1, 0, 5, 0.3f, 0.3f);  // floor at y = 5, front side y < 5
    auto s = MakeSphereBody(1, 1, V3(0, 4.2f, 0));
    auto c = MakeCubeBody(1, 1, 1, 1, V3(0, 3.0f, 0));
    w->NewObject(s.get());
    w->NewObject(c.get());
    ASSERT_EQ(w->IsObjCollidingPlane(0, 0, 1, 0), 1);
    PhysicContact k = Contact(*w, 0);
    EXPECT_NEAR(k.depth, 0.2f, 1e-5);
    EXPECT_NEAR(k.normal.y, -1.0f, 1e-6);
    EXPECT_NEAR(k.point.y, 5.2f, 1e-5);
    EXPECT_EQ(k.kind, 1);
    // Within the envelope: contact mode answers with a negative depth.
    w->contacts[0].Free();
    s->position = V3(0, 3.9995f, 0);
    COEF_ENVELOPPE = 0.001f;
    EXPECT_EQ(w->IsObjCollidingPlane(0, 0, 0, 0), 0);
    EXPECT_EQ(w->IsObjCollidingPlane(0, 0, 1, 0), 1);
    EXPECT_LT(Contact(*w, 0).depth, 0.0f);
    COEF_ENVELOPPE = 0.0f;
    // Centre behind the plane: depth beyond the radius.
    w->contacts[0].Free();
    s->position = V3(0, 6, 0);
    EXPECT_EQ(w->IsObjCollidingPlane(0, 0, 1, 0), 1);
    EXPECT_NEAR(Contact(*w, 0).depth, 2.0f, 1e-5);
    // A cube tilted so that one corner dips 0.1 below the floor.
    w->contacts[0].Free();
    c->SetEulerOrientation(0, 0, 45);
    c->SetEulerOrientation(35.26439f, 0, 45);
    c->worldMatrix = c->ActualMatrix();
    CVector lowest = V3(0, -1e9f, 0);
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sy = -1; sy <= 1; sy += 2)
            for (int sz = -1; sz <= 1; sz += 2) {
                const CVector p = V3((float)sx, (float)sy, (float)sz) * c->worldMatrix;
                if (p.y > lowest.y) lowest = p;
            }
    c->position.y += 5.1f - lowest.y;
    c->worldMatrix = c->ActualMatrix();
    ASSERT_EQ(w->IsObjCollidingPlane(1, 0, 1, 0), 1);
    ASSERT_EQ(ContactCount(*w), 1);
    EXPECT_NEAR(Contact(*w, 0).depth, 0.1f, 1e-3);
    // Four corners below with add = 0: answered at the first.
    w->contacts[0].Free();
    c->orientation.Id();
    c->position = V3(0, 4.5f, 0);
    c->worldMatrix = c->ActualMatrix();
    EXPECT_EQ(w->IsObjCollidingPlane(1, 0, 0, 0), 1);
    EXPECT_EQ(ContactCount(*w), 0);
    EXPECT_EQ(w->IsObjCollidingPlane(1, 0, 1, 0), 1);
    EXPECT_EQ(ContactCount(*w), 4);
    // A mesh body never meets planes.
    c->IsAMesh();
    EXPECT_EQ(w->IsObjCollidingPlane(1, 0, 1, 0), 0);
}

// --- Against Bullet's contact test -----------------------------------------

namespace {

struct BulletPair : btCollisionWorld::ContactResultCallback {
    const btCollisionObject *a = nullptr;
    int hits = 0;
    float deepest = 1e9f;
    btVector3 normalTowardsA{0, 0, 0};
    btVector3 pointOnA{0, 0, 0};
    btScalar addSingleResult(btManifoldPoint &cp, const btCollisionObjectWrapper *w0, int, int,
                             const btCollisionObjectWrapper *, int, int) override {
        if (cp.getDistance() >= 0) return 0;
        hits++;
        if (cp.getDistance() < deepest) {
            deepest = cp.getDistance();
            const bool aFirst = w0->getCollisionObject() == a;
            normalTowardsA = aFirst ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
            pointOnA = aFirst ? cp.getPositionWorldOnA() : cp.getPositionWorldOnB();
        }
        return 0;
    }
};

struct BulletScene {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &config};
};

btTransform ToBullet(const CPhysicObject &b) {
    // Our rotation maps a body-frame row vector v to v R; Bullet's basis B
    // maps a column vector: B = R transposed.
    const CMatrix R = b.ActualOrientationMatrix();
    btMatrix3x3 B(R.m[0], R.m[4], R.m[8], R.m[1], R.m[5], R.m[9], R.m[2], R.m[6], R.m[10]);
    return btTransform(B, btVector3(b.position.x, b.position.y, b.position.z));
}

uint32_t g_seed = 12345;
float Rand01() {
    g_seed = g_seed * 1664525u + 1013904223u;
    return (float)(g_seed >> 8) / 16777216.0f;
}

}  // namespace

TEST(RigidWorld, CubesSideBySide) {
    auto w = MakeWorld();
    auto a = MakeCubeBody(1, 1, 1, 1, V3(0, 0, 0));
    auto b = MakeCubeBody(1, 1, 1, 1, V3(1.9f, 0.2f, 0.3f));
    w->NewObject(a.get());
    w->NewObject(b.get());
    ASSERT_EQ(w->IsCube1CollidingCube2(0, 1, 1, 0), 1);
    int plus = 0, minus = 0, others = 0, seconds = 0;
    EXPECT_EQ(Contact(*w, 0).depth, 1.0f);
    for (int k = 0; k < ContactCount(*w); k++) {
        const PhysicContact c = Contact(*w, k);
        EXPECT_EQ(c.kind, 2);
        EXPECT_NEAR(c.normal.Norme(), 1.0f, 1e-5);
        if (c.depth < 0) seconds++;
        if (c.normal.x < -0.999f) {
            // From b (on the +x side) towards a: a's segments through b's
            // -X face at x = 0.9, b's segments through a's +X face at 1.0.
            if (std::fabs(c.point.x - 0.9f) < 1e-4f) plus++;
            else if (std::fabs(c.point.x - 1.0f) < 1e-4f) minus++;
            else ADD_FAILURE() << "contact " << k << " at x " << c.point.x;
        } else {
            others++;  // crossings through the side faces of the overlap
            EXPECT_LT(std::fabs(c.normal.x), 1e-4f);
        }
    }
    EXPECT_GT(plus, 0);
    EXPECT_GT(minus, 0);
    EXPECT_GT(seconds, 0);
    EXPECT_GT(others, 0);
    // Separated along a face axis though the bounding spheres overlap.
    b->position = V3(2.05f, 0, 0);
    EXPECT_EQ(w->IsCube1CollidingCube2(0, 1, 0, 0), 0);
}

TEST(RigidWorld, SpheresAgreeWithBullet) {
    BulletScene bs;
    auto w = MakeWorld();
    auto a = MakeSphereBody(1, 1, V3(0, 0, 0));
    auto b = MakeSphereBody(1, 1, V3(0, 0, 0));
    w->NewObject(a.get());
    w->NewObject(b.get());
    int touching = 0;
    for (int k = 0; k < 200; k++) {
        const float ra = 0.2f + 2 * Rand01(), rb = 0.2f + 2 * Rand01();
        a->InitRadius(ra);
        b->InitRadius(rb);
        a->position = V3(Rand01() * 4 - 2, Rand01() * 4 - 2, Rand01() * 4 - 2);
        b->position = V3(Rand01() * 4 - 2, Rand01() * 4 - 2, Rand01() * 4 - 2);
        const float gap = (b->position - a->position).Norme() - ra - rb;
        if (std::fabs(gap) < 0.01f) continue;
        btSphereShape sa(ra), sb(rb);
        btCollisionObject oa, ob;
        oa.setCollisionShape(&sa);
        ob.setCollisionShape(&sb);
        oa.setWorldTransform(ToBullet(*a));
        ob.setWorldTransform(ToBullet(*b));
        BulletPair cb;
        cb.a = &oa;
        bs.world.contactPairTest(&oa, &ob, cb);
        w->contacts[0].Free();
        const int mine = w->IsObj1CollidingObj2(0, 1, 1, 0);
        ASSERT_EQ(mine, cb.hits > 0 ? 1 : 0) << "pose " << k << " gap " << gap;
        if (!mine) continue;
        touching++;
        const PhysicContact c = Contact(*w, 0);
        const btVector3 n = cb.normalTowardsA;
        EXPECT_NEAR(c.normal.x * n.x() + c.normal.y * n.y() + c.normal.z * n.z(), 1.0f, 1e-3);
        const btVector3 p = cb.pointOnA;
        EXPECT_NEAR((c.point - V3(p.x(), p.y(), p.z())).Norme(), 0.0f, 1e-3f * (1 + ra));
    }
    EXPECT_GT(touching, 30);
}

TEST(RigidWorld, CubesAgreeWithBullet) {
    BulletScene bs;
    auto w = MakeWorld();
    auto a = MakeCubeBody(1, 1, 1, 1, V3(0, 0, 0));
    auto b = MakeCubeBody(1, 1, 1, 1, V3(0, 0, 0));
    w->NewObject(a.get());
    w->NewObject(b.get());
    int touching = 0, apart = 0;
    for (int k = 0; k < 400; k++) {
        const float ha[3] = {0.3f + Rand01(), 0.3f + Rand01(), 0.3f + Rand01()};
        const float hb[3] = {0.3f + Rand01(), 0.3f + Rand01(), 0.3f + Rand01()};
        for (auto *x : {a.get(), b.get()}) {
            const float *h = x == a.get() ? ha : hb;
            x->halfX = h[0];
            x->halfY = h[1];
            x->halfZ = h[2];
            x->InitRadius(std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]));
            x->SetEulerOrientation(Rand01() * 360, Rand01() * 360, Rand01() * 360);
        }
        a->position = V3(0, 0, 0);
        b->position = V3(Rand01() * 5 - 2.5f, Rand01() * 5 - 2.5f, Rand01() * 5 - 2.5f);
        btBoxShape sa(btVector3(ha[0], ha[1], ha[2])), sb(btVector3(hb[0], hb[1], hb[2]));
        sa.setMargin(0);
        sb.setMargin(0);
        btCollisionObject oa, ob;
        oa.setCollisionShape(&sa);
        ob.setCollisionShape(&sb);
        oa.setWorldTransform(ToBullet(*a));
        ob.setWorldTransform(ToBullet(*b));
        BulletPair cb;
        cb.a = &oa;
        bs.world.contactPairTest(&oa, &ob, cb);
        const int quick = w->IsObj1CollidingObj2(0, 1, 0, 0);
        const bool bulletTouch = cb.hits > 0 && cb.deepest < -0.02f;
        const bool bulletApart = cb.hits == 0;
        if (!bulletTouch && !bulletApart) continue;   // grazing
        if (bulletApart && quick) continue;           // separated only along an edge-edge axis
        if (bulletApart) {
            apart++;
            EXPECT_EQ(quick, 0);
            continue;
        }
        EXPECT_EQ(quick, 1) << "pose " << k;
        w->contacts[0].Free();
        const int mine = w->IsObj1CollidingObj2(0, 1, 1, 0);
        ASSERT_EQ(mine, 1) << "pose " << k;
        touching++;
        // Our contact normals point from b towards a, as Bullet's does.
        CVector sum = V3(0, 0, 0);
        for (int m = 0; m < ContactCount(*w); m++) {
            const PhysicContact c = Contact(*w, m);
            EXPECT_NEAR(c.normal.Norme(), 1.0f, 1e-4);
            EXPECT_TRUE(c.depth == 1.0f || c.depth == -1.0f);
            EXPECT_EQ(c.other, 1);
            sum += c.normal;
            // Every point lies in both boxes (a crossing on a face of one
            // of them, on a segment of the other).
            for (auto *x : {a.get(), b.get()}) {
                const CMatrix R = x->ActualOrientationMatrix();
                const CVector d = c.point - x->position;
                const float local[3] = {d | TransformDirection(V3(1, 0, 0), R), d | TransformDirection(V3(0, 1, 0), R),
                                        d | TransformDirection(V3(0, 0, 1), R)};
                const float h[3] = {x->halfX, x->halfY, x->halfZ};
                for (int q = 0; q < 3; q++) EXPECT_LE(std::fabs(local[q]), h[q] + 1e-3f);
            }
        }
        // The contacts come from many faces; the one nearest Bullet's
        // separating direction agrees with it.
        const btVector3 n = cb.normalTowardsA;
        float best = -1;
        for (int m = 0; m < ContactCount(*w); m++) {
            const CVector &q = w->contacts[0][m].normal;
            best = std::max(best, q.x * n.x() + q.y * n.y() + q.z * n.z());
        }
        EXPECT_GT(best, 0.5f) << "pose " << k;
    }
    EXPECT_GT(touching, 40);
    EXPECT_GT(apart, 40);
}

// --- The per-body phases on one body ---------------------------------------

TEST(RigidPhases, HeadOnPlaneImpulse) {
    auto w = MakeWorld();
    w->AddPlan(0, -1, 0, 5, 0.3f, 0.0f);
    auto b = MakeSphereBody(0.5f, 1, V3(0, 4.51f, 0));
    w->NewObject(b.get());
    w->subStepTime = 0.0035f;
    b->velocity = V3(0, 2, 0);  // vn = -2 against the floor's normal (0, -1, 0)
    b->force = V3(0, 0, 0);
    w->ProcessBodyCollisions(0, 0);
    EXPECT_EQ(b->collisionState, 1);
    EXPECT_NEAR(b->force.y, -2.6f / 0.0035f, 1.0f);
    EXPECT_NEAR(b->force.x, 0.0f, 1e-3);
    ASSERT_EQ(w->events[1].Length, 1);
    EXPECT_EQ(w->events[1][0].kind, 2);
    EXPECT_NEAR(w->events[1][0].normalSpeed, -2.0f, 1e-5);
    // Two contacts of the plane class share the impulse: two floors.
    w->events[1].Free();
    w->AddPlan(0, -1, 0, 5, 0.3f, 0.0f);
    b->force = V3(0, 0, 0);
    w->ProcessBodyCollisions(0, 0);
    EXPECT_NEAR(b->force.y, -2.6f / 0.0035f, 1.0f);  // 2 x j / (2 h)
    // A barely approaching contact stops the body's force for the sub-step.
    w->events[1].Free();
    b->velocity = V3(0, 0.000001f, 0);
    b->force = V3(0, 9.81f, 0);
    w->ProcessBodyCollisions(0, 0);
    EXPECT_FLOAT_EQ(b->force.y, 0.0f);
    EXPECT_EQ(w->events[1].Length, 2);
    EXPECT_EQ(w->events[1][0].kind, 2);
}

TEST(RigidPhases, IgnoredPlanePushesOutInTimePhase) {
    auto w = MakeWorld();
    w->AddPlan(0, -1, 0, 5, -1.0f, 0.3f);  // ignored by the collision phase
    auto b = MakeSphereBody(0.5f, 1, V3(0, 4.7f, 0));
    w->NewObject(b.get());
    w->subStepTime = 0.0035f;
    b->velocity = V3(0, 1, 0);
    w->ProcessBodyCollisions(0, 0);
    EXPECT_EQ(b->collisionState, 0);
    EXPECT_EQ(w->events[1].Length, 0);
    b->collisionState = 1;  // as when another plane was touched
    w->ProcessBodyTime(0, 0);
    EXPECT_NEAR(b->position.y, 4.7f - 0.05f * 0.2f * 1.0f, 1e-5);  // 0.05 S V / |V|
    EXPECT_EQ(w->contacts[0].Length, 0);
}

TEST(RigidPhases, WakePhaseWakesTouchedRestingBodies) {
    auto w = MakeWorld();
    auto mover = MakeSphereBody(0.5f, 1, V3(0, 0, 0));
    auto sleeper = MakeSphereBody(0.5f, 1, V3(0.9f, 0, 0));
    auto far = MakeSphereBody(0.5f, 1, V3(5, 0, 0));
    w->NewObject(mover.get());
    w->NewObject(sleeper.get());
    w->NewObject(far.get());
    sleeper->resting = 1;
    far->resting = 1;
    mover->velocity = V3(1, 0, 0);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) w->pairBits[j * PHYSIC_MAX_BODIES + i] = 1;
    w->ProcessBodyStateUpdate(0, 0);
    EXPECT_EQ((int)sleeper->woken, 1);
    EXPECT_EQ((int)far->woken, 0);
    // A body below the rest speed wakes nobody.
    sleeper->woken = 0;
    mover->velocity = V3(0.01f, 0, 0);
    w->ProcessBodyStateUpdate(0, 0);
    EXPECT_EQ((int)sleeper->woken, 0);
}

TEST(RigidPhases, DebugLogLines) {
    PH_SetContext("step");
    Log_Physic.Free();
    PH_Log("bodies", 3);
    PH_Log("dt", 0.035f);
    PH_Log("g", V3(0, 9.81f, 0));
    PH_Log("sub-step");
    CQuaternion q;
    q.s = 1.0f;
    q.x = 0.25f;
    q.y = -0.5f;
    q.z = 0.0f;
    PH_Log("q", q);
    const std::string path = testing::TempDir() + "physic_log.txt";
    ASSERT_EQ(PH_WriteLog(path.c_str()), 1);
    FILE *f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[512] = {0};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, n),
              "[step]: bodies (3)\n[step]: dt (0.035)\n[step]: g (0.000,9.810,0.000)\n[step]: sub-step\n"
              "[step]: q (1.000,0.250,-0.500,0.000)\n");
    EXPECT_EQ(PH_WriteLog("/nonexistent-dir/x/log.txt"), 0);
    Log_Physic.Free();
}

// The small helpers of the collision tests and of the world: projection on
// a line, the quadratic's roots, the wind setting, the water plane that
// adds nothing, the 2D worlds' absolute value.
TEST(RigidWorld, SmallHelpers) {
    struct Foot {
        CVector p, a, u, foot;
    } feet[] = {
        {V3(3, 4, 0), V3(0, 0, 0), V3(1, 0, 0), V3(3, 0, 0)},
        {V3(3, 4, 0), V3(0, 0, 0), V3(5, 0, 0), V3(3, 0, 0)},  // u need not be of unit length
        {V3(1, 1, 7), V3(1, 0, 0), V3(0, 2, 2), V3(1, 4, 4)},
        {V3(-2, 5, 1), V3(0, 1, 0), V3(0, -3, 0), V3(0, 5, 0)},
    };
    for (const Foot &f : feet) {
        const CVector got = ProjectionPointSurAxe(f.p, f.a, f.u);
        EXPECT_NEAR(got.x, f.foot.x, 1e-5f);
        EXPECT_NEAR(got.y, f.foot.y, 1e-5f);
        EXPECT_NEAR(got.z, f.foot.z, 1e-5f);
    }
    struct Roots {
        float a, b, c, x1, x2, disc;
    } roots[] = {
        {1, -3, 2, 2, 1, 1},       // (x - 1)(x - 2)
        {2, 0, -8, 2, -2, 64},
        {1, 2, 1, -1, -1, 0},      // one double root
        {1, 0, 1, 99, 98, -4},     // none: the outputs stay as they were
    };
    for (const Roots &r : roots) {
        float x1 = 99, x2 = 98, disc = 0;
        ResoudAttBtC(r.a, r.b, r.c, &x1, &x2, &disc);
        EXPECT_FLOAT_EQ(disc, r.disc);
        EXPECT_FLOAT_EQ(x1, r.x1);
        EXPECT_FLOAT_EQ(x2, r.x2);
    }
    const CVector before = DYNAMIC_WIND_FORCE;
    SetPhysicWindForce(V3(1, -2, 3));
    EXPECT_FLOAT_EQ(DYNAMIC_WIND_FORCE.x, 1.0f);
    EXPECT_FLOAT_EQ(DYNAMIC_WIND_FORCE.y, -2.0f);
    EXPECT_FLOAT_EQ(DYNAMIC_WIND_FORCE.z, 3.0f);
    SetPhysicWindForce(before);
    auto w = MakeWorld();
    w->AddPlan(0, -1, 0, 5, 0.3f, 0.3f);
    w->AddPlanWater(0, -1, 0, 2, 1.0f, 0.5f);
    EXPECT_EQ(w->planeCount, 1);
    EXPECT_FLOAT_EQ(w->planes[0].d, 5.0f);
    for (float x : {-2.5f, 0.0f, 3.0f}) EXPECT_FLOAT_EQ(_f_abs(x), std::fabs(x));
}

TEST(RigidWorld, DepthRatioBelowPlane) {
    auto w = MakeWorld();
    w->AddPlan(0, -1, 0, 5, 0.3f, 0.3f);
    auto b = MakeCubeBody(1, 1, 1, 1, V3(0, 0, 0));
    w->NewObject(b.get());
    EXPECT_FLOAT_EQ(w->VolumObjUnderPlane(0, 0), 0.0f);  // no box tree
    b->pob = new CPOB;
    b->pob->AxisX = V3(1, 0, 0);
    b->pob->AxisY = V3(0, 1, 0);
    b->pob->AxisZ = V3(0, 0, 1);
    b->pob->Max[0] = b->pob->Max[1] = b->pob->Max[2] = 1;
    b->orientationMatrix.Id();
    EXPECT_FLOAT_EQ(w->VolumObjUnderPlane(0, 0), -200000.0f / 2.0f);  // nothing behind
    // Tilted by 45 degrees about z, its lowest edge 1.5 behind the floor:
    // the corners behind span from the side edges to the lowest one.
    b->SetEulerOrientation(0, 0, 45);
    b->orientationMatrix = b->ActualOrientationMatrix();
    b->position = V3(0, 6.5f - std::sqrt(2.0f), 0);
    EXPECT_NEAR(w->VolumObjUnderPlane(0, 0), std::sqrt(2.0f) / 2.0f, 1e-4);
}
