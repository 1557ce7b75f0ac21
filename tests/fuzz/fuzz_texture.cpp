// Fuzz target: texture-generation scripts, run from text or read from a
// script file (first words, mask name, lines up to "END"). Byte 0 chooses;
// the pixel limit keeps every "FORMAT" small enough for a fast run.
#include "core/image.h"
#include "core/texture_generation.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    ImageMaxPixels = (uint64_t)1 << 14;
    CTextureGeneration t;
    if (data[0] & 1) {
        static char path[64];
        if (!path[0]) snprintf(path, sizeof(path), "/tmp/fuzz_texture_%d.txt", (int)getpid());
        FILE *f = fopen(path, "wb");
        if (!f) return 0;
        fwrite(data + 1, 1, size - 1, f);
        fclose(f);
        free(t.loadScript(path));
    } else {
        std::string text((const char *)data + 1, size - 1);
        t.readScript(text.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    return 0;
}
