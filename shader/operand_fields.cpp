// Operand text helpers: widths of operands, the swizzle a result must carry
// to match its operands, top-level splits of expressions and argument lists,
// and look-ups of user functions and texture slots by name.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shader/target_text.h"
#include "shader/toolkit.h"
#include "shader/vertex_program.h"

// Swizzle of an operand (text after its last top-level "."), or null.
static const char *swizzle_of(const char *x) {
    // Callers test the first letter of the result: a text starting with "v" is not read as
    // component letters, and counts as four components or none depending on the method.
    int p = str_last_char(x, '.');
    return p >= 0 ? x + p + 1 : nullptr;
}

static bool has_swizzle(const char *x) { return str_last_char(x, '.') >= 0; }

// The text buffer must hold at least 256 bytes. A suffix that would leave no room for the
// terminator is dropped whole, so the text is never cut in mid-selector.
static void append(char *text, const char *suffix) {
    size_t n = strlen(text);
    if (n + strlen(suffix) < 256) strcat(text, suffix);
}

// ".x", ".xy", ".xyz" (or ".xyzw") for a width of 1 to 4; null otherwise.
static const char *field_of_width(int n) {
    static const char *const fields[] = {".x", ".xy", ".xyz", ".xyzw"};
    return n >= 1 && n <= 4 ? fields[n - 1] : nullptr;
}

// Empty slots are skipped, so an empty name matches none of them. The whole text is compared, so a
// parameter written with a selector is not found here.
int CVertexProgram::parameter_slot(const char *x) {
    for (int k = 0; k < 4; k++)
        if (function_params[k][0] && strcmp(x, function_params[k]) == 0) return k;
    return -1;
}

bool CVertexProgram::float_local(const char *x) { return vp_table_find(&localNames, x) >= 0; }

// Width in components. The tests run from special to general: literal and float local give 1, a
// bare parameter goes by its kind, and the rest by selector length.
int CVertexProgram::numberswz(const char *x) {
    if (numb(x)) return 1;
    if (float_local(x)) return 1;
    int k = parameter_slot(x);
    if (k >= 0) {
        // Kinds 1 to 4 and 5 to 7 both count up from one component, so kind 3 gives 3 and kind 5
        // gives 1. A kind outside 1 to 7 gives 4.
        static const int widths[8] = {1, 2, 3, 4, 1, 2, 3, 4};
        int kind = function_param_kinds[k];
        return kind >= 1 && kind <= 7 ? widths[kind - 1] : 4;
    }
    const char *s = swizzle_of(x);
    if (!s || s[0] == 'v') return 4;
    return (int)strlen(s);
}

// Unlike numberswz, a literal gives 0 here, and float locals and parameter kinds are not looked
// up, so a bare name of either sort gives 4.
int CVertexProgram::nb_modifiers(const char *x) {
    if (numb(x)) return 0;
    const char *s = swizzle_of(x);
    if (!s || s[0] == 'v') return 4;
    return (int)strlen(s);
}

// Keeps apart what the other two counts merge: -1 is a literal, 0 an operand without component
// letters, and a float local gives 1.
int CVertexProgram::nb_modifiers_syntax(const char *x) {
    if (numb(x)) return -1;
    if (float_local(x)) return 1;
    const char *s = swizzle_of(x);
    if (!s || s[0] == 'v') return 0;
    return (int)strlen(s);
}

// Narrower than a width of 1: a parameter of kind 5 or a float local is one component wide for
// numberswz, yet gives false here.
bool CVertexProgram::floating(const char *x) {
    if (numb(x)) return true;
    int k = parameter_slot(x);
    return k >= 0 && function_param_kinds[k] == 1;
}

// Edits dst in place until its width fits src. The buffer needs the 256 bytes append counts on.
void CVertexProgram::swizzle(const char *src, char *dst) {
    if (numberswz(src) == numberswz(dst) || numb(dst)) return;
    const char *ss = swizzle_of(src);
    int dp = str_last_char(dst, '.');
    if (dp < 0) {
        // The added field follows the number of letters in src, not the letters: src "r1.yz" turns
        // dst "r2" into "r2.xy". Four letters need no field, since a bare register already has
        // four.
        if (ss && ss[0] != 'v' && strlen(ss) <= 3) {
            const char *f = field_of_width((int)strlen(ss));
            if (f) append(dst, f);
        }
        return;
    }
    // Only a single component can be widened by repeating it. A dst with several letters stays as
    // it is, as does any dst with a selector when src has none.
    if (strlen(dst + dp + 1) != 1 || !ss) return;
    int n = ss[0] == 'v' ? 4 : (int)strlen(ss);
    if (n < 1 || n > 4) return;
    char c = dst[dp + 1];
    char *tail = dst + dp + 1;
    // With src "r1.xyz", dst "r2.w" becomes "r2.www". The letter was saved in c beforehand, and
    // the terminator is written after the last copy.
    for (int i = 0; i < n; i++) tail[i] = c;
    tail[n] = 0;
}

// One-way version of swizzle: a selector already on dst is kept, and only a bare dst gets a field.
// Here too "r1.zw" gives ".xy", by count.
void CVertexProgram::resfield(const char *src, char *dst) {
    if (has_swizzle(dst)) return;
    const char *s = swizzle_of(src);
    if (!s) {
        if (float_local(src)) append(dst, ".x");
        return;
    }
    if (s[0] != 'v' && strlen(s) <= 3) {
        const char *f = field_of_width((int)strlen(s));
        if (f) append(dst, f);
    }
}

// The operand rule of the output-field members: while out has no swizzle and
// a is no numeric literal, a's swizzle (or a float local's ".x") decides.
void CVertexProgram::operand_field(char *out, const char *a, bool v_is_four) {
    // Because out is tested first, the first operand to give a field wins and later calls on the
    // same out change nothing. An operand with four letters adds nothing, so the next one may
    // still decide.
    if (has_swizzle(out) || numb(a)) return;
    const char *s = swizzle_of(a);
    if (!s) {
        if (float_local(a)) append(out, ".x");
        return;
    }
    if (s[0] == 'v') {
        if (v_is_four) append(out, ".xyzw");
        return;
    }
    size_t n = strlen(s);
    if (n <= 3) {
        const char *f = field_of_width((int)n);
        if (f) append(out, f);
    }
}

// Has to run after the operand_field calls, so that a literal's ".x" is used only when no operand
// gave a field. With "2" and "r1.xyz" the result carries ".xyz".
static void literal_field(char *out, const char *a) {
    if (!has_swizzle(out) && numb(a)) append(out, ".x");
}

// Longer results are cut to 255 characters. The out buffer must not be one of the operands, as
// vsnprintf may not read from the text it is writing.
static void format_into(char *out, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(out, 256, fmt, ap);
    va_end(ap);
}

void CVertexProgram::outputfield1(char *out, const char *fmt, const char *a) {
    format_into(out, fmt, a);
    operand_field(out, a, false);
    literal_field(out, a);
}

// The order of the calls is the order of precedence: a before b, and both before the literals.
// Only a can force an explicit ".xyzw", which then shuts b out.
void CVertexProgram::outputfield2(char *out, const char *fmt, const char *a, const char *b) {
    format_into(out, fmt, a, b);
    operand_field(out, a, true);
    operand_field(out, b, false);
    literal_field(out, a);
    literal_field(out, b);
}

// Here c alone may give the explicit ".xyzw", and it is asked last, so that happens only when
// neither a nor b has set a field.
void CVertexProgram::outputfield3(char *out, const char *fmt, const char *a, const char *b, const char *c) {
    format_into(out, fmt, a, b, c);
    operand_field(out, a, false);
    operand_field(out, b, false);
    operand_field(out, c, true);
    literal_field(out, a);
    literal_field(out, b);
    literal_field(out, c);
}

// True when the n characters of s hold as many "(" as ")" and "[" as "]",
// never closing more than they opened.
static bool balanced(const char *s, int n) {
    // Round and square brackets are counted separately, so their nesting relative to each other is
    // not checked.
    int p = 0, b = 0;
    for (int i = 0; i < n; i++) {
        if (s[i] == '(') p++;
        else if (s[i] == ')' && --p < 0) return false;
        else if (s[i] == '[') b++;
        else if (s[i] == ']' && --b < 0) return false;
    }
    return p == 0 && b == 0;
}

// Splits at the first sign outside brackets and returns 1 for "-", 2 for "+", or 0 with both texts
// empty. For "-r0+(r1-r2)" it gives "-r0", "(r1-r2)" and 2.
int CVertexProgram::str_operateur_moins(const char *e, char **left, char **right) {
    *left = newString();
    *right = newString();
    int n = (int)strlen(e);
    // Starting at 1 leaves a leading sign with the left operand, and stopping before the last
    // character keeps the right side from being empty.
    for (int i = 1; i < n - 1; i++) {
        if (e[i] != '+' && e[i] != '-') continue;
        // A sign inside brackets leaves an unclosed bracket on its left, so it fails here and the
        // search goes on.
        if (!balanced(e, i) || !balanced(e + i + 1, n - i - 1)) continue;
        int len = i < STR_POOL_TEXT - 1 ? i : STR_POOL_TEXT - 1;
        memcpy(*left, e, (size_t)len);
        (*left)[len] = 0;
        str_copy(*right, e + i + 1, STR_POOL_TEXT);
        return e[i] == '+' ? 2 : 1;
    }
    (*left)[0] = (*right)[0] = 0;
    return 0;
}

// Splits at commas outside round brackets: "mul(a,b),c" gives "mul(a,b)" and "c". Square brackets
// do not protect a comma. An empty list still gives one empty argument, and out needs room for a
// pointer per argument.
int CVertexProgram::multiple_argument_parse_virg(const char *list, char **out) {
    int count = 0, depth = 0, start = 0, n = (int)strlen(list);
    // The loop runs onto the terminator, which closes the last argument in the same way as a
    // comma.
    for (int i = 0; i <= n; i++) {
        char c = list[i];
        if (c == '(') depth++;
        else if (c == ')') depth--;
        if ((c == ',' && depth == 0) || c == 0) {
            char *slot = newString();
            int len = i - start < STR_POOL_TEXT - 1 ? i - start : STR_POOL_TEXT - 1;
            memcpy(slot, list + start, (size_t)len);
            slot[len] = 0;
            out[count++] = slot;
            start = i + 1;
        }
    }
    return count;
}

// Stores the name up to its first dot, so "r1.xyz" is kept as "r1". Duplicates are stored again,
// and names past the 2048th are ignored.
void CVertexProgram::registerdefine(const char *name) {
    char cut[32];
    str_copy(cut, name, (int)sizeof cut);
    char *dot = strchr(cut, '.');
    if (dot) *dot = 0;
    if (writtenNames.count < 2048) str_copy(writtenNames.names[writtenNames.count++], cut, (int)sizeof cut);
}

const char *CVertexProgram::test_force_register(const char *x) {
    char inner[256];
    str_copy(inner, x, (int)sizeof inner);
    size_t n = strlen(inner);
    // The inside must balance by itself: in "(a)*(b)" the first and last brackets are not a pair,
    // so nothing is stripped.
    if (n >= 2 && inner[0] == '(' && inner[n - 1] == ')' && balanced(inner + 1, (int)n - 2)) {
        memmove(inner, inner + 1, n - 2);
        inner[n - 2] = 0;
    }
    if (strncmp(inner, "sample", 6) != 0 || strlen(inner) <= 5 || api != 0) return nullptr;
    const char *open = strchr(inner, '(');
    // The number after the first bracket picks the register, so "sample(3" leads to "r3". Anything
    // outside 1 to 5, or no number at all, gives "r0".
    int k = open ? atoi(open + 1) : 0;
    static const char *const regs[6] = {"r0", "r1", "r2", "r3", "r4", "r5"};
    return regs[k >= 1 && k <= 5 ? k : 0];
}

// An unknown name gives 0, the same as a match in the first slot, so the result cannot tell
// whether the name exists.
int CVertexProgram::getsmp(const char *name) {
    int n = texture_count < 16 ? texture_count : 16;
    for (int k = 0; k < n; k++)
        if (texture_names[k] && strcmp(texture_names[k], name) == 0) return k;
    return 0;
}

// Index of the function named by the text of e before its first "(" among
// the first 32 of the list; -1 when e has no "(" or no name matches.
static int function_number(const char *e, const Macro *functions, int count) {
    const char *open = strchr(e, '(');
    if (!open) return -1;
    // Comparing the length as well keeps "blur" from matching a call of "blurX". A space before
    // the bracket counts as part of the name.
    size_t len = (size_t)(open - e);
    if (count > 32) count = 32;
    for (int k = 0; k < count; k++)
        if (strlen(functions[k].name) == len && strncmp(functions[k].name, e, len) == 0) return k;
    return -1;
}

int CVertexProgram::psfnnum(const char *e) { return function_number(e, ps_functions, ps_function_count); }

int CVertexProgram::vsfnnum(const char *e) { return function_number(e, vs_functions, vs_function_count); }
