// The stored skeleton block: sizes, round trips through a file, a memory
// image and a buffer, the older versions and refused blocks.
#include "skeleton_fixtures.h"

#include "core/datacontainer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Little-endian block builder for hand-made blocks.
struct Block {
    std::vector<char> bytes;
    void i32(int32_t v) { const char *p = (const char *)&v; bytes.insert(bytes.end(), p, p + 4); }
    void f32(float v) { const char *p = (const char *)&v; bytes.insert(bytes.end(), p, p + 4); }
    void vec(float x, float y, float z) { f32(x); f32(y); f32(z); }
    void quat(float s, float x, float y, float z) { f32(s); f32(x); f32(y); f32(z); }
    void link(int count, int parent, std::vector<int> children) {
        i32(count);
        i32(parent);
        children.resize(16, -1);
        for (int c : children) i32(c);
    }
    void set32(size_t at, int32_t v) { memcpy(&bytes[at], &v, 4); }
};

// A block of `version` for n bones; bone k's key record r of each array
// holds (k, r, version); links come from the caller.
struct LinkSpec { int count, parent; std::vector<int> children; };
std::vector<char> MakeBlock(int version, const std::vector<LinkSpec> &links) {
    const int n = (int)links.size();
    const bool full = version != 1001;
    const int keys = (version == 1001 || version == 1002) ? 128 : 256;
    Block b;
    b.i32(n);
    b.i32(1);
    b.vec(7, 8, 9);
    b.vec(0, 0, 0);
    for (int k = 0; k < n; k++) b.vec((float)k, 1, 2);       // pivots
    for (int k = 0; k < n; k++) b.vec(10.0f * k, 0, 0);      // Euler
    if (full) {
        for (int k = 0; k < n; k++) b.vec(5, 5, (float)k);   // translations
        for (int k = 0; k < n; k++) b.vec(3, 3, 3);          // scales
    }
    for (int k = 0; k < n; k++) b.quat(1, 0, 0, 0);
    for (const LinkSpec &l : links) b.link(l.count, l.parent, l.children);
    const int arrays = full ? 3 : 1;
    for (int a = 0; a < arrays; a++)
        for (int k = 0; k < n; k++)
            for (int r = 0; r < keys; r++) b.vec((float)k, (float)r, (float)(a + 1));
    for (int k = 0; k < n; k++)
        for (int r = 0; r < keys; r++) b.quat(1, (float)k, (float)r, 0);
    for (int k = 0; k < n; k++)
        for (int i = 0; i < 16; i++) b.f32((float)(100 * k + i));
    return b.bytes;
}

// Loads a block through the scene byte source held in memory.
bool LoadFromImage(CTree &t, std::vector<char> &image, int version) {
    MyFILEBuffer = image.data();
    MyFILEBufferEnd = image.data() + image.size();
    const bool r = t.Load(nullptr, version);
    MyFILEBuffer = MyFILEBufferEnd = nullptr;
    return r;
}

const std::vector<LinkSpec> kTwoBones = {{1, -1, {1}}, {0, 0, {}}};

TEST(SkeletonBlock, OneBoneBlockSizeAndLinkRecord) {
    CTree t;
    MakeChain(t, 1);
    EXPECT_EQ(t.StoredSize(), 32 + 13512);
    std::vector<char> buf(32 + 13512 + 16, 'x');
    EXPECT_EQ(t.Store(buf.data()), 32 + 13512);
    EXPECT_EQ(buf[32 + 13512], 'x');  // nothing past the block
    int32_t words[18];
    memcpy(words, &buf[32 + 64], sizeof words);
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[1], -1);
    for (int i = 2; i < 18; i++) EXPECT_EQ(words[i], -1);
    // The bone matrix closes the block.
    float m[16];
    memcpy(m, &buf[32 + 13448], sizeof m);
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[1], 0.0f);
    EXPECT_EQ(m[15], 1.0f);
}

TEST(SkeletonBlock, SaveLoadRoundTripsThroughFileAndMemory) {
    CTree src;
    src.Biped();
    Pose(src);
    src.MatrixPalette();

    FILE *f = tmpfile();
    ASSERT_TRUE(f);
    fputs("lead", f);
    src.Save(f);
    EXPECT_EQ(ftell(f), 4 + 32 + 13512 * 17);
    rewind(f);
    char lead[4];
    ASSERT_EQ(fread(lead, 1, 4, f), 4u);
    CTree fromFile;
    EXPECT_TRUE(fromFile.Load(f, 1003));
    fclose(f);
    ExpectSameTree(src, fromFile);
    for (int k = 0; k < 17; k++) EXPECT_TRUE(IsIdentity(fromFile.Palette[k]));
    // Bone 8 keeps its parent link to bone 0 and its place under bone 16.
    EXPECT_EQ(Bone(fromFile, 8)->Parent->Id, 0);
    EXPECT_EQ(Bone(fromFile, 16)->Children[0]->Id, 8);

    std::vector<char> buf((size_t)src.StoredSize());
    ASSERT_EQ(src.Store(buf.data()), (int)buf.size());
    CTree fromImage;
    std::vector<char> image = buf;
    image.push_back(42);
    EXPECT_TRUE(LoadFromImage(fromImage, image, 1003));
    ExpectSameTree(src, fromImage);

    CTree fromBuffer;
    EXPECT_TRUE(fromBuffer.Read(buf.data(), (int)buf.size()));
    ExpectSameTree(fromFile, fromBuffer);

    // Disabled skeletons read back with result false.
    src.Active = 0;
    src.Store(buf.data());
    CTree off;
    EXPECT_FALSE(off.Read(buf.data(), (int)buf.size()));
    EXPECT_NE(off.Root, nullptr);
}

TEST(SkeletonBlock, OlderVersionsLoad) {
    for (int version : {0, 1001, 1002}) {
        SCOPED_TRACE(version);
        std::vector<char> image = MakeBlock(version, kTwoBones);
        CTree t;
        EXPECT_TRUE(LoadFromImage(t, image, version));
        ASSERT_NE(t.Root, nullptr);
        EXPECT_EQ(t.Position.z, 9.0f);
        CNode *b = Bone(t, 1);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Parent, t.Root);
        EXPECT_EQ(b->Pivot.x, 1.0f);
        EXPECT_EQ(b->Angles.x, 10.0f);
        if (version == 1001) {
            ExpectSameVector(b->Translation, MakeVector(0, 0, 0));
            ExpectSameVector(b->Scale, MakeVector(1, 1, 1));
        } else {
            ExpectSameVector(b->Translation, MakeVector(5, 5, 1));
            ExpectSameVector(b->Scale, MakeVector(3, 3, 3));
        }
        // Each bone takes its own first 128 records; keys 128 to 255 keep
        // their creation values.
        for (int j : {0, 77, 127}) {
            ExpectSameVector(b->AnglesKeys[j], MakeVector(1, (float)j, 1));
            EXPECT_EQ(b->QuaternionKeys[j].x, 1.0f);
            EXPECT_EQ(b->QuaternionKeys[j].y, (float)j);
            if (version == 1001) {
                ExpectSameVector(b->TranslationKeys[j], MakeVector(0, 0, 0));
                ExpectSameVector(b->ScaleKeys[j], MakeVector(1, 1, 1));
            } else {
                ExpectSameVector(b->TranslationKeys[j], MakeVector(1, (float)j, 2));
                ExpectSameVector(b->ScaleKeys[j], MakeVector(1, (float)j, 3));
            }
        }
        for (int j : {128, 255}) {
            ExpectSameVector(b->AnglesKeys[j], MakeVector(0, 0, 0));
            ExpectSameVector(b->ScaleKeys[j], MakeVector(1, 1, 1));
            EXPECT_EQ(b->QuaternionKeys[j].s, 1.0f);
        }
        EXPECT_EQ(t.Matrices[1].m[3], 103.0f);
        EXPECT_TRUE(IsIdentity(t.Palette[1]));
    }
    // Version 1003 takes all 256 records.
    std::vector<char> image = MakeBlock(1003, kTwoBones);
    CTree t;
    EXPECT_TRUE(LoadFromImage(t, image, 1003));
    ExpectSameVector(Bone(t, 1)->AnglesKeys[200], MakeVector(1, 200, 1));
}

TEST(SkeletonBlock, RepeatedChildIdGivesOneChild) {
    std::vector<char> image = MakeBlock(1003, {{3, -1, {1, 1, 2}}, {0, 0, {}}, {0, 0, {}}});
    CTree t;
    EXPECT_TRUE(t.Read(image.data(), (int)image.size()));
    ASSERT_EQ(t.Root->nChildren, 2);
    EXPECT_EQ(t.Root->Children[0]->Id, 1);
    EXPECT_EQ(t.Root->Children[1]->Id, 2);
}

TEST(SkeletonBlock, TooLargeTreeIsWrittenEmpty) {
    CTree t;
    MakeChain(t, 1);
    for (int i = 1; i <= 17; i++) t.Root->Add(new CNode(t.Root, i));
    std::vector<char> buf((size_t)t.StoredSize());
    EXPECT_EQ(t.Store(buf.data()), 32);
    CTree back;
    EXPECT_FALSE(back.Read(buf.data(), (int)buf.size()));
    EXPECT_EQ(back.Root, nullptr);
}

// The links are taken as stored: the scene loader's root is the last bone
// whose parent is -1 (none without one), the memory reader's is bone 0;
// bones the root's children do not reach stay out of the walks, their own
// links as stored.
TEST(SkeletonBlock, LinksAreReadAsStored) {
    struct Case {
        const char *what;
        std::vector<LinkSpec> links;
        int loadRoot, readRoot;  // root ids, -1 none
        int loadReached, readReached;
    };
    const Case cases[] = {
        {"two roots", {{1, -1, {1}}, {0, -1, {}}}, 1, 0, 1, 2},
        {"no root", {{1, 1, {1}}, {0, 0, {}}}, -1, 0, 0, 2},
        {"parent cycle", {{1, -1, {1}}, {1, 2, {2}}, {0, 1, {}}}, 0, 0, 3, 3},
        {"child cycle off the root", {{0, -1, {}}, {1, 0, {2}}, {1, 0, {1}}}, 0, 0, 1, 1},
        {"bone outside the tree", {{1, -1, {1}}, {0, 0, {}}, {0, 0, {}}}, 0, 0, 2, 2},
    };
    // Bones a walk over the children from the root meets.
    auto reached = [](CTree &t) {
        int n = 0;
        std::vector<CNode *> stack;
        if (t.Root) stack.push_back(t.Root);
        while (!stack.empty()) {
            CNode *b = stack.back();
            stack.pop_back();
            n++;
            for (int i = 0; i < b->nChildren; i++)
                if (b->Children[i] != t.Root) stack.push_back(b->Children[i]);
        }
        return n;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> image = MakeBlock(1003, c.links);
        CTree loaded;
        EXPECT_TRUE(LoadFromImage(loaded, image, 1003));
        EXPECT_EQ(loaded.Active, 1);
        EXPECT_EQ(loaded.nMatrices, (int)c.links.size());
        EXPECT_EQ(loaded.Root ? loaded.Root->Id : -1, c.loadRoot);
        EXPECT_EQ(reached(loaded), c.loadReached);
        CTree read;
        EXPECT_TRUE(read.Read(image.data(), (int)image.size()));
        ASSERT_NE(read.Root, nullptr);
        EXPECT_EQ(read.Root->Id, c.readRoot);
        EXPECT_EQ(reached(read), c.readReached);
        loaded.MatrixPalette();
        read.MatrixPalette();
    }
    // The parents are the stored ones: in the memory reader bone 0 is the
    // root and keeps its stored parent.
    std::vector<char> image = MakeBlock(1003, {{1, 1, {1}}, {0, 0, {}}});
    CTree read;
    ASSERT_TRUE(read.Read(image.data(), (int)image.size()));
    ASSERT_NE(read.Root->Parent, nullptr);
    EXPECT_EQ(read.Root->Parent->Id, 1);
    EXPECT_EQ(read.Root->Children[0]->Parent, read.Root);
    // A chain up the parents from a bone of the root's tree through a bone
    // outside it reads living bones.
    image = MakeBlock(1003, {{1, -1, {1}}, {0, 2, {}}, {0, -1, {}}});
    CTree t;
    ASSERT_TRUE(LoadFromImage(t, image, 1003));
    ASSERT_EQ(t.Root->Id, 2);  // the last root
    image = MakeBlock(1003, {{1, -1, {1}}, {0, 2, {}}, {0, 0, {}}});
    ASSERT_TRUE(t.Read(image.data(), (int)image.size()));
    ASSERT_TRUE(BuildChain(&t, 1));
    EXPECT_EQ(_nlist, 3);
    EXPECT_EQ(_listnode[1]->Id, 2);
    EXPECT_EQ(_listnode[2]->Id, 0);
}

TEST(SkeletonBlock, MalformedBlocksAreRefused) {
    struct Case {
        const char *what;
        int version;
        std::vector<LinkSpec> links;
        int cut;          // bytes removed from the end
        int countWord;    // replaces the bone count when not 0
    };
    const Case cases[] = {
        {"negative bone count", 1003, kTwoBones, 0, -1},
        {"129 bones", 1003, kTwoBones, 0, 129},
        {"count beyond the bytes", 1003, kTwoBones, 0, 3},
        {"child count 17", 1003, {{17, -1, {1}}, {0, 0, {}}}, 0, 0},
        {"negative child count", 1003, {{-1, -1, {1}}, {0, 0, {}}}, 0, 0},
        {"parent id n", 1003, {{1, -1, {1}}, {0, 2, {}}}, 0, 0},
        {"parent id -2", 1003, {{1, -1, {1}}, {0, -2, {}}}, 0, 0},
        {"child id n", 1003, {{1, -1, {2}}, {0, 0, {}}}, 0, 0},
        {"child id -1", 1003, {{1, -1, {-1}}, {0, 0, {}}}, 0, 0},
        {"child of two bones", 1003, {{2, -1, {1, 2}}, {1, 0, {2}}, {0, 1, {}}}, 0, 0},
        {"short by one byte", 1003, kTwoBones, 1, 0},
        {"short 1001 block", 1001, kTwoBones, 64, 0},
        {"short 1002 block", 1002, kTwoBones, 5000, 0},
        {"unknown version", 1004, kTwoBones, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> image = MakeBlock(c.version == 1004 ? 1003 : c.version, c.links);
        if (c.countWord) memcpy(image.data(), &c.countWord, 4);
        image.resize(image.size() - c.cut);
        CTree t;
        t.Biped();  // bones held before are dropped on refusal too
        EXPECT_FALSE(LoadFromImage(t, image, c.version));
        EXPECT_EQ(t.Root, nullptr);
        EXPECT_EQ(t.Active, 0);
        if (c.version == 1003) {
            CTree r;
            EXPECT_FALSE(r.Read(image.data(), (int)image.size()));
            EXPECT_EQ(r.Root, nullptr);
        }
    }
    // The block of a scene file read past its end.
    CTree t;
    EXPECT_FALSE(t.Load(nullptr, 1003));
    char tiny[8] = {};
    EXPECT_FALSE(t.Read(tiny, 8));
    EXPECT_FALSE(t.Read(nullptr, 0));
}

TEST(SkeletonBlock, EmptyTreeRoundTrips) {
    CTree t;
    char buf[32];
    EXPECT_EQ(t.Store(buf), 32);
    CTree back;
    EXPECT_FALSE(back.Read(buf, 32));
    EXPECT_EQ(back.Root, nullptr);
    EXPECT_EQ(back.nMatrices, 0);
}

}  // namespace
