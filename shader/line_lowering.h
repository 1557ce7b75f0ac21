// Lowering of the translator's statement lines into register instructions.
//
// The statement translator writes one line per operation ("r1 = r0 + light",
// "r2.xyz = normalize( v3.xyz )", "oPos = WORLD * r1" ...). The targets that
// run register programs (the CPU emulator, the Direct3D shader assembly) read
// each line back into a small expression tree and select their instructions
// from it: operands become registers, component selectors become masks, and
// the functions without an instruction of their own are built from several
// instructions in scratch registers. What a register, a constant or an
// instruction is belongs to the target; the tree and the choice of the
// instruction sequences are shared.
#pragma once

#include "shader/emulator.h"

struct CVertexProgram;

namespace lowering {

enum { MAX_NODES = 96, MAX_LOCALS = 16 };

// Instructions beyond the emulator's opcodes, used only when the target
// says it has them.
enum {
    OP_FRC = 100,  // fraction, x - floor(x)
    OP_LRP,        // d = a * b + (1 - a) * c
    OP_DP4,        // four-component dot product
    OP_MAD,        // d = a * b + c
    OP_TEXLD,      // d = texture a read at b
    OP_SAT,        // results can be clamped to [0, 1] by the instruction that writes them
};

struct Node {
    char kind;      // 'n' number, 'o' operand, '-' negation, 'b' binary, 'c' call, 's' selector, 'k' comparison, 'q' choice
    char op;        // operator of a binary node
    float value;    // number
    char text[64];  // operand text, function name, postfix selector or comparison
    int args[4];
    int nargs;
};

// A value: a register (without selector) and the selector the source text
// gives it, or a number.
struct Value {
    char reg[32];
    char sel[8];
    bool number;
    float v;
    bool matrix;
};

struct Lowering;

// What one kind of register program provides.
class Target {
public:
    virtual ~Target() {}
    // The name of the form in messages ("CPU", "assembly").
    virtual const char *form_name() const = 0;
    // Register of an operand as the translator wrote it (locals aside).
    virtual Value operand(Lowering &L, const char *text) = 0;
    // A register holding (x, y, z, w); a number is the four equal values.
    virtual Value constant(Lowering &L, const float c[4]) = 0;
    // A scratch register for the current line.
    virtual int scratch(Lowering &L) = 0;
    // The register of float local i of the program.
    virtual void local_register(Lowering &L, int i, char *out, int size) = 0;
    // One instruction; `transpose` asks a matrix product to read its
    // matrix by columns. False when the instruction was refused.
    virtual bool emit(Lowering &L, int op, const char *d, const char *a, const char *b, const char *c,
                      bool transpose) = 0;
    // The extra instructions (OP_*) the target has.
    virtual bool has(int op) const { return (void)op, false; }
    // Source selectors: true when any order of components can be read.
    virtual bool swizzles() const { return false; }
    // Clamps the result of the last instruction, which wrote `d`, to [0, 1].
    virtual bool saturate_last(Lowering &L, const char *d) { return (void)L, (void)d, false; }
    // A call of a function that is not a built-in one; false when the target
    // has no such function.
    virtual bool user_call(Lowering &L, const Node &n, const char *w, const char *target, Value *result) {
        return (void)L, (void)n, (void)w, (void)target, (void)result, false;
    }
};

struct Lowering {
    CVertexProgram *vp;
    Target *t;
    Node nodes[MAX_NODES];
    int count;
    const char *s;
    int pos;
    bool failed;
    char why[128];
    // Float locals of the program, each in a register of its own.
    char local_names[MAX_LOCALS][32];
    int local_count;

    void fail(const char *text);
};

Value make_register(const char *reg, const char *sel);
// An operand text cut into its name, its selector ("" without one) and the
// text of its index ("" without one); a bad selector fails the line.
void split_operand(Lowering &L, const char *text, char name[64], char sel[8], char index[64]);
// The number of a constant index; -1, failing the line, when it is computed.
int constant_index(Lowering &L, const char *index);
Value number_value(Lowering &L, float v);
// The register of an operand: a float local, or what the target gives.
Value operand_value(Lowering &L, const char *text);
// Source text of a value read at the positions `w`.
void source_text(Lowering &L, const Value &v, const char *w, bool spread, char *out, size_t size);
// Parses an expression from L.s at L.pos; the root node.
int parse_expression(Lowering &L);
// Computes node into `target` (or a scratch register when null) at the
// positions `w`.
Value lower(Lowering &L, int node, const char *w, const char *target);
// Text of a register with the selector of the positions `w`.
void with_positions(char *out, size_t size, const char *reg, const char *w);
// Declares float local `name` (a "float name" line); false when it is no name.
bool declare_local(Lowering &L, const char *name);
// Lowers one "dest = expression" line (without ";"). False when the line has
// that form but could not be lowered, or is no assignment.
bool lower_assignment(Lowering &L, const char *line);

}  // namespace lowering
