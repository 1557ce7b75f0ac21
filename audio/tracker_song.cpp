/*
 * Supplies the song readers with bounded reads and handles the memory a song owns. Numbers are
 * assembled byte by byte from zeroed buffers, so host byte order does not matter and missing bytes
 * count as 0. Records, cells and sample data are released with free, so they must come from malloc
 * or calloc. Clearing walks the patterns and instruments by their stored counts, which must match
 * what was allocated.
 */
#include "audio/tracker_song.h"

#include <cstdlib>
#include <cstring>

#include "audio/sound_files.h"

std::atomic<int32_t> NVoices{4};

namespace tracker {

uint8_t U8(SNDMyFILE *r) {
    uint8_t b = 0;
    SNDMyfread(&b, 1, 1, r);
    return b;
}

uint16_t U16LE(SNDMyFILE *r) {
    uint8_t b[2] = {0, 0};
    SNDMyfread(b, 1, 2, r);
    return (uint16_t)(b[0] | b[1] << 8);
}

uint32_t U32LE(SNDMyFILE *r) {
    uint8_t b[4] = {0, 0, 0, 0};
    SNDMyfread(b, 1, 4, r);
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

uint16_t U16BE(SNDMyFILE *r) {
    uint8_t b[2] = {0, 0};
    SNDMyfread(b, 1, 2, r);
    return (uint16_t)(b[0] << 8 | b[1]);
}

void Bytes(SNDMyFILE *r, void *out, int n) {
    if (n > 0) SNDMyfread(out, 1, n, r);
}

long Left(SNDMyFILE *r) {
    long left = (long)SNDMyfsize(r) - SNDMyftell(r);
    return left > 0 ? left : 0;
}

void Skip(SNDMyFILE *r, long n) {
    if (n <= 0) return;
    long left = Left(r);
    // Asking for 100 bytes with 30 left moves 30, to the exact end.
    if (n > left) n = left;
    SNDMyfset(r, SNDMyftell(r) + (int)n);
}

PatternCell *NewCells(int rows, const PatternCell &empty) {
    if (rows <= 0) return nullptr;
    PatternCell *c = (PatternCell *)malloc(sizeof(PatternCell) * rows);
    if (!c) return nullptr;
    for (int i = 0; i < rows; i++) c[i] = empty;
    return c;
}

}  // namespace tracker

Mod *NewModSong() { return (Mod *)calloc(1, sizeof(Mod)); }

void ClearModSong(Mod *song) {
    if (!song) return;
    if (song->patterns) {
        for (int p = 0; p < song->patternCount; p++)
            for (int c = 0; c < MOD_MAX_CHANNELS; c++) free(song->patterns[p].channels[c]);
        free(song->patterns);
    }
    // Every record may hold sample data of its own format; the others are
    // null, so all of them are released.
    for (Sample &s : song->samples) free(s.data);
    for (Instrument &ins : song->instruments) {
        if (!ins.samples) continue;
        for (int k = 0; k < ins.sampleCount; k++) free(ins.samples[k].data);
        free(ins.samples);
    }
    // Nulls the pointers and counts, so a second clear frees nothing twice and the record can be
    // filled again.
    memset(song, 0, sizeof(Mod));
}

void FreeModSong(Mod *song) {
    if (!song) return;
    ClearModSong(song);
    free(song);
}
