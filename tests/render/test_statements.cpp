// Named render states.
#include "render/statements.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(Statements, AbsentNamesReadAsSentinelUntilCreated) {
    CStatement s;
    EXPECT_EQ(s.getState("X"), -666);
    EXPECT_EQ(s.get("X"), nullptr);
    s.set("X", 4);  // ignored: nothing is created
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.getState("X"), -666);
    EXPECT_EQ(s["X"], 0);
    EXPECT_EQ(s.getState("X"), 0);
    s["X"] = 7;
    EXPECT_EQ(s.getState("X"), 7);
    EXPECT_EQ(s.count, 1);
    EXPECT_EQ(s.cachedIndex, -1);
}

TEST(Statements, AddKeepsExistingValueAndSavedValue) {
    CStatement s;
    s.add("D", 256);
    EXPECT_EQ(s.get("D")->saved, 256);
    s.set("D", 3);
    s.add("D", 5);
    s.add("D");
    EXPECT_EQ(s.getState("D"), 3);
    EXPECT_EQ(s.get("D")->saved, 256);
    EXPECT_EQ(s.count, 1);
}

TEST(Statements, SaveRestoreIncludesEntriesAddedAfterSave) {
    CStatement s;
    s["a"] = 1;
    s["b"] = 2;
    s.save();
    s["a"] = 10;
    s["b"] = 20;
    s.add("c", 9);  // its saved value is its initial value
    s["c"] = 90;
    s.restore();
    EXPECT_EQ(s.getState("a"), 1);
    EXPECT_EQ(s.getState("b"), 2);
    EXPECT_EQ(s.getState("c"), 9);
}

TEST(Statements, SameByteSumNamesAndEmptyName) {
    CStatement s;
    s["ab"] = 1;
    s["ba"] = 2;
    EXPECT_EQ(s.get("ab")->id, s.get("ba")->id);
    EXPECT_EQ(s.getState("ab"), 1);
    EXPECT_EQ(s.getState("ba"), 2);
    s[""] = 5;
    EXPECT_EQ(s.get("")->id, 0);
    EXPECT_EQ(s.getState(""), 5);
    // Bytes above 127 count as unsigned.
    EXPECT_EQ(StateNameId("\xff"), 255);
    EXPECT_EQ(s.getState("Pixel Shaders 2.0"), -666);
}

TEST(Statements, LongNamesAreCutButStillFoundByTheirOwnName) {
    CStatement s;
    std::string a(100, 'q'), b = std::string(63, 'q') + "zzz";
    s[a.c_str()] = 3;
    EXPECT_EQ(strlen(s.get(a.c_str())->name), 63u);
    EXPECT_EQ(s.getState(a.c_str()), 3);
    EXPECT_EQ(s.getState(b.c_str()), 3);  // the same first 63 characters
}

TEST(Statements, StateRecords) {
    CState e;
    EXPECT_EQ(e.valid, 0);
    CState n("K", 4);
    EXPECT_EQ(n.valid, 1);
    EXPECT_EQ(n.id, 'K');
    EXPECT_EQ(n.saved, 4);
    n.initialise("LL", 2);
    EXPECT_EQ(n.calcId(), 2 * 'L');
}

} // namespace

namespace {

// A plain walk of the list, as a reference for the searches.
CStateElement *Walk(CStatement &s, const char *name, CStateElement **cursor) {
    std::string key(name, strnlen(name, 63));
    for (CStateElement *e = s.first; e; e = e->next) {
        *cursor = e->next;
        if (key == e->data.name) return e;
    }
    return nullptr;
}

}  // namespace

// Many names, among them equal byte sums, one-letter names and names cut at
// 63 characters: every search finds what a walk of the list finds and
// leaves the cursor where the walk leaves it.
TEST(Statements, SearchesAgreeWithAWalkOfTheList) {
    CStatement s;
    std::vector<std::string> names;
    for (char c = 'A'; c <= 'z'; c++) names.push_back(std::string(1, c));
    for (int i = 0; i < 150; i++) {
        std::string n = "s" + std::to_string(i * 7919 % 1000);
        names.push_back(n);
        names.push_back(std::string(n.rbegin(), n.rend()));  // the same byte sum
    }
    names.push_back(std::string(70, 'x'));
    for (size_t i = 0; i < names.size(); i += 2) s[names[i].c_str()] = (int)i;
    std::vector<std::string> probes = names;
    probes.push_back(std::string(63, 'x') + "tail");  // the long name, cut
    probes.push_back("absent");
    probes.push_back("!Y");  // the byte sum of "z"
    probes.push_back("\x80");
    probes.push_back("");
    for (const std::string &n : probes) {
        CStateElement *want = nullptr, *walkCursor = nullptr;
        want = Walk(s, n.c_str(), &walkCursor);
        s.cursor = reinterpret_cast<CStateElement *>(&s);  // neither null nor an entry
        CState *got = s.get(n.c_str());
        EXPECT_EQ(got, want ? &want->data : nullptr) << n;
        EXPECT_EQ(s.cursor, walkCursor) << n;
        EXPECT_EQ(s.getState(n.c_str()), want ? want->data.value : STATE_ABSENT) << n;
    }
    // Entries made by operator[] are found at once; clear forgets them all.
    s["absent"] = 4;
    EXPECT_EQ(s.getState("absent"), 4);
    s.clear();
    for (const std::string &n : names) EXPECT_EQ(s.get(n.c_str()), nullptr) << n;
    s["A"] = 1;
    EXPECT_EQ(s.getState("A"), 1);
    EXPECT_EQ(s.count, 1);
}
