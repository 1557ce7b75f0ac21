// Fuzz target: texture-generation scripts, run from text or read from a
// script file (first words, mask name, lines up to "END"). Byte 0 chooses;
// the pixel limit keeps every "FORMAT" small enough for a fast run, and
// scripts asking for more rain streaks than a fast run draws are left out.
#include "core/image.h"
#include "core/texture_generation.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Streaks of one "RAIN" or "RAINX" line a run may draw.
const long kFastStreaks = 1 << 16;

// Whether some line asks for more streaks than that: "RAIN" or "RAINX" as
// its third word and a count above it as its fifth.
bool AsksForLongRain(const uint8_t *data, size_t size) {
    std::string text((const char *)data, size);
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string words[5];
        size_t w = 0, p = at;
        while (w < 5 && p <= end) {
            size_t q = text.find(' ', p);
            if (q == std::string::npos || q > end) q = end;
            words[w++] = text.substr(p, q - p);
            p = q + 1;
        }
        if ((words[2].compare(0, 4, "RAIN") == 0) && atol(words[4].c_str()) > kFastStreaks) return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    if (AsksForLongRain(data + 1, size - 1)) return 0;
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
