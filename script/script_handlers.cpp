// Assignment handlers: one handler per statement, chosen once when the
// function is compiled, called by the interpreter each time the statement
// runs. Slots 0-16 interpret the value tree, 9 is vector assignment, 10
// string pointers, 17-79 finish the store of native value/index pieces.
#include <cstdlib>
#include <cstring>

#include "script/script_internal.h"
#include "script/script_strings.h"

namespace {

// Runs the language's assignment statements through a table of small functions.
// Fonction::SetCodePointer reduces a statement's operator, target shape, value shape and native
// pieces to a slot number kept in handler_index, and ScriptInterpretedHandler turns that number
// into a function, sometimes swapping in a shorter one with the same result. A handler gets its
// value from the tree, the flat list, a single cell or a native piece, then writes a scalar cell,
// an array element or a structure member. The handlers repeat few of the tests made when the slot
// was chosen, so the slot numbers, the table order and the pointers a handler follows must agree.
typedef void (*ValuePiece)();
typedef int (*IndexPiece)();

inline Fonction *Owner(OperationScaned *o) { return o->owner; }
// Uses the flat list when the statement has one and the tree otherwise; both give the same float,
// so callers need not know which ran.
inline float TreeValue(OperationScaned *o) {
    return o->flat ? ScriptRunFlatValue(o->owner, o->flat) : ScriptFloatOperand(o->owner, o->tree);
}
// A value piece takes no argument and returns nothing: it leaves its float in the owner's
// native_result, which is read straight after the call, before another piece can run.
inline float PieceValue(OperationScaned *o) {
    ((ValuePiece)o->code)();
    return o->owner->native_result;
}
// Unlike a value piece, an index piece returns its int directly. Slots that call this need code2
// to be set.
inline int IndexPieceValue(OperationScaned *o) { return ((IndexPiece)o->code2)(); }
// Needs a target node whose link has an int cell, which SetCodePointer tests as index_var before
// it picks a slot that reads the index this way.
inline int IndexVar(OperationScaned *o) { return *o->target_node->link->int_ptr; }
// Valid only where the value tree is one int cell (value_int in SetCodePointer); FloatVar is its
// counterpart for value_float.
inline int IntVar(OperationScaned *o) { return *o->tree->int_ptr; }
inline float FloatVar(OperationScaned *o) { return *o->tree->float_ptr; }

// ---- interpreted slots
void intPtrOp(OperationScaned *o) { *o->target_node->int_ptr = ScriptFloatToInt(TreeValue(o)); }
void floatPtrOp(OperationScaned *o) { *o->target_node->float_ptr = TreeValue(o); }
// A target without an int or float cell of its own has no address to write through, so the node
// itself is handed to the function.
void nonePtrOp(OperationScaned *o) { Owner(o)->AffectationFloatN2(TreeValue(o), o->target_node); }
// A value that is one int leaf (a literal or an int cell) into an int cell:
// the int as the tree's float value gives it back truncated (16777217
// stores 16777216, 2147483647 is out of range and stores -2147483648),
// without the float evaluator's dispatch.
void intPtrOpIntLeaf(OperationScaned *o) { *o->target_node->int_ptr = ScriptIntThroughFloat(*o->tree->int_ptr); }
// An int element or field read into an int cell, through the float as well.
void intPtrOpIntElement(OperationScaned *o) {
    *o->target_node->int_ptr = ScriptIntThroughFloat(ScriptIntElementRead(o->owner, o->tree));
}
// The same for an array element target.
void elementPtrOp(OperationScaned *o) {
    // The value is worked out before the store looks up the index, so a call inside the value that
    // changes the index variable affects which element is written.
    const float v = TreeValue(o);
    ScriptStoreElementFloat(o->owner, o->target_node, v);
}
void intPtrOpPlus(OperationScaned *o) {
    // The sum is made in float and truncated once at the end: 5 += 0.7 gives 5.7 and stores 5. An
    // int beyond 2^24 is rounded on the way, so 16777217 += 0 stores 16777216.
    int *p = o->target_node->int_ptr;
    *p = ScriptFloatToInt((float)*p + TreeValue(o));
}
void floatPtrOpPlus(OperationScaned *o) { *o->target_node->float_ptr += TreeValue(o); }
void nonePtrOpPlus(OperationScaned *o) { Owner(o)->AffectationAddFloatN2(TreeValue(o), o->target_node); }
void intPtrOpMoins(OperationScaned *o) {
    int *p = o->target_node->int_ptr;
    *p = ScriptFloatToInt((float)*p - TreeValue(o));
}
void floatPtrOpMoins(OperationScaned *o) { *o->target_node->float_ptr -= TreeValue(o); }
// Subtraction has no call of its own here: the negated value goes through the same adding call as
// "+=".
void nonePtrOpMoins(OperationScaned *o) { Owner(o)->AffectationAddFloatN2(-TreeValue(o), o->target_node); }
// Gives a string variable a new buffer when the expression text starts with "malloc", and leaves
// it with none for any other text. It works from the expression text and the coded target, not
// from the value tree.
void charPtrOp(OperationScaned *o) {
    Fonction *f = Owner(o);
    char *pointer = nullptr;
    int n = 0;
    if (o->expression && strncmp(o->expression, "malloc", 6) == 0) {
        const char *rest = o->expression + 6;
        // Evaluates what follows the word, so "malloc(64)" passes "(64)" and gives n = 64.
        n = f->IntRecursEvalueSymbolicExpression(rest, 0, (int)strlen(rest));
        // A size of zero or less, or above the limit, leaves pointer null, and the variable then
        // ends up without a buffer instead of keeping its old one.
        if (n > 0 && n <= SCRIPT_TEXT_MAX_BYTES) pointer = NewTextStorage((size_t)n);
    }
    Variable *v = ScriptCodedLocalOrGlobal(f, o->target);
    // With no variable to take ownership, the new buffer must be released here or it would leak;
    // free accepts the null case too.
    if (!v) {
        free(pointer);
        return;
    }
    // The variable owns the new buffer (a text buffer of n bytes), so it is
    // freed with the variable.
    if (v->size > 0) free(v->string_value);
    v->string_value = pointer;
    // size doubles as the ownership mark tested above: 1 means string_value must be freed before
    // it is replaced, -1 means there is nothing to free.
    v->size = pointer ? 1 : -1;
    // initial_bytes is a 16-bit field, so it is capped: a buffer of 40000 bytes records 32767
    // here, while bound keeps the full 40000.
    v->initial_bytes = pointer ? (int16_t)(n < 32767 ? n : 32767) : 0;
    v->bound = pointer ? n : 0;
}
void intPtrOpPlusInc(OperationScaned *o) {
    // Works on the int itself, without the float step of "+=", so 16777216 becomes 16777217. The
    // unsigned sum makes 2147483647 wrap to -2147483648, where a signed one would be undefined.
    int *p = o->target_node->int_ptr;
    *p = (int)((unsigned)*p + 1u);
}
void floatPtrOpPlusInc(OperationScaned *o) { *o->target_node->float_ptr += 1.0f; }
void nonePtrOpPlusInc(OperationScaned *o) { Owner(o)->AffectationAddFloatN2(1.0f, o->target_node); }
void intPtrOpMoinsDec(OperationScaned *o) {
    int *p = o->target_node->int_ptr;
    *p = (int)((unsigned)*p - 1u);
}
void floatPtrOpMoinsDec(OperationScaned *o) { *o->target_node->float_ptr += -1.0f; }
void nonePtrOpMoinsDec(OperationScaned *o) { Owner(o)->AffectationAddFloatN2(-1.0f, o->target_node); }

// ---- int pairs
// The float value of an int sum, difference or product converts back to
// the same int when each operand and the result stay within 2^24 (every
// int there has an exact float), so within that range the int operation
// gives the store's result to the bit; outside it the float path runs.
inline bool ExactIntPair(int64_t a, int64_t b, int kind, int32_t *out) {
    // Computed in 64 bits, where even the product of two extreme 32-bit ints fits. A kind other
    // than add or subtract is taken as a product, so callers must pass only those three.
    const int64_t r = kind == NODE_ADD ? a + b : kind == NODE_SUB ? a - b : a * b;
    // 4096 * 4096 = 16777216 is just inside the range and is accepted; 4097 * 4096 = 16781312 is
    // refused. On refusal out is left untouched, which the callers rely on to redo the operation
    // from the original cells.
    if (!ScriptExactAsFloat(a) || !ScriptExactAsFloat(b) || !ScriptExactAsFloat(r)) return false;
    *out = (int32_t)r;
    return true;
}
// int = int cell (+ - *) int cell.
void intPtrOpIntPair(OperationScaned *o) {
    // Both operands must have int cells; ScriptInterpretedHandler checks this before choosing the
    // handler. The target may be one of the operands, since their values are read before the
    // result is written.
    const OpNode *n = o->tree;
    if (!ExactIntPair(*n->operand1->int_ptr, *n->operand2->int_ptr, n->kind, o->target_node->int_ptr)) intPtrOp(o);
}
// int += int cell, int -= int cell.
void intPtrOpPlusIntCell(OperationScaned *o) {
    int32_t *p = o->target_node->int_ptr;
    // p is both the left operand and the output. A refused pair has not changed it, so the float
    // version still starts from the old value.
    if (!ExactIntPair(*p, *o->tree->int_ptr, NODE_ADD, p)) intPtrOpPlus(o);
}
void intPtrOpMoinsIntCell(OperationScaned *o) {
    int32_t *p = o->target_node->int_ptr;
    if (!ExactIntPair(*p, *o->tree->int_ptr, NODE_SUB, p)) intPtrOpMoins(o);
}

// ---- native slots
void intPtrOpASM(OperationScaned *o) { ((ValuePiece)o->code)(); }
// Only calls the piece and ignores native_result: in slots 17 and 18 the piece must do the store
// to the scalar itself.
void floatPtrOpASM(OperationScaned *o) { ((ValuePiece)o->code)(); }
void nonePtrOpASM(OperationScaned *o) { Owner(o)->AffectationFloatN2(PieceValue(o), o->target_node); }

// The order is part of the slot arithmetic: SetCodePointer adds the class to the first slot of a
// group, and array_fnops lists each group as c, i, f. For instance 20 + CLASS_F = 22 is
// piece_index_f.
enum ElemClass { CLASS_C, CLASS_I, CLASS_F };
enum ElemOp { OP_SET, OP_ADD, OP_SUB };

// Whether the store's index names an element of its target: an index
// outside the target's bound stores nothing.
inline bool StoreInside(OperationScaned *o, int index) {
    // storage_ref itself must be set. Storage that is null at this moment, or a missing bound,
    // makes the store do nothing, like an index outside the bound.
    return *o->storage_ref && o->bound_ref && ScriptIndexInside(index, *o->bound_ref);
}

// Stores into an element read through storage_ref at every run.
inline void StoreElementFloat(OperationScaned *o, ElemClass c, int index, float value, ElemOp op) {
    if (!StoreInside(o, index)) return;
    void *storage = *o->storage_ref;
    if (c == CLASS_C) {
        unsigned char *b = (unsigned char *)storage + index;
        // The value is truncated first and only the low 8 bits of the result are kept: storing 300
        // leaves 44, and adding 100 to 200 also leaves 44.
        int v = ScriptFloatToInt(value);
        *b = (unsigned char)(op == OP_SET ? v : op == OP_ADD ? *b + v : *b - v);
    } else if (c == CLASS_I) {
        int32_t *p = (int32_t *)storage + index;
        // Here the value is truncated before the operation, not after it as for an int scalar:
        // with 5 in the element, "-= 0.5" subtracts 0 and leaves 5, while intPtrOpMoins would
        // store 4. The unsigned arithmetic wraps on overflow.
        int v = ScriptFloatToInt(value);
        *p = op == OP_SET ? v : (int)(op == OP_ADD ? (unsigned)*p + (unsigned)v : (unsigned)*p - (unsigned)v);
    } else {
        float *p = (float *)storage + index;
        *p = op == OP_SET ? value : op == OP_ADD ? *p + value : *p - value;
    }
}

// The int counterpart of StoreElementFloat: the value reaches byte and int elements without
// passing through a float, so 16777217 is stored whole in an int element.
inline void StoreElementInt(OperationScaned *o, ElemClass c, int index, int value, ElemOp op) {
    if (!StoreInside(o, index)) return;
    void *storage = *o->storage_ref;
    if (c == CLASS_C) {
        unsigned char *b = (unsigned char *)storage + index;
        *b = (unsigned char)(op == OP_SET ? value : op == OP_ADD ? *b + value : *b - value);
    } else if (c == CLASS_I) {
        int32_t *p = (int32_t *)storage + index;
        *p = op == OP_SET ? value
                          : (int)(op == OP_ADD ? (unsigned)*p + (unsigned)value : (unsigned)*p - (unsigned)value);
    } else {
        float *p = (float *)storage + index;
        // Float elements do their arithmetic in float, so an int beyond 2^24 may be rounded here:
        // 16777217 becomes 16777216.
        float v = (float)value;
        *p = op == OP_SET ? v : op == OP_ADD ? *p + v : *p - v;
    }
}

// Value source x index source handlers, generated per class.
#define ELEM_HANDLERS(NAME_SUFFIX, CLS)                                                                     \
    void piece_index_##NAME_SUFFIX(OperationScaned *o) {                                                   \
        float v = PieceValue(o);                                                                            \
        StoreElementFloat(o, CLS, IndexPieceValue(o), v, OP_SET);                                           \
    }                                                                                                       \
    void piece_var_##NAME_SUFFIX(OperationScaned *o) {                                                     \
        float v = PieceValue(o);                                                                            \
        StoreElementFloat(o, CLS, IndexVar(o), v, OP_SET);                                                  \
    }                                                                                                       \
    void int_index_##NAME_SUFFIX(OperationScaned *o) { StoreElementInt(o, CLS, IndexPieceValue(o), IntVar(o), OP_SET); } \
    void float_index_##NAME_SUFFIX(OperationScaned *o) {                                                   \
        StoreElementFloat(o, CLS, IndexPieceValue(o), FloatVar(o), OP_SET);                                 \
    }                                                                                                       \
    void int_var_##NAME_SUFFIX(OperationScaned *o) { StoreElementInt(o, CLS, IndexVar(o), IntVar(o), OP_SET); } \
    void float_var_##NAME_SUFFIX(OperationScaned *o) { StoreElementFloat(o, CLS, IndexVar(o), FloatVar(o), OP_SET); } \
    void piece_add_##NAME_SUFFIX(OperationScaned *o) {                                                     \
        float v = PieceValue(o);                                                                            \
        StoreElementFloat(o, CLS, IndexPieceValue(o), v, OP_ADD);                                           \
    }                                                                                                       \
    void piece_sub_##NAME_SUFFIX(OperationScaned *o) {                                                     \
        float v = PieceValue(o);                                                                            \
        StoreElementFloat(o, CLS, IndexPieceValue(o), v, OP_SUB);                                           \
    }                                                                                                       \
    void int_add_##NAME_SUFFIX(OperationScaned *o) { StoreElementInt(o, CLS, IndexPieceValue(o), IntVar(o), OP_ADD); } \
    void int_sub_##NAME_SUFFIX(OperationScaned *o) { StoreElementInt(o, CLS, IndexPieceValue(o), IntVar(o), OP_SUB); } \
    void float_add_##NAME_SUFFIX(OperationScaned *o) {                                                     \
        StoreElementFloat(o, CLS, IndexPieceValue(o), FloatVar(o), OP_ADD);                                 \
    }                                                                                                       \
    void float_sub_##NAME_SUFFIX(OperationScaned *o) {                                                     \
        StoreElementFloat(o, CLS, IndexPieceValue(o), FloatVar(o), OP_SUB);                                 \
    }

// Makes twelve handlers for each element class, named by value source, then by index source or
// operation. Where both pieces run, the value is held in a local before the index piece is called:
// C++ leaves the order of arguments open, and writing both calls as arguments could swap them. The
// add and sub handlers take their index from the index piece only, so they need code2 even when
// the index is a plain variable.
ELEM_HANDLERS(c, CLASS_C)
ELEM_HANDLERS(i, CLASS_I)
ELEM_HANDLERS(f, CLASS_F)
#undef ELEM_HANDLERS

void intPtrOpPlusASM(OperationScaned *o) {
    // As in intPtrOpPlus, the truncation comes after the float sum, so the fraction of the piece's
    // value counts.
    int *p = o->target_node->int_ptr;
    *p = ScriptFloatToInt((float)*p + PieceValue(o));
}
void floatPtrOpPlusASM(OperationScaned *o) { *o->target_node->float_ptr += PieceValue(o); }
void nonePtrOpPlusASM(OperationScaned *o) { Owner(o)->AffectationAddFloatN2(PieceValue(o), o->target_node); }
void intPtrOpMoinsASM(OperationScaned *o) {
    int *p = o->target_node->int_ptr;
    *p = ScriptFloatToInt((float)*p - PieceValue(o));
}
void floatPtrOpMoinsASM(OperationScaned *o) { *o->target_node->float_ptr -= PieceValue(o); }
void nonePtrOpMoinsASM(OperationScaned *o) { Owner(o)->AffectationAddFloatN2(-PieceValue(o), o->target_node); }

// Structure members: storage_ref is the member in element 0; null for an
// element outside the structure's elements.
inline void *MemberAt(OperationScaned *o, int index) {
    // A missing bound counts as outside; the null result tells the store helpers to do nothing.
    if (!o->bound_ref || !ScriptIndexInside(index, *o->bound_ref)) return nullptr;
    // storage_ref is used here as the address of the member's own cell, not as a pointer to a
    // storage pointer as in the array handlers. member_offset is the distance between elements in
    // 4-byte words: index 3 with an offset of 5 moves 15 words, or 60 bytes.
    return (int32_t *)o->storage_ref + (long)index * o->member_offset;
}
// Accepts the null that MemberAt gives for an outside index. Sums and differences wrap as
// unsigned, so overflow is defined.
inline void MemberIntOp(int32_t *p, int v, ElemOp op) {
    if (!p) return;
    *p = op == OP_SET ? v : (int)(op == OP_ADD ? (unsigned)*p + (unsigned)v : (unsigned)*p - (unsigned)v);
}
inline void MemberFloatOp(float *p, float v, ElemOp op) {
    if (p) *p = op == OP_SET ? v : op == OP_ADD ? *p + v : *p - v;
}

// One operation's handlers for structure members, with a value from a piece, an int variable or a
// float variable. A piece's value is truncated before it meets an int member, so "-= 0.5" from a
// piece leaves a member of 5 unchanged.
#define MEMBER_HANDLERS(OPNAME, OP)                                                                        \
    void piece_int_member_##OPNAME(OperationScaned *o) {                                                   \
        float v = PieceValue(o);                                                                            \
        MemberIntOp((int32_t *)MemberAt(o, IndexPieceValue(o)), ScriptFloatToInt(v), OP);                   \
    }                                                                                                       \
    void piece_float_member_##OPNAME(OperationScaned *o) {                                                 \
        float v = PieceValue(o);                                                                            \
        MemberFloatOp((float *)MemberAt(o, IndexPieceValue(o)), v, OP);                                     \
    }                                                                                                       \
    void ivar_int_member_##OPNAME(OperationScaned *o) {                                                    \
        MemberIntOp((int32_t *)MemberAt(o, IndexPieceValue(o)), IntVar(o), OP);                             \
    }                                                                                                       \
    void ivar_float_member_##OPNAME(OperationScaned *o) {                                                  \
        MemberFloatOp((float *)MemberAt(o, IndexPieceValue(o)), (float)IntVar(o), OP);                      \
    }                                                                                                       \
    void fvar_float_member_##OPNAME(OperationScaned *o) {                                                  \
        MemberFloatOp((float *)MemberAt(o, IndexPieceValue(o)), FloatVar(o), OP);                           \
    }

// A float variable into an int member is absent from the macro, because its add and sub combine in
// float before truncating; those three handlers are written out below.
MEMBER_HANDLERS(set, OP_SET)
MEMBER_HANDLERS(add, OP_ADD)
MEMBER_HANDLERS(sub, OP_SUB)
#undef MEMBER_HANDLERS

void fvar_int_member_set(OperationScaned *o) {
    if (int32_t *p = (int32_t *)MemberAt(o, IndexPieceValue(o))) *p = ScriptFloatToInt(FloatVar(o));
}
// "+=" and "-=" of a float variable on an int member work in float.
void fvar_int_member_add(OperationScaned *o) {
    // The member takes part as a float and the sum is truncated afterwards: 5 += 0.7 stores 5, and
    // 5 += 1.5 stores 6.
    if (int32_t *p = (int32_t *)MemberAt(o, IndexPieceValue(o))) *p = ScriptFloatToInt((float)*p + FloatVar(o));
}
void fvar_int_member_sub(OperationScaned *o) {
    // Truncating after the subtraction makes 5 -= 0.5 store 4, where the piece version keeps 5.
    if (int32_t *p = (int32_t *)MemberAt(o, IndexPieceValue(o))) *p = ScriptFloatToInt((float)*p - FloatVar(o));
}

}  // namespace

// An int array element at an int cell's index given a cell's value (t[k] =
// 0, t[i] = v): the same reads and store with the node tests made once.
void intElementCellOp(OperationScaned *o) { ScriptIntElementCellStore(o->owner, o).Run(); }

// The position in this list is the slot number that SetCodePointer computes, so entries cannot be
// moved or inserted without changing its constants. From 20 to 37 and from 44 to 61 the slots run
// in threes by element class; from 62 they alternate int member and float member.
OperationHandler array_fnops[80] = {
    intPtrOp,           floatPtrOp,          nonePtrOp,          intPtrOpPlus,        floatPtrOpPlus,
    nonePtrOpPlus,      intPtrOpMoins,       floatPtrOpMoins,    nonePtrOpMoins,      nonePtrGenericOp,
    charPtrOp,          intPtrOpPlusInc,     floatPtrOpPlusInc,  nonePtrOpPlusInc,    intPtrOpMoinsDec,
    floatPtrOpMoinsDec, nonePtrOpMoinsDec,   intPtrOpASM,        floatPtrOpASM,       nonePtrOpASM,
    piece_index_c,      piece_index_i,       piece_index_f,      piece_var_c,         piece_var_i,
    piece_var_f,        int_index_c,         int_index_i,        int_index_f,         float_index_c,
    float_index_i,      float_index_f,       int_var_c,          int_var_i,           int_var_f,
    float_var_c,        float_var_i,         float_var_f,        intPtrOpPlusASM,     floatPtrOpPlusASM,
    nonePtrOpPlusASM,   intPtrOpMoinsASM,    floatPtrOpMoinsASM, nonePtrOpMoinsASM,   piece_add_c,
    piece_add_i,        piece_add_f,         piece_sub_c,        piece_sub_i,         piece_sub_f,
    int_add_c,          int_add_i,           int_add_f,          int_sub_c,           int_sub_i,
    int_sub_f,          float_add_c,         float_add_i,        float_add_f,         float_sub_c,
    float_sub_i,        float_sub_f,         piece_int_member_set, piece_float_member_set, piece_int_member_add,
    piece_float_member_add, piece_int_member_sub, piece_float_member_sub, ivar_int_member_set, ivar_float_member_set,
    ivar_int_member_add, ivar_float_member_add, ivar_int_member_sub, ivar_float_member_sub, fvar_int_member_set,
    fvar_float_member_set, fvar_int_member_add, fvar_float_member_add, fvar_int_member_sub, fvar_float_member_sub,
};

OperationHandler ScriptInterpretedHandler(const OperationScaned *o) {
    // An index past the table falls back to slot 2, the general interpreted assignment, instead of
    // reading beyond the end.
    OperationHandler h = array_fnops[o->handler_index < 80 ? o->handler_index : 2];
    const OpNode *t = o->target_node, *n = o->tree;
    const bool int_leaf = n && n->int_ptr && !n->float_ptr;
    // Slot 2 with an array element that has no fixed cell: the element can be stored directly
    // instead of through AffectationFloatN2.
    if (h == nonePtrOp && ScriptIsArrayElement(t) && !t->int_ptr && !t->float_ptr) {
        // The shortest store needs both the value and the index to be single cells, because
        // ScriptIntElementCellStore follows those pointers without testing them.
        const bool cells = !o->flat && ScriptIsValueLeaf(n) && t->link && t->link->int_ptr;
        if (cells && ScriptIsIntArrayElement(t->kind)) return intElementCellOp;
        return elementPtrOp;
    }
    // The shortcuts below read the target's int cell and the tree directly, so both must exist. A
    // statement with a flat list keeps its slot's handler, which runs that list.
    if (o->flat || !t || !t->int_ptr || !n) return h;
    if (h == intPtrOp && int_leaf) return intPtrOpIntLeaf;
    if (h == intPtrOp && ScriptIsIntElementRead(n)) return intPtrOpIntElement;
    // A subtraction node with a link is kept out, as in ScriptIntOperand: ExactIntPair sees only
    // the two operands, and whatever the link holds would be dropped. Both operands must be int
    // cells because intPtrOpIntPair reads them unchecked.
    if (h == intPtrOp && (n->kind == NODE_ADD || n->kind == NODE_MUL || (n->kind == NODE_SUB && !n->link)) &&
        !n->int_ptr && !n->float_ptr && n->operand1 && n->operand2 && n->operand1->int_ptr && n->operand2->int_ptr)
        return intPtrOpIntPair;
    // An int cell is enough here even if a float cell is also set, since ScriptFloatOperand looks
    // at the int cell first as well.
    if (n->int_ptr && h == intPtrOpPlus) return intPtrOpPlusIntCell;
    if (n->int_ptr && h == intPtrOpMoins) return intPtrOpMoinsIntCell;
    return h;
}

// Gives the element class of an array target, or -1 for a scalar, a structure member, another kind
// or no target. Callers must test for -1 before adding the class to a slot number.
static int TargetClass(OpNode *t) {
    if (!t) return -1;
    switch (t->kind) {
    case NODE_LOCAL_INT_ELEM:
    case NODE_GLOBAL_INT_ELEM:
    case NODE_PARAM_INT_ELEM: return CLASS_I;
    case NODE_LOCAL_CHAR:
    case NODE_GLOBAL_CHAR:
    case NODE_PARAM_CHAR: return CLASS_C;
    case NODE_LOCAL_FLOAT_ELEM:
    case NODE_GLOBAL_FLOAT_ELEM:
    case NODE_PARAM_FLOAT_ELEM: return CLASS_F;
    default: return -1;
    }
}

// Accepts int and float members of global and local structures only; members reached through a
// parameter take the general path.
static bool IsStructTarget(OpNode *t) {
    return t && (t->kind == NODE_GLOBAL_MEMBER_INT || t->kind == NODE_LOCAL_MEMBER_INT ||
                 t->kind == NODE_GLOBAL_MEMBER_FLOAT || t->kind == NODE_LOCAL_MEMBER_FLOAT);
}

// Reads the node without a null test, so it may be called only after IsStructTarget has accepted
// it.
static bool IsIntMemberTarget(OpNode *t) {
    return t->kind == NODE_GLOBAL_MEMBER_INT || t->kind == NODE_LOCAL_MEMBER_INT;
}

// Slot for the three target shapes: int scalar, float scalar, other.
static int ByScalar(OpNode *t, int int_slot, int float_slot, int other_slot) {
    // The int cell is tested before the float cell, and a null target falls through to the last
    // slot.
    if (t && t->int_ptr) return int_slot;
    if (t && t->float_ptr) return float_slot;
    return other_slot;
}

// Chooses the slot from what is already attached to the statement, so code, code2, tree,
// target_node and generic must be set before the call, and ScriptInterpretedHandler must be asked
// after it. It also sets owner, which many handlers follow.
void Fonction::SetCodePointer(OperationScaned *o) {
    o->owner = this;
    const char *op = o->op ? o->op : "";
    bool assign = op[0] == '=';
    bool add = op[0] == '+' && op[1] == '=';
    bool sub = op[0] == '-' && op[1] == '=';
    // "+" without "=" after it means increment, so "+=" and "++" are told apart by the second
    // character alone.
    bool inc = op[0] == '+' && op[1] != '=';
    bool dec = op[0] == '-' && op[1] != '=';
    // A stands for a native value piece and B for a native index piece; the choices below turn
    // mainly on which of the two exist.
    bool A = o->code != nullptr, B = o->code2 != nullptr;
    OpNode *t = o->target_node;
    // Excluding a float cell keeps value_int and value_float from both being true, so the order in
    // which they are tested does not matter.
    bool value_int = o->tree && o->tree->int_ptr && !o->tree->float_ptr;
    bool value_float = o->tree && o->tree->float_ptr;
    bool index_var = t && t->link && t->link->int_ptr;
    int slot = o->handler_index;
    if (t && o->tree && IsStructTarget(t)) {
        int m = IsIntMemberTarget(t) ? 0 : 1;
        // Both pieces exist: slots 62 to 67, a pair for each operation with the int member first.
        // "+=" on a float member gives 64 + 1 = 65, piece_float_member_add.
        if (A && B) {
            if (assign) slot = 62 + m;
            else if (add) slot = 64 + m;
            else if (sub) slot = 66 + m;
            if (assign || add || sub) {
                o->handler_index = (uint8_t)slot;
                return;
            }
        } else if (B && (assign || add || sub)) {
            // The value is a single variable and only the index is native. base steps by two for
            // each operation and m picks the member type: "-=" of a float variable on a float
            // member gives 74 + 4 + 1 = 79, the last slot.
            int base = assign ? 0 : add ? 2 : 4;
            if (value_float) slot = 74 + base + m;
            else if (value_int) slot = 68 + base + m;
            o->handler_index = (uint8_t)slot;
            return;
        }
        // Reached when no member slot fitted. The operator branches below choose again, and since
        // TargetClass gives -1 for members they cannot land on an array element slot.
        slot = o->generic ? 9 : ByScalar(t, 0, 1, 2);
    }
    int c = TargetClass(t);
    if (assign) {
        if (!A) {
            // An assignment with no value tree goes to slot 10, whose handler reads the expression
            // text, unless the statement is generic and belongs to slot 9.
            if (!o->tree) slot = o->generic ? 9 : 10;
            else slot = o->generic ? 9 : ByScalar(t, 0, 1, 2);
        } else if (!o->tree) {
            slot = o->generic ? 9 : 10;
        } else if (t && t->int_ptr) {
            // Scalars with a native value go to slots 17 and 18, where the piece does the store as
            // well.
            slot = 17;
        } else if (t && t->float_ptr) {
            slot = 18;
        } else if (B && c >= 0) {
            // A value that is a single variable is read from its cell and its value piece is not
            // run. If the index is an int variable too, neither piece runs: t[i] = v on an int
            // array gives 32 + 1 = 33, int_var_i.
            if (value_int) slot = (index_var ? 32 : 26) + c;
            else if (value_float) slot = (index_var ? 35 : 29) + c;
            else slot = 20 + c;
        } else {
            slot = 19;
            // Without an index piece, an index held in an int cell can still be read in place,
            // which gives the piece_var slots 23 to 25; other targets keep 19 and pass their node
            // to AffectationFloatN2.
            if (!B && t && t->link && index_var && c >= 0) slot = 23 + c;
        }
    } else if (add || sub) {
        if (!A && !B) slot = ByScalar(t, add ? 3 : 6, add ? 4 : 7, add ? 5 : 8);
        else if (!A && B && c >= 0) {
            // A single variable combined into an element at a native index: "-=" of an int
            // variable on a float array gives 53 + 2 = 55, int_sub_f.
            if (value_int) slot = (add ? 50 : 53) + c;
            else if (value_float) slot = (add ? 56 : 59) + c;
            else slot = add ? 5 : 8;  // not listed: interpreted
        } else if (A) {
            // Scalars come first, then targets without an index piece, then elements by class. A
            // target with an index piece but no element class goes back to slots 5 or 8, which
            // work from the tree and ignore the pieces.
            if (t && t->int_ptr) slot = add ? 38 : 41;
            else if (t && t->float_ptr) slot = add ? 39 : 42;
            else if (!B) slot = add ? 40 : 43;
            else if (c >= 0) slot = (add ? 44 : 47) + c;
            else slot = add ? 5 : 8;
        } else {
            // Only an index piece exists and the target is not an array element, so the statement
            // is interpreted.
            slot = add ? 5 : 8;
        }
    } else if (inc) {
        // Increment and decrement have a fixed step of one, so the value tree and the pieces play
        // no part in the choice.
        slot = ByScalar(t, 11, 12, 13);
    } else if (dec) {
        slot = ByScalar(t, 14, 15, 16);
    }
    // The slots assigned here end at 79, so the narrowing to 8 bits loses nothing.
    o->handler_index = (uint8_t)slot;
}
