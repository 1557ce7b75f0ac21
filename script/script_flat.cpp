// Flat value lists: the value tree of an interpreted assignment made only of
// cells, constants and the four float operations, laid out once as a list
// of steps in evaluation order and run as a loop over a small stack. The
// steps read the same cells and do the same float operations in the same
// order as the evaluator's walk of the tree (int cells converted to float,
// a difference chain taking away its terms left to right before its last
// term is added or taken away), so every value is the tree's to the bit;
// what goes is a call and a dispatch per node.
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
        if (code >= FLAT_ADD && code < FLAT_END) operations++;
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
        else step(FLAT_FLOAT, leaf->float_ptr);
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
        if (ScriptIsValueLeaf(n)) {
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

float ScriptRunFlatValue(const ScriptFlatStep *s) {
    // The value on top stays in `top`, the ones below in `below` (a push
    // first spills the previous top, at the start a value never read).
    float below[FLAT_MAX_DEPTH + 1];
    int depth = 0;
    float top = 0.0f;
    for (;; s++) {
        switch (s->code) {
        case FLAT_INT:
            below[depth++] = top;
            top = (float)*(const int32_t *)s->cell;
            break;
        case FLAT_FLOAT:
            below[depth++] = top;
            top = *(const float *)s->cell;
            break;
        case FLAT_ADD: top = below[--depth] + top; break;
        case FLAT_SUB: top = below[--depth] - top; break;
        case FLAT_MUL: top = below[--depth] * top; break;
        case FLAT_DIV: top = below[--depth] / top; break;
        case FLAT_ADD_INT: top = top + (float)*(const int32_t *)s->cell; break;
        case FLAT_ADD_FLOAT: top = top + *(const float *)s->cell; break;
        case FLAT_SUB_INT: top = top - (float)*(const int32_t *)s->cell; break;
        case FLAT_SUB_FLOAT: top = top - *(const float *)s->cell; break;
        case FLAT_MUL_INT: top = top * (float)*(const int32_t *)s->cell; break;
        case FLAT_MUL_FLOAT: top = top * *(const float *)s->cell; break;
        case FLAT_DIV_INT: top = top / (float)*(const int32_t *)s->cell; break;
        case FLAT_DIV_FLOAT: top = top / *(const float *)s->cell; break;
        default: return top;
        }
    }
}
