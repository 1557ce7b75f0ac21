// Register-form float expression code: every node leaves its value on top of
// the x87 stack.
#include "script/codegen_gen.h"

namespace codegen {

namespace {

// An int cell wins when a leaf has both pointers. Push counts the value before its load is
// emitted, so a full stack fails the piece and leaves the output as it was.
int PushLeaf(Fonction *f, uchar *out, int pos, OpNode *n) {
    if (!Push(f)) return pos;
    return pos + (n->int_ptr ? code_fild(out + pos, n->int_ptr) : code_fld(out + pos, n->float_ptr));
}

// Top (op)= second operand: a leaf from memory, else pushed and combined.
int Combine(Fonction *f, uchar *out, int pos, OpNode *b, int (*int_form)(uchar *, int *),
            int (*float_form)(uchar *, float *), int (*popping)(uchar *)) {
    // A leaf is combined straight from memory and takes no extra register, so the depth stays as
    // it is. Any other operand is pushed above the left one, and the popping form merges the two,
    // hence the single Pop.
    if (IsIntLeaf(b)) return pos + int_form(out + pos, b->int_ptr);
    if (IsFloatLeaf(b)) return pos + float_form(out + pos, b->float_ptr);
    pos = CodeRegFloatNodeRecursEvalueSymbolicExpression(f, out, pos, b);
    Pop(f);
    return pos + popping(out + pos);
}

// A host call inside the register form. Values the expression holds on the
// x87 stack are saved around it at full precision: the calling convention
// leaves those registers to the callee.
int RegCall(Fonction *f, uchar *out, int pos, OpNode *n) {
    FonctionCodeGen &cg = CG(f);
    Fonction *callee = CallCallee(f, n);
    // Kind 1 needs an int host function and kind 2 a float one. Any other kind, or a null pointer,
    // fails the piece.
    if (!callee || (callee->host_kind == 1 ? !callee->host_int : callee->host_kind == 2 ? !callee->host_float : true)) {
        Fail(f);
        return pos;
    }
    int held = cg.x87_depth;
    // The top of the stack is stored first, into the highest slot, so slot i keeps the i-th value
    // from the bottom. With two held, st(0) goes to slot 1 and the other to slot 0; reloading slot
    // 0 and then slot 1 brings back the same order.
    for (int i = held - 1; i >= 0; i--) pos += code_fstpsave(out + pos, cg.x87_saves[i]);
    // The stores above popped the held values, so the argument code counts from an empty stack.
    // The count is put back once they are reloaded.
    cg.x87_depth = 0;
    pos = BasicFloatCompileNodeParamsFonctions(f, out, pos, callee, n->link);
    int *cell = (int *)FloatTemp(f, CODEGEN_CALL_RESULT_TEMP);
    if (held == 0) {
        if (callee->host_kind == 1) {
            pos += code_addcall(out + pos, (const void *)callee->host_int, callee->params);
            pos += code_int_return_stack(out + pos, cell);
        } else {
            pos += code_addcallfloat(out + pos, (const void *)callee->host_float, callee->params);
        }
    } else {
        // The result waits in its cell while the held values come back.
        if (callee->host_kind == 1) {
            pos += code_addcall(out + pos, (const void *)callee->host_int, callee->params);
            pos += code_int_return_int(out + pos, cell);
        } else {
            pos += code_addcallfloat(out + pos, (const void *)callee->host_float, callee->params);
            pos += code_float_return_float(out + pos, (float *)cell);
        }
        for (int i = 0; i < held; i++) pos += code_fldsave(out + pos, cg.x87_saves[i]);
        pos += callee->host_kind == 1 ? code_fild(out + pos, cell) : code_fld(out + pos, (float *)cell);
    }
    cg.x87_depth = held;
    // The result now lies above the restored values and is counted like any other push. With eight
    // already held this fails the piece.
    Push(f);
    return pos;
}

// The first letter of the node's text picks the function, and a missing text gives 0, which fails.
// An int leaf is loaded and computed by one template; any other argument is pushed first and then
// replaced in place by the result, so only the operand is counted.
int RegMath(Fonction *f, uchar *out, int pos, OpNode *n) {
    OpNode *arg = n->link;
    char code = n->text ? n->text[0] : 0;
    if (!arg) {
        Fail(f);
        return pos;
    }
    if (IsIntLeaf(arg)) {
        int (*form)(uchar *, int *) = nullptr;
        switch (code) {
        case 'Q': case 'Z': case 'q': form = code_fldintcos; break;
        case 'R': case 'W': case 'r': form = code_fldintsin; break;
        case 'U': form = code_fldintabs; break;
        case 'Y': form = code_fldintsqrt; break;
        default: Fail(f); return pos;
        }
        if (!Push(f)) return pos;
        return pos + form(out + pos, arg->int_ptr);
    }
    int (*form)(uchar *) = nullptr;
    bool fast = false;
    switch (code) {
    case 'Q': form = code_fldfloatcosquick; fast = true; break;
    case 'R': form = code_fldfloatsinquick; fast = true; break;
    case 'U': form = code_fldfloatabs; break;
    case 'W': form = code_fldfloatsin; fast = true; break;
    case 'Y': form = code_fldfloatsqrt; break;
    case 'Z': form = code_fldfloatcos; fast = true; break;
    case 'q': form = code_fldfloatcosp; break;
    case 'r': form = code_fldfloatsinp; break;
    default: Fail(f); return pos;  // tan and the inverse functions have no register form
    }
    pos = IsFloatLeaf(arg) ? PushLeaf(f, out, pos, arg) : CodeRegFloatNodeRecursEvalueSymbolicExpression(f, out, pos, arg);
    // The fast forms use one register beyond their operand.
    if (fast && CG(f).x87_depth + 1 > 8) {
        Fail(f);
        return pos;
    }
    return pos + form(out + pos);
}

// Pushes one element, character or structure field. The value is counted once at the start because
// the in-range and out-of-range paths each leave exactly one value. Int temporaries taken for the
// index are given back on the successful paths by restoring the cursor.
int RegLoad(Fonction *f, uchar *out, int pos, OpNode *n) {
    FonctionCodeGen &cg = CG(f);
    int saved = cg.int_cursor;
    int k = n->kind;
    bool builtin = k == NODE_BUILTIN_INT_ELEM || k == NODE_BUILTIN_FLOAT_ELEM;
    Variable *v = builtin ? nullptr : NodeVariable(f, n);
    if (builtin ? (!f->translation || n->number < 0) : !v) {
        Fail(f);
        return pos;
    }
    if (!Push(f)) return pos;
    // An index computed by the int expression code uses up to two x87
    // registers below the value about to be pushed.
    if (n->link && !IsIntLeaf(n->link) && cg.x87_depth > 7) {
        Fail(f);
        return pos;
    }
    if (k >= NODE_GLOBAL_MEMBER_INT) {
        int offset, size;
        if (!FieldLayout(f, n, &offset, &size)) {
            Fail(f);
            return pos;
        }
        bool int_field = k == NODE_GLOBAL_MEMBER_INT || k == NODE_LOCAL_MEMBER_INT || k == NODE_PARAM_MEMBER_INT;
        bool param = IsParamKind(k);
        // Both stay -1 when no guard is opened, as for a direct structure read without an index.
        // The zero load further down is then skipped.
        int jump = -1, over = -1;
        if (!n->link) {
            if (param) {
                pos = GuardOpen(out, pos, &zero_index, NodeBound(f, n, v), &jump);
                pos += int_field ? code_fldstructvalueint_pzero(out + pos, &v->int_storage, offset)
                                 : code_fldstructvaluefloat_pzero(out + pos, &v->float_storage, offset);
            } else {
                pos += int_field ? code_fldstructvalueintzero(out + pos, v->int_storage, offset)
                                 : code_fldstructvaluefloatzero(out + pos, v->float_storage, offset);
            }
        } else {
            int *index = IndexCell(f, out, &pos, n->link);
            pos = GuardOpen(out, pos, index, NodeBound(f, n, v), &jump);
            // A parameter passes the address of its storage pointer, so the generated code finds
            // the storage when it runs. Other variables have the storage address itself built into
            // the code. With index 3, size 5 and offset 2, the field is 17 words, or 68 bytes,
            // past the start.
            if (param)
                pos += int_field ? code_fldstructvalueint_p(out + pos, &v->int_storage, offset, index, size)
                                 : code_fldstructvaluefloat_p(out + pos, &v->float_storage, offset, index, size);
            else
                pos += int_field ? code_fldstructvalueint(out + pos, v->int_storage, offset, index, size)
                                 : code_fldstructvaluefloat(out + pos, v->float_storage, offset, index, size);
        }
        pos = GuardElse(out, pos, jump, &over);
        if (over >= 0) pos += code_fldz(out + pos);
        GuardEnd(out, pos, over);
        cg.int_cursor = saved;
        return pos;
    }
    int jump, over;
    if (k == NODE_LOCAL_CHAR || k == NODE_GLOBAL_CHAR || k == NODE_PARAM_CHAR) {
        int *index = IndexCell(f, out, &pos, n->link);
        // The scratch cell is borrowed without moving the cursor. If the cursor has reached 128,
        // the last cell, 127, is used so that the address stays inside the array.
        float *scratch = FloatTemp(f, cg.float_cursor < CODEGEN_FLOAT_TEMPS ? cg.float_cursor : CODEGEN_FLOAT_TEMPS - 1);
        pos = GuardOpen(out, pos, index, NodeBound(f, n, v), &jump);
        pos += code_fildstrptr(out + pos, scratch, &v->string_value, index);
        pos = GuardElse(out, pos, jump, &over);
        if (over >= 0) pos += code_fldz(out + pos);
        GuardEnd(out, pos, over);
        cg.int_cursor = saved;
        return pos;
    }
    bool int_elem = k >= NODE_LOCAL_INT_ELEM && k <= NODE_PARAM_INT_ELEM;
    bool param = k == NODE_PARAM_INT_ELEM || k == NODE_PARAM_FLOAT_ELEM;
    if (param) {
        int *index = IndexCell(f, out, &pos, n->link);
        pos = GuardOpen(out, pos, index, NodeBound(f, n, v), &jump);
        pos += int_elem ? code_fldtabintptr_p(out + pos, &v->int_storage, index)
                        : code_fldtabfloatptr_p(out + pos, &v->float_storage, index);
        pos = GuardElse(out, pos, jump, &over);
        if (over >= 0) pos += code_fldz(out + pos);
        GuardEnd(out, pos, over);
        cg.int_cursor = saved;
        return pos;
    }
    int *istore = builtin ? f->translation[n->number].int_value : v->int_storage;
    float *fstore = builtin ? f->translation[n->number].float_value : v->float_storage;
    // The storage address is written into the code as a constant, so it must exist when the code
    // is generated.
    if (int_elem ? !istore : !fstore) {
        Fail(f);
        return pos;
    }
    IndexBound bound = NodeBound(f, n, v);
    if (IsIntConst(n->link) && bound.checked && !bound.cell) {
        // A constant index: one load from the element's fixed address, or
        // 0 for an index outside the storage.
        int i = n->link->number;
        // The index is read now, not when the code runs. An index of 3 inside the bound becomes a
        // plain load 12 bytes past the start of the storage, with no compare or branch.
        if (ScriptIndexInside(i, bound.limit))
            pos += int_elem ? code_fild(out + pos, istore + i) : code_fld(out + pos, fstore + i);
        else
            pos += code_fldz(out + pos);
    } else {
        int *index = IndexCell(f, out, &pos, n->link);
        pos = GuardOpen(out, pos, index, bound, &jump);
        pos += int_elem ? code_fldtabintptr(out + pos, istore, index) : code_fldtabfloatptr(out + pos, fstore, index);
        pos = GuardElse(out, pos, jump, &over);
        if (over >= 0) pos += code_fldz(out + pos);
        GuardEnd(out, pos, over);
    }
    cg.int_cursor = saved;
    return pos;
}

// Gate for RegLoad, which sorts kinds by ranges and has no failing default. A kind admitted here
// without its own branch there would be read as a field or as a float array element.
bool IsRegLoadKind(int k) {
    return (k >= NODE_LOCAL_INT_ELEM && k <= NODE_PARAM_INT_ELEM) || k == NODE_LOCAL_CHAR || k == NODE_GLOBAL_CHAR ||
           k == NODE_PARAM_CHAR || (k >= NODE_LOCAL_FLOAT_ELEM && k <= NODE_PARAM_FLOAT_ELEM) ||
           k == NODE_GLOBAL_MEMBER_INT || k == NODE_GLOBAL_MEMBER_FLOAT || k == NODE_LOCAL_MEMBER_INT ||
           k == NODE_LOCAL_MEMBER_FLOAT || k == NODE_PARAM_MEMBER_INT || k == NODE_PARAM_MEMBER_FLOAT;
}

}  // namespace

// On success the depth is one higher than on entry. On failure the position returned has no
// meaning and callers must look at the failed flag.
int CodeRegFloatNodeRecursEvalueSymbolicExpression(Fonction *f, uchar *out, int pos, OpNode *n) {
    if (!n) {
        Fail(f);
        return pos;
    }
    // The templates write without checking for room, so each node checks here before it emits. The
    // test also ends the recursion once the piece has failed.
    if (!Room(f, pos)) return pos;
    FonctionCodeGen &cg = CG(f);
    if (IsLeaf(n)) return PushLeaf(f, out, pos, n);
    switch (n->kind) {
    case NODE_ADD:
    case NODE_MUL:
    case NODE_DIV: {
        // The left operand goes first and stays below the right one. For a / (b + c) the depth
        // runs 1 for a, 2 for b, still 2 after adding c from memory, then 1 after the division.
        OpNode *a = n->operand1;
        pos = IsLeaf(a) ? PushLeaf(f, out, pos, a) : CodeRegFloatNodeRecursEvalueSymbolicExpression(f, out, pos, a);
        if (n->kind == NODE_ADD) return Combine(f, out, pos, n->operand2, code_fiadd, code_fadd, code_faddp);
        if (n->kind == NODE_MUL) return Combine(f, out, pos, n->operand2, code_fimul, code_fmul, code_fmulp);
        return Combine(f, out, pos, n->operand2, code_fidiv, code_fdiv, code_fdivp);
    }
    case NODE_SUB: {
        pos = CodeRegFloatNodeRecursEvalueSymbolicExpression(f, out, pos, n->operand1);
        // A chain of subtractions runs through link: each linked node gives its operand1 to
        // subtract, and the last one also gives operand2, added if its kind is NODE_ADD. Starting
        // from 10 with 3 and 2, the result is 10 - 3 - 2 = 5, or 10 - 3 + 2 = 9 with a closing
        // addition.
        OpNode *c = n;
        while (c->link && !cg.failed) {
            c = c->link;
            pos = Combine(f, out, pos, c->operand1, code_fisub, code_fsub, code_fsubp);
        }
        if (c->kind == NODE_ADD) return Combine(f, out, pos, c->operand2, code_fiadd, code_fadd, code_faddp);
        return Combine(f, out, pos, c->operand2, code_fisub, code_fsub, code_fsubp);
    }
    case NODE_MOD: {
        // The three cells are taken before the operands are generated, so nested code uses cells
        // above them. Resetting the cursor to k frees all three.
        int k = NewIntTemp(f);
        int a = NewIntTemp(f), b = NewIntTemp(f);
        // The right operand is pushed first so that the left one is on top and is stored first,
        // into a. Both are truncated: 7.9 and 3.2 become 7 and 3, and the remainder is 1.
        pos = CodeRegFloatNodeRecursEvalueSymbolicExpression(f, out, pos, n->operand2);
        pos = CodeRegFloatNodeRecursEvalueSymbolicExpression(f, out, pos, n->operand1);
        pos += code_fistp(out + pos, IntTemp(f, a));
        pos += code_fistp(out + pos, IntTemp(f, b));
        Pop(f, 2);
        pos += code_intintmodulo(out + pos, IntTemp(f, k), IntTemp(f, a), IntTemp(f, b));
        if (Push(f)) pos += code_fild(out + pos, IntTemp(f, k));
        cg.int_cursor = k;
        return pos;
    }
    case NODE_CALL:
        return RegCall(f, out, pos, n);
    case NODE_MATH:
        return RegMath(f, out, pos, n);
    case 42:
    case 43: {
        int saved = cg.int_cursor;
        int a = NewIntTemp(f), b = NewIntTemp(f);
        pos = CodeRegFloatNodeRecursEvalueSymbolicExpression(f, out, pos, n->operand2);
        pos = CodeRegFloatNodeRecursEvalueSymbolicExpression(f, out, pos, n->operand1);
        pos += code_fistp(out + pos, IntTemp(f, a));
        pos += code_fistp(out + pos, IntTemp(f, b));
        Pop(f, 2);
        float *scratch = FloatTemp(f, cg.float_cursor < CODEGEN_FLOAT_TEMPS ? cg.float_cursor : CODEGEN_FLOAT_TEMPS - 1);
        // Operands are truncated as for the remainder, so 5.9 shifted left by 2.1 gives 5 << 2 =
        // 20. The result passes through a float cell, so an int needing more than 24 significant
        // bits is rounded: 16777217 comes back as 16777216.
        pos += (n->kind == 42 ? code_floatintintshl : code_floatintintshr)(out + pos, scratch, IntTemp(f, a),
                                                                         IntTemp(f, b));
        if (Push(f)) pos += code_fld(out + pos, scratch);
        cg.int_cursor = saved;
        return pos;
    }
    default:
        if (IsRegLoadKind(n->kind)) return RegLoad(f, out, pos, n);
        Fail(f);
        return pos;
    }
}

// Without a statement the value is left on the stack for the caller. With one, it is popped into
// the target, so the depth ends where it began.
int CodeOpGenRegFloatNodeRecursEvalueSymbolicExpression(Fonction *f, OperationScaned *st, uchar *out, int pos,
                                                        OpNode *n) {
    if (!st) return CodeRegFloatNodeRecursEvalueSymbolicExpression(f, out, pos, n);
    if (IsLeaf(n)) return CodeLeafMove(f, st, out, pos, n);
    pos = CodeRegFloatNodeRecursEvalueSymbolicExpression(f, out, pos, n);
    Pop(f);
    OpNode *t = st->target_node;
    // An int target takes the value truncated toward zero: 2.7 stores 2 and -2.7 stores -2.
    if (t->int_ptr) return pos + code_fistp(out + pos, t->int_ptr);
    return pos + code_fstp(out + pos, t->float_ptr);
}

}  // namespace codegen
