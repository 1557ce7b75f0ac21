// Character scanners of the script texts: backward and span searches,
// searches that respect parentheses and double quotes in coded texts, field
// readers, pattern tests and classifying tests.
#include "script/script_scanners.h"

#include <cstdio>
#include <cstring>

namespace {

const int FIELD_SIZE = 1024;
const int MATCHING_SIZE = 512;

thread_local char rs_str_TemporaryString[FIELD_SIZE];
thread_local CVector rs_temp_vector;

int Length(const char *text) { return text ? (int)strlen(text) : 0; }

// The last position a backward scan from p may look at.
int BackwardStart(const char *text, int p) {
    const int n = Length(text);
    return p < n ? p : n - 1;
}

// First c outside strings whose depth before it (after, when `after`) is 0;
// parentheses inside strings are counted; a 'T' byte is tested, then the
// byte after it is stepped over.
int CodedOutsideStrings(const char *text, char c, bool after) {
    if (!text) return -1;
    bool inside = false;
    int depth = 0;
    for (int i = 0; text[i]; i++) {
        const char x = text[i];
        if (x == '"') inside = !inside;
        const int before = depth;
        if (x == '(') depth++;
        else if (x == ')') depth--;
        if (x == c && !inside && (after ? depth : before) == 0) return i;
        if (x == 'T') {
            if (!text[i + 1]) break;
            i++;
        }
    }
    return -1;
}

// The end of the span [s, s + n) within the text.
int SpanEnd(const char *text, int s, int n) {
    const int len = Length(text);
    const long long end = (long long)s + (n > 0 ? n : 0);
    return end < len ? (int)end : len;
}

// Whether the text opens with '(' that no position before the last one
// closes; with `strings`, parentheses inside double quotes are not counted
// and a backslash and the double quote after it are one unit.
bool Enclosing(const char *text, bool strings) {
    const int n = Length(text);
    if (n == 0 || text[0] != '(') return false;
    int depth = 1;
    bool inside = false;
    for (int i = 1; i < n - 1; i++) {
        const char x = text[i];
        if (strings && x == '\\' && text[i + 1] == '"') {
            i++;
            continue;
        }
        if (strings && x == '"') inside = !inside;
        if (inside) continue;
        if (x == '(') depth++;
        else if (x == ')' && --depth == 0) return false;
    }
    return true;
}

bool EveryByte(const char *text, bool dot) {
    for (const char *s = text ? text : ""; *s; s++)
        if (!((*s >= '0' && *s <= '9') || (dot && *s == '.'))) return false;
    return true;
}

}  // namespace

int rs_str_char_from(const char *text, int p, char c) {
    if (p < 0 || !text) return -1;
    for (int i = BackwardStart(text, p); i >= 0; i--)
        if (text[i] == c) return i;
    return -1;
}

int rs_str_pos_after_char(const char *text, char c) {
    const char *at = text ? strchr(text, c) : nullptr;
    return at ? (int)(at - text) + 1 : 0;
}

int rs_str_charprthsgui(const char *text, char c) { return CodedOutsideStrings(text, c, false); }

int rs_str_charprthsgui_e(const char *text, char c) { return CodedOutsideStrings(text, c, true); }

// Backwards: ')' raises the depth and '(' lowers it, outside strings only;
// a byte after a backslash (from position 2 on) is passed over as a quote.
int rs_str_char_prths_from(const char *text, int p, char c) {
    if (p < 0 || !text) return -1;
    bool inside = false;
    int depth = 0;
    for (int i = BackwardStart(text, p); i >= 0; i--) {
        const char x = text[i];
        if (i >= 2 && text[i - 1] == '\\') continue;
        if (x == '"') inside = !inside;
        if (!inside) {
            if (x == ')') depth++;
            else if (x == '(') depth--;
        }
        if (x == c && !inside && depth == 0) return i;
    }
    return -1;
}

int poslenrs_str_char(const char *text, int s, int n, char c) {
    if (!text || s < 0) return -1;
    const int end = SpanEnd(text, s, n);
    for (int i = s; i < end; i++) {
        if (text[i] == c) return i;
        if (text[i] == 'T') i++;
    }
    return -1;
}

int poslenrs_str_char_prths(const char *text, int s, int n) {
    if (!text || s < 0) return -1;
    const int end = SpanEnd(text, s, n);
    int depth = 0;
    for (int i = s; i < end; i++) {
        const char x = text[i];
        if (x == '(') depth++;
        else if (x == ')') {
            if (depth == 1) return i;
            depth--;
        } else if (x == 'T') {
            i++;
        }
    }
    return -1;
}

int poslenrs_str_chartutu(const char *text, int s, int n, char c) {
    if (!text || s < 0) return -1;
    const int end = SpanEnd(text, s, n);
    int depth = 0;
    for (int i = s; i < end; i++) {
        const char x = text[i];
        if (x == c) {
            if (depth == 0) return i;
        } else if (x == '(') {
            depth++;
        } else if (x == ')') {
            depth--;
        }
        if (x == 'T') i++;
    }
    return -1;
}

int rs_str_return_ptr_left_char(const char *text, char c) {
    const char *last = text ? strrchr(text, c) : nullptr;
    if (!last || !c) return 0;
    for (int i = (int)(last - text) - 1; i >= 0; i--)
        if (text[i] == ' ' || text[i] == '*' || text[i] == '=') return i + 1;
    return 0;
}

int rs_str_getpos_last_string(const char *text) {
    const char *last = text ? strrchr(text, ' ') : nullptr;
    return last ? (int)(last - text) + 1 : 0;
}

int rs_str_interval_get_end_ptr(const char *text, int p) {
    if (!text || p < 0 || p >= Length(text)) return -1;
    int depth = 0;
    for (int i = p; text[i]; i++) {
        if (text[i] == '[') depth++;
        else if (text[i] == ']' && --depth == 0) return i;
    }
    return -1;
}

void rs_str_interval_get(const char *text, int *bracket, int *dot) {
    const char *b = text ? strchr(text, '[') : nullptr;
    const char *d = text ? strchr(text, '.') : nullptr;
    *bracket = b ? (int)(b - text) : -1;
    *dot = -1;
    if (!d) return;
    if (!b) {
        *dot = (int)(d - text);
        return;
    }
    const int close = rs_str_interval_get_end_ptr(text, *bracket);
    if (close < 0) return;
    const char *after = strchr(text + close, '.');
    if (after) *dot = (int)(after - text);
}

char *rs_str_parse_char(const char *text, int *pos, char c) {
    if (!text || *pos < 0 || *pos > Length(text) || !text[*pos]) return nullptr;
    int i = *pos, o = 0;
    for (; text[i] && text[i] != c; i++)
        if (o < FIELD_SIZE - 1) rs_str_TemporaryString[o++] = text[i];
    rs_str_TemporaryString[o] = 0;
    *pos = text[i] ? i + 1 : i;
    return rs_str_TemporaryString;
}

CVector *rs_str_get_vector(const char *text) {
    rs_temp_vector.Init(0, 0, 0);
    float *axes[3] = {&rs_temp_vector.x, &rs_temp_vector.y, &rs_temp_vector.z};
    int pos = 0;
    for (float *axis : axes) {
        const char *field = rs_str_parse_char(text, &pos, ',');
        if (!field) break;
        float v = 0;
        if (sscanf(field, "%f", &v) == 1) *axis = v;
    }
    return &rs_temp_vector;
}

int rs_i_str_match(const char *text, const char *pattern) {
    if (!text || !text[0] || !pattern) return -1;
    const char *at = strstr(text, pattern);
    return at ? (int)(at - text) : -1;
}

bool rs_str_matchbasic(const char *text, const char *pattern) {
    const size_t n = strlen(pattern);
    return strncmp(text, pattern, n) == 0;
}

bool rs_str_matchbasictab(const char *text, const char *pattern) {
    const size_t n = strlen(pattern);
    return text[0] && strncmp(text, pattern, n) == 0 && text[n] == '\t';
}

bool rs_str_matchtab(const char *text, const char *pattern) {
    const size_t n = strlen(pattern);
    for (const char *at = strstr(text, pattern); at && *at; at = strstr(at + 1, pattern))
        if (at[n] == '\t') return true;
    return false;
}

bool rs_str_matchg(const char *text, const char *pattern) {
    const size_t n = strlen(pattern);
    bool inside = false;
    for (int i = 0; text[i]; i++) {
        if (text[i] == '"') inside = !inside;
        if (!inside && strncmp(text + i, pattern, n) == 0) return true;
    }
    return false;
}

bool rs_str_matching(const char *text, const char *pattern) {
    char packed[MATCHING_SIZE];
    int o = 0;
    for (const char *s = text; *s && o < MATCHING_SIZE - 1; s++)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') packed[o++] = *s;
    packed[o] = 0;
    return rs_str_matchbasic(packed, pattern);
}

bool rs_str_is_begin(const char *text) { return strchr(text, '{') != nullptr; }

bool rs_str_is_end(const char *text) { return strchr(text, '}') != nullptr; }

bool rs_str_test_if_valid(const char *text) {
    int parentheses = 0, brackets = 0;
    for (const char *s = text; *s; s++) {
        parentheses += (*s == '(') - (*s == ')');
        brackets += (*s == '[') - (*s == ']');
    }
    return parentheses == 0 && brackets == 0;
}

bool rs_str_valid(const char *text) { return rs_str_test_if_valid(text); }

bool rs_str_is_parentheses_englobant(const char *text) { return Enclosing(text, false); }

bool rs_str_parentheses(const char *text) { return Enclosing(text, true); }

bool rs_str_return_string_apostrophes(const char *text) { return strchr(text, '"') != nullptr; }

bool isnumb(const char *text) { return EveryByte(text, true); }

bool isentier(const char *text) { return EveryByte(text, false); }
