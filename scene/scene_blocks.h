// The object blocks of the scene file (vegetation, world pre-calculation,
// lightmaps, world objects, added objects, the miscellaneous group) and the
// small reading and writing helpers they share with the frame.
//
// Every reader takes its bytes through the scene byte source and trusts
// nothing it reads: counts are checked against the scene's tables and the
// bytes that are left, face indices against the vertex count, names and
// texts are ended inside their buffers. A refused block returns false with
// the reason in WOXFileMessage; the frame then empties the scene.
#pragma once

#include "core/datacontainer.h"
#include "scene/scene_source.h"

#include <cstdint>
#include <cstdio>

struct WOX;
struct WOXHeader;
struct CObject3D;

// Sets WOXFileMessage from a printf format; always false.
bool BlockFail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// While one lives, BlockFail on its thread writes into `reason` (emptied
// first) instead of WOXFileMessage: a decoding worker keeps the reason its
// record was refused, and the main thread reports the first one in the
// file's order.
class BlockFailInto {
  public:
    explicit BlockFailInto(char (&reason)[256]);
    ~BlockFailInto();
    BlockFailInto(const BlockFailInto &) = delete;
    BlockFailInto &operator=(const BlockFailInto &) = delete;

  private:
    char *previous_;
};
// n bytes from the scene byte source; false when fewer were there.
bool BlockRead(void *dst, int n, FILE *f);
template <class T>
bool BlockReadValue(T &v, FILE *f) { return BlockRead(&v, (int)sizeof(T), f); }
// Whether n bytes can still be there (the bytes left in the file or image,
// or a sane bound when the source's length is unknown).
bool BlockFits(long long n, FILE *f);
void BlockWrite(const void *src, size_t n, FILE *f);
template <class T>
void BlockWriteValue(const T &v, FILE *f) { BlockWrite(&v, sizeof(T), f); }
// Compresses the container at the level the save flags choose, writes it
// as u32 packed length, u32 unpacked length, packed bytes and empties it.
void BlockWriteLZ(CDataContainer &c, FILE *f, int flags);
// One compressed block from the byte source into the reader; false (with
// the message "<what>: damaged compressed block") when it cannot be read.
bool BlockReadLZ(CDataReader &r, FILE *f, const char *what);

// Quantisation of rest positions into 16 bits per axis inside a box, with
// the float32 arithmetic the file was written with.
const float WOX_Q_STEP = 1.0f / 65535.0f;
inline float QuantDecode(unsigned q, float mn, float mx) {
    const float s = (mx - mn) * WOX_Q_STEP;
    const float qs = (float)q * s;
    return qs + mn;
}
inline unsigned QuantEncode(float c, float mn, float mx) {
    if (!(mx > mn)) return 0;
    const float t = (c - mn) / (mx - mn);
    const float v = t * 65535.0f;
    if (!(v >= 0.0f)) return 0;
    if (v >= 65535.0f) return 65535;
    return (unsigned)(int)v & 0xffff;
}

// --- Block readers and writers (called from the frame's block table) ----
bool ReadVegetationBlock(WOX *w, unsigned flags, FILE *f);
bool WritableVegetationBlock(WOX *w, int flags);
void WriteVegetationBlock(WOX *w, FILE *f, CDataContainer *c, int flags);

bool ReadPrecalcBlock(WOX *w, unsigned flags, FILE *f);
bool WritablePrecalcBlock(WOX *w, int flags);
void WritePrecalcBlock(WOX *w, FILE *f, CDataContainer *c, int flags);

bool ReadLightmapBlock(WOX *w, unsigned flags, FILE *f);
bool WritableLightmapBlock(WOX *w, int flags);
void WriteLightmapBlock(WOX *w, FILE *f, CDataContainer *c, int flags);

bool ReadWorldObjectBlock(WOX *w, unsigned flags, FILE *f);
bool WritableWorldObjectBlock(WOX *w, int flags);
void WriteWorldObjectBlock(WOX *w, FILE *f, CDataContainer *c, int flags);

bool ReadAddedObjectBlock(WOX *w, unsigned flags, FILE *f);
bool WritableAddedObjectBlock(WOX *w, int flags);
void WriteAddedObjectBlock(WOX *w, FILE *f, CDataContainer *c, int flags);

bool ReadMiscBlock(WOX *w, unsigned flags, FILE *f);
bool WritableMiscBlock(WOX *w, int flags);
void WriteMiscBlock(WOX *w, FILE *f, CDataContainer *c, int flags);

// The lightmap numbers that a form-5 lightmap block writes (marks 0 to 7,
// then those the drawing copies' faces use); marks has n entries.
void LightmapUsedMarks(WOX *w, int n, uint8_t *marks);

// Whether the loader's closing stages run (the pre-calculation block was
// read and the lightmap block kept it).
extern int WOXClosingStages;

// The stored plant record and what the scene keeps beside it until plants
// are grown: the position and leaves-only flag of the plant's objects.
struct VegetalRecord {
    int32_t words[28];
    float position[3];
    int32_t leavesOnly;
};

