// The deflate encoder: both levels read back by our decoder, by an
// independent bit-by-bit reader and, where the stream is standard, by zlib.
#include "core/lzcompress.h"
#include "tests/core/deflate_trace.h"
#include "tests/core/storage_corpus.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

LZCOMPRESS& Coder() {
    static LZCOMPRESS* coder = new LZCOMPRESS;
    return *coder;
}

Bytes Encode(const Bytes& data, bool quick) {
    LZCOMPRESS& c = Coder();
    const char* src = (const char*)data.data();
    char* out = quick ? c.QuickLZ77_Huffman(src, (unsigned)data.size()) : c.LZ77_Huffman(src, (unsigned)data.size());
    Bytes packed(out, out + c.packedCount);
    free(out);
    return packed;
}

Bytes DecodeOurs(const Bytes& packed, unsigned n, int* error) {
    LZCOMPRESS& c = Coder();
    std::unique_ptr<char[]> in(new char[packed.size()]);
    memcpy(in.get(), packed.data(), packed.size());
    Bytes out(n);
    c.expectedSize = n;
    unsigned got = c.DEFLATE_block(in.get(), (unsigned)packed.size(), (char*)out.data(), 0);
    *error = c.error;
    out.resize(got);
    return out;
}

// zlib's raw inflate; false when zlib refuses the stream.
bool ZlibInflate(const Bytes& packed, size_t n, Bytes* out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    out->assign(n + 1, 0);
    z.next_in = const_cast<unsigned char*>(packed.data());
    z.avail_in = (uInt)packed.size();
    z.next_out = out->data();
    z.avail_out = (uInt)out->size();
    int r = inflate(&z, Z_SYNC_FLUSH);
    out->resize(z.total_out);
    inflateEnd(&z);
    return r == Z_OK || r == Z_BUF_ERROR || r == Z_STREAM_END;
}

TEST(DeflateEncode, BothLevelsRoundTripThroughOurDecoder) {
    for (const CorpusItem& item : StorageCorpus()) {
        for (int quick = 0; quick < 2; quick++) {
            SCOPED_TRACE(item.name + (quick ? " quick" : " normal"));
            Bytes packed = Encode(item.data, quick);
            int error = -1;
            Bytes back = DecodeOurs(packed, (unsigned)item.data.size(), &error);
            EXPECT_EQ(error, LZ_OK);
            EXPECT_TRUE(back == item.data);
            DeflateTrace t = TraceInflate(packed, (unsigned)item.data.size());
            EXPECT_TRUE(t.ok);
            EXPECT_TRUE(t.out == item.data);
        }
    }
}

TEST(DeflateEncode, QuickStreamsAreStandardForZlib) {
    for (const CorpusItem& item : StorageCorpus()) {
        SCOPED_TRACE(item.name);
        Bytes packed = Encode(item.data, true);
        Bytes out;
        ASSERT_TRUE(ZlibInflate(packed, item.data.size(), &out));
        EXPECT_TRUE(out == item.data);
    }
    // Normal-level streams whose codes zlib accepts decode alike there.
    for (const CorpusItem& item : StorageCorpus()) {
        Bytes packed = Encode(item.data, false);
        Bytes out;
        if (ZlibInflate(packed, item.data.size(), &out)) {
            EXPECT_TRUE(out == item.data) << item.name;
        }
    }
}

TEST(DeflateEncode, MatchFinderRules) {
    for (const CorpusItem& item : StorageCorpus()) {
        for (int quick = 0; quick < 2; quick++) {
            SCOPED_TRACE(item.name + (quick ? " quick" : " normal"));
            Bytes packed = Encode(item.data, quick);
            DeflateTrace t = TraceInflate(packed, (unsigned)item.data.size());
            ASSERT_TRUE(t.ok);
            for (size_t b = 0; b < t.blocks.size(); b++) {
                const TraceBlock& blk = t.blocks[b];
                EXPECT_EQ(blk.final, 0u);
                EXPECT_LE(blk.events.size(), 1024u);
                if (b + 1 < t.blocks.size()) {
                    EXPECT_EQ(blk.events.size(), 1024u);
                }
                if (quick) {
                    EXPECT_EQ(blk.type, 1u);
                }
                bool hasMatch = false;
                for (const TraceEvent& e : blk.events) {
                    if (!e.length) continue;
                    hasMatch = true;
                    EXPECT_GE(e.pos - e.distance, 1u);                // never from position 0
                    EXPECT_LE(e.pos + e.length, item.data.size() - 1);  // never the last byte
                    EXPECT_LE(e.length, 257u);
                    EXPECT_LE(e.distance, quick ? 255u : 8191u);
                }
                if (!quick) {
                    EXPECT_EQ(blk.type, hasMatch ? 2u : 1u);
                }
            }
        }
    }
}

TEST(DeflateEncode, ShortInputIsOneFixedBlockOfLiterals) {
    Bytes data = {1, 1, 1, 1, 1, 1, 1, 1};
    Bytes packed = Encode(data, false);
    DeflateTrace t = TraceInflate(packed, 8);
    ASSERT_EQ(t.blocks.size(), 1u);
    EXPECT_EQ(t.blocks[0].type, 1u);
    EXPECT_EQ(t.blocks[0].events.size(), 8u);
    // 3 header bits, 8 literals of 8 bits, the 7-bit end of block; the block
    // is not final, so a reader asked for more finds the end of block and
    // then runs out of stream.
    EXPECT_EQ(packed.size(), 74u / 8 + 1);
    DeflateTrace more = TraceInflate(packed, 9);
    ASSERT_GE(more.blocks.size(), 1u);
    EXPECT_EQ(more.blocks[0].events.size(), 8u);
    EXPECT_FALSE(more.ok);
    EXPECT_EQ(more.out.size(), 8u);
}

TEST(DeflateEncode, LongestMatchIs257) {
    Bytes zeros(5000, 0);
    DeflateTrace t = TraceInflate(Encode(zeros, false), 5000);
    unsigned longest = 0;
    for (const TraceBlock& b : t.blocks)
        for (const TraceEvent& e : b.events) longest = std::max(longest, e.length);
    EXPECT_EQ(longest, 257u);
}

TEST(DeflateEncode, ThousandAndTwentyFiveLiteralsMakeTwoBlocks) {
    // Bytes with no repeated three-byte sequence.
    Bytes data;
    for (unsigned seed = 1;; seed++) {
        data = CorpusRandom(1025, seed);
        std::vector<bool> seen(1 << 24);
        bool repeat = false;
        for (size_t i = 0; i + 2 < data.size() && !repeat; i++) {
            unsigned k = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
            repeat = seen[k];
            seen[k] = true;
        }
        if (!repeat) break;
    }
    DeflateTrace t = TraceInflate(Encode(data, false), 1025);
    ASSERT_EQ(t.blocks.size(), 2u);
    EXPECT_EQ(t.blocks[0].events.size(), 1024u);
    EXPECT_EQ(t.blocks[1].events.size(), 1u);
}

TEST(DeflateEncode, EmptyInputGivesOneZeroByte) {
    LZCOMPRESS& c = Coder();
    char* out = c.LZ77_Huffman("", 0);
    EXPECT_EQ(c.packedCount, 1);
    EXPECT_EQ(out[0], 0);
    free(out);
}

// Blocks written straight from tokens: literals are byte values, a match is
// four entries (length symbol, distance symbol, extra values).
struct TokenBlock {
    std::vector<unsigned> tokens;
    unsigned events = 0;
    void literal(unsigned b) { tokens.push_back(b), events++; }
    void match(unsigned lsym, unsigned dsym) { tokens.insert(tokens.end(), {lsym, dsym, 0, 0}), events++; }
};

TEST(DeflateEncode, CodeLengthSearchLeavesFreeSlots) {
    // One literal used 10 times, one length symbol once, the end of block:
    // all three get length 2 (one pattern of the four stays unused).
    TokenBlock b;
    for (int i = 0; i < 10; i++) b.literal('a');
    b.match(257, 0);  // length 3, distance 1
    LZCOMPRESS& c = Coder();
    c.mode = 0;
    Bytes out(4096, 0);
    unsigned bits = c.CodageHuffman(b.tokens.data(), 0, b.events, (char*)out.data(), 0, 0);
    EXPECT_EQ(c.dynamicBlock, 1);
    EXPECT_EQ(c.litLength['a'], 2u);
    EXPECT_EQ(c.litLength[257], 2u);
    EXPECT_EQ(c.litLength[256], 2u);
    EXPECT_EQ(c.distLength[0], 1u);
    out.resize(bits / 8 + 1);
    int error = -1;
    Bytes back = DecodeOurs(out, 13, &error);
    EXPECT_EQ(error, LZ_OK);
    EXPECT_EQ(std::string(back.begin(), back.end()), std::string(13, 'a'));
    // Only distance symbol 0 is used: its 29 trailing zero lengths are left out.
    DeflateTrace t = TraceInflate(out, 13);
    ASSERT_EQ(t.blocks.size(), 1u);
    EXPECT_EQ(t.blocks[0].hlit, 29u);
    EXPECT_EQ(t.blocks[0].hdist, 0u);
}

TEST(DeflateEncode, TrailingDistanceZerosAreSentWhenFewerThanThree) {
    for (unsigned used : {28u, 27u}) {
        TokenBlock b;
        b.literal('x');
        for (unsigned u = 0; u < used; u++) b.match(257, u);
        LZCOMPRESS& c = Coder();
        c.mode = 0;
        Bytes out(8192, 0);
        unsigned bits = c.CodageHuffman(b.tokens.data(), 0, b.events, (char*)out.data(), 0, 0);
        out.resize(bits / 8 + 1);
        unsigned hdist = out[1] & 0x1F;  // bits 8-12
        EXPECT_EQ(hdist, used == 28 ? 29u : 29u - 3u) << used;
    }
}

}  // namespace

namespace {

// The code-length choice written out plainly: exchange sort by decreasing
// frequency, then the full search over depth distributions (every split down
// to depth 6, half the free slots below), the first cheapest one kept.
struct ReferenceLengths {
    std::vector<unsigned> freq;  // sorted
    unsigned counts[20] = {0}, best[20] = {0};
    unsigned bestCost = 0xFFFFFFFFu, limit = 15;

    void search(int a, int d, int s) {
        if ((unsigned)d > limit) return;
        if (s >= a) {
            counts[d] = (unsigned)a;
            unsigned cost = 0, idx = 0;
            for (int k = 1; k <= d; k++)
                for (unsigned n = 0; n < counts[k]; n++) cost += (unsigned)k * freq[idx++];
            if (cost < bestCost) {
                bestCost = cost;
                for (int k = 0; k < 20; k++) best[k] = k <= d ? counts[k] : 0;
            }
            return;
        }
        if (d <= 6) {
            for (int j = 0; j <= s - 2; j++) counts[d] = (unsigned)j, search(a - j, d + 1, 2 * (s - j));
        } else {
            counts[d] = (unsigned)(s / 2);
            search(a - s / 2, d + 1, 2 * (s - s / 2));
        }
    }

    static std::vector<unsigned> Lengths(std::vector<unsigned> f) {
        const unsigned n = (unsigned)f.size();
        std::vector<unsigned> sym(n);
        for (unsigned i = 0; i < n; i++) sym[i] = i;
        for (unsigned i = 0; i + 1 < n; i++)
            for (unsigned j = i + 1; j < n; j++)
                if (f[j] > f[i]) std::swap(f[i], f[j]), std::swap(sym[i], sym[j]);
        ReferenceLengths r;
        r.freq = f;
        int used = 0;
        for (unsigned v : f) used += v > 0;
        r.search(used, 1, 2);
        std::vector<unsigned> len(n, 0);
        unsigned idx = 0;
        for (unsigned d = 1; d <= 15; d++)
            for (unsigned k = 0; k < r.best[d]; k++, idx++) len[sym[idx]] = f[idx] ? d : 0;
        return len;
    }
};

TEST(DeflateEncode, CodeLengthsMatchTheFullSearch) {
    std::mt19937 rng(77);
    for (int trial = 0; trial < 40; trial++) {
        TokenBlock b;
        std::vector<unsigned> lit(286, 0), dist(30, 0);
        lit[256] = 1;
        unsigned kinds = 2 + rng() % 200;  // how many distinct literals
        std::vector<unsigned> alphabet;
        for (unsigned k = 0; k < kinds; k++) alphabet.push_back(rng() % 256);
        b.literal(alphabet[0]);
        lit[alphabet[0]]++;
        unsigned events = 50 + rng() % 970;
        while (b.events < events) {
            if (rng() % 4 == 0) {
                unsigned l = 257 + rng() % 28, d = rng() % (1 + rng() % 30);
                b.match(l, 0);  // distance 1 keeps the block decodable
                b.tokens[b.tokens.size() - 3] = d;
                lit[l]++, dist[d]++;
            } else {
                // Skewed choice, so that frequencies spread widely.
                unsigned k = alphabet[std::min<unsigned>(kinds - 1, (unsigned)(rng() % kinds * (rng() % 100) / 100))];
                b.literal(k);
                lit[k]++;
            }
        }
        LZCOMPRESS& c = Coder();
        c.mode = 0;
        Bytes out(16384, 0);
        c.CodageHuffman(b.tokens.data(), 0, b.events, (char*)out.data(), 0, 0);
        std::vector<unsigned> wantLit = ReferenceLengths::Lengths(lit);
        std::vector<unsigned> wantDist = ReferenceLengths::Lengths(dist);
        for (unsigned s = 0; s < 286; s++) ASSERT_EQ(c.litLength[s], wantLit[s]) << "trial " << trial << " symbol " << s;
        for (unsigned s = 0; s < 30; s++) ASSERT_EQ(c.distLength[s], wantDist[s]) << "trial " << trial << " distance " << s;
    }
}

// Frequencies whose unlimited code would be deeper than 15 (Fibonacci and
// doubling weights, and such weights under a crowd of rare symbols): the
// depth limit decides the search's result there.
TEST(DeflateEncode, CodeLengthsAtTheDepthLimitMatchTheFullSearch) {
    std::vector<std::vector<unsigned>> shapes;
    for (unsigned k : {17u, 22u, 26u}) {
        std::vector<unsigned> f;
        for (unsigned a = 1, b = 1; f.size() < k; b += a, a = b - a) f.push_back(a);
        shapes.push_back(f);
    }
    shapes.push_back({});
    for (unsigned k = 0; k < 18; k++) shapes.back().push_back(1u << k);
    shapes.push_back(shapes[0]);
    shapes.back().insert(shapes.back().end(), 120, 1u);
    for (const std::vector<unsigned>& shape : shapes) {
        TokenBlock b;
        std::vector<unsigned> lit(286, 0), dist(30, 0);
        for (unsigned s = 0; s < shape.size(); s++)
            for (unsigned k = 0; k < shape[s]; k++) b.literal(s), lit[s]++;
        b.match(257, 0);
        lit[257]++, dist[0]++, lit[256] = 1;
        LZCOMPRESS& c = Coder();
        c.mode = 0;
        Bytes out(b.events * 2 + 4096, 0);
        c.CodageHuffman(b.tokens.data(), 0, b.events, (char*)out.data(), 0, 0);
        const std::vector<unsigned> want = ReferenceLengths::Lengths(lit);
        for (unsigned s = 0; s < 286; s++) ASSERT_EQ(c.litLength[s], want[s]) << shape.size() << " symbols, symbol " << s;
    }
}

}  // namespace

namespace {

// Words drawn from a small vocabulary by the raw generator (whose sequence
// the C++ standard fixes), in lines: text that matches at many distances.
Bytes WordText(size_t n) {
    static const char* const words[] = {"float", "int", "return", "value", "table", "index", "the", "of",
                                        "mesh", "vertex", "{", "}", "(", ")", ";", "=", "+", "0", "1", "if"};
    std::mt19937 rng(21);
    Bytes out;
    while (out.size() < n) {
        const char* w = words[rng() % 20];
        out.insert(out.end(), w, w + strlen(w));
        out.push_back(rng() % 9 == 0 ? '\n' : ' ');
    }
    out.resize(n);
    return out;
}

}  // namespace

// The encoder's bytes are part of stored scene files' identity: these
// checksums pin them, so a change made for speed cannot change them.
TEST(DeflateEncode, StreamsKeepTheirBytes) {
    const struct {
        const char* name;
        Bytes data;
        uint32_t normal, quick;
    } cases[] = {
        {"text", WordText(300000), 90085245u, 2571140869u},
        {"mesh", CorpusMeshFloats(60, 80), 2872182865u, 3042775649u},
        {"image", CorpusImageRows(160, 120, 11), 2710889584u, 4117670360u},
    };
    for (const auto& c : cases) {
        const Bytes normal = Encode(c.data, false), quick = Encode(c.data, true);
        const uint32_t n = (uint32_t)crc32(0, normal.data(), (uInt)normal.size());
        const uint32_t q = (uint32_t)crc32(0, quick.data(), (uInt)quick.size());
        EXPECT_EQ(n, c.normal) << c.name;
        EXPECT_EQ(q, c.quick) << c.name;
    }
}

namespace {

// Inputs made from the raw generator (whose sequence the C++ standard
// fixes) that reach the code-length search's corners: skewed and flat byte
// statistics, deep codes that meet the depth limit, matches at every
// distance, and block boundaries.
Bytes RandomInput(unsigned kind, unsigned seed, size_t n) {
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(n);
    while (out.size() < n) {
        const unsigned r = rng();
        switch (kind) {
            case 0:  // a few symbols of widely spread frequencies
                out.push_back((unsigned char)(__builtin_ctz(r | 0x100000u) * 7));
                break;
            case 1:  // nearly flat bytes with rare repeats
                if (r % 97 == 0 && out.size() > 300) {
                    const size_t from = out.size() - 1 - rng() % 300, len = 3 + rng() % 40;
                    for (size_t k = 0; k < len; k++) out.push_back(out[from + k]);
                } else {
                    out.push_back((unsigned char)(r >> 7));
                }
                break;
            case 2:  // copies from every distance of the window, with literals between
                if (out.size() > 16 && r % 3 == 0) {
                    const size_t back = 1 + rng() % std::min<size_t>(out.size(), 9000), len = 3 + rng() % 300;
                    const size_t from = out.size() - back;
                    for (size_t k = 0; k < len; k++) out.push_back(out[from + k]);
                } else {
                    out.push_back((unsigned char)('a' + r % (1 + (r >> 20) % 26)));
                }
                break;
            default:  // Fibonacci-like weights: codes deeper than the limit
            {
                unsigned k = 0, w = r % 121392;  // fib(26) - 1
                for (unsigned a = 1, b = 1; w >= a && k < 24; k++) w -= a, b += a, a = b - a;
                out.push_back((unsigned char)(k * 10));
                break;
            }
        }
    }
    out.resize(n);
    return out;
}

}  // namespace

// More pinned streams: the checksums were taken from the encoder before its
// code-length search was made faster, so any changed byte shows.
TEST(DeflateEncode, RandomStreamsKeepTheirBytes) {
    const struct {
        unsigned kind, seed;
        size_t size;
        uint32_t normal, quick;
    } cases[] = {
        {0, 1, 5000, 3590594535u, 239417706u},
        {0, 2, 70000, 1659231410u, 59735999u},
        {1, 3, 3000, 769894915u, 390775975u},
        {1, 4, 90000, 2018648208u, 1478176655u},
        {2, 5, 40000, 3189835039u, 2218617549u},
        {2, 6, 120000, 900021226u, 318857847u},
        {3, 7, 2500, 2602506530u, 1062997000u},
        {3, 8, 60000, 3216729886u, 3086313421u},
        {0, 9, 1, 4216541339u, 4216541339u},
        {2, 10, 4, 2116837843u, 2116837843u},
        {3, 11, 1025, 3849865170u, 629094236u},
        {1, 12, 3077, 3030905355u, 1577980347u},
    };
    for (const auto& c : cases) {
        const Bytes data = RandomInput(c.kind, c.seed, c.size);
        const Bytes normal = Encode(data, false), quick = Encode(data, true);
        EXPECT_EQ((uint32_t)crc32(0, normal.data(), (uInt)normal.size()), c.normal) << c.kind << " " << c.seed;
        EXPECT_EQ((uint32_t)crc32(0, quick.data(), (uInt)quick.size()), c.quick) << c.kind << " " << c.seed;
    }
}

// The symbol of a match length or distance is the one whose base is the
// largest not above it (RFC 1951's tables).
TEST(DeflateEncodeSymbols, LengthAndDistanceSymbols) {
    const unsigned lengths[][2] = {{3, 257}, {10, 264}, {11, 265}, {12, 265}, {13, 266}, {18, 268},
                                   {19, 269}, {130, 280}, {227, 284}, {257, 284}, {258, 285}};
    for (const auto &row : lengths) EXPECT_EQ(LZCOMPRESS::CodeLength(row[0]), row[1]) << "length " << row[0];
    const unsigned distances[][2] = {{1, 0}, {4, 3}, {5, 4}, {6, 4}, {7, 5}, {255, 15},
                                     {256, 15}, {257, 16}, {24576, 28}, {24577, 29}, {32768, 29}};
    for (const auto &row : distances) EXPECT_EQ(LZCOMPRESS::CodeDistance(row[0]), row[1]) << "distance " << row[0];
}
