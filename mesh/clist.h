// The list template lives in core/ (the byte container below the meshes
// uses it); this header keeps the older include path working.
#pragma once

#include "core/clist.h"
