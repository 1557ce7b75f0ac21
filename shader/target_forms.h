// The expression engine's shared parts: the target form a statement is
// written in, the instruction names of the assembly forms, the operand rule
// of the statement forms and the line writers each form uses.
#pragma once

#include "core/clist.h"

struct CVertexProgram;
struct Code;

// The five texts a statement form may have, by `api` and the model bytes.
enum VPTarget {
    VPT_GLSL,  // api 1 with model2x
    VPT_ARB,   // api 1 without model2x
    VPT_HLSL,  // api 0 with model3 (Metal and Direct3D 10 are variants)
    VPT_ASM,   // api 0 without model3
    VPT_CPU,   // api 2
};
VPTarget vp_target(const CVertexProgram *vp);

// Instructions of the assembly texts, a pair {D3D assembly, ARB} each.
enum VPInst {
    VPI_MUL, VPI_DP3, VPI_DP4, VPI_RSQ, VPI_RCP, VPI_ADD, VPI_SUB, VPI_MAX, VPI_MIN, VPI_MOV,
    VPI_SGE, VPI_EXP, VPI_LOG, VPI_EXPP, VPI_MAD, VPI_SLT, VPI_LIT,
};
// The instruction's name in the target: the D3D assembly name for api 0,
// the ARB name otherwise.
const char *vp_inst(const CVertexProgram *vp, VPInst i);

// Operand rule of the statement forms: a simple argument through var(), any
// other computed into a fresh temporary "r<n>" (with the selector width of
// `dest` when `fit` is set, through resfield) and that computation's result.
char *vp_operand(CVertexProgram *vp, char *argument, char *dest, bool fit, CList<Code> *list);
// A fresh temporary's name in a pool text: "r<n>", with `selector` (which
// may be empty) appended; `text` is what it is taken for (reported when no
// register is free).
char *vp_temporary(CVertexProgram *vp, const char *selector, const char *text);
// A temporary that carries the width of the destination's selector: "r<n>"
// without one (or with four letters, or a "v" selector), else "r<n>.x",
// "r<n>.xy" or "r<n>.xyz".
char *vp_selector_temporary(CVertexProgram *vp, const char *dest, const char *text);

// The selector of an operand (the text after its last "." as str_last_char
// finds it), or null.
const char *vp_selector(const char *text);

// Appends one statement line (AddInst), formatted.
void vp_line(CVertexProgram *vp, CList<Code> *list, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// A GLSL assignment "dest = rhs" whose right side has `width` components
// (1 to 4; 16 for a matrix): the line as it stands when the widths agree,
// and the same value in a form GLSL accepts when they differ (GLSL converts
// no width by assignment).
void vp_glsl_assign(CVertexProgram *vp, CList<Code> *list, const char *dest, const char *rhs, int width);
// GLSL operands of one expression made one width: of two vectors whose
// GLSL widths differ (an attribute such as VertexNormal has three
// components, where the language reads every input as four) the wider is
// narrowed. Scalars are left as they are. The texts are changed in place
// (256 characters each).
void vp_glsl_fit(CVertexProgram *vp, char *a, char *b, char *c = nullptr);
// Appends an instruction to the pass's CPU program.
void vp_cpu(CVertexProgram *vp, int opcode, const char *dest, const char *a, const char *b);

// One call of the expression engine: the expression buffer, the destination,
// the list and the five pool texts the call takes at its start.
struct VPCall {
    CVertexProgram *vp;
    char *e;
    char *dest;
    CList<Code> *list;
    char *pool[5];
};

// The operator expressions: sums and differences, then products, quotients,
// dot and cross products and transforms. Null when the expression has no
// such operator outside parentheses and brackets.
char *vp_sum_expression(VPCall &c);
char *vp_product_expression(VPCall &c);

// The statement forms, in their test order; null when the expression
// begins with no form's name.
char *vp_named_form(VPCall &c);

// Text narrowed to n components.
void vp_narrow(const char *text, int n, char *out, int size);
