// String pool and text routines of the script readers and compilers.
//
// The pool hands out 1,024-byte text buffers that live until all marks are
// cleared. Each thread has its own pool, so script threads never write the
// working storage of another thread.
#pragma once

#include <cstddef>
#include <cstdint>

enum { TABSTRINGS_COUNT = 65536, TABSTRINGS_SIZE = 1024 };

extern thread_local uint8_t *iTABSTRINGS;
extern thread_local uint8_t TABSTRING_init;

void InitTabStrings();
void ResetTabStrings();
char *memstring();   // null when the pool is exhausted
char *memstring2();  // never null: reclaims the whole pool when exhausted
void RS_FreeAll();
void FreeTabStrings();

// Scanners (positions, -1 when not found).
int rs_str_char(const char *text, char c);
int rs_str_char_gui(const char *text, char c);          // outside strings
int rs_str_char_prths(const char *text, char c);        // depth after it is 0
int rs_str_char_prths_guil(const char *text, char c);   // outside strings, depth 0, not after '~'
int rs_str_char_count(const char *text, char c);
bool rs_str_match(const char *s, const char *t);
bool rs_str_text_void(const char *text);
bool str_is_value(const char *text);

// In-place cleaners.
void rs_str_clean(char *text);
void rs_str_clean_gui(char *text);
void rs_str_clean2(char *text);

// Extraction into static buffers (valid until the next call of the family).
char *rs_str_return_parentheses(const char *text);
char *rs_str_parentheses_return_str2(const char *text);
char *rs_str_parentheses_return_str3(const char *text);
char *rs_str_return_guillemet(const char *text);
char *rs_str_apostrophes_return_str(const char *text);
char *rs_str_return_crochets(const char *text);
char *rs_str_return_crochets_dim2(const char *text);

// Cuts a '#' or "//" comment (outside double quotes) off the text in place;
// with keep_define a line holding "#define" keeps its '#'.
void rs_cut_comment(char *text, bool keep_define);
// Balance check of a line or statement: null, or the message of its first
// fault ("hooks missing ???", "quote missing ???", "apostrophe missing ???",
// "bracket missing ???").
const char *rs_line_balance(const char *line);

// Operator split of an assignment: number of the first of "++", "--", "+=",
// "-=", "=", "~" found (6 to 11), or -1; and the two sides.
extern const char *sOP[12];
int rs_str_test_operateur(const char *text);
void rs_str_operator_sides(const char *text, int op, char *left, char *right, int size);

struct Variable;
// Gives a string variable a text buffer of its own of that many bytes.
void MakeTextBuffer(Variable *v, int bytes);
// The storage of a string variable's text: `bytes` zero bytes and one more
// zero byte past them that no write into the variable reaches (writes stop
// at the variable's bound), so a text filled to the last byte of its storage
// still ends inside the allocation. Freed with free().
char *NewTextStorage(size_t bytes);
// A text copied into new storage of its length plus its NUL (the variable's
// bound), with the zero byte past it.
char *NewTextCopy(const char *text);

// Copies at most size-1 characters.
void rs_copy(char *dst, const char *src, int size);
// Heap copy (malloc) of a text.
char *rs_strdup(const char *text);
// New 256-byte heap buffer holding a copy of at most 255 characters.
char *NewString(const char *text);
// Name of a declaration or header: the text after the last blank, '*' or '='
// that lies before position end, up to end.
void rs_name_before(const char *text, int end, char *out, int size);
