// A growing malloc'd text, used by the rewrites of the shader translator to
// build their results; take() hands the text over to the caller.
#pragma once

#include <cstdlib>
#include <cstring>

struct TextBuilder {
    char *s = nullptr;
    int n = 0;
    int cap = 0;

    TextBuilder() {
        reserve(256);
        s[0] = 0;
    }
    TextBuilder(const TextBuilder &) = delete;
    TextBuilder &operator=(const TextBuilder &) = delete;
    ~TextBuilder() { free(s); }

    void reserve(int need) {
        if (need + 1 <= cap) return;
        int c = cap ? cap : 256;
        while (c < need + 1) c *= 2;
        s = (char *)realloc(s, (size_t)c);
        cap = c;
    }
    void addn(const char *t, int len) {
        reserve(n + len);
        memcpy(s + n, t, (size_t)len);
        n += len;
        s[n] = 0;
    }
    void add(const char *t) { addn(t, (int)strlen(t)); }
    void addc(char c) { addn(&c, 1); }
    // The text, now owned by the caller.
    char *take() {
        char *r = s;
        s = nullptr;
        n = cap = 0;
        reserve(0);
        s[0] = 0;
        if (!r) {
            r = (char *)malloc(1);
            r[0] = 0;
        }
        return r;
    }
};
