// The shape-pair dispatch of the narrow phase: one test per pair of shape
// kinds, or none (the pair never touches).
#include "physics/physic.h"

#include "mesh/object3d.h"

namespace {

// Pairs that have a test in this build. Sphere trees and cylinders meet
// others through tests that come with those shapes; until then their cells
// answer 0 like the pairs that never touch.
enum PairTest {
    NONE,
    SPHERE_SPHERE,
    SPHERE_CUBE,
    CUBE_SPHERE,
    CUBE_CUBE,
    CUBE_POB,     // cube i against the box tree of j
    SPHERE_POB,   // sphere i against the box tree of j (a box-tree or mesh body)
    POB_CUBE,     // the box tree of i against cube j
    POB_SPHERE,   // the box tree of i (a box-tree or mesh body) against sphere j
    POB_POB,      // both box trees
    MESH_MESH,
};

PairTest TestFor(int si, int sj) {
    switch (si) {
    case 1:
        if (sj == 1) return CUBE_CUBE;
        if (sj == 2) return CUBE_SPHERE;
        if (sj == 3) return CUBE_POB;
        return NONE;
    case 2:
        if (sj == 1) return SPHERE_CUBE;
        if (sj == 2) return SPHERE_SPHERE;
        if (sj == 3 || sj == 6) return SPHERE_POB;
        return NONE;
    case 3:
        if (sj == 1) return POB_CUBE;
        if (sj == 2) return POB_SPHERE;
        if (sj == 3 || sj == 6) return POB_POB;
        return NONE;
    case 6:
        if (sj == 2) return POB_SPHERE;
        if (sj == 3) return POB_POB;
        if (sj == 6) return MESH_MESH;
        return NONE;
    default: return NONE;
    }
}

}  // namespace

int CPhysic::IsObj1CollidingObj2(int i, int j, int add, int t) {
    CPhysicObject &a = *bodies[i], &b = *bodies[j];
    switch (TestFor(a.shapeType, b.shapeType)) {
    case SPHERE_SPHERE: return IsSphere1CollidingSphere2(i, j, add, t);
    case SPHERE_CUBE: return IsSphere1CollidingCube2(i, j, add, t);
    case CUBE_SPHERE: return IsCube1CollidingSphere2(i, j, add, t);
    case CUBE_CUBE: return IsCube1CollidingCube2(i, j, add, t);
    // A shape that has lost its box tree meets nothing through it.
    case CUBE_POB: return b.pob ? IsCube1CollidingPob2(i, j, b.pob, add, t) : 0;
    case SPHERE_POB: return b.pob ? IsSphere1CollidingPob2(i, j, b.pob, add, t) : 0;
    case POB_CUBE: return a.pob ? IsPob1CollidingCube2(i, j, a.pob, add, t) : 0;
    case POB_SPHERE: return a.pob ? IsPob1CollidingSphere2(i, j, a.pob, add, t) : 0;
    case POB_POB: return a.pob && b.pob ? IsPob1CollidingPob2(i, j, a.pob, b.pob, add, t, 0) : 0;
    case MESH_MESH:
        if (!a.pob || !b.pob) return 0;
        if (a.fullMesh && b.fullMesh) {
            if (!IsPobClosing1CollidingPobClosing2(i, j, a.pob, b.pob, 0, t)) return 0;
            return IsObject1CollidingObject2(i, j, add, t);
        }
        return IsPobClosing1CollidingPobClosing2(i, j, a.pob, b.pob, add, t);
    default: return 0;
    }
}

bool CPhysic::IsPairTestSymmetric(int i, int j) const {
    // Sphere against sphere compares one distance; cube against cube runs
    // the same axes and the same segment crossings in either order; a pair
    // without a test answers 0 both ways; a cube or sphere against a box
    // tree walks the same tree with the same leaf test in either order.
    // Sphere against cube tries three axes and cube against sphere seven,
    // and two trees are split in a different order, so their answers may
    // differ.
    const PairTest a = TestFor(bodies[i]->shapeType, bodies[j]->shapeType);
    const PairTest b = TestFor(bodies[j]->shapeType, bodies[i]->shapeType);
    if (a == NONE && b == NONE) return true;
    return a == SPHERE_SPHERE || a == CUBE_CUBE || a == CUBE_POB || a == POB_CUBE || a == SPHERE_POB ||
           a == POB_SPHERE;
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
