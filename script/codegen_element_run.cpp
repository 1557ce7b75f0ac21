// Element runs placed by loop and whole pieces. A statement's own piece
// computes each index into a temporary cell with the int expression code
// (or on the x87 stack for a store's index), reads it back for the bound
// check and again for the access, and passes its value through the result
// slot and the value slot; in a loop each of those store and reload pairs
// lies on the chain from one turn to the next. Here an index is computed in
// ecx, from the register counting the loop where there is one, and the
// value goes through the value slot once, which rounds it to a float as the
// result slot does. The x87 operations, their operands and their order are
// those of the register form (codegen_reg.cpp), and the stores those of the
// element and field store templates, so every cell and element ends with
// the bits the statement's own piece gives.
#include "script/codegen_element_run.h"

#include <cstring>
#include <initializer_list>

#include "script/codegen_gen.h"
#include "script/codegen_whole.h"

namespace codegen {

namespace {

// Bounds below which an index a wrapping int sum forms and the exact one the
// x87 forms for a store's index lie on the same side: an index computed as a
// leaf plus or minus a constant under 2^16 that wraps past the int range
// lands at 2^31 - 2^16 or beyond as an unsigned value, outside such a bound,
// as the x87's integer indefinite is.
const int32_t kStoreBoundLimit = 1 << 30;
const int32_t kStoreOffsetLimit = 1 << 16;
// Values the x87 stack may hold, as the register form counts them.
const int kX87Registers = 8;

bool ArrayNode(int k) {
    return k == NODE_LOCAL_INT_ELEM || k == NODE_GLOBAL_INT_ELEM || k == NODE_LOCAL_FLOAT_ELEM ||
           k == NODE_GLOBAL_FLOAT_ELEM;
}
bool IntArrayNode(int k) { return k == NODE_LOCAL_INT_ELEM || k == NODE_GLOBAL_INT_ELEM; }
bool FieldNode(int k) {
    return k == NODE_GLOBAL_MEMBER_INT || k == NODE_GLOBAL_MEMBER_FLOAT || k == NODE_LOCAL_MEMBER_INT ||
           k == NODE_LOCAL_MEMBER_FLOAT;
}
bool IntFieldNode(int k) { return k == NODE_GLOBAL_MEMBER_INT || k == NODE_LOCAL_MEMBER_INT; }

// Multiplier and shift that give the quotient of any int by the divisor
// (|d| >= 2, not a power of two) rounded toward zero: the high half of the
// product, corrected by the dividend where the multiplier's sign differs
// from the divisor's, shifted, plus one when negative (Hacker's Delight).
struct Magic {
    int32_t multiplier;
    int shift;
};
Magic SignedMagic(int32_t d) {
    const uint32_t two31 = 0x80000000u;
    const uint32_t ad = d < 0 ? 0u - (uint32_t)d : (uint32_t)d;
    const uint32_t t = two31 + ((uint32_t)d >> 31);
    const uint32_t anc = t - 1 - t % ad;
    int p = 31;
    uint32_t q1 = two31 / anc, r1 = two31 - q1 * anc;
    uint32_t q2 = two31 / ad, r2 = two31 - q2 * ad;
    uint32_t delta;
    do {
        p++;
        q1 *= 2;
        r1 *= 2;
        if (r1 >= anc) {
            q1++;
            r1 -= anc;
        }
        q2 *= 2;
        r2 *= 2;
        if (r2 >= ad) {
            q2++;
            r2 -= ad;
        }
        delta = ad - r2;
    } while (q1 < delta || (q1 == delta && r1 == 0));
    Magic g;
    g.multiplier = (int32_t)(q2 + 1);
    if (d < 0) g.multiplier = -g.multiplier;
    g.shift = p - 32;
    return g;
}

class ElementRun {
public:
    ElementRun(Fonction *f, const CellRegister &register_of, std::vector<uint8_t> *code)
        : f_(f), register_of_(register_of), code_(*code) {}

    bool Statement(OperationScaned *st) {
        const int mode = !st->op ? -1 : st->op[0] == '=' ? 0 : st->op[0] == '+' ? 1 : st->op[0] == '-' ? 2 : -1;
        OpNode *target = st->target_node, *value = st->tree;
        if (mode < 0 || !target || !value) return false;
        depth_ = 0;
        if (target->int_ptr || target->float_ptr) return Direct(target, value, mode);
        if (target->link2) return false;
        if (ArrayNode(target->kind)) return ArrayStore(st, target, value, mode);
        if (FieldNode(target->kind)) return FieldStore(st, target, value, mode);
        return false;
    }

private:
    // ---- bytes
    void Bytes(std::initializer_list<uint8_t> b) { code_.insert(code_.end(), b.begin(), b.end()); }
    void Imm32(int32_t v) {
        uint8_t b[4];
        memcpy(b, &v, 4);
        code_.insert(code_.end(), b, b + 4);
    }
    void Address(int r, const void *a) {  // movabs r64, a (rax, rcx or rdx)
        Bytes({0x48, (uint8_t)(0xB8 | r)});
        uint64_t v = (uint64_t)(uintptr_t)a;
        uint8_t b[8];
        memcpy(b, &v, 8);
        code_.insert(code_.end(), b, b + 8);
    }
    // An x87 operation on dword [rax] (opcode, ModRM reg field).
    void X87Rax(uint8_t opcode, int reg, const void *cell) {
        Address(0, cell);
        Bytes({opcode, (uint8_t)(reg << 3)});
    }
    void MovRegReg(int from, int to) {  // mov r32 to, r32 from
        const uint8_t rex = 0x40 | ((from & 8) ? 4 : 0) | ((to & 8) ? 1 : 0);
        if (rex != 0x40) code_.push_back(rex);
        Bytes({0x89, (uint8_t)(0xC0 | ((from & 7) << 3) | (to & 7))});
    }
    // A short forward jump whose rel8 PatchShort fills; false when the code
    // between would not fit one.
    size_t Short(uint8_t opcode) {
        Bytes({opcode, 0x00});
        return code_.size();
    }
    bool PatchShort(size_t end) {
        if (end == 0) return true;  // no jump was placed
        const size_t d = code_.size() - end;
        if (d > 127) return false;
        code_[end - 1] = (uint8_t)d;
        return true;
    }

    // ---- int leaves and indexes
    struct Leaf {
        bool constant = false;
        int32_t value = 0;
        int reg = -1;
        const int32_t *cell = nullptr;
        bool ranged = false;  // the values it takes lie in [low, high]
        int64_t low = 0, high = 0;
    };
    bool LeafOf(const OpNode *n, Leaf *s) const {
        if (!IsIntLeaf(n)) return false;
        *s = Leaf();
        if (IsIntConst(n)) {
            s->constant = s->ranged = true;
            s->value = n->number;
            s->low = s->high = n->number;
        } else {
            const CellPlace p = register_of_(n->int_ptr);
            s->cell = n->int_ptr;
            s->reg = p.reg;
            s->ranged = p.ranged;
            s->low = p.low;
            s->high = p.high;
        }
        return true;
    }
    void LoadLeaf(int r, const Leaf &s) {  // r: eax, ecx or edx
        if (s.constant) {
            code_.push_back((uint8_t)(0xB8 | r));
            Imm32(s.value);
        } else if (s.reg >= 0) {
            MovRegReg(s.reg, r);
        } else {
            Address(r, s.cell);
            Bytes({0x8B, (uint8_t)((r << 3) | r)});  // mov r32, [r64]
        }
    }
    // An index: a leaf, a sum or difference of two leaves, or a leaf's
    // remainder by a leaf.
    struct Index {
        int kind = 0;  // 0 leaf, NODE_ADD, NODE_SUB, NODE_MOD
        Leaf a, b;
    };
    // `store` for a store's index, which the x87 may form: then a sum or
    // difference needs a constant under 2^16 for its second leaf.
    bool IndexOf(const OpNode *ix, bool store, Index *out) const {
        *out = Index();
        if (!ix) {
            out->a.constant = true;
            return true;
        }
        if (LeafOf(ix, &out->a)) return true;
        if (ix->kind != NODE_ADD && ix->kind != NODE_SUB && ix->kind != NODE_MOD) return false;
        if (ix->link || !LeafOf(ix->operand1, &out->a) || !LeafOf(ix->operand2, &out->b)) return false;
        out->kind = ix->kind;
        if (store && ix->kind != NODE_MOD &&
            (!out->b.constant || out->b.value <= -kStoreOffsetLimit || out->b.value >= kStoreOffsetLimit))
            return false;
        return true;
    }
    // ecx = eax's remainder by the divisor (eax and edx change): the
    // template's values for a divisor of 0 and -1, the sign of the dividend
    // otherwise.
    void Remainder(const Leaf &d, bool dividend_not_negative = false) {
        if (d.constant && (d.value == 1 || d.value == -1)) {
            Bytes({0x31, 0xC9});  // xor ecx, ecx
            return;
        }
        if (d.constant && d.value == 0) {
            Bytes({0xB9});  // mov ecx, the remainder by zero
            Imm32(SCRIPT_REMAINDER_BY_ZERO);
            return;
        }
        if (d.constant && d.value != INT32_MIN) {
            const uint32_t m = d.value < 0 ? 0u - (uint32_t)d.value : (uint32_t)d.value;
            if ((m & (m - 1)) == 0) {
                // By 2^k: a dividend that is never negative keeps its low
                // bits; otherwise a negative one is biased by 2^k - 1, keeps
                // its low bits and loses the bias.
                int k = 0;
                while ((1u << k) != m) k++;
                if (dividend_not_negative) {
                    Bytes({0x25});  // and eax, 2^k - 1
                    Imm32((int32_t)(m - 1));
                    Bytes({0x89, 0xC1});  // mov ecx, eax
                    return;
                }
                Bytes({0x89, 0xC2});              // mov edx, eax
                Bytes({0xC1, 0xFA, 0x1F});        // sar edx, 31
                Bytes({0xC1, 0xEA, (uint8_t)(32 - k)});  // shr edx, 32 - k
                Bytes({0x01, 0xD0});              // add eax, edx
                Bytes({0x25});                    // and eax, 2^k - 1
                Imm32((int32_t)(m - 1));
                Bytes({0x29, 0xD0});              // sub eax, edx
                Bytes({0x89, 0xC1});              // mov ecx, eax
                return;
            }
            // The quotient from the multiplier, then the dividend less the
            // quotient times the divisor: idiv's remainder, without idiv.
            const Magic g = SignedMagic(d.value);
            Bytes({0x89, 0xC1, 0xB8});  // mov ecx, eax; mov eax, multiplier
            Imm32(g.multiplier);
            Bytes({0xF7, 0xE9});  // imul ecx (edx = the high half)
            if (d.value > 0 && g.multiplier < 0) Bytes({0x01, 0xCA});  // add edx, ecx
            if (d.value < 0 && g.multiplier > 0) Bytes({0x29, 0xCA});  // sub edx, ecx
            if (g.shift > 0) Bytes({0xC1, 0xFA, (uint8_t)g.shift});    // sar edx, shift
            Bytes({0x89, 0xD0, 0xC1, 0xE8, 0x1F, 0x01, 0xC2});         // mov eax, edx; shr eax, 31; add edx, eax
            Bytes({0x69, 0xD2});                                       // imul edx, edx, divisor
            Imm32(d.value);
            Bytes({0x29, 0xD1});  // sub ecx, edx
            return;
        }
        LoadLeaf(1, d);
        Bytes({0x85, 0xC9});  // test ecx, ecx
        const size_t not_zero = Short(0x75);
        Bytes({0xB9});  // mov ecx, the remainder by zero
        Imm32(SCRIPT_REMAINDER_BY_ZERO);
        const size_t done1 = Short(0xEB);
        PatchShort(not_zero);
        Bytes({0x83, 0xF9, 0xFF});  // cmp ecx, -1
        const size_t divide = Short(0x75);
        Bytes({0x31, 0xC9});  // xor ecx, ecx
        const size_t done2 = Short(0xEB);
        PatchShort(divide);
        Bytes({0x99, 0xF7, 0xF9, 0x89, 0xD1});  // cdq; idiv ecx; mov ecx, edx
        PatchShort(done1);
        PatchShort(done2);
    }
    // ecx = the index, in wrapping ints (eax and edx may change).
    void EmitIndex(const Index &ix) {
        if (ix.kind == NODE_MOD) {
            LoadLeaf(0, ix.a);
            Remainder(ix.b, ix.a.ranged && ix.a.low >= 0);
            return;
        }
        LoadLeaf(1, ix.a);
        if (ix.kind == 0) return;
        const bool add = ix.kind == NODE_ADD;
        if (ix.b.constant) {
            Bytes({0x81, (uint8_t)(add ? 0xC1 : 0xE9)});  // add / sub ecx, imm32
            Imm32(ix.b.value);
        } else if (ix.b.reg >= 0) {
            const int r = ix.b.reg;
            if (r & 8) code_.push_back(0x44);
            Bytes({(uint8_t)(add ? 0x01 : 0x29), (uint8_t)(0xC1 | ((r & 7) << 3))});  // add / sub ecx, r32
        } else {
            Address(2, ix.b.cell);
            Bytes({(uint8_t)(add ? 0x03 : 0x2B), 0x0A});  // add / sub ecx, [rdx]
        }
    }
    // Whether every value the index may take lies in [0, limit): its
    // leaves' ranges, with a sum or difference that stays an int (where the
    // wrapping and the exact value agree).
    static bool Inside(const Index &ix, int32_t limit) {
        const Leaf &a = ix.a, &b = ix.b;
        int64_t low, high;
        if (!a.ranged) return false;
        if (ix.kind == 0) {
            low = a.low;
            high = a.high;
        } else if (ix.kind == NODE_MOD) {
            if (!b.constant || b.value == INT32_MIN) return false;
            const int64_t m = b.value < 0 ? -(int64_t)b.value : b.value;
            if (m <= 1) {
                low = high = b.value == 0 ? SCRIPT_REMAINDER_BY_ZERO : 0;
            } else {
                // The remainder has the dividend's sign and is below the
                // divisor in magnitude, and below the dividend.
                low = a.low >= 0 ? 0 : (a.low > -(m - 1) ? a.low : -(m - 1));
                high = a.high <= 0 ? 0 : (a.high < m - 1 ? a.high : m - 1);
            }
        } else {
            if (!b.ranged) return false;
            low = ix.kind == NODE_ADD ? a.low + b.low : a.low - b.high;
            high = ix.kind == NODE_ADD ? a.high + b.high : a.high - b.low;
            if (low < INT32_MIN || high > INT32_MAX) return false;
        }
        return low >= 0 && high < limit;
    }
    // An index inside the bound that is a never negative counter's
    // register plus a constant: the element is read at the storage moved by
    // the constant, with the register as the index.
    static bool Direct(const Index &ix, int32_t limit, int *reg, int64_t *offset) {
        const Leaf &a = ix.a, &b = ix.b;
        if (!Inside(ix, limit) || a.reg < 0 || !a.ranged || a.low < 0) return false;
        if (ix.kind != 0 && !((ix.kind == NODE_ADD || ix.kind == NODE_SUB) && b.constant)) return false;
        *reg = a.reg;
        *offset = ix.kind == 0 ? 0 : ix.kind == NODE_ADD ? (int64_t)b.value : -(int64_t)b.value;
        return true;
    }
    // opcode and ModRM reg field with [rdx + reg*4].
    void AtRdxScaled(uint8_t opcode, int field, int reg) {
        if (reg & 8) code_.push_back(0x42);  // REX.X
        Bytes({opcode, (uint8_t)(0x04 | (field << 3)), (uint8_t)(0x80 | ((reg & 7) << 3) | 2)});
    }
    // cmp ecx, bound; jae (its rel8 returned for PatchShort), or nothing
    // (0) when the index cannot lie outside.
    size_t Check(const Index &ix, int32_t limit) {
        if (Inside(ix, limit)) return 0;
        checks_++;
        Bytes({0x81, 0xF9});
        Imm32(limit);
        return Short(0x73);
    }
    bool FixedBound(const OpNode *n, Variable *v, int32_t *limit) const {
        const IndexBound b = NodeBound(f_, n, v);
        if (!b.checked || b.cell) return false;
        *limit = b.limit;
        return true;
    }

    // ---- the register form's value on the x87 stack
    bool Pushed() { return ++depth_ <= kX87Registers; }
    bool Push(OpNode *n) {
        if (!n) return false;
        if (IsLeaf(n)) {
            if (!Pushed()) return false;
            X87Rax(n->int_ptr ? 0xDB : 0xD9, 0, n->int_ptr ? (const void *)n->int_ptr : (const void *)n->float_ptr);
            return true;
        }
        switch (n->kind) {
        case NODE_ADD: return Push(n->operand1) && Combine(n->operand2, 0);
        case NODE_MUL: return Push(n->operand1) && Combine(n->operand2, 1);
        case NODE_DIV: return Push(n->operand1) && Combine(n->operand2, 6);
        case NODE_SUB: {
            if (!Push(n->operand1)) return false;
            OpNode *c = n;
            while (c->link) {
                c = c->link;
                if (!Combine(c->operand1, 4)) return false;
            }
            return Combine(c->operand2, c->kind == NODE_ADD ? 0 : 4);
        }
        case NODE_MOD: return IntRemainder(n);
        default: return (ArrayNode(n->kind) || FieldNode(n->kind)) && Element(n);
        }
    }
    // Top op= b: ModRM reg 0 add, 1 mul, 4 sub, 6 div; a leaf from memory,
    // anything else pushed and combined popping.
    bool Combine(OpNode *b, int op) {
        if (IsIntLeaf(b)) {
            X87Rax(0xDA, op, b->int_ptr);
            return true;
        }
        if (IsFloatLeaf(b)) {
            X87Rax(0xD8, op, b->float_ptr);
            return true;
        }
        if (!Push(b)) return false;
        depth_--;
        static const uint8_t popping[8] = {0xC1, 0xC9, 0, 0, 0xE9, 0, 0xF9, 0};  // faddp fmulp fsubp fdivp
        Bytes({0xDE, popping[op]});
        return true;
    }
    // A remainder of int values, pushed: both operands pass through the
    // x87 and back unchanged (ints are exact there), so the template's int
    // remainder of the two is computed from them directly.
    bool IntRemainder(OpNode *n) {
        Leaf d;
        if (!LeafOf(n->operand2, &d) || !IntValue(n->operand1)) return false;
        Remainder(d);
        if (!Pushed()) return false;
        Address(0, &f_->CodegenCells().int_temps[0]);
        Bytes({0x89, 0x08, 0xDB, 0x00});  // mov [rax], ecx; fild dword [rax]
        return true;
    }
    // eax = an int leaf, or an element of an int array (0 outside its bound).
    bool IntValue(OpNode *n) {
        Leaf s;
        if (LeafOf(n, &s)) {
            LoadLeaf(0, s);
            return true;
        }
        if (!n || n->link2 || !IntArrayNode(n->kind)) return false;
        Variable *v = NodeVariable(f_, n);
        Index ix;
        int32_t limit;
        if (!v || !v->int_storage || !FixedBound(n, v, &limit) || !IndexOf(n->link, false, &ix)) return false;
        int reg;
        int64_t offset;
        if (Direct(ix, limit, &reg, &offset)) {
            Address(2, v->int_storage + offset);
            AtRdxScaled(0x8B, 0, reg);  // mov eax, [rdx+reg*4]
            return true;
        }
        EmitIndex(ix);
        size_t out = 0;
        if (!Inside(ix, limit)) {
            Bytes({0xB8});  // mov eax, 0 (the flags stay)
            Imm32(0);
            out = Check(ix, limit);
        }
        Address(2, v->int_storage);
        Bytes({0x8B, 0x04, 0x8A});  // mov eax, [rdx+rcx*4]
        return PatchShort(out);
    }
    // An array element or a structure field pushed, 0 outside the bound.
    bool Element(OpNode *n) {
        if (n->link2) return false;
        Variable *v = NodeVariable(f_, n);
        const bool field = FieldNode(n->kind);
        const bool int_value = field ? IntFieldNode(n->kind) : IntArrayNode(n->kind);
        const void *storage = int_value ? (const void *)(v ? v->int_storage : nullptr)
                                        : (const void *)(v ? v->float_storage : nullptr);
        int offset = 0, size = 0;
        Index ix;
        int32_t limit;
        if (!v || !storage || !FixedBound(n, v, &limit) || !IndexOf(n->link, false, &ix)) return false;
        if (field && (!n->link || !FieldLayout(f_, n, &offset, &size))) return false;
        if (!Pushed()) return false;
        const uint8_t load = int_value ? 0xDB : 0xD9;
        int reg;
        int64_t moved;
        if (!field && Direct(ix, limit, &reg, &moved)) {
            Address(2, (const char *)storage + 4 * moved);
            AtRdxScaled(load, 0, reg);  // f(i)ld [rdx+reg*4]
            return true;
        }
        EmitIndex(ix);
        const size_t out = Check(ix, limit);
        if (field) {
            Bytes({0x69, 0xC1});  // imul eax, ecx, stride
            Imm32(size * 4);
            Address(2, (const char *)storage + 4 * offset);
            Bytes({load, 0x04, 0x02});  // f(i)ld [rdx+rax]
        } else {
            Address(2, storage);
            Bytes({load, 0x04, 0x8A});  // f(i)ld [rdx+rcx*4]
        }
        if (!out) return true;
        const size_t over = Short(0xEB);
        if (!PatchShort(out)) return false;
        Bytes({0xD9, 0xEE});  // fldz
        return PatchShort(over);
    }
    // The value popped into the value slot, rounded to a float as the
    // result slot rounds it.
    bool ValueToSlot(OpNode *value) {
        if (!Push(value)) return false;
        depth_--;
        X87Rax(0xD9, 3, &f_->store_value);  // fstp dword
        return true;
    }

    // ---- statements
    // A cell's =, += or -= of a computed value, as the statement's piece.
    bool Direct(OpNode *target, OpNode *value, int mode) {
        if (IsLeaf(value) || !Push(value)) return false;
        depth_--;
        const bool int_target = target->int_ptr != nullptr;
        const void *cell = int_target ? (const void *)target->int_ptr : (const void *)target->float_ptr;
        Address(0, cell);
        if (mode == 1) Bytes({(uint8_t)(int_target ? 0xDA : 0xD8), 0x00});  // fiadd / fadd [rax]
        if (mode == 2) Bytes({(uint8_t)(int_target ? 0xDA : 0xD8), 0x28});  // fisubr / fsubr [rax]
        if (int_target) Bytes({0xDB, 0x08});  // fisttp [rax]
        else Bytes({0xD9, 0x18});             // fstp [rax]
        return true;
    }
    bool ArrayStore(OperationScaned *st, OpNode *target, OpNode *value, int mode) {
        Variable *v = NodeVariable(f_, target);
        const bool int_element = IntArrayNode(target->kind);
        Index ix;
        int32_t limit;
        if (!v || !FixedBound(target, v, &limit) || limit >= kStoreBoundLimit || !IndexOf(target->link, true, &ix))
            return false;
        if ((void *)st->storage_ref != (void *)(int_element ? (void *)&v->int_storage : (void *)&v->float_storage))
            return false;
        // The value's cell: a leaf itself, else the value slot.
        const bool leaf = IsLeaf(value);
        if (!leaf && !ValueToSlot(value)) return false;
        const bool int_value = leaf && value->int_ptr;
        const void *cell = !leaf ? (const void *)&f_->store_value
                           : int_value ? (const void *)value->int_ptr : (const void *)value->float_ptr;
        EmitIndex(ix);
        const size_t out = Check(ix, limit);
        Address(0, st->storage_ref);
        Bytes({0x48, 0x8B, 0x00});  // mov rax, [rax]
        if (int_element) {
            if (int_value) {
                Leaf s;
                LeafOf(value, &s);
                LoadLeaf(2, s);
            } else {
                Address(2, cell);
                Bytes({0xD9, 0x02});  // fld dword [rdx]
                if (mode == 0) {
                    Bytes({0xDB, 0x0C, 0x88});  // fisttp [rax+rcx*4]
                    return PatchShort(out);
                }
                // Truncated through the conversion cell, then combined.
                Address(2, &script_code_temp_value);
                Bytes({0xDB, 0x0A, 0x8B, 0x12});  // fisttp [rdx]; mov edx, [rdx]
            }
            Bytes({(uint8_t)(mode == 0 ? 0x89 : mode == 1 ? 0x01 : 0x29), 0x14, 0x88});  // op [rax+rcx*4], edx
            return PatchShort(out);
        }
        Bytes({0x48, 0x8D, 0x04, 0x88});  // lea rax, [rax+rcx*4]
        Address(2, cell);
        const uint8_t load = int_value ? 0xDB : 0xD9;
        if (mode == 2) Bytes({0xD9, 0x00, (uint8_t)(int_value ? 0xDA : 0xD8), 0x22});  // fld [rax]; f(i)sub [rdx]
        else Bytes({load, 0x02});                                                  // f(i)ld [rdx]
        if (mode == 1) Bytes({0xD8, 0x00});                                         // fadd [rax]
        Bytes({0xD9, 0x18});                                                        // fstp [rax]
        return PatchShort(out);
    }
    bool FieldStore(OperationScaned *st, OpNode *target, OpNode *value, int mode) {
        Variable *v = NodeVariable(f_, target);
        const bool int_field = IntFieldNode(target->kind);
        Index ix;
        int32_t limit;
        int offset, size;
        if (!v || !v->int_storage || !target->link || !FixedBound(target, v, &limit) || limit >= kStoreBoundLimit ||
            !IndexOf(target->link, true, &ix) || !FieldLayout(f_, target, &offset, &size))
            return false;
        if ((void *)st->storage_ref != (void *)(v->int_storage + offset) || st->member_offset != size) return false;
        // Every value, an int cell too, reaches the field through the value
        // slot's float.
        if (!ValueToSlot(value)) return false;
        EmitIndex(ix);
        const size_t out = Check(ix, limit);
        Bytes({0x48, 0x69, 0xC1});  // imul rax, rcx, stride
        Imm32(size * 4);
        Address(2, st->storage_ref);
        Bytes({0x48, 0x01, 0xD0});  // add rax, rdx
        Address(2, &f_->store_value);
        if (mode == 2) Bytes({(uint8_t)(int_field ? 0xDB : 0xD9), 0x00, 0xD8, 0x22});  // f(i)ld [rax]; fsub [rdx]
        else Bytes({0xD9, 0x02});                                                    // fld [rdx]
        if (mode == 1) Bytes({(uint8_t)(int_field ? 0xDA : 0xD8), 0x00});           // f(i)add [rax]
        Bytes({(uint8_t)(int_field ? 0xDB : 0xD9), (uint8_t)(int_field ? 0x08 : 0x18)});  // fisttp / fstp [rax]
        return PatchShort(out);
    }

public:
    int checks_ = 0;  // bound checks placed

private:
    Fonction *f_;
    const CellRegister &register_of_;
    std::vector<uint8_t> &code_;
    int depth_ = 0;
};

}  // namespace

bool EmitElementRun(Fonction *f, int first, int end, const CellRegister &register_of, std::vector<uint8_t> *code,
                    int *checks) {
    const FonctionCodeGen &cg = f->CodegenCells();
    if (!cg.original_kinds) return false;
    const size_t start = code->size();
    ElementRun run(f, register_of, code);
    for (int k = first; k < end; k++) {
        OperationScaned *st = &f->ops[k];
        if (cg.original_kinds[k] != TYPE_OPERATION || (cg.memory_forms && cg.memory_forms[k]) ||
            HasCall(st->tree) || !run.Statement(st)) {
            code->resize(start);
            return false;
        }
    }
    if (checks) *checks = run.checks_;
    return true;
}

}  // namespace codegen
