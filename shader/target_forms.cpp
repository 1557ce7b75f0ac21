// Named statement forms of the shader language (vector constructors, texture
// reads, products, dot products, interpolation, the mathematical functions,
// the engine's packing and view-bounds helpers) and the lines of the
// multiplicative operators, in GLSL.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/strings.h"
#include "shader/render_state.h"
#include "shader/target_forms.h"
#include "shader/target_text.h"
#include "shader/toolkit.h"
#include "shader/vertex_program.h"

static void add(CVertexProgram *vp, CList<Code> *list, const char *fmt, const char *a = "", const char *b = "",
                const char *c = "", const char *d = "") {
    char buf[1024];
    snprintf(buf, sizeof buf, fmt, a, b, c, d);
    vp->AddLine(list, buf);
}

// The destination with a selector of n letters when it has none.
static char *dest_with(const char *dest, int n) {
    static const char *sel[5] = {"", ".x", ".xy", ".xyz", ""};
    char *p = newString();
    if (vp_selector_pos(dest) >= 0 || n >= 4) str_copy(p, dest, STR_POOL_TEXT);
    else snprintf(p, STR_POOL_TEXT, "%s%s", dest, sel[n]);
    return p;
}

// The matrix product written "left * right" in GLSL and Metal; HLSL reads
// its matrices the other way round and writes mul(right,left).
static void matrix_product(CVertexProgram *vp, const char *left, const char *right, char *out, int size) {
    if (vp->api == 0 && vp->model3 && !vp->metal) snprintf(out, (size_t)size, "mul(%s,%s)", right, left);
    else snprintf(out, (size_t)size, "%s * %s", left, right);
}

char *vp_binary_form(CVertexProgram *vp, char kind, char ops[][256], char *dest, CList<Code> *list) {
    char rhs[700];
    int w;
    switch (kind) {
    case '*':
    case '/': {
        int wa = vp->operand_width(ops[0]), wb = vp->operand_width(ops[1]);
        if (wa == 16 || wb == 16) {
            // Vector by matrix: the vector takes all four components.
            w = (wa == 16 && wb == 16) ? 16 : 4;
            for (int i = 0; i < 2; i++) {
                int wi = i == 0 ? wa : wb;
                if (wi == 3) {
                    char t[256];
                    snprintf(t, sizeof t, "vec4(%s, 1.0)", ops[i]);
                    str_copy(ops[i], t, 256);
                } else if (wi == 2 || wi == 1) {
                    vp->error_marks[VP_ERR_MODIFIERS] = 1;
                }
            }
        } else {
            vp_fit_operands(vp, ops, 2, false, &w);
        }
        if (kind == '*' && (wa == 16 || wb == 16)) matrix_product(vp, ops[0], ops[1], rhs, (int)sizeof rhs);
        else snprintf(rhs, sizeof rhs, "%s %c %s", ops[0], kind, ops[1]);
        if (w == 16) {
            add(vp, list, "%s = %s", dest, rhs);
            return dest;
        }
        vp->emit_assign(list, dest, rhs, w);
        return dest;
    }
    case '|': {
        char a[256], b[256];
        vp_narrow(ops[0], 3, a, (int)sizeof a);
        vp_narrow(ops[1], 3, b, (int)sizeof b);
        snprintf(rhs, sizeof rhs, "dot(%s,%s)", a, b);
        vp->emit_assign(list, dest, rhs, 1);
        return dest;
    }
    case '^': {
        char a[256], b[256];
        vp_narrow(ops[0], 3, a, (int)sizeof a);
        vp_narrow(ops[1], 3, b, (int)sizeof b);
        snprintf(rhs, sizeof rhs, "cross( %s , %s )", a, b);
        if (vp_selector_pos(dest) >= 0) {
            vp->emit_assign(list, dest, rhs, 3);
        } else {
            add(vp, list, "%s.xyz = %s", dest, rhs);
            add(vp, list, "%s.w = 0.0", dest);
        }
        return dest;
    }
    default: {
        // Transforms: vector *4, *3 or *2 matrix.
        char *d = dest;
        if (strcmp(dest, ops[0]) == 0 || vp_selector_pos(dest) >= 0) {
            int t = vp->new_temp_register();
            d = newString();
            snprintf(d, STR_POOL_TEXT, "r%d", t < 0 ? 0 : t);
        }
        int vw = vp->operand_width(ops[0]);
        char prod[600];
        if (kind == '4') {
            matrix_product(vp, ops[1], ops[0], prod, (int)sizeof prod);
            if (vw == 4) add(vp, list, "%s = %s", d, prod);
            else {
                add(vp, list, "%s = vec4(0.0, 0.0, 0.0, 1.0)", d);
                char x[256];
                vp_narrow(ops[0], vw < 3 ? vw : 3, x, (int)sizeof x);
                char dd[80];
                vp_narrow(d, vw < 3 ? vw : 3, dd, (int)sizeof dd);
                add(vp, list, "%s = %s", dd, x);
                matrix_product(vp, ops[1], d, prod, (int)sizeof prod);
                add(vp, list, "%s = %s", d, prod);
            }
        } else {
            int n = kind == '3' ? 3 : 2;
            char x[256], dd[80];
            vp_narrow(ops[0], n, x, (int)sizeof x);
            vp_narrow(d, n, dd, (int)sizeof dd);
            add(vp, list, "%s = %s", dd, x);
            const char *rest = n == 3 ? "%s.w = 0.0" : "%s.zw = vec2(0.0,0.0)";
            add(vp, list, rest, d);
            matrix_product(vp, ops[1], d, prod, (int)sizeof prod);
            add(vp, list, "%s = %s", d, prod);
            add(vp, list, rest, d);
        }
        return d;
    }
    }
}

// Arguments cut at the commas of depth 0.
static int split_args(const char *text, char args[][256], int max) {
    int n = 0, depth = 0, start = 0;
    int len = (int)strlen(text);
    if (len == 0) return 0;
    for (int i = 0; i <= len && n < max; i++) {
        char c = text[i];
        if (c == '(' || c == '[') depth++;
        else if (c == ')' || c == ']') depth--;
        if ((c == ',' && depth == 0) || c == 0) {
            snprintf(args[n++], 256, "%.*s", i - start, text + start);
            start = i + 1;
        }
    }
    return n;
}

// A template of a form: $1..$4 the arguments, $X1 the argument narrowed to
// three components, $W1 its fourth (or last) component, $N the common
// width.
struct FormDef {
    const char *names;   // spellings separated by '|'
    int nargs;
    int widen;           // arguments made the same width (scalars widened): count from the first
    char result;         // 'a' common width, 's' scalar, '3' three components, '1' first argument
    const char *text;
    bool checks_width = false;  // an argument wider than the destination is an error
};

static const FormDef kForms[] = {
    {"mul_x2", 2, 0, 'a', "2.0 * $1 * $2"},
    {"reciprocal|rcp", 1, 0, 's', "1.0 / $W1"},
    {"mul_x4", 2, 0, 'a', "4.0 * $1 * $2"},
    {"mul_sat", 2, 0, 'a', "clamp( $1 * $2 , 0.0, 1.0)"},
    {"mul", 2, 0, 'a', "$1 * $2"},
    {"dot_sat", 2, 0, 's', "clamp( dot( $X1 , $X2 ) , 0.0, 1.0 )"},
    {"dotofbx2|dotbx2", 2, 0, 's', "4.0 * dot( $X1 - vec3( 0.5, 0.5, 0.5) , $X2 - vec3( 0.5, 0.5, 0.5) )"},
    {"dot4", 2, 2, 's', "dot( $1 , $2 )"},
    {"dot", 2, 0, 's', "dot( $X1 , $X2 )"},
    {"frc|fractionnal|frac|fract", 1, 0, 'a', "fract( $1 )"},
    {"refract", 3, 2, '1', "refract( $1 , $2 , $S3)"},
    {"mix_sat|lerp_sat", 3, 2, 'a', "clamp( mix( $1 , $2 , $3 ), 0.0, 1.0 )"},
    {"mix|lerp", 3, 2, 'a', "mix( $1 , $2 , $3 )"},
    {"smoothstep", 3, 0, 'a', "smoothstep( $1 , $2 , $3 )"},
    {"coord", 1, 0, 'a', "$1"},
    {"normecarree", 1, 0, 's', "dot( $X1 , $X1 )"},
    {"norme|norm|length", 1, 0, 's', "length( $1 )"},
    {"inv", 1, 0, 's', "1.0 / length($X1)"},
    {"lit", 1, 0, 'a', "$1"},
    {"bx2", 1, 0, 'a', "2.0 * ($1 - 0.5)"},
    {"log2", 1, 0, 'a', "log2( $1 )", true},
    {"log", 1, 0, 'a', "log( $1 )", true},
    {"exp2", 1, 0, 'a', "exp2( $1 )", true},
    {"exp", 1, 0, 'a', "exp( $1 )", true},
    {"abs", 1, 0, 'a', "abs( $1 )", true},
    {"reflect", 2, 2, 'a', "reflect( $1 , $2 )"},
    {"mod", 2, 2, 'a', "mod( $1 , $2 )"},
    {"floor", 1, 0, 'a', "floor( $1 )", true},
    {"trunc", 1, 0, 'a', "sign( $1 ) * floor( abs( $1 ) )", true},
    {"round", 1, 0, 'a', "floor( $1 + 0.5 )", true},
    {"degrees", 1, 0, 'a', "degrees( $1 )", true},
    {"radians", 1, 0, 'a', "radians( $1 )", true},
    {"rsq|rsqrt", 1, 0, 'a', "inversesqrt( $1 )", true},
    {"sqrt", 1, 0, 'a', "sqrt( $1 )", true},
    {"atan2", 2, 2, 'a', "atan( $1 , $2 )"},
    {"atan", 1, 0, 'a', "atan( $1 )", true},
    {"tan", 1, 0, 'a', "tan( $1 )", true},
    {"asin", 1, 0, 'a', "asin( $1 )", true},
    {"sin", 1, 0, 'a', "sin( $1 )", true},
    {"acos", 1, 0, 'a', "acos( $1 )", true},
    {"cos", 1, 0, 'a', "cos( $1 )", true},
    {"sat|saturate", 1, 0, 'a', "clamp( $1, 0.0, 1.0 )"},
    {"ConvertClipZ", 1, 0, 'a', "0.5 - (0.5 * $1)"},
    {"max", 2, 2, 'a', "max( $1 , $2 )"},
    {"equation", 2, 2, 's', "-dot( $1 , $2 )"},
    {"plane", 2, 2, 's', "dot( $1 , $2 )"},
    {"min", 2, 2, 'a', "min( $1 , $2 )"},
    {"pow", 2, 2, 'a', "pow( $1 , $2 )"},
    {"sge", 2, 2, 'c', ">="},
    {"slt", 2, 2, 'c', "<"},
    {"cmp|compare", 3, 3, 'k', ""},
    {"clamp", 3, 0, 'a', "clamp( $1 , $2 , $3 )"},
    {"cross", 2, 0, '3', "cross( $X1 , $X2 )"},
    {"distance", 2, 2, 's', "distance( $1 , $2 )"},
};

// The form spelling that the expression starts with, as a whole word
// followed by "(".
static bool names_form(const char *names, const char *fname) {
    const char *p = names;
    while (*p) {
        const char *e = strchr(p, '|');
        int n = e ? (int)(e - p) : (int)strlen(p);
        if ((int)strlen(fname) == n && strncmp(p, fname, (size_t)n) == 0) return true;
        if (!e) break;
        p = e + 1;
    }
    return false;
}

static void expand(CVertexProgram *vp, const char *text, char args[][256], int nargs, int width, char *out, int size) {
    int n = 0;
    for (const char *p = text; *p && n < size - 1;) {
        char piece[300] = "";
        if (p[0] == '$' && isdigit((unsigned char)p[1])) {
            int k = p[1] - '1';
            str_copy(piece, k < nargs ? args[k] : "0.0", (int)sizeof piece);
            p += 2;
        } else if (p[0] == '$' && (p[1] == 'X' || p[1] == 'W' || p[1] == 'S') && isdigit((unsigned char)p[2])) {
            int k = p[2] - '1';
            const char *a = k < nargs ? args[k] : "0.0";
            if (p[1] == 'X') vp_narrow(a, 3, piece, (int)sizeof piece);
            else if (p[1] == 'S') vp_narrow(a, 1, piece, (int)sizeof piece);
            else {
                int sp = vp_selector_pos(a);
                // A number or a float local is its own only component.
                if (numb(a) || vp->operand_width(a) == 1) str_copy(piece, a, (int)sizeof piece);
                else if (sp >= 0) snprintf(piece, sizeof piece, "%.*s.%c", sp, a, a[strlen(a) - 1]);
                else snprintf(piece, sizeof piece, "%s.w", a);
            }
            p += 3;
        } else if (p[0] == '$' && p[1] == 'N') {
            snprintf(piece, sizeof piece, "%d", width);
            p += 2;
        } else {
            piece[0] = *p++;
            piece[1] = 0;
        }
        int l = (int)strlen(piece);
        if (n + l >= size) l = size - 1 - n;
        memcpy(out + n, piece, (size_t)l);
        n += l;
    }
    out[n] = 0;
}

static const char *stage_texture(CVertexProgram *vp, int n) {
    if (n >= 0 && n < RS_TEXTURES && RS.Texture[n]) return RS.Texture[n];
    // A stage without a texture in the render-state block reads the
    // declared texture of the same rank, else the first one.
    if (n >= 0 && n < vp->texture_count && vp->texture_names[n]) return vp->texture_names[n];
    if (vp->texture_count > 0 && vp->texture_names[0]) return vp->texture_names[0];
    return nullptr;
}

// Components of a constructor argument, for the vector and matrix forms.
static void component(CVertexProgram *vp, char *arg, CList<Code> *list, char *out) {
    char *t = vp->translate_operand(arg, nullptr, list);
    if (vp->operand_width(t) > 1) vp_narrow(t, 1, out, 256);
    else str_copy(out, t, 256);
}

// An operand usable with a component selector appended: plain names and
// registers are kept, anything else is first copied into a temporary.
static void selectable(CVertexProgram *vp, const char *t, char *out, CList<Code> *list) {
    bool plain = true;
    for (const char *c = t; *c; c++)
        if (!(isalnum((unsigned char)*c) || *c == '_' || *c == '[' || *c == ']' || *c == '.')) plain = false;
    int w = vp->operand_width(t);
    if (plain && w >= 3 && w != 16) {
        vp_narrow(t, 3, out, 256);
        return;
    }
    int k = vp->new_temp_register();
    char tn[16];
    snprintf(tn, sizeof tn, "r%d", k < 0 ? 0 : k);
    vp->emit_assign(list, tn, t, w);
    snprintf(out, 256, "%s.xyz", tn);
}

// The tangent of normal a against b: the cross product a x b, replaced by
// (0,-a.z,-a.y) x b when that one is longer; w is 0.
static char *tangent_form(CVertexProgram *vp, char args[][256], int nargs, char *dest, CList<Code> *list) {
    char a[256], b[256];
    char empty[4] = "0.0";
    selectable(vp, vp->translate_operand(nargs > 0 ? args[0] : empty, nullptr, list), a, list);
    selectable(vp, vp->translate_operand(nargs > 1 ? args[1] : empty, nullptr, list), b, list);
    if (vp->api == 1 && !vp->model2x) return dest;
    // The CPU target reads these lines back like the assembly does, so it
    // takes the same branch-free choice.
    bool assembly = (vp->api == 0 && !vp->model3) || vp->api == 2;
    // The lines write xyz and w of a whole register, and a is read after
    // the first line: a destination that is a selector or an operand is
    // replaced by a temporary, which the statement copies.
    char *d = dest;
    size_t dl = strlen(dest);
    bool overlaps = (strncmp(a, dest, dl) == 0 && a[dl] == '.') || (strncmp(b, dest, dl) == 0 && b[dl] == '.');
    if (vp_selector_pos(dest) >= 0 || overlaps) {
        int k = vp->new_temp_register();
        d = newString();
        snprintf(d, STR_POOL_TEXT, "r%d", k < 0 ? 0 : k);
    }
    int k = vp->new_temp_register();
    char t[16];
    snprintf(t, sizeof t, "r%d", k < 0 ? 0 : k);
    int az = (int)strlen(a) - 4;  // a ends in ".xyz" or a narrower selector made of three letters
    char base[256];
    snprintf(base, sizeof base, "%.*s", az, a);
    const char *sel = a + az + 1;
    bool hlsl = vp->api == 0;
    add(vp, list, "%s.xyz = cross( %s, %s )", d, a, b);
    char line[1024];
    snprintf(line, sizeof line, "%s.xyz = cross( %s(0.0,-%s.%c,-%s.%c), %s )", t, hlsl && !assembly ? "float3" : "vec3", base, sel[2],
             base, sel[1], b);
    vp->AddLine(list, line);
    if (assembly) {
        // Chosen without a branch, which the register programs may lack.
        snprintf(line, sizeof line, "%s.xyz = ( length(%s.xyz) < length(%s.xyz) ) ? %s.xyz : %s.xyz", d, d, t, t, d);
        vp->AddLine(list, line);
    } else if (hlsl) {
        snprintf(line, sizeof line, "if ( length(%s.xyz) < length(%s.xyz) ) %s.xyz=%s.xyz", d, t, d, t);
        vp->AddLine(list, line);
    } else {
        snprintf(line, sizeof line, "if ( length(%s.xyz) < length(%s.xyz) )", d, t);
        vp->AddLine00(list, line);
        vp->AddLine00(list, "{");
        add(vp, list, "%s.xyz=%s.xyz", d, t);
        vp->AddLine00(list, "}");
    }
    add(vp, list, "%s.w = 0.0", d);
    return d;
}

char *vp_named_form(CVertexProgram *vp, const char *expr, char *dest, CList<Code> *list) {
    const char *paren = strchr(expr, '(');
    char fname[256];
    snprintf(fname, sizeof fname, "%.*s", (int)(paren - expr), expr);
    char inner[256];
    str_copy(inner, str_return_parentheses(expr), (int)sizeof inner);
    char args[16][256];
    int nargs = split_args(inner, args, 16);

    // Vector constructors.
    for (int n = 2; n <= 4; n++) {
        char a[24], b[24];
        snprintf(a, sizeof a, "vec%d", n);
        snprintf(b, sizeof b, "vector%d", n);
        if (strcmp(fname, a) != 0 && strcmp(fname, b) != 0) continue;
        unsigned char keep = vp->scalar_mode;
        vp->scalar_mode = 1;
        char c[4][256];
        for (int i = 0; i < n; i++) {
            if (i < nargs) component(vp, args[i], list, c[i]);
            else str_copy(c[i], "0.0", 256);
        }
        vp->scalar_mode = keep;
        char *d = dest_with(dest, n);
        char rhs[1100];
        if (n == 2) snprintf(rhs, sizeof rhs, "vec2( %s, %s )", c[0], c[1]);
        else if (n == 3) snprintf(rhs, sizeof rhs, "vec3( %s, %s, %s )", c[0], c[1], c[2]);
        else snprintf(rhs, sizeof rhs, "vec4( %s, %s, %s,%s )", c[0], c[1], c[2], c[3]);
        vp->emit_assign(list, d, rhs, n);
        return d;
    }
    if (!strcmp(fname, "mat4") || !strcmp(fname, "matrix") || !strcmp(fname, "matrix4")) {
        char elems[16][256];
        int comps = 0, ne = 0;
        for (int i = 0; i < nargs && ne < 16; i++) {
            str_copy(elems[ne], vp->translate_operand(args[i], nullptr, list), 256);
            int w = vp->operand_width(elems[ne]);
            if (w == 16) w = 16;
            if (comps + w > 16) {
                vp->error_marks[VP_ERR_MODIFIERS] = 1;
                break;
            }
            comps += w;
            ne++;
        }
        char line[2048];
        int len = snprintf(line, sizeof line, "mat4 %s = mat4(", dest);
        for (int i = 0; i < ne; i++) len += snprintf(line + len, sizeof line - (size_t)len, "%s %s", i ? "," : "", elems[i]);
        // Missing components are zero; a matrix built from one matrix is a copy.
        bool copy = ne == 1 && comps == 16;
        for (int i = comps; i < 16 && !copy; i++)
            len += snprintf(line + len, sizeof line - (size_t)len, "%s 0.0", (i || ne) ? "," : "");
        snprintf(line + len, sizeof line - (size_t)len, " )");
        if (strlen(line) > 254) vp->error_marks[VP_ERR_SYNTAX] = 1;
        else vp->AddLine(list, line);
        return dest;
    }
    if (!strcmp(fname, "float")) {
        char *a = vp->translate_operand(args[0], nullptr, list);
        char line[600];
        if (vp->declare_float) snprintf(line, sizeof line, "float %s = float( %s )", dest, a);
        else snprintf(line, sizeof line, "%s = float( %s )", dest, a);
        vp->AddLine(list, line);
        return dest;
    }
    // Texture reads: sample(n,uv) and sample.<selector>(n,uv).
    if (!strcmp(fname, "sample") || !strncmp(fname, "sample.", 7)) {
        int stage = atoi(args[0]);
        char uv[256];
        str_copy(uv, nargs > 1 ? vp->translate_operand(args[1], nullptr, list) : "vec2(0.0)", 256);
        const char *tex = stage_texture(vp, stage);
        if (!tex) {
            if (!vp->error_marks[VP_ERR_UNDEFINED]) str_copy(vp->undefined_name, expr, (int)sizeof vp->undefined_name);
            vp->error_marks[VP_ERR_UNDEFINED] = 1;
            return dest;
        }
        char rhs[600];
        snprintf(rhs, sizeof rhs, "texture2D(%s, vec2(%s))", tex, uv);
        if (fname[6] == '.') {
            int t = vp->new_temp_register();
            char *tn = newString();
            snprintf(tn, STR_POOL_TEXT, "r%d", t < 0 ? 0 : t);
            add(vp, list, "%s = %s", tn, rhs);
            char *res = newString();
            snprintf(res, STR_POOL_TEXT, "%.15s%.40s", tn, fname + 6);
            return res;
        }
        vp->emit_assign(list, dest, rhs, 4);
        return dest;
    }
    if (!strcmp(fname, "normalise") || !strcmp(fname, "normalize")) {
        char a[256], x[256];
        str_copy(a, vp->translate_operand(args[0], nullptr, list), 256);
        int w = vp->operand_width(a);
        if (vp_selector_pos(dest) < 0 && w >= 3) {
            vp_narrow(a, 3, x, 256);
            add(vp, list, "%s.xyz = normalize( %s )", dest, x);
            add(vp, list, "%s.w = 0.0", dest);
        } else {
            char rhs[300];
            snprintf(rhs, sizeof rhs, "normalize( %s )", a);
            vp->emit_assign(list, dest, rhs, w);
        }
        char *p0 = newString();
        str_copy(p0, dest, STR_POOL_TEXT);
        return p0;
    }
    if (!strcmp(fname, "ValueToRGB")) {
        char a[256];
        str_copy(a, vp->translate_operand(args[0], nullptr, list), 256);
        char x[256];
        if (vp->operand_width(a) > 1) vp_narrow(a, 1, x, 256);
        else str_copy(x, a, 256);
        add(vp, list, "%s.x = fract( 256.0 * %s )", dest, x);
        // Direct3D truncates the coarse part.
        add(vp, list, vp->api == 0 ? "%s.y = trunc( 256.0 * %s) / 256.0" : "%s.y = floor( 256.0 * %s) / 256.0", dest, x);
        add(vp, list, "%s.zw = vec2(0.0,0.0)", dest);
        return dest;
    }
    if (!strcmp(fname, "RGBToValue")) {
        char a[256];
        str_copy(a, vp->translate_operand(args[0], nullptr, list), 256);
        char rhs[600];
        snprintf(rhs, sizeof rhs, "(256.0 * %s.g + %s.r)/256.0", a, a);
        if (vp_selector_pos(dest) >= 0) vp->emit_assign(list, dest, rhs, 1);
        else {
            add(vp, list, "%s.x = %s", dest, rhs);
            add(vp, list, "%s = %s.xxxx", dest, dest);
        }
        return dest;
    }
    if (!strcmp(fname, "BoundsViewIntegrate") || !strcmp(fname, "BoundsViewAffect") || !strcmp(fname, "BoundsView")) {
        char p[256];
        str_copy(p, vp->translate_operand(args[0], nullptr, list), 256);
        bool sel = vp_selector_pos(dest) >= 0;
        bool all = !strcmp(fname, "BoundsView");
        if (!sel && !all) return dest;
        char d[80];
        if (sel) str_copy(d, dest, (int)sizeof d);
        else snprintf(d, sizeof d, "%s.w", dest);
        int dw = vp->operand_width(d);
        const char *value = !strcmp(fname, "BoundsViewIntegrate") ? "1.0" : "0.0";
        char one[32], v[32];
        snprintf(one, sizeof one, dw > 1 ? "vec%d(1.0)" : "1.0", dw);
        if (dw > 1) snprintf(v, sizeof v, "vec%d(%s)", dw, value);
        else str_copy(v, value, (int)sizeof v);
        if (all) add(vp, list, "%s = %s", d, one);
        static const char *conds[5] = {"if (%s.x < %s)", "if (%s.y < %s)", "if (%s.x > %s)", "if (%s.y > %s)",
                                       "if (%s.z < %s)"};
        static const char *limits[5] = {"0.0005", "0.0005", "0.9995", "0.9995", "0.0"};
        for (int i = 0; i < 5; i++) {
            add(vp, list, conds[i], p, limits[i]);
            vp->AddLine00(list, "{");
            add(vp, list, "%s = %s", d, v);
            vp->AddLine00(list, "}");
        }
        return dest;
    }
    if (!strcmp(fname, "ScaleToSecondary")) {
        char p[256];
        str_copy(p, vp->translate_operand(args[0], nullptr, list), 256);
        // Direct3D surfaces run their y axis downwards.
        const char *scale = vp->api == 0 ? "vec2(0.5,-0.5)" : "vec2(0.5,0.5)";
        // The destination keeps a selector of its own; a whole register
        // receives xy.
        char p2[260], rhs[600];
        vp_narrow(p, 2, p2, (int)sizeof p2);
        snprintf(rhs, sizeof rhs, "vec2(0.5,0.5) + %s * %s", scale, p2);
        vp->emit_assign(list, dest, rhs, 2);
        return dest;
    }
    if (!strcmp(fname, "SecondarySign")) {
        int n = vp->operand_width(dest);
        static const char *k[5] = {"1.0", "1.0", "vec2(1.0,1.0)", "vec3(1.0,1.0,1.0)", "vec4(1.0,1.0,1.0,1.0)"};
        static const char *d3d[5] = {"-1.0", "-1.0", "vec2(-1.0,-1.0)", "vec3(-1.0,-1.0,-1.0)",
                                     "vec4(-1.0,-1.0,-1.0,-1.0)"};
        add(vp, list, "%s = %s", dest, (vp->api == 0 ? d3d : k)[n >= 1 && n <= 4 ? n : 4]);
        return dest;
    }
    // Loop counter of an enclosing rep loop: iter(n) reads counter n.
    if (!strcmp(fname, "iter")) {
        int n = str_int(args[0]) ? atoi(args[0]) : -1;
        if (n < 0 || n > 3 || n >= vp->loop_depth) {
            // No such loop is open: the counter would name nothing.
            vp->error_marks[VP_ERR_SYNTAX] = 1;
            return dest;
        }
        if (vp->api == 2 || (vp->api == 1 && !vp->model2x)) return dest;
        char *d = dest;
        // A float local takes the counter whole: a scalar has no selector.
        if (!strchr(dest, '.') && vp_table_find(&vp->localNames, dest) < 0) {
            d = newString();
            snprintf(d, STR_POOL_TEXT, "%.58s.x", dest);
        }
        char line[300];
        snprintf(line, sizeof line, vp->api == 0 && vp->model3 ? "%s = (float) %c%d" : "%s = float(%c%d)", d,
                 "abcd"[n], n);
        vp->AddLine(list, line);
        return d;
    }
    // Tangent of a normal: tgt(n,v) / tangent(n,v).
    if (!strcmp(fname, "tgt") || !strcmp(fname, "tangent")) return tangent_form(vp, args, nargs, dest, list);
    // Blended transforms: (normal_)interpolation(a,b,wa,wb,M), (normal_)interpolate(a,b,w,M).
    bool ninterp = !strcmp(fname, "normal_interpolation"), interp = !strcmp(fname, "interpolation");
    bool ninterp2 = !strcmp(fname, "normal_interpolate"), interp2 = !strcmp(fname, "interpolate");
    if (ninterp || interp || ninterp2 || interp2) {
        char a[5][256];
        int na = (ninterp || interp) ? 5 : 4;
        for (int i = 0; i < na; i++)
            str_copy(a[i], vp->translate_operand(i < nargs ? args[i] : (char *)"0.0", nullptr, list), 256);
        int t = vp->new_temp_register();
        char tn[16];
        snprintf(tn, sizeof tn, "r%d", t < 0 ? 0 : t);
        char x[4][256];
        for (int i = 0; i < na - 1; i++) {
            if (vp->operand_width(a[i]) == 1) str_copy(x[i], a[i], 256);
            else vp_narrow(a[i], 3, x[i], 256);
        }
        const char *m = a[na - 1];
        if (na == 5) {
            add(vp, list, "%s.xyz = %s * %s", tn, x[0], x[2]);
            add(vp, list, "%s.xyz = %s * %s + %s.xyz", tn, x[1], x[3], tn);
        } else {
            add(vp, list, "%s.xyz = %s - %s", tn, x[1], x[0]);
            add(vp, list, "%s.xyz = %s.xyz * %s + %s", tn, tn, x[2], x[0]);
        }
        add(vp, list, (ninterp || ninterp2) ? "%s.w = 0.0" : "%s.w = 1.0", tn);
        char rhs[400];
        matrix_product(vp, m, tn, rhs, (int)sizeof rhs);
        vp->emit_assign(list, dest, rhs, 4);
        // The five-argument normal takes the first three rows only: its w is
        // 0 whatever the matrix's last column holds.
        if (ninterp && vp_selector_pos(dest) < 0 && vp->operand_width(dest) == 4) add(vp, list, "%s.w = 0.0", dest);
        return dest;
    }

    for (const FormDef &f : kForms) {
        if (!names_form(f.names, fname)) continue;
        char ops[4][256];
        int n = f.nargs;
        for (int i = 0; i < n; i++) {
            char empty[4] = "0.0";
            str_copy(ops[i], vp->translate_operand(i < nargs ? args[i] : empty, nullptr, list), 256);
        }
        if (f.checks_width && nargs > 0 && str_simple(args[0])) {
            // A component-wise function cannot fit a wider argument into its
            // destination; the line is still written. (A compiled argument
            // takes the destination's width.)
            int aw = vp->operand_width(ops[0]), dw = vp->operand_width(dest);
            if (aw != 16 && dw != 16 && aw > dw) vp->error_marks[VP_ERR_MODIFIERS] = 1;
        }
        int w = 1;
        if (f.widen > 0) vp_fit_operands(vp, ops, f.widen, true, &w);
        else if (n > 0) vp_fit_operands(vp, ops, n, false, &w);
        if (f.widen > 0 && f.widen < n) {
            // Trailing arguments: scalars stay, vectors take the common width.
            for (int i = f.widen; i < n; i++)
                if (vp->operand_width(ops[i]) > w && w > 1) {
                    char t[256];
                    vp_narrow(ops[i], w, t, 256);
                    str_copy(ops[i], t, 256);
                }
        }
        char rhs[1100];
        if (f.result == 'c') {
            if (w <= 1) snprintf(rhs, sizeof rhs, "(( %s %s %s ) ? 1.0 : 0.0)", ops[0], f.text, ops[1]);
            else
                snprintf(rhs, sizeof rhs, "vec%d(%s( %s , %s ))", w, f.text[0] == '>' ? "greaterThanEqual" : "lessThan",
                         ops[0], ops[1]);
            vp->emit_assign(list, dest, rhs, w);
            return dest;
        }
        if (f.result == 'k') {
            if (w <= 1) snprintf(rhs, sizeof rhs, "(( %s >= 0.0 ) ? %s : %s)", ops[0], ops[1], ops[2]);
            else
                snprintf(rhs, sizeof rhs, "mix( %s , %s , vec%d(greaterThanEqual( %s , vec%d(0.0) )) )", ops[2],
                         ops[1], w, ops[0], w);
            vp->emit_assign(list, dest, rhs, w);
            return dest;
        }
        // Direct3D clip depth already runs from 0 to 1.
        const char *text = vp->api == 0 && !strcmp(f.names, "ConvertClipZ") ? "$1" : f.text;
        expand(vp, text, ops, n, w, rhs, (int)sizeof rhs);
        int rw = f.result == 's' ? 1 : f.result == '3' ? 3 : f.result == '1' ? vp->operand_width(ops[0]) : w;
        if (rw == 16) rw = 4;
        vp->emit_assign(list, dest, rhs, rw);
        return dest;
    }
    return nullptr;
}
