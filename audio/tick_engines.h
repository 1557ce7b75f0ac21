// The three tick engines of the tracker player. Each advances its kind of
// song by one tick and renders that tick of every channel into the voice
// buffers at frame `base`, then adds `LEN_TICK` to `base`. They run on the
// mixer thread (or on the caller's thread in tests) and own the voices and
// the position while they run.
#pragma once

#include <cstdint>

#include "audio/playback_state.h"

struct Mod;
struct Instrument;
struct PatternCell;
struct Sample;

void PlayingTick(Mod *song);     // MOD songs
void PlayingTickXM(Mod *song);   // XM songs
void PlayingTickS3M(Mod *song);  // S3M songs

// S3M effect letter (1..26 for A..Z) to the engine's effect number; 666 none.
int cnveff(int letter);

// Envelope values of an instrument at x ticks since its note started: the
// plain form, the looping form and the form held at the sustain point.
// Volume results are 0..1; panning results 0..1 with 0.5 in the middle.
float VolumeEnveloppe(const Instrument *ins, int x);
float VolumeEnveloppeLoop(const Instrument *ins, int x);
float VolumeEnveloppeSustain(const Instrument *ins, int x);
float PanEnveloppe(const Instrument *ins, int x);
float PanEnveloppeLoop(const Instrument *ins, int x);
float PanEnveloppeSustain(const Instrument *ins, int x);

// Shared by the engines.
namespace tick {

enum { LOOP_NONE = 0, LOOP_FORWARD = 1, LOOP_PINGPONG = 2 };

// Voices the engines play: the song's channels, at most 32.
int VoiceCount(const Mod *song);
// The cell of channel ch at row `row` of the pattern at order position
// `order`; an empty cell (note -1, volume 255) when any of them is out of range.
const PatternCell &CellAt(const Mod *song, int order, int row, int ch);
// The volume slide that effects 5, 6 and 10 take from their parameter.
int VolumeSlideFrom(int p);
// Zeroes this tick's frames of voice k.
void RenderSilence(int k);
// Renders this tick of voice k from sample s at `step` samples per frame:
// value = interpolated sample x amplitude, `left` of it to the left. Ends
// the note (position and period 0) when a sample without loop runs out:
// when the index reaches its length, or with `pastLength` (MOD samples, whose
// data holds ten silent values more) only when the index exceeds it.
void RenderVoice(int k, const Sample &s, int loopType, float step, float amplitude, float left,
                 bool pastLength = false);
// Row advance at the end of a tick, shared by MOD and XM: position jumps,
// pattern breaks, pattern delays, and the wrap of the order list.
void EndOfTick(const Mod *song, int rows);
inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// The parameters that effects 0 (arpeggio), 1 and 2 (portamento), 4
// (vibrato) and 7 (tremolo) of the MOD numbering leave in the voice on the
// row's first tick; a new note restarts the vibrato and tremolo phases.
inline void RememberEffect(Voice &v, int effect, int p, bool note) {
    const int x = p >> 4, y = p & 15;
    switch (effect) {
    case 0:
        v.arpeggioStep = 0;
        v.arpeggio1 = x;
        v.arpeggio2 = y;
        break;
    case 1:
        if (p) v.portamentoUp = p;
        break;
    case 2:
        if (p) v.portamentoDown = p;
        break;
    case 4:
        if (y) v.vibratoDepth = y;
        if (x) v.vibratoSpeed = x;
        if (note) v.vibratoPosition = 0;
        break;
    case 7:
        if (y) v.tremoloDepth = y;
        if (x) v.tremoloSpeed = x;
        if (note) v.tremoloPosition = 0;
        break;
    default: break;
    }
}
// The extended row effects MOD and XM share (Ex y with x = 6, 10, 11, 12,
// 14): pattern loop, fine volume slides, note cut and pattern delay. A loop
// back moves to the loop row and reads it again through reread(). Returns
// false for other x, which the format handles itself.
template <class Reread>
inline bool SharedExtendedEffect(Voice &v, int x, int y, Reread reread) {
    switch (x) {
    case 6:
        if (y == 0) {
            raw_jump = raw;
        } else {
            if (looppattern == 0) looppattern = y;
            else looppattern--;
            if (looppattern > 0) {
                raw = raw_jump;
                reread();
            }
        }
        return true;
    case 10: v.fineVolumeSlide = y; return true;
    case 11: v.fineVolumeSlide = -y; return true;
    case 12: v.noteCutTick = y; return true;
    case 14:
        if (patterndelay == 0) patterndelay = y + 1;
        return true;
    default: return false;
    }
}
// Note delay of `delay` ticks: on the first tick the voice is silenced and
// its volume, position and period kept; on the delay tick they come back.
inline void NoteDelay(Voice &v, int delay) {
    if (ticks == 0) {
        v.delayedVolume = v.volume;
        v.delayedPosition = (int32_t)v.position;
        v.delayedPeriod = v.period;
        v.volume = 0;
        v.noteDelayTick = delay;
    } else if (ticks == v.noteDelayTick) {
        v.volume = v.delayedVolume;
        v.position = (float)v.delayedPosition;
        v.period = v.delayedPeriod;
        v.noteDelayTick = -1;
    }
}
// Tone portamento after the row's first tick: the period moves towards the
// target by `unit` x the speed, never past it. A target never set is 0: the
// period then slides down to 0, where the engines render the voice silent.
inline void TonePortamento(const Voice &v, int &P, int unit) {
    const int d = unit * v.tonePortamentoSpeed;
    if (P < v.tonePortamentoTarget) P = P + d < v.tonePortamentoTarget ? P + d : v.tonePortamentoTarget;
    else P = P - d > v.tonePortamentoTarget ? P - d : v.tonePortamentoTarget;
}
// Vibrato: the period played this tick (`unit` x depth x wave / `divisor`),
// the phase advanced.
inline int Vibrato(Voice &v, int P, int unit, int divisor) {
    const int w = v.vibratoDepth * WaveformAt(v.vibratoPosition);
    v.vibratoPosition = (v.vibratoPosition + v.vibratoSpeed) & 63;
    return P + unit * (w / divisor);
}
// Tremolo: the volume offset of this tick, the phase advanced.
inline int Tremolo(Voice &v) {
    const int w = v.tremoloDepth * WaveformAt(v.tremoloPosition);
    v.tremoloPosition = (v.tremoloPosition + v.tremoloSpeed) & 63;
    return w / 64;
}

}  // namespace tick
