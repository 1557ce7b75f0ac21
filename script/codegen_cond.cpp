// Condition code: every comparison writes a flag byte, && and || combine
// flag bytes, and the whole condition's flag is loaded into eax at the end.
// The code never branches.
#include "script/codegen_gen.h"

using namespace codegen;

namespace {

typedef int (*IntCompare)(uchar *, uchar *, int *, int *);
typedef int (*FloatCompare)(uchar *, uchar *);

// One comparison's emitters: plain compares two int cells, constant serves a right operand that is
// an int constant, and floats compares two values already on the x87 stack.
struct CompareForms {
    IntCompare plain, constant;
    FloatCompare floats;  // null: compared as truncated ints
};

// Returns false for a kind that is not a comparison and leaves the table entry unset, so the
// caller must not read it then.
bool Forms(int kind, CompareForms *c) {
    switch (kind) {
    case NODE_EQ: *c = {code_equal, code_equalstatic, nullptr}; return true;
    case NODE_NE: *c = {code_notequal, code_notequalstatic, nullptr}; return true;
    case NODE_GE: *c = {code_supiieq, code_supiistaticeq, code_supeq}; return true;
    case NODE_LE: *c = {code_infiieq, code_infiistaticeq, code_infeq}; return true;
    case NODE_GT: *c = {code_supii, code_supiistatic, code_sup}; return true;
    case NODE_LT: *c = {code_infii, code_infiistatic, code_inf}; return true;
    default: return false;
    }
}

// Next free flag byte, or failure past the last one.
uchar *Flag(Fonction *f, int k) {
    if (k < 0 || k >= CODEGEN_FLAG_BYTES) {
        // Hands back a valid address even on failure, so the caller can go on emitting; the
        // failure mark is what rejects the code.
        Fail(f);
        return &f->CodegenCells().flags[0];
    }
    return &f->CodegenCells().flags[k];
}

}  // namespace

// Leaves the result in the flag byte at the cursor's value on entry, using higher bytes as
// scratch.
int IntCodeOpTreeBoolean(Fonction *f, uchar *out, int pos, OpNode *n, int next, int jump) {
    FonctionCodeGen &cg = f->CodegenCells();
    if (!n) {
        Fail(f);
        return pos;
    }
    if (!Room(f, pos)) return pos;
    int k = cg.condition_cursor;
    CompareForms forms;
    if (n->kind == NODE_AND || n->kind == NODE_OR) {
        uchar *result = Flag(f, k), *first = Flag(f, k + 1), *second = Flag(f, k + 2);
        // The right side starts one byte further so it cannot overwrite the left result. With k =
        // 0, a && (b && c) puts a in 1, b in 3, c in 4, the inner result in 2 and the whole in 0.
        // Both sides are evaluated every time.
        cg.condition_cursor = k + 1;
        pos = IntCodeOpTreeBoolean(f, out, pos, n->operand1, next, -1);
        cg.condition_cursor = k + 2;
        pos = IntCodeOpTreeBoolean(f, out, pos, n->operand2, next, -1);
        pos += (n->kind == NODE_AND ? code_and : code_or)(out + pos, result, first, second);
        cg.condition_cursor = k;
    } else if (Forms(n->kind, &forms)) {
        uchar *flag = Flag(f, k);
        cg.condition_cursor = k + 1;
        OpNode *a = n->operand1, *b = n->operand2;
        if (IsIntLeaf(a) && IsIntLeaf(b)) {
            pos += (IsIntConst(b) ? forms.constant : forms.plain)(out + pos, flag, a->int_ptr, b->int_ptr);
        } else {
            pos = CodeRegFloatNodeRecursEvalueSymbolicExpression(f, out, pos, a);
            pos = CodeRegFloatNodeRecursEvalueSymbolicExpression(f, out, pos, b);
            Pop(f, 2);
            if (forms.floats) {
                pos += forms.floats(out + pos, flag);
            } else {
                // Equality compares both sides truncated toward zero.
                if (cg.int_cursor + 1 >= CODEGEN_INT_TEMPS) {
                    Fail(f);
                    return pos;
                }
                // The right operand was pushed last, so it is popped first. By truncation 2.7 ==
                // 2.2 holds, both being 2.
                int *second = IntTemp(f, cg.int_cursor), *first = IntTemp(f, cg.int_cursor + 1);
                pos += code_fistp(out + pos, second);
                pos += code_fistp(out + pos, first);
                pos += forms.plain(out + pos, flag, first, second);
            }
        }
        cg.condition_cursor = k;
    } else {
        Fail(f);
    }
    // Nested calls pass -1 and skip this load. It reads byte 0, so the outermost call must start
    // with the condition cursor at 0.
    if (jump >= 0) pos += code_setjump(out + pos, &cg.flags[0]);
    return pos;
}
