// The shaping path, scene displacement and scaling, link, sun and ambient colour keywords of the edit command language.
// No branch of this group is built yet: its words fall through as
// unrecognised commands.
#include "edit/edit_keywords.h"

const EditKeyword EditKeywordsPaths[] = {
    {nullptr, nullptr},
};
