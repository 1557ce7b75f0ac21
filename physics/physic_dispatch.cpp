// The shape-pair dispatch of the narrow phase: one test per pair of shape
// kinds, or none (the pair never touches).
#include "physics/physic.h"

#include "mesh/object3d.h"

namespace {

// The pairs that have a test; every other pair never touches.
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
    SPHERE_TREE,  // sphere i against the sphere tree of j
    SPHERE_CYL,   // sphere i as a ball against cylinder j
    POB_TREE,     // the box tree of i against the sphere tree of j
    POB_CYL,      // the box tree of i against cylinder j
    TREE_SPHERE,
    TREE_POB,
    TREE_TREE,    // gated by the two root boxes
    TREE_CYL,
    CYL_SPHERE,
    CYL_POB,
    CYL_TREE,
    CYL_CYL,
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
        if (sj == 4) return SPHERE_TREE;
        if (sj == 5) return SPHERE_CYL;
        return NONE;
    case 3:
        if (sj == 1) return POB_CUBE;
        if (sj == 2) return POB_SPHERE;
        if (sj == 3 || sj == 6) return POB_POB;
        if (sj == 4) return POB_TREE;
        if (sj == 5) return POB_CYL;
        return NONE;
    case 4:
        if (sj == 2) return TREE_SPHERE;
        if (sj == 3) return TREE_POB;
        if (sj == 4) return TREE_TREE;
        if (sj == 5) return TREE_CYL;
        return NONE;
    case 5:
        if (sj == 2) return CYL_SPHERE;
        if (sj == 3) return CYL_POB;
        if (sj == 4) return CYL_TREE;
        if (sj == 5) return CYL_CYL;
        return NONE;
    case 6:
        if (sj == 2) return POB_SPHERE;
        if (sj == 3) return POB_POB;
        if (sj == 6) return MESH_MESH;
        return NONE;
    default: return NONE;
    }
}

// The root of a body's sphere tree (its last node), -1 when it has none.
int RootOf(const CPhysicObject &b) {
    const CSphereTree *t = b.sphereTree;
    return t && t->nodes && t->count > 0 ? t->count - 1 : -1;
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
    // A body without its tree meets nothing through it.
    case SPHERE_TREE: return RootOf(b) >= 0 ? IsSphere1CollidingSphereTree2(i, j, RootOf(b), add, t) : 0;
    case SPHERE_CYL: return IsBall1CollidingCylinder2(i, j, a.position, a.radius, add, t);
    case POB_TREE:
        return a.pob && RootOf(b) >= 0 ? IsPob1CollidingSphereTree2(i, j, a.pob, RootOf(b), add, t) : 0;
    case POB_CYL: return a.pob ? IsPob1CollidingCylinder2(i, j, a.pob, add, t) : 0;
    case TREE_SPHERE: return RootOf(a) >= 0 ? IsSphereTree1CollidingSphere2(i, j, RootOf(a), add, t) : 0;
    case TREE_POB:
        return b.pob && RootOf(a) >= 0 ? IsSphereTree1CollidingPob2(i, j, RootOf(a), b.pob, add, t) : 0;
    case TREE_TREE:
        if (!a.pob || !b.pob || RootOf(a) < 0 || RootOf(b) < 0) return 0;
        if (!IsPobClosing1CollidingPobClosing2(i, j, a.pob, b.pob, 0, t)) return 0;
        return IsSphereTree1CollidingSphereTree2(i, j, RootOf(a), RootOf(b), add, t, 0);
    case TREE_CYL: return RootOf(a) >= 0 ? IsSphereTree1CollidingCylinder2(i, j, RootOf(a), add, t) : 0;
    case CYL_SPHERE: return IsCylinder1CollidingBall2(i, j, b.position, b.radius, add, t);
    case CYL_POB: return b.pob ? IsCylinder1CollidingPob2(i, j, b.pob, add, t) : 0;
    case CYL_TREE: return RootOf(b) >= 0 ? IsCylinder1CollidingSphereTree2(i, j, RootOf(b), add, t) : 0;
    case CYL_CYL: return IsCylinder1CollidingCylinder2(i, j, add, t);
    default: return 0;
    }
}

bool CPhysic::IsPairTestSymmetric(int i, int j) const {
    // Sphere against sphere compares one distance; cube against cube runs
    // the same axes and the same segment crossings in either order; a pair
    // without a test answers 0 both ways; a cube or sphere against a box
    // tree walks the same tree with the same leaf test in either order.
    // A sphere and a cylinder run the one ball test in either order; a
    // cylinder or a box tree against a sphere tree, and a cylinder against
    // a box tree, run the same walk with the same tests in either order.
    // Sphere against cube tries three axes and cube against sphere seven,
    // and two trees are split in a different order, so their answers may
    // differ.
    const PairTest a = TestFor(bodies[i]->shapeType, bodies[j]->shapeType);
    const PairTest b = TestFor(bodies[j]->shapeType, bodies[i]->shapeType);
    if (a == NONE && b == NONE) return true;
    return a == SPHERE_SPHERE || a == CUBE_CUBE || a == CUBE_POB || a == POB_CUBE || a == SPHERE_POB ||
           a == POB_SPHERE || a == SPHERE_CYL || a == CYL_SPHERE || a == POB_TREE || a == TREE_POB ||
           a == POB_CYL || a == CYL_POB || a == CYL_TREE || a == TREE_CYL;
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
