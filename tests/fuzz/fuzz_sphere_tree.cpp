// libFuzzer target: "BALLSv1" sphere-tree files as outside input. A load
// either fails and leaves the tree as it was, or gives a tree that stores
// back to the same bytes (reserved bytes as zeros) and that the collision
// walks and the speed-limit test go through safely.
#include "physics/physic.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

CPhysic &World() {
    static CPhysic *w = [] {
        CPhysic *x = new CPhysic();
        x->Reset();
        x->AddPlan(0, 1, 0, 0, 0, 0);
        return x;
    }();
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CSphereTree tree;
    if (!tree.LoadBytes(data, size, 1.0f)) {
        if (tree.count != 0 || tree.nodes) __builtin_trap();
        return 0;
    }
    std::vector<uint8_t> stored = tree.SaveBytes();
    // Bytes after the last node are not read, so they are not stored again.
    if (stored.size() > size || stored.size() != 16 + 56 * (size_t)tree.count) __builtin_trap();
    // Only the magic, the levels word and the reserved bytes may differ.
    for (size_t k = 16; k < stored.size(); k++)
        if ((k - 16) % 56 < 23 && stored[k] != data[k]) __builtin_trap();
    // The stored bytes load again; doubled, only a size that overflows to
    // infinity may make them refuse.
    CSphereTree again;
    if (!again.LoadBytes(stored.data(), stored.size(), 1.0f) || again.count != tree.count) __builtin_trap();
    again.Free();
    CSphereTree doubled;
    if (doubled.LoadBytes(stored.data(), stored.size(), 2.0f) ? doubled.count != tree.count : doubled.count != 0)
        __builtin_trap();
    doubled.Free();

    if (tree.count > 0) {
        CPhysic &w = World();
        CPhysicObject body, ball;
        body.IsASphereTree();
        body.sphereTree->count = tree.count;
        body.sphereTree->nodes = tree.nodes;
        tree.nodes = nullptr;
        tree.count = 0;
        body.orientation.Id();
        body.worldMatrix = body.ActualMatrix();
        body.orientationMatrix = body.ActualOrientationMatrix();
        body.radius = 1.0f;
        ball.IsASphere();
        ball.radius = 1.0f;
        w.bodies[0] = &body;
        w.bodies[1] = &ball;
        w.bodyCount = 2;
        const int root = body.sphereTree->count - 1;
        CVector v = MakeVector(1, 2, 3), spin = MakeVector(0, 0, 0);
        w.IsSphereTreeVelocityTooHigh(0, root, 0.5f, v, spin);
        w.IsSphere1CollidingSphereTree2(1, 0, root, 1, 0);
        w.IsSphereTree1CollidingSphere2(0, 1, root, 1, 0);
        w.IsSphereTree1CollidingSphereTree2(0, 0, root, root, 1, 0, 0);
        w.IsObjCollidingPlane(0, 0, 1, 0);
        w.contacts[0].Free();
        w.bodyCount = 0;
    }
    tree.Free();
    return 0;
}
