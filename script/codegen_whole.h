// Whole functions in native code: the values of returns and of the
// arguments of a function's calls of itself, computed as the interpreter
// computes them, and the call sequence of such a call.
#pragma once

#include <cstdint>
#include <vector>

#include "script/script_types.h"

namespace codegen {

// Whether every call node of the function's trees is a call of itself (or
// there is none), every assignment stores into its own scalar locals or
// parameters, and no built-in is called: the function then changes nothing
// but its own cells, and the order in which the operands of one expression
// run cannot show. `calls` tells whether there is a call of itself.
bool WholeFunctionKeepsToItself(Fonction *f, bool *calls);
// Whether the tree holds a call (of a script function, a built-in or a
// string function).
bool HasCall(const OpNode *n, int depth = 0);
// Whether the function's locals and parameters are all int or float
// scalars and a call of itself can save and restore them as the
// interpreter's recursion copies do.
bool WholeFunctionCells(Fonction *f, bool calls);

// Appends the code leaving the value of a return's tree in eax (int run)
// or xmm0 (float run), as the interpreter's return computes it. The code
// keeps rsp as it found it (16-byte aligned plus 8, as at a piece's entry,
// between statements). False when the tree has a form it does not know.
// `entry` is the offset of the piece's inner start, which the calls of the
// function itself call.
bool EmitReturnValue(Fonction *f, bool float_run, OpNode *tree, std::vector<uint8_t> *code, size_t entry);
// The entry of a piece whose function calls itself: the depth into r12d,
// the runs left into r13d (both callee-saved, kept for the caller), then a
// call of the inner start that follows it.
void EmitWholeEntry(Fonction *f, std::vector<uint8_t> *code);

}  // namespace codegen
