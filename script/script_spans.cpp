// Span scanners over coded texts, constant size expressions and character
// literals.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "script/script_internal.h"
#include "script/script_span_tools.h"
#include "script/script_strings.h"

bool Evictprth(const char *text, int *start, int *length) {
    bool stripped = false;
    while (Parenth(text, start, length)) stripped = true;
    return stripped;
}

int TraitementParenthesesOperations(const char *text, int *start, int *length) {
    int result = Evictprth(text, start, length) ? 1 : 0;
    int depth = 0;
    for (int i = *start; i < *start + *length; i++) {
        char c = text[i];
        if (c == 'T') {
            i++;
            continue;
        }
        if (c == '(') depth++;
        else if (c == ')') depth--;
        else if (depth == 0) {
            if (c == '+') result |= 2;
            else if (c == '-') result |= 4;
            else if (c == '*') result |= 8;
            else if (c == '/') result |= 16;
            else if (c == '#') result |= 32;
            else if (c == '^') result |= 64;
            else if (c == '|') result |= 128;
        }
    }
    return result;
}

// One enclosing pair, as one turn of Evictprth.
bool Parenth(const char *text, int *start, int *length) {
    if (*length < 2 || text[*start] != '(') return false;
    int depth = 1;
    for (int i = *start + 1; i < *start + *length - 1; i++) {
        if (text[i] == 'T') {
            i++;
            continue;
        }
        if (text[i] == '(') depth++;
        else if (text[i] == ')' && --depth == 0) return false;
    }
    if (text[*start + *length - 1] != ')') return false;
    (*start)++;
    *length -= 2;
    return true;
}

int TraitementParenthesesOperations2(const char *text, int *start, int *length) {
    return TraitementParenthesesOperations(text, start, length) & 31;
}

int TraitementParenthesesOperationsBooleenes(const char *text, int *start, int *length) {
    Evictprth(text, start, length);
    int result = 0;
    for (int i = *start; i < *start + *length && text[i]; i++) {
        if (text[i] == 'T') {
            i++;
            continue;
        }
        if (text[i] == '|') result |= 2;
        else if (text[i] == '&') result |= 4;
    }
    return result;
}

int POSOPIF(const char *text, int start, int length) {
    int depth = 0, brackets = 0;
    bool quote = false;
    for (int i = start; i < start + length && text[i]; i++) {
        const char c = text[i];
        if (c == 'T') {
            i++;
            continue;
        }
        if (c == '"') quote = !quote;
        if (quote) continue;
        if (c == '(') depth++;
        else if (c == ')') depth--;
        else if (c == '[') brackets++;
        else if (c == ']') brackets--;
        else if (c >= 'a' && c <= 'f' && depth == 0 && brackets == 0) return i;
    }
    return -1;
}

bool rs_str_test_if_validPosLen(const char *text, int start, int length) {
    int depth = 0;
    for (int i = start; i < start + length && text[i]; i++) depth += (text[i] == '(') - (text[i] == ')');
    return depth == 0;
}

bool Match2(const char *text, int position, int length, const char *word) {
    const int w = (int)strlen(word);
    if (position < 0 || w > length) return false;
    for (int i = 0; i < w; i++)
        if (text[position + i] != word[i]) return false;
    return true;
}

int scanint(const char *text, int start, int length) {
    unsigned value = 0;
    bool negative = false;
    for (int i = start; i < start + length && text[i]; i++) {
        if (text[i] == '-') negative = true;
        else if (text[i] >= '0' && text[i] <= '9') value = value * 10u + (unsigned)(text[i] - '0');
    }
    return (int)(negative ? 0u - value : value);
}

float scanfloat(const char *text, int start, int length) {
    double value = 0, scale = 1;
    bool negative = false, point = false;
    for (int i = start; i < start + length && text[i]; i++) {
        const char c = text[i];
        if (c == '-') negative = true;
        else if (c == '.') point = true;
        else if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (point) scale *= 10;
        }
    }
    return (float)((negative ? -value : value) / scale);
}

static thread_local char toto[1024];

char *actual(const char *text, int position, int n) {
    int o = 0;
    for (int i = position; o < n && o < (int)sizeof(toto) - 1 && text[i]; i++) toto[o++] = text[i];
    toto[o] = 0;
    return toto;
}

char *binary(int value) {
    for (int b = 0; b < 32; b++) toto[b] = ((unsigned)value >> b) & 1u ? '1' : '0';
    toto[32] = 0;
    return toto;
}

bool numberscan(const char *text, int start, int length) {
    int i = start;
    if (length > 0 && text[i] == '-') i++;
    for (; i < start + length; i++)
        if (!((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) return false;
    return true;
}

static int SimpleValue(const char *t, int s, int n, bool *overflow);

// Depth-0 position of the first of the characters in `set`, or -1.
static int FirstAtDepth0(const char *t, int s, int n, const char *set) {
    int depth = 0;
    for (int i = s; i < s + n; i++) {
        if (t[i] == '(') depth++;
        else if (t[i] == ')') depth--;
        else if (depth == 0 && strchr(set, t[i])) return i;
    }
    return -1;
}

// 32-bit wrapping operations that note when the true result leaves the int
// range.
static int Add(int a, int b, bool *overflow) {
    int r;
    if (__builtin_add_overflow(a, b, &r)) *overflow = true;
    return r;
}
static int Sub(int a, int b, bool *overflow) {
    int r;
    if (__builtin_sub_overflow(a, b, &r)) *overflow = true;
    return r;
}

static int SimpleValue(const char *t, int s, int n, bool *overflow) {
    if (n <= 0) return 0;
    Evictprth(t, &s, &n);
    int at = FirstAtDepth0(t, s, n, "+-");
    if (at >= 0) {
        if (t[at] == '+')
            return Add(SimpleValue(t, s, at - s, overflow), SimpleValue(t, at + 1, s + n - at - 1, overflow), overflow);
        int value = SimpleValue(t, s, at - s, overflow);
        int rest = at + 1;
        while (true) {
            int next = FirstAtDepth0(t, rest, s + n - rest, "+-");
            if (next < 0) return Sub(value, SimpleValue(t, rest, s + n - rest, overflow), overflow);
            value = Sub(value, SimpleValue(t, rest, next - rest, overflow), overflow);
            if (t[next] == '+') return Add(value, SimpleValue(t, next + 1, s + n - next - 1, overflow), overflow);
            rest = next + 1;
        }
    }
    at = FirstAtDepth0(t, s, n, "*/");
    if (at >= 0) {
        if (t[at] == '*') {
            int r;
            if (__builtin_mul_overflow(SimpleValue(t, s, at - s, overflow),
                                       SimpleValue(t, at + 1, s + n - at - 1, overflow), &r))
                *overflow = true;
            return r;
        }
        int d = SimpleValue(t, at + 1, s + n - at - 1, overflow);
        if (d == 0) return 99999999;
        int a = SimpleValue(t, s, at - s, overflow);
        if (d == -1) return Sub(0, a, overflow);
        return a / d;
    }
    unsigned value = 0;
    uint64_t whole = 0;
    bool negative = false;
    for (int i = s; i < s + n; i++) {
        if (t[i] == '-') {
            negative = true;
        } else {
            value = value * 10u + (unsigned)(t[i] - '0');
            if (whole <= UINT32_MAX) whole = whole * 10u + (unsigned)(t[i] - '0');
        }
    }
    if (whole > (negative ? 2147483648u : 2147483647u)) *overflow = true;
    return negative ? (int)(0u - value) : (int)value;
}

int evalueexpressionsimple(const char *text, int start, int length, bool *overflow) {
    bool ignored = false;
    if (!overflow) overflow = &ignored;
    if (length <= 0) return 0;
    for (int i = start; i < start + length; i++)
        if (!strchr("0123456789-+/*()", text[i])) return 0;
    return SimpleValue(text, start, length, overflow);
}

void ConvertApostrophesToNumber(char *text) {
    char out[1024];
    int o = 0;
    bool quote = false;
    for (int i = 0; text[i] && o < 1000; i++) {
        char c = text[i];
        if (c == '\\' && (text[i + 1] == '"' || text[i + 1] == '\'' || text[i + 1] == 'n')) {
            out[o++] = c;
            out[o++] = text[++i];
            continue;
        }
        if (c == '"') quote = !quote;
        if (!quote && c == '\'') {
            int j = i + 1;
            char literal[64];
            int n = 0;
            while (text[j] && text[j] != '\'') {
                if (n < 63) literal[n++] = text[j];
                j++;
            }
            literal[n] = 0;
            // Each literal is echoed on standard output as it is compiled.
            printf(">>>%s<<<\n", literal);
            int value;
            if (strcmp(literal, "\\0") == 0) value = 0;
            else if (strcmp(literal, "\\n") == 0) value = 10;
            else if (strcmp(literal, "\\t") == 0) value = 9;
            else if (strcmp(literal, "\\'") == 0) value = '\'';
            else if (strcmp(literal, "\\\\") == 0) value = '\\';
            else value = (signed char)literal[0];
            o += snprintf(out + o, sizeof(out) - o, "%d", value);
            i = text[j] ? j : j - 1;
            continue;
        }
        out[o++] = c;
    }
    out[o] = 0;
    rs_copy(text, out, 256);  // statement texts are 256-byte buffers
}
