// User functions of [FUNCTIONS] / [PSFUNCTIONS] and macros of [MACROS] cut
// into Macro records.
#include "shader/functions.h"

#include <cstdio>
#include <cstring>

#include "core/strings.h"
#include "shader/text_builder.h"
#include "shader/vertex_program.h"

// Cuts shader function and macro text into fixed-size Macro records. The scanners count brace
// depth: the text before an outermost '{' is the header, split at its parentheses into name and
// parameters, and the text up to the matching '}' is the body. For functions, CVP_CnvRet and
// CVP_CnvDef then turn the type words into kind numbers and remove them in place; macros keep
// their fields as cut. Separately, getfnname extracts a call's text from a script into the static
// buffer below, so each call overwrites the previous result.
char getfnname_str[1024];

// Gives the length of the type word, or 0 without one. Longer words are tested first because
// "iofloat3" also contains "float3" and "float". The search finds a word anywhere, but callers cut
// that many characters from the front, so the type has to open the text.
int startname(const char *t) {
    if (strstr(t, "iovec2") || strstr(t, "iovec3") || strstr(t, "iovec4")) return 6;
    if (strstr(t, "iovector2") || strstr(t, "iovector3") || strstr(t, "iovector4")) return 9;
    if (strstr(t, "iofloat2") || strstr(t, "iofloat3") || strstr(t, "iofloat4")) return 8;
    if (strstr(t, "iofloat")) return 7;
    if (strstr(t, "vec2") || strstr(t, "vec3") || strstr(t, "vec4")) return 4;
    if (strstr(t, "vector2") || strstr(t, "vector3") || strstr(t, "vector4")) return 7;
    if (strstr(t, "float2") || strstr(t, "float3") || strstr(t, "float4")) return 6;
    if (strstr(t, "float")) return 5;
    return 0;
}

// Drops the first n characters of text in place.
static void drop_prefix(char *text, int n) {
    int len = (int)strlen(text);
    if (n > len) n = len;
    // The extra 1 moves the terminator too; memmove is needed because the ranges overlap.
    memmove(text, text + n, (size_t)(len - n + 1));
}

struct KindWord {
    const char *word;
    int kind;
};

// "vec4" and "vector4" need no entry, as CVP_CnvRet passes 4 as the default kind.
static const KindWord return_words[] = {
    {"float", 1}, {"vector2", 2}, {"vector3", 3}, {"float2", 2}, {"float3", 3},
    {"vec2", 2},  {"vec3", 3},    {"float4", 4},  {nullptr, 0},
};

static const KindWord parameter_words[] = {
    {"float", 1},     {"vector2", 2},   {"vector3", 3},   {"vector4", 4},   {"float2", 2},
    {"float3", 3},    {"float4", 4},    {"vec2", 2},      {"vec3", 3},      {"vec4", 4},
    {"iofloat", 5},   {"iofloat2", 6},  {"iofloat3", 7},  {"iofloat4", 8},  {"iovector2", 6},
    {"iovector3", 7}, {"iovector4", 8}, {"iovec2", 6},    {"iovec3", 7},    {"iovec4", 8},
    {nullptr, 0},
};

// The kind of the last word of the table contained in text, or `kind`.
static int last_kind(const KindWord *table, const char *text, int kind) {
    // The last match wins, so a word must stand after any shorter word it contains: "iofloat3 x"
    // matches float, float3, iofloat and then iofloat3, ending at kind 7.
    for (const KindWord *w = table; w->word; w++)
        if (strstr(text, w->word)) kind = w->kind;
    return kind;
}

// Empty text or text without a type word gives kind 4. "float3 blend" gives kind 3 and leaves "
// blend", with the space kept.
void CVP_CnvRet(Macro *macro, char *text) {
    macro->return_kind = 4;
    if (!text[0]) return;
    macro->return_kind = last_kind(return_words, text, 4);
    drop_prefix(text, startname(text));
}

// Rewrites the list in place: "float3 n,iofloat k" stores kinds 3 and 5 and leaves " n, k". Kinds
// are stored for the first four parameters only, and one without a type word keeps the kind
// already in the record, which parse_functions has zeroed.
void CVP_CnvDef(Macro *macro, char *text) {
    TextBuilder names;
    int i = 0;
    const char *p = text;
    while (*p) {
        const char *e = strchr(p, ',');
        int len = e ? (int)(e - p) : (int)strlen(p);
        TextBuilder param;
        param.addn(p, len);
        if (i < 4) macro->parameter_kinds[i] = last_kind(parameter_words, param.s, macro->parameter_kinds[i]);
        if (i > 0) names.addc(',');
        names.add(param.s + (startname(param.s) < param.n ? startname(param.s) : param.n));
        i++;
        if (!e) break;
        p = e + 1;
    }
    // The names are never longer than the parameter text they come from.
    strcpy(text, names.s);
}

// Searches backwards from position for ')', then '(', then the whitespace before the name. In "x =
// f(a, b);" with position at the ';' this picks out "f(a, b)". Position must be a valid index into
// script or negative.
char *getfnname(const char *script, int position) {
    int close = position;
    while (close >= 0 && script[close] != ')') close--;
    int open = close;
    while (open >= 0 && script[open] != '(') open--;
    if (close < 0 || open < 0) {
        strcpy(getfnname_str, "<Unknown space-time>");
        return getfnname_str;
    }
    int start = open;
    while (start > 0 && script[start - 1] != ' ' && script[start - 1] != '\t' && script[start - 1] != '\n')
        start--;
    int n = close - start + 1;
    // Longer call texts are cut to 1023 characters to leave room for the terminator.
    if (n > (int)sizeof getfnname_str - 1) n = (int)sizeof getfnname_str - 1;
    memcpy(getfnname_str, script + start, (size_t)n);
    getfnname_str[n] = 0;
    str_clean(getfnname_str);
    return getfnname_str;
}

// Copies text[from, to) into a fixed field, each ";" turned into a line feed
// when `lines` is set. Returns false when the text does not fit.
static bool copy_field(char *field, int size, const char *from, const char *to, bool lines) {
    int n = (int)(to - from);
    // Strictly less, because the terminator needs a place: a field of 8 holds 7 characters. Text
    // that is too long is cut but still terminated.
    bool fits = n < size;
    if (!fits) n = size - 1;
    for (int i = 0; i < n; i++) field[i] = (lines && from[i] == ';') ? '\n' : from[i];
    field[n] = 0;
    return fits;
}

// Scans a function block; returns false (and sets the syntax mark with the
// function's header) when the table is full or a field does not fit.
static bool parse_functions(CVertexProgram *vp, char *text, Macro *table, int *count) {
    if (!text) return true;
    int depth = 0;
    const char *start = text;
    const char *body = nullptr;
    Macro *m = nullptr;
    for (const char *p = text; *p; p++) {
        if (*p == '{') {
            if (depth == 0) {
                TextBuilder header;
                header.addn(start, (int)(p - start));
                if (*count >= VP_MAX_FUNCTIONS) {
                    vp->set_error(VP_ERR_SYNTAX, header.s);
                    return false;
                }
                // The slot is counted before the header is checked, so a rejected function still
                // occupies one.
                m = &table[(*count)++];
                memset(m, 0, sizeof *m);
                bool fits = copy_field(m->header, sizeof m->header, start, p, false);
                const char *paren = strchr(header.s, '(');
                const char *head_end = header.s + header.n;
                const char *name_end = paren ? paren : head_end;
                // copy_field stands before "&& fits" so that it runs even after an earlier field
                // was too long.
                fits = copy_field(m->name, sizeof m->name, header.s, name_end, false) && fits;
                if (paren) {
                    const char *close = strchr(paren, ')');
                    if (!close) close = head_end;
                    fits = copy_field(m->parameters, sizeof m->parameters, paren + 1, close, false) && fits;
                }
                // Three commas mean four parameters, the number CVP_CnvDef stores kinds for.
                if (!fits || str_char_count(m->parameters, ',') > 3) {
                    vp->set_error(VP_ERR_SYNTAX, header.s);
                    return false;
                }
                // These shorten name and parameters only; header keeps the text as written, for
                // the error below.
                CVP_CnvRet(m, m->name);
                CVP_CnvDef(m, m->parameters);
                body = p + 1;
            }
            depth++;
        } else if (*p == '}' && depth > 0) {
            depth--;
            if (depth == 0 && m) {
                if (!copy_field(m->body, sizeof m->body, body, p, true)) {
                    vp->set_error(VP_ERR_SYNTAX, m->header);
                    return false;
                }
                // The character after '}' is skipped as a separator. At the end of the text the
                // loop must stop here, or the two increments of p would pass the terminator.
                if (!p[1]) break;
                start = p + 2;
                p++;
                m = nullptr;
            }
        }
    }
    return true;
}

// The result can be dropped because parse_functions sets the error before each false return. The
// count is not reset, so a further call appends to the table.
void CVertexProgram::parse_script_vs_functions(char *text) {
    parse_functions(this, text, vs_functions, &vs_function_count);
}

void CVertexProgram::parse_script_ps_functions(char *text) {
    parse_functions(this, text, ps_functions, &ps_function_count);
}

void CVertexProgram::Translate_Macros(char *text) {
    if (!text) return;
    int depth = 0;
    const char *start = text;
    const char *open = nullptr;
    for (const char *p = text; *p; p++) {
        if (*p == '{') {
            if (depth == 0) open = p;
            depth++;
        } else if (*p == '}' && depth > 0) {
            depth--;
            // An inner '}' belongs to the body; only the one that brings depth back to 0 ends the
            // macro.
            if (depth != 0) continue;
            TextBuilder header;
            header.addn(start, (int)(open - start));
            Macro *m = macros.InsertLast();
            memset(m, 0, sizeof *m);
            const char *paren = strchr(header.s, '(');
            const char *head_end = header.s + header.n;
            bool fits = copy_field(m->name, sizeof m->name, header.s, paren ? paren : head_end, false);
            if (paren) {
                const char *close = strchr(paren, ')');
                if (!close) close = head_end;
                fits = copy_field(m->parameters, sizeof m->parameters, paren + 1, close, false) && fits;
            }
            fits = copy_field(m->body, sizeof m->body, open + 1, p, true) && fits;
            // The record is already in the list at this point and stays there with its fields cut
            // short.
            if (!fits) {
                set_error(VP_ERR_SYNTAX, header.s);
                return;
            }
            start = p + 1;
        }
    }
}
