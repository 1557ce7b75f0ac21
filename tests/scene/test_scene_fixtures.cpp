// Older forms of the scene file, from the files tests/scene/make_fixtures.py
// writes with struct and raw zlib deflate: animation chunk kinds 1 to 7,
// script text forms 1 to 3, smoothing form 1 and link form 1.
#include "scene_fixtures.h"

#include "anim/anim.h"
#include "scene/scene_file.h"

#include <gtest/gtest.h>

namespace {

// Returns the path by value, so a c_str() taken inside a Load call stays valid until that call has
// returned.
std::string FixtureFilePath(const char *name) { return std::string(ENGINE_SOURCE_DIR) + "/tests/scene/data/" + name; }

}  // namespace

// Later kinds carry more channels, so the expected values switch at kind thresholds: at kind 4
// SkeletonKeys[0][1] is 5 while MorphKeys[0][1] is still 0, and from kind 5 it is 8.
TEST(SceneFixtures, AnimationKinds) {
    std::unique_ptr<AnimContainer> anim(new AnimContainer());
    // Cleared once before the loop; the seven loads then fill this same container, in ascending
    // kind.
    memset((void *)anim.get(), 0, sizeof(AnimContainer));
    for (int kind = 1; kind <= 7; kind++) {
        char name[32];
        snprintf(name, sizeof(name), "anim_kind%d.wox", kind);
        auto w = NewScene();
        w->Animation = anim.get();
        // Stopped before the post-load stage, which releases the key arrays
        // of the object slots a scene leaves free (these files have no
        // objects).
        ASSERT_EQ(w->Load((char *)FixtureFilePath(name).c_str(), WOX_LOAD_STOP_AFTER_IMAGES), 1) << name << ": " << WOXFileMessage;
        AnimContainer *a = anim.get();
        SCOPED_TRACE(name);
        EXPECT_EQ(a->present, 1);
        EXPECT_EQ(a->nFrames, 1);
        EXPECT_EQ(a->Speed, 10);
        EXPECT_EQ(a->Cut[0], 1);
        EXPECT_EQ(a->Cut[2047], 0);
        ASSERT_NE(a->Positions[0], nullptr);
        EXPECT_EQ(a->Positions[0][1].x, 11.0f);
        EXPECT_EQ(a->Rotations[0][0].y, 90.0f);
        EXPECT_EQ(a->AddedPositions[0][1].x, 21.0f);
        EXPECT_EQ(a->SkeletonKeys[0][1], kind >= 4 ? 5.0f : 0.0f);
        EXPECT_EQ(a->MorphKeys[0][1], kind >= 5 ? 8.0f : 0.0f);
        // Below kind 3 the expected s is 1, not the 0 left by the memset, so the load itself has
        // to write this default.
        EXPECT_EQ(a->AddedOrientations[0][1].s, kind >= 3 ? 0.0f : 1.0f);
        EXPECT_EQ(a->AddedOrientations[0][1].x, kind >= 3 ? 1.0f : 0.0f);
        if (kind >= 2) {
            EXPECT_EQ(a->SavedZoom, 2.5f);
            EXPECT_EQ(a->SavedOffset.z, 9.0f);
            EXPECT_EQ(a->ZoomKeys[1], 4.0f);
            EXPECT_EQ(a->CameraKeys[1].y, 1.0f);
        }
        // Slot 1 must still hold the null pointer from the memset: the fixtures fill slot 0 only.
        EXPECT_EQ(a->Positions[1], nullptr);
    }
    AnimRelease(anim.get());
}

TEST(SceneFixtures, LeadingForms) {
    for (int form = 1; form <= 3; form++) {
        char name[32], text[32];
        snprintf(name, sizeof(name), "leading_form%d.wox", form);
        snprintf(text, sizeof(text), "script form %d", form);
        auto w = NewScene();
        // Non-zero on purpose: the final check expects 0 here, which shows that the load
        // overwrites an offset already in the table.
        w->LinkTable[1].offsets[0].Init(3, 3, 3);
        ASSERT_EQ(w->Load((char *)FixtureFilePath(name).c_str(), 0), 0) << name << ": " << WOXFileMessage;
        ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
        SCOPED_TRACE(name);
        EXPECT_STREQ(w->ScriptText, text);
        // Only form 3 brings script words; after forms 1 and 2 the entry reads 0.
        EXPECT_EQ(w->ScriptWords[15], form == 3 ? 115 : 0);
        EXPECT_EQ(w->WorldSmoothing[0], 2);
        EXPECT_EQ(w->WorldSmoothing[2047], 2);
        // Entries 0 to 2047 are the range the file fills, so 2048 is the first one past it and
        // stays 0.
        EXPECT_EQ(w->WorldSmoothing[2048], 0);
        // Stops the test on a wrong count, before the link entries are read.
        ASSERT_EQ(w->nLinks, 2);
        EXPECT_EQ(w->LinkTable[0].parent, 5);
        EXPECT_EQ(w->LinkTable[0].count, 2);
        EXPECT_EQ(w->LinkTable[0].children[1], 7);
        EXPECT_EQ(w->LinkTable[1].parent, 8);
        EXPECT_EQ(w->LinkTable[1].children[0], 9);
        EXPECT_EQ(w->LinkTable[1].offsets[0].x, 0.0f);
    }
}
