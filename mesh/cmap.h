// The map template lives in core/ beside the list; this header keeps the
// older include path working.
#pragma once

#include "core/cmap.h"
