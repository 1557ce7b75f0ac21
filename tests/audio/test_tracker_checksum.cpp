// Pins the exact output of the voice renderer and the mix: checksums of
// every voice's frames tick by tick and of MixNext blocks, on songs that use
// forward and ping-pong loops, samples that end, pitch and volume effects,
// panning and saturation. A change of any rendered value changes a sum, so
// speed work on the renderer and the mixing loop must keep them.
#include "tests/audio/tracker_play_fixture.h"

using namespace modwrite;
using namespace tracker_play;

namespace {

struct Fnv {
    uint64_t h = 1469598103934665603ull;
    void Add(const int16_t *v, size_t n) {
        for (size_t i = 0; i < n; i++) {
            h ^= (uint16_t)v[i];
            h *= 1099511628211ull;
        }
    }
};

// Example(channels) with effects of every kind on its rows, a ping-pong
// looped 16-bit sample (XM) and a sample that ends without a loop.
SongDesc Varied(Format f, int channels) {
    SongDesc s = Example(channels);
    const bool s3m = f == S3M_FILE;
    for (auto &p : s.patterns)
        for (int row = 2; row < 64; row += 8)
            for (int ch = 0; ch < channels; ch++) {
                Cell &c = p.cells[row][ch];
                switch ((row / 8 + ch) % 5) {
                case 0: c.effect = s3m ? 8 : 4, c.parameter = 0x46; break;      // vibrato
                case 1: c.effect = s3m ? 5 : 2, c.parameter = 0x03; break;      // slide down
                case 2: c.effect = s3m ? 6 : 1, c.parameter = 0x02; break;      // slide up
                case 3: c.effect = s3m ? 18 : 7, c.parameter = 0x38; break;     // tremolo
                default: c.effect = s3m ? 10 : 0, c.parameter = 0x47; break;    // arpeggio
                }
            }
    SampleDesc big;
    big.name = "big";
    big.is16 = true;
    for (int i = 0; i < 3000; i++) big.values.push_back((i * 977) % 40000 - 20000);
    big.volume = 64;
    big.loopStart = 500, big.loopLength = 1500, big.loopType = f == XM_FILE ? 2 : 1;
    s.samples.push_back(big);
    SampleDesc once;
    once.name = "once";
    for (int i = 0; i < 900; i++) once.values.push_back((i * 31) % 250 - 125);
    s.samples.push_back(once);
    for (auto &p : s.patterns)
        for (int ch = 0; ch < channels; ch++) {
            p.cells[1][ch] = Note(30 + ch, 0, 0, 4);
            p.cells[33][ch] = Note(50 + ch, 0, 0, 5);
        }
    return s;
}

// Checksums of every tick's frames of every voice over `ticks` ticks.
uint64_t VoiceSum(Format f, const SongDesc &s, int ticks) {
    Player p(f, s);
    Fnv sum;
    for (int t = 0; t < ticks; t++) {
        p.Tick();
        for (int k = 0; k < tick::VoiceCount(p.song); k++) sum.Add(ptrVoices[0][k], 2 * (size_t)LEN_TICK);
    }
    return sum.h;
}

// Checksum of MixNext blocks of uneven lengths.
uint64_t MixSum(Format f, const SongDesc &s) {
    Player p(f, s);
    Fnv sum;
    const int lengths[] = {44100, 1000, 30000, 44100, 777};
    for (int n : lengths) sum.Add(MixNext(n), 2 * (size_t)n);
    return sum.h;
}

}  // namespace

TEST(TrackerChecksum, RenderedVoicesAndMixAreUnchanged) {
    const struct {
        Format f;
        int channels;
        uint64_t voices, mix;
    } cases[] = {
        {MOD_FILE, 4, 0x5fd9a8123bb48957ull, 0x4e9186e950cb42b4ull},
        {MOD_FILE, 8, 0x45fa68fd826a646full, 0x36213f681d3b7f73ull},
        {XM_FILE, 4, 0x64760d9fe7c88335ull, 0x75be38e8599b5977ull},
        {XM_FILE, 32, 0x4b9b4410a225e30full, 0x8283815d40d77c02ull},
        {S3M_FILE, 4, 0xbb0ad0feef5652c5ull, 0x25fe3a2fdd78f7eaull},
        {S3M_FILE, 16, 0x0f93f1a99551d99aull, 0xd6e1883009255ed8ull},
    };
    for (const auto &c : cases) {
        SongDesc s = Varied(c.f, c.channels);
        if (c.f == MOD_FILE && c.channels == 8) s.tag = "8CHN";
        const uint64_t v = VoiceSum(c.f, s, 400), m = MixSum(c.f, s);
        EXPECT_EQ(v, c.voices) << c.f << " " << c.channels << " voices";
        EXPECT_EQ(m, c.mix) << c.f << " " << c.channels << " mix";
    }
}
