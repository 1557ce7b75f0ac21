// The replace, merge, flatten, extrude, tag, vertex and face editing keywords of the edit command language.
// No branch of this group is built yet: its words fall through as
// unrecognised commands.
#include "edit/edit_keywords.h"

const EditKeyword EditKeywordsFaces[] = {
    {nullptr, nullptr},
};
