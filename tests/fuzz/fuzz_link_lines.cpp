// libFuzzer target: link lines ("SLINK", "DLINK") in the property text of
// an added object, as a scene file gives them. The text (not necessarily
// terminated) becomes the text of added objects 0 to 2, props of one
// environment, and its lines are made into joints in the three variants;
// a joint system is then removed and the lines read again (the object's
// link pointer must not reach the freed system), the chains are set up and
// assembled, and the world takes a step when its systems are small. The
// tag lookup reads the same text.
#include "mesh/object3d.h"
#include "physics/physics_env.h"
#include "scene/wox.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const int kLinkProps = 4;

CPhysic *LinkFuzzWorld() {
    static CPhysic *w = [] {
        ActualScene = &Scene;
        PhysicMultithreadToggle = false;
        for (int n = 0; n < kLinkProps; n++) {
            CObject3D *o = new CObject3D;
            o->Cube(1, 1, 1);
            o->Coo.Init((float)n, 0.0f, 0.0f);
            o->Rot.Init(0.0f, 0.0f, 0.0f);
            Scene.addedObjects[n] = o;
        }
        strcpy(Scene.addedObjects[3]->Name, "TAG");
        Scene.nbAddedObjects = kLinkProps;
        CPhysic *x = new CPhysic();
        x->Reset();
        x->SetIterations(2);
        x->SetTimeInterval(0.035f);
        x->AddPlan(0, -1, 0, 10, 0.3f, 0.3f);
        EnvPhysic[0] = x;
        for (int n = 0; n < kLinkProps; n++) PhysicsAddProp(0, n);
        return x;
    }();
    return w;
}

void LinkFuzzText(CObject3D *o, const uint8_t *data, size_t size) {
    free(o->Text);
    o->Text = (char *)malloc(size ? size : 1);
    if (size) memcpy(o->Text, data, size);
    else o->Text[0] = 0;
    o->TextSize = size ? (int32_t)size : 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) return 0;
    CPhysic *w = LinkFuzzWorld();
    w->FreeJoints();
    for (int n = 0; n < kLinkProps; n++) {
        CObject3D *o = Scene.addedObjects[n];
        o->LinkJoint = nullptr;
        LinkFuzzText(o, data, size);
        Props[n]->jointed = 0;
    }
    PhysicsLinkLines(0, 0, 0, 0.1f);
    PhysicsLinkLines(0, 1, 1, 0.1f);
    PhysicsLinkLines(0, 2, 0, 0.5f);
    if (w->jointCount > 0) PhysicsDeleteJointSystem(0, 0);
    PhysicsLinkLines(0, 0, 1, 0.1f);

    bool small = true;
    for (int i = 0; i < w->jointCount; i++) {
        CPhysicJoint *head = w->joints[i];
        head->setupJacobian();
        if (head->slotCount > PHYSIC_JOINT_SLOTS) __builtin_trap();
        const int n = 6 * head->slotCount + head->totalRows;
        if (n > 96) {
            small = false;
            continue;
        }
        CMatrix_MxN A;
        A.Init(n, n);
        head->BigJacobianPatch(&A, 6 * head->slotsUsed, -1);
    }
    if (small) w->CalculateScene();
    char prefix[8] = {0};
    memcpy(prefix, data, size < 7 ? size : 7);
    PhysicsAddedTag(prefix, (int)size);
    // Back to the start for the next input.
    w->FreeJoints();
    for (int n = 0; n < kLinkProps; n++) {
        Scene.addedObjects[n]->LinkJoint = nullptr;
        Props[n]->position.Init((float)n, 0.0f, 0.0f);
        Props[n]->velocity.Init(0.0f, 0.0f, 0.0f);
        Props[n]->angularVelocity.Init(0.0f, 0.0f, 0.0f);
        Props[n]->orientation.Id();
    }
    return 0;
}
