// Memory-form float expression code, int expression code for indexes, and
// calls of built-ins inside expressions.
#include "script/codegen_gen.h"
#include "script/script_internal.h"

namespace codegen {

// Index cell of an element without an index.
int zero_index = 0;

// When the temporaries run out, the last index is returned instead of an error value: callers go
// on emitting after a failure, and their address computations must still name an existing cell.
// The cursor stays where it is in that case.
int NewFloatTemp(Fonction *f) {
    FonctionCodeGen &cg = CG(f);
    if (cg.float_cursor >= CODEGEN_FLOAT_TEMPS) {
        Fail(f);
        return CODEGEN_FLOAT_TEMPS - 1;
    }
    return cg.float_cursor++;
}

int NewIntTemp(Fonction *f) {
    FonctionCodeGen &cg = CG(f);
    // The int shifts and remainders read one or two temporaries above their
    // own; keep room for them.
    if (cg.int_cursor >= CODEGEN_INT_TEMPS - 2) {
        Fail(f);
        // The highest index this function can hand out, so the two cells above it still exist for
        // a caller that carries on after the failure.
        return CODEGEN_INT_TEMPS - 3;
    }
    return cg.int_cursor++;
}

// Books one value on the x87 stack if it and `extra` further values fit into the eight registers.
// At depth 5 with extra 2 the sum is 8 and passes; at depth 6 it is 9 and fails, leaving the depth
// unchanged. Taking values off again is the caller's bookkeeping.
bool Push(Fonction *f, int extra) {
    FonctionCodeGen &cg = CG(f);
    if (cg.x87_depth + 1 + extra > 8) {
        Fail(f);
        return false;
    }
    cg.x87_depth++;
    return true;
}

// Besides choosing the variable table, this decides how storage is addressed. Parameters are
// rebound by calls, so the loads pass the address of their storage pointer; globals and locals
// pass the storage address itself.
bool IsParamKind(int kind) {
    switch (kind) {
    case NODE_PARAM_INT_ELEM:
    case NODE_PARAM_CHAR:
    case NODE_PARAM_FLOAT_ELEM:
    case NODE_PARAM_MEMBER_INT:
    case NODE_PARAM_MEMBER_FLOAT:
        return true;
    default:
        return false;
    }
}

static bool IsGlobalKind(int kind) {
    return kind == NODE_GLOBAL_INT_ELEM || kind == NODE_GLOBAL_CHAR || kind == NODE_GLOBAL_FLOAT_ELEM ||
           kind == NODE_GLOBAL_MEMBER_INT || kind == NODE_GLOBAL_MEMBER_FLOAT;
}

// Kinds that are neither parameter nor global fall through to the locals, built-in elements
// included. Callers must sort out built-in elements first, or their number would be taken as the
// index of a local.
Variable *NodeVariable(Fonction *f, const OpNode *n) {
    int i = n->number;
    if (IsParamKind(n->kind)) return i >= 0 && i < SCRIPT_MAX_PARAMS ? &f->params[i] : nullptr;
    if (IsGlobalKind(n->kind)) return f->globals && i >= 0 && i < f->nglobals ? &f->globals[i] : nullptr;
    return f->locals && i >= 0 && i < f->nvars ? &f->locals[i] : nullptr;
}

// Writes the outputs only on success, so callers must not use them after false. The size is given
// in 4-byte words: a structure of 24 bytes yields 6.
bool FieldLayout(Fonction *f, const OpNode *n, int *offset, int *size) {
    Variable *v = NodeVariable(f, n);
    if (!v || !f->structures || !f->nstructures || v->struct_type < 0 || v->struct_type >= *f->nstructures)
        return false;
    const UDStructure &t = f->structures[v->struct_type];
    if (n->member < 0 || n->member >= SCRIPT_MAX_FIELDS || n->member >= t.nfields) return false;
    *offset = t.field_offsets[n->member];
    *size = t.byte_size / 4;
    return true;
}

// Gives the cell the generated code will read the index from, emitting code only if the index has
// to be computed. A float leaf is not used in place but goes through the int expression code,
// which truncates it. The caller saves and restores the int cursor, since a computed index keeps
// its temporary claimed.
int *IndexCell(Fonction *f, uchar *out, int *pos, OpNode *index) {
    if (!index) return &zero_index;
    if (index->int_ptr) return index->int_ptr;
    int t = CG(f).int_cursor;
    *pos = CodeIntNodeRecursEvalueSymbolicExpression(f, out, *pos, index);
    return IntTemp(f, t);
}

// Null stands for a number out of range as well as for an empty table slot; callers treat both as
// a failure.
Fonction *CallCallee(Fonction *f, const OpNode *n) {
    if (!f->function_table || n->number < 0 || n->number >= SCRIPT_MAX_FUNCTIONS) return nullptr;
    return f->function_table[n->number];
}

// ---- memory form

namespace {

// Float cell of an operand: a float leaf in place, anything else computed
// into the float temporary at the cursor. Int leaves are not handled here.
float *FloatOperand(Fonction *f, uchar *out, int *pos, OpNode *n) {
    if (IsFloatLeaf(n)) return n->float_ptr;
    // The cursor is read before the recursion because the recursion claims its result temporary
    // first. With the cursor at 3 the value ends up in temporary 3 and the cursor at 4, whatever
    // was used above in between.
    int t = CG(f).float_cursor;
    *pos = CodeFloatNodeRecursEvalueSymbolicExpression(f, nullptr, out, *pos, n);
    return FloatTemp(f, t);
}

typedef int (*FloatFF)(uchar *, float *, float *, float *);
typedef int (*FloatFI)(uchar *, float *, float *, int *);
typedef int (*FloatII)(uchar *, float *, int *, int *);
typedef int (*FloatIF)(uchar *, float *, int *, float *);

// One emitter for each pairing of operand types. The two mixed forms are separate because operand
// order matters: for a float a and an int b, fi of div_forms must give a / b and not b / a.
struct FloatForms {
    FloatFF ff;
    FloatFI fi;
    FloatII ii;
    FloatIF if_;
};

const FloatForms add_forms = {code_floatfloatadd, code_floatfloatintadd, code_floatintintadd, code_floatintfloatadd};
const FloatForms mul_forms = {code_floatfloatmul, code_floatfloatintmul, code_floatintintmul, code_floatintfloatmul};
const FloatForms div_forms = {code_floatfloatdiv, code_floatfloatintdiv, code_floatintintdiv, code_floatintfloatdiv};

// result = a op b by the operand types; operands that are no leaves are
// computed first (both of them when the first is no leaf).
int FloatBinary(Fonction *f, uchar *out, int pos, float *result, OpNode *a, OpNode *b, const FloatForms &forms) {
    // Two leaves are read from their own cells, so this path claims no temporary.
    if (IsLeaf(a) && IsLeaf(b)) {
        if (a->int_ptr && b->int_ptr) return pos + forms.ii(out + pos, result, a->int_ptr, b->int_ptr);
        if (a->int_ptr) return pos + forms.if_(out + pos, result, a->int_ptr, b->float_ptr);
        if (b->int_ptr) return pos + forms.fi(out + pos, result, a->float_ptr, b->int_ptr);
        return pos + forms.ff(out + pos, result, a->float_ptr, b->float_ptr);
    }
    // With a leaf on the left only the right side needs a temporary, and an int leaf goes to the
    // template as an int rather than through a float cell.
    if (IsLeaf(a)) {
        float *cb = FloatOperand(f, out, &pos, b);
        if (a->int_ptr) return pos + forms.if_(out + pos, result, a->int_ptr, cb);
        return pos + forms.ff(out + pos, result, a->float_ptr, cb);
    }
    // Here b gets a temporary even if it is a leaf, so the float pair form fits whatever its type.
    // An int leaf is thereby rounded to single precision: 16777217 becomes 16777216. With the
    // cursor at 2, a lands in temporary 2 and b in 3; both indexes have to be read just before
    // their own recursion.
    int t = CG(f).float_cursor;
    pos = CodeFloatNodeRecursEvalueSymbolicExpression(f, nullptr, out, pos, a);
    int u = CG(f).float_cursor;
    pos = CodeFloatNodeRecursEvalueSymbolicExpression(f, nullptr, out, pos, b);
    return pos + forms.ff(out + pos, result, FloatTemp(f, t), FloatTemp(f, u));
}

// M = M - operand (or + operand for the chain's closing addition).
int ChainStep(Fonction *f, uchar *out, int pos, float *m, OpNode *operand, bool add) {
    if (IsIntLeaf(operand))
        return pos + (add ? code_floatintadd : code_floatintsub)(out + pos, m, m, operand->int_ptr);
    // Restoring the cursor lets the next step of a long chain reuse the same temporaries, so the
    // length of the chain does not use them up.
    int saved = CG(f).float_cursor;
    float *c = FloatOperand(f, out, &pos, operand);
    pos += (add ? code_floatfloatadd : code_floatfloatsub)(out + pos, m, m, c);
    CG(f).float_cursor = saved;
    return pos;
}

// The int cell decides the type of a target: a node with an int_ptr is an int target even if its
// float_ptr is set. For one statement at most one of FloatTarget and IntTarget is therefore
// non-null.
float *FloatTarget(OperationScaned *st) {
    return st && st->target_node && !st->target_node->int_ptr ? st->target_node->float_ptr : nullptr;
}
int *IntTarget(OperationScaned *st) { return st && st->target_node ? st->target_node->int_ptr : nullptr; }

// Int-result addition or multiplication straight into an int target.
int IntTargetBinary(Fonction *f, uchar *out, int pos, int *target, OpNode *n) {
    bool add = n->kind == NODE_ADD;
    OpNode *a = n->operand1, *b = n->operand2;
    int saved = CG(f).float_cursor;
    if (IsLeaf(a)) {
        // When b is an int leaf, cb has no meaning; the branches below that use it are reached
        // only after IsIntLeaf(b) has been ruled out.
        float *cb = IsLeaf(b) ? b->float_ptr : FloatOperand(f, out, &pos, b);
        if (a->int_ptr && IsIntLeaf(b))
            pos += (add ? code_intintadd : code_intintmul)(out + pos, target, a->int_ptr, b->int_ptr);
        else if (a->int_ptr)
            pos += (add ? code_intintfloatadd : code_intintfloatmul)(out + pos, target, a->int_ptr, cb);
        else if (IsIntLeaf(b))
            pos += (add ? code_intfloatintadd : code_intfloatintmul)(out + pos, target, a->float_ptr, b->int_ptr);
        else
            pos += (add ? code_intfloatfloatadd : code_intfloatfloatmul)(out + pos, target, a->float_ptr, cb);
    } else {
        // A computed left side forces both sides into float temporaries, as in FloatBinary, but
        // the result still goes straight to the int target.
        int t = CG(f).float_cursor;
        pos = CodeFloatNodeRecursEvalueSymbolicExpression(f, nullptr, out, pos, a);
        int u = CG(f).float_cursor;
        pos = CodeFloatNodeRecursEvalueSymbolicExpression(f, nullptr, out, pos, b);
        pos += (add ? code_intfloatfloatadd : code_intfloatfloatmul)(out + pos, target, FloatTemp(f, t),
                                                                   FloatTemp(f, u));
    }
    CG(f).float_cursor = saved;
    return pos;
}

// An operand as an int cell: an int leaf in place, a float leaf truncated
// into the int temporary at the cursor, anything else computed there by the
// int expression code.
int *IntOperand(Fonction *f, uchar *out, int *pos, OpNode *n) {
    if (IsIntLeaf(n)) return n->int_ptr;
    int t = CG(f).int_cursor;
    if (IsFloatLeaf(n)) {
        // The float template below writes to temporary t without claiming it, so it is claimed
        // here. In the other branch the recursion claims the same index itself.
        NewIntTemp(f);
        *pos += code_intfloatptr(out + *pos, IntTemp(f, t), n->float_ptr);
    } else {
        *pos = CodeIntNodeRecursEvalueSymbolicExpression(f, out, *pos, n);
    }
    return IntTemp(f, t);
}

int MathMemory(Fonction *f, uchar *out, int pos, float *result, OpNode *n) {
    OpNode *arg = n->link;
    // The first letter selects the function. A missing text becomes 0, which matches no case and
    // ends in Fail.
    char code = n->text ? n->text[0] : 0;
    if (!arg) {
        Fail(f);
        return pos;
    }
    // An int argument is read from its own cell and takes no temporary. There is one cosine and
    // one sine form for it, so the three letters of each share a case, while float arguments have
    // a separate form per letter.
    if (IsIntLeaf(arg)) {
        int *c = arg->int_ptr;
        switch (code) {
        case 'Q': case 'Z': case 'q': return pos + code_floatintcos(out + pos, result, c);
        case 'R': case 'W': case 'r': return pos + code_floatintsin(out + pos, result, c);
        case 'S': return pos + code_floatinttan(out + pos, result, c);
        case 'U': return pos + code_floatintabs(out + pos, result, c);
        case 'Y': return pos + code_floatintsqrt(out + pos, result, c);
        default: Fail(f); return pos;
        }
    }
    // The result cell was chosen by the caller beforehand, so the argument's temporaries lie above
    // it and can be released once the function has been placed.
    int saved = CG(f).float_cursor;
    float *c = FloatOperand(f, out, &pos, arg);
    typedef int (*Form)(uchar *, float *, float *);
    Form form = nullptr;
    switch (code) {
    case 'Q': form = code_floatfloatcosquick; break;
    case 'R': form = code_floatfloatsinquick; break;
    case 'S': form = code_floatfloattan; break;
    case 'U': form = code_floatfloatabs; break;
    case 'W': form = code_floatfloatsin; break;
    case 'Y': form = code_floatfloatsqrt; break;
    case 'Z': form = code_floatfloatcos; break;
    case 'q': form = code_floatfloatcosp; break;
    case 'r': form = code_floatfloatsinp; break;
    default: Fail(f); return pos;
    }
    pos += form(out + pos, result, c);
    CG(f).float_cursor = saved;
    return pos;
}

// Element, character and structure-field reads into a float cell.
int LoadMemory(Fonction *f, uchar *out, int pos, float *result, OpNode *n) {
    int saved = CG(f).int_cursor;
    int k = n->kind;
    // Built-in elements have no Variable. Their storage comes from f->translation, so a null v is
    // a failure for the other kinds only.
    Variable *v = (k == NODE_BUILTIN_INT_ELEM || k == NODE_BUILTIN_FLOAT_ELEM) ? nullptr : NodeVariable(f, n);
    if (!v && k != NODE_BUILTIN_INT_ELEM && k != NODE_BUILTIN_FLOAT_ELEM) {
        Fail(f);
        return pos;
    }
    // Relies on the order of the node kinds: the six field kinds must stay together between these
    // two ends, or another kind would be read through a structure layout.
    bool member = k >= NODE_GLOBAL_MEMBER_INT && k <= NODE_PARAM_MEMBER_FLOAT;
    if (member) {
        int offset, size;
        if (!FieldLayout(f, n, &offset, &size)) {
            Fail(f);
            return pos;
        }
        bool int_field = k == NODE_GLOBAL_MEMBER_INT || k == NODE_LOCAL_MEMBER_INT || k == NODE_PARAM_MEMBER_INT;
        bool param = IsParamKind(k);
        // A negative jump means that no guard was opened. That remains so for a field without
        // index of a global or local, which is read without a check and must get no zero branch.
        int jump = -1, over = -1;
        if (!n->link) {
            if (param) {
                // A parameter may be bound to no structure at all.
                pos = GuardOpen(out, pos, &zero_index, NodeBound(f, n, v), &jump);
                pos += int_field ? code_floatstructvalueint_pzero(out + pos, result, &v->int_storage, offset)
                                 : code_floatstructvaluefloat_pzero(out + pos, result, &v->float_storage, offset);
            } else {
                pos += int_field ? code_floatstructvalueintzero(out + pos, result, v->int_storage, offset)
                                 : code_floatstructvaluefloatzero(out + pos, result, v->float_storage, offset);
            }
        } else {
            // The index is computed once into a cell which both the guard and the load then read,
            // so the value checked is the value used.
            int *index = IndexCell(f, out, &pos, n->link);
            pos = GuardOpen(out, pos, index, NodeBound(f, n, v), &jump);
            // For a parameter the code loads the storage pointer when it runs, and so follows each
            // new binding. For the others the storage address is built into the code, which goes
            // on using that address if the variable is later given other storage.
            if (param)
                pos += int_field
                           ? code_floatstructvalueint_p(out + pos, result, &v->int_storage, offset, index, size)
                           : code_floatstructvaluefloat_p(out + pos, result, &v->float_storage, offset, index, size);
            else
                pos += int_field
                           ? code_floatstructvalueint(out + pos, result, v->int_storage, offset, index, size)
                           : code_floatstructvaluefloat(out + pos, result, v->float_storage, offset, index, size);
        }
        if (jump >= 0) {
            pos = GuardElse(out, pos, jump, &over);
            // The int zero also serves the float result, because 0.0f has all bits clear.
            pos += code_setzero(out + pos, (int *)result);
            GuardEnd(out, pos, over);
        }
        CG(f).int_cursor = saved;
        return pos;
    }
    int *index = IndexCell(f, out, &pos, n->link);
    int jump, over;
    pos = GuardOpen(out, pos, index, NodeBound(f, n, v), &jump);
    switch (k) {
    case NODE_LOCAL_INT_ELEM:
    case NODE_GLOBAL_INT_ELEM:
        pos += code_tabfloatintptr(out + pos, result, v->int_storage, index);
        break;
    case NODE_BUILTIN_INT_ELEM:
        pos += code_tabfloatintptr(out + pos, result, f->translation[n->number].int_value, index);
        break;
    case NODE_PARAM_INT_ELEM:
        pos += code_tabfloatintptr_p(out + pos, result, &v->int_storage, index);
        break;
    case NODE_LOCAL_FLOAT_ELEM:
    case NODE_GLOBAL_FLOAT_ELEM:
        pos += code_tabfloatfloatptr(out + pos, result, v->float_storage, index);
        break;
    case NODE_BUILTIN_FLOAT_ELEM:
        pos += code_tabfloatfloatptr(out + pos, result, f->translation[n->number].float_value, index);
        break;
    case NODE_PARAM_FLOAT_ELEM:
        pos += code_tabfloatfloatptr_p(out + pos, result, &v->float_storage, index);
        break;
    // Local, global and parameter characters share this one form.
    default:  // characters
        pos += code_strfloatptr(out + pos, result, &v->string_value, index);
        break;
    }
    pos = GuardElse(out, pos, jump, &over);
    // The zero store belongs to the guard's other branch. Without a guard it would run straight
    // after the load and wipe out the value.
    if (over >= 0) pos += code_setzero(out + pos, (int *)result);
    GuardEnd(out, pos, over);
    CG(f).int_cursor = saved;
    return pos;
}

// Both range tests depend on the order of the node kinds: the int element kinds, and likewise the
// float ones, must stay together from the local to the parameter kind.
bool IsLoadKind(int k) {
    return (k >= NODE_LOCAL_INT_ELEM && k <= NODE_PARAM_INT_ELEM) || k == NODE_LOCAL_CHAR || k == NODE_GLOBAL_CHAR ||
           k == NODE_PARAM_CHAR || (k >= NODE_LOCAL_FLOAT_ELEM && k <= NODE_PARAM_FLOAT_ELEM) ||
           k == NODE_GLOBAL_MEMBER_INT || k == NODE_GLOBAL_MEMBER_FLOAT || k == NODE_LOCAL_MEMBER_INT ||
           k == NODE_LOCAL_MEMBER_FLOAT || k == NODE_PARAM_MEMBER_INT || k == NODE_PARAM_MEMBER_FLOAT;
}

// LoadMemory and the int expression code take the storage pointer from the translation entry
// without testing it, so an entry lacking storage of the wanted type has to be turned away here.
bool ValidBuiltinElement(Fonction *f, const OpNode *n) {
    if (!f->translation || n->number < 0) return false;
    const TranslationVars &t = f->translation[n->number];
    return n->kind == NODE_BUILTIN_INT_ELEM ? t.int_value != nullptr : t.float_value != nullptr;
}

}  // namespace

// Leaves the value in the statement's float target, or without one in the float temporary at the
// cursor on entry, with the cursor then one above it. Callers find the result by reading the
// cursor before the call. The return value is the new position, or its complement when the value
// already went into an int target: ~120 is -121, negative for every valid position. Passing a null
// st rules that case out.
int CodeFloatNodeRecursEvalueSymbolicExpression(Fonction *f, OperationScaned *st, uchar *out, int pos, OpNode *n) {
    if (!n) {
        Fail(f);  // a missing operand: the statement stays interpreted
        return pos;
    }
    if (!Room(f, pos)) return pos;
    FonctionCodeGen &cg = CG(f);
    // A leaf is copied into a temporary and st is ignored. Statements that assign a bare leaf are
    // handled by CodeLeafMove instead.
    if (IsLeaf(n)) {
        float *t = FloatTemp(f, NewFloatTemp(f));
        if (n->int_ptr)
            return pos + (IsConstLeaf(n) ? code_floatintptrstatic : code_floatintptr)(out + pos, t, n->int_ptr);
        return pos + (IsConstLeaf(n) ? code_floatfloatptrstatic : code_floatfloatptr)(out + pos, t, n->float_ptr);
    }
    int *int_target = IntTarget(st);
    // Sums and products have templates that store into an int directly. Other kinds leave a float
    // temporary behind, which CodeOpGenFloatNodeRecursEvalueSymbolicExpression then truncates into
    // the target.
    if (int_target && (n->kind == NODE_ADD || n->kind == NODE_MUL))
        return ~IntTargetBinary(f, out, pos, int_target, n);

    // A chain of subtractions keeps a running value M. For a - b - c the first node holds a and
    // links to a node holding b and c: M becomes a, then a - b, then a - b - c. If that last node
    // is an addition, c is added instead, giving a - b + c.
    if (n->kind == NODE_SUB) {
        int m_index = cg.float_cursor;
        pos = CodeFloatNodeRecursEvalueSymbolicExpression(f, nullptr, out, pos, n->operand1);
        // M is a float cell, so the running value is rounded to single precision after each step;
        // merging steps could change results.
        float *m = FloatTemp(f, m_index);
        OpNode *c = n;
        while (c->link && !cg.failed) {
            c = c->link;
            pos = ChainStep(f, out, pos, m, c->operand1, false);
        }
        pos = ChainStep(f, out, pos, m, c->operand2, c->kind == NODE_ADD);
        cg.float_cursor = m_index + 1;
        // The target is written only after the whole chain, because a later operand may read it:
        // in x = a - b - x an early store would destroy the x still needed.
        if (float *target = FloatTarget(st)) pos += code_floatfloatptr(out + pos, target, m);
        return pos;
    }

    float *target = FloatTarget(st);
    // Stays -1 when the value goes into the target. Otherwise the result temporary is claimed
    // before the operands, so theirs lie above it and can all be dropped at the end.
    int own = -1;
    float *result = target;
    if (!result) {
        own = NewFloatTemp(f);
        result = FloatTemp(f, own);
    }
    switch (n->kind) {
    case NODE_ADD:
        pos = FloatBinary(f, out, pos, result, n->operand1, n->operand2, add_forms);
        break;
    case NODE_MUL:
        pos = FloatBinary(f, out, pos, result, n->operand1, n->operand2, mul_forms);
        break;
    case NODE_DIV:
        pos = FloatBinary(f, out, pos, result, n->operand1, n->operand2, div_forms);
        break;
    // The remainder is taken on ints: 7.9 and 3.2 are computed as floats, truncated to 7 and 3,
    // and the remainder 1 is stored as 1.0.
    case NODE_MOD: {
        // Claimed before the operands are computed, so that an int temporary used inside an
        // operand cannot coincide with one of these three.
        int k = NewIntTemp(f);
        int a = NewIntTemp(f), b = NewIntTemp(f);
        int t1 = cg.float_cursor;
        pos = CodeFloatNodeRecursEvalueSymbolicExpression(f, nullptr, out, pos, n->operand1);
        int t2 = cg.float_cursor;
        pos = CodeFloatNodeRecursEvalueSymbolicExpression(f, nullptr, out, pos, n->operand2);
        pos += code_intfloatptr(out + pos, IntTemp(f, a), FloatTemp(f, t1));
        pos += code_intfloatptr(out + pos, IntTemp(f, b), FloatTemp(f, t2));
        cg.float_cursor = t1;
        pos += code_intintmodulo(out + pos, IntTemp(f, k), IntTemp(f, a), IntTemp(f, b));
        pos += code_floatintptr(out + pos, result, IntTemp(f, k));
        cg.int_cursor = k;
        break;
    }
    case NODE_CALL: {
        Fonction *callee = CallCallee(f, n);
        if (!callee) {
            Fail(f);
            break;
        }
        pos = CodeFloatCompileNodeParamsFonctions(f, out, pos, result, callee, n->link);
        break;
    }
    case NODE_MATH:
        pos = MathMemory(f, out, pos, result, n);
        break;
    case 42:
    case 43: {
        // Shifts work on int cells, so float operands are truncated first, and the int result is
        // converted on its way into the float cell.
        int saved = cg.int_cursor;
        int *ca = IntOperand(f, out, &pos, n->operand1);
        int *cb = IntOperand(f, out, &pos, n->operand2);
        pos += (n->kind == 42 ? code_floatintintshl : code_floatintintshr)(out + pos, result, ca, cb);
        cg.int_cursor = saved;
        break;
    }
    default:
        if (IsLoadKind(n->kind) &&
            (n->kind != NODE_BUILTIN_INT_ELEM && n->kind != NODE_BUILTIN_FLOAT_ELEM ? true
                                                                                     : ValidBuiltinElement(f, n)))
            pos = LoadMemory(f, out, pos, result, n);
        else
            Fail(f);
        break;
    }
    // Keeps the result temporary claimed and frees those above it, which is what lets callers find
    // nested results by cursor position.
    if (own >= 0) cg.float_cursor = own + 1;
    return pos;
}

// Places an assignment whose right side is a single leaf, so st and its target node must not be
// null. Int to int is copied without passing through a float, so 16777217 stays exact; a float
// leaf such as 2.9 arrives in an int target as 2.
int CodeLeafMove(Fonction *f, OperationScaned *st, uchar *out, int pos, OpNode *leaf) {
    (void)f;
    OpNode *t = st->target_node;
    bool c = IsConstLeaf(leaf);
    if (t->int_ptr) {
        if (leaf->int_ptr) return pos + (c ? code_intintptrstatic : code_intintptr)(out + pos, t->int_ptr, leaf->int_ptr);
        return pos + (c ? code_intfloatptrstatic : code_intfloatptr)(out + pos, t->int_ptr, leaf->float_ptr);
    }
    if (leaf->int_ptr)
        return pos + (c ? code_floatintptrstatic : code_floatintptr)(out + pos, t->float_ptr, leaf->int_ptr);
    return pos + (c ? code_floatfloatptrstatic : code_floatfloatptr)(out + pos, t->float_ptr, leaf->float_ptr);
}

int CodeOpGenFloatNodeRecursEvalueSymbolicExpression(Fonction *f, OperationScaned *st, uchar *out, int pos,
                                                     OpNode *n) {
    if (!st) return CodeFloatNodeRecursEvalueSymbolicExpression(f, nullptr, out, pos, n);
    if (IsLeaf(n)) return CodeLeafMove(f, st, out, pos, n);
    // Must be read before the recursion, which claims this temporary for its result when the
    // target is an int.
    int t = CG(f).float_cursor;
    int r = CodeFloatNodeRecursEvalueSymbolicExpression(f, st, out, pos, n);
    // Taking the complement again restores the position: ~(-121) is 120. Truncating a temporary
    // here as well would overwrite the finished target with an unrelated value.
    if (r < 0) return ~r;  // already stored into the int target
    // The remaining kinds left a float value in temporary t, so an int target assigned 7 / 2
    // receives 3.5 cut to 3.
    if (int *target = IntTarget(st)) r += code_intfloatptr(out + r, target, FloatTemp(f, t));
    return r;
}

// ---- int expression code

int CodeIntNodeRecursEvalueSymbolicExpression(Fonction *f, uchar *out, int pos, OpNode *n) {
    if (!n) {
        Fail(f);
        return pos;
    }
    if (!Room(f, pos)) return pos;
    FonctionCodeGen &cg = CG(f);
    // Claimed before anything else, so the result lies in the int temporary at the cursor on
    // entry. IndexCell and IntOperand rely on this, and the operands' temporaries come to lie
    // above it.
    int own = NewIntTemp(f);
    int *result = IntTemp(f, own);
    if (IsLeaf(n)) {
        bool c = IsConstLeaf(n);
        if (n->int_ptr) pos += (c ? code_intintptrstatic : code_intintptr)(out + pos, result, n->int_ptr);
        else pos += (c ? code_intfloatptrstatic : code_intfloatptr)(out + pos, result, n->float_ptr);
        cg.int_cursor = own + 1;
        return pos;
    }
    OpNode *a = n->operand1, *b = n->operand2;
    switch (n->kind) {
    case NODE_ADD:
    case NODE_MUL: {
        bool add = n->kind == NODE_ADD;
        // Two leaves reach the template with their own types, so a float leaf still has its
        // fraction when the operation begins.
        if (IsLeaf(a) && IsLeaf(b)) {
            if (a->int_ptr && b->int_ptr)
                pos += (add ? code_intintadd : code_intintmul)(out + pos, result, a->int_ptr, b->int_ptr);
            else if (a->int_ptr)
                pos += (add ? code_intintfloatadd : code_intintfloatmul)(out + pos, result, a->int_ptr, b->float_ptr);
            else if (b->int_ptr)
                pos += (add ? code_intfloatintadd : code_intfloatintmul)(out + pos, result, a->float_ptr, b->int_ptr);
            else
                pos += (add ? code_intfloatfloatadd : code_intfloatfloatmul)(out + pos, result, a->float_ptr,
                                                                           b->float_ptr);
            break;
        }
        // As soon as one side is no leaf, both are reduced to ints first. For (i + 1) * 2.5 with i
        // = 3 the operands are 4 and 2, and the result is 8 rather than 10.
        int ta = cg.int_cursor;
        pos = CodeIntNodeRecursEvalueSymbolicExpression(f, out, pos, a);
        int tb = cg.int_cursor;
        pos = CodeIntNodeRecursEvalueSymbolicExpression(f, out, pos, b);
        pos += (add ? code_intintadd : code_intintmul)(out + pos, result, IntTemp(f, ta), IntTemp(f, tb));
        break;
    }
    case NODE_SUB: {
        int *first = IntOperand(f, out, &pos, a);
        // The first operand may be a variable's own cell. Copying it into the temporary keeps the
        // following subtractions from changing that variable.
        pos += code_intintptr(out + pos, result, first);
        OpNode *c = n;
        // Follows the same links as the float chain, but on ints: 10 - 3 - 2 runs through 10, 7
        // and 5 in the result temporary.
        while (c->link && !cg.failed) {
            c = c->link;
            int saved = cg.int_cursor;
            int *x = IntOperand(f, out, &pos, c->operand1);
            pos += code_intintsub(out + pos, result, result, x);
            cg.int_cursor = saved;
        }
        int *last = IntOperand(f, out, &pos, c->operand2);
        // The kind of the last node settles whether the closing operand is added or subtracted; if
        // there was no link, that node is n itself.
        pos += (c->kind == NODE_ADD ? code_intintadd : code_intintsub)(out + pos, result, result, last);
        break;
    }
    case NODE_DIV:
    case NODE_MOD: {
        // Both sides become ints before dividing, leaves included: 7 / 2.5 is computed as 7 / 2
        // and gives 3, where the float quotient 2.8 would be cut to 2.
        int ta = cg.int_cursor;
        pos = CodeIntNodeRecursEvalueSymbolicExpression(f, out, pos, a);
        int tb = cg.int_cursor;
        pos = CodeIntNodeRecursEvalueSymbolicExpression(f, out, pos, b);
        pos += (n->kind == NODE_DIV ? code_intintdiv : code_intintmodulo)(out + pos, result, IntTemp(f, ta),
                                                                        IntTemp(f, tb));
        break;
    }
    case NODE_CALL: {
        // The result of the host function is stored directly into this expression's int temporary.
        Fonction *callee = CallCallee(f, n);
        if (!callee) {
            Fail(f);
            break;
        }
        pos = CodeIntCompileNodeParamsFonctions(f, out, pos, result, callee, n->link);
        break;
    }
    case 42:
    case 43: {
        int *ca = IntOperand(f, out, &pos, a);
        int *cb = IntOperand(f, out, &pos, b);
        pos += (n->kind == 42 ? code_intintshl : code_intintshr)(out + pos, result, ca, cb);
        break;
    }
    default: {
        int k = n->kind;
        if (!IsLoadKind(k) || ((k == NODE_BUILTIN_INT_ELEM || k == NODE_BUILTIN_FLOAT_ELEM) &&
                               !ValidBuiltinElement(f, n))) {
            // Maths calls among them: no int form, so the index stays with
            // the interpreter rather than being compiled wrong.
            Fail(f);
            break;
        }
        Variable *v = (k == NODE_BUILTIN_INT_ELEM || k == NODE_BUILTIN_FLOAT_ELEM) ? nullptr : NodeVariable(f, n);
        if (!v && k != NODE_BUILTIN_INT_ELEM && k != NODE_BUILTIN_FLOAT_ELEM) {
            Fail(f);
            break;
        }
        // IsLoadKind has already turned away everything but loads, so one comparison is enough as
        // long as the field kinds are numbered above the element and character kinds.
        if (k >= NODE_GLOBAL_MEMBER_INT) {
            int offset, size;
            if (!FieldLayout(f, n, &offset, &size)) {
                Fail(f);
                break;
            }
            bool int_field = k == NODE_GLOBAL_MEMBER_INT || k == NODE_LOCAL_MEMBER_INT || k == NODE_PARAM_MEMBER_INT;
            bool param = IsParamKind(k);
            int jump = -1, over = -1;
            if (!n->link) {
                if (param) {
                    // With no index written, zero_index is checked against the parameter's bound,
                    // so a parameter bound to no structure yields 0 instead of being read through
                    // its pointer.
                    pos = GuardOpen(out, pos, &zero_index, NodeBound(f, n, v), &jump);
                    pos += int_field ? code_intstructvalueint_pzero(out + pos, result, &v->int_storage, offset)
                                     : code_intstructvaluefloat_pzero(out + pos, result, &v->float_storage, offset);
                    pos = GuardElse(out, pos, jump, &over);
                    if (over >= 0) pos += code_setzero(out + pos, result);
                    GuardEnd(out, pos, over);
                } else {
                    // Globals and locals get no guard here, and the jump out of the switch below
                    // skips the guard's closing steps.
                    pos += int_field ? code_intstructvalueintzero(out + pos, result, v->int_storage, offset)
                                     : code_intstructvaluefloatzero(out + pos, result, v->float_storage, offset);
                }
                break;
            }
            int *index = IndexCell(f, out, &pos, n->link);
            pos = GuardOpen(out, pos, index, NodeBound(f, n, v), &jump);
            if (param)
                pos += int_field ? code_intstructvalueint_p(out + pos, result, &v->int_storage, offset, index, size)
                                 : code_intstructvaluefloat_p(out + pos, result, &v->float_storage, offset, index,
                                                              size);
            else
                pos += int_field ? code_intstructvalueint(out + pos, result, v->int_storage, offset, index, size)
                                 : code_intstructvaluefloat(out + pos, result, v->float_storage, offset, index, size);
            pos = GuardElse(out, pos, jump, &over);
            if (over >= 0) pos += code_setzero(out + pos, result);
            GuardEnd(out, pos, over);
            break;
        }
        // A nested index stays clear of the result. For t[u[i]] with int arrays and the cursor at
        // 0, the result is temporary 0, u[i] is loaded into temporary 1, and the outer load reads
        // its index there.
        int *index = IndexCell(f, out, &pos, n->link);
        int jump, over;
        pos = GuardOpen(out, pos, index, NodeBound(f, n, v), &jump);
        switch (k) {
        case NODE_LOCAL_INT_ELEM:
        case NODE_GLOBAL_INT_ELEM: pos += code_tabintintptr(out + pos, result, v->int_storage, index); break;
        case NODE_BUILTIN_INT_ELEM:
            pos += code_tabintintptr(out + pos, result, f->translation[n->number].int_value, index);
            break;
        case NODE_PARAM_INT_ELEM: pos += code_tabintintptr_p(out + pos, result, &v->int_storage, index); break;
        case NODE_LOCAL_FLOAT_ELEM:
        case NODE_GLOBAL_FLOAT_ELEM: pos += code_tabintfloatptr(out + pos, result, v->float_storage, index); break;
        case NODE_BUILTIN_FLOAT_ELEM:
            pos += code_tabintfloatptr(out + pos, result, f->translation[n->number].float_value, index);
            break;
        case NODE_PARAM_FLOAT_ELEM:
            pos += code_tabintfloatptr_p(out + pos, result, &v->float_storage, index);
            break;
        default: pos += code_strintptr(out + pos, result, &v->string_value, index); break;
        }
        pos = GuardElse(out, pos, jump, &over);
        if (over >= 0) pos += code_setzero(out + pos, result);
        GuardEnd(out, pos, over);
        break;
    }
    }
    // Releases index and operand temporaries together, which is why the cases above need not
    // restore the cursor themselves.
    cg.int_cursor = own + 1;
    return pos;
}

// ---- calls inside expressions

int BasicFloatCompileNodeParamsFonctions(Fonction *caller, uchar *out, int pos, Fonction *callee, OpNode *args) {
    // Argument i is written into the callee's parameter record i when the code runs. The arguments
    // are linked through `link`, with the expression in operand2. A failure ends the walk, since
    // the code is not going to be used.
    int i = 0;
    for (OpNode *a = args; a && !caller->CodegenCells().failed; a = a->link, i++) {
        if (!Room(caller, pos)) break;
        if (i >= SCRIPT_MAX_PARAMS) {
            Fail(caller);
            break;
        }
        Variable *p = &callee->params[i];
        if (p->kind == VAR_INT || p->kind == VAR_FLOAT) {
            // Computed in single-precision float, an int parameter taking
            // the value truncated: 16777217 arrives as 16777216.
            int t = caller->CodegenCells().float_cursor;
            pos = CodeFloatNodeRecursEvalueSymbolicExpression(caller, nullptr, out, pos, a->operand2);
            // The temporary can be released before it is read, because the move that reads it is
            // the next code placed. The following argument then reuses the cell.
            caller->CodegenCells().float_cursor = t;
            if (p->kind == VAR_INT) pos += code_intfloatptr(out + pos, &p->int_value, FloatTemp(caller, t));
            else pos += code_floatfloatptr(out + pos, &p->float_value, FloatTemp(caller, t));
        } else if (p->kind == VAR_STRUCT) {
            // A plain global or local structure: its storage, kind and
            // subtype are given to the parameter record.
            const char *text = a->text;
            Variable *v = nullptr;
            // A structure name is exactly two characters: G or V for the table, then a byte
            // holding the index plus 128, so byte 130 means index 2. The cast to uchar is needed
            // where char is signed, since that byte would otherwise count as -126.
            if (text && text[0] && text[1] && !text[2]) {
                int n = (uchar)text[1] - 128;
                if (text[0] == 'G' && caller->globals && n >= 0 && n < caller->nglobals) v = &caller->globals[n];
                if (text[0] == 'V' && caller->locals && n >= 0 && n < caller->nvars) v = &caller->locals[n];
            }
            // Covers other expressions as well as an index outside its table.
            if (!v) {
                Fail(caller);
                break;
            }
            // These values are read now and placed in the code as constants, so they describe the
            // structure as it is when the code is generated.
            int32_t kind = v->kind, type = v->struct_type, bound = v->bound;
            float *ints = (float *)v->int_storage;
            if (callee->host_kind != 0) {
                // A built-in's record as ScriptBindHostStorage makes it; storage
                // that does not fit is left to the interpreter, which refuses
                // the call.
                Variable bound_record = *p;
                // Works on a copy of the parameter record, so generating code leaves the callee's
                // real record untouched; that one is filled when the code runs.
                ScriptBindHostStorage(caller, &bound_record, v, v->float_storage, ScriptStorageWords(caller, v, 0),
                                      v->kind == VAR_STRUCT);
                if (!bound_record.float_storage) {
                    Fail(caller);
                    break;
                }
                kind = p->kind;
                // For a built-in both storage pointers of the record are given the same address,
                // and the record keeps its own kind.
                ints = v->float_storage;
                type = bound_record.struct_type;
                bound = bound_record.bound;
            }
            // The two pointers take 8-byte stores, while kind, type and bound take 4-byte ones.
            pos += code_ptrptrstatic64(out + pos, (unsigned *)&p->float_storage, (unsigned *)v->float_storage);
            pos += code_ptrptrstatic64(out + pos, (unsigned *)&p->int_storage, (unsigned *)ints);
            pos += code_ptrptrstatic(out + pos, (unsigned *)&p->kind, (unsigned)kind);
            pos += code_ptrptrstatic(out + pos, (unsigned *)&p->struct_type, (unsigned)type);
            pos += code_ptrptrstatic(out + pos, (unsigned *)&p->bound, (unsigned)bound);
        } else {
            Fail(caller);  // strings and other kinds have no native copy
        }
    }
    return pos;
}

// Argument copies, the host call, and its result stored into an int or a
// float cell.
static int HostCall(Fonction *caller, uchar *out, int pos, void *result, bool int_result, Fonction *callee,
                    OpNode *args) {
    // The argument code has to come first, because the host function is handed nothing but the
    // address of the parameter records and reads its arguments there.
    pos = BasicFloatCompileNodeParamsFonctions(caller, out, pos, callee, args);
    // The host kind tells how the result comes back: 1 leaves an int in eax, 2 a float on the x87
    // stack. The storing fragment must match and follow at once, before other code can disturb
    // either place. A kind whose function pointer is null ends in the failure branch.
    if (callee->host_kind == 1 && callee->host_int) {
        pos += code_addcall(out + pos, (const void *)callee->host_int, callee->params);
        pos += int_result ? code_int_return_int(out + pos, (int *)result)
                          : code_int_return_float(out + pos, (float *)result);
    } else if (callee->host_kind == 2 && callee->host_float) {
        pos += code_addcallfloat(out + pos, (const void *)callee->host_float, callee->params);
        pos += int_result ? code_float_return_int(out + pos, (int *)result)
                          : code_float_return_float(out + pos, (float *)result);
    } else {
        Fail(caller);  // a script function is called by the interpreter
    }
    return pos;
}

// Stores the result in a float cell, so a large int result is rounded to single precision there.
int CodeFloatCompileNodeParamsFonctions(Fonction *caller, uchar *out, int pos, float *result, Fonction *callee,
                                        OpNode *args) {
    return HostCall(caller, out, pos, result, false, callee, args);
}

// Stores the result in an int cell, which keeps all 32 bits of an int result and suits indexes.
int CodeIntCompileNodeParamsFonctions(Fonction *caller, uchar *out, int pos, int *result, Fonction *callee,
                                      OpNode *args) {
    return HostCall(caller, out, pos, result, true, callee, args);
}

}  // namespace codegen
