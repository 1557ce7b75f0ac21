// The edit command language: one line of blank-separated words run on a
// scene. Word 0 is compared with the keywords in a fixed order; the first
// keyword equal to it runs its branch. A branch either ends the command
// (true or false) or lets the keyword test go on (a sub-word that did not
// match, or a branch that does its work and then continues); a line that
// no branch ended is looked up in the panel-command table, whose entries
// 22 to 88 go to the panel-command switch. Everything else is an
// unrecognised command: false, with nothing done beyond the changed marks
// that every line sets on the objects it addresses.
//
// The branches live in groups, one table of {keyword, branch} per group
// (edit_keywords.h); a keyword of the order list that no group provides
// yet falls through as an unrecognised word.
#pragma once

#include <cstdint>
#include <vector>

struct WOX;

enum {
    EDIT_MAX_WORDS = 4096,       // words kept of one line
    EDIT_WORD_SIZE = 128,        // bytes of one word buffer (127 characters)
    EDIT_KEYWORDS = 152,         // entries of the keyword order (151 words, one twice)
    EDIT_PANEL_COMMANDS = 89,    // entries of script_strings
    EDIT_PANEL_FIRST_SWITCHED = 22,
    EDIT_PANEL_LAST_SWITCHED = 88,
};

// The words of one command line and the scene it runs on.
class EditLine {
public:
    EditLine(WOX *scene, const char *line);

    WOX *scene() const { return scene_; }
    // Words in the line (at least 1).
    int count() const { return count_; }
    // Word k, "" for a word that the line does not have.
    const char *word(int k) const;
    // Word k equals the text exactly.
    bool is(int k, const char *text) const;
    // Word k read as "%d" / "%f": false (and *v unchanged) when it holds
    // no number.
    bool readInt(int k, int *v) const;
    bool readFloat(int k, float *v) const;
    // Word k as a number, or the default when it holds none.
    int intAt(int k, int fallback = 0) const;
    float floatAt(int k, float fallback = 0.0f) const;

private:
    WOX *scene_;
    int count_ = 0;
    std::vector<char> store_;  // count_ buffers of EDIT_WORD_SIZE bytes
};

// What a branch tells the interpreter.
enum EditOutcome {
    EDIT_GO_ON = 0,    // keep testing the keywords that follow
    EDIT_DONE = 1,     // the command ends, result true
    EDIT_FAILED = 2,   // the command ends, result false
};

typedef EditOutcome (*EditBranch)(EditLine &line);

struct EditKeyword {
    const char *word;
    EditBranch branch;
};

// Runs one command line on the scene; the line is changed in place (tabs,
// CR and LF removed). True when a branch or a panel command handled it.
bool script_command(char *line, WOX *scene);

// Splits a line into blank-separated words (a blank inside parentheses
// does not separate; two blanks give an empty word between them) and
// copies word k into words[k], each cut to 127 characters; at most
// `maxwords` words (4,096 by default) are kept. Returns the number of words
// (at least 1).
int str_parse_space2(const char *line, char **words, int maxwords = EDIT_MAX_WORDS);

// The panel-command table: 89 texts then a null entry.
extern const char *const script_strings[EDIT_PANEL_COMMANDS + 1];
// Number of the first entry of script_strings equal to the text, -666 none.
int script_getIdstr(const char *text);

// The keyword order: entry i (0 .. EDIT_KEYWORDS - 1) and the branch that
// the groups give it (null while no group does).
const char *EditKeywordAt(int i);
EditBranch EditKeywordBranch(int i);
// The branch of a keyword word, null when none.
EditBranch EditBranchOf(const char *word);
// Group entries whose word is not in the keyword order (an error of the
// group tables), for the tests; 0 when every entry is reached.
int EditUnlistedKeywords();

// Marks the objects a command addresses as changed (step three of every
// command): the current object of the edit target, or every selected one.
void EditMarkAddressed(WOX *scene);
