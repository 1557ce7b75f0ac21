// The pre-made random table and its cursor.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/random_table.h"

namespace {

TEST(RandomTable, StartsWithTheGeneratorSequence) {
  const int first[10] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int i = 0; i < 10; i++) EXPECT_EQ(FILE_RAND[i], first[i]) << i;
  // The whole table against the generator, and its range.
  uint32_t x = 1;
  for (int i = 0; i < 65536; i++) {
    x = x * 214013u + 2531011u;
    ASSERT_EQ(FILE_RAND[i], (int)((x >> 16) & 32767u)) << i;
    ASSERT_GE(FILE_RAND[i], 0);
    ASSERT_LE(FILE_RAND[i], 32767);
  }
  static_assert(sizeof(FILE_RAND) == 65536 * sizeof(int), "table size");
}

TEST(RandomTable, ReplaysFromTheStartAndWraps) {
  initrandom();
  EXPECT_EQ(staticrandom(), 41);
  EXPECT_EQ(staticrandom(), 18467);
  EXPECT_EQ(staticrandom(), 6334);
  EXPECT_EQ(pos_RAND, 3);

  // Reset replays the same sequence.
  initrandom();
  int seq[100];
  for (int& v : seq) v = staticrandom();
  initrandom();
  for (int v : seq) EXPECT_EQ(staticrandom(), v);

  // 65,536 reads bring the cursor back to 0.
  initrandom();
  for (int i = 0; i < 65536; i++) staticrandom();
  EXPECT_EQ(pos_RAND, 0);
  EXPECT_EQ(staticrandom(), 41);

  // A cursor set out of range by a caller still reads inside the table.
  pos_RAND = 65536 + 2;
  EXPECT_EQ(staticrandom(), 6334);
  EXPECT_EQ(pos_RAND, 3);
  pos_RAND = -1;
  EXPECT_EQ(staticrandom(), FILE_RAND[65535]);
  EXPECT_EQ(pos_RAND, 0);
}

TEST(RandomTable, RangeAndFloatReads) {
  initrandom();
  EXPECT_EQ(staticrandom_range(0), 0);  // no read
  EXPECT_EQ(pos_RAND, 0);
  EXPECT_EQ(staticrandom_range(10), 41 % 10);
  EXPECT_FLOAT_EQ(staticrandom_float(), (18467 % 10000) * 0.0001f);
  EXPECT_EQ(pos_RAND, 2);
  initrandom();
}

}  // namespace
