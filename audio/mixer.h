// The tracker mixer: runs the tick engine of the current song, sums the
// voice buffers through a clip table into 16-bit stereo blocks of one second
// at 44,100 frames per second, and streams them to OpenAL from a thread of
// its own. The master volume ramp, song switches, tempo changes and the
// capture of the mix to a WAV file take effect at the next tick.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>

#include <AL/al.h>

struct Mod;

enum {
    MIX_BLOCK_FRAMES = 44100,
    MIX_BLOCK_BYTES = 176400,
    MIX_OUTPUT_VALUES = 352800,
};

// Entry 65,536 + v is v clamped to -32,767..32,767, for v in -65,536..65,535.
extern int16_t *Saturation;
extern int16_t ActualBufferToBeMixed[MIX_OUTPUT_VALUES];

extern std::atomic<int32_t> PLAYER_ON;   // 1 while the thread may refill buffers
extern std::atomic<int32_t> EXITMIXER;   // stop request
extern std::atomic<int32_t> TERMINATED;  // set by the thread as it ends
extern std::thread ThreadOwnMixer;
extern ALuint source_secondary;
extern ALuint buffer_secondary[3];

extern FILE *f_save_to_wav;
extern int32_t len_save_to_wav;

// Starts the player on the current song: false (nothing started) when there
// is no song or the buffers cannot be had.
bool InitModPlayer();
// Stops the thread, releases OpenAL objects, every song and the clip table.
void FreeModPlayer();
// True while the mixer thread runs.
bool ModPlayerRunning();
// Hands a freshly read single song to the running mixer, which swaps it in
// between two ticks (a song handed over earlier and not yet taken is
// released).
void MixerHandOverSong(Mod *fresh);

// Renders and mixes the next `frames` frames (at most 44,100) into
// ActualBufferToBeMixed and returns it.
int16_t *MixNext(int frames);
void ThreadOwnMixerProc();

// 1 fade out, 2 fade in, 3 silence at once, 4 full volume at once.
void SetPlayerVolume(int op);
// Ceiling of the master volume, applied at the next tick.
void SetPlayerVolumeAt(float v);
void SetVolumeIncrement(float step);
// Asks for list song n at the next tick (list mode only).
void SetMod(int n);
// 1: a song repeats at its end; otherwise the next song of the list follows.
void SetPlayerParam(int p);
// Capture of the mix to a 44.1-kHz 16-bit stereo WAV file; false when the
// file cannot be opened.
bool SaveToWav(const char *path);
void CloseSaveToWav();
void SuspendModPlayer();
void ResumeModPlayer();
void PrecalcSaturation();
void FreeSaturation();

// Runs one tick of the current song's engine, with the master volume step
// and the song switch that follow it (what MixNext does per tick).
void MixerTick();
// The playback state of a song start (what InitModPlayer sets before its
// thread starts): buffers, clip table, periods, voices, position. False when
// memory runs out.
bool ResetPlayback();
// Sets song speed and tempo from an XM or S3M song's header.
void ApplySongStart();
