// The scene file: header, leading blocks, settings, animation chunk and
// file, load and save sequences, refusals of damaged or unreadable files.
#include "scene_fixtures.h"

#include "anim/anim.h"
#include "core/datacontainer.h"
#include "mesh/object3d.h"
#include "scene/scene_file.h"
#include "scene/scene_source.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Scenes are written to temporary files or built byte by byte, read back, and judged by the
// fields, the return value and WOXFileMessage. A reader given a null path or null FILE takes its
// bytes from the image last handed to SetWOXTemporaryFile, so that vector has to outlive the load.
// Load returns 0 for a refused file as well as a complete one, and WOXFileRefused tells the two
// apart. The image cursor, the progress list, the default animation container and the block table
// are shared by the whole process, so tests clear or restore what they touch.
std::vector<std::pair<std::string, float>> progress;
void Record(const char *text, float f) { progress.emplace_back(text, f); }

// A scene made in code with every part the frame can store.
void Fill(WOX *w, AnimContainer *anim) {
    snprintf(w->Comment, sizeof(w->Comment), "a comment");
    // Byte i holds i * 7, so the last of the ten is 63, the value the round trip looks for.
    char *thumb = (char *)malloc(10);
    for (int i = 0; i < 10; i++) thumb[i] = (char)(i * 7);
    w->SetThumb(thumb, 10);
    w->ScriptText = strdup("int main() { return 0; }");
    // The size counts the terminating zero: 24 characters give 25.
    w->ScriptTextSize = (int)strlen(w->ScriptText) + 1;
    w->ScriptWords[3] = 77;
    w->WorldSmoothing[5] = 2;
    // Both calls name parent 2, so they share one table entry with two children. The call for
    // parent 8 opens a second entry, which makes nLinks 2.
    w->setlink(2, 3, CVector{1, 2, 3});
    w->setlink(2, 4, CVector{4, 5, 6});
    // The last argument comes back as the entry's mode, 2.
    w->setlink(8, 9, CVector{0, 0, 1}, 2.0f);
    w->CameraXDep = 100;
    w->CameraZoom = 12.5f;
    w->Glow = 4;
    w->SceneIDGroups[1] = 3;
    w->MetaballsPercent = 40;
    w->Ambient.Init(0.2f, 0.3f, 0.4f, 1.0f);
    w->DaylightColor[0] = 0.5f;
    // The length of 8 leaves out the literal's terminating zero.
    w->SavingInsideFile("music.ogg", "OggS....", 8);
    if (anim) {
        // Callers pass the same container again and again, so the keys of the previous fill are
        // released before new ones are allocated.
        AnimRelease(anim);
        // The argument is the index of the last key, not a count: 2 gives keys 0, 1 and 2, which
        // is why CameraKeys[2] can be set below.
        ASSERT_TRUE(AnimAllocKeys(anim, 2));
        anim->present = 1;
        anim->nFrames = 2;
        anim->Speed = 12;
        anim->Cut[1] = 1;
        anim->CameraKeys[2].Init(1, 2, 3);
        anim->ZoomKeys[1] = 9.0f;
        w->Animation = anim;
    }
}

}  // namespace

// Random bytes put unlikely values in the fields, so a reader that corrected or rejected one would
// show up as a difference. The fixed seed gives the same 360 bytes on each run.
TEST(SceneFile, HeaderReadAndSaveGiveBackTheBytes) {
    std::mt19937 rng(31);
    std::vector<uint8_t> in(360);
    for (uint8_t &b : in) b = (uint8_t)rng();
    WOXHeader h;
    SetWOXTemporaryFile((char *)in.data(), in.size());
    // With a null FILE the header comes from the memory image.
    WOX::ReadHeader(&h, nullptr);
    EXPECT_EQ(MyFILEError, 0);
    // Drops the image so that nothing later in the process reads from this vector.
    SetWOXTemporaryFile(nullptr);
    const std::string path = TempPath("header.bin");
    FILE *f = fopen(path.c_str(), "wb");
    WOX::SaveHeader(&h, f);
    fclose(f);
    EXPECT_EQ(ReadFile(path), in);
    // The struct in memory has to match the file byte for byte, so a change to WOXHeader's field
    // order, sizes or padding fails here.
    EXPECT_EQ(memcmp(&h, in.data(), 360), 0);
}

// Each flag set goes through save, load and save again. Comparing the two files catches losses in
// fields that have no check of their own here, since a value dropped by the load would change the
// second file.
TEST(SceneFile, SaveLoadSaveIsByteIdenticalPerFlag) {
    const int flagSets[] = {0, WOX_SAVE_NORMAL_LEVEL, WOX_SAVE_RAW, WOX_SAVE_PACK, WOX_SAVE_PACK32,
                            WOX_SAVE_PACK | WOX_SAVE_PACK32, WOX_SAVE_OLD_FORMATS, WOX_SAVE_NO_GEOMETRY,
                            WOX_SAVE_NO_ANIMATION | WOX_SAVE_NO_SMOOTHING, WOX_SAVE_OLD_FORMATS | WOX_SAVE_PACK};
    std::unique_ptr<AnimContainer> anim(new AnimContainer());
    std::unique_ptr<AnimContainer> anim2(new AnimContainer());
    // Fill releases the container before its first allocation, so the release must not meet
    // leftover pointers.
    memset((void *)anim.get(), 0, sizeof(AnimContainer));
    memset((void *)anim2.get(), 0, sizeof(AnimContainer));
    for (int flags : flagSets) {
        auto a = NewScene();
        Fill(a.get(), anim.get());
        const std::string p1 = TempPath("rt1.wox"), p2 = TempPath("rt2.wox");
        ASSERT_EQ(a->Save((char *)p1.c_str(), false, 0, false, flags), 1) << WOXFileMessage;
        auto b = NewScene();
        // The loading scene gets its own container. Sharing the writer's would let a load that
        // read no keys pass on the keys Fill had put there.
        b->Animation = anim2.get();
        ASSERT_EQ(b->Load((char *)p1.c_str(), 0), 0) << WOXFileMessage << " flags " << flags;
        // A return of 0 does not prove success, so the refusal flag is asked separately.
        ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
        EXPECT_STREQ(b->Comment, "a comment");
        ASSERT_EQ(b->ThumbSize, 10);
        EXPECT_EQ(b->Thumb[9], (char)63);
        EXPECT_STREQ(b->ScriptText, "int main() { return 0; }");
        EXPECT_EQ(b->ScriptWords[3], 77);
        EXPECT_EQ(b->nLinks, 2);
        // The second child of the first link was given the offset (4, 5, 6).
        EXPECT_EQ(b->LinkTable[0].offsets[1].z, 6.0f);
        EXPECT_EQ(b->LinkTable[1].mode, 2);
        EXPECT_EQ(b->CameraZoom, 12.5f);
        EXPECT_EQ(b->Glow, 4);
        EXPECT_EQ(b->SceneIDGroups[1], 3);
        EXPECT_EQ(b->Ambient.g, 0.3f);
        EXPECT_EQ(b->DaylightColor[0], 0.5f);
        ASSERT_NE(b->LoadingInsideFile("music.ogg"), nullptr);
        EXPECT_EQ(b->WorldSmoothing[5], (flags & WOX_SAVE_NO_SMOOTHING) ? 0 : 2);
        // When the file has no animation, anim2 may still hold keys from an earlier flag set, so
        // its contents say nothing about this load.
        if (!(flags & WOX_SAVE_NO_ANIMATION)) {
            EXPECT_EQ(b->AnimationFilled, 1);
            EXPECT_EQ(anim2->nFrames, 2);
            EXPECT_EQ(anim2->Speed, 12);
            EXPECT_EQ(anim2->Cut[1], 1);
            EXPECT_EQ(anim2->CameraKeys[2].z, 3.0f);
            EXPECT_EQ(anim2->ZoomKeys[1], 9.0f);
        }
        ASSERT_EQ(b->Save((char *)p2.c_str(), false, 0, false, flags), 1) << WOXFileMessage;
        EXPECT_EQ(ReadFile(p1), ReadFile(p2)) << "flags " << flags;

        // The same bytes from a memory image load the same way.
        std::vector<uint8_t> image = ReadFile(p1);
        // The third scene loads into the container the second one has just filled, so existing
        // keys have to give way to new ones.
        auto c = NewScene();
        c->Animation = anim2.get();
        SetWOXTemporaryFile((char *)image.data(), image.size());
        ASSERT_EQ(c->Load(nullptr, 0), 0) << WOXFileMessage;
        ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
        EXPECT_EQ(MyFILEBuffer, nullptr);  // the cursor ends with the file
        EXPECT_STREQ(c->ScriptText, "int main() { return 0; }");
    }
    // The key arrays are released by hand before the unique_ptrs delete the containers.
    AnimRelease(anim.get());
    AnimRelease(anim2.get());
}

// Pins the callback's texts, fractions, order and repeats. Floats are compared exactly, so the
// loader has to report the very values listed.
TEST(SceneFile, ProgressSequence) {
    auto a = NewScene();
    const std::string p = TempPath("progress.wox");
    ASSERT_EQ(a->Save((char *)p.c_str(), false, 0, false, 0), 1);
    auto b = NewScene();
    b->LoadProgress = Record;
    // The list is global and Record only appends, so it is emptied before each load that is
    // measured.
    progress.clear();
    EXPECT_EQ(b->Load((char *)p.c_str()), 0);
    EXPECT_FALSE(WOXFileRefused()) << WOXFileMessage;
    const std::vector<std::pair<std::string, float>> want = {
        {"keyframes...", 0.0f},  {"vegetals...", 0.05f},     {"world precalc...", 0.1f},
        {"lightmaps...", 0.15f}, {"world objects...", 0.2f}, {"objects added...", 0.25f},
        {"misc stuffs...", 0.3f}, {"textures...", 0.35f},     {"bump maps...", 0.5f},
        {"...", 0.65f},          {"...", 0.65f},             {"post...", 0.65f},
        {"bounds, links...", 0.7f}, {"compile needed shaders...", 0.7f},
        {"ligthing and shadows...", 0.75f}, {"settings...", 1.0f}};
    EXPECT_EQ(progress, want);
    progress.clear();
    // The early stop returns 1, unlike the 0 of a full load, and the last report must be one of
    // the "..." steps that follow the bump maps.
    EXPECT_EQ(b->Load((char *)p.c_str(), WOX_LOAD_STOP_AFTER_IMAGES), 1);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first, "...");
}

// One scene object takes all the damaged images in turn, so this also checks that a refusal leaves
// it fit for the next load.
TEST(SceneFile, TruncatedAndFlippedImagesAreRefused) {
    std::unique_ptr<AnimContainer> anim(new AnimContainer());
    memset((void *)anim.get(), 0, sizeof(AnimContainer));
    auto a = NewScene();
    Fill(a.get(), anim.get());
    const std::string p = TempPath("damaged.wox");
    ASSERT_EQ(a->Save((char *)p.c_str(), false, 0, false, 0), 1);
    const std::vector<uint8_t> good = ReadFile(p);
    auto b = NewScene();
    b->Animation = anim.get();
    // Every cut before the end is refused; the step keeps the test short.
    for (size_t n = 0; n < good.size(); n += (n < 400 ? 1 : 97)) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + n);
        SetWOXTemporaryFile((char *)cut.data(), cut.size());
        ASSERT_TRUE(Refused(b->Load(nullptr, 0))) << "cut at " << n;
        EXPECT_EQ(MyFILEBuffer, nullptr);
        // The comment sits in an early block, so for the longer cuts it has already been read when
        // the refusal comes and must be emptied again.
        EXPECT_EQ(b->Comment[0], 0);
    }
    std::mt19937 rng(5);
    for (int t = 0; t < 300; t++) {
        std::vector<uint8_t> bad = good;
        // Flips a single bit: a shift of 3, for example, toggles 0x08 in the chosen byte.
        bad[rng() % bad.size()] ^= (uint8_t)(1u << (rng() % 8));
        SetWOXTemporaryFile((char *)bad.data(), bad.size());
        const int r = b->Load(nullptr, 0);
        // A flip may land in plain data and load normally, or break the structure and be refused.
        // Both return 0, so the test only asks that Load comes back with that value and lets go of
        // the image.
        EXPECT_EQ(r, 0);
        EXPECT_EQ(MyFILEBuffer, nullptr);
    }
    // A memory image takes the place of files on disk, so it is cleared before a missing path is
    // tried.
    SetWOXTemporaryFile(nullptr);
    EXPECT_TRUE(Refused(b->Load((char *)TempPath("missing.wox").c_str(), 0)));
    AnimRelease(anim.get());
}

// Each row changes a header that otherwise asks for no block, so the refusal can only come from
// the block under test, and the message has to name it.
TEST(SceneFile, UnreadableBlocksAreRefusedByName) {
    struct {
        void (*set)(WOXHeader &);
        const char *name;
    } rows[] = {
        {[](WOXHeader &h) { h.vegetalForm = 3; }, "vegetation"},
        // A single quantised pre-calculation block that is empty.
        {[](WOXHeader &h) { h.precalcVersion = 3; h.texturePacking = 3; h.worldVersion = 1; }, "world pre-calculation"},
        // Texture, bump-map and legacy blocks of zeros run off the end.
        {[](WOXHeader &h) { h.textureVersion = 2; }, "texture block"},
        {[](WOXHeader &h) { h.bumpVersion = 2; }, "bump-map block"},
        {[](WOXHeader &h) { h.skeletonVersion = 6; }, "skeleton trees"},
    };
    for (auto &r : rows) {
        WOXHeader h = ZeroHeader();
        r.set(h);
        Bytes b;
        // The 64 zero bytes after the header give the block something to read, so the failure is
        // not just an empty file.
        b.raw(&h, sizeof(h)).zeros(64);
        auto w = NewScene();
        SetWOXTemporaryFile((char *)b.b.data(), b.b.size());
        EXPECT_TRUE(Refused(w->Load(nullptr, 0)));
        EXPECT_NE(strstr(WOXFileMessage, r.name), nullptr) << WOXFileMessage;
    }
    // A world-object block announcing one record.
    WOXHeader h = ZeroHeader();
    h.worldVersion = 3;
    h.compression = 2;
    Bytes b;
    // The record count of 1 is followed by zeros in place of a record.
    b.raw(&h, sizeof(h)).i32(1).zeros(64);
    auto w = NewScene();
    SetWOXTemporaryFile((char *)b.b.data(), b.b.size());
    EXPECT_TRUE(Refused(w->Load(nullptr, 0)));
    EXPECT_NE(strstr(WOXFileMessage, "world-object block"), nullptr);
}

// The bytes are appended in the order the loader consumes them: script, smoothing, links, view
// settings, ambient. No block carries a length here, so one wrong size shifts all that follows.
TEST(SceneFile, OlderLeadingForms) {
    // Script form 3, smoothing form 1, link form 1, no comment, view
    // settings version 1, ambient kind 1.
    WOXHeader h = ZeroHeader();
    h.scriptForm = 3;
    h.smoothingForm = 1;
    h.linkForm = 1;
    h.recordForm = 1;
    h.colourForm = 1;
    Bytes b;
    b.raw(&h, sizeof(h));
    // Script form 3 is a fixed 131,072-byte text followed by sixteen script words. The zero fill
    // terminates the ten characters copied in.
    std::vector<uint8_t> script(131072, 0);
    memcpy(script.data(), "old script", 10);
    b.raw(script.data(), script.size());
    for (int i = 0; i < 16; i++) b.i32(i);
    // Form 1 stores 2,048 smoothing bytes. Entry 2047 must therefore read 1 and entry 2048 stay 0.
    std::vector<uint8_t> smooth(2048, 1);
    b.raw(smooth.data(), smooth.size());
    // One link: parent 9, a word whose low half is 2 and whose high half is 1, then four child
    // slots. Count must come back as 2, without the high half, and the second child as 12.
    b.i32(1).i16(9).i16(0).i32(0x00010002).i16(11).i16(12).i16(0).i16(0);
    // View settings version 1: edit target 1 spreads over the groups.
    b.i32(5).i32(6).i32(0).i32(0).i32(0);
    // A tag byte precedes each value. With tag 0xFF the value's four bytes are still consumed but
    // not applied, so 77 is dropped, while 33 behind tag 0 is kept.
    b.u8(0xFF).i32(77).u8(0).i32(33).u8(0).f32(0.5f).u8(0).i32(9);
    b.i32(1).i32(0).i32(0).i32(0).i32(0).u8(0).u8(0).u8(0).u8(0);
    // Ambient kind 1: both ambient colours the same.
    b.f32(0.7f).f32(0.6f).f32(0.5f).f32(1).zeros(16).zeros(16).f32(0).f32(-1).f32(0);
    auto w = NewScene();
    // Sevens are planted so that the zero expected later proves the load cleared the offset, not
    // that it was zero all along.
    w->LinkTable[0].offsets[1].Init(7, 7, 7);  // a form 1 entry has no offsets
    SetWOXTemporaryFile((char *)b.b.data(), b.b.size());
    ASSERT_EQ(w->Load(nullptr, 0), 0) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    EXPECT_STREQ(w->ScriptText, "old script");
    EXPECT_EQ(w->ScriptWords[15], 15);
    EXPECT_EQ(w->WorldSmoothing[2047], 1);
    EXPECT_EQ(w->WorldSmoothing[2048], 0);
    ASSERT_EQ(w->nLinks, 1);
    EXPECT_EQ(w->LinkTable[0].parent, 9);
    EXPECT_EQ(w->LinkTable[0].count, 2);
    EXPECT_EQ(w->LinkTable[0].children[1], 12);
    EXPECT_EQ(w->LinkTable[0].offsets[1].x, 0.0f);
    EXPECT_EQ(w->CameraXDep, 0);   // tag 0xFF: unchanged
    EXPECT_EQ(w->CameraYDep, 33);  // tag 0 applies
    EXPECT_EQ(w->CameraZoom, 5.0f);
    EXPECT_EQ(w->Glow, 0);         // glow tag 0
    EXPECT_EQ(w->GroupSelections[2], 5);
    EXPECT_EQ(w->GroupEditTargets[3], 1);
    EXPECT_EQ(w->RecordForm, 0);
    EXPECT_EQ(w->AmbientSecond.r, 0.7f);
    EXPECT_EQ(w->DayLightVector.y, -1.0f);
    EXPECT_EQ(w->Comment[0], 0);
}

// The rows try 257 links, one link with 33 children, sizes of 1 << 30 with only 16 bytes left, and
// a negative size. Each must be refused before it is used to index a table or size a buffer.
TEST(SceneFile, CountsBeyondTheirTablesAreRefused) {
    struct {
        void (*set)(WOXHeader &);
        std::vector<int32_t> body;
    } rows[] = {
        {[](WOXHeader &h) { h.linkForm = 2; }, {257}},
        {[](WOXHeader &h) { h.linkForm = 2; }, {1, 0, 33}},
        {[](WOXHeader &h) { h.thumb = 1; }, {1 << 30}},
        {[](WOXHeader &h) { h.scriptForm = 4; }, {1 << 30}},
        {[](WOXHeader &h) { h.thumb = 1; }, {-5}},
    };
    for (auto &r : rows) {
        WOXHeader h = ZeroHeader();
        r.set(h);
        Bytes b;
        b.raw(&h, sizeof(h));
        for (int32_t v : r.body) b.i32(v);
        b.zeros(16);
        auto w = NewScene();
        SetWOXTemporaryFile((char *)b.b.data(), b.b.size());
        EXPECT_TRUE(Refused(w->Load(nullptr, 0))) << r.body[0];
    }
}

namespace {

// A raw animation chunk of kind 1 to 6 with N = 0, W = 1, A = 1.
Bytes RawChunk(int kind) {
    Bytes b;
    // The length 4 takes in the string's terminating zero. The fourth integer is N, the last
    // frame; 2,048 cut flags follow, and the two integers after "XXX" are W and A.
    b.raw("ANM", 4).i32(1).i32(0).i32(0).i32(0).i32(10).zeros(2048).raw("XXX", 4).i32(1).i32(1);
    // From kind 2 on there are 40 bytes ahead of the camera keys and then 40 for each key. Here
    // the single key starts with (1, 2, 3).
    if (kind >= 2) b.zeros(40).f32(1).f32(2).f32(3).zeros(28);
    // The world object: 24 bytes ahead of its keys, then one 24-byte key whose position is (5, 6,
    // 7).
    b.f32(1).f32(1).f32(1).zeros(12).f32(5).f32(6).f32(7).zeros(12);
    // The skeleton key is absent before kind 4, an integer in kinds 4 and 5, and a float in kind
    // 6. All the forms that have it must read back as 3.
    if (kind >= 6) b.f32(3.0f);
    else if (kind >= 4) b.i32(3);
    // The added object has the same 24 plus 24 bytes. Its orientation follows from kind 3, and a
    // morph key from kind 5, an integer there and a float in kind 6.
    b.zeros(24).zeros(24);
    if (kind >= 3) b.f32(0.5f).f32(0.5f).f32(0.5f).f32(0.5f);
    if (kind >= 6) b.f32(2.0f);
    else if (kind == 5) b.i32(2);
    b.raw("END", 4);
    return b;
}

}  // namespace

// Values a kind does not store must take defaults: skeleton and morph keys 0, and an added
// orientation whose s is 1. One container serves all seven kinds, so a default that was not
// written would show the previous kind's value.
TEST(SceneFile, OlderAnimationKinds) {
    std::unique_ptr<AnimContainer> anim(new AnimContainer());
    memset((void *)anim.get(), 0, sizeof(AnimContainer));
    for (int kind = 1; kind <= 7; kind++) {
        WOXHeader h = ZeroHeader();
        h.animKind = (uint8_t)kind;
        Bytes b;
        b.raw(&h, sizeof(h));
        if (kind <= 6) {
            Bytes c = RawChunk(kind);
            b.raw(c.b.data(), c.b.size());
        } else {
            // Kind 7 hands its fields to Bytes::block and has no "XXX" or "END" marks. This one
            // has W = 1 and A = 0, so there is no added object to check.
            Bytes c;
            c.i32(1).i32(0).i32(0).i32(0).i32(10).zeros(2048).i32(1).i32(0).zeros(40).zeros(40);
            c.zeros(24).zeros(24).f32(3.0f);
            b.raw("ANM", 4).block(c);
        }
        auto w = NewScene();
        w->Animation = anim.get();
        // The chunk brings only 2,048 cut flags. Index 5000 lies beyond them, so the load has to
        // clear the rest of the table itself.
        anim->Cut[5000] = 1;
        SetWOXTemporaryFile((char *)b.b.data(), b.b.size());
        // Stopped before the post-load stage, which releases the key arrays
        // of the object slots a scene leaves free.
        ASSERT_EQ(w->Load(nullptr, WOX_LOAD_STOP_AFTER_IMAGES), 1) << "kind " << kind << ": " << WOXFileMessage;
        EXPECT_EQ(anim->present, 1);
        EXPECT_EQ(anim->Cut[5000], 0);
        ASSERT_NE(anim->Positions[0], nullptr);
        EXPECT_EQ(anim->Positions[1], nullptr);  // only the stored slots get arrays
        if (kind <= 6) {
            EXPECT_EQ(anim->Positions[0][0].x, 5.0f) << kind;
            EXPECT_EQ(anim->SkeletonKeys[0][0], kind >= 4 ? 3.0f : 0.0f) << kind;
            EXPECT_EQ(anim->MorphKeys[0][0], kind >= 5 ? 2.0f : 0.0f) << kind;
            EXPECT_EQ(anim->AddedOrientations[0][0].s, kind >= 3 ? 0.5f : 1.0f) << kind;
            if (kind >= 2) {
                EXPECT_EQ(anim->CameraKeys[0].z, 3.0f) << kind;
            }
        } else {
            EXPECT_EQ(anim->SkeletonKeys[0][0], 3.0f);
        }
    }
    AnimRelease(anim.get());
}

// An animation file is saved and reloaded from disk and from memory, then damaged. SaveAnim
// reports success as 0 while LoadAnim reports it as true.
TEST(SceneFile, AnimationFile) {
    std::unique_ptr<AnimContainer> anim(new AnimContainer());
    memset((void *)anim.get(), 0, sizeof(AnimContainer));
    auto w = NewScene();
    w->Animation = anim.get();
    ASSERT_TRUE(AnimAllocKeys(anim.get(), 0));
    // The present flag is stored as it stands: saved as 0, it must still be 0 after loading,
    // although keys were read.
    anim->present = 0;
    ASSERT_TRUE(AnimEnsureWorldSlot(anim.get(), 0, nullptr));
    anim->Positions[0][0].Init(1, 2, 3);
    // The scene has no real objects. The counts are raised only so that SaveAnim writes one record
    // of each sort, and go back to 0 straight after.
    w->nbObjects = 1;
    w->nbAddedObjects = 1;
    const std::string p = TempPath("keys.anm");
    EXPECT_EQ(w->SaveAnim((char *)p.c_str()), 0);
    w->nbObjects = w->nbAddedObjects = 0;
    const std::vector<uint8_t> bytes = ReadFile(p);
    // 24 bytes of mark and integers, 8,192 cut flags, 12 for "XXX" and the counts, 80 of camera,
    // 52 for the world object, 68 for the added one and 4 for "END" make 8,432.
    EXPECT_EQ(bytes.size(), 8432u);
    AnimRelease(anim.get());
    ASSERT_TRUE(w->LoadAnim((char *)p.c_str()));
    EXPECT_EQ(anim->present, 0);
    ASSERT_NE(anim->Positions[0], nullptr);
    EXPECT_EQ(anim->Positions[0][0].y, 2.0f);
    ASSERT_NE(anim->AddedPositions[0], nullptr);
    // From memory: the byte source is cleared afterwards.
    std::vector<uint8_t> image = bytes;
    SetWOXTemporaryFile((char *)image.data(), image.size());
    ASSERT_TRUE(w->LoadAnim(nullptr));
    EXPECT_EQ(MyFILEBuffer, nullptr);
    // Truncated or announcing too much: refused, the container released.
    for (size_t n : {size_t(10), size_t(8300), bytes.size() - 1}) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
        SetWOXTemporaryFile((char *)cut.data(), cut.size());
        EXPECT_FALSE(w->LoadAnim(nullptr)) << n;
        EXPECT_EQ(anim->CameraKeys, nullptr);
    }
    std::vector<uint8_t> big = bytes;
    const int32_t W = 9000;
    // W lies behind the 4-byte mark, five integers, 8,192 cut flags and "XXX": 4 + 20 + 8192 + 4 =
    // 8220.
    memcpy(big.data() + 8220, &W, 4);
    SetWOXTemporaryFile((char *)big.data(), big.size());
    EXPECT_FALSE(w->LoadAnim(nullptr));
    // One key per cut flag: the last key may be 8,191, in a file and in a
    // scene's chunk (raw kind 6, no object records).
    for (int32_t N : {8190, 8191, 8192}) {
        SCOPED_TRACE(N);
        Bytes keys;
        keys.raw("ANM", 4).i32(1).i32(0).i32(0).i32(N).i32(10).zeros(8192).raw("XXX", 4).i32(0).i32(0);
        // N + 1 camera keys are supplied even for N = 8192, so that refusal comes from the limit
        // and not from missing bytes.
        keys.zeros(40).zeros((size_t)40 * (N + 1)).raw("END", 4);
        SetWOXTemporaryFile((char *)keys.b.data(), keys.b.size());
        EXPECT_EQ(w->LoadAnim(nullptr), N <= 8191);
        if (N <= 8191) {
            EXPECT_EQ(anim->nFrames, N);
        }
        WOXHeader h = ZeroHeader();
        h.animKind = 6;
        Bytes chunk;
        // The chunk in a scene holds 2,048 cut flags where the file holds 8,192, yet the same
        // limit on N applies.
        chunk.raw("ANM", 4).i32(1).i32(0).i32(0).i32(N).i32(10).zeros(2048).raw("XXX", 4).i32(0).i32(0);
        chunk.zeros(40).zeros((size_t)40 * (N + 1)).raw("END", 4);
        Bytes file;
        file.raw(&h, sizeof(h)).raw(chunk.b.data(), chunk.b.size());
        auto s = NewScene();
        s->Animation = anim.get();
        SetWOXTemporaryFile((char *)file.b.data(), file.b.size());
        // An accepted chunk reaches the requested stop and returns 1; a refused one returns 0.
        EXPECT_EQ(s->Load(nullptr, WOX_LOAD_STOP_AFTER_IMAGES), N <= 8191 ? 1 : 0) << WOXFileMessage;
        if (N <= 8191) {
            EXPECT_EQ(anim->nFrames, N);
        } else {
            EXPECT_TRUE(WOXFileRefused());
        }
        // keys and file end with this pass, so the image must not still point at them.
        SetWOXTemporaryFile(nullptr);
    }
    AnimRelease(anim.get());
}

TEST(SceneFile, ChunkWithoutContainerLandsInTheDefaultOne) {
    // The default container still holds arrays of an earlier scene, with its
    // present flag cleared: they are released all the same.
    AnimRelease(&anim_container_by_default);
    // Four key entries are left from before. The chunk has N = 0, so nKeyEntries must drop to 1,
    // which shows the old arrays were replaced.
    ASSERT_TRUE(AnimAllocKeys(&anim_container_by_default, 3));
    anim_container_by_default.present = 0;
    WOXHeader h = ZeroHeader();
    h.animKind = 6;
    Bytes b;
    b.raw(&h, sizeof(h));
    Bytes c = RawChunk(6);
    b.raw(c.b.data(), c.b.size());
    auto w = NewScene();
    // The precondition of the test: with a container already attached, the default one would not
    // be used.
    ASSERT_EQ(w->Animation, nullptr);
    SetWOXTemporaryFile((char *)b.b.data(), b.b.size());
    ASSERT_EQ(w->Load(nullptr, WOX_LOAD_STOP_AFTER_IMAGES), 1) << WOXFileMessage;
    EXPECT_EQ(w->Animation, &anim_container_by_default);
    EXPECT_EQ(anim_container_by_default.nKeyEntries, 1);
    EXPECT_EQ(anim_container_by_default.SkeletonKeys[0][0], 3.0f);
    // The default container is global, so its keys would otherwise stay behind for later tests.
    AnimRelease(&anim_container_by_default);
}

namespace {

int customReads = 0;
// Stands in for the vegetation reader. It consumes nothing for form 0, and otherwise one integer
// that must be 0. Myfread is asked for four items of one byte, so a full read returns 4.
bool CustomVegetation(WOX *w, unsigned, FILE *f) {
    customReads++;
    if (w->Header.vegetalForm == 0) return true;
    int32_t n = 0;
    return Myfread(&n, 1, 4, f) == 4 && n == 0;
}

}  // namespace

// Form 3 is refused by the frame's own vegetation reader. Loading it with the replacement, and
// refusing the same bytes once the entry is restored, shows that the table decides which reader
// runs.
TEST(SceneFile, BlockTableEntriesReplaceTheFramesReaders) {
    WOXHeader h = ZeroHeader();
    h.vegetalForm = 3;
    Bytes b;
    b.raw(&h, sizeof(h)).i32(0);
    // The table is global, so the whole entry is kept and put back after use.
    const WOXBlock saved = WOXBlocks[WOX_BLOCK_VEGETATION];
    WOXBlocks[WOX_BLOCK_VEGETATION].read = CustomVegetation;
    auto w = NewScene();
    SetWOXTemporaryFile((char *)b.b.data(), b.b.size());
    EXPECT_EQ(w->Load(nullptr, 0), 0) << WOXFileMessage;
    EXPECT_FALSE(WOXFileRefused()) << WOXFileMessage;
    EXPECT_EQ(customReads, 1);
    WOXBlocks[WOX_BLOCK_VEGETATION] = saved;
    SetWOXTemporaryFile((char *)b.b.data(), b.b.size());
    EXPECT_TRUE(Refused(w->Load(nullptr, 0)));

    // A block writer that refuses the scene's content: nothing is written,
    // the header stays.
    WOXBlock refusing = WOXBlocks[WOX_BLOCK_TEXTURES];
    WOXBlocks[WOX_BLOCK_TEXTURES].writable = [](WOX *, int) {
        snprintf(WOXFileMessage, sizeof(WOXFileMessage), "texture block: refused");
        return false;
    };
    const std::string p = TempPath("refused.wox");
    // A file left by an earlier run would make the check for an empty result fail.
    remove(p.c_str());
    // A marker value: a Save that touched this header field before asking the writable hooks would
    // lose it.
    w->Header.reserved316 = 1234;
    EXPECT_EQ(w->Save((char *)p.c_str(), false, 0, false, 0), 0);
    EXPECT_NE(strstr(WOXFileMessage, "texture block"), nullptr);
    EXPECT_EQ(w->Header.reserved316, 1234);
    EXPECT_TRUE(ReadFile(p).empty());
    WOXBlocks[WOX_BLOCK_TEXTURES] = refusing;
    w->ResetWorldObjectsAnd(0);
}

namespace {

// The bytes of a scene of every part the frame stores, as the writer makes it.
std::vector<uint8_t> WrittenScene(AnimContainer *anim) {
    auto a = NewScene();
    Fill(a.get(), anim);
    const std::string p = TempPath("written.wox");
    // An empty vector signals a failed save, which callers check before they load.
    if (a->Save((char *)p.c_str(), false, 0, false, 0) != 1) return {};
    return ReadFile(p);
}

int LoadBytes(WOX *w, std::vector<uint8_t> &image) {
    SetWOXTemporaryFile((char *)image.data(), image.size());
    const int r = w->Load(nullptr, 0);
    // Clears the image whatever the load did. The refusal state and message can still be inspected
    // afterwards.
    SetWOXTemporaryFile(nullptr);
    return r;
}

}  // namespace

// Header values the writer never writes take the readings the blocks give
// them: the magic and the text are not read, a version above the ones the
// writer uses reads as the highest layout it names, a switch is on for any
// value but 0, and a form that stores nothing reads nothing. Only a form
// with no layout at all, whose bytes cannot be read, is refused by its
// block's name.
TEST(SceneFile, HeaderValuesTheWriterNeverWritesTakeTheirReadings) {
    // Each row saves a valid scene, overwrites one header field in the bytes and loads the result.
    // The blocks behind the header are unchanged, so the outcome shows how that single value is
    // read.
    struct Row {
        int offset, size;
        int32_t value;
        int saveFlags;           // of the written scene
        bool animation;          // the written scene has key frames
        const char *refusedBy;   // null: the file loads
        void (*check)(WOX *);
    };
    // saveFlags and animation matter where the new value selects a form that stores nothing. Those
    // blocks are left out when saving, at offsets 337 and 348, because bytes the reader does not
    // expect would be taken for the next block.
    const Row rows[] = {
        {0, 4, 0x5A595857, 0, true, nullptr, [](WOX *w) { EXPECT_STREQ(w->ScriptText, "int main() { return 0; }"); }},
        {200, 4, 0x41414141, 0, true, nullptr, [](WOX *w) { EXPECT_STREQ(w->Comment, "a comment"); }},
        {260, 4, 0x7fffffff, 0, true, nullptr, nullptr},
        {264, 4, 3, 0, true, nullptr, nullptr},
        {292, 2, 5, 0, true, nullptr,
         [](WOX *w) {
             // The layout of versions 3 and 4; the record-form switch only
             // for 4.
             EXPECT_EQ(w->CameraZoom, 12.5f);
             EXPECT_EQ(w->MetaballsPercent, 40);
             EXPECT_EQ(w->RecordForm, 0);
         }},
        {294, 2, 2, 0, true, nullptr, nullptr},
        {320, 4, 3, 0, true, nullptr, nullptr},
        {325, 1, 2, 0, true, nullptr, nullptr},
        {326, 1, 2, 0, true, nullptr, [](WOX *w) { EXPECT_EQ(w->Tessellation, 2); }},
        {327, 1, 2, 0, true, nullptr, nullptr},
        {332, 1, 5, 0, true, nullptr, nullptr},
        {336, 1, 2, 0, true, nullptr, [](WOX *w) { EXPECT_STREQ(w->Comment, "a comment"); }},
        {337, 1, 9, WOX_SAVE_NO_ANIMATION, false, nullptr,
         [](WOX *w) {
             // No chunk: the container stays as it was.
             EXPECT_EQ(w->Animation->present, 0);
             EXPECT_EQ(w->AnimationFilled, 0);
         }},
        {339, 1, 2, 0, true, nullptr, [](WOX *w) { EXPECT_EQ(w->ThumbSize, 10); }},
        {341, 1, 3, 0, true, nullptr, nullptr},
        {348, 1, 3, WOX_SAVE_NO_SMOOTHING, true, nullptr, [](WOX *w) { EXPECT_EQ(w->WorldSmoothing[5], 0); }},
        {349, 1, 2, 0, true, nullptr, nullptr},
        {352, 1, 2, 0, true, nullptr, nullptr},
        {353, 1, 2, 0, true, nullptr, [](WOX *w) { EXPECT_EQ(w->ShiftedTextures, 2); }},
        {356, 2, 3, 0, true, nullptr, [](WOX *w) { EXPECT_EQ(w->LoadingInsideFile("music.ogg"), nullptr); }},
        // The scene's own settings, Save's selector and the reserved fields.
        {272, 4, 0x7fffffff, 0, true, nullptr, nullptr},
        {284, 4, -1, 0, true, nullptr, nullptr},
        {316, 4, 77, 0, true, nullptr, nullptr},
        {324, 1, 200, 0, true, nullptr, nullptr},
        {334, 1, 154, 0, true, nullptr, nullptr},
        {340, 1, 255, 0, true, nullptr, nullptr},
        {354, 2, 0x7fff, 0, true, nullptr, nullptr},
        {358, 1, 255, 0, true, nullptr, nullptr},
        // Forms that have no layout.
        {268, 4, 5, 0, true, "scene lights: version 5", nullptr},
        {296, 4, 7, 0, true, "skeleton trees: version 7", nullptr},
        {329, 1, 4, 0, true, "vegetation block: version 4", nullptr},
        {330, 1, 3, 0, true, "ambient block: kind 3", nullptr},
    };
    std::unique_ptr<AnimContainer> anim(new AnimContainer());
    memset((void *)anim.get(), 0, sizeof(AnimContainer));
    std::unique_ptr<AnimContainer> anim2(new AnimContainer());
    memset((void *)anim2.get(), 0, sizeof(AnimContainer));
    for (const Row &r : rows) {
        SCOPED_TRACE(r.offset);
        auto a = NewScene();
        Fill(a.get(), r.animation ? anim.get() : nullptr);
        const std::string p = TempPath("written.wox");
        ASSERT_EQ(a->Save((char *)p.c_str(), false, 0, false, r.saveFlags), 1);
        std::vector<uint8_t> image = ReadFile(p);
        // Copies the first r.size bytes of the integer, which on a little-endian machine are its
        // low ones: value 5 with size 2 writes 05 00.
        memcpy(&image[(size_t)r.offset], &r.value, (size_t)r.size);
        auto w = NewScene();
        w->Animation = anim2.get();
        const int loaded = LoadBytes(w.get(), image);
        EXPECT_EQ(loaded, 0);
        EXPECT_EQ(MyFILEBuffer, nullptr);
        if (r.refusedBy) {
            EXPECT_TRUE(WOXFileRefused());
            // The text is compared whole, so the message must give the version or kind as well as
            // the block's name.
            EXPECT_STREQ(WOXFileMessage, r.refusedBy);
        } else {
            EXPECT_FALSE(WOXFileRefused()) << WOXFileMessage;
            if (r.check) r.check(w.get());
        }
        w->ResetWorldObjectsAnd(0);
        // The containers outlive the rows. Emptying both keeps one row's keys from satisfying the
        // checks of the next.
        AnimRelease(anim.get());
        AnimRelease(anim2.get());
    }
}

// Bytes after the last block are not read: the file loads as without them.
TEST(SceneFile, BytesPastTheLastBlockAreLeftUnread) {
    std::unique_ptr<AnimContainer> anim(new AnimContainer());
    memset((void *)anim.get(), 0, sizeof(AnimContainer));
    std::vector<uint8_t> image = WrittenScene(anim.get());
    ASSERT_FALSE(image.empty());
    auto w = NewScene();
    w->Animation = anim.get();
    // The same longer image is loaded from memory and then from disk, since the two sources find
    // their end in different ways.
    image.insert(image.end(), 16, 0xAB);
    ASSERT_EQ(LoadBytes(w.get(), image), 0);
    EXPECT_FALSE(WOXFileRefused()) << WOXFileMessage;
    EXPECT_STREQ(w->ScriptText, "int main() { return 0; }");
    ASSERT_NE(w->LoadingInsideFile("music.ogg"), nullptr);
    const std::string p = TempPath("longer.wox");
    WriteFile(p, image);
    EXPECT_EQ(w->Load((char *)p.c_str(), 0), 0);
    EXPECT_FALSE(WOXFileRefused()) << WOXFileMessage;
    EXPECT_NE(w->LoadingInsideFile("music.ogg"), nullptr);
    // A header whose fields ask for no block, on a file with more bytes.
    WOXHeader h = ZeroHeader();
    Bytes b;
    b.raw(&h, sizeof(h)).zeros(4096);
    EXPECT_EQ(LoadBytes(w.get(), b.b), 0);
    EXPECT_FALSE(WOXFileRefused()) << WOXFileMessage;
    w->ResetWorldObjectsAnd(0);
    AnimRelease(anim.get());
}

// The scene is given values that differ from those in the file, such as zoom 77 against 12.5.
// After the refusal its settings must be the earlier ones, while comment, thumbnail, script,
// links, smoothing, inside files and header must be empty.
TEST(SceneFile, ARefusedFileLeavesNothingOfItself) {
    std::unique_ptr<AnimContainer> anim(new AnimContainer());
    memset((void *)anim.get(), 0, sizeof(AnimContainer));
    std::vector<uint8_t> image = WrittenScene(anim.get());
    ASSERT_FALSE(image.empty());
    // Cut in the end marker of the inside files: every other block is read
    // before the refusal.
    image.resize(image.size() - 2);
    std::unique_ptr<AnimContainer> anim2(new AnimContainer());
    memset((void *)anim2.get(), 0, sizeof(AnimContainer));
    auto w = NewScene();
    w->Animation = anim2.get();
    // Gives the scene a script buffer to begin with; after the refusal the test reads
    // ScriptText[0], so a buffer must still be there.
    w->ScriptText = (char *)calloc(16, 1);
    w->ScriptTextSize = 16;
    w->CameraZoom = 77.0f;
    w->Glow = 2;
    w->Ambient.Init(0.1f, 0.1f, 0.1f, 1.0f);
    w->ShadowsMethod = 1;
    w->SceneIDGroups[1] = 15;
    EXPECT_TRUE(Refused(LoadBytes(w.get(), image)));
    EXPECT_NE(strstr(WOXFileMessage, "inside files"), nullptr) << WOXFileMessage;
    EXPECT_EQ(w->Comment[0], 0);
    EXPECT_EQ(w->Thumb, nullptr);
    EXPECT_EQ(w->ScriptText[0], 0);
    EXPECT_EQ(w->ScriptWords[3], 0);
    EXPECT_EQ(w->nLinks, 0);
    EXPECT_EQ(w->WorldSmoothing[5], 0);
    EXPECT_EQ(w->LoadingInsideFile("music.ogg"), nullptr);
    EXPECT_EQ(anim2->present, 0);
    // The file holds 12.5 here, so 77 shows that its settings were not left in place.
    EXPECT_EQ(w->CameraZoom, 77.0f);
    EXPECT_EQ(w->Glow, 2);
    EXPECT_EQ(w->Ambient.g, 0.1f);
    EXPECT_EQ(w->ShadowsMethod, 1);
    EXPECT_EQ(w->SceneIDGroups[1], 15);
    const WOXHeader zero = {};
    // Compares the whole struct, so a header field left over from the refused file fails even if
    // it has no check of its own.
    EXPECT_EQ(memcmp(&w->Header, &zero, sizeof(zero)), 0);
    AnimRelease(anim.get());
    AnimRelease(anim2.get());
}

// Opening a scene source file: nothing is opened while a memory image is
// set; otherwise a file that exists opens and a missing one does not. The
// existence test asks the disk alone.
TEST(SceneFile, OpeningAndExistenceOfSourceFiles) {
    const std::string there = TempPath("there.bin"), missing = TempPath("never-written.bin");
    {
        FILE *f = fopen(there.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("abc", f);
        fclose(f);
    }
    // Removes a leftover from an earlier run, so that the path really is missing.
    remove(missing.c_str());
    char image[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        bool cursor;
        const std::string *path;
        bool opens;
    } cases[] = {
        {false, &there, true},
        {false, &missing, false},
        {true, &there, false},
        {true, &missing, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << *c.path << " cursor " << c.cursor);
        if (c.cursor) SetWOXTemporaryFile(image, sizeof image);
        FILE *f = Myfopen(c.path->c_str(), "rb");
        EXPECT_EQ(f != nullptr, c.opens);
        if (f) {
            // Three bytes are read into four zeroed ones, which leaves the terminator the string
            // comparison needs.
            char buf[4] = {};
            EXPECT_EQ(fread(buf, 1, 3, f), 3u);
            EXPECT_STREQ(buf, "abc");
            fclose(f);
        }
        // Runs whether or not an image was set, so no case passes its image on to the next.
        SetWOXTemporaryFile(nullptr);
        // Inside files and the memory image play no part.
        EXPECT_EQ(WOXfexist(c.path->c_str()), c.path == &there);
    }
    remove(there.c_str());
}


// A load starts the shadow passes afresh: the first map set and no override,
// whatever the scene before it (or its script) chose.
TEST(SceneFile, ALoadStartsTheFirstShadowMapSetAndNoOverride) {
    struct Row {
        int precision, override_;
    };
    // The first row starts from the values a load should set; the other two differ in both fields,
    // so only a real reset passes them.
    const Row rows[] = {{0, -1}, {1, 2}, {2, 0}};
    auto a = NewScene();
    const std::string p = TempPath("precision.wox");
    ASSERT_EQ(a->Save((char *)p.c_str(), false, 0, false, 0), 1);
    for (const Row &r : rows) {
        auto b = NewScene();
        b->ShadowMapPrecision = r.precision;
        // The file is read into a scene that already carries these values, as when one scene is
        // loaded after another.
        b->ShadowsMethodOverride = r.override_;
        ASSERT_EQ(b->Load((char *)p.c_str()), 0) << WOXFileMessage;
        EXPECT_EQ(b->ShadowMapPrecision, 0) << "precision before " << r.precision;
        EXPECT_EQ(b->ShadowsMethodOverride, -1) << "override before " << r.override_;
    }
}
