// libFuzzer target: WAV images decoded from memory (the sample values only,
// no sound device), and the same values resampled to 44,100 Hz.
#include "audio/sound_files.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24)) return 0;
    // An exact-size copy, so that any read past the image is caught.
    char* image = (char*)malloc(size ? size : 1);
    if (size) memcpy(image, data, size);
    int count = 0, rate = 0;
    int16_t* values = DecodeWavMem(image, (int)size, &count, &rate);
    if (values) {
        // A rate from the header, kept to what resampling accepts cheaply.
        int r = rate >= 4000 && rate <= 192000 ? rate : 22050;
        free(snd_rescale(values, count, r));
        free(values);
    }
    SNDMyFILE* reader = SNDMyfopenMem(image, (int)size);
    char buf[64];
    for (int i = 0; i < 4; i++) SNDMyfread(buf, 1 + i * 7, 2, reader);
    SNDMyfset(reader, (int)(size / 2));
    SNDMyfread(buf, 16, 4, reader);
    SNDMyfclose(reader);
    free(image);
    return 0;
}
