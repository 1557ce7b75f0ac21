#include "core/random_table.h"

#include <cstdint>

namespace {

struct RandomTable {
  int v[65536];
  constexpr RandomTable() : v() {
    uint32_t x = 1;
    for (int i = 0; i < 65536; i++) {
      x = x * 214013u + 2531011u;
      v[i] = (int)((x >> 16) & 32767u);
    }
  }
};

constexpr RandomTable kRandomTable;

}  // namespace

const int (&FILE_RAND)[65536] = kRandomTable.v;

int pos_RAND = 0;

int staticrandom() {
  // The cursor keeps only its low 16 bits, so a cursor set out of range by
  // a caller still reads inside the table.
  const int value = FILE_RAND[pos_RAND & 0xFFFF];
  pos_RAND = (pos_RAND + 1) & 0xFFFF;
  return value;
}

void initrandom() { pos_RAND = 0; }

int staticrandom_range(int range) {
  if (range == 0) return 0;
  return staticrandom() % range;
}

float staticrandom_float() { return (float)(staticrandom() % 10000) * 0.0001f; }
