// The shape-pair dispatch of the narrow phase: one test per pair of shape
// kinds, or none (the pair never touches).
#include "physics/physic.h"

#include "mesh/object3d.h"

namespace {

// Pairs that have a test in this build. Box trees, sphere trees, cylinders
// and meshes meet others through tests that come with those shapes; until
// then their cells answer 0 like the pairs that never touch.
enum PairTest { NONE, SPHERE_SPHERE, SPHERE_CUBE, CUBE_SPHERE, CUBE_CUBE };

PairTest TestFor(int si, int sj) {
    if (si == 2 && sj == 2) return SPHERE_SPHERE;
    if (si == 2 && sj == 1) return SPHERE_CUBE;
    if (si == 1 && sj == 2) return CUBE_SPHERE;
    if (si == 1 && sj == 1) return CUBE_CUBE;
    return NONE;
}

}  // namespace

int CPhysic::IsObj1CollidingObj2(int i, int j, int add, int t) {
    switch (TestFor(bodies[i]->shapeType, bodies[j]->shapeType)) {
    case SPHERE_SPHERE: return IsSphere1CollidingSphere2(i, j, add, t);
    case SPHERE_CUBE: return IsSphere1CollidingCube2(i, j, add, t);
    case CUBE_SPHERE: return IsCube1CollidingSphere2(i, j, add, t);
    case CUBE_CUBE: return IsCube1CollidingCube2(i, j, add, t);
    default: return 0;
    }
}

bool CPhysic::IsPairTestSymmetric(int i, int j) const {
    // Sphere against sphere compares one distance; cube against cube runs
    // the same axes and the same segment crossings in either order; a pair
    // without a test answers 0 both ways. Sphere against cube tries three
    // axes and cube against sphere seven, so their answers may differ.
    const PairTest a = TestFor(bodies[i]->shapeType, bodies[j]->shapeType);
    const PairTest b = TestFor(bodies[j]->shapeType, bodies[i]->shapeType);
    if (a == NONE && b == NONE) return true;
    return a == SPHERE_SPHERE || a == CUBE_CUBE;
}

int CPhysic::IsObject1CollidingObject2(int i, int j, int add, int t) {
    (void)i;
    (void)j;
    (void)add;
    hitScratch[t].depth = 0.0f;
    hitScratch[t].normal.Init(0.0f, 0.0f, 0.0f);
    // Face-against-face tests need the meshes' face data and partitions,
    // which come with the collision-mesh face tests.
    return 0;
}

int CPhysic::IsObjCollidingMesh(int i, CCollisionMesh *mesh, int add, int t) {
    (void)i;
    (void)mesh;
    (void)add;
    (void)t;
    return 0;
}

int CPhysic::IsThereCollision(CPhysicObject *a, CPhysicObject *b) {
    const int ia = IndexProp(a);
    const int ib = IndexProp(b);
    if (ia < 0 || ib < 0) return 0;
    a->worldMatrix = a->ActualMatrix();
    a->orientationMatrix = a->ActualOrientationMatrix();
    b->worldMatrix = b->ActualMatrix();
    b->orientationMatrix = b->ActualOrientationMatrix();
    return IsObj1CollidingObj2(ia, ib, 0, 0);
}
