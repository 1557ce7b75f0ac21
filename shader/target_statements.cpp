// Statement translation: the expression engine of the shader translator.
// `compile` turns the right side of one statement into target lines for a
// destination; sums, differences, products and the other operators are
// split here, calls of macros and user functions handed over, and the named
// forms are in target_forms.cpp.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/strings.h"
#include "shader/target_forms.h"
#include "shader/target_text.h"
#include "shader/toolkit.h"
#include "shader/vertex_program.h"

static char kNull[] = "null";

// Depth-0 test of one position: parentheses and brackets balanced before it.
static bool balanced(const char *s, int len) {
    int p = 0, b = 0;
    for (int i = 0; i < len; i++) {
        if (s[i] == '(') p++;
        else if (s[i] == ')') p--;
        else if (s[i] == '[') b++;
        else if (s[i] == ']') b--;
    }
    return p == 0 && b == 0;
}

// Position of the last binary "+" or "-" outside parentheses and brackets.
static int find_sum(const char *e) {
    int depth = 0, found = -1;
    for (int i = 0; e[i]; i++) {
        char c = e[i];
        if (c == '(' || c == '[') depth++;
        else if (c == ')' || c == ']') depth--;
        else if ((c == '+' || c == '-') && depth == 0 && i > 0) {
            char p = e[i - 1];
            if (strchr("+-*/|^(,[", p)) continue;
            // Exponent of a number such as 1e-5.
            if ((p == 'e' || p == 'E') && i >= 2 && (isdigit((unsigned char)e[i - 2]) || e[i - 2] == '.')) {
                int b = i - 2;
                while (b > 0 && (isdigit((unsigned char)e[b - 1]) || e[b - 1] == '.')) b--;
                if (b == 0 || !(isalpha((unsigned char)e[b - 1]) || e[b - 1] == '_')) continue;
            }
            // "1-x" at the very start is the complement prefix of an operand.
            if (i == 1 && e[0] == '1' && c == '-' && str_simple(e)) continue;
            found = i;
        }
    }
    return found;
}

// Multiplicative operator: position, kind ('*', '/', '|', '^', '2', '3', '4')
// and the length of the token.
static int find_product(const char *e, char *kind, int *toklen) {
    int n = (int)strlen(e);
    for (int i = 1; i < n - 1; i++) {
        char c = e[i];
        int tl = 1;
        char k = c;
        if (c == '*') {
            if (e[i + 1] >= '2' && e[i + 1] <= '4' && !isdigit((unsigned char)e[i + 2]) && e[i + 2] != '.') {
                tl = 2;
                k = e[i + 1];
            }
        } else if (c != '/' && c != '|' && c != '^') {
            continue;
        }
        if (i + tl >= n) continue;
        if (!balanced(e, i) || !balanced(e + i + tl, n - i - tl)) continue;
        *kind = k;
        *toklen = tl;
        return i;
    }
    return -1;
}

// Text with the selector cut to n letters, or with ".x" .. ".xyz" added.
void vp_narrow(const char *text, int n, char *out, int size) {
    static const char *sel[5] = {"", ".x", ".xy", ".xyz", ".xyzw"};
    int sp = vp_selector_pos(text);
    if (numb(text)) {
        snprintf(out, (size_t)size, "%s", text);
        return;
    }
    if (sp >= 0) {
        snprintf(out, (size_t)size, "%.*s.%.*s", sp, text, n, text + sp + 1);
        return;
    }
    bool plain = true;
    for (const char *c = text; *c; c++)
        if (!(isalnum((unsigned char)*c) || *c == '_' || *c == '[' || *c == ']' || *c == '.')) plain = false;
    if (n >= 4 && plain) snprintf(out, (size_t)size, "%s", text);
    else if (plain) snprintf(out, (size_t)size, "%s%s", text, sel[n]);
    else snprintf(out, (size_t)size, "(%s)%s", text, sel[n]);
}

void vp_fit_operands(CVertexProgram *vp, char ops[][256], int count, bool widen_scalars, int *width) {
    int w[8], common = 0;
    for (int i = 0; i < count; i++) {
        w[i] = vp->operand_width(ops[i]);
        if (w[i] > 1 && w[i] != 16 && (common == 0 || w[i] < common)) common = w[i];
    }
    if (common == 0) {
        bool matrix = false;
        for (int i = 0; i < count; i++) matrix |= w[i] == 16;
        *width = matrix ? 16 : 1;
        return;
    }
    for (int i = 0; i < count; i++) {
        char t[256];
        if (w[i] > common && w[i] != 16) {
            vp_narrow(ops[i], common, t, (int)sizeof t);
            str_copy(ops[i], t, 256);
        } else if (w[i] == 1 && widen_scalars) {
            snprintf(t, sizeof t, "vec%d(%s)", common, ops[i]);
            str_copy(ops[i], t, 256);
        }
    }
    *width = common;
}

char *CVertexProgram::compile(char *expr, char *dest, CList<Code> *list) {
    current_list = list;
    if (scalar_mode && vp_table_find(&localNames, dest) < 0 && str_last_char(dest, '.') < 0 && !numb(dest)) {
        size_t n = strlen(dest);
        if (n + 2 < STR_POOL_TEXT) strcat(dest, ".x");
    }
    {
        int sp = str_last_char(dest, '.');
        if (sp >= 0 && !strchr(dest + sp, '[') && strlen(dest + sp + 1) >= 5) error_marks[VP_ERR_MODIFIERS] = 1;
    }
    if (!expr[0]) return kNull;
    if (strchr(expr, '=')) error_marks[VP_ERR_SYNTAX] = 1;

    char e[256];
    str_copy(e, expr, (int)sizeof e);
    while (e[0] == '(') {
        int depth = 1, i = 1;
        for (; e[i] && depth; i++) {
            if (e[i] == '(') depth++;
            else if (e[i] == ')') depth--;
        }
        if (depth == 0 && e[i] == 0) {
            char inner[256];
            str_copy(inner, e + 1, (int)sizeof inner);
            inner[strlen(inner) - 1] = 0;
            str_copy(e, inner, (int)sizeof e);
        } else {
            break;
        }
    }
    if (!e[0]) return kNull;

    // Sums and differences.
    int k = find_sum(e);
    if (k > 0) {
        char l[256], r[256];
        snprintf(l, sizeof l, "%.*s", k, e);
        str_copy(r, e + k + 1, (int)sizeof r);
        char ops[2][256];
        str_copy(ops[0], translate_operand(l, nullptr, list), 256);
        str_copy(ops[1], translate_operand(r, nullptr, list), 256);
        int w;
        vp_fit_operands(this, ops, 2, false, &w);
        char rhs[600];
        snprintf(rhs, sizeof rhs, "%s %c %s", ops[0], e[k], ops[1]);
        emit_assign(list, dest, rhs, w);
        return dest;
    }
    if (e[0] == '-' && !str_simple(e)) {
        char ops[1][256];
        str_copy(ops[0], translate_operand(e + 1, nullptr, list), 256);
        char rhs[300];
        snprintf(rhs, sizeof rhs, "-%s", ops[0]);
        emit_assign(list, dest, rhs, operand_width(ops[0]));
        return dest;
    }

    // Products, quotients, dot and cross products, transforms.
    char kind;
    int toklen;
    k = find_product(e, &kind, &toklen);
    if (k > 0) {
        char l[256], r[256];
        snprintf(l, sizeof l, "%.*s", k, e);
        str_copy(r, e + k + toklen, (int)sizeof r);
        char ops[2][256];
        str_copy(ops[0], translate_operand(l, nullptr, list), 256);
        str_copy(ops[1], translate_operand(r, nullptr, list), 256);
        return vp_binary_form(this, kind, ops, dest, list);
    }

    // Calls of macros and user functions.
    const char *paren = strchr(e, '(');
    if (paren) {
        char fname[256];
        snprintf(fname, sizeof fname, "%.*s", (int)(paren - e), e);
        char args[256];
        str_copy(args, str_return_parentheses(e), (int)sizeof args);
        for (CElement<Macro> *m = macros.First; m; m = m->next)
            if (strcmp(m->data.name, fname) == 0) {
                char *res = compile_macro(&m->data, args, list);
                char *p0 = newString();
                str_copy(p0, res, STR_POOL_TEXT);
                return p0;
            }
        if (model2x) {
            Macro *tables[2] = {ps_functions, vs_functions};
            int counts[2] = {ps_function_count, vs_function_count};
            for (int t = 0; t < 2; t++) {
                if (pixel_shader ? t == 1 : t == 0) continue;
                for (int f = 0; f < counts[t] && f < 32; f++) {
                    Macro *fn = &tables[t][f];
                    if (strcmp(fn->name, fname) != 0) continue;
                    char a[1024];
                    str_copy(a, args, (int)sizeof a);
                    modifiersfn(fn, a, list);
                    if (error_marks[VP_ERR_PARAMETERS]) {
                        if (!error_text[VP_ERRTEXT_PARAMETERS]) str_copy(error_text + VP_ERRTEXT_PARAMETERS, e, 256);
                        return dest;
                    }
                    char rhs[1300];
                    snprintf(rhs, sizeof rhs, "%.200s(%.1000s)", fn->name, a);
                    int rw = fn->return_kind >= 1 && fn->return_kind <= 4 ? fn->return_kind : 4;
                    emit_assign(list, dest, rhs, rw);
                    return dest;
                }
            }
        }
        char *res = vp_named_form(this, e, dest, list);
        if (res) return res;
    }

    // A single operand.
    char *t = var(e, 0);
    int tw = operand_width(t);
    if (!out_dest && tw != 16 && !numb(e) && tw > operand_width(dest)) error_marks[VP_ERR_MODIFIERS] = 1;
    if (t[0] == 'r') {
        char *p0 = newString();
        str_copy(p0, t, STR_POOL_TEXT);
        return p0;
    }
    return t;
}
