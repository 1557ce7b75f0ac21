// Operator expressions of the shader language: sums and differences (a
// single operation or a running sum from left to right), then the first
// product, quotient, dot product, cross product or transform found outside
// parentheses and brackets.
#include <cstdio>
#include <cstring>

#include "core/strings.h"
#include "shader/emulator.h"
#include "shader/target_forms.h"
#include "shader/target_text.h"
#include "shader/toolkit.h"
#include "shader/vertex_program.h"

// As many "(" as ")" and "[" as "]" in the n characters of s.
static bool balanced(const char *s, int n) {
    // Only the totals count, which is enough to tell where an operator stands. In "(a+b)*c" the
    // text left of "+" is "(a" and leaves p at 1, so that "+" is rejected, while both sides of "*"
    // come out at 0.
    int p = 0, b = 0;
    for (int i = 0; i < n; i++) {
        if (s[i] == '(') p++;
        else if (s[i] == ')') p--;
        else if (s[i] == '[') b++;
        else if (s[i] == ']') b--;
    }
    return p == 0 && b == 0;
}

// These two targets get infix text such as "d = a + b". The others get one instruction per
// operation, printed as text or, for VPT_CPU, handed to vp_cpu.
static bool high_level(VPTarget t) { return t == VPT_GLSL || t == VPT_HLSL; }

static bool is_scalar_local(CVertexProgram *vp, const char *s) { return vp->float_local(s); }

// One addition or subtraction D = A o B in the target.
static void sum_line(CVertexProgram *vp, CList<Code> *list, char o, const char *d, const char *a, const char *b,
                     bool saturated_form) {
    VPTarget t = vp_target(vp);
    if (high_level(t)) {
        // The operands are copied because vp_glsl_fit works on the buffers it is given. Widths are
        // measured and the right side printed after it, so both follow whatever it leaves in x and
        // y.
        char x[256], y[256];
        str_copy(x, a, (int)sizeof x);
        str_copy(y, b, (int)sizeof y);
        if (t == VPT_GLSL) vp_glsl_fit(vp, x, y);
        int wa = vp->operand_width(x), wb = vp->operand_width(y);
        // A width of 16 on either side counts as 4; otherwise the wider operand decides, so 1 and
        // 3 give 3.
        int w = wa == 16 || wb == 16 ? 4 : (wa > wb ? wa : wb);
        char rhs[600];
        snprintf(rhs, sizeof rhs, "%s %c %s", x, o, y);
        if (t == VPT_GLSL) vp_glsl_assign(vp, list, d, rhs, w);
        else vp_line(vp, list, "%s = %s", d, rhs);
    } else if (t == VPT_CPU) {
        vp_cpu(vp, o == '+' ? EVP_ADD : EVP_SUB, d, a, b);
    } else if (t == VPT_ARB && vp->pixel_shader && saturated_form) {
        // In ARB programs _SAT clamps the result to 0..1. The running sum passes saturated_form as
        // false, so its partial sums are not clamped here.
        if (o == '+') vp_line(vp, list, "%s_SAT %s,%s,%s", "ADD", d, a, b);
        else vp_line(vp, list, "%s %s,%s,%s", "SUB", d, a, b);
    } else {
        vp_line(vp, list, "%s %s,%s,%s", vp_inst(vp, o == '+' ? VPI_ADD : VPI_SUB), d, a, b);
    }
}

// ".x", ".xy" or ".xyz" for an operand's selector of 1 to 3 letters; none
// for four letters, a "v" selector, a number or no selector.
static const char *narrow_field(const char *operand) {
    // A literal such as 1.5 is ruled out first, so that its decimal point cannot be taken for the
    // start of a selector.
    if (numb(operand)) return nullptr;
    const char *s = vp_selector(operand);
    if (!s || s[0] == 'v') return nullptr;
    // Indexed by the number of letters, not by which letters they are: an operand ending in ".w"
    // gives ".x", and one ending in ".zyx" gives ".xyz".
    static const char *const widths[4] = {nullptr, ".x", ".xy", ".xyz"};
    size_t n = strlen(s);
    return n >= 1 && n <= 3 ? widths[n] : nullptr;
}

// A text gets ".x" when it is neither a number nor a scalar local and has no
// selector.
static void scalar_field(CVertexProgram *vp, char *s) {
    // The length test keeps room for the two added characters and the terminator; a text that is
    // too long stays as it was.
    if (!numb(s) && !is_scalar_local(vp, s) && str_last_char(s, '.') < 0 && strlen(s) + 2 < STR_POOL_TEXT)
        strcat(s, ".x");
}

// The first "+" or "-" of e whose left and right parts are non-empty and
// balanced (the rule of str_operateur_moins, into buffers of 256
// characters: a pool text holds 63, and a longer rest would lose its
// terms); 0 when there is none, else '+' or '-'.
static char split_sum(const char *e, char *left, char *right) {
    int n = (int)strlen(e);
    // Starting at 1 and stopping before the last character keeps both parts non-empty. A leading
    // sign therefore belongs to the first term: "-a+b" splits into "-a" and "b".
    for (int i = 1; i + 1 < n; i++) {
        if (e[i] != '+' && e[i] != '-') continue;
        if (!balanced(e, i) || !balanced(e + i + 1, n - i - 1)) continue;
        snprintf(left, 256, "%.*s", i, e);
        str_copy(right, e + i + 1, 256);
        return e[i];
    }
    // The buffers are left unwritten in this case, so callers must test the result before they
    // read them.
    return 0;
}

// Splits c.e at its first free sign. A simple right part gives a single operation; anything else
// goes through the running sum. On success the result is c.pool[4], which names what was written
// and may carry a selector that c.dest lacks. Without a sign to split at, nothing is emitted and
// nullptr is returned.
char *vp_sum_expression(VPCall &c) {
    CVertexProgram *vp = c.vp;
    const char *e = c.e;
    char l[256], r[256];
    char op = split_sum(e, l, r);
    if (!op) return nullptr;
    VPTarget t = vp_target(vp);
    char *d = c.pool[4];

    if (str_simple(r)) {
        char *a;
        if (str_simple(l)) {
            a = vp->var(l, 0);
        } else {
            char *name = vp_selector_temporary(vp, c.dest, c.e);
            str_copy(c.pool[0], name, STR_POOL_TEXT);
            a = vp->compile(l, c.pool[0], c.list);
        }
        char *b = vp->var(r, 0);
        // A mismatch only sets the mark; the line is still written and translation goes on.
        if (vp->numberswz(a) != vp->numberswz(b)) vp->error_marks[VP_ERR_MODIFIERS] = 1;
        str_copy(d, c.dest, STR_POOL_TEXT);
        // A destination without a selector is narrowed to its operands: "r0" with a left operand
        // "t.xy" becomes "r0.xy". The right operand is asked only when the left gives no width.
        // The field goes onto the copy in c.pool[4], so c.dest keeps its text.
        if (!(vp->scalar_mode && is_scalar_local(vp, c.dest)) && str_last_char(d, '.') < 0) {
            const char *f = narrow_field(a);
            if (!f) f = narrow_field(b);
            if (f && strlen(d) + strlen(f) < STR_POOL_TEXT) strcat(d, f);
        }
        sum_line(vp, c.list, op, d, a, b, true);
        return d;
    }

    // A running sum: the first term into S, then each term added or
    // subtracted from left to right; the last one writes the destination.
    char *scratch = c.pool[2], *s = c.pool[3];
    // The scratch text names the place where each compound term is computed before it joins the
    // sum, so it must differ from S, which holds the total so far.
    str_copy(scratch, vp_selector_temporary(vp, c.dest, c.e), STR_POOL_TEXT);
    // With accumulate_apart set, the destination is not written until the last line, so a term
    // that names it still reads its old value. Otherwise the partial sums are built in the
    // destination itself.
    if (vp->accumulate_apart) str_copy(s, vp_selector_temporary(vp, c.dest, c.e), STR_POOL_TEXT);
    else str_copy(s, c.dest, STR_POOL_TEXT);
    str_copy(d, c.dest, STR_POOL_TEXT);
    if (vp->scalar_mode) {
        scalar_field(vp, scratch);
        scalar_field(vp, s);
    }
    if (str_simple(l)) {
        char *v = vp->var(l, 0);
        if (high_level(t)) {
            // A float local takes the number whole: "t.x" would not compile.
            if (numb(v) && !is_scalar_local(vp, s) && str_last_char(s, '.') < 0 && strlen(s) + 2 < STR_POOL_TEXT)
                strcat(s, ".x");
            if (t == VPT_GLSL) vp_glsl_assign(vp, c.list, s, v, vp->operand_width(v));
            else vp_line(vp, c.list, "%s = %s", s, v);
        } else if (t == VPT_CPU) {
            vp_cpu(vp, EVP_MOV, s, v, nullptr);
        } else {
            vp_line(vp, c.list, "%s %s,%s", vp_inst(vp, VPI_MOV), s, v);
        }
    } else {
        // The first term is compiled straight into S, which saves a move. The lines below read S
        // by its own name, so the value has to be there.
        vp->compile(l, s, c.list);
    }
    // Recorded once S and scratch have their names. Going back to this count after each term lets
    // the next term reuse the temporaries taken while the previous one was compiled.
    const int saved = vp->temp_count;
    for (;;) {
        char term[256], rest[256];
        // Here op is the sign before the term and next the sign after it. For "a-b+c" S holds a,
        // the loop splits "b+c" and writes S = S - b, then op becomes "+" and the code after the
        // loop writes d = S + c. That keeps (a-b)+c from turning into a-(b+c).
        char next = split_sum(r, term, rest);
        if (!next) break;
        // The two pool texts each split takes.
        newString();
        newString();
        char *operand = str_simple(term) ? vp->var(term, 0) : vp->compile(term, scratch, c.list);
        vp->temp_count = saved;
        if (vp->numberswz(operand) != vp->numberswz(s)) vp->error_marks[VP_ERR_MODIFIERS] = 1;
        sum_line(vp, c.list, op, s, s, operand, false);
        str_copy(r, rest, (int)sizeof r);
        op = next;
    }
    char *operand = str_simple(r) ? vp->var(r, 0) : vp->compile(r, scratch, c.list);
    vp->temp_count = saved;
    if (vp->numberswz(operand) != vp->numberswz(s)) vp->error_marks[VP_ERR_MODIFIERS] = 1;
    if (op == '+' && (vp->numberswz(c.dest) != vp->numberswz(s) || vp->numberswz(c.dest) != vp->numberswz(operand)))
        vp->error_marks[VP_ERR_MODIFIERS] = 1;
    // The clamp falls on the finished total. For 0.8+0.7-0.6 the partial sum 1.5 is kept and the
    // result is 0.9; clamping at each step would give 0.4.
    if (t == VPT_ARB && vp->pixel_shader) vp_line(vp, c.list, "%s_SAT %s,%s,%s", op == '+' ? "ADD" : "SUB", d, s, operand);
    else sum_line(vp, c.list, op, d, s, operand, false);
    return d;
}

// --- Products, quotients, dot and cross products, transforms. ---

// Translates X: var() when simple, else computed into a fresh temporary
// "r<n>" followed by `selector`, whose name goes to `pool`.
static char *translate_into(CVertexProgram *vp, char *x, const char *selector, char *pool, CList<Code> *list) {
    // Callers have to use the returned text and not the pool text: a simple operand never touches
    // the pool, and compile returns its own result name.
    if (str_simple(x)) return vp->var(x, 0);
    str_copy(pool, vp_temporary(vp, selector, x), STR_POOL_TEXT);
    return vp->compile(x, pool, list);
}

// Both operands of an operator, in the engine's order: the right one first
// when the left one is simple.
static void operands(VPCall &c, char *l, char *r, const char *lsel, const char *rsel, char *lpool, char *rpool_alone,
                     char *rpool, char **a, char **b) {
    // Callers pass c.pool[0] for both lpool and rpool_alone, which works because one call uses
    // only one of the two. When both sides are compound, the left name must last while the right
    // side is compiled, so the right one gets rpool.
    CVertexProgram *vp = c.vp;
    if (str_simple(l)) {
        *b = translate_into(vp, r, rsel, rpool_alone, c.list);
        *a = vp->var(l, 0);
    } else {
        *a = translate_into(vp, l, lsel, lpool, c.list);
        *b = translate_into(vp, r, rsel, rpool, c.list);
    }
}

// True for a selector and for a decimal point alike, which is why product pairs it with numb.
static bool has_dot(const char *s) { return strchr(s, '.') != nullptr; }
static bool float_literal(const char *s) { return numb(s); }

// The destination built from dest with the selector width of an operand
// (".x", ".xy", ".xyz"; unchanged for four letters).
static void with_width_of(char *out, const char *dest, const char *operand) {
    // An operand without a selector counts as four wide and leaves dest unchanged; "b.zw" turns
    // "r0" into "r0.xy".
    const char *s = vp_selector(operand);
    size_t n = s ? strlen(s) : 4;
    static const char *const widths[4] = {"", ".x", ".xy", ".xyz"};
    snprintf(out, STR_POOL_TEXT, "%s%s", dest, n >= 1 && n <= 3 ? widths[n] : "");
}

// Translates both factors, settles which components of the destination are written, then emits the
// multiplication in the target's form. The returned text may be c.dest with a selector added, so
// callers should go by it.
static char *product(VPCall &c, char *l, char *r) {
    CVertexProgram *vp = c.vp;
    VPTarget t = vp_target(vp);
    const char *ds = vp_selector(c.dest);
    char sel[16] = "";
    // Temporaries for compound factors take the destination's own selector, so for "r1.xy" they
    // are computed in ".xy" too.
    if (ds) snprintf(sel, sizeof sel, ".%.10s", ds);
    char *a, *b;
    operands(c, l, r, sel, sel, c.pool[0], c.pool[0], c.pool[2], &a, &b);
    bool sa = str_last_char(a, '.') >= 0, sb = str_last_char(b, '.') >= 0;
    bool dest_sel = ds != nullptr;
    const char *selA = vp_selector(a), *selB = vp_selector(b);
    size_t la = selA ? strlen(selA) : 0, lb = selB ? strlen(selB) : 0;
    // Two one-letter operands and a whole destination, as in r0 = a.x * b.y: the product is a
    // single number.
    bool scalar = sa && sb && !dest_sel && (la > lb ? la : lb) == 1;
    if (t == VPT_CPU) {
        vp_cpu(vp, EVP_MUL, c.dest, a, b);
        return c.dest;
    }
    char *d = c.dest;
    char *a2 = a, *b2 = b;
    // With no selector on either side, a decimal point not counting as one, operands and
    // destination are used as they stand.
    if ((!has_dot(a) || numb(a)) && (!has_dot(b) || numb(b))) {
    } else if (!sa || !sb || dest_sel) {
        // The swizzle step works on copies. Only the high-level line prints a2 and b2; the
        // instruction lines and the width check below keep using a and b.
        a2 = c.pool[3];
        b2 = c.pool[4];
        str_copy(a2, a, STR_POOL_TEXT);
        str_copy(b2, b, STR_POOL_TEXT);
        if (!float_literal(a2)) vp->swizzle(c.dest, a2);
        if (!float_literal(b2)) vp->swizzle(c.dest, b2);
    } else {
        // Both texts contain a dot and the destination has no selector, so its width comes from
        // the operands. For "t.xyz" times "2.0" the number is passed over and "r0" becomes
        // "r0.xyz"; for ".xy" times ".xyz" it becomes "r0.xyz" as well. Equal lengths take the
        // right operand's selector.
        d = c.pool[4];
        bool na = numb(a), nb = numb(b);
        if (na && nb) str_copy(d, c.dest, STR_POOL_TEXT);
        else if (na) with_width_of(d, c.dest, b);
        else if (nb) with_width_of(d, c.dest, a);
        else if (scalar) snprintf(d, STR_POOL_TEXT, "%s.x", c.dest);
        else if (strlen(selA) + 1 < 5)
            // Of two selectors of one width (or of two widths) the longer is
            // the destination's.
            snprintf(d, STR_POOL_TEXT, "%s.%s", c.dest, lb >= la ? selB : selA);
        else str_copy(d, c.dest, STR_POOL_TEXT);
    }
    if (high_level(t)) {
        char x[256], y[256];
        str_copy(x, a2, (int)sizeof x);
        str_copy(y, b2, (int)sizeof y);
        char rhs[600];
        snprintf(rhs, sizeof rhs, "%s * %s", x, y);
        if (t == VPT_GLSL) {
            // The right side is printed again because the fit works on x and y; the text made
            // before it serves HLSL.
            vp_glsl_fit(vp, x, y);
            snprintf(rhs, sizeof rhs, "%s * %s", x, y);
            int wa = vp->operand_width(x), wb = vp->operand_width(y);
            vp_glsl_assign(vp, c.list, d, rhs, wa == 16 || wb == 16 ? 4 : (wa > wb ? wa : wb));
        } else {
            vp_line(vp, c.list, "%s = %s", d, rhs);
        }
    } else if (t == VPT_ARB && vp->pixel_shader && a[0] != 'c') {
        // The test looks at the first character of the left operand alone, so the order of the
        // factors can decide whether the product is clamped.
        vp_line(vp, c.list, "%s_SAT %s,%s,%s", "MUL", d, a, b);
    } else {
        vp_line(vp, c.list, "%s %s,%s,%s", vp_inst(vp, VPI_MUL), d, a, b);
    }
    int wa = vp->numberswz(a), wb = vp->numberswz(b), wd = vp->numberswz(d);
    // Scaling is accepted: one component times three into a three-wide destination passes. Two
    // against three sets the mark.
    if (wa != wb && !((wa == 1 && wb == wd) || (wb == 1 && wa == wd))) vp->error_marks[VP_ERR_MODIFIERS] = 1;
    if (scalar) {
        // The product was written to the x component only; this copies it to all four, so c.dest
        // can be used whole.
        if (high_level(t)) vp_line(vp, c.list, "%s = %s.xxxx", c.dest, c.dest);
        return c.dest;
    }
    return d;
}

static char *quotient(VPCall &c, char *l, char *r) {
    CVertexProgram *vp = c.vp;
    VPTarget t = vp_target(vp);
    // Raised before the operands are translated and dropped before the division line is written.
    vp->division_mode = 1;
    char *a, *b;
    if (str_simple(l)) {
        // A compound divisor is asked for as a single component, since one number divides the
        // whole dividend.
        b = translate_into(vp, r, ".x", c.pool[0], c.list);
        a = vp->var(l, 0);
    } else {
        const char *ds = vp_selector(c.dest);
        char sel[16] = "";
        static const char *const widths[4] = {"", ".x", ".xy", ".xyz"};
        size_t n = ds ? strlen(ds) : 0;
        if (ds && ds[0] != 'v' && n >= 1 && n <= 3) str_copy(sel, widths[n], (int)sizeof sel);
        a = translate_into(vp, l, sel, c.pool[0], c.list);
        b = translate_into(vp, r, ".x", c.pool[2], c.list);
    }
    vp->division_mode = 0;
    if (high_level(t)) {
        char x[256], y[256];
        str_copy(x, a, (int)sizeof x);
        str_copy(y, b, (int)sizeof y);
        if (t == VPT_GLSL) vp_glsl_fit(vp, x, y);
        char rhs[600];
        snprintf(rhs, sizeof rhs, "%s / %s", x, y);
        if (t == VPT_GLSL) {
            int wa = vp->operand_width(x), wb = vp->operand_width(y);
            vp_glsl_assign(vp, c.list, c.dest, rhs, wa > wb ? wa : wb);
        } else {
            vp_line(vp, c.list, "%s = %s", c.dest, rhs);
        }
        return c.dest;
    }
    char *tmp = vp_temporary(vp, "", c.e);
    str_copy(c.pool[0], tmp, STR_POOL_TEXT);
    // The remaining targets divide by way of a reciprocal: with simple operands, 6 / 4 is worked
    // out as 1 / 4 = 0.25, then 6 * 0.25 = 1.5.
    if (t == VPT_CPU) {
        vp_cpu(vp, EVP_RCP, c.pool[0], b, nullptr);
        vp_cpu(vp, EVP_MUL, c.dest, a, c.pool[0]);
    } else {
        vp_line(vp, c.list, "%s %s,%s.w", vp_inst(vp, VPI_RCP), c.pool[0], b);
        vp_line(vp, c.list, "%s %s,%s,%s", vp_inst(vp, VPI_MUL), c.dest, a, c.pool[0]);
    }
    return c.dest;
}

static char *dot_product(VPCall &c, char *l, char *r) {
    CVertexProgram *vp = c.vp;
    VPTarget t = vp_target(vp);
    char *a, *b;
    operands(c, l, r, "", "", c.pool[0], c.pool[0], c.pool[2], &a, &b);
    if (high_level(t)) {
        // dot() yields one float. A destination with a selector takes it directly; a whole one
        // needs it spread over four components, which goes through a temporary's x and ".xxxx".
        if (str_last_char(c.dest, '.') >= 0) {
            char rhs[300];
            snprintf(rhs, sizeof rhs, "dot(%s.xyz,%s.xyz)", a, b);
            if (t == VPT_GLSL) vp_glsl_assign(vp, c.list, c.dest, rhs, 1);
            else vp_line(vp, c.list, "%s = %s", c.dest, rhs);
        } else {
            str_copy(c.pool[3], vp_temporary(vp, "", c.e), STR_POOL_TEXT);
            vp_line(vp, c.list, "%s.x = dot(%s.xyz,%s.xyz)", c.pool[3], a, b);
            vp_line(vp, c.list, "%s = %s.xxxx", c.dest, c.pool[3]);
        }
    } else if (t == VPT_CPU) {
        vp_cpu(vp, EVP_DP3, c.dest, a, b);
    } else if (t == VPT_ARB && vp->pixel_shader) {
        vp_line(vp, c.list, "%s_SAT %s,%s,%s", "DP3", c.dest, a, b);
    } else {
        // No spreading line follows, because DP3 itself puts its result into every component it
        // writes.
        vp_line(vp, c.list, "%s %s,%s,%s", vp_inst(vp, VPI_DP3), c.dest, a, b);
    }
    return c.dest;
}

static char *cross_product(VPCall &c, char *l, char *r) {
    CVertexProgram *vp = c.vp;
    VPTarget t = vp_target(vp);
    char *a, *b;
    operands(c, l, r, "", "", c.pool[0], c.pool[0], c.pool[3], &a, &b);
    char *d = c.dest;
    // When the destination is also an operand, the instruction targets and VPT_CPU write a
    // temporary instead and return its name, so callers must read the returned text and not
    // c.dest.
    if (strcmp(c.dest, a) == 0 || strcmp(c.dest, b) == 0) {
        str_copy(c.pool[1], vp_temporary(vp, "", c.e), STR_POOL_TEXT);
        d = c.pool[1];
    }
    str_copy(c.pool[2], vp_temporary(vp, "", c.e), STR_POOL_TEXT);
    if (high_level(t)) {
        // cross() takes both operands before anything is stored, so it can write c.dest directly
        // even when that is an operand.
        vp_line(vp, c.list, "%s.xyz = cross( %s.xyz , %s.xyz )", c.dest, a, b);
        vp_line(vp, c.list, "%s.w = 0.0", c.dest);
        return c.dest;
    }
    if (t == VPT_CPU) {
        vp_cpu(vp, EVP_CROSS, d, a, b);
        return d;
    }
    // The two lines compute a.yzx * b.zxy - a.zxy * b.yzx. For a = (1,0,0) and b = (0,1,0) the
    // first product is (0,0,1) and the second (0,0,0), giving (0,0,1). Each swizzle ends in w, so
    // w becomes a.w*b.w - a.w*b.w = 0.
    vp_line(vp, c.list, "%s %s,%s.yzxw,%s.zxyw", vp_inst(vp, VPI_MUL), c.pool[2], a, b);
    vp_line(vp, c.list, "%s %s,-%s.zxyw,%s.yzxw,%s", vp_inst(vp, VPI_MAD), d, a, b, c.pool[2]);
    return d;
}

// v *4 M, v *3 M, v *2 M.
static char *transform(VPCall &c, char *l, char *r, char kind) {
    CVertexProgram *vp = c.vp;
    VPTarget t = vp_target(vp);
    char *v = translate_into(vp, l, "", c.pool[0], c.list);
    // The matrix goes straight to var() and is never compiled, so it has to be a plain name, while
    // the vector may be any expression.
    char *m = vp->var(r, 0);
    char *d = c.dest;
    // ARB writes the result one component per line. If d were v, the line for y would already read
    // the new x.
    if (strcmp(c.dest, v) == 0) d = vp_temporary(vp, "", c.e);
    switch (t) {
    case VPT_GLSL:
        if (kind == '4') {
            vp_line(vp, c.list, "%s = %s * %s", d, m, v);
        } else if (kind == '3') {
            // Setting w to 0 before the multiplication drops the matrix's fourth column, so a
            // direction is turned but not moved. Clearing w afterwards removes whatever the fourth
            // row produced.
            vp_line(vp, c.list, "%s.xyz = %s.xyz", d, v);
            vp_line(vp, c.list, "%s.w = 0.0", d);
            vp_line(vp, c.list, "%s = %s  * %s", d, m, d);
            vp_line(vp, c.list, "%s.w = 0.0", d);
        } else {
            // The same idea with z and w cleared: only the upper left 2x2 part of the matrix
            // reaches the result.
            vp_line(vp, c.list, "%s.xy = %s.xy", d, v);
            vp_line(vp, c.list, "%s.zw = vec2(0.0,0.0)", d);
            vp_line(vp, c.list, "%s = %s  * %s", d, m, d);
            vp_line(vp, c.list, "%s.zw = vec2(0.0,0.0)", d);
        }
        break;
    case VPT_HLSL: {
        bool metal = vp->metal != 0;
        // HLSL's mul(v,M) takes the vector as a row, while the Metal form puts the matrix on the
        // left. There "indexed.v0" is completed with 1.0 to make four components, so the matrix's
        // fourth column applies in full.
        if (kind == '4') {
            if (!metal) vp_line(vp, c.list, "%s = mul(%s,%s)", d, v, m);
            else if (strcmp(v, "indexed.v0") == 0) vp_line(vp, c.list, "%s = %s * float4(%s, 1.0)", d, m, v);
            else vp_line(vp, c.list, "%s = %s * %s", d, m, v);
            break;
        }
        // The masked vector is built in a temporary of its own, so v keeps its other components.
        str_copy(c.pool[2], vp_temporary(vp, "", c.e), STR_POOL_TEXT);
        const char *tmp = c.pool[2];
        if (kind == '3') {
            vp_line(vp, c.list, "%s.xyz = %s.xyz", tmp, v);
            vp_line(vp, c.list, "%s.w = 0.0f", tmp);
        } else {
            vp_line(vp, c.list, "%s.xy = %s.xy", tmp, v);
            vp_line(vp, c.list, "%s.zw = float2(0.0f,0.0f)", tmp);
        }
        if (metal && kind == '3') vp_line(vp, c.list, "%s = %s * %s", d, m, tmp);
        else vp_line(vp, c.list, "%s = mul(%s,%s)", d, tmp, m);
        if (kind == '3') vp_line(vp, c.list, "%s.w = 0.0f", d);
        else vp_line(vp, c.list, "%s.zw = float2(0.0f,0.0f)", d);
        break;
    }
    case VPT_ARB: {
        if (kind == '2') return c.dest;
        char prefix[1024];
        int row = 0;
        // The matrix text is cut into what precedes its row number and the number itself, so that
        // the rows can be counted up. Prefix "c[" with row 4 and kind '4' gives c[4], c[5], c[6]
        // and c[7], one dot product for each component.
        str_translate_format(m, prefix, &row);
        const char *word = kind == '4' ? "DP4" : "DP3";
        int rows = kind == '4' ? 4 : 3;
        static const char comps[4] = {'x', 'y', 'z', 'w'};
        for (int k = 0; k < rows; k++) vp_line(vp, c.list, "%s %s.%c,%s,%s%d]", word, d, comps[k], v, prefix, row + k);
        // Three DP3 rows leave w unwritten, so it is filled from a constant.
        if (kind == '3') vp_line(vp, c.list, "MOV %s.w,%s.x", d, vp->var((char *)"trigo_cst", 0));
        break;
    }
    case VPT_ASM:
        if (kind == '2') return c.dest;
        if (kind == '4') {
            vp_line(vp, c.list, "m4x4 %s,%s,%s", d, v, m);
        } else {
            // The mask is needed because m3x3 yields three components; w is set by the line after
            // it.
            vp_line(vp, c.list, "m3x3 %s.xyz,%s,%s", d, v, m);
            vp_line(vp, c.list, "mov %s.w,%s.x", d, vp->var((char *)"trigo_cst", 0));
        }
        break;
    case VPT_CPU:
        if (kind == '2') return c.dest;
        vp_cpu(vp, kind == '4' ? EVP_M4X4 : EVP_M3X3, d, v, m);
        break;
    }
    return d;
}

// Scans from the left and hands over at the first operator with balanced text on both sides.
// Everything after it becomes the right operand, so "a*b*c" is treated as a*(b*c) and the rest is
// split when that operand is compiled.
char *vp_product_expression(VPCall &c) {
    const char *e = c.e;
    int n = (int)strlen(e);
    for (int i = 0; i < n; i++) {
        char ch = e[i];
        int len = 1;
        char kind = ch;
        if (ch == '*') {
            char next = e[i + 1], after = i + 2 <= n ? e[i + 2] : 0;
            // A digit 2 to 4 after "*" makes a transform unless it begins a longer number: "v*4m"
            // is a transform, "v*40" and "v*4.5" are products. The character after the digit is
            // read only if it lies within the text or is its terminator.
            if (next >= '2' && next <= '4' && !(after >= '0' && after <= '9') && after != '.') {
                kind = next;
                len = 2;
            }
        } else if (ch != '|' && ch != '^' && ch != '/') {
            continue;
        }
        if (i == 0 || i + len >= n) continue;
        if (!balanced(e, i) || !balanced(e + i + len, n - i - len)) continue;
        char l[256], r[256];
        snprintf(l, sizeof l, "%.*s", i, e);
        str_copy(r, e + i + len, (int)sizeof r);
        switch (kind) {
        case '*': return product(c, l, r);
        case '/': return quotient(c, l, r);
        case '|': return dot_product(c, l, r);
        case '^': return cross_product(c, l, r);
        // The kinds left over are '2', '3' and '4', set by the digit test above.
        default: return transform(c, l, r, kind);
        }
    }
    // No operator was found and no code was emitted.
    return nullptr;
}
