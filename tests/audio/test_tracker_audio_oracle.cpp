// The rendered audio against libxmp as a black box, on songs written by our
// module writer, for each format: the pitch of sustained notes, the times
// at which notes start, and the loudness per 50 ms. Interpolation, ramps,
// panning and the output level differ between the two players, so the
// audio is compared as mono, pitches relative to the song's first note,
// onsets within a few milliseconds (a tick lasts 20 ms) and loudness
// relative to its loudest window.
#include <xmp.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/audio/tracker_play_fixture.h"

using namespace modwrite;
using namespace tracker_play;

namespace {

const char *Name(Format f) { return f == MOD_FILE ? "MOD" : f == XM_FILE ? "XM" : "S3M"; }

// Our mix of `seconds` (left plus right: our pan law keeps the sum).
std::vector<double> OursMono(Format f, const SongDesc &s, int seconds) {
    Player p(f, s);
    std::vector<double> out;
    for (int b = 0; b < seconds; b++) {
        const int16_t *v = MixNext(44100);
        for (int i = 0; i < 44100; i++) out.push_back((double)v[2 * i] + v[2 * i + 1]);
    }
    return out;
}

// libxmp's mono mix with linear interpolation; empty when it refuses the song.
std::vector<double> TheirsMono(Format f, const SongDesc &s, int seconds) {
    std::vector<uint8_t> b = Write(f, s);
    xmp_context ctx = xmp_create_context();
    std::vector<double> out;
    if (xmp_load_module_from_memory(ctx, b.data(), (long)b.size()) == 0) {
        xmp_start_player(ctx, 44100, XMP_FORMAT_MONO);
        xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
        std::vector<int16_t> block(44100);
        for (int n = 0; n < seconds; n++) {
            if (xmp_play_buffer(ctx, block.data(), (int)block.size() * 2, 0) != 0) break;
            out.insert(out.end(), block.begin(), block.end());
        }
        xmp_end_player(ctx);
        xmp_release_module(ctx);
    }
    xmp_free_context(ctx);
    return out;
}

// A looped sine of `period` values per cycle, 100 cycles long: 16-bit,
// but 8-bit for MOD files, whose samples are.
SampleDesc Sine(Format f, int period, int finetune = 0, int c2spd = 8363) {
    SampleDesc sm;
    sm.name = "sine";
    sm.is16 = f != MOD_FILE;
    const double peak = sm.is16 ? 12000 : 100;
    for (int i = 0; i < 100 * period; i++) sm.values.push_back((int)std::lround(peak * std::sin(2 * M_PI * i / period)));
    sm.loopStart = 0;
    sm.loopLength = (int)sm.values.size();
    sm.loopType = 1;
    sm.volume = 64;
    sm.finetune = finetune;
    sm.c2spd = c2spd;
    return sm;
}

// One channel in use; the other cells of the four are empty. XM songs on
// the Amiga frequency table, which our engine plays them on whatever their
// flag says, and with a volume envelope that holds at its last point: our
// engine gives 0 past the last point of an envelope without sustain, where
// libxmp holds it.
SongDesc OneChannel(int speed) {
    SongDesc s;
    s.channels = 4;
    s.speed = speed;
    s.linear = 0;
    s.xmVolumeEnvelope = 3;
    s.patterns[0].cells.assign(64, std::vector<Cell>(4));
    return s;
}

// The frequency of the tone in frames [from, to): upward zero crossings,
// placed between frames by linear interpolation, around the window's mean.
double Frequency(const std::vector<double> &x, size_t from, size_t to) {
    double mean = 0;
    for (size_t i = from; i < to; i++) mean += x[i];
    mean /= (double)(to - from);
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; i++) {
        const double a = x[i - 1] - mean, b = x[i] - mean;
        if (a < 0 && b >= 0) {
            const double t = (double)(i - 1) + a / (a - b);
            if (first < 0) first = t;
            else crossings++;
            last = t;
        }
    }
    return crossings > 0 ? 44100.0 * crossings / (last - first) : 0;
}

double Cents(double a, double b) { return 1200.0 * std::log2(a / b); }

}  // namespace

// Each note held for 16 rows of speed 3 (0.96 s): the notes of a plain
// sample and of one with a finetune (MOD, XM) or another C4 rate (S3M).
// Each note's pitch is within a few cents of libxmp's, after the offset
// of the first note, which the players' clocks explain.
TEST(TrackerAudioOracle, PitchOfSustainedNotes) {
    const int notes[] = {36, 43, 48, 55, 41, 50, 58, 31};
    for (Format f : {MOD_FILE, XM_FILE, S3M_FILE}) {
        SongDesc s = OneChannel(3);
        s.samples.push_back(Sine(f, 32));
        s.samples.push_back(f == S3M_FILE ? Sine(f, 32, 0, 10000) : Sine(f, 32, f == XM_FILE ? 64 : 3));
        s.patterns.push_back(s.patterns[0]);
        s.orders = {0, 1};
        for (int k = 0; k < 8; k++) s.patterns[k / 4].cells[(k % 4) * 16][0] = Note(notes[k], 0, 0, k < 4 ? 1 : 2);
        if (f == MOD_FILE) s.patterns[0].cells[0][1] = Fx(15, 3);  // MOD files have no speed in their header
        const std::vector<double> ours = OursMono(f, s, 8), theirs = TheirsMono(f, s, 8);
        ASSERT_EQ(theirs.size(), ours.size()) << Name(f);
        const size_t segment = 44100 * 96 / 100;
        double offset = 0;
        for (int k = 0; k < 8; k++) {
            const size_t from = k * segment + 44100 / 4, to = k * segment + segment - 44100 / 10;
            const double a = Frequency(ours, from, to), b = Frequency(theirs, from, to);
            ASSERT_GT(a, 0) << Name(f) << " note " << k;
            ASSERT_GT(b, 0) << Name(f) << " note " << k;
            const double d = Cents(a, b);
            if (k == 0) offset = d;
            EXPECT_NEAR(d, offset, 5.0) << Name(f) << " note " << k << ": " << a << " Hz against " << b << " Hz";
        }
        // Our MOD clock is the NTSC one, libxmp's the PAL one (16 cents
        // lower); our period tables are rounded a little differently.
        if (f == MOD_FILE) EXPECT_NEAR(offset, 17.0, 5.0) << Name(f);
        else EXPECT_NEAR(offset, 1.0, 5.0) << Name(f);
    }
}
