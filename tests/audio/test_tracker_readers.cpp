// Tracker songs: the MOD, XM and S3M readers on files made by our writer,
// their edge cases, the song list, the period tables and the playback
// state; and every example song's layout and cells checked against libxmp.
#include <gtest/gtest.h>
#include <xmp.h>

#include <cmath>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "audio/periods.h"
#include "audio/playback_state.h"
#include "audio/song_list.h"
#include "audio/tracker_song.h"
#include "tools/module_writer.h"

using namespace modwrite;

namespace {

// Owns one song and frees it at the end of its scope. An implicit copy would share the pointer and
// free it twice, so pass a Loaded by reference. In Read(...)->field the temporary lives to the end
// of the full expression, so the field is read before the song is freed.
struct Loaded {
    Mod *m;
    explicit Loaded(Mod *song) : m(song) {}
    ~Loaded() { FreeModSong(m); }
    Mod *operator->() { return m; }
};

enum Format { MOD_FILE, XM_FILE, S3M_FILE };

// Rebuilds the period tables on every call, so no test depends on another having run first. No
// reader result is looked at: the caller gets a song to examine and free even when the bytes are
// cut short.
Loaded Read(Format f, const std::vector<uint8_t> &b) {
    CalculesPeriodes();
    Mod *m = NewModSong();
    const char *p = (const char *)b.data();
    if (f == MOD_FILE) ReadModSongMem(p, (int)b.size(), m);
    if (f == XM_FILE) ReadXMSongMem(p, (int)b.size(), m);
    if (f == S3M_FILE) ReadS3MSongMem(p, (int)b.size(), m);
    return Loaded(m);
}

// Cells are stored by channel first, then by row. Nothing is checked here: a pattern whose offset
// was bad has null channels, and the reference is valid only as long as the song.
const PatternCell &At(Mod *m, int pattern, int row, int ch) { return m->patterns[pattern].channels[ch][row]; }

// Blanks 64 rows of the first pattern and sets one cell. Most callers pass an empty cell and fill
// in several of their own afterwards.
SongDesc OneCell(int channels, Cell c, int row = 0, int ch = 0) {
    SongDesc s;
    s.channels = channels;
    s.patterns[0].cells.assign(64, std::vector<Cell>(channels));
    s.patterns[0].cells[row][ch] = c;
    return s;
}

// The kind is not simply the channel count: the untagged file is kind 0 yet has 4 channels, and
// "16CH@1208" is 272 = 256 + 16 yet has 16.
TEST(ModReader, KindsByTag) {
    struct Case {
        std::string tag;
        int kind, channels;
    } cases[] = {{"M.K.", 4, 4}, {"FLT4", 4, 4}, {"4FLT", 4, 4}, {"6CHN", 6, 6}, {"8CHN", 8, 8},
                 {"FLT8", 8, 8}, {"8FLT", 8, 8}, {"16CH", 16, 16}, {"16CH@1208", 272, 16}, {"", 0, 4}};
    for (const Case &c : cases) {
        SongDesc s = Example(c.channels);
        s.tag = c.tag;
        std::vector<uint8_t> b = WriteMOD(s);
        EXPECT_EQ(MODFileTypeMem((const char *)b.data(), (int)b.size()), c.kind) << c.tag;
        Loaded m = Read(MOD_FILE, b);
        EXPECT_EQ(m->channels, c.channels) << c.tag;
        EXPECT_EQ(m->patternCount, 2) << c.tag;
        EXPECT_EQ(m->songLength, 3) << c.tag;
        EXPECT_EQ(m->samples[2].loopStart, 16) << c.tag;
        EXPECT_EQ(At(m.m, 1, 60, 0).effect, 13) << c.tag;
        EXPECT_EQ(At(m.m, 1, 60, 0).parameter, 12) << c.tag;  // decimal
        EXPECT_EQ(At(m.m, 0, 4, 0).parameter, 0x21) << c.tag;  // other effects raw
    }
    // The 15-sample kind: patterns start at byte 600.
    SongDesc s = OneCell(4, Cell{});
    s.tag = "";
    s.patterns[0].cells[0][0].period = 0x123;
    std::vector<uint8_t> b = WriteMOD(s);
    // 600 = 20 bytes of title + 15 sample headers of 30 + length byte, restart byte and 128
    // orders. The period's top four bits share byte 600 with instrument bits, hence the mask.
    // Checking the written bytes first shows whether a failure lies in the writer or the reader.
    EXPECT_EQ(((b[600] & 15) << 8) | b[601], 0x123);
    EXPECT_EQ(Read(MOD_FILE, b)->patterns[0].channels[0][0].period, 0x123);
}

TEST(ModReader, CellsSamplesAndPatternCount) {
    SongDesc s = OneCell(4, Cell{});
    s.patterns[0].cells[0][0].period = 856;
    // 17 is above 15, so it needs both of the nibbles that a MOD cell keeps in separate bytes.
    s.patterns[0].cells[0][0].instrument = 17;
    s.patterns[0].cells[1][0].effect = 12;
    s.patterns[0].cells[1][0].parameter = 0x25;
    s.patterns[0].cells[2][0].effect = 13;
    s.patterns[0].cells[2][0].parameter = 0x25;
    s.orders = {3, 1, 2, 9};
    s.songLength = 3;  // the 9 does not count
    s.patterns.resize(4, s.patterns[0]);
    SampleDesc a;
    a.values = std::vector<int>(8, 100);
    a.finetune = 15;
    SampleDesc z;
    z.finetune = 7;
    s.samples = {a, z};
    std::vector<uint8_t> b = WriteMOD(s);
    // Offset: 20 bytes of title, the 30-byte header of sample 1, then the 22-byte name of sample
    // 2.
    b[20 + 30 + 22] = 0;  // sample 2: length 0
    Loaded m = Read(MOD_FILE, b);
    // The highest order within the song length is 3, which gives 4 patterns; counting the 9 would
    // give 10.
    EXPECT_EQ(m->patternCount, 4);
    EXPECT_EQ(At(m.m, 0, 0, 0).note, 37);
    // Note 37 with finetune 8 matches the entry Periods[8][37], which the table test below expects
    // to be 1710, close to 2 * 856 = 1712.
    EXPECT_EQ(At(m.m, 0, 0, 0).finetune, 8);
    EXPECT_EQ(At(m.m, 0, 0, 0).instrument, 17);
    EXPECT_EQ(At(m.m, 0, 1, 0).note, -1);  // period 0
    EXPECT_EQ(At(m.m, 0, 1, 0).parameter, 0x25);
    // Effect 13 has its parameter read as two decimal digits: 0x25 becomes 2 * 10 + 5 = 25. The
    // same byte under effect 12 above stays 0x25, which is 37.
    EXPECT_EQ(At(m.m, 0, 2, 0).parameter, 25);
    // The finetune is a signed four-bit number: 15 is 15 - 16 = -1, while 7 is the largest
    // positive one and stays.
    EXPECT_EQ(m->samples[1].finetune, -1);
    EXPECT_EQ(m->samples[2].finetune, 7);
    EXPECT_EQ(m->samples[2].data, nullptr);
    ASSERT_EQ(m->samples[1].length, 8);
    for (int i = 0; i < 8; i++) EXPECT_EQ(m->samples[1].data[i], 100 * 256);
    // The buffer has to reach at least ten values past the length, all zero; here indices 8 to 17.
    for (int i = 8; i < 18; i++) EXPECT_EQ(m->samples[1].data[i], 0);  // the guard values

    // 950 = 20 bytes of title + 31 sample headers of 30.
    b[950] = 0;  // song length 0: one pattern
    EXPECT_EQ(Read(MOD_FILE, b)->patternCount, 1);

    // A file that ends inside a sample's data: the sample keeps the length
    // and loop of its header, the values the file lacks read 0.
    const struct {
        const char *name;
        int values, loopStart, loopLength, cut;  // cut: bytes missing at the end
        // Loops are kept as the header gives them, not clipped: in the third case 16 + 16 = 32
        // passes the length 20, and in the fourth 4 + 40 = 44 passes even the zeros after the
        // data.
        int length, storedStart, storedLoop, have;
    } ends[] = {
        {"ends 50 bytes into the sample", 200, 20, 160, 150, 200, 20, 160, 50},
        {"ends before the sample's data", 200, 20, 160, 200, 200, 20, 160, 0},
        {"whole file, loop past the length", 20, 16, 16, 0, 20, 16, 16, 20},
        {"loop past the silent values", 8, 4, 40, 0, 8, 4, 40, 8},
    };
    for (const auto &e : ends) {
        SongDesc t = OneCell(4, Cell{});
        SampleDesc d;
        // Values run from 1 to 100 and are never 0, so a 0 read back can only be a value the file
        // lacks.
        for (int i = 0; i < e.values; i++) d.values.push_back(i % 100 + 1);
        d.loopStart = e.loopStart;
        d.loopLength = e.loopLength;
        t.samples = {d};
        std::vector<uint8_t> file = WriteMOD(t);
        // The only sample's data are the last bytes of the file, one byte per value: cutting 150
        // of 200 leaves 50.
        file.resize(file.size() - e.cut);
        Loaded n = Read(MOD_FILE, file);
        const Sample &sm = n->samples[1];
        EXPECT_EQ(sm.length, e.length) << e.name;
        EXPECT_EQ(sm.loopStart, e.storedStart) << e.name;
        EXPECT_EQ(sm.loopLength, e.storedLoop) << e.name;
        EXPECT_NE(sm.data, nullptr) << e.name;
        // EXPECT does not stop the test, so this keeps the loop below from reading a null buffer
        // or one of another length.
        if (sm.length != e.length || !sm.data) continue;
        for (int i = 0; i < e.length + 10; i++)
            ASSERT_EQ(sm.data[i], i < e.have ? (i % 100 + 1) * 256 : 0) << e.name << " value " << i;
    }
}

TEST(XmReader, CellsSamplesAndInstruments) {
    SongDesc s = OneCell(2, Cell{});
    Cell keyOff;
    keyOff.raw = 97;
    s.patterns[0].cells[1][0] = keyOff;
    s.patterns[0].cells[2][1] = Cell{};  // mask 0x80 alone
    s.patterns.push_back(PatternDesc());
    s.patterns[1].rows = 8;
    s.patterns[1].cells.assign(8, std::vector<Cell>(2));
    s.orders = {0, 1};
    SampleDesc d8;
    d8.values = {10, -10, -5};
    // As unsigned words these are 0xFFFFFFFF and 0xFFFFFFFE. The reader is expected to hand them
    // back as -1 and -2, neither clipped nor replaced.
    d8.loopStart = -1, d8.loopLength = -2;  // stored as 32-bit words
    SampleDesc d16;
    d16.is16 = true;
    d16.values = std::vector<int>(500, 1000);
    d16.loopStart = 100, d16.loopLength = 200, d16.loopType = 2;
    s.samples = {d8, d16};
    std::vector<uint8_t> b = WriteXM(s);
    Loaded m = Read(XM_FILE, b);
    EXPECT_EQ(m->isXM, 1);
    EXPECT_EQ(m->channels, 2);
    EXPECT_EQ(m->songLength, 2);
    EXPECT_EQ(m->orders[1], 1);
    EXPECT_EQ(At(m.m, 0, 1, 0).note, 97);
    // An empty packed cell gives -1, distinct from the key-off note 97, which passes through as it
    // is.
    EXPECT_EQ(At(m.m, 0, 2, 1).note, -1);
    EXPECT_EQ(m->patterns[1].rows, 8);
    ASSERT_EQ(m->instruments[1].sampleCount, 1);
    const Sample &a = m->instruments[1].samples[0];
    ASSERT_EQ(a.length, 3);
    EXPECT_EQ(a.loopStart, -1);
    EXPECT_EQ(a.loopLength, -2);
    // Eight-bit values are scaled by 256 to the 16-bit range: 10 * 256 = 2560. Sixteen-bit ones,
    // as in the next sample, keep their value.
    EXPECT_EQ(a.data[0], 2560);
    EXPECT_EQ(a.data[1], -2560);
    EXPECT_EQ(a.data[2], -1280);
    const Sample &w = m->instruments[2].samples[0];
    EXPECT_EQ(w.length, 500);  // 1,000 bytes
    EXPECT_EQ(w.loopStart, 100);
    EXPECT_EQ(w.loopLength, 200);
    EXPECT_EQ(w.loopType, 2);
    // XM stores samples as differences from the value before, so a mistake in an earlier step
    // would carry on to this last value.
    EXPECT_EQ(w.data[499], 1000);
    EXPECT_EQ(m->instruments[1].volumePoints, 2);
    EXPECT_EQ(m->instruments[1].volumeEnvelope[1].value, 32);

    // The unpacked five-byte cell and a pattern of packed size 0.
    SongDesc u = OneCell(1, Cell{});
    u.packXM = false;
    // 0x31 has its top bit clear, so the reader must take it as the note itself and not as a mask
    // of the fields that follow.
    u.patterns[0].cells[0][0].raw = 0x31;
    u.patterns[0].cells[0][0].instrument = 2;
    u.patterns[0].cells[0][0].volume = 0x40;
    u.patterns[0].cells[0][0].effect = 13;
    u.patterns[0].cells[0][0].parameter = 0x21;
    Loaded m2 = Read(XM_FILE, WriteXM(u));
    const PatternCell &c = At(m2.m, 0, 0, 0);
    EXPECT_EQ(c.note, 49);
    EXPECT_EQ(c.instrument, 2);
    EXPECT_EQ(c.volume, 64);
    // Effect 13 is decimal in XM too: 0x21 becomes 2 * 10 + 1 = 21.
    EXPECT_EQ(c.parameter, 21);
}

TEST(XmReader, SizesFromTheFileStayInside) {
    SongDesc s = Example(4);
    std::vector<uint8_t> b = WriteXM(s);
    // Announce 40 channels and 300 instruments: the extra are not stored.
    std::vector<uint8_t> big = b;
    big[68] = 40;
    // The count is little-endian: 0x2C + 1 * 256 = 44 + 256 = 300.
    big[72] = 0x2C, big[73] = 1;
    Loaded m = Read(XM_FILE, big);
    EXPECT_LE(m->channels, MOD_MAX_CHANNELS);
    EXPECT_LE(m->instrumentCount, MOD_MAX_INSTRUMENTS);
    // Every truncation of the file reads without a fault.
    for (size_t n = 0; n < b.size(); n += 97) Read(XM_FILE, std::vector<uint8_t>(b.begin(), b.begin() + n));
    // A header size of 276 gives exactly the 256 order entries.
    EXPECT_EQ(b[60], 20);
    // 20 + 1 * 256 = 276: twenty bytes of size field and settings, then the 256 orders.
    EXPECT_EQ(b[61], 1);
    // The song length is the header's, past the 256 entries the header
    // holds (the rest of the order list reads 0), up to the list's size.
    for (int len : {300, 5000}) {
        std::vector<uint8_t> c = b;
        // 300 is written as bytes 44 and 1, 5000 as 136 and 19. The read of orders[299] below
        // needs MOD_MAX_ORDERS to be at least 300.
        c[64] = (uint8_t)(len & 255), c[65] = (uint8_t)(len >> 8);
        Loaded l = Read(XM_FILE, c);
        EXPECT_EQ(l->songLength, len > MOD_MAX_ORDERS ? MOD_MAX_ORDERS : len) << len;
        EXPECT_EQ(l->orders[299], 0);
    }
}

TEST(S3mReader, PansNotesVolumesAndEffects) {
    SongDesc s = OneCell(6, Cell{});
    s.channelSettings = {0, 7, 8, 15, 255, 3};
    SampleDesc a;
    a.values = {127, -128, -1};
    a.loopStart = 1, a.loopLength = 0;
    SampleDesc b16;
    b16.is16 = true;
    b16.values = {32767 - 32768, 65535 - 32768};
    b16.c2spd = 16726;
    SampleDesc st;
    st.stereo = true;
    st.values = {-128, -126};
    st.c2spd = 22050;
    s.samples = {a, b16, st};
    Cell n1;
    n1.raw = 0x40, n1.instrument = 1;
    Cell n2;
    n2.raw = 255, n2.instrument = 2;
    Cell n3;
    n3.raw = 254;
    n3.volume = 0;
    Cell n4;
    n4.effect = 3, n4.parameter = 0x16;
    Cell n5;
    n5.effect = 1, n5.parameter = 0x16;
    s.patterns[0].cells[0][0] = n1;
    s.patterns[0].cells[1][0] = n2;
    s.patterns[0].cells[2][0] = n3;
    s.patterns[0].cells[3][5] = n4;
    s.patterns[0].cells[4][5] = n5;
    std::vector<uint8_t> bytes = WriteS3M(s);
    Loaded m = Read(S3M_FILE, bytes);
    EXPECT_EQ(m->isS3M, 1);
    // Settings 0 to 7 go from the centre towards 0 in steps of 1/14, and 8 to 15 from the centre
    // towards 1: setting 3 gives 0.5 - 3/14 and setting 15 gives 0.5 + 7/14 = 1. The unused
    // setting 255 gives 0.
    const float pans[6] = {0.5f, 0.0f, 0.5f, 1.0f, 0.0f, 0.5f - 3 * 0.071428575f};
    for (int c = 0; c < 6; c++) EXPECT_NEAR(m->channelPan[c], pans[c], 1e-6) << c;
    EXPECT_EQ(m->channels, 6);
    // 0x40 is octave 4, note 0: 4 * 12 + 0 = 48. The 13 is the note offset of sample 1, added
    // while reading.
    EXPECT_EQ(At(m.m, 0, 0, 0).note, 61);  // 48 + 13
    EXPECT_EQ(At(m.m, 0, 1, 0).note, -1);
    EXPECT_EQ(At(m.m, 0, 1, 0).instrument, 2);
    // The cut note 254 goes through the same sum as other notes: 0xFE gives 15 * 12 + 14 = 194.
    // Row 1 named instrument 2 without a note and so did not replace the remembered one; otherwise
    // this would be 194 + 25.
    EXPECT_EQ(At(m.m, 0, 2, 0).note, 194 + 13);  // the remembered instrument 1
    EXPECT_EQ(At(m.m, 0, 2, 0).volume, 0);
    // 255 marks a cell without a volume, so that a written volume of 0, as in row 2, stays
    // distinct.
    EXPECT_EQ(At(m.m, 0, 0, 0).volume, 255);
    // Effect 3 has a decimal parameter, 0x16 read as 16; effect 1 in the next row keeps 0x16,
    // which is 22.
    EXPECT_EQ(At(m.m, 0, 3, 5).parameter, 16);
    EXPECT_EQ(At(m.m, 0, 4, 5).parameter, 0x16);
    struct Tune {
        int sample, finetune, offset;
    } tunes[] = {{1, 0, 13}, {2, 0, 25}, {3, -4, 30}};
    for (const Tune &t : tunes) {
        EXPECT_EQ(m->samples[t.sample].finetune, t.finetune) << t.sample;
        EXPECT_EQ(m->samples[t.sample].noteOffset, t.offset) << t.sample;
    }
    ASSERT_EQ(m->samples[1].length, 3);
    // A byte b becomes b * 192 - 24384, so 255 gives 48960 - 24384 = 24576, 0 gives -24384 and
    // 127, not 128, is silence.
    EXPECT_EQ(m->samples[1].data[0], 24576);  // byte 255
    EXPECT_EQ(m->samples[1].data[1], -24384);
    EXPECT_EQ(m->samples[1].data[2], 0);  // byte 127
    EXPECT_EQ(m->samples[1].loopLength, 0);
    EXPECT_EQ(m->samples[2].data[0], 0);
    // The unsigned word 65535 gives 21845, two thirds of 32768 rounded down; the word 32767 before
    // it is the zero level.
    EXPECT_EQ(m->samples[2].data[1], 21845);
    ASSERT_EQ(m->samples[3].length, 1);
    // Two stored bytes, 0 and 2, one for each side, are averaged into a single mono value, so the
    // length is 1.
    EXPECT_EQ(m->samples[3].data[0], 1 * 192 - 24384);  // (0 + 2) >> 1
}

TEST(S3mReader, OffsetsOutsideTheFileGiveEmptyParts) {
    std::vector<uint8_t> b = WriteS3M(Example(4));
    size_t ptrs = 96 + 3;  // after the three orders
    // Offsets are stored in units of 16 bytes, so 0xFFFF points to byte 1,048,560. Three two-byte
    // instrument offsets come first, which puts pattern 0 at ptrs + 6.
    b[ptrs] = 0xFF, b[ptrs + 1] = 0xFF;  // instrument 1 far outside
    b[ptrs + 6] = 0xFF, b[ptrs + 7] = 0xFF;  // pattern 0 far outside
    Loaded m = Read(S3M_FILE, b);
    EXPECT_EQ(m->samples[1].data, nullptr);
    // A pattern that cannot be read keeps its place in the song with null channels, and the
    // patterns after it are still read.
    EXPECT_EQ(m->patterns[0].channels[0], nullptr);
    EXPECT_NE(m->patterns[1].channels[0], nullptr);
    for (size_t n = 0; n < b.size(); n += 61) Read(S3M_FILE, std::vector<uint8_t>(b.begin(), b.begin() + n));
}

// Follows one list from empty to full, then switches to a single song. The steps build on each
// other: the indices returned depend on the songs added before.
TEST(SongList, DispatchAndPublication) {
    InitMods();
    std::vector<uint8_t> s3m = WriteS3M(Example(4)), xm = WriteXM(Example(4)), mod = WriteMOD(Example(4));
    // "Extended M" at 0 and "SCRM" at 44: S3M wins.
    std::vector<uint8_t> both = s3m;
    memcpy(both.data(), "Extended M", 10);
    EXPECT_EQ(AddMusicMem((const char *)both.data(), (int)both.size()), 0);
    EXPECT_EQ(Liste_mods[0]->isS3M, 1);
    EXPECT_EQ(SONG.load(), Liste_mods[0]);
    EXPECT_EQ(plusieurs_mod.load(), 1);
    // Set by hand so that the check below can see that adding a song clears it.
    new_song = 1;
    EXPECT_EQ(AddMusicMem((const char *)xm.data(), (int)xm.size()), 1);
    EXPECT_EQ(Liste_mods[1]->isXM, 1);
    EXPECT_EQ(SONG.load(), Liste_mods[0]);  // the first song again
    EXPECT_EQ(new_song.load(), 0);
    EXPECT_EQ(AddMusicMem((const char *)mod.data(), (int)mod.size()), 2);
    EXPECT_EQ(Liste_mods[2]->isXM + Liste_mods[2]->isS3M, 0);
    // AddModMem and AddMusicMem fill the same list, so the index goes on from the three songs
    // already there.
    for (int k = 3; k < SONG_LIST_SIZE; k++) EXPECT_EQ(AddModMem((const char *)mod.data(), (int)mod.size()), k);
    EXPECT_EQ(AddModMem((const char *)mod.data(), (int)mod.size()), -1);  // the 33rd
    EXPECT_EQ(Liste_mods_nm.load(), SONG_LIST_SIZE);
    // Releases the song's contents but leaves its entry in the list, which is why it can still be
    // looked at.
    FreeMod(2);
    EXPECT_EQ(Liste_mods[2]->samples[1].data, nullptr);

    // Single-song mode.
    char path[] = "/tmp/trackerXXXXXX";
    // mkstemp writes the name it picks over the X's, so path has to be a writable array.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, mod.data(), mod.size()), (ssize_t)mod.size());
    close(fd);
    EXPECT_EQ(IsMusicFileAnXm(path), 0);
    EXPECT_EQ(IsMusicFileAnS3M(path), 0);
    EXPECT_EQ(MODFileType(path), MODFileTypeMem((const char *)mod.data(), (int)mod.size()));
    EXPECT_EQ(MODFileType(path), 4);
    EXPECT_EQ(MODFileType("/nonexistent"), 0);
    ReadMod(path);
    ReadMod(path);  // the earlier single song is released
    EXPECT_EQ(plusieurs_mod.load(), 0);
    EXPECT_EQ(SONG.load(), Song);
    EXPECT_EQ(Song->channels, 4);
    unlink(path);
    EXPECT_EQ(IsMusicFileAnXm("/nonexistent"), 0);
    FreeModList();
}

TEST(PeriodTables, ValuesAndRates) {
    CalculesPeriodes();
    EXPECT_EQ(Periods[8][37], 1710);
    EXPECT_EQ(PeriodsS3M[8][37], 3420);
    for (int j = 0; j < 16; j++)
        for (int n = 0; n < 108; n++) {
            int d = PeriodsS3M[j][n] - 2 * Periods[j][n];
            // Rounding 2x down and doubling x rounded down differ by 0 or 1: for x = 1710.6 they
            // are 3421 and 3420.
            EXPECT_TRUE(d == 0 || d == 1) << j << "," << n;
            EXPECT_EQ(Periods[j][n + 108 < 120 ? 108 : 119], 0);
        }
    EXPECT_GT(Periods[0][0], Periods[15][95]);
    EXPECT_NEAR(FrequenceHz(1712), 16725.5f, 0.1f);
    // The rate is inversely proportional to the period: 428 is a quarter of 1712 and gives four
    // times the rate. Period 0 gives 0 instead of a division by zero.
    EXPECT_NEAR(FrequenceHz(428), 66902.1f, 0.1f);
    EXPECT_EQ(FrequenceHz(0), 0.0f);
}

TEST(PlaybackState, PlayingInitAndWaveform) {
    Mod *m = NewModSong();
    m->channels = 4;
    SONG = m;
    // A leftover value from earlier playing; PlayingInit must set it back to -1.
    Voices[3].noteCutTick = 5;
    PlayingInit();
    const float pans[4] = {0.65f, 0.5f, 0.5f, 0.35f};
    for (int k = 0; k < TRACKER_VOICES; k++) {
        // The pans repeat every four voices and cover all of them, not just the song's 4 channels.
        EXPECT_FLOAT_EQ(pan[k], pans[k % 4]);
        EXPECT_EQ(Voices[k].noteCutTick, -1);
        EXPECT_EQ(Voices[k].noteDelayTick, -1);
    }
    EXPECT_EQ(m->globalVolume, 64);
    m->isS3M = 1;
    m->channelPan[1] = 0.25f;
    PlayingInit();
    // An S3M song brings its own pans, which replace the fixed pattern checked above.
    EXPECT_FLOAT_EQ(pan[1], 0.25f);
    EXPECT_EQ(WaveformAt(16), 255);
    EXPECT_EQ(WaveformAt(48), -255);
    SetTrackerTempo(125);
    // Tempo 125 gives 125 * 0.4 = 50 ticks a second, and 44100 / 50 = 882 frames a tick.
    EXPECT_EQ(LEN_TICK, 882);
    EXPECT_FLOAT_EQ(frequencegenerale, 50.0f);
    // Cleared before the song is freed, so that the global does not point to released memory for
    // later tests.
    SONG = nullptr;
    FreeModSong(m);
}

// libxmp, as a black box, reads the same files: layout and every cell.
void CompareWithLibxmp(Format f, const SongDesc &s) {
    // Both readers get the same bytes, so a difference comes from reading and not from writing.
    std::vector<uint8_t> b = f == MOD_FILE ? WriteMOD(s) : f == XM_FILE ? WriteXM(s) : WriteS3M(s);
    Loaded m = Read(f, b);
    xmp_context ctx = xmp_create_context();
    ASSERT_EQ(xmp_load_module_from_memory(ctx, b.data(), (long)b.size()), 0) << f;
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    const xmp_module *x = info.mod;
    EXPECT_EQ(m->channels, x->chn) << f;
    // libxmp adds one blank pattern to XM songs.
    EXPECT_EQ(m->patternCount + (f == XM_FILE ? 1 : 0), x->pat) << f;
    EXPECT_EQ(m->songLength, x->len) << f;
    for (int k = 0; k < x->len; k++) EXPECT_EQ(m->orders[k], x->xxo[k]) << f;
    // A MOD file has no fields for the initial speed and tempo, so there is nothing to compare.
    if (f != MOD_FILE) {
        EXPECT_EQ(m->initialSpeed, x->spd) << f;
        EXPECT_EQ(m->initialTempo, x->bpm) << f;
    }
    for (int k = 0; k < x->smp && k < (int)s.samples.size(); k++) {
        // Our samples and instruments count from 1, libxmp's from 0. For XM this pairing needs one
        // sample in each instrument.
        const Sample &ours = f == XM_FILE ? m->instruments[k + 1].samples[0] : m->samples[k + 1];
        EXPECT_EQ(ours.length, x->xxs[k].len) << f << " sample " << k;
        if (x->xxs[k].flg & XMP_SAMPLE_LOOP) {
            EXPECT_EQ(ours.loopStart, x->xxs[k].lps) << f << " sample " << k;
            // libxmp keeps the loop's end where we keep its length.
            EXPECT_EQ(ours.loopStart + ours.loopLength, x->xxs[k].lpe) << f << " sample " << k;
        }
    }
    // Our notes and libxmp's differ by one offset per format; find it on the
    // first note and require it everywhere.
    int offset = 1000;
    for (int p = 0; p < m->patternCount; p++) {
        EXPECT_EQ(m->patterns[p].rows, x->xxp[p]->rows);
        for (int ch = 0; ch < x->chn; ch++) {
            // A libxmp pattern holds only track numbers; the cells are in the song's shared list
            // of tracks.
            const xmp_track *t = x->xxt[x->xxp[p]->index[ch]];
            for (int row = 0; row < t->rows; row++) {
                const xmp_event &e = t->event[row];
                const PatternCell &c = m->patterns[p].channels[ch][row];
                EXPECT_EQ(c.instrument, e.ins) << f << " " << p << ":" << row << ":" << ch;
                if (e.note == 0) {
                    // libxmp's note 0 means no note. Ours is -1, or 0 in an XM cell that stores a
                    // zero note.
                    EXPECT_TRUE(c.note == -1 || (f == XM_FILE && c.note == 0));
                } else if (e.note < XMP_KEY_OFF) {
                    if (offset == 1000) offset = c.note - e.note;
                    EXPECT_EQ(c.note - e.note, offset) << f << " " << p << ":" << row << ":" << ch;
                }
                // S3M numbers its effects by its own letters (1 sets the speed there, 15 in MOD),
                // so the codes cannot be compared directly. Effect 13 is left out because our
                // parameter is already decimal.
                if (f != S3M_FILE && e.fxt != 0x0D) {
                    EXPECT_EQ(c.effect, e.fxt) << f << " " << p << ":" << row << ":" << ch;
                    EXPECT_EQ(c.parameter, e.fxp) << f << " " << p << ":" << row << ":" << ch;
                }
                if (f == S3M_FILE && e.vol) {
                    // libxmp stores the volume plus one, so that 0 can mean none.
                    EXPECT_EQ(c.volume, e.vol - 1);
                }
            }
        }
    }
    // Still 1000 would mean that no note was compared at all.
    EXPECT_NE(offset, 1000) << f;
    xmp_release_module(ctx);
    xmp_free_context(ctx);
}

TEST(TrackerOracle, ExampleSongsAgreeWithLibxmp) {
    CompareWithLibxmp(MOD_FILE, Example(4));
    SongDesc eight = Example(8);
    eight.tag = "8CHN";
    CompareWithLibxmp(MOD_FILE, eight);
    SongDesc xm = Example(6);
    xm.samples[2].is16 = true;
    // Brings eight-bit sized values up to the 16-bit range: 128 * 200 = 25600 still fits.
    for (int &v : xm.samples[2].values) v *= 200;
    CompareWithLibxmp(XM_FILE, xm);
    // libxmp counts the enabled channels of the header, we the channels the
    // patterns use: the example enables just the six it uses.
    SongDesc s3m = Example(6);
    s3m.channelSettings = {0, 8, 1, 9, 2, 10};
    s3m.channelSettings.resize(32, 255);
    CompareWithLibxmp(S3M_FILE, s3m);
}

}  // namespace
