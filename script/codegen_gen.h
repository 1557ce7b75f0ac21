// Internal interface of the expression, condition and assignment generators.
#pragma once

#include "script/codegen_compile.h"
#include "script/codegen_templates.h"

// Room kept free at the end of a scratch buffer: the most one node can emit
// before the next check.
const int CODEGEN_MARGIN = 1024;

namespace codegen {

inline FonctionCodeGen &CG(Fonction *f) { return f->CodegenCells(); }
// Marks the piece as not compilable.
inline void Fail(Fonction *f) { f->CodegenCells().failed = true; }
// False (and failure) once the output has no room for one more node.
inline bool Room(Fonction *f, int pos) {
    if (f->CodegenCells().failed) return false;
    if (pos > CODEGEN_SCRATCH_SIZE - CODEGEN_MARGIN) {
        Fail(f);
        return false;
    }
    return true;
}

inline bool IsLeaf(const OpNode *n) { return n && (n->int_ptr || n->float_ptr); }
inline bool IsIntLeaf(const OpNode *n) { return n && n->int_ptr; }
inline bool IsFloatLeaf(const OpNode *n) { return n && !n->int_ptr && n->float_ptr; }
// A constant's direct pointer points at its own value cell.
inline bool IsConstLeaf(const OpNode *n) {
    return n && (n->int_ptr == &n->number || (!n->int_ptr && n->float_ptr == &n->fvalue));
}
inline bool IsIntConst(const OpNode *n) { return n && n->int_ptr == &n->number; }

// Temporaries taken in stack order; past the limit the piece fails (and the
// last slot is returned so that nothing is written out of bounds).
int NewFloatTemp(Fonction *f);
int NewIntTemp(Fonction *f);
inline float *FloatTemp(Fonction *f, int i) { return &f->CodegenCells().float_temps[i]; }
inline int *IntTemp(Fonction *f, int i) { return &f->CodegenCells().int_temps[i]; }
inline float *ResultSlot(Fonction *f) { return &f->CodegenCells().float_temps[0]; }

// The Variable a node names, by its kind (local, global or parameter).
Variable *NodeVariable(Fonction *f, const OpNode *n);
bool IsParamKind(int kind);
// Structure layout of a field node: word offset of the field and size of one
// element in words; false when the variable has no structure type.
bool FieldLayout(Fonction *f, const OpNode *n, int *offset, int *size);
// Int cell of an element index: the index leaf's own int cell, or the index
// computed by the int expression code into the int temporary at the cursor.
int *IndexCell(Fonction *f, uchar *out, int *pos, OpNode *index);

// Memory form (every inner value stored into a float temporary). With a
// statement, its target steers the root; a result already stored into an
// int target is returned as the complement of the position.
int CodeFloatNodeRecursEvalueSymbolicExpression(Fonction *f, OperationScaned *st, uchar *out, int pos, OpNode *n);
int CodeOpGenFloatNodeRecursEvalueSymbolicExpression(Fonction *f, OperationScaned *st, uchar *out, int pos,
                                                     OpNode *n);
// Int expression code: the value lands in the int temporary at the cursor.
int CodeIntNodeRecursEvalueSymbolicExpression(Fonction *f, uchar *out, int pos, OpNode *n);
// Register form (the value pushed on the x87 stack).
int CodeRegFloatNodeRecursEvalueSymbolicExpression(Fonction *f, uchar *out, int pos, OpNode *n);
int CodeOpGenRegFloatNodeRecursEvalueSymbolicExpression(Fonction *f, OperationScaned *st, uchar *out, int pos,
                                                        OpNode *n);
// One move of a leaf value into a plain target.
int CodeLeafMove(Fonction *f, OperationScaned *st, uchar *out, int pos, OpNode *leaf);

// Calls inside expressions: the argument copies into the callee's parameter
// records, then the host call with its result stored into a cell.
int BasicFloatCompileNodeParamsFonctions(Fonction *caller, uchar *out, int pos, Fonction *callee, OpNode *args);
int CodeFloatCompileNodeParamsFonctions(Fonction *caller, uchar *out, int pos, float *result, Fonction *callee,
                                        OpNode *args);
int CodeIntCompileNodeParamsFonctions(Fonction *caller, uchar *out, int pos, int *result, Fonction *callee,
                                      OpNode *args);
// The callee of a call node, or null.
Fonction *CallCallee(Fonction *f, const OpNode *n);

// Bound of an indexed access: fixed when the code is generated (`limit`),
// or read when it runs from `cell` (strings, parameters); host arrays whose
// length the table does not hold are not checked.
// Index cell holding 0, for an element read without an index.
extern int zero_index;
struct IndexBound {
    bool checked;
    int32_t limit;
    const int32_t *cell;
};
IndexBound NodeBound(Fonction *f, const OpNode *n, const Variable *v);
// A checked access: GuardOpen compares the index (read from `index_cell`, or
// in eax when it is null) with the bound and branches when it is outside;
// the in-range code follows. GuardElse ends it with a jump over the
// out-of-range code that it starts; GuardEnd closes the last of the two
// (`jump` is what the previous call returned through its pointer).
int GuardOpen(uchar *out, int pos, const int *index_cell, const IndexBound &b, int *jump);
int GuardElse(uchar *out, int pos, int jump, int *over);
void GuardEnd(uchar *out, int pos, int jump);

// x87 depth tracking of the register form; false (and failure) when more
// than eight values would be held.
bool Push(Fonction *f, int extra = 0);
inline void Pop(Fonction *f, int count = 1) { f->CodegenCells().x87_depth -= count; }

}  // namespace codegen
