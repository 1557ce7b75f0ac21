// Rule scripts: the property text of an added object read as lines of
// "conditions:action" rules grouped under "[label]" lines. A scene script
// selects an object, walks its lines or jumps to a label, registers the
// condition words that hold and the action texts it knows, and asks of each
// line whether its conditions hold and which action it names. Only text is
// matched; what an action does is the scene script's business.
//
// The state is process-wide and outlives scene loads. The current line is the
// line buffer of the text scanners (core/strings.h), so any later line scan
// replaces it. Objects are the added objects of the scene in use, looked up
// by number whenever a text is needed.
#pragma once

enum { RULE_MAX_CONDITIONS = 32, RULE_MAX_ACTIONS = 32, RULE_TEXT_SIZE = 1024 };

extern int SCRIPT_NWOADD;      // selected added object, -1 none
extern int SCRIPT_NBLINES;     // line count of the last "getNbLine()"
extern char *SCRIPT_STRLINE;   // the current line, or null
extern int N_SCRIPT_CONDITIONS;
extern int N_SCRIPT_ACTIONS;
extern char SCRIPT_CONDITIONS[RULE_MAX_CONDITIONS][RULE_TEXT_SIZE];
extern char SCRIPT_ACTIONS[RULE_MAX_ACTIONS][RULE_TEXT_SIZE];
extern int SCRIPT_INT_ACTIONS[RULE_MAX_ACTIONS];

// Back to the start state: nothing selected, no current line, empty lists.
void ResetRuleScripts();
