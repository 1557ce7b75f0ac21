// Compressed-data records: a buffer compressed by the engine's deflate coder,
// with a filter type that tells which byte-difference filter was applied
// before compression. The Inflate* functions compress (and return a new
// record); DeflateDatas decompresses a record into a new buffer.
//
// Filter types: 0 none (normal or quick level), 1 16-bit samples (bytes
// differenced at distance 2, then all low bytes followed by all high bytes;
// an odd last byte is carried after the two planes unfiltered), 2, 3 and 4
// byte differences at distance 1, 4 and 3.
//
// All of them work on the one shared coder TheClassForCompatibility, so they
// run on one thread at a time; code decoding in parallel makes its own
// LZCOMPRESS object.
#pragma once

#include "core/lzcompress.h"

struct Inflate {
    int type;    // filter type 0..4
    int packed;  // number of packed bytes
    int size;    // number of bytes before compression
    char* data;  // the packed bytes: a raw deflate stream (malloc)
};

extern LZCOMPRESS TheClassForCompatibility;

// Each returns a new record (malloc) whose data the caller frees with it.
Inflate* InflateNormal(const char* data, unsigned int size);
Inflate* InflateQuick(const char* data, unsigned int size);
// Type 0 as InflateNormal, type 1 as InflateWav, any other type: null.
Inflate* InflateDatas(const char* data, unsigned int size, char type);
Inflate* InflateWav(const char* data, unsigned int size);
Inflate* InflateSub(const char* data, unsigned int size);
Inflate* InflateSub4(const char* data, unsigned int size);
Inflate* InflateSub3(const char* data, unsigned int size);

// Returns a new malloc buffer of record->size bytes holding the unfiltered
// data; the record is not changed. A stream that is damaged or ends early
// gives the bytes decoded until then, zeros after them, and a non-zero
// TheClassForCompatibility.error. A record that cannot be honoured (null,
// negative counts, an unknown type, or an unpacked size that its packed
// bytes cannot hold) gives null and LZ_ERROR_SIZE. A record of size 0 gives
// a valid empty buffer.
char* DeflateDatas(const Inflate* record);
// The same on a coder of the caller's, so that several threads can decode
// at once; the result code is left in coder.error.
char* DeflateDatas(const Inflate* record, LZCOMPRESS& coder);

// Frees a record and its packed bytes.
void FreeInflate(Inflate* record);

// The most bytes that n packed bytes of deflate can expand to (a 258-byte
// match takes at least 2 bits).
inline unsigned long long DeflateExpansionBound(unsigned long long packed) { return packed * 1032ull + 1032ull; }
