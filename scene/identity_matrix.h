// The identity matrix as a value, for the sources that load it as a world
// matrix: one definition, since file-local copies clash in unity batches.
#pragma once

#include "core/maths.h"

inline CMatrix Identity() {
    CMatrix m;
    m.Id();
    return m;
}
