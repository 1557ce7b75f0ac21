// The translator's CPU pass: creates the emulator program of a pass and
// gives it the constants the pass declares.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shader/emulator.h"
#include "shader/emulator_translation.h"
#include "shader/target_text.h"
#include "shader/vertex_program.h"

CEmulatedVertexProgram *CVertexProgram::new_cpu_program() {
    CEmulatedVertexProgram *p = new CEmulatedVertexProgram();
    for (int n = 0; n < EVP_MAX_CONSTANTS; n++) {
        CMatrix id;
        id.Id();
        p->Set(n, id);
    }
    if (!p->Init()) {
        delete p;
        return nullptr;
    }
    return p;
}

void CVertexProgram::free_cpu_program(CEmulatedVertexProgram *program) {
    if (!program) return;
    program->Free();
    delete program;
}

void CVertexProgram::set_cpu_constant(CEmulatedVertexProgram *program, int m, const float *value) {
    if (!program) return;
    program->Set(m, value[0], value[1], value[2], value[3]);
}

// ---------------------------------------------------------------------------
// Lowering of the translator's statement lines into emulator instructions.
//
// The statement translator writes one line per operation ("r1 = r0 + light",
// "r2.xyz = normalize( v3.xyz )", "oPos = WORLD * r1" ...). For the CPU
// target each line is read back into a small expression tree and emitted as
// emulator instructions: operands become emulator registers (parameters the
// constant of their slot, numbers constants from the top of the constant
// file), component selectors become masks, and the functions without an
// opcode of their own are built from several instructions in the scratch
// registers r32-r63. A line that has no CPU form fails the translation.

namespace {

enum { MAX_NODES = 96, SCRATCH_FIRST = 32, MAX_LOCALS = 16 };

struct Node {
    char kind;        // 'n' number, 'o' operand, '-' negation, '+' '-' '*' '/' as 'b', 'c' call, 's' selector
    char op;          // operator of a binary node
    float value;      // number
    char text[64];    // operand text, function name or postfix selector
    int args[4];
    int nargs;
};

// A value of the emulator: a register (without selector) and the selector
// the source text gives it, or a number.
struct Value {
    char reg[32];
    char sel[8];
    bool number;
    float v;
    bool matrix;
    bool transposed;
};

struct Lowering {
    CVertexProgram *vp;
    CEmulatedVertexProgram *p;
    Node nodes[MAX_NODES];
    int count;
    const char *s;
    int pos;
    bool failed;
    char why[128];
    int scratch;      // next free scratch register
    int literal_low;  // lowest constant register handed to numbers
    // Float locals of the pass, one register each from r63 down.
    char local_names[16][32];
    int local_count;

    void fail(const char *text) {
        if (!failed) snprintf(why, sizeof why, "%s", text);
        failed = true;
    }
};

void skip_blanks(Lowering &L) {
    while (L.s[L.pos] == ' ' || L.s[L.pos] == '\t') L.pos++;
}

int new_node(Lowering &L, char kind) {
    if (L.count >= MAX_NODES) {
        L.fail("expression too long");
        return 0;
    }
    Node &n = L.nodes[L.count];
    memset(&n, 0, sizeof n);
    n.kind = kind;
    return L.count++;
}

int parse_ternary(Lowering &L);

// A postfix selector after ")".
int postfix(Lowering &L, int node) {
    if (L.s[L.pos] != '.') return node;
    int start = ++L.pos;
    while (strchr("xyzw", L.s[L.pos]) && L.s[L.pos]) L.pos++;
    int len = L.pos - start;
    if (len < 1 || len > 4) {
        L.fail("bad selector");
        return node;
    }
    int k = new_node(L, 's');
    snprintf(L.nodes[k].text, sizeof L.nodes[k].text, "%.*s", len, L.s + start);
    L.nodes[k].args[0] = node;
    L.nodes[k].nargs = 1;
    return k;
}

int parse_primary(Lowering &L) {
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
    if (isdigit((unsigned char)*c) || (*c == '.' && isdigit((unsigned char)c[1]))) {
        char *end;
        float v = strtof(c, &end);
        L.pos += (int)(end - c);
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

int parse_unary(Lowering &L) {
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
int parse_chain(Lowering &L, const char *ops, int (*next)(Lowering &)) {
    int left = next(L);
    for (;;) {
        skip_blanks(L);
        char c = L.s[L.pos];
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

int parse_product(Lowering &L) { return parse_chain(L, "*/", parse_unary); }

int parse_sum(Lowering &L) { return parse_chain(L, "+-", parse_product); }

// A comparison ("a >= b" ...) gives 1.0 where it holds, else 0.0.
int parse_compare(Lowering &L) {
    int left = parse_sum(L);
    skip_blanks(L);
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
int parse_ternary(Lowering &L) {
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

// ---------------------------------------------------------------------------
// Operands and registers.

Value make_register(const char *reg, const char *sel) {
    Value v;
    memset(&v, 0, sizeof v);
    snprintf(v.reg, sizeof v.reg, "%.31s", reg);
    snprintf(v.sel, sizeof v.sel, "%.7s", sel);
    return v;
}

// Constant register holding (x, y, z, w), shared with an equal one.
Value constant_value(Lowering &L, const float c[4]) {
    for (int n = EVP_MAX_CONSTANTS - 1; n >= L.literal_low; n--)
        if (memcmp(L.p->constants[n], c, 4 * sizeof(float)) == 0) {
            char r[16];
            snprintf(r, sizeof r, "c%d", n);
            return make_register(r, "");
        }
    int n = L.literal_low - 1;
    if (n < L.vp->constant_slots) {
        L.fail("no constant register left for a number");
        n = EVP_MAX_CONSTANTS - 1;
    }
    L.literal_low = n;
    L.p->Set(n, c[0], c[1], c[2], c[3]);
    char r[16];
    snprintf(r, sizeof r, "c%d", n);
    return make_register(r, "");
}

Value number_value(Lowering &L, float v) {
    const float c[4] = {v, v, v, v};
    return constant_value(L, c);
}

// Register of an operand as the translator wrote it.
Value operand_value(Lowering &L, const char *text) {
    char name[64], sel[8] = "", index[64] = "";
    snprintf(name, sizeof name, "%s", text);
    char *br = strchr(name, '[');
    char *dot = strrchr(name, '.');
    if (dot && (!br || dot > strchr(name, ']'))) {
        if (strlen(dot + 1) > 4) L.fail("bad selector");
        snprintf(sel, sizeof sel, "%.4s", dot + 1);
        *dot = 0;
    }
    if (br) {
        char *close = strchr(br, ']');
        if (close) *close = 0;
        snprintf(index, sizeof index, "%s", br + 1);
        *br = 0;
    }
    for (const char *c = sel; *c; c++)
        if (!strchr("xyzw", *c)) L.fail("bad selector");
    if (name[0] == 'r' && isdigit((unsigned char)name[1])) {
        int n = atoi(name + 1);
        if (index[0] || n >= SCRATCH_FIRST) L.fail("register out of range");
        return make_register(name, sel);
    }
    for (int i = 0; i < L.local_count; i++)
        if (!index[0] && !sel[0] && strcmp(name, L.local_names[i]) == 0) {
            char r[16];
            snprintf(r, sizeof r, "r%d", EVP_TEMPORARIES - 1 - i);
            return make_register(r, "x");
        }
    if (!index[0] && name[0] == 'v' && isdigit((unsigned char)name[1]) && !name[2]) return make_register(name, sel);
    static const char *const outputs[] = {"oPos", "oD0", "oD1", "oT0", "oT1", "oT2"};
    for (const char *o : outputs)
        if (!index[0] && strcmp(name, o) == 0) return make_register(name, sel);
    if (L.vp->is_constant(name)) {
        int slot = L.vp->found_index;
        int kind = L.vp->constant_kinds[slot] & 0xffff;
        int size = L.vp->found_size;
        int k = 0;
        if (index[0]) {
            char *end;
            long v = strtol(index, &end, 10);
            if (*end || v < 0 || v > 0xffff) {
                L.fail("computed index");
                return make_register("c0", "");
            }
            k = (int)v * size;
        }
        char r[24];
        snprintf(r, sizeof r, "c%d", slot + k);
        if (slot + k >= EVP_MAX_CONSTANTS) L.fail("index out of range");
        Value v = make_register(r, sel);
        v.matrix = kind == 1;
        return v;
    }
    L.fail("operand without a CPU register");
    return make_register("c0", "");
}

bool uniform_selector(const char *sel) {
    if (!sel[0]) return false;
    for (const char *c = sel; *c; c++)
        if (*c != sel[0]) return false;
    return true;
}

int scratch_register(Lowering &L) {
    if (L.scratch >= EVP_TEMPORARIES - L.local_count) {
        L.fail("expression too deep");
        return SCRATCH_FIRST;
    }
    return L.scratch++;
}

bool emit(Lowering &L, int opcode, const char *d, const char *a, const char *b) {
    if (L.failed) return false;
    if (L.p->instruction_count >= EVP_MAX_INSTRUCTIONS) {
        L.fail("program longer than 128 instructions");
        return false;
    }
    if (!L.p->Add(opcode, d, a, b)) {
        L.fail("instruction not accepted");
        return false;
    }
    return true;
}

// Text of a register with the selector of the positions `w`.
void with_positions(char *out, size_t size, const char *reg, const char *w) {
    if (strcmp(w, "xyzw") == 0) snprintf(out, size, "%s", reg);
    else snprintf(out, size, "%s.%s", reg, w);
}

// Source text of a value read at the positions `w`. Single components are
// repeated by the opcodes that broadcast (`spread`) or moved into a scratch
// register first; other selectors must name the positions themselves.
void source_text(Lowering &L, const Value &v, const char *w, bool spread, char *out, size_t size) {
    if (v.number) {
        Value c = number_value(L, v.v);
        snprintf(out, size, "%s", c.reg);
        return;
    }
    if (v.matrix) L.fail("matrix used as a vector");
    if (!v.sel[0] || strcmp(v.sel, w) == 0) {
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
        int t = scratch_register(L);
        snprintf(out, size, "r%d", t);
        emit(L, EVP_MOV, out, one, nullptr);
        return;
    }
    L.fail("component order has no CPU form");
    snprintf(out, size, "%s", v.reg);
}

Value lower(Lowering &L, int node, const char *w, const char *target);

// The destination of a node: the given target, or a fresh scratch register
// at the positions `w`.
void destination(Lowering &L, const char *w, const char *target, char *out, size_t size, char *bare, size_t bsize) {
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
Value emit_op(Lowering &L, int opcode, const char *w, const char *target, const Value &a, const Value *b,
              bool spread, const char *src = nullptr) {
    char sa[40], sb[40] = "", d[48], bare[40];
    if (!src) src = w;
    source_text(L, a, src, spread, sa, sizeof sa);
    if (b) source_text(L, *b, src, spread, sb, sizeof sb);
    destination(L, w, target, d, sizeof d, bare, sizeof bare);
    emit(L, opcode, d, sa, b ? sb : nullptr);
    return make_register(bare, "");
}

// Scalar opcodes (one component in, written to the components of the
// destination mask) applied to every position of `w` in turn. The opcodes
// that read w get the component moved into w of a scratch register first.
Value per_component(Lowering &L, int opcode, const char *w, const char *target, const Value &a) {
    char sa[40], d[48], bare[40];
    source_text(L, a, w, false, sa, sizeof sa);
    destination(L, w, target, d, sizeof d, bare, sizeof bare);
    bool reads_w = opcode == EVP_RCP || opcode == EVP_RSQ || opcode == EVP_EXP_OP || opcode == EVP_LOG_OP;
    int t = reads_w ? scratch_register(L) : 0;
    for (const char *c = w; *c; c++) {
        char one[48], dj[48];
        snprintf(one, sizeof one, "%s.%c", sa, *c);
        snprintf(dj, sizeof dj, "%s.%c", bare, *c);
        if (reads_w) {
            char tw[16], tr[16];
            snprintf(tw, sizeof tw, "r%d.w", t);
            snprintf(tr, sizeof tr, "r%d", t);
            emit(L, EVP_MOV, tw, one, nullptr);
            emit(L, opcode, dj, tr, nullptr);
        } else {
            emit(L, opcode, dj, one, nullptr);
        }
    }
    return make_register(bare, "");
}

// Components of an expression as its text gives them: the selector of an
// operand or of a postfix, the size of a constructor, the first operand's
// for operators; 4 when nothing tells.
int expression_width(const Lowering &L, int node) {
    const Node &a = L.nodes[node];
    switch (a.kind) {
    case 'o': {
        const char *d = strrchr(a.text, '.');
        if (d && !strchr(d, ']')) return (int)strlen(d + 1);
        return 4;
    }
    case 's': return (int)strlen(a.text);
    case 'n': return 1;
    case '-': return expression_width(L, a.args[0]);
    case 'b': {
        int l = expression_width(L, a.args[0]);
        return l == 1 ? expression_width(L, a.args[1]) : l;
    }
    case 'c':
        if (!strncmp(a.text, "vec", 3) && a.text[3] >= '2' && a.text[3] <= '4' && !a.text[4]) return a.text[3] - '0';
        if (!strcmp(a.text, "dot") || !strcmp(a.text, "length")) return 1;
        return a.nargs ? expression_width(L, a.args[0]) : 4;
    default: return 4;
    }
}

int dot_width(const Node &n, const Lowering &L) {
    int w = expression_width(L, n.args[0]);
    return w < 2 ? 4 : w;
}

// dot(a, b) of `width` components into every position.
Value dot(Lowering &L, const Value &a, const Value &b, int width, const char *w, const char *target) {
    const char *pos = width == 3 ? "xyz" : width == 2 ? "xy" : "xyzw";
    if (width == 3) return emit_op(L, EVP_DP3, w, target, a, &b, false, "xyz");
    Value m = emit_op(L, EVP_MUL, pos, nullptr, a, &b, false);
    char mx[40], my[40], d[48], bare[40];
    snprintf(mx, sizeof mx, "%s.x", m.reg);
    snprintf(my, sizeof my, "%s.%c", m.reg, width == 2 ? 'y' : 'w');
    if (width == 2) {
        destination(L, w, target, d, sizeof d, bare, sizeof bare);
        emit(L, EVP_ADD, d, mx, my);
        return make_register(bare, "");
    }
    const float ones[4] = {1, 1, 1, 0};
    Value one = constant_value(L, ones);
    Value s3 = emit_op(L, EVP_DP3, "xyzw", nullptr, m, &one, false);
    char s3r[40];
    snprintf(s3r, sizeof s3r, "%s", s3.reg);
    destination(L, w, target, d, sizeof d, bare, sizeof bare);
    emit(L, EVP_ADD, d, s3r, my);
    return make_register(bare, "");
}

Value call(Lowering &L, const Node &n, const char *w, const char *target) {
    const char *f = n.text;
    auto arg = [&](int i, const char *pos) {
        if (i >= n.nargs) {
            L.fail("missing argument");
            return number_value(L, 0);
        }
        return lower(L, n.args[i], pos, nullptr);
    };
    if (!strcmp(f, "vec4") || !strcmp(f, "vec3") || !strcmp(f, "vec2") || !strcmp(f, "float")) {
        if (n.nargs == 1) return lower(L, n.args[0], w, target);
        // Components in order onto the positions of the destination.
        if ((int)strlen(w) < n.nargs) {
            L.fail("constructor wider than its destination");
            return number_value(L, 0);
        }
        bool numbers = true;
        for (int i = 0; i < n.nargs; i++) numbers &= L.nodes[n.args[i]].kind == 'n';
        char d[48], bare[40];
        destination(L, w, target, d, sizeof d, bare, sizeof bare);
        if (numbers) {
            float c[4] = {0, 0, 0, 0};
            for (int i = 0; i < n.nargs; i++) c[strchr("xyzw", w[i]) - "xyzw"] = L.nodes[n.args[i]].value;
            Value k = constant_value(L, c);
            emit(L, EVP_MOV, d, k.reg, nullptr);
            return make_register(bare, "");
        }
        for (int i = 0; i < n.nargs; i++) {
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
        Value d2 = dot(L, a, a, width, "xyzw", nullptr);
        Value r = emit_op(L, EVP_RSQ, "xyzw", nullptr, d2, nullptr, false);
        if (f[0] == 'l') return emit_op(L, EVP_RCP, w, target, r, nullptr, false);
        return emit_op(L, EVP_MUL, w, target, a, &r, false);
    }
    if (!strcmp(f, "cross") && n.nargs == 2) {
        Value a = arg(0, "xyz"), b = arg(1, "xyz");
        return emit_op(L, EVP_CROSS, w, target, a, &b, false, "xyz");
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
        Value e = arg(0, w), x = arg(1, w);
        return emit_op(L, EVP_SGE, w, target, x, &e, false);
    }
    if (!strcmp(f, "clamp") && n.nargs == 3) {
        Value x = arg(0, w), lo = arg(1, w), hi = arg(2, w);
        Value t = emit_op(L, EVP_MAX, w, nullptr, x, &lo, true);
        return emit_op(L, EVP_MIN, w, target, t, &hi, true);
    }
    if (!strcmp(f, "mix") && n.nargs == 3) {
        Value a = arg(0, w), b = arg(1, w), t = arg(2, w);
        Value d = emit_op(L, EVP_SUB, w, nullptr, b, &a, true);
        Value m = emit_op(L, EVP_MUL, w, nullptr, d, &t, true);
        return emit_op(L, EVP_ADD, w, target, a, &m, true);
    }
    if (!strcmp(f, "abs") && n.nargs == 1) {
        // The absolute value writes all four components.
        Value a = arg(0, w);
        Value t = emit_op(L, EVP_ABS_OP, "xyzw", nullptr, a, nullptr, false);
        return emit_op(L, EVP_MOV, w, target, t, nullptr, true);
    }
    if ((!strcmp(f, "floor") || !strcmp(f, "fract")) && n.nargs == 1) {
        // Truncation, minus one where it rounded up (negative fractions).
        Value a = arg(0, w);
        Value t = emit_op(L, EVP_FLOOR_OP, w, nullptr, a, nullptr, false);
        Value up = emit_op(L, EVP_SLT, w, nullptr, a, &t, false);
        if (!strcmp(f, "fract")) {
            Value fl = emit_op(L, EVP_SUB, w, nullptr, t, &up, false);
            return emit_op(L, EVP_SUB, w, target, a, &fl, false);
        }
        return emit_op(L, EVP_SUB, w, target, t, &up, false);
    }
    if (!strcmp(f, "sign") && n.nargs == 1) {
        Value a = arg(0, w), z = number_value(L, 0);
        Value pos = emit_op(L, EVP_SLT, w, nullptr, z, &a, false);
        Value neg = emit_op(L, EVP_SLT, w, nullptr, a, &z, false);
        return emit_op(L, EVP_SUB, w, target, pos, &neg, false);
    }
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
    for (const Scalar &s : scalars)
        if (!strcmp(f, s.name) && n.nargs == 1) {
            Value a = arg(0, w);
            if (s.pre != 0) {
                Value k = number_value(L, s.pre);
                a = emit_op(L, EVP_MUL, w, nullptr, a, &k, true);
            }
            if (s.post == 0) return per_component(L, s.opcode, w, target, a);
            Value r = per_component(L, s.opcode, w, nullptr, a);
            Value k = number_value(L, s.post);
            return emit_op(L, EVP_MUL, w, target, r, &k, true);
        }
    if (!strcmp(f, "sqrt") && n.nargs == 1) {
        Value a = arg(0, w);
        Value r = per_component(L, EVP_RSQ, w, nullptr, a);
        return per_component(L, EVP_RCP, w, target, r);
    }
    if (!strcmp(f, "pow") && n.nargs == 2) {
        Value a = arg(0, w), b = arg(1, w);
        Value lg = per_component(L, EVP_LOG_OP, w, nullptr, a);
        Value m = emit_op(L, EVP_MUL, w, nullptr, lg, &b, true);
        return per_component(L, EVP_EXP_OP, w, target, m);
    }
    if ((!strcmp(f, "degrees") || !strcmp(f, "radians")) && n.nargs == 1) {
        Value a = arg(0, w), k = number_value(L, f[0] == 'd' ? 57.2957795f : 0.0174532925f);
        return emit_op(L, EVP_MUL, w, target, a, &k, true);
    }
    char why[96];
    snprintf(why, sizeof why, "\"%s\" has no CPU form", f);
    L.fail(why);
    return number_value(L, 0);
}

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
        if (v.sel[0]) L.fail("selector on a selected value");
        if (!v.number) snprintf(v.sel, sizeof v.sel, "%s", n.text);
        break;
    }
    case '-': {
        Value a = lower(L, n.args[0], w, nullptr);
        if (a.number) {
            a.v = -a.v;
            v = a;
            break;
        }
        Value z = number_value(L, 0);
        return emit_op(L, EVP_SUB, w, target, z, &a, true);
    }
    case 'b': {
        const Node &ln = L.nodes[n.args[0]], &rn = L.nodes[n.args[1]];
        if (n.op == '*') {
            // Matrix products: M * v reads v as a column, v * M as a row.
            Value a = lower(L, n.args[0], w, nullptr);
            Value b = lower(L, n.args[1], w, nullptr);
            if (a.matrix || b.matrix) {
                if (a.matrix == b.matrix) {
                    L.fail("matrix product of two matrices");
                    return a;
                }
                const Value &m = a.matrix ? a : b;
                Value vec = a.matrix ? b : a;
                char s[40], d[48], bare[40];
                source_text(L, vec, "xyzw", false, s, sizeof s);
                destination(L, w, target, d, sizeof d, bare, sizeof bare);
                if (emit(L, EVP_M4X4, d, s, m.reg) && !a.matrix)
                    L.p->instructions[L.p->instruction_count - 1].transpose = 1;
                return make_register(bare, "");
            }
            if (a.number && b.number) {
                v = a;
                v.v = a.v * b.v;
                break;
            }
            return emit_op(L, EVP_MUL, w, target, a, &b, true);
        }
        (void)ln;
        (void)rn;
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
        if (!strcmp(op, ">")) return emit_op(L, EVP_SLT, w, target, b, &a, false);
        if (!strcmp(op, "<=")) return emit_op(L, EVP_SGE, w, target, b, &a, false);
        Value ge = emit_op(L, EVP_SGE, w, nullptr, a, &b, false);
        Value le = emit_op(L, EVP_SGE, w, nullptr, b, &a, false);
        if (!strcmp(op, "==")) return emit_op(L, EVP_MUL, w, target, ge, &le, false);
        Value eq = emit_op(L, EVP_MUL, w, nullptr, ge, &le, false);
        Value one = number_value(L, 1);
        return emit_op(L, EVP_SUB, w, target, one, &eq, false);
    }
    case 'q': {
        const Node &a = L.nodes[n.args[1]], &b = L.nodes[n.args[2]];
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

}  // namespace

// One statement line.
static void lower_line(Lowering *L, const char *text) {
    L->count = 0;
    L->scratch = SCRATCH_FIRST;
    char line[256];
    snprintf(line, sizeof line, "%s", text);
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == ';' || line[n - 1] == ' ')) line[--n] = 0;
    if (!line[0]) return;
    if (vp_control_line(line)) {
        L->fail("loops and branches have no CPU form");
        return;
    }
    if (!strncmp(line, "mat", 3) && (line[3] == ' ' || isdigit((unsigned char)line[3]))) {
        L->fail("matrix locals have no CPU form");
        return;
    }
    if (!strncmp(line, "float ", 6)) {
        // A float local: a register of its own for the rest of the pass.
        const char *name = line + 6;
        for (const char *c = name; *c; c++)
            if (!(isalnum((unsigned char)*c) || *c == '_')) {
                L->fail("statement without a CPU form");
                return;
            }
        for (int i = 0; i < L->local_count; i++)
            if (!strcmp(L->local_names[i], name)) return;
        if (L->local_count >= MAX_LOCALS || strlen(name) >= sizeof L->local_names[0]) {
            L->fail("too many float locals");
            return;
        }
        snprintf(L->local_names[L->local_count++], sizeof L->local_names[0], "%s", name);
        return;
    }
    const char *eq = strchr(line, '=');
    if (!eq || eq[1] == '=' || eq == line || strchr("<>!", eq[-1])) {
        L->fail("statement without a CPU form");
        return;
    }
    char dest[64];
    int len = (int)(eq - line);
    while (len > 0 && line[len - 1] == ' ') len--;
    snprintf(dest, sizeof dest, "%.*s", len, line);
    Value d = operand_value(*L, dest);
    char w[8] = "xyzw";
    if (d.sel[0]) {
        // Positions in increasing order, each once.
        int last = -1;
        for (const char *c = d.sel; *c; c++) {
            int k = (int)(strchr("xyzw", *c) - "xyzw");
            if (k <= last) L->fail("destination components out of order");
            last = k;
        }
        snprintf(w, sizeof w, "%s", d.sel);
    }
    if (d.matrix || d.reg[0] == 'c') L->fail("destination is not a register");
    char target[48];
    with_positions(target, sizeof target, d.reg, w);
    L->s = eq + 1;
    L->pos = 0;
    int root = parse_ternary(*L);
    skip_blanks(*L);
    if (L->s[L->pos] && !L->failed) L->fail("text after the expression");
    if (!L->failed) lower(*L, root, w, target);
}

bool vp_cpu_lower_lines(CVertexProgram *vp, CEmulatedVertexProgram *p, CElement<Code> *first, char *why, int size) {
    if (!p) {
        snprintf(why, (size_t)size, "no CPU program");
        return false;
    }
    Lowering *L = new Lowering();
    memset(L, 0, sizeof *L);
    L->vp = vp;
    L->p = p;
    L->literal_low = EVP_MAX_CONSTANTS;
    for (int n = EVP_MAX_CONSTANTS - 1; n >= vp->constant_slots && n >= 0; n--)
        if (p->constant_set[n]) L->literal_low = n;
    bool ok = true;
    for (CElement<Code> *e = first; e && ok; e = e->next) {
        lower_line(L, e->data.str);
        if (L->failed) {
            snprintf(why, (size_t)size, "%s: %s", L->why, e->data.str);
            ok = false;
        }
    }
    delete L;
    return ok;
}
