// Small C-string helpers shared by the shader translator, the scene loader,
// the edit command language and the script built-ins.
//
// None of them allocates: results come back in fixed static buffers that the
// next call of a helper sharing the buffer overwrites, so a caller copies a
// result before calling again. None is re-entrant (main thread only).
//
// Tokenizers take the whole text and a pointer to a position. At a NUL they
// return null and leave the position alone; otherwise they copy the token at
// the position into their buffer, move the position past the token and past
// its one terminating character (never past the final NUL) and return the
// buffer. A token longer than its buffer is cut to fit and
// `str_token_truncated` is set (it is never cleared by the helpers), so a
// reader that must not work on a cut text can clear it, read, and test it.
#pragma once

enum {
    STR_BUFFER_SIZE = 1024,
    STR_SNAME_SIZE = 4096,
    STR_POOL_SIZE = 1024,
    STR_POOL_TEXT = 64,
};

extern char str_TemporaryString[STR_BUFFER_SIZE];
extern char str_TemporaryString2[STR_BUFFER_SIZE];
extern char str_TemporaryStringb[STR_BUFFER_SIZE];
extern char str_TemporaryStringprt[STR_BUFFER_SIZE];
extern char str_vb_TemporaryString[STR_BUFFER_SIZE];
extern char str_sname[STR_SNAME_SIZE];
extern float temp_vector[4];
extern float temp_mat[16];
extern char shexa_tmp[5];
extern int VPLINEINSCRIPT;
extern int str_token_truncated;

// Tokenizers.
char *str_parse(char *text, int *pos);            // blanks (tab, LF, space) skipped first
char *str_parse_virg(char *text, int *pos);       // up to ";"
char *str_parse_virg2(char *text, int *pos);      // up to ";" (second buffer)
char *str_parse_virgkeep(char *text, int *pos);   // up to ";" (kept), LF or CR
char *str_parse_rl(char *text, int *pos);         // one line; counts VPLINEINSCRIPT
char *str_vb_parse(char *text, int *pos);         // one line, no counter
char *str_parse_char(char *text, int *pos, char sep);
char *str_parse_char2(char *text, int *pos, char sep);
char *str_parse_char_prt(char *text, int *pos, char sep);  // sep outside parentheses
// Splits at spaces into rows of 64 characters; at most `maxrows` rows are
// written. Returns the number of tokens stored.
int str_parse_space(char *text, char rows[][64], int maxrows);

// Tests and in-place edits.
bool str_int(const char *s);
void str_upcase(char *s);
void str_clean(char *s);     // removes spaces, tabs, CR and LF
void str_clean2(char *s);    // removes tabs, CR and LF
bool chiffre(char c);
bool numb(const char *s);
bool str_valid(const char *s);
bool str_parentheses(const char *s);

// Searches.
int str_char(const char *s, char c);
int str_char_count(const char *s, char c);
int str_char_prt(const char *s, char c);
bool str_match(const char *str, const char *sub);
bool str_cmp_match(const char *str, const char *sub);
bool str_fixed_match(const char *str, const char *prefix);
bool str_match0(const char *str, const char *prefix);
bool str_strcmp_match(const char *str, const char *prefix);

// Extractors and number readers.
char *str_return_parentheses(const char *s);
char *str_return_crochets(const char *s);
char *str_apostrophes(const char *s);
void str_cut(const char *src, int start, int n, char *dst);
int str_parse_couplet(const char *s, int *a, int *b);
int str_parse_triplet(const char *s, int *a, int *b, int *c);
int str_get_color(const char *s, float *r, float *g, float *b);
float *str_get_vector(const char *s);
float *str_get_matrix(const char *s);

// Hexadecimal digits.
char hexa_char(int n);
int char_hexa(char c);
char *str_convert_dec_to_hex(unsigned v);

// Copies at most size-1 characters of src into dst and terminates it;
// returns false when src had to be cut. A null src copies as "".
bool str_copy(char *dst, const char *src, int size);

// Ends a text at its first CR or LF, in place.
void str_c(char *text);
// Turns every backslash of a path into a slash, in place.
void str_parse_slash(char *path);
