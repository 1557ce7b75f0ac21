// The selection transform, vertex tool, placement and alignment keywords of the edit command language.
// No branch of this group is built yet: its words fall through as
// unrecognised commands.
#include "edit/edit_keywords.h"

const EditKeyword EditKeywordsTransforms[] = {
    {nullptr, nullptr},
};
