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
// entry that puts into r12d the calls of itself that may nest before
// either limit refuses one, the same count into r13d, and the held
// parameters (codegen_whole.h) into their registers, for the whole run
// (nothing else reads them while it lasts: the function calls nothing but
// itself), then calls the inner start; a call of itself takes one from
// r12d while it runs. Both tests then are one compare of r12d on the
// common path; the refusals and the exact tests near a limit are placed
// after the return's exit, out of the common path.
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

// REX prefix (when one is needed) and ModRM byte of a register-to-register
// operation: `reg` in the reg field, `rm` in the r/m field.
void RegRm(std::vector<uint8_t> *out, std::initializer_list<uint8_t> opcode, int reg, int rm, bool prefix_first = false,
           uint8_t prefix = 0) {
    if (prefix_first) out->push_back(prefix);
    const uint8_t rex = (uint8_t)(0x40 | (reg >= 8 ? 4 : 0) | (rm >= 8 ? 1 : 0));
    if (rex != 0x40) out->push_back(rex);
    out->insert(out->end(), opcode.begin(), opcode.end());
    out->push_back((uint8_t)(0xC0 | ((reg & 7) << 3) | (rm & 7)));
}

// push / pop of a 64-bit register.
void PushPop(std::vector<uint8_t> *out, bool push, int reg) {
    if (reg >= 8) out->push_back(0x41);
    out->push_back((uint8_t)((push ? 0x50 : 0x58) | (reg & 7)));
}

class ValueCode {
public:
    ValueCode(Fonction *f, std::vector<uint8_t> *code, size_t entry, bool float_piece, const HeldParams &held)
        : f_(f), c_(*code), out_(code), entry_(entry), float_piece_(float_piece), held_(held) {}

    // eax = the int value of `n`.
    bool Int(OpNode *n) {
        if (!n) {
            Bytes({0x31, 0xC0});  // xor eax, eax
            return true;
        }
        if (n->int_ptr) {
            const int r = IsIntConst(n) ? -1 : held_.Register(n->int_ptr);
            if (IsIntConst(n)) {
                out_->push_back(0xB8);  // mov eax, imm32
                Imm32(n->number);
            } else if (r >= 0) {
                EmitHeldLoad(out_, r);  // mov eax, the held register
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
            const int r = IsIntConst(n) ? -1 : held_.Register(n->int_ptr);
            if (r >= 0) {
                RegRm(out_, {0x0F, 0x2A}, 0, r, true, 0xF3);  // cvtsi2ss xmm0, the held register
            } else {
                Address(0xB8, n->int_ptr);
                Bytes({0xF3, 0x0F, 0x2A, 0x00});  // cvtsi2ss xmm0, [rax]
            }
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

    // The return's exit, then the rare paths of its calls, their jumps
    // patched.
    void Exit(std::vector<size_t> *jumps_to_end) {
        if (jumps_to_end) {
            Bytes({0xE9});  // jmp to the piece's end
            jumps_to_end->push_back(c_.size());
            Imm32(0);
        } else {
            Bytes({RET});
        }
        const size_t base = c_.size();
        c_.insert(c_.end(), cold_.begin(), cold_.end());
        for (const ColdJump &j : to_cold_) Patch(j.at, base + j.target);
        for (const ColdJump &j : from_cold_) Patch(base + j.at, j.target);
    }

private:
    // A jump between the main code and the rare paths: the rel32 at `at`
    // (in the main code, or in the rare paths for a jump back) and its
    // target (in the other one).
    struct ColdJump {
        size_t at, target;
    };

    void Bytes(std::initializer_list<uint8_t> b) { out_->insert(out_->end(), b.begin(), b.end()); }
    void Imm32(int32_t v) {
        uint8_t b[4];
        memcpy(b, &v, 4);
        out_->insert(out_->end(), b, b + 4);
    }
    void Address(uint8_t reg_opcode, const void *a) {  // movabs r64, a
        uint64_t v = (uint64_t)(uintptr_t)a;
        uint8_t b[8];
        memcpy(b, &v, 8);
        out_->push_back(0x48);
        out_->push_back(reg_opcode);
        out_->insert(out_->end(), b, b + 8);
    }
    void Patch(size_t at, size_t target) {
        int32_t rel = (int32_t)((int64_t)target - (int64_t)(at + 4));
        memcpy(&c_[at], &rel, 4);
    }
    // A jump from the main code to the rare paths' current end.
    void JumpToCold(std::initializer_list<uint8_t> opcode) {
        Bytes(opcode);
        to_cold_.push_back({c_.size(), cold_.size()});
        Imm32(0);
    }
    // In the rare paths: a jump back to `target` in the main code.
    void JumpFromCold(std::initializer_list<uint8_t> opcode, size_t target) {
        Bytes(opcode);
        from_cold_.push_back({cold_.size(), target});
        Imm32(0);
    }
    // eax = eax op (int value of b), b computed with eax kept on the stack.
    bool IntStep(int op, OpNode *b) {
        if (b && b->int_ptr && IsIntConst(b)) {
            if (op == NODE_MUL) Bytes({0x69, 0xC0});  // imul eax, eax, imm32
            else out_->push_back(op == NODE_ADD ? 0x05 : 0x2D);  // add / sub eax, imm32
            Imm32(b->number);
            return true;
        }
        const int r = b && b->int_ptr ? held_.Register(b->int_ptr) : -1;
        if (r >= 0) {
            // The held register, in place.
            if (op == NODE_MUL) RegRm(out_, {0x0F, 0xAF}, 0, r);  // imul eax, r32
            else RegRm(out_, {(uint8_t)(op == NODE_ADD ? 0x01 : 0x29)}, r, 0);  // add / sub eax, r32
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
            out_->push_back(0x50);  // push rax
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
        const int r = b && b->int_ptr && !IsIntConst(b) ? held_.Register(b->int_ptr) : -1;
        if (r >= 0) {
            RegRm(out_, {0x0F, 0x2A}, 1, r, true, 0xF3);  // cvtsi2ss xmm1, the held register
        } else if (b && b->int_ptr) {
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
            out_->push_back(0xE8);  // call the piece's inner start (from the main code)
            Imm32((int32_t)entry_ - (int32_t)(c_.size() + 4));
        } else {
            Address(0xBF, f_);      // movabs rdi, f
            Address(0xB8, helper);  // movabs rax, helper
            Bytes({0xFF, 0xD0});    // call rax
        }
        if (pad) Bytes({0x48, 0x83, 0xC4, 0x08});  // add rsp, 8
    }
    // cmp r12d, nest (test r12d, r12d for none).
    void LimitTest(int nest) {
        if (nest == 0) {
            Bytes({0x45, 0x85, 0xE4});  // test r12d, r12d
        } else {
            Bytes({0x41, 0x81, 0xFC});  // cmp r12d, imm32
            Imm32(nest);
        }
    }
    // eax = the runs the thread may still nest (the first ones less the
    // calls running, r13d - r12d), and its sign in the flags.
    void RunsLeft() {
        Address(0xB9, &f_->CodegenCells().runs_left);  // movabs rcx, the runs left at the run's start
        Bytes({0x8B, 0x01});                           // mov eax, [rcx]
        Bytes({0x44, 0x29, 0xE8, 0x44, 0x01, 0xE0});   // sub eax, r13d; add eax, r12d
        Bytes({0x85, 0xC0});                           // test eax, eax
    }
    void Zero(bool float_run) {
        if (float_run) Bytes({0x0F, 0x57, 0xC0});  // xorps xmm0, xmm0
        else Bytes({0x31, 0xC0});                  // xor eax, eax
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
        // The depth test and the nested-run test at once. r12d counts down
        // the calls of itself running inside the piece's run (k) from the
        // lesser of the two limits' room when the run started (r13d); the
        // interpreter's depth is the first depth plus k plus the calls
        // whose arguments hold this one (`nest`, known here), and the runs
        // left are the first ones less k. When r12d is above `nest`, both
        // tests pass; otherwise the rare path makes the depth test itself.
        // Arguments without calls change nothing that shows before the copy
        // is given back (nor report anything), so a call that the runs'
        // limit refuses after them may as well be refused before the copy:
        // the rare path then makes both tests at once.
        bool argument_calls = false;
        for (OpNode *a = n->link; a; a = a->link) argument_calls = argument_calls || HasCall(a->operand2);
        const int nest = nest_;
        LimitTest(nest);
        JumpToCold({0x0F, 0x8E});  // jle: a limit is near
        const size_t deep_ok = c_.size();
        {
            out_ = &cold_;
            Bytes({0x44, 0x89, 0xE8, 0x44, 0x29, 0xE0});  // mov eax, r13d; sub eax, r12d: k
            if (nest) {
                Bytes({0x05});  // add eax, nest
                Imm32(nest);
            }
            Address(0xB9, &f->depth);  // movabs rcx, the depth at the run's start
            Bytes({0x03, 0x01});       // add eax, [rcx]
            Bytes({0x3D});             // cmp eax, limit
            Imm32(SCRIPT_MAX_RECURSION);
            if (argument_calls) {
                JumpFromCold({0x0F, 0x8C}, deep_ok);  // jl: the depth allows it
            } else {
                Bytes({0x0F, 0x8D});  // jge: refused
                const size_t refused = cold_.size();
                Imm32(0);
                RunsLeft();
                JumpFromCold({0x0F, 0x8F}, deep_ok);  // jg: both allow it
                const int32_t rel = (int32_t)(cold_.size() - (refused + 4));
                memcpy(&cold_[refused], &rel, 4);
            }
            AlignedCall(false, (const void *)RefuseTooDeep);
            Zero(float_run);
            out_ = &c_;
        }
        const size_t refused_deep_at = cold_.size();  // the jmp to the call's end, below
        cold_.insert(cold_.end(), {0xE9, 0, 0, 0, 0});
        // The recursion copy: int and float value of each local, then each
        // parameter; a held parameter's register (its float value does not
        // change while the piece runs: nothing writes it). The two halves of
        // a cell are read apart: one of them may have just been stored on
        // its own, and one 8-byte read of it would wait for that store.
        const int saved = f->nvars + f->nparams;
        for (int i = 0; i < saved; i++) {
            Variable *v = i < f->nvars ? &f->locals[i] : &f->params[i - f->nvars];
            const int r = i >= f->nvars && v->kind == VAR_INT ? held_.Register(&v->int_value) : -1;
            if (r >= 0) {
                PushPop(out_, true, r);  // push the held register
                continue;
            }
            Address(0xB8, &v->int_value);
            Bytes({0x8B, 0x08, 0x8B, 0x50, 0x04});  // mov ecx, [rax]; mov edx, [rax+4]
            Bytes({0x48, 0xC1, 0xE2, 0x20});        // shl rdx, 32
            Bytes({0x48, 0x09, 0xD1, 0x51});        // or rcx, rdx; push rcx
        }
        pushes_ += saved;
        // The arguments, each assigned before the next is computed (the
        // calls among them have this call's copy made: one deeper).
        nest_++;
        int i = 0;
        for (OpNode *a = n->link; a; a = a->link, i++) {
            Variable *p = &f->params[i];
            if (p->kind == VAR_INT) {
                if (!Int(a->operand2)) return false;
                const int r = held_.Register(&p->int_value);
                if (r < 0 || held_.in_cells) {
                    Address(0xB9, &p->int_value);  // movabs rcx
                    Bytes({0x89, 0x01});           // mov [rcx], eax
                }
                if (r >= 0) RegRm(out_, {0x89}, 0, r);  // mov the held register, eax
            } else {
                if (!Float(a->operand2)) return false;
                Address(0xB8, &p->float_value);
                Bytes({0xF3, 0x0F, 0x11, 0x00});  // movss [rax], xmm0
            }
        }
        nest_--;
        // The run: locals at their initial values, the nested-run test.
        for (int k = 0; k < f->nvars; k++) {
            Address(0xB8, &f->locals[k].initial_int);
            Bytes({0x48, 0x8B, 0x08});  // mov rcx, [rax]: initial_int and initial_float
            Address(0xB8, &f->locals[k].int_value);
            Bytes({0x48, 0x89, 0x08});  // mov [rax], rcx
        }
        // r12d is what it was at the depth test (the calls among the
        // arguments gave it back), so the test passes again when it passed
        // there; otherwise the rare path tests the runs left, the first ones
        // less k.
        if (argument_calls) {
            LimitTest(nest);
            JumpToCold({0x0F, 0x8E});  // jle
        }
        const size_t run = c_.size();
        if (argument_calls) {
            out_ = &cold_;
            RunsLeft();
            JumpFromCold({0x0F, 0x8F}, run);  // jg: the run is allowed
            out_ = &c_;
        }
        Bytes({0x41, 0xFF, 0xCC});  // dec r12d
        AlignedCall(true, nullptr);
        Bytes({0x41, 0xFF, 0xC4});  // inc r12d
        const size_t restore = c_.size();
        if (argument_calls) {
            out_ = &cold_;
            AlignedCall(false, (const void *)RefuseTooDeep);
            Zero(float_run);
            JumpFromCold({0xE9}, restore);
            out_ = &c_;
        }
        // The copy given back (rcx and rdx: the result is in eax or xmm0).
        for (int k = saved - 1; k >= 0; k--) {
            Variable *v = k < f->nvars ? &f->locals[k] : &f->params[k - f->nvars];
            const int r = k >= f->nvars && v->kind == VAR_INT ? held_.Register(&v->int_value) : -1;
            if (r >= 0) {
                PushPop(out_, false, r);  // pop the held register
                if (held_.in_cells) {
                    Address(0xB9, &v->int_value);  // movabs rcx
                    RegRm(out_, {0x89}, r, 1);     // mov [rcx], r32 (ModRM 00: patched below)
                    out_->back() &= 0x3F;          // register-indirect [rcx]
                }
                continue;
            }
            Bytes({0x59});                 // pop rcx
            Address(0xBA, &v->int_value);  // movabs rdx
            Bytes({0x48, 0x89, 0x0A});     // mov [rdx], rcx
        }
        pushes_ -= saved;
        from_cold_.push_back({refused_deep_at + 1, c_.size()});
        return true;
    }

    Fonction *f_;
    std::vector<uint8_t> &c_;    // the piece's code
    std::vector<uint8_t> *out_;  // where the bytes go: the piece's code or the rare paths
    std::vector<uint8_t> cold_;  // the rare paths, placed after the return's exit
    std::vector<ColdJump> to_cold_, from_cold_;
    size_t entry_;    // the piece's inner start, where calls of itself go
    bool float_piece_;  // whether the piece is the float run's
    const HeldParams &held_;
    int pushes_ = 0;  // 8-byte values this code keeps on the stack
    int nest_ = 0;    // calls whose arguments the code being made is in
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

HeldParams WholeHeldParams(Fonction *f, bool loops) {
    HeldParams held;
    static const uint8_t kRegisters[] = {3, 5, 14, 15};  // rbx, rbp, r14, r15
    const int available = loops ? 2 : 4;
    for (int i = 0; i < f->nparams && held.count < available; i++) {
        Variable *p = &f->params[i];
        if (p->kind != VAR_INT) continue;
        bool written = false;
        for (int k = 0; k < f->nops && !written; k++) {
            const OperationScaned *o = &f->ops[k];
            const int kind = o->kind;
            const OpNode *target = kind == TYPE_OPGENERATED || kind == TYPE_MERGED || kind == TYPE_OPERATION
                                       ? o->target_node
                                   : kind == TYPE_FOR || kind == TYPE_FORFAST || kind == TYPE_FORFASTFIXED ? o->tree
                                                                                                          : nullptr;
            written = target && (target->int_ptr == &p->int_value || target->float_ptr == &p->float_value);
        }
        if (written) continue;
        held.cells[held.count] = &p->int_value;
        held.registers[held.count] = kRegisters[held.count];
        held.count++;
    }
    // Statements that run their own pieces read the cells.
    for (int k = 0; k < f->nops && !held.in_cells; k++) {
        const OperationScaned *o = &f->ops[k];
        held.in_cells = !(o->kind == TYPE_RETOUR || o->kind == TYPE_ELSE || o->kind == TYPE_FINCONDITION ||
                          o->kind == TYPE_NONE || (o->kind == TYPE_CONDITIONCODE && IsIntCellCompare(o->tree)));
    }
    return held;
}

void EmitHeldLoad(std::vector<uint8_t> *code, int reg) { RegRm(code, {0x89}, reg, 0); }
void EmitHeldCompare(std::vector<uint8_t> *code, int reg) { RegRm(code, {0x39}, reg, 0); }

void EmitWholeEntry(Fonction *f, const HeldParams &held, std::vector<uint8_t> *code) {
    std::vector<uint8_t> &c = *code;
    auto address = [&c](uint8_t reg_opcode, const void *a) {  // movabs r64, a
        uint64_t v = (uint64_t)(uintptr_t)a;
        c.push_back(0x48);
        c.push_back(reg_opcode);
        for (int b = 0; b < 8; b++) c.push_back((uint8_t)(v >> (8 * b)));
    };
    PushPop(code, true, 12);
    PushPop(code, true, 13);
    for (int i = 0; i < held.count; i++) PushPop(code, true, held.registers[i]);
    // r12d = min(SCRIPT_MAX_RECURSION - depth, runs left); r13d = r12d.
    c.push_back(0x41);
    c.push_back(0xBC);  // mov r12d, imm32
    for (int b = 0; b < 4; b++) c.push_back((uint8_t)((uint32_t)SCRIPT_MAX_RECURSION >> (8 * b)));
    address(0xB8, &f->depth);
    c.insert(c.end(), {0x44, 0x2B, 0x20});  // sub r12d, [rax]
    address(0xB8, &f->CodegenCells().runs_left);
    c.insert(c.end(), {0x8B, 0x00});              // mov eax, [rax]
    c.insert(c.end(), {0x44, 0x39, 0xE0});        // cmp eax, r12d
    c.insert(c.end(), {0x44, 0x0F, 0x4C, 0xE0});  // cmovl r12d, eax
    c.insert(c.end(), {0x45, 0x89, 0xE5});        // mov r13d, r12d
    // The held parameters' values.
    for (int i = 0; i < held.count; i++) {
        address(0xB8, held.cells[i]);
        RegRm(code, {0x8B}, held.registers[i], 0);  // mov r32, [rax]
        c.back() &= 0x3F;
    }
    // The stack 16-byte aligned at the call: 8 below a boundary at entry,
    // then the pushes.
    const bool pad = (2 + held.count) % 2 == 0;
    if (pad) c.insert(c.end(), {0x48, 0x83, 0xEC, 0x08});  // sub rsp, 8
    std::vector<uint8_t> tail;
    if (pad) tail.insert(tail.end(), {0x48, 0x83, 0xC4, 0x08});  // add rsp, 8
    for (int i = held.count - 1; i >= 0; i--) PushPop(&tail, false, held.registers[i]);
    PushPop(&tail, false, 13);
    PushPop(&tail, false, 12);
    tail.push_back(0xC3);  // ret
    // call the inner start, just after the tail.
    c.push_back(0xE8);
    const int32_t rel = (int32_t)tail.size();
    for (int b = 0; b < 4; b++) c.push_back((uint8_t)((uint32_t)rel >> (8 * b)));
    c.insert(c.end(), tail.begin(), tail.end());
}

bool EmitReturn(Fonction *f, bool float_run, OpNode *tree, const HeldParams &held, std::vector<uint8_t> *code,
                size_t entry, std::vector<size_t> *jumps_to_end) {
    ValueCode v(f, code, entry, float_run, held);
    if (!(float_run ? v.Float(tree) : v.Int(tree))) return false;
    v.Exit(jumps_to_end);
    return true;
}

}  // namespace codegen

// The runs a whole piece may nest as far as the runs themselves go: more
// than its recursion levels allow, and far from overflowing the sums the
// piece makes with it.
static const int32_t kWholeRunsUnbounded = 1 << 20;

static bool RunWhole(Fonction *f, const uint8_t *piece) {
    if (!piece || ScriptStepBudget.load(std::memory_order_relaxed) > 0) return false;
    // Nested runs have no limit of their own (the interpreter refuses a run
    // only near the end of the machine stack); a whole piece calls nothing
    // but itself, so its recursion levels bound it, with small frames.
    f->codegen_state->runs_left = kWholeRunsUnbounded;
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
