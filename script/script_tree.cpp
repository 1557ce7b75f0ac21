// Expression and condition trees: building from coded texts, preparation
// (folding, direct addresses, maths functions, native verdict) and the
// native-code test of call arguments.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/maths.h"
#include "script/script_diag.h"
#include "script/script_internal.h"
#include "script/script_strings.h"

namespace {

// Maths functions of the coded letters: the quick and fast forms are the
// parabolic approximations of the core (the same as generated code), the
// others the host's.
float host_tan(float x) { return tanf(x); }
float host_sqrt(float x) { return sqrtf(x); }
float host_cos(float x) { return cosf(x); }
float host_sin(float x) { return sinf(x); }
float host_atan(float x) { return atanf(x); }
float host_asin(float x) { return asinf(x); }
float host_acos(float x) { return acosf(x); }

// The test of c itself is needed because strchr also finds the terminating zero, so a zero byte
// would otherwise count as a letter.
bool IsMathLetter(unsigned char c) { return c && strchr("QRSUWYZqrswz", c) != nullptr; }
bool IsOperandLetter(unsigned char c) { return c && strchr("VGPTCFXH", c) != nullptr; }

// Walks the list that starts at f->first, with number 0 as its head. A number past the end gives
// nullptr, which callers must test.
Fonction *FunctionAt(Fonction *f, int number) {
    Fonction *g = f->first;
    for (int i = 0; g && i < number; i++) g = g->next;
    return g;
}

// Returns a malloc'd, zero-terminated copy that belongs to the caller, here the node's text. A
// negative length is taken as 0, so the result is then an empty string and not a null pointer.
char *CopySpan(const char *t, int s, int n) {
    if (n < 0) n = 0;
    char *out = (char *)malloc(n + 1);
    memcpy(out, t + s, n);
    out[n] = 0;
    return out;
}

// A node is constant when its value pointer points into the node itself. A prepared variable also
// has a pointer, but to a cell outside the node, so it is not mistaken for a constant.
bool IsConst(OpNode *n) {
    return n && ((n->int_ptr && n->int_ptr == &n->number) || (n->float_ptr && n->float_ptr == &n->fvalue));
}
bool IsIntConst(OpNode *n) { return n && n->int_ptr && n->int_ptr == &n->number; }
// Only meaningful after IsConst has said yes, since any other node would give whatever fvalue
// holds. An int above 2^24 may lose its low digits in the float.
float ConstValue(OpNode *n) { return IsIntConst(n) ? (float)n->number : n->fvalue; }

// The pointer refers to the node's own cell, so a node must not be copied or moved byte by byte
// afterwards. The other pointer is cleared so that the node is seen as an int constant alone.
void MakeIntConst(OpNode *n, int value) {
    n->kind = NODE_INT_CONST;
    n->number = value;
    n->int_ptr = &n->number;
    n->float_ptr = nullptr;
}

void MakeFloatConst(OpNode *n, float value) {
    n->kind = NODE_FLOAT_CONST;
    n->fvalue = value;
    n->float_ptr = &n->fvalue;
    n->int_ptr = nullptr;
}

}  // namespace

// Position of the ')' closing the '(' at open within [open, end), or -1.
int CodedCloseOf(const char *t, int open, int end) {
    // Counts nesting and stops when it returns to zero: in "((2)+3)" with open at 0, the ')' at 3
    // brings depth to 1 and the one at 6 brings it to 0, so the result is 6.
    int depth = 0;
    for (CodedUnits u(t, open, end - open); u.More(); u.Next()) {
        if (t[u.i] == 'T') continue;
        if (t[u.i] == '(') depth++;
        else if (t[u.i] == ')' && --depth == 0) return u.i;
    }
    return -1;
}

// First position at parenthesis depth 0 of a character of `set`, skipping a
// '-' or '+' that is a sign (directly after another operator).
int CodedFindDepth0(const char *t, int s, int n, const char *set, bool skip_signs) {
    int depth = 0;
    // Starts false, so a '-' at the very start of the span is reported as an operator and not
    // skipped as a sign. Build then finds an empty left side, which it turns into 0.
    bool prev_op = false;
    for (CodedUnits u(t, s, n); u.More(); u.Next()) {
        char c = t[u.i];
        if (c == 'T') {
            prev_op = false;
            continue;
        }
        if (c == '(') depth++;
        else if (c == ')') depth--;
        else if (depth == 0 && strchr(set, c)) {
            // In "2*-3" the '-' directly follows '*', so it belongs to the number 3 and the search
            // goes on. The same character in "2-3" follows an operand and is returned.
            bool sign = skip_signs && prev_op && (c == '-' || c == '+');
            if (!sign) return u.i;
        }
        prev_op = c && strchr("+-*/#^|", c) != nullptr;
    }
    return -1;
}


// Declared early because operands contain whole expressions (indexes, function arguments) and so
// call back into it. The span is s and n within t; whole is carried along only as the text for
// diagnostics.
static OpNode *Build(Fonction *f, const char *t, int s, int n, const char *whole);

// Numbers: an optional '-' followed by digits and points.
static OpNode *BuildNumber(OpNode *node, const char *t, int s, int n, const char *whole) {
    // On failure the node is freed here and nullptr returned, so the caller must not touch it
    // again. The parent then keeps a null operand, which the preparation and test passes accept.
    if (!numberscan(t, s, n)) {
        FreeOpNode(node);
        AddDebug("unknown operand or variable not defined...", whole);
        return nullptr;
    }
    bool negative = n > 0 && t[s] == '-';
    bool point = n > 0 && memchr(t + s, '.', (size_t)n) != nullptr;
    if (point) {
        // All digits are gathered as one whole number and scaled once at the end: "12.50" gives
        // digits 1250 and after 2, hence 12.5.
        double digits = 0;
        int after = 0;
        bool seen_point = false;
        for (int i = s; i < s + n; i++) {
            if (t[i] == '.') {
                seen_point = true;
                after = 0;
            } else if (t[i] != '-') {
                digits = digits * 10 + (t[i] - '0');
                if (seen_point) after++;
            }
        }
        double value = digits / pow(10.0, after);
        MakeFloatConst(node, (float)(negative ? -value : value));
    } else {
        // Unsigned arithmetic makes overlong numbers wrap instead of overflowing a signed int. It
        // also lets "-2147483648" through, whose digits alone do not fit in an int.
        unsigned value = 0;
        for (int i = s; i < s + n; i++)
            if (t[i] != '-') value = value * 10u + (unsigned)(t[i] - '0');
        MakeIntConst(node, negative ? (int)(0u - value) : (int)value);
    }
    return node;
}

// Picks the node kind from the variable's type, whether an index was written, and the family that
// selects the table column or row. A scalar with an index, or an array or string without one,
// gives NODE_UNSET; for structures the member's type decides and index is not looked at.
static int VarNodeKind(Variable *v, bool index, int member_type, int family) {
    // family: 0 local, 1 global, 2 parameter
    static const int ints[3] = {NODE_LOCAL_INT, NODE_GLOBAL_INT, NODE_PARAM_INT};
    static const int floats[3] = {NODE_LOCAL_FLOAT, NODE_GLOBAL_FLOAT, NODE_PARAM_FLOAT};
    static const int int_elems[3] = {NODE_LOCAL_INT_ELEM, NODE_GLOBAL_INT_ELEM, NODE_PARAM_INT_ELEM};
    static const int float_elems[3] = {NODE_LOCAL_FLOAT_ELEM, NODE_GLOBAL_FLOAT_ELEM, NODE_PARAM_FLOAT_ELEM};
    static const int chars[3] = {NODE_LOCAL_CHAR, NODE_GLOBAL_CHAR, NODE_PARAM_CHAR};
    // Each row is one family, and the columns follow the order int, float, int array, float array
    // that the FIELD_ cases below index by number.
    static const int members[3][4] = {
        {NODE_LOCAL_MEMBER_INT, NODE_LOCAL_MEMBER_FLOAT, NODE_LOCAL_MEMBER_INT_ARRAY, NODE_LOCAL_MEMBER_FLOAT_ARRAY},
        {NODE_GLOBAL_MEMBER_INT, NODE_GLOBAL_MEMBER_FLOAT, NODE_GLOBAL_MEMBER_INT_ARRAY, NODE_GLOBAL_MEMBER_FLOAT_ARRAY},
        {NODE_PARAM_MEMBER_INT, NODE_PARAM_MEMBER_FLOAT, NODE_PARAM_MEMBER_INT_ARRAY, NODE_PARAM_MEMBER_FLOAT_ARRAY}};
    switch (v->kind) {
    case VAR_INT: return index ? NODE_UNSET : ints[family];
    case VAR_FLOAT: return index ? NODE_UNSET : floats[family];
    case VAR_INT_ARRAY: return index ? int_elems[family] : NODE_UNSET;
    case VAR_FLOAT_ARRAY: return index ? float_elems[family] : NODE_UNSET;
    case VAR_STRING: return index ? chars[family] : NODE_UNSET;
    case VAR_STRUCT:
        switch (member_type) {
        case FIELD_INT: return members[family][0];
        case FIELD_FLOAT: return members[family][1];
        case FIELD_INT_ARRAY: return members[family][2];
        case FIELD_FLOAT_ARRAY: return members[family][3];
        default: return NODE_UNSET;
        }
    default: return NODE_UNSET;
    }
}

// Takes over the node it is given: it is either filled and returned, or freed with nullptr as the
// result. An operand is a letter, then usually a number byte, then optional index and member
// parts.
static OpNode *BuildOperand(Fonction *f, OpNode *node, const char *t, int s, int n, const char *whole) {
    unsigned char letter = (unsigned char)t[s];
    int end = s + n;
    // The whole span is kept as text and no argument tree is built, unlike the other maths
    // letters, which build one from everything after the letter.
    if (letter == 'H') {
        node->kind = NODE_MATH;
        node->text = CopySpan(t, s, n);
        return node;
    }
    if (IsMathLetter(letter)) {
        node->kind = NODE_MATH;
        node->text = CopySpan(t, s, 1);
        node->link = Build(f, t, s + 1, n - 1, whole);
        return node;
    }
    if (n < 2) {
        FreeOpNode(node);
        AddDebug("unknown operand or variable not defined...", whole);
        return nullptr;
    }
    unsigned char byte = (unsigned char)t[s + 1];
    if (letter == 'F') {
        if (n < 3) {
            FreeOpNode(node);
            return nullptr;
        }
        // The function number takes two bytes, each offset by 128, in base 127: bytes 129 and 133
        // give 1 * 127 + 5 = 132.
        int number = (byte - 128) * 127 + ((unsigned char)t[s + 2] - 128);
        node->number = number;
        Fonction *callee = FunctionAt(f, number);
        int open = s + 3;
        // Without an opening or matching closing parenthesis, close stays -1 and the argument text
        // becomes empty, so no argument list is compiled.
        int close = open < end && t[open] == '(' ? CodedCloseOf(t, open, end) : -1;
        node->text = close > open ? CopySpan(t, open + 1, close - open - 1) : CopySpan(t, 0, 0);
        // A function calling itself gets the special kind only if it is marked recursive;
        // otherwise it is an ordinary call.
        node->kind = (callee == f && f->recursive) ? NODE_CALL_SELF : NODE_CALL;
        if (callee && node->text[0]) node->link = CompileNodeParamsFonctions(f, callee, node->text);
        if (!callee) {
            AddDebug("unknown use of function...", whole);
            // The node is still returned, with kind NODE_UNSET, so an unknown function does not
            // make the surrounding tree null.
            node->kind = NODE_UNSET;
        }
        return node;
    }
    if (letter == 'X') {
        node->kind = NODE_STRING_FN;
        node->number = byte - 128;
        int open = s;
        while (open < end && t[open] != '(') open++;
        // The text kept starts with the '(' itself; if there is none, it is empty.
        node->text = CopySpan(t, open, end - open);
        return node;
    }
    // An index is written as ':' followed by a parenthesised expression, directly after the number
    // byte. Its tree goes into link.
    bool index = n > 2 && t[s + 2] == ':';
    int after = s + 2;
    if (index) {
        int open = s + 3;
        int close = open < end && t[open] == '(' ? CodedCloseOf(t, open, end) : -1;
        // With no closing parenthesis the index runs to the end of the operand. after then lies
        // beyond end, so the member part below is not looked for.
        if (close < 0) close = end;
        node->link = Build(f, t, open + 1, close - open - 1, whole);
        after = close + 1;
    }
    int member_type = -1;
    // '~' introduces a structure member, whose number is offset by 128. A further ':' after it is
    // the index within a member array and goes into link2, so "element of a structure array, then
    // element of its member" uses both links.
    if (after < end && t[after] == '~' && after + 1 < end) {
        node->member = (unsigned char)t[after + 1] - 128;
        int rest = after + 2;
        if (rest < end && t[rest] == ':') node->link2 = Build(f, t, rest + 1, end - rest - 1, whole);
    }
    if (letter == 'T') {
        // This letter uses the raw byte as its table index, without the offset of 128 that the
        // other operands have.
        node->number = byte;
        TranslationVars *e = f->translation ? &f->translation[byte] : nullptr;
        int type = e ? e->type : 2;
        node->kind = index ? (type == TRANSLATION_INT_ARRAY ? NODE_BUILTIN_INT_ELEM : NODE_BUILTIN_FLOAT_ELEM)
                           : (type == TRANSLATION_INT ? NODE_BUILTIN_INT : NODE_BUILTIN_FLOAT);
        return node;
    }
    if (letter == 'C') {
        node->number = byte - 128;
        // Type 1 is int and anything else float, so without a class table the node becomes a float
        // one.
        int kind = f->classes ? f->classes[node->number].type : 2;
        node->kind = kind == 1 ? NODE_CLASS_INT : NODE_CLASS_FLOAT;
        return node;
    }
    node->number = byte - 128;
    Variable *v = nullptr;
    int family = 0;
    if (letter == 'V' && node->number < f->nvars) v = &f->locals[node->number], family = 0;
    else if (letter == 'G' && node->number < (f->program ? f->program->nglobals : f->nglobals))
        v = &f->globals[node->number], family = 1;
    else if (letter == 'P' && node->number < f->nparams) v = &f->params[node->number], family = 2;
    if (!v) {
        node->kind = NODE_UNSET;
        return node;
    }
    // If the member cannot be resolved, member_type stays -1 and VarNodeKind answers NODE_UNSET.
    if (v->kind == VAR_STRUCT && f->structures && v->struct_type >= 0) {
        UDStructure *type = &f->structures[v->struct_type];
        if (node->member >= 0 && node->member < type->nfields) member_type = type->field_types[node->member];
    }
    node->kind = (uint8_t)VarNodeKind(v, index, member_type, family);
    return node;
}

static OpNode *Build(Fonction *f, const char *t, int s, int n, const char *whole) {
    OpNode *node = NewOpNode();
    // An empty span stands for 0. This is what turns a leading minus before a variable into 0
    // minus that variable.
    if (n <= 0) {
        MakeIntConst(node, 0);
        return node;
    }
    // s and n are passed by address because the call may narrow the span, so the length has to be
    // tested again afterwards.
    int bits = TraitementParenthesesOperations(t, &s, &n);
    if (n <= 0) {
        MakeIntConst(node, 0);
        return node;
    }
    if (bits & ~1) {
        // Tested before the search for '-', so that a signed number such as "-5" becomes one
        // constant and not a subtraction from 0.
        if (numberscan(t, s, n)) return BuildNumber(node, t, s, n, whole);
        // Splitting starts with the loosest operators, so the tighter ones end up deeper in the
        // tree. At the first '-', everything to the left stays together: "1+2-3" has 1+2 as its
        // first operand.
        int minus = CodedFindDepth0(t, s, n, "-", true);
        if (minus >= 0) {
            node->kind = NODE_SUB;
            node->operand1 = Build(f, t, s, minus - s, whole);
            // Subtractions form a chain through link, so that they can be worked out from left to
            // right. "9-3-2" gives a head with operand1 9 and a link with operand1 3 and operand2
            // 2; nesting to the right would mean 9-(3-2).
            OpNode *current = node;
            int rest = minus + 1;
            int end = s + n;
            while (true) {
                int next = CodedFindDepth0(t, rest, end - rest, "+-", true);
                if (next < 0) {
                    current->operand2 = Build(f, t, rest, end - rest, whole);
                    break;
                }
                OpNode *link = NewOpNode();
                link->kind = NODE_SUB;
                link->operand1 = Build(f, t, rest, next - rest, whole);
                current->link = link;
                current = link;
                // A '+' ends the chain: the link becomes an addition and the rest is built as one
                // operand. "9-3+2-1" is thus 9, minus 3, plus the tree of 2-1.
                if (t[next] == '+') {
                    link->kind = NODE_ADD;
                    link->operand2 = Build(f, t, next + 1, end - next - 1, whole);
                    break;
                }
                rest = next + 1;
            }
            return node;
        }
        int plus = CodedFindDepth0(t, s, n, "+", true);
        if (plus >= 0) {
            node->kind = NODE_ADD;
            node->operand1 = Build(f, t, s, plus - s, whole);
            node->operand2 = Build(f, t, plus + 1, s + n - plus - 1, whole);
            return node;
        }
        int mul = CodedFindDepth0(t, s, n, "*/#", false);
        if (mul >= 0) {
            node->kind = t[mul] == '*' ? NODE_MUL : t[mul] == '/' ? NODE_DIV : NODE_MOD;
            node->operand1 = Build(f, t, s, mul - s, whole);
            node->operand2 = Build(f, t, mul + 1, s + n - mul - 1, whole);
            return node;
        }
        // Only "^" or "|": no arithmetic meaning; the leading operand or 0.
        unsigned char c = (unsigned char)t[s];
        if (CodedFindDepth0(t, s, n, ":", false) >= 0 && strchr("VGPT", c)) {
            int stop = CodedFindDepth0(t, s, n, "^|", false);
            return BuildOperand(f, node, t, s, stop - s, whole);
        }
        if (c == 'F' || c == 'H' || c == 'X' || IsMathLetter(c)) {
            int stop = CodedFindDepth0(t, s, n, "^|", false);
            return BuildOperand(f, node, t, s, stop - s, whole);
        }
        // A number, or a variable with no ':' at depth 0 in the span, ends here without a value.
        node->kind = NODE_NOVALUE;
        return node;
    }
    unsigned char c = (unsigned char)t[s];
    if (IsOperandLetter(c) || IsMathLetter(c)) return BuildOperand(f, node, t, s, n, whole);
    return BuildNumber(node, t, s, n, whole);
}

OpNode *Fonction::NodeRecursEvalueSymbolicExpression(char *text, int start, int length) {
    if (!text) return nullptr;
    return Build(this, text, start, length, text);
}

// Builds a condition: first the logical operators, recursively, then a single comparison whose two
// sides are arithmetic trees from Build.
OpNode *Fonction::NodeEvalueBooleanExpressionPosLen(char *t, int s, int n) {
    if (!t) return nullptr;
    OpNode *node = NewOpNode();
    Evictprth(t, &s, &n);
    bool logic = false;
    for (CodedUnits u(t, s, n); u.More(); u.Next())
        if (t[u.i] == '&' || t[u.i] == '|') logic = true;
    if (logic) {
        // The first operator outside parentheses splits the text and all that follows goes to the
        // right side. If the operators found are all inside parentheses, the condition gives
        // nullptr.
        int at = CodedFindDepth0(t, s, n, "&|", false);
        if (at < 0) {
            FreeOpNode(node);
            return nullptr;
        }
        node->kind = t[at] == '&' ? NODE_AND : NODE_OR;
        node->operand1 = NodeEvalueBooleanExpressionPosLen(t, s, at - s);
        node->operand2 = NodeEvalueBooleanExpressionPosLen(t, at + 1, s + n - at - 1);
        return node;
    }
    int depth = 0, brackets = 0;
    bool quote = false;
    for (CodedUnits u(t, s, n); u.More(); u.Next()) {
        char c = t[u.i];
        if (c == 'T' && !quote && depth == 0) continue;
        if (c == '"') quote = !quote;
        else if (c == '(') depth++;
        else if (c == ')') depth--;
        else if (c == '[') brackets++;
        else if (c == ']') brackets--;
        else if (c >= 'a' && c <= 'f' && !quote && depth == 0 && brackets == 0) {
            // The order must match the letters: 'e' is 4 places after 'a' and so means NODE_LT.
            static const int kinds[6] = {NODE_NE, NODE_EQ, NODE_LE, NODE_GE, NODE_LT, NODE_GT};
            node->kind = (uint8_t)kinds[c - 'a'];
            node->operand1 = Build(this, t, s, u.i - s, t);
            node->operand2 = Build(this, t, u.i + 1, s + n - u.i - 1, t);
            return node;
        }
    }
    // Without any comparison the new node is returned as it is, with no operands, and not nullptr.
    return node;
}

static bool CallPassesNative(Fonction *f, OpNode *node);

void Fonction::OptimiseNodeRecursEvalueSymbolicExpression(OpNode *node) {
    OptimiseNodeRecursEvalueSymbolicExpression(0, node);
}

// Prepares children before their parent, so that folded operands can be folded again further up.
// Besides changing the tree it records findings in native_ok and target_mode, which it does not
// reset, so their starting values must be set before the call.
void Fonction::OptimiseNodeRecursEvalueSymbolicExpression(int level, OpNode *node) {
    if (!node) return;
    // Nesting of six levels or more rules out native code for the function.
    if (level >= 6) native_ok = 0;
    int k = node->kind;
    switch (k) {
    case NODE_ADD:
    case NODE_MUL:
    case NODE_DIV: {
        OptimiseNodeRecursEvalueSymbolicExpression(level + 1, node->operand1);
        OptimiseNodeRecursEvalueSymbolicExpression(level + 1, node->operand2);
        OpNode *a = node->operand1, *b = node->operand2;
        // Only operands that are constants by now are folded. A subtraction is never folded, so a
        // sum with one inside it stays as a tree.
        if (!IsConst(a) || !IsConst(b)) break;
        // A constant division by zero is left to the evaluators, so that an
        // int evaluation still gives its documented 999999.
        if (k == NODE_DIV && ConstValue(b) == 0.0f) break;
        float value;
        if (k != NODE_DIV && IsIntConst(a) && IsIntConst(b)) {
            // Added or multiplied as unsigned so that an overflow wraps instead of being
            // undefined.
            unsigned r = k == NODE_ADD ? (unsigned)a->number + (unsigned)b->number
                                       : (unsigned)a->number * (unsigned)b->number;
            value = (float)(int)r;
        } else if (k == NODE_ADD) value = ConstValue(a) + ConstValue(b);
        else if (k == NODE_MUL) value = ConstValue(a) * ConstValue(b);
        else value = ConstValue(a) / ConstValue(b);
        // The values have already been read, so the operands can go. The node itself is reused for
        // the result, which keeps the parent's pointer to it valid.
        FreeOpNode(a);
        FreeOpNode(b);
        node->operand1 = node->operand2 = nullptr;
        // The result is a float constant even for two ints: 2+3 is kept as 5.0, and 7/2 as 3.5.
        MakeFloatConst(node, value);
        break;
    }
    case NODE_MOD: {
        OptimiseNodeRecursEvalueSymbolicExpression(level + 1, node->operand1);
        OptimiseNodeRecursEvalueSymbolicExpression(level + 1, node->operand2);
        OpNode *a = node->operand1, *b = node->operand2;
        // Both sides must be int constants, so a folded sum, being float, blocks this. A zero
        // divisor is left in the tree.
        if (IsIntConst(a) && IsIntConst(b) && b->number != 0) {
            // Any int modulo -1 is 0; the direct answer avoids the overflow of the smallest int
            // divided by -1.
            int value = (b->number == -1) ? 0 : a->number % b->number;
            FreeOpNode(a);
            FreeOpNode(b);
            node->operand1 = node->operand2 = nullptr;
            MakeIntConst(node, value);
        }
        break;
    }
    case NODE_SUB: {
        OpNode *c = node;
        int l = level;
        while (c) {
            OptimiseNodeRecursEvalueSymbolicExpression(l + 1, c->operand1);
            // Only the last link of the chain has a second operand. Each link also counts as one
            // level, so with the head at level 0 the operand of the fifth link is at level 6.
            if (!c->link) OptimiseNodeRecursEvalueSymbolicExpression(l + 1, c->operand2);
            c = c->link;
            l++;
        }
        break;
    }
    // From here on the node holds the address of the variable's cell. The variable arrays must
    // therefore stay where they are as long as the prepared tree is used.
    case NODE_LOCAL_INT: node->int_ptr = &locals[node->number].int_value; break;
    case NODE_GLOBAL_INT: node->int_ptr = &globals[node->number].int_value; break;
    case NODE_PARAM_INT: node->int_ptr = &params[node->number].int_value; break;
    case NODE_LOCAL_FLOAT: node->float_ptr = &locals[node->number].float_value; break;
    case NODE_GLOBAL_FLOAT: node->float_ptr = &globals[node->number].float_value; break;
    case NODE_PARAM_FLOAT: node->float_ptr = &params[node->number].float_value; break;
    case NODE_BUILTIN_INT: if (translation) node->int_ptr = translation[node->number].int_value; break;
    case NODE_BUILTIN_FLOAT: if (translation) node->float_ptr = translation[node->number].float_value; break;
    case NODE_CLASS_INT: if (context_ints) node->int_ptr = context_ints + node->number; break;
    case NODE_CLASS_FLOAT: if (context_floats) node->float_ptr = context_floats + node->number; break;
    case NODE_INT_CONST: node->int_ptr = &node->number; break;
    case NODE_FLOAT_CONST: node->float_ptr = &node->fvalue; break;
    case NODE_LOCAL_INT_ELEM:
    case NODE_GLOBAL_INT_ELEM:
    case NODE_PARAM_INT_ELEM:
        // Set before the index is visited, so that an index containing, say, a call that cannot be
        // native can still overwrite it with 0.
        target_mode = 3;
        OptimiseNodeRecursEvalueSymbolicExpression(level + 1, node->link);
        break;
    case NODE_LOCAL_CHAR:
    case NODE_GLOBAL_CHAR:
    case NODE_PARAM_CHAR:
        target_mode = 2;
        OptimiseNodeRecursEvalueSymbolicExpression(level + 1, node->link);
        break;
    case NODE_LOCAL_FLOAT_ELEM:
    case NODE_GLOBAL_FLOAT_ELEM:
    case NODE_PARAM_FLOAT_ELEM:
        target_mode = 4;
        OptimiseNodeRecursEvalueSymbolicExpression(level + 1, node->link);
        break;
    case NODE_BUILTIN_INT_ELEM:
    case NODE_BUILTIN_FLOAT_ELEM:
    case NODE_PARAM_MEMBER_INT:
    case NODE_PARAM_MEMBER_FLOAT:
        OptimiseNodeRecursEvalueSymbolicExpression(level + 1, node->link);
        break;
    case NODE_GLOBAL_MEMBER_INT:
    case NODE_GLOBAL_MEMBER_FLOAT:
    case NODE_LOCAL_MEMBER_INT:
    case NODE_LOCAL_MEMBER_FLOAT: {
        // With an index the cell depends on a value known only at run time, so no fixed address
        // can be stored.
        if (node->link) {
            OptimiseNodeRecursEvalueSymbolicExpression(level + 1, node->link);
            if (level == 0) target_mode = 66;
            break;
        }
        bool global = k == NODE_GLOBAL_MEMBER_INT || k == NODE_GLOBAL_MEMBER_FLOAT;
        Variable *v = global ? &globals[node->number] : &locals[node->number];
        // Without a structure type or storage the node simply keeps no direct address.
        if (!structures || v->struct_type < 0 || !v->int_storage) break;
        // Int and float members live in separate storages, and the offset counts within the one
        // that matches the member's type.
        int offset = structures[v->struct_type].field_offsets[node->member];
        if (k == NODE_GLOBAL_MEMBER_INT || k == NODE_LOCAL_MEMBER_INT) node->int_ptr = v->int_storage + offset;
        else node->float_ptr = v->float_storage + offset;
        break;
    }
    case NODE_GLOBAL_MEMBER_INT_ARRAY:
    case NODE_GLOBAL_MEMBER_FLOAT_ARRAY:
    case NODE_LOCAL_MEMBER_INT_ARRAY:
    case NODE_LOCAL_MEMBER_FLOAT_ARRAY:
        OptimiseNodeRecursEvalueSymbolicExpression(level + 1, node->link);
        OptimiseNodeRecursEvalueSymbolicExpression(level + 1, node->link2);
        break;
    case NODE_PARAM_MEMBER_INT_ARRAY:
    case NODE_PARAM_MEMBER_FLOAT_ARRAY:
        OptimiseNodeRecursEvalueSymbolicExpression(level + 1, node->link);
        OptimiseNodeRecursEvalueSymbolicExpression(level + 1, node->link2);
        // Set after both indexes have been visited, so that nothing inside them can replace the 0.
        target_mode = 0;
        break;
    case NODE_MATH: {
        if (!node->text || node->text[0] == 'H') {
            target_mode = 0;
            break;
        }
        OptimiseNodeRecursEvalueSymbolicExpression(level + 1, node->link);
        switch (node->text[0]) {
        case 'Q': node->math_fn = cosquick; break;
        case 'R': node->math_fn = sinquick; break;
        case 'S': node->math_fn = host_tan; native_ok = 0; break;
        // This letter gets no function pointer, so whoever evaluates the node must recognise the
        // letter and not call through math_fn.
        case 'U': node->math_fn = nullptr; break;
        case 'W': node->math_fn = sinfast; break;
        case 'Y': node->math_fn = host_sqrt; break;
        case 'Z': node->math_fn = cosfast; break;
        case 'q': node->math_fn = host_cos; break;
        case 'r': node->math_fn = host_sin; break;
        case 's': node->math_fn = host_atan; target_mode = 0; break;
        case 'w': node->math_fn = host_asin; target_mode = 0; break;
        case 'z': node->math_fn = host_acos; target_mode = 0; break;
        default: break;
        }
        break;
    }
    case NODE_CALL:
        // The argument trees are only tested here, not prepared.
        if (!CallPassesNative(this, node)) target_mode = 0;
        break;
    case NODE_CALL_SELF:
        OptimiseNodeRecursEvalueSymbolicExpression(level + 1, node->link);
        target_mode = 0;
        break;
    case NODE_STRING_FN: target_mode = 0; break;
    case NODE_OR:
    case NODE_AND:
    case NODE_EQ:
    case NODE_GE:
    case NODE_LE:
    case NODE_GT:
    case NODE_LT:
    case NODE_NE:
        OptimiseNodeRecursEvalueSymbolicExpression(level + 1, node->operand1);
        OptimiseNodeRecursEvalueSymbolicExpression(level + 1, node->operand2);
        break;
    default: break;
    }
}

// Whether a call node may become native code: a host built-in whose
// arguments all pass the native-code test.
static bool CallPassesNative(Fonction *f, OpNode *node) {
    // The table gives the callee directly by number; without one the function list is walked.
    Fonction *callee = f->function_table ? f->function_table[node->number] : FunctionAt(f, node->number);
    // Script functions (host_kind 0) and callees with reference parameters are refused before any
    // argument is looked at.
    if (!callee || callee->host_kind == 0 || callee->ref_params) return false;
    int i = 0;
    // The arguments are a list through link, in parameter order, each with its value tree in
    // operand2.
    for (OpNode *a = node->link; a; a = a->link, i++) {
        if (i >= SCRIPT_MAX_PARAMS) return false;
        int kind = callee->params[i].kind;
        if (kind == VAR_INT || kind == VAR_FLOAT) {
            // The test reports by clearing valid and returns nothing, so valid has to be 1 before
            // it starts.
            f->valid = 1;
            f->TestValidNodeRecursEvalueSymbolicExpression(0, a->operand2);
            if (f->valid != 1) return false;
        } else if (kind == VAR_STRUCT) {
            // A structure must be passed as a bare variable, just a letter and its number byte,
            // and may not itself be a parameter. Array parameters match none of these branches and
            // are accepted.
            if (!a->text || strlen(a->text) != 2 || a->text[0] == 'P') return false;
        } else if (kind == VAR_STRING) {
            return false;
        }
    }
    return true;
}

// Walks the tree without changing it and clears valid at the first kind of node that native code
// cannot take as an argument. It calls CallPassesNative for nested calls, which in turn calls this
// for their arguments.
void Fonction::TestValidNodeRecursEvalueSymbolicExpression(int level, OpNode *node) {
    if (!node) return;
    switch (node->kind) {
    case NODE_PARAM_INT_ELEM:
    case NODE_LOCAL_CHAR:
    case NODE_GLOBAL_CHAR:
    case NODE_PARAM_CHAR:
    case NODE_PARAM_FLOAT_ELEM:
    case NODE_PARAM_MEMBER_INT_ARRAY:
    case NODE_PARAM_MEMBER_FLOAT_ARRAY:
    case NODE_CALL_SELF:
        valid = 0;
        return;
    case NODE_CALL:
        if (!CallPassesNative(this, node)) valid = 0;
        return;
    case NODE_MATH:
        // The same letters for which the preparation pass clears native_ok or target_mode; a
        // letter added to one place needs adding to the other.
        if (!node->text || strchr("HSswz", node->text[0])) {
            valid = 0;
            return;
        }
        TestValidNodeRecursEvalueSymbolicExpression(level + 1, node->link);
        return;
    case NODE_ADD:
    case NODE_MUL:
    case NODE_DIV:
    case NODE_MOD:
    case NODE_OR:
    case NODE_AND:
    case NODE_EQ:
    case NODE_GE:
    case NODE_LE:
    case NODE_GT:
    case NODE_LT:
    case NODE_NE:
        TestValidNodeRecursEvalueSymbolicExpression(level + 1, node->operand1);
        TestValidNodeRecursEvalueSymbolicExpression(level + 1, node->operand2);
        return;
    case NODE_SUB:
        for (OpNode *c = node; c; c = c->link) {
            TestValidNodeRecursEvalueSymbolicExpression(level + 1, c->operand1);
            // As in the preparation pass, only the end of the chain holds an operand2.
            if (!c->link) TestValidNodeRecursEvalueSymbolicExpression(level + 1, c->operand2);
        }
        return;
    case NODE_LOCAL_INT_ELEM:
    case NODE_GLOBAL_INT_ELEM:
    case NODE_BUILTIN_INT_ELEM:
    case NODE_LOCAL_FLOAT_ELEM:
    case NODE_GLOBAL_FLOAT_ELEM:
    case NODE_BUILTIN_FLOAT_ELEM:
    case NODE_GLOBAL_MEMBER_INT:
    case NODE_GLOBAL_MEMBER_FLOAT:
    case NODE_LOCAL_MEMBER_INT:
    case NODE_LOCAL_MEMBER_FLOAT:
    case NODE_PARAM_MEMBER_INT:
    case NODE_PARAM_MEMBER_FLOAT:
        TestValidNodeRecursEvalueSymbolicExpression(level + 1, node->link);
        return;
    case NODE_GLOBAL_MEMBER_INT_ARRAY:
    case NODE_GLOBAL_MEMBER_FLOAT_ARRAY:
    case NODE_LOCAL_MEMBER_INT_ARRAY:
    case NODE_LOCAL_MEMBER_FLOAT_ARRAY:
        TestValidNodeRecursEvalueSymbolicExpression(level + 1, node->link);
        TestValidNodeRecursEvalueSymbolicExpression(level + 1, node->link2);
        return;
    // Constants and plain variables have nothing below them to test and leave valid as it is.
    default: return;
    }
}

void Fonction::FreeOperationTrees() {
    // Host functions are left untouched.
    if (host_kind != 0) return;
    for (int i = 0; i < nops; i++) {
        FreeOpNode(ops[i].tree);
        FreeOpNode(ops[i].init_tree);
        FreeOpNode(ops[i].target_node);
        FreeOpNode(ops[i].step_tree);
        // Cleared so that a second call does not free the same trees again; the ops array itself
        // stays.
        ops[i].tree = ops[i].init_tree = ops[i].target_node = ops[i].step_tree = nullptr;
        // The flat list reads cells of the tree (its constants).
        free(ops[i].flat);
        ops[i].flat = nullptr;
    }
    FreeOpNode(extra_tree);
    extra_tree = nullptr;
}
