// Expression and condition compilers: script text to the coded expression
// form, in which every operand is a code letter with index bytes.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "script/script_diag.h"
#include "script/script_internal.h"
#include "script/script_strings.h"
#include "script/script_text_rewrite.h"

namespace {

// Shared result for text that cannot be compiled. Callers test the first character, not the
// pointer, to detect failure. It holds a single byte, so nothing may be written into it.
char kEmpty[1] = {0};

// Result and the string literal branch write up to TABSTRINGS_SIZE bytes here, so a pool buffer
// must hold at least that many.
char *PoolBuffer() { return memstring2(); }

// Writes a formatted result into a pool buffer; the empty text (with a
// diagnostic) when it does not fit.
char *Result(const char *format, ...) __attribute__((format(printf, 1, 2)));
char *Result(const char *format, ...) {
    char *out = PoolBuffer();
    va_list args;
    va_start(args, format);
    int n = vsnprintf(out, TABSTRINGS_SIZE, format, args);
    va_end(args);
    // vsnprintf returns the length the text needed, without its terminator, so a value equal to
    // the size already means a cut text. The cut text is dropped because half a coded expression
    // could still look like a valid one.
    if (n >= TABSTRINGS_SIZE) {
        AddDebug("expression too long...", "");
        out[0] = 0;
    }
    return out;
}

// Compares the totals of round and square brackets in the first n characters. The compilers call
// it on both sides of an operator to see whether they may split there: in (a+b)*(c+d) the text
// before the first '+' is "(a", so that '+' is refused, while both sides of '*' balance.
bool Balanced(const char *s, int n) {
    int p = 0, b = 0;
    for (int i = 0; i < n; i++) {
        if (s[i] == '(') p++;
        else if (s[i] == ')') p--;
        else if (s[i] == '[') b++;
        else if (s[i] == ']') b--;
    }
    return p == 0 && b == 0;
}

// Whether the '+' or '-' at i is a sign: it directly follows another
// operator, so that 2*-3 multiplies by -3.
bool IsSign(const char *s, int i) {
    // A leading sign is not reported here, so the caller splits at it with an empty left operand:
    // -3 becomes the empty text, '-' and 3, joined again as -3.
    if (i == 0) return false;
    return strchr("*/%^|+-", s[i - 1]) != nullptr;
}

// Position of the ')' matching the '(' at open, or -1.
int MatchParen(const char *s, int open) {
    int depth = 0;
    // Parentheses inside a quoted text are skipped, so a string argument that holds ')' does not
    // end the group.
    bool quote = false;
    for (int i = open; s[i]; i++) {
        if (s[i] == '"') quote = !quote;
        if (quote) continue;
        if (s[i] == '(') depth++;
        else if (s[i] == ')' && --depth == 0) return i;
    }
    return -1;
}

// Square bracket counterpart of MatchParen, also -1 when unclosed. Nested indexes are counted, so
// t[u[1]] with open at 1 gives 6, the outer bracket.
int MatchBracket(const char *s, int open) {
    int depth = 0;
    for (int i = open; s[i]; i++) {
        if (s[i] == '[') depth++;
        else if (s[i] == ']' && --depth == 0) return i;
    }
    return -1;
}

// Order matters to MathLetterContained, which takes the first name found anywhere in the text.
// Longer names therefore stand before the names they contain: with "cos" ahead of "acos", the text
// acos(x) would get 'Z' instead of 'z'.
const struct {
    const char *name;
    char letter;
} kMaths[] = {{"cosq", 'Q'}, {"sinq", 'R'}, {"cosp", 'q'}, {"sinp", 'r'}, {"acos", 'z'}, {"cos", 'Z'},
              {"atan", 's'}, {"tan", 'S'},  {"sqrt", 'Y'}, {"asin", 'w'}, {"sin", 'W'},  {"abs", 'U'}};

char MathLetterExact(const char *n) {
    for (auto &m : kMaths)
        if (strcmp(n, m.name) == 0) return m.letter;
    return 0;
}

char MathLetterContained(const char *text) {
    for (auto &m : kMaths)
        if (strstr(text, m.name)) return m.letter;
    return 0;
}

// Walks the program's function list from its head. Number 0 is the first function, and a number
// past the end gives null, which the caller must test.
Fonction *FunctionAt(Fonction *f, int number) {
    Fonction *g = f->first;
    for (int i = 0; g && i < number; i++) g = g->next;
    return g;
}

// Number of argument lists being compiled on this thread. It selects the buffer slot in
// CompileArguments, so each increment there needs its decrement.
thread_local int DEPTH_CP = 0;

}  // namespace

// Structure type of the variable of that name (globals, then parameters, then
// locals, or the other order for form B), or -1.
static int StructTypeOf(Fonction *f, const char *n, bool locals_first) {
    Variable *v = nullptr;
    int i;
    if (locals_first) {
        if ((i = f->QuelleVariable(n)) >= 0) v = &f->locals[i];
        else if ((i = f->QuelParametre(n)) >= 0) v = &f->params[i];
        else if ((i = f->QuelleVariableGlobale(n)) >= 0) v = &f->globals[i];
    } else {
        if ((i = f->QuelleVariableGlobale(n)) >= 0) v = &f->globals[i];
        else if ((i = f->QuelParametre(n)) >= 0) v = &f->params[i];
        else if ((i = f->QuelleVariable(n)) >= 0) v = &f->locals[i];
    }
    // A variable that is missing or is not a structure has no member table to search.
    if (!v || v->kind != VAR_STRUCT) return -1;
    return v->struct_type;
}

// Member suffix "~%c" or "~%c:(%s)" for a member text starting at its '.'.
static void MemberSuffix(Fonction *f, const char *var_name, const char *member_text, bool locals_first, char *out,
                         int size) {
    out[0] = 0;
    if (!member_text || member_text[0] != '.') return;
    char member[1024];
    rs_copy(member, member_text + 1, 1024);
    char *index = nullptr;
    // A member may carry its own index: .tab[2] is split into the member name tab and the index 2.
    // The index is compiled separately and the name is cut at the bracket before the lookup.
    char *br = strchr(member, '[');
    char index_text[1024];
    if (br) {
        int close = MatchBracket(member, (int)(br - member));
        int n = close > 0 ? close - (int)(br - member) - 1 : 0;
        rs_copy(index_text, br + 1, n + 1);
        index = f->RecursCompileSymbolicExpression(index_text);
        *br = 0;
    }
    int t = StructTypeOf(f, var_name, locals_first);
    int number = 0;
    if (t >= 0 && f->structures) {
        number = f->structures[t].GetPtr(member);
        // An unknown member becomes -1, which the offset below codes as byte 127, just under byte
        // 128 for member 0.
        if (number < 0) number = 127 - 128;
    }
    // The offset of 128 maps 0..127 to 128..255, so index 0 does not become a zero byte that would
    // end the coded text.
    unsigned char byte = (unsigned char)(number + 128);
    if (index) snprintf(out, size, "~%c:(%s)", byte, index);
    else snprintf(out, size, "~%c", byte);
}

// Operand without operators outside parentheses (form A), or an element
// access whose index holds operators (form B).
static char *CompileOperand(Fonction *f, char *work, const char *whole, bool form_b) {
    // Must run before the searches below: it is handed the work buffer itself, and the bracket,
    // dot and parenthesis positions refer to the text as it stands after this call.
    f->IndexageTableauDim2(work);
    int bracket = rs_str_char(work, '[');
    int dot = -1;
    char name[1024], index_text[1024] = {0};
    const char *member_text = nullptr;
    if (bracket >= 0) {
        int close = MatchBracket(work, bracket);
        // Without a closing bracket the index runs to the end of the text.
        if (close < 0) close = (int)strlen(work);
        // The size includes the terminator: in t[i+1] the bracket is at 1 and the close at 5, so
        // size 4 copies the three characters i+1.
        rs_copy(index_text, work + bracket + 1, close - bracket);
        // A member of an element follows the index's closing bracket.
        if (work[close] == ']' && work[close + 1] == '.') {
            dot = close + 1;
            member_text = work + close + 1;
        }
        rs_copy(name, work, bracket + 1);
    } else if ((dot = rs_str_char(work, '.')) >= 0 && !str_is_value(work)) {
        // Text accepted by str_is_value does not come here, so the decimal point of 1.5 is not
        // taken for a member access.
        member_text = work + dot;
        rs_copy(name, work, dot + 1);
    } else {
        rs_copy(name, work, 1024);
    }
    char *index = bracket >= 0 ? f->RecursCompileSymbolicExpression(index_text) : nullptr;
    char suffix[1100];
    MemberSuffix(f, name, member_text, form_b, suffix, sizeof(suffix));

    // A call's parentheses come before any index bracket.
    int paren = rs_str_char(work, '(');
    // In t[f(1)] the parenthesis belongs to the index, which has already been compiled above, so
    // the operand itself is an element access and not a call.
    if (paren >= 0 && bracket >= 0 && bracket < paren) paren = -1;
    int fn = -1, sfn = -1;
    char call_name[1024] = {0};
    if (paren >= 0) {
        rs_copy(call_name, work, paren + 1);
        fn = f->QuelleFonction(call_name);
        if (fn < 0) sfn = f->QuelleCharPtrFonction(call_name);
        // A name before a parenthesis must be a program function, a string function or a maths
        // name, tried in that order, so a program function hides a maths function of the same
        // name.
        if (fn < 0 && sfn < 0 && !MathLetterExact(call_name)) {
            AddDebug("unknown use of function...", call_name);
            return kEmpty;
        }
    }
    char args[1024] = {0};
    if (paren >= 0) {
        int close = MatchParen(work, paren);
        if (close < 0) close = (int)strlen(work);
        rs_copy(args, work + paren + 1, close - paren);
    }
    if (sfn >= 0) return Result("X%c(%s)", (unsigned char)(sfn + 128), f->CompileParametresX(0, args));
    int t, i;
    if (!form_b) {
        // Built-in names are tried before variables in this form and so win over a variable of the
        // same name. Their number is written without the 128 offset, hence the limits: 0 would end
        // the text and 256 would not fit in a byte.
        if (paren < 0 && (t = f->QuelleTranslation(name)) > 0 && t < 256) {
            if (index) return Result("T%c:(%s)", (unsigned char)t, index);
            return Result("T%c", (unsigned char)t);
        }
        if (paren < 0 && (t = f->QuelleTranslationClass(name)) >= 0) return Result("C%c", (unsigned char)(t + 128));
    }
    // An element access with operators in its index takes a global before
    // a local of the same name.
    if (form_b && paren < 0 && index && (i = f->QuelleVariableGlobale(name)) >= 0)
        return Result("G%c:(%s)%s", (unsigned char)(i + 128), index, suffix);
    // From here the first match wins: a local hides a parameter, and a parameter hides a global.
    if (paren < 0 && (i = f->QuelleVariable(name)) >= 0) {
        if (index) return Result("V%c:(%s)%s", (unsigned char)(i + 128), index, suffix);
        return Result("V%c%s", (unsigned char)(i + 128), suffix);
    }
    if (fn >= 0) {
        // The function number takes two bytes in base 127, each raised by 128 so that neither is
        // zero. Function 300 gives 300/127 = 2 and 300%127 = 46, written as bytes 130 and 174.
        return Result("F%c%c(%s)", (unsigned char)(fn / 127 + 128), (unsigned char)(fn % 127 + 128),
                      f->CompileParametres(fn, args));
    }
    if (paren < 0 && (i = f->QuelParametre(name)) >= 0) {
        if (index) return Result("P%c:(%s)%s", (unsigned char)(i + 128), index, suffix);
        return Result("P%c%s", (unsigned char)(i + 128), suffix);
    }
    if (paren < 0 && (i = f->QuelleVariableGlobale(name)) >= 0) {
        if (index) return Result("G%c:(%s)%s", (unsigned char)(i + 128), index, suffix);
        return Result("G%c%s", (unsigned char)(i + 128), suffix);
    }
    if (form_b && paren < 0 && (t = f->QuelleTranslation(name)) > 0 && t < 256 && index)
        return Result("T%c:(%s)", (unsigned char)t, index);
    char letter = paren >= 0 ? MathLetterExact(call_name) : 0;
    if (!letter && paren >= 0) letter = MathLetterContained(work);
    // A maths call takes its parenthesised text as one expression, not as a comma-separated list.
    if (letter) return Result("%c(%s)", letter, f->RecursCompileSymbolicExpression(args));
    if (str_is_value(work) && work[0]) return Result("%s", work);
    AddDebug("unknown operand or variable not defined...", whole);
    return kEmpty;
}

// A hash read h.Peek(...): the hash variable before the first ".Peek" (back
// to the nearest operator, comma or '=') and the arguments of the first
// parenthesised group after it; the read stands for the whole expression.
static char *CompileHashRead(Fonction *f, const char *text) {
    const char *peek = strstr(text, ".Peek");
    // The caller looks for "Peek" alone; without the dot this returns null and normal compilation
    // goes on.
    if (!peek) return nullptr;
    int dot = (int)(peek - text);
    int from = dot;
    while (from > 0 && !strchr("&)*+,-/=^|", text[from - 1])) from--;
    char variable[1024];
    rs_copy(variable, text + from, dot - from + 1);
    rs_str_clean(variable);
    char coded_variable[1024];
    // Copied to a local buffer so that it does not depend on the pool buffer lasting while the
    // arguments are compiled. The recursion ends because the variable text lies before the first
    // ".Peek" and cannot contain another.
    rs_copy(coded_variable, f->RecursCompileSymbolicExpression(variable), sizeof(coded_variable));
    char *inside = rs_str_parentheses_return_str2(peek);
    char args[1024];
    rs_copy(args, inside ? inside : "", sizeof(args));
    // The -1 means there is no callee whose parameter count could be checked.
    return Result("H%c:%s(%s)", 0x81, coded_variable, f->CompileParametres(-1, args));
}

// Compiles by recursive splitting: one outer pair of parentheses is removed, the text is cut at an
// operator outside brackets, both halves are compiled the same way, and a piece that cannot be cut
// goes to CompileOperand. The result is empty on failure, after a diagnostic where an operand is
// unknown.
char *Fonction::RecursCompileSymbolicExpression(char *text) {
    // Empty text is accepted without a diagnostic; the empty left side of a leading sign relies on
    // this.
    if (!text || !text[0]) return kEmpty;
    if (strstr(text, "Peek"))
        if (char *hash = CompileHashRead(this, text)) return hash;
    char work[1024];
    rs_copy(work, text, 1024);
    bool enclosed = false;
    int n = (int)strlen(work);
    // The first parenthesis must match the last character. In (a+b)*(c+d) it closes earlier, and
    // removing the ends would leave a+b)*(c+d.
    if (work[0] == '(' && MatchParen(work, 0) == n - 1) {
        memmove(work, work + 1, n - 2);
        work[n - 2] = 0;
        enclosed = true;
        n -= 2;
    }
    // Text that starts with a quote is taken whole before the operator scan, so a '+' inside it is
    // not an operator. Parentheses removed above are not put back.
    if (work[0] == '"') {
        char *out = PoolBuffer();
        rs_copy(out, work, TABSTRINGS_SIZE);
        rs_str_clean_gui(out);
        return out;
    }
    // Operators at parenthesis depth 0.
    bool has_operator = false;
    {
        // Square brackets are not counted here, so the '+' in t[i+1] sets has_operator, whereas
        // the one in f(a+1) does not. This is what sends such element accesses to form B.
        int depth = 0;
        bool quote = false;
        for (int i = 0; i < n; i++) {
            if (work[i] == '"') quote = !quote;
            if (quote) continue;
            if (work[i] == '(') depth++;
            else if (work[i] == ')') depth--;
            else if (depth == 0 && strchr("^|+-*/%", work[i])) has_operator = true;
        }
    }
    char *result = nullptr;
    if (has_operator) {
        // Additive operators are tried first, so 2*3+4 is cut into 2*3 and 4. In 2*-3 the '-' is a
        // sign and is passed over, leaving the cut to the next loop at '*'.
        for (int i = 0; i < n && !result; i++) {
            if ((work[i] == '+' || work[i] == '-') && !IsSign(work, i) && Balanced(work, i) &&
                Balanced(work + i + 1, n - i - 1)) {
                char left[1024], right[1024];
                rs_copy(left, work, i + 1);
                rs_copy(right, work + i + 1, 1024);
                char *l = RecursCompileSymbolicExpression(left);
                char *r = RecursCompileSymbolicExpression(right);
                // The halves are joined without added parentheses, so a-b-c, cut at its first '-',
                // still comes out in source order.
                result = Result("%s%c%s", l, work[i], r);
            }
        }
        for (int i = 0; i < n && !result; i++) {
            if (strchr("*/%^|", work[i]) && Balanced(work, i) && Balanced(work + i + 1, n - i - 1)) {
                char left[1024], right[1024];
                rs_copy(left, work, i + 1);
                rs_copy(right, work + i + 1, 1024);
                char *l = RecursCompileSymbolicExpression(left);
                char *r = RecursCompileSymbolicExpression(right);
                // The remainder operator is coded as '#'; the other operators keep their own
                // character.
                result = Result("%s%c%s", l, work[i] == '%' ? '#' : work[i], r);
            }
        }
        if (!result) {
            // An element access with operators in its index, or a signed
            // operand such as -3 or -x.
            if ((work[0] == '-' || work[0] == '+') && Balanced(work + 1, n - 1)) {
                char rest[1024];
                rs_copy(rest, work + 1, 1024);
                char *r = RecursCompileSymbolicExpression(rest);
                if (str_is_value(work)) result = Result("%s", work);
                else result = Result("%c%s", work[0], r);
            } else {
                // t[i+1] arrives here: its '+' lies inside the bracket, so Balanced refused the
                // cut in both loops.
                result = CompileOperand(this, work, text, true);
            }
        }
        // A failed result stays empty instead of becoming "()", so callers can still recognise it
        // by its first character.
        if (enclosed && result[0]) return Result("(%s)", result);
        return result;
    }
    result = CompileOperand(this, work, text, false);
    if (enclosed && result[0]) {
        // Bare codes of variables, built-ins and program functions are not
        // wrapped; numbers, maths and string calls are.
        char c = result[0];
        bool bare = c == 'V' || c == 'P' || c == 'G' || c == 'T' || c == 'C' || c == 'F';
        if (!bare) return Result("(%s)", result);
    }
    return result;
}

// Cuts the list at its top-level commas, compiles each argument and joins the codes with commas. A
// number of 0 or more names the callee whose parameter count is checked; a negative one skips the
// check.
static char *CompileArguments(Fonction *f, int number, char *list, bool string_fn) {
    // One buffer per nesting level: for f(g(1),2) the list of g is built in slot 1 while the list
    // of f waits in slot 0. The returned pointer is overwritten by the next list at the same
    // level, so the caller must copy it at once, as Result does by formatting it.
    static thread_local char cp2_str[16][1024];
    // Tested before the increment, so this return leaves the depth unchanged.
    if (DEPTH_CP >= 16) {
        AddDebug("calls nested too deep...", list);
        return kEmpty;
    }
    char *out = cp2_str[DEPTH_CP++];
    out[0] = 0;
    if (string_fn) f->uses_string_fn = 1;
    char copy[1024];
    // The loop writes terminators over the commas, so it works on a copy and the caller's list
    // stays whole for the diagnostics.
    rs_copy(copy, list, 1024);
    rs_str_clean_gui(copy);
    int count = 0;
    // An empty list leaves the count at 0, which matches a callee without parameters.
    if (copy[0]) {
        char *p = copy;
        bool overflow = false;
        while (true) {
            // Finds the end of one argument. Commas inside quotes or parentheses, or directly
            // after '~', do not separate: a,g(b,c),d gives a, then g(b,c), then d.
            int depth = 0;
            bool quote = false;
            int i = 0;
            for (; p[i]; i++) {
                if (p[i] == '"') quote = !quote;
                if (quote) continue;
                if (p[i] == '(') depth++;
                else if (p[i] == ')') depth--;
                else if (p[i] == ',' && depth == 0 && (i == 0 || p[i - 1] != '~')) break;
            }
            // Must be read before the next line overwrites the character, or each argument would
            // look like the last.
            bool last = p[i] == 0;
            p[i] = 0;
            char *coded = f->RecursCompileSymbolicExpression(p);
            size_t used = strlen(out);
            size_t need = strlen(coded) + (count ? 1 : 0);
            // Equality counts as overflow because the terminator needs the last byte. The loop
            // still runs to the end, so the argument count stays right for the check below.
            if (used + need >= sizeof(cp2_str[0])) overflow = true;
            else {
                if (count) strcat(out, ",");
                strcat(out, coded);
            }
            count++;
            if (last) break;
            p += i + 1;
        }
        if (overflow) {
            AddDebug("argument list too long...", list);
            // The whole list is dropped, since a shortened one would pass for a call with fewer
            // arguments.
            out[0] = 0;
        }
    }
    if (number >= 0) {
        Fonction *callee = FunctionAt(f, number);
        // A wrong count is only reported; the compiled list is still returned.
        if (callee && callee->nparams != count)
            AddDebug2("invalid call of function, invalid number of parameters...", callee->name);
    }
    DEPTH_CP--;
    return out;
}

char *Fonction::CompileParametres(int number, char *list) { return CompileArguments(this, number, list, false); }
// Ignores its number and passes -1, so the argument count of a string function is not checked
// here. The true flag records in uses_string_fn that such a call occurs.
char *Fonction::CompileParametresX(int, char *list) { return CompileArguments(this, -1, list, true); }

// ---------------------------------------------------------------------------
// Conditions

static const char *ifOP[6] = {"a", "b", "c", "d", "e", "f"};

// Splits a condition at && and || down to single comparisons, whose two sides go through
// RecursCompileSymbolicExpression.
char *Fonction::RecursCompileBooleanExpression(char *text) {
    if (!text) return kEmpty;
    char work[1024];
    rs_copy(work, text, 1024);
    int n = (int)strlen(work);
    bool enclosed = false;
    if (n >= 2 && work[0] == '(' && MatchParen(work, 0) == n - 1) {
        memmove(work, work + 1, n - 2);
        work[n - 2] = 0;
        n -= 2;
        enclosed = true;
    }
    char *result = nullptr;
    // A single '&' or '|' also leads to the other branch, where only doubled signs are split, so
    // a|b is reported as invalid.
    if (!strchr(work, '&') && !strchr(work, '|')) {
        int cmp = rs_str_return_operator_if(work);
        if (cmp < 0) {
            char *value = RecursCompileSymbolicExpression(work);
            if (!value[0]) {
                AddDebug("invalid boolean expression...(unknown operand)", text);
                return kEmpty;
            }
            char zero[2] = "0";
            // A value without a comparison is coded as compared with 0 under letter a, the entry
            // ifOP holds for operator 0. The zero sits in a writable array because the compiler
            // takes a non-const pointer.
            result = Result("%sa%s", value, RecursCompileSymbolicExpression(zero));
        } else {
            // Finds the first comparison character and skips a following '='. For x<=10 it is at
            // 1, r moves from 2 to 3, and the sides are x and 10.
            int at = (int)strcspn(work, "!<=>");
            char left[1024], right[1024];
            rs_copy(left, work, at + 1);
            int r = at + 1;
            if (work[r] == '=') r++;
            rs_copy(right, work + r, 1024);
            // A semicolon ends the right side; what follows it is ignored.
            char *semi = strchr(right, ';');
            if (semi) *semi = 0;
            char *l = RecursCompileSymbolicExpression(left);
            char *rr = RecursCompileSymbolicExpression(right);
            result = Result("%s%s%s", l, ifOP[cmp], rr);
        }
    } else {
        for (int i = 0; i + 1 < n && !result; i++) {
            bool pair = (work[i] == '&' && work[i + 1] == '&') || (work[i] == '|' && work[i + 1] == '|');
            // Both sides must balance, so the && in (a&&b)||c is passed over and the cut falls at
            // ||.
            if (!pair || !Balanced(work, i) || !Balanced(work + i + 2, n - i - 2)) continue;
            char left[1024], right[1024];
            rs_copy(left, work, i + 1);
            rs_copy(right, work + i + 2, 1024);
            char *l = RecursCompileBooleanExpression(left);
            char *r = RecursCompileBooleanExpression(right);
            // The doubled sign is written as one character. The cut is made at the leftmost pair,
            // whether && or ||, and no parentheses are added, so a&&b||c keeps its source order.
            result = Result("%s%c%s", l, work[i], r);
        }
        if (!result) {
            AddDebug("invalid boolean expression...", text);
            return kEmpty;
        }
    }
    // Unlike a symbolic operand, an enclosed condition keeps its parentheses even around a lone
    // variable, because its code already holds a comparison.
    if (enclosed && result[0]) return Result("(%s)", result);
    return result;
}
