// The bounded reader of link lines (see link_lines.h).
#include "physics/link_lines.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Reads a leading integer of s (optional blanks and sign, as "%d" does);
// false when none, or when it does not fit an int.
bool LinkLeadingInt(const char *s, int *v) {
    errno = 0;
    char *end = nullptr;
    const long x = strtol(s, &end, 10);
    if (end == s || errno == ERANGE || x < INT_MIN || x > INT_MAX) return false;
    *v = (int)x;
    return true;
}

// The text between the first `open` of line (length n) and its matching
// `close`, nesting counted, copied into out (room for LINK_LIST_MAX + 1);
// false when there is none, it is not closed or it is too long.
bool LinkInside(const char *line, size_t n, char open, char close, char *out) {
    const char *a = (const char *)memchr(line, open, n);
    if (!a) return false;
    int depth = 0;
    for (const char *p = a; p < line + n; p++) {
        if (*p == open) depth++;
        else if (*p == close && --depth == 0) {
            const size_t len = (size_t)(p - a - 1);
            if (len > LINK_LIST_MAX) return false;
            memcpy(out, a + 1, len);
            out[len] = 0;
            return true;
        }
    }
    return false;
}

bool LinkHas(const char *line, const char *word) { return strstr(line, word) != nullptr; }

}  // namespace

int str_parse_number_list(const char *text, int *out, int capacity, bool *clean) {
    const size_t len = strlen(text);
    size_t pos = 0;
    int count = 0;
    while (pos < len) {
        while (pos < len && text[pos] == ' ') pos++;
        if (pos >= len) break;
        size_t end = pos;
        while (end < len && text[end] != ' ') end++;
        if (count >= capacity) return -1;
        const size_t tl = end - pos;
        char token[LINK_TOKEN_MAX + 1];
        int v = 0;
        if (tl <= LINK_TOKEN_MAX) {
            memcpy(token, text + pos, tl);
            token[tl] = 0;
            if (LinkLeadingInt(token, &v)) out[count] = v;
            else *clean = false;
        } else {
            *clean = false;
        }
        count++;
        pos = end;
    }
    return count;
}

bool LinkLineReader::Next(LinkLine *out) {
    char line[LINK_LINE_MAX + 1];
    char inside[LINK_LIST_MAX + 1];
    while (pos_ < size_ && text_[pos_]) {
        // One line: up to the next line feed, which is not part of it.
        size_t end = pos_;
        while (end < size_ && text_[end] && text_[end] != '\n') end++;
        const size_t n = end - pos_;
        const char *start = text_ + pos_;
        pos_ = end < size_ && text_[end] == '\n' ? end + 1 : end;

        out->valid = false;
        out->slink = out->dlink = out->hasTarget = false;
        out->count = 0;
        out->target = 0;
        if (n > LINK_LINE_MAX) {
            // Too long for the reader: reported only when it speaks of links.
            bool link = false;
            for (size_t i = 0; i + 4 <= n && !link; i++) link = memcmp(start + i, "LINK", 4) == 0;
            if (link) return true;
            continue;
        }
        memcpy(line, start, n);
        line[n] = 0;
        if (!LinkHas(line, "LINK")) continue;
        out->slink = LinkHas(line, "SLINK");
        out->dlink = LinkHas(line, "DLINK");
        if (!out->slink && !out->dlink) return true;
        if (out->dlink && LinkInside(line, n, '[', ']', inside))
            out->hasTarget = LinkLeadingInt(inside, &out->target);
        if (!LinkInside(line, n, '(', ')', inside)) return true;
        bool clean = true;
        const int k = str_parse_number_list(inside, out->vertices, LINK_NUMBERS_MAX, &clean);
        if (k < 0 || !clean) return true;
        out->count = k;
        out->valid = true;
        return true;
    }
    return false;
}
