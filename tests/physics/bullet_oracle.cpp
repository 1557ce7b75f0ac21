// Bullet's collision detection and dynamics world on the shapes of the box
// and face tests; see bullet_oracle.h.
#include "bullet_oracle.h"

#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>

namespace oracle {

namespace {

btTransform ToBullet(const Pose &p) {
    // Our rows map a body-frame row vector v to v R; Bullet's basis maps a
    // column vector: B = R transposed.
    const float *R = p.R;
    // The matrix takes its elements row by row, so each triple is a column of R. Check with the
    // body's x axis: (1,0,0) R is R[0], R[1], R[2], and B times the column (1,0,0) gives its first
    // column, the same three numbers.
    btMatrix3x3 B(R[0], R[3], R[6], R[1], R[4], R[7], R[2], R[5], R[8]);
    return btTransform(B, btVector3(p.p[0], p.p[1], p.p[2]));
}

// Gathers the contact points of one pair test, reported in terms of the caller's object a
// whichever order Bullet used; a must be set before the test.
struct Collect : btCollisionWorld::ContactResultCallback {
    const btCollisionObject *a = nullptr;
    Touch touch;
    btScalar addSingleResult(btManifoldPoint &cp, const btCollisionObjectWrapper *w0, int, int,
                             const btCollisionObjectWrapper *, int, int) override {
        // Bullet may handle a pair with its objects swapped, so the first wrapper's object decides
        // which side of the point is a's.
        const bool aFirst = w0->getCollisionObject() == a;
        const btVector3 onA = aFirst ? cp.getPositionWorldOnA() : cp.getPositionWorldOnB();
        const btVector3 onB = aFirst ? cp.getPositionWorldOnB() : cp.getPositionWorldOnA();
        const float d = cp.getDistance();
        // Four floats per point: the position on b, then the signed distance. Points at zero or
        // positive distance are kept here too, but only overlaps count as hits.
        touch.points.insert(touch.points.end(), {onB.x(), onB.y(), onB.z(), d});
        if (d < 0) touch.hits++;
        if (d < touch.deepest) {
            touch.deepest = d;
            // Bullet's normal points from its second object towards its first, so it is negated
            // when a came second.
            const btVector3 n = aFirst ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
            for (int k = 0; k < 3; k++) {
                touch.normalTowardsA[k] = n[k];
                touch.pointOnA[k] = onA[k];
                touch.pointOnB[k] = onB[k];
            }
        }
        return 0;
    }
};

// One collision world for every pair test (its set-up costs far more than a
// test); the objects are not added to it.
struct Scene {
    // Declaration order matters: the dispatcher and the world keep pointers to the members above
    // them, which must be built earlier and destroyed later.
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &config};
};

// Runs the narrow phase directly on two temporary objects. The static scene outlives the call,
// while the shapes only need to last until it returns.
Touch Pair(btCollisionShape *sa, const btTransform &ta, btCollisionShape *sb, const btTransform &tb) {
    static Scene scene;
    btCollisionWorld &world = scene.world;
    btCollisionObject oa, ob;
    oa.setCollisionShape(sa);
    oa.setWorldTransform(ta);
    ob.setCollisionShape(sb);
    ob.setWorldTransform(tb);
    Collect cb;
    cb.a = &oa;
    world.contactPairTest(&oa, &ob, cb);
    return cb.touch;
}

btTransform At(const float c[3]) {
    btTransform t;
    t.setIdentity();
    t.setOrigin(btVector3(c[0], c[1], c[2]));
    return t;
}

}  // namespace

Touch BoxBox(const float halfA[3], const Pose &a, const float halfB[3], const Pose &b) {
    btBoxShape A(btVector3(halfA[0], halfA[1], halfA[2])), B(btVector3(halfB[0], halfB[1], halfB[2]));
    return Pair(&A, ToBullet(a), &B, ToBullet(b));
}

Touch BoxSphere(const float half[3], const Pose &box, const float centre[3], float radius) {
    btBoxShape A(btVector3(half[0], half[1], half[2]));
    btSphereShape S(radius);
    return Pair(&A, ToBullet(box), &S, At(centre));
}

// The plane is n . x + d = 0, hence the constant -d: n = (0,1,0) with d = -2 is y = 2. Bullet
// normalises n but not the constant, so n must have unit length.
Touch BoxPlane(const float half[3], const Pose &box, const float n[3], float d) {
    btBoxShape A(btVector3(half[0], half[1], half[2]));
    // btStaticPlaneShape(n, c) is the plane n . x = c.
    btStaticPlaneShape P(btVector3(n[0], n[1], n[2]), -d);
    btTransform id;
    id.setIdentity();
    return Pair(&A, ToBullet(box), &P, id);
}

Touch SphereTriangle(const float centre[3], float radius, const float tri[9]) {
    btSphereShape S(radius);
    btTriangleShape T(btVector3(tri[0], tri[1], tri[2]), btVector3(tri[3], tri[4], tri[5]),
                      btVector3(tri[6], tri[7], tri[8]));
    // Convex shapes have a collision margin by default; zero gives the triangle no added
    // thickness.
    T.setMargin(0);
    btTransform id;
    id.setIdentity();
    return Pair(&S, At(centre), &T, id);
}

// Bullet's cylinder lies along its own y axis and takes half extents, so h is half the height: r =
// 1, h = 2 spans y from -2 to 2.
Touch CylinderPlane(float r, float h, const Pose &cyl, const float n[3], float d) {
    // A thin margin: Bullet rounds a cylinder's rims by its margin.
    btCylinderShape C(btVector3(r, h, r));
    C.setMargin(0.001f);
    btStaticPlaneShape P(btVector3(n[0], n[1], n[2]), -d);
    btTransform id;
    id.setIdentity();
    return Pair(&C, ToBullet(cyl), &P, id);
}

Touch CylinderCylinder(float r1, float h1, const Pose &a, float r2, float h2, const Pose &b) {
    btCylinderShape A(btVector3(r1, h1, r1)), B(btVector3(r2, h2, r2));
    A.setMargin(0.001f);
    B.setMargin(0.001f);
    return Pair(&A, ToBullet(a), &B, ToBullet(b));
}

// Gravity acts along +y, so a box rests on the floor at y = floorY - half: with half 0.5 and
// floorY 0, the lowest ends near -0.5 and the next near -1.5. Returns the final heights in the
// order of y.
std::vector<float> StackOnMeshFloor(float half, float x, float z, const std::vector<float> &y, float floorY,
                                    float size, int steps) {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity(btVector3(0, 9.81f, 0));
    btTriangleMesh tris;
    const btVector3 c00(-size, floorY, -size), c10(size, floorY, -size), c01(-size, floorY, size),
        c11(size, floorY, size);
    tris.addTriangle(c00, c01, c10);
    tris.addTriangle(c10, c01, c11);
    btBvhTriangleMeshShape floor(&tris, true);
    // Zero mass makes the body static, which a BVH triangle mesh needs.
    btRigidBody ground(0, nullptr, &floor);
    world.addRigidBody(&ground);
    btBoxShape box(btVector3(half, half, half));
    btVector3 inertia;
    box.calculateLocalInertia(1, inertia);
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (float h : y) {
        motions.push_back(std::make_unique<btDefaultMotionState>(
            btTransform(btQuaternion::getIdentity(), btVector3(x, h, z))));
        btRigidBody::btRigidBodyConstructionInfo info(1, motions.back().get(), &box, inertia);
        info.m_restitution = 0.1f;
        info.m_friction = 0.5f;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
    }
    // Each call advances 0.035 s in sub-steps of 0.0035 s, about ten, which is also the cap.
    for (int s = 0; s < steps; s++) world.stepSimulation(0.035f, 10, 0.0035f);
    std::vector<float> out;
    for (auto &b : bodies) out.push_back(b->getCenterOfMassPosition().y());
    // The world holds plain pointers and is destroyed after the bodies, so they must be taken out
    // first.
    for (auto &b : bodies) world.removeRigidBody(b.get());
    world.removeRigidBody(&ground);
    return out;
}

// Returns the bob's x after each step of 0.035 s. The angle is measured from +y, the way gravity
// pulls: 0 starts at (0, d, 0), hanging at rest, and a quarter turn at (d, 0, 0), level with the
// pin.
std::vector<float> PendulumX(float r, float m, float d, float angle, int subSteps, int steps) {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity(btVector3(0, 9.81f, 0));
    btSphereShape sphere(r);
    btVector3 inertia;
    sphere.calculateLocalInertia(m, inertia);
    const btVector3 start(d * std::sin(angle), d * std::cos(angle), 0);
    btDefaultMotionState motion(btTransform(btQuaternion::getIdentity(), start));
    btRigidBody::btRigidBodyConstructionInfo info(m, &motion, &sphere, inertia);
    btRigidBody body(info);
    // A body put to sleep near a turning point, where it is slow, would stop swinging.
    body.setActivationState(DISABLE_DEACTIVATION);
    world.addRigidBody(&body);
    // The pivot is in the body's frame; with the body at start and unrotated, -start is the world
    // origin, where the pin then holds it.
    btPoint2PointConstraint pin(body, -start);
    world.addConstraint(&pin);
    const float h = 0.035f / (float)subSteps;
    std::vector<float> out;
    for (int s = 0; s < steps; s++) {
        // One sub-step above the expected number leaves room for rounding in the accumulated time,
        // so none is dropped.
        world.stepSimulation(0.035f, subSteps + 1, h);
        out.push_back(body.getCenterOfMassPosition().x());
    }
    // The constraint refers to the body, so it goes first.
    world.removeConstraint(&pin);
    world.removeRigidBody(&body);
    return out;
}

}  // namespace oracle
