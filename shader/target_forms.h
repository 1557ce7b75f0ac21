// The named statement forms and operator lines of the expression engine.
#pragma once

#include "core/clist.h"

struct CVertexProgram;
struct Code;

// The line of a multiplicative operator ('*', '/', '|', '^', or '2' '3' '4'
// for the transforms) on two translated operands; returns the result text.
char *vp_binary_form(CVertexProgram *vp, char kind, char ops[][256], char *dest, CList<Code> *list);
// A named form of the language ("dot(...)", "sample(...)" ...); null when
// the expression names no form.
char *vp_named_form(CVertexProgram *vp, const char *expr, char *dest, CList<Code> *list);
// Text narrowed to n components.
void vp_narrow(const char *text, int n, char *out, int size);
// Makes operands agree in width: wider ones are narrowed to the narrowest
// vector width, and scalars widened with vecN() when asked. *width receives
// the common width (1 when all are scalars, 16 for matrices only).
void vp_fit_operands(CVertexProgram *vp, char ops[][256], int count, bool widen_scalars, int *width);
