// GIF animations composed as ImageMagick's -coalesce composes them, delays,
// frame limits and damaged files.
#include "core/gif.h"

#include "tests/core/image_fixtures.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

using namespace imgtest;

namespace {

// Frames equal where both are opaque; where both are transparent the colour
// does not matter.
void ExpectSameCanvas(const unsigned char* got, const unsigned char* want, size_t pixels, int frame)
{
    // Counting stops at five mismatches, so a frame that is wrong throughout reports a few pixels
    // instead of filling the log.
    int bad = 0;
    for (size_t i = 0; i < pixels && bad < 5; i++) {
        const unsigned char* g = got + i * 4;
        const unsigned char* w = want + i * 4;
        bool same = (g[3] == 0 && w[3] == 0) || memcmp(g, w, 4) == 0;
        if (!same) {
            bad++;
            ADD_FAILURE() << "frame " << frame << " pixel " << i << " got " << (int)g[0] << "," << (int)g[1] << ","
                          << (int)g[2] << "," << (int)g[3] << " want " << (int)w[0] << "," << (int)w[1] << ","
                          << (int)w[2] << "," << (int)w[3];
        }
    }
}

// The reference file holds the composed canvases end to end, four bytes a pixel, and `delays`
// gives both the expected delays and the expected number of frames. A failed ASSERT leaves only
// this helper; the calling test goes on with its next line.
void ExpectCoalesced(const char* name, const std::vector<int>& delays, int maxdelay, int total)
{
    std::string gif = std::string(name) + ".gif";
    MULTIPLEGIF* g = READ_MULTIPLEGIF(Fixture(gif).c_str());
    ASSERT_NE(g, nullptr) << name;
    std::vector<unsigned char> want = ReadBytes(Fixture(std::string(name) + ".coalesce.rgba"));
    const size_t canvas = (size_t)g->width * g->height;
    // This must hold before the loop, which takes frame i at byte canvas * 4 * i of `want`. A 12 x
    // 10 canvas with eight frames needs 120 * 4 * 8 = 3840 bytes.
    ASSERT_EQ(want.size(), canvas * 4 * delays.size()) << name;
    // Also keeps `delays[i]` in range below, since the loop runs to `nframes`.
    ASSERT_EQ(g->nframes, (int)delays.size());
    for (int i = 0; i < g->nframes; i++) {
        EXPECT_EQ(g->delays[i], delays[i]) << name << " frame " << i;
        ExpectSameCanvas(g->frames[i], want.data() + canvas * 4 * i, canvas, i);
    }
    // Slots after the last frame have to be null, not left unset.
    for (int i = g->nframes; i < MULTIPLEGIF_MAX_FRAMES; i++) EXPECT_EQ(g->frames[i], nullptr);
    EXPECT_EQ(g->maxdelay, maxdelay);
    EXPECT_EQ(g->total, total);

    // The memory form gives the same frames.
    std::vector<unsigned char> bytes = ReadBytes(Fixture(gif));
    MULTIPLEGIF* m = READ_MULTIPLEGIFMEM(bytes.data(), bytes.size());
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->nframes, g->nframes);
    // Stricter than ExpectSameCanvas: the colour bytes under transparent pixels must agree too, as
    // both forms should compose alike.
    for (int i = 0; i < g->nframes; i++) EXPECT_EQ(0, memcmp(m->frames[i], g->frames[i], canvas * 4));
    FREE_MULTIPLEGIF(m);
    FREE_MULTIPLEGIF(g);
}

// The zero delay of the fifth frame is expected to stay 0 and adds nothing to the total: 5 + 10 +
// 20 + 7 + 0 + 4 + 3 + 6 = 55, with 20 as the largest.
TEST(Gif, DisposalMethodsAndTransparencyAsCoalesce)
{
    // keep, clear, restore previous, unspecified with a local map, no
    // control extension, interlaced clear, restore previous, keep.
    ExpectCoalesced("anim_dispose", {5, 10, 20, 7, 0, 4, 3, 6}, 20, 55);
}

TEST(Gif, Delays)
{
    ExpectCoalesced("anim_delays", {5, 10, 20}, 20, 35);
    // Here each frame is expected to count as 10, which makes the total 30.
    ExpectCoalesced("anim_nodelay", {10, 10, 10}, 10, 30);
}

TEST(Gif, FirstFrameIntoARecord)
{
    Image img;
    READ_GIF(Fixture("anim_dispose.gif").c_str(), &img.r, 0);
    ASSERT_EQ(img.r.width, 12u);
    ASSERT_EQ(img.r.height, 10u);
    EXPECT_EQ(img.r.alpha, 0);
    EXPECT_EQ(img.r.grey, 0);
    std::vector<unsigned char> want = ReadBytes(Fixture("anim_dispose.coalesce.rgba"));
    // `want` holds all the frames, but 120 pixels (12 x 10) cover just the first.
    ExpectSameCanvas(img.r.data, want.data(), 120, 0);

    // One record serves both failing reads without being cleared between them, because each must
    // leave it as it was.
    Image none;
    READ_GIF(Scratch("missing.gif").c_str(), &none.r, 0);
    EXPECT_TRUE(none.Untouched());
    READ_GIF(Fixture("tga_type3.tga").c_str(), &none.r, 0);
    EXPECT_TRUE(none.Untouched());
    EXPECT_EQ(READ_MULTIPLEGIF(Fixture("jp2_rgb.jp2").c_str()), nullptr);
    EXPECT_EQ(READ_MULTIPLEGIF(Scratch("missing.gif").c_str()), nullptr);
    EXPECT_EQ(READ_MULTIPLEGIFMEM(nullptr, 0), nullptr);
}

// ---- GIFs written in memory with giflib ----

int WriteToVector(GifFileType* gif, const GifByteType* data, int n)
{
    // `UserData` is the pointer handed to EGifOpen, here the output vector. Returning `n` tells
    // giflib that everything was written; a smaller count would be taken as a write error.
    std::vector<unsigned char>* v = (std::vector<unsigned char>*)gif->UserData;
    v->insert(v->end(), data, data + n);
    return n;
}

// The rectangle may reach past the canvas, which the clipping test relies on. `index` points into
// the four colours of MakeGif: 1 is red, 2 green, 3 blue.
struct RawFrame {
    int left, top, w, h;
    unsigned char index;  // every pixel
};

// Writes no graphic control extension, so the frames carry no delay, disposal or transparency of
// their own and the reader's defaults apply.
std::vector<unsigned char> MakeGif(int sw, int sh, const std::vector<RawFrame>& frames)
{
    std::vector<unsigned char> out;
    int err = 0;
    GifFileType* g = EGifOpen(&out, WriteToVector, &err);
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // giflib wants a power of two as the number of colours. The map stays ours to free, since the
    // screen descriptor takes a copy of it.
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(g, sw, sh, 2, 0, map);
    for (const RawFrame& f : frames) {
        // The null map makes the frame use the global colours. The descriptor has to come before
        // the frame's lines, and exactly `h` lines of `w` pixels must follow.
        EGifPutImageDesc(g, f.left, f.top, f.w, f.h, false, nullptr);
        std::vector<GifPixelType> line((size_t)f.w, f.index);
        for (int y = 0; y < f.h; y++) EGifPutLine(g, line.data(), f.w);
    }
    // Closing writes the trailer through WriteToVector, so `out` is complete only after this call.
    EGifCloseFile(g, &err);
    GifFreeMapObject(map);
    return out;
}

TEST(Gif, FrameOutsideTheCanvasIsClipped)
{
    // The second frame spans 2 to 5 on both axes, so only its upper left 2 x 2 pixels fall on the
    // canvas. They turn green and the rest stays red from the first frame.
    std::vector<unsigned char> d = MakeGif(4, 4, {{0, 0, 4, 4, 1}, {2, 2, 4, 4, 2}});
    MULTIPLEGIF* g = READ_MULTIPLEGIFMEM(d.data(), d.size());
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->nframes, 2);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            // A frame is a whole composed canvas, so the row length is the canvas width 4 whatever
            // rectangle the file stored.
            const unsigned char* p = g->frames[1] + (y * 4 + x) * 4;
            bool inside = x >= 2 && y >= 2;
            EXPECT_EQ(p[0], inside ? 0 : 255);
            EXPECT_EQ(p[1], inside ? 255 : 0);
            EXPECT_EQ(p[3], 255);
        }
    FREE_MULTIPLEGIF(g);
}

TEST(Gif, AtMost1024Frames)
{
    // More frames than the limit: the surplus must be dropped and the file still accepted.
    std::vector<RawFrame> frames(1030, RawFrame{0, 0, 2, 2, 3});
    std::vector<unsigned char> d = MakeGif(2, 2, frames);
    MULTIPLEGIF* g = READ_MULTIPLEGIFMEM(d.data(), d.size());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->nframes, MULTIPLEGIF_MAX_FRAMES);
    EXPECT_EQ(g->total, 10 * MULTIPLEGIF_MAX_FRAMES);
    FREE_MULTIPLEGIF(g);
}

// A GIF without any frame still gives its animation: no frames, the
// default delay 10 as the largest.
TEST(Gif, NoFrames)
{
    std::vector<unsigned char> d = MakeGif(4, 3, {});
    MULTIPLEGIF* g = READ_MULTIPLEGIFMEM(d.data(), d.size());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->nframes, 0);
    EXPECT_EQ(g->width, 4);
    EXPECT_EQ(g->height, 3);
    EXPECT_EQ(g->maxdelay, 10);
    EXPECT_EQ(g->total, 0);
    EXPECT_EQ(g->frames[0], nullptr);
    FREE_MULTIPLEGIF(g);
}

TEST(Gif, AbsurdCanvasRefused)
{
    // At four bytes a pixel this canvas would need about 17 GB. The image itself is 1 x 1, so the
    // refusal has to come from the screen size.
    std::vector<unsigned char> d = MakeGif(65535, 65535, {{0, 0, 1, 1, 1}});
    EXPECT_EQ(READ_MULTIPLEGIFMEM(d.data(), d.size()), nullptr);
    d = MakeGif(0, 5, {{0, 0, 1, 1, 1}});
    EXPECT_EQ(READ_MULTIPLEGIFMEM(d.data(), d.size()), nullptr);
}

// The blocks of a GIF after its header, screen and global colour table: the
// offset where each begins and what it is ('!' an extension, ',' an image
// descriptor with its colour table, 'd' the image data, ';' the trailer).
struct GifBlockAt {
    size_t at;
    char kind;
};

// Needs a whole, well-formed GIF, as it reads header and descriptor fields directly. An image
// yields two entries, ',' and then 'd', so that a cut can be placed in either part.
std::vector<GifBlockAt> GifBlocks(const std::vector<unsigned char>& d)
{
    std::vector<GifBlockAt> out;
    size_t p = 13;
    // The low three bits n stand for 2^(n+1) colours of three bytes: n = 1 gives 3 << 2 = 12 bytes
    // for four colours.
    if (d[10] & 0x80) p += 3u << ((d[10] & 7) + 1);
    // Each sub-block is a length byte and that many data bytes, and a zero length ends the chain.
    // The bytes 03 a b c 00 move `p` by 4 and then by 1.
    auto sub_blocks = [&] {
        while (p < d.size() && d[p]) p += 1u + d[p];
        p++;
    };
    while (p < d.size()) {
        const unsigned char b = d[p];
        if (b == 0x3B) {
            out.push_back({p, ';'});
            break;
        }
        if (b == 0x21) {
            out.push_back({p, '!'});
            p += 2;
            sub_blocks();
        } else if (b == 0x2C) {
            out.push_back({p, ','});
            const unsigned char flags = d[p + 9];
            p += 10;
            if (flags & 0x80) p += 3u << ((flags & 7) + 1);
            out.push_back({p, 'd'});
            p++;  // the code size
            sub_blocks();
        } else {
            // An unknown byte ends the walk without a ';' entry, which the caller notices by
            // checking the last block.
            break;
        }
    }
    return out;
}

// A file cut before its trailer is refused, and READ_GIF leaves the record
// as it was; only a cut inside a frame's image data keeps the frames read,
// that one with the rows it has.
TEST(Gif, AFileCutBeforeItsTrailer)
{
    const std::vector<unsigned char> d = ReadBytes(Fixture("anim_delays.gif"));
    const std::vector<GifBlockAt> blocks = GifBlocks(d);
    std::vector<size_t> ext, desc, data;
    for (const GifBlockAt& b : blocks) {
        if (b.kind == '!') ext.push_back(b.at);
        if (b.kind == ',') desc.push_back(b.at);
        if (b.kind == 'd') data.push_back(b.at);
    }
    ASSERT_EQ(desc.size(), 3u);
    ASSERT_EQ(blocks.back().kind, ';');
    // The trailer must be the very last byte, or the "no trailer" row would cut something else.
    ASSERT_EQ(blocks.back().at + 1, d.size());
    ASSERT_GE(ext.size(), 2u);
    const struct {
        const char* what;
        size_t len;
        int frames;  // -1: null
    } rows[] = {
        {"the whole file", d.size(), 3},
        {"no trailer", d.size() - 1, -1},
        {"inside the third image descriptor", desc[2] + 5, -1},
        {"inside the second extension", ext[1] + 4, -1},
        {"inside the second image descriptor", desc[1] + 3, -1},
        {"inside the third frame's image data", data[2] + 4, 3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<unsigned char> cut(d.begin(), d.begin() + (long)r.len);
        MULTIPLEGIF* g = READ_MULTIPLEGIFMEM(cut.data(), cut.size());
        if (r.frames < 0) {
            EXPECT_EQ(g, nullptr);
        } else {
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->nframes, r.frames);
        }
        // Runs for the refused rows as well, so it has to accept null.
        FREE_MULTIPLEGIF(g);
        const std::string path = Scratch("cut.gif");
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(cut.data(), 1, cut.size(), f);
        fclose(f);
        Image img;
        READ_GIF(path.c_str(), &img.r, 0);
        // READ_GIF delivers only the first frame, yet these cuts all lie behind it: damage later
        // in the file still refuses the whole read.
        EXPECT_EQ(img.Untouched(), r.frames < 0);
        remove(path.c_str());
    }
}

TEST(Gif, EveryTruncationAndCorruption)
{
    std::vector<unsigned char> d = ReadBytes(Fixture("anim_dispose.gif"));
    int last = 0;
    for (size_t len = 0; len <= d.size(); len++) {
        // A block of exactly `len` bytes lets a memory checker see a read past the end. Zero
        // becomes one because malloc(0) may return null.
        unsigned char* exact = (unsigned char*)malloc(len ? len : 1);
        memcpy(exact, d.data(), len);
        MULTIPLEGIF* g = READ_MULTIPLEGIFMEM(exact, len);
        // Freed before the result is looked at, so the animation must not point into its input.
        free(exact);
        if (!g) continue;
        last = (int)len;
        EXPECT_EQ(g->width, 12);
        if (len == d.size()) {
            EXPECT_EQ(g->nframes, 8);
        }
        FREE_MULTIPLEGIF(g);
    }
    // Lengths rise, so `last` is the longest one accepted, and that must be the whole file.
    EXPECT_EQ(last, (int)d.size());
    for (int k = 0; k < 500; k++) {
        std::vector<unsigned char> noise = Pattern(3, k + 7);
        std::vector<unsigned char> bad = d;
        // The `| 1` keeps the mask from being zero, so every round really changes a byte.
        bad[(noise[0] * 256u + noise[1]) % d.size()] ^= (unsigned char)(noise[2] | 1);
        // Null and an animation are both fine here; the round only has to end without a crash.
        FREE_MULTIPLEGIF(READ_MULTIPLEGIFMEM(bad.data(), bad.size()));
    }
}

}  // namespace
