// The mesh repair, subdivision, texture mapping, face tagging, object flag and face creation keywords of the edit command language.
// No branch of this group is built yet: its words fall through as
// unrecognised commands.
#include "edit/edit_keywords.h"

const EditKeyword EditKeywordsRefinement[] = {
    {nullptr, nullptr},
};
