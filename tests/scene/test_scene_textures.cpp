// Texture and bump slots of the scene: the texture and bump-map blocks
// decoded on the worker pool against libpng and opj_decompress, the glow
// copies, the downscaling, the raw-data side file, and the mesh side of the
// buffer builds (region numbering, vertex merging, size limits, lightmap
// numbering) and the draw-pass callbacks. No OpenGL here.
#include "tests/refused_threads.h"
#include "scene_texture_fixtures.h"

#include "core/inflate_records.h"
#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "scene/draw_callbacks.h"
#include "scene/scene_file.h"
#include "scene/scene_source.h"
#include "scene/scene_textures.h"
#include "scene/texture_pool.h"
#include "scene/world_buffers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The 40 textures of the pool test: PNG RGBA, PNG RGB and JPEG 2000 RGB of
// several sizes.
std::vector<TextureEntry> FortyTextures(std::vector<std::vector<uint8_t>> *sources) {
    std::vector<TextureEntry> entries;
    for (int i = 0; i < 40; i++) {
        const int w = 8 + (i % 5) * 9, h = 8 + (i % 3) * 11;
        std::vector<uint8_t> px = Pattern(w, h, i);
        TextureEntry e{i * 5 % 224, 1, 0, 100, 0, 0, {}};
        if (i % 3 == 0) {
            e.form = 2;
            e.bytes = EncodeJ2k(px, w, h, false);
        } else {
            e.bytes = EncodePng(px, w, h, i % 2 == 1);
        }
        if (sources) sources->push_back(px);
        entries.push_back(e);
    }
    return entries;
}

std::vector<std::vector<uint8_t>> SlotPixels(WOX *w, const std::vector<TextureEntry> &entries) {
    std::vector<std::vector<uint8_t>> out;
    for (const TextureEntry &e : entries) {
        const TextureSlot &t = w->textures[e.slot];
        out.emplace_back(t.pixels, t.pixels + (size_t)t.width * t.height * 4);
    }
    return out;
}

// RGB of a JP2 file decoded by opj_decompress (through a PNG file read by
// libpng); empty when the tool does not run.
std::vector<uint8_t> OpjDecompress(const std::vector<uint8_t> &jp2, int *w, int *h) {
    const std::string in = TempPath("oracle.jp2"), out = TempPath("oracle.png");
    WriteFile(in, jp2);
    remove(out.c_str());
    const std::string cmd = "opj_decompress -i " + in + " -o " + out + " >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0) return {};
    return LibpngDecode(ReadFile(out), w, h);
}

}  // namespace

TEST(SceneTextureThreads, FortyTexturesOnThePoolEqualOneWorkerAndTheOracles) {
    std::vector<std::vector<uint8_t>> sources;
    const std::vector<TextureEntry> entries = FortyTextures(&sources);
    const Bytes image = TextureScene(entries, [](WOXHeader &) {});
    std::vector<std::vector<uint8_t>> byWorkers[3];
    const int limits[3] = {1, 4, 0};
    for (int k = 0; k < 3; k++) {
        LOADTEXTURE_WorkerLimit = limits[k];
        auto w = OwnedScene();
        ASSERT_EQ(LoadSceneImage(w.get(), image), 0) << WOXFileMessage;
        ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
        EXPECT_EQ(LOADTEXTURE_NBTH, LOADTEXTURE_WorkerCount());
        if (limits[k] > 0) {
            EXPECT_LE(LOADTEXTURE_NBTH, limits[k]);
        }
        for (int n = 0; n < LOADTEXTURE_NBTH; n++) EXPECT_EQ(LOADTEXTURE_TH_EXIT[n].load(), 1);
        byWorkers[k] = SlotPixels(w.get(), entries);
        w->FreeTextureSlots(1);
    }
    LOADTEXTURE_WorkerLimit = 0;
    EXPECT_EQ(byWorkers[0], byWorkers[1]);
    EXPECT_EQ(byWorkers[0], byWorkers[2]);
    int oracles = 0;
    for (size_t i = 0; i < entries.size(); i++) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> &got = byWorkers[2][i];
        int w = 0, h = 0;
        if (entries[i].form == 1) {
            const std::vector<uint8_t> want = LibpngDecode(entries[i].bytes, &w, &h);
            ASSERT_FALSE(want.empty());
            EXPECT_EQ(got, want);
        } else if (oracles < 3) {
            // Three JPEG 2000 files are enough to check the colours; the
            // decoder gives an image without alpha the slot's opacity.
            const std::vector<uint8_t> want = OpjDecompress(entries[i].bytes, &w, &h);
            if (want.empty()) continue;
            oracles++;
            ASSERT_EQ(got.size(), want.size());
            int bad = 0;
            for (size_t p = 0; p < got.size(); p++) bad += (p % 4 == 3) ? got[p] != 255 : got[p] != want[p];
            EXPECT_EQ(bad, 0);
        }
    }
}

// Workers whose threads the system refuses leave their textures to the main
// thread: the slots are those of a load on one worker.
TEST(SceneTextureThreads, RefusedWorkerThreadsLeaveTheirTexturesToTheMainThread) {
    const std::vector<TextureEntry> entries = FortyTextures(nullptr);
    const Bytes image = TextureScene(entries, [](WOXHeader &) {});
    LOADTEXTURE_WorkerLimit = 1;
    auto one = OwnedScene();
    ASSERT_EQ(LoadSceneImage(one.get(), image), 0) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    const std::vector<std::vector<uint8_t>> want = SlotPixels(one.get(), entries);
    one->FreeTextureSlots(1);
    for (int allowed : {0, 1}) {
        SCOPED_TRACE(std::to_string(allowed) + " threads allowed");
        LOADTEXTURE_WorkerLimit = 4;
        RefusedThreads refuse(allowed);
        auto w = OwnedScene();
        ASSERT_EQ(LoadSceneImage(w.get(), image), 0) << WOXFileMessage;
        ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
        if (LOADTEXTURE_NBTH > 1) {
            EXPECT_EQ(LOADTEXTURE_Started(0), allowed > 0);
            EXPECT_FALSE(LOADTEXTURE_Started(LOADTEXTURE_NBTH - 1));
        }
        for (int n = 0; n < LOADTEXTURE_NBTH; n++) EXPECT_EQ(LOADTEXTURE_TH_EXIT[n].load(), 1);
        EXPECT_EQ(SlotPixels(w.get(), entries), want);
        w->FreeTextureSlots(1);
    }
    LOADTEXTURE_WorkerLimit = 0;
}

TEST(SceneTextures, UploadAlphaGlowAndReDimTable) {
    auto w = NewScene();
    struct Row {
        uint8_t opacity, alphaChannel;
        int override_;  // -2 switch off, else the switch on with this table value
        uint8_t in, want;
    } rows[] = {
        {100, 0, -2, 200, 255},  // opaque image without alpha: v = 255
        {50, 0, -2, 200, 127},   // 50 % without alpha: 127 on every pixel
        {50, 1, -2, 200, 200},   // the image's own alpha stays
        {100, 0, 100, 200, 100}, // the override table's default
        {100, 1, -1, 200, 200},  // a negative override keeps the alpha
    };
    for (const Row &r : rows) {
        TextureSlot &t = w->textures[3];
        t.used = 1;
        t.width = t.height = 2;
        t.pixels = (uint8_t *)malloc(16);
        memset(t.pixels, r.in, 16);
        t.opacity = r.opacity;
        t.alpha = r.alphaChannel;
        w->AlphaOverride = r.override_ == -2 ? 0 : 1;
        w->AlphaOverrideTable[3] = (int16_t)(r.override_ == -2 ? 100 : r.override_);
        UploadTextureSlot(w.get(), 3, 0);
        EXPECT_EQ(t.pixels[3], r.want) << (int)r.opacity << " " << r.override_;
        EXPECT_EQ(t.pixels[15], r.want);
        EXPECT_EQ(t.pixels[0], r.in);
        free(t.pixels);
        t = TextureSlot();
    }

    // Glow copies: modes 0 (none), 2 and 3.
    uint8_t px[8] = {255, 16, 100, 77, 0, 8, 200, 1};
    IMAGE_DATAS img{px, 2, 1, 1, 0};
    EXPECT_EQ(OverglowTexture(&img, 0, 0), nullptr);
    EXPECT_EQ(OverglowTexture(&img, 0, 4), nullptr);
    uint8_t *g2 = OverglowTexture(&img, 0, 2);
    ASSERT_NE(g2, nullptr);
    EXPECT_EQ(g2[0], 254);
    EXPECT_EQ(g2[1], 1);
    EXPECT_EQ(g2[3], 77);
    free(g2);
    uint8_t *g3 = OverglowTexture(&img, 0x0F04, 3);
    ASSERT_NE(g3, nullptr);
    EXPECT_EQ(g3[0], 255);  // red gain 4: unchanged
    EXPECT_EQ(g3[1], 0);    // green gain 0
    EXPECT_EQ(g3[2], 255);  // blue 15 x 100 / 4 capped
    EXPECT_EQ(g3[6], 255);
    EXPECT_EQ(g3[5], 0);
    free(g3);
    uint8_t dark[4] = {10, 10, 10, 9};
    IMAGE_DATAS small{dark, 1, 1, 1, 0};
    uint8_t *g3b = OverglowTexture(&small, 0x0F04, 3);
    EXPECT_EQ(g3b[2], 37);  // 15 x 10 / 4
    free(g3b);

    // Downscaling.
    struct Size {
        unsigned flags;
        int w, h, grey, want;
    } sizes[] = {
        {0, 4096, 4096, 1, 4096}, {0x100, 4096, 4096, 1, 512}, {0x100, 300, 200, 0, 300},
        {0x1000 | 0x100, 300, 300, 0, 256}, {0x1000, 300, 300, 0, 128}, {0x800, 513, 600, 1, 512},
    };
    for (const Size &s : sizes) {
        const int bpp = s.grey ? 1 : 4;
        IMAGE_DATAS im{(unsigned char *)calloc((size_t)s.w * s.h * bpp, 1), (unsigned)s.w, (unsigned)s.h, 0, s.grey};
        for (int c = 0; c < 2 * bpp; c++) im.data[c] = (unsigned char)(4 * c);
        im.data[(size_t)s.w * bpp] = 40;  // row 1, column 0
        ReDim(&im, s.flags);
        EXPECT_EQ((int)im.width, s.want) << s.flags << " " << s.w;
        if (s.want != s.w) {
            EXPECT_EQ((int)im.height, s.want);
            // Output (0, 0) averages source (0, 0), (1, 0), (0, 1), (1, 1).
            EXPECT_EQ(im.data[0], (0 + 4 * bpp + 40 + 0) >> 2);
        } else {
            EXPECT_EQ((int)im.height, s.h);
        }
        free(im.data);
    }
}

TEST(SceneTextures, BlockFormsAndDamagedBlocks) {
    // Version 1 with -2 markers: no kind word, PNG by the selector.
    const std::vector<uint8_t> png = EncodePng(Pattern(4, 4, 1), 4, 4, true);
    {
        WOXHeader h = ZeroHeader();
        h.textureVersion = 1;
        Bytes b;
        b.raw(&h, sizeof(h));
        b.i32(-2).i32(7).u8(100).u8(0).i16(0).i32((int32_t)png.size()).raw(png.data(), png.size());
        b.i32(-2).i32(-2).i32(9).u8(50).u8(1).i16(0).i32((int32_t)png.size()).raw(png.data(), png.size());
        b.i32(-1);
        auto w = OwnedScene();
        ASSERT_EQ(LoadSceneImage(w.get(), b), 0) << WOXFileMessage;
        ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
        EXPECT_TRUE(w->textures[7].used && w->textures[9].used);
        EXPECT_EQ(w->textures[7].width, 4);
        EXPECT_EQ(w->textures[9].glowMode, 1);
        EXPECT_EQ(w->textures[9].pixels[3], 255 - (1 & 63));  // the PNG's own alpha
        EXPECT_EQ(PNG_Opacity, 127);  // left at the last slot's opacity
        EXPECT_EQ(w->textures[7].pngSize, (int)png.size());
        w->FreeTextureSlots(1);
    }
    // Storage form 3: used, no image; raw form; a block with no image.
    {
        Bytes b = TextureScene({{5, 3, 2, 100, 0, 0, {}}}, [](WOXHeader &) {});
        // The form-3 entry carries no count: take out the count written.
        b.b.erase(b.b.end() - 8, b.b.end() - 4);
        auto w = OwnedScene();
        ASSERT_EQ(LoadSceneImage(w.get(), b), 0) << WOXFileMessage;
        ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
        EXPECT_TRUE(w->textures[5].used);
        EXPECT_EQ(w->textures[5].pixels, nullptr);
        EXPECT_EQ(w->textures[5].kind, 2);
        EXPECT_EQ(w->textures[5].storageForm, 3);
    }
    // A stored copy that does not decode gives 8 x 8 opaque white, PNG
    // (form 1) or JPEG 2000 (form 2).
    for (int form : {1, 2}) {
        std::vector<uint8_t> junk(40, 0x55);
        auto w = OwnedScene();
        ASSERT_EQ(LoadSceneImage(w.get(), TextureScene({{2, form, 0, 100, 0, 0, junk}},
                                                       [form](WOXHeader &h) { h.jpeg2000Selector = form == 2; })),
                  0)
            << form;
        ASSERT_NE(w->textures[2].pixels, nullptr) << form;
        EXPECT_EQ(w->textures[2].width, 8) << form;
        EXPECT_EQ(w->textures[2].height, 8) << form;
        int white = 0;
        for (int i = 0; i < 8 * 8 * 4; i++) white += w->textures[2].pixels[i] == 255;
        EXPECT_EQ(white, 8 * 8 * 4) << form;
        w->FreeTextureSlots(1);
    }
    // Damaged blocks are refused, the scene emptied.
    struct Bad {
        const char *what;
        Bytes image;
    };
    std::vector<Bad> bad;
    bad.push_back({"slot 224", TextureScene({{224, 1, 0, 100, 0, 0, png}}, [](WOXHeader &) {})});
    bad.push_back({"slot -3", TextureScene({{-3, 1, 0, 100, 0, 0, png}}, [](WOXHeader &) {})});
    {
        Bytes b = TextureScene({{1, 1, 0, 100, 0, 0, png}}, [](WOXHeader &) {});
        b.b.resize(b.b.size() - 10);
        bad.push_back({"truncated", b});
    }
    {
        Bytes b = TextureScene({}, [](WOXHeader &) {});
        b.b.pop_back();
        b.b.pop_back();
        b.b.pop_back();
        b.b.pop_back();
        b.i32(1).i32(1 << 16).u8(100).u8(0).i16(0).i32(0x7fffffff);
        bad.push_back({"count beyond the file", b});
    }
    {
        WOXHeader h = ZeroHeader();
        h.textureVersion = 2;
        h.rawPixels = 1;
        Bytes b;
        b.raw(&h, sizeof(h)).i32(4).i32(0).u8(100).u8(0).i16(0).i32(20000).i32(1).zeros(64);
        bad.push_back({"raw pixels of a wide slot beyond the file", b});
        Bytes c;
        c.raw(&h, sizeof(h)).i32(4).i32(0).u8(100).u8(0).i16(0).i32(16384).i32(16384).zeros(64);
        bad.push_back({"raw pixels beyond the file", c});
    }
    for (const Bad &r : bad) {
        auto w = OwnedScene();
        EXPECT_TRUE(Refused(LoadSceneImage(w.get(), r.image))) << r.what;
        EXPECT_NE(strstr(WOXFileMessage, "texture block"), nullptr) << r.what << ": " << WOXFileMessage;
        for (const TextureSlot &t : w->textures) EXPECT_FALSE(t.used) << r.what;
    }
    // A raw slot wider than 16,384 pixels is read with its bytes.
    WOXHeader h = ZeroHeader();
    h.textureVersion = 2;
    h.rawPixels = 1;
    Bytes wide;
    wide.raw(&h, sizeof(h)).i32(4).i32(0).u8(100).u8(0).i16(0).i32(20000).i32(1).zeros(80000).i32(-1);
    auto w = OwnedScene();
    ASSERT_EQ(LoadSceneImage(w.get(), wide), 0) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    EXPECT_TRUE(w->textures[4].used);
    EXPECT_EQ(w->textures[4].width, 20000);
}

// A texture stored as a one-component JPEG 2000 stream becomes RGBA like
// every slot: grey in R, G and B, the slot's opacity in A, no alpha of its
// own; read from a scene file.
TEST(SceneTextures, GreyJpeg2000TextureBecomesRgba) {
    const std::vector<uint8_t> px = Pattern(12, 10, 5);
    const std::vector<uint8_t> j = EncodeJ2k(px, 12, 10, true);
    ASSERT_FALSE(j.empty());
    // The decoder's own answer for the stream.
    IMAGE_DATAS ref{};
    READ_JPEG2000(j.data(), (unsigned)j.size(), &ref, 6, 0);
    ASSERT_NE(ref.data, nullptr);
    ASSERT_EQ(ref.grey, 1);
    struct Case {
        uint8_t opacity;
        int alpha;
    } cases[] = {{100, 255}, {50, 127}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE((int)c.opacity);
        auto w = OwnedScene();
        ASSERT_EQ(LoadSceneImage(w.get(), TextureScene({{3, 2, 0, c.opacity, 0, 0, j}},
                                                       [](WOXHeader &h) { h.jpeg2000Selector = 1; })),
                  0)
            << WOXFileMessage;
        const TextureSlot &t = w->textures[3];
        ASSERT_TRUE(t.used);
        ASSERT_NE(t.pixels, nullptr);
        ASSERT_EQ(t.width, 12);
        ASSERT_EQ(t.height, 10);
        EXPECT_EQ(t.alpha, 0);
        int wrong = 0;
        for (int i = 0; i < 12 * 10; i++) {
            const uint8_t *q = (const uint8_t *)t.pixels + 4 * i;
            wrong += q[0] != ref.data[i] || q[1] != ref.data[i] || q[2] != ref.data[i] || q[3] != c.alpha;
        }
        EXPECT_EQ(wrong, 0);
        w->FreeTextureSlots(1);
    }
    free(ref.data);
}

TEST(SceneTextures, BumpBlockJpeg2000CompressedAndRaw) {
    // Selector set: 32 x 32 JPEG 2000 decoded, 31 x 31 skipped; a stream
    // smaller than stated is dropped, a larger one kept with the stated
    // size.
    const std::vector<uint8_t> p32 = Pattern(32, 32, 3), p31 = Pattern(31, 31, 4);
    const std::vector<uint8_t> j32 = EncodeJ2k(p32, 32, 32, true), j31 = EncodeJ2k(p31, 31, 31, true);
    WOXHeader h = ZeroHeader();
    h.bumpVersion = 2;
    h.compression = 2;
    h.jpeg2000Selector = 1;
    Bytes b;
    b.raw(&h, sizeof(h));
    b.i32(10).i32(32).i32(32).i32(2).i32((int32_t)j32.size()).raw(j32.data(), j32.size());
    b.i32(11).i32(31).i32(31).i32(2).i32((int32_t)j31.size()).raw(j31.data(), j31.size());
    b.i32(12).i32(40).i32(40).i32(2).i32((int32_t)j32.size()).raw(j32.data(), j32.size());
    b.i32(13).i32(33).i32(31).i32(2).i32((int32_t)j32.size()).raw(j32.data(), j32.size());
    b.i32(-7);  // any negative slot ends the stored form
    auto w = OwnedScene();
    ASSERT_EQ(LoadSceneImage(w.get(), b), 0) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    ASSERT_TRUE(w->bumps[10].used);
    ASSERT_NE(w->bumps[10].pixels, nullptr);
    EXPECT_EQ(w->bumps[10].width, 32);
    long err = 0;
    for (int i = 0; i < 32 * 32; i++) err += abs((int)w->bumps[10].pixels[i] - (int)p32[4 * i]);
    EXPECT_LT(err / (32 * 32), 8);  // the stream is lossy
    EXPECT_FALSE(w->bumps[11].used);
    EXPECT_EQ(w->bumps[11].pixels, nullptr);
    EXPECT_FALSE(w->bumps[12].used);
    EXPECT_EQ(w->bumps[12].pixels, nullptr);
    ASSERT_TRUE(w->bumps[13].used);
    ASSERT_NE(w->bumps[13].pixels, nullptr);
    EXPECT_EQ(w->bumps[13].width, 33);
    EXPECT_EQ(w->bumps[13].height, 31);
    w->FreeTextureSlots(1);

    // Compression word 0: a raw height map wider than 16,384 is read with
    // its bytes.
    WOXHeader hr = ZeroHeader();
    hr.bumpVersion = 1;
    Bytes r;
    r.raw(&hr, sizeof(hr)).i32(5).i32(20000).i32(1);
    for (int i = 0; i < 20000; i++) r.u8((uint8_t)i);
    r.i32(-1);
    auto wr = OwnedScene();
    ASSERT_EQ(LoadSceneImage(wr.get(), r), 0) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    ASSERT_NE(wr->bumps[5].pixels, nullptr);
    EXPECT_EQ(wr->bumps[5].width, 20000);
    EXPECT_EQ(wr->bumps[5].pixels[19999], (uint8_t)19999);
    wr->FreeTextureSlots(1);

    // Version 1, selector clear: compressed height maps without kind word.
    std::vector<uint8_t> map(20 * 10);
    for (size_t i = 0; i < map.size(); i++) map[i] = (uint8_t)(i * 3);
    Inflate *rec = InflateSub((const char *)map.data(), (unsigned)map.size());
    WOXHeader h1 = ZeroHeader();
    h1.bumpVersion = 1;
    h1.compression = 2;
    Bytes c;
    c.raw(&h1, sizeof(h1)).i32(3).i32(20).i32(10).i32(rec->packed).raw(rec->data, (size_t)rec->packed).i32(-1);
    FreeInflate(rec);
    auto v = OwnedScene();
    ASSERT_EQ(LoadSceneImage(v.get(), c), 0) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    ASSERT_NE(v->bumps[3].pixels, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(v->bumps[3].pixels, v->bumps[3].pixels + 200), map);
    v->FreeTextureSlots(1);

    // A size too large for its packed bytes is refused.
    WOXHeader h2 = h1;
    Bytes d;
    d.raw(&h2, sizeof(h2)).i32(3).i32(16384).i32(16384).i32(4).i32(0).i32(-1);
    auto u = OwnedScene();
    EXPECT_TRUE(Refused(LoadSceneImage(u.get(), d)));
    EXPECT_NE(strstr(WOXFileMessage, "bump-map block"), nullptr) << WOXFileMessage;
}

TEST(SceneTextures, SaveLoadSlotsInEveryWriterForm) {
    // Slots filled by a script (no stored copy), a stored PNG and a stored
    // JPEG 2000 copy; with the height maps of their bump slots.
    const std::vector<uint8_t> a = Pattern(6, 5, 1), c = Pattern(9, 4, 2);
    struct Form {
        int flags;
        int selector;
    } forms[] = {{0, 0}, {WOX_SAVE_RAW, 0}, {WOX_SAVE_RAW_PIXELS, 0}, {WOX_SAVE_NORMAL_LEVEL, 1}};
    for (const Form &f : forms) {
        SCOPED_TRACE(f.flags);
        auto w = OwnedScene();
        w->KeepLoadTimeData = 1;
        w->InitTexture(0, (char *)a.data(), 6, 5);
        EXPECT_EQ(w->changed[0][0], 1);
        const std::vector<uint8_t> j = EncodeJ2k(c, 9, 4, false);
        TextureSlot &t = w->textures[4];
        t.used = 1;
        t.jpeg2000 = (char *)malloc(j.size());
        memcpy(t.jpeg2000, j.data(), j.size());
        t.jpeg2000Size = (int)j.size();
        t.kind = 1;
        t.glowMode = 3;
        t.glowColour = 0x123;
        t.opacity = 100;
        DecodeTextureSlot(w.get(), 4, 0);
        std::vector<uint8_t> hm(33 * 32);
        for (size_t i = 0; i < hm.size(); i++) hm[i] = (uint8_t)(i * 7);
        w->InitBump(4, (char *)hm.data(), 33, 32);
        const std::string p = TempPath("slots.wox");
        ASSERT_EQ(w->Save((char *)p.c_str(), false, f.selector, false, f.flags), 1) << WOXFileMessage;
        // Slot 0 had no bump map: saving gave it a flat one.
        EXPECT_TRUE(w->bumps[0].used);
        EXPECT_EQ(w->bumps[0].width, 16);
        auto l = OwnedScene();
        ASSERT_EQ(l->Load((char *)p.c_str(), WOX_LOAD_NO_EFFECTS), 0) << WOXFileMessage;
        ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
        for (int n : {0, 4}) {
            const TextureSlot &x = w->textures[n], &y = l->textures[n];
            ASSERT_TRUE(y.used) << n;
            ASSERT_EQ(y.width, x.width);
            ASSERT_EQ(y.height, x.height);
            EXPECT_EQ(y.kind, x.kind);
            EXPECT_EQ(y.glowMode, x.glowMode);
            EXPECT_EQ(y.glowColour, x.glowColour);
            // Pixels encoded as JPEG 2000 on request are not kept exactly.
            if (n == 4 || !(f.selector && !(f.flags & WOX_SAVE_RAW_PIXELS))) {
                EXPECT_EQ(memcmp(y.pixels, x.pixels, (size_t)x.width * x.height * 4), 0) << n;
            }
        }
        ASSERT_TRUE(l->bumps[4].used);
        ASSERT_EQ(l->bumps[4].width, 33);
        // Height maps are lossless unless stored as JPEG 2000 (the selector
        // is set, as a slot without PNG copy forces it).
        if (l->Header.compression == 0 || !l->Header.jpeg2000Selector || l->Header.rawPixels) {
            EXPECT_EQ(memcmp(l->bumps[4].pixels, hm.data(), hm.size()), 0);
        }
        if (!(f.flags & WOX_SAVE_RAW_PIXELS)) {
            // The stored JPEG 2000 copy is written back as it was.
            ASSERT_NE(l->textures[4].jpeg2000, nullptr);
            EXPECT_EQ(std::vector<uint8_t>(l->textures[4].jpeg2000, l->textures[4].jpeg2000 + j.size()), j);
        }
        w->FreeTextureSlots(1);
        l->FreeTextureSlots(1);
    }
}

TEST(SceneTextures, SideFileRestoresEveryByte) {
    auto w = NewScene();
    EXPECT_EQ(w->RawData(0), -1);  // no path
    const std::string path = TempPath("raw.dat");
    snprintf(w->DumpName, sizeof(w->DumpName), "%s", path.c_str());
    std::vector<std::vector<uint8_t>> px, hm;
    for (int n : {1, 7, 200}) {
        // Slot 200 wider than 16,384 pixels: its record is read as any.
        const int width = n == 200 ? 20000 : 3 + n % 5;
        px.push_back(Pattern(width, 2 + n % 3, n));
        w->InitTexture(n, (char *)px.back().data(), width, 2 + n % 3);
        hm.push_back(std::vector<uint8_t>((size_t)(4 + n % 2) * 3, (uint8_t)n));
        w->InitBump(n, (char *)hm.back().data(), 4 + n % 2, 3);
    }
    // Switch off: nothing written, pixels kept.
    remove(path.c_str());
    EXPECT_EQ(w->RawData(0), 0);
    EXPECT_NE(w->textures[1].pixels, nullptr);
    EXPECT_TRUE(ReadFile(path).empty());
    w->SetParams(11);
    EXPECT_EQ(w->RawData(0), 0);
    EXPECT_EQ(w->RawPixelsInMemory, 0);
    EXPECT_EQ(w->textures[7].pixels, nullptr);
    EXPECT_EQ(w->bumps[7].pixels, nullptr);
    EXPECT_EQ(w->RawData(1), 0);
    EXPECT_EQ(w->RawPixelsInMemory, 1);
    int k = 0;
    for (int n : {1, 7, 200}) {
        ASSERT_NE(w->textures[n].pixels, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(w->textures[n].pixels, w->textures[n].pixels + px[k].size()), px[k]);
        EXPECT_EQ(std::vector<uint8_t>(w->bumps[n].pixels, w->bumps[n].pixels + hm[k].size()), hm[k]);
        k++;
    }
    // A side file cut short, and one whose slot numbers do not match.
    std::vector<uint8_t> file = ReadFile(path);
    WriteFile(path, std::vector<uint8_t>(file.begin(), file.begin() + 30));
    EXPECT_EQ(w->RawData(1), -1);
    file[0] = 2;
    WriteFile(path, file);
    EXPECT_EQ(w->RawData(1), -1);
    EXPECT_EQ(w->textures[200].width, 20000);  // read whatever the mismatch
    w->FreeTextureSlots(1);
}

TEST(SceneTextures, GlowSwitchAndMemoryServices) {
    auto w = NewScene();
    std::vector<uint8_t> px = Pattern(2, 2, 0);
    w->InitTexture(3, (char *)px.data(), 2, 2);
    w->ShiftTexture(true);
    EXPECT_EQ(w->ShiftedTextures, 1);
    w->ShiftTexture(false);
    EXPECT_EQ(w->ShiftedTextures, 0);
    w->FreeRessourcesTextureSingleForRealtime(3);
    EXPECT_TRUE(w->textures[3].used);
    EXPECT_EQ(w->textures[3].pixels, nullptr);
    EXPECT_EQ(w->textures[3].png, nullptr);
    w->EraseTexture(3);
    EXPECT_FALSE(w->textures[3].used);
    w->BlankBumpMap(5, 4, 4);
    EXPECT_TRUE(w->bumps[5].used);
    EXPECT_EQ(w->bumps[5].pixels[15], 0);
    w->EraseBump(5);
    EXPECT_FALSE(w->bumps[5].used);
    // No plants: only the tolerances come back.
    w->HighPrecision = 1;
    w->ShadowMapsVegetalsReload();
    EXPECT_EQ(SMALLF, 0.000001f);
    w->SetLowPrecision();
}

// ---------------------------------------------------------------------------
// Mesh side of the buffer builds (no renderer: drawing copies only).

namespace {

CObject3D *TwoCubes() {
    CObject3D a, b;
    a.Cube(1, 1, 1);
    b.Cube(1, 1, 1);
    CObject3D *o = new CObject3D();
    o->Init(a.nVertices + b.nVertices, a.nFaces + b.nFaces);
    for (int v = 0; v < a.nVertices; v++) o->Vertices[v] = a.Vertices[v];
    for (int v = 0; v < b.nVertices; v++) {
        o->Vertices[a.nVertices + v] = b.Vertices[v];
        o->Vertices[a.nVertices + v].Stok.x += 5;
    }
    for (int f = 0; f < a.nFaces; f++) o->Faces[f] = a.Faces[f];
    for (int f = 0; f < b.nFaces; f++) {
        CFace F = b.Faces[f];
        F.Init(F.i0 + a.nVertices, F.i1 + a.nVertices, F.i2 + a.nVertices);
        o->Faces[a.nFaces + f] = F;
    }
    a.Free();
    b.Free();
    o->SetFaces();
    return o;
}

// A strip of n triangles over 2 (n / 2 + 1) vertices.
CObject3D *Strip(int n) {
    CObject3D *o = new CObject3D();
    const int cols = n / 2 + 1 + (n % 2);
    o->Init(2 * cols, n);
    for (int c = 0; c < cols; c++) {
        o->Vertices[2 * c].Stok.Init((float)c, 0, 0);
        o->Vertices[2 * c + 1].Stok.Init((float)c, 1, 0);
    }
    for (int v = 0; v < o->nVertices; v++) {
        o->Vertices[v].Map.Init(0, 0);
        o->Vertices[v].Map2.Init(0, 0);
        o->Vertices[v].Diffuse.Init(1, 1, 1, 1);
    }
    for (int f = 0; f < n; f++) {
        const int c = f / 2;
        if (f % 2 == 0) o->Faces[f].Init(2 * c, 2 * c + 1, 2 * c + 2);
        else o->Faces[f].Init(2 * c + 1, 2 * c + 3, 2 * c + 2);
        o->Faces[f].nT = 0;
        o->Faces[f].nT2 = 0;
        o->Faces[f].nL = 40;
        o->Faces[f].Aux = 0;
        o->Faces[f].Ref = 0;
        o->Faces[f].Tag = o->Faces[f].Tag2 = 0;
    }
    o->SetFaces();
    o->CalculateNormals(-1);
    return o;
}

}  // namespace

TEST(SceneBuffers, RegionsMergingAndSizeLimits) {
    // tagNL: one cube numbered 1, the other 2, the index sums equal.
    CObject3D *cubes = TwoCubes();
    tagNL(cubes);
    const int half = cubes->nFaces / 2;
    long sum1 = 0, sum2 = 0;
    for (int f = 0; f < cubes->nFaces; f++) {
        EXPECT_EQ(cubes->Faces[f].nL, f < half ? 1 : 2) << f;
        EXPECT_EQ(cubes->Faces[f].Tag, 0);
        const CFace &F = cubes->Faces[f];
        (f < half ? sum1 : sum2) += F.i0 + F.i1 + F.i2;
    }
    EXPECT_EQ(sum2 - sum1, 3L * half * (cubes->nVertices / 2));
    cubes->Free();
    delete cubes;

    // _ConvertLinear: two triangles sharing an edge by duplicated vertices.
    struct Merge {
        bool sameUV;
        int vertices;
    } merges[] = {{true, 4}, {false, 6}};
    for (const Merge &m : merges) {
        CObject3D o;
        o.Init(6, 2);
        const float p[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
        for (int v = 0; v < 6; v++) {
            o.Vertices[v].Stok.Init(p[v][0], p[v][1], 0);
            o.Vertices[v].Map.Init(p[v][0], p[v][1]);
            if (!m.sameUV && v >= 3) o.Vertices[v].Map.Init(p[v][0] + 0.5f, p[v][1]);
        }
        o.Faces[0].Init(0, 1, 2);
        o.Faces[1].Init(3, 4, 5);
        o.Faces[0].f01 = o.Faces[0].f12 = o.Faces[0].f20 = 5;  // neighbours of the source's own numbering
        o.Faces[1].f01 = o.Faces[1].f12 = o.Faces[1].f20 = 5;
        o.SetFaces();
        o.Text = strdup("KEPT");
        CObject3D *r = _ConvertLinear(&o);
        EXPECT_EQ(r->nVertices, m.vertices);
        EXPECT_EQ(r->nFaces, 2);
        for (int f = 0; f < r->nFaces; f++)
            for (int nb : {r->Faces[f].f01, r->Faces[f].f12, r->Faces[f].f20}) EXPECT_EQ(nb, -2) << f;
        EXPECT_STREQ(r->Text, "KEPT");
        EXPECT_EQ(o.Text, nullptr);
        r->Free();
        free(r->Text);
        r->Text = nullptr;
        delete r;
        o.Free();
    }

    // Size limits and the plain form's lightmap numbers.
    auto w = OwnedScene();
    struct Size {
        int faces;
        bool built;
    } sizes[] = {{32768, true}, {32769, false}};
    for (const Size &s : sizes) {
        // Many faces over three vertices.
        CObject3D *o = new CObject3D();
        o->Init(3, s.faces);
        o->Vertices[0].Stok.Init(0, 0, 0);
        o->Vertices[1].Stok.Init(1, 0, 0);
        o->Vertices[2].Stok.Init(0, 1, 0);
        for (int f = 0; f < s.faces; f++) {
            o->Faces[f] = CFace();
            o->Faces[f].Init(0, 1, 2);
            o->Faces[f].nL = 40;
        }
        o->SetFaces();
        w->objects[0] = o;
        w->nbObjects = 1;
        w->CreateVertexBuffer(0, 0);
        EXPECT_EQ(w->WorldMeshes2[0] != nullptr, s.built) << s.faces;
        if (w->WorldMeshes2[0]) {
            EXPECT_EQ(w->WorldMeshes2[0]->Faces[0].nL, 47);
            EXPECT_EQ(w->WorldMeshes2[0]->Faces[0].Aux, 41);
            EXPECT_EQ(w->WorldMeshes2[0]->Faces[0].Tag, 0);
        }
        w->ResetWorldObjectsAnd(0);
    }

    // Lit form without a renderer, so no light is near: only a slot's mode
    // of 1 adds its bit to every face. Modes 1 on slots 0 and 2 give mask 5:
    // group 40 becomes lightmap 45 with secondary 41. Slots 3 to 5 are light
    // numbers, never modes.
    const struct Mode {
        int slots[6], modes[3];
        int tag, nL;
    } modes[] = {
        {{-1, -1, -1, -1, -1, -1}, {1, 0, 1}, 5, 45},
        {{0, 2, 3, 1, -1, -1}, {0, 0, 0}, 0, 0},
        {{-1, -1, -1, 1, 0, 1}, {0, 0, 0}, 0, 0},
        {{-1, -1, -1, 1, 1, 1}, {0, 1, 0}, 2, 42},
    };
    for (const Mode &m : modes) {
        SCOPED_TRACE(m.tag * 100 + m.nL);
        w->objects[0] = Strip(4);
        w->nbObjects = 1;
        for (int k = 0; k < 6; k++) w->objects[0]->Lights[k] = m.slots[k];
        for (int k = 0; k < 3; k++) w->objects[0]->LightSlotMarks[k] = m.modes[k];
        w->CreateVertexBuffer(0, 1);
        ASSERT_NE(w->WorldMeshes2[0], nullptr);
        for (int f = 0; f < w->WorldMeshes2[0]->nFaces; f++) {
            EXPECT_EQ(w->WorldMeshes2[0]->Faces[f].nL, m.nL);
            EXPECT_EQ(w->WorldMeshes2[0]->Faces[f].Aux, 41);
            EXPECT_EQ(w->WorldMeshes2[0]->Faces[f].Tag, m.tag);
        }
        if (&m != &modes[3]) w->ResetWorldObjectsAnd(0);
    }
    ASSERT_NE(w->Generator, nullptr);
    EXPECT_EQ(w->Generator->VerticesMax, WOX_GENERATOR_VERTICES);
    w->ResetWorldObjectsAnd(0);
}

TEST(SceneBuffers, DrawPassCallbacks) {
    struct Row {
        int (*fn)(int, int, int, int, int);
        int L, m, want;
    } rows[] = {
        {worldpart_without_light_1, 46, 6, 44},  {worldpart_without_light_0, 40, 1, 0},
        {worldpart_without_light_0a, 40, 1, 3},  {worldpart_without_light_2, 43, 3, 43},
        {worldpart_without_light_0, 0, 3, 0},    {worldpart_without_light_0, 47, 7, 46},
        {worldpart_without_light_01, 47, 7, 44}, {worldpart_without_light_01, 43, 3, 0},
        {worldpart_without_light_01a, 43, 3, 3}, {worldpart_without_light_1a, 3, 2, 3},
        {worldpart_test_draw2, 0, 5, 1},         {worldpart_test_draw1, 0, 5, 0},
        {envmapping_shadow, 12, 3, 1024},
        {worldpart_without_light_2a, 43, 3, 43}, {worldpart_without_light_2a, 44, 4, 3},
        {worldpart_without_light_2a, 0, 4, 3},   {worldpart_test_draw0, 0, 5, 1},
        {worldpart_test_draw0, 0, 6, 0},
    };
    for (const Row &r : rows) EXPECT_EQ(r.fn(0, 0, r.L, 0, r.m), r.want) << r.L << " " << r.m;
    CVertexBuffer vb;
    vb.setTextureAssociation("Tex", 1);
    vb.setTextureAssociation("Bump", 5);
    TAG_SMOOTH_DECALNT = 100;
    EXPECT_FALSE(smoothing_set2(&vb, 7, 0, 5));
    EXPECT_TRUE(smoothing_set00(&vb, 7, 0, 0));
    EXPECT_TRUE(smoothing_settex(&vb, 7, 0, 0));  // whatever the mask
    EXPECT_TRUE(smoothing_set4(&vb, 7, 0, 5));
    TAG_SMOOTH_DECALNT = 0;
    vb.Release();
}

TEST(SceneTextures, OlderBlockFormsFromFixtures) {
    // tests/scene/make_fixtures.py: texture block version 1 with a -2
    // marker, bump-map block version 1 with a compressed height map, a
    // legacy packed block.
    const std::string path = std::string(ENGINE_SOURCE_DIR) + "/tests/scene/data/textures_v1.wox";
    auto w = OwnedScene();
    ASSERT_EQ(w->Load((char *)path.c_str(), WOX_LOAD_NO_EFFECTS), 0) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    for (int n : {3, 8}) {
        const TextureSlot &t = w->textures[n];
        ASSERT_TRUE(t.used) << n;
        ASSERT_EQ(t.width, 4);
        ASSERT_EQ(t.height, 3);
        EXPECT_EQ(t.pixels[4 * 5], 40);      // row 1, column 1: R = x * 40
        EXPECT_EQ(t.pixels[4 * 5 + 1], 30);  // G = y * 30
        EXPECT_EQ(t.pixels[3], 200);         // the file's own alpha
    }
    EXPECT_EQ(w->textures[8].glowMode, 2);
    ASSERT_TRUE(w->bumps[3].used);
    ASSERT_EQ(w->bumps[3].width, 6);
    for (int i = 0; i < 24; i++) EXPECT_EQ(w->bumps[3].pixels[i], i * 5 & 255) << i;
    ASSERT_NE(w->LegacyBlock, nullptr);
    EXPECT_EQ(w->LegacyBlock[9], 9);
    w->FreeTextureSlots(1);
}

// A stored copy that decodes to one grey component is widened to RGBA with
// the slot's opacity as alpha; a stored copy that decodes to nothing leaves
// the slot an 8 x 8 opaque white image.
TEST(SceneTextures, GreyAndUndecodableStoredCopies) {
    const std::vector<uint8_t> px = Pattern(4, 2, 3);
    const std::vector<uint8_t> grey = EncodeJ2k(px, 4, 2, true);
    ASSERT_FALSE(grey.empty());
    const std::vector<uint8_t> junk(40, 0x5a);
    struct Case {
        const std::vector<uint8_t> *bytes;
        bool jpeg2000;
        bool white;
        const char *what;
    } cases[] = {
        {&grey, true, false, "grey JPEG 2000"},
        {&junk, true, true, "JPEG 2000 bytes that are no image"},
        {&junk, false, true, "PNG bytes that are no image"},
    };
    for (const Case &c : cases) {
        auto w = OwnedScene();
        TextureSlot &t = w->textures[2];
        t.used = 1;
        t.opacity = 60;  // alpha 60 x 255 / 100 = 153
        char *copy = (char *)malloc(c.bytes->size());
        memcpy(copy, c.bytes->data(), c.bytes->size());
        if (c.jpeg2000) t.jpeg2000 = copy, t.jpeg2000Size = (int)c.bytes->size();
        else t.png = copy, t.pngSize = (int)c.bytes->size();
        DecodeTextureSlot(w.get(), 2, 0);
        ASSERT_NE(t.pixels, nullptr) << c.what;
        if (c.white) {
            ASSERT_EQ(t.width, 8) << c.what;
            ASSERT_EQ(t.height, 8) << c.what;
            for (int i = 0; i < 8 * 8 * 4; i++) ASSERT_EQ(t.pixels[i], 255) << c.what << " byte " << i;
        } else {
            ASSERT_EQ(t.width, 4);
            ASSERT_EQ(t.height, 2);
            for (int i = 0; i < 8; i++) {
                for (int k = 0; k < 3; k++) EXPECT_EQ(t.pixels[4 * i + k], px[4 * i]) << i;
                EXPECT_EQ(t.pixels[4 * i + 3], 153) << i;
            }
            EXPECT_EQ(t.alpha, 0);
        }
        w->FreeTextureSlots(1);
    }
}
