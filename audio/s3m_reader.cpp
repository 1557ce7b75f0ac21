// S3M songs: a header with orders and parapointers (file offset / 16) to the
// instrument headers and the packed patterns; samples are unsigned 8- or
// 16-bit, mono or stereo, and become signed 16-bit mono. Offsets outside the
// data give empty samples and patterns.
#include <cstdlib>
#include <cstring>

#include "audio/periods.h"
#include "audio/sound_files.h"
#include "audio/tracker_song.h"

using namespace tracker;

namespace {

// An offset equal to the size is refused too, and a refused seek does not move the read position.
bool SeekInside(SNDMyFILE *r, long offset) {
    if (offset < 0 || offset >= SNDMyfsize(r)) return false;
    SNDMyfset(r, (int)offset);
    return true;
}

// Finetune and note offset from the sample's middle-C rate, by the nearest
// entry of the S3M period table.
void TuneFromC2SPD(Sample *s) {
    s->finetune = 0;
    s->noteOffset = 0;
    if (s->c2spd <= 0) return;
    // A rate of 8363 gives 1711; the nearest cell is 1710 in row 8, column 49, so finetune becomes
    // 0 and noteOffset 49 - 36 = 13.
    unsigned target = 14317056u / (unsigned)s->c2spd;
    long best = 1000000;
    // These starting values stand when no cell lies within 1000000 of the target, as for a rate of
    // 1: finetune -7, noteOffset -36.
    int bestFt = -7, bestIdx = 0;
    for (int row = 1; row <= 15; row++)
        for (int k = 0; k < 108; k++) {
            long d = (long)target - PeriodsS3M[row][k];
            if (d < 0) d = -d;
            // On a tie the first cell found is kept, so the lower row wins, then the lower column.
            if (d < best) best = d, bestFt = row - 8, bestIdx = k;
        }
    s->finetune = bestFt;
    s->noteOffset = bestIdx - 36;
}

void ReadSampleHeaderS3M(SNDMyFILE *r, Sample *s) {
    Skip(r, 13);
    uint32_t high = U8(r);
    uint32_t low = U16LE(r);
    // The offset is stored as a 24-bit count of 16-byte units, high byte first; the product is at
    // most 0x0FFFFFF0 and fits the signed field.
    s->dataOffset = (int32_t)(((high << 16) | low) * 16);
    // Clearing the top bit keeps the length from turning negative.
    s->length = (int32_t)(U32LE(r) & 0x7FFFFFFF);
    uint32_t loopBegin = U32LE(r), loopEnd = U32LE(r);
    s->volume = U8(r);
    Skip(r, 2);
    uint8_t flags = U8(r);
    s->loopFlag = flags & 1;
    s->stereoFlag = (flags >> 1) & 1;
    s->is16Bit = (flags >> 2) & 1;
    s->loopStart = (int32_t)(loopBegin & 0x7FFFFFFF);
    s->loopLength = s->loopFlag ? (int32_t)(loopEnd - loopBegin) : 0;
    s->c2spd = (int32_t)U32LE(r);
    Skip(r, 12);
    Bytes(r, s->name, 28);
    Skip(r, 4);
    TuneFromC2SPD(s);
}

void ReadSampleS3M(SNDMyFILE *r, Sample *s) {
    // Set first so that each early return leaves the sample without data; the buffer is attached
    // only once it is filled.
    s->data = nullptr;
    int bytesPerValue = (s->is16Bit ? 2 : 1) * (s->stereoFlag ? 2 : 1);
    if (s->length <= 0 || !SeekInside(r, s->dataOffset)) {
        s->length = s->loopStart = s->loopLength = 0;
        return;
    }
    // Length counts sample frames of 1 to 4 bytes, so a truncated file shortens the sample to the
    // whole frames left.
    long have = Left(r) / bytesPerValue;
    if (s->length > have) s->length = (int32_t)have;
    if (s->length <= 0) return;
    int16_t *d = (int16_t *)malloc(sizeof(int16_t) * s->length);
    if (!d) {
        s->length = s->loopStart = s->loopLength = 0;
        return;
    }
    for (int i = 0; i < s->length; i++) {
        int v;
        if (s->is16Bit) {
            v = U16LE(r);
            if (s->stereoFlag) v = (v + U16LE(r)) >> 1;
            // Centres on 32767 and scales by two thirds: 0 becomes -21844 and 65535 becomes 21845.
            d[i] = (int16_t)(int)((v - 32767) * 0.6666667f);
        } else {
            v = U8(r);
            if (s->stereoFlag) v = (v + U8(r)) >> 1;
            // Here 127 is the zero level: 0 becomes -24384 and 255 becomes 24576, so the product
            // always fits 16 bits.
            d[i] = (int16_t)(v * 192 - 24384);
        }
    }
    s->data = d;
}

void ReadPatternS3M(SNDMyFILE *r, int n, Mod *song) {
    Pattern &p = song->patterns[n];
    p.rows = 64;
    // Cells the packed data never mentions keep note -1 and volume 255.
    PatternCell empty{};
    empty.note = -1;
    empty.volume = 255;
    // A pattern outside the data stays without cells.
    long pointer = (long)song->s3mPatternPointers[n] * 16;
    if (!SeekInside(r, pointer)) return;
    for (int c = 0; c < MOD_MAX_CHANNELS; c++) p.channels[c] = NewCells(64, empty);
    U16LE(r);  // packed length
    // Last non-zero instrument given with a note on each channel of this pattern; a note packed
    // without one takes its transposition from here.
    int remembered[32] = {0};
    for (int row = 0; row < 64 && Left(r) > 0; row++) {
        for (;;) {
            if (Left(r) <= 0) break;
            uint8_t b = U8(r);
            if (b == 0) break;
            int c = b & 31;
            // The channel count grows to the highest channel met in any pattern, even if its entry
            // carries no data.
            if (song->channels <= c) song->channels = c + 1;
            PatternCell *cell = p.channels[c] ? &p.channels[c][row] : nullptr;
            // When the channel has no cells, the entry is decoded into this spare cell, because
            // its bytes must still be consumed to reach the next entry.
            PatternCell ignored = empty;
            if (!cell) cell = &ignored;
            if (b & 0x20) {
                uint8_t note = U8(r), ins = U8(r);
                cell->instrument = ins;
                if (note != 255) {
                    // The high half is the octave and the low half the semitone: 0x43 gives 4 * 12
                    // + 3 = 51, before the sample's noteOffset is added.
                    int v = (note >> 4) * 12 + (note & 15);
                    if (ins) remembered[c] = ins;
                    int use = ins ? ins : remembered[c];
                    if (use > 0 && use <= MOD_MAX_SAMPLES) v += song->samples[use].noteOffset;
                    cell->note = (int16_t)v;
                }
            }
            if (b & 0x40) cell->volume = U8(r);
            if (b & 0x80) {
                cell->effect = U8(r);
                uint8_t par = U8(r);
                cell->parameter = cell->effect == 3 ? Decimal(par) : par;
            }
        }
    }
}

void ReadSong(SNDMyFILE *r, Mod *song) {
    if (!r || !song) return;
    // TuneFromC2SPD searches these tables while the sample headers are read, so they must be
    // filled by then.
    CalculesPeriodes();
    song->isS3M = 1;
    song->isXM = 0;
    song->linearFrequency = 0;
    Bytes(r, song->title, 28);
    Skip(r, 4);
    int orders = (int16_t)U16LE(r);
    int instruments = (int16_t)U16LE(r);
    int patterns = (int16_t)U16LE(r);
    // Counts are read as signed 16-bit values, so 32768 and above end up as 0.
    if (orders < 0) orders = 0;
    if (instruments < 0) instruments = 0;
    if (patterns < 0) patterns = 0;
    Skip(r, 2 + 8);
    song->s3mGlobalVolume = U8(r);
    song->s3mInitialSpeed = U8(r);
    song->s3mInitialTempo = U8(r);
    song->initialSpeed = song->s3mInitialSpeed;
    song->initialTempo = song->s3mInitialTempo;
    song->s3mMasterVolume = U8(r);
    song->s3mUltraClick = U8(r);
    song->s3mDefaultPan = U8(r);
    Skip(r, 10);
    Bytes(r, song->s3mChannelSettings, 32);
    for (int c = 0; c < 32; c++) {
        // The top bit is ignored. Settings 0 to 7 run from 0.5 down to about 0, 8 to 15 from 0.5
        // up to about 1; higher ones leave the pan as it was.
        int m = song->s3mChannelSettings[c] & 0x7F;
        if (m <= 7) song->channelPan[c] = 0.5f - m * 0.071428575f;
        else if (m <= 15) song->channelPan[c] = 0.5f + (m - 8) * 0.071428575f;
    }
    // Entries beyond the array are read and dropped, here and in the two pointer lists, so that
    // the next list starts at the right byte.
    for (int k = 0; k < orders; k++) {
        uint8_t o = U8(r);
        if (k < MOD_MAX_ORDERS) song->orders[k] = o;
    }
    song->songLength = orders < MOD_MAX_ORDERS ? orders : MOD_MAX_ORDERS;
    for (int k = 0; k < instruments; k++) {
        uint16_t v = U16LE(r);
        if (k < MOD_MAX_PARAPOINTERS) song->s3mInstrumentPointers[k] = v;
    }
    for (int k = 0; k < patterns; k++) {
        uint16_t v = U16LE(r);
        if (k < MOD_MAX_PARAPOINTERS) song->s3mPatternPointers[k] = v;
    }
    if (instruments > MOD_MAX_SAMPLES) instruments = MOD_MAX_SAMPLES;
    if (patterns > MOD_MAX_PARAPOINTERS) patterns = MOD_MAX_PARAPOINTERS;
    song->instrumentCount = instruments;

    // Samples must be read before the patterns, which add each sample's noteOffset to their notes.
    // Slots start at 1 because instrument 0 means none.
    for (int j = 0; j < instruments; j++) {
        Sample *s = &song->samples[j + 1];
        if (!SeekInside(r, (long)song->s3mInstrumentPointers[j] * 16)) continue;
        ReadSampleHeaderS3M(r, s);
        ReadSampleS3M(r, s);
    }
    song->patterns = patterns > 0 ? (Pattern *)calloc(patterns, sizeof(Pattern)) : nullptr;
    song->patternCount = song->patterns ? patterns : 0;
    // Starts from zero because ReadPatternS3M only ever raises it.
    song->channels = 0;
    for (int n = 0; n < song->patternCount; n++) ReadPatternS3M(r, n, song);
    NVoices = song->channels;
}

}  // namespace

// Nothing is returned: if the file cannot be opened, the song is simply left unchanged. A reader
// without a file still has to be closed.
void ReadS3MSong(const char *path, Mod *song) {
    SNDMyFILE *r = SNDMyfopen(path, "rb");
    if (!r) return;
    if (r->file) ReadSong(r, song);
    SNDMyfclose(r);
}

void ReadS3MSongMem(const char *image, int size, Mod *song) {
    SNDMyFILE *r = SNDMyfopenMem(image, size);
    if (!r) return;
    ReadSong(r, song);
    SNDMyfclose(r);
}
