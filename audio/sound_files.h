// Sound files: WAV reading and writing, the resampler to 44,100 Hz, the
// loaders that turn a WAV or OGG Vorbis file (on disk or as a memory image)
// into a sound effect, and SNDMyFILE, the small reader over a file or a
// memory image that the tracker readers use.
//
// WAV files are read by fixed header offsets (channels at 22, rate at 24,
// bits per sample at 34, data length at 40, data from 44); a file with other
// chunks before its data is read wrongly. 8-bit data (bits = 8) is unsigned
// and becomes value * 128 - 16256; any other bit count means 16-bit signed
// data. A file of two or more channels is mixed down to mono (the mean of
// each frame), so it plays at its own length and rate. The data length is
// cut to what the image holds.
#pragma once

#include "audio/sound.h"

#include <cstdint>
#include <cstdio>

struct SNDMyFILE {
    FILE* file = nullptr;        // file reader; null for a memory reader
    const char* data = nullptr;  // memory image
    int32_t position = 0;        // read position in the image
    int32_t size = 0;            // bytes in the image
};

// A reader on fopen(path, mode); its file is null when the file cannot be opened.
SNDMyFILE* SNDMyfopen(const char* path, const char* mode);
// A reader on a memory image of `size` bytes (not copied, not freed).
SNDMyFILE* SNDMyfopenMem(const char* image, int size);
// Reads size * count bytes and returns size * count; whatever lies past the
// end of the file or image reads as zeros.
int SNDMyfread(void* buffer, int size, int count, SNDMyFILE* reader);
int SNDMyftell(SNDMyFILE* reader);
// Seeks to an absolute offset (clamped to the image for a memory reader).
void SNDMyfset(SNDMyFILE* reader, int offset);
// Size of the file or image.
int SNDMyfsize(SNDMyFILE* reader);
void SNDMyfclose(SNDMyFILE* reader);
void ZeroMemory(void* buffer, int bytes);

// Number of values made by the last resampling.
extern int32_t snd_size_after_rescale;
// Linear resampling of `count` values from `rate` to 44,100 Hz: a new buffer
// (malloc, the caller frees it) of snd_size_after_rescale values, or null
// (and 0) for fewer than 2 values or a rate that is not positive.
int16_t* snd_rescale(const int16_t* values, int count, int rate);

// The mono sample values of a WAV image by the fixed offsets above: a new
// buffer (malloc) of *count values at *rate Hz, or null when the image is shorter
// than its 44-byte header.
int16_t* DecodeWavMem(const char* image, int size, int* count, int* rate);

// Loaders: each returns a new sound (NewSound + Fill), or null when the file
// cannot be read, the image has no sound or the sound table is full.
// OGG Vorbis is tried first; a decoded OGG effect plays at its stream's rate,
// a WAV at its header's rate.
SOUNDBUFFER* LoadSnd(const char* path);
SOUNDBUFFER* LoadSndMem(const char* image, int size);
SOUNDBUFFER* LoadWavMem(const char* image, int size);
// The same, the values taken as sampled at `rate` Hz (the WAV header's rate
// ignored) and resampled to 44,100 Hz.
SOUNDBUFFER* LoadWav(const char* path, int rate);
SOUNDBUFFER* LoadSndMem(const char* image, int size, int rate);
SOUNDBUFFER* LoadWavMem(const char* image, int size, int rate);

// Writes a 44-byte header (PCM, 2 channels, 44,100 Hz, 16 bits) and `length`
// data bytes. Writes nothing when the file cannot be created. Returns 1 when
// everything was written.
int SaveSnd(const char* path, const void* data, int length);
