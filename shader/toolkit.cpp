#include "shader/toolkit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

char strings[STR_POOL_SIZE][STR_POOL_TEXT];
int nstrings = 0;
char strings2[STR_POOL_SIZE][STR_POOL_TEXT];
int nstrings2 = 0;
int strings_overflow = 0;
static char spare[STR_POOL_TEXT];

static char *take(char pool[][STR_POOL_TEXT], int *count) {
    if (*count < 0 || *count >= STR_POOL_SIZE) {
        strings_overflow = 1;
        spare[0] = 0;
        return spare;
    }
    char *s = pool[(*count)++];
    s[0] = 0;
    return s;
}

char *newString() { return take(strings, &nstrings); }
char *newString2() { return take(strings2, &nstrings2); }

static bool swizzle_letter(char c) {
    return c == 'a' || c == 'b' || c == 'g' || c == 'r' || c == 'w' || c == 'x' || c == 'y' || c == 'z';
}

static int find_from(const char *s, char c, int from) {
    int n = (int)strlen(s);
    for (int i = from; i < n; i++)
        if (s[i] == c) return i;
    return -1;
}

// First c at square-bracket depth 0.
static int find_outside_brackets(const char *s, char c) {
    int depth = 0;
    for (int i = 0; s[i]; i++) {
        if (s[i] == '[') depth++;
        else if (s[i] == ']') depth--;
        if (depth == 0 && s[i] == c) return i;
    }
    return -1;
}

int str_last_char(const char *s, char c) {
    int n = (int)strlen(s);
    if (s[0] == 'i' || s[0] == 'o') {
        int from = 2;
        if (s[1] == '.') from = swizzle_letter(s[2]) ? 0 : 2;
        else if (s[1] == 'n' && n >= 8) from = (s[7] == '.' && swizzle_letter(s[8])) ? 0 : 8;
        return find_from(s, c, from);
    }
    if (strncmp(s, "pixel", 5) == 0) {
        int from = (s[5] == '.' && swizzle_letter(s[6])) ? 0 : 6;
        int r = find_from(s, c, from < n ? from : n);
        return r >= 0 ? r : find_outside_brackets(s, c);
    }
    if (strncmp(s, "float", 5) == 0) {
        for (int i = n - 1; i >= 0; i--) {
            if (s[i] == c) return i;
            if (s[i] == ')') break;
        }
        return find_outside_brackets(s, c);
    }
    return find_outside_brackets(s, c);
}

static bool has_operator(const char *s) { return strpbrk(s, "+-*/|(^") != nullptr; }

bool str_simple(const char *s) {
    if (numb(s)) return true;
    if (s[0] == '1' && s[1] == '-') return !has_operator(s + 2);
    if (s[0] == '-') return numb(s + 1) || !has_operator(s + 1);
    return !has_operator(s);
}

void str_translate_format(const char *operand, char *out, int *index) {
    const char *b = strchr(operand, '[');
    if (!b) {
        snprintf(out, 1024, "%.511s[", operand);
        *index = 0;
        return;
    }
    char inside[512];
    const char *in = str_return_crochets(operand);
    str_copy(inside, in ? in : "", (int)sizeof inside);
    char name[512];
    int n = (int)(b - operand);
    if (n > 511) n = 511;
    memcpy(name, operand, (size_t)n);
    name[n] = 0;
    // An inside without a non-digit (empty included) is a constant index.
    if (in && str_int(inside)) {
        snprintf(out, 1024, "%s[", name);
        *index = atoi(inside);
    } else {
        snprintf(out, 1024, "%s[A0.x+", name);
        *index = 0;
    }
}

char *suppressparameters(const char *text) {
    static char buf[1024];
    str_copy(buf, text, (int)sizeof buf);
    char *p = strchr(buf, '(');
    if (p && p - buf + 5 < (int)sizeof buf) strcpy(p, "(...)");
    return buf;
}

bool ProgramStringIsNative(unsigned, unsigned, int, void *) { return true; }
