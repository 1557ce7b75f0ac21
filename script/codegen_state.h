// Per-function state of the native code generator: temporaries, code
// buffers, cursors and run trackers. Embedded in every Fonction.
#pragma once

#include <cstdint>

struct FonctionCodeGen {
    // Filled in by the code generator.
    int32_t reserved = 0;
};
