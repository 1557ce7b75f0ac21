// The string functions of the language (memset, memcpy, free, alloc,
// strcmp, strcpy, strmatch, sprintf, strlen, strncpy, strconcat), run over
// their coded argument lists. Writes into a variable's buffer stop at the
// buffer's capacity when the variable knows it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "script/script_internal.h"
#include "script/script_strings.h"

namespace {

enum {
    X_MEMSET = 0,
    X_MEMCPY = 1,
    X_FREE = 2,
    X_ALLOC = 3,
    X_STRCMP = 4,
    X_STRCPY = 5,
    X_STRMATCH = 6,
    X_SPRINTF = 7,
    X_STRLEN = 8,
    X_STRNCPY = 9,
    X_STRCONCAT = 10,
};

enum { X_ARGS = 16, X_LITERAL = 256, X_VALUE = 256 };

struct XArguments {
    char work[SCRIPT_PARAM_TEXT_SIZE];
    char *arg[X_ARGS];
    int count;
};

// Cuts the list "( ... )" at its closing parenthesis and splits it; false
// when the list does not close.
bool Split(const char *text, XArguments *a) {
    rs_copy(a->work, text, SCRIPT_PARAM_TEXT_SIZE);
    char *w = a->work;
    int depth = 0, open = -1, close = -1;
    bool quote = false;
    for (int i = 0; w[i]; i++) {
        if (!quote && w[i] == 'T') {
            if (!w[i + 1]) break;
            i++;
            continue;
        }
        if (w[i] == '"') quote = !quote;
        if (quote) continue;
        if (w[i] == '(') {
            if (open < 0) open = i;
            depth++;
        } else if (w[i] == ')' && --depth == 0) {
            close = i;
            break;
        }
    }
    if (close < 0) return false;
    w[close] = 0;
    static char empty[1] = {0};
    a->count = SplitArguments(w + open + 1, a->arg, X_ARGS);
    for (int i = a->count; i < X_ARGS; i++) a->arg[i] = empty;
    return true;
}

// The local or global a destination argument names, or null.
Variable *Destination(Fonction *f, const char *arg) {
    if (arg[0] != 'V' && arg[0] != 'G') return nullptr;
    return CodedVariable(f, arg);
}

// Bytes the variable's buffer holds, or -1 when it owns none. A buffer
// made for a declared or allocated size keeps that size in bound (and in
// initial_bytes, held to 32,767; its size is 1); any other owned buffer
// holds size bytes, the one of an empty text too. The zero allocated past
// them stays: it ends a buffer filled to its last byte.
long Capacity(const Variable *v) {
    if (v->size == 1 && v->initial_bytes > 0) return v->bound > v->initial_bytes ? v->bound : v->initial_bytes;
    if (v->size > 0) return v->size;
    return -1;
}

// A string argument: a variable's text, else a literal without its quotes.
const char *StringArgument(Fonction *f, const char *arg, char literal[X_LITERAL]) {
    if (Variable *v = Destination(f, arg))
        if (v->string_value) return v->string_value;
    size_t n = strlen(arg);
    if (n < 2) {
        literal[0] = 0;
        return literal;
    }
    n -= 2;
    if (n > X_LITERAL - 1) n = X_LITERAL - 1;
    memcpy(literal, arg + 1, n);
    literal[n] = 0;
    return literal;
}

// Bytes that may be read from a string argument.
long Readable(Fonction *f, const char *arg, const char *text) {
    if (Variable *v = Destination(f, arg))
        if (v->string_value == text) {
            long cap = Capacity(v);
            return cap >= 0 ? cap : (long)strlen(text) + 1;
        }
    return X_LITERAL;
}

int IntArgument(Fonction *f, const char *arg) { return f->IntRecursEvalueSymbolicExpression(arg, 0, (int)strlen(arg)); }

// Writes n bytes and a terminating zero into the destination's buffer,
// within its capacity.
void WriteText(Variable *d, const char *text, long n) {
    long cap = Capacity(d);
    if (cap >= 0 && n > cap - 1) n = cap - 1;
    if (n < 0) return;
    memmove(d->string_value, text, (size_t)n);
    d->string_value[n] = 0;
}

long Min(long a, long b) { return a < b ? a : b; }

// Flags the C library takes before a conversion's width; "'" (thousands
// grouping) and "I" (the locale's digits) change only how the value is
// written.
const char kFlags[] = "-+ #0'I";
// Conversion letters that read one double.
const char kDoubleLetters[] = "eEfFgGaA";

bool Digit(char c) { return c >= '0' && c <= '9'; }

// Finds the one conversion the C library would read in the format
// [p, end), every other "%" being one of a "%%" pair (a percent sign that
// reads no value): true with *conversion at its "%" and *letter at its
// conversion letter, both null when there is none. False for anything but
// at most one double ("%n", "%s", "%p", a "*" width, a long double, a
// second conversion), which a script's format must not reach the C
// library with.
bool OneDoubleConversion(const char *p, const char *end, const char **conversion, const char **letter) {
    *conversion = *letter = nullptr;
    while (p < end) {
        if (*p != '%') {
            p++;
            continue;
        }
        if (end - p >= 2 && p[1] == '%') {
            p += 2;
            continue;
        }
        if (*conversion) return false;
        const char *q = p + 1;
        // The first argument named by its place is the one value.
        if (end - q >= 2 && q[0] == '1' && q[1] == '$') q += 2;
        while (q < end && strchr(kFlags, *q)) q++;
        while (q < end && Digit(*q)) q++;
        if (q < end && *q == '.') {
            q++;
            while (q < end && Digit(*q)) q++;
        }
        // A single 'l' changes nothing for a double.
        if (q < end && *q == 'l') q++;
        if (q >= end || !strchr(kDoubleLetters, *q)) return false;
        *conversion = p;
        *letter = q;
        p = q + 1;
    }
    return true;
}

// A width or a precision past these gives no other first X_VALUE - 1
// characters (a float's decimals end within 150 places, and a number then
// takes under 300 characters), but would make the C library build the
// whole text, gigabytes for "%.2000000000f".
enum { FORMAT_PRECISION_LIMIT = X_VALUE - 1, FORMAT_WIDTH_LIMIT = 4 * X_VALUE };

// "%" and the characters from `from` up to its conversion letter, with the
// width and the precision held to their limits (a width's leading zeros,
// the zero flag, are kept), then the text after the letter up to `end`.
std::string BoundedConversion(const char *from, const char *letter, const char *end) {
    std::string out = "%";
    bool precision = false;
    for (const char *p = from; p <= letter;) {
        if (*p == '.') precision = true;
        if (*p < '1' || *p > '9') {
            out += *p++;
            continue;
        }
        long value = 0;
        while (p < letter && Digit(*p)) {
            if (value < 1000000) value = value * 10 + (*p - '0');
            p++;
        }
        const long limit = precision ? FORMAT_PRECISION_LIMIT : FORMAT_WIDTH_LIMIT;
        out += std::to_string(value < limit ? value : limit);
    }
    out.append(letter + 1, end);
    return out;
}

// Writes the formatted text into `out`, at most `limit` characters (no
// bound when negative); every value is still evaluated.
void Format(Fonction *f, XArguments *a, std::string &out, long limit) {
    char literal[X_LITERAL];
    // A format held in a variable is read whole, whatever its length.
    const char *fmt = StringArgument(f, a->arg[1], literal);
    int next = 2;
    auto put = [&](const char *s, long n) {
        if (limit >= 0) n = Min(n, limit - (long)out.size());
        if (n > 0) out.append(s, (size_t)n);
    };
    for (int i = 0; fmt[i];) {
        char c = fmt[i];
        if (c == '\\') {
            char n = fmt[i + 1];
            if (n == '\n') {
                put("\r\n", 2);
                i += 2;
            } else if (n == '\'' || n == '"') {
                put(&n, 1);
                i += 2;
            } else {
                put("\\", 1);
                i++;
            }
            continue;
        }
        if (c != '%' || !fmt[i + 1]) {
            put(&c, 1);
            i++;
            continue;
        }
        char k = fmt[i + 1];
        char value[X_VALUE];
        const char *arg = next < X_ARGS ? a->arg[next] : "";
        next++;
        if (k == 'c' || k == 'd' || k == 'l') {
            int n = snprintf(value, sizeof(value), "%d", IntArgument(f, arg));
            put(value, n);
            i += 2;
            continue;
        }
        if (k == 's') {
            char text[X_LITERAL];
            const char *s = StringArgument(f, arg, text);
            put(s, (long)strlen(s));
            i += 2;
            continue;
        }
        // The conversion runs up to and including the first 'f', or to the
        // end of a format that has none, and takes one value either way.
        const char *start = fmt + i;
        const char *f_at = strchr(start + 1, 'f');
        const char *end = f_at ? f_at + 1 : start + strlen(start);
        const double x = (double)f->FloatRecursEvalueSymbolicExpression(arg, 0, (int)strlen(arg));
        i = (int)(end - fmt);
        const char *conversion, *letter;
        if (!OneDoubleConversion(start, end, &conversion, &letter)) {
            put(start, end - start);
            continue;
        }
        // Only "%%" pairs read no value; the spare one is ignored.
        const std::string format =
            conversion ? std::string(start, conversion) + BoundedConversion(conversion + 1, letter, end)
                       : std::string(start, end);
        int n = snprintf(value, sizeof(value), format.c_str(), x);
        put(value, n < X_VALUE ? n : X_VALUE - 1);
    }
}

}  // namespace

int DoXFunction(Fonction *f, int code, const char *text) {
    if (!f || !text || code < 0 || code > X_STRCONCAT) return 0;
    XArguments *a = new XArguments;
    int result = 0;
    if (!Split(text, a)) {
        delete a;
        return 0;
    }
    char first[X_LITERAL], second[X_LITERAL];
    Variable *d = Destination(f, a->arg[0]);
    bool has_buffer = d && d->string_value;
    switch (code) {
    case X_MEMSET:
        if (has_buffer) {
            long n = IntArgument(f, a->arg[2]);
            long cap = Capacity(d);
            if (cap >= 0) n = Min(n, cap);
            if (n > 0) memset(d->string_value, IntArgument(f, a->arg[1]), (size_t)n);
        }
        break;
    case X_MEMCPY:
        if (has_buffer) {
            const char *s = StringArgument(f, a->arg[1], first);
            long n = Min(IntArgument(f, a->arg[2]), Readable(f, a->arg[1], s));
            long cap = Capacity(d);
            if (cap >= 0) n = Min(n, cap);
            if (n > 0) memmove(d->string_value, s, (size_t)n);
        }
        break;
    case X_FREE:
        if (d) {
            if (d->size > 0) free(d->string_value);
            d->string_value = nullptr;
            d->size = -1;
            d->initial_bytes = 0;
            d->bound = 0;
        }
        break;
    case X_ALLOC:
        if (has_buffer) {
            int n = IntArgument(f, a->arg[1]);
            if (n > 0 && n <= SCRIPT_TEXT_MAX_BYTES) {
                // The old buffer is given back when the variable owns it.
                if (d->size > 0) free(d->string_value);
                MakeTextBuffer(d, n);
            }
        }
        break;
    case X_STRCMP:
        result = strcmp(StringArgument(f, a->arg[0], first), StringArgument(f, a->arg[1], second)) != 0;
        break;
    case X_STRCPY:
        if (has_buffer) {
            const char *s = StringArgument(f, a->arg[1], first);
            WriteText(d, s, (long)strlen(s));
        }
        break;
    case X_STRMATCH:
        result = rs_str_match(StringArgument(f, a->arg[0], first), StringArgument(f, a->arg[1], second)) ? 1 : 0;
        break;
    case X_SPRINTF:
        if (has_buffer) {
            // Built no longer than the destination holds, when it says.
            const long cap = Capacity(d);
            std::string out;
            Format(f, a, out, cap >= 0 ? cap - 1 : -1);
            WriteText(d, out.data(), (long)out.size());
        }
        break;
    case X_STRLEN: result = (int)strlen(StringArgument(f, a->arg[0], first)); break;
    case X_STRNCPY:
        if (has_buffer) {
            const char *s1 = StringArgument(f, a->arg[1], first);
            const char *s2 = StringArgument(f, a->arg[3], second);
            long k = Min(IntArgument(f, a->arg[2]), (long)strlen(s1));
            long m = Min(IntArgument(f, a->arg[4]), (long)strlen(s2));
            if (k < 0) k = 0;
            if (m < 0) m = 0;
            char *joined = (char *)malloc((size_t)(k + m + 1));
            memcpy(joined, s1, (size_t)k);
            memcpy(joined + k, s2, (size_t)m);
            WriteText(d, joined, k + m);
            free(joined);
        }
        break;
    case X_STRCONCAT:
        if (has_buffer) {
            const char *s = StringArgument(f, a->arg[1], first);
            long n = Min(IntArgument(f, a->arg[2]), (long)strlen(s));
            WriteText(d, s, n < 0 ? 0 : n);
        }
        break;
    default: break;
    }
    delete a;
    return result;
}
