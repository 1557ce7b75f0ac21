// OGG Vorbis: sound effects decoded whole at load time, and one music stream
// decoded while it plays by a thread of its own that keeps three one-second
// OpenAL buffers queued on a source. Decoding goes through vorbisfile over a
// file image in memory, read through the four callbacks below.
//
// Hand-over with the streaming thread: the thread alone uses the decoder, the
// buffers and OGG_Status while it runs; the main thread writes OGG_Volume at
// any time and stops the thread through EXITOGGPLAY / OGGTERMINATED (then
// joins it) before it releases anything.
#pragma once

#include <vorbis/vorbisfile.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// A file image in memory; position runs from 0 to size.
struct OGGFILEDATA {
    char* data = nullptr;
    int32_t size = 0;
    int32_t position = 0;
};

// vorbisfile callbacks over an OGGFILEDATA.
size_t own_read_func(void* destination, size_t size, size_t count, void* image);
// whence 0 = from the start, 1 = from the position, 2 = from the end; the
// position is clamped to 0 .. size. Always 0.
int own_seek_func(void* image, ogg_int64_t offset, int whence);
int own_close_func(void* image);
long own_tell_func(void* image);
extern const ov_callbacks OGG_Callbacks;

// Reads a whole file into a new buffer (malloc) and sets the image to
// {buffer, size, 0}. Returns 0 (image emptied) when the file cannot be read.
int readOGGFILE(const char* path, OGGFILEDATA* image);

// Decodes a whole effect to 8-bit signed mono samples (a new malloc buffer,
// Size_OGG long; several channels are averaged), or null when the data is
// not an Ogg Vorbis stream or fails to decode. Sets Size_OGG, NChannels_OGG
// (always 1 after the mix-down) and Rate_OGG (the stream's own rate).
signed char* Load_OGGMem(const char* data, int size);
extern int32_t Size_OGG;
extern int32_t NChannels_OGG;
extern int32_t Rate_OGG;

// ---- The music stream ----

extern OGGFILEDATA oggdataActual;     // the stream's private copy of its file
extern OggVorbis_File Actual;         // its decoder
extern uint8_t OGG_Playing;           // 1 from a successful start until OGG_Stop (main thread)
extern std::atomic<int> OGG_Status;   // 1 while the decoder delivers data, 0 once ended
extern uint8_t OGG_looping;
extern std::atomic<float> OGG_Volume; // factor on every output value, 1.0 at load
extern int16_t* OGG_Buffer;           // one block of stereo 16-bit frames
extern char* OGG_BufferTmp;           // decoded bytes waiting
extern int32_t OGG_pos;               // bytes waiting in OGG_BufferTmp
extern std::atomic<int> EXITOGGPLAY;   // stop request to the thread
extern std::atomic<int> OGGTERMINATED; // set by the thread as it ends
// The stream's own rate and channel count. A block lasts one second: OGG_Rate
// frames played at OGG_Rate Hz (44,100 for the usual stereo stream); a mono
// stream is played on both sides.
extern int32_t OGG_Rate;
extern int32_t OGG_Channels;

// Start a stream from a file or from an image (copied). Return null when
// started or when the data cannot be decoded (nothing plays then), or one of
// the messages "Close OGG player before" and "File doesn't exist".
const char* OGG_Play(const char* path, int loop);
const char* OGG_PlayMem(const char* data, int size, int loop);
// As OGG_PlayMem without starting the thread: the caller pulls the blocks
// with OGG_MixNext itself (offline decoding) and ends with OGG_Stop.
const char* OGG_OpenMem(const char* data, int size, int loop);
// Stops the thread (when one runs) and releases decoder, image and buffers.
// Without a stream it only clears OGG_Playing.
void OGG_Stop();
void OGG_SetVolume(float v);
// Fills OGG_Buffer with the next `frames` stereo frames (at most OGG_Rate):
// decoded data, then zeros once the stream has ended; the volume applied and
// the equalizer levels set.
void OGG_MixNext(int frames);
void OGG_ApplyVolume(int frames);
int OGG_FileExist(const char* path);
void OGG_Suspend();
void OGG_Resume();
// Body of the streaming thread.
void ThreadOggMixerProc();

// ---- Equalizer levels, shared with the tracker mixer ----
// When GET_EQUALIZER is set, every music block written to OpenAL (by this
// stream or by the tracker mixer) sets ValueLeft and ValueRight to the mean
// absolute left and right values of the block; the last block written wins.
extern std::atomic<uint8_t> GET_EQUALIZER;
extern std::atomic<int32_t> ValueLeft;
extern std::atomic<int32_t> ValueRight;
// Sets the levels from `frames` interleaved stereo frames (sums in double).
void SetEqualizerLevels(const int16_t* stereo, int frames);
