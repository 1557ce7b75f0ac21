// Assignment code: a whole assignment in native code joining the run of
// native statements, or a value piece (and an index piece for an element)
// that the statement's handler calls before it stores the value itself.
#include <cstdlib>
#include <cstring>

#include "script/codegen_gen.h"
#include "script/codegen_pieces.h"

using namespace codegen;

namespace {

// Scratch buffers of one statement's code; the margin lets a node finish
// its emission after the last room check.
uchar coding[CODEGEN_SCRATCH_SIZE + CODEGEN_MARGIN];
uchar value_code[CODEGEN_SCRATCH_SIZE + CODEGEN_MARGIN];
uchar index_code[CODEGEN_SCRATCH_SIZE + CODEGEN_MARGIN];

bool IsStringKind(int k) { return k == NODE_LOCAL_CHAR || k == NODE_GLOBAL_CHAR || k == NODE_PARAM_CHAR; }
bool IsIntArrayKind(int k) { return k == NODE_LOCAL_INT_ELEM || k == NODE_GLOBAL_INT_ELEM || k == NODE_PARAM_INT_ELEM; }
bool IsFloatArrayKind(int k) {
    return k == NODE_LOCAL_FLOAT_ELEM || k == NODE_GLOBAL_FLOAT_ELEM || k == NODE_PARAM_FLOAT_ELEM;
}
bool IsStructFieldKind(int k) {
    return k == NODE_GLOBAL_MEMBER_INT || k == NODE_LOCAL_MEMBER_INT || k == NODE_GLOBAL_MEMBER_FLOAT ||
           k == NODE_LOCAL_MEMBER_FLOAT;
}

// Records how the target's storage is reached: the address of its
// storage-pointer field, or for a structure field the field's address in
// element 0 with the structure size in words. False when there is none.
bool VarOperationsPtr(Fonction *f, OperationScaned *st) {
    OpNode *t = st->target_node;
    Variable *v = NodeVariable(f, t);
    if (!v) return false;
    int k = t->kind;
    if (IsStringKind(k)) st->storage_ref = (void **)&v->string_value;
    else if (IsIntArrayKind(k)) st->storage_ref = (void **)&v->int_storage;
    else if (IsFloatArrayKind(k)) st->storage_ref = (void **)&v->float_storage;
    else if (IsStructFieldKind(k)) {
        int offset, size;
        if (!FieldLayout(f, t, &offset, &size) || !v->int_storage) return false;
        st->storage_ref = (void **)(v->int_storage + offset);
        st->member_offset = size;
    } else {
        return false;
    }
    st->bound_ref = &v->bound;
    return true;
}

typedef int (*CellI)(uchar *, void *, int *, int *);
typedef int (*CellF)(uchar *, void *, int *, float *);
typedef int (*EaxI)(uchar *, void *, int *);
typedef int (*EaxF)(uchar *, void *, float *);

// [parameter twin][element: char, int, float][operator: =, +=, -=]
const CellI cell_int[2][3][3] = {
    {{code_storechardii, code_addstorechardii, code_substorechardii},
     {code_storeintdii, code_addstoreintdii, code_substoreintdii},
     {code_storefloatdii, code_addstorefloatdii, code_substorefloatdii}},
    {{code_p_storechardii, code_p_addstorechardii, code_p_substorechardii},
     {code_p_storeintdii, code_p_addstoreintdii, code_p_substoreintdii},
     {code_p_storefloatdii, code_p_addstorefloatdii, code_p_substorefloatdii}}};
const CellF cell_float[2][3][3] = {
    {{code_storechardif, code_addstorechardif, code_substorechardif},
     {code_storeintdif, code_addstoreintdif, code_substoreintdif},
     {code_storefloatdif, code_addstorefloatdif, code_substorefloatdif}},
    {{code_p_storechardif, code_p_addstorechardif, code_p_substorechardif},
     {code_p_storeintdif, code_p_addstoreintdif, code_p_substoreintdif},
     {code_p_storefloatdif, code_p_addstorefloatdif, code_p_substorefloatdif}}};
const EaxI eax_int[2][3][3] = {
    {{code_storeeaxchardi, code_addstoreeaxchardi, code_substoreeaxchardi},
     {code_storeeaxintdi, code_addstoreeaxintdi, code_substoreeaxintdi},
     {code_storeeaxfloatdi, code_addstoreeaxfloatdi, code_substoreeaxfloatdi}},
    {{code_p_storeeaxchardi, code_p_addstoreeaxchardi, code_p_substoreeaxchardi},
     {code_p_storeeaxintdi, code_p_addstoreeaxintdi, code_p_substoreeaxintdi},
     {code_p_storeeaxfloatdi, code_p_addstoreeaxfloatdi, code_p_substoreeaxfloatdi}}};
const EaxF eax_float[2][3][3] = {
    {{code_storeeaxchardf, code_addstoreeaxchardf, code_substoreeaxchardf},
     {code_storeeaxintdf, code_addstoreeaxintdf, code_substoreeaxintdf},
     {code_storeeaxfloatdf, code_addstoreeaxfloatdf, code_substoreeaxfloatdf}},
    {{code_p_storeeaxchardf, code_p_addstoreeaxchardf, code_p_substoreeaxchardf},
     {code_p_storeeaxintdf, code_p_addstoreeaxintdf, code_p_substoreeaxintdf},
     {code_p_storeeaxfloatdf, code_p_addstoreeaxfloatdf, code_p_substoreeaxfloatdf}}};

// The complete element assignment (value, index, store) into `out`; 0 when
// the target has no native store.
int AccessStore(Fonction *f, OperationScaned *st, uchar *out, int mode, const uchar *vcode, int vlen,
                const uchar *icode, int ilen) {
    OpNode *t = st->target_node, *value = st->tree, *index = t->link;
    int k = t->kind;
    int element = IsStringKind(k) ? 0 : IsIntArrayKind(k) ? 1 : IsFloatArrayKind(k) ? 2 : -1;
    if (element < 0) return 0;
    int twin = IsParamKind(k) ? 1 : 0;
    void *field = st->storage_ref;
    int pos = 0;
    bool value_leaf = IsLeaf(value);
    if (!value_leaf) {
        memcpy(out, vcode, vlen);
        pos = vlen;
    }
    int *index_cell = nullptr;
    if (!index) {
        index_cell = &zero_index;
    } else if (IsIntLeaf(index)) {
        index_cell = index->int_ptr;
    } else if (IsFloatLeaf(index)) {
        index_cell = &f->store_index;
        pos += code_fldistp(out + pos, index->float_ptr, index_cell);
    } else {
        memcpy(out + pos, icode, ilen);
        pos += ilen;
    }
    float *slot = &f->store_value;
    // An index outside the target's bound stores nothing.
    int jump;
    pos = GuardOpen(out, pos, index_cell, NodeBound(f, t, NodeVariable(f, t)), &jump);
    if (index_cell) {
        if (!value_leaf) pos += cell_float[twin][element][mode](out + pos, field, index_cell, slot);
        else if (value->int_ptr) pos += cell_int[twin][element][mode](out + pos, field, index_cell, value->int_ptr);
        else pos += cell_float[twin][element][mode](out + pos, field, index_cell, value->float_ptr);
    } else {
        if (!value_leaf) pos += eax_float[twin][element][mode](out + pos, field, slot);
        else if (value->int_ptr) pos += eax_int[twin][element][mode](out + pos, field, value->int_ptr);
        else pos += eax_float[twin][element][mode](out + pos, field, value->float_ptr);
    }
    GuardEnd(out, pos, jump);
    return pos;
}

// Value into the result slot: register form popped there, or memory form
// computed there.
int ValueToResult(Fonction *f, uchar *out, OpNode *value, bool reg) {
    InitGenCode(f);
    if (!reg) return CodeFloatNodeRecursEvalueSymbolicExpression(f, nullptr, out, 0, value);
    int pos = CodeRegFloatNodeRecursEvalueSymbolicExpression(f, out, 0, value);
    Pop(f);
    return pos + code_fstp(out + pos, ResultSlot(f));
}

void ElementAssignment(Fonction *f, int index, OperationScaned *st, int mode, bool reg, bool index_reg) {
    FonctionCodeGen &cg = f->CodegenCells();
    if (!VarOperationsPtr(f, st)) return;
    // Value piece: the value, kept in the value slot.
    int vlen = ValueToResult(f, value_code, st->tree, reg);
    vlen += code_floatfloatptr(value_code + vlen, &f->store_value, ResultSlot(f));
    if (cg.failed) return;
    // Index piece: the index in eax.
    InitGenCode(f);
    OpNode *ix = st->target_node->link;
    int ilen;
    if (!ix) {
        ilen = code_setzero(index_code, IntTemp(f, 0));
    } else if (index_reg) {
        ilen = CodeRegFloatNodeRecursEvalueSymbolicExpression(f, index_code, 0, ix);
        Pop(f);
        ilen += code_fistp(index_code + ilen, IntTemp(f, 0));
    } else {
        ilen = CodeIntNodeRecursEvalueSymbolicExpression(f, index_code, 0, ix);
    }
    ilen += code_return_func(index_code + ilen, IntTemp(f, 0));
    if (cg.failed) return;

    int len;
    int k = st->target_node->kind;
    if (IsStructFieldKind(k)) {
        // The value slot's float, truncated into an int field (16777217
        // stores 16777216).
        bool int_field = k == NODE_GLOBAL_MEMBER_INT || k == NODE_LOCAL_MEMBER_INT;
        memcpy(coding, value_code, vlen);
        memcpy(coding + vlen, index_code, ilen);
        len = vlen + ilen;
        typedef int (*StructStore)(uchar *, void *, float *, int);
        static const StructStore stores[2][3] = {
            {code_storefloatstructf, code_addstorefloatstructf, code_substorefloatstructf},
            {code_storeintstructf, code_addstoreintstructf, code_substoreintstructf}};
        int jump;
        len = GuardOpen(coding, len, nullptr, NodeBound(f, st->target_node, NodeVariable(f, st->target_node)), &jump);
        len += stores[int_field][mode](coding + len, st->storage_ref, &f->store_value, st->member_offset);
        GuardEnd(coding, len, jump);
    } else {
        len = AccessStore(f, st, coding, mode, value_code, vlen, index_code, ilen);
        if (len < 1) {
            // No native store: the handler calls both pieces and stores.
            SetValuePiece(f, index, st, value_code, vlen);
            SetPiece(&st->code2, &st->code2_size, index_code, ilen);
            return;
        }
    }
    PlaceComplete(f, index, st, coding, len);
}

}  // namespace

void FGenCode(Fonction *f, int index, OperationScaned *st, int target_form, bool index_register_form) {
    FonctionCodeGen &cg = f->CodegenCells();
    if (f->target_mode < 1 || !st->tree || !st->target_node || !st->op) return;
    int mode = st->op[0] == '=' ? 0 : st->op[0] == '+' ? 1 : st->op[0] == '-' ? 2 : -1;
    if (mode < 0) return;
    bool reg = f->native_ok != 0;
    OpNode *value = st->tree, *target = st->target_node;
    // Loop and whole pieces compute in the register form: a statement of the
    // memory form keeps its own piece there, element stores too.
    if (!reg) MarkMemoryForm(f, index);
    if (target_form >= 2) {
        ElementAssignment(f, index, st, mode, reg, index_register_form);
        return;
    }
    bool direct = target->int_ptr || target->float_ptr;
    if (mode == 0 && direct) {
        InitGenCode(f);
        int len = reg ? CodeOpGenRegFloatNodeRecursEvalueSymbolicExpression(f, st, coding, 0, value)
                      : CodeOpGenFloatNodeRecursEvalueSymbolicExpression(f, st, coding, 0, value);
        if (!cg.failed) PlaceComplete(f, index, st, coding, len);
        return;
    }
    if (mode != 0 && direct && reg) {
        InitGenCode(f);
        int len = CodeRegFloatNodeRecursEvalueSymbolicExpression(f, coding, 0, value);
        Pop(f);
        if (target->float_ptr && !target->int_ptr)
            len += (mode == 1 ? code_addfstp : code_subfstp)(coding + len, target->float_ptr);
        else
            len += (mode == 1 ? code_addfistp : code_subfistp)(coding + len, target->int_ptr);
        if (!cg.failed) PlaceComplete(f, index, st, coding, len);
        return;
    }
    // The handler stores, adds or subtracts the value.
    int len = ValueToResult(f, coding, value, reg);
    if (!cg.failed) SetValuePiece(f, index, st, coding, len);
}
