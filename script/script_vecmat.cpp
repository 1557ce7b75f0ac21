// Vector and matrix values: the scratch pool, the operations on values,
// reads and writes of places in structure storage, the evaluation of value
// trees and the store through a target node.
#include <cstring>

#include "script/script_internal.h"
#include "script/script_vecmat.h"

// Runs assignment statements whose values are vectors, matrices, scalars or whole structures. The
// handler at the end rewinds the thread's scratch pool, evaluates the statement's value tree
// recursively and stores the result through its target node. Values are small ScGeneric records
// passed by copy; their floats stay in the pool or directly in a variable's storage, so a value
// holds good until the pool is rewound or that storage changes. Operands that don't fit an
// operation and reads out of range give zeros, and stores that don't fit are dropped, so a
// statement goes on without an error.
thread_local float temp_sc_generic[SC_TEMP_FLOATS];
// Index of the next free float in the pool. Blocks are not given back one by one; setting this to
// 0 frees them all at once.
thread_local int pos_temp_sc_generic = 0;

namespace {
// Stands in when the pool is full. It holds 16 floats, a matrix, which is the largest block
// requested in this file.
thread_local float spill[16];
}

// Hands out the next `count` floats by moving the cursor. From 1020, a request for 3 moves it to
// 1023; the next request for 3 would end at 1026, past 1024, so it gets the spill block and the
// cursor stays.
float *ScTemp(int count) {
    float *p;
    if (pos_temp_sc_generic >= 0 && pos_temp_sc_generic + count <= SC_TEMP_FLOATS) {
        p = temp_sc_generic + pos_temp_sc_generic;
        pos_temp_sc_generic += count;
    } else {
        p = spill;
    }
    // Blocks are reused from statement to statement, so old floats must be cleared; ScZero relies
    // on this for its zeros.
    memset(p, 0, sizeof(float) * (size_t)count);
    return p;
}

ScGeneric ScScalar(float v) {
    ScGeneric g;
    g.type = SC_SCALAR;
    // `data` and `value` share a union, so the pointer is cleared first; in the other order it
    // would wipe the number.
    g.data = nullptr;
    g.value = v;
    g.words = 0;
    return g;
}

ScGeneric ScOver(uint8_t type, float *data) {
    ScGeneric g;
    g.type = type;
    g.data = data;
    // A structure also gets 3 here, so a caller making one must set `words` itself, as
    // ScStructRead does.
    g.words = type == SC_MATRIX ? 16 : 3;
    return g;
}

ScGeneric ScZero(uint8_t type) {
    if (type == SC_SCALAR) return ScScalar(0.0f);
    if (type == SC_MATRIX) return ScOver(SC_MATRIX, ScTemp(16));
    return ScOver(SC_VECTOR, ScTemp(3));
}

// A scalar counts as 0 floats because it has no block behind `data`; ScStoreFloats refuses it for
// that reason.
int ScFloats(const ScGeneric &v) {
    switch (v.type) {
    case SC_VECTOR: return 3;
    case SC_MATRIX: return 16;
    case SC_STRUCT: return v.words;
    default: return 0;
    }
}

namespace {

// Vectors, and matrices read for their first three floats where a vector
// is wanted.
bool HasVector(const ScGeneric &v) { return v.type == SC_VECTOR; }

// `sign` is 1 or -1. Two vectors combine by component: (1, 2, 3) with (4, 5, 6) and -1 gives (-3,
// -3, -3). Mixed kinds, two matrices or structures give a zero vector.
ScGeneric Combine(ScGeneric a, ScGeneric b, float sign) {
    if (HasVector(a) && HasVector(b)) {
        float *r = ScTemp(3);
        r[0] = a.data[0] + sign * b.data[0];
        r[1] = a.data[1] + sign * b.data[1];
        r[2] = a.data[2] + sign * b.data[2];
        return ScOver(SC_VECTOR, r);
    }
    if (a.type == SC_SCALAR && b.type == SC_SCALAR) return ScScalar(sign > 0 ? a.value + b.value : a.value - b.value);
    return ScZero(SC_VECTOR);
}

ScGeneric ScaleVector(const float *v, float k) {
    float *r = ScTemp(3);
    r[0] = v[0] * k;
    r[1] = v[1] * k;
    r[2] = v[2] * k;
    return ScOver(SC_VECTOR, r);
}

// Row vector (x, y, z, 1) times the matrix M (words (C-1)*4 + R-1).
ScGeneric Transform(const float *v, const float *m) {
    // Words 3, 7 and 11 (a41, a42, a43) are the translation, added as they are because the fourth
    // component is 1. With an identity matrix whose word 3 is 5, (1, 2, 3) becomes (6, 2, 3).
    // Words 12 to 15 are not read.
    float *r = ScTemp(3);
    for (int c = 0; c < 3; c++) r[c] = v[0] * m[c * 4] + v[1] * m[c * 4 + 1] + v[2] * m[c * 4 + 2] + m[c * 4 + 3];
    return ScOver(SC_VECTOR, r);
}

}  // namespace

ScGeneric ScAdd(ScGeneric a, ScGeneric b) { return Combine(a, b, 1.0f); }
ScGeneric ScSub(ScGeneric a, ScGeneric b) { return Combine(a, b, -1.0f); }

ScGeneric ScDot(ScGeneric a, ScGeneric b) {
    if (!HasVector(a) || !HasVector(b)) return ScScalar(0.0f);
    float s = a.data[0] * b.data[0];
    s += a.data[1] * b.data[1];
    s += a.data[2] * b.data[2];
    return ScScalar(s);
}

// The result goes to a fresh block, so the operands are not overwritten while later components
// still need them. (1, 0, 0) by (0, 1, 0) gives (0, 0, 1).
ScGeneric ScCross(ScGeneric a, ScGeneric b) {
    if (!HasVector(a) || !HasVector(b)) return ScZero(SC_VECTOR);
    const float *p = a.data, *q = b.data;
    float *r = ScTemp(3);
    r[0] = p[1] * q[2] - p[2] * q[1];
    r[1] = p[2] * q[0] - p[0] * q[2];
    r[2] = p[0] * q[1] - p[1] * q[0];
    return ScOver(SC_VECTOR, r);
}

ScGeneric ScDiv(ScGeneric a, ScGeneric b) {
    if (b.type != SC_SCALAR) return ScZero(SC_VECTOR);
    // Multiplies by the reciprocal, so a component can differ in its last bit from a direct
    // division.
    if (HasVector(a)) return ScaleVector(a.data, 1.0f / b.value);
    if (a.type == SC_SCALAR) return ScScalar(a.value / b.value);
    return ScZero(SC_VECTOR);
}

// Pairings without a meaning (vector by vector, a matrix with a scalar, a
// whole structure) give a zero vector.
ScGeneric ScGeneric::operator*(ScGeneric r) {
    if (type == SC_VECTOR && r.type == SC_MATRIX) return Transform(data, r.data);
    // The vector is treated as a row vector on this side too, so M * v and v * M give the same
    // result.
    if (type == SC_MATRIX && r.type == SC_VECTOR) return Transform(r.data, data);
    if (type == SC_MATRIX && r.type == SC_MATRIX) {
        // cij = sum over k of Lik Rkj; element (i, j) is word j*4 + i.
        float *c = ScTemp(16);
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) {
                float s = 0.0f;
                // `data` is the left matrix and `r` the right one. For two pure translations with
                // 5 and 2 in word 3, i = 3 and j = 0 sum 5 * 1 + 1 * 2 = 7, again in word 3.
                // Writing to `c` lets a matrix be multiplied by itself.
                for (int k = 0; k < 4; k++) s += data[k * 4 + i] * r.data[j * 4 + k];
                c[j * 4 + i] = s;
            }
        return ScOver(SC_MATRIX, c);
    }
    if (type == SC_VECTOR && r.type == SC_SCALAR) return ScaleVector(data, r.value);
    if (type == SC_SCALAR && r.type == SC_VECTOR) return ScaleVector(r.data, value);
    if (type == SC_SCALAR && r.type == SC_SCALAR) return ScScalar(value * r.value);
    return ScZero(SC_VECTOR);
}

// ---------------------------------------------------------------------------
// Places

Variable *ScCodedVariable(Fonction *f, char letter, int number) {
    if (number < 0) return nullptr;
    if (letter == 'V') return number < f->nvars && f->locals ? &f->locals[number] : nullptr;
    if (letter == 'G') {
        // The program's count is preferred to the function's own field, which serves when no
        // program is set.
        int n = f->program ? f->program->nglobals : f->nglobals;
        return number < n && f->globals ? &f->globals[number] : nullptr;
    }
    if (letter == 'P') return number < f->nparams ? &f->params[number] : nullptr;
    return nullptr;
}

UDStructure *ScStructType(Fonction *f, Variable *v) {
    if (!v || v->kind != VAR_STRUCT || !f->structures || v->struct_type < 0) return nullptr;
    // Without a shared count the table's fixed size is the limit.
    int count = f->nstructures ? *f->nstructures : SCRIPT_MAX_STRUCTURES;
    if (v->struct_type >= count || v->struct_type >= SCRIPT_MAX_STRUCTURES) return nullptr;
    return &f->structures[v->struct_type];
}

int ScFieldType(UDStructure *t, int m) {
    // 0 matches none of the FIELD_ values, so callers can test the result without a separate check
    // for a missing field.
    if (!t || m < 0 || m >= t->nfields || m >= SCRIPT_MAX_FIELDS) return 0;
    return t->field_types[m];
}

bool ScNumberField(UDStructure *t, int m) {
    int ft = ScFieldType(t, m);
    return ft == FIELD_INT || ft == FIELD_FLOAT || ft == FIELD_INT_ARRAY || ft == FIELD_FLOAT_ARRAY;
}

long ScStorageFloats(Fonction *f, Variable *v) {
    if (!v) return 0;
    if (v->kind == VAR_STRUCT) {
        UDStructure *t = ScStructType(f, v);
        if (!t) return 0;
        // `bound` counts elements, so it is scaled by the words of one element: 5 elements of 12
        // bytes give 5 * 3 = 15.
        return (long)v->bound * (t->byte_size / 4);
    }
    if (v->kind == VAR_INT_ARRAY || v->kind == VAR_FLOAT_ARRAY) return v->bound;
    return 0;
}

namespace {

// The whole run must fit, not just its first word: with 15 words of storage, 3 floats at word 12
// fit and at word 13 do not. Testing float_storage covers int fields too, since a structure's two
// storage pointers name the same block.
bool Inside(Fonction *f, Variable *v, long word, int count) {
    if (!v->float_storage || word < 0) return false;
    long cap = ScStorageFloats(f, v);
    return cap < 0 || word + count <= cap;
}

}  // namespace

// Reads element `i`, or its member `m` when that is a valid field number. Number fields come back
// as scalars; vectors, matrices and structures come back as pointers into the variable's storage,
// without a copy, so a later store to that place shows through the value.
ScGeneric ScStructRead(Fonction *f, Variable *v, int i, int m, bool has_j, int j) {
    UDStructure *t = ScStructType(f, v);
    if (!t) return ScZero(SC_VECTOR);
    long w = (long)(t->byte_size / 4);
    long base = (long)i * w;
    bool member = m >= 0 && m < t->nfields;
    long off = member ? t->field_offsets[m] : 0;
    if (member && (has_j || ScNumberField(t, m))) {
        int ft = ScFieldType(t, m);
        // With 5-word elements, i = 2, a member at offset 3 and j = 1, the word is 1 + 10 + 3 =
        // 14.
        long word = j + base + off;
        if ((ft != FIELD_INT && ft != FIELD_INT_ARRAY && ft != FIELD_FLOAT && ft != FIELD_FLOAT_ARRAY) ||
            !Inside(f, v, word, 1))
            return ScScalar(0.0f);
        if (ft == FIELD_INT || ft == FIELD_INT_ARRAY) return ScScalar((float)v->int_storage[word]);
        return ScScalar(v->float_storage[word]);
    }
    uint8_t type;
    int count;
    long word = base;
    // Structure types 0 and 1 are the vector and the matrix themselves, so the whole element is
    // read whatever member was given.
    if (v->struct_type == 0 || v->struct_type == 1) {
        type = v->struct_type == 0 ? SC_VECTOR : SC_MATRIX;
        count = type == SC_VECTOR ? 3 : 16;
    } else if (!member) {
        type = SC_STRUCT;
        count = (int)w;
    } else {
        int ft = ScFieldType(t, m);
        word += off;
        if (ft == FIELD_STRUCT_BASE) type = SC_VECTOR, count = 3;
        else if (ft == FIELD_STRUCT_BASE + 1) type = SC_MATRIX, count = 16;
        else {
            // A member's type is 128 plus its structure index, so 133 is structure 5. Indexes 0
            // and 1 were taken above as vector and matrix; the size comes from the member's own
            // type, not the enclosing one.
            int k = ft - FIELD_STRUCT_BASE;
            int n = f->nstructures ? *f->nstructures : 0;
            if (k < 2 || k >= n) return ScZero(SC_VECTOR);
            type = SC_STRUCT;
            count = f->structures[k].byte_size / 4;
        }
    }
    if (!Inside(f, v, word, count)) {
        // A structure has no zero value of its own, so a failed read gives a zero vector.
        if (type == SC_STRUCT) return ScZero(SC_VECTOR);
        return ScZero(type);
    }
    ScGeneric g = ScOver(type, v->float_storage + word);
    g.words = count;
    return g;
}

void ScStoreFloats(Fonction *f, Variable *v, long word, int count, ScGeneric value) {
    // All or nothing: a value with fewer floats than `count` is refused rather than stored in
    // part, while a longer one gives its first `count` floats.
    if (!v || v->kind != VAR_STRUCT || count <= 0 || ScFloats(value) < count) return;
    if (!Inside(f, v, word, count)) return;
    float *d = v->float_storage + word;
    // One by one in increasing order: the value may overlap the place.
    for (int k = 0; k < count; k++) d[k] = value.data[k];
}

// ---------------------------------------------------------------------------
// Evaluation of value trees

namespace {

// Family of a leaf kind: 0 local, 1 global, 2 parameter.
int FamilyOf(int kind) {
    // Vector and matrix kinds come in pairs, local then global; the other leaf kinds run in threes
    // from GEN_VAR, so GEN_VAR + 2 gives 2, a parameter.
    if (kind >= GEN_VECTOR && kind <= GEN_MATRIX + 1) return (kind - GEN_VECTOR) % 2;
    return (kind - GEN_VAR) % 3;
}

Variable *LeafVariable(Fonction *f, OpNode *n) {
    static const char letters[3] = {'V', 'G', 'P'};
    return ScCodedVariable(f, letters[FamilyOf(n->kind)], n->number);
}

int IndexOf(Fonction *f, OpNode *index) {
    // A missing index means element 0, which lets one read path serve plain variables and arrays.
    if (!index) return 0;
    return ScriptFloatToInt(f->FloatNodeRecursEvalueSymbolicExpression(index));
}

// A variable of any kind read as a leaf.
ScGeneric ReadVariable(Fonction *f, Variable *v, OpNode *n) {
    if (!v) return ScScalar(0.0f);
    int i = IndexOf(f, n->link);
    switch (v->kind) {
    case VAR_INT: return ScScalar((float)v->int_value);
    case VAR_FLOAT: return ScScalar(v->float_value);
    case VAR_INT_ARRAY:
    case VAR_FLOAT_ARRAY: {
        long cap = ScStorageFloats(f, v);
        const void *storage = v->kind == VAR_INT_ARRAY ? (const void *)v->int_storage : (const void *)v->float_storage;
        if (!storage || i < 0 || (cap >= 0 && i >= cap)) return ScScalar(0.0f);
        return ScScalar(v->kind == VAR_INT_ARRAY ? (float)v->int_storage[i] : v->float_storage[i]);
    }
    case VAR_STRING:
        if (!n->link || !v->string_value || !ScriptIndexInside(i, v->bound)) return ScScalar(0.0f);
        // Going through unsigned char keeps bytes above 127 positive: 0xE9 reads as 233, not -23.
        return ScScalar((float)(unsigned char)v->string_value[i]);
    case VAR_STRUCT:
        // The flag tells a missing member index from an index of 0, since IndexOf gives 0 for
        // both.
        return ScStructRead(f, v, i, n->member, n->link2 != nullptr, IndexOf(f, n->link2));
    default: return ScScalar(0.0f);
    }
}

ScGeneric Builtin(Fonction *f, OpNode *n) {
    TranslationVars *e = f->translation ? &f->translation[n->number] : nullptr;
    if (!e) return ScScalar(0.0f);
    if (!n->link) {
        if (e->type == TRANSLATION_INT) return ScScalar(e->int_value ? (float)*e->int_value : 0.0f);
        return ScScalar(e->float_value ? *e->float_value : 0.0f);
    }
    int i = IndexOf(f, n->link);
    if (!ScriptIndexInside(i, ScriptBuiltinBound(e))) return ScScalar(0.0f);
    if (e->type == TRANSLATION_INT_ARRAY || e->type == TRANSLATION_INT)
        return ScScalar(e->int_value ? (float)e->int_value[i] : 0.0f);
    return ScScalar(e->float_value ? e->float_value[i] : 0.0f);
}

}  // namespace

ScGeneric Fonction::GenericNodeRecursEvalueSymbolicExpression(OpNode *n) {
    if (!n) return ScZero(SC_VECTOR);
    switch (n->kind) {
    case GEN_PRODUCT: {
        // The left value is held in a local so that it is evaluated before the right one; C++
        // would not fix that order within a single expression. The cases below do the same.
        ScGeneric a = GenericNodeRecursEvalueSymbolicExpression(n->operand1);
        return a * GenericNodeRecursEvalueSymbolicExpression(n->operand2);
    }
    case GEN_SUM: {
        ScGeneric a = GenericNodeRecursEvalueSymbolicExpression(n->operand1);
        return ScAdd(a, GenericNodeRecursEvalueSymbolicExpression(n->operand2));
    }
    case GEN_DOT: {
        ScGeneric a = GenericNodeRecursEvalueSymbolicExpression(n->operand1);
        return ScDot(a, GenericNodeRecursEvalueSymbolicExpression(n->operand2));
    }
    case GEN_CROSS: {
        ScGeneric a = GenericNodeRecursEvalueSymbolicExpression(n->operand1);
        return ScCross(a, GenericNodeRecursEvalueSymbolicExpression(n->operand2));
    }
    case GEN_DIVISION: {
        ScGeneric a = GenericNodeRecursEvalueSymbolicExpression(n->operand1);
        return ScDiv(a, GenericNodeRecursEvalueSymbolicExpression(n->operand2));
    }
    case GEN_DIFFERENCE: {
        // An unset first operand is a unary minus: it starts from the zero of
        // the first subtracted value's kind.
        bool unary = !n->operand1 || n->operand1->kind == NODE_UNSET;
        ScGeneric v = unary ? ScScalar(0.0f) : GenericNodeRecursEvalueSymbolicExpression(n->operand1);
        // Subtractions are chained through `link` so that they run left to right. For 10 - 3 + 2,
        // the head holds 10 and the linked node holds 3 and 2 with kind GEN_SUM: the loop gives 7,
        // then the last operand is added for 9. Without a link, the head's own operand2 is the
        // last operand.
        OpNode *c = n;
        bool first = unary;
        while (c->link) {
            c = c->link;
            ScGeneric b = GenericNodeRecursEvalueSymbolicExpression(c->operand1);
            // A scalar 0 minus a vector would be a mixed pair and come out as a zero vector,
            // losing the operand, so the start becomes a zero vector first.
            if (first && b.type != SC_SCALAR) v = ScZero(SC_VECTOR);
            first = false;
            v = ScSub(v, b);
        }
        ScGeneric last = GenericNodeRecursEvalueSymbolicExpression(c->operand2);
        if (first && last.type != SC_SCALAR) v = ScZero(SC_VECTOR);
        return c->kind == GEN_SUM ? ScAdd(v, last) : ScSub(v, last);
    }
    case GEN_BUILTIN: return Builtin(this, n);
    case GEN_CLASS:
        // One number indexes both the class table and the context array; the entry's type picks
        // the int or the float array.
        if (classes && classes[n->number].type == 1)
            return ScScalar(context_ints ? (float)context_ints[n->number] : 0.0f);
        return ScScalar(context_floats ? context_floats[n->number] : 0.0f);
    case GEN_NUMBER: return ScScalar(FloatNodeRecursEvalueSymbolicExpression(n->operand2));
    default:
        if ((n->kind >= GEN_VAR && n->kind <= GEN_VAR + 2) ||
            (n->kind >= GEN_INT && n->kind <= GEN_MATRIX + 1))
            return ReadVariable(this, LeafVariable(this, n), n);
        return ScZero(SC_VECTOR);
    }
}

// ---------------------------------------------------------------------------
// Store through a target node

void Fonction::NodeAffectationVecteur(OpNode *t, ScGeneric value) {
    if (!t) return;
    static const char letters[3] = {'V', 'G', 'P'};
    int k = t->kind;
    if (k > GEN_TARGET_PARAM) return;
    // Target kinds are grouped by four per family: 0 to 3 local, 4 to 7 global, the rest
    // parameter.
    Variable *v = ScCodedVariable(this, letters[k / 4 < 2 ? k / 4 : 2], t->number);
    if (!v) return;
    if (k == GEN_TARGET_LOCAL_NUMBER || k == GEN_TARGET_GLOBAL_NUMBER || k == GEN_TARGET_PARAM_NUMBER) {
        if (value.type != SC_SCALAR) return;
        // An element or member target keeps its ordinary target tree.
        if (t->operand1) {
            AffectationFloatN2(value.value, t->operand1);
            return;
        }
        // Both fields are written, so the variable reads correctly as an int or a float without
        // its kind being tested.
        v->float_value = value.value;
        v->int_value = ScriptFloatToInt(value.value);
        return;
    }
    UDStructure *type = ScStructType(this, v);
    if (!type) return;
    long w = type->byte_size / 4;
    if (k == GEN_TARGET_PARAM) {
        int count = ScFloats(value);
        // A parameter is filled from its first word and the value is cut to one element: a
        // 16-float matrix going to a 3-word structure stores 3 floats.
        if (count > w) count = (int)w;
        ScStoreFloats(this, v, 0, count, value);
        return;
    }
    // A target's element is the int value of its index, not the float one.
    long word = t->member + (t->link ? (long)IntNodeRecursEvalueSymbolicExpression(t->link) * w : 0);
    int count = (k == GEN_TARGET_LOCAL_MATRIX || k == GEN_TARGET_GLOBAL_MATRIX) ? 16 : 3;
    // A whole structure fills what its place holds within one element.
    if (value.type == SC_STRUCT) count = value.words < w - t->member ? value.words : (int)(w - t->member);
    // Without this a store near the end of an element would run into the next one, which the
    // storage check alone would accept.
    if (count > w - t->member) return;
    ScStoreFloats(this, v, word, count, value);
}

namespace {

void GenericAssignment(OperationScaned *o) {
    Fonction *f = o->owner;
    // Must come before evaluation, and not between it and the store, because the value may still
    // point into the pool.
    pos_temp_sc_generic = 0;
    ScGeneric value = f->GenericNodeRecursEvalueSymbolicExpression(o->tree);
    f->NodeAffectationVecteur(o->target_node, value);
}

}  // namespace

void nonePtrGenericOp(OperationScaned *o) { GenericAssignment(o); }
