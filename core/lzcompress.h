// LZCOMPRESS: the engine's own deflate coder (raw RFC 1951 streams).
//
// Decoding: set `expectedSize` (the output position at which decoding stops),
// then call DEFLATE_block (raw stream) or DEFLATE_zlibBlock (2-byte zlib
// header skipped, no checksum read). The decoder is given the length of the
// packed bytes and never reads past them; it never writes at or beyond
// dst[expectedSize]. It stops after the final block or when expectedSize is
// reached, whichever comes first, and returns the output position reached.
// A damaged stream (truncated input, invalid block type, invalid or
// over-subscribed code, bit pattern without a symbol, distance reaching
// before the start of the output) stops decoding and leaves a non-zero code
// in `error`; the bytes decoded until then stay in dst.
//
// Encoding: LZ77_Huffman (normal level: window 8192, 12 improvements,
// dynamic codes) and QuickLZ77_Huffman (quick level: window 256, 2
// improvements, fixed code). Blocks hold 1,024 events, none is marked final,
// and dynamic codes may be incomplete: the streams are made for this
// decoder. The packed byte count of the last encoding is in `packedCount`.
//
// One object serves one coding at a time; it is large, so it lives in static
// storage or on the heap.
#pragma once

#include <cstdint>

// Base lengths and extra bits of length symbols 257..285, plus a sentinel.
extern const unsigned int LENGTH_LENGTH[30];
extern const unsigned int LENGTH_EXTRABITS[30];
// Base distances and extra bits of distance symbols 0..29, plus a sentinel.
extern const unsigned int DIST_DIST[31];
extern const unsigned int DIST_EXTRABITS[31];
// masks_shift[n] = 2^n - 1, masks_pow[n] = 2^n.
extern const unsigned int masks_shift[32];
extern const unsigned int masks_pow[32];
// Order in which a dynamic block lists the code-length code lengths.
extern const unsigned char CODELENGTH_ORDER[19];

// First canonical code of each length 1..15 from the count of codes of each
// length (count[0] is ignored).
inline void LZ_FirstCodes(const unsigned count[16], unsigned next[16]) {
    unsigned code = 0;
    next[0] = 0;
    for (unsigned l = 1; l < 16; l++) {
        code = (code + (l > 1 ? count[l - 1] : 0)) << 1;
        next[l] = code;
    }
}

// The low `bits` bits of code in reverse order.
inline unsigned LZ_Reverse(unsigned code, unsigned bits) {
    unsigned r = 0;
    for (unsigned i = 0; i < bits; i++, code >>= 1) r = (r << 1) | (code & 1);
    return r;
}

enum {
    LZ_OK = 0,
    LZ_ERROR_TRUNCATED = 1,  // the packed bytes ran out before the stream ended
    LZ_ERROR_BLOCKTYPE = 2,  // block type 3
    LZ_ERROR_CODE = 3,       // over-subscribed code, or a bit pattern with no symbol
    LZ_ERROR_SYMBOL = 4,     // literal/length 286-287, distance 30-31, repeat with no previous length
    LZ_ERROR_DISTANCE = 5,   // back-reference before the start of the output
    LZ_ERROR_SIZE = 6,       // a size that the packed bytes cannot hold, or a bad record
    LZ_ERROR_SHORT = 7,      // the stream ended before the expected size
};

// Two-level lookup table of one Huffman code. An entry holds the symbol (or
// the offset of a second-level table) in bits 0-15, the bits taken in bits
// 16-23 and its kind in bits 24-31.
struct LZ_DecodeTable {
    enum { LIT_CAPACITY = 1024 + 288 * 32, DIST_CAPACITY = 256 + 32 * 128 };
    uint32_t rootBits;
    uint32_t entries[LIT_CAPACITY];
};

// One symbol record of the block coder's statistics.
struct repetition {
    unsigned int frequency;
    unsigned int length;
    unsigned int symbol;
    unsigned int saved;
};

class LZCOMPRESS {
public:
    // 0 normal level, 1 quick level (encoder).
    unsigned char mode;
    // Output position at which decoding stops; set before each decoding.
    unsigned int expectedSize;
    // Result of the last decoding or record operation (LZ_OK or LZ_ERROR_*).
    int error;
    // Packed byte count of the last encoding (bits written / 8 + 1).
    int packedCount;
    // Whether the block being written uses dynamic codes.
    int dynamicBlock;

    // Code-length search state: the fields with starting values come here,
    // ahead of the large tables, so that making a coder writes its first
    // pages only (the tables follow below).
    unsigned int bestCost;
    unsigned int depthLimit;
    // Running minima of the last exhaustive depth's splits, per line
    // c = index + slots and per slots value (see searchLastSplit), each
    // line with the number of the search that made it and how far it goes.
    struct LineMinimum {
        unsigned int cost, h;
    };
    enum { LINE_COUNT = 290 + 65 };
    unsigned int strideStamp[65];  // search that made each stride sum below
    unsigned int lineStamp[LINE_COUNT];
    unsigned int lineDone[LINE_COUNT];
    unsigned int searchNumber;
    unsigned int prefixEnd;
    int tailDepth;

    // Decoder tables of the current block.
    LZ_DecodeTable litTable;
    LZ_DecodeTable distTable;

    // Encoder code tables: bit-reversed codes and code lengths.
    unsigned int litCode[290];
    unsigned int litLength[290];
    unsigned int distCode[32];
    unsigned int distLength[32];
    unsigned int clCode[32];
    unsigned int clLength[32];

    // Code-length search tables.
    unsigned int counts[500];
    unsigned int bestCounts[500];
    unsigned int prefixFreq[300];  // prefix sums of the sorted frequencies
    // Stride sums of prefixFreq (see strideSums) for strides 1..64, with
    // the number of the search that made each in strideStamp; prefixFreq
    // runs to prefixFreq[prefixEnd].
    unsigned int strideSum[65][300];
    // Running minima of the splits, with lineStamp and lineDone above.
    LineMinimum lineMinimum[LINE_COUNT][65];

    // Symbol statistics of the block being coded.
    repetition litStats[290];
    repetition distStats[32];
    repetition clStats[19];

    LZCOMPRESS();
    ~LZCOMPRESS();
    LZCOMPRESS(const LZCOMPRESS&) = delete;
    LZCOMPRESS& operator=(const LZCOMPRESS&) = delete;

    // Decodes the raw deflate stream of srcLength bytes at src into dst from
    // dst[start] on; returns the output position reached.
    unsigned int DEFLATE_block(const char* src, unsigned int srcLength, char* dst, unsigned int start);
    // The same for a zlib stream: skips its 2-byte header.
    unsigned int DEFLATE_zlibBlock(const char* src, unsigned int srcLength, char* dst, int start);

    // Compresses size bytes; returns a malloc buffer that the caller frees,
    // holding packedCount bytes of stream (and spare zero bytes after them).
    char* LZ77_Huffman0(const unsigned char* src, unsigned int size, int maxImprovements, int window);
    char* LZ77_Huffman(const char* src, unsigned int size);
    char* QuickLZ77_Huffman(const char* src, unsigned int size);

    // Writes one block of `events` events from tokens[start] on at bit
    // position bitpos of out; returns the bit position after the block.
    unsigned int CodageHuffman(const unsigned int* tokens, unsigned int start, unsigned int events, char* out,
                               unsigned int bitpos, unsigned int final);
    // The two parts of a block after its codes are chosen: a whole block
    // with the fixed code, and the events with the end-of-block code.
    unsigned int FixedBlock(const unsigned int* tokens, unsigned int start, unsigned int events, unsigned char* out,
                            unsigned int bitpos, unsigned int final);
    unsigned int BlockEvents(const unsigned int* tokens, unsigned int start, unsigned int events, unsigned char* out,
                             unsigned int bitpos);
    // Code-length search over the sorted records of non-zero frequency.
    void recursCodelengths2(int symbols, int depth, int slots, repetition* records);
    void searchDepths(int symbols, int depth, int slots, unsigned index, unsigned cost);
    void searchLastSplit(int symbols, int slots, unsigned index, unsigned cost);
    void keepAllAt(int depth, int symbols, unsigned cost);
    void extendLine(unsigned c, unsigned slots, unsigned used);
    void keepSplit(unsigned symbols, unsigned slots, unsigned h, unsigned cost);
    const unsigned* strideSums(unsigned h);
    unsigned greedyTail(int symbols, int slots, unsigned index, bool fill);
    unsigned pathCost(int symbols, const unsigned* want);

    // Canonical codes from the length tables, bit-reversed for sending.
    void ALPHABETLITTERAL_encode();
    void ALPHABETDISTANCE_encode();
    void ALPHABETCODELENGTHS_encode();
    void ALPHABETLITTERAL_encode_fixed();
    void ALPHABETDISTANCE_encode_fixed();

    static unsigned int CodeLength(unsigned int length);
    static unsigned int CodeDistance(unsigned int distance);
};
