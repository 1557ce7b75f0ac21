// Object property texts: the lines of an added object's text that set its
// two object lights, its shadow flag, its spot texture and its impostor.
#pragma once

struct WOX;

// Interprets the property text of added object n of scene (the third
// argument is unused). Out-of-range objects are left alone.
void FSM_Execute(WOX *scene, int n, unsigned int);

// Readers of key-and-value texts. str_icmp_match: the position just after
// the first occurrence of key in text (case-sensitive), -1 when there is
// none or the text is shorter than the key. str_get_float / str_get_int:
// the number ("%f" / "%d") read from the first decimal digit of text on;
// the count of values read, 0 when text holds no digit.
int str_icmp_match(const char *text, const char *key);
int str_get_float(const char *text, float *f);
int str_get_int(const char *text, int *i);
