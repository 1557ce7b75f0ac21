// Our own writer of small MOD, XM and S3M files from descriptions, for the
// tracker tests, fuzz seeds and benchmarks (tools/tool_modwrite.cpp writes
// the built-in examples to disk).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace modwrite {

// The writers turn a cell left at its defaults into an empty one. The -1 marks keep "not given"
// apart from a real 0: note 0 is a playable note, and S3M writes volume 0 while it leaves out -1.
// WriteMOD reads neither raw nor volume.
struct Cell {
    int note = -1;       // note index 0..95, 12 per octave (MOD: 36 is period 856); -1 none
    int raw = -1;        // XM and S3M: the note byte as written (97 key off, 254, 255 ...)
    int period = 0;      // MOD: written as given when note is -1
    int instrument = 0;
    int volume = -1;     // XM volume column / S3M volume, -1 none
    int effect = 0;
    int parameter = 0;
};

// Loop positions count values, or left-right pairs for stereo S3M. Each writer converts them to
// its format's unit: words for MOD, bytes for XM, an end position in place of a length for S3M.
struct SampleDesc {
    std::string name;
    std::vector<int> values;  // 8-bit (-128..127) or 16-bit values
    bool is16 = false;
    bool stereo = false;      // S3M: values hold left, right pairs
    int volume = 64;
    int finetune = 0;
    int loopStart = 0, loopLength = 0;
    int loopType = 0;         // XM
    int relativeNote = 0;     // XM
    int panning = 128;        // XM
    int c2spd = 8363;         // S3M
};

// Only WriteXM uses rows. The MOD and S3M writers put out 64 rows whatever it says, and At fills
// the gap with null where cells holds fewer.
struct PatternDesc {
    int rows = 64;
    std::vector<std::vector<Cell>> cells;  // [row][channel]; missing cells are empty
    // Row and channel must not be negative, as only the upper ends are checked. The pointer goes
    // into cells, so it lasts until those vectors change.
    const Cell *At(int row, int ch) const {
        if (row >= (int)cells.size() || ch >= (int)cells[row].size()) return nullptr;
        return &cells[row][ch];
    }
};

struct SongDesc {
    std::string title = "test song";
    std::string tag = "M.K.";  // MOD tag at 1080; "" for the 15-sample kind
    int channels = 4;
    std::vector<int> orders = {0};
    int songLength = -1;  // MOD: written in place of the order count when not negative
    std::vector<PatternDesc> patterns = {PatternDesc()};
    std::vector<SampleDesc> samples;
    int speed = 6, tempo = 125;
    int linear = 1;                 // XM flags bit 0
    std::vector<int> channelSettings;  // S3M, 32 bytes (default: 0..7 then 8..15, then 255)
    bool packXM = true;             // XM cells with mask bytes
    int xmVolumeEnvelope = 1;       // XM volume envelope type of every instrument (bit 1: hold at point 1)
};

class Bytes {
public:
    std::vector<uint8_t> b;
    // Keeps the low 8 bits, so a negative value goes out in two's complement: -1 becomes 255.
    void u8(int v) { b.push_back((uint8_t)v); }
    void u16le(int v) { u8(v & 255), u8((v >> 8) & 255); }
    void u32le(uint32_t v) { u16le((int)(v & 0xFFFF)), u16le((int)(v >> 16)); }
    void u16be(int v) { u8((v >> 8) & 255), u8(v & 255); }
    // Writes exactly n bytes, cutting a longer string and filling a shorter one with zeros. The
    // fields after it depend on that fixed width.
    void text(const std::string &s, size_t n) {
        for (size_t i = 0; i < n; i++) u8(i < s.size() ? (uint8_t)s[i] : 0);
    }
    void zeros(size_t n) { b.insert(b.end(), n, 0); }
    void pad16() {
        while (b.size() % 16) u8(0);
    }
    // Overwrites bytes already written, for fields whose value is known only later. Both at and at
    // + 1 must lie inside b; nothing is appended.
    void put16le(size_t at, int v) { b[at] = (uint8_t)(v & 255), b[at + 1] = (uint8_t)((v >> 8) & 255); }
};

// MOD period of a note index: 36 is 856 (the lowest octave of the usual
// table), one octave up halves it.
inline int ModPeriodOfNote(int note) {
    static const int base[12] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453};
    // The octave relative to the table: note 48 gives 1 and 856 >> 1 = 428, note 24 gives -1 and
    // 856 << 1 = 1712.
    int o = note / 12 - 3;
    return o >= 0 ? base[note % 12] >> o : base[note % 12] << -o;
}

// XM counts notes from 1 because 0 means no note, so index 36 becomes 37. A raw byte wins over
// note.
inline int XMNoteByte(const Cell &c) { return c.raw >= 0 ? c.raw : c.note >= 0 ? c.note + 1 : 0; }
inline int S3MNoteByte(const Cell &c) {
    // Octave in the high four bits, semitone in the low four: note 43 is 3 * 12 + 7, so 0x37. 255
    // stands for no note.
    return c.raw >= 0 ? c.raw : c.note >= 0 ? (c.note / 12) << 4 | (c.note % 12) : 255;
}

inline std::vector<uint8_t> WriteMOD(const SongDesc &s) {
    Bytes o;
    int samples = s.tag.empty() ? 15 : 31;
    o.text(s.title, 20);
    for (int n = 0; n < samples; n++) {
        const SampleDesc *d = n < (int)s.samples.size() ? &s.samples[n] : nullptr;
        o.text(d ? d->name : "", 22);
        // MOD counts lengths and loops in words of two bytes, hence the halving here and in the
        // loop fields below.
        o.u16be(d ? (int)d->values.size() / 2 : 0);
        // The signed finetune is kept in four bits, so -1 is written as 15.
        o.u8(d ? d->finetune & 15 : 0);
        o.u8(d ? d->volume : 0);
        o.u16be(d ? d->loopStart / 2 : 0);
        o.u16be(d ? d->loopLength / 2 : 0);
    }
    o.u8(s.songLength >= 0 ? s.songLength : (int)s.orders.size());
    o.u8(127);
    // The order table's size decides where the tag lands: 20 + 31 * 30 + 2 + 128 = 1080, or 1208
    // with 256 bytes.
    int orderBytes = s.tag == "16CH@1208" ? 256 : 128;
    for (int k = 0; k < orderBytes; k++) o.u8(k < (int)s.orders.size() ? s.orders[k] : 0);
    if (!s.tag.empty() && s.tag != "16CH@1208") o.text(s.tag, 4);
    if (s.tag == "16CH@1208") o.text("16CH", 4);
    for (const PatternDesc &p : s.patterns)
        for (int row = 0; row < 64; row++)
            for (int ch = 0; ch < s.channels; ch++) {
                const Cell *c = p.At(row, ch);
                Cell e;
                if (!c) c = &e;
                int period = c->note >= 0 ? ModPeriodOfNote(c->note) : c->period;
                // The instrument number is split around the 12-bit period. Instrument 0x12 with
                // period 856 (0x358) gives 0x13, 0x58, then 0x2 above the effect's four bits.
                o.u8((c->instrument & 0xF0) | ((period >> 8) & 15));
                o.u8(period & 255);
                o.u8(((c->instrument & 15) << 4) | (c->effect & 15));
                o.u8(c->parameter);
            }
    // The data follows in header order with no marks between samples, so its size must match the
    // lengths above. An odd last value is therefore dropped.
    for (int n = 0; n < samples && n < (int)s.samples.size(); n++)
        for (size_t i = 0; i < s.samples[n].values.size() / 2 * 2; i++) o.u8(s.samples[n].values[i] & 255);
    return o.b;
}

inline std::vector<uint8_t> WriteXM(const SongDesc &s) {
    Bytes o;
    o.text("Extended Module: ", 17);
    o.text(s.title, 20);
    o.u8(0x1A);
    o.text("modwrite", 20);
    o.u16le(0x0104);
    // The header size counts from this field itself: 4 bytes, eight 16-bit fields and the 256-byte
    // order table make 276.
    o.u32le(276);
    o.u16le((int)s.orders.size());
    o.u16le(0);
    o.u16le(s.channels);
    o.u16le((int)s.patterns.size());
    o.u16le((int)s.samples.size());  // one instrument per sample
    o.u16le(s.linear);
    o.u16le(s.speed);
    o.u16le(s.tempo);
    for (int k = 0; k < 256; k++) o.u8(k < (int)s.orders.size() ? s.orders[k] : 0);
    for (const PatternDesc &p : s.patterns) {
        // The cells are built apart because their packed size stands in the pattern header before
        // them.
        Bytes d;
        for (int row = 0; row < p.rows; row++)
            for (int ch = 0; ch < s.channels; ch++) {
                const Cell *c = p.At(row, ch);
                Cell e;
                if (!c) c = &e;
                // XM's volume column uses 0 for nothing, so volumes -1 and 0 come out the same.
                int note = XMNoteByte(*c), vol = c->volume < 0 ? 0 : c->volume;
                if (s.packXM) {
                    // Bit 7 tells a mask from a plain note byte, and the low five bits say which
                    // fields follow. Note 36 with instrument 1 alone gives 0x83, 37, 1; an empty
                    // cell is the single byte 0x80.
                    int mask = 0x80 | (note ? 1 : 0) | (c->instrument ? 2 : 0) | (vol ? 4 : 0) |
                               (c->effect ? 8 : 0) | (c->parameter ? 16 : 0);
                    d.u8(mask);
                    if (note) d.u8(note);
                    if (c->instrument) d.u8(c->instrument);
                    if (vol) d.u8(vol);
                    if (c->effect) d.u8(c->effect);
                    if (c->parameter) d.u8(c->parameter);
                } else {
                    d.u8(note), d.u8(c->instrument), d.u8(vol), d.u8(c->effect), d.u8(c->parameter);
                }
            }
        o.u32le(9);
        o.u8(0);
        o.u16le(p.rows);
        o.u16le((int)d.b.size());
        o.b.insert(o.b.end(), d.b.begin(), d.b.end());
    }
    for (const SampleDesc &sm : s.samples) {
        // The instrument header's size, this field included. The fields up to the fadeout and
        // reserved word take 243 bytes and the zeros below fill the rest, so a field added here
        // must come out of that padding.
        o.u32le(263);
        o.text(sm.name, 22);
        o.u8(0);
        o.u16le(1);
        o.u32le(40);
        o.zeros(96);  // every note plays sample 0
        // Volume envelope: two points, 64 falling to 32 at tick 16; panning
        // envelope: none.
        o.u16le(0), o.u16le(64), o.u16le(16), o.u16le(32);
        o.zeros(40);
        o.zeros(48);
        o.u8(2), o.u8(0);
        o.u8(1), o.u8(0), o.u8(1), o.u8(0), o.u8(0), o.u8(0);
        o.u8(s.xmVolumeEnvelope), o.u8(0);
        o.u8(0), o.u8(0), o.u8(0), o.u8(0);
        o.u16le(256);
        o.u16le(0);
        o.zeros(263 - 243);
        int bytesPer = sm.is16 ? 2 : 1;
        // XM wants bytes here, so 16-bit samples double the length and both loop fields.
        o.u32le((uint32_t)(sm.values.size() * bytesPer));
        o.u32le((uint32_t)(sm.loopStart * bytesPer));
        o.u32le((uint32_t)(sm.loopLength * bytesPer));
        o.u8(sm.volume);
        o.u8(sm.finetune & 255);
        o.u8((sm.loopType & 3) | (sm.is16 ? 16 : 0));
        o.u8(sm.panning);
        o.u8(sm.relativeNote & 255);
        o.u8(0);
        o.text(sm.name, 22);
        int prev = 0;
        for (int v : sm.values) {
            // XM stores differences, which the reader adds up with wraparound. In 8 bits, 100
            // followed by -100 gives -200, written as 56, and 100 + 56 = 156 is -100 again.
            int delta = v - prev;
            prev = v;
            if (sm.is16) o.u16le(delta & 0xFFFF);
            else o.u8(delta & 255);
        }
    }
    return o.b;
}

inline std::vector<uint8_t> WriteS3M(const SongDesc &s) {
    Bytes o;
    int ins = (int)s.samples.size(), pats = (int)s.patterns.size();
    o.text(s.title, 28);
    o.u8(0x1A), o.u8(16), o.u16le(0);
    o.u16le((int)s.orders.size());
    o.u16le(ins);
    o.u16le(pats);
    o.u16le(0);
    o.u16le(0x1320), o.u16le(2);
    o.text("SCRM", 4);
    o.u8(64), o.u8(s.speed), o.u8(s.tempo), o.u8(0xB0), o.u8(0), o.u8(0);
    o.zeros(10);
    for (int c = 0; c < 32; c++) {
        // Channels past the given settings alternate between the two groups: channel 0 gets 0, 1
        // gets 8, 2 gets 1, 3 gets 9. From channel 16 on they are 255, unused.
        int v = c < (int)s.channelSettings.size() ? s.channelSettings[c] : (c < 16 ? (c % 2 ? 8 + c / 2 : c / 2) : 255);
        o.u8(v);
    }
    for (int x : s.orders) o.u8(x);
    // Both pointer tables are reserved as zeros and filled in once each block's place is known.
    // Pointers count 16-byte units, so every block must start after pad16: offset 112 is stored as
    // 7.
    size_t insPtrs = o.b.size();
    o.zeros(2 * ins);
    size_t patPtrs = o.b.size();
    o.zeros(2 * pats);
    // Instrument headers, each followed by its data.
    for (int j = 0; j < ins; j++) {
        const SampleDesc &sm = s.samples[j];
        o.pad16();
        o.put16le(insPtrs + 2 * j, (int)(o.b.size() / 16));
        size_t h = o.b.size();
        o.u8(1);
        o.text("SAMPLE.RAW", 12);
        o.zeros(3);  // memory segment, filled below
        int frames = (int)sm.values.size() / (sm.stereo ? 2 : 1);
        o.u32le(frames);
        o.u32le(sm.loopStart);
        o.u32le(sm.loopStart + sm.loopLength);
        o.u8(sm.volume);
        o.u8(0), o.u8(0);
        o.u8((sm.loopLength ? 1 : 0) | (sm.stereo ? 2 : 0) | (sm.is16 ? 4 : 0));
        o.u32le(sm.c2spd);
        o.zeros(12);
        o.text(sm.name, 28);
        o.text("SCRS", 4);
        o.pad16();
        uint32_t seg = (uint32_t)(o.b.size() / 16);
        // The sample data's position, also in 16-byte units, is split oddly: bits 16 to 23 come
        // first, then the low 16 bits in little-endian order.
        o.b[h + 13] = (uint8_t)(seg >> 16);
        o.put16le(h + 14, (int)(seg & 0xFFFF));
        // S3M samples are written unsigned, as the 2 in the file header announces, so 8-bit -128
        // becomes 0 and silence becomes 128.
        for (int v : sm.values) {
            if (sm.is16) o.u16le((v + 32768) & 0xFFFF);
            else o.u8((v + 128) & 255);
        }
    }
    for (int n = 0; n < pats; n++) {
        const PatternDesc &p = s.patterns[n];
        o.pad16();
        o.put16le(patPtrs + 2 * n, (int)(o.b.size() / 16));
        Bytes d;
        for (int row = 0; row < 64; row++) {
            for (int ch = 0; ch < s.channels; ch++) {
                const Cell *c = p.At(row, ch);
                if (!c) continue;
                // An instrument without a note still sets the note flag, because both bytes travel
                // together; the note byte is then 255.
                bool note = c->note >= 0 || c->raw >= 0 || c->instrument, vol = c->volume >= 0,
                     eff = c->effect || c->parameter;
                // Empty cells take no bytes. For channel 0 such a cell would come out as 0, which
                // ends the row.
                if (!note && !vol && !eff) continue;
                d.u8((ch & 31) | (note ? 0x20 : 0) | (vol ? 0x40 : 0) | (eff ? 0x80 : 0));
                if (note) d.u8(S3MNoteByte(*c)), d.u8(c->instrument);
                if (vol) d.u8(c->volume);
                if (eff) d.u8(c->effect), d.u8(c->parameter);
            }
            d.u8(0);
        }
        // The stored length includes its own two bytes: a pattern without notes is 64 row ends, so
        // 66.
        o.u16le((int)d.b.size() + 2);
        o.b.insert(o.b.end(), d.b.begin(), d.b.end());
    }
    return o.b;
}

// A small song of every format: two patterns, three samples (one looped,
// one 16-bit), notes, volumes and a pattern break.
inline SongDesc Example(int channels) {
    SongDesc s;
    s.channels = channels;
    s.orders = {0, 1, 0};
    s.patterns.assign(2, PatternDesc());
    for (int p = 0; p < 2; p++) {
        s.patterns[p].cells.assign(64, std::vector<Cell>(channels));
        for (int row = 0; row < 64; row += 4)
            for (int ch = 0; ch < channels; ch++) {
                Cell &c = s.patterns[p].cells[row][ch];
                // Notes stay within the two octaves 36 to 59. Row 4, channel 1 of pattern 1 gives
                // 36 + (1 + 1 + 3) = 41.
                c.note = 36 + (row / 4 + ch + p * 3) % 24;
                c.instrument = 1 + (row / 4 + ch) % 3;
                c.volume = 32 + ch;
                c.effect = (row / 4) % 2 ? 0x0A : 0;
                c.parameter = (row / 4) % 2 ? 0x21 : 0;
            }
    }
    // Replaces the effect the loop put on row 60, whose step 60 / 4 = 15 is odd.
    s.patterns[1].cells[60][0].effect = 13;
    s.patterns[1].cells[60][0].parameter = 0x12;
    for (int k = 0; k < 3; k++) {
        SampleDesc sm;
        sm.name = "sample " + std::to_string(k + 1);
        int n = 64 + 32 * k;
        // Values run from -100 to 99 and so fit 8 bits. The counts 64, 96 and 128 are even, so MOD
        // loses none.
        for (int i = 0; i < n; i++) sm.values.push_back((i * 13 + k * 7) % 200 - 100);
        sm.volume = 40 + k * 10;
        if (k == 1) sm.loopStart = 16, sm.loopLength = 32, sm.loopType = 1;
        s.samples.push_back(sm);
    }
    return s;
}

}  // namespace modwrite
