// The sound and music built-ins called from compiled scene scripts, run
// interpreted and as generated code: effects before and after the device
// opens, slot and music numbers outside their ranges, song queries by order
// position, sample names kept within the script's string, the beat detector
// on silence and on a level jump, the tracker player started, switched and
// stopped by a script while its thread runs, and songs a script loads mixed
// as that thread mixes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>

#include "app/prog.h"
#include "audio/ogg.h"
#include "audio/sound.h"
#include "frame/frame_resources.h"
#include "builtins/builtins_sound.h"
#include "builtins/translate.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_native.h"
#include "script/script_types.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/audio/tracker_play_fixture.h"

using namespace modwrite;
using namespace tracker_play;

namespace {

Variable *Global(Program *p, const char *name) {
    for (int i = 0; i < p->nglobals; i++)
        if (p->globals[i].name && strcmp(p->globals[i].name, name) == 0) return &p->globals[i];
    return nullptr;
}

// A compiled script whose functions run one at a time; no diagnostics
// expected from its compilation or its runs.
class Script {
public:
    explicit Script(const char *text) {
        CleanDebug();
        program = new Program();
        ok = ScriptLoadText(program, text, Translate, Class);
        Diagnostics();
    }
    ~Script() {
        program->Release();
        delete program;
    }
    void Run(Fonction *f) {
        ASSERT_NE(f, nullptr);
        f->intExecute(nullptr, nullptr);
        Diagnostics();
    }
    int I(const char *n) { return Global(program, n)->int_value; }
    const char *S(const char *n) { return Global(program, n)->string_value; }
    Program *program;
    bool ok;

private:
    void Diagnostics() {
        for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << DebugText(i);
        CleanDebug();
    }
};

// The scene folder of these tests, with its trailing "/", removed with the
// files put in it when the program ends.
struct SceneFolder {
    std::string dir;
    std::vector<std::string> files;
    SceneFolder() {
        char tmpl[] = "/tmp/sound_script_XXXXXX";
        if (mkdtemp(tmpl)) dir = std::string(tmpl) + "/";
    }
    ~SceneFolder() {
        for (const std::string &f : files) unlink((dir + f).c_str());
        if (!dir.empty()) rmdir(dir.c_str());
    }
};
SceneFolder &Scene() {
    static SceneFolder folder;
    return folder;
}
std::string Folder() { return Scene().dir; }

void Put(const std::string &name, const std::vector<uint8_t> &bytes) {
    Scene().files.push_back(name);
    FILE *f = fopen((Folder() + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// A 16-bit mono WAV of n values.
std::vector<uint8_t> RampWav(int n) {
    std::vector<uint8_t> b(44 + 2 * n, 0);
    auto u32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
    };
    memcpy(&b[0], "RIFF", 4);
    u32(4, 36 + 2 * n);
    memcpy(&b[8], "WAVEfmt ", 8);
    u32(16, 16);
    b[20] = 1, b[22] = 1;
    u32(24, 22050);
    u32(28, 44100);
    b[32] = 2, b[34] = 16;
    memcpy(&b[36], "data", 4);
    u32(40, 2 * n);
    for (int i = 0; i < n; i++) b[44 + 2 * i + 1] = (uint8_t)(i % 64);
    return b;
}

// n 16-bit values of a saw, as the data of a WAV file.
std::string SawValues16(int n) {
    std::string d;
    for (int i = 0; i < n; i++) audio_fixtures::put16(d, (i * 1237 - 20000) & 0xffff);
    return d;
}

std::vector<uint8_t> ScriptFileBytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Runs `text` interpreted and as generated code: OPEN (which opens the
// device), then `body`, then CLOSE and the release of the script sounds.
void EachModeWithSound(const char *text, const std::function<void(Script &)> &body) {
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated code" : "interpreted");
        script_native_code_enabled = native;
        Script sc(text);
        ASSERT_TRUE(sc.ok);
        sc.Run(sc.program->open);
        ASSERT_EQ(TAGSOUND, 1);
        body(sc);
        sc.Run(sc.program->close);
        ResetScriptSounds();
    }
    script_native_code_enabled = false;
}

// A run in one mode with the device closed and an empty song list.
void EmptySongList(bool native) {
    script_native_code_enabled = native;
    TAGSOUND = 0;
    CalculesPeriodes();
    InitMods();
    for (int &m : MUSIC) m = -1;
}

int UsedSlots() {
    int n = 0;
    for (int i = 0; i < 512; i++) n += al_sound_used[i] != 0;
    return n;
}

const char kEffectsAndQueries[] =
    "{\n"
    "int inited;\n"
    "int none;\n"
    "int voices;\n"
    "int samples;\n"
    "int fx;\n"
    "int fxp;\n"
    "int fx2;\n"
    "int note;\n"
    "int period;\n"
    "int outside;\n"
    "int order;\n"
    "char name[8];\n"
    "void OPEN()\n"
    "{\n"
    "  loadSound(3,\"effect.wav\");\n"
    "  playSound(3,0);\n"
    "  loadMusic(0,\"song.mod\");\n"
    "}\n"
    "void LOOP()\n"
    "{\n"
    "  inited = initSound();\n"
    "  loadSound(3,\"effect.wav\");\n"
    "  loadSound(3,\"effect.wav\");\n"
    "  loadSound(256,\"effect.wav\");\n"
    "  loadSound(-1,\"effect.wav\");\n"
    "  loadSound(4,\"no_such_file.wav\");\n"
    "  playSound(300,1);\n"
    "  setVolumeSound(3,0.5);\n"
    "  setPanSound(3,1.0);\n"
    "  playSound(3,0);\n"
    "  stopSound(3);\n"
    "  loadMusic(-1,\"song.mod\");\n"
    "  loadMusic(8,\"song.mod\");\n"
    "  none = getMusicVoices() + getMusicNumberSamples() + getMusicEffectAt(2,1,5);\n"
    "  loadMusic(2,\"song.mod\");\n"
    "  voices = getMusicVoices();\n"
    "  samples = getMusicNumberSamples();\n"
    "  getMusicSampleString(1,name);\n"
    "  fx = getMusicEffectAt(2,1,5);\n"
    "  fxp = getMusicEffectParamAt(2,1,5);\n"
    "  fx2 = getMusicEffectAt(1,2,7);\n"
    "  note = getMusicNoteAt(1,2,7);\n"
    "  period = getMusicNotePeriodAt(1,2,7);\n"
    "  outside = getMusicEffectAt(4,0,0) + getMusicEffectAt(0,3,0) + getMusicEffectAt(0,0,64) + getMusicEffectAt(-1,-1,-1) + getMusicSampleAt(99,0,0);\n"
    "  order = getMusicPattern();\n"
    "  setMusicVolume(2.0);\n"
    "  playMusic(2);\n"
    "  playMusic(9);\n"
    "}\n"
    "void CLOSE()\n"
    "{\n"
    "  killSound();\n"
    "}\n"
    "}\n";

const char kBeats[] =
    "{\n"
    "int beat;\n"
    "int when;\n"
    "void OPEN()\n"
    "{\n"
    "}\n"
    "void LOOP()\n"
    "{\n"
    "  goldSynchro();\n"
    "  beat = goldSynchroBeat();\n"
    "  when = goldSynchroBeatTime();\n"
    "}\n"
    "void CLOSE()\n"
    "{\n"
    "}\n"
    "}\n";

const char kCords[] =
    "{\n"
    "int c1;\nint c2;\nint c3;\nint c4;\nint c5;\n"
    "void OPEN()\n"
    "{\n"
    "  goldSynchroParams(20,60);\n"
    "}\n"
    "void LOOP()\n"
    "{\n"
    "  goldSynchro();\n"
    "  c1 = goldSynchroCord1();\n"
    "  c2 = goldSynchroCord2();\n"
    "  c3 = goldSynchroCord3();\n"
    "  c4 = goldSynchroCord4();\n"
    "  c5 = goldSynchroCord5();\n"
    "}\n"
    "void CLOSE()\n"
    "{\n"
    "}\n"
    "}\n";

const char kPlayer[] =
    "{\n"
    "int order;\n"
    "int row;\n"
    "int torder;\n"
    "int trow;\n"
    "void OPEN()\n"
    "{\n"
    "  initSound();\n"
    "  loadMusic(0,\"a.mod\");\n"
    "  loadMusic(1,\"b.s3m\");\n"
    "  initMusicPlayer();\n"
    "  initMusicPlayer();\n"
    "}\n"
    "void LOOP()\n"
    "{\n"
    "  playMusic(1);\n"
    "  order = getMusicPattern();\n"
    "  row = getMusicRow();\n"
    "  torder = getTrackPattern();\n"
    "  trow = getTrackRow();\n"
    "}\n"
    "void CLOSE()\n"
    "{\n"
    "  killMusicPlayer();\n"
    "  killSound();\n"
    "}\n"
    "}\n";

const char kCellVolumes[] =
    "{\n"
    "int v[4];\n"
    "char file[16];\n"
    "void OPEN()\n"
    "{\n"
    "  loadMusic(0,file);\n"
    "  v[0] = getMusicVolumAt(2,0,3);\n"
    "  v[1] = getMusicVolumAt(2,1,3);\n"
    "  v[2] = getMusicVolumAt(1,0,3);\n"
    "  v[3] = getMusicVolumAt(9,0,3);\n"
    "}\n"
    "void LOOP()\n"
    "{\n"
    "}\n"
    "void CLOSE()\n"
    "{\n"
    "}\n"
    "}\n";

const char kOggStream[] =
    "{\n"
    "void OPEN()\n"
    "{\n"
    "  loadOGG(\"music.ogg\",1);\n"
    "}\n"
    "void LOOP()\n"
    "{\n"
    "  initSound();\n"
    "  loadOGG(\"music.ogg\",1);\n"
    "  volumeOGG(0.25);\n"
    "}\n"
    "void CLOSE()\n"
    "{\n"
    "  stopOGG();\n"
    "  killSound();\n"
    "}\n"
    "}\n";

}  // namespace

// The volume field of a cell, by order position, for songs loaded from
// their files: the S3M volume (255 where the cell has none) and the XM
// volume column (0 where none); 0 outside the song's voices.
TEST(SoundScript, CellVolumeByOrderPosition) {
    strcpy(the_name_of_the_bisounours, Folder().c_str());
    SongDesc s = Song1();
    s.orders = {1, 0};
    s.patterns.push_back(s.patterns[0]);
    s.patterns[1].cells[3][2] = Note(48, 0, 0, 1, 40);
    s.patterns[1].cells[3][1] = Note(48, 0, 0, 1, 7);
    s.patterns[0].cells[3][2] = Note(48);
    Put("vol.s3m", WriteS3M(s));
    Put("vol.xm", WriteXM(s));
    struct Row {
        const char *file;
        int want[4];
    };
    const Row rows[] = {{"vol.s3m", {40, 255, 7, 0}}, {"vol.xm", {40, 0, 7, 0}}};
    for (const Row &r : rows) {
        TAGSOUND = 0;
        InitMods();
        for (int &m : MUSIC) m = -1;
        Script sc(kCellVolumes);
        ASSERT_TRUE(sc.ok);
        strcpy(Global(sc.program, "file")->string_value, r.file);
        sc.Run(sc.program->open);
        EXPECT_EQ(Liste_mods_nm.load(), 1) << r.file;
        const int *v = Global(sc.program, "v")->int_storage;
        for (int i = 0; i < 4; i++) EXPECT_EQ(v[i], r.want[i]) << r.file << " " << i;
        FreeModList();
        ResetScriptSounds();
    }
}

// The streamed music rows: nothing before the device opens; then the file
// streams looping at the volume asked, until the stop.
TEST(SoundScriptThreads, OggMusicStartsTakesItsVolumeAndStops) {
    strcpy(the_name_of_the_bisounours, Folder().c_str());
    const std::string ogg = audio_fixtures::encode_ogg(2, 44100, 22050);
    Put("music.ogg", std::vector<uint8_t>(ogg.begin(), ogg.end()));
    TAGSOUND = 0;
    Script sc(kOggStream);
    ASSERT_TRUE(sc.ok);
    sc.Run(sc.program->open);
    EXPECT_EQ(OGG_Playing, 0);
    sc.Run(sc.program->loop);
    ASSERT_EQ(TAGSOUND, 1);
    EXPECT_EQ(OGG_Playing, 1);
    EXPECT_EQ(OGG_looping, 1);
    EXPECT_FLOAT_EQ(OGG_Volume.load(), 0.25f);
    sc.Run(sc.program->close);
    EXPECT_EQ(OGG_Playing, 0);
    EXPECT_EQ(TAGSOUND, 0);
    OGG_SetVolume(1.0f);
}

TEST(SoundScript, EffectsAndSongQueries) {
    strcpy(the_name_of_the_bisounours, Folder().c_str());
    Put("effect.wav", RampWav(400));
    SongDesc s = Song1();
    s.orders = {1, 0, 1};
    s.patterns.push_back(s.patterns[0]);
    s.patterns[0].cells[5][2] = Note(36, 12, 0x20);
    s.patterns[1].cells[7][1] = Note(48, 10, 0x03, 1);
    s.samples[0].name = "a long sample name";
    Put("song.mod", WriteMOD(s));
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated code" : "interpreted");
        EmptySongList(native);
        Script sc(kEffectsAndQueries);
        ASSERT_TRUE(sc.ok);
        const int slotsBefore = UsedSlots();

        // Before initSound nothing loads or plays; a song loads all the same.
        sc.Run(sc.program->open);
        EXPECT_EQ(Sound[3], nullptr);
        EXPECT_EQ(UsedSlots(), slotsBefore);

        sc.Run(sc.program->loop);
        EXPECT_EQ(sc.I("inited"), 1);
        EXPECT_EQ(TAGSOUND, 1);
        // Loading twice replaced the sound: one slot in use, none for the
        // numbers outside 0..255 nor for the missing file.
        ASSERT_NE(Sound[3], nullptr);
        EXPECT_EQ(Sound[4], nullptr);
        EXPECT_EQ(UsedSlots(), slotsBefore + 1);
        // initSound emptied the list (the number stays); the song loaded
        // before it is still the current song the queries read: 4 voices,
        // 31 samples and effect 12 at (2, 1, 5).
        EXPECT_EQ(MUSIC[0], 0);
        EXPECT_EQ(MUSIC[2], 0);
        EXPECT_EQ(Liste_mods_nm.load(), 1);
        EXPECT_EQ(sc.I("none"), 4 + 31 + 12) << "the current song before the next load";
        EXPECT_EQ(sc.I("voices"), 4);
        EXPECT_EQ(sc.I("samples"), 31);
        EXPECT_STREQ(sc.S("name"), "a long ") << "the name within the 8 characters of the string";
        EXPECT_EQ(sc.I("fx"), 12) << "order position 1 names pattern 0";
        EXPECT_EQ(sc.I("fxp"), 0x20);
        EXPECT_EQ(sc.I("fx2"), 10) << "order position 2 names pattern 1";
        EXPECT_GT(sc.I("note"), 0);
        EXPECT_GT(sc.I("period"), 0);
        EXPECT_EQ(sc.I("outside"), 0);
        EXPECT_EQ(sc.I("order"), 0);
        EXPECT_FLOAT_EQ(MASTERVOLUMEMAX.load(), 1.0f) << "a volume above 1 is full volume";
        EXPECT_EQ(SETMOD.load(), 0) << "playMusic(2) asks for list song 0; playMusic(9) asks nothing";
        SETMOD = -1;

        sc.Run(sc.program->close);
        EXPECT_EQ(TAGSOUND, 0);
        EXPECT_EQ(Sound[3], nullptr);
        FreeModList();
        ResetScriptSounds();
    }
    script_native_code_enabled = false;
}

// Effects loaded by a script from the scene's folder play at their file's
// own speed: a file of two channels is mixed down to one at its own length,
// and every file keeps its own rate (WAV header, Vorbis stream).
TEST(SoundScript, EffectsPlayAtTheirFilesLengthAndRate) {
    strcpy(the_name_of_the_bisounours, Folder().c_str());
    // 0.5 s at 22,050 Hz of 16-bit stereo, of 8-bit stereo and of 16-bit
    // mono; 0.25 s of a stereo and of a mono Vorbis stream at 22,050 Hz.
    Put("st16.wav", ScriptFileBytes(audio_fixtures::make_wav(16, 2, 22050, SawValues16(2 * 11025))));
    Put("st8.wav", ScriptFileBytes(audio_fixtures::make_wav(8, 2, 22050, std::string(2 * 11025, '\x90'))));
    Put("m16.wav", ScriptFileBytes(audio_fixtures::make_wav(16, 1, 22050, SawValues16(11025))));
    Put("st.ogg", ScriptFileBytes(audio_fixtures::encode_ogg(2, 22050, 5512)));
    Put("m.ogg", ScriptFileBytes(audio_fixtures::encode_ogg(1, 22050, 5512)));
    const char text[] =
        "{\n"
        "void OPEN()\n{\n  initSound();\n}\n"
        "void LOOP()\n{\n"
        "  loadSound(1,\"st16.wav\");\n  loadSound(2,\"st8.wav\");\n  loadSound(3,\"m16.wav\");\n"
        "  loadSound(4,\"st.ogg\");\n  loadSound(5,\"m.ogg\");\n"
        "}\n"
        "void CLOSE()\n{\n  killSound();\n}\n"
        "}\n";
    const struct {
        int slot, rate, frames;
    } rows[] = {{1, 22050, 11025}, {2, 22050, 11025}, {3, 22050, 11025}, {4, 22050, 5512}, {5, 22050, 5512}};
    EachModeWithSound(text, [&](Script &sc) {
        sc.Run(sc.program->loop);
        for (const auto &r : rows) {
            SCOPED_TRACE(r.slot);
            ASSERT_NE(Sound[r.slot], nullptr);
            ALint rate = 0, size = 0, channels = 0;
            alGetBufferi(Sound[r.slot]->buffer, AL_FREQUENCY, &rate);
            alGetBufferi(Sound[r.slot]->buffer, AL_SIZE, &size);
            alGetBufferi(Sound[r.slot]->buffer, AL_CHANNELS, &channels);
            EXPECT_EQ(rate, r.rate);
            EXPECT_EQ(channels, 1);
            EXPECT_EQ(size, 2 * r.frames) << "16-bit mono, one value a frame";
        }
    });
}

// A run start forgets the script's sounds: a sound that still plays, once
// or looping, goes on and is freed when it ends; a stopped one is freed at
// once.
TEST(SoundScript, RunStartLetsAOneShotSoundEnd) {
    strcpy(the_name_of_the_bisounours, Folder().c_str());
    // 20 s at 22,050 Hz: it plays past the end of the test.
    Put("long.wav", ScriptFileBytes(audio_fixtures::make_wav(16, 1, 22050, SawValues16(20 * 22050))));
    const char text[] =
        "{\n"
        "void OPEN()\n{\n  initSound();\n}\n"
        "void LOOP()\n{\n"
        "  loadSound(0,\"long.wav\");\n  loadSound(1,\"long.wav\");\n  loadSound(2,\"long.wav\");\n"
        "  playSound(0,0);\n  playSound(1,1);\n"
        "}\n"
        "void CLOSE()\n{\n  killSound();\n}\n"
        "}\n";
    EachModeWithSound(text, [](Script &sc) {
        const int before = UsedSlots();
        sc.Run(sc.program->loop);
        SOUNDBUFFER *once = Sound[0];
        ASSERT_NE(once, nullptr);
        ASSERT_EQ(once->IsPlaying(), AL_PLAYING);
        SOUNDBUFFER *looping = Sound[1];
        const int onceSlot = once->slot, loopSlot = looping->slot, idleSlot = Sound[2]->slot;
        ForgetScriptSounds();
        for (int n = 0; n < 3; n++) EXPECT_EQ(Sound[n], nullptr) << n;
        EXPECT_EQ(UsedSlots(), before + 2);
        EXPECT_EQ(al_sound_used[idleSlot], 0);
        ASSERT_EQ(al_sound_buffers[onceSlot], once);
        ASSERT_EQ(al_sound_buffers[loopSlot], looping);
        EXPECT_EQ(once->IsPlaying(), AL_PLAYING);
        EXPECT_EQ(looping->IsPlaying(), AL_PLAYING) << "the loop goes on";
        // Still playing a frame later; once each has ended, the frame frees it.
        FreeEndedScriptSounds();
        EXPECT_EQ(al_sound_buffers[onceSlot], once);
        alSourceStop(once->source);
        FreeEndedScriptSounds();
        EXPECT_EQ(al_sound_used[onceSlot], 0);
        EXPECT_EQ(al_sound_buffers[loopSlot], looping);
        alSourceStop(looping->source);
        FreeEndedScriptSounds();
        EXPECT_EQ(al_sound_used[loopSlot], 0);
        EXPECT_EQ(UsedSlots(), before);
    });
}

TEST(SoundScript, BeatDetectorOnSilenceAndOnALevelJump) {
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated code" : "interpreted");
        script_native_code_enabled = native;
        Script sc(kBeats);
        ASSERT_TRUE(sc.ok);
        ResetBeatDetector();
        ResetScriptSounds();
        LEVELEDIT_TIME_DT = 1.0f;
        ValueLeft = 0;
        ValueRight = 0;
        // The first step sees the levels rise from their start at 0.
        AddScriptSoundTime(1.0f);
        sc.Run(sc.program->loop);
        const int when = sc.I("when");
        for (int i = 0; i < 4; i++) {
            AddScriptSoundTime(1.0f);
            sc.Run(sc.program->loop);
            EXPECT_EQ(sc.I("beat"), 0) << "silence, step " << i;
            EXPECT_EQ(sc.I("when"), when);
        }
        ValueLeft = 20000;
        ValueRight = 20000;
        AddScriptSoundTime(1.0f);
        sc.Run(sc.program->loop);
        EXPECT_EQ(sc.I("beat"), 1) << "a jump of the levels";
        EXPECT_EQ(sc.I("when"), when + 1);
        // Before any step is counted a sum above 0 makes the ratio infinite,
        // held at 1.5: the scale 131,072 gives a level of 77 for 3,000, a
        // beat after the start at 0.
        ResetBeatDetector();
        ResetScriptSounds();
        nstats = 0;
        stats_sat = 1;
        ValueLeft = 3000;
        ValueRight = 3000;
        sc.Run(sc.program->loop);
        EXPECT_EQ(sc.I("beat"), 1) << "no step counted, statistics above 0";
        ValueLeft = 0;
        ValueRight = 0;
        ResetBeatDetector();
        ResetScriptSounds();
    }
    script_native_code_enabled = false;
}

// The detector's thresholds and its five conditions, step by step: each row
// the levels and statistics before one step and the conditions after it.
TEST(SoundScript, BeatDetectorThresholdsAndConditions) {
    Script sc(kCords);
    ASSERT_TRUE(sc.ok);
    ResetBeatDetector();
    ResetScriptSounds();
    LEVELEDIT_TIME_DT = 1.0f;
    sc.Run(sc.program->open);
    struct CordRow {
        int level;            // ValueLeft and ValueRight
        float stats, nstat;   // stats_sat and nstats: their ratio sets the scale
        int c1, c2, c3, c4, c5;
        const char *what;
    };
    // With stats 0 the ratio counts as 0.01, tripled: the scale k is
    // (int)(0.53 x 65536) = 34734, and a level of 1737 gives
    // left = (int)(100 - 50.009) = 49, 51 below the silence's 100.
    const CordRow rows[] = {
        {0, 0, 100, 0, 0, 1, 0, 0, "from 0 to silence (100): a jump above seuil2 60"},
        {0, 0, 100, 0, 0, 0, 0, 0, "still: decal steps below 0 and is held at 0"},
        {0, 0, 100, 1, 1, 0, 0, 0, "still: decal and decal2 rise to 5"},
        {1737, 0, 100, 1, 1, 0, 1, 0, "a change of 51: between seuil1 20 and seuil2 60 (above the default 40)"},
        {0, 1, 1, 1, 1, 0, 1, 0, "saturated statistics: fade_cyl 0.075"},
        {0, 1, 1, 1, 1, 0, 0, 1, "fade_cyl 0.15, above 0.1"},
    };
    for (const CordRow &r : rows) {
        ValueLeft = r.level;
        ValueRight = r.level;
        stats_sat = r.stats;
        nstats = r.nstat;
        sc.Run(sc.program->loop);
        EXPECT_EQ(sc.I("c1"), r.c1) << r.what;
        EXPECT_EQ(sc.I("c2"), r.c2) << r.what;
        EXPECT_EQ(sc.I("c3"), r.c3) << r.what;
        EXPECT_EQ(sc.I("c4"), r.c4) << r.what;
        EXPECT_EQ(sc.I("c5"), r.c5) << r.what;
    }
    ValueLeft = 0;
    ValueRight = 0;
    ResetBeatDetector();
    ResetScriptSounds();
}

// A MOD song and an S3M song in the scene's folder, one note each.
void PutTwoSongs(const char *mod, const char *s3m) {
    strcpy(the_name_of_the_bisounours, Folder().c_str());
    SongDesc a = Song1(4, 60000), b = Song1(4, 60000);
    a.patterns[0].cells[0][0] = Note(36);
    b.patterns[0].cells[0][0] = Note(48);
    Put(mod, WriteMOD(a));
    Put(s3m, WriteS3M(b));
}

// A run in one mode, with no device opened and no player started yet.
void FreshSoundRun(bool native) {
    script_native_code_enabled = native;
    TAGSOUND = 0;
    TAG_MODPLAYER = 0;
}

// The player's thread runs between the script's calls.
TEST(SoundScriptThreads, ScriptStartsSwitchesAndStopsThePlayer) {
    PutTwoSongs("a.mod", "b.s3m");
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated code" : "interpreted");
        FreshSoundRun(native);
        Script sc(kPlayer);
        ASSERT_TRUE(sc.ok);
        sc.Run(sc.program->open);
        ASSERT_EQ(TAG_MODPLAYER, 1);
        EXPECT_TRUE(ModPlayerRunning());
        EXPECT_EQ(PLAYER_PARAMS.load(), 1) << "songs repeat";
        EXPECT_EQ(Liste_mods_nm.load(), 2);
        sc.Run(sc.program->loop);
        for (int i = 0; i < 5000 && Liste_mods_n.load() != 1; i++) usleep(1000);
        EXPECT_EQ(Liste_mods_n.load(), 1) << "playMusic(1) reached the thread";
        for (int i = 0; i < 3000 && raw.load() == 0; i++) usleep(1000);
        sc.Run(sc.program->loop);
        EXPECT_GE(sc.I("row"), 0);
        EXPECT_LT(sc.I("row"), 64);
        EXPECT_EQ(sc.I("order"), 0);
        EXPECT_EQ(sc.I("torder"), 0);  // getTrackPattern: the same position
        EXPECT_GE(sc.I("trow"), 0);
        EXPECT_LT(sc.I("trow"), 64);
        sc.Run(sc.program->close);
        EXPECT_EQ(TAG_MODPLAYER, 0);
        EXPECT_FALSE(ModPlayerRunning());
        EXPECT_EQ(TAGSOUND, 0);
        // With the player stopped and no song the queries give the position
        // where it was left.
        raw = 25;
        pattern = 1;
        sc.Run(sc.program->loop);
        EXPECT_EQ(sc.I("row"), 25);
        EXPECT_EQ(sc.I("trow"), 25);
        EXPECT_EQ(sc.I("order"), 1);
        raw = 0;
        pattern = 0;
        SETMOD = -1;
        SetPlayerParam(0);
    }
    script_native_code_enabled = false;
}

// "initSound" while the tracker plays empties the song list: the next song
// loaded takes index 0 and becomes the current song, while the songs of the
// emptied list, which the player may still be playing, go when it stops.
TEST(SoundScriptThreads, InitSoundWhilePlayingEmptiesTheSongList) {
    PutTwoSongs("list_a.mod", "list_b.s3m");
    const char text[] =
        "{\n"
        "int again;\n"
        "void OPEN()\n{\n"
        "  initSound();\n  loadMusic(0,\"list_a.mod\");\n  loadMusic(1,\"list_b.s3m\");\n  initMusicPlayer();\n"
        "}\n"
        "void LOOP()\n{\n  again = initSound();\n  loadMusic(2,\"list_b.s3m\");\n}\n"
        "void CLOSE()\n{\n  killMusicPlayer();\n  killSound();\n}\n"
        "}\n";
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "generated code" : "interpreted");
        FreshSoundRun(native);
        Script sc(text);
        ASSERT_TRUE(sc.ok);
        sc.Run(sc.program->open);
        ASSERT_TRUE(ModPlayerRunning());
        ASSERT_EQ(Liste_mods_nm.load(), 2);
        Mod *first = SONG.load();
        sc.Run(sc.program->loop);
        EXPECT_EQ(sc.I("again"), 1);
        EXPECT_TRUE(ModPlayerRunning());
        EXPECT_EQ(Liste_mods_nm.load(), 1) << "the list started again from empty";
        EXPECT_EQ(MUSIC[2], 0);
        ASSERT_NE(ListSong(0), nullptr);
        EXPECT_NE(ListSong(0), first);
        EXPECT_EQ(SONG.load(), ListSong(0)) << "the first song after an add is the current one";
        EXPECT_TRUE(SONG.load()->isS3M);
        usleep(20000);  // the mixer plays on
        sc.Run(sc.program->close);
        EXPECT_FALSE(ModPlayerRunning());
        EXPECT_EQ(Liste_mods_nm.load(), 0);
    }
    script_native_code_enabled = false;
}

namespace {

// A script that loads the scene's song and reads where the player is.
const char kPlayedSong[] =
    "{\n"
    "int order;\n"
    "int row;\n"
    "char file[16];\n"
    "void OPEN()\n{\n  loadMusic(0,file);\n}\n"
    "void LOOP()\n{\n  order = getMusicPattern();\n  row = getMusicRow();\n}\n"
    "void CLOSE()\n{\n}\n"
    "}\n";

// The left values of one tick of the mix: the loudest, how many are 0, and
// how often they turn from rising to falling or back.
struct PlayedTick {
    int peak = 0;
    int silent = 0;
    int turns = 0;
};

// Mixes `ticks` ticks of the current song as the player's thread does from
// its start, and measures the last one.
PlayedTick MixPlayedTicks(int ticks) {
    PlayedTick last;
    EXPECT_TRUE(ResetPlayback());
    MASTERVOLUME = 1.0f;
    MASTERVOLUMEMAX = 1.0f;
    VOLUMEOP = -1;
    for (int t = 0; t < ticks; t++) {
        const int16_t *v = MixNext(LEN_TICK);
        if (t + 1 < ticks) continue;
        int direction = 0;
        for (int f = 0; f < LEN_TICK; f++) {
            const int l = std::abs((int)v[2 * f]);
            last.peak = std::max(last.peak, l);
            last.silent += l == 0;
            const int change = f > 0 ? v[2 * f] - v[2 * f - 2] : 0;
            const int now = change > 0 ? 1 : change < 0 ? -1 : direction;
            last.turns += direction != 0 && now != direction;
            direction = now;
        }
    }
    return last;
}

// One sample of `n` values, all `value`, with the loop asked.
SongDesc PlayedLoopSong(int n, int value, int loopStart, int loopLength, int loopType = 0) {
    SongDesc s = Song1(4, 0);
    s.samples[0].is16 = false;
    s.samples[0].values.assign((size_t)n, value);
    s.samples[0].loopStart = loopStart, s.samples[0].loopLength = loopLength, s.samples[0].loopType = loopType;
    s.xmVolumeEnvelope = 0;
    s.patterns[0].cells[0][0] = Note(48);
    return s;
}

// An XM sample of 16-bit values rising by 10, with a ping-pong loop 1000 +
// 100: the tick through its turn rises, then falls.
SongDesc PlayedRampSong() {
    SongDesc s = PlayedLoopSong(1200, 0, 1000, 100, 2);
    s.samples[0].is16 = true;
    for (int i = 0; i < 1200; i++) s.samples[0].values[(size_t)i] = 10 * i;
    return s;
}

// Row 0 a note with the volume slide D05 of Song1's instrument (volume 48),
// then `second` and a D00.
SongDesc PlayedSlideSong(const Cell &second) {
    SongDesc s = Song1(4, 60000);
    s.patterns[0].cells[0][0] = Note(36, 4, 0x05);
    s.patterns[0].cells[1][0] = second;
    s.patterns[0].cells[2][0] = Fx(4, 0x00);
    return s;
}

}  // namespace

// Songs a script loads from the scene's folder, mixed as the player's thread
// mixes them: each row a song, the tick measured, whether it sounds and how
// many of its frames are silent, and the row the script then reads.
TEST(SoundScript, LoadedSongsPlayTheirLoopsAndSlides) {
    strcpy(the_name_of_the_bisounours, Folder().c_str());
    const int kTicksPerRow = 6, kWholeTick = 882;
    struct PlayedRow {
        const char *what;
        Format format;
        SongDesc song;
        int ticks;
        bool sounds;
        int silentMin, silentMax;
        int turnsMax;
    };
    const int kAnyTurns = kWholeTick;
    const PlayedRow rows[] = {
        {"MOD loop 4 + 8 in 8 values: each pass plays the silent values after the data", MOD_FILE,
         PlayedLoopSong(8, 100, 4, 8), 4, true, kWholeTick / 4, kWholeTick / 2, kAnyTurns},
        {"MOD loop 4 + 4 in 8 values: never silent", MOD_FILE, PlayedLoopSong(8, 100, 4, 4), 4, true, 0, 0, kAnyTurns},
        {"S3M loop end 5 before its begin 10: no loop, the note ends", S3M_FILE, PlayedLoopSong(20, 100, 10, -5), 4,
         false, kWholeTick, kWholeTick, kAnyTurns},
        {"S3M loop 4 + 10 in 20 values plays on", S3M_FILE, PlayedLoopSong(20, 100, 4, 10), 4, true, 0, 0, kAnyTurns},
        {"XM ping-pong loop 1000 + 100 to the last of 1100 values plays on", XM_FILE,
         PlayedLoopSong(1100, 100, 1000, 100, 2), 50, true, 0, 0, kAnyTurns},
        {"XM ping-pong loop 1000 + 100 in 1101 values plays on", XM_FILE, PlayedLoopSong(1101, 100, 1000, 100, 2), 50,
         true, 0, 0, kAnyTurns},
        {"S3M instrument without a note ends the slide: D00 holds the volume", S3M_FILE,
         PlayedSlideSong(Note(-1, 4, 0x00)), 3 * kTicksPerRow, true, 0, 0, kAnyTurns},
        {"S3M note after D05: D00 slides on to silence", S3M_FILE, PlayedSlideSong(Note(36, 4, 0x00)),
         3 * kTicksPerRow, false, kWholeTick, kWholeTick, kAnyTurns},
        {"XM ping-pong loop: through the turn the ramp rises, then falls", XM_FILE, PlayedRampSong(), 7, true, 0, 0, 1},
    };
    for (const PlayedRow &r : rows) {
        SCOPED_TRACE(r.what);
        const char *file = r.format == MOD_FILE ? "played.mod" : r.format == XM_FILE ? "played.xm" : "played.s3m";
        Put(file, Write(r.format, r.song));
        for (bool native : {false, true}) {
            SCOPED_TRACE(native ? "generated code" : "interpreted");
            EmptySongList(native);
            Script sc(kPlayedSong);
            ASSERT_TRUE(sc.ok);
            strcpy(Global(sc.program, "file")->string_value, file);
            sc.Run(sc.program->open);
            ASSERT_NE(SONG.load(), nullptr);
            const PlayedTick t = MixPlayedTicks(r.ticks);
            EXPECT_EQ(t.peak > 0, r.sounds) << "peak " << t.peak;
            EXPECT_GE(t.silent, r.silentMin);
            EXPECT_LE(t.silent, r.silentMax);
            EXPECT_LE(t.turns, r.turnsMax);
            sc.Run(sc.program->loop);
            EXPECT_EQ(sc.I("order"), 0);
            EXPECT_EQ(sc.I("row"), r.ticks / kTicksPerRow);
            FreeModList();
            ResetScriptSounds();
        }
    }
    script_native_code_enabled = false;
}
