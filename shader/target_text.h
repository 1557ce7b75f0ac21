// Text helpers of the statement translator's target side.
#pragma once

#include "core/clist.h"

struct Code;
struct Macro;

struct VPNameTable;

// True when `word` occurs in `s` as a whole word (not inside an identifier).
bool vp_word_match(const char *s, const char *word);
// True for a target line that takes no ";": one holding the words "for",
// "while", "if" or "else", or a brace.
bool vp_control_line(const char *s);
// Index of the "." that starts the component selector of an operand, -1
// when it has none (numbers have none).
int vp_selector_pos(const char *s);
// True for the exact names of the built-in scalar constants.
bool vp_builtin_constant_name(const char *s);
// Adds a name to a table unless it is there; false when full or too long.
bool vp_table_add(VPNameTable *t, const char *name);
int vp_table_find(const VPNameTable *t, const char *name);
struct CVertexProgram;
// True while lines are written in HLSL or Metal.
inline bool vp_high_level_d3d(int api, unsigned char model3) { return api == 0 && model3; }
// Index of a helper constant ("trigo_mod" 0 .. "trigo_cst4" 4, "zerocinq"
// 5), -1 for any other name.
int vp_helper_constant(const char *name);
// The vertex output structure of a pass ("struct VS_OUTPUT<p>" with
// semantics, or the Metal typedef) for the outputs of its section mask.
void vp_structure_outputs(CVertexProgram *vp, CList<Code> *list, int pass, unsigned mask, bool metal_form);
// Splits text at the commas of depth 0 (and at blanks with `blanks`) into at
// most `max` items; their count.
int vp_split_items(const char *text, char items[][256], int max, bool blanks);
// Appends the lines of src to dst as they stand.
void vp_append_list(CList<Code> *dst, CList<Code> *src);
