#include "audio/mixer.h"

#include <AL/al.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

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

// A tempo below 32 would make a tick longer than the voice buffers hold.
void SongTempo(int tempo) { SetTrackerTempo(tempo < 32 ? 32 : tempo); }

void PutU32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (unsigned char)(v >> (8 * i));
}

void ClearVoiceBuffers() {
    for (auto &set : ptrVoices)
        for (int16_t *b : set)
            if (b) memset(b, 0, MIX_BLOCK_BYTES);
}

// Swaps a newly read single song in between two ticks.
std::atomic<Mod *> PendingSingle{nullptr};
void HandOver(Mod *fresh) {
    Mod *old = PendingSingle.exchange(fresh, std::memory_order_acq_rel);
    FreeModSong(old);
}

void Refill(ALuint buffer) {
    const int16_t *block = MixNext(MIX_BLOCK_FRAMES);
    alBufferData(buffer, AL_FORMAT_STEREO16, block, MIX_BLOCK_BYTES, TRACKER_RATE);
    alSourceQueueBuffers(source_secondary, 1, &buffer);
}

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
        if (song->initialSpeed > 0) Voices[0].speed = song->initialSpeed;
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
        if (next >= 0 && next < count && Liste_mods[next]) {
            // Voices the new song does not use would still hold the old
            // song's frames ahead of `base`.
            const int used = tick::VoiceCount(Liste_mods[next]);
            for (int k = used; k < TRACKER_VOICES; k++)
                if (ptrVoices[0][k] && base < VOICE_BUFFER_VALUES / 2)
                    memset(ptrVoices[0][k] + 2 * base, 0, (size_t)(VOICE_BUFFER_VALUES / 2 - base) * 4);
            frequencegenerale = 50.0f;
            LEN_TICK = 882;
            SONG.store(Liste_mods[next], std::memory_order_release);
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
    int nv = song ? tick::VoiceCount(song) : 0;
    if (song) NVoices = song->channels;
    while (base < frames) MixerTick();
    // The song may have switched during the ticks: voices past the new
    // count were still rendered for the frames before the switch.
    song = SONG.load(std::memory_order_acquire);
    if (song && tick::VoiceCount(song) > nv) nv = tick::VoiceCount(song);

    const int values = 2 * frames;
    // Each voice, halved, is added with saturation in voice order: the same
    // as looking every partial sum up in the clip table, done a stretch of
    // values at a time, voice by voice, so that it stays in the cache and
    // vectorises.
    enum { STRETCH = 2048 };
    int acc[STRETCH];
    for (int at = 0; at < values; at += STRETCH) {
        const int n = values - at < STRETCH ? values - at : STRETCH;
        for (int i = 0; i < n; i++) acc[i] = 0;
        for (int k = 0; k < nv; k++) {
            const int16_t *v = ptrVoices[0][k] + at;
            for (int i = 0; i < n; i++) {
                const int a = acc[i] + (v[i] >> 1);
                acc[i] = a < -32767 ? -32767 : a > 32767 ? 32767 : a;
            }
        }
        for (int i = 0; i < n; i++) ActualBufferToBeMixed[at + i] = (int16_t)acc[i];
    }
    if (f_save_to_wav) {
        // Little-endian 16-bit values, as the host stores them.
        unsigned char bytes[2];
        for (int i = 0; i < values; i++) {
            bytes[0] = (unsigned char)(ActualBufferToBeMixed[i] & 255);
            bytes[1] = (unsigned char)((uint16_t)ActualBufferToBeMixed[i] >> 8);
            fwrite(bytes, 1, 2, f_save_to_wav);
        }
        len_save_to_wav += 2 * values;
    }
    if (GET_EQUALIZER.load(std::memory_order_relaxed)) SetEqualizerLevels(ActualBufferToBeMixed, frames);

    const int rest = base - frames;
    if (rest > 0)
        for (int k = 0; k < TRACKER_VOICES; k++)
            memmove(ptrVoices[0][k], ptrVoices[0][k] + values, (size_t)rest * 4);
    base = rest > 0 ? rest : 0;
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
    TrackerSingleSongHandOver = HandOver;
    SoundStopMusicHook = FreeModPlayer;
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
    TrackerSingleSongHandOver = nullptr;
    if (SoundStopMusicHook == FreeModPlayer) SoundStopMusicHook = nullptr;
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
