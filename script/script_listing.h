// Readable listing of a script function, for debugging the reader and the
// compiler.
#pragma once

enum { SCRIPT_LISTING_LINE = 1024 };

// Receives every listing line in turn (null: the lines go nowhere).
extern void (*script_listing_sink)(const char *line);

// Writes the readable form of a coded text into `out` (at least
// SCRIPT_LISTING_LINE bytes) and returns `out`.
char *cnv(const char *text, char *out);
// 2n blanks (none for n <= 0; n is held below 128), in a static buffer.
char *tabs(int n);
// Writes the decimal digits of value from text[position] on (no terminating
// zero) and returns the position after them.
int write_int(char *text, int position, int value);
