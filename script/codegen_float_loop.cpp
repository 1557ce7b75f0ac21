// The float loop held in registers. The statement pieces compute a float
// assignment's value on the x87 stack, every operation rounded to the
// x87's 64-bit significand, and round it to a float once, when they store
// it. The held loop gives every statement the same float by one of three
// forms:
//
// - One operation (+ - * /) on two float leaves (float cells, float
//   constants, int constants that are floats): rounding the exact result to
//   64 bits and then to 24 gives the float a single rounding gives
//   (64 >= 2*24 + 2, and a result in the denormal range is exact when it is
//   a sum and rounded once when it is a product or a quotient), so the
//   single-precision instruction stores the x87's float. A NaN result
//   leaves the turn to the x87 code: with two NaN operands the two units
//   pass on different ones.
// - a + b*c, a - b*c and b*c - a over float leaves, when the processor has
//   fused multiply-add: the fused single-precision instruction rounds the
//   exact value once; the test of the double value below tells whether the
//   x87's two roundings give that float too.
// - Any other tree, computed in SSE double precision (53 bits), carrying
//   with every value a bound B that holds both the double value and the x87
//   value within B of the exact value of the tree. The float stored is the
//   double rounded to a float, when the two ends of [D - 4B, D + 4B] round
//   to the same float (bit for bit, and not a NaN): rounding is monotonic,
//   so the x87 value, which lies inside, rounds to that float too.
// Otherwise (a value next to a rounding boundary, an infinity, a NaN, a
// division by zero) the statement's own x87 code runs from the cells in
// memory, which every statement keeps current, and the loop goes on from
// its result.
//
// The bounds, with u = 2^-49 (far above the rounding errors of doubles,
// 2^-53, and of the x87, 2^-64, and of the bounds' own arithmetic):
//   leaf (cell or constant)       B = 0 (exact in both)
//   a * b, both exact, their significands 53 bits or fewer together
//                                 B = 0 (exact in both)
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
// A tree whose last operation takes two exact values has B = u|D|, known
// without computing it: 4B is at most 64 units in the last place of D, so
// the test reads D's bits instead: its exponent inside the float's normal
// range (or D a zero, which then is the exact value) and its low 29 bits
// more than 64 away from the pattern of a float midpoint. An exact tree
// needs no test but the NaN one.
//
// Cells that a single-precision form reads or writes are held as floats,
// the others as doubles of their floats.
//
// The loop runs held only in the default floating-point environment (SSE:
// round to nearest, no flush to zero, all exceptions masked; x87: 64-bit
// precision, round to nearest), tested when it starts; otherwise its plain
// copy runs.
#include "script/codegen_float_loop.h"

#include <cmath>
#include <cstring>

#include "script/codegen_gen.h"
#include "script/codegen_region.h"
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
// Widest significand an exact double holds.
const int kDoubleBits = 53;
// The bit test of a relative bound: the low bits of a double below a
// float's significand, the pattern of a midpoint there, and the distance
// from it (in units of D's last place) inside which the x87's float may
// differ.
const uint32_t kBelowFloat = (1u << 29) - 1;
const uint32_t kMidpoint = 1u << 28;
const uint32_t kNearMidpoint = 64;
// Biased double exponents of the float's normal range.
const int kFloatLowestExponent = 1023 - 126;
const int kFloatExponents = 127 + 126;  // above the lowest

bool g_fused_allowed = true;

bool FusedAvailable() {
    static const bool has = __builtin_cpu_supports("avx") && __builtin_cpu_supports("fma");
    return has && g_fused_allowed;
}

// Significant bits of a finite double (0 for zero).
int Width(double v) {
    if (v == 0) return 0;
    int e;
    double m = std::fabs(std::frexp(v, &e));  // [0.5, 1)
    int width = kDoubleBits;
    uint64_t bits = (uint64_t)std::ldexp(m, kDoubleBits);
    while (width > 1 && !(bits & 1)) {
        bits >>= 1;
        width--;
    }
    return width;
}

// A value of the tree: its register, whether that register is a
// temporary, its bound's register (-1 for an exact or a relative value),
// whether its bound is u|z| not yet computed, the held cell it reads when
// that cell's double is kept, its significand's width when exact, and
// exponents bounding its magnitude when it is not zero (and its
// bound's).
struct Value {
    int v = -1;
    bool temporary = false;
    int b = -1;
    bool relative = false;
    int cell = -1;  // the held cell whose kept double this is
    int bits = kDoubleBits + 1;
    int low = 0, high = 0;
    int bound_low = 0;
    bool Exact() const { return b < 0 && !relative; }
};

// How a statement computes its float.
enum Form { FORM_DOUBLE, FORM_SINGLE, FORM_FUSED };

struct Plan {
    Form form = FORM_DOUBLE;
    int kind = 0;                      // the single operation, or the fused one's NODE_ADD / NODE_SUB
    bool product_first = false;        // fused: b*c - a
    const OpNode *a = nullptr;         // single: the operands; fused: the addend
    const OpNode *b = nullptr, *c = nullptr;  // fused: the factors
};

class FloatLoop {
public:
    FloatLoop(Fonction *f, std::vector<uint8_t> *code) : f_(f), code_(*code) {}

    bool Emit(int head, int slot, FloatLoopExits *exits) {
        OperationScaned *o = &f_->ops[head];
        if ((o->kind != TYPE_FORFAST && o->kind != TYPE_FORFASTFIXED) || o->step_tree) return false;
        if (!o->tree || !o->tree->int_ptr || !o->target_node || !o->target_node->operand2 ||
            !o->target_node->operand2->int_ptr)
            return false;
        counter_ = o->tree->int_ptr;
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
        // The statements' forms, and the cells held as floats.
        single_.assign(held_.size(), false);
        for (int k = body; k < close; k++) {
            OperationScaned *st = &f_->ops[k];
            plans_.push_back(PlanOf(st->tree));
            const Plan &p = plans_.back();
            if (p.form == FORM_DOUBLE) continue;
            for (const OpNode *n : {(const OpNode *)st->target_node, p.a, p.b, p.c}) {
                const int h = n ? HeldOf(n->float_ptr) : -1;
                if (h >= 0 && !n->int_ptr) single_[h] = true;
            }
        }
        // Each statement's own x87 code, for the turns the forms do not
        // settle.
        for (int k = body; k < close; k++)
            if (!X87Code(&f_->ops[k])) return false;

        base_ = held_[0];
        head_ = o;
        slot_ = slot;
        const size_t start = code_.size();
        if (!EmitLoop(o, body, close, exits)) {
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
    // A leaf whose value is a float: a float cell, a finite float constant,
    // or an int constant that a float holds.
    static bool FloatValued(const OpNode *n) {
        if (!IsLeaf(n)) return false;
        if (IsIntConst(n)) return (double)(float)n->number == (double)n->number;
        if (n->int_ptr) return false;
        return !IsConstLeaf(n) || std::isfinite(*n->float_ptr);
    }
    static bool IsProduct(const OpNode *n) {
        return n && !IsLeaf(n) && n->kind == NODE_MUL && FloatValued(n->operand1) && FloatValued(n->operand2);
    }
    static Plan PlanOf(const OpNode *t) {
        Plan p;
        const bool plain_sub = t->kind == NODE_SUB && !t->link;
        if (t->kind != NODE_ADD && t->kind != NODE_MUL && t->kind != NODE_DIV && !plain_sub) return p;
        const OpNode *x = t->operand1, *y = t->operand2;
        if (FloatValued(x) && FloatValued(y)) {
            p.form = FORM_SINGLE;
            p.kind = t->kind;
            p.a = x;
            p.b = y;
            return p;
        }
        if (!FusedAvailable() || (t->kind != NODE_ADD && !plain_sub)) return p;
        if (FloatValued(x) && IsProduct(y)) {
            p.a = x;
            p.b = y->operand1;
            p.c = y->operand2;
        } else if (IsProduct(x) && FloatValued(y)) {
            p.a = y;
            p.b = x->operand1;
            p.c = x->operand2;
            p.product_first = true;
        } else {
            return p;
        }
        p.form = FORM_FUSED;
        p.kind = t->kind;
        return p;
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
    // Multi-byte no-operations.
    void Nops(int n) {
        static const uint8_t kNop[9][9] = {{0x90},
                                           {0x66, 0x90},
                                           {0x0F, 0x1F, 0x00},
                                           {0x0F, 0x1F, 0x40, 0x00},
                                           {0x0F, 0x1F, 0x44, 0x00, 0x00},
                                           {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00},
                                           {0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00},
                                           {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
                                           {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}};
        while (n > 0) {
            const int k = n > 9 ? 9 : n;
            code_.insert(code_.end(), kNop[k - 1], kNop[k - 1] + k);
            n -= k;
        }
    }
    // The next `length` bytes, a compare and its jump, inside one block:
    // processors that take a jump crossing or ending at a block's end out
    // of their decoded-code cache run such loops several times slower.
    void InOneBlock(int length) {
        const int at = (int)(code_.size() % kLoopPieceAlign);
        if (at + length >= kLoopPieceAlign) Nops(kLoopPieceAlign - at);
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
    // SSE operation xmm(reg), dword cell: [r10 + disp32] when the cell
    // lies within reach of the loop's base cell, else through rax.
    void SseCell(uint8_t prefix, uint8_t op, int reg, const void *cell) {
        int32_t disp;
        if (!Reach(cell, &disp)) {
            Address(cell);
            SseRax(prefix, op, reg);
            return;
        }
        if (prefix) code_.push_back(prefix);
        code_.push_back((uint8_t)(0x41 | ((reg & 8) ? 4 : 0)));
        Bytes({0x0F, op, (uint8_t)(0x82 | ((reg & 7) << 3))});
        Imm32(disp);
    }
    bool Reach(const void *cell, int32_t *disp) const {
        const int64_t d = (int64_t)(intptr_t)cell - (int64_t)(intptr_t)base_;
        if (d < INT32_MIN || d > INT32_MAX) return false;
        *disp = (int32_t)d;
        return true;
    }
    // SSE operation xmm(reg), qword pool entry (rip-relative).
    void SsePool(uint8_t prefix, uint8_t op, int reg, int entry) {
        if (prefix) code_.push_back(prefix);
        if (reg & 8) code_.push_back(0x44);
        Bytes({0x0F, op, (uint8_t)(0x05 | ((reg & 7) << 3))});
        pool_fixups_.push_back({code_.size(), entry});
        Imm32(0);
    }
    // A VEX.128 operation on registers (three-byte form): pp 1 for 66,
    // 2 for F3, 3 for F2; map 1 for 0F, 2 for 0F38; vvvv the second
    // operand (for conversions, the register the upper half comes from).
    void Vex(int pp, int map, bool w, uint8_t op, int reg, int vvvv, int rm) {
        Bytes({0xC4, (uint8_t)(((reg & 8) ? 0 : 0x80) | 0x40 | ((rm & 8) ? 0 : 0x20) | map),
               (uint8_t)((w ? 0x80 : 0) | ((~vvvv & 15) << 3) | pp), op,
               (uint8_t)(0xC0 | ((reg & 7) << 3) | (rm & 7))});
    }
    // Fused multiply-add, scalar single (W0) or double (W1), with reg the
    // destination and vvvv the second operand.
    void Fused(uint8_t op, int reg, int second, int rm, bool doubles = false) {
        Vex(1, 2, doubles, op, reg, second, rm);
    }
    // Conversions between floats and doubles (cvtss2sd: F3, cvtsd2ss: F2,
    // op 5A) into a register of their own: in VEX form the upper half
    // comes from the mask register, which nothing writes, so the result
    // waits for its source only; else the register is cleared first.
    void Convert(uint8_t prefix, int to, int from) {
        if (vex_) {
            Vex(prefix == 0xF3 ? 2 : 3, 1, false, 0x5A, to, kMask, from);
            return;
        }
        Sse(0, 0x57, to, to);  // xorps
        Sse(prefix, 0x5A, to, from);
    }
    int PoolEntry(double v) {
        uint64_t bits;
        memcpy(&bits, &v, 8);
        pool_.push_back(bits);
        return (int)pool_.size() - 1;
    }
    int PoolFloat(float v) {
        uint32_t bits;
        memcpy(&bits, &v, 4);
        pool_.push_back(bits);
        return (int)pool_.size() - 1;
    }
    void MovApd(int to, int from) {
        if (to != from) Sse(0x66, 0x28, to, from);
    }
    void Arith(int kind, int to, int from) {  // addsd subsd mulsd divsd
        Sse(0xF2, ArithOp(kind), to, from);
    }
    static uint8_t ArithOp(int kind) {
        return kind == NODE_ADD ? 0x58 : kind == NODE_SUB ? 0x5C : kind == NODE_MUL ? 0x59 : 0x5E;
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
                x.bits = Width((double)n->number);
                x.v = Take();
                x.temporary = true;
                SsePool(0xF2, 0x10, x.v, PoolEntry((double)n->number));  // movsd
                return x;
            }
            x.low = 0;
            x.high = 31;
            x.bits = 32;
            if (n->int_ptr == counter_) {
                x.v = Take();
                x.temporary = true;
                if (vex_) {
                    Vex(3, 1, false, 0x2A, x.v, kMask, 11);  // vcvtsi2sd xmm, xmm7, r11d
                    return x;
                }
                Sse(0, 0x57, x.v, x.v);                                    // xorps
                Bytes({0xF2, (uint8_t)((x.v & 8) ? 0x45 : 0x41), 0x0F, 0x2A,  // cvtsi2sd xmm, r11d
                       (uint8_t)(0xC0 | ((x.v & 7) << 3) | 3)});
                return x;
            }
            Load(&x, n->int_ptr, 0xF2, 0x2A);  // cvtsi2sd xmm, dword [cell]
            return x;
        }
        x.bits = 24;
        if (IsConstLeaf(n)) {
            const float c = *n->float_ptr;
            if (!std::isfinite(c)) {
                failed_ = true;
                return x;
            }
            x.low = c != 0 ? Exponent(c) : 0;
            x.high = x.low + 1;
            x.bits = Width(c);
            x.v = Take();
            x.temporary = true;
            SsePool(0xF2, 0x10, x.v, PoolEntry((double)c));  // movsd
            return x;
        }
        x.low = -149;
        x.high = 128;
        const int held = HeldOf(n->float_ptr);
        if (held >= 0 && !single_[held]) {
            x.v = kFirstHeld + held;
            return x;
        }
        if (held >= 0) {
            // A cell read more than once converts once, into a register
            // kept for the statement.
            const bool kept = uses_[held] > 1;
            if (kept) x.cell = held;
            if (kept && widened_[held] >= 0) {
                x.v = widened_[held];
                return x;
            }
            x.v = Take();
            x.temporary = !kept;
            Convert(0xF3, x.v, kFirstHeld + held);
            if (kept) widened_[held] = x.v;
            return x;
        }
        Load(&x, n->float_ptr, 0xF3, 0x5A);  // cvtss2sd xmm, dword [cell]
        return x;
    }
    // A cell converted to a double into a new register (cleared first: the
    // conversions keep the register's upper half).
    void Load(Value *x, const void *cell, uint8_t prefix, uint8_t op) {
        x->v = Take();
        x->temporary = true;
        Sse(0, 0x57, x->v, x->v);  // xorps
        SseCell(prefix, op, x->v, cell);
    }
    // A relative value's bound, u|z|, into a register of its own.
    void Materialize(Value *x) {
        if (!x->relative) return;
        x->b = Take();
        RoundingTerm(x->b, x->v);
        x->relative = false;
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
    Value Binary(int kind, Value a, const OpNode *right) {
        // A division by a constant power of two whose reciprocal is a
        // normal float is a product by the reciprocal, exact in both.
        if (kind == NODE_DIV && IsConstLeaf(right)) {
            const double c = right->int_ptr ? (double)right->number : (double)*right->float_ptr;
            int e;
            const double m = c != 0 && std::isfinite(c) ? std::frexp(c, &e) : 0;
            if ((m == 0.5 || m == -0.5) && e >= -124 && e <= 126) return Scaled(a, 1.0 / c);
        }
        Value b = Tree(right);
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
    Value Scaled(Value a, double reciprocal) {
        Materialize(&a);
        Value z;
        const int k = Exponent(reciprocal);
        z.low = a.low + k - 1;
        z.high = a.high + k + 1;
        z.bound_low = z.low - 50;
        z.v = InPlace(a);
        z.temporary = true;
        SsePool(0xF2, 0x59, z.v, PoolEntry(reciprocal));
        if (a.Exact()) {
            // A power of two inside the normal range: exact in both.
            z.bits = a.bits;
        } else {
            SsePool(0xF2, 0x59, a.b, PoolEntry(std::fabs(reciprocal)));  // Ba |1/c|
            z.bound_low = std::min(z.bound_low, a.bound_low + k - 1);
            z.b = BoundOf(z.v, a.b);
        }
        Check(z);
        return z;
    }
    Value Combine(int kind, Value a, Value b) {
        Materialize(&a);
        Materialize(&b);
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
        const bool exact_operands = a.Exact() && b.Exact();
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
        // x*x of a cell the tree reads twice, those two reads: in place.
        if (a.cell >= 0 && a.cell == b.cell && uses_[a.cell] == 2) a.temporary = true;
        z.v = InPlace(a);
        z.temporary = true;
        Arith(kind, z.v, b.v);
        if (b.temporary) Free(b.v);
        if (exact_operands && kind == NODE_MUL && a.bits + b.bits <= kDoubleBits) {
            // The product is exact in both (and a normal double, below).
            z.bits = a.bits + b.bits;
        } else if (exact_operands) {
            z.relative = true;  // one rounding: B = u|z|, computed when needed
        } else {
            z.b = BoundOf(z.v, terms);
        }
        Check(z);
        return z;
    }
    void Check(const Value &z) {
        if (z.low < kLowestValue || (!z.Exact() && z.bound_low < kLowestBound)) failed_ = true;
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

    // How often the tree reads each held cell.
    void CountUses(const OpNode *n) {
        if (IsLeaf(n)) {
            const int h = n->int_ptr ? -1 : HeldOf(n->float_ptr);
            if (h >= 0) uses_[h]++;
            return;
        }
        CountUses(n->operand1);
        const OpNode *c = n;
        if (n->kind == NODE_SUB)
            while (c->link) {
                c = c->link;
                CountUses(c->operand1);
            }
        CountUses(c->operand2);
    }

    // ---- single-precision operands

    // The register holding a float leaf as a float: its held register, or
    // a new one loaded from the pool or the cell.
    int FloatOperand(const OpNode *n) {
        const int held = HeldOf(n->float_ptr);
        if (held >= 0 && !n->int_ptr) return kFirstHeld + held;
        const int r = Take();
        if (IsIntConst(n)) {
            SsePool(0xF3, 0x10, r, PoolFloat((float)n->number));  // movss
        } else if (IsConstLeaf(n)) {
            SsePool(0xF3, 0x10, r, PoolFloat(*n->float_ptr));
        } else {
            SseCell(0xF3, 0x10, r, n->float_ptr);  // movss
        }
        return r;
    }
    // target = a op b in single precision.
    void SingleOperation(const Plan &p, int target) {
        const uint8_t op = ArithOp(p.kind);
        if (target == kFirstHeld + HeldOf(p.a->float_ptr) && !p.a->int_ptr && IsConstLeaf(p.b)) {
            // target op= constant, the constant read from the pool.
            SsePool(0xF3, op, target, PoolFloat(p.b->int_ptr ? (float)p.b->number : *p.b->float_ptr));
            return;
        }
        const int a = FloatOperand(p.a), b = FloatOperand(p.b);
        const bool commutes = p.kind == NODE_ADD || p.kind == NODE_MUL;
        if (target == a) {
            Sse(0xF3, op, target, b);
        } else if (target == b && commutes) {
            Sse(0xF3, op, target, a);
        } else if (target == b) {
            const int t = Take();
            Sse(0, 0x28, t, a);  // movaps
            Sse(0xF3, op, t, b);
            Sse(0, 0x28, target, t);
        } else {
            Sse(0, 0x28, target, a);
            Sse(0xF3, op, target, b);
        }
    }
    // A float leaf's double into a new register.
    int DoubleOperand(const OpNode *n) {
        const int r = Take();
        const int held = HeldOf(n->float_ptr);
        if (held >= 0 && !n->int_ptr) {
            if (single_[held]) Convert(0xF3, r, kFirstHeld + held);
            else MovApd(r, kFirstHeld + held);
        } else if (IsIntConst(n)) {
            SsePool(0xF2, 0x10, r, PoolEntry((double)n->number));  // movsd
        } else if (IsConstLeaf(n)) {
            SsePool(0xF2, 0x10, r, PoolEntry((double)*n->float_ptr));
        } else {
            Sse(0, 0x57, r, r);                    // xorps
            SseCell(0xF3, 0x5A, r, n->float_ptr);  // cvtss2sd
        }
        return r;
    }
    // D = b*c + a, a - b*c or b*c - a in doubles: the product is exact,
    // so D is the exact value rounded once.
    int FusedDouble(const Plan &p) {
        const int d = DoubleOperand(p.a), b = DoubleOperand(p.b);
        const bool square = p.c->float_ptr == p.b->float_ptr && p.c->int_ptr == p.b->int_ptr;
        const int c = square ? b : DoubleOperand(p.c);
        Fused(p.kind == NODE_ADD ? 0xB9 : p.product_first ? 0xBB : 0xBD, d, b, c, true);
        return d;
    }
    // target = b*c + a, a - b*c or b*c - a, rounded once.
    void FusedOperation(const Plan &p, int target) {
        const int a = FloatOperand(p.a), b = FloatOperand(p.b), c = FloatOperand(p.c);
        // 231: target = b*c + target; 213: target = other*target + a.
        const uint8_t op231 = p.kind == NODE_ADD ? 0xB9 : p.product_first ? 0xBB : 0xBD;
        if (target == a) {
            Fused(op231, target, b, c);
        } else if (target == b || target == c) {
            Fused((uint8_t)(op231 - 0x10), target, target == b ? c : b, a);
        } else {
            Sse(0, 0x28, target, a);  // movaps
            Fused(op231, target, b, c);
        }
    }

    // ---- the tests

    struct Stub {
        std::vector<size_t> from;  // the jump fields leading to it
        size_t resume;
        int statement;  // index in x87_
        int held;
    };

    // Jumps to the stub when the float in `f` is a NaN.
    void NanTest(int f, Stub *s) {
        InOneBlock(4 + 6);
        Sse(0, 0x2E, f, f);                   // ucomiss
        s->from.push_back(Jump({0x0F, 0x8A}));  // jp
    }
    // Jumps to the stub unless both ends of [D - 4B, D + 4B] round to one
    // float that is not a NaN.
    void IntervalTest(const Value &root, Stub *s) {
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
        InOneBlock(2 + 6);
        Bytes({0x39, 0xC8});     // cmp eax, ecx
        s->from.push_back(Jump({0x0F, 0x85}));  // jne
        NanTest(hi, s);
    }
    // The same for B = u|D|, from D's bits; a zero D passes.
    void RelativeTest(int d, Stub *s, std::vector<std::pair<size_t, int>> *zeros) {
        MovQRax(d);
        // (low bits + midpoint + near) masked is at most 2 near exactly
        // when the low bits lie within near of the midpoint.
        Bytes({0x8D, 0x88});  // lea ecx, [rax + midpoint + near]
        Imm32((int32_t)(kMidpoint + kNearMidpoint));
        Bytes({0x81, 0xE1});  // and ecx, below
        Imm32((int32_t)kBelowFloat);
        InOneBlock(6 + 6);
        Bytes({0x81, 0xF9});  // cmp ecx, 2 near
        Imm32((int32_t)(2 * kNearMidpoint));
        s->from.push_back(Jump({0x0F, 0x86}));  // jbe stub
        // The exponent, the sign shifted out, against [r8, r8 + r9).
        Bytes({0x48, 0x01, 0xC0});  // add rax, rax
        Bytes({0x4C, 0x29, 0xC0});  // sub rax, r8
        InOneBlock(3 + 6);
        Bytes({0x4C, 0x39, 0xC8});  // cmp rax, r9
        zeros->push_back({Jump({0x0F, 0x83}), d});  // jae: a zero, or the stub
        zero_resume_.push_back(code_.size());
    }
    void MovQRax(int x) {  // movq rax, xmm(x)
        Bytes({0x66, (uint8_t)((x & 8) ? 0x4C : 0x48), 0x0F, 0x7E, (uint8_t)(0xC0 | ((x & 7) << 3))});
    }

    // ---- the loop

    void StoreCounter() {  // the variable's cell takes r11d
        int32_t disp;
        if (Reach(counter_, &disp)) {
            Bytes({0x45, 0x89, 0x9A});  // mov [r10 + disp32], r11d
            Imm32(disp);
            return;
        }
        Address(counter_);
        Bytes({0x44, 0x89, 0x18});  // mov [rax], r11d
    }
    // The registers the loop keeps: r10 the base cell, r8 and r9 the
    // relative test's exponent range, edx the limit (read once: no
    // statement of the loop writes an int cell).
    void LoadBases() {
        if (head_->kind == TYPE_FORFASTFIXED) {
            Bytes({0x8B, 0x54, 0x24, (uint8_t)slot_});  // mov edx, [rsp+slot]
        } else {
            Bytes({0x48, 0xBA});  // movabs rdx, limit
            Address64(head_->target_node->operand2->int_ptr);
            Bytes({0x8B, 0x12});  // mov edx, [rdx]
        }
        Bytes({0x49, 0xBA});  // movabs r10, base
        Address64(base_);
        Bytes({0x49, 0xB8});  // movabs r8, lowest exponent
        Address64((const void *)((uint64_t)kFloatLowestExponent << 53));
        Bytes({0x49, 0xB9});  // movabs r9, exponents
        Address64((const void *)((uint64_t)(kFloatExponents + 1) << 53));
    }
    void Address64(const void *a) {
        uint64_t v = (uint64_t)(uintptr_t)a;
        uint8_t b[8];
        memcpy(b, &v, 8);
        code_.insert(code_.end(), b, b + 8);
    }
    // Loads a held cell's register from memory.
    void LoadHeld(int k) {
        SseCell(0xF3, single_[k] ? 0x10 : 0x5A, kFirstHeld + k, held_[k]);  // movss or cvtss2sd
    }

    bool Statement(OperationScaned *st, const Plan &p, int index, std::vector<Stub> *stubs) {
        busy_ = 0;
        Stub s;
        s.held = HeldOf(st->target_node->float_ptr);
        s.statement = index;
        const int target = kFirstHeld + s.held;
        std::vector<std::pair<size_t, int>> zeros;
        int out = target;  // the float
        if (p.form == FORM_SINGLE) {
            SingleOperation(p, target);
            // A NaN operand passes through both units alike; of two NaNs
            // they pass on different ones.
            if (!IsConstLeaf(p.a) && !IsConstLeaf(p.b) && p.a->float_ptr != p.b->float_ptr) NanTest(target, &s);
        } else {
            uses_.assign(held_.size(), 0);
            widened_.assign(held_.size(), -1);
            CountUses(st->tree);
            Value root;
            if (p.form == FORM_FUSED) {
                root.v = FusedDouble(p);
                root.relative = true;
                FusedOperation(p, target);
            } else {
                root = Tree(st->tree);
                if (failed_) return false;
                if (!single_[s.held]) out = Take();
                Convert(0xF2, out, root.v);  // cvtsd2ss
            }
            if (root.relative) RelativeTest(root.v, &s, &zeros);
            else if (root.Exact()) NanTest(out, &s);
            else IntervalTest(root, &s);
        }
        SseCell(0xF3, 0x11, out, st->target_node->float_ptr);  // movss [cell], out
        if (out != target) Convert(0xF3, target, out);  // cvtss2sd
        if (failed_) return false;
        s.resume = code_.size();
        stubs->push_back(s);
        for (const auto &z : zeros) zero_tests_.push_back({z.first, z.second, stubs->size() - 1});
        return true;
    }

    bool EmitLoop(OperationScaned *o, int body, int close, FloatLoopExits *exits) {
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
        LoadBases();
        SsePool(0xF2, 0x10, kMask, kPoolMask);  // movsd xmm7, mask
        for (size_t k = 0; k < held_.size(); k++) LoadHeld((int)k);
        // The variable's cell is written when the loop leaves and before
        // the x87 code runs (a limit that is the variable's own cell never
        // lets the loop start).
        Nops((kLoopPieceAlign - (int)(code_.size() % kLoopPieceAlign)) % kLoopPieceAlign);
        const size_t top = code_.size();
        std::vector<Stub> stubs;
        for (int k = body; k < close; k++)
            if (!Statement(&f_->ops[k], plans_[k - body], k - body, &stubs)) return false;
        // Loop end: the variable advances (wrapping), then the quick test.
        Bytes({0x41, 0x81, 0xC3});  // add r11d, step
        Imm32(o->step);
        InOneBlock(3 + 6);
        Bytes({0x41, 0x39, 0xD3});  // cmp r11d, edx
        Patch(Jump({0x0F, 0x8C}), top);  // jl top
        // Out of the loop: the cell takes back the last value that passed.
        Bytes({0x41, 0x81, 0xEB});  // sub r11d, step
        Imm32(o->step);
        StoreCounter();
        exits->end_at = Jump({0xE9});
        // A D whose exponent is outside the float's normal range passes
        // when it is a zero.
        for (size_t z = 0; z < zero_tests_.size(); z++) {
            Patch(zero_tests_[z].at, code_.size());
            MovQRax(zero_tests_[z].d);
            Bytes({0x48, 0x01, 0xC0});  // add rax, rax
            stubs[zero_tests_[z].stub].from.push_back(Jump({0x0F, 0x85}));  // jnz stub
            Patch(Jump({0xE9}), zero_resume_[z]);
        }
        // The statements' own code, out of the way.
        for (const Stub &s : stubs) {
            if (s.from.empty()) continue;
            for (size_t at : s.from) Patch(at, code_.size());
            StoreCounter();
            const std::vector<uint8_t> &x87 = x87_[s.statement];
            code_.insert(code_.end(), x87.begin(), x87.end());
            LoadBases();
            LoadHeld(s.held);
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

    struct ZeroTest {
        size_t at;   // the ja's field
        int d;       // D's register
        size_t stub;
    };

    Fonction *f_;
    std::vector<uint8_t> &code_;
    const int32_t *counter_ = nullptr;
    const void *base_ = nullptr;  // the cell r10 points at
    OperationScaned *head_ = nullptr;
    int slot_ = 0;
    std::vector<float *> held_;
    std::vector<bool> single_;  // held as a float
    std::vector<int> uses_;     // reads of each held cell by the statement
    std::vector<int> widened_;  // the register holding a held float's double, or -1
    std::vector<Plan> plans_;
    std::vector<std::vector<uint8_t>> x87_;
    std::vector<uint64_t> pool_;
    std::vector<std::pair<size_t, int>> pool_fixups_;
    std::vector<ZeroTest> zero_tests_;
    std::vector<size_t> zero_resume_;
    unsigned busy_ = 0;
    bool failed_ = false;
    const bool vex_ = FusedAvailable();  // VEX forms (the processor has AVX)
};

}  // namespace

bool EmitFloatHeldLoop(Fonction *f, int head, int slot, std::vector<uint8_t> *code, FloatLoopExits *exits) {
    FloatLoop loop(f, code);
    return loop.Emit(head, slot, exits);
}

void AllowFusedFloatForms(bool allowed) { g_fused_allowed = allowed; }

}  // namespace codegen
