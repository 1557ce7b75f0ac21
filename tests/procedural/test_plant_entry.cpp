// Plant entries of the vegetation block as the reader checks them.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/datacontainer.h"
#include "procedural/plant_entry.h"
#include "procedural/random_manager.h"
#include "scene/vegetal.h"

namespace {

// Builds a plant entry byte by byte, each value appended as four bytes in the machine's own order
// with no padding, so the order of the calls is the layout the reader meets.
struct EntryBytes {
    std::vector<char> b;
    void i(int v) { b.insert(b.end(), (char *)&v, (char *)&v + 4); }
    void f(float v) { b.insert(b.end(), (char *)&v, (char *)&v + 4); }
};

// An entry of the version with its fields; `patch` edits the floats by
// their order in the entry (after Levels: Param1 0, LengthFactor 1, ...,
// Sides 5, Angle 6, StartFraction 7, size 8, LeafLevel 9, Twist 10).
std::vector<char> Entry(int version, int levels, std::vector<std::pair<int, float>> patch = {}) {
    // Slot 9 (LeafLevel) repeats the level count unless patched, so a version 3 entry agrees with
    // versions 1 and 2 by default. Patches to slots 9 and up reach the bytes only in version 3.
    float v[17] = {1.0f, 0.6f, 0.08f, 0.6f, 0.3f, 6.0f, 40.0f, 0.3f, 2.0f, (float)levels, 0.25f, 1, 2, 3, 4, 5, 6};
    for (auto &p : patch) v[p.first] = p.second;
    EntryBytes e;
    e.i(levels);
    for (int k = 0; k < 9; k++) e.f(v[k]);
    if (version == 3)
        for (int k = 9; k < 17; k++) e.f(v[k]);
    for (int t = 0; t < 5; t++) e.i(10 + t);
    for (int t = 0; t < 5; t++) e.i(20 + t);
    e.f(1.5f), e.f(0.0f), e.f(-2.0f);
    // The closing int becomes LeavesOnly and exists from version 2 on. The sizes are therefore 92
    // bytes for version 1, 96 for version 2 and 128 for version 3, which adds eight floats.
    if (version >= 2) e.i(1);
    return e.b;
}

bool Read(const std::vector<char> &bytes, int version, CPlantEntry *e, std::string *message = nullptr) {
    CDataReader r;
    r.get(bytes.data(), (int)bytes.size());
    char m[128];
    const bool ok = ReadPlantEntry(&r, version, e, m, sizeof m);
    if (message) *message = m;
    return ok;
}

TEST(PlantEntry, VersionsReadTheirFields) {
    CPlantEntry e;
    ASSERT_TRUE(Read(Entry(1, 3), 1, &e));
    EXPECT_EQ(e.Params.Levels, 3);
    // Version 1 stores neither LeafLevel nor Twist: the reader takes LeafLevel from Levels, here
    // 3, and sets Twist to 0.
    EXPECT_EQ(e.Params.LeafLevel, 3);
    EXPECT_EQ(e.Params.Sides, 6);
    EXPECT_EQ(e.Params.Angle, 40);
    EXPECT_FLOAT_EQ(e.Size, 2.0f);
    EXPECT_EQ(e.Params.Twist, 0.0f);
    EXPECT_EQ(e.Textures[4], 14);
    EXPECT_EQ(e.Bumps[0], 20);
    EXPECT_FLOAT_EQ(e.Position.z, -2.0f);
    // The entry's bytes hold no generator; the reader points the parameters at the global table.
    EXPECT_EQ(e.Params.Random, &hazard);
    EXPECT_EQ(e.LeavesOnly, 0);

    ASSERT_TRUE(Read(Entry(2, 3), 2, &e));
    EXPECT_EQ(e.LeavesOnly, 1);
    EXPECT_EQ(e.Params.LeafLevel, 3);
    // Levels 2 with LeafLevel 1 shows that version 3 takes the stored value instead of copying
    // Levels.
    ASSERT_TRUE(Read(Entry(3, 2, {{9, 1.0f}}), 3, &e));
    EXPECT_EQ(e.Params.LeafLevel, 1);
    EXPECT_FLOAT_EQ(e.Params.Twist, 0.25f);
    EXPECT_FLOAT_EQ(e.Params.Extra[5], 6.0f);
    EXPECT_EQ(e.LeavesOnly, 1);
    EXPECT_EQ(e.Textures[0], 10);
}

// Any finite values are read as they stand (a whole-number float beyond
// the int range stands at its end): the generator bounds what it grows.
TEST(PlantEntry, AnyFiniteEntryIsRead) {
    CPlantEntry e;
    ASSERT_TRUE(Read(Entry(1, 10), 1, &e));
    EXPECT_EQ(e.Params.Levels, 10);
    // 3e9 lies above INT_MAX (2147483647), and converting it directly to int would be undefined
    // behaviour, so the reader has to clamp before it casts.
    ASSERT_TRUE(Read(Entry(1, 2, {{5, 3e9f}}), 1, &e));
    EXPECT_EQ(e.Params.Sides, INT_MAX);
    ASSERT_TRUE(Read(Entry(3, 2, {{9, -1e10f}}), 3, &e));
    EXPECT_EQ(e.Params.LeafLevel, INT_MIN);
    ASSERT_TRUE(Read(Entry(1, 9, {{3, 3.0f}}), 1, &e));
    EXPECT_FLOAT_EQ(e.Params.BranchFactor, 3.0f);
    ASSERT_TRUE(Read(Entry(3, 2, {{10, 1e9f}}), 3, &e));
    EXPECT_FLOAT_EQ(e.Params.Twist, 1e9f);
    ASSERT_TRUE(Read(Entry(1, 2, {{8, 5e7f}}), 1, &e));
    EXPECT_FLOAT_EQ(e.Size, 5e7f);
}

// A value that is not a number would reach the plant's vertices.
TEST(PlantEntry, BadEntriesAreRefused) {
    struct Case {
        const char *what;
        int version, levels;
        std::vector<std::pair<int, float>> patch;
    } cases[] = {
        {"not a number", 1, 2, {{1, NAN}}},
        {"infinite size", 2, 2, {{8, INFINITY}}},
        {"angle", 1, 2, {{6, NAN}}},
        {"sides", 1, 2, {{5, -INFINITY}}},
        {"leaf level", 3, 2, {{9, NAN}}},
    };
    // Sides of minus infinity is refused, although a finite float beyond the int range is clamped.
    // Each refusal must also leave a message.
    for (const Case &c : cases) {
        CPlantEntry e;
        std::string m;
        EXPECT_FALSE(Read(Entry(c.version, c.levels, c.patch), c.version, &e, &m)) << c.what;
        EXPECT_FALSE(m.empty()) << c.what;
    }
    // Truncated anywhere.
    std::vector<char> whole = Entry(3, 2);
    // Cuts at 0, 7, 14 up to 126 of the 128 bytes fall inside ints, floats and the closing flag;
    // even two missing bytes must fail the read.
    for (size_t n = 0; n < whole.size(); n += 7) {
        CPlantEntry e;
        EXPECT_FALSE(Read(std::vector<char>(whole.begin(), whole.begin() + (long)n), 3, &e)) << n;
    }
    CPlantEntry e;
    // The same complete bytes pass as version 3 just below, so the version number alone causes
    // this refusal.
    EXPECT_FALSE(Read(whole, 4, &e));
    EXPECT_TRUE(Read(whole, 3, &e));
}

TEST(PlantEntry, AReadEntryGrows) {
    CPlantEntry e;
    ASSERT_TRUE(Read(Entry(2, 3), 2, &e));
    CVegetal v;
    v.UseMetaballs = 0;
    // Seed 0 and variant 0, with metaballs off; three levels must give over 100 faces without the
    // generator cutting the plant short.
    v.gen(&e.Params, e.Size, 0, 0);
    EXPECT_GT(v.TotalFaces, 100);
    EXPECT_EQ(v.Truncated, 0);
    v.clean();
}

}  // namespace
