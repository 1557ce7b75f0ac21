// Element runs of loop and whole pieces: a run of assignments into array
// elements and structure fields, placed by the piece itself with every
// index in a register instead of a temporary cell.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "script/script_types.h"

namespace codegen {

// What the piece knows of an int cell at this point: the register holding
// its value (a loop counter or a held parameter), or -1 when the cell is
// read; and for a loop counter whose loop's limits are constants, the
// values it takes while the body runs.
struct CellPlace {
    int reg = -1;
    bool ranged = false;
    int32_t low = 0, high = 0;
};
using CellRegister = std::function<CellPlace(const int32_t *cell)>;

// Appends the code of statements [first, end) of a run to `code` and
// returns true; returns false with `code` unchanged when a statement of the
// run has a form this code does not place. Every statement computes what
// its own piece computes, the same x87 operations on the same operands in
// the same order, with the same roundings at the same stores; only the
// indexes are computed in registers, in the wrapping ints of the int
// expression code, and checked there against the same fixed bounds (an
// index outside reads 0 and stores nothing). A check is left out only where
// the index's values, from constants and the counters' ranges, all lie
// inside the bound. `checks`, when given, receives the number of bound
// checks placed.
bool EmitElementRun(Fonction *f, int first, int end, const CellRegister &register_of,
                    std::vector<uint8_t> *code, int *checks = nullptr);

}  // namespace codegen
