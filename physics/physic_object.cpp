/*
 * Starts a body with identity matrices and releases its trees, nulling each pointer so that the
 * destructor can follow an explicit Free.
 */
#include "physics/physic_object.h"

#include "mesh/pob.h"

#include <cstdlib>

void CSphereTree::Free() {
    count = 0;
    free(nodes);
    nodes = nullptr;
}

CPhysicObject::CPhysicObject() {
    inertia.Id();
    inverseInertia.Id();
    worldInverseInertia.Id();
    worldInertia.Id();
    worldMatrix.Id();
    orientationMatrix.Id();
    appliedForce.Init(0.0f, 0.0f, 0.0f);
}

CPhysicObject::~CPhysicObject() {
    Free();
    free(spherePartition);
    spherePartition = nullptr;
}

void CPhysicObject::Free() {
    if (sphereTree) {
        sphereTree->Free();
        delete sphereTree;
        sphereTree = nullptr;
    }
    FreePob(pob);
    pob = nullptr;
}

// The null test ends the recursion at the leaves and lets Free pass a body without a box tree.
void CPhysicObject::FreePob(CPOB *box) {
    if (!box) return;
    FreePob(box->Extra);
    FreePob(box->Child1);
    FreePob(box->Child2);
    delete box;
}
