// The rest of the character scanners of the script texts: positions found
// backwards or inside a span, positions that respect parentheses and double
// quotes in the coded expression form (a 'T' byte and the byte after it are
// one unit), field readers and pattern and classifying tests.
//
// Positions are indexes from 0, -1 when not found. No scanner reads past
// the terminating zero of its text or writes into it. The field readers
// return static buffers of the calling thread, valid until the next call.
#pragma once

#include "core/maths.h"

// Position scanners.
int rs_str_char_from(const char *text, int p, char c);  // last c at or before p
int rs_str_pos_after_char(const char *text, char c);    // first c, plus 1
int rs_str_charprthsgui(const char *text, char c);      // outside strings, depth before it 0
int rs_str_charprthsgui_e(const char *text, char c);    // outside strings, depth after it 0
int rs_str_char_prths_from(const char *text, int p, char c);
int poslenrs_str_char(const char *text, int s, int n, char c);
int poslenrs_str_char_prths(const char *text, int s, int n);
int poslenrs_str_chartutu(const char *text, int s, int n, char c);
int rs_str_return_ptr_left_char(const char *text, char c);
int rs_str_getpos_last_string(const char *text);
int rs_str_interval_get_end_ptr(const char *text, int p);
void rs_str_interval_get(const char *text, int *bracket, int *dot);

// Field readers.
char *rs_str_parse_char(const char *text, int *pos, char c);
CVector *rs_str_get_vector(const char *text);

// Pattern tests (text first, pattern second).
int rs_i_str_match(const char *text, const char *pattern);
bool rs_str_matchbasic(const char *text, const char *pattern);
bool rs_str_matchbasictab(const char *text, const char *pattern);
bool rs_str_matchtab(const char *text, const char *pattern);
bool rs_str_matchg(const char *text, const char *pattern);
bool rs_str_matching(const char *text, const char *pattern);
bool rs_str_is_begin(const char *text);
bool rs_str_is_end(const char *text);

// Classifying tests.
bool rs_str_test_if_valid(const char *text);
bool rs_str_valid(const char *text);
bool rs_str_is_parentheses_englobant(const char *text);
bool rs_str_parentheses(const char *text);
bool rs_str_return_string_apostrophes(const char *text);
bool isnumb(const char *text);
bool isentier(const char *text);
