// Deflate decoder of LZCOMPRESS and the tables shared with the encoder.
#include "core/lzcompress.h"

#include <cstdlib>
#include <cstring>

// Decodes raw or zlib-wrapped deflate data into a caller's buffer. DEFLATE_block walks the blocks:
// stored bytes are copied directly, while compressed blocks are decoded symbol by symbol through
// two lookup tables. These are either the shared fixed pair or the object's own litTable and
// distTable, which ReadDynamicHeader refills for each dynamic block. BitIn supplies the bits and
// must be refilled before symbols are decoded, since DecodeSymbol does no refill itself. Failures
// travel up as LZ_ERROR_* codes and end in `error`, with the output position still returned.
const unsigned int LENGTH_LENGTH[30] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23,  27,
                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 259};
// Indexed by symbol - 257, like the base lengths: symbol 266 is index 9, base 13 with one extra
// bit, so it means 13 or 14.
const unsigned int LENGTH_EXTRABITS[30] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 0};
const unsigned int DIST_DIST[31] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769};
const unsigned int DIST_EXTRABITS[31] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6, 6,
                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 0};
const unsigned int masks_shift[32] = {
    0x0,      0x1,      0x3,      0x7,       0xF,       0x1F,      0x3F,      0x7F,
    0xFF,     0x1FF,    0x3FF,    0x7FF,     0xFFF,     0x1FFF,    0x3FFF,    0x7FFF,
    0xFFFF,   0x1FFFF,  0x3FFFF,  0x7FFFF,   0xFFFFF,   0x1FFFFF,  0x3FFFFF,  0x7FFFFF,
    0xFFFFFF, 0x1FFFFFF, 0x3FFFFFF, 0x7FFFFFF, 0xFFFFFFF, 0x1FFFFFFF, 0x3FFFFFFF, 0x7FFFFFFF};
const unsigned int masks_pow[32] = {
    0x1,       0x2,       0x4,       0x8,        0x10,       0x20,       0x40,       0x80,
    0x100,     0x200,     0x400,     0x800,      0x1000,     0x2000,     0x4000,     0x8000,
    0x10000,   0x20000,   0x40000,   0x80000,    0x100000,   0x200000,   0x400000,   0x800000,
    0x1000000, 0x2000000, 0x4000000, 0x8000000,  0x10000000, 0x20000000, 0x40000000, 0x80000000};
const unsigned char CODELENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

namespace {

// KIND_NONE must stay 0: BuildTable clears tables with memset, and an entry left at zero is then a
// pattern without a symbol.
enum { KIND_NONE = 0, KIND_SYMBOL = 1, KIND_LINK = 2 };
// The root sizes are tied to other limits: maxLen in BuildTable has 1024 places, so no root may
// exceed 10 bits, and the capacities in LZ_DecodeTable allow second levels of 15 - 10 = 5 and 15 -
// 8 = 7 bits. Code-length codes have at most 7 bits and never need a second level.
const unsigned LIT_ROOT_BITS = 10;
const unsigned DIST_ROOT_BITS = 8;
const unsigned CL_ROOT_BITS = 7;

inline uint32_t Entry(unsigned value, unsigned bits, unsigned kind) { return value | (bits << 16) | (kind << 24); }

// Builds the canonical code of n lengths (0..15) into a lookup table.
// Incomplete codes are accepted (their missing patterns stay invalid);
// over-subscribed ones are refused.
bool BuildTable(LZ_DecodeTable& t, const unsigned char* lengths, unsigned n, unsigned rootBits, unsigned capacity) {
    unsigned count[16] = {0};
    for (unsigned s = 0; s < n; s++) count[lengths[s]]++;
    count[0] = 0;
    // `left` counts the unused codes at each length. Three codes of length 1 give 2 - 3 = -1,
    // which is refused; a positive rest at the end is an incomplete code and passes.
    int left = 1;
    for (unsigned l = 1; l < 16; l++) {
        left = left * 2 - (int)count[l];
        if (left < 0) return false;
    }
    unsigned next[16];
    LZ_FirstCodes(count, next);
    unsigned rev[288];
    const unsigned root = 1u << rootBits;
    unsigned char maxLen[1024];
    memset(maxLen, 0, root);
    for (unsigned s = 0; s < n; s++) {
        unsigned l = lengths[s];
        if (!l) continue;
        // Codes are handed out in symbol order within a length. They are reversed because the
        // stream sends a code's first bit first and BitIn puts that bit lowest: code 110 is looked
        // up as 011.
        rev[s] = LZ_Reverse(next[l]++, l);
        if (l > rootBits) {
            // Long codes that share their first rootBits bits share one second-level table, sized
            // for the longest of them.
            unsigned idx = rev[s] & (root - 1);
            if (l > maxLen[idx]) maxLen[idx] = (unsigned char)l;
        }
    }
    t.rootBits = rootBits;
    memset(t.entries, 0, root * sizeof(uint32_t));
    unsigned offset = root;
    for (unsigned idx = 0; idx < root; idx++) {
        if (!maxLen[idx]) continue;
        unsigned sub = maxLen[idx] - rootBits;
        if (offset + (1u << sub) > capacity) return false;  // cannot happen for a prefix code
        t.entries[idx] = Entry(offset, sub, KIND_LINK);
        memset(t.entries + offset, 0, (1u << sub) * sizeof(uint32_t));
        offset += 1u << sub;
    }
    for (unsigned s = 0; s < n; s++) {
        unsigned l = lengths[s];
        if (!l) continue;
        if (l <= rootBits) {
            // The bits above a short code belong to whatever follows it, so each of their values
            // needs the same entry: an 8-bit code in a 10-bit root fills 4 entries, 256 apart.
            for (unsigned i = rev[s]; i < root; i += 1u << l) t.entries[i] = Entry(s, l, KIND_SYMBOL);
        } else {
            uint32_t link = t.entries[rev[s] & (root - 1)];
            unsigned base = link & 0xFFFF, sub = (link >> 16) & 0xFF;
            // The entry stores only the remaining bits, as DecodeSymbol has dropped the root bits
            // by then. A 12-bit code under a 10-bit root with sub 3 has rest 2 and fills 2 of the
            // 8 entries.
            unsigned rest = l - rootBits;
            for (unsigned i = rev[s] >> rootBits; i < (1u << sub); i += 1u << rest)
                t.entries[base + i] = Entry(s, rest, KIND_SYMBOL);
        }
    }
    return true;
}

// Least-significant-bit-first reader over a bounded input. Past the end it
// supplies zero bits; overrun() tells whether any of those were taken.
struct BitIn {
    const unsigned char* p;
    uint64_t len;
    uint64_t pos;
    uint64_t buf;
    unsigned cnt;

    void refill() {
        // After a refill at least 56 bits are available, counting the zero bits supplied past the
        // end.
        if (cnt > 56) return;
        if (pos + 8 <= len) {
            uint64_t w;
            memcpy(&w, p + pos, 8);
            // The word load relies on little-endian byte order. Bits of w above the new cnt may
            // remain in buf; they do no harm, since the next refill ORs the same bits into the
            // same places.
            buf |= w << cnt;
            // Only whole bytes are counted: with cnt 10, pos moves by 53 >> 3 = 6 and cnt becomes
            // 10 | 56 = 58, which is 10 + 48.
            pos += (63 - cnt) >> 3;
            cnt |= 56;
        } else {
            while (cnt <= 56) {
                uint64_t b = pos < len ? p[pos] : 0;
                buf |= b << cnt;
                // pos also advances past the end, so that consumed() counts the zero bits taken
                // and overrun() can detect them.
                pos++;
                cnt += 8;
            }
        }
    }
    uint64_t consumed() const { return pos * 8 - cnt; }
    bool overrun() const { return consumed() > len * 8; }
    void drop(unsigned n) {
        buf >>= n;
        cnt -= n;
    }
    unsigned get(unsigned n) {
        unsigned v = (unsigned)(buf & ((1ull << n) - 1));
        drop(n);
        return v;
    }
    // Restarts reading at a byte position.
    void seek(uint64_t byte) {
        pos = byte;
        buf = 0;
        cnt = 0;
    }
};

// Decodes one symbol; returns -1 when the bits match no symbol. The caller
// has refilled the reader.
inline int DecodeSymbol(const LZ_DecodeTable& t, BitIn& in) {
    uint32_t e = t.entries[in.buf & ((1u << t.rootBits) - 1)];
    if ((e >> 24) == KIND_LINK) {
        // The root bits are dropped before the second lookup, whose index is the next `sub` bits,
        // as many as the link entry states.
        in.drop(t.rootBits);
        e = t.entries[(e & 0xFFFF) + (in.buf & ((1u << ((e >> 16) & 0xFF)) - 1))];
    }
    if ((e >> 24) != KIND_SYMBOL) return -1;
    in.drop((e >> 16) & 0xFF);
    return (int)(e & 0xFFFF);
}

struct FixedTables {
    LZ_DecodeTable lit;
    LZ_DecodeTable dist;
    FixedTables() {
        unsigned char l[288];
        // Symbols 286 and 287 are never valid in data but must have lengths here: without them the
        // 9-bit codes of 144 to 255 would start at 396 instead of 400.
        for (int s = 0; s < 288; s++) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        BuildTable(lit, l, 288, LIT_ROOT_BITS, LZ_DecodeTable::LIT_CAPACITY);
        // Only 30 of the 32 five-bit patterns get a symbol; the other two make DecodeSymbol return
        // -1.
        for (int s = 0; s < 30; s++) l[s] = 5;
        BuildTable(dist, l, 30, DIST_ROOT_BITS, LZ_DecodeTable::DIST_CAPACITY);
    }
};

const FixedTables& Fixed() {
    // Built on the first call and only read afterwards, so all decoders share it.
    static const FixedTables tables;
    return tables;
}

// Reads the code lengths of a dynamic block header and builds its two codes.
int ReadDynamicHeader(BitIn& in, LZ_DecodeTable& lit, LZ_DecodeTable& dist) {
    in.refill();
    // The ranges are 257 to 288 and 1 to 32, so their sum never exceeds the 320 places of
    // `lengths`.
    unsigned hlit = in.get(5) + 257;
    unsigned hdist = in.get(5) + 1;
    unsigned hclen = in.get(4) + 4;
    // Lengths that the header does not list stay 0, meaning that the symbol has no code.
    unsigned char clLengths[19] = {0};
    for (unsigned i = 0; i < hclen; i++) {
        in.refill();
        clLengths[CODELENGTH_ORDER[i]] = (unsigned char)in.get(3);
    }
    if (in.overrun()) return LZ_ERROR_TRUNCATED;
    LZ_DecodeTable& cl = dist;  // the distance table is free until the lengths are read
    if (!BuildTable(cl, clLengths, 19, CL_ROOT_BITS, LZ_DecodeTable::DIST_CAPACITY)) return LZ_ERROR_CODE;

    unsigned char lengths[288 + 32];
    const unsigned total = hlit + hdist;
    unsigned i = 0;
    while (i < total) {
        in.refill();
        int sym = DecodeSymbol(cl, in);
        if (sym < 0) return LZ_ERROR_CODE;
        unsigned value = 0, repeat = 1;
        if (sym < 16) {
            value = (unsigned)sym;
        } else if (sym == 16) {
            if (i == 0) return LZ_ERROR_SYMBOL;
            // Both alphabets are read as one run, so a repeat may start in the literal lengths and
            // continue into the distance lengths. Symbol 16 with extra bits 2 writes 5 copies.
            value = lengths[i - 1];
            repeat = 3 + in.get(2);
        } else if (sym == 17) {
            repeat = 3 + in.get(3);
        } else {
            repeat = 11 + in.get(7);
        }
        if (in.overrun()) return LZ_ERROR_TRUNCATED;
        // A repeat running past the last length is cut there.
        for (unsigned k = 0; k < repeat && i < total; k++) lengths[i++] = (unsigned char)value;
    }
    if (!BuildTable(lit, lengths, hlit, LIT_ROOT_BITS, LZ_DecodeTable::LIT_CAPACITY)) return LZ_ERROR_CODE;
    // This overwrites the code-length table held in `dist`, so it must come after the last length
    // is read.
    if (!BuildTable(dist, lengths + hlit, hdist, DIST_ROOT_BITS, LZ_DecodeTable::DIST_CAPACITY))
        return LZ_ERROR_CODE;
    return LZ_OK;
}

}  // namespace

LZCOMPRESS::LZCOMPRESS()
    : mode(0), expectedSize(0), error(LZ_OK), packedCount(0), dynamicBlock(0), bestCost(0xFFFFFFFFu), depthLimit(15),
      strideStamp(), lineStamp(), lineDone(), searchNumber(0), prefixEnd(0), tailDepth(0) {
    // The entries stay unset here; ReadDynamicHeader fills both tables before a dynamic block uses
    // them.
    litTable.rootBits = 0;
    distTable.rootBits = 0;
}

LZCOMPRESS::~LZCOMPRESS() {}

// `start` and expectedSize are both positions in dst, not sizes: with start 100 and expectedSize
// 300, up to 200 bytes are written. Back-references cannot reach before `start`.
unsigned int LZCOMPRESS::DEFLATE_block(const char* src, unsigned int srcLength, char* dst, unsigned int start) {
    error = LZ_OK;
    unsigned int pos = start;
    const unsigned int end = expectedSize;
    // With no room to fill the call succeeds, even if src is null.
    if (pos >= end) return pos;
    if (!src) {
        error = LZ_ERROR_TRUNCATED;
        return pos;
    }
    BitIn in{(const unsigned char*)src, srcLength, 0, 0, 0};
    unsigned char* out = (unsigned char*)dst;

    while (pos < end) {
        in.refill();
        unsigned final = in.get(1);
        unsigned type = in.get(2);
        if (in.overrun()) {
            error = LZ_ERROR_TRUNCATED;
            return pos;
        }
        if (type == 0) {
            // A stored block continues at the next byte border. The reader has buffered ahead, so
            // the border comes from the bits consumed: after 3 bits it is byte 1.
            uint64_t byte = (in.consumed() + 7) / 8;
            if (byte + 4 > in.len) {
                error = LZ_ERROR_TRUNCATED;
                return pos;
            }
            unsigned len = in.p[byte] | (in.p[byte + 1] << 8);
            // Steps over the 16-bit length and the 16-bit complement that follows it.
            byte += 4;
            unsigned n = len;
            if (n > end - pos) n = end - pos;
            // A truncated stored block still delivers the bytes that are present before reporting
            // the error.
            if (byte + n > in.len) {
                n = (unsigned)(in.len - byte);
                memcpy(out + pos, in.p + byte, n);
                error = LZ_ERROR_TRUNCATED;
                return pos + n;
            }
            memcpy(out + pos, in.p + byte, n);
            pos += n;
            if (n < len) return pos;  // the expected size is reached inside the block
            // Drops the bits buffered from inside the stored data; the next block header starts
            // right after it.
            in.seek(byte + len);
        } else if (type == 3) {
            error = LZ_ERROR_BLOCKTYPE;
            return pos;
        } else {
            const LZ_DecodeTable* lit = &Fixed().lit;
            const LZ_DecodeTable* dist = &Fixed().dist;
            if (type == 2) {
                int e = ReadDynamicHeader(in, litTable, distTable);
                if (e != LZ_OK) {
                    error = e;
                    return pos;
                }
                lit = &litTable;
                dist = &distTable;
            }
            while (pos < end) {
                // One refill serves a whole event: at most 15 + 5 bits for the length and 15 + 13
                // for the distance, 48 in all.
                in.refill();
                int sym = DecodeSymbol(*lit, in);
                if (sym < 0 || in.overrun()) {
                    // Overrun is tested first because the zero bits supplied past the end can look
                    // like a bad code.
                    error = in.overrun() ? LZ_ERROR_TRUNCATED : LZ_ERROR_CODE;
                    return pos;
                }
                if (sym < 256) {
                    out[pos++] = (unsigned char)sym;
                    continue;
                }
                if (sym == 256) break;
                if (sym > 285) {
                    error = LZ_ERROR_SYMBOL;
                    return pos;
                }
                unsigned k = (unsigned)sym - 257;
                unsigned length = LENGTH_LENGTH[k] + in.get(LENGTH_EXTRABITS[k]);
                int dsym = DecodeSymbol(*dist, in);
                if (dsym < 0) {
                    error = in.overrun() ? LZ_ERROR_TRUNCATED : LZ_ERROR_CODE;
                    return pos;
                }
                if (dsym > 29) {
                    error = LZ_ERROR_SYMBOL;
                    return pos;
                }
                unsigned distance = DIST_DIST[dsym] + in.get(DIST_EXTRABITS[dsym]);
                if (in.overrun()) {
                    error = LZ_ERROR_TRUNCATED;
                    return pos;
                }
                if (distance > pos - start) {
                    error = LZ_ERROR_DISTANCE;
                    return pos;
                }
                // The last match is cut at the expected size, so decoding can end without reading
                // the end-of-block code.
                if (length > end - pos) length = end - pos;
                unsigned char* d = out + pos;
                const unsigned char* s = d - distance;
                if (distance >= length) {
                    memcpy(d, s, length);
                } else {
                    // When source and destination overlap, the copy must run forward byte by byte,
                    // as it reads bytes it has just written: distance 1 and length 5 repeat the
                    // last byte five times.
                    for (unsigned i = 0; i < length; i++) d[i] = s[i];
                }
                pos += length;
            }
        }
        // A final block that ends early returns with `error` still LZ_OK, so a caller that needs
        // the full size must compare the returned position with expectedSize.
        if (final) return pos;
    }
    return pos;
}

unsigned int LZCOMPRESS::DEFLATE_zlibBlock(const char* src, unsigned int srcLength, char* dst, int start) {
    if (srcLength < 2 || !src) {
        error = LZ_OK;
        // Follows the rule of DEFLATE_block: missing input is an error only when there is still
        // output to produce.
        if ((unsigned)start >= expectedSize) return (unsigned)start;
        error = LZ_ERROR_TRUNCATED;
        return (unsigned)start;
    }
    return DEFLATE_block(src + 2, srcLength - 2, dst, (unsigned)start);
}
