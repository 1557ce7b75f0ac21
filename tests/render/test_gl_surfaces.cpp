// Secondary surfaces and screen capture on a real OpenGL context: drawing
// into a surface and reading it back, and window captures written to files.
#include "core/image.h"
#include "gl_test_window.h"
#include "render/3d_api_base.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct GLSurfaces : ::testing::Test {
    std::unique_ptr<C3DAPIBASE> r;
    char dir[32] = "/tmp/surfacesXXXXXX";
    void SetUp() override {
        ASSERT_TRUE(OpenTestWindow(300, 200));
        r.reset(new C3DAPIBASE);
        r->SetParams(RS_SURFACES, 50038 + 3);  // four surfaces
        ASSERT_EQ(r->InitVideoWindowed(WX, WY, 32), 1);
        ASSERT_NE(mkdtemp(dir), nullptr);
    }
    void TearDown() override {
        if (r) {
            for (int k = 0; k < 24; k++) r->cleanRenderTexture(k);
            r->FreeVideo();
        }
        r.reset();
        CloseTestWindow();
        std::string cmd = std::string("rm -rf ") + dir;
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    }
    std::string Path(const char *name) { return std::string(dir) + "/" + name; }
    static std::vector<unsigned char> ReadFile(const std::string &p) {
        std::vector<unsigned char> b;
        FILE *f = fopen(p.c_str(), "rb");
        if (!f) return b;
        int c;
        while ((c = fgetc(f)) != EOF) b.push_back((unsigned char)c);
        fclose(f);
        return b;
    }
    // Clears the bound target red, then its upper half (OpenGL's top) green.
    static void PaintHalves(int w, int h) {
        glDisable(GL_SCISSOR_TEST);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, h / 2, w, h - h / 2);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
};

// The start-up sets the surfaces up with their names and sizes; each one's
// storage comes with its first use (as a target, as a texture, read back),
// complete, zeroed and without changing the bindings of the moment.
TEST_F(GLSurfaces, CreatedAtStartUpWithTheirSizes) {
    EXPECT_EQ(r->surfaceCount, 4);
    EXPECT_EQ(r->surfaceWidth[0], 128);
    EXPECT_EQ(r->surfaceWidth[3], 256);
    EXPECT_EQ(r->surfaceWidth[4], 0);
    for (int k = 0; k < 4; k++) {
        EXPECT_NE(r->surfaceFramebuffer[k], 0u) << k;
        EXPECT_NE(r->surfaceTexture[k], 0u) << k;
        EXPECT_EQ(r->surfaceStorage[k], 0) << k;
    }
    // First use as the render target.
    r->SetParams(RS_TARGET, RENDER_TARGET_SURFACE0 + 0);
    EXPECT_EQ(r->surfaceStorage[0], 1);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    r->SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    // Made while another texture is bound (as when a draw samples it), and
    // with different framebuffers bound for drawing and for reading.
    GLuint other = 0;
    glGenTextures(1, &other);
    glBindTexture(GL_TEXTURE_2D, other);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, r->surfaceFramebuffer[0]);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, PlatformWindowFramebuffer());
    EXPECT_TRUE(r->PrepareSurface(1));
    EXPECT_EQ(r->surfaceStorage[1], 1);
    GLint bound = 0, fb = 0, readFb = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fb);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFb);
    EXPECT_EQ((GLuint)bound, other);
    EXPECT_EQ((GLuint)fb, r->surfaceFramebuffer[0]);
    EXPECT_EQ((GLuint)readFb, PlatformWindowFramebuffer());
    glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
    GLint tw = 0;
    glBindTexture(GL_TEXTURE_2D, r->surfaceTexture[1]);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    EXPECT_EQ(tw, 256);
    glDeleteTextures(1, &other);
    // First use as a read-back: a surface never drawn into reads as zeros.
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    r->GetDataSecondary(50038 + 2, &px, &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(r->surfaceStorage[2], 1);
    ASSERT_EQ(w, 256);
    size_t nonZero = 0;
    for (size_t i = 0; i < (size_t)w * h * 4; i++) nonZero += px[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    free(px);
    for (int k = 0; k < 3; k++) {
        glBindFramebuffer(GL_FRAMEBUFFER, r->surfaceFramebuffer[k]);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE) << k;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
    // Set up again, a surface waits for its next use once more.
    ASSERT_TRUE(r->setupRenderTexture(0, 64, 64));
    EXPECT_EQ(r->surfaceStorage[0], 0);
    EXPECT_TRUE(r->PrepareSurface(0));
    EXPECT_EQ(r->surfaceStorage[0], 1);
    EXPECT_FALSE(r->PrepareSurface(10));  // never set up
}

// The video released, the window closed and another opened: the next
// video start runs in a new context, where the names the old surfaces had
// may belong to objects already made there. The release forgets every
// surface, so that the start deletes none of them.
TEST_F(GLSurfaces, ReleasedVideoStartsAgainInANewWindowWithoutDeletingItsObjects) {
    ASSERT_TRUE(r->setupRenderTexture(2, 64, 64));  // as a scene's load resizes one
    r->FreeVideo();
    for (int k = 0; k < RENDER_MAX_SURFACES; k++) {
        EXPECT_EQ(r->surfaceFramebuffer[k], 0u) << k;
        EXPECT_EQ(r->surfaceTexture[k], 0u) << k;
        EXPECT_EQ(r->surfaceDepth[k], 0u) << k;
    }
    CloseTestWindow();
    ASSERT_TRUE(OpenTestWindow(300, 200));
    GLuint tex[6], fb[6], rb[6];
    glGenTextures(6, tex);
    glGenFramebuffers(6, fb);
    glGenRenderbuffers(6, rb);
    for (int i = 0; i < 6; i++) {
        glBindTexture(GL_TEXTURE_2D, tex[i]);
        glBindFramebuffer(GL_FRAMEBUFFER, fb[i]);
        glBindRenderbuffer(GL_RENDERBUFFER, rb[i]);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    ASSERT_EQ(r->InitVideoWindowed(WX, WY, 32), 1);
    for (int i = 0; i < 6; i++) {
        EXPECT_TRUE(glIsTexture(tex[i])) << tex[i];
        EXPECT_TRUE(glIsFramebuffer(fb[i])) << fb[i];
        EXPECT_TRUE(glIsRenderbuffer(rb[i])) << rb[i];
    }
    // The surfaces are made again, each with names of its own.
    for (int k = 0; k < 4; k++) {
        EXPECT_NE(r->surfaceTexture[k], 0u) << k;
        for (int i = 0; i < 6; i++) EXPECT_NE(r->surfaceTexture[k], tex[i]) << k;
    }
    glDeleteTextures(6, tex);
    glDeleteFramebuffers(6, fb);
    glDeleteRenderbuffers(6, rb);
}

TEST_F(GLSurfaces, DrawIntoSurfaceAndReadBackTopRowFirst) {
    ASSERT_TRUE(r->setupRenderTexture(1, 32, 16));
    r->SetParams(RS_TARGET, RENDER_TARGET_SURFACE0 + 1);
    PaintHalves(32, 16);
    // A triangle drawn through the fixed pipeline lands in the surface too.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(0, 0, 1);
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(-0.5f, -1);
    glVertex2f(-0.5f, -0.5f);
    glVertex2f(-1, -0.5f);
    glEnd();
    r->SetParams(RS_TARGET, RENDER_TARGET_WINDOW);

    unsigned char *px = nullptr;
    int w = 0, h = 0;
    r->GetDataSecondary(50039, &px, &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(px[1], 255);  // top row: green
    EXPECT_EQ(px[0], 0);
    const unsigned char *bottomRight = px + ((15 * 32) + 31) * 4;
    EXPECT_EQ(bottomRight[0], 255);  // bottom: red
    const unsigned char *bottomLeft = px + (15 * 32) * 4;
    EXPECT_EQ(bottomLeft[2], 255);  // the blue quad at the bottom left
    EXPECT_EQ(bottomLeft[0], 0);
    free(px);

    r->GetDataSecondary(50038 + 30, &px, &w, &h);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    r->GetDataSecondary(50038 + 10, &px, &w, &h);  // never created
    EXPECT_EQ(px, nullptr);
}

// END() hands the record back to the window but leaves the surface's
// framebuffer bound; choosing the window then binds the window's again.
TEST_F(GLSurfaces, WindowChosenAfterEndBindsTheWindowsFramebuffer) {
    ASSERT_TRUE(r->setupRenderTexture(1, 32, 16));
    r->SetParams(RS_TARGET, RENDER_TARGET_SURFACE0 + 1);
    r->END();
    EXPECT_EQ(r->currentTarget, -1);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ((GLuint)bound, r->surfaceFramebuffer[1]);
    r->SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ((GLuint)bound, PlatformWindowFramebuffer());
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], r->windowWidth);
    EXPECT_EQ(viewport[3], r->windowHeight);
}

// The capture reads the framebuffer bound at the time; a surface of the
// window's size stands for the window here, because partial draws into the
// offscreen window upset the leak checker at exit.
void BindWindowSizedSurface(C3DAPIBASE *r, int w, int h) {
    ASSERT_TRUE(r->setupRenderTexture(5, w, h));
    r->windowWidth = w;
    r->windowHeight = h;
    r->SetParams(RS_TARGET, RENDER_TARGET_SURFACE0 + 5);
    GLSurfaces::PaintHalves(w, h);
}

TEST_F(GLSurfaces, NumberedTgaScreenshots) {
    BindWindowSizedSurface(r.get(), 300, 200);
    std::string prefix = Path("shot");
    for (int i = 0; i < 10; i++) {
        char name[64];
        snprintf(name, sizeof(name), "shot%04d.tga", i);
        FILE *f = fopen(Path(name).c_str(), "wb");
        fclose(f);
    }
    r->SaveScreenTGA((char *)prefix.c_str());
    std::vector<unsigned char> b = ReadFile(Path("shot0010.tga"));
    ASSERT_EQ(b.size(), 18u + 300u * 200u * 3u);
    EXPECT_EQ(b[2], 2);
    EXPECT_EQ(b[12] | (b[13] << 8), 300);
    EXPECT_EQ(b[14] | (b[15] << 8), 200);
    EXPECT_EQ(b[16], 24);
    EXPECT_EQ(b[17], 0);
    // Bottom row first, B, G, R: the bottom is red.
    EXPECT_EQ(b[18], 0);
    EXPECT_EQ(b[18 + 2], 255);
    size_t last = 18 + (size_t)(199 * 300) * 3;
    EXPECT_EQ(b[last + 1], 255);  // the top row is green
    EXPECT_EQ(b[last + 2], 0);
}

// A PNG file decoded by libpng as RGB rows from the top.
struct Decoded {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
};

Decoded ReadPng(const std::string &path) {
    Decoded d;
    png_image img;
    memset(&img, 0, sizeof(img));
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return d;
    img.format = PNG_FORMAT_RGB;
    d.rgb.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, d.rgb.data(), 0, nullptr)) {
        png_image_free(&img);
        d.rgb.clear();
        return d;
    }
    d.w = (int)img.width;
    d.h = (int)img.height;
    return d;
}

TEST_F(GLSurfaces, PngScreenshotsAndThumbnailReadByLibpng) {
    BindWindowSizedSurface(r.get(), 300, 200);
    std::string prefix = Path("shot");
    r->SaveScreenPNG((char *)prefix.c_str());
    r->SaveScreenPNG((char *)prefix.c_str());
    Decoded a = ReadPng(Path("shot0000.png"));
    ASSERT_EQ(a.w, 300);
    ASSERT_EQ(a.h, 200);
    EXPECT_EQ(a.rgb[1], 255);  // top row green
    EXPECT_EQ(a.rgb[0], 0);
    size_t bottom = (size_t)199 * 300 * 3;
    EXPECT_EQ(a.rgb[bottom], 255);  // bottom row red
    EXPECT_EQ(ReadPng(Path("shot0001.png")).w, 300);

    IMAGE_DATAS raw;
    memset(&raw, 0, sizeof(raw));
    raw.alpha = 7;
    EXPECT_EQ(r->GetScreenRAW(&raw), 200);
    EXPECT_EQ(raw.width, 300u);
    EXPECT_EQ(raw.alpha, 7);  // left as it was
    EXPECT_EQ(raw.data[1], 255);
    free(raw.data);

    std::string thumb = Path("thumb.png");
    r->SaveThumbnailPNG((char *)thumb.c_str());
    Decoded t = ReadPng(thumb);
    ASSERT_EQ(t.w, 256);
    ASSERT_EQ(t.h, 256);
    EXPECT_EQ(t.rgb[1], 255);
    EXPECT_EQ(t.rgb[(size_t)255 * 256 * 3], 255);
    EXPECT_EQ(r->SaveScreenPNGAs(Path("no/such/folder.png").c_str()), 0);
}

// A secondary surface that was never created holds no pixel: with it as the
// target, the captures read black at the window's size, not the window
// (whose framebuffer stays bound in its place); with the window as the
// target again they read the window.
TEST_F(GLSurfaces, CapturesOfANeverMadeSurfaceAreBlack) {
    r->SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    auto capture = [&](int *red, int *black) {
        IMAGE_DATAS raw;
        memset(&raw, 0, sizeof(raw));
        EXPECT_EQ(r->GetScreenRAW(&raw), 200);
        EXPECT_EQ(raw.width, 300u);
        *red = *black = 0;
        for (size_t p = 0; raw.data && p < (size_t)300 * 200; p++) {
            const unsigned char *c = raw.data + 4 * p;
            *red += c[0] == 255 && c[1] == 0 && c[2] == 0;
            *black += c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 255;
        }
        free(raw.data);
    };
    int red = 0, black = 0;
    r->SetParams(RS_TARGET, RENDER_TARGET_SURFACE0 + 9);
    ASSERT_EQ(r->GetSurfaceActive(), RENDER_TARGET_SURFACE0 + 9);
    capture(&red, &black);
    EXPECT_EQ(red, 0);
    EXPECT_EQ(black, 300 * 200);
    r->SaveScreenTGA((char *)Path("void").c_str());
    const std::vector<unsigned char> tga = ReadFile(Path("void0000.tga"));
    ASSERT_EQ(tga.size(), 18u + 300u * 200u * 3u);
    EXPECT_EQ(std::count(tga.begin() + 18, tga.end(), 0), 300 * 200 * 3);

    r->SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    capture(&red, &black);
    EXPECT_EQ(red, 300 * 200);
}

// The player's --screenshot option writes its last frame: the bundled demo
// scene under its sky.
TEST(PlayerScreenshot, LastFrameWrittenAsPng) {
    char dir[] = "/tmp/playershotXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string png = std::string(dir) + "/last.png";
    std::string cmd = std::string("SDL_VIDEODRIVER=offscreen ") + ENGINE_BINARY_DIR +
                      "/player --offline --frames 3 --screenshot " + png + " > /dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    Decoded d = ReadPng(png);
    ASSERT_GT(d.w, 0);
    ASSERT_GT(d.h, 0);
    // The top left corner shows the sky: blue well above red.
    EXPECT_GT(d.rgb[2], d.rgb[0] + 60);
    // The frame is a picture, not one clear colour.
    size_t differing = 0;
    for (size_t i = 3; i < (size_t)d.w * d.h * 3; i += 3)
        differing += d.rgb[i] != d.rgb[0] || d.rgb[i + 1] != d.rgb[1] || d.rgb[i + 2] != d.rgb[2];
    EXPECT_GT(differing, (size_t)d.w * d.h / 2);
    unlink(png.c_str());
    rmdir(dir);
}

} // namespace
