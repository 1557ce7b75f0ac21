// Sound effects on OpenAL: the one device and context the whole audio
// subsystem shares, and the table of 512 sound effects.
//
// A sound effect (SOUNDBUFFER) is one mono 16-bit sample held by OpenAL: one
// source with one buffer, played once or looped, with its own gain and a
// left-right position. The table owns its sounds; freeing one releases its
// source and buffer and clears its slot.
//
// All of this runs on the main thread. The music stream (audio/ogg.h) and the
// tracker mixer create their own sources in the same context from their own
// threads.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>
#include <cstdint>

enum { SOUND_SLOTS = 512 };

struct SOUNDBUFFER {
    int32_t slot = 0;      // index in the slot table
    ALuint source = 0;     // OpenAL source name
    ALuint buffer = 0;     // OpenAL buffer name, made by Fill
    int32_t playing = 0;   // 1 after Play, 0 after Stop; IsPlaying stores the source state

    // Gives the source one buffer of 16-bit signed mono values (bytes long) at
    // `rate` Hz, no velocity and no distance attenuation. OpenAL copies the
    // data. A second Fill replaces the first buffer.
    void Fill(const void* data, int bytes, int rate);
    // Starts the sound unless it already plays (a playing sound is neither
    // restarted nor switched to or from looping).
    void Play(int loop);
    void Stop();
    // Stores and returns the source state: AL_PLAYING while it plays, the
    // initial, paused or stopped state otherwise (never 0).
    int IsPlaying();
    void SetVolume(float gain);
    // p = 0 full left, 0.5 centre, 1 full right: the source sits at (2p-1, 0, 0).
    void SetPan(float p);
    // Deletes source and buffer, clears the slot and deletes this object.
    void Free();
};

extern ALCdevice* device;            // null when closed
extern ALCcontext* context;          // null when destroyed
extern int32_t al_sound;             // 1 once InitSound has run
extern int32_t al_sound_used[SOUND_SLOTS];
extern SOUNDBUFFER* al_sound_buffers[SOUND_SLOTS];
extern int32_t CONTROL_MAIN_SOUND;   // main-sound switch, 1 = on
extern int32_t SoundStarts;          // sounds Play has started (not those already playing)


// Opens the default device and a context on it unless they exist, makes the
// context current and sets al_sound and CONTROL_MAIN_SOUND. While the device
// is open the table is kept as it is, so live sounds keep their slots.
// Returns 1 (also when no device could be opened: OpenAL calls then do nothing).
int InitSound();
// Stops the music stream and the tracker mixer, frees every sound, then
// destroys the context and closes the device.
void DeInitSound();
// A new sound in the lowest free slot with its source made (gain 1), or null
// when all 512 slots are used.
SOUNDBUFFER* NewSound();
// As SOUNDBUFFER::Free; null is ignored.
void FreeSound(SOUNDBUFFER* sound);

void StartMainSound();
void StopMainSound();
bool MainSoundOn();
