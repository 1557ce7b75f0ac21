// The MOD tick engine: effects on the first tick of a row and on the later
// ones, the note trigger, pitch and volume, the voice renderer and the row
// advance. Periods are on the MOD scale of `Periods`.
#include <algorithm>

#include "audio/periods.h"
#include "audio/playback_state.h"
#include "audio/song_list.h"
#include "audio/tick_engines.h"
#include "audio/tracker_song.h"

using tick::CellAt;
using tick::Clamp;
using tick::VolumeSlideFrom;

namespace {

// Bounds for the pitch slides. A smaller period plays faster, so a slide up in pitch lowers the
// period and stops at Lowest(), while a slide down raises it and stops at Highest().
int Highest() { return Periods[0][0]; }
int Lowest() { return Periods[15][95]; }

// The cells of the current row, per channel.
void ReadRow(const Mod *song, const PatternCell *cells[TRACKER_VOICES], int nv) {
    // Keeps pointers into the song's patterns, so after `raw` changes the array is stale until
    // this runs again.
    for (int c = 0; c < nv; c++) cells[c] = &CellAt(song, pattern, raw, c);
}

// The period of a note on finetune row `row` (8 + the sample's finetune),
// from `Periods`; notes past the table's last note (107) take that note
// (the columns after it hold no period).
int PeriodAt(int row, int note) { return Periods[Clamp(row, 0, 15)][Clamp(note, 0, 107)]; }

// Slot 0 means that no sample was chosen yet. The data and length tests also keep empty slots away
// from the renderer.
bool ValidSample(const Mod *song, int s) { return s > 0 && s < 256 && song->samples[s].data && song->samples[s].length > 0; }

}  // namespace

// On tick 0 the row effects of every channel run before the first note triggers, because a pattern
// loop can replace the row and a pattern delay changes how notes trigger. The last loop then runs
// on every tick and works from what those passes left in the voices.
void PlayingTick(Mod *song) {
    const int nv = tick::VoiceCount(song);
    NVoices = song->channels;
    const PatternCell *cells[TRACKER_VOICES];
    ReadRow(song, cells, nv);

    if (ticks == 0) {
        for (int c = 0; c < nv; c++) {
            Voice &v = Voices[c];
            // These values last one row. A delay tick of 0 silences no tick, and a cut tick of -1
            // matches none, as ticks count from 0.
            v.noteDelayTick = 0;
            v.fineVolumeSlide = 0;
            v.volumeSlide = 0;
            v.noteCutTick = -1;
        }
        // Row effects, first pass.
        for (int c = 0; c < nv; c++) {
            Voice &v = Voices[c];
            const int e = cells[c]->effect, p = cells[c]->parameter, x = p >> 4, y = p & 15;
            const bool note = cells[c]->note >= 0;
            switch (e) {
            case 0:
            case 1:
            case 2:
            case 4:
            case 7:
                tick::RememberEffect(v, e, p, note);
                break;
            case 6:
                v.volumeSlide = VolumeSlideFrom(p);
                break;
            case 15:
                // One effect serves two settings: 32 and above is a tempo, 31 and below the ticks
                // per row. The speed of the whole song lives in voice 0, whichever channel sets
                // it.
                if (p > 31) SetTrackerTempo(p);
                else Voices[0].speed = p;
                break;
            case 14:
                switch (x) {
                case 1: v.portamentoUp = y; break;
                case 2: v.portamentoDown = y; break;
                // A loop back changes `raw`, so the callback refills `cells`; the note trigger and
                // the tick loop below then play the loop row.
                default: tick::SharedExtendedEffect(v, x, y, [&] { ReadRow(song, cells, nv); }); break;
                }
                break;
            default: break;
            }
        }
        // Note trigger.
        for (int c = 0; c < nv; c++) {
            Voice &v = Voices[c];
            const PatternCell &cell = *cells[c];
            const int e = cell.effect, p = cell.parameter, s = cell.instrument;
            const bool hasNote = cell.note >= 0;
            // With neither note nor instrument the voice plays on, and the row just updates the
            // parameters of effects 3, 5 and 9.
            if (!hasNote && s == 0) {
                if (e == 5) v.volumeSlide = VolumeSlideFrom(p);
                if (e == 3 && p) v.tonePortamentoSpeed = p;
                if (e == 9) v.position = (float)(p * 256);
                continue;
            }
            v.volumeSlide = 0;
            if (s) v.sample = s;
            // An instrument number without a note strikes the voice's last note again.
            const int note = hasNote ? cell.note : v.note;
            // Tone portamento (3, 5) bends the sounding note, so the sample must play on from
            // where it is. A pending pattern delay keeps the position too.
            if (!(e == 3 || e == 5 || patterndelay > 0)) v.position = 0;
            v.vibratoDepth = v.vibratoSpeed = v.vibratoPosition = 0;
            if (s && s < 256 && e != 5 && !(e == 6 || patterndelay > 0)) v.volume = song->samples[s].volume;
            if (e == 12) v.volume = p;
            if (v.sample > 0 && v.sample < 256) {
                // Finetune -8..7 becomes table row 0..15; a finetune of -1 reads row 7.
                v.finetune = song->samples[v.sample].finetune + 8;
                v.note = Clamp(note, 0, 119);
                const int per = PeriodAt(v.finetune, v.note);
                if (e == 3 || e == 5) {
                    // The new note becomes the goal and `period` stays, so the slide starts from
                    // the pitch now sounding.
                    v.tonePortamentoTarget = per;
                    if (e == 3 && p) v.tonePortamentoSpeed = p;
                    if (e == 5) v.volumeSlide = VolumeSlideFrom(p);
                } else {
                    v.period = per;
                }
            }
            // Has to follow the reset of the position above, or the offset would be lost. A
            // parameter of 16 starts at sample 4096.
            if (e == 9) v.position = (float)(p * 256);
        }
    }

    // Per tick, per voice.
    for (int c = 0; c < nv; c++) {
        Voice &v = Voices[c];
        const PatternCell &cell = *cells[c];
        const int e = cell.effect, p = cell.parameter, x = p >> 4, y = p & 15;
        if (v.noteCutTick == ticks) {
            v.volume = 0;
            v.noteCutTick = -1;
        }
        if (e == 14 && x == 13) {
            tick::NoteDelay(v, y);
        }
        // Skipping the rest also freezes the effects: slides and the vibrato phase do not advance
        // on a silent voice.
        if (!ValidSample(song, v.sample) || v.period <= 0) {
            tick::RenderSilence(c);
            continue;
        }
        Sample &smp = song->samples[v.sample];
        int P = v.period;
        int play = -1;
        int tremolo = 0;
        switch (e) {
        case 14:
            // Written into the song's sample itself, so it lasts beyond this row. The voice took
            // its own finetune at the trigger, so the change is heard from the next trigger on. y
            // = 15 gives -1, y = 7 stays 7.
            if (x == 5) smp.finetune = y < 8 ? y : y - 16;
            if (x == 1 && ticks == 0) P = std::max(P - 2 * y, Lowest());
            if (x == 2 && ticks == 0) P = std::min(P + 2 * y, Highest());
            break;
        // Rows without note or instrument skip the trigger pass, so this is where they get their
        // volume.
        case 12: v.volume = p; break;
        case 10: v.volumeSlide = VolumeSlideFrom(p); break;
        case 0:
            if (p) {
                const int offs[3] = {0, v.arpeggio1, v.arpeggio2};
                // Counted from the struck note and not from the current period. Parameter 0x47
                // plays the note, then 4 and 7 semitone steps above it, one per tick, and starts
                // over.
                P = PeriodAt(v.finetune, v.note + offs[Clamp(v.arpeggioStep, 0, 2)]);
                v.arpeggioStep = (v.arpeggioStep + 1) % 3;
            }
            break;
        case 1:
            // Tick 0 is left out: at 6 ticks per row a speed of 4 lowers the period by 5 x 8 = 40.
            if (ticks > 0) P = std::max(P - 2 * v.portamentoUp, Lowest());
            break;
        case 2:
            if (ticks > 0) P = std::min(P + 2 * v.portamentoDown, Highest());
            break;
        case 3:
        case 5:
            if (ticks > 0) tick::TonePortamento(v, P, 2);
            break;
        case 4:
        case 6:
            play = tick::Vibrato(v, P, 2, 256);
            break;
        case 7:
            tremolo = tick::Tremolo(v);
            break;
        default: break;
        }
        v.period = P;
        // Slides build up in `period`, while vibrato changes just `playPeriod`, so the pitch
        // returns when the vibrato ends. A vibrato result of 0 or less falls back to the plain
        // period.
        v.playPeriod = play > 0 ? play : P;
        // The fine slide counts once per row. Effect 10 slides on tick 0 as well, so a slide of 2
        // over 6 ticks adds 12; effects 5 and 6 start at tick 1.
        if (ticks == 0) {
            v.volume += v.fineVolumeSlide;
            if (e == 10) v.volume += v.volumeSlide;
        } else {
            v.volume += v.volumeSlide;
        }
        v.volume = Clamp(v.volume, 0, 63);
        // Tremolo shifts the level of this tick alone; the stored volume stays as it was.
        const int level = Clamp(v.volume + tremolo, 0, 63);
        const int g = Clamp((int)((float)level * MASTERVOLUME.load(std::memory_order_relaxed)), 0, 63);
        // A tone portamento towards a target of 0 ends on period 0, which
        // would divide the step by zero: the voice is silent instead.
        if (ticks < v.noteDelayTick || v.playPeriod <= 0) {
            tick::RenderSilence(c);
            continue;
        }
        // The step is inverse to the period: half the period reads the sample twice as fast.
        const float step = 7159090.5f / ((float)v.playPeriod * frequencegenerale * (float)LEN_TICK);
        const int loop = smp.loopLength > 2 ? tick::LOOP_FORWARD : tick::LOOP_NONE;
        tick::RenderVoice(c, smp, loop, step, (float)g * 0.015625f, pan[c], true);
    }
    // Comes after the voice loop, which still needs this tick's number and row. `base` moves last,
    // once every voice has its frames.
    tick::EndOfTick(song, 64);
    base += LEN_TICK;
}
