// OGG Vorbis effects and the music stream, on fixtures encoded by
// libvorbisenc and compared with libvorbisfile's own decode.
#include "audio/ogg.h"
#include "audio/sound.h"
#include "audio_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace audio_fixtures;

namespace {

// A fixture stream written to a file, with the reference decode.
struct Encoded {
    std::string bytes;
    std::vector<int> ref16;  // interleaved 16-bit values
    std::vector<int> ref8;   // interleaved 8-bit values
};

// Encodes one fixture and has libvorbisfile decode it at both sample widths. The file is named
// f.ogg on each call, so a second call in the same test replaces the first; the refused-starts
// test later opens that name again.
Encoded encoded(const TempDir& dir, int channels, int rate, int frames) {
    Encoded e;
    e.bytes = encode_ogg(channels, rate, frames);
    const std::string path = dir.file("f.ogg");
    write_file(path, e.bytes);
    e.ref16 = reference_decode(path, 2);
    e.ref8 = reference_decode(path, 1);
    return e;
}

// The current OGG_Buffer as a vector of 2 x frames values.
std::vector<int> block(int frames) { return std::vector<int>(OGG_Buffer, OGG_Buffer + 2 * frames); }

// Positions past the end of v read as zero, which is how the expected silence after a stream is
// built. For 66,150 stereo frames v holds 132,300 values, so a slice of 88,200 from 88,200 is
// 44,100 values of sound and then 44,100 zeros.
std::vector<int> slice(const std::vector<int>& v, size_t from, size_t n) {
    std::vector<int> s(n, 0);
    for (size_t i = 0; i < n && from + i < v.size(); i++) s[i] = v[from + i];
    return s;
}

// For tests that open a stream with OGG_OpenMem and then call OGG_MixNext themselves, so each
// block can be checked as soon as it is made, with no timing involved.
class OggStream : public ::testing::Test {
protected:
    // The player's state is global, so the stream, the volume and the level switch are put back
    // after each test, also when an ASSERT left the test early. Stopping twice is fine: several
    // tests have already called OGG_Stop themselves.
    void TearDown() override {
        OGG_Stop();
        OGG_SetVolume(1.0f);
        GET_EQUALIZER = 0;
    }
    TempDir dir;
};

TEST(OggEffects, DecodeToMonoEightBitAtTheStreamRate) {
    TempDir dir;
    // Two short streams and two of 1.5 seconds (66,150 frames at 44,100 Hz, 33,075 at 22,050 Hz),
    // each length in mono and in stereo.
    const struct {
        int channels, rate, frames;
    } cases[] = {{1, 22050, 1000}, {2, 44100, 1000}, {1, 44100, 66150}, {2, 22050, 33075}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate));
        Encoded e = encoded(dir, c.channels, c.rate, c.frames);
        // Confirms that the reference has a value for each frame and channel before the loop below
        // indexes it.
        ASSERT_EQ(e.ref8.size(), (size_t)(c.frames * c.channels));
        signed char* v = Load_OGGMem(e.bytes.data(), (int)e.bytes.size());
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(Size_OGG, c.frames);
        EXPECT_EQ(NChannels_OGG, 1);
        EXPECT_EQ(Rate_OGG, c.rate);
        for (int i = 0; i < c.frames; i++) {
            // Stereo is mixed by halving each side before adding, and each division drops its
            // fraction: 5 and 7 give 2 + 3 = 5, not 6. Adding first and halving afterwards would
            // fail this comparison.
            const int want = c.channels == 1 ? e.ref8[i] : e.ref8[2 * i] / 2 + e.ref8[2 * i + 1] / 2;
            ASSERT_EQ(v[i], want) << i;
        }
        // The decoded block belongs to the caller and is released with free.
        free(v);
    }
}

TEST(OggEffects, DataThatIsNotAWholeStreamGivesNoneOrWhatDecodes) {
    TempDir dir;
    Encoded e = encoded(dir, 2, 44100, 20000);
    EXPECT_EQ(Load_OGGMem("RIFF....WAVEfmt ", 16), nullptr);
    EXPECT_EQ(Load_OGGMem(e.bytes.data(), 0), nullptr);
    // Cut streams: nothing, or fewer frames than declared, never more.
    for (size_t cut : {e.bytes.size() / 8, e.bytes.size() / 2, e.bytes.size() - 10}) {
        signed char* v = Load_OGGMem(e.bytes.data(), (int)cut);
        // Either result is accepted for a cut stream; the frame count is looked at only when a
        // block came back, and free takes a null pointer without effect.
        if (v) {
            EXPECT_LE(Size_OGG, 20000) << cut;
        }
        free(v);
    }
}

TEST(OggEffects, CallbacksReadAndSeekWithinTheImage) {
    char data[100];
    for (int i = 0; i < 100; i++) data[i] = (char)i;
    OGGFILEDATA img;
    img.data = data;
    img.size = 100;
    // The target is held within 0 and the image size: 10 past the end gives 100, and 80 back from
    // 50 gives 0 instead of -30. The offset of 1 << 50 has to be added in 64 bits, since cut to 32
    // bits it would be 0 and leave the position at 50. An unknown whence, 7, does not move it.
    const struct {
        int start;
        long long offset;
        int whence, want;
    } seeks[] = {{50, 10, 0, 10},  {50, 10, 1, 60},   {50, -10, 2, 90}, {50, 10, 2, 100},
                 {50, -5, 0, 0},   {50, -80, 1, 0},   {50, 1LL << 50, 1, 100}, {50, 3, 7, 50}};
    for (const auto& s : seeks) {
        img.position = s.start;
        EXPECT_EQ(own_seek_func(&img, s.offset, s.whence), 0);
        EXPECT_EQ(own_tell_func(&img), s.want) << s.offset << " whence " << s.whence;
    }
    char out[16];
    img.position = 95;
    // Asks for 4 items of 4 bytes with only 5 bytes left from position 95. The result counts
    // bytes, not whole items, so it is 5 where fread would return 1.
    EXPECT_EQ(own_read_func(out, 4, 4, &img), 5u);
    EXPECT_EQ(out[0], 95);
    EXPECT_EQ(own_tell_func(&img), 100);
    // At the end of the image a read gives 0, which libvorbisfile takes as the end of the file.
    EXPECT_EQ(own_read_func(out, 1, 16, &img), 0u);
    EXPECT_EQ(own_close_func(&img), 0);
}

TEST_F(OggStream, ShortStreamGivesAFullAHalfAndThenSilentBlocks) {
    Encoded e = encoded(dir, 2, 44100, 66150);  // 1.5 s
    ASSERT_EQ(e.ref16.size(), 2u * 66150);
    ASSERT_EQ(OGG_OpenMem(e.bytes.data(), (int)e.bytes.size(), 0), nullptr);
    EXPECT_EQ(OGG_Playing, 1);
    EXPECT_EQ(OGG_Status, 1);
    EXPECT_EQ(OGG_Rate, 44100);
    // The argument counts frames, so this fills 88,200 interleaved values and leaves 22,050 frames
    // of the stream for the next block.
    OGG_MixNext(44100);
    EXPECT_EQ(block(44100), slice(e.ref16, 0, 88200));
    EXPECT_EQ(OGG_Status, 1);
    OGG_MixNext(44100);
    EXPECT_EQ(block(44100), slice(e.ref16, 88200, 88200));  // half sound, half zeros
    // The status drops in the same call that reaches the end of the stream, not in the following
    // one.
    EXPECT_EQ(OGG_Status, 0);
    // Mixing after the end is still allowed and must overwrite the old block with zeros, or the
    // last sound would be heard again.
    OGG_MixNext(44100);
    EXPECT_EQ(block(44100), std::vector<int>(88200, 0));
    OGG_Stop();
    EXPECT_EQ(OGG_Playing, 0);
    EXPECT_EQ(OGG_Buffer, nullptr);
}

TEST_F(OggStream, LoopedStreamStartsOverInsideTheSecondBlockWithoutAGap) {
    Encoded e = encoded(dir, 2, 44100, 66150);
    // Holds three passes despite its name. The four blocks below compare 352,800 values; two
    // passes have only 264,600, and slice would then expect zeros where the loop goes on playing.
    std::vector<int> twice = e.ref16;
    twice.insert(twice.end(), e.ref16.begin(), e.ref16.end());
    twice.insert(twice.end(), e.ref16.begin(), e.ref16.end());
    ASSERT_EQ(OGG_OpenMem(e.bytes.data(), (int)e.bytes.size(), 1), nullptr);
    for (int b = 0; b < 4; b++) {
        OGG_MixNext(44100);
        ASSERT_EQ(block(44100), slice(twice, (size_t)b * 88200, 88200)) << "block " << b;
        EXPECT_EQ(OGG_Status, 1);
    }
}

TEST_F(OggStream, StreamsPlayOnBothSidesAtTheirOwnRate) {
    Encoded e = encoded(dir, 1, 22050, 33075);
    ASSERT_EQ(OGG_OpenMem(e.bytes.data(), (int)e.bytes.size(), 0), nullptr);
    EXPECT_EQ(OGG_Rate, 22050);
    EXPECT_EQ(OGG_Channels, 1);
    OGG_MixNext(22050);
    for (int i = 0; i < 22050; i++) {
        ASSERT_EQ(OGG_Buffer[2 * i], e.ref16[i]) << i;
        ASSERT_EQ(OGG_Buffer[2 * i + 1], e.ref16[i]) << i;
    }
    OGG_MixNext(22050);
    // The second block starts at frame 22,050, so the last frame of the stream, 33,074, lands at
    // frame 11,024 of the block and silence begins at 11,025.
    EXPECT_EQ(OGG_Buffer[2 * 11024], e.ref16[33074]);
    EXPECT_EQ(OGG_Buffer[2 * 11025], 0);
    // Any channel count and rate of a valid stream starts and fills its
    // block: channel 0 on the left, the front right on the right.
    const struct {
        int channels, rate, right;
    } wide[] = {{9, 44100, 1}, {2, 200000, 1}};
    for (const auto& c : wide) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate));
        // A start is refused while a stream is open, so the previous one has to be stopped first.
        OGG_Stop();
        // Half a second of sound in a block of one second, so that the change to silence falls
        // inside the block and can be checked after the loop.
        const int frames = c.rate / 2;
        Encoded w = encoded(dir, c.channels, c.rate, frames);
        ASSERT_EQ(w.ref16.size(), (size_t)frames * c.channels);
        ASSERT_EQ(OGG_OpenMem(w.bytes.data(), (int)w.bytes.size(), 0), nullptr);
        EXPECT_EQ(OGG_Playing, 1);
        EXPECT_EQ(OGG_Status, 1);
        EXPECT_EQ(OGG_Rate, c.rate);
        OGG_MixNext(c.rate);
        ASSERT_NE(OGG_Buffer, nullptr);
        for (int i = 0; i < frames; i++) {
            ASSERT_EQ(OGG_Buffer[2 * i], w.ref16[(size_t)i * c.channels]) << i;
            ASSERT_EQ(OGG_Buffer[2 * i + 1], w.ref16[(size_t)i * c.channels + c.right]) << i;
        }
        EXPECT_EQ(OGG_Buffer[2 * frames], 0);
    }
}

TEST_F(OggStream, VolumeScalesTheBlockAndTheLevelsAreItsMeanAbsoluteValues) {
    Encoded e = encoded(dir, 2, 44100, 44100);
    ASSERT_EQ(OGG_OpenMem(e.bytes.data(), (int)e.bytes.size(), 0), nullptr);
    OGG_SetVolume(0.5f);
    GET_EQUALIZER = 1;
    OGG_MixNext(44100);
    double l = 0, r = 0;
    for (int i = 0; i < 44100; i++) {
        // Scaled values are cut towards zero, not rounded: -5 at half volume becomes -2. The
        // levels are summed from these scaled values, so they follow the volume.
        const int wl = (int)(e.ref16[2 * i] * 0.5f), wr = (int)(e.ref16[2 * i + 1] * 0.5f);
        ASSERT_EQ(OGG_Buffer[2 * i], wl) << i;
        ASSERT_EQ(OGG_Buffer[2 * i + 1], wr) << i;
        l += std::abs(wl);
        r += std::abs(wr);
    }
    EXPECT_EQ(ValueLeft, (int)(l / 44100));
    EXPECT_EQ(ValueRight, (int)(r / 44100));
    // Makes sure that the levels compared above come from real sound, as two zeros would also be
    // equal.
    EXPECT_GT(ValueLeft, 1000);
    // Above 1 the values are held at the 16-bit limits.
    const std::vector<int> before = block(44100);
    // The gain is applied in place to the block already halved above, which is why the copy in
    // `before` is the base. A value of 40 would become 40,000 and is held at 32,767.
    OGG_SetVolume(1000.0f);
    OGG_ApplyVolume(44100);
    for (int i = 0; i < 88200; i++)
        ASSERT_EQ(OGG_Buffer[i], std::max(-32768, std::min(32767, before[i] * 1000))) << i;
}

TEST_F(OggStream, StartsAreRefusedWhilePlayingAndFailuresLeaveNothing) {
    OGG_Stop();  // without a stream: only clears the flag
    EXPECT_EQ(OGG_Playing, 0);
    const std::string absent = dir.file("absent.ogg");
    EXPECT_STREQ(OGG_Play(absent.c_str(), 0), "File doesn't exist");
    EXPECT_EQ(OGG_FileExist(absent.c_str()), 0);

    // Not Ogg Vorbis: nothing plays, and the state is not touched.
    const std::string junk = dir.file("junk.ogg");
    write_file(junk, std::string(5000, 'x'));
    EXPECT_EQ(OGG_FileExist(junk.c_str()), 1);
    // Set by hand so that a failed start that wrote to the status would show up below.
    OGG_Status = 0;
    // A null result does not prove that a stream started: a file that exists but cannot be decoded
    // also returns null. OGG_Playing tells the two apart.
    EXPECT_EQ(OGG_Play(junk.c_str(), 0), nullptr);
    EXPECT_EQ(OGG_Playing, 0);
    EXPECT_EQ(OGG_Status, 0);
    EXPECT_EQ(OGG_PlayMem("OggS", 4, 1), nullptr);
    EXPECT_EQ(OGG_Playing, 0);

    Encoded e = encoded(dir, 2, 44100, 4410);
    ASSERT_EQ(OGG_OpenMem(e.bytes.data(), (int)e.bytes.size(), 0), nullptr);
    EXPECT_STREQ(OGG_PlayMem(e.bytes.data(), (int)e.bytes.size(), 0), "Close OGG player before");
    EXPECT_STREQ(OGG_Play(dir.file("f.ogg").c_str(), 0), "Close OGG player before");
    // The check for an open stream comes before the check for the file, so even an absent file
    // gets the message about closing the player.
    EXPECT_STREQ(OGG_Play(absent.c_str(), 0), "Close OGG player before");
    OGG_MixNext(44100);  // the stream ends inside this block and releases its decoder
    EXPECT_EQ(OGG_Status, 0);
    OGG_Stop();  // releases the rest, once
    EXPECT_EQ(OGG_Playing, 0);
}

TEST_F(OggStream, LoopOfAStreamWithoutSoundEndsInsteadOfSpinning) {
    // A valid stream with headers but no frames. Going back to its start yields no data either, so
    // a loop that kept retrying until the block was full would never return.
    Encoded e = encoded(dir, 2, 44100, 0);
    ASSERT_EQ(OGG_OpenMem(e.bytes.data(), (int)e.bytes.size(), 1), nullptr);
    OGG_MixNext(44100);
    EXPECT_EQ(OGG_Status, 0);
    EXPECT_EQ(block(44100), std::vector<int>(88200, 0));
}

// The streaming thread on the null device: start, levels read while it runs,
// volume changes, stop; and a close of the device while it streams.
TEST(OggStreamThreads, StreamStartsReportsLevelsAndStops) {
    TempDir dir;
    const std::string bytes = encode_ogg(2, 44100, 22050);
    const std::string path = dir.file("m.ogg");
    ASSERT_TRUE(write_file(path, bytes));
    InitSound();
    GET_EQUALIZER = 1;
    for (int cycle = 0; cycle < 3; cycle++) {
        // Cleared in each cycle so that a level left by the previous stream cannot pass for one
        // from this stream.
        ValueLeft = 0;
        // The middle cycle streams from the file and the other two from memory, all of them looped
        // because the fixture lasts only half a second.
        ASSERT_EQ(cycle == 1 ? OGG_Play(path.c_str(), 1) : OGG_PlayMem(bytes.data(), (int)bytes.size(), 1), nullptr);
        ASSERT_EQ(OGG_Playing, 1);
        int level = 0;
        // Waits up to 400 x 5 ms, about two seconds, for the first level above zero. The volume is
        // set on every pass so that it changes while the thread is mixing.
        for (int i = 0; i < 400 && level == 0; i++) {
            OGG_SetVolume(0.9f);
            level = ValueLeft;
            if (!level) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_GT(level, 0);
        (void)ValueRight.load();
        OGG_Stop();
        EXPECT_EQ(OGG_Playing, 0);
        EXPECT_EQ(OGGTERMINATED, 1);
    }
    // Left running on purpose: DeInitSound has to end the stream itself, without an OGG_Stop
    // before it.
    ASSERT_EQ(OGG_PlayMem(bytes.data(), (int)bytes.size(), 0), nullptr);
    DeInitSound();  // stops the stream before the context goes
    EXPECT_EQ(OGG_Playing, 0);
    EXPECT_EQ(device, nullptr);
    // This test has no fixture class, so it restores the shared settings itself.
    GET_EQUALIZER = 0;
    OGG_SetVolume(1.0f);
}

} // namespace
