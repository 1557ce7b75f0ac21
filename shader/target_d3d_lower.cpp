// Shader-assembly programs of the Direct3D assembly form (vs.1.1 / vs.2.x,
// ps.1.4 / ps.2.x). The statement translation composes its lines as
// assignments "dest = expression" and block lines ("if (a>b)", "{", "}",
// "for (...)"); each assignment is read back into an expression tree and
// written as instructions (shader/line_lowering.h), each block line as the
// flow-control instructions of shader model 2. Declared parameters are read
// from their constant registers; numbers from the helper constants or from
// registers defined with "def" at the top of the program, four numbers to a
// register. User functions become subroutines: their registers are kept
// apart from the caller's, their parameters and result travel in registers
// of their own.
// A line with no assembly form is kept as a ";" comment and fails the
// translation.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/strings.h"
#include "shader/line_lowering.h"
#include "shader/target_text.h"
#include "shader/vertex_program.h"

namespace {

using namespace lowering;

// REGISTERS bounds the names r0 to r31 that the tables here can index, not what a shader model
// offers; temporary_limit() holds that smaller number and is checked at the very end. With
// MAX_DEFS registers of four components, up to 128 separate scalars fit.
enum { REGISTERS = 32, MAX_DEFS = 32, MAX_LOOPS = 16 };

const float kPi = 3.14159265358979f;

// The name under which a function body writes its result.
const char kResult[] = "__result";

// Registers r0-r31 named in a list of lines, and the first and last line
// naming each.
void scan_registers(CList<Code> *lines, bool used[REGISTERS], int *first = nullptr, int *last = nullptr) {
    // Counts each list element, blank ones too, exactly as lower_lines() does. Ranges found here
    // are compared with line_index later, so both counts must stay in step.
    int index = 0;
    for (CElement<Code> *e = lines ? lines->First : nullptr; e; e = e->next, index++) {
        const char *s = e->data.str;
        for (const char *p = s; *p; p++) {
            // The "r" must begin a word: "r3" counts, the "r3" inside "color3" or "my_r3" does
            // not.
            if (*p != 'r' || (p > s && (isalnum((unsigned char)p[-1]) || p[-1] == '_'))) continue;
            if (!isdigit((unsigned char)p[1])) continue;
            int n = atoi(p + 1);
            const char *q = p + 1;
            while (isdigit((unsigned char)*q)) q++;
            // The number must also end the word, so "r1.x" names register 1 but "r1x" and "r1_a"
            // name nothing.
            if (isalnum((unsigned char)*q) || *q == '_') continue;
            if (n < 0 || n >= REGISTERS) continue;
            used[n] = true;
            // A negative entry means "not seen yet", so the caller has to fill both arrays with
            // -1. `used` is only ever set here, never cleared.
            if (first && first[n] < 0) first[n] = index;
            if (last) last[n] = index;
        }
    }
}

// Values held in a loop may be read again in its next round: a register
// named inside a loop holds its value over the whole loop.
using Loops = std::vector<std::pair<int, int>>;

// Widens [first, last] over the loops it meets.
void extend_range(const Loops &loops, int &first, int &last) {
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto &l : loops)
            if (first >= 0 && first <= l.second && last >= l.first && (first > l.first || last < l.second)) {
                if (first > l.first) first = l.first;
                if (last < l.second) last = l.second;
                changed = true;
            }
    }
}

// Finds the loops from the brace lines, widens the ranges in `first` and `last` in place, and
// returns the loops as pairs of the "{" line and the "}" line. Inner loops come before the ones
// around them, since their "}" is met first.
Loops extend_over_loops(CList<Code> *lines, int *first, int *last) {
    std::vector<int> open;  // first line of each open block, -1 for a condition
    Loops loops;
    int index = 0;
    // Set by a "for" or "while" line and used up by the next "{", which is how a loop's brace is
    // told from the brace of a condition.
    bool pending_loop = false;
    for (CElement<Code> *e = lines->First; e; e = e->next, index++) {
        const char *s = e->data.str;
        if (!strncmp(s, "[loop] ", 7)) s += 7;
        if (!strncmp(s, "for", 3) || !strncmp(s, "while", 5)) pending_loop = true;
        if (!strcmp(s, "{")) {
            // A condition's brace is pushed as well, as -1, so that its "}" takes off its own
            // entry and not that of the loop around it.
            open.push_back(pending_loop ? index : -1);
            pending_loop = false;
        } else if (!strcmp(s, "}") && !open.empty()) {
            if (open.back() >= 0) loops.push_back({open.back(), index});
            open.pop_back();
        }
    }
    // Done after the walk, because a loop is known only once its closing brace has been seen.
    for (int n = 0; n < REGISTERS; n++) extend_range(loops, first[n], last[n]);
    return loops;
}

// "reg.sel" read through the pattern `pat` (four letters): the selectors
// compose, a leading "-" stays.
std::string swizzled(const char *src, const char *pat) {
    // The pattern picks positions out of the selector already there. "-r1.yzxw" read through
    // "zxyw" takes its third, first, second and fourth letters, which gives "xyzw", so the result
    // is plain "-r1".
    std::string s = src;
    std::string neg;
    if (!s.empty() && s[0] == '-') {
        neg = "-";
        s = s.substr(1);
    }
    std::string sel = "xyzw";
    size_t dot = s.rfind('.');
    // A "]" after the last dot means the dot belongs to an index, as in "c[a0.x]", and the operand
    // has no selector of its own.
    if (dot != std::string::npos && s.find(']', dot) == std::string::npos) {
        std::string t = s.substr(dot + 1);
        s = s.substr(0, dot);
        // A single letter stands for all four positions. A shorter selector repeats its last
        // letter, so "xy" is read as "xyyy".
        if (t.size() == 1) sel = std::string(4, t[0]);
        else {
            for (size_t i = 0; i < 4; i++) sel[i] = i < t.size() ? t[i] : t.back();
        }
    }
    std::string out;
    // `pat` may hold only the letters x, y, z and w: the position is computed from the pointer
    // strchr returns, without a check for null.
    for (int i = 0; i < 4; i++) out += sel[strchr("xyzw", pat[i]) - "xyzw"];
    if (out == "xyzw") return neg + s;
    return neg + s + "." + out;
}

// One component of a source text, as a replicated read (".x").
std::string component(const char *src, char c) {
    // The letter names a position in the source's own selector: position y of "c3.zyx" is "c3.y",
    // and position w of plain "r4" is "r4.w".
    char pat[5] = {c, c, c, c, 0};
    std::string s = swizzled(src, pat);
    // Four equal letters read as one.
    size_t dot = s.rfind('.');
    if (dot != std::string::npos && s.size() - dot == 5) s = s.substr(0, dot + 2);
    return s;
}

// A constant register that finish() will write as a "def" line. It holds either one vector,
// matched as a whole, or up to four unrelated scalars that share the register.
struct Def {
    int reg;
    float v[4];
    int used;    // components holding numbers (scalars packed from x on)
    bool vector; // a four-component value, not shared
};

// Writes the instructions the expression lowering asks for and hands out the registers they need.
// Registers come in three lifetimes: `taken` ones are held for the whole program, `live` ones over
// ranges of lines, and `line_scratch` ones for at most the line being lowered. Numbers gather in
// `defs` and loop counts in `loop_counts` until finish() writes them out.
class AsmTarget : public Target {
public:
    // Must be set before the first query, since has() and both limits read the shader model from
    // it.
    CVertexProgram *vp = nullptr;
    CList<Code> *out = nullptr;   // where the instructions of the program go
    CList<Code> *cur = nullptr;   // where the current lines go (the program or a function body)
    CElement<Code> *anchor = nullptr;  // "def" lines go after this line of `out`
    bool pixel = false;
    bool taken[REGISTERS] = {};   // registers held for the whole program: locals, functions
    // Filled by pack() with the packed register numbers, not with the numbers the lines were
    // written with.
    bool used[REGISTERS] = {};    // registers the program's own lines name
    // Lines between which each register holds values.
    std::vector<std::pair<int, int>> live[REGISTERS];
    // Stays -1 for a register the program never names; pack() fills in the others.
    int main_rename[REGISTERS];   // the register given to each of the program's own
    // Position of the line being lowered, in the count of scan_registers(); claim() looks up the
    // live ranges with it.
    int line_index = 0;
    // Cleared before each line by lower_lines(); release() gives a register back sooner, within
    // the same line.
    bool line_scratch[REGISTERS] = {};
    bool permanent = false;       // a function body is lowered: the caller's registers are avoided
    int rename[REGISTERS];        // register of the translator's rN in a function body (-1: itself)
    // Names and registers of the parameters of the function body being lowered. They are matched
    // only up to `nparams`, which is 0 while the main program is lowered.
    char param_names[4][256] = {};
    char param_regs[4][8] = {};
    int nparams = 0;
    // -1 until a local is first used; local_register() then picks the register and keeps it.
    int local_regs[MAX_LOCALS];
    int local_first[MAX_LOCALS], local_last[MAX_LOCALS];  // lines between which a local holds its value
    Def defs[MAX_DEFS];
    int ndefs = 0;
    int loops = 0;                // integer registers given to loops
    // Rounds of the loop that uses integer register i0, i1 and so on; finish() turns each entry
    // into a "defi" line.
    int loop_counts[MAX_LOOPS];
    int high_water = -1;          // highest temporary written or read
    // User functions of this program: their parameter and result registers.
    Macro *functions = nullptr;
    int function_count = 0;
    // Indexed by function, then by parameter: the temporary that carries the argument into the
    // subroutine.
    std::vector<std::vector<int>> function_params;
    // Shared by all functions. It moves to another register when the packed main program already
    // uses r11.
    int result_reg = 11;

    AsmTarget() {
        for (int &r : main_rename) r = -1;
        for (int i = 0; i < MAX_LOCALS; i++) local_first[i] = local_last[i] = -1;
        for (int &r : rename) r = -1;
        for (int &r : local_regs) r = -1;
    }

    const char *form_name() const override { return "assembly"; }
    bool swizzles() const override { return true; }
    // Keep in step with emit(): an operation reported here has to have a form there. OP_SAT is the
    // exception, as it has no case in emit() and is handled by saturate_last() on an instruction
    // already written.
    bool has(int op) const override {
        switch (op) {
        case OP_FRC: case OP_DP4: case OP_SAT: return true;
        case OP_LRP: return pixel || vp->model2x;
        case OP_TEXLD: return pixel;
        default: return false;
        }
    }

    // Constants may use c0 up to this number less one: 8 for ps.1.4, 32 for ps.2.x, 256 for vs.2.x
    // and 96 for vs.1.1.
    int constant_limit() const {
        return pixel && !vp->model2x ? 8 : pixel ? 32 : vp->model2x ? 256 : 96;
    }
    // 6 temporaries for ps.1.4, 32 for either kind of program in shader model 2, and 12 for
    // vs.1.1.
    int temporary_limit() const { return pixel && !vp->model2x ? 6 : vp->model2x ? 32 : 12; }

    void line(const char *text) { vp->AddLine00(cur, text); }
    // The empty defaults let a format with fewer than four "%s" be used. Text beyond the buffer is
    // cut off.
    void linef(const char *fmt, const char *a = "", const char *b = "", const char *c = "", const char *d = "") {
        char buf[600];
        snprintf(buf, sizeof buf, fmt, a, b, c, d);
        line(buf);
    }

    // Reads the register numbers back out of the finished instruction text, so sources and
    // destinations count alike, whichever way the register was chosen.
    void note_register(const char *text) {
        for (const char *p = text; *p; p++)
            if (*p == 'r' && isdigit((unsigned char)p[1]) && (p == text || !isalnum((unsigned char)p[-1]))) {
                int n = atoi(p + 1);
                if (n > high_water) high_water = n;
            }
    }

    // A free register: one held for good avoids every register the program
    // names; a scratch register of a line only those holding values there.
    int claim(Lowering &L, bool keep, int from = -1, int to = -1) {
        // In a function body every register of the caller is avoided.
        if (!keep && !permanent) from = to = line_index;
        for (int n = 0; n < REGISTERS; n++) {
            if (taken[n] || line_scratch[n]) continue;
            if (from < 0 ? used[n] : overlaps(n, from, to)) continue;
            {
                // A kept register is closed to each later claim, even outside the range it was
                // asked for, so two locals never share one.
                if (keep) taken[n] = true;
                else line_scratch[n] = true;
                return n;
            }
        }
        L.fail("no temporary register left");
        // A valid number is returned even on failure, so the caller can finish composing its text;
        // the failure raised in L is what counts.
        return 0;
    }

    bool overlaps(int n, int from, int to) const {
        for (const auto &r : live[n])
            if (r.first <= to && from <= r.second) return true;
        return false;
    }

    // The program's registers packed onto as few as hold its values at
    // once (the shader models have 6 to 32): each takes the lowest register
    // free over its lines. The colour result of a pixel program stays r0.
    void pack(const int *first, const int *last) {
        int order[REGISTERS], k = 0;
        for (int n = 0; n < REGISTERS; n++)
            if (first[n] >= 0) order[k++] = n;
        std::sort(order, order + k, [&](int a, int b) {
            // In a pixel program r0 goes first whatever its lines, so it is placed before anything
            // else; the search for the others then passes over register 0.
            bool fa = pixel && a == 0, fb = pixel && b == 0;
            if (fa != fb) return fa;
            return first[a] < first[b];
        });
        for (int i = 0; i < k; i++) {
            int n = order[i];
            int p = 0;
            if (!(pixel && n == 0))
                while (p < REGISTERS && (overlaps(p, first[n], last[n]) || (pixel && p == 0))) p++;
            if (p >= REGISTERS) p = n;
            main_rename[n] = p;
            // Recorded at once, so that the registers placed after this one see its lines as
            // occupied.
            live[p].push_back({first[n], last[n]});
            used[p] = true;
        }
    }

    // ---- constants

    int next_constant_register() const {
        // Numbers go behind the program's own constants: with 10 slots in use the first def is c10
        // and the next c11. A pixel program starts after the larger of its two constant counts.
        // These counts must not grow during lowering, or new constants would land on registers
        // already given to numbers.
        int next = vp->constant_slots;
        if (pixel && vp->ps_constant_count > next) next = vp->ps_constant_count;
        return next + ndefs;
    }

    Def *new_def(Lowering &L) {
        // Two limits apply: the size of the table here and the constant registers the shader model
        // has left.
        if (ndefs >= MAX_DEFS || next_constant_register() >= constant_limit()) {
            L.fail("no constant register left for a number");
            return nullptr;
        }
        Def *d = &defs[ndefs];
        memset(d, 0, sizeof *d);
        // Read before `ndefs` is raised, because the next free register is computed from that
        // count.
        d->reg = next_constant_register();
        ndefs++;
        return d;
    }

    // Equal but for the digits a constant's text leaves out (relative, so
    // that small coefficients are not taken for 0).
    static bool close(float a, float b) { return fabsf(a - b) <= 1e-6f * fmaxf(fabsf(a), fabsf(b)); }

    // A `comp` of -1 stands for the whole register, 0 to 3 for a single component.
    Value def_value(const Def *d, int comp) {
        char r[16], s[4] = {(char)(comp >= 0 ? "xyzw"[comp & 3] : 0), 0, 0, 0};
        snprintf(r, sizeof r, "c%d", d->reg);
        return make_register(r, comp < 0 ? "" : s);
    }

    Value constant(Lowering &L, const float c[4]) override {
        // Four equal values are treated as one scalar, which may share a register with others;
        // anything else needs a register to itself.
        bool scalar = c[0] == c[1] && c[1] == c[2] && c[2] == c[3];
        if (!scalar) {
            // An earlier vector is reused only when its bytes match exactly, so 0 and -0 in the
            // same place count as different.
            for (int i = 0; i < ndefs; i++)
                if (defs[i].vector && memcmp(defs[i].v, c, sizeof defs[i].v) == 0) return def_value(&defs[i], -1);
            Def *d = new_def(L);
            // new_def() has already raised the failure; c0 merely gives the caller something well
            // formed to go on with.
            if (!d) return make_register("c0", "");
            memcpy(d->v, c, sizeof d->v);
            d->vector = true;
            d->used = 4;
            return def_value(d, -1);
        }
        float v = c[0];
        // A helper constant of the program holding the value.
        static const char *const kHelpers[5] = {"trigo_mod", "trigo_cst", "trigo_cst2", "trigo_cst3", "trigo_cst4"};
        for (int h = 0; h < 5; h++) {
            if (!vp->is_constant(kHelpers[h])) continue;
            // is_constant() leaves the slot it found in `found_index`, which has to be read before
            // the next lookup.
            int k = vp->found_index;
            // A helper is passed over when its slot lies beyond the registers of this shader model
            // or when it has no value text to read numbers from.
            if (k >= constant_limit() || !vp->constant_values[k]) continue;
            const char *t = vp->constant_values[k];
            // Reads up to four numbers from the value text, skipping whatever separates them; the
            // position of a number is its component.
            for (int comp = 0; comp < 4 && *t; comp++) {
                while (*t && !(isdigit((unsigned char)*t) || *t == '-' || *t == '.')) t++;
                char *end;
                float x = strtof(t, &end);
                if (end == t) break;
                t = end;
                // The text may be rounded: 0.1666667 is accepted for 1/6, as they differ by far
                // less than a millionth of their size.
                if (!close(x, v)) continue;
                // Notes that this pass reads the helper constant, provided the pass number fits
                // the table.
                if (vp->current_pass >= 0 && vp->current_pass < VP_MAX_PASSES) vp->constant_use[vp->current_pass][h] = 1;
                char r[16], s[2] = {"xyzw"[comp], 0};
                snprintf(r, sizeof r, "c%d", k);
                return make_register(r, s);
            }
        }
        // Exact comparison is enough here, since these scalars are stored as floats and not read
        // back from text.
        for (int i = 0; i < ndefs; i++)
            for (int comp = 0; !defs[i].vector && comp < defs[i].used; comp++)
                if (defs[i].v[comp] == v) return def_value(&defs[i], comp);
        // No match, so the number goes into the first scalar register with room. Starting at c10,
        // 0.5 becomes c10.x and a following 2 becomes c10.y.
        for (int i = 0; i < ndefs; i++)
            if (!defs[i].vector && defs[i].used < 4) {
                defs[i].v[defs[i].used] = v;
                // The old count is the component just filled; it is raised afterwards.
                return def_value(&defs[i], defs[i].used++);
            }
        Def *d = new_def(L);
        if (!d) return make_register("c0", "x");
        d->v[0] = v;
        d->used = 1;
        return def_value(d, 0);
    }

    // Gives a number as source text for an instruction. This may claim a constant register and so
    // may fail, which callers see in L.
    std::string number(Lowering &L, float v) {
        Value k = number_value(L, v);
        char s[40];
        source_text(L, k, "x", true, s, sizeof s);
        return s;
    }

    // ---- operands

    Value operand(Lowering &L, const char *text) override {
        char name[64], sel[8], index[64];
        split_operand(L, text, name, sel, index);
        // Parameters are looked up first, so a parameter's name wins over a register or constant
        // of the same name.
        for (int k = 0; k < nparams; k++)
            if (!index[0] && !strcmp(name, param_names[k])) return make_register(param_regs[k], sel);
        // The name function_body() puts in place of "return"; it leads to the register the caller
        // reads after the call.
        if (!strcmp(name, kResult)) {
            char r[16];
            snprintf(r, sizeof r, "r%d", result_reg);
            return make_register(r, sel);
        }
        if (name[0] == 'r' && isdigit((unsigned char)name[1])) {
            int n = atoi(name + 1);
            // Temporaries cannot be indexed, and numbers past r31 have no entry in the rename
            // table.
            if (index[0] || n >= REGISTERS) {
                L.fail("register out of range");
                return make_register("r0", sel);
            }
            // Maps the translator's number to the packed register, or to the function's own one
            // inside a body; -1 leaves the name as it is.
            if (rename[n] >= 0) snprintf(name, sizeof name, "r%d", rename[n]);
            return make_register(name, sel);
        }
        static const char *const fixed[] = {"oPos", "oD0", "oD1", "oFog", "oPts", "oC0", "oC1", "oC2", "oC3", "oDepth"};
        for (const char *o : fixed)
            if (!index[0] && !strcmp(name, o)) return make_register(name, sel);
        // The letter must be followed by digits and nothing else. A name like "time" or "view"
        // fails that test and goes on to the constants below.
        bool numbered = (name[0] == 'v' || name[0] == 't' || (name[0] == 'o' && name[1] == 'T')) && !index[0];
        if (numbered) {
            const char *d = name + (name[0] == 'o' ? 2 : 1);
            bool digits = *d != 0;
            for (const char *c = d; *c; c++) digits &= isdigit((unsigned char)*c) != 0;
            if (digits) return make_register(name, sel);
        }
        if (pixel && vp->is_ps_constant(name)) {
            // The position in the name list is the register number.
            for (int i = 0; i < vp->ps_constant_count; i++)
                if (vp->ps_constant_names[i] && !strcmp(vp->ps_constant_names[i], name)) {
                    char r[16];
                    snprintf(r, sizeof r, "c%d", i);
                    return make_register(r, sel);
                }
        }
        // A pixel program takes a constant from this list only when it has a value text; its own
        // constants were looked up just above.
        if (vp->is_constant(name) && (!pixel || vp->constant_values[vp->found_index])) {
            int slot = vp->found_index;
            // The low 16 bits hold the kind and the bits above them the array count, which is 0
            // for a plain constant.
            int kind = vp->constant_kinds[slot] & 0xffff;
            int count = vp->constant_kinds[slot] >> 16;
            int k = 0;
            bool row = false;
            if (index[0]) {
                int v = constant_index(L, index);
                if (v < 0) return make_register("c0", "");
                // An element of an array, or a register (column) of a matrix.
                row = kind == 1 && count == 0;
                // A matrix index steps by single registers, an array index by the size of an
                // element. For elements of four registers, element 2 of an array at slot 10 starts
                // at c18.
                k = row ? v : v * LENGTH_VAR[kind & 3];
            }
            char r[24];
            snprintf(r, sizeof r, "c%d", slot + k);
            if (slot + k >= constant_limit()) L.fail("constant register out of range");
            Value v = make_register(r, sel);
            // One register picked out of a matrix is an ordinary vector; without an index the
            // value still stands for the whole matrix.
            v.matrix = kind == 1 && !row;
            return v;
        }
        L.fail("operand without a register");
        return make_register("c0", "");
    }

    int scratch(Lowering &L) override { return claim(L, false); }

    void local_register(Lowering &L, int i, char *out_text, int size) override {
        // The register is chosen on first use and then kept. With a known range, a register the
        // program uses on other lines will do; in a function body, or without a range, it must be
        // clear of the whole program.
        if (local_regs[i] < 0)
            local_regs[i] = permanent || local_first[i] < 0 ? claim(L, true) : claim(L, true, local_first[i], local_last[i]);
        snprintf(out_text, (size_t)size, "r%d", local_regs[i]);
    }

    // ---- instructions

    void inst(const char *op, const char *d, const char *a, const char *b = nullptr, const char *c = nullptr) {
        // The operand list ends at the first missing source: `c` is written only when `b` is there
        // too.
        char buf[400];
        if (!a) a = "";
        if (b && c) snprintf(buf, sizeof buf, "%s %s,%s,%s,%s", op, d, a, b, c);
        else if (b) snprintf(buf, sizeof buf, "%s %s,%s,%s", op, d, a, b);
        else snprintf(buf, sizeof buf, "%s %s,%s", op, d, a);
        note_register(buf);
        line(buf);
    }

    std::string temp(Lowering &L) { return "r" + std::to_string(scratch(L)); }
    // A temporary of an instruction sequence, free again once it is written.
    void release(const std::string &r) {
        // Expects a name made by temp(), whose number starts after the "r".
        int n = atoi(r.c_str() + 1);
        if (n >= 0 && n < REGISTERS) line_scratch[n] = false;
    }

    // The source of a scalar instruction: one component, w when none is named.
    static std::string scalar_source(const char *a) {
        // "r1" becomes "r1.w", while "-c4.y" keeps its component. A dot inside an index is not
        // taken for a selector.
        std::string s = a;
        size_t dot = s.rfind('.');
        if (dot == std::string::npos || s.find(']', dot) != std::string::npos) return s + ".w";
        return component(a, s.back());
    }

    // x reduced to [-pi, pi] (x + shift first) in t.x.
    void reduce_angle(Lowering &L, const std::string &t, const std::string &x, float shift) {
        // Computes frc(x/2pi + 0.5 + shift/2pi) * 2pi - pi. For x = 3pi/2 without a shift, 1.25
        // leaves 0.25 and the result is -pi/2, which has the same sine. The added 0.5 centres the
        // range on zero.
        std::string tx = t + ".x";
        inst("mad", tx.c_str(), x.c_str(), number(L, 1.0f / (2 * kPi)).c_str(),
             number(L, 0.5f + shift / (2 * kPi)).c_str());
        inst("frc", tx.c_str(), tx.c_str());
        inst("mad", tx.c_str(), tx.c_str(), number(L, 2 * kPi).c_str(), number(L, -kPi).c_str());
    }

    // sin of x (reduced to [-pi, pi] in t.x) into d: the sincos instruction
    // of shader model 2, else its series to x^15.
    void sine(Lowering &L, const char *d, const std::string &x, float shift) {
        // `d` is written by the last instruction alone, so it may be the same register as `x`.
        std::string t = temp(L), tx = t + ".x";
        reduce_angle(L, t, x, shift);
        if (vp->model2x) {
            std::string u = temp(L);
            std::string uxy = u + ".xy";
            // Shader model 2 reads the series of sincos from two constants.
            const float sc1[4] = {-1.5500992e-006f, -2.1701389e-005f, 0.0026041667f, 0.00026041668f};
            const float sc2[4] = {-0.020833334f, -0.12500000f, 1.0f, 0.50000000f};
            char s1[40], s2[40];
            // Each set of coefficients takes a full constant register, found again by constant()
            // when another sine is lowered.
            source_text(L, constant(L, sc1), "xyzw", true, s1, sizeof s1);
            source_text(L, constant(L, sc2), "xyzw", true, s2, sizeof s2);
            inst("sincos", uxy.c_str(), tx.c_str(), s1, s2);
            // sincos leaves the cosine in x and the sine in y, so the result is taken from y.
            inst("mov", d, (u + ".y").c_str());
            release(u);
            release(t);
            return;
        }
        // Coefficient i is 1/(2i+1)! with alternating sign, belonging to the power 2i+1.
        static const float k[8] = {1.0f, -1.0f / 6, 1.0f / 120, -1.0f / 5040, 1.0f / 362880, -1.0f / 39916800,
                                   1.0f / 6227020800.0f, -1.0f / 1307674368000.0f};
        std::string ty = t + ".y", tz = t + ".z";
        inst("mul", ty.c_str(), tx.c_str(), tx.c_str());
        inst("mov", tz.c_str(), number(L, k[7]).c_str());
        // Horner's scheme in x squared (t.y), from the highest coefficient down. The sum lacks one
        // factor x, which the final mul supplies.
        for (int i = 6; i >= 0; i--) inst("mad", tz.c_str(), tz.c_str(), ty.c_str(), number(L, k[i]).c_str());
        inst("mul", d, tz.c_str(), tx.c_str());
        release(t);
    }

    // Arc sine of x into d (|x| <= 1), within 7e-5.
    void arcsine(Lowering &L, const char *d, const std::string &x, bool cosine) {
        std::string t = temp(L), tx = t + ".x", ty = t + ".y", tz = t + ".z", tw = t + ".w";
        inst("max", tx.c_str(), x.c_str(), ("-" + x).c_str());                      // |x|
        // A cubic in |x| by Horner's scheme. Multiplied by sqrt(1 - |x|) it approximates acos |x|;
        // at x = 0 it gives 1.5707288 where pi/2 is 1.5707963.
        inst("mad", ty.c_str(), tx.c_str(), number(L, -0.0187293f).c_str(), number(L, 0.0742610f).c_str());
        inst("mad", ty.c_str(), ty.c_str(), tx.c_str(), number(L, -0.2121144f).c_str());
        inst("mad", ty.c_str(), ty.c_str(), tx.c_str(), number(L, 1.5707288f).c_str());
        inst("sub", tz.c_str(), number(L, 1).c_str(), tx.c_str());                 // 1 - |x|
        inst("rsq", tz.c_str(), tz.c_str());
        inst("rcp", tz.c_str(), tz.c_str());                                        // sqrt(1 - |x|)
        // asin |x| = pi/2 - acos |x|, so the product is subtracted from pi/2.
        inst("mad", ty.c_str(), ("-" + ty).c_str(), tz.c_str(), number(L, kPi / 2).c_str());
        // asin |x| in t.y; the sign of x: 2 (x >= 0) - 1.
        inst("sge", tw.c_str(), x.c_str(), number(L, 0).c_str());
        inst("mad", tw.c_str(), tw.c_str(), number(L, 2).c_str(), number(L, -1).c_str());
        if (!cosine) {
            inst("mul", d, ty.c_str(), tw.c_str());
        } else {
            // Uses acos x = pi/2 - asin x with the sign already put back: for x = -1 the arc sine
            // is -pi/2 and the result pi.
            inst("mul", ty.c_str(), ty.c_str(), tw.c_str());
            inst("sub", d, number(L, kPi / 2).c_str(), ty.c_str());
        }
        release(t);
    }

    // Arc tangent of x into d, within 1e-5.
    void arctangent(Lowering &L, const char *d, const std::string &x) {
        std::string t = temp(L), tx = t + ".x", ty = t + ".y", tz = t + ".z", tw = t + ".w";
        inst("max", tx.c_str(), x.c_str(), ("-" + x).c_str());                      // |x|
        // Divides the smaller of |x| and 1 by the larger, which keeps the argument of the series
        // within [0, 1]: 0.5 stays 0.5 and 4 becomes 0.25.
        inst("max", ty.c_str(), tx.c_str(), number(L, 1).c_str());
        inst("rcp", ty.c_str(), ty.c_str());
        inst("min", tz.c_str(), tx.c_str(), number(L, 1).c_str());
        inst("mul", tz.c_str(), tz.c_str(), ty.c_str());                            // y = min/max in [0, 1]
        inst("mul", tw.c_str(), tz.c_str(), tz.c_str());
        static const float k[5] = {0.9998660f, -0.3302995f, 0.1801410f, -0.0851330f, 0.0208351f};
        // The series runs in powers of y squared (t.w) and is multiplied by y at the end, as the
        // arc tangent is an odd function.
        inst("mov", ty.c_str(), number(L, k[4]).c_str());
        for (int i = 3; i >= 0; i--) inst("mad", ty.c_str(), ty.c_str(), tw.c_str(), number(L, k[i]).c_str());
        inst("mul", ty.c_str(), ty.c_str(), tz.c_str());                            // atan y
        // Beyond 1: pi/2 - atan(1/|x|).
        inst("slt", tw.c_str(), number(L, 1).c_str(), tx.c_str());
        // Adding pi/2 - 2 atan y to atan y gives pi/2 - atan y, and t.w is 1 only where |x| is
        // above 1. For x = 4, atan 0.25 = 0.245 turns into 1.326.
        inst("mad", tz.c_str(), ty.c_str(), number(L, -2).c_str(), number(L, kPi / 2).c_str());
        inst("mad", ty.c_str(), tw.c_str(), tz.c_str(), ty.c_str());
        inst("sge", tw.c_str(), x.c_str(), number(L, 0).c_str());
        inst("mad", tw.c_str(), tw.c_str(), number(L, 2).c_str(), number(L, -1).c_str());
        inst("mul", d, ty.c_str(), tw.c_str());
        release(t);
    }

    bool emit(Lowering &L, int op, const char *d, const char *a, const char *b, const char *c,
              bool transpose) override {
        // Operations with an instruction of their own. Sources an operation lacks come in as null,
        // and inst() leaves them out.
        static const struct {
            int op;
            const char *name;
        } direct[] = {{EVP_MOV, "mov"}, {EVP_ADD, "add"}, {EVP_SUB, "sub"}, {EVP_MUL, "mul"},
                      {EVP_MAX, "max"}, {EVP_MIN, "min"}, {EVP_DP3, "dp3"}, {OP_DP4, "dp4"},
                      {OP_FRC, "frc"},  {OP_LRP, "lrp"}};
        for (const auto &k : direct)
            if (k.op == op) {
                inst(k.name, d, a, b, c);
                return true;
            }
        switch (op) {
        case EVP_SGE:
        case EVP_SLT:
            if (!pixel) {
                inst(op == EVP_SGE ? "sge" : "slt", d, a, b);
                return true;
            } else {
                // Pixel programs compare through cmp (d = s >= 0 ? a : b).
                std::string t = temp(L);
                // Works on the sign of a - b. For a = 2 and b = 3 it is negative, so "sge" yields
                // 0 and "slt", with its two results swapped, yields 1.
                inst("sub", t.c_str(), a, b);
                std::string one = number(L, 1), zero = number(L, 0);
                if (op == EVP_SGE) inst("cmp", d, t.c_str(), one.c_str(), zero.c_str());
                else inst("cmp", d, t.c_str(), zero.c_str(), one.c_str());
                release(t);
                return true;
            }
        case EVP_RCP: case EVP_RSQ: case EVP_EXP_OP: case EVP_LOG_OP: {
            // These instructions read a single component, so the source is cut down to one.
            const char *name = op == EVP_RCP ? "rcp" : op == EVP_RSQ ? "rsq" : op == EVP_EXP_OP ? "exp" : "log";
            inst(name, d, scalar_source(a).c_str());
            return true;
        }
        case EVP_ABS_OP: {
            // |a| is the larger of a and -a. A source that already has a minus loses it, as "--r1"
            // would be no operand.
            std::string n = a[0] == '-' ? std::string(a + 1) : "-" + std::string(a);
            inst("max", d, a, n.c_str());
            return true;
        }
        // a.yzx * b.zxy - a.zxy * b.yzx. The first product goes to a temporary, because `d` may be
        // the register of `a` or `b` and both are read again by the mad. The x axis crossed with
        // the y axis gives (0, 0, 1).
        case EVP_CROSS: {
            std::string t = temp(L);
            inst("mul", t.c_str(), swizzled(a, "yzxw").c_str(), swizzled(b, "zxyw").c_str());
            std::string na = swizzled(a, "zxyw");
            na = na[0] == '-' ? na.substr(1) : "-" + na;
            inst("mad", d, na.c_str(), swizzled(b, "yzxw").c_str(), t.c_str());
            release(t);
            return true;
        }
        case EVP_M4X4: {
            // Each matrix register holds one column of the matrix as the
            // lines write it: v * M is one instruction, M * v the sum of the
            // registers weighted by v.
            if (transpose) {
                inst("m4x4", d, a, b);
                return true;
            }
            std::string t = temp(L);
            // `b` has to be a plain "cN"; the matrix lies in that register and the three after it,
            // so "c8" means c8 to c11.
            int base = atoi(b + 1);
            char m[4][16];
            for (int k = 0; k < 4; k++) snprintf(m[k], sizeof m[k], "c%d", base + k);
            // The partial sums stay in the temporary until the last mad, since `a` is still read
            // there and may be the destination.
            inst("mul", t.c_str(), m[0], component(a, 'x').c_str());
            inst("mad", t.c_str(), m[1], component(a, 'y').c_str(), t.c_str());
            inst("mad", t.c_str(), m[2], component(a, 'z').c_str(), t.c_str());
            inst("mad", d, m[3], component(a, 'w').c_str(), t.c_str());
            release(t);
            return true;
        }
        case EVP_SIN_OP: sine(L, d, a, 0); return true;
        // cos x = sin(x + pi/2); the shift is folded into the constant of the range reduction and
        // costs no instruction.
        case EVP_COS_OP: sine(L, d, a, kPi / 2); return true;
        case EVP_TAN_OP: {
            std::string t = temp(L);
            // Sine and cosine are gathered in x and y of one temporary, so that `a` is still
            // intact for the second call even when `d` is the same register.
            sine(L, (t + ".x").c_str(), a, 0);
            sine(L, (t + ".y").c_str(), a, kPi / 2);
            inst("rcp", (t + ".y").c_str(), (t + ".y").c_str());
            inst("mul", d, (t + ".x").c_str(), (t + ".y").c_str());
            release(t);
            return true;
        }
        case EVP_ASIN_OP: arcsine(L, d, a, false); return true;
        case EVP_ACOS_OP: arcsine(L, d, a, true); return true;
        case EVP_ATAN_OP: arctangent(L, d, a); return true;
        case OP_TEXLD: {
            int s = 0;
            for (int i = 0; i < vp->texture_count; i++)
                if (vp->texture_names[i] && !strcmp(vp->texture_names[i], a)) s = i;
            char sn[16];
            snprintf(sn, sizeof sn, "s%d", s);
            // The sampler is named in shader model 2 only; the ps.1.4 form has just a destination
            // and the coordinates.
            if (vp->model2x) inst("texld", d, b, sn);
            else inst("texld", d, b);
            return true;
        }
        default: break;
        }
        L.fail("instruction without an assembly form");
        return false;
    }

    bool saturate_last(Lowering &L, const char *d) override {
        (void)L;
        // Changes the last line written instead of adding one: "mad r0,r1,r2,r3" becomes "mad_sat
        // r0,r1,r2,r3". False means nothing was changed and the caller has to clamp in another
        // way.
        CElement<Code> *e = cur->Last;
        if (!e) return false;
        char *s = e->data.str;
        char *sp = strchr(s, ' ');
        if (!sp) return false;
        const char *comma = strchr(sp, ',');
        // The destination must match letter for letter, mask included; otherwise the last line did
        // not produce the value to be clamped.
        if (!comma || (size_t)(comma - sp - 1) != strlen(d) || strncmp(sp + 1, d, strlen(d)) != 0) return false;
        // Already saturated, so there is nothing to add.
        if (sp - s >= 4 && !strncmp(sp - 4, "_sat", 4)) return true;
        // These two instructions do not take the "_sat" modifier.
        if (!strncmp(s, "texld", 5) || !strncmp(s, "sincos", 6)) return false;
        char buf[sizeof e->data.str];
        snprintf(buf, sizeof buf, "%.*s_sat%s", (int)(sp - s), s, sp);
        str_copy(s, buf, (int)sizeof e->data.str);
        return true;
    }

    bool user_call(Lowering &L, const Node &n, const char *w, const char *target, Value *result) override {
        // Subroutines need shader model 2. This return and the one for an unknown name raise no
        // failure of their own, unlike a missing argument.
        if (!vp->model2x) return false;
        int m = -1;
        for (int i = 0; i < function_count && i < 32; i++)
            if (!strcmp(functions[i].name, n.text)) m = i;
        if (m < 0 || m >= (int)function_params.size()) return false;
        int np = (int)function_params[m].size();
        if (n.nargs < np) {
            L.fail("missing call argument");
            return false;
        }
        static const char *const masks[5] = {"xyzw", "xyzw", "xy", "xyz", "xyzw"};
        for (int k = 0; k < np; k++) {
            int kind = functions[m].parameter_kinds[k];
            // Kinds from 5 up are the same widths for parameters that are also passed back: kind 7
            // has width 3, so it is written through "xyz" and copied back after the call.
            int width = kind >= 5 ? kind - 4 : kind;
            char r[16];
            snprintf(r, sizeof r, "r%d", function_params[m][k]);
            const char *mask = masks[width >= 1 && width <= 4 ? width : 4];
            char t[32];
            with_positions(t, sizeof t, r, mask);
            // The argument is lowered straight into the parameter's register, without a move in
            // between.
            lower(L, n.args[k], mask, t);
        }
        char label[32];
        // The number is the function's position in the list and must match the "label" lines
        // written after the main program.
        snprintf(label, sizeof label, "call l%d", m);
        line(label);
        // Parameters passed in and out are copied back.
        for (int k = 0; k < np; k++) {
            int kind = functions[m].parameter_kinds[k];
            // Only a plain operand can receive a value; an argument that is an expression has
            // nowhere to put it.
            if (kind < 5 || L.nodes[n.args[k]].kind != 'o') continue;
            Value back = operand_value(L, L.nodes[n.args[k]].text);
            // Copying back is limited to a whole temporary: constants and operands with a selector
            // are passed over.
            if (back.reg[0] != 'r' || back.sel[0]) continue;
            char r[16];
            snprintf(r, sizeof r, "r%d", function_params[m][k]);
            inst("mov", back.reg, r);
        }
        char res[16];
        snprintf(res, sizeof res, "r%d", result_reg);
        Value v = make_register(res, "");
        // Moves the result to its destination at once. Without a target the value stays in the
        // shared result register and lasts only until the next call.
        if (target) {
            char s[40];
            source_text(L, v, w, true, s, sizeof s);
            inst("mov", target, s);
            v = make_register(target, "");
            // The target may carry a write mask, which does not belong in a value that is read as
            // a source.
            char *dot = strchr(v.reg, '.');
            if (dot) *dot = 0;
        }
        *result = v;
        return true;
    }

    // Writes the "def" lines at the top of the program.
    void finish() {
        // Runs after all lines are lowered, as only then are the numbers and loops known. Each
        // insertion goes behind the one before it, which relies on InsertCurrent() leaving Current
        // on the new line.
        CElement<Code> *at = anchor;
        for (int i = 0; i < loops; i++) {
            char buf[80];
            // "rep" takes its number of rounds from the first component; the others stay 0.
            snprintf(buf, sizeof buf, "defi i%d, %d, 0, 0, 0", i, loop_counts[i]);
            Code c{};
            str_copy(c.str, buf, (int)sizeof c.str);
            out->Current = at;
            out->InsertCurrent(c);
            at = out->Current;
        }
        for (int i = 0; i < ndefs; i++) {
            char buf[200];
            // Nine significant digits are enough to give back a float exactly. Components of a
            // scalar register that hold no number are written as 0.
            snprintf(buf, sizeof buf, "def c%d, %.9g, %.9g, %.9g, %.9g", defs[i].reg, defs[i].v[0], defs[i].v[1],
                     defs[i].v[2], defs[i].v[3]);
            Code c{};
            str_copy(c.str, buf, (int)sizeof c.str);
            out->Current = at;
            out->InsertCurrent(c);
            at = out->Current;
        }
    }
};

// An open block of the program: a condition or a loop with its counter.
struct Block {
    char kind;     // 'i' condition, 'l' loop
    int counter;   // register of the loop counter, -1 without one
};

// Gives the suffix of "if_" and "break_". "!=" has no test of its own: whatever is not listed ends
// up as "ne".
const char *compare_word(const char *op) {
    if (!strcmp(op, ">")) return "gt";
    if (!strcmp(op, ">=")) return "ge";
    if (!strcmp(op, "<")) return "lt";
    if (!strcmp(op, "<=")) return "le";
    if (!strcmp(op, "==")) return "eq";
    return "ne";
}

// The opposite test, used to leave a "while" loop: it runs while a < b and so breaks on a >= b.
const char *inverse_compare(const char *op) {
    if (!strcmp(op, ">")) return "<=";
    if (!strcmp(op, ">=")) return "<";
    if (!strcmp(op, "<")) return ">=";
    if (!strcmp(op, "<=")) return ">";
    if (!strcmp(op, "==")) return "!=";
    return "==";
}

// Drives the lowering of the function bodies and then of the main program, line by line:
// assignments go to the expression lowering, while braces, loops, conditions and discards are
// handled here. A failed line clears `ok` for good but does not stop the work.
struct Program {
    CVertexProgram *vp;
    AsmTarget t;
    Lowering *L;
    // Innermost block last; a "}" closes that one.
    std::vector<Block> blocks;
    bool ok = true;

    Program(CVertexProgram *v, bool pixel) : vp(v) {
        L = new Lowering();
        // Clearing by bytes is valid only while Lowering stays plain data, without members that
        // have constructors.
        memset(L, 0, sizeof *L);
        L->vp = v;
        // Points into this very object, and the destructor frees L, so a Program must not be
        // copied or moved.
        L->t = &t;
        t.vp = v;
        t.pixel = pixel;
    }
    ~Program() { delete L; }

    // A scalar operand of a condition as a source with one component.
    std::string scalar(const char *text) {
        char buf[256];
        snprintf(buf, sizeof buf, "%s", text);
        // Points at the local buffer, so both parsing and lowering have to be done before this
        // function returns.
        L->s = buf;
        L->pos = 0;
        L->count = 0;
        int root = parse_expression(*L);
        // The empty text is not a usable operand; callers test L->failed before they write
        // anything with it.
        if (L->failed) return "";
        Value v = lower(*L, root, "x", nullptr);
        char s[48];
        source_text(*L, v, "x", true, s, sizeof s);
        std::string r = s;
        // Comparisons need a single component, so a source without a selector gets ".x".
        if (r.find('.') == std::string::npos) r += ".x";
        return r;
    }

    // "L op R" split at its comparison; false when there is none.
    static bool split_condition(const char *c, std::string &l, std::string &op, std::string &r) {
        // The two-character operators come first; otherwise "a>=b" would split at ">" and leave
        // "=b" as the right side.
        static const char *const ops[6] = {">=", "<=", "==", "!=", ">", "<"};
        for (const char *p = c; *p; p++)
            for (const char *o : ops)
                if (!strncmp(p, o, strlen(o))) {
                    l.assign(c, p);
                    op = o;
                    r = p + strlen(o);
                    return !l.empty() && !r.empty();
                }
        return false;
    }

    bool flow_allowed() {
        if (vp->model2x) return true;
        L->fail("loops and branches need shader model 2");
        return false;
    }

    // The inside of "word (...)".
    static std::string inside(const char *s) {
        // From the first "(" to the last ")", so inner brackets survive: "if ((a+b)>c)" gives
        // "(a+b)>c".
        const char *open = strchr(s, '(');
        const char *close = strrchr(s, ')');
        if (!open || !close || close < open) return "";
        return std::string(open + 1, close);
    }

    // Drops the fragment where "l op r" holds: the register is -1 there and
    // +1 elsewhere, and texkill drops the fragments it finds negative.
    void kill_if(const std::string &l, const std::string &op, const std::string &r) {
        // Equality would need more than the single sign test used below.
        if (op == "==" || op == "!=") {
            L->fail("statement without an assembly form");
            return;
        }
        std::string k = t.temp(*L);
        std::string a = scalar(l.c_str()), b = scalar(r.c_str());
        std::string neg = t.number(*L, -1), pos = t.number(*L, 1);
        if (L->failed) return;
        // The difference is a - b for ">=" and "<", and b - a for the other two, so that its sign
        // alone settles the test.
        bool ge = op == ">=" || op == "<";
        t.inst("sub", k.c_str(), (ge ? a : b).c_str(), (ge ? b : a).c_str());
        // With ">=" and "<=" a zero difference must drop the fragment, so the -1 goes on the side
        // of cmp that includes zero. For 0.3 < 0.5 the difference is -0.2, cmp picks its second
        // value, -1, and the fragment is dropped.
        bool at_or_above = op == ">=" || op == "<=";
        t.inst("cmp", k.c_str(), k.c_str(), (at_or_above ? neg : pos).c_str(), (at_or_above ? pos : neg).c_str());
        t.line(("texkill " + k).c_str());
    }

    void counter_lines(const char *word, int counter) {
        // No line reads the counter, so no register was given to it.
        if (counter < 0) return;
        char r[16];
        snprintf(r, sizeof r, "r%d.x", counter);
        if (!strcmp(word, "start")) t.inst("mov", r, t.number(*L, 0).c_str());
        else t.inst("add", r, r, t.number(*L, 1).c_str());
    }

    void block_line(const char *s, CElement<Code> *next, bool uses_counter[4]) {
        std::string l, op, r;
        // The line that opened the block has already written its instruction.
        if (!strcmp(s, "{")) return;
        // Stands before the discard cases too, so those also need shader model 2 here.
        if (!flow_allowed()) return;
        if (!strcmp(s, "}")) {
            if (blocks.empty()) {
                L->fail("unbalanced block");
                return;
            }
            Block b = blocks.back();
            if (b.kind == 'i') {
                // With an "else" next, the condition stays open: its "endif" is written at the
                // brace that closes the else part.
                if (next && !strcmp(next->data.str, "else")) return;
                blocks.pop_back();
                t.line("endif");
                return;
            }
            blocks.pop_back();
            // The counter is raised at the end of the round, just before "endrep", so the body
            // sees 0 in the first round.
            counter_lines("step", b.counter);
            t.line("endrep");
            return;
        }
        if (!strcmp(s, "else")) {
            t.line("else");
            return;
        }
        if (!strncmp(s, "if (", 4) || !strncmp(s, "if(", 3)) {
            std::string cond = inside(s);
            const char *close = strrchr(s, ')');
            std::string action = close ? close + 1 : "";
            while (!action.empty() && (action[0] == ' ')) action.erase(0, 1);
            if (!split_condition(cond.c_str(), l, op, r)) {
                L->fail("condition without a comparison");
                return;
            }
            // Nothing after the bracket means that a block follows; it is pushed here so that its
            // "}" writes "endif".
            if (action.empty()) {
                std::string a = scalar(l.c_str()), b = scalar(r.c_str());
                if (L->failed) return;
                t.linef("if_%s %s,%s", compare_word(op.c_str()), a.c_str(), b.c_str());
                blocks.push_back({'i', -1});
                return;
            }
            if (action == "break") {
                std::string a = scalar(l.c_str()), b = scalar(r.c_str());
                if (L->failed) return;
                t.linef("break_%s %s,%s", compare_word(op.c_str()), a.c_str(), b.c_str());
                return;
            }
            if (action.rfind("discard", 0) == 0 && t.pixel) {
                kill_if(l, op, r);
                return;
            }
            L->fail("statement without an assembly form");
            return;
        }
        bool loop = !strncmp(s, "for (", 5) || !strncmp(s, "for(", 4);
        bool cond_loop = !strncmp(s, "while (", 7) || !strncmp(s, "while(", 6);
        if (loop || cond_loop) {
            // Each loop takes an integer register of its own, even after another has ended, which
            // limits the loops of the whole program. The second test counts open conditions as
            // well as loops.
            if (t.loops >= MAX_LOOPS || blocks.size() >= 4) {
                L->fail("loops nested too deep");
                return;
            }
            // 255 is the most rounds "rep" can make; a "while" loop starts from it and leaves
            // through its own break.
            int count = 255, counter = -1;
            if (loop) {
                // for (int a0=0;a0<N;a0++)
                const char *lt = strchr(s, '<');
                // The limit has to be written as a number: "a0<12" gives 12.
                count = lt ? atoi(lt + 1) : 0;
                int depth = 0;
                // Nesting depth in loops alone, which selects the counter's name: a0 for the
                // outermost, then b1, c2 and d3.
                for (const Block &b : blocks) depth += b.kind == 'l';
                if (count < 0 || count > 255) {
                    L->fail("loop count beyond 255");
                    return;
                }
                if (depth < 4 && uses_counter[depth]) {
                    char name[4] = {"abcd"[depth], (char)('0' + depth), 0, 0};
                    declare_local(*L, name);
                    // The counter holds its value over the whole loop.
                    for (const auto &lp : loops)
                        if (lp.first == t.line_index + 1) {
                            t.local_first[L->local_count - 1] = t.line_index;
                            t.local_last[L->local_count - 1] = lp.second;
                        }
                    char reg[32];
                    t.local_register(*L, L->local_count - 1, reg, (int)sizeof reg);
                    counter = atoi(reg + 1);
                }
            }
            t.loop_counts[t.loops] = count;
            // Must come before "rep", or the counter would be set back to 0 in each round.
            counter_lines("start", counter);
            char buf[32];
            // The count was stored under this same number just above, so the register number is
            // raised only here.
            snprintf(buf, sizeof buf, "rep i%d", t.loops++);
            t.line(buf);
            blocks.push_back({'l', counter});
            if (cond_loop) {
                // The loop runs while its condition holds (at most 255 rounds).
                std::string cond = inside(s);
                if (!split_condition(cond.c_str(), l, op, r)) {
                    L->fail("condition without a comparison");
                    return;
                }
                // The operands are worked out inside the loop, after "rep", so the condition is
                // tested afresh in each round.
                std::string a = scalar(l.c_str()), b = scalar(r.c_str());
                if (L->failed) return;
                t.linef("break_%s %s,%s", compare_word(inverse_compare(op.c_str())), a.c_str(), b.c_str());
            }
            return;
        }
        if (!strcmp(s, "break")) {
            t.line("break");
            return;
        }
        if (!strncmp(s, "discard", 7) && t.pixel) {
            std::string tr = t.temp(*L);
            // Without a condition the register is simply made negative, which is what texkill acts
            // on.
            t.inst("mov", tr.c_str(), t.number(*L, -1).c_str());
            t.line(("texkill " + tr).c_str());
            return;
        }
        L->fail("statement without an assembly form");
    }

    // The loop counters ("a0" .. "d3") read by the lines.
    static void counters_used(CList<Code> *lines, bool used[4]) {
        for (CElement<Code> *e = lines->First; e; e = e->next)
            for (int d = 0; d < 4; d++) {
                // Letter and digit both follow from the depth: a0, b1, c2, d3. A line starting
                // with "for" does not count as a use, since it names the counter in any case.
                char name[3] = {"abcd"[d], (char)('0' + d), 0};
                const char *s = e->data.str;
                for (const char *p = strstr(s, name); p; p = strstr(p + 1, name))
                    if ((p == s || !isalnum((unsigned char)p[-1])) && !isalnum((unsigned char)p[2]) &&
                        strncmp(s, "for", 3) != 0)
                        used[d] = true;
            }
    }

    // Loops of the main program. The list is empty while function bodies are lowered; claims there
    // avoid the caller's registers altogether and do not look at ranges.
    Loops loops;

    // No float locals: a new program or function body starts.
    void reset_locals() {
        // Locals are found by index, so the names and the three tables have to be reset together.
        L->local_count = 0;
        for (int i = 0; i < MAX_LOCALS; i++) t.local_regs[i] = t.local_first[i] = t.local_last[i] = -1;
    }

    // The lines over which a local declared at line `index` holds values.
    void local_range(const char *name, CElement<Code> *at, int index) {
        int k = -1;
        for (int i = 0; i < L->local_count; i++)
            if (!strcmp(L->local_names[i], name)) k = i;
        // A local that already has its register keeps the range it was chosen for.
        if (k < 0 || t.local_regs[k] >= 0) return;
        // Starts as the declaration line alone; the scan below moves the end to the last line that
        // names the local as a whole word.
        int first = index, last = index, i = index;
        size_t n = strlen(name);
        for (CElement<Code> *e = at; e; e = e->next, i++)
            for (const char *p = strstr(e->data.str, name); p; p = strstr(p + 1, name))
                if ((p == e->data.str || !(isalnum((unsigned char)p[-1]) || p[-1] == '_')) &&
                    !(isalnum((unsigned char)p[n]) || p[n] == '_'))
                    last = i;
        // A local named inside a loop has to keep its register until the loop ends, as the next
        // round may read it.
        extend_range(loops, first, last);
        t.local_first[k] = first;
        t.local_last[k] = last;
    }

    // Lowers lines into t.cur; false at the first line without a form.
    bool lower_lines(CList<Code> *lines) {
        bool counters[4] = {};
        // Found out ahead of the walk, because a "for" line must know whether the lines after it
        // read its counter.
        counters_used(lines, counters);
        int index = 0;
        for (CElement<Code> *e = lines->First; e; e = e->next, index++) {
            // Set before anything is lowered, since claim() judges by it which registers are free.
            t.line_index = index;
            char line[256];
            // Works on a copy: the original text is still needed for the comment of a failed line.
            str_copy(line, e->data.str, (int)sizeof line);
            size_t n = strlen(line);
            while (n > 0 && (line[n - 1] == ';' || line[n - 1] == ' ')) line[--n] = 0;
            char *s = line;
            while (*s == ' ') s++;
            if (!strncmp(s, "[loop] ", 7)) s += 7;
            // Scratch registers last for one line, so all of them become free here.
            memset(t.line_scratch, 0, sizeof t.line_scratch);
            if (!*s) continue;
            // Remembers the end of the output, so that a line failing halfway can have its
            // instructions removed again.
            CElement<Code> *before = t.cur->Last;
            if (!strcmp(s, "phase")) t.line("phase");
            else if (vp_control_line(s) || !strcmp(s, "break") || !strncmp(s, "discard", 7)) block_line(s, e->next, counters);
            else if (!strncmp(s, "float ", 6)) {
                if (!declare_local(*L, s + 6)) L->fail("statement without an assembly form");
                else local_range(s + 6, e, index);
            } else if (!strncmp(s, "mat", 3) && (s[3] == ' ' || isdigit((unsigned char)s[3]))) {
                L->fail("matrix locals have no assembly form");
            } else if (!lower_assignment(*L, s) && !L->failed) {
                L->fail("statement without an assembly form");
            }
            if (L->failed) {
                // The line stays as a comment in place of its instructions.
                while (t.cur->Last != before && t.cur->Last) t.cur->DelEl(t.cur->Last);
                char buf[300];
                // The two lengths are capped so that the text and the reason both fit the buffer.
                snprintf(buf, sizeof buf, "; %.150s (%.100s)", e->data.str, L->why);
                t.line(buf);
                ok = false;
                // Cleared so that the next line is lowered afresh; `ok` keeps the failure for the
                // final result.
                L->failed = false;
            }
        }
        // A block left open at the end makes the result false, though no line failed.
        if (!blocks.empty()) ok = false;
        return ok;
    }
};

// The body lines of a function as the function translation writes it (its
// prototype, "{", its register declarations and an empty line, then the
// statements, "return v" and "}"), its return written as an assignment of
// the result; false without a return.
bool function_body(CList<Code> *text, CList<Code> *body) {
    // Each part of the head is skipped only if it is there, so a body without register
    // declarations is read as well.
    CElement<Code> *e = text->First;
    if (e) e = e->next;                            // prototype
    if (e && !strcmp(e->data.str, "{")) e = e->next;
    while (e && !strncmp(e->data.str, "vec4 r", 6)) e = e->next;
    if (e && !e->data.str[0]) e = e->next;
    for (; e; e = e->next) {
        const char *s = e->data.str;
        Code c{};
        if (!strncmp(s, "return ", 7)) {
            // "return r0;" becomes "__result = r0;", and operand() turns that name into the result
            // register. Whatever follows the first return is dropped.
            snprintf(c.str, sizeof c.str, "%s = %.200s", kResult, s + 7);
            body->Add(c);
            return true;
        }
        str_copy(c.str, s, (int)sizeof c.str);
        body->Add(c);
    }
    return false;
}

}  // namespace

// Appends the program to `out`, which already holds its opening lines. Registers are planned
// first, then the function bodies are lowered, then the main program; the bodies are written out
// after it and the definitions inserted at the top last. On false, `out` still holds the text,
// with failed lines as comments.
bool vp_lower_assembly_program(CVertexProgram *vp, CList<Code> *lines, Macro *functions, int count,
                               CList<Code> *bodies, bool pixel, const char *main_end, CList<Code> *out) {
    Program prog(vp, pixel);
    AsmTarget &t = prog.t;
    t.out = out;
    // Taken before anything is added: the last line present now is the one the definitions will
    // follow.
    t.anchor = out->Last;
    t.functions = functions;
    t.function_count = count;
    int first[REGISTERS], last[REGISTERS];
    for (int n = 0; n < REGISTERS; n++) first[n] = last[n] = -1;
    bool named[REGISTERS] = {};
    scan_registers(lines, named, first, last);
    // Has to come before pack(), which would otherwise share registers whose values must survive a
    // loop.
    Loops main_loops = extend_over_loops(lines, first, last);
    t.pack(first, last);
    // The bodies are lowered before the main program, so that the registers they hold are already
    // taken when it looks for scratch, and are kept here until their place in the output comes.
    std::vector<CList<Code>> lowered((size_t)(count > 0 ? count : 0));
    if (count > 0) {
        // The result register, then for each function its parameters and
        // its own registers, apart from the caller's.
        if (t.used[11]) t.result_reg = t.claim(*prog.L, true);
        else t.taken[11] = true;
        t.function_params.resize((size_t)count);
        std::vector<int> nparams((size_t)count);
        for (int m = 0; m < count; m++) {
            // This first round only needs the number of parameters. All functions get their
            // parameter registers before any body is lowered, since a body may contain a call.
            nparams[(size_t)m] = vp_split_items(functions[m].parameters, t.param_names, 4, false);
            for (int k = 0; k < nparams[(size_t)m]; k++) t.function_params[(size_t)m].push_back(t.claim(*prog.L, true));
        }
        for (int m = 0; m < count; m++) {
            CList<Code> body;
            if (!function_body(&bodies[m], &body)) prog.ok = false;
            bool fu[REGISTERS] = {};
            scan_registers(&body, fu);
            // Each register the body names gets one held for the whole program, so a call cannot
            // overwrite values of the caller.
            for (int n = 0; n < REGISTERS; n++) t.rename[n] = fu[n] ? t.claim(*prog.L, true) : -1;
            // Split once more, because the round above left the names of the last function in the
            // table.
            t.nparams = vp_split_items(functions[m].parameters, t.param_names, 4, false);
            for (int k = 0; k < t.nparams; k++)
                snprintf(t.param_regs[k], sizeof t.param_regs[k], "r%d", t.function_params[(size_t)m][(size_t)k]);
            t.permanent = true;
            prog.reset_locals();
            t.cur = &lowered[(size_t)m];
            prog.lower_lines(&body);
            body.Free();
            // Parameter names and renamings end with the body; left in place, they would capture
            // operands of the main program.
            t.nparams = 0;
            for (int &r : t.rename) r = -1;
        }
    }
    t.permanent = false;
    prog.reset_locals();
    t.cur = out;
    prog.loops = main_loops;
    // From here on the program's own registers are read through the packed numbering.
    memcpy(t.rename, t.main_rename, sizeof t.rename);
    prog.lower_lines(lines);
    if (main_end) vp->AddLine00(out, main_end);
    if (count > 0) {
        // Ends the main program, so that it does not run on into the subroutines below.
        vp->AddLine00(out, "ret");
        for (int m = 0; m < count; m++) {
            char buf[32];
            // The same number as in the "call" lines of user_call().
            snprintf(buf, sizeof buf, "label l%d", m);
            vp->AddLine00(out, buf);
            for (CElement<Code> *e = lowered[(size_t)m].First; e; e = e->next) vp->AddLine00(out, e->data.str);
            vp->AddLine00(out, "ret");
            lowered[(size_t)m].Free();
        }
    }
    t.finish();
    // Registers were handed out from all 32 names, so the model's own limit is tested here: with
    // 12 temporaries r11 is the highest allowed and r12 fails.
    if (t.high_water >= t.temporary_limit()) prog.ok = false;
    return prog.ok;
}
