// The tracker mixer rendering 60 seconds of 4-, 8-, 16- and 32-channel songs
// (MixNext blocks of one second) against libxmp rendering the same files to
// 44.1-kHz stereo with linear interpolation. Each run checks that sound
// came out.
#include <benchmark/benchmark.h>
#include <xmp.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/mixer.h"
#include "audio/periods.h"
#include "audio/playback_state.h"
#include "audio/song_list.h"
#include "audio/tracker_song.h"
#include "tools/module_writer.h"

namespace {

// A song that keeps every channel busy: notes on every row with looped
// samples, so that all voices render all the time.
std::vector<uint8_t> BusySong(int channels) {
    modwrite::SongDesc s = modwrite::Example(channels);
    for (auto &p : s.patterns)
        for (int row = 0; row < 64; row++)
            for (int ch = 0; ch < channels; ch++) {
                modwrite::Cell &c = p.cells[row][ch];
                // Rows 0, 4, 8 and so on keep the example's cells; the three rows between are
                // emptied, and the looped samples sound on through them.
                if (row % 4 == 0) continue;
                c.note = -1;
                c.instrument = 0;
                c.effect = 0;
                c.parameter = 0;
            }
    for (auto &sm : s.samples) {
        sm.values.resize(2000);
        // The values run from -100 to 99 and repeat after 200 steps, as 37 and 200 share no
        // factor. The loop of 2000 holds ten whole periods and so joins without a jump. The cast
        // comes before the subtraction because size_t would wrap below zero.
        for (size_t i = 0; i < sm.values.size(); i++) sm.values[i] = (int)((i * 37) % 200) - 100;
        sm.loopStart = 0;
        sm.loopLength = 2000;
        sm.loopType = 1;
    }
    s.tag = channels == 4 ? "M.K." : "8CHN";
    // Up to 8 channels the song is a MOD, above that an XM. BM_MixNext picks its reader by the
    // same limit, so change both together.
    return channels <= 8 ? modwrite::WriteMOD(s) : modwrite::WriteXM(s);
}

void BM_MixNext(benchmark::State &state) {
    const int channels = (int)state.range(0);
    std::vector<uint8_t> file = BusySong(channels);
    CalculesPeriodes();
    Mod *song = NewModSong();
    if (channels <= 8) ReadModSongMem((const char *)file.data(), (int)file.size(), song);
    else ReadXMSongMem((const char *)file.data(), (int)file.size(), song);
    // MixNext takes no song argument; the song is handed over through this global. It is cleared
    // before FreeModSong so that it does not point at freed memory.
    SONG = song;
    plusieurs_mod = 0;
    PLAYER_PARAMS = 1;
    ResetPlayback();
    for (auto _ : state) {
        long energy = 0;
        // Playback is not reset between iterations, so a later one goes on where the last stopped,
        // whereas the libxmp loop restarts its player each time.
        for (int s = 0; s < 60; s++) {
            const int16_t *out = MixNext(44100);
            energy += std::abs(out[1000]) + std::abs(out[50001]);
        }
        if (energy == 0) state.SkipWithError("silent mix");
        benchmark::DoNotOptimize(energy);
    }
    state.counters["song_seconds_per_s"] = benchmark::Counter(60.0 * (double)state.iterations(), benchmark::Counter::kIsRate);
    SONG = nullptr;
    FreeModSong(song);
}

void BM_Libxmp(benchmark::State &state) {
    const int channels = (int)state.range(0);
    std::vector<uint8_t> file = BusySong(channels);
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, file.data(), (long)file.size()) != 0) {
        state.SkipWithError("libxmp refused the song");
        xmp_free_context(ctx);
        return;
    }
    std::vector<int16_t> block(2 * 44100);
    for (auto _ : state) {
        xmp_start_player(ctx, 44100, 0);
        xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
        long energy = 0;
        for (int s = 0; s < 60; s++) {
            // The size is in bytes: 88200 values of 2 bytes are 176400, one second of stereo. The
            // final 0 turns off loop checking, so a song shorter than 60 seconds keeps playing.
            xmp_play_buffer(ctx, block.data(), (int)(block.size() * 2), 0);
            // The samples are interleaved, so even index 1000 is on the left channel and odd index
            // 50001 on the right.
            energy += std::abs(block[1000]) + std::abs(block[50001]);
        }
        xmp_end_player(ctx);
        if (energy == 0) state.SkipWithError("silent mix");
        benchmark::DoNotOptimize(energy);
    }
    state.counters["song_seconds_per_s"] = benchmark::Counter(60.0 * (double)state.iterations(), benchmark::Counter::kIsRate);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
}

}  // namespace

BENCHMARK(BM_MixNext)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxmp)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
