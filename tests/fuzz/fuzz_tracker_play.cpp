// Arbitrary bytes read as a tracker song and played for a few seconds
// through the tick engines and the mixer, without OpenAL.
#include <cstddef>
#include <cstdint>

#include "audio/mixer.h"
#include "audio/playback_state.h"
#include "audio/song_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InitMods();
    if (AddMusicMem((const char *)data, (int)size) == 0 && ResetPlayback()) {
        PLAYER_PARAMS = 0;
        for (int s = 0; s < 3; s++) MixNext(44100);
    }
    FreeModList();
    return 0;
}
