// Tracker songs in memory: one `Mod` record per song, filled by the MOD, XM
// and S3M readers and played by the tracker player as it is: samples are
// 16-bit, notes are note indices and pattern-break parameters are decimal.
//
// The readers take a file path or a memory image with its size; bytes past
// the end of the data read as 0, and no table is filled beyond its size nor
// any allocation made larger than the bytes left can fill.
#pragma once

#include <atomic>
#include <cstdint>

struct SNDMyFILE;

enum {
    MOD_MAX_CHANNELS = 32,
    MOD_MAX_ORDERS = 4096,
    MOD_MAX_INSTRUMENTS = 128,
    MOD_MAX_SAMPLES = 255,
    // Silent values a MOD sample's data holds after its length.
    MOD_SAMPLE_PADDING = 10,
    MOD_MAX_PARAPOINTERS = 512,
};

struct PatternCell {
    int16_t note;        // MOD: note index (-1 none); XM: file note (0 none, 97 key off, -1 no note); S3M: note + offset
    uint8_t finetune;    // MOD: the period-table row searched (8)
    uint8_t instrument;  // sample (MOD) or instrument number, 0 none
    int16_t period;      // MOD: the 12-bit period of the file
    uint8_t volume;      // XM: volume column; S3M: 0..64, 255 none
    uint8_t effect;
    uint8_t parameter;   // the pattern break's is stored as a decimal number
};

struct Pattern {
    PatternCell *channels[MOD_MAX_CHANNELS];  // row-count cells each, or null
    int32_t rows;
};

struct Sample {
    char name[64];
    int32_t length;      // in sample values
    int32_t finetune;
    int32_t volume;
    int32_t loopStart;
    int32_t loopLength;  // 0: no loop
    int32_t relativeNote;
    int32_t loopType;    // XM: 0 none, 1 forward, 2 ping-pong
    int32_t panning;
    int16_t *data;       // null when the length is 0
    int32_t is16Bit;
    int32_t c2spd;
    int32_t dataOffset;
    int32_t loopFlag;
    int32_t stereoFlag;
    int32_t noteOffset;
};

struct EnvelopePoint {
    uint16_t tick;
    int16_t value;
};

struct Instrument {
    char name[22];
    int32_t sampleCount;
    int32_t keymap[120];
    EnvelopePoint volumeEnvelope[12];
    EnvelopePoint panningEnvelope[12];
    int32_t panningPoints;
    int32_t volumePoints;
    int32_t volumeSustain, volumeLoopStart, volumeLoopEnd;
    int32_t panningSustain, panningLoopStart, panningLoopEnd;
    int32_t volumeType, panningType;  // bit 0 on, bit 1 sustain, bit 2 loop
    int32_t vibratoType, vibratoDepth, vibratoSweep, vibratoRate;
    int32_t fadeout;
    Sample *samples;  // sampleCount records, or null
};

struct Mod {
    int32_t isXM;
    int32_t isS3M;
    int32_t channels;
    int32_t orders[MOD_MAX_ORDERS];
    uint8_t s3mChannelSettings[32];
    int32_t patternCount;
    Pattern *patterns;
    int32_t songLength;
    char title[28];
    Instrument instruments[MOD_MAX_INSTRUMENTS + 1];  // 1..128
    int32_t instrumentCount;
    int32_t linearFrequency;
    Sample samples[256];  // 1..255
    float channelPan[32];
    int32_t restartPosition;
    int32_t initialTempo;
    int32_t initialSpeed;
    int32_t globalVolume;
    int32_t globalVolumeSlide;
    uint8_t s3mGlobalVolume, s3mInitialSpeed, s3mInitialTempo, s3mMasterVolume, s3mUltraClick, s3mDefaultPan;
    uint16_t s3mInstrumentPointers[MOD_MAX_PARAPOINTERS];
    uint16_t s3mPatternPointers[MOD_MAX_PARAPOINTERS];
};

// Channel count of the song being read or played. The readers on the main
// thread and the mixer thread both write it, so it is atomic; a reader keeps
// the count of its own file for the record it fills (the mixer rewrites the
// global at every tick).
extern std::atomic<int32_t> NVoices;

// A zero-filled record on the heap (null when memory runs out).
Mod *NewModSong();
// Releases everything the song owns and the record itself.
void FreeModSong(Mod *song);
// Releases everything the song owns and zero-fills the record.
void ClearModSong(Mod *song);

// MOD files. The kind code: 0 (15 samples, no tag), 4, 6, 8, 16, or 272
// ("16CH" at byte 1208: 16 channels and 256 order bytes).
int MODFileType(const char *path);
int MODFileTypeMem(const char *image, int size);
void ReadModSong(const char *path, Mod *song);
void ReadModSongMem(const char *image, int size, Mod *song);
void ReadSample(SNDMyFILE *reader, int n, Mod *song);
void ReadPattern(SNDMyFILE *reader, int n, Mod *song, int channels);
void ReadSampleDatas(SNDMyFILE *reader, int n, Mod *song);

// XM files ("Extended M" at byte 0).
void ReadXMSong(const char *path, Mod *song);
void ReadXMSongMem(const char *image, int size, Mod *song);

// S3M files ("SCRM" at byte 44).
void ReadS3MSong(const char *path, Mod *song);
void ReadS3MSongMem(const char *image, int size, Mod *song);

// Shared by the readers: little- and big-endian reads that give 0 past the
// end, and a skip that stays inside the data.
namespace tracker {
uint8_t U8(SNDMyFILE *r);
uint16_t U16LE(SNDMyFILE *r);
uint32_t U32LE(SNDMyFILE *r);
uint16_t U16BE(SNDMyFILE *r);
void Bytes(SNDMyFILE *r, void *out, int n);
void Skip(SNDMyFILE *r, long n);
// Bytes left after the reader's position.
long Left(SNDMyFILE *r);
// Cells of a pattern, all set to `empty`; null when memory runs out.
PatternCell *NewCells(int rows, const PatternCell &empty);
// The two decimal digits of a pattern-break parameter.
inline uint8_t Decimal(uint8_t p) { return (uint8_t)((p >> 4) * 10 + (p & 15)); }
}  // namespace tracker
