// Flat value lists: the value tree of an interpreted assignment made only of
// cells, constants, element and member reads and the four float
// operations, laid out once as a list
// of steps in evaluation order and run as a loop over a small stack. The
// steps read the same cells and do the same float operations in the same
// order as the evaluator's walk of the tree (int cells converted to float,
// a difference chain taking away its terms left to right before its last
// term is added or taken away), so every value is the tree's to the bit;
// what goes is a call and a dispatch per node. An element or member read
// works its place out when its step runs, at the point of the walk where
// the evaluator reads it, so an index's own calls keep their order.
#include <cstdlib>

#include "script/script_internal.h"

namespace {

enum {
    FLAT_INT,    // push the int cell as a float
    FLAT_FLOAT,  // push the float cell
    FLAT_ADD,    // the two values on top: below + top
    FLAT_SUB,
    FLAT_MUL,
    FLAT_DIV,
    FLAT_ADD_INT,  // the top value with a cell: top + cell
    FLAT_ADD_FLOAT,
    FLAT_SUB_INT,
    FLAT_SUB_FLOAT,
    FLAT_MUL_INT,
    FLAT_MUL_FLOAT,
    FLAT_DIV_INT,
    FLAT_DIV_FLOAT,
    FLAT_ELEM,  // push the value of the element or member read (its node)
    FLAT_END,
};

const int FLAT_MAX_STEPS = 64;
const int FLAT_MAX_DEPTH = 16;

struct Builder {
    ScriptFlatStep steps[FLAT_MAX_STEPS];
    int count = 0;
    int depth = 0, deepest = 0;
    int operations = 0;
    bool failed = false;

    void step(uint8_t code, const void *cell) {
        if (code >= FLAT_ADD && code < FLAT_END) operations++;  // a read counts as one
        if (count >= FLAT_MAX_STEPS - 1) {
            failed = true;
            return;
        }
        steps[count].code = code;
        steps[count].cell = cell;
        count++;
    }
    void push(const OpNode *leaf) {
        if (leaf->int_ptr) step(FLAT_INT, leaf->int_ptr);
        else if (leaf->float_ptr) step(FLAT_FLOAT, leaf->float_ptr);
        else step(FLAT_ELEM, leaf);
        if (++depth > deepest) deepest = depth;
        if (depth > FLAT_MAX_DEPTH) failed = true;
    }
    // Applies `code` (FLAT_ADD .. FLAT_DIV) to the value on top and the
    // operand's value: with a leaf operand one step reads its cell.
    void apply(uint8_t code, const OpNode *operand) {
        if (ScriptIsValueLeaf(operand)) {
            const uint8_t fused = (uint8_t)(FLAT_ADD_INT + 2 * (code - FLAT_ADD) + (operand->int_ptr ? 0 : 1));
            step(fused, operand->int_ptr ? (const void *)operand->int_ptr : (const void *)operand->float_ptr);
            return;
        }
        value(operand);
        step(code, nullptr);
        depth--;
    }
    // The steps that leave the node's value on top, as the evaluator
    // computes it; a node of any other kind fails the list.
    void value(const OpNode *n) {
        if (failed) return;
        if (!n) {
            failed = true;
            return;
        }
        if (ScriptIsValueLeaf(n) || ScriptIsElementRead(n)) {
            push(n);
            return;
        }
        switch (n->kind) {
        case NODE_ADD: value(n->operand1); apply(FLAT_ADD, n->operand2); return;
        case NODE_MUL: value(n->operand1); apply(FLAT_MUL, n->operand2); return;
        case NODE_DIV: value(n->operand1); apply(FLAT_DIV, n->operand2); return;
        case NODE_SUB: {
            value(n->operand1);
            const OpNode *c = n;
            while (c->link && !failed) {
                c = c->link;
                apply(FLAT_SUB, c->operand1);
            }
            apply(c->kind == NODE_ADD ? FLAT_ADD : FLAT_SUB, c->operand2);
            return;
        }
        default: failed = true; return;
        }
    }
};

}  // namespace

ScriptFlatStep *ScriptBuildFlatValue(const OpNode *tree) {
    // A cell alone, or one operation on two, is done in place already
    // (ScriptFloatOperand): a list pays from two operations on.
    if (!tree || ScriptIsValueLeaf(tree)) return nullptr;
    Builder b;
    b.value(tree);
    if (b.failed || b.depth != 1 || b.operations < 2) return nullptr;
    b.step(FLAT_END, nullptr);
    if (b.failed) return nullptr;
    ScriptFlatStep *out = (ScriptFlatStep *)malloc(sizeof(ScriptFlatStep) * (size_t)b.count);
    if (!out) return nullptr;
    for (int i = 0; i < b.count; i++) out[i] = b.steps[i];
    return out;
}

float ScriptRunFlatValue(Fonction *f, const ScriptFlatStep *s) {
    // The value on top stays in `top`, the ones below in `below` (a push
    // first spills the previous top, at the start a value never read).
    // Each step ends with its own jump to the next one's code (one branch
    // per kind of step to predict, where a loop round a switch has one for
    // all of them).
    static const void *const kCode[FLAT_END + 1] = {
        &&int_cell, &&float_cell, &&add,       &&sub,       &&mul,       &&div,        &&add_int,
        &&add_float, &&sub_int,   &&sub_float, &&mul_int,   &&mul_float, &&div_int,    &&div_float,
        &&elem,      &&end,
    };
    static_assert(FLAT_ELEM == 14 && FLAT_END == 15, "one entry per step code, in order");
    float below[FLAT_MAX_DEPTH + 1];
    int depth = 0;
    float top = 0.0f;
#define FLAT_NEXT goto *kCode[(++s)->code]
#define FLAT_CELL_INT ((float)*(const int32_t *)s->cell)
#define FLAT_CELL_FLOAT (*(const float *)s->cell)
    goto *kCode[s->code];
int_cell:
    below[depth++] = top;
    top = FLAT_CELL_INT;
    FLAT_NEXT;
float_cell:
    below[depth++] = top;
    top = FLAT_CELL_FLOAT;
    FLAT_NEXT;
elem:
    below[depth++] = top;
    top = ScriptElementFloat(f, (OpNode *)s->cell);
    FLAT_NEXT;
add:
    top = below[--depth] + top;
    FLAT_NEXT;
sub:
    top = below[--depth] - top;
    FLAT_NEXT;
mul:
    top = below[--depth] * top;
    FLAT_NEXT;
div:
    top = below[--depth] / top;
    FLAT_NEXT;
add_int:
    top = top + FLAT_CELL_INT;
    FLAT_NEXT;
add_float:
    top = top + FLAT_CELL_FLOAT;
    FLAT_NEXT;
sub_int:
    top = top - FLAT_CELL_INT;
    FLAT_NEXT;
sub_float:
    top = top - FLAT_CELL_FLOAT;
    FLAT_NEXT;
mul_int:
    top = top * FLAT_CELL_INT;
    FLAT_NEXT;
mul_float:
    top = top * FLAT_CELL_FLOAT;
    FLAT_NEXT;
div_int:
    top = top / FLAT_CELL_INT;
    FLAT_NEXT;
div_float:
    top = top / FLAT_CELL_FLOAT;
    FLAT_NEXT;
end:
    return top;
#undef FLAT_NEXT
#undef FLAT_CELL_INT
#undef FLAT_CELL_FLOAT
}
