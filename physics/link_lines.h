// The reader of link lines: lines of an added object's property text that
// tie it to the world ("SLINK" and a vertex list in parentheses) or to
// another added object ("DLINK", the object's number in square brackets and
// a vertex list). Tokens may stand anywhere on the line; the words are
// case-sensitive and also found inside longer words.
//
// The text comes from scene files, so the reader keeps within fixed bounds:
// a line of at most 1,023 characters, a list or bracketed text of at most
// 1,023, at most 512 numbers of at most 31 characters each. A line beyond
// them, with a list that is not closed, or with a token that is not an
// integer, is returned as not valid.
#pragma once

#include <cstddef>

enum {
    LINK_LINE_MAX = 1023,
    LINK_LIST_MAX = 1023,
    LINK_NUMBERS_MAX = 512,
    LINK_TOKEN_MAX = 31,
};

struct LinkLine {
    bool valid = false;
    bool slink = false;
    bool dlink = false;
    bool hasTarget = false;
    int target = 0;
    int count = 0;
    int vertices[LINK_NUMBERS_MAX];
};

// Reads the numbers of a list separated by spaces into out (room for
// `capacity`) and returns how many tokens it held; -1 when there are more
// than capacity. A token that does not start with an integer (or whose
// value is outside int, or is longer than 31 characters) takes its place in
// the count, leaves its entry alone and clears *clean.
int str_parse_number_list(const char *text, int *out, int capacity, bool *clean);

class LinkLineReader {
public:
    // text holds size characters (a NUL before them ends it).
    LinkLineReader(const char *text, size_t size) : text_(text), size_(size) {}
    // The next line that holds "LINK", parsed; false at the end of the text.
    bool Next(LinkLine *out);

private:
    const char *text_;
    size_t size_;
    size_t pos_ = 0;
};
