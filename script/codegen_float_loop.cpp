// The float loop held in registers. The statement pieces compute a float
// assignment's value on the x87 stack, every operation rounded to the
// x87's 64-bit significand, and round it to a float once, when they store
// it. The held loop computes the same tree in SSE double precision (53
// bits), which is several times quicker a step, and carries with every
// value a bound B that holds both the double value and the x87 value within
// B of the exact value of the tree. The float stored is the double rounded
// to a float, when the two ends of [D - 4B, D + 4B] round to the same float
// (bit for bit, and not a NaN): rounding is monotonic, so the x87 value,
// which lies inside, rounds to that float too. Otherwise (a value next to a
// rounding boundary, an infinity, a NaN, a division by zero) the statement's
// own x87 code runs from the cells in memory, which every statement keeps
// current, and the loop goes on from its result.
//
// The bounds, with u = 2^-49 (far above the rounding errors of doubles,
// 2^-53, and of the x87, 2^-64, and of the bounds' own arithmetic):
//   leaf (cell or constant)       B = 0 (exact in both)
//   a + b, a - b                  B = Ba + Bb + u|z|
//   a * b                         B = (|a| + 2Ba + 2^La) Bb + (|b| + 2Bb + 2^Lb) Ba + u|z|
//   a / b (b a leaf)              B = Ba / |b| + u|z|
// where 2^La is a lower bound of |a| when a is not zero, known from the
// tree's leaves. That term keeps B above zero when one factor is an exact
// zero and the other is not exact: B = 0 means the double and the x87 value
// are the same value, the sign of a zero included. Static bounds of every
// value's and every bound's magnitude keep them all normal doubles (no
// underflow, where relative errors would not hold); a tree that might
// leave them is not held. Overflows give infinities, and so the x87 code.
//
// The loop runs held only in the default floating-point environment (SSE:
// round to nearest, no flush to zero, all exceptions masked; x87: 64-bit
// precision, round to nearest), tested when it starts; otherwise its plain
// copy runs.
#include "script/codegen_float_loop.h"

#include <cmath>
#include <cstring>

#include "script/codegen_gen.h"
#include "script/script_internal.h"

namespace codegen {

namespace {

// Registers: xmm0-xmm6 for the values and bounds of a statement, xmm7 the
// absolute-value mask, xmm8-xmm15 the cells the loop writes.
const int kScratch = 7;
const int kMask = 7;
const int kFirstHeld = 8;
const int kMaxHeld = 8;
// Smallest exponents allowed for a value that is not zero and for a bound.
const int kLowestValue = -960;
const int kLowestBound = -1000;
// Pool entries at fixed places.
const int kPoolMask = 0, kPoolU = 1, kPoolFour = 2;

// A value of the tree: its register, whether that register is a
// temporary, its bound's register (-1 for an exact value), and exponents
// bounding its magnitude when it is not zero (and its bound's).
struct Value {
    int v = -1;
    bool temporary = false;
    int b = -1;
    int low = 0, high = 0;
    int bound_low = 0;
};

class FloatLoop {
public:
    FloatLoop(Fonction *f, std::vector<uint8_t> *code) : f_(f), code_(*code) {}

    bool Emit(int head, int slot, FloatLoopExits *exits) {
        OperationScaned *o = &f_->ops[head];
        if (o->kind != TYPE_FORFAST && o->kind != TYPE_FORFASTFIXED) return false;
        if (!o->tree || !o->tree->int_ptr || !o->target_node || !o->target_node->operand2 ||
            !o->target_node->operand2->int_ptr)
            return false;
        const int close = o->jump - 1;
        const int body = head + 1;
        if (body >= close || f_->ops[body].kind != TYPE_OPGENERATED || f_->ops[body].jump != close) return false;
        const FonctionCodeGen &cg = f_->CodegenCells();
        for (int k = body; k < close; k++) {
            OperationScaned *st = &f_->ops[k];
            if (k > body && st->kind != TYPE_MERGED) return false;
            if (cg.memory_forms && cg.memory_forms[k]) return false;
            if (!st->op || st->op[0] != '=' || !st->tree || IsLeaf(st->tree)) return false;
            OpNode *t = st->target_node;
            if (!t || t->int_ptr || !t->float_ptr || IsConstLeaf(t)) return false;
            if (!Shape(st->tree, 0)) return false;
            if (HeldOf(t->float_ptr) < 0) {
                if ((int)held_.size() >= kMaxHeld) return false;
                held_.push_back(t->float_ptr);
            }
        }
        // Each statement's own x87 code, for the turns the bound does not
        // settle.
        for (int k = body; k < close; k++)
            if (!X87Code(&f_->ops[k])) return false;

        const size_t start = code_.size();
        if (!EmitLoop(o, body, close, slot, exits)) {
            code_.resize(start);
            return false;
        }
        return true;
    }

private:
    // ---- shape of the trees

    bool Shape(const OpNode *n, int depth) {
        if (!n || depth > 32) return false;
        if (IsLeaf(n)) return true;
        switch (n->kind) {
        case NODE_ADD:
        case NODE_MUL:
            return Shape(n->operand1, depth + 1) && Shape(n->operand2, depth + 1);
        case NODE_DIV:
            return Shape(n->operand1, depth + 1) && IsLeaf(n->operand2);
        case NODE_SUB: {
            if (!Shape(n->operand1, depth + 1)) return false;
            const OpNode *c = n;
            int links = 0;
            while (c->link) {
                c = c->link;
                if (++links > 32 || !Shape(c->operand1, depth + 1)) return false;
            }
            return Shape(c->operand2, depth + 1);
        }
        default: return false;
        }
    }
    int HeldOf(const float *cell) const {
        for (size_t k = 0; k < held_.size(); k++)
            if (held_[k] == cell) return (int)k;
        return -1;
    }
    bool X87Code(OperationScaned *st) {
        static uchar buffer[CODEGEN_SCRATCH_SIZE + CODEGEN_MARGIN];
        FonctionCodeGen &cg = f_->CodegenCells();
        // The cursors belong to the compilation that may still be going on.
        const int32_t cursors[4] = {cg.condition_cursor, cg.int_cursor, cg.float_cursor, cg.x87_depth};
        const bool failed = cg.failed;
        InitGenCode(f_);
        const int len = CodeOpGenRegFloatNodeRecursEvalueSymbolicExpression(f_, st, buffer, 0, st->tree);
        const bool ok = !cg.failed && len > 0 && cg.x87_depth == 0;
        cg.condition_cursor = cursors[0];
        cg.int_cursor = cursors[1];
        cg.float_cursor = cursors[2];
        cg.x87_depth = cursors[3];
        cg.failed = failed;
        if (!ok) return false;
        x87_.push_back(std::vector<uint8_t>(buffer, buffer + len));
        return true;
    }

    // ---- bytes

    void Bytes(std::initializer_list<uint8_t> b) { code_.insert(code_.end(), b.begin(), b.end()); }
    void Imm32(int32_t v) {
        uint8_t b[4];
        memcpy(b, &v, 4);
        code_.insert(code_.end(), b, b + 4);
    }
    void Address(const void *a) {  // movabs rax, a
        Bytes({0x48, 0xB8});
        uint64_t v = (uint64_t)(uintptr_t)a;
        uint8_t b[8];
        memcpy(b, &v, 8);
        code_.insert(code_.end(), b, b + 8);
    }
    // rel32 jump or jcc to be patched; returns the field's position.
    size_t Jump(std::initializer_list<uint8_t> opcode) {
        Bytes(opcode);
        const size_t at = code_.size();
        Imm32(0);
        return at;
    }
    void Patch(size_t at, size_t target) {
        int32_t rel = (int32_t)target - (int32_t)(at + 4);
        memcpy(&code_[at], &rel, 4);
    }
    // SSE operation xmm(reg), xmm(rm): [prefix] [REX] 0F op modrm.
    void Sse(uint8_t prefix, uint8_t op, int reg, int rm) {
        if (prefix) code_.push_back(prefix);
        const uint8_t rex = 0x40 | ((reg & 8) ? 4 : 0) | ((rm & 8) ? 1 : 0);
        if (rex != 0x40) code_.push_back(rex);
        Bytes({0x0F, op, (uint8_t)(0xC0 | ((reg & 7) << 3) | (rm & 7))});
    }
    // SSE operation xmm(reg), [rax].
    void SseRax(uint8_t prefix, uint8_t op, int reg) {
        if (prefix) code_.push_back(prefix);
        if (reg & 8) code_.push_back(0x44);
        Bytes({0x0F, op, (uint8_t)((reg & 7) << 3)});
    }
    // SSE operation xmm(reg), qword pool entry (rip-relative).
    void SsePool(uint8_t prefix, uint8_t op, int reg, int entry) {
        if (prefix) code_.push_back(prefix);
        if (reg & 8) code_.push_back(0x44);
        Bytes({0x0F, op, (uint8_t)(0x05 | ((reg & 7) << 3))});
        pool_fixups_.push_back({code_.size(), entry});
        Imm32(0);
    }
    int PoolEntry(double v) {
        uint64_t bits;
        memcpy(&bits, &v, 8);
        pool_.push_back(bits);
        return (int)pool_.size() - 1;
    }
    void MovApd(int to, int from) {
        if (to != from) Sse(0x66, 0x28, to, from);
    }
    void Arith(int kind, int to, int from) {  // addsd subsd mulsd divsd
        const uint8_t op = kind == NODE_ADD ? 0x58 : kind == NODE_SUB ? 0x5C : kind == NODE_MUL ? 0x59 : 0x5E;
        Sse(0xF2, op, to, from);
    }
    // to = |from| * u, the rounding term of a new value.
    void RoundingTerm(int to, int from) {
        MovApd(to, from);
        Sse(0x66, 0x54, to, kMask);           // andpd
        SsePool(0xF2, 0x59, to, kPoolU);      // mulsd u
    }

    // ---- registers

    int Take() {
        for (int r = 0; r < kScratch; r++)
            if (!(busy_ & (1u << r))) {
                busy_ |= 1u << r;
                return r;
            }
        failed_ = true;
        return 0;
    }
    void Free(int r) {
        if (r >= 0 && r < kScratch) busy_ &= ~(1u << r);
    }
    void Release(const Value &x) {
        if (x.temporary) Free(x.v);
        Free(x.b);
    }

    // ---- values

    static int Exponent(double v) {  // floor(log2 |v|), v finite, not zero
        int e;
        std::frexp(v, &e);
        return e - 1;
    }
    Value Leaf(const OpNode *n) {
        Value x;
        if (n->int_ptr) {
            if (IsIntConst(n)) {
                x.low = n->number ? Exponent((double)n->number) : 0;
                x.high = x.low + 1;
            } else {
                x.low = 0;
                x.high = 31;
            }
            Load(&x, n->int_ptr, 0xF2, 0x2A);  // cvtsi2sd xmm, dword [rax]
            return x;
        }
        if (IsConstLeaf(n)) {
            const float c = *n->float_ptr;
            if (!std::isfinite(c)) failed_ = true;
            x.low = c != 0 && std::isfinite(c) ? Exponent(c) : 0;
            x.high = x.low + 1;
        } else {
            x.low = -149;
            x.high = 128;
        }
        const int held = HeldOf(n->float_ptr);
        if (held >= 0) {
            x.v = kFirstHeld + held;
            return x;
        }
        Load(&x, n->float_ptr, 0xF3, 0x5A);  // cvtss2sd xmm, dword [rax]
        return x;
    }
    // A cell converted to a double into a new register (cleared first: the
    // conversions keep the register's upper half).
    void Load(Value *x, const void *cell, uint8_t prefix, uint8_t op) {
        x->v = Take();
        x->temporary = true;
        Sse(0, 0x57, x->v, x->v);  // xorps
        Address(cell);
        SseRax(prefix, op, x->v);
    }
    // The factor (|x| + 2Bx + 2^Lx) of the other operand's bound, into a
    // new register.
    int Factor(const Value &x) {
        const int t = Take();
        MovApd(t, x.v);
        Sse(0x66, 0x54, t, kMask);  // andpd
        if (x.b >= 0) {
            Sse(0xF2, 0x58, t, x.b);
            Sse(0xF2, 0x58, t, x.b);
        }
        SsePool(0xF2, 0x58, t, PoolEntry(std::ldexp(1.0, x.low)));
        return t;
    }
    Value Binary(int kind, const Value &a, const OpNode *right) {
        // A division by a constant power of two whose reciprocal is a
        // normal float is a product by the reciprocal, exact in both.
        if (kind == NODE_DIV && IsConstLeaf(right)) {
            const double c = right->int_ptr ? (double)right->number : (double)*right->float_ptr;
            int e;
            const double m = c != 0 && std::isfinite(c) ? std::frexp(c, &e) : 0;
            if ((m == 0.5 || m == -0.5) && e >= -124 && e <= 126) return Scaled(a, 1.0 / c);
        }
        const Value b = Tree(right);
        return Combine(kind, a, b);
    }
    // z's value register: a's own temporary, or a new one holding a copy.
    int InPlace(const Value &a) {
        if (a.temporary) return a.v;
        const int r = Take();
        MovApd(r, a.v);
        return r;
    }
    // z's bound: the rounding term of z's value plus `terms` (a register
    // or -1), which is given back.
    int BoundOf(int value, int terms) {
        const int r = Take();
        RoundingTerm(r, value);
        if (terms >= 0) {
            Sse(0xF2, 0x58, r, terms);
            Free(terms);
        }
        return r;
    }
    Value Scaled(const Value &a, double reciprocal) {
        Value z;
        const int k = Exponent(reciprocal);
        z.low = a.low + k - 1;
        z.high = a.high + k + 1;
        z.bound_low = z.low - 50;
        if (a.b >= 0) {
            SsePool(0xF2, 0x59, a.b, PoolEntry(std::fabs(reciprocal)));  // Ba |1/c|
            z.bound_low = std::min(z.bound_low, a.bound_low + k - 1);
        }
        z.v = InPlace(a);
        z.temporary = true;
        SsePool(0xF2, 0x59, z.v, PoolEntry(reciprocal));
        z.b = BoundOf(z.v, a.b);
        Check(z);
        return z;
    }
    Value Combine(int kind, const Value &a, const Value &b) {
        Value z;
        switch (kind) {
        case NODE_ADD:
        case NODE_SUB:
            z.low = std::min(a.low, b.low) - 54;
            z.high = std::max(a.high, b.high) + 1;
            break;
        case NODE_MUL:
            z.low = a.low + b.low - 1;
            z.high = a.high + b.high + 1;
            break;
        default:
            z.low = a.low - b.high - 1;
            z.high = a.high - b.low + 1;
            break;
        }
        z.bound_low = z.low - 50;
        // The operands' share of the bound, before their registers go.
        int terms = -1;
        if (kind == NODE_ADD || kind == NODE_SUB) {
            if (a.b >= 0 && b.b >= 0) {
                Sse(0xF2, 0x58, a.b, b.b);
                Free(b.b);
                terms = a.b;
            } else {
                terms = a.b >= 0 ? a.b : b.b;
            }
            if (a.b >= 0) z.bound_low = std::min(z.bound_low, a.bound_low);
            if (b.b >= 0) z.bound_low = std::min(z.bound_low, b.bound_low);
        } else if (kind == NODE_MUL) {
            if (b.b >= 0) {
                terms = Factor(a);
                Sse(0xF2, 0x59, terms, b.b);
                z.bound_low = std::min(z.bound_low, a.low + b.bound_low - 1);
            }
            if (a.b >= 0) {
                const int t = Factor(b);
                Sse(0xF2, 0x59, t, a.b);
                if (terms >= 0) {
                    Sse(0xF2, 0x58, terms, t);
                    Free(t);
                } else {
                    terms = t;
                }
                z.bound_low = std::min(z.bound_low, b.low + a.bound_low - 1);
            }
            Free(a.b);
            Free(b.b);
        } else if (a.b >= 0) {
            // Ba / |b|; the divisor is a leaf, exact.
            const int t = Take();
            MovApd(t, b.v);
            Sse(0x66, 0x54, t, kMask);  // andpd
            Sse(0xF2, 0x5E, a.b, t);    // divsd
            Free(t);
            terms = a.b;
            z.bound_low = std::min(z.bound_low, a.bound_low - b.high - 1);
        }
        z.v = InPlace(a);
        z.temporary = true;
        Arith(kind, z.v, b.v);
        if (b.temporary) Free(b.v);
        z.b = BoundOf(z.v, terms);
        Check(z);
        return z;
    }
    void Check(const Value &z) {
        if (z.low < kLowestValue || (z.b >= 0 && z.bound_low < kLowestBound)) failed_ = true;
    }
    Value Tree(const OpNode *n) {
        if (failed_) return Value();
        if (IsLeaf(n)) return Leaf(n);
        if (n->kind == NODE_SUB) {
            Value v = Tree(n->operand1);
            const OpNode *c = n;
            while (c->link && !failed_) {
                c = c->link;
                v = Binary(NODE_SUB, v, c->operand1);
            }
            return Binary(c->kind == NODE_ADD ? NODE_ADD : NODE_SUB, v, c->operand2);
        }
        const Value a = Tree(n->operand1);
        return Binary(n->kind, a, n->operand2);
    }

    // ---- the loop

    struct Stub {
        size_t from[2];  // the jne and jp fields
        size_t resume;
        int statement;   // index in x87_
        int held;
    };

    bool EmitLoop(OperationScaned *o, int body, int close, int slot, FloatLoopExits *exits) {
        // The default environment, else the plain copy.
        Bytes({0x0F, 0xAE, 0x5C, 0x24, 0xF8});  // stmxcsr [rsp-8]
        Bytes({0x8B, 0x44, 0x24, 0xF8});        // mov eax, [rsp-8]
        Bytes({0x25, 0xC0, 0xFF, 0x00, 0x00});  // and eax, 0xFFC0
        Bytes({0x3D, 0x80, 0x1F, 0x00, 0x00});  // cmp eax, 0x1F80
        exits->plain_at = Jump({0x0F, 0x85});   // jne plain
        Bytes({0xD9, 0x7C, 0x24, 0xF8});        // fnstcw [rsp-8]
        Bytes({0x0F, 0xB7, 0x44, 0x24, 0xF8});  // movzx eax, word [rsp-8]
        Bytes({0x25, 0x00, 0x0F, 0x00, 0x00});  // and eax, 0x0F00
        Bytes({0x3D, 0x00, 0x03, 0x00, 0x00});  // cmp eax, 0x0300
        const size_t plain2 = Jump({0x0F, 0x85});
        pool_.push_back(0x7FFFFFFFFFFFFFFFull);
        PoolEntry(std::ldexp(1.0, -49));
        PoolEntry(4.0);
        // The variable in r11d, the mask in xmm7, the written cells.
        Address(o->tree->int_ptr);
        Bytes({0x44, 0x8B, 0x18});  // mov r11d, [rax]
        SsePool(0xF2, 0x10, kMask, kPoolMask);  // movsd xmm7, mask
        for (size_t k = 0; k < held_.size(); k++) {
            Address(held_[k]);
            SseRax(0xF3, 0x5A, kFirstHeld + (int)k);  // cvtss2sd
        }
        const size_t top = code_.size();
        std::vector<Stub> stubs;
        for (int k = body; k < close; k++) {
            OperationScaned *st = &f_->ops[k];
            busy_ = 0;
            const Value root = Tree(st->tree);
            if (failed_ || root.b < 0) return false;
            const int held = HeldOf(st->target_node->float_ptr);
            // The float, stored and held.
            const int out = Take();
            Sse(0, 0x57, out, out);        // xorps
            Sse(0xF2, 0x5A, out, root.v);  // cvtsd2ss
            // Both ends of [D - 4B, D + 4B] round to the same float.
            const int lo = Take(), hi = Take();
            MovApd(hi, root.b);
            SsePool(0xF2, 0x59, hi, kPoolFour);
            MovApd(lo, root.v);
            Sse(0xF2, 0x5C, lo, hi);  // subsd
            Sse(0xF2, 0x58, hi, root.v);
            Sse(0xF2, 0x5A, lo, lo);  // cvtsd2ss
            Sse(0xF2, 0x5A, hi, hi);
            Sse(0x66, 0x7E, lo, 0);  // movd eax, lo
            Sse(0x66, 0x7E, hi, 1);  // movd ecx, hi
            Bytes({0x39, 0xC8});     // cmp eax, ecx
            Stub s;
            s.from[0] = Jump({0x0F, 0x85});  // jne
            Sse(0, 0x2E, hi, hi);            // ucomiss
            s.from[1] = Jump({0x0F, 0x8A});  // jp
            Address(st->target_node->float_ptr);
            SseRax(0xF3, 0x11, out);                        // movss [rax], out
            Sse(0xF3, 0x5A, kFirstHeld + held, out);        // cvtss2sd
            if (failed_) return false;
            s.resume = code_.size();
            s.statement = k - body;
            s.held = held;
            stubs.push_back(s);
        }
        // Loop end: the variable advances (wrapping) and is written, then
        // the quick test.
        Bytes({0x41, 0x81, 0xC3});  // add r11d, step
        Imm32(o->step);
        Address(o->tree->int_ptr);
        Bytes({0x44, 0x89, 0x18});  // mov [rax], r11d
        if (o->kind == TYPE_FORFASTFIXED) {
            Bytes({0x44, 0x3B, 0x5C, 0x24, (uint8_t)slot});  // cmp r11d, [rsp+slot]
        } else {
            Bytes({0x48, 0xBA});  // movabs rdx, limit
            uint64_t a = (uint64_t)(uintptr_t)o->target_node->operand2->int_ptr;
            uint8_t b[8];
            memcpy(b, &a, 8);
            code_.insert(code_.end(), b, b + 8);
            Bytes({0x44, 0x3B, 0x1A});  // cmp r11d, [rdx]
        }
        Patch(Jump({0x0F, 0x8C}), top);  // jl top
        // Out of the loop: the cell takes back the last value that passed.
        Bytes({0x41, 0x81, 0xEB});  // sub r11d, step
        Imm32(o->step);
        Address(o->tree->int_ptr);
        Bytes({0x44, 0x89, 0x18});  // mov [rax], r11d
        exits->end_at = Jump({0xE9});
        // The statements' own code, out of the way.
        for (const Stub &s : stubs) {
            Patch(s.from[0], code_.size());
            Patch(s.from[1], code_.size());
            const std::vector<uint8_t> &x87 = x87_[s.statement];
            code_.insert(code_.end(), x87.begin(), x87.end());
            Address(held_[s.held]);
            SseRax(0xF3, 0x5A, kFirstHeld + s.held);  // cvtss2sd
            Patch(Jump({0xE9}), s.resume);
        }
        // The constants (scalar operands need no alignment).
        while (code_.size() % 8) code_.push_back(0xCC);
        const size_t pool = code_.size();
        for (uint64_t v : pool_) {
            uint8_t b[8];
            memcpy(b, &v, 8);
            code_.insert(code_.end(), b, b + 8);
        }
        for (const auto &p : pool_fixups_) Patch(p.first, pool + 8 * (size_t)p.second);
        // The second environment test leaves to the plain copy as well: it
        // jumps to the first one's jump, whose field the caller patches.
        Patch(plain2, exits->plain_at - 2);
        return !failed_;
    }

    Fonction *f_;
    std::vector<uint8_t> &code_;
    std::vector<float *> held_;
    std::vector<std::vector<uint8_t>> x87_;
    std::vector<uint64_t> pool_;
    std::vector<std::pair<size_t, int>> pool_fixups_;
    unsigned busy_ = 0;
    bool failed_ = false;
};

}  // namespace

bool EmitFloatHeldLoop(Fonction *f, int head, int slot, std::vector<uint8_t> *code, FloatLoopExits *exits) {
    FloatLoop loop(f, code);
    return loop.Emit(head, slot, exits);
}

}  // namespace codegen
