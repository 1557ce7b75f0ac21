// libFuzzer target: OGG Vorbis images decoded from memory, whole as a sound
// effect and block by block as the music stream decodes them (no thread, no
// sound device).
#include "audio/ogg.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    char* image = (char*)malloc(size ? size : 1);
    if (size) memcpy(image, data, size);
    free(Load_OGGMem(image, (int)size));
    // Looped, so that the restart of the decoder is reached as well.
    if (OGG_OpenMem(image, (int)size, 1) == nullptr && OGG_Playing) {
        for (int i = 0; i < 3; i++) OGG_MixNext(OGG_Rate);
        OGG_Stop();
    }
    free(image);
    return 0;
}
