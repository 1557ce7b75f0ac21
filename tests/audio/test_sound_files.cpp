// WAV images by their fixed offsets, the resampler, the file and memory
// reader and the WAV writer, with sox as the reference reader.
#include "audio/sound.h"
#include "audio/sound_files.h"
#include "audio_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace audio_fixtures;

namespace {

bool have_sox() { return system("sox --version > /dev/null 2>&1") == 0; }

// sox's reading of a file as raw values of the given encoding ("signed" 16 or
// "unsigned" 8), every channel kept.
std::vector<int> sox_values(const TempDir& dir, const std::string& wav, const char* encoding, int bits) {
    const std::string raw = dir.file("sox.raw");
    const std::string cmd = "sox '" + wav + "' -t raw -e " + encoding + " -b " + std::to_string(bits) + " '" + raw +
                            "' 2> /dev/null";
    std::vector<int> v;
    if (system(cmd.c_str()) != 0) return v;
    const std::string b = read_file(raw);
    if (bits == 8)
        for (unsigned char c : b) v.push_back(c);
    else
        for (size_t i = 0; i + 1 < b.size(); i += 2)
            v.push_back((int16_t)(uint16_t)((unsigned char)b[i] | (unsigned char)b[i + 1] << 8));
    return v;
}

std::string bytes_8bit(int n) {
    std::string d;
    for (int i = 0; i < n; i++) d += (char)((i * 37 + 11) & 255);
    return d;
}
std::string bytes_16bit(int n) {
    std::string d;
    for (int i = 0; i < n; i++) put16(d, (i * 1237 - 20000) & 0xffff);
    return d;
}

std::vector<int> decode(const std::string& image, int* rate) {
    int n = 0;
    int16_t* v = DecodeWavMem(image.data(), (int)image.size(), &n, rate);
    std::vector<int> out;
    if (v) out.assign(v, v + n);
    free(v);
    return out;
}

TEST(WavFiles, FixturesDecodeAsSoxReadsTheirData) {
    if (!have_sox()) GTEST_SKIP() << "sox is not installed (tools/setup.sh installs it)";
    TempDir dir;
    const struct {
        int bits, channels, rate;
    } cases[] = {{8, 1, 22050}, {8, 2, 11025}, {16, 1, 44100}, {16, 2, 22050}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " channels");
        const std::string data = c.bits == 8 ? bytes_8bit(300 * c.channels) : bytes_16bit(300 * c.channels);
        const std::string path = dir.file("f.wav");
        ASSERT_TRUE(write_file(path, make_wav(c.bits, c.channels, c.rate, data)));
        std::vector<int> ref = sox_values(dir, path, c.bits == 8 ? "unsigned" : "signed", c.bits);
        ASSERT_EQ(ref.size(), (size_t)(300 * c.channels));
        int rate = 0;
        std::vector<int> got = decode(read_file(path), &rate);
        EXPECT_EQ(rate, c.rate);
        // One mono value per frame, the mean of the frame's channels.
        ASSERT_EQ(got.size(), ref.size() / c.channels);
        for (size_t f = 0; f < got.size(); f++) {
            int sum = 0;
            for (int k = 0; k < c.channels; k++) {
                const int r = ref[f * c.channels + k];
                sum += c.bits == 8 ? r * 128 - 16256 : r;
            }
            ASSERT_EQ(got[f], sum / c.channels) << f;
        }
    }
}

TEST(WavFiles, FixedOffsetsTrustNothingBeyondTheImage) {
    int rate = 0;
    // 8-bit mapping at its ends and middle.
    std::vector<int> v = decode(make_wav(8, 1, 22050, std::string("\x00\x7f\xff", 3)), &rate);
    EXPECT_EQ(v, (std::vector<int>{-16256, 0, 16384}));

    // Any bit count but 8 is 16-bit data: 12 bits, 3 bytes give one value.
    v = decode(make_wav(12, 1, 8000, std::string("\x34\x12\x99", 3)), &rate);
    EXPECT_EQ(v, (std::vector<int>{0x1234}));
    EXPECT_EQ(rate, 8000);

    // A length that lies is cut to the data present; a truncated image the same.
    const std::string data = bytes_16bit(10);
    EXPECT_EQ(decode(make_wav(16, 1, 44100, data, false, 1000000), &rate).size(), 10u);
    EXPECT_EQ(decode(make_wav(16, 1, 44100, data, false, 0xffffffff), &rate).size(), 10u);
    EXPECT_EQ(decode(make_wav(16, 1, 44100, data).substr(0, 44 + 7), &rate).size(), 3u);
    EXPECT_EQ(decode(make_wav(16, 1, 44100, data, false, 6), &rate).size(), 3u);

    // Under 44 bytes there is no sound at all.
    int n = -1;
    EXPECT_EQ(DecodeWavMem(make_wav(16, 1, 44100, "").data(), 43, &n, &rate), nullptr);
    EXPECT_EQ(n, 0);

    // An extra chunk before "fmt " shifts the fields: read wrongly, as the
    // fixed offsets say, but only within the image (the length at 40 is the
    // LIST chunk's "fmt " tag there, the channel count at 22 the text "FO",
    // 20,294 channels, more than the data holds: no whole frame).
    const std::string shifted = make_wav(16, 1, 44100, data, true);
    std::vector<int> w = decode(shifted, &rate);
    EXPECT_EQ(w.size(), (shifted.size() - 44) / 2 / 20294);
}

TEST(WavFiles, ResamplerFollowsItsRuleAndNeedsTwoValues) {
    const int16_t in[4] = {0, 1000, -3000, 500};
    int16_t* r = snd_rescale(in, 4, 22050);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(snd_size_after_rescale, 8);
    // Positions i * 2 / 8: the last input value is never reached.
    const int expect[8] = {0, 250, 500, 750, 1000, 0, -1000, -2000};
    for (int i = 0; i < 8; i++) EXPECT_EQ(r[i], expect[i]) << i;
    free(r);
    // From 176,400 Hz: a quarter as many values.
    r = snd_rescale(in, 4, 176400);
    EXPECT_EQ(snd_size_after_rescale, 1);
    free(r);

    EXPECT_EQ(snd_rescale(in, 1, 22050), nullptr);
    EXPECT_EQ(snd_size_after_rescale, 0);
    EXPECT_EQ(snd_rescale(in, 5, 0), nullptr);
    EXPECT_EQ(snd_rescale(in, 5, -7), nullptr);
}

TEST(WavFiles, SaveSndWritesTheStereoHeaderThatSoxReadsBack) {
    TempDir dir;
    const std::string data = bytes_16bit(500);  // 1,000 bytes
    const std::string path = dir.file("out.wav");
    ASSERT_EQ(SaveSnd(path.c_str(), data.data(), 1000), 1);
    const std::string f = read_file(path);
    ASSERT_EQ(f.size(), 1044u);
    auto u32 = [&](int o) { return (uint32_t)(unsigned char)f[o] | (uint32_t)(unsigned char)f[o + 1] << 8 |
                                   (uint32_t)(unsigned char)f[o + 2] << 16 | (uint32_t)(unsigned char)f[o + 3] << 24; };
    EXPECT_EQ(f.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(4), 1036u);
    EXPECT_EQ(f.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u32(28), 176400u);
    EXPECT_EQ(u32(40), 1000u);
    EXPECT_EQ(f.substr(44), data);

    // A file that cannot be created is not written; nothing else appears.
    EXPECT_EQ(SaveSnd(dir.file("missing/out.wav").c_str(), data.data(), 1000), 0);

    if (!have_sox()) GTEST_SKIP() << "sox is not installed (tools/setup.sh installs it)";
    std::vector<int> ref = sox_values(dir, path, "signed", 16);
    ASSERT_EQ(ref.size(), 500u);
    for (int i = 0; i < 500; i++)
        ASSERT_EQ(ref[i], (int16_t)(uint16_t)((unsigned char)data[2 * i] | (unsigned char)data[2 * i + 1] << 8));
    // An empty capture is a valid file as well.
    ASSERT_EQ(SaveSnd(path.c_str(), nullptr, 0), 1);
    EXPECT_EQ(read_file(path).size(), 44u);
    EXPECT_TRUE(sox_values(dir, path, "signed", 16).empty());
}

TEST(WavFiles, ReaderGivesZerosPastTheEndOfFileOrImage) {
    TempDir dir;
    const std::string bytes = "abcdefghij";
    ASSERT_TRUE(write_file(dir.file("r.bin"), bytes));
    SNDMyFILE* readers[2] = {SNDMyfopenMem(bytes.data(), 10), SNDMyfopen(dir.file("r.bin").c_str(), "rb")};
    for (SNDMyFILE* r : readers) {
        SCOPED_TRACE(r->file ? "file" : "memory");
        EXPECT_EQ(SNDMyfsize(r), 10);
        char buf[8];
        EXPECT_EQ(SNDMyfread(buf, 2, 3, r), 6);
        EXPECT_EQ(std::string(buf, 6), "abcdef");
        EXPECT_EQ(SNDMyftell(r), 6);
        EXPECT_EQ(SNDMyfread(buf, 4, 2, r), 8);
        EXPECT_EQ(std::string(buf, 8), std::string("ghij\0\0\0\0", 8));
        SNDMyfset(r, 1);
        EXPECT_EQ(SNDMyfread(buf, 1, 1, r), 1);
        EXPECT_EQ(buf[0], 'b');
        SNDMyfclose(r);
    }
    SNDMyFILE* none = SNDMyfopen(dir.file("nothing").c_str(), "rb");
    EXPECT_EQ(none->file, nullptr);
    SNDMyfclose(none);
}

class SoundLoaders : public ::testing::Test {
protected:
    void SetUp() override { InitSound(); }
    void TearDown() override { DeInitSound(); }
    static ALint buffer_int(const SOUNDBUFFER* s, ALenum what) {
        ALint v = -1;
        alGetBufferi(s->buffer, what, &v);
        return v;
    }
};

TEST_F(SoundLoaders, WavPlaysAtItsHeaderRateOrIsResampledToAnExplicitRate) {
    TempDir dir;
    const std::string path = dir.file("s.wav");
    ASSERT_TRUE(write_file(path, make_wav(8, 1, 22050, bytes_8bit(1000))));

    SOUNDBUFFER* s = LoadSnd(path.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(buffer_int(s, AL_FREQUENCY), 22050);
    EXPECT_EQ(buffer_int(s, AL_SIZE), 2000);

    s = LoadWav(path.c_str(), 22050);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(buffer_int(s, AL_FREQUENCY), 44100);
    EXPECT_EQ(buffer_int(s, AL_SIZE), 4000);

    // Stereo 16-bit is mixed down: 300 frames of mono at the header's rate.
    ASSERT_TRUE(write_file(path, make_wav(16, 2, 11025, bytes_16bit(600))));
    s = LoadSnd(path.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(buffer_int(s, AL_FREQUENCY), 11025);
    EXPECT_EQ(buffer_int(s, AL_SIZE), 600);
    EXPECT_EQ(buffer_int(s, AL_CHANNELS), 1);

    EXPECT_EQ(LoadSnd(dir.file("absent.wav").c_str()), nullptr);
    EXPECT_EQ(LoadWav(dir.file("absent.wav").c_str(), 22050), nullptr);
    EXPECT_EQ(LoadSndMem("RIFF", 4), nullptr);
    EXPECT_EQ(al_sound_used[2], 1);
    EXPECT_EQ(al_sound_used[3], 0);
}

TEST_F(SoundLoaders, OggEffectPlaysAtItsStreamRate) {
    const std::string ogg = encode_ogg(1, 22050, 2205);
    ASSERT_FALSE(ogg.empty());
    SOUNDBUFFER* s = LoadSndMem(ogg.data(), (int)ogg.size());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(buffer_int(s, AL_FREQUENCY), 22050);
    EXPECT_EQ(buffer_int(s, AL_SIZE), 2 * 2205);
    s = LoadSndMem(ogg.data(), (int)ogg.size(), 22050);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(buffer_int(s, AL_FREQUENCY), 44100);
    EXPECT_EQ(buffer_int(s, AL_SIZE), 4 * 2205);
}

} // namespace
