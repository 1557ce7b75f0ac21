// World and added objects decoded on the loader's workers, and the load's
// passes over every world object run there: loads on one, two and four
// workers give the same records field by field, in every form of the
// per-object layout, from a file and from a memory image; a damaged record
// is reported as reading the records in turn reports it, whichever worker
// met it first. Workers whose threads the system refuses leave their share
// to the main thread, with the same records and the same first error.
#include "tests/refused_threads.h"
#include "scene_fixtures.h"

#include "mesh/object3d.h"
#include "scene/scene_file.h"
#include "scene/scene_source.h"
#include "scene/texture_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

const int WORLD_COUNT = 203;  // jobs of several records on four workers, the last one short
// Thirteen objects let the cycles below overlap: texts go to indices 0, 3, 6, 9 and 12, morph keys
// to 1, 5 and 9. Object 9 therefore has both, object 5 has keys without a text, and object 2 has
// neither. The first test reads objects 9 and 5 by number, so a lower count must keep them.
const int ADDED_COUNT = 13;

// World objects of several sizes with every field the block stores set to
// something of its own.
void FillWorld(WOX *w) {
    for (int i = 0; i < WORLD_COUNT; i++) {
        CObject3D *o = new CObject3D();
        // The shape is built first because the loops further down run over the nVertices and
        // nFaces it leaves. The index picks it by i % 3, so object 0 is a grid, 101 a cube and 202
        // a sphere.
        if (i % 3 == 0) o->Grid(4.0f + (float)(i % 5), 3.0f, 2 + i % 6);
        else if (i % 3 == 1) o->Sphere(1.0f + 0.1f * (float)(i % 7), 4 + i % 5);
        else o->Cube(1.0f, 2.0f + 0.5f * (float)(i % 4), 0.5f);
        char name[64];
        snprintf(name, sizeof(name), "world %d", i);
        naming(o->Name, name);
        o->Coo.Init(3.0f * (float)i, 0.5f * (float)(i % 11), -2.0f * (float)(i % 13));
        o->Rot.Init(10.0f * (float)(i % 9), 0, 45.0f);
        o->Group = i % 4;
        o->Outline = i % 2;
        o->Reflect = i % 3;
        o->nPlanes = i % 7;
        // All six planes are filled whatever nPlanes says (it runs from 0 to 6), because
        // ExpectSameObject compares the whole array and not just the first nPlanes entries.
        for (int p = 0; p < 6; p++) o->Planes[p].Init(0.1f * (float)p, 1, 0, -(float)(i + p));
        o->Env = i % 3;
        for (int v = 0; v < o->nVertices; v++) o->Vertices[v].Map.Init(0.01f * (float)v, 0.5f - 0.02f * (float)i);
        for (int f = 0; f < o->nFaces; f++) {
            CFace &F = o->Faces[f];
            // The object number shifts the sequence, so the same face differs between objects:
            // face 1 gets 7 in object 0, 8 in object 101 and 9 in object 202. Records put back in
            // the wrong slot would show up here.
            F.nT = (int16_t)((f * 7 + i) % 50);
            F.Ref = (uint8_t)(f % 4);
            F.Flags8 = (uint8_t)(f % 5);
            F.Tag = f % 9;
        }
        w->objects[i] = o;
    }
    w->nbObjects = WORLD_COUNT;
}

// Added objects with property texts, placements, morph keys, the
// environment texture and the secondary status.
void FillAdded(WOX *w) {
    for (int i = 0; i < ADDED_COUNT; i++) {
        CObject3D *o = new CObject3D();
        if (i % 2) o->Sphere(0.5f + 0.25f * (float)i, 5);
        else o->Cube(1.0f + (float)i, 1.0f, 2.0f);
        char name[64];
        snprintf(name, sizeof(name), "added %d", i);
        naming(o->Name, name);
        o->Coo.Init((float)i, 2.0f, 0.25f * (float)i);
        o->Rot.Init(0, 30.0f * (float)i, 0);
        o->Group = (i + 1) % 4;
        o->Attribut = 2 + i % 5;
        // Since 3 and 8 share no factor, the first eight objects take every value from 0 to 7
        // once, in the order 0, 3, 6, 1, 4, 7, 2, 5.
        o->Env = (i * 3) % 8;
        o->EnvMapping = (uint8_t)(i % 2);
        for (int v = 0; v < o->nVertices; v++) o->Vertices[v].Map.Init(0.5f, 0.03f * (float)v);
        for (int f = 0; f < o->nFaces; f++) {
            o->Faces[f].nT = (int16_t)(f % 11);
            o->Faces[f].nT2 = (int16_t)(100 + f % 3);
            o->Faces[f].Ref = (uint8_t)(f % 3);
        }
        if (i % 3 == 0) {
            const std::string text = "mass " + std::to_string(i) + "\nname added";
            o->Text = strdup(text.c_str());
            // The size counts the terminating zero. For object 9 the text is 17 characters long
            // and TextSize is 18.
            o->TextSize = (int)text.size() + 1;
        }
        if (i % 4 == 1) {
            o->nKeys = 2;
            for (int k = 0; k < 2; k++) {
                // Each key holds one entry per vertex of the finished shape. Key 0 repeats the
                // rest positions (factor 1.0) and key 1 is the shape enlarged by 1.5, so swapped
                // keys cannot compare equal.
                o->VerticesKeys[k] = new CShortVertex[o->nVertices];
                for (int v = 0; v < o->nVertices; v++) {
                    o->VerticesKeys[k][v].Stok = o->Vertices[v].Stok * (1.0f + 0.5f * (float)k);
                    o->VerticesKeys[k][v].Norm.Init(0, 0, 0);
                }
            }
        }
        for (int s = 0; s < 4; s++) {
            // Leaves a mix of filled and null slots: object 0 gets slots 0 and 3, object 1 only
            // slot 2, object 2 only slot 1. The load has to keep the gaps as well as the data.
            if ((i + s) % 3 != 0) continue;
            float *p = (float *)malloc(36);
            // Nine floats fill the 36 bytes. The base i * 10 + s names the owner: object 2, slot 1
            // holds 21.0 up to 22.0 in steps of 0.125.
            for (int k = 0; k < 9; k++) p[k] = (float)(i * 10 + s) + 0.125f * (float)k;
            w->AddedPlacements[i][s] = p;
        }
        w->AddedTag[i] = (char)(i * 5);
        w->addedObjects[i] = o;
    }
    w->nbAddedObjects = ADDED_COUNT;
}

// Compares representations rather than values: 0.0 and -0.0 differ here although == calls them
// equal, and a NaN matches another with the same bits. This demands identical results from the
// loads, not merely close ones.
bool SameBits(const void *a, const void *b, size_t n) { return memcmp(a, b, n) == 0; }

// Every field the object blocks fill and the load computes from them, the
// face pointers as vertex numbers.
void ExpectSameObject(const CObject3D *a, const CObject3D *b) {
    // A failed ASSERT returns from this function only, not from the test. That is why the callers
    // ask HasFailure afterwards instead of relying on it to stop them.
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(SameBits(a->Name, b->Name, sizeof(a->Name)));
    // The counts must agree before anything else is read, because a's counts bound the byte
    // comparisons and the face loop over both objects.
    ASSERT_EQ(a->nVertices, b->nVertices);
    ASSERT_EQ(a->nFaces, b->nFaces);
    EXPECT_TRUE(SameBits(&a->Coo, &b->Coo, sizeof(CVector)));
    EXPECT_TRUE(SameBits(&a->Rot, &b->Rot, sizeof(CVector)));
    EXPECT_EQ(a->Group, b->Group);
    EXPECT_EQ(a->Outline, b->Outline);
    EXPECT_EQ(a->Reflect, b->Reflect);
    EXPECT_TRUE(SameBits(a->Planes, b->Planes, sizeof(a->Planes)));
    EXPECT_EQ(a->nPlanes, b->nPlanes);
    EXPECT_EQ(a->Env, b->Env);
    EXPECT_EQ(a->Attribut, b->Attribut);
    EXPECT_EQ(a->EnvMapping, b->EnvMapping);
    EXPECT_EQ(a->Layer, b->Layer);
    EXPECT_EQ(a->Visible, b->Visible);
    EXPECT_TRUE(SameBits(&a->Radius, &b->Radius, sizeof(float)));
    EXPECT_TRUE(SameBits(a->Box, b->Box, sizeof(a->Box)));
    EXPECT_EQ(a->Light[0].attenuation, b->Light[0].attenuation);
    EXPECT_EQ(a->TextSize, b->TextSize);
    EXPECT_EQ(a->Text == nullptr, b->Text == nullptr);
    // The EXPECT before this does not stop the function when just one text is missing, so both
    // pointers are tested again before they are read.
    if (a->Text && b->Text) {
        EXPECT_STREQ(a->Text, b->Text);
    }
    ASSERT_EQ(a->nKeys, b->nKeys);
    for (int k = 0; k < a->nKeys; k++)
        EXPECT_TRUE(SameBits(a->VerticesKeys[k], b->VerticesKeys[k], sizeof(CShortVertex) * (size_t)a->nVertices));
    EXPECT_TRUE(SameBits(a->Vertices, b->Vertices, sizeof(CVertex) * (size_t)a->nVertices));
    for (int f = 0; f < a->nFaces; f++) {
        SCOPED_TRACE(f);
        // Faces cannot be compared as raw bytes like the vertices, since p0, p1 and p2 point into
        // each object's own vertex array and differ between two loads. Subtracting the array's
        // start gives a number that can be compared: a pointer to the sixth vertex becomes 5 on
        // both sides.
        const CFace &F = a->Faces[f], &G = b->Faces[f];
        EXPECT_EQ(F.i0, G.i0);
        EXPECT_EQ(F.i1, G.i1);
        EXPECT_EQ(F.i2, G.i2);
        EXPECT_EQ(F.p0 - a->Vertices, G.p0 - b->Vertices);
        EXPECT_EQ(F.p1 - a->Vertices, G.p1 - b->Vertices);
        EXPECT_EQ(F.p2 - a->Vertices, G.p2 - b->Vertices);
        EXPECT_TRUE(SameBits(&F.Norm, &G.Norm, sizeof(CVector)));
        EXPECT_EQ(F.f01, G.f01);
        EXPECT_EQ(F.f12, G.f12);
        EXPECT_EQ(F.f20, G.f20);
        EXPECT_EQ(F.Tag, G.Tag);
        EXPECT_EQ(F.nT, G.nT);
        EXPECT_EQ(F.nT2, G.nT2);
        EXPECT_EQ(F.Ref, G.Ref);
        EXPECT_EQ(F.nL, G.nL);
        EXPECT_EQ(F.Flags8, G.Flags8);
        EXPECT_EQ(F.Tag3, G.Tag3);
        // Ends at the first bad face rather than reporting every later one. HasFailure covers the
        // whole running test, so after an earlier failure the loop also stops, having checked a
        // single face.
        if (::testing::Test::HasFailure()) return;
    }
}

void ExpectSameScene(const WOX *a, const WOX *b) {
    ASSERT_EQ(a->nbObjects, b->nbObjects);
    ASSERT_EQ(a->nbAddedObjects, b->nbAddedObjects);
    for (int i = 0; i < a->nbObjects; i++) {
        SCOPED_TRACE("world object " + std::to_string(i));
        ExpectSameObject(a->objects[i], b->objects[i]);
        if (::testing::Test::HasFailure()) return;
    }
    for (int i = 0; i < a->nbAddedObjects; i++) {
        SCOPED_TRACE("added object " + std::to_string(i));
        ExpectSameObject(a->addedObjects[i], b->addedObjects[i]);
        EXPECT_EQ(a->AddedTag[i], b->AddedTag[i]);
        for (int s = 0; s < 4; s++) {
            const void *p = a->AddedPlacements[i][s], *q = b->AddedPlacements[i][s];
            // Both slots must be null or both filled. Past this assertion a filled p guarantees a
            // filled q, so the byte comparison below needs to test only one of them.
            ASSERT_EQ(p == nullptr, q == nullptr) << "slot " << s;
            if (p) {
                EXPECT_TRUE(SameBits(p, q, 36)) << "slot " << s;
            }
        }
        if (::testing::Test::HasFailure()) return;
    }
}

// Loads the file at path, from the file itself or from its bytes in memory,
// with at most `workers` loader workers.
int LoadWith(WOX *w, const std::string &path, bool fromMemory, int workers) {
    LOADTEXTURE_WorkerLimit = workers;
    // Clears the count left by the previous load. The first test expects at least 1 here after a
    // load, so a load that did not set it cannot pass on an old value.
    LOADTEXTURE_NBTH = -1;
    std::vector<uint8_t> image;
    int r;
    if (fromMemory) {
        // The vector owns the bytes for the whole of Load. The temporary file is set back to null
        // before the vector is destroyed on return, so no pointer to freed memory stays
        // registered.
        image = ReadFile(path);
        SetWOXTemporaryFile((char *)image.data(), image.size());
        r = w->Load(nullptr, WOX_LOAD_NO_EFFECTS);
        SetWOXTemporaryFile(nullptr);
    } else {
        r = w->Load((char *)path.c_str(), WOX_LOAD_NO_EFFECTS);
    }
    // Both branches come through here, also when Load reports a failure in r, so the limit of one
    // call does not carry over into later loads.
    LOADTEXTURE_WorkerLimit = 0;
    return r;
}

// Plain world records of one triangle, the per-object layout: `bad` and
// `bad2` get a face index past their vertices, and `cut` ends the file
// inside that record's compressed block.
Bytes PerObjectWorld(int count, int bad, int bad2, int cut) {
    WOXHeader h = ZeroHeader();
    h.colourForm = 2;
    h.worldVersion = 3;
    h.compression = 2;
    Bytes b;
    b.raw(&h, sizeof(h)).zeros(16 + 16 + 16 + 16 + 12);  // the ambient block
    // The full count is written even when the file will be cut: with count 64 and cut 21, the file
    // promises 64 records but ends partway through its twenty-second block.
    b.i32(count);
    for (int i = 0; i < count; i++) {
        Bytes r;
        char n[128] = {};
        snprintf(n, sizeof(n), "tri %d", i);
        r.raw(n, 128).i32(3).i32(1).zeros(24).i32(0).zeros(96).i32(0).i32(2).i32(0);
        // The corners are (0, 0, 0), (1, 0, 0) and (2, 1, 0). The raised third corner keeps them
        // off one line, so the triangle has an area.
        for (int v = 0; v < 3; v++) r.f32((float)v).f32((float)(v == 2)).f32(0).f32(0).f32(0);
        // With three vertices the valid indices are 0 to 2, so 7 in the third corner is out of
        // range while the rest of the record stays well formed. The block still unpacks, and the
        // fault appears only when the record itself is checked.
        r.i32(0).i32(1).i32(i == bad || i == bad2 ? 7 : 2).i32(0).u8(0).u8(0).i16(0).i32(0);
        const size_t at = b.b.size();
        b.block(r);
        if (i == cut) {
            // Keeps the block's first eight bytes and half of what follows them: a block of 108
            // bytes would be cut to 58. The start offset has to be taken before the block is
            // appended.
            b.b.resize(at + 8 + (b.b.size() - at - 8) / 2);
            break;
        }
    }
    return b;
}

}  // namespace

// The load on one worker is the reference. It is checked against the source scene at a few
// objects, and the loads on two and four workers are then compared with it in full. Each form is
// saved over the same path, so every load reads the form just written.
TEST(SceneObjectThreads, OneTwoAndFourWorkersLoadTheSameRecords) {
    const struct {
        const char *what;
        int flags;
    } forms[] = {
        {"plain, quick level", 0},
        {"plain, normal level", WOX_SAVE_NORMAL_LEVEL},
        {"packed", WOX_SAVE_PACK},
        {"packed, 32-bit counts and indices", WOX_SAVE_PACK32},
        // Decoded on the main thread; the post stage's passes still run on
        // the workers.
        {"raw", WOX_SAVE_RAW},
    };
    auto source = OwnedScene();
    FillWorld(source.get());
    FillAdded(source.get());
    const std::string path = TempPath("object_workers.wox");
    for (const auto &form : forms) {
        SCOPED_TRACE(form.what);
        ASSERT_EQ(source->Save((char *)path.c_str(), false, 0, false, form.flags), 1) << WOXFileMessage;
        for (bool fromMemory : {false, true}) {
            SCOPED_TRACE(fromMemory ? "memory image" : "file");
            auto one = OwnedScene();
            ASSERT_EQ(LoadWith(one.get(), path, fromMemory, 1), 0) << WOXFileMessage;
            ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
            ASSERT_EQ(one->nbObjects, WORLD_COUNT);
            ASSERT_EQ(one->nbAddedObjects, ADDED_COUNT);
            // What was saved came back (the packed forms quantise the
            // positions, so the names and faces stand for the rest).
            for (int i : {0, 101, WORLD_COUNT - 1}) {
                // The three samples cover one grid, one cube and one sphere, with the last record
                // of the table among them.
                EXPECT_STREQ(one->objects[i]->Name, source->objects[i]->Name);
                EXPECT_EQ(one->objects[i]->nFaces, source->objects[i]->nFaces);
                EXPECT_EQ(one->objects[i]->Faces[1].nT, source->objects[i]->Faces[1].nT);
                // The raw record carries no group number.
                EXPECT_EQ(one->objects[i]->Group, form.flags == WOX_SAVE_RAW ? 0 : source->objects[i]->Group);
            }
            EXPECT_STREQ(one->addedObjects[9]->Text, source->addedObjects[9]->Text);
            EXPECT_EQ(one->addedObjects[5]->nKeys, 2);
            for (int workers : {2, 4}) {
                SCOPED_TRACE(std::to_string(workers) + " workers");
                auto many = OwnedScene();
                ASSERT_EQ(LoadWith(many.get(), path, fromMemory, workers), 0) << WOXFileMessage;
                ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
                // The last block decoded on the pool is the added objects':
                // as many workers as asked for, every one ended.
                const int processors = LOADTEXTURE_WorkerCount();
                if (processors > 1) {
                    // The pool is capped by the machine as well as by the request: four workers
                    // asked for on two processors give 2. With a single processor these checks are
                    // skipped, but the scenes are still compared.
                    EXPECT_EQ(LOADTEXTURE_NBTH, std::min(workers, processors));
                    for (int k = 0; k < LOADTEXTURE_NBTH; k++) EXPECT_EQ(LOADTEXTURE_TH_EXIT[k].load(), 1);
                }
                ExpectSameScene(one.get(), many.get());
                if (HasFailure()) return;
            }
        }
    }
    remove(path.c_str());
}

// Each row is loaded on one and on four workers, from the file and from memory, into a fresh scene
// every time. Damage before a cut must win over the cut, even though a reader running ahead can
// reach the end of the file before the damaged record is decoded.
TEST(SceneObjectThreads, TheFirstRefusedRecordInTheFileIsReported) {
    const struct {
        const char *what;
        int bad, bad2, cut;
        const char *message;
    } rows[] = {
        {"record 13 with a face outside its vertices", 13, -1, -1, "object 13 damaged"},
        {"records 13 and 50 damaged: 13 is the one named", 13, 50, -1, "object 13 damaged"},
        {"records 44 and 45 damaged, one job: 44 is named", 45, 44, -1, "object 44 damaged"},
        {"record 13 damaged, the file ending inside block 40", 13, -1, 40, "object 13 damaged"},
        {"file ending inside block 21", -1, -1, 21, "damaged compressed block"},
        {"record 1 damaged, the file ending inside block 2", 1, -1, 2, "object 1 damaged"},
        {"the last record damaged", 63, -1, -1, "object 63 damaged"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const Bytes b = PerObjectWorld(64, row.bad, row.bad2, row.cut);
        const std::string path = TempPath("object_workers_damaged.wox");
        WriteFile(path, b.b);
        std::string messages[2];
        for (int k = 0; k < 2; k++) {
            for (bool fromMemory : {false, true}) {
                SCOPED_TRACE(std::to_string(k ? 4 : 1) + (fromMemory ? " workers, memory" : " workers, file"));
                auto w = OwnedScene();
                EXPECT_TRUE(Refused(LoadWith(w.get(), path, fromMemory, k ? 4 : 1)));
                EXPECT_NE(strstr(WOXFileMessage, row.message), nullptr) << WOXFileMessage;
                EXPECT_NE(strstr(WOXFileMessage, "world-object block"), nullptr) << WOXFileMessage;
                // Records ahead of the damaged one decode correctly, yet a refused load must not
                // leave them counted: with record 13 at fault, the scene shows 0 objects, not 13.
                EXPECT_EQ(w->nbObjects, 0);
                // Copied into a string because the next load can replace the shared message.
                messages[k] = WOXFileMessage;
            }
        }
        // Compares the complete texts, so a difference between one and four workers outside the
        // two fragments searched for above is caught too.
        EXPECT_EQ(messages[0], messages[1]);
        remove(path.c_str());
    }
}

// The reference scene and the reference message come from loads on one worker made before any
// refusal is set up. Loads asking for four workers are then repeated while thread creation is
// restricted, and must reproduce both.
TEST(SceneObjectThreads, RefusedWorkerThreadsLeaveTheirRecordsToTheMainThread) {
    auto source = OwnedScene();
    FillWorld(source.get());
    FillAdded(source.get());
    const std::string path = TempPath("object_workers_refused.wox");
    ASSERT_EQ(source->Save((char *)path.c_str(), false, 0, false, WOX_SAVE_PACK), 1) << WOXFileMessage;
    const std::string damaged = TempPath("object_workers_refused_damaged.wox");
    WriteFile(damaged, PerObjectWorld(64, 13, 50, -1).b);
    auto one = OwnedScene();
    ASSERT_EQ(LoadWith(one.get(), path, false, 1), 0) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    auto wrong = OwnedScene();
    ASSERT_TRUE(Refused(LoadWith(wrong.get(), damaged, false, 1)));
    const std::string message = WOXFileMessage;
    ASSERT_NE(message.find("object 13 damaged"), std::string::npos) << message;
    // No thread at all, and only the load's first thread started.
    for (int allowed : {0, 1}) {
        SCOPED_TRACE(std::to_string(allowed) + " threads allowed");
        for (bool fromMemory : {false, true}) {
            SCOPED_TRACE(fromMemory ? "memory image" : "file");
            RefusedThreads refuse(allowed);
            // The refusal count is compared with its value just before the load, so refusals from
            // earlier passes do not satisfy the check.
            const int before = RefusedThreads::Refused();
            auto many = OwnedScene();
            ASSERT_EQ(LoadWith(many.get(), path, fromMemory, 4), 0) << WOXFileMessage;
            ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
            if (LOADTEXTURE_WorkerCount() > 1) {
                EXPECT_GT(RefusedThreads::Refused(), before);
                // The last worker is the one sure to lack a thread in both settings: with at least
                // two workers and at most one thread allowed, only worker 0 can have started. This
                // has to be read before the damaged file is loaded, which runs the pool again.
                EXPECT_FALSE(LOADTEXTURE_Started(LOADTEXTURE_NBTH - 1));
            }
            ExpectSameScene(one.get(), many.get());
            auto w = OwnedScene();
            EXPECT_TRUE(Refused(LoadWith(w.get(), damaged, fromMemory, 4)));
            // The std::string on the right makes this a comparison of text, not of addresses.
            EXPECT_EQ(WOXFileMessage, message);
            EXPECT_EQ(w->nbObjects, 0);
            // A break rather than a return, so that the two files are still removed at the end. It
            // leaves only the inner loop, and the next thread allowance is still tried.
            if (HasFailure()) break;
        }
    }
    remove(path.c_str());
    remove(damaged.c_str());
}
