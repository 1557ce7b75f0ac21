// Text rewrites applied to a shader script before its statements are
// translated. Every result is a malloc'd text that the caller frees.
#pragma once

// The script without its "#" and "//" comments; line ends are kept.
char *deleteComments(const char *script);
// Braces given to one-statement if and else branches.
char *str_extend_c(const char *text);
