// Arbitrary bytes through the tracker song list: the signature dispatch, the
// MOD, XM and S3M readers, and the release of every song read.
#include <cstddef>
#include <cstdint>

#include "audio/periods.h"
#include "audio/song_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool tables = (CalculesPeriodes(), true);
    (void)tables;
    InitMods();
    AddMusicMem((const char *)data, (int)size);
    FreeModList();
    return 0;
}
