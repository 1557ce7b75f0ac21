// Vector and matrix expression trees: the value tree of a coded expression,
// the type of its value and the target node that says where it is stored.
#include <cstdlib>
#include <cstring>

#include "script/script_diag.h"
#include "script/script_internal.h"
#include "script/script_vecmat.h"

namespace {

const char *kUnknown = "unknown operand or variable not defined...";

bool IsMathLetter(unsigned char c) { return c && strchr("QRSUWYZqrswz", c) != nullptr; }

// An ordinary tree of a span, prepared, leaving the statement's native
// verdict as it was.
OpNode *Ordinary(Fonction *f, const char *t, int s, int n) {
    OpNode *tree = f->NodeRecursEvalueSymbolicExpression((char *)t, s, n);
    uint8_t ok = f->native_ok;
    int32_t mode = f->target_mode;
    f->OptimiseNodeRecursEvalueSymbolicExpression(0, tree);
    f->native_ok = ok;
    f->target_mode = mode;
    return tree;
}

// The index group "(...)" that starts at `open`: its ordinary tree.
OpNode *IndexGroup(Fonction *f, const char *t, int open, int end, int *after) {
    int close = open < end && t[open] == '(' ? CodedCloseOf(t, open, end) : -1;
    if (close < 0) close = end;
    if (after) *after = close + 1;
    return Ordinary(f, t, open + 1, close - open - 1);
}

// Position of the first '~' of the span (units stepped), or -1.
int MemberMark(const char *t, int s, int n) {
    for (CodedUnits u(t, s, n); u.More(); u.Next())
        if (t[u.i] == '~') return u.i;
    return -1;
}

OpNode *Build(Fonction *f, const char *t, int s, int n, const char *whole, bool unary_ok);

OpNode *Fail(OpNode *node, const char *whole) {
    FreeOpNode(node);
    AddDebug(kUnknown, whole);
    return nullptr;
}

// One operand without operators at depth 0.
OpNode *Operand(Fonction *f, OpNode *node, const char *t, int s, int n, const char *whole) {
    int end = s + n;
    unsigned char c = (unsigned char)t[s];
    // Calls, maths functions and hash reads are numbers.
    if (c == 'F' || c == 'H' || IsMathLetter(c) || (c != 'V' && c != 'G' && c != 'P' && c != 'T' && c != 'C')) {
        if (c != 'F' && c != 'H' && !IsMathLetter(c) && !numberscan(t, s, n)) return Fail(node, whole);
        node->kind = GEN_NUMBER;
        node->operand2 = Ordinary(f, t, s, n);
        return node;
    }
    if (n < 2) return Fail(node, whole);
    unsigned char byte = (unsigned char)t[s + 1];
    if (n > 2 && t[s + 2] == ':') node->link = IndexGroup(f, t, s + 3, end, nullptr);
    bool has_member = false;
    int tilde = MemberMark(t, s, n);
    node->member = -1;
    if (tilde >= 0 && tilde + 1 < end) {
        has_member = true;
        node->member = (unsigned char)t[tilde + 1] - 128;
        int rest = tilde + 2;
        if (rest < end && t[rest] == ':') node->link2 = Ordinary(f, t, rest + 1, end - rest - 1);
    }
    if (c == 'T') {
        node->kind = GEN_BUILTIN;
        node->number = byte;
        node->member = 0;
        return node;
    }
    if (c == 'C') {
        node->kind = GEN_CLASS;
        node->number = byte - 128;
        node->member = 0;
        return node;
    }
    node->number = byte - 128;
    int family = c == 'V' ? 0 : c == 'G' ? 1 : 2;
    Variable *v = ScCodedVariable(f, (char)c, node->number);
    if (!v) return Fail(node, whole);
    switch (v->kind) {
    case VAR_INT: node->kind = (uint8_t)(GEN_INT + family); break;
    case VAR_FLOAT: node->kind = (uint8_t)(GEN_FLOAT + family); break;
    case VAR_INT_ARRAY: node->kind = (uint8_t)(GEN_INT_ARRAY + family); break;
    case VAR_FLOAT_ARRAY: node->kind = (uint8_t)(GEN_FLOAT_ARRAY + family); break;
    case VAR_STRUCT: {
        UDStructure *type = ScStructType(f, v);
        // A number member reads as a number even without a member index.
        if (node->link2 || (has_member && ScNumberField(type, node->member))) node->kind = (uint8_t)(GEN_MEMBER + family);
        else if (node->link) node->kind = (uint8_t)(GEN_ELEMENT + family);
        else if (family < 2 && v->struct_type == 0) node->kind = (uint8_t)(GEN_VECTOR + family);
        else if (family < 2 && v->struct_type == 1) node->kind = (uint8_t)(GEN_MATRIX + family);
        else node->kind = (uint8_t)(GEN_STRUCT + family);
        break;
    }
    default: node->kind = (uint8_t)(GEN_VAR + family); break;
    }
    return node;
}

OpNode *Build(Fonction *f, const char *t, int s, int n, const char *whole, bool unary_ok) {
    if (n <= 0) {
        if (!unary_ok) {
            AddDebug(kUnknown, whole);
            return nullptr;
        }
        return NewOpNode();
    }
    OpNode *node = NewOpNode();
    int bits = TraitementParenthesesOperations(t, &s, &n);
    if (n <= 0) return Fail(node, whole);
    int end = s + n;
    if (bits & ~1) {
        int add = CodedFindDepth0(t, s, n, "+-", true);
        if (add >= 0 && t[add] == '+') {
            node->kind = GEN_SUM;
            node->operand1 = Build(f, t, s, add - s, whole, false);
            node->operand2 = Build(f, t, add + 1, end - add - 1, whole, false);
            return node;
        }
        if (add >= 0) {
            // Difference chain: "+" and "-" group left to right.
            node->kind = GEN_DIFFERENCE;
            node->operand1 = Build(f, t, s, add - s, whole, true);
            OpNode *current = node;
            int rest = add + 1;
            while (true) {
                int next = CodedFindDepth0(t, rest, end - rest, "+-", true);
                if (next < 0) {
                    current->operand2 = Build(f, t, rest, end - rest, whole, false);
                    break;
                }
                OpNode *link = NewOpNode();
                link->kind = GEN_DIFFERENCE;
                link->operand1 = Build(f, t, rest, next - rest, whole, false);
                current->link = link;
                current = link;
                if (t[next] == '+') {
                    link->kind = GEN_SUM;
                    link->operand2 = Build(f, t, next + 1, end - next - 1, whole, false);
                    break;
                }
                rest = next + 1;
            }
            return node;
        }
        int mul = CodedFindDepth0(t, s, n, "*/^|", false);
        if (mul >= 0) {
            char op = t[mul];
            node->kind = op == '*' ? GEN_PRODUCT : op == '/' ? GEN_DIVISION : op == '^' ? GEN_CROSS : GEN_DOT;
            node->operand1 = Build(f, t, s, mul - s, whole, false);
            node->operand2 = Build(f, t, mul + 1, end - mul - 1, whole, false);
            return node;
        }
        // Operators the builder does not split ("#"): the leading indexed
        // operand, or a number.
        bool indexed = false;
        for (CodedUnits u(t, s, n); u.More(); u.Next())
            if (t[u.i] == ':') indexed = true;
        if (indexed) {
            unsigned char c = (unsigned char)t[s];
            if (c != 'V' && c != 'G' && c != 'P') {
                FreeOpNode(node);
                return nullptr;
            }
            int stop = CodedFindDepth0(t, s, n, "+-*/#^|", false);
            return Operand(f, node, t, s, (stop > s ? stop : end) - s, whole);
        }
        node->kind = GEN_NUMBER;
        node->operand2 = Ordinary(f, t, s, n);
        return node;
    }
    return Operand(f, node, t, s, n, whole);
}

// Type of a structure leaf by its variable and member.
int StructType(Fonction *f, OpNode *n, int family) {
    static const char letters[3] = {'V', 'G', 'P'};
    Variable *v = ScCodedVariable(f, letters[family], n->number);
    UDStructure *t = ScStructType(f, v);
    if (!t) return SC_VECTOR;
    if (n->link2 || (n->member >= 0 && ScNumberField(t, n->member))) return SC_SCALAR;
    if (v->struct_type == 1) return SC_MATRIX;
    if (v->struct_type == 0) return SC_VECTOR;
    if (n->member < 0) return SC_STRUCT;
    int ft = ScFieldType(t, n->member);
    if (ft == FIELD_STRUCT_BASE + 1) return SC_MATRIX;
    if (ft > FIELD_STRUCT_BASE + 1) return SC_STRUCT;
    return SC_VECTOR;
}

}  // namespace

OpNode *Fonction::NodeGenericRecursEvalueSymbolicExpression(char *text, int start, int length) {
    if (!text) return nullptr;
    return Build(this, text, start, length, text, false);
}

int Fonction::GenericNodeRecursEvalueSymbolicExpressionType(OpNode *n) {
    if (!n) return SC_VECTOR;
    switch (n->kind) {
    case GEN_PRODUCT: {
        int a = GenericNodeRecursEvalueSymbolicExpressionType(n->operand1);
        int b = GenericNodeRecursEvalueSymbolicExpressionType(n->operand2);
        if (a == SC_MATRIX && b == SC_MATRIX) return SC_MATRIX;
        if (a == SC_SCALAR && b == SC_SCALAR) return SC_SCALAR;
        return SC_VECTOR;
    }
    case GEN_SUM:
    case GEN_DIFFERENCE: {
        // Number when every part is a number (an unset first part, the unary
        // minus, takes the kind of the rest).
        bool numbers = true;
        if (n->operand1 && n->operand1->kind != NODE_UNSET)
            numbers = GenericNodeRecursEvalueSymbolicExpressionType(n->operand1) == SC_SCALAR;
        OpNode *c = n;
        if (n->kind == GEN_DIFFERENCE)
            while (c->link) {
                c = c->link;
                numbers = numbers && GenericNodeRecursEvalueSymbolicExpressionType(c->operand1) == SC_SCALAR;
            }
        numbers = numbers && GenericNodeRecursEvalueSymbolicExpressionType(c->operand2) == SC_SCALAR;
        return numbers ? SC_SCALAR : SC_VECTOR;
    }
    case GEN_DOT: return SC_SCALAR;
    case GEN_CROSS: return SC_VECTOR;
    case GEN_DIVISION:
        // A quotient has the kind of its dividend.
        return GenericNodeRecursEvalueSymbolicExpressionType(n->operand1) == SC_SCALAR ? SC_SCALAR : SC_VECTOR;
    case GEN_VECTOR:
    case GEN_VECTOR + 1: return SC_VECTOR;
    case GEN_MATRIX:
    case GEN_MATRIX + 1: return SC_MATRIX;
    case GEN_STRUCT:
    case GEN_STRUCT + 1:
    case GEN_STRUCT + 2: return StructType(this, n, n->kind - GEN_STRUCT);
    case GEN_ELEMENT:
    case GEN_ELEMENT + 1:
    case GEN_ELEMENT + 2: return StructType(this, n, n->kind - GEN_ELEMENT);
    default: return n->kind > GEN_DIVISION ? SC_VECTOR : SC_SCALAR;
    }
}

OpNode *Fonction::NodeGenericAffectationVecteur(char *target, OpNode *value) {
    OpNode *node = NewOpNode();
    pos_temp_sc_generic = 0;
    int type = GenericNodeRecursEvalueSymbolicExpressionType(value);
    int len = target ? (int)strlen(target) : 0;
    if (len < 2) return node;
    char c = target[0];
    node->number = (unsigned char)target[1] - 128;
    node->member = 0;
    if (c != 'V' && c != 'G' && c != 'P') return node;
    bool number = type == SC_SCALAR;
    if (c == 'P') {
        node->kind = number ? GEN_TARGET_PARAM_NUMBER : GEN_TARGET_PARAM;
    } else {
        int base = c == 'V' ? 0 : 4;
        if (number) node->kind = (uint8_t)(base + GEN_TARGET_LOCAL_NUMBER);
        else if (type == SC_MATRIX) node->kind = (uint8_t)(base + GEN_TARGET_LOCAL_MATRIX);
        else node->kind = (uint8_t)(base + GEN_TARGET_LOCAL_VECTOR);
    }
    if (number) {
        // An element or member place is stored through its ordinary tree:
        // the number goes to the element or member the target names, not
        // into the variable's own value.
        if (len > 2) node->operand1 = Ordinary(this, target, 0, len);
        return node;
    }
    if (c == 'P' || len <= 2) return node;
    // Element index and member of a vector, matrix or structure place. A
    // matrix takes them too: its sixteen floats go to the member of the
    // element named, not over the start of element 0 and the ones after.
    if (target[2] == ':') {
        node->link = IndexGroup(this, target, 3, len, nullptr);
        if (node->kind == GEN_TARGET_LOCAL_VECTOR || node->kind == GEN_TARGET_GLOBAL_VECTOR) node->kind += 2;
    }
    int tilde = MemberMark(target, 0, len);
    int m = tilde >= 0 && tilde + 1 < len ? (unsigned char)target[tilde + 1] - 128 : 0;
    Variable *v = ScCodedVariable(this, c, node->number);
    UDStructure *t = ScStructType(this, v);
    if (t && m >= 0 && m < t->nfields) node->member = t->field_offsets[m];
    return node;
}
