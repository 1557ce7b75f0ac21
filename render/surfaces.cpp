// Secondary surfaces (framebuffer objects with a colour texture and a depth
// renderbuffer), their size tables and read-back, and the capture of the
// window into images, numbered screenshot files and thumbnails.
#include "render/3d_api_base.h"
#include "render/texture.h"

#include "platform/platform.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static bool SurfaceOk(int k) { return k >= 0 && k < RENDER_MAX_SURFACES; }

int C3DAPIBASE::setupRenderTexture(int k, int w, int h) {
    if (!SurfaceOk(k) || w <= 0 || h <= 0) return 0;
    if (surfaceFramebuffer[k] || surfaceTexture[k] || surfaceDepth[k]) cleanRenderTexture(k);
    surfaceWidth[k] = w;
    surfaceHeight[k] = h;
    surfaceClean[k] = 0;
    GLuint fb = 0, tex = 0, depth = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    TextureNameMade(tex);
    // Surfaces 8 to 19 hold the shadow maps, whose texels pack a depth into
    // red and green: blended, two neighbours decode to a depth that neither
    // holds and lit receivers read as shadowed, so they are read texel by
    // texel.
    const GLint filter = k >= RENDER_SHADOW_SURFACE_FIRST && k <= RENDER_SHADOW_SURFACE_LAST ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glBindFramebuffer(GL_FRAMEBUFFER, PlatformWindowFramebuffer());
    surfaceFramebuffer[k] = fb;
    surfaceTexture[k] = tex;
    surfaceDepth[k] = depth;
    // The storage comes with the first use: most of the twenty surfaces a
    // player sets up (up to 2048 x 2048 each) are never drawn into, and the
    // driver fills all of a surface's storage with zeros when it makes it.
    surfaceStorage[k] = 0;
    return useFramebuffers;
}

void C3DAPIBASE::RestoreSurfaceSides(int skipped) {
    const int n = surfaceCount < RENDER_MAX_SURFACES ? surfaceCount : RENDER_MAX_SURFACES;
    for (int k = 0; k < RENDER_MAX_SURFACES; k++) {
        if (k == skipped || (k >= n && !surfaceTexture[k])) continue;
        const int base = surfaceSize[k];
        if (surfaceWidth[k] == base && surfaceHeight[k] == base) continue;
        cleanRenderTexture(k);
        setupRenderTexture(k, base, base);
    }
}

bool C3DAPIBASE::PrepareSurface(int k) {
    if (!SurfaceOk(k) || !surfaceFramebuffer[k] || !surfaceTexture[k] || !surfaceDepth[k]) return false;
    if (surfaceStorage[k]) return true;
    GLint drawFb = 0, readFb = 0, tex2d = 0, rb = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFb);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFb);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex2d);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &rb);
    const int w = surfaceWidth[k], h = surfaceHeight[k];
    glBindFramebuffer(GL_FRAMEBUFFER, surfaceFramebuffer[k]);
    glBindTexture(GL_TEXTURE_2D, surfaceTexture[k]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // A depth buffer and no stencil: stencil passes drawn into a surface
    // test and mark nothing.
    glBindRenderbuffer(GL_RENDERBUFFER, surfaceDepth[k]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, surfaceDepth[k]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, surfaceTexture[k], 0);
    surfaceStorage[k] = 1;
    glBindRenderbuffer(GL_RENDERBUFFER, (GLuint)rb);
    glBindTexture(GL_TEXTURE_2D, (GLuint)tex2d);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)drawFb);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)readFb);
    return true;
}

void C3DAPIBASE::cleanRenderTexture(int k) {
    if (!SurfaceOk(k)) return;
    GLuint tex = surfaceTexture[k], depth = surfaceDepth[k], fb = surfaceFramebuffer[k];
    // Without a window the context, and the surface with it, is gone.
    if (PlatformWindowIsOpen()) {
        if (tex) glDeleteTextures(1, &tex);
        TextureNameDeleted(tex);
        if (depth) glDeleteRenderbuffers(1, &depth);
        if (fb) glDeleteFramebuffers(1, &fb);
    }
    surfaceTexture[k] = surfaceDepth[k] = surfaceFramebuffer[k] = 0;
    surfaceClean[k] = 0;
    surfaceStorage[k] = 0;
}

int C3DAPIBASE::MaxTextureSize() {
    if (!openglReady) return 0;
    GLint n = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &n);
    return n;
}

void C3DAPIBASE::SetTileSecondary(int n) {
    surfaceSize[0] = surfaceWidth[0] = surfaceHeight[0] = n / 2;
    for (int k = 1; k < RENDER_MAX_SURFACES; k++) surfaceSize[k] = surfaceWidth[k] = surfaceHeight[k] = n;
    defaultSurfaceSize = n;
    surfaceSizesSet = 1;
}

void C3DAPIBASE::SetTileSecondary(int target, int n) { SetTileSecondary(target, n, n); }

void C3DAPIBASE::SetTileSecondary(int target, int w, int h) {
    int k = target - RENDER_TARGET_SURFACE0;
    if (!SurfaceOk(k)) return;
    surfaceSize[k] = w;
    surfaceWidth[k] = w;
    surfaceHeight[k] = h;
    surfaceSizesSet = 1;
}

int C3DAPIBASE::GetSurfaceActive() {
    return currentTarget < 0 ? RENDER_TARGET_WINDOW : RENDER_TARGET_SURFACE0 + currentTarget;
}

void C3DAPIBASE::GetDataSecondary(int target, unsigned char **pixels, int *w, int *h) {
    int k = target - RENDER_TARGET_SURFACE0;
    *pixels = nullptr;
    *w = *h = 0;
    if (!SurfaceOk(k) || !surfaceTexture[k]) return;
    PrepareSurface(k);
    int sw = surfaceWidth[k], sh = surfaceHeight[k];
    size_t row = (size_t)sw * 4;
    unsigned char *tmp = (unsigned char *)malloc(row * sh);
    unsigned char *out = (unsigned char *)malloc(row * sh);
    if (!tmp || !out) {
        free(tmp);
        free(out);
        return;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, surfaceTexture[k]);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, tmp);
    for (int y = 0; y < sh; y++) memcpy(out + (size_t)y * row, tmp + (size_t)(sh - 1 - y) * row, row);
    free(tmp);
    *pixels = out;
    *w = sw;
    *h = sh;
}

// ---------------------------------------------------------------------------
// Reading the window

// Reads windowWidth x windowHeight pixels of the bound framebuffer, one row
// per call: into a top-down 4-byte-per-pixel image (rgba) and/or a
// bottom-up B, G, R image (bgr). The fourth byte of each pixel is 255. A
// surface that was never created holds no pixel: it reads as black, not as
// the window whose framebuffer is bound in its place.
void C3DAPIBASE::ReadWindow(unsigned char **rgba, unsigned char **bgr, int *w, int *h) {
    int W = windowWidth > 0 ? windowWidth : 0, H = windowHeight > 0 ? windowHeight : 0;
    *w = W;
    *h = H;
    if (rgba) *rgba = nullptr;
    if (bgr) *bgr = nullptr;
    if (!W || !H) return;
    unsigned char *row = (unsigned char *)malloc((size_t)W * 3);
    unsigned char *a = rgba ? (unsigned char *)malloc((size_t)W * H * 4) : nullptr;
    unsigned char *b = bgr ? (unsigned char *)malloc((size_t)W * H * 3) : nullptr;
    if (!row || (rgba && !a) || (bgr && !b)) {
        free(row);
        free(a);
        free(b);
        return;
    }
    const bool blank = TargetIsVoid();
    if (blank) memset(row, 0, (size_t)W * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int i = 0; i < H; i++) {
        if (!blank) glReadPixels(0, i, W, 1, GL_RGB, GL_UNSIGNED_BYTE, row);
        if (a) {
            unsigned char *d = a + (size_t)(H - 1 - i) * W * 4;
            for (int x = 0; x < W; x++) {
                d[4 * x] = row[3 * x];
                d[4 * x + 1] = row[3 * x + 1];
                d[4 * x + 2] = row[3 * x + 2];
                d[4 * x + 3] = 255;
            }
        }
        if (b) {
            unsigned char *d = b + (size_t)i * W * 3;
            for (int x = 0; x < W; x++) {
                d[3 * x] = row[3 * x + 2];
                d[3 * x + 1] = row[3 * x + 1];
                d[3 * x + 2] = row[3 * x];
            }
        }
    }
    free(row);
    if (rgba) *rgba = a;
    if (bgr) *bgr = b;
}

char *ScreenshotName(const char *prefix, const char *ext) {
    size_t n = strlen(prefix) + strlen(ext) + 16;
    char *name = (char *)malloc(n);
    if (!name) return nullptr;
    for (int i = 0; i < 100000000; i++) {
        snprintf(name, n, "%s%04d.%s", prefix, i, ext);
        if (!C3DAPIBASE::FichierExistant(name)) return name;
    }
    free(name);
    return nullptr;
}

void BuildThumbnail(const unsigned char *rgba, int w, int h, unsigned char *out) {
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            const unsigned char *p = rgba + ((size_t)((h * y) / 256) * w + (w * x) / 256) * 4;
            unsigned char *d = out + ((size_t)y * 256 + x) * 4;
            d[0] = p[0];
            d[1] = p[1];
            d[2] = p[2];
            d[3] = 255;
        }
}

static void PutLE16(unsigned char *p, int v) {
    p[0] = (unsigned char)(v & 255);
    p[1] = (unsigned char)((v >> 8) & 255);
}

void C3DAPIBASE::SaveScreenTGA(char *prefix) {
    if (!prefix) return;
    unsigned char *bgr = nullptr;
    int w = 0, h = 0;
    ReadWindow(nullptr, &bgr, &w, &h);
    if (!bgr) return;
    char *name = ScreenshotName(prefix, "tga");
    FILE *f = name ? fopen(name, "wb") : nullptr;
    if (f) {
        unsigned char head[18];
        memset(head, 0, sizeof(head));
        head[2] = 2;
        PutLE16(head + 12, w);
        PutLE16(head + 14, h);
        head[16] = 24;
        fwrite(head, 1, sizeof(head), f);
        fwrite(bgr, 1, (size_t)w * h * 3, f);
        fclose(f);
    }
    free(name);
    free(bgr);
}
