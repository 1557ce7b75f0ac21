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
// of the first note, which the players' clocks explain. A MOD finetune
// row of ours is 1/16 semitone from the next, where libxmp's are 1/8: the
// finetune of 3 raises our notes by 18.75 cents, libxmp's by 37.5.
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
            const double finetune = f == MOD_FILE && k >= 4 ? -18.75 : 0.0;
            EXPECT_NEAR(d, offset + finetune, 5.0) << Name(f) << " note " << k << ": " << a << " Hz against " << b << " Hz";
        }
        // Our MOD clock is the NTSC one, libxmp's the PAL one (16 cents
        // lower); our period tables are rounded a little differently.
        if (f == MOD_FILE) EXPECT_NEAR(offset, 17.0, 5.0) << Name(f);
        else EXPECT_NEAR(offset, 1.0, 5.0) << Name(f);
    }
}

namespace {

// The frames at which a sound starts after at least 5 ms (or the start)
// below a tenth of the loudest value.
std::vector<size_t> Onsets(const std::vector<double> &x) {
    double peak = 0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    std::vector<size_t> out;
    size_t quiet = 220;
    for (size_t i = 0; i < x.size(); i++) {
        if (std::fabs(x[i]) < peak / 10) {
            quiet++;
            continue;
        }
        if (quiet >= 220) out.push_back(i);
        quiet = 0;
    }
    return out;
}

// Root mean square of every 50 ms, over the loudest of them.
std::vector<double> Loudness(const std::vector<double> &x) {
    std::vector<double> out;
    for (size_t at = 0; at + 2205 <= x.size(); at += 2205) {
        double e = 0;
        for (size_t i = at; i < at + 2205; i++) e += x[i] * x[i];
        out.push_back(std::sqrt(e / 2205));
    }
    double top = 0;
    for (double v : out) top = std::max(top, v);
    for (double &v : out) v = top > 0 ? v / top : 0;
    return out;
}

// Effect and parameter of one meaning in each format.
Cell Speed(Format f, int n) { return f == S3M_FILE ? Fx(1, n) : Fx(15, n); }
Cell Tempo(Format f, int n) { return f == S3M_FILE ? Fx(20, n) : Fx(15, n); }
Cell Extended(Format f, int x, int y) { return f == S3M_FILE ? Fx(19, x << 4 | y) : Fx(14, x << 4 | y); }

}  // namespace

// Short bursts on irregular rows, through speed and tempo changes, a
// pattern delay and a note delay: every note starts within 2 ms of
// libxmp's start (a tick is 20 to 25 ms here).
TEST(TrackerAudioOracle, NoteOnsets) {
    for (Format f : {MOD_FILE, XM_FILE, S3M_FILE}) {
        SongDesc s = OneChannel(3);
        SampleDesc burst;
        burst.name = "burst";
        burst.is16 = f != MOD_FILE;
        for (int i = 0; i < 300; i++) burst.values.push_back((i / 8) % 2 ? (burst.is16 ? 10000 : 90) : (burst.is16 ? -10000 : -90));
        s.samples.push_back(burst);
        auto &c = s.patterns[0].cells;
        for (int row : {0, 2, 3, 7, 12, 13, 20, 31, 36, 37, 44, 50, 53, 60}) c[row][0] = Note(48);
        c[26][0] = Note(48);
        c[26][0].effect = f == S3M_FILE ? 19 : 14, c[26][0].parameter = 0xD2;  // note delay of 2 ticks
        c[0][1] = Speed(f, 3);
        c[5][1] = Speed(f, 4);
        c[10][1] = Tempo(f, 100);
        c[16][1] = Extended(f, 14, 2);  // the row three times
        c[35][1] = Speed(f, 2);
        const std::vector<double> ours = OursMono(f, s, 5), theirs = TheirsMono(f, s, 5);
        const std::vector<size_t> a = Onsets(ours), b = Onsets(theirs);
        // The 15 notes, then the song's start again at 4.85 s.
        EXPECT_EQ(a.size(), 17u) << Name(f);
        EXPECT_EQ(a.size(), b.size()) << Name(f);
        for (size_t k = 0; k < a.size() && k < b.size(); k++)
            EXPECT_NEAR((double)a[k], (double)b[k], 88.0) << Name(f) << " onset " << k << " at " << a[k] / 44.1 << " ms, libxmp " << b[k] / 44.1 << " ms";
    }
}

// A sustained note through set volumes, slides down and up, a note cut and
// a quieter note: the loudness of every 50 ms follows libxmp's within a
// tenth of the loudest.
TEST(TrackerAudioOracle, LoudnessPer50ms) {
    for (Format f : {MOD_FILE, XM_FILE, S3M_FILE}) {
        SongDesc s = OneChannel(6);
        s.samples.push_back(Sine(f, 32));
        auto &c = s.patterns[0].cells;
        auto volume = [&](int row, int v) {
            if (f == MOD_FILE) c[row][0] = Fx(12, v);
            else c[row][0] = Fx(0, 0, f == XM_FILE ? 0x10 + v : v);
        };
        auto slide = [&](int row, int p) { c[row][0] = f == S3M_FILE ? Fx(4, p) : Fx(10, p); };
        c[0][0] = Note(48);
        c[0][1] = Speed(f, 6);
        volume(8, 32);
        for (int row = 16; row < 24; row++) slide(row, 0x02);
        volume(24, 48);
        for (int row = 32; row < 38; row++) slide(row, 0x10);
        c[44][0] = Extended(f, 12, 3);  // note cut at tick 3
        c[52][0] = Note(43, 0, 0, 1, f == MOD_FILE ? -1 : (f == XM_FILE ? 0x10 + 16 : 16));
        if (f == MOD_FILE) c[52][0].effect = 12, c[52][0].parameter = 16;
        const std::vector<double> a = Loudness(OursMono(f, s, 7)), b = Loudness(TheirsMono(f, s, 7));
        ASSERT_EQ(a.size(), b.size()) << Name(f);
        double total = 0;
        for (size_t k = 0; k < a.size(); k++) {
            EXPECT_NEAR(a[k], b[k], 0.1) << Name(f) << " window " << k << " (" << k * 50 << " ms)";
            total += std::fabs(a[k] - b[k]);
        }
        EXPECT_LT(total / (double)a.size(), 0.03) << Name(f);
    }
}
