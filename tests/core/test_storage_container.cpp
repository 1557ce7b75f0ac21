// Byte container and reader: block layout, little-endian encodings, compressed
// blocks through files and memory images, reads past the end, damaged blocks.
#include "core/datacontainer.h"
#include "tests/core/storage_corpus.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Lists the fill of each block in order. A new container already owns one empty block and so gives
// {0}.
std::vector<unsigned> BlockLengths(CDataContainer& c) {
    std::vector<unsigned> v;
    for (CElement<CBloc>* e = c.blocks.First; e; e = e->next) v.push_back(e->data.length);
    return v;
}

Bytes Contents(CDataContainer& c) {
    // The pointer from getData stays with the container and is not freed, unlike what readData and
    // readString of the reader return.
    char* p = c.getData();
    return Bytes(p, p + c.getLength());
}

// Writes a compressed block as the writers do.
void WriteBlock(CDataContainer& c, FILE* f, bool fast) {
    if (fast) c.compressFast();
    else c.compress();
    // The lengths are taken after packing, because getLZLength is 0xFFFFFFFF until then. The
    // stored form is the packed length, the unpacked length and the packed bytes.
    unsigned L = c.getLZLength(), N = c.getLength();
    fwrite(&L, 4, 1, f);  // the host is little-endian, as the stored form
    fwrite(&N, 4, 1, f);
    fwrite(c.getLZData(), 1, L, f);
}

// Builds the two length fields without a container, so that tests can claim lengths that do not
// fit the data. Header(1, 2) is 1, 0, 0, 0, 2, 0, 0, 0.
Bytes Header(unsigned L, unsigned N) {
    Bytes h(8);
    for (int i = 0; i < 4; i++) h[i] = (unsigned char)(L >> (8 * i)), h[4 + i] = (unsigned char)(N >> (8 * i));
    return h;
}

TEST(StorageContainer, NewContainerAndClean) {
    CDataContainer c;
    EXPECT_EQ(c.getLength(), 0u);
    EXPECT_EQ(c.getLZLength(), 0xFFFFFFFFu);
    EXPECT_EQ(c.getLZData(), nullptr);
    EXPECT_EQ(BlockLengths(c), std::vector<unsigned>{0});
    c.storeInt(5);
    c.compress();
    EXPECT_NE(c.getLZLength(), 0xFFFFFFFFu);
    c.clean();
    // clean drops the packed copy together with the stored bytes, so a stale one cannot be written
    // later.
    EXPECT_EQ(c.getLZLength(), 0xFFFFFFFFu);
    EXPECT_EQ(c.getLZData(), nullptr);
    EXPECT_EQ(BlockLengths(c), std::vector<unsigned>{0});
}

TEST(StorageContainer, BlockBoundaries) {
    Bytes filler = CorpusRandom(10000, 9);
    {
        CDataContainer c;  // exactly one full block, then a value in a new one
        c.storeData((const char*)filler.data(), 4096);
        // A block filled to its last byte gets no empty successor; the next block appears only
        // with more data.
        EXPECT_EQ(BlockLengths(c), std::vector<unsigned>{4096});
        c.storeInt(0x01020304);
        EXPECT_EQ(BlockLengths(c), (std::vector<unsigned>{4096, 4}));
    }
    {
        CDataContainer c;  // a value split 2 + 2
        c.storeData((const char*)filler.data(), 4094);
        c.storeInt(0x0A0B0C0D);
        EXPECT_EQ(BlockLengths(c), (std::vector<unsigned>{4096, 2}));
        Bytes all = Contents(c);
        EXPECT_EQ(all.size(), 4098u);
        // 0D 0C end the first block and 0B 0A start the second, so getData must join them without
        // a gap.
        EXPECT_EQ(Bytes(all.end() - 4, all.end()), (Bytes{0x0D, 0x0C, 0x0B, 0x0A}));
    }
    {
        CDataContainer c;  // bulk data over several blocks
        c.storeData((const char*)filler.data(), 100);
        c.storeData((const char*)filler.data(), 10000);
        // 100 + 10000 = 10100 bytes are two full blocks of 4096 and a rest of 1908: bulk data
        // first fills up the block already begun.
        EXPECT_EQ(BlockLengths(c), (std::vector<unsigned>{4096, 4096, 1908}));
        EXPECT_EQ(c.getLength(), 10100u);
        Bytes all = Contents(c);
        EXPECT_TRUE(Bytes(all.begin() + 100, all.end()) == filler);
    }
}

TEST(StorageContainer, EncodingsAreLittleEndian) {
    CDataContainer c;
    c.storeChar((char)0xAB);
    c.storeWord((short)-2);
    c.storeWord(0x12345);  // low 16 bits
    c.storeWord(0xFFFF0102u);
    c.storeInt24(-1);
    c.storeUInt24(0x123456);
    c.storeInt(0x11223344);
    c.store(-1);
    c.storeFloat(1.0f);
    c.storeString("hi");
    c.store(1.0f, 2.0f);
    // Some values worked out: -2 as a word is FE FF, 0x12345 keeps 45 23, and 1.0f is 0x3F800000
    // and so 00 00 80 3F. The string brings its closing NUL along.
    Bytes want = {0xAB, 0xFE, 0xFF, 0x45, 0x23, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0x56, 0x34, 0x12, 0x44, 0x33, 0x22, 0x11,
                  0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F, 'h',  'i',  0,    0x00, 0x00, 0x80, 0x3F,
                  0x00, 0x00, 0x00, 0x40};
    EXPECT_TRUE(Contents(c) == want);
    // The scratch copies append nothing.
    const unsigned char src[4] = {1, 2, 3, 4};
    const unsigned length = c.getLength();
    EXPECT_EQ(memcmp(c.bloc4(src), src, 4), 0);
    const unsigned char other[4] = {9, 8, 7, 6};
    // The blocN calls share one scratch buffer, so a result holds only until the next call. After
    // 1 2 3 4 this writes 9 8 7 and leaves the 4; bloc2 then writes 1 2 and leaves the 7.
    unsigned char *scratch = c.bloc3(other);
    EXPECT_EQ(memcmp(scratch, other, 3), 0);
    EXPECT_EQ(scratch[3], 4) << "bloc3 leaves the fourth scratch byte";
    scratch = c.bloc2(src);
    EXPECT_EQ(scratch[0], 1);
    EXPECT_EQ(scratch[1], 2);
    EXPECT_EQ(scratch[2], 7);
    EXPECT_EQ(c.getLength(), length);
}

TEST(StorageContainer, EveryValueReadsBack) {
    CDataContainer c;
    Bytes pad = CorpusRandom(4090, 4);
    c.storeData((const char*)pad.data(), (int)pad.size());  // values straddle the first block end
    c.storeChar((char)200);
    c.storeWord((unsigned short)65535);
    c.storeInt24(-1);
    c.storeUInt24(0xABCDEFu);
    c.storeInt(-123456789);
    c.storeUInt(0xDEADBEEFu);
    c.storeFloat(-3.5f);
    c.storeString("a string");
    CVector v{1.5f, -2.0f, 8.25f};
    c.storeVector(v);
    c.storeMap(CVector2{0.25f, 0.75f});
    c.storeRGB(0.1f, 0.2f, 0.3f);
    c.storeRGBA(0.4f, 0.5f, 0.6f, 0.7f);
    c.storeRGBA(1.0f, 2.0f, 3.0f, 4.0f);  // a quaternion stored x, y, z, s
    c.storeData("ab\r\ncd", 6);
    c.storeData("\x01\x02\x03", 3);

    CDataReader r;
    r.get(c.getData(), (int)c.getLength());
    // Nothing in the data marks the type of a value, so the reads have to follow the order of the
    // stores exactly.
    char* skipped = r.readData((int)pad.size());
    EXPECT_EQ(memcmp(skipped, pad.data(), pad.size()), 0);
    free(skipped);
    EXPECT_EQ(r.readChar(), 200);
    EXPECT_EQ(r.readWord(), 65535);
    // The stored -1 comes back as 0xFFFFFF = 16777215, because readInt24 does not extend the sign.
    EXPECT_EQ(r.readInt24(), 16777215);
    EXPECT_EQ(r.readUInt24(), 0xABCDEFu);
    EXPECT_EQ(r.readInt(), -123456789);
    EXPECT_EQ(r.readUInt(), 0xDEADBEEFu);
    EXPECT_EQ(r.readFloat(), -3.5f);
    char* s = r.readString();
    EXPECT_STREQ(s, "a string");
    free(s);
    CVector rv = r.readVector();
    EXPECT_EQ(rv.x, 1.5f);
    EXPECT_EQ(rv.y, -2.0f);
    EXPECT_EQ(rv.z, 8.25f);
    CVector2 m = r.readMap();
    EXPECT_EQ(m.x, 0.25f);
    EXPECT_EQ(m.y, 0.75f);
    CRGBA rgb = r.readRGB();
    EXPECT_EQ(rgb.b, 0.3f);
    // Three floats were stored; readRGB supplies the alpha of 1 itself.
    EXPECT_EQ(rgb.a, 1.0f);
    CRGBA rgba = r.readRGBA();
    EXPECT_EQ(rgba.a, 0.7f);
    CQuaternion q = r.readQuaternion();
    EXPECT_EQ(q.x, 1.0f);
    EXPECT_EQ(q.y, 2.0f);
    EXPECT_EQ(q.z, 3.0f);
    EXPECT_EQ(q.s, 4.0f);
    // Reads up to the line feed, byte 10, and consumes it without returning it. The carriage
    // return stays in the text, and the next read starts at the c.
    char* line = r.readString10();
    EXPECT_STREQ(line, "ab\r");
    free(line);
    unsigned char two[2];
    r.readData(two, 2);
    EXPECT_EQ(two[0], 'c');
    EXPECT_FALSE(r.eod());
    char* last = r.readData(3);
    EXPECT_EQ(last[2], 3);
    free(last);
    EXPECT_TRUE(r.eod());
    // Reading up to the very last byte is no error; only a read beyond it is.
    EXPECT_FALSE(r.error);
}

TEST(StorageContainer, ReadsPastTheEndGiveZeroAndSetError) {
    CDataReader r;
    r.get("\x07\x08", 2);
    // Two bytes are too few for an int. The reader gives 0 and no partial value, and it moves to
    // the end, so the next read fails as well.
    EXPECT_EQ(r.readInt(), 0);
    EXPECT_TRUE(r.error);
    EXPECT_TRUE(r.eod());
    EXPECT_EQ(r.readChar(), 0);

    r.get("abc", 3);  // no NUL, no LF
    // A new get clears the error that the earlier reads left.
    EXPECT_FALSE(r.error);
    char* s = r.readString();
    // An unterminated string still returns the characters there are, closed with a NUL, and error
    // tells that the end was missing.
    EXPECT_STREQ(s, "abc");
    EXPECT_TRUE(r.error);
    free(s);
    r.get("abc", 3);
    s = r.readString10();
    EXPECT_STREQ(s, "abc");
    EXPECT_TRUE(r.error);
    free(s);

    r.get("abcd", 4);
    // This form gives all the bytes or null, never a part; a negative count is refused in the same
    // way.
    EXPECT_EQ(r.readData(5), nullptr);
    EXPECT_TRUE(r.error);
    r.get("abcd", 4);
    EXPECT_EQ(r.readData(-1), nullptr);
    r.get("abcd", 4);
    unsigned char dst[6];
    memset(dst, 0x77, sizeof dst);
    r.readData(dst, 6);
    // The form with a target buffer copies the four bytes there are and fills the rest with zeros.
    // The 0x77 set before shows that the zeros were really written.
    EXPECT_EQ(memcmp(dst, "abcd\0\0", 6), 0);
    EXPECT_TRUE(r.error);

    CDataReader empty;
    // A reader that was never given data behaves like one at its end.
    EXPECT_TRUE(empty.eod());
    EXPECT_EQ(empty.readFloat(), 0.0f);
    CVector v = empty.readVector();
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_TRUE(empty.error);
}

TEST(StorageContainer, CompressedBlocksThroughAFile) {
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    const std::vector<CorpusItem>& corpus = StorageCorpus();
    // All blocks share one stream, first those of compress and then those of compressFast, and the
    // second loop reads them in the same order. A block read one byte too short or too long would
    // upset everything after it.
    for (int fast = 0; fast < 2; fast++) {
        for (const CorpusItem& item : corpus) {
            CDataContainer c;
            c.storeData((const char*)item.data.data(), (int)item.data.size());
            WriteBlock(c, f, fast);
            int marker = 0x5A5A0000 + (int)item.data.size();
            fwrite(&marker, 4, 1, f);  // a value after every block must stay in line
        }
    }
    rewind(f);
    for (int fast = 0; fast < 2; fast++) {
        for (const CorpusItem& item : corpus) {
            SCOPED_TRACE(item.name + (fast ? " fast" : ""));
            CDataReader r;
            EXPECT_TRUE(r.getLZ(f));
            EXPECT_FALSE(r.error);
            ASSERT_EQ(r.getSize(), (int)item.data.size());
            // An empty item is left out because getData may be null then, and memcmp must not be
            // given null.
            if (r.getSize()) {
                EXPECT_EQ(memcmp(r.getData(), item.data.data(), item.data.size()), 0);
            }
            int marker = 0;
            ASSERT_EQ(fread(&marker, 4, 1, f), 1u);
            EXPECT_EQ(marker, 0x5A5A0000 + (int)item.data.size());
        }
    }
    fclose(f);
}

TEST(StorageContainer, CompressedBlockFromMemory) {
    CDataContainer c;
    for (int i = 0; i < 3000; i++) c.storeInt(i * 7);
    c.compress();
    Bytes image = Header(c.getLZLength(), c.getLength());
    image.insert(image.end(), c.getLZData(), c.getLZData() + c.getLZLength());
    // One byte that is not part of the block, to show that the reader stops in front of it.
    image.push_back(0xEE);

    CDataReader r;
    // The return value is the number of bytes used: the 8 header bytes and the packed data.
    EXPECT_EQ(r.getLZ((const char*)image.data()), c.getLZLength() + 8);
    ASSERT_EQ(r.getSize(), 12000);
    for (int i = 0; i < 3000; i++) ASSERT_EQ(r.readInt(), i * 7);

    // Through the scene memory cursor: the stream is not touched.
    FILE* f = tmpfile();
    // While this global is set, getLZ(FILE*) reads from memory and moves the pointer on instead of
    // reading the stream.
    MyFILEBuffer = (char*)image.data();
    MyFILEBufferEnd = (char*)image.data() + image.size();
    CDataReader m;
    EXPECT_TRUE(m.getLZ(f));
    EXPECT_EQ(m.getSize(), 12000);
    EXPECT_EQ(MyFILEBuffer, (char*)image.data() + image.size() - 1);
    EXPECT_EQ(ftell(f), 0);
    // A block that passes the end of the image is refused.
    Bytes cut(image.begin(), image.end() - 10);
    MyFILEBuffer = (char*)cut.data();
    MyFILEBufferEnd = (char*)cut.data() + cut.size();
    EXPECT_FALSE(m.getLZ(f));
    EXPECT_EQ(m.getSize(), 0);
    // After a refusal the cursor stands at the end of the image, and the 12000 bytes of the
    // earlier read are gone.
    EXPECT_EQ(MyFILEBuffer, MyFILEBufferEnd);
    // Both are global, so they are cleared; otherwise later tests would read from freed memory
    // instead of their files.
    MyFILEBuffer = MyFILEBufferEnd = nullptr;
    fclose(f);
}

TEST(StorageContainer, EmptyBlockKeepsTheStreamInLine) {
    // An empty container still writes its one packed byte; readers skip it.
    CDataContainer c;
    FILE* f = tmpfile();
    WriteBlock(c, f, false);
    int after = 1234;
    fwrite(&after, 4, 1, f);
    long end = ftell(f);
    rewind(f);
    CDataReader r;
    EXPECT_TRUE(r.getLZ(f));
    EXPECT_EQ(r.getSize(), 0);
    EXPECT_EQ(r.getData(), nullptr);
    int v = 0;
    ASSERT_EQ(fread(&v, 4, 1, f), 1u);
    EXPECT_EQ(v, 1234);

    Bytes image(end);
    rewind(f);
    ASSERT_EQ(fread(image.data(), 1, image.size(), f), image.size());
    MyFILEBuffer = (char*)image.data();
    // With a null end the reader has no limit to check against and still takes the block.
    MyFILEBufferEnd = nullptr;
    EXPECT_TRUE(r.getLZ(f));
    // The four bytes left over are the int written after the block.
    EXPECT_EQ(MyFILEBuffer, (char*)image.data() + image.size() - 4);
    MyFILEBuffer = nullptr;
    // The 8 header bytes and the single packed byte.
    EXPECT_EQ(r.getLZ((const char*)image.data()), 9u);
    EXPECT_EQ(r.getSize(), 0);
    fclose(f);
}

TEST(StorageContainer, DamagedBlocksAreRefused) {
    CDataContainer c;
    Bytes text = CorpusSourceText(20000);
    c.storeData((const char*)text.data(), (int)text.size());
    c.compress();
    Bytes packed(c.getLZData(), c.getLZData() + c.getLZLength());

    struct Case {
        const char* name;
        Bytes file;
        bool detectable = true;  // corruption may also decode to other bytes
    };
    std::vector<Case> cases;
    {
        Bytes b = Header(0x7FFFFFF0u, 20000);  // packed length far beyond the file
        b.insert(b.end(), packed.begin(), packed.end());
        cases.push_back({"huge packed length", b});
    }
    {
        Bytes b = Header((unsigned)packed.size(), 0xFFFFFFF0u);  // more than the packed bytes can hold
        b.insert(b.end(), packed.begin(), packed.end());
        cases.push_back({"huge unpacked size", b});
    }
    cases.push_back({"no packed bytes", Header(0, 100)});
    cases.push_back({"short header", Bytes{1, 2, 3}});
    {
        Bytes b = Header((unsigned)packed.size(), 20000);
        b.insert(b.end(), packed.begin(), packed.begin() + (long)packed.size() / 2);
        cases.push_back({"packed bytes cut short", b});
    }
    {
        Bytes b = Header((unsigned)packed.size(), 20000);
        b.insert(b.end(), packed.begin(), packed.end());
        // Starting at 40 leaves the 8-byte header whole, so both lengths are right and only packed
        // bytes change, one in every 97.
        for (size_t i = 40; i < b.size(); i += 97) b[i] ^= 0x5C;
        cases.push_back({"corrupted packed bytes", b, false});
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FILE* f = tmpfile();
        fwrite(k.file.data(), 1, k.file.size(), f);
        rewind(f);
        CDataReader r;
        bool ok = r.getLZ(f);
        EXPECT_EQ(ok, !r.error);
        // The result is either nothing or the full declared size, never a part of it.
        EXPECT_TRUE(r.getSize() == 0 || r.getSize() == 20000);
        fclose(f);
        CDataReader m;
        // The second argument gives the bytes available, and the reader may not report more than
        // that as used.
        unsigned used = m.getLZ((const char*)k.file.data(), (unsigned)k.file.size());
        EXPECT_LE(used, k.file.size());
        if (k.detectable) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(m.error);
        }
    }
}

TEST(StorageContainer, RawBytesFromAFile) {
    FILE* f = tmpfile();
    fwrite("0123456789", 1, 10, f);
    rewind(f);
    CDataReader r;
    EXPECT_EQ(r.get(f, 4), 1);
    EXPECT_EQ(r.getSize(), 4);
    EXPECT_EQ(memcmp(r.getData(), "0123", 4), 0);
    EXPECT_EQ(r.get(f, 1000000000), 0);  // far more than the file holds
    EXPECT_TRUE(r.error);
    // Unlike a refused packed block, a raw read that falls short keeps the six bytes it got, and
    // the 0 returned and error mark it as incomplete.
    EXPECT_EQ(r.getSize(), 6);
    EXPECT_EQ(memcmp(r.getData(), "456789", 6), 0);
    fclose(f);
}

}  // namespace
