// Text evaluation of coded int and float expressions and of coded
// conditions: the value of a span of a coded text, computed straight from
// the text and re-read at every evaluation (no tree is kept).
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include <xmmintrin.h>

#include "core/maths.h"
#include "script/script_internal.h"
#include "script/script_strings.h"

namespace {

// Integer division by zero in text evaluation.
const int TEXT_DIV_ZERO = 99999999;
// Room for the argument text of a call, string-function or hash operand.
const int TEXT_ARG_SIZE = 512;

// The int forms go through unsigned because signed overflow is undefined in C++; the largest int
// plus 1 wraps to the smallest. The float overloads let the Span template use the same names for
// both result types.
inline int WrapAdd(int a, int b) { return (int)((unsigned)a + (unsigned)b); }
inline int WrapSub(int a, int b) { return (int)((unsigned)a - (unsigned)b); }
inline int WrapMul(int a, int b) { return (int)((unsigned)a * (unsigned)b); }
inline float WrapAdd(float a, float b) { return a + b; }
inline float WrapSub(float a, float b) { return a - b; }
inline float WrapMul(float a, float b) { return a * b; }

// Position of the first character of `set` at parenthesis depth 0 in the
// span, or -1.
int FirstAtDepth0(const char *t, int s, int n, const char *set) { return CodedFindDepth0(t, s, n, set, false); }

// Position of the ')' matching the '(' at open, before end; end - 1 when the
// group does not close inside the span.
int CloseOf(const char *t, int open, int end) {
    int close = CodedCloseOf(t, open, end);
    // With an unclosed group the caller still gets a position inside its span, so the text after
    // it is simply empty.
    return close < 0 ? end - 1 : close;
}

// Copies [from, end) into a zero-terminated buffer of TEXT_ARG_SIZE bytes;
// false when it does not fit.
bool CopyArgs(char *out, const char *t, int from, int end) {
    int n = end - from;
    if (n < 0) n = 0;
    // One byte is kept for the terminating zero, so the longest text that fits has 511 characters.
    if (n >= TEXT_ARG_SIZE) return false;
    memcpy(out, t + from, (size_t)n);
    out[n] = 0;
    return true;
}

// Negating through unsigned keeps the smallest int defined; it has no positive counterpart and
// comes back unchanged.
int IntAbs(int v) { return v < 0 ? (int)(0u - (unsigned)v) : v; }

// The text form's square root: the processor's reciprocal-root estimate r
// taken once more, -0.5 s (s r - 3) with s = x r, in single precision, low
// bits and all (trees take the library root). 0 gives 0; outside the normal
// range, where the estimate is infinite or 0, the library root answers.
float FastSqrt(float x) {
    if (x == 0.0f) return 0.0f;
    // Written as a negated range test so that NaN falls in here too, along with negative, infinite
    // and denormal values.
    if (!(x >= FLT_MIN && x <= FLT_MAX)) return std::sqrt(x);
    const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
    const float s = x * r;
    // With x = 4, r is about 0.5 and s about 2, so the result is -0.5 * 2 * (1 - 3) = 2; the step
    // cuts the error of the estimate.
    return -0.5f * s * (s * r - 3.0f);
}

// Code 'U', the absolute value, is not handled here: Operand computes it itself, in the type being
// evaluated.
float MathValue(char code, float x) {
    switch (code) {
    case 'R': return sinquick(x);
    case 'Q': return cosquick(x);
    case 'W': return sinfast(x);
    case 'Z': return cosfast(x);
    case 'r': return sinf(x);
    case 'q': return cosf(x);
    case 'S': return tanf(x);
    case 's': return atanf(x);
    case 'w': return asinf(x);
    case 'z': return acosf(x);
    case 'Y': return FastSqrt(x);
    default: return 0.0f;
    }
}

// The test for zero is needed because strchr also finds the terminating zero of its string.
bool IsMathCode(unsigned char c) { return c && strchr("RQWZrqSswzYU", c) != nullptr; }

// Numeric literal: digits accumulated into one integer, scaled down by the
// digits after a '.', negated when the span holds a '-'.
template <class R>
R Number(const char *t, int s, int n) {
    // A first pass finds the sign and the point, since they choose between the exact integer path
    // and the float path.
    bool negative = false, point = false;
    for (int i = s; i < s + n; i++) {
        if (t[i] == '-') negative = true;
        else if (t[i] == '.') point = true;
    }
    if (!point) {
        // Digits accumulate in unsigned, so an overlong integer wraps instead of overflowing;
        // "-12" builds 12 and is negated at the end.
        unsigned v = 0;
        for (int i = s; i < s + n; i++)
            if (t[i] != '-') v = v * 10u + (unsigned)(t[i] - '0');
        int r = negative ? (int)(0u - v) : (int)v;
        return (R)r;
    }
    // The digits are accumulated in 64 bits, so that long literals (such as
    // 3.14159265358979) do not wrap, then divided in float.
    uint64_t v = 0;
    // The divisor grows tenfold for each digit after the point: "3.25" accumulates 325 with a
    // divisor of 100.
    float divisor = 1.0f;
    bool after = false;
    for (int i = s; i < s + n; i++) {
        char c = t[i];
        if (c == '.') after = true;
        else if (c >= '0' && c <= '9') {
            v = v * 10u + (uint64_t)(c - '0');
            if (after) divisor *= 10.0f;
        }
    }
    float f = (float)v / divisor;
    if (negative) f = -f;
    // In int evaluation a literal with a point is first built as a float and then converted like
    // any other float value.
    if (std::is_same<R, int>::value) return (R)ScriptFloatToInt(f);
    return (R)f;
}

template <class R>
R FromFloat(float v) {
    if (std::is_same<R, int>::value) return (R)ScriptFloatToInt(v);
    return (R)v;
}

// Declared ahead because operands contain whole expressions (indexes, function arguments), so the
// operand readers and Span call each other.
template <class R>
R Span(Fonction *f, const char *t, int s, int n);

// Indexes are evaluated in int even when the surrounding expression is float, so an index of 5/2
// selects element 2.
int IntSpan(Fonction *f, const char *t, int s, int n) { return Span<int>(f, t, s, n); }

// The value of a V, G or P operand, with its element index and member.
template <class R>
R VariableOperand(Fonction *f, const char *t, int s, int n) {
    // The letter and its index byte identify the variable; an unresolved reference reads as 0, as
    // do the other failures below.
    Variable *v = CodedVariable(f, t + s);
    if (!v) return 0;
    int end = s + n;
    bool indexed = n >= 3 && t[s + 2] == ':';
    int index = 0, after = s + 2;
    // For a reference starting at 0 with the index "(3)", the ':' is at 2, open is 3, close is 5
    // and after is 6, where a member mark may follow. Without a '(' the index takes the rest of
    // the span.
    if (indexed) {
        int open = s + 3;
        int close = open < end && t[open] == '(' ? CloseOf(t, open, end) : end - 1;
        index = IntSpan(f, t, open, close - open + 1);
        after = close + 1;
    }
    switch (v->kind) {
    // The form must match the kind: a scalar with an index reads as 0, and so does an array or a
    // string without one.
    case VAR_INT: return indexed ? 0 : (R)v->int_value;
    case VAR_FLOAT: return indexed ? 0 : FromFloat<R>(v->float_value);
    case VAR_STRING:
        if (!indexed || !v->string_value || !ScriptIndexInside(index, v->bound)) return 0;
        // The cast through unsigned char keeps characters above 127 positive.
        return (R)(unsigned char)v->string_value[index];
    case VAR_INT_ARRAY:
        if (!indexed || !v->int_storage || !ScriptIndexInside(index, v->bound)) return 0;
        return (R)v->int_storage[index];
    case VAR_FLOAT_ARRAY:
        if (!indexed || !v->float_storage || !ScriptIndexInside(index, v->bound)) return 0;
        return FromFloat<R>(v->float_storage[index]);
    case VAR_STRUCT: {
        // A structure has a scalar value only through a member, which takes two bytes: '~' and the
        // member byte.
        if (after + 1 >= end || t[after] != '~') return 0;
        if (!f->structures || !f->nstructures || v->struct_type < 0 || v->struct_type >= *f->nstructures)
            return 0;
        if (!v->int_storage) return 0;
        UDStructure *type = &f->structures[v->struct_type];
        // Member bytes are stored with 128 added, so byte 130 is field 2.
        int m = (unsigned char)t[after + 1] - 128;
        if (m < 0 || m >= type->nfields || m >= SCRIPT_MAX_FIELDS) return 0;
        int member_index = 0;
        int rest = after + 2;
        if (rest < end && t[rest] == ':') member_index = IntSpan(f, t, rest + 1, end - rest - 1);
        if (!ScriptIndexInside(index, v->bound)) return 0;
        // A field length of 0 or less counts as 1, which covers plain fields written with a member
        // index.
        if (rest < end && t[rest] == ':' &&
            !ScriptIndexInside(member_index, type->field_lengths[m] > 0 ? type->field_lengths[m] : 1))
            return 0;
        // Offsets count 4-byte words, while byte_size is in bytes. With byte_size 32, element 2,
        // member index 1 and field offset 3, the word is 2 * 8 + 1 + 3 = 20.
        long word = (long)index * (type->byte_size / 4) + member_index + type->field_offsets[m];
        switch (type->field_types[m]) {
        case FIELD_INT:
        case FIELD_INT_ARRAY: return (R)v->int_storage[word];
        case FIELD_FLOAT:
        case FIELD_FLOAT_ARRAY: return FromFloat<R>(v->float_storage[word]);
        default: return 0;
        }
    }
    default: return 0;
    }
}

template <class R>
R BuiltinOperand(Fonction *f, const char *t, int s, int n) {
    if (!f->translation) return 0;
    // The table is indexed by the raw byte, without the 128 offset used for variables. That byte
    // can therefore equal any operator or letter code, which is why the scanners below step over
    // the byte after 'T'.
    TranslationVars *e = &f->translation[(unsigned char)t[s + 1]];
    if (n >= 3 && t[s + 2] == ':') {
        int open = s + 3, end = s + n;
        int close = open < end && t[open] == '(' ? CloseOf(t, open, end) : end - 1;
        int i = IntSpan(f, t, open, close - open + 1);
        if (!ScriptIndexInside(i, ScriptBuiltinBound(e))) return 0;
        // The entry's type says which of its pointers holds the values; a null pointer reads as 0.
        if (e->type == TRANSLATION_INT_ARRAY) return e->int_value ? (R)e->int_value[i] : 0;
        return e->float_value ? FromFloat<R>(e->float_value[i]) : 0;
    }
    if (e->type == TRANSLATION_INT) return e->int_value ? (R)*e->int_value : 0;
    return e->float_value ? FromFloat<R>(*e->float_value) : 0;
}

template <class R>
R ClassOperand(Fonction *f, const char *t, int s) {
    int i = (unsigned char)t[s + 1] - 128;
    if (!f->classes || i < 0) return 0;
    // An entry of type -1 ends the table, whose length is not stored here. Walking up from the
    // first entry stops at that mark before anything beyond it is read.
    for (int k = 0; k <= i; k++)
        if (f->classes[k].type == -1) return 0;
    if (f->classes[i].type == 1) return f->context_ints ? (R)f->context_ints[i] : 0;
    return f->context_floats ? FromFloat<R>(f->context_floats[i]) : 0;
}

template <class R>
R CallOperand(Fonction *f, const char *t, int s, int n) {
    if (n < 3 || !f->function_table) return 0;
    // The function number is written in base 127 over two bytes, each with 128 added: bytes 129
    // and 133 give 1 * 127 + 5 = 132.
    int number = ((unsigned char)t[s + 1] - 128) * 127 + ((unsigned char)t[s + 2] - 128);
    if (number < 0 || number >= SCRIPT_MAX_FUNCTIONS) return 0;
    Fonction *callee = f->function_table[number];
    if (!callee) return 0;
    int end = s + n;
    int open = s + 3;
    while (open < end && t[open] != '(') open++;
    char args[TEXT_ARG_SIZE];
    // Takes the text between the outer parentheses, leaving out the last byte of the span as the
    // closing one; with no '(' the argument text is empty.
    if (!CopyArgs(args, t, open < end ? open + 1 : end, end - 1 > open ? end - 1 : open)) return 0;
    // The order matters: the parameters are filled, the callee runs, then its string parameters
    // are copied back and released. The same args text serves both ends, so the arguments are
    // matched to the same variables.
    AffecteValeursParametresFonction(f, callee, args);
    R r;
    // The callee runs in the type being evaluated and on the caller's context.
    if (std::is_same<R, int>::value) r = (R)callee->intExecute(f->context, nullptr);
    else r = (R)callee->floatExecute(f->context, nullptr);
    AffecteValeursParametresFonctionReturn(f, callee, args);
    return r;
}

template <class R>
R Operand(Fonction *f, const char *t, int s, int n) {
    unsigned char c = (unsigned char)t[s];
    int end = s + n;
    switch (c) {
    case 'V':
    case 'G':
    case 'P': return n >= 2 ? VariableOperand<R>(f, t, s, n) : 0;
    case 'T': return n >= 2 ? BuiltinOperand<R>(f, t, s, n) : 0;
    case 'C': return n >= 2 ? ClassOperand<R>(f, t, s) : 0;
    case 'F': return CallOperand<R>(f, t, s, n);
    case 'X': {
        if (n < 2) return 0;
        int open = s + 2;
        while (open < end && t[open] != '(') open++;
        char args[TEXT_ARG_SIZE];
        // Unlike a function call, the parentheses stay in the copied argument text.
        if (!CopyArgs(args, t, open, end)) return 0;
        return (R)DoXFunction(f, (unsigned char)t[s + 1] - 128, args);
    }
    case 'H': {
        char text[TEXT_ARG_SIZE];
        // The whole operand is passed on, its leading 'H' included.
        if (!CopyArgs(text, t, s, end)) return 0;
        return (R)HashReadText(f, text);
    }
    default: break;
    }
    if (IsMathCode(c)) {
        // The type applies to the argument too: for 5/2 the function receives 2 in int evaluation
        // and 2.5 in float evaluation.
        if (std::is_same<R, int>::value) {
            int x = IntSpan(f, t, s + 1, n - 1);
            if (c == 'U') return (R)IntAbs(x);
            return (R)ScriptFloatToInt(MathValue((char)c, (float)x));
        }
        float x = f->FloatRecursEvalueSymbolicExpression(t, s + 1, n - 1);
        if (c == 'U') return (R)f_abs(x);
        return (R)MathValue((char)c, x);
    }
    // Whatever has no operand code is read as a number.
    return Number<R>(t, s, n);
}

template <class R>
R Divide(Fonction *f, const char *t, int s, int at, int end) {
    if (std::is_same<R, int>::value) {
        int d = IntSpan(f, t, at + 1, end - at - 1);
        // Returns before the dividend is evaluated, so a function call inside the dividend does
        // not run in this case.
        if (d == 0) return (R)TEXT_DIV_ZERO;
        int a = IntSpan(f, t, s, at - s);
        // Dividing the smallest int by -1 overflows and can trap the processor; the wrapping
        // subtraction gives the same quotient for all other values.
        if (d == -1) return (R)WrapSub(0, a);
        return (R)(a / d);
    }
    // Float division has no zero test: a nonzero value over zero gives an infinity, and zero over
    // zero gives NaN.
    R d = Span<R>(f, t, at + 1, end - at - 1);
    R a = Span<R>(f, t, s, at - s);
    return a / d;
}

// Remainder in int arithmetic (float evaluation converts it); a zero
// divisor gives 0.
int Remainder(Fonction *f, const char *t, int s, int at, int end) {
    int d = IntSpan(f, t, at + 1, end - at - 1);
    int a = IntSpan(f, t, s, at - s);
    // A remainder by -1 is 0 for every value, and computing it for the smallest int could trap
    // just as the division does. Both sides have already been evaluated here, so calls inside them
    // do run even with a zero divisor.
    if (d == 0 || d == -1) return 0;
    return a % d;
}

// Recursive descent straight over the text: outer parentheses are taken off, the span is cut at an
// operator of lowest precedence, and each side is evaluated the same way until single operands
// remain. An empty span is 0, which makes a leading '-' a subtraction from 0.
template <class R>
R Span(Fonction *f, const char *t, int s, int n) {
    if (n <= 0) return 0;
    // Moves s and n to the inner span, so both must be read again afterwards; end is computed only
    // after this call.
    int bits = TraitementParenthesesOperations(t, &s, &n);
    if (n <= 0) return 0;
    // With no bit above the lowest one set, the span is handled as a single operand.
    if ((bits & ~1) == 0) return Operand<R>(f, t, s, n);
    int end = s + n;
    int at = FirstAtDepth0(t, s, n, "+-");
    if (at >= 0) {
        if (t[at] == '+') return WrapAdd(Span<R>(f, t, s, at - s), Span<R>(f, t, at + 1, end - at - 1));
        // Subtraction runs left to right: 10-3-2 gives 7 and then 5, where recursing on the right
        // side would give 10-(3-2) = 9.
        R v = Span<R>(f, t, s, at - s);
        int rest = at + 1;
        while (true) {
            int next = FirstAtDepth0(t, rest, end - rest, "+-");
            if (next < 0) return WrapSub(v, Span<R>(f, t, rest, end - rest));
            v = WrapSub(v, Span<R>(f, t, rest, next - rest));
            // At a '+' the rest can be evaluated on its own and added: 10-3+4-1 becomes 7 + (4-1)
            // = 10.
            if (t[next] == '+') return WrapAdd(v, Span<R>(f, t, next + 1, end - next - 1));
            rest = next + 1;
        }
    }
    at = FirstAtDepth0(t, s, n, "*/#");
    if (at < 0) return 0;  // only vector operators at the top level: no scalar value
    if (t[at] == '*') return WrapMul(Span<R>(f, t, s, at - s), Span<R>(f, t, at + 1, end - at - 1));
    if (t[at] == '/') return Divide<R>(f, t, s, at, end);
    return (R)Remainder(f, t, s, at, end);
}

// Spans never run past the end of their text.
int ClampLength(const char *text, int start, int length) {
    if (!text || start < 0 || length <= 0) return 0;
    // Counting stops at the terminating zero, so a length that is too long is harmless; start
    // itself must lie within the text. A null text gives length 0, which Span answers without
    // reading it.
    int n = 0;
    while (n < length && text[start + n]) n++;
    return n;
}

// Position of the first comparison code outside brackets, double quotes and
// parentheses, or -1.
int ComparisonAt(const char *t, int s, int n) {
    int depth = 0, brackets = 0;
    bool quote = false;
    for (int i = s; i < s + n; i++) {
        char c = t[i];
        if (c == '"') quote = !quote;
        if (quote) continue;
        // The next byte is a table index and may look like a comparison code or a parenthesis, so
        // it is skipped unread.
        if (c == 'T') {
            i++;
            continue;
        }
        if (c == '(') depth++;
        else if (c == ')') depth--;
        else if (c == '[') brackets++;
        else if (c == ']') brackets--;
        else if (depth == 0 && brackets == 0 && c >= 'a' && c <= 'f') return i;
    }
    return -1;
}

}  // namespace

int Fonction::IntRecursEvalueSymbolicExpression(const char *text, int start, int length) {
    return Span<int>(this, text, start, ClampLength(text, start, length));
}

float Fonction::FloatRecursEvalueSymbolicExpression(const char *text, int start, int length) {
    return Span<float>(this, text, start, ClampLength(text, start, length));
}

int Fonction::IntEvalueSymbolicExpression(const char *text) {
    return text ? IntRecursEvalueSymbolicExpression(text, 0, (int)strlen(text)) : 0;
}

float Fonction::FloatEvalueSymbolicExpression(const char *text) {
    return text ? FloatRecursEvalueSymbolicExpression(text, 0, (int)strlen(text)) : 0.0f;
}

int Fonction::iGetValue(const char *source) {
    char work[1024];
    // The source is compiled from a local copy cut to 1023 characters, which leaves the caller's
    // text unchanged; null compiles as an empty text.
    rs_copy(work, source ? source : "", sizeof(work));
    int v = IntEvalueSymbolicExpression(RecursCompileSymbolicExpression(work));
    // Comes after the evaluation, once the result is held in a plain value.
    ResetTabStrings();
    return v;
}

float Fonction::fGetValue(const char *source) {
    char work[1024];
    rs_copy(work, source ? source : "", sizeof(work));
    float v = FloatEvalueSymbolicExpression(RecursCompileSymbolicExpression(work));
    ResetTabStrings();
    return v;
}

bool Fonction::EvalueBooleanExpression(const char *text) {
    return text ? EvalueBooleanExpressionPosLen(text, 0, (int)strlen(text)) : false;
}

// Evaluates a condition by recursion: the span is cut at a logical operator when it has one,
// otherwise it must be a single comparison. Without either the answer is false, so a bare number
// is not a condition.
bool Fonction::EvalueBooleanExpressionPosLen(const char *t, int s, int n) {
    n = ClampLength(t, s, n);
    if (n <= 0) return false;
    Evictprth(t, &s, &n);
    bool logic = false;
    for (int i = s; i < s + n && !logic; i++) {
        // Steps over the byte after 'T', which could otherwise be mistaken for '&' or '|'.
        if (t[i] == 'T') i++;
        else if (t[i] == '&' || t[i] == '|') logic = true;
    }
    if (logic) {
        int at = FirstAtDepth0(t, s, n, "&|");
        if (at < 0) return false;
        bool left = EvalueBooleanExpressionPosLen(t, s, at - s);
        // The right side is skipped once the left side settles the answer, so function calls
        // written there do not run.
        if (t[at] == '|' && left) return true;
        if (t[at] == '&' && !left) return false;
        return EvalueBooleanExpressionPosLen(t, at + 1, s + n - at - 1);
    }
    int at = ComparisonAt(t, s, n);
    if (at < 0) return false;
    int ls = s, ln = at - s, rs = at + 1, rn = s + n - at - 1;
    switch (t[at]) {
    // Codes a to d compare both sides as int, e and f as float: 5/2 counts as 2 in the first four
    // and as 2.5 in the last two.
    case 'a': return IntRecursEvalueSymbolicExpression(t, ls, ln) != IntRecursEvalueSymbolicExpression(t, rs, rn);
    case 'b': return IntRecursEvalueSymbolicExpression(t, ls, ln) == IntRecursEvalueSymbolicExpression(t, rs, rn);
    case 'c': return IntRecursEvalueSymbolicExpression(t, ls, ln) <= IntRecursEvalueSymbolicExpression(t, rs, rn);
    case 'd': return IntRecursEvalueSymbolicExpression(t, ls, ln) >= IntRecursEvalueSymbolicExpression(t, rs, rn);
    case 'e':
        // The negated form makes a comparison with NaN true, while the 'f' test below is false for
        // NaN.
        return !(FloatRecursEvalueSymbolicExpression(t, ls, ln) >= FloatRecursEvalueSymbolicExpression(t, rs, rn));
    default:
        return FloatRecursEvalueSymbolicExpression(t, ls, ln) > FloatRecursEvalueSymbolicExpression(t, rs, rn);
    }
}

// Recognises an allocation: for "malloc(16)" the text from "(16)" on is evaluated as the size. The
// block is zero-filled and belongs to the caller, who releases it with free. Any other text, or a
// size of 0 or less, gives null.
char *Fonction::CharPtrEvalueSymbolicExpression(const char *text, int start, int length) {
    length = ClampLength(text, start, length);
    if (length <= 5 || strncmp(text + start, "malloc", 6) != 0) return nullptr;
    int size = IntRecursEvalueSymbolicExpression(text, start + 6, length - 6);
    if (size <= 0) return nullptr;
    return (char *)calloc((size_t)size, 1);
}

// Only locals and globals are resolved; a parameter reference gives null.
Variable *Fonction::Translate(const char *coded) {
    if (!coded || (coded[0] != 'V' && coded[0] != 'G')) return nullptr;
    return CodedVariable(this, coded);
}

char *Fonction::CharPtr(const char *coded) {
    Variable *v = Translate(coded);
    return v ? v->string_value : nullptr;
}

char *strptr(char *destination, const char *quoted) {
    // The first and last characters are dropped without checking that they are quotes. The
    // destination needs room for strlen(quoted) - 1 bytes, at least one, and must not overlap the
    // source: a quoted ab is 4 characters long and takes 3 bytes.
    size_t n = quoted ? strlen(quoted) : 0;
    if (n < 2) {
        destination[0] = 0;
        return destination;
    }
    memcpy(destination, quoted + 1, n - 2);
    destination[n - 2] = 0;
    return destination;
}
