// Helpers of the user-function and macro reader.
#pragma once

struct Macro;

// Length of the type word that begins a blank-free declaration.
int startname(const char *text);
// Sets the return kind from the type word and leaves the name alone in text.
void CVP_CnvRet(Macro *macro, char *text);
// Sets the parameter kinds and rewrites text to the names joined by ",".
void CVP_CnvDef(Macro *macro, char *text);
// The header of the function whose "{" follows position, for error reports
// ("<Unknown space-time>" when there is none), in getfnname_str.
char *getfnname(const char *script, int position);
extern char getfnname_str[1024];
