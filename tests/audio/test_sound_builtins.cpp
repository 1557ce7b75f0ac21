// The sound and music built-ins called as the script calls them (with the
// callee's parameter records): slot and number bounds, the song queries,
// the music volume, and the beat detector on silence and on a level jump.
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "app/prog.h"
#include "audio/ogg.h"
#include "audio/sound.h"
#include "frame/frame_resources.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_sound.h"
#include "script/script_types.h"
#include "tests/audio/tracker_play_fixture.h"

using namespace modwrite;
using namespace tracker_play;

namespace {

// Builds the parameter record that a built-in receives, one integer per argument in call order. It
// has room for four, and the pointer given by operator* is valid only while the Args object lives.
struct Args {
    Variable v[4];
    Args(std::initializer_list<int> ints) {
        int k = 0;
        for (int i : ints) v[k++].int_value = i;
    }
    Variable *operator*() { return v; }
};

std::string WriteTemp(const std::vector<uint8_t> &bytes, const char *name) {
    std::string path = std::string("/tmp/") + name;
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}

// A 16-bit mono WAV of n values.
std::vector<uint8_t> Wav(int n) {
    // Zero-filled, so only the header bytes that differ from zero need writing, and the samples
    // are silence.
    std::vector<uint8_t> b(44 + 2 * n, 0);
    // WAV numbers are little-endian: the lowest byte goes first.
    auto u32 = [&](int at, uint32_t v) { for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i)); };
    memcpy(&b[0], "RIFF", 4);
    u32(4, 36 + 2 * n);
    memcpy(&b[8], "WAVEfmt ", 8);
    u32(16, 16);
    b[20] = 1, b[22] = 1;
    u32(24, 22050);
    // Bytes per second: 22,050 values of 2 bytes each.
    u32(28, 44100);
    b[32] = 2, b[34] = 16;
    memcpy(&b[36], "data", 4);
    u32(40, 2 * n);
    return b;
}

}  // namespace

TEST(SoundBuiltins, SlotsBeforeAndAfterInit) {
    TAGSOUND = 0;
    // The built-ins put this folder in front of the names they are given, so the script's bare
    // file name finds what WriteTemp wrote.
    strcpy(the_name_of_the_bisounours, "/tmp/");
    WriteTemp(Wav(400), "builtin_effect.wav");
    Variable load[2];
    load[0].int_value = 3;
    load[1].string_value = (char *)"builtin_effect.wav";
    script_load_sound(load);
    EXPECT_EQ(Sound[3], nullptr) << "nothing before initSound";
    Args play{3, 0};
    // Number 3 is still empty here; the call only has to return.
    script_play_sound(*play);

    ASSERT_EQ(script_init_sound(nullptr), 1);
    script_load_sound(load);
    ASSERT_NE(Sound[3], nullptr);
    SOUNDBUFFER *first = Sound[3];
    const int firstSlot = first->slot;
    script_load_sound(load);
    ASSERT_NE(Sound[3], nullptr);
    // Shows the order of a reload as well: the new sound takes its slot before the old one is
    // freed. If the old one went first, its slot would be the lowest free one, would be used again
    // and would still read 1.
    EXPECT_EQ(al_sound_used[firstSlot], 0) << "the earlier sound was released";
    // Out-of-range numbers address nothing.
    for (int n : {-1, 256, 100000}) {
        // No expectation belongs to these calls; they only have to return. That sound 3 survived
        // them is seen in the checks that follow.
        load[0].int_value = n;
        script_load_sound(load);
        Args a{n, 1};
        script_play_sound(*a);
        script_free_sound(*a);
    }
    // A missing file, and a path longer than the buffer, leave the slot.
    load[0].int_value = 3;
    load[1].string_value = (char *)"no_such_file.wav";
    script_load_sound(load);
    EXPECT_NE(Sound[3], nullptr);
    std::string longName(1100, 'a');
    load[1].string_value = (char *)longName.c_str();
    script_load_sound(load);
    EXPECT_NE(Sound[3], nullptr);

    // A script start releases its sounds that do not play: restarts do not
    // fill the table.
    for (int run = 0; run < 3; run++) {
        ForgetScriptSounds();
        EXPECT_EQ(Sound[3], nullptr);
        load[1].string_value = (char *)"builtin_effect.wav";
        for (int n = 0; n < 200; n++) {
            load[0].int_value = n;
            script_load_sound(load);
        }
        // The last load of each run still has to find a free slot, which it could not do for long
        // if sounds piled up from run to run.
        EXPECT_NE(Sound[199], nullptr) << run;
    }
    // Leaves the shared sound state switched off for the tests that follow.
    ResetScriptSounds();
    script_kill_sound(nullptr);
    EXPECT_EQ(TAGSOUND, 0);
    unlink("/tmp/builtin_effect.wav");
}

TEST(SoundBuiltins, MusicAndQueries) {
    CalculesPeriodes();
    InitMods();
    strcpy(the_name_of_the_bisounours, "/tmp/");
    SongDesc s = Song1();
    // Order positions 0 and 2 play pattern 1, and position 1 plays pattern 0. A query that mixed
    // up order and pattern numbers would therefore read the wrong cell.
    s.orders = {1, 0, 1};
    // Copied before the edits below, so the two patterns differ exactly in the cells set there,
    // addressed as row and then voice.
    s.patterns.push_back(s.patterns[0]);
    s.patterns[0].cells[5][2] = Note(36, 12, 0x20);
    s.patterns[1].cells[7][1] = Note(48, 10, 0x03, 1);
    WriteTemp(WriteMOD(s), "builtin_song.mod");
    // Out-of-range music numbers, then a good one.
    Variable load[2];
    load[1].string_value = (char *)"builtin_song.mod";
    for (int n : {-1, 8}) {
        load[0].int_value = n;
        script_load_music(load);
    }
    EXPECT_EQ(Liste_mods_nm.load(), 0);
    EXPECT_EQ(script_music_voices(nullptr), 0) << "no song: 0";
    load[0].int_value = 2;
    script_load_music(load);
    // The music number chosen by the script is separate from the place in the song list: number 2
    // refers to song 0, the first one loaded.
    EXPECT_EQ(MUSIC[2], 0);
    ASSERT_EQ(Liste_mods_nm.load(), 1);

    EXPECT_EQ(script_music_voices(nullptr), 4);
    EXPECT_EQ(script_music_nbinst(nullptr), 31);
    // The note set in pattern 1 at row 7 is found at orders 0 and 2, the one in pattern 0 at order
    // 1. The last four cases step just outside the song, which has voices 0 to 3, orders 0 to 2
    // and rows 0 to 63, and expect 0.
    const struct {
        int (*host)(Variable *);
        int voice, order, row, expect;
    } cases[] = {
        {script_music_effect_at, 2, 1, 5, 12},  {script_music_effectparam_at, 2, 1, 5, 0x20},
        {script_music_effect_at, 1, 0, 7, 10},  {script_music_effect_at, 1, 2, 7, 10},
        {script_music_sample_at, 1, 2, 7, 1},   {script_music_note_at, 0, 0, 0, -1},
        {script_music_effect_at, 4, 0, 0, 0},   {script_music_effect_at, 0, 3, 0, 0},
        {script_music_effect_at, 0, 0, 64, 0},  {script_music_effect_at, -1, -1, -1, 0},
    };
    for (auto c : cases) {
        Args a{c.voice, c.order, c.row};
        EXPECT_EQ(c.host(*a), c.expect) << c.voice << " " << c.order << " " << c.row;
    }
    Args n{1, 0, 7};
    EXPECT_GT(script_music_note_at(*n), 0);
    EXPECT_GT(script_music_noteperiod_at(*n), 0);

    // Sample names stay within the string's storage.
    char small[8] = "xxxxxxx";
    Variable q[2];
    q[0].int_value = 1;
    q[1].string_value = small;
    // The storage size travels with the string and limits how much of the name may be written.
    q[1].size = 8;
    script_music_inststring(q);
    EXPECT_STREQ(small, "tone");
    // There is no sample 999, so the string keeps the name from the call before.
    q[0].int_value = 999;
    script_music_inststring(q);
    EXPECT_STREQ(small, "tone");

    // Full volume above 1, half volume at 0.5, at the next tick.
    Variable vol[1];
    vol[0].float_value = 2.0f;
    script_set_music_volume(vol);
    EXPECT_FLOAT_EQ(MASTERVOLUMEMAX.load(), 1.0f);
    vol[0].float_value = 0.5f;
    // The setter changes only the target, MASTERVOLUMEMAX; MASTERVOLUME takes it over in
    // MixerTick, so a tick has to run before it is checked.
    script_set_music_volume(vol);
    memset(Voices, 0, sizeof Voices);
    ASSERT_TRUE(ResetPlayback());
    base = 0;
    MixerTick();
    EXPECT_FLOAT_EQ(MASTERVOLUME.load(), 0.5f);
    vol[0].float_value = 1.0f;
    script_set_music_volume(vol);
    base = 0;
    MixerTick();
    Args play{2};
    script_play_music(*play);
    // SETMOD receives the song's place in the list, 0, and not the music number 2. The bad number
    // below must leave it as it is.
    EXPECT_EQ(SETMOD.load(), 0);
    Args bad{9};
    script_play_music(*bad);
    EXPECT_EQ(SETMOD.load(), 0);
    // Withdraws the requested song before the list that holds it is freed.
    SETMOD = -1;
    FreeModList();
    EXPECT_EQ(script_music_pattern(nullptr), 0);
    unlink("/tmp/builtin_song.mod");
}

TEST(SoundBuiltins, BeatDetector) {
    ResetBeatDetector();
    ResetScriptSounds();
    LEVELEDIT_TIME_DT = 1.0f;
    ValueLeft = 0;
    ValueRight = 0;
    // The previous levels start at 0: the first step sees a jump to 100.
    AddScriptSoundTime(1.0f);
    // Uses up the jump from the initial levels, so the values read next are a baseline and the
    // steady steps after it can be expected to show no beat.
    script_gold_synchro(nullptr);
    const int pos0 = script_gold_synchro_beat_time(nullptr);
    const float ang0 = script_gold_synchro_osc(nullptr), sat0 = stats_sat;
    for (int i = 0; i < 4; i++) {
        AddScriptSoundTime(1.0f);
        script_gold_synchro(nullptr);
        EXPECT_EQ(script_gold_synchro_beat(nullptr), 0) << i;
        EXPECT_EQ(script_gold_synchro_cord3(nullptr), 0);
    }
    EXPECT_EQ(script_gold_synchro_beat_time(nullptr), pos0);
    // The oscillator moves 0.03 per step here, 0.12 over the four. The absolute value accepts
    // either direction of travel.
    EXPECT_NEAR(std::fabs(script_gold_synchro_osc(nullptr) - ang0), 4 * 0.03f, 1e-5);
    // A jump of the levels: left = 100 - 1000 v / 32768 moves by far more
    // than the threshold of 40.
    ValueLeft = 20000;
    ValueRight = 20000;
    AddScriptSoundTime(1.0f);
    script_gold_synchro(nullptr);
    EXPECT_EQ(script_gold_synchro_beat(nullptr), 1);
    EXPECT_EQ(script_gold_synchro_beat_time(nullptr), pos0 + 1);
    EXPECT_EQ(script_gold_synchro_cord3(nullptr), 1);
    // The baseline was read before the four quiet steps, so this also shows that they added
    // nothing and that the beat alone added 1.
    EXPECT_EQ(stats_sat, sat0 + 1.0f);
    // The detector's state is global and would carry this jump into a later test.
    ResetBeatDetector();
    ResetScriptSounds();
}
