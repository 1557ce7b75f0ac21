// Textures on a real OpenGL context: uploads read back by glGetTexImage,
// resampling, options from the named states, size limits, clones, groups,
// bump maps and pixel patches.
#include "gl_test_window.h"
#include "render/3d_api_base.h"
#include "render/texture.h"

#include <memory>
#include <vector>

namespace {

// Fixture that gives each test its own window, OpenGL context and renderer. Tests create textures
// through the renderer or straight through tc, the container of stage 0, then ask OpenGL what
// arrived. Read, Param and LevelWidth bind the texture they inspect and leave it bound, so a check
// on the current binding must not follow one of them.
struct GLTextures : ::testing::Test {
    std::unique_ptr<C3DAPIBASE> r;
    CTextureAPIContainer *tc = nullptr;
    void SetUp() override {
        ASSERT_TRUE(OpenTestWindow());
        r.reset(new C3DAPIBASE);
        ASSERT_EQ(r->InitVideoWindowed(WX, WY, 32), 1);
        tc = r->textureContainer[0];
    }
    // The video is freed while its context still exists, then the renderer goes, then the window.
    // The null check serves the test that has already dropped the renderer; CloseTestWindow runs a
    // second time there.
    void TearDown() override {
        if (r) r->FreeVideo();
        r.reset();
        CloseTestWindow();
    }
    // Level 0 of texture id as RGBA.
    static std::vector<unsigned char> Read(GLuint id, int level = 0) {
        glBindTexture(GL_TEXTURE_2D, id);
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        // A level that was not made reports width and height 0, so the vector stays empty and the
        // read is skipped. Callers check the size before they index.
        std::vector<unsigned char> px((size_t)w * h * 4);
        // Rows are packed without padding. With an alignment of 8, a 3-texel row of 12 bytes would
        // be padded to 16 and the read would run past px.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (!px.empty()) glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    static GLint Param(GLuint id, GLenum p) {
        glBindTexture(GL_TEXTURE_2D, id);
        GLint v = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, p, &v);
        return v;
    }
    static GLint LevelWidth(GLuint id, int level) {
        glBindTexture(GL_TEXTURE_2D, id);
        GLint v = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &v);
        return v;
    }
    // Slot n must hold a texture, because get answers null for an empty slot or a number out of
    // range.
    GLuint Id(int n) { return tc->get(n)->getApiID(); }
};

TEST_F(GLTextures, NearestResamplingAndAlphaChannel) {
    // 3 x 2 source: pixel (x, y) = (10x + 1, 100y + 1, 7, 40 + x).
    unsigned char src[3 * 2 * 4];
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) {
            unsigned char *p = src + (y * 3 + x) * 4;
            p[0] = (unsigned char)(10 * x + 1);
            p[1] = (unsigned char)(100 * y + 1);
            p[2] = 7;
            p[3] = (unsigned char)(40 + x);
        }
    // The arguments are the target size, the source, the source size and the alpha flag. The first
    // add to a fresh container takes slot 0.
    int n = r->AddTexture(4, 4, (char *)src, 3, 2, 1);
    ASSERT_EQ(n, 0);
    EXPECT_EQ(r->GetWidthTexture(n), 4);
    std::vector<unsigned char> px = Read(Id(n));
    ASSERT_EQ(px.size(), 64u);
    // Nearest sampling rounds down: target column x takes source column x * 3 / 4, giving 0, 0, 1,
    // 2, and target row y takes y * 2 / 4, giving 0, 0, 1, 1.
    const int cols[4] = {0, 0, 1, 2}, rows[4] = {0, 0, 1, 1};
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            const unsigned char *p = &px[(y * 4 + x) * 4];
            EXPECT_EQ(p[0], 10 * cols[x] + 1) << x << "," << y;
            EXPECT_EQ(p[1], 100 * rows[y] + 1) << x << "," << y;
            EXPECT_EQ(p[3], 40 + cols[x]);
        }
    // Without the alpha flag the texture is RGB: alpha reads back 255.
    int m = r->AddTexture(3, 2, (char *)src, 3, 2, 0);
    EXPECT_EQ(m, 1);
    std::vector<unsigned char> rgb = Read(Id(m));
    EXPECT_EQ(rgb[3], 255);
    // The second texel's red is 10 * 1 + 1 = 11, so the source is still stepped four bytes a pixel
    // when its alpha is dropped.
    EXPECT_EQ(rgb[4], 11);
    glBindTexture(GL_TEXTURE_2D, Id(m));
    GLint fmt = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &fmt);
    EXPECT_TRUE(fmt == GL_RGB || fmt == GL_RGB8) << fmt;
    // A four-byte source of the texture's own size is the texture, byte for
    // byte, with and without mipmaps; the source is left as it was.
    struct Own {
        int w, h, mipmaps;
    } own[] = {{3, 2, 0}, {8, 4, 1}, {16, 16, 0}};
    for (const Own &o : own) {
        std::vector<unsigned char> pattern((size_t)o.w * o.h * 4);
        // Since 37 is odd, any 256 bytes in a row are all different, so a swapped channel or a
        // shifted texel shows up in the comparison.
        for (size_t i = 0; i < pattern.size(); i++) pattern[i] = (unsigned char)(i * 37 + 11);
        const std::vector<unsigned char> before = pattern;
        // Mipmapping is a state of the renderer that is read when a texture is created, so it is
        // set before the call. Slot 20 is reused, so the later turns also replace a live texture
        // with one of another size.
        r->SetParams(RS_TEXTURE_CREATION, o.mipmaps ? TEXTURE_MIPMAPS_ON : TEXTURE_MIPMAPS_OFF);
        r->CreateTexture(20, o.w, o.h, (char *)pattern.data(), o.w, o.h, 1);
        EXPECT_TRUE(Read(Id(20)) == before) << o.w << "x" << o.h;
        EXPECT_TRUE(pattern == before) << o.w << "x" << o.h;
    }
    r->SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_OFF);
}

TEST_F(GLTextures, OptionsFromNamedStatesAndSizeLimit) {
    std::vector<unsigned char> src(1024 * 512 * 4, 200);
    r->states["D"] = 256;
    r->CreateTexture(5, 1024, 512, (char *)src.data(), 1024, 512, 0);
    // Each side is cut to the limit on its own: 1024 x 512 becomes 256 x 256 and the 2:1 shape is
    // lost.
    EXPECT_EQ(r->GetWidthTexture(5), 256);
    EXPECT_EQ(r->GetHeightTexture(5), 256);
    EXPECT_EQ(LevelWidth(Id(5), 0), 256);
    // Nothing has set the clamp or mipmap switch yet. As absent switches count as set (see the end
    // of this test), repeat and plain linear filtering mean that the initialised renderer holds
    // both as off.
    EXPECT_EQ(Param(Id(5), GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(Param(Id(5), GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    // With GL_LINEAR minification only the base level is sampled, so this maximum does not affect
    // drawing.
    EXPECT_EQ(Param(Id(5), GL_TEXTURE_MAX_LEVEL), 1);

    // Both calls use the same key, but the values work separate switches: the mipmap call leaves
    // clamping on, as the checks below show.
    r->SetParams(RS_TEXTURE_CREATION, TEXTURE_CLAMP_ON);   // clamp
    r->SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_ON);  // mipmaps
    r->CreateTexture(6, 256, (char *)src.data(), 256, 0);
    GLuint id = Id(6);
    EXPECT_EQ(Param(id, GL_TEXTURE_WRAP_S), GL_CLAMP);
    EXPECT_EQ(Param(id, GL_TEXTURE_WRAP_T), GL_CLAMP);
    EXPECT_EQ(Param(id, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    // The chain stops before 1 x 1: 256 halved four times is 16, the width of level 4.
    EXPECT_EQ(Param(id, GL_TEXTURE_MAX_LEVEL), 4);
    EXPECT_EQ(LevelWidth(id, 1), 128);
    EXPECT_EQ(LevelWidth(id, 4), 16);
    std::vector<unsigned char> l2 = Read(id, 2);
    ASSERT_FALSE(l2.empty());
    // Averaging a source that is 200 throughout gives 200 again; the tolerance of 1 allows for
    // rounding in the mipmap builder.
    EXPECT_NEAR(l2[0], 200, 1);
    EXPECT_EQ(tc->get(6)->mipmap, 1);
    EXPECT_EQ(tc->get(6)->clamp, 1);

    // A 48-texel side (the sizes whose level rule used never to end).
    r->CreateTexture(7, 48, 96, (char *)src.data(), 48, 96, 0);
    EXPECT_EQ(Param(Id(7), GL_TEXTURE_MAX_LEVEL), 2);

    // Absent switches count as set.
    r->states.clear();
    r->CreateTexture(8, 16, 16, (char *)src.data(), 16, 16, 0);
    EXPECT_EQ(Param(Id(8), GL_TEXTURE_WRAP_S), GL_CLAMP);
    EXPECT_EQ(tc->get(8)->mipmap, 1);
}

// Once the window is gone a texture keeps its sizes and options but gets no
// name, with or without mipmaps (the mipmap builder needs a context).
TEST_F(GLTextures, CreationAfterTheWindowClosedTouchesNoContext) {
    r->FreeVideo();
    r.reset();
    CloseTestWindow();
    ASSERT_FALSE(PlatformWindowIsOpen());
    std::vector<unsigned char> src(64 * 64 * 4, 255);
    for (int mip : {1, 0}) {
        CTextureAPI t;
        // A planted name: reading back 0 afterwards proves that create32 cleared it, not that it
        // started at 0.
        t.apiID = 77;
        t.create32(64, 32, (char *)src.data(), 64, 64, 1, 1, mip, 0);
        EXPECT_EQ(t.getApiID(), 0u) << mip;
        EXPECT_EQ(t.width, 64);
        EXPECT_EQ(t.height, 32);
        EXPECT_EQ(t.maxSide, 64);
        EXPECT_EQ(t.mipmap, mip);
        EXPECT_EQ(t.clamp, 1);
    }
}

TEST_F(GLTextures, SlotsReplaceDeleteAndRange) {
    unsigned char px[4] = {1, 2, 3, 4};
    EXPECT_EQ(tc->add(1, 1, (char *)px, 1, 1, 0), 0);
    EXPECT_EQ(tc->add(1, 1, (char *)px, 1, 1, 0), 1);
    tc->del(0);
    EXPECT_FALSE(tc->is(0));
    // The lowest free slot is taken: 0, just emptied, and not 2.
    EXPECT_EQ(tc->add(1, 1, (char *)px, 1, 1, 0), 0);

    GLuint old = Id(1);
    tc->create(1, 2, 2, (char *)px, 1, 1, 0);
    EXPECT_FALSE(glIsTexture(old));
    EXPECT_TRUE(glIsTexture(Id(1)));
    // Four records were made and del(0) removed one. The three left are the new one of slot 0 and
    // both the replaced and the current one of slot 1.
    EXPECT_EQ(tc->list.Length, 3);  // the replaced record stays until clean
    tc->clean();
    EXPECT_EQ(tc->list.Length, 0);
    EXPECT_EQ(tc->table, nullptr);
    EXPECT_EQ(tc->get(1), nullptr);
    tc->del(3);  // no table: nothing

    // Numbers outside the table are refused.
    tc->create(2048, 1, 1, (char *)px, 1, 1, 0);
    tc->create(-1, 1, 1, (char *)px, 1, 1, 0);
    // Slots run from 0 to 2047, so 2048 is the first number refused. Lookups outside the table
    // answer null, false or 0, and calls that would change a slot do nothing.
    EXPECT_EQ(tc->get(-1), nullptr);
    EXPECT_EQ(tc->get(5000), nullptr);
    EXPECT_FALSE(tc->is(2048));
    tc->modifyRGB(9999, 0, 0, 1, 1, (char *)px);
    EXPECT_EQ(r->IsActiveTexture(-1), 0);
    EXPECT_EQ(r->Material(-5), nullptr);
    EXPECT_EQ(r->GetWidthTexture(4000), 0);
    r->FreeTexture(-2);
    r->DuplicateTexture(3000, 0);

    // A full table answers -1.
    for (int i = 0; i < 2048; i++) ASSERT_EQ(tc->add(1, 1, (char *)px, 1, 1, 0), i);
    EXPECT_EQ(tc->add(1, 1, (char *)px, 1, 1, 0), -1);
    // Slot 0 holds a texture, so this -1 comes from the lack of a free slot and not from an empty
    // source.
    EXPECT_EQ(tc->addclone(0), -1);
    EXPECT_EQ(tc->addBump((char *)px, 1, 1, 1), -1);
    EXPECT_EQ(tc->newRef(), nullptr);
    tc->clean();
}

TEST_F(GLTextures, ClonesShareTheSourceTexture) {
    unsigned char px[16] = {9, 8, 7, 255, 9, 8, 7, 255, 9, 8, 7, 255, 9, 8, 7, 255};
    tc->create(3, 2, 2, (char *)px, 2, 2, 0);
    CMaterial *mat = r->Material(3);
    ASSERT_NE(mat, nullptr);
    EXPECT_EQ(mat->power, 20);
    EXPECT_FLOAT_EQ(mat->diffuse[2], 1.0f);
    // The material is made on the first request and kept, so a later request returns the same
    // pointer.
    EXPECT_EQ(r->Material(3), mat);
    int c = 0;
    // Fills slots 0 to 6 without touching the source: on turn 3 the texture goes to slot 10, which
    // is deleted next. That makes 7 the lowest free slot for the clone.
    for (; c < 7; c++) tc->create(c == 3 ? 10 : c, 1, 1, (char *)px, 1, 1, 0);
    tc->del(10);
    EXPECT_EQ(tc->addclone(3), 7);
    EXPECT_EQ(Id(7), Id(3));
    EXPECT_EQ(tc->get(7)->material, mat);
    EXPECT_EQ(r->GetWidthTexture(7), 2);
    tc->del(7);
    EXPECT_TRUE(glIsTexture(Id(3)));
    EXPECT_EQ(tc->addclone(3), 7);
    GLuint shared = Id(7);
    // Deleting a clone left the image alive, but deleting the source removes it even though slot 7
    // still holds the name. Names are not counted by use, so a clone must not be drawn once its
    // source is gone.
    tc->del(3);
    EXPECT_FALSE(glIsTexture(shared));
    // The clone forgot the freed material and gets its own on request.
    EXPECT_EQ(tc->get(7)->material, nullptr);
    CMaterial *own = r->Material(7);
    ASSERT_NE(own, nullptr);
    own->setPower(5);
    tc->del(7);

    // DuplicateTexture: slot 5 shows texture 2's image.
    r->DuplicateTexture(5, 2);
    EXPECT_EQ(Id(5), Id(2));
    EXPECT_EQ(r->CloneTexture(99), -1);  // empty source
    // Cloning a slot onto itself returns the existing record; replacing it first would delete the
    // very texture to be copied.
    EXPECT_EQ(tc->clone(2, 2), tc->get(2));
    tc->clean();
}

TEST_F(GLTextures, GroupsDeleteTogether) {
    unsigned char px[4] = {0, 0, 0, 0};
    // Two strings with equal text at different addresses. The renderer keeps the pointer it is
    // given, so the string must outlive its use as the current group; the null group at the end
    // drops the pointer before a2 is destroyed.
    std::string a1 = "A", a2 = "A";  // compared as text
    r->SetTextureGroup(a1.c_str());
    tc->create(1, 1, 1, (char *)px, 1, 1, 0);
    EXPECT_EQ(r->GetTextureGroup(), a1.c_str());
    r->SetTextureGroup(nullptr);
    tc->create(2, 1, 1, (char *)px, 1, 1, 0);
    r->SetTextureGroup("B");
    tc->create(3, 1, 1, (char *)px, 1, 1, 0);
    r->SetTextureGroup(a2.c_str());
    // Deletes the textures of the current group: 1 goes, while 2, made without a group, and 3, of
    // group B, stay. clean then takes the rest whatever their group.
    tc->delAll();
    EXPECT_FALSE(tc->is(1));
    EXPECT_TRUE(tc->is(2));
    EXPECT_TRUE(tc->is(3));
    tc->clean();
    EXPECT_EQ(tc->list.Length, 0);
    EXPECT_FALSE(tc->is(2));
    r->SetTextureGroup(nullptr);
}

TEST_F(GLTextures, BumpMapsFromHeightMaps) {
    unsigned char flat[4 * 4];
    memset(flat, 90, sizeof(flat));
    r->CreateBumpMap(0, (char *)flat, 4, 1.0f);
    std::vector<unsigned char> px = Read(Id(0));
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(px[i * 4], 128);
        EXPECT_EQ(px[i * 4 + 1], 128);
        EXPECT_EQ(px[i * 4 + 2], 255);
    }
    // Column 1 is 255 higher than column 0; the last column wraps to 0.
    unsigned char step[4 * 2] = {0, 255, 0, 0, 0, 255, 0, 0};
    int n = r->AddBumpMap((char *)step, 4, 2, 1.0f);
    px = Read(Id(n));
    // A rise of 255 at scale 1 is a slope of 1, so the unit normal has 0.707 in x and z. Stored as
    // 128 + 127 * 0.707 = 217.8, it is cut to 217; the zero y component gives 128.
    EXPECT_EQ(px[0], 217);
    EXPECT_EQ(px[1], 128);
    EXPECT_EQ(px[2], 217);
    EXPECT_EQ(px[3], 255);
    EXPECT_LT(px[4], 128);  // falling towards column 2
    // The container's own bump form: flat gives R = G = 128 and B = 1.
    tc->createBump(9, (char *)flat, 4, 4, 2.0f);
    px = Read(Id(9));
    EXPECT_EQ(px[0], 128);
    EXPECT_EQ(px[1], 128);
    EXPECT_EQ(px[2], 1);
    EXPECT_EQ(Param(Id(9), GL_TEXTURE_WRAP_S), GL_REPEAT);
}

TEST_F(GLTextures, PixelPatches) {
    std::vector<unsigned char> zero(4 * 4 * 4, 0);
    r->CreateTexture(2, 4, 4, (char *)zero.data(), 4, 4, 1);
    unsigned char rgb[2 * 1 * 3] = {10, 20, 30, 40, 50, 60};
    r->ModifyTextureFromMem_RGB(2, 1, 2, 2, 1, (char *)rgb);
    unsigned char rgba[4] = {1, 2, 3, 4};
    r->ModifyTextureFromMem4_RGB(2, 3, 3, 1, 1, (char *)rgba);
    r->ModifyTextureFromMem_RGB(77, 0, 0, 1, 1, (char *)rgb);  // empty slot
    std::vector<unsigned char> px = Read(Id(2));
    // The patch starts at x 1, y 2, which is byte 36. Its second pixel follows four bytes later,
    // so p[5] is that pixel's green, 50.
    const unsigned char *p = &px[(2 * 4 + 1) * 4];
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[5], 50);
    EXPECT_EQ(px[(3 * 4 + 3) * 4 + 3], 4);
    EXPECT_EQ(px[0], 0);
    // The caller owns this buffer and frees it. Byte 63 is 0 although the texture now holds alpha
    // 4 there, so get does not read the image back.
    char *blank = tc->get(2)->get();
    EXPECT_EQ(blank[63], 0);
    free(blank);
}

TEST_F(GLTextures, StageSelectionFlushesOnChangeOnly) {
    // Set by hand to stand for queued quads; a return to 0 shows that the stage change flushed
    // them.
    r->pendingQuads = 2;
    r->lightmap1 = 4;
    r->SetTexture(12);
    EXPECT_EQ(r->pendingQuads, 0);
    EXPECT_EQ(r->lightmap1, -666);
    r->pendingQuads = 2;
    r->SetTexture(12);
    EXPECT_EQ(r->pendingQuads, 2);
    r->lightmap2 = 3;
    r->useFramebuffers = 0;
    // A negative number is stored and flushes like any other change but leaves lightmap2 alone;
    // the 4 that follows resets it.
    r->SetTexture2(-3);
    EXPECT_EQ(r->pendingQuads, 0);
    EXPECT_EQ(r->lightmap2, 3);
    EXPECT_EQ(r->stageTexture[1], -3);
    r->SetTexture2(4);
    EXPECT_EQ(r->lightmap2, -666);
    r->pendingQuads = 2;
    r->SetTexture5(9);
    // Here the stage is counted from 0, with 7 the last, while the number in SetTexture5 counts
    // from 1 and means index 4. Neither form flushes the pending quads.
    r->SetTexture(7, 11);
    r->SetTexture(8, 11);  // no such stage
    EXPECT_EQ(r->stageTexture[4], 9);
    EXPECT_EQ(r->stageTexture[7], 11);
    EXPECT_EQ(r->pendingQuads, 2);
}

TEST_F(GLTextures, OwnContainerAndSwitching) {
    CTextureAPIContainer scene;
    unsigned char px[4] = {5, 5, 5, 255};
    r->SetTextureContainer(&scene);
    for (int i = 0; i < 4; i++) EXPECT_EQ(r->textureContainer[i], &scene);
    EXPECT_EQ(scene.api, r.get());
    int n = r->AddTexture(1, 1, (char *)px, 1, 1, 0);
    EXPECT_TRUE(scene.is(n));
    EXPECT_FALSE(r->ownTextureContainer->is(n));
    // The renderer holds a plain pointer to scene, a local that is destroyed before TearDown runs,
    // so its own container is put back first. The same goes for the lightmap container below.
    r->SetTextureContainer(r->ownTextureContainer);
    EXPECT_FALSE(r->IsActiveTexture(n));
    scene.clean();
    r->SetLightmapContainer(&scene);
    EXPECT_EQ(r->lightmapContainer[3], &scene);
    r->SetLightmapContainer(r->ownLightmapContainer);
}

TEST_F(GLTextures, LightmapSelectionAndRelease) {
    unsigned char px[4] = {5, 5, 5, 255};
    r->lightmapContainer[0]->create(4, 1, 1, (char *)px, 1, 1, 0);
    CLightmap *l = r->lightmapList->InsertLast();
    // page is the number of a texture in the lightmap container, here the one created above.
    // SetLightmap takes a position in the list instead, so record 0 leads to texture 4.
    l->page = 4;
    // These blocks come from malloc and are not freed by the test: they pass to the renderer,
    // which ReleaseLightmaps is to empty.
    l->backup = (unsigned char *)malloc(16);
    l->backup2 = (unsigned char *)malloc(16);
    r->lightmapPixels[3] = malloc(8);
    // A number past the end takes the last record and is kept as given.
    r->SetLightmap(5);
    EXPECT_EQ(r->lightmap1, 4);
    EXPECT_EQ(r->lightmapIndex[0], 5);
    r->SetLightmap(0);
    EXPECT_EQ(r->lightmap1, 4);
    EXPECT_EQ(r->lightmapIndex[0], 0);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ((GLuint)bound, r->lightmapContainer[0]->get(4)->apiID);
    r->SetLightmap2(0);
    EXPECT_EQ(r->lightmap2, 4);
    r->ReleaseLightmaps();
    EXPECT_EQ(r->lightmapList->Length, 0);
    EXPECT_FALSE(r->lightmapContainer[0]->is(4));
    EXPECT_EQ(r->lightmapPixels[3], nullptr);
}

} // namespace

// The square forms make the same textures as the rectangular ones (only the
// low 8 bits of the texture flags count); SetTexture7 stores stage 6's
// number; the depth clear with a rectangle clears the whole depth buffer
// and the clear colour becomes (0, 0, 0, 0).
TEST_F(GLTextures, SquareFormsStageSevenAndTheDepthClear) {
    unsigned char src[2 * 2 * 4];
    for (int i = 0; i < 16; i++) src[i] = (unsigned char)(i * 13);
    int square = r->AddTexture(4, (char *)src, 2, 1 | 0x100);
    int rect = r->AddTexture(4, 4, (char *)src, 2, 2, 1);
    ASSERT_GE(square, 0);
    ASSERT_GE(rect, 0);
    EXPECT_EQ(r->GetWidthTexture(square), 4);
    EXPECT_EQ(Read(Id(square)), Read(Id(rect)));

    char heights[4 * 4];
    // The last value, 135, turns negative where char is signed. That does not matter, as both
    // forms get the same bytes and only their results are compared.
    for (int i = 0; i < 16; i++) heights[i] = (char)(i * 9);
    int bump_square = r->AddBumpMap(heights, 4, 2.0f);
    int bump_rect = r->AddBumpMap(heights, 4, 4, 2.0f);
    ASSERT_GE(bump_square, 0);
    ASSERT_GE(bump_rect, 0);
    EXPECT_EQ(Read(Id(bump_square)), Read(Id(bump_rect)));

    r->SetTexture7(rect);
    EXPECT_EQ(r->stageTexture[6], rect);

    // A clear colour other than zero, so that the change made by ClearZBuffer can be seen.
    glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glClearDepth(0.25);
    glClear(GL_DEPTH_BUFFER_BIT);  // every depth 0.25
    glClearDepth(1.0);
    r->ClearZBuffer(1, 1, 2, 2);
    float depth[4] = {0, 0, 0, 0};
    // The block read starts at (0, 0), outside the rectangle that begins at (1, 1). A clear kept
    // to the rectangle would leave 0.25 there.
    glReadPixels(0, 0, 2, 2, GL_DEPTH_COMPONENT, GL_FLOAT, depth);
    for (float d : depth) EXPECT_EQ(d, 1.0f);  // outside the rectangle too
    GLfloat clear[4] = {1, 1, 1, 1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(std::vector<float>(clear, clear + 4), (std::vector<float>{0, 0, 0, 0}));
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
}
