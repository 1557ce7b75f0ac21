// String pool, scanners, cleaners and extraction routines.
#include "script/script_strings.h"
#include "script/script_text_rewrite.h"

#include "script/script_types.h"

#include <cstdlib>
#include <cstring>

// Keeps a pool of 1,024-byte text buffers for each thread, together with the routines that scan,
// clean, split and copy script text. memstring builds the pool on first use and hands buffers out
// in rising order; none is returned singly, a reset makes them all reusable at once. The
// extraction routines write their result into static buffers, so a caller copies the result before
// it calls another routine that uses the same buffer. The operator routines and NewString return
// heap blocks instead, which the caller frees.
thread_local uint8_t *iTABSTRINGS = nullptr;
// Set even when the pool's allocation fails: memstring then returns null without trying again,
// until RS_FreeAll clears it.
thread_local uint8_t TABSTRING_init = 0;
static thread_local char *pool_block = nullptr;
static thread_local int pool_next = 0;  // every buffer below it is in use

// Gives a thread's pool back when the thread ends.
struct PoolGuard {
    // Writing this in InitTabStrings is what brings the guard to life on the current thread, so
    // that its destructor runs when that thread ends.
    bool armed = false;
    ~PoolGuard() { RS_FreeAll(); }
};
static thread_local PoolGuard pool_guard;

// May be called again on a live pool: the block is kept and its marks are cleared, so every buffer
// handed out before becomes reusable.
void InitTabStrings() {
    pool_guard.armed = true;
    if (!TABSTRING_init) {
        // One zero-filled block, the buffers then their in-use flags: pages
        // are only committed once touched (buffer i starts i *
        // TABSTRINGS_SIZE bytes in).
        pool_block = (char *)calloc((size_t)TABSTRINGS_COUNT * TABSTRINGS_SIZE + TABSTRINGS_COUNT, 1);
        iTABSTRINGS = pool_block ? (uint8_t *)pool_block + (size_t)TABSTRINGS_COUNT * TABSTRINGS_SIZE : nullptr;
        TABSTRING_init = 1;
    }
    ResetTabStrings();
}

void ResetTabStrings() {
    if (!iTABSTRINGS) return;
    // Marks are set below pool_next alone, so clearing that stretch is enough. The texts
    // themselves stay in the buffers.
    memset(iTABSTRINGS, 0, pool_next < TABSTRINGS_COUNT ? pool_next : TABSTRINGS_COUNT);
    pool_next = 0;
}

char *memstring() {
    if (!TABSTRING_init) InitTabStrings();
    if (!pool_block || pool_next >= TABSTRINGS_COUNT) return nullptr;
    int i = pool_next++;
    iTABSTRINGS[i] = 1;
    char *buffer = pool_block + (size_t)i * TABSTRINGS_SIZE;
    // Just the first byte is cleared. After a reset the rest still holds old text, so a buffer
    // must not be taken for zero-filled.
    buffer[0] = 0;
    return buffer;
}

char *memstring2() {
    char *s = memstring();
    // Null has two causes: with no block there is nothing to reclaim and null is returned; with a
    // full pool the count restarts at buffer 0, and texts still held from earlier calls will be
    // overwritten.
    if (s || !pool_block) return s;
    memset(iTABSTRINGS, 0, TABSTRINGS_COUNT);
    pool_next = 0;
    return memstring();
}

// Ends the life of every pool buffer of this thread. Clearing the init flag lets the next
// memstring build a new pool.
void RS_FreeAll() {
    if (!TABSTRING_init) return;
    free(pool_block);
    pool_block = nullptr;
    iTABSTRINGS = nullptr;
    pool_next = 0;
    TABSTRING_init = 0;
}

void FreeTabStrings() {}

int rs_str_char(const char *text, char c) {
    for (int i = 0; text[i]; i++)
        if (text[i] == c) return i;
    return -1;
}

int rs_str_char_gui(const char *text, char c) {
    bool quote = false;
    for (int i = 0; text[i]; i++) {
        // An escaped quote is stepped over as a pair, so it neither opens nor closes a string.
        if (text[i] == '\\' && text[i + 1] == '"') {
            i++;
            continue;
        }
        if (text[i] == '"') quote = !quote;
        else if (!quote && text[i] == c) return i;
    }
    return -1;
}

int rs_str_char_prths(const char *text, char c) {
    int depth = 0;
    for (int i = 0; text[i]; i++) {
        if (text[i] == '(') depth++;
        else if (text[i] == ')') depth--;
        // The depth is updated before the test, so a closing parenthesis can match itself: in
        // "f(a,b),c" a search for ')' gives 5 and one for ',' gives 6, the comma inside being at
        // depth 1.
        if (text[i] == c && depth == 0) return i;
    }
    return -1;
}

int rs_str_char_prths_guil(const char *text, char c) {
    int depth = 0;
    bool quote = false;
    for (int i = 0; text[i]; i++) {
        if (text[i] == '"') quote = !quote;
        if (!quote) {
            if (text[i] == '(') depth++;
            else if (text[i] == ')') depth--;
        }
        // The test on i keeps text[i - 1] inside the text when the match is its first character.
        if (!quote && text[i] == c && depth == 0 && (i == 0 || text[i - 1] != '~')) return i;
    }
    return -1;
}

int rs_str_char_count(const char *text, char c) {
    int n = 0;
    for (; *text; text++)
        if (*text == c) n++;
    return n;
}

bool rs_str_match(const char *s, const char *t) {
    // An empty s matches nothing, not even an empty t, whereas strstr alone would accept that
    // pair.
    if (!*s) return false;
    return strstr(s, t) != nullptr;
}

// An empty text counts as blank; a carriage return does not.
bool rs_str_text_void(const char *text) {
    for (; *text; text++)
        if (*text != 9 && *text != 10 && *text != 32) return false;
    return true;
}

// Checks the characters, not the form of the number: an empty text, "-" and "1.2.3" pass as well.
bool str_is_value(const char *text) {
    const char *p = text;
    if (*p == '-') p++;
    for (; *p; p++)
        if (!((*p >= '0' && *p <= '9') || *p == '.')) return false;
    return true;
}

// Cleaner core: the escape rule, then per-character decisions.
enum CleanMode { CLEAN_PLAIN, CLEAN_GUI, CLEAN_DIAG, CLEAN_21, CLEAN_00 };

static void clean(char *text, CleanMode mode) {
    int n = (int)strlen(text);
    char *out = (char *)malloc(n * 2 + 2);
    int o = 0;
    bool quote = false;
    bool started = false, assigned = false;
    for (int i = 0; i < n; i++) {
        char c = text[i];
        // Both characters of an escaped quote are kept and the quote state is left alone, in every
        // mode. This must come before the mode branches, which would take the quote for the end of
        // a string.
        if (c == '\\' && (text[i + 1] == '"' || text[i + 1] == '\'')) {
            out[o++] = c;
            out[o++] = text[++i];
            continue;
        }
        // The line end is written straight to the output, past the tests below that drop bytes 13
        // and 10 coming from the source.
        if (c == '\\' && text[i + 1] == 'n') {
            out[o++] = 13;
            out[o++] = 10;
            i++;
            continue;
        }
        if (mode == CLEAN_DIAG) {
            if (c == 13 || c == 10) continue;
            out[o++] = c == 9 ? ' ' : c;
            continue;
        }
        if (mode == CLEAN_21) {
            // Leading tabs go; later ones become one blank each.
            if (c == 13 || c == 10 || (c == 9 && !started)) continue;
            // Leading blanks are kept and do not count as a start, so tabs after them still go.
            // "\t\tx\ty", with real tabs, becomes "x y".
            if (c != ' ' && c != 9) started = true;
            out[o++] = c == 9 ? ' ' : c;
            continue;
        }
        // "int a = 5" becomes "int a =5": the blanks that separate type and name survive, the one
        // after '=' goes.
        if (mode == CLEAN_00) {
            // Blanks and tabs stay up to the first '=', then go outside
            // strings.
            if (c == '"') quote = !quote;
            if (c == '=') assigned = true;
            if (c == 13 || c == 10 || ((c == ' ' || c == 9) && assigned && !quote)) continue;
            out[o++] = c;
            continue;
        }
        if (c == '"') quote = !quote;
        if (c == 13 || c == 10) {
            // A line break inside a string survives in the GUI mode alone; the plain mode joins
            // the lines of a string.
            if (mode == CLEAN_GUI && quote) out[o++] = c;
            continue;
        }
        if ((c == ' ' || c == 9) && !quote) continue;
        out[o++] = c;
    }
    out[o] = 0;
    memcpy(text, out, o + 1);
    free(out);
}

// The escape "\n" becomes two bytes in place of two, so no cleaner grows
// its text.
void rs_str_clean(char *text) { clean(text, CLEAN_PLAIN); }
void rs_str_clean_gui(char *text) { clean(text, CLEAN_GUI); }
void rs_str_clean21(char *text) { clean(text, CLEAN_21); }
void rs_str_clean00(char *text) { clean(text, CLEAN_00); }
void rs_str_clean2(char *text) {
    // Diagnostic blocks are 512 bytes: keep the result within them.
    char tmp[1100];
    // At most 510 characters are taken, and cleaning cannot lengthen them, so the copy back cuts
    // nothing more.
    rs_copy(tmp, text, 511);
    clean(tmp, CLEAN_DIAG);
    rs_copy(text, tmp, 512);
}

static char rs_str_sname[1024];
// A buffer of its own lets the caller hold both dimensions of "t[2][3]" at once, the first being
// in rs_str_sname.
static char rs_str_sname2[1024];
static char sname[512];

// Copies n characters, held to 0 through size - 1, and ends them with a zero. The memcpy requires
// that the source lie outside the buffer, so a result of an extraction routine must not be passed
// to one that writes the same buffer.
static char *cut_into(char *buffer, int size, const char *from, int n) {
    if (n < 0) n = 0;
    if (n > size - 1) n = size - 1;
    memcpy(buffer, from, n);
    buffer[n] = 0;
    return buffer;
}

// Returns the inside of the first balanced group: "f(a,g(b))" gives "a,g(b)". A ')' before the
// first '(' is ignored, parentheses in strings do not count, and a group that never closes gives
// null.
char *rs_str_return_parentheses(const char *text) {
    int open = -1, depth = 0;
    bool quote = false;
    for (int i = 0; text[i]; i++) {
        if (text[i] == '\\' && text[i + 1] == '"') {
            i++;
            continue;
        }
        if (text[i] == '"') quote = !quote;
        if (quote) continue;
        if (text[i] == '(') {
            if (open < 0) open = i;
            depth++;
        } else if (text[i] == ')' && open >= 0) {
            if (--depth == 0) return cut_into(rs_str_sname, 1024, text + open + 1, i - open - 1);
        }
    }
    return nullptr;
}

static char *parentheses_group(const char *text, bool stop_at_braces) {
    // Only these characters change the scan: it jumps from one to the next.
    const char *const marks = stop_at_braces ? "()\"{};" : "()\"";
    int open = -1, depth = 0;
    bool quote = false;
    // strcspn gives the remaining length when no mark is left, which puts i on the terminating
    // zero and ends the loop.
    for (int i = (int)strcspn(text, marks); text[i]; i += 1 + (int)strcspn(text + i + 1, marks)) {
        if (!quote) {
            if (text[i] == '(') {
                if (open < 0) open = i;
                depth++;
            } else if (text[i] == ')' && open >= 0) {
                if (--depth == 0) return cut_into(sname, 512, text + open + 1, i - open - 1);
            }
        }
        // Inside an open group, a brace or semicolon means the group does not close within its
        // statement. The test does not look at the quote state, so a semicolon within a string
        // argument gives null too.
        if (stop_at_braces && depth > 0 && (text[i] == '{' || text[i] == '}' || text[i] == ';'))
            return nullptr;
        if (text[i] == '"') quote = !quote;
    }
    return nullptr;
}

char *rs_str_parentheses_return_str2(const char *text) { return parentheses_group(text, false); }
char *rs_str_parentheses_return_str3(const char *text) { return parentheses_group(text, true); }

char *rs_str_return_guillemet(const char *text) {
    int a = rs_str_char(text, '"');
    if (a < 0 || !text[a + 1]) return nullptr;
    int o = 0;
    for (int i = a + 1; text[i]; i++) {
        // A backslash keeps a quote or an apostrophe after it, both copied;
        // with an n the pair becomes CR LF.
        if (text[i] == '\\' && (text[i + 1] == '"' || text[i + 1] == '\'' || text[i + 1] == 'n')) {
            const bool line_end = text[i + 1] == 'n';
            // The pair goes in whole or not at all; stopping at 1022 leaves room for both bytes
            // and the final zero.
            if (o < 1022) {
                rs_str_sname[o++] = line_end ? '\r' : text[i];
                rs_str_sname[o++] = line_end ? '\n' : text[i + 1];
            }
            i++;
            continue;
        }
        if (text[i] == '"') {
            rs_str_sname[o] = 0;
            return rs_str_sname;
        }
        if (o < 1023) rs_str_sname[o++] = text[i];
    }
    return nullptr;
}

// Unlike rs_str_return_guillemet, this drops the backslash before a quote or an apostrophe, and
// accepts a string with no closing quote, taking the text to its end.
char *rs_str_apostrophes_return_str(const char *text) {
    int a = rs_str_char(text, '"');
    if (a < 0) return nullptr;
    int o = 0;
    for (int i = a + 1; text[i] && text[i] != '"'; i++) {
        char c = text[i];
        if (c == '\\' && (text[i + 1] == '"' || text[i + 1] == '\'')) {
            c = text[++i];
        } else if (c == '\\' && text[i + 1] == 'n') {
            // The CR is stored here and the LF by the common store below. The bound is one lower
            // so that a CR goes in only if its LF fits as well.
            if (o < 510) sname[o++] = 13;
            c = 10;
            i++;
        }
        if (o < 511) sname[o++] = c;
    }
    sname[o] = 0;
    return sname;
}

// Expects text[open] to be '['; returns the position of the bracket that balances it, or -1.
static int bracket_close(const char *text, int open) {
    int depth = 0;
    for (int i = open; text[i]; i++) {
        if (text[i] == '[') depth++;
        else if (text[i] == ']' && --depth == 0) return i;
    }
    return -1;
}

char *rs_str_return_crochets(const char *text) {
    int a = rs_str_char(text, '[');
    if (a < 0) return nullptr;
    int b = bracket_close(text, a);
    if (b < 0) return nullptr;
    return cut_into(rs_str_sname, 1024, text + a + 1, b - a - 1);
}

char *rs_str_return_crochets_dim2(const char *text) {
    int a = rs_str_char(text, '[');
    if (a < 0) return nullptr;
    int b = bracket_close(text, a);
    if (b < 0) return nullptr;
    // Starting from the first closing bracket skips brackets nested in the first index:
    // "t[i[0]][3]" gives "3". The position found is relative to b.
    int c = rs_str_char(text + b, '[');
    if (c < 0) return nullptr;
    c += b;
    int d = bracket_close(text, c);
    if (d < 0) return nullptr;
    return cut_into(rs_str_sname2, 1024, text + c + 1, d - c - 1);
}

void rs_cut_comment(char *text, bool keep_define) {
    // The '#' cut comes first, then the "//" one on what is left.
    if (!(keep_define && strstr(text, "#define"))) {
        int hash = rs_str_char_gui(text, '#');
        if (hash >= 0) text[hash] = 0;
    }
    int slash = rs_str_char_gui(text, '/');
    if (slash >= 0 && text[slash + 1] == '/') text[slash] = 0;
}

const char *rs_line_balance(const char *line) {
    bool quote = false, apos = false;
    int prth = 0, brackets = 0;
    for (const char *p = line; *p; p++) {
        if (*p == '"') quote = !quote;
        else if (*p == '\'' && !quote) apos = !apos;
        else if (!quote && !apos) {
            if (*p == '(') prth++;
            else if (*p == ')') prth--;
            else if (*p == '[') brackets++;
            else if (*p == ']') brackets--;
        }
    }
    // The message follows this fixed order, not the place of the fault: "f(t[1)" reports the
    // hooks.
    if (brackets > 0) return "hooks missing ???";
    if (quote) return "quote missing ???";
    if (apos) return "apostrophe missing ???";
    if (prth != 0) return "bracket missing ???";
    return nullptr;
}

// The text with the contents of its strings left out (the quotes stay),
// at most size - 1 bytes; the count written.
static int RemoveStringContents(const char *text, char *out, int size) {
    int o = 0;
    bool quote = false;
    for (int i = 0; text[i] && o < size - 1; i++) {
        if (text[i] == '"') {
            quote = !quote;
            out[o++] = '"';
        } else if (!quote) {
            out[o++] = text[i];
        }
    }
    out[o] = 0;
    return o;
}

// The index is the operator number that the split routines exchange: 1 to 5 compare, 6 to 11
// change a variable.
const char *sOP[12] = {"", "==", "<=", ">=", "<", ">", "++", "--", "+=", "-=", "=", "~"};

int rs_str_return_operator(const char *text) {
    if (!strchr(text, ';')) return -1;
    // The order matters because "=" is also part of "+=" and "-=": "a+=1;" must give 8 before 10
    // is tried. A text without ';' has already been refused.
    for (int k = 6; k <= 11; k++)
        if (strstr(text, sOP[k])) return k;
    return -1;
}

// No bound is applied here, so out must have room for the whole text and its zero.
int rs_str_remove_apostrophs(const char *text, char *out) { return RemoveStringContents(text, out, INT32_MAX); }

int rs_str_test_operateur(const char *text) {
    // The test is made on the text with the contents of its strings left
    // out, so that sprintf(s,"x=%d",x); stays a call.
    char outside[520];
    RemoveStringContents(text, outside, (int)sizeof(outside));
    return rs_str_return_operator(outside);
}

int rs_str_return_operator_if(const char *text) {
    // The two-character forms precede "<" and ">", which they contain: "a<=b" gives 2, not 4. "!="
    // is number 0, so a caller must compare with -1 to detect that nothing was found.
    static const struct {
        const char *op;
        int number;
    } kComparisons[] = {{"==", 1}, {"<=", 2}, {">=", 3}, {"<", 4}, {">", 5}, {"!=", 0}};
    for (const auto &c : kComparisons)
        if (strstr(text, c.op)) return c.number;
    return -1;
}

// A lone '+' or '-' does not end the left side. Leading tabs are dropped and blanks kept: a tab
// and then "a+=2;" gives "a". Without an operator the whole text is returned, up to 255
// characters, in a block the caller frees.
char *rs_str_return_operator_left(const char *text) {
    int p = 0;
    for (; text[p]; p++) {
        const char c = text[p], d = text[p + 1];
        if (c == '=' || c == '<' || c == '>' || c == '~' || (c == '+' && (d == '=' || d == '+')) ||
            (c == '-' && (d == '=' || d == '-')))
            break;
    }
    int t = 0;
    while (text[t] == 9) t++;
    char *out = (char *)calloc(256, 1);
    if (out && t < p) cut_into(out, 256, text + t, p - t);
    return out;
}

// The text after the first character of `set` (one following '=' skipped),
// cut at the first ';', in a new 256-byte block; empty when none.
static char *SideAfter(const char *text, const char *set) {
    char *out = (char *)calloc(256, 1);
    const char *at = strpbrk(text, set);
    if (!out || !at) return out;
    at++;
    // Takes two-character operators whole: "a<=b;" stops at '<', skips '=' and gives "b". For
    // "a+=2;" the first character of the set is already the '=', which gives "2".
    if (*at == '=') at++;
    rs_copy(out, at, 256);
    char *semicolon = strchr(out, ';');
    if (semicolon) *semicolon = 0;
    return out;
}

char *rs_str_return_operator_right(const char *text) { return SideAfter(text, "<=>~"); }

// The block is sized to the text, with no spare room to append. Without an operator the result is
// empty, where rs_str_return_operator_left returns the whole text.
char *rs_str_return_operator_left2(const char *text) {
    const char *at = strpbrk(text, "!<=>");
    const int n = at ? (int)(at - text) : 0;
    char *out = (char *)malloc((size_t)n + 1);
    if (out) cut_into(out, n + 1, text, n);
    return out;
}

char *rs_str_return_operator_right2(const char *text) { return SideAfter(text, "!<=>"); }

// Removes line feeds in place through a scratch buffer; at most 511 other characters are kept.
void rs_str_cleat_char10(char *text) {
    char scratch[512];
    int o = 0;
    for (const char *s = text; *s && o < (int)sizeof(scratch) - 1; s++)
        if (*s != 10) scratch[o++] = *s;
    scratch[o] = 0;
    memcpy(text, scratch, (size_t)o + 1);
}

char *rs_str_add_parentheses(char *text) {
    char scratch[520];
    // At most 517 characters are kept, which with two parentheses and the zero fill the 520 bytes.
    // The caller's buffer must have room for two characters more than its text.
    const int n = (int)strnlen(text, sizeof(scratch) - 3);
    scratch[0] = '(';
    memcpy(scratch + 1, text, (size_t)n);
    scratch[n + 1] = ')';
    scratch[n + 2] = 0;
    memcpy(text, scratch, (size_t)n + 3);
    return text;
}

char *rs_str_add(const char *a, const char *b) {
    char *out = memstring();
    if (!out) return nullptr;
    rs_copy(out, a, TABSTRINGS_SIZE);
    const int n = (int)strlen(out);
    // When a alone fills the 1,023 characters the size left is 1, and rs_copy then writes just the
    // zero.
    rs_copy(out + n, b, TABSTRINGS_SIZE - n);
    return out;
}

void rs_str_cut(const char *source, int start, int n, char *out) {
    const int len = (int)strlen(source);
    // A negative start is moved to 0 without shortening n. With "abcdef", start 4 and n 5 give
    // "ef".
    if (start < 0) start = 0;
    if (n <= 0 || start >= len) {
        out[0] = 0;
        return;
    }
    if (n > len - start) n = len - start;
    memmove(out, source + start, (size_t)n);
    out[n] = 0;
}

// Stops at the first ')', without counting nesting: "f(g(a),b)" gives "g(a". With no ')' the rest
// of the text is taken.
char *rs_str_parentheses_return_str(const char *text) {
    const char *open = strchr(text, '(');
    if (!open) return nullptr;
    const char *close = strchr(open + 1, ')');
    const int n = close ? (int)(close - open - 1) : (int)strlen(open + 1);
    return cut_into(sname, 512, open + 1, n);
}

char *rs_str_apostrophes_return_string(const char *text) {
    const char *open = strchr(text, '"');
    const char *close = open ? strchr(open + 1, '"') : nullptr;
    if (!close) return nullptr;
    return cut_into(sname, 512, open + 1, (int)(close - open - 1));
}

char *rs_str_intervals_return_str(const char *text) {
    const char *open = strchr(text, '[');
    if (!open) return nullptr;
    int depth = 0;
    for (const char *s = open; *s; s++) {
        if (*s == '[') depth++;
        else if (*s == '}' && --depth == 0) return cut_into(sname, 512, open + 1, (int)(s - open - 1));
    }
    return nullptr;
}

// Position of the ')' that balances the first '(': 6 for "f(a(b))". Quotes are not considered, so
// a parenthesis in a string counts.
int rs_str_parentheses_end_return_ptr(const char *text) {
    const char *open = strchr(text, '(');
    if (!open) return -1;
    int depth = 0;
    for (const char *s = open; *s; s++) {
        if (*s == '(') depth++;
        else if (*s == ')' && --depth == 0) return (int)(s - text);
    }
    return -1;
}

// op must be an index of sOP. For "x=a+b;" and op 10, left is "x" and right is "a+b"; both stay
// empty when the operator is absent. Each buffer holds size bytes.
void rs_str_operator_sides(const char *text, int op, char *left, char *right, int size) {
    left[0] = right[0] = 0;
    const char *at = strstr(text, sOP[op]);
    if (!at) return;
    cut_into(left, size, text, (int)(at - text));
    const char *r = at + strlen(sOP[op]);
    int n = 0;
    while (r[n] && r[n] != ';') n++;
    cut_into(right, size, r, n);
}

char *NewTextStorage(size_t bytes) { return (char *)calloc(bytes + 1, 1); }

char *NewTextCopy(const char *text) {
    const size_t n = strlen(text);
    // "abc" gets 5 bytes: three characters, the NUL that belongs to the variable's bound and the
    // spare zero. The storage starts zeroed, so copying n bytes leaves the text ended.
    char *s = NewTextStorage(n + 1);
    if (s) memcpy(s, text, n);
    return s;
}

// Does not free an earlier buffer: the caller does that first, as the alloc function of the
// language does.
void MakeTextBuffer(Variable *v, int bytes) {
    v->string_value = NewTextStorage(bytes > 0 ? (size_t)bytes : 1);
    v->size = 1;
    // The field is 16 bits wide, so larger sizes are exact in bound alone: 40,000 gives 32,767
    // here and 40,000 there, and Capacity takes the larger.
    v->initial_bytes = (int16_t)(bytes < 32767 ? bytes : 32767);  // the buffer's capacity
    v->bound = bytes > 0 ? bytes : 1;
}

void rs_copy(char *dst, const char *src, int size) {
    // strnlen reads no further than the copy needs, so src may lack a zero within that length. A
    // size of 1 or less still writes one zero, so dst needs at least one byte. Overlapping texts
    // are allowed.
    const size_t n = strnlen(src, size > 1 ? (size_t)(size - 1) : 0);
    memmove(dst, src, n);
    dst[n] = 0;
}

char *rs_strdup(const char *text) {
    size_t n = strlen(text);
    char *s = (char *)malloc(n + 1);
    memcpy(s, text, n + 1);
    return s;
}

// A null text gives an empty string. The block has 256 bytes whatever the length, so the owner can
// later write up to 255 characters in place.
char *NewString(const char *text) {
    char *s = (char *)malloc(256);
    rs_copy(s, text ? text : "", 256);
    return s;
}

// For "int *foo(" and end 8, the walk back stops at the '*' and gives "foo". end must directly
// follow the name: a blank just before it gives an empty result.
void rs_name_before(const char *text, int end, char *out, int size) {
    int start = end - 1;
    while (start >= 0 && text[start] != ' ' && text[start] != '*' && text[start] != '=' && text[start] != '\t')
        start--;
    start++;
    cut_into(out, size, text + start, end - start);
}
