// The native half of function compilation: what the statement compiler calls
// to turn assignments, conditions and built-in calls into machine code, and
// the executable region that holds a function's code at the end.
//
// Optimisations beyond the statement templates, each keeping every result
// the statements give one by one:
// - Whole native loops (codegen_blocks.cpp): a `for` loop whose statements
//   all have pieces (runs, native `if`/`else`, inner loops of the same kind)
//   gets one piece of its own holding the loop head, the copied bodies and
//   the loop end, with statement jumps made machine jumps. The interpreter
//   runs it in place of the loop when no step budget or progress callback
//   watches the statements and its loop levels fit under the nesting limit;
//   otherwise the statements run one by one as before. Loop tests keep the
//   interpreter's arithmetic (int compares for the quick forms, the general
//   condition's float compare for the plain form), and start-time limits
//   live in the piece's own stack frame.
// - Loops held in registers (codegen_blocks.cpp): a quick `for` loop
//   (`i < int`) whose body is one run of int assignments, each a move or
//   one + - * of two int cells or constants, with `=`, `+=` or `-=` into an
//   int cell, keeps its variable and up to six cells in registers from the
//   first turn to the last and writes the changed ones back when it ends.
//   The register form computes such a value exactly on the x87 stack and
//   stores it truncated, or 0x80000000 outside the int range; the held loop
//   forms the exact value in 32 bits with the overflow flag (one operation)
//   or in 64 bits (two) and applies the same rule, so every cell ends with
//   the statement pieces' bits. Statements that took the memory form are
//   never held.
// - Float loops held in registers (codegen_float_loop.cpp): a quick `for`
//   loop whose body is one run of `=` assignments into float cells, each
//   value a tree of + - * / (divisors leaves) over float and int cells and
//   constants, keeps the written cells in xmm8-xmm15 (as floats where a
//   single-precision form reads or writes them, else as doubles). One
//   operation on two floats is the single-precision instruction (the
//   x87's two roundings give the float one rounding gives); a + b*c and
//   its like over floats is a fused multiply-add where the processor has
//   one, tested from the bits of the fused double; other trees are
//   computed in double precision. The statement pieces compute
//   on the x87 with 64-bit intermediates and round once, at the store;
//   doubles round sooner and to 53 bits, so each value carries a bound B
//   of its distance, and of the x87 value's, from the tree's exact value.
//   When both ends of [D - 4B, D + 4B] round to the same float (not a NaN),
//   the x87 value rounds to it too and it is stored; otherwise (next to a
//   rounding boundary, infinities, NaNs, division by zero) the statement's
//   own x87 code runs from the cells, which every statement keeps current
//   in memory. Static bounds of the trees' magnitudes keep every value and
//   bound a normal double (trees that might underflow are not held). The
//   loop runs held in the default floating-point environment (tested when
//   it starts), else its plain copy.
// - Whole functions (codegen_blocks.cpp, codegen_whole.cpp): a function
//   whose statements all have native forms (runs, native `if`/`else`,
//   whole loops, returns) gets two pieces more, one for an int run and one
//   for a float run, which the interpreter runs in place of the statements
//   when no step budget (nor, for an int run, a progress callback) watches
//   them. A return computes its value as the interpreter's return does
//   (int runs in wrapping ints, float runs in single precision) with the
//   pending values on the machine stack; a call of the function itself in
//   a return or an argument is a direct call of the piece, with the
//   interpreter's depth test, recursion copy (the scalar locals' and
//   parameters' values pushed on the machine stack), arguments assigned in
//   order, locals reset, nested-run test and messages. The temporaries in
//   the function record hold nothing across such a call: the calls sit only
//   in returns and arguments, outside every statement piece. A function
//   with a call of itself must write only its own scalar locals and
//   parameters and call nothing else, so the order in which the operands of
//   one expression run cannot show. Such a piece counts in r12d the calls
//   of itself that may still nest before the depth limit or the nested-run
//   limit refuses one (the lesser of the two when the run starts; nothing
//   else reads either while it runs): the depth is the first one plus the
//   calls running plus the calls whose arguments hold this one (known
//   where the call is made), the runs left the first ones less the calls
//   running, so while r12d stays above the second count both tests pass
//   with one compare and jump, and the exact tests, the refusals and their
//   messages sit after the return's exit, off the common path. Arguments
//   without calls change nothing that shows once the copy is given back,
//   so such a call makes both exact tests before its copy, and the common
//   path has no second compare. A return of a piece with no frame to
//   leave is a ret of its own.
// - Held parameters (codegen_whole.cpp): in a piece whose function calls
//   itself, the int parameters that no statement writes live in rbx and
//   rbp (and r14, r15 when the function has no loop) for the whole run,
//   each register always holding what the interpreter would have in the
//   cell: the returns, the arguments and the int compares of conditions
//   read the register, an argument is assigned to it, and the recursion
//   copy is the register pushed and popped (the parameter's float value
//   does not change meanwhile: nothing writes it). When statement pieces
//   of their own run in the function (assignments, loops, other
//   conditions), which read cells, the cell is written with the register;
//   when none does, nothing reads the cells during the run and they are
//   never written, keeping the values the outermost run had, which are the
//   ones the interpreter leaves (every call gives its copy back). The copy
//   of the other cells reads their int and float halves apart: an 8-byte
//   read of a cell whose half was just stored on its own would wait for
//   that store to leave the core.
// - Loop counters in registers (codegen_blocks.cpp): in a loop piece the
//   two innermost levels of loops count their variable in r15d and r14d
//   when nothing inside the loop can write the variable's cell (no
//   assignment into it, no inner loop over it, no host array store, no
//   call); the cell is written at every loop end, so the body reads it as
//   before, and the loop tests are those of the loop's form.
// - Int array elements in loop and whole pieces (codegen_blocks.cpp): a
//   run of `=`, `+=` or `-=` stores of int leaves into elements of local
//   or global int arrays at int-leaf indexes is placed by the loop piece
//   itself, the index and the value read from the registers of the loop
//   counters that count them; each store makes the template's unsigned
//   index check against the fixed bound (nothing stored outside it), reads
//   the storage from its field and stores, adds or subtracts in wrapping
//   ints, as the template does. An `if` comparing two int values, each an
//   int leaf or such an element (0 outside its bound, from the storage
//   the template reads), is one int compare and jump: its piece compares
//   two leaves as ints, and otherwise pushes both on the x87 stack, where
//   ints are exact, and compares them there or truncated back to ints,
//   which orders them as ints do.
// - Element runs in loop and whole pieces (codegen_element_run.cpp): a run
//   of assignments into local or global array elements, structure fields
//   and cells, whose values are register-form trees of cells, constants,
//   elements, fields and int remainders, and whose indexes are int leaves,
//   sums and differences of two, or a leaf's remainder by a leaf, is placed
//   by the piece itself: each index in ecx (the counters and held
//   parameters read from their registers), the x87 operations of the
//   register form in their order, each value rounded to a float once in
//   the value slot, and the element and field stores of the templates. A
//   bound check is left out only where the index cannot leave the bound:
//   constants, and the counter of a loop whose start, limit and step are
//   constants, give its range. A loop from a constant start to a limit read
//   when it starts, whose body is one such run, is placed twice when that
//   saves checks: the copy without them runs when the limit read keeps
//   every index inside. A remainder by a constant is formed without idiv
//   (a mask, or a multiplier and a shift), with idiv's value.
// - Loop tests against small constants: the general condition of a loop
//   compares an int cell with an int as floats; against a constant under
//   2^24 in magnitude it is one int compare (such a constant and every int
//   up to 2^24 are exact floats, and a larger int rounds, in any rounding
//   mode, to a float at or past 2^24 on its own side). A step read from a
//   cell (k += i) is read from the register counting it, when one does.
// - In loop and whole pieces, an `if` comparing two int cells is one int
//   compare and jump (its piece compares them as ints too), and a division
//   of the x87 top by a constant power of two (a float, or an int that is
//   one itself, its reciprocal a normal float) is a product by the
//   reciprocal: both are exact at the x87's precision and range, NaN and
//   infinities alike.
// - Int compares in place: the statement piece of an `if` that compares two
//   int cells (an int compare in its code too) is not called on its own; the
//   interpreter compares the two cells itself, which saves the call, and the
//   piece stays for the whole loops that copy it.
#pragma once

#include "script/codegen_emit.h"
#include "script/script_types.h"

// Size of the scratch buffers that receive one statement's code.
const int CODEGEN_SCRATCH_SIZE = 16384;
// Largest piece: its size is an int16.
const int CODEGEN_MAX_PIECE = 32767;

// Installs the generator into the statement compiler; native code is made
// for the programs prepared while it is enabled (from start-up on; off runs
// every program in the interpreter).
void CodegenInstall(bool enabled);

// Start of a function's compilation: no run yet.
void CodegenStartFunction(Fonction *f);
// A control statement (else, end of an if) ends the current run.
void CodegenBreakRun(Fonction *f);

// Resets the condition, int and float cursors: every piece starts with all
// temporaries free.
void InitGenCode(Fonction *f);
// Allocates the statement's first (second) piece of `size` bytes and resets
// the cursors; the caller fills it and writes 0xC3 last.
void InitAsmCode(Fonction *f, OperationScaned *statement, int size);
void InitAsmCodeSto(Fonction *f, OperationScaned *statement, int size);

// Native code of one scalar assignment, once its target and value trees are
// folded. `target_form` and `index_register_form` are the native verdict and
// register-form permission read back after folding the target; the
// function's own verdict and permission are those of the value tree. Sets
// the statement's pieces, jump index and kind; leaves it interpreted when it
// cannot be compiled.
void FGenCode(Fonction *f, int index, OperationScaned *statement, int target_form, bool index_register_form);

// Condition code of a folded condition tree into `out` at `position`; the
// outermost call (jump >= 0) ends by loading flag byte 0 into eax. Returns
// the new position; on failure the function's codegen.failed is set.
int IntCodeOpTreeBoolean(Fonction *f, uchar *out, int position, OpNode *node, int next, int jump);
// The whole native `if`: when the condition compiles, the statement gets its
// piece and kind TYPE_CONDITIONCODE. Returns whether it did.
bool CodegenCondition(Fonction *f, int index, OperationScaned *statement);

// Native code of a call statement whose arguments passed the test: the
// argument copies, and for a built-in the host call too. A script callee's
// statement becomes TYPE_ACTIONCODE; a built-in call joins the run of native
// statements (TYPE_OPGENERATED or TYPE_MERGED). Returns whether it did.
bool CodegenCallStatement(Fonction *f, int index, OperationScaned *statement, Fonction *callee);

// Gives every loop whose statements are all native one piece of its own
// (OperationScaned::block_code), which the interpreter may run in place of
// the loop's statements.
void CodegenBuildLoops(Fonction *f);
// Gives the function pieces that run it whole for an int and a float run
// (FonctionCodeGen::whole_int, whole_float) when every statement has a
// native form there (codegen_whole.h); otherwise none.
void CodegenBuildWhole(Fonction *f);

// Last step of compilation: moves every piece into the function's region,
// which ends read and execute only. On failure every native statement goes
// back to the interpreter and false is returned.
bool CodegenFillRegion(Fonction *f);
// Unmaps the region; the statements' pieces are cleared.
void CodegenReleaseRegion(Fonction *f);
