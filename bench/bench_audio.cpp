// OGG Vorbis decoding: the whole-effect decoder and the music stream's block
// decoder against a bare ov_read loop over the same file in memory.
#include "audio/ogg.h"
#include "tests/audio/audio_fixtures.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Five whole seconds at 44100 Hz, 220500 frames. The length checks and the block count below are
// all derived from this.
const int FRAMES = 44100 * 5;

const std::string& music() {
    static const std::string s = audio_fixtures::encode_ogg(2, 44100, FRAMES);
    return s;
}

// The library alone: a memory image read through minimal callbacks.
struct Mem {
    const char* p;
    size_t n, at;
};
size_t mem_read(void* d, size_t s, size_t c, void* m) {
    Mem* f = (Mem*)m;
    // Clamps the request to what is left, so a read at the end returns a short count and then 0.
    // The result is in bytes, which equals fread's item count when s is 1.
    size_t k = s * c < f->n - f->at ? s * c : f->n - f->at;
    memcpy(d, f->p + f->at, k);
    f->at += k;
    return k;
}
int mem_seek(void* m, ogg_int64_t o, int w) {
    Mem* f = (Mem*)m;
    // w follows fseek: 0 from the start, 1 from the current place, 2 from the end. The target is
    // clamped to 0..n, so the subtraction in mem_read cannot wrap.
    ogg_int64_t p = w == 0 ? o : w == 1 ? (ogg_int64_t)f->at + o : (ogg_int64_t)f->n + o;
    f->at = p < 0 ? 0 : p > (ogg_int64_t)f->n ? f->n : (size_t)p;
    return 0;
}
long mem_tell(void* m) { return (long)((Mem*)m)->at; }

long bare_decode(int word) {
    Mem m{music().data(), music().size(), 0};
    OggVorbis_File vf;
    // No close callback, since the bytes belong to the string in music() and must outlive
    // ov_clear.
    ov_callbacks cb = {mem_read, mem_seek, nullptr, mem_tell};
    // -1 can never equal an expected length, so a failed open shows up in the callers as a wrong
    // length.
    if (ov_open_callbacks(&m, &vf, nullptr, 0, cb) != 0) return -1;
    static char buf[16384];
    long total = 0, r;
    int bs = 0;
    while ((r = ov_read(&vf, buf, word == 1 ? 1024 : 16384, 0, word, 1, &bs)) > 0) total += r;
    ov_clear(&vf);
    return total;
}

void BM_BareOvRead8(benchmark::State& st) {
    for (auto _ : st) {
        long n = bare_decode(1);
        // Two channels of one byte each: 2 x 220500 = 441000 bytes.
        if (n != 2L * FRAMES) st.SkipWithError("wrong length");
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_BareOvRead8)->Unit(benchmark::kMillisecond);

void BM_LoadOGGMem(benchmark::State& st) {
    for (auto _ : st) {
        signed char* v = Load_OGGMem(music().data(), (int)music().size());
        if (!v || Size_OGG != FRAMES) st.SkipWithError("wrong decode");
        free(v);
    }
}
BENCHMARK(BM_LoadOGGMem)->Unit(benchmark::kMillisecond);

void BM_BareOvRead16(benchmark::State& st) {
    for (auto _ : st) {
        long n = bare_decode(2);
        if (n != 4L * FRAMES) st.SkipWithError("wrong length");
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_BareOvRead16)->Unit(benchmark::kMillisecond);

// The stream's one-second blocks, until the stream has ended.
void BM_StreamBlocks(benchmark::State& st) {
    for (auto _ : st) {
        if (OGG_OpenMem(music().data(), (int)music().size(), 0) != nullptr || !OGG_Playing) {
            st.SkipWithError("no stream");
            break;
        }
        int blocks = 0;
        while (OGG_Status == 1) {
            OGG_MixNext(44100);
            blocks++;
        }
        OGG_Stop();
        // 220500 / 44100 + 1 = 6: five full blocks, then one more call before the status leaves 1.
        if (blocks != FRAMES / 44100 + 1) st.SkipWithError("wrong block count");
    }
}
BENCHMARK(BM_StreamBlocks)->Unit(benchmark::kMillisecond);

} // namespace
