// Text helpers of the statement translator's target side.
#pragma once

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
