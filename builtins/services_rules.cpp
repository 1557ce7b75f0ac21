#include "builtins/services_rules.h"

#include <cstdio>
#include <cstring>

#include "core/strings.h"
#include "mesh/object3d.h"
#include "scene/wox.h"
#include "script/host_helpers.h"
#include "script/script_types.h"

int SCRIPT_NWOADD = -1;
int SCRIPT_NBLINES = 0;
char *SCRIPT_STRLINE = nullptr;
int N_SCRIPT_CONDITIONS = 0;
int N_SCRIPT_ACTIONS = 0;
char SCRIPT_CONDITIONS[RULE_MAX_CONDITIONS][RULE_TEXT_SIZE];
char SCRIPT_ACTIONS[RULE_MAX_ACTIONS][RULE_TEXT_SIZE];
int SCRIPT_INT_ACTIONS[RULE_MAX_ACTIONS];

void ResetRuleScripts() {
    SCRIPT_NWOADD = -1;
    SCRIPT_NBLINES = 0;
    SCRIPT_STRLINE = nullptr;
    N_SCRIPT_CONDITIONS = 0;
    N_SCRIPT_ACTIONS = 0;
}

namespace {

// Property text of an added object, or null.
const char *ObjectText(int add) {
    CObject3D *object = ActualAddedObject(add);
    return object ? object->Text : nullptr;
}

// The text of an object that can be selected: at least two characters.
const char *UsableText(int add) {
    const char *text = ObjectText(add);
    if (!text || strnlen(text, 2) < 2) return nullptr;
    return text;
}

// The selected object's text; an object that lost its text reads as empty.
char *SelectedText() {
    const char *text = ObjectText(SCRIPT_NWOADD);
    static char empty[1] = {0};
    // The scanners take a writable text but never change it.
    return text ? const_cast<char *>(text) : empty;
}

// A line becoming current: line ends dropped, tabs turned to blanks.
void CleanCurrentLine(char *line) {
    char *w = line;
    for (char *r = line; *r; r++) {
        if (*r == '\r' || *r == '\n') continue;
        *w++ = *r == '\t' ? ' ' : *r;
    }
    *w = 0;
}

void CopyBounded(char *dest, const char *src, size_t size) {
    size_t n = strnlen(src, size - 1);
    memcpy(dest, src, n);
    dest[n] = 0;
}

// Cuts the current line at its first colon, leaving only the condition part
// in it, and copies both parts. False when there is no current line or no
// colon in it.
bool SplitCurrentLine(char *condition, char *action) {
    if (!SCRIPT_STRLINE) return false;
    char *colon = strchr(SCRIPT_STRLINE, ':');
    if (!colon) return false;
    *colon = 0;
    CopyBounded(condition, SCRIPT_STRLINE, RULE_TEXT_SIZE);
    CopyBounded(action, colon + 1, RULE_TEXT_SIZE);
    return true;
}

// True when every word of the condition part is a registered condition. Words
// are the pieces between single blanks: two blanks in a row give an empty
// word, a blank at the end no further word.
bool ConditionsHold(char *condition) {
    char *word = condition;
    while (*word) {
        char *end = strchr(word, ' ');
        char *next = end ? end + 1 : word + strlen(word);
        if (end) *end = 0;
        str_clean(word);
        bool known = false;
        for (int k = 0; k < N_SCRIPT_CONDITIONS && !known; k++) known = strcmp(word, SCRIPT_CONDITIONS[k]) == 0;
        if (!known) return false;
        word = next;
    }
    return true;
}

// The number of the last registered action found in the action part, or
// `none` when no registered action is there.
int ActionNumber(const char *action, int none) {
    int result = none;
    for (int k = 0; k < N_SCRIPT_ACTIONS; k++)
        if (str_cmp_match(action, SCRIPT_ACTIONS[k])) result = SCRIPT_INT_ACTIONS[k];
    return result;
}

const char *Text(Variable *params, int k) { return params[k].string_value ? params[k].string_value : ""; }

char split_condition[RULE_TEXT_SIZE];
char split_action[RULE_TEXT_SIZE];

}  // namespace

int script_set_script_added(Variable *params) {
    if (UsableText(params[0].int_value)) SCRIPT_NWOADD = params[0].int_value;
    return 0;
}

int script_get_nb_lines(Variable *params) {
    (void)params;
    if (SCRIPT_NWOADD < 0) return -1;
    char *text = SelectedText();
    int pos = 0, count = 0;
    while (str_parse_rl(text, &pos)) count++;
    SCRIPT_NBLINES = count;
    return count;
}

int script_set_line(Variable *params) {
    int line = params[0].int_value;
    if (SCRIPT_NWOADD < 0) return 0;
    if (line >= SCRIPT_NBLINES) {
        SCRIPT_STRLINE = nullptr;
        return 0;
    }
    if (line < 0) return 0;
    char *text = SelectedText();
    int pos = 0;
    char *current = nullptr;
    for (int k = 0; k <= line; k++) {
        current = str_parse_rl(text, &pos);
        if (!current) break;
    }
    SCRIPT_STRLINE = current;
    if (current) CleanCurrentLine(current);
    return line + 1;
}

int script_goto_label(Variable *params) {
    if (SCRIPT_NWOADD < 0) return 0;
    char pattern[RULE_TEXT_SIZE];
    snprintf(pattern, sizeof pattern, "[%s]", Text(params, 0));
    char *text = SelectedText();
    int pos = 0, number = 0;
    while (char *line = str_parse_rl(text, &pos)) {
        if (str_cmp_match(line, pattern)) {
            SCRIPT_STRLINE = line;
            CleanCurrentLine(line);
            return number;
        }
        number++;
    }
    SCRIPT_STRLINE = nullptr;
    return number;
}

int script_test_string_added_script(Variable *params) {
    const char *text = UsableText(params[0].int_value);
    return text && str_cmp_match(text, Text(params, 1)) ? 1 : 0;
}

int script_reset_conditions(Variable *params) {
    (void)params;
    N_SCRIPT_CONDITIONS = 0;
    return 0;
}

int script_add_condition(Variable *params) {
    if (N_SCRIPT_CONDITIONS < RULE_MAX_CONDITIONS)
        CopyBounded(SCRIPT_CONDITIONS[N_SCRIPT_CONDITIONS++], Text(params, 0), RULE_TEXT_SIZE);
    return N_SCRIPT_CONDITIONS;
}

int script_reset_actions(Variable *params) {
    (void)params;
    N_SCRIPT_ACTIONS = 0;
    return 0;
}

int script_add_action(Variable *params) {
    if (N_SCRIPT_ACTIONS < RULE_MAX_ACTIONS) {
        SCRIPT_INT_ACTIONS[N_SCRIPT_ACTIONS] = params[0].int_value;
        CopyBounded(SCRIPT_ACTIONS[N_SCRIPT_ACTIONS++], Text(params, 1), RULE_TEXT_SIZE);
    }
    return N_SCRIPT_ACTIONS;
}

int script_test_case(Variable *params) {
    (void)params;
    if (!SplitCurrentLine(split_condition, split_action)) return -1;
    if (!ConditionsHold(split_condition)) return 0;
    return ActionNumber(split_action, 1);
}

int script_test_init(Variable *params) {
    (void)params;
    if (!SplitCurrentLine(split_condition, split_action)) return -1;
    if (!str_cmp_match(split_condition, "INIT")) return -1;
    return ActionNumber(split_action, -1);
}

int script_test_string_condition(Variable *params) {
    if (!SplitCurrentLine(split_condition, split_action)) return 0;
    return str_cmp_match(split_condition, Text(params, 0)) ? 1 : 0;
}

int script_test_string_action(Variable *params) {
    if (!SplitCurrentLine(split_condition, split_action)) return 0;
    return str_cmp_match(split_action, Text(params, 0)) ? 1 : 0;
}

int script_test_string(Variable *params) {
    return SCRIPT_STRLINE && str_cmp_match(SCRIPT_STRLINE, Text(params, 0)) ? 1 : 0;
}

int script_test_strings_actioncondition(Variable *params) {
    if (!SCRIPT_STRLINE) return 0;
    char line[4096];
    CopyBounded(line, SCRIPT_STRLINE, sizeof line);
    char *colon = strchr(line, ':');
    const char *condition = line, *action = "NONE";
    if (colon) {
        *colon = 0;
        action = colon + 1;
    }
    if (params[0].string_value) CopyBounded(params[0].string_value, condition, BUILTIN_TEXT_SIZE);
    if (params[1].string_value) CopyBounded(params[1].string_value, action, BUILTIN_TEXT_SIZE);
    return 0;
}

int script_str_clean(Variable *params) {
    if (params[0].string_value) str_clean(params[0].string_value);
    return 0;
}
