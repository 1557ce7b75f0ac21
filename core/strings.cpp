/*
 * Cuts, searches and edits NUL-terminated strings. The tokenizers split their work: a scan finds
 * where the token ends, then take_token copies it into the chosen buffer and moves the caller's
 * position, so a caller loops until null comes back. Variants that differ only in their buffer let
 * one loop run inside another without losing its token. The bracket and quote extractors pass
 * through to_sname and share str_sname, which the pair and triplet readers fill and then parse.
 */
#include "core/strings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

char str_TemporaryString[STR_BUFFER_SIZE];
char str_TemporaryString2[STR_BUFFER_SIZE];
char str_TemporaryStringb[STR_BUFFER_SIZE];
char str_TemporaryStringprt[STR_BUFFER_SIZE];
char str_vb_TemporaryString[STR_BUFFER_SIZE];
char str_sname[STR_SNAME_SIZE];
float temp_vector[4];
float temp_mat[16];
char shexa_tmp[5];
int VPLINEINSCRIPT = 0;
int str_token_truncated = 0;

bool str_copy(char *dst, const char *src, int size) {
    // A missing text (a look-up that found nothing) copies as an empty one.
    if (!src) src = "";
    // size must be at least 1, as the NUL takes one place: "abcd" into 4 bytes leaves "abc" and
    // returns false.
    int n = (int)strlen(src);
    bool whole = n < size;
    if (!whole) n = size - 1;
    memcpy(dst, src, (size_t)n);
    dst[n] = 0;
    return whole;
}

// Copies text[start, end) into buf (cut to fit) and moves the position past
// the terminating character unless it is the final NUL.
static char *take_token(char *text, int *pos, int start, int end, char *buf) {
    // Only the copy is cut. The position follows the real end, so after a token of 3000 characters
    // the buffer holds 1023 and the next call starts behind all 3000.
    int n = end - start;
    if (n > STR_BUFFER_SIZE - 1) {
        n = STR_BUFFER_SIZE - 1;
        str_token_truncated = 1;
    }
    memcpy(buf, text + start, (size_t)n);
    buf[n] = 0;
    *pos = text[end] ? end + 1 : end;
    return buf;
}

// A carriage return is no blank here, so with CR LF lines it stays at the end of the token.
static bool is_blank(char c) { return c == '\t' || c == '\n' || c == ' '; }

char *str_parse(char *text, int *pos) {
    int p = *pos;
    // Null comes only from a position already on the NUL. Blanks left at the end can give one
    // empty token first: "a" and two spaces reads as "a", then "", then null.
    if (!text[p]) return nullptr;
    while (is_blank(text[p])) p++;
    *pos = p;
    int e = p;
    while (text[e] && !is_blank(text[e])) e++;
    return take_token(text, pos, p, e, str_TemporaryStringb);
}

static char *parse_until(char *text, int *pos, char sep, char *buf) {
    int p = *pos;
    // Two separators in a row give an empty token, and a final one gives nothing after it: "a;;b;"
    // reads as "a", "", "b", then null.
    if (!text[p]) return nullptr;
    int e = p;
    while (text[e] && text[e] != sep) e++;
    return take_token(text, pos, p, e, buf);
}

char *str_parse_virg(char *text, int *pos) { return parse_until(text, pos, ';', str_TemporaryString); }
char *str_parse_virg2(char *text, int *pos) { return parse_until(text, pos, ';', str_TemporaryString2); }
char *str_parse_char(char *text, int *pos, char sep) { return parse_until(text, pos, sep, str_TemporaryString); }
char *str_parse_char2(char *text, int *pos, char sep) { return parse_until(text, pos, sep, str_TemporaryString2); }
char *str_vb_parse(char *text, int *pos) { return parse_until(text, pos, '\n', str_vb_TemporaryString); }

char *str_parse_rl(char *text, int *pos) {
    char *r = parse_until(text, pos, '\n', str_TemporaryString);
    if (r) VPLINEINSCRIPT++;
    return r;
}

char *str_parse_virgkeep(char *text, int *pos) {
    int p = *pos;
    if (!text[p]) return nullptr;
    int e = p;
    while (text[e] && text[e] != ';' && text[e] != '\n' && text[e] != '\r') e++;
    // With the end placed after the ";", take_token also skips the character that follows, so the
    // position is set again: in "a;b" it goes to 3 and comes back to 2, on the b.
    if (text[e] == ';') {
        // The ";" belongs to the token; the position moves past it.
        take_token(text, pos, p, e + 1, str_TemporaryString);
        *pos = e + 1;
        return str_TemporaryString;
    }
    return take_token(text, pos, p, e, str_TemporaryString);
}

char *str_parse_char_prt(char *text, int *pos, char sep) {
    int p = *pos;
    if (!text[p]) return nullptr;
    int e = p;
    // A separator at the start gives an empty token. Otherwise each character updates the depth
    // before the next one is tested: with ",", "f(a,b),c" gives "f(a,b)" and then "c". An unclosed
    // parenthesis takes the rest of the text.
    if (text[e] != sep) {
        int depth = 0;
        while (text[e]) {
            if (text[e] == '(') depth++;
            else if (text[e] == ')') depth--;
            e++;
            if (depth <= 0 && (text[e] == sep || text[e] == 0)) break;
        }
    }
    return take_token(text, pos, p, e, str_TemporaryStringprt);
}

int str_parse_space(char *text, char rows[][64], int maxrows) {
    char local[512];
    if (!str_copy(local, text, (int)sizeof(local))) str_token_truncated = 1;
    int pos = 0, n = 0;
    char *tok;
    while ((tok = str_parse_char(local, &pos, ' ')) != nullptr) {
        // Tested after a token was read, so exactly maxrows tokens leave the flag alone and only a
        // further one sets it.
        if (n >= maxrows) {
            str_token_truncated = 1;
            break;
        }
        if (!str_copy(rows[n], tok, 64)) str_token_truncated = 1;
        n++;
    }
    return n;
}

bool str_int(const char *s) {
    for (; *s; s++)
        if (*s < '0' || *s > '9') return false;
    return true;
}

void str_upcase(char *s) {
    for (; *s; s++)
        if (*s >= 'a' && *s <= 'z') *s = (char)(*s - 'a' + 'A');
}

static void remove_chars(char *s, bool spaces) {
    // Works in place: the result is never longer than the text.
    char *w = s;
    for (char *r = s; *r; r++) {
        char c = *r;
        if (c == '\t' || c == '\r' || c == '\n' || (spaces && c == ' ')) continue;
        *w++ = c;
    }
    *w = 0;
}

void str_clean(char *s) { remove_chars(s, true); }
void str_clean2(char *s) { remove_chars(s, false); }

bool chiffre(char c) { return (c >= '0' && c <= '9') || c == '.'; }

bool numb(const char *s) {
    int n = (int)strlen(s);
    for (int i = 0; i < n; i++) {
        char c = s[i];
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') continue;
        // A final "f" passes only behind another character: "1.5f" is accepted, "f" alone is not.
        if (c == 'f' && i == n - 1 && i > 0) continue;
        return false;
    }
    return true;
}

bool str_valid(const char *s) {
    if (!*s) return false;
    int p = 0, b = 0;
    for (; *s; s++) {
        if (*s == '(') p++;
        else if (*s == ')') p--;
        else if (*s == '[') b++;
        else if (*s == ']') b--;
    }
    return p == 0 && b == 0;
}

bool str_parentheses(const char *s) {
    if (s[0] != '(') return false;
    int n = (int)strlen(s), depth = 0;
    for (int i = 0; i < n; i++) {
        if (s[i] == '(') depth++;
        else if (s[i] == ')') depth--;
        // Depth 0 before the last character means the first parenthesis closes too early to
        // enclose the whole text: "(a)(b)" is refused at index 2.
        if (depth == 0 && i < n - 1) return false;
    }
    return true;
}

int str_char(const char *s, char c) {
    for (int i = 0; s[i]; i++)
        if (s[i] == c) return i;
    return -1;
}

int str_char_count(const char *s, char c) {
    int n = 0;
    for (; *s; s++)
        if (*s == c) n++;
    return n;
}

int str_char_prt(const char *s, char c) {
    int depth = 0;
    for (int i = 0; s[i]; i++) {
        if (s[i] == '(') depth++;
        else if (s[i] == ')') depth--;
        // The depth is updated first, so a "(" is never found, while searching for ")" finds the
        // one that closes an outer group: index 2 in "(a)".
        if (depth == 0 && s[i] == c) return i;
    }
    return -1;
}

bool str_match(const char *str, const char *sub) {
    if (!*str) return false;
    if (strlen(str) < strlen(sub)) return false;
    return strstr(str, sub) != nullptr;
}

bool str_cmp_match(const char *str, const char *sub) {
    if (strlen(sub) > 127) return false;
    if (strlen(str) < strlen(sub)) return false;
    return strstr(str, sub) != nullptr;
}

bool str_fixed_match(const char *str, const char *prefix) {
    return strncmp(str, prefix, strlen(prefix)) == 0;
}

bool str_match0(const char *str, const char *prefix) { return str_fixed_match(str, prefix); }

bool str_strcmp_match(const char *str, const char *prefix) {
    size_t n = strlen(prefix);
    if (n > 127 || strlen(str) < n) return false;
    return strncmp(str, prefix, n) == 0;
}

// Copies n characters of s into str_sname (cut to fit).
static char *to_sname(const char *s, int n) {
    if (n > STR_SNAME_SIZE - 1) {
        n = STR_SNAME_SIZE - 1;
        str_token_truncated = 1;
    }
    memcpy(str_sname, s, (size_t)n);
    str_sname[n] = 0;
    return str_sname;
}

// The inside of the first `open` and the `close` that balances it.
static char *inside_of(const char *s, char open, char close) {
    const char *a = strchr(s, open);
    if (!a) return nullptr;
    // Only the given pair of brackets is counted, so nested ones stay in the result: "f(a(b)c)"
    // gives "a(b)c". Without a balancing close the answer is null.
    int depth = 0;
    for (const char *p = a; *p; p++) {
        if (*p == open) depth++;
        else if (*p == close) {
            depth--;
            if (depth == 0) return to_sname(a + 1, (int)(p - a - 1));
        }
    }
    return nullptr;
}

char *str_return_parentheses(const char *s) { return inside_of(s, '(', ')'); }
char *str_return_crochets(const char *s) { return inside_of(s, '[', ']'); }

char *str_apostrophes(const char *s) {
    const char *a = strchr(s, '\'');
    if (!a) return nullptr;
    const char *b = strchr(a + 1, '\'');
    return to_sname(a + 1, b ? (int)(b - a - 1) : (int)strlen(a + 1));
}

void str_cut(const char *src, int start, int n, char *dst) {
    if (n <= 0) {
        dst[0] = 0;
        return;
    }
    // The end of src is not looked for: start + n must lie within it, and dst needs n + 1 bytes.
    memcpy(dst, src + start, (size_t)n);
    dst[n] = 0;
}

int str_parse_couplet(const char *s, int *a, int *b) {
    char *in = str_return_parentheses(s);
    if (!in) return 0;
    // The result is the count of numbers read, so callers compare it with 2: "(3,x)" gives 1 and
    // leaves b as it was, and "()" gives a negative value.
    return sscanf(in, "%d,%d", a, b);
}

int str_parse_triplet(const char *s, int *a, int *b, int *c) {
    char *in = str_return_parentheses(s);
    if (!in) return 0;
    return sscanf(in, "%d,%d,%d", a, b, c);
}

int str_get_color(const char *s, float *r, float *g, float *b) {
    while (*s && !(*s >= '0' && *s <= '9')) s++;
    if (!*s) return 0;
    return sscanf(s, "%f %f %f", r, g, b);
}

// Reads up to `n` comma-separated floats of s into out (zeroed first).
static void read_floats(const char *s, float *out, int n) {
    for (int i = 0; i < n; i++) out[i] = 0.0f;
    int pos = 0, k = 0;
    const char *p = s;
    while (k < n) {
        const char *e = strchr(p + pos, ',');
        int len = e ? (int)(e - (p + pos)) : (int)strlen(p + pos);
        char piece[64];
        int m = len < 63 ? len : 63;
        memcpy(piece, p + pos, (size_t)m);
        piece[m] = 0;
        // A piece that is no number keeps its zero but still uses up its place: "1,,3" gives 1, 0,
        // 3, 0.
        sscanf(piece, "%f", &out[k]);
        k++;
        if (!e) break;
        pos += len + 1;
    }
}

float *str_get_vector(const char *s) {
    read_floats(s, temp_vector, 4);
    return temp_vector;
}

float *str_get_matrix(const char *s) {
    read_floats(s, temp_mat, 16);
    return temp_mat;
}

char hexa_char(int n) { return "0123456789ABCDEF"[n & 15]; }

int char_hexa(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Lower-case digits, like other characters, count as 0.
    return 0;
}

char *str_convert_dec_to_hex(unsigned v) {
    shexa_tmp[0] = '0';
    shexa_tmp[1] = 'x';
    // Only the low 8 bits are shown: 300, which is 0x12C, gives "0x2C".
    shexa_tmp[2] = hexa_char((int)((v >> 4) & 15));
    shexa_tmp[3] = hexa_char((int)(v & 15));
    shexa_tmp[4] = 0;
    return shexa_tmp;
}

void str_c(char *text) {
    for (char *p = text; *p; p++) {
        if (*p == 13 || *p == 10) {
            *p = 0;
            break;
        }
    }
}

void str_parse_slash(char *path) {
    for (char *p = path; *p; p++)
        if (*p == '\\') *p = '/';
}
