// Named render states.
#include "render/statements.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
