// Small built-ins beside the interface: the progress displays of long script
// functions, path splitting, byte arithmetic on string variables, a file
// test, the release of a texture's load-time pixels and two display
// queries.
#pragma once

struct Fonction;

// The script function that draws the custom progress display.
extern Fonction *customfn;

// Copies a path into a shared buffer (valid until the next call) with every
// backslash turned into a slash, and returns the buffer.
char *clean_directory_string(const char *path);

// The progress displays: a whole frame drawn for the fraction f of the
// running function done.
void fnct_progress_fn(float f);
void fnct_progress_fn_custom(float f);
