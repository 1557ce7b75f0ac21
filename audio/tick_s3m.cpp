// The S3M tick engine: the MOD engine with effect memory, fine and
// extra-fine portamento, the S3M volume-slide forms, the volume byte, note
// cut by note value, the global volume, panning by channel, order-list
// markers and the `PeriodsS3M` table.
#include <algorithm>

#include "audio/periods.h"
#include "audio/playback_state.h"
#include "audio/song_list.h"
#include "audio/tick_engines.h"
#include "audio/tracker_song.h"

using tick::CellAt;
using tick::Clamp;
using tick::VolumeSlideFrom;

// Index 0 covers a cell without effect, so it gives 666 and not 0, which would be an arpeggio.
// Letter D (4) gives 10, the volume slide. S, T, V and W give 20, 33, 16 and 17, which have no
// case in the MOD engine. 666 matches no case in this engine and falls to the defaults.
int cnveff(int letter) {
    static const int table[24] = {666, 15, 11, 13, 10, 2,   1,   3,   4,  666, 0,  6,
                                  5,   666, 666, 9, 666, 666, 666, 20, 33, 666, 16, 17};
    return letter >= 1 && letter <= 23 ? table[letter] : 666;
}

namespace {

// Limits of the pitch slides, as periods: slides up in pitch end at Lowest(), slides down at
// Highest().
int Highest() { return PeriodsS3M[0][0]; }
int Lowest() { return PeriodsS3M[15][95]; }

// A marker is an order entry that names no existing pattern. Positions outside the list are not
// markers, so callers test for the end of the list themselves.
bool IsMarker(const Mod *song, int order) {
    return order >= 0 && order < song->songLength && order < MOD_MAX_ORDERS &&
           (song->orders[order] < 0 || song->orders[order] >= song->patternCount);
}

// Moves `order` past markers; past the end of the list it starts again at 0
// (and the song has ended). A list of nothing but markers stays put.
int SkipMarkers(const Mod *song, int order, bool *wrapped) {
    // The count bounds the search, so a list made up of markers cannot hang the mixer. With the
    // entries 3, marker, 5, position 1 moves on to 2. `*wrapped` is set but not cleared here, so
    // the caller starts it at false.
    for (int n = 0; n <= song->songLength && IsMarker(song, order); n++) {
        if (++order >= song->songLength) {
            order = 0;
            *wrapped = true;
        }
    }
    return order;
}

// A converted copy of the pattern cell: the effect letter is already an engine number, and a cut
// is separated from the note.
struct S3MCell {
    int note;  // -1 none
    int instrument, volume, effect, parameter;
    bool cut;
};

void ReadRow(const Mod *song, S3MCell *cells, int nv) {
    for (int c = 0; c < nv; c++) {
        const PatternCell &pc = CellAt(song, pattern, raw, c);
        S3MCell &s = cells[c];
        s.note = pc.note;
        // Values above 107 are cuts and not pitches. Clearing the note keeps the trigger pass from
        // striking it.
        s.cut = pc.note > 107;
        if (s.cut) s.note = -1;
        s.instrument = pc.instrument;
        s.volume = pc.volume;
        s.effect = cnveff(pc.effect);
        s.parameter = pc.parameter;
    }
}

// The clamp matters for arpeggios, whose offsets of up to 15 can lead past the last note of the
// table.
int PeriodAt(int row, int note) { return PeriodsS3M[Clamp(row, 0, 15)][Clamp(note, 0, 107)]; }

bool ValidSample(const Mod *song, int s) { return s > 0 && s < 256 && song->samples[s].data && song->samples[s].length > 0; }

// True for 0xF3, 0x3F and 0xFF. 0xF0 and 0x0F are false: they are plain slides at full speed 15.
bool FineForm(int p) {
    const int x = p >> 4, y = p & 15;
    return (x == 15 && y != 0) || (y == 15 && x != 0);
}

// Sorts the parameter into one of three speeds: 0xE3 is extra-fine 3, 0xF3 is fine 3, 0x23 is a
// normal 35. The other two are zeroed because the tick loop adds up all three. A parameter of 0
// leaves the remembered slide in place.
void SetPortamento(Voice &v, int p, bool up) {
    if (!p) return;
    const int x = p >> 4, y = p & 15;
    int &normal = up ? v.portamentoUp : v.portamentoDown;
    int &fine = up ? v.fineSlideUp : v.fineSlideDown;
    int &extra = up ? v.extraFineSlideUp : v.extraFineSlideDown;
    if (x == 14 && y) {
        extra = y;
        // Restarts the count, so that the first extra-fine step falls on this very tick.
        v.extraFineTick = 0;
        fine = normal = 0;
    } else if (x == 15 && y) {
        fine = y;
        extra = normal = 0;
    } else {
        normal = p;
        fine = extra = 0;
    }
}

// Runs on every tick, but changes the position just when the row is complete. `pattern` holds a
// position in the order list, not a pattern number.
void EndOfRow(const Mod *song, const S3MCell *cells, int nv) {
    ticks++;
    const int speed = Voices[0].speed;
    if (ticks < (speed > 0 ? speed : 1)) return;
    ticks = 0;
    // The delay effect stores y + 1, the total number of plays. With y = 2 the count goes 3, 2, 1,
    // 0, and the row moves on after its third play.
    if (patterndelay > 0 && --patterndelay > 0) return;
    int jump = -1, brk = -1;
    for (int c = 0; c < nv; c++) {
        // The lowest channel wins when several jump or break on the same row.
        if (cells[c].effect == 11 && jump < 0) jump = c;
        if (cells[c].effect == 13 && brk < 0) brk = c;
    }
    int order = pattern, row = raw;
    bool wrapped = false;
    if (jump >= 0) {
        order = cells[jump].parameter;
        if (order >= song->songLength) {
            order = 0;
            wrapped = true;
        }
        order = SkipMarkers(song, order, &wrapped);
        // A jump and a break on one row combine: the order comes from the jump, the row from the
        // break.
        row = brk >= 0 ? cells[brk].parameter : 0;
        raw_jump = 0;
    } else if (brk >= 0) {
        row = cells[brk].parameter;
        raw_jump = 0;
        order++;
        if (order >= song->songLength || IsMarker(song, order)) {
            order = 0;
            wrapped = true;
        }
    } else {
        row++;
    }
    // Catches both the normal end of a pattern and a break that names a row above 63; either goes
    // on at row 0 of the following order.
    if (row > 63) {
        order++;
        row = 0;
        raw_jump = 0;
    }
    if (order >= song->songLength) {
        order = 0;
        wrapped = true;
    }
    if (wrapped) new_song.store(1, std::memory_order_release);
    pattern = order;
    raw = row;
}

}  // namespace

void PlayingTickS3M(Mod *song) {
    const int nv = tick::VoiceCount(song);
    NVoices = song->channels;
    {
        bool wrapped = false;
        // EndOfRow can step onto a marker when a pattern simply ends. This moves past it before
        // the cells are read, since a marker has no pattern to read from.
        pattern = SkipMarkers(song, pattern, &wrapped);
        if (wrapped) new_song.store(1, std::memory_order_release);
    }
    S3MCell cells[TRACKER_VOICES];
    ReadRow(song, cells, nv);

    if (ticks == 0) {
        for (int c = 0; c < nv; c++) {
            // Unlike the MOD engine, this leaves the volume slides alone: here a parameter of 0
            // repeats the earlier slide, so they must outlive the row.
            Voices[c].noteDelayTick = 0;
            Voices[c].noteCutTick = -1;
        }
        for (int c = 0; c < nv; c++) {
            Voice &v = Voices[c];
            const S3MCell &cell = cells[c];
            const int e = cell.effect, p = cell.parameter, x = p >> 4, y = p & 15;
            // Set before the effects, so a cut effect in the same cell can still choose a later
            // tick.
            if (cell.cut) v.noteCutTick = 0;
            switch (e) {
            case 0:
                v.arpeggioStep = 0;
                v.arpeggio1 = x;
                v.arpeggio2 = y;
                break;
            case 1: SetPortamento(v, p, true); break;
            case 2: SetPortamento(v, p, false); break;
            case 4:
                if (p) {
                    if (y) v.vibratoDepth = y;
                    if (x) v.vibratoSpeed = x;
                }
                if (cell.note >= 0) v.vibratoPosition = 0;
                break;
            case 6:
                if (p) v.volumeSlide = VolumeSlideFrom(p);
                break;
            case 15:
                if (p > 0) Voices[0].speed = p;
                break;
            case 33:
                if (p > 31) SetTrackerTempo(p);
                break;
            case 16: song->globalVolume = p; break;
            case 17:
                // The upper digit wins when both are set: 0x20 and 0x23 give +2, 0x03 gives -3.
                if (p) song->globalVolumeSlide = x ? x : -y;
                break;
            case 20:
                // Maps 0..15 onto 0..1. The value stays with the channel until changed, not with
                // the note.
                if (x == 8) pan[c] = (float)y / 15.0f;
                else if (x == 12) v.noteCutTick = y;
                else if (x == 14 && patterndelay == 0) patterndelay = y + 1;
                break;
            default: break;
            }
        }
        for (int c = 0; c < nv; c++) {
            Voice &v = Voices[c];
            const S3MCell &cell = cells[c];
            const int e = cell.effect, p = cell.parameter, s = cell.instrument;
            const bool hasNote = cell.note >= 0;
            // The voice plays on, and zero parameters for effects 3 and 5 keep the remembered
            // speeds.
            if (!hasNote && s == 0) {
                if (e == 5 && p) v.volumeSlide = VolumeSlideFrom(p);
                if (e == 3 && p) v.tonePortamentoSpeed = p;
                if (e == 9) v.position = (float)(p * 256);
                continue;
            }
            // An instrument struck without a note starts again from its own
            // volume: the slide of earlier rows ends (a note keeps it).
            if (!hasNote) v.volumeSlide = 0;
            if (s) v.sample = s;
            const int note = hasNote ? cell.note : v.note;
            if (!(e == 3 || e == 5 || patterndelay > 0)) v.position = 0;
            v.vibratoDepth = v.vibratoSpeed = v.vibratoPosition = 0;
            // The row must name an instrument for its volume to be loaded; a bare note goes on at
            // the current one. Effects 5 and 6 go on sliding from the volume already reached.
            if (s && s < 256 && e != 5 && !(e == 6 || patterndelay > 0)) v.volume = song->samples[s].volume;
            if (v.sample > 0 && v.sample < 256) {
                v.finetune = song->samples[v.sample].finetune + 8;
                v.note = Clamp(note, 0, 119);
                const int per = PeriodAt(v.finetune, v.note);
                if (e == 3 || e == 5) {
                    // As the period is untouched, a voice that has not played yet stays at period
                    // 0 and is rendered silent.
                    v.tonePortamentoTarget = per;
                    if (e == 3 && p) v.tonePortamentoSpeed = p;
                    if (e == 5 && p) v.volumeSlide = VolumeSlideFrom(p);
                } else {
                    v.period = per;
                }
            }
            if (e == 9) v.position = (float)(p * 256);
        }
    }

    for (int c = 0; c < nv; c++) {
        Voice &v = Voices[c];
        const S3MCell &cell = cells[c];
        const int e = cell.effect, p = cell.parameter, x = p >> 4, y = p & 15;
        if (v.noteCutTick == ticks) {
            // The slides are cleared too: they survive the row here, and a remembered one could
            // bring the volume back up.
            v.volume = v.volumeSlide = v.fineVolumeSlide = 0;
            v.noteCutTick = -1;
        }
        if (e == 20 && x == 13) {
            tick::NoteDelay(v, y);
        }
        if (!ValidSample(song, v.sample) || v.period <= 0) {
            tick::RenderSilence(c);
            continue;
        }
        // 255 means the cell sets no volume. Coming after the trigger pass, this overrides the
        // volume loaded from the instrument.
        if (cell.volume != 255) v.volume = cell.volume;
        int P = v.period, play = -1;
        switch (e) {
        case 10:
            if (p) {
                // 0xF0 must be tested before the fine forms, or it would count as a fine slide of
                // 0. 0xF3 is fine down 3, 0x3F fine up 3, and 0xFF goes down by 15.
                if (x == 15 && y == 0) v.volumeSlide = 15;
                else if (x == 15) v.fineVolumeSlide = -y;
                else if (y == 15) v.fineVolumeSlide = x;
                else v.volumeSlide = VolumeSlideFrom(p);
            }
            break;
        case 0:
            if (p) {
                const int offs[3] = {0, v.arpeggio1, v.arpeggio2};
                P = PeriodAt(v.finetune, v.note + offs[Clamp(v.arpeggioStep, 0, 2)]);
                v.arpeggioStep = (v.arpeggioStep + 1) % 3;
            }
            break;
        case 1:
        case 2: {
            // Pitch up means a smaller period, hence the minus sign. Normal speed counts double on
            // ticks after the first, fine speed once on tick 0. The extra-fine speed acts on every
            // fourth count: 0xE3 on a row of 6 ticks moves the period at ticks 0 and 4, 6 in all.
            const int sign = e == 1 ? -1 : 1;
            if (ticks > 0) P += sign * 2 * (e == 1 ? v.portamentoUp : v.portamentoDown);
            else P += sign * (e == 1 ? v.fineSlideUp : v.fineSlideDown);
            if (v.extraFineTick % 4 == 0) P += sign * (e == 1 ? v.extraFineSlideUp : v.extraFineSlideDown);
            v.extraFineTick++;
            P = e == 1 ? std::max(P, Lowest()) : std::min(P, Highest());
            break;
        }
        case 3:
        case 5:
            if (ticks > 0) tick::TonePortamento(v, P, 2);
            break;
        case 4:
        case 6:
            play = tick::Vibrato(v, P, 2, 256);
            break;
        default: break;
        }
        v.period = P;
        v.playPeriod = play > 0 ? play : P;
        if (e == 10) {
            // A fine slide is added once per row. The plain slide of effect 10 counts on tick 0
            // too, while effects 5 and 6 wait until tick 1.
            if (ticks == 0 && FineForm(p)) v.volume += v.fineVolumeSlide;
            v.volume += v.volumeSlide;
        } else if ((e == 5 || e == 6) && ticks > 0) {
            v.volume += v.volumeSlide;
        }
        v.volume = Clamp(v.volume, 0, 63);
        if (ticks > 0 && e == 17) song->globalVolume = Clamp(song->globalVolume + song->globalVolumeSlide, 0, 64);
        const int g = Clamp((int)((float)v.volume * MASTERVOLUME.load(std::memory_order_relaxed)), 0, 63);
        // A tone portamento can bring the period down to 0, and the step below divides by it.
        if (ticks < v.noteDelayTick || v.playPeriod <= 0) {
            tick::RenderSilence(c);
            continue;
        }
        const Sample &smp = song->samples[v.sample];
        const float step = 7159090.5f / ((float)v.playPeriod * frequencegenerale * (float)LEN_TICK);
        const int loop = smp.loopLength > 2 ? tick::LOOP_FORWARD : tick::LOOP_NONE;
        // 4096 is 64 x 64, the volume scale times the global one: a volume of 32 at global volume
        // 32 gives an amplitude of 0.25.
        tick::RenderVoice(c, smp, loop, step, (float)g * (float)song->globalVolume / 4096.0f, pan[c]);
    }

    // Needs this row's cells for jumps and breaks. The S3M engine has its own row advance instead
    // of tick::EndOfTick, with order markers taken into account.
    EndOfRow(song, cells, nv);
    base += LEN_TICK;
}
