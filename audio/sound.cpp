#include "audio/sound.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "audio/mixer.h"
#include "audio/ogg.h"

ALCdevice* device = nullptr;
ALCcontext* context = nullptr;
int32_t al_sound = 0;
int32_t al_sound_used[SOUND_SLOTS] = {};
SOUNDBUFFER* al_sound_buffers[SOUND_SLOTS] = {};
int32_t CONTROL_MAIN_SOUND = 1;
int32_t SoundStarts = 0;

namespace {

// With no sound card, opening the default device makes ALSA and OpenAL print
// a dozen lines of their own errors; the player then plays silently, which is
// all the user needs to know. Their error output is held back for the open
// alone, and a failed open says so in one line, once a run.
ALCdevice* OpenDefaultDevice() {
    static std::atomic<bool> told{false};
    fflush(stderr);
    const int kept = dup(STDERR_FILENO);
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (kept >= 0 && quiet >= 0) dup2(quiet, STDERR_FILENO);
    ALCdevice* opened = alcOpenDevice(nullptr);
    fflush(stderr);
    if (kept >= 0) {
        dup2(kept, STDERR_FILENO);
        close(kept);
    }
    if (quiet >= 0) close(quiet);
    if (!opened && !told.exchange(true)) fprintf(stderr, "sound is off: no sound device could be opened\n");
    return opened;
}

}  // namespace

int InitSound() {
    if (!device) {
        // Nothing can be live without a device (DeInitSound freed it all).
        for (int i = 0; i < SOUND_SLOTS; i++) al_sound_used[i] = 0;
        device = OpenDefaultDevice();
    }
    if (device && !context) context = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(context);
    al_sound = 1;
    CONTROL_MAIN_SOUND = 1;
    return 1;
}

void DeInitSound() {
    // Threads that feed sources must be gone before the context is.
    OGG_Stop();
    // So must the tracker mixer, which holds sources of its own.
    if (ModPlayerRunning()) FreeModPlayer();
    for (int i = 0; i < SOUND_SLOTS; i++)
        if (al_sound_used[i] == 1 && al_sound_buffers[i]) al_sound_buffers[i]->Free();
    alcMakeContextCurrent(nullptr);
    if (context) alcDestroyContext(context);
    if (device) alcCloseDevice(device);
    context = nullptr;
    device = nullptr;
}

SOUNDBUFFER* NewSound() {
    int slot = 0;
    while (slot < SOUND_SLOTS && al_sound_used[slot] == 1) slot++;
    if (slot == SOUND_SLOTS) return nullptr;
    SOUNDBUFFER* s = new SOUNDBUFFER;
    al_sound_buffers[slot] = s;
    al_sound_used[slot] = 1;
    s->slot = slot;
    alGenSources(1, &s->source);
    alSourcef(s->source, AL_GAIN, 1.0f);
    return s;
}

void FreeSound(SOUNDBUFFER* sound) {
    if (sound) sound->Free();
}

void SOUNDBUFFER::Fill(const void* data, int bytes, int rate) {
    if (buffer) {
        alSourcei(source, AL_BUFFER, 0);
        alDeleteBuffers(1, &buffer);
        buffer = 0;
    }
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, data, bytes, rate);
    alSourcei(source, AL_BUFFER, (ALint)buffer);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
}

void SOUNDBUFFER::Play(int loop) {
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) return;
    SoundStarts++;
    playing = 1;
    alSourcei(source, AL_LOOPING, loop);
    alSourcePlay(source);
}

void SOUNDBUFFER::Stop() {
    playing = 0;
    alSourceStop(source);
}

int SOUNDBUFFER::IsPlaying() {
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    playing = state;
    return state;
}

void SOUNDBUFFER::SetVolume(float gain) { alSourcef(source, AL_GAIN, gain); }

void SOUNDBUFFER::SetPan(float p) {
    const ALfloat pos[3] = {2.0f * p - 1.0f, 0.0f, 0.0f};
    alSourcefv(source, AL_POSITION, pos);
}

void SOUNDBUFFER::Free() {
    alDeleteSources(1, &source);
    if (buffer) alDeleteBuffers(1, &buffer);
    if (slot >= 0 && slot < SOUND_SLOTS && al_sound_buffers[slot] == this) {
        al_sound_used[slot] = 0;
        al_sound_buffers[slot] = nullptr;
    }
    delete this;
}

void StartMainSound() { CONTROL_MAIN_SOUND = 1; }
void StopMainSound() { CONTROL_MAIN_SOUND = 0; }
bool MainSoundOn() { return CONTROL_MAIN_SOUND == 1; }
