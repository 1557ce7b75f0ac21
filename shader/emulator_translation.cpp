// The translator's CPU pass: creates the emulator program of a pass and
// gives it the constants the pass declares.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shader/emulator.h"
#include "shader/emulator_translation.h"
#include "shader/line_lowering.h"
#include "shader/target_text.h"
#include "shader/vertex_program.h"

// Creates, fills and frees the emulator program of a pass and turns the pass's statement lines
// into its instructions. vp_cpu_lower_lines walks the line list and hands each line to lower_line,
// which gives assignments and float locals to the shared lowering code; EmulatorTarget supplies
// that code with registers, constants and instruction output. The Lowering object carries the
// failure state between them: whoever meets a form the CPU cannot run records a reason with fail,
// and the walk stops after that line.
CEmulatedVertexProgram *CVertexProgram::new_cpu_program() {
    CEmulatedVertexProgram *p = new CEmulatedVertexProgram();
    for (int n = 0; n < EVP_MAX_CONSTANTS; n++) {
        // Every matrix slot starts as the identity, so a slot the pass never sets is not an
        // all-zero matrix.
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
    // The struct declares no destructor, so delete alone would not run Free.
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
// Each line is read back into an expression tree (shader/line_lowering.h) and
// emitted as emulator instructions: parameters are the constant of their
// slot, numbers constants from the top of the constant file, and the
// functions without an opcode of their own are built from several
// instructions in the scratch registers r32-r63. A line that has no CPU form
// fails the translation.

namespace {

using namespace lowering;

enum { SCRATCH_FIRST = 32 };

// Holds two allocators with different lifetimes: literal_low lasts for a whole vp_cpu_lower_lines
// call, while next_scratch goes back to r32 at each line.
class EmulatorTarget : public Target {
public:
    CEmulatedVertexProgram *p = nullptr;
    int next_scratch = SCRATCH_FIRST;
    int literal_low = EVP_MAX_CONSTANTS;  // lowest constant register handed to numbers

    const char *form_name() const override { return "CPU"; }

    Value constant(Lowering &L, const float c[4]) override {
        // A number already stored is reused. The comparison is bitwise, so 0.0 and -0.0 take
        // separate registers.
        for (int n = EVP_MAX_CONSTANTS - 1; n >= literal_low; n--)
            if (memcmp(p->constants[n], c, 4 * sizeof(float)) == 0) {
                char r[16];
                snprintf(r, sizeof r, "c%d", n);
                return make_register(r, "");
            }
        // Numbers grow down from c2047 towards the pass's own constants, which must not be
        // overwritten: with constant_slots at 100, c100 is the last register that can be handed
        // out.
        int n = literal_low - 1;
        if (n < L.vp->constant_slots) {
            L.fail("no constant register left for a number");
            n = EVP_MAX_CONSTANTS - 1;
        }
        literal_low = n;
        p->Set(n, c[0], c[1], c[2], c[3]);
        char r[16];
        snprintf(r, sizeof r, "c%d", n);
        return make_register(r, "");
    }

    Value operand(Lowering &L, const char *text) override {
        char name[64], sel[8], index[64];
        split_operand(L, text, name, sel, index);
        if (name[0] == 'r' && isdigit((unsigned char)name[1])) {
            int n = atoi(name + 1);
            // r32 and up are kept for scratch values and float locals, so statement text may not
            // name them.
            if (index[0] || n >= SCRATCH_FIRST) L.fail("register out of range");
            return make_register(name, sel);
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
                int v = constant_index(L, index);
                if (v < 0) return make_register("c0", "");
                // An index counts elements, not registers: index 2 into a constant at slot 10 with
                // size 4 gives c18.
                k = v * size;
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

    int scratch(Lowering &L) override {
        // Scratch registers grow up from r32 while locals grow down from r63, and this limit keeps
        // them apart: with two locals in r63 and r62, the last scratch register is r61.
        if (next_scratch >= EVP_TEMPORARIES - L.local_count) {
            L.fail("expression too deep");
            return SCRATCH_FIRST;
        }
        return next_scratch++;
    }

    void local_register(Lowering &L, int i, char *out, int size) override {
        (void)L;
        snprintf(out, (size_t)size, "r%d", EVP_TEMPORARIES - 1 - i);
    }

    bool emit(Lowering &L, int op, const char *d, const char *a, const char *b, const char *c,
              bool transpose) override {
        if (c || op >= EVP_OPCODES) {
            L.fail("instruction without a CPU form");
            return false;
        }
        if (p->instruction_count >= EVP_MAX_INSTRUCTIONS) {
            L.fail("program longer than 128 instructions");
            return false;
        }
        if (!p->Add(op, d, a, b)) {
            L.fail("instruction not accepted");
            return false;
        }
        // Add has just appended the instruction, so it is the last one in the table; Add itself
        // takes no transpose argument.
        if (transpose) p->instructions[p->instruction_count - 1].transpose = 1;
        return true;
    }
};

// One statement line.
void lower_line(Lowering *L, EmulatorTarget *t, const char *text) {
    L->count = 0;
    // Scratch values do not outlive their statement, so each line can use the whole range again.
    t->next_scratch = SCRATCH_FIRST;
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
        if (!declare_local(*L, line + 6)) L->fail("statement without a CPU form");
        return;
    }
    // The general message is used only when the lowering has not already recorded a more exact
    // reason.
    if (!lower_assignment(*L, line) && !L->failed) L->fail("statement without a CPU form");
}

}  // namespace

bool vp_cpu_lower_lines(CVertexProgram *vp, CEmulatedVertexProgram *p, CElement<Code> *first, char *why, int size) {
    if (!p) {
        snprintf(why, (size_t)size, "no CPU program");
        return false;
    }
    Lowering *L = new Lowering();
    // The memset must come before vp and t are assigned, or it would wipe them.
    memset(L, 0, sizeof *L);
    EmulatorTarget target;
    L->vp = vp;
    L->t = &target;
    target.p = p;
    // Resumes below numbers already in the program: if c2046 and c2047 are set, literal_low
    // becomes 2046 and the next new number goes to c2045.
    for (int n = EVP_MAX_CONSTANTS - 1; n >= vp->constant_slots && n >= 0; n--)
        if (p->constant_set[n]) target.literal_low = n;
    bool ok = true;
    for (CElement<Code> *e = first; e && ok; e = e->next) {
        // Instructions appended before a failing line stay in the program, so a false result
        // leaves it partly filled.
        lower_line(L, &target, e->data.str);
        if (L->failed) {
            snprintf(why, (size_t)size, "%s: %s", L->why, e->data.str);
            ok = false;
        }
    }
    delete L;
    return ok;
}
