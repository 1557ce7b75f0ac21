#include <cstring>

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

void RenderVoice(int k, const Sample &s, int loopType, float step, float amplitude, float left) {
    int16_t *out = ptrVoices[NBUF][k];
    if (!out) return;
    int n = LEN_TICK;
    if (base + n > VOICE_BUFFER_VALUES / 2) n = VOICE_BUFFER_VALUES / 2 - base;
    out += 2 * base;
    Voice &v = Voices[k];
    const int len = s.length;
    const int16_t *d = s.data;
    int ls = s.loopStart, ll = s.loopLength;
    // A loop reaching past the data plays only what is there.
    if (ls < 0 || ls >= len) loopType = LOOP_NONE;
    else if (ls + ll > len) ll = len - ls;
    if (ll <= 0) loopType = LOOP_NONE;
    float pos = v.position;
    // Below `plain` a frame needs neither a wrap nor an end test: its two
    // samples are i and i + 1.
    const int plain = loopType == LOOP_NONE ? len - 1 : loopType == LOOP_FORWARD ? ls + ll - 1 : (ls < len - 1 ? ls : len - 1);
    for (int f = 0; f < n; f++) {
        int i = (int)pos;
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
            auto map = [&](int j) {
                int dd = (j - ls) % (2 * ll);
                return dd < ll ? ls + dd % ll : ls + ll - dd % ll;
            };
            if (i > ls) {
                int dd = (i - ls) % (2 * ll);
                pos = (float)(ls + dd) + fr;
                i = map(i);
            }
            next = i + 1 >= ls ? map(i + 1) : i + 1;
        } else {
            next = i + 1;
        }
        if (i < 0 || i >= len) {
            // The sample has ended: the rest of the tick is silent.
            v.position = 0;
            v.period = 0;
            memset(out + 2 * f, 0, (size_t)(n - f) * 4);
            return;
        }
        int s0 = d[i];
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
