// String and variable-memory built-ins: text building and parsing on text
// parameters, string tables held in one string variable, and fills and
// copies of variable storage by variable number or by handle. A handle is a
// local's index, or 32768 plus a global's index.
#pragma once

struct Variable;

enum { BUILTIN_GLOBAL_HANDLE = 32768 };

// The variable a handle names in the running function, or null.
Variable *BuiltinVariableOfHandle(int handle);

// Host functions of the same convention that the table does not register
// (the script language handles its own string words).
int script_strlen(Variable *params);
int script_concat(Variable *params);
int script_stradd(Variable *params);
int script_strcmp(Variable *params);
int script_match(Variable *params);
