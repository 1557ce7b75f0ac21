// Shader-assembly lines of the Direct3D assembly form. The statement
// translation composes its lines as assignments "dest = expression"; here
// each one becomes the instructions of the assembly programs (vs.1.1 /
// vs.2.x, ps.1.4 / ps.2.x): declared parameters are read from their constant
// registers, literals from the helper constants or from registers defined
// with "def" at the top of the program.
// A line with no assembly equivalent is kept as a comment and marks the
// statement as untranslatable.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/strings.h"
#include "shader/target_text.h"
#include "shader/vertex_program.h"

namespace {

struct Lowering {
    CVertexProgram *vp;
    CList<Code> *out;
    bool ok = true;

    void emit(const char *fmt, const char *a = "", const char *b = "", const char *c = "", const char *d = "") {
        char buf[1200];
        snprintf(buf, sizeof buf, fmt, a, b, c, d);
        vp->AddLine00(out, buf);
    }

    // Register text of one operand; false when it has none.
    bool operand(const char *in, char *o, int size) {
        char t[256];
        str_copy(t, in, (int)sizeof t);
        char *s = t;
        while (*s == ' ') s++;
        for (int e = (int)strlen(s) - 1; e >= 0 && s[e] == ' '; e--) s[e] = 0;
        const char *neg = "";
        if (s[0] == '-') {
            neg = "-";
            s++;
        }
        if (numb(s)) return literal((float)atof(s), neg, o, size);
        for (const char *c = s; *c; c++)
            if (!(isalnum((unsigned char)*c) || *c == '_' || *c == '.' || *c == '[' || *c == ']')) return false;
        char name[256], rest[256] = "";
        str_copy(name, s, (int)sizeof name);
        char *cut = strpbrk(name, ".[");
        if (cut) {
            str_copy(rest, cut, (int)sizeof rest);
            *cut = 0;
        }
        if (!vp->pixel_shader && vp->is_constant(name)) {
            int base = vp->found_index;
            int idx = 0;
            if (rest[0] == '[') {
                char *close = strchr(rest, ']');
                if (!close || !str_int(std::string(rest + 1, close).c_str())) return false;
                idx = atoi(rest + 1) * LENGTH_VAR[(vp->constant_kinds[base] & 0xffff) & 3];
                memmove(rest, close + 1, strlen(close + 1) + 1);
            }
            snprintf(o, (size_t)size, "%sc%d%s", neg, base + idx, rest);
            return true;
        }
        if (vp->pixel_shader && vp->is_ps_constant(name)) {
            for (int i = 0; i < vp->ps_constant_count; i++)
                if (vp->ps_constant_names[i] && strcmp(vp->ps_constant_names[i], name) == 0) {
                    snprintf(o, (size_t)size, "%sc%d%s", neg, i, rest);
                    return true;
                }
        }
        snprintf(o, (size_t)size, "%s%s", neg, s);
        return true;
    }

    // A literal is read from the component of a helper constant that holds
    // its value; any other value gets a constant register of its own,
    // defined once at the top of the program.
    CElement<Code> *header_end = nullptr;
    float defined[32] = {};
    int defined_slot[32] = {};
    int defined_count = 0;

    bool literal(float v, const char *neg, char *o, int size) {
        static const char kComp[] = "xyzw";
        static const char *const kHelpers[5] = {"trigo_mod", "trigo_cst", "trigo_cst2", "trigo_cst3", "trigo_cst4"};
        int low = vp->pixel_shader && !vp->model2x ? 8 : vp->pixel_shader ? 32 : vp->model2x ? 256 : 96;
        for (int h = 0; h < 5; h++) {
            if (!vp->is_constant(kHelpers[h])) continue;
            int k = vp->found_index;
            if (k >= low || !vp->constant_values[k]) continue;
            const char *t = vp->constant_values[k];
            for (int c = 0; c < 4 && *t; c++) {
                while (*t && !(isdigit((unsigned char)*t) || *t == '-' || *t == '.')) t++;
                char *end;
                float x = strtof(t, &end);
                if (end == t) break;
                t = end;
                if (fabsf(x - v) > 1e-6f * (fabsf(v) > 1.0f ? fabsf(v) : 1.0f)) continue;
                if (vp->current_pass >= 0 && vp->current_pass < VP_MAX_PASSES) vp->constant_use[vp->current_pass][h] = 1;
                snprintf(o, (size_t)size, "%sc%d.%c", neg, k, kComp[c]);
                return true;
            }
        }
        int slot = -1;
        for (int i = 0; i < defined_count; i++)
            if (defined[i] == v) slot = defined_slot[i];
        if (slot < 0) {
            int next = vp->constant_slots;
            if (vp->pixel_shader && vp->ps_constant_count > next) next = vp->ps_constant_count;
            next += defined_count;
            if (next >= low || defined_count >= 32) return false;
            char buf[160];
            snprintf(buf, sizeof buf, "def c%d, %g, %g, %g, %g", next, v, v, v, v);
            Code c{};
            str_copy(c.str, buf, (int)sizeof c.str);
            out->Current = header_end;
            out->InsertCurrent(c);
            header_end = out->Current;
            defined[defined_count] = v;
            defined_slot[defined_count++] = slot = next;
        }
        snprintf(o, (size_t)size, "%sc%d.x", neg, slot);
        return true;
    }

    bool is_matrix(const char *in) {
        char name[256];
        str_copy(name, in, (int)sizeof name);
        char *cut = strpbrk(name, ".[");
        if (cut) *cut = 0;
        return !vp->pixel_shader && vp->is_constant(name) && ((vp->constant_kinds[vp->found_index] & 0xffff) == 1);
    }

    // Arguments of "f( a , b )" at top level; count or -1.
    static int args(const char *s, const char *f, char a[][256], int max) {
        size_t n = strlen(f);
        if (strncmp(s, f, n) != 0 || s[n] != '(') return -1;
        const char *p = s + n + 1;
        int depth = 0, k = 0, len = 0;
        char cur[256];
        for (; *p; p++) {
            if (*p == '(') depth++;
            if (*p == ')') {
                if (depth == 0) break;
                depth--;
            }
            if (*p == ',' && depth == 0) {
                cur[len] = 0;
                if (k < max) str_copy(a[k++], cur, 256);
                len = 0;
                continue;
            }
            if (len < 255) cur[len++] = *p;
        }
        if (*p != ')' || p[1]) return -1;
        cur[len] = 0;
        if (k < max) str_copy(a[k++], cur, 256);
        return k;
    }

    // The argument without its surrounding blanks (in place).
    static char *trimmed(char *s) {
        while (*s == ' ') s++;
        for (int e = (int)strlen(s) - 1; e >= 0 && s[e] == ' '; e--) s[e] = 0;
        return s;
    }

    void line(const char *text);
};

const struct {
    const char *glsl, *inst;
    int nargs;
} kCalls[] = {
    {"max", "max", 2}, {"min", "min", 2},   {"fract", "frc", 1}, {"exp2", "exp", 1}, {"log2", "log", 1},
    {"inversesqrt", "rsq", 1}, {"dot", "dp3", 2},
};

void Lowering::line(const char *text) {
    char d[256], e[512];
    const char *eq = strstr(text, " = ");
    if (!text[0]) return;
    if (!eq) {
        if (strncmp(text, "float ", 6) == 0) return;  // a scalar local lives in its register component
        ok = false;
        emit("; %s", text);
        return;
    }
    snprintf(d, sizeof d, "%.*s", (int)(eq - text), text);
    str_copy(e, eq + 3, (int)sizeof e);
    char D[256], A[256], B[256], C[256];
    if (!operand(d, D, 256)) {
        ok = false;
        emit("; %s", text);
        return;
    }
    // A broadcast of a scalar result: the scalar instructions write every
    // component named by the destination.
    char inner[512];
    if (sscanf(e, "vec%*d(%511[^\n]", inner) == 1 && e[strlen(e) - 1] == ')') {
        inner[strlen(inner) - 1] = 0;
        str_copy(e, inner, (int)sizeof e);
    }
    char a[4][256];
    int n;
    // A result clamped to [0, 1]: the saturating form of the instruction
    // that writes the destination.
    if ((n = args(e, "clamp", a, 4)) == 3 && strtof(a[1], nullptr) == 0.0f && numb(trimmed(a[1])) &&
        strtof(a[2], nullptr) == 1.0f && numb(trimmed(a[2]))) {
        char inner[1024];
        snprintf(inner, sizeof inner, "%s = %s", d, trimmed(a[0]));
        CElement<Code> *before = out->Last;
        bool was = ok;
        ok = true;
        line(inner);
        if (!ok || out->Last == before) {
            ok = false;
            return;
        }
        ok = was;
        char *sp = strchr(out->Last->data.str, ' ');
        if (!sp || (sp - out->Last->data.str >= 4 && strncmp(sp - 4, "_sat", 4) == 0)) return;
        char buf[sizeof out->Last->data.str];
        snprintf(buf, sizeof buf, "%.*s_sat%s", (int)(sp - out->Last->data.str), out->Last->data.str, sp);
        str_copy(out->Last->data.str, buf, (int)sizeof out->Last->data.str);
        return;
    }
    // dot of whole vectors is the four-component product.
    if ((n = args(e, "dot", a, 4)) == 2 && !strchr(a[0], '.') && !strchr(a[1], '.') && operand(a[0], A, 256) &&
        operand(a[1], B, 256) && !strchr(A, '.') && !strchr(B, '.')) {
        emit("dp4 %s,%s,%s", D, A, B);
        return;
    }
    if ((n = args(e, "texture2D", a, 4)) == 2) {
        char uv[256];
        str_copy(uv, a[1], 256);
        if (strncmp(uv, " vec2(", 6) == 0) {
            str_copy(uv, uv + 6, 256);
            uv[strlen(uv) - 1] = 0;
        }
        int s = 0;
        for (int i = 0; i < vp->texture_count; i++)
            if (vp->texture_names[i] && strcmp(vp->texture_names[i], a[0]) == 0) s = i;
        if (!operand(uv, A, 256)) {
            ok = false;
            emit("; %s", text);
            return;
        }
        char sn[16];
        snprintf(sn, sizeof sn, "s%d", s);
        if (vp->model2x) emit("texld %s,%s,%s", D, A, sn);
        else emit("texld %s,%s", D, A);
        return;
    }
    for (auto &c : kCalls) {
        if ((n = args(e, c.glsl, a, 4)) != c.nargs) continue;
        if (!operand(a[0], A, 256) || (n > 1 && !operand(a[1], B, 256))) break;
        if (n == 1) emit("%s %s,%s", c.inst, D, A);
        else emit("%s %s,%s,%s", c.inst, D, A, B);
        return;
    }
    if ((n = args(e, "mix", a, 4)) == 3 && operand(a[0], A, 256) && operand(a[1], B, 256) && operand(a[2], C, 256)) {
        emit("lrp %s,%s,%s,%s", D, C, B, A);
        return;
    }
    if ((n = args(e, "abs", a, 4)) == 1 && operand(a[0], A, 256)) {
        emit("max %s,%s,-%s", D, A, A);
        return;
    }
    if ((n = args(e, "normalize", a, 4)) == 1 && operand(a[0], A, 256)) {
        emit("dp3 %s.w,%s,%s", RIFTMP, A, A);
        emit("rsq %s.w,%s.w", RIFTMP, RIFTMP);
        emit("mul %s,%s,%s.w", D, A, RIFTMP);
        return;
    }
    if ((n = args(e, "cross", a, 4)) == 2 && operand(a[0], A, 256) && operand(a[1], B, 256)) {
        char base[256];
        str_copy(base, A, 256);
        char *dot = strchr(base, '.');
        if (dot) *dot = 0;
        char bb[256];
        str_copy(bb, B, 256);
        dot = strchr(bb, '.');
        if (dot) *dot = 0;
        emit("mul %s,%s.yzxw,%s.zxyw", RIFTMP, base, bb);
        emit("mad %s,-%s.zxyw,%s.yzxw,%s", D, base, bb, RIFTMP);
        return;
    }
    char rest[256];
    if (sscanf(e, "1.0 / %255s", rest) == 1 && operand(rest, A, 256)) {
        emit("rcp %s,%s", D, A);
        return;
    }
    // Binary operators "A op B".
    static const char ops[] = {'+', '-', '*', '/'};
    for (char op : ops) {
        char pat[8];
        snprintf(pat, sizeof pat, " %c ", op);
        const char *p = strstr(e, pat);
        if (!p) continue;
        char l[256], r[256];
        snprintf(l, sizeof l, "%.*s", (int)(p - e), e);
        str_copy(r, p + 3, 256);
        if (!operand(l, A, 256) || !operand(r, B, 256)) break;
        if (op == '+') emit("add %s,%s,%s", D, A, B);
        else if (op == '-') emit("sub %s,%s,%s", D, A, B);
        else if (op == '*' && (is_matrix(l) || is_matrix(r))) emit("m4x4 %s,%s,%s", D, is_matrix(l) ? B : A, is_matrix(l) ? A : B);
        else if (op == '*') emit("mul %s,%s,%s", D, A, B);
        else {
            emit("rcp %s.w,%s", RIFTMP, B);
            emit("mul %s,%s,%s.w", D, A, RIFTMP);
        }
        return;
    }
    if (operand(e, A, 256)) {
        emit("mov %s,%s", D, A);
        return;
    }
    ok = false;
    emit("; %s", text);
}

}  // namespace

bool vp_lower_assembly(CVertexProgram *vp, CList<Code> *lines, CList<Code> *out) {
    Lowering l{vp, out};
    l.header_end = out->Last;
    for (CElement<Code> *e = lines->First; e; e = e->next) l.line(e->data.str);
    return l.ok;
}
