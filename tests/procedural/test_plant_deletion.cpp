// Deleting a plant of the main scene: the last pair moves into its slot and
// a clone that shows the deleted pair's geometry keeps it drawable.
#include <gtest/gtest.h>

#include "mesh/object3d.h"
#include "scene/edit_selection.h"
#include "scene/housekeeping.h"
#include "scene/scene_file.h"
#include "scene/scene_source.h"
#include "scene/vegetal.h"
#include "tests/scene/scene_fixtures.h"

namespace {

// A version 3 plant entry (128 bytes) at (x, 0, 0).
void Entry(Bytes &b, float branch, float x) {
    b.i32(2);
    const float f[9] = {1.0f, 0.6f, 0.08f, branch, 0.3f, 6.0f, 40.0f, 0.3f, 2.0f};
    for (float v : f) b.f32(v);
    b.f32(2.0f).f32(0.0f);
    for (int i = 0; i < 6; i++) b.f32(0.0f);
    for (int i = 0; i < 10; i++) b.i32(10 + i);
    b.f32(x).f32(0.0f).f32(0.0f);
    b.i32(0);
}

}  // namespace

TEST(PlantDeletion, CloneKeepsTheSharedGeometry) {
    Bytes content;
    content.i32(3);
    Entry(content, 0.6f, 1.0f);  // 0: grown
    Entry(content, 0.8f, 2.0f);  // 1: grown
    Entry(content, 0.6f, 3.0f);  // 2: a clone of 0
    WOXHeader h = ZeroHeader();
    h.vegetalForm = 3;
    Bytes file;
    file.raw(&h, sizeof h).block(content);
    SetWOXTemporaryFile((char *)file.b.data(), file.b.size());
    ASSERT_EQ(Scene.Load(nullptr, 0), 0) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    SetWOXTemporaryFile(nullptr);
    ASSERT_EQ(Scene.nVegetals, 3);
    CVegetal *clone = Scene.Vegetals[2][0];
    ASSERT_EQ(clone->Shared, 1);
    CObject3D *shared = clone->Meshes[0];
    ASSERT_NE(shared, nullptr);

    Scene.firstSelectedWorldObject = 0;
    DeleteVegetal();
    ASSERT_EQ(Scene.nVegetals, 2);
    EXPECT_EQ(Scene.Vegetals[0][0], clone) << "the last pair moved into the slot";
    EXPECT_EQ(Scene.Vegetals[2][0], nullptr);
    EXPECT_EQ(clone->Shared, 0) << "the clone owns the geometry now";
    EXPECT_EQ(clone->Meshes[0], shared);
    EXPECT_GT(shared->nVertices, 0);  // still alive (ASan)
    EXPECT_EQ(Scene.firstSelectedWorldObject, 1) << "nearest to x = 1 is the plant at x = 2";

    // The plant of no clone, then the last: the switches go back to 0.
    TOGGLE_GREEN = BIDULE_SELECTED = 1;
    DeleteVegetal();
    Scene.firstSelectedWorldObject = 0;
    DeleteVegetal();
    EXPECT_EQ(Scene.nVegetals, 0);
    EXPECT_EQ(TOGGLE_GREEN, 0);
    EXPECT_EQ(BIDULE_SELECTED, 0);
    Scene.firstSelectedWorldObject = 0;
    DeleteVegetal();  // nothing left: nothing happens
    Scene.ResetWorldObjectsAnd(0);
}
