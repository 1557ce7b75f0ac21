// Real playback through OpenAL Soft's wave writer (sound effects, the OGG
// stream and the tracker mixer's thread): the test program runs
// itself again with only one test selected, on a configuration (named by
// ALSOFT_CONF) that sends the mix to a 16-bit 44.1-kHz stereo WAV file, and
// the parent examines that file. OpenAL reads its configuration once per
// process, so the null device of the other tests and the wave writer cannot
// share one.
#include "audio/mixer.h"
#include "audio/ogg.h"
#include "audio/playback_state.h"
#include "audio/song_list.h"
#include "audio/sound.h"
#include "audio_fixtures.h"
#include "tools/module_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace audio_fixtures;

namespace {

const char* const CHILD_VAR = "AUDIO_WAVE_CHILD";
const char* const FILE_VAR = "AUDIO_WAVE_INPUT";
const char* const OUTPUT_VAR = "AUDIO_WAVE_OUTPUT";

bool in_child() { return getenv(CHILD_VAR) != nullptr; }

// Runs `test` of this program on the wave writer writing `wav`; `input` is
// handed to the child in AUDIO_WAVE_INPUT. Returns the child's exit status.
int run_child(const TempDir& dir, const std::string& test, const std::string& wav, const std::string& input) {
    const std::string conf = dir.file("alsoft.conf");
    write_file(conf, "[general]\ndrivers = wave\nfrequency = 44100\nchannels = stereo\nsample-type = int16\n"
                     "hrtf = false\nstereo-mode = speakers\ndither = false\noutput-limiter = false\n"
                     "[wave]\nfile = " + wav + "\n");
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "ALSOFT_", 7) != 0) env.push_back(*e);
    env.push_back("ALSOFT_DRIVERS=wave");
    env.push_back("ALSOFT_CONF=" + conf);
    env.push_back(std::string(CHILD_VAR) + "=1");
    env.push_back(std::string(FILE_VAR) + "=" + input);
    env.push_back(std::string(OUTPUT_VAR) + "=" + wav);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=" + test;
    char self[] = "/proc/self/exe";
    char* argv[] = {self, &filter[0], nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        execve(self, argv, envp.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The 16-bit stereo frames of a WAV file written by the wave writer.
std::vector<int16_t> wav_frames(const std::string& path) {
    const std::string f = read_file(path);
    std::vector<int16_t> v;
    size_t p = 12;
    while (p + 8 <= f.size()) {
        const uint32_t n = (unsigned char)f[p + 4] | (unsigned char)f[p + 5] << 8 |
                           (unsigned char)f[p + 6] << 16 | (uint32_t)(unsigned char)f[p + 7] << 24;
        if (f.compare(p, 4, "data") == 0) {
            // The data run to the end of the file, whatever its length field says.
            for (size_t i = p + 8; i + 1 < f.size(); i += 2)
                v.push_back((int16_t)(uint16_t)((unsigned char)f[i] | (unsigned char)f[i + 1] << 8));
            break;
        }
        p += 8 + n;
    }
    return v;
}

// Frames written after the first one louder than `threshold` (left plus
// right magnitudes); 0 while nothing is audible yet.
size_t audible_frames(const std::string& path, int threshold) {
    const std::vector<int16_t> v = wav_frames(path);
    const size_t frames = v.size() / 2;
    for (size_t i = 0; i < frames; i++)
        if (std::abs(v[2 * i]) + std::abs(v[2 * i + 1]) >= threshold) return frames - i;
    return 0;
}

// The child keeps the device open until the writer holds `frames` frames
// after the first audible one: the sound may start late on a loaded machine,
// by a time no fixed length of output covers. At most twenty seconds.
void wait_audible(const char* path, int threshold, size_t frames) {
    const long least = 44 + 4L * (long)frames;
    for (int i = 0; i < 2000; i++) {
        struct stat st;
        if (stat(path, &st) == 0 && st.st_size >= least && audible_frames(path, threshold) >= frames) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Waits until the sound has stopped, for at most two seconds.
void wait_end(SOUNDBUFFER* s) {
    for (int i = 0; i < 200 && s->IsPlaying() == AL_PLAYING; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); i++) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

TEST(WaveOutput, PannedEffectIsLouderOnItsSide) {
    if (in_child()) {
        InitSound();
        ASSERT_NE(device, nullptr);
        std::vector<int16_t> tone(13230);  // 0.3 s
        for (size_t i = 0; i < tone.size(); i++) tone[i] = (int16_t)(12000 * std::sin(2 * M_PI * 500 * i / 44100.0));
        for (float pan : {0.0f, 1.0f}) {
            SOUNDBUFFER* s = NewSound();
            s->Fill(tone.data(), (int)tone.size() * 2, 44100);
            s->SetPan(pan);
            s->Play(0);
            wait_end(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        DeInitSound();
        return;
    }
    TempDir dir;
    const std::string wav = dir.file("out.wav");
    ASSERT_EQ(run_child(dir, "WaveOutput.PannedEffectIsLouderOnItsSide", wav, ""), 0);
    std::vector<int16_t> out = wav_frames(wav);
    const size_t frames = out.size() / 2;
    size_t first = frames, last = 0;
    for (size_t i = 0; i < frames; i++)
        if (std::abs(out[2 * i]) + std::abs(out[2 * i + 1]) > 500) {
            if (first == frames) first = i;
            last = i;
        }
    ASSERT_LT(first + 44100 / 2, last) << "two tones expected in " << frames << " frames";
    // The first tone sits left, the second right: 0.2 s of each.
    auto energy = [&](size_t from, int ch) {
        double e = 0;
        for (size_t i = from; i < from + 8820; i++) e += (double)out[2 * i + ch] * out[2 * i + ch];
        return e;
    };
    const double ll = energy(first, 0), lr = energy(first, 1);
    const double rl = energy(last - 8820, 0), rr = energy(last - 8820, 1);
    EXPECT_GT(ll, 20 * lr) << ll << " / " << lr;
    EXPECT_GT(rr, 20 * rl) << rr << " / " << rl;
}

TEST(WaveOutput, StreamedOggMatchesTheLibraryDecode) {
    if (in_child()) {
        InitSound();
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(OGG_Play(getenv(FILE_VAR), 0), nullptr);
        ASSERT_EQ(OGG_Playing, 1);
        // The check below takes the first audible second and a little more.
        wait_audible(getenv(OUTPUT_VAR), 200, 44100 + 11025);
        DeInitSound();
        return;
    }
    TempDir dir;
    const std::string ogg = dir.file("music.ogg"), wav = dir.file("out.wav");
    ASSERT_TRUE(write_file(ogg, encode_ogg(2, 44100, 66150)));
    const std::vector<int> ref = reference_decode(ogg, 2);
    ASSERT_EQ(ref.size(), 2u * 66150);
    ASSERT_EQ(run_child(dir, "WaveOutput.StreamedOggMatchesTheLibraryDecode", wav, ogg), 0);
    std::vector<int16_t> out = wav_frames(wav);
    const size_t frames = out.size() / 2;
    size_t first = 0;
    while (first < frames && std::abs(out[2 * first]) + std::abs(out[2 * first + 1]) < 200) first++;
    const size_t window = 44100;  // the first second
    ASSERT_GT(frames, first + window + 1000) << "the stream did not play";
    // The stream's start is within a few hundred frames before the first
    // audible frame: find the lag that matches best.
    std::vector<double> want_l(window), want_r(window), want(window), got(window);
    for (size_t i = 0; i < window; i++) {
        want_l[i] = ref[2 * i], want_r[i] = ref[2 * i + 1];
        want[i] = want_l[i] + want_r[i];
    }
    std::vector<double> mono(frames);
    for (size_t i = 0; i < frames; i++) mono[i] = (double)out[2 * i] + out[2 * i + 1];
    // The lag is found on the first quarter second, then checked on the second.
    const size_t probe = window / 4;
    const std::vector<double> want_probe(want.begin(), want.begin() + probe);
    double best = -1;
    size_t best_lag = 0;
    for (size_t lag = first > 600 ? first - 600 : 0; lag <= first + 50; lag++) {
        const std::vector<double> part(mono.begin() + lag, mono.begin() + lag + probe);
        const double c = correlation(part, want_probe);
        if (c > best) best = c, best_lag = lag;
    }
    got.assign(mono.begin() + best_lag, mono.begin() + best_lag + window);
    best = correlation(got, want);
    EXPECT_GT(best, 0.98) << "lag " << best_lag;
    std::vector<double> got_l(window), got_r(window);
    for (size_t i = 0; i < window; i++) got_l[i] = out[2 * (best_lag + i)], got_r[i] = out[2 * (best_lag + i) + 1];
    const double cl = correlation(got_l, want_l), cr = correlation(got_r, want_r);
    EXPECT_GT(cl, correlation(got_l, want_r)) << "left and right swapped";
    EXPECT_GT(cl, 0.98);
    EXPECT_GT(cr, 0.98);
}

// The tracker player's thread streams MixNext blocks: what the wave writer
// receives is the mix of the same song rendered here block by block.
TEST(WaveOutput, TrackerThreadPlaysTheMixNextBlocks) {
    if (in_child()) {
        InitSound();
        ASSERT_NE(device, nullptr);
        InitMods();
        const std::string song = read_file(getenv(FILE_VAR));
        ASSERT_EQ(AddMusicMem(song.data(), (int)song.size()), 0);
        ASSERT_TRUE(InitModPlayer());
        // The check below takes two audible seconds and a little more.
        wait_audible(getenv(OUTPUT_VAR), 100, 2 * 44100 + 11025);
        FreeModPlayer();
        DeInitSound();
        return;
    }
    TempDir dir;
    const std::string mod = dir.file("song.mod"), wav = dir.file("out.wav");
    const std::vector<uint8_t> bytes = modwrite::WriteMOD(modwrite::Example(4));
    ASSERT_TRUE(write_file(mod, std::string(bytes.begin(), bytes.end())));
    // The reference: the player's start, then two blocks.
    InitMods();
    ASSERT_EQ(AddMusicMem((const char*)bytes.data(), (int)bytes.size()), 0);
    MASTERVOLUME = 1.0f;
    MASTERVOLUMEMAX = 1.0f;
    VOLUMEOP = -1;
    ASSERT_TRUE(ResetPlayback());
    std::vector<int16_t> ref;
    for (int b = 0; b < 2; b++) {
        const int16_t* block = MixNext(44100);
        ref.insert(ref.end(), block, block + 88200);
    }
    FreeModPlayer();  // releases the list and the clip table; no thread runs here
    ASSERT_EQ(run_child(dir, "WaveOutput.TrackerThreadPlaysTheMixNextBlocks", wav, mod), 0);
    std::vector<int16_t> out = wav_frames(wav);
    const size_t frames = out.size() / 2, window = 44100;
    size_t first = 0;
    while (first < frames && std::abs(out[2 * first]) + std::abs(out[2 * first + 1]) < 100) first++;
    ASSERT_GT(frames, first + 2 * window) << "the song did not play";
    std::vector<double> mono(frames), want(2 * window);
    for (size_t i = 0; i < frames; i++) mono[i] = (double)out[2 * i] + out[2 * i + 1];
    for (size_t i = 0; i < 2 * window; i++) want[i] = (double)ref[2 * i] + ref[2 * i + 1];
    // The song starts with a note: the first audible frame is near its start.
    const size_t probe = window / 4;
    const std::vector<double> want_probe(want.begin(), want.begin() + probe);
    double best = -1;
    size_t lag = 0;
    for (size_t l = first > 600 ? first - 600 : 0; l <= first + 50 && l + probe <= frames; l++) {
        const double c = correlation(std::vector<double>(mono.begin() + l, mono.begin() + l + probe), want_probe);
        if (c > best) best = c, lag = l;
    }
    // Each of the two blocks, and each side of it.
    for (size_t b = 0; b < 2; b++) {
        const size_t at = b * window;
        std::vector<double> got(mono.begin() + lag + at, mono.begin() + lag + at + window);
        std::vector<double> exp(want.begin() + at, want.begin() + at + window);
        EXPECT_GT(correlation(got, exp), 0.98) << "block " << b << ", lag " << lag;
        for (int ch = 0; ch < 2; ch++) {
            std::vector<double> g(window), e(window);
            for (size_t i = 0; i < window; i++) g[i] = out[2 * (lag + at + i) + ch], e[i] = ref[2 * (at + i) + ch];
            EXPECT_GT(correlation(g, e), 0.98) << "block " << b << " channel " << ch;
        }
    }
}

} // namespace
