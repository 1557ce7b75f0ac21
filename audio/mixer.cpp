#include "audio/mixer.h"

#include <AL/al.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/ogg.h"
#include "audio/periods.h"
#include "audio/playback_state.h"
#include "audio/song_list.h"
#include "audio/sound.h"
#include "audio/tick_engines.h"
#include "audio/tracker_song.h"

int16_t *Saturation = nullptr;
int16_t ActualBufferToBeMixed[MIX_OUTPUT_VALUES];
std::atomic<int32_t> PLAYER_ON{0};
std::atomic<int32_t> EXITMIXER{0};
std::atomic<int32_t> TERMINATED{0};
std::thread ThreadOwnMixer;
ALuint source_secondary = 0;
ALuint buffer_secondary[3] = {0, 0, 0};
FILE *f_save_to_wav = nullptr;
int32_t len_save_to_wav = 0;

namespace {

// A song's own tempo, any value the file holds. Each tick is rendered into
// the voice buffers whole: a tempo of 1 (110,250 frames) would pass their
// end, so its tick stops at their length.
void SongTempo(int tempo) {
    SetTrackerTempo(tempo);
    if (LEN_TICK > VOICE_BUFFER_VALUES / 2) LEN_TICK = VOICE_BUFFER_VALUES / 2;
}

void PutU32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (unsigned char)(v >> (8 * i));
}

void ClearVoiceBuffers() {
    for (auto &set : ptrVoices)
        for (int16_t *b : set)
            if (b) memset(b, 0, MIX_BLOCK_BYTES);
}

// A newly read single song, swapped in between two ticks.
std::atomic<Mod *> PendingSingle{nullptr};

}  // namespace

void MixerHandOverSong(Mod *fresh) {
    Mod *old = PendingSingle.exchange(fresh, std::memory_order_acq_rel);
    FreeModSong(old);
}

namespace {

void Refill(ALuint buffer) {
    const int16_t *block = MixNext(MIX_BLOCK_FRAMES);
    alBufferData(buffer, AL_FORMAT_STEREO16, block, MIX_BLOCK_BYTES, TRACKER_RATE);
    alSourceQueueBuffers(source_secondary, 1, &buffer);
}

// Adds voices 0..nv-1, each halved, from value `from` of the voice buffers
// into `values` values of `out`, each partial sum held to -32,767..32,767
// (the clip table's range), a stretch of values at a time, voice by voice,
// so that the stretch stays in the cache. 16-bit saturating additions give
// the same sums: a partial sum and a halved value stay within
// -49,151..49,150, which saturation takes to -32,768..32,767, and the
// maximum with -32,767 finishes the clamp.
void MixVoices(int16_t *out, int from, int values, int nv) {
    if (nv <= 0) {
        if (values > 0) memset(out, 0, (size_t)values * 2);
        return;
    }
    enum { STRETCH = 4096 };
    for (int at = 0; at < values; at += STRETCH) {
        const int n = values - at < STRETCH ? values - at : STRETCH;
        int16_t *o = out + at;
        const int16_t *v = ptrVoices[0][0] + from + at;
        int i = 0;
#if defined(__SSE2__)
        for (; i + 8 <= n; i += 8)
            _mm_storeu_si128((__m128i *)(o + i), _mm_srai_epi16(_mm_loadu_si128((const __m128i *)(v + i)), 1));
#endif
        for (; i < n; i++) o[i] = (int16_t)(v[i] >> 1);
        for (int k = 1; k < nv; k++) {
            v = ptrVoices[0][k] + from + at;
            i = 0;
#if defined(__SSE2__)
            const __m128i floor = _mm_set1_epi16(-32767);
            for (; i + 8 <= n; i += 8) {
                const __m128i half = _mm_srai_epi16(_mm_loadu_si128((const __m128i *)(v + i)), 1);
                const __m128i sum = _mm_adds_epi16(_mm_loadu_si128((const __m128i *)(o + i)), half);
                _mm_storeu_si128((__m128i *)(o + i), _mm_max_epi16(sum, floor));
            }
#endif
            for (; i < n; i++) {
                const int a = o[i] + (v[i] >> 1);
                o[i] = (int16_t)(a < -32767 ? -32767 : a > 32767 ? 32767 : a);
            }
        }
    }
}

// Voices rendered by the last tick, and voices that rendered the frames
// kept after the last block.
int TickVoices = 0;
int RestVoices = 0;

}  // namespace

void PrecalcSaturation() {
    if (Saturation) return;
    Saturation = (int16_t *)malloc(131072 * sizeof(int16_t));
    if (!Saturation) return;
    for (int i = 0; i < 131072; i++) {
        int v = i - 65536;
        Saturation[i] = (int16_t)(v < -32767 ? -32767 : v > 32767 ? 32767 : v);
    }
}

void FreeSaturation() {
    free(Saturation);
    Saturation = nullptr;
}

void ApplySongStart() {
    Mod *song = SONG.load(std::memory_order_acquire);
    Voices[0].speed = 6;
    if (song && (song->isXM || song->isS3M)) {
        // A speed of 0 ends the row after every tick, as 1 does.
        Voices[0].speed = song->initialSpeed;
        if (song->initialTempo > 0) SongTempo(song->initialTempo);
    }
}

void MixerTick() {
    float m = MASTERVOLUME.load(std::memory_order_relaxed);
    const float step = VITESSE_VOLUME.load(std::memory_order_relaxed);
    switch (VOLUMEOP.load(std::memory_order_relaxed)) {
    case 1:
        m -= step;
        if (m < 0) {
            m = 0;
            VOLUMEOP = -1;
        }
        break;
    case 2:
        m += step;
        if (m > 1) {
            m = 1;
            VOLUMEOP = -1;
        }
        break;
    case 3:
        m = 0;
        VOLUMEOP = -1;
        break;
    case 4:
        m = 1;
        VOLUMEOP = -1;
        break;
    default: break;
    }
    const float ceiling = MASTERVOLUMEMAX.load(std::memory_order_relaxed);
    if (m > ceiling) m = ceiling;
    MASTERVOLUME.store(m, std::memory_order_relaxed);

    if (Mod *fresh = PendingSingle.exchange(nullptr, std::memory_order_acq_rel)) {
        TakeSingleSong(fresh);
        PlayingInit();
        new_song = 0;
        pattern = 0;
        raw = 0;
        ticks = 0;
        frequencegenerale = 50.0f;
        LEN_TICK = 882;
        ApplySongStart();
    }

    Mod *song = SONG.load(std::memory_order_acquire);
    TickVoices = song ? tick::VoiceCount(song) : 0;
    if (song) {
        if (song->isS3M) PlayingTickS3M(song);
        else if (song->isXM) PlayingTickXM(song);
        else PlayingTick(song);
    } else {
        // Nothing to play: a silent tick keeps the clock going.
        for (int k = 0; k < TRACKER_VOICES; k++) tick::RenderSilence(k);
        base += LEN_TICK;
    }

    if (plusieurs_mod.load(std::memory_order_acquire) == 1) {
        const int count = Liste_mods_nm.load(std::memory_order_acquire);
        int next = -1;
        const int req = SETMOD.exchange(-1, std::memory_order_acq_rel);
        if (req != -1) {
            next = req;
        } else if (new_song.load(std::memory_order_acquire) == 1) {
            const int cur = Liste_mods_n.load(std::memory_order_relaxed);
            next = PLAYER_PARAMS.load(std::memory_order_relaxed) == 1 ? cur : cur + 1;
            if (next >= count) next = 0;
        }
        // A request for a song the list does not hold is dropped.
        Mod *chosen = next >= 0 && next < count ? ListSong(next) : nullptr;
        if (chosen) {
            // Voices the new song does not use keep the old song's frames,
            // but the mix sums each tick over the voices that rendered it.
            frequencegenerale = 50.0f;
            LEN_TICK = 882;
            SONG.store(chosen, std::memory_order_release);
            Liste_mods_n.store(next, std::memory_order_release);
            PlayingInit();
            new_song = 0;
            pattern = 0;
            raw = 0;
            ticks = 0;
            ApplySongStart();
        }
    }
}

int16_t *MixNext(int frames) {
    if (frames > MIX_BLOCK_FRAMES) frames = MIX_BLOCK_FRAMES;
    if (frames < 0) frames = 0;
    NBUF = 0;
    if (!Saturation) PrecalcSaturation();
    if (!ptrVoices[0][TRACKER_VOICES - 1] && !AllocVoiceBuffers()) return ActualBufferToBeMixed;
    if (!Saturation) return ActualBufferToBeMixed;
    Mod *song = SONG.load(std::memory_order_acquire);
    if (song) NVoices = song->channels;
    const int entryVoices = song ? tick::VoiceCount(song) : 0;
    int16_t *out = ActualBufferToBeMixed;
    // Each tick's frames are mixed as soon as the tick has rendered them,
    // while they are still in the cache, and the next tick renders at the
    // start of the voice buffers again. Every frame is summed over the
    // voices that rendered it, in voice order, as a mix of the whole block
    // after all its ticks would sum it. First the frames kept from the last
    // block.
    int done = base < frames ? base : frames;
    const int kept = RestVoices > entryVoices ? RestVoices : entryVoices;
    MixVoices(out, 0, 2 * done, kept);
    int rest = base - done, restVoices = kept;
    while (done < frames) {
        base = 0;
        MixerTick();
        const int take = base < frames - done ? base : frames - done;
        MixVoices(out + 2 * done, 0, 2 * take, TickVoices);
        done += take;
        rest = base - take;
        restVoices = TickVoices;
    }
    // Frames rendered past the block wait at the front of the buffers.
    if (rest > 0) {
        const int from = base - rest;
        for (int k = 0; k < TRACKER_VOICES; k++)
            memmove(ptrVoices[0][k], ptrVoices[0][k] + 2 * from, (size_t)rest * 4);
    }
    base = rest > 0 ? rest : 0;
    RestVoices = base > 0 ? restVoices : 0;

    const int values = 2 * frames;
    if (f_save_to_wav) {
        // Little-endian 16-bit values, as the host stores them.
        unsigned char bytes[4096];
        for (int at = 0; at < values; at += 2048) {
            const int n = values - at < 2048 ? values - at : 2048;
            for (int i = 0; i < n; i++) {
                bytes[2 * i] = (unsigned char)(out[at + i] & 255);
                bytes[2 * i + 1] = (unsigned char)((uint16_t)out[at + i] >> 8);
            }
            fwrite(bytes, 1, (size_t)n * 2, f_save_to_wav);
        }
        len_save_to_wav += 2 * values;
    }
    if (GET_EQUALIZER.load(std::memory_order_relaxed)) SetEqualizerLevels(out, frames);
    return ActualBufferToBeMixed;
}

void ThreadOwnMixerProc() {
    for (ALuint b : buffer_secondary) Refill(b);
    alSourcePlay(source_secondary);
    while (!EXITMIXER.load(std::memory_order_acquire)) {
        if (PLAYER_ON.load(std::memory_order_acquire) == 1) {
            ALint processed = 0;
            alGetSourcei(source_secondary, AL_BUFFERS_PROCESSED, &processed);
            for (int i = 0; i < processed - 1; i++) {
                ALuint b = 0;
                alSourceUnqueueBuffers(source_secondary, 1, &b);
                Refill(b);
                ALint state = 0;
                alGetSourcei(source_secondary, AL_SOURCE_STATE, &state);
                if (state != AL_PLAYING) alSourcePlay(source_secondary);
            }
        }
        usleep(100);
    }
    TERMINATED.fetch_add(1, std::memory_order_acq_rel);
}

bool ResetPlayback() {
    if (!AllocVoiceBuffers()) return false;
    PrecalcSaturation();
    if (!Saturation) return false;
    base = 0;
    RestVoices = 0;
    CalculesPeriodes();
    frequencegenerale = 50.0f;
    LEN_TICK = 882;
    PlayingInit();
    ClearVoiceBuffers();
    NBUF = 0;
    ApplySongStart();
    new_song = 0;
    pattern = 0;
    raw = 0;
    ticks = 0;
    raw_jump = 0;
    looppattern = 0;
    patterndelay = 0;
    SETMOD = -1;
    return true;
}

bool ModPlayerRunning() { return ThreadOwnMixer.joinable(); }

bool InitModPlayer() {
    if (ThreadOwnMixer.joinable()) return true;
    // There must be a song to play.
    if (!SONG.load(std::memory_order_acquire)) return false;
    PLAYER_ON = 0;
    if (!ResetPlayback()) return false;
    PLAYER_ON = 1;
    EXITMIXER = 0;
    TERMINATED = 0;
    alGetError();
    alGenSources(1, &source_secondary);
    alGenBuffers(3, buffer_secondary);
    ThreadOwnMixer = std::thread(ThreadOwnMixerProc);
    return true;
}

void FreeModPlayer() {
    if (ThreadOwnMixer.joinable()) {
        EXITMIXER = 1;
        while (!TERMINATED.load(std::memory_order_acquire)) usleep(1000);
        ThreadOwnMixer.join();
        alSourceStop(source_secondary);
        alSourcei(source_secondary, AL_BUFFER, 0);
        alDeleteSources(1, &source_secondary);
        alDeleteBuffers(3, buffer_secondary);
        source_secondary = 0;
        for (ALuint &b : buffer_secondary) b = 0;
    }
    FreeModSong(PendingSingle.exchange(nullptr));
    // The songs go with the player: the list is emptied and no current
    // song is left naming a released one.
    FreeModList();
    FreeSaturation();
    PLAYER_ON = 0;
}

void SetPlayerVolume(int op) { VOLUMEOP = op; }
void SetPlayerVolumeAt(float v) {
    MASTERVOLUMEMAX = v;
    VOLUMEOP = 5;
}
void SetVolumeIncrement(float step) { VITESSE_VOLUME = step; }
void SetMod(int n) { SETMOD = n; }
void SetPlayerParam(int p) { PLAYER_PARAMS = p; }
void SuspendModPlayer() {}
void ResumeModPlayer() {}

bool SaveToWav(const char *path) {
    CloseSaveToWav();
    FILE *f = path ? fopen(path, "wb") : nullptr;
    if (!f) return false;
    unsigned char h[44];
    memcpy(h, "RIFF", 4);
    PutU32(h + 4, 0xFFFFFFFFu);
    memcpy(h + 8, "WAVEfmt ", 8);
    PutU32(h + 16, 16);
    h[20] = 1, h[21] = 0, h[22] = 2, h[23] = 0;
    PutU32(h + 24, 44100);
    PutU32(h + 28, 176400);
    h[32] = 4, h[33] = 0, h[34] = 16, h[35] = 0;
    memcpy(h + 36, "data", 4);
    PutU32(h + 40, 0xFFFFFFFFu);
    fwrite(h, 1, 44, f);
    len_save_to_wav = 0;
    f_save_to_wav = f;
    return true;
}

void CloseSaveToWav() {
    if (!f_save_to_wav) return;
    unsigned char b[4];
    PutU32(b, (uint32_t)len_save_to_wav);
    fseek(f_save_to_wav, 40, SEEK_SET);
    fwrite(b, 1, 4, f_save_to_wav);
    PutU32(b, (uint32_t)len_save_to_wav + 36);
    fseek(f_save_to_wav, 4, SEEK_SET);
    fwrite(b, 1, 4, f_save_to_wav);
    fclose(f_save_to_wav);
    f_save_to_wav = nullptr;
}
