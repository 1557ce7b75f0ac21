// Statement text preprocessing: comment removal, the three section readers,
// compound assignments and braces for one-statement branches.
#include "shader/preprocess.h"

#include <cstdio>
#include <cstring>

#include "core/strings.h"
#include "shader/functions.h"
#include "shader/text_builder.h"
#include "shader/vertex_program.h"

char *deleteComments(const char *script) {
    TextBuilder out;
    const char *p = script;
    while (*p) {
        if (*p == '#' || (p[0] == '/' && p[1] == '/')) {
            while (*p && *p != '\r' && *p != '\n') p++;
            continue;
        }
        out.addc(*p++);
    }
    return out.take();
}

// Removes the blanks (tab, LF, CR, space) of text[start, end) into `unit`.
// Returns false when the result does not fit a statement buffer.
static bool clean_unit(const char *text, int start, int end, TextBuilder *unit) {
    unit->n = 0;
    unit->s[0] = 0;
    for (int i = start; i < end; i++) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        unit->addc(c);
    }
    return unit->n < STR_BUFFER_SIZE;
}

// Marks an over-long statement: its beginning becomes the failing text.
static char *overlong(CVertexProgram *vp, const char *unit) {
    vp->set_error(VP_ERR_SYNTAX, unit);
    return nullptr;
}

enum UnitKind { UNIT_STATEMENTS, UNIT_LINES, UNIT_FUNCTIONS };

static bool unit_end_char(char c, UnitKind kind) {
    if (kind == UNIT_STATEMENTS) return c == ';';
    if (kind == UNIT_LINES) return c == '\n';
    return c == ';' || c == '\n' || c == '\r';
}

// Cuts the section at *pos into units and collects them until a unit that
// begins with "[" (the position is left at its start) or the end of the text.
// Returns null after an error mark was set (over-long statement, or a
// function closed without ";").
static char *read_units(CVertexProgram *vp, char *text, int *pos, UnitKind kind) {
    TextBuilder body, unit;
    int depth = 0;
    bool first = true;
    int p = *pos;
    while (text[p]) {
        int start = p;
        int end = p;
        while (text[end] && !unit_end_char(text[end], kind)) end++;
        int unit_end = end;
        if (kind == UNIT_FUNCTIONS && text[end] == ';') unit_end = end + 1;
        bool fits = clean_unit(text, start, unit_end, &unit);
        if (unit.s[0] == '[') {
            *pos = start;
            break;
        }
        if (!fits) return overlong(vp, unit.s);
        if (kind == UNIT_FUNCTIONS) {
            bool open = strchr(unit.s, '{') != nullptr;
            bool close = strchr(unit.s, '}') != nullptr;
            if (open) {
                if (depth == 0 || first) {
                    // Name the function in later error reports.
                    const char *brace = strchr(text + start, '{');
                    vp->set_error(-1, getfnname(text, (int)(brace - text)));
                }
                depth++;
            }
            if (close) {
                depth--;
                if (depth == 0 && !strchr(unit.s, ';')) return nullptr;
            }
        }
        first = false;
        body.add(unit.s);
        if (kind == UNIT_STATEMENTS) body.addc(';');
        p = text[end] ? end + 1 : end;
        *pos = p;
    }
    if (!text[p]) *pos = p;
    return body.take();
}

// The flattening and the compound-assignment rewrite of a section text.
static char *finish_section(CVertexProgram *vp, char *body, bool addsub) {
    if (!body) return nullptr;
    if (addsub) {
        char *t = vp->str_parse_addsub(body);
        free(body);
        body = t;
    }
    char *r = vp->str_if_else_virg_treatment(body);
    free(body);
    return r;
}

char *CVertexProgram::str_get_script(char *text, int *pos) {
    return finish_section(this, read_units(this, text, pos, UNIT_STATEMENTS), true);
}

char *CVertexProgram::str_get_scriptm(char *text, int *pos) {
    return finish_section(this, read_units(this, text, pos, UNIT_LINES), false);
}

char *CVertexProgram::str_get_scriptfns(char *text, int *pos) {
    return finish_section(this, read_units(this, text, pos, UNIT_FUNCTIONS), true);
}

// Calls f(statement, length) for each ";"-separated statement of text; the
// last one may end at the NUL.
template <class F>
static void each_statement(const char *text, F f) {
    const char *p = text;
    while (*p) {
        const char *e = strchr(p, ';');
        int len = e ? (int)(e - p) : (int)strlen(p);
        f(p, len);
        if (!e) break;
        p = e + 1;
    }
}

static void add_without_blanks(TextBuilder *out, const char *s, int len) {
    for (int i = 0; i < len; i++)
        if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\n') out->addc(s[i]);
}

char *CVertexProgram::str_parse_addsub(char *text) {
    TextBuilder out;
    each_statement(text, [&](const char *s, int len) {
        TextBuilder st;
        st.addn(s, len);
        char *plus = strstr(st.s, "+=");
        char *minus = strstr(st.s, "-=");
        if (plus || minus) {
            TextBuilder clean;
            add_without_blanks(&clean, st.s, st.n);
            char op = plus ? '+' : '-';
            const char *mark = plus ? "+=" : "-=";
            char *at = strchr(clean.s, op);
            char *e = strstr(clean.s, mark);
            int vlen = (int)(at - clean.s);
            out.addn(clean.s, vlen);
            out.addc('=');
            out.addn(clean.s, vlen);
            out.addc(op);
            out.add(e + 2);
            out.addc(';');
        } else {
            out.add(st.s);
        }
        out.addc(';');
    });
    return out.take();
}

char *str_extend_c(const char *text) {
    TextBuilder out;
    each_statement(text, [&](const char *s, int len) {
        TextBuilder st;
        st.addn(s, len);
        bool brace = strchr(st.s, '{') != nullptr;
        char *close = strchr(st.s, ')');
        char *els = strstr(st.s, "else");
        if (strstr(st.s, "if(") && !brace && close) {
            out.addn(st.s, (int)(close - st.s));
            out.add("){");
            out.add(close + 1);
            out.add(";}");
        } else if (!strstr(st.s, "if(") && els && !brace) {
            out.addn(st.s, (int)(els - st.s));
            out.add("else{");
            out.add(els + 4);
            out.add(";}");
        } else {
            out.add(st.s);
            out.addc(';');
        }
    });
    return out.take();
}
