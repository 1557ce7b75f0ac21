// Values of returns and of the arguments of calls of the function itself,
// for the pieces that run a whole function (codegen_blocks.cpp). The code
// computes each value as the interpreter's return and argument copies do:
// an int run in wrapping int arithmetic, floats truncated toward zero (NaN
// and values outside the int range give INT_MIN, as cvttss2si does); a
// float run in single precision, ints converted first. Intermediate values
// wait on the machine stack, so nothing lives in the function's cells
// across a call.
//
// A call of the function itself does what the interpreter's call does, in
// its order: the depth test ("recursion too deep, call not made..."), the
// recursion copy of the locals and parameters (here on the machine stack:
// for scalars the copy is their int and float values), the arguments
// assigned one after the other, the locals set to their initial values,
// the nested-run test, the run (a direct call of the piece's inner start),
// and the copy given back. A piece with such calls starts with a short
// entry that keeps the function's depth in r12d and the runs the thread may
// still nest in r13d for the whole run (nothing else reads either while it
// lasts: the function calls nothing but itself), then calls the inner
// start; the calls of itself change both and give them back.
#include <cstring>

#include "script/codegen_gen.h"
#include "script/codegen_whole.h"
#include "script/script_budget.h"
#include "script/script_diag.h"
#include "script/script_internal.h"
#include "script/script_native.h"

namespace codegen {

namespace {

// The interpreter's two refusals of a call, with its messages.
void RefuseTooDeep(Fonction *f) { AddDebug("recursion too deep, call not made...", f->name ? f->name : ""); }

bool OwnCell(Fonction *f, const void *cell) {
    const char *p = (const char *)cell;
    if (f->locals && f->nvars > 0 && p >= (const char *)f->locals && p < (const char *)(f->locals + f->nvars))
        return true;
    return p >= (const char *)f->params && p < (const char *)(f->params + f->nparams);
}

// Whether every call node below `n` is a call of the function itself.
bool CallsOnlyItself(Fonction *f, const OpNode *n, int depth, bool *calls) {
    if (!n) return true;
    if (depth > 64) return false;
    if (n->kind == NODE_STRING_FN || n->kind == NODE_CALL) return false;
    if (n->kind == NODE_CALL_SELF) {
        if (CallCallee(f, n) != f) return false;
        *calls = true;
    }
    return CallsOnlyItself(f, n->operand1, depth + 1, calls) && CallsOnlyItself(f, n->operand2, depth + 1, calls) &&
           CallsOnlyItself(f, n->link, depth + 1, calls) && CallsOnlyItself(f, n->link2, depth + 1, calls);
}

class ValueCode {
public:
    ValueCode(Fonction *f, std::vector<uint8_t> *code, size_t entry, bool float_piece)
        : f_(f), c_(*code), entry_(entry), float_piece_(float_piece) {}

    // eax = the int value of `n`.
    bool Int(OpNode *n) {
        if (!n) {
            Bytes({0x31, 0xC0});  // xor eax, eax
            return true;
        }
        if (n->int_ptr) {
            if (IsIntConst(n)) {
                c_.push_back(0xB8);  // mov eax, imm32
                Imm32(n->number);
            } else {
                Address(0xB8, n->int_ptr);
                Bytes({0x8B, 0x00});  // mov eax, [rax]
            }
            return true;
        }
        if (n->float_ptr) {
            Address(0xB8, n->float_ptr);
            Bytes({0xF3, 0x0F, 0x2C, 0x00});  // cvttss2si eax, [rax]
            return true;
        }
        switch (n->kind) {
        case NODE_ADD:
        case NODE_MUL:
            if (!Int(n->operand1)) return false;
            return IntStep(n->kind, n->operand2);
        case NODE_SUB: {
            if (!Int(n->operand1)) return false;
            OpNode *c = n;
            while (c->link) {
                c = c->link;
                if (!IntStep(NODE_SUB, c->operand1)) return false;
            }
            return IntStep(c->kind == NODE_ADD ? NODE_ADD : NODE_SUB, c->operand2);
        }
        case NODE_CALL_SELF: return Call(n, false);
        default: return false;
        }
    }

    // xmm0 = the float value of `n`.
    bool Float(OpNode *n) {
        if (!n) {
            Bytes({0x0F, 0x57, 0xC0});  // xorps xmm0, xmm0
            return true;
        }
        if (n->int_ptr) {
            Address(0xB8, n->int_ptr);
            Bytes({0xF3, 0x0F, 0x2A, 0x00});  // cvtsi2ss xmm0, [rax]
            return true;
        }
        if (n->float_ptr) {
            Address(0xB8, n->float_ptr);
            Bytes({0xF3, 0x0F, 0x10, 0x00});  // movss xmm0, [rax]
            return true;
        }
        switch (n->kind) {
        case NODE_ADD:
        case NODE_MUL:
        case NODE_DIV:
            if (!Float(n->operand1)) return false;
            return FloatStep(n->kind, n->operand2);
        case NODE_SUB: {
            if (!Float(n->operand1)) return false;
            OpNode *c = n;
            while (c->link) {
                c = c->link;
                if (!FloatStep(NODE_SUB, c->operand1)) return false;
            }
            return FloatStep(c->kind == NODE_ADD ? NODE_ADD : NODE_SUB, c->operand2);
        }
        case NODE_CALL_SELF: return Call(n, true);
        default: return false;
        }
    }

private:
    void Bytes(std::initializer_list<uint8_t> b) { c_.insert(c_.end(), b.begin(), b.end()); }
    void Imm32(int32_t v) {
        uint8_t b[4];
        memcpy(b, &v, 4);
        c_.insert(c_.end(), b, b + 4);
    }
    void Address(uint8_t reg_opcode, const void *a) {  // movabs r64, a
        uint64_t v = (uint64_t)(uintptr_t)a;
        uint8_t b[8];
        memcpy(b, &v, 8);
        c_.push_back(0x48);
        c_.push_back(reg_opcode);
        c_.insert(c_.end(), b, b + 8);
    }
    // A forward jump; Land() patches it to the current position.
    size_t Jump(std::initializer_list<uint8_t> opcode) {
        Bytes(opcode);
        Imm32(0);
        return c_.size();
    }
    void Land(size_t after) {
        int32_t rel = (int32_t)(c_.size() - after);
        memcpy(&c_[after - 4], &rel, 4);
    }
    // eax = eax op (int value of b), b computed with eax kept on the stack.
    bool IntStep(int op, OpNode *b) {
        if (b && b->int_ptr && IsIntConst(b)) {
            if (op == NODE_MUL) Bytes({0x69, 0xC0});  // imul eax, eax, imm32
            else c_.push_back(op == NODE_ADD ? 0x05 : 0x2D);  // add / sub eax, imm32
            Imm32(b->number);
            return true;
        }
        if (b && (b->int_ptr || b->float_ptr)) {
            // A cell: the int read in place, a float truncated into ecx.
            Address(0xB9, b->int_ptr ? (const void *)b->int_ptr : (const void *)b->float_ptr);  // movabs rcx
            if (b->int_ptr) {
                if (op == NODE_MUL) Bytes({0x0F, 0xAF, 0x01});  // imul eax, [rcx]
                else Bytes({(uint8_t)(op == NODE_ADD ? 0x03 : 0x2B), 0x01});  // add / sub eax, [rcx]
                return true;
            }
            Bytes({0xF3, 0x0F, 0x2C, 0x09});  // cvttss2si ecx, [rcx]
        } else {
            c_.push_back(0x50);  // push rax
            pushes_++;
            if (!Int(b)) return false;
            Bytes({0x89, 0xC1, 0x58});  // mov ecx, eax; pop rax
            pushes_--;
        }
        if (op == NODE_ADD) Bytes({0x01, 0xC8});             // add eax, ecx
        else if (op == NODE_SUB) Bytes({0x29, 0xC8});        // sub eax, ecx
        else Bytes({0x0F, 0xAF, 0xC1});                      // imul eax, ecx
        return true;
    }
    // xmm0 = xmm0 op (float value of b).
    bool FloatStep(int op, OpNode *b) {
        const uint8_t opcode = op == NODE_ADD ? 0x58 : op == NODE_SUB ? 0x5C : op == NODE_MUL ? 0x59 : 0x5E;
        if (b && b->float_ptr && !b->int_ptr) {
            Address(0xB8, b->float_ptr);
            Bytes({0xF3, 0x0F, opcode, 0x00});  // op xmm0, [rax]
            return true;
        }
        if (b && b->int_ptr) {
            Address(0xB8, b->int_ptr);
            Bytes({0xF3, 0x0F, 0x2A, 0x08});  // cvtsi2ss xmm1, [rax]
        } else {
            Bytes({0x48, 0x83, 0xEC, 0x08, 0xF3, 0x0F, 0x11, 0x04, 0x24});  // sub rsp, 8; movss [rsp], xmm0
            pushes_++;
            if (!Float(b)) return false;
            Bytes({0x0F, 0x28, 0xC8});                                      // movaps xmm1, xmm0
            Bytes({0xF3, 0x0F, 0x10, 0x04, 0x24, 0x48, 0x83, 0xC4, 0x08});  // movss xmm0, [rsp]; add rsp, 8
            pushes_--;
        }
        Bytes({0xF3, 0x0F, opcode, 0xC1});  // addss / subss / mulss / divss xmm0, xmm1
        return true;
    }
    // A call made with the stack aligned as the ABI wants it: the pieces
    // start 8 bytes below a 16-byte boundary, each push adds 8.
    void AlignedCall(bool direct, const void *helper) {
        const bool pad = pushes_ % 2 == 0;
        if (pad) Bytes({0x48, 0x83, 0xEC, 0x08});  // sub rsp, 8
        if (direct) {
            c_.push_back(0xE8);  // call the piece's inner start
            Imm32((int32_t)entry_ - (int32_t)(c_.size() + 4));
        } else {
            Address(0xBF, f_);      // movabs rdi, f
            Address(0xB8, helper);  // movabs rax, helper
            Bytes({0xFF, 0xD0});    // call rax
        }
        if (pad) Bytes({0x48, 0x83, 0xC4, 0x08});  // add rsp, 8
    }
    void Zero(bool float_run, bool into_edx) {
        if (float_run) Bytes({0x0F, 0x57, 0xC0});          // xorps xmm0, xmm0
        else if (into_edx) Bytes({0x31, 0xD2});            // xor edx, edx
        else Bytes({0x31, 0xC0});                          // xor eax, eax
    }
    // The call of the function itself; its result in eax or xmm0.
    bool Call(OpNode *n, bool float_run) {
        if (CallCallee(f_, n) != f_) return false;
        // The call runs the function as a run of the value's kind, as the
        // interpreter's does; the piece's inner start is the run of its own
        // kind only.
        if (float_run != float_piece_) return false;
        Fonction *f = f_;
        int nargs = 0;
        for (OpNode *a = n->link; a; a = a->link) {
            if (nargs >= f->nparams) return false;
            const int kind = f->params[nargs].kind;
            if (kind != VAR_INT && kind != VAR_FLOAT) return false;
            nargs++;
        }
        // The depth test (the depth is in r12d while the piece runs).
        Bytes({0x41, 0x81, 0xFC});  // cmp r12d, limit
        Imm32(SCRIPT_MAX_RECURSION);
        const size_t deep_ok = Jump({0x0F, 0x8C});  // jl
        AlignedCall(false, (const void *)RefuseTooDeep);
        Zero(float_run, false);
        const size_t to_done = Jump({0xE9});
        Land(deep_ok);
        // The recursion copy: int and float value of each local, then each
        // parameter.
        const int saved = f->nvars + f->nparams;
        for (int i = 0; i < saved; i++) {
            Variable *v = i < f->nvars ? &f->locals[i] : &f->params[i - f->nvars];
            Address(0xB8, &v->int_value);
            Bytes({0xFF, 0x30});  // push qword [rax]: int_value and float_value
        }
        pushes_ += saved;
        Bytes({0x41, 0xFF, 0xC4});  // inc r12d
        // The arguments, each assigned before the next is computed.
        int i = 0;
        for (OpNode *a = n->link; a; a = a->link, i++) {
            Variable *p = &f->params[i];
            if (p->kind == VAR_INT) {
                if (!Int(a->operand2)) return false;
                Address(0xB9, &p->int_value);  // movabs rcx
                Bytes({0x89, 0x01});           // mov [rcx], eax
            } else {
                if (!Float(a->operand2)) return false;
                Address(0xB8, &p->float_value);
                Bytes({0xF3, 0x0F, 0x11, 0x00});  // movss [rax], xmm0
            }
        }
        // The run: locals at their initial values, the nested-run test.
        for (int k = 0; k < f->nvars; k++) {
            Address(0xB8, &f->locals[k].initial_int);
            Bytes({0x48, 0x8B, 0x08});  // mov rcx, [rax]: initial_int and initial_float
            Address(0xB8, &f->locals[k].int_value);
            Bytes({0x48, 0x89, 0x08});  // mov [rax], rcx
        }
        // The runs the thread may still nest are in r13d.
        Bytes({0x45, 0x85, 0xED});                  // test r13d, r13d
        const size_t refused = Jump({0x0F, 0x8E});  // jle
        Bytes({0x41, 0xFF, 0xCD});                  // dec r13d
        AlignedCall(true, nullptr);
        Bytes({0x41, 0xFF, 0xC5});  // inc r13d
        if (!float_run) Bytes({0x89, 0xC2});  // mov edx, eax
        const size_t to_restore = Jump({0xE9});
        Land(refused);
        AlignedCall(false, (const void *)RefuseTooDeep);
        Zero(float_run, true);
        Land(to_restore);
        // The copy given back.
        Bytes({0x41, 0xFF, 0xCC});  // dec r12d
        for (int k = saved - 1; k >= 0; k--) {
            Variable *v = k < f->nvars ? &f->locals[k] : &f->params[k - f->nvars];
            Bytes({0x59});  // pop rcx
            Address(0xB8, &v->int_value);
            Bytes({0x48, 0x89, 0x08});  // mov [rax], rcx
        }
        pushes_ -= saved;
        if (!float_run) Bytes({0x89, 0xD0});  // mov eax, edx
        Land(to_done);
        return true;
    }

    Fonction *f_;
    std::vector<uint8_t> &c_;
    size_t entry_;    // the piece's inner start, where calls of itself go
    bool float_piece_;  // whether the piece is the float run's
    int pushes_ = 0;  // 8-byte values this code keeps on the stack
};

}  // namespace

bool WholeFunctionKeepsToItself(Fonction *f, bool *calls) {
    *calls = false;
    bool any_call = false;
    for (int i = 0; i < f->nops; i++) {
        OperationScaned *o = &f->ops[i];
        bool c = false;
        if (!CallsOnlyItself(f, o->tree, 0, &c) || !CallsOnlyItself(f, o->target_node, 0, &c) ||
            !CallsOnlyItself(f, o->init_tree, 0, &c) || !CallsOnlyItself(f, o->step_tree, 0, &c))
            return false;
        any_call = any_call || c;
        // What the statement writes: an assignment's target, a loop's
        // variable.
        const int k = o->kind;
        OpNode *written = k == TYPE_OPGENERATED || k == TYPE_MERGED || k == TYPE_OPERATION ? o->target_node
                          : k == TYPE_FOR || k == TYPE_FORFAST || k == TYPE_FORFASTFIXED ? o->tree
                                                                                         : nullptr;
        if (k == TYPE_OPGENERATED || k == TYPE_MERGED || k == TYPE_OPERATION || k == TYPE_FOR ||
            k == TYPE_FORFAST || k == TYPE_FORFASTFIXED) {
            if (!written) return false;
            const void *cell = written->int_ptr ? (const void *)written->int_ptr : (const void *)written->float_ptr;
            if (!cell || !OwnCell(f, cell)) return false;
        }
    }
    *calls = any_call;
    return true;
}

bool HasCall(const OpNode *n, int depth) {
    if (!n) return false;
    if (depth > 64 || n->kind == NODE_CALL || n->kind == NODE_CALL_SELF || n->kind == NODE_STRING_FN) return true;
    return HasCall(n->operand1, depth + 1) || HasCall(n->operand2, depth + 1) || HasCall(n->link, depth + 1) ||
           HasCall(n->link2, depth + 1);
}

bool WholeFunctionCells(Fonction *f, bool calls) {
    if (!calls) return true;
    if (!f->recursive || (f->nvars > 0 && (!f->saved_locals || !f->locals)) || (f->nparams > 0 && !f->saved_params))
        return false;
    if (f->nparams < 0 || f->nparams > SCRIPT_MAX_PARAMS) return false;
    for (int i = 0; i < f->nvars; i++)
        if (f->locals[i].kind != VAR_INT && f->locals[i].kind != VAR_FLOAT) return false;
    for (int i = 0; i < f->nparams; i++)
        if (f->params[i].kind != VAR_INT && f->params[i].kind != VAR_FLOAT) return false;
    return true;
}

void EmitWholeEntry(Fonction *f, std::vector<uint8_t> *code) {
    static const uint8_t head[] = {0x41, 0x54, 0x41, 0x55};  // push r12; push r13
    code->insert(code->end(), head, head + sizeof head);
    const uint8_t *cells[2] = {(const uint8_t *)&f->depth, (const uint8_t *)&f->CodegenCells().runs_left};
    for (int k = 0; k < 2; k++) {
        uint64_t a = (uint64_t)(uintptr_t)cells[k];
        code->push_back(0x48);
        code->push_back(0xB8);  // movabs rax, cell
        for (int b = 0; b < 8; b++) code->push_back((uint8_t)(a >> (8 * b)));
        code->push_back(0x44);
        code->push_back(0x8B);
        code->push_back(k == 0 ? 0x20 : 0x28);  // mov r12d / r13d, [rax]
    }
    // sub rsp, 8; call the inner start (just after); add rsp, 8; pop r13;
    // pop r12; ret.
    static const uint8_t tail[] = {0x48, 0x83, 0xEC, 0x08, 0xE8, 0x09, 0x00, 0x00, 0x00, 0x48, 0x83,
                                   0xC4, 0x08, 0x41, 0x5D, 0x41, 0x5C, 0xC3};
    code->insert(code->end(), tail, tail + sizeof tail);
}

bool EmitReturnValue(Fonction *f, bool float_run, OpNode *tree, std::vector<uint8_t> *code, size_t entry) {
    ValueCode v(f, code, entry, float_run);
    return float_run ? v.Float(tree) : v.Int(tree);
}

}  // namespace codegen

static bool RunWhole(Fonction *f, const uint8_t *piece) {
    if (!piece || ScriptStepBudget.load(std::memory_order_relaxed) > 0) return false;
    f->codegen_state->runs_left = SCRIPT_MAX_NESTED_RUNS - ScriptNestedRuns();
    function_in_execution = f;
    return true;
}

bool CodegenRunWhole(Fonction *f, int *result) {
    if (!f->codegen_state || f->progress) return false;
    const uint8_t *piece = f->codegen_state->whole_int;
    if (!RunWhole(f, piece)) return false;
    *result = ((int (*)())piece)();
    return true;
}

bool CodegenRunWhole(Fonction *f, float *result) {
    if (!f->codegen_state) return false;
    const uint8_t *piece = f->codegen_state->whole_float;
    if (!RunWhole(f, piece)) return false;
    *result = ((float (*)())piece)();
    return true;
}
