// Shared by the tracker playback tests: a song written by our module writer,
// read and made the current song, with the playback state of a song start,
// stepped tick by tick without OpenAL.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/mixer.h"
#include "audio/periods.h"
#include "audio/playback_state.h"
#include "audio/song_list.h"
#include "audio/tick_engines.h"
#include "audio/tracker_song.h"
#include "tools/module_writer.h"

namespace tracker_play {

enum Format { MOD_FILE, XM_FILE, S3M_FILE };

inline std::vector<uint8_t> Write(Format f, const modwrite::SongDesc &s) {
    return f == MOD_FILE ? modwrite::WriteMOD(s) : f == XM_FILE ? modwrite::WriteXM(s) : modwrite::WriteS3M(s);
}

// Four channels (a MOD file's tag says four), one pattern of 64 rows, one sample of `len` values.
inline modwrite::SongDesc Song1(int channels = 4, int len = 4000, int value = 8000) {
    modwrite::SongDesc s;
    s.channels = channels;
    s.patterns[0].cells.assign(64, std::vector<modwrite::Cell>(channels));
    modwrite::SampleDesc sm;
    sm.name = "tone";
    sm.is16 = true;
    for (int i = 0; i < len; i++) sm.values.push_back(i % 2 ? value : value / 2);
    sm.volume = 48;
    s.samples.push_back(sm);
    return s;
}

inline modwrite::Cell Note(int note, int effect = 0, int parameter = 0, int instrument = 1, int volume = -1) {
    modwrite::Cell c;
    c.note = note;
    c.instrument = instrument;
    c.effect = effect;
    c.parameter = parameter;
    c.volume = volume;
    return c;
}

inline modwrite::Cell Fx(int effect, int parameter, int volume = -1) { return Note(-1, effect, parameter, 0, volume); }

// Makes a written song the single current song and resets playback.
class Player {
public:
    Mod *song = nullptr;
    explicit Player(Format f, const modwrite::SongDesc &desc) {
        CalculesPeriodes();
        bytes = Write(f, desc);
        song = NewModSong();
        const char *p = (const char *)bytes.data();
        if (f == MOD_FILE) ReadModSongMem(p, (int)bytes.size(), song);
        if (f == XM_FILE) ReadXMSongMem(p, (int)bytes.size(), song);
        if (f == S3M_FILE) ReadS3MSongMem(p, (int)bytes.size(), song);
        Start();
    }
    ~Player() {
        SONG = nullptr;
        FreeModSong(song);
    }
    void Start() {
        memset(Voices, 0, sizeof Voices);
        plusieurs_mod = 0;
        SONG = song;
        MASTERVOLUME = 1.0f;
        MASTERVOLUMEMAX = 1.0f;
        VOLUMEOP = -1;
        ASSERT_TRUE(ResetPlayback());
    }
    // One tick of the song's engine at frame 0 of the voice buffers.
    void Tick() {
        base = 0;
        if (song->isS3M) PlayingTickS3M(song);
        else if (song->isXM) PlayingTickXM(song);
        else PlayingTick(song);
    }
    void Row() {
        do Tick();
        while (ticks != 0);
    }
    void Rows(int n) {
        for (int i = 0; i < n; i++) Row();
    }
    // Frame f of voice k after the last tick.
    int Left(int k, int f) const { return ptrVoices[0][k][2 * f]; }
    int Right(int k, int f) const { return ptrVoices[0][k][2 * f + 1]; }

private:
    std::vector<uint8_t> bytes;
};

}  // namespace tracker_play
