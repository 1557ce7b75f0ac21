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

// Whether a condition compares two int cells (or constants): the
// interpreter compares those as ints, and the whole pieces with one int
// compare and jump of their own, which reads a held parameter from its
// register.
inline bool IsIntCellCompare(const OpNode *t) {
    return t && t->kind >= NODE_EQ && t->kind <= NODE_NE && t->operand1 && t->operand2 && t->operand1->int_ptr &&
           t->operand2->int_ptr;
}

// The int parameters that a piece whose function calls itself keeps in
// callee-saved registers: those no statement writes (only the arguments of
// its calls of itself assign them). While the piece runs, the register
// holds the value the interpreter would have in the cell, and the code
// that knows the register (returns, arguments, the int compares of
// conditions) reads it there, so that a call's argument reaches the callee
// without a trip through memory; the recursion copy of such a parameter is
// its register (its float value does not change meanwhile: nothing writes
// it). When statement pieces of their own run in the piece (assignments,
// loops, other conditions), which read the cells, each assignment of a
// held parameter writes its cell too, and each copy given back; otherwise
// nothing reads the cells during the run, and they are not written at all:
// they keep the outermost run's values, which the interpreter leaves there
// too (every call gives its copy back).
struct HeldParams {
    int count = 0;
    bool in_cells = false;  // the cells are kept current as well
    const int32_t *cells[4] = {};
    uint8_t registers[4] = {};  // 3 rbx, 5 rbp, 14 r14, 15 r15
    // The register holding the cell, or -1.
    int Register(const void *cell) const {
        for (int i = 0; i < count; i++)
            if (cells[i] == cell) return registers[i];
        return -1;
    }
};
// The held parameters of a function with calls of itself; r14 and r15 only
// when it has no loop (the loops count in them).
HeldParams WholeHeldParams(Fonction *f, bool loops);
// mov eax, r32 (a held register); cmp eax, r32.
void EmitHeldLoad(std::vector<uint8_t> *code, int reg);
void EmitHeldCompare(std::vector<uint8_t> *code, int reg);

// Appends a return: the code leaving the value of its tree in eax (int run)
// or xmm0 (float run), as the interpreter's return computes it, then the
// exit: a jump to the piece's end, its rel32 position added to
// `jumps_to_end`, or (when that is null) a ret. The rarely taken paths of
// the calls of itself (the refusals) follow the exit. The code keeps rsp
// as it found it (16-byte aligned plus 8, as at a piece's entry, between
// statements). False when the tree has a form it does not know. `entry` is
// the offset of the piece's inner start, which the calls of the function
// itself call.
bool EmitReturn(Fonction *f, bool float_run, OpNode *tree, const HeldParams &held, std::vector<uint8_t> *code,
                size_t entry, std::vector<size_t> *jumps_to_end);
// The entry of a piece whose function calls itself: saves r12, r13 and the
// held registers (all callee-saved, kept for the caller), puts into r12d
// the calls of itself that may still nest before the depth limit or the
// nested-runs limit refuses one (the lesser of SCRIPT_MAX_RECURSION minus
// the depth and the runs the thread may still nest), the same count into
// r13d for the whole run, the held parameters into their registers, then
// calls the inner start that follows it.
void EmitWholeEntry(Fonction *f, const HeldParams &held, std::vector<uint8_t> *code);

}  // namespace codegen
