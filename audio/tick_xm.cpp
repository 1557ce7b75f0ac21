// The XM tick engine: instruments with a key map, relative notes, the volume
// column, volume and panning envelopes, fadeout, the global volume, key off,
// ping-pong loops and an equal-power panning law. Periods come from
// `Periode` (four times the MOD scale).
#include <algorithm>
#include <cmath>

#include "audio/periods.h"
#include "audio/playback_state.h"
#include "audio/song_list.h"
#include "audio/tick_engines.h"
#include "audio/tracker_song.h"

using tick::CellAt;
using tick::Clamp;
using tick::VolumeSlideFrom;

namespace {

// Bounds for the period slides. A larger period is a lower pitch, so Highest limits slides down
// and Lowest limits slides up.
int Highest() { return 4 * PeriodTabXM[8]; }
int Lowest() { return PeriodTabXM[96] / 32; }

// Interpolated value of the segment holding x among points 0..last, or
// false when none holds it.
bool Segment(const EnvelopePoint *pt, int last, int x, float *out) {
    // The bound of 11 keeps pt[i + 1] inside the 12 points whatever last says.
    for (int i = 0; i < last && i < 11; i++) {
        // A match needs a later tick at i + 1, so the divisor below is positive, and unused points
        // left at tick 0 never match. With points (0, 64) and (10, 32), x = 5 gives 64 - 32 * 5 /
        // 10 = 48.
        if (pt[i].tick <= x && x < pt[i + 1].tick) {
            *out = (float)pt[i].value +
                   (float)(pt[i + 1].value - pt[i].value) * (float)(x - pt[i].tick) / (float)(pt[i + 1].tick - pt[i].tick);
            return true;
        }
    }
    return false;
}

// Past the last point the caller's none comes back: 0 silences a volume envelope, 0.5 centres a
// panning one. Point values are scaled so that 64 becomes 1.
float Plain(const EnvelopePoint *pt, int x, float none) {
    float v;
    return Segment(pt, 11, x, &v) ? v / 64.0f : none;
}

float Looped(const EnvelopePoint *pt, int loopStart, int loopEnd, int x, float none) {
    const int a = Clamp(loopStart, 0, 11), b = Clamp(loopEnd, 0, 11);
    const int ls = pt[a].tick, le = pt[b].tick;
    if (x > ls) {
        // A loop without length cannot be wrapped: it holds its loop point.
        if (le <= ls) return (float)pt[a].value / 64.0f;
        // With a loop from tick 10 to 30, x = 35 becomes 10 + 25 % 20 = 15. Tick 30 itself wraps
        // to 10, so x never lands on the end tick.
        x = ls + (x - ls) % (le - ls);
    }
    return Plain(pt, x, none);
}

// Only segments before the sustain point are searched, so from its tick on the value holds at that
// point. With s = 0 nothing is searched and point 0 holds from the start.
float Sustained(const EnvelopePoint *pt, int sustain, int x) {
    const int s = Clamp(sustain, 0, 11);
    float v;
    return Segment(pt, s, x, &v) ? v / 64.0f : (float)pt[s].value / 64.0f;
}

}  // namespace

float VolumeEnveloppe(const Instrument *ins, int x) { return Plain(ins->volumeEnvelope, x, 0.0f); }
float VolumeEnveloppeLoop(const Instrument *ins, int x) {
    return Looped(ins->volumeEnvelope, ins->volumeLoopStart, ins->volumeLoopEnd, x, 0.0f);
}
float VolumeEnveloppeSustain(const Instrument *ins, int x) { return Sustained(ins->volumeEnvelope, ins->volumeSustain, x); }
float PanEnveloppe(const Instrument *ins, int x) { return Plain(ins->panningEnvelope, x, 0.5f); }
float PanEnveloppeLoop(const Instrument *ins, int x) {
    return Looped(ins->panningEnvelope, ins->panningLoopStart, ins->panningLoopEnd, x, 0.5f);
}
float PanEnveloppeSustain(const Instrument *ins, int x) { return Sustained(ins->panningEnvelope, ins->panningSustain, x); }

namespace {

// The instrument of a voice, or null when it is past the song's count.
Instrument *InstrumentOf(Mod *song, int n) {
    // Instrument numbers start at 1. The count comes from the file, hence the second bound by the
    // table size.
    if (n <= 0 || n > song->instrumentCount || n > MOD_MAX_INSTRUMENTS) return nullptr;
    return &song->instruments[n];
}

// The sample an instrument maps a note to, or null when the key map points
// past its samples.
Sample *KeymapSample(Instrument *ins, int note) {
    // A null instrument is accepted, so the result of InstrumentOf can be passed straight in.
    if (!ins || !ins->samples || ins->sampleCount <= 0 || note < 0 || note >= 120) return nullptr;
    const int k = ins->keymap[note];
    return k >= 0 && k < ins->sampleCount ? &ins->samples[k] : nullptr;
}

// Key off, 97, counts as a note so that it reaches the branch that stops the voice.
bool IsNote(int n) { return n >= 1 && n <= 97; }

void ReadRow(Mod *song, const PatternCell *cells[TRACKER_VOICES], int nv) {
    for (int c = 0; c < nv; c++) cells[c] = &CellAt(song, pattern, raw, c);
}

// Maps 0, 0.5 and 1 to themselves but is steep around the centre: 0.75 gives 0.5 + 0.5 *
// sqrt(0.5), about 0.85. q must already lie in 0..1, or the result leaves that range.
float LeftFraction(float q) {
    return q >= 0.5f ? 0.5f + 0.5f * std::sqrt(2.0f * q - 1.0f) : 0.5f - 0.5f * std::sqrt(std::max(0.0f, 1.0f - 2.0f * q));
}

}  // namespace

// One call makes one tick in passes over the voices: row effects on tick 0, envelope steps, notes
// on tick 0, then slides and rendering. Effects go first so that a tempo or global volume set on
// the last channel is in place before the first voice is rendered.
void PlayingTickXM(Mod *song) {
    const int nv = tick::VoiceCount(song);
    NVoices = song->channels;
    song->linearFrequency = 0;
    const PatternCell *cells[TRACKER_VOICES];
    ReadRow(song, cells, nv);

    if (ticks == 0) {
        for (int c = 0; c < nv; c++) {
            Voice &v = Voices[c];
            v.noteDelayTick = 0;
            v.fineVolumeSlide = 0;
            v.volumeSlide = 0;
            // -1 matches no tick, while 0 would cut the note at once.
            v.noteCutTick = -1;
        }
        for (int c = 0; c < nv; c++) {
            Voice &v = Voices[c];
            const int e = cells[c]->effect, p = cells[c]->parameter, x = p >> 4, y = p & 15;
            const bool note = IsNote(cells[c]->note);
            switch (e) {
            case 0:
            case 1:
            case 2:
            case 4:
            case 7:
                tick::RememberEffect(v, e, p, note);
                break;
            case 6: v.volumeSlide = VolumeSlideFrom(p); break;
            case 15:
                // Parameters above 31 set the tempo. Smaller ones set the speed, which is kept in
                // voice 0 whichever channel carries the effect.
                if (p > 31) SetTrackerTempo(p);
                else Voices[0].speed = p;
                break;
            case 16: song->globalVolume = p; break;
            case 17:
                // Parameter 0 keeps the earlier slide, and the high digit wins when both are set:
                // 0x25 slides by +2, 0x05 by -5.
                if (p) song->globalVolumeSlide = x ? x : -y;
                break;
            case 14:
                switch (x) {
                // The callback refills cells, captured by reference, so the passes below work on
                // whatever row was read last.
                default: tick::SharedExtendedEffect(v, x, y, [&] { ReadRow(song, cells, nv); }); break;
                }
                break;
            default: break;
            }
        }
    } else {
        // A tempo is taken on the later ticks of its row too.
        for (int c = 0; c < nv; c++)
            if (cells[c]->effect == 15 && cells[c]->parameter > 31) SetTrackerTempo(cells[c]->parameter);
    }

    // Stepping comes before the notes, which reset the positions, so a new note renders its first
    // tick at envelope position 0.
    for (int c = 0; c < nv; c++) {
        Voice &v = Voices[c];
        v.volumeEnvelopePosition++;
        v.panningEnvelopePosition++;
    }

    if (ticks == 0) {
        for (int c = 0; c < nv; c++) {
            Voice &v = Voices[c];
            const PatternCell &cell = *cells[c];
            const int e = cell.effect, p = cell.parameter, n = cell.note;
            // The level runs down from 65536 once per row and stops at 0: a step of 1024 takes 64
            // rows.
            v.fadeout = std::max(0, v.fadeout - v.fadeoutStep);
            if (!IsNote(n)) {
                if (e == 5) v.volumeSlide = VolumeSlideFrom(p);
                if (e == 3 && p) v.tonePortamentoSpeed = p;
                if (e == 9) v.position = (float)(p * 256);
                continue;
            }
            v.fadeout = 65536;
            v.volumeEnvelopePosition = v.panningEnvelopePosition = 0;
            v.volumeSlide = 0;
            // A note without an instrument number keeps the voice's previous instrument.
            if (cell.instrument) v.sample = cell.instrument;
            // Tone portamento and rows repeated by a pattern delay continue from the current
            // sample position.
            if (!(e == 3 || e == 5 || patterndelay > 0)) v.position = 0;
            Instrument *ins = InstrumentOf(song, v.sample);
            if (cell.instrument && e != 5 && !(e == 6 || patterndelay > 0)) {
                if (Sample *s = KeymapSample(ins, n)) v.volume = s->volume;
            }
            // Comes after the sample's default volume so that the effect's volume wins.
            if (e == 12) v.volume = p;
            if (n < 97) {
                if (Sample *s = KeymapSample(ins, n)) {
                    // Later ticks have no new note to look up, so the voice remembers its sample
                    // by index.
                    v.instrumentSample = ins->keymap[n];
                    v.finetune = s->finetune;
                    v.note = n + s->relativeNote;
                    const int per = Periode(v.note, v.finetune);
                    if (e == 3 || e == 5) {
                        // Only the target changes here. The period keeps its value, and the slide
                        // starts from it on the later ticks.
                        v.tonePortamentoTarget = per;
                        if (e == 3 && p) v.tonePortamentoSpeed = p;
                        if (e == 5) v.volumeSlide = VolumeSlideFrom(p);
                    } else {
                        v.period = per;
                        v.fadeoutStep = ins->fadeout;
                    }
                } else {
                    // A key map entry past the instrument's samples is silent.
                    v.instrumentSample = -1;
                }
            } else {
                // Period 0 sends the voice down the silent path below at once. With sample 0 as
                // well, a later note needs an instrument number to sound.
                v.period = 0;
                v.sample = 0;
                v.volume = 0;
            }
            // Follows the reset of the position, which would otherwise erase the offset. Parameter
            // 0x10 starts 4096 sample values in.
            if (e == 9) v.position = (float)(p * 256);
        }
    }

    for (int c = 0; c < nv; c++) {
        Voice &v = Voices[c];
        const PatternCell &cell = *cells[c];
        const int e = cell.effect, p = cell.parameter, x = p >> 4, y = p & 15;
        if (v.noteCutTick == ticks) {
            v.volume = 0;
            v.noteCutTick = -1;
        }
        // Column values 16 to 80 carry volumes 0 to 64, so 48 sets 32.
        if (cell.volume >= 16 && cell.volume <= 80) v.volume = cell.volume - 16;
        if (e == 14 && x == 13) {
            tick::NoteDelay(v, y);
        }
        Instrument *ins = InstrumentOf(song, v.sample);
        // The index was stored by an earlier note, so it is checked again before use.
        Sample *smp = ins && ins->samples && v.instrumentSample >= 0 && v.instrumentSample < ins->sampleCount
                          ? &ins->samples[v.instrumentSample]
                          : nullptr;
        if (v.period <= 0 || !smp || !smp->data || smp->length <= 0) {
            tick::RenderSilence(c);
            continue;
        }
        // P is the lasting period, written back to the voice. play replaces it for this tick only,
        // so the base pitch survives arpeggio and vibrato.
        int P = v.period, play = -1, tremolo = 0;
        switch (e) {
        case 14:
            if (x == 2 && ticks == 0) P = std::min(P + 8 * y, Highest());
            if (x == 1 && ticks == 0) P = std::max(P - 8 * y, Lowest());
            break;
        case 0:
            if (p) {
                const int offs[3] = {0, v.arpeggio1, v.arpeggio2};
                // Offsets 3 and 7 on note 49 play 49, 52 and 56 on successive ticks, then start
                // over.
                play = Periode(Clamp(v.note + offs[Clamp(v.arpeggioStep, 0, 2)], -128, 127), v.finetune);
                v.arpeggioStep = (v.arpeggioStep + 1) % 3;
            }
            break;
        case 1:
            // Tick 0 does not slide: with 6 ticks in a row, a value of 2 lowers the period by 5 *
            // 16 = 80.
            if (ticks > 0) P = std::max(P - 8 * v.portamentoUp, Lowest());
            break;
        case 2:
            if (ticks > 0) P = std::min(P + 8 * v.portamentoDown, Highest());
            break;
        case 3:
        case 5:
            if (ticks > 0) tick::TonePortamento(v, P, 8);
            break;
        case 4:
        case 6:
            play = tick::Vibrato(v, P, 8, 128);
            break;
        case 7:
            tremolo = tick::Tremolo(v);
            break;
        case 10: v.volumeSlide = VolumeSlideFrom(p); break;
        case 12: v.volume = p; break;
        default: break;
        }
        v.period = P;
        v.playPeriod = play > 0 ? play : P;
        // Fine slides act once per row, ordinary slides on each later tick.
        if (ticks == 0) {
            v.volume += v.fineVolumeSlide;
        } else {
            v.volume += v.volumeSlide;
            if (e == 17) song->globalVolume = Clamp(song->globalVolume + song->globalVolumeSlide, 0, 64);
        }
        v.volume = Clamp(v.volume, 0, 63);
        // Tremolo changes only the level heard, so the stored volume does not drift.
        const int level = Clamp(v.volume + tremolo, 0, 63);

        const float F = (float)v.fadeout / 65536.0f, M = MASTERVOLUME.load(std::memory_order_relaxed);
        float gain = (float)level / 64.0f * M * F;
        if (ins->volumeType != 0) {
            float E;
            // Sustain is tested first, so an envelope with both sustain and loop bits holds and
            // does not loop.
            if (ins->volumeType & 2) E = VolumeEnveloppeSustain(ins, v.volumeEnvelopePosition);
            else if (ins->volumeType & 4) E = VolumeEnveloppeLoop(ins, v.volumeEnvelopePosition);
            else E = VolumeEnveloppe(ins, v.volumeEnvelopePosition);
            gain *= E;
        }
        float q = (float)smp->panning / 255.0f;
        const int pt = ins->panningType;
        // An envelope replaces the sample's own panning and is not added to it.
        if (pt & 2) q = PanEnveloppeSustain(ins, v.panningEnvelopePosition);
        else if (pt & 1) q = PanEnveloppe(ins, v.panningEnvelopePosition);
        else if (pt & 4) q = PanEnveloppeLoop(ins, v.panningEnvelopePosition);
        // Envelope values come from the file and can exceed 64, but LeftFraction needs 0..1.
        q = std::min(1.0f, std::max(0.0f, q));

        // A delayed note stays silent until its tick. The period test also protects the division
        // below.
        if (ticks < v.noteDelayTick || v.playPeriod <= 0) {
            tick::RenderSilence(c);
            continue;
        }
        const float rate = 28634112.0f / (float)v.playPeriod;
        const float step = rate / ((float)LEN_TICK * frequencegenerale);
        // A global slide made by one channel reaches that voice and those after it in this tick,
        // and the earlier ones on the next.
        const float amplitude = gain * (float)song->globalVolume / 64.0f;
        tick::RenderVoice(c, *smp, smp->loopType, step, amplitude, LeftFraction(q));
    }

    // An order or pattern outside the tables counts as 64 rows, and a stored count of 0 or less as
    // 1.
    int rows = 64;
    {
        const int o = pattern;
        if (o >= 0 && o < song->songLength && o < MOD_MAX_ORDERS) {
            const int pidx = song->orders[o];
            if (pidx >= 0 && pidx < song->patternCount && song->patterns) rows = song->patterns[pidx].rows;
        }
        if (rows <= 0) rows = 1;
    }
    tick::EndOfTick(song, rows);
    base += LEN_TICK;
}
