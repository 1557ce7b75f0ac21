// The tracker mixer without OpenAL: the halving saturating sum, the master
// volume ramp, song switches, the frames kept after a block and the WAV
// capture (read back by sox); and the mixer thread through OpenAL Soft's
// null device.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "audio/ogg.h"
#include "audio/playback_state.h"
#include "audio/sound_files.h"
#include "audio/sound.h"
#include "tests/audio/tracker_play_fixture.h"

using namespace modwrite;
using namespace tracker_play;

TEST(TrackerMixer, HalvedSaturatingSum) {
    const struct {
        int voices;
        int value, expect;
    } cases[] = {{1, 32767, 16383}, {2, 32767, 32766}, {3, 32767, 32767}, {3, -32768, -32767}, {2, -3, -4}};
    for (auto c : cases) {
        Player p(MOD_FILE, Song1(4));
        p.song->channels = c.voices;
        for (int k = 0; k < c.voices; k++)
            for (int i = 0; i < 200; i++) ptrVoices[0][k][i] = (int16_t)c.value;
        base = 100;  // the frames are there: no tick runs
        const int16_t *out = MixNext(100);
        EXPECT_EQ(out[0], c.expect) << c.voices << " x " << c.value;
        EXPECT_EQ(out[199], c.expect);
        EXPECT_EQ(base, 0);
    }
}

TEST(TrackerMixer, MasterVolumeRamp) {
    Player p(MOD_FILE, Song1());
    VITESSE_VOLUME = 0.1f;
    SetPlayerVolume(1);
    for (int t = 1; t <= 9; t++) {
        base = 0;
        MixerTick();
        ASSERT_EQ(VOLUMEOP, 1) << t;
        ASSERT_GT(MASTERVOLUME, 0.0f);
    }
    base = 0;
    MixerTick();
    EXPECT_EQ(VOLUMEOP, -1);
    EXPECT_EQ(MASTERVOLUME, 0.0f);
    // A fade in stops at the ceiling.
    SetPlayerVolumeAt(0.5f);
    SetPlayerVolume(2);
    for (int t = 0; t < 20; t++) {
        base = 0;
        MixerTick();
    }
    EXPECT_FLOAT_EQ(MASTERVOLUME, 0.5f);
    SetPlayerVolumeAt(1.0f);
    SetPlayerVolume(4);
    base = 0;
    MixerTick();
    EXPECT_EQ(MASTERVOLUME, 1.0f);
    SetPlayerVolume(3);
    base = 0;
    MixerTick();
    EXPECT_EQ(MASTERVOLUME, 0.0f);
    MASTERVOLUME = 1.0f;
}

TEST(TrackerMixer, SongSwitchAndRepeat) {
    CalculesPeriodes();
    InitMods();
    SongDesc a = Song1(), b = Song1();
    a.patterns[0].cells[0][0] = Fx(13, 0);  // ends at once
    b.patterns[0].cells[0][0] = Fx(3, 0);  // C00 in S3M letters
    b.speed = 3;
    std::vector<uint8_t> fa = WriteMOD(a), fb = WriteS3M(b);
    ASSERT_EQ(AddMusicMem((const char *)fa.data(), (int)fa.size()), 0);
    ASSERT_EQ(AddMusicMem((const char *)fb.data(), (int)fb.size()), 1);
    memset(Voices, 0, sizeof Voices);
    ASSERT_TRUE(ResetPlayback());
    const struct {
        int params;
        int from, expect;
    } cases[] = {{0, 0, 1}, {0, 1, 0}, {1, 1, 1}, {1, 0, 0}};
    for (auto c : cases) {
        SetPlayerParam(c.params);
        SONG = Liste_mods[c.from];
        Liste_mods_n = c.from;
        pattern = raw = ticks = 0;
        new_song = 0;
        for (int t = 0; t < 6 && Liste_mods_n == c.from && !(c.from == c.expect && t > 0 && ticks == 0); t++) {
            base = 0;
            MixerTick();
        }
        EXPECT_EQ(Liste_mods_n, c.expect) << c.params << " from " << c.from;
        EXPECT_EQ(SONG.load(), Liste_mods[c.expect]);
    }
    // The S3M song brings its speed.
    EXPECT_EQ(Voices[0].speed, 6);
    SetMod(1);
    base = 0;
    MixerTick();
    EXPECT_EQ(Liste_mods_n, 1);
    EXPECT_EQ(Voices[0].speed, 3);
    EXPECT_EQ(SETMOD, -1);
    // A request outside the list is dropped; outside list mode none acts.
    SetMod(9);
    base = 0;
    MixerTick();
    EXPECT_EQ(Liste_mods_n, 1);
    plusieurs_mod = 0;
    SetMod(0);
    base = 0;
    MixerTick();
    EXPECT_EQ(Liste_mods_n, 1);
    EXPECT_EQ(SETMOD, 0);
    SETMOD = -1;
    FreeModList();
}

// An XM or S3M song's own tempo sets the tick length (int)(220,500 / 2T),
// low tempos too; a tempo of 1 would pass the voice buffers' end, so its
// tick holds 88,712 frames. A whole block then mixes within the buffers.
TEST(TrackerMixer, SongTempoAndSpeedStartTheSong) {
    const struct {
        Format format;
        int tempo, frames;
    } rows[] = {{XM_FILE, 125, 882}, {XM_FILE, 20, 5512}, {S3M_FILE, 20, 5512}, {XM_FILE, 2, 55125},
                {S3M_FILE, 31, 3556}, {XM_FILE, 1, 88712}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.tempo);
        SongDesc s = Song1();
        s.tempo = r.tempo;
        s.patterns[0].cells[0][0] = Note(48);
        Player p(r.format, s);
        EXPECT_EQ(LEN_TICK, r.frames);
        MixNext(44100);
        EXPECT_LT(base, LEN_TICK);
    }
    // The song's own speed too, 0 included: a row of one tick.
    for (Format f : {XM_FILE, S3M_FILE}) {
        SongDesc s = Song1();
        s.speed = 0;
        Player p(f, s);
        EXPECT_EQ(Voices[0].speed, 0) << f;
        p.Tick();
        EXPECT_EQ(raw, 1) << f;
        EXPECT_EQ(ticks, 0) << f;
    }
}

TEST(TrackerMixer, BlocksKeepTheirRestAndCapture) {
    SongDesc s = Song1(4, 60000, 12000);
    s.patterns[0].cells[0][0] = Note(36);
    s.patterns[0].cells[0][1] = Note(48);
    Player p(MOD_FILE, s);
    char path[] = "/tmp/tracker_capture_XXXXXX.wav";
    int fd = mkstemps(path, 4);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(SaveToWav(path));
    GET_EQUALIZER = 1;
    MixNext(44100);
    std::vector<int16_t> first(ActualBufferToBeMixed, ActualBufferToBeMixed + 88200);
    EXPECT_LT(base, LEN_TICK);
    EXPECT_EQ(base, 0) << "50 ticks of 882 frames fill the block";
    MixNext(1000);
    EXPECT_EQ(base, 2 * 882 - 1000) << "the rest waits for the next block";
    EXPECT_GT(ValueLeft.load(), 0);
    CloseSaveToWav();
    GET_EQUALIZER = 0;
    EXPECT_EQ(len_save_to_wav, (44100 + 1000) * 4);

    // sox reads the patched header: 45,100 stereo frames at 44.1 kHz.
    std::string cmd = std::string("soxi -s ") + path + " 2>/dev/null";
    FILE *f = popen(cmd.c_str(), "r");
    ASSERT_TRUE(f);
    char line[64] = {0};
    ASSERT_TRUE(fgets(line, sizeof line, f));
    pclose(f);
    EXPECT_EQ(atoi(line), 45100);
    FILE *w = fopen(path, "rb");
    ASSERT_TRUE(w);
    std::vector<int16_t> back(88200);
    fseek(w, 44, SEEK_SET);
    ASSERT_EQ(fread(back.data(), 2, back.size(), w), back.size());
    fclose(w);
    EXPECT_EQ(back, first);
    unlink(path);
}

// The player's thread through OpenAL Soft's null device.
TEST(TrackerMixerThreads, StartStopCycles) {
    InitSound();
    EXPECT_FALSE(InitModPlayer()) << "no song to play";
    for (int cycle = 0; cycle < 3; cycle++) {
        InitMods();
        SongDesc s = Song1(4, 60000);
        s.patterns[0].cells[0][0] = Note(36);
        std::vector<uint8_t> b = WriteMOD(s);
        ASSERT_EQ(AddMusicMem((const char *)b.data(), (int)b.size()), 0);
        ASSERT_TRUE(InitModPlayer());
        EXPECT_TRUE(ModPlayerRunning());
        // The first three blocks are mixed at once: the song moves on.
        for (int i = 0; i < 2000 && raw.load() == 0; i++) usleep(1000);
        EXPECT_GT(raw.load(), 0);
        FreeModPlayer();
        EXPECT_FALSE(ModPlayerRunning());
        EXPECT_EQ(TERMINATED.load(), 1);
        EXPECT_EQ(Liste_mods_nm.load(), 0);
        EXPECT_EQ(SONG.load(), nullptr);
    }
    DeInitSound();
}

namespace {

// Waits, for at most `ms` milliseconds, until `done` holds.
template <class F>
bool WaitFor(F done, int ms) {
    for (int i = 0; i < ms && !done(); i++) usleep(1000);
    return done();
}

}  // namespace

// Song requests from the main thread reach the running mixer thread: the
// thread switches at its next tick (at the latest when it mixes its next
// block, about a second later) and clears the request; a request outside
// the list is dropped.
TEST(TrackerMixerThreads, SetModSwitchesTheRunningSong) {
    InitSound();
    InitMods();
    SongDesc a = Song1(4, 60000), b = Song1(4, 60000);
    a.patterns[0].cells[0][0] = Note(36);
    b.patterns[0].cells[0][0] = Note(48);
    b.speed = 3;
    std::vector<uint8_t> fa = WriteMOD(a), fb = WriteS3M(b);
    ASSERT_EQ(AddMusicMem((const char *)fa.data(), (int)fa.size()), 0);
    ASSERT_EQ(AddMusicMem((const char *)fb.data(), (int)fb.size()), 1);
    SetPlayerParam(1);  // each song repeats
    ASSERT_TRUE(InitModPlayer());
    EXPECT_TRUE(WaitFor([] { return raw.load() > 0; }, 3000)) << "the thread mixes";
    EXPECT_EQ(Liste_mods_n.load(), 0);
    for (int want : {1, 0, 1}) {
        SetMod(want);
        EXPECT_TRUE(WaitFor([want] { return Liste_mods_n.load() == want; }, 5000)) << "switch to " << want;
        EXPECT_EQ(SONG.load(), Liste_mods[want]);
        EXPECT_TRUE(WaitFor([] { return SETMOD.load() == -1; }, 1000));
    }
    SetMod(9);
    EXPECT_TRUE(WaitFor([] { return SETMOD.load() == -1; }, 5000)) << "the request is taken and dropped";
    EXPECT_EQ(Liste_mods_n.load(), 1);
    FreeModPlayer();
    EXPECT_FALSE(ModPlayerRunning());
    SetPlayerParam(0);
    DeInitSound();
}

// A single song read while the mixer runs is handed to the thread, which
// swaps it in between two ticks; a second one handed over before the first
// was taken replaces it.
TEST(TrackerMixerThreads, SingleSongReadWhilePlayingIsSwappedIn) {
    InitSound();
    InitMods();
    SongDesc a = Song1(4, 60000), b = Song1(6, 60000);
    a.patterns[0].cells[0][0] = Note(36);
    b.patterns[0].cells[0][0] = Note(48);
    std::vector<uint8_t> fa = WriteMOD(a);
    b.tag = "6CHN";
    std::vector<uint8_t> fb = WriteMOD(b);
    ASSERT_EQ(AddMusicMem((const char *)fa.data(), (int)fa.size()), 0);
    SetPlayerParam(1);
    ASSERT_TRUE(InitModPlayer());
    EXPECT_TRUE(WaitFor([] { return raw.load() > 0; }, 3000)) << "the thread mixes";
    // Songs read while another one plays keep the channel count of their
    // own file, however the mixer's ticks fall during the read.
    int wrongChannels = 0;
    for (int i = 0; i < 100; i++) {
        Mod *m = NewModSong();
        ReadModSongMem((const char *)fb.data(), (int)fb.size(), m);
        if (m->channels != 6) wrongChannels++;
        FreeModSong(m);
    }
    EXPECT_EQ(wrongChannels, 0);
    char path[] = "/tmp/handoverXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, fb.data(), fb.size()), (ssize_t)fb.size());
    close(fd);
    ReadMod(path);
    ReadMod(path);
    unlink(path);
    EXPECT_TRUE(WaitFor([] {
        Mod *m = SONG.load();
        return m && m->channels == 6;
    }, 5000)) << "the single song is playing";
    EXPECT_EQ(plusieurs_mod.load(), 0);
    FreeModPlayer();
    EXPECT_FALSE(ModPlayerRunning());
    FreeModList();
    SetPlayerParam(0);
    DeInitSound();
}

// The player's small controls and helpers: the volume step, the suspend and
// resume calls that do nothing, the voice buffers released and made again,
// and the integer and byte helpers.
TEST(TrackerMixer, SmallControlsAndHelpers) {
    const float step = VITESSE_VOLUME.load();
    SetVolumeIncrement(0.125f);
    EXPECT_FLOAT_EQ(VITESSE_VOLUME.load(), 0.125f);
    SetVolumeIncrement(step);
    const bool running = ModPlayerRunning();
    const uint8_t playing = OGG_Playing;
    SuspendModPlayer();
    ResumeModPlayer();
    OGG_Suspend();
    OGG_Resume();
    EXPECT_EQ(ModPlayerRunning(), running);
    EXPECT_EQ(OGG_Playing, playing);
    EXPECT_FLOAT_EQ(VITESSE_VOLUME.load(), step);

    ASSERT_TRUE(AllocVoiceBuffers());
    FreeVoiceBuffers();
    for (auto &set : ptrVoices)
        for (int16_t *b : set) EXPECT_EQ(b, nullptr);
    ASSERT_TRUE(AllocVoiceBuffers());
    EXPECT_EQ(ptrVoices[1][TRACKER_VOICES - 1][VOICE_BUFFER_VALUES - 1], 0);

    const int cases[][2] = {{0, 0}, {5, 5}, {-7, 7}, {-2147483647, 2147483647}};
    for (const auto &c : cases) {
        EXPECT_EQ(ii_abs(c[0]), c[1]);
        EXPECT_EQ(int_abs(c[0]), c[1]);
    }
    unsigned char bytes[8];
    memset(bytes, 1, sizeof(bytes));
    memset2(bytes + 1, 0xAB, 3);
    const unsigned char afterFill[8] = {1, 0xAB, 0xAB, 0xAB, 1, 1, 1, 1};
    EXPECT_EQ(memcmp(bytes, afterFill, 8), 0);
    memset2(bytes, 0, 0);  // nothing
    EXPECT_EQ(memcmp(bytes, afterFill, 8), 0);
    ZeroMemory(bytes + 2, 5);
    const unsigned char afterZero[8] = {1, 0xAB, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(memcmp(bytes, afterZero, 8), 0);
}
