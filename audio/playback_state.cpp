/*
 * Holds the state the mixer and the tick engines work on, with the code that prepares it. Voice
 * buffers are allocated and freed as a set, a tempo becomes a tick rate and a tick length that
 * must change together, and the reset copies pans and channel count from the song in SONG. That
 * song has to be read and stored there before the reset.
 */
#include "audio/playback_state.h"

#include <cstdlib>
#include <cstring>

#include "audio/song_list.h"
#include "audio/tracker_song.h"

int16_t *ptrVoices[2][TRACKER_VOICES];
int32_t NBUF = 0;
int32_t base = 0;
float frequencegenerale = 50.0f;
int32_t LEN_TICK = 882;
std::atomic<int32_t> pattern{0};
std::atomic<int32_t> raw{0};
int32_t ticks = 0;
int32_t raw_jump = 0;
int32_t looppattern = 0;
int32_t patterndelay = 0;
Voice Voices[TRACKER_VOICES];
float pan[TRACKER_VOICES];
std::atomic<float> MASTERVOLUME{1.0f};
std::atomic<float> MASTERVOLUMEMAX{1.0f};
std::atomic<float> VITESSE_VOLUME{0.1f};
std::atomic<int32_t> VOLUMEOP{-1};
std::atomic<int32_t> SETMOD{-1};
std::atomic<int32_t> PLAYER_PARAMS{0};

const int32_t TrackerWaveform[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                     224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                     212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// Buffers that already exist are kept uncleared; after a failure, those obtained so far stay for
// FreeVoiceBuffers.
bool AllocVoiceBuffers() {
    for (auto &set : ptrVoices)
        for (int16_t *&b : set)
            if (!b && !(b = (int16_t *)calloc(VOICE_BUFFER_VALUES, sizeof(int16_t)))) return false;
    NBUF = 0;
    return true;
}

void FreeVoiceBuffers() {
    for (auto &set : ptrVoices)
        for (int16_t *&b : set) {
            free(b);
            b = nullptr;
        }
}

void SetTrackerTempo(int tempo) {
    if (tempo <= 0) return;  // a zero tempo would give infinite ticks
    frequencegenerale = 0.2f * 2.0f * (float)tempo;
    // Tempo 125 gives 50 ticks a second and 220500 / 250 = 882 frames; a fraction of a frame is
    // dropped.
    LEN_TICK = (int32_t)(220500.0f / (2.0f * (float)tempo));
}

void PlayingInit() {
    static const float kDefaultPan[4] = {0.65f, 0.5f, 0.5f, 0.35f};
    Mod *song = SONG.load(std::memory_order_acquire);
    for (int k = 0; k < TRACKER_VOICES; k++) {
        pan[k] = song && song->isS3M ? song->channelPan[k] : kDefaultPan[k % 4];
        Voice &v = Voices[k];
        v.period = 0;
        v.sample = 0;
        v.position = 0;
        v.fineSlideDown = v.fineSlideUp = v.extraFineSlideDown = v.extraFineSlideUp = 0;
        v.noteCutTick = -1;
        v.noteDelayTick = -1;
    }
    // Without a song the voices and pans are still reset, but NVoices keeps its value.
    if (!song) return;
    song->globalVolume = 64;
    NVoices = song->channels;
}

int ii_abs(int v) { return v < 0 ? -v : v; }
int int_abs(int v) { return v < 0 ? -v : v; }
void memset2(void *buffer, int value, int length) {
    if (buffer && length > 0) memset(buffer, value, (size_t)length);
}
