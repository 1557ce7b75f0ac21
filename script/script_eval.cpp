// Tree evaluation of int, float and condition expressions, and the stores
// into the places that target trees name.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "script/script_internal.h"

namespace {

// Computes the value of a script expression tree as an int, a float or a truth value, and writes
// values into the cells that target trees or coded texts name. Evaluation recurses down the tree;
// a cell pointer on a node wins over its kind, and the float evaluator hands kinds it has no case
// for to the int one. Reads and stores share the helpers that find an element or member, where an
// index out of bounds gives null: a read then yields 0 and a store through PlaceOf changes
// nothing. Int sums wrap through unsigned, because signed overflow is undefined in C++.
inline int WrapAdd(int a, int b) { return (int)((unsigned)a + (unsigned)b); }
inline int WrapSub(int a, int b) { return (int)((unsigned)a - (unsigned)b); }
inline int WrapMul(int a, int b) { return (int)((unsigned)a * (unsigned)b); }

// Any kind not listed falls through to the parameters, so callers pass only element, character and
// member kinds. The number is not checked here against the size of the chosen array.
Variable *Family(Fonction *f, int kind, int number) {
    switch (kind) {
    case NODE_LOCAL_INT_ELEM:
    case NODE_LOCAL_FLOAT_ELEM:
    case NODE_LOCAL_CHAR:
    case NODE_LOCAL_MEMBER_INT:
    case NODE_LOCAL_MEMBER_FLOAT:
    case NODE_LOCAL_MEMBER_INT_ARRAY:
    case NODE_LOCAL_MEMBER_FLOAT_ARRAY:
        return &f->locals[number];
    case NODE_GLOBAL_INT_ELEM:
    case NODE_GLOBAL_FLOAT_ELEM:
    case NODE_GLOBAL_CHAR:
    case NODE_GLOBAL_MEMBER_INT:
    case NODE_GLOBAL_MEMBER_FLOAT:
    case NODE_GLOBAL_MEMBER_INT_ARRAY:
    case NODE_GLOBAL_MEMBER_FLOAT_ARRAY:
        return &f->globals[number];
    default:
        return &f->params[number];
    }
}

// Relies on the member kinds being consecutive in the node enumeration, with these two at the
// ends; a new member kind has to go between them.
bool IsMemberKind(int k) { return k >= NODE_GLOBAL_MEMBER_INT && k <= NODE_PARAM_MEMBER_FLOAT_ARRAY; }
bool IsIntMember(int k) {
    return k == NODE_GLOBAL_MEMBER_INT || k == NODE_LOCAL_MEMBER_INT || k == NODE_PARAM_MEMBER_INT ||
           k == NODE_GLOBAL_MEMBER_INT_ARRAY || k == NODE_LOCAL_MEMBER_INT_ARRAY || k == NODE_PARAM_MEMBER_INT_ARRAY;
}

// Address of a structure member word, or null (also for an element outside
// the structure's elements, or an index outside a member array).
int32_t *MemberWord(Fonction *f, OpNode *n) {
    Variable *v = Family(f, n->kind, n->number);
    if (!v->int_storage || !f->structures || v->struct_type < 0) return nullptr;
    UDStructure *t = &f->structures[v->struct_type];
    // Both indexes are worked out before either is checked, so a call inside the second one runs
    // even when the first is out of range.
    int i = n->link ? ScriptIntOperand(f, n->link) : 0;
    int j = n->link2 ? ScriptIntOperand(f, n->link2) : 0;
    // A member number outside the field table is read as field 0.
    int m = n->member >= 0 && n->member < SCRIPT_MAX_FIELDS ? n->member : 0;
    if (!ScriptIndexInside(i, v->bound)) return nullptr;
    // A field whose recorded length is 0 counts as a single cell, so only index 0 passes.
    if (n->link2 && !ScriptIndexInside(j, t->field_lengths[m] > 0 ? t->field_lengths[m] : 1)) return nullptr;
    // The structure size is in bytes but field offsets are in 32-bit words, hence the shift. With
    // 12-byte structures, element 2, a field at offset 1 and j = 0, the word is 2 * 3 + 1 = 7.
    long word = (long)i * (t->byte_size >> 2) + t->field_offsets[m] + j;
    return v->int_storage + word;
}

// Null storage and a bad index give the same null, so callers need one test for both.
template <typename T> T *BuiltinElement(T *storage, const TranslationVars *e, int i) {
    return storage && ScriptIndexInside(i, ScriptBuiltinBound(e)) ? storage + i : nullptr;
}

// The lowest int has no positive counterpart and negating it would overflow, so it is returned
// unchanged.
int IntAbs(int v) { return v == INT32_MIN ? v : (v < 0 ? -v : v); }

}  // namespace

// Whatever is not an array element is taken for a structure member, so the node must be one of the
// two.
float ScriptElementFloat(Fonction *f, OpNode *n) {
    if (ScriptIsIntArrayElement(n->kind)) {
        int32_t *e = ScriptIntElementAt(f, n);
        return e ? (float)*e : 0.0f;
    }
    if (ScriptIsArrayElement(n)) {
        float *e = ScriptFloatElementAt(f, n);
        return e ? *e : 0.0f;
    }
    int32_t *w = MemberWord(f, n);
    if (!w) return 0.0f;
    // Float members lie in the same int storage as int members: an int word is converted, a float
    // word has its bits reinterpreted.
    return IsIntMember(n->kind) ? (float)*w : *(float *)w;
}

static inline float FloatOperand(Fonction *f, OpNode *n) { return ScriptFloatOperand(f, n); }
static inline int IntOperand(Fonction *f, OpNode *n) { return ScriptIntOperand(f, n); }

// A node that holds a cell pointer is answered from that cell without looking at its kind. Float
// values are brought to int through ScriptFloatToInt at each place where they enter.
int Fonction::IntNodeRecursEvalueSymbolicExpression(OpNode *n) {
    if (!n) return 0;
    if (n->int_ptr) return *n->int_ptr;
    if (n->float_ptr) return ScriptFloatToInt(*n->float_ptr);
    switch (n->kind) {
    case NODE_ADD:
        return WrapAdd(IntNodeRecursEvalueSymbolicExpression(n->operand1),
                       IntNodeRecursEvalueSymbolicExpression(n->operand2));
    // A run of terms is a chain through link: the first node gives the first term, each linked
    // node's operand1 is subtracted, and the last node's operand2 ends the run with that node's
    // own sign. For 10 - 3 + 2 the head holds 10 and a linked NODE_ADD holds 3 and 2, so v goes
    // 10, 7, 9. Without a link this is a plain difference.
    case NODE_SUB: {
        int v = IntOperand(this, n->operand1);
        OpNode *c = n;
        while (c->link) {
            c = c->link;
            v = WrapSub(v, IntOperand(this, c->operand1));
        }
        int last = IntOperand(this, c->operand2);
        return c->kind == NODE_ADD ? WrapAdd(v, last) : WrapSub(v, last);
    }
    case NODE_MUL: {
        int a = IntOperand(this, n->operand1);
        return WrapMul(a, IntOperand(this, n->operand2));
    }
    // The divisor is evaluated first; when it is 0 the result is 999999 and calls inside the
    // dividend do not run.
    case NODE_DIV: {
        int d = IntNodeRecursEvalueSymbolicExpression(n->operand2);
        if (d == 0) return 999999;
        int a = IntNodeRecursEvalueSymbolicExpression(n->operand1);
        // Dividing the lowest int by -1 overflows and traps on x86, so the negation is done with
        // wrapping and gives the lowest int back.
        if (d == -1) return WrapSub(0, a);
        return a / d;
    }
    case NODE_MOD: {
        int d = IntNodeRecursEvalueSymbolicExpression(n->operand2);
        if (d == 0) return 0;  // no value of its own; the dividend is not evaluated
        int a = IntNodeRecursEvalueSymbolicExpression(n->operand1);
        // The answer is 0 for any dividend, but the dividend has been evaluated by now, so its
        // calls have run. The remainder itself would trap for the lowest int.
        if (d == -1) return 0;
        return a % d;
    }
    case NODE_CLASS_INT: return context_ints ? context_ints[n->number] : 0;
    case NODE_CLASS_FLOAT: return context_floats ? ScriptFloatToInt(context_floats[n->number]) : 0;
    case NODE_CALL:
    case NODE_CALL_SELF: return CallNodeInt(this, n);
    // A function pointer takes precedence over the text and works on floats, with its result
    // brought back to int. The 'U' case stays in ints throughout, so large values keep all their
    // digits.
    case NODE_MATH:
        if (n->math_fn) return ScriptFloatToInt(n->math_fn(FloatNodeRecursEvalueSymbolicExpression(n->link)));
        if (n->text && n->text[0] == 'U') return IntAbs(IntNodeRecursEvalueSymbolicExpression(n->link));
        if (n->text && n->text[0] == 'H') return HashReadText(this, n->text);
        return 0;
    case NODE_LOCAL_INT_ELEM:
    case NODE_GLOBAL_INT_ELEM:
    case NODE_PARAM_INT_ELEM: {
        int32_t *e = ScriptIntElementAt(this, n);
        return e ? *e : 0;
    }
    case NODE_BUILTIN_INT_ELEM: {
        // The index is evaluated even when there is no translation table, so calls inside it still
        // run.
        int i = ScriptNodeIndex(this, n);
        int32_t *e = translation ? BuiltinElement(translation[n->number].int_value, &translation[n->number], i) : nullptr;
        return e ? *e : 0;
    }
    case NODE_BUILTIN_FLOAT_ELEM: {
        int i = ScriptNodeIndex(this, n);
        float *e = translation ? BuiltinElement(translation[n->number].float_value, &translation[n->number], i) : nullptr;
        return e ? ScriptFloatToInt(*e) : 0;
    }
    case NODE_LOCAL_CHAR:
    case NODE_GLOBAL_CHAR:
    case NODE_PARAM_CHAR: {
        Variable *v = Family(this, n->kind, n->number);
        char *e = ScriptElement(v->string_value, v, ScriptNodeIndex(this, n));
        // Going through unsigned char keeps bytes from 128 up positive: 0xE9 reads as 233, not
        // -23.
        return e ? (unsigned char)*e : 0;
    }
    case NODE_LOCAL_FLOAT_ELEM:
    case NODE_GLOBAL_FLOAT_ELEM:
    case NODE_PARAM_FLOAT_ELEM: {
        float *e = ScriptFloatElementAt(this, n);
        return e ? ScriptFloatToInt(*e) : 0;
    }
    // The shift count is the number stored in the second node, which is not evaluated. Masking
    // with 31 keeps the shift defined, so a count of 33 shifts by 1; a missing node shifts by 0.
    case 42:
        return (int)((unsigned)IntNodeRecursEvalueSymbolicExpression(n->operand1)
                     << (n->operand2 ? (n->operand2->number & 31) : 0));
    // Shifts the signed value, so the sign is kept: -8 shifted by 1 gives -4.
    case 43:
        return IntNodeRecursEvalueSymbolicExpression(n->operand1) >> (n->operand2 ? (n->operand2->number & 31) : 0);
    case NODE_STRING_FN: return DoXFunction(this, n->number, n->text);
    default:
        if (IsMemberKind(n->kind)) {
            int32_t *w = MemberWord(this, n);
            if (!w) return 0;
            return IsIntMember(n->kind) ? *w : ScriptFloatToInt(*(float *)w);
        }
        return 0;
    }
}

// Operands are evaluated as floats all the way down, so fractions survive where the int evaluator
// would drop them at each operand: 1.5 + 1.5 gives 3 here and 2 there.
float Fonction::FloatNodeRecursEvalueSymbolicExpression(OpNode *n) {
    if (!n) return 0.0f;
    if (n->int_ptr) return (float)*n->int_ptr;
    if (n->float_ptr) return *n->float_ptr;
    switch (n->kind) {
    case NODE_ADD: {
        float a = FloatOperand(this, n->operand1);
        return a + FloatOperand(this, n->operand2);
    }
    // Same chain layout as the int form. The terms are taken strictly left to right, which matters
    // because float rounding depends on the order.
    case NODE_SUB: {
        float v = FloatOperand(this, n->operand1);
        OpNode *c = n;
        while (c->link) {
            c = c->link;
            v -= FloatOperand(this, c->operand1);
        }
        float last = FloatOperand(this, c->operand2);
        return c->kind == NODE_ADD ? v + last : v - last;
    }
    case NODE_MUL: {
        float a = FloatOperand(this, n->operand1);
        return a * FloatOperand(this, n->operand2);
    }
    // No test for a zero divisor: float division gives an infinity or NaN, unlike the 999999 of
    // the int form.
    case NODE_DIV: {
        float a = FloatOperand(this, n->operand1);
        return a / FloatOperand(this, n->operand2);
    }
    // The remainder is taken on truncated ints: 7.9 and 3.2 become 7 and 3, giving 1. A divisor
    // such as 0.5 truncates to 0 and gives 0.
    case NODE_MOD: {
        int d = ScriptFloatToInt(FloatNodeRecursEvalueSymbolicExpression(n->operand2));
        if (d == 0) return 0.0f;  // the dividend is not evaluated
        int a = ScriptFloatToInt(FloatNodeRecursEvalueSymbolicExpression(n->operand1));
        if (d == -1) return 0.0f;  // INT_MIN % -1 traps
        return (float)(a % d);
    }
    case NODE_CLASS_FLOAT: return context_floats ? context_floats[n->number] : 0.0f;
    case NODE_CALL:
    case NODE_CALL_SELF: return CallNodeFloat(this, n);
    case NODE_MATH:
        if (n->math_fn) return n->math_fn(FloatNodeRecursEvalueSymbolicExpression(n->link));
        if (n->text && n->text[0] == 'U') return fabsf(FloatNodeRecursEvalueSymbolicExpression(n->link));
        if (n->text && n->text[0] == 'H') return (float)HashReadText(this, n->text);
        return 0.0f;
    case NODE_LOCAL_FLOAT_ELEM:
    case NODE_GLOBAL_FLOAT_ELEM:
    case NODE_PARAM_FLOAT_ELEM: {
        float *e = ScriptFloatElementAt(this, n);
        return e ? *e : 0.0f;
    }
    case NODE_BUILTIN_FLOAT_ELEM: {
        int i = ScriptNodeIndex(this, n);
        float *e = translation ? BuiltinElement(translation[n->number].float_value, &translation[n->number], i) : nullptr;
        return e ? *e : 0.0f;
    }
    default:
        if (IsMemberKind(n->kind) && !IsIntMember(n->kind)) {
            int32_t *w = MemberWord(this, n);
            return w ? *(float *)w : 0.0f;
        }
        // Int elements, characters, shifts, int members and string functions end up here. The int
        // result is exact as a float only up to 2^24 in magnitude.
        return (float)IntNodeRecursEvalueSymbolicExpression(n);
    }
}

// Both sides of an and/or are evaluated before they are combined, so calls on the right run even
// when the left already decides. Making this short-circuit would change which script calls happen.
// A tree that is neither a logical node nor a comparison counts as false.
int Fonction::EvalueOpTreeBoolean(OpNode *n) {
    if (!n) return 0;
    switch (n->kind) {
    case NODE_AND: {
        int a = EvalueOpTreeBoolean(n->operand1);
        int b = EvalueOpTreeBoolean(n->operand2);
        return a && b;
    }
    case NODE_OR: {
        int a = EvalueOpTreeBoolean(n->operand1);
        int b = EvalueOpTreeBoolean(n->operand2);
        return a || b;
    }
    case NODE_EQ:
    case NODE_NE:
    case NODE_GE:
    case NODE_LE:
    case NODE_GT:
    case NODE_LT: return ScriptComparison(this, n);
    default: return 0;
    }
}

int Fonction::EvalueOpTreeBooleanQuick(OpNode *n) { return ScriptQuickIntCompare(n); }

// == and != compare the first float with the second one truncated toward
// zero (and back to float): 2.5 == 2.0 is false, 2.0 == 2.5 true.
int Fonction::EvalueOpTreeBooleanQuickF(OpNode *n) {
    // Both operands must be float cells, as their pointers are read without a test.
    float a = *n->operand1->float_ptr, b = *n->operand2->float_ptr;
    switch (n->kind) {
    case NODE_EQ: return a == (float)ScriptFloatToInt(b);
    case NODE_GE: return a >= b;
    case NODE_LE: return a <= b;
    case NODE_GT: return a > b;
    case NODE_LT: return a < b;
    case NODE_NE: return a != (float)ScriptFloatToInt(b);
    // An unknown kind passes here, whereas EvalueOpTreeBoolean makes it false.
    default: return 1;
    }
}

// ---------------------------------------------------------------------------
// Stores

namespace {

enum StoreOp { STORE_SET, STORE_ADD };

// The cell a store target names when it is neither a scalar cell nor an
// element the caller handles: one of the three pointers, or none outside
// the target's storage.
struct StorePlace {
    int32_t *ip = nullptr;
    float *fp = nullptr;
    unsigned char *bp = nullptr;
};

// Finds the cell without touching it, so that an adding store can read and write the same place
// with the index evaluated only once. Cell pointers on the target are left to the callers, which
// test them before coming here.
StorePlace PlaceOf(Fonction *f, OpNode *t) {
    StorePlace p;
    switch (t->kind) {
    case NODE_CLASS_INT: if (f->context_ints) p.ip = f->context_ints + t->number; break;
    case NODE_CLASS_FLOAT: if (f->context_floats) p.fp = f->context_floats + t->number; break;
    case NODE_LOCAL_INT_ELEM:
    case NODE_GLOBAL_INT_ELEM:
    case NODE_PARAM_INT_ELEM: p.ip = ScriptIntElementAt(f, t); break;
    case NODE_BUILTIN_INT_ELEM:
        // Without a translation table the index is not evaluated at all, unlike in the reads
        // above.
        if (f->translation) {
            int i = ScriptNodeIndex(f, t);
            p.ip = BuiltinElement(f->translation[t->number].int_value, &f->translation[t->number], i);
        }
        break;
    case NODE_LOCAL_CHAR:
    case NODE_GLOBAL_CHAR:
    case NODE_PARAM_CHAR: {
        Variable *v = Family(f, t->kind, t->number);
        p.bp = (unsigned char *)ScriptElement(v->string_value, v, ScriptNodeIndex(f, t));
        break;
    }
    case NODE_LOCAL_FLOAT_ELEM:
    case NODE_GLOBAL_FLOAT_ELEM:
    case NODE_PARAM_FLOAT_ELEM: p.fp = ScriptFloatElementAt(f, t); break;
    case NODE_BUILTIN_FLOAT_ELEM:
        if (f->translation) {
            int i = ScriptNodeIndex(f, t);
            p.fp = BuiltinElement(f->translation[t->number].float_value, &f->translation[t->number], i);
        }
        break;
    default:
        if (IsMemberKind(t->kind)) {
            int32_t *w = MemberWord(f, t);
            if (w) {
                if (IsIntMember(t->kind)) p.ip = w;
                else p.fp = (float *)w;
            }
        }
        break;
    }
    return p;
}

// Adding to an int cell sums in floats and truncates the result each time, so fractions do not
// build up: adding 0.5 to a cell holding 3 gives 3.5, stored as 3, however often it is repeated.
void StoreFloat(Fonction *f, OpNode *t, float value, StoreOp op) {
    if (!t) return;
    if (t->int_ptr) {
        *t->int_ptr = op == STORE_SET ? ScriptFloatToInt(value) : ScriptFloatToInt((float)*t->int_ptr + value);
        return;
    }
    if (t->float_ptr) {
        *t->float_ptr = op == STORE_SET ? value : *t->float_ptr + value;
        return;
    }
    // Only plain sets take this way. An add needs the old value and goes through PlaceOf below.
    if (op == STORE_SET && ScriptIsArrayElement(t)) {
        ScriptStoreElementFloat(f, t, value);
        return;
    }
    const StorePlace p = PlaceOf(f, t);
    // For a byte the added value is truncated before the sum, and the sum keeps its low eight
    // bits: 250 plus 10 is stored as 4.
    if (p.ip) *p.ip = op == STORE_SET ? ScriptFloatToInt(value) : ScriptFloatToInt((float)*p.ip + value);
    else if (p.fp) *p.fp = op == STORE_SET ? value : *p.fp + value;
    else if (p.bp) *p.bp = (unsigned char)(op == STORE_SET ? ScriptFloatToInt(value) : *p.bp + ScriptFloatToInt(value));
}

}  // namespace

void Fonction::AffectationFloatN2(float value, OpNode *target) { StoreFloat(this, target, value, STORE_SET); }
void Fonction::AffectationAddFloatN2(float value, OpNode *target) { StoreFloat(this, target, value, STORE_ADD); }
// The int arrives as a float and takes the same path as a float add, so the sum is exact only up
// to 2^24 in magnitude.
void Fonction::AffectationAddIntN2(float value, OpNode *target) { StoreFloat(this, target, value, STORE_ADD); }

void Fonction::AffectationIntN2(int value, OpNode *target) {
    if (!target) return;
    if (target->int_ptr) {
        *target->int_ptr = value;
        return;
    }
    if (target->float_ptr) {
        *target->float_ptr = (float)value;
        return;
    }
    // An int reaches int places and bytes as it is (a byte keeps its low
    // eight bits), float places as its nearest float: no float stands
    // between an int and an int place.
    const StorePlace p = PlaceOf(this, target);
    if (p.ip) *p.ip = value;
    else if (p.fp) *p.fp = (float)value;
    else if (p.bp) *p.bp = (unsigned char)value;
}

// ---------------------------------------------------------------------------
// Stores into places named by a coded target text

Variable *ScriptCodedLocalOrGlobal(Fonction *f, const char *target) {
    // A coded name is a letter followed by a byte holding 128 plus the index: 'V' and 130 name
    // local 2. A byte below 128 names nothing.
    if (!target || !target[0] || !target[1]) return nullptr;
    const int i = (unsigned char)target[1] - 128;
    if (i < 0) return nullptr;
    if (target[0] == 'V') return i < f->nvars && f->locals ? &f->locals[i] : nullptr;
    if (target[0] == 'G') {
        // A function that belongs to a program is checked against the program's count of globals,
        // otherwise against its own.
        const int n = f->program ? f->program->nglobals : f->nglobals;
        return i < n && f->globals ? &f->globals[i] : nullptr;
    }
    return nullptr;
}

namespace {

// The value stored as a float and as an int (the int truncated from the
// float, or the int itself), so that one walk serves both stores.
struct NamedValue {
    float f;
    int i;
};

void StoreNamed(Fonction *f, const char *target, NamedValue value, OpNode *index) {
    if (!target || !target[0] || !target[1]) return;
    // A third character marks the target as an element; its value is not looked at. An element
    // without an index tree means element 0.
    const bool element = target[2] != 0;
    const int i = element && index ? f->IntNodeRecursEvalueSymbolicExpression(index) : 0;
    switch (target[0]) {
    case 'C': {
        const int number = (unsigned char)target[1] - 128;
        if (number < 0 || !f->classes) return;
        // Type 1 is written through the int view of the context, every other type through the
        // float view.
        if (f->classes[number].type == 1) {
            if (f->context_ints) f->context_ints[number] = value.i;
        } else if (f->context_floats) {
            f->context_floats[number] = value.f;
        }
        return;
    }
    case 'T': {
        if (!f->translation) return;
        // The byte is the table index itself here, without the offset of 128 that the other
        // letters use.
        TranslationVars *e = &f->translation[(unsigned char)target[1]];
        // The entry's type must match the form of the target for an int store. Any other
        // combination is tried as a float, and stores nothing when the entry has no float storage.
        if (element ? e->type == TRANSLATION_INT_ARRAY : e->type == TRANSLATION_INT) {
            if (int32_t *cell = BuiltinElement(e->int_value, e, i)) *cell = value.i;
        } else if (float *cell = BuiltinElement(e->float_value, e, i)) {
            *cell = value.f;
        }
        return;
    }
    case 'G':
    case 'V': {
        Variable *v = ScriptCodedLocalOrGlobal(f, target);
        if (!v) return;
        // Without an element mark the scalar field is written, chosen by whether the variable is
        // an int. With one, the array kind picks the storage, and a string cell takes the low
        // eight bits of the int.
        if (!element) {
            if (v->kind == VAR_INT) v->int_value = value.i;
            else v->float_value = value.f;
        } else if (v->kind == VAR_FLOAT_ARRAY) {
            if (float *cell = ScriptElement(v->float_storage, v, i)) *cell = value.f;
        } else if (v->kind == VAR_INT_ARRAY) {
            if (int32_t *cell = ScriptElement(v->int_storage, v, i)) *cell = value.i;
        } else if (v->kind == VAR_STRING) {
            if (char *cell = ScriptElement(v->string_value, v, i)) *cell = (char)value.i;
        }
        return;
    }
    default: return;  // parameters and anything else name no place here
    }
}

}  // namespace

void Fonction::AffectationFloatN(char *target, float value, OpNode *index) {
    StoreNamed(this, target, {value, ScriptFloatToInt(value)}, index);
}

// The int travels beside its float copy, so an int place receives it unrounded even above 2^24.
void Fonction::AffectationIntN(char *target, int value, OpNode *index) {
    StoreNamed(this, target, {(float)value, value}, index);
}

// The variable takes the pointer itself, with no copy, so the buffer must outlive its use by the
// script. The previous pointer is overwritten without being freed, and an element mark in the
// target has no effect.
void Fonction::AffectationCharPtr(char *target, char *pointer) {
    if (Variable *v = ScriptCodedLocalOrGlobal(this, target)) v->string_value = pointer;
}
