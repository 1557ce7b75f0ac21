// Environment probes and reflection textures: views of the scene from a
// point rendered into secondary surface 5, read back, and stored in a
// texture slot, either as one view or, for a probe, as a
// latitude-longitude map made from the six cube views laid out in the
// probe cross image.
#include "frame/probes.h"

#include "core/image.h"
#include "frame/frame_draw.h"
#include "frame/render_scene.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "script/script_types.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

IMAGE_DATAS probic = {nullptr, 0, 0, 0, 0};
int size_probic = 0;

const ProbeFaceEntry ProbeFaces[6] = {
    {{0, 0, 1}, 1, 1, 0, 0},   // +z
    {{0, 0, -1}, 1, 3, 1, 1},  // -z
    {{1, 0, 0}, 2, 1, 0, 0},   // +x
    {{-1, 0, 0}, 0, 1, 0, 0},  // -x
    {{0, 1, 0}, 1, 2, 0, 0},   // +y
    {{0, -1, 0}, 1, 0, 0, 0},  // -y
};

void setDataToProbe(unsigned char *face, int x, int y, int mirrorX, int mirrorY) {
    const int N = size_probic;
    const int W = (int)probic.width, H = (int)probic.height;
    if (face && probic.data && N > 0) {
        for (int i = 0; i < N; i++) {
            const int row = y * N + (mirrorY ? N - 1 - i : i);
            if (row < 0 || row >= H) continue;
            for (int j = 0; j < N; j++) {
                const int col = x * N + (mirrorX ? N - 1 - j : j);
                if (col < 0 || col >= W) continue;
                const unsigned char *s = face + ((size_t)i * N + j) * 4;
                unsigned char *d = probic.data + ((size_t)row * W + col) * 4;
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 255;
            }
        }
    }
    free(face);
}

float ProbeParams(CVector pos, CMatrix *view, int face, int *x, int *y, int *mirrorX, int *mirrorY, CVector *camera,
                  CVector *target) {
    if (face < 0 || face > 5) face = 0;
    const ProbeFaceEntry &f = ProbeFaces[face];
    view->Id();
    view->View(pos, f.direction, 0.0f);
    *x = f.tileX;
    *y = f.tileY;
    *mirrorX = f.mirrorX;
    *mirrorY = f.mirrorY;
    *camera = pos;
    *target = pos + f.direction;
    return target->z;
}

char *flippy(char *image, int n) {
    if (n <= 0) {
        free(image);
        return nullptr;
    }
    const size_t count = (size_t)n * n;
    unsigned char *out = (unsigned char *)malloc(count * 4);
    if (out) {
        const unsigned char *src = (const unsigned char *)image;
        for (size_t p = 0; p < count; p++) {
            unsigned char *d = out + (count - 1 - p) * 4;
            d[0] = src ? src[4 * p] : 255;
            d[1] = src ? src[4 * p + 1] : 255;
            d[2] = src ? src[4 * p + 2] : 255;
            d[3] = 255;
        }
    }
    free(image);
    return (char *)out;
}

unsigned char *CalculateEnvMapFromProbe(int n) {
    if (n <= 0) return nullptr;
    const size_t bytes = (size_t)n * n * 4;
    unsigned char *out = (unsigned char *)malloc(bytes);
    if (!out) return nullptr;
    const int s = size_probic;
    const int W = (int)probic.width, H = (int)probic.height;
    if (!probic.data || s <= 0 || W <= 0 || H <= 0) {
        // No probe image: a black map.
        for (size_t p = 0; p < bytes; p += 4) out[p] = out[p + 1] = out[p + 2] = 0, out[p + 3] = 255;
        return out;
    }
    const float pi = 3.1415927f;
    // The longitudes are the same on every row: f = j x 2 pi / (n - 1), in
    // that order; a single column looks along f = 0 (no division by zero).
    std::vector<float> cf((size_t)n), sf((size_t)n);
    for (int j = 0; j < n; j++) {
        const float f = n > 1 ? (float)j * 2.0f * pi / (float)(n - 1) : 0.0f;
        cf[j] = cosf(f);
        sf[j] = sinf(f);
    }
    float t = 1.5707964f;
    int col = 1, row = 1;
    float u = 0.0f, v = 0.0f;
    for (int i = 0; i < n; i++, t -= pi / (float)n) {
        const float ct = cosf(t), st = sinf(t);
        for (int j = 0; j < n; j++) {
            const float x = cf[j] * ct, y = st, z = sf[j] * ct;
            const float ix = 1.0f / fabsf(x), iy = 1.0f / fabsf(y), iz = 1.0f / fabsf(z);
            if (ix < iy && ix < iz) {
                const float a = fabsf(x);
                u = (1.0f - y / a) * 0.5f;
                if (x > 0) col = 1, row = 1, v = (1.0f - z / a) * 0.5f;
                else col = 1, row = 3, v = (1.0f + z / a) * 0.5f;
            } else if (iy < ix && iy < iz) {
                const float a = fabsf(y);
                v = (1.0f - z / a) * 0.5f;
                if (y > 0) col = 0, row = 1, u = (1.0f + x / a) * 0.5f;
                else col = 2, row = 1, u = (1.0f - x / a) * 0.5f;
            } else if (iz < ix && iz < iy) {
                const float a = fabsf(z);
                u = (1.0f - y / a) * 0.5f;
                if (z > 0) col = 1, row = 0, v = (1.0f + x / a) * 0.5f;
                else col = 1, row = 2, v = (1.0f - x / a) * 0.5f;
            }
            // On an exact tie the previous sample's face and place stay.
            int px = (int)(u * (float)s), py = (int)(v * (float)s);
            if (!(u * (float)s >= 0.0f)) px = 0;
            if (!(v * (float)s >= 0.0f)) py = 0;
            if (px > s - 1) px = s - 1;
            if (py > s - 1) py = s - 1;
            int X = col * s + px, Y = row * s + py;
            if (X > W - 1) X = W - 1;
            if (Y > H - 1) Y = H - 1;
            const unsigned char *src = probic.data + ((size_t)Y * W + X) * 4;
            unsigned char *d = out + ((size_t)i * n + j) * 4;
            d[0] = src[0];
            d[1] = src[1];
            d[2] = src[2];
            d[3] = 255;
        }
    }
    return out;
}

namespace {

// What the face renders change and put back.
struct ProbeSavedState {
    CMatrix view;
    int target;
    float focal, scale, roll;
    CVector camera, cameraTarget;
};

ProbeSavedState SaveProbeState() {
    ProbeSavedState s;
    s.view = Render.viewMatrix;
    s.target = Render.states.getState("J");
    s.focal = Render.focal;
    s.scale = Render.renderScale;
    s.roll = ROLL;
    s.camera = Camera;
    s.cameraTarget = Target;
    return s;
}

void RestoreProbeState(const ProbeSavedState &s) {
    Render.renderScale = s.scale;
    ROLL = s.roll;
    Render.focal = s.focal;
    Camera = s.camera;
    Target = s.cameraTarget;
    if (Scene.API) Scene.BackToDrawingSurface(s.target);
    else Render.SetParams(RS_TARGET, s.target);
    Render.LoadViewMatrix(s.view);
}

// Size of the probe work surface; false when it does not exist.
bool ProbeSurfaceSize(int *W, int *H) {
    const int k = PROBE_SURFACE_TARGET - RENDER_TARGET_SURFACE0;
    *W = Render.surfaceWidth[k];
    *H = Render.surfaceHeight[k];
    return *W > 0 && *H > 0 && Render.surfaceTexture[k] != 0;
}

void BeginFaceRenders() {
    Render.SetParams(RS_TARGET, PROBE_SURFACE_TARGET);
    Render.SetParams(RS_SURFACES, SURFACES_SQUARE_ASPECT);
    Render.renderScale = 1.0f;
    tagprobe = true;
}

// One view along dir from pos into the work surface of W x H, read back
// as W x H RGBA rows from the top with alpha 255 (null when the read
// fails).
unsigned char *RenderProbeView(CVector pos, CVector dir, Fonction *fn, int W, int H) {
    C3DAPI &r = Render;
    r.SetParams(RS_DEPTH, DEPTH_ON);
    r.SetParams(RS_BLEND, BLEND_OFF);
    r.ClearVideoAndZBuffer();
    r.SetViewport(0, 0, W, H);
    r.focal = (float)(H / 2);
    r.windowWidth = W;
    r.windowHeight = H;
    r.SetProjection(W, H);
    Camera = pos;
    Target = pos + dir;
    Scene.SetCamera(Camera, Target);
    ROLL = 0.0f;
    MVIEW.Id();
    MVIEW.View(Camera, Target - Camera, 0.0f);
    r.LoadViewMatrix(MVIEW);
    if (fn) fn->intExecute(nullptr, nullptr);
    else RenderScene(true);
    r.Flush();
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    r.GetDataSecondary(PROBE_SURFACE_TARGET, &px, &w, &h);
    if (!px || w != W || h != H) {
        free(px);
        return nullptr;
    }
    for (size_t p = 0; p < (size_t)W * H; p++) px[4 * p + 3] = 255;
    return px;
}

// The first N columns of the first N rows of a W-wide image, as N x N.
unsigned char *SquareCrop(unsigned char *image, int W, int N) {
    if (!image || W == N) return image;
    unsigned char *out = (unsigned char *)malloc((size_t)N * N * 4);
    if (out)
        for (int i = 0; i < N; i++) memcpy(out + (size_t)i * N * 4, image + (size_t)i * W * 4, (size_t)N * 4);
    free(image);
    return out;
}

// The half turn of flippy, in place; the map's alpha is 255 already.
void HalfTurnInPlace(unsigned char *image, int n) {
    const size_t count = (size_t)n * n;
    for (size_t p = 0, q = count - 1; p < q; p++, q--)
        for (int c = 0; c < 4; c++) std::swap(image[4 * p + c], image[4 * q + c]);
}

// The texture slot a modify form writes: in range and holding an image. A
// load frees the pixels of the slots it uploaded; such a slot gets a buffer
// of its size again, which the next upload reads.
TextureSlot *ProbeSlot(int nt) {
    WOX *s = ActualTextureScene ? ActualTextureScene : &Scene;
    if (nt < 0 || nt >= WOX_TEXTURE_SLOTS) return nullptr;
    TextureSlot &t = s->textures[nt];
    if (!t.used || t.width <= 0 || t.height <= 0) return nullptr;
    if (!t.pixels) t.pixels = (uint8_t *)calloc((size_t)t.width * (size_t)t.height, 4);
    return t.pixels ? &t : nullptr;
}

void MarkSlotChanged(int nt) {
    WOX *s = ActualTextureScene ? ActualTextureScene : &Scene;
    s->changed[nt][0] = 1;
}

}  // namespace

int CreateNewTextureProbe(int nt, CVector pos, Fonction *fn, int mode) {
    (void)mode;
    int W = 0, H = 0;
    if (!ProbeSurfaceSize(&W, &H)) return -1;
    TextureSlot *slot = nullptr;
    int n = nt;
    if (nt >= 0) {
        slot = ProbeSlot(nt);
        if (!slot) return -1;
    } else {
        n = Scene.GetIndexTextureNotUsed();
        if (n < 0) return -1;
    }
    // A surface wider than tall gives square faces of its height.
    const int N = W < H ? W : H;
    const ProbeSavedState saved = SaveProbeState();
    free(probic.data);
    probic.data = (unsigned char *)calloc((size_t)3 * N * 4 * N, 4);
    probic.width = probic.data ? (unsigned)(3 * N) : 0;
    probic.height = probic.data ? (unsigned)(4 * N) : 0;
    probic.alpha = probic.grey = 0;
    size_probic = N;

    BeginFaceRenders();
    for (int f = 0; f < 6; f++) {
        const ProbeFaceEntry &e = ProbeFaces[f];
        unsigned char *face = SquareCrop(RenderProbeView(pos, e.direction, fn, W, H), W, N);
        setDataToProbe(face, e.tileX, e.tileY, e.mirrorX, e.mirrorY);
    }
    Render.renderScale = saved.scale;
    tagprobe = false;

    if (slot) {
        // A slot taller than wide gets the map's rows only.
        const int w = slot->width;
        char *map = flippy((char *)CalculateEnvMapFromProbe(w), w);
        if (map) {
            const int rows = slot->height < w ? slot->height : w;
            memcpy(slot->pixels, map, (size_t)w * rows * 4);
            MarkSlotChanged(nt);
        }
        free(map);
    } else {
        // The 2048 x 2048 map is turned in place (16 MB saved).
        const int side = 2048;
        unsigned char *map = CalculateEnvMapFromProbe(side);
        if (map) {
            HalfTurnInPlace(map, side);
            Scene.InitTexture(n, (char *)map, side, side);
        }
        free(map);
    }
    free(probic.data);
    probic.data = nullptr;
    RestoreProbeState(saved);
    return n;
}

int CreateNewTextureProbe(int nt, CVector pos, Fonction *fn) { return CreateNewTextureProbe(nt, pos, fn, 0); }

int CreateNewTextureReflection(int nt, CVector pos, CVector dir, Fonction *fn, int mode) {
    (void)mode;
    int W = 0, H = 0;
    if (!ProbeSurfaceSize(&W, &H)) return -1;
    TextureSlot *slot = nullptr;
    int n = nt;
    if (nt >= 0) {
        slot = ProbeSlot(nt);
        if (!slot) return -1;
    } else {
        n = Scene.GetIndexTextureNotUsed();
        if (n < 0) return -1;
    }
    const ProbeSavedState saved = SaveProbeState();
    BeginFaceRenders();
    unsigned char *px = RenderProbeView(pos, dir, fn, W, H);
    tagprobe = false;
    if (px) {
        if (slot) {
            IMAGE_DATAS img = {px, (unsigned)W, (unsigned)H, 1, 0};
            RESAMPLEIMGWH(&img, slot->width, slot->height);
            px = img.data;
            if (px && (int)img.width == slot->width && (int)img.height == slot->height) {
                memcpy(slot->pixels, px, (size_t)slot->width * slot->height * 4);
                MarkSlotChanged(nt);
            }
        } else {
            Scene.InitTexture(n, (char *)px, W, H);
        }
        free(px);
    }
    RestoreProbeState(saved);
    return n;
}
