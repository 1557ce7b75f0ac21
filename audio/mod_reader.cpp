// MOD songs: 15 or 31 sample headers, the order list, patterns of 64 rows of
// 4-byte cells and signed 8-bit samples, all numbers big-endian.
#include <cstdlib>
#include <cstring>

#include "audio/periods.h"
#include "audio/sound_files.h"
#include "audio/tracker_song.h"

using namespace tracker;

namespace {

// Returns the channel count in the low byte, plus 256 when the order table takes 256 bytes: 272 is
// 256 + 16, its tag sitting 128 bytes further on, at 1208 instead of 1080. 0 means no known tag,
// which ReadSong takes as a 15-sample, four-channel song. The caller must supply 1,212 bytes.
int KindOfHeader(const unsigned char *h) {
    struct Tag {
        const char *tag;
        int kind;
    } tags[] = {{"M.K.", 4}, {"FLT4", 4}, {"4FLT", 4}, {"6CHN", 6}, {"8CHN", 8},
                {"FLT8", 8}, {"8FLT", 8}, {"16CH", 16}};
    for (const Tag &t : tags)
        if (memcmp(h + 1080, t.tag, 4) == 0) return t.kind;
    if (memcmp(h + 1208, "16CH", 4) == 0) return 272;
    return 0;
}

int KindOf(SNDMyFILE *r) {
    unsigned char h[1212];
    // A file shorter than the header leaves zeros here, which match no tag.
    memset(h, 0, sizeof(h));
    int at = SNDMyftell(r);
    SNDMyfread(h, 1, sizeof(h), r);
    // Back to where it was, so that ReadSong can read the title from the same position.
    SNDMyfset(r, at);
    return KindOfHeader(h);
}

void ReadSong(SNDMyFILE *r, Mod *song) {
    if (!r || !song) return;
    int kind = KindOf(r);
    int channels = kind == 0 ? 4 : (kind & 0xFF);
    int sampleCount = kind == 0 ? 15 : 31;
    int orderBytes = kind > 128 ? 256 : 128;
    song->isXM = song->isS3M = 0;

    Bytes(r, song->title, 20);
    for (int n = 1; n <= sampleCount; n++) ReadSample(r, n, song);
    song->songLength = U8(r);
    U8(r);  // restart byte
    for (int k = 0; k < orderBytes; k++) song->orders[k] = U8(r);
    if (kind != 0) Skip(r, 4);

    int largest = 0;
    // Only orders inside the song length count: orders 0, 2, 1 with length 3 give a largest of 2
    // and so three patterns to read.
    for (int k = 0; k < song->songLength && k < orderBytes; k++)
        if (song->orders[k] > largest) largest = song->orders[k];
    song->patternCount = song->songLength == 0 ? 1 : largest + 1;
    song->patterns = (Pattern *)calloc(song->patternCount, sizeof(Pattern));
    if (!song->patterns) song->patternCount = 0;
    NVoices = channels;
    for (int p = 0; p < song->patternCount; p++) ReadPattern(r, p, song, channels);

    // All 31 pointers are cleared, so a 15-sample song leaves slots 16 to 31 with no data.
    for (int n = 1; n <= 31; n++) song->samples[n].data = nullptr;
    for (int n = 1; n <= sampleCount; n++) ReadSampleDatas(r, n, song);
    song->channels = channels;
}

}  // namespace

// 0 stands for a file that cannot be opened as well as for one without a tag, so it does not tell
// the two apart.
int MODFileType(const char *path) {
    SNDMyFILE *r = SNDMyfopen(path, "rb");
    int kind = r && r->file ? KindOf(r) : 0;
    if (r) SNDMyfclose(r);
    return kind;
}

int MODFileTypeMem(const char *image, int size) {
    SNDMyFILE *r = SNDMyfopenMem(image, size);
    int kind = r ? KindOf(r) : 0;
    if (r) SNDMyfclose(r);
    return kind;
}

void ReadSample(SNDMyFILE *r, int n, Mod *song) {
    Sample &s = song->samples[n];
    Bytes(r, s.name, 22);
    // Lengths and loop points are stored in 16-bit words, hence the doubling. The fine tune is a
    // signed nibble: 7 stays 7, 8 becomes -8 and 15 becomes -1.
    s.length = U16BE(r) * 2;
    int ft = U8(r) & 15;
    s.finetune = ft >= 8 ? ft - 16 : ft;
    s.volume = (int8_t)U8(r);
    s.loopStart = U16BE(r) * 2;
    s.loopLength = U16BE(r) * 2;
}

void ReadPattern(SNDMyFILE *r, int n, Mod *song, int channels) {
    Pattern &p = song->patterns[n];
    memset(p.channels, 0, sizeof(p.channels));
    p.rows = 64;
    PatternCell empty{};
    for (int c = 0; c < channels && c < MOD_MAX_CHANNELS; c++) p.channels[c] = NewCells(64, empty);
    for (int row = 0; row < 64; row++)
        for (int c = 0; c < channels; c++) {
            uint8_t b[4];
            Bytes(r, b, 4);
            // The four bytes are consumed even when the channel has no cells; otherwise the cells
            // after it would be read out of step.
            PatternCell *cell = c < MOD_MAX_CHANNELS && p.channels[c] ? &p.channels[c][row] : nullptr;
            if (!cell) continue;
            // The instrument number is split over two bytes. Bytes 10 D6 2C 20 (hex) give
            // instrument 0x12 = 18, period 0x0D6 = 214, effect 12 and parameter 32.
            cell->instrument = (uint8_t)((b[0] & 0xF0) | (b[2] >> 4));
            cell->period = (int16_t)(((b[0] & 0x0F) << 8) | b[1]);
            cell->effect = b[2] & 0x0F;
            cell->parameter = cell->effect == 13 ? Decimal(b[3]) : b[3];
            cell->note = -1;
            // The first table period within 2 of the cell's gives the note; with no match the note
            // stays -1 and only the period is kept.
            for (int k = 0; k < 108; k++) {
                int d = cell->period - Periods[8][k] / 2;
                if (d > -3 && d < 3) {
                    cell->note = (int16_t)k;
                    cell->finetune = 8;
                    break;
                }
            }
        }
}

void ReadSampleDatas(SNDMyFILE *r, int n, Mod *song) {
    Sample &s = song->samples[n];
    s.data = nullptr;
    // A file that ends inside the sample leaves its missing values 0; the
    // length stays as declared (at most 131,070 values from its 16-bit word),
    // and so does a loop that reaches past it: it plays into the silent
    // values after the data.
    if (s.length <= 0) return;
    // Silent values follow the sample for the mixer's interpolation.
    int16_t *d = (int16_t *)calloc((size_t)s.length + MOD_SAMPLE_PADDING, sizeof(int16_t));
    unsigned char *bytes = (unsigned char *)malloc((size_t)s.length);
    // Length and loop go to 0 together with the missing data, so that nothing indexes a null
    // pointer.
    if (!d || !bytes) {
        free(d), free(bytes);
        s.length = s.loopStart = s.loopLength = 0;
        return;
    }
    Bytes(r, bytes, s.length);
    // Widened to the full 16-bit scale: byte 0x80 becomes -32,768 and 0x7F becomes 32,512.
    for (int i = 0; i < s.length; i++) d[i] = (int16_t)((int8_t)bytes[i] * 256);
    free(bytes);
    s.data = d;
}

void ReadModSong(const char *path, Mod *song) {
    SNDMyFILE *r = SNDMyfopen(path, "rb");
    if (!r) return;
    // A reader may exist without an open file; the song is then left untouched, but the reader is
    // still closed.
    if (r->file) ReadSong(r, song);
    SNDMyfclose(r);
}

void ReadModSongMem(const char *image, int size, Mod *song) {
    SNDMyFILE *r = SNDMyfopenMem(image, size);
    if (!r) return;
    ReadSong(r, song);
    SNDMyfclose(r);
}
