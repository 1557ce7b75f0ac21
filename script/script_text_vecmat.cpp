// Text evaluation of vector and matrix spans of a coded expression, and the
// stores into a place named by a coded operand text ("V", "G", "P" with an
// index byte, an optional element index ":(...)", an optional member "~"
// with its byte and member index ":(...)"; "T" and "C" entries).
#include <cstdio>
#include <cstring>

#include "core/maths.h"
#include "script/script_internal.h"
#include "script/script_vecmat.h"

namespace {

// The parts of a coded variable reference in [s, s + n).
struct CodedRef {
    char letter;
    int number;
    bool indexed;
    int element;
    bool has_member;
    int member;  // -1 when none
    bool has_member_index;
    int member_index;
};

CodedRef ReadRef(Fonction *f, const char *t, int s, int n) {
    CodedRef r = {t[s], n > 1 ? (unsigned char)t[s + 1] - 128 : -1, false, 0, false, -1, false, 0};
    int end = s + n;
    int pos = s + 2;
    if (pos < end && t[pos] == ':') {
        r.indexed = true;
        int open = pos + 1;
        int close = open < end && t[open] == '(' ? CodedCloseOf(t, open, end) : -1;
        if (close < 0) close = end - 1;
        r.element = f->IntRecursEvalueSymbolicExpression(t, open, close - open + 1);
        pos = close + 1;
    }
    if (pos + 1 < end && t[pos] == '~') {
        r.has_member = true;
        r.member = (unsigned char)t[pos + 1] - 128;
        pos += 2;
        if (pos < end && t[pos] == ':') {
            r.has_member_index = true;
            r.member_index = f->IntRecursEvalueSymbolicExpression(t, pos + 1, end - pos - 1);
        }
    }
    return r;
}

// Where a store by coded name goes: at most one of the three is set.
struct Place {
    int32_t *ip;
    float *fp;
    unsigned char *bp;
};

bool InRange(long i, long capacity) { return i >= 0 && (capacity < 0 || i < capacity); }

Place FindPlace(Fonction *f, const char *target) {
    Place p = {nullptr, nullptr, nullptr};
    if (!target || !target[0] || !target[1]) return p;
    int n = (int)strlen(target);
    char c = target[0];
    if (c == 'C') {
        int k = (unsigned char)target[1] - 128;
        if (!f->classes) return p;
        if (f->classes[k].type == 1) p.ip = f->context_ints ? f->context_ints + k : nullptr;
        else p.fp = f->context_floats ? f->context_floats + k : nullptr;
        return p;
    }
    if (c == 'T') {
        TranslationVars *e = f->translation ? &f->translation[(unsigned char)target[1]] : nullptr;
        if (!e) return p;
        if (n > 2 && target[2] == ':') {
            int i = f->IntRecursEvalueSymbolicExpression(target, 3, n - 3);
            if (!ScriptIndexInside(i, ScriptBuiltinBound(e))) return p;
            if (e->type == TRANSLATION_INT_ARRAY) p.ip = e->int_value ? e->int_value + i : nullptr;
            else p.fp = e->float_value ? e->float_value + i : nullptr;
        } else if (e->type == TRANSLATION_INT) {
            p.ip = e->int_value;
        } else {
            p.fp = e->float_value;
        }
        return p;
    }
    if (c != 'V' && c != 'G' && c != 'P') return p;
    CodedRef r = ReadRef(f, target, 0, n);
    Variable *v = ScCodedVariable(f, c, r.number);
    if (!v) return p;
    int i = r.element;
    switch (v->kind) {
    case VAR_STRUCT: {
        UDStructure *type = ScStructType(f, v);
        int m = r.has_member ? r.member : 0;
        int ft = ScFieldType(type, m);
        if (!type || !v->int_storage || ft == 0) return p;
        long word = (long)i * (type->byte_size / 4) + r.member_index + type->field_offsets[m];
        if (!InRange(word, ScStorageFloats(f, v))) return p;
        if (ft == FIELD_INT || ft == FIELD_INT_ARRAY) p.ip = v->int_storage + word;
        else if (ft == FIELD_FLOAT || ft == FIELD_FLOAT_ARRAY) p.fp = v->float_storage + word;
        return p;
    }
    case VAR_FLOAT:
        if (!r.indexed) p.fp = &v->float_value;
        return p;
    case VAR_INT:
        if (!r.indexed) p.ip = &v->int_value;
        return p;
    case VAR_FLOAT_ARRAY:
        if (r.indexed && v->float_storage && InRange(i, ScStorageFloats(f, v))) p.fp = v->float_storage + i;
        return p;
    case VAR_INT_ARRAY:
        if (r.indexed && v->int_storage && InRange(i, ScStorageFloats(f, v))) p.ip = v->int_storage + i;
        return p;
    case VAR_STRING:
        if (r.indexed && v->string_value && ScriptIndexInside(i, v->bound))
            p.bp = (unsigned char *)v->string_value + i;
        return p;
    default: return p;
    }
}

// Operand of a vector span: structures read in place, anything else as a
// number by the float text evaluator.
ScGeneric Operand(Fonction *f, const char *t, int s, int n) {
    char c = t[s];
    if (c == 'X') return ScScalar(0.0f);
    if ((c == 'V' || c == 'G' || c == 'P') && n >= 2) {
        Variable *v = ScCodedVariable(f, c, (unsigned char)t[s + 1] - 128);
        if (v && v->kind == VAR_STRUCT) {
            CodedRef r = ReadRef(f, t, s, n);
            return ScStructRead(f, v, r.element, r.member, r.has_member_index, r.member_index);
        }
    }
    return ScScalar(f->FloatRecursEvalueSymbolicExpression(t, s, n));
}

// First '+' or '-' at depth 0 of the span, signs included, or -1.
int Additive(const char *t, int s, int n) { return CodedFindDepth0(t, s, n, "+-", false); }

}  // namespace

ScGeneric Fonction::GenericRecursEvalueSymbolicExpression(const char *t, int s, int n) {
    if (!t) return ScScalar(0.0f);
    Evictprth(t, &s, &n);
    if (n <= 0) return ScScalar(0.0f);
    int end = s + n;
    int at = Additive(t, s, n);
    if (at >= 0 && t[at] == '+') {
        ScGeneric a = GenericRecursEvalueSymbolicExpression(t, s, at - s);
        return ScAdd(a, GenericRecursEvalueSymbolicExpression(t, at + 1, end - at - 1));
    }
    if (at >= 0) {
        // '-' chains left to right; an empty first part is the zero of the
        // first value subtracted from it.
        bool empty = at == s;
        ScGeneric v = empty ? ScScalar(0.0f) : GenericRecursEvalueSymbolicExpression(t, s, at - s);
        int rest = at + 1;
        while (true) {
            int next = Additive(t, rest, end - rest);
            int stop = next < 0 ? end : next;
            ScGeneric b = GenericRecursEvalueSymbolicExpression(t, rest, stop - rest);
            if (empty && b.type != SC_SCALAR) v = ScZero(SC_VECTOR);
            empty = false;
            v = ScSub(v, b);
            if (next < 0) return v;
            if (t[next] == '+') return ScAdd(v, GenericRecursEvalueSymbolicExpression(t, next + 1, end - next - 1));
            rest = next + 1;
        }
    }
    int mul = CodedFindDepth0(t, s, n, "|^*", false);
    if (mul >= 0) {
        ScGeneric a = GenericRecursEvalueSymbolicExpression(t, s, mul - s);
        ScGeneric b = GenericRecursEvalueSymbolicExpression(t, mul + 1, end - mul - 1);
        if (t[mul] == '|') return ScDot(a, b);
        if (t[mul] == '^') return ScCross(a, b);
        return a * b;
    }
    return Operand(this, t, s, n);
}

void Fonction::AffectationFloat(const char *target, float value) {
    Place p = FindPlace(this, target);
    if (p.ip) *p.ip = ScriptFloatToInt(value);
    else if (p.fp) *p.fp = value;
    else if (p.bp) *p.bp = (unsigned char)ScriptFloatToInt(value);
}

void Fonction::AffectationInt(const char *target, int value) {
    Place p = FindPlace(this, target);
    if (p.ip) *p.ip = value;
    else if (p.fp) *p.fp = (float)value;
    else if (p.bp) *p.bp = (unsigned char)value;
}

namespace {

// Copies `count` floats of the value to the place of a coded structure
// reference: its element and member when given, else its start.
void StoreStructByName(Fonction *f, const char *target, ScGeneric value, int count) {
    char c = target[0];
    int n = (int)strlen(target);
    Variable *v = ScCodedVariable(f, c, (unsigned char)target[1] - 128);
    UDStructure *type = ScStructType(f, v);
    if (!type) return;
    long word = 0;
    if (c != 'P' && n > 2) {
        CodedRef r = ReadRef(f, target, 0, n);
        int m = r.has_member ? r.member : 0;
        if (m < 0 || m >= type->nfields) return;
        word = (long)r.element * (type->byte_size / 4) + type->field_offsets[m];
    }
    ScStoreFloats(f, v, word, count, value);
}

}  // namespace

void Fonction::AffectationVecteur(const char *target, ScGeneric value) {
    if (!target || !target[0] || !target[1]) return;
    char c = target[0];
    if (c != 'V' && c != 'G' && c != 'P') return;
    Variable *v = ScCodedVariable(this, c, (unsigned char)target[1] - 128);
    if (!v) return;
    if (value.type == SC_SCALAR) {
        v->float_value = value.value;
        v->int_value = ScriptFloatToInt(value.value);
        return;
    }
    StoreStructByName(this, target, value, 3);
}

// "M" and "N" method statements: code byte, ':', the coded object, then the
// coded arguments in parentheses. The result is stored member by member
// through the stores by coded name; an object that is itself a member of a
// structure ("~" in its code) receives the whole value at that member.
void RunVectorMatrixMethod(Fonction *f, const char *text) {
    int len = (int)strlen(text);
    if (len < 5 || text[2] != ':') return;
    int code = (unsigned char)text[1];
    // The object ends at the first '(' that is not an index group.
    int i = 3, open = -1;
    bool member = false;
    while (i < len && open < 0) {
        char c = text[i];
        if (c == 'T') i += 2;
        else if (c == ':' && i + 1 < len && text[i + 1] == '(') {
            int close = CodedCloseOf(text, i + 1, len);
            i = close < 0 ? len : close + 1;
        } else if (c == '~') member = true, i += 2;
        else if (c == '(') open = i;
        else i++;
    }
    if (open < 0) return;
    int close = CodedCloseOf(text, open, len);
    if (close < 0) return;
    char object[512], args[512];
    snprintf(object, sizeof object, "%.*s", open - 3, text + 3);
    snprintf(args, sizeof args, "%.*s", close - open - 1, text + open + 1);
    float p[SCRIPT_MAX_PARAMS] = {0};
    MethodesParametresFonction(f, p, SCRIPT_MAX_PARAMS, args);
    char field[520];
    if (text[0] == 'N') {
        if (code != 128 && code != 129) return;
        float v[3] = {0, 0, 0};
        if (code == 129) v[0] = p[0], v[1] = p[1], v[2] = p[2];
        if (member) {
            StoreStructByName(f, object, ScOver(SC_VECTOR, v), 3);
            return;
        }
        for (int k = 0; k < 3; k++) {
            snprintf(field, sizeof field, "%s~%c", object, 128 + k);
            f->AffectationFloat(field, v[k]);
        }
        return;
    }
    if (text[0] != 'M' || code < 128 || code > 135) return;
    CMatrix m;
    m.Id();
    CVector origin = MakeVector(0, 0, 0), point = MakeVector(p[0], p[1], p[2]);
    switch (code) {
    case 129: m.Rotation(p[0], p[1], p[2]); break;
    case 130: m.Translation(p[0], p[1], p[2]); break;
    case 131: m.Scaling(p[0], p[1], p[2]); break;
    case 132: m.Orientation_x(origin, point); break;
    case 133: m.Orientation_y(origin, point); break;
    case 134: m.Orientation_z(origin, point); break;
    case 135: m.RotationDegre(p[0], p[1], p[2]); break;
    default: break;
    }
    // Row r, column c of the matrix is field c*4 + r (a, then r+1, c+1).
    float words[16];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) words[c * 4 + r] = m.m[r * 4 + c];
    if (member) {
        StoreStructByName(f, object, ScOver(SC_MATRIX, words), 16);
        return;
    }
    for (int k = 0; k < 16; k++) {
        snprintf(field, sizeof field, "%s~%c", object, 128 + k);
        f->AffectationFloat(field, words[k]);
    }
}
