// Span tools of the coded expression texts that go with the stripping of
// enclosing parentheses and the constant size expressions: one-pair
// stripping, operator masks, the comparison-code search, span tests and
// number readers. `actual` and `binary` return a static buffer of the
// calling thread, valid until the next call of either.
#pragma once

bool Parenth(const char *text, int *start, int *length);
int TraitementParenthesesOperations2(const char *text, int *start, int *length);
int TraitementParenthesesOperationsBooleenes(const char *text, int *start, int *length);
int POSOPIF(const char *text, int start, int length);
bool rs_str_test_if_validPosLen(const char *text, int start, int length);
bool Match2(const char *text, int position, int length, const char *word);
int scanint(const char *text, int start, int length);
float scanfloat(const char *text, int start, int length);
char *actual(const char *text, int position, int n);
char *binary(int value);
