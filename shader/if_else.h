// If/else flattening: the branch values of the variables assigned in one
// if/else block, and the control statements met in it.
#pragma once

#include "core/cmap.h"

// A 512-character map key.
struct Chaine {
    char str[512];
    bool operator==(const Chaine &o) const;
};

struct IfElse {
    char *if_text = nullptr;
    char *else_text = nullptr;
    const char *brk = nullptr;
    const char *cont = nullptr;
    const char *disc = nullptr;
    int branch = 0;

    IfElse() = default;
    IfElse(const IfElse &) = delete;
    IfElse &operator=(const IfElse &) = delete;
    ~IfElse();
    void AddIfSM(const char *statement);
    void AddElseSM(const char *statement);
};

typedef CMap<Chaine, IfElse> IfElseMap;

// Records one statement of a branch (branch 1: if, 0: else).
void str_pre_compile_expression(const char *statement, IfElseMap *map, int branch);
// True when the map is empty or holds only break, continue and discard.
bool continueorbreak(IfElseMap *map);
