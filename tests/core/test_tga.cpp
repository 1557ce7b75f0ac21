// TGA reader and writer: ImageMagick's files of types 1, 2, 3, 9 and 10,
// row order, run-length packets, refusals and damaged files.
#include "core/tga.h"

#include "tests/core/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace imgtest;

namespace {

TEST(Tga, ImageMagickFilesOfEveryType)
{
    // Each case pairs a file with raw reference pixels and the header values expected from it;
    // alpha and grey are what READ_TGA should report.
    struct Case {
        const char* file;
        const char* ref;
        int type, bpp, alpha, grey;
        bool bottom_up;  // stored from the last row of the reference up
    } cases[] = {
        {"tga_type1.tga", "src_pal256.rgba", 1, 8, 0, 0, true},
        {"tga_type2_24.tga", "src_rgb.rgba", 2, 24, 0, 0, true},
        {"tga_type2_32.tga", "src_rgba.rgba", 2, 32, 1, 0, true},
        {"tga_type3.tga", "src_grey.grey", 3, 8, 0, 1, true},
        {"tga_type9.tga", "src_pal256.rgba", 9, 8, 0, 0, true},
        {"tga_type10_24.tga", "src_rgb.rgba", 10, 24, 0, 0, true},
        {"tga_type10_32.tga", "src_rgba.rgba", 10, 32, 1, 0, true},
        {"tga_topdown.tga", "src_rgb.rgba", 2, 24, 0, 0, false},
    };
    // These files' descriptors (0, 8 and 32) leave bit 4 clear: the rows
    // come in the order the file stores them.
    for (const Case& c : cases) {
        // The file is read twice: TGAImg exposes the type and depth of the header, READ_TGA gives
        // the converted pixels to compare.
        TGAImg t;
        ASSERT_EQ(t.Load(Fixture(c.file).c_str()), TGA_OK) << c.file;
        EXPECT_EQ(t.GetType(), c.type);
        EXPECT_EQ(t.GetBPP(), c.bpp);
        Image img;
        READ_TGA(Fixture(c.file).c_str(), &img.r, 0);
        EXPECT_EQ(img.r.alpha, c.alpha) << c.file;
        EXPECT_EQ(img.r.grey, c.grey);
        std::vector<unsigned char> want = ReadBytes(Fixture(c.ref));
        if (c.bottom_up) {
            // Grey references hold one byte a pixel, the others four. The size check below also
            // keeps the row indexing inside the reference.
            const size_t row = img.r.width * (c.grey ? 1 : 4);
            ASSERT_EQ(want.size(), row * img.r.height) << c.file;
            std::vector<unsigned char> stored;
            // The test y-- > 0 compares before it decrements, so the unsigned counter visits
            // height - 1 down to 0 and stops without wrapping into the loop body.
            for (size_t y = img.r.height; y-- > 0;) stored.insert(stored.end(), &want[y * row], &want[y * row] + row);
            want = stored;
        }
        EXPECT_EQ(img.Pixels(), want) << c.file;
    }
}

TEST(Tga, SaveAndReadBack)
{
    std::string path = Scratch("s.tga");
    struct Case {
        int alpha, grey;
    } cases[] = {{1, 0}, {0, 0}, {0, 1}};
    for (const Case& c : cases) {
        Image img;
        const unsigned w = 11, h = 6;
        Fill(&img.r, w, h, Pattern(w * h * (c.grey ? 1 : 4), 40 + c.alpha), c.alpha, c.grey);
        ASSERT_EQ(SAVE_TGA(path.c_str(), &img.r), 1);
        std::vector<unsigned char> f = ReadBytes(path);
        // The file is the 18-byte header and unpadded pixels, nothing more: 66 pixels give 18 +
        // 264 = 282 bytes with alpha and 18 + 198 = 216 without.
        ASSERT_EQ(f.size(), 18u + w * h * (c.alpha ? 4 : 3));
        EXPECT_EQ(f[2], 2);  // true colour, a grey record included
        EXPECT_EQ(f[16], c.alpha ? 32 : 24);
        EXPECT_EQ(f[17], 16);  // rows stored bottom-up, reversed by the reader
        Image back;
        READ_TGA(path.c_str(), &back.r, 0);
        std::vector<unsigned char> want = img.Pixels();
        // A grey value comes back as three equal colour bytes and an opaque alpha: 5 becomes 5, 5,
        // 5, 255.
        if (c.grey) {
            std::vector<unsigned char> rgb;
            for (unsigned char g : want) rgb.insert(rgb.end(), {g, g, g, 255});
            want = rgb;
        } else if (!c.alpha) {
            // The fourth byte is not stored without alpha, so the reader's 255 replaces whatever
            // the pattern had there.
            for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
        }
        EXPECT_EQ(back.Pixels(), want);
        EXPECT_EQ(back.r.alpha, c.alpha);
        EXPECT_EQ(back.r.grey, 0);
    }
    remove(path.c_str());
    Image img;
    Fill(&img.r, 1, 1, {1, 2, 3, 4}, 0, 0);
    EXPECT_EQ(SAVE_TGA("/nonexistent-dir/x.tga", &img.r), 0);
}

// An 18-byte header followed by `body`.
std::vector<unsigned char> Tga(int cmap, int type, unsigned w, unsigned h, int bpp, int desc,
                               const std::vector<unsigned char>& body, unsigned maplen = 256, int xorg = 0)
{
    // Numbers of two bytes go low byte first: a width of 260 is written 4, 1. The map fields stay
    // zero when cmap is 0, and the map's own bytes, 24 bits an entry, must come at the start of
    // `body`.
    std::vector<unsigned char> f = {0, (unsigned char)cmap, (unsigned char)type, 0, 0,
                                    (unsigned char)(cmap ? maplen : 0), (unsigned char)(cmap ? maplen >> 8 : 0),
                                    (unsigned char)(cmap ? 24 : 0), (unsigned char)xorg, 0, 0, 0,
                                    (unsigned char)w, (unsigned char)(w >> 8), (unsigned char)h,
                                    (unsigned char)(h >> 8), (unsigned char)bpp, (unsigned char)desc};
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

int LoadBytes(TGAImg* t, const std::vector<unsigned char>& f)
{
    // The buffer has exactly the size of the data, so a memory checker can catch a read past the
    // end. An empty input still gets one byte, since malloc(0) may return null.
    unsigned char* exact = (unsigned char*)malloc(f.size() ? f.size() : 1);
    if (!f.empty()) memcpy(exact, f.data(), f.size());
    int r = t->LoadFromMemory(exact, f.size());
    // Callers look at the pixels after this, so the image must not point into the buffer.
    free(exact);
    return r;
}

// Bit 4 (16) of the descriptor reverses the rows; a descriptor above 32 is
// not read.
TEST(Tga, RowOrderFollowsDescriptorBitFour)
{
    // Two rows of one grey pixel: 10 stored first, 20 second.
    for (int desc : {0x00, 0x10, 0x20, 0x08, 0x18}) {
        TGAImg t;
        ASSERT_EQ(LoadBytes(&t, Tga(0, 3, 1, 2, 8, desc, {10, 20})), TGA_OK) << desc;
        // Other bits do not matter: 0x18 is 16 + 8 and reverses, 0x20 is 32 and does not.
        bool reversed = desc & 0x10;
        EXPECT_EQ(t.GetImg()[0], reversed ? 20 : 10) << desc;
        EXPECT_EQ(t.GetImg()[1], reversed ? 10 : 20) << desc;
    }
    // 0x30 has bit 4 set as well, but at 48 it is over the limit and is refused all the same.
    for (int desc : {33, 40, 0x30, 0x40}) {
        TGAImg t;
        EXPECT_EQ(LoadBytes(&t, Tga(0, 3, 1, 2, 8, desc, {10, 20})), TGA_ERR_UNSUPPORTED) << desc;
    }
}

TEST(Tga, RunLengthPackets)
{
    // Grey-free true colour type 10, 24 bits: 0x80 repeats once, 0xFF 128
    // times, 0x7F copies 128 literal pixels; 1 + 128 + 128 + 3 = 260 pixels.
    std::vector<unsigned char> body = {0x80, 1, 2, 3, 0xFF, 4, 5, 6, 0x7F};
    // The first byte of each literal pixel is its own index, so a pixel that is lost or shifted
    // shows up in the check below.
    for (int i = 0; i < 128; i++) body.insert(body.end(), {(unsigned char)i, 0, 9});
    // 0x82 is 128 + 2 and repeats three times, which fills pixels 257 to 259.
    body.insert(body.end(), {0x82, 7, 8, 9});
    TGAImg t;
    ASSERT_EQ(LoadBytes(&t, Tga(0, 10, 260, 1, 24, 0x20, body)), TGA_OK);
    const unsigned char* p = t.GetImg();
    EXPECT_EQ(p[0], 3);  // B, G, R exchanged
    EXPECT_EQ(p[2], 1);
    for (int i = 1; i <= 128; i++) EXPECT_EQ(p[i * 3], 6) << i;
    for (int i = 0; i < 128; i++) EXPECT_EQ(p[(129 + i) * 3 + 2], i) << i;
    EXPECT_EQ(p[257 * 3], 9);
    EXPECT_EQ(p[259 * 3 + 2], 7);

    // A packet running past the image is cut; the data ends early: refused.
    TGAImg cut;
    // The packet asks for 128 pixels and the image has room for 2.
    EXPECT_EQ(LoadBytes(&cut, Tga(0, 10, 2, 1, 24, 0x20, {0xFF, 1, 2, 3})), TGA_OK);
    TGAImg shortdata;
    // The first packet fills two pixels; the second announces two literal ones, six bytes, and
    // only one byte follows.
    EXPECT_EQ(LoadBytes(&shortdata, Tga(0, 10, 4, 1, 24, 0x20, {0x81, 1, 2, 3, 0x01, 4})), TGA_ERR_BAD_DATA);
}

TEST(Tga, Refusals)
{
    std::vector<unsigned char> pal(768, 0);
    TGAImg t;
    // 255 entries take 765 of the 768 bytes and leave enough for the single pixel, so the map
    // length is the reason for the refusal and not missing data.
    EXPECT_EQ(LoadBytes(&t, Tga(1, 1, 1, 1, 8, 0, pal, 255)), TGA_ERR_UNSUPPORTED);
    // All nine pixel bytes are present; the x origin of 3 is what gets this one refused.
    EXPECT_EQ(LoadBytes(&t, Tga(0, 2, 3, 1, 24, 0, std::vector<unsigned char>(9, 0), 256, 3)), TGA_ERR_BAD_DATA);
    EXPECT_EQ(LoadBytes(&t, Tga(0, 11, 1, 1, 8, 0, {0x80, 5})), TGA_ERR_UNSUPPORTED);
    EXPECT_EQ(LoadBytes(&t, Tga(2, 2, 1, 1, 24, 0, {1, 2, 3})), TGA_ERR_UNSUPPORTED);
    EXPECT_EQ(LoadBytes(&t, Tga(0, 1, 1, 1, 8, 0, {1})), TGA_ERR_BAD_DATA);  // mapped without a map
    EXPECT_EQ(LoadBytes(&t, Tga(0, 2, 1, 1, 7, 0, {1})), TGA_ERR_UNSUPPORTED);
    // These sides ask for over 17 billion bytes, more than 32 bits can count, with no pixel data
    // behind them.
    EXPECT_EQ(LoadBytes(&t, Tga(0, 2, 65535, 65535, 32, 0, {})), TGA_ERR_BAD_DATA);
    // Three bytes cannot hold the 18-byte header.
    EXPECT_EQ(LoadBytes(&t, {0, 0, 2}), TGA_ERR_BAD_DATA);
    EXPECT_EQ(t.Load(Scratch("missing.tga").c_str()), TGA_ERR_NO_FILE);

    std::string path = Scratch("t11.tga");
    WriteBytes(path, Tga(0, 11, 1, 1, 8, 0, {0x80, 5}));
    Image img;
    // The outcome is read from the record itself: null data and zero sides mean that nothing was
    // loaded.
    READ_TGA(path.c_str(), &img.r, 0);
    EXPECT_EQ(img.r.data, nullptr);
    EXPECT_EQ(img.r.width, 0u);
    EXPECT_EQ(img.r.height, 0u);
    remove(path.c_str());
}

TEST(Tga, SixteenBitPixels)
{
    // 0x7C00 red, 0x03E0 green, 0x001F blue, little-endian.
    std::string path = Scratch("t16.tga");
    // Each colour has five bits, and a full 31 must widen to 255, not to 248 as a plain shift by
    // three would give. Alpha comes back as 255.
    WriteBytes(path, Tga(0, 2, 3, 1, 16, 0x20, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00}));
    Image img;
    READ_TGA(path.c_str(), &img.r, 0);
    remove(path.c_str());
    EXPECT_EQ(img.Pixels(), (std::vector<unsigned char>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255}));
}

TEST(Tga, EveryTruncationAndCorruption)
{
    for (const char* name : {"tga_type9.tga", "tga_type10_32.tga", "tga_type1.tga"}) {
        std::vector<unsigned char> d = ReadBytes(Fixture(name));
        // The last round passes the whole file and is the only one that may load; losing even the
        // final byte must be refused.
        for (size_t len = 0; len <= d.size(); len++) {
            TGAImg t;
            int r = LoadBytes(&t, std::vector<unsigned char>(d.begin(), d.begin() + len));
            EXPECT_EQ(r, len == d.size() ? TGA_OK : TGA_ERR_BAD_DATA) << name << " " << len;
            EXPECT_EQ(t.GetImg() != nullptr, r == TGA_OK);
        }
        for (int k = 0; k < 300; k++) {
            std::vector<unsigned char> noise = Pattern(3, k + 3);
            std::vector<unsigned char> bad = d;
            // Two noise bytes choose the offset and the third the bits to flip: 1, 2, 4 gives
            // offset 258 modulo the file size and flips with 5. The | 1 makes sure that the byte
            // changes.
            bad[(noise[0] * 256u + noise[1]) % d.size()] ^= (unsigned char)(noise[2] | 1);
            TGAImg t;
            // The result is not checked, because a changed pixel byte can still give a valid file;
            // the call only has to return without a crash.
            LoadBytes(&t, bad);
        }
    }
}

}  // namespace

// The number writers and readers: native order, or bytes swapped once the
// non-native switch is on.
TEST(Tga, NumberByteOrderSwitch)
{
    // The native row expects the low byte first, so this table holds on little-endian machines.
    const struct {
        bool native;
        unsigned char int_bytes[4], word_bytes[2];
    } rows[] = {
        {true, {0x04, 0x03, 0x02, 0x01}, {0x06, 0x05}},
        {false, {0x01, 0x02, 0x03, 0x04}, {0x05, 0x06}},
    };
    for (const auto &r : rows) {
        if (r.native) TGA_SetNativeReadWrite();
        else TGA_SetNonNativeReadWrite();
        EXPECT_EQ(TGA_TYPE_READWRITE, r.native ? 0 : 1);
        FILE *f = tmpfile();
        ASSERT_NE(f, nullptr);
        TGA_StoreInt(0x01020304, f);
        TGA_StoreWord(0x0506, f);
        // C requires a repositioning call between writing and reading on the same stream.
        rewind(f);
        unsigned char bytes[6] = {};
        ASSERT_EQ(fread(bytes, 1, 6, f), 6u);
        EXPECT_EQ(memcmp(bytes, r.int_bytes, 4), 0) << r.native;
        EXPECT_EQ(memcmp(bytes + 4, r.word_bytes, 2), 0) << r.native;
        rewind(f);
        EXPECT_EQ(TGA_GetInt(f), 0x01020304);
        EXPECT_EQ(TGA_GetWord(f), 0x0506);
        // At the end of the file the reader gives 0, which looks the same as a stored zero.
        EXPECT_EQ(TGA_GetInt(f), 0);  // nothing left to read
        fclose(f);
    }
    // The switch is global, so native order is put back for whatever runs next.
    TGA_SetNativeReadWrite();
}
