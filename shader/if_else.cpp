/*
 * Flattens the if/else blocks of a shader text into single statement lines.
 * str_if_else_virg_treatment walks the text, copies plain statements out one per line and gathers
 * the statements of a block's two branches in a map; write_block turns that map into output and
 * empties it before the next block. With model3 set, the branches are kept as text between "#if"
 * and "#endif" lines. Otherwise a variable assigned in the block gets the sum of its two branch
 * values, each multiplied by its half of the test, while break, continue and discard become
 * one-line if statements.
 */
#include "shader/if_else.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/strings.h"
#include "shader/preprocess.h"
#include "shader/text_builder.h"
#include "shader/vertex_program.h"

bool Chaine::operator==(const Chaine &o) const { return strcmp(str, o.str) == 0; }

// The two branch texts are heap blocks owned by the record. brk, cont and disc point at string
// literals set by control_record and must not be freed.
IfElse::~IfElse() {
    free(if_text);
    free(else_text);
}

// Rebuilds the text as old text, statement and newline, and frees the old block only after it has
// been copied. A null text counts as empty, so the first "a=b" gives "a=b\n".
static void append_statement(char **text, const char *statement) {
    TextBuilder b;
    if (*text) b.add(*text);
    b.add(statement);
    b.addc('\n');
    free(*text);
    *text = b.take();
}

void IfElse::AddIfSM(const char *statement) { append_statement(&if_text, statement); }
void IfElse::AddElseSM(const char *statement) { append_statement(&else_text, statement); }

static Chaine make_key(const char *s) {
    Chaine k;
    str_copy(k.str, s, (int)sizeof k.str);
    return k;
}

// The map's Length becomes part of the key, so a break met while Length is 0 is filed under "bk0".
// These keys only keep the records apart; write_block looks at the three pointers, not at the key.
static void control_record(IfElseMap *map, const char *prefix, int branch, int which) {
    char key[16];
    snprintf(key, sizeof key, "%s%d", prefix, map->Length);
    IfElse *r = map->Get(make_key(key));
    if (which == 0) r->brk = "break";
    else if (which == 1) r->cont = "continue";
    else r->disc = "discard";
    r->branch = branch;
}

// The control words are looked for before "=", in the order break, continue, discard. A statement
// with none of them is cut at its first "=": "r0.x=a" files the value "a" under the key "r0.x".
// Text with neither a control word nor "=" leaves no record.
void str_pre_compile_expression(const char *s, IfElseMap *map, int branch) {
    if (strstr(s, "break")) {
        control_record(map, "bk", branch, 0);
    } else if (strstr(s, "continue")) {
        control_record(map, "co", branch, 1);
    } else if (strstr(s, "discard")) {
        control_record(map, "di", branch, 2);
    } else if (strchr(s, '=')) {
        TextBuilder b;
        b.add(s);
        str_clean(b.s);
        char *eq = strchr(b.s, '=');
        *eq = 0;
        IfElse *r = map->Get(make_key(b.s));
        char **slot = branch ? &r->if_text : &r->else_text;
        // A second assignment to the same key in the same branch replaces the first, so the old
        // value is freed here. The other branch's slot is left alone, which lets one record carry
        // both values.
        free(*slot);
        *slot = vp_strdup(eq + 1);
        r->branch = branch;
    }
}

bool continueorbreak(IfElseMap *map) {
    for (CMapNode<Chaine, IfElse> *n = map->First; n; n = n->next)
        if (!n->data.brk && !n->data.cont && !n->data.disc) return false;
    return true;
}

// The statements of a branch text[from, to), cut at ";" (empty ones skipped).
template <class F>
static void each_branch_statement(const char *from, const char *to, F f) {
    TextBuilder st;
    const char *p = from;
    while (p < to) {
        const char *e = p;
        while (e < to && *e != ';') e++;
        // One builder serves all statements, so it is reset before each of them. The text handed
        // to f is therefore good only during that call, and f must copy what it keeps.
        st.n = 0;
        st.s[0] = 0;
        st.addn(p, (int)(e - p));
        if (st.n) f(st.s);
        p = e + 1;
    }
}

// One condition split into its two sides and comparison.
struct Condition {
    TextBuilder left, right;
    char op[3];
};

// Cuts at the first ">" or, without one, at the first "<". "a>=b" gives left "a", op ">=" and
// right "b". With neither sign the whole text goes to the left side, and op and right stay empty.
static void split_condition(const char *c, Condition *cond) {
    const char *at = strchr(c, '>');
    if (!at) at = strchr(c, '<');
    cond->op[0] = at ? *at : 0;
    cond->op[1] = 0;
    cond->op[2] = 0;
    if (!at) {
        cond->left.add(c);
        return;
    }
    cond->left.addn(c, (int)(at - c));
    const char *r = at + 1;
    if (*r == '=') {
        cond->op[1] = '=';
        r++;
    }
    cond->right.add(r);
}

static void write_block(CVertexProgram *vp, TextBuilder *out, IfElseMap *map, const char *condition) {
    Condition cond;
    split_condition(condition, &cond);
    const char *a = cond.left.s, *b = cond.right.s;
    // For "<" the sides change places so that .x still belongs to the if branch: with u=1 and v=2,
    // "u<v" becomes sge(v,u)=1 and slt(v,u)=0.
    if (cond.op[0] == '<') {
        a = cond.right.s;
        b = cond.left.s;
    }
    char line[4096];
    // The two test values are needed only for blending assignments. A map that holds nothing but
    // control statements skips them, since those print the condition itself.
    if (!vp->model3 && !continueorbreak(map)) {
        out->add(RIF);
        out->add(".x=sge(");
        out->add(a);
        out->addc(',');
        out->add(b);
        out->add(")\n");
        out->add(RIF);
        out->add(".y=slt(");
        out->add(a);
        out->addc(',');
        out->add(b);
        out->add(")\n");
    }
    for (CMapNode<Chaine, IfElse> *n = map->First; n; n = n->next) {
        IfElse *r = &n->data;
        TextBuilder test;
        test.add("if(");
        test.add(cond.left.s);
        test.add(cond.op);
        test.add(cond.right.s);
        test.add(")");
        if (r->cont || r->disc || r->brk) {
            out->add(test.s);
            out->add(r->cont ? "continue" : r->disc ? vp->discard_statement : "break");
            out->add(";\n");
        } else if (vp->model3) {
            // The "#" turns the same condition text into a preprocessor line. append_statement
            // ended every stored statement with a newline, so "#else" and "#endif" start on lines
            // of their own.
            out->addc('#');
            out->add(test.s);
            out->addc('\n');
            if (r->if_text) out->add(r->if_text);
            if (r->else_text) {
                out->add("#else\n");
                out->add(r->else_text);
            }
            out->add("#endif\n");
        } else {
            const char *v = n->key.str;
            const char *dot = strrchr(v, '.');
            // The width is the number of letters after the last dot: 2 for "r0.xy", 4 for a name
            // without a dot. It selects temporaries that hold both products side by side: width 1
            // uses z and w of RIF, because x and y hold the test; width 2 fits in the halves of
            // one register; wider values need two.
            int width = dot ? (int)strlen(dot + 1) : 4;
            char t1[16], t2[16];
            if (width == 1) {
                snprintf(t1, sizeof t1, "%s.z", RIF);
                snprintf(t2, sizeof t2, "%s.w", RIF);
            } else if (width == 2) {
                snprintf(t1, sizeof t1, "%s.xy", RIFTMP);
                snprintf(t2, sizeof t2, "%s.zw", RIFTMP);
            } else if (width == 3) {
                snprintf(t1, sizeof t1, "%s.xyz", RIFTMP);
                snprintf(t2, sizeof t2, "%s.xyz", RIFTMP2);
            } else {
                snprintf(t1, sizeof t1, "%s", RIFTMP);
                snprintf(t2, sizeof t2, "%s", RIFTMP2);
            }
            // A branch that does not assign the variable contributes the variable itself, so its
            // value survives. "if(a>=b){r0.x=c;}" multiplies c by .x and r0.x by .y, and the sum
            // is c or the old r0.x.
            const char *A = r->if_text ? r->if_text : v;
            const char *B = r->else_text ? r->else_text : v;
            TextBuilder l;
            l.add(t1);
            l.add("=(");
            l.add(A);
            l.add(")*");
            l.add(RIF);
            l.add(".x\n");
            l.add(t2);
            l.add("=(");
            l.add(B);
            l.add(")*");
            l.add(RIF);
            l.add(".y\n");
            snprintf(line, sizeof line, "%s=%s+%s\n", v, t1, t2);
            l.add(line);
            out->add(l.s);
        }
    }
    map->Free();
}

char *CVertexProgram::str_if_else_virg_treatment(char *text) {
    char *t = str_extend_c(text);
    TextBuilder out;
    IfElseMap map;
    const char *p = t;
    while (*p) {
        const char *e = strchr(p, ';');
        int len = e ? (int)(e - p) : (int)strlen(p);
        TextBuilder st;
        st.addn(p, len);
        const char *ifp = strstr(st.s, "if(");
        // st holds a copy of one piece, so the offset of "if(" is carried back to p. The piece
        // ends at the first ";", which for a block lies inside its braces; the "{" is therefore
        // looked for in the full text.
        const char *open = ifp ? strchr(p + (ifp - st.s), '{') : nullptr;
        if (!ifp || !open) {
            if (st.n) {
                out.add(st.s);
                out.addc('\n');
            }
            if (!e) break;
            p = e + 1;
            continue;
        }
        // The condition, then the if branch from "{" to the first "}".
        TextBuilder condition;
        {
            TextBuilder head;
            head.addn(p + (ifp - st.s), (int)(open - (p + (ifp - st.s))));
            char *in = str_return_parentheses(head.s);
            if (in) condition.add(in);
        }
        const char *close = strchr(open, '}');
        // Without a closing brace the branch runs to the end of the text. The test of *close below
        // keeps the search for "else" from reading past the terminator. "else" has to follow the
        // brace directly.
        if (!close) close = open + strlen(open);
        const char *else_open = nullptr, *else_close = nullptr;
        if (*close && strncmp(close + 1, "else", 4) == 0) {
            else_open = strchr(close + 1, '{');
            if (else_open) {
                else_close = strchr(else_open, '}');
                if (!else_close) else_close = else_open + strlen(else_open);
            }
        }
        // With model3 all statements go into one record in their order, repeated assignments
        // included. Without it each assigned variable has its own record.
        if (model3) {
            IfElse *r = map.Get(make_key("test"));
            each_branch_statement(open + 1, close, [&](const char *s) { r->AddIfSM(s); });
            if (else_open)
                each_branch_statement(else_open + 1, else_close, [&](const char *s) { r->AddElseSM(s); });
        } else {
            each_branch_statement(open + 1, close,
                                  [&](const char *s) { str_pre_compile_expression(s, &map, 1); });
            if (else_open)
                each_branch_statement(else_open + 1, else_close,
                                      [&](const char *s) { str_pre_compile_expression(s, &map, 0); });
        }
        write_block(this, &out, &map, condition.s);
        const char *end = else_open ? else_close : close;
        if (!*end) break;
        p = end + 1;
    }
    free(t);
    return out.take();
}
