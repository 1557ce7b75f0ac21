// Whole loops in native code. Once every statement of a function has its
// piece, a `for` loop whose body holds only native statements (runs of
// assignments and built-in calls, native `if`/`else`, and loops of the same
// kind) gets one more piece: the loop itself, head, body and loop end, with
// the bodies' pieces copied in and the statement jumps made machine jumps.
// The interpreter runs that piece in place of the loop's statements when no
// step budget and no progress callback watches the run, so a loop costs one
// dispatch instead of two or more per turn.
//
// Each loop form keeps the interpreter's own arithmetic:
// - the quick forms (`i < int` tests) compare ints and, for a constant
//   start, test against the limit read when the loop starts;
// - the plain form with a direct int variable tests its first turn as the
//   interpreter does (an int compare for `<` an int, else the general
//   condition) and every later turn through the general condition, which
//   compares both sides as floats (against an int constant under 2^24 in
//   magnitude, one int compare gives its answer);
// - a step written as an expression (k += i) is read at every loop end and
//   multiplied by the step's sign, wrapping as unsigned arithmetic.
// The limits read when a loop starts live in the piece's own stack frame, so
// a loop piece that a host call re-enters keeps its own.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "script/codegen_element_run.h"
#include "script/codegen_float_loop.h"
#include "script/codegen_gen.h"
#include "script/codegen_pieces.h"
#include "script/codegen_whole.h"
#include "script/script_internal.h"
#include "script/script_native.h"

namespace {

// Loop levels one piece holds; the interpreter's own nesting limit.
const int BLOCK_MAX_LOOPS = 16;
// Frame of the piece: one int slot per loop level (a multiple of 16, so the
// copied pieces see the stack alignment they are written for).
const int BLOCK_FRAME = BLOCK_MAX_LOOPS * 4;
// Largest loop piece.
const int BLOCK_MAX_BYTES = 1 << 20;

struct OpenLoop {
    int head;       // statement of the loop head
    int slot;       // frame offset of its start-time limit
    int reg = -1;   // register counting the variable (r14d, r15d), or -1
    // The values a counted variable takes while the body runs, when the
    // loop's start, limit and step are constants.
    bool ranged = false;
    int32_t low = 0, high = 0;
};

// Largest limit and step of a loop whose counter's range is known: the
// counter then never passes the int range (a larger step leaves the range
// unknown).
const int32_t kRangedLimit = 1 << 30;
const int32_t kRangedStep = 1 << 16;

// One int assignment of a loop held in registers: target = a op b (op 0
// for a plain move of a), or target += / -= a op b.
struct IntStatement {
    int target;      // cell number
    int mode;        // 0 =, 1 +=, 2 -=
    int op;          // 0 none, NODE_ADD, NODE_SUB, NODE_MUL
    int a, b;        // cell numbers, or -1 for a constant
    int32_t ca, cb;  // the constants
};

// A quick loop whose body is a run of int assignments of int cells and
// constants: the distinct cells (the loop variable first) and statements.
struct IntLoop {
    std::vector<int32_t *> cells;
    std::vector<bool> written;
    std::vector<IntStatement> statements;
    int limit = -1;  // cell of a limit read at every turn
};

// Registers that hold the cells: esi, edi, r8d to r11d (the piece's own
// code keeps nothing in them between statements).
const uint8_t kHeldRegisters[] = {6, 7, 8, 9, 10, 11};
const int kHeldCount = (int)sizeof kHeldRegisters;

struct Fixup {
    size_t at;      // position of the rel32 to patch
    int target;     // statement index
};

class LoopPiece {
public:
    LoopPiece(Fonction *f, int first, int end) : f_(f), first_(first), end_(end), labels_(f->nops + 1, -1) {}
    // The piece of the whole function for an int or a float run: its
    // returns leave their value in eax or xmm0 and leave the piece; the end
    // of the statements gives 0.
    LoopPiece(Fonction *f, bool float_run, bool self_calls)
        : f_(f), first_(0), end_(f->nops), labels_(f->nops + 1, -1), whole_(true), float_run_(float_run),
          self_calls_(self_calls) {}

    bool Build() {
        // The frame holds the loops' start-time limits: a whole function
        // without loops needs none.
        frame_ = !whole_;
        for (int k = first_; k < end_ && !frame_; k++) frame_ = IsHead(f_->ops[k].kind);
        // A function calling itself keeps its parameters that no statement
        // writes in registers too (codegen_whole.h).
        if (self_calls_) {
            held_ = codegen::WholeHeldParams(f_, frame_);
            codegen::EmitWholeEntry(f_, held_, &code_);
        }
        entry_ = code_.size();
        if (frame_) {
            Bytes({0x41, 0x56, 0x41, 0x57});                  // push r14; push r15
            Bytes({0x48, 0x83, 0xEC, (uint8_t)BLOCK_FRAME});  // sub rsp, frame
        }
        std::vector<OpenLoop> &open = open_;
        open.clear();
        int i = first_;
        while (i < end_) {
            if (code_.size() > (size_t)BLOCK_MAX_BYTES) return false;
            labels_[i] = (int)code_.size();
            OperationScaned *o = &f_->ops[i];
            const int limit_end = open.empty() ? end_ : f_->ops[open.back().head].jump - 1;
            switch (o->kind) {
            case TYPE_OPGENERATED: {
                if (!o->code || o->code_size < 1 || o->jump <= i || o->jump > limit_end) return false;
                for (int k = i + 1; k < o->jump; k++)
                    if (f_->ops[k].kind != TYPE_MERGED) return false;
                PlaceRun(i, o->jump);
                int next = o->jump;
                for (int k = i + 1; k < next; k++) labels_[k] = -2;  // inside the run
                i = next;
                continue;
            }
            case TYPE_CONDITIONCODE:
                if (!o->code || o->code_size < 1 || o->jump <= i || o->jump > limit_end) return false;
                if (IntCompare(o->tree, o->jump)) break;
                Append(o->code, o->code_size - 1);
                Bytes({0x85, 0xC0});  // test eax, eax
                Jump({0x0F, 0x84}, o->jump);  // jz
                break;
            case TYPE_ELSE:
                if (o->jump <= i || o->jump > limit_end) return false;
                Jump({0xE9}, o->jump);
                break;
            case TYPE_FINCONDITION:
            case TYPE_NONE:
                break;
            case TYPE_RETOUR:
                // Its value, then a jump to the piece's end (a ret when
                // there is no frame to leave).
                if (!whole_ || !codegen::EmitReturn(f_, float_run_, o->tree, held_, &code_, entry_,
                                                    frame_ ? &returns_ : nullptr))
                    return false;
                break;
            case TYPE_FORFAST:
            case TYPE_FORFASTFIXED:
            case TYPE_FOR: {
                if ((int)open.size() >= BLOCK_MAX_LOOPS) return false;
                if (o->jump <= i + 1 || o->jump > limit_end) return false;
                const int close = o->jump - 1;
                const int want = o->kind == TYPE_FOR ? TYPE_NEXT
                                 : o->kind == TYPE_FORFAST ? TYPE_NEXTFAST : TYPE_NEXTFASTFIXED;
                if (f_->ops[close].kind != want) return false;
                OpenLoop l = {i, (int)open.size() * 4};
                IntLoop held;
                // The held, float and versioned forms step by a constant.
                const bool constant_step = o->kind != TYPE_FOR && !o->step_tree;
                if (constant_step && HeldLoop(o, i, &held)) {
                    // The whole loop with its int cells in registers.
                    if (!Head(o, l) || !EmitHeldLoop(o, l, held)) return false;
                    for (int k = i + 1; k < o->jump; k++) labels_[k] = -2;
                    loops_ = (int)open.size() + 1 > loops_ ? (int)open.size() + 1 : loops_;
                    i = o->jump;
                    continue;
                }
                // The two innermost levels of loops count in registers.
                if (CounterKept(i)) {
                    const int h = Height(i);
                    if (h <= 2) l.reg = h == 1 ? 15 : 14;
                }
                CounterRange(o, &l);
                if (!Head(o, l)) return false;
                // A quick loop of float assignments held in registers,
                // before its plain copy (for another floating-point
                // environment).
                codegen::FloatLoopExits exits;
                if (constant_step && codegen::EmitFloatHeldLoop(f_, i, l.slot, &code_, &exits)) {
                    fixups_.push_back({exits.plain_at, i + 1});
                    fixups_.push_back({exits.end_at, o->jump});
                } else if (constant_step && VersionedLoop(o, i, l)) {
                    for (int k = i + 1; k < o->jump; k++) labels_[k] = -2;
                    loops_ = (int)open.size() + 1 > loops_ ? (int)open.size() + 1 : loops_;
                    i = o->jump;
                    continue;
                }
                open.push_back(l);
                loops_ = (int)open.size() > loops_ ? (int)open.size() : loops_;
                break;
            }
            case TYPE_NEXT:
            case TYPE_NEXTFAST:
            case TYPE_NEXTFASTFIXED: {
                if (open.empty() || f_->ops[open.back().head].jump - 1 != i) return false;
                if (!LoopEnd(&f_->ops[open.back().head], open.back())) return false;
                open.pop_back();
                break;
            }
            default: return false;
            }
            i++;
        }
        if (!open.empty()) return false;
        labels_[end_] = (int)code_.size();
        if (whole_) {
            // The end of the statements: the run gives 0.
            Bytes({0x31, 0xC0, 0x0F, 0x57, 0xC0});  // xor eax, eax; xorps xmm0, xmm0
            for (size_t at : returns_) {
                int32_t rel = (int32_t)code_.size() - (int32_t)(at + 4);
                memcpy(&code_[at], &rel, 4);
            }
        }
        if (frame_) {
            Bytes({0x48, 0x83, 0xC4, (uint8_t)BLOCK_FRAME});  // add rsp, frame
            Bytes({0x41, 0x5F, 0x41, 0x5E});                  // pop r15; pop r14
        }
        Bytes({RET});
        for (const Fixup &x : fixups_) {
            if (x.target < first_ || x.target > end_ || labels_[x.target] < 0) return false;
            int32_t rel = labels_[x.target] - (int32_t)(x.at + 4);
            memcpy(&code_[x.at], &rel, 4);
        }
        return code_.size() <= (size_t)BLOCK_MAX_BYTES;
    }

    const std::vector<uint8_t> &Code() const { return code_; }
    int Loops() const { return loops_; }

private:
    void Bytes(std::initializer_list<uint8_t> b) { code_.insert(code_.end(), b.begin(), b.end()); }
    void Append(const uint8_t *p, int n) { code_.insert(code_.end(), p, p + n); }
    void Imm32(int32_t v) {
        uint8_t b[4];
        memcpy(b, &v, 4);
        Append(b, 4);
    }
    void Address(uint8_t reg_opcode, const void *a) {  // movabs r64, a
        code_.push_back(0x48);
        code_.push_back(reg_opcode);
        uint64_t v = (uint64_t)(uintptr_t)a;
        uint8_t b[8];
        memcpy(b, &v, 8);
        Append(b, 8);
    }
    void Jump(std::initializer_list<uint8_t> opcode, int target) {
        Bytes(opcode);
        fixups_.push_back({code_.size(), target});
        Imm32(0);
    }
    // A backward jump to a statement already placed.
    void JumpBack(std::initializer_list<uint8_t> opcode, int target) {
        Bytes(opcode);
        int32_t rel = labels_[target] - (int32_t)(code_.size() + 4);
        Imm32(rel);
    }
    // An int cell against an int constant under 2^24 in magnitude, as
    // floats: the constant is exact, and so is every int of no more than
    // 2^24 in magnitude; beyond, the rounded value stays at or past 2^24 on
    // the same side (rounding is monotonic, in every rounding mode), so the
    // floats order as the ints do and one int compare gives the answer.
    bool SmallConstantTest(OpNode *t, int target, bool back, bool fails) {
        const int32_t kExact = 1 << 24;
        OpNode *cell = t->operand1, *constant = t->operand2;
        int kind = t->kind;
        if (codegen::IsIntConst(cell)) {
            std::swap(cell, constant);
            kind = kind == NODE_LT ? NODE_GT : kind == NODE_GT ? NODE_LT : kind == NODE_LE ? NODE_GE
                   : kind == NODE_GE ? NODE_LE : kind;
        }
        if (codegen::IsIntConst(cell) || !codegen::IsIntConst(constant) || constant->number <= -kExact ||
            constant->number >= kExact)
            return false;
        uint8_t cc;
        switch (kind) {
        case NODE_LT: cc = 0x8C; break;  // jl
        case NODE_LE: cc = 0x8E; break;  // jle
        case NODE_GT: cc = 0x8F; break;  // jg
        case NODE_GE: cc = 0x8D; break;  // jge
        default: return false;
        }
        if (fails) cc ^= 1;
        IntLeaf s;
        LeafOf(cell, &s);
        LoadLeaf(0, s);
        Bytes({0x3D});  // cmp eax, imm32
        Imm32(constant->number);
        if (back) JumpBack({0x0F, cc}, target);
        else Jump({0x0F, cc}, target);
        return true;
    }
    // ecx = int value of an init tree: an int cell, or the sum, difference or
    // product of two int cells, wrapping as the interpreter's.
    bool InitValue(OpNode *n) {
        if (!n) return false;
        if (n->int_ptr) {
            Address(0xB8, n->int_ptr);  // movabs rax
            Bytes({0x8B, 0x08});        // mov ecx, [rax]
            return true;
        }
        if (n->float_ptr || !n->operand1 || !n->operand2 || !n->operand1->int_ptr || !n->operand2->int_ptr) return false;
        if (n->kind != NODE_ADD && n->kind != NODE_MUL && !(n->kind == NODE_SUB && !n->link)) return false;
        Address(0xB8, n->operand1->int_ptr);
        Bytes({0x8B, 0x08});  // mov ecx, [rax]
        Address(0xB8, n->operand2->int_ptr);
        if (n->kind == NODE_ADD) Bytes({0x03, 0x08});             // add ecx, [rax]
        else if (n->kind == NODE_SUB) Bytes({0x2B, 0x08});        // sub ecx, [rax]
        else Bytes({0x0F, 0xAF, 0x08});                           // imul ecx, [rax]
        return true;
    }
    // The general condition of two int cells, compared as floats: jumps to
    // `target` when it holds (when it fails with `fails`), forward or back
    // to a statement already placed. Ints are never NaN, so the failing
    // branch is the opposite condition code.
    bool FloatTest(OpNode *t, int target, bool back, bool fails = false) {
        if (!t || !t->operand1 || !t->operand2 || !t->operand1->int_ptr || !t->operand2->int_ptr) return false;
        if (SmallConstantTest(t, target, back, fails)) return true;
        uint8_t cc;
        switch (t->kind) {
        case NODE_LT: cc = 0x82; break;  // jb
        case NODE_LE: cc = 0x86; break;  // jbe
        case NODE_GT: cc = 0x87; break;  // ja
        case NODE_GE: cc = 0x83; break;  // jae
        default: return false;
        }
        if (fails) cc ^= 1;
        Address(0xB8, t->operand1->int_ptr);
        Bytes({0xF3, 0x0F, 0x2A, 0x00});  // cvtsi2ss xmm0, dword [rax]
        Address(0xB8, t->operand2->int_ptr);
        Bytes({0xF3, 0x0F, 0x2A, 0x08});  // cvtsi2ss xmm1, dword [rax]
        Bytes({0x0F, 0x2E, 0xC1});        // ucomiss xmm0, xmm1
        if (back) JumpBack({0x0F, cc}, target);
        else Jump({0x0F, cc}, target);
        return true;
    }
    // The constants of statements [first, end): a power of two (or its
    // negative) whose reciprocal is a normal float, with that reciprocal.
    void PowerOfTwoConstants(const OpNode *n, int depth, std::vector<std::pair<const void *, float>> *out) {
        if (!n || depth > 64) return;
        float v = 0;
        const void *cell = nullptr;
        if (codegen::IsIntConst(n)) {
            // fidiv divides by the int itself: one that a float does not
            // hold (16777217 is no power of two) keeps its division.
            v = (float)n->number;
            if ((double)v == (double)n->number) cell = n->int_ptr;
        } else if (codegen::IsConstLeaf(n)) {
            v = n->fvalue;
            cell = n->float_ptr;
        }
        if (cell && std::isfinite(v) && v != 0) {
            int e;
            const float m = std::frexp(v, &e);
            if ((m == 0.5f || m == -0.5f) && e >= -124 && e <= 126) out->push_back({cell, 1.0f / v});
        }
        PowerOfTwoConstants(n->operand1, depth + 1, out);
        PowerOfTwoConstants(n->operand2, depth + 1, out);
        PowerOfTwoConstants(n->link, depth + 1, out);
        PowerOfTwoConstants(n->link2, depth + 1, out);
    }
    // In the run's code just copied from `at`, a division of the x87 top by
    // such a constant (movabs rax, cell; fdiv or fidiv [rax]) becomes a
    // multiplication by its reciprocal: the quotient of a value by 2^k is
    // exact at the x87's precision and range, and so is the product by
    // 2^-k, NaN and infinities alike.
    void MultiplyByReciprocals(size_t at, int first, int end) {
        std::vector<std::pair<const void *, float>> constants;
        for (int k = first; k < end; k++) {
            PowerOfTwoConstants(f_->ops[k].tree, 0, &constants);
            if (f_->ops[k].target_node) PowerOfTwoConstants(f_->ops[k].target_node->link, 0, &constants);
        }
        if (constants.empty()) return;
        FonctionCodeGen &cg = f_->CodegenCells();
        for (size_t p = at; p + 12 <= code_.size(); p++) {
            if (code_[p] != 0x48 || code_[p + 1] != 0xB8 || code_[p + 11] != 0x30 ||
                (code_[p + 10] != 0xD8 && code_[p + 10] != 0xDA))
                continue;
            uint64_t a;
            memcpy(&a, &code_[p + 2], 8);
            const float *reciprocal = nullptr;
            for (const auto &c : constants) {
                if ((uint64_t)(uintptr_t)c.first != a) continue;
                for (int r = 0; r < cg.reciprocal_count && !reciprocal; r++)
                    if (memcmp(&cg.reciprocals[r], &c.second, 4) == 0) reciprocal = &cg.reciprocals[r];
                if (!reciprocal && cg.reciprocal_count < 32) {
                    cg.reciprocals[cg.reciprocal_count] = c.second;
                    reciprocal = &cg.reciprocals[cg.reciprocal_count++];
                }
                break;
            }
            if (!reciprocal) continue;
            a = (uint64_t)(uintptr_t)reciprocal;
            memcpy(&code_[p + 2], &a, 8);
            code_[p + 10] = 0xD8;  // fmul dword [rax]
            code_[p + 11] = 0x08;
            p += 11;
        }
    }
    // A comparison of two int values, each an int leaf or an element of a
    // local or global int array at an int-leaf index: its piece compares them as ints (two
    // leaves) or pushes both on the x87 stack, where ints are exact, and
    // compares them there or truncated back to ints, which orders them as
    // ints too. Compared here as ints, with a jump to `target` when it
    // fails.
    bool IntCompare(OpNode *t, int target) {
        if (!t || t->kind < NODE_EQ || t->kind > NODE_NE) return false;
        IntValue a, b;
        if (!ValueOf(t->operand1, &a) || !ValueOf(t->operand2, &b)) return false;
        uint8_t fails;
        switch (t->kind) {
        case NODE_EQ: fails = 0x85; break;  // jne
        case NODE_GE: fails = 0x8C; break;  // jl
        case NODE_LE: fails = 0x8F; break;  // jg
        case NODE_GT: fails = 0x8E; break;  // jle
        case NODE_LT: fails = 0x8D; break;  // jge
        default: fails = 0x84; break;       // je
        }
        LoadValue(0, a);
        if (!b.element && b.leaf.constant) {
            Bytes({0x3D});  // cmp eax, imm32
            Imm32(b.leaf.value);
        } else {
            LoadValue(2, b);
            Bytes({0x39, 0xD0});  // cmp eax, edx
        }
        Jump({0x0F, fails}, target);
        return true;
    }

    // ---- Int values read in loop pieces: the loop counters held in
    // registers stand for their cells.
    // An int leaf: a constant, the register counting it, or its cell.
    struct IntLeaf {
        bool constant = false;
        int32_t value = 0;
        int reg = -1;
        const int32_t *cell = nullptr;
    };
    // An element of a local or global int array at an int-leaf index,
    // reached as its statement piece reaches it: through the storage as it
    // stood when the code was made (reads) or through the variable's
    // storage field (stores); the bound is fixed.
    struct IntElement {
        IntLeaf index;
        const int32_t *storage = nullptr;
        void *const *field = nullptr;
        int32_t limit = 0;
    };
    struct IntValue {
        bool element = false;
        IntLeaf leaf;
        IntElement at;
    };
    // The register counting `cell` at this point of the piece, or -1.
    int CounterOf(const int32_t *cell) const { return CounterPlace(cell).reg; }
    codegen::CellPlace CounterPlace(const int32_t *cell) const {
        codegen::CellPlace p;
        for (const OpenLoop &l : open_)
            if (l.reg >= 0 && f_->ops[l.head].tree && f_->ops[l.head].tree->int_ptr == cell) {
                p.reg = l.reg;
                p.ranged = l.ranged;
                p.low = l.low;
                p.high = l.high;
            }
        return p;
    }
    // The run [first, end): the piece's own int element stores, else an
    // element run, else the statements' code as it stands.
    void PlaceRun(int first, int end) {
        const size_t at = code_.size();
        if (ElementRun(first, end)) return;
        if (!codegen::EmitElementRun(f_, first, end, RegisterOf(), &code_))
            Append(f_->ops[first].code, f_->ops[first].code_size - 1);
        MultiplyByReciprocals(at, first, end);
    }
    codegen::CellRegister RegisterOf() const {
        return [this](const int32_t *cell) {
            codegen::CellPlace p = CounterPlace(cell);
            if (p.reg < 0) p.reg = held_.Register(cell);
            return p;
        };
    }
    // A counted quick loop from a constant start to a limit read when it
    // starts, whose body is one run: when the element run has fewer bound
    // checks with the counter below some limit H + 1 than without a range,
    // the loop is placed twice, the copy without those checks run when the
    // limit read is at most H + 1 (the counter then stays in [start, H]),
    // the other copy otherwise. Both copies end as the loop end does.
    bool VersionedLoop(OperationScaned *o, int head, const OpenLoop &l) {
        const OpNode *limit = o->target_node ? o->target_node->operand2 : nullptr;
        const int body = head + 1, close = o->jump - 1;
        if (l.reg < 0 || l.ranged || o->kind != TYPE_FORFASTFIXED || !o->init_tree || !limit || !limit->int_ptr ||
            codegen::IsIntConst(limit) || o->step < 1 || o->step > kRangedStep)
            return false;
        const int32_t start = o->init_tree->number;
        if (start < -kRangedLimit || start >= kRangedLimit - 1) return false;
        if (body >= close || f_->ops[body].kind != TYPE_OPGENERATED || f_->ops[body].jump != close) return false;
        open_.push_back(l);
        OpenLoop &open = open_.back();
        // Checks the run places with the counter in [start, high], or
        // without a range (high < start); -1 when it has no element run.
        const auto checks = [&](int64_t high) {
            open.ranged = high >= start;
            open.low = start;
            open.high = (int32_t)high;
            std::vector<uint8_t> scratch;
            int n = -1;
            if (!codegen::EmitElementRun(f_, body, close, RegisterOf(), &scratch, &n)) n = -1;
            open.ranged = false;
            return n;
        };
        const int fewest = checks(start), unranged = checks(start - 1);
        if (fewest < 0 || fewest >= unranged) {
            open_.pop_back();
            return false;
        }
        // The largest high that keeps the fewest checks (more values, more
        // checks: the count only grows with high).
        int64_t low_high = start, high_high = kRangedLimit - 1;
        while (low_high < high_high) {
            const int64_t mid = (low_high + high_high + 1) / 2;
            if (checks(mid) == fewest) low_high = mid;
            else high_high = mid - 1;
        }
        const int32_t high = (int32_t)low_high;
        // The limit read when the loop started is at most high + 1: the copy
        // without the checks. A copy that cannot be placed takes back all
        // of both, for the plain loop.
        const size_t guard = code_.size();
        const auto undo = [&]() {
            code_.resize(guard);
            open_.pop_back();
            return false;
        };
        Bytes({0x8B, 0x44, 0x24, (uint8_t)l.slot});  // mov eax, [rsp+slot]
        Bytes({0x3D});                               // cmp eax, high + 1
        Imm32(high + 1);
        Bytes({0x0F, 0x8F});  // jg checked
        const size_t to_checked = code_.size();
        Imm32(0);
        const size_t fast = code_.size();
        open.ranged = true;
        open.low = start;
        open.high = high;
        if (!codegen::EmitElementRun(f_, body, close, RegisterOf(), &code_)) return undo();
        MultiplyByReciprocals(fast, body, close);
        labels_[body] = (int)fast;
        const bool ended = LoopEnd(o, open);
        open.ranged = false;
        Bytes({0xE9});  // jmp past the checked copy
        const size_t to_end = code_.size();
        Imm32(0);
        int32_t rel = (int32_t)(code_.size() - (to_checked + 4));
        memcpy(&code_[to_checked], &rel, 4);
        labels_[body] = (int)code_.size();
        PlaceRun(body, close);
        const bool ended_checked = LoopEnd(o, open);
        if (!ended || !ended_checked) return undo();
        rel = (int32_t)(code_.size() - (to_end + 4));
        memcpy(&code_[to_end], &rel, 4);
        open_.pop_back();
        return true;
    }
    // A counted quick loop from a constant start below a constant limit by
    // a constant step of 1 to kRangedStep: its body runs with the counter in
    // [start, limit - 1], which nothing else writes (the counter's rule),
    // and the counter cannot wrap past the int range on its way up.
    static void CounterRange(const OperationScaned *o, OpenLoop *l) {
        const OpNode *limit = o->target_node ? o->target_node->operand2 : nullptr;
        if (l->reg < 0 || o->kind != TYPE_FORFASTFIXED || o->step_tree || !o->init_tree ||
            !codegen::IsIntConst(limit))
            return;
        const int32_t start = o->init_tree->number;
        if (o->step < 1 || o->step > kRangedStep || limit->number > kRangedLimit || start < -kRangedLimit ||
            start >= limit->number)
            return;
        l->ranged = true;
        l->low = start;
        l->high = limit->number - 1;
    }
    bool LeafOf(const OpNode *n, IntLeaf *s) const {
        if (!codegen::IsIntLeaf(n)) return false;
        *s = IntLeaf();
        if (codegen::IsIntConst(n)) {
            s->constant = true;
            s->value = n->number;
        } else {
            s->cell = n->int_ptr;
            s->reg = CounterOf(n->int_ptr);
            // A parameter a whole piece holds is read from its register.
            if (s->reg < 0) s->reg = held_.Register(n->int_ptr);
        }
        return true;
    }
    // An element of a local or global int array whose index is an int leaf
    // or absent (element 0).
    bool ElementOf(OpNode *n, IntElement *e) {
        if (!n || n->link2 || (n->kind != NODE_LOCAL_INT_ELEM && n->kind != NODE_GLOBAL_INT_ELEM)) return false;
        Variable *v = codegen::NodeVariable(f_, n);
        if (!v || !v->int_storage) return false;
        *e = IntElement();
        if (n->link) {
            if (!LeafOf(n->link, &e->index)) return false;
        } else {
            e->index.constant = true;
        }
        const codegen::IndexBound b = codegen::NodeBound(f_, n, v);
        if (!b.checked || b.cell) return false;
        e->limit = b.limit;
        e->field = (void *const *)&v->int_storage;
        e->storage = v->int_storage;
        return true;
    }
    bool ValueOf(OpNode *n, IntValue *v) {
        *v = IntValue();
        if (LeafOf(n, &v->leaf)) return true;
        v->element = true;
        return ElementOf(n, &v->at);
    }
    // mov r32, the leaf (r: eax, ecx or edx; nothing else is written).
    void LoadLeaf(int r, const IntLeaf &s) {
        if (s.constant) {
            code_.push_back((uint8_t)(0xB8 | r));  // mov r32, imm32
            Imm32(s.value);
        } else if (s.reg >= 0) {
            RegReg(0x89, s.reg, r);  // mov r32, counter
        } else {
            Address((uint8_t)(0xB8 | r), s.cell);        // movabs r64, cell
            Bytes({0x8B, (uint8_t)((r << 3) | r)});  // mov r32, [r64]
        }
    }
    // ecx = the index, compared unsigned with the bound.
    void IndexCheck(const IntElement &e) {
        LoadLeaf(1, e.index);
        Bytes({0x81, 0xF9});  // cmp ecx, imm32
        Imm32(e.limit);
    }
    // jae over what follows, its rel8 patched by PatchShort.
    void JaeShort() { Bytes({0x73, 0x00}); }
    // The rel8 of the short jump ending at `end` reaches the code's end.
    void PatchShort(size_t end) { code_[end - 1] = (uint8_t)(code_.size() - end); }
    // r32 (eax or edx) = the value; an element outside its bound reads 0.
    void LoadValue(int r, const IntValue &v) {
        if (!v.element) {
            LoadLeaf(r, v.leaf);
            return;
        }
        IndexCheck(v.at);
        code_.push_back((uint8_t)(0xB8 | r));  // mov r32, 0 (the flags stay)
        Imm32(0);
        JaeShort();
        const size_t over = code_.size();
        Address(0xBA, v.at.storage);  // movabs rdx, storage
        Bytes({0x8B, (uint8_t)((r << 3) | 4), 0x8A});  // mov r32, [rdx+rcx*4]
        PatchShort(over);
    }
    // A run of element stores, each `=`, `+=` or `-=` of an int leaf into
    // an element of a local or global int array (as AccessStore makes
    // them: the index checked, the storage read from its field, the value
    // moved, added or subtracted in wrapping ints, nothing stored outside
    // the bound), placed here with the counters' registers. False, with
    // nothing placed, when a statement of the run has another form.
    bool ElementRun(int first, int end) {
        const FonctionCodeGen &cg = f_->CodegenCells();
        if (!cg.original_kinds) return false;
        const size_t start = code_.size();
        for (int k = first; k < end; k++) {
            OperationScaned *st = &f_->ops[k];
            IntElement e;
            IntLeaf value;
            const int mode = !st->op ? -1 : st->op[0] == '=' ? 0 : st->op[0] == '+' ? 1 : st->op[0] == '-' ? 2 : -1;
            if (cg.original_kinds[k] != TYPE_OPERATION || mode < 0 || !st->storage_ref ||
                !ElementOf(st->target_node, &e) || (void *)st->storage_ref != (void *)e.field ||
                !LeafOf(st->tree, &value)) {
                code_.resize(start);
                return false;
            }
            IndexCheck(e);
            JaeShort();
            const size_t over = code_.size();
            Address(0xB8, e.field);
            Bytes({0x48, 0x8B, 0x00});  // mov rax, [rax]
            if (mode == 0 && value.constant) {
                Bytes({0xC7, 0x04, 0x88});  // mov dword [rax+rcx*4], imm32
                Imm32(value.value);
            } else {
                LoadLeaf(2, value);
                // mov, add or sub [rax+rcx*4], edx
                Bytes({(uint8_t)(mode == 0 ? 0x89 : mode == 1 ? 0x01 : 0x29), 0x14, 0x88});
            }
            PatchShort(over);
        }
        return true;
    }
    bool Head(OperationScaned *o, const OpenLoop &l) {
        if (!o->tree || !o->tree->int_ptr) return false;
        int32_t *variable = o->tree->int_ptr;
        OpNode *test = o->target_node;
        const int skip = o->jump;
        if (o->kind == TYPE_FORFASTFIXED) {
            if (!o->init_tree || !test || !test->operand2 || !test->operand2->int_ptr) return false;
            Bytes({0xB9});  // mov ecx, start
            Imm32(o->init_tree->number);
        } else if (!InitValue(o->init_tree)) {
            return false;
        }
        Address(0xB8, variable);
        Bytes({0x89, 0x08});  // mov [rax], ecx
        if (l.reg >= 0) RegReg(0x89, 1, l.reg);  // mov reg, ecx
        if (o->kind == TYPE_FORFAST || o->kind == TYPE_FORFASTFIXED ||
            (test && test->kind == NODE_LT && test->operand2 && test->operand2->int_ptr)) {
            if (!test || !test->operand2 || !test->operand2->int_ptr) return false;
            Address(0xBA, test->operand2->int_ptr);  // movabs rdx, limit
            Bytes({0x8B, 0x12});                     // mov edx, [rdx]
            if (o->kind == TYPE_FORFASTFIXED) {
                Bytes({0x89, 0x54, 0x24, (uint8_t)l.slot});  // mov [rsp+slot], edx
            }
            Bytes({0x39, 0xD1});                       // cmp ecx, edx
            Jump({0x0F, 0x8D}, skip);                  // jge
            return true;
        }
        // The general condition; when it fails the loop is skipped.
        return FloatTest(test, skip, false, true);
    }
    // edx = the step of a loop whose step is read from an expression: the
    // sign times its value, unsigned.
    bool StepToEdx(const OperationScaned *head) {
        IntLeaf s;
        if (!LeafOf(head->step_tree, &s)) return false;
        LoadLeaf(2, s);
        if (head->step != 1) {
            Bytes({0xB8});  // mov eax, sign
            Imm32(head->step);
            Bytes({0x0F, 0xAF, 0xD0});  // imul edx, eax
        }
        return true;
    }
    bool LoopEnd(OperationScaned *head, const OpenLoop &l) {
        int32_t *variable = head->tree->int_ptr;
        const int body = l.head + 1;
        if (labels_[body] < 0) return false;
        if (head->kind == TYPE_FOR) {
            if (head->step_tree) {
                if (!StepToEdx(head)) return false;
            } else {
                Bytes({0xBA});  // mov edx, step
                Imm32(head->step);
            }
            Address(0xB8, variable);
            if (l.reg >= 0) {
                RegReg(0x01, 2, l.reg);  // add reg, edx
                Rex(false, l.reg, 0);
                Bytes({0x89, (uint8_t)((l.reg & 7) << 3)});  // mov [rax], reg
            } else {
                Bytes({0x01, 0x10});  // add [rax], edx
            }
            return FloatTest(head->target_node, body, true);
        }
        // A quick loop: the step read from its expression into edx at each
        // loop end, or a constant; the variable counted in its register, or
        // in ecx.
        const bool read_step = head->step_tree != nullptr;
        if (read_step && !StepToEdx(head)) return false;
        const int r = l.reg >= 0 ? l.reg : 1;
        if (l.reg < 0) {
            Address(0xB8, variable);
            Bytes({0x8B, 0x08});  // mov ecx, [rax]
        }
        StepBy(true, r, read_step, head->step);
        if (l.reg >= 0) Address(0xB8, variable);
        Rex(false, r, 0);
        Bytes({0x89, (uint8_t)((r & 7) << 3)});  // mov [rax], r
        if (head->kind == TYPE_FORFASTFIXED) {
            Rex(false, r, 0);
            Bytes({0x3B, (uint8_t)(0x44 | ((r & 7) << 3)), 0x24, (uint8_t)l.slot});  // cmp r, [rsp+slot]
        } else {
            if (read_step) Bytes({0x52});  // push rdx (the step)
            Address(0xBA, head->target_node->operand2->int_ptr);
            Rex(false, r, 0);
            Bytes({0x3B, (uint8_t)(((r & 7) << 3) | 2)});  // cmp r, [rdx]
            if (read_step) Bytes({0x5A});  // pop rdx
        }
        JumpBack({0x0F, 0x8C}, body);  // jl
        // Out of the loop: the cell takes back the last value that passed.
        StepBy(false, r, read_step, head->step);
        Rex(false, r, 0);
        Bytes({0x89, (uint8_t)((r & 7) << 3)});  // mov [rax], r
        return true;
    }
    // add (or sub) r32, edx when the step is read, else the constant step.
    void StepBy(bool add, int r, bool read_step, int32_t step) {
        if (read_step) {
            RegReg(add ? 0x01 : 0x29, 2, r);
            return;
        }
        Rex(false, 0, r);
        Bytes({0x81, (uint8_t)((add ? 0xC0 : 0xE8) | (r & 7))});
        Imm32(step);
    }

    // Loop levels from the loop at `head` down to its innermost loop.
    int Height(int head) {
        int h = 0;
        const int close = f_->ops[head].jump - 1;
        for (int k = head + 1; k < close; k++) {
            if (!IsHead(f_->ops[k].kind) || f_->ops[k].jump <= k) continue;
            const int inner = Height(k);
            h = inner > h ? inner : h;
            k = f_->ops[k].jump - 1;
        }
        return h + 1;
    }
    // Whether the loop's variable may count in a register, its cell
    // written at every loop end: nothing in the loop writes the cell
    // (no assignment into it, no inner loop over it, no host array store,
    // no call of anything that could reach it).
    bool CounterKept(int head) {
        const int32_t *variable = f_->ops[head].tree ? f_->ops[head].tree->int_ptr : nullptr;
        if (!variable) return false;
        const int close = f_->ops[head].jump - 1;
        for (int k = head; k <= close && k < f_->nops; k++) {
            OperationScaned *o = &f_->ops[k];
            if (codegen::HasCall(o->tree) || codegen::HasCall(o->target_node) || codegen::HasCall(o->init_tree) ||
                codegen::HasCall(o->step_tree))
                return false;
            if (k == head) continue;
            if (IsHead(o->kind) && o->tree && o->tree->int_ptr == variable) return false;
            if (o->kind == TYPE_OPGENERATED || o->kind == TYPE_MERGED) {
                OpNode *t = o->target_node;
                if (!t || t->int_ptr == variable || t->kind == NODE_BUILTIN_INT_ELEM ||
                    t->kind == NODE_BUILTIN_FLOAT_ELEM || t->kind == NODE_BUILTIN_INT || t->kind == NODE_BUILTIN_FLOAT)
                    return false;
            }
        }
        return true;
    }
    int CellOf(IntLoop *loop, int32_t *cell) {
        for (size_t k = 0; k < loop->cells.size(); k++)
            if (loop->cells[k] == cell) return (int)k;
        loop->cells.push_back(cell);
        loop->written.push_back(false);
        return (int)loop->cells.size() - 1;
    }
    // An int leaf as a cell number or a constant.
    bool Operand(IntLoop *loop, OpNode *n, int *cell, int32_t *constant) {
        if (!n || !n->int_ptr) return false;
        if (codegen::IsIntConst(n)) {
            *cell = -1;
            *constant = n->number;
        } else {
            *cell = CellOf(loop, n->int_ptr);
        }
        return true;
    }
    // Whether the quick loop at `head` holds only register-form int
    // assignments of int leaves (a move, or one + - * of two leaves) with
    // at most as many distinct cells as registers.
    bool HeldLoop(OperationScaned *o, int head, IntLoop *loop) {
        const int close = o->jump - 1;
        if (!o->tree || !o->tree->int_ptr || !o->target_node || !o->target_node->operand2 ||
            !o->target_node->operand2->int_ptr)
            return false;
        const FonctionCodeGen &cg = f_->CodegenCells();
        const int body = head + 1;
        if (body >= close || f_->ops[body].kind != TYPE_OPGENERATED || f_->ops[body].jump != close) return false;
        CellOf(loop, o->tree->int_ptr);
        loop->written[0] = true;
        if (o->kind == TYPE_FORFAST) {
            OpNode *limit = o->target_node->operand2;
            if (!codegen::IsIntConst(limit)) loop->limit = CellOf(loop, limit->int_ptr);
        }
        for (int k = body; k < close; k++) {
            OperationScaned *st = &f_->ops[k];
            if (k > body && st->kind != TYPE_MERGED) return false;
            if (cg.memory_forms && cg.memory_forms[k]) return false;
            if (!st->op || !st->tree || !st->target_node || !st->target_node->int_ptr) return false;
            IntStatement s = {};
            s.mode = st->op[0] == '=' ? 0 : st->op[0] == '+' ? 1 : st->op[0] == '-' ? 2 : -1;
            if (s.mode < 0) return false;
            OpNode *v = st->tree;
            if (v->int_ptr) {
                if (!Operand(loop, v, &s.a, &s.ca)) return false;
                s.b = -1;
            } else {
                if (v->float_ptr || v->link || (v->kind != NODE_ADD && v->kind != NODE_SUB && v->kind != NODE_MUL))
                    return false;
                s.op = v->kind;
                if (!Operand(loop, v->operand1, &s.a, &s.ca) || !Operand(loop, v->operand2, &s.b, &s.cb))
                    return false;
            }
            s.target = CellOf(loop, st->target_node->int_ptr);
            loop->written[s.target] = true;
            loop->statements.push_back(s);
        }
        return (int)loop->cells.size() <= kHeldCount;
    }
    // REX prefix with the register's high bits in R (reg field) and B (rm).
    void Rex(bool wide, int reg, int rm) {
        uint8_t rex = 0x40 | (wide ? 8 : 0) | ((reg & 8) ? 4 : 0) | ((rm & 8) ? 1 : 0);
        if (rex != 0x40) code_.push_back(rex);
    }
    // op r/m32, r32 (register to register); wide for 64-bit operands.
    void RegReg(uint8_t opcode, int reg, int rm, bool wide = false) {
        Rex(wide, reg, rm);
        code_.push_back(opcode);
        code_.push_back((uint8_t)(0xC0 | ((reg & 7) << 3) | (rm & 7)));
    }
    void Movsxd(int to, int from) {  // movsxd r64, r32
        Rex(true, to, from);
        code_.push_back(0x63);
        code_.push_back((uint8_t)(0xC0 | ((to & 7) << 3) | (from & 7)));
    }
    int Reg(int cell) const { return kHeldRegisters[cell]; }
    // eax (or rax sign-extended when wide) = the operand.
    void LoadOperand(int to, int cell, int32_t constant, bool wide) {
        if (cell >= 0) {
            if (wide) Movsxd(to, Reg(cell));
            else RegReg(0x89, Reg(cell), to);
            return;
        }
        if (wide) {
            Rex(true, 0, to);
            Bytes({0xC7, (uint8_t)(0xC0 | to)});  // mov r64, imm32 (sign-extended)
        } else {
            code_.push_back((uint8_t)(0xB8 | to));  // mov r32, imm32
        }
        Imm32(constant);
    }
    // eax op= the operand, 32 bits, flags as the operation sets them.
    void Combine32(int op, int cell, int32_t constant) {
        if (cell >= 0) {
            if (op == NODE_MUL) {
                Rex(false, 0, Reg(cell));
                Bytes({0x0F, 0xAF, (uint8_t)(0xC0 | (Reg(cell) & 7))});  // imul eax, r32
            } else {
                RegReg(op == NODE_ADD ? 0x01 : 0x29, Reg(cell), 0);
            }
            return;
        }
        if (op == NODE_MUL) Bytes({0x69, 0xC0});  // imul eax, eax, imm32
        else Bytes({(uint8_t)(op == NODE_ADD ? 0x05 : 0x2D)});
        Imm32(constant);
    }
    // Held loop: the variable and the cells in registers from the first
    // turn to the last, written back when the loop ends. Every statement
    // gives the register form's result: the x87 computes the exact value
    // of ints (64-bit mantissa) and stores it truncated, or the integer
    // indefinite 0x80000000 when it lies outside the int range; here the
    // exact value is formed in 32 bits with the overflow flag (one
    // operation) or in 64 bits (two), and the same rule applied.
    bool EmitHeldLoop(OperationScaned *head, const OpenLoop &l, const IntLoop &loop) {
        const int n = (int)loop.cells.size();
        for (int c = 0; c < n; c++) {
            Address(0xBA, loop.cells[c]);  // movabs rdx, cell
            Rex(false, Reg(c), 0);
            Bytes({0x8B, (uint8_t)(((Reg(c) & 7) << 3) | 2)});  // mov r32, [rdx]
        }
        const size_t body = code_.size();
        for (const IntStatement &s : loop.statements) {
            const int t = Reg(s.target);
            if (s.mode == 0 && s.op == 0) {
                LoadOperand(0, s.a, s.ca, false);
            } else if (s.op == 0 || s.mode == 0) {
                // One operation: t = a op b, t + a, or t - a.
                if (s.mode == 0) {
                    LoadOperand(0, s.a, s.ca, false);
                    Combine32(s.op, s.b, s.cb);
                } else {
                    RegReg(0x89, t, 0);  // mov eax, t
                    Combine32(s.mode == 1 ? NODE_ADD : NODE_SUB, s.a, s.ca);
                }
                Bytes({0x71, 0x05});                    // jno over
                Bytes({0xB8, 0x00, 0x00, 0x00, 0x80});  // mov eax, 0x80000000
            } else {
                // t +/-= a op b in 64 bits: rax = a op b, then with t.
                LoadOperand(0, s.a, s.ca, true);
                LoadOperand(1, s.b, s.cb, true);
                if (s.op == NODE_MUL) Bytes({0x48, 0x0F, 0xAF, 0xC1});  // imul rax, rcx
                else RegReg(s.op == NODE_ADD ? 0x01 : 0x29, 1, 0, true);  // add/sub rax, rcx
                Movsxd(1, t);
                if (s.mode == 1) {
                    RegReg(0x01, 1, 0, true);  // add rax, rcx
                } else {
                    RegReg(0x29, 0, 1, true);  // sub rcx, rax
                    RegReg(0x89, 1, 0, true);  // mov rax, rcx
                }
                Movsxd(1, 0);                           // movsxd rcx, eax
                RegReg(0x39, 0, 1, true);               // cmp rcx, rax
                Bytes({0x74, 0x05});                    // je over
                Bytes({0xB8, 0x00, 0x00, 0x00, 0x80});  // mov eax, 0x80000000
            }
            RegReg(0x89, 0, t);  // mov t, eax
        }
        // Loop end: the variable advances (wrapping), then the quick test.
        const int v = Reg(0);
        Rex(false, 0, v);
        Bytes({0x81, (uint8_t)(0xC0 | (v & 7))});  // add r32, step
        Imm32(head->step);
        if (head->kind == TYPE_FORFASTFIXED) {
            Rex(false, v, 0);
            Bytes({0x3B, (uint8_t)(0x44 | ((v & 7) << 3)), 0x24, (uint8_t)l.slot});  // cmp r32, [rsp+slot]
        } else if (loop.limit >= 0) {
            RegReg(0x39, Reg(loop.limit), v);  // cmp v, limit
        } else {
            Rex(false, 0, v);
            Bytes({0x81, (uint8_t)(0xF8 | (v & 7))});  // cmp r32, imm32
            Imm32(head->target_node->operand2->number);
        }
        Bytes({0x0F, 0x8C});  // jl body
        Imm32((int32_t)body - (int32_t)(code_.size() + 4));
        // Out of the loop: the variable takes back the last value that passed.
        Rex(false, 0, v);
        Bytes({0x81, (uint8_t)(0xE8 | (v & 7))});  // sub r32, step
        Imm32(head->step);
        for (int c = 0; c < n; c++) {
            if (!loop.written[c]) continue;
            Address(0xBA, loop.cells[c]);
            Rex(false, Reg(c), 0);
            Bytes({0x89, (uint8_t)(((Reg(c) & 7) << 3) | 2)});  // mov [rdx], r32
        }
        return true;
    }

    Fonction *f_;
    int first_, end_;
    std::vector<int> labels_;
    std::vector<uint8_t> code_;
    std::vector<Fixup> fixups_;
    std::vector<OpenLoop> open_;  // the loops open at the statement placed
    int loops_ = 0;
    bool whole_ = false, float_run_ = false, frame_ = true, self_calls_ = false;
    size_t entry_ = 0;  // the inner start of a whole piece
    codegen::HeldParams held_;  // parameters a whole piece keeps in registers
    static bool IsHead(int kind) { return kind == TYPE_FOR || kind == TYPE_FORFAST || kind == TYPE_FORFASTFIXED; }
    std::vector<size_t> returns_;  // rel32 positions of the returns' jumps
};

bool IsLoopHead(int kind) { return kind == TYPE_FOR || kind == TYPE_FORFAST || kind == TYPE_FORFASTFIXED; }

NativeCode *CopyOf(const std::vector<uint8_t> &code) {
    NativeCode *p = (NativeCode *)malloc(code.size());
    if (p) memcpy(p, code.data(), code.size());
    return p;
}

}  // namespace

void CodegenBuildWhole(Fonction *f) {
    FonctionCodeGen &cg = f->CodegenCells();
    // Pieces of an earlier compilation lived in the region it left.
    cg.whole_int = cg.whole_float = nullptr;
    cg.whole_int_size = cg.whole_float_size = 0;
    bool calls = false;
    if (f->host_kind != 0 || f->nops <= 0 || f->ref_params) return;
    if (!f->native_enabled || !script_native_code_enabled.load()) return;
    // With calls of itself the function must keep to its own cells, so
    // that the order of the operands of one expression cannot show.
    const bool keeps = codegen::WholeFunctionKeepsToItself(f, &calls);
    if (!keeps) {
        for (int i = 0; i < f->nops; i++)
            if (f->ops[i].kind == TYPE_RETOUR && codegen::HasCall(f->ops[i].tree)) return;
    }
    if (calls && !codegen::WholeFunctionCells(f, true)) return;
    for (bool float_run : {false, true}) {
        LoopPiece piece(f, float_run, calls);
        if (!piece.Build()) continue;
        NativeCode *p = CopyOf(piece.Code());
        if (!p) continue;
        (float_run ? cg.whole_float : cg.whole_int) = p;
        (float_run ? cg.whole_float_size : cg.whole_int_size) = (int32_t)piece.Code().size();
    }
}

void CodegenBuildLoops(Fonction *f) {
    // A loop piece of an earlier compilation lived in the region it left.
    for (int i = 0; i < f->nops; i++) {
        f->ops[i].block_code = nullptr;
        f->ops[i].block_size = 0;
        f->ops[i].block_end = 0;
        f->ops[i].block_loops = 0;
    }
    for (int i = 0; i < f->nops;) {
        OperationScaned *o = &f->ops[i];
        if (IsLoopHead(o->kind) && o->jump > i + 1 && o->jump <= f->nops) {
            LoopPiece piece(f, i, o->jump);
            if (piece.Build()) {
                const std::vector<uint8_t> &code = piece.Code();
                NativeCode *p = CopyOf(code);
                if (p) {
                    o->block_code = p;
                    o->block_size = (int32_t)code.size();
                    o->block_end = o->jump;
                    o->block_loops = (uint8_t)piece.Loops();
                    i = o->jump;
                    continue;
                }
            }
        }
        i++;
    }
}
