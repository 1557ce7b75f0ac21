// Poses of the selected object for the script-driven draws
// (builtins/builtins_draw.h).
#pragma once

#include "core/maths.h"

struct CNode;
struct CTree;
struct Fonction;

// The script function that gives the bones' local matrices
// ("drawTreeOwnerMatrix"); kept after the call, null when none.
extern Fonction *executematrixfunc;

// Deepest bone treeSetMatrix poses: a deeper chain (only a damaged tree, a
// cycle, has one) is left unposed.
enum { TREE_SET_MATRIX_DEPTH = 128 };

// Palette of node and the subtree below it: per bone, the translation by
// -pivot, the node function's matrix ("Mat", by storage; the identity
// without a function), the translation by pivot and by the bone's offset,
// then the parent's matrix. A child that is the tree's root is skipped.
void treeSetMatrix(int depth, CTree *tree, CMatrix parent, CNode *node);
