// The rest of the text rewriting, extraction and operator-split routines of
// the script texts (the cleaners and extractors the readers use most are in
// script_strings.h). Extraction results are static buffers, valid until the
// next call of the family; the operator sides are malloc'd 256-byte blocks
// that the caller frees.
#pragma once

// Cleaners in place: clean21 drops line ends and leading tabs and turns
// later tabs into blanks; clean00 keeps blanks up to the first '=' and drops
// them after it outside strings. Both apply the escape rule of the others.
void rs_str_clean21(char *text);
void rs_str_clean00(char *text);
void rs_str_cleat_char10(char *text);  // line feeds removed (at most 511 bytes kept)

// Rewriting.
int rs_str_remove_apostrophs(const char *text, char *out);  // string contents left out; bytes written
char *rs_str_add_parentheses(char *text);                  // "(" text ")" in place (at most 517 bytes in)
char *rs_str_add(const char *a, const char *b);            // a then b in a pool buffer; null when none
void rs_str_cut(const char *source, int start, int n, char *out);

// Extraction between delimiters.
char *rs_str_parentheses_return_str(const char *text);     // first '(' to the next ')' or the end
char *rs_str_apostrophes_return_string(const char *text);  // between the first two double quotes
char *rs_str_intervals_return_str(const char *text);       // first '[' to the '}' closing it
int rs_str_parentheses_end_return_ptr(const char *text);   // the ')' matching the first '('

// Operator split.
int rs_str_return_operator(const char *text);     // 6 to 11 (the sOP texts), -1
int rs_str_return_operator_if(const char *text);  // comparison number, -1
char *rs_str_return_operator_left(const char *text);
char *rs_str_return_operator_right(const char *text);
// The two operands of a comparison: before the first of "!<=>", and after
// it (one following '=' skipped), cut at the first ';'.
char *rs_str_return_operator_left2(const char *text);
char *rs_str_return_operator_right2(const char *text);
