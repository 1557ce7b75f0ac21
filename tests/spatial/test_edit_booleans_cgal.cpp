// The union and the common surface of the edit commands (two halves on two
// worker threads, each result cleaned) on two crossing spheres of the
// scene, against CGAL's corefinement volumes.
#include "edit/booleans.h"
#include "edit/edit_objects.h"
#include "edit/edit_state.h"
#include "mesh/object3d.h"
#include "scene/wox.h"
#include "solid_fixtures.h"

#include <gtest/gtest.h>

namespace {

void EditBoolEmpty() {
    for (int i = 0; i < Scene.nbObjects; i++) {
        EditReleaseObject(Scene.objects[i]);
        Scene.objects[i] = nullptr;
    }
    Scene.nbObjects = 0;
}

// The two balls as world objects 0 (current) and 1 (previous).
void EditBoolScene(const CObject3D &a, const CObject3D &b) {
    EditBoolEmpty();
    EditStateReset();
    for (const CObject3D *m : {&a, &b}) {
        CObject3D *c = const_cast<CObject3D *>(m)->Duplicate2();
        c->Env = 1;
        EditAppendWorld(&Scene, c);
    }
    Scene.firstSelectedWorldObject = 0;
    Scene.secondSelectedWorldObject = 1;
}

double EditBoolVolume() {
    double v = 0;
    for (int i = 0; i < Scene.nbObjects; i++) v += solid::Volume(Scene.objects[i]);
    return v;
}

}  // namespace

TEST(EditBooleansThreads, CrossingSpheresMatchCgal) {
    if (!cgal_oracle::Available()) GTEST_SKIP() << "built without CGAL";
    solid::Mesh a = solid::Ball(1.0f, 12), b = solid::Ball(0.8f, 10, 0.7f, 0.2f, 0.1f);
    const cgal_oracle::Soup sa = solid::ToSoup(*a), sb = solid::ToSoup(*b);
    const double u = cgal_oracle::BooleanVolume(sa, sb, 0), i = cgal_oracle::BooleanVolume(sa, sb, 1);
    ASSERT_GT(u, 0);
    ASSERT_GT(i, 0);
    EditBoolScene(*a, *b);
    BooleanAdd(&Scene);
    ASSERT_EQ(Scene.nbObjects, 2);
    EXPECT_NEAR(EditBoolVolume(), u, 2e-3 * u);
    EditBoolScene(*a, *b);
    BooleanSub(&Scene);
    ASSERT_EQ(Scene.nbObjects, 2);
    EXPECT_NEAR(EditBoolVolume(), i, 2e-3 * u);
    EditBoolEmpty();
}
