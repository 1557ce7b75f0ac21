/*
 * Decodes Ogg Vorbis data held in memory, either a whole effect at once to 8-bit mono or one music
 * stream in blocks of 16-bit stereo. Starting a stream takes over a copy of the data, opens the
 * decoder and normally launches a thread that calls OGG_MixNext for each block and queues the
 * result in OpenAL. The stream's state lives in globals, so there is one stream at a time, and
 * OGG_Stop must come before the next start even when the music has run out. Decoder and buffers
 * belong to the mixing side while the thread runs; OGG_Stop joins it before releasing them.
 */
#include "audio/ogg.h"

#include <AL/al.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// ---- Callbacks over a memory image ----

size_t own_read_func(void* destination, size_t size, size_t count, void* image) {
    OGGFILEDATA* f = static_cast<OGGFILEDATA*>(image);
    if (size == 0 || count == 0 || f->position >= f->size) return 0;
    size_t left = (size_t)(f->size - f->position);
    // Dividing instead of multiplying keeps size * count from overflowing. The result is in bytes,
    // which equals items because vorbisfile reads with a size of 1.
    size_t want = count > left / size ? left : size * count;
    memcpy(destination, f->data + f->position, want);
    f->position += (int32_t)want;
    return want;
}

// Seeks never fail: the target is held to 0..size, so -5,000 from the end of a 1,000-byte image
// lands on 0. The read callback relies on a position within that range.
int own_seek_func(void* image, ogg_int64_t offset, int whence) {
    OGGFILEDATA* f = static_cast<OGGFILEDATA*>(image);
    // Offsets from outside data may be anything: clamp before adding.
    const ogg_int64_t big = (ogg_int64_t)1 << 40;
    if (offset > big) offset = big;
    if (offset < -big) offset = -big;
    ogg_int64_t p = f->position;
    if (whence == 0) p = offset;
    else if (whence == 1) p += offset;
    else if (whence == 2) p = (ogg_int64_t)f->size + offset;
    if (p < 0) p = 0;
    if (p > f->size) p = f->size;
    f->position = (int32_t)p;
    return 0;
}

// The image is not the decoder's to free: ov_clear calls this, and the owner of the data releases
// it afterwards.
int own_close_func(void*) { return 0; }

long own_tell_func(void* image) { return static_cast<OGGFILEDATA*>(image)->position; }

// Seek and tell make the stream seekable for vorbisfile, without which ov_pcm_total would give no
// length.
const ov_callbacks OGG_Callbacks = {own_read_func, own_seek_func, own_close_func, own_tell_func};

// On 1 the caller owns a malloc buffer; on 0 the image is left empty. An empty file succeeds with
// size 0 and a one-byte buffer, so data is not null.
int readOGGFILE(const char* path, OGGFILEDATA* image) {
    image->data = nullptr;
    image->size = 0;
    image->position = 0;
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) return 0;
    long n = -1;
    if (fseek(f, 0, SEEK_END) == 0) n = ftell(f);
    // The image's size and position are 32-bit, so larger files are refused.
    if (n < 0 || n > 0x7fffffffL || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return 0;
    }
    char* buf = (char*)malloc(n > 0 ? (size_t)n : 1);
    if (!buf || fread(buf, 1, (size_t)n, f) != (size_t)n) {
        free(buf);
        fclose(f);
        return 0;
    }
    fclose(f);
    image->data = buf;
    image->size = (int32_t)n;
    return 1;
}

// ---- Effects ----

int32_t Size_OGG = 0;
int32_t NChannels_OGG = 0;
int32_t Rate_OGG = 0;

// Returns a malloc buffer of signed 8-bit mono samples that the caller frees, or null. The data is
// only read and may go once this returns.
signed char* Load_OGGMem(const char* data, int size) {
    if (!data || size <= 0) return nullptr;
    OGGFILEDATA image;
    image.data = const_cast<char*>(data);  // read only
    image.size = size;
    OggVorbis_File vf;
    if (ov_open_callbacks(&image, &vf, nullptr, 0, OGG_Callbacks) != 0) return nullptr;
    vorbis_info* info = ov_info(&vf, -1);
    ogg_int64_t total = ov_pcm_total(&vf, -1);
    if (!info || info->channels < 1 || info->rate < 1 || total < 0) {
        ov_clear(&vf);
        return nullptr;
    }
    const int channels = info->channels;
    const int rate = info->rate > 0x7fffffff ? 0x7fffffff : (int)info->rate;
    // The declared length bounds what is kept; the buffer grows only with
    // what really decodes, so a lying length costs nothing.
    const ogg_int64_t cap = total * channels;
    std::vector<signed char> decoded;
    char chunk[1024];
    int bitstream = 0;
    for (;;) {
        long r = ov_read(&vf, chunk, sizeof chunk, 0, 1, 1, &bitstream);
        if (r == 0) break;
        // Any decoding error, a gap in the data included, discards the whole effect.
        if (r < 0) {
            ov_clear(&vf);
            return nullptr;
        }
        // With 1,000 stereo frames declared, cap is 2,000 bytes: once 1,024 are held, a further
        // read of 1,024 is cut to 976 and the loop ends.
        ogg_int64_t room = cap - (ogg_int64_t)decoded.size();
        if (r > room) r = (long)room;
        decoded.insert(decoded.end(), chunk, chunk + r);
        if ((ogg_int64_t)decoded.size() >= cap) break;
    }
    ov_clear(&vf);
    if (decoded.size() / (size_t)channels > 0x7fffffff) return nullptr;
    const int frames = (int)(decoded.size() / (size_t)channels);
    // The extra byte keeps an effect of 0 frames from asking malloc for nothing, which may return
    // null.
    signed char* out = (signed char*)malloc((size_t)frames + 1);
    if (!out) return nullptr;
    if (channels == 1) {
        if (frames) memcpy(out, decoded.data(), (size_t)frames);
    } else {
        // Each channel's share truncated, then added: left/2 + right/2 for stereo.
        for (int i = 0; i < frames; i++) {
            int acc = 0;
            // Dividing before adding keeps the sum within 8 bits; 5 and -3 give 2 + -1 = 1.
            for (int c = 0; c < channels; c++) acc += decoded[(size_t)i * channels + c] / channels;
            out[i] = (signed char)acc;
        }
    }
    // Set only on success: after a failed load these still describe the previous effect.
    Size_OGG = frames;
    NChannels_OGG = 1;
    Rate_OGG = rate;
    return out;
}

// ---- Equalizer ----

std::atomic<uint8_t> GET_EQUALIZER{0};
// Both the tracker's MixNext and OGG_MixNext write these levels, so they show whichever block was
// mixed last.
std::atomic<int32_t> ValueLeft{0};
std::atomic<int32_t> ValueRight{0};

// The level is the mean of the absolute values: samples 100 and -300 on one side give 200.
void SetEqualizerLevels(const int16_t* stereo, int frames) {
    if (frames <= 0) return;
    double l = 0, r = 0;
    for (int i = 0; i < frames; i++) {
        l += std::abs((int)stereo[2 * i]);
        r += std::abs((int)stereo[2 * i + 1]);
    }
    ValueLeft = (int16_t)(int)(l / frames);
    ValueRight = (int16_t)(int)(r / frames);
}

// ---- The music stream ----

OGGFILEDATA oggdataActual;
OggVorbis_File Actual;
// Stays 1 from a successful start until OGG_Stop, whereas OGG_Status drops to 0 as soon as the
// data runs out.
uint8_t OGG_Playing = 0;
std::atomic<int> OGG_Status{0};
uint8_t OGG_looping = 0;
std::atomic<float> OGG_Volume{1.0f};
int16_t* OGG_Buffer = nullptr;
// Decoded 16-bit data in the stream's own channel count, waiting to be mixed; OGG_pos is the
// number of bytes waiting.
char* OGG_BufferTmp = nullptr;
int32_t OGG_pos = 0;
std::atomic<int> EXITOGGPLAY{0};
std::atomic<int> OGGTERMINATED{0};
int32_t OGG_Rate = 44100;
int32_t OGG_Channels = 2;

namespace {

std::thread ThreadOggMixer;
bool decoder_open = false;     // Actual holds a decoder to release
int32_t buffer_frames = 0;     // frames OGG_Buffer holds
int32_t tmp_bytes = 0;         // size of OGG_BufferTmp
int64_t bytes_since_open = 0;  // decoded since the decoder was (re)opened

// Largest one-second block a stream may need: its size is held in int32.
const int64_t MAX_BLOCK_BYTES = INT32_MAX;
// How often the thread looks for played buffers.
const auto POLL = std::chrono::milliseconds(5);

// The flag makes a second call harmless: OGG_MixNext releases the decoder at the end of the music
// and OGG_Stop calls this again.
void release_decoder() {
    if (decoder_open) ov_clear(&Actual);
    decoder_open = false;
}

void free_image() {
    free(oggdataActual.data);
    oggdataActual.data = nullptr;
    oggdataActual.size = 0;
    oggdataActual.position = 0;
}

bool open_decoder() {
    // A restart finds the image read to its end, so it must be rewound before the headers are read
    // again.
    oggdataActual.position = 0;
    decoder_open = ov_open_callbacks(&oggdataActual, &Actual, nullptr, 0, OGG_Callbacks) == 0;
    bytes_since_open = 0;
    return decoder_open;
}

// Takes the image (malloc buffer) over; prepares the stream. Null on success.
const char* start_stream(char* buffer, int size, int loop, bool thread) {
    // Null also comes back when the data does not decode or memory runs out; OGG_Playing is 1 only
    // after a real start. The buffer is freed here on failure.
    oggdataActual.data = buffer;
    oggdataActual.size = size;
    if (!open_decoder()) {
        free_image();
        return nullptr;
    }
    ov_comment(&Actual, -1);
    vorbis_info* info = ov_info(&Actual, -1);
    // The one-second block of decoded data, with room for one more read.
    const int64_t block_bytes = info ? (int64_t)info->rate * 2 * info->channels * 2 + 16384 : 0;
    if (!info || info->channels < 1 || info->rate < 1 || block_bytes > MAX_BLOCK_BYTES) {
        release_decoder();
        free_image();
        return nullptr;
    }
    // The stream plays at its own rate, its channels taken to stereo: read
    // as 44,100 Hz stereo, a mono or 22,050 Hz stream would play at the
    // wrong speed.
    OGG_Rate = (int32_t)info->rate;
    OGG_Channels = info->channels;
    buffer_frames = OGG_Rate;
    tmp_bytes = (int32_t)block_bytes;
    OGG_Buffer = (int16_t*)calloc((size_t)buffer_frames * 2, sizeof(int16_t));
    OGG_BufferTmp = (char*)malloc((size_t)tmp_bytes);
    if (!OGG_Buffer || !OGG_BufferTmp) {
        free(OGG_Buffer);
        free(OGG_BufferTmp);
        OGG_Buffer = nullptr;
        OGG_BufferTmp = nullptr;
        release_decoder();
        free_image();
        return nullptr;
    }
    // All of this is set before the thread exists, as the thread reads it from its first block on.
    OGG_Status = 1;
    OGG_looping = loop == 1;
    OGG_Playing = 1;
    EXITOGGPLAY = 0;
    OGG_pos = 0;
    OGGTERMINATED = 0;
    if (thread) ThreadOggMixer = std::thread(ThreadOggMixerProc);
    return nullptr;
}

// Front-right channel of the Vorbis channel orders (front left is always 0).
int right_channel(int channels) {
    // With three channels, or five to eight, the centre comes second and the right third; with two
    // or four the right is second. Mono feeds both sides from its one channel.
    if (channels == 1) return 0;
    if (channels == 3 || (channels >= 5 && channels <= 8)) return 2;
    return 1;
}

// Copies `frames` frames of the waiting data to OGG_Buffer as stereo.
void to_stereo(int frames) {
    const int c = OGG_Channels;
    const int16_t* in = reinterpret_cast<const int16_t*>(OGG_BufferTmp);
    if (c == 2) {
        memcpy(OGG_Buffer, in, (size_t)frames * 4);
        return;
    }
    // Only front left and front right are kept; centre, rear and bass channels are dropped, not
    // mixed in.
    const int r = right_channel(c);
    for (int i = 0; i < frames; i++) {
        OGG_Buffer[2 * i] = in[(size_t)i * c];
        OGG_Buffer[2 * i + 1] = in[(size_t)i * c + r];
    }
}

} // namespace

static const char* const CLOSE_FIRST = "Close OGG player before";

const char* OGG_Play(const char* path, int loop) {
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) return OGG_Playing ? CLOSE_FIRST : "File doesn't exist";
    fclose(f);
    if (OGG_Playing) return CLOSE_FIRST;
    OGGFILEDATA image;
    if (!readOGGFILE(path, &image)) return nullptr;
    // The image's buffer now belongs to the stream, which frees it.
    return start_stream(image.data, image.size, loop, true);
}

// Works on a copy, so the caller may release its data as soon as this returns.
static const char* play_mem(const char* data, int size, int loop, bool thread) {
    if (OGG_Playing) return CLOSE_FIRST;
    if (!data || size < 0) return nullptr;
    char* copy = (char*)malloc(size > 0 ? (size_t)size : 1);
    if (!copy) return nullptr;
    if (size) memcpy(copy, data, (size_t)size);
    return start_stream(copy, size, loop, thread);
}

const char* OGG_PlayMem(const char* data, int size, int loop) { return play_mem(data, size, loop, true); }

// Starts no thread: the caller pulls each block with OGG_MixNext and reads it from OGG_Buffer.
const char* OGG_OpenMem(const char* data, int size, int loop) { return play_mem(data, size, loop, false); }

void OGG_Stop() {
    if (OGG_Playing) {
        if (ThreadOggMixer.joinable()) {
            // Cleared before the exit request: the other way round, a quick thread could report
            // its end first, the report would be wiped and the wait below would never finish. The
            // mixing thread must not call this itself.
            OGGTERMINATED = 0;
            EXITOGGPLAY = 1;
            while (!OGGTERMINATED) std::this_thread::sleep_for(std::chrono::microseconds(100));
            ThreadOggMixer.join();
        }
        // Only after the join, since the thread decodes from and writes to all of these.
        release_decoder();
        free_image();
        free(OGG_Buffer);
        free(OGG_BufferTmp);
        OGG_Buffer = nullptr;
        OGG_BufferTmp = nullptr;
        OGG_pos = 0;
        buffer_frames = 0;
        OGG_Status = 0;
    }
    OGG_Playing = 0;
}

// Applies from the next mixed block; blocks already queued in OpenAL keep the volume they were
// mixed with.
void OGG_SetVolume(float v) { OGG_Volume = v; }

void OGG_ApplyVolume(int frames) {
    if (!OGG_Buffer) return;
    if (frames > buffer_frames) frames = buffer_frames;
    // Read once, so that a change from another thread cannot split a block. At volume 2, a sample
    // of 20,000 becomes 40,000 and is held at 32,767; a result that is not a number becomes
    // silence.
    const float v = OGG_Volume;
    for (int i = 0; i < 2 * frames; i++) {
        float x = OGG_Buffer[i] * v;
        // Out-of-range results (a volume above 1, or not a number) are held
        // at the 16-bit limits.
        if (!(x > -32768.0f)) x = x != x ? 0.0f : -32768.0f;
        if (x > 32767.0f) x = 32767.0f;
        OGG_Buffer[i] = (int16_t)(int)x;
    }
}

// Decodes until enough bytes wait in OGG_BufferTmp, then turns them into stereo in OGG_Buffer,
// scales them and updates the levels. Requests beyond buffer_frames are cut to it.
void OGG_MixNext(int frames) {
    if (!OGG_Buffer || !OGG_BufferTmp) return;
    if (frames > buffer_frames) frames = buffer_frames;
    if (frames <= 0) return;
    const int frame_bytes = 2 * OGG_Channels;
    const int need = frames * frame_bytes;
    if (OGG_Status == 1) {
        bool early = false;
        int bitstream = 0;
        while (OGG_pos < need) {
            // Stays -1 when no decoder is open, which takes the same way out as a decoding error.
            long r = -1;
            if (decoder_open) {
                // Bounds the read to what is left of OGG_BufferTmp.
                int ask = tmp_bytes - OGG_pos;
                if (ask > 16384) ask = 16384;
                r = ov_read(&Actual, OGG_BufferTmp + OGG_pos, ask, 0, 2, 1, &bitstream);
            }
            if (r > 0) {
                OGG_pos += (int32_t)r;
                bytes_since_open += r;
                continue;
            }
            // A looped stream starts over, unless it gave nothing since the
            // last start (it would loop without end).
            const bool restart = r == 0 && OGG_looping && bytes_since_open > 0;
            release_decoder();
            // OGG_pos is kept across the restart, so the end and the new beginning meet inside one
            // block without a gap. Only a clean end loops; an error ends the stream.
            if (restart && open_decoder()) continue;
            free_image();
            early = true;
            break;
        }
        if (!early) {
            to_stereo(frames);
            // A read may overshoot the block; the surplus moves to the front for the next call,
            // with memmove because the ranges can overlap.
            memmove(OGG_BufferTmp, OGG_BufferTmp + need, (size_t)(OGG_pos - need));
            OGG_pos -= need;
        } else {
            // The last block is padded with silence: 1,000 stereo bytes left make 250 frames, and
            // the rest is zeroed. Later calls then give pure silence.
            const int have = OGG_pos / frame_bytes;
            to_stereo(have);
            memset(OGG_Buffer + 2 * have, 0, (size_t)(frames - have) * 4);
            OGG_pos = 0;
            OGG_Status = 0;
        }
    } else {
        memset(OGG_Buffer, 0, (size_t)frames * 4);
    }
    OGG_ApplyVolume(frames);
    // Measured after the volume is applied, so the levels follow what is heard.
    if (GET_EQUALIZER) SetEqualizerLevels(OGG_Buffer, frames);
}

// Tests by opening, so a file that exists but cannot be read also gives 0.
int OGG_FileExist(const char* path) {
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) return 0;
    fclose(f);
    return 1;
}

void OGG_Suspend() {}
void OGG_Resume() {}

void ThreadOggMixerProc() {
    const int frames = buffer_frames;
    const ALsizei bytes = frames * 4;
    ALuint source = 0, buffers[3] = {0, 0, 0};
    alGenSources(1, &source);
    alGenBuffers(3, buffers);
    for (int i = 0; i < 3; i++) {
        OGG_MixNext(frames);
        // OpenAL copies the data, so OGG_Buffer can be reused for the next block at once.
        alBufferData(buffers[i], AL_FORMAT_STEREO16, OGG_Buffer, bytes, OGG_Rate);
        alSourceQueueBuffers(source, 1, &buffers[i]);
    }
    alSourcePlay(source);
    while (!EXITOGGPLAY) {
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        // One played buffer is left in the queue each time: with two processed, one is refilled.
        for (int i = 0; i < processed - 1; i++) {
            ALuint b = 0;
            alSourceUnqueueBuffers(source, 1, &b);
            if (!b) break;
            OGG_MixNext(frames);
            alBufferData(b, AL_FORMAT_STEREO16, OGG_Buffer, bytes, OGG_Rate);
            alSourceQueueBuffers(source, 1, &b);
            ALint state = 0;
            alGetSourcei(source, AL_SOURCE_STATE, &state);
            // A source that has run out of queued data stops by itself and needs a new start.
            if (state != AL_PLAYING) alSourcePlay(source);
        }
        std::this_thread::sleep_for(POLL);
    }
    alSourceStop(source);
    // The source goes first, because OpenAL refuses to delete buffers still attached to one.
    alDeleteSources(1, &source);
    alDeleteBuffers(3, buffers);
    // Comes last, after the OpenAL clean-up, because OGG_Stop waits for it.
    OGGTERMINATED++;
}
