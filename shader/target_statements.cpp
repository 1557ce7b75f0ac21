// Statement translation: the expression engine of the shader translator.
// `compile` turns the right side of one statement into lines of the target
// form for a destination: the operators (target_operators.cpp), the calls of
// macros and user functions, the named forms (target_forms.cpp) and, when
// nothing else matches, the expression as one operand.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/strings.h"
#include "shader/emulator.h"
#include "shader/target_forms.h"
#include "shader/target_text.h"
#include "shader/toolkit.h"
#include "shader/vertex_program.h"

static char kNull[] = "null";

VPTarget vp_target(const CVertexProgram *vp) {
    if (vp->api == 1) return vp->model2x ? VPT_GLSL : VPT_ARB;
    if (vp->api == 0) return vp->model3 ? VPT_HLSL : VPT_ASM;
    return VPT_CPU;
}

const char *vp_inst(const CVertexProgram *vp, VPInst i) {
    static const char *const names[17][2] = {
        {"mul", "MUL"}, {"dp3", "DP3"}, {"dp4", "DP4"}, {"rsq", "RSQ"}, {"rcp", "RCP"}, {"add", "ADD"},
        {"sub", "SUB"}, {"max", "MAX"}, {"min", "MIN"}, {"mov", "MOV"}, {"sge", "SGE"}, {"exp", "EX2"},
        {"log", "LG2"}, {"expp", "EXP"}, {"mad", "MAD"}, {"slt", "SLT"}, {"lit", "LIT"},
    };
    return names[i][vp->api == 0 ? 0 : 1];
}

const char *vp_selector(const char *text) {
    int p = str_last_char(text, '.');
    return p >= 0 ? text + p + 1 : nullptr;
}

char *vp_temporary(CVertexProgram *vp, const char *selector, const char *text) {
    int k = vp->statement_register(text);
    char *name = newString();
    snprintf(name, STR_POOL_TEXT, "r%d%s", k, selector);
    return name;
}

char *vp_selector_temporary(CVertexProgram *vp, const char *dest, const char *text) {
    const char *s = vp_selector(dest);
    static const char *const widths[4] = {"", ".x", ".xy", ".xyz"};
    size_t n = s ? strlen(s) : 0;
    return vp_temporary(vp, s && s[0] != 'v' && n >= 1 && n <= 3 ? widths[n] : "", text);
}

char *vp_operand(CVertexProgram *vp, char *argument, char *dest, bool fit, CList<Code> *list) {
    if (str_simple(argument)) return vp->var(argument, 0);
    char *name = vp_temporary(vp, "", argument);
    if (fit) vp->resfield(dest, name);
    return vp->compile(argument, name, list);
}

void vp_line(CVertexProgram *vp, CList<Code> *list, const char *fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    vp->AddLine(list, buf);
}

void vp_glsl_assign(CVertexProgram *vp, CList<Code> *list, const char *dest, const char *rhs, int width) {
    char d[256], r[600];
    str_copy(d, dest, (int)sizeof d);
    str_copy(r, rhs, (int)sizeof r);
    int n = vp->operand_width(d);
    if (width == 16 || n == 16 || width == n) {
    } else if (width == 1) {
        snprintf(r, sizeof r, "vec%d(%.560s)", n, rhs);
    } else if (width > n) {
        vp_narrow(rhs, n, r, (int)sizeof r);
    } else if (vp_selector_pos(d) < 0) {
        vp_narrow(dest, width, d, (int)sizeof d);
    }
    vp_line(vp, list, "%.80s = %.500s", d, r);
}

void vp_glsl_fit(CVertexProgram *vp, char *a, char *b, char *c) {
    char *ops[3] = {a, b, c};
    int narrowest = 0;
    for (char *o : ops) {
        if (!o) continue;
        int w = vp->operand_width(o);
        if (w >= 2 && w <= 4 && (!narrowest || w < narrowest)) narrowest = w;
    }
    for (char *o : ops) {
        if (!o) continue;
        int w = vp->operand_width(o);
        if (w > narrowest && w <= 4 && narrowest >= 2) {
            char t[260];
            vp_narrow(o, narrowest, t, (int)sizeof t);
            str_copy(o, t, 256);
        }
    }
}

void vp_cpu(CVertexProgram *vp, int opcode, const char *dest, const char *a, const char *b) {
    if (vp->cpu_program) vp->cpu_program->Add(opcode, dest, a, b);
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

// A call of a user function of slot k of a table (the pixel table when
// `pixel`).
static char *function_call(VPCall &c, Macro *fn, int k, bool pixel, const char *args) {
    CVertexProgram *vp = c.vp;
    if (vp->api == 0 && !vp->model3) {
        vp->affectparameters(c.e, fn, c.list);
        vp_line(vp, c.list, "call l%d", k);
        vp->close_temp_register();
        vp->registerEverUsed[11] = 1;
        static char result[] = "r11";
        return result;
    }
    char *a = c.pool[0];
    str_copy(a, args, STR_POOL_TEXT);
    // The OpenGL form looks at the mark before it reads a vertex function's
    // arguments, every other form after.
    bool before = !pixel && vp->api == 1;
    if (!before) vp->modifiersfn(fn, a, c.list);
    if (vp->error_marks[VP_ERR_PARAMETERS]) {
        if (!vp->error_text[VP_ERRTEXT_PARAMETERS]) str_copy(vp->error_text + VP_ERRTEXT_PARAMETERS, c.e, 256);
        return c.dest;
    }
    if (before) vp->modifiersfn(fn, a, c.list);
    static const char *const fields[5] = {"", ".x", ".xy", ".xyz", ""};
    int w = fn->return_kind >= 1 && fn->return_kind <= 4 ? fn->return_kind : 4;
    if (strchr(c.dest, '.')) vp_line(vp, c.list, "%s = %s(%s)", c.dest, fn->name, a);
    else vp_line(vp, c.list, "%s%s = %s(%s)", c.dest, fields[w], fn->name, a);
    return c.dest;
}

char *CVertexProgram::compile(char *expr, char *dest, CList<Code> *list) {
    current_list = list;
    // In scalar mode a destination without selector takes its x.
    if (scalar_mode && !numb(dest) && vp_table_find(&localNames, dest) < 0 && str_last_char(dest, '.') < 0) {
        size_t n = strlen(dest);
        if (n + 2 < STR_POOL_TEXT) strcat(dest, ".x");
    }
    if (nb_modifiers_syntax(dest) >= 5) error_marks[VP_ERR_MODIFIERS] = 1;
    VPCall c;
    c.vp = this;
    c.dest = dest;
    c.list = list;
    for (char *&p : c.pool) p = newString();
    if (!expr[0]) return kNull;
    if (strchr(expr, '=')) error_marks[VP_ERR_SYNTAX] = 1;

    // One pair of parentheses around the whole expression is removed.
    char e[256];
    str_copy(e, expr, (int)sizeof e);
    if (expr[0] == '(') {
        int depth = 1, i = 1, n = (int)strlen(expr);
        for (; i < n && depth; i++) {
            if (expr[i] == '(') depth++;
            else if (expr[i] == ')') depth--;
        }
        bool closes_early = depth == 0 && i < n;
        if (!closes_early || n < 2) {
            const char *inner = str_return_parentheses(expr);
            // An unclosed pair has no inside: the text is kept as it is.
            if (inner) str_copy(e, inner, (int)sizeof e);
        }
    }
    c.e = e;

    if (strpbrk(e, "+^-*/|")) {
        if (char *r = vp_sum_expression(c)) return r;
        if (char *r = vp_product_expression(c)) return r;
    }

    // Calls of macros and user functions.
    if (const char *paren = strchr(e, '(')) {
        char fname[1024];
        snprintf(fname, sizeof fname, "%.*s", (int)(paren - e), e);
        const char *inside = str_return_parentheses(e);
        char args[256];
        str_copy(args, inside ? inside : "", (int)sizeof args);
        // In GLSL a call with no name whose pair holds the whole text is a
        // further pair of parentheses: one more is removed at the next
        // level, so "((a))" reads as "(a)". The other forms find no such
        // function and fail the text.
        if (api == 1 && model2x && paren == e && inside && strlen(inside) + 2 == strlen(e))
            return compile(args, dest, list);
        for (CElement<Macro> *m = macros.First; m; m = m->next)
            if (strcmp(m->data.name, fname) == 0) {
                char *res = compile_macro(&m->data, args, list);
                str_copy(c.pool[0], res, STR_POOL_TEXT);
                return c.pool[0];
            }
        if (model2x) {
            for (int f = 0; f < ps_function_count && f < 32; f++)
                if (strcmp(ps_functions[f].name, fname) == 0) return function_call(c, &ps_functions[f], f, true, args);
            for (int f = 0; f < vs_function_count && f < 32; f++)
                if (strcmp(vs_functions[f].name, fname) == 0) return function_call(c, &vs_functions[f], f, false, args);
        }
    }

    if (char *r = vp_named_form(c)) return r;

    // A single operand.
    if (!out_dest && numberswz(e) > numberswz(dest)) error_marks[VP_ERR_MODIFIERS] = 1;
    char *t = var(e, 0);
    // The expression buffer lives on this call: a text var() gives back as
    // it stands is kept in the call's pool text.
    if (t[0] == 'r' || t == e) {
        str_copy(c.pool[0], t, STR_POOL_TEXT);
        return c.pool[0];
    }
    return t;
}
