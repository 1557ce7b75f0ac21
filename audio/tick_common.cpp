#include <climits>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/playback_state.h"
#include "audio/song_list.h"
#include "audio/tick_engines.h"
#include "audio/tracker_song.h"

namespace tick {

namespace {
const PatternCell kEmpty = {-1, 8, 0, 0, 255, 0, 0};
}

int VoiceCount(const Mod *song) { return Clamp(song->channels, 0, TRACKER_VOICES); }

const PatternCell &CellAt(const Mod *song, int order, int row, int ch) {
    if (order < 0 || order >= song->songLength || order >= MOD_MAX_ORDERS || ch < 0 || ch >= MOD_MAX_CHANNELS)
        return kEmpty;
    int p = song->orders[order];
    if (p < 0 || p >= song->patternCount || !song->patterns) return kEmpty;
    const Pattern &pat = song->patterns[p];
    if (row < 0 || row >= pat.rows || !pat.channels[ch]) return kEmpty;
    return pat.channels[ch][row];
}

int VolumeSlideFrom(int p) {
    int x = p >> 4, y = p & 15;
    if (y != 0 && x == 0) return -y;
    return y == 0 ? x : 0;
}

void RenderSilence(int k) {
    int n = LEN_TICK;
    if (base + n > VOICE_BUFFER_VALUES / 2) n = VOICE_BUFFER_VALUES / 2 - base;
    if (n > 0 && ptrVoices[NBUF][k]) memset(ptrVoices[NBUF][k] + 2 * base, 0, (size_t)n * 4);
}

namespace {

#if defined(__SSE2__)
// Four frames at the positions `p` (each inside the part of the sample where
// a frame reads samples i and i + 1 with no wrap), with the same operations
// in the same order as the frame-by-frame form, so the values are the same.
inline void RenderFour(int16_t *out, const int16_t *d, __m128 p, __m128 amplitude, __m128 left) {
    const __m128i iv = _mm_cvttps_epi32(p);
    const __m128 fr = _mm_sub_ps(p, _mm_cvtepi32_ps(iv));
    // Samples i and i + 1 of each frame as one 32-bit word, d[i] in its low half.
    auto pairAt = [d](int i) {
        int32_t w;
        memcpy(&w, d + i, 4);
        return _mm_cvtsi32_si128(w);
    };
    const __m128i w0 = pairAt(_mm_cvtsi128_si32(iv)), w1 = pairAt(_mm_cvtsi128_si32(_mm_shuffle_epi32(iv, 1)));
    const __m128i w2 = pairAt(_mm_cvtsi128_si32(_mm_shuffle_epi32(iv, 2))), w3 = pairAt(_mm_cvtsi128_si32(_mm_shuffle_epi32(iv, 3)));
    const __m128i pair = _mm_unpacklo_epi64(_mm_unpacklo_epi32(w0, w1), _mm_unpacklo_epi32(w2, w3));
    const __m128i s0 = _mm_srai_epi32(_mm_slli_epi32(pair, 16), 16);
    const __m128i s1 = _mm_srai_epi32(pair, 16);
    const __m128 mixed = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(s1, s0)), fr), _mm_cvtepi32_ps(s0));
    const __m128i value = _mm_cvttps_epi32(_mm_mul_ps(mixed, amplitude));
    const __m128i l = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(value), left));
    const __m128i r = _mm_sub_epi32(value, l);
    // Left in the low 16 bits, right in the high ones: the frame's two values.
    const __m128i frames = _mm_or_si128(_mm_and_si128(l, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(r, 16));
    _mm_storeu_si128((__m128i *)out, frames);
}

// Positions advance by `pos += step` frame after frame. While a position p
// and p + step stay within one power-of-two interval [2^e, 2^(e+1)), every
// sum p + step rounds to p + delta with the same delta (the step rounded to
// the grid of that interval) unless the step falls exactly half-way between
// two grid points. Four positions can then be had at once, exactly as the
// chain of additions gives them. The delta is had from the step alone: a sum
// taken at the top of the interval lands in the next one, on a coarser grid.
struct PositionRun {
    int exponent = -1;  // biased exponent the run was set up for
    float delta = 0, limit = 0;
    bool usable = false;
    void SetUp(float pos, float step) {
        uint32_t bits;
        memcpy(&bits, &pos, 4);
        exponent = (int)(bits >> 23 & 255);
        const uint32_t lim = (uint32_t)(exponent + 1) << 23;
        memcpy(&limit, &lim, 4);
        const double units = std::ldexp((double)step, 150 - exponent);  // step over the grid spacing
        delta = (float)std::ldexp(std::round(units), exponent - 150);
        usable = exponent < 254 && units - std::floor(units) != 0.5;
    }
};
#endif

}  // namespace

void RenderVoice(int k, const Sample &s, int loopType, float step, float amplitude, float left, bool pastLength) {
    int16_t *out = ptrVoices[NBUF][k];
    if (!out) return;
    int n = LEN_TICK;
    if (base + n > VOICE_BUFFER_VALUES / 2) n = VOICE_BUFFER_VALUES / 2 - base;
    out += 2 * base;
    Voice &v = Voices[k];
    const int len = s.length;
    const int16_t *d = s.data;
    // Values the data holds: a MOD sample's silent values after its length
    // are read as any other. A loop may reach past them, or start past
    // them; an index past them reads the last value held, as no value is
    // there, and the note goes on looping.
    const int held = len + (pastLength ? MOD_SAMPLE_PADDING : 0);
    int ls = s.loopStart, ll = s.loopLength;
    if (ls < 0) loopType = LOOP_NONE;
    // Indices stay within int, even on both passes of a ping-pong loop.
    else if (ll > (INT_MAX / 2 - ls) / 2) ll = (INT_MAX / 2 - ls) / 2;
    if (ll <= 0) loopType = LOOP_NONE;
    auto at = [d, held](int j) { return (int)d[j < held ? j : held - 1]; };
    float pos = v.position;
    // Below `plain` a frame needs neither a wrap nor an end test: its two
    // samples are i and i + 1, both within the length.
    int plain = loopType == LOOP_NONE ? len - 1 : loopType == LOOP_FORWARD ? ls + ll - 1 : ls;
    if (plain > len - 1) plain = len - 1;
#if defined(__SSE2__)
    const __m128 ampv = _mm_set1_ps(amplitude), leftv = _mm_set1_ps(left), ramp = _mm_setr_ps(0, 1, 2, 3);
    PositionRun run;
    const bool runs = step > 0;
#endif
    for (int f = 0; f < n; f++) {
        int i = (int)pos;
#if defined(__SSE2__)
        if (runs && f + 4 <= n && pos >= 1.0f && i < plain) {
            uint32_t bits;
            memcpy(&bits, &pos, 4);
            if ((int)(bits >> 23 & 255) != run.exponent) run.SetUp(pos, step);
            if (run.usable) {
                const __m128 dv = _mm_mul_ps(ramp, _mm_set1_ps(run.delta));
                while (f + 4 <= n) {
                    const float next = pos + 4.0f * run.delta;
                    if (!(next < run.limit) || (int)(pos + 3.0f * run.delta) >= plain) break;
                    RenderFour(out + 2 * f, d, _mm_add_ps(_mm_set1_ps(pos), dv), ampv, leftv);
                    pos = next;
                    f += 4;
                }
                if (f >= n) break;
                i = (int)pos;
            }
        }
#endif
        if (i >= 0 && i < plain) {
            const float fr = pos - (float)i;
            const int s0 = d[i];
            const int value = (int)(((float)(d[i + 1] - s0) * fr + (float)s0) * amplitude);
            const short l = (short)(int)((float)value * left);
            out[2 * f] = l;
            out[2 * f + 1] = (short)((short)value - l);
            pos += step;
            continue;
        }
        float fr = pos - (float)i;
        int next;
        if (loopType == LOOP_FORWARD) {
            // Inside the loop the wrap is the identity: divide only past its end.
            if (i >= ls + ll) {
                i = ls + (i - ls) % ll;
                pos = (float)i + fr;
            }
            next = i + 1;
            if (next >= ls + ll) next = ls + (next - ls) % ll;
        } else if (loopType == LOOP_PINGPONG) {
            // Offsets into the loop's forward and backward pass: a position
            // is folded back into them every frame, so a remainder is
            // rarely more than one subtraction.
            auto fold = [ll](int dd) {
                if (dd >= 2 * ll) dd -= 2 * ll;
                return dd >= 2 * ll ? dd % (2 * ll) : dd;
            };
            auto map = [&](int j) {
                const int dd = fold(j - ls);
                return dd < ll ? ls + dd : ls + ll - (dd - ll);
            };
            // The next value is the one after the position on its pass:
            // on the backward pass the sample index below the current one.
            if (i > ls) {
                const int raw = ls + fold(i - ls);
                pos = (float)raw + fr;
                i = map(raw);
                next = map(raw + 1);
            } else {
                next = i + 1 >= ls ? map(i + 1) : i + 1;
            }
        } else {
            next = i + 1;
        }
        // Only a sample without a loop ends; a looping one plays on.
        if (i < 0 || (loopType == LOOP_NONE && (i > len || (i == len && !pastLength)))) {
            // The sample has ended: the rest of the tick is silent.
            v.position = 0;
            v.period = 0;
            memset(out + 2 * f, 0, (size_t)(n - f) * 4);
            return;
        }
        int s0 = at(i);
        int s1 = next >= 0 && next < len ? d[next] : s0;
        int value = (int)(((float)(s1 - s0) * fr + (float)s0) * amplitude);
        short l = (short)(int)((float)value * left);
        out[2 * f] = l;
        out[2 * f + 1] = (short)((short)value - l);
        pos += step;
    }
    v.position = pos;
}

void EndOfTick(const Mod *song, int rows) {
    ticks++;
    int speed = Voices[0].speed;
    if (ticks >= (speed > 0 ? speed : 1)) {
        ticks = 0;
        if (patterndelay > 0 && --patterndelay > 0) return;  // the row repeats
        int nv = VoiceCount(song);
        const int curOrder = pattern.load(std::memory_order_relaxed), curRow = raw.load(std::memory_order_relaxed);
        int order = curOrder, row = curRow;
        int jump = -1, brk = -1;
        for (int c = 0; c < nv; c++) {
            const PatternCell &cell = CellAt(song, order, row, c);
            if (cell.effect == 11 && jump < 0) jump = c;
            if (cell.effect == 13 && brk < 0) brk = c;
        }
        bool wrapped = false;
        if (jump >= 0) {
            order = CellAt(song, order, row, jump).parameter;
            row = 0;
            raw_jump = 0;
            if (brk >= 0) row = CellAt(song, curOrder, curRow, brk).parameter;
            // A jump at or past the end of the order list wraps to its start.
            if (order >= song->songLength) {
                order = 0;
                wrapped = true;
            }
        } else if (brk >= 0) {
            row = CellAt(song, order, row, brk).parameter;
            raw_jump = 0;
            order++;
            if (order >= song->songLength) wrapped = true;
        } else {
            row++;
        }
        if (row >= rows) {
            order++;
            row = 0;
            raw_jump = 0;
        }
        if (order >= song->songLength) {
            order = 0;
            wrapped = true;
        }
        if (wrapped) new_song.store(1, std::memory_order_release);
        pattern.store(order, std::memory_order_relaxed);
        raw.store(row, std::memory_order_relaxed);
    }
}

}  // namespace tick
