// The named statement forms of the shader language, tested in their order
// on the start of the expression: constructors, casts and texture reads;
// products, dot products, interpolation and vector functions; exponentials,
// rounding, roots and trigonometry; blended transforms and clamp; and the
// second half (saturation, packing, view bounds, secondary surfaces, min,
// max, pow and the comparisons). Each form writes the text of the target in
// use, or nothing where it has none.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/strings.h"
#include "shader/emulator.h"
#include "shader/render_state.h"
#include "shader/target_forms.h"
#include "shader/target_text.h"
#include "shader/toolkit.h"
#include "shader/vertex_program.h"

namespace {

// A prefix test without a word boundary: "mul" also accepts "mul_sat(...)". The order of the tests
// in vp_named_form rests on this.
bool starts(const char *e, const char *name) { return strncmp(e, name, strlen(name)) == 0; }

bool glsl(CVertexProgram *vp) { return vp_target(vp) == VPT_GLSL; }
// Metal comes under this target too; where its text differs, the HLSL branches test vp->metal.
bool hlsl(CVertexProgram *vp) { return vp_target(vp) == VPT_HLSL; }
bool high(CVertexProgram *vp) { return glsl(vp) || hlsl(vp); }

// Up to 16 arguments of the expression's first parenthesis pair, cut at the
// commas of parenthesis depth 0 (at every comma with `every`). A missing
// argument is the empty text.
struct Args {
    char a[16][256];
    int n = 0;
    // Cuts the argument list into a[]. "x,dot(y,z),w" gives the three arguments x, dot(y,z) and w,
    // but four pieces with `every`. The uncut list is also left in c.pool[0], so a caller's
    // earlier text in that slot is lost.
    Args(VPCall &c, bool every = false) {
        const char *in = str_return_parentheses(c.e);
        char list[256];
        str_copy(list, in ? in : "", (int)sizeof list);
        str_copy(c.pool[0], list, STR_POOL_TEXT);
        // Clearing the whole table first lets a form read an argument that was not written and
        // find an empty text there.
        for (auto &s : a) s[0] = 0;
        int depth = 0, start = 0, len = (int)strlen(list);
        if (!len) return;
        // The loop includes the terminator, which closes the last argument just as a comma closes
        // the others. Only round parentheses count for the depth.
        for (int i = 0; i <= len && n < 16; i++) {
            char ch = list[i];
            if (ch == '(') depth++;
            else if (ch == ')') depth--;
            if (ch == 0 || (ch == ',' && (every || depth == 0))) {
                snprintf(a[n++], 256, "%.*s", i - start, list + start);
                start = i + 1;
            }
        }
    }
    char *operator[](int k) { return a[k]; }
};

// The operand is translated for the call's destination and is given the line list, so lines for a
// nested expression can go in ahead of the form's own line. Forms with several operands copy each
// result before asking for the next.
char *operand(VPCall &c, char *arg, bool fit = true) { return vp_operand(c.vp, arg, c.dest, fit, c.list); }

// The GLSL width of a translated operand (a matrix counts as 4 here).
int width(CVertexProgram *vp, const char *t) {
    int w = vp->operand_width(t);
    return w == 16 ? 4 : w;
}

// "D = rhs": the GLSL line fitted to D's width, the other texts as they stand.
void assign(VPCall &c, const char *d, const char *rhs, int w) {
    if (glsl(c.vp)) vp_glsl_assign(c.vp, c.list, d, rhs, w);
    else vp_line(c.vp, c.list, "%s = %s", d, rhs);
}

// A scalar result broadcast to the destination: "D.x = rhs" and "D = D.xxxx";
// a destination with a selector takes the value in one line in GLSL (a
// selector of a selector does not compile there).
void scalar_result(VPCall &c, const char *rhs, const char *xxxx_prefix = "") {
    if (glsl(c.vp) && str_last_char(c.dest, '.') >= 0) {
        char r[400];
        snprintf(r, sizeof r, "%s%s", xxxx_prefix, rhs);
        vp_glsl_assign(c.vp, c.list, c.dest, r, 1);
        return;
    }
    // The scalar is computed once in x and then spread. With the prefix "4.0 * " the lines are
    // "r0.x = dot( ... )" and "r0 = 4.0 * r0.xxxx", so the factor is applied in the second line.
    vp_line(c.vp, c.list, "%s.x = %s", c.dest, rhs);
    vp_line(c.vp, c.list, "%s = %s%s.xxxx", c.dest, xxxx_prefix, c.dest);
}

// The output name of outputfield1 (one source) or outputfield2 (two). A
// float local keeps its bare name in GLSL, whose legacy profile has no
// selector on a scalar.
char *output_name(VPCall &c, const char *a, const char *b = nullptr) {
    char *out = c.pool[4];
    if (b) c.vp->outputfield2(out, c.dest, a, b);
    else c.vp->outputfield1(out, c.dest, a);
    if (glsl(c.vp) && c.vp->float_local(c.dest)) str_copy(out, c.dest, STR_POOL_TEXT);
    return out;
}

// Returns the destination's name in c.pool[0], where Args had left the argument list; call it when
// that text is no longer needed.
char *copy_of_dest(VPCall &c) {
    str_copy(c.pool[0], c.dest, STR_POOL_TEXT);
    return c.pool[0];
}

const char *texture_of_stage(CVertexProgram *vp, int n) {
    if (n >= 0 && n < RS_TEXTURES && RS.Texture[n]) return RS.Texture[n];
    // A stage without a texture in the render-state block reads the
    // declared texture of the same rank, else the first one.
    if (n >= 0 && n < vp->texture_count && vp->texture_names[n]) return vp->texture_names[n];
    if (vp->texture_count > 0 && vp->texture_names[0]) return vp->texture_names[0];
    // Neither the render state nor the program names a texture. sample_form reports this for the
    // high-level targets, whose reads need a name.
    return nullptr;
}

int declared_sampler(CVertexProgram *vp, const char *name) {
    for (int i = 0; i < vp->texture_count && i < 16; i++)
        if (name && vp->texture_names[i] && strcmp(vp->texture_names[i], name) == 0) return i;
    // An unknown or null name reads sampler 0, so the line still names a register.
    return 0;
}

// Above zero inside a loop or an if, where the texture reads that depend on implicit derivatives
// are replaced.
int block_depth(CVertexProgram *vp) { return vp->loop_depth + vp->if_depth; }

// ---- Constructors, casts, texture reads (the first forms). ----

char *vector_form(VPCall &c, int n) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    unsigned char keep = vp->scalar_mode;
    // Each argument supplies one component, so the operands are translated in scalar mode. The
    // former value is put back afterwards because this form can itself run inside another one's
    // argument.
    vp->scalar_mode = 1;
    char t[4][256];
    for (int i = 0; i < n; i++) str_copy(t[i], operand(c, a[i], false), 256);
    vp->scalar_mode = keep;
    char *d = c.dest;
    // A destination that already has a selector is kept as it is; adding a second one would select
    // from a selection.
    if (n < 4 && !strchr(c.dest, '.')) {
        d = c.pool[1];
        snprintf(d, STR_POOL_TEXT, "%s%s", c.dest, n == 2 ? ".xy" : ".xyz");
    }
    if (glsl(vp)) {
        char rhs[1100];
        if (n == 2) snprintf(rhs, sizeof rhs, "vec2( %s, %s )", t[0], t[1]);
        else if (n == 3) snprintf(rhs, sizeof rhs, "vec3( %s, %s, %s )", t[0], t[1], t[2]);
        else snprintf(rhs, sizeof rhs, "vec4( %s, %s, %s,%s )", t[0], t[1], t[2], t[3]);
        vp_glsl_assign(vp, c.list, d, rhs, n);
    } else if (hlsl(vp)) {
        if (n == 2) vp_line(vp, c.list, "%s = float2( %s, %s )", d, t[0], t[1]);
        else if (n == 3) vp_line(vp, c.list, "%s = float3( %s, %s, %s )", d, t[0], t[1], t[2]);
        else vp_line(vp, c.list, "%s = float4( %s, %s, %s, %s )", d, t[0], t[1], t[2], t[3]);
    }
    return d;
}

// Writes a declaration with its initial value, so the name is introduced by this line. The other
// targets get no line and the destination's name back.
char *matrix_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    if (!high(vp)) return c.dest;
    // With `every` the list is cut at each comma, whatever the depth, so commas inside a nested
    // constructor separate elements too.
    Args a(c, true);
    char elems[16][256];
    int comps = 0;
    for (int i = 0; i < a.n; i++) {
        str_copy(elems[i], operand(c, a[i]), 256);
        // The components are added up, not the arguments: three elements of four components make
        // 12, and four zeros complete the sixteen.
        comps += vp->numberswz(elems[i]);
    }
    bool h = hlsl(vp);
    char line[2048];
    int len = snprintf(line, sizeof line, h ? "float4x4 %s = float4x4(" : "mat4 %s = mat4(", c.dest);
    // snprintf returns the length it wanted, so len can pass the end of the buffer. The test on
    // len in this loop and in the ones after it keeps the remaining size from going below zero.
    for (int i = 0; i < a.n && len < (int)sizeof line; i++)
        len += snprintf(line + len, sizeof line - (size_t)len, "%s %s", i ? "," : "", elems[i]);
    // The zeros make up sixteen components (sixteen elements of vector
    // width would be a constructor of 64 values, which no compiler takes).
    for (int i = comps; i < 16 && len < (int)sizeof line; i++)
        len += snprintf(line + len, sizeof line - (size_t)len, "%s %s", (i || a.n) ? "," : "", h ? "0.0f" : "0.0");
    if (len < (int)sizeof line) snprintf(line + len, sizeof line - (size_t)len, " )");
    vp->AddLine(c.list, line);
    return c.dest;
}

char *float_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char *t = operand(c, a[0]);
    char rhs[300];
    snprintf(rhs, sizeof rhs, "float( %s )", t);
    // With declare_float set, the line also declares the local; otherwise the name must already
    // exist.
    if (vp->declare_float) vp_line(vp, c.list, "float %s = %s", c.dest, rhs);
    else if (glsl(vp)) vp_glsl_assign(vp, c.list, c.dest, rhs, 1);
    else vp_line(vp, c.list, "%s = %s", c.dest, rhs);
    return c.dest;
}

// sample(n,uv) without model2x (the assembly fragment programs).
char *sample_plain(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    int n = atoi(a[0]);
    char *uv = vp->var(a[1], 0);
    // Any api value other than 0 takes the ARB text, which names destination, coordinates and
    // texture unit separately. The Direct3D form below has no unit of its own in the instruction.
    if (vp->api != 0) {
        vp_line(vp, c.list, "TEX %s,%s,texture[%d],2D", c.dest, uv, n);
        return c.dest;
    }
    static const char *const stage[6] = {"r0", "r1", "r2", "r3", "r4", "r5"};
    // In pixel shader 1.4 the number of the destination register is also the number of the texture
    // stage. The value therefore lands in r0 to r5 and not in c.dest, and that register is
    // returned. A stage outside 1 to 5 uses r0.
    const char *reg = stage[n >= 1 && n <= 5 ? n : 0];
    // Coordinates held in an r register make a dependent read, which pixel shader 1.4 accepts only
    // in its second phase. The marker may stand once in a program, so the flag keeps later reads
    // from writing it again.
    if (uv[0] == 'r' && !vp->phase_emitted) {
        vp_line(vp, c.list, "phase");
        vp->phase_emitted = 1;
    }
    vp_line(vp, c.list, "texld %s,%s", reg, uv);
    str_copy(c.pool[4], reg, STR_POOL_TEXT);
    return c.pool[4];
}

// The Direct3D 10 read of a texture into t.
void read_d3d10(VPCall &c, const char *t, const char *tex, const char *uv, bool level) {
    // Coordinates without a selector are narrowed to xy, since a two-dimensional read takes two
    // components. With `level` the mip level is fixed at 0 and needs no derivatives.
    bool xy = !strchr(uv, '.');
    if (level) vp_line(c.vp, c.list, xy ? "%s = %s.SampleLevel(smp, %s.xy,0)" : "%s = %s.SampleLevel(smp, %s,0)", t, tex, uv);
    else vp_line(c.vp, c.list, xy ? "%s = %s.Sample(smp, %s.xy)" : "%s = %s.Sample(smp, %s)", t, tex, uv);
}

// sample.<selector>(n,uv) and sample(n,uv) with model2x.
char *sample_form(VPCall &c, bool selector) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    int n = atoi(a[0]);
    char *uv = operand(c, a[1]);
    const char *tex = texture_of_stage(vp, n);
    // The high-level texts name the texture itself, so without one no line can be written; the
    // destination is returned unset after the report.
    if (high(vp) && !tex) {
        vp->report_undefined(c.e);
        return c.dest;
    }
    // The range of n is tested first because it comes from atoi on the program text and indexes
    // the render-state arrays.
    bool point = n >= 0 && n < RS_TEXTURES && RS.MipFilter[n] == RSV_POINT;
    char *into = c.dest;
    if (selector) {
        str_copy(c.pool[3], vp_temporary(vp, "", c.e), STR_POOL_TEXT);
        into = c.pool[3];
        const char *dot = strchr(c.e, '.'), *open = strchr(c.e, '(');
        // The selector is the text from the dot up to the parenthesis. If the first dot stands
        // after the parenthesis it belongs to an argument, and the length becomes 0.
        int sl = dot && open && open > dot ? (int)(open - dot) : 0;
        snprintf(c.pool[4], STR_POOL_TEXT, "%.20s%.*s", into, sl < 40 ? sl : 40, dot ? dot : "");
    }
    char *result = selector ? c.pool[4] : c.dest;
    bool xy = !strchr(uv, '.');
    switch (vp_target(vp)) {
    case VPT_GLSL: {
        char rhs[400];
        snprintf(rhs, sizeof rhs, "texture2D(%s, vec2(%s))", tex, uv);
        vp_glsl_assign(vp, c.list, into, rhs, 4);
        break;
    }
    case VPT_HLSL:
        if (vp->metal && !selector) {
            // An input such as "pixel.t0" has a dot that belongs to its name and not to a
            // selector, so it still needs ".xy" added.
            bool two = xy || strncmp(uv, "pixel.", 6) == 0;
            vp_line(vp, c.list, two ? "%s = float4(%s.sample(%s, %s.xy))" : "%s = float4(%s.sample(%s, %s))", into,
                    tex, point ? "s1" : "s0", uv);
        } else if (vp->dx10) {
            // The explicit level is used for a point mip filter and, when there is no selector,
            // inside loops and branches.
            read_d3d10(c, into, tex, uv, point || (!selector && block_depth(vp) >= 1));
        } else if (!selector && block_depth(vp) >= 1) {
            vp_line(vp, c.list, xy ? "%s = tex2Dlod(s%d, float4(%s.xy,0,0))" : "%s = tex2Dlod(s%d, float4(%s,0,0))",
                    into, declared_sampler(vp, tex), uv);
        } else {
            vp_line(vp, c.list, xy ? "%s = tex2D(s%d, %s.xy)" : "%s = tex2D(s%d, %s)", into, declared_sampler(vp, tex),
                    uv);
        }
        break;
    case VPT_ASM:
        if (!selector) vp_line(vp, c.list, "texld %s,%s,s%d", into, uv, n);
        break;
    default:
        break;
    }
    return result;
}

char *coord_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char *t = vp->var(a[0], 0);
    switch (vp_target(vp)) {
    case VPT_GLSL: vp_glsl_assign(vp, c.list, c.dest, t, width(vp, t)); break;
    case VPT_ARB:
    case VPT_CPU: vp_line(vp, c.list, "MOV %s,%s", c.dest, t); break;
    case VPT_HLSL: vp_line(vp, c.list, "%s = %s", c.dest, t); break;
    case VPT_ASM:
        if (vp->model2x) vp_line(vp, c.list, "mov %s,%s", c.dest, t);
        else if (!strchr(c.dest, '.')) vp_line(vp, c.list, "texcrd %s.rgb,%s", c.dest, t);
        else vp_line(vp, c.list, "texcrd %s,%s", c.dest, t);
        break;
    }
    return c.dest;
}

// ---- Products, dot products, interpolation and vector functions. ----

// Two or three arguments by the operand rule, in order.
struct Translated {
    char t[3][256];
    Translated(VPCall &c, Args &a, int n) {
        // Translated in argument order, so any lines written for the first operand stand before
        // those of the second. The copies keep each text when the next operand is translated.
        for (int i = 0; i < n; i++) str_copy(t[i], operand(c, a[i]), 256);
    }
    char *operator[](int k) { return t[k]; }
};

int widest(CVertexProgram *vp, const char *a, const char *b) {
    int wa = width(vp, a), wb = width(vp, b);
    return wa > wb ? wa : wb;
}

// Writes a * b, with a constant factor of 2 or 4, or with the result limited to 0..1. The two are
// separate cases: factor is 0 where sat is set.
char *binary_product(VPCall &c, int factor, bool sat) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    Translated t(c, a, 2);
    char rhs[600];
    switch (vp_target(vp)) {
    case VPT_GLSL:
    case VPT_HLSL:
        // Fitting comes before the text is built because it can change both operand texts.
        if (glsl(vp)) vp_glsl_fit(vp, t[0], t[1]);
        if (factor) snprintf(rhs, sizeof rhs, "%d.0 * %s * %s", factor, t[0], t[1]);
        else if (sat) snprintf(rhs, sizeof rhs, hlsl(vp) ? "clamp( %s * %s , 0.0f, 1.0f)" : "clamp( %s * %s , 0.0, 1.0)", t[0], t[1]);
        else snprintf(rhs, sizeof rhs, "%s * %s", t[0], t[1]);
        assign(c, c.dest, rhs, widest(vp, t[0], t[1]));
        break;
    case VPT_ARB:
    case VPT_CPU:
        if (factor == 2) {
            vp_line(vp, c.list, "ADD_SAT %s,%s,%s", t[0], t[0], t[0]);
            vp_line(vp, c.list, "MUL_SAT %s,%s,%s", c.dest, t[0], t[1]);
        } else if (factor == 4) {
            vp_line(vp, c.list, "ADD_SAT %s,%s,%s", t[0], t[0], t[0]);
            vp_line(vp, c.list, "ADD_SAT %s,%s,%s", t[1], t[1], t[1]);
            vp_line(vp, c.list, "MUL_SAT %s,%s,%s", c.dest, t[0], t[1]);
        } else {
            vp_line(vp, c.list, sat ? "MUL_SAT %s,%s,%s" : "MUL %s,%s,%s", c.dest, t[0], t[1]);
        }
        break;
    case VPT_ASM:
        vp_line(vp, c.list, factor == 2 ? "mul_x2 %s,%s,%s" : factor == 4 ? "mul_x4 %s,%s,%s" : sat ? "mul_sat %s,%s,%s" : "mul %s,%s,%s",
                c.dest, t[0], t[1]);
        break;
    }
    return c.dest;
}

// The result is one scalar taken from the operand's w, because the assembly reciprocal reads a
// single component and the high-level texts follow it.
char *reciprocal_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char *t = operand(c, a[0]);
    char rhs[300];
    switch (vp_target(vp)) {
    case VPT_GLSL:
    case VPT_HLSL:
        // A GLSL scalar has no component to name: it is read whole.
        if (glsl(vp) && width(vp, t) == 1) snprintf(rhs, sizeof rhs, "1.0 / %s", t);
        else snprintf(rhs, sizeof rhs, hlsl(vp) ? "1.0f / %s.w" : "1.0 / %s.w", t);
        assign(c, c.dest, rhs, 1);
        break;
    case VPT_ARB:
    case VPT_CPU: vp_line(vp, c.list, "RCP %s,%s.w", c.dest, t); break;
    case VPT_ASM: vp_line(vp, c.list, "rcp %s,%s.w", c.dest, t); break;
    }
    return c.dest;
}

// Three components enter the product whatever the operands hold in w. The high-level texts then
// spread the limited value through scalar_result, while the assembly instruction does so by
// itself.
char *dot_sat_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    Translated t(c, a, 2);
    char rhs[600];
    switch (vp_target(vp)) {
    case VPT_GLSL:
        snprintf(rhs, sizeof rhs, "clamp( dot( %s.xyz , %s.xyz ) , 0.0, 1.0 )", t[0], t[1]);
        scalar_result(c, rhs);
        break;
    case VPT_HLSL:
        snprintf(rhs, sizeof rhs, "saturate( dot( %s.xyz , %s.xyz ) )", t[0], t[1]);
        scalar_result(c, rhs);
        break;
    case VPT_ARB:
    case VPT_CPU: vp_line(vp, c.list, "DP3_SAT %s,%s,%s", c.dest, t[0], t[1]); break;
    case VPT_ASM: vp_line(vp, c.list, "dp3_sat %s,%s,%s", c.dest, t[0], t[1]); break;
    }
    return c.dest;
}

char *dotbx2_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    Translated t(c, a, 2);
    char t1[STR_POOL_TEXT], t2[STR_POOL_TEXT];
    str_copy(t1, vp_temporary(vp, "", c.e), (int)sizeof t1);
    str_copy(t2, vp_temporary(vp, "", c.e), (int)sizeof t2);
    str_copy(c.pool[3], t1, STR_POOL_TEXT);
    str_copy(c.pool[4], t2, STR_POOL_TEXT);
    char rhs[300];
    switch (vp_target(vp)) {
    case VPT_GLSL:
    case VPT_HLSL: {
        bool h = hlsl(vp);
        const char *half = h ? "float3( 0.5f, 0.5f, 0.5f)" : "vec3( 0.5, 0.5, 0.5)";
        vp_line(vp, c.list, "%s.xyz = %s.xyz - %s", t1, t[0], half);
        vp_line(vp, c.list, "%s.xyz = %s.xyz - %s", t2, t[1], half);
        snprintf(rhs, sizeof rhs, "dot( %s.xyz , %s.xyz )", t1, t2);
        // Each operand was shifted by one half but not doubled, and the two missing doublings give
        // the factor 4. For two operands of (1,1,1) the shifted product is 3 * 0.25 = 0.75, and
        // times 4 it is 3, the product of (1,1,1) with itself.
        scalar_result(c, rhs, h ? "4.0f * " : "4.0 * ");
        break;
    }
    case VPT_ARB:
    case VPT_CPU:
        vp_line(vp, c.list, "SUB %s,%s,zerocinq", t1, t[0]);
        vp_line(vp, c.list, "SUB %s,%s,zerocinq", t2, t[1]);
        vp_line(vp, c.list, "DP3_SAT %s,%s,%s", c.dest, t1, t2);
        break;
    case VPT_ASM:
        if (vp->model2x) {
            vp_line(vp, c.list, "sub %s,%s,%s", t1, t[0], "zerocinq");
            vp_line(vp, c.list, "sub %s,%s,%s", t2, t[1], "zerocinq");
            vp_line(vp, c.list, "dp3 %s,%s,%s", c.dest, t1, t2);
            vp_line(vp, c.list, "add %s,%s,%s", c.dest, c.dest, c.dest);
        } else {
            vp_line(vp, c.list, "dp3_x2 %s,%s_bias,-%s_bias", c.dest, t[0], t[1]);
        }
        break;
    }
    return c.dest;
}

// dot4 (four components) and dot (three).
char *dot_form(VPCall &c, bool four) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    Translated t(c, a, 2);
    if (high(vp)) {
        char x[2][260];
        for (int i = 0; i < 2; i++)
            snprintf(x[i], sizeof x[i], four || strchr(t[i], '.') ? "%s" : "%s.xyz", t[i]);
        char rhs[600];
        snprintf(rhs, sizeof rhs, "dot( %s , %s )", x[0], x[1]);
        // A destination with a selector takes the scalar in one line; a bare one has it spread
        // over its components.
        if (strchr(c.dest, '.')) assign(c, c.dest, rhs, 1);
        else scalar_result(c, rhs);
        return c.dest;
    }
    if (vp_target(vp) == VPT_ASM) vp_line(vp, c.list, four ? "dp4 %s,%s,%s" : "dp3 %s,%s,%s", c.dest, t[0], t[1]);
    else vp_line(vp, c.list, four ? "DP4 %s,%s,%s" : "DP3 %s,%s,%s", c.dest, t[0], t[1]);
    return c.dest;
}

// frc (a copy in GLSL) and fractionnal / frac / fract.
char *fraction_form(VPCall &c, bool frc) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char *t = operand(c, a[0]);
    switch (vp_target(vp)) {
    case VPT_GLSL: {
        char rhs[300];
        if (frc) snprintf(rhs, sizeof rhs, "%s", t);
        else snprintf(rhs, sizeof rhs, "fract( %s )", t);
        vp_glsl_assign(vp, c.list, c.dest, rhs, width(vp, t));
        return c.dest;
    }
    case VPT_HLSL: {
        char *out = output_name(c, t);
        if (frc && vp->dx10 && !vp->metal) vp_line(vp, c.list, "%s = %s", out, t);
        else vp_line(vp, c.list, vp->metal ? "%s = fract( %s )" : "%s = frac( %s )", out, t);
        return out;
    }
    case VPT_ASM: vp_line(vp, c.list, "frc %s,%s", c.dest, t); break;
    default: vp_line(vp, c.list, "FRC %s,%s", c.dest, t); break;
    }
    return c.dest;
}

// Chooses the second argument where the first is at least 0 and the third elsewhere, so a
// condition of exactly 0 takes the second.
char *compare_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char t[3][256];
    for (int i = 0; i < 3; i++) str_copy(t[i], operand(c, a[i]), 256);
    switch (vp_target(vp)) {
    case VPT_GLSL:
        vp_glsl_fit(vp, t[1], t[2]);
        if (strchr(t[0], '.')) {
            char rhs[900];
            int w = width(vp, t[0]);
            // The boolean vector becomes weights of 0 and 1, which is why the third argument
            // stands first in mix. A condition of (-0.5, 0.0) gives the weights (0, 1): x from the
            // third argument and y from the second.
            if (w > 1)
                // A vector condition chooses per component (GLSL's ?: takes
                // one boolean).
                snprintf(rhs, sizeof rhs, "mix( %s , %s , vec%d(greaterThanEqual( %s , vec%d(0.0) )) )", t[2], t[1], w,
                         t[0], w);
            else snprintf(rhs, sizeof rhs, "( %s >= 0.0 ) ? %s : %s", t[0], t[1], t[2]);
            vp_glsl_assign(vp, c.list, c.dest, rhs, w > 1 ? w : widest(vp, t[1], t[2]));
        } else {
            static const char comp[4] = {'x', 'y', 'z', 'w'};
            // Without a selector the condition is taken as four components, and GLSL's ?: needs
            // one boolean each time, so each component has a line of its own.
            for (char k : comp)
                vp_line(vp, c.list, "%s.%c = ( %s.%c >= 0.0 ) ? %s.%c : %s.%c", c.dest, k, t[0], k, t[1], k, t[2], k);
        }
        break;
    case VPT_HLSL: vp_line(vp, c.list, "%s = ( %s >= 0.0f ) ? %s : %s", c.dest, t[0], t[1], t[2]); break;
    case VPT_ASM: vp_line(vp, c.list, "cmp %s,%s,%s,%s", c.dest, t[0], t[1], t[2]); break;
    default: vp_line(vp, c.list, "CMP %s,%s,%s,%s", c.dest, t[0], t[1], t[2]); break;
    }
    return c.dest;
}

char *refract_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char t[3][256];
    for (int i = 0; i < 3; i++) str_copy(t[i], operand(c, a[i]), 256);
    if (!high(vp)) return c.dest;
    // The two vectors must have one type in GLSL's refract; the ratio is left out of this fitting
    // because it is narrowed to a scalar below.
    if (glsl(vp)) vp_glsl_fit(vp, t[0], t[1]);
    char eta[260];
    // GLSL's ratio of indices is a float.
    if (glsl(vp) && width(vp, t[2]) > 1) vp_narrow(t[2], 1, eta, (int)sizeof eta);
    else str_copy(eta, t[2], (int)sizeof eta);
    char rhs[900];
    // The result has the width of the first vector, which is read after the fitting above.
    snprintf(rhs, sizeof rhs, "refract( %s , %s , %s)", t[0], t[1], eta);
    assign(c, c.dest, rhs, width(vp, t[0]));
    return c.dest;
}

// One body for both names; sat adds the limit to 0..1 in each target's own way, by a clamp, a
// saturate call or the _SAT instruction.
char *mix_form(VPCall &c, bool sat) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char t[3][256];
    for (int i = 0; i < 3; i++) str_copy(t[i], operand(c, a[i]), 256);
    char rhs[900];
    switch (vp_target(vp)) {
    case VPT_GLSL:
        vp_glsl_fit(vp, t[0], t[1]);
        // GLSL has no saturate: the clamp gives its value.
        if (sat) snprintf(rhs, sizeof rhs, " clamp( mix( %s , %s , %s  ), 0.0, 1.0 )", t[0], t[1], t[2]);
        else snprintf(rhs, sizeof rhs, " mix( %s , %s , %s  )", t[0], t[1], t[2]);
        vp_glsl_assign(vp, c.list, c.dest, rhs, widest(vp, t[0], t[1]));
        break;
    case VPT_HLSL:
        // Metal has saturate as HLSL does but calls the interpolation mix, so just that name
        // differs.
        if (sat) vp_line(vp, c.list, vp->metal ? "%s = saturate( mix( %s , %s , %s) )" : "%s = saturate( lerp( %s , %s , %s) )",
                         c.dest, t[0], t[1], t[2]);
        else vp_line(vp, c.list, vp->metal ? "%s = mix( %s , %s , %s)" : "%s = lerp( %s , %s , %s)", c.dest, t[0], t[1], t[2]);
        break;
    case VPT_ASM: vp_line(vp, c.list, sat ? "lrp_sat %s,%s,%s,%s" : "lrp %s,%s,%s,%s", c.dest, t[0], t[1], t[2]); break;
    default: vp_line(vp, c.list, sat ? "LRP_SAT %s,%s,%s,%s" : "LRP %s,%s,%s,%s", c.dest, t[0], t[1], t[2]); break;
    }
    return c.dest;
}

char *smoothstep_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char t[3][256];
    for (int i = 0; i < 3; i++) str_copy(t[i], operand(c, a[i]), 256);
    if (!high(vp)) return c.dest;
    // All three texts are brought to one width; the result then has the width of the third, the
    // value being tested against the two edges.
    if (glsl(vp)) vp_glsl_fit(vp, t[0], t[1], t[2]);
    char rhs[900];
    snprintf(rhs, sizeof rhs, "smoothstep( %s , %s , %s )", t[0], t[1], t[2]);
    assign(c, c.dest, rhs, width(vp, t[2]));
    return c.dest;
}

// Scales the xyz of the operand to length 1. On the high-level path a destination with room for w
// gets 0 there, so it can serve as a direction in a four-component product.
char *normalize_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char *t = operand(c, a[0]);
    switch (vp_target(vp)) {
    case VPT_GLSL:
    case VPT_HLSL: {
        const char *s = vp_selector(c.dest);
        // With a destination such as "n.xyz" and a bare operand v, one line with "normalize( v.xyz
        // )" is written at width 3. An operand that is itself narrowed, such as "v.xy", is
        // normalized at its own width.
        if (glsl(vp) && s && strlen(s) < 4) {
            // Components the destination's selector lacks cannot be named
            // through it: the normal of the xyz in one line, no w.
            const char *ts = vp_selector(t);
            const bool whole = !ts || strlen(ts) == 4;
            char rhs[300];
            snprintf(rhs, sizeof rhs, whole ? "normalize( %s.xyz )" : "normalize( %s )", t);
            vp_glsl_assign(vp, c.list, c.dest, rhs, whole ? 3 : width(vp, t));
            break;
        }
        vp_line(vp, c.list, "%s.xyz = normalize( %s.xyz )", c.dest, t);
        vp_line(vp, c.list, hlsl(vp) ? "%s.w = 0.0f" : "%s.w = 0.0", c.dest);
        break;
    }
    case VPT_CPU: {
        // The operand's product with itself gives the squared length, its inverse root the scale,
        // and the last step multiplies. The scale needs a temporary because the operand is read
        // again at the end.
        char *tmp = vp_temporary(vp, "", c.e);
        vp_cpu(vp, EVP_DP3, tmp, t, t);
        vp_cpu(vp, EVP_RSQ, tmp, tmp, nullptr);
        vp_cpu(vp, EVP_MUL, c.dest, t, tmp);
        break;
    }
    default: {
        char *tmp = vp_temporary(vp, "", c.e);
        vp_line(vp, c.list, "%s %s,%s,%s", vp_inst(vp, VPI_DP3), tmp, t, t);
        // DP3 without a mask writes its scalar to the four components, so w holds the squared
        // length and can feed the one-component root.
        vp_line(vp, c.list, "%s %s,%s.w", vp_inst(vp, VPI_RSQ), tmp, tmp);
        vp_line(vp, c.list, "%s %s,%s,%s", vp_inst(vp, VPI_MUL), c.dest, t, tmp);
        break;
    }
    }
    return copy_of_dest(c);
}

// The assembly path has no length instruction and inverts the inverse root: for (3,4,0) the
// product is 25, RSQ gives 0.2 and RCP gives 5. The squared form has a text for the high-level
// targets only; elsewhere the destination is returned unset.
char *length_form(VPCall &c, bool squared) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char *t = operand(c, a[0]);
    char rhs[400];
    if (high(vp)) {
        if (squared) snprintf(rhs, sizeof rhs, "%s.x*%s.x + %s.y*%s.y + %s.z*%s.z ", t, t, t, t, t, t);
        else snprintf(rhs, sizeof rhs, "length( %s )", t);
        assign(c, c.dest, rhs, 1);
        return squared ? c.dest : copy_of_dest(c);
    }
    if (squared) return c.dest;
    char *tmp = vp_temporary(vp, "", c.e);
    if (vp_target(vp) == VPT_CPU) {
        // The squared length goes into the temporary the root reads, as in
        // the assembly texts: in the destination it would leave the root
        // reading a register nothing wrote.
        vp_cpu(vp, EVP_DP3, tmp, t, t);
        vp_cpu(vp, EVP_RSQ, tmp, tmp, nullptr);
        vp_cpu(vp, EVP_RCP, c.dest, tmp, nullptr);
    } else {
        vp_line(vp, c.list, "%s %s,%s,%s", vp_inst(vp, VPI_DP3), tmp, t, t);
        vp_line(vp, c.list, "%s %s,%s.w", vp_inst(vp, VPI_RSQ), tmp, tmp);
        vp_line(vp, c.list, "%s %s,%s.w", vp_inst(vp, VPI_RCP), c.dest, tmp);
    }
    return copy_of_dest(c);
}

// The same steps as length_form without the last reciprocal: the inverse root of the squared
// length is already the answer, 0.2 for (3,4,0).
char *inverse_length_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char *t = operand(c, a[0]);
    if (high(vp)) {
        char rhs[300];
        snprintf(rhs, sizeof rhs, hlsl(vp) ? "1.0f / length(%s.xyz)" : "1.0 / length(%s.xyz)", t);
        assign(c, c.dest, rhs, 1);
        return copy_of_dest(c);
    }
    char *tmp = vp_temporary(vp, "", c.e);
    if (vp_target(vp) == VPT_CPU) {
        vp_cpu(vp, EVP_DP3, tmp, t, t);
        vp_cpu(vp, EVP_RSQ, c.dest, tmp, nullptr);
    } else {
        vp_line(vp, c.list, "%s %s,%s,%s", vp_inst(vp, VPI_DP3), tmp, t, t);
        vp_line(vp, c.list, "%s %s,%s.w", vp_inst(vp, VPI_RSQ), c.dest, tmp);
    }
    return copy_of_dest(c);
}

// The lighting instruction exists for the emulator and the assembly texts. The high-level targets
// get a plain copy of the operand, fitted in GLSL when the widths differ.
char *lit_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char *t = operand(c, a[0]);
    if (high(vp)) {
        if (!glsl(vp) || width(vp, t) == vp->operand_width(c.dest)) vp_line(vp, c.list, "%s = %s;", c.dest, t);
        else vp_glsl_assign(vp, c.list, c.dest, t, width(vp, t));
    } else if (vp_target(vp) == VPT_CPU) {
        vp_cpu(vp, EVP_LIT_OP, c.dest, t, nullptr);
    } else {
        vp_line(vp, c.list, "%s %s,%s", vp_inst(vp, VPI_LIT), c.dest, t);
    }
    return copy_of_dest(c);
}

// Expands 0..1 to -1..1, so 0.75 becomes 2 * (0.75 - 0.5) = 0.5. In Direct3D assembly the _bx2
// source modifier does this inside a move.
char *bx2_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char *t = operand(c, a[0]);
    if (high(vp)) {
        static const char *const g[5] = {"vec4(0.5,0.5,0.5,0.5)", "0.5", "vec2(0.5,0.5)", "vec3(0.5,0.5,0.5)",
                                         "vec4(0.5,0.5,0.5,0.5)"};
        static const char *const h[5] = {"float4(0.5f,0.5f,0.5f,0.5f)", "0.5f", "float2(0.5f,0.5f)",
                                         "float3(0.5f,0.5f,0.5f)", "float4(0.5f,0.5f,0.5f,0.5f)"};
        int n = vp->numberswz(c.dest);
        // The constant has as many components as the destination's selector; a count outside 1 to
        // 4 uses the four-component one, as does entry 0 of the tables.
        const char *half = (hlsl(vp) ? h : g)[n >= 1 && n <= 4 ? n : 4];
        vp_line(vp, c.list, "%s = 2.0 * (%s - %s)", c.dest, t, half);
    } else if (vp_target(vp) == VPT_ASM) {
        vp_line(vp, c.list, "%s %s,%s_bx2", vp_inst(vp, VPI_MOV), c.dest, t);
    }
    return c.dest;
}

// ---- Exponentials, rounding, roots, trigonometry, vector helpers. ----

enum Series { S_NONE, S_SIN, S_COS, S_TAN, S_ASIN, S_ACOS, S_ATAN };

// A polynomial series in a temporary t, for the assembly texts (which have
// no instruction for these functions): Horner's rule on x squared with the
// built-in constant vectors; sin and cos first reduce x to one turn.
void series(VPCall &c, Series kind, const char *x) {
    CVertexProgram *vp = c.vp;
    char t[STR_POOL_TEXT];
    str_copy(t, vp_temporary(vp, "", c.e), (int)sizeof t);
    const char *mov = vp_inst(vp, VPI_MOV), *mul = vp_inst(vp, VPI_MUL), *mad = vp_inst(vp, VPI_MAD);
    const char *add = vp_inst(vp, VPI_ADD);
    char tm[64], k1[64], k2[64], k3[64], k4[64];
    // The five constant names are copied into buffers of their own because they are needed
    // together in the lines below.
    str_copy(tm, vp->var((char *)"trigo_mod", 0), (int)sizeof tm);
    str_copy(k1, vp->var((char *)"trigo_cst", 0), (int)sizeof k1);
    str_copy(k2, vp->var((char *)"trigo_cst2", 0), (int)sizeof k2);
    str_copy(k3, vp->var((char *)"trigo_cst3", 0), (int)sizeof k3);
    str_copy(k4, vp->var((char *)"trigo_cst4", 0), (int)sizeof k4);
    vp_line(vp, c.list, "%s %s.x,%s.x", mov, t, x);
    if (kind == S_COS || kind == S_SIN) {
        // The cosine is computed as the sine of x plus a quarter turn, so both share one reduction
        // and one set of coefficients. The shift has to come before the reduction, or the sum
        // could leave the range of the polynomial.
        if (kind == S_COS) vp_line(vp, c.list, "%s %s.x,%s.x,%s.y", add, t, t, k1);
        // x / 2pi + 1/2, its fraction, back to [-pi, pi).
        vp_line(vp, c.list, "%s %s.x,%s.x,%s.y,%s.w", mad, t, t, tm, k2);
        vp_line(vp, c.list, "%s %s.x,%s.x", vp->api == 0 ? "frc" : "FRC", t, t);
        vp_line(vp, c.list, "%s %s.x,%s.x,%s.z,-%s.x", mad, t, t, tm, tm);
    }
    vp_line(vp, c.list, "%s %s.y,%s.x,%s.x", mul, t, t, t);
    // The coefficients of x^7, x^5, x^3 and x.
    char co[4][80];
    auto set = [&](const char *a, const char *b, const char *cc, const char *d) {
        str_copy(co[0], a, 80), str_copy(co[1], b, 80), str_copy(co[2], cc, 80), str_copy(co[3], d, 80);
    };
    char n[4][80];
    // The minus signs are written here as source negation: the x^7 and x^3 terms of the sine are
    // subtracted while the constants are used as they stand. The coefficient of x, n[3], serves
    // all the series.
    snprintf(n[0], 80, "-%s.z", k2), snprintf(n[1], 80, "%s.y", k2), snprintf(n[2], 80, "-%s.x", k2),
        snprintf(n[3], 80, "%s.z", k1);
    if (kind == S_SIN || kind == S_COS) set(n[0], n[1], n[2], n[3]);
    char q[4][80];
    if (kind == S_TAN) {
        snprintf(q[0], 80, "%s.z", k3), snprintf(q[1], 80, "%s.y", k3), snprintf(q[2], 80, "%s.x", k3);
        set(q[0], q[1], q[2], n[3]);
    } else if (kind == S_ATAN) {
        snprintf(q[0], 80, "%s.z", k4), snprintf(q[1], 80, "%s.y", k4), snprintf(q[2], 80, "%s.x", k4);
        set(q[0], q[1], q[2], n[3]);
    } else if (kind == S_ASIN || kind == S_ACOS) {
        // The x^7 and x^5 terms share one constant here, so q[1] is not filled.
        snprintf(q[0], 80, "%s.x", k1), snprintf(q[2], 80, "%s.x", k2);
        set(q[0], q[0], q[2], n[3]);
    }
    // These lines form ((c7 * x2 + c5) * x2 + c3) * x2 + c1 with x2 = x * x; the final
    // multiplication by x turns it into the odd polynomial c7 x^7 + c5 x^5 + c3 x^3 + c1 x.
    vp_line(vp, c.list, "%s %s.z,%s.y,%s,%s", mad, t, t, co[0], co[1]);
    vp_line(vp, c.list, "%s %s.z,%s.z,%s.y,%s", mad, t, t, t, co[2]);
    vp_line(vp, c.list, "%s %s.z,%s.z,%s.y,%s", mad, t, t, t, co[3]);
    if (kind == S_ACOS) {
        // pi/2 - asin x.
        vp_line(vp, c.list, "%s %s.w,%s.z,%s.x", mul, t, t, t);
        // The arcsine stands in t.w and is subtracted from the constant, so the destination is
        // written just once, after the last use of t.
        vp_line(vp, c.list, "%s %s,%s.y,-%s.w", add, c.dest, k1, t);
        return;
    }
    vp_line(vp, c.list, "%s %s,%s.z,%s.x", mul, c.dest, t, t);
}

// One row describes a function of one operand for each target. The text is a printf format with
// exactly two %s, the destination and then the operand, and inst is read only when asm_kind is 1.
struct OneArg {
    const char *name;
    const char *text;      // GLSL and HLSL line; null when none
    int cpu;               // emulator opcode, -1 when none
    VPInst inst;           // assembly instruction when asm_kind is 1
    int asm_kind;          // 0 none, 1 one instruction, 2 max(a, -a), 3 series
    Series series_kind;
};

// The rows are tried by prefix from the top, so log2 must stand before log and exp2 before exp;
// otherwise "log2(x)" would be written as a natural logarithm.
const OneArg kOneArgs[] = {
    {"log2", "%s = log2( %s )", EVP_LOG_OP, VPI_LOG, 1, S_NONE},
    {"log", "%s = log( %s )", -1, VPI_LOG, 0, S_NONE},
    {"exp2", "%s = exp2( %s )", EVP_EXP_OP, VPI_EXP, 1, S_NONE},
    {"exp", "%s = exp( %s )", -1, VPI_EXP, 0, S_NONE},
    {"abs", "%s = abs( %s )", EVP_ABS_OP, VPI_MAX, 2, S_NONE},
};
// With asm_kind 0 the assembly texts get no line, and VPI_MOV merely fills the field. Of these
// rows only floor has an emulator opcode.
const OneArg kRounding[] = {
    {"floor", "%s = floor( %s )", EVP_FLOOR_OP, VPI_MOV, 0, S_NONE},
    {"trunc", "%s = trunc( %s )", -1, VPI_MOV, 0, S_NONE},
    {"round", "%s = round( %s )", -1, VPI_MOV, 0, S_NONE},
    {"degrees", "%s = degrees( %s )", -1, VPI_MOV, 0, S_NONE},
    {"radians", "%s = radians( %s )", -1, VPI_MOV, 0, S_NONE},
};
const OneArg kRoots[] = {
    {"rsqrt", "%s = rsqrt( %s )", EVP_RSQ, VPI_RSQ, 0, S_NONE},
    {"sqrt", "%s = sqrt( %s )", -1, VPI_MOV, 0, S_NONE},
};
// The constant in the atan row suits GLSL's two-argument form; one_arg_form writes HLSL's
// one-argument atan itself.
const OneArg kTrig[] = {
    {"atan", "%s = atan( %s , 1.0 )", EVP_ATAN_OP, VPI_MOV, 3, S_ATAN},
    {"tan", "%s = tan( %s )", EVP_TAN_OP, VPI_MOV, 3, S_TAN},
    {"asin", "%s = asin( %s )", EVP_ASIN_OP, VPI_MOV, 3, S_ASIN},
    {"sin", "%s = sin( %s )", EVP_SIN_OP, VPI_MOV, 3, S_SIN},
    {"acos", "%s = acos( %s )", EVP_ACOS_OP, VPI_MOV, 3, S_ACOS},
    {"cos", "%s = cos( %s )", EVP_COS_OP, VPI_MOV, 3, S_COS},
};

// The GLSL of the legacy profile has no trunc, round or rsqrt, and no atan
// of a vector and a float: the same values in the functions it has.
void glsl_one_arg(VPCall &c, const OneArg &f, const char *out, const char *t, int w) {
    char rhs[400];
    // Truncation goes toward zero, so the floor is taken of the absolute value and the sign put
    // back: -1.5 gives -1 * 1 = -1, where a plain floor would give -2.
    if (!strcmp(f.name, "trunc")) snprintf(rhs, sizeof rhs, "sign( %s ) * floor( abs( %s ) )", t, t);
    else if (!strcmp(f.name, "round")) snprintf(rhs, sizeof rhs, "floor( %s + 0.5 )", t);
    else if (!strcmp(f.name, "rsqrt")) snprintf(rhs, sizeof rhs, "inversesqrt( %s )", t);
    else if (!strcmp(f.name, "atan") && w > 1) snprintf(rhs, sizeof rhs, "atan( %s , vec%d(1.0) )", t, w);
    else {
        char line[400];
        // An empty destination turns "%s = log2( %s )" into " = log2( x )", and leaving out its
        // first three characters gives the bare right-hand side. A new row must therefore keep
        // exactly "%s = " at its start.
        snprintf(line, sizeof line, f.text, "", t);
        // The text after "%s = " of the table's line.
        str_copy(rhs, line + 3, (int)sizeof rhs);
    }
    vp_glsl_assign(c.vp, c.list, out, rhs, w);
}

char *one_arg_form(VPCall &c, const OneArg &f) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char *t = operand(c, a[0]);
    // An operand with more components than the destination can hold is marked as an error, but the
    // translation goes on and still writes its line.
    if (vp->numberswz(t) > vp->numberswz(c.dest)) vp->error_marks[VP_ERR_MODIFIERS] = 1;
    char *out = output_name(c, t);
    switch (vp_target(vp)) {
    case VPT_GLSL: glsl_one_arg(c, f, out, t, width(vp, t)); return out;
    case VPT_HLSL:
        // The table's text passes a second argument that HLSL's atan does not take. This line also
        // writes to c.dest, so c.dest is what it returns.
        if (!strcmp(f.name, "atan")) {
            vp_line(vp, c.list, "%s = atan( %s )", c.dest, t);
            return c.dest;
        }
        vp_line(vp, c.list, f.text, out, t);
        return out;
    case VPT_CPU:
        // A row without an opcode emits nothing for the emulator and hands back the destination as
        // it was.
        if (f.cpu >= 0) vp_cpu(vp, f.cpu, c.dest, t, nullptr);
        return c.dest;
    default:
        break;
    }
    if (f.asm_kind == 1) {
        // The temporary has the argument's number of components, so the logarithm writes no more
        // than were asked for; a count outside 1 to 3 uses the whole register.
        if (f.inst == VPI_LOG) {
            // Through a temporary of the argument's width.
            static const char *const sel[4] = {"", ".x", ".xy", ".xyz"};
            int n = vp->numberswz(t);
            char *tmp = vp_temporary(vp, n >= 1 && n <= 3 ? sel[n] : "", c.e);
            vp_line(vp, c.list, "%s %s,%s", vp_inst(vp, f.inst), tmp, t);
            vp_line(vp, c.list, "%s %s,%s", vp_inst(vp, VPI_MOV), c.dest, tmp);
        } else {
            vp_line(vp, c.list, "%s %s,%s", vp_inst(vp, f.inst), c.dest, t);
        }
    } else if (f.asm_kind == 2) {
        // There is no absolute-value instruction in use here: the larger of t and -t has the same
        // value, 3 for t = -3.
        vp_line(vp, c.list, "%s %s,%s,-%s", vp_inst(vp, VPI_MAX), c.dest, t, t);
    } else if (f.asm_kind == 3) {
        // Direct3D assembly with model2x has sincos, which puts the cosine in x and the sine in y;
        // the component written here follows from that. The other cases are computed by the
        // series.
        bool sincos = vp_target(vp) == VPT_ASM && vp->model2x && (f.series_kind == S_SIN || f.series_kind == S_COS);
        if (sincos) {
            char comp = f.series_kind == S_SIN ? 'y' : 'x';
            // The instruction takes a scalar source, so an operand without a selector is read
            // through ".x".
            if (vp_selector(t)) vp_line(vp, c.list, "sincos %s.%c,%s,%s,%s", c.dest, comp, t, "sc1", "sc2");
            else vp_line(vp, c.list, "sincos %s.%c,%s.x,%s,%s", c.dest, comp, t, "sc1", "sc2");
        } else {
            series(c, f.series_kind, t);
        }
    }
    return c.dest;
}

char *rsq_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char *t = operand(c, a[0]);
    if (glsl(vp)) {
        char rhs[300];
        snprintf(rhs, sizeof rhs, "1.0 / sqrt( %s )", t);
        vp_glsl_assign(vp, c.list, c.dest, rhs, width(vp, t));
    } else if (vp_target(vp) == VPT_CPU) {
        vp_cpu(vp, EVP_RSQ, c.dest, t, nullptr);
    }
    return c.dest;
}

char *atan2_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    Translated t(c, a, 2);
    char rhs[600];
    if (glsl(vp)) {
        // GLSL's two-argument atan needs both operands of one type, so they are fitted before the
        // text is built.
        vp_glsl_fit(vp, t[0], t[1]);
        snprintf(rhs, sizeof rhs, "atan( %s , %s )", t[0], t[1]);
        vp_glsl_assign(vp, c.list, c.dest, rhs, widest(vp, t[0], t[1]));
    } else if (hlsl(vp)) {
        vp_line(vp, c.list, "%s = atan2( %s, %s )", c.dest, t[0], t[1]);
    }
    return c.dest;
}

// Reads a loop counter as a float. The counter's name is a letter followed by its number, so
// iter(1) into "r0" gives "r0.x = (float) b1" in HLSL, and "r0.x" is returned.
char *iter_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    int n = atoi(a[0]);
    // n indexes the four letters below, so any other number is refused before it is used.
    if (n < 0 || n > 3) {
        // The counter letters are a, b, c and d.
        vp->error_marks[VP_ERR_SYNTAX] = 1;
        return c.dest;
    }
    if (!high(vp)) return c.dest;
    char *d = c.dest;
    // A float local is a scalar: it has no selector to take.
    if (!strchr(c.dest, '.') && !(glsl(vp) && vp->float_local(c.dest))) {
        d = c.pool[2];
        snprintf(d, STR_POOL_TEXT, "%.58s.x", c.dest);
    }
    vp_line(vp, c.list, hlsl(vp) ? "%s = (float) %c%d" : "%s = float(%c%d)", d, "abcd"[n], n);
    return d;
}

char *tangent_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args args(c);
    Translated t(c, args, 2);
    const char *a = t[0], *b = t[1];
    switch (vp_target(vp)) {
    case VPT_GLSL:
    case VPT_HLSL: {
        bool h = hlsl(vp);
        char tmp[STR_POOL_TEXT];
        str_copy(tmp, vp_temporary(vp, "", c.e), (int)sizeof tmp);
        str_copy(c.pool[3], tmp, STR_POOL_TEXT);
        vp_line(vp, c.list, "%s.xyz = cross( %s.xyz, %s.xyz )", c.dest, a, b);
        vp_line(vp, c.list, "%s.xyz = cross( %s(0.0,-%s.z,-%s.y), %s.xyz )", tmp, h ? "float3" : "vec3", a, a, b);
        if (h) {
            // The second candidate replaces the first when it is longer. This keeps a usable
            // vector when the first cross product comes out near zero because a and b are almost
            // parallel.
            vp_line(vp, c.list, "if ( length(%s.xyz) < length(%s.xyz) ) %s.xyz=%s.xyz", c.dest, tmp, c.dest, tmp);
        } else {
            char line[300];
            snprintf(line, sizeof line, "if ( length(%s.xyz) < length(%s.xyz) )", c.dest, tmp);
            vp->AddLine00(c.list, line);
            vp->AddLine00(c.list, "{");
            vp_line(vp, c.list, "%s.xyz=%s.xyz", c.dest, tmp);
            vp->AddLine00(c.list, "}");
        }
        vp_line(vp, c.list, "%s.w = 0.0", c.dest);
        break;
    }
    case VPT_CPU: vp_cpu(vp, EVP_TGT_OP, c.dest, a, b); break;
    default: {
        char tmp[STR_POOL_TEXT];
        str_copy(tmp, vp_temporary(vp, "", c.e), (int)sizeof tmp);
        // The cross product in two instructions: a.yzx * b.zxy, then minus a.zxy * b.yzx. For a =
        // (1,0,0) and b = (0,1,0) the first gives (0,0,1) and the second subtracts 0. The first
        // half goes to a temporary so that the destination may be one of the operands.
        vp_line(vp, c.list, "%s %s,%s.yzxw,%s.zxyw", vp_inst(vp, VPI_MUL), tmp, a, b);
        vp_line(vp, c.list, "%s %s,-%s.zxyw,%s.yzxw,%s", vp_inst(vp, VPI_MAD), c.dest, a, b, tmp);
        break;
    }
    }
    return c.dest;
}

// reflect (GLSL and HLSL) and mod (fmod in HLSL).
char *two_arg_function(VPCall &c, const char *glsl_text, const char *hlsl_text) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    Translated t(c, a, 2);
    if (glsl(vp)) {
        vp_glsl_fit(vp, t[0], t[1]);
        char rhs[600];
        snprintf(rhs, sizeof rhs, glsl_text, t[0], t[1]);
        // The first operand's width is read after the fitting, which can have changed its text.
        vp_glsl_assign(vp, c.list, c.dest, rhs, width(vp, t[0]));
    } else if (hlsl(vp)) {
        char rhs[600];
        snprintf(rhs, sizeof rhs, hlsl_text, t[0], t[1]);
        vp_line(vp, c.list, "%s = %s", c.dest, rhs);
    }
    return c.dest;
}

// ---- Blended transforms and clamp. ----

char *blend_form(VPCall &c, bool five, bool normal) {
    CVertexProgram *vp = c.vp;
    const char *in = str_return_parentheses(c.e);
    char list[256];
    str_copy(list, in ? in : "", (int)sizeof list);
    char *raw[16] = {nullptr};
    int n = vp->multiple_argument_parse_virg(list, raw);
    char arg[5][256];
    int need = five ? 5 : 4;
    for (int i = 0; i < need; i++) {
        char empty[1] = "";
        // A missing argument is translated from an empty text, so each entry of arg[] that is read
        // below has been set.
        str_copy(arg[i], vp->var(i < n && raw[i] ? raw[i] : empty, 0), 256);
    }
    char t[STR_POOL_TEXT];
    str_copy(t, vp_temporary(vp, "", c.e), (int)sizeof t);
    str_copy(c.pool[2], t, STR_POOL_TEXT);
    const char *m = arg[need - 1];
    VPTarget tg = vp_target(vp);
    // The three components of each argument; a GLSL scalar (a weight such
    // as "w.x") has none to name and is read whole.
    char x3[4][260];
    for (int i = 0; i < need - 1; i++)
        snprintf(x3[i], sizeof x3[i], tg == VPT_GLSL && width(vp, arg[i]) == 1 ? "%s" : "%s.xyz", arg[i]);
    if (tg == VPT_CPU) {
        if (five) {
            vp_cpu(vp, EVP_MUL, t, arg[0], arg[2]);
            // The destination serves as a second work register for the other product. It is
            // overwritten by the transform at the end in any case.
            vp_cpu(vp, EVP_MUL, c.dest, arg[1], arg[3]);
            vp_cpu(vp, EVP_ADD, t, t, c.dest);
        } else {
            vp_cpu(vp, EVP_SUB, t, arg[1], arg[0]);
            vp_cpu(vp, EVP_MUL, t, t, arg[2]);
            vp_cpu(vp, EVP_ADD, t, t, arg[0]);
        }
        // The emulator has the whole matrix product as one operation, so no rows are named here.
        vp_cpu(vp, normal ? EVP_M3X3 : EVP_M4X4, c.dest, t, m);
        return c.dest;
    }
    if (tg == VPT_GLSL || tg == VPT_HLSL) {
        bool h = tg == VPT_HLSL;
        if (five) {
            vp_line(vp, c.list, "%s.xyz = %s * %s", t, x3[0], x3[2]);
            vp_line(vp, c.list, "%s.xyz = %s * %s + %s.xyz", t, x3[1], x3[3], t);
        } else {
            vp_line(vp, c.list, "%s.xyz = %s - %s", t, x3[1], x3[0]);
            // With 2 and 6 blended at weight 0.25, the line above leaves 4 and this one gives 4 *
            // 0.25 + 2 = 3.
            vp_line(vp, c.list, "%s.xyz = %s.xyz * %s + %s", t, t, x3[2], x3[0]);
        }
        if (five && normal && !h) {
            // The normal from the first three columns, each against t.
            vp_line(vp, c.list, "%s.x = dot( %s[0].xyz , %s.xyz )", c.dest, m, t);
            vp_line(vp, c.list, "%s.y = dot( %s[1].xyz , %s.xyz )", c.dest, m, t);
            vp_line(vp, c.list, "%s.z = dot( %s[2].xyz , %s.xyz )", c.dest, m, t);
            vp_line(vp, c.list, "%s.w = 0.0", c.dest);
            return c.dest;
        }
        // The w decides whether the matrix's translation takes part: 1 for a position, 0 for a
        // normal.
        if (!(five && normal)) vp_line(vp, c.list, normal ? (h ? "%s.w = 0.0f" : "%s.w = 0.0") : (h ? "%s.w = 1.0f" : "%s.w = 1.0"), t);
        // GLSL and Metal multiply with the matrix on the left and a column vector on the right;
        // HLSL uses mul with the vector first.
        if (!h || vp->metal) vp_line(vp, c.list, "%s = %s * %s", c.dest, m, t);
        else if (five && !normal) vp_line(vp, c.list, "%s = mul( %s ,  %s )", c.dest, t, m);
        else if (!five && normal) vp_line(vp, c.list, "%s = mul( %s , %s)", c.dest, t, m);
        else vp_line(vp, c.list, "%s = mul( %s , %s )", c.dest, t, m);
        if (five && normal) vp_line(vp, c.list, "%s.w = 0.0f", c.dest);
        return c.dest;
    }
    // The assembly texts: the blend, then the rows of the matrix.
    const char *mul = vp_inst(vp, VPI_MUL), *mad = vp_inst(vp, VPI_MAD);
    if (five) {
        vp_line(vp, c.list, "%s %s.xyz,%s,%s", mul, t, arg[0], arg[2]);
        vp_line(vp, c.list, "%s %s.xyz,%s,%s,%s", mad, t, arg[1], arg[3], t);
    } else {
        // The difference a1 - a0 is written as an addition of the negated operand; the MAD then
        // scales it by the weight and adds a0 back.
        vp_line(vp, c.list, "%s %s.xyz,%s,-%s", vp_inst(vp, VPI_ADD), t, arg[1], arg[0]);
        vp_line(vp, c.list, "%s %s.xyz,%s,%s,%s", mad, t, t, arg[2], arg[0]);
    }
    char cst[64];
    str_copy(cst, vp->var((char *)"trigo_cst", 0), (int)sizeof cst);
    if (tg == VPT_ASM) {
        if (normal) {
            vp_line(vp, c.list, "m3x3 %s.xyz,%s,%s", c.dest, t, m);
            vp_line(vp, c.list, "mov %s.w,%s.x", c.dest, cst);
        } else {
            vp_line(vp, c.list, "m4x4 %s,%s,%s", c.dest, t, m);
        }
        return c.dest;
    }
    char prefix[1024];
    int row = 0;
    // The ARB text has no matrix instruction, so the matrix's name is split into the part before
    // its row number and the number itself. Starting at row 4, a position uses rows 4 to 7 and a
    // normal rows 4 to 6, one for each component written.
    str_translate_format(m, prefix, &row);
    static const char comps[4] = {'x', 'y', 'z', 'w'};
    for (int k = 0; k < (normal ? 3 : 4); k++)
        vp_line(vp, c.list, normal ? "DP3 %s.%c,%s,%s%d]" : "DP4 %s.%c,%s,%s%d]", c.dest, comps[k], t, prefix, row + k);
    if (normal) vp_line(vp, c.list, "MOV %s.w,%s.x", c.dest, cst);
    return c.dest;
}

char *clamp_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char t[3][256];
    for (int i = 0; i < 3; i++) str_copy(t[i], operand(c, a[i]), 256);
    // The output name follows the first operand as it was translated; it is taken before the
    // fitting can change that text.
    char *out = output_name(c, t[0]);
    if (glsl(vp)) vp_glsl_fit(vp, t[0], t[1], t[2]);
    char rhs[900];
    snprintf(rhs, sizeof rhs, "clamp( %s , %s , %s )", t[0], t[1], t[2]);
    if (glsl(vp)) vp_glsl_assign(vp, c.list, out, rhs, width(vp, t[0]));
    else vp_line(vp, c.list, "%s = %s", out, rhs);
    return out;
}

// ---- The second half. ----

char *saturate_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char *t = operand(c, a[0]);
    char *out = output_name(c, t);
    if (glsl(vp)) {
        char rhs[300];
        snprintf(rhs, sizeof rhs, "clamp( %s, 0.0, 1.0 )", t);
        vp_glsl_assign(vp, c.list, out, rhs, width(vp, t));
    } else if (hlsl(vp)) {
        vp_line(vp, c.list, "%s = saturate( %s )", out, t);
    }
    return out;
}

// Splits a value over two channels: x keeps the fraction of 256 v and y its whole part divided by
// 256. For v = 0.7, 256 v is 179.2, so x is 0.2 and y is 179 / 256; z and w are cleared.
char *value_to_rgb_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char *t = operand(c, a[0]);
    if (!high(vp)) return c.dest;
    char x[260];
    // The value is a scalar, so an operand without a selector is read through its x.
    snprintf(x, sizeof x, str_last_char(t, '.') >= 0 ? "%s" : "%s.x", t);
    if (glsl(vp)) {
        vp_line(vp, c.list, "%s.x = fract( 256.0 * %s )", c.dest, x);
        vp_line(vp, c.list, "%s.y = floor( 256.0 * %s) / 256.0", c.dest, x);
        vp_line(vp, c.list, "%s.zw = vec2(0.0,0.0)", c.dest);
    } else {
        vp_line(vp, c.list, vp->metal ? "%s.x = fract( 256.0f * %s )" : "%s.x = frac( 256.0f * %s )", c.dest, x);
        vp_line(vp, c.list, "%s.y = trunc( 256.0f * %s) / 256.0f", c.dest, x);
        vp_line(vp, c.list, "%s.zw = float2(0.0f,0.0f)", c.dest);
    }
    return c.dest;
}

// The inverse of value_to_rgb_form: with r = 0.2 and g = 179 / 256 the sum is 179.2, and divided
// by 256 it is 0.7 again. A change to one of the two formulas needs the matching change in the
// other.
char *rgb_to_value_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char *t = operand(c, a[0]);
    if (!high(vp)) return c.dest;
    char rhs[300];
    snprintf(rhs, sizeof rhs, hlsl(vp) ? "(256.0f * %s.g + %s.r)/256.0f" : "(256.0 * %s.g + %s.r)/256.0", t, t);
    scalar_result(c, rhs);
    return c.dest;
}

// In GLSL a depth of -1 becomes 1 and a depth of 1 becomes 0, so the range is both halved and
// turned round. HLSL takes the value as it stands.
char *convert_clip_z_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char *t = operand(c, a[0]);
    if (glsl(vp)) {
        char rhs[300];
        snprintf(rhs, sizeof rhs, "0.5 - (0.5 * %s)", t);
        vp_glsl_assign(vp, c.list, c.dest, rhs, width(vp, t));
    } else if (hlsl(vp)) {
        vp_line(vp, c.list, "%s = %s", c.dest, t);
    }
    return c.dest;
}

// BoundsViewIntegrate (1 outside the view), BoundsViewAffect (0 outside)
// and BoundsView (1 inside, 0 outside).
char *bounds_form(VPCall &c, int kind) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char p[256];
    // Asked for without fitting, because the tests below name x, y and z even when the destination
    // has a single component.
    str_copy(p, operand(c, a[0], false), 256);
    if (!high(vp)) return c.dest;
    bool sel = str_last_char(c.dest, '.') >= 0;
    // Kinds 0 and 1 need a destination with a selector and otherwise write nothing; BoundsView
    // falls back to the destination's w.
    if (!sel && kind != 2) return c.dest;
    char d[80];
    snprintf(d, sizeof d, sel ? "%s" : "%s.w", c.dest);
    bool h = hlsl(vp);
    // A wider destination takes the value in each component (GLSL converts
    // no width by assignment).
    int dw = glsl(vp) ? vp->operand_width(d) : 1;
    // Writes the constant in the form the destination takes: "vec3(1.0)" for three components in
    // GLSL, "1.0" for one, and "1.0f" in HLSL.
    auto value = [&](const char *v, char *out) {
        if (dw > 1 && dw <= 4) snprintf(out, 32, "vec%d(%s)", dw, v);
        else snprintf(out, 32, "%s%s", v, h ? "f" : "");
    };
    char one[32], set[32];
    value("1.0", one);
    value(kind == 0 ? "1.0" : "0.0", set);
    // Only BoundsView sets the value for a point inside. The other two kinds write outside the
    // view alone, so their destination must already hold a value.
    if (kind == 2) vp_line(vp, c.list, "%s = %s", d, one);
    static const char *const conds[5] = {"if (%s.x < %s%s)", "if (%s.y < %s%s)", "if (%s.x > %s%s)", "if (%s.y > %s%s)",
                                         "if (%s.z < %s%s)"};
    static const char *const limits[5] = {"0.0005", "0.0005", "0.9995", "0.9995", "0.0"};
    // The five tests are independent lines that store the same value, so their order is free and
    // one that holds is enough. The point (0.5, 0.9998, 0.2) fails at y > 0.9995 alone.
    for (int i = 0; i < 5; i++) {
        char cond[300];
        snprintf(cond, sizeof cond, conds[i], p, limits[i], h ? "f" : "");
        if (h) {
            vp_line(vp, c.list, "%s %s = %s", cond, d, set);
        } else {
            vp->AddLine(c.list, cond);
            vp->AddLine00(c.list, "{");
            vp_line(vp, c.list, "%s = %s", d, set);
            vp->AddLine00(c.list, "}");
        }
    }
    return c.dest;
}

// Maps clip coordinates from -1..1 to texture coordinates 0..1. HLSL also turns y round, as its
// texture rows start at the top: the corner (-1, 1) becomes (0, 1) in GLSL and (0, 0) in HLSL.
char *scale_to_secondary_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char *t = operand(c, a[0]);
    if (!high(vp)) return c.dest;
    bool sel = str_last_char(t, '.') >= 0;
    if (glsl(vp)) {
        if (!sel) {
            vp_line(vp, c.list, "%s.xy = vec2(0.5,0.5) + vec2(0.5,0.5) * %s.xy", c.dest, t);
        } else {
            char rhs[300];
            // An operand with a selector is taken as already holding the two components, so no
            // ".xy" is added to it.
            snprintf(rhs, sizeof rhs, "vec2(0.5,0.5) + vec2(0.5,0.5) * %s", t);
            vp_glsl_assign(vp, c.list, c.dest, rhs, 2);
        }
    } else if (!sel) {
        vp_line(vp, c.list, "%s.xy = float2(0.5f,0.5f) + float2(0.5f,-0.5f) * %s.xy", c.dest, t);
    } else {
        vp_line(vp, c.list, "%s = float2(0.5f,0.5f) + float2(0.5f,-0.5f) * %s", c.dest, t);
    }
    return c.dest;
}

// Takes no argument: the value is -1 for api 0 and 1 otherwise, in as many components as the
// destination selects. For "r0.xy" and api 0 the line is "r0.xy = float2(-1.0,-1.0)".
char *secondary_sign_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    const char *s = vp_selector(c.dest);
    int n = s ? (int)strlen(s) : 0;
    static const char *const g[5] = {"vec4(1.0,1.0,1.0,1.0)", "1.0", "vec2(1.0,1.0)", "vec3(1.0,1.0,1.0)",
                                     "vec4(1.0,1.0,1.0,1.0)"};
    static const char *const d[5] = {"float4(-1.0,-1.0,-1.0,-1.0)", "-1.0", "float2(-1.0,-1.0)",
                                     "float3(-1.0,-1.0,-1.0)", "float4(-1.0,-1.0,-1.0,-1.0)"};
    // A destination without a selector takes the four components.
    str_copy(c.pool[0], (vp->api == 0 ? d : g)[n >= 1 && n <= 4 ? n : 0], STR_POOL_TEXT);
    vp_line(vp, c.list, "%s = %s", c.dest, c.pool[0]);
    return c.dest;
}

// Two arguments by the rule of max, min, pow, equation and plane: the second
// first when the first is simple.
void two_ordered(VPCall &c, Args &a, bool fit, char *x, char *y, int *first_temp) {
    CVertexProgram *vp = c.vp;
    *first_temp = -1;
    // A simple argument needs no line and is just translated. A compound one is compiled into a
    // new temporary, whose name is kept in the given pool slot.
    auto one = [&](char *arg, char *out, char *pool) {
        if (str_simple(arg)) {
            str_copy(out, vp->var(arg, 0), 256);
            return;
        }
        char *name = vp_temporary(vp, "", c.e);
        // With `fit` the temporary is matched to the destination's fields; plane_form leaves this
        // out because its product needs whole vectors even for a scalar result.
        if (fit) vp->resfield(c.dest, name);
        str_copy(pool, name, STR_POOL_TEXT);
        // Records the pool slot of the first temporary made, 2 or 3. It stays -1 when both
        // arguments are simple, and plane_form then has no temporary to reuse.
        if (*first_temp < 0) *first_temp = pool == c.pool[2] ? 2 : 3;
        str_copy(out, vp->compile(arg, pool, c.list), 256);
    };
    // The order of evaluation changes but not the roles: x receives the first argument and y the
    // second on both paths.
    if (str_simple(a[0])) {
        one(a[1], y, c.pool[3]);
        one(a[0], x, c.pool[2]);
    } else {
        one(a[0], x, c.pool[2]);
        one(a[1], y, c.pool[3]);
    }
}

char *min_max_form(VPCall &c, bool max) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char x[256], y[256];
    int first;
    two_ordered(c, a, true, x, y, &first);
    switch (vp_target(vp)) {
    case VPT_GLSL:
    case VPT_HLSL: {
        // The output name is formed from the operands as translated, before vp_glsl_fit can change
        // them; the right-hand side is built again after it for the same reason.
        char *out = output_name(c, x, y);
        char rhs[600];
        snprintf(rhs, sizeof rhs, max ? "max( %s , %s )" : "min( %s , %s )", x, y);
        if (glsl(vp)) {
            vp_glsl_fit(vp, x, y);
            snprintf(rhs, sizeof rhs, max ? "max( %s , %s )" : "min( %s , %s )", x, y);
            // The GLSL of the legacy profile has no max of a float and a
            // vector in that order: the float takes the vector's width.
            int wx = width(vp, x), wy = width(vp, y);
            if (wx == 1 && wy > 1) {
                char a2[300];
                // For a float f and a vector v.xyz this gives "max( vec3(f) , v.xyz )", two
                // operands of one type.
                snprintf(a2, sizeof a2, "vec%d(%s)", wy, x);
                snprintf(rhs, sizeof rhs, max ? "max( %s , %s )" : "min( %s , %s )", a2, y);
            }
            vp_glsl_assign(vp, c.list, out, rhs, wx > wy ? wx : wy);
        } else {
            vp_line(vp, c.list, "%s = %s", out, rhs);
        }
        return out;
    }
    case VPT_CPU: vp_cpu(vp, max ? EVP_MAX : EVP_MIN, c.dest, x, y); break;
    default: vp_line(vp, c.list, "%s %s,%s,%s", vp_inst(vp, max ? VPI_MAX : VPI_MIN), c.dest, x, y); break;
    }
    return c.dest;
}

// Evaluates a plane by a dot product; `equation` gives the negated product.
char *plane_form(VPCall &c, bool equation) {
    CVertexProgram *vp = c.vp;
    Args a(c);
    char x[256], y[256];
    int first;
    two_ordered(c, a, false, x, y, &first);
    // When an argument needed a temporary, the result goes into that one and its name is returned,
    // leaving c.dest unwritten. The caller has to use the returned name.
    char *r = first < 0 ? c.dest : c.pool[first];
    switch (vp_target(vp)) {
    case VPT_GLSL:
    case VPT_HLSL: {
        char rhs[600];
        if (glsl(vp)) vp_glsl_fit(vp, x, y);
        snprintf(rhs, sizeof rhs, equation ? "-dot( %s , %s )" : "dot( %s , %s )", x, y);
        assign(c, r, rhs, 1);
        break;
    }
    case VPT_CPU: vp_cpu(vp, equation ? EVP_EQPLANE_OP : EVP_PLANE_OP, r, x, y); break;
    default:
        if (equation) {
            vp_line(vp, c.list, "%s %s,%s,-%s", vp_inst(vp, VPI_DP3), r, x, y);
        } else {
            char tmp[STR_POOL_TEXT];
            // The fourth component must be set before the four-component product, so x is first
            // copied to a temporary and the operand's own w is left alone.
            str_copy(tmp, vp_temporary(vp, "", c.e), (int)sizeof tmp);
            str_copy(c.pool[3], tmp, STR_POOL_TEXT);
            vp_line(vp, c.list, "%s %s,%s", vp_inst(vp, VPI_MOV), tmp, x);
            vp_line(vp, c.list, "%s %s.w,%s.z", vp_inst(vp, VPI_MOV), tmp, vp->var((char *)"trigo_cst", 0));
            vp_line(vp, c.list, "%s %s,%s,%s", vp_inst(vp, VPI_DP4), r, tmp, y);
        }
        break;
    }
    return r;
}

char *pow_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    Args args(c);
    char a[256], b[256];
    int first;
    two_ordered(c, args, true, a, b, &first);
    if (!high(vp)) return c.dest;
    int na = vp->nb_modifiers_syntax(a), nb = vp->nb_modifiers_syntax(b);
    // Five or more modifiers are too many for a vector of four. The error is marked, but
    // translation continues so that later statements are still checked.
    if (na >= 5) vp->error_marks[VP_ERR_MODIFIERS] = 1;
    if (nb >= 5) vp->error_marks[VP_ERR_MODIFIERS] = 1;
    // A base with several selected components and an exponent without a count of its own is raised
    // one component at a time: "v.xy" to the power e gives "r0.x = pow( v.x , e )" and "r0.y =
    // pow( v.y , e )".
    if (nb < 5 && na >= 2 && nb == -1) {
        int dp = str_last_char(c.dest, '.'), ap = str_last_char(a, '.');
        char db[256], ab[256];
        // Both selectors are removed first, because each line adds the single letter it works on.
        snprintf(db, sizeof db, "%.*s", dp >= 0 ? dp : (int)strlen(c.dest), c.dest);
        snprintf(ab, sizeof ab, "%.*s", ap, a);
        for (const char *s = a + ap + 1; *s; s++) vp_line(vp, c.list, "%s.%c = pow( %s.%c , %s )", db, *s, ab, *s, b);
        return c.dest;
    }
    char *out = output_name(c, a, b);
    char rhs[600];
    if (glsl(vp)) vp_glsl_fit(vp, a, b);
    int wa = width(vp, a);
    // GLSL's pow takes two operands of one type.
    if (glsl(vp) && width(vp, b) == 1 && wa > 1) snprintf(rhs, sizeof rhs, "pow( %s , vec%d(%s) )", a, wa, b);
    else snprintf(rhs, sizeof rhs, "pow( %s , %s )", a, b);
    assign(c, out, rhs, wa);
    return out;
}

// Gives 1 where the comparison holds and 0 elsewhere, per component: for a = (0.2, 0.7) against
// 0.5, sge gives (0, 1) and slt gives (1, 0).
char *comparison_form(VPCall &c, bool ge) {
    CVertexProgram *vp = c.vp;
    Args args(c);
    char a[256], b[256];
    str_copy(a, operand(c, args[0]), 256);
    str_copy(b, operand(c, args[1]), 256);
    const char *op = ge ? ">=" : "<";
    switch (vp_target(vp)) {
    case VPT_GLSL:
    case VPT_HLSL:
        if (hlsl(vp) && !vp->metal) {
            // The HLSL conditional works on vectors per component, so one line serves every width.
            vp_line(vp, c.list, "%s = ( %s %s %s ) ? 1.0f : 0.0f", c.dest, a, op, b);
        } else if (str_last_char(a, '.') >= 0 || str_last_char(b, '.') >= 0) {
            if (glsl(vp)) vp_glsl_fit(vp, a, b);
            int w = widest(vp, a, b);
            char rhs[700];
            if (glsl(vp) && w > 1) {
                // A vector comparison gives a vector of booleans in GLSL.
                char a2[300], b2[300];
                if (width(vp, a) == 1) snprintf(a2, sizeof a2, "vec%d(%s)", w, a);
                else str_copy(a2, a, (int)sizeof a2);
                if (width(vp, b) == 1) snprintf(b2, sizeof b2, "vec%d(%s)", w, b);
                else str_copy(b2, b, (int)sizeof b2);
                // Converting the boolean vector to floats yields the ones and zeros directly; a
                // scalar operand was widened above because these functions take two vectors of one
                // size.
                snprintf(rhs, sizeof rhs, "vec%d(%s( %s , %s ))", w, ge ? "greaterThanEqual" : "lessThan", a2, b2);
            } else {
                snprintf(rhs, sizeof rhs, "( %s %s %s ) ? 1.0 : 0.0", a, op, b);
            }
            assign(c, c.dest, rhs, glsl(vp) ? w : 1);
        } else {
            static const char comp[4] = {'x', 'y', 'z', 'w'};
            // Operands without a selector are compared as four components, one line each, since
            // the condition of ?: is a single boolean here.
            for (char k : comp) vp_line(vp, c.list, "%s.%c = ( %s.%c %s %s.%c ) ? 1.0 : 0.0", c.dest, k, a, k, op, b, k);
        }
        break;
    case VPT_CPU: vp_cpu(vp, ge ? EVP_SGE : EVP_SLT, c.dest, a, b); break;
    default: vp_line(vp, c.list, "%s %s,%s,%s", vp_inst(vp, ge ? VPI_SGE : VPI_SLT), c.dest, a, b); break;
    }
    return c.dest;
}

}  // namespace

// Finds the form by the start of the expression and returns the name that holds its result, which
// need not be c.dest; null means that no form matched. As the tests are prefix tests, a longer
// name must stand before any shorter one it begins with, such as dot4 before dot. A form without
// text for the target still returns a name.
char *vp_named_form(VPCall &c) {
    CVertexProgram *vp = c.vp;
    const char *e = c.e;
    // Constructors, casts and texture reads.
    if (starts(e, "vec2") || starts(e, "vector2")) return vector_form(c, 2);
    if (starts(e, "vec3") || starts(e, "vector3")) return vector_form(c, 3);
    if (starts(e, "vec4") || starts(e, "vector4")) return vector_form(c, 4);
    if (starts(e, "mat4") || starts(e, "matrix")) return matrix_form(c);
    if (starts(e, "float")) return float_form(c);
    if (starts(e, "phase") && !vp->model2x && vp->api == 0) {
        // An explicit phase is written every time; the tests go on.
        vp_line(vp, c.list, "phase");
        vp->phase_emitted = 1;
    }
    if (!vp->model2x && starts(e, "sample")) return sample_plain(c);
    // Tested before the plain "sample", which would accept this spelling as well and lose the
    // selector.
    if (vp->model2x && starts(e, "sample.")) return sample_form(c, true);
    if (vp->model2x && starts(e, "sample")) return sample_form(c, false);
    // Products, dot products, interpolation and vector functions.
    if (starts(e, "mul_x2")) return binary_product(c, 2, false);
    if (starts(e, "reciprocal") || starts(e, "rcp")) return reciprocal_form(c);
    if (starts(e, "mul_x4")) return binary_product(c, 4, false);
    if (starts(e, "mul_sat")) return binary_product(c, 0, true);
    if (starts(e, "mul")) return binary_product(c, 0, false);
    if (starts(e, "dot_sat")) return dot_sat_form(c);
    if (starts(e, "dotofbx2") || starts(e, "dotbx2")) return dotbx2_form(c);
    if (starts(e, "dot4")) return dot_form(c, true);
    if (starts(e, "dot")) return dot_form(c, false);
    if (starts(e, "frc")) return fraction_form(c, true);
    if (starts(e, "fractionnal") || starts(e, "frac")) return fraction_form(c, false);
    if (starts(e, "cmp") || starts(e, "compare")) return compare_form(c);
    if (starts(e, "refract")) return refract_form(c);
    if (starts(e, "mix_sat") || starts(e, "lerp_sat")) return mix_form(c, true);
    if (starts(e, "mix") || starts(e, "lerp")) return mix_form(c, false);
    if (starts(e, "smoothstep")) return smoothstep_form(c);
    if (starts(e, "coord")) return coord_form(c);
    // These names begin with "norm" too, so they have to be tested before the length forms below.
    if (starts(e, "normalise") || starts(e, "normalize")) return normalize_form(c);
    if (starts(e, "normecarree")) return length_form(c, true);
    // The "al" test lets "normal_interpolation" and "normal_interpolate" pass on to the blended
    // transforms further down.
    if (starts(e, "norme") || (starts(e, "norm") && strncmp(e + 4, "al", 2) != 0)) return length_form(c, false);
    if (starts(e, "inv")) return inverse_length_form(c);
    if (starts(e, "lit")) return lit_form(c);
    if (starts(e, "bx2")) return bx2_form(c);
    // Exponentials, rounding, roots, trigonometry, vector helpers.
    for (const OneArg &f : kOneArgs)
        if (starts(e, f.name)) return one_arg_form(c, f);
    // Has to come before the trigonometry table, whose "tan" would accept "tangent".
    if (starts(e, "tgt") || starts(e, "tangent")) return tangent_form(c);
    if (starts(e, "reflect")) return two_arg_function(c, "reflect( %s , %s )", "reflect( %s , %s )");
    if (starts(e, "mod")) return two_arg_function(c, "mod( %s , %s )", "fmod( %s , %s )");
    if (starts(e, "iter")) return iter_form(c);
    for (const OneArg &f : kRounding)
        if (starts(e, f.name)) return one_arg_form(c, f);
    if (starts(e, "rsq")) return rsq_form(c);
    for (const OneArg &f : kRoots)
        if (starts(e, f.name)) return one_arg_form(c, f);
    // Tested ahead of the table because its "atan" row would match and drop the second argument.
    if (starts(e, "atan2")) return atan2_form(c);
    for (const OneArg &f : kTrig)
        if (starts(e, f.name)) return one_arg_form(c, f);
    // Blended transforms and clamp.
    if (starts(e, "normal_interpolation")) return blend_form(c, true, true);
    if (starts(e, "interpolation")) return blend_form(c, true, false);
    if (starts(e, "normal_interpolate")) return blend_form(c, false, true);
    if (starts(e, "interpolate")) return blend_form(c, false, false);
    if (starts(e, "clamp")) return clamp_form(c);
    // The second half.
    if (starts(e, "sat")) return saturate_form(c);
    if (starts(e, "ValueToRGB")) return value_to_rgb_form(c);
    if (starts(e, "RGBToValue")) return rgb_to_value_form(c);
    if (starts(e, "ConvertClipZ")) return convert_clip_z_form(c);
    // Both longer names begin with "BoundsView", so they are tested first.
    if (starts(e, "BoundsViewIntegrate")) return bounds_form(c, 0);
    if (starts(e, "BoundsViewAffect")) return bounds_form(c, 1);
    if (starts(e, "BoundsView")) return bounds_form(c, 2);
    if (starts(e, "ScaleToSecondary")) return scale_to_secondary_form(c);
    if (starts(e, "SecondarySign")) return secondary_sign_form(c);
    if (starts(e, "max")) return min_max_form(c, true);
    if (starts(e, "equation")) return plane_form(c, true);
    if (starts(e, "plane")) return plane_form(c, false);
    if (starts(e, "min")) return min_max_form(c, false);
    if (starts(e, "pow")) return pow_form(c);
    if (starts(e, "sge")) return comparison_form(c, true);
    if (starts(e, "slt")) return comparison_form(c, false);
    // The expression is none of the named forms; no line was written here, except for an explicit
    // phase.
    return nullptr;
}
