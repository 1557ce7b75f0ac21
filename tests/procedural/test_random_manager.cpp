// The plants' random table and its cursor.
#include <gtest/gtest.h>

#include "procedural/random_manager.h"

namespace {

TEST(RandomManager, TableStartsWithItsFourValuesAndStaysInRange) {
    EXPECT_EQ(SIZE_random_values, 4000);
    EXPECT_EQ(FILE_random_values[0], 13716);
    EXPECT_EQ(FILE_random_values[1], 19932);
    EXPECT_EQ(FILE_random_values[2], 25452);
    EXPECT_EQ(FILE_random_values[3], 2741);
    for (int v : FILE_random_values) {
        EXPECT_GE(v, 21);
        EXPECT_LE(v, 32765);
    }
    // The global table holds 1000 values, the first quarter of the 4000, so its cursor wraps at
    // 1000.
    EXPECT_EQ(hazard.Count, 1000);
    EXPECT_EQ(hazard.Values[999], FILE_random_values[999]);
}

TEST(RandomManager, CursorSteps) {
    CRandomManager r(7, 1000);
    // Step of 10 wraps: entry 995 read, cursor 5.
    r.Cursor = 995;
    const int v = FILE_random_values[995];
    // An amplitude n maps a value to v % 2n - n, here -5 to 4, and moves the cursor by 10: 995 +
    // 10 wraps to 5.
    EXPECT_EQ(r.getRand(5), (int)((unsigned)v % 10u) - 5);
    EXPECT_EQ(r.Cursor, 5);
    // Step of 1.
    r.Cursor = 999;
    EXPECT_EQ(r.getRand(), FILE_random_values[999]);
    EXPECT_EQ(r.Cursor, 0);
    // Seeds.
    r.init(1234);
    // A seed is reduced modulo the table size: 1234 gives 234, and -3 wraps up to 997.
    EXPECT_EQ(r.Cursor, 234);
    const int a = r.getRand(), b = r.getRand(30);
    r.init(1234);
    EXPECT_EQ(r.getRand(), a);
    EXPECT_EQ(r.getRand(30), b);
    r.init(-3);
    EXPECT_EQ(r.Cursor, 997);
    // INT_MIN has no positive counterpart in int, so a seed reduced by negating it would overflow;
    // the cursor must still land inside the table.
    r.init(-2147483647 - 1);
    EXPECT_GE(r.Cursor, 0);
    EXPECT_LT(r.Cursor, 1000);
}

TEST(RandomManager, AmplitudesAndTheRepeatingTable) {
    CRandomManager r(0, 1000);
    for (int i = 0; i < 2000; i++) {
        const int one = r.getRand(1);
        // With amplitude 1 the formula is v % 2 - 1, so +1 never comes up.
        EXPECT_TRUE(one == -1 || one == 0);
        const int k = r.getRand(45);
        EXPECT_GE(k, -45);
        EXPECT_LT(k, 45);
    }
    // A zero or negative amplitude gives 0 and still advances.
    r.Cursor = 3;
    EXPECT_EQ(r.getRand(0), 0);
    EXPECT_EQ(r.Cursor, 13);
    EXPECT_EQ(r.getRand(-4), 0);
    EXPECT_EQ(r.Cursor, 23);
    CRandomManager big(0, 2500);
    // Entry 2003 equals entry 3, not the file's own value 2003: a larger table repeats the earlier
    // values.
    EXPECT_EQ(big.Values[2003], FILE_random_values[3]);
    // With no values there is nothing to index or take a modulo by, so draws give 0 and seeding
    // leaves the cursor at 0.
    CRandomManager empty;
    EXPECT_EQ(empty.getRand(), 0);
    EXPECT_EQ(empty.getRand(5), 0);
    empty.init(5);
    EXPECT_EQ(empty.Cursor, 0);
}

}  // namespace
