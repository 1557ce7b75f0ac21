// The sound table on OpenAL Soft's null device: slots, playing state,
// positions, opening and closing.
#include "audio/sound.h"
#include "audio/sound_files.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every test gets a freshly opened device and an empty table, so slot numbers can be predicted
// from 0.
class SoundTable : public ::testing::Test {
protected:
    void SetUp() override { InitSound(); }
    void TearDown() override { DeInitSound(); }

    // A sound of `frames` values of a quiet tone at 22,050 Hz.
    static SOUNDBUFFER* tone(int frames) {
        SOUNDBUFFER* s = NewSound();
        if (!s) return nullptr;
        std::vector<int16_t> v(frames);
        // A sawtooth from -2,500 to 2,400 that repeats every 50 values, which is 441 Hz at this
        // rate.
        for (int i = 0; i < frames; i++) v[i] = (int16_t)((i % 50) * 100 - 2500);
        // Fill takes its length in bytes: 100 values of 16 bits are passed as 200, the size read
        // back from the buffer in the first test.
        s->Fill(v.data(), frames * 2, 22050);
        return s;
    }
    static ALint source_int(const SOUNDBUFFER* s, ALenum what) {
        // Starts at -1 so that a failed query cannot look like AL_FALSE, which is 0.
        ALint v = -1;
        alGetSourcei(s->source, what, &v);
        return v;
    }
};

TEST_F(SoundTable, OpensOneDeviceAndRefillsFreedSlotsFromTheLowest) {
    ASSERT_NE(device, nullptr);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(al_sound, 1);
    EXPECT_TRUE(MainSoundOn());

    SOUNDBUFFER* s[6];
    for (int i = 0; i < 6; i++) {
        s[i] = tone(100);
        ASSERT_NE(s[i], nullptr);
        EXPECT_EQ(s[i]->slot, i);
        EXPECT_EQ(al_sound_buffers[i], s[i]);
    }
    EXPECT_TRUE(alIsSource(s[0]->source));
    ALfloat gain = 0, rolloff = -1;
    alGetSourcef(s[0]->source, AL_GAIN, &gain);
    alGetSourcef(s[0]->source, AL_ROLLOFF_FACTOR, &rolloff);
    EXPECT_EQ(gain, 1.0f);
    // With no rolloff the distance from the listener does not change the loudness, so the position
    // can be used for panning alone.
    EXPECT_EQ(rolloff, 0.0f);
    ALint freq = 0, size = 0;
    alGetBufferi(s[0]->buffer, AL_FREQUENCY, &freq);
    alGetBufferi(s[0]->buffer, AL_SIZE, &size);
    EXPECT_EQ(freq, 22050);
    EXPECT_EQ(size, 200);

    ALuint freed_source = s[3]->source;
    // Slot 3 is freed before slot 1, so the refills at 1 and then 3 show that the lowest free slot
    // is chosen, not the one freed last.
    s[3]->Free();
    s[1]->Free();
    EXPECT_FALSE(alIsSource(freed_source));
    EXPECT_EQ(al_sound_used[3], 0);
    EXPECT_EQ(al_sound_buffers[3], nullptr);
    SOUNDBUFFER* again = NewSound();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->slot, 1);
    again = NewSound();
    EXPECT_EQ(again->slot, 3);
    EXPECT_EQ(NewSound()->slot, 6);

    FreeSound(nullptr);  // ignored
    EXPECT_EQ(al_sound_used[6], 1);

    // A second InitSound keeps device, context and the live sounds' slots.
    ALCdevice* d = device;
    ALCcontext* c = context;
    InitSound();
    EXPECT_EQ(device, d);
    EXPECT_EQ(context, c);
    // Slots 0 to 6 are taken by now; a table cleared by the second InitSound would have given 0
    // here.
    EXPECT_EQ(NewSound()->slot, 7);
}

TEST_F(SoundTable, FullTableGivesNoSoundAndLoadersPassItOn) {
    for (int i = 0; i < SOUND_SLOTS; i++) ASSERT_NE(NewSound(), nullptr) << i;
    EXPECT_EQ(NewSound(), nullptr);
    // Only the rate and the bit depth are filled in, and the chunk names stay zero. The same bytes
    // load once slot 200 is free, so the null result before that comes from the full table and not
    // from the header. The rate is little-endian: 0x44, 0xac is 0xac44.
    std::string wav(44, '\0');
    wav[24] = 0x44, wav[25] = (char)0xac;  // 44,100 Hz
    wav[34] = 16;
    EXPECT_EQ(LoadWavMem(wav.data(), (int)wav.size()), nullptr);
    al_sound_buffers[200]->Free();
    SOUNDBUFFER* s = LoadWavMem(wav.data(), (int)wav.size());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->slot, 200);
}

TEST_F(SoundTable, PlayNeitherRestartsNorChangesLoopingOfAPlayingSound) {
    SOUNDBUFFER* s = tone(22050 * 5);  // five seconds: still playing while tested
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->IsPlaying(), AL_INITIAL);
    s->Play(0);
    EXPECT_EQ(s->playing, 1);
    EXPECT_EQ(s->IsPlaying(), AL_PLAYING);
    // Play sets this field to 1, and IsPlaying then stores the state it read from the source in
    // it, so the field's value depends on which call came last.
    EXPECT_EQ(s->playing, AL_PLAYING);
    s->Play(1);
    EXPECT_EQ(source_int(s, AL_LOOPING), AL_FALSE);
    EXPECT_EQ(s->IsPlaying(), AL_PLAYING);

    s->Stop();
    EXPECT_EQ(s->playing, 0);
    EXPECT_EQ(s->IsPlaying(), AL_STOPPED);  // a truth value still: only AL_PLAYING means playing
    // The loop flag is taken over now because the source is stopped; the same call on the playing
    // sound above was ignored.
    s->Play(1);
    EXPECT_EQ(source_int(s, AL_LOOPING), AL_TRUE);
    EXPECT_EQ(s->IsPlaying(), AL_PLAYING);
}

TEST_F(SoundTable, PanAndVolumeSetSourcePositionAndGain) {
    SOUNDBUFFER* s = tone(100);
    ASSERT_NE(s, nullptr);
    // The pan range 0 to 1 is mapped to x = 2 x pan - 1, so 0.25 gives -0.5 and the centre gives
    // 0.
    const struct { float pan, x; } cases[] = {{0.0f, -1.0f}, {0.5f, 0.0f}, {1.0f, 1.0f}, {0.25f, -0.5f}};
    for (const auto& c : cases) {
        s->SetPan(c.pan);
        ALfloat pos[3] = {9, 9, 9};
        alGetSourcefv(s->source, AL_POSITION, pos);
        EXPECT_FLOAT_EQ(pos[0], c.x) << c.pan;
        EXPECT_EQ(pos[1], 0.0f);
        EXPECT_EQ(pos[2], 0.0f);
    }
    s->SetVolume(0.25f);
    ALfloat gain = 0;
    alGetSourcef(s->source, AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.25f);
}

TEST_F(SoundTable, DeInitFreesEverySoundAndInitOpensAgain) {
    for (int cycle = 0; cycle < 3; cycle++) {
        SOUNDBUFFER* a = tone(100);
        SOUNDBUFFER* b = tone(100);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->slot, 0);
        EXPECT_EQ(b->slot, 1);
        // A looped sound never ends by itself, so the close below has to deal with a source that
        // is still playing.
        b->Play(1);
        DeInitSound();
        EXPECT_EQ(device, nullptr);
        EXPECT_EQ(context, nullptr);
        for (int i = 0; i < SOUND_SLOTS; i++) {
            ASSERT_EQ(al_sound_used[i], 0);
            ASSERT_EQ(al_sound_buffers[i], nullptr);
        }
        // Opens again inside the loop, so the next cycle, and TearDown after the last one, find a
        // device.
        InitSound();
        ASSERT_NE(device, nullptr);
        ASSERT_NE(context, nullptr);
    }
    StopMainSound();
    EXPECT_FALSE(MainSoundOn());
    StartMainSound();
    EXPECT_TRUE(MainSoundOn());
}

} // namespace
