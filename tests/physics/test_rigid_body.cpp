// Rigid bodies: defaults, shapes, mass properties (against Bullet's
// calculateLocalInertia), orientation and matrices, box-tree volume and
// numeric inertia.
#include "mesh/pob.h"
#include "rigid_fixtures.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <gtest/gtest.h>

TEST(RigidBody, FreshBodyDefaults) {
    CPhysicObject b;
    EXPECT_EQ(b.shapeType, 0);
    EXPECT_FLOAT_EQ(b.friction, 0.3f);
    EXPECT_EQ(b.worldCollision, 1);
    EXPECT_EQ(b.pob, nullptr);
    EXPECT_EQ(b.sphereTree, nullptr);
    // Everything the step reads starts at zero.
    EXPECT_EQ(b.staticCount, 0);
    EXPECT_EQ(b.resting, 0);
    EXPECT_EQ((int)b.woken, 0);
    EXPECT_EQ(b.group, 0);
    EXPECT_FLOAT_EQ(b.angularVelocity.Norme2() + b.velocity.Norme2() + b.spinAxis.Norme2(), 0.0f);
    EXPECT_FLOAT_EQ(b.mass, 0.0f);
    // Multiples of 5 (0, 5, 10 and 15) are the diagonal of a 4x4 matrix stored as 16 floats, so
    // both matrices must start as the identity.
    for (int k = 0; k < 16; k++) {
        const float id = (k % 5 == 0) ? 1.0f : 0.0f;
        EXPECT_FLOAT_EQ(b.inertia.m[k], id);
        EXPECT_FLOAT_EQ(b.worldMatrix.m[k], id);
    }
    // With no shape chosen and a mass of 0 the call must still leave a finite inverse, here the
    // identity, rather than divide by zero.
    b.InertiaTensor();
    for (int k = 0; k < 16; k++) EXPECT_FLOAT_EQ(b.inverseInertia.m[k], (k % 5 == 0) ? 1.0f : 0.0f);
    EXPECT_EQ((int)FIXED.isAnchor, 0);
}

TEST(RigidBody, ShapeSetupResets) {
    CPhysicObject b;
    // Set by hand so that the cube setup has a leftover flag to clear. Each setup call must drop
    // what the previous shape left behind.
    b.fullMesh = 1;
    b.IsACube();
    EXPECT_EQ(b.shapeType, 1);
    EXPECT_EQ(b.fullMesh, 0);
    b.IsAFullMesh();
    EXPECT_EQ(b.shapeType, 6);
    EXPECT_EQ(b.fullMesh, 1);
    b.IsAMeshBall();
    EXPECT_EQ(b.meshBall, 1);
    EXPECT_EQ(b.fullMesh, 0);
    b.IsASphereTree();
    ASSERT_NE(b.sphereTree, nullptr);
    EXPECT_EQ(b.sphereTree->count, 0);
    b.IsASphereTree();  // the first tree is released (no leak under ASan)
    EXPECT_EQ(b.shapeType, 4);
    // The direction is stored at unit length, apart from the size: (0, 3, 4) has length 5, giving
    // (0, 0.6, 0.8).
    b.InitCube_x(2.0f, V3(0, 3, 4));
    EXPECT_NEAR(b.axisX.y, 0.6f, 1e-6);
    EXPECT_NEAR(b.axisX.z, 0.8f, 1e-6);
    // A zero direction has no unit vector. It must stay zero, where a plain division by its length
    // would give NaN.
    b.InitCube_y(1.0f, V3(0, 0, 0));
    EXPECT_FLOAT_EQ(b.axisY.Norme2(), 0.0f);
    b.InitCylinder(1.5f, 3.0f, V3(0, 0, 2));
    EXPECT_FLOAT_EQ(b.cylinderAxis.z, 1.0f);
    EXPECT_FLOAT_EQ(b.radius, 1.5f);
}

// Inertia of each shape against Bullet's local inertia of the same shape.
TEST(RigidBody, InertiaMatchesBullet) {
    // What a, b and c mean depends on the shape: three half sizes for a cube (1), the radius for a
    // sphere (2), radius then full height for a cylinder (5).
    struct Case {
        int shape;
        float a, b, c, mass;
    } cases[] = {
        {1, 1, 2, 3, 12}, {1, 0.5f, 0.25f, 4, 3}, {2, 2, 0, 0, 5}, {2, 0.3f, 0, 0, 0.7f},
        {5, 1, 3, 0, 4},  {5, 0.4f, 2.5f, 0, 9},
    };
    for (const Case &k : cases) {
        CPhysicObject b;
        btVector3 ref;
        if (k.shape == 1) {
            b.IsACube();
            b.InitCube_x(k.a, V3(1, 0, 0));
            b.InitCube_y(k.b, V3(0, 1, 0));
            b.InitCube_z(k.c, V3(0, 0, 1));
            btBoxShape s(btVector3(k.a, k.b, k.c));
            s.calculateLocalInertia(k.mass, ref);
        } else if (k.shape == 2) {
            b.IsASphere();
            b.InitRadius(k.a);
            btSphereShape s(k.a);
            s.calculateLocalInertia(k.mass, ref);
        } else {
            b.IsACylinder();
            b.InitCylinder(k.a, k.b, V3(0, 0, 1));
            // Bullet takes half extents while InitCylinder takes the full height, hence the 0.5.
            // For radius 1, height 3 and mass 4, the axes across the cylinder get 4 * (3 * 3 + 3 *
            // 1) / 12 = 4 and its own axis 4 * 1 / 2 = 2.
            btCylinderShapeZ s(btVector3(k.a, k.a, k.b * 0.5f));
            s.calculateLocalInertia(k.mass, ref);
        }
        // The tensor scales with the mass, so the mass has to be in place before InertiaTensor
        // runs.
        b.SetMass(k.mass);
        b.InertiaTensor();
        for (int d = 0; d < 3; d++) {
            const float mine = b.inertia.m[d * 5];
            EXPECT_NEAR(mine, ref[d], 1e-4f * ref[d]) << "shape " << k.shape << " axis " << d;
            EXPECT_NEAR(b.inverseInertia.m[d * 5], 1.0f / ref[d], 1e-4f / ref[d]);
        }
    }
}

TEST(RigidBody, InertiaOfTreeShapesUsesRootBox) {
    CPhysicObject b;
    b.IsAPob();
    b.pob = new CPOB;
    b.pob->Max[0] = 1;
    b.pob->Max[1] = 2;
    b.pob->Max[2] = 3;
    b.SetMass(12);
    b.InertiaTensor();
    // Max holds half sizes, so each term is m / 3 times the sum of the other two squares: 12 / 3 *
    // (4 + 9) = 52, then 4 * (1 + 9) = 40 and 4 * (1 + 4) = 20.
    EXPECT_NEAR(b.inertia.m[0], 52.0f, 1e-4);
    EXPECT_NEAR(b.inertia.m[5], 40.0f, 1e-4);
    EXPECT_NEAR(b.inertia.m[10], 20.0f, 1e-4);
    b.IsAMeshBall();
    b.InitRadius(2);
    b.SetMass(5);
    b.InertiaTensor();
    // A mesh ball uses the solid sphere formula, 2/5 * 5 * 2 * 2 = 8, and no longer the box tree
    // still attached to the body.
    EXPECT_NEAR(b.inertia.m[0], 8.0f, 1e-5);
    // A tree shape without its tree keeps the tensor it had.
    CPhysicObject c;
    c.IsAPob();
    c.SetMass(3);
    c.InertiaTensor();
    EXPECT_FLOAT_EQ(c.inertia.m[0], 1.0f);
}

TEST(RigidBody, EulerOrientationResetAndMatrices) {
    CPhysicObject b;
    b.SetEulerOrientation(90, 0, 0);
    const float k = std::sqrt(0.5f);
    // The quaternion holds the half angle: s = cos 45 and x = -sin 45, both 0.7071 in size. The
    // minus sign is this code's convention for a positive angle.
    EXPECT_NEAR(b.orientation.s, k, 1e-6);
    EXPECT_NEAR(b.orientation.x, -k, 1e-6);
    EXPECT_NEAR(b.orientation.y, 0, 1e-6);
    EXPECT_NEAR(b.orientation.z, 0, 1e-6);
    b.position = V3(1, 2, 3);
    b.velocity = V3(4, 5, 6);
    // Reset stops the motion and copies the current orientation into the start and end ones, but
    // leaves the position where it was.
    b.Reset();
    EXPECT_FLOAT_EQ(b.velocity.Norme2(), 0.0f);
    EXPECT_FLOAT_EQ(b.startOrientation.x, b.orientation.x);
    EXPECT_FLOAT_EQ(b.endOrientation.s, b.orientation.s);
    EXPECT_FLOAT_EQ(b.position.z, 3.0f);

    // A rotation about z then y then x agrees with the matrix builder's
    // point transform: the body-frame x axis of a (0, 0, 90) body.
    CPhysicObject c;
    c.SetEulerOrientation(0, 0, 90);
    c.position = V3(1, 2, 3);
    const CMatrix M = c.ActualMatrix();
    const CVector p = V3(1, 0, 0) * M;
    EXPECT_NEAR((p - V3(1, 2, 3)).Norme(), 1.0f, 1e-5);
    // A quarter turn about z takes the x axis onto the y axis. The absolute value accepts either
    // direction of turn.
    EXPECT_NEAR(std::fabs(p.y - 2.0f), 1.0f, 1e-5);
    CPhysicObject d;
    d.orientation.Id();
    d.position = V3(1, 2, 3);
    const CMatrix T = d.ActualMatrix();
    const CMatrix R = d.ActualOrientationMatrix();
    // Points are row vectors multiplied from the left, so the translation sits in entries 12 to 14
    // and the first twelve hold only the rotation.
    for (int i = 0; i < 12; i++) EXPECT_FLOAT_EQ(T.m[i], (i % 5 == 0) ? 1.0f : 0.0f);
    EXPECT_FLOAT_EQ(T.m[12], 1.0f);
    EXPECT_FLOAT_EQ(T.m[13], 2.0f);
    EXPECT_FLOAT_EQ(T.m[14], 3.0f);
    EXPECT_FLOAT_EQ(R.m[12] + R.m[13] + R.m[14], 0.0f);
}

// Allocates a box with axes along x, y and z that reaches the given half sizes on both sides of
// its centre. The caller owns it until it is hung under another node.
static CPOB *Leaf(float hx, float hy, float hz, CVector c = V3(0, 0, 0)) {
    CPOB *p = new CPOB;
    p->Type = 2;
    p->Center = c;
    p->AxisX = V3(1, 0, 0);
    p->AxisY = V3(0, 1, 0);
    p->AxisZ = V3(0, 0, 1);
    p->Max[0] = hx;
    p->Max[1] = hy;
    p->Max[2] = hz;
    for (int k = 0; k < 3; k++) p->Min[k] = -p->Max[k];
    return p;
}

TEST(RigidBody, BoxTreeVolumeByKind) {
    auto w = std::make_unique<CPhysic>();
    CPOB *leaf = Leaf(1, 1, 1);
    EXPECT_FLOAT_EQ(w->CalculateVolumePOB(leaf), 8.0f);
    CPOB *head = Leaf(5, 5, 5);
    head->Type = 4;
    head->Child1 = leaf;
    // A node of type 4 counts only its child: its own box would have given 1000.
    EXPECT_FLOAT_EQ(w->CalculateVolumePOB(head), 8.0f);
    CPOB *node = Leaf(5, 5, 5);
    node->Type = 1;
    node->Child1 = Leaf(1, 1, 1);
    node->Child2 = Leaf(1, 1, 1);
    // Type 1 is the sum of both children, 8 + 8, again without its own box.
    EXPECT_FLOAT_EQ(w->CalculateVolumePOB(node), 16.0f);
    CPOB *chain = Leaf(1, 1, 1);
    chain->Type = 3;
    chain->Child1 = Leaf(0.5f, 0.5f, 0.5f);
    // Type 3 counts its own box and its child: 8 + 1.
    EXPECT_FLOAT_EQ(w->CalculateVolumePOB(chain), 9.0f);
    // Only the roots are passed, since leaf already hangs under head.
    CPhysicObject::FreePob(head);
    CPhysicObject::FreePob(node);
    CPhysicObject::FreePob(chain);
}

TEST(RigidBody, BoxTreeNumericInertia) {
    auto w = std::make_unique<CPhysic>();
    CPOB *leaf = Leaf(1, 1, 1);
    CMatrix out;
    out.Diag(0, 0, 0, 0);
    // With 64 samples a side the step is 1/32, and the left sum of x * x over -1..1 is 683/1024
    // instead of 2/3. Two such terms times the 2 x 2 cross-section give 683/128 = 5.3359. That is
    // 0.0026 above the exact value, more than the tolerance, so a more accurate integration would
    // fail here too.
    w->CalculateMatriceInertiePOB(leaf, &out, 1.0f);
    // The left Riemann sum on the 64-sample grid: 683/128 (exact: 16/3).
    for (int d = 0; d < 3; d++) EXPECT_NEAR(out.m[d * 5], 683.0f / 128.0f, 2e-3f);
    EXPECT_FLOAT_EQ(out.m[1] + out.m[2] + out.m[4] + out.m[6] + out.m[8] + out.m[9], 0.0f);

    // A box of half sizes 1, 2, 3 against the analytic box tensor (mass =
    // density x volume), within the Riemann-sum error; and a tree of two
    // half boxes side by side gives the same as the whole box.
    CPOB *box = Leaf(1, 2, 3);
    CMatrix whole;
    whole.Diag(0, 0, 0, 0);
    w->CalculateMatriceInertiePOB(box, &whole, 1.0f);
    // Volume 2 * 4 * 6 at density 1. With full sizes squared of 4, 16 and 36, the reference is
    // 208, 160 and 80.
    const float m = 48.0f;
    const float ref[3] = {(16 + 36) * m / 12, (4 + 36) * m / 12, (4 + 16) * m / 12};
    for (int d = 0; d < 3; d++) EXPECT_NEAR(whole.m[d * 5], ref[d], 0.05f * ref[d]);
    // The parent's box is as large as both halves together, so counting it as well would double
    // the result.
    CPOB *node = Leaf(1, 2, 3);
    node->Type = 1;
    // The halves are centred at x = -0.5 and 0.5, so their moments must be taken about the common
    // origin. About their own centres the y term would be 2 * (1 + 36) * 24 / 12 = 148 instead of
    // 160, outside the 5 percent allowed.
    node->Child1 = Leaf(0.5f, 2, 3, V3(-0.5f, 0, 0));
    node->Child2 = Leaf(0.5f, 2, 3, V3(0.5f, 0, 0));
    CMatrix halves;
    halves.Diag(0, 0, 0, 0);
    w->CalculateMatriceInertiePOB(node, &halves, 1.0f);
    for (int d = 0; d < 3; d++) EXPECT_NEAR(halves.m[d * 5], ref[d], 0.05f * ref[d]);
    CPhysicObject::FreePob(leaf);
    CPhysicObject::FreePob(box);
    CPhysicObject::FreePob(node);
}
