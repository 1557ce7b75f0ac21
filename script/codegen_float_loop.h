// The float loop held in registers: a quick `for` whose body is a run of
// float assignments of + - * / over float and int cells and constants,
// computed in single precision where one rounding gives the x87's float,
// otherwise in double precision with a bound of its distance from the x87
// result, and handed to the statement's own x87 code whenever the bound
// does not settle the float it stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/script_types.h"

namespace codegen {

// Where the held loop's code jumps out of itself: rel32 fields still to be
// patched by the caller.
struct FloatLoopExits {
    size_t plain_at;  // to the loop's plain body (the run as copied) when the
                      // floating-point environment is not the default one
    size_t end_at;    // to the statement after the loop
};

// For the quick loop at statement `head` (its head code already placed,
// which tested the first turn), appends the held loop after `code` and
// returns true; returns false with `code` unchanged when the loop does not
// have the form. `slot` is the frame offset of the start-time limit.
bool EmitFloatHeldLoop(Fonction *f, int head, int slot, std::vector<uint8_t> *code, FloatLoopExits *exits);

// Whether loops compiled from now on may use fused multiply-add where the
// processor has it (on by default; the tests turn it off to run the other
// forms on such processors too).
void AllowFusedFloatForms(bool allowed);

}  // namespace codegen
