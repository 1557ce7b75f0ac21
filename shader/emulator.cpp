// The CPU vertex-program emulator: operand parsing, instruction building,
// constants, the opcode functions and the per-vertex execution loop.
#include "shader/emulator.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xmmintrin.h>

// These three globals are the result of CSVP_GetIdentifier. Each parse overwrites them, so Add
// must use the values of one operand before it parses the next.
int CSVP_id = 0;
int CSVP_number = 0;
int CSVP_modifier = 15;

// Clears the sign bit, which also turns -0 into 0. memcpy moves the bits because reading a float
// through an integer pointer would break the aliasing rules.
float ff_abs(float x) {
    uint32_t i;
    memcpy(&i, &x, 4);
    i &= 0x7fffffffu;
    memcpy(&x, &i, 4);
    return x;
}

// ---------------------------------------------------------------------------
// Operand texts.

// Reads a decimal number after s; false when there is none.
static bool read_number(const char *s, int *n) {
    char *end;
    long v = strtol(s, &end, 10);
    // Text after the digits is ignored, so "12x" reads as 12. The range keeps the value well
    // inside int and also rejects the limits strtol returns on overflow. On failure *n is not
    // written.
    if (end == s || v < -1000000 || v > 1000000) return false;
    *n = (int)v;
    return true;
}

// Leaves a signed kind in CSVP_id, the register number in CSVP_number and a component mask in
// CSVP_modifier. "-r2.xy" gives minus CSVP_TEMPORARY, 2 and 3 (x is 1, y is 2). Null or unknown
// text gives kind 0, for which GetPrm returns null, so Add rejects the instruction if the operand
// is needed.
void CSVP_GetIdentifier(const char *text) {
    CSVP_id = 0;
    CSVP_number = 0;
    CSVP_modifier = 15;
    if (!text) return;
    int sign = 1;
    if (text[0] == '-') {
        sign = -1;
        text++;
    }
    const char *close = strchr(text, ']');
    // The mask is looked for after the ']', otherwise the ".x" in "c[5+a0.x]" would be taken for
    // the mask of the constant.
    const char *mask_part = close ? close : text;
    const char *dot = strchr(mask_part, '.');
    if (dot) {
        // Letters only set bits, so order and repetition are lost: ".yx" and ".xy" both give 3.
        int m = 0;
        for (const char *c = dot + 1; *c; c++) {
            switch (*c) {
            case 'x': case 'X': m |= 1; break;
            case 'y': case 'Y': m |= 2; break;
            case 'z': case 'Z': m |= 4; break;
            case 'w': case 'W': m |= 8; break;
            default: break;
            }
        }
        CSVP_modifier = m;
    }
    // The name: cut at '[' (when bracketed) and at the first '.'.
    char name[64];
    size_t len = strcspn(text, close ? "[." : ".");
    if (len >= sizeof name) return;
    memcpy(name, text, len);
    name[len] = 0;

    int kind = 0, number = 0;
    switch (name[0]) {
    case 'a':
        kind = CSVP_ADDRESS;
        break;
    case 'c':
        // The number of a bracketed constant stays 0 here; Add gets it from bracket_part.
        if (close) kind = CSVP_CONSTANT;
        else if (read_number(name + 1, &number)) kind = CSVP_CONSTANT;
        break;
    case 'o': {
        static const char *const names[6] = {"oPos", "oD0", "oD1", "oT0", "oT1", "oT2"};
        // These values must match the cases of GetPrm, which maps kind 10 + i to outputs[i]: "oD0"
        // gives 12 and so outputs[2], the register Exec copies to the first colour array.
        static const int kinds[6] = {10, 12, 13, 14, 15, 16};
        for (int i = 0; i < 6; i++)
            if (strcmp(name, names[i]) == 0) kind = kinds[i];
        break;
    }
    case 'r':
        if (read_number(name + 1, &number)) kind = CSVP_TEMPORARY;
        break;
    case 'v': {
        // Indexed by the digit after 'v', and tied to both GetPrm and the register pointers in
        // Exec: "v3" gives kind 4, which is inputs[1], where Exec loads the normals. Names with
        // more than one digit are unknown.
        static const int kinds[10] = {3, 17, 18, 4, 20, 5, 6, 7, 8, 9};
        int v;
        if (name[1] >= '0' && name[1] <= '9' && name[2] == 0) {
            v = name[1] - '0';
            kind = kinds[v];
        }
        break;
    }
    default:
        break;
    }
    if (kind == 0) number = 0;
    CSVP_number = number;
    CSVP_id = sign * kind;
}

// ---------------------------------------------------------------------------
// Registers and constants.

bool CEmulatedVertexProgram::Init() {
    // Releases the arrays of an earlier Init. The pointers must therefore be null or allocated
    // before the first call too. It also drops the instructions, so they are added after Init.
    Free();
    output_positions = (float *)calloc(EVP_MAX_VERTICES, 3 * sizeof(float));
    output_colours = (float *)calloc(EVP_MAX_VERTICES, 4 * sizeof(float));
    output_colours2 = (float *)calloc(EVP_MAX_VERTICES, 4 * sizeof(float));
    output_texcoords0 = (float *)calloc(EVP_MAX_VERTICES, 2 * sizeof(float));
    output_texcoords1 = (float *)calloc(EVP_MAX_VERTICES, 2 * sizeof(float));
    // Only the marks are cleared; the values in constants and matrix_slots stay.
    memset(constant_set, 0, sizeof constant_set);
    if (!output_positions || !output_colours || !output_colours2 || !output_texcoords0 || !output_texcoords1) {
        Free();
        return false;
    }
    return true;
}

// The pointers are set to null, so a second call does no harm and Exec refuses to run. Clearing
// add_errors is what lets a program be built again after a failed Add.
void CEmulatedVertexProgram::Free() {
    float **arrays[5] = {&output_positions, &output_colours, &output_colours2, &output_texcoords0,
                         &output_texcoords1};
    for (float **a : arrays) {
        free(*a);
        *a = nullptr;
    }
    instruction_count = 0;
    add_errors = 0;
}

void CEmulatedVertexProgram::Set(int n, float x, float y, float z, float w) {
    if (n < 0 || n >= EVP_MAX_CONSTANTS) return;
    constants[n][0] = x;
    constants[n][1] = y;
    constants[n][2] = z;
    constants[n][3] = w;
    // Add reads this mark to tell a vector constant from a matrix, so a vector used as an
    // unbracketed operand has to be set before the instruction is added. Its value may still
    // change later, because instructions keep pointers to registers.
    constant_set[n] = 1;
}

void CEmulatedVertexProgram::Set(int n, const CVector &v) { Set(n, v.x, v.y, v.z, 0.0f); }

void CEmulatedVertexProgram::Set(int n, const CMatrix &m) {
    if (n < 0 || n >= EVP_MAX_CONSTANTS) return;
    // Matrices have their own storage and leave constant_set alone. If the same n is also set as a
    // vector, Add takes the vector.
    memcpy(matrix_slots[n], m.m, sizeof matrix_slots[n]);
}

// Returns a pointer into the object, which instructions keep, so the object must not move once a
// program is built. n counts only for temporaries and constants. An unset constant gives null,
// which Add reads as an unusable operand or, for the second source, as a matrix.
float *CEmulatedVertexProgram::GetPrm(int kind, int n) {
    switch (kind) {
    case 1: return n >= 0 && n < EVP_TEMPORARIES ? temporaries[n] : nullptr;
    case 2: return n >= 0 && n < EVP_MAX_CONSTANTS && constant_set[n] ? constants[n] : nullptr;
    case 3: return inputs[0];
    case 4: return inputs[1];
    case 5: return inputs[2];
    case 6: return inputs[3];
    case 7: return inputs[4];
    case 8: return inputs[5];
    case 9: return inputs[6];
    case 17: return inputs[7];
    case 18: return inputs[8];
    case 20: return inputs[9];
    case 10: case 11: case 12: case 13: case 14: case 15: case 16: return outputs[kind - 10];
    case 19: return a0;
    default: return nullptr;
    }
}

float *CEmulatedVertexProgram::mGetPrm(int, int n) {
    return n >= 0 && n < EVP_MAX_CONSTANTS ? matrix_slots[n] : nullptr;
}

// Matches by address, so reg must point at the first component. A temporary's name is in a static
// buffer that the next such call overwrites. Null gives "CstMatrix" because a matrix operand
// leaves source2 null.
const char *CEmulatedVertexProgram::str_Get(const float *reg) {
    static char name[16];
    if (!reg) return "CstMatrix";
    for (int i = 0; i < EVP_TEMPORARIES; i++)
        if (reg == temporaries[i]) {
            snprintf(name, sizeof name, "r%d", i);
            return name;
        }
    static const char *const input_names[10] = {"iPos", "iNorm", "iDiffuse", "iSpecular", "iTexCoo",
                                                "iTexCoo2", nullptr, "iWeights", "iWIndices", "iNorm2"};
    for (int i = 0; i < 10; i++)
        if (reg == inputs[i] && input_names[i]) return input_names[i];
    static const char *const output_names[7] = {"oPos", "oNorm", "oDiffuse", "oSpecular", "oTexCoo", "oTexCoo2",
                                                nullptr};
    for (int i = 0; i < 7; i++)
        if (reg == outputs[i] && output_names[i]) return output_names[i];
    if (reg == a0) return "a0";
    return "Cst";
}

// ---------------------------------------------------------------------------
// Instruction building.

// Displacement written in a bracketed operand ("c[5+a0.x]" gives 5). False
// when the brackets do not close.
static bool bracket_part(const char *text, int *k) {
    *k = 0;
    const char *open = strchr(text, '[');
    if (!open) return true;
    const char *close = strchr(open, ']');
    if (!close) return false;
    char inside[64];
    size_t len = (size_t)(close - open - 1);
    if (len >= sizeof inside) return false;
    memcpy(inside, open + 1, len);
    inside[len] = 0;
    char *plus = strchr(inside, '+');
    if (plus) *plus = 0;
    int v;
    // An operand such as "c[a0.x]" does not begin with a number, so k stays 0 and the address
    // register alone selects the element.
    if (read_number(inside, &v)) *k = v;
    return true;
}

// Whether the register address lies in the file of `n` registers at base.
static bool in_file(const float *p, const float (*base)[4], int n) {
    // The file as one run of 4 n floats (not the first register's 4).
    const float *first = reinterpret_cast<const float *>(base);
    // The remainder test accepts only the start of a register, not an address in the middle of
    // one.
    return p >= first && p < first + 4 * n && (p - first) % 4 == 0;
}

// The register k registers after reg, within the same register file; null
// when that leaves the file.
static float *displace(CEmulatedVertexProgram *p, float *reg, int k) {
    // With no move the register is returned even if it belongs to none of the files below, as a0
    // does. Any other move of such a register gives null.
    if (!reg || k == 0) return reg;
    struct File {
        float (*base)[4];
        int n;
    } files[] = {{p->temporaries, EVP_TEMPORARIES}, {p->constants, EVP_MAX_CONSTANTS}, {p->inputs, 10},
                 {p->outputs, 7}};
    for (File &f : files)
        if (in_file(reg, f.base, f.n)) {
            // The address becomes an index again so that the move can be checked: constants[5]
            // moved by 2 is constants[7], and moved by -6 it is null.
            long i = (reg - f.base[0]) / 4 + k;
            return i >= 0 && i < f.n ? f.base[i] : nullptr;
        }
    return nullptr;
}

// Register of a source operand text parsed by CSVP_GetIdentifier: a
// bracketed constant is element k of the constant file whatever its set
// mark; other registers as GetPrm, moved by k within their file.
static float *source_register(CEmulatedVertexProgram *p, int kind, bool bracketed, int k) {
    if (!bracketed) return p->GetPrm(kind, CSVP_number);
    if (kind == CSVP_CONSTANT) return k >= 0 && k < EVP_MAX_CONSTANTS ? p->constants[k] : nullptr;
    return displace(p, p->GetPrm(kind, 0), k);
}

static bool instruction_valid(const CS_Code &c);

// Resolves the operand texts to register pointers once, so that Exec parses nothing per vertex.
// Any failure raises add_errors, and Exec then refuses the whole program until Free or Init clears
// it.
bool CEmulatedVertexProgram::Add(int opcode, const char *d, const char *s1, const char *s2) {
    if (opcode < 0 || opcode >= EVP_OPCODES || instruction_count < 0 ||
        instruction_count >= EVP_MAX_INSTRUCTIONS) {
        add_errors++;
        return false;
    }
    CS_Code &c = instructions[instruction_count];
    // The slot may hold an instruction from before a Free; its old source2, matrix or negate would
    // otherwise survive when this one does not set them.
    memset(&c, 0, sizeof c);
    c.opcode = opcode;
    bool ok = true;

    CSVP_GetIdentifier(d);
    // A negated destination has a negative id and becomes null, which instruction_valid rejects.
    c.destination = CSVP_id > 0 ? GetPrm(CSVP_id, CSVP_number) : nullptr;
    c.destination_mask = CSVP_modifier;

    int k;
    if (!bracket_part(s1 ? s1 : "", &k)) ok = false;
    CSVP_GetIdentifier(s1);
    // Bit 1 of negate stands for the first source and bit 2 for the second; relative likewise uses
    // 1 and 2.
    if (CSVP_id < 0) c.negate |= 1;
    bool bracketed = s1 && strchr(s1, '[');
    c.source1 = source_register(this, abs(CSVP_id), bracketed, k);
    // A bracketed source is read relative to the address register.
    if (bracketed) c.relative = 1;
    c.source1_mask = CSVP_modifier;

    if (s2) {
        if (!bracket_part(s2, &k)) ok = false;
        CSVP_GetIdentifier(s2);
        if (CSVP_id < 0) c.negate |= 2;
        int kind = abs(CSVP_id);
        bracketed = strchr(s2, '[') != nullptr;
        int n = bracketed ? k : CSVP_number;
        // The choice is made once, here. An opcode that needs a vector but gets an unset constant
        // ends up with matrix filled and source2 null, and instruction_valid turns it down.
        if (kind == CSVP_CONSTANT && !(n >= 0 && n < EVP_MAX_CONSTANTS && constant_set[n])) {
            // A constant not set as a vector is a matrix slot.
            c.matrix = mGetPrm(0, n);
        } else {
            c.source2 = source_register(this, kind, bracketed, k);
        }
        if (bracketed) c.relative = 2;
        c.source2_mask = CSVP_modifier;
    }
    // The table has two entries per opcode, the second for a partial destination mask. Opcode 3
    // with mask 7 picks entry 7, EVPm_Mul.
    c.function = EVP_func[2 * opcode + (c.destination_mask == 15 ? 0 : 1)];
    // The slot is used up even when the instruction turns out invalid; add_errors keeps it from
    // being run.
    instruction_count++;
    ok = ok && instruction_valid(c);
    if (!ok) add_errors++;
    return ok;
}

// Sources each opcode reads: 1 vector second source, 2 matrix.
static int second_operand(int opcode) {
    switch (opcode) {
    case EVP_ADD: case EVP_SUB: case EVP_MUL: case EVP_SGE: case EVP_SLT: case EVP_CROSS: case EVP_MAX:
    case EVP_MIN: case EVP_DP3: case EVP_TGT_OP: case EVP_PLANE_OP: case EVP_EQPLANE_OP:
        return 1;
    case EVP_M4X4: case EVP_M3X3:
        return 2;
    default:
        return 0;
    }
}

// The registers the opcode reads and writes are all there.
static bool instruction_valid(const CS_Code &c) {
    if (c.opcode < 0 || c.opcode >= EVP_OPCODES || !c.function || !c.destination || !c.source1) return false;
    int s = second_operand(c.opcode);
    if (s == 1 && !c.source2) return false;
    if (s == 2 && !c.matrix) return false;
    return true;
}

// Exec calls this before each run, so null registers are caught once and not tested for every
// vertex.
bool CEmulatedVertexProgram::Valid() const {
    if (instruction_count < 0 || instruction_count > EVP_MAX_INSTRUCTIONS) return false;
    for (int i = 0; i < instruction_count; i++)
        if (!instruction_valid(instructions[i])) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Opcode functions. Each reads c->s1, c->s2 and c->m, prepared by Exec.

static inline bool single(int mask) { return mask == 1 || mask == 2 || mask == 4 || mask == 8; }

static inline int lowest_component(int mask) { return mask & 1 ? 0 : mask & 2 ? 1 : mask & 4 ? 2 : 3; }

// Source value with a one-component mask repeated four times.
static inline void broadcast(const float *s, int mask, float out[4]) {
    // A mask of several components does not select any: ".z" gives z four times, while ".xy" gives
    // the whole register unchanged.
    if (single(mask)) {
        float v = s[lowest_component(mask)];
        out[0] = out[1] = out[2] = out[3] = v;
    } else {
        memcpy(out, s, 4 * sizeof(float));
    }
}

static inline void store_all(CS_Code *c, const float r[4]) { memcpy(c->destination, r, 4 * sizeof(float)); }

static inline void store_masked(CS_Code *c, const float r[4]) {
    // Components outside the mask keep what earlier instructions, or the previous vertex, left
    // there.
    for (int j = 0; j < 4; j++)
        if (c->destination_mask & (1 << j)) c->destination[j] = r[j];
}

static inline void store_by_mask(CS_Code *c, const float r[4]) {
    if (c->destination_mask == 15) store_all(c, r);
    else store_masked(c, r);
}

// Fast 1/sqrt: the processor's estimate and one Newton step. The step
// would turn the estimates of 0 and infinity into NaN; they keep the
// limits 1/sqrt gives them.
static inline float fast_rsq(float x) {
    // For x = 4 an estimate of 0.5 makes the bracket below 1 - 3 = -2, and 0.5 * -0.5 * -2 returns
    // 0.5, so an exact estimate is kept. A negative x gives NaN, which is why op_rsq passes the
    // absolute value.
    if (x == 0.0f) return INFINITY;
    if (std::isinf(x)) return 0.0f;
    float y0 = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
    return y0 * -0.5f * (x * y0 * y0 - 3.0f);
}

// Truncation toward zero as the processor's conversion does it: values
// outside the int range and NaN give -2147483648.
static inline float truncate_float(float x) {
    // The test is written as a negation so that NaN, which fails both comparisons, takes this
    // return as well. It has to come before the cast, whose result is undefined outside the int
    // range. 2.7 gives 2 and -2.7 gives -2.
    if (!(x > -2147483648.0f && x < 2147483648.0f)) return -2147483648.0f;
    return (float)(int)x;
}

static void op_mov(CS_Code *c, float r[4]) { broadcast(c->s1, c->source1_mask, r); }

static void op_add(CS_Code *c, float r[4]) {
    float a[4], b[4];
    broadcast(c->s1, c->source1_mask, a);
    broadcast(c->s2, c->source2_mask, b);
    for (int j = 0; j < 4; j++) r[j] = a[j] + b[j];
}

static void op_sub(CS_Code *c, float r[4]) {
    float a[4], b[4];
    broadcast(c->s1, c->source1_mask, a);
    broadcast(c->s2, c->source2_mask, b);
    for (int j = 0; j < 4; j++) r[j] = a[j] - b[j];
}

static void op_mul(CS_Code *c, float r[4]) {
    float a[4], b[4];
    broadcast(c->s1, c->source1_mask, a);
    broadcast(c->s2, c->source2_mask, b);
    for (int j = 0; j < 4; j++) r[j] = a[j] * b[j];
}

// Reads w whatever the source mask, as RSQ, EXP and LOG do: a w of 4 gives 0.25 in all components.
static void op_rcp(CS_Code *c, float r[4]) { r[0] = r[1] = r[2] = r[3] = 1.0f / c->s1[3]; }

static void op_rsq(CS_Code *c, float r[4]) { r[0] = r[1] = r[2] = r[3] = fast_rsq(ff_abs(c->s1[3])); }

// A comparison with NaN is false, so both this and op_slt give 0 for it.
static void op_sge(CS_Code *c, float r[4]) {
    for (int j = 0; j < 4; j++) r[j] = c->s1[j] >= c->s2[j] ? 1.0f : 0.0f;
}

static void op_slt(CS_Code *c, float r[4]) {
    for (int j = 0; j < 4; j++) r[j] = c->s1[j] < c->s2[j] ? 1.0f : 0.0f;
}

// Matrix element of row i, column j as the instruction reads it.
static inline float element(const CS_Code *c, int i, int j) { return c->transpose ? c->m[4 * j + i] : c->m[4 * i + j]; }

// Row vector times matrix. With transpose 0, r[0] combines m[0], m[4], m[8] and m[12], so a w of 1
// adds m[12] to m[14] to x, y and z. r is separate from s1, so no result feeds into the next
// component.
static void op_m4x4(CS_Code *c, float r[4]) {
    for (int j = 0; j < 4; j++)
        r[j] = c->s1[0] * element(c, 0, j) + c->s1[1] * element(c, 1, j) + c->s1[2] * element(c, 2, j) +
               c->s1[3] * element(c, 3, j);
}

// The source w and the fourth row are left out, so directions are turned without being moved.
static void op_m3x3(CS_Code *c, float r[4]) {
    for (int j = 0; j < 3; j++)
        r[j] = c->s1[0] * element(c, 0, j) + c->s1[1] * element(c, 1, j) + c->s1[2] * element(c, 2, j);
    r[3] = 0.0f;
}

static void op_cross(CS_Code *c, float r[4]) {
    const float *a = c->s1, *b = c->s2;
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
    r[3] = 0.0f;
}

static void op_max(CS_Code *c, float r[4]) {
    float a[4], b[4];
    broadcast(c->s1, c->source1_mask, a);
    broadcast(c->s2, c->source2_mask, b);
    // If either value is NaN the comparison fails and b is taken; op_min behaves the same way.
    for (int j = 0; j < 4; j++) r[j] = a[j] > b[j] ? a[j] : b[j];
}

static void op_min(CS_Code *c, float r[4]) {
    float a[4], b[4];
    broadcast(c->s1, c->source1_mask, a);
    broadcast(c->s2, c->source2_mask, b);
    for (int j = 0; j < 4; j++) r[j] = a[j] < b[j] ? a[j] : b[j];
}

static void op_dp3(CS_Code *c, float r[4]) {
    r[0] = r[1] = r[2] = r[3] = c->s1[0] * c->s2[0] + c->s1[1] * c->s2[1] + c->s1[2] * c->s2[2];
}

// Makes the two table entries of one opcode from a single calculation. s1 and s2 are copies made
// by Exec, so a destination that is also a source does not disturb the result.
#define EVP_PAIR(Name, op)                                                                                      \
    static void EVP_##Name(CS_Code *c) {                                                                        \
        float r[4];                                                                                             \
        op(c, r);                                                                                               \
        store_all(c, r);                                                                                        \
    }                                                                                                           \
    static void EVPm_##Name(CS_Code *c) {                                                                       \
        float r[4];                                                                                             \
        op(c, r);                                                                                               \
        store_masked(c, r);                                                                                     \
    }

EVP_PAIR(Mov, op_mov)
EVP_PAIR(Add, op_add)
EVP_PAIR(Sub, op_sub)
EVP_PAIR(Mul, op_mul)
EVP_PAIR(Rcp, op_rcp)
EVP_PAIR(Rsq, op_rsq)
EVP_PAIR(Sge, op_sge)
EVP_PAIR(Slt, op_slt)
EVP_PAIR(M4x4, op_m4x4)
EVP_PAIR(M3x3, op_m3x3)
EVP_PAIR(Cross, op_cross)
EVP_PAIR(Max, op_max)
EVP_PAIR(Min, op_min)
EVP_PAIR(Dp3, op_dp3)

// Angle argument of the trigonometric opcodes: x with a full mask, else
// the component of the highest mask bit.
static inline float angle(const CS_Code *c) {
    // Unlike broadcast, a mask of several components picks one here: ".yz" is 6 and gives z.
    int m = c->source1_mask;
    if (m == 15) return c->s1[0];
    if (m & 8) return c->s1[3];
    if (m & 4) return c->s1[2];
    if (m & 2) return c->s1[1];
    return c->s1[0];
}

// Tests the mask itself, so opcodes that store through it use the same function for both table
// entries.
static void store_scalar(CS_Code *c, float v) {
    float r[4] = {v, v, v, v};
    store_by_mask(c, r);
}

static void EVP_SIN(CS_Code *c) { store_scalar(c, sinf(angle(c))); }
static void EVP_COS(CS_Code *c) { store_scalar(c, cosf(angle(c))); }
static void EVP_TAN(CS_Code *c) { store_scalar(c, tanf(angle(c))); }
static void EVP_ASIN(CS_Code *c) { store_scalar(c, asinf(angle(c))); }
static void EVP_ACOS(CS_Code *c) { store_scalar(c, acosf(angle(c))); }
static void EVP_ATAN(CS_Code *c) { store_scalar(c, atanf(angle(c))); }
static void EVP_EXP(CS_Code *c) { store_scalar(c, exp2f(c->s1[3])); }

static void EVP_LOG(CS_Code *c) {
    float w = c->s1[3];
    // Base 2 logarithm of the absolute value: a w of -8 gives 3. Zero and NaN get a large finite
    // negative number, so no infinity or NaN from them reaches later instructions.
    store_scalar(c, (w == 0.0f || std::isnan(w)) ? -1e9f : log2f(ff_abs(w)));
}

// Takes from a its part along b. With a = (1,1,0) and b = (0,1,0), g is 1 and the result is
// (1,0,0). The result is perpendicular to b only if b has unit length.
static void EVP_TGT(CS_Code *c) {
    const float *a = c->s1, *b = c->s2;
    float g = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    float r[4] = {a[0] - b[0] * g, a[1] - b[1] * g, a[2] - b[2] * g, 0.0f};
    store_by_mask(c, r);
}

static void EVP_FLOOR(CS_Code *c) {
    float r[4];
    // Cuts toward zero, so -1.5 gives -1.
    for (int j = 0; j < 4; j++) r[j] = truncate_float(c->s1[j]);
    store_by_mask(c, r);
}

static void EVP_LIT(CS_Code *c) {
    const float limit = 127.99610137939453f;
    float p = c->s1[3];
    if (p > limit) p = limit;
    if (p < -limit) p = -limit;
    float r[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    // The power term needs both x and y above zero, which also keeps powf away from a negative
    // base. A source with x 0.5, y 0.5 and w 2 gives (1, 0.5, 0.25, 1).
    if (c->s1[0] > 0.0f) {
        r[1] = c->s1[0];
        if (c->s1[1] > 0.0f) r[2] = powf(c->s1[1], p);
    }
    store_all(c, r);
}

// Value of the plane equation q at point p; the point's w is not used, so it counts as 1.
static void EVP_PLANE(CS_Code *c) {
    const float *p = c->s1, *q = c->s2;
    float v = q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3];
    float r[4] = {v, v, v, v};
    store_all(c, r);
}

// Builds the plane through point q with normal n, in the form EVP_PLANE takes as its second
// source. n = (0,1,0) and q = (5,2,7) give (0,1,0,-2), and EVP_PLANE returns 2 - 2 = 0 for that
// point.
static void EVP_EQPLANE(CS_Code *c) {
    const float *n = c->s1, *q = c->s2;
    float r[4] = {n[0], n[1], n[2], -(q[0] * n[0] + q[1] * n[1] + q[2] * n[2])};
    store_all(c, r);
}

static void EVP_ABS(CS_Code *c) {
    float r[4];
    for (int j = 0; j < 4; j++) r[j] = ff_abs(c->s1[j]);
    store_all(c, r);
}

// Indexed by 2 * opcode plus the partial-mask flag, so the pairs must stay in the order of the
// opcode values.
const EVP_function EVP_func[2 * EVP_OPCODES] = {
    EVP_Mov,   EVPm_Mov,   EVP_Add,   EVPm_Add,   EVP_Sub,     EVPm_Sub,     EVP_Mul,   EVPm_Mul,
    EVP_Rcp,   EVPm_Rcp,   EVP_Rsq,   EVPm_Rsq,   EVP_Sge,     EVPm_Sge,     EVP_Slt,   EVPm_Slt,
    EVP_M4x4,  EVPm_M4x4,  EVP_M3x3,  EVPm_M3x3,  EVP_Cross,   EVPm_Cross,   EVP_Max,   EVPm_Max,
    EVP_Min,   EVPm_Min,   EVP_Dp3,   EVPm_Dp3,   EVP_SIN,     EVP_SIN,      EVP_COS,   EVP_COS,
    EVP_TAN,   EVP_TAN,    EVP_ASIN,  EVP_ASIN,   EVP_ACOS,    EVP_ACOS,     EVP_ATAN,  EVP_ATAN,
    EVP_EXP,   EVP_EXP,    EVP_LOG,   EVP_LOG,    EVP_TGT,     EVP_TGT,      EVP_FLOOR, EVP_FLOOR,
    EVP_LIT,   EVP_LIT,    EVP_PLANE, EVP_PLANE,  EVP_EQPLANE, EVP_EQPLANE,  EVP_ABS,   EVP_ABS,
};

// ---------------------------------------------------------------------------
// Execution.

static const float kZeroRegister[16] = {0};

// Source value of one operand: relative move by trunc(a0.x) registers within
// its register file (a zero register outside it), then negation.
static void load_source(CEmulatedVertexProgram *p, float *reg, bool relative, bool negate, float out[4]) {
    const float *r = reg;
    if (relative) {
        // a0 is read when the instruction runs, so a value written earlier in the same vertex
        // takes effect. With a0.x at 2.9, constants[5] becomes constants[7].
        int k = (int)truncate_float(p->a0[0]);
        float *moved = displace(p, reg, k);
        r = moved ? moved : kZeroRegister;
    }
    for (int j = 0; j < 4; j++) out[j] = negate ? -r[j] : r[j];
}

static void load3(float *reg, const float *a, int i, float w) {
    reg[0] = a[3 * i];
    reg[1] = a[3 * i + 1];
    reg[2] = a[3 * i + 2];
    reg[3] = w;
}

static void load_colour(float *reg, const float *a, int i, int size) {
    // Three-float colours get an alpha of 0; any other size is read as four floats per vertex.
    if (size == 3) load3(reg, a, i, 0.0f);
    else memcpy(reg, a + 4 * i, 4 * sizeof(float));
}

// Returns the number of vertices processed, which is below count when count exceeds
// EVP_MAX_VERTICES, 0 for nothing to do, and -1 when the program or the output arrays are not
// usable.
int CEmulatedVertexProgram::Exec(int count, const float *positions, const float *normals, const float *weights3,
                                 const float *normals2, const float *diffuse, const float *specular,
                                 const float *texcoords0, const float *texcoords1, int colour_size, int,
                                 const unsigned char *weight_indices, const float *weights4,
                                 unsigned output_flags) {
    if (add_errors || !Valid()) return -1;
    if (!output_positions || !output_colours || !output_colours2 || !output_texcoords0 || !output_texcoords1)
        return -1;
    if (count <= 0) return 0;
    if (count > EVP_MAX_VERTICES) count = EVP_MAX_VERTICES;
    float *v0 = inputs[0], *v3 = inputs[1], *v5 = inputs[2], *v6 = inputs[3], *v7 = inputs[4], *v8 = inputs[5];
    float *v1 = inputs[7], *v2 = inputs[8], *v4 = inputs[9];
    for (int i = 0; i < count; i++) {
        // A null array leaves its register with the value it already had, the same for all
        // vertices. Positions get w = 1 so that a matrix translation applies to them, normals w =
        // 0 so that it does not.
        if (positions) load3(v0, positions, i, 1.0f);
        if (normals) load3(v3, normals, i, 0.0f);
        if (weights3) load3(v1, weights3, i, 1.0f);
        if (normals2) load3(v4, normals2, i, 0.0f);
        if (diffuse) load_colour(v5, diffuse, i, colour_size);
        if (specular) load_colour(v6, specular, i, colour_size);
        // Writes the register that weights3 fills, so it has to come later for the four-float
        // weights to win when both are given.
        if (weights4) memcpy(v1, weights4 + 4 * i, 4 * sizeof(float));
        if (weight_indices)
            for (int j = 0; j < 4; j++) v2[j] = (float)weight_indices[4 * i + j];
        if (texcoords0) {
            v7[0] = texcoords0[2 * i];
            v7[1] = texcoords0[2 * i + 1];
            v7[2] = v7[3] = 0.0f;
        }
        if (texcoords1) {
            v8[0] = texcoords1[2 * i];
            v8[1] = texcoords1[2 * i + 1];
            v8[2] = v8[3] = 0.0f;
        }

        // Temporaries, a0 and outputs are not cleared between vertices; what a program reads
        // without writing first comes from the vertex before.
        for (int n = 0; n < instruction_count; n++) {
            CS_Code *c = &instructions[n];
            load_source(this, c->source1, c->relative == 1, c->negate & 1, c->s1);
            if (c->source2) {
                load_source(this, c->source2, c->relative == 2, c->negate & 2, c->s2);
            } else {
                // s2 would otherwise still hold the values of an earlier run of this instruction.
                memset(c->s2, 0, sizeof c->s2);
            }
            c->m = c->matrix;
            if (c->matrix && c->relative == 2) {
                // Matrix slots move by half of a0.x: slot 10 with a0.x at 6 reads slot 13. Outside
                // the slots the zero register stands in, and its 16 floats are enough for a whole
                // matrix.
                int k = (int)truncate_float(0.5f * a0[0]);
                long slot = (c->matrix - matrix_slots[0]) / 16 + k;
                c->m = slot >= 0 && slot < EVP_MAX_CONSTANTS ? matrix_slots[slot] : kZeroRegister;
            }
            c->function(c);
        }

        const float *pos = outputs[0], *d0 = outputs[2], *d1 = outputs[3], *t0 = outputs[4], *t1 = outputs[5];
        memcpy(output_positions + 3 * i, pos, 3 * sizeof(float));
        memcpy(output_colours + 4 * i, d0, 4 * sizeof(float));
        // Positions and first colours are copied for each vertex, these three only on request;
        // without the flag the array keeps its earlier contents.
        if (output_flags & EVP_OUT_SPECULAR) memcpy(output_colours2 + 4 * i, d1, 4 * sizeof(float));
        if (output_flags & EVP_OUT_TEXCOORDS0) memcpy(output_texcoords0 + 2 * i, t0, 2 * sizeof(float));
        if (output_flags & EVP_OUT_TEXCOORDS1) memcpy(output_texcoords1 + 2 * i, t1, 2 * sizeof(float));
    }
    return count;
}
