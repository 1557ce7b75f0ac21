// The statement translation composes its lines in GLSL terms; for the
// Direct3D high-level form (HLSL) and for Metal each line is rewritten here
// into that language: type names, the functions whose names differ, float
// literals with their "f", texture reads and the fixed-function inputs that
// the texture-stage code reads.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/strings.h"
#include "shader/render_state.h"
#include "shader/target_forms.h"
#include "shader/target_text.h"
#include "shader/vertex_program.h"

namespace {

// Append-only text buffer over storage that the caller owns. What does not fit is cut, the text
// stays terminated and overflow stays set from then on: with size 8 and n 5, adding four
// characters keeps two, leaves n at 7 and puts the zero in s[7].
struct Out {
    char *s;
    int size;
    int n = 0;
    bool overflow = false;
    void add(const char *t, int len) {
        if (n + len >= size) {
            len = size - 1 - n;
            overflow = true;
        }
        if (len > 0) memcpy(s + n, t, (size_t)len);
        n += len > 0 ? len : 0;
        s[n] = 0;
    }
    void add(const char *t) { add(t, (int)strlen(t)); }
    void addc(char c) { add(&c, 1); }
};

// The cast is needed because isalnum is undefined for a negative char other than EOF.
bool ident_char(char c) { return isalnum((unsigned char)c) || c == '_'; }

// End of the parenthesised argument list that starts at s[open] == '('; the
// position of the matching ')' or -1. Top-level commas go to commas[].
int close_of(const char *s, int open, int *commas, int *ncommas, int max) {
    int depth = 0;
    *ncommas = 0;
    for (int i = open; s[i]; i++) {
        char c = s[i];
        // Round and square brackets share one depth, so in "(a[1],g(b,c))" only the comma after
        // "]" is recorded. Commas beyond max are passed over without ending the search.
        if (c == '(' || c == '[') depth++;
        else if (c == ')' || c == ']') {
            depth--;
            if (depth == 0) return i;
        } else if (c == ',' && depth == 1 && *ncommas < max) {
            commas[(*ncommas)++] = i;
        }
    }
    return -1;
}

struct Rewriter {
    CVertexProgram *vp;
    bool metal;

    void text(const char *in, int len, Out &o);

    // Rewritten piece [a, b) of `in`.
    void piece(const char *in, int a, int b, Out &o) {
        // text() looks a few characters past its position, so a piece is copied out and terminated
        // first. The copy also makes the piece start at index 0, where the tests on the preceding
        // character do not apply.
        char buf[512];
        int len = b - a;
        if (len < 0) len = 0;
        if (len >= (int)sizeof buf) len = (int)sizeof buf - 1;
        memcpy(buf, in + a, (size_t)len);
        buf[len] = 0;
        text(buf, len, o);
    }
    void piece_string(const char *in, int a, int b, char *dst, int size) {
        Out o{dst, size};
        dst[0] = 0;
        piece(in, a, b, o);
        // The nested buffer is local and its flag would be lost on return, so a cut argument is
        // recorded on the program instead.
        if (o.overflow) vp->error_marks[VP_ERR_SYNTAX] = 1;
    }
};

int sampler_index(CVertexProgram *vp, const char *name) {
    for (int i = 0; i < vp->texture_count; i++)
        if (vp->texture_names[i] && strcmp(vp->texture_names[i], name) == 0) return i;
    return 0;
}

int stage_of(const char *name) {
    for (int s = 0; s < RS_TEXTURES; s++)
        if (RS.Texture[s] && strcmp(RS.Texture[s], name) == 0) return s;
    // No render-state stage holds this texture; the caller then treats its mip filter as not being
    // point.
    return -1;
}

void Rewriter::text(const char *in, int len, Out &o) {
    int i = 0;
    while (i < len && !o.overflow) {
        char c = in[i];
        // After a name, "]" or ")" a dot begins a selector and not a number such as ".5".
        bool prev_ident = i > 0 && (ident_char(in[i - 1]) || in[i - 1] == ']' || in[i - 1] == ')');
        // Float literals take an "f".
        if ((isdigit((unsigned char)c) || (c == '.' && isdigit((unsigned char)in[i + 1]))) &&
            !(i > 0 && (ident_char(in[i - 1]) || in[i - 1] == '.')) && !(c == '.' && prev_ident)) {
            int j = i;
            bool real = false;
            while (j < len && isdigit((unsigned char)in[j])) j++;
            if (j < len && in[j] == '.') {
                real = true;
                j++;
                while (j < len && isdigit((unsigned char)in[j])) j++;
            }
            if (j < len && (in[j] == 'e' || in[j] == 'E') &&
                (isdigit((unsigned char)in[j + 1]) ||
                 ((in[j + 1] == '-' || in[j + 1] == '+') && isdigit((unsigned char)in[j + 2])))) {
                real = true;
                // Steps over the "e" and the sign or first digit after it, so "1e-3" and "1e5"
                // both go on with the remaining digits. An integer such as "2" has neither dot nor
                // exponent and gets no "f".
                j += 2;
                while (j < len && isdigit((unsigned char)in[j])) j++;
            }
            o.add(in + i, j - i);
            if (real && !(j < len && (in[j] == 'f' || in[j] == 'F'))) o.addc('f');
            i = j;
            continue;
        }
        // Letters after a dot are copied one by one, so a selector or member name is not taken for
        // a word of the table below.
        if (!(isalpha((unsigned char)c) || c == '_') || (i > 0 && (ident_char(in[i - 1]) || in[i - 1] == '.'))) {
            o.addc(c);
            i++;
            continue;
        }
        int j = i;
        while (j < len && ident_char(in[j])) j++;
        char w[64];
        // The word is cut to 63 characters for the comparisons only; an unknown word is later
        // copied from the input at its full length.
        int wl = j - i < 63 ? j - i : 63;
        memcpy(w, in + i, (size_t)wl);
        w[wl] = 0;
        bool call = j < len && in[j] == '(';
        int commas[16], nc = 0, close = call ? close_of(in, j, commas, &nc, 16) : -1;
        if (call && close > 0) {
            // Vector constructors with one scalar argument broadcast it.
            if (!metal && (!strcmp(w, "vec2") || !strcmp(w, "vec3") || !strcmp(w, "vec4")) && nc == 0) {
                char a[512];
                piece_string(in, j + 1, close, a, (int)sizeof a);
                char t[600];
                snprintf(t, sizeof t, "(float%c)(%s)", w[3], a);
                o.add(t);
                i = close + 1;
                continue;
            }
            // These GLSL functions compare per component, which the other languages write with an
            // operator: "lessThan(a,0.5)" becomes "(a < 0.5f)". The outer parentheses keep the
            // result one operand in the surrounding expression.
            if ((!strcmp(w, "greaterThanEqual") || !strcmp(w, "lessThan")) && nc == 1) {
                char a[512], b[512];
                piece_string(in, j + 1, commas[0], a, (int)sizeof a);
                piece_string(in, commas[0] + 1, close, b, (int)sizeof b);
                char t[1100];
                snprintf(t, sizeof t, "(%s %s %s)", a, w[0] == 'g' ? ">=" : "<", b);
                o.add(t);
                i = close + 1;
                continue;
            }
            if (!strcmp(w, "atan") && nc == 1) {
                o.add("atan2");
                // Only the name is replaced; the loop goes on at the parenthesis, so the arguments
                // are rewritten in their turn.
                i = j;
                continue;
            }
            if (!strcmp(w, "texture2D") && nc == 1) {
                char name[128];
                int nl = commas[0] - (j + 1);
                snprintf(name, sizeof name, "%.*s", nl < 127 ? nl : 127, in + j + 1);
                char *nb = name;
                while (*nb == ' ') nb++;
                memmove(name, nb, strlen(nb) + 1);
                for (int e = (int)strlen(name) - 1; e >= 0 && name[e] == ' '; e--) name[e] = 0;
                // The coordinates, with a vec2() around them unwrapped.
                int a = commas[0] + 1, b = close;
                while (a < b && in[a] == ' ') a++;
                char uv[512];
                // The HLSL and Metal reads place the coordinates themselves, so the constructor is
                // removed here and its contents are rewritten alone.
                bool wrapped = strncmp(in + a, "vec2(", 5) == 0 && in[b - 1] == ')';
                if (wrapped) piece_string(in, a + 5, b - 1, uv, (int)sizeof uv);
                else piece_string(in, a, b, uv, (int)sizeof uv);
                char uv2[520];
                vp_narrow(uv, 2, uv2, (int)sizeof uv2);
                int stage = stage_of(name);
                bool point = stage >= 0 && RS.MipFilter[stage] == RSV_POINT;
                // Inside a loop or a branch the implicit derivatives that choose a mip level are
                // not dependable, so the HLSL reads below name level 0 explicitly.
                bool nested = vp->loop_depth + vp->if_depth > 0;
                char t[1200];
                if (metal) snprintf(t, sizeof t, "float4(%s.sample(%s, %s))", name, point ? "s1" : "s0", uv2);
                else if (vp->dx10 && (point || nested)) snprintf(t, sizeof t, "%s.SampleLevel(smp, %s,0)", name, uv2);
                else if (vp->dx10) snprintf(t, sizeof t, "%s.Sample(smp, %s)", name, uv2);
                else if (nested)
                    snprintf(t, sizeof t, "tex2Dlod(s%d, float4(%s,0,0))", sampler_index(vp, name), uv2);
                else snprintf(t, sizeof t, "tex2D(s%d, %s)", sampler_index(vp, name), uv2);
                o.add(t);
                i = close + 1;
                continue;
            }
        }
        // Words are compared whole, so "bvec4" does not match "vec4". Metal has its own column
        // because it keeps the GLSL names mix and fract.
        static const struct {
            const char *from, *hlsl, *metal;
        } words[] = {
            {"vec2", "float2", "float2"},   {"vec3", "float3", "float3"},     {"vec4", "float4", "float4"},
            {"ivec4", "int4", "int4"},      {"bvec4", "bool4", "bool4"},      {"mat4", "float4x4", "float4x4"},
            {"mix", "lerp", "mix"},         {"fract", "frac", "fract"},       {"inversesqrt", "rsqrt", "rsqrt"},
            {"mod", "fmod", "fmod"},        {"gl_Color", "i.v0", "pixel.v0"}, {"gl_SecondaryColor", "i.v1", "pixel.v1"},
            {"gl_FragCoord", "i.p0", "pixel.p0"},
        };
        bool done = false;
        for (auto &m : words)
            if (!strcmp(w, m.from)) {
                o.add(metal ? m.metal : m.hlsl);
                done = true;
                break;
            }
        // Takes one digit as the index: "gl_TexCoord[3]" becomes "i.t3" in HLSL and "pixel.t3" in
        // Metal, and the bracket is skipped with it. Any other index leaves the name as it is.
        if (!done && !strcmp(w, "gl_TexCoord") && j < len && in[j] == '[' && isdigit((unsigned char)in[j + 1]) &&
            in[j + 2] == ']') {
            char t[32];
            snprintf(t, sizeof t, "%s.t%c", metal ? "pixel" : "i", in[j + 1]);
            o.add(t);
            i = j + 3;
            continue;
        }
        if (!done) o.add(in + i, j - i);
        i = j;
    }
}

}  // namespace

// Rewrites one terminated line into out, which must hold at least one character and must not
// overlap in, since the input is still being read while the output grows. False means the text was
// cut; what was written is still terminated.
bool vp_dialect_rewrite(CVertexProgram *vp, const char *in, char *out, int size) {
    Rewriter r{vp, vp->metal != 0};
    Out o{out, size};
    out[0] = 0;
    r.text(in, (int)strlen(in), o);
    return !o.overflow;
}

void vp_append_list(CList<Code> *dst, CList<Code> *src) {
    // Walks the source in order and copies the text of each line into a new element, so the source
    // list is left as it was.
    for (CElement<Code> *e = src->First; e; e = e->next) {
        Code *c = dst->InsertLast();
        memcpy(c->str, e->data.str, sizeof c->str);
    }
}
