// JPEG 2000 readers and writers: files made by opj_compress read back
// exactly, the engine's files decoded by opj_decompress, stream and memory
// forms, alpha modes, small images and damaged data.
#include "core/jpeg2000.h"

#include "tests/core/image_fixtures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <string>

using namespace imgtest;

namespace {

std::vector<unsigned char> Ref(const char* name)
{
    return ReadBytes(Fixture(name));
}

// Passes a heap copy of exactly the input's size, so a memory checker can see reads past the end,
// and frees it before returning, so the record must not point into it. Empty input still gets a
// one-byte block and is passed on with length 0.
void ReadMem(const std::vector<unsigned char>& d, Image* img, int mode = 0)
{
    unsigned char* exact = (unsigned char*)malloc(d.size() ? d.size() : 1);
    if (!d.empty()) memcpy(exact, d.data(), d.size());
    READ_JPEG2000(exact, (unsigned)d.size(), &img->r, mode);
    free(exact);
}

TEST(Jpeg2000Read, FilesFromOpenJpegTools)
{
    struct Case {
        const char* file;
        const char* ref;
        int alpha, grey;
        // The default size fits the small sources; only the tiled row overrides it.
        unsigned w = 13, h = 7;
    } cases[] = {
        {"jp2_rgb.jp2", "src_rgb.rgba", 0, 0},
        {"j2k_rgb.j2k", "src_rgb.rgba", 0, 0},
        {"jp2_rgba.jp2", "src_rgba.rgba", 1, 0},
        {"jp2_grey.jp2", "src_grey.grey", 0, 1},
        // 40 x 30 tiles of one pixel.
        {"j2k_tiles.j2k", "src_tiles.grey", 0, 1, 40, 30},
    };
    for (const Case& c : cases) {
        Image file, mem;
        READ_JPEG2000(Fixture(c.file).c_str(), &file.r, 0);
        ReadMem(Ref(c.file), &mem);
        // The file form and the memory form must give the same record, so both go through the same
        // checks.
        for (Image* r : {&file, &mem}) {
            ASSERT_EQ(r->r.width, c.w) << c.file;
            ASSERT_EQ(r->r.height, c.h);
            EXPECT_EQ(r->r.alpha, c.alpha);
            EXPECT_EQ(r->r.grey, c.grey);
            EXPECT_EQ(r->Pixels(), Ref(c.ref)) << c.file;
        }
    }
}

TEST(Jpeg2000Read, CodestreamFoundAfterOtherBytes)
{
    std::vector<unsigned char> d(41, 0xFF);  // FF bytes, never followed by 4F FF 51
    // Plants a false start: offsets 6 to 9 read FF 4F FF FF, which agrees with the start sequence
    // FF 4F FF 51 until its last byte. The search has to go on to the real codestream at offset
    // 41.
    d[7] = 0x4F;
    std::vector<unsigned char> cs = Ref("j2k_rgb.j2k");
    d.insert(d.end(), cs.begin(), cs.end());
    Image img;
    ReadMem(d, &img);
    EXPECT_EQ(img.Pixels(), Ref("src_rgb.rgba"));

    Image none;
    // With no start sequence at all, the search must end at the end of the data and leave the
    // record alone.
    ReadMem(std::vector<unsigned char>(300, 0xFF), &none);
    EXPECT_TRUE(none.Untouched());
    ReadMem({}, &none);
    EXPECT_TRUE(none.Untouched());
    READ_JPEG2000(Scratch("missing.jp2").c_str(), &none.r, 0);
    EXPECT_TRUE(none.Untouched());
}

// An RGB image with a near-black and a light pixel, written losslessly.
std::vector<unsigned char> TwoPixels()
{
    Image img;
    Fill(&img.r, 2, 1, {3, 3, 3, 0, 200, 200, 200, 0}, 0, 0);
    unsigned char* out = nullptr;
    int n = SAVETOMEM_JPEG2000(&img.r, 100, &out);
    EXPECT_GT(n, 0);
    // A failed save gives a count that is not positive; the range is then empty and the tests
    // using it fail on their pixels, not here on a bad length.
    std::vector<unsigned char> v(out, out + (n > 0 ? n : 0));
    free(out);
    return v;
}

TEST(Jpeg2000Read, AlphaModes)
{
    std::vector<unsigned char> d = TwoPixels();
    Image m0, m1, m6, given;
    ReadMem(d, &m0, 0);
    ReadMem(d, &m1, 1);
    // The two opacities differ so that taking the wrong one shows: mode 6 must give 123, not 11.
    PNG_Opacity = 11;
    JPEG2000_Opacity = 123;
    ReadMem(d, &m6, 6);
    // These are globals shared with other tests, so they go back to 255. It also means that the
    // next read can get its opacity only from its argument.
    PNG_Opacity = 255;
    JPEG2000_Opacity = 255;
    // Only the low byte of the opacity is kept: 0x140 becomes 0x40.
    READ_JPEG2000(d.data(), (unsigned)d.size(), &given.r, 6, 0x140);
    EXPECT_EQ(m0.Pixels(), (std::vector<unsigned char>{3, 3, 3, 255, 200, 200, 200, 255}));
    EXPECT_EQ(m0.r.alpha, 0);
    // Mode 1 makes a pixel transparent when R + G + B is at most 9: 3 + 3 + 3 = 9 just qualifies,
    // while 600 stays opaque.
    EXPECT_EQ(m1.Pixels(), (std::vector<unsigned char>{3, 3, 3, 0, 200, 200, 200, 255}));
    EXPECT_EQ(m6.r.data[3], 123);
    EXPECT_EQ(m6.r.data[7], 123);
    EXPECT_EQ(given.r.data[3], 0x40);
    EXPECT_EQ(given.r.data[7], 0x40);
}

TEST(Jpeg2000Write, StreamAndMemoryForms)
{
    Image rgba, grey;
    Fill(&rgba.r, 40, 30, Pattern(40 * 30 * 4, 3), 1, 0);
    Fill(&grey.r, 17, 9, Pattern(17 * 9, 4), 0, 1);
    std::string path = Scratch("s.bin");
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // One foreign byte in front makes the images start at offset 1, so writer and reader must work
    // from the current file position, not from the start of the file.
    fputc('#', f);
    EXPECT_EQ(WRITE_JPEG2000(f, &rgba.r, 35), 0);
    EXPECT_EQ(WRITE_JPEG2000(f, &grey.r, 100), 0);
    fclose(f);

    f = fopen(path.c_str(), "rb");
    fgetc(f);
    Image a, g;
    // The images must be read in the order they were written. If the first read took a byte too
    // many or too few, the second would start in the wrong place.
    READ_JPEG2000(f, &a.r, 0);
    READ_JPEG2000(f, &g.r, 0);
    EXPECT_EQ(fgetc(f), EOF);  // both streams consumed exactly
    fclose(f);
    EXPECT_EQ(a.r.width, 40u);
    EXPECT_EQ(a.r.height, 30u);
    EXPECT_EQ(a.r.alpha, 1);
    EXPECT_EQ(g.Pixels(), grey.Pixels());  // quality 100 is lossless
    EXPECT_EQ(g.r.grey, 1);

    // The same bytes held in memory behind their count.
    std::vector<unsigned char> all = ReadBytes(path);
    // Drops the leading '#'. The buffer still holds both images, and the read below must take only
    // the first.
    std::vector<unsigned char> first(all.begin() + 1, all.end());
    Image m;
    READ_JPEG2000_FROM_MEM((const char*)first.data(), first.size(), &m.r, 0);
    EXPECT_EQ(m.Pixels(), a.Pixels());
    // A count larger than the buffer is cut to the buffer.
    Image cut;
    // The stored count promises more than these 60 bytes. Either outcome is accepted, a refusal or
    // an image of the right width, as long as nothing past the buffer is used.
    READ_JPEG2000_FROM_MEM((const char*)first.data(), 60, &cut.r, 0);
    EXPECT_TRUE(cut.Untouched() || cut.r.width == 40u);
    remove(path.c_str());

    // Lower quality, fewer bytes.
    unsigned char *hi = nullptr, *lo = nullptr;
    int nhi = SAVETOMEM_JPEG2000(&rgba.r, 50, &hi), nlo = SAVETOMEM_JPEG2000(&rgba.r, 5, &lo);
    EXPECT_GT(nhi, nlo);
    EXPECT_GT(nlo, 0);
    free(hi);
    free(lo);
    Image empty;
    empty.r.data = nullptr;
    // Starts as a non-null value so that the check below proves the failing call itself sets the
    // pointer to null.
    unsigned char* none = (unsigned char*)1;
    EXPECT_EQ(SAVETOMEM_JPEG2000(&empty.r, 50, &none), -1);
    EXPECT_EQ(none, nullptr);
    // Failure is reported differently by the two forms: 1 from the file writer, where 0 is
    // success, and -1 from the memory writer, which otherwise returns a byte count.
    EXPECT_EQ(SAVE_JPEG2000(Scratch("e.jp2").c_str(), &empty.r, 50), 1);
    empty.Reset();
}

TEST(Jpeg2000Write, SmallImagesUseFewerResolutions)
{
    // The sizes lie on both sides of 32 and include sides of a single pixel, where a fixed number
    // of resolutions would not fit.
    const unsigned sizes[][2] = {{1, 1}, {1, 40}, {2, 2}, {31, 31}, {32, 32}, {33, 7}, {64, 3}};
    for (auto& s : sizes) {
        Image img;
        Fill(&img.r, s[0], s[1], Pattern(s[0] * s[1] * 4, s[0]), 0, 0);
        unsigned char* out = nullptr;
        int n = SAVETOMEM_JPEG2000(&img.r, 100, &out);
        ASSERT_GT(n, 0) << s[0] << "x" << s[1];
        Image back;
        READ_JPEG2000(out, (unsigned)n, &back.r, 0);
        free(out);
        std::vector<unsigned char> want = img.Pixels();
        // The record has no alpha, so the pattern's fourth bytes are not stored and come back as
        // 255.
        for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
        EXPECT_EQ(back.Pixels(), want) << s[0] << "x" << s[1];
    }
}

// Offset of the first marker FF xx of the codestream inside `d`.
size_t Marker(const std::vector<unsigned char>& d, unsigned char m)
{
    // A plain byte scan that does not follow the segments. When the marker is absent it returns
    // the size of `d`, which the caller's bounds check turns into a failure.
    for (size_t i = 0; i + 1 < d.size(); i++)
        if (d[i] == 0xFF && d[i + 1] == m) return i;
    return d.size();
}

TEST(Jpeg2000Write, CodingParameters)
{
    // One layer, the colour transform for 3 and 4 components only, five
    // decomposition levels (six resolutions) where the size allows, and the
    // library's version as comment.
    struct Case {
        // `mct` and `levels` are the expected values. The shorter side decides the levels, being
        // halved while at least one pixel remains: 20 >> 4 is 1 but 20 >> 5 is 0, so 20 x 100 gets
        // four, and 1 x 1 gets none.
        unsigned w, h;
        int alpha, grey, mct, levels;
    } cases[] = {{64, 40, 0, 0, 1, 5}, {64, 40, 1, 0, 1, 5}, {64, 40, 0, 1, 0, 5}, {20, 100, 0, 0, 1, 4},
                 {3, 3, 1, 0, 1, 1}, {1, 1, 0, 1, 0, 0}};
    for (const Case& c : cases) {
        Image img;
        Fill(&img.r, c.w, c.h, Pattern(c.w * c.h * (c.grey ? 1 : 4), c.w), c.alpha, c.grey);
        unsigned char* out = nullptr;
        int n = SAVETOMEM_JPEG2000(&img.r, 10, &out);
        ASSERT_GT(n, 0);
        std::vector<unsigned char> d(out, out + n);
        free(out);
        size_t cod = Marker(d, 0x52);
        ASSERT_LT(cod + 10, d.size());
        // Offsets count from the COD marker: two bytes of marker, two of length, one of style and
        // one of progression order, then the layer count in two bytes, the colour transform and
        // the number of levels.
        EXPECT_EQ(d[cod + 6] * 256 + d[cod + 7], 1) << "layers";
        EXPECT_EQ(d[cod + 8], c.mct) << c.w << "x" << c.h;
        EXPECT_EQ(d[cod + 9], c.levels) << c.w << "x" << c.h;
        // Asks the linked library for its version, so the test holds when OpenJPEG is updated.
        std::string text = std::string("OpenJPEG version ") + opj_version();
        EXPECT_NE(std::search(d.begin(), d.end(), text.begin(), text.end()), d.end());
    }
}

// Decodes a PNG written by opj_decompress into RGBA or grey.
std::vector<unsigned char> PngPixels(const std::string& path, bool grey)
{
    png_image im;
    memset(&im, 0, sizeof(im));
    // libpng's simplified interface wants the structure zeroed and the version set before reading
    // begins.
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&im, path.c_str())) return {};
    // Set only after the header is read, because that call fills in the file's own format. The
    // buffer size on the next line depends on this choice.
    im.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGBA;
    std::vector<unsigned char> px(PNG_IMAGE_SIZE(im));
    if (!png_image_finish_read(&im, nullptr, px.data(), 0, nullptr)) return {};
    return px;
}

TEST(Jpeg2000Write, FilesReadByOpjDecompress)
{
    // The tool is optional on a test machine, so its absence skips the test instead of failing it.
    if (system("command -v opj_decompress >/dev/null 2>&1") != 0) GTEST_SKIP() << "opj_decompress missing";
    struct Case {
        int alpha, grey;
    } cases[] = {{0, 0}, {1, 0}, {0, 1}};
    for (const Case& c : cases) {
        Image img;
        unsigned w = 45, h = 37;
        Fill(&img.r, w, h, Pattern(w * h * (c.grey ? 1 : 4), 7 + c.alpha), c.alpha, c.grey);
        std::string jp2 = Scratch("o.jp2"), png = Scratch("o.png");
        ASSERT_EQ(SAVE_JPEG2000(jp2.c_str(), &img.r, 100), 0);
        std::vector<unsigned char> head = ReadBytes(jp2);
        ASSERT_GT(head.size(), 8u);
        // A JP2 file begins with a box of four length bytes and then this type, so the check shows
        // that the file is not a bare codestream.
        EXPECT_EQ(0, memcmp(&head[4], "jP  ", 4));
        std::string cmd = "opj_decompress -i " + jp2 + " -o " + png + " >/dev/null 2>&1";
        ASSERT_EQ(system(cmd.c_str()), 0);
        std::vector<unsigned char> want = img.Pixels();
        // An RGB record is saved without its fourth bytes, and libpng fills in 255 when it expands
        // the result to RGBA. The other two kinds compare as they are.
        if (!c.grey && !c.alpha)
            for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
        EXPECT_EQ(PngPixels(png, c.grey != 0), want) << c.alpha << c.grey;
        remove(jp2.c_str());
        remove(png.c_str());
    }
}

TEST(Jpeg2000Read, AbsurdSizeRefusedBeforeDecoding)
{
    // SIZ of the codestream: Xsiz, Ysiz at offsets 8 and 12 (big-endian).
    std::vector<unsigned char> cs = Ref("j2k_rgb.j2k");
    // Writes 00 01 00 00 over both fields, which makes the image claim 65536 x 65536 pixels.
    for (int k = 0; k < 2; k++) {
        cs[8 + k * 4] = 0x00;
        cs[9 + k * 4] = 0x01;
        cs[10 + k * 4] = 0x00;
        cs[11 + k * 4] = 0x00;
    }
    Image img;
    ReadMem(cs, &img);
    EXPECT_TRUE(img.Untouched());

    // A vast grid of one-pixel tiles (8571 x 7, within the library's own
    // limit of 65535 tiles) over a modest image: refused at once instead of
    // building every tile.
    cs = Ref("j2k_rgb.j2k");
    // 0x217B is 8571. The height stays 7, so one-pixel tiles make 8571 * 7 = 59997 of them, and it
    // is the tile count, not the image size, that must bring the refusal.
    const unsigned char wide[4] = {0, 0, 0x21, 0x7B}, one[4] = {0, 0, 0, 1};
    memcpy(&cs[8], wide, 4);
    // Offsets 24 and 28 are the tile width and height in the same SIZ segment.
    memcpy(&cs[24], one, 4);
    memcpy(&cs[28], one, 4);
    ReadMem(cs, &img);
    EXPECT_TRUE(img.Untouched());
}

TEST(Jpeg2000Read, EveryTruncationAndCorruption)
{
    // One file has the JP2 boxes and alpha, the other is a bare codestream, so damage reaches both
    // ways into the reader.
    for (const char* name : {"jp2_rgba.jp2", "j2k_rgb.j2k"}) {
        std::vector<unsigned char> d = Ref(name);
        for (size_t len = 0; len < d.size(); len++) {
            Image img;
            ReadMem(std::vector<unsigned char>(d.begin(), d.begin() + len), &img);
            // A cut file may still give an image, but then with its full 13 x 7 size, never a
            // record that is partly filled in.
            EXPECT_TRUE(img.Untouched() || (img.r.width == 13 && img.r.height == 7)) << name << " " << len;
        }
        for (int k = 0; k < 300; k++) {
            std::vector<unsigned char> noise = Pattern(3, k + 100);
            std::vector<unsigned char> bad = d;
            // The `| 1` makes the mask non-zero, so the chosen byte always changes.
            bad[(noise[0] * 256u + noise[1]) % d.size()] ^= (unsigned char)(noise[2] | 1);
            Image img;
            ReadMem(bad, &img);
        }
    }
}

}  // namespace
