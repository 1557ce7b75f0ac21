#include "audio/sound_files.h"

#include "audio/ogg.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// ---- Reader over a file or a memory image ----

SNDMyFILE* SNDMyfopen(const char* path, const char* mode) {
    SNDMyFILE* r = new SNDMyFILE;
    r->file = path ? fopen(path, mode) : nullptr;
    return r;
}

SNDMyFILE* SNDMyfopenMem(const char* image, int size) {
    SNDMyFILE* r = new SNDMyFILE;
    r->data = image;
    r->size = image && size > 0 ? size : 0;
    return r;
}

int SNDMyfread(void* buffer, int size, int count, SNDMyFILE* reader) {
    if (size <= 0 || count <= 0) return 0;
    const int64_t want64 = (int64_t)size * count;
    const size_t want = want64 > 0x7fffffff ? 0x7fffffff : (size_t)want64;
    size_t got = 0;
    if (reader->file) {
        got = fread(buffer, 1, want, reader->file);
    } else if (reader->position < reader->size) {
        got = (size_t)(reader->size - reader->position);
        if (got > want) got = want;
        memcpy(buffer, reader->data + reader->position, got);
    }
    if (!reader->file) {
        int64_t p = (int64_t)reader->position + (int64_t)want;
        reader->position = p > reader->size ? reader->size : (int32_t)p;
    }
    memset(static_cast<char*>(buffer) + got, 0, want - got);
    return (int)want;
}

int SNDMyftell(SNDMyFILE* reader) {
    if (reader->file) return (int)ftell(reader->file);
    return reader->position;
}

void SNDMyfset(SNDMyFILE* reader, int offset) {
    if (reader->file) {
        fseek(reader->file, offset, SEEK_SET);
        return;
    }
    reader->position = offset < 0 ? 0 : offset > reader->size ? reader->size : offset;
}

int SNDMyfsize(SNDMyFILE* reader) {
    if (!reader->file) return reader->size;
    // The read position is kept: readers ask for the size midway.
    long at = ftell(reader->file);
    fseek(reader->file, 0, SEEK_END);
    long n = ftell(reader->file);
    fseek(reader->file, at < 0 ? 0 : at, SEEK_SET);
    return n < 0 ? 0 : (int)n;
}

void SNDMyfclose(SNDMyFILE* reader) {
    if (!reader) return;
    if (reader->file) fclose(reader->file);
    delete reader;
}

void ZeroMemory(void* buffer, int bytes) {
    if (bytes > 0) memset(buffer, 0, (size_t)bytes);
}

// ---- Resampling ----

int32_t snd_size_after_rescale = 0;

int16_t* snd_rescale(const int16_t* values, int count, int rate) {
    snd_size_after_rescale = 0;
    if (!values || count < 2 || rate <= 0) return nullptr;
    const float nf = 44100.0f / (float)rate * (float)count;
    // More than 2^28 values (minutes of sound from a few bytes at a tiny rate)
    // is refused rather than allocated.
    if (!(nf >= 1.0f) || nf > (float)(1 << 28)) return nullptr;
    const int n = (int)nf;
    int16_t* out = (int16_t*)malloc((size_t)n * sizeof(int16_t));
    if (!out) return nullptr;
    for (int i = 0; i < n; i++) {
        float p = (float)i * (float)(count - 2) / (float)n;
        int k = (int)p;
        float f = p - (float)k;
        float a = k < count ? values[k] : 0.0f;
        float b = k + 1 < count ? values[k + 1] : a;
        out[i] = (int16_t)(int)((b - a) * f + a);
    }
    snd_size_after_rescale = n;
    return out;
}

// ---- WAV ----

static int32_t le32(const unsigned char* p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

int16_t* DecodeWavMem(const char* image, int size, int* count, int* rate) {
    *count = 0;
    *rate = 0;
    if (!image || size < 44) return nullptr;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(image);
    const int channels = u[22] | u[23] << 8;
    const int bits = (int16_t)(u[34] | u[35] << 8);
    uint32_t len = (uint32_t)le32(u + 40);
    if (len > (uint32_t)(size - 44)) len = (uint32_t)(size - 44);
    const unsigned char* d = u + 44;
    int n = bits == 8 ? (int)len : (int)(len / 2);
    int16_t* out = (int16_t*)malloc(n > 0 ? (size_t)n * sizeof(int16_t) : 1);
    if (!out) return nullptr;
    if (bits == 8) {
        for (int i = 0; i < n; i++) out[i] = (int16_t)(d[i] * 128 - 16256);
    } else {
        for (int i = 0; i < n; i++) out[i] = (int16_t)(d[2 * i] | d[2 * i + 1] << 8);
    }
    // A file of several channels is taken frame by frame, each frame the mean
    // of its channels: its sound keeps the file's length at the file's rate
    // (the interleaved values one after another would last `channels` times
    // as long and play that much lower).
    if (channels >= 2) {
        const int frames = n / channels;
        for (int f = 0; f < frames; f++) {
            int64_t sum = 0;
            for (int c = 0; c < channels; c++) sum += out[(size_t)f * channels + c];
            out[f] = (int16_t)(sum / channels);
        }
        n = frames;
    }
    *count = n;
    *rate = le32(u + 24);
    return out;
}

// Makes a sound of n values at `rate` Hz, or null when the table is full.
static SOUNDBUFFER* make_sound(const int16_t* values, int n, int rate) {
    SOUNDBUFFER* s = NewSound();
    if (s) s->Fill(values, n * 2, rate);
    return s;
}

SOUNDBUFFER* LoadWavMem(const char* image, int size) {
    int n = 0, rate = 0;
    int16_t* v = DecodeWavMem(image, size, &n, &rate);
    if (!v) return nullptr;
    SOUNDBUFFER* s = make_sound(v, n, rate);
    free(v);
    return s;
}

SOUNDBUFFER* LoadWavMem(const char* image, int size, int rate) {
    int n = 0, header_rate = 0;
    int16_t* v = DecodeWavMem(image, size, &n, &header_rate);
    if (!v) return nullptr;
    int16_t* r = snd_rescale(v, n, rate);
    free(v);
    if (!r) return nullptr;
    SOUNDBUFFER* s = make_sound(r, snd_size_after_rescale, 44100);
    free(r);
    return s;
}

// The OGG effect in the image widened to 16 bits, or an empty vector when the
// image is not Ogg Vorbis.
static bool decode_ogg(const char* image, int size, std::vector<int16_t>* out) {
    signed char* v = Load_OGGMem(image, size);
    if (!v) return false;
    out->resize((size_t)Size_OGG);
    for (int i = 0; i < Size_OGG; i++) (*out)[i] = (int16_t)(v[i] * 256);
    free(v);
    return true;
}

// An OGG effect plays at its stream's own rate: taken as 44,100 Hz, a
// 22,050 Hz effect would play twice as fast and an octave high.
SOUNDBUFFER* LoadSndMem(const char* image, int size) {
    std::vector<int16_t> v;
    if (decode_ogg(image, size, &v)) return make_sound(v.data(), (int)v.size(), Rate_OGG);
    return LoadWavMem(image, size);
}

SOUNDBUFFER* LoadSndMem(const char* image, int size, int rate) {
    std::vector<int16_t> v;
    if (decode_ogg(image, size, &v)) {
        int16_t* r = snd_rescale(v.data(), (int)v.size(), rate);
        if (!r) return nullptr;
        SOUNDBUFFER* s = make_sound(r, snd_size_after_rescale, 44100);
        free(r);
        return s;
    }
    return LoadWavMem(image, size, rate);
}

// The whole file, or false when it cannot be read.
static bool read_file(const char* path, std::vector<char>* out) {
    OGGFILEDATA image;
    if (!readOGGFILE(path, &image)) return false;
    out->assign(image.data, image.data + image.size);
    free(image.data);
    return true;
}

SOUNDBUFFER* LoadSnd(const char* path) {
    std::vector<char> image;
    if (!read_file(path, &image)) return nullptr;
    return LoadSndMem(image.data(), (int)image.size());
}

SOUNDBUFFER* LoadWav(const char* path, int rate) {
    std::vector<char> image;
    if (!read_file(path, &image)) return nullptr;
    return LoadSndMem(image.data(), (int)image.size(), rate);
}

static void put32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

int SaveSnd(const char* path, const void* data, int length) {
    if (!path || length < 0 || (length > 0 && !data)) return 0;
    unsigned char h[44];
    memcpy(h, "RIFF", 4);
    put32(h + 4, 36u + (uint32_t)length);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    h[20] = 1, h[21] = 0;  // PCM
    h[22] = 2, h[23] = 0;  // channels
    put32(h + 24, 44100);
    put32(h + 28, 176400);
    h[32] = 4, h[33] = 0;   // block align
    h[34] = 16, h[35] = 0;  // bits per sample
    memcpy(h + 36, "data", 4);
    put32(h + 40, (uint32_t)length);
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    bool ok = fwrite(h, 1, 44, f) == 44;
    if (length > 0) ok = ok && fwrite(data, 1, (size_t)length, f) == (size_t)length;
    ok = fclose(f) == 0 && ok;
    return ok ? 1 : 0;
}
