// String helpers of the shader translator that read operands of the shader
// language, and its pools of short scratch texts.
#pragma once

#include "core/strings.h"

extern char strings[STR_POOL_SIZE][STR_POOL_TEXT];
extern int nstrings;
extern char strings2[STR_POOL_SIZE][STR_POOL_TEXT];
extern int nstrings2;
// Set when a pool was asked for more entries than it holds; the surplus
// requests share one spare entry.
extern int strings_overflow;

char *newString();
char *newString2();

// Index of c in a shader operand, skipping the "i.", "o.", "pixel." and
// "float" prefixes; -1 when absent.
int str_last_char(const char *s, char c);
// True when the text is one operand without an operator.
bool str_simple(const char *s);
// Prefix of an indexed constant access ("%s[" or "%s[A0.x+"); out must hold
// 1024 characters.
void str_translate_format(const char *operand, char *out, int *index);
// The text with everything after its first "(" replaced by "...)".
char *suppressparameters(const char *text);
// Every program text counts as running natively.
bool ProgramStringIsNative(unsigned, unsigned, int, void *);
