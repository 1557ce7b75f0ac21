// Code sections and their statements: the declaration and translation
// passes of a section, the control statements (if blocks, rep and while
// loops, break, continue, discard), float and matrix locals, assignments and
// the unused-variable check.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/strings.h"
#include "shader/target_forms.h"
#include "shader/target_text.h"
#include "shader/toolkit.h"
#include "shader/vertex_program.h"

// Calls f(statement) for each blank-separated statement of text.
template <class F>
static void each_statement(const char *text, F f) {
    const char *p = text;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\n') p++;
        if (!*p) break;
        const char *s = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\n') p++;
        char buf[STR_BUFFER_SIZE];
        int n = (int)(p - s);
        if (n >= (int)sizeof buf) n = (int)sizeof buf - 1;
        memcpy(buf, s, (size_t)n);
        buf[n] = 0;
        f(buf);
    }
}

static bool record_allowed(CVertexProgram *vp) {
    return !vp->error_marks[VP_ERR_SYNTAX] && !vp->error_marks[VP_ERR_MODIFIERS] &&
           !vp->error_marks[VP_ERR_UNDEFINED];
}

static void record_statement(CVertexProgram *vp, const char *s) {
    if (record_allowed(vp)) str_copy(vp->error_text + VP_ERRTEXT_FAILING, s, 256);
}

void CVertexProgram::compile_script(char *text, CList<Code> *list) {
    loop_depth = if_depth = 0;
    in_macro = 0;
    current_list = list;
    if (!text || !text[0]) return;
    // The statements are counted on the first walk: an OpenGL fragment
    // program gives its last one the last-statement flag (the ARB form
    // writes the final colour with it).
    int count = 0;
    each_statement(text, [&](char *s) {
        nstrings = 0;
        compile_init_variables(s);
        count++;
    });
    bool fragment = api == 1 && pixel_shader;
    int index = 0;
    each_statement(text, [&](char *s) {
        record_statement(this, s);
        nstrings = 0;
        in_macro = 0;
        current_list = list;
        index++;
        compile_code(s, list, fragment && index == count ? 1 : 0);
    });
}

// True for an expression that makes its destination a float local: one
// that holds "float" anywhere, a numeric literal or a float parameter of
// the function being compiled.
static bool float_expression(CVertexProgram *vp, const char *e) { return strstr(e, "float") || vp->floating(e); }

// A float value assigned to a plain name makes that name a float local. A
// name that already stands for something else (an output or input
// register, "Out", a parameter, a temporary register) keeps its meaning and
// receives the value: declared as a float local it would hide the output,
// and the program would never write its position or colour.
static bool makes_float_local(CVertexProgram *vp, const char *d, const char *e) {
    return float_expression(vp, e) && str_last_char(d, '.') < 0 && vp->isbasicdefined(d) < 0;
}

static bool matrix_expression(const char *e) {
    return strncmp(e, "mat4(", 5) == 0 || strncmp(e, "matrix(", 7) == 0 || strncmp(e, "matrix4(", 8) == 0;
}

// Splits "D=E" (blanks removed) into d and e; false without "=".
static bool split_assignment(const char *statement, char *d, char *e, int size) {
    char s[STR_BUFFER_SIZE];
    int n = 0;
    for (const char *p = statement; *p && n < (int)sizeof s - 1; p++)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') s[n++] = *p;
    s[n] = 0;
    char *eq = strchr(s, '=');
    if (!eq) return false;
    *eq = 0;
    str_copy(d, s, size);
    str_copy(e, eq + 1, size);
    return true;
}

void CVertexProgram::compile_init_variables(char *statement) {
    char d[256], e[256];
    if (!split_assignment(statement, d, e, 256)) return;
    // A value that names a matrix anywhere is left to the translation pass.
    if (strstr(e, "mat")) return;
    int n = (int)strlen(d);
    if (n > 0 && (d[n - 1] == '-' || d[n - 1] == '+')) d[n - 1] = 0;
    if (!d[0]) return;
    // The assembly and CPU forms, lowered from these lines, give a float
    // local a register of their own: one declared here too would be handed
    // out twice and overwrite another variable.
    const bool lowered = api == 2 || (api == 0 && !model3);
    if (lowered && makes_float_local(this, d, e)) return;
    str_copy(assignment_text, statement, (int)sizeof assignment_text);
    var(d, 1);
}

// The comparison of a condition "L>R", "L>=R", "L<R" or "L<=R" with its
// operands translated and made scalar; false when there is none.
static bool condition(CVertexProgram *vp, const char *inner, char *out, int size) {
    const char *op = strchr(inner, '>');
    if (!op) op = strchr(inner, '<');
    if (!op || op == inner) return false;
    bool eq = op[1] == '=';
    char l[256], r[256];
    snprintf(l, sizeof l, "%.*s", (int)(op - inner), inner);
    str_copy(r, op + (eq ? 2 : 1), (int)sizeof r);
    if (!r[0] || strchr(l, '=') || strchr(l, '!') || strchr(r, '=')) return false;
    // Each operand is the translation of its text. A name wider than one
    // component is compared by its first: GLSL compares no vectors with < or
    // >, and the text would not compile.
    char a[256], b[256];
    char *ta = vp->var(l, 0);
    if (!strpbrk(ta, "+-*/()") && vp->operand_width(ta) > 1) vp_narrow(ta, 1, a, 256);
    else str_copy(a, ta, 256);
    char *tb = vp->var(r, 0);
    if (!strpbrk(tb, "+-*/()") && vp->operand_width(tb) > 1) vp_narrow(tb, 1, b, 256);
    else str_copy(b, tb, 256);
    snprintf(out, (size_t)size, "%s%c%s%s", a, *op, eq ? "=" : "", b);
    return true;
}

static void syntax_error(CVertexProgram *vp, const char *s) {
    if (record_allowed(vp)) str_copy(vp->error_text + VP_ERRTEXT_FAILING, s, 256);
    vp->error_marks[VP_ERR_SYNTAX] = 1;
}

void CVertexProgram::compile_code(char *statement, CList<Code> *list, int last) {
    char line_text[600];
    current_list = list;
    // The keywords are told as words, and a statement that holds "if(" is
    // not taken for its action word: found anywhere, "breakdown = 1" would
    // become a break and "if(a>b)break" an unconditional one.
    bool keywords = model3 != 0;
    if (keywords && !str_match(statement, "if(") && vp_word_match(statement, "break")) {
        AddLine(list, "break");
        return;
    }
    if (keywords && !str_match(statement, "if(") && vp_word_match(statement, "continue")) {
        AddLine(list, "continue");
        return;
    }
    if (keywords && !str_match(statement, "if(") && vp_word_match(statement, "discard")) {
        AddLine(list, discard_statement[0] ? discard_statement : "discard");
        return;
    }
    if (strcmp(statement, "#endif") == 0 && if_depth > 0) {
        AddLine00(list, "}");
        if_depth--;
        return;
    }
    if (strcmp(statement, "#else") == 0) {
        AddLine00(list, "}");
        AddLine00(list, "else");
        AddLine00(list, "{");
        return;
    }
    if (strncmp(statement, "#if(", 4) == 0 || strncmp(statement, "if(", 3) == 0) {
        bool block = statement[0] == '#';
        char inner[256], c[600];
        str_copy(inner, str_return_parentheses(statement), (int)sizeof inner);
        check_names = scalar_mode = 1;
        bool ok = condition(this, inner, c, (int)sizeof c);
        check_names = scalar_mode = 0;
        if (!ok) {
            syntax_error(this, statement);
            return;
        }
        if (block) {
            snprintf(line_text, sizeof line_text, "if (%.580s)", c);
            AddLine00(list, line_text);
            AddLine00(list, "{");
            if_depth++;
            return;
        }
        const char *close = strrchr(statement, ')');
        const char *action = close ? close + 1 : "";
        const char *word = nullptr;
        if (vp_word_match(action, "break")) word = "break";
        else if (vp_word_match(action, "continue")) word = "continue";
        else if (vp_word_match(action, "discard")) word = discard_statement[0] ? discard_statement : "discard";
        // Without one of the three action words the statement writes no line.
        if (!word) return;
        snprintf(line_text, sizeof line_text, "if (%.560s) %.20s", c, word);
        AddLine(list, line_text);
        return;
    }
    // The loop words are told at the start of the statement: a name that
    // holds "rep" or "while" ("prep = iPos") stays an assignment, which would
    // otherwise be dropped without a word. A loop word without its
    // parenthesised part writes nothing and changes nothing.
    bool endrep = strcmp(statement, "endrep") == 0 || strcmp(statement, "endwhile") == 0;
    bool rep = strncmp(statement, "rep(", 4) == 0;
    bool loop = strncmp(statement, "while(", 6) == 0;
    if (strcmp(statement, "rep") == 0 || strcmp(statement, "while") == 0) return;
    if (endrep || rep || loop) {
        unsigned char keep = semicolons;
        semicolons = 0;
        if (endrep) {
            AddLine00(list, "}");
            loop_depth--;
            rep_depth--;
        } else {
            char inner[256];
            str_copy(inner, str_return_parentheses(statement), (int)sizeof inner);
            str_copy(loop_text, statement, (int)sizeof loop_text);
            if (loop_depth >= 4 || loop_depth < 0) {
                error_marks[VP_ERR_LOOP] = 1;
            } else if (rep) {
                if (!str_int(inner)) {
                    syntax_error(this, statement);
                    semicolons = keep;
                    return;
                }
                char letter = "abcd"[loop_depth];
                // The Direct3D forms other than Metal ask the compiler for a
                // real loop.
                snprintf(line_text, sizeof line_text, "%sfor (int %c%d=0;%c%d<%d;%c%d++)", loop_prefix(), letter,
                         loop_depth, letter, loop_depth, atoi(inner), letter, loop_depth);
                AddLine00(list, line_text);
            } else {
                char c[600];
                if (!condition(this, inner, c, (int)sizeof c)) {
                    syntax_error(this, statement);
                    semicolons = keep;
                    return;
                }
                snprintf(line_text, sizeof line_text, "%swhile (%.580s)", loop_prefix(), c);
                AddLine00(list, line_text);
            }
            AddLine00(list, "{");
            loop_depth++;
            rep_depth++;
        }
        semicolons = keep;
        return;
    }

    char d[256], e[256];
    if (!split_assignment(statement, d, e, 256)) {
        syntax_error(this, statement);
        return;
    }
    str_copy(assignment_text, statement, (int)sizeof assignment_text);
    if (!d[0] || !e[0]) {
        syntax_error(this, statement);
        return;
    }

    if (matrix_expression(e)) {
        if (vp_table_find(&matrixLocals, d) >= 0) {
            // A second definition assigns the existing local.
            char tmp[300];
            snprintf(tmp, sizeof tmp, "%s", d);
            check_names = 1;
            compile(e, tmp, list);
            check_names = 0;
            return;
        }
        if (!vp_table_add(&matrixLocals, d)) error_marks[VP_ERR_SYNTAX] = 1;
        check_names = 1;
        compile(e, d, list);
        check_names = 0;
        if (isdefined(d) < 0) vp_table_add(&writtenNames, d);
        return;
    }

    if (makes_float_local(this, d, e)) {
        if (vp_table_find(&localNames, d) < 0) {
            snprintf(line_text, sizeof line_text, "float %s;", d);
            AddLine(list, line_text);
            if (!vp_table_add(&localNames, d)) error_marks[VP_ERR_SYNTAX] = 1;
        }
        check_names = scalar_mode = 1;
        char *t = compile(e, d, list);
        scalar_mode = check_names = 0;
        if (!in_function && !in_macro) close_temp_register();
        if (strcmp(t, d) != 0 && strcmp(t, "null") != 0) emit_assign(list, d, t, operand_width(t));
        if (isdefined(d) < 0) vp_table_add(&writtenNames, d);
        return;
    }

    out_dest = strcmp(d, "Out") == 0 || strcmp(d, "Depth") == 0;
    accumulate_apart = str_cmp_match(e, d) || register_writeonly(d);
    if (!numb(d) && vp_table_find(&localNames, d) >= 0) scalar_mode = 1;
    char dt[STR_POOL_TEXT];
    str_copy(dt, var(d, 0), (int)sizeof dt);
    if (dt[0] == 'n') str_copy(dt, var(d, 0), (int)sizeof dt);
    if (last && !model2x && api == 1) {
        // The last statement of an ARB fragment program writes the final
        // colour itself; its destination is not kept.
        char colour[] = "result.color";
        check_names = 1;
        char *t = compile(e, colour, list);
        check_names = 0;
        close_temp_register();
        if (strcmp(t, colour) != 0) {
            snprintf(line_text, sizeof line_text, "MOV result.color,%.500s", t);
            AddLine(list, line_text);
        }
        scalar_mode = 0;
        out_dest = 0;
        return;
    }
    check_names = 1;
    char *t = compile(e, dt, list);
    check_names = 0;
    // Inside a macro body the macro's names keep their registers until the
    // statement that calls it ends.
    if (!in_function && !in_macro) close_temp_register();
    if (strcmp(t, dt) != 0 && strcmp(t, "null") != 0) emit_assign(list, dt, t, operand_width(t));
    if (isdefined(d) < 0) vp_table_add(&writtenNames, d);
    scalar_mode = 0;
    out_dest = 0;
}

void CVertexProgram::unused_variables() {
    for (VPRegister *r = registers; r; r = r->next) {
        if (r->kind != 2) continue;
        if (isbasicdefined(r->name) >= 0) continue;
        // Float locals are read under their own names.
        if (!numb(r->name) && vp_table_find(&localNames, r->name) >= 0) continue;
        if (r->uses != 0) continue;
        if (!error_text[VP_ERRTEXT_OBSOLETE]) {
            str_copy(error_text + VP_ERRTEXT_OBSOLETE, r->assignment, 256);
            str_copy(unused_name, r->name, (int)sizeof unused_name);
        }
        error_marks[VP_ERR_UNUSED] = 1;
    }
    if (rep_depth > 0) error_marks[VP_ERR_LOOP] = 1;
    rep_depth = 0;
}
