// A slow, independent deflate reader for the tests: decodes bit by bit with
// canonical code counts and records every block and event, so that tests can
// look at what an encoder chose.
#pragma once

#include <cstddef>
#include <vector>

// Turns raw deflate bits back into bytes and keeps a record of how they were coded. TraceInflate
// fills a DeflateTrace with the output, the blocks and, for Huffman blocks, an event per literal
// or match. A block's header selects its codes, build sorts their symbols, and decode walks a code
// one bit at a time. These helpers share one bit position and the ok flag, so reads must come in
// stream order. Decoding ends at the final block, at the expected size or at an error.
struct TraceEvent {
    unsigned pos;       // output position of the event
    unsigned length;    // 0 for a literal
    unsigned distance;  // for a match
    unsigned literal;
};

// hlit, hdist and hclen hold the raw header fields, before 257, 1 and 4 are added, and stay 0
// unless type is 2.
struct TraceBlock {
    unsigned type;
    unsigned final;
    unsigned hlit, hdist, hclen;
    std::vector<TraceEvent> events;
};

// ok also stays true when the final block ends short of the expected size, so a caller has to
// compare out.size() too.
struct DeflateTrace {
    bool ok = true;
    std::vector<unsigned char> out;
    std::vector<TraceBlock> blocks;
};

// With `expected` 0 nothing is read. Once that many bytes are out, the rest of the stream, even an
// end-of-block symbol, stays unread.
inline DeflateTrace TraceInflate(const std::vector<unsigned char>& in, unsigned expected) {
    static const unsigned lbase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const unsigned dbase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
                                       257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const unsigned dext[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    DeflateTrace t;
    std::size_t bit = 0;
    auto bits = [&](unsigned n) -> unsigned {
        unsigned v = 0;
        for (unsigned i = 0; i < n; i++, bit++) {
            // Running out of input yields 0 and clears ok, which the decoding loops test.
            if (bit / 8 >= in.size()) {
                t.ok = false;
                return 0;
            }
            v |= (unsigned)(in[bit / 8] >> (bit % 8) & 1) << i;
        }
        return v;
    };
    struct Code {
        unsigned count[16] = {0};
        std::vector<unsigned> symbols;
    };
    auto build = [](const unsigned* len, unsigned n) {
        Code c;
        for (unsigned s = 0; s < n; s++) c.count[len[s]]++;
        // Length 0 means the symbol has no code; counting it would shift every code in decode.
        c.count[0] = 0;
        for (unsigned l = 1; l < 16; l++)
            for (unsigned s = 0; s < n; s++)
                if (len[s] == l) c.symbols.push_back(s);
        return c;
    };
    // `first` is the lowest code of length l, `index` its place in symbols. Lengths {2,1,3,3} sort
    // to symbols {1,0,2,3}; bits 1,1,0 give code 6 with first 6 and index 2, so symbol 2.
    auto decode = [&](const Code& c) -> int {
        int code = 0, first = 0, index = 0;
        for (unsigned l = 1; l < 16; l++) {
            code |= (int)bits(1);
            int count = (int)c.count[l];
            if (code - first < count) return (int)c.symbols[index + code - first];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
            if (!t.ok) return -1;
        }
        return -1;
    };
    while (t.out.size() < expected && t.ok) {
        TraceBlock b{};
        b.final = bits(1);
        b.type = bits(2);
        if (!t.ok || b.type == 3) {
            t.ok = false;
            break;
        }
        if (b.type == 0) {
            // Stored data starts on a byte boundary: bit 3 moves to 8, while 8 stays.
            bit = (bit + 7) / 8 * 8;
            unsigned len = bits(16);
            bits(16);
            for (unsigned i = 0; i < len && t.out.size() < expected && t.ok; i++) {
                t.out.push_back((unsigned char)bits(8));
            }
            t.blocks.push_back(b);
            if (b.final) break;
            continue;
        }
        // Literal lengths fill up to 288 places and distance lengths start at 288, at most 32 of
        // them.
        unsigned lengths[320] = {0};
        unsigned hlit = 288, hdist = 30;
        if (b.type == 1) {
            for (unsigned s = 0; s < 288; s++) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
            for (unsigned s = 0; s < 30; s++) lengths[288 + s] = 5;
        } else {
            b.hlit = bits(5), b.hdist = bits(5), b.hclen = bits(4);
            hlit = b.hlit + 257, hdist = b.hdist + 1;
            unsigned cl[19] = {0};
            for (unsigned i = 0; i < b.hclen + 4; i++) cl[order[i]] = bits(3);
            Code clc = build(cl, 19);
            unsigned seq[320] = {0};
            unsigned i = 0;
            // Both length tables are one sequence, so a repeat may run from the literal lengths
            // into the distance lengths.
            while (i < hlit + hdist && t.ok) {
                int s = decode(clc);
                if (s < 0) {
                    t.ok = false;
                    break;
                }
                unsigned rep = 1, v = (unsigned)s;
                if (s == 16) {
                    if (i == 0) { t.ok = false; break; }
                    v = seq[i - 1], rep = 3 + bits(2);
                } else if (s == 17) {
                    v = 0, rep = 3 + bits(3);
                } else if (s == 18) {
                    v = 0, rep = 11 + bits(7);
                }
                while (rep-- && i < hlit + hdist) seq[i++] = v;
            }
            for (unsigned s = 0; s < hlit; s++) lengths[s] = seq[s];
            for (unsigned s = 0; s < hdist; s++) lengths[288 + s] = seq[hlit + s];
        }
        Code lit = build(lengths, hlit), dist = build(lengths + 288, hdist);
        while (t.ok && t.out.size() < expected) {
            int s = decode(lit);
            // The fixed code also gives codes to 286 and 287, which stand for no length.
            if (s < 0 || s > 285) {
                t.ok = false;
                break;
            }
            if (s == 256) break;
            if (s < 256) {
                b.events.push_back({(unsigned)t.out.size(), 0, 0, (unsigned)s});
                t.out.push_back((unsigned char)s);
                continue;
            }
            // Symbol 266 has base 13 and one extra bit, so length 13 or 14.
            unsigned len = lbase[s - 257] + bits(lext[s - 257]);
            int d = decode(dist);
            if (d < 0 || d > 29) {
                t.ok = false;
                break;
            }
            unsigned distance = dbase[d] + bits(dext[d]);
            if (distance > t.out.size()) {
                t.ok = false;
                break;
            }
            // Holds the coded length, even if the copy below is cut at `expected`.
            b.events.push_back({(unsigned)t.out.size(), len, distance, 0});
            for (unsigned k = 0; k < len && t.out.size() < expected; k++) t.out.push_back(t.out[t.out.size() - distance]);
        }
        // A block that failed after its type was read is recorded too, with the events before the
        // error.
        t.blocks.push_back(b);
        if (b.final) break;
    }
    return t;
}
