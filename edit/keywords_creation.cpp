// The object creation, model import and bank keywords of the edit command language.
// No branch of this group is built yet: its words fall through as
// unrecognised commands.
#include "edit/edit_keywords.h"

const EditKeyword EditKeywordsCreation[] = {
    {nullptr, nullptr},
};
