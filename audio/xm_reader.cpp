// XM songs: a header with the order list, packed patterns, then instruments
// with their envelopes, sample headers and delta-coded samples, all numbers
// little-endian. Sizes announced by the file only ever skip bytes inside it;
// channels beyond 32 and instruments beyond 128 are read past, not stored.
#include <cstdlib>
#include <cstring>

#include "audio/sound_files.h"
#include "audio/tracker_song.h"

using namespace tracker;

namespace {

void ReadPatternXM(SNDMyFILE *r, int n, Mod *song) {
    uint32_t headerLength = U32LE(r);
    U8(r);  // packing type
    int rows = U16LE(r);
    long packed = U16LE(r);
    if (headerLength > 9) Skip(r, (long)headerLength - 9);
    Pattern *p = n < song->patternCount && song->patterns ? &song->patterns[n] : nullptr;
    long end = SNDMyftell(r) + (packed < Left(r) ? packed : Left(r));
    if (p) {
        memset(p->channels, 0, sizeof(p->channels));
        p->rows = rows;
        PatternCell empty{};
        empty.note = -1;
        for (int c = 0; c < song->channels && c < MOD_MAX_CHANNELS && rows > 0; c++)
            p->channels[c] = NewCells(rows, empty);
    }
    long used = 0;
    uint8_t last = 0;
    // One field: the next packed byte, or the last byte read once the packed
    // bytes are used up.
    auto next = [&]() {
        if (used < packed) {
            last = U8(r);
            used++;
        }
        return last;
    };
    for (int row = 0; row < rows && used < packed; row++)
        for (int c = 0; c < song->channels && used < packed; c++) {
            uint8_t b = next();
            uint8_t note = 0, ins = 0, vol = 0, eff = 0, par = 0;
            bool hasNote;
            if (b & 0x80) {
                hasNote = b & 1;
                if (b & 1) note = next();
                if (b & 2) ins = next();
                if (b & 4) vol = next();
                if (b & 8) eff = next();
                if (b & 16) par = next();
            } else {
                hasNote = true;
                note = b;
                ins = next(), vol = next(), eff = next(), par = next();
            }
            if (!p || c >= MOD_MAX_CHANNELS || !p->channels[c]) continue;
            PatternCell &cell = p->channels[c][row];
            if (hasNote) cell.note = note;
            cell.instrument = ins;
            cell.volume = vol;
            cell.effect = eff;
            cell.parameter = eff == 13 ? Decimal(par) : par;
        }
    // The reader ends exactly after the packed bytes.
    long at = SNDMyftell(r);
    if (at < end) Skip(r, end - at);
}

void ReadSampleHeaderXM(SNDMyFILE *r, Sample *s, uint32_t headerSize) {
    long start = SNDMyftell(r);
    // The three 32-bit fields as stored; a length that does not fit the
    // bytes left is cut when the data is read, a loop outside the data is
    // not played.
    s->length = (int32_t)U32LE(r);
    s->loopStart = (int32_t)U32LE(r);
    s->loopLength = (int32_t)U32LE(r);
    s->volume = U8(r);
    s->finetune = (int8_t)U8(r);
    uint8_t type = U8(r);
    s->loopType = (type & 3) == 0 ? 0 : (type & 1) ? 1 : 2;
    s->is16Bit = (type >> 4) & 1;
    s->panning = U8(r);
    s->relativeNote = (int8_t)U8(r);
    U8(r);
    Bytes(r, s->name, 22);
    if (headerSize > 40) Skip(r, (long)headerSize - (SNDMyftell(r) - start));
    if (s->is16Bit) {
        s->length /= 2;
        s->loopStart /= 2;
        s->loopLength /= 2;
    }
}

void ReadSampleXM(SNDMyFILE *r, Sample *s) {
    s->data = nullptr;
    if (s->length <= 0) return;
    // Cut to what the file holds.
    long have = Left(r) / (s->is16Bit ? 2 : 1);
    long bytesOfFull = (long)s->length * (s->is16Bit ? 2 : 1);
    if (s->length > have) s->length = (int32_t)have;
    if (s->length <= 0) {
        Skip(r, bytesOfFull);
        return;
    }
    int16_t *d = (int16_t *)malloc(sizeof(int16_t) * s->length);
    if (!d) {
        Skip(r, bytesOfFull);
        s->length = 0;
        return;
    }
    if (s->is16Bit) {
        uint16_t acc = 0;
        for (int i = 0; i < s->length; i++) {
            acc = (uint16_t)(acc + U16LE(r));
            d[i] = (int16_t)acc;
        }
    } else {
        uint8_t acc = 0;
        for (int i = 0; i < s->length; i++) {
            acc = (uint8_t)(acc + U8(r));
            d[i] = (int16_t)((int8_t)acc * 256);
        }
    }
    s->data = d;
}

void ReadInstrumentXM(SNDMyFILE *r, int n, Mod *song) {
    // Instruments past the record's table are read into a scratch record
    // and dropped.
    Instrument scratch;
    bool keep = n >= 1 && n <= MOD_MAX_INSTRUMENTS;
    Instrument &ins = keep ? song->instruments[n] : scratch;
    memset(&ins, 0, sizeof(Instrument));
    long start = SNDMyftell(r);
    uint32_t size = U32LE(r);
    Bytes(r, ins.name, 22);
    U8(r);  // type
    int count = U16LE(r);
    if (count == 0) {
        if (size > 29) Skip(r, (long)size - 29);
        return;
    }
    uint32_t sampleHeaderSize = U32LE(r);
    for (int k = 0; k < 96; k++) ins.keymap[k] = U8(r);
    for (EnvelopePoint &e : ins.volumeEnvelope) e.tick = U16LE(r), e.value = (int16_t)U16LE(r);
    for (EnvelopePoint &e : ins.panningEnvelope) e.tick = U16LE(r), e.value = (int16_t)U16LE(r);
    ins.volumePoints = U8(r);
    ins.panningPoints = U8(r);
    ins.volumeSustain = U8(r), ins.volumeLoopStart = U8(r), ins.volumeLoopEnd = U8(r);
    ins.panningSustain = U8(r), ins.panningLoopStart = U8(r), ins.panningLoopEnd = U8(r);
    ins.volumeType = U8(r), ins.panningType = U8(r);
    ins.vibratoType = U8(r);
    ins.vibratoSweep = U8(r);
    ins.vibratoDepth = U8(r);
    ins.vibratoRate = U8(r);
    ins.fadeout = U16LE(r);
    U16LE(r);
    if (size > 243) Skip(r, (long)size - (SNDMyftell(r) - start));
    // Each sample header takes at least its 40 bytes of the file.
    long fit = Left(r) / 40;
    if (count > fit) count = (int)fit;
    if (count <= 0) return;
    ins.samples = (Sample *)calloc(count, sizeof(Sample));
    if (!ins.samples) return;
    ins.sampleCount = count;
    for (int k = 0; k < count; k++) ReadSampleHeaderXM(r, &ins.samples[k], sampleHeaderSize);
    for (int k = 0; k < count; k++) ReadSampleXM(r, &ins.samples[k]);
    if (!keep) {
        for (int k = 0; k < count; k++) free(ins.samples[k].data);
        free(ins.samples);
    }
}

void ReadSong(SNDMyFILE *r, Mod *song) {
    if (!r || !song) return;
    song->isXM = 1;
    song->isS3M = 0;
    Skip(r, 17);
    Bytes(r, song->title, 20);
    Skip(r, 1 + 20 + 2);
    uint32_t headerSize = U32LE(r);
    long headerStart = SNDMyftell(r) - 4;
    song->songLength = U16LE(r);
    song->restartPosition = U16LE(r);
    int channels = U16LE(r);
    song->channels = channels;
    int patterns = U16LE(r);
    song->instrumentCount = U16LE(r);
    song->linearFrequency = U16LE(r) & 1;
    song->initialSpeed = U16LE(r);
    song->initialTempo = U16LE(r);
    long rest = (long)headerSize - 20;
    for (int k = 0; k < 256 && k < rest; k++) song->orders[k] = U8(r);
    long at = SNDMyftell(r), headerEnd = headerStart + (long)headerSize;
    if (headerEnd > at) Skip(r, headerEnd - at);
    // The order list holds MOD_MAX_ORDERS entries; the header's count is
    // kept up to that.
    if (song->songLength > MOD_MAX_ORDERS) song->songLength = MOD_MAX_ORDERS;

    // A pattern needs at least its 9 header bytes.
    long fit = Left(r) / 9;
    song->patternCount = patterns < fit ? patterns : (int)fit;
    song->patterns = song->patternCount > 0 ? (Pattern *)calloc(song->patternCount, sizeof(Pattern)) : nullptr;
    if (!song->patterns) song->patternCount = 0;
    NVoices = channels;
    for (int p = 0; p < patterns && Left(r) > 0; p++) ReadPatternXM(r, p, song);
    int instruments = song->instrumentCount;
    for (int n = 1; n <= instruments && Left(r) > 0; n++) ReadInstrumentXM(r, n, song);
    if (song->instrumentCount > MOD_MAX_INSTRUMENTS) song->instrumentCount = MOD_MAX_INSTRUMENTS;
    if (song->channels > MOD_MAX_CHANNELS) song->channels = MOD_MAX_CHANNELS;
}

}  // namespace

void ReadXMSong(const char *path, Mod *song) {
    SNDMyFILE *r = SNDMyfopen(path, "rb");
    if (!r) return;
    if (r->file) ReadSong(r, song);
    SNDMyfclose(r);
}

void ReadXMSongMem(const char *image, int size, Mod *song) {
    SNDMyFILE *r = SNDMyfopenMem(image, size);
    if (!r) return;
    ReadSong(r, song);
    SNDMyfclose(r);
}
