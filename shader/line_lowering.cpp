// The expression trees of the translator's statement lines and the
// instruction sequences chosen for them, shared by the register targets.
#include "shader/line_lowering.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shader/vertex_program.h"

namespace lowering {

// Keeps the first reason and ignores later ones, which are often results of the first. Nothing is
// unwound: callers run on with placeholder nodes or values, and emit drops their instructions once
// failed is set.
void Lowering::fail(const char *text) {
    if (!failed) snprintf(why, sizeof why, "%s", text);
    failed = true;
}

// ---------------------------------------------------------------------------
// Parsing.

static void skip_blanks(Lowering &L) {
    while (L.s[L.pos] == ' ' || L.s[L.pos] == '\t') L.pos++;
}

// Nodes refer to each other by index, and a new one is zeroed, so nargs starts at 0. When the
// array is full the result is 0, a valid index, so a caller that writes to the node before it
// looks at failed stays within the array.
static int new_node(Lowering &L, char kind) {
    if (L.count >= MAX_NODES) {
        L.fail("expression too long");
        return 0;
    }
    Node &n = L.nodes[L.count];
    memset(&n, 0, sizeof n);
    n.kind = kind;
    return L.count++;
}

static int parse_ternary(Lowering &L);

// Colour selectors (".rgba") read as positions (".xyzw").
static void colour_selector(char *sel) {
    for (char *c = sel; *c; c++) {
        const char *k = strchr("rgba", *c);
        // The index in "rgba" is reused in "xyzw": "bgr" becomes "zyx". Letters outside "rgba"
        // stay as they are.
        if (k) *c = "xyzw"[k - "rgba"];
    }
}

// A postfix selector after ")".
static int postfix(Lowering &L, int node) {
    if (L.s[L.pos] != '.') return node;
    int start = ++L.pos;
    while (strchr("xyzwrgba", L.s[L.pos]) && L.s[L.pos]) L.pos++;
    int len = L.pos - start;
    if (len < 1 || len > 4) {
        L.fail("bad selector");
        return node;
    }
    // The selector becomes a node of its own around the finished expression, so "(a+b).x" is an
    // 's' node with text "x" and the sum as its argument. The selector of a plain operand stays in
    // the operand's text instead.
    int k = new_node(L, 's');
    snprintf(L.nodes[k].text, sizeof L.nodes[k].text, "%.*s", len, L.s + start);
    colour_selector(L.nodes[k].text);
    L.nodes[k].args[0] = node;
    L.nodes[k].nargs = 1;
    return k;
}

// Reads one parenthesised expression, number, call or operand and leaves pos behind it.
// Parentheses and arguments go back to parse_ternary, so a full expression may stand inside them.
// Anything else fails and gives index 0.
static int parse_primary(Lowering &L) {
    skip_blanks(L);
    const char *c = L.s + L.pos;
    if (*c == '(') {
        L.pos++;
        int k = parse_ternary(L);
        skip_blanks(L);
        if (L.s[L.pos] != ')') {
            L.fail("unbalanced parentheses");
            return k;
        }
        L.pos++;
        return postfix(L, k);
    }
    // A number may start with a digit or with a dot before a digit, as in ".5". Its sign is not
    // read here: parse_unary has already made a '-' node of it.
    if (isdigit((unsigned char)*c) || (*c == '.' && isdigit((unsigned char)c[1]))) {
        char *end;
        float v = strtof(c, &end);
        L.pos += (int)(end - c);
        if (L.s[L.pos] == 'f') L.pos++;  // the suffix of the Direct3D texts
        int k = new_node(L, 'n');
        L.nodes[k].value = v;
        return k;
    }
    if (isalpha((unsigned char)*c) || *c == '_') {
        int start = L.pos;
        while (isalnum((unsigned char)L.s[L.pos]) || L.s[L.pos] == '_') L.pos++;
        int len = L.pos - start;
        if (len >= 63) {
            L.fail("name too long");
            return 0;
        }
        // Blanks may stand between a function name and its "(". When no "(" follows, pos goes back
        // to the end of the name, so an index or selector must touch the operand.
        skip_blanks(L);
        if (L.s[L.pos] == '(') {
            int k = new_node(L, 'c');
            snprintf(L.nodes[k].text, sizeof L.nodes[k].text, "%.*s", len, L.s + start);
            L.pos++;
            skip_blanks(L);
            if (L.s[L.pos] == ')') {
                L.pos++;
                return postfix(L, k);
            }
            for (;;) {
                int a = parse_ternary(L);
                // The limit is tested after the argument has been parsed, so a fifth argument is
                // read and then refused, before it could be stored in args.
                if (L.nodes[k].nargs >= 4) {
                    L.fail("too many arguments");
                    return k;
                }
                L.nodes[k].args[L.nodes[k].nargs++] = a;
                skip_blanks(L);
                if (L.s[L.pos] == ',') {
                    L.pos++;
                    continue;
                }
                if (L.s[L.pos] == ')') {
                    L.pos++;
                    break;
                }
                L.fail("bad argument list");
                return k;
            }
            return postfix(L, k);
        }
        // Operand: name, optional [index], optional selector.
        L.pos = start + len;
        if (L.s[L.pos] == '[') {
            // The index is skipped as text and stays part of the operand; it is not parsed as an
            // expression. split_operand takes it apart later.
            const char *close = strchr(L.s + L.pos, ']');
            if (!close) {
                L.fail("unclosed index");
                return 0;
            }
            L.pos = (int)(close - L.s) + 1;
        }
        if (L.s[L.pos] == '.') {
            L.pos++;
            while (isalpha((unsigned char)L.s[L.pos])) L.pos++;
        }
        int k = new_node(L, 'o');
        int n = L.pos - start;
        if (n >= 63) {
            L.fail("operand too long");
            return k;
        }
        snprintf(L.nodes[k].text, sizeof L.nodes[k].text, "%.*s", n, L.s + start);
        return k;
    }
    L.fail("unexpected text");
    return 0;
}

// The sign binds tighter than the operators read by parse_chain: "-a*b" is (-a)*b. The recursion
// accepts repeated signs such as "- -a".
static int parse_unary(Lowering &L) {
    skip_blanks(L);
    if (L.s[L.pos] == '-') {
        L.pos++;
        int k = new_node(L, '-');
        L.nodes[k].args[0] = parse_unary(L);
        L.nodes[k].nargs = 1;
        return k;
    }
    return parse_primary(L);
}

// Left-associative chain of the operators `ops`, each operand read by `next`.
static int parse_chain(Lowering &L, const char *ops, int (*next)(Lowering &)) {
    // The tree so far becomes the left argument of each new node, so "a-b-c" is built as (a-b)-c.
    // Precedence comes from the reader passed as next: parse_sum reads its operands with
    // parse_product, which reads its own with parse_unary.
    int left = next(L);
    for (;;) {
        skip_blanks(L);
        char c = L.s[L.pos];
        // The test for the terminator is needed because strchr also finds the zero that ends ops.
        // The test of failed ends the chain after a bad operand.
        if (L.failed || !c || !strchr(ops, c)) return left;
        L.pos++;
        int k = new_node(L, 'b');
        L.nodes[k].op = c;
        L.nodes[k].args[0] = left;
        L.nodes[k].args[1] = next(L);
        L.nodes[k].nargs = 2;
        left = k;
    }
}

static int parse_product(Lowering &L) { return parse_chain(L, "*/", parse_unary); }

static int parse_sum(Lowering &L) { return parse_chain(L, "+-", parse_product); }

// A comparison ("a >= b" ...) gives 1.0 where it holds, else 0.0.
static int parse_compare(Lowering &L) {
    int left = parse_sum(L);
    skip_blanks(L);
    // The two-character operators come first; otherwise ">=" would match ">" and leave "=" behind.
    // Only one comparison is read at this level, so "a<b<c" leaves "<c" unread.
    static const char *const ops[6] = {">=", "<=", "==", "!=", ">", "<"};
    for (const char *op : ops) {
        size_t n = strlen(op);
        if (strncmp(L.s + L.pos, op, n) != 0) continue;
        L.pos += (int)n;
        int k = new_node(L, 'k');
        snprintf(L.nodes[k].text, sizeof L.nodes[k].text, "%s", op);
        L.nodes[k].args[0] = left;
        L.nodes[k].args[1] = parse_sum(L);
        L.nodes[k].nargs = 2;
        return k;
    }
    return left;
}

// "condition ? a : b", the form the flattened if/else blocks are written in.
static int parse_ternary(Lowering &L) {
    // Both results are read by this function again, so "c ? a : d ? b : e" nests to the right as c
    // ? a : (d ? b : e). Without a "?" the comparison is returned as it is and no node is added.
    int cond = parse_compare(L);
    skip_blanks(L);
    if (L.failed || L.s[L.pos] != '?') return cond;
    L.pos++;
    int k = new_node(L, 'q');
    L.nodes[k].args[0] = cond;
    L.nodes[k].args[1] = parse_ternary(L);
    skip_blanks(L);
    if (L.s[L.pos] != ':') {
        L.fail("bad condition");
        return k;
    }
    L.pos++;
    L.nodes[k].args[2] = parse_ternary(L);
    L.nodes[k].nargs = 3;
    return k;
}

int parse_expression(Lowering &L) { return parse_ternary(L); }

// ---------------------------------------------------------------------------
// Operands and registers.

Value make_register(const char *reg, const char *sel) {
    Value v;
    // Zeroing leaves number and matrix false. An empty selector means that each component is read
    // at its own position, which is how the results of instructions are described.
    memset(&v, 0, sizeof v);
    snprintf(v.reg, sizeof v.reg, "%.31s", reg);
    snprintf(v.sel, sizeof v.sel, "%.7s", sel);
    return v;
}

// Splits an operand's text: "c[3].xy" gives the name "c", the index "3" and the selector "xy".
// Parts that are absent come back as empty strings.
void split_operand(Lowering &L, const char *text, char name[64], char sel[8], char index[64]) {
    sel[0] = index[0] = 0;
    snprintf(name, 64, "%s", text);
    char *br = strchr(name, '[');
    char *dot = strrchr(name, '.');
    // A dot counts as the selector only when it stands behind the "]". In "c[a0.x]" the last dot
    // belongs to the index, so the selector stays empty and the index is "a0.x".
    if (dot && (!br || dot > strchr(name, ']'))) {
        if (strlen(dot + 1) > 4) L.fail("bad selector");
        snprintf(sel, 8, "%.4s", dot + 1);
        *dot = 0;
    }
    if (br) {
        char *close = strchr(br, ']');
        if (close) *close = 0;
        snprintf(index, 64, "%s", br + 1);
        *br = 0;
    }
    for (const char *c = sel; *c; c++)
        if (!strchr("xyzw", *c)) L.fail("bad selector");
}

// Accepts only text that is a decimal number to its end, from 0 to 65535. An index such as "a0.x"
// sets the failure and gives -1, so callers must look at failed before they use the result.
int constant_index(Lowering &L, const char *index) {
    char *end;
    long v = strtol(index, &end, 10);
    if (*end || v < 0 || v > 0xffff) {
        L.fail("computed index");
        return -1;
    }
    return (int)v;
}

Value number_value(Lowering &L, float v) {
    // The number fills all four components, so it can be read at any position without a selector.
    const float c[4] = {v, v, v, v};
    return L.t->constant(L, c);
}

Value operand_value(Lowering &L, const char *text) {
    // Declared float locals come before the target's own operands and match only when the whole
    // text is the name. A local occupies x of its register, and the selector "x" makes every
    // reader repeat that component.
    for (int i = 0; i < L.local_count; i++)
        if (strcmp(text, L.local_names[i]) == 0) {
            char r[32];
            L.t->local_register(L, i, r, (int)sizeof r);
            return make_register(r, "x");
        }
    char t[64];
    snprintf(t, sizeof t, "%s", text);
    char *dot = strrchr(t, '.');
    // Only a selector made up entirely of r, g, b and a is translated: "r0.rgb" becomes "r0.xyz".
    // A dot with "]" somewhere after it belongs to an index and is left alone.
    if (dot && !strchr(dot, ']') && strspn(dot + 1, "rgba") == strlen(dot + 1)) colour_selector(dot + 1);
    return L.t->operand(L, t);
}

// False means only that the text is not a plain name. A name declared before is accepted again and
// keeps its register. Running out of room also returns true but sets the failure, so the caller
// has to test failed as well.
bool declare_local(Lowering &L, const char *name) {
    for (const char *c = name; *c; c++)
        if (!(isalnum((unsigned char)*c) || *c == '_')) return false;
    for (int i = 0; i < L.local_count; i++)
        if (!strcmp(L.local_names[i], name)) return true;
    if (L.local_count >= MAX_LOCALS || strlen(name) >= sizeof L.local_names[0]) {
        L.fail("too many float locals");
        return true;
    }
    snprintf(L.local_names[L.local_count++], sizeof L.local_names[0], "%s", name);
    return true;
}

// True when one component is repeated, as in "x" or "yyy". The empty selector is not uniform,
// because it names four different components.
static bool uniform_selector(const char *sel) {
    if (!sel[0]) return false;
    for (const char *c = sel; *c; c++)
        if (*c != sel[0]) return false;
    return true;
}

static int scratch_register(Lowering &L) { return L.t->scratch(L); }

static bool emit(Lowering &L, int op, const char *d, const char *a, const char *b, const char *c = nullptr,
                 bool transpose = false) {
    // After a failure no instruction reaches the target. This is what lets the lowering functions
    // run to their end without testing for errors after each step.
    if (L.failed) return false;
    return L.t->emit(L, op, d, a, b, c, transpose);
}

void with_positions(char *out, size_t size, const char *reg, const char *w) {
    if (strcmp(w, "xyzw") == 0) snprintf(out, size, "%s", reg);
    else snprintf(out, size, "%s.%s", reg, w);
}

// Source text of a value read at the positions `w`. Single components are
// repeated by the instructions that broadcast (`spread`) or moved into a
// scratch register first; other selectors must name the positions
// themselves, unless the target reads any order of components.
void source_text(Lowering &L, const Value &v, const char *w, bool spread, char *out, size_t size) {
    // A literal gets a constant register only here, when an instruction reads it. Until then it
    // stays a plain number that lower can negate or multiply without any instruction.
    if (v.number) {
        Value c = number_value(L, v.v);
        source_text(L, c, w, spread, out, size);
        return;
    }
    if (v.matrix) L.fail("matrix used as a vector");
    if (!v.sel[0]) {
        snprintf(out, size, "%s", v.reg);
        return;
    }
    if (L.t->swizzles()) {
        // The component read at each written position, in register order;
        // one component is read at every position.
        size_t n = strlen(v.sel), m = strlen(w);
        if (n == 1) {
            snprintf(out, size, "%s.%c", v.reg, v.sel[0]);
            return;
        }
        // The order starts as "xyzw" and only the positions in w are replaced: the selector "zx"
        // read at "xz" gives "zyxw". A selector shorter than w repeats its last letter, so "xy"
        // read at "xyzw" gives "xyyy".
        char swz[5] = "xyzw";
        for (size_t i = 0; i < m && i < 4; i++) swz[strchr("xyzw", w[i]) - "xyzw"] = i < n ? v.sel[i] : v.sel[n - 1];
        // Positions not written repeat the last component read.
        if (strcmp(swz, "xyzw") == 0) snprintf(out, size, "%s", v.reg);
        else snprintf(out, size, "%s.%s", v.reg, swz);
        return;
    }
    // Each component already stands where it is wanted, as with "yz" read at "yz", so the bare
    // register is enough.
    if (strcmp(v.sel, w) == 0) {
        snprintf(out, size, "%s", v.reg);
        return;
    }
    if (uniform_selector(v.sel)) {
        char one[40];
        snprintf(one, sizeof one, "%s.%c", v.reg, v.sel[0]);
        if (spread) {
            snprintf(out, size, "%s", one);
            return;
        }
        // The instruction cannot repeat a component by itself, so a move fills all four components
        // of a scratch register with it. That move is emitted at once and so comes before the
        // instruction that asked for the source text.
        int t = scratch_register(L);
        snprintf(out, size, "r%d", t);
        emit(L, EVP_MOV, out, one, nullptr);
        return;
    }
    char why[64];
    snprintf(why, sizeof why, "component order has no %s form", L.t->form_name());
    L.fail(why);
    // The buffer is filled even after the failure, because callers go on to build their operand
    // texts from it.
    snprintf(out, size, "%s", v.reg);
}

// The destination of a node: the given target, or a fresh scratch register
// at the positions `w`.
static void destination(Lowering &L, const char *w, const char *target, char *out, size_t size, char *bare,
                        size_t bsize) {
    // Gives two texts: out with the write positions, and bare without them. bare serves to name
    // single components and to describe the result, so for the target "r2.xy" it is "r2".
    if (target) {
        snprintf(out, size, "%s", target);
        snprintf(bare, bsize, "%s", target);
        char *d = strchr(bare, '.');
        if (d) *d = 0;
        return;
    }
    int t = scratch_register(L);
    snprintf(bare, bsize, "r%d", t);
    with_positions(out, size, bare, w);
}

// One instruction into the target (or a scratch register) at the positions
// `w`; the sources are read at the positions `src` (`w` when null).
static Value emit_op(Lowering &L, int op, const char *w, const char *target, const Value &a, const Value *b,
                     bool spread, const char *src = nullptr, const Value *c = nullptr) {
    char sa[40], sb[40] = "", sc[40] = "", d[48], bare[40];
    // src matters where an instruction reads other positions than it writes: a DP3 reads xyz of
    // its sources even when only w is written. The result has no selector and is meaningful at the
    // positions w only; a consumer has to read it at those.
    if (!src) src = w;
    // The sources are resolved before the instruction goes out, because source_text may emit a
    // move into a scratch register or ask for a constant on the way.
    source_text(L, a, src, spread, sa, sizeof sa);
    if (b) source_text(L, *b, src, spread, sb, sizeof sb);
    if (c) source_text(L, *c, src, spread, sc, sizeof sc);
    destination(L, w, target, d, sizeof d, bare, sizeof bare);
    emit(L, op, d, sa, b ? sb : nullptr, c ? sc : nullptr);
    return make_register(bare, "");
}

// Scalar instructions (one component in, written to the components of the
// destination mask) applied to every position of `w` in turn. The ones that
// read w get the component moved into w of a scratch register first.
static Value per_component(Lowering &L, int op, const char *w, const char *target, const Value &a) {
    char sa[40], d[48], bare[40];
    source_text(L, a, w, false, sa, sizeof sa);
    destination(L, w, target, d, sizeof d, bare, sizeof bare);
    // Without swizzles these four take their input from w, so each component is first moved into w
    // of one scratch register, which is reused for all positions. A target with swizzles reads the
    // named component directly.
    bool reads_w = op == EVP_RCP || op == EVP_RSQ || op == EVP_EXP_OP || op == EVP_LOG_OP;
    if (L.t->swizzles()) reads_w = false;
    // The source without its selector, so that a component can be named.
    char base[40];
    snprintf(base, sizeof base, "%s", sa);
    char *dot = strchr(base, '.');
    char sel[8] = "";
    if (dot) {
        snprintf(sel, sizeof sel, "%s", dot + 1);
        *dot = 0;
    }
    int t = reads_w ? scratch_register(L) : 0;
    for (const char *c = w; *c; c++) {
        char one[48], dj[48];
        int k = (int)(strchr("xyzw", *c) - "xyzw");
        // Finds the component that belongs to this position. Without a selector it is the position
        // itself, and a single letter serves all positions. A full selector is indexed by
        // position: for "r1.zyxw" the position x reads z.
        char comp = !sel[0] ? *c : sel[strlen(sel) == 1 ? 0 : k];
        snprintf(one, sizeof one, "%s.%c", base, comp);
        snprintf(dj, sizeof dj, "%s.%c", bare, *c);
        if (reads_w) {
            char tw[16], tr[16];
            snprintf(tw, sizeof tw, "r%d.w", t);
            snprintf(tr, sizeof tr, "r%d", t);
            emit(L, EVP_MOV, tw, one, nullptr);
            emit(L, op, dj, tr, nullptr);
        } else {
            emit(L, op, dj, one, nullptr);
        }
    }
    return make_register(bare, "");
}

// Components of an expression as its text gives them: the selector of an
// operand or of a postfix, the size of a constructor, the first operand's
// for operators; 4 when nothing tells.
static int expression_width(const Lowering &L, int node) {
    const Node &a = L.nodes[node];
    switch (a.kind) {
    case 'o': {
        const char *d = strrchr(a.text, '.');
        // A "]" after the last dot means the dot is part of an index, so "c[a0.x]" counts as four
        // components wide.
        if (d && !strchr(d, ']')) return (int)strlen(d + 1);
        return 4;
    }
    case 's': return (int)strlen(a.text);
    case 'n': return 1;
    case '-': return expression_width(L, a.args[0]);
    case 'b': {
        int l = expression_width(L, a.args[0]);
        // A scalar on the left takes the width of the other side: "2*v.xyz" is three wide.
        // Otherwise the left side decides.
        return l == 1 ? expression_width(L, a.args[1]) : l;
    }
    case 'c':
        if (!strncmp(a.text, "vec", 3) && a.text[3] >= '2' && a.text[3] <= '4' && !a.text[4]) return a.text[3] - '0';
        if (!strcmp(a.text, "dot") || !strcmp(a.text, "length")) return 1;
        return a.nargs ? expression_width(L, a.args[0]) : 4;
    default: return 4;
    }
}

// Components of a dot product: the narrower operand's (one written without
// selector is as wide as the other).
static int dot_width(const Node &n, const Lowering &L) {
    // dot(v.xyz, r0) compares 3 with 4 and gives 3. A single component says nothing about the
    // width, so it gives way to the other operand; if neither has two or more, the result is 4.
    // The same rule serves normalize and length with their one argument.
    int w = expression_width(L, n.args[0]);
    if (n.nargs > 1) {
        int w2 = expression_width(L, n.args[1]);
        if (w2 >= 2 && (w < 2 || w2 < w)) w = w2;
    }
    return w < 2 ? 4 : w;
}

// dot(a, b) of `width` components into every position.
static Value dot(Lowering &L, const Value &a, const Value &b, int width, const char *w, const char *target) {
    // Three components use DP3, four use DP4 where the target has it. The remaining cases multiply
    // component by component and add the products up afterwards.
    const char *pos = width == 3 ? "xyz" : width == 2 ? "xy" : "xyzw";
    if (width == 3) return emit_op(L, EVP_DP3, w, target, a, &b, false, "xyz");
    if (width == 4 && L.t->has(OP_DP4)) return emit_op(L, OP_DP4, w, target, a, &b, false, "xyzw");
    Value m = emit_op(L, EVP_MUL, pos, nullptr, a, &b, false);
    char mx[40], my[40], d[48], bare[40];
    snprintf(mx, sizeof mx, "%s.x", m.reg);
    // The last product to be added: y for two components, w for four, where DP3 has already summed
    // x, y and z.
    snprintf(my, sizeof my, "%s.%c", m.reg, width == 2 ? 'y' : 'w');
    if (width == 2) {
        destination(L, w, target, d, sizeof d, bare, sizeof bare);
        emit(L, EVP_ADD, d, mx, my);
        return make_register(bare, "");
    }
    // A DP3 of the products with (1,1,1) adds the first three: products 1, 2, 3 and 4 give 6, and
    // the ADD with w makes 10.
    const float ones[4] = {1, 1, 1, 0};
    Value one = L.t->constant(L, ones);
    Value s3 = emit_op(L, EVP_DP3, "xyzw", nullptr, m, &one, false);
    char s3r[40];
    snprintf(s3r, sizeof s3r, "%s", s3.reg);
    destination(L, w, target, d, sizeof d, bare, sizeof bare);
    emit(L, EVP_ADD, d, s3r, my);
    return make_register(bare, "");
}

// floor(a) into a scratch register at the positions `w`.
static Value floor_of(Lowering &L, const Value &a, const char *w) {
    if (L.t->has(OP_FRC)) {
        // With a fraction instruction floor is a - fraction(a): for -1.25 the fraction is 0.75,
        // and -1.25 - 0.75 = -2.
        Value fr = emit_op(L, OP_FRC, w, nullptr, a, nullptr, false);
        return emit_op(L, EVP_SUB, w, nullptr, a, &fr, false);
    }
    // Truncation, minus one where it rounded up (negative fractions).
    Value t = emit_op(L, EVP_FLOOR_OP, w, nullptr, a, nullptr, false);
    // -1.25 is truncated to -1; the test -1.25 < -1 gives 1, and -1 - 1 = -2. For 1.25 the test
    // 1.25 < 1 gives 0 and the truncated 1 stands.
    Value up = emit_op(L, EVP_SLT, w, nullptr, a, &t, false);
    return emit_op(L, EVP_SUB, w, nullptr, t, &up, false);
}

// sign(a): 1, 0 or -1.
static Value sign_of(Lowering &L, const Value &a, const char *w, const char *target) {
    // Subtracts the test a < 0 from the test 0 < a: -3 gives 0 - 1 = -1, and zero fails both tests
    // and gives 0.
    Value z = number_value(L, 0);
    Value pos = emit_op(L, EVP_SLT, w, nullptr, z, &a, false);
    Value neg = emit_op(L, EVP_SLT, w, nullptr, a, &z, false);
    return emit_op(L, EVP_SUB, w, target, pos, &neg, false);
}

// Looks at literal nodes only and compares exactly. "-1" is a '-' node around a literal, so it
// does not match.
static bool is_number(const Lowering &L, int node, float v) {
    const Node &n = L.nodes[node];
    return n.kind == 'n' && n.value == v;
}

// Lowers a call by comparing its name and, for most functions, its argument count. Built-in forms
// are tried first; what none of them takes goes to the target's user_call, and only if that
// declines does the call fail. Arguments are lowered inside the matching branch, because the
// positions at which they are needed depend on the function.
static Value call(Lowering &L, const Node &n, const char *w, const char *target) {
    const char *f = n.text;
    auto arg = [&](int i, const char *pos) {
        if (i >= n.nargs) {
            L.fail("missing argument");
            return number_value(L, 0);
        }
        return lower(L, n.args[i], pos, nullptr);
    };
    if (!strcmp(f, "vec4") || !strcmp(f, "vec3") || !strcmp(f, "vec2") || !strcmp(f, "float")) {
        // With one argument the constructor adds nothing: the argument is computed straight into
        // the destination.
        if (n.nargs == 1) return lower(L, n.args[0], w, target);
        // Components in order onto the positions of the destination.
        if ((int)strlen(w) < n.nargs) {
            L.fail("constructor wider than its destination");
            return number_value(L, 0);
        }
        bool numbers = true;
        // Only literal nodes count, so a constructor with a negative number such as vec2(-1, 0)
        // takes the longer path below.
        for (int i = 0; i < n.nargs; i++) numbers &= L.nodes[n.args[i]].kind == 'n';
        char d[48], bare[40];
        destination(L, w, target, d, sizeof d, bare, sizeof bare);
        if (numbers) {
            float c[4] = {0, 0, 0, 0};
            // The numbers are stored at the positions they will be read from: vec2(0.5, 2) written
            // at "yz" gives the constant (0, 0.5, 2, 0), and a single move copies it.
            for (int i = 0; i < n.nargs; i++) c[strchr("xyzw", w[i]) - "xyzw"] = L.nodes[n.args[i]].value;
            Value k = L.t->constant(L, c);
            char s[40];
            source_text(L, k, w, false, s, sizeof s);
            emit(L, EVP_MOV, d, s, nullptr);
            return make_register(bare, "");
        }
        for (int i = 0; i < n.nargs; i++) {
            // Each argument is computed at its one destination position and then moved there:
            // vec2(a, b) at "zw" puts a into z and b into w.
            char pos[2] = {w[i], 0};
            Value v = lower(L, n.args[i], pos, nullptr);
            char s[40], dj[48];
            source_text(L, v, pos, true, s, sizeof s);
            snprintf(dj, sizeof dj, "%s.%c", bare, w[i]);
            emit(L, EVP_MOV, dj, s, nullptr);
        }
        return make_register(bare, "");
    }
    if (!strcmp(f, "dot") && n.nargs == 2) {
        int width = dot_width(n, L);
        const char *pos = width == 3 ? "xyz" : width == 2 ? "xy" : "xyzw";
        Value a = arg(0, pos), b = arg(1, pos);
        return dot(L, a, b, width, w, target);
    }
    if ((!strcmp(f, "normalize") || !strcmp(f, "length")) && n.nargs == 1) {
        int width = dot_width(n, L);
        const char *pos = width == 3 ? "xyz" : width == 2 ? "xy" : "xyzw";
        Value a = arg(0, pos);
        // The squared length is written to all four components, and so is its reciprocal root, so
        // both can be read at any position. For (3, 4) this gives 25, then 0.2; length takes the
        // reciprocal, 5, and normalize multiplies the vector by 0.2.
        Value d2 = dot(L, a, a, width, "xyzw", nullptr);
        Value r = emit_op(L, EVP_RSQ, "xyzw", nullptr, d2, nullptr, false);
        if (f[0] == 'l') return emit_op(L, EVP_RCP, w, target, r, nullptr, false);
        return emit_op(L, EVP_MUL, w, target, a, &r, false);
    }
    if (!strcmp(f, "cross") && n.nargs == 2) {
        // The arguments are computed at xyz whatever positions are written, since each result
        // component depends on two others of the sources.
        Value a = arg(0, "xyz"), b = arg(1, "xyz");
        return emit_op(L, EVP_CROSS, w, target, a, &b, false, "xyz");
    }
    // The sampler must be a plain operand, because its text is handed to the instruction as it
    // stands. Without a texture instruction on the target the call goes on to user_call.
    if (!strcmp(f, "texture2D") && n.nargs == 2 && L.t->has(OP_TEXLD) && L.nodes[n.args[0]].kind == 'o') {
        Value uv = arg(1, "xy");
        char s[40], d[48], bare[40];
        source_text(L, uv, "xyzw", true, s, sizeof s);
        destination(L, w, target, d, sizeof d, bare, sizeof bare);
        emit(L, OP_TEXLD, d, L.nodes[n.args[0]].text, s);
        return make_register(bare, "");
    }
    struct Pair {
        const char *name;
        int opcode;
        bool spread;
    } pairs[] = {{"max", EVP_MAX, true}, {"min", EVP_MIN, true}, {"greaterThanEqual", EVP_SGE, false},
                 {"lessThan", EVP_SLT, false}};
    for (const Pair &p : pairs)
        if (!strcmp(f, p.name) && n.nargs == 2) {
            Value a = arg(0, w), b = arg(1, w);
            return emit_op(L, p.opcode, w, target, a, &b, p.spread);
        }
    if (!strcmp(f, "step") && n.nargs == 2) {
        // step(e, x) is 1 where x >= e, so the arguments change places for SGE.
        Value e = arg(0, w), x = arg(1, w);
        return emit_op(L, EVP_SGE, w, target, x, &e, false);
    }
    if (!strcmp(f, "clamp") && n.nargs == 3) {
        // This short form needs a target, because saturation is attached to the instruction that
        // wrote it. It also needs the literal bounds 0 and 1; other bounds take the general MAX
        // and MIN below.
        if (target && L.t->has(OP_SAT) && is_number(L, n.args[1], 0.0f) && is_number(L, n.args[2], 1.0f)) {
            // Saturation: the instruction that computes x clamps its result,
            // or the result is clamped where it stands.
            lower(L, n.args[0], w, target);
            // When the last instruction cannot be saturated, the value already stands in the
            // target and is clamped in place by the two instructions below.
            if (L.failed || L.t->saturate_last(L, target)) return make_register(target, "");
            Value t = make_register(target, "");
            Value lo = number_value(L, 0), hi = number_value(L, 1);
            emit_op(L, EVP_MAX, w, target, t, &lo, true);
            return emit_op(L, EVP_MIN, w, target, t, &hi, true);
        }
        Value x = arg(0, w), lo = arg(1, w), hi = arg(2, w);
        Value t = emit_op(L, EVP_MAX, w, nullptr, x, &lo, true);
        return emit_op(L, EVP_MIN, w, target, t, &hi, true);
    }
    if (!strcmp(f, "mix") && n.nargs == 3) {
        Value a = arg(0, w), b = arg(1, w), t = arg(2, w);
        // The interpolation takes the weight first, then b, then a, and gives t*b + (1-t)*a.
        // Without it the result is a + (b-a)*t: for a=2, b=6 and t=0.25, 2 + 4*0.25 = 3.
        if (L.t->has(OP_LRP)) return emit_op(L, OP_LRP, w, target, t, &b, true, nullptr, &a);
        Value d = emit_op(L, EVP_SUB, w, nullptr, b, &a, true);
        Value m = emit_op(L, EVP_MUL, w, nullptr, d, &t, true);
        return emit_op(L, EVP_ADD, w, target, a, &m, true);
    }
    if (!strcmp(f, "abs") && n.nargs == 1) {
        // The absolute value writes all four components.
        Value a = arg(0, w);
        // The result goes to a scratch register first, and the move then copies only the positions
        // w, so the target's other components keep their values.
        Value t = emit_op(L, EVP_ABS_OP, "xyzw", nullptr, a, nullptr, false);
        return emit_op(L, EVP_MOV, w, target, t, nullptr, true);
    }
    if ((!strcmp(f, "floor") || !strcmp(f, "fract")) && n.nargs == 1) {
        Value a = arg(0, w);
        if (L.t->has(OP_FRC)) {
            if (f[0] == 'f' && f[1] == 'r') return emit_op(L, OP_FRC, w, target, a, nullptr, false);
            Value fr = emit_op(L, OP_FRC, w, nullptr, a, nullptr, false);
            return emit_op(L, EVP_SUB, w, target, a, &fr, false);
        }
        // Truncation, minus one where it rounded up (negative fractions).
        Value t = emit_op(L, EVP_FLOOR_OP, w, nullptr, a, nullptr, false);
        // The same correction as in floor_of, written out here so that the last subtraction can go
        // straight into the target.
        Value up = emit_op(L, EVP_SLT, w, nullptr, a, &t, false);
        if (!strcmp(f, "fract")) {
            Value fl = emit_op(L, EVP_SUB, w, nullptr, t, &up, false);
            return emit_op(L, EVP_SUB, w, target, a, &fl, false);
        }
        return emit_op(L, EVP_SUB, w, target, t, &up, false);
    }
    if (!strcmp(f, "sign") && n.nargs == 1) return sign_of(L, arg(0, w), w, target);
    if (!strcmp(f, "trunc") && n.nargs == 1) {
        // sign(x) * floor(|x|)
        Value a = arg(0, w);
        // Working on the absolute value makes floor round toward zero: -1.5 becomes 1.5, then 1,
        // and the sign turns it into -1.
        Value m = emit_op(L, EVP_ABS_OP, "xyzw", nullptr, a, nullptr, false);
        Value fl = floor_of(L, m, w);
        Value sg = sign_of(L, a, w, nullptr);
        return emit_op(L, EVP_MUL, w, target, fl, &sg, false);
    }
    if (!strcmp(f, "mod") && n.nargs == 2) {
        // x - y * floor(x / y)
        Value x = arg(0, w), y = arg(1, w);
        // The result takes the sign of y, as the floor demands: mod(-1, 3) has the quotient -0.33,
        // floor -1, and -1 - 3*(-1) = 2.
        Value r = per_component(L, EVP_RCP, w, nullptr, y);
        Value q = emit_op(L, EVP_MUL, w, nullptr, x, &r, true);
        Value fl = floor_of(L, q, w);
        Value m = emit_op(L, EVP_MUL, w, nullptr, y, &fl, true);
        return emit_op(L, EVP_SUB, w, target, x, &m, true);
    }
    if (!strcmp(f, "smoothstep") && n.nargs == 3) {
        // t = clamp((x - e0) / (e1 - e0), 0, 1); t * t * (3 - 2 t)
        Value e0 = arg(0, w), e1 = arg(1, w), x = arg(2, w);
        Value span = emit_op(L, EVP_SUB, w, nullptr, e1, &e0, true);
        Value r = per_component(L, EVP_RCP, w, nullptr, span);
        Value off = emit_op(L, EVP_SUB, w, nullptr, x, &e0, true);
        Value t = emit_op(L, EVP_MUL, w, nullptr, off, &r, true);
        Value zero = number_value(L, 0), one = number_value(L, 1), two = number_value(L, 2), three = number_value(L, 3);
        // The clamp must come before the polynomial, which has the wanted shape only between 0 and
        // 1. With edges 0 and 2 and x=1, t is 0.5, t*t is 0.25, 3-2t is 2, and the result is 0.5.
        t = emit_op(L, EVP_MAX, w, nullptr, t, &zero, true);
        t = emit_op(L, EVP_MIN, w, nullptr, t, &one, true);
        Value t2 = emit_op(L, EVP_MUL, w, nullptr, t, &two, true);
        Value k = emit_op(L, EVP_SUB, w, nullptr, three, &t2, true);
        Value tt = emit_op(L, EVP_MUL, w, nullptr, t, &t, true);
        return emit_op(L, EVP_MUL, w, target, tt, &k, true);
    }
    // Both names share "ref"; the fourth letter tells them apart and sets the number of arguments,
    // two for reflect and three for refract.
    if ((!strcmp(f, "reflect") || !strcmp(f, "refract")) && n.nargs == (f[2] == 'f' && f[3] == 'l' ? 2 : 3)) {
        int width = dot_width(n, L);
        const char *pos = width == 3 ? "xyz" : width == 2 ? "xy" : "xyzw";
        Value i = arg(0, pos), nn = arg(1, pos);
        Value d = dot(L, nn, i, width, "xyzw", nullptr);
        if (f[3] == 'l') {
            // I - 2 dot(N, I) N
            Value m = emit_op(L, EVP_MUL, w, nullptr, d, &nn, true);
            // Adding the product to itself doubles it without a constant.
            Value m2 = emit_op(L, EVP_ADD, w, nullptr, m, &m, true);
            return emit_op(L, EVP_SUB, w, target, i, &m2, true);
        }
        // k = 1 - eta^2 (1 - d^2); (eta I - (eta d + sqrt k) N), 0 where k < 0
        Value eta = arg(2, "x");
        Value one = number_value(L, 1), zero = number_value(L, 0);
        Value d2 = emit_op(L, EVP_MUL, "xyzw", nullptr, d, &d, true);
        Value u = emit_op(L, EVP_SUB, "xyzw", nullptr, one, &d2, true);
        Value e2 = emit_op(L, EVP_MUL, "xyzw", nullptr, eta, &eta, true);
        Value v = emit_op(L, EVP_MUL, "xyzw", nullptr, e2, &u, true);
        Value k = emit_op(L, EVP_SUB, "xyzw", nullptr, one, &v, true);
        // The square root is the reciprocal of the reciprocal root: k=0.25 gives 2, then 0.5.
        Value rs = emit_op(L, EVP_RSQ, "xyzw", nullptr, k, nullptr, false);
        Value sq = emit_op(L, EVP_RCP, "xyzw", nullptr, rs, nullptr, false);
        Value ed = emit_op(L, EVP_MUL, "xyzw", nullptr, eta, &d, true);
        Value c = emit_op(L, EVP_ADD, "xyzw", nullptr, ed, &sq, true);
        Value cn = emit_op(L, EVP_MUL, w, nullptr, c, &nn, true);
        Value ei = emit_op(L, EVP_MUL, w, nullptr, eta, &i, true);
        Value r = emit_op(L, EVP_SUB, w, nullptr, ei, &cn, true);
        // The test gives 1 or 0 and is multiplied into the finished vector, so the whole
        // calculation is emitted whatever the value of k turns out to be.
        Value ok = emit_op(L, EVP_SGE, "xyzw", nullptr, k, &zero, false);
        return emit_op(L, EVP_MUL, w, target, r, &ok, true);
    }
    // Functions with one scalar instruction per component. exp and log are built on the base-2
    // instructions: exp scales its argument by log2(e) first, and log scales its result by ln(2),
    // so log(8) is 3 * 0.6931 = 2.079.
    struct Scalar {
        const char *name;
        int opcode;
        float pre;   // factor applied to the argument first (0: none)
        float post;  // factor applied to the result (0: none)
    } scalars[] = {
        {"sin", EVP_SIN_OP, 0, 0},   {"cos", EVP_COS_OP, 0, 0},   {"tan", EVP_TAN_OP, 0, 0},
        {"asin", EVP_ASIN_OP, 0, 0}, {"acos", EVP_ACOS_OP, 0, 0}, {"atan", EVP_ATAN_OP, 0, 0},
        {"exp2", EVP_EXP_OP, 0, 0},  {"log2", EVP_LOG_OP, 0, 0},  {"inversesqrt", EVP_RSQ, 0, 0},
        {"exp", EVP_EXP_OP, 1.44269504f, 0}, {"log", EVP_LOG_OP, 0, 0.693147181f},
    };
    if (!strcmp(f, "round") && n.nargs == 1) {
        // floor(x + 0.5)
        Value a = arg(0, w), half = number_value(L, 0.5f);
        // Halves go upward: 2.5 becomes 3 and -2.5 becomes -2.
        Value up = emit_op(L, EVP_ADD, w, nullptr, a, &half, true);
        Value fl = floor_of(L, up, w);
        return emit_op(L, EVP_MOV, w, target, fl, nullptr, true);
    }
    // atan( y , 1.0 ) is the one-argument arc tangent.
    int nargs = n.nargs;
    if (!strcmp(f, "atan") && nargs == 2 && is_number(L, n.args[1], 1.0f)) nargs = 1;
    if (!strcmp(f, "atan") && nargs == 2) {
        // atan(y / x), then pi added toward the sign of y where x < 0.
        Value y = arg(0, w), x = arg(1, w);
        // The quotient alone cannot tell opposite quadrants apart. For y=1 and x=-1 it is -1 and
        // its arc tangent -pi/4; left and sg are both 1, so pi is added and the result is 3pi/4.
        // For y=-1 and x=-1, sg is -1 and pi/4 becomes -3pi/4.
        Value r = per_component(L, EVP_RCP, w, nullptr, x);
        Value q = emit_op(L, EVP_MUL, w, nullptr, y, &r, true);
        Value a = per_component(L, EVP_ATAN_OP, w, nullptr, q);
        Value zero = number_value(L, 0), two = number_value(L, 2), one = number_value(L, 1);
        Value pi = number_value(L, 3.14159265f);
        // SGE counts y=0 as positive, so twice the test minus one gives 1 or -1 and not 0, as
        // sign_of would.
        Value up = emit_op(L, EVP_SGE, w, nullptr, y, &zero, false);
        Value twice = emit_op(L, EVP_MUL, w, nullptr, up, &two, true);
        Value sg = emit_op(L, EVP_SUB, w, nullptr, twice, &one, true);
        Value left = emit_op(L, EVP_SLT, w, nullptr, x, &zero, false);
        Value turn = emit_op(L, EVP_MUL, w, nullptr, left, &sg, true);
        Value add = emit_op(L, EVP_MUL, w, nullptr, turn, &pi, true);
        return emit_op(L, EVP_ADD, w, target, a, &add, true);
    }
    for (const Scalar &s : scalars)
        if (!strcmp(f, s.name) && nargs == 1) {
            Value a = arg(0, w);
            if (s.pre != 0) {
                Value k = number_value(L, s.pre);
                a = emit_op(L, EVP_MUL, w, nullptr, a, &k, true);
            }
            // Without a result factor the instruction writes the target itself; otherwise it goes
            // to a scratch register and the multiplication writes the target.
            if (s.post == 0) return per_component(L, s.opcode, w, target, a);
            Value r = per_component(L, s.opcode, w, nullptr, a);
            Value k = number_value(L, s.post);
            return emit_op(L, EVP_MUL, w, target, r, &k, true);
        }
    if (!strcmp(f, "sqrt") && n.nargs == 1) {
        Value a = arg(0, w);
        // There is no root instruction here: sqrt(4) is the reciprocal of 0.5.
        Value r = per_component(L, EVP_RSQ, w, nullptr, a);
        return per_component(L, EVP_RCP, w, target, r);
    }
    if (!strcmp(f, "pow") && n.nargs == 2) {
        Value a = arg(0, w), b = arg(1, w);
        // Computed as exp2(log2(a) * b): pow(8, 2) goes through 3 and 6 to 64.
        Value lg = per_component(L, EVP_LOG_OP, w, nullptr, a);
        Value m = emit_op(L, EVP_MUL, w, nullptr, lg, &b, true);
        return per_component(L, EVP_EXP_OP, w, target, m);
    }
    if ((!strcmp(f, "degrees") || !strcmp(f, "radians")) && n.nargs == 1) {
        Value a = arg(0, w), k = number_value(L, f[0] == 'd' ? 57.2957795f : 0.0174532925f);
        return emit_op(L, EVP_MUL, w, target, a, &k, true);
    }
    Value r;
    // A true result means that the target has written the call and set r. False leaves the call
    // unknown and leads to the failure below.
    if (L.t->user_call(L, n, w, target, &r)) return r;
    char why[96];
    snprintf(why, sizeof why, "\"%s\" has no %s form", f, L.t->form_name());
    L.fail(why);
    return number_value(L, 0);
}

// Emits the instructions for one node and its arguments, arguments first. The result can be read
// at the positions w. With a target the value is written there, and the target text already
// carries its positions; with null the result may be an operand's own register or a literal with
// no instruction at all, so a caller must not write to it.
Value lower(Lowering &L, int node, const char *w, const char *target) {
    if (L.failed) return number_value(L, 0);
    const Node &n = L.nodes[node];
    Value v;
    switch (n.kind) {
    case 'n':
        memset(&v, 0, sizeof v);
        v.number = true;
        v.v = n.value;
        break;
    case 'o':
        v = operand_value(L, n.text);
        break;
    case 's': {
        // A selector on a computed value: compute it at the selected
        // positions, which the consumer must then read in that order.
        v = lower(L, n.args[0], n.text, nullptr);
        // Results of instructions have no selector of their own. A value that has one, such as a
        // float local read as "x", would need two selections on one source and is refused.
        if (v.sel[0]) L.fail("selector on a selected value");
        // A literal is the same in all components, so its selector is dropped.
        if (!v.number) {
            // A selector names at most four components: a longer one is refused.
            if (strlen(n.text) >= sizeof v.sel) L.fail("selector too long");
            snprintf(v.sel, sizeof v.sel, "%.*s", (int)sizeof v.sel - 1, n.text);
        }
        break;
    }
    case '-': {
        Value a = lower(L, n.args[0], w, nullptr);
        // A negative literal stays a number, so "-2*3" folds to -6 without an instruction.
        // Anything else is subtracted from zero.
        if (a.number) {
            a.v = -a.v;
            v = a;
            break;
        }
        Value z = number_value(L, 0);
        return emit_op(L, EVP_SUB, w, target, z, &a, true);
    }
    case 'b': {
        if (n.op == '*') {
            // Matrix products: M * v reads v as a column, v * M as a row.
            Value a = lower(L, n.args[0], w, nullptr);
            Value b = lower(L, n.args[1], w, nullptr);
            if (a.matrix || b.matrix) {
                // At this point at least one side is a matrix, so equal flags mean that both are.
                if (a.matrix == b.matrix) {
                    L.fail("matrix product of two matrices");
                    return a;
                }
                const Value &m = a.matrix ? a : b;
                Value vec = a.matrix ? b : a;
                char s[40], d[48], bare[40];
                source_text(L, vec, "xyzw", false, s, sizeof s);
                destination(L, w, target, d, sizeof d, bare, sizeof bare);
                // The last argument asks for the transposed matrix and is set when the vector
                // stands on the left, so a single opcode serves both orders.
                emit(L, EVP_M4X4, d, s, m.reg, nullptr, !a.matrix);
                return make_register(bare, "");
            }
            if (a.number && b.number) {
                v = a;
                v.v = a.v * b.v;
                break;
            }
            return emit_op(L, EVP_MUL, w, target, a, &b, true);
        }
        Value a = lower(L, n.args[0], w, nullptr);
        Value b = lower(L, n.args[1], w, nullptr);
        if (n.op == '/') {
            // a * (1 / b), one reciprocal a component.
            Value r = per_component(L, EVP_RCP, w, nullptr, b);
            return emit_op(L, EVP_MUL, w, target, a, &r, true);
        }
        return emit_op(L, n.op == '+' ? EVP_ADD : EVP_SUB, w, target, a, &b, true);
    }
    case 'c':
        return call(L, n, w, target);
    case 'k': {
        Value a = lower(L, n.args[0], w, nullptr);
        Value b = lower(L, n.args[1], w, nullptr);
        const char *op = n.text;
        if (!strcmp(op, ">=")) return emit_op(L, EVP_SGE, w, target, a, &b, false);
        if (!strcmp(op, "<")) return emit_op(L, EVP_SLT, w, target, a, &b, false);
        // Only SGE and SLT exist, so ">" and "<=" are written with their sides exchanged: a > b is
        // b < a.
        if (!strcmp(op, ">")) return emit_op(L, EVP_SLT, w, target, b, &a, false);
        if (!strcmp(op, "<=")) return emit_op(L, EVP_SGE, w, target, b, &a, false);
        // Equality is a >= b times b >= a: 3 and 3 give 1*1 = 1, while 3 and 4 give 0*1 = 0. For
        // "!=" the product is subtracted from 1.
        Value ge = emit_op(L, EVP_SGE, w, nullptr, a, &b, false);
        Value le = emit_op(L, EVP_SGE, w, nullptr, b, &a, false);
        if (!strcmp(op, "==")) return emit_op(L, EVP_MUL, w, target, ge, &le, false);
        Value eq = emit_op(L, EVP_MUL, w, nullptr, ge, &le, false);
        Value one = number_value(L, 1);
        return emit_op(L, EVP_SUB, w, target, one, &eq, false);
    }
    case 'q': {
        const Node &a = L.nodes[n.args[1]], &b = L.nodes[n.args[2]];
        // "condition ? 1.0 : 0.0" is the value a comparison already gives, so the condition goes
        // straight into the destination.
        if (a.kind == 'n' && b.kind == 'n' && a.value == 1.0f && b.value == 0.0f) return lower(L, n.args[0], w, target);
        // b + (a - b) * condition
        Value c = lower(L, n.args[0], w, nullptr);
        Value va = lower(L, n.args[1], w, nullptr);
        Value vb = lower(L, n.args[2], w, nullptr);
        Value d = emit_op(L, EVP_SUB, w, nullptr, va, &vb, true);
        Value m = emit_op(L, EVP_MUL, w, nullptr, d, &c, true);
        return emit_op(L, EVP_ADD, w, target, vb, &m, true);
    }
    default:
        L.fail("unexpected expression");
        return number_value(L, 0);
    }
    // A plain value: moved when it has a destination.
    if (target) return emit_op(L, EVP_MOV, w, target, v, nullptr, true);
    return v;
}

// Translates one "destination = expression" line. False has two meanings: the line is no
// assignment, and failed is unchanged, or the translation failed and failed is set with the
// reason.
bool lower_assignment(Lowering &L, const char *line) {
    const char *eq = strchr(line, '=');
    // The first "=" must not belong to "==", ">=", "<=" or "!=", and something has to stand before
    // it.
    if (!eq || eq[1] == '=' || eq == line || strchr("<>!", eq[-1])) return false;
    char dest[64];
    int len = (int)(eq - line);
    while (len > 0 && line[len - 1] == ' ') len--;
    snprintf(dest, sizeof dest, "%.*s", len, line);
    Value d = operand_value(L, dest);
    char w[8] = "xyzw";
    if (d.sel[0]) {
        // Positions in increasing order, each once.
        int last = -1;
        // A write names components but cannot reorder them, so "xz" is accepted while "zx" and
        // "xx" are refused. A float local arrives here with the selector "x" and is written at x
        // alone.
        for (const char *c = d.sel; *c; c++) {
            int k = (int)(strchr("xyzw", *c) - "xyzw");
            if (k <= last) L.fail("destination components out of order");
            last = k;
        }
        snprintf(w, sizeof w, "%s", d.sel);
    }
    // Matrices and registers whose name begins with "c" cannot be written by an instruction.
    if (d.matrix || d.reg[0] == 'c') L.fail("destination is not a register");
    char target[48];
    with_positions(target, sizeof target, d.reg, w);
    // The parser reads from the caller's line without copying it, so the line must stay in place
    // until the end of this call. Position and node count start anew for each line, while declared
    // locals and an earlier failure carry over.
    L.s = eq + 1;
    L.pos = 0;
    L.count = 0;
    int root = parse_expression(L);
    skip_blanks(L);
    // The entire line is parsed before its expression is lowered, so a syntax error or leftover
    // text leaves no instructions of a half-read expression behind.
    if (L.s[L.pos] && !L.failed) L.fail("text after the expression");
    if (!L.failed) lower(L, root, w, target);
    return !L.failed;
}

}  // namespace lowering
