// Videos and animated GIFs on scene textures, the environment map pair and
// the background texture. A video or a GIF is loaded once into one of 32
// slots; each frame call decodes (video) or takes (GIF) one frame, resamples
// it bilinearly to the size of a texture slot of ActualTextureScene, writes
// it into the slot's raw pixels and raises its update flag for the frame's
// end. Files come from the scene's inside files first, else the scene
// folder.
#include "builtins/builtins_video.h"

#include "core/gif.h"
#include "core/image.h"
#include "core/jpeg2000.h"
#include "frame/background.h"
#include "frame/frame_resources.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_media.h"
#include "script/script_types.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

unsigned char *MOVIEBUFFER[VIDEO_SLOTS];
size_t MOVIEBUFFERSIZE[VIDEO_SLOTS];
int nMOVIEIMAGES[VIDEO_SLOTS];
MULTIPLEGIF *animated_gif[VIDEO_SLOTS];
int precalcMuls[256][256];

namespace {

const size_t VIDEO_FIRST_FRAME = 9;
// A shorter file holds no frame.
const size_t VIDEO_MIN_FILE = 10;

inline int32_t VideoInt32(const unsigned char *p) {
    uint32_t v = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    int32_t r;
    memcpy(&r, &v, 4);
    return r;
}

// p + (q - p) f / 256, the product truncated towards zero: the value
// precalcMuls gives, p + precalcMuls[f][q - p] or p - precalcMuls[f][p - q],
// computed in place on bytes so that the resampling loops vectorise.
inline unsigned char VideoLerp(unsigned char p, unsigned char q, unsigned char f) {
    const unsigned char hi = p > q ? p : q, lo = p > q ? q : p;
    const unsigned char m = (unsigned char)(((unsigned)(unsigned char)(hi - lo) * f) >> 8);
    return (unsigned char)(q >= p ? p + m : p - m);
}

// The two source samples at position s of a side of n samples and the
// weight of the second, 0 to 254; past the last sample both are the last.
inline int VideoSamplePair(float s, int n, int *first, int *second) {
    int i = (int)s;
    const int f = (int)((s - (float)i) * 255.0f);
    if (i > n - 1) i = n - 1;
    *first = i;
    *second = i + 1 < n ? i + 1 : n - 1;
    return f;
}

bool VideoSlotOk(int nv) { return nv >= 0 && nv < VIDEO_SLOTS; }

}  // namespace

void FillPrecalcMuls() {
    for (int f = 0; f < 256; f++)
        for (int v = 0; v < 256; v++) precalcMuls[f][v] = (f * v) >> 8;
}

namespace {

// Walks the frames from the first one: each frame whose record starts before
// the end counts, a last one cut short too (the decoder gets only the bytes
// present). A frame of negative length counts, then ends the walk, which
// would otherwise step back for ever; its decoder gets the bytes present.
// Gives the count, and in *at the offset of frame n (-1
// when there is none).
int VideoWalk(const unsigned char *data, size_t size, int n, long long *at) {
    *at = -1;
    if (!data || size < VIDEO_MIN_FILE) return 0;
    int count = 0;
    for (size_t pos = VIDEO_FIRST_FRAME; pos < size;) {
        const bool whole = size - pos >= sizeof(int32_t);
        const int32_t L = whole ? VideoInt32(data + pos) : 0;
        if (count == n) *at = (long long)pos;
        count++;
        // A length of -4 or less would step back, or stand, for ever.
        if (!whole || (int64_t)L + (int64_t)sizeof(int32_t) <= 0) break;
        pos = (size_t)((int64_t)pos + (int64_t)sizeof(int32_t) + L);
    }
    return count;
}

}  // namespace

int VideoCountFrames(const unsigned char *data, size_t size) {
    long long at;
    return VideoWalk(data, size, -1, &at);
}

long long VideoFrameOffset(const unsigned char *data, size_t size, int n) {
    long long at;
    VideoWalk(data, size, n < 0 ? 0 : n, &at);
    return at;
}

void VideoDecodeFrame(const unsigned char *data, size_t size, int n, IMAGE_DATAS *img) {
    const long long at = VideoFrameOffset(data, size, n);
    if (at < 0) return;
    // The decoder gets the bytes left in the file, never more.
    READ_JPEG2000_FROM_MEM((const char *)data + at, size - (size_t)at, img, 0);
}

void VideoResample(const unsigned char *src, int sw, int sh, unsigned char *dst, int dw, int dh, int form,
                   uint8_t alpha) {
    if (!src || !dst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    const float stepX = (float)(sw - 1) / (float)dw, stepY = (float)(sh - 1) / (float)dh;
    // The two source columns of every output column, and the column's
    // weight once per byte: the same on every row.
    const size_t outBytes = 4 * (size_t)dw;
    std::vector<size_t> left((size_t)dw), right((size_t)dw);
    std::vector<unsigned char> weight(outBytes);
    float sx = 0.0f;
    for (int x = 0; x < dw; x++, sx += stepX) {
        int ix, ix1;
        const int fx = VideoSamplePair(sx, sw, &ix, &ix1);
        left[(size_t)x] = 4 * (size_t)ix;
        right[(size_t)x] = 4 * (size_t)ix1;
        memset(&weight[4 * (size_t)x], fx, 4);
    }
    // Each output row blends its two source rows, gathers the two samples
    // of every column from the blend, then blends those byte by byte.
    const size_t rowBytes = 4 * (size_t)sw;
    std::vector<unsigned char> work(rowBytes + 3 * outBytes);
    unsigned char *mix = work.data(), *L = mix + rowBytes, *R = L + outBytes, *lerped = R + outBytes;
    const unsigned char *w = weight.data();
    const unsigned char last = form == VIDEO_PIXELS_VIDEO ? 0 : alpha;
    float sy = 0.0f;
    for (int y = 0; y < dh; y++, sy += stepY) {
        int iy, iy1;
        const int fy = VideoSamplePair(sy, sh, &iy, &iy1);
        const unsigned char *top = src + (size_t)iy * rowBytes, *bottom = src + (size_t)iy1 * rowBytes;
        for (size_t i = 0; i < rowBytes; i++) mix[i] = VideoLerp(top[i], bottom[i], (unsigned char)fy);
        for (int x = 0; x < dw; x++) {
            memcpy(L + 4 * (size_t)x, mix + left[(size_t)x], 4);
            memcpy(R + 4 * (size_t)x, mix + right[(size_t)x], 4);
        }
        if (form == VIDEO_PIXELS_GREY) {
            for (size_t i = 0; i < outBytes; i++) lerped[i] = VideoLerp(L[i], R[i], w[i]);
            unsigned char *row = dst + (size_t)y * dw;
            for (int x = 0; x < dw; x++) {
                const unsigned char *v = lerped + 4 * (size_t)x;
                row[x] = (unsigned char)((3 * v[0] + 6 * v[1] + v[2]) / 10);
            }
        } else {
            unsigned char *row = dst + (size_t)y * outBytes;
            for (size_t i = 0; i < outBytes; i++) row[i] = VideoLerp(L[i], R[i], w[i]);
            for (int x = 0; x < dw; x++) row[4 * (size_t)x + 3] = last;
        }
    }
}

int GifFrameAtTime(const MULTIPLEGIF *gif, float time) {
    if (!gif || gif->nframes <= 0) return 0;
    float t = time * 16.6666f;
    const float P = (float)gif->total * 10.0f;
    if (!(P > 0.0f)) return 0;
    t = t - (float)(long long)(t / P) * P;
    int s = 0;
    for (int i = 0; i < gif->nframes && i < MULTIPLEGIF_MAX_FRAMES; i++) {
        s = (int)((float)s + (float)gif->delays[i] * 10.0f);
        if (t < (float)s) return i;
    }
    return 0;
}

namespace {

// The texture slot a frame goes into: it must exist in the renderer's
// texture container in use and hold raw pixels.
TextureSlot *VideoTarget(int ntex) {
    WOX *w = ActualTextureScene;
    if (!w || ntex < 0 || ntex >= WOX_TEXTURE_SLOTS || !Render.IsActiveTexture(ntex)) return nullptr;
    TextureSlot &t = w->textures[ntex];
    if (!t.pixels || t.width <= 0 || t.height <= 0) return nullptr;
    return &t;
}

// Writes a frame (or white for a frame past the end) into texture slot ntex.
void VideoWriteTexture(int ntex, TextureSlot *t, const unsigned char *frame, int sw, int sh, int form,
                       uint8_t alpha) {
    const size_t bytes = (size_t)t->width * t->height * 4;
    std::vector<unsigned char> scratch(bytes, 255);
    if (frame) VideoResample(frame, sw, sh, scratch.data(), t->width, t->height, form, alpha);
    memcpy(t->pixels, scratch.data(), bytes);
    ActualTextureScene->changed[ntex][0] = 1;
}

MULTIPLEGIF *GifSlot(int nv) { return VideoSlotOk(nv) ? animated_gif[nv] : nullptr; }

// The frame of a GIF to show: negative numbers give frame 0; null past the
// last frame.
const unsigned char *GifFrame(const MULTIPLEGIF *g, int n) {
    if (n < 0) n = 0;
    if (n >= g->nframes || n >= MULTIPLEGIF_MAX_FRAMES) return nullptr;
    return g->frames[n];
}

int GifDelay(const MULTIPLEGIF *g, int n) {
    if (n < 0) n = 0;
    return n < g->nframes && n < MULTIPLEGIF_MAX_FRAMES ? g->delays[n] : 0;
}

int GifToTexture(Variable *params, int form, uint8_t alpha) {
    MULTIPLEGIF *g = GifSlot(params[0].int_value);
    const int ntex = params[1].int_value, n = params[2].int_value;
    TextureSlot *t = g ? VideoTarget(ntex) : nullptr;
    if (!t) return -1;
    VideoWriteTexture(ntex, t, GifFrame(g, n), g->width, g->height, form, alpha);
    return GifDelay(g, n);
}

}  // namespace

int script_loadvideo(Variable *params) {
    const int nv = params[0].int_value;
    if (!VideoSlotOk(nv)) return -1;
    if (MOVIEBUFFER[nv]) return -1;
    size_t size = 0;
    unsigned char *data = SceneFileBytes(ActualScene, params[1].string_value, &size);
    const int frames = VideoCountFrames(data, size);
    FillPrecalcMuls();
    if (frames <= 0) {
        free(data);
        return 0;
    }
    MOVIEBUFFER[nv] = data;
    MOVIEBUFFERSIZE[nv] = size;
    nMOVIEIMAGES[nv] = frames;
    return frames;
}

int script_freevideo(Variable *params) {
    const int nv = params[0].int_value;
    if (!VideoSlotOk(nv)) return 0;
    free(MOVIEBUFFER[nv]);
    MOVIEBUFFER[nv] = nullptr;
    MOVIEBUFFERSIZE[nv] = 0;
    nMOVIEIMAGES[nv] = 0;
    return 0;
}

int script_framevideo(Variable *params) {
    const int nv = params[0].int_value, ntex = params[1].int_value, n = params[2].int_value;
    if (!VideoSlotOk(nv) || !MOVIEBUFFER[nv]) return -1;
    TextureSlot *t = VideoTarget(ntex);
    if (!t) return -1;
    IMAGE_DATAS img = {nullptr, 0, 0, 0, 0};
    if (n < nMOVIEIMAGES[nv]) VideoDecodeFrame(MOVIEBUFFER[nv], MOVIEBUFFERSIZE[nv], n, &img);
    if (img.data && img.grey) {
        // A grey frame is shown as grey colour.
        const size_t count = (size_t)img.width * img.height;
        unsigned char *rgba = (unsigned char *)malloc(count * 4);
        if (rgba)
            for (size_t i = 0; i < count; i++) {
                rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = img.data[i];
                rgba[4 * i + 3] = 255;
            }
        free(img.data);
        img.data = rgba;
        img.grey = 0;
    }
    VideoWriteTexture(ntex, t, img.data, (int)img.width, (int)img.height, VIDEO_PIXELS_VIDEO, 0);
    free(img.data);
    return 0;
}

int script_loadgif(Variable *params) {
    const int nv = params[0].int_value;
    if (!VideoSlotOk(nv)) return -1;
    if (animated_gif[nv]) return -1;
    size_t size = 0;
    unsigned char *data = SceneFileBytes(ActualScene, params[1].string_value, &size);
    MULTIPLEGIF *g = data ? READ_MULTIPLEGIFMEM(data, (unsigned long)size) : nullptr;
    free(data);
    FillPrecalcMuls();
    if (!g) return 0;
    animated_gif[nv] = g;
    return g->nframes;
}

int script_freegif(Variable *params) {
    const int nv = params[0].int_value;
    if (!VideoSlotOk(nv)) return 0;
    FREE_MULTIPLEGIF(animated_gif[nv]);
    animated_gif[nv] = nullptr;
    return 0;
}

int script_numframegif(Variable *params) {
    MULTIPLEGIF *g = GifSlot(params[0].int_value);
    if (!g) return -1;
    return GifFrameAtTime(g, params[1].float_value);
}

int script_framegif(Variable *params) { return GifToTexture(params, VIDEO_PIXELS_GIF, 255); }

int script_framegif_alpha(Variable *params) {
    float a = params[3].float_value;
    if (!(a > 0.0f)) a = 0.0f;
    if (a > 1.0f) a = 1.0f;
    return GifToTexture(params, VIDEO_PIXELS_GIF, (uint8_t)(int)(a * 255.0f));
}

int script_framegif_bump(Variable *params) {
    MULTIPLEGIF *g = GifSlot(params[0].int_value);
    const int ntex = params[1].int_value, n = params[2].int_value;
    WOX *w = ActualTextureScene;
    if (!g || !w || ntex < 0 || ntex >= WOX_TEXTURE_SLOTS) return -1;
    BumpSlot &b = w->bumps[ntex];
    if (!b.used || !b.pixels || b.width <= 0 || b.height <= 0) return -1;
    const size_t bytes = (size_t)b.width * b.height;
    std::vector<unsigned char> scratch(bytes, 255);
    if (const unsigned char *frame = GifFrame(g, n))
        VideoResample(frame, g->width, g->height, scratch.data(), b.width, b.height, VIDEO_PIXELS_GREY, 255);
    memcpy(b.pixels, scratch.data(), bytes);
    w->changed[ntex][1] = 1;
    return GifDelay(g, n);
}

// ---------------------------------------------------------------------------
// Environment map pair and background.

namespace {

const int ENV_SIDE = 1024;

void EnvCreatePair(const uint8_t *map, const uint8_t *glow, int w, int h) {
    Render.FreeTexture(1100);
    Render.FreeTexture(1101);
    if (!map || !glow || w <= 0 || h <= 0) return;
    const char *group = Render.GetTextureGroup();
    Render.SetTextureGroup("ENVIRO");
    Render.CreateTexture(1100, w, h, (char *)map, w, h, 1);
    Render.CreateTexture(1101, w, h, (char *)glow, w, h, 1);
    Render.SetTextureGroup(group);
}

}  // namespace

int script_load_env(Variable *params) {
    const char *name = params[0].string_value;
    if (!name || !name[0]) return -1;
    // The loaders record the size of what they read in the environment
    // record; the record of the environment the program started with is kept.
    const IMAGE_DATAS kept = probe;
    uint8_t *map = nullptr, *glow = nullptr;
    size_t size = 0;
    unsigned char *data = nullptr;
    std::string path;
    if (ActualScene && ActualScene->LoadingInsideFile(name)) {
        data = SceneFileBytes(ActualScene, name, &size);
        path = name;
    } else {
        static const char *const EXTENSIONS[3] = {".png", ".jp2", ".j2k"};
        for (const char *ext : EXTENSIONS) {
            std::string candidate(name);
            const size_t slash = candidate.rfind('/'), dot = candidate.rfind('.');
            if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) candidate.resize(dot);
            candidate += ext;
            path = SceneFilePath(candidate.c_str());
            if (path.empty()) continue;
            data = ImageLoadFile(path.c_str(), &size, SIZE_MAX);
            break;
        }
    }
    if (data && size <= (size_t)INT32_MAX)
        ENVLoadTextureMem(0, path.c_str(), 0, &map, &glow, (const char *)data, (int)size);
    free(data);
    const int w = (int)probe.width, h = (int)probe.height;
    probe = kept;
    // Only a 1024 x 1024 image replaces the pair.
    if (!map || !glow || w != ENV_SIDE || h != ENV_SIDE) {
        free(map);
        free(glow);
        return -1;
    }
    EnvCreatePair(map, glow, w, h);
    free(map);
    free(glow);
    return 0;
}

int script_restore_env(Variable *) {
    // The pair the program started with, of the size it was read at.
    EnvCreatePair(ptr_enviro, ptr_enviro_glow, (int)probe.width, (int)probe.height);
    return 0;
}

int script_set_background(Variable *params) {
    SETBACKGROUND = params[0].int_value;
    return 0;
}
