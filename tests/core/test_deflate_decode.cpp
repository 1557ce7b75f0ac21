// The deflate decoder against zlib's streams, hand-made streams and damaged input.
#include "core/lzcompress.h"
#include "tests/core/storage_corpus.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// zlib stream of data at a level; raw (no header, no checksum) or wrapped.
Bytes ZlibCompress(const Bytes& data, int level, bool raw, int strategy = Z_DEFAULT_STRATEGY) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, raw ? -15 : 15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<unsigned char*>(data.data());
    z.avail_in = (uInt)data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Decodes with input and output in heap blocks of exactly their sizes, so that
// the sanitizer catches any access outside them.
struct Decoded {
    Bytes out;
    unsigned ret;
    int error;
};
Decoded Decode(const Bytes& packed, unsigned expected, bool zlib = false, unsigned start = 0) {
    static LZCOMPRESS coder;
    std::unique_ptr<char[]> in(new char[packed.size() ? packed.size() : 1]);
    if (!packed.empty()) memcpy(in.get(), packed.data(), packed.size());
    std::unique_ptr<char[]> dst(new char[expected ? expected : 1]);
    memset(dst.get(), 0x5A, expected ? expected : 1);
    coder.expectedSize = expected;
    unsigned ret = zlib ? coder.DEFLATE_zlibBlock(in.get(), (unsigned)packed.size(), dst.get(), (int)start)
                        : coder.DEFLATE_block(in.get(), (unsigned)packed.size(), dst.get(), start);
    Decoded d{Bytes(dst.get(), dst.get() + expected), ret, coder.error};
    return d;
}

// Least-significant-bit-first writer for hand-made streams.
struct BitWriter {
    Bytes bytes;
    unsigned bit = 0;
    void put(unsigned value, unsigned n) {
        for (unsigned i = 0; i < n; i++, bit++) {
            if (bit / 8 >= bytes.size()) bytes.push_back(0);
            if (value >> i & 1) bytes[bit / 8] |= (unsigned char)(1u << (bit % 8));
        }
    }
    // Huffman codes go out most significant bit first.
    void code(unsigned code, unsigned n) {
        for (int i = (int)n - 1; i >= 0; i--) put(code >> i & 1, 1);
    }
    // Fixed-code literal/length symbol.
    void fixedSym(unsigned s) {
        if (s < 144) code(0x30 + s, 8);
        else if (s < 256) code(0x190 + s - 144, 9);
        else if (s < 280) code(s - 256, 7);
        else code(0xC0 + s - 280, 8);
    }
};

TEST(DeflateDecode, ReadsZlibStreamsOfEveryLevelRawAndWrapped) {
    for (const CorpusItem& item : StorageCorpus()) {
        for (int level = 0; level <= 9; level++) {
            for (int raw = 0; raw < 2; raw++) {
                Bytes packed = ZlibCompress(item.data, level, raw);
                Decoded d = Decode(packed, (unsigned)item.data.size(), !raw);
                SCOPED_TRACE(item.name + " level " + std::to_string(level) + (raw ? " raw" : " zlib"));
                EXPECT_EQ(d.error, LZ_OK);
                EXPECT_EQ(d.ret, item.data.size());
                EXPECT_TRUE(d.out == item.data);
            }
        }
    }
}

TEST(DeflateDecode, ReadsFixedOnlyAndHuffmanOnlyStreams) {
    for (const CorpusItem& item : StorageCorpus()) {
        for (int strategy : {Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE, Z_FILTERED}) {
            Bytes packed = ZlibCompress(item.data, 6, true, strategy);
            Decoded d = Decode(packed, (unsigned)item.data.size());
            SCOPED_TRACE(item.name + " strategy " + std::to_string(strategy));
            EXPECT_EQ(d.error, LZ_OK);
            EXPECT_TRUE(d.out == item.data);
        }
    }
}

TEST(DeflateDecode, StoredBlockOfFiveBytes) {
    Bytes s = {0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o'};
    Decoded d = Decode(s, 10, false, 3);
    EXPECT_EQ(d.error, LZ_OK);
    EXPECT_EQ(d.ret, 8u);
    EXPECT_EQ(std::string(d.out.begin() + 3, d.out.begin() + 8), "hello");
    EXPECT_EQ(d.out[8], 0x5A);  // untouched after the returned position
    // A stored block longer than the expected size is cut at it.
    Decoded cut = Decode(s, 3);
    EXPECT_EQ(cut.ret, 3u);
    EXPECT_EQ(std::string(cut.out.begin(), cut.out.end()), "hel");
}

TEST(DeflateDecode, FixedBlockHandMade) {
    // Only the end of block: nothing produced.
    BitWriter empty;
    empty.put(1, 1), empty.put(1, 2), empty.fixedSym(256);
    Decoded e = Decode(empty.bytes, 8, false, 2);
    EXPECT_EQ(e.error, LZ_OK);
    EXPECT_EQ(e.ret, 2u);

    // 'A', then a match of length 10 at distance 1.
    BitWriter w;
    w.put(1, 1), w.put(1, 2);
    w.fixedSym('A');
    w.fixedSym(264);     // length 10
    w.code(0, 5);        // distance symbol 0: distance 1
    w.fixedSym(256);
    Decoded d = Decode(w.bytes, 20);
    EXPECT_EQ(d.error, LZ_OK);
    EXPECT_EQ(d.ret, 11u);
    EXPECT_EQ(std::string(d.out.begin(), d.out.begin() + 11), std::string(11, 'A'));
    EXPECT_EQ(d.out[11], 0x5A);

    // The expected size reached inside the match cuts it there.
    Decoded cut = Decode(w.bytes, 6);
    EXPECT_EQ(cut.error, LZ_OK);
    EXPECT_EQ(cut.ret, 6u);
    EXPECT_EQ(std::string(cut.out.begin(), cut.out.end()), std::string(6, 'A'));
}

TEST(DeflateDecode, StopsAtExpectedSizeWithoutReadingTheNextHeader) {
    // A non-final block of "abc", then a block of type 3 that must not be read.
    BitWriter w;
    w.put(0, 1), w.put(1, 2);
    for (char c : std::string("abc")) w.fixedSym((unsigned char)c);
    w.fixedSym(256);
    w.put(1, 1), w.put(3, 2);
    Decoded d = Decode(w.bytes, 3);
    EXPECT_EQ(d.error, LZ_OK);
    EXPECT_EQ(d.ret, 3u);
    Decoded more = Decode(w.bytes, 4);
    EXPECT_EQ(more.error, LZ_ERROR_BLOCKTYPE);
    EXPECT_EQ(more.ret, 3u);
}

TEST(DeflateDecode, DynamicRepeatRunsFromLiteralIntoDistanceLengths) {
    // 270 literal/length lengths and 2 distance lengths: 'a', 'b', 256 and
    // 257 of length 2, distance symbol 1 of length 1. The zeros of symbols
    // 258-269 and of distance symbol 0 are sent as one code 18 of 13.
    BitWriter w;
    w.put(1, 1), w.put(2, 2);
    w.put(270 - 257, 5);  // HLIT
    w.put(2 - 1, 5);      // HDIST
    w.put(18 - 4, 4);     // HCLEN: the order up to symbol 1
    unsigned char clLen[19] = {0};
    clLen[18] = 1, clLen[1] = 2, clLen[2] = 2;
    for (int i = 0; i < 18; i++) w.put(clLen[CODELENGTH_ORDER[i]], 3);
    // Canonical code-length codes: 18 -> 0, 1 -> 10, 2 -> 11.
    auto run = [&](unsigned n) { w.code(0, 1), w.put(n - 11, 7); };
    auto len = [&](unsigned v) { w.code(v == 1 ? 2 : 3, 2); };
    run(97);
    len(2), len(2);   // 'a', 'b'
    run(138), run(19);
    len(2), len(2);   // 256, 257
    run(13);          // 258..269 and distance symbol 0
    len(1);           // distance symbol 1
    // Literal codes: 'a' 00, 'b' 01, 256 10, 257 11; distance symbol 1: 0.
    w.code(0, 2), w.code(1, 2);
    w.code(3, 2), w.code(0, 1);  // length 3, distance 2
    w.code(2, 2);
    Decoded d = Decode(w.bytes, 10);
    EXPECT_EQ(d.error, LZ_OK);
    EXPECT_EQ(d.ret, 5u);
    EXPECT_EQ(std::string(d.out.begin(), d.out.begin() + 5), "ababa");
}

TEST(DeflateDecode, RepeatCrossingIntoDistanceLengthsFromZlib) {
    // Text with few distinct bytes and matches: zlib sends the zero run after
    // the last length symbol together with the unused distance lengths.
    Bytes data;
    for (int i = 0; i < 3000; i++) data.push_back((unsigned char)("xyz"[i % 3] + (i / 97) % 2));
    Bytes packed = ZlibCompress(data, 9, true);
    Decoded d = Decode(packed, (unsigned)data.size());
    EXPECT_EQ(d.error, LZ_OK);
    EXPECT_TRUE(d.out == data);
}

TEST(DeflateDecode, InvalidStreamsFailVisibly) {
    struct Case {
        const char* name;
        Bytes stream;
        int error;
    };
    std::vector<Case> cases;
    {
        BitWriter w;
        w.put(1, 1), w.put(3, 2);
        cases.push_back({"block type 3", w.bytes, LZ_ERROR_BLOCKTYPE});
    }
    {
        BitWriter w;  // distance 2 after a single byte
        w.put(1, 1), w.put(1, 2), w.fixedSym('x'), w.fixedSym(257), w.code(1, 5), w.fixedSym(256);
        cases.push_back({"distance before the start", w.bytes, LZ_ERROR_DISTANCE});
    }
    {
        BitWriter w;  // literal/length symbol 286
        w.put(1, 1), w.put(1, 2), w.fixedSym(286);
        cases.push_back({"symbol 286", w.bytes, LZ_ERROR_SYMBOL});
    }
    {
        BitWriter w;  // distance code 30 of the fixed code
        w.put(1, 1), w.put(1, 2), w.fixedSym('x'), w.fixedSym(257), w.code(30, 5);
        cases.push_back({"distance code 30", w.bytes, LZ_ERROR_CODE});
    }
    {
        BitWriter w;  // dynamic: the first code length is a repeat
        w.put(1, 1), w.put(2, 2), w.put(0, 5), w.put(0, 5), w.put(0, 4);
        w.put(1, 3), w.put(0, 3), w.put(0, 3), w.put(1, 3);  // 16 and 0 of length 1
        w.code(1, 1);                                         // symbol 16 first
        w.put(0, 2);
        for (int i = 0; i < 8; i++) w.put(0, 8);
        cases.push_back({"repeat with no previous length", w.bytes, LZ_ERROR_SYMBOL});
    }
    {
        BitWriter w;  // dynamic: over-subscribed code-length code (three of length 1)
        w.put(1, 1), w.put(2, 2), w.put(0, 5), w.put(0, 5), w.put(0, 4);
        w.put(1, 3), w.put(1, 3), w.put(1, 3), w.put(0, 3);
        for (int i = 0; i < 8; i++) w.put(0, 8);
        cases.push_back({"over-subscribed code", w.bytes, LZ_ERROR_CODE});
    }
    {
        Bytes s = {0x01, 0x10, 0x00, 0xEF, 0xFF, 'a', 'b'};  // stored LEN 16, 2 bytes there
        cases.push_back({"stored block cut short", s, LZ_ERROR_TRUNCATED});
    }
    {
        cases.push_back({"no bytes", Bytes(), LZ_ERROR_TRUNCATED});
    }
    for (const Case& c : cases) {
        Decoded d = Decode(c.stream, 64);
        EXPECT_EQ(d.error, c.error) << c.name;
        EXPECT_LE(d.ret, 64u) << c.name;
    }
}

// Every prefix of a stream either fails or decodes the whole data, and what
// was produced before the failure is a correct prefix.
TEST(DeflateDecode, TruncatedStreamsFailAndKeepACorrectPrefix) {
    for (const CorpusItem& item : StorageCorpus()) {
        if (item.data.size() > 20000) continue;
        for (int level : {0, 1, 9}) {
            Bytes packed = ZlibCompress(item.data, level, true);
            for (size_t cut = 0; cut < packed.size(); cut += 1 + packed.size() / 97) {
                Bytes part(packed.begin(), packed.begin() + cut);
                Decoded d = Decode(part, (unsigned)item.data.size());
                SCOPED_TRACE(item.name + " cut " + std::to_string(cut));
                ASSERT_LE(d.ret, item.data.size());
                if (d.error == LZ_OK) ASSERT_EQ(d.ret, item.data.size());
                else EXPECT_TRUE(std::equal(d.out.begin(), d.out.begin() + d.ret, item.data.begin()));
            }
        }
    }
}

TEST(DeflateDecode, CorruptedStreamsStayInsideTheirBuffers) {
    std::mt19937 rng(1234);
    for (const CorpusItem& item : StorageCorpus()) {
        if (item.data.size() > 20000) continue;
        for (int level : {1, 6}) {
            Bytes packed = ZlibCompress(item.data, level, true);
            for (int trial = 0; trial < 40; trial++) {
                Bytes bad = packed;
                int flips = 1 + (int)(rng() % 4);
                for (int f = 0; f < flips; f++) bad[rng() % bad.size()] ^= (unsigned char)(1u << (rng() % 8));
                Decoded d = Decode(bad, (unsigned)item.data.size());
                ASSERT_LE(d.ret, item.data.size());
            }
        }
    }
    // Pure noise.
    for (int trial = 0; trial < 200; trial++) {
        Bytes noise(1 + rng() % 300);
        for (auto& b : noise) b = (unsigned char)rng();
        Decoded d = Decode(noise, 1000);
        ASSERT_LE(d.ret, 1000u);
    }
}

TEST(DeflateDecode, ZlibBlockSkipsAnyTwoByteHeader) {
    const CorpusItem& item = StorageCorpus()[0];
    Bytes raw = ZlibCompress(item.data, 6, true);
    Bytes framed = {0x00, 0xFF};
    framed.insert(framed.end(), raw.begin(), raw.end());
    Decoded a = Decode(raw, (unsigned)item.data.size());
    Decoded b = Decode(framed, (unsigned)item.data.size(), true);
    EXPECT_EQ(a.error, LZ_OK);
    EXPECT_EQ(b.error, LZ_OK);
    EXPECT_EQ(a.ret, b.ret);
    EXPECT_TRUE(a.out == b.out);
    Decoded tiny = Decode(Bytes{0x78}, 4, true);
    EXPECT_EQ(tiny.error, LZ_ERROR_TRUNCATED);
}

}  // namespace
